// Search results and duplicate groups over real files, folder results filled on demand, and the
// import of path lists in both forms.
#include "testsupport/Kiv.Test.Search.h"

#include "search/engine/Search.Import.h"
#include "search/engine/Search.PostSearch.h"
#include "search/engine/Search.Results.h"
#include "search/engine/Search.WorkItems.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kiv;
using namespace kiv::search_test;

namespace {

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The object the walk makes for the file or folder: the entry of its folder's listing.
Ref<IHierarchicalObject> ObjectOf(const std::string& pPath) {
  EnsureSources();
  fs::path path(pPath);
  // A path with a trailing slash has an empty file name. "/t/top/" is cut to "/t/top" first, so
  // the name looked for is "top" and the folder listed is "/t/".
  if (!path.has_filename()) path = path.parent_path();
  std::string folder = path.parent_path().string() + "/";
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      folder, THierarchicalEnumeratorOptions::Create({}, nullptr), false);
  // The object is made while the enumerator stands on the matching entry, since it is built from
  // the enumerator's current state.
  while (enumerator->Next())
    if (enumerator->GetObjectName() == path.filename().string())
      return Ref<IHierarchicalObject>(CreateObjectFromEntry(enumerator, nullptr).Get());
  // The failure does not end the test, so the caller gets the null reference and goes on with it.
  ADD_FAILURE() << "not listed: " << pPath;
  return nullptr;
}

// Modification time in whole seconds plus nanoseconds.
void SetModified(const std::string& pPath, time_t pSeconds, long pNanoseconds) {
  // The first element is the access time and the second the modification time; both get the same
  // value. The nanoseconds have to stay below one billion, so callers move whole seconds into the
  // other argument.
  struct timespec times[2] = {{pSeconds, pNanoseconds}, {pSeconds, pNanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, pPath.c_str(), times, 0), 0);
}

// The results are not added by hand: each is created with the group as its parent, and that is
// what makes it one of the group's children. The order of the paths is the order of the children,
// on which the extension shown for a group depends.
Ref<TDuplicatesGroup> GroupOf(const std::vector<std::string>& pPaths) {
  Ref<TDuplicatesGroup> group(Make<TDuplicatesGroup>("group"));
  Ref<IHierarchicalObject> parent(static_cast<IHierarchicalObject*>(group.Get()));
  for (const std::string& path : pPaths) TSearchResultData::Create(ObjectOf(path), parent, nullptr);
  return group;
}

// Stands in for the part of the window that opens result views. It records each request and hands
// back no presenter, so a test can check which searches the import announced, in what order and
// under which titles.
class TFakePresenterProvider : public TInterfacedObject, public virtual IPresenterProvider {
public:
  Ref<IInterface> ProvidePresenter(const TGUID& pPresenterID, const std::string& pTitle) override {
    Provided.emplace_back(pPresenterID, pTitle);
    return nullptr;
  }
  std::vector<std::pair<TGUID, std::string>> Provided;
};

struct TImportRun {
  Ref<TFileSearchImportWorkItem> Item;
  Ref<TFakePresenterProvider> Provider;
  bool Done = false;
};

// Does the import on the calling thread, then lets the main thread queue run until the work item
// reports that it is done. Without pWait the queue gets a single turn, for imports that are
// expected never to report.
TImportRun Import(const std::string& pFile, bool pExclude, bool pWait = true) {
  EnsureSources();
  TImportRun run;
  run.Provider = Make<TFakePresenterProvider>();
  bool* done = &run.Done;
  run.Item = Make<TFileSearchImportWorkItem>(pFile, Ref<IPresenterProvider>(run.Provider.Get()), pExclude,
                                             [done](const Ref<IWorkItem>&) { *done = true; });
  run.Item->DoWork();
  // The wait also ends after 30 seconds without a report, so callers have to check Done before
  // they read the results.
  if (pWait) TMainThreadQueue::PumpUntil([&] { return run.Done; }, std::chrono::seconds(30));
  else TMainThreadQueue::CheckSynchronize();
  return run;
}

std::vector<Ref<IHierarchicalObject>> ResultsOf(const TGUID& pID) {
  return TSearchContainer::Instance()->GetSearchCollection()->GetItem(pID)->ToArray();
}

} // namespace

