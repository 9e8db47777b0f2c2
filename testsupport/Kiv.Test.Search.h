// Runs file searches over real folders: the file-system sources and the search registered once,
// the search window's options as the process-wide ones, dialogs recorded, and a run driven to its
// end by pumping the main thread.
#pragma once

#include "options/Search.Options.Window.h"
#include "search/engine/Search.Threads.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "expressions/Kiv.Search.Parser.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kiv::search_test {

namespace fs = std::filesystem;

// Every dialog's title and text, answered with its default.
class TRecordingPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text = pContent.Title;
    for (const TDialogTextPart& part : pContent.Text) text += "|" + part.Text;
    std::lock_guard<std::mutex> lock(fLock);
    fShown.push_back(text);
    return pContent.DefaultButton == mrNone ? mrOk : pContent.DefaultButton;
  }
  std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> lock(fLock);
    return fShown;
  }
  bool AnyContains(const std::string& pText) {
    for (const std::string& shown : Shown())
      if (shown.find(pText) != std::string::npos) return true;
    return false;
  }

private:
  std::mutex fLock;
  std::vector<std::string> fShown;
};

inline TGlobalSearchOptions& WindowOptions() {
  static Ref<TGlobalSearchOptions> options = [] {
    Ref<TGlobalSearchOptions> o(Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false));
    o->AssignToGlobalInstance();
    return o;
  }();
  return *options;
}

inline void EnsureSources() {
  static bool done = false;
  if (done) return;
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  RegisterFileSearch();
  WindowOptions();
  done = true;
}

inline Ref<IExpression> Query(const std::string& pText) {
  TDSMExpressionParser parser;
  return parser.Parse(pText);
}

// Last change and last access at the same whole second.
inline void SetChange(const std::string& pPath, time_t pWhen) {
  struct timespec times[2] = {{pWhen, 0}, {pWhen, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, pPath.c_str(), times, 0), 0);
}

// The inode of the name itself; 0 when there is none.
inline ino_t Inode(const std::string& pPath) {
  struct stat status {};
  return lstat(pPath.c_str(), &status) == 0 ? status.st_ino : 0;
}

// The duplicate search alone, of files by their content, hard links counted once.
inline void UseContentDuplicateSearch(TFileSearchOptions& pOptions) {
  pOptions.SetActiveSearchIDs({TSearchIDs::DuplicatesSearch()});
  pOptions.GetDuplicateSearchOptions()->SetExpressionTree(nullptr);
  pOptions.SetDuplicateSearchFilesAndFolders(TFilesFolders::ffFilesOnly);
  pOptions.SetDuplicatesSearchMode(TDuplicatesSearchMode::DuplicateFiles);
  pOptions.SetDuplicatesIgnoreHardLinks(true);
  pOptions.SetDuplicatesCompareMetaDataArray({TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)});
}

// The process-wide search options, reset to a run of the given custom searches over the paths.
class TSearchSetup {
public:
  TSearchSetup() {
    EnsureSources();
    fOptions = TFileSearchOptions::Instance();
    fOptions->DisableAllSearchTypes();
    fOptions->GetCustomSearchOptionsList()->Clear();
    fOptions->ScanPaths().clear();
    fOptions->SetUseExcludeFilterIDs({});
    fOptions->SetFollowReparsePoints(false);
    WindowOptions().SetTraverseContainerFiles(false);
    fPresentation = Make<TRecordingPresentation>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
  }
  ~TSearchSetup() { TDialog::SetPresentation(nullptr); }

  TGUID AddSearch(const std::string& pQuery, TFilesFolders pFilesAndFolders = TFilesFolders::ffFilesOnly,
                  bool pTopmost = false) {
    Ref<TVMPFileMatchOptions> search(Make<TVMPFileMatchOptions>(false));
    search->SetTitle(pQuery);
    search->SetExpressionTree(Query(pQuery));
    search->SetFilesAndFolders(pFilesAndFolders);
    search->SetTopmostMatchesOnly(pTopmost);
    TGUID id = TPresenterIDHelper::NewGUID();
    fOptions->GetCustomSearchOptionsList()->Add(id, Ref<IFileMatchOptions>(search.Get()));
    TPresenterIDs active = fOptions->GetActiveSearchIDs();
    active.push_back(id);
    fOptions->SetActiveSearchIDs(active);
    return id;
  }
  void SetPaths(std::vector<std::string> pPaths) { fOptions->ScanPaths() = std::move(pPaths); }

  // Registers a new run under the active ids, starts it and pumps until it is finished.
  Ref<TSearch> Run() {
    Ref<TSearch> search(Make<TSearch>());
    TPresenterIDs ids = fOptions->GetActiveSearchIDs();
    TSearchContainer::Instance()->RegisterSearch(Ref<ISearch>(static_cast<ISearch*>(search.Get())), ids);
    search->Start({});
    bool finished = TMainThreadQueue::PumpUntil([&] { return search->GetState() == TSearchState::ssFinished; },
                                                std::chrono::seconds(60));
    EXPECT_TRUE(finished);
    // Dialogs queued by the last work items.
    TMainThreadQueue::CheckSynchronize();
    return search;
  }

  // The full paths in the result list of the id, sorted.
  static std::vector<std::string> Hits(const TGUID& pID) {
    std::vector<std::string> paths;
    Ref<THierarchicalObjectList> list = TSearchContainer::Instance()->GetSearchCollection()->GetItem(pID);
    for (const Ref<IHierarchicalObject>& item : list->ToArray()) paths.push_back(item->GetFullPath());
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  static std::vector<std::string> ScanErrors(const Ref<TSearch>& pSearch) {
    std::vector<std::string> paths;
    for (const Ref<IHierarchicalObject>& item : pSearch->GetScanErrors()->ToArray()) paths.push_back(item->GetFullPath());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TRecordingPresentation& Dialogs() { return *fPresentation; }
  TFileSearchOptions& Options() { return *fOptions; }

private:
  Ref<TFileSearchOptions> fOptions;
  Ref<TRecordingPresentation> fPresentation;
};

inline void WriteFile(const std::string& pPath, size_t pSize) {
  fs::create_directories(fs::path(pPath).parent_path());
  std::ofstream out(pPath, std::ios::binary);
  out << std::string(pSize, 'x');
}

// The files below pRoot whose names end with pSuffix, sorted (what find -name '*suffix' lists).
inline std::vector<std::string> FilesEndingWith(const std::string& pRoot, const std::string& pSuffix) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(pRoot)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    std::string name = entry.path().filename();
    if (name.size() >= pSuffix.size() && name.compare(name.size() - pSuffix.size(), pSuffix.size(), pSuffix) == 0)
      paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

} // namespace kiv::search_test
