/*
 * Lets the user build a list of renaming rules, shows their effect on a list of items, and carries
 * the renaming out or takes it back. Input in the editor becomes a rule that is held both in
 * fRules and in a node of the rule list. RequestPreview then copies rules and cached names into a
 * shared block, a worker plans the new names from it, and PreviewArrived takes the result on the
 * main thread. Runs start from the items themselves and refresh the cached names afterwards. Code
 * that sets controls must raise fEditing around it, or the signals come back as user input.
 */
#include "fileops/rename/ui/Kiv.UI.RenameDialog.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "explorer/Kiv.Explorer.Commands.h"
#include "fileops/rename/Kiv.FileOperations.RuleSets.h"
#include "lib/core/Kiv.Files.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.PreviewListFrame.h"
#include "ui/controls/Kiv.UI.StringListView.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.ToolForms.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QUrl>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>

namespace kiv {

namespace {

using S = TRenamingScope;
using RT = TRenamingType;
using C = TRenamingConfiguration;

std::string Tr(std::string_view pText) { return LoadResString(pText); }
QString Q(const std::string& pText) { return QString::fromStdString(pText); }
QString QTr(std::string_view pText) { return Q(Tr(pText)); }

// The window that is currently reused, not owned through this pointer. ShowRenameDialog and the
// command line set it; the destructor clears it. Closing alone does not, so a closed window that
// still exists is filled again and shown next time.
TRenamerDialog* gInstance = nullptr;

// A list file is a list of paths, not a book.
constexpr size_t kMaxListFileSize = 256 * 1024 * 1024;

// Turns a caption with a shortcut mark into plain text for a dialog title: "&Add Rule" becomes
// "Add Rule".
std::string StripAccelerators(const QString& pText) {
  QString text = pText;
  text.remove('&');
  return text.toStdString();
}

// The range is set before the value because a spin box clamps its value to the range, which ends
// at 99 by default. Callers connect their handlers afterwards, so the first value of 1 does not
// count as input.
QSpinBox* Spin(QWidget* pParent, const char* pName, int pMinimum) {
  auto* spin = new QSpinBox(pParent);
  spin->setObjectName(pName);
  spin->setRange(pMinimum, INT_MAX);
  spin->setValue(1);
  return spin;
}

// The names of 100,000 items take longer to free than the main thread may be held: the last
// reference goes on a thread of its own.
void ReleaseOffMainThread(std::shared_ptr<const void> pData) {
  // With a second owner alive, letting go here is cheap and frees nothing, so no thread is
  // started. Callers hand over their own reference by move or exchange; keeping a copy would make
  // the count 2 and bring the costly release back to the caller.
  if (!pData || pData.use_count() > 1) return;
  // The pointer is moved into the thread and reset there; mutable is needed because a lambda's
  // captures are otherwise const.
  std::thread([data = std::move(pData)]() mutable { data.reset(); }).detach();
}

} // namespace

// The finished result of one planning run. Candidates, Keys and Outcomes run in parallel: index i
// means the same item in all three. It is passed on as a pointer to const, so that it can be read
// without a lock once the worker has let go of it.
struct TRenamerDialog::TPreview {
  std::shared_ptr<const std::vector<TRenameCandidate>> Candidates;
  // Plain pointers used as lookup keys only. They are never followed here, so an item that has
  // gone in the meantime does no harm.
  std::vector<IHierarchicalObject*> Keys;
  std::vector<TRenameOutcome> Outcomes;
  // Leads from an item to its index, so a row being painted finds its outcome without a search
  // through the whole list.
  std::unordered_map<IHierarchicalObject*, size_t> IndexOf;
  bool HasRules = false;
  // Number of the request this result answers; WaitForPreview compares it with the latest one.
  uint64_t Generation = 0;
};

// What the preview worker and the window share; the worker never touches the window.
struct TRenamerDialog::TShared {
  // Guards Candidates, Keys, Rules and Generation, which must be read as one set: names of one
  // request with rules of another would give a wrong preview.
  std::mutex Lock;
  std::shared_ptr<const std::vector<TRenameCandidate>> Candidates;
  std::vector<IHierarchicalObject*> Keys;
  TRenamingConfigurations Rules;
  uint64_t Generation = 0;
  // Number of the newest request, atomic because the worker polls it in the middle of planning,
  // without the lock. As soon as it differs from the generation being planned, that plan is out of
  // date.
  std::atomic<uint64_t> Requested{0};
  // Set once and never taken back: a window that gets new items makes a new shared block instead,
  // so a late worker cannot come alive again.
  std::atomic<bool> Disposed{false};
  // Turns null by itself when the window is destroyed. It is only read in the callback that runs
  // on the main thread, where the window also lives and dies.
  QPointer<TRenamerDialog> Dialog;
};

// ---- Construction ----------------------------------------------------------------------------

TRenamerDialog::TRenamerDialog(QWidget* pOwner, const THierarchicalObjects& pHierarchicalObjects) : TKIVForm(pOwner) {
  setObjectName("RenamerDialog");
  setWindowTitle(QTr("Bulk Rename"));
  setModal(false);
  setMinimumSize(700, 580);
  resize(1065, 659);
  SetHelpContext(this, 630);
  SetHelpKeyword(this, "renamedialog");
  // The order matters: BuildWindow fetches the actions by name for its menus and buttons, and
  // InitializeModel clears a preview frame that BuildWindow creates.
  BuildActions();
  BuildWindow();
  InitializeModel(pHierarchicalObjects);
  TellInterruptedRuns();
}

// A renaming that was killed left items under temporary names: they get their names back when
// the renamer opens next, and the user learns which could not.
void TRenamerDialog::TellInterruptedRuns() {
  const TBulkRename::TRecovery recovery = TBulkRename::ResolveInterruptedRuns();
  if (recovery.Restored.empty() && recovery.Left.empty()) return;
  // The first number is the total and the second those put right: 3 restored and 2 left reads as 5
  // items, of which 3 have their names again.
  std::string text = Format(Tr("A renaming that was interrupted had left %d items under temporary names; %d have their names again."),
                            {static_cast<int64_t>(recovery.Restored.size() + recovery.Left.size()),
                             static_cast<int64_t>(recovery.Restored.size())});
  if (!recovery.Left.empty()) {
    text += "\n\n" + Tr("These could take neither their new nor their old name and keep the temporary one (the old name in brackets):");
    // At most 20 names are listed, so that the message still fits the screen; with 25 left, 20
    // lines are followed by "...". The journals named below hold the rest.
    for (size_t i = 0; i < recovery.Left.size() && i < 20; ++i) text += "\n" + recovery.Left[i];
    if (recovery.Left.size() > 20) text += "\n...";
    text += "\n\n" + Tr("The names stay recorded in:");
    for (const std::string& journal : recovery.Journals) text += "\n" + journal;
  }
  // The constructor is still running here, so the message waits for the main thread's queue
  // instead of opening a modal box before the window exists. The text is captured by value and the
  // window not at all, so the message does not depend on it.
  TMainThreadQueue::Queue([text] {
    TDialog::Show(text, TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  });
}

TRenamerDialog::~TRenamerDialog() {
  // Marked first, so that a plan in progress stops at its next check and a result already queued
  // is dropped, before the aggregator goes.
  if (fShared) fShared->Disposed = true;
  if (fUpdateAggregator) fUpdateAggregator->Dispose();
  // Another window may have taken the place meanwhile; only the one registered clears it.
  if (gInstance == this) gInstance = nullptr;
}

TRenamerDialog* TRenamerDialog::Instance() { return gInstance; }

// Gives null for an unknown name. The callers in this class pass fixed names and use the result
// unchecked, so a renamed action has to be renamed at each of those places too.
QAction* TRenamerDialog::Action(const std::string& pName) const {
  auto found = fActions.find(pName);
  return found == fActions.end() ? nullptr : found->second;
}

void TRenamerDialog::BuildActions() {
  // Creates an action, files it in fActions under its object name and adds it to the window.
  // Adding it there is what makes its shortcut work while no menu is open.
  auto add = [this](const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun) {
    auto* action = new QAction(QTr(pCaption), this);
    action->setObjectName(pName);
    if (pHint && *pHint) {
      action->setToolTip(QTr(pHint));
      action->setStatusTip(QTr(pHint));
    }
    connect(action, &QAction::triggered, this, [run = std::move(pRun)] { run(); });
    fActions[pName] = action;
    addAction(action);
    return action;
  };
  add("ActionExecute", "E&xecute", "Run the rename operation and apply the current ruleset to the selected list of files.",
      [this] { ExecuteRename(); });
  add("UndoAction", "&Undo", "Undo the last renaming operation and restore the filenames to their previous state.",
      [this] { UndoRename(); });
  add("RemoveSelectedItemAction", "&Remove selected item(s) from list", "", [this] { RemoveSelectedItems(); });
  QAction* addRule = add("ActionAddRule", "&Add Rule", "Add a new rule. Select from of a range of different available rule types.",
                         [this] {
                           // The menu is placed with its corner at the lower left of the add
                           // button: the point (0, height) in the button's own coordinates. It is
                           // made later than this action, in BuildWindow, hence the test.
                           if (fAddMenu) fAddMenu->popup(fRulesList->ButtonAdd()->mapToGlobal(QPoint(0, fRulesList->ButtonAdd()->height())));
                         });
  // The keypad modifier ties the shortcut to the plus key of the number pad.
  addRule->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)));
  add("ActionDeleteRule", "&Delete Rule", "Delete the currently selected rules.", [this] { DeleteSelectedRules(); })
      ->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)));
  add("MoveUpAction", "Move &Up", "Move the selected rules up in the list. Rules are applied in order, top to bottom.",
      [this] { fRulesList->MoveSelectedUp(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  add("MoveDownAction", "Move &Down", "Move the selected rules down in the list. Rules are applied in order, top to bottom.",
      [this] { fRulesList->MoveSelectedDown(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  add("AddReplaceRuleAction", "New \"&Replace\" rule", "Add a new rule that replaces specific characters.",
      [this] { AddRule(RT::ReplaceRule); });
  add("AddInsertRuleAction", "New \"&Insert\" rule", "Add a new rule that inserts characters at a specific position.",
      [this] { AddRule(RT::InsertRule); });
  add("AddSerializeRuleAction", "New \"&Serialize\" rule", "Add a new rule that allows inserting numbers at a specified position.",
      [this] { AddRule(RT::SequenceRule); });
  add("AddDeleteRuleAction", "New \"&Delete\" rule", "Add a new rule that deletes specific characters.",
      [this] { AddRule(RT::DeleteRule); });
  add("AddUppercaseLowerCaseAction", "New \"&Uppercase/Lowercase\" rule",
      "Add a new rule that converts file or folder names to uppercase, to lowercase, or only the first letter to uppercase.",
      [this] { AddRule(RT::UpperLowerCaseRule); });
  add("SaveRulesToFileAction", "&Save ruleset...", "", [this] { SaveRulesToFile(); });
  add("LoadRulesFromFileAction", "&Load ruleset...", "", [this] { LoadRulesFromFile(); });
  add("AddFilesAction", "Add files", "", [this] { AddFilesOrFolders(false); });
  add("AddFoldersAction", "Add folders", "", [this] { AddFilesOrFolders(true); });
  // The four flags mean: write to a file, use new names, include the folder, full report. With the
  // last one set the two in the middle have no effect.
  add("CopyOldNamesToClipboardAction", "&Original Name", "", [this] { CopyOrExport(false, false, false, false); });
  add("CopyOldFullPathsToClipboardAction", "Original &full path", "", [this] { CopyOrExport(false, false, true, false); });
  add("CopyNewNamesToClipboardAction", "&New Name", "", [this] { CopyOrExport(false, true, false, false); });
  add("CopyNewFullPathsToClipboardAction", "New full &path", "", [this] { CopyOrExport(false, true, true, false); });
  add("CopyListToClipboardAction", "&Full report", "", [this] { CopyOrExport(false, false, false, true); });
  add("ExportOriginalNamesAction", "&Original Name", "", [this] { CopyOrExport(true, false, false, false); });
  add("ExportOldFullpathsAction", "Original &full path", "", [this] { CopyOrExport(true, false, true, false); });
  add("ExportNewNameAction", "&New Name", "", [this] { CopyOrExport(true, true, false, false); });
  add("ExportNewFullPathsAction", "New full &path", "", [this] { CopyOrExport(true, true, true, false); });
  add("ExportFullListAction", "&Full report", "", [this] { CopyOrExport(true, false, false, true); });
}

// Lays out the window and wires the two lists to the model. The lists hold no texts of their own:
// each callback looks up the rule or item behind a node and works its text, icon or colour out on
// the spot, so a repaint is enough to show a change.
void TRenamerDialog::BuildWindow() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 8);
  fHeader = new TDialogHeaderFrame(this);
  fHeader->setObjectName("DialogHeader");
  fHeader->HeaderTitleLabel()->setText(QTr("Rename multiple elements at once"));
  fHeader->HeaderDescriptionLabel()->setText(
      QTr("Create new renaming rules, modify existing ones, or reorder the list of available rules. You can combine "
          "multiple rules to create a custom ruleset for renaming target file or folder names."));
  // Two lines of description need more than the strip's usual height.
  fHeader->HeaderDescriptionLabel()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  fHeader->setMinimumHeight(104);
  fHeader->setMaximumHeight(104);
  outer->addWidget(fHeader);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("KivSplitter2");
  splitter->setChildrenCollapsible(false);
  outer->addWidget(splitter, 1);

  // Left: the rules and their editor.
  auto* rulePanel = new QWidget(splitter);
  rulePanel->setObjectName("ConfigurationPanel");
  rulePanel->setMinimumWidth(300);
  auto* ruleLayout = new QVBoxLayout(rulePanel);
  ruleLayout->setContentsMargins(9, 9, 4, 0);
  fRulesList = new TKivStringListView(rulePanel);
  fRulesList->setObjectName("AvailableRulesList");
  fRulesList->SetCaption(Tr("A&vailable Rules"));
  fRulesList->SetHint(Tr("This list contains all previously created rules. Each rule can each be activated or "
                         "deactivated separately. Only active rules will be applied."));
  fRulesList->SetEmptyListMessage(Tr("Click \"+\" to create a new renaming rule.\r\n\r\nYou can also simply start typing in "
                                     "the \"Configuration\" section. A new rule will be added automatically."));
  fRulesList->SetShowCheckboxes(true);
  fRulesList->SetStyle(TPanelStyle::Rounded);
  ruleLayout->addWidget(fRulesList, 1);
  ruleLayout->addWidget(BuildEditor());

  fAddMenu = new QMenu(this);
  fAddMenu->setObjectName("AddButtonPopup");
  for (const char* name : {"AddReplaceRuleAction", "AddInsertRuleAction", "AddSerializeRuleAction", "AddDeleteRuleAction",
                           "AddUppercaseLowerCaseAction"})
    fAddMenu->addAction(Action(name));
  fRulesMenu = new QMenu(this);
  fRulesMenu->setObjectName("RulesListPopupMenu");
  QMenu* addSub = fRulesMenu->addMenu(QTr("&Add Rule"));
  addSub->setToolTip(QTr("Add a new rule."));
  // The submenu takes the same action objects as the popup of the add button, so a change to one
  // of them shows in both.
  for (QAction* action : fAddMenu->actions()) addSub->addAction(action);
  fRulesMenu->addAction(Action("MoveUpAction"));
  fRulesMenu->addAction(Action("MoveDownAction"));
  fRulesMenu->addAction(Action("ActionDeleteRule"));
  fRulesMenu->addSeparator();
  fRulesMenu->addAction(Action("SaveRulesToFileAction"));
  fRulesMenu->addAction(Action("LoadRulesFromFileAction"));
  fRulesList->SetPopupMenu(fRulesMenu);

  TVirtualStringTreeEx* rules = fRulesList->ListView();
  rules->AddColumn("", 300);
  rules->header()->setStretchLastSection(true);
  // The text comes from the rule at each paint. That is why UserInputChanged only has to repaint
  // the list after Assign and never touches the nodes.
  rules->OnGetText = [this](PVirtualNode pNode, int) {
    Ref<IRenamingRule> rule = fRulesList->ListView()->GetNodeRef<IRenamingRule>(pNode);
    return rule ? rule->ToString() : std::string();
  };
  // Shows why an expression does not work; a rule without an error has an empty hint.
  rules->OnGetHint = [this](PVirtualNode pNode, int) {
    Ref<IRenamingRule> rule = fRulesList->ListView()->GetNodeRef<IRenamingRule>(pNode);
    return rule ? RuleError(rule) : std::string();
  };
  rules->OnPaintText = [this](PVirtualNode pNode, int, QStyleOptionViewItem& pOption) {
    Ref<IRenamingRule> rule = fRulesList->ListView()->GetNodeRef<IRenamingRule>(pNode);
    if (!rule) return;
    if (rule == fRuleBeingEdited) pOption.font.setItalic(true);
    // A rule whose expression does not work is marked as such.
    if (!RuleError(rule).empty()) pOption.palette.setColor(QPalette::Text, QColor(0xC0, 0x20, 0x20));
    else if (!rule->IsActive()) pOption.palette.setColor(QPalette::Text, pOption.palette.color(QPalette::Disabled, QPalette::Text));
  };
  rules->OnGetImage = [this](PVirtualNode pNode, int) {
    Ref<IRenamingRule> rule = fRulesList->ListView()->GetNodeRef<IRenamingRule>(pNode);
    // The rule is tested for null first, since an empty node would otherwise equal an empty
    // fRuleBeingEdited and get the editing mark.
    return rule && rule == fRuleBeingEdited ? QIcon::fromTheme("document-edit", style()->standardIcon(QStyle::SP_ArrowRight))
                                            : QIcon();
  };
  rules->OnChecked = [this](PVirtualNode pNode) {
    Ref<IRenamingRule> rule = fRulesList->ListView()->GetNodeRef<IRenamingRule>(pNode);
    if (!rule) return;
    // Node and fRules refer to the same rule object, so switching it here also switches it for the
    // preview, the run and the saved options.
    rule->SetActive(fRulesList->ListView()->Checked(pNode));
    fRulesList->ListView()->viewport()->update();
    RequestPreview();
    UpdateActions();
  };
  // Fires for changes made by code as well; RuleClicked ignores those while fEditing is raised.
  rules->OnSelectionChanged = [this] { RuleClicked(); };
  rules->OnEndOperation = [](TVTOperationKind) {};
  fRulesList->OnButtonAddClicked = [this](QObject*) { Action("ActionAddRule")->trigger(); };
  fRulesList->OnButtonDeleteClicked = [this](QObject*) { DeleteSelectedRules(); };
  // The list moves its nodes itself; the rules follow the nodes' order.
  auto followNodes = [this](QObject*) { RulesChanged(); };
  fRulesList->OnButtonUpClicked = followNodes;
  fRulesList->OnButtonDownClicked = followNodes;

  // Right: the preview.
  auto* previewPanel = new QWidget(splitter);
  previewPanel->setObjectName("PreviewPanel");
  previewPanel->setMinimumWidth(300);
  auto* previewLayout = new QVBoxLayout(previewPanel);
  previewLayout->setContentsMargins(0, 0, 9, 0);
  fPreviewFrame = new TPreviewListFrame(previewPanel);
  fPreviewFrame->setObjectName("PreviewListFrame");
  previewLayout->addWidget(fPreviewFrame, 1);
  auto* addButtons = new QHBoxLayout();
  addButtons->setContentsMargins(9, 4, 0, 0);
  for (const char* name : {"AddFilesAction", "AddFoldersAction"}) {
    auto* button = new QToolButton(previewPanel);
    button->setObjectName(std::string(name) == "AddFilesAction" ? "AddFilesButton" : "AddFoldersButton");
    button->setDefaultAction(Action(name));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Action(name)->setIcon(QIcon::fromTheme("list-add"));
    addButtons->addWidget(button);
  }
  addButtons->addStretch(1);
  previewLayout->addLayout(addButtons);
  splitter->addWidget(rulePanel);
  splitter->addWidget(previewPanel);
  splitter->setSizes({473, 592});

  // Old names get 200 pixels, so that "New Name" keeps room at the window's first size.
  fPreviewFrame->ConfigureColumns({TPreviewColumnConfig::Create(Tr("Old Name"), 200, TVTAlignment::taLeftJustify),
                                   TPreviewColumnConfig::Create(Tr("Change"), 60, TVTAlignment::taLeftJustify),
                                   TPreviewColumnConfig::Create(Tr("New Name"), 100, TVTAlignment::taLeftJustify),
                                   TPreviewColumnConfig::Create(Tr("Last operation status"), 150, TVTAlignment::taCenter)},
                                  2);
  fPreviewFrame->SetEmptyListMessage(Tr("No files or folders selected.\r\nSelect items in main window or drag them into this list."));
  QMenu* preview = fPreviewFrame->PreviewPopupMenu();
  preview->addAction(Action("RemoveSelectedItemAction"));
  preview->addSeparator();
  QMenu* copy = preview->addMenu(QTr("&Copy to clipboard"));
  copy->addAction(Action("CopyListToClipboardAction"));
  copy->addSeparator();
  copy->addAction(Action("CopyOldNamesToClipboardAction"));
  copy->addAction(Action("CopyOldFullPathsToClipboardAction"));
  copy->addSeparator();
  copy->addAction(Action("CopyNewNamesToClipboardAction"));
  copy->addAction(Action("CopyNewFullPathsToClipboardAction"));
  QMenu* exportMenu = preview->addMenu(QTr("&Export to file"));
  exportMenu->addAction(Action("ExportFullListAction"));
  exportMenu->addSeparator();
  exportMenu->addAction(Action("ExportOriginalNamesAction"));
  exportMenu->addAction(Action("ExportOldFullpathsAction"));
  exportMenu->addSeparator();
  exportMenu->addAction(Action("ExportNewNameAction"));
  exportMenu->addAction(Action("ExportNewFullPathsAction"));

  fPreviewFrame->OnGetText = [this](PVirtualNode pNode, int pColumn, std::string& pText) {
    Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(pNode);
    if (!item) return;
    // Works out all four columns and picks one, so that the list shows what RowTexts defines in a
    // single place. Other column numbers leave the text as it came.
    std::vector<std::string> texts = RowTexts(item);
    if (pColumn >= 0 && pColumn < 4) pText = texts[static_cast<size_t>(pColumn)];
  };
  fPreviewFrame->PreviewList()->OnGetImage = [this](PVirtualNode pNode, int pColumn) {
    Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(pNode);
    if (!item) return QIcon();
    QStyle* look = style();
    // Without rules there is nothing to announce, so the arrow is held back; NameChanges alone
    // would also say yes for an item that has no preview yet.
    if (pColumn == 1 && !fRules.empty())
      return NameChanges(item) ? QIcon::fromTheme("go-next", look->standardIcon(QStyle::SP_ArrowRight)) : QIcon();
    if (pColumn == 3) {
      // What really happened comes before what is expected: a result of the last run hides any
      // warning from the preview, which only shows for items without a result.
      if (const TRenameOutcome* result = ResultOf(item))
        return result->Code ? QIcon::fromTheme("dialog-error", look->standardIcon(QStyle::SP_MessageBoxCritical))
                            : QIcon::fromTheme("emblem-default", look->standardIcon(QStyle::SP_DialogApplyButton));
      if (const TRenameOutcome* preview = PreviewOf(item); preview && preview->Code)
        return QIcon::fromTheme("dialog-warning", look->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    return QIcon();
  };
  fPreviewFrame->OnPaintText = [this](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(pNode);
    if (!item || pColumn != 2) return;
    const TRenameOutcome* preview = PreviewOf(item);
    // Red for a name the plan already knows will fail; this wins over the colour for a changed
    // name, so the function ends here.
    if (preview && preview->Code) {
      pOption.palette.setColor(QPalette::Text, QColor(0xC0, 0x20, 0x20));
      return;
    }
    if (!NameChanges(item)) return;
    // Plain blue is hard to read on a dark window, so a lightness below 128 selects a lighter
    // tone; the sums come to 128, 182 and 235.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    pOption.palette.setColor(QPalette::Text, dark ? QColor(0x4D + 51, 0x83 + 51, 0xB8 + 51) : QColor(Qt::blue));
  };
  fPreviewFrame->OnGetHint = [this](PVirtualNode pNode, int, std::string& pHint) {
    Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(pNode);
    if (!item) return;
    // The name the item has now. After a successful run this is already the new one, which is why
    // the hint takes the former name from the result and not from the item.
    const std::string name = TRenameCandidate::Of(item).Name;
    if (const TRenameOutcome* result = ResultOf(item)) {
      if (result->Code) pHint = Format(Tr("\"%s\" could not be renamed."), {name}) + "\r\n" + result->Text();
      else pHint = Format(Tr("Rename successful:\r\n%s -> %s"), {result->OldName, name});
    } else {
      const TRenameOutcome* preview = PreviewOf(item);
      pHint = Tr("Original Name") + ": " + name + "\r\n" + Tr("New Name") + ": " + (preview ? preview->NewName : std::string());
      if (preview && preview->Code) pHint += "\r\n" + preview->Text();
    }
  };
  fPreviewFrame->OnCompareNodes = [this](PVirtualNode a, PVirtualNode b, int pColumn, int& pResult) {
    Ref<IHierarchicalObject> x = fPreviewFrame->ItemOf(a), y = fPreviewFrame->ItemOf(b);
    if (!x || !y) return;
    // Puts flagged rows first: -1 if only the first row has the flag, 1 if only the second has it,
    // 0 if they agree.
    auto byFlag = [&pResult](bool pX, bool pY) { pResult = pX == pY ? 0 : pX ? -1 : 1; };
    // Only the columns for change and status are compared here, as their sorting depends on flags
    // and not on the text. For the others the result stays as the frame passed it in.
    if (pColumn == 1) byFlag(NameChanges(x), NameChanges(y));
    if (pColumn == 3) {
      // Sorts successes to the top; a failed item and one without a result count as equal.
      auto ok = [this](const Ref<IHierarchicalObject>& pItem) {
        const TRenameOutcome* r = ResultOf(pItem);
        return r && r->Code == 0;
      };
      byFlag(ok(x), ok(y));
    }
  };
  fPreviewFrame->OnEndOperation = [this](TVTOperationKind pKind) {
    // Other operations end here too, but only sorting changes the order of the rows.
    if (pKind != TVTOperationKind::okSortTree && pKind != TVTOperationKind::okSortNode) return;
    // Numbers follow the order the list shows.
    RebuildEntriesFromList();
    RequestPreview();
  };
  fPreviewFrame->PreviewList()->OnSelectionChanged = [this] { UpdateActions(); };
  fPreviewFrame->PreviewList()->setAcceptDrops(true);
  fPreviewFrame->PreviewList()->viewport()->setAcceptDrops(true);
  // Drag and drop events of a scrolling view go to its viewport, not to the dialog, so eventFilter
  // has to watch that widget.
  fPreviewFrame->PreviewList()->viewport()->installEventFilter(this);
  // Builds the item for a path below fRoots. Without roots it can only return null, which is why
  // LoadPaths makes sure of them before it hands paths to the frame.
  fPreviewFrame->ItemFactory = [this](const std::string& pPath) -> Ref<IHierarchicalObject> {
    if (!fRoots) return nullptr;
    return TBulkRename::ObjectForPath(pPath, fRoots);
  };

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(9, 0, 9, 0);
  buttons->addStretch(1);
  fButtonExecute = new QPushButton(this);
  fButtonExecute->setObjectName("ButtonExecute");
  fButtonUndo = new QPushButton(this);
  fButtonUndo->setObjectName("ButtonUndo");
  fButtonClose = new QPushButton(QTr("&Close"), this);
  fButtonClose->setObjectName("ButtonClose");
  fButtonClose->setToolTip(QTr("Save the current ruleset and close this dialog."));
  for (auto [button, action] : {std::pair{fButtonExecute, Action("ActionExecute")}, std::pair{fButtonUndo, Action("UndoAction")}}) {
    button->setText(action->text());
    button->setToolTip(action->toolTip());
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // Keeps the button in step whenever its action is enabled or disabled. The names are captured
    // anew with an initializer because structured bindings could not be captured directly before
    // C++20.
    connect(action, &QAction::changed, button, [button = button, action = action] { button->setEnabled(action->isEnabled()); });
  }
  connect(fButtonClose, &QPushButton::clicked, this, [this] { close(); });
  buttons->addWidget(fButtonExecute);
  buttons->addWidget(fButtonUndo);
  buttons->addWidget(fButtonClose);
  outer->addLayout(buttons);
  // The editor's widest row ("At position: 1 from the right") sets the panel's least width, so
  // that no caption is cut.
  rulePanel->setMinimumWidth(std::max(rulePanel->minimumWidth(), rulePanel->minimumSizeHint().width()));
}

// Builds one card per rule type and the scope choice below them. The card index, the index in the
// combo box and the number of the rule type are used as one and the same, so the cards must be
// added in the order Replace, Insert, Serialize, Delete, Uppercase/Lowercase; a new type goes at
// the end of all three.
QWidget* TRenamerDialog::BuildEditor() {
  auto* group = new QGroupBox(QTr("Con&figuration"), this);
  group->setObjectName("GroupBoxConfiguration");
  auto* layout = new QVBoxLayout(group);
  auto* typeRow = new QHBoxLayout();
  auto* typeLabel = new QLabel(QTr("Rule type:"), group);
  typeLabel->setObjectName("RuleTypeSelectionLabel");
  fComboBoxRenameRules = new QComboBox(group);
  fComboBoxRenameRules->setObjectName("ComboBoxRenameRules");
  fComboBoxRenameRules->setToolTip(QTr("Select between different types of renaming rules"));
  for (const char* item : {"Replace", "Insert", "Serialize", "Delete", "Uppercase/Lowercase"}) fComboBoxRenameRules->addItem(QTr(item));
  typeRow->addWidget(typeLabel);
  typeRow->addWidget(fComboBoxRenameRules, 1);
  layout->addLayout(typeRow);
  fCardPanel = new QStackedWidget(group);
  fCardPanel->setObjectName("CardPanel");
  layout->addWidget(fCardPanel);

  // The common way out of nearly every control on the cards: UserInputChanged reads the whole page
  // again, so no control has to know which setting it stands for.
  auto changed = [this] { UserInputChanged(); };
  auto edit = [&](QWidget* pParent, const char* pName, const char* pHint) {
    auto* e = new QLineEdit(pParent);
    e->setObjectName(pName);
    e->setToolTip(QTr(pHint));
    connect(e, &QLineEdit::textChanged, this, changed);
    return e;
  };
  auto check = [&](QWidget* pParent, const char* pName, const char* pCaption) {
    auto* c = new QCheckBox(QTr(pCaption), pParent);
    c->setObjectName(pName);
    connect(c, &QCheckBox::toggled, this, changed);
    return c;
  };
  auto radio = [&](QWidget* pParent, const char* pName, const char* pCaption, const char* pHint = "") {
    auto* r = new QRadioButton(QTr(pCaption), pParent);
    r->setObjectName(pName);
    if (*pHint) r->setToolTip(QTr(pHint));
    connect(r, &QRadioButton::toggled, this, [this, r] {
      // Choosing one radio button toggles two, the one going off and the one coming on. Only the
      // latter reports, so one click gives one update and the page is read when the new choice
      // stands.
      if (r->isChecked()) UserInputChanged();
    });
    return r;
  };
  auto spinChanged = [this](QSpinBox* pSpin, QAbstractButton* pLinked) {
    connect(pSpin, &QSpinBox::valueChanged, this, [this, pLinked] {
      // Changing the number also selects the option it belongs to, for example "At position:".
      // fEditing is raised for that, so that the option's own signal does not cause a second
      // update. While code fills the controls the option is left alone; otherwise loading a rule
      // without padding would tick the padding box.
      if (pLinked && !fEditing) {
        ++fEditing;
        pLinked->setChecked(true);
        --fEditing;
      }
      UserInputChanged();
    });
  };

  // Replace.
  auto* replace = new QWidget(fCardPanel);
  replace->setObjectName("CardReplace");
  auto* replaceForm = new QFormLayout(replace);
  fLabelSearchFor = new QLabel(QTr("Search for:"), replace);
  fLabelSearchFor->setObjectName("LabelSearchFor");
  EditSearchFor = edit(replace, "EditSearchFor", "Enter the text that should be replaced within the file names.");
  replaceForm->addRow(fLabelSearchFor, EditSearchFor);
  EditReplaceWith = edit(replace, "EditReplaceWith", "Enter the new text that replaces the old one.");
  replaceForm->addRow(QTr("Replace with:"), EditReplaceWith);
  CheckBoxUseRegExReplace = new QCheckBox(QTr("Use Regular Expression"), replace);
  CheckBoxUseRegExReplace->setObjectName("CheckBoxUseRegExReplace");
  CheckBoxUseRegExReplace->setToolTip(
      QTr("Check this option to search the file names for a certain pattern, using regular expressions."));
  connect(CheckBoxUseRegExReplace, &QCheckBox::toggled, this, [this](bool pOn) {
    // The caption follows the box even while fEditing is raised, so a loaded rule gets the right
    // label; only the exchange of the rule is held back then.
    fLabelSearchFor->setText(QTr(pOn ? "Expression:" : "Search for:"));
    // The edited rule becomes one of the other class.
    RuleTypeChanged();
  });
  replaceForm->addRow(CheckBoxUseRegExReplace);
  fCardPanel->addWidget(replace);

  // Insert.
  auto* insert = new QWidget(fCardPanel);
  insert->setObjectName("CardInsert");
  auto* insertForm = new QFormLayout(insert);
  EditInsert = edit(insert, "EditInsert", "This text becomes inserted into the filenames at the position that is specified below.");
  insertForm->addRow(QTr("Insert text:"), EditInsert);
  RadioButtonPrefix = radio(insert, "RadioButtonPrefix", "Prefix", "Prepend the specified text.");
  RadioButtonSuffix = radio(insert, "RadioButtonSuffix", "Suffix", "Append the specified text.");
  RadioButtonInsertAtPosition =
      radio(insert, "RadioButtonInsertAtPosition", "At position:", "Insert the specified text at a specific position within the filename.");
  SpinEditInsertPosition = Spin(insert, "SpinEditInsertPosition", 1);
  CheckBoxInsertFromRight = check(insert, "CheckBoxInsertFromRight", "from the right");
  spinChanged(SpinEditInsertPosition, RadioButtonInsertAtPosition);
  auto* insertRow = new QHBoxLayout();
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonPrefix, RadioButtonSuffix, RadioButtonInsertAtPosition,
                                                    SpinEditInsertPosition, CheckBoxInsertFromRight})
    insertRow->addWidget(w);
  insertRow->addStretch(1);
  insertForm->addRow(insertRow);
  fCardPanel->addWidget(insert);

  // Serialize.
  auto* serialize = new QWidget(fCardPanel);
  serialize->setObjectName("CardSerialize");
  auto* serializeForm = new QFormLayout(serialize);
  // The start value may be 0, while positions and lengths on these cards begin at 1.
  SpinEditStartValue = Spin(serialize, "SpinEditStartValue", 0);
  SpinEditStartValue->setToolTip(QTr("Select a start value for numbering the file names."));
  // No option belongs to the start value, so there is nothing to select and the change only
  // updates the rule.
  spinChanged(SpinEditStartValue, nullptr);
  serializeForm->addRow(QTr("Start value:"), SpinEditStartValue);
  RadioButtonSerializePrefix = radio(serialize, "RadioButtonSerializePrefix", "Prefix", "Numbers are prepended.");
  RadioButtonSerializeSuffix = radio(serialize, "RadioButtonSerializeSuffix", "Suffix", "Numbers are appended.");
  RadioButtonSerializeAtPosition = radio(serialize, "RadioButtonSerializeAtPosition", "At position:",
                                         "Numbers are inserted at the specified position within the file name.");
  SpinEditSerializeAtPosition = Spin(serialize, "SpinEditSerializeAtPosition", 1);
  CheckBoxSerializeFromRight = check(serialize, "CheckBoxSerializeFromRight", "from the right");
  spinChanged(SpinEditSerializeAtPosition, RadioButtonSerializeAtPosition);
  auto* serializeRow = new QHBoxLayout();
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonSerializePrefix, RadioButtonSerializeSuffix,
                                                    RadioButtonSerializeAtPosition, SpinEditSerializeAtPosition,
                                                    CheckBoxSerializeFromRight})
    serializeRow->addWidget(w);
  serializeRow->addStretch(1);
  serializeForm->addRow(serializeRow);
  CheckBoxPadToLength = check(serialize, "CheckBoxPadToLength", "Pad to length:");
  CheckBoxPadToLength->setToolTip(
      QTr("Add leading zeros up to the given length. Ensures that all inserted numbers have the same length."));
  SpinEditPadToLength = Spin(serialize, "SpinEditPadToLength", 1);
  // Entering a length ticks the box, as a length without the tick would have no effect:
  // CreateRuleFromPage passes 0 for an unticked box.
  spinChanged(SpinEditPadToLength, CheckBoxPadToLength);
  serializeForm->addRow(CheckBoxPadToLength, SpinEditPadToLength);
  fCardPanel->addWidget(serialize);

  // Delete.
  auto* del = new QWidget(fCardPanel);
  del->setObjectName("CardDelete");
  auto* delForm = new QFormLayout(del);
  RadioButtonDeleteText = radio(del, "RadioButtonDeleteText", "Text:");
  EditDeleteText = edit(del, "EditDeleteText", "Delete any occurence of the given text from the file name.");
  // textEdited comes only from typing, not from setText, so filling or clearing the field by code
  // does not switch the page to deleting text.
  connect(EditDeleteText, &QLineEdit::textEdited, this, [this] { RadioButtonDeleteText->setChecked(true); });
  delForm->addRow(RadioButtonDeleteText, EditDeleteText);
  RadioButtonDeletePosition = radio(del, "RadioButtonDeletePosition", "From position: ",
                                    "Delete any text from the file name at a certain position. Specify the position and how "
                                    "many characters should be removed.");
  SpinEditDeletePosition = Spin(del, "SpinEditDeletePosition", 1);
  SpinEditDeleteLength = Spin(del, "SpinEditDeleteLength", 1);
  spinChanged(SpinEditDeletePosition, RadioButtonDeletePosition);
  spinChanged(SpinEditDeleteLength, RadioButtonDeletePosition);
  CheckBoxDeleteFromRight = check(del, "CheckBoxDeleteFromRight", "from the right");
  auto* delRow = new QHBoxLayout();
  auto* to = new QLabel(QTr("to"), del);
  to->setObjectName("LabelDeleteLength");
  for (QWidget* w : std::initializer_list<QWidget*>{SpinEditDeletePosition, to, SpinEditDeleteLength, CheckBoxDeleteFromRight})
    delRow->addWidget(w);
  delRow->addStretch(1);
  delForm->addRow(RadioButtonDeletePosition, delRow);
  CheckBoxUseRegExDelete = new QCheckBox(QTr("Use Regular Expression"), del);
  CheckBoxUseRegExDelete->setObjectName("CheckBoxUseRegExDelete");
  CheckBoxUseRegExDelete->setToolTip(CheckBoxUseRegExReplace->toolTip());
  // Expressions only apply to deleting text, so that option is selected along with the box. Unlike
  // on the replace card no rule has to be exchanged, because TDeleteRule covers both and takes the
  // expression as a flag; a plain update is enough.
  connect(CheckBoxUseRegExDelete, &QCheckBox::toggled, this, [this](bool pOn) {
    RadioButtonDeleteText->setText(QTr(pOn ? "Expression:" : "Text:"));
    ++fEditing;
    RadioButtonDeleteText->setChecked(true);
    --fEditing;
    UserInputChanged();
  });
  delForm->addRow(CheckBoxUseRegExDelete);
  fCardPanel->addWidget(del);

  // Upper and lower case.
  auto* cases = new QWidget(fCardPanel);
  cases->setObjectName("CardUpperLowerCase");
  auto* caseLayout = new QVBoxLayout(cases);
  RadioButtonUppercase = radio(cases, "RadioButtonUppercase", "To Uppercase");
  RadioButtonLowerCase = radio(cases, "RadioButtonLowerCase", "To Lowercase");
  RadioButtonFirstLetterUppercase = radio(cases, "RadioButtonFirstLetterUppercase", "First letter Uppercase");
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonUppercase, RadioButtonLowerCase, RadioButtonFirstLetterUppercase})
    caseLayout->addWidget(w);
  caseLayout->addStretch(1);
  fCardPanel->addWidget(cases);

  // Each page's radio buttons are one group.
  for (auto buttons : {std::initializer_list<QRadioButton*>{RadioButtonPrefix, RadioButtonSuffix, RadioButtonInsertAtPosition},
                       {RadioButtonSerializePrefix, RadioButtonSerializeSuffix, RadioButtonSerializeAtPosition},
                       {RadioButtonDeleteText, RadioButtonDeletePosition},
                       {RadioButtonUppercase, RadioButtonLowerCase, RadioButtonFirstLetterUppercase}}) {
    auto* g = new QButtonGroup(this);
    for (QRadioButton* b : buttons) g->addButton(b);
  }

  auto* scope = new QGroupBox(group);
  scope->setObjectName("RadioButtonGroupNameAndOrExtension");
  auto* scopeLayout = new QHBoxLayout(scope);
  RadioButtonFileNameOnly = radio(scope, "RadioButtonFileNameOnly", "", "Apply renaming rule to the file name only. The file extension will be ignored.");
  RadioButtonFileNameAndExtension = radio(scope, "RadioButtonFileNameAndExtension", "",
                                          "Apply renaming rule to the full name, including file name and extension.");
  RadioButtonExtensionOnly = radio(scope, "RadioButtonExtensionOnly", "", "Apply renaming rule to the file extension only. The file name will be ignored.");
  RadioButtonFileNameOnly->setText(Q(TRenamingScopeHelper::ToCaption(S::FileNameOnly)));
  RadioButtonFileNameAndExtension->setText(Q(TRenamingScopeHelper::ToCaption(S::FileNameAndExtension)));
  RadioButtonExtensionOnly->setText(Q(TRenamingScopeHelper::ToCaption(S::ExtensionOnly)));
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonFileNameOnly, RadioButtonFileNameAndExtension, RadioButtonExtensionOnly})
    scopeLayout->addWidget(w);
  scopeLayout->addStretch(1);
  layout->addWidget(scope);

  // The first choices would otherwise count as input and add a rule to the list before the user
  // has done anything.
  ++fEditing;
  RadioButtonPrefix->setChecked(true);
  RadioButtonSerializePrefix->setChecked(true);
  RadioButtonDeletePosition->setChecked(true);
  RadioButtonUppercase->setChecked(true);
  RadioButtonFileNameOnly->setChecked(true);
  --fEditing;
  connect(fComboBoxRenameRules, &QComboBox::currentIndexChanged, this, [this](int pIndex) {
    if (fEditing) return;
    // The page has to change before RuleTypeChanged, which reads the new rule from the card that
    // is showing.
    ShowPage(pIndex);
    RuleTypeChanged();
  });
  return group;
}

