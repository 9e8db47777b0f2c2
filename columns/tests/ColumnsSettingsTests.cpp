/*
 * Exercises the column settings model from the bottom up: the settings for one medium, the
 * collection that holds them per medium, the column that owns a collection plus an id, alignment
 * and flag, and the XML tag names of columns. Stored forms are checked through an in-memory XML
 * store with a "Root" document element, which the objects read from and write to under a given
 * element name. Each test builds its own objects, so the tests share no state and can run in any
 * order.
 */
#include "columns/tests/ColumnsTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

namespace kiv {
namespace {

using namespace columns_test;
using M = TMediaType;
using V = TViewType;

// Starts from the default column info and overrides three fields, so a test names only the values
// it depends on and the rest follow the defaults.
TColumnInfo Info(uint32_t pWidth, bool pVisible = true, TAlignment pAlignment = TAlignment::taRightJustify) {
  TColumnInfo info = DefaultColumnInfo();
  info.fWidth = pWidth;
  info.fVisibleByDefault = pVisible;
  info.fAlignment = pAlignment;
  return info;
}

TEST(ColumnsSettings, CreatedPerMedium) {
  struct Case {
    M Media;
    // The PDF and printer media start at twice the width of the column info, 120 becoming 240,
    // while the other three listed media take it unchanged.
    int32_t Width;
  } cases[] = {{M::cmScreen, 120}, {M::cmPDF, 240}, {M::cmPrinter, 240}, {M::cmText, 120}, {M::cmTouchUI, 120}};
  for (const auto& c : cases) {
    auto s = Make<TColumnSettings>(Info(120), c.Media);
    EXPECT_EQ(c.Width, s->GetWidth()) << static_cast<int>(c.Media);
    EXPECT_TRUE(s->GetVisible());
    EXPECT_EQ(0, s->GetOrder());
    EXPECT_FALSE(s->GetFixed());
  }
  // Settings made without a column info or medium have their own start values: width 100 and
  // hidden, whereas the info above gives a visible column.
  auto unknown = Make<TColumnSettings>();
  EXPECT_EQ(100, unknown->GetWidth());
  EXPECT_FALSE(unknown->GetVisible());
}

TEST(ColumnsSettings, ScaledWidthsRoundHalfToEven) {
  struct Case {
    int32_t Stored, PPI, Scaled;
  } gets[] = {{100, 144, 150}, {100, 96, 100}, {1, 144, 2}, {3, 144, 4}, {5, 144, 8}, {100, 0, 100}};
  for (const auto& c : gets) {
    auto s = Make<TColumnSettings>();
    s->SetWidth(c.Stored);
    EXPECT_EQ(c.Scaled, s->GetScaledWidth(c.PPI)) << c.Stored << "@" << c.PPI;
  }
  struct SetCase {
    int32_t Given, PPI, Stored;
  } sets[] = {{150, 144, 100}, {151, 120, 121}, {5, 192, 2}, {7, 192, 4}, {77, 96, 77}};
  for (const auto& c : sets) {
    auto s = Make<TColumnSettings>();
    s->SetScaledWidth(c.Given, c.PPI);
    EXPECT_EQ(c.Stored, s->GetWidth()) << c.Given << "@" << c.PPI;
  }
}

TEST(ColumnsSettings, ReadTakesTheReaderDefaultsForMissingValues) {
  auto store = StoreFromXML("<Root><S><Visible>True</Visible><Width>33</Width><Order>4</Order></S></Root>");
  auto s = Make<TColumnSettings>();
  // Set beforehand because the stored element has no Fixed value: the read must reset it to false
  // rather than keep the old true.
  s->SetFixed(true);
  ASSERT_TRUE(s->ReadProperties(*store, "S"));
  EXPECT_TRUE(s->GetVisible());
  EXPECT_EQ(33, s->GetWidth());
  EXPECT_EQ(4, s->GetOrder());
  EXPECT_FALSE(s->GetFixed());

  // A missing element differs from a missing value: the read reports false and leaves the width of
  // 9 as it was.
  s->SetWidth(9);
  EXPECT_FALSE(s->ReadProperties(*store, "Missing"));
  EXPECT_EQ(9, s->GetWidth());
}

TEST(ColumnsCollection, MediaOfTheMask) {
  // An empty media set stands for all media, not for none.
  auto all = Make<TColumnInfoCollection>(Info(50), TMediaTypes{});
  EXPECT_EQ(MediaTypeCount, all->GetCount());
  // Bit 0 of the mask selects the screen medium.
  auto screen = Make<TColumnInfoCollection>(Info(50), TMediaTypes::FromMask(1));
  EXPECT_EQ(1, screen->GetCount());
  EXPECT_TRUE(screen->ContainsKey(M::cmScreen));
  try {
    screen->GetItem(M::cmExcel);
    FAIL() << "no settings for Excel";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ("The parameter pMedia was invalid: \"EXCEL\"", e.Message());
  }
  // The added medium gets the plain default width of 100, not the 50 the collection was created
  // with, and the existing screen entry keeps its 50.
  screen->AddDefault(M::cmExcel);
  EXPECT_EQ(100, screen->GetItem(M::cmExcel)->GetWidth());
  EXPECT_EQ(50, screen->GetItem(M::cmScreen)->GetWidth());
}

// Stored items carry no medium, so they are matched by position to the media the collection
// already holds. With screen and PDF held, 11 and 22 are taken and the third item, 33, is dropped
// without adding an entry.
TEST(ColumnsCollection, StoredItemsGoToTheHeldMediaInOrder) {
  auto store = StoreFromXML("<Root><Media Type=\"TColumnInfoCollection\">"
                            "<Item><Width>11</Width></Item><Item><Width>22</Width></Item><Item><Width>33</Width></Item>"
                            "</Media></Root>");
  auto media = Make<TColumnInfoCollection>(Info(50), TMediaTypes{M::cmScreen, M::cmPDF});
  ASSERT_TRUE(media->ReadProperties(*store, "Media"));
  EXPECT_EQ(11, media->GetItem(M::cmScreen)->GetWidth());
  EXPECT_EQ(22, media->GetItem(M::cmPDF)->GetWidth());
  EXPECT_EQ(2, media->GetCount());
  // The reader stands where it stood before.
  EXPECT_EQ("Root", store->ReadCurrentName());
}

TEST(ColumnsCollection, AssignCopiesDeeply) {
  auto source = Make<TColumnInfoCollection>(Info(50), TMediaTypes{M::cmScreen, M::cmHTML});
  auto target = Make<TColumnInfoCollection>(Info(70), TMediaTypes{M::cmExcel});
  // Assigning replaces the set of media as well as the values: the Excel entry goes and HTML
  // arrives. The later width change in the source must not reach the copy.
  target->Assign(source);
  EXPECT_FALSE(target->ContainsKey(M::cmExcel));
  ASSERT_TRUE(target->ContainsKey(M::cmHTML));
  source->GetItem(M::cmHTML)->SetWidth(1);
  EXPECT_EQ(50, target->GetItem(M::cmHTML)->GetWidth());
  // Self-assignment must keep both entries; clearing the target before copying would empty the
  // source too.
  target->Assign(target);
  EXPECT_EQ(2, target->GetCount());
}

TEST(ColumnsColumn, NameColumnIsFixedOnTheScreenOnly) {
  auto everywhere = Make<TColumn>(VT(V::vt_Name), TMediaTypes{});
  // The cast relies on the media values running from 0 without gaps, with 0 being the screen.
  for (int i = 0; i < MediaTypeCount; ++i)
    EXPECT_EQ(i == 0, everywhere->GetMedia()->GetItem(static_cast<M>(i))->GetFixed()) << i;
  auto noScreen = Make<TColumn>(VT(V::vt_Name), TMediaTypes{M::cmExcel, M::cmPDF});
  for (auto pair : noScreen->GetMedia()) EXPECT_FALSE(pair.Value->GetFixed());
  auto size = Make<TColumn>(VT(V::vt_Size), TMediaTypes{});
  EXPECT_FALSE(size->GetMedia()->GetItem(M::cmScreen)->GetFixed());
  EXPECT_EQ(GetColumnInfo(VT(V::vt_Size)).fAlignment, size->GetAlignment());
}

// Gives the two media different values in each setting, so that a swap of the stored items would
// show up in the text or after reading back.
TEST(ColumnsColumn, StoredForm) {
  auto column = Make<TColumn>(VT(V::vt_Size), TMediaTypes{M::cmScreen, M::cmText});
  column->SetAlignment(TAlignment::taCenter);
  column->SetSanitizeWhenHidden(true);
  auto screen = column->GetMedia()->GetItem(M::cmScreen);
  screen->SetVisible(true);
  screen->SetWidth(90);
  screen->SetOrder(3);
  auto text = column->GetMedia()->GetItem(M::cmText);
  text->SetVisible(false);
  text->SetWidth(12);
  text->SetOrder(1);
  auto store = NewStore();
  column->WriteProperties(*store, "Col");
  // Compared as exact text, so element order, the True/False spelling and the numeric alignment (2
  // for centred) all belong to the expected form. The items follow media order, screen before
  // text.
  EXPECT_EQ(
      "<Col><Alignment>2</Alignment><Media Type=\"TColumnInfoCollection\">"
      "<Item><Visible>True</Visible><Width>90</Width><Order>3</Order><Fixed>False</Fixed></Item>"
      "<Item><Visible>False</Visible><Width>12</Width><Order>1</Order><Fixed>False</Fixed></Item>"
      "</Media><MetaData><Column><fmtid><![CDATA[{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}]]></fmtid><pid>2</pid></Column>"
      "</MetaData><SanitizeWhenHidden>True</SanitizeWhenHidden></Col>",
      StoredXML(*store));

  // Created with the same media as the written column, since the items can only be assigned by
  // position. It has no id of its own, so the id must come from the stored MetaData.
  auto read = Make<TColumn>(TMediaTypes{M::cmScreen, M::cmText});
  ASSERT_TRUE(read->ReadProperties(*store, "Col"));
  EXPECT_EQ(VT(V::vt_Size), read->GetMetaData());
  EXPECT_EQ(TAlignment::taCenter, read->GetAlignment());
  EXPECT_TRUE(read->GetSanitizeWhenHidden());
  EXPECT_EQ(90, read->GetMedia()->GetItem(M::cmScreen)->GetWidth());
  EXPECT_EQ(1, read->GetMedia()->GetItem(M::cmText)->GetOrder());
}

// The result tells whether an id or the sanitize flag was found, not whether the column changed: a
// body with only an alignment returns false, yet the alignment is applied.
TEST(ColumnsColumn, ReadResultAndMissingParts) {
  const std::string media = "<Media><Item><Width>5</Width></Item></Media>";
  const std::string id =
      "<MetaData><Column><fmtid>{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}</fmtid><pid>9</pid></Column></MetaData>";
  struct Case {
    std::string Body;
    bool Result;
  } cases[] = {
      {media + id, true},                                       // no alignment, still read
      {"<SanitizeWhenHidden>False</SanitizeWhenHidden>", true}, // only the flag present
      {"<Alignment>1</Alignment>" + media, false},              // without an id nothing counts
      {"<Alignment>1</Alignment>", false},                      // alignment alone, no id
      {"", false},
  };
  for (const auto& c : cases) {
    auto store = StoreFromXML("<Root><Col>" + c.Body + "</Col></Root>");
    auto column = Make<TColumn>(VT(V::vt_Size), TMediaTypes{M::cmScreen});
    // Centred differs from the stored 1, which means right-justified, so a kept alignment can be
    // told apart from one that was read.
    column->SetAlignment(TAlignment::taCenter);
    EXPECT_EQ(c.Result, column->ReadProperties(*store, "Col")) << c.Body;
    bool hasAlignment = c.Body.find("Alignment>1") != std::string::npos;
    EXPECT_EQ(hasAlignment ? TAlignment::taRightJustify : TAlignment::taCenter, column->GetAlignment()) << c.Body;
  }
}

TEST(ColumnsColumn, IdPartsAreTakenSeparatelyAndBadGUIDsRaise) {
  auto store =
      StoreFromXML("<Root><Col><MetaData><Column><pid>7</pid></Column></MetaData></Col>"
                   "<Bad><MetaData><Column><fmtid>not a guid</fmtid><pid>1</pid></Column></MetaData></Bad></Root>");
  auto column = Make<TColumn>(VT(V::vt_Size), TMediaTypes{M::cmScreen});
  // Only the pid is stored, so the fmtid of the size column stays and pid 7 is combined with it,
  // which yields the id of vt_Files.
  column->ReadProperties(*store, "Col");
  EXPECT_EQ(VT(V::vt_Files), column->GetMetaData());
  EXPECT_THROW(column->ReadProperties(*store, "Bad"), EConvertError);
  // The reader must be back at the root even though the read was left by an exception; otherwise
  // later reads from the store would start at the wrong element.
  EXPECT_EQ("Root", store->ReadCurrentName());
}

TEST(ColumnsColumn, AssignAndCloneAreDeep) {
  auto source = Make<TColumn>(VT(V::vt_Owner), TMediaTypes{});
  source->SetSanitizeWhenHidden(true);
  Ref<IColumn> clone = source->Clone();
  // Changed after cloning but before the Assign below, so the clone must not show the width of 1
  // while the assigned target must.
  source->GetMedia()->GetItem(M::cmCSV)->SetWidth(1);
  EXPECT_NE(1, clone->GetMedia()->GetItem(M::cmCSV)->GetWidth());
  EXPECT_TRUE(clone->GetSanitizeWhenHidden());
  EXPECT_EQ(VT(V::vt_Owner), clone->GetMetaData());

  auto target = Make<TColumn>(VT(V::vt_Size), TMediaTypes{M::cmScreen});
  // Assign refills the existing collection instead of replacing it, so a reference taken earlier
  // sees the new media and widths.
  Ref<IColumnInfoCollection> kept = target->GetMedia();
  target->Assign(source);
  EXPECT_EQ(kept, target->GetMedia());
  EXPECT_EQ(MediaTypeCount, kept->GetCount());
  EXPECT_EQ(1, kept->GetItem(M::cmCSV)->GetWidth());
}

TEST(ColumnsColumn, CaptionOfPercentCapableColumns) {
  auto size = Make<TColumn>(VT(V::vt_Size), TMediaTypes{M::cmScreen});
  EXPECT_EQ(TMetaDataHelperEx::GetDisplayName(VT(V::vt_Size)), size->GetCaption());
  auto change = Make<TColumn>(VT(V::vt_SizeChange), TMediaTypes{M::cmScreen});
  std::string caption = change->GetCaption();
  // Only the frame of the caption is checked: the display name, then a suffix in parentheses whose
  // text is left open.
  EXPECT_EQ(0u, caption.find(TMetaDataHelperEx::GetDisplayName(VT(V::vt_SizeChange)) + " ("));
  EXPECT_EQ(')', caption.back());
}

TEST(ColumnsXMLTags, WrittenAndReadBack) {
  // Tags do not always follow the enumerator names, as "CurrentData" for vt_CurrentDate shows, so
  // they cannot be derived from them.
  EXPECT_EQ("CurrentData", TColumn::MetaDataToXMLTagName(VT(V::vt_CurrentDate)));
  EXPECT_EQ("PathWithoutName", TColumn::MetaDataToXMLTagName(VT(V::vt_DisplayPathWithoutName)));
  EXPECT_EQ("FileChange", TColumn::MetaDataToXMLTagName(VT(V::vt_FilesChange)));
  EXPECT_EQ("ErrorMessage", TColumn::MetaDataToXMLTagName(VT(V::vt_Error)));

  const char* readBack[] = {"Name",         "Owner",       "DirLevel",           "AverageFileSize",
                            "Attributes",   "Permissions", "Compression",        "ErrorMessage",
                            "UserFullName", "UserComment", "InheritPermissions", "OwnPermissions",
                            "PathLength",   "LinkTarget",  "CurrentData",        "PathWithoutName",
                            "Percent",      "Annotation"};
  for (const char* tag : readBack) {
    TShellColumnId id;
    ASSERT_TRUE(TColumn::GetViewTypeByXMLTagName(tag, id)) << tag;
    EXPECT_EQ(tag, TColumn::MetaDataToXMLTagName(id));
  }
  TShellColumnId id;
  // The lookup ignores case.
  ASSERT_TRUE(TColumn::GetViewTypeByXMLTagName("currentdata", id));
  EXPECT_EQ(VT(V::vt_CurrentDate), id);
  for (const char* notMapped : {"Cost", "Title", "SizeChange", "Description", "Size", ""}) {
    // Preset to another column to show that a failed lookup still overwrites the output, with
    // vt_Name. Callers must therefore check the result and not rely on the id staying unchanged.
    id = VT(V::vt_Size);
    EXPECT_FALSE(TColumn::GetViewTypeByXMLTagName(notMapped, id)) << notMapped;
    EXPECT_EQ(VT(V::vt_Name), id);
  }
}

TEST(ColumnsXMLTags, ColumnsWithoutTagRaise) {
  for (TShellColumnId column : {VT(V::vt_Size), VT(V::vt_Files), TShellColumns::Size()}) {
    try {
      TColumn::MetaDataToXMLTagName(column);
      FAIL() << column.PropertyId;
    } catch (const EInvalidArgumentValue& e) {
      // Only the start of the message is compared, because the quoted part depends on the column.
      EXPECT_EQ(0u, e.Message().find("The parameter pMetaData was invalid: \"")) << e.Message();
    }
  }
}

} // namespace
} // namespace kiv