TEST(SearchResults, AResultShowsItsItemWithTheReasonOfItsMatch) {
  test::TTempDir dir("kiv-search");
  WriteFile(dir.Path() + "/f.txt", 3);
  fs::create_directories(dir.Path() + "/folder");
  Ref<IHierarchicalObject> item = ObjectOf(dir.Path() + "/f.txt");
  item->GetFormattedString(VT(TViewType::vt_LongHintText)); // the owner is looked up once
  struct TCase {
    size_t Length;
    bool Cut;
  };
  // The hint shows at most 5000 characters of the reason. With 5000 it stays whole; with 5001 it
  // is cut to 4997 characters plus three dots, which is 5000 again.
  for (TCase c : {TCase{5000, false}, TCase{5001, true}}) {
    std::string reasonText(c.Length, 'r');
    Ref<TSearchResultData> result =
        TSearchResultData::Create(item, nullptr, Ref<IMatchReason>(Make<TMatchResult>(reasonText).Get()));
    std::string hint = result->GetFormattedString(VT(TViewType::vt_LongHintText));
    std::string expected = c.Cut ? reasonText.substr(0, 4997) + "..." : reasonText;
    EXPECT_EQ(hint, item->GetFormattedString(VT(TViewType::vt_LongHintText)) + "\r\nMatching Criteria: " + expected);
    // The cut is made for the hint only; the match reason itself keeps its full length.
    EXPECT_EQ(result->GetFormattedString(VT(TViewType::vt_MatchReason)), reasonText);
    EXPECT_EQ(result->GetFullPath(), item->GetFullPath());
  }
  // Without a reason the hint is exactly the item's own, with no empty "Matching Criteria" line at
  // its end.
  Ref<TSearchResultData> plain = TSearchResultData::Create(item, nullptr, nullptr);
  EXPECT_EQ(plain->GetFormattedString(VT(TViewType::vt_LongHintText)), item->GetFormattedString(VT(TViewType::vt_LongHintText)));
  Ref<TSearchResultData> folder = TSearchResultData::Create(ObjectOf(dir.Path() + "/folder/"), nullptr, nullptr);
  // A folder has no content hash, and asking for one gives empty text rather than an error.
  EXPECT_EQ(folder->GetFormattedString(VT(TViewType::vt_MD5)), "");
  EXPECT_EQ(folder->GetFormattedString(VT(TViewType::vt_SHA256)), "");
  TMD5Hash hash;
  hash.Assign(std::string_view("00112233445566778899aabbccddeeff"));
  plain->SetMD5Hash(hash);
  EXPECT_EQ(plain->GetFormattedString(VT(TViewType::vt_MD5)), "00112233445566778899aabbccddeeff");
  // What only the wrapped item offers is reached through the result.
  EXPECT_TRUE(QueryObject<IViewTypeSetter>(Ref<IHierarchicalObject>(plain.Get())));
}

TEST(SearchResults, AGroupAggregatesItsChildren) {
  test::TTempDir dir("kiv-search");
  // The first two names differ only in case, so the group has to treat their extensions as equal;
  // the third file has another extension.
  std::string a = dir.Path() + "/a.txt", b = dir.Path() + "/sub/A.TXT", c = dir.Path() + "/c.bin";
  WriteFile(a, 100);
  WriteFile(b, 250);
  WriteFile(c, 7);
  const time_t base = 1700000000;
  struct TCase {
    long Offset; // 100 ns after base of the second file
    bool Same;
  };
  // Dates less than two seconds apart count as the same: 19000000 steps of 100 ns are 1.9 seconds,
  // 20000000 are exactly 2 and already differ.
  for (TCase t : {TCase{19000000, true}, TCase{20000000, false}}) {
    SetModified(a, base, 0);
    // The offset is split into whole seconds and a rest: 19000000 gives 1 second and 9000000
    // steps, which are 900000000 ns.
    SetModified(b, base + t.Offset / 10000000, (t.Offset % 10000000) * 100);
    Ref<TDuplicatesGroup> group = GroupOf({a, b});
    EXPECT_EQ(group->GetPlainValue(VT(TViewType::vt_Size)), 350);
    EXPECT_EQ(group->GetChildSize(VT(TViewType::vt_Size)), 350);
    // The average is the sum divided by the number of children: 350 / 2 = 175.
    EXPECT_EQ(group->GetPlainValue(VT(TViewType::vt_AverageFileSize)), 175);
    std::string date = group->GetFormattedString(VT(TViewType::vt_LastChange));
    // Dates that count as the same are shown as one, close to that of the second file; otherwise
    // the column shows a fixed text in place of a date.
    if (t.Same)
      EXPECT_NEAR(static_cast<double>(group->GetLastChangeDate().Date), static_cast<double>(ObjectOf(b)->GetLastChangeDate().Date),
                  1e5);
    else
      EXPECT_EQ(date, "[multiple]");
    // Names differ only in case: the last child's name.
    EXPECT_EQ(group->GetFormattedString(VT(TViewType::vt_Name)), "group");
    // A group is a collection without a place on the disk, hence the empty path.
    EXPECT_EQ(group->GetHierarchicalObjectType(), THierarchicalObjectType::htFileCollection);
    EXPECT_EQ(group->GetFullPath(), "");
  }
  Ref<TDuplicatesGroup> group = GroupOf({a, b});
  // Extensions are compared without regard to case, and the spelling shown is that of the last
  // child.
  EXPECT_EQ(group->GetFormattedString(VT(TViewType::vt_Extension)), ".TXT");
  Ref<TDuplicatesGroup> mixed = GroupOf({a, c});
  EXPECT_EQ(mixed->GetFormattedString(VT(TViewType::vt_Name)), "group");
  EXPECT_EQ(mixed->GetFormattedString(VT(TViewType::vt_Extension)), "[multiple]");
  // A removed child no longer counts.
  std::vector<Ref<IHierarchicalObject>> children = group->GetChildren();
  ASSERT_EQ(children.size(), 2u);
  // Taking the parent away is enough to remove the child. The size is worked out from the children
  // that remain: 350 - 250 = 100.
  Query<IChild<Ref<IHierarchicalObject>>>(children[1])->SetParent(nullptr);
  EXPECT_EQ(group->GetPlainValue(VT(TViewType::vt_Size)), 100);
  // Without children there is no size.
  Ref<TDuplicatesGroup> empty(Make<TDuplicatesGroup>("none"));
  // A group without children reports the special value None and not 0, so it can be told from a
  // group of empty files.
  EXPECT_EQ(empty->GetPlainValue(VT(TViewType::vt_Size)), TPlainValue::None);
}

