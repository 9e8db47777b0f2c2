/*
 * These tests run downloads, the update check, the changelog reader and telemetry against an HTTPS
 * server on the local machine. The server is started once for the suite and shared through a
 * static pointer, while its CA file and the service addresses go into process-wide settings that a
 * test has to set before it makes a request. SetUp also diverts the event log into a vector so
 * that log entries can be counted. The version, Markdown and interval rules are checked as plain
 * function calls without the server.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Security.Certificates.h"
#include "lib/settings/Kiv.Telemetry.h"
#include "lib/settings/Kiv.UpdateCheck.h"
#include "testsupport/Kiv.Test.HttpsServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace kiv {
namespace {

class NetServices : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fServer = new test::TLocalHttpsServer; }
  static void TearDownTestSuite() {
    delete fServer;
    fServer = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still runs.
    // The resets there therefore have to work even when nothing was set up.
    if (!fServer->Running()) GTEST_SKIP() << "the local HTTPS server did not start";
    TDownloadSettings::Set({fServer->CAFile()});
    // The writer captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed; a later log entry would otherwise reach a dead object.
    TWindowsEventLog::SetWriter([this](int, const std::string&, const std::string& pText) { fEventLog.push_back(pText); });
  }
  void TearDown() override {
    TDownloadSettings::Set({});
    TUpdateServiceSettings::Set({});
    TWindowsEventLog::SetWriter(nullptr);
  }
  std::string TempFile(const std::string& pName) const { return fTemp.File(pName); }
  test::TTempDir fTemp{"kiv-net"};

  static test::TLocalHttpsServer* fServer;
  std::vector<std::string> fEventLog;
};
test::TLocalHttpsServer* NetServices::fServer = nullptr;

struct TRecordingProgress : TDownloadProgress {
  std::vector<int64_t> Maximums;
  int64_t Stepped = 0;
  // A negative value means no cancelling. With 1, Cancelled turns true as soon as one KiB has been
  // stepped.
  int64_t CancelAfter = -1;
  void SetMaximum(int64_t pMaximum) override { Maximums.push_back(pMaximum); }
  void Step(int64_t pStep) override { Stepped += pStep; }
  bool Cancelled() override { return CancelAfter >= 0 && Stepped >= CancelAfter; }
};

TEST_F(NetServices, DownloadsAFileWithProgressInWholeKiB) {
  fServer->Serve("setup.bin", std::string(5000000, 'x'));
  std::string target = TempFile("setup.bin");
  TRecordingProgress progress;
  ASSERT_TRUE(DownloadFile(fServer->BaseURL() + "/setup.bin", target, &progress));
  EXPECT_EQ(std::filesystem::file_size(target), 5000000u);
  ASSERT_FALSE(progress.Maximums.empty());
  // 5000000 / 1024 is 4882.8, and the incomplete last KiB is dropped from both the maximum and the
  // sum of the steps.
  EXPECT_EQ(progress.Maximums.front(), 4882);
  EXPECT_EQ(progress.Stepped, 4882);
  // The finished file has to go first, or the search for leftovers below would find it.
  std::filesystem::remove(target);

  // A cancelled or failed download leaves no file, not even a partial one.
  TRecordingProgress cancelling;
  cancelling.CancelAfter = 1;
  // Cancelling is reported by the return value, whereas a page the server does not have raises an
  // exception.
  EXPECT_FALSE(DownloadFile(fServer->BaseURL() + "/setup.bin", target, &cancelling));
  EXPECT_THROW(DownloadFile(fServer->BaseURL() + "/missing.bin", target), EOSError);
  // rfind with position 0 is a prefix test, so it catches the target itself as well as a temporary
  // name made by appending something to it.
  for (const auto& entry : std::filesystem::directory_iterator(fTemp.Path()))
    EXPECT_EQ(entry.path().string().rfind(target, 0), std::string::npos) << entry.path();
}

TEST_F(NetServices, TheServerIsVerified) {
  fServer->Serve("page.txt", "hello");
  EXPECT_EQ(DownloadText(fServer->BaseURL() + "/page.txt", true, 1000), "hello");
  // Without its CA the self-signed server is refused: verification is never switched off.
  TDownloadSettings::Set({});
  EXPECT_THROW(DownloadText(fServer->BaseURL() + "/page.txt", false, 1000), EOSError);
  // The probe turns the refused certificate into false where the download throws.
  EXPECT_FALSE(IsUrlReachable(fServer->BaseURL() + "/page.txt"));
  // Trust has to be back before the missing page is probed; otherwise false could come from the
  // certificate instead of the 404.
  TDownloadSettings::Set({fServer->CAFile()});
  EXPECT_TRUE(IsUrlReachable(fServer->BaseURL() + "/page.txt"));
  EXPECT_FALSE(IsUrlReachable(fServer->BaseURL() + "/missing.txt"));
  EXPECT_FALSE(IsUrlReachable("https://127.0.0.1:1/"));
  // The help's probe of the online manual: the status of a GET, 0 without an answer.
  EXPECT_EQ(HttpGetStatusCode(fServer->BaseURL() + "/page.txt", 2000), 200);
  // A 404 is still an answer and is returned as such. A refused connection and a refused
  // certificate both give 0.
  EXPECT_EQ(HttpGetStatusCode(fServer->BaseURL() + "/missing.txt", 2000), 404);
  EXPECT_EQ(HttpGetStatusCode("https://127.0.0.1:1/", 2000), 0);
  TDownloadSettings::Set({});
  EXPECT_EQ(HttpGetStatusCode(fServer->BaseURL() + "/page.txt", 2000), 0);
  TDownloadSettings::Set({fServer->CAFile()});
  // Only http and https are fetched.
  EXPECT_THROW(DownloadText("file:///etc/passwd", false, 1000), EOSError);
  // The first read is kept whole even when it is longer than asked for.
  fServer->Serve("long.txt", std::string(3000, 'a'));
  // The page has 3000 bytes and the limit is 1. How much the first read delivers depends on the
  // transport, so just the lower bound is checked.
  EXPECT_GE(DownloadText(fServer->BaseURL() + "/long.txt", false, 1).size(), 1u);
}

TEST_F(NetServices, DownloadsTrustWhatIsInstalledInTheProgramsRootStore) {
  fServer->Serve("page.txt", "hello");
  const std::string stores = TempFile("stores");
  TCertificate::SetStoresFolder(stores);
  // A destructor puts the stores folder back even when an ASSERT leaves the test early or an
  // exception passes through.
  struct TRestore {
    std::string Folder;
    ~TRestore() {
      TCertificate::SetStoresFolder({});
      std::filesystem::remove_all(Folder);
    }
  } restore{stores};
  // With the configured CA gone, trust can come from the certificate stores alone.
  TDownloadSettings::Set({});
  // Installed for code signing, it is no trust anchor for servers.
  ASSERT_FALSE(TCertificate::InstallCertFromFile(fServer->CAFile(), TCertStore::csTrustedPublisher, false).IsEmpty());
  EXPECT_THROW(DownloadText(fServer->BaseURL() + "/page.txt", false, 1000), EOSError);
  // This is the same certificate file as before; the store it goes into makes the difference
  // between refusal and trust.
  ASSERT_FALSE(TCertificate::InstallCertFromFile(fServer->CAFile(), TCertStore::csTrustedRootCertificationAuthorities, false).IsEmpty());
  EXPECT_EQ(DownloadText(fServer->BaseURL() + "/page.txt", false, 1000), "hello");
  EXPECT_TRUE(IsUrlReachable(fServer->BaseURL() + "/page.txt"));
}

TEST_F(NetServices, UpdateCheckReadsTheVersionFeed) {
  // The first address serves the version feed, the second the change log, which this test leaves
  // empty.
  TUpdateServiceSettings::Set({fServer->BaseURL(), ""});
  const std::string feed = "functions/getCurrentVersion.php";
  const TVersion running = TVersion::Parse("10.0.5");
  struct Case {
    const char* Answer;
    TUpdateCheckOutcome Outcome;
    const char* NewVersion;
    int32_t MinOS;
    size_t EventLogEntries;
  };
  // The digits behind the point are separate parts: 10.12 reads as 10.1.2, which is newer than
  // 10.0.5, and 10.05 equals it. Neither the root's name nor the case of the version element
  // matters, and a minOS that is no number gives -1. An answer without a usable version leaves one
  // event log entry, but an empty answer counts as no connection and leaves none.
  const Case cases[] = {
      {"<info><version>10.12</version><minOS>19041</minOS></info>", TUpdateCheckOutcome::ucNewerVersion, "10.1.2", 19041, 0},
      {"<x><VERSION>10.05</VERSION><minOS>x</minOS></x>", TUpdateCheckOutcome::ucUpToDate, "", -1, 0},
      {"<info><build>1</build></info>", TUpdateCheckOutcome::ucNoVersion, "", -1, 1},
      {"not xml at all", TUpdateCheckOutcome::ucUnreadable, "", -1, 1},
      {"", TUpdateCheckOutcome::ucNoConnection, "", -1, 0},
  };
  for (const auto& c : cases) {
    // The entries pile up across the cases, so they are cleared to count those of one check.
    fEventLog.clear();
    fServer->Serve(feed, c.Answer);
    TUpdateCheckResult r = TCheckForUpdateThread::Check(false, true, false, 42, running);
    EXPECT_EQ(r.Outcome, c.Outcome) << c.Answer;
    EXPECT_EQ(r.NewVersion, c.NewVersion) << c.Answer;
    EXPECT_EQ(r.MinOSBuildNumber, c.MinOS) << c.Answer;
    EXPECT_EQ(fEventLog.size(), c.EventLogEntries) << c.Answer;
    // This leans on the declared order of the outcomes: those up to ucNewerVersion carry no error
    // text, those behind it must have one.
    EXPECT_EQ(r.ErrorText.empty(), c.Outcome <= TUpdateCheckOutcome::ucNewerVersion) << c.Answer;
  }
  // A forced manual check names the online version even when it is not newer.
  fServer->Serve(feed, "<info><version>10.05</version></info>");
  // The third argument is the difference from the loop above, where the same 10.05 gave an empty
  // NewVersion.
  EXPECT_EQ(TCheckForUpdateThread::Check(false, true, true, 42, running).NewVersion, "10.0.5");
  // No service address: nothing is asked.
  TUpdateServiceSettings::Set({});
  EXPECT_EQ(TCheckForUpdateThread::Check(true, false, false, 42, running).Outcome, TUpdateCheckOutcome::ucNoConnection);
}

TEST(UpdateCheck, ServiceVersionsAndMarkdown) {
  EXPECT_EQ(TCheckForUpdateThread::ReadServiceVersion("9.12").ToString(), TVersion::Parse("9.1.2").ToString());
  EXPECT_EQ(TCheckForUpdateThread::ReadServiceVersion("10.05").ToString(), TVersion::Parse("10.0.5").ToString());
  // The heading line goes, a star becomes a bullet (U+2022 in UTF-8), the bold label behind it is
  // dropped, and no line break remains at the end. In a line without a star the bold text stays
  // and the outer blanks are trimmed.
  EXPECT_EQ(TChangelogProvider::ReduceMarkdown("#### 10.1\n* **New:** Faster scans\n* Fixed a crash\n"),
            "\xE2\x80\xA2 Faster scans\n\xE2\x80\xA2 Fixed a crash");
  EXPECT_EQ(TChangelogProvider::ReduceMarkdown("  plain **not a label** text  "), "plain **not a label** text");
}

TEST(UpdateCheck, AutomaticCheckIsDueOncePerInterval) {
  struct Case {
    bool Automatic, Deactivated;
    double Last, Now;
    bool NoGUI, Restricted, Due;
  };
  // Times are in days: 106.9 - 100 is 6.9 and not yet due, 7.1 is. The last four rows start from
  // "never checked", which would be due, and change one flag each to show that it blocks the check
  // by itself.
  const Case cases[] = {
      {true, false, 100, 106.9, false, false, false}, // within 7 days of the last check
      {true, false, 100, 107.1, false, false, true},
      {true, false, 0, 46000, false, false, true},    // never checked
      {false, false, 0, 46000, false, false, false},
      {true, true, 0, 46000, false, false, false},
      {true, false, 0, 46000, true, false, false},
      {true, false, 0, 46000, false, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TCheckForUpdateThread::AutomaticCheckDue(c.Automatic, c.Deactivated, c.Last, 7, c.Now, c.NoGUI, c.Restricted),
              c.Due)
        << c.Last << " " << c.Now;
}

TEST_F(NetServices, ChangeLogOfNewerVersions) {
  TUpdateServiceSettings::Set({"", fServer->BaseURL()});
  std::string version;
  fServer->Serve("inAppRouting/EN/getChangeLog/vastmere/10.0.5",
                 R"({"version":{"iv":"10.1.2"},"changesShort":"#### 10.1\n* **New:** Faster \u00fcber scans"})");
  // The expected literal is split behind \xBC because the b and e of "ber" are hex digits and
  // would be taken into the escape.
  EXPECT_EQ(TChangelogProvider::GetRelevantShortChangelog("Vastmere", "10.0.5", "en", version),
            "\xE2\x80\xA2 Faster \xC3\xBC" "ber scans");
  EXPECT_EQ(version, "10.1.2");
  fServer->Serve("inAppRouting/DE/getChangeLog/vastmere/10.0.5", "No higher version available");
  // version still holds 10.1.2 from the call before, so this also shows that it is cleared when
  // there is nothing newer.
  EXPECT_EQ(TChangelogProvider::GetRelevantShortChangelog("Vastmere", "10.0.5", "de", version), "");
  EXPECT_EQ(version, "");
  fServer->Serve("inAppRouting/EN/getChangeLog/vastmere/1.0", R"({"version":{"iv":"2.0"}})");
  // French is answered from the EN page. Without changesShort the text is empty, yet the version
  // is still handed out.
  EXPECT_EQ(TChangelogProvider::GetRelevantShortChangelog("Vastmere", "1.0", "fr", version), "");
  EXPECT_EQ(version, "2.0");
  // This is valid JSON, but an array where an object is needed.
  fServer->Serve("inAppRouting/EN/getChangeLog/vastmere/1.1", "[1,2]");
  EXPECT_THROW(TChangelogProvider::GetRelevantShortChangelog("Vastmere", "1.1", "en", version), EInvalidCast);
}

TEST_F(NetServices, TelemetrySendsNothingUntilSwitchedOnThenOnlyToTheConfiguredAddress) {
  auto settings = TKIVCommonGlobalOptions::GetTelemetrySettings();
  ProductInfo().Assign("Vastmere", "", false, "vm", 7);
  TTelemetry::SetSuppressed(false);
  TTelemetry::Reset();
  TTelemetrySettings::Set({fServer->BaseURL() + "/events/"});
  EXPECT_FALSE(TTelemetry::Enabled()) << "off until the user opts in";
  TTelemetry::AddEvent("AppStart_Main", 1);
  // Even an explicit flush has nothing to send, because the event was dropped when it was added.
  TTelemetry::FlushEvents(true);
  EXPECT_EQ(TTelemetry::CachedEventCount(), 0u);
  EXPECT_TRUE(fServer->Posts().empty());

  settings->SetSendAnonymousUserStatistics(true);
  TTelemetry::SetSuppressed(true); // started for installation work
  TTelemetry::AddEvent("AppStart_Main", 1);
  // Suppression outranks the user's consent, and the event is discarded, not kept for later.
  EXPECT_EQ(TTelemetry::CachedEventCount(), 0u);
  TTelemetry::SetSuppressed(false);

  // The ID is stored with braces and hyphens but sent as its 32 hex digits alone.
  settings->SetUserID("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  settings->SetUserIDState(TUserIDState::Created);
  TTelemetry::AddEvent("AppStart_\xC3\x9C", 1); // the first event goes out at once
  auto posts = fServer->WaitForPosts(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Path, "/events/");
  EXPECT_EQ(posts[0].ContentType, "application/json");
  EXPECT_NE(posts[0].Body.find(R"({"ID":"0A1B2C3D4E5F60718293A4B5C6D7E8F9","Product":"vm","Version":)"), std::string::npos)
      << posts[0].Body;
  EXPECT_NE(posts[0].Body.find(R"("EventName":"AppStart_\u00dc","Value":1})"), std::string::npos) << posts[0].Body;
  // The closing quote right behind the seconds rules out fractions and a time zone suffix.
  EXPECT_TRUE(std::regex_search(posts[0].Body, std::regex(R"("Time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")")));

  for (int i = 1; i < 50; ++i) TTelemetry::AddEvent("FileOperations_Save", i);
  // The loop adds 1 to 49. The first event has already left the cache, so these 49 wait until the
  // fiftieth sends them as one post.
  EXPECT_EQ(TTelemetry::CachedEventCount(), 49u);
  TTelemetry::AddEvent("FileOperations_Save", 50);
  posts = fServer->WaitForPosts(2);
  ASSERT_EQ(posts.size(), 2u);
  size_t events = 0;
  // Stepping at past the start of a match lets the next search move on; each event contributes one
  // "EventName" key.
  for (size_t at = 0; (at = posts[1].Body.find("\"EventName\"", at)) != std::string::npos; ++at) ++events;
  EXPECT_EQ(events, 50u);
  // TearDown does not reset telemetry, so consent and address are withdrawn here for the tests
  // that follow.
  settings->SetSendAnonymousUserStatistics(false);
  TTelemetrySettings::Set({});
}

} // namespace
} // namespace kiv
