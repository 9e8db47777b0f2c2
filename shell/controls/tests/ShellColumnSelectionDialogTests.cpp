// The shell column chooser: what it lists and in which order, its filter, the Name column that
// stays ticked, what OK and Cancel hand back, and the list's header entry that opens it.
#include "shell/controls/Kiv.Shell.ColumnSelectionDialog.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.List.h"
#include "lib/core/Kiv.StringUtils.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Drives the column chooser without showing it, and then once through a list's header menu.
// SelectedColumns carries the choice both ways: PopulateColumns takes it in and empties it,
// OkClick fills it with the ticked columns and Cancel leaves it empty. In between, the filter
// narrows what ListedColumns returns, while the ticks are kept apart from it. The tests read the
// list through this helper, which keeps the order and drops the ticks.
std::vector<std::string> Titles(const TKivShellColumnSelectionDialog& pDialog) {
  std::vector<std::string> titles;
  for (const auto& [title, checked] : pDialog.ListedColumns()) titles.push_back(title);
  return titles;
}

} // namespace

TEST(ShellColumnSelectionDialog, ListsTheShownColumnsFirstAndFilters) {
  TKivShellColumnSelectionDialog dialog;
  // Given in the opposite order to the one expected below, and without Name, which is listed with
  // the ticked columns all the same.
  dialog.SelectedColumns = {TShellColumns::WriteTime(), TShellColumns::Size()};
  dialog.AddCustomColumn(TShellColumnId{TGUID{}, 7}, "Own column");
  dialog.PopulateColumns();
  EXPECT_TRUE(dialog.SelectedColumns.empty()) << "the entry selection is consumed";
  // Ticked first in the folder's order, then the rest by caption.
  EXPECT_EQ(Titles(dialog), (std::vector<std::string>{"Name", "Size", "Date modified", "Attributes", "Date accessed",
                                                      "Date created", "Element type", "Own column", "Type"}));
  struct TCase {
    const char* Filter;
    std::vector<std::string> Listed;
  };
  // "date" keeps the full list's order, with the ticked Date modified in front. "OWN" finds its
  // column in another letter case, and "System.Size" finds Size although the caption does not
  // contain that text.
  const TCase cases[] = {{"date", {"Date modified", "Date accessed", "Date created"}},
                         {"  ", {"Name", "Size", "Date modified", "Attributes", "Date accessed", "Date created",
                                 "Element type", "Own column", "Type"}},
                         {"OWN", {"Own column"}},
                         {"System.Size", {"Size"}},
                         {"zzz", {}}};
  for (const TCase& c : cases) {
    // Each filter starts from the whole list and not from the previous result, or the blank one
    // could not bring back nine columns after "date" left three.
    dialog.ApplyFilter(Trim(c.Filter));
    EXPECT_EQ(Titles(dialog), c.Listed) << c.Filter;
  }
}

TEST(ShellColumnSelectionDialog, OkHandsBackTheTicksAndCancelNothing) {
  TKivShellColumnSelectionDialog dialog;
  dialog.SelectedColumns = {TShellColumns::Size()};
  dialog.PopulateColumns();
  EXPECT_FALSE(dialog.SetListedChecked("Name", false)) << "Name stays";
  EXPECT_TRUE(dialog.SetListedChecked("Size", false));
  EXPECT_TRUE(dialog.SetListedChecked("Date created", true));
  // A tick made under a filter survives the filter's end.
  dialog.ApplyFilter("attr");
  EXPECT_TRUE(dialog.SetListedChecked("Attributes", true));
  dialog.ApplyFilter({});
  dialog.OkClick();
  // Date created comes before Attributes, so the result is not in the caption order in which
  // unticked columns are listed.
  EXPECT_EQ(dialog.SelectedColumns,
            (std::vector<TShellColumnId>{TShellColumns::Name(), TShellColumns::CreateTime(), TShellColumns::Attributes()}));
  // Eight columns without a custom one, less the three ticked.
  EXPECT_EQ(dialog.DeselectedColumns.size(), 5u);
  dialog.Cancel();
  EXPECT_TRUE(dialog.SelectedColumns.empty());
}

TEST(ShellColumnSelectionDialog, TheListsHeaderMenuOpensItAndAppliesTheChoice) {
  test::TTempDir folder{"kiv-columns"};
  TKivShellList list;
  list.SetPath(folder.Path());
  // Both starting states are asserted, since the final checks prove a change just when the columns
  // began the other way round.
  ASSERT_FALSE(list.IsColumnVisible(TShellColumns::CreateTime()));
  ASSERT_TRUE(list.IsColumnVisible(TShellColumns::Size()));
  // Built without a parent, so the unique_ptr is the menu's sole owner.
  std::unique_ptr<QMenu> menu(list.BuildHeaderMenu(nullptr));
  QAction* more = menu->findChild<QAction*>("AdditionalColumns");
  ASSERT_TRUE(more);
  bool answered = false;
  // The chooser is modal: it is answered as a user would, ticking one column and clearing one.
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Ticks before the dialog is up do nothing, and once it has been answered later ticks must not
    // click again.
    if (!dialog || answered) return;
    answered = true;
    auto* columns = dialog->findChild<QListWidget*>("ColumnList");
    for (int i = 0; columns && i < columns->count(); ++i) {
      QListWidgetItem* item = columns->item(i);
      if (item->text() == "Date created") item->setCheckState(Qt::Checked);
      if (item->text() == "Size") item->setCheckState(Qt::Unchecked);
    }
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  watch.start();
  more->trigger();
  // The entry opens the chooser once the menu is gone.
  QElapsedTimer waited;
  // Ten seconds limit the wait, so a chooser that does not open fails the assertion below instead
  // of hanging the test.
  waited.start();
  while (!answered && waited.elapsed() < 10000) QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(list.IsColumnVisible(TShellColumns::CreateTime()));
  EXPECT_FALSE(list.IsColumnVisible(TShellColumns::Size()));
}

TEST(ShellColumnSelectionDialog, Screenshot) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  TKivShellColumnSelectionDialog dialog;
  dialog.SelectedColumns = {TShellColumns::Size(), TShellColumns::StorageType(), TShellColumns::WriteTime()};
  // The dialog is prepared and its form shown directly, so no modal loop holds up the picture.
  dialog.InitializeDialog();
  dialog.Form()->show();
  test::SavePicture(*dialog.Form(), "shell-column-chooser.png");
}
