// The preview presenter over a real scan: the file a list hands it is previewed, the details pane
// lists its facts for its type, and the hits of the search's content condition are marked and
// scrolled to; without hits in the preview, a snippet of the file's text shows them.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/preview/Kiv.Presenter.Preview.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "model/Vastmere.Interfaces.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

using TPreviewPresenter = TKivPreviewPresenter<Ref<IHierarchicalElement>>;

// A file of the scan as the top-files list hands it on.
Ref<IHierarchicalObject> FileOf(const Ref<IHierarchicalRoot>& pRoot, const std::string& pName) {
  auto configuration = Query<IScanConfiguration>(pRoot);
  auto files = Query<IConcurrentList<Ref<IHierarchicalObject>>>(configuration ? configuration->GetTopSizeList() : nullptr);
  if (!files) return nullptr;
  for (const Ref<IHierarchicalObject>& file : files->ToArray())
    if (file->GetFullPath().ends_with("/" + pName)) return file;
  return nullptr;
}

struct TScannedTree {
  TFixtureTree Tree;
  TSettingsScope Scope{AllStatistics(5)};
  TScanWaiter Waiter;
  Ref<TDSMCustomRoots> Roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> Root;

  void Scan() {
    if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
    RegisterFileSystemRoots();
    Root = TDSMCustomRoots::Scan(Tree.Path() + "/", Ref<IScanRoots>(Roots), false);
    ASSERT_TRUE(Root);
    ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return Waiter.Finished(Root.Get()); }, 60s));
  }
  ~TScannedTree() {
    Roots->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }
};

} // namespace

TEST(PreviewPresenter, ShowsTheHandedFileWithItsFactsAndMarksTheSearchHits) {
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  TScannedTree scan;
  std::string notes = "first line\n";
  for (int i = 0; i < 300; ++i) notes += "filler line " + std::to_string(i) + "\n";
  notes += "the Needle is here\nand a needle there\n";
  std::ofstream(scan.Tree.At("notes.txt"), std::ios::binary) << notes;
  std::ofstream(scan.Tree.At("other.txt"), std::ios::binary) << "nothing to find";
  scan.Scan();
  Ref<IHierarchicalObject> file = FileOf(scan.Root, "notes.txt");
  ASSERT_TRUE(file);

  TDetailsPane pane;
  pane.resize(300, 600);
  pane.show();
  Ref<IExpression> search(Make<TStringExpression>(TStringExpressionParameters::CreateForFileContent(
      "needle", TStringOperator::Contains, TStringOperatorOptions{}, false)));
  auto presenter = Make<TPreviewPresenter>(&pane, nullptr, PreviewPresenterID, [&] { return search; });
  presenter->SetHighlightingMode(THighlight::hlDefault);

  presenter->GetObjectPresenter()->Update(file, TUpdateLevel::ualFull);
  EXPECT_EQ(pane.GetPath(), scan.Tree.At("notes.txt"));
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !pane.Preview()->IsLoading(); }, 30s));
  auto text = Query<TTextPreviewHandler>(pane.Preview()->GetActiveHandler());
  ASSERT_TRUE(text);
  // Both hits, case ignored as the condition asks, and the first scrolled into view.
  const int32_t first = static_cast<int32_t>(notes.find("Needle"));
  EXPECT_EQ(text->TextBox()->MarkedHits(),
            (std::vector<TTextHit>{{first, 6}, {static_cast<int32_t>(notes.find("needle")), 6}}));
  EXPECT_GE(text->TextBox()->LastVisibleLine(), 301);

  // The facts of the file: its header path and its size among the rows.
  EXPECT_EQ(pane.GetHeaderText(), scan.Tree.At("notes.txt"));
  bool sized = false;
  for (const auto& [caption, value] : pane.GetRows()) sized = sized || (caption == "Size" && !value.empty());
  EXPECT_TRUE(sized);
  EXPECT_EQ(pane.MetaData, TPreviewPresenter::MetaDataFor("notes.txt", true));

  // A file without the phrase shows none marked and no snippet.
  presenter->GetObjectPresenter()->Update(FileOf(scan.Root, "other.txt"), TUpdateLevel::ualFull);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !pane.Preview()->IsLoading(); }, 30s));
  auto other = Query<TTextPreviewHandler>(pane.Preview()->GetActiveHandler());
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->TextBox()->MarkedHits().empty());
  EXPECT_FALSE(pane.Snippet()->isVisibleTo(&pane));

  // Without highlighting nothing is marked.
  presenter->SetHighlightingMode(THighlight::hlNone);
  presenter->GetObjectPresenter()->Update(file, TUpdateLevel::ualFull);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !pane.Preview()->IsLoading(); }, 30s));
  text = Query<TTextPreviewHandler>(pane.Preview()->GetActiveHandler());
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->TextBox()->MarkedHits().empty());

  presenter->Update(nullptr, TUpdateLevel::ualFull);
  EXPECT_EQ(pane.Preview()->GetDisplayMessage(), pane.Preview()->GetSelectFileMessage());
  presenter->Dispose();
}

// A list's delayed update asks on a worker whether it is still wanted while the main thread
// closes the window and disposes the presenter.
TEST(PreviewPresenter, WorkersAskingWhetherAnUpdateIsStillWantedMeetItsDisposal) {
  auto presenter = Make<TPreviewPresenter>(nullptr, nullptr, PreviewPresenterID, nullptr);
  auto indicator = Query<ICancellationIndicator>(presenter->GetObjectPresenter());
  ASSERT_TRUE(indicator);
  EXPECT_FALSE(indicator->IsCancellationRequested());
  std::atomic<bool> asked{false};
  std::thread worker([&] {
    while (!indicator->IsCancellationRequested()) asked = true;
  });
  while (!asked) std::this_thread::yield();
  presenter->Dispose();
  worker.join();
  EXPECT_TRUE(indicator->IsCancellationRequested());
}

TEST(PreviewPresenter, ListsThePropertiesOfTheFilesType) {
  struct TCase {
    const char* Name;
    bool IsFile;
    size_t Count;
    TShellColumnId Seventh;
  };
  const std::vector<TCase> cases = {
      {"song.mp3", true, 13, TShellColumns::Media_Duration()},
      {"clip.ts", true, 11, TShellColumns::Media_Duration()},
      {"sound.dts", true, 13, TShellColumns::Media_Duration()},
      {"photo.JPG", true, 11, TShellColumns::Image_Dimensions()},
      {"letter.docx", true, 13, TShellColumnIdHelper::FromString("System.Title")},
      {"notes.txt", true, 8, TShellColumns::Keywords()},
      {"folder", false, 8, TShellColumns::Keywords()},
  };
  for (const TCase& c : cases) {
    const TShellColumnIdArray columns = TPreviewPresenter::MetaDataFor(c.Name, c.IsFile);
    ASSERT_EQ(columns.size(), c.Count) << c.Name;
    EXPECT_EQ(columns[6], c.Seventh) << c.Name;
  }
  // A video's list, not the audio one of "*.dts".
  EXPECT_EQ(TPreviewPresenter::MetaDataFor("clip.ts", true)[7], TShellColumnIdHelper::FromString("System.Video.FrameWidth"));
}