// ---- Model -----------------------------------------------------------------------------------

void TRenamerDialog::InitializeModel(const THierarchicalObjects& pItems) {
  // The old shared block is given up, not reused: a worker still planning for the former items
  // sees the mark and stops, and what it may have queued already is ignored.
  if (fShared) fShared->Disposed = true;
  if (fUpdateAggregator) fUpdateAggregator->Dispose();
  fPreviewFrame->ClearItems();
  fEntries.clear();
  fKeys.clear();
  for (const Ref<IHierarchicalObject>& item : pItems)
    if (item) AddEntry(item);
  fRuleBeingEdited = nullptr;
  fRenameResults.clear();
  fOriginalNames.clear();
  fProcessed.clear();
  ReleaseOffMainThread(std::exchange(fPreview, nullptr));
  ReleaseOffMainThread(std::exchange(fCandidates, nullptr));
  // A fresh block starts with its mark unset and no candidates, so the worker has nothing to do
  // until RequestPreview fills it.
  fShared = std::make_shared<TShared>();
  fShared->Dialog = this;
  // The worker holds this copy and not the window. The block thus lives as long as the worker
  // needs it, even if the window is closed or destroyed in between.
  std::shared_ptr<TShared> shared = fShared;
  fUpdateAggregator = Make<TUpdateAggregator>(
      [shared] {
        std::shared_ptr<const std::vector<TRenameCandidate>> candidates;
        std::vector<IHierarchicalObject*> keys;
        TRenamingConfigurations rules;
        uint64_t generation = 0;
        {
          // Takes one consistent copy and lets go of the lock before planning, which can take
          // long; otherwise RequestPreview would block the main thread for that time. The names
          // are shared through the pointer and not copied.
          std::lock_guard<std::mutex> lock(shared->Lock);
          candidates = shared->Candidates;
          keys = shared->Keys;
          rules = shared->Rules;
          generation = shared->Generation;
        }
        // Nothing was requested yet, or the window has gone.
        if (!candidates || shared->Disposed) return;
        auto preview = std::make_shared<TPreview>();
        preview->Candidates = candidates;
        preview->HasRules = !rules.empty();
        preview->Generation = generation;
        try {
          // CreateRules makes rules of the worker's own from the configurations. The rules in
          // fRules are changed on the main thread and hold running state, so they must not be used
          // here. The callback stops the plan as soon as a newer request exists: with Requested at
          // 6, generation 5 is given up.
          preview->Outcomes = TBulkRename::Plan(*candidates, CreateRules(rules), [&shared, generation] {
            return shared->Disposed || shared->Requested.load() != generation;
          });
        } catch (const std::exception& e) {
          TDebug::Log(std::string("TRenamerDialog.UpdatePreview: ") + e.what());
          // A failed plan leaves the window with the preview it has; the exception must not leave
          // the worker.
          return;
        }
        // PreviewOf uses one index for items and outcomes, so a list of another length, such as
        // from a plan that was stopped, cannot be used.
        if (preview->Outcomes.size() != candidates->size()) return;
        preview->Keys = std::move(keys);
        preview->IndexOf.reserve(preview->Keys.size());
        // Built here on the worker, so that the main thread is spared the work for long lists.
        for (size_t i = 0; i < preview->Keys.size(); ++i) preview->IndexOf.emplace(preview->Keys[i], i);
        TMainThreadQueue::Queue([shared, preview] {
          // Asked again on the main thread, since the window may have closed or taken new items
          // while the result was waiting in the queue.
          if (!shared->Disposed && shared->Dialog) shared->Dialog->PreviewArrived(preview);
        });
      },
      true, 100, true);
}

