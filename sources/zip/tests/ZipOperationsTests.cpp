// The operations inside a scanned ZIP file: an entry is opened as a read-only copy through the
// desktop's handler, never started, and a program, script or launcher asks first; extraction
// stays inside its folder or writes nothing; rename, new folder, delete and copies change the
// archive as asked and never replace a local file; a damaged archive makes its items invalid.
#include "lib/core/Kiv.Process.h"
#include "lib/io/Kiv.ZipDirectory.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "sources/zip/Kiv.Enumerators.Zip.h"
#include "sources/zip/Kiv.Zip.RootOperations.h"
#include "sources/zip/tests/ZipTestSupport.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using A = TShellAction;
using H = THierarchicalObjectType;

std::string Content(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Paths(const std::string& pZip) {
  std::set<std::string> paths;
  // Reads the file from disk rather than asking the service under test, so a change that was never
  // saved shows up as a difference.
  const std::shared_ptr<const TZipDirectory> directory = ReadZipDirectory(pZip);
  for (const TZipDirectoryEntry& entry : directory->Entries)
    if (!entry.Path.empty()) paths.insert(entry.Path);
  return paths;
}

// Every file below pFolder with any execute bit.
std::vector<std::string> Executables(const std::string& pFolder) {
  std::vector<std::string> found;
  // The iterator throws when pFolder does not exist, so a missing folder cannot pass as one
  // without executables.
  for (const auto& entry : fs::recursive_directory_iterator(pFolder))
    if (entry.is_regular_file() && (fs::status(entry).permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                                                       fs::perms::others_exec)) != fs::perms::none)
      found.push_back(entry.path().string());
  return found;
}

// Each test makes an archive with python3, scans it through a real root and then works on it
// through the root's operations. Scan must run before Item, which needs fRoot, and before fZip is
// used.
class ZipOperations : public ::testing::Test {
protected:
  static void SetUpTestSuite() { TZipEnumerator::Register(); }
  void SetUp() override {
    // Skipping here keeps the test body from running, but TearDown still runs, hence its check of
    // fRoot.
    if (!zip_test::HasPython()) GTEST_SKIP() << "python3 is needed to make the archives";
    ASSERT_TRUE(fDir.Valid());
  }
  void TearDown() override {
    if (fRoot) fRoot->Dispose();
    // The starter set by a test captures that test's local variables by reference, so it must not
    // stay installed after the test.
    TProcess::SetStarter(nullptr);
  }

  // The archive scanned by its root, as the program makes it for a ZIP path.
  void Scan(const std::string& pZip) {
    // CreateForPath takes its path by non-const reference, so it gets a copy and pZip reaches the
    // root unchanged.
    std::string path = pZip;
    fRoot = Make<TZipRoot>(nullptr, TZipEnumerator::CreateForPath(path, {}), pZip);
    scan_test::TScanWaiter waiter;
    fRoot->Scan();
    ASSERT_TRUE(waiter.WaitFor(fRoot.Get()));
    fOperations = RootOperationsOf(fRoot.Get());
    fZip = dynamic_cast<TZipOperations*>(fOperations.Get());
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(fZip);
  }

  // The node of a folder, or a file object as a scan that keeps files makes it.
  Ref<IHierarchicalObject> Item(const std::string& pFolder, const std::string& pName) {
    // Walks down the scanned tree to the folder first. Folders are then returned as their existing
    // nodes; a file gets a new object built from the matching entry of a fresh enumerator. A null
    // result means that the folder or the name was not found.
    Ref<IHierarchicalElement> folder = fRoot->GetHierarchicalObject();
    std::string path = fRoot->GetPath();
    for (const std::string& part : {pFolder}) {
      if (part.empty()) continue;
      // Splits at slashes: for "a/b" the first round takes "a" (0 to 1), the second takes "b" (2
      // to 3), and start becomes 4, which ends the loop.
      for (size_t start = 0; start < part.size();) {
        size_t end = part.find('/', start);
        if (end == std::string::npos) end = part.size();
        folder = scan_test::Child(folder, part.substr(start, end - start));
        if (!folder) return nullptr;
        start = end + 1;
      }
      path += "/" + part;
    }
    if (Ref<IHierarchicalElement> child = folder->GetSubFolder(pName, false, H::htFolder))
      return Query<IHierarchicalObject>(child);
    Ref<IHierarchicalEnumerator> enumerator = TZipEnumerator::CreateForPath(path, {});
    // The object is created while the enumerator stands on the matching entry, because it takes
    // its data from the enumerator's current position.
    while (enumerator->Next())
      if (enumerator->GetObjectName() == pName)
        return Query<IHierarchicalObject>(TCustomFolderData::CreateChild(
            Query<IFolderData>(folder), fRoot.Get(), H::htFile, Query<IHierarchicalBase>(enumerator)));
    return nullptr;
  }

