#include "app/main/window/Vastmere.UI.Main.FileCommands.h"

#include "lib/core/Kiv.Debug.h"
#include "fileops/engine/Kiv.FileOperations.Owner.h"
#include "shell/controls/Kiv.Shell.BrowseForFolder.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.IO.FileInfo.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.Owner.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "shell/namespace/KivShellBrowser.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace kiv {

namespace {

using A = TShellAction;
using H = THierarchicalObjectType;
using TElement = Ref<IHierarchicalElement>;
using TElementList = TKivBaseListPresenter<TElement>;

TFileCommandPrompts& Prompts() {
  static TFileCommandPrompts prompts;
  return prompts;
}

bool IsFolder(const Ref<IHierarchicalObject>& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() == H::htFolder;
}

bool QueryString(const std::string& pPrompt, std::string& pValue) {
  if (Prompts().QueryString) return Prompts().QueryString("Vastmere", pPrompt, pValue);
  return TInputQuery::QueryString("Vastmere", pPrompt, pValue);
}

bool ChooseFolder(QWidget* pOwner, const std::string& pTitle, std::string& pFolder) {
  if (Prompts().ChooseFolder) return Prompts().ChooseFolder(pTitle, pFolder);
  TKivBrowseForFolder browser(pOwner);
  browser.WindowTitle = pTitle;
  if (!pFolder.empty()) browser.SetPath(pFolder);
  if (!browser.Execute() || browser.Path().empty()) return false;
  pFolder = browser.Path();
  return true;
}

std::string Text(const Ref<IHierarchicalObject>& pObject, TViewType pType) {
  return pObject->GetFormattedString(TMetaDataHelper::FromViewType(pType));
}

void ShowPropertiesDialog(QWidget* pOwner, const THierarchicalObjects& pObjects) {
  if (Prompts().ShowProperties) {
    Prompts().ShowProperties(pObjects);
    return;
  }
  for (const Ref<IHierarchicalObject>& object : pObjects) {
    QDialog dialog(pOwner);
    dialog.setObjectName("PropertiesDialog");
    dialog.setWindowTitle(QString::fromStdString("Properties of " + Text(object, TViewType::vt_Name)));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout();
    for (const auto& [label, value] : PropertiesOf(object)) {
      auto* text = new QLabel(QString::fromStdString(value), &dialog);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      form->addRow(QString::fromStdString(label + ":"), text);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
  }
}

// How a command picks its objects among the targets.
enum class TTargetRule : uint8_t {
  trAll,
  // The one target; nothing for several.
  trSingle,
  // The one selected folder, else the current folder.
  trFolder,
  // The current folder.
  trCurrent
};

class TFileCommands : public QObject {
public:
  explicit TFileCommands(TMainForm& pForm) : QObject(&pForm), fForm(pForm) { setObjectName("FileCommands"); }

  void Add();
  THierarchicalObjects Targets() const;
  void SetTargets(THierarchicalObjects pObjects) {
    fOverride = std::move(pObjects);
    fOverridden = !fOverride.empty();
  }
  THierarchicalObjects MenuTargets() const { return fOverridden ? fOverride : THierarchicalObjects{}; }

private:
  struct TCommand {
    QAction* Action;
    TShellCommand Command;
    TTargetRule Rule;
    // What the command does, for the read-only rule: its shell command, or for the commands of the
    // engine that have none the verb of what they do.
    TShellCommand Kind;
    // The first target the last support check was started for (its identity only: a reference
    // would keep a removed scan's tree alive), whether it has answered, and its token.
    const void* LastChecked = nullptr;
    bool Answered = true;
    // Asked again for the same object (something changed on disk): the state stays meanwhile.
    bool Stale = false;
    // The selection's clock at the last look: a new selection asks again, even where its first
    // object is the one asked for last.
    int64_t LastAge = 0;
    std::shared_ptr<CancellationToken> Check = std::make_shared<CancellationToken>();
    // Hidden by the Restricted level's rule (read-only mode's, which the level shares), not by
    // read-only mode or another part of the window: it comes back when the level lets it.
    bool Refused = false;
  };

  THierarchicalObjects ListSelection(const char* pSheet, const char* pPresenterKey) const {
    auto* pages = fForm.findChild<QTabWidget*>("PageControl");
    if (!pages || !pages->currentWidget() || pages->currentWidget()->objectName() != pSheet) return {};
    return SelectedObjectsOfList(fForm, pPresenterKey);
  }

  // Raised by every change of the selection in the views whose objects the commands act on.
  int64_t SelectionAge() const {
    int64_t age = 0;
    if (Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager())
      for (const char* key : {"DetailsList", TVMPTopFilesListPresenter::TopFilesListID})
        if (Ref<ISelectionAge> clock = Query<ISelectionAge>(manager->GetPresenter(PresenterIDOfKey(key))))
          age += clock->GetSelectionAge();
    if (auto* tree = dynamic_cast<ISelectionAge*>(fForm.DirectoryTreePresenter())) age += tree->GetSelectionAge();
    return age;
  }

  THierarchicalObjects ObjectsFor(TTargetRule pRule) const {
    THierarchicalObjects targets = Targets();
    THierarchicalObjects current;
    if (TElement node = fForm.CurrentNode()) current.push_back(Ref<IHierarchicalObject>(node));
    switch (pRule) {
    case TTargetRule::trAll: return targets;
    case TTargetRule::trSingle: return targets.size() == 1 ? targets : THierarchicalObjects{};
    // The tree's folder while the tree has the focus, whatever a list has selected.
    case TTargetRule::trFolder:
      if (!fOverridden && fForm.FocusedPresenterID(false) == PresenterIDOfKey("Scantree")) return current;
      return targets.size() == 1 && IsFolder(targets.front()) ? targets : current;
    case TTargetRule::trCurrent: return current;
    }
    return {};
  }

  QAction* Command(const char* pName, const char* pCaption, const char* pHint, TShellCommand pCommand,
                   TTargetRule pRule = TTargetRule::trAll, std::function<void(const THierarchicalObjects&)> pExecute = nullptr) {
    std::string name = pName;
    QAction* action = fForm.AddCommand(pName, pCaption, pHint, QKeySequence(), [this, name, pCommand, pRule, pExecute] {
      // Keys and menus reach here too: the read-only rule holds whatever the action's state.
      if (const TCommand* command = Find(name); command && !TMainWindowUILevel::PermitsFileCommand(command->Kind))
        return;
      // A file-operations dialog, once there is one, takes the list commands that it offers.
      if (ShowFileOperationsDialog(fForm, name)) return;
      if (name == "RenameSelectedItemsAction" && ShowBulkRenameDialog(fForm)) return;
      THierarchicalObjects objects = ObjectsFor(pRule);
      if (objects.empty()) return;
      if (pExecute)
        pExecute(objects);
      else
        Run(objects, pCommand);
    });
    fCommands.push_back({action, pCommand, pRule, pCommand});
    return action;
  }
  const TCommand* Find(const std::string& pName) const {
    for (const TCommand& command : fCommands)
      if (command.Action->objectName().toStdString() == pName) return &command;
    return nullptr;
  }
  // The commands without a shell command of their own say what they do.
  void SetKind(const char* pName, const TShellCommand& pKind) {
    for (TCommand& command : fCommands)
      if (command.Action->objectName() == QLatin1String(pName)) command.Kind = pKind;
  }

  // On the worker pool through the operations of each object's root; what failed is shown once
  // the command has ended.
  // pOnDone runs on the main thread once the command succeeded on every object.
  void Run(const THierarchicalObjects& pObjects, const TShellCommand& pCommand, std::function<void()> pOnDone = nullptr) {
    QPointer<TFileCommands> self(this);
    TMetaRootOperations::Invoke(nullptr, pObjects, pCommand,
                                [self, pOnDone](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
                                  TMainThreadQueue::Queue([self, pOnDone, done = pFailures.empty()] {
                                    if (!self) return;
                                    self->ForgetChecks();
                                    if (done && pOnDone) pOnDone();
                                  });
                                  if (pFailures.empty()) return;
                                  std::string text = EObjectOperationErrors(pFailures).Message();
                                  TMainThreadQueue::Queue([self, text] {
                                    if (self) self->fForm.SetStatusText(text);
                                    TDialog::ShowError(text, TKivDialogType::dtError, {TKivDialogButton::dbOk},
                                                       TKivDialogResult::drOk);
                                  });
                                });
  }

  // One background operation of the engine: into the Trash after a confirmation (Shift held
  // deletes for good), or for good, which the operation itself confirms. What the Trash refuses
  // is removed only when the user agrees to that too.
  void Delete(const THierarchicalObjects& pObjects, bool pNoUndo) {
    if (!pNoUndo && (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier)) pNoUndo = true;
    if (!pNoUndo && !TDSMDialog::ShowDeleteConfirmation(pObjects, false)) return;
    TFileOperationOptions options;
    options.Create({}, pNoUndo ? TFileOperationType::DeleteNoUndoOperation : TFileOperationType::DeleteOperation, {},
                   TFileCollisionBehavior::KeepExisting, -1);
    TFileOperation::Execute(pObjects, options, FileOperationFinishedHandler(fForm));
  }

  // One background operation of the engine with its progress; until the file-operations dialog
  // asks for more, existing files are kept and each source keeps its own name below the folder.
  void Transfer(const THierarchicalObjects& pObjects, A pAction) {
    std::string folder = TBaseRootOperations::PathOfObject(pObjects.front());
    folder = folder.substr(0, folder.find_last_of('/'));
    if (!ChooseFolder(&fForm, pAction == A::saCut ? "Move to folder" : "Copy to folder", folder) || folder.empty()) return;
    TFileOperationOptions options;
    options.Create(folder, pAction == A::saCut ? TFileOperationType::MoveOperation : TFileOperationType::CopyOperation,
                   {}, TFileCollisionBehavior::KeepExisting, -1);
    TFileOperation::Execute(pObjects, options, FileOperationFinishedHandler(fForm));
  }

  // One archive beside the selection, under a free name; the originals stay.
  void Archive(const THierarchicalObjects& pObjects) {
    TFileOperationOptions options;
    options.Create(TFileOperation::ArchivePathBeside(pObjects), TFileOperationType::ZipOperation,
                   {TFileOperationFlag::KeepAfterZip}, TFileCollisionBehavior::KeepExisting, -1);
    TFileOperation::Execute(pObjects, options, FileOperationFinishedHandler(fForm));
  }

  // Each object, last first, gets the account asked for as its owner; a failure asks whether to
  // go on (Ignore all asks no more).
  void ChangeOwner(const THierarchicalObjects& pObjects) {
    const std::string owner = Prompts().PromptForOwner ? Prompts().PromptForOwner() : TQueryOwner::PromptForOwner();
    if (!owner.empty()) ChangeOwnerOf(pObjects, owner);
  }

  void Compress(const THierarchicalObjects& pObjects, bool pDecompress) {
    TFileOperationOptions options;
    options.Create({}, pDecompress ? TFileOperationType::DeCompressOperation : TFileOperationType::CompressOperation, {},
                   TFileCollisionBehavior::KeepExisting, -1);
    std::vector<std::string> paths;
    for (const Ref<IHierarchicalObject>& object : pObjects) paths.push_back(TBaseRootOperations::PathOfObject(object));
    const std::string note = pDecompress ? std::string() : TFileSystemRootOperations::CompressionNote(paths);
    QPointer<TMainForm> form(&fForm);
    TFileOperation::Execute(pObjects, options, FileOperationFinishedHandler(fForm, [form, note] {
                              if (form && !note.empty()) form->SetStatusText(note);
                            }));
  }

  // Each item goes to the program as its one argument, in an operation of the engine.
  void PassToExecutable(const THierarchicalObjects& pObjects) {
    std::string program;
    if (Prompts().ChooseProgram) {
      if (!Prompts().ChooseProgram(program)) return;
    } else {
      program = QFileDialog::getOpenFileName(&fForm, "Pass to executable", "/usr/bin").toStdString();
    }
    if (program.empty()) return;
    TFileOperationOptions options;
    options.Create(program, TFileOperationType::ExecOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
    TFileOperation::Execute(pObjects, options, FileOperationFinishedHandler(fForm));
  }

  void Rename(const THierarchicalObjects& pObjects) {
    std::string name = Text(pObjects.front(), TViewType::vt_Name);
    const std::string old = name;
    if (!QueryString("Please enter the new name:", name) || name.empty() || name == old) return;
    Run(pObjects, TShellCommand::Create(A::saRename, name));
  }

  void NewFolder(const THierarchicalObjects& pObjects) {
    std::string name = "New Folder";
    if (!QueryString("Please enter the name of the new folder", name) || name.empty()) return;
    Ref<IHierarchicalObject> parent = pObjects.front();
    // The folder's item numbers a name that is taken; the row to select is the name it will get.
    const std::string folder = TBaseRootOperations::PathOfObject(parent);
    const std::string asked = name;
    struct stat status {};
    for (int n = 1; n < 10000 && lstat((folder + "/" + name).c_str(), &status) == 0; ++n)
      name = asked + " (" + std::to_string(n) + ")";
    QPointer<TFileCommands> self(this);
    Run(pObjects, TShellCommand::Create(A::saCreateNewFolder, name), [self, parent, name] {
      if (self) self->SelectNewFolder(parent, name);
    });
  }

  // Once made, the new folder is the selected row where the details list shows its parent, else
  // the selected folder of the tree.
  void SelectNewFolder(const Ref<IHierarchicalObject>& pParent, const std::string& pName) {
    TElement parent = QueryObject<IHierarchicalElement>(pParent);
    Ref<IHierarchicalRoot> root = parent ? parent->GetRoot() : nullptr;
    if (!root) return;
    TElement made = QueryObject<IHierarchicalElement>(root->FindElementByPath(
        TBaseRootOperations::PathOfObject(pParent) + "/" + pName, true, THierarchicalObjectTypes{H::htFolder}, parent));
    if (!made) return;
    if (fForm.CurrentNode().Get() != parent.Get()) {
      if (TDirectoryTreePresenterVirtualTree* tree = fForm.DirectoryTreePresenter()) {
        tree->SetStateInView(parent, TViewState::vsSelected, false);
        tree->SetStateInView(made, TViewState::vsSelected, true);
      }
      return;
    }
    // The list takes the new row with its next refresh; a selection the user made meanwhile stays.
    auto* list = fForm.findChild<TVirtualStringTreeEx*>("DetailsList");
    if (!list) return;
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    auto ticks = std::make_shared<int>(0);
    QPointer<TVirtualStringTreeEx> view(list);
    QObject::connect(timer, &QTimer::timeout, this, [view, timer, ticks, made, before = list->GetSelectedNodes(false)] {
      TVirtualStringTreeEx* list = view.data();
      if (!list || list->GetSelectedNodes(false) != before) {
        timer->deleteLater();
        return;
      }
      PVirtualNode row = nullptr;
      for (int i = 0; list && !row && i < list->model()->rowCount(); ++i) {
        PVirtualNode node = list->NodeOf(list->model()->index(i, 0));
        if (QueryObject<IHierarchicalElement>(list->GetNodeRef<IMetaDataFormatter>(node)).Get() == made.Get()) row = node;
      }
      if (row) {
        list->ClearSelection();
        list->SetSelected(row, true);
        list->SetFocusedNode(row);
        list->ScrollIntoView(row);
      }
      if (row || ++*ticks >= 50) timer->deleteLater();
    });
    timer->start();
  }

public:
  void Update();
  void ForgetChecks() {
    for (TCommand& command : fCommands) command.Stale = true;
  }
  bool ChecksSettled() const {
    return std::all_of(fCommands.begin(), fCommands.end(), [](const TCommand& c) { return c.Answered; });
  }

private:
  static void Forget(TCommand& pCommand) {
    pCommand.Check->Reset();
    pCommand.LastChecked = nullptr;
    pCommand.Answered = true;
    pCommand.Stale = false;
  }
  static bool IsSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject);
  void StartCheck(TCommand& pCommand, const Ref<IHierarchicalObject>& pObject);

  TMainForm& fForm;
  std::vector<TCommand> fCommands;
  THierarchicalObjects fOverride;
  bool fOverridden = false;
};

THierarchicalObjects TFileCommands::Targets() const {
  if (fOverridden) return fOverride;
  THierarchicalObjects selected = ListSelection("DetailsSheet", "DetailsList");
  if (selected.empty()) selected = ListSelection("TopFilesSheet", TVMPTopFilesListPresenter::TopFilesListID);
  if (!selected.empty()) return selected;
  if (TElement node = fForm.CurrentNode()) return {Ref<IHierarchicalObject>(node)};
  return {};
}

void TFileCommands::Add() {
  const TShellCommand none(A::saDefault);
  Command("OpenSelectedAction", "&Open", "Open the selected file or folder with its program.", TShellCommand(A::saOpen));
  for (const char* name : {"DetailsOpenContainingFolderAction", "TopFilesOpenContainingFolderAction"})
    Command(name, "Open in file &manager", "Open the folder of the selected item in the file manager.",
            TShellCommand(A::saExplore), TTargetRule::trSingle);
  Command("DetailsListCommandPromptAction", "Open &terminal",
          "Open a terminal at the current directory of the \"Details\" view.",
          TShellCommand(A::saOpenCommandPrompt), TTargetRule::trFolder);
  for (const char* name : {"DetailsListDeleteSelectedAction", "CmdDeleteDetailsAction", "Top100DeleteAction",
                           "CmdDeleteTopFilesAction"})
    Command(name, "&Delete", "Move the selected items to the trash.", TShellCommand(A::saDelete), TTargetRule::trAll,
            [this](const THierarchicalObjects& pObjects) { Delete(pObjects, false); });
  Command("DeletePermanentlyAction", "Delete &permanently", "Delete the selected items without the trash.",
          TShellCommand(A::saDeleteNoUndo), TTargetRule::trAll,
          [this](const THierarchicalObjects& pObjects) { Delete(pObjects, true); });
  // What Ctrl+C does in the tree and the lists.
  Command("FilesToClipboardAction", "&Files to clipboard",
          "Put the selected files and folders on the clipboard, for a file manager to paste.", TShellCommand(A::saCopy),
          TTargetRule::trAll, [this](const THierarchicalObjects& pObjects) { CopyFilesToClipboard(fForm, pObjects); });
  for (const char* name : {"CmdMoveDetailsAction", "CmdMoveTopFilesAction"})
    Command(name, "Mo&ve", "Move the selected items to another folder.", TShellCommand::Create(A::saCut, "/"),
            TTargetRule::trAll, [this](const THierarchicalObjects& pObjects) { Transfer(pObjects, A::saCut); });
  for (const char* name : {"CmdCopyDetailsAction", "CmdCopyTopFilesAction"})
    Command(name, "&Copy", "Copy the selected items to another folder.", TShellCommand::Create(A::saCopy, "/"),
            TTargetRule::trAll, [this](const THierarchicalObjects& pObjects) { Transfer(pObjects, A::saCopy); });
  Command("RenameSelectedItemsAction", "Re&name", "Give the selected item a new name.",
          TShellCommand::Create(A::saRename, "name"), TTargetRule::trSingle,
          [this](const THierarchicalObjects& pObjects) { Rename(pObjects); });
  Command("NewFolderAction", "New &folder", "Create a new folder in the selected folder.",
          TShellCommand::Create(A::saCreateNewFolder, "name"), TTargetRule::trFolder,
          [this](const THierarchicalObjects& pObjects) { NewFolder(pObjects); });
  for (const char* name : {"CmdArchiveDetailsAction", "CmdArchiveTopFilesAction"})
    Command(name, "&Archive", "Put the selected items into one ZIP archive beside them.", none, TTargetRule::trAll,
            [this](const THierarchicalObjects& pObjects) { Archive(pObjects); });
  // Asks for the program until the file-operations dialog offers it.
  for (const char* name : {"CmdPassToExecDetailsAction", "CmdPassToExecTopFilesAction"})
    Command(name, "&Pass to executable", "Run a program with each selected item as its argument.", none, TTargetRule::trAll,
            [this](const THierarchicalObjects& pObjects) { PassToExecutable(pObjects); });
  // The file system's own compression, where the volume has one, as a background operation of the
  // engine: each file and folder below a folder by itself, with progress, pause and cancel.
  for (const char* name : {"CompressAction", "DetailsCompressAction"})
    Command(name, "Co&mpress",
            "Turn on the volume's compression for the selected items, below a folder too (btrfs compresses what is written "
            "from then on).",
            TShellCommand(TFileSystemRootOperations::CompressVerb), TTargetRule::trAll,
            [this](const THierarchicalObjects& pObjects) { Compress(pObjects, false); });
  for (const char* name : {"DecompressAction", "DetailsDecompressAction"})
    Command(name, "Dec&ompress", "Store the selected items uncompressed on their volume; what lies below a folder too.",
            TShellCommand(TFileSystemRootOperations::DecompressVerb), TTargetRule::trAll,
            [this](const THierarchicalObjects& pObjects) { Compress(pObjects, true); });
  Command("ChangeOwnerAction", "Change &File Owner", "Give the selected items another owner.",
          TShellCommand(TFileSystemRootOperations::SetOwnerVerb), TTargetRule::trAll,
          [this](const THierarchicalObjects& pObjects) { ChangeOwner(pObjects); });
  auto properties = [this](const THierarchicalObjects& pObjects) { ShowPropertiesDialog(&fForm, pObjects); };
  for (const char* name : {"PropertiesAction", "Top100PropertiesAction"})
    Command(name, "P&roperties", "Show the properties of the selected items.", none, TTargetRule::trAll, properties);
  Command("DetailsBackgroundPropertiesAction", "P&roperties", "Show the properties of the folder shown.", none,
          TTargetRule::trCurrent, properties);
  for (const char* name : {"PropertiesAction", "Top100PropertiesAction", "DetailsBackgroundPropertiesAction"})
    SetKind(name, TShellCommand(A::saProperties));
  for (const char* name : {"CmdArchiveDetailsAction", "CmdArchiveTopFilesAction"}) SetKind(name, TShellCommand("zip"));
  for (const char* name : {"CmdPassToExecDetailsAction", "CmdPassToExecTopFilesAction"}) SetKind(name, TShellCommand("exec"));

  // The clipboard and the desktop's programs of this window.
  TCorvanel::SetClipboardWriter([](const std::string& pText) {
    if (!QApplication::clipboard()) return false;
    QApplication::clipboard()->setText(QString::fromStdString(pText));
    return true;
  });
  fForm.AddActionUpdater([this] { Update(); });
  TFileOperationConfirmations confirmations;
  confirmations.WarnForSystemFolders = [](const THierarchicalObjects& pObjects, TFileOperationType pOperation) {
    return TDSMDialog::WarnForSystemFolders(pObjects, pOperation);
  };
  confirmations.ConfirmDeleteNoUndo = [](const THierarchicalObjects& pObjects) {
    return TDSMDialog::ShowDeleteConfirmation(pObjects, true);
  };
  confirmations.ConfirmDeleteWithoutTrash = [](const THierarchicalObjects&) {
    return TDSMDialog::ShowDeleteWithoutTrashQuestion();
  };
  TFileOperationConfirmations::Set(std::move(confirmations));
}

// Whether a command makes sense for the selection is asked of its first object's root on a worker:
// on a slow or remote volume the answer may take a while, and the window must not wait for it.
// The answer stands for the whole selection until its first object changes, or until the
// selection changes at all (asked again then, the state kept meanwhile); a newer check cancels
// the older one. Targets a caller set for one run (a context menu, a key) are checked at once, as
// the command runs right after.
void TFileCommands::Update() {
  const int64_t age = SelectionAge();
  for (TCommand& command : fCommands) {
    // In read-only mode and at the Restricted level what changes files is neither shown nor
    // enabled, in the ribbon and in every menu alike (they share the action). Hidden by read-only
    // mode or another part of the window, it stays hidden; the level gives back what it took.
    const bool permitted = TMainWindowUILevel::PermitsFileCommand(command.Kind);
    if (permitted && command.Refused) {
      command.Refused = false;
      command.Action->setVisible(true);
    }
    if (!permitted || !command.Action->isVisible()) {
      command.Refused = (command.Refused || !permitted) && TReadOnlyMode::Permits(command.Kind);
      command.Action->setVisible(false);
      Forget(command);
      command.Action->setEnabled(false);
      continue;
    }
    if (command.LastAge != age) {
      command.LastAge = age;
      if (command.LastChecked) command.Stale = true;
    }
    THierarchicalObjects objects = ObjectsFor(command.Rule);
    const A shell = command.Command.fCommand;
    if (objects.empty() || shell == A::saDefault || shell == A::saPaste) {
      if (objects.empty()) Forget(command);
      command.Action->setEnabled(!objects.empty());
      continue;
    }
    if (fOverridden) {
      Forget(command);
      command.Action->setEnabled(IsSupported(command.Command, objects.front()));
      continue;
    }
    const bool same = objects.front().Get() == command.LastChecked;
    if (same && !command.Stale) continue;
    Forget(command);
    command.LastChecked = objects.front().Get();
    if (!same) command.Action->setEnabled(false);
    StartCheck(command, objects.front());
  }
}

bool TFileCommands::IsSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  auto meta = Make<TMetaRootOperations>(nullptr);
  if (meta->IsCommandEnabled(pCommand, pObject)) return true;
  // Where only the permanent delete is possible, Delete is offered too: it asks before it deletes.
  return pCommand.fCommand == A::saDelete && meta->IsCommandEnabled(TShellCommand(A::saDeleteNoUndo), pObject);
}

void TFileCommands::StartCheck(TCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  pCommand.Answered = false;
  auto supported = std::make_shared<std::atomic<bool>>(false);
  const TShellCommand command = pCommand.Command;
  QPointer<TFileCommands> self(this);
  QPointer<QAction> action(pCommand.Action);
  TAsyncProcedure::CreateAndQueue(
      [supported, command, pObject] {
        try {
          supported->store(IsSupported(command, pObject));
        } catch (const std::exception& e) {
          TDebug::LogException(e);
        }
      },
      pCommand.Check->Token(),
      // Skipped when a newer check cancelled this one.
      [self, action, supported] {
        if (!self || !action) return;
        for (TCommand& c : self->fCommands)
          if (c.Action == action.data()) {
            c.Answered = true;
            c.Action->setEnabled(supported->load());
          }
      });
}

TFileCommands* CommandsOf(TMainForm& pForm) { return pForm.findChild<TFileCommands*>("FileCommands"); }

} // namespace