void TRenamerDialog::AddEntry(const Ref<IHierarchicalObject>& pItem) {
  // Reads the name once and keeps it in the entry, so later previews work from the cached name
  // instead of asking each item again.
  TRenameCandidate name = TRenameCandidate::Of(pItem);
  // An item whose path is already listed is left out; renaming the same path twice in one batch
  // could not work. The path has to be taken before the name is moved into the entry.
  if (!fKeys.insert(name.Path()).second) return;
  fEntries.push_back({pItem, std::move(name)});
}

// Same order as fEntries. ExecuteRename pairs outcomes with this list by index, and sequence
// numbers are given out in this order.
THierarchicalObjects TRenamerDialog::Items() const {
  THierarchicalObjects items;
  items.reserve(fEntries.size());
  for (const TEntry& e : fEntries) items.push_back(e.Item);
  return items;
}

// Brings fEntries into the order the list shows after sorting. If the rows read b, a, then b gets
// the first number of a sequence rule. Rows without an item are passed over, and paths are checked
// for duplicates anew.
void TRenamerDialog::RebuildEntriesFromList() {
  TVirtualStringTreeEx* list = fPreviewFrame->PreviewList();
  std::vector<TEntry> entries;
  entries.reserve(fEntries.size());
  std::unordered_map<IHierarchicalObject*, size_t> at;
  for (size_t i = 0; i < fEntries.size(); ++i) at.emplace(fEntries[i].Item.Get(), i);
  fKeys.clear();
  for (PVirtualNode node = list->GetFirst(); node; node = list->GetNextSibling(node)) {
    Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(node);
    if (!item) continue;
    auto found = at.find(item.Get());
    // An item already known keeps its cached name, copied from the old entry; only one that was
    // not in fEntries is asked again.
    TRenameCandidate name = found != at.end() ? fEntries[found->second].Name : TRenameCandidate::Of(item);
    if (!fKeys.insert(name.Path()).second) continue;
    entries.push_back({item, std::move(name)});
  }
  fEntries = std::move(entries);
  // The snapshot still has the former order. Dropping it makes RequestPreview build a new one and
  // PreviewArrived turn away results for the old one.
  ReleaseOffMainThread(std::exchange(fCandidates, nullptr));
}

