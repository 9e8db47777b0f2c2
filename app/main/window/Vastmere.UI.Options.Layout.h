// How the options dialog's pages stack their groups: group boxes top-down in the page's body,
// each control a named row of its group.
#pragma once

#include <QGroupBox>
#include <QVBoxLayout>

namespace kiv::options_layout {

inline QGroupBox* AddGroup(QWidget* pBody, const char* pName, const char* pCaption) {
  auto* group = new QGroupBox(pCaption, pBody);
  group->setObjectName(pName);
  new QVBoxLayout(group);
  static_cast<QVBoxLayout*>(pBody->layout())->addWidget(group);
  return group;
}

template <class T> T* Add(QGroupBox* pGroup, T* pControl, const char* pName) {
  pControl->setObjectName(pName);
  pGroup->layout()->addWidget(pControl);
  return pControl;
}

inline void EndPage(QWidget* pBody) { static_cast<QVBoxLayout*>(pBody->layout())->addStretch(1); }

} // namespace kiv::options_layout
