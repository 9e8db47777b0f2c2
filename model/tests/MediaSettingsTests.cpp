/*
 * Pins down the export settings of each medium: their defaults, the screen's tie to the
 * program-wide size options, and the choice of a medium by file filter. The fixture holds one size
 * format and hands out callbacks that read and write it, so the screen's settings change fGlobal
 * while the text and CSV settings keep their own format. Those callbacks must be in place before a
 * screen setting is read and removed before the fixture goes away.
 */
#include "model/Kiv.Hierarchical.Exporting.Settings.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MetaData.Helper.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

using enum TMediaType;

class MediaSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    TMediaGlobalSizeOptions globals;
    globals.GetSizeFormat = [this] { return fGlobal; };
    globals.SetSizeUnit = [this](TSizeUnit pUnit) { fGlobal.SizeUnit = pUnit; };
    // Only two of the unit modes can be reached through this boolean: true gives iuSizeValues,
    // false gives iuNoUnit.
    globals.SetIncludeUnits = [this](bool pValue) {
      fGlobal.IncludeUnit = pValue ? TIncludeUnit::iuSizeValues : TIncludeUnit::iuNoUnit;
    };
    SetMediaGlobalSizeOptions(globals);
  }
  // The callbacks capture this, and gtest destroys the fixture after each test. Left installed,
  // they would write into a dead object as soon as other code touched the global size options.
  void TearDown() override { SetMediaGlobalSizeOptions({}); }

  TSizeFormat fGlobal = TSizeFormat::Create(TSizeUnit::suAuto, 1, TIncludeUnit::iuSizeValues);
};

TEST_F(MediaSettingsTest, EachMediumStartsWithItsOwnDefaults) {
  struct TCase {
    TMediaType Medium;
    bool ExpandedOnly;
    bool DetailsColumns;
    size_t Views;
    const char* Separator;
  };
  const TCase cases[] = {
      {cmScreen, false, false, 1, "\t"},  {cmExcel, true, true, 1, "\t"},  {cmText, true, true, 1, " "},
      {cmPrinter, true, true, 2, "\t"},   {cmHTML, false, true, 2, "</td><td>"}, {cmXML, false, false, 1, "\r\n"},
      {cmMail, true, true, 1, " "},       {cmTouchUI, true, true, 1, "\t"}, {cmPDF, true, true, 2, "\t"},
      {cmSQLite, false, false, 1, "\r\n"},
  };
  using enum THierarchicalObjectType;
  for (const TCase& c : cases) {
    TMediaSettings settings(c.Medium);
    EXPECT_EQ(settings.IncludeExpandedOnly(), c.ExpandedOnly) << EnumName(c.Medium);
    EXPECT_EQ(settings.GetUseDetailsViewColumns(), c.DetailsColumns) << EnumName(c.Medium);
    EXPECT_EQ(settings.GetPresenterIDs().size(), c.Views) << EnumName(c.Medium);
    // The scan tree has to be the first view, also for the media that start with two.
    EXPECT_EQ(settings.GetPresenterIDs().front(), TMediaSettings::ScantreePresenterID()) << EnumName(c.Medium);
    EXPECT_EQ(settings.GetListSeparator(), c.Separator) << EnumName(c.Medium);
    EXPECT_EQ(settings.GetExpandableReport(), c.Medium == cmHTML) << EnumName(c.Medium);
    // SQLite starts with single files, while the other media in the table start with the collapsed
    // file collections.
    const THierarchicalObjectTypes types =
        c.Medium == cmSQLite ? THierarchicalObjectTypes{htFolder, htFile} : THierarchicalObjectTypes{htFolder, htFileCollection};
    EXPECT_EQ(settings.IncludedObjectTypes(), types) << EnumName(c.Medium);
    EXPECT_EQ(settings.GetPrintMargins(), (TMediaSettings::TRect{100, 100, 100, 100}));
    EXPECT_EQ(settings.GetUseHyperLinks(), THyperLinkExportType::hetClickable);
  }
  // Valid media run from 0 to kMediaCount - 1, so this cast is the smallest value past the end.
  EXPECT_THROW(TMediaSettings(static_cast<TMediaType>(kMediaCount)), EUnknownEnumException);
}

