// A search over an opened scan file walks the tree the file describes (of a server, say, whose
// paths are not on this disk): names, sizes, dates, attributes and owners match as they do on a
// disk, kept files and files that became nodes alike.
#include "testsupport/Kiv.Test.Search.h"

#include "options/Search.Options.h"
#include "search/engine/Search.TreeEnumerator.h"

#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "history/Vastmere.Ncdu.Json.h"

#include <gtest/gtest.h>

#include <pwd.h>

using namespace kiv;
using namespace kiv::search_test;

namespace {

std::string FixtureText(const std::string& pName) {
  const char* dir = std::getenv("KIV_TEST_DATA");
  const std::string base = dir ? dir : (fs::path(__FILE__).parent_path() / "data").string();
  std::ifstream in(base + "/" + pName, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The window's roots, where opened scan files go.
Ref<IScanRoots> WindowRoots() {
  if (!TKivGlobalContainer::IsRegistered<IScanRoots>()) TKivGlobalContainer::RegisterType<IScanRoots, TDSMCustomRoots>().AsSingleton();
  return TKivGlobalContainer::Resolve<IScanRoots>();
}

class SavedScanSearch : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    TScanSettings settings;
    settings.NoGUI = true;
    TCustomRoot::SetSettingsProvider([settings] { return settings; });
    fRoots = WindowRoots();
    std::string error;
    fRoot = TNcduJsonReader::ReadRootFromText(fRoots, FixtureText("server-scan.json"), "server-scan.json", error);
    ASSERT_TRUE(fRoot) << error;
  }
  void TearDown() override {
    if (fRoot) fRoots->Remove(fRoot);
    TCustomRoot::SetSettingsProvider(nullptr);
  }

  Ref<IScanRoots> fRoots;
  Ref<IHierarchicalRoot> fRoot;
};

const std::string Top = "/srv/vastmere-not-on-this-disk";

TEST_F(SavedScanSearch, TheTreeOfAnOpenedScanFileIsSearchedNotTheDisk) {
  ASSERT_FALSE(fs::exists(Top));
  const std::string path = TSearchTreeEnumerator::SearchPathOf(fRoot->GetHierarchicalObject());
  ASSERT_EQ(path, "dsmxml:" + Top);
  const passwd* nobody = ::getpwuid(65534);
  ASSERT_TRUE(nobody);
  struct {
    std::string Query;
    std::vector<std::string> Hits;
  } cases[] = {
      {"name:*.log", {Top + "/logs/app.log", Top + "/logs/old.log"}},
      {"size:>1MB", {Top + "/data/deep/image.iso", Top + "/logs/app.log"}},
      {"size:>10MB", {Top + "/data/deep/image.iso"}},
      {"modified:2008", {Top + "/logs/old.log"}},
      {"modified:2004", {Top + "/readme.txt"}},
      // A year compared reaches across the whole year.
      {"modified:<2008", {Top + "/readme.txt"}},
      {"modified:<=2008", {Top + "/logs/old.log", Top + "/readme.txt"}},
      {"modified:>2020", {Top + "/data/notes.txt", Top + "/logs/app.log"}},
      {"modified:>=2020", {Top + "/data/deep/image.iso", Top + "/data/notes.txt", Top + "/logs/app.log"}},
      {"attribute:R", {Top + "/data/deep/image.iso", Top + "/readme.txt"}},
      {std::string("owner:") + nobody->pw_name, {Top + "/data/notes.txt", Top + "/logs/app.log"}},
      {"name:*.txt size:<50", {Top + "/data/notes.txt"}},
  };
  // Kept files first; then, with the files of two folders made nodes (the file list asked for
  // them), the same hits, each once.
  for (const char* round : {"kept files", "listed files"}) {
    SCOPED_TRACE(round);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Query);
      TSearchSetup setup;
      TGUID id = setup.AddSearch(c.Query);
      setup.SetPaths({path});
      Ref<TSearch> search = setup.Run();
      EXPECT_EQ(TSearchSetup::Hits(id), c.Hits);
      EXPECT_TRUE(TSearchSetup::ScanErrors(search).empty());
      EXPECT_FALSE(setup.Dialogs().AnyContains("not found")) << ::testing::PrintToString(setup.Dialogs().Shown());
    }
    TRecursionLevel level = TRecursionLevel::Full();
    level.HierarchicalObjectTypes.Include(THierarchicalObjectType::htFile);
    for (const char* folder : {"logs", "data"})
      fRoot->GetHierarchicalObject()->GetSubFolder(folder, false, THierarchicalObjectType::htFolder)->GetEnumeratorFiltered(level)->GetValue();
  }
  // A folder below the top, and folders with their sizes from the tree.
  TSearchSetup setup;
  TGUID files = setup.AddSearch("name:*");
  TGUID folders = setup.AddSearch("size:>40MB", TFilesFolders::ffFoldersOnly);
  setup.SetPaths({"dsmxml:" + Top + "/data"});
  setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(files), (std::vector<std::string>{Top + "/data/deep/image.iso", Top + "/data/notes.txt"}));
  EXPECT_EQ(TSearchSetup::Hits(folders), (std::vector<std::string>{Top + "/data/deep/"}));
}