// Fills both lists from the saved rules and from fEntries, so InitializeModel must have run
// before. It is called whenever the window is shown and when a visible window takes over new
// items; rules not yet saved to the options are lost here.
void TRenamerDialog::InitializeLists() {
  TVirtualStringTreeEx* rules = fRulesList->ListView();
  rules->Clear();
  fPreviewFrame->ClearItems();
  LoadRulesFromOptions();
  rules->ClearSelection();
  THierarchicalObjects items = Items();
  fPreviewFrame->InitializeWithObjects(items);
  RequestPreview();
  UpdateActions();
}

void TRenamerDialog::DoShow() {
  if (!fRoots) {
    // The caller may supply the roots its items belong to. If it has no handler or hands back
    // nothing, the window makes its own and remembers that in fRootsCreated, so that DoClose knows
    // what it has to dispose of.
    if (fOnGetRoots) fOnGetRoots(this, fRoots);
    if (!fRoots) {
      fRoots = Ref<IScanRoots>(Make<TDSMCustomRoots>());
      fRootsCreated = true;
    }
  }
  // The frame needs the roots before InitializeLists gives it items.
  fPreviewFrame->SetRoots(fRoots);
  TKIVForm::DoShow();
  ShowPage(0);
  ++fEditing;
  fComboBoxRenameRules->setCurrentIndex(0);
  --fEditing;
  InitializeLists();
  EditSearchFor->setFocus();
}

