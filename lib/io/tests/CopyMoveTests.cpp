/*
 * Copies, moves and re-owns files through TFile on a real file system, then checks the result with
 * direct system calls, so a mistake in the library cannot hide itself. Work happens below the
 * temporary folder of the fixture, where P() places a relative name. The tests on
 * CrossFileSystemTest mount a small tmpfs there, which rules out a plain rename and makes a move
 * copy the data and delete the source. Refusals are compared by the number RaisedCode yields,
 * followed by a look at what is left on disk.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.Security.User.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace kiv;
using kiv::testing::RaisedCode;
using kiv::testing::EntryExists;
using kiv::testing::ReadFileText;
using kiv::testing::WriteFile;

namespace {

// Uses lstat so that a symbolic link is reported as itself and not as its target. The struct
// starts zeroed, so a path that cannot be read shows mode 0 and owner 0; owner 0 alone does not
// prove that the file exists.
struct stat StatOf(const std::string& pPath) {
  struct stat st {};
  lstat(pPath.c_str(), &st);
  return st;
}

// Gives user 12345 read access through the file's access list; false where the file system keeps
// no lists.
bool AddUserEntry(const std::string& pPath) {
  // The m:: mask is needed because the list names a user; without it the list is not valid and
  // acl_set_file refuses it.
  acl_t acl = acl_from_text("u::rw-,u:12345:r--,g::r--,m::r--,o::---");
  if (!acl) return false;
  bool ok = acl_set_file(pPath.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return ok;
}

// Searches the long text form of the list. libacl prints an account name instead of the number
// where one exists, so the match relies on 12345 having no account.
bool HasUserEntry(const std::string& pPath) {
  acl_t acl = acl_get_file(pPath.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return false;
  char* text = acl_to_text(acl, nullptr);
  bool found = text && std::string(text).find("user:12345:r--") != std::string::npos;
  acl_free(text);
  acl_free(acl);
  return found;
}

// The iterator gives no fixed order, so compare the result only with an empty list or a single
// name, or sort it first.
std::vector<std::string> Entries(const std::string& pFolder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(pFolder)) names.push_back(e.path().filename());
  return names;
}

class CopyMoveTest : public kiv::testing::TFolderTest {};

// A tmpfs of its own below the temporary folder, so moves cross file systems.
class CrossFileSystemTest : public kiv::testing::TFolderTest {
protected:
  // Makes just the mount point. Mounting waits for Mount(), because each test picks its own size.
  void SetUp() override {
    TFolderTest::SetUp();
    fMount = P("tmpfs");
    mkdir(fMount.c_str(), 0755);
  }
  void TearDown() override {
    // Detaching works even while something below the mount is still open, where a plain unmount
    // would fail as busy. The flag keeps a skipped test from unmounting what it never mounted.
    if (fMounted) umount2(fMount.c_str(), MNT_DETACH);
  }
  // Skips the test where this process may not mount.
  bool Mount(const char* pSize) {
    if (mount("tmpfs", fMount.c_str(), "tmpfs", 0, (std::string("size=") + pSize).c_str()) != 0) return false;
    fMounted = true;
    return true;
  }
  std::string fMount;
  bool fMounted = false;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on.
#define MOUNT_OR_SKIP(size)                                                                                            \
  if (!Mount(size)) GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN: " << strerror(errno)

} // namespace

TEST_F(CopyMoveTest, CopyKeepsContentModeTimesAndCreatesMissingFolders) {
  WriteFile(P("src.txt"), "payload");
  chmod(P("src.txt").c_str(), 0640);
  const struct timespec times[2] = {{1000000000, 0}, {1100000000, 500}};
  utimensat(AT_FDCWD, P("src.txt").c_str(), times, 0);
  setxattr(P("src.txt").c_str(), "user.stream", "abc", 3, 0);
  mkdir(P("dest").c_str(), 0755);
  // These dates must be set before the copies, since each new entry in dest changes its
  // modification time; the last check of the test looks for this value.
  const struct timespec folderTimes[2] = {{900000000, 0}, {900000000, 0}};
  utimensat(AT_FDCWD, P("dest").c_str(), folderTimes, 0);

  // Neither a nor b exists yet, so both folders have to be made before the file can be written.
  TFile::Copy(P("src.txt"), P("dest/a/b/copy.txt"), true, false, true);
  EXPECT_EQ(ReadFileText(P("dest/a/b/copy.txt")), "payload");
  struct stat st = StatOf(P("dest/a/b/copy.txt"));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
  char value[8] = {};
  // The attribute is stored as three bytes without a terminator; the zeroed buffer supplies the
  // one EXPECT_STREQ needs.
  EXPECT_EQ(getxattr(P("dest/a/b/copy.txt").c_str(), "user.stream", value, sizeof value), 3);
  EXPECT_STREQ(value, "abc");
  // No temporary copy is left beside the target.
  EXPECT_EQ(Entries(P("dest/a/b")), std::vector<std::string>{"copy.txt"});

  // An existing folder as target receives the file under its own name.
  mkdir(P("into").c_str(), 0755);
  TFile::Copy(P("src.txt"), P("into"), false, false, false);
  EXPECT_EQ(ReadFileText(P("into/src.txt")), "payload");

  // The dates of the target folder are put back after the copy.
  TFile::Copy(P("src.txt"), P("dest/second.txt"), true, false, true);
  // Both copies touched dest, the first by adding folder a and the second by adding second.txt, so
  // the old date shows only if it was restored.
  EXPECT_EQ(StatOf(P("dest")).st_mtim.tv_sec, 900000000);
}

TEST_F(CopyMoveTest, CopyRefusalsLeaveTheTargetAlone) {
  WriteFile(P("src"), "new");
  WriteFile(P("old"), "old");
  // The third argument makes Copy refuse an existing target; with false, as in the next call, the
  // target is overwritten. Copy reports this case as 80, whereas Move reports an occupied target
  // as 183.
  EXPECT_EQ(RaisedCode([&] { TFile::Copy(P("src"), P("old"), true, false, false); }), 80u);
  EXPECT_EQ(ReadFileText(P("old")), "old");
  TFile::Copy(P("src"), P("old"), false, false, false);
  EXPECT_EQ(ReadFileText(P("old")), "new");
  EXPECT_EQ(RaisedCode([&] { TFile::Copy(P("missing"), P("x"), false, false, false); }), 2u);
  EXPECT_FALSE(EntryExists(P("x")));
  try {
    TFile::Copy("", P("x"), false, false, false);
    ADD_FAILURE();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "The parameters pFromFile and pToFile may not be empty.");
  }
  try {
    TFile::Move(P("src"), "");
    ADD_FAILURE();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "The parameters pFileName and pNewFileName may not be empty.");
  }
}

TEST_F(CopyMoveTest, CopyWithSecurityKeepsOwnerAndAccessList) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteFile(P("src"), "x");
  ASSERT_EQ(chown(P("src").c_str(), 12345, 12345), 0);
  bool withList = AddUserEntry(P("src"));
  TFile::Copy(P("src"), P("copy"), true, true, false);
  EXPECT_EQ(StatOf(P("copy")).st_uid, 12345u);
  if (withList) {
    EXPECT_TRUE(HasUserEntry(P("copy")));
  }
  // Without keeping security the copy belongs to the caller.
  TFile::Copy(P("src"), P("plain"), true, false, false);
  // The test runs as root here, so owner 0 instead of 12345 shows that the source's owner was not
  // carried over.
  EXPECT_EQ(StatOf(P("plain")).st_uid, geteuid());
}

TEST_F(CopyMoveTest, MoveOptionsOnOneFileSystem) {
  WriteFile(P("a"), "1");
  WriteFile(P("b"), "2");
  EXPECT_EQ(RaisedCode([&] { TFile::Move(P("a"), P("b")); }), 183u);
  EXPECT_EQ(ReadFileText(P("a")), "1");
  TMoveOptions replace = TMoveOptions::Create(false, false, TLinkType::ltNone, false, true, false,
                                              MoveFileFlag::ReplaceExisting);
  TFile::Move(P("a"), P("b"), replace);
  EXPECT_EQ(ReadFileText(P("b")), "1");
  EXPECT_FALSE(EntryExists(P("a")));

  // The emptied source folders go; a link may stay at the old place.
  mkdir(P("deep").c_str(), 0755);
  mkdir(P("deep/er").c_str(), 0755);
  WriteFile(P("deep/er/f"), "f");
  TMoveOptions tidy = TMoveOptions::Create(false, false, TLinkType::ltNone, true, true, false, 0);
  TFile::Move(P("deep/er/f"), P("new/place/f"), tidy);
  // Move writes its results into the options object. Removing er leaves deep empty, so both go and
  // the count is 2; the folder above still holds b and new.
  EXPECT_EQ(tidy.DeletedFolderCount, 2);
  EXPECT_FALSE(EntryExists(P("deep")));
  EXPECT_EQ(ReadFileText(P("new/place/f")), "f");

  TMoveOptions link = TMoveOptions::Create(false, true, TLinkType::ltSymbolicLink, false, true, false, 0);
  TFile::Move(P("new/place/f"), P("g"), link);
  EXPECT_EQ(link.LinkType, TLinkType::ltSymbolicLink);
  EXPECT_TRUE(S_ISLNK(StatOf(P("new/place/f")).st_mode));
  EXPECT_EQ(ReadFileText(P("new/place/f")), "f");
}

TEST_F(CrossFileSystemTest, MoveToAnotherFileSystemKeepsEverything) {
  MOUNT_OR_SKIP("16m");
  WriteFile(P("src"), std::string(300000, 'z'));
  chmod(P("src").c_str(), 0604);
  ASSERT_EQ(chown(P("src").c_str(), 12345, 23456), 0);
  const struct timespec times[2] = {{1200000000, 0}, {1300000000, 0}};
  utimensat(AT_FDCWD, P("src").c_str(), times, 0);
  bool withList = AddUserEntry(P("src"));
  setxattr(P("src").c_str(), "user.note", "n", 1, 0);
  // The link stores the relative name src, and src is moved away first. The link then dangles, so
  // only a move that does not follow it can succeed.
  symlink("src", P("link").c_str());
  // A throwaway file finds out whether the tmpfs stores access lists, as it may differ from the
  // source's file system in this.
  WriteFile(fMount + "/probe", "");
  const bool targetKeepsLists = AddUserEntry(fMount + "/probe");
  unlink((fMount + "/probe").c_str());

  TFile::Move(P("src"), fMount + "/moved");
  EXPECT_FALSE(EntryExists(P("src")));
  const std::string moved = fMount + "/moved";
  EXPECT_EQ(ReadFileText(moved), std::string(300000, 'z'));
  struct stat st = StatOf(moved);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, 23456u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);
  if (withList && targetKeepsLists) {
    EXPECT_TRUE(HasUserEntry(moved));
  }
  char note[4] = {};
  // Not every tmpfs accepts user attributes, so the value is compared only where it can be read.
  if (getxattr(moved.c_str(), "user.note", note, sizeof note) >= 0) {
    EXPECT_STREQ(note, "n");
  }

  // A symbolic link moves as a link.
  TFile::Move(P("link"), fMount + "/link");
  EXPECT_TRUE(S_ISLNK(StatOf(fMount + "/link").st_mode));
  EXPECT_FALSE(EntryExists(P("link")));

  // A flagged move that does not allow copying refuses another file system.
  WriteFile(P("stay"), "s");
  TMoveOptions noCopy = TMoveOptions::Create(false, false, TLinkType::ltNone, false, true, false,
                                             MoveFileFlag::ReplaceExisting);
  EXPECT_EQ(RaisedCode([&] { TFile::Move(P("stay"), fMount + "/stay", noCopy); }), 17u);
  EXPECT_EQ(ReadFileText(P("stay")), "s");
}

TEST_F(CrossFileSystemTest, FailedMoveLeavesTheSourceAndNoPartialCopy) {
  MOUNT_OR_SKIP("64k");
  // One MiB is sixteen times the 64k of the mount, so writing runs out of room part way through.
  const std::string content(1 << 20, 'q');
  WriteFile(P("big"), content);
  EXPECT_EQ(RaisedCode([&] { TFile::Move(P("big"), fMount + "/big"); }), 112u);
  EXPECT_EQ(ReadFileText(P("big")), content);
  // Listing the whole mount also catches a leftover under a temporary name, which a check for big
  // alone would miss.
  EXPECT_TRUE(Entries(fMount).empty());
  // The same for a copy.
  EXPECT_EQ(RaisedCode([&] { TFile::Copy(P("big"), fMount + "/big", false, false, false); }), 112u);
  EXPECT_TRUE(Entries(fMount).empty());
}

TEST_F(CopyMoveTest, OwnersAreReadAndSet) {
  WriteFile(P("f"), "x");
  // The identifier is a fixed prefix followed by the user number, so user 1000 gives
  // S-1-22-1-1000.
  EXPECT_EQ(TFile::GetOwnerSidString(P("f")), "S-1-22-1-" + std::to_string(geteuid()));
  EXPECT_FALSE(TFile::GetOwner(P("f")).empty());
  EXPECT_EQ(TFile::GetOwner("\\\\server"), "");
  EXPECT_EQ(TFile::GetOwner("\\\\"), "");
  // A missing file is reported in three ways: GetOwner returns a text that starts with "Error: ",
  // GetOwnerName raises, and GetOwnerSidString returns an empty string.
  EXPECT_EQ(TFile::GetOwner(P("missing")).rfind("Error: ", 0), 0u) << TFile::GetOwner(P("missing"));
  EXPECT_EQ(RaisedCode([&] { TFile::GetOwnerName(P("missing")); }), 2u);
  EXPECT_EQ(TFile::GetOwnerSidString(P("missing")), "");
  if (geteuid() == 0) {
    TSidValue user = TSidValue::ForUser(12345);
    TFile::SetOwnerSid(P("f"), user.Data());
    EXPECT_EQ(StatOf(P("f")).st_uid, 12345u);
    // The file belongs to 12345 at this point, so owner 0 afterwards shows that ownership really
    // changed hands.
    EXPECT_TRUE(TFile::TryTakeOwnership(P("f")));
    EXPECT_EQ(StatOf(P("f")).st_uid, 0u);
  }
  EXPECT_FALSE(TFile::TryTakeOwnership(P("missing")));
}
