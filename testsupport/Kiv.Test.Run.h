// Runs a program of a test (mkfs, mount, zip, python3) with its arguments as they are, no shell
// between, and waits for it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kiv::test {

// True when the program ended with 0; pFolder, when given, is its working folder.
inline bool RunProgram(std::vector<std::string> pArgv, const std::string& pFolder = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!pFolder.empty() && chdir(pFolder.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (std::string& a : pArgv) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the program wrote to its standard output; empty when it could not start or failed.
inline std::string ProgramOutput(std::vector<std::string> pArgv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    for (std::string& a : pArgv) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? output : std::string();
}

} // namespace kiv::test
