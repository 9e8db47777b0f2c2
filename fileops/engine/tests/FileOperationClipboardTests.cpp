// Copying to the clipboard through the engine: a copy without a destination hands each root's
// sources to the clipboard at once, on the main thread, and logs every source.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "shell/namespace/KivShellBrowser.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

// Runs copy operations with an empty destination while a recorder sits in place of the clipboard,
// and compares what the engine handed over with the operation's result. The recorder sets both
// static writers of TCorvanel when it is built and clears them when it goes. Its lambdas capture
// this, so it has to be in place before RunOperation and outlive it. The flags given to the
// constructor are what the writers return, which lets a test play a clipboard that refuses files,
// text or both.
struct TClipboardRecorder {
  TClipboardRecorder(bool pTakesFiles, bool pTakesText) {
    TCorvanel::SetFileClipboardWriter([this, pTakesFiles](const std::vector<std::string>& pPaths, bool pCut) {
      ++FileWrites;
      Files = pPaths;
      Cut = pCut;
      OnMainThread = std::this_thread::get_id() == fMain;
      return pTakesFiles;
    });
    TCorvanel::SetClipboardWriter([this, pTakesText](const std::string& pText) {
      Text = pText;
      return pTakesText;
    });
  }
  ~TClipboardRecorder() {
    TCorvanel::SetFileClipboardWriter(nullptr);
    TCorvanel::SetClipboardWriter(nullptr);
  }
  int FileWrites = 0;
  std::vector<std::string> Files;
  std::string Text;
  // Starts as true so that the check for a copy fails if the file writer was not called at all.
  bool Cut = true;
  bool OnMainThread = false;

private:
  // Taken on the thread that builds the recorder, before the constructor's body sets the writers,
  // so it is ready for their first call.
  std::thread::id fMain = std::this_thread::get_id();
};

} // namespace

TEST(FileOperationClipboard, ACopyWithoutDestinationPutsTheFilesOnTheClipboardOnce) {
  test::TTempDir tree{"kiv-clip"};
  const std::string file = tree.Write("a b.txt", "a");
  tree.Write("d/c.txt", "c");
  const std::string folder = tree.File("d");
  TClipboardRecorder clipboard(true, true);
  TResult r = RunOperation({FileObject(file), FolderObject(folder)}, Options(T::CopyOperation, {}));
  ASSERT_TRUE(r.Finished);
  EXPECT_FALSE(r.Cancelled);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  EXPECT_EQ(r.Affected.size(), 2u);
  EXPECT_EQ(clipboard.FileWrites, 1);
  std::vector<std::string> files = clipboard.Files;
  // Sorted because the test does not fix the order in which the two sources arrive.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{file, folder}));
  EXPECT_FALSE(clipboard.Cut);
  EXPECT_TRUE(clipboard.OnMainThread);
  // Nothing was copied anywhere on disk.
  EXPECT_FALSE(Exists(tree.File("a b (copy).txt")));
}

TEST(FileOperationClipboard, AClipboardThatTakesNothingIsAnErrorForEverySource) {
  struct TCase {
    const char* Name;
    bool TakesFiles, TakesText;
    size_t Affected, Errors;
  };
  for (const TCase& c : {TCase{"files refused, text taken", false, true, 2, 0},
                         TCase{"nothing taken", false, false, 0, 2}}) {
    SCOPED_TRACE(c.Name);
    test::TTempDir tree{"kiv-clip"};
    const std::string one = tree.Write("one.txt", "1"), two = tree.Write("two.txt", "2");
    TClipboardRecorder clipboard(c.TakesFiles, c.TakesText);
    TResult r = RunOperation({FileObject(one), FileObject(two)}, Options(T::CopyOperation, {}));
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.Affected.size(), c.Affected);
    EXPECT_EQ(r.Errors.size(), c.Errors) << Errors(r);
    // Where files are refused, the paths go as text.
    if (c.TakesText) {
      // Either order is accepted, with one line break between the paths and none at the end.
      EXPECT_TRUE(clipboard.Text == one + "\n" + two || clipboard.Text == two + "\n" + one) << clipboard.Text;
    }
  }
}
