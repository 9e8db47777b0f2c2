// Two small choosers of the options: how dates are shown, picked by an example of the current
// moment in each format, and the two colours of a gradient with the gradient shown between them.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "ui/controls/Kiv.UI.ComboBox.h"

#include <QWidget>

#include <set>

class QToolButton;

namespace kiv {

class TKivPanel;

using TDateFormats = std::set<TDateFormat>;

class TDateFormatComboBox : public TComboBox<TDateFormat> {
public:
  explicit TDateFormatComboBox(QWidget* pParent = nullptr);
  const TDateFormats& GetAvailableDateFormats() const { return fAvailable; }
  // Empty offers date, short and long date and time.
  void SetAvailableDateFormats(const TDateFormats& pValue);
  TDateFormat GetCurrentDateFormat() const { return fCurrent; }
  // A format not offered leaves the selection as it is.
  void SetCurrentDateFormat(TDateFormat pValue);

private:
  TDateFormats fAvailable;
  TDateFormat fCurrent = TDateFormat::dfDate;
};

class TKivGradientSelector : public QWidget {
public:
  explicit TKivGradientSelector(QWidget* pParent = nullptr);
  TColor GetColor1() const { return fColor1; }
  void SetColor1(TColor pValue);
  TColor GetColor2() const { return fColor2; }
  void SetColor2(TColor pValue);
  bool IsDropdownShowing() const { return fDropdownShowing; }
  TKivPanel* GradientPanel() const { return fGradient; }
  std::function<void()> OnChange;

protected:
  void changeEvent(QEvent* pEvent) override;

private:
  void Choose(int pWhich);
  void Update();
  TColor fColor1;
  TColor fColor2;
  bool fDropdownShowing = false;
  QToolButton* fButton1;
  QToolButton* fButton2;
  TKivPanel* fGradient;
};

} // namespace kiv
