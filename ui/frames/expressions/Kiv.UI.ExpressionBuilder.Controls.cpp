/*
 * Provides the input widgets of an expression row: a drop-down for the kind of condition, an
 * editable operator field with a menu, and a value edit. The type selector keeps its entries in a
 * list that runs parallel to the visible rows and finds them by row index. The operator field
 * holds a selected operator and a set of checked options as its state, and its text is another
 * form of that state. Menu choices and setters change the state and then write the text, while
 * typed or assigned text is parsed back into the state. Both directions finish by calling
 * OnChange, and a shared counter keeps a text update from starting inside another one.
 */
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.Controls.h"

#include "expressions/Kiv.Expressions.Helper.h"
#include "lib/core/Kiv.StringUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QCompleter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace kiv {

namespace {

// Folds only A to Z, by adding 32, so 'A' (65) equals 'a' (97). Bytes of non-ASCII letters in
// UTF-8 captions must match exactly.
bool AsciiSame(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i) {
    char a = pLeft[i], b = pRight[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Bytes up to the space count as blank. The unsigned cast matters where char is signed: UTF-8
// bytes from 0x80 up would be negative there and would be trimmed as well.
std::string TrimmedPiece(std::string_view pText) {
  size_t begin = 0, end = pText.size();
  while (begin < end && static_cast<unsigned char>(pText[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(pText[end - 1]) <= ' ') --end;
  return std::string(pText.substr(begin, end - begin));
}

} // namespace

// ---- Type selector --------------------------------------------------------------------------

TExpressionTypeSelector::TExpressionTypeSelector(QWidget* pParent) : TKivComboBox(pParent) {
  setObjectName("ExpressionTypeSelector");
  // Qt emits activated for a choice by the user, not for setCurrentIndex, so selection from code
  // has to report through SetSelectedComboItem.
  QObject::connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    if (OnChange) OnChange();
  });
}

void TExpressionTypeSelector::AddItem(const Ref<IExpressionType>& pComboItem) {
  fComboItems.push_back(pComboItem);
  addItem(QString::fromStdString(pComboItem->GetDisplayName()));
}

// pDisplayNames must list the captions in the order of pComboItems, because a row index is later
// used directly as an index into fComboItems.
void TExpressionTypeSelector::AddItems(const TExpressionTypes& pComboItems,
                                       const std::vector<std::string>& pDisplayNames) {
  fComboItems.insert(fComboItems.end(), pComboItems.begin(), pComboItems.end());
  QSignalBlocker block(this);
  QComboBox::clear();
  QStringList names;
  for (const auto& name : pDisplayNames) names << QString::fromStdString(name);
  addItems(names);
}

void TExpressionTypeSelector::Clear() {
  fComboItems.clear();
  QSignalBlocker block(this);
  QComboBox::clear();
}

Ref<IExpressionType> TExpressionTypeSelector::SelectedComboItem() const {
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(fComboItems.size())) return nullptr;
  return fComboItems[static_cast<size_t>(index)];
}

// An entry built separately is found too, by class and caption, since the object itself may differ
// from the one in the list. The first match wins; nil or an unknown entry gives -1.
int TExpressionTypeSelector::IndexOfComboItem(const Ref<IExpressionType>& pValue) const {
  if (!pValue) return -1;
  for (size_t i = 0; i < fComboItems.size(); ++i) {
    const Ref<IExpressionType>& item = fComboItems[i];
    if (item.Get() == pValue.Get() || (AsciiSame(item->GetDisplayName(), pValue->GetDisplayName()) &&
                                       item->GetExpressionClass() == pValue->GetExpressionClass()))
      return static_cast<int>(i);
  }
  return -1;
}

// An entry that is not in the list gives index -1, which clears the selection. OnChange runs once
// in every case, even if the selection stays the same.
void TExpressionTypeSelector::SetSelectedComboItem(const Ref<IExpressionType>& pValue) {
  {
    QSignalBlocker block(this);
    setCurrentIndex(IndexOfComboItem(pValue));
  }
  if (OnChange) OnChange();
}

void TExpressionTypeSelector::hidePopup() {
  // Qt also closes a list that is not open (a box being disabled): that is no choice.
  const bool wasOpen = IsDroppedDown();
  TKivComboBox::hidePopup();
  if (wasOpen && OnCloseUp) OnCloseUp();
}

// ---- Operator selector ----------------------------------------------------------------------

TExpressionOperatorSelector::TExpressionOperatorSelector(QWidget* pParent) : QWidget(pParent) {
  setObjectName("ExpressionOperatorSelector");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fEdit = new QLineEdit(this);
  fEdit->setObjectName("OperatorEdit");
  fButton = new QToolButton(this);
  fButton->setObjectName("OperatorDropDownButton");
  fButton->setArrowType(Qt::DownArrow);
  // Clicking the button leaves the focus in the edit, so the click alone does not end the editing
  // there.
  fButton->setFocusPolicy(Qt::NoFocus);
  fMenu = new QMenu(this);
  layout->addWidget(fEdit, 1);
  layout->addWidget(fButton);
  setFocusProxy(fEdit);
  QObject::connect(fButton, &QToolButton::clicked, this, [this] { ShowMenu(); });
  // Typed text selects what it names; the text stays as typed meanwhile.
  QObject::connect(fEdit, &QLineEdit::textEdited, this, [this] { ParseText(); });
  // Recognised text is replaced by its standard form once editing ends. Unrecognised text stays,
  // still marked, so the user can correct it.
  QObject::connect(fEdit, &QLineEdit::editingFinished, this, [this] {
    if (fRecognised) UpdateText();
  });
}

void TExpressionOperatorSelector::ShowMenu() {
  RebuildMenu();
  fMenu->popup(mapToGlobal(QPoint(0, height())));
}

void TExpressionOperatorSelector::RebuildMenu() {
  fMenu->clear();
  auto* group = new QActionGroup(fMenu);
  for (const auto& op : fOperators) {
    QAction* action = fMenu->addAction(QString::fromStdString(op->GetCaption()));
    action->setCheckable(true);
    action->setActionGroup(group);
    action->setChecked(fSelectedOperator && TOperatorEqualityComparer::Equals(op, fSelectedOperator));
    // The handler keeps its own reference, so the operator stays alive even if fOperators changes
    // before the action fires.
    Ref<IOperator> chosen = op;
    QObject::connect(action, &QAction::triggered, this, [this, chosen] {
      fSelectedOperator = chosen;
      UpdateText();
    });
  }
  if (!fOptions.empty()) fMenu->addSeparator();
  for (TStringOperatorOption option : fOptions) {
    QAction* action = fMenu->addAction(QString::fromStdString(StringOperatorOptionToCaption(option)));
    action->setCheckable(true);
    // Must come before the connect below: toggled also fires for changes made from code, and would
    // otherwise run UpdateText and OnChange while the menu is being built.
    action->setChecked(fChecked.Contains(option));
    QObject::connect(action, &QAction::toggled, this, [this, option](bool pOn) {
      if (pOn) fChecked.Include(option);
      else fChecked.Exclude(option);
      UpdateText();
    });
  }
}

void TExpressionOperatorSelector::AddOperator(const Ref<IOperator>& pOperator) {
  fOperators.push_back(pOperator);
  QStringList captions;
  for (const auto& op : fOperators) captions << QString::fromStdString(op->GetCaption());
  auto* completer = new QCompleter(captions, fEdit);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  // The edit deletes its previous completer here because it is that completer's parent, so adding
  // operators one by one does not pile them up.
  fEdit->setCompleter(completer);
}

void TExpressionOperatorSelector::AddOption(TStringOperatorOption pOption) { fOptions.push_back(pOption); }

void TExpressionOperatorSelector::AddOptions(TStringOperatorOptions pOptions) {
  for (int i = 0; i < 2; ++i)
    if (pOptions.Contains(static_cast<TStringOperatorOption>(i))) AddOption(static_cast<TStringOperatorOption>(i));
}

// The edit text stays and OnChange is not called. With the selection now nil, the next
// SetSelectedOperator that has operators to choose from always rewrites the text.
void TExpressionOperatorSelector::Clear() {
  fOperators.clear();
  fOptions.clear();
  fChecked = {};
  fSelectedOperator = nullptr;
}

// Selects the object from fOperators whose caption matches, not the one passed in. Nil or an
// unknown operator falls back to the first in the list.
void TExpressionOperatorSelector::SetSelectedOperator(const Ref<IOperator>& pOperator) {
  Ref<IOperator> target;
  if (pOperator)
    for (const auto& op : fOperators)
      if (TOperatorEqualityComparer::Equals(op, pOperator)) {
        target = op;
        break;
      }
  if (!target && !fOperators.empty()) target = fOperators.front();
  if (target.Get() == fSelectedOperator.Get() && !fEdit->text().isEmpty()) return;
  fSelectedOperator = target;
  UpdateText();
}

TStringOperatorOptions TExpressionOperatorSelector::GetSelectedOptions() const {
  TStringOperatorOptions result;
  for (TStringOperatorOption option : fOptions)
    if (fChecked.Contains(option)) result.Include(option);
  return result;
}

// Replaces the whole set of checks; options that were not offered through AddOption are dropped.
void TExpressionOperatorSelector::ApplyOptions(TStringOperatorOptions pCheckedOptions) {
  fChecked = {};
  for (TStringOperatorOption option : fOptions)
    if (pCheckedOptions.Contains(option)) fChecked.Include(option);
  UpdateText();
}

std::string TExpressionOperatorSelector::GetText() const { return fEdit->text().toStdString(); }

void TExpressionOperatorSelector::SetText(const std::string& pText) {
  fEdit->setText(QString::fromStdString(pText));
  fEdit->setCursorPosition(0);
  ParseText();
}

void TExpressionOperatorSelector::UpdateText() {
  if (fUpdating > 0) return;
  ++fUpdating;
  std::string text = fSelectedOperator ? fSelectedOperator->GetCaption() : std::string();
  const TStringOperatorOptions options = GetSelectedOptions();
  if (!options.IsEmpty()) text += " (" + StringOperatorOptionsToCaption(options) + ")";
  // Setting equal text again would still move the cursor and discard the undo history.
  if (fEdit->text().toStdString() != text) {
    fEdit->setText(QString::fromStdString(text));
    // The beginning names the operator; a long caption shows it rather than its end.
    fEdit->setCursorPosition(0);
  }
  fEdit->setToolTip(QString::fromStdString(text));
  SetRecognised(true);
  // Released before OnChange, so a handler may call the setters and have them take effect; such a
  // call can raise OnChange again.
  --fUpdating;
  if (OnChange) OnChange();
}

// For "X (A, B)" the operator part is "X" and the rest becomes "A, B", read as two options. An
// unknown name makes the result false, but the operator and options that were found are still
// returned. Empty pieces are ignored, so "X ()" succeeds if X is known.
bool TExpressionOperatorSelector::TryParseText(const std::string& pText, Ref<IOperator>& pOperator,
                                               TStringOperatorOptions& pOptions) const {
  pOperator = nullptr;
  pOptions = {};
  const size_t open = pText.find(" (");
  const bool withOptions = open != std::string::npos && open > 0;
  const std::string operatorPart = withOptions ? pText.substr(0, open) : pText;
  for (const auto& op : fOperators)
    if (AsciiSame(op->GetCaption(), operatorPart)) {
      pOperator = op;
      break;
    }
  if (!withOptions) return static_cast<bool>(pOperator);
  std::string rest = pText.substr(open);
  for (size_t at; (at = rest.find(" (")) != std::string::npos;) rest.erase(at, 2);
  for (size_t at; (at = rest.find(')')) != std::string::npos;) rest.erase(at, 1);
  rest = TrimmedPiece(rest);
  bool all = true;
  size_t start = 0;
  // The bound includes the size so that empty text or a trailing comma gives one last empty piece:
  // for "A," start reaches 2, the piece is empty, and start becomes 3 and ends the loop.
  while (start <= rest.size()) {
    size_t comma = rest.find(',', start);
    if (comma == std::string::npos) comma = rest.size();
    const std::string name = TrimmedPiece(std::string_view(rest).substr(start, comma - start));
    start = comma + 1;
    if (name.empty()) continue;
    TStringOperatorOption option;
    if (StringOperatorOptionFromCaption(name, option)) pOptions.Include(option);
    else all = false;
  }
  return pOperator && all;
}

// Takes the state from the text without rewriting it, so typing is not disturbed. If no operator
// matches, the first one is selected while the text is marked as unrecognised; OnChange runs even
// then.
void TExpressionOperatorSelector::ParseText() {
  ++fUpdating;
  Ref<IOperator> op;
  TStringOperatorOptions options;
  const bool recognised = TryParseText(GetText(), op, options);
  fSelectedOperator = op;
  if (!fSelectedOperator && !fOperators.empty()) fSelectedOperator = fOperators.front();
  fChecked = {};
  for (TStringOperatorOption option : fOptions)
    if (options.Contains(option)) fChecked.Include(option);
  --fUpdating;
  SetRecognised(recognised);
  if (OnChange) OnChange();
}

void TExpressionOperatorSelector::SetRecognised(bool pValue) {
  fRecognised = pValue;
  fEdit->setStyleSheet(pValue ? QString() : QStringLiteral("QLineEdit { border: 1px solid rgb(255,0,0); }"));
}

// ---- Value edit -----------------------------------------------------------------------------

TExpressionEdit::TExpressionEdit(QWidget* pParent) : TRegExEdit(pParent) {
  setObjectName("ExpressionEdit");
  // Shown while the edit is empty and not part of its text, so an untouched edit still reads as
  // empty.
  setPlaceholderText("Enter value");
}

} // namespace kiv
