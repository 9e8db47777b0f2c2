// Connecting to a server: addresses taken apart or refused with a reason, the route each machine
// offers, and real mounts of a loopback sshd's folders through sshfs (a right password, a wrong
// one, a host whose key is not known) from the connector and from the dialog.
#include "shell/controls/Kiv.Shell.NetConnection.h"
#include "shell/controls/Kiv.Shell.NetConnectionDialog.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.SshServer.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Pictures.h"

#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kiv;

namespace {

TEST(NetAddress, TakesAddressesApartAndRefusesWhatNoToolMayGet) {
  struct TCase {
    const char* Text;
    const char* Uri; // nullptr: refused
    const char* Why; // part of the message when refused
  };
  const TCase cases[] = {
      {"smb://server/share/folder", "smb://server/share/folder", nullptr},
      {"\\\\server\\share\\sub", "smb://server/share/sub", nullptr},
      {"//server/share", "smb://server/share", nullptr},
      {"smb://OFFICE;anna@nas:1445/media/", "smb://OFFICE;anna@nas:1445/media", nullptr},
      {"ssh://bob:se%20cret@[::1]:2222/home/bob", "sftp://bob@[::1]:2222/home/bob", nullptr},
      {"SFTP://host", "sftp://host", nullptr},
      {"davs://cloud.example/remote.php/dav", "davs://cloud.example/remote.php/dav", nullptr},
      {"  ftp://files  ", "ftp://files", nullptr},
      {"", nullptr, "Enter the address"},
      {"server/share", nullptr, "is no server address"},
      {"gopher://host/x", nullptr, "cannot be connected"},
      {"smb://server", nullptr, "names a share"},
      {"smb:///share", nullptr, "names no server"},
      {"sftp://-oProxyCommand=touch%20x/", nullptr, "begins with \"-\""},
      {"sftp://host;rm/", nullptr, "holds \";\""},
      {"sftp://host:99999/", nullptr, "no number from 1 to 65535"},
      {"sftp://-x@host/", nullptr, "may not begin with \"-\""},
      {"ftp://host/a\nb", nullptr, "control character"},
  };
  for (const TCase& c : cases) {
    TNetAddress address;
    std::string error;
    const bool ok = ParseNetAddress(c.Text, address, error);
    if (c.Uri) {
      EXPECT_TRUE(ok) << c.Text << ": " << error;
      EXPECT_EQ(address.Uri(), c.Uri) << c.Text;
    } else {
      EXPECT_FALSE(ok) << c.Text;
      EXPECT_NE(error.find(c.Why), std::string::npos) << c.Text << ": " << error;
    }
  }
  TNetAddress address;
  std::string error;
  ASSERT_TRUE(ParseNetAddress("ssh://bob:se%20cret@host/x", address, error));
  EXPECT_EQ(address.Password, "se cret");
  EXPECT_EQ(address.Uri().find("cret"), std::string::npos);
  ASSERT_TRUE(ParseNetAddress("smb://nas/media/films", address, error));
  EXPECT_EQ(address.Share(), "media");
  EXPECT_EQ(TNetConnector::MountPointName(address), "smb-nas_media_films");
}

TEST(NetConnector, ChoosesGvfsFirstThenTheToolOfTheScheme) {
  TNetMountTools none, gvfs, cifs, sshfs;
  gvfs.Gio = "/usr/bin/gio";
  gvfs.Gvfs = true;
  cifs.MountCifs = "/sbin/mount.cifs";
  sshfs.Sshfs = "/usr/bin/sshfs";
  struct TCase {
    const char* Address;
    const TNetMountTools* Tools;
    TNetMountRoute Route;
    const char* Hint;
  };
  const TCase cases[] = {
      {"smb://s/share", &gvfs, TNetMountRoute::nmrGio, ""},
      {"ftp://s", &gvfs, TNetMountRoute::nmrGio, ""},
      {"smb://s/share", &cifs, TNetMountRoute::nmrCifs, ""},
      {"sftp://s/x", &sshfs, TNetMountRoute::nmrSshfs, ""},
      {"sftp://s/x", &cifs, TNetMountRoute::nmrNone, "install sshfs"},
      {"smb://s/share", &none, TNetMountRoute::nmrNone, "cifs-utils"},
      {"dav://s/x", &sshfs, TNetMountRoute::nmrNone, "gvfs-backends"},
  };
  for (const TCase& c : cases) {
    TNetAddress address;
    std::string error;
    ASSERT_TRUE(ParseNetAddress(c.Address, address, error)) << error;
    EXPECT_EQ(TNetConnector::ChooseRoute(address, *c.Tools, error), c.Route) << c.Address;
    EXPECT_NE(error.find(c.Hint), std::string::npos) << c.Address << ": " << error;
  }
  // The same refusal comes back from a connection on such a machine, with nothing mounted.
  TNetConnectRequest request;
  request.Address = "smb://s/share";
  const TNetConnection connection = TNetConnector::Connect(request, none);
  EXPECT_FALSE(connection.Connected);
  EXPECT_NE(connection.Error.find("cifs-utils"), std::string::npos);
}

// gio's side of a mount as its terminal shows it (gvfs is not installed here): the questions for
// user, domain and password, the question again after a wrong answer, and the local folder.
TEST(NetConnector, AnswersGiosQuestionsOnceEachAndTellsARefusal) {
  test::TTempDir folder;
  const std::string gio = folder.Path() + "/gio";
  {
    std::ofstream script(gio);
    script
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$*\" >> \""
        << folder.Path()
        << "/argv\"\n"
           "if [ \"$1\" = info ]; then echo 'local path: "
        << folder.Path()
        << "/gvfs/smb-share:server=nas,share=media'; exit 0; fi\n"
           "printf 'Authentication Required\\nEnter user and password for share \"media\" on \"nas\":\\nUser [root]: '\n"
           "read user\n"
           "printf 'Domain [WORKGROUP]: '\n"
           "read domain\n"
           "while :; do\n"
           "  printf 'Password: '\n"
           "  read password || { echo \"gio: $2: Password dialog cancelled\" >&2; exit 2; }\n"
           "  [ \"$user|$domain|$password\" = 'anna|OFFICE|pass word' ] && exit 0\n"
           "done\n";
  }
  ::chmod(gio.c_str(), 0755);
  TNetMountTools tools;
  tools.Gio = gio;
  tools.Gvfs = true;
  struct TCase {
    const char* Password;
    bool Connected;
    const char* Why;
  };
  const TCase cases[] = {{"pass word", true, ""}, {"wrong", false, "refused the login of \"anna\""}};
  for (const TCase& c : cases) {
    TNetConnectRequest request;
    request.Address = "smb://nas/media";
    request.User = "anna";
    request.Domain = "OFFICE";
    request.Password = c.Password;
    request.TimeoutMs = 10000;
    const TNetConnection connection = TNetConnector::Connect(request, tools);
    EXPECT_EQ(connection.Connected, c.Connected) << c.Password << ": " << connection.Error;
    EXPECT_EQ(connection.Route, TNetMountRoute::nmrGio);
    EXPECT_NE(connection.Error.find(c.Why), std::string::npos) << connection.Error;
    if (c.Connected) {
      EXPECT_EQ(connection.MountPoint, folder.Path() + "/gvfs/smb-share:server=nas,share=media");
      EXPECT_EQ(connection.Uri, "smb://OFFICE;anna@nas/media");
    } else {
      EXPECT_TRUE(connection.LoginRefused);
    }
  }
  std::ifstream in(folder.Path() + "/argv");
  const std::string calls((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(calls, "mount smb://OFFICE;anna@nas/media\ninfo -a standard::name smb://OFFICE;anna@nas/media\n"
                   "mount smb://OFFICE;anna@nas/media\n");
}

// A loopback sshd whose account has a folder with a file, and a known-hosts file naming its key.
class SshfsMount : public ::testing::Test {
protected:
  void SetUp() override {
    if (::access("/usr/bin/sshfs", X_OK) != 0) GTEST_SKIP() << "sshfs is missing (scripts/setup-deps installs it)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse here";
    ssh_test::TSshServerOptions options;
    options.UserPrefix = "kivmnt";
    fServer = std::make_unique<ssh_test::TSshServer>(options);
    if (!fServer->SkipReason().empty()) GTEST_SKIP() << fServer->SkipReason();
    std::filesystem::create_directories(fServer->Home() + "/data/sub");
    std::ofstream(fServer->Home() + "/data/sub/report.txt") << std::string(3000, 'x');
    ssh_test::TSshServer::Run("chown -R " + fServer->User() + " '" + fServer->Home() + "/data'");
    std::ofstream(fFolder.Path() + "/known_hosts") << fServer->KnownHostsLine();
  }
  void TearDown() override {
    std::string error;
    for (const TNetConnection& c : fMounted) EXPECT_TRUE(TNetConnector::Disconnect(c, error)) << error;
  }
  TNetConnectRequest Request(const std::string& pPassword, bool pKnownHost = true) {
    TNetConnectRequest request;
    request.Address =
        "sftp://" + fServer->User() + "@127.0.0.1:" + std::to_string(fServer->Port()) + fServer->Home() + "/data";
    request.Password = pPassword;
    request.MountBase = fFolder.Path() + "/mounts";
    if (pKnownHost) request.KnownHostsFile = fFolder.Path() + "/known_hosts";
    request.TimeoutMs = 20000;
    return request;
  }
  TNetConnection Keep(TNetConnection pConnection) {
    if (pConnection.Connected) fMounted.push_back(pConnection);
    return pConnection;
  }

  test::TTempDir fFolder;
  std::unique_ptr<ssh_test::TSshServer> fServer;
  std::vector<TNetConnection> fMounted;
};

TEST_F(SshfsMount, MountsWithTheRightPasswordAndSaysWhyOtherwise) {
  struct TCase {
    const char* Name;
    std::string Password;
    bool KnownHost;
    bool Connected;
    bool Refused;
    const char* Why;
  };
  const TCase cases[] = {
      {"wrong password", "not the password", true, false, true, "refused the login"},
      {"unknown host key", ssh_test::TSshServer::kPassword, false, false, false, "is not known here"},
      {"right password", ssh_test::TSshServer::kPassword, true, true, false, ""},
  };
  for (const TCase& c : cases) {
    TNetConnectRequest request = Request(c.Password, c.KnownHost);
    request.Route = TNetMountRoute::nmrSshfs;
    const TNetConnection connection = Keep(TNetConnector::Connect(request));
    EXPECT_EQ(connection.Connected, c.Connected) << c.Name << ": " << connection.Error;
    EXPECT_EQ(connection.LoginRefused, c.Refused) << c.Name << ": " << connection.Error;
    EXPECT_NE(connection.Error.find(c.Why), std::string::npos) << c.Name << ": " << connection.Error;
    EXPECT_EQ(connection.Error.find(ssh_test::TSshServer::kPassword), std::string::npos) << c.Name;
    if (!c.Connected) {
      EXPECT_FALSE(std::filesystem::exists(connection.MountPoint)) << c.Name;
      continue;
    }
    EXPECT_EQ(connection.Route, TNetMountRoute::nmrSshfs);
    EXPECT_EQ(std::filesystem::file_size(connection.MountPoint + "/sub/report.txt"), 3000u);
    // The same address again is the same connection.
    const TNetConnection again = TNetConnector::Connect(request);
    EXPECT_TRUE(again.Connected) << again.Error;
    EXPECT_EQ(again.MountPoint, connection.MountPoint);
  }
  // The command lines of the mount's processes (sshfs and its ssh) do not hold the password.
  int mountProcesses = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline");
    const std::string line((std::istreambuf_iterator<char>(in)), {});
    const std::string program = std::filesystem::path(line.substr(0, line.find('\0'))).filename().string();
    if ((program != "sshfs" && program != "ssh") || line.find(fServer->User()) == std::string::npos) continue;
    ++mountProcesses;
    EXPECT_EQ(line.find(ssh_test::TSshServer::kPassword), std::string::npos) << entry.path();
  }
  EXPECT_GE(mountProcesses, 1);
}

TEST_F(SshfsMount, TheDialogConnectsAndOffersTheAddressNextTime) {
  TKivNetConnectionDialog dialog;
  TNetConnectRequest request = Request({});
  dialog.RequestTemplate = request;
  dialog.RequestTemplate.Route = TNetMountRoute::nmrSshfs;
  dialog.SetRemotePath(request.Address);
  dialog.SetOptions({TKivConnectionFlag::cdUseMRU});
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    pDialog->findChild<QLineEdit*>("Password")->setText(ssh_test::TSshServer::kPassword);
    pDialog->findChild<QPushButton*>("Connect")->click();
  });
  ASSERT_TRUE(dialog.Execute()) << dialog.LastError();
  Keep(dialog.Connection());
  EXPECT_TRUE(std::filesystem::exists(dialog.ConnectedMountPoint() + "/sub/report.txt"));
  EXPECT_FALSE(dialog.Options().Contains(TKivConnectionFlag::cdPersist));
  // The address is offered next time, without a password.
  ASSERT_FALSE(TKivNetConnectionDialog::RecentAddresses().empty());
  EXPECT_EQ(TKivNetConnectionDialog::RecentAddresses().front(), request.Address);
}

