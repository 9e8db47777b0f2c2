// The program's start and stop with its options, run as the user would run it.
#include "lib/settings/Kiv.RegUtils.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program that uses it. Run copies from it to build
// the child's environment.
extern char** environ;

using namespace kiv;
using kiv::testing::TSettingsTest;

namespace {

// ExitCode stays -1 when the program could not be started or was ended by a signal, so such a run
// can't pass for one of the codes the tests expect (0, 1 or 160).
struct TRun {
  int ExitCode = -1;
  std::string Output;
  std::string Errors;
};

// Runs the real program as a child process. One run hands its state to the next only through files
// below the test's folders, so the order of runs within a test matters.
class TProgramTest : public TSettingsTest {
protected:
  // Builds the environment and the arguments, starts the child with its streams redirected, and
  // blocks until it has ended. The program must be given as a path, because posix_spawn does not
  // search PATH.
  TRun Run(const std::vector<std::string>& pArguments, const std::string& pProgram = KIV_VASTMERE_PATH) {
    std::vector<std::string> env;
    // These point the child's home, settings, temporary files and registry into the test's
    // folders, so a run neither reads nor changes the real user's settings. The map serves twice:
    // to filter the inherited entries and to add the replacements.
    const std::map<std::string, std::string> overrides = {
        {"HOME", Path("home")},           {"XDG_CONFIG_HOME", Path("config")}, {"XDG_DATA_HOME", Path("data")},
        {"XDG_CACHE_HOME", Path("cache")}, {"TMPDIR", Path("tmp")},           {"KIV_REGISTRY_ROOT", Path("registry")},
    };
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      // "HOME=/x" gives "HOME". An entry without "=" gives npos and so counts as a name as a
      // whole.
      std::string name = entry.substr(0, entry.find('='));
      // An overridden name must be dropped here, or it would stand twice in the environment with
      // two values. The display variables go too, so that a run without -NOGUI finds no screen to
      // open.
      if (!overrides.count(name) && name != "DISPLAY" && name != "WAYLAND_DISPLAY") env.push_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must not grow or change after this loop.
    // The loop variable has to be a reference, since a pointer into a copy would dangle. The null
    // pointer after the loop marks the end of the list.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {pProgram};
    args.insert(args.end(), pArguments.begin(), pArguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Files rather than pipes: the child can't block on a full pipe while this process waits for
    // it. O_TRUNC below keeps the output of an earlier run in the same test out of this one.
    std::string out = Path("stdout.txt"), err = Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    TRun run;
    // posix_spawn returns the error number itself. When it fails there is no child to wait for,
    // hence the early return below.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      // ADD_FAILURE records the failure and goes on, unlike the ASSERT macros, which can't be used
      // in a function that returns a value.
      ADD_FAILURE() << "cannot start " << pProgram;
      return run;
    }
    int status = 0;
    // The output files are complete only once the child has ended, so they are read after this.
    waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Output = ReadFile(out);
    run.Errors = ReadFile(err);
    return run;
  }

