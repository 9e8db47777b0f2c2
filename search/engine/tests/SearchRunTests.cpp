// Search runs over real trees: the hits of every search id in one walk, the search paths a run
// keeps, the spawn rule, topmost matches, unreadable folders, and ZIP archives with hostile
// entries.
#include "testsupport/Kiv.Test.Search.h"

#include "search/engine/Search.PostSearch.h"
#include "search/engine/Search.Results.h"
#include "search/engine/Search.WorkItems.h"

#include "expressions/Kiv.Expressions.MetaData.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "testsupport/Kiv.Test.Run.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// A tree of the project's own tree maker (its one line of totals goes to the test's output).
std::string MakeTree(const std::string& pFolder, std::vector<std::string> pArgs) {
  // The arguments were passed by value, so the program can be put in front of them without
  // changing the caller's list. The folder goes last.
  pArgs.insert(pArgs.begin(), {"python3", KIV_MAKE_TREE});
  pArgs.push_back(pFolder);
  // A fatal check is not possible in a function that returns a value, so a failed tree maker is
  // reported and the test goes on.
  EXPECT_TRUE(test::RunProgram(pArgs)) << "make-tree " << pFolder;
  return pFolder;
}

// Counts the way the walk is expected to count. The link test has to come first, because
// is_directory looks through a link: a link to a folder counts as a file and is not entered. The
// root itself is not among the entries and so is not counted.
TItemCount CountTree(const std::string& pRoot) {
  TItemCount count;
  for (const auto& entry : fs::recursive_directory_iterator(pRoot))
    if (!entry.is_symlink() && entry.is_directory()) ++count.Folders;
    else ++count.Files;
  return count;
}

} // namespace

// Three searches share one run. The one that matches nothing shows that hits are not handed to a
// search they do not belong to.
TEST(SearchRun, EverySearchGetsItsOwnHitsFromOneWalk) {
  test::TTempDir dir("kiv-search");
  std::string tree = MakeTree(dir.Path() + "/tree", {"--files", "600", "--dirs", "60", "--seed", "5", "--no-links"});
  TSearchSetup setup;
  TGUID logs = setup.AddSearch("name:*.log");
  TGUID texts = setup.AddSearch("name:*.txt");
  TGUID none = setup.AddSearch("name:*.nothing-has-this");
  setup.SetPaths({tree});
  Ref<TSearch> search = setup.Run();

  EXPECT_EQ(TSearchSetup::Hits(logs), FilesEndingWith(tree, ".log"));
  EXPECT_EQ(TSearchSetup::Hits(texts), FilesEndingWith(tree, ".txt"));
  // Without this check the comparisons above would also hold for a tree that could not be made,
  // with two empty lists.
  EXPECT_FALSE(FilesEndingWith(tree, ".log").empty());
  EXPECT_TRUE(TSearchSetup::Hits(none).empty());
  EXPECT_TRUE(TSearchSetup::ScanErrors(search).empty());
  // Each hit carries why it matched.
  Ref<IHierarchicalObject> first = TSearchContainer::Instance()->GetSearchCollection()->GetItem(logs)->First();
  EXPECT_NE(first->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_MatchReason)).find("*.log"), std::string::npos);
  // Every folder and file was counted for the path.
  TItemCount counted;
  // The counts are kept per search path, under the path as it was given to the run.
  ASSERT_TRUE(search->GetNumberOfProcessedItems()->TryGetValue(tree, counted));
  TItemCount expected = CountTree(tree);
  EXPECT_EQ(counted.Folders, expected.Folders);
  EXPECT_EQ(counted.Files, expected.Files);
}

TEST(SearchRun, NameAndSizeMatchTogether) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/a/big.log", 3000);
  WriteFile(root + "/a/small.log", 10);
  WriteFile(root + "/b/c/big.log", 5000);
  WriteFile(root + "/b/big.txt", 5000);
  TSearchSetup setup;
  // Terms separated by a space must both hold: small.log has the name but only 10 bytes, big.txt
  // has the size but not the name.
  TGUID id = setup.AddSearch("name:*.log size:>1KB");
  setup.SetPaths({root});
  setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{root + "/a/big.log", root + "/b/c/big.log"}));
}

