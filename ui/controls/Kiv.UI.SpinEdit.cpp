/*
 * Number inputs built on a spin box: one with its own limits and a linked check box, one for
 * lengths, and one that pairs the number with a unit box for sizes and periods. In the paired edit
 * a change in either box leads to ValueChanged, which computes number times unit, pulls the result
 * within the limits and then reports it once. ShowValue goes the other way and splits a value into
 * number and unit, with fUpdating raised so that its own changes are not taken for the user's.
 * Derived edits supply the units and must fill the unit box in their constructors.
 */
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Splitter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>
#include <limits>

namespace kiv {

namespace {

// Far beyond any value the edits take; the edits clamp by their own limits.
constexpr double InnerLimit = 9.3e18;

// A letter is taken as the sign of a unit: "10 MB" has one, "1.024" does not.
bool HasLetter(const QString& pText) {
  for (QChar c : pText)
    if (c.isLetter()) return true;
  return false;
}

} // namespace

// ---- number box ----------------------------------------------------------------------------------

TKivSpinEditEx::TKivSpinEditEx(QWidget* pParent) : QDoubleSpinBox(pParent) {
  setDecimals(0);
  // Qt's own range is left wide open, so that the limits are applied in ValueChanged, where zero
  // means no limit.
  setRange(-InnerLimit, InnerLimit);
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // The value changes with each keystroke, so the limits already apply while typing.
  setKeyboardTracking(true);
  QObject::connect(this, &QDoubleSpinBox::valueChanged, this, [this](double pValue) { ValueChanged(pValue); });
}

void TKivSpinEditEx::ValueChanged(double pValue) {
  // The setValue below raises the signal again; the nested call ends here, so listeners are told
  // once. With a maximum of 100, typing 250 shows 100 and gives one notification.
  if (fClamping) return;
  double clamped = pValue;
  bool toMax = false;
  if (fMaxValue != 0 && pValue > fMaxValue) {
    clamped = fMaxValue;
    toMax = true;
  } else if (fMinValue != 0 && pValue < fMinValue) {
    clamped = fMinValue;
  }
  if (clamped != pValue) {
    fClamping = true;
    setValue(clamped);
    fClamping = false;
    // Clamping replaced the text being typed, so the cursor is put behind the last digit
    // afterwards.
    if (toMax) ExecuteLater(this, [this] { lineEdit()->end(false); });
  }
  if (OnChangeValue) OnChangeValue();
  // Runs for changes made by code as well as by the user, since both raise the signal.
  SetCheckboxChecked(true);
}

void TKivSpinEditEx::SetCheckBox(QAbstractButton* pCheckBox) {
  // Drops the old box's connections to this edit, so it no longer affects the look. Null just
  // detaches.
  if (fCheckBox) QObject::disconnect(fCheckBox, nullptr, this, nullptr);
  fCheckBox = pCheckBox;
  if (!pCheckBox) return;
  QObject::connect(pCheckBox, &QAbstractButton::toggled, this, [this] { UpdateCheckedLook(); });
  UpdateCheckedLook();
}

void TKivSpinEditEx::SetCheckboxChecked(bool pValue) {
  // A disabled box keeps its state; a change of the number does not tick it.
  if (fCheckBox && fCheckBox->isEnabled()) fCheckBox->setChecked(pValue);
}

// The number stays usable while the box is clear; it only looks inactive.
void TKivSpinEditEx::UpdateCheckedLook() {
  if (!fCheckBox) return;
  // Starts from the application's palette each time, so the colours of the previous state do not
  // linger.
  QPalette p = QApplication::palette(this);
  if (fCheckBox->isChecked()) {
    p.setColor(QPalette::Text, QColor(0, 0, 0));
  } else {
    p.setColor(QPalette::Text, p.color(QPalette::Disabled, QPalette::Text));
    p.setColor(QPalette::Base, p.color(QPalette::Button));
  }
  setPalette(p);
}

void TKivSpinEditEx::SetStyle(TPanelStyle pValue) {
  fStyle = pValue;
  setFrame(pValue == TPanelStyle::Normal);
  update();
}

QValidator::State TKivSpinEditEx::validate(QString& pText, int& pPos) const {
  QValidator::State state = QDoubleSpinBox::validate(pText, pPos);
  // Qt refuses a keystroke that makes the text invalid. Calling it intermediate lets "10 MB" be
  // typed, but only while a handler is there to read it.
  if (state == QValidator::Invalid && fUnitTextHandler && HasLetter(pText)) return QValidator::Intermediate;
  return state;
}

// True only when the handler accepted the text. Without a handler, without a letter or after a
// refusal the normal number handling goes on.
bool TKivSpinEditEx::TakeUnitText() {
  QString text = lineEdit()->text();
  return fUnitTextHandler && HasLetter(text) && fUnitTextHandler(text);
}

void TKivSpinEditEx::mousePressEvent(QMouseEvent* pEvent) {
  QDoubleSpinBox::mousePressEvent(pEvent);
  // A click alone ticks the box, even if the number stays the same.
  SetCheckboxChecked(true);
}

void TKivSpinEditEx::keyPressEvent(QKeyEvent* pEvent) {
  // Once the handler has set the value, the key is used up and does not reach the base class.
  if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && TakeUnitText()) return;
  QDoubleSpinBox::keyPressEvent(pEvent);
}