TEST(SearchResults, AFolderResultGetsItsEntriesWithTheirSizes) {
  test::TTempDir dir("kiv-search");
  WriteFile(dir.Path() + "/top/sub/x", 1000);
  WriteFile(dir.Path() + "/top/sub/deeper/y", 24);
  WriteFile(dir.Path() + "/top/file", 5);
  Ref<TSearchResultData> folder = TSearchResultData::Create(
      ObjectOf(dir.Path() + "/top/"), nullptr, Ref<IMatchReason>(Make<TMatchResult>("Size > 10").Get()));
  // The work item is run directly on this thread, so the folder's entries are in place when DoWork
  // returns.
  Ref<TSearchDirectorySizeWorkItem> item(Make<TSearchDirectorySizeWorkItem>(Ref<IHierarchicalObject>(folder.Get())));
  item->DoWork();
  // The map sorts by name, so the check does not depend on the order in which the folder is
  // listed.
  std::map<std::string, int64_t> sizes;
  for (const auto& child : folder->GetChildren()) {
    sizes[child->GetObjectName()] = child->GetSize();
    // An entry was not matched itself; its reason has to contain the one of the folder it was
    // filled in for.
    EXPECT_NE(child->GetFormattedString(VT(TViewType::vt_MatchReason)).find("Size > 10"), std::string::npos);
  }
  // Only the direct entries become children, but a folder's size covers all that lies below it:
  // 1000 + 24 = 1024 for "sub".
  EXPECT_EQ(sizes, (std::map<std::string, int64_t>{{"file", 5}, {"sub", 1024}}));
}

TEST(SearchImport, APlainListBecomesTheHitsOfANewSearch) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/a.txt", 1);
  WriteFile(root + "/b c.txt", 1);
  fs::create_directories(root + "/folder");
  std::string list = root + "/paths.txt";
  // The list mixes both kinds of line ends, quotes, blanks around a path, blank lines and a pair
  // of quotes with nothing between them; three paths remain. The stream is a temporary, so the
  // file is closed before the import opens it.
  std::ofstream(list) << root << "/a.txt\r\n"
                      << "  \"" << root << "/b c.txt\"  \n"
                      << "\n   \n\"\"\n"
                      << root << "/folder/\n";
  TImportRun run = Import(list, false);
  ASSERT_TRUE(run.Done);
  TGUID id = run.Item->GetPresenterID();
  ASSERT_EQ(run.Provider->Provided.size(), 1u);
  // The new search is titled with the list's file name, without its folder.
  EXPECT_EQ(run.Provider->Provided[0], std::make_pair(id, std::string("paths.txt")));
  std::vector<Ref<IHierarchicalObject>> results = ResultsOf(id);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(TPath::ExcludeTrailingPathDelimiter(results[1]->GetFullPath()), root + "/b c.txt");
  EXPECT_TRUE(results[2]->GetAttributes().Contains(TAttributes::Directory));
  EXPECT_EQ(results[0]->GetFormattedString(VT(TViewType::vt_MatchReason)), "Imported from path list");
  // An import takes the place of a run, so its search has to end in the finished state although
  // nothing was walked.
  EXPECT_EQ(TSearchContainer::Instance()->GetSearch(id)->GetState(), TSearchState::ssFinished);
}

