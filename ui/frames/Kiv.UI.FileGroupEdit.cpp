/*
 * Shows file groups in a tree and the selected group's patterns in a list below, writing edits
 * straight into the frame's own group list. The tree nodes refer to the group objects of that
 * list, so a changed caption or pattern needs no copying between the two. Selecting a node leads
 * to RefreshTree, which reloads the pattern list with fIsUpdating set; the flag keeps the list's
 * callbacks from treating the loading as user edits. Buttons and menu entries run shared actions,
 * whose enabled state UpdateActions derives from the selection and the caption field. Finished
 * edits reach the host through Changed.
 */
#include "ui/frames/Kiv.UI.FileGroupEdit.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManager.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

// NormalizeExtension also spells these out one by one in its error text, so a character added here
// appears in the message too. Wildcards are not among them: "*.m?v" is accepted as it stands.
const char* const kInvalidExtensionCharacters = "/\\:\"<>|";
const char* const kAssociationQuestionId = "{68971D89-2395-4531-A4E2-DA3875DFF9C5}";

void ShowInformation(const std::string& pText) {
  TDialog::Show(pText, TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

std::string DuplicateNameMessage(const std::string& pName) {
  return Format("A file group named \"%s\" already exists.", {TDialog::EscapeText(pName)});
}

// The theme's icon of the first of the texts ("*.wav") whose type it knows.
QIcon IconOfPatterns(const std::vector<std::string>& pPatterns) {
  // Stars are dropped and a missing dot is added, so "*.wav" and "wav" are both looked up as
  // "file.wav". A pattern of nothing but stars leaves no name and is skipped.
  for (const std::string& pattern : pPatterns) {
    std::string name = pattern;
    name.erase(std::remove(name.begin(), name.end(), '*'), name.end());
    if (name.empty()) continue;
    const std::string icon = TKivIcons::FileTypeIconName("file" + (name.front() == '.' ? name : "." + name));
    // A generic answer does not end the search, so a later pattern with an icon of its own wins
    // over an earlier one without.
    if (icon != "text-x-generic") return TKivIcons::Get(icon);
  }
  return TKivIcons::Get("text-x-generic");
}

// Binds a button to an action: the click runs it, the button follows its state.
void Bind(QPushButton* pButton, QAction* pAction) {
  pButton->setToolTip(pAction->toolTip());
  QObject::connect(pButton, &QPushButton::clicked, pAction, &QAction::trigger);
  // The button is the connection's context, so the connection ends with the button. The signal
  // comes only on later changes of the action, which is why the current state is also copied once
  // below.
  QObject::connect(pAction, &QAction::changed, pButton, [pButton, pAction] { pButton->setEnabled(pAction->isEnabled()); });
  pButton->setEnabled(pAction->isEnabled());
}

} // namespace

TFileGroupsEditFrame::TFileGroupsEditFrame(QWidget* pParent) : QFrame(pParent) {
  setObjectName("FileGroupsEditFrame");
  // Read only when ResetToDefault runs, so a host can put another list here after construction.
  DefaultFileTypeGroups = Make<TStandardFileTypes>();

  fAddAction = new QAction("Add &Type", this);
  fAddAction->setObjectName("AddGroupAction");
  fAddAction->setToolTip("Add a new file group to the list. The name can be specified in the input field.");
  fRemoveAction = new QAction("&Remove", this);
  fRemoveAction->setObjectName("RemoveGroupAction");
  fRemoveAction->setToolTip("Remove the selected file group from the list.");
  fDescriptionAction = new QAction("&Edit Description", this);
  fDescriptionAction->setObjectName("EditGroupDescription");
  fCaptionAction = new QAction("Edit &Caption", this);
  fCaptionAction->setObjectName("EditCaptionAction");
  fCaptionAction->setShortcut(QKeySequence(Qt::Key_F2));
  fCaptionAction->setShortcutContext(Qt::WidgetShortcut);
  fResetAction = new QAction("Reset to &default", this);
  fResetAction->setObjectName("ResetToDefaultAction");
  connect(fAddAction, &QAction::triggered, this, [this] { AddGroup(); });
  connect(fRemoveAction, &QAction::triggered, this, [this] { RemoveGroup(); });
  connect(fDescriptionAction, &QAction::triggered, this, [this] { EditGroupDescription(); });
  connect(fCaptionAction, &QAction::triggered, this, [this] { EditCaption(); });
  connect(fResetAction, &QAction::triggered, this, [this] { ResetToDefault(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fDefinitionGroup = new QGroupBox("File type definitions", this);
  fDefinitionGroup->setObjectName("GroupDefinitionGroupBox");
  fDefinitionGroup->setFixedHeight(177);
  auto* definition = new QHBoxLayout(fDefinitionGroup);

  fTree = new TVirtualStringTreeEx(fDefinitionGroup);
  fTree->setObjectName("TreeFileTypeGroups");
  fTree->AddColumn("File group", 200);
  fTree->SetOptions(toEditable | toHotTrack | toAlwaysSelectNode | toRightClickSelect | toFullRowSelect);
  fTree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  // Column 0 is the caption, compared by OnCompareNodes. Positions such as SelectedFileGroup count
  // in this sorted order, not in the order of the group list.
  fTree->SetSortColumn(0);
  // The one column spans the list, so a selected row is marked across it.
  fTree->Header()->setStretchLastSection(true);
  fTree->OnGetText = [this](TVirtualNode* pNode, int) {
    Ref<IFileTypeGroup> group = GroupOf(pNode);
    return group ? group->GetCaption() : std::string();
  };
  fTree->OnGetHint = [this](TVirtualNode* pNode, int) {
    Ref<IFileTypeGroup> group = GroupOf(pNode);
    return group ? group->GetDescription() : std::string();
  };
  fTree->OnGetImage = [this](TVirtualNode* pNode, int) {
    Ref<IFileTypeGroup> group = GroupOf(pNode);
    if (!group) return QIcon();
    // The group's own icon extension goes first, so it beats the patterns; they are tried only
    // when it is not set or yields just the generic icon.
    std::vector<std::string> texts;
    if (!group->GetExtensionForIcon().empty()) texts.push_back(group->GetExtensionForIcon());
    for (const std::string& p : group->GetPatterns().Strings()) texts.push_back(p);
    return IconOfPatterns(texts);
  };
  // The groups are used without a null check, so a node needs its group before it is sorted.
  // AddNode sets it right after creating the node, ahead of the SortTree calls.
  fTree->OnCompareNodes = [this](TVirtualNode* a, TVirtualNode* b, int) {
    return QString::fromStdString(GroupOf(a)->GetCaption()).compare(QString::fromStdString(GroupOf(b)->GetCaption()),
                                                                    Qt::CaseInsensitive);
  };
  fTree->OnEditing = [this](TVirtualNode*, int) {
    if (OnStartEditNode) OnStartEditNode(this);
    return true;
  };
  fTree->OnNewText = [this](TVirtualNode* pNode, int, const std::string& pText) { Rename(pNode, pText); };
  // The end is taken from the delegate's signal and not from OnNewText, because a cancelled edit
  // brings no new text.
  connect(fTree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    if (OnEndEditNode) OnEndEditNode(this);
  });
  fTree->OnSelectionChanged = [this] {
    // While RefreshTree rebuilds the tree it selects a node itself and then loads the patterns as
    // its caller asked. Without this test that selection would start a second, nested load.
    if (!fIsUpdating) RefreshTree(false, true);
    UpdateActions();
  };
  // Extensions dragged from the list below move to the group they are dropped on.
  fTree->setAcceptDrops(true);
  fTree->setDragDropMode(QAbstractItemView::DropOnly);
  // Only rows of the pattern list are taken, and only over a node: the empty area below the nodes
  // has no target group.
  fTree->OnDragOver = [this](QObject* pSource, TVirtualNode* pTarget, TDropMode) {
    return pSource == fExtensions->ListBox() && pTarget;
  };
  fTree->OnDragDrop = [this](QObject* pSource, TVirtualNode* pTarget, TDropMode) {
    if (pSource != fExtensions->ListBox()) return;
    // The dragged rows show the selected group's patterns, so the selected group is the source of
    // the move.
    Ref<IFileTypeGroup> source = SelectedGroup();
    Ref<IFileTypeGroup> target = GroupOf(pTarget);
    if (source && target && source.Get() != target.Get()) {
      // MoveExtension changes the groups but not the list, so the row pointers hold through the
      // loop. The list is reloaded only afterwards, by RefreshTree.
      for (TVirtualNode* row : fExtensions->ListBox()->GetSelectedNodes())
        MoveExtension(fExtensions->ListBox()->OnGetText(row, 0), source, target);
    }
    RefreshTree(false, true);
  };
  fTreeMenu = new QMenu(fTree);
  fTreeMenu->setObjectName("PopupTreeView");
  fTreeMenu->addAction(fCaptionAction);
  fTreeMenu->addAction(fDescriptionAction);
  fTreeMenu->addAction(fRemoveAction);
  fTreeMenu->addAction(fResetAction);
  // The caption action has a widget-only shortcut, so it must belong to the tree itself for F2 to
  // work there. F2 in the other fields of the frame does not reach it.
  fTree->addAction(fCaptionAction);
  fTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pPoint) {
    UpdateActions();
    fTreeMenu->popup(fTree->viewport()->mapToGlobal(pPoint));
  });
  definition->addWidget(fTree, 1);

  fConfigurationPanel = new QWidget(fDefinitionGroup);
  fConfigurationPanel->setObjectName("ConfigurationPanel");
  auto* configuration = new QVBoxLayout(fConfigurationPanel);
  configuration->setContentsMargins(5, 0, 0, 0);
  configuration->setSpacing(5);
  fCaptionEdit = new QLineEdit(fConfigurationPanel);
  fCaptionEdit->setObjectName("LeditCaption");
  fCaptionEdit->setPlaceholderText("New group");
  fCaptionEdit->installEventFilter(this);
  connect(fCaptionEdit, &QLineEdit::textChanged, this, [this] { CaptionEditChanged(); });
  fAddButton = new TButtonEx(fConfigurationPanel);
  fAddButton->setObjectName("ButtonAdd");
  fAddButton->SetCaption(fAddAction->text());
  fAddButton->SetImage(TKivIcons::Get("list-add"));
  fRemoveButton = new TButtonEx(fConfigurationPanel);
  fRemoveButton->setObjectName("ButtonRemove");
  fRemoveButton->SetCaption(fRemoveAction->text());
  fRemoveButton->SetImage(TKivIcons::Get("list-remove"));
  for (TButtonEx* b : {fAddButton, fRemoveButton}) {
    b->SetAutoSize(false);
    b->SetTextAlign(TAlignment::taLeftJustify);
    b->SetImageMargins(QMargins(8, 0, 8, 0));
  }
  Bind(fAddButton, fAddAction);
  Bind(fRemoveButton, fRemoveAction);
  configuration->addWidget(fCaptionEdit);
  configuration->addSpacing(5);
  configuration->addWidget(fAddButton);
  configuration->addWidget(fRemoveButton);
  configuration->addStretch(1);
  definition->addWidget(fConfigurationPanel);
  layout->addWidget(fDefinitionGroup);

  auto* files = new QGroupBox("Associated file extensions", this);
  files->setObjectName("FileDefinitionGroupBox");
  auto* filesLayout = new QVBoxLayout(files);
  fExtensions = new TKivPatternManager(files);
  fExtensions->setObjectName("ExtensionsPatternManager");
  fExtensions->AutoFormatForPaths = true;
  fExtensions->SetSorted(true);
  fExtensions->SetShowCheckBoxes(false);
  fExtensions->SetAllowEdit(false);
  fExtensions->SetAllowDragAndDrop(true);
  fExtensions->AddButton()->setToolTip("Adds a new pattern to the selected file group.");
  fExtensions->RemoveButton()->setToolTip("Removes the selected pattern(s) from the list.");
  fExtensions->Edit()->installEventFilter(this);
  fExtensions->ListBox()->OnGetImage = [this](TVirtualNode* pNode, int) {
    return IconOfPatterns({fExtensions->ListBox()->OnGetText(pNode, 0)});
  };
  // Runs for loaded patterns as well as typed ones. The handler may rewrite the entry in place or
  // refuse it through pReject.
  fExtensions->OnBeforeInsertNewPattern = [this](TKivPatternManager*, std::string& pEntry, bool& pReject) {
    CheckNewExtension(pEntry, pReject);
  };
  fExtensions->OnAfterInsertNewPattern = [this](TKivPatternManager*, std::string&) {
    // A new pattern can change which icon the group shows, so the group's icon index is reset and
    // the tree repainted.
    if (Ref<IFileTypeGroup> group = SelectedGroup()) group->ResetSystemIconIndex();
    fTree->viewport()->update();
  };
  fExtensions->OnChange = [this](TKivPatternManager*) {
    Ref<IFileTypeGroup> group = SelectedGroup();
    // The guard protects the group's data: RefreshTree empties the list before filling it, and
    // writing that back would wipe the patterns about to be loaded. Without a selection there is
    // no group to write to.
    if (!group || fIsUpdating) return;
    // The list is written back as a whole, not entry by entry, so additions and removals take the
    // same path.
    group->GetPatterns().Assign(fExtensions->GetStrings(false, false));
    Changed();
  };
  filesLayout->addWidget(fExtensions);
  layout->addWidget(files, 1);

  fBalloonHint = new TKivBalloonHint(this, fCaptionEdit);
  fBalloonHint->setObjectName("BalloonHint");
  fBalloonHint->SetHideAfter(2000);
  // These two calls come last because they use the tree, the caption field, the configuration
  // panel and the pattern list, which must all exist by then.
  SetButtonWidth(145);
  UpdateActions();
}

TFileGroupsEditFrame::~TFileGroupsEditFrame() {
  // The tree's nodes hold the groups; they go before the list does.
  fTree->Clear();
}

int TFileGroupsEditFrame::ButtonWidth() const { return fExtensions->RightPaneWidth(); }

// Both right-hand columns get the same width, so the group buttons line up with those of the
// pattern list below.
void TFileGroupsEditFrame::SetButtonWidth(int pWidth) {
  fExtensions->SetRightPaneWidth(pWidth);
  fConfigurationPanel->setFixedWidth(pWidth);
}

Ref<IFileTypeGroups> TFileGroupsEditFrame::FileTypeGroups() {
  // Created on first use, so the methods here can work on the list, for instance add a group,
  // before the first Assign.
  if (!fFileTypeGroups) fFileTypeGroups = Make<TFileTypeGroups>();
  return fFileTypeGroups;
}

// Does not call Changed, since a host filling the frame is not a user edit; ResetToDefault reports
// the change itself. The rebuild is needed because the nodes still refer to the previous groups.
void TFileGroupsEditFrame::Assign(const Ref<IFileTypeGroups>& pGroups) {
  FileTypeGroups()->Assign(pGroups);
  RefreshTree(true, true);
}

Ref<IFileTypeGroup> TFileGroupsEditFrame::GroupOf(TVirtualNode* pNode) const {
  return pNode ? fTree->GetNodeRef<IFileTypeGroup>(pNode) : nullptr;
}

Ref<IFileTypeGroup> TFileGroupsEditFrame::SelectedGroup() const {
  std::vector<TVirtualNode*> selected = fTree->GetSelectedNodes();
  // With several nodes selected only the first counts. Null means no selection, which callers have
  // to check.
  return selected.empty() ? nullptr : GroupOf(selected.front());
}

bool TFileGroupsEditFrame::SelectGroup(const std::string& pCaption) {
  for (TVirtualNode* n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n))
    if (SameText(GroupOf(n)->GetCaption(), pCaption)) {
      // The old selection is cleared first so that the found node is the only one. Selecting it
      // also loads its patterns through OnSelectionChanged.
      fTree->ClearSelection();
      fTree->SetSelected(n, true);
      fTree->SetFocusedNode(n);
      return true;
    }
  return false;
}

