/*
 * Checks number fields that work with a unit, limits, a companion check box or a measuring system.
 * A size or day edit joins a spin box and a unit box, and its value is the number times the unit.
 * TypeNumber drives the spin box with key events as a user would, while Shown and UnitNames read
 * back what the two boxes display. The size tests compare the stored integer as well as the
 * display, since either can be wrong alone.
 */
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdint>

using namespace kiv;

namespace {

QStringList UnitNames(const TCustomInt64Edit& pEdit) {
  QStringList names;
  for (int i = 0; i < pEdit.ComboBox()->count(); ++i) names << pEdit.ComboBox()->itemText(i);
  return names;
}

QString Shown(const TCustomInt64Edit& pEdit) {
  return pEdit.SpinEdit()->cleanText() + " " + pEdit.ComboBox()->currentText();
}

// The user replaces the number's text and presses Enter.
void TypeNumber(TKivSpinEditEx* pSpin, const QString& pText) {
  // With the old text selected, the first typed character replaces it; otherwise "5" would join
  // the "1" already there. The events go straight to the spin box, which passes keys on to its
  // line edit, so the tests need no shown window or focus.
  pSpin->findChild<QLineEdit*>()->selectAll();
  for (QChar c : pText) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(pSpin, &press);
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(pSpin, &enter);
}

} // namespace

// A unit is listed only if the maximum is greater than one of it: 1024 leaves Bytes alone, 1025
// adds KB. A maximum of 0 means none and lists the same four units as the default.
TEST(SizeValueEdit, UnitsFollowTheMaximum) {
  struct TCase {
    int64_t Max;
    QStringList Units;
  };
  const TCase cases[] = {
      {TCustomInt64Edit::DefaultMax, {"Bytes", "KB", "MB", "GB"}},
      {0, {"Bytes", "KB", "MB", "GB"}},
      {1000, {"Bytes"}},
      {1024, {"Bytes"}},
      {1025, {"Bytes", "KB"}},
      {1073741824, {"Bytes", "KB", "MB"}},
      {1073741825, {"Bytes", "KB", "MB", "GB"}},
  };
  for (const TCase& c : cases) {
    TSizeValueEdit edit;
    edit.SetMax(c.Max);
    EXPECT_EQ(UnitNames(edit), c.Units) << c.Max;
  }
  TDateValueEdit dates;
  EXPECT_EQ(UnitNames(dates), QStringList({"days", "weeks", "months", "years"}));
  // A month counts as 30 days, so a maximum of 30 is not above it: months drop out, and years with
  // them.
  dates.SetMax(30);
  EXPECT_EQ(UnitNames(dates), QStringList({"days", "weeks"}));
}

// The edit is as high as its unit box, also after a larger font made the box higher.
TEST(SizeValueEdit, IsAsHighAsItsUnitBox) {
  TSizeValueEdit edit;
  const int before = edit.height();
  EXPECT_EQ(before, edit.ComboBox()->sizeHint().height());
  QFont font = edit.font();
  // QFont gives a point size of -1 when its size was set in pixels, so the size is tripled in
  // whichever measure the font uses.
  if (font.pointSize() > 0) font.setPointSize(font.pointSize() * 3);
  else font.setPixelSize(font.pixelSize() * 3);
  edit.setFont(font);
  EXPECT_GT(edit.height(), before);
  EXPECT_EQ(edit.height(), edit.ComboBox()->sizeHint().height());
  EXPECT_EQ(edit.ComboBox()->height(), edit.height());
  EXPECT_EQ(edit.SpinEdit()->height(), edit.height());
}

TEST(SizeValueEdit, ValueShowsInTheLargestUnitThatDividesIt) {
  struct TCase {
    int64_t Value;
    const char* Shown;
  };
  // 1536 is one and a half KB and therefore stays in Bytes. 1099511627776 becomes 1024 GB because
  // GB is the last unit. Every unit divides 0, yet it shows as Bytes.
  const TCase sizes[] = {
      {3145728, "3 MB"},    {3145729, "3145729 Bytes"}, {0, "0 Bytes"},          {1024, "1 KB"},
      {1536, "1536 Bytes"}, {5368709120, "5 GB"},       {1099511627776, "1024 GB"},
  };
  for (const TCase& c : sizes) {
    TSizeValueEdit edit;
    edit.SetValue(c.Value);
    EXPECT_EQ(Shown(edit), c.Shown) << c.Value;
    EXPECT_EQ(edit.GetValue(), c.Value) << c.Value;
  }
  // The units are 7, 30 and 365 days: 60 is two months, 730 two years, and 13 fits none of them.
  const TCase days[] = {{14, "2 weeks"}, {60, "2 months"}, {730, "2 years"}, {365, "1 years"}, {13, "13 days"}};
  for (const TCase& c : days) {
    TDateValueEdit edit;
    edit.SetValue(c.Value);
    EXPECT_EQ(Shown(edit), c.Shown) << c.Value;
    EXPECT_EQ(edit.GetValue(), c.Value) << c.Value;
  }
  // A maximum that lists Bytes only still takes a large byte count whole.
  TSizeValueEdit edit;
  edit.SetMax(10000000);
  // This is 3 MB and one byte, so rounding to a larger unit would lose the last byte.
  edit.SetValue(3145729);
  EXPECT_EQ(edit.GetValue(), 3145729);
}

