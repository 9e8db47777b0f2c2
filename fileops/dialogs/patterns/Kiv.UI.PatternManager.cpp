#include "fileops/dialogs/patterns/Kiv.UI.PatternManager.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternFiles.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

struct TEntry {
  std::string Text;
};

TKivPatternManager::TFileChooser& ListChooser() {
  static TKivPatternManager::TFileChooser chooser;
  return chooser;
}

const char* const kFilter = "XML Files (*.xml);;Text Files (*.txt);;CSV Files (*.csv);;All files (*)";

bool AskForListFile(QWidget* pParent, bool pSave, std::string& pPath, bool& pCheckedOnly) {
  if (ListChooser()) return ListChooser()(pSave, pPath, pCheckedOnly);
  if (pSave) {
    TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
        "Save patterns as XML file", {TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffCsv, TFileFilter::ffXml},
        TFileFilter::ffXml);
    properties.FileName = QApplication::applicationDisplayName().toStdString() + " Export";
    properties.DefaultExtension = "xml";
    properties.CheckBoxCaption1 = "&Export checked patterns only";
    if (!TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(pParent, properties, nullptr)) return false;
    pPath = properties.FileName;
    pCheckedOnly = properties.CheckState1;
    return !pPath.empty();
  }
  QFileDialog dialog(pParent, "Load patterns from XML file");
  dialog.setNameFilter(kFilter);
  dialog.setDefaultSuffix("xml");
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  pPath = dialog.selectedFiles().front().toStdString();
  return true;
}

// A folder path (a delimiter in it) without a wildcard gets a star at its end, and one in front
// unless it is rooted: "var/tmp/" matches anywhere, "/var/tmp/" below that folder.
std::string FormatPath(std::string s) {
  if (s.find_first_of("/\\") == std::string::npos) return s;
  if (s.find_first_of("*?") == std::string::npos) s += '*';
  const bool rooted = TPathUtils::IsWindowsForm(s) ? TPathUtils::IsRooted(s) : s.front() == '/';
  if (!rooted && s.front() != '*' && s.front() != '?') s.insert(s.begin(), '*');
  return s;
}

} // namespace

