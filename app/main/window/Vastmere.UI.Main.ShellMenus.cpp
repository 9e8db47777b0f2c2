/*
 * Extends a menu with entries that depend on the objects it was opened for: programs for their
 * file type, unpacking ZIP archives, saving an item of a URL source, and a submenu that makes
 * folders and files. Each builder looks up an anchor entry by object name, decides from the
 * objects whether it applies, and otherwise leaves the menu alone. The handlers run later than the
 * builders, so they capture objects and paths by value and the window as a QPointer, which turns
 * null when the window goes. Results of background work are queued to the main thread before they
 * reach the window or a dialog, and a folder that got new files is reported to its root through
 * IPathChangeObserver.
 */
#include "app/main/window/Vastmere.UI.Main.ShellMenus.h"

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Progress.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "shell/controls/Kiv.Shell.Dialogs.FileOperation.h"
#include "shell/controls/Kiv.Shell.NewFileMenu.h"
#include "lib/io/Kiv.Zip.Interfaces.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/controls/Kiv.Shell.OpenWith.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

#include <sys/stat.h>

namespace kiv {

namespace {

using TObject = Ref<IHierarchicalObject>;

// Compares object names, not captions, and looks only at the menu's own actions, not into its
// submenus. The first match wins; null tells the callers that their anchor is missing and they add
// nothing.
QAction* EntryNamed(QMenu& pMenu, const char* pName) {
  for (QAction* action : pMenu.actions())
    if (action->objectName() == pName) return action;
  return nullptr;
}

// A QMenu inserts before a given action, so the action that follows pEntry is needed. With pEntry
// at index 2 of 3 there is none and the submenu is appended; the same happens when pEntry is not
// in the menu, where indexOf gives -1.
void InsertAfter(QMenu& pMenu, QAction* pEntry, QMenu* pSubmenu) {
  const QList<QAction*> actions = pMenu.actions();
  const qsizetype at = actions.indexOf(pEntry);
  if (at >= 0 && at + 1 < actions.size())
    pMenu.insertMenu(actions[at + 1], pSubmenu);
  else
    pMenu.addMenu(pSubmenu);
}

bool ShellMenusIsFolder(const TObject& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder;
}

// As the new-folder command picks it: the one folder the menu is for, else the folder shown.
TObject FolderFor(TMainForm& pForm, const THierarchicalObjects& pObjects) {
  if (pObjects.size() == 1 && ShellMenusIsFolder(pObjects.front())) return pObjects.front();
  if (Ref<IHierarchicalElement> node = pForm.CurrentNode()) return TObject(node);
  return nullptr;
}

// The operations of a scan of this computer's file systems; none for other roots (remote shares,
// cloud storage), whose paths are no local paths.
Ref<IRootOperations> LocalOperations(const TObject& pObject) {
  // The cast only tests the type; what is returned is the counted reference, which keeps the
  // operations alive for the caller. Several callers use the result merely as a yes or no for "is
  // local".
  Ref<IRootOperations> operations = TMetaRootOperations::GetCommonRootOperations({pObject});
  return dynamic_cast<TFileSystemRootOperations*>(operations.Get()) ? operations : nullptr;
}

// lstat does not follow links, so a symbolic link counts as present even when its target is gone.
bool OnDisk(const std::string& pPath) {
  struct stat st {};
  return !pPath.empty() && lstat(pPath.c_str(), &st) == 0;
}

// Asks the icon theme for the exact type first and falls back to the type's generic icon. When the
// theme has neither, the icon is null and the entry simply shows none.
QIcon TypeIcon(const std::string& pPath) {
  const std::string type = TKivOpenWith::MimeTypeOf(pPath);
  return QIcon::fromTheme(QString::fromStdString(TKivMimeTypes::IconName(type)),
                          QIcon::fromTheme(QString::fromStdString(TKivMimeTypes::GenericIconName(type))));
}

// Once the details list shows the new file in its folder (a folder clicked in the tree becomes the
// one shown), its row alone is selected and its name edited in place, so that the user names the
// file at once; given up after a while.
void EditWhenShown(TMainForm& pForm, const TObject& pFolder, const std::string& pName) {
  auto* details = pForm.findChild<TVirtualStringTreeEx*>("DetailsList");
  if (!details) return;
  // The timer is a child of the list and the list is also the context of the connection, so
  // neither the timer nor its handler outlives the list captured below.
  auto* timer = new QTimer(details);
  timer->setInterval(100);
  // A steady clock is not moved by changes of the system time. At one poll per 100 ms this allows
  // for about 100 tries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const QString name = QString::fromStdString(pName);
  QPointer<TMainForm> form(&pForm);
  QObject::connect(timer, &QTimer::timeout, details, [timer, details, form, pFolder, name, deadline] {
    // deleteLater rather than delete, because this code runs inside the timer's own signal.
    if (!form || std::chrono::steady_clock::now() > deadline) {
      timer->deleteLater();
      return;
    }
    // While another folder is shown the poll does nothing and waits on, so coming back before the
    // deadline still starts the edit. Both sides are compared as TObject, since pointers to
    // different interfaces of one object need not be equal.
    if (!form->CurrentNode() || TObject(form->CurrentNode()).Get() != pFolder.Get()) return;
    QAbstractItemModel* model = details->model();
    // The model may be absent and the row may not have arrived yet; in both cases the next poll
    // tries again. The text of column 0 must equal the file name exactly.
    for (int row = 0; model && row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data().toString() != name) continue;
      // deleteLater takes effect only back in the event loop, so the timer is stopped at once to
      // keep another poll from starting the edit again.
      timer->stop();
      timer->deleteLater();
      PVirtualNode node = details->NodeOf(index);
      // The old selection goes first so that the new row is the sole selected one, and the row is
      // scrolled into view and the list focused before the editor opens on it.
      details->ClearSelection();
      details->SetSelected(node, true);
      details->SetFocusedNode(node);
      details->scrollTo(index);
      details->setFocus();
      details->edit(index);
      return;
    }
  });
  timer->start();
}

// When creation fails, the error is shown and the created path stays empty. The folder is still
// read again, but no row is waited for. The window is tested before each use because it may have
// been closed by then.
void CreateFile(QPointer<TMainForm> pForm, TObject pFolder, const TKivNewFileMenuItem& pItem) {
  const std::string folder = TBaseRootOperations::PathOfObject(pFolder);
  std::string created;
  try {
    created = TKivNewFileMenu::CreateIn(folder, pItem);
    if (pForm) pForm->SetStatusText("Created \"" + created + "\".");
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
  // The folder is read again, so that the tree and the lists show what is there now.
  if (Ref<IPathChangeObserver> paths = Query<IPathChangeObserver>(pFolder->GetRoot()))
    paths->PathChanged(static_cast<uint8_t>(TNotificationEvent::neFolderUpdate), folder, {});
  // The list shows bare names, so the folder part is cut off: in "/tmp/a.txt" the last slash is at
  // 4 and the text from 5 on is "a.txt".
  if (pForm && !created.empty()) EditWhenShown(*pForm, pFolder, created.substr(created.find_last_of('/') + 1));
}

// The submenu for the folder pObjects name (or the one shown), with pNewFolder as its folder
// entry; null when no file can be made there.
QMenu* NewSubmenu(TMainForm& pForm, QAction* pNewFolder, QWidget* pParent, const THierarchicalObjects& pObjects) {
  TObject folder = FolderFor(pForm, pObjects);
  // The submenu follows the state of the new-folder command: where that is missing or disabled, no
  // files are offered either.
  if (!pNewFolder || !pNewFolder->isEnabled() || !folder) return nullptr;
  Ref<IRootOperations> operations = LocalOperations(folder);
  auto* local = dynamic_cast<TFileSystemRootOperations*>(operations.Get());
  // The local operations are asked about this very folder too, as the command's state may belong
  // to another one than the folder the menu is for. The plain pointer is valid as long as
  // operations holds its reference.
  if (!local || !local->IsCommandEnabled(TShellAction::saCreateNewFolder, folder)) return nullptr;
  // pParent owns the submenu through Qt's parent link, so callers must not delete it on their own
  // account while the parent lives.
  auto* submenu = new QMenu("&New", pParent);
  submenu->setObjectName(TShellSubmenus::NewMenuName);
  auto* folderEntry = submenu->addAction(QIcon::fromTheme("folder-new"), "&Folder");
  // The entry takes the object name of the command and triggers it instead of making the folder
  // itself, so both ways run the same code.
  folderEntry->setObjectName(pNewFolder->objectName());
  QPointer<QAction> command(pNewFolder);
  QObject::connect(folderEntry, &QAction::triggered, submenu, [command] {
    if (command) command->trigger();
  });
  submenu->addSeparator();
  QPointer<TMainForm> form(&pForm);
  for (const TKivNewFileMenuItem& item : TKivNewFileMenu::Entries()) {
    // An item without a template stands for the empty file and gets a fixed caption and icon; the
    // others take their icon from the template's type.
    const bool empty = item.getTemplate().empty();
    QString caption = QString::fromStdString(empty ? TKivNewFileMenu::EmptyFileCaption : item.getName());
    // Qt reads a single ampersand as the mark of a shortcut letter, so "R&D" has to be passed as
    // "R&&D" to be shown as written.
    auto* entry = submenu->addAction(empty ? QIcon::fromTheme("document-new") : TypeIcon(item.getTemplate()), caption.replace('&', "&&"));
    entry->setObjectName(QString::fromStdString("NewFile:" + item.getName() + item.getExtension()));
    // Folder and item are copied into the handler: the file is made in the folder the menu was
    // built for, even if the window shows another one by then.
    QObject::connect(entry, &QAction::triggered, submenu, [form, folder, item] { CreateFile(form, folder, item); });
  }
  return submenu;
}

void AddNewMenu(TMainForm& pForm, QMenu& pMenu, const THierarchicalObjects& pObjects) {
  // A missing anchor needs no test here: NewSubmenu gives null for it and nothing is inserted.
  QAction* newFolder = EntryNamed(pMenu, "NewFolderAction");
  // Right after the new-folder entry, which the submenu offers first as well.
  if (QMenu* submenu = NewSubmenu(pForm, newFolder, &pMenu, pObjects)) InsertAfter(pMenu, newFolder, submenu);
}

void AddOpenWithMenu(TMainForm& pForm, QMenu& pMenu, const THierarchicalObjects& pObjects) {
  QAction* open = EntryNamed(pMenu, "OpenSelectedAction");
  if (!open || pObjects.empty()) return;
  // The programs of the first object's type, for the objects of that type.
  std::vector<std::string> paths;
  std::string type;
  // Objects that are not local or no longer on disk are passed over, not treated as errors. The
  // first usable one sets the type and others must match it: for a.png, b.txt and c.png the
  // programs for PNG images are listed and get a.png and c.png.
  for (const TObject& object : pObjects) {
    std::string path = object && LocalOperations(object) ? TBaseRootOperations::PathOfObject(object) : std::string();
    if (!OnDisk(path)) continue;
    std::string typeOf = TKivOpenWith::MimeTypeOf(path);
    if (type.empty()) type = typeOf;
    if (typeOf == type) paths.push_back(path);
  }
  if (paths.empty()) return;
  std::vector<TKivDesktopApplication> applications = TKivOpenWith::ApplicationsFor(type);
  // Left without a submenu rather than with an empty one.
  if (applications.empty()) return;
  auto* submenu = new QMenu("Open &with", &pMenu);
  submenu->setObjectName(TShellSubmenus::OpenWithMenuName);
  QPointer<TMainForm> form(&pForm);
  for (const TKivDesktopApplication& application : applications) {
    QString caption = QString::fromStdString(application.Name);
    auto* entry = submenu->addAction(QIcon::fromTheme(QString::fromStdString(application.Icon)), caption.replace('&', "&&"));
    entry->setObjectName(QString::fromStdString("OpenWith:" + application.Id));
    // The paths are those collected when the menu was built; they are not checked again here, so a
    // file that has vanished since is still handed to the program.
    QObject::connect(entry, &QAction::triggered, submenu, [form, application, paths] {
      if (TKivOpenWith::Open(application, paths)) return;
      TDialog::ShowError("\"" + application.Name + "\" could not be started.", TKivDialogType::dtError,
                         {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    });
  }
  InsertAfter(pMenu, open, submenu);
}

// Each archive's entries into the folder that holds it, in the background; names that are taken
// there get free ones, nothing is replaced. The views read the folder again when it is done.
void ExtractHere(QPointer<TMainForm> pForm, const std::vector<std::pair<TObject, std::string>>& pArchives) {
  for (const auto& [object, archive] : pArchives) {
    // "/data/b.zip" gives "/data", while "/b.zip" gives an empty text, which the destination below
    // turns into "/".
    const std::string folder = archive.substr(0, archive.find_last_of('/'));
    auto operation = std::make_shared<TKivFileOperation>();
    operation->Operation = TKivOperationType::otUnzip;
    operation->SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(archive));
    operation->Destination = folder.empty() ? "/" : folder;
    operation->Options = {TOperationOption::soAsync, TOperationOption::soRenameCollision};
    Ref<IKivProgressControl> progress = NewProgressControl();
    progress->SetCaption("Extracting \"" + archive.substr(archive.find_last_of('/') + 1) + "\"");
    progress->SetMax(1000);
    progress->Show();
    // The queued run holds the component until it ends; a cancel in the dialog ends it after the
    // entry at hand.
    operation->OnProgress = [operation, progress](uint64_t pDone, uint64_t pTotal) {
      // The position is in thousandths to match the maximum of 1000: 3 of 8 units give 375. The
      // division is skipped for a total of 0, and the minimum keeps a count beyond the total from
      // passing the end.
      if (pTotal > 0) progress->SetPosition(static_cast<int>(std::min<uint64_t>(pDone, pTotal) * 1000 / pTotal));
      if (progress->IsCancellationRequested()) operation->Abort();
    };
    // The completion handler needs just the root to announce the change, so it holds that and not
    // the archive's object.
    Ref<IHierarchicalRoot> root = object->GetRoot();
    // A name from a structured binding is copied by an explicit capture here, so the handler owns
    // its text after the loop has moved on.
    operation->OnCompleted = [pForm, root, folder, archive = archive, progress](const TKivFileOperationResult& pResult) {
      // The run is asynchronous, so closing the progress dialog and touching the window are moved
      // to the main thread. Everything needed there travels by value.
      TMainThreadQueue::Queue([pForm, root, folder, archive, progress, pResult] {
        progress->Close();
        if (pResult.Aborted) {
          if (pForm) pForm->SetStatusText("Extracting \"" + archive + "\" was cancelled.");
          return;
        }
        if (Ref<IPathChangeObserver> paths = Query<IPathChangeObserver>(root))
          paths->PathChanged(static_cast<uint8_t>(TNotificationEvent::neFolderUpdate), folder, {});
        if (pForm)
          pForm->SetStatusText("Extracted " + std::to_string(pResult.Created.size()) + " items from \"" + archive + "\".");
        // A negative error code counts as a failure even when no entry is listed; the message then
        // consists of its first line alone.
        if (pResult.Failures.empty() && pResult.ErrorCode >= 0) return;
        std::string message = "\"" + archive + "\" could not be extracted completely:";
        for (const auto& [path, reason] : pResult.Failures) message += "\n" + reason;
        TDialog::ShowError(message, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
      });
    };
    // The handlers must be set before this call and may be cleared only after it.
    operation->Execute();
    // The run has its own copies; the component's would keep it alive for ever.
    operation->OnProgress = nullptr;
    operation->OnCompleted = nullptr;
  }
}

// All or nothing: one folder, remote item or other file among the objects and the entry is left
// out, unlike "Open with", which skips what does not fit.
void AddExtractEntry(TMainForm& pForm, QMenu& pMenu, const THierarchicalObjects& pObjects) {
  QAction* open = EntryNamed(pMenu, "OpenSelectedAction");
  if (!open || pObjects.empty() || !TMainWindowUILevel::PermitsFileCommand(TShellCommand("extract"))) return;
  std::vector<std::pair<TObject, std::string>> archives;
  for (const TObject& object : pObjects) {
    if (!object || object->GetHierarchicalObjectType() != THierarchicalObjectType::htFile || !LocalOperations(object)) return;
    const std::string path = TBaseRootOperations::PathOfObject(object);
    if (!IsZipFilePath(path)) return;
    archives.emplace_back(object, path);
  }
  auto* entry = new QAction(QIcon::fromTheme("archive-extract"), "E&xtract here", &pMenu);
  entry->setObjectName(TShellSubmenus::ExtractHereName);
  QPointer<TMainForm> form(&pForm);
  QObject::connect(entry, &QAction::triggered, &pMenu, [form, archives] { ExtractHere(form, archives); });
  const QList<QAction*> actions = pMenu.actions();
  const qsizetype at = actions.indexOf(open);
  // A null position makes insertAction append. The index cannot be -1, since the anchor was found
  // in this same menu.
  pMenu.insertAction(at + 1 < actions.size() ? actions[at + 1] : nullptr, entry);
}

// The function sits in a local static, made on first use and shared by the whole process. While it
// is empty, the file dialog is used.
std::function<bool(std::string&)>& SaveAsPrompt() {
  static std::function<bool(std::string&)> prompt;
  return prompt;
}

// Items whose root writes them out as files (its operations take the verb), one at a time.
void AddSaveAsEntry(TMainForm& pForm, QMenu& pMenu, const THierarchicalObjects& pObjects) {
  QAction* open = EntryNamed(pMenu, "OpenSelectedAction");
  if (!open || pObjects.size() != 1) return;
  const TObject object = pObjects.front();
  // Local files are files already; only the objects of URL sources are asked.
  if (!object || object->GetHierarchicalObjectType() != THierarchicalObjectType::htFile || LocalOperations(object) ||
      !TURL::IsURL(object->GetFullPath()))
    return;
  const TShellCommand verb(TShellSubmenus::SaveAsVerb);
  try {
    // The query may throw. That is logged and costs only this entry, so the menu still opens with
    // the rest.
    if (!Make<TMetaRootOperations>(nullptr)->IsCommandEnabled(verb, object)) return;
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    return;
  }
  auto* entry = new QAction(QIcon::fromTheme("document-save-as"), "Save &as...", &pMenu);
  entry->setObjectName(TShellSubmenus::SaveAsName);
  QPointer<TMainForm> form(&pForm);
  QObject::connect(entry, &QAction::triggered, &pMenu, [form, object, verb] {
    if (!form) return;
    std::string file = QDir::homePath().toStdString() + "/" +
                       object->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name));
    // The prompt changes the proposed path in place and returns false to cancel; the file dialog
    // signals a cancel with an empty path, caught below.
    if (SaveAsPrompt()) {
      if (!SaveAsPrompt()(file)) return;
    } else {
      file = QFileDialog::getSaveFileName(form, "Save as", QString::fromStdString(file)).toStdString();
    }
    if (file.empty()) return;
    // The captured verb is constant inside the handler and serves again on the next trigger, so
    // the destination is set on a copy.
    TShellCommand command = verb;
    command.Destination = file;
    TMetaRootOperations::Invoke(
        nullptr, {object}, command, [form, file](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
          // The message is built before queueing, so just texts cross to the main thread. An empty
          // text stands for success there.
          std::string text = pFailures.empty() ? std::string() : EObjectOperationErrors(pFailures).Message();
          TMainThreadQueue::Queue([form, file, text] {
            if (form) form->SetStatusText(text.empty() ? "Saved \"" + file + "\"." : text);
            if (!text.empty())
              TDialog::ShowError(text, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
          });
        });
  });
  const QList<QAction*> actions = pMenu.actions();
  const qsizetype at = actions.indexOf(open);
  pMenu.insertAction(at + 1 < actions.size() ? actions[at + 1] : nullptr, entry);
}

} // namespace

// Replaces the prompt for every later "Save as", including menus already built, because the
// handler looks it up when triggered. An empty function brings the file dialog back.
void TShellSubmenus::SetSaveAsPrompt(std::function<bool(std::string& pFile)> pPrompt) {
  SaveAsPrompt() = std::move(pPrompt);
}

// Uses the window's own new-folder command as the model, so no menu with that entry is needed.
QMenu* TShellSubmenus::NewMenu(TMainForm& pForm, QWidget* pParent, const THierarchicalObjects& pFolder) {
  return NewSubmenu(pForm, pForm.Action("NewFolderAction"), pParent, pFolder);
}

// The order of calls sets the order of entries: each of the first three goes directly behind the
// open entry and pushes earlier ones down. A local ZIP file thus shows open, "Extract here", "Open
// with". "Extract here" and "Save as" never meet, as one demands local files and the other refuses
// them.
void TShellSubmenus::AddTo(TMainForm& pForm, QMenu& pMenu, const THierarchicalObjects& pObjects) {
  AddOpenWithMenu(pForm, pMenu, pObjects);
  AddExtractEntry(pForm, pMenu, pObjects);
  AddSaveAsEntry(pForm, pMenu, pObjects);
  AddNewMenu(pForm, pMenu, pObjects);
}

} // namespace kiv
