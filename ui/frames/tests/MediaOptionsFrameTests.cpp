// The media options frame over real product options: each edit of a table reaches exactly its
// setting, and what the user leaves alone keeps its stored value, including values the controls
// cannot show.
#include "ui/frames/Kiv.UI.MediaOptions.Frame.h"

#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include "ui/frames/tests/FramesTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace kiv;
using namespace kiv::frames_test;

namespace {

// Supplies the base constructor's arguments, since the fixture makes its options with none.
class TTestProductOptions : public TKIVVedoZaredGlobalOptions {
public:
  TTestProductOptions()
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false)) {}
};

// Every setting the frame edits, in one line.
std::string Describe(const TMediaSettings& s) {
  // The mark state of the recursion level is not part of this line, so a test that cares about it
  // has to check it separately. Parts are written in their stored order, which makes a changed
  // order a difference too.
  std::ostringstream o;
  const TRecursionLevel& r = s.GetRecursionLevel();
  o << "header=" << s.IncludeHeader() << " units=" << s.GetIncludeUnits() << " unit=" << int(s.GetSizeUnit())
    << " details=" << s.GetUseDetailsViewColumns() << " bold=" << s.GetUseBoldTextAndColors()
    << " links=" << int(s.GetUseHyperLinks()) << " expandable=" << s.GetExpandableReport()
    << " separator=" << int(s.GetListSeparatorEnum()) << " level=" << r.Value << "/" << r.IncludeExpandedOnly << "/"
    << (r.MetaData == TMetaDataHelper::FromViewType(TViewType::vt_Size) ? "size" : "dir")
    << " files=" << r.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile)
    << " filesnode=" << r.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFileCollection) << " parts=";
  for (const TPresenterID& id : s.GetPresenterIDs()) o << TPresenterIDHelper::ToKey(id) << ",";
  return o.str();
}