TKivPatternManager::TKivPatternManager(QWidget* pParent) : QWidget(pParent) {
  resize(250, 150);
  fList = new TVirtualStringTreeEx(this);
  fList->setObjectName("ListBox");
  fList->AddColumn("Pattern", 200);
  // The one column spans the list, so a selected row is marked across it.
  fList->Header()->setStretchLastSection(true);
  fList->SetOptions(toCheckSupport | toMultiSelect | toFullRowSelect | toEditable | toRightClickSelect);
  fList->setContextMenuPolicy(Qt::CustomContextMenu);
  fList->OnGetText = [this](TVirtualNode* pNode, int) { return TextOf(pNode); };
  fList->OnFreeNode = [](TVirtualNode* pNode) {
    delete static_cast<TEntry*>(pNode->Data);
    pNode->Data = nullptr;
  };
  fList->OnEditing = [this](TVirtualNode*, int) { return fAllowEdit; };
  fList->OnNewText = [this](TVirtualNode* pNode, int, const std::string& pText) {
    TextOf(pNode) = pText;
    Changed();
  };
  fList->OnCompareNodes = [this](TVirtualNode* a, TVirtualNode* b, int) {
    return QString::fromStdString(TextOf(a)).compare(QString::fromStdString(TextOf(b)), Qt::CaseInsensitive);
  };
  fList->OnChecked = [this](TVirtualNode*) { Changed(); };
  fList->OnDragAllowed = [this](TVirtualNode*) { return fAllowDragAndDrop; };
  fList->OnCreateDataObject = [this](QMimeData& pData) {
    std::string text;
    for (TVirtualNode* n : fList->GetSelectedNodes()) text += TextOf(n) + "\n";
    pData.setText(QString::fromStdString(text));
    return fAllowDragAndDrop && !text.empty();
  };
  fList->OnSelectionChanged = [this] { UpdateButtons(true, false); };
  fList->installEventFilter(this);
  connect(fList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pPoint) {
    if (contextMenuPolicy() == Qt::ActionsContextMenu || !actions().isEmpty()) return;
    ListMenu()->popup(fList->viewport()->mapToGlobal(pPoint));
  });

  fPanel = new QWidget(this);
  fPanel->setObjectName("RightPane");
  fEdit = new QLineEdit(fPanel);
  fEdit->setObjectName("PatternEdit");
  fEdit->setToolTip("Enter a pattern");
  fEdit->setPlaceholderText("Enter a pattern");
  fAddButton = new TButtonEx(fPanel);
  fAddButton->setObjectName("AddButton");
  fAddButton->SetCaption("Add &Pattern");
  fAddButton->SetImage(TKivIcons::Get("list-add"));
  fAddButton->setToolTip("Add the entered pattern");
  fRemoveButton = new TButtonEx(fPanel);
  fRemoveButton->setObjectName("DeleteButton");
  fRemoveButton->SetCaption("Re&move");
  fRemoveButton->SetImage(TKivIcons::Get("list-remove"));
  fRemoveButton->setToolTip("Removes the selected pattern(s) from the list.");
  fRemoveButton->setEnabled(false);
  fAddButton->setEnabled(false);
  for (TButtonEx* b : {fAddButton, fRemoveButton}) b->SetAutoSize(false);
  auto* pane = new QVBoxLayout(fPanel);
  pane->setContentsMargins(5, 0, 0, 0);
  pane->setSpacing(5);
  pane->addWidget(fEdit);
  pane->addSpacing(5);
  pane->addWidget(fAddButton);
  pane->addWidget(fRemoveButton);
  pane->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(fList, 1);
  layout->addWidget(fPanel);
  SetRightPaneWidth(145);

  connect(fEdit, &QLineEdit::textChanged, this, [this] {
    if (!fUpdateInProcess) UpdateButtons(false, true);
  });
  connect(fEdit, &QLineEdit::returnPressed, this, [this] {
    UpdateButtons(false, true);
    AddFromEdit();
  });
  connect(fAddButton, &QPushButton::clicked, this, [this] { AddFromEdit(); });
  connect(fRemoveButton, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  setFocusProxy(fEdit);
}

TKivPatternManager::~TKivPatternManager() = default;

void TKivPatternManager::SetFileChooser(TFileChooser pChooser) { ListChooser() = std::move(pChooser); }

int TKivPatternManager::RightPaneWidth() const { return fPanel->width(); }

void TKivPatternManager::SetRightPaneWidth(int pWidth) { fPanel->setFixedWidth(pWidth); }

void TKivPatternManager::SetAllowDragAndDrop(bool pValue) {
  fAllowDragAndDrop = pValue;
  fList->setDragEnabled(pValue);
  fList->setDragDropMode(pValue ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

void TKivPatternManager::SetSorted(bool pValue) {
  fSorted = pValue;
  fList->SetSortColumn(pValue ? 0 : -1);
  Resort();
}

void TKivPatternManager::SetShowCheckBoxes(bool pValue) {
  if (fShowCheckBoxes == pValue) return;
  fShowCheckBoxes = pValue;
  for (TVirtualNode* n = fList->GetFirst(); n; n = fList->GetNextSibling(n))
    fList->SetCheckType(n, pValue ? TCheckType::ctCheckBox : TCheckType::ctNone);
  // The menu's check commands follow the check boxes.
  delete fMenu;
  fMenu = nullptr;
}

void TKivPatternManager::SetAllowEdit(bool pValue) {
  fAllowEdit = pValue;
  delete fMenu;
  fMenu = nullptr;
}

TVirtualNode* TKivPatternManager::NodeAt(int pIndex) const {
  TVirtualNode* root = fList->RootNode();
  if (pIndex < 0 || pIndex >= static_cast<int>(root->Children.size()))
    throw EInvalidArgumentValue("pIndex", std::to_string(pIndex), "No pattern has this index.");
  return root->Children[static_cast<size_t>(pIndex)];
}

std::string& TKivPatternManager::TextOf(TVirtualNode* pNode) const {
  return static_cast<TEntry*>(pNode->Data)->Text;
}

int TKivPatternManager::Count() const { return static_cast<int>(fList->GetRootNodeCount()); }

int TKivPatternManager::CheckedCount() const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) n += GetChecked(i) ? 1 : 0;
  return n;
}

