/*
 * Checks how a path or URL is matched to a source that can list it: a process-wide registry holds
 * source records, and CreateForPath offers the path to them in probe order until one returns an
 * enumerator. The fixture empties that registry before and after its tests, which fill it with
 * logging fakes or with the real local sources, so they can assert who was asked and with which
 * text. The tests at the end use no registry and check URL prefixes, wildcard splitting and the
 * conversion to UNC form.
 */
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.Filter.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"

#include "lib/core/Kiv.CommandLine.h"
#include "scan/enumerators/tests/ListerTestSupport.h"
#include "testsupport/Kiv.Test.ScriptedEnumerator.h"

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using namespace kiv::testing;
using F = THierarchicalEnumeratorFlag;
using TFactory = THierarchicalEnumeratorFactory;

// Each test builds its own registry; the process's one comes back afterwards.
class FactoryTest : public ::testing::Test {
protected:
  // The copy has to be taken before the list is emptied, as the registry is static and holds the
  // records of the whole process.
  void SetUp() override {
    fSaved = TFactory::GetRegisteredEnumerators();
    TFactory::UnregisterAll();
  }
  // The test's records go first, since their callbacks capture this fixture. Passing false
  // appends, so walking the saved list from front to back rebuilds its old order; true would put
  // each record in front and reverse it. The arguments are cleared here too, so a test that ends
  // early leaves no switch behind.
  void TearDown() override {
    TFactory::UnregisterAll();
    for (auto& c : fSaved) TFactory::RegisterEnumerator(c, false);
    TCommandLine::SetArguments({});
  }

  // A source that logs the paths it is asked for and takes those for which pAccept says so; it
  // may rewrite the path first.
  THierarchicalEnumeratorClass Source(std::string pName, std::string pPrefix,
                                      std::function<bool(std::string&)> pAccept) {
    return {pName,
            [this, pName, pAccept](std::string& pPath, const THierarchicalEnumeratorOptions& pOptions)
                -> Ref<IHierarchicalEnumerator> {
              // Logged before pAccept runs, so the entry shows the path as it arrived and not as
              // pAccept leaves it.
              fAsked.push_back(pName + ":" + pPath);
              // A null result declines the path and lets the probe go on. pPath is a reference, so
              // a rewrite by pAccept outlives the refusal.
              if (!pAccept(pPath)) return nullptr;
              // Built from the path after pAccept, which is how GetEnumeratedPath can show a
              // rewrite.
              return Make<TScriptedEnumerator>(pPath, std::make_shared<const TScriptedEnumerator::TItems>(
                                                          TScriptedEnumerator::TItems{TScriptedItem::File("a.txt", 1),
                                                                                      TScriptedItem::File("b.doc", 2)}),
                                               pOptions);
            },
            [pPrefix] { return pPrefix; }};
  }
  static std::function<bool(std::string&)> Never() {
    return [](std::string&) { return false; };
  }
  static std::function<bool(std::string&)> Always() {
    return [](std::string&) { return true; };
  }

  std::vector<THierarchicalEnumeratorClass> fSaved;
  // Entries of the form "name:path" in the order of asking. Tests that probe more than once clear
  // it in between.
  std::vector<std::string> fAsked;
};

// Uses the enumerator up, so it works once for each enumerator. The sort is needed because a file
// system promises no order for its entries.
std::vector<std::string> Names(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  std::vector<std::string> names;
  while (pEnumerator->Next()) names.push_back(pEnumerator->GetObjectName());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FactoryTest, AnEmptyPathIsRefusedBeforeAnySourceIsAsked) {
  TFactory::RegisterEnumerator(Source("A", "a:", Always()), true);
  try {
    TFactory::CreateForPath("", {}, true);
    // Reached only if nothing was thrown. The try block stands in for EXPECT_THROW because the
    // message is checked as well.
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_NE(e.Message().find("Path may not be empty"), std::string::npos);
    EXPECT_NE(e.Message().find("pPath"), std::string::npos);
  }
  EXPECT_TRUE(fAsked.empty());
}

