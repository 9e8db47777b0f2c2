// Uploads, downloads, deletes, folders, renames and the context menu's commands against the
// SharePoint stand-in, which changes its tree as the requests arrive.
#include "lib/core/Kiv.ByteStreams.h"
#include "sources/sharepoint/Kiv.Enumerators.Sharepoint.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.SharePointFake.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>

namespace kiv {
namespace {

using nlohmann::json;
using sharepoint_test::SiteItem;

// Must be at least the number of tests here, since SetUp gives out a new site each time; raise it
// when adding a test.
constexpr int cSites = 5;

// One site for each test, so that the tests share one stand-in: "/sites/w0" ... "/sites/w4".
json WritableSites() {
  json tree = {{"Docs", {{"files", {{"a.txt", 5}, {"old.txt", 3}}}}},
               {"Projects", {{"folders", {{"2024", {{"files", {{"deep.txt", 4}}}}}}}, {"files", {{"p.txt", 2}}}}}};
  json sites = json::object();
  // Each site gets its own copy of the tree, so a delete in one test is not seen in another.
  for (int i = 0; i < cSites; ++i) sites["/sites/w" + std::to_string(i)] = {{"title", "W"}, {"tree", tree}};
  return {{"users", {{"alice", {{"password", "s3cret"}, {"kind", "http"}}}}}, {"threshold", 5000}, {"sites", sites}};
}


class SharePointFileOps : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gFake = new sharepoint_test::TSharePointFake(KIV_SHAREPOINT_FAKE, WritableSites()); }
  static void TearDownTestSuite() {
    delete gFake;
    gFake = nullptr;
  }
  void SetUp() override {
    if (!gFake->Port()) GTEST_SKIP() << "the SharePoint stand-in did not start";
    // The counter is never set back, so a site changed by one test is not handed to the next.
    ASSERT_LT(gNextSite, cSites) << "each test has a site of its own";
    fSite = "/sites/w" + std::to_string(gNextSite++);
    // Both hooks are static and affect every service until TearDown clears them.
    TSharePointStorageService::SetMainThreadTest([] { return false; });
    // A wait that goes through the sleeper ends at once, so repeated requests do not slow the
    // tests.
    TSharePointStorageService::SetSleeper([](uint32_t) {});
    // Comes after fSite is set, because Url builds on it.
    fService = Make<TSharePointStorageService>(TURL::Create(Url("/sites/w")), TAuthTypes{TAuthType::atHTTP});
    fService->Authenticate(true);
  }
  void TearDown() override {
    if (gFake) gFake->Control(json::object());
    TSharePointStorageService::SetMainThreadTest(nullptr);
    TSharePointStorageService::SetSleeper(nullptr);
    // The large file test relies on this value: its file has exactly this size.
    TSharePointStorageService::SetChunkedUploadThreshold(262144000);
  }
  // The tests write their site as "/sites/w".
  std::string Url(const std::string& pPath) const { return gFake->URL(fSite + pPath.substr(8)); }
  std::vector<std::string> LogSince(size_t pFrom) const {
    std::vector<std::string> lines = gFake->LogSince(pFrom);
    // The reverse of Url: everything of the site after its first eight characters is cut, so
    // "/sites/w3/Docs" reads "/sites/w/Docs". A shortened line no longer matches at that place, so
    // the search moves on.
    for (std::string& line : lines)
      for (size_t at = line.find(fSite); at != std::string::npos; at = line.find(fSite, at))
        line.erase(at + 8, fSite.size() - 8);
    return lines;
  }
  std::vector<std::string> Log() const { return LogSince(0); }
  std::string Local(const std::string& pName, const std::string& pContent) {
    std::ofstream(fLocal.File(pName), std::ios::binary) << pContent;
    return fLocal.File(pName);
  }
  // The upload's own requests: what went to the file, without the sign-in and web lookups.
  std::vector<std::string> Uploads(size_t pFrom) const {
    std::vector<std::string> lines;
    // SENT lines carry no path, so they are kept whatever request they belong to. The upload id
    // differs from run to run and is replaced by a fixed word to allow an exact comparison.
    for (const std::string& line : LogSince(pFrom))
      if (line.find("upload") != std::string::npos || line.find("$value") != std::string::npos ||
          line.find("AddStub") != std::string::npos || line.starts_with("SENT"))
        lines.push_back(std::regex_replace(line, std::regex("guid'[0-9A-F-]{36}'"), "guid'ID'"));
    return lines;
  }
  bool Exists(const std::string& pPath) { return fService->ObjectExists(SiteItem(Url(pPath))); }

