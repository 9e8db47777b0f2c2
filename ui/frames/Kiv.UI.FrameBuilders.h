// Small builders the option frames lay out their controls with.
#pragma once

#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.PageControl.h"

#include <QLayout>

#include <QLabel>
#include <QString>
#include <QWidget>

namespace kiv::frames {

// The widget with its object name and, when given, its hint.
template <class T>
T* Named(T* pWidget, const char* pName, const char* pHint = nullptr) {
  pWidget->setObjectName(pName);
  if (pHint) pWidget->setToolTip(QString::fromUtf8(pHint));
  return pWidget;
}

// A label whose access key focuses pBuddy.
inline QLabel* Buddy(const char* pCaption, QWidget* pBuddy) {
  auto* label = new QLabel(QString::fromUtf8(pCaption));
  label->setBuddy(pBuddy);
  return label;
}

// Checks pButton and clears the others of its group, as a click would, without running handlers.
inline void CheckOnly(TKivRadioButton* pButton) {
  if (TRadioButtonGroup* group = pButton->GetRadioGroup())
    for (TKivRadioButton* b : group->Buttons())
      if (b != pButton) b->setChecked(false);
  pButton->setChecked(true);
}

// A button of the group that becomes checked by any means (a companion number field ticks it)
// clears the others.
inline void MakeExclusive(TRadioButtonGroup* pGroup) {
  for (TKivRadioButton* button : pGroup->Buttons())
    QObject::connect(button, &QAbstractButton::toggled, button, [button](bool pChecked) {
      if (pChecked) CheckOnly(button);
    });
}

// The frame's group boxes sized by their layouts, which start below the caption.
inline void FitGroups(QWidget* pFrame) {
  for (TKivGroupBox* group : pFrame->findChildren<TKivGroupBox*>()) {
    group->SetAutoSize(false);
    // Undoes the fixed height the group took from its children while it sized itself.
    group->setMinimumHeight(0);
    group->setMaximumHeight(QWIDGETSIZE_MAX);
    group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (QLayout* layout = group->layout()) {
      layout->setContentsMargins(12, group->HeaderSize().height() + 6, 8, 6);
      layout->setSizeConstraint(QLayout::SetMinimumSize);
    }
  }
}

} // namespace kiv::frames
