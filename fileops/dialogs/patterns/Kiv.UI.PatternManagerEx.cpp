#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternFiles.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace kiv {

namespace {

TPatternManagerEx::TFileChooser& GridChooser() {
  static TPatternManagerEx::TFileChooser chooser;
  return chooser;
}

bool AskForGridFile(QWidget* pParent, bool pSave, std::string& pPath) {
  if (GridChooser()) return GridChooser()(pSave, pPath);
  QFileDialog dialog(pParent, pSave ? "Export" : "Import");
  dialog.setNameFilters({"XML Files (*.xml)", "All files (*)", "Text Files (*.txt)", "CSV Files (*.csv)"});
  dialog.setDefaultSuffix("xml");
  dialog.setAcceptMode(pSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(pSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  pPath = dialog.selectedFiles().front().toStdString();
  return true;
}

const std::vector<TPatternTarget>& DefaultTargets() {
  static const std::vector<TPatternTarget> targets{
      TPatternTarget::ptaFullPath,    TPatternTarget::ptaOwner,       TPatternTarget::ptaParentFolderName,
      TPatternTarget::ptaAnyParentFolderName, TPatternTarget::ptaFileContent,
      TPatternTarget::ptaFileContentCaseInsensitive, TPatternTarget::ptaObjectName};
  return targets;
}

// Every pattern with its include/exclude mark; a file keeps inactive ones behind "<||", so that
// reading it back gives the same list, while a copy to the clipboard takes active ones only.
std::string AsText(const Ref<TPatternList>& pList, const std::string& pDelimiter, bool pWithInactive) {
  return pList->ToString(TPatternsToStringRepresentationOptions::Create(
      !pWithInactive, {TPatternType::ptyInclude, TPatternType::ptyExclude}, {}, pDelimiter, pWithInactive));
}

} // namespace

// ---- Dialog configurations ---------------------------------------------------------------------

TPatternDialogConfig TPatternDialogConfig::Default() {
  TPatternDialogConfig c;
  c.AvailablePatternTypes = {TPatternType::ptyInclude, TPatternType::ptyExclude};
  c.OptionalColumns = {TOptionalColumn::hcActive, TOptionalColumn::hcAction, TOptionalColumn::hcPatternType};
  return c;
}

TPatternDialogConfig TPatternDialogConfig::Simple() {
  TPatternDialogConfig c = Default();
  c.AvailablePatternTargets = {TPatternTargetHelper::ToMetaData(TPatternTarget::ptaObjectName),
                               TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFullPath)};
  c.AvailablePatternTypes = {TPatternType::ptyInclude};
  c.OptionalColumns = {TOptionalColumn::hcPatternType};
  return c;
}

// ---- Panel ---------------------------------------------------------------------------------------

TPatternManagerEx::TPatternManagerEx(QWidget* pParent)
    : QWidget(pParent), fAvailablePatternTargets(std::make_shared<std::vector<TMetaData>>()),
      fOptionalColumns({TOptionalColumn::hcActive, TOptionalColumn::hcAction, TOptionalColumn::hcPatternType}),
      fDefaultPatternTarget(TPatternTargetHelper::ToMetaData(TPatternTarget::ptaObjectName)) {
  setObjectName("PatternManager");
  resize(560, 300);
  for (TPatternTarget t : DefaultTargets()) fAvailablePatternTargets->push_back(TPatternTargetHelper::ToMetaData(t));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  fScrollBox = new TPatternScrollBox(this);
  fScrollBox->installEventFilter(this);
  fScrollBox->OnSelectionChanged = [this] { UpdateButtons(); };
  layout->addWidget(fScrollBox, 1);
  SetShowBottomButtons(true);
  fScrollBox->UpdateWidthOfHeaderSections(fOptionalColumns, *fAvailablePatternTargets);
  EnsureEmptyPanel();
}

TPatternManagerEx::~TPatternManagerEx() = default;

void TPatternManagerEx::SetFileChooser(TFileChooser pChooser) { GridChooser() = std::move(pChooser); }

void TPatternManagerEx::SetShowBottomButtons(bool pValue) {
  if (pValue == ShowBottomButtons()) return;
  if (!pValue) {
    delete fButtonPanel;
    fButtonPanel = nullptr;
    fAddButton = fDeleteButton = nullptr;
    return;
  }
  fButtonPanel = new QWidget(this);
  fButtonPanel->setObjectName("ButtonPanel");
  auto* bar = new QHBoxLayout(fButtonPanel);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addStretch(1);
  fAddButton = new TButtonEx(fButtonPanel);
  fAddButton->setObjectName("AddButton");
  fAddButton->SetCaption("&Add");
  fAddButton->SetImage(TKivIcons::Get("list-add"));
  fAddButton->setToolTip("Adds a new pattern to the list.");
  fDeleteButton = new TButtonEx(fButtonPanel);
  fDeleteButton->setObjectName("DeleteButton");
  fDeleteButton->SetCaption("&Remove");
  fDeleteButton->SetImage(TKivIcons::Get("list-remove"));
  fDeleteButton->setToolTip("Removes the selected pattern(s) from the list.");
  fDeleteButton->setEnabled(false);
  for (TButtonEx* b : {fAddButton, fDeleteButton}) {
    b->SetMinWidth(100);
    bar->addWidget(b);
  }
  connect(fAddButton, &QPushButton::clicked, this, [this] { AddNewPattern(); });
  connect(fDeleteButton, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  static_cast<QVBoxLayout*>(layout())->addWidget(fButtonPanel);
  UpdateButtons();
}

std::vector<TPatternTarget> TPatternManagerEx::AvailablePatternTargets() const {
  std::vector<TPatternTarget> result;
  for (const TMetaData& t : *fAvailablePatternTargets) result.push_back(TMetaDataHelperEx::ToPatternTarget(t));
  return result;
}

void TPatternManagerEx::SetAvailablePatternTargets(const std::vector<TPatternTarget>& pTargets) {
  std::vector<TPatternTarget> sorted = pTargets;
  std::sort(sorted.begin(), sorted.end());
  std::vector<TMetaData> columns;
  for (TPatternTarget t : sorted) columns.push_back(TPatternTargetHelper::ToMetaData(t));
  SetAvailableTargets(columns);
}

void TPatternManagerEx::SetAvailableTargets(const std::vector<TMetaData>& pTargets) {
  *fAvailablePatternTargets = pTargets;
  if (std::find(pTargets.begin(), pTargets.end(), fDefaultPatternTarget) == pTargets.end())
    fAvailablePatternTargets->push_back(fDefaultPatternTarget);
  fScrollBox->UpdateWidthOfHeaderSections(fOptionalColumns, *fAvailablePatternTargets);
}

void TPatternManagerEx::SetOptionalColumns(TOptionalColumns pColumns) {
  fOptionalColumns = pColumns;
  const int width = pColumns.Contains(TOptionalColumn::hcButtons) ? 660 : 560;
  if (this->width() != width) resize(width, height());
  fScrollBox->UpdateWidthOfHeaderSections(fOptionalColumns, *fAvailablePatternTargets);
}

void TPatternManagerEx::SetShowLines(bool pValue) {
  fShowLines = pValue;
  fScrollBox->IterateThroughPatternGridPanels([pValue](TPatternGridPanel* p) {
    p->ShowLines = pValue;
    p->update();
    return false;
  });
}

void TPatternManagerEx::SetHighlightSelectedPatterns(bool pValue) {
  fHighlightSelectedPatterns = pValue;
  fScrollBox->IterateThroughPatternGridPanels([pValue](TPatternGridPanel* p) {
    p->HighlightSelectedPatterns = pValue;
    p->update();
    return false;
  });
}

TPatternTarget TPatternManagerEx::DefaultPatternTarget() const {
  return TMetaDataHelperEx::ToPatternTarget(fDefaultPatternTarget);
}

void TPatternManagerEx::SetDefaultPatternTarget(TPatternTarget pTarget) {
  fDefaultPatternTarget = TPatternTargetHelper::ToMetaData(pTarget);
  if (std::find(fAvailablePatternTargets->begin(), fAvailablePatternTargets->end(), fDefaultPatternTarget) ==
      fAvailablePatternTargets->end())
    fAvailablePatternTargets->push_back(fDefaultPatternTarget);
}

void TPatternManagerEx::SetInsertEmptyPanel(bool pValue) {
  if (fInsertEmptyPanel == pValue) return;
  fInsertEmptyPanel = pValue;
  EnsureEmptyPanel();
}

TPatternGridPanel* TPatternManagerEx::GetPatternGridPanel(int pIndex) const { return fScrollBox->GetPatternGridPanel(pIndex); }

void TPatternManagerEx::EnsureEmptyPanel() {
  if (!fInsertEmptyPanel)
    fScrollBox->DeleteEmptyPanels();
  else if (fScrollBox->Count() == 0)
    AddPanel(nullptr);
}

TPatternGridPanel* TPatternManagerEx::AddPanel(const Ref<IPattern>& pPattern) {
  TPatternGridPanel* panel;
  if (fOptionalColumns.Contains(TOptionalColumn::hcButtons)) {
    auto* b = new TPatternGridPanelB(fScrollBox, fAvailablePatternTargets, fDefaultPatternTarget, DefaultPatternType,
                                     fOptionalColumns);
    b->OnDeleteButtonClick = [this, b] { DeletePanelB(b); };
    b->OnAddButtonClick = [this] { AddNewPattern(); };
    panel = b;
  } else {
    panel = new TPatternGridPanel(fScrollBox, fAvailablePatternTargets, fDefaultPatternTarget, DefaultPatternType,
                                  fOptionalColumns);
  }
  fScrollBox->AddNewPanel(panel);
  panel->OnChange = [this] { PanelChanged(); };
  panel->installEventFilter(this);
  panel->ShowLines = fShowLines;
  panel->HighlightSelectedPatterns = fHighlightSelectedPatterns;
  if (pPattern) panel->AssignPattern(pPattern);
  UpdateButtons();
  return panel;
}

void TPatternManagerEx::AddNewPattern() {
  TPatternGridPanel* selected = fScrollBox->GetSelectedPanel();
  const int after = selected ? fScrollBox->IndexOf(selected) : -1;
  TPatternGridPanel* panel = AddPanel(nullptr);
  fScrollBox->SelectAllPanels(false);
  panel->SetSelected(true);
  if (after >= 0) fScrollBox->MovePanel(panel, after + 1);
  panel->FocusPattern();
  UpdateButtons();
}

void TPatternManagerEx::DeleteSelected() {
  fScrollBox->DeleteSelectedPanel();
  UpdateButtons();
  DoChange();
}

void TPatternManagerEx::DeletePanelB(TPatternGridPanel* pPanel) {
  if (fScrollBox->Count() < 2) {
    pPanel->Reset();
    return;
  }
  // Not inside the button's own click: the row (and the button) go once the click is over.
  QPointer<TPatternGridPanel> panel(pPanel);
  QTimer::singleShot(50, this, [this, panel] {
    if (!panel) return;
    fScrollBox->DeletePanel(panel);
    UpdateButtons();
    DoChange();
  });
}

void TPatternManagerEx::PanelChanged() {
  UpdateButtons();
  DoChange();
}

void TPatternManagerEx::DoChange() {
  if (OnChange) OnChange(this);
}

void TPatternManagerEx::UpdateButtons() {
  if (fDeleteButton) fDeleteButton->setEnabled(fScrollBox->GetSelectedPanel() != nullptr);
}

void TPatternManagerEx::Assign(const Ref<IPatterns>& pPatterns) {
  setUpdatesEnabled(false);
  fScrollBox->ClearMainPanel();
  AddPatterns(pPatterns, false);
  setUpdatesEnabled(true);
  EnsureEmptyPanel();
}

void TPatternManagerEx::AddPatterns(const Ref<IPatterns>& pPatterns, bool pCheckExisting) {
  if (!pPatterns) return;
  const std::vector<Ref<IPattern>> patterns = pPatterns->GetEnumerator();
  std::unique_ptr<QProgressDialog> progress;
  fLastFillShowedProgress = patterns.size() > 50;
  if (fLastFillShowedProgress) {
    progress = std::make_unique<QProgressDialog>("Loading patterns...", QString(), 0, static_cast<int>(patterns.size()), this);
    progress->setObjectName("PatternProgress");
    progress->setMinimumDuration(0);
    progress->setWindowModality(Qt::NonModal);
  }
  int done = 0;
  for (const Ref<IPattern>& pattern : patterns) {
    bool found = false;
    if (pCheckExisting)
      fScrollBox->IterateThroughPatternGridPanels([&](TPatternGridPanel* p) {
        if (!p->EqualsPattern(pattern)) return false;
        p->SetActive(pattern->GetActive());
        found = true;
        return true;
      });
    if (!found) {
      // The row keeps a copy: edits in the grid never reach the caller's list before OK.
      Ref<TCustomPattern> copy = TCustomPattern::CreateByClassName(pattern->ClassType());
      Ref<IPattern> row = copy ? Ref<IPattern>(copy.Get()) : pattern;
      if (copy) copy->Assign(pattern);
      AddPanel(row);
    }
    if (progress) progress->setValue(++done);
  }
}

void TPatternManagerEx::AssignTo(const Ref<IPatterns>& pPatterns, TIncludeType pInclude) {
  if (!pPatterns) return;
  pPatterns->Clear();
  fScrollBox->IterateThroughPatternGridPanels([&](TPatternGridPanel* p) {
    Ref<IPattern> pattern = p->GetPattern();
    if (!pattern) return false;
    if (!fOptionalColumns.Contains(TOptionalColumn::hcActive) && !pattern->GetActive()) pattern->SetActive(true);
    switch (pInclude) {
    case TIncludeType::itAll: pPatterns->Add(pattern); break;
    case TIncludeType::itActive:
      if (pattern->GetActive()) pPatterns->Add(pattern);
      break;
    case TIncludeType::itSelected:
      if (p->Selected()) pPatterns->Add(pattern);
      break;
    default: throw EUnknownEnumException::Create(pInclude);
    }
    return false;
  });
}

void TPatternManagerEx::SelectAll() {
  fScrollBox->SelectAllPanels(true);
  UpdateButtons();
}

void TPatternManagerEx::InvertSelection() {
  fScrollBox->IterateThroughPatternGridPanels([](TPatternGridPanel* p) {
    p->SetSelected(!p->Selected());
    return false;
  });
  UpdateButtons();
}

void TPatternManagerEx::ClearSelection() {
  fScrollBox->SelectAllPanels(false);
  UpdateButtons();
}

void TPatternManagerEx::ApplyOptimalWidth() {
  int width = 0;
  QHeaderView* header = fScrollBox->HeaderControl();
  for (int i = 0; i < header->count(); ++i)
    if (!header->isSectionHidden(i) && i != 2) width += header->sectionSize(i);
  width += fontMetrics().horizontalAdvance("Pattern") + 18 + 60 + 200;
  resize(width + 40, height());
}

void TPatternManagerEx::ApplyOptimalHeight(int pNumberOfPattern) {
  resize(width(), pNumberOfPattern * 40 + 80 - (ShowBottomButtons() ? 0 : 40));
}

Ref<TPatternList> TPatternManagerEx::PatternsOfSelection() {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  AssignTo(Ref<IPatterns>(list.Get()), TIncludeType::itSelected);
  if (list->Count(false) == 0) AssignTo(Ref<IPatterns>(list.Get()), TIncludeType::itAll);
  return list;
}

bool TPatternManagerEx::ExportToFile(const std::string& pPath) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  AssignTo(Ref<IPatterns>(list.Get()), TIncludeType::itAll);
  const std::string extension = LowerCaseText(std::filesystem::path(pPath).extension().string());
  try {
    if (extension == ".txt")
      TPatternFiles::WriteText(pPath, AsText(list, ",", true));
    else if (extension == ".csv")
      TPatternFiles::WriteText(pPath, AsText(list, std::string(1, TPatternList::CsvDelimiter()), true));
    else
      TPatternFiles::WriteText(pPath, TPatternFiles::PatternListToXML(list));
  } catch (const Exception& e) {
    TDialog::ShowError("Export", e.Message(), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                       TKivDialogResult::drClose, {});
    return false;
  }
  return true;
}

bool TPatternManagerEx::ImportFromFile(const std::string& pPath) {
  Ref<TPatternList> list;
  try {
    list = TPatternList::CreateFromFile(pPath, TPatternType::ptyInclude);
  } catch (const Exception& e) {
    TDialog::ShowError("Import", e.Message(), TKivDialogType::dtError, {TKivDialogButton::dbOk},
                       TKivDialogResult::drOk, {});
    return false;
  }
  if (!list) return false;
  Assign(Ref<IPatterns>(list.Get()));
  DoChange();
  return true;
}

void TPatternManagerEx::ExportPatterns() {
  std::string path;
  if (AskForGridFile(this, true, path)) ExportToFile(path);
}

void TPatternManagerEx::ImportPatterns() {
  std::string path;
  if (AskForGridFile(this, false, path)) ImportFromFile(path);
}

void TPatternManagerEx::PasteText(const std::string& pText) {
  const std::string text = Trim(pText);
  Ref<TPatternList> list;
  if (TextStartsWith(text, "<?xml") || TextStartsWith(text, "<TPatternList") || TextStartsWith(text, "<GlobalOptions")) {
    try {
      if (text.size() > TPatternFiles::MaxPatternFileSize)
        throw EConvertError("The clipboard holds more than " + std::to_string(TPatternFiles::MaxPatternFileSize) + " bytes.");
      list = TPatternFiles::ParsePatternListXML(text, TPatternType::ptyInclude);
    } catch (const Exception& e) {
      TDialog::ShowError("Paste", e.Message(), TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk, {});
      return;
    }
  } else {
    list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
    std::vector<std::string> lines;
    SplitTrimmed(lines, text, "\n", true);
    for (const std::string& line : lines)
      if (!Trim(line).empty()) list->Add(Trim(line), TPatternType::ptyInclude);
  }
  AddPatterns(Ref<IPatterns>(list.Get()), true);
  EnsureEmptyPanel();
  DoChange();
}

void TPatternManagerEx::PasteFromClipboard() {
  if (TClipboard* clipboard = GetClipboardSafe(false)) PasteText(clipboard->GetAsText());
}

std::string TPatternManagerEx::SelectedAsXML() { return TPatternFiles::PatternListToXML(PatternsOfSelection()); }

std::string TPatternManagerEx::SelectedAsText() { return AsText(PatternsOfSelection(), "\r\n", false); }

void TPatternManagerEx::CopyAsXML() {
  if (TClipboard* clipboard = GetClipboardSafe(false)) clipboard->SetAsText(SelectedAsXML());
}

void TPatternManagerEx::CopyAsText() {
  if (TClipboard* clipboard = GetClipboardSafe(false)) clipboard->SetAsText(SelectedAsText());
}

QMenu* TPatternManagerEx::CreatePopupMenu() {
  bool deleteEnabled = false, previewEnabled = false;
  fScrollBox->IterateThroughPatternGridPanels([&](TPatternGridPanel* p) {
    if (!p->Selected()) return false;
    deleteEnabled = true;
    if (!p->GetPattern()) return false;
    previewEnabled = true;
    return true;
  });
  auto* menu = new QMenu(this);
  menu->setObjectName("PatternPopupMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto add = [&](const char* pCaption, const char* pHint, const char* pIcon, bool pEnabled, std::function<void()> pDo) {
    QAction* a = menu->addAction(pIcon ? TKivIcons::Get(pIcon) : QIcon(), pCaption, this, std::move(pDo));
    a->setStatusTip(pHint);
    a->setToolTip(pHint);
    a->setEnabled(pEnabled);
    return a;
  };
  add("&Add", "Adds a new pattern to the list.", "list-add", true, [this] { AddNewPattern(); });
  add("&Remove", "Removes the selected pattern(s) from the list.", "list-remove", deleteEnabled, [this] { DeleteSelected(); });
  QAction* preview = add("&Preview...", "Opens a preview form to show your matches", "document-preview", previewEnabled,
                         [this] { fScrollBox->PreviewSelectedPanel(); });
  menu->setDefaultAction(preview);
  menu->addSeparator();
  add("Activate &All", "Activates all patterns", nullptr, true, [this] { fScrollBox->ActivateAllPanels(); });
  add("Activate &Selected", "Activates all patterns that are selected", nullptr, true,
      [this] { fScrollBox->ActivateSelectedPanels(); });
  add("&Deactivate All", "Deactivates all patterns", nullptr, true, [this] { fScrollBox->DeactivateAllPanels(); });
  menu->addSeparator();
  add("&Import Patterns...", "Imports patterns from a file", "document-open", true, [this] { ImportPatterns(); });
  add("&Export Patterns...", "Exports patterns to a file", "document-save-as", true, [this] { ExportPatterns(); });
  menu->addSeparator();
  add("&Paste from Clipboard", "Imports patterns from the clipboard", "edit-paste", true, [this] { PasteFromClipboard(); });
  add("Copy to Clipboard as &XML", "Exports selected patterns to the clipboard as XML", "edit-copy", true,
      [this] { CopyAsXML(); });
  add("&Copy to Clipboard as Text", "Exports selected patterns to the clipboard as text", "edit-copy", true,
      [this] { CopyAsText(); });
  menu->addSeparator();
  add("C&lear", "Deletes all patterns", "edit-clear", true, [this] {
    fScrollBox->ClearMainPanel();
    EnsureEmptyPanel();
    UpdateButtons();
  });
  return menu;
}

void TPatternManagerEx::contextMenuEvent(QContextMenuEvent* pEvent) {
  if (!EnablePopupMenu) return;
  CreatePopupMenu()->popup(pEvent->globalPos());
}

bool TPatternManagerEx::HandleKey(QKeyEvent* pEvent) {
  const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
  if (pEvent->key() == Qt::Key_A && mods == Qt::ControlModifier) {
    SelectAll();
    return true;
  }
  if (mods != Qt::NoModifier) return false;
  switch (pEvent->key()) {
  case Qt::Key_Plus:
  case Qt::Key_Equal:
    AddPanel(nullptr);
    UpdateButtons();
    return true;
  case Qt::Key_Delete:
  case Qt::Key_Minus:
    DeleteSelected();
    return true;
  default: return false;
  }
}

void TPatternManagerEx::keyPressEvent(QKeyEvent* pEvent) {
  if (!HandleKey(pEvent)) QWidget::keyPressEvent(pEvent);
}

bool TPatternManagerEx::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(pEvent))) return true;
  return QWidget::eventFilter(pWatched, pEvent);
}