void TKivSpinEditEx::focusOutEvent(QFocusEvent* pEvent) {
  // Must come before the base class, which rewrites the text from the last accepted number and
  // would lose the typed unit.
  TakeUnitText();
  QDoubleSpinBox::focusOutEvent(pEvent);
}

void TKivSpinEditEx::paintEvent(QPaintEvent* pEvent) {
  QDoubleSpinBox::paintEvent(pEvent);
  if (fStyle != TPanelStyle::Rounded) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The outline is drawn over the finished control in the window's colour. The rectangle is inset
  // by half the pen, 1.5 for a width of 3, so the stroke stays within the widget.
  int pen = ScaleByPPI(this, 3);
  painter.setPen(QPen(palette().color(QPalette::Window), pen));
  painter.setBrush(Qt::NoBrush);
  int corner = ScaleByPPI(this, 6);
  painter.drawRoundedRect(QRectF(rect()).adjusted(pen / 2.0, pen / 2.0, -pen / 2.0, -pen / 2.0), corner / 2.0,
                          corner / 2.0);
}

// ---- measure edit --------------------------------------------------------------------------------

TKivMeasureEdit::TKivMeasureEdit(QWidget* pParent) : TKivMeasureEdit(pParent, TSystem::CurrentLocaleIsMetric()) {}

TKivMeasureEdit::TKivMeasureEdit(QWidget* pParent, bool pMetric) : TKivSpinEditEx(pParent), fMetric(pMetric) {
  setMinimum(0);
  setDecimals(pMetric ? 0 : 2);
  setSingleStep(pMetric ? 1 : 0.01);
}

// Tenths of a millimetre per shown unit.
double TKivMeasureEdit::GetInternalValue() const { return value() * (fMetric ? 10 : 254); }

// The number is rounded to the decimals shown: 254 in metric mode appears as 25 and reads back as
// 250.
void TKivMeasureEdit::SetInternalValue(double pValue) { setValue(pValue / (fMetric ? 10 : 254)); }

// ---- number with unit ----------------------------------------------------------------------------

TCustomInt64Edit::TCustomInt64Edit(QWidget* pParent) : QWidget(pParent) {
  fSpinEdit = new TKivSpinEditEx(this);
  fSpinEdit->setRange(0, InnerLimit);
  fComboBox = new QComboBox(this);
  fComboBox->installEventFilter(this);
  setFocusProxy(fSpinEdit);
  setFocusPolicy(Qt::StrongFocus);
  QWidget::setTabOrder(fSpinEdit, fComboBox);
  fSpinEdit->OnChangeValue = [this] {
    if (!fUpdating) ValueChanged();
  };
  // A new unit changes the value even though the number stays, so it takes the same way through
  // the limits.
  QObject::connect(fComboBox, &QComboBox::currentIndexChanged, this, [this] {
    if (!fUpdating) ValueChanged();
  });
  // The edit is as high as its unit box, in every font and style.
  fControlBinder = new TControlBinder(this);
  fControlBinder->Mode = TControlBinderMode::ApplyHeight;
  fControlBinder->Add(this);
  fControlBinder->SetSource(fComboBox);
  FitComboBoxHeight();
}

// Called again after font and style changes, because the unit box's preferred height depends on
// both.
void TCustomInt64Edit::FitComboBoxHeight() {
  fComboBox->resize(fComboBox->width(), fComboBox->sizeHint().height());
  // A hidden control gets its resize events only when shown: the sizes are wanted now.
  fControlBinder->ApplySizeValues();
  ArrangeControls();
}

