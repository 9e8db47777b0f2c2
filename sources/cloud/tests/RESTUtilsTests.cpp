#include "sources/cloud/Kiv.HTTPStatus.h"
#include "sources/cloud/Kiv.RESTUtils.h"
#include "lib/io/Kiv.Net.URL.h"
#include "testsupport/Kiv.Test.IndexServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv {
namespace {

using test::TFakeIndexServer;

class TRESTTest : public ::testing::Test {
protected:
  void SetUp() override { TKivRESTUtils::SetCAFile(TFakeIndexServer::CAFile()); }
  void TearDown() override { TKivRESTUtils::SetCAFile({}); }
};

std::string Lower(std::string pText) {
  for (char& c : pText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pText;
}

// A port on which nothing listens.
int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

class TCancelAfter : public TInterfacedObject, public virtual ICancellationIndicator {
public:
  explicit TCancelAfter(int pCalls) : fCalls(pCalls) {}
  bool IsCancellationRequested() override { return --fCalls < 0; }
  std::atomic<int> fCalls;
};

TEST(RESTPolicy, TheFingerprintTextChoosesThePolicy) {
  const std::map<std::string, TCertValidationMode> cases = {
      {"*", TCertValidationMode::vmInsecure},
      {"", TCertValidationMode::vmSecure},
      {"~anything at all", TCertValidationMode::vmSecure},
      {"0123456789abcdef0123456789abcdef01234567", TCertValidationMode::vmFingerprint},
  };
  for (const auto& [text, mode] : cases) EXPECT_EQ(TKivRESTUtils::ValidationModeOf(text), mode) << text;
}

// Each certificate kind under each policy: what the system does not trust passes only by the
// fingerprint pinned for it, and a pin takes no other certificate, however well vouched for.
TEST_F(TRESTTest, CertificatesAreRefusedUnlessTrustedOrPinned) {
  using D = TCertValidationErrorDetail;
  struct TCase {
    std::string Certificate;
    std::string Policy; // "pin": the certificate's own SHA-1 in lower case; "other": another's
    D Expected;
  };
  const std::vector<TCase> cases = {
      {"good", "", D::None},
      {"good", "*", D::None},
      {"good", "~ignored", D::None},
      {"good", "pin", D::None},
      {"good", "other", D::WrongFingerPrint},
      {"expired", "", D::NotAfter},
      {"expired", "*", D::NotAfter},
      {"expired", "pin", D::None},
      {"wronghost", "", D::WrongHost},
      {"wronghost", "*", D::WrongHost},
      {"wronghost", "pin", D::None},
      {"selfsigned", "", D::ChainBroken},
      {"selfsigned", "*", D::ChainBroken},
      {"selfsigned", "pin", D::None},
      {"selfsigned", "other", D::WrongFingerPrint},
  };
  std::map<std::string, std::unique_ptr<TFakeIndexServer>> servers;
  for (const char* kind : {"good", "expired", "wronghost", "selfsigned"}) {
    servers[kind] = std::make_unique<TFakeIndexServer>(kind);
    KIV_REQUIRE_FAKE_SERVER(*servers[kind]);
  }
  const std::string certs = test::FakeServerCertificates();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Certificate + " with \"" + c.Policy + "\"");
    const std::string own = test::FingerPrintOf(certs + "/" + c.Certificate + ".pem", false);
    ASSERT_EQ(own.size(), 40u);
    std::string policy = c.Policy;
    if (policy == "pin") policy = Lower(own);
    if (policy == "other") policy = test::FingerPrintOf(certs + "/ca.pem", false);
    const std::string url = servers[c.Certificate]->BaseURL() + "/healthz";
    try {
      EXPECT_EQ(TKivRESTUtils::GetDataFromREST(url, 0, 0, policy), "ok");
      EXPECT_EQ(c.Expected, D::None);
    } catch (const ECertValidationException& e) {
      EXPECT_EQ(e.Detail(), c.Expected) << e.Message();
      // The refusal names the certificate, so that the user can be asked to pin it.
      EXPECT_FALSE(e.FingerPrint().empty());
    }
  }
}

