/*
 * Parses URL text into a TURL, writes it back as URL or UNC text, and cleans up browser links.
 * Parsing runs in a fixed order: Create checks the form with IsURL and the authority with
 * IsValidAuthority, then Split cuts the raw text, and percent sequences are decoded last, so that
 * an encoded delimiter cannot move a boundary. AsUrl goes the other way and encodes user name,
 * password and path again while it joins the parts. Some schemes hold their parts differently:
 * "gdrive" and "outlook" fold the host into Path, and "file" text is not decoded. Parse failures
 * surface as EConvertError, which TryParse turns into false.
 */
#include "lib/io/Kiv.Net.URL.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IPAddress.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"

#include <arpa/inet.h>

#include <cctype>

namespace kiv {

namespace {

using O = TURLCompareOption;

bool IsAsciiAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

bool IsScheme(std::string_view pProtocol, std::string_view pName) { return SameText(pProtocol, pName); }

// "file", "outlook" and "gdrive" paths are written with "/" and without encoding.
bool KeepsPathAsWritten(std::string_view pProtocol) {
  return IsScheme(pProtocol, "file") || IsScheme(pProtocol, "outlook") || IsScheme(pProtocol, "gdrive");
}

// The user name and password of the authority ("//user:pass@host") taken out of a text, so
// messages and logs never show them.
std::string WithoutUserInfo(std::string_view pText) {
  size_t start = pText.find("//");
  if (start == std::string_view::npos) return std::string(pText);
  start += 2;
  size_t end = pText.find_first_of("/\\?#", start);
  if (end == std::string_view::npos) end = pText.size();
  size_t at = pText.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(pText);
  return std::string(pText.substr(0, start)) + std::string(pText.substr(start + at + 1));
}

[[noreturn]] void RaiseNoUrl(std::string_view pUrl) {
  throw EConvertError("Failure parsing URL \"" + WithoutUserInfo(pUrl) + "\": Input has to be a URL");
}

std::string_view StripBrackets(std::string_view pHost) {
  if (pHost.size() >= 2 && pHost.front() == '[' && pHost.back() == ']') return pHost.substr(1, pHost.size() - 2);
  return pHost;
}

bool IsIPv6Literal(std::string_view pText) {
  // inet_pton needs a terminated string, which a string_view does not promise; hence the copy.
  std::string text(pText);
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// The authority may hold one "@" and one ":" on each side of it; a bracketed host must be an
// IPv6 address. Anything else means reserved characters were left unencoded.
bool IsValidAuthority(std::string_view pAuthority) {
  size_t at = pAuthority.find('@');
  if (at != std::string_view::npos) {
    std::string_view user = pAuthority.substr(0, at);
    if (std::count(user.begin(), user.end(), ':') > 1) return false;
    pAuthority.remove_prefix(at + 1);
    if (pAuthority.find('@') != std::string_view::npos) return false;
  }
  // For "[::1]:80" the colons inside the brackets must not count, so only ":80" behind them is
  // looked at. Without brackets, "h:80" passes and a bare "::1" fails, because its host and port
  // could not be told apart.
  std::string_view rest = pAuthority;
  if (!pAuthority.empty() && pAuthority.front() == '[') {
    size_t close = pAuthority.find(']');
    if (close == std::string_view::npos || !IsIPv6Literal(pAuthority.substr(1, close - 1))) return false;
    rest = pAuthority.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
    return rest.find(':') == std::string_view::npos;
  }
  return std::count(rest.begin(), rest.end(), ':') <= 1;
}

// The raw pieces as Split cut them: Host keeps its brackets, Extra keeps its "?" or "#", and Port
// is 0 when none was given and the scheme has no known default.
struct TParts {
  std::string Scheme, User, Password, Host, Path, Extra;
  uint32_t Port = 0;
};

// Splits "scheme:[//[user[:password]@]host[:port]]path[?|#extra]" without decoding. False for a
// port that is no number of 0 to 65535, or an unclosed bracket.
bool Split(std::string_view pText, TParts& pParts) {
  // The first colon ends the scheme. Fields are filled as the scan goes on, so after a false
  // return pParts may be half written and has to be reset before it is used again.
  size_t colon = pText.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  pParts.Scheme = std::string(pText.substr(0, colon));
  std::string_view rest = pText.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view user = authority.substr(0, at);
      size_t separator = user.find(':');
      pParts.User = std::string(user.substr(0, separator));
      if (separator != std::string_view::npos) pParts.Password = std::string(user.substr(separator + 1));
      authority.remove_prefix(at + 1);
    }
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return false;
      pParts.Host = std::string(authority.substr(0, close + 1));
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return false;
        port = after.substr(1);
        if (port.empty()) return false;
      }
    } else {
      size_t separator = authority.find(':');
      pParts.Host = std::string(authority.substr(0, separator));
      if (separator != std::string_view::npos) {
        port = authority.substr(separator + 1);
        // A colon with nothing behind it is refused rather than read as "no port".
        if (port.empty()) return false;
      }
    }
    if (!port.empty()) {
      uint32_t value = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checking after each digit keeps value at 65535 or less before the next multiplication,
        // so a long run of digits cannot overflow it.
        if (value > 65535) return false;
      }
      pParts.Port = value;
    }
  }
  size_t extra = rest.find_first_of("?#");
  pParts.Path = std::string(rest.substr(0, extra));
  if (extra != std::string_view::npos) pParts.Extra = std::string(rest.substr(extra));
  // A written ":0" also ends here and gets the scheme's default, since 0 stands for "not given".
  if (pParts.Port == 0) pParts.Port = TURL::DefaultPortOf(pParts.Scheme);
  return true;
}

