// The keys and double clicks of the directory tree and the file lists reach the window's file
// commands: the shared handlers of the views name a shell command, and here it becomes the
// window's command on the selection of the view it came from (Enter opens, Delete moves to the
// trash, Shift+Delete deletes, Alt+Enter shows the properties, a name typed in place renames),
// or goes to the clipboard as the desktop's file managers exchange files (Ctrl+C, Ctrl+X, Ctrl+V).
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"

#include "lib/core/Kiv.Debug.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "model/Kiv.Presenter.Manager.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "shell/namespace/KivShellBrowser.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace kiv {

namespace {

using A = TShellAction;
using TElement = Ref<IHierarchicalElement>;
using TElementList = TKivBaseListPresenter<TElement>;

constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kKdeCutSelection = "application/x-kde-cutselection";

bool ListIsFolder(const Ref<IHierarchicalObject>& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder;
}

// What failed is listed once the operation has ended; a cancelled one tells nothing.
void FileOperationFinished(QPointer<TMainForm> pForm, const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
  if (pFailures.empty()) return;
  const std::string text = "Errors detected within the last file operation:\n" + EObjectOperationErrors(pFailures).Message();
  TMainThreadQueue::Queue([pForm, text] {
    if (pForm) pForm->SetStatusText(text);
    TDialog::ShowError(text, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  });
}

// The window's command on these objects instead of its own choice of targets; false when the
// command is not there or not possible for them.
bool RunWindowCommand(TMainForm& pForm, const char* pName, const THierarchicalObjects& pObjects) {
  QAction* action = pForm.Action(pName);
  if (!action || pObjects.empty()) return false;
  SetFileCommandTargets(pForm, pObjects);
  pForm.UpdateActions();
  const bool enabled = action->isEnabled() && action->isVisible();
  if (enabled) action->trigger();
  SetFileCommandTargets(pForm, {});
  pForm.UpdateActions();
  return enabled;
}

// Files on the clipboard as file managers put them there: URLs, the copy or cut mark of GNOME and
// KDE file managers, and the paths as text.
bool ToClipboard(const std::vector<std::string>& pPaths, bool pCut) {
  QList<QUrl> urls;
  QString paths;
  QByteArray gnome = pCut ? "cut" : "copy";
  for (const std::string& item : pPaths) {
    const QString path = QString::fromStdString(item);
    if (path.isEmpty() || !path.startsWith('/')) continue;
    const QUrl url = QUrl::fromLocalFile(path);
    urls.push_back(url);
    gnome += "\n" + url.toEncoded();
    if (!paths.isEmpty()) paths += '\n';
    paths += path;
  }
  if (urls.isEmpty() || !QApplication::clipboard()) return false;
  auto* data = new QMimeData();
  data->setUrls(urls);
  data->setText(paths);
  data->setData(kGnomeCopiedFiles, gnome);
  data->setData(kKdeCutSelection, pCut ? "1" : "0");
  QApplication::clipboard()->setMimeData(data);
  return true;
}

// A local scan's objects are cut by the shell browser's command on their items, through its
// before-command chain; another root's objects go as their paths.
void CutToClipboard(const THierarchicalObjects& pObjects) {
  THierarchicalObjects objects;
  std::vector<std::string> paths;
  for (const Ref<IHierarchicalObject>& object : pObjects)
    if (object && object->GetRoot()) {
      objects.push_back(object);
      paths.push_back(TBaseRootOperations::PathOfObject(object));
    }
  if (objects.empty()) return;
  if (dynamic_cast<TFileSystemRootOperations*>(TMetaRootOperations::GetCommonRootOperations(objects).Get())) {
    Make<TMetaRootOperations>(nullptr)->ExecuteCommandOnObjects(objects, TShellCommand(A::saCut));
    return;
  }
  ToClipboard(paths, true);
}

// One operation of the engine, which logs what went to the clipboard like any other operation.
void CopyToClipboard(TMainForm& pForm, const THierarchicalObjects& pObjects) {
  THierarchicalObjects objects;
  for (const Ref<IHierarchicalObject>& object : pObjects)
    if (object && object->GetRoot()) objects.push_back(object);
  if (objects.empty()) return;
  TFileOperationOptions options;
  options.Create({}, TFileOperationType::CopyOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperation::Execute(objects, options, FileOperationFinishedHandler(pForm));
}

// A folder that takes drops takes pasted files; so does a folder of a storage service (a cloud
// drive) whose root offers paste, for the engine uploads into it.
bool TakesPaste(const Ref<IHierarchicalObject>& pTarget) {
  if (DropTargetOfFolder(pTarget)) return true;
  Ref<IHierarchicalRoot> root = pTarget->GetRoot();
  Ref<IRootOperations> held = root ? RootOperationsOf(root.Get()) : nullptr;
  auto* operations = dynamic_cast<TBaseRootOperations*>(held.Get());
  return operations && Query<IRemoteStorageServiceProvider>(root) && !IsBeingRemovedOrDisposed(pTarget) &&
         operations->IsCommandEnabled(TShellCommand(TShellAction::saPaste), pTarget);
}

// The files on the clipboard go into the one selected folder, else into the folder shown, as one
// operation of the engine: copied, or moved when a file manager marked them cut (the clipboard is
// emptied then, as the files are no longer there). Paths that another program put there as text
// are copied, never moved.
void PasteFromClipboard(TMainForm& pForm, const THierarchicalObjects& pSelected) {
  QClipboard* clipboard = QApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  if (!data) return;
  Ref<IHierarchicalObject> target;
  if (pSelected.size() == 1 && ListIsFolder(pSelected.front()))
    target = pSelected.front();
  else if (TElement current = pForm.CurrentNode(); ListIsFolder(Ref<IHierarchicalObject>(current)))
    target = Ref<IHierarchicalObject>(current);
  if (!target || !TakesPaste(target) || !TMainWindowUILevel::PermitsFileCommand(TShellCommand(TShellAction::saPaste)))
    return;
  std::vector<std::string> paths;
  const bool fromFileManager = data->hasUrls();
  bool cut = false;
  if (fromFileManager) {
    cut = data->data(kKdeCutSelection) == "1";
    if (data->hasFormat(kGnomeCopiedFiles)) cut = data->data(kGnomeCopiedFiles).startsWith("cut");
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  } else if (data->hasText()) {
    for (const QString& line : data->text().split('\n', Qt::SkipEmptyParts)) {
      QString path = line.trimmed();
      if (path.startsWith("file://")) path = QUrl(path).toLocalFile();
      if (path.startsWith('/')) paths.push_back(path.toStdString());
    }
  }
  if (paths.empty()) return;
  QPointer<QClipboard> board(clipboard);
  const bool move = cut && fromFileManager;
  TFileOperation::Paste(target, paths, cut, fromFileManager, FileOperationFinishedHandler(pForm, [board, move] {
                          if (board && move) board->clear();
                        }));
}

void Rename(TMainForm& pForm, const THierarchicalObjects& pObjects, const std::string& pName) {
  if (pObjects.size() != 1 || pName.empty()) return;
  if (pObjects.front()->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)) == pName) return;
  QPointer<TMainForm> form(&pForm);
  TMetaRootOperations::Invoke(nullptr, pObjects, TShellCommand::Create(A::saRename, pName),
                              [form](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
                                FileOperationFinished(form, pFailures);
                              });
}

// pInTree: the command came from the directory tree, whose Enter opens and closes a folder.
void RunOnSelection(TMainForm& pForm, const THierarchicalObjects& pObjects, const TShellCommand& pCommand,
                    TVirtualStringTreeEx* pView, bool pInTree) {
  try {
    switch (pCommand.fCommand) {
    case A::saDefault:
      if (!TKIVVedoZaredGlobalOptions::Instance()->PerformDefaultActionsOnFiles()) return;
      if (pInTree && pView && pObjects.size() == 1 && pObjects.front()->GetHierarchicalObjectType() != THierarchicalObjectType::htFile) {
        for (PVirtualNode node : pView->GetSelectedNodes(false)) pView->SetExpanded(node, !pView->GetExpanded(node));
        return;
      }
      RunWindowCommand(pForm, "OpenSelectedAction", pObjects);
      return;
    case A::saOpen: RunWindowCommand(pForm, "OpenSelectedAction", pObjects); return;
    case A::saDelete: RunWindowCommand(pForm, "DetailsListDeleteSelectedAction", pObjects); return;
    case A::saDeleteNoUndo: RunWindowCommand(pForm, "DeletePermanentlyAction", pObjects); return;
    case A::saProperties: RunWindowCommand(pForm, "PropertiesAction", pObjects); return;
    case A::saCopy: CopyToClipboard(pForm, pObjects); return;
    case A::saCut: CutToClipboard(pObjects); return;
    case A::saPaste: PasteFromClipboard(pForm, pObjects); return;
    case A::saRename:
      // Several rows at once go to the bulk renamer, when there is one.
      if (pCommand.Destination.empty()) {
        if (pObjects.size() > 1) RunWindowCommand(pForm, "RenameSelectedItemsAction", pObjects);
        return;
      }
      Rename(pForm, pObjects, pCommand.Destination);
      return;
    default: return;
    }
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
}

} // namespace

void PasteIntoCurrentFolder(TMainForm& pForm) { PasteFromClipboard(pForm, {}); }

void CopyFilesToClipboard(TMainForm& pForm, const THierarchicalObjects& pObjects) { CopyToClipboard(pForm, pObjects); }

void ConnectListCommands(TMainForm& pForm) {
  TCorvanel::SetFileClipboardWriter(ToClipboard);
  QPointer<TMainForm> form(&pForm);
  Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager();
  if (!manager) return;
  for (const char* key : {"DetailsList", TVMPTopFilesListPresenter::TopFilesListID}) {
    auto* list = dynamic_cast<TElementList*>(manager->GetPresenter(PresenterIDOfKey(key)).Get());
    if (!list) continue;
    TVirtualStringTreeEx* view = list->GetView();
    list->OnCommand = [form, key, view](const TShellCommand& pCommand) {
      if (form) RunOnSelection(*form, SelectedObjectsOfList(*form, key), pCommand, view, false);
    };
  }
  if (TDirectoryTreePresenterVirtualTree* tree = pForm.DirectoryTreePresenter()) {
    auto* view = pForm.findChild<TVirtualStringTreeEx*>("DirectoryTree");
    tree->OnCommand = [form, tree, view](const TShellCommand& pCommand) {
      if (form && form->DirectoryTreePresenter() == tree) RunOnSelection(*form, tree->GetSelectedElements(), pCommand, view, true);
    };
  }
}

} // namespace kiv
