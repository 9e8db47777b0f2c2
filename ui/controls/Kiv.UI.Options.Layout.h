// How the options dialog's pages stack their groups: group boxes top-down in the page's body,
// each control a named row of its group.
#pragma once

#include <QGroupBox>
#include <QHBoxLayout>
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

// A row of controls inside a group, indented by pIndent.
inline QHBoxLayout* AddRow(QGroupBox* pGroup, int pIndent = 0) {
  auto* row = new QWidget(pGroup);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(pIndent, 0, 0, 0);
  pGroup->layout()->addWidget(row);
  return layout;
}

inline void EndPage(QWidget* pBody) { static_cast<QVBoxLayout*>(pBody->layout())->addStretch(1); }

} // namespace kiv::options_layout
