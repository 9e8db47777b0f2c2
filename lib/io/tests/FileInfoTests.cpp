/*
 * Creates real files in a temporary folder and checks what the metadata functions report for them,
 * mostly from one table of path, column and expected value. Columns are given as view types and
 * turned into shell column ids on the way, while the volume columns are asked for by id directly.
 * The last test needs no file: it turns mode bits into listing text and that text into octal
 * digits.
 */
#include "testsupport/Kiv.Test.Text.h"
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/core/Kiv.Enumerators.ViewType.h"
#include "lib/core/Kiv.HashUtils.h"
#include "lib/io/Kiv.IO.FileInfo.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.StringUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kiv;
using kiv::testing::WriteFile;

namespace {

TVariant Value(const std::string& pPath, TViewType pViewType) {
  return GetMetaDataForFile(pPath, TMetaDataHelper::FromViewType(pViewType));
}

class FileInfoTest : public kiv::testing::TFolderTest {
protected:
  // Runs after each test, so that nothing passed to SetOfflineFilesMayBeRead outlasts the test
  // that set it. The base fixture declares only SetUp, so it has no clean-up to chain to.
  void TearDown() override { SetOfflineFilesMayBeRead(nullptr); }
};

} // namespace

TEST_F(FileInfoTest, ValuesOfRealFiles) {
  WriteFile(P("one.txt"), "x");
  WriteFile(P("four.bin"), std::string(4096, 'a'));
  WriteFile(P("empty.dat"), "");
  kiv::testing::WriteSparseFile(P("sparse.txt"), 1 << 20, "tail");
  // The second name raises the link count of four.bin to 2, the value expected for vt_Hardlinks.
  link(P("four.bin").c_str(), P("second-link").c_str());
  setxattr(P("one.txt").c_str(), "user.stream", "12345", 5, 0);
  // The target is stored as a relative name: vt_LinkTarget must return it as stored,
  // vt_EffectiveFullPath as the full path of one.txt.
  symlink("one.txt", P("link").c_str());
  // utimensat takes the access time first and the modification time second, so vt_LastChange has
  // to give 1600000000. The content is written earlier because a write would move the modification
  // time to now.
  const struct timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
  utimensat(AT_FDCWD, P("one.txt").c_str(), times, 0);

  using VT = TViewType;
  // The vt_CDSize rows show sizes rounded up to multiples of 2048: 1 byte counts as 2048, while
  // 4096 is already a multiple and stays.
  struct Case {
    std::string Path;
    VT ViewType;
    // Null stands for a column without a value, "" for a value that is empty: vt_OfficeAuthor of a
    // text file is the first, vt_Version the second.
    TVariant Expected;
  } cases[] = {
      {P("one.txt"), VT::vt_Name, "one.txt"},
      {P("one.txt"), VT::vt_Size, 1},
      {P("one.txt"), VT::vt_CDSize, 2048},
      {P("four.bin"), VT::vt_CDSize, 4096},
      {P("one.txt"), VT::vt_Files, 1},
      {P("one.txt"), VT::vt_Extension, ".txt"},
      {P("one.txt"), VT::vt_NameWithoutExtension, P("one")},
      {P("one.txt"), VT::vt_PathWithoutName, fTemp.Path() + "/"},
      {P("one.txt"), VT::vt_PathLength, static_cast<int64_t>(test::Utf16Units(P("one.txt")))},
      {P("one.txt"), VT::vt_PathDelimiter, "/"},
      {P("one.txt"), VT::vt_ADS, 5},
      {P("four.bin"), VT::vt_Hardlinks, 2},
      {P("empty.dat"), VT::vt_CompressionRate, 0},
      {P("one.txt"), VT::vt_MD5, "9DD4E461268C8034F5C8564E155C67A6"},
      {P("one.txt"), VT::vt_OwnerSID, "S-1-22-1-" + std::to_string(geteuid())},
      {P("link"), VT::vt_LinkTarget, "one.txt"},
      {P("link"), VT::vt_EffectiveFullPath, P("one.txt")},
      {P("one.txt"), VT::vt_EffectiveFullPath, P("one.txt")},
      {P("one.txt"), VT::vt_Error, TVariant::Null()},
      {P("missing"), VT::vt_Hardlinks, TVariant::Null()},
      {P("missing"), VT::vt_LastChange, TVariant::Null()},
      {P("one.txt"), VT::vt_OfficeAuthor, TVariant::Null()},
      {P("one.txt"), VT::vt_Version, ""},
  };
  for (const Case& c : cases) {
    TVariant value = Value(c.Path, c.ViewType);
    EXPECT_EQ(value.VarType() == TVarType::varNull, c.Expected.IsNull()) << c.Path << " " << static_cast<int>(c.ViewType);
    if (!c.Expected.IsNull()) {
      // Both sides are compared as text, so a row may state a number as a plain int, and in upper
      // case, so the case of hex digits does not matter.
      EXPECT_EQ(UpperCaseText(value.AsString()), UpperCaseText(c.Expected.AsString()))
          << c.Path << " " << static_cast<int>(c.ViewType);
    }
  }
  // A sparse file keeps most of itself off the disk.
  EXPECT_GT(Value(P("sparse.txt"), VT::vt_CompressionRate).AsInt64(), 50);
  // Dates are local dates of the file's own times.
  TVariant changed = Value(P("one.txt"), VT::vt_LastChange);
  ASSERT_EQ(changed.VarType(), TVarType::varDate);
  EXPECT_DOUBLE_EQ(changed.DateValue(), TKivFileTime::FromUnixTime(1600000000, 0).ToLocalDateTime());
  EXPECT_EQ(Value("", VT::vt_Name).VarType(), TVarType::varNull);
  EXPECT_EQ(Value("\\\\", VT::vt_Name).VarType(), TVarType::varNull);
  EXPECT_EQ(GetMetaDataTextForFile(P("four.bin"), TMetaDataHelper::FromViewType(VT::vt_Size)), "4096");
  EXPECT_FALSE(IsOfflineFile(P("one.txt")));
  EXPECT_FALSE(MustSkipOfflineFile(P("one.txt")));
  EXPECT_EQ(SetShellMetaDataForFile(P("missing"), TShellColumns::Title(), TVariant("t")), E_UNEXPECTED);
}

