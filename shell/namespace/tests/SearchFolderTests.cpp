/*
 * Runs file searches that are presented as folders: each search is created from a query, a
 * starting folder and a recursion flag, then listed through the same namespace calls as a real
 * folder. A fixture builds a small tree, and a helper turns the listed children into paths. The
 * cases then check the hits, the round trip through the folder's text form, the stopping of a
 * running listing and the refusal of unusable input. Refusal shows as an invalid item, so callers
 * have to test IsInvalid before using the result.
 */
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/KivSearchFolder.h"
#include "shell/namespace/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kiv;
using V = std::vector<std::string>;

namespace {

// The paths of a search-results folder's items, as listing it gives them.
V HitsOf(const Ref<IItemIdList>& pFolder) {
  // Child ids are relative to their folder, so each is appended to a fresh copy of the folder's id
  // list before its path is asked for.
  V paths;
  TShellIdList ids = *pFolder->WindowsPointer();
  for (const std::string& child : TShellNamespace::EnumerateChildIds(ids)) {
    TShellIdList item = ids;
    item.push_back(child);
    paths.push_back(TShellNamespace::GetPath(item));
  }
  return paths;
}

struct SearchFolderTest : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directories(f.Path("logs/old"));
    f.MakeFile("logs/app.log");
    f.MakeFile("logs/old/app.log.1");
    f.MakeFile("logs/old/readme.txt");
    f.MakeFile("a&b=c.log");
    // Recursion must not enter this link: otherwise the files below logs would turn up a second
    // time under link/.
    std::filesystem::create_symlink(f.Path("logs"), f.Path("link"));
  }
  TTempFolder f;
};

} // namespace

TEST_F(SearchFolderTest, ListsTheHitsBelowTheFolderAsItsItems) {
  struct TCase {
    const char* Query;
    bool Recursive;
    V Hits;
  };
  // A query without a wildcard matches any part of a name, so "log" finds the folder logs as well
  // as app.log.1. Without recursion only the direct children are tested, which leaves two hits.
  const std::string root = f.Path();
  const TCase cases[] = {
      {"log", true,
       {root + "/a&b=c.log", root + "/logs", root + "/logs/app.log", root + "/logs/old/app.log.1"}},
      {"log", false, {root + "/a&b=c.log", root + "/logs"}},
      // Characters of the folder's own text stay inside the query.
      {"&b=c", true, {root + "/a&b=c.log"}},
      {"*.txt", true, {root + "/logs/old/readme.txt"}},
      {"nothing-here", true, {}},
  };
  for (const TCase& c : cases) {
    Ref<IItemIdList> folder = TKivSearchFolder::Create({c.Query, root, c.Recursive});
    ASSERT_FALSE(folder->IsInvalid()) << c.Query;
    EXPECT_TRUE(folder->IsFolder());
    EXPECT_EQ(folder->DisplayName(TItemIdListDisplayNameFormat::dnfNormal), c.Query);
    // The vectors are compared whole, so the order of the hits counts too.
    EXPECT_EQ(HitsOf(folder), c.Hits) << c.Query << " " << c.Recursive;
    TKivSearchEventArgs args;
    // The search has to be recoverable from the folder item alone, with the query exactly as
    // given, even when it holds '&' and '='.
    ASSERT_TRUE(TKivSearchFolder::GetSearch(folder, args));
    EXPECT_EQ(args.fQuery, c.Query);
    EXPECT_EQ(args.fFolderPath, root);
    EXPECT_EQ(args.fSearchRecursive, c.Recursive);
  }
}

TEST_F(SearchFolderTest, ParsesBackAndItsHitsAreTheFiles) {
  Ref<IItemIdList> folder = TKivSearchFolder::Create({"app", f.Path(), true});
  const std::string text = folder->DisplayPath();
  EXPECT_EQ(text.rfind("search-ms:", 0), 0u) << text;
  Ref<IItemIdList> again = TKivItemIdList::Parse(text);
  ASSERT_FALSE(again->IsInvalid());
  // The exact comparison requires that nothing of the search is lost on the way through its text.
  EXPECT_TRUE(again->Equals(folder, TItemIdListComparison::ilcExact));
  EXPECT_TRUE(TKivSearchFolder::IsSearchFolder(again));
  EXPECT_FALSE(TKivSearchFolder::IsSearchFolder(TKivItemIdList::Parse(f.Path())));
  // A hit is the file itself: same path, and its folder's entries below it.
  TShellIdList hit = *folder->WindowsPointer();
  // The child id of a hit is its full path. The hit's own children are then listed by plain name
  // and no longer filtered by the query, so "old" appears although it does not contain "app".
  hit.push_back(f.Path("logs"));
  EXPECT_EQ(TShellNamespace::EnumerateChildIds(hit), (V{"app.log", "old"}));
  Ref<IItemIdList> item(Make<TKivItemIdList>(std::make_shared<const TShellIdList>(hit)));
  // The two id lists differ because one runs through the search folder, hence the comparison by
  // display form.
  EXPECT_TRUE(item->Equals(TKivItemIdList::Parse(f.Path("logs")), TItemIdListComparison::ilcDisplay));
}

TEST_F(SearchFolderTest, AWalkEndsWhenItsListingIsStopped) {
  Ref<IItemIdList> folder = TKivSearchFolder::Create({"log", f.Path(), true});
  int asked = 0;
  {
    // The callback answers false the first time and true from the second on, so the walk starts
    // and is then stopped with at most one hit. The enclosing block ends the stop before the
    // checks that follow.
    TShellListingStop stop([&] { return ++asked > 1; });
    EXPECT_LE(HitsOf(folder).size(), 1u);
  }
  EXPECT_GT(asked, 1);
  EXPECT_FALSE(TShellListingStop::Requested());
  EXPECT_EQ(HitsOf(folder).size(), 4u) << "the stop ended with its scope";
}

TEST_F(SearchFolderTest, RefusesAnEmptyQueryAndAScopeThatIsNoFolder) {
  EXPECT_TRUE(TKivSearchFolder::Create({"", f.Path(), true})->IsInvalid());
  EXPECT_TRUE(TKivSearchFolder::Create({"log", f.Path("logs/app.log"), true})->IsInvalid());
  EXPECT_TRUE(TKivSearchFolder::Create({"log", f.Path("missing"), true})->IsInvalid());
  EXPECT_TRUE(TKivSearchFolder::Create({"log", "relative/path", true})->IsInvalid());
  // Text is held to the same rules as Create: an empty query, a relative location and text without
  // the expected fields each parse to an invalid item.
  for (const char* text : {"search-ms:query=&location=/tmp", "search-ms:query=x&location=rel", "search-ms:garbage"})
    EXPECT_TRUE(TKivItemIdList::Parse(text)->IsInvalid()) << text;
}
