// The column chooser window as a user meets it: headings with check boxes, the search box that
// narrows the list, the empty-list message, and OK handing back the ticks.
#include "presenters/lists/Kiv.ColumnSelection.Dialog.h"
#include "columns/Kiv.ColumnManager.Interfaces.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kiv;

namespace {

// The custom columns share this type's GUID, so GetColumns tells the two types apart by comparing
// ID alone.
const TColumnType cCustom{PRODUCT_COLUMN_FMTID, "Vastmere columns", ""};
const TColumnType cUsers{GuidOf("{7BB09F64-C4ED-4C9E-AADA-060502B15DB0}"), "Statistics for users",
                         "Space occupied by elements owned by {0}"};

class TFakeManager : public TInterfacedObject, public virtual IColumnManager {
public:
  TColumnTypes GetColumnTypes() override { return {cCustom, cUsers}; }
  // The third field is the column's visibility and becomes its first tick. Size and Allocated are
  // visible, so the dialog lists them under "Currently visible", while Files and ann stay under
  // the headings of their own types.
  TColumnInfoArray GetColumns(const TColumnType& pType) override {
    if (pType.ID == cUsers.ID) return {{TShellColumnId{cUsers.ID, 1}, false, "ann", "Users.ann"}};
    return {{TShellColumnId{PRODUCT_COLUMN_FMTID, 2}, true, "Size", "Size"},
            {TShellColumnId{PRODUCT_COLUMN_FMTID, 3}, true, "Allocated", "Allocated"},
            {TShellColumnId{PRODUCT_COLUMN_FMTID, 7}, false, "Files", "Files"}};
  }
  bool ApplyChange(const TCanonicalColumnInfo&, bool) override { return true; }
  // Keeps what the dialog hands over, so that an empty Applied shows that no columns were applied.
  bool ApplyChanges(const TColumnInfoArray& pColumns) override {
    Applied = pColumns;
    return true;
  }
  TColumnInfoArray Applied;
};

// Flattens the two levels into text lines: a heading with " (open)" when expanded, then its
// children indented by two blanks with their ticks. Order, nesting, expansion and ticks are thus
// compared in one step.
std::vector<std::string> Shown(QTreeWidget* pList) {
  std::vector<std::string> rows;
  for (int i = 0; i < pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* heading = pList->topLevelItem(i);
    rows.push_back(heading->text(0).toStdString() + (heading->isExpanded() ? " (open)" : ""));
    for (int k = 0; k < heading->childCount(); ++k)
      rows.push_back("  " + heading->child(k)->text(0).toStdString() +
                     (heading->child(k)->checkState(0) == Qt::Checked ? " [x]" : " [ ]"));
  }
  return rows;
}

TEST(ColumnChooserDialog, SearchTickAndOk) {
  TFakeManager manager;
  QWidget owner;
  owner.resize(600, 600);
  bool looked = false;
  // Queued before Execute is called, because Execute blocks in its modal loop and the timer fires
  // inside that loop. A failing ASSERT leaves just the lambda, hence the separate flag checked
  // after Execute.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    looked = true;
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Select visible columns");
    auto* list = dialog->findChild<QTreeWidget*>("ColumnList");
    auto* search = dialog->findChild<QLineEdit*>("SearchEdit");
    auto* empty = dialog->findChild<QLabel*>("EmptyListMessage");
    ASSERT_TRUE(list && search && empty);
    EXPECT_EQ(search->placeholderText().toStdString(), "Search for columns");
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Currently visible (open)", "  Size [x]", "  Allocated [x]",
                                                     "Vastmere columns", "  Files [ ]", "Statistics for users", "  ann [ ]"}));
    if (const char* shots = std::getenv("KIV_SCREENSHOT_DIR"))
      dialog->grab().save(QString(shots) + "/column-chooser.png");
    // The list follows once typing pauses.
    search->setText("zzz");
    EXPECT_TRUE(QTest::qWaitFor([&] { return empty->isVisibleTo(dialog); }, 5000));
    EXPECT_EQ(empty->text().toStdString(), "No column found that matches your search");
    search->setText("fil");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !empty->isVisibleTo(dialog); }, 5000));
    // "fil" finds "Files" whatever the case. Headings without a match are gone and the one left is
    // expanded.
    EXPECT_EQ(Shown(list), (std::vector<std::string>{"Vastmere columns (open)", "  Files [ ]"}));
    // Ticked while the list is narrowed: the tick has to outlast the clearing of the search.
    list->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
    // Clearing brings the full list back without the typing pause, so child 0 of heading 0 in the
    // next statement is Size and no longer Files.
    search->clear();
    // Unticked, the column stays under its heading.
    list->topLevelItem(0)->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Currently visible");
    // Execute takes result 1 as OK and returns true; the 2 used by the cancel test gives false.
    dialog->done(1);
  });
  EXPECT_TRUE(TColumnSelectionDialog::Execute(&owner, manager));
  EXPECT_TRUE(looked);
  std::vector<std::pair<std::string, bool>> applied;
  for (const TCanonicalColumnInfo& c : manager.Applied) applied.emplace_back(c.Caption, c.Visible);
  // OK hands over all four columns in the manager's order, changed or not: Size was unticked,
  // Files ticked, Allocated and ann left as they were.
  EXPECT_EQ(applied, (std::vector<std::pair<std::string, bool>>{{"Size", false}, {"Allocated", true}, {"Files", true}, {"ann", false}}));
}

TEST(ColumnChooserDialog, CancelAppliesNothing) {
  TFakeManager manager;
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(2);
  });
  EXPECT_FALSE(TColumnSelectionDialog::Execute(nullptr, manager));
  EXPECT_TRUE(manager.Applied.empty());
}

} // namespace
