/*
 * Builds a form of four margin edits and two orientation buttons inside one group box, laid out by
 * fixed pixel positions. The widgets themselves hold the values: the constructor gives each an
 * object name, and the getters and setters find it again by that name. A name changed in the
 * constructor must therefore change in its accessors too.
 */
#include "export/ui/Kiv.UI.PageSetupFrame.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

// Searches the whole subtree, which is needed because the edits are children of the group box, not
// of the frame. An unknown name gives null, and the accessors use the result unchecked.
TKivMeasureEdit* Edit(const QWidget* pFrame, const char* pName) { return pFrame->findChild<TKivMeasureEdit*>(pName); }

} // namespace

TPageSetupFrame::TPageSetupFrame(QWidget* pParent) : TPageSetupFrame(pParent, TSystem::CurrentLocaleIsMetric()) {}

TPageSetupFrame::TPageSetupFrame(QWidget* pParent, bool pMetric) : QWidget(pParent) {
  setObjectName("PageSetupFrame");
  resize(538, 120);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new TKivGroupBox(this);
  box->setObjectName("PageSetupGroupBox");
  box->SetAutoSize(false);
  // Keeps room for the fixed positions below: the right-hand edits end at x = 416 + 65 = 481 and
  // the radio buttons at y = 86 + 17 = 103.
  box->setMinimumSize(538, 120);
  layout->addWidget(box);
  box->setTitle(QString::fromStdString(
      Format(LoadResString("Page Setup (%s)"), {LoadResString(pMetric ? "Millimeters" : "inches")})));

  struct TField {
    const char* Label;
    const char* Caption;
    const char* Edit;
    int X, Y, EditX;
  };
  // The order here is also the tab order: down the left column, then down the right one.
  const TField fields[] = {
      {"MarginLeftLabel", "Margin &Left:", "MarginLeftSpinEdit", 16, 26, 160},
      {"MarginTopLabel", "Margin &Top:", "MarginTopSpinEdit", 16, 58, 160},
      {"MarginRightLabel", "Margin &Right:", "MarginRightSpinEdit", 282, 26, 416},
      {"MarginBottomLabel", "Margin &Bottom:", "MarginBottomSpinEdit", 282, 58, 416},
  };
  QWidget* previous = nullptr;
  for (const TField& field : fields) {
    auto* label = new QLabel(QString::fromStdString(LoadResString(field.Caption)), box);
    label->setObjectName(field.Label);
    label->move(field.X, field.Y);
    label->adjustSize();
    auto* edit = new TKivMeasureEdit(box, pMetric);
    edit->setObjectName(field.Edit);
    // Raised 3 pixels above its label so that the texts line up: a label at y = 26 has its edit at
    // 23.
    edit->setGeometry(field.EditX, field.Y - 3, 65, 21);
    edit->setMaximum(2147483647);
    // Whole millimetres in steps of 1, or inches with two decimals in steps of 0.1.
    edit->setDecimals(pMetric ? 0 : 2);
    edit->setSingleStep(pMetric ? 1 : 0.1);
    // Makes the caption's & shortcut move the focus to the edit.
    label->setBuddy(edit);
    if (previous) QWidget::setTabOrder(previous, edit);
    previous = edit;
  }
  auto* orientation = new QLabel(QString::fromStdString(LoadResString("Page orientation:")), box);
  orientation->setObjectName("PageOrientationLabel");
  orientation->move(16, 87);
  orientation->adjustSize();
  // Both buttons share the box as parent, so Qt unchecks one when the other is checked.
  auto* portrait = new QRadioButton(QString::fromStdString(LoadResString("&Portrait")), box);
  portrait->setObjectName("OrientationPortraitCheckbox");
  portrait->setGeometry(160, 86, 113, 17);
  auto* landscape = new QRadioButton(QString::fromStdString(LoadResString("L&andscape")), box);
  landscape->setObjectName("OrientationLandscapeCheckbox");
  landscape->setGeometry(282, 86, 113, 17);
  QWidget::setTabOrder(previous, portrait);
  QWidget::setTabOrder(portrait, landscape);
  // Must follow the creation of both buttons, which it looks up by name. Without it neither would
  // be checked, and GetOrientation would report landscape.
  SetOrientation(TPrinterOrientation::poPortrait);
}

double TPageSetupFrame::GetMarginLeft() const { return Edit(this, "MarginLeftSpinEdit")->GetInternalValue(); }
void TPageSetupFrame::SetMarginLeft(double pValue) { Edit(this, "MarginLeftSpinEdit")->SetInternalValue(pValue); }
double TPageSetupFrame::GetMarginRight() const { return Edit(this, "MarginRightSpinEdit")->GetInternalValue(); }
void TPageSetupFrame::SetMarginRight(double pValue) { Edit(this, "MarginRightSpinEdit")->SetInternalValue(pValue); }
double TPageSetupFrame::GetMarginTop() const { return Edit(this, "MarginTopSpinEdit")->GetInternalValue(); }
void TPageSetupFrame::SetMarginTop(double pValue) { Edit(this, "MarginTopSpinEdit")->SetInternalValue(pValue); }
double TPageSetupFrame::GetMarginBottom() const { return Edit(this, "MarginBottomSpinEdit")->GetInternalValue(); }
void TPageSetupFrame::SetMarginBottom(double pValue) { Edit(this, "MarginBottomSpinEdit")->SetInternalValue(pValue); }

TPrinterOrientation TPageSetupFrame::GetOrientation() const {
  return findChild<QRadioButton*>("OrientationPortraitCheckbox")->isChecked() ? TPrinterOrientation::poPortrait
                                                                               : TPrinterOrientation::poLandscape;
}

void TPageSetupFrame::SetOrientation(TPrinterOrientation pValue) {
  const char* name = pValue == TPrinterOrientation::poPortrait ? "OrientationPortraitCheckbox" : "OrientationLandscapeCheckbox";
  findChild<QRadioButton*>(name)->setChecked(true);
}

} // namespace kiv
