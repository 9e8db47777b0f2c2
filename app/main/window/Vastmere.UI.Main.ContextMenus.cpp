/*
 * Fills the context menus of the tree, the lists and the treemap from the window's named actions
 * and connects those views to them. A right click is first turned into a set of objects: the
 * clicked folder, the selected rows, a treemap cell's objects or the current folder. Popup then
 * makes these the file command targets, updates the actions, builds the menu and runs it, and
 * clears the targets afterwards. That order matters, because Build reads the visibility and
 * enabled state the update has just set. The details list's empty background takes a similar path
 * with a background menu, and drags from the tree and the object lists get URL data.
 */
#include "app/main/window/Vastmere.UI.Main.ContextMenus.h"

#include "lib/core/Kiv.Debug.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "shell/controls/Kiv.Shell.BackgroundMenu.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.ShellMenus.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <map>
#include <memory>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// Build compares entry names with this one by value, and makes its own entry only when the window
// has no action of this name.
constexpr const char* kCopyPath = "DetailsListCopyPathAction";

// The keys the tree and the lists handle themselves for these commands.
const std::map<std::string, QKeySequence>& ViewKeys() {
  // Used only to label menu entries; an action with a shortcut of its own does not reach this map.
  // Two delete commands share the Delete key, but ObjectEntries lists just one of them, so its
  // menu does not show the key twice.
  static const std::map<std::string, QKeySequence> keys = {
      {"OpenSelectedAction", QKeySequence(Qt::Key_Return)},
      {"DetailsListDeleteSelectedAction", QKeySequence(QKeySequence::Delete)},
      {"CmdDeleteDetailsAction", QKeySequence(QKeySequence::Delete)},
      {"DeletePermanentlyAction", QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
      {"FilesToClipboardAction", QKeySequence(QKeySequence::Copy)},
      {"RenameSelectedItemsAction", QKeySequence(Qt::Key_F2)},
      {"PropertiesAction", QKeySequence(Qt::ALT | Qt::Key_Return)}};
  return keys;
}

// A menu entry shows the key that reaches its command: its own shortcut, else the key the views
// handle for it, on an entry of the menu that runs the command.
QAction* ShownWithItsKey(const std::string& pName, QAction* pAction, QMenu* pMenu) {
  if (!pAction->shortcut().isEmpty()) return pAction;
  auto key = ViewKeys().find(pName);
  if (key == ViewKeys().end()) return pAction;
  auto* shown = new QAction(pAction->icon(), pAction->text(), pMenu);
  shown->setObjectName(pAction->objectName());
  shown->setToolTip(pAction->toolTip());
  shown->setEnabled(pAction->isEnabled());
  shown->setShortcut(key->second);
  // Pressed while the menu is open, the key chooses the entry; elsewhere the views handle it.
  shown->setShortcutContext(Qt::WidgetShortcut);
  QPointer<QAction> command(pAction);
  QObject::connect(shown, &QAction::triggered, pMenu, [command] {
    if (command) command->trigger();
  });
  return shown;
}

// A folder of the tree also offers the commands of its scan.
const std::vector<std::string>& TreeEntries() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> all = TViewContextMenu::ObjectEntries();
    for (const char* name : {"-", "MergeInVirtualRootAction", "ScanAlwaysOnStartupAction"}) all.push_back(name);
    return all;
  }();
  return entries;
}

// Gives one object or none. Callers take the empty result to mean that no folder is shown.
THierarchicalObjects CurrentFolder(TMainForm& pForm) {
  if (TElement node = pForm.CurrentNode()) return {Ref<IHierarchicalObject>(node)};
  return {};
}

