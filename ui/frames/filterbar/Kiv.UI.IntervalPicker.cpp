/*
 * Lets the user choose a date interval in a popup, as a named period, the last n units or two
 * calendar dates, and shows the result as a caption in a panel. fSpans and fChoices hold the
 * timespan and radio button of a choice, both indexed by TIntervalDefinition, and the checked
 * button decides which span counts. Clicks, calendars and the spin box lead to
 * UserSelectionChanged, typed dates to DateEditLabelChange; both end in NotifyChange, whose
 * OnChange lets the panel renew its caption before telling its owner. While fUpdating is above
 * zero, changes made by code are not taken for the user's.
 */
#include "ui/frames/filterbar/Kiv.UI.IntervalPicker.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace kiv {

namespace {

using D = TIntervalDefinition;
// Size of fChoices and fSpans: nine named periods plus CustomTimeSince and CustomInterval. A new
// definition needs a larger count and a button of its own, because GetInterval calls every entry
// of fChoices without a null check.
constexpr int kChoices = 11;
// Stands for an open end, as 0 stands for an open start. The fraction is 86399 / 86400, the last
// second of the day.
constexpr TDateTime kNoEnd = 2958465.99998843; // 9999-12-31 23:59:59

QDate ToQDate(TDateTime pDate) {
  const TDateTimeParts p = DecodeDateTime(pDate);
  return QDate(p.Year, p.Month, p.Day);
}

// Gives the start of the day. Callers that may hold a null date test for it first.
TDateTime FromQDate(const QDate& pDate) { return EncodeDate(pDate.year(), pDate.month(), pDate.day()); }

// Also sets the format that typed dates must match, since DateEditLabelChange compares the input
// with this text.
std::string DateText(TDateTime pDate) { return TDateUtils::DateTimeToString(pDate, false, true); }

} // namespace

