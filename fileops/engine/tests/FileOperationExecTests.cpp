// Passing files to a program through the engine: the program gets each path as one argument as it
// is (blanks, quotes, semicolons and all), with no shell between; what fails is reported.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

// A program that writes the arguments it was given, one a line, beside its first argument.
std::string Recorder(const test::TTempDir& pDir, const std::string& pName, int pExitCode) {
  const std::string path = pDir.Write(pName, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$1.argv\"\nexit " +
                                                 std::to_string(pExitCode) + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// PATH for one test.
class TPathScope {
public:
  explicit TPathScope(const std::string& pPath) {
    if (const char* old = getenv("PATH")) fOld = old;
    setenv("PATH", pPath.c_str(), 1);
  }
  ~TPathScope() { setenv("PATH", fOld.c_str(), 1); }

private:
  std::string fOld;
};

} // namespace

TEST(FileOperationExec, EachSourceIsTheProgramsOneArgumentAsItIs) {
  test::TTempDir dir("kiv-exec");
  const std::string program = Recorder(dir, "bin/record", 0);
  const std::vector<std::string> names = {"a b.txt", "x;touch pwned", "$(touch pwned)", "quote\"d'.txt"};
  THierarchicalObjects sources;
  for (const std::string& name : names) sources.push_back(FileObject(dir.Write("files/" + name, "x")));
  TResult r = RunOperation(sources, Options(T::ExecOperation, program));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(r.Affected.size(), names.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadText(dir.File("files/" + name + ".argv")), dir.File("files/" + name) + "\n");
  }
  EXPECT_FALSE(Exists(dir.File("files/pwned")));
  EXPECT_FALSE(Exists("pwned"));
}

TEST(FileOperationExec, AProgramThatFailsOrCannotRunIsAnError) {
  test::TTempDir dir("kiv-exec-fail");
  const std::string file = dir.Write("f.txt", "x");
  const std::string notExecutable = dir.Write("bin/plain", "#!/bin/sh\nexit 0\n");
  // No pwsh on this PATH: a PowerShell script cannot run.
  const std::string script = dir.Write("bin/script.ps1", "Write-Output 'x'\n");
  TPathScope path(dir.File("bin"));
  for (const std::string& program : {Recorder(dir, "bin/failing", 3), notExecutable, script}) {
    SCOPED_TRACE(program);
    TResult r = RunOperation({FileObject(file)}, Options(T::ExecOperation, program));
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.Errors.size(), 1u);
    EXPECT_TRUE(r.Affected.empty());
  }
  // The one that failed still ran with its argument.
  EXPECT_EQ(ReadText(file + ".argv"), file + "\n");
}

// A folder goes to the program as itself; nothing is made beside the program for it.
TEST(FileOperationExec, AFolderIsPassedAsItself) {
  test::TTempDir dir("kiv-exec-folder");
  const std::string program = Recorder(dir, "bin/record", 0);
  dir.Write("files/sel/inner.txt", "x");
  TResult r = RunOperation({FolderObject(dir.File("files/sel"))}, Options(T::ExecOperation, program));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(ReadText(dir.File("files/sel.argv")), dir.File("files/sel") + "\n");
  EXPECT_FALSE(Exists(dir.File("bin/record/files")));
}

// With the option set, the program runs on one object after the other, in the order of the
// selection, never on two at once.
TEST(FileOperationExec, InTurnTheProgramRunsOnOneObjectAfterTheOther) {
  test::TTempDir dir("kiv-exec-turn");
  const std::string log = dir.File("log"), lock = dir.File("lock");
  const std::string program = dir.Write("bin/inturn", "#!/bin/sh\nmkdir '" + lock + "' 2>/dev/null || echo overlap >> '" + log +
                                                          "'\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + log +
                                                          "'\nsleep 0.02\nrmdir '" + lock + "'\n");
  chmod(program.c_str(), 0755);
  THierarchicalObjects sources;
  std::string expected;
  for (const std::string name : {"f", "e", "d c", "b", "a"}) {
    const std::string file = dir.Write("files/" + name, "x");
    sources.push_back(FileObject(file));
    expected += "1|" + file + "\n";
  }
  // The process's options while it lives; it stops being them when it goes.
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->SetSingleThreadedFileOperations(true);
  options->AssignToGlobalInstance();
  ASSERT_EQ(TKivGlobalOptions::Instance().Get(), options.Get());
  // Replacing whatever exists takes no lock: without the option the runs may overlap.
  TResult r = RunOperation(sources, Options(T::ExecOperation, program, C::ReplaceExisting));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(r.Affected.size(), sources.size());
  EXPECT_EQ(ReadText(log), expected);
}
