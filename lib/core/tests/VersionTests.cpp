#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Version.h"
#include "lib/core/Kiv.VersionResource.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace kiv {
namespace {

std::string Fixture(const char* pName) { return test::TestDataDir() + "/" + pName; }

std::string ReadAll(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VersionParse, Components) {
  struct {
    std::string text;
    int major, minor, revision, bugfix;
    std::string extra;
  } cases[] = {
      {"1.2.3.4 beta 2", 1, 2, 3, 4, "beta 2"}, {" 5 ", 5, 0, 0, 0, ""},    {"1.x.3", 1, 0, 3, 0, ""},
      {"1.2.3.4.5", 1, 2, 3, 4, ""},            {"2 rc1.7", 2, 0, 0, 0, "rc1.7"}, {"", 0, 0, 0, 0, ""},
      {"10.12", 10, 12, 0, 0, ""},              {"\t3.1\r\n", 3, 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    TVersion v = TVersion::Parse(c.text);
    EXPECT_EQ(v.fMajor, c.major) << c.text;
    EXPECT_EQ(v.fMinor, c.minor) << c.text;
    EXPECT_EQ(v.fRevision, c.revision) << c.text;
    EXPECT_EQ(v.fBugfix, c.bugfix) << c.text;
    EXPECT_EQ(v.fExtraInfo, c.extra) << c.text;
    EXPECT_TRUE(v.IsValid()) << c.text;
  }
  EXPECT_FALSE(TVersion::Invalid().IsValid());
  EXPECT_TRUE(TVersion::Create(0, 0, 0, 0).IsValid());
}

TEST(VersionParse, TextForm) {
  EXPECT_EQ(TVersion::Create(1, 2, 0, 0).ToString(), "1.2");
  EXPECT_EQ(TVersion::Create(1, 2, 3, 0).ToString(), "1.2.3");
  EXPECT_EQ(TVersion::Create(1, 2, 0, 4).ToString(), "1.2.0.4");
  TVersion beta = TVersion::Create(1, 2, 3, 0);
  beta.fExtraInfo = "beta";
  EXPECT_EQ(beta.ToString(), "1.2.3 beta");
  TVersion kept = beta;
  kept.Assign(4, 5, 6, 7);
  EXPECT_EQ(kept.ToString(), "4.5.6.7 beta");
}

TEST(VersionCompare, MatchingTest) {
  auto v = [](const char* s) { return TVersion::Parse(s); };
  EXPECT_TRUE(v("1.2.3.0").Equal(v("1.2.3.9")));
  EXPECT_FALSE(v("1.2.3.5").Equal(v("1.2.3.9")));
  EXPECT_TRUE(v("1.2.3.5").Equal(v("1.2.3.9"), true));
  EXPECT_TRUE(v("1.2 beta").Equal(v("1.2 BETA")));
  EXPECT_TRUE(v("1.2.3.0 alpha").Equal(v("1.2.3.7 omega")));
  EXPECT_FALSE(v("1.2.3.7 alpha").Equal(v("1.2.3.7 omega")));
  EXPECT_FALSE(v("1.2.4").Equal(v("1.2.3")));
}

TEST(VersionCompare, TotalOrder) {
  auto v = [](const char* s) { return TVersion::Parse(s); };
  // Never compared as numbers: 1.10 is above 1.9 although 1.9 > 1.10 as a float.
  EXPECT_GT(v("1.10").CompareTo(v("1.9")), 0);
  EXPECT_LT(v("1.2.3.0").CompareTo(v("1.2.3.9")), 0);
  EXPECT_EQ(v("1.2.3.5").CompareTo(v("1.2.3.9"), true), 0);
  EXPECT_EQ(v("1.2 beta").CompareTo(v("1.2 BETA")), 0);
  EXPECT_LT(v("1.2 alpha").CompareTo(v("1.2 beta")), 0);
  EXPECT_TRUE(v("2.0") > v("1.99.99.99"));
  EXPECT_TRUE(v("1.2.3.4").GreaterEqual(v("1.2.3.4")));
  EXPECT_TRUE(v("1.2").Lesser(v("1.2.0.1")));
  EXPECT_FALSE(v("1.2.3.0") == v("1.2.3.9"));

  // A strict weak order: sorting and sets behave, where the bugfix wildcard would not.
  std::vector<TVersion> list = {v("1.2.3.9"), v("1.2.3.0"), v("1.2.3.5"), v("1.10"), v("1.9"), v("1.2.3.0")};
  std::sort(list.begin(), list.end());
  std::vector<std::string> texts;
  for (const auto& x : list) texts.push_back(x.ToString());
  EXPECT_EQ(texts, (std::vector<std::string>{"1.2.3", "1.2.3", "1.2.3.5", "1.2.3.9", "1.9", "1.10"}));
  std::set<TVersion> unique(list.begin(), list.end());
  EXPECT_EQ(unique.size(), 5u);
}

TEST(VersionCompare, FromAndToNumbers) {
  const std::pair<double, std::string> cases[] = {{2.35, "2.3.5"}, {1.99, "1.9.9"}, {1.999, "1.10"}, {3.0, "3.0"}};
  for (const auto& [number, text] : cases) EXPECT_EQ(TVersion::FromFloat(number).ToString(), text) << number;
  EXPECT_DOUBLE_EQ(TVersion::Parse("1.2.3").AsFloat(), 1.23);
}

class VersionFiles : public ::testing::Test {
protected:
  void SetUp() override { TVersion::ClearProductVersionCache(); }
};

TEST_F(VersionFiles, ApplicationResource) {
  std::string app = Fixture("version-app.exe");
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, app), "4.2.1.7");
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiProductVersion, app), "4.2 beta");
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiProductName, app), "Fixture Product");
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiInternalName, app), "fixture");
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiVersionAll, app), " 4.2 beta  (4.2.1.7)");
  std::string all = TVersion::GetFileInfo(TFileInfoKey::fiAll, app);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 18);
  EXPECT_EQ(all.substr(0, all.find("\r\n")), "CompanyName= Kiv Test Company");
  EXPECT_NE(all.find("\r\nLegalCopyRight= (c) test\r\n"), std::string::npos);
  EXPECT_NE(all.find("\r\nComments= \xC3\x9Cn\xC3\xAF" "code comment\r\n"), std::string::npos);
  EXPECT_NE(all.find("\r\nFileFunction= Application\r\nDebugBuild= 0\r\n"), std::string::npos);
  EXPECT_EQ(all.substr(all.rfind("\r\n") + 2), "InfoInferred= 0");
  EXPECT_EQ(TVersion::GetFileVersion(app).ToString(), "4.2.1.7");
  EXPECT_DOUBLE_EQ(TVersion::GetFileVersionFloat(app), 4.21);
  EXPECT_THROW(TVersion::GetFileInfo(static_cast<TFileInfoKey>(9), app), EUnknownEnumException);
}