// A view whose presenter fills its drags keeps that; the others' rows carry their objects' URLs, as their
// roots hand them out, except where renaming is not allowed (restricted or read-only mode).
void AllowDragOut(TVirtualStringTreeEx* pView, std::function<THierarchicalObjects()> pSelected) {
  if (!pView) return;
  // An existing handler decides that the view fills its own drags. Otherwise pSelected is called
  // when a drag begins, not here, so the URLs follow the selection of that moment.
  if (!pView->OnCreateDataObject) {
    pView->OnDragAllowed = [](PVirtualNode pNode) { return pNode != nullptr; };
    pView->OnCreateDataObject = [pSelected](QMimeData& pData) {
      // Asked at each drag, so a change of the option takes effect without attaching the views
      // again.
      if (!TKIVVedoZaredGlobalOptions::Instance()->AllowRenaming()) return false;
      QList<QUrl> urls;
      for (const std::string& url : Make<TMetaRootOperations>(nullptr)->GetDataObject(pSelected()))
        urls.push_back(QUrl(QString::fromStdString(url)));
      if (urls.isEmpty()) return false;
      pData.setUrls(urls);
      return true;
    };
  }
  pView->setDragEnabled(true);
  // Only a view without any drag and drop is changed; one that already accepts drops keeps its
  // mode.
  if (pView->dragDropMode() == QAbstractItemView::NoDragDrop) pView->setDragDropMode(QAbstractItemView::DragOnly);
}

THierarchicalObjects ListSelection(TMainForm& pForm, const char* pPresenterKey) {
  return SelectedObjectsOfList(pForm, pPresenterKey);
}

// The toggle is a sibling of the view, so it is looked up among the direct children of the view's
// parent. A view without a parent or without such a sibling gives null.
TKivThumbnailToggleButton* ToggleOf(TVirtualStringTreeEx* pView) {
  return pView->parentWidget() ? pView->parentWidget()->findChild<TKivThumbnailToggleButton*>("ThumbnailToggleButton", Qt::FindDirectChildrenOnly)
                               : nullptr;
}

void RunAction(TMainForm& pForm, const char* pName) {
  if (QAction* action = pForm.Action(pName); action && action->isEnabled()) action->trigger();
}

// View, sort, refresh, paste, New and properties for the folder the list shows.
void PopupBackground(TMainForm& pForm, TVirtualStringTreeEx* pView, const QPoint& pGlobalPoint) {
  const THierarchicalObjects folder = CurrentFolder(pForm);
  // The targets come before the update, and both before the visibility checks below that decide
  // whether Refresh and Properties are offered.
  SetFileCommandTargets(pForm, folder);
  pForm.UpdateActions();
  // The callbacks run from the menu's own event loop, during which the window or the view may go
  // away, so they hold guarded pointers instead of the references.
  QPointer<TMainForm> form(&pForm);
  QPointer<TVirtualStringTreeEx> view(pView);
  TKivBackgroundMenuSource source;
  if (TKivThumbnailToggleButton* toggle = ToggleOf(pView); toggle && toggle->isVisible()) {
    source.Thumbnails = toggle->RightButton()->isChecked();
    // The switch is made by clicking the toggle's button, right for thumbnails and left for the
    // list, so it takes the same path as a user's click.
    source.SetThumbnails = [view](bool pThumbnails) {
      if (TKivThumbnailToggleButton* t = view ? ToggleOf(view) : nullptr) (pThumbnails ? t->RightButton() : t->LeftButton())->click();
    };
  }
  QHeaderView* header = pView->header();
  // Walking the visual positions lists the columns as they stand on screen, while each entry keeps
  // its logical index, which does not change when columns are moved. With logical columns 0, 1, 2
  // shown in the order 2, 0, 1 and column 0 hidden, the menu gets 2, then 1.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    if (header->isSectionHidden(column)) continue;
    source.Columns.push_back({column, pView->model()->headerData(column, Qt::Horizontal).toString().toStdString()});
  }
  // A negative sort column means that the list is not sorted.
  source.SortColumn = pView->GetSortColumn();
  source.Sorted = source.SortColumn >= 0;
  // As a click on the column's header: the sorting column turns round, another one sorts.
  source.SortBy = [view](int pColumn) {
    if (!view) return;
    if (view->GetSortColumn() == pColumn)
      view->SetSortDirection(view->GetSortDirection() == TSortDirection::sdAscending ? TSortDirection::sdDescending : TSortDirection::sdAscending);
    else
      view->SetSortColumn(pColumn);
  };
  if (QAction* refresh = pForm.Action("UpdateBranchAction"); refresh && refresh->isVisible())
    source.Refresh = [form] { if (form) RunAction(*form, "UpdateBranchAction"); };
  const QMimeData* clipboard = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
  // Decided once, before the menu opens; plain text on the clipboard counts as well as URLs.
  source.CanPaste = clipboard && (clipboard->hasUrls() || clipboard->hasText());
  source.Paste = [form] { if (form) PasteIntoCurrentFolder(*form); };
  source.NewMenu = TShellSubmenus::NewMenu(pForm, nullptr, folder);
  if (QAction* properties = pForm.Action("PropertiesAction"); properties && properties->isVisible())
    source.Properties = [form] { if (form) RunAction(*form, "PropertiesAction"); };
  TKivBackgroundContextMenu menu(std::move(source), &pForm);
  // The chosen command has taken its objects when the menu returns.
  menu.exec(pGlobalPoint);
  if (!form) return;
  SetFileCommandTargets(pForm, {});
  pForm.UpdateActions();
}

