// Numeric inputs of the option pages and dialogs: a number box with clamping and a companion
// check box, a length in the user's measurement system, and 64-bit values shown as a number plus
// a unit (sizes in Bytes to GB, periods in days to years).
#pragma once

#include "ui/controls/Kiv.UI.Panel.h"

#include <QDoubleSpinBox>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QComboBox;

namespace kiv {

class TControlBinder;

class TKivSpinEditEx : public QDoubleSpinBox {
public:
  explicit TKivSpinEditEx(QWidget* pParent = nullptr);

  // 0 means no limit on that side.
  double GetMinValue() const { return fMinValue; }
  void SetMinValue(double pValue) { fMinValue = pValue; }
  double GetMaxValue() const { return fMaxValue; }
  void SetMaxValue(double pValue) { fMaxValue = pValue; }

  // Not owned; dropped when it is destroyed. Using the number ticks it.
  QAbstractButton* GetCheckBox() const { return fCheckBox; }
  void SetCheckBox(QAbstractButton* pCheckBox);
  // Ticks or clears the companion check box when it is enabled.
  void SetCheckboxChecked(bool pValue);

  TPanelStyle GetStyle() const { return fStyle; }
  void SetStyle(TPanelStyle pValue);

  // Lets the number take a text with a unit ("2 GB"); pParse answers false for a text it does
  // not take, which then goes back to the number shown.
  using TUnitTextHandler = std::function<bool(const QString& pText)>;
  void SetUnitTextHandler(TUnitTextHandler pHandler) { fUnitTextHandler = std::move(pHandler); }

  std::function<void()> OnChangeValue;

protected:
  QValidator::State validate(QString& pText, int& pPos) const override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;

private:
  void ValueChanged(double pValue);
  void UpdateCheckedLook();
  bool TakeUnitText();

  double fMinValue = 0;
  double fMaxValue = 0;
  QPointer<QAbstractButton> fCheckBox;
  TPanelStyle fStyle = TPanelStyle::Normal;
  TUnitTextHandler fUnitTextHandler;
  bool fClamping = false;
};

// A length in millimetres (metric locale) or inches, read and written in tenths of a millimetre.
class TKivMeasureEdit : public TKivSpinEditEx {
public:
  explicit TKivMeasureEdit(QWidget* pParent = nullptr);
  // pMetric chooses the measurement system instead of the user's locale.
  TKivMeasureEdit(QWidget* pParent, bool pMetric);

  double GetInternalValue() const;
  void SetInternalValue(double pValue);
  bool IsMetric() const { return fMetric; }

private:
  bool fMetric;
};

// A 64-bit value as a number and a unit chosen in a combo box; each unit has a factor.
class TCustomInt64Edit : public QWidget {
public:
  explicit TCustomInt64Edit(QWidget* pParent = nullptr);

  int64_t GetValue() const;
  // Shown in the largest unit that divides the value; the first unit for 0.
  void SetValue(int64_t pValue);
  // 0 means no limit on that side.
  int64_t GetMin() const { return fMinValue; }
  void SetMin(int64_t pValue);
  int64_t GetMax() const { return fMaxValue; }
  // Lowers a larger value and lists only the units the maximum reaches.
  void SetMax(int64_t pValue);
  int GetGap() const { return fGap; }
  void SetGap(int pValue);
  TPanelStyle GetStyle() const { return fStyle; }
  void SetStyle(TPanelStyle pValue);
  QAbstractButton* GetCheckBox() const;
  void SetCheckBox(QAbstractButton* pCheckBox);

  // Fires after every change of number or unit that survives the clamping.
  std::function<void(TCustomInt64Edit* pSender)> OnChange;

  TKivSpinEditEx* SpinEdit() const { return fSpinEdit; }
  QComboBox* ComboBox() const { return fComboBox; }
  // Position of the selected unit, -1 for none.
  int GetUnitIndex() const;
  void SetComboBoxItemIndex(int pIndex);

  static constexpr int64_t DefaultMax = 9223372036854775806;

protected:
  struct TUnit {
    std::string Name;
    int64_t Factor;
  };
  // Every unit the edit knows, smallest first; a unit is listed when the maximum is 0 or above
  // its factor (the first unit always).
  virtual std::vector<TUnit> Units() const = 0;
  void FillUnits();
  // The selected unit's factor, 0 when none is selected.
  int64_t GetUnitFactor() const;
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  void ArrangeControls();
  void ShowValue(int64_t pValue);
  void ValueChanged();

  // Fits the unit box to its natural height, which the edit then takes (through the binder).
  void FitComboBoxHeight();

  TKivSpinEditEx* fSpinEdit;
  QComboBox* fComboBox;
  TControlBinder* fControlBinder;
  int64_t fMinValue = 0;
  int64_t fMaxValue = DefaultMax;
  int fGap = 1;
  double fAspectRatio = 0.4;
  TPanelStyle fStyle = TPanelStyle::Normal;
  int fUpdating = 0;
  // The number last shown, exact where the box's double is not (beyond 2^53).
  int64_t fShownNumber = 0;
};

// A size in bytes shown in Bytes, KB, MB or GB; the number also takes a text with a unit.
class TSizeValueEdit : public TCustomInt64Edit {
public:
  explicit TSizeValueEdit(QWidget* pParent = nullptr);
  int GetSizeUnit() const { return GetUnitIndex(); }
  // A text such as "2 GB" or "500 KiB"; a bare number counts in the selected unit. False (and
  // the value unchanged) for a text that is no size; pError then says why.
  bool SetValueText(const std::string& pText, std::string* pError = nullptr);

protected:
  std::vector<TUnit> Units() const override;
};

// A number of days shown in days, weeks, months (30 days) or years (365 days).
class TDateValueEdit : public TCustomInt64Edit {
public:
  explicit TDateValueEdit(QWidget* pParent = nullptr);

protected:
  std::vector<TUnit> Units() const override;
};

} // namespace kiv