TEST(SearchRun, PathsBelowOthersWildcardsAndUncheckedPathsAreNotWalked) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/data/sub/x.log", 1);
  WriteFile(root + "/other/y.log", 1);
  WriteFile(root + "/off/z.log", 1);
  TSearchSetup setup;
  TGUID id = setup.AddSearch("name:*.log");
  // One path of each kind: one that stays, one that lies below it, one with a wildcard, and one
  // whose leading minus marks it as unchecked.
  setup.SetPaths({root + "/data", root + "/data/sub", root + "/other/*.log", "-" + root + "/off"});
  Ref<TSearch> search = setup.Run();
  EXPECT_EQ(search->GetSearchPaths(), (std::vector<std::string>{root + "/data"}));
  // The file lies below two of the given paths but is found once, because the lower path was
  // dropped before the walk.
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{root + "/data/sub/x.log"}));
  EXPECT_TRUE(setup.Dialogs().AnyContains("Wildcards in search paths are not supported"));
  EXPECT_TRUE(setup.Dialogs().AnyContains(root + "/other/*.log"));
}

TEST(SearchRun, NoUsablePathEndsTheRunAtOnce) {
  // One list fails because its only path has a wildcard, the other because none of its paths is
  // checked.
  const std::vector<std::vector<std::string>> cases = {{"/tmp/*.txt"}, {"-/tmp", "-/var"}};
  for (const auto& paths : cases) {
    TSearchSetup setup;
    setup.AddSearch("name:*.log");
    setup.SetPaths(paths);
    Ref<TSearch> search = setup.Run();
    // A run without a path has nothing that could finish later, so it has to reach the finished
    // state by itself.
    EXPECT_EQ(search->GetState(), TSearchState::ssFinished);
    EXPECT_TRUE(setup.Dialogs().AnyContains("No available path for searching was checked.")) << paths.front();
  }
}

// The traversal options are derived from the definitions alone, so the rule can be checked without
// a walk.
TEST(SearchRun, TheSpawnRuleFollowsWhatTheDefinitionsCanMatch) {
  using S = TSpawnThreads;
  struct TCase {
    const char* Name;
    std::vector<TSearchDefinition> Definitions;
    S Spawn;
    bool FoldersFirst;
  };
  // The condition on files or folders is joined to the query, and the rule depends on it: the same
  // kind of query leads to another choice when folders can match.
  auto filesOnly = [](const std::string& pQuery) {
    Ref<IExpression> tree = Query(pQuery)->AndWith(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFilesOnly));
    return TSearchDefinition::Create(TPresenterIDHelper::NewGUID(), tree, false);
  };
  auto withFolders = [](const std::string& pQuery) {
    Ref<IExpression> tree = Query(pQuery)->AndWith(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFilesAndFolders));
    return TSearchDefinition::Create(TPresenterIDHelper::NewGUID(), tree, false);
  };
  // If no folder can match, the walk below one need not wait for an answer. If a folder's name can
  // match, the answer decides. A folder's size is known only after its contents, so the folder is
  // walked first and no thread is split off for it.
  const std::vector<TCase> cases = {
      {"files only", {filesOnly("name:*.log")}, S::Always, false},
      {"files and a folder name", {filesOnly("name:*.log"), withFolders("name:cache")}, S::IfNoMatch, false},
      {"folder size", {withFolders("size:>1MB")}, S::Never, true},
  };
  for (const TCase& c : cases) {
    TTraversalOptions options = TTraversalOptions::Create(c.Definitions);
    EXPECT_EQ(options.SpawnThreads, c.Spawn) << c.Name;
    EXPECT_EQ(options.TraverseFoldersBeforeMatching, c.FoldersFirst) << c.Name;
  }
  // The stop lists: every search must ask before the walk below an entry is left out.
  TTraversalOptions two = TTraversalOptions::Create({filesOnly("name:a"), filesOnly("name:b")});
  // The first search asks twice on purpose: the repeated call must not count for the second
  // search, which has not asked yet.
  two.StopTraversing(two.AllSearchIDs->at(0));
  two.StopTraversing(two.AllSearchIDs->at(0));
  EXPECT_FALSE(two.CanStopTraversing());
  two.StopTraversing(two.AllSearchIDs->at(1));
  EXPECT_TRUE(two.CanStopTraversing());
  TTraversalOptions unset;
  // Options that were not created from definitions cannot be assigned; the attempt is refused with
  // an exception.
  EXPECT_THROW(two.Assign(unset), EInvalidOperation);
}