TPresenterID Key(const char* pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

// Holds one set of options per test. Frames read from it and save into it, and the tests compare
// the settings of a medium before and after.
class MediaOptionsFrame : public ::testing::Test {
protected:
  void SetUp() override { fOptions = Make<TTestProductOptions>(); }
  // Hands out the live item of the options, not a copy, so a setter called on the result changes
  // what the next frame will show.
  Ref<TMediaSettings> Settings(TMediaType pMedia) { return fOptions->GetMedia()->GetItem(pMedia); }
  // A frame for the medium, shown so that it fills.
  std::unique_ptr<TMediaOptionsFrame> Shown(TMediaType pMedia) {
    auto frame = std::make_unique<TMediaOptionsFrame>();
    frame->SetMediaType(pMedia);
    frame->SetExpertMode(true);
    frame->ApplyOptionsToFrame(fOptions.Get());
    frame->show();
    // Lets the events queued by showing the frame run before a test touches its controls.
    QApplication::processEvents();
    return frame;
  }
  Ref<TTestProductOptions> fOptions;
};

// Each case edits one control, saves the frame, and compares the stored settings with a copy on
// which the same change was made directly.
TEST_F(MediaOptionsFrame, EachEditReachesExactlyItsSetting) {
  using TEdit = std::function<void(TMediaOptionsFrame&)>;
  using TExpect = std::function<void(TMediaSettings&)>;
  auto click = [](const char* pName) {
    // The name is captured by value because the inner function runs long after the call that made
    // it has returned. The pointer stays good since the names are string literals.
    return [pName](TMediaOptionsFrame& f) { Child<QAbstractButton>(f, pName)->click(); };
  };
  auto combo = [](const char* pName, int pIndex) {
    return [pName, pIndex](TMediaOptionsFrame& f) { Child<QComboBox>(f, pName)->setCurrentIndex(pIndex); };
  };
  struct TCase {
    const char* Name;
    TMediaType Media;
    TEdit Edit;
    TExpect Expect;
  } cases[] = {
      {"separator", TMediaType::cmCSV,
       [](TMediaOptionsFrame& f) {
         // The entry is looked up by its type, so the case does not depend on the order of the
         // list.
         auto* c = Child<TListSeparatorCombobox>(f, "ListSeparatorTxtComboBox");
         c->SetItemIndex(c->GetIndexOfTypedItem(TListSeparatorType::lsPipe));
       },
       [](TMediaSettings& s) { s.SetListSeparatorEnum(TListSeparatorType::lsPipe); }},
      {"level 1", TMediaType::cmCSV,
       [](TMediaOptionsFrame& f) {
         // The number goes in first and the click then makes sure that the numbered level is the
         // chosen one, whichever option was stored.
         Child<QDoubleSpinBox>(f, "RecursionLevelSpinEdit")->setValue(1);
         Child<QAbstractButton>(f, "RecursionLevelRadioButton")->click();
       },
       [](TMediaSettings& s) {
         // The level is changed as a copy and set back whole, so the object types and mark state
         // it carries stay as they were.
         TRecursionLevel r = s.GetRecursionLevel();
         r.MetaData = TMetaDataHelper::FromViewType(TViewType::vt_DirLevel);
         r.Value = 1;
         r.IncludeExpandedOnly = false;
         s.SetRecursionLevel(r);
       }},
      {"full tree", TMediaType::cmText, click("FullExpandRadioButton"),
       [](TMediaSettings& s) {
         TRecursionLevel r = s.GetRecursionLevel();
         r.MetaData = TMetaDataHelper::FromViewType(TViewType::vt_DirLevel);
         // Full expansion has no flag of its own; it is a directory level whose value is
         // Unbounded.
         r.Value = TRecursionLevel::Unbounded;
         r.IncludeExpandedOnly = false;
         s.SetRecursionLevel(r);
       }},
      {"[Files] node", TMediaType::cmText, click("FilesNodeCheckBox"),
       [](TMediaSettings& s) {
         TRecursionLevel r = s.GetRecursionLevel();
         // A click toggles the box, so the expectation flips whatever the options start with
         // instead of assuming on or off. The summary, bold and expandable cases do the same.
         if (r.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFileCollection))
           r.HierarchicalObjectTypes.Exclude(THierarchicalObjectType::htFileCollection);
         else
           r.HierarchicalObjectTypes.Include(THierarchicalObjectType::htFileCollection);
         s.SetRecursionLevel(r);
       }},
      {"summary", TMediaType::cmText, click("ExportHeaderCheckBox"), [](TMediaSettings& s) { s.SetIncludeHeader(!s.IncludeHeader()); }},
      {"unit MB", TMediaType::cmExcel, combo("ExportUnitsComboBox", 2), [](TMediaSettings& s) { s.SetSizeUnit(TSizeUnit::suMega); }},
      {"bold", TMediaType::cmHTML, click("UseBoldTextAndColorsCheckbox"),
       [](TMediaSettings& s) { s.SetUseBoldTextAndColors(!s.GetUseBoldTextAndColors()); }},
      {"links", TMediaType::cmHTML, combo("HyperlinksFormatComboBox", 2),
       [](TMediaSettings& s) { s.SetUseHyperLinks(THyperLinkExportType::hetClickableAndColorized); }},
      {"expandable", TMediaType::cmExcel, click("CollapsableExcelReportCheckBox"),
       [](TMediaSettings& s) { s.SetExpandableReport(!s.GetExpandableReport()); }},
      {"details columns", TMediaType::cmPDF, click("RadioButtonUseDetailsViewColumns"),
       [](TMediaSettings& s) { s.SetUseDetailsViewColumns(true); }},
      {"treemap added", TMediaType::cmPDF, click("ExportTreeMapCheckBox"),
       [](TMediaSettings& s) {
         // The new part is expected at the end of the list, behind those already stored, because
         // Describe compares the order as well.
         TPresenterIDs ids = s.GetPresenterIDs();
         ids.push_back(Key("Treemap"));
         s.SetPresenterIDs(ids);
       }},
  };
  for (const TCase& c : cases) {
    // The framework calls this once per test, not once per case. Calling it again gives each case
    // new options, so that no edit carries over to the next.
    SetUp();
    // A true copy taken before the edit. A reference to the live item would change along with the
    // save and the comparison would prove nothing.
    TMediaSettings expected(*Settings(c.Media));
    // No case edits the printer, so its settings serve as a witness that a save touches only the
    // frame's own medium.
    const std::string others = Describe(*Settings(TMediaType::cmPrinter));
    auto frame = Shown(c.Media);
    c.Edit(*frame);
    frame->ApplyFrameToOptions(fOptions.Get());
    c.Expect(expected);
    EXPECT_EQ(Describe(*Settings(c.Media)), Describe(expected)) << c.Name;
    if (c.Media != TMediaType::cmPrinter) {
      EXPECT_EQ(Describe(*Settings(TMediaType::cmPrinter)), others) << c.Name;
    }
  }
}