TEST_F(TRESTTest, AnswersAndFailuresOfEachMethod) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  const std::string base = server.BaseURL();

  // Success: GET, the JSON object of a GET, POST of JSON with the compression undone, 204 after
  // a POST, DELETE, PATCH.
  server.SetState("index.json", R"({"a": 1})");
  auto object = TKivRESTUtils::GetJSONFromREST(base + "/api/v1/index");
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["a"], 1);
  EXPECT_EQ(TKivRESTUtils::PostJSONToREST(base + "/echo", R"({"x":"\u00fc"})", 0, 0, false, {}, "gzip"),
            R"({"x":"\u00fc"})");
  EXPECT_EQ(TKivRESTUtils::PostJSONToREST(base + "/status/204", "{}"), "");
  EXPECT_EQ(TKivRESTUtils::DeleteFromREST(base + "/status/200"), "status 200");
  TKivRESTUtils::PATCHFireAndForgetToREST(base + "/echo", R"({"p":1})");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1], "POST /echo application/json gzip -");
  EXPECT_EQ(requests[3], "DELETE /status/200 application/json - -");
  EXPECT_EQ(requests[4].substr(0, 28), "PATCH /echo application/json");
  EXPECT_EQ(server.Body(4), R"({"p":1})");

  // JSON that is no object, and a body that is no JSON.
  server.SetState("index.json", "[1, 2]");
  EXPECT_THROW(TKivRESTUtils::GetJSONFromREST(base + "/api/v1/index"), EInvalidCast);
  server.SetState("index.json", "not json");
  EXPECT_EQ(TKivRESTUtils::GetJSONFromREST(base + "/api/v1/index"), nullptr);

  // Failures: a client error keeps its status and body; a server error and a transport failure
  // end with the address without its credentials.
  try {
    TKivRESTUtils::GetDataFromREST(base + "/status/404");
    ADD_FAILURE();
  } catch (const ERequestError& e) {
    EXPECT_EQ(e.StatusCode(), 404);
    EXPECT_EQ(e.StatusText(), "Not Found");
    EXPECT_EQ(e.Message(), "status 404");
  }
  const std::string withLogin = "https://bob:Hunter2@127.0.0.1:" + std::to_string(server.Port()) + "/status/500";
  const std::string closed = "https://bob:Hunter2@127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  for (const std::string& url : {withLogin, closed}) {
    try {
      TKivRESTUtils::GetDataFromREST(url);
      ADD_FAILURE() << url;
    } catch (const ERequestError& e) {
      EXPECT_EQ(e.StatusCode(), url == closed ? 0 : 500);
      const std::string tail = " " + TURL::StripCredentials(url);
      EXPECT_EQ(e.Message().substr(e.Message().size() - tail.size()), tail);
      EXPECT_EQ(e.Message().find("Hunter2"), std::string::npos);
    }
  }
  try {
    TKivRESTUtils::PostJSONToREST(base + "/status/400", "{}");
    ADD_FAILURE();
  } catch (const ERequestError&) {
    ADD_FAILURE() << "a client error of a POST is no ERequestError";
  } catch (const ERESTException& e) {
    EXPECT_EQ(e.Message(), "Error in RestRequest: Bad Request. StatusCode = 400. Request body = status 400");
  }
  // A refused delete is not reported done.
  try {
    TKivRESTUtils::DeleteFromREST(base + "/status/403");
    ADD_FAILURE();
  } catch (const ERequestError& e) {
    EXPECT_EQ(e.StatusCode(), 403);
  }
}

TEST_F(TRESTTest, TimeOutsAndCancellationStopTheRequest) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  const std::string slow = server.BaseURL() + "/slow/20000";
  try {
    TKivRESTUtils::GetDataFromREST(slow, 0, 300);
    ADD_FAILURE();
  } catch (const ERequestError& e) {
    EXPECT_TRUE(e.TimedOut()) << e.Message();
  }
  for (bool post : {false, true}) {
    try {
      Ref<ICancellationIndicator> cancel(Make<TCancelAfter>(3));
      if (post) TKivRESTUtils::PostJSONToREST(slow, "{}", 0, 0, false, {}, {}, cancel);
      else TKivRESTUtils::GetDataFromREST(slow, 0, 0, {}, cancel);
      ADD_FAILURE();
    } catch (const ERequestError& e) {
      EXPECT_FALSE(e.TimedOut());
      EXPECT_EQ(e.StatusText(), "Request was cancelled");
    }
  }
}

TEST_F(TRESTTest, ChunkedBodiesArriveAsTheyComeAndCanBeAborted) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  std::string seen;
  int calls = 0;
  const std::string whole = TKivRESTUtils::GetDataFromRESTChunked(
      server.BaseURL() + "/chunks/3", [&](const std::string& pText, int64_t pRead, int64_t, bool&) {
        seen += pText;
        ++calls;
        EXPECT_EQ(pRead, static_cast<int64_t>(seen.size()));
      });
  EXPECT_EQ(whole, "chunk-0\nchunk-1\nchunk-2\n");
  EXPECT_EQ(seen, whole);
  EXPECT_GE(calls, 2);

  int aborted = 0;
  try {
    TKivRESTUtils::GetDataFromRESTChunked(server.BaseURL() + "/chunks/50",
                                          [&](const std::string&, int64_t, int64_t, bool& pAbort) {
                                            ++aborted;
                                            pAbort = true;
                                          });
    ADD_FAILURE();
  } catch (const ERequestError&) {
    ADD_FAILURE() << "an aborted transfer is no failed request";
  } catch (const ERESTException& e) {
    EXPECT_EQ(e.Message(), "Request was cancelled");
  }
  EXPECT_EQ(aborted, 1);
  try {
    TKivRESTUtils::GetDataFromRESTChunked(server.BaseURL() + "/status/404", {});
    ADD_FAILURE();
  } catch (const ERequestError& e) {
    EXPECT_EQ(e.StatusCode(), 404);
  }
}

