// The exports a command line asks of the window belong to the scans of the folders it names, not
// to whichever scan of the window ends first.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include "export/Kiv.Hierarchical.Exporting.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Vastmere.Options.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "app/commandline/Vastmere.CommandLine.Job.h"
#include "app/main/window/Vastmere.UI.Main.CommandLine.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace kiv;
using namespace kiv::window_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class WindowCommandLine : public ::testing::Test {
protected:
  // The writers the program registers at its start.
  static void SetUpTestSuite() { RegisterExportMasters(); }
  void SetUp() override {
    // The named folder is the larger one: a smaller folder scanned beside it ends first.
    fTree.Dir("named/inside");
    for (int i = 0; i < 1500; ++i) fTree.File("named/inside/n" + std::to_string(i) + ".bin", 10);
    fTree.Dir("other/elsewhere");
    fTree.File("other/elsewhere/o.bin", 10);
    fUser = Make<TAnsweringUser>();
    TDialog::SetPresentation(fUser);
    fOptions = TGlobalOptions::Instance();
    fCloseAfterExport = fOptions->GetCloseAfterExport();
  }
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    fOptions->SetCloseAfterExport(fCloseAfterExport);
  }
  std::string Csv() const { return fOut.Path() + "/out.csv"; }
  std::string ReadCsv() const {
    std::ifstream in(Csv());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TFixtureTree fTree;
  test::TTempDir fOut{"kiv-window-command-line"};
  Ref<TAnsweringUser> fUser;
  Ref<TGlobalOptions> fOptions;
  bool fCloseAfterExport = true;
};

TEST_F(WindowCommandLine, TheExportIsOfTheNamedFolderWhateverElseTheWindowScans) {
  enum class TOther { EndedBeforeTheWindow, StartedBesideTheNamedFolder };
  for (TOther other : {TOther::EndedBeforeTheWindow, TOther::StartedBesideTheNamedFolder}) {
    SCOPED_TRACE(other == TOther::EndedBeforeTheWindow ? "ended before" : "started beside");
    fs::remove(Csv());
    TWindowCommandLine commandLine({"vastmere", fTree.At("named"), "-CSV", Csv(), "-CLOSEAFTEREXPORT", "False"});
    ASSERT_EQ(commandLine.Targets().size(), 1u);
    Ref<IScanRoots> roots = TKivGlobalContainer::Resolve<IScanRoots>();
    Ref<IHierarchicalRoot> early;
    if (other == TOther::EndedBeforeTheWindow) {
      // A scan of the same window's roots that ends before the window starts the named one.
      early = TDSMCustomRoots::Scan(TCommandLineJob::ScanTargetPath(fTree.At("other")), roots, true);
      ASSERT_TRUE(early);
      ASSERT_TRUE(PumpUntil([&] { return Idle(early); }, 60s));
      PumpUntil([&] { return fs::exists(Csv()); }, 2s);
      EXPECT_FALSE(fs::exists(Csv())) << ReadCsv();
    }
    {
      TMainForm form(commandLine.Targets());
      form.show();
      commandLine.Apply(form);
      if (other == TOther::StartedBesideTheNamedFolder) form.ScanPaths({fTree.At("other")});
      ASSERT_TRUE(PumpUntil(
          [&] {
            auto all = RootsOf(form);
            return fs::exists(Csv()) && all.size() == 2 && std::all_of(all.begin(), all.end(), Idle);
          },
          120s))
          << fUser->All();
      // What a later end would still write has had its chance.
      PumpUntil([] { return false; }, 500ms);
      form.close();
    }
    commandLine.Finish();
    const std::string csv = ReadCsv();
    EXPECT_NE(csv.find("inside"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("elsewhere"), std::string::npos) << csv;
    EXPECT_EQ(csv.find(fTree.At("other")), std::string::npos) << csv;
  }
}

} // namespace