std::string TKivPatternManager::SelectedText() const {
  std::vector<TVirtualNode*> selected = fList->GetSelectedNodes();
  return selected.empty() ? std::string() : TextOf(selected.front());
}

void TKivPatternManager::Clear() {
  fList->Clear();
  UpdateButtons(false, false);
}

int TKivPatternManager::IndexOf(const std::string& pPattern) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(TextOf(NodeAt(i)), pPattern)) return i;
  return -1;
}

void TKivPatternManager::AddString(const std::string& pString, bool pAutoCheck, int) {
  std::string s = AutoFormatForPaths ? FormatPath(pString) : pString;
  if (!AllowDuplicates) {
    const int existing = IndexOf(s);
    if (existing >= 0) {
      if (pAutoCheck) SetChecked(existing, true);
      return;
    }
  }
  if (UpperCaseOnly) s = UpperCaseText(s);
  if (OnBeforeInsertNewPattern) {
    bool reject = false;
    OnBeforeInsertNewPattern(this, s, reject);
    if (reject) return;
    // The host may have brought the text into a form the list holds already, or emptied it.
    if (Trim(s).empty()) return;
    if (!AllowDuplicates) {
      const int existing = IndexOf(s);
      if (existing >= 0) {
        if (pAutoCheck) SetChecked(existing, true);
        return;
      }
    }
  }
  TVirtualNode* node = fList->AddChild(nullptr, new TEntry{s});
  node->States |= vsFreeCallRequired | vsInitialized;
  if (fShowCheckBoxes) fList->SetCheckType(node, TCheckType::ctCheckBox);
  node->CheckState = pAutoCheck ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal;
  fList->InvalidateNode(node);
  if (!fUpdateInProcess) {
    fEdit->setText(QString::fromStdString(SelectedText()));
    Resort();
  }
  if (OnAfterInsertNewPattern) OnAfterInsertNewPattern(this, s);
}

void TKivPatternManager::AddStrings(const std::vector<std::string>& pStrings, bool pCheckForDuplicates) {
  const bool wasAllowed = AllowDuplicates;
  fUpdateInProcess = true;
  if (!pCheckForDuplicates) AllowDuplicates = true;
  fList->BeginUpdate();
  try {
    for (const std::string& s : pStrings) {
      if (TextStartsWith(s, UncheckedPrefix))
        AddString(s.substr(3), false);
      else
        AddString(s, true);
    }
  } catch (...) {
    AllowDuplicates = wasAllowed;
    fUpdateInProcess = false;
    fList->EndUpdate();
    throw;
  }
  AllowDuplicates = wasAllowed;
  fUpdateInProcess = false;
  fList->EndUpdate();
  Resort();
  UpdateButtons(false, false);
}

void TKivPatternManager::Assign(const std::vector<std::string>& pStrings, bool pCheckForDuplicates) {
  Clear();
  AddStrings(pStrings, pCheckForDuplicates);
}

std::vector<std::string> TKivPatternManager::GetStrings(bool pCheckedOnly, bool pAddUncheckedPrefix) const {
  std::vector<std::string> result;
  for (int i = 0; i < Count(); ++i) {
    const std::string text = Trim(TextOf(NodeAt(i)));
    if (GetChecked(i) || !fShowCheckBoxes)
      result.push_back(text);
    else if (!pCheckedOnly)
      result.push_back(pAddUncheckedPrefix ? UncheckedPrefix + text : text);
  }
  return result;
}