TEST_F(MediaOptionsFrame, WhatIsLeftAloneKeepsItsStoredValue) {
  // A text separator the page cannot show (it offers no system default) and a depth it shows as a
  // number stay as stored when the user saves without touching them.
  Settings(TMediaType::cmText)->SetListSeparatorEnum(TListSeparatorType::lsDefault);
  TRecursionLevel level = Settings(TMediaType::cmText)->GetRecursionLevel();
  // Describe does not show this field and so could not reveal its loss, which is why it is checked
  // on its own after the save.
  level.MarkState = TMarkState::ms_Checked;
  Settings(TMediaType::cmText)->SetRecursionLevel(level);
  const std::string before = Describe(*Settings(TMediaType::cmText));
  auto frame = Shown(TMediaType::cmText);
  auto* separator = Child<TListSeparatorCombobox>(*frame, "ListSeparatorTxtComboBox");
  // The stored default is not among the five entries and the box shows a space instead. Saving
  // what the box shows would turn lsDefault into lsSpace, so an untouched box must not be written
  // back.
  EXPECT_EQ(separator->ItemCount(), 5);
  EXPECT_EQ(separator->GetTypedItem(separator->GetItemIndex()), TListSeparatorType::lsSpace);
  frame->ApplyFrameToOptions(fOptions.Get());
  EXPECT_EQ(Describe(*Settings(TMediaType::cmText)), before);
  EXPECT_EQ(Settings(TMediaType::cmText)->GetRecursionLevel().MarkState, TMarkState::ms_Checked);

  // A frame never shown writes nothing, even with options handed to it.
  TMediaOptionsFrame hidden;
  hidden.SetMediaType(TMediaType::cmCSV);
  hidden.ApplyOptionsToFrame(fOptions.Get());
  const std::string csv = Describe(*Settings(TMediaType::cmCSV));
  hidden.ApplyFrameToOptions(fOptions.Get());
  // Handing over the options does not count as applying them until the frame is shown. If it did,
  // the save could overwrite the CSV settings with the state of controls that were never filled.
  EXPECT_FALSE(hidden.OptionsHaveBeenApplied());
  EXPECT_EQ(Describe(*Settings(TMediaType::cmCSV)), csv);
}

