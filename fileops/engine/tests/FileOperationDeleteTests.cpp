// Deleting through the engine on real temporary trees, with a Trash of the test's own (its own
// XDG_DATA_HOME): into the Trash with its info files, for good, and what happens when the Trash
// refuses.
#include "testsupport/Kiv.Test.Url.h"
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "lib/core/Kiv.Application.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace fs = std::filesystem;

// The data folder (and so the Trash) of the test, and the questions the engine asks.
class FileOperationDelete : public ::testing::Test {
protected:
  void SetUp() override {
    const char* saved = getenv("XDG_DATA_HOME");
    fHadData = saved != nullptr;
    if (saved) fSavedData = saved;
    setenv("XDG_DATA_HOME", fData.File("share").c_str(), 1);
    TShellNamespace::ReloadLocations();
  }
  void TearDown() override {
    TFileOperationConfirmations::Set({});
    SetNoGUIFlag(false);
    if (fHadData)
      setenv("XDG_DATA_HOME", fSavedData.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    TShellNamespace::ReloadLocations();
  }

  std::string Trash() const { return fData.File("share/Trash"); }

  // The force-delete question answered with pAnswer (none when pAsk is false); counts the
  // objects asked about.
  void Answer(bool pAsk, bool pAnswer) {
    TFileOperationConfirmations confirmations;
    if (pAsk)
      confirmations.ConfirmDeleteWithoutTrash = [this, pAnswer](const THierarchicalObjects& pObjects) {
        fAskedWithoutTrash += pObjects.size();
        return pAnswer;
      };
    confirmations.ConfirmDeleteNoUndo = [this](const THierarchicalObjects& pObjects) {
      fAskedNoUndo += pObjects.size();
      return fNoUndoAnswer;
    };
    TFileOperationConfirmations::Set(confirmations);
  }

  test::TTempDir fTree{"kiv-delete"};
  test::TTempDir fData{"kiv-delete-data"};
  size_t fAskedWithoutTrash = 0;
  size_t fAskedNoUndo = 0;
  bool fNoUndoAnswer = true;

private:
  bool fHadData = false;
  std::string fSavedData;
};

TEST_F(FileOperationDelete, TheTrashTakesFilesAndFoldersWithWhereTheyCameFrom) {
  const std::string file = fTree.Write("a b.txt", "a");
  fTree.Write("folder/inner.txt", "i");
  const std::string folder = fTree.File("folder");
  const std::string gone = fTree.File("gone.txt");
  Answer(true, true);
  TResult r = RunOperation({FileObject(file), FolderObject(folder), FileObject(gone)},
                           Options(T::DeleteOperation, {}));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  // The vanished file is passed over: neither affected nor an error.
  EXPECT_EQ(r.Affected.size(), 2u);
  EXPECT_FALSE(Exists(file));
  EXPECT_FALSE(Exists(folder));
  EXPECT_EQ(ReadText(Trash() + "/files/a b.txt"), "a");
  EXPECT_EQ(ReadText(Trash() + "/files/folder/inner.txt"), "i");
  const std::string info = ReadText(Trash() + "/info/a b.txt.trashinfo");
  EXPECT_NE(info.find("[Trash Info]\nPath=" + test::PercentEncodedPath(fTree.Path()) + "/a%20b.txt\nDeletionDate="), std::string::npos) << info;
  EXPECT_TRUE(Exists(Trash() + "/info/folder.trashinfo"));
  EXPECT_EQ(fAskedWithoutTrash, 0u);
  EXPECT_EQ(fAskedNoUndo, 0u);
}

TEST_F(FileOperationDelete, ATrashThatFailsNeverDeletesWithoutTheUsersWord) {
  struct TCase {
    const char* Name;
    bool Ask;
    bool Answer;
    bool Unattended;
    bool Deleted;
    size_t Asked;
    size_t Errors;
    size_t Skipped;
  };
  const std::vector<TCase> cases = {
      {"the user agrees", true, true, false, true, 2, 0, 0},
      {"the user declines", true, false, false, false, 2, 0, 2},
      {"nobody to ask", false, false, false, false, 0, 2, 0},
      {"unattended", true, true, true, false, 0, 2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir tree("kiv-delete-case");
    const std::string file = tree.Write("f.txt", "f");
    tree.Write("d/g.txt", "g");
    const std::string folder = tree.File("d");
    // A Trash that is a file: nothing can be put into it.
    fs::remove_all(Trash());
    fData.Write("share/Trash", "no folder");
    fAskedWithoutTrash = 0;
    Answer(c.Ask, c.Answer);
    SetNoGUIFlag(c.Unattended);
    TResult r = RunOperation({FileObject(file), FolderObject(folder)}, Options(T::DeleteOperation, {}));
    SetNoGUIFlag(false);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(fAskedWithoutTrash, c.Asked);
    EXPECT_EQ(Exists(file), !c.Deleted);
    EXPECT_EQ(Exists(tree.File("d/g.txt")), !c.Deleted);
    EXPECT_EQ(r.Errors.size(), c.Errors) << Errors(r);
    EXPECT_EQ(r.Skipped.size(), c.Skipped);
  }
}

TEST_F(FileOperationDelete, DeletingForGoodIsAskedOnceAndTakesWholeFolders) {
  for (bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "agreed" : "declined");
    const std::string file = fTree.Write("f.txt", "f");
    fTree.Write("d/e/g.txt", "g");
    const std::string folder = fTree.File("d");
    fAskedNoUndo = 0;
    fNoUndoAnswer = agree;
    Answer(true, true);
    TResult r = RunOperation({FileObject(file), FolderObject(folder), FileObject(fTree.File("d/e/g.txt"))},
                             Options(T::DeleteNoUndoOperation, {}));
    ASSERT_TRUE(r.Finished);
    // The file inside the folder is not asked about: it goes with the folder.
    EXPECT_EQ(fAskedNoUndo, 2u);
    EXPECT_EQ(r.Cancelled, !agree);
    EXPECT_TRUE(r.Errors.empty()) << Errors(r);
    EXPECT_EQ(Exists(file), !agree);
    EXPECT_EQ(Exists(fTree.File("d/e/g.txt")), !agree);
    EXPECT_EQ(Exists(folder), !agree);
    // The file inside the folder went with the folder, once.
    EXPECT_EQ(r.Affected.size(), agree ? 2u : 0u);
    // Nothing of it is in the Trash.
    EXPECT_FALSE(Exists(Trash() + "/files/f.txt"));
  }
}

TEST_F(FileOperationDelete, NamesAtTheFileSystemsLimitGoToTheTrashAndComeBack) {
  // 255 bytes each: plain, with an extension, in two-byte characters, and two that differ only
  // at their end (their shortened names in the trash must not meet).
  std::string accents;
  while (accents.size() + 2 <= 251) accents += "\xC3\xA9";
  const std::vector<std::string> names = {std::string(255, 'p'), std::string(251, 'e') + ".txt", accents + ".txt",
                                          std::string(254, 'd') + "1", std::string(254, 'd') + "2"};
  THierarchicalObjects sources;
  for (const std::string& name : names) {
    ASSERT_LE(name.size(), 255u);
    sources.push_back(FileObject(fTree.Write(name, "content of " + name.substr(name.size() - 5))));
  }
  const auto before = Manifest(fTree.Path());
  TResult r = RunOperation(sources, Options(T::DeleteOperation, {}));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(r.Affected.size(), names.size());
  EXPECT_TRUE(Manifest(fTree.Path()).empty());
  // Every item with its info file; each one goes back to where it came from.
  std::vector<std::string> trashed;
  for (const auto& entry : fs::directory_iterator(Trash() + "/files")) {
    const std::string name = entry.path().filename().string();
    EXPECT_LE(name.size() + std::string(".trashinfo").size(), 255u) << name;
    EXPECT_TRUE(fs::exists(Trash() + "/info/" + name + ".trashinfo")) << name;
    trashed.push_back(entry.path().string());
  }
  ASSERT_EQ(trashed.size(), names.size());
  for (const std::string& item : trashed) TUserTrash::Restore(item);
  EXPECT_EQ(Manifest(fTree.Path()), before);
  EXPECT_TRUE(fs::is_empty(Trash() + "/info"));
}

TEST_F(FileOperationDelete, InfoFilesAKilledTrashingLeftGoAndNoOtherTrashEntryIsTouched) {
  // The Trash as a killed run and a trashing still under way leave it, before the next trashing.
  const std::string files = Trash() + "/files", info = Trash() + "/info";
  ASSERT_TRUE(fs::create_directories(files));
  ASSERT_TRUE(fs::create_directories(info));
  auto write = [](const std::string& pPath, const std::string& pText) { std::ofstream(pPath, std::ios::binary) << pText; };
  const std::string entry = "[Trash Info]\nPath=/old\nDeletionDate=2026-01-01T00:00:00\n";
  struct TCase {
    const char* Name;
    // What is in files/ for the info file: nothing, a file, a folder, a dangling link.
    char Item;
    // Another trashing holds the info file's lock.
    bool Held;
    bool Stays;
  };
  const std::vector<TCase> cases = {
      {"killed.txt", '-', false, false},  {"empty", '-', false, false},     {"a.txt", '-', false, false},
      {"under way.txt", '-', true, true}, {"whole.txt", 'f', false, true},  {"folder", 'd', false, true},
      {"link", 'l', false, true},
  };
  std::vector<int> locks;
  for (const TCase& c : cases) {
    const std::string infoFile = info + "/" + c.Name + ".trashinfo";
    write(infoFile, std::string(c.Name) == "empty" ? std::string() : entry);
    if (c.Item == 'f') write(files + "/" + c.Name, "kept");
    if (c.Item == 'd') {
      ASSERT_TRUE(fs::create_directory(files + "/" + c.Name));
    }
    if (c.Item == 'l') fs::create_symlink("nowhere", files + "/" + c.Name);
    if (c.Held) {
      locks.push_back(open(infoFile.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }
  }
  write(info + "/notes", "not an info file");
  auto before = Manifest(Trash());

  const std::string item = fTree.Write("a.txt", "new");
  TResult r = RunOperation({FileObject(item)}, Options(T::DeleteOperation, {}));
  for (int fd : locks) close(fd);
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);

  // The orphans went, the new item took the name one of them held, the rest is as it was.
  auto after = Manifest(Trash());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string key = std::string("info/") + c.Name + ".trashinfo";
    if (c.Stays) {
      ASSERT_TRUE(after.count(key));
      EXPECT_EQ(after.at(key), before.at(key));
    } else if (std::string(c.Name) != "a.txt") {
      EXPECT_FALSE(after.count(key));
    }
    before.erase(key);
    after.erase(key);
  }
  EXPECT_EQ(ReadText(files + "/a.txt"), "new");
  const std::string newInfo = ReadText(info + "/a.txt.trashinfo");
  EXPECT_NE(newInfo, entry);
  EXPECT_NE(newInfo.find("/a.txt\n"), std::string::npos) << newInfo;
  after.erase("files/a.txt");
  EXPECT_EQ(after, before);
}
