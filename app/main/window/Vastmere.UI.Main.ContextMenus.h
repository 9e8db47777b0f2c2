// The popup menus of the main window's views: one builder fills them from the window's own
// commands (those of the ribbon), so that a menu entry and its ribbon button do the same and share
// their state. While a menu is open its commands act on the objects it was opened for.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <string>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

namespace kiv {

class TMainForm;

class TViewContextMenu {
public:
  TViewContextMenu() = delete;

  // The entries by action name in their order, "-" for a separator. Commands the window lacks or
  // hides are left out, and so are separators with nothing between them.
  static QMenu* Build(TMainForm& pForm, const std::vector<std::string>& pEntries, QWidget* pParent);
  // Shows the menu at a screen point with its commands acting on pObjects, until it closes.
  static void Popup(TMainForm& pForm, const THierarchicalObjects& pObjects, const std::vector<std::string>& pEntries,
                    const QPoint& pGlobalPoint);
  // The menus of the directory tree, the details and top-files lists, the statistics lists and
  // the treemap; rows of the tree and the object lists dragged out carry their objects' URLs.
  static void AttachToViews(TMainForm& pForm);

  // The entries of a menu on files and folders, and on the rows of a statistics list.
  static const std::vector<std::string>& ObjectEntries();
  static const std::vector<std::string>& StatisticsEntries();
  // The treemap's: the object's commands, then the chart's options and colours.
  static const std::vector<std::string>& TreemapEntries();

  static constexpr const char* MenuName = "ViewContextMenu";
  // The entry that copies the paths when the window has no such command of its own.
  static constexpr const char* CopyPathEntryName = "ContextCopyPathEntry";
};

} // namespace kiv
