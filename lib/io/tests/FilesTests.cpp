/*
 * Checks TFile and TFileHandle against real entries that the tests make with plain POSIX calls in
 * a temporary folder, so most expected values come from the operating system and not from the code
 * under test. Results are read in three ways: as return values, as the Win32 code left in
 * GetLastOSError, and as the code RaisedCode reports for a call that raises, where 0 means nothing
 * was raised. The last error is shared state, so it is read straight after the call it belongs to.
 * Tests that need du, user attributes or a similar service skip themselves when it is absent.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "shell/namespace/Kiv.Shell.Errors.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kiv;
using kiv::testing::RaisedCode;
using kiv::testing::TTempFolder;

namespace {

// Gives these tests their own suite name; P(name) from the shared fixture builds a path inside the
// temporary folder.
class FilesTest : public kiv::testing::TFolderTest {};

} // namespace

TEST_F(FilesTest, ExistsAndAttributesOfEveryKindOfEntry) {
  kiv::testing::WriteFile(P("file"), "abc");
  kiv::testing::WriteFile(P(".hidden"), "x");
  kiv::testing::WriteFile(P("readonly"), "x");
  // Without any write bit in its mode the file reports ReadOnly, the counterpart of the Windows
  // attribute.
  chmod(P("readonly").c_str(), 0444);
  kiv::testing::WriteSparseFile(P("sparse"), 16 << 20, "end");
  mkdir(P("dir").c_str(), 0755);
  symlink("file", P("tofile").c_str());
  symlink("dir", P("todir").c_str());
  // symlink() does not look at its target, so a link to nothing can be made just like the others.
  symlink("missing", P("dangling").c_str());

  // Exists asks for a file and follows links: a folder, a link to a folder and a dangling link all
  // give false. Attributes describe the link itself and add only Directory from its target. The
  // comparison is exact, so "tofile" must not carry Archive as well.
  struct Case {
    const char* Name;
    bool Exists;
    uint32_t Attributes;
  } cases[] = {
      {"file", true, faAttr::Archive},
      {".hidden", true, faAttr::Hidden},
      {"readonly", true, faAttr::ReadOnly},
      {"sparse", true, faAttr::SparseFile},
      {"dir", false, faAttr::Directory},
      {"tofile", true, faAttr::ReparsePoint},
      {"todir", false, faAttr::ReparsePoint | faAttr::Directory},
      {"dangling", false, faAttr::ReparsePoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TFile::Exists(P(c.Name)), c.Exists);
    EXPECT_EQ(TFile::GetAttributes(P(c.Name)), c.Attributes);
  }
  EXPECT_FALSE(TFile::Exists(P("missing")));
  EXPECT_EQ(TFile::GetAttributes(P("missing")), TFile::InvalidAttributes);
  // 2 means that only the last name is missing, 3 that a folder on the way to it is missing.
  EXPECT_EQ(GetLastOSError(), 2u);
  EXPECT_EQ(TFile::GetAttributes(P("missing/deeper")), TFile::InvalidAttributes);
  EXPECT_EQ(GetLastOSError(), 3u);
  // A mount point carries the reparse bit; the root of the file system is one.
  EXPECT_EQ(TFile::GetAttributes("/") & (faAttr::Directory | faAttr::ReparsePoint),
            faAttr::Directory | faAttr::ReparsePoint);
}

// A backslash is an ordinary character in a Linux file name, so "C:\Windows\notepad.exe" would be
// a valid single name in the current folder. CreateAlways would then really create it, which is
// why such paths must be refused with code 3 before any system call sees them.
TEST_F(FilesTest, WindowsFormsNeverReachTheFileSystem) {
  for (const char* path : {"C:\\Windows\\notepad.exe", "\\\\server\\share\\file", "\\\\?\\C:\\x"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(TFile::Exists(path));
    EXPECT_EQ(TFile::GetSize(path), TFile::UnsetSize);
    // Starts at 0, a usable descriptor number, so the check below proves that a failed call stores
    // InvalidHandleValue itself.
    intptr_t handle = 0;
    EXPECT_EQ(TFile::TryCreateFile(path, FileAccess::GenericWrite, 0, FileDisposition::CreateAlways, 0, handle), 3u);
    EXPECT_EQ(handle, InvalidHandleValue);
  }
  // Nothing was created below the current folder under such a name.
  EXPECT_FALSE(TFile::Exists("C:\\Windows\\notepad.exe"));
}

TEST_F(FilesTest, OnlyTheReadOnlyBitCanBeWritten) {
  kiv::testing::WriteFile(P("f"), "x");
  // Group write is set on purpose. Setting ReadOnly takes 0664 to 0444, and clearing it adds only
  // the owner's 0200, which gives 0644; the group does not get its bit back.
  chmod(P("f").c_str(), 0664);
  TFile::AddAttributes(P("f"), faAttr::ReadOnly);
  struct stat st {};
  stat(P("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "nobody may write a read-only file";
  TFile::ClearReadOnly(P("f"));
  stat(P("f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "only the owner gets write back";

  // Hidden follows from a leading dot in the name, so it cannot be set on "f" and the request ends
  // in code 50.
  EXPECT_EQ(RaisedCode([&] { TFile::AddAttributes(P("f"), faAttr::Hidden); }), 50u);
  // Bits that are already as asked need no write.
  EXPECT_EQ(RaisedCode([&] { TFile::AddAttributes(P("f"), faAttr::Archive); }), 0u);
  // Taking away a bit that is not set succeeds as well, even one that could not be written.
  EXPECT_EQ(RaisedCode([&] { TFile::RemoveAttributes(P("f"), faAttr::Hidden); }), 0u);
  EXPECT_EQ(RaisedCode([&] { TFile::AddAttributes(P("missing"), faAttr::ReadOnly); }), 2u);
}

// Sizes and sizes on disk agree with du, entry by entry, on a tree of sparse files, hard links,
// symbolic links and a folder deeper than PATH_MAX.
TEST_F(FilesTest, SizesAgreeWithDuOnAFixtureTree) {
  std::string tree = P("tree");
  mkdir(tree.c_str(), 0755);
  kiv::testing::WriteFile(tree + "/small", "hello");
  kiv::testing::WriteFile(tree + "/empty", "");
  // 10000 bytes do not fill whole blocks. With blocks of 4096 the file takes 12288 on disk, so a
  // mix-up of size and allocated size shows.
  kiv::testing::WriteFile(tree + "/block", std::string(10000, 'b'));
  kiv::testing::WriteSparseFile(tree + "/sparse", 64 << 20, std::string(5000, 's'));
  link((tree + "/block").c_str(), (tree + "/hardlink").c_str());
  symlink("small", (tree + "/symlink").c_str());
  // File systems such as ext4 keep a short target in the inode; 300 characters are too long for
  // that, so this link occupies disk space of its own.
  symlink(std::string(300, 'x').c_str(), (tree + "/longlink").c_str());
  std::string deep = kiv::testing::MakeDeepFolder(tree);
  ASSERT_GT(deep.size(), static_cast<size_t>(PATH_MAX));
  {
    std::string name;
    // The whole path is longer than a system call accepts. The helper therefore opens the parent
    // folder and hands back the last name, which openat() resolves relative to that descriptor.
    int dir = kiv::testing::OpenDeepParent(deep + "/deepfile", name);
    ASSERT_GE(dir, 0);
    int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string data(12345, 'z');
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    close(dir);
  }

  // Maps each path to the byte count du prints before the tab, so "10000\t/t/block" becomes
  // sizes["/t/block"] = 10000. The option -a lists files too, and -l counts a hard-linked file
  // under each of its names, without which one of "block" and "hardlink" would be left out. A
  // failed command gives an empty map, which leads to the skip below.
  auto readDu = [&](const std::string& pOptions) {
    std::string out;
    std::map<std::string, int64_t> sizes;
    if (!kiv::testing::RunCommand("du -a -l " + pOptions + " " + kiv::testing::Quoted(tree), out)) return sizes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      size_t tab = line.find('\t');
      if (tab != std::string::npos) sizes[line.substr(tab + 1)] = std::stoll(line.substr(0, tab));
    }
    return sizes;
  };
  // -B1 reports the space occupied in units of one byte, -b the apparent size in bytes.
  std::map<std::string, int64_t> allocated = readDu("-B1");
  std::map<std::string, int64_t> apparent = readDu("-b");
  if (allocated.empty() || apparent.empty()) GTEST_SKIP() << "du is not available";

  int compared = 0;
  for (const auto& [path, bytes] : allocated) {
    // Folders are left out because du adds up their contents, while TFile reports 0 for a folder.
    if (TFile::GetAttributes(path) & faAttr::Directory) continue;
    // The deep path has thousands of characters, so only its last 80 go into the trace.
    SCOPED_TRACE(path.size() > 80 ? "..." + path.substr(path.size() - 80) : path);
    EXPECT_EQ(TFile::GetAllocatedSize(path, false), bytes);
    // operator[] yields 0 for a path the second du run did not list, so such an entry fails here
    // unless its size is 0.
    EXPECT_EQ(TFile::GetSize(path), apparent[path]);
    ++compared;
  }
  // The eight are small, empty, block, sparse, hardlink, symlink, longlink and deepfile. The count
  // guards against a loop that passes because it compared too little.
  EXPECT_EQ(compared, 8) << "every file and link below the tree, the deep one included";
  EXPECT_EQ(TFile::GetSize(deep + "/deepfile"), 12345);
  EXPECT_EQ(TFile::GetLinkCount(tree + "/hardlink", 0), 2u);
  EXPECT_EQ(TFile::GetLinkCount(tree + "/small", 0), 1u);
  // The second argument is the answer for a file that cannot be queried, here 7.
  EXPECT_EQ(TFile::GetLinkCount(tree + "/missing", 7), 7u);
  EXPECT_TRUE(TFile::IsEmptyFile(tree + "/empty", false));
  EXPECT_FALSE(TFile::IsEmptyFile(tree + "/sparse", true)) << "a sparse file with data is not empty";
  EXPECT_TRUE(TFile::IsEmptyFile(tree + "/missing", true));
}

TEST_F(FilesTest, FolderSizesAndUnknownSizes) {
  mkdir(P("dir").c_str(), 0755);
  EXPECT_EQ(TFile::GetSize(P("dir")), 0);
  EXPECT_EQ(TFile::GetAllocatedSize(P("dir"), false), 0);
  // The second argument is either a flag or an attribute mask the caller already holds. With a
  // mask, Directory gives 0 even for a path that does not exist, and UnsetAttributes leaves the
  // size unknown.
  EXPECT_EQ(TFile::GetAllocatedSize(P("missing"), faAttr::Directory), 0) << "the attributes decide without a query";
  EXPECT_EQ(TFile::GetAllocatedSize(P("missing"), 0x1000u), 1) << "an offline file that cannot be read";
  EXPECT_EQ(TFile::GetAllocatedSize(P("missing"), TFile::UnsetAttributes), TFile::UnsetSize);
  EXPECT_EQ(TFile::GetAllocatedSize(P("missing"), true), TFile::UnsetSize);
  // With true as second argument GetSize raises the error; without it the caller gets UnsetSize.
  EXPECT_EQ(RaisedCode([&] { TFile::GetSize(P("missing"), true); }), 2u);
  EXPECT_EQ(RaisedCode([&] { TFile::GetSize(P("no/such"), true); }), 3u);
  EXPECT_EQ(RaisedCode([&] { TFile::GetCompressionKind(P("missing")); }), 2u);
  kiv::testing::WriteFile(P("plain"), "x");
  EXPECT_EQ(TFile::GetCompressionKind(P("plain")), 6u);
}

TEST_F(FilesTest, IdentityIsTheInodeNumber) {
  kiv::testing::WriteFile(P("f"), "x");
  struct stat st {};
  ASSERT_EQ(stat(P("f").c_str(), &st), 0);
  EXPECT_EQ(TFile::GetFileReference(P("f")), static_cast<uint64_t>(st.st_ino));
  // A file reference keeps the record number in its low 48 bits and a sequence number in the upper
  // 16. The mask drops the upper part, as 0x0003000000001234 becomes 0x1234 below.
  EXPECT_EQ(GetFileRecordNumber(P("f")), static_cast<uint64_t>(st.st_ino) & 0xFFFFFFFFFFFFull);
  // A drive root needs no entry on disk: it gets a fixed reference with sequence 5 and record 5,
  // the record NTFS uses for its root folder.
  EXPECT_EQ(TFile::GetFileReference("C:\\"), 0x0005000000000005ull);
  EXPECT_EQ(GetFileRecordNumber("C:\\"), 5u);
  EXPECT_EQ(FileReferenceToRecordNumber(0x0003000000001234ull), 0x1234u);
  // The all-ones value passes through whole instead of being masked to 48 bits, so it stays
  // distinguishable from a real record number.
  EXPECT_EQ(FileReferenceToRecordNumber(UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(RaisedCode([&] { TFile::GetFileReference(P("missing")); }), 2u);
}

TEST_F(FilesTest, DeleteRemovesOneFileAndOptionallyItsEmptiedFolders) {
  EXPECT_EQ(TFile::TryDelete(P("missing"), true), 2u) << "even with force";
  mkdir(P("dir").c_str(), 0755);
  EXPECT_EQ(TFile::TryDelete(P("dir"), false), 5u) << "a folder is no file";

  kiv::testing::WriteFile(P("readonly"), "x");
  chmod(P("readonly").c_str(), 0444);
  // No force is needed, because unlink() asks for write permission on the folder and not on the
  // file.
  EXPECT_EQ(TFile::TryDelete(P("readonly"), false), 0u);

  symlink("dir", P("link").c_str());
  EXPECT_EQ(TFile::TryDelete(P("link"), false), 0u);
  struct stat st {};
  EXPECT_EQ(stat(P("dir").c_str(), &st), 0) << "the link's target stays";

  std::string keep = P("keep");
  mkdir(keep.c_str(), 0755);
  kiv::testing::WriteFile(keep + "/other", "x");
  mkdir((keep + "/a").c_str(), 0755);
  mkdir((keep + "/a/b").c_str(), 0755);
  kiv::testing::WriteFile(keep + "/a/b/last", "x");
  // Starts at -1 so that a count the call never wrote cannot pass for a result.
  int removed = -1;
  // Removing "last" empties b, and removing b empties a, which makes two folders. The climb ends
  // at keep, because "other" is still in it.
  TFile::Delete(keep + "/a/b/last", false, true, &removed);
  EXPECT_EQ(removed, 2);
  EXPECT_NE(stat((keep + "/a").c_str(), &st), 0);
  EXPECT_EQ(stat(keep.c_str(), &st), 0) << "the first folder that still has entries stays";
  EXPECT_FALSE(TFile::ScheduleDeleteOnReboot(keep + "/other"));
}

TEST_F(FilesTest, DeepPathsWorkBeyondPathMax) {
  std::string deep = kiv::testing::MakeDeepFolder(fTemp.Path());
  std::string file = deep + "/f";
  intptr_t handle = InvalidHandleValue;
  ASSERT_EQ(TFile::TryCreateFile(file, FileAccess::GenericWrite, 0, FileDisposition::CreateNew, 0, handle), 0u);
  // On this platform the handle is a file descriptor, so after the cast it works with write(),
  // read() and fstatat().
  ASSERT_EQ(write(static_cast<int>(handle), "abc", 3), 3);
  TFile::CloseHandle(handle);
  EXPECT_TRUE(TFile::Exists(file));
  EXPECT_EQ(TFile::GetSize(file), 3);
  EXPECT_EQ(TFile::GetAttributes(file), faAttr::Archive);
  TByHandleFileInformation info;
  TFile::GetFileInformation(file, info);
  EXPECT_EQ(info.FileSize, 3u);
  EXPECT_EQ(info.NumberOfLinks, 1u);
  EXPECT_EQ(TFile::GetOpenForReadError(file), 0u);
  EXPECT_EQ(TFile::GetOpenForReadError(deep + "/missing/f"), 3u);
  TFile::Delete(file);
  EXPECT_FALSE(TFile::Exists(file));
}

// A folder opens only with BackupSemantics, otherwise the answer is 5. CreateNew on an existing
// file gives 183, and 9, which is no known disposition, gives 87.
TEST_F(FilesTest, CreateFileMapsTheWindowsOpenRules) {
  mkdir(P("dir").c_str(), 0755);
  kiv::testing::WriteFile(P("f"), "x");
  symlink("f", P("link").c_str());
  intptr_t h = InvalidHandleValue;
  EXPECT_EQ(TFile::TryCreateFile(P("dir"), FileAccess::GenericRead, 0, FileDisposition::OpenExisting, 0, h), 5u);
  EXPECT_EQ(TFile::TryCreateFile(P("dir"), FileAccess::GenericRead, 0, FileDisposition::OpenExisting,
                                 FileFlag::BackupSemantics, h),
            0u);
  TFile::CloseHandle(h);
  EXPECT_EQ(TFile::TryCreateFile(P("f"), FileAccess::GenericWrite, 0, FileDisposition::CreateNew, 0, h), 183u);
  EXPECT_EQ(TFile::TryCreateFile(P("f"), FileAccess::GenericRead, 0, 9, 0, h), 87u);

  intptr_t info = TFile::OpenForInformation(P("link"));
  ASSERT_NE(info, InvalidHandleValue);
  struct stat st {};
  // An empty path with AT_EMPTY_PATH queries the descriptor itself, so the result tells what was
  // opened and not what the link leads to.
  ASSERT_EQ(fstatat(static_cast<int>(info), "", &st, AT_EMPTY_PATH), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is opened";
  TFile::CloseHandle(info);

  intptr_t reading = TFile::OpenForReading(P("f"), true);
  ASSERT_NE(reading, InvalidHandleValue);
  char c = 0;
  EXPECT_EQ(read(static_cast<int>(reading), &c, 1), 1);
  EXPECT_EQ(c, 'x');
  TFile::CloseHandle(reading);
}

TEST_F(FilesTest, OwnedHandles) {
  kiv::testing::WriteFile(P("f"), "data");
  Ref<IHandle> h = TFileHandle::Construct(P("f"));
  ASSERT_TRUE(h->IsValid());
  EXPECT_NO_THROW(h->CheckValid());
  char buffer[4];
  EXPECT_EQ(pread(static_cast<int>(h->GetHandle()), buffer, 4, 0), 4);
  h->Dispose();
  EXPECT_FALSE(h->IsValid());

  // Construct does not raise for a missing file. It returns an invalid handle, and the reason
  // surfaces as code 2 once CheckValid is called.
  Ref<IHandle> missing = TFileHandle::Construct(P("missing"));
  EXPECT_FALSE(missing->IsValid());
  EXPECT_EQ(RaisedCode([&] { missing->CheckValid(); }), 2u);
  EXPECT_EQ(TFileHandle::InvalidHandle()->GetHandle(), InvalidHandleValue);
}

TEST_F(FilesTest, NamedStreamsAreUserAttributes) {
  kiv::testing::WriteFile(P("f"), "x");
  // 14 is the length of "[ZoneTransfer]" without a terminating null; this is the number the size
  // checks below expect.
  if (setxattr(P("f").c_str(), "user.Zone.Identifier", "[ZoneTransfer]", 14, 0) != 0)
    GTEST_SKIP() << "no user attributes on this file system";
  // An empty stream adds nothing, so the total stays 14.
  setxattr(P("f").c_str(), "user.empty", "", 0, 0);
  EXPECT_EQ(TFile::GetAlternateStreamsSize(P("f")), 14);
  // The call adds to total instead of overwriting it: 100 + 14 = 114. Callers have to set it to a
  // start value first.
  int64_t total = 100;
  bool hasStreams = false;
  EXPECT_EQ(TFile::GetLinkCountAndStreams(P("f"), total, hasStreams), 1u);
  EXPECT_EQ(total, 114);
  EXPECT_TRUE(hasStreams);

  intptr_t h = TFile::OpenForInformation(P("f"));
  int64_t sizes = 0, allocation = 0;
  EXPECT_TRUE(TFile::GetStreamInformation(h, 4096, sizes, allocation));
  EXPECT_EQ(sizes, 14);
  EXPECT_EQ(allocation, 0);
  TFile::CloseHandle(h);

  kiv::testing::WriteFile(P("plain"), "x");
  total = 0;
  // hasStreams is still true from the earlier call, so the check also proves that the flag is
  // written when there are no streams.
  TFile::GetLinkCountAndStreams(P("plain"), total, hasStreams);
  EXPECT_FALSE(hasStreams);
}

TEST_F(FilesTest, FindFirstFileListsOrTellsWhy) {
  mkdir(P("dir").c_str(), 0755);
  EXPECT_EQ(TFile::GetFindFirstError(P("dir") + "/*"), 0u) << "an empty folder still lists its own entry";
  // For a pattern the missing name is the folder to search, hence 3; without a pattern the missing
  // name is the entry itself, hence 2.
  EXPECT_EQ(TFile::GetFindFirstError(P("missing") + "/*"), 3u);
  EXPECT_EQ(TFile::GetFindFirstError(P("missing")), 2u);
  kiv::testing::WriteFile(P("dir/a.txt"), "x");
  kiv::testing::WriteFile(P("dir/b.log"), "x");
  TFindData data;
  ASSERT_TRUE(TFile::FindFirstFile(P("dir") + "/*.log", data));
  EXPECT_EQ(data.FileName, "b.log");
  EXPECT_EQ(data.FileAttributes, faAttr::Archive);
  EXPECT_FALSE(TFile::FindFirstFile(P("dir") + "/*.doc", data));
  EXPECT_EQ(GetLastOSError(), 2u);
  symlink("dir", P("link").c_str());
  ASSERT_TRUE(TFile::FindFirstFile(P("link"), data));
  // As in the Win32 structure, Reserved0 holds the reparse tag when the entry is a link. The link
  // is reported, not the folder behind it.
  EXPECT_EQ(data.Reserved0, IO_REPARSE_TAG_SYMLINK);
}

TEST_F(FilesTest, LocksAreOpenRefusalsAndForeignLocks) {
  kiv::testing::WriteFile(P("f"), "x");
  mkdir(P("dir").c_str(), 0755);
  EXPECT_FALSE(TFile::IsLocked(P("f"), false));
  EXPECT_FALSE(TFile::IsLocked(P("f"), true));
  EXPECT_FALSE(TFile::IsLocked(P("dir"), true));
  // For a missing file the second argument decides: false reports it as not locked, true as
  // locked.
  EXPECT_FALSE(TFile::IsLocked(P("missing"), false));
  EXPECT_TRUE(TFile::IsLocked(P("missing"), true));

  int holder = open(P("f").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  // Start and length stay 0, which for fcntl() means the whole file. An open file description lock
  // also requires the zero in l_pid.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK ties the lock to this open file and not to the process. A classic F_SETLK lock
  // would not conflict with a second open in the same process, so the test could not see it.
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &lock), 0);
  EXPECT_TRUE(TFile::IsLocked(P("f"), false)) << "another open file holds a lock on it";
  // Closing the only descriptor of this open file releases the lock.
  close(holder);
  EXPECT_FALSE(TFile::IsLocked(P("f"), false));
  EXPECT_EQ(TFile::GetOpenForReadError(P("missing")), 2u);
}

TEST(FilesExtensions, ExtensionTests) {
  struct Case {
    const char* Path;
    bool Office, Excel, Image, Html;
  } cases[] = {
      {"/r/report.docx", true, false, false, false}, {"/r/drawing.VDX", true, false, false, false},
      {"/r/old.doc", false, false, false, false},    {"/r/sheet.XLSM", true, true, false, false},
      {"/r/sheet.xls", false, true, false, false},   {"/r/photo.JPEG", false, false, true, false},
      {"/r/page.htm", false, false, false, true},    {"/r/docx", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(TFile::IsOfficeXmlFile(c.Path), c.Office);
    EXPECT_EQ(TFile::IsExcelFile(c.Path), c.Excel);
    EXPECT_EQ(TFile::IsImageFile(c.Path), c.Image);
    EXPECT_EQ(TFile::IsHtmlFile(c.Path), c.Html);
  }
  EXPECT_TRUE(TFile::HasExtension("/a/B.Zip", "zip"));
  // Extensions may be given with or without their dot.
  EXPECT_TRUE(TFile::HasAnyExtension("/a/b.tar", {".zip", "TAR"}));
}
