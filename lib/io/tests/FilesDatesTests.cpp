/*
 * Sets file dates through TFile and reads them back, in most tests also with a plain stat call, so
 * that an error shared by TFile's reader and writer would still show. Dates are built from Unix
 * seconds, and the current time is replaced by a fixed one where a test depends on it. The record
 * type TFileDates is also checked alone, for how it maps columns to dates.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MetaData.Helper.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kiv;
using kiv::testing::TTempFolder;

namespace {

TKivFileTime At(int64_t pUnixSeconds, int64_t pNanoseconds = 0) {
  return TKivFileTime(UnixTimeToFileTime(pUnixSeconds, pNanoseconds));
}

// Follows links, as stat does. A failed stat is recorded as a test failure but does not stop the
// test; the zeroed struct then yields the date At(0).
TKivFileTime ModificationOf(const std::string& pPath) {
  struct stat st {};
  EXPECT_EQ(stat(pPath.c_str(), &st), 0);
  return At(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

TKivFileTime AccessOf(const std::string& pPath) {
  struct stat st {};
  EXPECT_EQ(stat(pPath.c_str(), &st), 0);
  return At(st.st_atim.tv_sec, st.st_atim.tv_nsec);
}

class FilesDatesTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(fTemp.Valid()); }
  // The replaced clock belongs to the process, not to the fixture, so it must be taken back before
  // another test runs.
  void TearDown() override { SetNowFunction(nullptr); }
  TTempFolder fTemp;
};

} // namespace

TEST_F(FilesDatesTest, DatesRoundTripToTheHundredNanoseconds) {
  std::string f = fTemp / "f";
  kiv::testing::WriteFile(f, "x");
  // The order is last access, last change, creation; an empty argument leaves that date invalid.
  // The nanoseconds are multiples of 100, the file time's unit, so nothing is lost in rounding.
  TFileDates written = TFileDates::Create(At(1600000000, 123456700), At(1500000000, 987654300), {});
  TFile::ApplyFileDates(f, written, false, 0);
  TFileDates read = TFile::GetFileTimes(f);
  EXPECT_EQ(read.LastAccess, written.LastAccess);
  EXPECT_EQ(read.LastChange, written.LastChange);
  EXPECT_EQ(ModificationOf(f), written.LastChange);

  struct statx st {};
  // A successful call is not enough: the mask tells whether the file system supplied a birth time
  // at all.
  if (statx(AT_FDCWD, f.c_str(), 0, STATX_BTIME, &st) == 0 && (st.stx_mask & STATX_BTIME))
    EXPECT_EQ(read.Creation, At(st.stx_btime.tv_sec, st.stx_btime.tv_nsec));
  else
    EXPECT_FALSE(read.Creation.IsValid()) << "no birth time: the creation date stays unset";
}

TEST_F(FilesDatesTest, UnsetFieldsAreLeftAlone) {
  std::string f = fTemp / "f";
  kiv::testing::WriteFile(f, "x");
  TFile::ApplyFileDates(f, TFileDates::Create(At(1000000000), At(1100000000), {}), false, 0);

  // Only the creation date is valid here, so the access and modification times from the call
  // before must survive.
  TFile::ApplyFileDates(f, TFileDates::Create({}, {}, At(900000000)), false, 0);
  EXPECT_EQ(AccessOf(f), At(1000000000));
  EXPECT_EQ(ModificationOf(f), At(1100000000));

  // Here one date comes with a flag that picks the field it goes to; the access time must stay at
  // 1000000000.
  TFile::SetFileDates(f, At(1200000000), FileDate::LastChange, false);
  EXPECT_EQ(AccessOf(f), At(1000000000));
  EXPECT_EQ(ModificationOf(f), At(1200000000));

  // A record without any valid date changes nothing, but still needs the file.
  EXPECT_NO_THROW(TFile::ApplyFileDates(f, TFileDates{}, false, 0));
  try {
    TFile::ApplyFileDates(fTemp / "missing", TFileDates::Create(At(1), At(1), {}), false, 2);
    // Without this line the test would pass when nothing is raised.
    FAIL() << "a missing file was dated";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
    EXPECT_NE(e.Message().find("missing"), std::string::npos) << "the path is in the message";
  }
  // The Try forms report a missing file by their result, false or a record without valid dates,
  // and do not raise.
  EXPECT_FALSE(TFile::TryApplyFileDates(fTemp / "missing", TFileDates::Create(At(1), {}, {}), 0));
  EXPECT_FALSE(TFile::TryGetFileTimes(fTemp / "missing").HasAnyValidFileDate());
}

TEST_F(FilesDatesTest, TouchCreatesMissingFoldersAndFileWithTheCurrentTime) {
  auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  SetNowFunction([fixed] { return fixed; });
  std::string f = fTemp / "new/folder/file";
  TFile::Touch(f, false);
  EXPECT_TRUE(TFile::Exists(f));
  EXPECT_EQ(TFile::GetSize(f), 0);
  EXPECT_EQ(ModificationOf(f), At(1700000000));
  EXPECT_EQ(AccessOf(f), At(1700000000));

  // One hour later is 1700000000 + 3600 = 1700003600, so an updated date can be told from one left
  // alone.
  SetNowFunction([fixed] { return fixed + std::chrono::hours(1); });
  TFile::Touch(f, true);
  EXPECT_EQ(AccessOf(f), At(1700003600));
  EXPECT_EQ(ModificationOf(f), At(1700000000)) << "only the last access was asked for";
}

TEST_F(FilesDatesTest, DatesBelongToTheirViewTypeColumns) {
  TFileDates dates = TFileDates::Create(At(3), At(2), At(1));
  EXPECT_EQ(dates.GetDate(TMetaDataHelper::FromViewType(TViewType::vt_LastAccess)), At(3));
  EXPECT_EQ(dates.GetDate(TMetaDataHelper::FromViewType(TViewType::vt_LastChange)), At(2));
  EXPECT_EQ(dates.GetDate(TMetaDataHelper::FromViewType(TViewType::vt_CreationDate)), At(1));
  EXPECT_FALSE(dates.GetDate(TMetaDataHelper::FromViewType(TViewType::vt_Size)).IsValid());
  TShellColumnId foreign = TMetaDataHelper::FromViewType(TViewType::vt_LastAccess);
  // Flipping one bit of the format id keeps the column number but moves it to another property
  // set. GetDate must compare both parts of the id.
  foreign.FormatId.D1 ^= 1;
  EXPECT_FALSE(dates.GetDate(foreign).IsValid()) << "the same number in another property set";
  EXPECT_TRUE(dates.HasAnyValidFileDate());
  InitFileDates(dates);
  EXPECT_FALSE(dates.HasAnyValidFileDate());

  std::string f = fTemp / "f";
  kiv::testing::WriteFile(f, "x");
  EXPECT_EQ(TFile::GetDate(f, TMetaDataHelper::FromViewType(TViewType::vt_LastChange)), ModificationOf(f));
}

TEST_F(FilesDatesTest, DatesOfADeepPathAndOfTheExecutable) {
  // The path is longer than PATH_MAX, which the kernel refuses in a single call, so a plain stat
  // cannot check it and GetFileTimes has to. MakeDeepFolder creates folders only; the file "f"
  // comes into being through SetFileDates with true as its last argument.
  std::string deep = kiv::testing::MakeDeepFolder(fTemp.Path()) + "/f";
  TFile::SetFileDates(deep, At(1400000000), FileDate::LastAccess | FileDate::LastChange, true);
  TFileDates dates = TFile::GetFileTimes(deep);
  EXPECT_EQ(dates.LastChange, At(1400000000));
  EXPECT_EQ(dates.LastAccess, At(1400000000));

  char exe[PATH_MAX] = {};
  // readlink writes no terminating zero. The zeroed buffer and the size less one make sure that
  // one follows the path.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(TFile::GetExecutableDate(), ModificationOf(exe));
  EXPECT_EQ(TFile::GetExecutableDate(), ModificationOf(exe)) << "asked again, from the cache";
}
