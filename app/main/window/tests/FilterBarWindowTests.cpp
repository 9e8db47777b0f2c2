// The filter bar in the main window: the user presses Ctrl+F on the top-files list, types a size
// and a pattern into the bar and sees only the files that match; pictures of the bar for people.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.Expressions.h"
#include "ui/frames/filterbar/Kiv.UI.Filters.h"
#include "ui/frames/filterbar/Kiv.UI.IntervalPicker.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

// Drives the real main window over a small tree of files and checks what its lists show once text
// is typed into the filter bar. The fixture builds the tree, opens a window that has scanned it
// and opens the bar with Ctrl+F; the tests type into the bar's controls and poll the list until
// the expected rows appear, since filtering is not assumed to finish with the key press. The
// options object is shared by the whole test binary, so the fixture resets the parts these tests
// depend on before a window is created. The last test saves pictures and skips itself unless its
// environment is set up.
constexpr off_t GB = 1073741824;

class FilterBarWindow : public ::testing::Test {
protected:
  // The sizes and names are chosen so that neither filter alone gives the result of both. ">= 1
  // GB" rejects tiny.iso and notes.txt, with rescue.iso exactly on the limit; "*.iso" rejects
  // home.tar and old.iso.part, whose name contains .iso but does not end in it. The tests count on
  // six files, so adding one here changes their expected numbers.
  void SetUp() override {
    fTree.Dir("images");
    fTree.Sparse("images/debian.iso", 3 * GB);
    fTree.Sparse("images/rescue.iso", GB);
    fTree.Sparse("images/tiny.iso", 64 * 1024 * 1024);
    fTree.Dir("backups");
    fTree.Sparse("backups/home.tar", 2 * GB);
    fTree.Sparse("backups/old.iso.part", 2 * GB);
    fTree.File("notes.txt", 4000);
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
    // The lists' own columns: one that an earlier test of the binary gave more keeps them.
    TGlobalOptions::Instance()->GetListPresenterColumns()->Clear();
  }

  // EXPECT does not stop the helper, so the form is returned even when there is no current root.
  std::unique_ptr<TMainForm> Open() {
    auto form = OpenWindowOn(fTree.Path() + "/");
    EXPECT_TRUE(form->CurrentRoot());
    return form;
  }
  // Sorted, so the result does not depend on the list's row order; expected names have to be
  // written in alphabetical order.
  static std::vector<std::string> Names(TVirtualStringTreeEx* pList) {
    std::vector<std::string> names = Texts(pList, 0);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The top-files card shown, the bar opened with Ctrl+F on its list.
  static TVirtualStringTreeEx* OpenTopFilesBar(TMainForm& pForm) {
    auto* pages = pForm.findChild<QTabWidget*>("PageControl");
    pages->setCurrentWidget(pForm.findChild<QWidget*>("TopFilesSheet"));
    auto* list = pForm.findChild<TVirtualStringTreeEx*>("TopFilesList");
    // Waits for all six files before the bar opens, so that a shorter list later on is the
    // filter's doing and not a list still filling.
    EXPECT_TRUE(PumpUntil([&] { return Names(list).size() == 6; })) << ::testing::PrintToString(Names(list));
    // The window is activated and the list focused before the key is sent, because Qt matches
    // shortcuts against the active window and its focus.
    pForm.activateWindow();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    return list;
  }

  // A member, so it outlives the form, which is a local of the test body.
  TFixtureTree fTree;
};

// pIndex counts the filters in column order: 0 is the name, 2 the size. The result is null when
// the bar has no filter row.
QWidget* ControlOf(QWidget* pBar, int pIndex) {
  auto* row = dynamic_cast<TMultiFilterPanel*>(pBar->findChild<QWidget*>("MultiFilterPanel"));
  return row ? row->GetFilterPanelFromIndex(pIndex) : nullptr;
}

} // namespace

TEST_F(FilterBarWindow, CtrlFOnTheTopFilesListFiltersItToLargeIsoImages) {
  auto form = Open();
  TVirtualStringTreeEx* list = OpenTopFilesBar(*form);
  auto* bar = form->findChild<QWidget*>("FilterBar");
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar->isVisible());
  auto* row = dynamic_cast<TMultiFilterPanel*>(bar->findChild<QWidget*>("MultiFilterPanel"));
  ASSERT_TRUE(row);
  // Name, path, size, last change, allocated: as the list's columns.
  ASSERT_EQ(row->FilterPanelCount(), 5);
  QWidget* name = ControlOf(bar, 0);
  QWidget* size = ControlOf(bar, 2);
  EXPECT_TRUE(dynamic_cast<TWrappedEdit*>(name));
  // The first filter has the keyboard.
  EXPECT_TRUE(PumpUntil([&] { return TMultiFilterPanel::InputOf(name)->hasFocus(); }, 5s));
  // The keys go straight to each input, so the size can be typed while the name filter has the
  // focus.
  QTest::keyClicks(TMultiFilterPanel::InputOf(size), ">= 1 GB");
  QTest::keyClicks(TMultiFilterPanel::InputOf(name), "*.iso");
  // The size leaves debian.iso, rescue.iso, home.tar and old.iso.part; the pattern then takes out
  // the last two. A filter that replaced the other instead of adding to it would show three or
  // four names.
  EXPECT_TRUE(PumpUntil([&] { return Names(list) == std::vector<std::string>{"debian.iso", "rescue.iso"}; }, 20s))
      << ::testing::PrintToString(Names(list));
  // Closing the bar brings every file back and the toggle that opens it again.
  auto* toggle = form->findChild<QToolButton*>("FilterPanelToggleButton");
  ASSERT_TRUE(toggle);
  bar->findChild<QToolButton*>("FilterBarCloseButton")->click();
  EXPECT_TRUE(PumpUntil([&] { return Names(list).size() == 6; }, 20s));
  form->close();
}

