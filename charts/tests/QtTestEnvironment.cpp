// One QGuiApplication for the whole test binary, on the offscreen platform (fonts and painters
// need it).
#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.MainThread.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kiv::SetMainThread();
    fApplication = std::make_unique<QGuiApplication>(fArgc, fArgv);
  }
  void TearDown() override { fApplication.reset(); }

private:
  int fArgc = 1;
  char fName[17] = "kiv_charts_tests";
  char* fArgv[2] = {fName, nullptr};
  std::unique_ptr<QGuiApplication> fApplication;
};

[[maybe_unused]] ::testing::Environment* const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

} // namespace