  // Static, because gtest makes a new fixture object for each test.
  static inline sharepoint_test::TSharePointFake* gFake = nullptr;
  static inline int gNextSite = 0;
  std::string fSite;
  test::TTempDir fLocal{"kiv-sharepoint-local"};
  Ref<TSharePointStorageService> fService;
};

// Checks the exact order, offsets and sizes of a chunked upload, then both sides of the threshold
// with tiny files that are read back.
TEST_F(SharePointFileOps, ALargeFileGoesInEightMiBChunksAndASmallerOneInOneRequest) {
  const std::string big = fLocal.File("big.bin");
  {
    const int file = open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    // Gives the file its full length without writing data; the missing part reads as zeros.
    ASSERT_EQ(ftruncate(file, 262144000), 0) << "sparse: nothing of it sits on the disk";
    close(file);
  }
  // The log grows through all tests, so its length now marks where this upload's lines begin.
  size_t before = gFake->Log().size();
  fService->Upload(big, SiteItem(Url("/sites/w/Docs/")), 0);
  // An empty file is made first, then the session fills it. The gap after POST is where the log
  // puts a second verb, as in "POST PUT" or "POST DELETE".
  std::vector<std::string> expected = {"POST  /sites/w/_api/Web/GetFolderByServerRelativeUrl(@v)/Files/"
                                       "AddStubUsingPath(decodedurl='big.bin',overwrite=false)?@v='/sites/w/Docs'",
                                       "SENT 0",
                                       "POST  /sites/w/_api/Web/GetFileByServerRelativeUrl(@v)/startupload("
                                       "uploadId=guid'ID')?@v='/sites/w/Docs/big.bin'",
                                       "SENT 8388608"};
  // The start request already carried the first chunk, so the first offset is 8388608 and the
  // thirtieth is 251658240.
  for (int i = 1; i <= 30; ++i) {
    expected.push_back("POST  /sites/w/_api/Web/GetFileByServerRelativeUrl(@v)/continueupload(uploadId=guid'ID',"
                       "fileOffset=" +
                       std::to_string(i * 8388608) + ")?@v='/sites/w/Docs/big.bin'");
    expected.push_back("SENT 8388608");
  }
  // 31 chunks of 8388608 bytes make 260046848; the remaining 2097152 of the 262144000 bytes go
  // with the finish request.
  expected.push_back("POST  /sites/w/_api/Web/GetFileByServerRelativeUrl(@v)/finishupload(uploadId=guid'ID',"
                     "fileOffset=260046848)?@v='/sites/w/Docs/big.bin'");
  expected.push_back("SENT 2097152");
  EXPECT_EQ(Uploads(before), expected);

  // Just below the threshold one request carries the file.
  TSharePointStorageService::SetChunkedUploadThreshold(12);
  struct TCase {
    std::string Content;
    std::vector<std::string> Steps;
  };
  // With a threshold of 12, eleven bytes go in one PUT while twelve open a session. Its first
  // chunk already holds the whole file, so the finish request sends 0 bytes.
  const std::vector<TCase> cases = {
      {"eleven byte", {"AddStub", "POST PUT", "SENT 11"}},
      {"twelve bytes", {"AddStub", "startupload", "SENT 12", "finishupload", "SENT 0"}},
  };
  for (const TCase& c : cases) {
    before = gFake->Log().size();
    fService->Upload(Local("s" + std::to_string(c.Content.size()) + ".txt", c.Content), SiteItem(Url("/sites/w/Docs/")),
                     0);
    std::vector<std::string> steps;
    // The empty body of the AddStub request is left out, unless the case itself ends with an empty
    // body.
    for (const std::string& line : Uploads(before))
      if (!line.starts_with("SENT 0") || c.Steps.back() == "SENT 0") steps.push_back(line);
    std::vector<std::string> found;
    size_t at = 0;
    // Looks for the steps in their order and skips lines between them. A step that is not found
    // uses up the log, so the ones after it are reported missing as well.
    for (const std::string& step : c.Steps) {
      while (at < steps.size() && steps[at].find(step) == std::string::npos) ++at;
      found.push_back(at < steps.size() ? step : "missing " + step);
    }
    EXPECT_EQ(found, c.Steps) << c.Content;
    // The name comes from the content's length: s11.txt and s12.txt.
    Ref<IHierarchicalObject> uploaded = SiteItem(Url("/sites/w/Docs/s" + std::to_string(c.Content.size()) + ".txt"));
    fService->Download(uploaded, fLocal.File("back.txt"));
    EXPECT_EQ(sharepoint_test::FileText(fLocal.File("back.txt")), c.Content);
  }
}

