// A scan target that is no path: WebDAV folders (http, https), SharePoint and OneDrive sites, SSH
// hosts, FTP servers, S3 stores ("s3", "s3c"), Azure, Google Drive ("gdrive"), Outlook stores and
// "file" URLs. TURL holds one split into its parts, parses it, writes it back as URL text or as
// the UNC form of a WebDAV folder, compares two of them and turns a browser link into the folder
// URL behind it.
//
// Parse failures never carry a password: the texts in their messages lose their credentials.
#pragma once

#include "lib/core/Kiv.Sets.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

enum class TURLCompareOption : uint8_t {
  IgnoreCredentials,
  IgnoreProtocol,
  IgnoreSSL,
  IgnoreParams,
  IgnorePort,
  DontEncodePath,
  ComparePathCaseSensitive
};
using TURLCompareOptions = TSet<TURLCompareOption>;

struct TURL {
  // Host name, IP literal (IPv6 in brackets), bucket or store; "*" for every bucket or store.
  std::string Host;
  // Percent-decoded; "file" URLs keep it as written.
  std::string Path;
  // 0 when neither given nor known for the scheme.
  uint32_t Port = 0;
  // The scheme without ":".
  std::string Protocol;
  std::string Password;
  std::string Username;
  // From the "?" or "#" on, as written.
  std::string Params;
  bool UseSSL = false;

  // EConvertError when the text is no URL or cannot be split.
  static TURL Create(std::string_view pUrl);
  // A "?" in the path stays a wildcard unless it starts the query of a web page.
  static TURL CreateWithWildcards(std::string_view pUrl);
  void Construct(std::string_view pHost, std::string_view pPath, uint32_t pPort, std::string_view pProtocol,
                 std::string_view pUserName, std::string_view pPassword, std::string_view pParams);
  // pUrl is written only on success; errors other than EConvertError pass.
  static bool TryParse(std::string_view pString, TURL& pUrl);
  // A "file" URL of the path; user name and password stay as they were.
  void Assign(std::string_view pFileSystemPath);
  static TURL Empty();
  bool IsEmpty() const;

  static bool IsURL(std::string_view pUrl);
  static bool IsDefaultPort(std::string_view pProtocol, uint32_t pPort);
  // The default port of a scheme as the URL splitter knows it (ssh 22, http 80, https 443, ftp 21,
  // gopher 70); 0 for the others.
  static uint32_t DefaultPortOf(std::string_view pProtocol);
  static bool LooksLikeWebDavOrHTTP(std::string_view pUrl);

  // A "gdrive" URL is written with its host in front of its path.
  std::string AsUrl(TURLCompareOptions pOptions = {}) const;
  std::string AsUnc() const;

  // Hosts, user names and params ignore case; passwords compare exactly.
  bool Equals(const TURL& pUrl, TURLCompareOptions pOptions = {}) const;
  static bool Equals(std::string_view pLeft, std::string_view pRight, TURLCompareOptions pOptions = {});

  std::string SplitWithWildcards(std::string& pWildcardPart) const;
  static std::string SplitPathWithWildCards(std::string_view pUrl, std::string& pWildCardPath);
  static std::string StripCredentials(std::string_view pURLOrPath);
  static std::string StripProtocol(std::string_view pURL);
  static TURL TrimBrowserURL(const TURL& pURL);

  std::string GetComputerName() const;
  // Not decoded.
  std::string GetParameterValueByName(std::string_view pName) const;
  TURL GetParentFolderURL() const;

  static std::string EncodeAuth(std::string_view pUser, std::string_view pAdditionalUnsafe = {});
  static std::string EncodePath(std::string_view pPath, std::string_view pAdditionalUnsafe = {});
  static std::string EncodePathWithoutLeadingDelim(std::string_view pPath, std::string_view pAdditionalUnsafe = {});
  // Percent sequences decoded as UTF-8; EConvertError for a broken sequence or invalid UTF-8.
  static std::string Decode(std::string_view pText);
};

} // namespace kiv
