#include "sources/cloud/Kiv.Enumerators.IndexServer.h"
#include "sources/cloud/Kiv.RESTUtils.h"
#include "testsupport/Kiv.Test.IndexServer.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.PathUtils.h"
#include "testsupport/Kiv.Test.ProductOptions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace kiv {
namespace {

using test::TFakeIndexServer;

TMetaData VT(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

std::vector<std::string> Names(IHierarchicalEnumerator& pEnumerator) {
  std::vector<std::string> names;
  while (pEnumerator.Next()) names.push_back(pEnumerator.GetObjectName());
  return names;
}

TEST(JSONEnumerator, HitsOfTheAnswerAreOneFlatLevel) {
  struct TCase {
    const char* Answer;
    std::vector<std::string> Names;
  };
  const std::vector<TCase> cases = {
      {R"({"value": []})", {}},
      {R"({"value": [{"other": 1}]})", {}},
      {R"([1, 2])", {}},
      {R"({"value": [{"hitsContainers": [{"hits": [{"resource": {"fields": {"filename": "a.txt"}}},
                                                     {"resource": {"fields": {"filename": "b.txt"}}}]}]}]})",
       {"a.txt", "b.txt"}},
      // A hit without its fields ends the list after the hits before it.
      {R"({"value": [{"hitsContainers": [{"hits": [{"resource": {"fields": {"filename": "a"}}}, {"x": 1},
                                                     {"resource": {"fields": {"filename": "c"}}}]}]}]})",
       {"a"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer);
    const nlohmann::json answer = nlohmann::json::parse(c.Answer);
    auto enumerator = Make<TKivJSONEnumerator>(&answer);
    EXPECT_EQ(Names(*enumerator), c.Names);
    EXPECT_FALSE(enumerator->Next());
    EXPECT_THROW(enumerator->GetCurrentObject(), EArgumentOutOfRangeException);
  }
}

TEST(JSONEnumerator, ColumnsAreReadFromTheFieldsOfTheHit) {
  const nlohmann::json answer = nlohmann::json::parse(R"({"value": [{"hitsContainers": [{"hits": [
      {"resource": {"fields": {"filename": "r.pdf", "size": "12", "path": "/srv/docs/r.pdf", "createdBy": "ann",
                               "LastModifiedTime": 45000.5}}},
      {"resource": {"fields": {"filename": "s", "size": {"no": 1}, "pathWithoutName": "/srv/x"}}}]}]}]})");
  auto enumerator = Make<TKivJSONEnumerator>(&answer);
  ASSERT_TRUE(enumerator->Next());
  EXPECT_EQ(enumerator->GetSize(), 12);
  EXPECT_EQ(enumerator->GetFullPath(), "/srv/docs/r.pdf");
  EXPECT_EQ(enumerator->GetFormattedString(VT(TViewType::vt_PathWithoutName)), "/srv/docs");
  EXPECT_EQ(enumerator->GetFormattedString(VT(TViewType::vt_Owner)), "ann");
  EXPECT_EQ(enumerator->GetFormattedString(VT(TViewType::vt_OfficeAuthor)), "ann");
  // 45000.5 days after 1899-12-30: 2023-03-15 12:00 UTC.
  EXPECT_EQ(enumerator->GetLastChangeDate().ToUInt64(), (45000.5 + 109205) * 864000000000ull);
  EXPECT_EQ(enumerator->GetCreationDate(), TKivFileTime{});
  ASSERT_TRUE(enumerator->Next());
  EXPECT_EQ(enumerator->GetSize(), 0);
  EXPECT_EQ(enumerator->GetFormattedString(VT(TViewType::vt_PathWithoutName)), "/srv/x");
  EXPECT_FALSE(enumerator->Next());

  EXPECT_EQ(TJSONMapper::GetField(VT(TViewType::vt_Files)), "");
  EXPECT_EQ(TJSONMapper::GetField(VT(TViewType::vt_MD5)), "md5Checksum");
  EXPECT_EQ(TJSONMapper::GetMetaData("MD5CHECKSUM"), VT(TViewType::vt_MD5));
  EXPECT_EQ(TJSONMapper::GetMetaData("unknown"), std::nullopt);
}