TEST(SearchRun, FolderSizeDefinitionsSeeTheSumOfTheContents) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  // Neither a nor b reaches 1 MB with its 600 KB, but their parent holds 1200 KB. So only the sum
  // over all levels can make "big" match.
  WriteFile(root + "/big/a/f1", 600 * 1024);
  WriteFile(root + "/big/b/f2", 600 * 1024);
  WriteFile(root + "/small/f3", 1024);
  TSearchSetup setup;
  TGUID id = setup.AddSearch("size:>1MB", TFilesFolders::ffFoldersOnly);
  setup.SetPaths({root});
  setup.Run();
  // The root holds even more than "big" but is no hit: a search path is walked, not matched
  // itself. Folders are listed with a trailing slash.
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{root + "/big/"}));
}

TEST(SearchRun, ATopmostOnlySearchMatchesNothingBelowItsMatch) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/keep1/keep2/keep3.log", 1);
  WriteFile(root + "/other/keep4.log", 1);
  TSearchSetup setup;
  // The last argument asks for topmost matches only. The pattern fits keep1, keep2 and keep3.log,
  // each inside the one before, so only keep1 may be reported. keep4.log lies in a folder that
  // does not match and is a topmost match itself.
  TGUID topmost = setup.AddSearch("name:keep*", TFilesFolders::ffFilesAndFolders, true);
  TGUID logs = setup.AddSearch("name:*.log");
  setup.SetPaths({root});
  setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(topmost), (std::vector<std::string>{root + "/keep1/", root + "/other/keep4.log"}));
  // The matched folder is still walked for the other searches.
  EXPECT_EQ(TSearchSetup::Hits(logs), (std::vector<std::string>{root + "/keep1/keep2/keep3.log", root + "/other/keep4.log"}));
}

// Runs the filter on its own, on dummy objects that have nothing but a path, so none of these
// paths has to exist.
TEST(SearchRun, TheTopmostFilterKeepsWhatLiesBelowNoOtherCandidate) {
  struct TCase {
    std::vector<std::string> Candidates;
    std::vector<std::string> Kept;
  };
  // "/t/AB" begins with the letters of "/t/A" but does not lie below "/t/A/", because the slash is
  // part of the comparison. Equal candidates are kept once. The results come in path order and not
  // in the order of the candidates, as the first case shows.
  const std::vector<TCase> cases = {
      {{"/t/A/B/", "/t/AB", "/t/A/"}, {"/t/A/", "/t/AB"}},
      {{"/t/x", "/t/x"}, {"/t/x"}},
      {{"/t/only"}, {"/t/only"}},
      {{"/t/a/b/c", "/t/a/b/", "/t/a/c"}, {"/t/a/b/", "/t/a/c"}},
  };
  for (const TCase& c : cases) {
    Ref<THierarchicalObjectList> candidates = TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList();
    Ref<THierarchicalObjectList> results = TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList();
    for (const std::string& path : c.Candidates)
      candidates->Add(Ref<IHierarchicalObject>(Make<THierarchicalBaseDummy>(path, nullptr, nullptr).Get()));
    Ref<TTopmostWorkItemPerSearch> item(
        Make<TTopmostWorkItemPerSearch>(TCustomCancellationToken::Construct(), candidates, results));
    item->DoWork();
    std::vector<std::string> kept;
    for (const auto& object : results->ToArray()) kept.push_back(object->GetFullPath());
    EXPECT_EQ(kept, c.Kept) << c.Candidates.front();
  }
  // A cancelled filter adds nothing.
  Ref<ICancellationToken> token = TCustomCancellationToken::Construct();
  // The token is cancelled before the work begins, so not even the single candidate, which would
  // otherwise be kept, reaches the results.
  token->Cancel();
  Ref<THierarchicalObjectList> candidates = TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList();
  Ref<THierarchicalObjectList> results = TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList();
  candidates->Add(Ref<IHierarchicalObject>(Make<THierarchicalBaseDummy>("/t/a", nullptr, nullptr).Get()));
  Make<TTopmostWorkItemPerSearch>(Ref<ICancellationIndicator>(token.Get()), candidates, results)->DoWork();
  EXPECT_EQ(results->GetCount(), 0);
}

TEST(SearchRun, TopmostFolderMatchesOfAFolderSizeSearchPassTheFilter) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  // "big" and "big/inner" both hold 2 MB and match. "big2" shares the first letters of "big"
  // without lying below it and has to stay.
  WriteFile(root + "/big/inner/f1", 2 * 1024 * 1024);
  WriteFile(root + "/big2/f2", 2 * 1024 * 1024);
  TSearchSetup setup;
  TGUID id = setup.AddSearch("size:>1MB", TFilesFolders::ffFoldersOnly, true);
  setup.SetPaths({root});
  setup.Run();
  // big/inner matches too, but lies below big.
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{root + "/big/", root + "/big2/"}));
}