// Covers a passing fault that retries overcome and a lasting refusal that must end the session and
// remove the file begun.
TEST_F(SharePointFileOps, AChunkFailingTwiceIsSentAgainAndA403CancelsTheSessionAndLeavesNoHalfFile) {
  TSharePointStorageService::SetChunkedUploadThreshold(1);
  // 20971520 bytes make two full chunks and a rest of 4194304, so there is exactly one
  // continueupload between start and finish.
  const std::string content(20971520, 'c');
  const std::string file = Local("twenty.bin", content);
  gFake->Control({{"faults", {{{"match", "continueupload"}, {"status", 500}, {"times", 2}}}}});
  size_t before = gFake->Log().size();
  fService->Upload(file, SiteItem(Url("/sites/w/Docs/")), 0);
  std::vector<std::string> log = Uploads(before);
  // Two attempts answered with 500 and the third that succeeds, all for the same single chunk.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("continueupload") != std::string::npos; }),
            3);
  EXPECT_TRUE(Exists("/sites/w/Docs/twenty.bin"));

  // Far more refusals than the upload could use up by trying again.
  gFake->Control({{"faults", {{{"match", "continueupload"}, {"status", 403}, {"times", 1000}}}}});
  before = gFake->Log().size();
  const std::string second = Local("refused.bin", content);
  try {
    fService->Upload(second, SiteItem(Url("/sites/w/Docs/")), 0);
    ADD_FAILURE() << "a refused chunk must fail the upload";
  } catch (const EOSError& e) {
    // The HTTP status 403 reaches the caller as error code 5.
    EXPECT_EQ(e.ErrorCode, 5u) << e.what();
  }
  log = LogSince(before);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("cancelupload") != std::string::npos; }));
  gFake->Control(json::object());
  EXPECT_FALSE(Exists("/sites/w/Docs/refused.bin")) << "no half file stays";
  // A failed upload must not remove or shorten the local file.
  EXPECT_EQ(sharepoint_test::FileText(second).size(), content.size()) << "the source stays";
}