// A list's menu acts on its selection; a click on a row that is not selected selects it alone.
void AttachToList(TMainForm& pForm, TVirtualStringTreeEx* pView, const char* pPresenterKey,
                  const std::vector<std::string>& pEntries, bool pBackgroundIsCurrentFolder) {
  // A view the window does not have is skipped, so callers can pass the result of findChild
  // unchecked.
  if (!pView) return;
  pView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The handler outlives this call and keeps pEntries by reference and pPresenterKey as a bare
  // pointer. Callers must therefore pass lists and keys that live as long as the window, as the
  // function-local statics and constant IDs do.
  QObject::connect(pView, &QWidget::customContextMenuRequested, &pForm,
                   [&pForm, pView, pPresenterKey, &pEntries, pBackgroundIsCurrentFolder](const QPoint& pPoint) {
                     PVirtualNode node = pView->GetNodeAt(pPoint);
                     // A click inside a multiple selection keeps it: with rows 2 to 4 selected, a
                     // click on row 3 leaves all three, while a click on row 7 leaves row 7 alone.
                     // The objects are read only after this step.
                     if (node && !pView->IsSelected(node)) {
                       pView->ClearSelection();
                       pView->SetSelected(node, true);
                       pView->SetFocusedNode(node);
                     }
                     THierarchicalObjects objects;
                     if (node) objects = ListSelection(pForm, pPresenterKey);
                     // The details list's empty background: the menu of the folder it shows.
                     if (!node && std::string_view(pPresenterKey) == "DetailsList" && !CurrentFolder(pForm).empty()) {
                       pView->ClearSelection();
                       PopupBackground(pForm, pView, pView->viewport()->mapToGlobal(pPoint));
                       return;
                     }
                     // Reached by the background of the other lists and by rows that yield no
                     // objects. Without the flag the menu opens with no objects at all.
                     if (objects.empty() && pBackgroundIsCurrentFolder) objects = CurrentFolder(pForm);
                     TViewContextMenu::Popup(pForm, objects, pEntries, pView->viewport()->mapToGlobal(pPoint));
                   });
}

} // namespace

const std::vector<std::string>& TViewContextMenu::ObjectEntries() {
  // Opposite commands such as compress and decompress can both stand here, since Build drops the
  // actions that are hidden at that moment.
  static const std::vector<std::string> entries = {
      "OpenSelectedAction", "DetailsOpenContainingFolderAction", "DetailsListCommandPromptAction", kCopyPath,
      "FilesToClipboardAction", "-",
      "CmdMoveDetailsAction", "CmdCopyDetailsAction", "RenameSelectedItemsAction", "NewFolderAction",
      "CmdArchiveDetailsAction", "CmdPassToExecDetailsAction", "DetailsCompressAction", "DetailsDecompressAction", "-",
      // Delete opens the file-operations dialog where there is one; the Delete key goes to the Trash.
      "CmdDeleteDetailsAction", "DeletePermanentlyAction", "-",
      "ExcludeTempAction", "ExcludePermanentlyAction", "UpdateBranchAction", "-", "PropertiesAction"};
  return entries;
}

