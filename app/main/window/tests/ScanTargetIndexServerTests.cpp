#include "app/main/scantarget/Kiv.UI.ScanTargetPages.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Vastmere.Options.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "sources/cloud/Kiv.Enumerators.IndexServer.h"
#include "sources/cloud/Kiv.RESTUtils.h"
#include "testsupport/Kiv.Test.IndexServer.h"
#include "testsupport/Kiv.Test.Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

class ScanTargetIndexServer : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = TGlobalOptions::Instance();
    ASSERT_TRUE(fOptions);
    TKivRESTUtils::SetCAFile(test::TFakeIndexServer::CAFile());
    TPath::SetMountSource([] {
      return TMountTable::Parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "2 1 0:50 / /mnt/kiv-team rw - cifs //fileserver/team rw\n");
    });
  }
  void TearDown() override {
    fOptions->SetUseIndexServer(false);
    fOptions->SetIndexServerName({});
    fOptions->SetIndexServerPort(5149);
    TPath::SetMountSource(nullptr);
    TKivRESTUtils::SetCAFile({});
  }
  static bool Offers(TKivDriveList& pList, const std::string& pPath) {
    const auto& paths = pList.AdditionalPaths();
    return std::find(paths.begin(), paths.end(), pPath) != paths.end();
  }
  Ref<TGlobalOptions> fOptions;
};

TEST_F(ScanTargetIndexServer, TheDrivesPageOffersTheIndexedPathsWhenTheServiceIsUsed) {
  test::TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  server.SetState("index.json", R"([{"scanPath": "\\\\fileserver\\team\\"}, {"scanPath": "\\\\nas\\media\\films"}])");
  fOptions->SetIndexServerName("127.0.0.1");
  fOptions->SetIndexServerPort(server.Port());
  {
    TScanTargetPopup popup;
    test::PumpFor(300ms);
    EXPECT_FALSE(Offers(*popup.DriveList(), "/mnt/kiv-team"));
    EXPECT_TRUE(server.Requests().empty()) << "the service is asked only when it is used";
  }
  fOptions->SetUseIndexServer(true);
  TScanTargetPopup popup;
  TKivDriveList& list = *popup.DriveList();
  ASSERT_TRUE(test::WaitFor([&] { return Offers(list, "smb://nas/media/films"); }, 10s));
  EXPECT_TRUE(Offers(list, "/mnt/kiv-team")) << "a mounted share is offered at its mount";
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(fOptions->AdditionalDrivesForDriveList().empty()) << "the offer is not stored as the user's own paths";
}

} // namespace
} // namespace kiv
