#include "scan/enumerators/Kiv.Enumerators.TargetUrl.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IPAddress.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cctype>

namespace kiv {

namespace {


bool IsProtocol(const TScanTargetUrl& pUrl, std::string_view pProtocol) { return SameText(pUrl.Protocol, pProtocol); }

bool KeepsPathAsWritten(const TScanTargetUrl& pUrl) {
  return IsProtocol(pUrl, "file") || IsProtocol(pUrl, "outlook") || IsProtocol(pUrl, "gdrive");
}

bool ParseAuthority(std::string_view pAuthority, TScanTargetUrl& pUrl) {
  size_t at = pAuthority.find('@');
  // Reserved characters of user names and passwords must be encoded.
  if (at != pAuthority.rfind('@')) return false;
  if (at != std::string_view::npos) {
    std::string_view user = pAuthority.substr(0, at);
    size_t colon = user.find(':');
    pUrl.Username = std::string(user.substr(0, colon));
    if (colon != std::string_view::npos) pUrl.Password = std::string(user.substr(colon + 1));
    pAuthority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!pAuthority.empty() && pAuthority.front() == '[') {
    size_t close = pAuthority.find(']');
    if (close == std::string_view::npos) return false;
    pUrl.Host = std::string(pAuthority.substr(1, close - 1));
    std::string_view rest = pAuthority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    size_t colon = pAuthority.find(':');
    pUrl.Host = std::string(pAuthority.substr(0, colon));
    if (colon != std::string_view::npos) port = pAuthority.substr(colon + 1);
  }
  if (port.empty()) return true;
  uint64_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 65535) return false;
  }
  pUrl.Port = static_cast<uint32_t>(value);
  return true;
}

// The index of the first path part holding "*" or "?" and the delimiter the path uses.
size_t FirstWildcardPart(std::string_view pPath) {
  size_t start = 0;
  while (start <= pPath.size()) {
    size_t end = pPath.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = pPath.size();
    if (pPath.substr(start, end - start).find_first_of("*?") != std::string_view::npos) return start;
    start = end + 1;
  }
  return std::string_view::npos;
}

} // namespace

bool TScanTargetUrl::IsURL(std::string_view pText) { return TURL::IsURL(pText); }

bool TScanTargetUrl::TryParse(std::string_view pText, TScanTargetUrl& pUrl) {
  if (!IsURL(pText)) return false;
  std::string text(pText);
  if (TextStartsWith(text, "file:\\") || TextStartsWith(text, "outlook:"))
    for (char& c : text)
      if (c == '\\') c = '/';
  TScanTargetUrl url;
  size_t colon = text.find(':');
  url.Protocol = text.substr(0, colon);
  std::string_view rest = std::string_view(text).substr(colon + 1);
  if (TextStartsWith(rest, "//")) {
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/\\?#");
    if (!ParseAuthority(rest.substr(0, end), url)) return false;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (url.Host.empty() && rest.empty() && url.Username.empty()) url.Path = "//";
  }
  if (url.Path.empty()) {
    size_t params = rest.find_first_of("?#");
    url.Path = std::string(rest.substr(0, params));
    if (params != std::string_view::npos) url.Params = std::string(rest.substr(params));
  }
  url.UseSSL = IsProtocol(url, "https") || IsProtocol(url, "ftps");
  if (url.Protocol == "s3" || url.Protocol == "s3c" || url.Protocol == "outlook") {
    if (url.Host.empty()) url.Host = "*";
    if (url.Path == "//") url.Path.clear();
  }
  if (IsProtocol(url, "gdrive") && !url.Host.empty()) {
    url.Path = url.Host + url.Path;
    url.Host.clear();
  }
  pUrl = std::move(url);
  return true;
}