TEST(IndexServerRequest, TheBodyIsJSONWhateverThePathHolds) {
  struct TCase {
    bool Files, Folders;
    const char* Type;
  };
  for (const TCase& c :
       {TCase{true, false, "Files"}, TCase{false, true, "Folders"}, TCase{true, true, "Files,Folders"}}) {
    const std::string path = R"(\\srv\share\a "quoted", {braced} \ back)";
    const nlohmann::json body =
        nlohmann::json::parse(TIndexServerEnumerator::SearchBody(path, R"({"name": "*.iso"})", c.Files, c.Folders));
    EXPECT_EQ(body["searchPath"], path);
    EXPECT_EQ(body["searchType"], c.Type);
    EXPECT_EQ(body["query"]["name"], "*.iso");
  }
  // A filter that is no JSON travels as a JSON text instead of breaking the body.
  const nlohmann::json body =
      nlohmann::json::parse(TIndexServerEnumerator::SearchBody(R"(\\s\x)", R"("}, "x": {)", true, false));
  EXPECT_EQ(body["query"], R"("}, "x": {)");
}

class IndexServer : public ::testing::Test {
protected:
  void SetUp() override {
    TKivRESTUtils::SetCAFile(TFakeIndexServer::CAFile());
    TIndexServerEnumerator::SetReachable(true);
    TIndexServerEnumerator::SetHealthCheckInterval(100);
    TPath::SetMountSource([] {
      return TMountTable::Parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "2 1 0:50 / /mnt/kiv-team rw - cifs //fileserver/team rw\n");
    });
  }
  void TearDown() override {
    TPath::SetMountSource(nullptr);
    TKivRESTUtils::SetCAFile({});
    fOptions = nullptr;
    // A health check still running ends once the service counts as reachable.
    TIndexServerEnumerator::SetReachable(true);
  }
  void UseServer(const TFakeIndexServer& pServer) {
    fOptions = Make<testing::TPublishedOnlyOptions>();
    fOptions->SetUseIndexServer(true);
    fOptions->SetIndexServerName("127.0.0.1");
    fOptions->SetIndexServerPort(pServer.Port());
    ASSERT_EQ(TKivGlobalOptions::Instance(), Ref<TKivGlobalOptions>(fOptions));
  }
  static Ref<IHierarchicalEnumerator> Search(const std::string& pPath) {
    return TIndexServerEnumerator::CreateEnumerator("127.0.0.1", Port(), pPath, R"({"name": "*"})", nullptr, true,
                                                    false, nullptr);
  }
  static int Port() { return TIndexServerSettings::FromOptions().Port; }
  static size_t Searches(const TFakeIndexServer& pServer) {
    size_t count = 0;
    for (const std::string& line : pServer.Requests()) count += line.rfind("POST /api/v1/search", 0) == 0;
    return count;
  }
  Ref<testing::TPublishedOnlyOptions> fOptions;
};

TEST_F(IndexServer, WithoutTheOptionOrForALocalPathNothingIsAsked) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  EXPECT_FALSE(TIndexServerEnumerator::CreateForSearch(nullptr, nullptr, "/mnt/kiv-team/a", true, false, nullptr));
  std::vector<std::string> paths{"stale"};
  EXPECT_FALSE(TIndexServerEnumerator::GetIndexedPaths(paths));
  EXPECT_TRUE(paths.empty());
  UseServer(server);
  EXPECT_FALSE(Search("/home/someone/Documents"));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(IndexServer, ASearchOnAMountedShareAsksForItsSharePathAndShowsTheMountAgain) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  UseServer(server);
  server.SetState("search.json", R"({"total": 7, "hits": [
      {"name": "big.iso", "pathWithoutName": "\\\\fileserver\\team\\reports\\2025", "size": 4096,
       "attributes": 4294967295, "lastChange": "45000,25", "owner": "ann"},
      {"name": "notes", "path": "\\\\fileserver\\team\\reports\\notes", "attributes": "32"}]})");
  Ref<IHierarchicalEnumerator> found = Search("/mnt/kiv-team/reports");
  ASSERT_TRUE(found);
  auto* index = dynamic_cast<TIndexServerEnumerator*>(found.Get());
  ASSERT_NE(index, nullptr);
  ASSERT_TRUE(index->Next());
  EXPECT_EQ(index->GetObjectName(), "big.iso");
  EXPECT_EQ(index->GetFullPath(), R"(\\fileserver\team\reports\2025\big.iso)");
  EXPECT_EQ(index->GetFormattedString(VT(TViewType::vt_PathWithoutName)), "/mnt/kiv-team/reports/2025");
  EXPECT_EQ(index->GetSize(), 4096);
  EXPECT_TRUE(index->GetAttributes().IsUnset());
  EXPECT_EQ(index->GetOwner(), "ann");
  EXPECT_EQ(index->GetLastChangeDate().ToUInt64(), (45000.25 + 109205) * 864000000000ull);
  EXPECT_EQ(index->GetPlainValue(TIndexServerEnumerator::TotalResultsColumn()), 7);
  EXPECT_FALSE(index->IsFolder());
  ASSERT_TRUE(index->Next());
  EXPECT_EQ(index->GetFullPath(), R"(\\fileserver\team\reports\notes)");
  EXPECT_EQ(index->GetAttributes().Value, 32u);
  EXPECT_EQ(index->GetLastChangeDate(), TKivFileTime{});
  EXPECT_TRUE(index->IsFolder());
  EXPECT_FALSE(index->Next());

  // The share given by its address is asked for by its share path too.
  found = Search("smb://fileserver/team/reports/");
  index = dynamic_cast<TIndexServerEnumerator*>(found.Get());
  ASSERT_NE(index, nullptr);
  ASSERT_TRUE(index->Next());
  EXPECT_EQ(index->GetFormattedString(VT(TViewType::vt_PathWithoutName)), "smb://fileserver/team/reports/2025");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].rfind("POST /api/v1/search application/json gzip ", 0), 0u) << requests[i];
    const nlohmann::json body = nlohmann::json::parse(server.Body(i));
    EXPECT_EQ(body["searchPath"], R"(\\fileserver\team\reports)");
    EXPECT_EQ(body["searchType"], "Files");
    EXPECT_EQ(body["query"]["name"], "*");
  }
}