std::vector<std::string> TFileGroupsEditFrame::ShownCaptions() const {
  std::vector<std::string> captions;
  for (TVirtualNode* n = fTree->GetFirst(); n; n = fTree->GetNextSibling(n)) captions.push_back(GroupOf(n)->GetCaption());
  return captions;
}

TVirtualNode* TFileGroupsEditFrame::AddNode(const Ref<IFileTypeGroup>& pGroup) {
  // The node is appended at the top level, whatever its caption; callers sort the tree afterwards.
  TVirtualNode* node = fTree->AddChild(nullptr);
  fTree->SetNodeRef(node, pGroup);
  return node;
}

void TFileGroupsEditFrame::RefreshTree(bool pRebuild, bool pLoadExtensions) {
  // The earlier value is restored, not plain false, so a call made during another update does not
  // end that update's protection. The local object's destructor does this on leaving the function.
  const bool wasUpdating = fIsUpdating;
  fIsUpdating = true;
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{fIsUpdating, wasUpdating};
  if (pRebuild) {
    fTree->Clear();
    fTree->BeginUpdate();
    // The catch-all group takes what no other does; it is not edited here.
    for (const Ref<IFileTypeGroup>& group : FileTypeGroups()->GetEnumerator())
      if (!group->IsFallbackGroup()) AddNode(group);
    fTree->EndUpdate();
    // Sorting comes before the selection because SelectedFileGroup is a position in the sorted
    // tree.
    fTree->SortTree();
    const int count = static_cast<int>(fTree->GetRootNodeCount());
    if (count > 0) {
      // An index past the end falls back to the first node: with three nodes, 2 selects the last
      // one and 5 selects the first.
      TVirtualNode* node = fTree->RootNode()->Children[static_cast<size_t>(SelectedFileGroup < count ? SelectedFileGroup : 0)];
      fTree->SetSelected(node, true);
      fTree->SetFocusedNode(node);
    }
  }
  if (pLoadExtensions) {
    Ref<IFileTypeGroup> selected = SelectedGroup();
    // Without a selection, or when the edited list has no group of that caption, this is null and
    // the pattern list stays empty.
    Ref<IFileTypeGroup> group = selected ? FileTypeGroups()->FindByCaption(selected->GetCaption()) : nullptr;
    fExtensions->ListBox()->BeginUpdate();
    fExtensions->Clear();
    // Stored patterns come in as they are: only typed ones are brought into form.
    if (group)
      for (const std::string& pattern : group->GetPatterns().Strings()) fExtensions->AddString(pattern, true);
    fExtensions->ListBox()->EndUpdate();
    fExtensions->ListBox()->viewport()->update();
  }
  UpdateActions();
}