void TRenamerDialog::DoClose(TCloseAction& pAction) {
  // Has to come first: further down fRules is emptied, and saving after that would store an empty
  // list over the user's rules.
  SaveRulesToOptions();
  // Stops the worker before the data it was planning for is dropped. The window object may live
  // on, and InitializeModel then sets up a new block.
  if (fShared) fShared->Disposed = true;
  if (fUpdateAggregator) fUpdateAggregator->Dispose();
  fRulesList->ListView()->Clear();
  fPreviewFrame->ClearItems();
  fEntries.clear();
  fKeys.clear();
  fRules.clear();
  fRuleBeingEdited = nullptr;
  fRenameResults.clear();
  fOriginalNames.clear();
  fProcessed.clear();
  ReleaseOffMainThread(std::exchange(fPreview, nullptr));
  ReleaseOffMainThread(std::exchange(fCandidates, nullptr));
  // Only roots made by this window are disposed of; those from the caller still belong to the
  // caller and are merely let go.
  if (fRootsCreated && fRoots)
    if (Ref<IDisposable> disposable = Query<IDisposable>(fRoots)) disposable->Dispose();
  // Left empty so that the next DoShow asks its handler again, which may by then be a different
  // one.
  fRoots = nullptr;
  fRootsCreated = false;
  TKIVForm::DoClose(pAction);
}

void TRenamerDialog::ShowRenameDialog(QWidget* pOwner, const THierarchicalObjects& pHierarchicalObjects,
                                      TGetRootsEvent pOnGetRoots, TCloseEvent pOnClose) {
  TRenamerDialog* dialog = gInstance;
  if (dialog) {
    // InitializeLists below reads the rules back from the options, so the current ones are stored
    // first or the user's edits would vanish. A hidden window saved them when it was closed.
    if (dialog->isVisible()) dialog->SaveRulesToOptions();
    dialog->InitializeModel(pHierarchicalObjects);
    // A hidden window does this in DoShow, once it appears.
    if (dialog->isVisible()) dialog->InitializeLists();
  } else {
    dialog = new TRenamerDialog(pOwner, pHierarchicalObjects);
    gInstance = dialog;
  }
  // Both handlers are in place before show, because DoShow calls the one for the roots.
  dialog->OnClose = std::move(pOnClose);
  dialog->fOnGetRoots = std::move(pOnGetRoots);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

// Accepts local files dragged onto the preview list. Returning true keeps the event from the list
// itself; events of other widgets or other kinds go on to the base class.
bool TRenamerDialog::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (!fPreviewFrame || pWatched != fPreviewFrame->PreviewList()->viewport()) return TKIVForm::eventFilter(pWatched, pEvent);
  const QEvent::Type type = pEvent->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return TKIVForm::eventFilter(pWatched, pEvent);
  auto* drop = static_cast<QDropEvent*>(pEvent);
  std::vector<std::string> paths;
  if (const QMimeData* data = drop->mimeData(); data && data->hasUrls())
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  // Nothing here is a local file, such as a web address or plain text: the drag is refused, but
  // the event still counts as handled.
  if (paths.empty()) {
    pEvent->ignore();
    return true;
  }
  // Always a copy, because a program that is told its drag ended as a move may delete the files on
  // its side.
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  // The enter and move events only need the answer that a drop is welcome; loading waits for the
  // drop itself.
  if (type == QEvent::Drop) LoadPaths(paths);
  return true;
}

void TRenamerDialog::LoadPaths(const std::vector<std::string>& pPaths) {
  // Paths can come in while no roots are set. As in DoShow, roots made here are marked as the
  // window's own.
  if (!fRoots) {
    fRoots = Ref<IScanRoots>(Make<TDSMCustomRoots>());
    fRootsCreated = true;
    fPreviewFrame->SetRoots(fRoots);
  }
  TVirtualStringTreeEx* list = fPreviewFrame->PreviewList();
  // The number of rows before loading marks where the new ones begin: with 3 rows before and 2
  // paths added, the rows at index 3 and 4 go to AddEntry.
  const size_t before = list->GetRootNodeCount();
  fPreviewFrame->LoadPaths(pPaths);
  // The frame appended the new ones.
  size_t index = 0;
  for (PVirtualNode node = list->GetFirst(); node; node = list->GetNextSibling(node), ++index)
    if (index >= before)
      if (Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(node)) AddEntry(item);
  // The snapshot lacks the new entries and has to be built again.
  ReleaseOffMainThread(std::exchange(fCandidates, nullptr));
  RequestPreview();
  UpdateActions();
}

// Hands the current state to the worker; call it after each change to items or rules. A change to
// fEntries must also reset fCandidates, as the snapshot is only rebuilt when it is empty. A change
// to the rules alone reuses it, which keeps typing quick with long lists.
void TRenamerDialog::RequestPreview() {
  if (!fShared || !fUpdateAggregator) return;
  if (!fCandidates) {
    auto candidates = std::make_shared<std::vector<TRenameCandidate>>();
    candidates->reserve(fEntries.size());
    // A copy the worker can read without a lock, since nobody changes it once it is stored in
    // fCandidates.
    for (const TEntry& e : fEntries) candidates->push_back(e.Name);
    fCandidates = std::move(candidates);
  }
  std::vector<IHierarchicalObject*> keys;
  keys.reserve(fEntries.size());
  // Same order as the candidates; the worker joins the two by index.
  for (const TEntry& e : fEntries) keys.push_back(e.Item.Get());
  std::shared_ptr<const std::vector<TRenameCandidate>> previous;
  {
    std::lock_guard<std::mutex> lock(fShared->Lock);
    // The former snapshot is taken out here and released only after the lock is gone, so that the
    // worker is not kept waiting.
    previous = std::exchange(fShared->Candidates, fCandidates);
    fShared->Keys = std::move(keys);
    // Configurations are plain values, so later edits to the rules do not reach into a plan that
    // is running.
    fShared->Rules = ConfigurationsOf(fRules);
    // Raising the counter tells a running plan that it is out of date. Doing so inside the lock
    // ties the new number to exactly these names and rules.
    fShared->Generation = ++fShared->Requested;
  }
  ReleaseOffMainThread(std::move(previous));
  // Called outside the lock, which the worker takes for itself.
  fUpdateAggregator->Execute();
}

void TRenamerDialog::PreviewArrived(std::shared_ptr<const TPreview> pPreview) {
  // A preview of items that changed since is of no use.
  if (pPreview->Candidates != fCandidates) return ReleaseOffMainThread(std::move(pPreview));
  // Only the items are compared above, so a result for slightly older rules can show until the
  // newest arrives. The preview it replaces goes to a thread of its own to be freed.
  ReleaseOffMainThread(std::exchange(fPreview, std::move(pPreview)));
  // A repaint is all it takes, as the callbacks read texts and colours from fPreview.
  fPreviewFrame->PreviewList()->viewport()->update();
  UpdateActions();
}

// Waits on the main thread until the preview matches both the current items and the newest
// request, and gives false when the time is up. Events are handled meanwhile, so user input or
// other queued work can change the window before this returns.
bool TRenamerDialog::WaitForPreview(int pTimeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < pTimeoutMs) {
    if (fPreview && fPreview->Candidates == fCandidates && fShared && fPreview->Generation == fShared->Requested.load())
      return true;
    // The result arrives through the main thread's own queue, so simply sleeping here would hold
    // up the very thing being waited for.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize();
    QThread::msleep(2);
  }
  return false;
}

// The pointer leads into fPreview and is only good until the next preview replaces it, so use it
// at once and do not keep it. Null means that no plan covers the item yet.
const TRenameOutcome* TRenamerDialog::PreviewOf(const Ref<IHierarchicalObject>& pItem) const {
  if (!fPreview || !pItem) return nullptr;
  auto found = fPreview->IndexOf.find(pItem.Get());
  return found == fPreview->IndexOf.end() ? nullptr : &fPreview->Outcomes[found->second];
}

// Gives the outcome of the last run, or null for an item that was not processed or whose result an
// undo has cleared. The pointer is valid until fRenameResults changes.
const TRenameOutcome* TRenamerDialog::ResultOf(const Ref<IHierarchicalObject>& pItem) const {
  auto found = fRenameResults.find(pItem.Get());
  return found == fRenameResults.end() ? nullptr : &found->second;
}

// Without a preview the new name counts as empty, so the answer is yes for an item still waiting
// for its plan. Callers that need to tell the two apart ask PreviewOf first.
bool TRenamerDialog::NameChanges(const Ref<IHierarchicalObject>& pItem) const {
  const TRenameOutcome* preview = PreviewOf(pItem);
  return TRenameCandidate::Of(pItem).Name != (preview ? preview->NewName : std::string());
}

std::vector<std::string> TRenamerDialog::RowTexts(const Ref<IHierarchicalObject>& pItem) {
  // One text per column. The second stays empty because that column only shows an icon.
  std::vector<std::string> texts(4);
  texts[0] = TRenameCandidate::Of(pItem).Name;
  const TRenameOutcome* preview = PreviewOf(pItem);
  // Three cases: no rules leave the column empty, rules without a finished plan show that it is
  // being worked on, and otherwise the planned name appears.
  if (!fRules.empty()) texts[2] = preview ? preview->NewName : Tr("calculating...");
  // The status of a real run has priority; a plan only speaks up here when it foresees a failure.
  if (const TRenameOutcome* result = ResultOf(pItem)) texts[3] = result->Text();
  else if (preview && preview->Code) texts[3] = preview->Text();
  return texts;
}

// Has to be called after each change to rules, items, selection or results, as nothing else
// decides which actions are open. A run needs one active rule and one item at least.
void TRenamerDialog::UpdateActions() {
  bool active = std::any_of(fRules.begin(), fRules.end(), [](const Ref<IRenamingRule>& r) { return r->IsActive(); });
  Action("ActionExecute")->setEnabled(active && !fEntries.empty());
  // Both maps are needed: the results show that a run took place, the names are what an undo goes
  // back to.
  Action("UndoAction")->setEnabled(!fRenameResults.empty() && !fOriginalNames.empty());
  const bool selection = fPreviewFrame->PreviewList()->SelectedCount() > 0;
  // The two actions for the full report are missing from this list on purpose: BuildFullReport
  // takes all items when fewer than two are selected.
  for (const char* name : {"RemoveSelectedItemAction", "CopyOldNamesToClipboardAction", "CopyOldFullPathsToClipboardAction",
                           "CopyNewNamesToClipboardAction", "CopyNewFullPathsToClipboardAction", "ExportOriginalNamesAction",
                           "ExportOldFullpathsAction", "ExportNewNameAction", "ExportNewFullPathsAction"})
    Action(name)->setEnabled(selection);
  fButtonExecute->setEnabled(Action("ActionExecute")->isEnabled());
  fButtonUndo->setEnabled(Action("UndoAction")->isEnabled());
}