TKivDateIntervalPopup::TKivDateIntervalPopup(QWidget* pOwner) : TKivAutoHideForm(pOwner) {
  setObjectName("DateIntervalPopup");
  setStyleSheet(QStringLiteral("#DateIntervalPopup { border: 1px solid palette(mid); background: palette(window); }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  fChoices.resize(kChoices, nullptr);
  fSpans.resize(kChoices);
  // The rolling choice sits in a row of its own: the group keeps one choice checked across rows.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  // The spans are filled before the SetTimespan call at the end of the constructor, which compares
  // against them.
  for (int i = 0; i < kChoices; ++i) fSpans[static_cast<size_t>(i)] = IntervalDefinitionToTimespan(static_cast<D>(i));
  auto addChoice = [&, group](D pInterval, QWidget* pParent, QLayout* pLayout) {
    auto* button = new QRadioButton(pParent);
    fChoices[static_cast<size_t>(pInterval)] = button;
    group->addButton(button);
    pLayout->addWidget(button);
    const int index = static_cast<int>(pInterval);
    // clicked comes from the user only, so the setChecked calls in this class do not lead back
    // into ChoiceClicked.
    QObject::connect(button, &QRadioButton::clicked, this, [this, index] { ChoiceClicked(index); });
    return button;
  };
  // These buttons get their texts in DoShow.
  for (D d : {D::FullRange, D::ThisDay, D::Yesterday, D::ThisWeek, D::LastWeek, D::ThisMonth, D::LastMonth, D::ThisYear,
              D::LastYear})
    addChoice(d, this, layout);
  // Within the last n units.
  auto* sinceRow = new QWidget(this);
  auto* sinceLayout = new QHBoxLayout(sinceRow);
  sinceLayout->setContentsMargins(0, 0, 0, 0);
  addChoice(D::CustomTimeSince, sinceRow, sinceLayout)->setText(QString::fromStdString(LoadResString("Within the last")));
  fSpinEditSince = new QSpinBox(sinceRow);
  fSpinEditSince->setRange(1, 1000);
  fSpinEditSince->setValue(1);
  fSpinEditSince->setFixedWidth(ScaleByPPI(this, 60));
  sinceLayout->addWidget(fSpinEditSince);
  fComboboxSince = new QComboBox(sinceRow);
  // The unit travels as item data, so the order of the list is independent of the enum's values.
  for (TDateValue unit : {TDateValue::dvDays, TDateValue::dvWeeks, TDateValue::dvMonths, TDateValue::dvYears})
    fComboboxSince->addItem(QString::fromStdString(DateValueToString(unit)), static_cast<int>(unit));
  fComboboxSince->setFixedWidth(ScaleByPPI(this, 100));
  sinceLayout->addWidget(fComboboxSince);
  sinceLayout->addStretch(1);
  layout->addWidget(sinceRow);
  // Connected after the fields are filled: the first item added changes the current index, and
  // TimeSinceChanged would then run before the calendar panel exists.
  QObject::connect(fSpinEditSince, &QSpinBox::valueChanged, this, [this](int) { TimeSinceChanged(); });
  QObject::connect(fComboboxSince, &QComboBox::currentIndexChanged, this, [this](int) { TimeSinceChanged(); });
  addChoice(D::CustomInterval, this, layout)->setText(QString::fromStdString(LoadResString("Select manually ...")));

  fCalendarPanel = new QWidget(this);
  auto* grid = new QGridLayout(fCalendarPanel);
  grid->setContentsMargins(0, 4, 0, 0);
  fCheckBoxFrom = new QCheckBox(QString::fromStdString(LoadResString("From")), fCalendarPanel);
  fCheckBoxTo = new QCheckBox(QString::fromStdString(LoadResString("To")), fCalendarPanel);
  fLabelFrom = new QLineEdit(fCalendarPanel);
  fLabelTo = new QLineEdit(fCalendarPanel);
  fLabelFrom->setObjectName("DateFieldFrom");
  fLabelTo->setObjectName("DateFieldTo");
  // textEdited leaves out texts set by code, so UpdateDateLabels does not count as typing.
  for (QLineEdit* field : {fLabelFrom, fLabelTo})
    QObject::connect(field, &QLineEdit::textEdited, this, [this, field] { DateEditLabelChange(field); });
  fCalendarFrom = new QCalendarWidget(fCalendarPanel);
  fCalendarTo = new QCalendarWidget(fCalendarPanel);
  for (QCalendarWidget* calendar : {fCalendarFrom, fCalendarTo}) {
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setGridVisible(false);
    // selectionChanged also fires for setSelectedDate, which is why the date setters raise
    // fUpdating.
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, this, [this] { UserSelectionChanged(); });
  }
  grid->addWidget(fCheckBoxFrom, 0, 0);
  grid->addWidget(fLabelFrom, 0, 1);
  grid->addWidget(fCheckBoxTo, 0, 2);
  grid->addWidget(fLabelTo, 0, 3);
  grid->addWidget(fCalendarFrom, 1, 0, 1, 2);
  grid->addWidget(fCalendarTo, 1, 2, 1, 2);
  for (QCheckBox* box : {fCheckBoxFrom, fCheckBoxTo})
    QObject::connect(box, &QCheckBox::clicked, this, [this, box](bool pChecked) {
      // Checking the start without one begins 36 months before today.
      if (box == fCheckBoxFrom && pChecked && GetDateFrom() == 0)
        fCalendarFrom->setSelectedDate(ToQDate(IncMonth(DatePart(Now()), -36)));
      (box == fCheckBoxFrom ? fCalendarFrom : fCalendarTo)->setEnabled(pChecked);
      UserSelectionChanged();
    });
  layout->addWidget(fCalendarPanel);
  fCalendarPanel->setVisible(false);

  // Keeps UserSelectionChanged from reporting during construction. It is a counter and not a flag
  // because SetDateFrom and SetDateTo raise and lower it again inside this call.
  ++fUpdating;
  // The manual interval starts at the start of the day 36 months ago and ends today.
  SetTimespan(fSpans[static_cast<size_t>(D::CustomInterval)]);
  --fUpdating;
}

QRadioButton* TKivDateIntervalPopup::Choice(TIntervalDefinition pInterval) const {
  return fChoices[static_cast<size_t>(pInterval)];
}

// The checked button is the only record of the choice; with none checked the interval is
// unrestricted.
TIntervalDefinition TKivDateIntervalPopup::GetInterval() const {
  for (int i = 0; i < kChoices; ++i)
    if (fChoices[static_cast<size_t>(i)]->isChecked()) return static_cast<D>(i);
  return D::FullRange;
}

TTimespan TKivDateIntervalPopup::GetTimespan() const { return fSpans[static_cast<size_t>(GetInterval())]; }

// Returns 0 for an open start, else the start of the selected day.
TDateTime TKivDateIntervalPopup::GetDateFrom() const {
  if (!fCheckBoxFrom->isChecked() || fCalendarFrom->selectedDate().isNull()) return 0;
  return FromQDate(fCalendarFrom->selectedDate());
}

// Returns kNoEnd for an open end, else the end of the selected day, so that the chosen day itself
// belongs to the interval.
TDateTime TKivDateIntervalPopup::GetDateTo() const {
  if (!fCheckBoxTo->isChecked() || fCalendarTo->selectedDate().isNull()) return kNoEnd;
  return TDateUtils::EndOfDay(FromQDate(fCalendarTo->selectedDate()));
}

// 0 unchecks the box and disables the calendar, which keeps its last date. The calendar signals
// raised here are ignored through fUpdating.
void TKivDateIntervalPopup::SetDateFrom(TDateTime pDate) {
  ++fUpdating;
  fCheckBoxFrom->setChecked(pDate != 0);
  fCalendarFrom->setEnabled(pDate != 0);
  if (pDate != 0) fCalendarFrom->setSelectedDate(ToQDate(pDate));
  --fUpdating;
}

void TKivDateIntervalPopup::SetDateTo(TDateTime pDate) {
  ++fUpdating;
  // The tolerance of one second, 1 / 86400 of a day, lets an open end still be recognized after
  // rounding in a conversion.
  const bool hasEnd = pDate < kNoEnd - 1.0 / 86400;
  fCheckBoxTo->setChecked(hasEnd);
  fCalendarTo->setEnabled(hasEnd);
  if (hasEnd) fCalendarTo->setSelectedDate(ToQDate(pDate));
  --fUpdating;
}

void TKivDateIntervalPopup::SetCalendarsVisible(bool pVisible) {
  // isVisible is false for the panel while the popup itself is hidden; isVisibleTo tells whether
  // it would show with the popup. Both have to match before the call can be skipped.
  if (fCalendarPanel->isVisible() == pVisible && fCalendarPanel->isVisibleTo(this) == pVisible) return;
  fCalendarPanel->setVisible(pVisible);
  adjustSize();
  KeepOnScreen();
}

// Pulls the popup back when it grows past the right or bottom edge. On a screen 1920 wide, a popup
// at 1700 and 400 wide would end at 2100 and moves to 1520. If it is larger than the screen, its
// left or top edge stays in view.
void TKivDateIntervalPopup::KeepOnScreen() {
  if (!isVisible()) return;
  QScreen* display = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!display) return;
  const QRect area = display->availableGeometry();
  QPoint at = pos();
  if (at.x() + width() > area.right() + 1) at.setX(std::max(area.left(), area.right() + 1 - width()));
  if (at.y() + height() > area.bottom() + 1) at.setY(std::max(area.top(), area.bottom() + 1 - height()));
  if (at != pos()) move(at);
}