TEST_F(FactoryTest, TheFirstSourceInProbeOrderWinsAndSeesEarlierRewrites) {
  // Low is appended while the other two go to the front, the later one foremost: the order is
  // Rewriter, Taker, Low. Low would accept anything, so its absence from the log proves that the
  // probe stops at the first enumerator it gets.
  TFactory::RegisterEnumerator(Source("Low", "low:", Always()), false);
  TFactory::RegisterEnumerator(Source("Taker", "t:", [](std::string& p) { return p == "/rewritten"; }), true);
  TFactory::RegisterEnumerator(Source("Rewriter", "r:",
                                      [](std::string& p) {
                                        // Changes the path and still declines, so Taker, which
                                        // wants exactly "/rewritten", can match only if the change
                                        // is carried on.
                                        p = "/rewritten";
                                        return false;
                                      }),
                               true);
  Ref<IHierarchicalEnumerator> e = TFactory::CreateForPath("/given", {}, true);
  EXPECT_EQ(fAsked, (std::vector<std::string>{"Rewriter:/given", "Taker:/rewritten"}));
  EXPECT_EQ(dynamic_cast<TScriptedEnumerator&>(*e).GetEnumeratedPath(), "/rewritten");
}

TEST_F(FactoryTest, FailuresOfSourcesAndPathsNoSourceTakes) {
  TFactory::RegisterEnumerator(Source("None", "n:", Never()), true);
  try {
    TFactory::CreateForPath("/nowhere", {}, true);
    FAIL();
  } catch (const ENotSupportedException& e) {
    EXPECT_EQ(e.Message(), "This path type is not supported: /nowhere");
  }
  // A source that raises ends the probe.
  TFactory::RegisterEnumerator(Source("Raiser", "x:", [](std::string&) -> bool { throw EOSError("broken", 5); }),
                               true);
  // Drops the entry of the first probe, so that the log compared below holds the second one alone.
  // Raiser stands in front; a probe that went on after the exception would add "None:/p".
  fAsked.clear();
  EXPECT_THROW(TFactory::CreateForPath("/p", {}, true), EOSError);
  EXPECT_EQ(fAsked, (std::vector<std::string>{"Raiser:/p"}));
}

TEST_F(FactoryTest, WildcardPartsBecomeAFilter) {
  TListerTempFolder temp;
  MakeFile(temp / "one.txt", 1);
  MakeFile(temp / "two.txt", 2);
  MakeFile(temp / "other.doc", 3);
  RegisterNTApiEnumerator();

  // With true as the last argument the folder's enumerator comes wrapped in a filter for the mask,
  // which holds back other.doc.
  Ref<IHierarchicalEnumerator> filtered = TFactory::CreateForPath(temp / "*.txt", {}, true);
  EXPECT_TRUE(dynamic_cast<TFileFilterEnumerator*>(filtered.Get()));
  EXPECT_EQ(Names(filtered), (std::vector<std::string>{"one.txt", "two.txt"}));

  // Written in the order Names sorts to: "one.txt" comes before "other.doc" because 'n' is less
  // than 't'.
  std::vector<std::string> all = {"one.txt", "other.doc", "two.txt"};
  // With false the mask is still cut off the path but nothing applies it, so the whole folder is
  // listed.
  Ref<IHierarchicalEnumerator> plain = TFactory::CreateForPath(temp / "*.txt", {}, false);
  EXPECT_TRUE(dynamic_cast<TNTApiEnumerator*>(plain.Get()));
  EXPECT_EQ(Names(plain), all);
  // A lone "*" lets everything through, so no filter is wrapped around the lister, whichever way
  // the last argument is set.
  for (bool handle : {true, false}) {
    Ref<IHierarchicalEnumerator> star = TFactory::CreateForPath(temp / "*", {}, handle);
    EXPECT_TRUE(dynamic_cast<TNTApiEnumerator*>(star.Get()));
    EXPECT_EQ(Names(star), all);
  }
}

TEST_F(FactoryTest, PathSplitting) {
  TFactory::RegisterEnumerator(Source("All", "a:", Always()), true);
  struct TCase {
    std::string Path, Asked;
  } cases[] = {
      // A range of addresses goes whole to the sources, with or without backslashes around it.
      {"192.168.1.*", "192.168.1.*"},
      {"\\\\10.0.0.?\\", "\\\\10.0.0.?\\"},
      {"10.0.0.300", "10.0.0.300"},
      {"/data/*.txt", "/data/"},
      {"/data/sub*/x", "/data/"},
      {"https://server/dav/*.doc", "https://server/dav/"},
      {"https://drive.google.com/drive/folders/a*b", "https://drive.google.com/drive/folders/a*b"},
      {"gdrive://", "gdrive://"},
  };
  for (const TCase& c : cases) {
    fAsked.clear();
    TFactory::CreateForPath(c.Path, {}, true);
    // Comparing the whole log also proves that the source was asked exactly once.
    EXPECT_EQ(fAsked, (std::vector<std::string>{"All:" + c.Asked})) << c.Path;
  }
  // The registered source takes whatever it is offered, so this refusal of a URL with two "@"
  // signs does not come from a source declining it.
  EXPECT_THROW(TFactory::CreateForPath("http://us@er@host/x", {}, true), ENotSupportedException);
}

