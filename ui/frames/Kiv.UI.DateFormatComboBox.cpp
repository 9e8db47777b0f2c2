/*
 * Implements a combo box that offers date formats by example and a selector for the two end
 * colours of a gradient. The combo box keeps the chosen format in fCurrent, apart from its own
 * selection. The selector keeps two colours, and Update() carries them to the buttons and the
 * preview after each change.
 */
#include "ui/frames/Kiv.UI.DateFormatComboBox.h"

#include "lib/core/Kiv.DateTime.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace kiv {

TDateFormatComboBox::TDateFormatComboBox(QWidget* pParent) : TComboBox<TDateFormat>(pParent) {
  setObjectName("DateFormatComboBox");
  // activated comes only for a choice by the user. Selections made by code do not emit it, so the
  // setters below set fCurrent themselves.
  connect(this, &QComboBox::activated, this, [this](int pIndex) {
    if (pIndex >= 0) fCurrent = GetTypedItem(pIndex);
  });
  SetAvailableDateFormats({TDateFormat::dfDate, TDateFormat::dfDateTimeShort, TDateFormat::dfDateTimeLong, TDateFormat::dfDateTimeISO});
}

void TDateFormatComboBox::SetAvailableDateFormats(const TDateFormats& pValue) {
  fAvailable = pValue.empty() ? TDateFormats{TDateFormat::dfDate, TDateFormat::dfDateTimeShort, TDateFormat::dfDateTimeLong} : pValue;
  Clear();
  // Taken once, so all entries show the same moment and differ only in format.
  const TDateTime now = Now();
  for (TDateFormat f : fAvailable)
    AddTypedItem(QString::fromStdString(FormatDateTime(TDateUtils::GetDateFormat(f), now)), f);
  if (ItemCount() > 0) {
    // Refilling drops the earlier choice and selects the first format in the set's order, so
    // SetCurrentDateFormat has to be called afterwards, not before.
    SetItemIndex(0);
    fCurrent = GetTypedItem(0);
  }
}

void TDateFormatComboBox::SetCurrentDateFormat(TDateFormat pValue) {
  // Kept even if the format is not offered: GetCurrentDateFormat then returns it while the box
  // still shows another entry, until the user picks one.
  fCurrent = pValue;
  if (const int index = GetIndexOfTypedItem(pValue); index >= 0) SetItemIndex(index);
}

TKivGradientSelector::TKivGradientSelector(QWidget* pParent) : QWidget(pParent) {
  setObjectName("KivGradientSelector");
  setFixedHeight(24);
  fColor1 = fColor2 = FromQColor(palette().color(QPalette::Button));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fButton1 = new QToolButton;
  fButton1->setObjectName("ColorButton1");
  fButton2 = new QToolButton;
  fButton2->setObjectName("ColorButton2");
  fGradient = new TKivPanel;
  fGradient->setObjectName("GradientPanel");
  fGradient->setToolTip("Gradient Preview");
  fGradient->Direction = TGradientDirection::gdHorizontal;
  fGradient->GradientActive = true;
  fGradient->SetBorderStyle(TPanelBorderStyle::bsSingle);
  fGradient->SetBorderWidth(1);
  for (QToolButton* b : {fButton1, fButton2}) b->setFixedWidth(38);
  layout->addWidget(fButton1);
  layout->addWidget(fGradient, 1);
  layout->addWidget(fButton2);
  layout->itemAt(1)->widget()->setContentsMargins(0, 4, 0, 4);
  connect(fButton1, &QToolButton::clicked, this, [this] { Choose(1); });
  connect(fButton2, &QToolButton::clicked, this, [this] { Choose(2); });
  Update();
}

// Like SetColor2, this repaints but does not call OnChange, which is reserved for a colour the
// user picked.
void TKivGradientSelector::SetColor1(TColor pValue) {
  fColor1 = pValue;
  Update();
}

void TKivGradientSelector::SetColor2(TColor pValue) {
  fColor2 = pValue;
  Update();
}

void TKivGradientSelector::Choose(int pWhich) {
  // getColor runs its own event loop until the dialog closes, so other code can ask
  // IsDropdownShowing() meanwhile.
  fDropdownShowing = true;
  const QColor chosen = QColorDialog::getColor(ToQColor(pWhich == 1 ? fColor1 : fColor2), this);
  fDropdownShowing = false;
  // A cancelled dialog returns an invalid colour; the old one stays and OnChange is not called.
  if (!chosen.isValid()) return;
  (pWhich == 1 ? fColor1 : fColor2) = FromQColor(chosen);
  Update();
  if (OnChange) OnChange();
}

void TKivGradientSelector::Update() {
  fGradient->GradientColor1 = fColor1;
  fGradient->GradientColor2 = fColor2;
  fGradient->GradientColor3 = clNone;
  for (auto [button, color] : {std::pair{fButton1, fColor1}, std::pair{fButton2, fColor2}})
    button->setStyleSheet(QString("background-color: %1").arg(ToQColor(color).name()));
  fGradient->update();
}

void TKivGradientSelector::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  // The preview is hidden while the selector is disabled and returns when it is enabled again.
  if (pEvent->type() == QEvent::EnabledChange) fGradient->setVisible(isEnabled());
}

} // namespace kiv