std::string TKivPatternManager::GetItem(int pIndex) const { return TextOf(NodeAt(pIndex)); }
bool TKivPatternManager::GetSelected(int pIndex) const { return fList->IsSelected(NodeAt(pIndex)); }
void TKivPatternManager::SetSelected(int pIndex, bool pSelected) { fList->SetSelected(NodeAt(pIndex), pSelected); }
bool TKivPatternManager::GetChecked(int pIndex) const { return IsCheckStateChecked(NodeAt(pIndex)->CheckState); }

void TKivPatternManager::SetChecked(int pIndex, bool pChecked) {
  fList->SetCheckState(NodeAt(pIndex), pChecked ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
}

void TKivPatternManager::CheckSelected(bool pChecked) {
  for (TVirtualNode* n : fList->GetSelectedNodes())
    fList->SetCheckState(n, pChecked ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
}

void TKivPatternManager::CheckAll(bool pChecked) {
  for (int i = 0; i < Count(); ++i) SetChecked(i, pChecked);
}

std::string TKivPatternManager::DelimitedText() const {
  return TPatternFiles::JoinCsv(GetStrings(false, true), Delimiter);
}

void TKivPatternManager::SetDelimitedText(const std::string& pText) {
  Assign(TPatternFiles::SplitCsv(pText, Delimiter), true);
}

void TKivPatternManager::SetAddButtonCaption(const QString& pCaption) {
  const int before = fAddButton->fontMetrics().horizontalAdvance(fAddButton->text());
  fAddButton->SetCaption(pCaption);
  const int growth = fAddButton->fontMetrics().horizontalAdvance(pCaption) - before;
  if (growth > 0) SetRightPaneWidth(RightPaneWidth() + growth);
}

void TKivPatternManager::AddFromEdit() {
  const std::string text = fEdit->text().toStdString();
  if (!text.empty()) {
    AddString(text, true);
    fEdit->selectAll();
    Changed();
  }
  fEdit->setFocus();
}

void TKivPatternManager::RemoveSelected() {
  std::vector<TVirtualNode*> selected = fList->GetSelectedNodes();
  if (selected.empty()) return;
  const int oldIndex = static_cast<int>(selected.front()->Index);
  for (TVirtualNode* n : selected) fList->DeleteNode(n);
  if (Count() > 0) SetSelected(std::min(oldIndex, Count() - 1), true);
  Changed();
}

void TKivPatternManager::EditSelected() {
  std::vector<TVirtualNode*> selected = fList->GetSelectedNodes();
  if (!fAllowEdit || selected.empty()) return;
  fList->edit(fList->IndexOf(selected.front()));
}

void TKivPatternManager::Resort() {
  if (fSorted && !fUpdateInProcess) fList->SortTree();
}

void TKivPatternManager::UpdateButtons(bool pFromList, bool pFromEdit) {
  fAddButton->setEnabled(!fEdit->text().isEmpty());
  fAddButton->setDefault(fEdit->hasFocus());
  const bool selected = fList->IsNodeSelected();
  fRemoveButton->setEnabled(selected);
  if (selected && (pFromList || (fEdit->text().isEmpty() && !pFromEdit))) {
    QSignalBlocker block(fEdit);
    fEdit->setText(QString::fromStdString(SelectedText()));
    fAddButton->setEnabled(!fEdit->text().isEmpty());
  }
}

void TKivPatternManager::Changed() {
  UpdateButtons(false, false);
  if (OnChange) OnChange(this);
}

void TKivPatternManager::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::EnabledChange && isEnabled()) UpdateButtons(false, false);
}

