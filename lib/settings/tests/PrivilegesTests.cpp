#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/settings/Kiv.Security.Privileges.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv {
namespace {

struct TCaps {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3]{};

  TCaps() { syscall(SYS_capget, &Header, Data); }
  bool Permitted(int c) const { return (Data[c / 32].permitted >> (c % 32)) & 1u; }
  bool Effective(int c) const { return (Data[c / 32].effective >> (c % 32)) & 1u; }
  // Drops the capability from the effective set, and with pPermitted from the permitted set too.
  static bool Drop(int c, bool pPermitted) {
    TCaps caps;
    caps.Data[c / 32].effective &= ~(1u << (c % 32));
    if (pPermitted) caps.Data[c / 32].permitted &= ~(1u << (c % 32));
    return syscall(SYS_capset, &caps.Header, caps.Data) == 0;
  }
};

#if defined(__SANITIZE_THREAD__)
#define KIV_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIV_UNDER_TSAN 1
#endif
#endif

#ifdef KIV_UNDER_TSAN
constexpr const char* kInChildVariable = "KIV_PRIVILEGES_TEST_IN_CHILD";
#endif

// Capability sets are changed in a child process so that the test process keeps its own; the
// child's exit code is 0 or the number of the check that failed.
int InChild(const std::function<int()>& pBody) {
#ifdef KIV_UNDER_TSAN
  // ThreadSanitizer cannot start threads in a child forked from a process with threads (its own
  // count), so the test runs once more in a fresh process of this program, which changes its
  // capabilities in place; its exit code is 0 when all its checks passed.
  if (std::getenv(kInChildVariable)) return pBody();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> environment{std::string(kInChildVariable) + "=1"};
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return 101;
#else
  pid_t pid = fork();
  if (pid == 0) _exit(pBody());
#endif
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

bool HoldsAll(std::initializer_list<int> pCaps) {
  TCaps caps;
  for (int c : pCaps)
    if (!caps.Permitted(c)) return false;
  return true;
}

class PrivilegesTest : public ::testing::Test {
protected:
  void SetUp() override {
    TPrivilege::SetTickSource([this] { return fTick; });
    TPrivilege::SetNextBackupPrivilegeAttempt(0);
  }
  void TearDown() override {
    TPrivilege::SetTickSource(nullptr);
    TPrivilege::SetNextBackupPrivilegeAttempt(0);
  }
  uint64_t fTick = 10000;
};

TEST_F(PrivilegesTest, UnknownNamesAndForeignTokensAreRefused) {
  EXPECT_FALSE(TPrivilege::GetPrivilege("SeNoSuchPrivilege"));
  EXPECT_FALSE(TPrivilege::GetPrivilege("SeNoSuchPrivilege", 0));
  // Only the calling thread's token can be changed.
  EXPECT_FALSE(TPrivilege::GetPrivilege(TPrivilege::BackupPrivilege, getpid() + 100000));
}

TEST_F(PrivilegesTest, EnablingRaisesAHeldCapabilityAndFailsForOneNotHeld) {
  if (!HoldsAll({CAP_DAC_READ_SEARCH})) GTEST_SKIP() << "needs CAP_DAC_READ_SEARCH in the permitted set";
  EXPECT_EQ(InChild([] {
              if (!TCaps::Drop(CAP_DAC_READ_SEARCH, false)) return 1;
              if (TCaps().Effective(CAP_DAC_READ_SEARCH)) return 2;
              if (!TPrivilege::GetPrivilege(TPrivilege::BackupPrivilege)) return 3;
              if (!TCaps().Effective(CAP_DAC_READ_SEARCH)) return 4;
              // The account no longer holds it: the request "succeeds" but nothing is enabled.
              if (!TCaps::Drop(CAP_DAC_READ_SEARCH, true)) return 5;
              if (TPrivilege::GetPrivilege(TPrivilege::BackupPrivilege)) return 6;
              if (TPrivilege::GetPrivilege(TPrivilege::BackupPrivilege, 0)) return 7;
              return 0;
            }),
            0);
}

TEST_F(PrivilegesTest, FileSystemPrivilegeTriesAllThreeAfterARefusal) {
  if (!HoldsAll({CAP_CHOWN, CAP_FOWNER, CAP_DAC_OVERRIDE})) GTEST_SKIP() << "needs the ownership capabilities";
  EXPECT_EQ(InChild([] {
              if (!TCaps::Drop(CAP_CHOWN, true) || !TCaps::Drop(CAP_FOWNER, false) ||
                  !TCaps::Drop(CAP_DAC_OVERRIDE, false))
                return 1;
              if (TPrivilege::GetFileSystemPrivilege()) return 2;
              TCaps after;
              if (!after.Effective(CAP_FOWNER)) return 3;
              if (!after.Effective(CAP_DAC_OVERRIDE)) return 4;
              return 0;
            }),
            0);
}

TEST_F(PrivilegesTest, BackupPrivilegeIsAttemptedAtMostOncePer500Ms) {
  TPrivilege::GetBackupPrivilege();
  EXPECT_EQ(TPrivilege::GetNextBackupPrivilegeAttempt(), 10500u);
  fTick = 10499;
  // Even a process that holds the privilege gets false: no attempt is made.
  EXPECT_FALSE(TPrivilege::GetBackupPrivilege());
  EXPECT_EQ(TPrivilege::GetNextBackupPrivilegeAttempt(), 10500u);
  fTick = 10500;
  TPrivilege::GetBackupPrivilege();
  EXPECT_EQ(TPrivilege::GetNextBackupPrivilegeAttempt(), 11000u);

  if (!HoldsAll({CAP_DAC_READ_SEARCH})) return;
  // The throttled call leaves the token alone.
  EXPECT_EQ(InChild([this] {
              fTick = 20000;
              if (!TPrivilege::GetBackupPrivilege()) return 1;
              if (!TCaps::Drop(CAP_DAC_READ_SEARCH, false)) return 2;
              fTick = 20100;
              if (TPrivilege::GetBackupPrivilege()) return 3;
              if (TCaps().Effective(CAP_DAC_READ_SEARCH)) return 4;
              return 0;
            }),
            0);
}

TEST_F(PrivilegesTest, AnEnabledPrivilegeReachesOtherThreads) {
  if (!HoldsAll({CAP_DAC_READ_SEARCH})) GTEST_SKIP() << "needs CAP_DAC_READ_SEARCH in the permitted set";
  EXPECT_EQ(InChild([] {
              // A fresh thread, so that nothing has been applied to it yet; threads start with
              // the capabilities of the thread that creates them.
              int result = 0;
              std::thread([&] {
                if (!TCaps::Drop(CAP_DAC_READ_SEARCH, false)) {
                  result = 1;
                  return;
                }
                bool enabled = false;
                std::thread([&] { enabled = TPrivilege::GetPrivilege(TPrivilege::BackupPrivilege); }).join();
                // The kernel changed only the other thread.
                if (!enabled) result = 2;
                else if (TCaps().Effective(CAP_DAC_READ_SEARCH)) result = 3;
                else {
                  TPrivilege::ApplyToCurrentThread();
                  if (!TCaps().Effective(CAP_DAC_READ_SEARCH)) result = 4;
                }
              }).join();
              return result;
            }),
            0);
}

TEST_F(PrivilegesTest, AccountRightsAreGrantedQueriedAndRemovedInThePolicyFile) {
  if (geteuid() != 0) GTEST_SKIP() << "the policy is changed by root only";
  test::TTempDir folder("kiv-rights");
  const std::string file = folder.File("policy");
  TPrivilege::SetAccountRightsFile(file);
  EXPECT_EQ(TPrivilege::AddRemovePrivilege("no-such-account-kiv", "", TPrivilege::ServiceLogonRight, true), 1332u);
  EXPECT_EQ(TPrivilege::AddLogOnAsServicePrivilege("no-such-account-kiv", ""), 1332u);
  std::vector<std::string> rights{"stale"};
  EXPECT_EQ(TPrivilege::EnumerateAccountRights("root", "", rights), 0u);
  EXPECT_TRUE(rights.empty()) << "no policy file yet";
  EXPECT_EQ(TPrivilege::AddLogOnAsServicePrivilege("root", ""), 0u);
  EXPECT_EQ(TPrivilege::AddRemovePrivilege("root", "", "SeBatchLogonRight", true), 0u);
  EXPECT_EQ(TPrivilege::AddLogOnAsServicePrivilege("root", ""), 0u) << "granted twice is kept once";
  EXPECT_EQ(TPrivilege::EnumerateAccountRights("root", "", rights), 0u);
  EXPECT_EQ(rights, (std::vector<std::string>{"SeServiceLogonRight", "SeBatchLogonRight"}));
  EXPECT_EQ(TPrivilege::AddRemovePrivilege("root", "", TPrivilege::ServiceLogonRight, false), 0u);
  EXPECT_EQ(TPrivilege::EnumerateAccountRights("root", "", rights), 0u);
  EXPECT_EQ(rights, std::vector<std::string>{"SeBatchLogonRight"});
  EXPECT_EQ(TPrivilege::EnumerateAccountRights("no-such-account-kiv", "", rights), 1332u);
  TPrivilege::SetAccountRightsFile({});
}

} // namespace
} // namespace kiv
