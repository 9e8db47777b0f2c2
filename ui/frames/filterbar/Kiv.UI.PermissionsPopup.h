// The one-line control of a permission condition: it shows the setting as text and opens the
// permissions frame in a popup below it (Alt+Down, Down, or its button). Main thread only.
#pragma once

#include "Kiv.Security.AccessControl.h"
#include "Kiv.UI.Panel.h"
#include "Kiv.UI.PopupForms.h"

#include <functional>

namespace kiv {

class TPermissionsFrame;

class TPermissionsPopup : public TKivAutoHideForm {
public:
  explicit TPermissionsPopup(QWidget* pOwner = nullptr);
  TPermissionsFrame* PermissionsFrame() const { return fPermissionsFrame; }

private:
  TPermissionsFrame* fPermissionsFrame;
};

class TPermissionsPanel : public TKivPopupPanel<TPermissionsPopup> {
public:
  explicit TPermissionsPanel(QWidget* pParent = nullptr);

  TPermissionSetting GetValue() const;
  void SetValue(const TPermissionSetting& pValue);
  std::function<void(TPermissionsPanel* pSender)> OnChange;

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void CaptionKeyDown(QKeyEvent* pEvent) override;
  void PopupHide() override;

private:
  void UpdateCaption();
};

} // namespace kiv