TEST(SearchImport, IndentedPathsBecomeDuplicateGroupsAndMixedListsGiveASearchPerKind) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/one.bin", 4);
  WriteFile(root + "/two.bin", 4);
  WriteFile(root + "/single.txt", 1);
  std::string list = root + "/dups.txt";
  // An unindented line followed by indented ones heads a group. The next unindented path ends that
  // group and is a hit of its own.
  std::ofstream(list) << "Group 1\n   " << root << "/one.bin\n   " << root << "/two.bin\n" << root << "/single.txt\n";
  TImportRun run = Import(list, false);
  ASSERT_TRUE(run.Done);
  TPresenterIDs ids = run.Item->GetPresenterIDs();
  ASSERT_EQ(ids.size(), 2u);
  // The ids follow the order in which the kinds first appear in the list: the group comes first
  // here, so the duplicate search does too.
  EXPECT_EQ(ids[0], TSearchIDs::DuplicatesSearch());
  EXPECT_EQ(run.Provider->Provided[0].second, "");
  std::vector<Ref<IHierarchicalObject>> groups = ResultsOf(TSearchIDs::DuplicatesSearch());
  ASSERT_EQ(groups.size(), 1u);
  auto* group = dynamic_cast<TDuplicatesGroup*>(groups[0].Get());
  ASSERT_TRUE(group);
  // The group is named after its first member, not after the heading "Group 1" in the list.
  EXPECT_EQ(group->GetFormattedString(VT(TViewType::vt_Name)), "one.bin");
  EXPECT_EQ(group->GetChildren().size(), 2u);
  std::vector<Ref<IHierarchicalObject>> singles = ResultsOf(ids[1]);
  ASSERT_EQ(singles.size(), 1u);
  EXPECT_EQ(singles[0]->GetFullPath(), root + "/single.txt");
}

TEST(SearchImport, MissingPathsBecomeScanErrorsWhenExcluded) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/here.txt", 1);
  WriteFile(root + "/kept.bin", 2);
  std::string list = root + "/list.txt";
  // Three situations in one list: a plain path that is gone, a group that loses one of two
  // members, and a group that loses both.
  std::ofstream(list) << root << "/here.txt\n" << root << "/gone.txt\n"
                      << "G\n   " << root << "/kept.bin\n   " << root << "/lost.bin\n"
                      << "H\n   " << root << "/lost2.bin\n   " << root << "/lost3.bin\n";
  TImportRun run = Import(list, true);
  ASSERT_TRUE(run.Done);
  TPresenterIDs ids = run.Item->GetPresenterIDs();
  // The plain path comes first in this list, so the first id is that of the plain search and the
  // second that of the duplicates.
  ASSERT_EQ(ids.size(), 2u);
  std::vector<Ref<IHierarchicalObject>> singles = ResultsOf(ids[0]);
  ASSERT_EQ(singles.size(), 1u);
  EXPECT_EQ(singles[0]->GetFullPath(), root + "/here.txt");
  std::vector<Ref<IHierarchicalObject>> groups = ResultsOf(TSearchIDs::DuplicatesSearch());
  // Group H has no member left and is not created, while G stays even with a single one.
  ASSERT_EQ(groups.size(), 1u);
  std::vector<Ref<IHierarchicalObject>> members = dynamic_cast<TSearchResultData*>(groups[0].Get())->GetChildren();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0]->GetFullPath(), root + "/kept.bin");
  // The errors of both searches are gathered in one set, so the test does not say which search
  // holds which error, only that each missing path is reported.
  std::set<std::string> errors;
  for (const TGUID& id : ids)
    for (const auto& error : TSearchContainer::Instance()->GetSearch(id)->GetScanErrors()->ToArray())
      errors.insert(error->GetFullPath());
  EXPECT_EQ(errors, (std::set<std::string>{root + "/gone.txt", root + "/lost.bin", root + "/lost2.bin", root + "/lost3.bin"}));
}

TEST(SearchImport, AListOfGroupNamesOnlyImportsNothing) {
  test::TTempDir dir("kiv-search");
  std::string list = dir.Path() + "/names.txt";
  std::ofstream(list) << "Group 1\nGroup 2\n";
  // No search is run with this setup; it is here because the message of the import is read from
  // its dialogs.
  TSearchSetup setup;
  // The import ends without calling back, so waiting for it would only use up the 30 seconds.
  TImportRun run = Import(list, false, false);
  EXPECT_FALSE(run.Done);
  EXPECT_TRUE(run.Item->GetPresenterIDs().empty());
  EXPECT_TRUE(setup.Dialogs().AnyContains("No files imported"));
}