// Follows one name through refusal and replacement with kept dates, then checks new folders, a
// failed download and the list items after a rename.
TEST_F(SharePointFileOps, AnExistingNameIsReplacedOnlyByChoiceAndMissingFoldersAreMade) {
  const std::string file = Local("old.txt", "new!");
  EXPECT_THROW(fService->Upload(file, SiteItem(Url("/sites/w/Docs/")), 0), EOSError);
  fService->Download(SiteItem(Url("/sites/w/Docs/old.txt")), fLocal.File("was.txt"));
  EXPECT_EQ(sharepoint_test::FileText(fLocal.File("was.txt")), "xxx") << "untouched without the choice to replace";
  // Requests has its own count, separate from the Log used for the other checks.
  const size_t requestsBefore = gFake->Requests().size();
  fService->Upload(file, SiteItem(Url("/sites/w/Docs/")), cUploadReplaceExisting | cUploadKeepDates);
  std::vector<std::string> log = Log();
  // The folder's dates are read by listing it alone, with one filter, and it gets them back once
  // the new file changed it.
  const std::vector<std::string> requests = gFake->Requests();
  size_t single = 0;
  for (size_t i = requestsBefore; i < requests.size(); ++i) {
    // Adds one for a folder listing that is narrowed to the name Docs; the text is matched in its
    // URL-encoded form.
    single += requests[i].find("/Folders?") != std::string::npos &&
              requests[i].find("eq%20'Docs'") != std::string::npos;
    // First and last place are equal when the filter occurs once, and also when it does not occur
    // at all.
    EXPECT_EQ(requests[i].find("$filter"), requests[i].rfind("$filter")) << requests[i];
  }
  EXPECT_EQ(single, 1u);
  ASSERT_GE(log.size(), 2u);
  // The folder's dates must be written last, as a request line and its body, because the file's
  // own changes would alter them again.
  EXPECT_EQ(log[log.size() - 2],
            "POST  /sites/w/_api/Web/GetFolderByServerRelativeUrl('/sites/w/Docs')/ListItemAllFields/"
            "ValidateUpdateListItem");
  EXPECT_NE(log.back().find("\"2024-03-04T05:06:07Z\""), std::string::npos) << log.back();
  // With the folder's two lines gone, the last line is the body that sets the file's own dates.
  log.resize(log.size() - 2);
  fService->Download(SiteItem(Url("/sites/w/Docs/old.txt")), fLocal.File("is.txt"));
  EXPECT_EQ(sharepoint_test::FileText(fLocal.File("is.txt")), "new!");
  ASSERT_GE(log.size(), 2u);
  // Only the form of the dates is compared, since the local file was written just now and its
  // times differ in each run.
  EXPECT_TRUE(std::regex_match(
      log.back(),
      std::regex(
          R"(BODY \{"bNewDocumentUpdate":false,"formValues":\[\{"FieldName":"Created","FieldValue":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\},\{"FieldName":"Modified","FieldValue":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\}\]\})")))
      << log.back() << ": dates in UTC";

  // Into folders that are not there yet.
  fService->Upload(Local("n.txt", "n"), SiteItem(Url("/sites/w/Docs/x/y/")), 0);
  // Neither x nor x/y is in the starting tree, so one upload has to make both levels.
  EXPECT_TRUE(Exists("/sites/w/Docs/x/y/"));
  EXPECT_TRUE(Exists("/sites/w/Docs/x/y/n.txt"));
  // A download that fails leaves nothing.
  gFake->Control({{"faults", {{{"match", "$value"}, {"status", 410}, {"times", 1}}}}});
  // The test does not make the folder "out"; the download does, and listing it in the next check
  // would throw if it were absent.
  EXPECT_THROW(fService->Download(SiteItem(Url("/sites/w/Docs/a.txt")), fLocal.File("out/a.txt")), EOSError);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fLocal.File("out")), {}), 0);

  // The list's items, kept for the folders of a large list, follow a renamed folder.
  const std::string web = fService->GetWebFullURL(TURL::Create(Url("/sites/w/Projects")));
  auto items = fService->QueryListItems("guid'Projects'", web);
  // Takes the server's own path, so the real site name is used here and not "/sites/w".
  ASSERT_EQ(items->ItemsIn(fSite + "/Projects/2024", false).size(), 1u);
  fService->Rename(SiteItem(Url("/sites/w/Projects/2024/")), "2025");
  // Asked again after the rename: the file must now be found under the new folder name and no
  // longer under the old one.
  items = fService->QueryListItems("guid'Projects'", web);
  EXPECT_EQ(items->ItemsIn(fSite + "/Projects/2025", false).size(), 1u);
  EXPECT_TRUE(items->ItemsIn(fSite + "/Projects/2024", false).empty());
}