// ---- Runs ------------------------------------------------------------------------------------

void TRenamerDialog::ExecuteRename() {
  if (fEntries.empty()) return;
  // Holds its own references for the whole run and fixes the order, so that outcomes[i] below
  // belongs to items[i].
  THierarchicalObjects items = Items();
  Ref<IKivProgressControl> progress = NewProgressControlForUnit(
      TProgressDialogOptions{TProgressDialogOption::pdModal, TProgressDialogOption::pdAutoTime, TProgressDialogOption::pdNoMinimize},
      {}, this);
  progress->SetMax(static_cast<int>(items.size()));
  const std::string renaming = Tr("Renaming");
  // The names come from the rules and the names the items have now, never from the preview.
  std::vector<TRenameOutcome> outcomes =
      TBulkRename::Execute(items, ConfigurationsOf(fRules), [&](size_t, const std::string& pOldName) {
        // Returning true asks the run to stop; the items it did not get to come back with the code
        // Cancelled.
        if (progress->IsCancellationRequested()) return true;
        progress->StepIt(1, renaming + ": " + pOldName, {});
        return false;
      });
  // Closed before the closing message, so that two modal windows do not stand over each other.
  progress->Close();
  fRenameResults.clear();
  int renamed = 0, failed = 0;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const TRenameOutcome& o = outcomes[i];
    // An item the run never reached keeps its name and gets no status, neither success nor
    // failure.
    if (o.Code == TBulkRename::Cancelled) continue;
    IHierarchicalObject* key = items[i].Get();
    // Replaces the name of an earlier run, so undo leads back by one run: after a to b and then b
    // to c, it restores b.
    fOriginalNames[key] = o.OldName;
    fRenameResults[key] = o;
    fProcessed.push_back(items[i]);
    if (o.Renamed()) ++renamed;
    if (o.Code) ++failed;
  }
  // Renamed items have new paths. Without this the duplicate test would still go by the old ones,
  // and the preview would start from names that no longer exist.
  fKeys.clear();
  for (TEntry& e : fEntries) {
    e.Name = TRenameCandidate::Of(e.Item);
    fKeys.insert(e.Name.Path());
  }
  ReleaseOffMainThread(std::exchange(fCandidates, nullptr));
  std::string lower = FormatPlaceholders2(Tr("{0} out of {1} items were renamed"), std::to_string(renamed),
                                          std::to_string(fEntries.size()));
  if (failed > 0)
    lower += "\r\n\r\n" + FormatPlaceholders2(Tr("{0} items could not be renamed. The column \"{1}\" indicates which items have failed"),
                                              std::to_string(failed), Tr("Last operation status"));
  // The rules now apply to the new names, so the list shows what a second run would do: a rule
  // that adds a prefix announces that prefix once more.
  RequestPreview();
  UpdateActions();
  fPreviewFrame->PreviewList()->viewport()->update();
  // Comes last because the message blocks until it is answered; list and buttons behind it are up
  // to date by then.
  TDialog::Show(Tr("Rename operation finished"), lower, TKivDialogType::dtInformation, {TKivDialogButton::dbOk},
                TKivDialogResult::drOk);
}

