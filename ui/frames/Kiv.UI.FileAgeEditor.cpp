/*
 * Edits a list of interval borders, one row per border, with file ages in days as the concrete
 * case. The list editor builds its rows from fList through CreateIntervalEditor, and each row's
 * buttons call back into it to add or remove rows. Edits stay in the rows until Apply() collects
 * them into fList, sorted and closed by the maximum border. WriteTo() hands over fList, so Apply()
 * has to run first for edits to arrive.
 */
#include "ui/frames/Kiv.UI.FileAgeEditor.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

// Indexed by the unit combo box, so the order must match its entries: days, weeks, months, years.
constexpr double kDaysOfUnit[] = {1, 7, 30.4, 365.24};

} // namespace

// Creates the two buttons and connects them, but the derived row places them in its own layout.
TDistributionIntervalEditor::TDistributionIntervalEditor(TDistributionListEditor* pEditor) : fEditor(pEditor) {
  setObjectName("IntervalEditor");
  setMinimumHeight(30);
  fAdd = new QToolButton(this);
  fAdd->setObjectName("AddButton");
  fAdd->setText("+");
  fAdd->setToolTip("Add an interval after this one");
  fRemove = new QToolButton(this);
  fRemove->setObjectName("RemoveButton");
  fRemove->setText("-");
  fRemove->setToolTip("Remove this interval");
  connect(fAdd, &QToolButton::clicked, this, [this] { fEditor->AddRowAfter(this); });
  connect(fRemove, &QToolButton::clicked, this, [this] { fEditor->RemoveRow(this); });
}

TFileAgeIntervalEditor::TFileAgeIntervalEditor(TDistributionListEditor* pEditor) : TDistributionIntervalEditor(pEditor) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 2, 2, 2);
  fSpin = new TKivSpinEditEx;
  fSpin->setObjectName("IntervalSpinEdit");
  fSpin->setRange(1, 99999);
  fSpin->setMinimumWidth(70);
  fCombo = new QComboBox;
  fCombo->setObjectName("IntervalUnitComboBox");
  fCombo->addItems({"days", "weeks", "months", "years"});
  fCombo->setMinimumWidth(110);
  layout->addWidget(fSpin);
  layout->addWidget(fCombo);
  layout->addStretch();
  layout->addWidget(fAdd);
  layout->addWidget(fRemove);
  // The list editor relies on this proxy: it starts the row's tab order there, and setFocus on a
  // new row lands in the number field.
  setFocusProxy(fSpin);
  setTabOrder(fSpin, fCombo);
  setTabOrder(fCombo, fAdd);
  setTabOrder(fAdd, fRemove);
  connect(fSpin, &QDoubleSpinBox::valueChanged, this, [this] { Edited(); });
  connect(fCombo, &QComboBox::currentIndexChanged, this, [this] { Edited(); });
}

void TFileAgeIntervalEditor::focusInEvent(QFocusEvent* pEvent) {
  QWidget::focusInEvent(pEvent);
  fSpin->setFocus();
}

void TFileAgeIntervalEditor::Edited() {
  if (fUpdating) return;
  fEdited = true;
  fEditor->SetValuesChanged(true);
}

int64_t TFileAgeIntervalEditor::GetValue() const {
  // An untouched row returns exactly the days it was given, so showing them in a larger unit costs
  // no precision.
  if (!fEdited) return fStoredDays;
  const int unit = fCombo->currentIndex();
  if (unit < 0 || unit > 3) throw EUnknownEnumException("No unit is chosen for the interval.");
  // An edited row is converted back to whole days: 3 months give 91.2 and so 91, 2 years give
  // 730.48 and so 730. The largest entry, 99999 years, is about 36.5 million days and stays below
  // the maximum border.
  return static_cast<int64_t>(std::nearbyint(std::round(fSpin->value()) * kDaysOfUnit[unit]));
}

// Shows the days as a count and a unit; the unit's numeric value serves as combo box index.
// Clamping affects only the display, as fStoredDays keeps pValue itself. The counter keeps
// Edited() from taking the two field changes for user input.
void TFileAgeIntervalEditor::SetValue(int64_t pValue) {
  ++fUpdating;
  TDateValue unit = TDateValue::dvDays;
  const int32_t count = SplitDaysIntoUnit(static_cast<int32_t>(std::clamp<int64_t>(pValue, 0, INT32_MAX)), unit);
  fSpin->setValue(count);
  fCombo->setCurrentIndex(static_cast<int>(unit));
  fStoredDays = pValue;
  fEdited = false;
  --fUpdating;
}

