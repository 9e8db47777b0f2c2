// The date-interval control of the filter bar: a drop-down panel whose caption names the interval
// and whose popup offers the fixed periods (today, yesterday, this and last week, month and year),
// a rolling "Within the last n days/weeks/months/years" and a manual interval from two calendars
// with a check box for each end, whose dates can also be typed. The interval applies while the
// user changes it; an interval whose start lies after its end is shown (both date fields framed
// red), never refused. Main thread only.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.PopupForms.h"

#include <functional>
#include <string>
#include <vector>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace kiv {

class TKivDateIntervalPopup : public TKivAutoHideForm {
public:
  explicit TKivDateIntervalPopup(QWidget* pOwner = nullptr);

  TTimespan GetTimespan() const;
  // The first choice with an equal span is checked; else the manual interval (absolute spans) or
  // the rolling one (relative spans) takes it.
  void SetTimespan(const TTimespan& pTimespan);
  // The checked choice.
  TIntervalDefinition GetInterval() const;
  // The caption of the interval: the period's name, "Within the last ...", "Between %s and %s",
  // "After %s", "Before %s", or the nothing-selected caption.
  std::string GetIntervalCaption() const;
  std::string NothingSelectedCaption = "No restriction";
  bool IsIntervalValid() const;
  QRadioButton* Choice(TIntervalDefinition pInterval) const;
  QSpinBox* SinceNumber() const { return fSpinEditSince; }
  QComboBox* SinceUnit() const { return fComboboxSince; }
  QCheckBox* CheckBoxFrom() const { return fCheckBoxFrom; }
  QCheckBox* CheckBoxTo() const { return fCheckBoxTo; }
  QCalendarWidget* CalendarFrom() const { return fCalendarFrom; }
  QCalendarWidget* CalendarTo() const { return fCalendarTo; }
  // The typed fields of the two ends: a date in the short format sets that end.
  QLineEdit* DateFieldFrom() const { return fLabelFrom; }
  QLineEdit* DateFieldTo() const { return fLabelTo; }
  std::function<void()> OnChange;

protected:
  void DoShow() override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  TDateTime GetDateFrom() const;
  TDateTime GetDateTo() const;
  void SetDateFrom(TDateTime pDate);
  void SetDateTo(TDateTime pDate);
  void ChoiceClicked(int pIndex);
  void TimeSinceChanged();
  void UserSelectionChanged();
  void UpdateDateLabels();
  void DateEditLabelChange(QLineEdit* pField);
  void NotifyChange();
  void SetCalendarsVisible(bool pVisible);
  void KeepOnScreen();

  std::vector<QRadioButton*> fChoices; // by TIntervalDefinition
  std::vector<TTimespan> fSpans;       // by TIntervalDefinition
  QSpinBox* fSpinEditSince;
  QComboBox* fComboboxSince;
  QWidget* fCalendarPanel;
  QCheckBox* fCheckBoxFrom;
  QCheckBox* fCheckBoxTo;
  QCalendarWidget* fCalendarFrom;
  QCalendarWidget* fCalendarTo;
  QLineEdit* fLabelFrom;
  QLineEdit* fLabelTo;
  TTimespan fInitialTimeSpan;
  int fUpdating = 0;
  bool fLabelsChanging = false;
};

class TKivIntervalPickerPanel : public TKivPopupPanel<TKivDateIntervalPopup> {
public:
  explicit TKivIntervalPickerPanel(QWidget* pParent = nullptr);

  TTimespan GetTimespan() const { return Popup()->GetTimespan(); }
  void SetTimespan(const TTimespan& pTimespan);
  // Not the full range.
  bool HasFilterValue() const;
  std::function<void(TKivIntervalPickerPanel* pSender)> OnChange;

private:
  void UpdateCaption();
};

} // namespace kiv