std::string TScanTargetUrl::SplitPathWithWildCards(std::string_view pUrl, std::string& pWildCardPath) {
  pWildCardPath.clear();
  if (!IsURL(pUrl)) throw EConvertError("Failure parsing URL \"" + std::string(pUrl) + "\": Input has to be a URL");
  TScanTargetUrl url;
  if (!TryParse(pUrl, url)) throw EConvertError("Failure parsing URL \"" + std::string(pUrl) + "\"");
  url.Path += url.Params;
  url.Params.clear();
  if (size_t question = url.Path.rfind('?'); question != std::string::npos) {
    std::string before = url.Path.substr(0, question);
    std::string rest = url.Path.substr(question);
    bool page = TextEndsWith(before, ".aspx") || TextEndsWith(before, ".html") || TextEndsWith(before, ".php");
    if (page && IsRegExMatch("([a-zA-Z0-9]+=[a-zA-Z0-9\\%\\(\\)\\-\\_])(\\&)*", rest)) {
      url.Path = before;
      url.Params = rest;
    }
  }
  bool rooted = !url.Path.empty() && url.Path.front() == '/';
  std::string_view path = url.Path;
  if (rooted) path.remove_prefix(1);
  char delimiter = path.find('/') == std::string_view::npos && path.find('\\') != std::string_view::npos ? '\\' : '/';
  size_t wildcard = FirstWildcardPart(path);
  std::string folder(path.substr(0, wildcard));
  if (wildcard != std::string_view::npos) pWildCardPath = std::string(path.substr(wildcard));
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (rooted && (folder.empty() || folder.front() != '/')) folder.insert(0, "/");
  if (!pWildCardPath.empty() && (folder.empty() || folder.back() != delimiter)) folder += delimiter;
  url.Path = std::move(folder);
  return url.AsUrl();
}

std::string TScanTargetUrl::StripProtocol(std::string_view pUrl) { return TURL::StripProtocol(pUrl); }

bool TScanTargetUrl::LooksLikeWebDavOrHTTP(std::string_view pUrl) {
  // A drive path would be a mapped network drive; there are none on this platform.
  if (pUrl.size() >= 2 && pUrl[1] == ':' && std::isalpha(static_cast<unsigned char>(pUrl[0]))) return false;
  TScanTargetUrl url;
  if (TryParse(pUrl, url) && (url.Protocol == "http" || url.Protocol == "https")) return true;
  if (TextStartsWith(pUrl, "\\\\") && IsRegExMatch("^\\\\\\\\([^\\\\@]+)((@SSL)|(@[0-9]{1,5})).*", pUrl)) return true;
  return ContainsText(pUrl, "\\DavWWWRoot\\", true) || TextEndsWith(pUrl, "\\DavWWWRoot");
}

bool TScanTargetUrl::IsDefaultPort(std::string_view pProtocol, uint32_t pPort) {
  struct TDefault {
    std::string_view Protocol;
    uint32_t Port;
  };
  constexpr TDefault defaults[] = {{"ssh", 22}, {"http", 80}, {"https", 443}, {"ftp", 21}, {"gopher", 70}};
  for (const auto& d : defaults)
    if (SameText(pProtocol, d.Protocol)) return pPort == d.Port;
  return false;
}

std::string TScanTargetUrl::AsUrl() const {
  std::string text = Protocol + ":";
  if (!Username.empty()) {
    text += "//" + Username;
    if (!Password.empty()) text += ":" + Password;
    text += "@";
  } else if (!Host.empty() || Path.empty() || KeepsPathAsWritten(*this)) {
    text += "//";
  }
  text += Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
  if (Port != 0 && !IsDefaultPort(Protocol, Port)) text += ":" + std::to_string(Port);
  std::string path = Path;
  if (KeepsPathAsWritten(*this))
    for (char& c : path)
      if (c == '\\') c = '/';
  if (!path.empty() && path.front() != '/' && path.front() != '\\' && !KeepsPathAsWritten(*this)) path.insert(0, "/");
  text += path;
  if (path.empty() && !Params.empty()) text += "/";
  return text + Params;
}

std::string TScanTargetUrl::AsUnc() const {
  TURL url;
  url.Construct(Host, Path, Port, Protocol, Username, Password, Params);
  return url.AsUnc();
}

} // namespace kiv
