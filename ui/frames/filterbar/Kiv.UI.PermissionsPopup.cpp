/*
 * Joins the permissions frame to a one-line control: a change in the frame marks the panel as
 * holding a value, rewrites its caption and then calls the panel's OnChange. The frame holds the
 * setting itself; the panel adds just fHasValue, which counts when Optional is set.
 */
#include "ui/frames/filterbar/Kiv.UI.PermissionsPopup.h"

#include "ui/frames/filterbar/Kiv.UI.PermissionsFrame.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kiv {

TPermissionsPopup::TPermissionsPopup(QWidget* pOwner) : TKivAutoHideForm(pOwner) {
  setObjectName("PermissionsPopup");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  fPermissionsFrame = new TPermissionsFrame(this);
  layout->addWidget(fPermissionsFrame);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

TPermissionsPanel::TPermissionsPanel(QWidget* pParent) : TKivPopupPanel<TPermissionsPopup>(pParent) {
  ApplyWidthToPopup = false;
  DrawFocusedState = true;
  setFocusPolicy(Qt::StrongFocus);
  SetReadOnly(false);
  CaptionEdit()->setReadOnly(true);
  auto* popup = new TPermissionsPopup(this);
  SetPopupForm(popup);
  popup->PermissionsFrame()->OnChange = [this](QObject*) {
    fHasValue = true;
    UpdateCaption();
    if (OnChange) OnChange(this);
  };
  // Reads the frame through Popup(), so it has to come after SetPopupForm. Optional is still false
  // here; setting it later changes the caption only at the next ClearValue, SetValue or user
  // choice.
  UpdateCaption();
}

TPermissionSetting TPermissionsPanel::GetValue() const { return Popup()->PermissionsFrame()->Value(); }

void TPermissionsPanel::SetValue(const TPermissionSetting& pValue) {
  // The frame reports no change for this, so the flag and the caption are set here and OnChange is
  // not called.
  Popup()->PermissionsFrame()->SetValue(pValue);
  fHasValue = true;
  UpdateCaption();
}

// The frame keeps its choices and GetValue still returns them, so callers ask HasValue first.
void TPermissionsPanel::ClearValue() {
  fHasValue = false;
  UpdateCaption();
}

void TPermissionsPanel::UpdateCaption() {
  const std::string text = HasValue() ? " " + GetValue().ToString() : std::string();
  SetText(text);
  CaptionEdit()->setCursorPosition(0);
  setToolTip(QString::fromStdString(text));
}

void TPermissionsPanel::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_Down && pEvent->modifiers() == Qt::NoModifier) {
    DropDown();
    return;
  }
  TKivPopupPanel<TPermissionsPopup>::keyPressEvent(pEvent);
}

void TPermissionsPanel::CaptionKeyDown(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_Down && (pEvent->modifiers() == Qt::NoModifier || pEvent->modifiers() == Qt::AltModifier))
    DropDown();
}

void TPermissionsPanel::PopupHide() {
  TKivPopupPanel<TPermissionsPopup>::PopupHide();
  // Closing the popup gives the focus back to the panel.
  if (isVisible()) setFocus();
}

} // namespace kiv
