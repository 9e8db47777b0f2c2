// The menu of a folder's empty background in a list: how the list shows the folder (thumbnails or
// details), by which column it sorts, refresh, paste, the New submenu and the folder's properties.
// The list hands in what it shows and what each entry does; entries without a handler are left out.
#pragma once

#include <QMenu>

#include <functional>
#include <string>
#include <vector>

namespace kiv {

struct TKivBackgroundMenuSource {
  bool Thumbnails = false;
  std::function<void(bool pThumbnails)> SetThumbnails;
  struct TColumn {
    int Index = -1;
    std::string Caption;
  };
  // The visible columns in their order.
  std::vector<TColumn> Columns;
  int SortColumn = -1;
  bool Sorted = false;
  std::function<void(int pColumn)> SortBy;
  std::function<void()> Refresh;
  bool CanPaste = false;
  std::function<void()> Paste;
  // Taken over by the menu; null for none.
  QMenu* NewMenu = nullptr;
  std::function<void()> Properties;
};

class TKivBackgroundContextMenu : public QMenu {
public:
  TKivBackgroundContextMenu(TKivBackgroundMenuSource pSource, QWidget* pParent);

  static constexpr const char* MenuName = "BackgroundContextMenu";
  static constexpr const char* ViewMenuName = "BackgroundViewMenu";
  static constexpr const char* SortMenuName = "BackgroundSortMenu";
  // An entry of the sort submenu: this and the column's index.
  static constexpr const char* SortEntryPrefix = "_SortColumnPopupMenuItem";

private:
  TKivBackgroundMenuSource fSource;
};

} // namespace kiv
