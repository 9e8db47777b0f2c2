#include "ui/controls/Kiv.UI.ComboBox.h"

#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Edit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kiv {

// ---- TKivComboBox ----------------------------------------------------------------------------

TKivComboBox::TKivComboBox(QWidget* pParent) : QComboBox(pParent) {
  setMaxVisibleItems(20);
  connect(this, &QComboBox::editTextChanged, this, [this](const QString&) { Validate(); });
  connect(this, &QComboBox::currentTextChanged, this, [this](const QString&) { Validate(); });
}

void TKivComboBox::SetEditable(bool pValue) {
  setEditable(pValue);
  if (!pValue) return;
  auto* edit = new TKIVEdit(this);
  edit->ValidChars = fValidChars;
  edit->CharacterReplacementMap() = fCharacterReplacementMap;
  setLineEdit(edit);
}

TKIVEdit* TKivComboBox::Edit() const { return dynamic_cast<TKIVEdit*>(lineEdit()); }

void TKivComboBox::SetValidChars(const QString& pValue) {
  fValidChars = pValue;
  if (TKIVEdit* edit = Edit()) edit->ValidChars = pValue;
}

void TKivComboBox::SetCharacterReplacement(QChar pChar, const QString& pText) {
  fCharacterReplacementMap[pChar] = pText;
  if (TKIVEdit* edit = Edit()) edit->CharacterReplacementMap()[pChar] = pText;
}

void TKivComboBox::AppendItems(const std::vector<std::pair<QString, size_t>>& pItems) {
  auto* items = qobject_cast<QStandardItemModel*>(model());
  if (!items) {
    for (const auto& [caption, data] : pItems) addItem(caption, QVariant::fromValue<qulonglong>(data));
    return;
  }
  QList<QStandardItem*> rows;
  rows.reserve(static_cast<qsizetype>(pItems.size()));
  for (const auto& [caption, data] : pItems) {
    auto* row = new QStandardItem(caption);
    row->setData(QVariant::fromValue<qulonglong>(data), Qt::UserRole);
    rows.push_back(row);
  }
  items->invisibleRootItem()->appendRows(rows);
}

bool TKivComboBox::IsValidChar(QChar pChar) const {
  return pChar.unicode() <= 26 || fValidChars.isEmpty() || fValidChars.contains(pChar);
}

void TKivComboBox::SetIsInvalid(bool pValue) {
  if (fIsInvalid == pValue) return;
  fIsInvalid = pValue;
  update();
}

void TKivComboBox::Validate() {
  if (!AutoValidate || !isEditable()) return;
  SetIsInvalid(findText(currentText(), Qt::MatchFixedString) < 0);
}

bool TKivComboBox::Focused() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus) || (view() && view()->isAncestorOf(focus)) || focus == view());
}

void TKivComboBox::showPopup() {
  if (OnDropDown) OnDropDown();
  fIsDroppedDown = true;
  if (!hasFocus()) setFocus(Qt::PopupFocusReason);
  const int minimum = ScaleByPPI(this, MinWidth);
  if (width() < minimum) view()->setMinimumWidth(minimum);
  QComboBox::showPopup();
}

void TKivComboBox::hidePopup() {
  fIsDroppedDown = false;
  QComboBox::hidePopup();
}

void TKivComboBox::keyPressEvent(QKeyEvent* pEvent) {
  // An editable box's edit applies the rule itself.
  const QString text = pEvent->text();
  if (!isEditable() && text.size() == 1 && text.front().isPrint() && !IsValidChar(text.front())) {
    QApplication::beep();
    pEvent->accept();
    return;
  }
  QComboBox::keyPressEvent(pEvent);
}

void TKivComboBox::wheelEvent(QWheelEvent* pEvent) {
  if (Scrollable || fIsDroppedDown) {
    QComboBox::wheelEvent(pEvent);
    return;
  }
  // Left to the parent: a form in a scroll area scrolls on.
  pEvent->ignore();
}

void TKivComboBox::paintEvent(QPaintEvent* pEvent) {
  QComboBox::paintEvent(pEvent);
  if (!fIsInvalid) return;
  QPainter painter(this);
  painter.setPen(QPen(Qt::red, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRect(1, 1, width() - 2, height() - 2));
}

void TKivComboBox::focusInEvent(QFocusEvent* pEvent) {
  QComboBox::focusInEvent(pEvent);
  update();
}

void TKivComboBox::focusOutEvent(QFocusEvent* pEvent) {
  QComboBox::focusOutEvent(pEvent);
  update();
}

namespace {

// Rows of the list of a combo box with images: room for the text with air around it, and for
// the image.
class TComboBoxExDelegate : public QStyledItemDelegate {
public:
  TComboBoxExDelegate(QComboBox* pBox) : QStyledItemDelegate(pBox), fBox(pBox) {}
  QSize sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(pOption, pIndex);
    const int text = static_cast<int>(std::lrint(QFontMetrics(fBox->font()).boundingRect('M').height() * 1.44));
    size.setHeight(std::max({size.height(), text, fBox->iconSize().height()}));
    return size;
  }

private:
  QComboBox* fBox;
};

} // namespace