int TPatternManagerEx::ShowPatternDialog(const Ref<IPatterns>& pPatterns, const TPatternDialogConfig& pConfig) {
  auto* manager = new TPatternManagerEx;
  manager->SetInsertEmptyPanel(true);
  if (!pConfig.AvailablePatternTargets.empty()) {
    const auto& targets = pConfig.AvailablePatternTargets;
    TMetaData first = targets.front();
    if (std::find(targets.begin(), targets.end(), manager->fDefaultPatternTarget) == targets.end())
      manager->fDefaultPatternTarget = first;
    manager->SetAvailableTargets(targets);
  }
  TOptionalColumns columns = pConfig.OptionalColumns;
  if (pConfig.AvailablePatternTypes == TPatternTypes{TPatternType::ptyInclude, TPatternType::ptyExclude})
    columns.Include(TOptionalColumn::hcAction);
  manager->SetOptionalColumns(columns);
  manager->DefaultPatternType = pConfig.DefaultPatternType;
  // The row made before the settings above follows them.
  manager->fScrollBox->ClearMainPanel();
  manager->EnsureEmptyPanel();
  manager->ApplyOptimalWidth();
  manager->ApplyOptimalHeight(5);
  manager->setMinimumSize(std::max(400, manager->width()), 150);
  manager->Assign(pPatterns);
  TSingleControlDialog dialog(manager, nullptr);
  dialog.SetTitle(pConfig.MessageText.empty() ? "Please configure the patterns here:" : pConfig.MessageText);
  if (TPatternGridPanel* first = manager->GetPatternGridPanel(0))
    QTimer::singleShot(0, first, [first] { first->FocusPattern(); });
  const int result = dialog.Show();
  if (result != mrCancel && pPatterns) manager->AssignTo(pPatterns, TIncludeType::itAll);
  delete manager;
  return result == mrCancel ? mrCancel : mrOk;
}

