// Operations whose sources meet at one target, trees copied file by file on several threads, a
// target folder that refuses new files, and ZIP entry names, each over a real tree with its
// manifest (path, type, size, SHA-256, link count) taken before and after.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

using F = TFileOperationFlag;
namespace fs = std::filesystem;

// Runs copy, move and zip operations over small real trees and checks that no source's content
// gets lost and that failures carry the right words. Most tests follow one path: write a tree,
// record its state, call RunOperation, then compare the disk and the lists in TResult with what
// was expected. The helpers turn error objects and collision rules into text for the failure
// messages. Two tests depend on who runs them: root needs a read-only mount or another user's
// identity where permissions alone stop an ordinary user.
std::string CollisionErrorText(const Ref<IHierarchicalObject>& pObject) {
  return pObject->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error));
}

std::string CollisionErrors(const TResult& pResult) {
  std::string text;
  for (const auto& e : pResult.Errors) text += CollisionErrorText(e) + "\n";
  return text;
}

const char* CollisionRuleName(C pRule) {
  switch (pRule) {
  case C::KeepExisting: return "KeepExisting";
  case C::RenameExisting: return "RenameExisting";
  case C::ReplaceExisting: return "ReplaceExisting";
  case C::ReplaceOlderExisting: return "ReplaceOlderExisting";
  case C::RenameNewIfExisting: return "RenameNewIfExisting";
  }
  return "?";
}

} // namespace

TEST(FileOperationCollisions, SameNamedSourcesIntoOneFolderLoseNothingUnderEveryRule) {
  constexpr int kFolders = 6;
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.bin"};
  struct TCase {
    C Rule;
    // Files in the target afterwards, and how many sources were refused or skipped.
    size_t TargetFiles;
    size_t Errors;
    size_t Skipped;
    // Whether the file that was in the target before is still somewhere there.
    bool OldKept;
  };
  // 6 folders with 4 names each give 24 sources for 4 target names. One source per name can win,
  // so 20 others are refused or skipped. Under KeepExisting the old a.txt holds its name as well,
  // so the sixth a.txt is also skipped: 21 in all. The renaming rules keep everything: 24 sources
  // and the old file make 25.
  const size_t others = (kFolders - 1) * names.size();
  const std::vector<TCase> cases = {
      {C::KeepExisting, names.size(), 0, others + 1, true},
      {C::ReplaceExisting, names.size(), others, 0, false},
      {C::ReplaceOlderExisting, names.size(), others, 0, false},
      {C::RenameExisting, kFolders * names.size() + 1, 0, 0, true},
      {C::RenameNewIfExisting, kFolders * names.size() + 1, 0, 0, true},
  };
  // Each result keeps only its name, or its last folder too ("same", in every source tree): the
  // items of the first run one after the other, those of the second at once.
  for (const std::string sub : {"", "same/"}) {
    for (T type : {T::MoveOperation, T::CopyOperation})
      for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(type == T::MoveOperation ? "move " : "copy ") + CollisionRuleName(c.Rule) + " " + sub);
        test::TTempDir dir("kiv-collide");
        THierarchicalObjects sources;
        for (int f = 0; f < kFolders; ++f)
          for (const std::string& name : names) {
            // The relative path serves as the file's content too, as in "d3/same/b.txt". That
            // makes each content unique, so a file can be recognised later whatever name it ended
            // up with.
            const std::string relative = "d" + std::to_string(f) + "/" + sub + name;
            sources.push_back(FileObject(dir.Write("src/" + relative, relative)));
          }
        const std::string old = dir.Write("dst/" + sub + "a.txt", "old");
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        // Sets the old file's time far into the past, so that ReplaceOlderExisting finds it older
        // than the sources just written and replaces it.
        ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
        // Counts each content over source and target together, so that a file which only changed
        // sides keeps its count. It has to come after the last change the test itself makes.
        const auto before = Contents({Manifest(dir.File("src")), Manifest(dir.File("dst"))});

        // All of them meet in the one folder.
        TResult r = RunOperation(sources, Options(type, dir.File("dst"), c.Rule, {},
                                                  sub.empty() ? -1 : TFileOperation::PathLevel(dir.File("src/d0/same"))));
        ASSERT_TRUE(r.Finished);
        const auto source = Manifest(dir.File("src"));
        const auto target = Manifest(dir.File("dst"));
        const auto after = Contents({source, target});
        for (const auto& [hash, count] : before) {
          // Falls to 0 for a content that is gone, which is legal here for the old file under the
          // replacing rules. Losses among the sources are looked for separately below.
          const int now = after.count(hash) ? after.at(hash) : 0;
          // A copy leaves the source and adds at most one copy; a move leaves each content once.
          if (type == T::MoveOperation) {
            EXPECT_LE(now, 1) << hash;
          }
          EXPECT_LE(now, 2) << hash;
        }
        for (const auto& [path, entry] : Manifest(dir.File("src")))
          if (entry.Type == 'f') {
            // A second hard link to the same data would raise the count to 2, even though the
            // content itself looks right.
            EXPECT_EQ(entry.Links, 1u) << path;
          }
        size_t files = 0;
        for (const auto& [path, entry] : target) {
          if (entry.Type != 'f') continue;
          ++files;
          EXPECT_EQ(entry.Links, 1u) << path;
          EXPECT_EQ(path.find(".kiv-"), std::string::npos) << path;
        }
        // Every source's content is somewhere: none was written over by another source.
        for (int f = 0; f < kFolders; ++f)
          for (const std::string& name : names) {
            const std::string relative = "d" + std::to_string(f) + "/" + sub + name;
            // The manifest's keys are relative to src, so a refused or skipped source is found
            // under its own path. A source that was taken has to be searched for by content, since
            // the rule may have renamed it.
            bool found = source.count(relative) > 0;
            for (const auto& [path, entry] : target)
              if (entry.Type == 'f' && ReadText(dir.File("dst/" + path)) == relative) found = true;
            EXPECT_TRUE(found) << relative << " is lost";
          }
        // Searched by content and not by name, because RenameExisting keeps the old file under a
        // different name.
        bool oldFound = false;
        for (const auto& [path, entry] : target)
          if (entry.Type == 'f' && ReadText(dir.File("dst/" + path)) == "old") oldFound = true;
        EXPECT_EQ(oldFound, c.OldKept);
        EXPECT_EQ(files, c.TargetFiles);
        EXPECT_EQ(r.Errors.size(), c.Errors) << CollisionErrors(r);
        EXPECT_EQ(r.Skipped.size(), c.Skipped);
        // The number of errors alone would also fit an unrelated failure, so each one must give
        // the collision between sources as its reason.
        for (const auto& e : r.Errors)
          EXPECT_NE(CollisionErrorText(e).find("another source of this operation went to this destination"), std::string::npos)
              << CollisionErrorText(e);
      }
  }
}