bool TFileGroupsEditFrame::NormalizeExtension(std::string& pEntry, std::string& pError) {
  pError.clear();
  if (pEntry == "*" || pEntry == "*.*") return false;
  std::string rest = pEntry;
  // All dots go, not just the leading one: "*.txt" and ".txt" both leave "txt", while "tar.gz"
  // becomes "targz" and ends as "*.targz". pEntry itself stays untouched until the entry is
  // accepted.
  ReplaceAll(rest, "*.", "");
  ReplaceAll(rest, ".", "");
  if (rest.find_first_of(kInvalidExtensionCharacters) != std::string::npos) {
    std::string listed;
    // Puts a space between the characters but none before the first.
    for (const char* c = kInvalidExtensionCharacters; *c; ++c) listed += std::string(listed.empty() ? "" : " ") + *c;
    pError = "The extension contains invalid characters.\nExtension must not contain: " + listed + "\nExtension not added.";
    return false;
  }
  // Removes leading stars only: "*txt" becomes "txt", while "t*t" keeps its star. If there is
  // nothing but stars, the whole text is erased and the test below refuses it silently.
  rest.erase(0, rest.find_first_not_of('*') == std::string::npos ? rest.size() : rest.find_first_not_of('*'));
  // Nothing but dots and stars: no extension to add.
  if (rest.empty()) return false;
  pEntry = "*." + rest;
  return true;
}