TEST_F(FactoryTest, KnownProtocolsAreDistinctInProbeOrder) {
  // False appends and true puts in front, so the probe order becomes C, B, A, D with the prefixes
  // file:, zip:, file:, ssh:. The repeated file: keeps its first place only.
  TFactory::RegisterEnumerator(Source("A", "file:", Never()), false);
  TFactory::RegisterEnumerator(Source("B", "zip:", Never()), true);
  TFactory::RegisterEnumerator(Source("C", "file:", Never()), true);
  TFactory::RegisterEnumerator(Source("D", "ssh:", Never()), false);
  // The old entry must be gone afterwards: the call replaces the list and does not append to it.
  std::vector<std::string> list = {"stale"};
  TFactory::GetKnownEnumeratorsProtocols(list);
  EXPECT_EQ(list, (std::vector<std::string>{"file:", "zip:", "ssh:"}));
  EXPECT_EQ(TFactory::GetKnownEnumeratorsProtocols(), list);
}

TEST_F(FactoryTest, TheLocalSourcesRegisterInTheirProbeOrder) {
  // Registered first and yet second in the result, so the call after it places one source in front
  // of this one and the others behind.
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();
  std::vector<std::string> names;
  for (const auto& c : TFactory::GetRegisteredEnumerators()) names.push_back(c.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"TWebDavEnumerator", "TNTApiEnumerator", "TFileSystemEnumerator",
                                             "TDriveEnumerator"}));
  // Four sources give two prefixes, since repeats are dropped.
  EXPECT_EQ(TFactory::GetKnownEnumeratorsProtocols(), (std::vector<std::string>{"webdav:", "file:"}));
}

TEST_F(FactoryTest, LocalPathsGoToTheNativeListerUnlessTheLegacyOneIsAskedFor) {
  TListerTempFolder temp;
  MakeFile(temp / "file", 1);
  MakeFolder(temp / "folder");
  RegisterNTApiEnumerator();
  RegisterFileSystemEnumerators();
  auto legacy = THierarchicalEnumeratorOptions::Create({F::heoLegacy}, nullptr);

  EXPECT_TRUE(dynamic_cast<TNTApiEnumerator*>(TFactory::CreateForPath(temp.Path(), {}, true).Get()));
  EXPECT_TRUE(dynamic_cast<TFileSystemEnumerator*>(TFactory::CreateForPath(temp.Path(), legacy, true).Get()));
  TCommandLine::SetArguments({"vastmere", "-KIV_ForceNTEnumerator"});
  // The options are the same as in the line before; the switch on the command line outranks the
  // legacy flag.
  EXPECT_TRUE(dynamic_cast<TNTApiEnumerator*>(TFactory::CreateForPath(temp.Path(), legacy, true).Get()));
  TCommandLine::SetArguments({});

  // "file:" URLs name local paths; "/" makes no WebDAV folder of them.
  Ref<IHierarchicalEnumerator> url = TFactory::CreateForPath("file://" + temp.Path() + "/folder/", {}, true);
  // The third slash of the URL belongs to the path, and the trailing one is kept.
  EXPECT_EQ(dynamic_cast<TBaseHierarchicalEnumerator&>(*url).GetEnumeratedPath(), temp.Path() + "/folder/");
  // A file is no folder to list; with a trailing delimiter it is taken.
  EXPECT_THROW(TFactory::CreateForPath(temp / "file", {}, true), ENotSupportedException);
  EXPECT_TRUE(TFactory::CreateForPath(temp / "file/", {}, true));
  // Native names may hold every character but NUL and "/".
  EXPECT_TRUE(dynamic_cast<TNTApiEnumerator*>(TFactory::CreateForPath(temp / "a|b\"<c>", {}, true).Get()));

  // WebDAV folders go to their own source.
  std::string unc = "\\\\server@SSL\\dav\\";
  EXPECT_TRUE(dynamic_cast<TWebDavEnumerator*>(TFactory::CreateForPath(unc, {}, true).Get()));
  // Asked directly, the native lister declines this path with null, so the result above does not
  // rest on probe order alone.
  EXPECT_FALSE(TNTApiEnumerator::CreateForPath(unc, {}));
}