TEST_F(MediaOptionsFrame, DepthUnitsAndPartsFollowTheirRules) {
  // Exactly these two parts are stored, so that unchecking both further down leaves the report
  // with none.
  Settings(TMediaType::cmPDF)->SetPresenterIDs({Key("PieChart"), Key("Scantree")});
  TRecursionLevel five = Settings(TMediaType::cmPDF)->GetRecursionLevel();
  // A directory level of 5 that is not limited to expanded items is what the frame must show as
  // the numbered option.
  five.MetaData = TMetaDataHelper::FromViewType(TViewType::vt_DirLevel);
  five.Value = 5;
  five.IncludeExpandedOnly = false;
  Settings(TMediaType::cmPDF)->SetRecursionLevel(five);
  auto frame = Shown(TMediaType::cmPDF);
  EXPECT_TRUE(Child<QAbstractButton>(*frame, "RecursionLevelRadioButton")->isChecked());
  EXPECT_EQ(Child<QDoubleSpinBox>(*frame, "RecursionLevelSpinEdit")->value(), 5);
  Child<QAbstractButton>(*frame, "FullExpandRadioButton")->click();
  EXPECT_EQ(frame->GetSelectedRecursionLevel().Value, TRecursionLevel::Unbounded);
  // Typing a level chooses it.
  Child<QDoubleSpinBox>(*frame, "RecursionLevelSpinEdit")->setValue(3);
  EXPECT_FALSE(Child<QAbstractButton>(*frame, "FullExpandRadioButton")->isChecked());
  EXPECT_EQ(frame->GetSelectedRecursionLevel().Value, 3);
  // Goes back to full expansion so that the save at the end has Unbounded to store rather than 3.
  Child<QAbstractButton>(*frame, "FullExpandRadioButton")->click();

  auto* units = Child<QComboBox>(*frame, "ExportUnitsComboBox");
  auto* include = Child<QAbstractButton>(*frame, "ExportUnitsCheckBox");
  // Begins unchecked, so that the check found next can only come from choosing the automatic unit.
  include->setChecked(false);
  // The list stands in the order of the enum, so a unit's value is also its index. The automatic
  // unit forces the box on and locks it. Moving on to megabytes unlocks the box but leaves it
  // checked.
  units->setCurrentIndex(static_cast<int>(TSizeUnit::suAuto));
  EXPECT_TRUE(include->isChecked());
  EXPECT_FALSE(include->isEnabled());
  units->setCurrentIndex(static_cast<int>(TSizeUnit::suMega));
  EXPECT_TRUE(include->isChecked());
  EXPECT_TRUE(include->isEnabled());

  // Unchecking the last part leaves the directory tree in the report.
  Child<QAbstractButton>(*frame, "ExportDirectoryTreeCheckBox")->click();
  // The tree went off first while the pie chart remained. With the chart gone too nothing would be
  // left, so the tree comes back on, and the save stores Scantree alone.
  Child<QAbstractButton>(*frame, "ExportPieChartCheckBox")->click();
  EXPECT_TRUE(Child<QAbstractButton>(*frame, "ExportDirectoryTreeCheckBox")->isChecked());
  frame->ApplyFrameToOptions(fOptions.Get());
  EXPECT_EQ(Settings(TMediaType::cmPDF)->GetPresenterIDs(), TPresenterIDs{Key("Scantree")});
  EXPECT_EQ(Settings(TMediaType::cmPDF)->GetRecursionLevel().Value, TRecursionLevel::Unbounded);

  // What each medium offers.
  struct TShows {
    TMediaType Media;
    // The flags say which groups a medium shows. CSV, for instance, has separator and depth but no
    // charts, while SQLite has none of the five.
    bool Separator, Charts, Excel, StyleSheet, Depth;
  } shows[] = {{TMediaType::cmCSV, true, false, false, false, true},  {TMediaType::cmExcel, false, true, true, false, true},
               {TMediaType::cmHTML, false, true, false, true, true},  {TMediaType::cmSQLite, false, false, false, false, false},
               {TMediaType::cmText, true, false, false, false, true}};
  for (const TShows& s : shows) {
    // The check needs a shown frame, because in a hidden one every group would count as invisible.
    // The number of the medium is added to a failure, since the loop runs the same five checks for
    // each.
    auto f = Shown(s.Media);
    EXPECT_EQ(Child<QWidget>(*f, "ListSeparatorTxtGroupBox")->isVisible(), s.Separator) << int(s.Media);
    EXPECT_EQ(Child<QWidget>(*f, "IncludedChartsGroupBox")->isVisible(), s.Charts) << int(s.Media);
    EXPECT_EQ(Child<QWidget>(*f, "CollapsableExcelReportCheckBox")->isVisible(), s.Excel) << int(s.Media);
    EXPECT_EQ(Child<QWidget>(*f, "StyleSheetGroupBox")->isVisible(), s.StyleSheet) << int(s.Media);
    EXPECT_EQ(Child<QWidget>(*f, "ExportDepthGroupBox")->isVisible(), s.Depth) << int(s.Media);
  }
}

} // namespace