// ---- One-line field ----------------------------------------------------------------------------

TKivPatternManagerEditEx::TKivPatternManagerEditEx(QWidget* pParent)
    : QWidget(pParent), fPatterns(Make<TPatternList>(false, TPatternType::ptyInclude, false)) {
  setObjectName("PatternManagerEdit");
  fEdit = new QLineEdit(this);
  fEdit->setObjectName("Edit");
  fButton = new QPushButton("...", this);
  fButton->setObjectName("PatternManagerEdit_Button");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(fEdit, 1);
  layout->addWidget(fButton);
  const int h = fEdit->sizeHint().height();
  fButton->setFixedSize(h, h);
  setFixedHeight(h);
  setFocusProxy(fEdit);
  connect(fEdit, &QLineEdit::textEdited, this, [this] {
    fEditChanged = true;
    if (OnChange) OnChange(this);
  });
  connect(fButton, &QPushButton::clicked, this, [this] { EditPatterns(); });
  // Hosts name the field; its button is found by that name.
  connect(this, &QObject::objectNameChanged, this, [this](const QString& pName) { fButton->setObjectName(pName + "_Button"); });
}

bool TKivPatternManagerEditEx::PatternManagerButtonEnabled() const { return fButton->isEnabled(); }
void TKivPatternManagerEditEx::SetPatternManagerButtonEnabled(bool pValue) { fButton->setEnabled(pValue); }