// A refused login is shown in the dialog, which stays open for the next try; the password field
// is emptied.
TEST(NetConnectionDialog, ShowsARefusedLoginAndConnectsOnTheNextTry) {
  TKivNetConnectionDialog dialog;
  std::vector<std::string> passwords;
  dialog.Connector = [&](const TNetConnectRequest& pRequest) {
    passwords.push_back(pRequest.Password);
    TNetConnection result;
    result.Connected = pRequest.Password == "right";
    result.LoginRefused = !result.Connected;
    result.Error = result.Connected ? "" : "The server nas refused the login of \"anna\".";
    result.MountPoint = result.Connected ? "/run/user/0/gvfs/smb-share:server=nas,share=media" : "";
    return result;
  };
  dialog.SetRemotePath("smb://anna@nas/media");
  std::string shown, passwordAfter;
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    pDialog->findChild<QLineEdit*>("Password")->setText("wrong");
    pDialog->findChild<QPushButton*>("Connect")->click();
    shown = pDialog->findChild<QLabel*>("Status")->text().toStdString();
    passwordAfter = pDialog->findChild<QLineEdit*>("Password")->text().toStdString();
    pDialog->findChild<QLineEdit*>("Password")->setText("right");
    pDialog->findChild<QPushButton*>("Connect")->click();
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(passwords, (std::vector<std::string>{"wrong", "right"}));
  EXPECT_NE(shown.find("refused the login"), std::string::npos) << shown;
  EXPECT_TRUE(passwordAfter.empty());
  EXPECT_EQ(dialog.ConnectedMountPoint(), "/run/user/0/gvfs/smb-share:server=nas,share=media");
  EXPECT_TRUE(dialog.Options().Contains(TKivConnectionFlag::cdPersist));
}

