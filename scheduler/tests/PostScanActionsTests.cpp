// The post-scan action handler and its action kinds: their order, file names, attachments and
// the counts of unfinished writers, with the work on the real global worker pool.
#include "lib/core/Kiv.Application.h"
#include "scan/engine/Kiv.ExclusiveResource.h"
#include "export/Kiv.GlobalResource.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "scheduler/Kiv.PostScanActions.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using ::testing::HasSubstr;

namespace {

// A file export whose exporter cannot be made.
class TBrokenExport : public TFileExportPostScanAction {
public:
  using TFileExportPostScanAction::TFileExportPostScanAction;

protected:
  // Fails before anything is written. The test below checks that the action still gives its file
  // back and reports the failure when this step throws.
  void ExportFile(const std::string&, const Ref<IHierarchicalElement>&) override {
    throw EResolveException("Service not found: IExportMaster");
  }
};

// A file export that only notes that it ran.
class TNotingExport : public TFileExportPostScanAction {
public:
  using TFileExportPostScanAction::TFileExportPostScanAction;
  // Atomic, because a worker thread of the pool counts it up while the test thread polls it.
  std::atomic<int> Runs{0};

protected:
  void ExportFile(const std::string&, const Ref<IHierarchicalElement>&) override { ++Runs; }
};

// The handler, the writer counts and the exclusive resources are process-wide, so what a test
// leaves in them would reach the next one. The fixture resets the handler; a test that adds a
// count or holds a resource gives it back itself.
class PostScanActions : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    fSavedNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(true);
    fHandler = TPostProcessActionHandler::Instance();
    TPostProcessActionHandler::ResetFailed();
    // The callback runs for work done on the pool, so the tests look at fReported after
    // WaitForPendingWork has returned, when no job is left to append to it.
    TPostProcessActionHandler::SetReport([this](const std::string& pMessage) { fReported.push_back(pMessage); });
  }
  void TearDown() override {
    // The callback holds a pointer to this fixture and has to go before the fixture does; a later
    // report would otherwise write into a destroyed vector.
    TPostProcessActionHandler::SetReport(nullptr);
    TPostProcessActionHandler::ResetFailed();
    fHandler->SetPostScanActions({});
    fHandler->SetAttachments({});
    SetNoGUIFlag(fSavedNoGUI);
  }
  // The number of exports still counted as writers of the file, under the same key that a waiting
  // mail depends on. 0 means that nobody is left to write it.
  static int32_t Writers(const std::string& pFile) {
    return TGlobalResourceReferences::Instance()->GetReferenceCount(TBasePostScanAction::AfterWriteKey(pFile));
  }

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  Ref<IParentAction> fHandler;
  std::vector<std::string> fReported;
  bool fSavedNoGUI = false;
};

TEST_F(PostScanActions, ActionsRunByWeightAndEqualWeightsKeepTheirOrder) {
  auto file = [](const std::string& pName) {
    return Ref<IPostScanAction>(Make<TFileExportPostScanAction>(TMediaType::cmCSV, pName, nullptr, TPresenterIDs{}, ""));
  };
  std::vector<Ref<IPostScanAction>> actions = {
      Ref<IPostScanAction>(Make<TEmailPostScanAction>("a@b.example", nullptr, TPresenterIDs{}, "")), file("/x/1.csv"),
      Ref<IPostScanAction>(Make<TComparePostScanAction>("/x/old.xml", nullptr, nullptr)), file("/x/2.csv"),
      Ref<IPostScanAction>(Make<TCustomPresenterPostScanAction>("/x/pie.png", TPresenterID{}, nullptr))};
  // Raw addresses noted before the sort, which moves the references about. They stay valid because
  // the vector still owns the objects.
  const std::vector<IPostScanAction*> appended = {actions[0].Get(), actions[1].Get(), actions[2].Get(), actions[3].Get(),
                                                  actions[4].Get()};
  TPostProcessActionHandler::SortPostScanActionsByWeight(actions);
  // compare, view, the two exports as appended, mail
  const std::vector<IPostScanAction*> expected = {appended[2], appended[4], appended[1], appended[3], appended[0]};
  // Compared by address, since the two exports have the same weight: /x/1.csv must stand at index
  // 2 and /x/2.csv at index 3, and a sort that is not stable could swap them.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actions[i].Get(), expected[i]) << i;
}