void SetFileCommandPrompts(TFileCommandPrompts pPrompts) { Prompts() = std::move(pPrompts); }

TOnOperationFinishedEvent FileOperationFinishedHandler(TMainForm& pForm, std::function<void()> pOnSuccess) {
  QPointer<TMainForm> form(&pForm);
  return [form, pOnSuccess](const TFileOperationOptions&, const THierarchicalObjects&, const THierarchicalObjects&,
                            const THierarchicalObjects& pErrors, bool pCancelled) {
    std::vector<EObjectOperationErrors::TFailure> failures;
    for (const Ref<IHierarchicalObject>& error : pErrors)
      failures.push_back({error->GetFullPath(), error->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error))});
    TMainThreadQueue::Queue([form, failures, pCancelled, pOnSuccess] {
      // What the operation changed may change what the selection allows (Decompress after
      // Compress): the commands ask again.
      if (form) ForgetFileCommandChecks(*form);
      if (failures.empty()) {
        if (!pCancelled && pOnSuccess) pOnSuccess();
        return;
      }
      const std::string text =
          "Errors detected within the last file operation:\n" + EObjectOperationErrors(failures).Message();
      if (form) form->SetStatusText(text);
      TDialog::ShowError(text, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    });
  };
}

THierarchicalObjects SelectedObjectsOfList(TMainForm& pForm, const char* pPresenterKey) {
  THierarchicalObjects objects;
  Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager();
  Ref<IPresenter<TElement>> presenter = manager ? manager->GetPresenter(PresenterIDOfKey(pPresenterKey)) : nullptr;
  auto* list = dynamic_cast<TElementList*>(presenter.Get());
  TVirtualStringTreeEx* view = list ? list->GetView() : nullptr;
  if (view)
    for (PVirtualNode node : view->GetSelectedNodes(false))
      if (Ref<IHierarchicalObject> object = QueryObject<IHierarchicalObject>(view->GetNodeRef<IMetaDataFormatter>(node)))
        objects.push_back(object);
  return objects;
}

