#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Net.URL.h"

#include <gtest/gtest.h>

using namespace kiv;

namespace {

using O = TURLCompareOption;

std::string ConvertMessage(std::string_view pUrl) {
  try {
    TURL::Create(pUrl);
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return {};
}

} // namespace

TEST(URLTest, TellsUrlsFromPaths) {
  struct Case {
    const char* Text;
    bool Url;
  } cases[] = {
      {"C:\\x", false},          {"\\\\server\\share", false}, {"abc", false},  {"ssh:host", true},
      {"https://h", true},       {"file:\\\\server\\share", true}, {"/home/a:b", false}, {"a:b/c", false},
      {"x1:~home", false},       {"s3://bucket", true},         {"mailto: x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TURL::IsURL(c.Text), c.Url) << c.Text;
}

TEST(URLTest, ParsesTheParts) {
  struct Case {
    const char* Text;
    const char* Protocol;
    const char* User;
    const char* Password;
    const char* Host;
    uint32_t Port;
    const char* Path;
    const char* Params;
    bool SSL;
  } cases[] = {
      {"ssh://user@host", "ssh", "user", "", "host", 0, "", "", false},
      {"https://u:p%40ss@host:8443/a%20b?x=1", "https", "u", "p@ss", "host", 8443, "/a b", "?x=1", true},
      {"http://host/a/b", "http", "", "", "host", 80, "/a/b", "", false},
      {"ftps://h/x#frag", "ftps", "", "", "h", 0, "/x", "#frag", true},
      {"s3://", "s3", "", "", "*", 0, "", "", false},
      {"s3://bucket/key", "s3", "", "", "bucket", 0, "/key", "", false},
      {"gdrive://My Drive/folder", "gdrive", "", "", "", 0, "My Drive/folder", "", false},
      {"http://[fe80::1]:8080/x", "http", "", "", "[fe80::1]", 8080, "/x", "", false},
      {"https://h/a+b", "https", "", "", "h", 443, "/a+b", "", true},
      {"file:///home/u/a+b", "file", "", "", "", 0, "/home/u/a+b", "", false},
      {"outlook://user@store/Inbox/Sub", "outlook", "", "", "", 0, "user@store\\Inbox\\Sub", "", false},
      // A port that is no number makes the host a user name.
      {"ftp://user:secret/dir", "ftp", "user", "secret", "", 21, "/dir", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TURL url = TURL::Create(c.Text);
    EXPECT_EQ(url.Protocol, c.Protocol);
    EXPECT_EQ(url.Username, c.User);
    EXPECT_EQ(url.Password, c.Password);
    EXPECT_EQ(url.Host, c.Host);
    EXPECT_EQ(url.Port, c.Port);
    EXPECT_EQ(url.Path, c.Path);
    EXPECT_EQ(url.Params, c.Params);
    EXPECT_EQ(url.UseSSL, c.SSL);
  }
}

TEST(URLTest, WritesBackWhatItParsed) {
  struct Case {
    const char* Text;
    TURLCompareOptions Options;
    const char* Written;
  } cases[] = {
      {"ssh://user@host", {}, "ssh://user@host"},
      {"ssh://user@host:22", {}, "ssh://user@host"},
      {"ssh://user@host:2222", {}, "ssh://user@host:2222"},
      {"https://host/a b", {}, "https://host/a%20b"},
      {"https://host/a b", {O::DontEncodePath}, "https://host/a b"},
      {"https://u:p%40ss@host:8443/a%20b?x=1", {}, "https://u:p%40ss@host:8443/a%20b?x=1"},
      {"https://u:p@host/x?y", {O::IgnoreCredentials, O::IgnoreParams}, "https://host/x"},
      {"https://host:444/x", {O::IgnorePort, O::IgnoreProtocol}, "host/x"},
      {"http://host?x=1", {}, "http://host/?x=1"},
      {"s3://", {}, "s3://*"},
      {"gdrive://My Drive/f", {}, "gdrive://My%20Drive/f"},
      {"file:///home/u/a b", {}, "file:///home/u/a b"},
      {"https://host/a(1)/b=c,d", {}, "https://host/a%281%29/b%3Dc%2Cd"},
  };
  for (const Case& c : cases) EXPECT_EQ(TURL::Create(c.Text).AsUrl(c.Options), c.Written) << c.Text;
}

TEST(URLTest, RefusesMalformedTextsWithoutShowingPasswords) {
  EXPECT_EQ(ConvertMessage("C:\\x"), "Failure parsing URL \"C:\\x\": Input has to be a URL");
  std::string reserved = ConvertMessage("https://us@er:secret@host/x");
  EXPECT_NE(reserved.find("Reserved characters in the username or password (\"@\", \":\") have to be encoded"),
            std::string::npos);
  EXPECT_EQ(reserved.find("secret"), std::string::npos) << reserved;
  EXPECT_FALSE(ConvertMessage("http://[zz]/x").empty());
  EXPECT_FALSE(ConvertMessage("http://[::1/x").empty());
  std::string broken = ConvertMessage("https://u:pw@host/%zz");
  EXPECT_FALSE(broken.empty());
  TURL kept = TURL::Create("http://a/b");
  EXPECT_FALSE(TURL::TryParse("not a url", kept));
  EXPECT_EQ(kept.Host, "a");
  // IPv6 literals of every form are hosts, not the six-colon form only.
  EXPECT_EQ(TURL::Create("http://[::1]/").Host, "[::1]");
}

TEST(URLTest, WritesTheUncFormOfWebDavFolders) {
  struct Case {
    const char* Text;
    const char* Unc;
  } cases[] = {
      {"https://host/folder/sub", "\\\\host@SSL\\folder\\sub"},
      {"http://host:8080", "\\\\host@8080\\DavWWWRoot\\"},
      {"http://host:80/x", "\\\\host\\x"},
      {"https://host:8443/", "\\\\host@SSL@8443\\DavWWWRoot\\"},
      {"http://[fe80::1]/d", "\\\\fe80--1.ipv6-literal.net\\d"},
  };
  for (const Case& c : cases) EXPECT_EQ(TURL::Create(c.Text).AsUnc(), c.Unc) << c.Text;
  struct Dav {
    const char* Text;
    bool WebDav;
  } dav[] = {{"https://x/y", true},       {"ftp://x/y", false},          {"\\\\host@SSL\\a", true},
             {"\\\\host@8080\\a", true},  {"\\\\srv\\DavWWWRoot\\a", true}, {"\\\\srv\\share", false},
             {"X:\\data", false},         {"/home/u", false}};
  for (const Dav& d : dav) EXPECT_EQ(TURL::LooksLikeWebDavOrHTTP(d.Text), d.WebDav) << d.Text;
}

TEST(URLTest, ComparesFieldByField) {
  struct Case {
    const char* Left;
    const char* Right;
    TURLCompareOptions Options;
    bool Equal;
  } cases[] = {
      {"http://host/a/", "HTTP://HOST/A", {}, true},
      {"http://host/a/", "HTTP://HOST/A", {O::ComparePathCaseSensitive}, false},
      {"http://u:pw@h/", "http://U:pw@h/", {}, true},
      {"http://u:pw@h/", "http://u:PW@h/", {}, false},
      {"http://u:pw@h/", "http://h/", {O::IgnoreCredentials}, true},
      {"http://h/", "https://h:80/", {}, false},
      {"http://h/", "https://h:80/", {O::IgnoreProtocol, O::IgnoreSSL}, true},
      {"http://h:81/", "http://h/", {O::IgnorePort}, true},
      {"http://h/?a", "http://h/?b", {O::IgnoreParams}, true},
      {"http://h/?a", "http://h/?b", {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TURL::Equals(c.Left, c.Right, c.Options), c.Equal) << c.Left << " / " << c.Right;
}

TEST(URLTest, SplitsWildcardsAndTrimsBrowserLinks) {
  struct Split {
    const char* Text;
    const char* Folder;
    const char* Wildcard;
  } splits[] = {
      {"https://h/docs/*.pdf", "https://h/docs/", "*.pdf"},
      {"https://h/docs/a?c", "https://h/docs/", "a?c"},
      {"https://h/page.aspx?id=1", "https://h/page.aspx?id=1", ""},
      {"https://h/docs", "https://h/docs", ""},
  };
  for (const Split& s : splits) {
    std::string wildcard;
    EXPECT_EQ(TURL::SplitPathWithWildCards(s.Text, wildcard), s.Folder) << s.Text;
    EXPECT_EQ(wildcard, s.Wildcard) << s.Text;
  }
  struct Trim {
    const char* Text;
    const char* Path;
  } trims[] = {
      {"https://t.sharepoint.com/sites/x/Shared%20Documents/Forms/AllItems.aspx?id=%2Fsites%2Fx%2FShared%20Documents%2FSub",
       "/sites/x/Shared Documents/Sub"},
      {"https://t-my.sharepoint.com/personal/u/_layouts/15/onedrive.aspx", "/personal/u/Documents"},
      {"https://t.sharepoint.com/:f:/s/team/abc", "/sites/team/abc"},
      {"https://t.sharepoint.com/:f:/r/sites/x/y", "/sites/x/y"},
      {"https://t.sharepoint.com/sites/x/_layouts/15/viewlsts.aspx", "/sites/x"},
  };
  for (const Trim& t : trims) {
    TURL trimmed = TURL::TrimBrowserURL(TURL::Create(t.Text));
    EXPECT_EQ(trimmed.Path, t.Path) << t.Text;
    EXPECT_TRUE(trimmed.Params.empty());
  }
}

TEST(URLTest, SmallHelpers) {
  EXPECT_EQ(TURL::Create("https://h/x?x=1&id=abc==").GetParameterValueByName("id"), "abc");
  EXPECT_EQ(TURL::Create("https://h/x?id=a%20b&y=2").GetParameterValueByName("id"), "a%20b");
  EXPECT_EQ(TURL::Create("https://h/x?xid=1").GetParameterValueByName("id"), "");
  EXPECT_EQ(TURL::Create("https://srv.corp.local/x").GetComputerName(), "srv");
  EXPECT_EQ(TURL::Create("https://10.0.0.5/x").GetComputerName(), "");
  EXPECT_EQ(TURL::Create("https://[::1]/x").GetComputerName(), "");
  EXPECT_EQ(TURL::Create("https://h/a/b").GetParentFolderURL().AsUrl(), "https://h/a");
  EXPECT_TRUE(TURL::Create("s3://bucket").IsEmpty() == false);
  EXPECT_TRUE(TURL::Empty().IsEmpty());
  EXPECT_TRUE(TURL::Create("http://h").IsDefaultPort("http", 80));
  EXPECT_TRUE(TURL::IsDefaultPort("ssh", 22));
  EXPECT_FALSE(TURL::IsDefaultPort("sftp", 22));
  EXPECT_EQ(TURL::StripCredentials("https://u:pw@h/x"), "https://h/x");
  EXPECT_EQ(TURL::StripCredentials("/home/u"), "/home/u");
  struct Strip {
    const char* Text;
    const char* Stripped;
  } strips[] = {{"file:////server/share", "//server/share"}, {"file://X:/data", "X:/data"},
                {"https://h/x", "h/x"},                      {"ssh:host", "host"}};
  for (const Strip& s : strips) EXPECT_EQ(TURL::StripProtocol(s.Text), s.Stripped) << s.Text;
  EXPECT_EQ(TURL::EncodeAuth("a@b:c/d%"), "a%40b%3Ac%2Fd%25");
  EXPECT_EQ(TURL::EncodePath("a b/ü/"), "/a%20b/%C3%BC/");
  EXPECT_EQ(TURL::EncodePathWithoutLeadingDelim("/x/y"), "x/y");
  TURL file;
  file.Username = "kept";
  file.Assign("/home/u");
  EXPECT_EQ(file.Protocol, "file");
  EXPECT_EQ(file.Username, "kept");
}