TEST_F(MediaSettingsTest, TheScreenSharesTheProgramsSizeOptions) {
  TMediaSettings screen(cmScreen);
  // The global changes after the screen settings were built, so a copy taken in the constructor
  // would still answer suAuto.
  fGlobal.SizeUnit = TSizeUnit::suMega;
  EXPECT_EQ(screen.GetSizeUnit(), TSizeUnit::suMega);
  // suDefault is not passed on: the global unit stays at suMega.
  screen.SetSizeUnit(TSizeUnit::suDefault);
  EXPECT_EQ(fGlobal.SizeUnit, TSizeUnit::suMega);
  screen.SetSizeUnit(TSizeUnit::suKilo);
  EXPECT_EQ(fGlobal.SizeUnit, TSizeUnit::suKilo);
  screen.SetIncludeUnits(false);
  EXPECT_EQ(fGlobal.IncludeUnit, TIncludeUnit::iuNoUnit);
  EXPECT_EQ(screen.GetSizeFormat(), fGlobal);

  TMediaSettings text(cmText);
  // The text medium keeps its own format. Its suGiga leaves the global at suKilo, and it still
  // includes units although the global was just switched to iuNoUnit.
  text.SetSizeUnit(TSizeUnit::suGiga);
  EXPECT_EQ(fGlobal.SizeUnit, TSizeUnit::suKilo);
  EXPECT_EQ(text.GetSizeFormat().SizeUnit, TSizeUnit::suGiga);
  EXPECT_EQ(text.GetSizeFormat().IncludeUnit, TIncludeUnit::iuSizeValues);
  // No unit, no scaling: plain bytes instead of scaled numbers without a unit.
  TMediaSettings csv(cmCSV);
  csv.SetIncludeUnits(false);
  fGlobal.SizeUnit = TSizeUnit::suAuto;
  EXPECT_EQ(csv.GetSizeFormat().SizeUnit, TSizeUnit::suByte);
  EXPECT_EQ(csv.GetSizeFormat().IncludeUnit, TIncludeUnit::iuNoUnit);
  EXPECT_TRUE(TMediaSettings(cmExcel).GetSizeFormat().SizeUnit == TSizeUnit::suAuto);
}

TEST_F(MediaSettingsTest, HeadersSeparatorsAndViews) {
  TMediaSettings csv(cmCSV);
  csv.SetIncludeHeader(false);
  EXPECT_EQ(csv.GetHeaderSettings(), THeaderSettings{});
  TMediaSettings text(cmText);
  text.SetIncludeHeader(false);
  // Text keeps its column headers when the header is switched off; CSV above drops everything.
  EXPECT_EQ(text.GetHeaderSettings(), THeaderSettings{THeaderSetting::ColumnHeaders});

  text.SetListSeparatorEnum(TListSeparatorType::lsSemicolon);
  EXPECT_EQ(text.GetListSeparator(), ";");
  // "#" matches no enumerated separator, so the enum reads lsDefault while the text itself is
  // returned.
  text.SetListSeparator("#");
  EXPECT_EQ(text.GetListSeparatorEnum(), TListSeparatorType::lsDefault);
  EXPECT_EQ(text.GetListSeparator(), "#");

  // A level bound by the folder depth exports no tree levels without the directory tree.
  TMediaSettings printer(cmPrinter);
  TRecursionLevel level = printer.GetRecursionLevel();
  level.Value = 3;
  printer.SetRecursionLevel(level);
  printer.SetPresenterIDs({TMediaSettings::ScantreePresenterID()});
  EXPECT_EQ(printer.GetRecursionLevel().Value, 3);
  // The getter looks at the current presenters: with the pie chart alone it answers -1, although 3
  // was stored and returned a moment before.
  printer.SetPresenterIDs({TMediaSettings::PieChartPresenterID()});
  EXPECT_EQ(printer.GetRecursionLevel().Value, -1);
}

TEST_F(MediaSettingsTest, FileFiltersChooseTheirMedium) {
  Ref<IMediaOptions> media = CreateDefaultMediaOptions();
  EXPECT_EQ(media->GetCount(), static_cast<int32_t>(kMediaCount));
  struct TCase {
    TFileFilter Filter;
    TMediaType Medium;
  };
  // The last two rows show the fallback: a filter without settings of its own here gets the text
  // medium. That includes ffPdf, although FileFilterToMediaType maps the same filter to cmPDF.
  for (TCase c : {TCase{TFileFilter::ffHtml, cmHTML}, TCase{TFileFilter::ffCsv, cmCSV}, TCase{TFileFilter::ffXml, cmXML},
                  TCase{TFileFilter::ffXmlZippedOpen, cmXML}, TCase{TFileFilter::ffExcelSave, cmExcel},
                  TCase{TFileFilter::ffSQLite, cmSQLite}, TCase{TFileFilter::ffPdf, cmText},
                  TCase{TFileFilter::ffExcelOpen, cmText}})
    EXPECT_EQ(media->GetSettingsForFileFilter(c.Filter)->GetMediaType(), c.Medium) << EnumName(c.Filter);

  Ref<IMediaOptions> other = CreateDefaultMediaOptions();
  other->GetItem(cmPDF)->SetAppendtoFiles(false);
  // Assign copies values into the existing items. Both containers must keep separate item objects,
  // or a later change in one would show up in the other.
  media->Assign(other);
  EXPECT_FALSE(media->GetItem(cmPDF)->GetAppendtoFiles());
  EXPECT_NE(media->GetItem(cmPDF).Get(), other->GetItem(cmPDF).Get());
}

TEST_F(MediaSettingsTest, SeparatorCaptions) {
  EXPECT_EQ(TListSeparatorTypeHelper::ToCaption(TListSeparatorType::lsPipe), "Pipe Symbol");
  EXPECT_EQ(TListSeparatorTypeHelper::ToSeparator(TListSeparatorType::lsDefault), "");
  try {
    // With no enumerator for 9, the message can only carry the number; try and catch are used
    // because the text is checked as well as the type.
    TListSeparatorTypeHelper::ToCaption(static_cast<TListSeparatorType>(9));
    ADD_FAILURE() << "no exception";
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type TListSeparatorType: 9");
  }
}

} // namespace
} // namespace kiv
