// A search of a share that the index server knows: its hits come from the server while it
// answers, and from the ordinary walk of the mount, without a word to the user, when it does not.
#include "testsupport/Kiv.Test.Search.h"

#include "lib/io/Kiv.IO.MountTable.h"
#include "options/Vastmere.Options.h"
#include "sources/cloud/Kiv.Enumerators.IndexServer.h"
#include "sources/cloud/Kiv.RESTUtils.h"
#include "testsupport/Kiv.Test.IndexServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// A mount point as /proc/self/mountinfo writes it.
std::string Escaped(const std::string& pPath) {
  // The fields of a mountinfo line are separated by spaces, so a space inside a path has to be
  // written as octal 040: "/tmp/a b" becomes "/tmp/a\040b". Only the space is handled, so a path
  // with a tab or a backslash would pass through unchanged.
  std::string text;
  for (char c : pPath) text += c == ' ' ? std::string("\\040") : std::string(1, c);
  return text;
}

// Local files play the share: the mount table is replaced by one that declares their folder a CIFS
// mount of //fileserver/team. The walk can then read them as files while the server is addressed
// by the share's network name.
class IndexServerSearch : public ::testing::Test {
protected:
  void SetUp() override {
    fShare = fDir.Path() + "/team";
    WriteFile(fShare + "/a.txt", 3);
    WriteFile(fShare + "/sub/b.txt", 5);
    WriteFile(fShare + "/sub/c.log", 7);
    // The lambda holds its own copy of the path, so the mount source does not depend on the
    // fixture object.
    TPath::SetMountSource([share = fShare] {
      return TMountTable::Parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "2 1 0:50 / " +
                                Escaped(share) + " rw - cifs //fileserver/team rw\n");
    });
    TKivRESTUtils::SetCAFile(test::TFakeIndexServer::CAFile());
    // The flag is static, so a server found gone in one test would still count as gone in the
    // next; it is therefore set at both ends of each test.
    TIndexServerEnumerator::SetReachable(true);
  }
  // The options, the mount source and the flag are shared by the whole process. They are put back
  // without regard to what the test changed, so a test that stopped half way leaves nothing behind
  // either.
  void TearDown() override {
    WindowOptions().SetUseIndexServer(false);
    WindowOptions().SetIndexServerName({});
    WindowOptions().SetIndexServerPort(5149);
    TKivRESTUtils::SetCAFile({});
    TPath::SetMountSource(nullptr);
    TIndexServerEnumerator::SetReachable(true);
  }
  // Called by the test and not by SetUp, because the port is known only once the fake server runs.
  void UseServer(int pPort) {
    WindowOptions().SetUseIndexServer(true);
    WindowOptions().SetIndexServerName("127.0.0.1");
    WindowOptions().SetIndexServerPort(pPort);
  }

  test::TTempDir fDir{"kiv-index-search"};
  std::string fShare;
};

