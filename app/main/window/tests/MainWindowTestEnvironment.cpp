// The program's Qt application for the whole binary, on the offscreen platform, with the
// services the window resolves: the file-system sources, the root collection and the options.
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "lib/core/Kiv.Core.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.Application.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

class TMainWindowEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // the screenshot script asks for xcb under Xvfb
    kiv::InitializeCore();
    fApplication = std::make_unique<kiv::TKivQtApplication>(fArgc, fArgv);
    if (kiv::THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) kiv::RegisterFileSystemEnumerators();
    kiv::RegisterFileSystemRoots();
    kiv::TStartup::RegisterServices();
    // The titles of the statistics columns, as the program registers them at its start.
    kiv::RegisterColumnInfoProviders();
    fOptions = kiv::Make<kiv::TGlobalOptions>();
  }
  void TearDown() override {
    fOptions = nullptr;
    // Treemap jobs paint text on the pool's threads; ending them frees their font caches while Qt lives.
    kiv::TThumbnailThreadPool::End();
    kiv::TWorkerPool::EndGlobalInstance(std::chrono::seconds(5));
    fApplication.reset();
  }

private:
  int fArgc = 1;
  char fName[24] = "kiv_main_window_tests";
  char* fArgv[2] = {fName, nullptr};
  std::unique_ptr<kiv::TKivQtApplication> fApplication;
  kiv::Ref<kiv::TGlobalOptions> fOptions;
};

[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new TMainWindowEnvironment);

} // namespace
