// Every operation ends and says so: one with nothing left to do, one stopped from another thread
// (as a signal stops the command line's), and one whose destination no source can serve; what
// the logs keep of a URL's password.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "fileops/engine/Kiv.FileOperations.Logs.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MainThread.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.StringUtils.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

namespace fs = std::filesystem;


// Every regular file below pFolder by its content: a file that moved is found wherever it went.
std::multiset<std::string> ContentsBelow(const std::string& pFolder) {
  std::multiset<std::string> contents;
  if (!fs::exists(pFolder)) return contents;
  for (const auto& entry : fs::recursive_directory_iterator(pFolder))
    if (entry.is_regular_file()) contents.insert(ReadText(entry.path()));
  return contents;
}

} // namespace

TEST(FileOperationEnd, AnOperationWithNothingLeftToDoReportsItsEnd) {
  EnsureProductOptions();
  test::TTempDir dir;
  struct TCase {
    const char* Name;
    T Type;
  } cases[] = {{"move", T::MoveOperation}, {"copy", T::CopyOperation}, {"delete", T::DeleteNoUndoOperation}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The results were there when they were found and are gone now.
    const std::string a = dir.Write(std::string(c.Name) + "/a.txt", "a");
    const std::string b = dir.Write(std::string(c.Name) + "/b.txt", "b");
    fs::remove(a);
    fs::remove(b);
    TFileOperationOptions options = Options(c.Type, dir.File("dst"));
    options.CreateLogFile = true;
    options.LogFileName = dir.File(std::string(c.Name) + ".log");
    fs::create_directories(dir.File("dst"));
    const auto start = std::chrono::steady_clock::now();
    TResult r = RunOperation({FileObject(a), FileObject(b)}, options);
    EXPECT_TRUE(r.Finished);
    EXPECT_TRUE(r.Affected.empty());
    // A guard against a run that never ends, no measure of speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_NE(ReadText(options.LogFileName).find("File operation finished."), std::string::npos) << ReadText(options.LogFileName);
  }
}

TEST(FileOperationEnd, AStoppedOperationLosesNothingAndFinishesItsLogAndUndoScript) {
  EnsureProductOptions();
  // Stopped before it shows its progress, and while it runs.
  for (int delayMs : {0, 20}) {
    SCOPED_TRACE(delayMs);
    test::TTempDir dir;
    std::multiset<std::string> before;
    THierarchicalObjects sources;
    for (int i = 0; i < 400; ++i) {
      const std::string content = "content " + std::to_string(i);
      sources.push_back(FileObject(dir.Write("src/f" + std::to_string(i) + ".txt", content)));
      before.insert(content);
    }
    TFileOperationOptions options = Options(T::MoveOperation, dir.File("dst"));
    fs::create_directories(dir.File("dst"));
    options.CreateLogFile = true;
    options.LogFileName = dir.File("ops.log");
    options.CreateUndoScript = true;
    options.UndoScriptName = dir.File("undo.sh");
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    Ref<TFileOperationWorkItem> driver = TFileOperation::Execute(
        sources, options,
        [done, cancelled](const TFileOperationOptions&, const THierarchicalObjects&, const THierarchicalObjects&,
                          const THierarchicalObjects&, bool pCancelled) {
          cancelled->store(pCancelled);
          done->store(true);
        });
    ASSERT_TRUE(driver);
    if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    driver->Cancel();
    ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return done->load(); }, std::chrono::minutes(2)));
    driver->WaitFor(std::chrono::minutes(1));
    TMainThreadQueue::CheckSynchronize();
    // Every file is in one place, whole; the log and the script are closed as for a finished run.
    std::multiset<std::string> after = ContentsBelow(dir.File("src"));
    after.merge(ContentsBelow(dir.File("dst")));
    EXPECT_EQ(after, before);
    if (cancelled->load()) {
      EXPECT_NE(ReadText(options.LogFileName).find("Operation aborted by user."), std::string::npos);
    }
    if (fs::exists(options.UndoScriptName)) {
      EXPECT_NE(ReadText(options.UndoScriptName).find("# Undo Script completed"), std::string::npos);
    }
  }
}

TEST(FileOperationEnd, AUrlNoScannedSourceServesIsRefusedAndMakesNoFolder) {
  test::TTempDir dir;
  const std::string file = dir.Write("src/a.txt", "a");
  const std::string folder = fs::current_path();
  for (T type : {T::MoveOperation, T::CopyOperation}) {
    Ref<TFileOperationWorkItem> driver =
        TFileOperation::Execute({FileObject(file)}, Options(type, "smb://bob:Hunter2Secret@127.0.0.1:4451/share/dir"), {});
    EXPECT_FALSE(driver);
  }
  EXPECT_FALSE(fs::exists(folder + "/smb:"));
  EXPECT_EQ(ReadText(file), "a");
}

TEST(FileOperationEnd, AUrlsPasswordNeverReachesTheLogAndTheLogIsPrivate) {
  struct TCase {
    std::string Text, Expected;
  } cases[] = {
      {"smb://bob:Hunter2Secret@host/share", "smb://bob:***@host/share"},
      {"error (5) smb://bob:pw@host:445/s/d and ftp://x:y@z", "error (5) smb://bob:***@host:445/s/d and ftp://x:***@z"},
      {"\"sftp://u:p@w@h/x\"", "\"sftp://u:***@h/x\""},
      {"smb://bob@host/share", "smb://bob@host/share"},
      {"/local/a:b@c.txt", "/local/a:b@c.txt"},
      {"http://host/a:b@c", "http://host/a:b@c"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(WithoutUrlPasswords(c.Text), c.Expected) << c.Text;
    EXPECT_EQ(HoldsUrlPassword(c.Text), c.Text != c.Expected) << c.Text;
  }
  EnsureProductOptions();
  test::TTempDir dir;
  for (const char* name : {"ops.txt", "ops.csv"}) {
    std::string path = dir.File(name);
    {
      Ref<IFileOperationLogFile> log = name == std::string("ops.csv") ? Ref<IFileOperationLogFile>(Make<TCSVLog>(path, true))
                                                                      : Ref<IFileOperationLogFile>(Make<TTextLog>(path, true));
      log->WriteEntry(true, "Copy", "/src/a.txt", "smb://bob@host/share", "(13) smb://bob:Hunter2Secret@host/share/a.txt");
      log->Dispose();
    }
    const std::string text = ReadText(path);
    EXPECT_EQ(text.find("Hunter2Secret"), std::string::npos) << text;
    EXPECT_NE(text.find("smb://bob:***@host/share/a.txt"), std::string::npos) << text;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
}
