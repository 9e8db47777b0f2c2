/*
 * Pins down how paths in Windows and POSIX form are joined, classified, normalised and compared on
 * a POSIX host. The form is read from the text of the path itself, and it decides the separator,
 * the case rule and whether a backslash separates or belongs to a name. Most tests run tables of
 * inputs through one function and print the input on failure. The later ones also depend on the
 * machine: the resolver, environment variables, a temporary folder and /proc.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.IPAddress.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

namespace kiv {
namespace {

// Two inputs and the result. In the delimiter test b is not a path but holds the delimiter, of
// which only the first character is used, so it must not be empty there.
struct TTriple {
  std::string a, b, expected;
};

TEST(PathsCombine, BothForms) {
  // The base settles the separator. A leading separator on the second part is dropped, so "/data"
  // and "/sub" give "/data/sub", but a part with its own drive replaces the base. With one side
  // empty the other is returned.
  const TTriple cases[] = {
      // Windows form
      {"C:\\data", "sub\\file.txt", "C:\\data\\sub\\file.txt"},
      {"C:\\data", "\\sub", "C:\\data\\sub"},
      {"C:\\data", "D:\\x", "D:\\x"},
      {"C:\\data\\", "x", "C:\\data\\x"},
      {"C:\\data", "..\\x", "C:\\x"},
      {"C:\\data", "", "C:\\data"},
      {"\\\\server\\share", "a\\.\\b", "\\\\server\\share\\a\\b"},
      {"\\\\?\\C:\\data", "x", "\\\\?\\C:\\data\\x"},
      {"", "x", "x"},
      // POSIX form
      {"/data", "sub/file.txt", "/data/sub/file.txt"},
      {"/data", "/sub", "/data/sub"},
      {"/data/", "./x", "/data/x"},
      {"/data", "../x", "/x"},
      {"/", "x", "/x"},
      {"/data", "", "/data"},
      {"rel", "./x", "rel/x"},
      {"", "/x", "/x"},
      {"/Data", "Sub", "/Data/Sub"},
  };
  for (const auto& c : cases) EXPECT_EQ(TPathUtils::Combine(c.a, c.b), c.expected) << c.a << " + " << c.b;
}

TEST(PathsCombine, LongWindowsBaseIsJoinedWithoutResolving) {
  // 3 + 297 makes a base of 300 characters. At that length only the leading ".\" is taken off and
  // "rest\..\x" stays as it is, whereas the short "C:\data" with "..\x" is resolved to "C:\x".
  std::string base = "C:\\" + std::string(297, 'a');
  EXPECT_EQ(TPathUtils::Combine(base, ".\\rest\\..\\x"), base + "\\rest\\..\\x");
}

TEST(PathsCombine, BothEmptyIsRefused) {
  try {
    TPathUtils::Combine("", "");
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "Both parameters (BasePath and RelativePath) are empty.");
  }
}

TEST(PathsCombine, ContainedFormNeverLeavesTheBase) {
  // Dots are allowed as long as the result stays below the base: "a/../b" goes down and back up,
  // ending at "/data/b". An absolute POSIX part is placed under the base instead of replacing it.
  const TTriple ok[] = {
      {"/data", "a/b", "/data/a/b"},
      {"/data", "/etc/passwd", "/data/etc/passwd"},
      {"/data", "a/../b", "/data/b"},
      {"/data/", "./x", "/data/x"},
      {"/data", "a\\..\\..\\b", "/data/a\\..\\..\\b"}, // one name on this file system
      {"C:\\data", "a/b", "C:\\data\\a\\b"},
      {"/data", "", "/data"},
  };
  for (const auto& c : ok) EXPECT_EQ(TPathUtils::CombineContained(c.a, c.b), c.expected) << c.b;
  // "a/../../x" goes down one level and up two, which would end at "/x". Another drive, a network
  // share and a URL cannot lie below the base at all.
  const std::pair<std::string, std::string> refused[] = {
      {"/data", "../x"},        {"/data", "a/../../x"},        {"C:\\data", "..\\x"},
      {"C:\\data", "D:\\x"},    {"C:\\data", "\\\\srv\\s\\x"}, {"/data", "http://host/x"},
  };
  for (const auto& [base, rel] : refused)
    EXPECT_THROW(TPathUtils::CombineContained(base, rel), EInvalidArgumentValue) << rel;
}

TEST(PathsForms, RecognisedForms) {
  // The four answers are independent. "C:x" counts as rooted although no separator follows the
  // drive, "\single" has Windows form but is not rooted, and "file:\C:\x" is a URL and a Windows
  // path at once.
  struct {
    std::string path;
    bool rooted, url, windows, drive;
  } cases[] = {
      {"C:", true, false, true, true},
      {"C:x", true, false, true, true},
      {"rel\\dir", false, false, true, false},
      {"rel/dir", false, false, false, false},
      {"Volume{01234567-89ab-cdef-0123-456789abcdef}\\", true, false, true, false},
      {"Volume{01234567-89ab-cdef-0123-456789abcdef}", true, false, true, false},
      {"/usr/lib", true, false, false, false},
      {"\\\\server", true, false, true, false},
      {"\\single", false, false, true, false},
      {"https://example.org/a", true, true, false, false},
      {"file:\\C:\\x", true, true, true, false},
      {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TPathUtils::IsRooted(c.path), c.rooted) << c.path;
    EXPECT_EQ(TPathUtils::IsURL(c.path), c.url) << c.path;
    EXPECT_EQ(TPathUtils::IsWindowsForm(c.path), c.windows) << c.path;
    EXPECT_EQ(TPathUtils::StartsWithDriveLetter(c.path), c.drive) << c.path;
  }
}

TEST(PathsForms, UrlRule) {
  // A single character before the colon is a drive and not a scheme, so "a:bcd" fails where "ab:c"
  // passes. Digits may stand in the scheme but a hyphen may not, and a brace, percent sign or
  // quote after the colon rules the text out.
  const std::pair<std::string, bool> cases[] = {
      {"http://host", true}, {"mailto:x@y", true},  {"ab:c", true},     {"C:\\x", false},   {"abc", false},
      {"a1:b", true},        {"a:bcd", false},      {"ab:{x}", false},  {"ab:%20", false},  {"ab:\"x\"", false},
      {"no colon", false},   {"file:\\x", true},    {"FILE:\\x", true}, {"ab-c:x", false},  {"12:x", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TPathUtils::IsURL(text), expected) << text;
}

TEST(PathsAddresses, IPv4AndIPv6Syntax) {
  // Leading zeros are accepted, but a trailing space is not, unlike in the IPv6 table below, where
  // surrounding spaces are ignored.
  const std::pair<std::string, bool> v4[] = {
      {"192.168.0.1", true}, {"0.0.0.0", true},  {"255.255.255.255", true}, {"256.1.1.1", false},
      {"1.2.3", false},      {"01.002.3.4", true}, {"1.2.3.4.5", false},    {"a.b.c.d", false},
      {"1.2.3.4 ", false},   {"", false},
  };
  for (const auto& [text, expected] : v4) {
    EXPECT_EQ(TPathUtils::IsValidIPv4(text), expected) << text;
    EXPECT_EQ(IsValidIPv4Address(text), expected) << text;
  }
  const std::pair<std::string, bool> v6[] = {
      {"::1", true},           {"fe80::1%eth0", true},         {"1:2:3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:7:8:9", false}, {"::", true},              {"::ffff:192.168.0.1", true},
      {"FE80::ABCD", true},    {" ::1 ", true},                {"1::2::3", false},
      {"12345::", false},      {"fe80::1%", false},            {"1.2.3.4", false},
  };
  for (const auto& [text, expected] : v6) {
    EXPECT_EQ(TPathUtils::IsValidIPv6(text), expected) << text;
    EXPECT_EQ(IsValidIPAddress(text), expected || IsValidIPv4Address(text)) << text;
  }
}

TEST(PathsAddresses, ResolvesLocalNames) {
  // Relies on the machine resolving localhost to the IPv4 loopback address. An empty name gives an
  // empty result and no exception.
  EXPECT_EQ(ResolveHostToIPv4("localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveHostToIPv4("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(ResolveHostToIPv4(""), "");
}

TEST(PathsLongPrefix, AddAndRevert) {
  // 3 + 244 = 247 characters is the longest path left alone; one more gets the prefix. The share
  // path reaches 248 as 9 + 239.
  std::string p247 = "C:\\" + std::string(244, 'a');
  std::string p248 = "C:\\" + std::string(245, 'a');
  std::string unc248 = "\\\\server\\" + std::string(239, 's');
  ASSERT_EQ(p247.size(), 247u);
  ASSERT_EQ(unc248.size(), 248u);
  EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(p247), p247);
  EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(p248), "\\\\?\\" + p248);
  // The share's own two leading backslashes are cut, because the "UNC\" part of the prefix stands
  // in for them.
  EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(unc248), "\\\\?\\UNC\\" + unc248.substr(2));
  // With the last argument true even a short path is prefixed, and the next check shows that an
  // existing prefix is not doubled.
  EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath("C:\\x", false, true), "\\\\?\\C:\\x");
  EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath("\\\\?\\C:\\x", true, true), "\\\\?\\C:\\x");
  // The limit counts UTF-16 units: 245 two-byte letters stay below it.
  std::string wide = "C:\\";
  // The string comes to 3 + 244 = 247 UTF-16 units but 491 bytes, so a check on size() would
  // wrongly add the prefix.
  for (int i = 0; i < 244; ++i) wide += "\xC3\xA4";
  EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(wide), wide);
  // POSIX paths need no prefix at any length.
  std::string posix = "/" + std::string(400, 'p');
  EXPECT_EQ(TPathUtils::GetUnicodeAPICallPath(posix), posix);

  // The inverse of the share case above: the two backslashes come back, and "UNC" is matched in
  // either case.
  EXPECT_EQ(TPathUtils::RevertUnicodeAPICallPath("\\\\?\\UNC\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(TPathUtils::RevertUnicodeAPICallPath("\\\\?\\unc\\server\\share"), "\\\\server\\share");
  EXPECT_EQ(TPathUtils::RevertUnicodeAPICallPath("\\\\?\\C:\\x"), "C:\\x");
  EXPECT_EQ(TPathUtils::RevertUnicodeAPICallPath("C:\\x"), "C:\\x");
  EXPECT_TRUE(TPathUtils::IsUnicodeAPICallPath("\\\\?\\C:"));
  EXPECT_FALSE(TPathUtils::IsUnicodeAPICallPath("\\\\?"));
}

TEST(PathsCanonic, BothForms) {
  // ".." stops at the root, so "C:\..\x" is "C:\x". Repeated separators shrink to one, except the
  // pair that opens a share. A final "*" goes but its separator stays, and a bare "\\*" is left
  // alone. The colons of an IPv6 host become hyphens in the ipv6-literal.net name, and URLs pass
  // through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"C:x", "C:\\x"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\x", "C:\\x"},
      {"\\\\\\server\\share", "\\\\server\\share"},
      {"C:\\a\\\\b", "C:\\a\\b"},
      {"C:\\folder\\*", "C:\\folder\\"},
      {"\\\\*", "\\\\*"},
      {"\\\\fe80::1\\share", "\\\\fe80--1.ipv6-literal.net\\share"},
      {"http://host/a/../b", "http://host/a/../b"},
      {"/a/./b/../c", "/a/c"},
      {"/a//b///c", "/a/b/c"},
      {"/../x", "/x"},
      {"/data/*", "/data/"},
      {"/Data/File", "/Data/File"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(TPathUtils::MakeCanonic(in), expected) << in;
  // A relative path is completed with the current folder, so the expected value has to be built at
  // run time.
  EXPECT_EQ(TPathUtils::MakeCanonic("x/../y"), TPathUtils::GetCurrentDir() + "/y");
}

TEST(PathsCanonic, RemoveRelativePartsWithDelimiter) {
  // Each kept part is written with the delimiter in front, which is why relative input gains one:
  // in "a\b\..\c" the ".." removes b, leaving "\a\c". A leading drive gets none, and a drive alone
  // gets one after it.
  const TTriple cases[] = {
      {"..\\a", "\\", "\\a"},
      {"C:\\..\\x", "\\", "C:\\x"},
      {"a\\b\\..\\c", "\\", "\\a\\c"},
      {"a\\.\\b", "\\", "\\a\\b"},
      {"/a/../../b", "/", "/b"},
      {"1:", "\\", "1:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(TPathUtils::RemoveRelativeParts(c.a, c.b[0]), c.expected) << c.a;
}

TEST(PathsUnify, ComparisonForm) {
  // A trailing separator is dropped unless the root needs it: "C:\data\" loses it, while "C:\" and
  // "/" keep theirs and "C:" gains one.
  const std::pair<std::string, std::string> cases[] = {
      {"C:", "C:\\"},        {"C:\\", "C:\\"},           {"C:\\data\\", "C:\\data"},
      {"\\\\*", "\\\\*"},    {"http://", "http://"},     {"/", "/"},
      {"/home/", "/home"},   {"\\\\srv\\share\\", "\\\\srv\\share"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(TPathUtils::UnifyPath(in), expected) << in;
  // Unlike UnifyPath, this cuts the separator of a root too, so "C:\" becomes "C:" and a lone
  // backslash becomes empty.
  EXPECT_EQ(TPathUtils::ExcludeTrailingPathDelimiter("C:\\"), "C:");
  EXPECT_EQ(TPathUtils::ExcludeTrailingPathDelimiter("\\"), "");
  EXPECT_EQ(TPathUtils::ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(TPathUtils::ExcludeTrailingPathDelimiter("C:\\a/"), "C:\\a");
  // In a POSIX path "\" is part of a name.
  EXPECT_EQ(TPathUtils::ExcludeTrailingPathDelimiter("/a\\"), "/a\\");

  // Case is ignored for drive and share paths and counts for POSIX ones; a trailing separator
  // never makes two of these paths differ.
  EXPECT_TRUE(TPathUtils::SameUnifiedPath("C:\\Data\\", "c:\\data"));
  EXPECT_TRUE(TPathUtils::SameUnifiedPath("\\\\SRV\\Share", "\\\\srv\\share\\"));
  EXPECT_FALSE(TPathUtils::SameUnifiedPath("/Home/x", "/home/x"));
  EXPECT_TRUE(TPathUtils::SameUnifiedPath("/home/x/", "/home/x"));
  EXPECT_TRUE(SamePath("C:\\A\\", "c:\\a"));
  EXPECT_FALSE(SamePath("/A/", "/a"));
}

TEST(PathsShell, DrivesAndRoots) {
  EXPECT_EQ(ExtractFileDrive("C:\\x\\y"), "C:");
  EXPECT_EQ(ExtractFileDrive("\\\\srv\\share\\x"), "\\\\srv\\share");
  EXPECT_EQ(ExtractFileDrive("/x"), "/");
  EXPECT_EQ(ExtractFileDrive("x"), "");
  for (std::string root : {"C:", "C:\\", "\\\\srv\\share", "\\\\srv\\share\\", "/"})
    EXPECT_TRUE(IsRootDirectory(root)) << root;
  for (std::string other : {"", "C:\\x", "\\\\srv\\share\\x", "/x", "x"}) EXPECT_FALSE(IsRootDirectory(other)) << other;
  // Only a mask ending in "*.*" is extended; "*.txt" stays as it is.
  EXPECT_EQ(ExtendWildcardMask("*.*"), "*.*.*");
  EXPECT_EQ(ExtendWildcardMask("a*.*"), "a*.*.*");
  EXPECT_EQ(ExtendWildcardMask("*.txt"), "*.txt");
  // 5 is the Windows code for access denied, while errno 5 is an input/output error, so the code
  // has to be mapped before the system text is looked up. A code without a text is shown as eight
  // hex digits.
  EXPECT_EQ(SysErrorMessageEx(5), "Permission denied");
  EXPECT_EQ(SysErrorMessageEx(0xDEAD), "Error Code 0x0000DEAD");
}

TEST(PathsShell, EnvironmentExpansion) {
  setenv("KIV_SYSTEM_TEST_VAR", "abc", 1);
  EXPECT_EQ(ExpandEnvironmentStringsEx("%KIV_SYSTEM_TEST_VAR%\\x"), "abc\\x");
  EXPECT_EQ(ExpandEnvironmentStringsEx("%kiv_system_test_var%"), "abc");
  // The first "%" opens no known name, yet the scan must not swallow the second one along with "
  // sure ", or the real variable would stay unexpanded.
  EXPECT_EQ(ExpandEnvironmentStringsEx("100% sure %KIV_SYSTEM_TEST_VAR%"), "100% sure abc");
  EXPECT_EQ(ExpandEnvironmentStringsEx("%KIV_NOT_SET_ANYWHERE%"), "%KIV_NOT_SET_ANYWHERE%");
  // Only the shape is compared, since the values change with the clock.
  EXPECT_TRUE(std::regex_match(ExpandEnvironmentStringsEx("%DATE%_%TIME%"),
                               std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})")));
  // The environment belongs to the whole process, so the variable is removed before other tests
  // run.
  unsetenv("KIV_SYSTEM_TEST_VAR");
}

TEST(PathsFileSystem, AttributesAndReparsePoints) {
  test::TTempDir dir;
  std::string file = dir.Write("file.txt", "x");
  std::string hidden = dir.Write(".hidden", "x");
  std::string link = dir.File("link");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);

  // The link itself is examined, not its target: the file it points to gives false in the next
  // check.
  EXPECT_TRUE(TPathUtils::IsReparsePoint(link));
  EXPECT_FALSE(TPathUtils::IsReparsePoint(file));
  EXPECT_FALSE(TPathUtils::IsReparsePoint(dir.File("missing")));
  EXPECT_TRUE(TPathUtils::IsReparsePoint("/proc")); // a mount point
  EXPECT_TRUE(TPathUtils::HasFileAttribute(dir.Path(), faAttr::Directory));
  EXPECT_TRUE(TPathUtils::HasFileAttribute(hidden, faAttr::Hidden));
  // One matching bit of the mask is enough: the file is read-only through its 0444 mode but not
  // hidden, as its name has no leading dot.
  EXPECT_TRUE(TPathUtils::HasFileAttribute(file, faAttr::ReadOnly | faAttr::Hidden));
  EXPECT_FALSE(TPathUtils::HasFileAttribute(file, faAttr::Directory));
  EXPECT_FALSE(TPathUtils::HasFileAttribute("", faAttr::Directory));
  // With every bit set in the mask, any attribute at all would match, so false means that a
  // missing file reports none.
  EXPECT_FALSE(TPathUtils::HasFileAttribute(dir.File("missing"), 0xFFFFFFFFu));
}

TEST(PathsFileSystem, LocalUNCPaths) {
  // Paths that are not network paths count as local. A server without a share does not, and
  // "other-host-kiv" must not be this machine's name.
  const std::pair<std::string, bool> cases[] = {
      {"\\\\localhost\\share\\x", true},  {"\\\\LOCALHOST\\share", true},  {"\\\\?\\UNC\\localhost\\s", true},
      {"\\\\other-host-kiv\\share", false}, {"\\\\server", false},           {"C:\\x", true},
      {"/srv/x", true},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(IsLocalUNCPath(path), expected) << path;
}

TEST(PathsFileSystem, FileParts) {
  EXPECT_EQ(PathExtractFileName("/a/b.txt"), "b.txt");
  EXPECT_EQ(PathExtractFileName("C:\\a\\b.txt"), "b.txt");
  // Only the last component is searched for a dot, and only its last dot counts: ".gz", not
  // ".tar.gz".
  EXPECT_EQ(PathExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(PathExtractFileExt("/a/c.tar.gz"), ".gz");
  EXPECT_EQ(PathExtractDir("/a/b"), "/a");
  // The root keeps its separator; cutting it as in "/a/b" would leave an empty folder.
  EXPECT_EQ(PathExtractDir("/b"), "/");
  EXPECT_TRUE(InSameFolder("/a/x", "/a/y"));
  EXPECT_FALSE(InSameFolder("/A/x", "/a/y"));
  EXPECT_TRUE(InSameFolder("C:\\A\\x", "c:\\a\\y"));
}

} // namespace
} // namespace kiv