QAbstractButton* TCustomInt64Edit::GetCheckBox() const { return fSpinEdit->GetCheckBox(); }
void TCustomInt64Edit::SetCheckBox(QAbstractButton* pCheckBox) { fSpinEdit->SetCheckBox(pCheckBox); }

int TCustomInt64Edit::GetUnitIndex() const { return fComboBox->currentIndex(); }

void TCustomInt64Edit::SetComboBoxItemIndex(int pIndex) { fComboBox->setCurrentIndex(pIndex); }

int64_t TCustomInt64Edit::GetUnitFactor() const {
  int index = fComboBox->currentIndex();
  // Zero when no unit is selected, which GetValue turns into a value of 0.
  return index < 0 ? 0 : fComboBox->itemData(index).toLongLong();
}

int64_t TCustomInt64Edit::GetValue() const {
  int64_t factor = GetUnitFactor();
  if (factor == 0) return 0;
  double number = std::round(fSpinEdit->value());
  constexpr int64_t largest = std::numeric_limits<int64_t>::max();
  // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 would come back one
  // lower. While the box still shows the number ShowValue put there, the exact copy is used
  // instead.
  if (number == static_cast<double>(fShownNumber))
    return fShownNumber <= largest / factor ? fShownNumber * factor : largest;
  // A number too large for its unit saturates, so the maximum catches it.
  if (number >= static_cast<double>(std::numeric_limits<int64_t>::max()) / static_cast<double>(factor))
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(number) * factor;
}

// Picks the largest unit that divides the value evenly, searching from the end of the list: 14
// days become 2 weeks, 45 stay 45 days. Raises no OnChange and checks no limits.
void TCustomInt64Edit::ShowValue(int64_t pValue) {
  ++fUpdating;
  auto show = [this](int64_t pNumber) {
    fShownNumber = pNumber;
    fSpinEdit->setValue(static_cast<double>(pNumber));
  };
  // Zero is divisible by every unit and would end up in the largest one, so it gets the first.
  if (pValue == 0) {
    show(0);
    if (fComboBox->count() > 0) fComboBox->setCurrentIndex(0);
  } else {
    bool shown = false;
    for (int i = fComboBox->count() - 1; i >= 0 && !shown; --i) {
      int64_t factor = fComboBox->itemData(i).toLongLong();
      if (factor == 0 || pValue % factor != 0) continue;
      show(pValue / factor);
      fComboBox->setCurrentIndex(i);
      shown = true;
    }
    // Without a fitting unit the bare number is shown and the selection stays as it is.
    if (!shown) show(pValue);
  }
  --fUpdating;
}

// Checks the limits and raises OnChange even when the value is the same as before; ShowValue is
// the silent way.
void TCustomInt64Edit::SetValue(int64_t pValue) {
  ShowValue(pValue);
  ValueChanged();
}

// The minimum is tested on the value read again after the maximum was applied. With a maximum of
// 60 days, 10 weeks make 70 and are shown as 2 months.
void TCustomInt64Edit::ValueChanged() {
  int64_t v = GetValue();
  if (fMaxValue != 0 && v > fMaxValue) ShowValue(fMaxValue);
  v = GetValue();
  if (fMinValue != 0 && v < fMinValue) ShowValue(fMinValue);
  if (OnChange) OnChange(this);
}

void TCustomInt64Edit::SetMin(int64_t pValue) {
  fMinValue = pValue;
  // Raising the value goes through SetValue and is reported by OnChange, whereas SetMax lowers it
  // silently.
  if (pValue != 0 && GetValue() < pValue) SetValue(pValue);
}

void TCustomInt64Edit::SetMax(int64_t pValue) {
  fMaxValue = pValue;
  if (pValue != 0 && GetValue() > pValue) ShowValue(pValue);
  // The maximum decides which units are offered, so the list is built anew.
  FillUnits();
}

void TCustomInt64Edit::FillUnits() {
  // Read before clearing, because without a selected unit GetValue returns 0.
  int64_t value = GetValue();
  ++fUpdating;
  fComboBox->clear();
  bool first = true;
  for (const TUnit& unit : Units()) {
    // A unit is offered only if its factor lies below the maximum: with 60 days, years (365) drop
    // out. The first unit always stays, so the box is not left empty.
    if (first || fMaxValue == 0 || fMaxValue > unit.Factor)
      fComboBox->addItem(QString::fromStdString(unit.Name), QVariant::fromValue<qlonglong>(unit.Factor));
    first = false;
  }
  --fUpdating;
  // The old unit may be gone, so the value is split again among those that remain.
  ShowValue(value);
}