TEST(FileOperationCollisions, ATreeTakenFileByFileOnSeveralThreadsArrivesWhole) {
  for (T type : {T::CopyOperation, T::MoveOperation}) {
    SCOPED_TRACE(type == T::MoveOperation ? "move" : "copy");
    test::TTempDir dir("kiv-tree");
    THierarchicalObjects sources;
    // 20 × 10 × 10 gives 2000 files in 200 lowest folders, handed over as single files. The
    // folders themselves are no sources, so the operation has to make them in the target, and
    // files of one folder may need it at the same moment.
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 10; ++b)
        for (int f = 0; f < 10; ++f) {
          const std::string relative = "a" + std::to_string(a) + "/b" + std::to_string(b) + "/f" + std::to_string(f) + ".txt";
          sources.push_back(FileObject(dir.Write("src/t/" + relative, relative)));
        }
    const auto before = Manifest(dir.File("src/t"));
    // The results keep their folders from "t" on; no folder of the target is there yet.
    TResult r = RunOperation(sources, Options(type, dir.File("dst"), C::ReplaceExisting, {},
                                              TFileOperation::PathLevel(dir.File("src/t"))));
    ASSERT_TRUE(r.Finished);
    EXPECT_TRUE(r.Errors.empty()) << r.Errors.size() << " failed, the first: " << (r.Errors.empty() ? "" : CollisionErrorText(r.Errors[0]));
    const auto after = Manifest(dir.File("dst/t"));
    // Equal sizes together with the lookup of every earlier path below mean that nothing is
    // missing and nothing extra was left in the target.
    EXPECT_EQ(after.size(), before.size());
    size_t differing = 0;
    for (const auto& [path, entry] : before) {
      auto found = after.find(path);
      // Compares the whole manifest entry, so a file that arrived with the wrong content or an
      // extra link counts as differing too.
      if (found == after.end() || !(found->second == entry)) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    if (type == T::MoveOperation) {
      size_t left = 0;
      // Counts files only: the test leaves open whether a move also removes the emptied source
      // folders.
      for (const auto& [path, entry] : Manifest(dir.File("src"))) left += entry.Type == 'f';
      EXPECT_EQ(left, 0u);
    }
  }
}