// Checks both ways of deleting by their exact requests, then a copy refused for another host and
// one made within the site.
TEST_F(SharePointFileOps, DeleteRecyclesUnlessForGoodAndCopiesStayOnOneHost) {
  size_t before = gFake->Log().size();
  fService->Delete(SiteItem(Url("/sites/w/Docs/a.txt")), false);
  fService->Delete(SiteItem(Url("/sites/w/Projects/2024/")), true);
  // Compared as a whole list, so an additional request would fail the test too. The recycled file
  // goes through recycle(), while the folder deleted for good is addressed directly.
  EXPECT_EQ(
      LogSince(before),
      (std::vector<std::string>{
          "POST DELETE /sites/w/_api/Web/GetFileByServerRelativeUrl(@v)/recycle()?@v='/sites/w/Docs/a.txt'", "SENT 0",
          "POST DELETE /sites/w/_api/Web/GetFolderByServerRelativeUrl(@v)?@v='/sites/w/Projects/2024'", "SENT 0"}));
  EXPECT_FALSE(Exists("/sites/w/Docs/a.txt"));
  EXPECT_FALSE(Exists("/sites/w/Projects/2024/"));

  before = gFake->Log().size();
  // The address is refused before the source is read, which the unchanged log length shows.
  EXPECT_THROW(fService->Copy(Url("/sites/w/Docs/old.txt"), "https://other.example/sites/w/Docs/c.txt"), EOSError);
  EXPECT_EQ(gFake->Log().size(), before) << "nothing is read for another host";
  fService->Copy(Url("/sites/w/Docs/old.txt"), Url("/sites/w/Projects/copy.txt"));
  fService->Download(SiteItem(Url("/sites/w/Projects/copy.txt")), fLocal.File("copy.txt"));
  // The three bytes of old.txt arrive under the new name.
  EXPECT_EQ(sharepoint_test::FileText(fLocal.File("copy.txt")), "xxx");
}

