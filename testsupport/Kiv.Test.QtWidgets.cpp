// One QApplication for the whole test binary, on the offscreen platform, with the main-thread
// queue bound to its event loop. Linked into the widget tests' binaries (kiv_test_qt_widgets).
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "lib/core/Kiv.Core.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.MainThread.Qt.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

class TQtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    kiv::SetMainThread();
    fApplication = std::make_unique<QApplication>(fArgc, fArgv);
    QApplication::setStyle("Fusion");
    kiv::TQtMainThreadBinding::Install();
  }
  void TearDown() override {
    // Workers that touched Qt (jobs paint text on the pool's threads) free their per-thread data and
    // font caches on the way out: they must be gone while Qt still lives.
    kiv::TThumbnailThreadPool::End();
    kiv::TWorkerPool::EndGlobalInstance(std::chrono::seconds(5));
    kiv::TQtMainThreadBinding::Uninstall();
    fApplication.reset();
  }

private:
  int fArgc = 1;
  char* fArgv[2] = {program_invocation_short_name, nullptr};
  std::unique_ptr<QApplication> fApplication;
};

[[maybe_unused]] ::testing::Environment* const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

} // namespace
