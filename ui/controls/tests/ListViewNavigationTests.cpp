/*
 * Checks the navigation bar that mirrors the pages of a tab widget. Most tests build a small
 * window in which the bar makes one entry for each page, then select, hide or regroup entries and
 * compare the rows, the selected index and the visible page. Two kinds of index matter: positions
 * in the entry list, and row indexes that leave out hidden entries and headings. Some effects,
 * such as restoring a lost selection, come with the next turn of the event loop.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"

#include <QApplication>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// A dialog: pages A, B and C in a tab widget and the bar beside them.
struct TNavigationDialog {
  // Declared first because the two members below take it as their parent while they are being
  // created. It owns them, so the raw pointers are not deleted here.
  QWidget Window;
  QTabWidget* Pages = new QTabWidget(&Window);
  TListViewNavigation* Bar = new TListViewNavigation(&Window);

  TNavigationDialog() {
    for (const char* name : {"A", "B", "C"}) {
      auto* page = new QWidget;
      page->setObjectName(QString("Page") + name);
      Pages->addTab(page, name);
    }
    // The page control has to be set before Loaded, which makes the entries from its pages.
    Bar->SetPageControl(Pages);
    Bar->Loaded();
    Window.resize(400, 300);
    // Shown and processed so that the rows have their final places before a test clicks on one.
    Window.show();
    QApplication::processEvents();
  }
  std::string CurrentPage() const { return Pages->currentWidget()->objectName().toStdString(); }
};

} // namespace

TEST(ListViewNavigation, EntriesComeFromThePagesAndSelectingOneShowsItsPage) {
  TNavigationDialog dialog;
  TNavigationItems& items = dialog.Bar->MenuItems();
  ASSERT_EQ(items.Count(), 3);
  EXPECT_EQ(items.GetItem(1)->GetCaption(), " B");
  EXPECT_EQ(items.GetItem(2)->GetFocusControl(), dialog.Pages->widget(2));
  // One group exists without having been set up, so entries have a heading to stand under.
  EXPECT_EQ(dialog.Bar->MenuGroups().size(), 1u);
  // Loading again adds no second entry for a page.
  dialog.Bar->Loaded();
  EXPECT_EQ(items.Count(), 3);

  std::vector<std::string> events;
  dialog.Bar->OnSelectMenuItem = [&](TListViewNavigation*, TNavigationItem* pItem, bool pSelected) {
    events.push_back(pItem->GetCaption() + (pSelected ? "+" : "-"));
  };
  // The user clicks the third row.
  QRect third = dialog.Bar->visualItemRect(dialog.Bar->RowItem(2));
  // Item views take mouse input on their viewport, and visualItemRect is given in its coordinates.
  QTest::mouseClick(dialog.Bar->viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_EQ(dialog.CurrentPage(), "PageC");
  EXPECT_EQ(dialog.Bar->GetSelectedItemIndex(), 2);
  // Selecting also switches the page, and that must not announce the entry a second time.
  EXPECT_EQ(events, std::vector<std::string>{" C+"});
  // A heading cannot be selected.
  EXPECT_FALSE(dialog.Bar->HeadingItem(0)->flags() & Qt::ItemIsSelectable);
}

TEST(ListViewNavigation, HiddenEntriesHaveNoRowAndIndexesCountEveryEntry) {
  TNavigationDialog dialog;
  TNavigationItems& items = dialog.Bar->MenuItems();
  items.GetItem(1)->SetVisible(false);
  // The setter counts all entries, so 2 means C. The getter counts visible rows, and with B hidden
  // C is row 1.
  dialog.Bar->SetSelectedItemIndex(2);
  EXPECT_EQ(dialog.Bar->GetSelectedItemIndex(), 1);
  EXPECT_EQ(dialog.Bar->RowItem(1)->text(), " C");
  EXPECT_EQ(dialog.CurrentPage(), "PageC");
  EXPECT_EQ(items.GetVisibleItem(1), items.GetItem(2));
  // Two entries are visible, so visible index 2 is past the end and gives null instead of raising.
  EXPECT_EQ(items.GetVisibleItem(2), nullptr);

  // Showing B again rebuilds the rows and keeps the selected row index.
  items.GetItem(1)->SetVisible(true);
  EXPECT_EQ(dialog.Bar->count(), 4); // the heading and three rows
  // The rows are A, B, C again, so the kept index 1 now stands for B and no longer for C.
  EXPECT_EQ(dialog.Bar->GetSelectedItemIndex(), 1);

  try {
    // Three entries allow 0 to 2, so 3 is the first index to be refused.
    dialog.Bar->SetSelectedItemIndex(3);
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "Not a valid item index. Ensure the specified item exists and is visible.");
  }
  // A negative index is not refused; it ends up on the first entry.
  dialog.Bar->SetSelectedItemIndex(-4);
  EXPECT_EQ(dialog.Bar->GetSelectedItemIndex(), 0);
}

TEST(ListViewNavigation, LosingTheSelectionReselectsTheActivePageShortlyAfter) {
  TNavigationDialog dialog;
  dialog.Bar->SetSelectedItemIndex(1);
  dialog.Bar->clearSelection();
  // Checked before events are processed: -1 shows that the selection is really gone and comes back
  // later, not within clearSelection.
  EXPECT_EQ(dialog.Bar->GetSelectedItemIndex(), -1);
  QApplication::processEvents();
  EXPECT_EQ(dialog.Bar->GetSelectedItemIndex(), 1);
  EXPECT_EQ(dialog.CurrentPage(), "PageB");
}

TEST(ListViewNavigation, CaptionsAreTrimmedToOneLeadingBlank) {
  TListViewNavigation bar;
  TNavigationItem* item = bar.MenuItems().Add();
  // Two, no and one leading blank, and a trailing one, all lead to the same caption.
  for (const char* caption : {"  General ", "General", " General"}) {
    item->SetCaption(caption);
    EXPECT_EQ(item->GetCaption(), " General") << caption;
  }
  TNavigationItem* copy = bar.MenuItems().Add();
  // Assign carries the caption over, read here through the display name.
  copy->Assign(*item);
  EXPECT_EQ(copy->GetDisplayName(), " General");
  // Without a page control there is no page to find.
  item->SetFocusControlName("PageA");
  EXPECT_EQ(item->GetFocusControl(), nullptr);
}

TEST(ListViewNavigation, EntriesAreShownUnderTheirGroups) {
  TNavigationDialog dialog;
  dialog.Bar->MenuGroups() = {TNavigationGroup{"First"}, TNavigationGroup{"Second"}};
  // Moves A to the second group; B and C stay in the first, at group index 0.
  dialog.Bar->MenuItems().GetItem(0)->SetGroupIndex(1);
  // Display order: First, B, C, Second, A; row indexes stay in entry order.
  std::vector<std::string> shown;
  // count() and item() include the headings, so this walks five rows in display order, while
  // RowItem(0) below still finds A, the last one shown.
  for (int i = 0; i < dialog.Bar->count(); ++i) shown.push_back(dialog.Bar->item(i)->text().toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"First", " B", " C", "Second", " A"}));
  EXPECT_EQ(dialog.Bar->RowItem(0)->text(), " A");
}

TEST(ListViewNavigation, AutomaticWidthGrowsAFilledParentByTheSameAmount) {
  QWidget parent;
  // Parent and bar start at the same width, so growing both by the same amount must leave them
  // equal.
  parent.resize(100, 200);
  auto* bar = new TListViewNavigation(&parent);
  bar->resize(100, 200);
  bar->SetFillsParent(true);
  TNavigationItem* item = bar->MenuItems().Add();
  item->SetCaption("A considerably longer page caption than fits");
  bar->SetAutoWidth(true);
  bar->AdjustWidth();
  int needed = bar->NeededWidth();
  // The width is made up of a scaled allowance of 10, the text with its leading blank, and the
  // scaled width of a scroll bar.
  EXPECT_EQ(needed, ScaleByPPI(bar, 10) + bar->fontMetrics().horizontalAdvance(" A considerably longer page caption than fits") +
                        ScaleByPPI(bar, bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar)));
  EXPECT_EQ(bar->width(), needed);
  EXPECT_EQ(parent.width(), needed);
}