// The same search runs twice, and the file new.txt tells the two sources apart: the index does not
// list it, so two hits mean the server answered and three mean the disk was walked.
TEST_F(IndexServerSearch, TheServerAnswersWhileItIsThereAndTheWalkWhenItIsGone) {
  auto server = std::make_unique<test::TFakeIndexServer>();
  KIV_REQUIRE_FAKE_SERVER(*server);
  const int port = server->Port();
  UseServer(port);
  // Only what the index holds: a file made after the server's last look is not among its hits.
  WriteFile(fShare + "/sub/new.txt", 1);
  // Inside the raw string the JSON escapes remain: four backslashes decode to two, giving
  // \\fileserver\team. The hits are expected back as paths below the local mount point, not as
  // network paths.
  server->SetState("search.json", R"({"total": 2, "hits": [
      {"name": "a.txt", "pathWithoutName": "\\\\fileserver\\team", "size": 3},
      {"name": "b.txt", "pathWithoutName": "\\\\fileserver\\team\\sub", "size": 5}]})");
  const std::vector<std::string> indexed{fShare + "/a.txt", fShare + "/sub/b.txt"};

  TSearchSetup setup;
  TGUID texts = setup.AddSearch("name:*.txt");
  setup.SetPaths({fShare});
  Ref<TSearch> search = setup.Run();
  EXPECT_EQ(TSearchSetup::Hits(texts), indexed);
  const auto requests = server->Requests();
  // One search sends one request. The check is fatal because the lines below read the first entry.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("POST /api/v1/search", 0), 0u) << requests[0];
  const nlohmann::json body = nlohmann::json::parse(server->Body(0));
  EXPECT_EQ(body["searchPath"], R"(\\fileserver\team)");
  EXPECT_EQ(body["searchType"], "Files");
  EXPECT_TRUE(body["query"].is_object()) << body.dump();
  EXPECT_TRUE(TSearchSetup::ScanErrors(search).empty());
  EXPECT_TRUE(setup.Dialogs().Shown().empty());

  // With the server stopped the walk finds what is on the share now.
  server.reset();
  // The options still name the port of the stopped server, so this run has to find out by itself
  // that nothing answers there.
  TSearchSetup again;
  texts = again.AddSearch("name:*.txt");
  again.SetPaths({fShare});
  search = again.Run();
  EXPECT_EQ(TSearchSetup::Hits(texts), FilesEndingWith(fShare, ".txt"));
  // The fixed count, a.txt, sub/b.txt and sub/new.txt, keeps the comparison above from holding for
  // a stale or empty list.
  EXPECT_EQ(FilesEndingWith(fShare, ".txt").size(), 3u);
  EXPECT_TRUE(TSearchSetup::ScanErrors(search).empty());
  EXPECT_TRUE(again.Dialogs().Shown().empty()) << again.Dialogs().Shown().front();
}

TEST_F(IndexServerSearch, WithoutTheOptionOrForALocalFolderTheServerIsNotAsked) {
  test::TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  // The server would offer x.txt, which is not on the disk, so a wrong question to it would show
  // in the hits as well as in the request list.
  server.SetState("search.json",
                  R"({"total": 1, "hits": [{"name": "x.txt", "pathWithoutName": "\\\\fileserver\\team"}]})");
  struct TCase {
    bool UseIndexServer;
    std::string Path;
  };
  const std::string local = fDir.Path() + "/local";
  WriteFile(local + "/d.txt", 2);
  // The order matters: UseServer is not undone inside the loop, so the case without the option has
  // to come first.
  for (const TCase& c : {TCase{false, fShare}, TCase{true, local}}) {
    if (c.UseIndexServer) UseServer(server.Port());
    TSearchSetup setup;
    TGUID texts = setup.AddSearch("name:*.txt");
    setup.SetPaths({c.Path});
    setup.Run();
    EXPECT_EQ(TSearchSetup::Hits(texts), FilesEndingWith(c.Path, ".txt")) << c.Path;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(IndexServerSearch, TheSearchWindowTakesTheServerOfTheProductOptions) {
  WindowOptions().SetUseIndexServer(true);
  WindowOptions().SetIndexServerName("window-host");
  EXPECT_EQ(TIndexServerSettings::FromOptions().ServerName, "window-host") << "no product options beside them";
  Ref<TGlobalOptions> product = Make<TGlobalOptions>();
  product->SetUseIndexServer(true);
  product->SetIndexServerName("index01");
  product->SetIndexServerPort(6000);
  product->SetIndexServerCertificateThumbprint("3A:5F");
  TGlobalSearchOptions::SetMainOptions(product);
  // The settings are taken before the product options are withdrawn, and the withdrawal comes
  // before the checks, so these options do not reach another test. The window's own name is still
  // "window-host" here, which shows that the product options win.
  const TIndexServerSettings settings = TIndexServerSettings::FromOptions();
  TGlobalSearchOptions::SetMainOptions(nullptr);
  EXPECT_TRUE(settings.UseIndexServer);
  EXPECT_EQ(settings.ServerName, "index01");
  EXPECT_EQ(settings.Port, 6000);
  EXPECT_EQ(settings.CertificateThumbprint, "3A:5F");
}

} // namespace
