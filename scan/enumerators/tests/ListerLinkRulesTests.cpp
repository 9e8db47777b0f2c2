#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"

#include "scan/enumerators/tests/ListerTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using namespace kiv::testing;
using F = THierarchicalEnumeratorFlag;

// Which links a walk follows:
//   root/real/file          a plain folder
//   root/inner -> root/real a link into the scan root
//   root/out   -> outside   a link out of it
//   outside/x.txt
//   outside/a/b/loop -> outside   a cycle the path checks cannot see from inside the walk
//   outside/other -> elsewhere    a link below a followed link
//   elsewhere/e.txt
class ListerLinkRulesTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    fRoot = fTemp / "root";
    fOutside = fTemp / "outside";
    MakeFolder(fRoot);
    MakeFolder(fRoot + "/real");
    MakeFile(fRoot + "/real/file", 1);
    MakeFolder(fOutside);
    MakeFile(fOutside + "/x.txt", 2);
    MakeFolder(fOutside + "/a");
    MakeFolder(fOutside + "/a/b");
    MakeLink(fOutside, fOutside + "/a/b/loop");
    MakeFolder(fTemp / "elsewhere");
    MakeFile(fTemp / "elsewhere/e.txt", 3);
    MakeLink(fTemp / "elsewhere", fOutside + "/other");
    MakeLink(fRoot + "/real", fRoot + "/inner");
    MakeLink(fOutside, fRoot + "/out");
  }

  Ref<IHierarchicalEnumerator> Lister(const std::string& pPath, THierarchicalEnumeratorFlags pFlags) {
    auto options = THierarchicalEnumeratorOptions::Create(pFlags, nullptr);
    if (GetParam()) return Make<TFileSystemEnumerator>(pPath, options);
    return Make<TNTApiEnumerator>(pPath, options);
  }

  std::set<std::string> Walk(const std::string& pPath, THierarchicalEnumeratorFlags pFlags) {
    std::set<std::string> paths;
    WalkEnumerator(Lister(pPath, pFlags), pPath, [&](IHierarchicalEnumerator&, const std::string& pRelative) {
      EXPECT_TRUE(paths.insert(pRelative).second) << pRelative << " listed twice";
      // A walk that loops would list ever longer paths.
      ASSERT_LT(pRelative.size(), 200u) << pRelative;
    });
    return paths;
  }

  TListerTempFolder fTemp;
  std::string fRoot;
  std::string fOutside;
};

TEST_P(ListerLinkRulesTest, LinksAreNotFollowedByDefault) {
  EXPECT_EQ(Walk(fRoot, {}), (std::set<std::string>{"inner", "out", "real", "real/file"}));
}

TEST_P(ListerLinkRulesTest, FollowingLinksStaysOutOfTheRootAndEndsAtACycle) {
  // "inner" points into the scan root; "loop" leads back to a folder the walk already entered.
  EXPECT_EQ(Walk(fRoot, {F::heoFollowLinks}),
            (std::set<std::string>{"inner", "out", "out/a", "out/a/b", "out/a/b/loop", "out/other", "out/other/e.txt",
                                   "out/x.txt", "real", "real/file"}));
}

TEST_P(ListerLinkRulesTest, LinksBelowALinkAreFollowedUnlessTheOptionsSayNo) {
  // The scan root itself is a link: its links are followed, its plain folders are walked anyway.
  std::set<std::string> paths = Walk(fRoot + "/out", {});
  EXPECT_TRUE(paths.count("other/e.txt"));
  EXPECT_TRUE(paths.count("a/b/loop"));
  EXPECT_FALSE(paths.count("a/b/loop/x.txt")) << "a link below a plain folder is not followed";

  paths = Walk(fRoot + "/out", {F::heoDontFollowLinksIfParentIsLink});
  EXPECT_TRUE(paths.count("other"));
  EXPECT_FALSE(paths.count("other/e.txt"));
}

TEST_P(ListerLinkRulesTest, AScanRootOfLinksOnlyIsFollowedUnlessTheOptionsSayNo) {
  std::string links = fTemp / "links";
  MakeFolder(links);
  MakeLink(fTemp / "elsewhere", links + "/l1");
  MakeLink(fRoot + "/real", links + "/l2");
  MakeFile(links + "/a-file", 1);
  EXPECT_EQ(Walk(links, {}), (std::set<std::string>{"a-file", "l1", "l1/e.txt", "l2", "l2/file"}));
  EXPECT_EQ(Walk(links, {F::heoDontFollowLinksIfAllSiblingsAreLinks}), (std::set<std::string>{"a-file", "l1", "l2"}));

  // One real folder among them ends the rule.
  MakeFolder(links + "/plain");
  EXPECT_EQ(Walk(links, {}), (std::set<std::string>{"a-file", "l1", "l2", "plain"}));
}

TEST_P(ListerLinkRulesTest, ADanglingLinkToAFolderIsNotDescended) {
  MakeLink(fTemp / "gone", fRoot + "/dangling");
  EXPECT_TRUE(Walk(fRoot, {F::heoFollowLinks}).count("dangling"));
}

INSTANTIATE_TEST_SUITE_P(Listers, ListerLinkRulesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& pInfo) { return pInfo.param ? "Legacy" : "Native"; });

TEST(ListerFollowLink, DestinationsRelatedToTheRootOrTheLinksParentTargetAreNotFollowed) {
  TListerTempFolder temp;
  MakeFolder(temp / "t");
  MakeLink(temp / "t", temp / "p");
  struct TCase {
    std::string Source, Destination, Root;
    bool Follow;
  } cases[] = {
      {"/scan/a/link", "", "/scan", false},
      {"/scan/a/link", "/scan/b", "/scan", false},
      {"/scan/a/link", "/", "/scan", false},
      {"/scan/a/link", "/scan/../scan/b", "/scan/", false},
      {"/scan/a/link", "/elsewhere", "/scan", true},
      // The parent of the link is itself a link to temp/t.
      {temp / "p/link", temp / "t/sub", "/scan", false},
      {temp / "p/link", temp / "other", "/scan", true},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TBaseFileSystemEnumerator::FollowLink(c.Source, c.Destination, c.Root), c.Follow)
        << c.Source << " -> " << c.Destination << " in " << c.Root;
}

} // namespace
} // namespace kiv