TEST(FileOperationCollisions, ATargetFolderThatTakesNoFilesIsNamedWithTheSystemsWords) {
  for (T type : {T::CopyOperation, T::MoveOperation}) {
    SCOPED_TRACE(type == T::MoveOperation ? "move" : "copy");
    test::TTempDir dir("kiv-refusing");
    const std::string file = dir.Write("src/f.txt", "f");
    const std::string target = dir.File("dst");
    ASSERT_TRUE(fs::create_directories(target));
    // Root writes into any folder: a read-only mount refuses it as well.
    bool mounted = false;
    std::string expected = "Permission denied: " + target;
    if (geteuid() == 0) {
      // The empty read-only tmpfs covers the target folder while it is mounted, so creating a file
      // there fails even for root. The system's reason then differs from the one for missing
      // permission, hence the second expected text.
      mounted = mount("tmpfs", target.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
      ASSERT_TRUE(mounted);
      expected = "Read-only file system: " + target;
    } else {
      // Mode 0555 leaves reading and entering allowed and takes away writing, so it is the
      // creation of the new file that gets refused.
      ASSERT_EQ(chmod(target.c_str(), 0555), 0);
    }
    const auto before = Manifest(dir.File("src"));
    TResult r = RunOperation({FileObject(file)}, Options(type, target, C::ReplaceExisting));
    // Unmounted before the assertions that follow, since a failing ASSERT leaves the test at once
    // and the mount would stay over the temporary folder. MNT_DETACH takes it out of the tree even
    // if something still holds it open.
    if (mounted) umount2(target.c_str(), MNT_DETACH);
    ASSERT_TRUE(r.Finished);
    ASSERT_EQ(r.Errors.size(), 1u);
    const std::string text = CollisionErrorText(r.Errors[0]);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(text.find("Access is denied"), std::string::npos) << text;
    EXPECT_EQ(text.find("write protected"), std::string::npos) << text;
    // Holds for the move as well: a source may not disappear when its target could not be written.
    EXPECT_EQ(Manifest(dir.File("src")), before);
  }
}

TEST(FileOperationCollisions, ZipEntriesKeepBackslashesInTheirNames) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "originals kept" : "originals deleted");
    test::TTempDir dir("kiv-zipname");
    dir.Write("s/back\\slash.txt", "b");
    // One single file in s/sub whose name is x\y\z.txt. If the backslashes were taken for
    // separators, the entry would become s/sub/x/y/z.txt.
    dir.Write("s/sub/x\\y\\z.txt", "xyz");
    const std::string zipName = dir.File("out.zip");
    TResult r = RunOperation({FolderObject(dir.File("s"))},
                             Options(T::ZipOperation, zipName, C::KeepExisting, keep ? TFileOperationFlags{F::KeepAfterZip}
                                                                                     : TFileOperationFlags{}));
    ASSERT_TRUE(r.Finished);
    EXPECT_TRUE(r.Errors.empty()) << CollisionErrors(r);
    int code = 0;
    zip_t* archive = zip_open(zipName.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(archive, nullptr);
    std::vector<std::string> entries;
    // ZIP_FL_ENC_RAW returns the names as stored, without libzip converting their encoding, so the
    // comparison is about the bytes in the archive.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
      if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) entries.emplace_back(name);
    zip_close(archive);
    std::sort(entries.begin(), entries.end());
    // The names start at the selected folder "s", and the folders have no entries of their own.
    EXPECT_EQ(entries, (std::vector<std::string>{"s/back\\slash.txt", "s/sub/x\\y\\z.txt"}));
    // Without KeepAfterZip the source is deleted once it is in the archive; with it, the source
    // stays.
    EXPECT_EQ(Exists(dir.File("s/back\\slash.txt")), keep);
  }
}

TEST(FileOperationCollisions, ErrorsAreToldInTheSystemsWords) {
  struct TCase {
    EOSError Error;
    std::string Expected;
  };
  // The expected text starts with a space, so it can be appended to other words. Its parts come in
  // a fixed order: the error's own message, the system's words, then a colon and the path. Code 5
  // without a path adds nothing to its message, while code 19 with a path adds "Read-only file
  // system: /ro".
  const std::vector<TCase> cases = {
      {EOSError::FromErrno(ENOENT, "/dst/a"), " No such file or directory: /dst/a"},
      {EOSError::FromErrno(EACCES, "/dst"), " Permission denied: /dst"},
      {EOSError::FromErrno(ENOSPC, "/dst/big"), " No space left on device: /dst/big"},
      {EOSError::FromErrno(ENAMETOOLONG), " File name too long"},
      {EOSError::CreateWithMessage("Opening failed.", 5), " Opening failed."},
      {EOSError::CreateWithMessageCodeAndPath("Opening failed.", 19, "/ro"), " Opening failed. Read-only file system: /ro"},
      // The program's own codes keep their words.
      {EOSError("The file changed since the scan.", 13), " The file changed since the scan."},
  };
  for (const TCase& c : cases) EXPECT_EQ(TFileOperation::FormatOSError(c.Error), c.Expected) << c.Error.what();
  // ErrorText translates 3 into the words for a missing file, whereas 13 gets just what the system
  // says for that number.
  EXPECT_EQ(TFileOperation::ErrorText(3), "No such file or directory");
  EXPECT_EQ(TFileOperation::ErrorText(13), SysErrorMessage(13));
}