namespace {

// The unreadable folders of a tree made by the parent; the check runs as the user who cannot
// read them.
void CheckUnreadableFolders(const std::string& pRoot) {
  // Expects the tree to be built and its permissions set already, and the process to run as a user
  // whom they bind. It is called either directly or in the child process that the test below
  // starts.
  TSearchSetup setup;
  TGUID id = setup.AddSearch("name:*.log");
  // The two closed folders are met in different ways: "locked" in the middle of a walk, "closed"
  // as a search path of its own.
  setup.SetPaths({pRoot + "/tree", pRoot + "/closed"});
  Ref<TSearch> search = setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{pRoot + "/tree/open/a.log"}));
  std::vector<Ref<IHierarchicalObject>> errors = search->GetScanErrors()->ToArray();
  // Only the folder met during the walk becomes a scan error. The search path that cannot be read
  // is reported in a dialog and does not appear here.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(TPath::ExcludeTrailingPathDelimiter(errors[0]->GetFullPath()), pRoot + "/tree/locked");
  EXPECT_FALSE(errors[0]->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error)).empty());
  EXPECT_EQ(errors[0]->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_ErrorCode)), 5);
  // The unreadable search path itself is told at once.
  EXPECT_TRUE(setup.Dialogs().AnyContains(pRoot + "/closed"));
}

} // namespace

TEST(SearchRun, AnUnreadableFolderBecomesAScanError) {
  // The variable is set only for the child started below. This branch has to come first, or the
  // child would build a tree and start a child of its own.
  if (const char* root = getenv("KIV_SEARCH_UNREADABLE_TREE")) {
    CheckUnreadableFolders(root);
    return;
  }
  // The user the check runs as must reach the tree: a private temporary folder (0700, as CI
  // gives each run) would hide all of it, so the tree goes to /tmp then.
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  test::TTempDir dir("kiv-search", geteuid() == 0 && !test::OthersMayPass(temporary) ? "/tmp" : "");
  std::string root = dir.Path();
  WriteFile(root + "/tree/open/a.log", 1);
  WriteFile(root + "/tree/locked/b.log", 1);
  WriteFile(root + "/closed/c.log", 1);
  // The other user needs to pass through the root folder to reach the tree. The two closed folders
  // lose their rights only now, after their files have been written.
  chmod(root.c_str(), 0755);
  chmod((root + "/tree/locked").c_str(), 0);
  chmod((root + "/closed").c_str(), 0);
  // An ordinary user is bound by the permissions already, so no second process is needed.
  if (geteuid() != 0) {
    CheckUnreadableFolders(root);
    return;
  }
  // Root reads everything: the check runs again in this program as an ordinary user.
  struct passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user 'nobody' to run the check as a user without root's rights";
  // Prepared while the process still has root's rights, because the folders have to be given to
  // the other user.
  const std::string folders = test::FoldersForUser(root, nobody->pw_uid, nobody->pw_gid);
  ASSERT_FALSE(folders.empty());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The environment survives the exec, so this is how the child learns that it is to do the
    // check and where the tree lies.
    setenv("KIV_SEARCH_UNREADABLE_TREE", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folders.c_str(), 1);
    // This folder is created in the root folder, which belongs to root, so it has to be made
    // before the rights are given up.
    const std::string shared = root + "/sanitizer";
    if (mkdir(shared.c_str(), 0755) != 0) _exit(5);
    test::ShareSanitizerSuppressions(shared);
    // The group is changed before the user: once the user id is no longer root's, the process may
    // not change its group.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
    test::UseFoldersOf(folders);
    // Replaces the child with a fresh start of the same program, limited to this one test, which
    // then takes the branch at its top.
    execl("/proc/self/exe", "search-tests", "--gtest_filter=SearchRun.AnUnreadableFolderBecomesAScanError", nullptr);
    // Reached only if the exec failed. The codes 3, 4 and 5 tell the failed steps apart, and _exit
    // leaves out the exit handlers and buffered output copied from the parent.
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so this is checked before the code is read. The
  // test program exits with 0 only if its checks passed.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check as user 'nobody' failed";
}