// "Advanced..." edits the list's filter, not the scans': what the editor gives back filters the
// list; closing the bar takes it away, and the scan read again reads every file as before.
TEST_F(FilterBarWindow, TheAdvancedFilterFiltersTheListOnlyAndGoesWithTheBar) {
  auto form = Open();
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  // Counts files in the scanned tree, not in the list, so it must stay at 6 whatever the bar
  // filters.
  auto files = [&] {
    return root->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files));
  };
  const int64_t before = files();
  ASSERT_EQ(before, 6);
  // The scans' filter as XML, empty when none is set; the same form is compared after the editor
  // has been used.
  const std::string scanFilter = TGlobalOptions::Instance()->GetExpression()
                                     ? TGlobalOptions::Instance()->GetExpression()->ToXMLString()
                                     : std::string();
  TVirtualStringTreeEx* list = OpenTopFilesBar(*form);
  auto* bar = form->findChild<QWidget*>("FilterBar");
  ASSERT_TRUE(bar);
  QTest::keyClicks(TMultiFilterPanel::InputOf(ControlOf(bar, 0)), "*.iso");
  // Without a size filter tiny.iso passes too, hence three.
  EXPECT_TRUE(PumpUntil([&] { return Names(list).size() == 3; }, 20s)) << ::testing::PrintToString(Names(list));
  auto* advanced = bar->findChild<QToolButton*>("FilterBarAdvancedButton");
  ASSERT_TRUE(advanced);
  std::string shown, caption;
  // Set before the click, because click() returns only when the modal dialog has closed; the timer
  // fires inside the dialog's own event loop. The lambda reads what the editor was given, swaps in
  // another expression and confirms, and the captured strings are checked afterwards.
  QTimer::singleShot(20, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_TRUE(dialog);
    auto* builder = dialog->findChild<TExpressionBuilder*>();
    ASSERT_TRUE(builder);
    shown = builder->GetExpressionTree()->ToString();
    caption = builder->GetCaption();
    // Only debian.iso contains "debian", so the list can shrink from three names to one only if
    // the edited expression is applied.
    builder->SetExpressionTree(Ref<IExpression>(
        TExpressionAnd::Combine(
            {Ref<IExpression>(Make<TStringExpression>(
                                  TStringExpressionParameters::Create("debian", TStringOperator::Contains,
                                                                      TMetaDataHelper::FromViewType(TViewType::vt_Name),
                                                                      false, false, false))
                                  .Get())})
            .Get()));
    dialog->findChild<QPushButton*>("Button1")->click();
  });
  advanced->click();
  // The editor starts from what was typed into the bar, not from the scans' filter.
  EXPECT_EQ(shown, "Name matches pattern \"*.iso\"");
  EXPECT_NE(caption.find("scans are not changed"), std::string::npos) << caption;
  EXPECT_TRUE(PumpUntil([&] { return Names(list) == std::vector<std::string>{"debian.iso"}; }, 20s))
      << ::testing::PrintToString(Names(list));
  EXPECT_TRUE(advanced->isChecked());
  const Ref<IExpression> after = TGlobalOptions::Instance()->GetExpression();
  EXPECT_EQ(after ? after->ToXMLString() : std::string(), scanFilter);

  bar->findChild<QToolButton*>("FilterBarCloseButton")->click();
  EXPECT_TRUE(PumpUntil([&] { return Names(list).size() == 6; }, 20s)) << ::testing::PrintToString(Names(list));
  form->Action("UpdateAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return Idle(root) && files() == before; }, 30s)) << files();
  EXPECT_EQ(root->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 102}), 0);
  // Opened again, the bar starts empty.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
  // The pointer found before closing is used again: the bar is hidden and shown, not destroyed and
  // rebuilt.
  EXPECT_TRUE(PumpUntil([&] { return bar->isVisible(); }, 5s));
  EXPECT_FALSE(advanced->isChecked());
  EXPECT_TRUE(PumpUntil([&] { return Names(list).size() == 6; }, 20s)) << ::testing::PrintToString(Names(list));
  form->close();
}