namespace {

// The whole process (every thread: the C library passes the change to all of them) acts as
// another user while the object lives, so that permissions count even for root.
class TActingAs {
public:
  explicit TActingAs(uid_t pUser, gid_t pGroup) {
    if (geteuid() != 0) return;
    // The group has to change first: once the effective user is no longer root, the process may
    // not switch its group any more.
    fActive = setegid(pGroup) == 0 && seteuid(pUser) == 0;
  }
  ~TActingAs() {
    if (!fActive) return;
    // Goes back in the reverse order, because only root may set the group back to 0.
    EXPECT_EQ(seteuid(0), 0);
    EXPECT_EQ(setegid(0), 0);
  }
  bool Active() const { return fActive; }

private:
  bool fActive = false;
};

} // namespace

TEST(FileOperationCollisions, AFolderThatCannotBeReadIsNamedAndTheRestArrives) {
  // Root acts as nobody over a tree of nobody's; any other user's own permissions count already.
  constexpr uid_t kNobody = 65534;
  for (T type : {T::CopyOperation, T::MoveOperation}) {
    SCOPED_TRACE(type == T::MoveOperation ? "move" : "copy");
    test::TTempDir dir("kiv-unreadable", "/tmp");
    // Opens the top folder for reading and entering by others. The loop below does not change its
    // owner, since the iterator yields what is inside the folder and not the folder itself.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    dir.Write("src/sel/a.txt", "a");
    dir.Write("src/sel/open/b.txt", "b");
    dir.Write("src/sel/locked/x.txt", "x");
    ASSERT_TRUE(fs::create_directories(dir.File("dst")));
    if (geteuid() == 0) {
      for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
    }
    // Locked last, after the files are written and the owners set. With mode 0 its owner can
    // neither list nor enter it.
    ASSERT_EQ(chmod(dir.File("src/sel/locked").c_str(), 0), 0);
    TResult r;
    {
      TActingAs nobody(kNobody, kNobody);
      // An effective user of 0 at this point means that the switch did not work. Root would read
      // the locked folder regardless of its mode, so there would be nothing to test.
      if (geteuid() == 0) GTEST_SKIP() << "the test cannot act as nobody here";
      TFileOperationOptions options = Options(type, dir.File("dst"), C::KeepExisting);
      options.CreateLogFile = true;
      // Put into src because nobody owns that folder, while the top folder still belongs to root
      // and takes no new files from nobody.
      options.LogFileName = dir.File("src/operation.log");
      r = RunOperation({FolderObject(dir.File("src/sel"))}, options);
    }
    // Opened again so that x.txt can be read by the checks below and the temporary folder can be
    // cleared away.
    ASSERT_EQ(chmod(dir.File("src/sel/locked").c_str(), 0755), 0);
    ASSERT_TRUE(r.Finished);
    // One error for the folder as a whole: x.txt cannot be listed, so it does not appear as an
    // item of its own.
    ASSERT_EQ(r.Errors.size(), 1u) << CollisionErrors(r);
    EXPECT_EQ(r.Errors[0]->GetFullPath(), dir.File("src/sel/locked"));
    EXPECT_NE(CollisionErrorText(r.Errors[0]).find("Permission denied: " + dir.File("src/sel/locked")), std::string::npos)
        << CollisionErrorText(r.Errors[0]);
    EXPECT_EQ(ReadText(dir.File("dst/sel/a.txt")), "a");
    EXPECT_EQ(ReadText(dir.File("dst/sel/open/b.txt")), "b");
    EXPECT_EQ(ReadText(dir.File("src/sel/locked/x.txt")), "x");
    EXPECT_FALSE(Exists(dir.File("dst/sel/locked/x.txt")));
    // In a move, a.txt leaves the source although a neighbouring folder failed; in a copy it
    // stays.
    EXPECT_EQ(Exists(dir.File("src/sel/a.txt")), type == T::CopyOperation);
    // The operation's log names it too, in the same words.
    const std::string log = ReadText(dir.File("src/operation.log"));
    EXPECT_NE(log.find("Permission denied: " + dir.File("src/sel/locked")), std::string::npos) << log;
  }
}