TEST(SearchRun, AZipArchiveIsWalkedWithItsHostileEntriesRefused) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  std::string zip = root + "/pack.zip";
  // The archive is made with Python's zipfile because it stores such names as they are given. For
  // the link, system 3 means Unix, and the upper 16 bits of the attributes hold the file mode:
  // 0o120777 is a symbolic link, whose content is its target.
  std::string script =
      "import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "z.writestr('good/inner/a.log','x'*10)\n"
      "z.writestr('b.log','x')\n"
      "z.writestr('../evil.log','x')\n"
      "z.writestr('/abs.log','x')\n"
      "z.writestr('dir/../../up.log','x')\n"
      "i=zipfile.ZipInfo('link.log'); i.create_system=3; i.external_attr=(0o120777<<16)\n"
      "z.writestr(i,'/etc/passwd')\n"
      "z.close()\n";
  std::ofstream(root + "/make.py") << script;
  ASSERT_EQ(system(("python3 '" + root + "/make.py' '" + zip + "'").c_str()), 0);
  TSearchSetup setup;
  TGUID id = setup.AddSearch("name:*.log");
  setup.SetPaths({root});

  setup.Run();
  // Without the option the archive is one file named pack.zip, which the pattern does not match.
  EXPECT_TRUE(TSearchSetup::Hits(id).empty()) << "archives are not walked unless the options say so";

  // The option belongs to the process and not to this setup, so it is taken back right after the
  // run, before a check can end the test.
  WindowOptions().SetTraverseContainerFiles(true);
  Ref<TSearch> search = setup.Run();
  WindowOptions().SetTraverseContainerFiles(false);
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{zip + "/b.log", zip + "/good/inner/a.log"}));
  // All four refused names end in ".log" and would be hits if they were let through. Each is
  // reported as the archive's path, a slash and the name as stored, hence the double slash before
  // abs.log.
  std::vector<std::string> refused = TSearchSetup::ScanErrors(search);
  EXPECT_EQ(refused, (std::vector<std::string>{zip + "/../evil.log", zip + "//abs.log", zip + "/dir/../../up.log",
                                               zip + "/link.log"}));
}

TEST(SearchRun, ProgressIsUnknownUntilARunHasLeftAnEstimate) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  // Twenty files go in turn to the folders d0 to d3, five in each.
  for (int i = 0; i < 20; ++i) WriteFile(root + "/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".log", 1);
  TSearchSetup setup;
  setup.AddSearch("name:*.log");
  setup.SetPaths({root});
  // The run is started by hand because the setup's Run returns only after the end, and the state
  // before the end is what counts here.
  Ref<TSearch> first(Make<TSearch>());
  TSearchContainer::Instance()->RegisterSearch(Ref<ISearch>(static_cast<ISearch*>(first.Get())),
                                               setup.Options().GetActiveSearchIDs());
  first->Start({});
  // The estimate is stored when the run ends, on the main thread, which has not had its turn.
  EXPECT_EQ(first->GetProgress(), -1);
  // Only pumping lets the queued end of the run take place on this thread; merely waiting would
  // not.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return first->GetState() == TSearchState::ssFinished; },
                                          std::chrono::seconds(30)));
  EXPECT_EQ(first->GetProgress(), 100);
  Ref<TSearch> second = setup.Run();
  EXPECT_EQ(second->GetProgress(), 100);
}

TEST(SearchRun, ACancelledRunStartsNoPostPass) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/big/inner/f1", 2 * 1024 * 1024);
  TSearchSetup setup;
  // Folder sizes are known only after the walk below: the topmost hits wait for the filter.
  TGUID id = setup.AddSearch("size:>1MB", TFilesFolders::ffFoldersOnly, true);
  setup.SetPaths({root});
  // Started by hand, so that the cancel falls between the start and the first turn of the main
  // thread queue.
  Ref<TSearch> search(Make<TSearch>());
  TSearchContainer::Instance()->RegisterSearch(Ref<ISearch>(static_cast<ISearch*>(search.Get())), {id});
  search->Start({});
  search->Cancel();
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return search->GetState() == TSearchState::ssFinished; },
                                          std::chrono::seconds(30)));
  // The walk may have met the folders before the cancel, but matches still waiting for the filter
  // must not become hits after it.
  EXPECT_TRUE(TSearchSetup::Hits(id).empty());
}

TEST(SearchRun, LinksAreFollowedOnlyWhenAskedAndNeverInALoop) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/a/f.log", 1);
  // The link points to a folder above itself, so a walk that followed it without a limit would go
  // through a/loop/a/loop and never end.
  fs::create_directory_symlink(root, root + "/a/loop");
  TSearchSetup setup;
  TGUID id = setup.AddSearch("name:*.log");
  setup.SetPaths({root});
  setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{root + "/a/f.log"}));

  // From here on links are followed; the setup and its search stay the same.
  setup.Options().SetFollowReparsePoints(true);
  Ref<TSearch> search = setup.Run();
  EXPECT_EQ(search->GetState(), TSearchState::ssFinished);
  std::vector<std::string> hits = TSearchSetup::Hits(id);
  // An empty list would make front() below undefined, so the test stops here in that case.
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front(), root + "/a/f.log");
  // The linked folder is entered once at most; it is not entered again through itself.
  EXPECT_LE(hits.size(), 2u);
}