const std::vector<std::string>& TViewContextMenu::StatisticsEntries() {
  // One set serves both the extensions and the users list, and the visibility of each action picks
  // what fits. AddExtensionToDetailsAction, for one, is hidden while the card UsersSheet is shown.
  static const std::vector<std::string> entries = {
      "ShowFilesOfCriteriaAction", "ShowFilesOfUserAction", "LimitExtensionAction", "ShowAllExtensionsAction",
      "LimitUserAction",           "ShowAllUsersAction",    "AddExtensionToDetailsAction", "AddUserToDetailsAction",
      "-",                         "CmdListToClipboard",    "-",                    "UpdateBranchAction"};
  return entries;
}

const std::vector<std::string>& TViewContextMenu::TreemapEntries() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> all = ObjectEntries();
    for (const char* name : {"-", "ChartShowFreeSpaceAction", "ChartShowLongToolTip", "TreemapChartColorSchemeMenuAnchor",
                             "ResetChartColorsAction", "-", "ShowFilesOfCriteriaAction"})
      all.push_back(name);
    return all;
  }();
  return entries;
}

QMenu* TViewContextMenu::Build(TMainForm& pForm, const std::vector<std::string>& pEntries, QWidget* pParent) {
  auto* menu = new QMenu(pParent);
  menu->setObjectName(MenuName);
  bool pendingSeparator = false;
  for (const std::string& name : pEntries) {
    if (name == "-") {
      // A separator is only noted here and added before the next entry that is really shown. The
      // names A, "-", hidden B, "-", C thus give A, one separator, C; a leading or trailing "-"
      // adds nothing.
      pendingSeparator = !menu->actions().isEmpty();
      continue;
    }
    QAction* action = pForm.Action(name);
    if (!action && name == kCopyPath) {
      // The paths go to the clipboard through the objects' roots until the window has the command.
      action = new QAction("Copy &path", menu);
      action->setObjectName(CopyPathEntryName);
      QPointer<TMainForm> form(&pForm);
      QObject::connect(action, &QAction::triggered, menu, [form] {
        if (!form) return;
        try {
          // The targets are read at the click, so the entry acts on whatever Popup has set for the
          // open menu.
          Make<TMetaRootOperations>(nullptr)->ExecuteCommandOnObjects(FileCommandTargets(*form),
                                                                       TShellCommand(TShellAction::saCopyPath));
        } catch (const std::exception& e) {
          // Exceptions must end here, because Qt does not support their passing out of a slot into
          // its event loop.
          TDialog::ShowError(e);
        }
      });
    }
    // Only hidden actions are left out; a disabled one still appears, greyed.
    if (!action || !action->isVisible()) continue;
    if (pendingSeparator) menu->addSeparator();
    pendingSeparator = false;
    menu->addAction(ShownWithItsKey(name, action, menu));
  }
  return menu;
}

void TViewContextMenu::Popup(TMainForm& pForm, const THierarchicalObjects& pObjects,
                             const std::vector<std::string>& pEntries, const QPoint& pGlobalPoint) {
  SetFileCommandTargets(pForm, pObjects);
  pForm.UpdateActions();
  std::unique_ptr<QMenu> menu(Build(pForm, pEntries, &pForm));
  TShellSubmenus::AddTo(pForm, *menu, pObjects);
  QPointer<TMainForm> form(&pForm);
  // The chosen command has taken its objects when the menu returns.
  menu->exec(pGlobalPoint);
  if (!form) return;
  SetFileCommandTargets(pForm, {});
  pForm.UpdateActions();
}