TDistributionListEditor::TDistributionListEditor(QWidget* pParent) : QScrollArea(pParent) {
  setObjectName("DistributionListEditor");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  fBody = new QWidget;
  auto* outer = new QVBoxLayout(fBody);
  outer->setContentsMargins(0, 0, 0, 0);
  fRows = new QVBoxLayout;
  fRows->setSpacing(0);
  outer->addLayout(fRows);
  outer->addStretch();
  setWidget(fBody);
}

void TDistributionListEditor::SetValuesChanged(bool pValue) {
  fValuesChanged = pValue;
  if (OnValuesChanged) OnValuesChanged();
}

std::vector<TDistributionIntervalEditor*> TDistributionListEditor::Rows() const {
  std::vector<TDistributionIntervalEditor*> rows;
  for (int i = 0; i < fRows->count(); ++i)
    if (auto* row = dynamic_cast<TDistributionIntervalEditor*>(fRows->itemAt(i)->widget())) rows.push_back(row);
  return rows;
}

void TDistributionListEditor::BuildRows() {
  for (TDistributionIntervalEditor* row : Rows()) delete row;
  // The last list entry is the closing border and gets no row: 30, 90, 2147483647 gives rows for
  // 30 and 90. Writing i + 1 also copes with an empty list, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < fList.size(); ++i) {
    TDistributionIntervalEditor* row = CreateIntervalEditor();
    row->SetValue(fList[i]);
    fRows->addWidget(row);
  }
}

// The new row starts with the value of the row it was added after. Since the sort is stable, it
// stays right behind that row: adding after 30 in 30, 90 gives 30, 30, 90.
void TDistributionListEditor::AddRowAfter(TDistributionIntervalEditor* pRow) {
  TDistributionIntervalEditor* row = CreateIntervalEditor();
  row->SetValue(pRow->GetValue());
  fRows->insertWidget(fRows->indexOf(pRow) + 1, row);
  // Rows stand by value once one is added.
  std::vector<TDistributionIntervalEditor*> rows = Rows();
  std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->GetValue() < b->GetValue(); });
  QWidget* previous = nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Moving each row to its sorted index brings the layout in line, and Rows() reads its order
    // from the layout. The tab order is chained anew along the way, from one row's remove button
    // to the next row's first field.
    fRows->removeWidget(rows[i]);
    fRows->insertWidget(static_cast<int>(i), rows[i]);
    if (previous) setTabOrder(previous, rows[i]->focusProxy() ? rows[i]->focusProxy() : rows[i]);
    previous = rows[i]->RemoveButton();
  }
  SetValuesChanged(true);
  row->setFocus();
}

void TDistributionListEditor::RemoveRow(TDistributionIntervalEditor* pRow) {
  // The last row cannot be removed, so Apply() still finds a value.
  if (Rows().size() <= 1) return;
  SetValuesChanged(true);
  // The call comes from the row's own button, so the row must outlive the click handler. Taking it
  // out of the layout at once already hides it from Rows() and Apply().
  pRow->deleteLater();
  fRows->removeWidget(pRow);
  pRow->hide();
}

// Rebuilds fList from the rows: 90 and 30 become 30, 90 and the maximum border. Equal values are
// all kept. Without rows, fList stays as it was.
void TDistributionListEditor::Apply() {
  std::vector<TDistributionIntervalEditor*> rows = Rows();
  if (rows.empty()) return;
  fList.clear();
  for (TDistributionIntervalEditor* row : rows) fList.push_back(row->GetValue());
  fList.push_back(fMaxBorderValue);
  std::stable_sort(fList.begin(), fList.end());
}

TFileAgesEditor::TFileAgesEditor(QWidget* pParent, const Ref<IFileAges>& pFileAges) : TDistributionListEditor(pParent) {
  setObjectName("FileAgesEditor");
  if (pFileAges)
    for (int32_t i = 0; i < pFileAges->GetCount(); ++i) fList.push_back(pFileAges->GetItem(i));
  fMaxBorderValue = 2147483647;
  // Called here and not in the base constructor, because CreateIntervalEditor would not yet reach
  // this class's override there.
  BuildRows();
}

void TFileAgesEditor::WriteTo(const Ref<IFileAges>& pFileAges) const {
  if (pFileAges && !fList.empty()) pFileAges->Assign(fList);
}

TDistributionIntervalEditor* TFileAgesEditor::CreateIntervalEditor() { return new TFileAgeIntervalEditor(this); }

} // namespace kiv