  // Must agree with the XDG_CONFIG_HOME that Run passes to the child.
  std::string OptionsFile() const { return fRoot + "/config/Kiv Software/Vastmere/GlobalOptions.xml"; }
  // Returns the text of the first MaximumThreads element, or an empty string when there is none.
  // The tests take the empty string as the automatic count.
  std::string StoredThreads() {
    std::string xml = ReadFile(OptionsFile());
    size_t start = xml.find("<MaximumThreads>");
    if (start == std::string::npos) return {};
    // 16 is the length of "<MaximumThreads>". For "<MaximumThreads>4</MaximumThreads>" the next
    // "<" is one character further on, which gives "4".
    start += 16;
    return xml.substr(start, xml.find('<', start) - start);
  }
};

TEST_F(TProgramTest, AnOptionSwitchIsSavedWhenTheSettingsAreToBeSaved) {
  TRun run = Run({"-NOGUI", "-SaveSettings", "-MaximumThreads", "4"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(StoredThreads(), "4");
  std::string xml = ReadFile(OptionsFile());
  EXPECT_NE(xml.find("<GlobalOptions Version=\"4\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("Type=\"TGlobalOptions\""), std::string::npos) << xml;

  // The next run reads the file and keeps one backup of it when it writes.
  run = Run({"--nogui", "--savesettings", "--maximumthreads", "2"});
  // The second run spells its switches in lower case with two dashes and has the same effect as
  // the first.
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(StoredThreads(), "2");
  EXPECT_TRUE(std::filesystem::exists(fRoot + "/config/Kiv Software/Vastmere/GlobalOptions.bak0.xml"));
  run = Run({"-NOGUI", "-SaveSettings"});
  // A save without the switch keeps the 2 that was read from the file.
  EXPECT_EQ(StoredThreads(), "2");
}

TEST_F(TProgramTest, AThreadCountBelowOneInTheFileGivesTheAutomaticCount) {
  ASSERT_EQ(Run({"-NOGUI", "-SaveSettings"}).ExitCode, 0);
  ASSERT_TRUE(std::filesystem::exists(OptionsFile()));
  // Without a file and without a switch the count is automatic, and that is saved by leaving the
  // element out.
  EXPECT_EQ(StoredThreads(), "");
  for (const char* stored : {"0", "-3"}) {
    // The file is replaced by a bare one without version or type. A count below one is tolerated
    // here, while the same count given as a switch ends the run with an error, as
    // SwitchErrorsEndTheRunWithTheirCodes shows.
    WriteFile(OptionsFile(), std::string("<GlobalOptions><MaximumThreads>") + stored + "</MaximumThreads></GlobalOptions>");
    TRun run = Run({"-NOGUI", "-SaveSettings"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(StoredThreads(), "") << stored;
  }
}

// A run on fewer processors than the machine has must not turn the automatic count into its own.
TEST_F(TProgramTest, AnAutomaticThreadCountIsSavedAsAutomatic) {
  // Kept so that the mask can be put back after the pinned run.
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first processor this process may use. Processor 0 may be outside the allowed set,
  // and then setting the mask would fail.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  // The child inherits the mask of the thread that starts it.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  TRun pinned = Run({"-NOGUI", "-SaveSettings"});
  // Restored before the results are checked, because a failing ASSERT leaves the test at once and
  // would keep the later tests on one processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned.ExitCode, 0) << pinned.Errors;
  ASSERT_TRUE(std::filesystem::exists(OptionsFile()));
  EXPECT_EQ(StoredThreads(), "");

  struct TCase {
    std::string File; // the count the file holds before the run; empty: none
    std::vector<std::string> Arguments;
    std::string Saved;
  } cases[] = {
      {"", {"-NOGUI", "-SaveSettings"}, ""},
      {"", {"-NOGUI", "-SaveSettings", "-MaximumThreads", "2"}, "2"},
      {"2", {"-NOGUI", "-SaveSettings"}, "2"},
      // A file written before the count could be automatic keeps its number.
      {"7", {"-NOGUI", "-SaveSettings"}, "7"},
  };
  for (const TCase& c : cases) {
    // A row without a count writes no file and works on what the run before it saved. That is why
    // these rows come first: the pinned run has left a file without a count.
    if (!c.File.empty())
      WriteFile(OptionsFile(), "<GlobalOptions><MaximumThreads>" + c.File + "</MaximumThreads></GlobalOptions>");
    TRun run = Run(c.Arguments);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(StoredThreads(), c.Saved) << c.File << " " << ::testing::PrintToString(c.Arguments);
  }
}

TEST_F(TProgramTest, APasswordWithItsValueAttachedIsThePasswordSwitchAndNeverShown) {
  std::string log = Path("debug.txt");
  for (const std::string form : {"-PASSWORD=hunter2", "--password:hunter2", "-Password:hunter2"}) {
    // Without a user name the switch is refused as the password switch, not as an unknown option.
    TRun run = Run({"-NOGUI", form, "-DEBUGLOG", log});
    EXPECT_EQ(run.ExitCode, 160) << form << run.Errors;
    EXPECT_NE(run.Errors.find("/PASSWORD without defining a user name"), std::string::npos) << form << run.Errors;
    // With a user name before it the same switch is accepted, so the search below also covers a
    // run in which the password was really taken.
    run = Run({"-NOGUI", "-USERNAME=me", form, "-DEBUGLOG", log});
    EXPECT_EQ(run.ExitCode, 0) << form << run.Errors;
    for (const std::string& text : {run.Output, run.Errors, ReadFile(log)})
      EXPECT_EQ(text.find("hunter2"), std::string::npos) << form << ": " << text;
  }
  // The log does name the switch, with a mask in place of the value. This shows that the search
  // above did not pass merely because nothing was logged.
  EXPECT_NE(ReadFile(log).find("-Password ********"), std::string::npos) << ReadFile(log);
}

TEST_F(TProgramTest, WithoutAFileTheMachineDefaultsApply) {
  // Written by this process and read by the child, which has no options file yet. The saved user
  // file then carries the machine's 12.
  TRegUtils::SetKeyString("Software\\Kiv Software\\Vastmere", "MaximumThreads", "12", HKEY::HKEY_LOCAL_MACHINE);
  TRun run = Run({"-NOGUI", "-SaveSettings"});
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(StoredThreads(), "12");
}

TEST_F(TProgramTest, RunsThatMustNotSaveLeaveTheFileAlone) {
  ASSERT_EQ(Run({"-NOGUI", "-SaveSettings", "-MaximumThreads", "4"}).ExitCode, 0);
  const std::vector<std::vector<std::string>> runs = {
      {"-ForgetSettings", "-MaximumThreads", "9"},
      {"-NOGUI", "-MaximumThreads", "9"},
      {"-EMBEDDING", "-MaximumThreads", "9"},
      // A run whose switches fail saves nothing, even when asked to.
      {"-NOGUI", "-SaveSettings", "-MaximumThreads", "9", "-Nonsense"},
  };
  for (const auto& args : runs) {
    // The exit code is left out of account, since the row with -Nonsense is meant to fail. Only
    // the file counts here.
    Run(args);
    EXPECT_EQ(StoredThreads(), "4") << ::testing::PrintToString(args);
  }
  // A run without user interface saves when asked to.
  EXPECT_EQ(Run({"-MaximumThreads", "5", "-NOGUI", "-SaveSettings"}).ExitCode, 0);
  // The count stands before -SaveSettings here and after it in the first run, so the order of the
  // two does not matter.
  EXPECT_EQ(StoredThreads(), "5");
}

TEST_F(TProgramTest, SwitchErrorsEndTheRunWithTheirCodes) {
  // Message is searched as a part of the error text. The row for 99999999 therefore stops before
  // the upper bound and does not depend on its value. Code 1 goes with options set by name and
  // with malformed or unknown switches, 160 with the user name, password and date format switches.
  struct TCase {
    std::vector<std::string> Arguments;
    int ExitCode;
    std::string Message;
  } cases[] = {
      {{"-NOGUI", "-SaveSettings", "-MaximumThreads", "many"},
       1,
       "Unable to convert \"many\" to a valid value of for \"MaximumThreads\"."},
      {{"-NOGUI", "-SaveSettings", "-Bogus"}, 1, "The given property \"Bogus\" does not exist"},
      {{"-NOGUI", "-SaveSettings", "-LastDownloadedInstallerFullPath", "/etc/passwd"},
       1,
       "cannot be set from the command line"},
      {{"-NOGUI", "-USERNAME", ""}, 160, "You must not pass an empty string as value of /USERNAME parameter."},
      {{"-NOGUI", "-PASSWORD", "x"},
       160,
       "You must not call command line parameter /PASSWORD without defining a user name via /USERNAME parameter "
       "before"},
      {{"-NOGUI", "-SHORTDATEFORMAT"}, 160, "Mandatory value missing"},
      {{"-NOGUI", "-SaveSettings", "-MaximumThreads", "0"}, 1, "The value \"0\" is out of range for \"MaximumThreads\"."},
      {{"-NOGUI", "-SaveSettings", "-MaximumThreads=-4"}, 1, "The value \"-4\" is out of range for \"MaximumThreads\"."},
      {{"-NOGUI", "-SaveSettings", "-MaximumThreads"}, 1, "The option \"MaximumThreads\" needs a value."},
      {{"-NOGUI", "-SaveSettings", "-MaximumThreads", "99999999"},
       1,
       "The value \"99999999\" is out of range for \"MaximumThreads\" (1 to "},
      {{"-NOGUI", "-SaveSettings", "-"}, 1, "\"-\" is no switch: a switch needs a name after the dash."},
      {{"-NOGUI", "-SaveSettings", "--"}, 1, "\"--\" is no switch: a switch needs a name after the dash."},
      {{"-NOGUI", "-SaveSettings", "-Bo\xFFgus"}, 1, "The switch \"-Bo\\xFFgus\" does not exist."},
      {{"-NOGUI", "-USERNAME", "me", "-ENCRYPTEDPASSWORD", "garbage"},
       160,
       "The value of /ENCRYPTEDPASSWORD cannot be deciphered on this installation."},
  };
  for (const auto& c : cases) {
    TRun run = Run(c.Arguments);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << ::testing::PrintToString(c.Arguments) << run.Errors;
    EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
    // The byte 0xFF can't occur in UTF-8. The message shows it as the four characters \xFF
    // instead.
    EXPECT_EQ(run.Errors.find("\xFF"), std::string::npos) << "no raw byte that is no UTF-8";
    // Rejected values such as "many" are repeated in the message, but the one given as an
    // encrypted password must not be.
    EXPECT_EQ(run.Errors.find("garbage"), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Output.find("Usage:"), std::string::npos) << "no banner after an error: " << run.Output;
    // Most rows ask for a save, and no row succeeds, so the file must still be missing after the
    // last one.
    EXPECT_FALSE(std::filesystem::exists(OptionsFile())) << ::testing::PrintToString(c.Arguments);
  }
}

TEST_F(TProgramTest, VersionAndHelpAnswerWithoutTouchingTheSettings) {
  TRun run = Run({"-version"});
  EXPECT_EQ(run.ExitCode, 0);
  // rfind from position 0 can match only at the start, so this checks the beginning of the output.
  EXPECT_EQ(run.Output.rfind("Vastmere ", 0), 0u);
  run = Run({"--help"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Output.find("-PASSWORD @file"), std::string::npos);
  // Not even the folder may be created, which is stricter than asking for the file.
  EXPECT_FALSE(std::filesystem::exists(Path("config/Kiv Software")));
}

TEST_F(TProgramTest, APortableCopyKeepsItsOptionsBesideItself) {
  std::string folder = Path("portable/");
  std::filesystem::create_directories(folder);
  std::string program = folder + "vastmere";
  // A hard link gives the same program a path of its own in the portable folder. It can't cross
  // file systems, so the test is skipped where the temporary folder lies on another one.
  if (::link(KIV_VASTMERE_PATH, program.c_str()) != 0) GTEST_SKIP() << "the program cannot be linked into " << folder;
  WriteFile(folder + "GlobalOptions.xml", "<GlobalOptions><MaximumThreads>3</MaximumThreads></GlobalOptions>");
  TRun run = Run({"-NOGUI", "-SaveSettings", "-MaximumThreads", "7"}, program);
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_NE(ReadFile(folder + "GlobalOptions.xml").find("<MaximumThreads>7</MaximumThreads>"), std::string::npos);
  // The 7 has replaced the 3 beside the program, and nothing was saved in the user's settings
  // folder.
  EXPECT_FALSE(std::filesystem::exists(OptionsFile()));
}

} // namespace