TEST(SearchRun, AMissingSearchPathIsToldAndTheOthersAreWalked) {
  test::TTempDir dir("kiv-search");
  std::string root = dir.Path();
  WriteFile(root + "/here/x.log", 1);
  TSearchSetup setup;
  TGUID id = setup.AddSearch("name:*.log");
  // The missing path comes first, so the test also shows that it does not end the run before the
  // second one.
  setup.SetPaths({root + "/missing", root + "/here"});
  Ref<TSearch> search = setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{root + "/here/x.log"}));
  // Collects all messages, so that a failure shows what was said in place of the expected text.
  std::string shown;
  for (const std::string& text : setup.Dialogs().Shown()) shown += text + "\n";
  EXPECT_TRUE(setup.Dialogs().AnyContains(root + "/missing")) << shown;
  // A search path that is not there is reported in a dialog only; scan errors are for what is met
  // during the walk.
  EXPECT_TRUE(TSearchSetup::ScanErrors(search).empty());
}

TEST(SearchRun, ThisPCStandsForTheMountedVolumes) {
  TSearchSetup setup;
  setup.AddSearch("name:*.nothing-has-this");
  // This is the shell's identifier for This PC and not a path. The run replaces it with the
  // mounted volumes, which can then be read from its search paths.
  setup.SetPaths({"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"});
  // A volume counts only if this user can both list and enter it, since the run is expected to
  // leave out the others.
  auto readVolumes = [] {
    std::vector<std::string> paths;
    for (const TMountEntry& volume : TMountTable::GetVolumes())
      if (access(volume.MountPoint.c_str(), R_OK | X_OK) == 0) paths.push_back(volume.MountPoint);
    return paths;
  };
  const std::vector<std::string> before = readVolumes();
  Ref<TSearch> search(Make<TSearch>());
  TSearchContainer::Instance()->RegisterSearch(Ref<ISearch>(static_cast<ISearch*>(search.Get())),
                                               setup.Options().GetActiveSearchIDs());
  search->Start({});
  // The walk of the whole machine is not waited for.
  search->Cancel();
  // Other tests running beside this one (each in a temporary folder of its own) mount and unmount
  // file systems: a volume found in only one of the readings before and after the search came or
  // went meanwhile, and is left out of both sides, as is one the search met that was mounted in
  // neither reading (mounted and unmounted again between them).
  const std::vector<std::string> after = readVolumes();
  auto in = [](const std::vector<std::string>& pPaths, const std::string& pPath) {
    return std::find(pPaths.begin(), pPaths.end(), pPath) != pPaths.end();
  };
  const std::string temporary = std::filesystem::temp_directory_path().string() + "/";
  // Keeps a path if both readings agree on it, whether it is in both or in neither, and if it does
  // not lie below the temporary folder. The list is passed by value, so the caller's reading stays
  // as it was.
  auto stable = [&](std::vector<std::string> pPaths) {
    std::erase_if(pPaths, [&](const std::string& pPath) {
      return in(before, pPath) != in(after, pPath) || pPath.rfind(temporary, 0) == 0;
    });
    return pPaths;
  };
  const std::vector<std::string> volumes = stable(before);
  std::vector<std::string> searched = stable(search->GetSearchPaths());
  // What is left over here was in neither reading. Such a path passes the filter above, because
  // there the two readings agree, and so has to be removed separately.
  std::erase_if(searched, [&](const std::string& pPath) { return !in(before, pPath) && !in(after, pPath); });
  // The lists are compared with their order, so the run has to keep the volumes in the order of
  // the mount table.
  EXPECT_EQ(searched, volumes);
  // Guards the comparison above, which two empty lists would satisfy.
  EXPECT_FALSE(volumes.empty());
  for (const std::string& path : volumes) EXPECT_NE(path.rfind("/proc", 0), 0u) << path;
  // The cancelled run still has to come to its end before the test does, so that none of its work
  // goes on into the next test.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return search->GetState() == TSearchState::ssFinished; },
                                          std::chrono::seconds(60)));
}