bool TKivPatternManager::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fList && pEvent->type() == QEvent::KeyPress && !fList->IsEditing()) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
      RemoveSelected();
      return true;
    }
    if (key->key() == Qt::Key_F2 && mods == Qt::NoModifier) {
      EditSelected();
      return true;
    }
    if (key->key() == Qt::Key_A && mods == Qt::ControlModifier) {
      fList->SelectAll();
      return true;
    }
  }
  return QWidget::eventFilter(pWatched, pEvent);
}

bool TKivPatternManager::ImportFromFile(const std::string& pPath) {
  std::vector<std::string> strings;
  try {
    strings = TPatternFiles::ReadStrings(pPath);
  } catch (const Exception& e) {
    TDialog::ShowError("Import", e.Message(), TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk, {});
    return false;
  }
  Assign(strings, true);
  Changed();
  return true;
}

bool TKivPatternManager::ExportToFile(const std::string& pPath, bool pCheckedOnly) {
  try {
    TPatternFiles::WriteStrings(pPath, GetStrings(pCheckedOnly, true));
  } catch (const Exception& e) {
    TDialog::ShowError("Export", e.Message(), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                       TKivDialogResult::drClose, {});
    return false;
  }
  return true;
}

QMenu* TKivPatternManager::ListMenu() {
  if (!fMenu) {
    fMenu = new QMenu(this);
    fMenu->setObjectName("ListPopupMenu");
    fEditAction = nullptr;
    if (fAllowEdit) {
      fEditAction = fMenu->addAction("Edit Pattern", this, [this] { EditSelected(); });
      fEditAction->setStatusTip("Edit the selected pattern");
    }
    fRemoveAction = fMenu->addAction("Re&move", this, [this] { RemoveSelected(); });
    fRemoveAction->setStatusTip("Removes the selected pattern(s) from the list.");
    fMenu->addSeparator();
    fCheckAction = fUncheckAction = nullptr;
    if (fShowCheckBoxes) {
      fCheckAction = fMenu->addAction("Check", this, [this] { CheckSelected(true); });
      fCheckAction->setStatusTip("Check the selected pattern");
      fUncheckAction = fMenu->addAction("Uncheck", this, [this] { CheckSelected(false); });
      fUncheckAction->setStatusTip("Uncheck the selected pattern");
      fMenu->addSeparator();
    }
    QAction* import = fMenu->addAction("&Import...", this, [this] {
      std::string path;
      bool checkedOnly = false;
      if (AskForListFile(this, false, path, checkedOnly)) ImportFromFile(path);
    });
    import->setStatusTip("Import patterns from an XML file that was exported before");
    fExportAction = fMenu->addAction("&Export...", this, [this] {
      std::string path;
      bool checkedOnly = false;
      if (AskForListFile(this, true, path, checkedOnly)) ExportToFile(path, checkedOnly);
    });
    fExportAction->setStatusTip("Export the patterns as XML file to restore it later");
    connect(fMenu, &QMenu::aboutToShow, this, [this] { PrepareMenu(); });
  }
  PrepareMenu();
  return fMenu;
}

void TKivPatternManager::PrepareMenu() {
  const bool selected = fList->IsNodeSelected();
  for (QAction* a : {fEditAction, fRemoveAction, fCheckAction, fUncheckAction})
    if (a) a->setEnabled(selected);
  fExportAction->setEnabled(Count() > 0);
}

bool TKivPatternManager::ShowPatternDialog(std::vector<std::string>& pPatterns, const std::string& pMessageText,
                                           bool pReturnCheckedPatternsOnly) {
  auto* manager = new TKivPatternManager;
  manager->setObjectName("PatternManager");
  manager->setMinimumSize(420, 220);
  manager->Assign(pPatterns, true);
  TSingleControlDialog dialog(manager, nullptr);
  dialog.MessageText = pMessageText;
  dialog.SetTitle("Patterns");
  const bool ok = dialog.Show() == mrOk;
  if (ok) pPatterns = manager->GetStrings(pReturnCheckedPatternsOnly, !pReturnCheckedPatternsOnly);
  delete manager;
  return ok;
}

} // namespace kiv
