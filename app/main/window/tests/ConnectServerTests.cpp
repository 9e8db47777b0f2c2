// Tools > Connect to server: the ribbon shows it, its dialog mounts a loopback sshd's folder
// through sshfs, the window scans the mounted folder, and a connection the user did not keep is
// unmounted when the window goes.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.SshServer.h"

#include "lib/io/Kiv.PathUtils.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace kiv;
using namespace kiv::window_test;

namespace {

// Runs the connect path once, in an order that matters: the host key is stored first, then the
// form's command opens the dialog, a driver fills it in, and the form's single scan root tells
// where the server was mounted. That path is tested while the form lives and again once it is
// destroyed. A directory counts as a mount point when its device number differs from its parent's.
// A path that cannot be read counts as not mounted, so the last check also holds if the directory
// itself is gone.
bool IsMountPoint(const std::string& pPath) {
  struct stat self {
  }, parent{};
  return ::stat(pPath.c_str(), &self) == 0 && ::stat((pPath + "/..").c_str(), &parent) == 0 &&
         self.st_dev != parent.st_dev;
}

TEST(ConnectServer, TheDialogMountsTheServerAndTheWindowScansIt) {
  if (::access("/usr/bin/sshfs", X_OK) != 0) GTEST_SKIP() << "sshfs is missing (scripts/setup-deps installs it)";
  ssh_test::TSshServerOptions options;
  options.UserPrefix = "kivcts";
  ssh_test::TSshServer server(options);
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  std::filesystem::create_directories(server.Home() + "/share/photos");
  // The temporary stream closes at the end of its statement, so the file is complete before the
  // mount. The sizes differ so that the folder's 5000 and the root's 5000 + 700 = 5700 cannot be
  // confused.
  std::ofstream(server.Home() + "/share/photos/a.jpg") << std::string(5000, 'a');
  std::ofstream(server.Home() + "/share/notes.txt") << std::string(700, 'n');
  // The test's own process created these files, so they are handed to the account that the address
  // signs in with.
  ssh_test::TSshServer::Run("chown -R " + server.User() + " '" + server.Home() + "/share'");
  // The host's key as the SSH source keeps the keys the user accepted.
  const std::string known = TPath::GetAppDataPath() + "/known_hosts";
  std::filesystem::create_directories(TPath::GetAppDataPath());
  std::ofstream(known) << server.KnownHostsLine();

  auto form = std::make_unique<TMainForm>(std::vector<std::string>{});
  form->resize(1280, 720);
  form->show();
  form->UpdateActions();
  QAction* command = form->Action("ConnectNetworkDriveAction");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text().toStdString(), "Connect to &server...");
  TKivRibbon* ribbon = TMainWindowRibbon::Of(*form)->Ribbon();
  EXPECT_TRUE(ribbon->IsCommandShown(ribbon->CommandByName("ConnectNetworkDriveAction")->ID));

  const std::string address =
      "sftp://" + server.User() + "@127.0.0.1:" + std::to_string(server.Port()) + server.Home() + "/share";
  std::string mountPoint;
  // Set up before the command is triggered, because Done() is asserted straight after trigger()
  // with no pumping in between.
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    pDialog->findChild<QComboBox*>("Address")->setEditText(QString::fromStdString(address));
    pDialog->findChild<QLineEdit*>("Password")->setText(ssh_test::TSshServer::kPassword);
    pDialog->findChild<QCheckBox*>("Persist")->setChecked(false);
    pDialog->findChild<QPushButton*>("Connect")->click();
  });
  command->trigger();
  ASSERT_TRUE(driver.Done());
  // Sizes are final only once the scan is idle, so nothing is read from the root before that.
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*form);
    return roots.size() == 1 && Idle(roots.front());
  }));
  Ref<IHierarchicalRoot> root = RootsOf(*form).front();
  mountPoint = root->GetPath();
  while (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
  EXPECT_TRUE(IsMountPoint(mountPoint)) << mountPoint;
  Ref<IHierarchicalElement> photos =
      root->GetHierarchicalObject()->GetSubFolder("photos", false, THierarchicalObjectType::htFolder);
  ASSERT_TRUE(photos);
  EXPECT_EQ(photos->GetSize(), 5000);
  EXPECT_EQ(root->GetHierarchicalObject()->GetSize(), 5700);

  // The test still holds root and photos here, so the unmount has to come from the window going,
  // not from the last reference to them.
  form.reset();
  EXPECT_FALSE(IsMountPoint(mountPoint)) << "the connection not kept is unmounted with the window";
  std::filesystem::remove(known);
}

} // namespace