TEST(NetConnectionDialog, CancelAndBadAddressesLeaveNoConnection) {
  TKivNetConnectionDialog dialog;
  bool asked = false;
  dialog.Connector = [&](const TNetConnectRequest&) {
    asked = true;
    return TNetConnection{};
  };
  // A read-only address needs an address, and the recent ones make it editable again.
  dialog.SetOptions({TKivConnectionFlag::cdReadOnlyPath});
  EXPECT_FALSE(dialog.Options().Contains(TKivConnectionFlag::cdReadOnlyPath));
  dialog.SetRemotePath("smb://nas/media");
  dialog.SetOptions({TKivConnectionFlag::cdReadOnlyPath});
  EXPECT_TRUE(dialog.Options().Contains(TKivConnectionFlag::cdReadOnlyPath));
  dialog.SetOptions({TKivConnectionFlag::cdReadOnlyPath, TKivConnectionFlag::cdUseMRU});
  EXPECT_FALSE(dialog.Options().Contains(TKivConnectionFlag::cdReadOnlyPath));
  dialog.SetRemotePath({});

  std::string shown;
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    pDialog->findChild<QComboBox*>("Address")->setEditText("nas/media");
    pDialog->findChild<QPushButton*>("Connect")->click();
    shown = pDialog->findChild<QLabel*>("Status")->text().toStdString();
    static_cast<QDialog*>(pDialog)->reject();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_FALSE(asked);
  EXPECT_NE(shown.find("is no server address"), std::string::npos) << shown;
  EXPECT_TRUE(dialog.ConnectedMountPoint().empty());
  EXPECT_TRUE(dialog.LastError().empty());
  EXPECT_STREQ(TKivNetConnectionDialog::Version(), "TKivNetConnectionDialog V12.4.2.937");
}

} // namespace