TEST_F(TRESTTest, ReachableOnlyWhenAnsweredWith200) {
  TFakeIndexServer server;
  KIV_REQUIRE_FAKE_SERVER(server);
  EXPECT_TRUE(IsURLReachable(server.BaseURL() + "/healthz", 5000));
  EXPECT_FALSE(IsURLReachable(server.BaseURL() + "/status/404", 5000));
  EXPECT_FALSE(IsURLReachable("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 5000));
  TKivRESTUtils::SetCAFile({});
  EXPECT_FALSE(IsURLReachable(server.BaseURL() + "/healthz", 5000)) << "the test authority is not the system's";
}

// Single sign-on: the user's Kerberos ticket signs GETs and POSTs (whose bodies still arrive); a
// request that does not ask for it is refused by a server that wants it.
TEST_F(TRESTTest, NegotiateSignsInWithTheUsersTicket) {
  test::TFakeKdc kdc;
  if (!kdc.Ready()) GTEST_SKIP() << "krb5-kdc, krb5-admin-server, krb5-user and python3-gssapi are needed for a realm";
  TFakeIndexServer server("good", kdc.ServiceEnvironment());
  KIV_REQUIRE_FAKE_SERVER(server);
  const std::string url = "https://localhost:" + std::to_string(server.Port()) + "/negotiate";
  EXPECT_EQ(TKivRESTUtils::GetDataFromREST(url, 0, 0, {}, nullptr, true), "negotiated alice@KIV.TEST 0");
  EXPECT_EQ(TKivRESTUtils::PostJSONToREST(url, R"({"a": 1})", 0, 0, true), "negotiated alice@KIV.TEST 8");
  EXPECT_EQ(TKivRESTUtils::GetDataFromRESTChunked(url, {}, 0, 0, {}, true), "negotiated alice@KIV.TEST 0");
  try {
    TKivRESTUtils::GetDataFromREST(url);
    ADD_FAILURE();
  } catch (const ERequestError& e) {
    EXPECT_EQ(e.StatusCode(), 401);
  }
}

TEST(HTTPStatusError, StatusesMapToTheErrorCodesOfFileSystems) {
  const std::string odata = R"(<m:error><m:code>-2147024809, System.ArgumentException</m:code>)"
                            R"(<m:message xml:lang="en-US">Bad value</m:message></m:error>)";
  const std::string threshold =
      R"(<m:error><m:code>-2147024860, Microsoft.SharePoint.SPQueryThrottledException</m:code>)"
      R"(<m:message xml:lang="en-US">Too many items</m:message></m:error>)";
  const std::string throttled =
      "The request failed because the connection has been throttled by the server. Please try "
      "to perform the operation again later. Please consider to deactivate unused statistics "
      "as well to decrease the overall amount of data transferred.";
  struct TCase {
    int Status;
    std::string Message, Body;
    uint32_t Code; // 0: nothing raised
    std::string Text;
    bool Threshold = false;
  };
  const std::vector<TCase> cases = {
      {399, "m", "", 0, ""},
      {401, "m", "", 1244, "m"},
      {403, "m", "", 5, "m"},
      {404, "m", odata, 2, "m - -2147024809: Bad value"},
      {500, "m", "", 1, "m"},
      {418, "m", "", 1, "m"},
      {429, "", "", 170, throttled + " ()"},
      {503, "busy", "", 170, throttled + " (busy)"},
      {403, "m", threshold, 68, "m - -2147024860: Too many items", true},
      {400, "m", "<html>no OData</html>", 1, "m"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    try {
      RaiseHTTPStatusError(c.Status, c.Message, c.Body);
      EXPECT_EQ(c.Code, 0u);
    } catch (const EThresholdError& e) {
      EXPECT_TRUE(c.Threshold);
      EXPECT_EQ(e.ErrorCode, c.Code);
      EXPECT_EQ(e.Message(), c.Text);
    } catch (const EOSError& e) {
      EXPECT_FALSE(c.Threshold);
      EXPECT_EQ(e.ErrorCode, c.Code);
      EXPECT_EQ(e.Message(), c.Text);
    }
  }
}

} // namespace
} // namespace kiv
