#include "ui/controls/Kiv.UI.CheckControls.h"

#include "ui/controls/Kiv.UI.Controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace kiv {

template <class TButton>
void TAutoSizeButton<TButton>::Measure() {
  if (!fAutoSize || this->text().isEmpty()) return;
  fMeasuredWidth = QFontMetrics(this->font()).horizontalAdvance(this->text()) + ScaleByPPI(this, 28);
  this->updateGeometry();
  this->resize(fMeasuredWidth, this->height());
}

template class TAutoSizeButton<QCheckBox>;
template class TAutoSizeButton<QRadioButton>;

// ---- TKivCheckBox ----------------------------------------------------------------------------

TKivCheckBox::TKivCheckBox(const QString& pCaption, QWidget* pParent) : TAutoSizeButton(pParent) { SetCaption(pCaption); }

void TKivCheckBox::SetCheckedWithoutClick(bool pChecked) { kiv::SetCheckedWithoutClick(this, pChecked); }

// ---- TKivRadioButton -------------------------------------------------------------------------

TKivRadioButton::TKivRadioButton(QWidget* pParent) : TAutoSizeButton(pParent) {
  connect(this, &QAbstractButton::clicked, this, [this] { Clicked(); });
}

TKivRadioButton::TKivRadioButton(const QString& pCaption, QWidget* pParent) : TKivRadioButton(pParent) {
  SetCaption(pCaption);
}

TKivRadioButton::~TKivRadioButton() { SetRadioGroup(nullptr); }

void TKivRadioButton::changeEvent(QEvent* pEvent) {
  QRadioButton::changeEvent(pEvent);
  if (pEvent->type() == QEvent::FontChange) Measure();
}

void TKivRadioButton::SetRadioGroup(TRadioButtonGroup* pGroup) {
  if (fRadioGroup == pGroup) return;
  if (fRadioGroup) fRadioGroup->Remove(this);
  if (pGroup) pGroup->Add(this);
}

void TKivRadioButton::Clicked() {
  if (fRadioGroup)
    fRadioGroup->ButtonClicked(this);
  else if (OnClick)
    OnClick(this);
}

void TKivRadioButton::keyPressEvent(QKeyEvent* pEvent) {
  if (fRadioGroup) {
    const int key = pEvent->key();
    if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) {
      if (TKivRadioButton* next = fRadioGroup->Neighbour(this, key == Qt::Key_Right || key == Qt::Key_Down))
        next->setFocus(Qt::TabFocusReason);
      pEvent->accept();
      return;
    }
  }
  QRadioButton::keyPressEvent(pEvent);
}

// ---- TRadioButtonGroup -----------------------------------------------------------------------

TRadioButtonGroup::TRadioButtonGroup(QObject* pOwner) : QObject(pOwner) {}

TRadioButtonGroup::~TRadioButtonGroup() {
  while (!fRadioButtons.empty()) Remove(fRadioButtons.back());
}

int TRadioButtonGroup::Compare(const QWidget* pLeft, const QWidget* pRight) {
  const QPoint a = pLeft->mapToGlobal(QPoint(0, 0)), b = pRight->mapToGlobal(QPoint(0, 0));
  if (a.y() != b.y()) return a.y() < b.y() ? -1 : 1;
  return a.x() == b.x() ? 0 : (a.x() < b.x() ? -1 : 1);
}

void TRadioButtonGroup::Add(TKivRadioButton* pButton) {
  if (!pButton || std::find(fRadioButtons.begin(), fRadioButtons.end(), pButton) != fRadioButtons.end()) return;
  fRadioButtons.push_back(pButton);
  std::stable_sort(fRadioButtons.begin(), fRadioButtons.end(),
                   [](const QWidget* a, const QWidget* b) { return Compare(a, b) < 0; });
  pButton->fRadioGroup = this;
  // The group unchecks the others itself, across containers; Qt's exclusivity per container
  // would refuse to uncheck the last checked button of one.
  pButton->setAutoExclusive(false);
}

void TRadioButtonGroup::Remove(TKivRadioButton* pButton) {
  auto it = std::find(fRadioButtons.begin(), fRadioButtons.end(), pButton);
  if (it == fRadioButtons.end()) return;
  fRadioButtons.erase(it);
  pButton->fRadioGroup = nullptr;
  pButton->setAutoExclusive(true);
}