// Makes a choice current, for a click as well as for SetTimespan and TimeSinceChanged. The entry
// in fSpans must be up to date before the call, as the calendars are loaded from it.
void TKivDateIntervalPopup::ChoiceClicked(int pIndex) {
  const auto interval = static_cast<D>(pIndex);
  fChoices[static_cast<size_t>(pIndex)]->setChecked(true);
  SetCalendarsVisible(interval == D::CustomInterval);
  const TTimespan& span = fSpans[static_cast<size_t>(pIndex)];
  // An unrestricted range has no dates to show, so the calendars keep theirs. Any other choice
  // loads them, and UserSelectionChanged then copies them to the manual choice: after "last week",
  // selecting manually starts with the dates of last week.
  if (interval != D::FullRange) {
    SetDateFrom(span.GetTimespanStart().ToLocalDateTime());
    SetDateTo(span.fRelative ? span.GetTimespanEnd().ToLocalDateTime() : span.fDateTo);
  }
  UserSelectionChanged();
}

// Changing the number or the unit also selects the rolling choice, whichever was checked before.
// With 3 and weeks the span covers the last three weeks.
void TKivDateIntervalPopup::TimeSinceChanged() {
  if (fUpdating) return;
  const int n = fSpinEditSince->value();
  const auto unit = static_cast<TDateValue>(fComboboxSince->currentData().toInt());
  fSpans[static_cast<size_t>(D::CustomTimeSince)] = TTimespan::Create(0, n, unit, true);
  ChoiceClicked(static_cast<int>(D::CustomTimeSince));
}

