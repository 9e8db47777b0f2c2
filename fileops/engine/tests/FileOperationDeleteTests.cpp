// Deleting through the engine on real temporary trees, with a Trash of the test's own (its own
// XDG_DATA_HOME): into the Trash with its info files, for good, and what happens when the Trash
// refuses.
#include "Kiv.Test.Url.h"
#include "FileOperationTestSupport.h"
#include "Kiv.Application.h"
#include "Kiv.Shell.Platform.Namespace.h"
#include "Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
