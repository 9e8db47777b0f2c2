// The one-line control of a permission condition: it shows the setting as text and opens the
// permissions frame in a popup below it (Alt+Down, Down, or its button). Main thread only.
#pragma once

#include "lib/io/Kiv.Security.AccessControl.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.PopupForms.h"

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
  // In a filter bar the panel stands for no condition until the user makes a choice, and again
  // after ClearValue.
  bool Optional = false;
  bool HasValue() const { return !Optional || fHasValue; }
  void ClearValue();
  std::function<void(TPermissionsPanel* pSender)> OnChange;

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void CaptionKeyDown(QKeyEvent* pEvent) override;
  void PopupHide() override;

private:
  void UpdateCaption();
  bool fHasValue = false;
};

} // namespace kiv
