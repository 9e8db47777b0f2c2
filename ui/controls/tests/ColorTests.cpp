/*
 * Checks colour arithmetic, the colour containers with their XML persistence, the drawn colour
 * squares and the shared image list that numbers them. The arithmetic tests compare channels
 * worked out by hand, including values past either end of the range. The persistence tests write a
 * container to a store and read it into another, then build damaged sections by hand to see what
 * remains after a failed read. The image list is a single shared instance, so its test sets size
 * and colour source first and removes the source at the end.
 */
#include "ui/controls/Kiv.GraphicsUtils.h"

#include "lib/settings/Kiv.XMLUtils.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

using namespace kiv;

namespace {

// Split channels make a failed comparison readable: it prints "255,0,5" instead of one packed
// number.
struct TRgb {
  int R, G, B;
  bool operator==(const TRgb&) const = default;
};
// Red sits in the lowest byte and blue in the third, so 0x00336699 gives R = 0x99, G = 0x66, B =
// 0x33.
TRgb RgbOf(TColor pColor) { return {pColor & 0xFF, (pColor >> 8) & 0xFF, (pColor >> 16) & 0xFF}; }
std::ostream& operator<<(std::ostream& pOut, const TRgb& p) { return pOut << p.R << "," << p.G << "," << p.B; }

Ref<TXMLOptionsReaderWriter> NewStore() { return Make<TXMLOptionsReaderWriter>("", "Options", false, false, 0, false); }

} // namespace

TEST(ColorHelper, PerceivedBrightnessDecidesDarkness) {
  // The primaries fit the root of weighted squares, not a plain average: sqrt(0.299 * 255 * 255)
  // is about 139, and weights of 0.587 and 0.114 give 195 and 86. The two greys pin the limit: 160
  // is still dark, 161 no longer is.
  struct TCase {
    TColor Color;
    int Luminance;
    bool Dark;
  } cases[] = {{clWhite, 255, false},          {clBlack, 0, true},
               {RGBColor(255, 0, 0), 139, true}, {RGBColor(0, 255, 0), 195, false},
               {RGBColor(0, 0, 255), 86, true},  {RGBColor(160, 160, 160), 160, true},
               {RGBColor(161, 161, 161), 161, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TColorHelper::Luminance(c.Color), c.Luminance) << RgbOf(c.Color);
    EXPECT_EQ(TColorHelper::IsDark(c.Color), c.Dark) << RgbOf(c.Color);
    EXPECT_EQ(TColorHelper::GetContrastTextColor(c.Color), c.Dark ? clWhite : clBlack);
  }
  // Each channel of the grey is the luminance, 139 for pure red.
  EXPECT_EQ(TColorHelper::ToGray(RGBColor(255, 0, 0)), RGBColor(139, 139, 139));
}

TEST(ColorHelper, ArgbConversion) {
  EXPECT_EQ(TColorHelper::ToARGB(clNone, 255), 0xFF000000u);
  // Red and blue change places, because ARGB keeps red in the third byte and TColor in the lowest.
  EXPECT_EQ(TColorHelper::ToARGB(0x00336699, 255), 0xFF996633u);
  // clBtnShadow names a system colour instead of holding channels, so it must be resolved before
  // the bytes are swapped. The expected value is built from GetSysColor for that reason; alpha 128
  // appears as 0x80.
  uint32_t shadow = TColorHelper::ToARGB(clBtnShadow, 128);
  TColor system = GetSysColor(0x10);
  EXPECT_EQ(shadow >> 24, 0x80u);
  EXPECT_EQ(shadow & 0xFFFFFF, static_cast<uint32_t>(RgbOf(system).R << 16 | RgbOf(system).G << 8 | RgbOf(system).B));
  EXPECT_EQ(TColorHelper::ToColor(0x112233), RGBColor(0x11, 0x22, 0x33));
}