void TRadioButtonGroup::ButtonClicked(TKivRadioButton* pButton) {
  for (TKivRadioButton* other : fRadioButtons)
    if (other != pButton) SetCheckedWithoutClick(other, false);
  if (!pButton->isChecked()) SetCheckedWithoutClick(pButton, true);
  if (pButton->OnClick) pButton->OnClick(pButton);
}

TKivRadioButton* TRadioButtonGroup::Neighbour(TKivRadioButton* pFrom, bool pForward) const {
  const auto n = static_cast<int>(fRadioButtons.size());
  auto it = std::find(fRadioButtons.begin(), fRadioButtons.end(), pFrom);
  if (it == fRadioButtons.end() || n < 2) return nullptr;
  int index = static_cast<int>(it - fRadioButtons.begin());
  for (int i = 1; i < n; ++i) {
    TKivRadioButton* candidate = fRadioButtons[static_cast<size_t>(((index + (pForward ? i : -i)) % n + n) % n)];
    if (candidate->isVisible()) return candidate;
  }
  return nullptr;
}

// ---- TKivCheckGroup --------------------------------------------------------------------------

TKivCheckGroup::TKivCheckGroup(QWidget* pParent) : QListWidget(pParent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
    if (!fSettingItems && OnChange) OnChange(this);
  });
}

void TKivCheckGroup::mouseReleaseEvent(QMouseEvent* pEvent) {
  QListWidgetItem* entry = pEvent->button() == Qt::LeftButton ? itemAt(pEvent->position().toPoint()) : nullptr;
  const Qt::CheckState before = entry ? entry->checkState() : Qt::Unchecked;
  QListWidget::mouseReleaseEvent(pEvent);
  // A click on the box itself has toggled it already; one on the text toggles it here.
  if (entry && ToggleOnClick && (entry->flags() & Qt::ItemIsUserCheckable) && entry->checkState() == before)
    entry->setCheckState(before == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

int TKivCheckGroup::ScaledItemHeight() const { return ScaleByPPI(this, fUnscaledItemHeight); }

void TKivCheckGroup::SetItemHeight(int pValue) {
  if (pValue == fUnscaledItemHeight) return;
  fUnscaledItemHeight = pValue;
  ChangeScale();
}

void TKivCheckGroup::ChangeScale() {
  for (int i = 0; i < count(); ++i) item(i)->setSizeHint(QSize(0, ScaledItemHeight()));
}

void TKivCheckGroup::Decorate(QListWidgetItem* pItem) {
  const QString text = pItem->text();
  pItem->setSizeHint(QSize(0, ScaledItemHeight()));
  pItem->setData(Qt::UserRole, text);
  if (text.startsWith(QLatin1String(GroupPrefix))) {
    pItem->setFlags(Qt::ItemIsEnabled);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() + 1);
    pItem->setFont(f);
    pItem->setBackground(QColor(211, 211, 211));
    pItem->setForeground(palette().color(QPalette::WindowText));
    pItem->setText(text.mid(2));
  } else {
    pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    pItem->setCheckState(Qt::Unchecked);
  }
}

void TKivCheckGroup::SetItems(const QStringList& pItems) {
  fSettingItems = true;
  clear();
  for (const QString& text : pItems) {
    auto* entry = new QListWidgetItem(text, this);
    Decorate(entry);
  }
  fSettingItems = false;
}

QStringList TKivCheckGroup::Items() const {
  QStringList result;
  for (int i = 0; i < count(); ++i) result.push_back(item(i)->data(Qt::UserRole).toString());
  return result;
}

bool TKivCheckGroup::IsGroup(int pIndex) const {
  const QListWidgetItem* entry = item(pIndex);
  return entry && entry->data(Qt::UserRole).toString().startsWith(QLatin1String(GroupPrefix));
}

bool TKivCheckGroup::GetChecked(int pIndex) const {
  const QListWidgetItem* entry = item(pIndex);
  return entry && !IsGroup(pIndex) && entry->checkState() == Qt::Checked;
}

void TKivCheckGroup::SetChecked(int pIndex, bool pValue) {
  QListWidgetItem* entry = item(pIndex);
  if (!entry || IsGroup(pIndex)) return;
  entry->setCheckState(pValue ? Qt::Checked : Qt::Unchecked);
}

} // namespace kiv