void TCustomInt64Edit::SetGap(int pValue) {
  if (fGap == pValue) return;
  fGap = pValue;
  ArrangeControls();
}

void TCustomInt64Edit::SetStyle(TPanelStyle pValue) {
  fStyle = pValue;
  fSpinEdit->SetStyle(pValue);
  fComboBox->setFrame(pValue == TPanelStyle::Normal);
}

void TCustomInt64Edit::ArrangeControls() {
  int numberWidth = static_cast<int>(std::lround(width() * fAspectRatio));
  fSpinEdit->setGeometry(0, 0, numberWidth, height());
  // With a ratio of 0.6 and a gap of 4, a width of 100 gives 60 and 36. In a very narrow edit the
  // unit box shrinks to 0 instead of getting a negative width.
  fComboBox->setGeometry(numberWidth + fGap, 0, std::max(0, width() - numberWidth - fGap), height());
}

void TCustomInt64Edit::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  ArrangeControls();
}

void TCustomInt64Edit::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::PaletteChange) {
    fSpinEdit->setPalette(palette());
    fComboBox->setPalette(palette());
  }
  if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) FitComboBoxHeight();
}

bool TCustomInt64Edit::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // The spin box does not see presses on the unit box, so the check box is ticked from here. The
  // press is then passed on and still opens the list.
  if (pWatched == fComboBox && pEvent->type() == QEvent::MouseButtonPress) fSpinEdit->SetCheckboxChecked(true);
  return QWidget::eventFilter(pWatched, pEvent);
}

// ---- size and period edits -----------------------------------------------------------------------

TSizeValueEdit::TSizeValueEdit(QWidget* pParent) : TCustomInt64Edit(pParent) {
  // Units is virtual and cannot reach the derived version from the base constructor, so the
  // filling is done here.
  FillUnits();
  SpinEdit()->SetUnitTextHandler([this](const QString& pText) { return SetValueText(pText.toStdString()); });
}

// Factors rise from 1 over 1024 and 1048576 to 1073741824. ShowValue relies on this order when it
// searches backwards.
std::vector<TCustomInt64Edit::TUnit> TSizeValueEdit::Units() const {
  std::vector<TUnit> units;
  int64_t factor = 1;
  for (TSizeUnit unit : {TSizeUnit::suByte, TSizeUnit::suKilo, TSizeUnit::suMega, TSizeUnit::suGiga}) {
    units.push_back({Trim(TSizeUnitHelper::GetUnitText(unit)), factor});
    factor *= 1024;
  }
  return units;
}

// Takes text with or without a unit. On failure the shown value stays as it was, since SetValue
// runs only after the conversion has succeeded.
bool TSizeValueEdit::SetValueText(const std::string& pText, std::string* pError) {
  int64_t value = 0;
  try {
    bool hasUnit = HasLetter(QString::fromStdString(pText));
    if (hasUnit) {
      value = StrToSizeWithUnit(pText, true);
    } else {
      // A bare number counts in the unit that is selected.
      value = StrToSizeWithUnit(pText + TSizeUnitHelper::GetUnitText(TSizeUnit::suByte), true);
      int64_t factor = GetUnitFactor();
      // Compared by division, because the product itself could overflow. With kilobytes selected,
      // "5" gives 5120.
      if (factor > 1 && value > std::numeric_limits<int64_t>::max() / factor)
        throw EConvertError("\"" + pText + "\" is too large for a size value.");
      // Without a selected unit the factor is 0; it then counts as 1, so the number is kept.
      value *= std::max<int64_t>(factor, 1);
    }
  } catch (const EConvertError& e) {
    if (pError) *pError = e.what();
    return false;
  }
  SetValue(value);
  return true;
}

TDateValueEdit::TDateValueEdit(QWidget* pParent) : TCustomInt64Edit(pParent) { FillUnits(); }

std::vector<TCustomInt64Edit::TUnit> TDateValueEdit::Units() const {
  // Months and years have fixed lengths in days, so 365 is shown as 1 year but 360 as 12 months.
  return {{"days", 1}, {"weeks", 7}, {"months", 30}, {"years", 365}};
}

} // namespace kiv