void TKivDateIntervalPopup::UserSelectionChanged() {
  if (fUpdating) return;
  // The manual choice always mirrors the calendars, whatever choice is checked.
  fSpans[static_cast<size_t>(D::CustomInterval)] = TTimespan::Create(GetDateFrom(), GetDateTo());
  UpdateDateLabels();
  NotifyChange();
}

// An interval with its start after its end is marked in both fields but still reported, so the
// owner gets it too.
void TKivDateIntervalPopup::NotifyChange() {
  const bool valid = IsIntervalValid();
  for (QLineEdit* field : {fLabelFrom, fLabelTo}) {
    field->setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { border: 1px solid red; }"));
    field->setToolTip(valid ? QString() : QString::fromStdString(LoadResString("Start date must not be after end date.")));
  }
  if (OnChange) OnChange();
}

// Text that is empty or does not parse is ignored, and the interval stays as it was. An unfinished
// date that happens to parse differs from the way DateText writes it, so it does not move the
// calendars either.
void TKivDateIntervalPopup::DateEditLabelChange(QLineEdit* pField) {
  if (fLabelsChanging) return;
  const std::string text = Trim(pField->text().toStdString());
  TDateTime typed = 0;
  if (text.empty() || !TryStrToDateTime(text, typed)) return;
  // Only a whole date as the fields write it is taken; a typed start begins its day, an end ends it.
  if (text == DateText(DatePart(typed))) {
    if (pField == fLabelFrom)
      SetDateFrom(DatePart(typed));
    else
      SetDateTo(TDateUtils::EndOfDay(DatePart(typed)));
    // Checked directly and not through ChoiceClicked, which would load the calendars from the old
    // manual span and overwrite the typed date.
    fChoices[static_cast<size_t>(D::CustomInterval)]->setChecked(true);
    SetCalendarsVisible(true);
    fSpans[static_cast<size_t>(D::CustomInterval)] = TTimespan::Create(GetDateFrom(), GetDateTo());
    // The typed field keeps its text (it equals the date), the other one shows its end.
    UpdateDateLabels();
  }
  NotifyChange();
}

bool TKivDateIntervalPopup::IsIntervalValid() const { return GetTimespan().IsValid(); }

// Fills both date fields from the calendars. They are blank for the unrestricted choice and for an
// end whose box is unchecked.
void TKivDateIntervalPopup::UpdateDateLabels() {
  const bool some = GetInterval() != D::FullRange;
  fLabelsChanging = true;
  // An end without a date shows the nothing-selected caption as a hint, so a click finds the field empty.
  for (QLineEdit* field : {fLabelFrom, fLabelTo}) field->setPlaceholderText(QString::fromStdString(NothingSelectedCaption));
  const QString from = QString::fromStdString(some && fCheckBoxFrom->isChecked() ? DateText(GetDateFrom()) : std::string());
  const QString to = QString::fromStdString(
      some && fCheckBoxTo->isChecked() ? DateText(FromQDate(fCalendarTo->selectedDate())) : std::string());
  // setText moves the cursor to the end, so an unchanged text is left alone and the user can go on
  // typing in the middle.
  if (fLabelFrom->text() != from) fLabelFrom->setText(from);
  if (fLabelTo->text() != to) fLabelTo->setText(to);
  fLabelsChanging = false;
}

// The order of the tests matters: the rolling choice is worded with its number and unit before the
// general test for relative spans, which uses the name of the period. What remains is described by
// dates, and with both boxes unchecked it reads as nothing selected.
std::string TKivDateIntervalPopup::GetIntervalCaption() const {
  const D interval = GetInterval();
  const TTimespan span = GetTimespan();
  if (interval == D::FullRange) return NothingSelectedCaption;
  if (interval == D::CustomTimeSince)
    return FormatPlaceholders(LoadResString("Within the last {0} {1}"),
                              {std::to_string(span.fIntervalLength), DateValueToString(span.fIntervalUnit)});
  if (span.fRelative) return IntervalDefinitionToString(interval);
  const bool from = fCheckBoxFrom->isChecked(), to = fCheckBoxTo->isChecked();
  const std::string s = DateText(GetDateFrom()), e = DateText(FromQDate(fCalendarTo->selectedDate()));
  if (from && to) return Format(LoadResString("Between %s and %s"), {s, e});
  if (from) return Format(LoadResString("After %s"), {s});
  if (to) return Format(LoadResString("Before %s"), {e});
  return NothingSelectedCaption;
}