  // The space and the accented letter put every archive path through names that careless quoting
  // or encoding would break.
  test::TTempDir fDir{"kiv zip ops é"};
  Ref<TZipRoot> fRoot;
  Ref<IRootOperations> fOperations;
  // Points to the object held by fOperations and is valid only as long as that reference is.
  TZipOperations* fZip = nullptr;
};

TEST_F(ZipOperations, AnEntryOpensAsAReadOnlyCopyAndWhatMightRunAsksFirst) {
  const std::string zip = fDir.File("tools.zip");
  ASSERT_TRUE(zip_test::MakeZip(zip, "tools"));
  Scan(zip);
  std::vector<std::vector<std::string>> started;
  // Records the command line and reports success, so nothing is really started.
  TProcess::SetStarter([&](const std::vector<std::string>& pArgv, bool, const std::string&) {
    started.push_back(pArgv);
    return true;
  });
  testing::TDialogRecorder dialogs;
  // The first case answers Cancel yet expects a start, which works only if no dialog appears. The
  // second is stopped by Cancel. The third opens a single file after the question, and the last
  // extracts the whole archive.
  struct {
    const char* Folder;
    const char* Name;
    TModalResult Answer;
    bool Asks;
    bool Starts;
    bool Whole;
  } cases[] = {
      {"", "readme.txt", mrCancel, false, true, false},
      {"bin", "run.sh", mrCancel, true, false, false},
      {"bin", "start.desktop", TZipOperations::OpenAnywayResult, true, true, false},
      {"bin", "tool", TZipOperations::ExtractFilesResult, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    started.clear();
    dialogs->Shown.clear();
    dialogs->Answer = c.Answer;
    Ref<IHierarchicalObject> item = Item(c.Folder, c.Name);
    ASSERT_TRUE(item);
    fZip->ExecuteCommand(item, TShellCommand(A::saOpen));
    EXPECT_EQ(dialogs->Shown.size(), c.Asks ? 1u : 0u);
    // Must be a fatal assertion, because started[0] is read below.
    ASSERT_EQ(started.size(), c.Starts ? 1u : 0u);
    if (!c.Starts) continue;
    ASSERT_EQ(started[0].size(), 2u);
    EXPECT_EQ(started[0][0], "xdg-open") << "handed to the desktop, never run";
    const std::string target = started[0][1];
    const std::string entry = std::string(c.Folder).empty() ? c.Name : std::string(c.Folder) + "/" + c.Name;
    EXPECT_TRUE(target.ends_with("/" + (c.Whole ? entry : std::string(c.Name)))) << target;
    // The whole archive puts "bin/tool" two levels below the temporary folder, a single file only
    // one, so the number of steps up differs.
    const std::string folder = c.Whole ? fs::path(target).parent_path().parent_path().string()
                                       : fs::path(target).parent_path().string();
    // The archive's readme.txt tells the two modes apart: beside another entry it may appear only
    // when everything was extracted.
    EXPECT_EQ(fs::exists(folder + "/readme.txt"), c.Whole || std::string(c.Name) == "readme.txt");
    EXPECT_TRUE(Executables(folder).empty());
    // Only the single copy is set to 0444; after a full extraction the test asks merely that no
    // file is executable.
    if (!c.Whole) {
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0444));
    }
  }
}

TEST_F(ZipOperations, ExtractionThatCouldLeaveItsFolderWritesNothing) {
  const std::string zip = fDir.File("unsafe.zip");
  ASSERT_TRUE(zip_test::MakeZip(zip, "unsafe"));
  Scan(zip);
  Ref<IZipStorageService> service = fZip->GetService();
  // Two levels deep on purpose: a name with one ".." would land in "out", and one with two in the
  // test folder itself, and both places are checked below.
  const std::string target = fDir.File("out/inner");
  struct {
    const char* What;
    std::function<void()> Do;
  } refusals[] = {
      {"all", [&] { service->ExtractFiles(target, "*"); }},
      {"a name with ..", [&] { service->ExtractEntry("../evil.txt", target + "/evil.txt"); }},
      {"an absolute name", [&] { service->ExtractEntry("/abs.txt", target + "/abs.txt"); }},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.What);
    // Caught by hand instead of with EXPECT_THROW, so that the error code can be checked as well.
    try {
      refusal.Do();
      ADD_FAILURE() << "not refused";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode, 13u) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(fDir.File("out/evil.txt")));
  EXPECT_FALSE(fs::exists(fDir.File("up.txt")));
  // The refusal may come before or after the target folder is made; what counts is that no file is
  // in it.
  EXPECT_TRUE(!fs::exists(target) || fs::is_empty(target));
  // The sound entry alone comes out.
  service->ExtractEntry("ok/fine.txt", target + "/fine.txt");
  // The same archive still gives up a harmless entry, so the refusal concerns the entry asked for
  // and not the archive as a whole.
  EXPECT_EQ(Content(target + "/fine.txt"), "data");
}