void AddFileCommands(TMainForm& pForm) { (new TFileCommands(pForm))->Add(); }

void ForgetFileCommandChecks(TMainForm& pForm) {
  if (TFileCommands* commands = CommandsOf(pForm)) commands->ForgetChecks();
}

bool FileCommandChecksSettled(TMainForm& pForm) {
  TFileCommands* commands = CommandsOf(pForm);
  return !commands || commands->ChecksSettled();
}

THierarchicalObjects FileCommandTargets(TMainForm& pForm) {
  TFileCommands* commands = CommandsOf(pForm);
  return commands ? commands->Targets() : THierarchicalObjects{};
}

void SetFileCommandTargets(TMainForm& pForm, THierarchicalObjects pObjects) {
  if (TFileCommands* commands = CommandsOf(pForm)) commands->SetTargets(std::move(pObjects));
}

THierarchicalObjects FileCommandMenuTargets(TMainForm& pForm) {
  TFileCommands* commands = CommandsOf(pForm);
  return commands ? commands->MenuTargets() : THierarchicalObjects{};
}

std::vector<std::pair<std::string, std::string>> PropertiesOf(const Ref<IHierarchicalObject>& pObject) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (!pObject) return lines;
  const bool folder = IsFolder(pObject);
  lines.emplace_back("Name", Text(pObject, TViewType::vt_Name));
  lines.emplace_back("Location", TBaseRootOperations::PathOfObject(pObject));
  lines.emplace_back("Type", folder ? std::string("Folder") : Text(pObject, TViewType::vt_FileType));
  lines.emplace_back("Size", Text(pObject, TViewType::vt_Size));
  lines.emplace_back("Allocated", Text(pObject, TViewType::vt_Allocated));
  if (folder) {
    lines.emplace_back("Files", Text(pObject, TViewType::vt_Files));
    lines.emplace_back("Folders", Text(pObject, TViewType::vt_Folders));
  }
  lines.emplace_back("Last change", Text(pObject, TViewType::vt_LastChange));
  lines.emplace_back("Last access", Text(pObject, TViewType::vt_LastAccess));
  lines.emplace_back("Created", Text(pObject, TViewType::vt_CreationDate));
  lines.emplace_back("Owner", Text(pObject, TViewType::vt_Owner));
  std::string permissions = Text(pObject, TViewType::vt_Permissions);
  if (std::string octal = OctalModeOfText(permissions); !octal.empty()) permissions += " (" + octal + ")";
  lines.emplace_back("Permissions", permissions);
  return lines;
}

} // namespace kiv