// One edit runs through a chain of limits, so each step starts from the value and unit the step
// before left behind.
TEST(SizeValueEdit, LimitsClampTypedNumbersAndUnits) {
  TSizeValueEdit edit;
  int changes = 0;
  edit.OnChange = [&](TCustomInt64Edit* pSender) {
    EXPECT_EQ(pSender, &edit);
    ++changes;
  };
  edit.SetMax(3 * 1048576);
  edit.SetValue(1048576);
  EXPECT_EQ(Shown(edit), "1 MB");
  // 5 MB typed: the maximum, shown in the largest unit that divides it.
  TypeNumber(edit.SpinEdit(), "5");
  EXPECT_EQ(edit.GetValue(), 3 * 1048576);
  EXPECT_EQ(Shown(edit), "3 MB");
  // Switching the unit to Bytes keeps the number within the limit.
  edit.SetComboBoxItemIndex(0);
  EXPECT_EQ(edit.GetValue(), 3);

  // The 3 bytes rise to the minimum and show as 2 KB. The "1" typed next therefore means 1024
  // bytes, which is again below 2048 and is raised.
  edit.SetMin(2048);
  EXPECT_EQ(edit.GetValue(), 2048);
  EXPECT_EQ(Shown(edit), "2 KB");
  TypeNumber(edit.SpinEdit(), "1");
  EXPECT_EQ(edit.GetValue(), 2048);
  EXPECT_GT(changes, 0);

  // Lowering the maximum lowers the value and the units.
  edit.SetMax(1000);
  EXPECT_EQ(edit.GetValue(), 1000);
  EXPECT_EQ(UnitNames(edit), QStringList({"Bytes"}));

  // 0 and 0: no limits; a number too large for its unit saturates instead of wrapping.
  TSizeValueEdit open;
  open.SetMax(0);
  open.SetValue(int64_t(1) << 62);
  EXPECT_EQ(open.GetValue(), int64_t(1) << 62);
  open.SetComboBoxItemIndex(3);
  // 9.0e18 alone still fits in 64 bits; only multiplying it by the 1073741824 bytes of a GB
  // overflows. Without a limit the result stops at INT64_MAX, with the default one at DefaultMax.
  open.SpinEdit()->setValue(9.0e18);
  EXPECT_EQ(open.GetValue(), INT64_MAX);
  TSizeValueEdit limited;
  limited.SetComboBoxItemIndex(3);
  limited.SpinEdit()->setValue(9.0e18);
  EXPECT_EQ(limited.GetValue(), TCustomInt64Edit::DefaultMax);
  // Byte counts past the double's exact range stay exact.
  limited.SetValue(TCustomInt64Edit::DefaultMax - 2);
  EXPECT_EQ(limited.GetValue(), TCustomInt64Edit::DefaultMax - 2);
}

TEST(SizeValueEdit, TextsWithUnitsAreParsed) {
  struct TCase {
    const char* Text;
    bool Ok;
    int64_t Value;
  };
  // The dot groups thousands: "1.024 KB" is 1024 KB, while "1.5 GB" has no group of three digits
  // and is refused. A product beyond 64 bits is refused here, not saturated as it is for a number
  // set in the spin box.
  const TCase cases[] = {
      {"2 GB", true, 2147483648},       {"500 KiB", true, 512000},        {"10 megabyte", true, 10485760},
      {"1.024 KB", true, 1048576},      {"7 bytes", true, 7},             {"1.5 GB", false, 0},
      {"2 parsecs", false, 0},          {"GB", false, 0},                 {"99999999999 GB", false, 0},
  };
  for (const TCase& c : cases) {
    TSizeValueEdit edit;
    // A known start value shows that a refused text leaves the edit as it was and only fills the
    // error.
    edit.SetValue(42);
    std::string error;
    EXPECT_EQ(edit.SetValueText(c.Text, &error), c.Ok) << c.Text;
    EXPECT_EQ(edit.GetValue(), c.Ok ? c.Value : 42) << c.Text;
    EXPECT_EQ(error.empty(), c.Ok) << c.Text << ": " << error;
  }
  // A bare number counts in the selected unit.
  TSizeValueEdit edit;
  // This selects MB, so the bare "4" below means 4194304 bytes.
  edit.SetValue(1048576);
  ASSERT_TRUE(edit.SetValueText("4"));
  EXPECT_EQ(edit.GetValue(), 4 * 1048576);

  // Typed into the number with Enter.
  TypeNumber(edit.SpinEdit(), "2 GB");
  EXPECT_EQ(Shown(edit), "2 GB");
  // A text that is no size goes back to the number shown.
  TypeNumber(edit.SpinEdit(), "2 GX");
  EXPECT_EQ(edit.GetValue(), 2147483648);
  EXPECT_EQ(Shown(edit), "2 GB");
}