namespace {

// The dialog as it shows a refused login, for docs/screenshot-connect-server.sh.
TEST(NetConnectionDialog, Screenshot) {
  const char* folder = std::getenv("KIV_SCREENSHOT_DIR");
  if (!folder) GTEST_SKIP() << "KIV_SCREENSHOT_DIR names the folder of the pictures";
  TKivNetConnectionDialog::AddRecentAddress("sftp://anna@files.example.org/srv/projects");
  TKivNetConnectionDialog::AddRecentAddress("smb://nas/media");
  TKivNetConnectionDialog dialog;
  dialog.Connector = [](const TNetConnectRequest&) {
    TNetConnection refused;
    refused.LoginRefused = true;
    refused.Error = "The server nas refused the login of \"anna\". mount.cifs: mount error(13): Permission denied";
    return refused;
  };
  bool saved = false;
  kiv::testing::TModalDriver driver([&](QWidget* pDialog) {
    pDialog->findChild<QLineEdit*>("User")->setText("anna");
    pDialog->findChild<QLineEdit*>("Domain")->setText("OFFICE");
    pDialog->findChild<QLineEdit*>("Password")->setText("secret");
    pDialog->findChild<QPushButton*>("Connect")->click();
    test::Settle(500);
    const QRect area = pDialog->frameGeometry();
    saved = QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QString(folder) + "/connect-server.png");
    static_cast<QDialog*>(pDialog)->reject();
  });
  dialog.SetRemotePath("smb://nas/media");
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(saved);
}

} // namespace