void TRenamerDialog::UndoRename() {
  THierarchicalObjects items;
  std::vector<std::string> names;
  // Goes through the entries and not through the map, so items no longer in the list are left out.
  // The two lists filled here are matched by index.
  for (const TEntry& e : fEntries) {
    auto found = fOriginalNames.find(e.Item.Get());
    if (found == fOriginalNames.end()) continue;
    items.push_back(e.Item);
    names.push_back(found->second);
  }
  Ref<IKivProgressControl> progress = NewProgressControlForUnit(
      TProgressDialogOptions{TProgressDialogOption::pdModal, TProgressDialogOption::pdAutoTime, TProgressDialogOption::pdNoMinimize},
      {}, this);
  progress->SetMax(static_cast<int>(items.size()));
  progress->Show();
  const std::string undoing = Tr("Undo renaming");
  // Takes the names as given and applies no rules, so the rules may have been changed or deleted
  // since the run.
  std::vector<TRenameOutcome> outcomes = TBulkRename::RenameTo(items, names, [&](size_t, const std::string& pOldName) {
    if (progress->IsCancellationRequested()) return true;
    progress->StepIt(1, undoing + ": " + pOldName, {});
    return false;
  });
  progress->Close();
  const bool error = std::any_of(outcomes.begin(), outcomes.end(), [](const TRenameOutcome& o) { return o.Code != 0; });
  // Cleared whatever the outcome, so one run can be undone once; UpdateActions then closes the
  // action.
  fOriginalNames.clear();
  fRenameResults.clear();
  fProcessed.clear();
  fKeys.clear();
  // The items carry other names again, so cached names and paths are read anew as after a run.
  for (TEntry& e : fEntries) {
    e.Name = TRenameCandidate::Of(e.Item);
    fKeys.insert(e.Name.Path());
  }
  ReleaseOffMainThread(std::exchange(fCandidates, nullptr));
  RequestPreview();
  UpdateActions();
  fPreviewFrame->PreviewList()->viewport()->update();
  if (error)
    TDialog::ShowError(Tr("An error occurred during the last \"Undo\" operation. One or more files could not be named back "
                          "to their original name."),
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

std::vector<Ref<IHierarchicalObject>> TRenamerDialog::SelectedItems() const {
  std::vector<Ref<IHierarchicalObject>> items;
  for (PVirtualNode node : fPreviewFrame->PreviewList()->GetSelectedNodes(true))
    if (Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(node)) items.push_back(item);
  return items;
}

void TRenamerDialog::RemoveSelectedItems() {
  TVirtualStringTreeEx* list = fPreviewFrame->PreviewList();
  list->BeginUpdate();
  // The selected nodes are collected before the first is deleted, since deleting changes the
  // selection.
  std::vector<PVirtualNode> nodes = list->GetSelectedNodes(true);
  std::unordered_set<IHierarchicalObject*> gone;
  for (PVirtualNode node : nodes) {
    if (Ref<IHierarchicalObject> item = fPreviewFrame->ItemOf(node)) {
      // Pointers serve as keys after the rows are gone. The entries still hold their references
      // until the loop below has finished, so none of them can turn into another object meanwhile.
      gone.insert(item.Get());
      fRenameResults.erase(item.Get());
      fOriginalNames.erase(item.Get());
    }
    list->DeleteNode(node);
  }
  list->EndUpdate();
  std::vector<TEntry> kept;
  // Built again from the entries that stay, so that a removed path can be added later without
  // counting as a duplicate.
  fKeys.clear();
  for (TEntry& e : fEntries)
    if (!gone.count(e.Item.Get())) {
      fKeys.insert(e.Name.Path());
      kept.push_back(std::move(e));
    }
  fEntries = std::move(kept);
  ReleaseOffMainThread(std::exchange(fCandidates, nullptr));
  RequestPreview();
  UpdateActions();
}

// ---- Rules -----------------------------------------------------------------------------------

TRenamingScope TRenamerDialog::ChosenScope() const {
  if (RadioButtonFileNameAndExtension->isChecked()) return S::FileNameAndExtension;
  if (RadioButtonFileNameOnly->isChecked()) return S::FileNameOnly;
  return S::ExtensionOnly;
}

// Goes to the card of the rule being edited, or to the first one, Replace, when there is none.
void TRenamerDialog::ShowNormalPage() {
  ShowPage(fRuleBeingEdited ? static_cast<int>(fRuleBeingEdited->GetConfiguration().RenamingType) : 0);
}

void TRenamerDialog::ShowPage(int pIndex) {
  // Numbers outside the five cards are pulled to the nearest one, so 7 shows the last card.
  fCardPanel->setCurrentIndex(std::clamp(pIndex, 0, 4));
  // The combo box would otherwise report the change as the user's choice and RuleTypeChanged would
  // exchange the edited rule.
  ++fEditing;
  fComboBoxRenameRules->setCurrentIndex(std::clamp(pIndex, 0, 4));
  --fEditing;
}

// Builds a new rule from the visible card and the scope, without touching fRules or the list.
// Cards hidden behind it play no part. The result says nothing of the former active state, so
// callers that replace a rule have to carry that over.
Ref<IRenamingRule> TRenamerDialog::CreateRuleFromPage() {
  const S scope = ChosenScope();
  switch (fCardPanel->currentIndex()) {
  case 0: {
    const std::string search = EditSearchFor->text().toStdString(), replace = EditReplaceWith->text().toStdString();
    // Plain and expression replacement are two classes, which is why ticking the box exchanges the
    // rule instead of updating it.
    if (CheckBoxUseRegExReplace->isChecked()) return Ref<IRenamingRule>(Make<TReplaceRuleRegEx>(search, replace, scope));
    return Ref<IRenamingRule>(Make<TReplaceRule>(search, replace, scope));
  }
  case 1: {
    const bool at = RadioButtonInsertAtPosition->isChecked();
    // Prefix and suffix are stored as position 1 counted from the left or from the right. The box
    // for the right side only matters when a position is chosen.
    const bool fromLeft = at ? !CheckBoxInsertFromRight->isChecked() : !RadioButtonSuffix->isChecked();
    return Ref<IRenamingRule>(
        Make<TInsertRule>(EditInsert->text().toStdString(), at ? SpinEditInsertPosition->value() : 1, fromLeft, scope));
  }
  case 2: {
    const bool at = RadioButtonSerializeAtPosition->isChecked();
    const bool fromLeft = at ? !CheckBoxSerializeFromRight->isChecked() : !RadioButtonSerializeSuffix->isChecked();
    // A length of 0 stands for no padding. The position falls back to 1 unless its option is
    // chosen, whatever the spin box still shows.
    return Ref<IRenamingRule>(Make<TSequencerRule>(SpinEditStartValue->value(), at ? SpinEditSerializeAtPosition->value() : 1,
                                                   CheckBoxPadToLength->isChecked() ? SpinEditPadToLength->value() : 0,
                                                   fromLeft, scope));
  }
  case 3:
    // The same class is built in two ways: by text or expression, or by position and length.
    if (RadioButtonDeleteText->isChecked())
      return Ref<IRenamingRule>(Make<TDeleteRule>(EditDeleteText->text().toStdString(), CheckBoxUseRegExDelete->isChecked(), scope));
    return Ref<IRenamingRule>(Make<TDeleteRule>(SpinEditDeletePosition->value(), SpinEditDeleteLength->value(),
                                                !CheckBoxDeleteFromRight->isChecked(), scope));
  case 4:
    return Ref<IRenamingRule>(Make<TUpperLowercaseRule>(RadioButtonUppercase->isChecked()   ? TCaseMode::ToUpper
                                                        : RadioButtonLowerCase->isChecked() ? TCaseMode::ToLower
                                                                                            : TCaseMode::FirstLetterToUpper,
                                                        scope));
  // Also met when the stack has no current card, as its index is then -1.
  default: throw EUnknownValueException("Unknown page selected. Cannot create rule from current UI set.");
  }
}

// Puts a rule at the same index in fRules and in the list; both must keep the same order, because
// rules are applied as fRules has them while the user sees the nodes. An index past the end
// appends.
void TRenamerDialog::InsertRule(const Ref<IRenamingRule>& pRule, size_t pIndex) {
  pIndex = std::min(pIndex, fRules.size());
  fRules.insert(fRules.begin() + static_cast<ptrdiff_t>(pIndex), pRule);
  TVirtualStringTreeEx* list = fRulesList->ListView();
  // Selecting the new row would otherwise reach RuleClicked, which clears the editor and loads a
  // rule while this one is only half set up.
  ++fEditing;
  PVirtualNode before = list->GetFirst();
  // Walks to the node now standing at the index. When the list ends first there is none, and the
  // rule is added as the last child.
  for (size_t i = 0; before && i < pIndex; ++i) before = list->GetNextSibling(before);
  PVirtualNode node = before ? list->InsertNode(before, false) : list->AddChild(nullptr);
  list->SetNodeRef(node, pRule);
  list->SetCheckType(node, TCheckType::ctCheckBox);
  list->SetCheckState(node, pRule->IsActive() ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
  list->ClearSelection();
  list->SetSelected(node, true);
  --fEditing;
  // Makes this the edited rule. Without it, the next keystroke would find no rule to change and
  // UserInputChanged would add another.
  EditRule(pRule);
  RequestPreview();
  UpdateActions();
}

// Loads a rule into the editor and makes it the target of further input. With null it only forgets
// the former one and leaves the controls as they are.
void TRenamerDialog::EditRule(const Ref<IRenamingRule>& pRule) {
  fRuleBeingEdited = pRule;
  if (!pRule) return;
  const C c = pRule->GetConfiguration();
  // Each control set below sends its signal. With the counter at zero the first of them would read
  // the half-filled page and write it back into the rule.
  ++fEditing;
  (c.Scope == S::FileNameAndExtension ? RadioButtonFileNameAndExtension
   : c.Scope == S::FileNameOnly       ? RadioButtonFileNameOnly
                                      : RadioButtonExtensionOnly)
      ->setChecked(true);
  const int page = static_cast<int>(c.RenamingType);
  ShowPage(page);
  // Reverses the coding in CreateRuleFromPage: from 2 on the number is shown as a position, while
  // 1 means prefix or suffix. A rule entered as "at position 1" from the left therefore comes back
  // as a prefix, which has the same effect.
  auto position = [&](QRadioButton* pAt, QSpinBox* pSpin, QCheckBox* pFromRight, QRadioButton* pPrefix, QRadioButton* pSuffix) {
    if (c.Position >= 2) {
      pAt->setChecked(true);
      pSpin->setValue(c.Position);
      pFromRight->setChecked(!c.UsePositionFromLeft);
    } else {
      (c.UsePositionFromLeft ? pPrefix : pSuffix)->setChecked(true);
    }
  };
  switch (c.RenamingType) {
  case RT::ReplaceRule:
    EditSearchFor->setText(Q(c.RemoveString));
    EditReplaceWith->setText(Q(c.InsertString));
    CheckBoxUseRegExReplace->setChecked(c.UseRegex);
    break;
  case RT::InsertRule:
    EditInsert->setText(Q(c.InsertString));
    position(RadioButtonInsertAtPosition, SpinEditInsertPosition, CheckBoxInsertFromRight, RadioButtonPrefix, RadioButtonSuffix);
    break;
  case RT::SequenceRule:
    // The start number is kept as text in the configuration and is turned back into a number here.
    SpinEditStartValue->setValue(SequenceStartValue(c.InsertString));
    // The spin box cannot show 0, so a rule without padding displays 1 next to an unticked box.
    SpinEditPadToLength->setValue(std::max(c.Length, 1));
    CheckBoxPadToLength->setChecked(c.Length > 0);
    position(RadioButtonSerializeAtPosition, SpinEditSerializeAtPosition, CheckBoxSerializeFromRight, RadioButtonSerializePrefix,
             RadioButtonSerializeSuffix);
    break;
  case RT::DeleteRule:
    // The search text decides which kind of deletion it is: an empty one means by position.
    if (!c.RemoveString.empty()) {
      RadioButtonDeleteText->setChecked(true);
      EditDeleteText->setText(Q(c.RemoveString));
      CheckBoxUseRegExDelete->setChecked(c.UseRegex);
    } else {
      RadioButtonDeletePosition->setChecked(true);
      SpinEditDeletePosition->setValue(std::max(c.Position, 1));
      SpinEditDeleteLength->setValue(std::max(c.Length, 1));
      CheckBoxDeleteFromRight->setChecked(!c.UsePositionFromLeft);
    }
    break;
  case RT::UpperLowerCaseRule:
    (c.Mode == 0 ? RadioButtonUppercase : c.Mode == 1 ? RadioButtonLowerCase : RadioButtonFirstLetterUppercase)->setChecked(true);
    break;
  }
  TVirtualStringTreeEx* list = fRulesList->ListView();
  for (PVirtualNode node = list->GetFirst(); node; node = list->GetNextSibling(node))
    if (list->GetNodeRef<IRenamingRule>(node) == pRule && !list->IsSelected(node)) {
      // Moves the selection to the row of the rule if it is elsewhere, so that list and editor
      // show the same rule.
      list->ClearSelection();
      list->SetSelected(node, true);
    }
  --fEditing;
  list->viewport()->update();
}

// Puts the editor back to its defaults and ends the editing of a rule. The rule itself keeps its
// settings, and the next input starts a new one.
void TRenamerDialog::ClearEditor() {
  // Covers the whole reset; otherwise emptying the first field would be taken for input and add a
  // rule.
  ++fEditing;
  fRuleBeingEdited = nullptr;
  for (QLineEdit* e : {EditSearchFor, EditReplaceWith, EditInsert, EditDeleteText}) e->clear();
  for (QSpinBox* s : {SpinEditInsertPosition, SpinEditDeletePosition, SpinEditDeleteLength, SpinEditStartValue,
                      SpinEditSerializeAtPosition, SpinEditPadToLength})
    s->setValue(1);
  for (QCheckBox* c : {CheckBoxUseRegExReplace, CheckBoxUseRegExDelete, CheckBoxPadToLength, CheckBoxInsertFromRight,
                       CheckBoxSerializeFromRight, CheckBoxDeleteFromRight})
    c->setChecked(false);
  for (QRadioButton* r : {RadioButtonFileNameOnly, RadioButtonPrefix, RadioButtonSerializePrefix, RadioButtonDeleteText,
                          RadioButtonUppercase})
    r->setChecked(true);
  --fEditing;
  fRulesList->ListView()->viewport()->update();
}

// Where all input ends up: it changes the rule being edited, or creates one when there is none,
// which is how typing into an empty editor adds a rule.
void TRenamerDialog::UserInputChanged() {
  if (fEditing) return;
  if (fRuleBeingEdited) {
    Ref<IRenamingRule> fromPage = CreateRuleFromPage();
    const bool active = fRuleBeingEdited->IsActive();
    // The settings go into the existing object, so the node, fRules and fRuleBeingEdited all keep
    // referring to the same rule and only a repaint is needed.
    fRuleBeingEdited->Assign(fromPage);
    // Editing a switched-off rule keeps it switched off.
    fRuleBeingEdited->SetActive(active);
    fRulesList->ListView()->viewport()->update();
    RequestPreview();
    return;
  }
  InsertRule(CreateRuleFromPage(), fRules.size());
}

// A rule cannot turn into one of another class by Assign, so a new one takes its place at the same
// index with the same active state. With the second of three rules that means: take out index 1,
// insert at index 1.
void TRenamerDialog::RuleTypeChanged() {
  if (fEditing) return;
  if (fRuleBeingEdited) {
    auto found = std::find(fRules.begin(), fRules.end(), fRuleBeingEdited);
    size_t index = found == fRules.end() ? fRules.size() : static_cast<size_t>(found - fRules.begin());
    const bool active = fRuleBeingEdited->IsActive();
    // Read before the old row goes: its removal changes the selection, which empties the editor.
    Ref<IRenamingRule> rule = CreateRuleFromPage();
    rule->SetActive(active);
    TVirtualStringTreeEx* list = fRulesList->ListView();
    // Held up only for the deletion, whose change of selection must not load another rule.
    ++fEditing;
    for (PVirtualNode node = list->GetFirst(); node; node = list->GetNextSibling(node))
      if (list->GetNodeRef<IRenamingRule>(node) == fRuleBeingEdited) {
        list->DeleteNode(node);
        // The deleted node can no longer lead to its next sibling, so the loop has to end here.
        break;
      }
    --fEditing;
    // The iterator from above still holds, as fRules has not been touched since.
    if (found != fRules.end()) fRules.erase(found);
    fRuleBeingEdited = nullptr;
    // Selects the new row, loads it into the editor and asks for a preview, so nothing else is
    // left to do here.
    InsertRule(rule, index);
    return;
  }
  UserInputChanged();
}

void TRenamerDialog::AddRule(TRenamingType pType) {
  // Ends the editing of the former rule first, so that the new one starts from the defaults
  // instead of taking over its texts.
  ClearEditor();
  fRulesList->ListView()->ClearSelection();
  // CreateRuleFromPage reads the visible card, so the right one has to be in front by then.
  ShowPage(static_cast<int>(pType));
  InsertRule(CreateRuleFromPage(), fRules.size());
}

void TRenamerDialog::DeleteSelectedRules() {
  TVirtualStringTreeEx* list = fRulesList->ListView();
  // Each deleted row changes the selection. Without the counter, RuleClicked would load rules into
  // the editor that are about to be deleted themselves.
  ++fEditing;
  for (PVirtualNode node : list->GetSelectedNodes(true)) {
    Ref<IRenamingRule> rule = list->GetNodeRef<IRenamingRule>(node);
    fRules.erase(std::remove(fRules.begin(), fRules.end(), rule), fRules.end());
    list->DeleteNode(node);
    // The editor must not go on writing into a rule that is no longer in the list.
    if (rule && rule == fRuleBeingEdited) {
      --fEditing;
      ClearEditor();
      ++fEditing;
    }
  }
  --fEditing;
  RequestPreview();
  UpdateActions();
}

// The nodes moved: the rules take their order.
void TRenamerDialog::RulesChanged() {
  TVirtualStringTreeEx* list = fRulesList->ListView();
  std::vector<Ref<IRenamingRule>> rules;
  for (PVirtualNode node = list->GetFirst(); node; node = list->GetNextSibling(node))
    if (Ref<IRenamingRule> rule = list->GetNodeRef<IRenamingRule>(node)) rules.push_back(rule);
  // The rule objects stay the same and only change places, so the rule being edited remains valid.
  fRules = std::move(rules);
  RequestPreview();
}

void TRenamerDialog::RuleClicked() {
  // The selection was changed by code that looks after the editor itself.
  if (fEditing) return;
  TVirtualStringTreeEx* list = fRulesList->ListView();
  std::vector<PVirtualNode> selected = list->GetSelectedNodes(true);
  // With nothing selected, the next input is meant to start a new rule.
  if (selected.empty()) {
    ClearEditor();
    return;
  }
  // Of several selected rules the first one is edited.
  Ref<IRenamingRule> rule = list->GetNodeRef<IRenamingRule>(selected.front());
  // Selecting the edited rule again changes nothing, which spares the user's cursor and unfinished
  // text.
  if (rule != fRuleBeingEdited) {
    ClearEditor();
    EditRule(rule);
  }
}

void TRenamerDialog::SaveRulesToOptions() {
  // Stores configurations in the order of fRules. Without global options the rules are simply not
  // kept.
  if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) options->SetRenamingRules(ConfigurationsOf(fRules));
}

void TRenamerDialog::LoadRulesFromOptions() {
  TRenamingConfigurations rules;
  if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) rules = options->GetRenamingRules();
  // Called with an empty list as well, so that rules left from an earlier use disappear.
  ReplaceRules(rules);
}

// Swaps the whole rule list for the given one. Used for the saved rules and for those from a file;
// unsaved rules are gone afterwards.
void TRenamerDialog::ReplaceRules(const TRenamingConfigurations& pConfigurations) {
  TVirtualStringTreeEx* list = fRulesList->ListView();
  ++fEditing;
  list->Clear();
  fRules.clear();
  fRuleBeingEdited = nullptr;
  for (const C& c : pConfigurations) {
    Ref<IRenamingRule> rule;
    // One bad entry, such as an unknown type or a start value that is no number, is logged and
    // left out while the others still load.
    try {
      rule = CreateRule(c);
    } catch (const Exception& e) {
      TDebug::Log("TRenamerDialog.LoadRules: a rule was left out: " + e.Message());
      continue;
    }
    fRules.push_back(rule);
    PVirtualNode node = list->AddChild(nullptr);
    list->SetNodeRef(node, rule);
    list->SetCheckType(node, TCheckType::ctCheckBox);
    list->SetCheckState(node, rule->IsActive() ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
  }
  list->ClearSelection();
  --fEditing;
  // Leaves no rule in the editor, so the first input after loading adds a rule instead of changing
  // a loaded one.
  ClearEditor();
  RequestPreview();
  UpdateActions();
}

void TRenamerDialog::SaveRulesToFile() {
  TKivSaveDialogProperties properties =
      TKivSaveDialogProperties::Create(Tr("Save ruleset to file"), {TFileFilter::ffXml, TFileFilter::ffAllFiles}, TFileFilter::ffXml);
  // The options are a set of bits, one per option, with the option's number as the place of its
  // bit.
  properties.Options |= 1u << static_cast<unsigned>(TFileDialogOption::fdoOverWritePrompt);
  if (!TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(this, properties, nullptr)) return;
  try {
    TRuleSetFile::Save(properties.FileName, ConfigurationsOf(fRules));
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
}

void TRenamerDialog::LoadRulesFromFile() {
  TKivSaveDialogProperties properties =
      TKivSaveDialogProperties::Create(Tr("Load ruleset from file"), {TFileFilter::ffXml, TFileFilter::ffAllFiles}, TFileFilter::ffXml);
  if (!TKIVCheckBoxOpenDialog::ShowCheckBoxDialog(this, properties, nullptr)) return;
  // Filled before anything in the window changes, so a file that cannot be read leaves the current
  // rules alone.
  TRenamingConfigurations rules;
  try {
    rules = TRuleSetFile::Load(properties.FileName);
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
    return;
  }
  TDialog::Show(FormatPlaceholders2(Tr("{0} rules were imported from file: \"{1}\"."), std::to_string(rules.size()),
                                    properties.FileName),
                TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  // An empty result, as from an XML file with another root element, does not wipe out the rules in
  // the window.
  if (!rules.empty()) ReplaceRules(rules);
}

// ---- Items, copies and exports ---------------------------------------------------------------

void TRenamerDialog::AddFilesOrFolders(bool pFolders) {
  // The caption of the action serves as the title of the dialog too, without its shortcut mark.
  QAction* action = Action(pFolders ? "AddFoldersAction" : "AddFilesAction");
  TKivSaveDialogProperties properties =
      TKivSaveDialogProperties::Create(StripAccelerators(action->text()), {TFileFilter::ffAllFiles}, TFileFilter::ffAllFiles);
  properties.Options |= 1u << static_cast<unsigned>(TFileDialogOption::fdoAllowMultiSelect);
  if (pFolders) properties.Options |= 1u << static_cast<unsigned>(TFileDialogOption::fdoPickFolders);
  TKIVCheckBoxOpenDialog dialog(this);
  dialog.AssignProperties(properties);
  if (!dialog.Execute()) return;
  std::vector<std::string> paths = dialog.Files;
  // Falls back to the single name when the dialog returned no list.
  if (paths.empty() && !dialog.FileName.empty()) paths.push_back(dialog.FileName);
  LoadPaths(paths);
}

// One line for each selected item, with line breaks between them but none after the last. An item
// without a preview gives an empty new name.
std::string TRenamerDialog::ExportNames(bool pNewNames, bool pWithPath) const {
  std::string text;
  bool first = true;
  for (const Ref<IHierarchicalObject>& item : SelectedItems()) {
    const TRenameCandidate name = TRenameCandidate::Of(item);
    const TRenameOutcome* preview = PreviewOf(item);
    std::string line = pNewNames ? (preview ? preview->NewName : std::string()) : name.Name;
    // No separator is put in between, so the folder has to end with its own.
    if (pWithPath) line = name.Folder + line;
    if (!first) text += "\r\n";
    text += line;
    first = false;
  }
  return text;
}

std::string TRenamerDialog::BuildFullReport(const std::string& pSeparator) const {
  std::vector<Ref<IHierarchicalObject>> items = SelectedItems();
  // Fewer than two selected items count as no choice, and the report covers the whole list.
  if (items.size() < 2) items = Items();
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    const TRenameCandidate name = TRenameCandidate::Of(items[i]);
    const TRenameOutcome* preview = PreviewOf(items[i]);
    const std::string now = name.Path();
    const std::string after = preview ? name.Folder + preview->NewName : std::string();
    if (i) text += "\r\n";
    // With two blanks as separator a line reads "/a/x.txt  ->  /a/y.txt", or has "=" in the middle
    // when the name stays the same. Without a preview the right side is empty.
    text += now + pSeparator + (now == after ? "=" : "->") + pSeparator + after;
  }
  return text;
}

void TRenamerDialog::CopyOrExport(bool pExport, bool pNewNames, bool pWithPath, bool pFullReport) {
  if (!pExport) {
    const std::string text = pFullReport ? BuildFullReport("  ") : ExportNames(pNewNames, pWithPath);
    try {
      if (TClipboard* clipboard = GetClipboardSafe(true)) CopyToClipboardWithRetry(*clipboard, text, nullptr);
    } catch (const std::exception& e) {
      TDialog::ShowError(e);
    }
    return;
  }
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  TKivSaveDialogProperties properties =
      TKivSaveDialogProperties::Create(Tr("Save to file"), {TFileFilter::ffText, TFileFilter::ffCsv}, TFileFilter::ffText);
  properties.CheckBoxCaption1 = Tr("O&pen file after saving");
  // Starts from the user's last choice; without options the box is ticked.
  properties.CheckState1 = options ? options->GetOpenSavedFiles() : true;
  bool append = false, abort = false;
  // Asked when the chosen file exists. It leaves its answer in append and abort for the code after
  // the dialog.
  auto overwrite = [&](const std::string&) {
    TTaskDialogProperties ask =
        TTaskDialogProperties::Question(Tr("Save to file"), Tr("The file exists already. Append to it or replace it?"));
    ask.CustomButtons()->Add(Tr("&Append"), 100);
    ask.CustomButtons()->Add(Tr("&Replace"), 101);
    ask.CustomButtons()->Add(Tr("&Cancel"), 102);
    // Cancel is the default, so that pressing Enter in haste does not replace a file.
    ask.DefaultButton = 102;
    TModalResult answer = TDialog::ShowTaskDialog(ask);
    append = answer == 100;
    // Closing the question in any other way counts as cancelling.
    abort = answer != 100 && answer != 101;
    return !abort;
  };
  if (!TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(this, properties, nullptr, overwrite) || abort) return;
  if (options) options->SetOpenSavedFiles(properties.CheckState1);
  const bool csv = TextEndsWith(properties.FileName, ".csv");
  // The list separator from the settings is used for a file ending in .csv, two blanks for
  // anything else. Only the full report has columns to separate.
  const std::string separator =
      csv && options ? options->MediaSettings(TMediaType::cmCSV)->GetListSeparator() : std::string("  ");
  const std::string text = pFullReport ? BuildFullReport(separator) : ExportNames(pNewNames, pWithPath);
  try {
    TOutputFile file(properties.FileName, append);
    file.Write(text);
    file.Commit();
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
    return;
  }
  // Reached only after the file has been written without an error.
  if (properties.CheckState1) TProcess::Start(properties.FileName);
}

// ---- Command line ----------------------------------------------------------------------------

std::vector<std::string> TRenamerDialog::ReadPathListFile(const std::string& pFileName) {
  // The close-on-exec flag keeps the descriptor from passing to programs started meanwhile.
  int fd = ::open(pFileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pFileName);
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the call before any data came; reading simply goes on.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may set errno itself and hide the real cause.
      int error = errno;
      ::close(fd);
      throw EOSError::FromErrno(error, pFileName);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Tested after each block, so memory use stays within 64 KiB of the limit even for a source
    // without an end.
    if (text.size() > kMaxListFileSize) {
      ::close(fd);
      throw EOSError::FromErrno(EFBIG, pFileName);
    }
  }
  ::close(fd);
  std::vector<std::string> paths;
  // The list of a context-menu command: every path ends with a NUL byte and stands as it is.
  if (text.find('\0') != std::string::npos) {
    // Blanks, quotes and line breaks are part of the path here. "a", NUL, "b", NUL gives a and b;
    // empty pieces are skipped, and text after the last NUL is not taken.
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      if (end > start) paths.push_back(text.substr(start, end - start));
    return paths;
  }
  // Without a NUL byte the file is a text list with one path per line. Each line is trimmed, and
  // blank ones are passed over.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its line break.
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(std::string_view(text).substr(start, end - start));
    // Takes off one pair of quotes around the path; the length test keeps a single quote character
    // from counting as both ends.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    if (!line.empty()) paths.push_back(line);
    start = end + 1;
  }
  return paths;
}

// Runs the renamer as a program of its own. It returns -1 if the switch is missing, so that the
// caller can try something else, and otherwise the exit code of the event loop, after the window
// has closed.
int TRenamerDialog::HandleCommandLineParameters(const std::vector<std::string>& pArguments,
                                                const std::function<bool()>& pStopRequested) {
  if (!TKivCommandLineSwitches::FindSwitch("RENAMER", pArguments)) return -1;
  // Lives on the stack until the loop ends, so the global pointers set below have to be cleared
  // before this function returns.
  TRenamerDialog dialog(nullptr);
  gInstance = &dialog;
  TKIVForm::SetMainForm(&dialog);
  dialog.OnShow = [&dialog, &pArguments](void*) {
    // Loading is queued so that the window is up before long lists are read or an error message
    // opens. The arguments are copied, since the queued call runs after this handler has returned.
    TMainThreadQueue::Queue([&dialog, pArguments] {
      std::vector<std::string> paths;
      const std::string list = TKivCommandLineSwitches::FindPathAfterSwitch("IMPORT", pArguments);
      try {
        // A list file has priority over paths given directly after the switch.
        paths = !list.empty() ? ReadPathListFile(list) : TKivCommandLineSwitches::FindPathsAfterSwitch("RENAMER", pArguments);
        // The launcher's list has served; a list of the user's own stays.
        if (!list.empty() && TPathListFile::IsHandedOver(list)) ::unlink(list.c_str());
      } catch (const EOSError& e) {
        TDialog::ShowError(Tr("Import failed."), e.Message(), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                           TKivDialogResult::drClose, {});
        return;
      }
      if (!paths.empty()) dialog.LoadPaths(paths);
    });
  };
  dialog.show();
  // No other window keeps the program going, so closing this one ends the loop.
  QObject::connect(&dialog, &QDialog::finished, qApp, [] { QApplication::quit(); });
  QTimer stop;
  // Looks four times a second whether the program has been asked to stop. The callback is held by
  // reference, which works because the loop runs inside this function.
  stop.setInterval(250);
  QObject::connect(&stop, &QTimer::timeout, &dialog, [&dialog, &pStopRequested] {
    if (!pStopRequested || !pStopRequested()) return;
    // A question or file dialog runs a loop of its own: it goes first, as the user would cancel it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &dialog) {
      if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
      else modal->close();
      // The window itself is closed at a later tick, once no other modal window is open.
      return;
    }
    // Closing comes before quitting, so that DoClose still saves the rules and stops the worker.
    dialog.close();
    QApplication::quit();
  });
  stop.start();
  int rc = QApplication::exec();
  // Both pointers lead to the local window, which is destroyed when the function ends.
  TKIVForm::SetMainForm(nullptr);
  gInstance = nullptr;
  return rc;
}

// ---- The main window's bulk renamer ----------------------------------------------------------

namespace {

// Gives the main window the renamer through an interface, so it does not depend on the dialog
// class. The roots are captured by value and handed over when DoShow asks for them, after this
// call may have returned.
class TBulkRenameDialogService : public TInterfacedObject, public virtual IBulkRenameDialog {
public:
  void ShowRenameDialog(const THierarchicalObjects& pObjects, const Ref<IScanRoots>& pRoots) override {
    TRenamerDialog::ShowRenameDialog(
        TKIVForm::MainForm(), pObjects, [pRoots](QObject*, Ref<IScanRoots>& pOut) { pOut = pRoots; }, nullptr);
  }
};

} // namespace

void RegisterBulkRenameDialog() {
  // An existing registration is kept, so calling this again, or after another implementation has
  // been registered, changes nothing.
  if (!TKivGlobalContainer::IsRegistered<IBulkRenameDialog>())
    TKivGlobalContainer::RegisterType<IBulkRenameDialog, TBulkRenameDialogService>().AsSingleton();
}

} // namespace kiv