// A span equal to that of a button other than the manual one checks this button, and the first
// match wins. Other fixed spans become the manual choice, other relative ones the rolling choice.
// The change is reported even if the same span was set before.
void TKivDateIntervalPopup::SetTimespan(const TTimespan& pTimespan) {
  for (int i = 0; i < kChoices; ++i)
    if (fSpans[static_cast<size_t>(i)].Equals(pTimespan) && i != static_cast<int>(D::CustomInterval)) {
      ChoiceClicked(i);
      return;
    }
  if (!pTimespan.fRelative) {
    SetDateFrom(pTimespan.fDateFrom);
    SetDateTo(pTimespan.fDateTo);
    // Stored before ChoiceClicked, which reads the span back to load the calendars.
    fSpans[static_cast<size_t>(D::CustomInterval)] = pTimespan;
    ChoiceClicked(static_cast<int>(D::CustomInterval));
    return;
  }
  TDateValue unit = pTimespan.fIntervalUnit;
  int n = pTimespan.fIntervalLength;
  // The spin box would cut a larger number down to its maximum of 1000 and so shorten the
  // interval. 730 days stay days, while 1500 are expressed in another unit.
  if (unit == TDateValue::dvDays && n > fSpinEditSince->maximum()) n = SplitDaysIntoUnit(n, unit);
  // Without this, setting the number would report an interval of the new number with the old unit.
  // TimeSinceChanged is called once after both are set.
  ++fUpdating;
  fSpinEditSince->setValue(n);
  fComboboxSince->setCurrentIndex(fComboboxSince->findData(static_cast<int>(unit)));
  --fUpdating;
  TimeSinceChanged();
}

void TKivDateIntervalPopup::DoShow() {
  TKivAutoHideForm::DoShow();
  // The captions of the dated periods follow the current date.
  for (int i = 0; i < kChoices; ++i) {
    const auto interval = static_cast<D>(i);
    if (interval == D::FullRange)
      fChoices[static_cast<size_t>(i)]->setText(QString::fromStdString(NothingSelectedCaption));
    else if (interval != D::CustomTimeSince && interval != D::CustomInterval)
      fChoices[static_cast<size_t>(i)]->setText(QString::fromStdString(IntervalDefinitionToString(interval)));
  }
  fInitialTimeSpan = GetTimespan();
  UpdateDateLabels();
  // Sized after the captions are set because they change the width, and moved last because
  // KeepOnScreen needs the final size.
  adjustSize();
  KeepOnScreen();
}

// Enter closes the popup; the choice was applied when it was made, so nothing is left to confirm.
// While the list of units is open, the key belongs to that list.
void TKivDateIntervalPopup::keyPressEvent(QKeyEvent* pEvent) {
  if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && !fComboboxSince->view()->isVisible()) {
    close();
    return;
  }
  TKivAutoHideForm::keyPressEvent(pEvent);
}

TKivIntervalPickerPanel::TKivIntervalPickerPanel(QWidget* pParent) : TKivPopupPanel<TKivDateIntervalPopup>(pParent) {
  ApplyWidthToPopup = false;
  // The caption reads like text, but the interval is chosen in the popup only.
  SetReadOnly(false);
  CaptionEdit()->setReadOnly(true);
  auto* popup = new TKivDateIntervalPopup(this);
  SetPopupForm(popup);
  // The caption is renewed first, so the owner already finds the new text when it is told.
  popup->OnChange = [this] {
    UpdateCaption();
    if (OnChange) OnChange(this);
  };
  // Needs the popup to be in place, since the caption is read from it.
  UpdateCaption();
}

// Leads through the popup's notification, so OnChange also fires for an interval set from code.
void TKivIntervalPickerPanel::SetTimespan(const TTimespan& pTimespan) { Popup()->SetTimespan(pTimespan); }

// Goes by the checked choice and not by the caption.
bool TKivIntervalPickerPanel::HasFilterValue() const { return Popup()->GetInterval() != TIntervalDefinition::FullRange; }

void TKivIntervalPickerPanel::UpdateCaption() {
  const std::string caption = Popup()->GetIntervalCaption();
  SetTextHint(caption);
  // With nothing selected the text stays empty and the caption shows as the hint, so "No filter"
  // does not look like an entered value.
  SetText(caption == Popup()->NothingSelectedCaption ? std::string() : caption);
  // A long caption shows its start.
  CaptionEdit()->setCursorPosition(0);
  setToolTip(QString::fromStdString(caption));
}

} // namespace kiv