TKivComboBoxEx::TKivComboBoxEx(QWidget* pParent) : TKivComboBox(pParent) {
  setMaxVisibleItems(24);
  setItemDelegate(new TComboBoxExDelegate(this));
}

// ---- TAutoHideCheckList ----------------------------------------------------------------------

TAutoHideCheckList::TAutoHideCheckList(QWidget* pOwner) : TKivAutoHideForm(pOwner), fCheckListBox(new TKivCheckGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(fCheckListBox);
  fCheckListBox->setFrameShape(QFrame::NoFrame);
  fCheckListBox->installEventFilter(this);
}

bool TAutoHideCheckList::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fCheckListBox && pEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape ||
        (key->key() == Qt::Key_Up && key->modifiers() == Qt::AltModifier)) {
      close();
      return true;
    }
  }
  return TKivAutoHideForm::eventFilter(pWatched, pEvent);
}

// ---- TCheckListCombobox ----------------------------------------------------------------------

TCheckListCombobox::TCheckListCombobox(QWidget* pParent) : TKivPopupPanel<TAutoHideCheckList>(pParent) {
  CaptionEdit()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ApplyWidthToPopup = false;
  SetReadOnly(false);
  auto* popup = new TAutoHideCheckList(this);
  SetPopupForm(popup);
  popup->CheckListBox()->OnChange = [this](TKivCheckGroup*) {
    if (fUpdating == 0) UpdateText();
  };
  popup->resize(std::max(width(), 100), ScaleByPPI(popup, 110));
}

TKivCheckGroup* TCheckListCombobox::CheckList() const { return Popup()->CheckListBox(); }

void TCheckListCombobox::SetItems(const QStringList& pItems) {
  ++fUpdating;
  CheckList()->SetItems(pItems);
  --fUpdating;
  UpdateText();
}

QStringList TCheckListCombobox::Items() const { return CheckList()->Items(); }

bool TCheckListCombobox::GetChecked(int pIndex) const { return CheckList()->GetChecked(pIndex); }

void TCheckListCombobox::SetChecked(int pIndex, bool pValue) {
  ++fUpdating;
  CheckList()->SetChecked(pIndex, pValue);
  --fUpdating;
  UpdateText();
}

void TCheckListCombobox::UpdateText() {
  const QString prefix = QLatin1String(TKivCheckGroup::GroupPrefix);
  QString text, group;
  const QStringList items = Items();
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].startsWith(prefix)) {
      group = items[i].mid(prefix.size());
      continue;
    }
    if (!GetChecked(i)) continue;
    if (!group.isEmpty()) {
      text += text.isEmpty() ? group + ": " : ", " + group + ": ";
      group.clear();
    }
    text += text.isEmpty() || text.endsWith(": ") ? items[i] : ", " + items[i];
  }
  // The text comes from the checks, so reading it back must not change them (an item whose name
  // holds a comma would lose its check).
  ++fUpdating;
  SetText(text.toStdString());
  --fUpdating;
  if (OnChange) OnChange(this);
}

void TCheckListCombobox::ApplyTextToChecks() {
  const QString prefix = QLatin1String(TKivCheckGroup::GroupPrefix);
  const QStringList items = Items();
  TKivCheckGroup* list = CheckList();
  for (int i = 0; i < items.size(); ++i) list->SetChecked(i, false);
  int currentGroup = -1;
  // The group row each item belongs to.
  std::vector<int> groupOf(static_cast<size_t>(items.size()), -1);
  for (int i = 0, g = -1; i < items.size(); ++i) {
    if (items[i].startsWith(prefix)) g = i;
    groupOf[static_cast<size_t>(i)] = g;
  }
  const QStringList parts = QString::fromStdString(GetText()).split(QRegularExpression("[,:]"));
  for (const QString& raw : parts) {
    const QString part = raw.trimmed();
    if (part.isEmpty()) continue;
    for (int i = 0; i < items.size(); ++i) {
      const bool isGroup = items[i].startsWith(prefix);
      const bool matches = items[i].compare(part, Qt::CaseInsensitive) == 0 ||
                           items[i].trimmed().compare((prefix + part).trimmed(), Qt::CaseInsensitive) == 0;
      if (!matches) continue;
      if (isGroup)
        currentGroup = i;
      else if (currentGroup < 0 || groupOf[static_cast<size_t>(i)] == currentGroup)
        list->SetChecked(i, true);
    }
  }
}

void TCheckListCombobox::PopupShow() {
  TKivPopupPanel<TAutoHideCheckList>::PopupShow();
  const QFontMetrics metrics(CheckList()->font());
  int widest = 0;
  for (const QString& item : Items()) widest = std::max(widest, metrics.horizontalAdvance(item));
  Popup()->resize(std::max(width(), widest + ScaleByPPI(this, 60)), Popup()->height());
}

void TCheckListCombobox::CaptionChange() {
  if (fUpdating != 0) return;
  ++fUpdating;
  ApplyTextToChecks();
  --fUpdating;
  if (OnChange) OnChange(this);
}


} // namespace kiv