// The extensions list, grouped by file type as it starts: a group stays while one of its
// extensions passes the bar, and shows only those.
TEST_F(FilterBarWindow, TheExtensionsListKeepsTheGroupsOfTheExtensionsThatPass) {
  auto form = Open();
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form->findChild<QWidget*>("ExtensionsSheet"));
  auto* list = form->findChild<TVirtualStringTreeEx*>("ExtensionsList");
  ASSERT_TRUE(list);
  // Flattens the two levels into one list in the model's order: each group's name, then its
  // extensions indented by two spaces.
  auto shown = [&] {
    std::vector<std::string> rows;
    for (int i = 0; i < list->model()->rowCount(); ++i) {
      const QModelIndex group = list->model()->index(i, 0);
      rows.push_back(group.data().toString().toStdString());
      for (const std::string& member : Texts(list, 0, group)) rows.push_back("  " + member);
    }
    return rows;
  };
  // The three .iso files share one row, and old.iso.part counts under its last extension, .part.
  const std::vector<std::string> all{"Container", "  .iso", "  .tar", "Miscellaneous Files", "  .part", "Text", "  .txt"};
  ASSERT_TRUE(PumpUntil([&] { return shown() == all; }, 20s)) << ::testing::PrintToString(shown());
  form->activateWindow();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
  auto* bar = form->findChild<QWidget*>("FilterBar");
  ASSERT_TRUE(PumpUntil([&] { return bar && bar->isVisible(); }, 5s));
  auto* row = dynamic_cast<TMultiFilterPanel*>(bar->findChild<QWidget*>("MultiFilterPanel"));
  ASSERT_TRUE(row && row->GetFilterPanelFromIndex(0));
  QTest::keyClicks(TMultiFilterPanel::InputOf(row->GetFilterPanelFromIndex(0)), "iso");
  // "iso" without wildcards matches inside ".iso". Container stays for that one extension and
  // loses .tar; the other groups have no match and go.
  EXPECT_TRUE(PumpUntil([&] { return shown() == std::vector<std::string>{"Container", "  .iso"}; }, 20s))
      << ::testing::PrintToString(shown());
  // A group's own name keeps all of its extensions.
  TMultiFilterPanel::SetFilterText(row->GetFilterPanelFromIndex(0), "Text");
  EXPECT_TRUE(PumpUntil([&] { return shown() == std::vector<std::string>{"Text", "  .txt"}; }, 20s))
      << ::testing::PrintToString(shown());
  bar->findChild<QToolButton*>("FilterBarCloseButton")->click();
  EXPECT_TRUE(PumpUntil([&] { return shown() == all; }, 20s)) << ::testing::PrintToString(shown());
  form->close();
}

// Pictures of the filter bar at 1280x720; run by docs/screenshot-filter-bar.sh.
TEST_F(FilterBarWindow, Screenshots) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto form = Open();
  form->move(0, 0);
  TVirtualStringTreeEx* list = OpenTopFilesBar(*form);
  auto* bar = form->findChild<QWidget*>("FilterBar");
  ASSERT_TRUE(bar);
  QTest::keyClicks(TMultiFilterPanel::InputOf(ControlOf(bar, 2)), ">= 1 GB");
  QTest::keyClicks(TMultiFilterPanel::InputOf(ControlOf(bar, 0)), "*.iso");
  ASSERT_TRUE(PumpUntil([&] { return Names(list).size() == 2; }, 20s));
  // The condition is never true, so this just runs the event loop for 700 ms and lets the window
  // finish painting; the result is ignored on purpose.
  PumpUntil([] { return false; }, 700ms);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(std::string(dir) + "/filter-bar-top-files.png")));
  // A size the bar cannot read: the control is framed and says why.
  QLineEdit* sizeInput = dynamic_cast<QLineEdit*>(TMultiFilterPanel::InputOf(ControlOf(bar, 2)));
  ASSERT_TRUE(sizeInput);
  // The field still holds ">= 1 GB" from the first picture.
  sizeInput->clear();
  QTest::keyClicks(sizeInput, "> 1,5 GB");
  PumpUntil([] { return false; }, 700ms);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(std::string(dir) + "/filter-bar-bad-input.png")));
  // The date filter's choices.
  TKivIntervalPickerPanel* date = nullptr;
  // Finds the date filter by its type, so the picture does not depend on its position among the
  // five.
  for (int i = 0; i < 5 && !date; ++i) date = dynamic_cast<TKivIntervalPickerPanel*>(ControlOf(bar, i));
  ASSERT_TRUE(date);
  date->DropDown();
  date->Popup()->Choice(TIntervalDefinition::CustomInterval)->click();
  PumpUntil([] { return false; }, 700ms);
  // The popup is a window of its own, which form->grab() would leave out, so the whole screen is
  // taken.
  QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(screen.save(QString::fromStdString(std::string(dir) + "/filter-bar-date-interval.png")));
  date->Popup()->close();
  form->close();
}
