// Two small controls of the product: the combo box in which the user picks the list separator of
// text and CSV exports, and the pair of toggle buttons that switch the thumbnails of a list off or
// to the large size (at most one is down; both may be up). The form that places the toggle
// handles its clicks.
#pragma once

#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <functional>

namespace kiv {

class TKivSpeedButton;

using TListSeparatorCombobox = TComboBox<TListSeparatorType>;

class TKivThumbnailToggleButton : public TKivPanel {
public:
  explicit TKivThumbnailToggleButton(QWidget* pParent = nullptr);

  TKivSpeedButton* LeftButton() const { return fLeftButton; }
  TKivSpeedButton* RightButton() const { return fRightButton; }
  // The sender is the button clicked.
  std::function<void(TKivSpeedButton* pSender)> OnLeftButtonClick;
  std::function<void(TKivSpeedButton* pSender)> OnRightButtonClick;

protected:
  void changeEvent(QEvent* pEvent) override;

private:
  void ApplyImages();
  void Clicked(TKivSpeedButton* pButton, TKivSpeedButton* pOther);
  TKivSpeedButton* fLeftButton;
  TKivSpeedButton* fRightButton;
};

} // namespace kiv