TEST(ColorHelper, BlendsAndShiftsClampAndRoundHalvesToEven) {
  // Halfway between 0 and 255 is 127.5, which goes to the even neighbour 128.
  EXPECT_EQ(RgbOf(TColorHelper::ColorModulate(clBlack, clWhite, 0.5f)), (TRgb{128, 128, 128}));
  // Factors are clamped to 0..1: 2.0 acts as 1 and gives the second colour, -1.0 acts as 0 and
  // gives the first.
  EXPECT_EQ(TColorHelper::ColorModulate(clBlack, RGBColor(1, 2, 3), 2.0f), RGBColor(1, 2, 3));
  EXPECT_EQ(TColorHelper::ColorModulate(RGBColor(1, 2, 3), clWhite, -1.0f), RGBColor(1, 2, 3));
  // 10-10, 20-5 and 30-40 give 0, 15 and a clamped 0. Without the clamp, a negative channel would
  // spill into its neighbours.
  EXPECT_EQ(RgbOf(TColorHelper::DecreaseRgbValues(RGBColor(10, 20, 30), 10, 5, 40)), (TRgb{0, 15, 0}));
  EXPECT_EQ(RgbOf(TColorHelper::IncreaseRgbValues(RGBColor(250, 10, 0), 10, -20, 5)), (TRgb{255, 0, 5}));
  for (TColor c : {clBlack, clWhite, RGBColor(12, 200, 99)}) {
    EXPECT_EQ(TColorHelper::ChangeLuminance(c, -1), clBlack);
    EXPECT_EQ(TColorHelper::ChangeLuminance(c, 1), clWhite);
  }
  // White is darkened and black lightened by the same share: 255 * 0.12 = 30.6, so white ends at
  // 224.4, rounded to 224, and black at 31.
  EXPECT_EQ(RgbOf(TColorHelper::GetReducedColor(clWhite, 0.12)), (TRgb{224, 224, 224}));
  EXPECT_EQ(RgbOf(TColorHelper::GetReducedColor(clBlack, 0.12)), (TRgb{31, 31, 31}));
  // The unsigned cast also makes a negative result fail the upper limit.
  for (int i = 0; i < 100; ++i) EXPECT_LE(static_cast<uint32_t>(TColorHelper::GetRandomColor()), 0xFFFFFFu);
}

TEST(ColorList, ReadsAndWritesCyclically) {
  auto list = Make<TKivColorList>(std::initializer_list<TColor>{1, 2, 3});
  // Index 5 wraps to 5 mod 3 = 2. A negative index wraps by its size without the sign, not
  // backwards from the end: -5 also reaches position 2, and -4 below reaches position 1.
  EXPECT_EQ(list->GetItem(5), 3);
  EXPECT_EQ(list->GetItem(-5), 3);
  EXPECT_EQ(list->GetItem(3), 1);
  list->SetItem(-4, 9);
  EXPECT_EQ(list->Items(), (std::vector<TColor>{1, 9, 3}));
  auto empty = Make<TKivColorList>();
  try {
    empty->GetItem(0);
    FAIL();
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_EQ(e.Message(), "TKivColorList is empty");
  }
}

TEST(ColorList, PersistsAsTypedSectionOfItems) {
  auto store = NewStore();
  // -1 is included because colours are signed and must be stored with their sign.
  auto palette = Make<TKivColorList>(std::initializer_list<TColor>{255, 65280, 16711680, -1});
  palette->WriteProperties(*store, "ChartColors");
  store->EnsureWriteSettings(false);
  std::string xml = store->GetXMLString(false, "");
  // The store keeps texts as character data; what counts is the structure.
  for (const char* mark : {"<![CDATA[", "]]>"})
    for (size_t at; (at = xml.find(mark)) != std::string::npos;) xml.erase(at, std::string(mark).size());
  EXPECT_NE(xml.find("<ChartColors Type=\"TKivColorList\"><Item>255</Item><Item>65280</Item><Item>16711680</Item>"
                     "<Item>-1</Item></ChartColors>"),
            std::string::npos)
      << xml;
  auto read = Make<TKivColorList>();
  EXPECT_TRUE(read->ReadProperties(*store, "ChartColors"));
  EXPECT_EQ(read->Items(), palette->Items());
  // Writing again replaces the items instead of adding to them.
  palette->SetItem(0, 7);
  palette->WriteProperties(*store, "ChartColors");
  // The list still holds the four items of the first read, so this also shows that reading
  // replaces items and doesn't append.
  EXPECT_TRUE(read->ReadProperties(*store, "ChartColors"));
  EXPECT_EQ(read->Items(), palette->Items());
}

TEST(ColorList, MissingEmptyAndBrokenSections) {
  auto store = NewStore();
  auto list = Make<TKivColorList>(std::initializer_list<TColor>{4, 5});
  // A missing section and an empty one both give false, but they differ in effect: the missing one
  // leaves the list alone, the empty one clears it.
  EXPECT_FALSE(list->ReadProperties(*store, "Missing"));
  EXPECT_EQ(list->Count(), 2);
  Make<TKivColorList>()->WriteProperties(*store, "Empty");
  EXPECT_FALSE(list->ReadProperties(*store, "Empty"));
  EXPECT_EQ(list->Count(), 0);

  store->MoveToChildSection("Broken", TCreationOption::coIfNotExists);
  for (const char* value : {"1", "x2", "3"}) {
    // coAlways adds a new element on each round, which is how three siblings share the name Item.
    store->MoveToChildSection("Item", TCreationOption::coAlways);
    store->WriteString("", value);
    store->MoveToParentSection();
  }
  store->MoveToParentSection();
  // Reading stops at "x2" without rolling back: the 1 read before it stays in the list, and the 3
  // after it is never reached.
  EXPECT_THROW(list->ReadProperties(*store, "Broken"), EConvertError);
  EXPECT_EQ(list->Items(), (std::vector<TColor>{1}));
  // The reader stands where it stood before.
  EXPECT_TRUE(list->ReadProperties(*store, "Missing") == false);
  EXPECT_TRUE(store->SectionExists("Broken"));
}

