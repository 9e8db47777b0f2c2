// The background menu's layout from what a list hands in: sections in order, checked entries,
// entries without a handler left out.
#include "shell/controls/Kiv.Shell.BackgroundMenu.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

std::vector<std::string> Layout(QMenu& pMenu) {
  std::vector<std::string> names;
  for (QAction* action : pMenu.actions())
    names.push_back(action->isSeparator() ? "-" : action->menu() ? action->menu()->objectName().toStdString() : action->objectName().toStdString());
  return names;
}

} // namespace

TEST(BackgroundMenu, SectionsComeInOrderWithTheListsStateChecked) {
  int sortedBy = -1;
  bool thumbnails = false;
  TKivBackgroundMenuSource source;
  source.Thumbnails = true;
  source.SetThumbnails = [&](bool pOn) { thumbnails = pOn; };
  source.Columns = {{0, "Name"}, {2, "Size"}, {3, "Date"}};
  source.SortColumn = 2;
  source.Sorted = true;
  source.SortBy = [&](int pColumn) { sortedBy = pColumn; };
  source.Refresh = [] {};
  source.Paste = [] {};
  source.NewMenu = new QMenu("&New");
  source.NewMenu->setObjectName("NewFileMenu");
  source.Properties = [] {};
  TKivBackgroundContextMenu menu(std::move(source), nullptr);
  EXPECT_EQ(Layout(menu), (std::vector<std::string>{TKivBackgroundContextMenu::ViewMenuName, "-", TKivBackgroundContextMenu::SortMenuName,
                                                    "RefreshEntry", "-", "PasteEntry", "-", "NewFileMenu", "-", "PropertiesEntry"}));
  // Nothing on the clipboard: paste is there but off.
  EXPECT_FALSE(menu.findChild<QAction*>("PasteEntry")->isEnabled());
  auto* view = menu.findChild<QMenu*>(TKivBackgroundContextMenu::ViewMenuName);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->findChild<QAction*>("ThumbnailsViewEntry")->isChecked());
  view->findChild<QAction*>("DetailsViewEntry")->trigger();
  EXPECT_FALSE(thumbnails);
  auto* sort = menu.findChild<QMenu*>(TKivBackgroundContextMenu::SortMenuName);
  ASSERT_TRUE(sort);
  std::vector<std::string> entries;
  for (QAction* entry : sort->actions()) entries.push_back(entry->objectName().toStdString() + (entry->isChecked() ? "*" : ""));
  EXPECT_EQ(entries, (std::vector<std::string>{"_SortColumnPopupMenuItem0", "_SortColumnPopupMenuItem2*", "_SortColumnPopupMenuItem3"}));
  sort->actions()[2]->trigger();
  EXPECT_EQ(sortedBy, 3);
}

TEST(BackgroundMenu, EntriesWithoutAHandlerAreLeftOut) {
  TKivBackgroundMenuSource source;
  source.Refresh = [] {};
  TKivBackgroundContextMenu menu(std::move(source), nullptr);
  EXPECT_EQ(Layout(menu), std::vector<std::string>{"RefreshEntry"});
}