std::string TKivPatternManagerEditEx::Text() {
  if (fEditChanged) SetText(fEdit->text().toStdString());
  TPatternsToStringRepresentationOptions options =
      TPatternsToStringRepresentationOptions::Create(true, {TPatternType::ptyInclude}, {}, ";", false);
  return fPatterns->ToString(options);
}

void TKivPatternManagerEditEx::SetText(const std::string& pText) {
  auto* list = dynamic_cast<TPatternList*>(fPatterns.Get());
  fPatterns->Clear();
  if (!pText.empty())
    for (const std::string& piece : TPatternList::SplitEntries(pText))
      if (!piece.empty()) list->Add(piece, TPatternType::ptyInclude);
  fEdit->setText(QString::fromStdString(pText));
  fEditChanged = false;
}

void TKivPatternManagerEditEx::SetPatterns(const Ref<IPatterns>& pPatterns) {
  fPatterns->Clear();
  if (pPatterns) fPatterns->AddRange(pPatterns, false);
  Refresh();
}

void TKivPatternManagerEditEx::Refresh() {
  fEditChanged = false;
  const std::string text = Text();
  fEdit->setText(QString::fromStdString(text));
  setToolTip(fontMetrics().horizontalAdvance(fEdit->text()) > fEdit->width() ? fEdit->text() : QString());
  if (OnChange) OnChange(this);
}

void TKivPatternManagerEditEx::EditPatterns() {
  SetText(fEdit->text().toStdString());
  Ref<TPatternList> copy = dynamic_cast<TPatternList*>(fPatterns.Get())->Clone();
  TPatternDialogConfig config = PatternDialogConfig;
  if (config.MessageText.empty()) config.MessageText = DialogMessageText;
  if (TPatternManagerEx::ShowPatternDialog(Ref<IPatterns>(copy.Get()), config) == mrCancel) return;
  fPatterns->Assign(Ref<IPatterns>(copy.Get()), true);
  Refresh();
}

} // namespace kiv
