// One QApplication for the whole test binary, on the offscreen platform.
#include "lib/core/Kiv.Core.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kiv::SetMainThread();
    fApplication = std::make_unique<QApplication>(fArgc, fArgv);
  }
  void TearDown() override { fApplication.reset(); }

private:
  int fArgc = 1;
  char fName[18] = "kiv_core_ui_tests";
  char* fArgv[2] = {fName, nullptr};
  std::unique_ptr<QApplication> fApplication;
};

[[maybe_unused]] ::testing::Environment* const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

} // namespace