TEST_F(IndexServer, AnAnswerThatIsNoObjectFallsBackToTheOrdinarySearch) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  UseServer(server);
  for (const char* answer : {"[]", "not json", ""}) {
    server.SetState("search.json", answer);
    EXPECT_FALSE(Search(R"(\\fileserver\team)")) << answer;
  }
  EXPECT_TRUE(TIndexServerEnumerator::IsReachable()) << "only a time-out makes the service unreachable";
}

TEST_F(IndexServer, AfterATimeOutSearchesGoTheOrdinaryWayUntilTheHealthCheckAnswers) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  UseServer(server);
  fOptions->SetIndexServerRequestReadTimeout(300);
  server.SetState("search.delay", "5");
  server.SetState("healthz", "500");
  EXPECT_FALSE(Search(R"(\\fileserver\team)"));
  EXPECT_FALSE(TIndexServerEnumerator::IsReachable());
  server.ClearState("search.delay");
  EXPECT_FALSE(Search(R"(\\fileserver\team)"));
  EXPECT_EQ(Searches(server), 1u) << "no request while the service counts as unreachable";

  // Busy counts as there.
  server.SetState("healthz", "503");
  for (int i = 0; i < 200 && !TIndexServerEnumerator::IsReachable(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(TIndexServerEnumerator::IsReachable());
  EXPECT_TRUE(Search(R"(\\fileserver\team)"));
  EXPECT_EQ(Searches(server), 2u);
}

TEST_F(IndexServer, IndexedPathsWithoutTheirTrailingDelimiter) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  UseServer(server);
  server.SetState("index.json", R"([{"scanPath": "\\\\srv\\a\\"}, {"scanPath": ""}, {"other": 1}, 3,
                                    {"scanPath": "\\\\srv\\b \"q\""}])");
  std::vector<std::string> paths;
  EXPECT_TRUE(TIndexServerEnumerator::GetIndexedPaths(paths));
  EXPECT_EQ(paths, (std::vector<std::string>{R"(\\srv\a)", R"(\\srv\b "q")"}));
  server.SetState("index.json", R"({"not": "a list"})");
  EXPECT_FALSE(TIndexServerEnumerator::GetIndexedPaths(paths));
  TKivRESTUtils::SetCAFile({});
  EXPECT_FALSE(TIndexServerEnumerator::GetIndexedPaths(paths)) << "a certificate the system does not trust";
}

TEST_F(IndexServer, ACertificateTheSystemDoesNotTrustIsTakenOnlyByItsPinnedFingerprint) {
  TFakeIndexServer server("selfsigned");
  KIV_REQUIRE_FAKE_SERVER(server);
  const std::string pin = test::FingerPrintOf(test::FakeServerCertificates() + "/selfsigned.pem", true);
  ASSERT_FALSE(pin.empty());
  UseServer(server);
  server.SetState("index.json", R"([{"scanPath": "\\\\srv\\a"}])");
  server.SetState("search.json", R"({"total": 1, "hits": [{"name": "a.txt", "path": "\\\\srv\\a\\a.txt"}]})");
  struct TCase {
    std::string Thumbprint;
    bool Taken;
  };
  const std::string wrong(pin.size(), pin.front() == '0' ? '1' : '0');
  for (const TCase& c : {TCase{"", false}, TCase{pin, true}, TCase{wrong, false}}) {
    fOptions->SetIndexServerCertificateThumbprint(c.Thumbprint);
    std::vector<std::string> paths;
    EXPECT_EQ(TIndexServerEnumerator::GetIndexedPaths(paths), c.Taken) << c.Thumbprint;
    EXPECT_EQ(paths, c.Taken ? std::vector<std::string>{R"(\\srv\a)"} : std::vector<std::string>{}) << c.Thumbprint;
    Ref<IHierarchicalEnumerator> found = Search(R"(\\srv\a)");
    ASSERT_EQ(static_cast<bool>(found), c.Taken) << c.Thumbprint;
    if (found) {
      EXPECT_EQ(Names(*found), std::vector<std::string>{"a.txt"});
    }
  }
  EXPECT_TRUE(TIndexServerEnumerator::IsReachable()) << "a refused certificate is no time-out";
}

} // namespace
} // namespace kiv