TEST_F(SharePointFileOps, TheContextMenuOfAScanRenamesDeletesMakesFoldersAndDownloads) {
  using S = TShellAction;
  // The file system's enumerators stay for the tests after this one.
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  TSharepointEnumerator::Register();
  TScanSettings settings;
  settings.MaximumThreads = 2;
  // Waits for the scan to end, for up to a minute; the commands below need its finished tree.
  auto root = realscan::ScanAndWait<TSharepointRoot>(Url("/sites/w"), std::chrono::minutes(1), settings);
  ASSERT_TRUE(root);
  // Keeps the object alive while the plain pointer taken from it on the next line is used.
  Ref<IRootOperations> held = RootOperationsOf(root.Get());
  auto* operations = dynamic_cast<TSharepointOperations*>(held.Get());
  ASSERT_TRUE(operations);
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  Ref<IHierarchicalObject> projects = Query<IHierarchicalObject>(scan_test::Child(top, "Projects"));
  Ref<IHierarchicalObject> docs = Query<IHierarchicalObject>(scan_test::Child(top, "Docs"));
  ASSERT_TRUE(projects && docs);
  for (S action : {S::saDelete, S::saDeleteNoUndo, S::saRename, S::saCreateNewFolder, S::saPaste})
    EXPECT_TRUE(operations->IsCommandSupported(TShellCommand(action), projects)) << static_cast<int>(action);
  // The scanned site itself must not offer to be deleted.
  EXPECT_FALSE(operations->IsCommandSupported(TShellCommand(S::saDelete), Query<IHierarchicalObject>(top)));

  // Renaming a folder takes every path below along.
  operations->ExecuteCommand(projects, TShellCommand::Create(S::saRename, "Archive"));
  // The object held from before the rename carries the new name.
  EXPECT_EQ(projects->GetObjectName(), "Archive");
  EXPECT_TRUE(operations->CheckIfValid(SiteItem(Url("/sites/w/Archive/2024/deep.txt"))));
  // The old path must be gone on the server, so the rename was a move and not a copy.
  EXPECT_FALSE(operations->CheckIfValid(SiteItem(Url("/sites/w/Projects/2024/deep.txt"))));
  // Fetched through the renamed folder, so its full path shows whether the change reached the
  // elements below.
  Ref<IHierarchicalElement> year = scan_test::Child(Query<IHierarchicalElement>(projects), "2024");
  ASSERT_TRUE(year);
  EXPECT_NE(TURL::Create(Query<IHierarchicalObject>(year)->GetFullPath()).Path.find(fSite + "/Archive/2024"),
            std::string::npos)
      << Query<IHierarchicalObject>(year)->GetFullPath();
  // Without list items a rename moves within the folder.
  gFake->Control({{"no_list", true}});
  size_t before = gFake->Log().size();
  operations->ExecuteCommand(docs, TShellCommand::Create(S::saRename, "Papers"));
  std::vector<std::string> log = LogSince(before);
  // The whole new path is in the request, as a move names its target and not just a new name. The
  // "no_list" mode stays on for the rest of this test.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("/MoveTo(newurl='/sites/w/Papers')") != std::string::npos;
  }));
  EXPECT_TRUE(operations->CheckIfValid(SiteItem(Url("/sites/w/Papers/a.txt"))));

  // A name with "/" moves, making the folders on the way.
  Ref<IHierarchicalObject> deep = scan_test::FileOf(year, "deep.txt");
  ASSERT_TRUE(deep);
  // The name starts with the site's path, so it is a place on the server; neither Later nor On
  // exists yet.
  operations->ExecuteCommand(deep, TShellCommand::Create(S::saRename, fSite + "/Later/On/deep.txt"));
  EXPECT_TRUE(operations->CheckIfValid(SiteItem(Url("/sites/w/Later/On/deep.txt"))));
  EXPECT_FALSE(operations->CheckIfValid(SiteItem(Url("/sites/w/Archive/2024/deep.txt"))));

  operations->ExecuteCommand(projects, TShellCommand::Create(S::saCreateNewFolder, "made"));
  EXPECT_TRUE(operations->CheckIfValid(SiteItem(Url("/sites/w/Archive/made/"))));
  // An empty name must be reported as an error, not passed over.
  EXPECT_THROW(operations->ExecuteCommand(projects, TShellCommand::Create(S::saCreateNewFolder, "")),
               EInvalidOperation);

  // Copy out downloads; delete recycles.
  Ref<IHierarchicalObject> p = scan_test::FileOf(Query<IHierarchicalElement>(projects), "p.txt");
  ASSERT_TRUE(p);
  // The command's text is the local target file here, not a name on the server.
  operations->ExecuteCommand(p, TShellCommand::Create(S::saCopy, fLocal.File("p.txt")));
  EXPECT_EQ(sharepoint_test::FileText(fLocal.File("p.txt")), "xx");
  Ref<IStream> stream = operations->GetStream(p, TStreamRetrieval::Always);
  ASSERT_TRUE(stream);
  std::unique_ptr<TStream> opened = stream->OpenStream();
  char read[8] = {};
  // Eight bytes are asked for and two arrive. The array was zeroed, so the text made from it in
  // the next check ends after them.
  EXPECT_EQ(opened->Read(read, sizeof read), 2);
  EXPECT_EQ(std::string(read), "xx");
  before = gFake->Log().size();
  operations->ExecuteCommand(p, TShellCommand(S::saDelete));
  // The path has Archive and not Projects: the file object, too, follows the rename of its folder.
  // Without a choice to delete for good the file is recycled.
  EXPECT_EQ(LogSince(before).at(0),
            "POST DELETE /sites/w/_api/Web/GetFileByServerRelativeUrl(@v)/recycle()?@v='/sites/w/Archive/p.txt'");
  root->Dispose();
}

} // namespace
} // namespace kiv