TEST(CustomColorDictionary, RoundTripsAndSkipsUnreadableValues) {
  auto store = NewStore();
  auto colors = Make<TCustomColorDictionary>();
  colors->AddOrSetValue("Documents", RGBColor(1, 2, 3));
  // With the top bit set, the value is -16777203 as a signed number; it has to come back unchanged
  // as the system colour clHighlight.
  colors->AddOrSetValue("Negative", static_cast<TColor>(0xFF00000D));
  colors->WriteProperties(*store, "SliceColors");
  auto read = Make<TCustomColorDictionary>();
  EXPECT_TRUE(read->ReadProperties(*store, "SliceColors"));
  TColor value = 0;
  ASSERT_TRUE(read->TryGetValue("Documents", value));
  EXPECT_EQ(value, RGBColor(1, 2, 3));
  ASSERT_TRUE(read->TryGetValue("Negative", value));
  EXPECT_EQ(value, clHighlight);

  store->MoveToChildSection("Broken", TCreationOption::coIfNotExists);
  store->WriteObjectType("TCustomColorDictionary");
  store->MoveToChildSection("Item", TCreationOption::coAlways);
  store->WriteString("Key", "bad");
  store->WriteString("Value", "not a number");
  store->MoveToParentSection();
  store->MoveToChildSection("Item", TCreationOption::coAlways);
  store->WriteString("Key", "good");
  store->WriteInt64("Value", 42);
  store->MoveToParentSection();
  store->MoveToParentSection();
  auto partly = Make<TCustomColorDictionary>();
  // Unlike the colour list, which throws at the first bad item, the dictionary passes over the
  // unreadable entry, goes on to the next and still reports success.
  EXPECT_TRUE(partly->ReadProperties(*store, "Broken"));
  EXPECT_FALSE(partly->ContainsKey("bad"));
  ASSERT_TRUE(partly->TryGetValue("good", value));
  EXPECT_EQ(value, 42);
}

TEST(ColorSquares, ShadowFaceAndFrame) {
  // With size 16 and a shadow of 2, the framed square covers 0 to 13 and the shadow, shifted by 2,
  // reaches 15. The pixel at 15, 0 lies right of the square and above the shadow.
  QImage square = CreateColorSquareBitmap(RGBColor(255, 0, 0), 0, 0, 16);
  ASSERT_EQ(square.size(), QSize(16, 16));
  EXPECT_EQ(square.pixelColor(0, 0), QColor(Qt::black));          // frame
  EXPECT_EQ(square.pixelColor(13, 13), QColor(Qt::black));        // frame corner at size - shadow - 1
  EXPECT_EQ(square.pixelColor(6, 6), QColor(255, 0, 0));          // face
  EXPECT_EQ(square.pixelColor(15, 15), QColor(0xC0, 0xC0, 0xC0)); // shadow
  EXPECT_EQ(square.pixelColor(15, 0).alpha(), 0);                 // outside both
}

TEST(ColorQuadImageList, IndicesPerColourAcrossThreadsAndSizes) {
  // White stands at positions 0 and 2, so its later entry is the one that counts.
  TKivColorQuadImageList::SetChartColorSource([] { return std::vector<TColor>{clWhite, RGBColor(1, 2, 3), clWhite}; });
  auto& list = TKivColorQuadImageList::Instance();
  list.ChangeSize(20);
  list.InitializeColors();
  // A colour listed twice keeps its last index.
  EXPECT_EQ(list.GetImageIndex(clWhite), 2);
  EXPECT_EQ(list.GetImageIndex(RGBColor(1, 2, 3)), 1);
  // Setting the same size again still empties the list. Indices handed out earlier are then void,
  // and the next colour asked for starts again at 0.
  list.ChangeSize(20);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetImageIndex(RGBColor(1, 2, 3)), 0);
  EXPECT_EQ(list.GetImage(0).size(), QSize(20, 20));
  // Each worker writes only its own element, so the test needs no lock; the joins come before the
  // results are read. If two threads could both add the colour, the indices would differ or the
  // count would pass 2.
  std::vector<int> indices(8);
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i)
    workers.emplace_back([&, i] { indices[static_cast<size_t>(i)] = list.GetImageIndex(RGBColor(9, 9, 9)); });
  for (auto& w : workers) w.join();
  for (int index : indices) EXPECT_EQ(index, 1);
  EXPECT_EQ(list.Count(), 2);
  // The source belongs to the class, not to this test, and would otherwise still supply these
  // colours to later users.
  TKivColorQuadImageList::SetChartColorSource(nullptr);
}

TEST(AccentColor, NoneOnThisDesktop) {
  EXPECT_FALSE(IsDwmColorPrevalence());
  // -1 stands for "no accent colour", so callers must test for it before using the result as a
  // colour.
  EXPECT_EQ(GetForegroundAccentColor(nullptr), -1);
}