TEST_F(FileInfoTest, VolumeColumns) {
  WriteFile(P("f"), "x");
  TVariant total = GetMetaDataForFile(P("f"), TShellColumns::Volume_TotalSpace());
  TVariant free = GetMetaDataForFile(P("f"), TShellColumns::Volume_FreeSpace());
  ASSERT_FALSE(total.IsNull());
  EXPECT_GT(total.AsInt64(), 0);
  // The figures depend on the disk below the temporary folder, so only their relation can be
  // checked.
  EXPECT_LE(free.AsInt64(), total.AsInt64());
  TVariant fileSystem = GetMetaDataForFile(P("f"), TShellColumnId{GuidOf("{EE078ABB-E874-41A0-8C36-0A0B1F756184}"), 4});
  EXPECT_FALSE(fileSystem.AsString().empty());
  EXPECT_EQ(GetMetaDataForFile(P("f"), TShellColumnId{GuidOf("{F074E564-364D-42FA-B848-3BA8DCB31D0E}"), 212}).AsInt64(), 0);
}

// Modes read as "ls -l" writes them, and back to their octal permission bits.
TEST(FileModeText, ReadsAsListingsWriteItAndBack) {
  struct TCase {
    uint32_t Mode;
    const char* Text;
    // Four digits for the special and permission bits; the file type is left out, so a bare
    // S_IFREG gives "0000".
    const char* Octal;
  };
  // A special bit takes the place of the execute letter, in lower case when execute is set too:
  // 04755 shows "rws" for the owner, while 02644 shows "r-S" for the group. The way back must
  // split them again, so "S" adds 2000 but no group execute bit.
  const TCase cases[] = {
      {S_IFREG | 0640, "-rw-r-----", "0640"},  {S_IFDIR | 0755, "drwxr-xr-x", "0755"},
      {S_IFREG | 04755, "-rwsr-xr-x", "4755"}, {S_IFREG | 02644, "-rw-r-Sr--", "2644"},
      {S_IFDIR | 01777, "drwxrwxrwt", "1777"}, {S_IFDIR | 01770, "drwxrwx--T", "1770"},
      {S_IFLNK | 0777, "lrwxrwxrwx", "0777"},  {S_IFIFO | 0600, "prw-------", "0600"},
      {S_IFSOCK | 0755, "srwxr-xr-x", "0755"}, {S_IFCHR | 0620, "crw--w----", "0620"},
      {S_IFBLK | 0660, "brw-rw----", "0660"},  {S_IFREG, "----------", "0000"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ModeText(c.Mode), c.Text) << std::oct << c.Mode;
    EXPECT_EQ(OctalModeOfText(c.Text), c.Octal) << c.Text;
  }
  // What is no mode text has no octal form.
  for (const char* text : {"", "rw-r--r--", "Everyone: Read", "-rwxr-xr-q", "-rwzr-xr-x"})
    EXPECT_EQ(OctalModeOfText(text), "") << text;
}