TEST(FactoryUrls, PrefixesOfWebUrls) {
  // For ssh the scheme itself comes back, without a colon. For the web URLs the host decides, and
  // a host that is none of the known services gives "webdav:".
  struct TCase {
    std::string Url, Prefix;
  } cases[] = {
      {"ssh://host/path", "ssh"},
      {"https://acct.blob.core.windows.net/container", "azureblob:"},
      {"https://contoso.sharepoint.com/sites/x", "sharepoint:"},
      {"https://drive.google.com/drive/my-drive", "gdrive:"},
      {"http://server/dav/", "webdav:"},
  };
  for (const TCase& c : cases) {
    TScanTargetUrl url;
    ASSERT_TRUE(TScanTargetUrl::TryParse(c.Url, url)) << c.Url;
    EXPECT_EQ(GetPrefixFromUrl(url), c.Prefix) << c.Url;
  }
}

TEST(FactoryUrls, FileSystemObjectsAreKnownByTheirPrefix) {
  // Null is a permitted argument and counts as no file system object.
  EXPECT_FALSE(IsFileSystemObject(nullptr));
  auto item = [](std::string pPrefix) {
    return TScriptedEnumerator::Create(
        "/f", {TScriptedItem::File("x", 1).WithText(TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix), pPrefix)});
  };
  // The comparison ignores case, as "FILE:" shows.
  for (auto [prefix, expected] : {std::pair{"FILE:", true}, {"webdav:", true}, {"vdisk:", true}, {"zip:", false}}) {
    auto e = item(prefix);
    // The enumerator has to stand on its item before the prefix can be read from it.
    ASSERT_TRUE(e->Next());
    EXPECT_EQ(IsFileSystemObject(e.Get()), expected) << prefix;
  }
}

TEST(FactoryUrls, UrlForms) {
  std::string wildcard;
  EXPECT_EQ(TScanTargetUrl::SplitPathWithWildCards("http://h/a/b/*.txt", wildcard), "http://h/a/b/");
  EXPECT_EQ(wildcard, "*.txt");
  // Here the question mark starts a query, so the URL stays whole and the wildcard is emptied,
  // replacing the "*.txt" of the call before.
  EXPECT_EQ(TScanTargetUrl::SplitPathWithWildCards("https://h/page.aspx?id=4", wildcard), "https://h/page.aspx?id=4");
  EXPECT_EQ(wildcard, "");
  // This question mark is taken as a wildcard for one character. The cut falls behind the port,
  // which stays with the folder.
  EXPECT_EQ(TScanTargetUrl::SplitPathWithWildCards("https://h:8443/f?le", wildcard), "https://h:8443/");
  EXPECT_EQ(wildcard, "f?le");

  // https becomes "@SSL" and a port such as 8080 becomes "@8080" behind the host. A URL without a
  // path gets DavWWWRoot as its folder. Port 80 is the default of http and leaves no mark.
  struct TUnc {
    std::string Url, Unc;
    bool LooksLikeWebDav;
  } uncs[] = {
      {"https://host/folder/sub", "\\\\host@SSL\\folder\\sub", true},
      {"http://host:8080", "\\\\host@8080\\DavWWWRoot\\", true},
      // Without SSL, a port or the server root, the form is that of any share.
      {"http://host:80/x/", "\\\\host\\x\\", false},
  };
  for (const TUnc& c : uncs) {
    TScanTargetUrl url;
    ASSERT_TRUE(TScanTargetUrl::TryParse(c.Url, url));
    EXPECT_EQ(url.AsUnc(), c.Unc) << c.Url;
    EXPECT_EQ(TScanTargetUrl::LooksLikeWebDavOrHTTP(c.Unc), c.LooksLikeWebDav) << c.Unc;
  }
  for (std::string text : {"/home/user", "C:\\data", "\\\\server\\share", "ftp://host/x"})
    EXPECT_FALSE(TScanTargetUrl::LooksLikeWebDavOrHTTP(text)) << text;

  EXPECT_EQ(TScanTargetUrl::StripProtocol("file://C:/data"), "C:/data");
  // Six characters of scheme and two slashes aside, the remaining two slashes stay and keep the
  // server form of the path.
  EXPECT_EQ(TScanTargetUrl::StripProtocol("file:////server/share"), "//server/share");
  EXPECT_EQ(TScanTargetUrl::StripProtocol("sftp://host/x"), "host/x");
  // Neither a drive letter nor a colon within a path makes a URL.
  EXPECT_FALSE(TScanTargetUrl::IsURL("C:\\x"));
  EXPECT_FALSE(TScanTargetUrl::IsURL("/home/a:b"));
  EXPECT_TRUE(TScanTargetUrl::IsURL("s3://bucket"));
}

} // namespace
} // namespace kiv
