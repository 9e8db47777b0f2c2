#include "Kiv.Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace kiv {

namespace {
std::mutex gLock;
TProcess::TStarter& Starter() {
  static TProcess::TStarter s;
  return s;
}

bool Spawn(const std::vector<std::string>& pArgv, bool pWait, const std::string& pWorkingFolder) {
  std::vector<char*> argv;
  argv.reserve(pArgv.size() + 1);
  for (const auto& a : pArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!pWorkingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, pWorkingFolder.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  auto reap = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  if (pWait) return reap();
  // Nobody waits for an opened document; a helper thread collects the child so it leaves no zombie.
  std::thread([reap] { reap(); }).detach();
  return true;
}
} // namespace

bool TProcess::Start(const std::string& pFileName, const std::vector<std::string>& pParameters, bool pWait,
                     const std::string& pWorkingFolder) {
  if (pFileName.empty()) return false;
  std::vector<std::string> argv;
  if (pParameters.empty()) {
    argv = {"xdg-open", pFileName};
  } else {
    argv.push_back(pFileName);
    argv.insert(argv.end(), pParameters.begin(), pParameters.end());
  }
  TStarter starter;
  {
    std::lock_guard g(gLock);
    starter = Starter();
  }
  if (starter) return starter(argv, pWait, pWorkingFolder);
  return Spawn(argv, pWait, pWorkingFolder);
}

void TProcess::SetStarter(TStarter pStarter) {
  std::lock_guard g(gLock);
  Starter() = std::move(pStarter);
}

} // namespace kiv