TEST_F(VersionFiles, DriverResourceFlagsAndFunction) {
  TVersion::TFileVersionInfo info;
  ASSERT_TRUE(TVersion::ReadFileVersionInfo(Fixture("version-driver.sys"), info));
  EXPECT_EQ(info.FileFunction, "Network Driver");
  EXPECT_TRUE(info.DebugBuild);
  EXPECT_TRUE(info.PreRelease);
  EXPECT_FALSE(info.Patched); // set in the flags but not in the mask
  EXPECT_TRUE(info.PrivateBuild);
  EXPECT_TRUE(info.SpecialBuild);
  EXPECT_FALSE(info.InfoInferred);
  EXPECT_EQ(info.SpecialBuildStr, "special");
  EXPECT_EQ(info.PrivateBuildStr, "private");
  EXPECT_EQ(info.CompanyName, "");
  EXPECT_DOUBLE_EQ(TVersion::GetFileVersionFloat(Fixture("version-driver.sys")), 10.121);
}

TEST_F(VersionFiles, FilesWithoutResourceAndFailedReads) {
  test::TTempDir dir;
  std::string text = dir.Write("plain.exe", "MZ but nothing else");
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, text), "");
  EXPECT_EQ(TVersion::GetFileVersion(text).ToString(), "0.0");
  EXPECT_EQ(TVersion::GetFileVersionFloat(text), -1);

  // A read that failed is tried again; it is not kept as an empty answer.
  std::string later = dir.File("later.exe");
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, later), "");
  std::filesystem::copy_file(Fixture("version-app.exe"), later);
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, later), "4.2.1.7");

  // POSIX paths differing in case are different files.
  std::filesystem::copy_file(Fixture("version-driver.sys"), dir.File("LATER.exe"));
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, dir.File("LATER.exe")), "10.12.1.0");
}

TEST_F(VersionFiles, TruncatedAndCorruptImagesAreRejectedSafely) {
  test::TTempDir dir;
  std::string image = ReadAll(Fixture("version-app.exe"));
  for (size_t cut = 0; cut < image.size(); cut += 7) {
    std::string path = dir.Write("cut.exe", image.substr(0, cut));
    TVersionResource resource;
    EXPECT_NO_THROW(TVersionResource::ReadFromFile(path, resource)) << cut;
  }
  // Corrupt bytes in the resource area.
  for (size_t at = 0x200; at < image.size(); at += 11) {
    std::string bad = image;
    bad[at] = static_cast<char>(0xFF);
    bad[at + 1 < bad.size() ? at + 1 : at] = static_cast<char>(0x7F);
    std::string path = dir.Write("bad.exe", bad);
    TVersion::TFileVersionInfo info;
    EXPECT_NO_THROW(TVersion::ReadFileVersionInfo(path, info)) << at;
  }
}

TEST_F(VersionFiles, KeepsTheLastAccessTime) {
  test::TTempDir dir;
  std::string path = dir.File("app.exe");
  std::filesystem::copy_file(Fixture("version-app.exe"), path);
  uint64_t old = UnixTimeToFileTime(1000000000, 0);
  SetFileLastAccessTime(path, old);
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiProductName, path, true, false), "Fixture Product");
  EXPECT_EQ(GetFileLastAccessTime(path), old);
}

TEST_F(VersionFiles, TheProgramsOwnInformation) {
  EXPECT_EQ(TVersion::GetFileInfo(TFileInfoKey::fiProductName, ""), GetApplicationTitle());
  EXPECT_TRUE(TVersion::GetFileVersion("").IsValid());
  EXPECT_FALSE(TVersion::ResFileEqualsAppFileVersion("no-such-resource"));
}

} // namespace
} // namespace kiv
