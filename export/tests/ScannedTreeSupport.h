#pragma once
// One small real tree (see realscan::MakeSmallTree) scanned once per test suite, below /tmp itself
// so that its paths have one length.

#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Export.h"

#include <gtest/gtest.h>

namespace kiv::exporttest {

// TSuite is the deriving suite, so that every suite has its own tree; it may hide MakeTree to
// add to the tree before the scan.
template <class TSuite>
class TScannedTreeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Top = new TTempFolder("/tmp");
    TSuite::MakeTree(Top->Path + "top/");
    Root = new Ref<TCustomRoot>(realscan::ScanAndWait(Top->Path + "top/"));
  }
  static void TearDownTestSuite() {
    (*Root)->Dispose();
    delete Root;
    delete Top;
  }

  static void MakeTree(const std::string& pTop) { realscan::MakeSmallTree(pTop); }

  static inline TTempFolder* Top = nullptr;
  static inline Ref<TCustomRoot>* Root = nullptr;
};

} // namespace kiv::exporttest