void TViewContextMenu::AttachToViews(TMainForm& pForm) {
  if (auto* tree = pForm.findChild<TVirtualStringTreeEx*>("DirectoryTree")) {
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QWidget::customContextMenuRequested, &pForm, [&pForm, tree](const QPoint& pPoint) {
      TDirectoryTreePresenterVirtualTree* presenter = pForm.DirectoryTreePresenter();
      PVirtualNode node = tree->GetNodeAt(pPoint);
      // Empty space below the tree, or a missing presenter, gives no element and so no menu.
      TElement element = presenter && node ? presenter->ElementOf(node) : nullptr;
      if (!element) return;
      // The folder clicked becomes the one shown, as a left click would make it.
      tree->ClearSelection();
      tree->SetSelected(node, true);
      tree->SetFocusedNode(node);
      // The menu acts on the clicked folder alone, as the selection was just reduced to it. A
      // drag, set up below, takes all selected folders.
      Popup(pForm, {Ref<IHierarchicalObject>(element)}, TreeEntries(), tree->viewport()->mapToGlobal(pPoint));
    });
    AllowDragOut(tree, [&pForm, tree] {
      THierarchicalObjects objects;
      if (TDirectoryTreePresenterVirtualTree* presenter = pForm.DirectoryTreePresenter())
        for (PVirtualNode node : tree->GetSelectedNodes())
          if (TElement element = presenter->ElementOf(node)) objects.push_back(Ref<IHierarchicalObject>(element));
      return objects;
    });
  }
  AttachToList(pForm, pForm.findChild<TVirtualStringTreeEx*>("DetailsList"), "DetailsList", ObjectEntries(), true);
  // The top files are saved from their own menu, as a report or as the list of their paths.
  static const std::vector<std::string> topFilesEntries = [] {
    // Static because the handler made by AttachToList refers to this list long after this function
    // has returned.
    std::vector<std::string> all = ObjectEntries();
    for (const char* name : {"-", "SaveListDefaultAction", "SaveListPathListAction"}) all.push_back(name);
    return all;
  }();
  AttachToList(pForm, pForm.findChild<TVirtualStringTreeEx*>(TVMPTopFilesListPresenter::TopFilesListID),
               TVMPTopFilesListPresenter::TopFilesListID, topFilesEntries, false);
  for (const char* list : {"DetailsList", TVMPTopFilesListPresenter::TopFilesListID})
    AllowDragOut(pForm.findChild<TVirtualStringTreeEx*>(list), [&pForm, list] { return ListSelection(pForm, list); });
  for (const char* list : {TVMPExtensionsListPresenter::ExtensionsListID, TVMPUsersListPresenter::UsersListID})
    AttachToList(pForm, pForm.findChild<TVirtualStringTreeEx*>(list), list, StatisticsEntries(), true);
  if (auto* chart = pForm.findChild<TCustomTreemapChart*>("Treemap")) {
    QPointer<TCustomTreemapChart> guard(chart);
    chart->OnContextPopup = [&pForm, guard](void*, TPoint pPoint, bool& pHandled) {
      if (!guard) return;
      // Set before the lookups, so the click counts as handled even when no object is found.
      pHandled = true;
      Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager();
      Ref<IPresenter<TElement>> presenter = manager ? manager->GetPresenter(PresenterIDOfKey("Treemap")) : nullptr;
      auto* treemap = dynamic_cast<TTreeMapChartBasePresenter*>(presenter.Get());
      const TTreemapElementID id = guard->GetIDByPosition(pPoint);
      // A folder or file cell stands for itself, a statistics cell for the files it counts (and
      // becomes the cell the file search takes); outside the cells the folder shown serves.
      THierarchicalObjects objects = treemap ? treemap->ContextMenuObjects(id) : THierarchicalObjects{};
      // Outside the cells the current folder replaces whatever the presenter returned.
      if (id == NoTreemapElement) objects = CurrentFolder(pForm);
      QPointer<QAction> search = pForm.Action("ShowFilesOfCriteriaAction");
      const QVariant searched = search ? search->data() : QVariant();
      // The search action is shared with the rest of the window, so its data names the treemap as
      // the source only while the menu is open. Popup returns after the menu has closed, and then
      // the earlier value is put back.
      if (search) search->setData(QStringLiteral("Treemap"));
      Popup(pForm, objects, TreemapEntries(), guard->mapToGlobal(QPoint(pPoint.X, pPoint.Y)));
      if (search) search->setData(searched);
    };
  }
}

} // namespace kiv
