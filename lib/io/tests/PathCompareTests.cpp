/*
 * Pins down when TPath treats two paths as equal, nested, related or on the same root. Two rules
 * run through the tests: Windows forms and URLs compare without regard to case while native paths
 * are case-sensitive, and a trailing delimiter does not make a path different. Most checks are on
 * text alone, so the paths need not exist. Functions with an output parameter are called with old
 * content in it, which shows what they leave there on failure.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.PathUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;
using V = std::vector<std::string>;

TEST(PathCompare, EqualsIgnoresCaseOnlyForWindowsForms) {
  EXPECT_TRUE(TPath::Equals("X:\\data", "x:\\DATA\\"));
  EXPECT_TRUE(TPath::Equals("\\\\Srv\\Share", "\\\\srv\\share\\"));
  EXPECT_TRUE(TPath::Equals("https://Host/a", "https://host/a"));
  EXPECT_TRUE(TPath::Equals("/data/", "/data"));
  EXPECT_FALSE(TPath::Equals("/data", "/DATA"));
  // Ignoring a trailing delimiter must not reduce the root to an empty path.
  EXPECT_FALSE(TPath::Equals("/", ""));
  EXPECT_FALSE(TPath::Equals("/a/./b", "/a/b"));
  // The third argument resolves dot parts before comparing: X:\a\..\b becomes X:\b, which then
  // equals x:\B. Without it, /a/./b and /a/b are different texts.
  EXPECT_TRUE(TPath::Equals("/a/./b", "/a/b", true));
  EXPECT_TRUE(TPath::Equals("X:\\a\\..\\b", "x:\\B", true));
  EXPECT_TRUE(TPath::Equals("/a/b", "/a/b/", false, true));
  EXPECT_FALSE(TPath::Equals("/a/b", "/a/c", false, true));
}

// The order of the elements does not matter, but their number does.
TEST(PathCompare, AreEqualMatchesEachElementOnce) {
  EXPECT_TRUE(TPath::AreEqual({"/a", "/b"}, {"/b/", "/a"}));
  EXPECT_TRUE(TPath::AreEqual({"X:\\A"}, {"x:\\a\\"}));
  EXPECT_TRUE(TPath::AreEqual({}, {}));
  EXPECT_FALSE(TPath::AreEqual({}, {"/a"}));
  // Both lists have two elements, and each /a on the left is found on the right, so a one-way
  // search would wrongly accept them. The next line has the duplicate on the other side, which
  // catches a search that goes only the other way.
  EXPECT_FALSE(TPath::AreEqual({"/a", "/a"}, {"/a", "/b"}));
  EXPECT_FALSE(TPath::AreEqual({"/a", "/b"}, {"/a", "/a"}));
  EXPECT_FALSE(TPath::AreEqual({"/a"}, {"/A"}));
  EXPECT_TRUE(TPath::IsContainedIn({"/a", "/b"}, "/b/"));
  EXPECT_FALSE(TPath::IsContainedIn({"/a"}, "/A"));
  EXPECT_FALSE(TPath::IsContainedIn({}, "/a"));
}

// A bare prefix test would place X:\ab below X:\a. A path is also not below itself, with or
// without a trailing delimiter.
TEST(PathCompare, IsSubPathOfNeedsADelimiterAfterThePrefix) {
  struct TCase {
    std::string Path, SubPath;
    bool Below;
  };
  for (const auto& c : std::vector<TCase>{{"X:\\a", "X:\\ab", false},
                                          {"X:\\a", "X:\\a\\b", true},
                                          {"X:\\a", "X:\\a", false},
                                          {"X:\\a", "X:\\a\\", false},
                                          {"x:\\A", "X:\\a\\b", true},
                                          {"X:\\", "X:\\a", true},
                                          {"/data", "/data2", false},
                                          {"/data", "/data/x", true},
                                          {"/data/", "/data/x", true},
                                          {"/Data", "/data/x", false},
                                          {"/", "/a", true},
                                          {"/", "/", false},
                                          {"", "/a", false},
                                          {"/a", "", false},
                                          {"\\\\srv\\sh", "\\\\srv\\sh\\x", true}})
    EXPECT_EQ(TPath::IsSubPathOf(c.Path, c.SubPath), c.Below) << c.Path << " / " << c.SubPath;
  EXPECT_FALSE(TPath::IsSubPathOf("/a/./b", "/a/b/c"));
  EXPECT_TRUE(TPath::IsSubPathOf("/a/./b", "/a/b/c", true));
  // Given a list, one matching parent is enough.
  EXPECT_TRUE(TPath::IsSubPathOf(V{"/x", "/a"}, "/a/b"));
  EXPECT_FALSE(TPath::IsSubPathOf(V{"/x", "/a"}, "/ab"));
}

// Related means equal or one below the other, in either direction. Siblings that merely share a
// prefix, such as /a and /ab, are not related.
TEST(PathCompare, ArePathsRelatedAndContainsRelatedPath) {
  EXPECT_TRUE(TPath::ArePathsRelated("/a", "/a/b"));
  EXPECT_TRUE(TPath::ArePathsRelated("/a/b", "/a"));
  EXPECT_TRUE(TPath::ArePathsRelated("/a/", "/a"));
  EXPECT_FALSE(TPath::ArePathsRelated("/a", "/ab"));

  V paths{"/a", "X:\\Data"};
  EXPECT_TRUE(TPath::ContainsRelatedPath(&paths, "/a/c"));
  EXPECT_TRUE(TPath::ContainsRelatedPath(&paths, "/a/"));
  EXPECT_TRUE(TPath::ContainsRelatedPath(&paths, "x:\\data\\sub"));
  EXPECT_FALSE(TPath::ContainsRelatedPath(&paths, "/c"));
  try {
    TPath::ContainsRelatedPath(nullptr, "/a");
    // FAIL records a failure and leaves the test, so a call that does not throw cannot pass
    // unnoticed.
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "pPaths must be assigned but was not.");
  }
  // An empty path is a caller's error here and throws, whereas IsSubPathOf answers false for one.
  try {
    TPath::ContainsRelatedPath(&paths, "");
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "pPath must not be empty.");
  }
}

// The superior path is the one that contains the other; equal paths count as well.
TEST(PathCompare, GetSuperiorPathOfTwo) {
  std::string superior = "stale";
  EXPECT_TRUE(TPath::GetSuperiorPath("X:\\a\\b", "X:\\a", false, superior));
  EXPECT_EQ(superior, "X:\\a");
  EXPECT_FALSE(TPath::GetSuperiorPath("X:\\a", "Y:\\b", false, superior));
  // The previous call left X:\a here, so this shows that a failed call clears the output.
  EXPECT_EQ(superior, "");
  EXPECT_TRUE(TPath::GetSuperiorPath("/a/b", "/a/b/", false, superior));
  EXPECT_EQ(superior, "/a/b");
  EXPECT_FALSE(TPath::GetSuperiorPath("/a", "/ab", false, superior));
  EXPECT_FALSE(TPath::GetSuperiorPath("", "/a", false, superior));
  EXPECT_TRUE(TPath::GetSuperiorPath("/a/x.txt", "/a/b/y.txt", true, superior));
  EXPECT_EQ(superior, "/a");
  // A path ending in a delimiter names no file, so it is refused in this mode.
  EXPECT_THROW(TPath::GetSuperiorPath("/a/", "/a/b/y.txt", true, superior), EInvalidArgumentValue);
}

TEST(PathCompare, GetSuperiorPathOfAList) {
  std::string superior = "stale";
  EXPECT_TRUE(TPath::GetSuperiorPath(V{"X:\\a\\b", "X:\\a", "X:\\a\\c"}, false, superior));
  EXPECT_EQ(superior, "X:\\a");
  // The root would contain both paths, but it is not in the list, so it is not offered as a
  // result.
  EXPECT_FALSE(TPath::GetSuperiorPath(V{"/a/b", "/c"}, false, superior));
  EXPECT_EQ(superior, "");
  EXPECT_FALSE(TPath::GetSuperiorPath(V{}, false, superior));
  EXPECT_TRUE(TPath::GetSuperiorPath(V{"/a"}, false, superior));
  EXPECT_EQ(superior, "/a");
  // The folders are /a, /a and /a/b, so /a wins although no file in the list is above another.
  EXPECT_TRUE(TPath::GetSuperiorPath(V{"/a/x", "/a/y", "/a/b/z"}, true, superior));
  EXPECT_EQ(superior, "/a");
}

TEST(PathCompare, FoldersRootsAndServers) {
  EXPECT_TRUE(TPath::InSameFolder("/a/x", "/a/y"));
  // Dot parts are resolved before the folders are compared.
  EXPECT_TRUE(TPath::InSameFolder("/a/./x", "/a/y"));
  EXPECT_TRUE(TPath::InSameFolder("X:\\A\\x", "x:\\a\\y"));
  EXPECT_FALSE(TPath::InSameFolder("/a/x", "/b/y"));
  EXPECT_FALSE(TPath::InSameFolder("", "/a"));

  EXPECT_TRUE(TPath::ShareSameRoot("X:\\a", "x:\\b"));
  // The root of a network path includes the share, so two shares of one server differ here, while
  // ServerEquals below looks at the server alone.
  EXPECT_FALSE(TPath::ShareSameRoot("\\\\srv\\s1\\a", "\\\\srv\\s2\\a"));
  EXPECT_TRUE(TPath::ShareSameRoot("/a", "/b"));
  // Two paths without a root count as sharing one.
  EXPECT_TRUE(TPath::ShareSameRoot("rel", "other"));
  EXPECT_FALSE(TPath::ShareSameRoot("X:\\a", "/b"));
  EXPECT_TRUE(TPath::ShareSameRoot(V{"X:\\a", "x:\\b", "X:\\c"}));
  EXPECT_FALSE(TPath::ShareSameRoot(V{"X:\\a", "x:\\b", "Y:\\c"}));
  EXPECT_TRUE(TPath::ShareSameRoot(V{"X:\\a"}));

  EXPECT_TRUE(TPath::ServerEquals("\\\\srv\\a", "\\\\SRV\\b"));
  EXPECT_FALSE(TPath::ServerEquals("\\\\srv\\a", "\\\\other\\a"));
  // Native paths belong to this machine, so they have the same server; the last check in this test
  // shows the same for a relative path.
  EXPECT_TRUE(TPath::ServerEquals("/a", "/b"));
  EXPECT_EQ(TPath::GetServerName("\\\\?\\UNC\\srv\\sh"), "srv");
  EXPECT_EQ(TPath::GetServerName(""), "");
  EXPECT_EQ(TPath::GetServerName("/a"), TPath::GetServerName("relative"));
}

TEST(PathCompare, GetSubPathIsCaseSensitive) {
  std::string rest;
  // The result starts at the match and includes the searched text. If nothing matches, as with b
  // against B below, it is the whole path.
  TPath::GetSubPath("/a/b/c", "b/", rest);
  EXPECT_EQ(rest, "b/c");
  TPath::GetSubPath("/a/B/c", "b", rest);
  EXPECT_EQ(rest, "/a/B/c");
}

// No share or mount source is set in this test, so it relies on the machine not sharing or
// mounting these paths.
TEST(PathCompare, NetworkFormsWithoutKnownShares) {
  for (const char* p : {"\\\\srv\\sh\\a", "https://h/x", "\\\\", ""}) {
    EXPECT_EQ(TPath::ToUNC(p), p);
    // The flag asks for an empty result on failure, but a path already in network form, or an
    // empty one, is no failure and stays unchanged.
    EXPECT_EQ(TPath::ToUNC(p, true), p);
  }
  EXPECT_EQ(TPath::ToUNC("/local/a"), "/local/a");
  EXPECT_EQ(TPath::ToUNC("/local/a", true), "");
  EXPECT_EQ(TPath::ToLocal("\\\\srv\\sh\\a"), "\\\\srv\\sh\\a");
  EXPECT_EQ(TPath::ToLocal("\\\\srv\\sh\\a", true), "");
}