TEST(SpinEditEx, ClampsToItsLimitsAndZeroMeansNone) {
  TKivSpinEditEx spin;
  spin.SetMaxValue(10);
  spin.SetMinValue(2);
  spin.setValue(50);
  EXPECT_EQ(spin.value(), 10);
  spin.setValue(1);
  EXPECT_EQ(spin.value(), 2);
  // Zero lifts both limits. The -5 below shows that a minimum of 0 is not taken as a bound at
  // zero.
  spin.SetMinValue(0);
  spin.SetMaxValue(0);
  spin.setValue(-5);
  EXPECT_EQ(spin.value(), -5);
  spin.setValue(1e9);
  EXPECT_EQ(spin.value(), 1e9);
}

TEST(SpinEditEx, UsingTheNumberTicksAnEnabledCompanionCheckBox) {
  QWidget window;
  auto* box = new QCheckBox(&window);
  auto* spin = new TKivSpinEditEx(&window);
  spin->SetCheckBox(box);
  // Taken while the box is still unticked: the number then has a colour other than black, and
  // turns black once the box is ticked.
  QColor clearText = spin->palette().color(QPalette::Text);
  spin->setValue(3);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(spin->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_NE(clearText, QColor(0, 0, 0));

  // A mouse press ticks the box even though the number does not change.
  box->setChecked(false);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(spin, &press);
  EXPECT_TRUE(box->isChecked());

  box->setChecked(false);
  // A disabled box is left alone, so setting a number cannot switch on an option that is not
  // available.
  box->setEnabled(false);
  spin->setValue(4);
  EXPECT_FALSE(box->isChecked());

  // The size edit passes its companion on; a click on the unit ticks it too.
  TSizeValueEdit edit(&window);
  auto* other = new QCheckBox(&window);
  edit.SetCheckBox(other);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(edit.ComboBox(), &click);
  EXPECT_TRUE(other->isChecked());

  // The spin box must forget a deleted companion. The last call has no check of its own: it would
  // reach a dangling pointer if the old one were kept.
  delete box;
  EXPECT_EQ(spin->GetCheckBox(), nullptr);
  spin->setValue(9);
}

TEST(MeasureEdit, TenthsOfAMillimetreInEitherSystemAndLocale) {
  TKivMeasureEdit metric(nullptr, true);
  metric.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // 250 tenths of a millimetre are 25 mm, or 250 / 254 = 0.984 inches.
  metric.SetInternalValue(250);
  EXPECT_EQ(metric.cleanText(), "25");
  EXPECT_EQ(metric.GetInternalValue(), 250);

  TKivMeasureEdit inches(nullptr, false);
  inches.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  inches.SetInternalValue(250);
  EXPECT_EQ(inches.cleanText(), "0.98");
  // The value is worked out from the rounded number on display, so 250 comes back as 248.92.
  EXPECT_NEAR(inches.GetInternalValue(), 0.98 * 254, 1e-9);

  // The decimal separator is the locale's, in showing and in typing.
  TKivMeasureEdit german(nullptr, false);
  german.setLocale(QLocale(QLocale::German, QLocale::Germany));
  german.SetInternalValue(250);
  EXPECT_EQ(german.cleanText(), "0,98");
  TypeNumber(&german, "1,5");
  EXPECT_DOUBLE_EQ(german.value(), 1.5);
  TypeNumber(&inches, "1.25");
  EXPECT_DOUBLE_EQ(inches.value(), 1.25);
  EXPECT_DOUBLE_EQ(inches.GetInternalValue(), 317.5);
  // Letters are no number here: they are refused while typing.
  TypeNumber(&inches, "2 GB");
  // The 2 is accepted and the rest is dropped key by key, so Enter takes 2. The size edit's number
  // field, in contrast, lets the unit be typed.
  EXPECT_DOUBLE_EQ(inches.value(), 2);
}
