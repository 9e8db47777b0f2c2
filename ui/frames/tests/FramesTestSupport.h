// What the frame tests share: a named child that must be there, and pumping events until a
// condition holds.
#pragma once

#include "testsupport/Kiv.Test.Wait.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace kiv::frames_test {

template <class T>
T* Child(QWidget& pFrame, const char* pName) {
  T* w = pFrame.findChild<T*>(pName);
  EXPECT_TRUE(w) << pName;
  return w;
}

inline bool PumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pLimit) {
  return test::WaitFor(pDone, pLimit);
}

} // namespace kiv::frames_test