TEST_F(PostScanActions, MediaAndFileNamesOfTheKinds) {
  struct TCase {
    const char* File;
    TMediaType Medium;
  } cases[] = {{"r.TXT", TMediaType::cmText},   {"r.rtf", TMediaType::cmText},     {"r.htm", TMediaType::cmHTML},
               {"r.csv", TMediaType::cmCSV},    {"r.xml.zip", TMediaType::cmXML},  {"r.xlsx", TMediaType::cmExcel},
               {"r.xslt", TMediaType::cmExcel}, {"r.pdf", TMediaType::cmPDF},      {"r.sqlite", TMediaType::cmSQLite},
               {"r.png", TMediaType::cmScreen}, {"r", TMediaType::cmScreen}};
  // The table shows that case does not matter (r.TXT), that the packed r.xml.zip still counts as
  // XML, and that a picture or a name with no extension falls to the screen.
  for (const TCase& c : cases) EXPECT_EQ(TCustomPresenterPostScanAction::MediaTypeOfFile(c.File), c.Medium) << c.File;

  // Every further root gets a database of its own; the other media write one file.
  auto sqlite = Make<TFileExportPostScanAction>(TMediaType::cmSQLite, "/out/r.sqlite", nullptr, TPresenterIDs{}, "");
  // Root 1 keeps the chosen name. From root 2 on, the name made from the scan path goes between
  // stem and extension, so the databases do not overwrite each other.
  EXPECT_EQ(sqlite->TargetFile(1, "/data/second/"), "/out/r.sqlite");
  EXPECT_EQ(sqlite->TargetFile(2, "/data/second/"),
            "/out/r_" + TKivExportHelper::GetFileNameFromScanPath("/data/second/") + ".sqlite");
  auto csv = Make<TFileExportPostScanAction>(TMediaType::cmCSV, "/out/r.csv", nullptr, TPresenterIDs{}, "");
  EXPECT_EQ(csv->TargetFile(2, "/data/second/"), "/out/r.csv");
}

TEST_F(PostScanActions, AReportWithoutAFileIsANewTemporaryReportAlwaysAttachedAndAGivenOneOnlyOnce) {
  std::string pdf;
  // The name goes in by reference: an empty one is filled with a new path and attached although
  // the last argument is false. A name that is already set is attached when that argument is true.
  fHandler->CheckAttachments(pdf, TMediaType::cmPDF, false);
  EXPECT_EQ(std::filesystem::path(pdf).filename().string(), TProductInfo::ProductName() + " Report.pdf");
  EXPECT_FALSE(std::filesystem::exists(pdf)) << "the export makes it";
  std::string other;
  fHandler->CheckAttachments(other, TMediaType::cmPDF, false);
  // Two reports without a name must not share a path, or the second export would replace the
  // first.
  EXPECT_NE(other, pdf);
  std::string given = "/out/given.csv";
  fHandler->CheckAttachments(given, TMediaType::cmCSV, false);
  EXPECT_EQ(fHandler->GetAttachments(), (std::vector<std::string>{pdf, other}));
  for (int i = 0; i < 2; ++i) fHandler->CheckAttachments(given, TMediaType::cmCSV, true);
  EXPECT_EQ(fHandler->GetAttachments(), (std::vector<std::string>{pdf, other, given}));
}