// The text with "@" closing its authority, so that what stood there is read as a user name.
bool InsertAt(std::string& pText) {
  if (TextStartsWith(pText, "file:") || TextStartsWith(pText, "outlook:")) return false;
  size_t start = pText.find("//", 1);
  if (start == std::string::npos) return false;
  start += 2;
  size_t end = pText.find('/', start);
  if (end == std::string::npos) end = pText.size();
  if (pText.substr(start, end - start).find('@') != std::string::npos) return false;
  pText.insert(end, "@");
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsPercentSequence(std::string_view pText, size_t pIndex) {
  // Two characters must follow the "%", so a "%4" at the end of the text is no sequence.
  return pIndex + 2 < pText.size() + 0 && HexValue(pText[pIndex + 1]) >= 0 && HexValue(pText[pIndex + 2]) >= 0;
}

void AppendEncoded(std::string& pOut, unsigned char c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  pOut += '%';
  pOut += digits[c >> 4];
  pOut += digits[c & 0xF];
}

// Bytes outside 33 to 126 and those of pUnsafe are encoded; a percent sequence stays unless "%"
// is unsafe.
std::string EncodeBytes(std::string_view pText, std::string_view pUnsafe) {
  // Callers pick the mode through pUnsafe: with "%" in it each percent sign is encoded, even one
  // that starts a valid sequence; without it existing sequences survive.
  const bool encodePercent = pUnsafe.find('%') != std::string_view::npos;
  std::string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size(); ++i) {
    auto c = static_cast<unsigned char>(pText[i]);
    if (c == '%' && !encodePercent && IsPercentSequence(pText, i)) {
      out += '%';
      continue;
    }
    // Bytes are handled one at a time, so a UTF-8 character of two bytes such as C3 A9 becomes
    // "%C3%A9". A blank (32) is encoded too.
    if (c < 33 || c > 126 || pUnsafe.find(static_cast<char>(c)) != std::string_view::npos)
      AppendEncoded(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string PathWithoutTrailingDelimiters(std::string_view pPath, bool pIsFile) {
  while (!pPath.empty() && (pPath.back() == '/' || (pIsFile && pPath.back() == '\\'))) pPath.remove_suffix(1);
  return std::string(pPath);
}

std::string CutSuffix(std::string_view pText, std::string_view pSuffix) {
  return TextEndsWith(pText, pSuffix) ? std::string(pText.substr(0, pText.size() - pSuffix.size()))
                                      : std::string(pText);
}

// The decoded value of a query parameter when it starts with the path; else the path.
std::string PathFromParameter(const TURL& pURL, std::string_view pName, const std::string& pPath) {
  std::string value = pURL.GetParameterValueByName(pName);
  if (value.empty()) return pPath;
  try {
    std::string decoded = TURL::Decode(value);
    // The parameter is taken only if it lies at or below the path already known, compared with
    // case: for "/sites/a/Docs" the value "%2Fsites%2Fa%2FDocs%2FSub" gives "/sites/a/Docs/Sub". A
    // value that points elsewhere, or that cannot be decoded, leaves the path as it was.
    if (decoded.compare(0, pPath.size(), pPath) == 0) return decoded;
  } catch (const EConvertError&) {
  }
  return pPath;
}

} // namespace

uint32_t TURL::DefaultPortOf(std::string_view pProtocol) {
  struct TDefault {
    std::string_view Protocol;
    uint32_t Port;
  };
  static constexpr TDefault defaults[] = {{"http", 80}, {"https", 443}, {"ftp", 21}, {"gopher", 70}};
  for (const auto& d : defaults)
    if (SameText(pProtocol, d.Protocol)) return d.Port;
  return 0;
}

bool TURL::IsURL(std::string_view pUrl) {
  // A second character ":" marks a drive path such as "C:\x", and a second "\" a UNC path; neither
  // may be taken for a URL.
  if (pUrl.size() <= 3 || pUrl[1] == ':' || pUrl[1] == '\\') return false;
  size_t i = 0;
  while (i < pUrl.size() && IsAsciiAlnum(pUrl[i])) ++i;
  // The scheme needs at least two letters or digits, and a permitted character must follow the
  // colon, so "abc:" alone and "abc:\x" are refused. The "file:\\" form breaks that rule and is
  // let in by the last test.
  if (i >= 2 && i + 1 < pUrl.size() && pUrl[i] == ':') {
    static constexpr std::string_view forbidden = "\\{}|^~[]`<>#%\" ";
    if (forbidden.find(pUrl[i + 1]) == std::string_view::npos) return true;
  }
  return TextStartsWith(pUrl, "file:\\\\");
}

void TURL::Construct(std::string_view pHost, std::string_view pPath, uint32_t pPort, std::string_view pProtocol,
                     std::string_view pUserName, std::string_view pPassword, std::string_view pParams) {
  Host = std::string(pHost);
  Path = std::string(pPath);
  Port = pPort;
  Protocol = std::string(pProtocol);
  Username = std::string(pUserName);
  Password = std::string(pPassword);
  Params = std::string(pParams);
  UseSSL = IsScheme(Protocol, "https") || IsScheme(Protocol, "ftps");
  if (Protocol == "s3" || Protocol == "s3c") {
    if (Host.empty()) Host = "*";
    if (Path == "//") Path.clear();
  }
}

TURL TURL::Create(std::string_view pUrl) {
  if (!IsURL(pUrl)) RaiseNoUrl(pUrl);
  // The authority is checked before Split, because Split takes the last "@" and the first ":" and
  // would cut "a:b:c@h" without complaint.
  std::string stripped = StripProtocol(pUrl);
  std::string_view authority = std::string_view(stripped).substr(0, stripped.find_first_of("\\/"));
  if (!authority.empty() && !IsValidAuthority(authority))
    throw EConvertError("Failure parsing URL \"" + WithoutUserInfo(pUrl) +
                        "\": Reserved characters in the username or password (\"@\", \":\") have to be encoded");

  TURL url;
  TRegExMatch match;
  if (TRegEx("^([0-9a-zA-Z]+):(\\/\\/)?$").Match(pUrl, match)) {
    url.Construct({}, "//", 0, pUrl.substr(0, pUrl.find(':')), {}, {}, {});
    return url;
  }

  std::string text(pUrl);
  if (TextStartsWith(text, "file:\\") || TextStartsWith(text, "outlook:"))
    for (char& c : text)
      if (c == '\\') c = '/';
  // File URLs are taken as written; elsewhere a "+" is a plus sign, not an encoded blank.
  const bool decoded = text.compare(0, 5, "file:") != 0;
  // Decode turns "%2B" back into "+" in the user name, password and path. Params is not decoded
  // here and keeps the "%2B" until a reader of a parameter decodes it.
  if (decoded) ReplaceAll(text, "+", "%2B");

  TParts parts;
  if (!Split(text, parts)) {
    // The failed attempt may have left a scheme, user or host behind, so the second one starts
    // from empty parts.
    parts = TParts();
    if (!InsertAt(text) || !Split(text, parts))
      throw EConvertError("Failure parsing URL \"" + WithoutUserInfo(text) + "\" (Origin: + \"" +
                          WithoutUserInfo(pUrl) + "\")");
  }
  if (TextStartsWith(text, "file:")) {
    url.Construct(parts.Host, parts.Path, parts.Port, parts.Scheme, parts.User, parts.Password, parts.Extra);
  } else {
    url.Host = parts.Host;
    url.Path = parts.Path;
    url.Protocol = parts.Scheme;
    url.Password = parts.Password;
    url.Username = parts.User;
    url.Params = parts.Extra;
    url.Port = parts.Port;
    url.UseSSL = IsScheme(url.Protocol, "https") || IsScheme(url.Protocol, "ftps");
    if (url.Protocol == "s3" || url.Protocol == "outlook" || url.Protocol == "s3c") {
      if (url.Host.empty()) url.Host = "*";
      if (url.Path == "//") url.Path.clear();
    }
    if (IsScheme(url.Protocol, "gdrive")) {
      url.Path = url.Host + url.Path;
      url.Host.clear();
    }
  }

  if (decoded) {
    try {
      url.Username = Decode(url.Username);
      url.Password = Decode(url.Password);
      url.Path = Decode(url.Path);
    } catch (const EConvertError& e) {
      TDebug::LogMessageAndException("Failure decoding URL " + WithoutUserInfo(pUrl), &e);
      throw;
    }
  }

  // An Outlook store is named like a mail address, which Split cut at the "@". It is joined again
  // and becomes the first part of a path with "\": user "u", host "store" and path "/Inbox" give
  // "u@store\Inbox". Host and Username are then cleared so that AsUrl does not write them twice;
  // when no path results, Host keeps its value.
  if (url.Protocol == "outlook") {
    std::string path = url.Username.empty() ? std::string() : url.Username + "@" + url.Host;
    if (!url.Path.empty()) {
      std::string old = url.Path;
      for (char& c : old)
        if (c == '/') c = '\\';
      if (old.front() != '\\') old.insert(0, "\\");
      path += old;
    }
    url.Path = path;
    if (!url.Path.empty()) url.Host.clear();
    url.Username.clear();
  }
  return url;
}

TURL TURL::CreateWithWildcards(std::string_view pUrl) {
  TURL url = Create(pUrl);
  // Create put everything from the first "?" or "#" into Params, so a pattern such as "/a?.txt"
  // was torn apart. Joining both restores it before deciding what the "?" means.
  url.Path += url.Params;
  url.Params.clear();
  size_t question = url.Path.rfind('?');
  if (question == std::string::npos) return url;
  std::string before = url.Path.substr(0, question);
  std::string rest = url.Path.substr(question);
  bool page = TextEndsWith(before, ".aspx") || TextEndsWith(before, ".html") || TextEndsWith(before, ".php");
  // The text moves back to Params only behind a page name and when it holds a name=value pair:
  // "/x.aspx?id=1" is split into "/x.aspx" and "?id=1", while "/a?.txt" stays a path.
  if (page && IsRegExMatch("([a-zA-Z0-9]+=[a-zA-Z0-9\\%\\(\\)\\-\\_])(\\&)*", rest)) {
    url.Path = std::move(before);
    url.Params = std::move(rest);
  }
  return url;
}

bool TURL::TryParse(std::string_view pString, TURL& pUrl) {
  try {
    pUrl = Create(pString);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

void TURL::Assign(std::string_view pFileSystemPath) {
  Protocol = "file";
  Path = std::string(pFileSystemPath);
  Host.clear();
  Params.clear();
  Port = 0;
  UseSSL = false;
}

TURL TURL::Empty() {
  TURL url;
  url.Assign({});
  return url;
}

bool TURL::IsEmpty() const {
  if (Protocol.empty()) return true;
  // For these two a missing host or path still names something, the whole store, so they do not
  // count as empty.
  if (Protocol == "s3" || Protocol == "gdrive") return false;
  if (Protocol == "file") return Path.empty();
  if (Protocol == "outlook") {
    if (Host == "*") return false;
    return Path.find_first_not_of('/') == std::string::npos;
  }
  return Host.empty();
}

bool TURL::IsDefaultPort(std::string_view pProtocol, uint32_t pPort) {
  // The table of DefaultPortOf has no entry for ssh, so it is matched here.
  if (std::string_view("ssh:22").find(LowerCaseText(pProtocol) + ":" + std::to_string(pPort)) !=
      std::string_view::npos)
    return true;
  // "." is a dummy host that lets Create fill in the scheme's default port. A scheme that IsURL
  // refuses makes Create raise EConvertError, which passes on to callers such as AsUrl.
  TURL url = Create(std::string(pProtocol) + "://.");
  return url.Port != 0 && url.Port == pPort;
}

bool TURL::LooksLikeWebDavOrHTTP(std::string_view pUrl) {
  std::string text(pUrl);
  // A mapped drive is judged by the UNC path behind it; without one it is taken as an ordinary
  // drive.
  if (TPathUtils::StartsWithDriveLetter(text)) {
    text = TPath::MappedDriveToUNC(text, false, false);
    if (text.empty()) return false;
  }
  TURL url;
  if (TryParse(text, url) && (url.Protocol == "http" || url.Protocol == "https")) return true;
  // Matches the server forms AsUnc writes, "\\host@SSL" and "\\host@8080". The DavWWWRoot test
  // below catches WebDAV paths that carry neither mark.
  if (TextStartsWith(text, "\\\\") && IsRegExMatch("\\\\\\\\([^\\\\@]+)((@SSL)|(@[0-9]{1,5})).*", text)) return true;
  return ContainsText(text, "\\DavWWWRoot\\", true) || TextEndsWith(text, "\\DavWWWRoot");
}

std::string TURL::AsUrl(TURLCompareOptions pOptions) const {
  std::string host = Host;
  std::string fieldPath = Path;
  const bool gdrive = IsScheme(Protocol, "gdrive");
  // Covers a TURL whose fields were set by hand; one from Create already has the host inside its
  // path.
  if (gdrive && !host.empty()) {
    fieldPath = host + fieldPath;
    host.clear();
  }
  std::string text;
  if (!pOptions.Contains(O::IgnoreProtocol)) text = Protocol + ":";
  // A password is written only together with a user name. With IgnoreProtocol the "//" still
  // appears in front of credentials, but not in front of a bare host.
  if (!pOptions.Contains(O::IgnoreCredentials) && !Username.empty()) {
    text += "//" + EncodeAuth(Username);
    if (!Password.empty()) text += ":" + EncodeAuth(Password);
    text += "@";
  } else if (!pOptions.Contains(O::IgnoreProtocol) && (!host.empty() || fieldPath.empty() || KeepsPathAsWritten(Protocol))) {
    text += "//";
  }
  text += host;
  if (!pOptions.Contains(O::IgnorePort) && Port != 0 && !IsDefaultPort(Protocol, Port))
    text += ":" + std::to_string(Port);

  std::string path = fieldPath;
  if (KeepsPathAsWritten(Protocol))
    for (char& c : path)
      if (c == '\\') c = '/';
  if (!pOptions.Contains(O::DontEncodePath) && !path.empty() && !IsScheme(Protocol, "file") &&
      !IsScheme(Protocol, "outlook"))
    path = EncodePath(path);
  if (gdrive && host.empty()) {
    if (SameText(path, "//"))
      path.clear();
    else if (!path.empty() && path.front() == '/')
      path.erase(0, 1);
  }
  if (fieldPath.find('/') == std::string::npos && fieldPath.find('\\') != std::string::npos)
    for (char& c : path)
      if (c == '/') c = '\\';
  // Keeps host and path apart when DontEncodePath skipped EncodePath, which would have added the
  // "/".
  if (!path.empty() && !IsDelimiter(path.front()) && !KeepsPathAsWritten(Protocol)) path.insert(0, "/");
  text += path;
  if (!pOptions.Contains(O::IgnoreParams)) {
    if (path.empty() && !Params.empty()) text += "/";
    text += Params;
  }
  return text;
}

std::string TURL::AsUnc() const {
  std::string text = "\\\\";
  std::string_view bare = StripBrackets(Host);
  // A UNC server name cannot hold ":", so Windows' "ipv6-literal.net" spelling is used: "[::1]"
  // becomes "--1.ipv6-literal.net".
  if (IsValidIPv6Address(bare)) {
    std::string host(bare);
    for (char& c : host)
      if (c == ':') c = '-';
    text += host + ".ipv6-literal.net";
  } else {
    text += Host;
  }
  if (UseSSL) text += "@SSL";
  if (Port != 0 && !IsDefaultPort(Protocol, Port)) text += "@" + std::to_string(Port);
  std::string_view path = Path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // A UNC path needs a share behind the server; DavWWWRoot is the keyword by which Windows
  // addresses the server's root.
  if (path.empty()) return text + "\\DavWWWRoot\\";
  text += "\\";
  for (char c : path) text += c == '/' ? '\\' : c;
  return text;
}

bool TURL::Equals(const TURL& pUrl, TURLCompareOptions pOptions) const {
  if (!SameText(Host, pUrl.Host)) return false;
  // Trailing delimiters do not matter, so "/a/" equals "/a"; a trailing "\" is ignored for "file"
  // URLs only.
  std::string left = PathWithoutTrailingDelimiters(Path, IsScheme(Protocol, "file"));
  std::string right = PathWithoutTrailingDelimiters(pUrl.Path, IsScheme(pUrl.Protocol, "file"));
  if (pOptions.Contains(O::ComparePathCaseSensitive) ? left != right : !SameText(left, right)) return false;
  if (!pOptions.Contains(O::IgnorePort) && Port != pUrl.Port) return false;
  if (!pOptions.Contains(O::IgnoreCredentials) && (Password != pUrl.Password || !SameText(Username, pUrl.Username)))
    return false;
  if (!pOptions.Contains(O::IgnoreParams) && !SameText(Params, pUrl.Params)) return false;
  if (!pOptions.Contains(O::IgnoreSSL) && UseSSL != pUrl.UseSSL) return false;
  return pOptions.Contains(O::IgnoreProtocol) || SameText(Protocol, pUrl.Protocol);
}

bool TURL::Equals(std::string_view pLeft, std::string_view pRight, TURLCompareOptions pOptions) {
  return Create(pLeft).Equals(Create(pRight), pOptions);
}

std::string TURL::SplitWithWildcards(std::string& pWildcardPart) const {
  TURL copy = *this;
  std::string path = copy.Path;
  const bool rooted = !path.empty() && path.front() == '/';
  // The leading "/" is taken off for the split, which works on file paths, and put back
  // afterwards.
  if (rooted) path.erase(0, 1);
  std::string folder = TPath::SplitPathWithWildcards(path, pWildcardPart);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (rooted && (folder.empty() || folder.front() != '/')) folder.insert(0, "/");
  if (!pWildcardPart.empty()) {
    // The delimiter follows the original Path, not the split result. When a wildcard part was
    // found, the folder ends in exactly this character, so the two can be joined again.
    char delimiter = Path.find('/') == std::string::npos && Path.find('\\') != std::string::npos ? '\\' : '/';
    if (folder.empty() || folder.back() != delimiter) folder += delimiter;
  }
  copy.Path = std::move(folder);
  return copy.AsUrl();
}

std::string TURL::SplitPathWithWildCards(std::string_view pUrl, std::string& pWildCardPath) {
  return CreateWithWildcards(pUrl).SplitWithWildcards(pWildCardPath);
}

std::string TURL::StripCredentials(std::string_view pURLOrPath) {
  TURL url;
  return TryParse(pURLOrPath, url) ? url.AsUrl(TURLCompareOptions{O::IgnoreCredentials}) : std::string(pURLOrPath);
}

std::string TURL::StripProtocol(std::string_view pURL) {
  std::string text(pURL);
  if (text.compare(0, 7, "file://") == 0 || text.compare(0, 7, "file:\\\\") == 0) {
    if (text.size() >= 9 && IsDelimiter(text[7]) && IsDelimiter(text[8])) text.erase(5, 2);
    if (text.size() > 8 && text[8] == ':') return text.substr(7);
    return text.substr(5);
  }
  size_t length = 0;
  // At least two letters are required, so the "C:" of a drive path is not cut off.
  size_t start = RegExPos("^([a-zA-Z][a-zA-Z]+):(\\/\\/)?", text, length);
  if (start == std::string::npos) return text;
  return text.erase(start, length);
}

TURL TURL::TrimBrowserURL(const TURL& pURL) {
  TURL url = pURL;
  // The query goes from the result only; the parameters below are read from pURL, which still has
  // it.
  url.Params.clear();
  std::string path = pURL.Path;
  if (path.find("/AllItems.aspx") != std::string::npos) {
    // The longer suffix has to be cut first; the other way round "/Docs/Forms/AllItems.aspx" would
    // keep its "/Forms".
    path = CutSuffix(CutSuffix(path, "/Forms/AllItems.aspx"), "/AllItems.aspx");
    std::string id = pURL.GetParameterValueByName("id");
    // "id" wins over "RootFolder" when both are there.
    path = PathFromParameter(pURL, id.empty() ? "RootFolder" : "id", path);
  } else if (path.find("/onedrive.aspx") != std::string::npos) {
    // "/personal/x/_layouts/15/onedrive.aspx" is reduced to "/personal/x". Without an "id" the
    // link shows the top of the drive, which is its "Documents" folder.
    path = RegExReplace(CutSuffix(path, "/onedrive.aspx"), "\\/\\_layouts\\/\\d\\d", "", false, false);
    if (pURL.GetParameterValueByName("id").empty())
      path = IncludeTrailingChar(path, U'/') + "Documents";
    else
      path = PathFromParameter(pURL, "id", path);
  } else if (path.compare(0, 3, "/:f") == 0) {
    // Folder sharing links: "/:f:/r/sites/a/Docs" becomes "/sites/a/Docs", while "/:f:/s/a/x" and
    // "/:f/s/a/x" both become "/sites/a/x", the "s" being short for "sites".
    path.erase(0, 3);
    if (path.compare(0, 4, ":/r/") == 0 || path.compare(0, 4, ":/e/") == 0) {
      path.erase(0, 3);
    } else if (path.compare(0, 4, ":/s/") == 0) {
      path = "/sites/" + path.substr(4);
    } else if (path.compare(0, 3, "/s/") == 0) {
      path = "/sites/" + path.substr(3);
    }
  } else if (size_t layouts = path.find("/_layouts"); layouts != std::string::npos) {
    path.erase(layouts);
  }
  url.Path = std::move(path);
  return url;
}

std::string TURL::GetComputerName() const {
  // Cutting an IP address at its first dot would leave a meaningless number, so addresses give an
  // empty name.
  if (Host.empty() || IsValidIPAddress(Host) || IsValidIPv6Address(StripBrackets(Host))) return {};
  return Host.substr(0, Host.find('.'));
}

std::string TURL::GetParameterValueByName(std::string_view pName) const {
  if (pName.empty() || Params.empty()) return {};
  // The separator is part of the key, so "id" does not match inside "uid=". The "&" form is tried
  // first: in "?id=a&id=b" the second value is returned. Names are compared with case.
  std::string key = "&" + std::string(pName) + "=";
  size_t at = Params.find(key);
  if (at == std::string::npos) {
    key[0] = '?';
    at = Params.find(key);
  }
  if (at == std::string::npos) return {};
  size_t start = at + key.size();
  size_t end = Params.find('&', start);
  std::string value = Params.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // "=" signs at both ends of the value are dropped, and a value made up of them alone counts as
  // empty.
  size_t first = value.find_first_not_of('=');
  if (first == std::string::npos) return {};
  return value.substr(first, value.find_last_not_of('=') - first + 1);
}

TURL TURL::GetParentFolderURL() const {
  // An empty path has no parent; the result then satisfies IsEmpty, which a caller climbing
  // upwards can use as its end.
  if (Path.empty()) return Empty();
  TURL copy = *this;
  copy.Path = TPath::GetParentFolder(Path);
  return copy;
}

std::string TURL::EncodeAuth(std::string_view pUser, std::string_view pAdditionalUnsafe) {
  // "%" is unsafe here, so the input has to be plain, undecorated text: "a%b" becomes "a%25b", and
  // an already encoded name would be encoded twice.
  std::string unsafe = "%\"#'/:;<=>?@[\\]^`{|}";
  for (char c : pAdditionalUnsafe) unsafe += c;
  return EncodeBytes(pUser, unsafe);
}

std::string TURL::EncodePath(std::string_view pPath, std::string_view pAdditionalUnsafe) {
  // Two passes: this one encodes literal percent signs, the second the other unsafe characters
  // while leaving the sequences made here alone. "a%b#c" becomes "a%25b#c" and then "/a%25b%23c".
  std::string first = EncodeBytes(pPath, "%");
  std::string unsafe = "\"#<>?\\^`{|}!()[]'#$=,";
  // A "%" from the caller is left out, or the second pass would turn "%25" into "%2525".
  for (char c : pAdditionalUnsafe)
    if (c != '%') unsafe += c;
  if (first.empty() || first.front() != '/') first.insert(0, "/");
  std::string result;
  // The "<=" allows one last empty segment, which keeps a trailing "/" and gives "/" for an empty
  // path. Segments hold no "/", so naming it in pAdditionalUnsafe has no effect.
  for (size_t start = 1; start <= first.size();) {
    size_t end = first.find('/', start);
    if (end == std::string::npos) end = first.size();
    result += '/';
    result += EncodeBytes(std::string_view(first).substr(start, end - start), unsafe);
    start = end + 1;
  }
  return result;
}

std::string TURL::EncodePathWithoutLeadingDelim(std::string_view pPath, std::string_view pAdditionalUnsafe) {
  std::string result = EncodePath(pPath, pAdditionalUnsafe);
  // All leading slashes go, not just the one EncodePath adds.
  size_t first = result.find_first_not_of('/');
  return first == std::string::npos ? std::string() : result.substr(first);
}

std::string TURL::Decode(std::string_view pText) {
  if (pText.find('%') == std::string_view::npos) return std::string(pText);
  std::string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] != '%') {
      out += pText[i];
      continue;
    }
    if (i + 2 >= pText.size() || HexValue(pText[i + 1]) < 0 || HexValue(pText[i + 2]) < 0)
      throw EConvertError("Invalid URL encoded character (" + std::string(pText.substr(i, 3)) + ") at position " +
                          std::to_string(i));
    out += static_cast<char>(HexValue(pText[i + 1]) * 16 + HexValue(pText[i + 2]));
    i += 2;
  }
  // UTF-8 is checked on the finished text, because one character can span several sequences, as in
  // "%C3%A9". Text without any "%" returned earlier and is not checked.
  size_t offset = 0;
  while (offset < out.size()) {
    bool valid = true;
    NextUtf8Char(out, offset, &valid);
    if (!valid) throw EConvertError("No mapping for the Unicode character exists in the target multi-byte code page.");
  }
  return out;
}

} // namespace kiv
