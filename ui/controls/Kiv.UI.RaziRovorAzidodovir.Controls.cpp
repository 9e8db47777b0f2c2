/*
 * Builds the two-button thumbnail switch and keeps at most one button down after a click. A click
 * raises the other button if needed and is then passed to the handler for its side; the icons are
 * fetched again when the style or the parent changes.
 */
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.Controls.h"

#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QEvent>
#include <QHBoxLayout>

namespace kiv {

TKivThumbnailToggleButton::TKivThumbnailToggleButton(QWidget* pParent)
    : TKivPanel(pParent), fLeftButton(new TKivSpeedButton(this)), fRightButton(new TKivSpeedButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fLeftButton->setObjectName("ThumbnailsOffButton");
  fLeftButton->setToolTip("No thumbnails");
  fRightButton->setObjectName("ThumbnailsLargeButton");
  fRightButton->setToolTip("Large thumbnails");
  for (TKivSpeedButton* button : {fLeftButton, fRightButton}) {
    button->setCheckable(true);
    button->setAutoRaise(true);
    layout->addWidget(button);
  }
  // Qt's exclusive groups keep one button down; here the down button may be raised as well.
  connect(fLeftButton, &QToolButton::clicked, this, [this] { Clicked(fLeftButton, fRightButton); });
  connect(fRightButton, &QToolButton::clicked, this, [this] { Clicked(fRightButton, fLeftButton); });
  ApplyImages();
  // With no margins or spacing, two buttons of 24 by 22 make a panel of 48 by 22.
  setFixedSize(fLeftButton->sizeHint().width() + fRightButton->sizeHint().width(), fLeftButton->sizeHint().height());
}

// The button has already switched its state when clicked is emitted, so isChecked gives the new
// one. Raising the down button leaves both up, and the handler is still called; it can read the
// state from the button it receives.
void TKivThumbnailToggleButton::Clicked(TKivSpeedButton* pButton, TKivSpeedButton* pOther) {
  if (pButton->isChecked()) SetCheckedWithoutClick(pOther, false);
  const auto& handler = pButton == fLeftButton ? OnLeftButtonClick : OnRightButtonClick;
  if (handler) handler(pButton);
}

void TKivThumbnailToggleButton::ApplyImages() {
  fLeftButton->setIcon(TKivIcons::Get("view-list-details"));
  fRightButton->setIcon(TKivIcons::Get("view-preview"));
}

void TKivThumbnailToggleButton::changeEvent(QEvent* pEvent) {
  TKivPanel::changeEvent(pEvent);
  if (pEvent->type() == QEvent::StyleChange || pEvent->type() == QEvent::ParentChange) ApplyImages();
}

} // namespace kiv