TEST_F(PostScanActions, AnExporterThatCannotBeMadeStillGivesItsFileBackToTheMailThatWaitsForIt) {
  const std::string file = TTemporaryFiles::GetSysTempPath() + "broken.xlsx";
  auto broken = Make<TBrokenExport>(TMediaType::cmExcel, file, nullptr, TPresenterIDs{}, "");
  // Counts the action as a writer of its file ahead of Execute. The count has to be there before
  // registration ends.
  broken->AcquireResources();
  TGlobalResourceReferences::Instance()->EndRegistration();
  fHandler->SetAttachments({file});
  // Without a count of 1 here, the 0 expected after the run would prove nothing.
  ASSERT_EQ(Writers(file), 1);
  broken->Execute(nullptr, true, true);
  ASSERT_TRUE(TPostProcessActionHandler::WaitForPendingWork(std::chrono::minutes(2)));
  EXPECT_EQ(Writers(file), 0) << "a mail that waits for the file would wait for ever";
  EXPECT_TRUE(TPostProcessActionHandler::Failed());
  ASSERT_EQ(fReported.size(), 1u);
  EXPECT_THAT(fReported[0], HasSubstr(file));
}

// An export waits while another one writes its file or drives its medium, and runs once that
// one is done; an export of another file on another medium does not wait.
TEST_F(PostScanActions, AnExportWaitsForTheExportThatHoldsItsFileOrItsMedium) {
  const std::string file = TTemporaryFiles::GetSysTempPath() + "shared-report.csv";
  // The first round holds the file's path, the second the medium's name. Either alone must keep
  // the waiting export back.
  for (const std::string& held : {file, std::string("CSV")}) {
    SCOPED_TRACE(held);
    Ref<IExclusiveResource> other = TExclusiveResources::Instance()->Acquire(held);
    ASSERT_TRUE(other);
    auto waiting = Make<TNotingExport>(TMediaType::cmCSV, file, nullptr, TPresenterIDs{}, "");
    waiting->Execute(nullptr, true, true);
    auto free = Make<TNotingExport>(TMediaType::cmHTML, file + ".html", nullptr, TPresenterIDs{}, "");
    free->Execute(nullptr, true, true);
    // Polls for at most 4 seconds (400 times 10 ms). The run of the free export also shows that
    // the pool was working while the other one stood still.
    for (int i = 0; i < 400 && free->Runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(free->Runs, 1);
    EXPECT_EQ(waiting->Runs, 0) << "it ran while the other export held what it needs";
    // Dropping the reference releases the resource. This has to come before the wait for pending
    // work, which includes the export that is held back.
    other = nullptr;
    ASSERT_TRUE(TPostProcessActionHandler::WaitForPendingWork(std::chrono::minutes(2)));
    EXPECT_EQ(waiting->Runs, 1);
  }
  EXPECT_TRUE(fReported.empty());
}

TEST_F(PostScanActions, AMailGivesUpOnAnAttachmentNoExportIsLeftToWrite) {
  const std::string lost = TTemporaryFiles::GetSysTempPath() + "lost.csv";
  // A writer counted that will never come.
  TGlobalResourceReferences::Instance()->AddReference(TBasePostScanAction::AfterWriteKey(lost));
  TGlobalResourceReferences::Instance()->EndRegistration();
  fHandler->SetAttachments({lost});
  auto mail = Make<TEmailPostScanAction>("a@b.example", nullptr, TPresenterIDs{}, "");
  mail->Execute(nullptr, true, true);
  ASSERT_TRUE(TPostProcessActionHandler::WaitForPendingWork(std::chrono::minutes(2)));
  EXPECT_TRUE(TPostProcessActionHandler::Failed());
  ASSERT_EQ(fReported.size(), 1u);
  EXPECT_THAT(fReported[0], HasSubstr(lost));
  EXPECT_EQ(fHandler->GetAttachments(), std::vector<std::string>{lost}) << "kept for another attempt";
  // The counts outlive the test, so the writer added by hand is taken back by hand.
  TGlobalResourceReferences::Instance()->ReleaseReference(TBasePostScanAction::AfterWriteKey(lost));
}

} // namespace
