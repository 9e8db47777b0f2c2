// The URL forms a scan target can take, as far as picking and naming a local source needs them:
// telling URLs from paths, splitting off a trailing wildcard part, the "file:" form of a path,
// and the UNC form of a WebDAV folder ("\\host@SSL@8080\folder"). Paths are kept as written (no
// percent decoding), so a parsed URL writes back to the text it came from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

struct TScanTargetUrl {
  std::string Host;
  std::string Path;
  uint32_t Port = 0;
  std::string Protocol;
  std::string Password;
  std::string Username;
  // From the "?" or "#" on, as written.
  std::string Params;
  bool UseSSL = false;

  // A scheme of two or more letters or digits, a colon and a character that may follow it, or
  // "file:\\"; texts of three characters or less, drive paths and UNC paths are no URLs.
  static bool IsURL(std::string_view pText);
  // False, leaving pUrl alone, when the text is no URL.
  static bool TryParse(std::string_view pText, TScanTargetUrl& pUrl);
  // The URL of the folder before the first part with a wildcard, and that part. A "?" stays a
  // wildcard unless it starts the query of a web page. EConvertError for texts that are no URL.
  static std::string SplitPathWithWildCards(std::string_view pUrl, std::string& pWildCardPath);
  // Without the scheme; "file:" URLs become local or UNC paths.
  static std::string StripProtocol(std::string_view pUrl);
  // http(s) URLs and the UNC forms of WebDAV folders.
  static bool LooksLikeWebDavOrHTTP(std::string_view pUrl);
  static bool IsDefaultPort(std::string_view pProtocol, uint32_t pPort);

  std::string AsUrl() const;
  // "\\" host, "@SSL", "@" port unless the default, then the path with "\" delimiters, or
  // "\DavWWWRoot\" for the server root.
  std::string AsUnc() const;
};

} // namespace kiv