void TFileGroupsEditFrame::CheckNewExtension(std::string& pEntry, bool& pReject) {
  // Patterns loaded by RefreshTree pass through here too; they are left as stored and raise no
  // question.
  if (fIsUpdating) return;
  std::string error;
  if (!NormalizeExtension(pEntry, error)) {
    pReject = true;
    // An empty error marks a silent refusal, such as "*", so no dialog appears for it.
    if (!error.empty()) TDialog::Show(error, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return;
  }
  Ref<IFileTypeGroup> selected = SelectedGroup();
  // Stops at the first group that has the pattern, so at most one question is asked however many
  // groups share it. A Yes leaves the pattern in that group as well; nothing is moved.
  for (const Ref<IFileTypeGroup>& group : FileTypeGroups()->GetEnumerator()) {
    if (group->GetPatterns().IndexOf(pEntry) < 0) continue;
    TTaskDialogProperties question = TTaskDialogProperties::Question(
        "Extension already associated.",
        Format("The extension %s is already associated to another file group (\"%s\").",
               {TDialog::EscapeText(pEntry), TDialog::EscapeText(group->GetCaption())}) +
            "\n\n" +
            Format("Do you still want to add it to file group \"%s\"?",
                   {TDialog::EscapeText(selected ? selected->GetCaption() : std::string())}));
    question.CustomButtons()->Clear();
    question.CommonButtons = {TKivDialogButton::dbYes, TKivDialogButton::dbNo};
    question.DefaultButton = mrYes;
    // Anything but Yes refuses the entry, so No does not add the pattern.
    if (TDialog::ShowDoNotAskAgainDialog(question, kAssociationQuestionId, {}) != mrYes) pReject = true;
    return;
  }
}

void TFileGroupsEditFrame::AddGroup() {
  // Surrounding blanks do not count, so " Audio " clashes with "audio". The message still quotes
  // the name as typed.
  const std::string caption = Trim(fCaptionEdit->text().toStdString());
  if (caption.empty()) return;
  for (const Ref<IFileTypeGroup>& group : FileTypeGroups()->GetEnumerator())
    if (UpperCaseText(group->GetCaption()) == UpperCaseText(caption)) {
      ShowInformation(DuplicateNameMessage(fCaptionEdit->text().toStdString()));
      return;
    }
  auto group = Make<TFileTypeGroup>(caption, std::string_view{}, caption, std::string());
  // The group must be in the list before its node is selected below: the selection makes
  // RefreshTree look the group up there by caption.
  FileTypeGroups()->AddGroup(Ref<IFileTypeGroup>(group));
  Changed();
  TVirtualNode* node = AddNode(Ref<IFileTypeGroup>(group));
  fTree->SortTree();
  fTree->ClearSelection();
  fTree->SetSelected(node, true);
  fTree->SetFocusedNode(node);
  // Clearing the field triggers CaptionEditChanged, which disables the Add action again.
  fCaptionEdit->clear();
}

void TFileGroupsEditFrame::RemoveGroup() {
  std::vector<TVirtualNode*> selected = fTree->GetSelectedNodes();
  if (selected.empty()) return;
  Ref<IFileTypeGroup> group = GroupOf(selected.front());
  // Taken before the node is deleted, since the position decides which node is selected next.
  const size_t oldIndex = selected.front()->Index;
  if (ConfirmDelete &&
      TDialog::Show(Format("Do you really want to delete the file group \"%s\"?", {TDialog::EscapeText(group->GetCaption())}),
                    TKivDialogType::dtConfirmation, {TKivDialogButton::dbOk, TKivDialogButton::dbCancel},
                    TKivDialogResult::drOk) == TKivDialogResult::drCancel)
    return;
  // The group is looked up in the list, because its index there can differ from its position in
  // the sorted tree.
  const int index = FileTypeGroups()->IndexOf(group);
  if (index >= 0) FileTypeGroups()->Delete(index);
  Changed();
  fTree->DeleteNode(selected.front());
  if (fTree->GetRootNodeCount() == 0) {
    fExtensions->Clear();
  } else if (fTree->GetSelectedNodes().empty()) {
    // Selects the node that moved into the gap, or the new last one. Of four nodes, removing index
    // 1 selects the new index 1; removing index 3 selects min(3, 2) = 2.
    TVirtualNode* next = fTree->RootNode()->Children[std::min<size_t>(oldIndex, fTree->GetRootNodeCount() - 1)];
    fTree->SetSelected(next, true);
    fTree->SetFocusedNode(next);
  }
  // Loads the patterns of whichever node is selected now, also when the tree chose it by itself.
  RefreshTree(false, true);
  fTree->setFocus();
}

void TFileGroupsEditFrame::EditGroupDescription() {
  Ref<IFileTypeGroup> group = SelectedGroup();
  if (!group) return;
  // The dialog starts with the present description and edits this copy, so cancelling leaves the
  // group unchanged.
  std::string description = group->GetDescription();
  if (!TInputQuery::QueryString(QApplication::applicationDisplayName().toStdString(),
                                "Please enter a description for the new file group.", description))
    return;
  group->SetDescription(description);
  Changed();
}

void TFileGroupsEditFrame::EditCaption() {
  std::vector<TVirtualNode*> selected = fTree->GetSelectedNodes();
  if (selected.empty()) return;
  fTree->setFocus();
  // Only opens the in-place editor. The typed name arrives later in Rename, through OnNewText.
  fTree->edit(fTree->IndexOf(selected.front()));
}

void TFileGroupsEditFrame::ResetToDefault() {
  if (TDialog::Show("Reset file groups?", "All file groups will be reset to their defaults.", TKivDialogType::dtWarning,
                    {TKivDialogButton::dbOk, TKivDialogButton::dbCancel},
                    TKivDialogResult::drOk) == TKivDialogResult::drCancel)
    return;
  // Assign copies the defaults, so later edits do not alter them and the reset can be repeated.
  Assign(DefaultFileTypeGroups);
  Changed();
}

void TFileGroupsEditFrame::Rename(TVirtualNode* pNode, const std::string& pText) {
  Ref<IFileTypeGroup> group = GroupOf(pNode);
  if (!group) return;
  const std::string text = Trim(pText);
  // The renamed group counts too: an unchanged name is reported as taken, as any other.
  for (const Ref<IFileTypeGroup>& other : FileTypeGroups()->GetEnumerator())
    if (SameText(other->GetCaption(), text)) {
      ShowInformation(DuplicateNameMessage(pText));
      return;
    }
  // An empty name is dropped without a message. The node goes on showing the old caption, which
  // OnGetText reads from the group.
  if (text.empty()) return;
  group->SetCaption(text);
  fTree->InvalidateNode(pNode);
  Changed();
}

void TFileGroupsEditFrame::MoveExtension(const std::string& pExtension, const Ref<IFileTypeGroup>& pSource,
                                         const Ref<IFileTypeGroup>& pTarget) {
  if (!pSource || !pTarget || pSource.Get() == pTarget.Get()) return;
  const int at = pSource->GetPatterns().IndexOf(pExtension);
  if (at < 0 || pTarget->GetPatterns().IndexOf(pExtension) >= 0) return;
  // Added to the target before it is deleted from the source, while the index is still valid. The
  // host is therefore called twice per pattern: first with it in both groups, then with it only in
  // the target.
  pTarget->GetPatterns().Add(pSource->GetPatterns()[at]);
  Changed();
  pSource->GetPatterns().Delete(at);
  pSource->ResetSystemIconIndex();
  pTarget->ResetSystemIconIndex();
  Changed();
}

void TFileGroupsEditFrame::CaptionEditChanged() {
  QString text = fCaptionEdit->text();
  if (text.contains(';')) {
    int caret = fCaptionEdit->cursorPosition();
    // The caret moves back by the number of semicolons removed before it. In "a;b;c" with the
    // caret at 4, two go, so it lands at 2 in "abc", still just after the b.
    caret -= static_cast<int>(text.left(caret).count(';'));
    text.remove(';');
    // Keeps setText from calling this method again. UpdateActions below still runs, so a lone ";"
    // that turns into empty text leaves the Add action disabled.
    QSignalBlocker block(fCaptionEdit);
    fCaptionEdit->setText(text);
    fCaptionEdit->setCursorPosition(caret);
    fBalloonHint->SetDescription("A file group definition may not contain a semicolon.");
    fBalloonHint->ShowHint(fCaptionEdit);
  }
  UpdateActions();
}

// The caption field must be compared first: its filter is installed before fExtensions is created,
// and the short-circuit keeps that pointer from being used too early.
bool TFileGroupsEditFrame::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // Enter in a field with text adds it, and does not also press the dialog's default button.
  if ((pWatched == fCaptionEdit || pWatched == fExtensions->Edit()) && pEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    auto* edit = static_cast<QLineEdit*>(pWatched);
    // In an empty field the key is passed on, so Enter can still reach the dialog's default
    // button. A caption of blanks counts as text: the key is consumed although AddGroup then adds
    // nothing.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !edit->text().isEmpty()) {
      if (edit == fCaptionEdit)
        AddGroup();
      else
        fExtensions->AddFromEdit();
      return true;
    }
  }
  return QFrame::eventFilter(pWatched, pEvent);
}

void TFileGroupsEditFrame::UpdateActions() {
  const bool selected = fTree->IsNodeSelected();
  // Tests the raw text, so blanks alone enable the action; AddGroup trims them and does nothing.
  fAddAction->setEnabled(!fCaptionEdit->text().isEmpty());
  fRemoveAction->setEnabled(selected);
  fDescriptionAction->setEnabled(selected);
  fCaptionAction->setEnabled(selected);
  // Without a selected group a typed pattern would have nowhere to go, so the whole pattern list
  // is disabled.
  fExtensions->setEnabled(selected);
}

void TFileGroupsEditFrame::Changed() {
  // AddGroup and RemoveGroup get here before the tree has caught up with the list, so a callback
  // should read FileTypeGroups, not the captions shown.
  if (OnChange) OnChange(this);
}

} // namespace kiv
