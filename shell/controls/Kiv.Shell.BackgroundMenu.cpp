/*
 * Builds a context menu completely in its constructor from a struct of state and callbacks. Each
 * section appears only if its callback or submenu is set, and Entry ties each action to its
 * callback. Ticks and enabled states are those handed in at construction.
 */
#include "shell/controls/Kiv.Shell.BackgroundMenu.h"

#include "ui/controls/Kiv.UI.SharedResources.h"

#include <QActionGroup>

namespace kiv {

namespace {

QAction* Entry(QMenu& pMenu, const char* pName, const QString& pCaption, const char* pIcon, std::function<void()> pRun) {
  QAction* action = pMenu.addAction(TKivResources::Instance().IconForCurrentTheme(pIcon), pCaption);
  action->setObjectName(pName);
  QObject::connect(action, &QAction::triggered, &pMenu, [run = std::move(pRun)] { run(); });
  return action;
}

} // namespace

TKivBackgroundContextMenu::TKivBackgroundContextMenu(TKivBackgroundMenuSource pSource, QWidget* pParent)
    : QMenu(pParent), fSource(std::move(pSource)) {
  setObjectName(MenuName);
  const TKivBackgroundMenuSource& s = fSource;
  if (s.SetThumbnails) {
    QMenu* view = addMenu("&View");
    view->setObjectName(ViewMenuName);
    // An action group is exclusive by default, so ticking one entry unticks the other.
    auto* group = new QActionGroup(view);
    for (const auto& [name, caption, thumbnails] : {std::tuple{"ThumbnailsViewEntry", "&Thumbnails", true},
                                                    std::tuple{"DetailsViewEntry", "&Details", false}}) {
      // The init-capture is needed because C++17 lambdas cannot capture a structured binding
      // directly.
      QAction* entry = Entry(*view, name, caption, thumbnails ? "view-preview" : "view-list-details",
                             [set = s.SetThumbnails, thumbnails = thumbnails] { set(thumbnails); });
      entry->setCheckable(true);
      entry->setChecked(s.Thumbnails == thumbnails);
      group->addAction(entry);
    }
  }
  if (s.SortBy && !s.Columns.empty()) {
    if (!actions().isEmpty()) addSeparator();
    QMenu* sort = addMenu("&Sort by");
    sort->setObjectName(SortMenuName);
    auto* group = new QActionGroup(sort);
    for (const TKivBackgroundMenuSource::TColumn& column : s.Columns) {
      QString caption = QString::fromStdString(column.Caption);
      // Qt reads a single ampersand as a shortcut mark, so "R&D" is passed as "R&&D" to show
      // correctly.
      QAction* entry = Entry(*sort, "", caption.replace('&', "&&"), "", [by = s.SortBy, index = column.Index] { by(index); });
      entry->setObjectName(QString(SortEntryPrefix) + QString::number(column.Index));
      entry->setCheckable(true);
      // With Sorted false no column is ticked, whatever SortColumn holds.
      entry->setChecked(s.Sorted && column.Index == s.SortColumn);
      group->addAction(entry);
    }
  }
  if (s.Refresh) Entry(*this, "RefreshEntry", "&Refresh", "view-refresh", s.Refresh);
  if (s.Paste) {
    addSeparator();
    // Without CanPaste the entry stays visible but greyed.
    Entry(*this, "PasteEntry", "&Paste", "edit-paste", s.Paste)->setEnabled(s.CanPaste);
  }
  if (s.NewMenu) {
    addSeparator();
    // Passing the flags keeps the submenu a popup, since setParent alone would reset them. As a
    // child it is deleted with this menu.
    s.NewMenu->setParent(this, s.NewMenu->windowFlags());
    addMenu(s.NewMenu);
  }
  if (s.Properties) {
    addSeparator();
    Entry(*this, "PropertiesEntry", "P&roperties", "document-properties", s.Properties);
  }
}

} // namespace kiv