TEST_F(ZipOperations, ChangesInsideTheArchiveAndCopiesOutAreWhatWasAsked) {
  const std::string zip = fDir.File("data.zip");
  ASSERT_TRUE(zip_test::MakeZip(zip, "tree"));
  Scan(zip);
  // Fetched before any change, since later steps need objects that were scanned earlier, above all
  // "a" after its deletion.
  Ref<IHierarchicalObject> top = Item("", "top.txt"), docs = Item("", "docs"), a = Item("", "a");
  ASSERT_TRUE(top && docs && a);
  EXPECT_TRUE(fZip->CheckIfValid(top));
  EXPECT_TRUE(fZip->CheckIfValid(a)) << "a folder its names imply";

  // Out to a local file; a file that is there stays as it was.
  Ref<IZipStorageService> service = fZip->GetService();
  // The "copy" folder does not exist yet, so this also relies on extraction making the parent
  // folder.
  service->Copy(zip + "/docs/x.txt", fDir.File("copy/x.txt"));
  EXPECT_EQ(Content(fDir.File("copy/x.txt")), "xx");
  fDir.Write("kept.txt", "mine");
  EXPECT_THROW(service->Copy(zip + "/docs/x.txt", fDir.File("kept.txt")), EOSError);
  EXPECT_EQ(Content(fDir.File("kept.txt")), "mine");
  // A folder out, whole; into another archive, which is saved.
  service->Copy(zip + "/a", fDir.File("copied a"));
  EXPECT_EQ(Content(fDir.File("copied a/b/c.txt")), "hello");
  service->Copy(zip + "/docs/x.txt", fDir.File("other.zip") + "/in/x.txt");
  // Only the file was copied, yet "in/" is expected too, as the listing includes folders that
  // entry names imply.
  EXPECT_EQ(Paths(fDir.File("other.zip")), (std::set<std::string>{"in/", "in/x.txt"}));

  fZip->ExecuteCommand(top, TShellCommand::Create(A::saRename, "renamed.txt"));
  fZip->ExecuteCommand(docs, TShellCommand::Create(A::saCreateNewFolder, "new"));
  fZip->ExecuteCommand(a, TShellCommand(A::saDeleteNoUndo));
  // The list is exact, so it also shows what must not happen: nothing of "a" is left, "top.txt" is
  // gone under its old name, and the "Mixed" folders are untouched.
  EXPECT_EQ(Paths(zip), (std::set<std::string>{"renamed.txt", "docs/", "docs/x.txt", "docs/new/", "Mixed/",
                                               "Mixed/Case/", "Mixed/Case/f.txt"}));
  EXPECT_FALSE(fZip->CheckIfValid(a));
  // A file cannot be a parent, and the next check shows that a folder without a name is refused as
  // well.
  EXPECT_THROW(fZip->ExecuteCommand(Item("docs", "x.txt"), TShellCommand::Create(A::saCreateNewFolder, "n")),
               EInvalidOperation);
  EXPECT_THROW(fZip->ExecuteCommand(docs, TShellCommand::Create(A::saCreateNewFolder, "")), EInvalidOperation);
}

TEST_F(ZipOperations, TheItemsOfADamagedArchiveAreNotValid) {
  const std::string zip = fDir.File("data.zip");
  ASSERT_TRUE(zip_test::MakeZip(zip, "tree"));
  Scan(zip);
  Ref<IHierarchicalObject> top = Item("", "top.txt");
  ASSERT_TRUE(top);
  EXPECT_TRUE(fZip->CheckIfValid(top));
  ASSERT_TRUE(zip_test::MakeZip(fDir.File("bad.zip"), "badsig"));
  fs::copy_file(fDir.File("bad.zip"), zip, fs::copy_options::overwrite_existing);
  // Drops the directory already read; otherwise the check could be answered from memory and would
  // not notice the replaced file. The next reading is expected to fail with code 13, which
  // CheckIfValid turns into false.
  fZip->GetService()->GetZipFile()->Dispose();
  EXPECT_FALSE(fZip->CheckIfValid(top));
}

} // namespace
} // namespace kiv
