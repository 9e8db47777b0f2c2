// Runs the program binary in a private folder with its own HOME and XDG folders, and collects
// its exit code and output.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kiv::runtest {

struct TRun {
  int ExitCode = -1;
  std::string Stdout;
  std::string Stderr;
};

inline std::string ReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The machine's name, which report names derived from local paths begin with.
// pText as one word of a shell command line.
inline std::string Quoted(const std::string& pText) {
  std::string result = "'";
  for (char c : pText) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// How often pPart stands in pText, overlaps counted.
inline size_t Occurrences(const std::string& pText, const std::string& pPart) {
  size_t n = 0;
  for (size_t at = pText.find(pPart); at != std::string::npos; at = pText.find(pPart, at + 1)) ++n;
  return n;
}

inline std::string HostName() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string("localhost");
}

// The standard output of a shell command; its standard error goes where the test's goes.
inline std::string Output(const std::string& pCommand) {
  std::string text;
  if (FILE* pipe = popen(pCommand.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// A scheduled task's file as the scheduler writes it: a daily trigger and the program with pArguments.
inline void WriteTaskFile(const std::string& pFolder, const std::string& pId, const std::string& pArguments, bool pEnabled) {
  std::filesystem::create_directories(pFolder);
  auto escape = [](const std::string& pText) {
    std::string out;
    for (char c : pText) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
  };
  std::ofstream(pFolder + pId + ".xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Task version=\"1.2\" "
         "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><RegistrationInfo><URI>\\Nightly</URI>"
         "</RegistrationInfo><Triggers><CalendarTrigger><StartBoundary>2026-01-01T03:00:00</StartBoundary>"
         "<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay></CalendarTrigger></Triggers><Settings><Enabled>"
      << (pEnabled ? "true" : "false") << "</Enabled></Settings><Actions><Exec><Command>" << VASTMERE_BINARY
      << "</Command><Arguments>" << escape(pArguments) << "</Arguments></Exec></Actions></Task>\n";
}

struct TChild {
  pid_t Pid = -1;
  std::string OutFile, ErrFile;
  TRun Wait() {
    TRun run;
    int status = 0;
    if (::waitpid(Pid, &status, 0) == Pid)
      run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Stdout = ReadFile(OutFile);
    run.Stderr = ReadFile(ErrFile);
    return run;
  }
};

class TProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = kiv::test::TTempDir("kiv-run");
    ASSERT_TRUE(fTemp.Valid());
    fRoot = fTemp.Path() + "/";
    fWork = fRoot + "work/";
    for (const char* sub : {"work", "home", "config", "data", "cache", "tmp", "registry", "runtime"})
      std::filesystem::create_directories(fRoot + sub);
    std::filesystem::permissions(fRoot + "runtime", std::filesystem::perms::owner_all);
  }
  void TearDown() override { fTemp.Remove(); }
  kiv::test::TTempDir fTemp;

  // A path in the test's working folder.
  std::string Path(const std::string& pRelative) const { return fWork + pRelative; }
  bool Exists(const std::string& pPath) const { return std::filesystem::exists(pPath); }
  void MakeFile(const std::string& pRelative, const std::string& pContent) {
    std::filesystem::path path = Path(pRelative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << pContent;
  }

  TChild Start(const std::vector<std::string>& pArguments) {
    TChild child;
    child.OutFile = fRoot + "stdout";
    child.ErrFile = fRoot + "stderr";
    std::vector<std::string> args{fProgram};
    args.insert(args.end(), pArguments.begin(), pArguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0 ||
          entry.rfind("KIV_REGISTRY_ROOT=", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back("HOME=" + fRoot + "home");
    env.push_back("XDG_CONFIG_HOME=" + fRoot + "config");
    env.push_back("XDG_DATA_HOME=" + fRoot + "data");
    env.push_back("XDG_CACHE_HOME=" + fRoot + "cache");
    env.push_back("TMPDIR=" + fRoot + "tmp");
    env.push_back("KIV_REGISTRY_ROOT=" + fRoot + "registry");
    // As a desktop session has one; without it the sanitizer's leak check died at some runs' exit.
    env.push_back("XDG_RUNTIME_DIR=" + fRoot + "runtime");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, child.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, child.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, fWork.c_str());
    int rc = ::posix_spawn(&child.Pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << VASTMERE_BINARY;
    return child;
  }
  // LeakSanitizer's own tracer thread now and then dies at the program's exit ("Tracer caught
  // signal 11"), after the run has done its work: that is the tool failing, not the program, and
  // the run is made again, up to three more times (a CI run saw it fail twice in a row on a busy
  // machine). A leak the tool finds is reported as one, and fails the test.
  TRun Run(const std::vector<std::string>& pArguments) {
    TRun run = Start(pArguments).Wait();
    for (int retry = 0; retry < 3 && TracerFailed(run); ++retry) {
      std::fprintf(stderr, "LeakSanitizer's tracer failed at the program's exit; running it again\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      run = Start(pArguments).Wait();
    }
    return run;
  }
  static bool TracerFailed(const TRun& pRun) {
    return pRun.ExitCode == 134 && pRun.Stderr.find("Tracer caught signal") != std::string::npos &&
           pRun.Stderr.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
  }

  std::string fRoot;
  std::string fWork;
  // What Start runs: the program, or a launcher given the program among the arguments.
  std::string fProgram = VASTMERE_BINARY;
};

} // namespace kiv::runtest