// The main window's "Large files" template finds the tree's large files.
TEST_F(SavedScanSearch, TheLargeFilesTemplateFindsTheLargeFilesOfTheTree) {
  TSearchSetup setup;
  Ref<IFileMatchOptions> large = TFileSearchOptions::CreateTemplateLargeFiles();
  Ref<TVMPFileMatchOptions> search(Make<TVMPFileMatchOptions>(false));
  search->SetExpressionTree(large->GetExpressionTree());
  search->SetFilesAndFolders(TFilesFolders::ffFilesOnly);
  const TGUID id = TPresenterIDHelper::NewGUID();
  setup.Options().GetCustomSearchOptionsList()->Add(id, Ref<IFileMatchOptions>(search.Get()));
  setup.Options().SetActiveSearchIDs({id});
  setup.SetPaths({"dsmxml:" + Top});
  setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(id), (std::vector<std::string>{Top + "/data/deep/image.iso"}));
}

// The content of the tree's files is not on this disk: a run that would read it is refused for
// the scan's path, with the reason, and reads no file of this disk in its place.
TEST_F(SavedScanSearch, ASearchOfContentIsRefusedForAnOpenedScanFile) {
  for (const char* kind : {"content", "duplicates"}) {
    SCOPED_TRACE(kind);
    TSearchSetup setup;
    TGUID id = kind == std::string("content") ? setup.AddSearch("content:x") : TSearchIDs::DuplicatesSearch();
    if (id == TSearchIDs::DuplicatesSearch()) UseContentDuplicateSearch(setup.Options());
    setup.SetPaths({"dsmxml:" + Top});
    setup.Run();
    EXPECT_TRUE(TSearchSetup::Hits(id).empty());
    EXPECT_TRUE(setup.Dialogs().AnyContains("their content cannot be searched or compared")) << ::testing::PrintToString(setup.Dialogs().Shown());
  }
}

TEST_F(SavedScanSearch, APathNoOpenScanHoldsIsToldAndThePlainPathStillMeansTheDisk) {
  for (const std::string& path : std::vector<std::string>{"dsmxml:" + Top + "/missing", "dsmxml:/nowhere/else", Top}) {
    SCOPED_TRACE(path);
    TSearchSetup setup;
    TGUID id = setup.AddSearch("name:*");
    setup.SetPaths({path});
    setup.Run();
    EXPECT_TRUE(TSearchSetup::Hits(id).empty());
    EXPECT_TRUE(setup.Dialogs().AnyContains("The given path was not found or could not be processed"));
  }
}

} // namespace
