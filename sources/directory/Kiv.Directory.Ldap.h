// The directory search over LDAP (OpenLDAP's client library): rows of "attribute=value" lines for
// a base path, a filter and a comma-separated attribute list, read in pages of 100 over the whole
// subtree without following referrals.
//
// A base path is "LDAP://" and a domain ("LDAP://corp.example.com" searches DC=corp,DC=example,
// DC=com on the server of that name) or "LDAP://server[:port]/<base DN>". Which server answers
// for a domain, how the connection is protected and how to sign in, is the process's directory
// setting; without one the domain name is the server, the connection is protected with StartTLS
// and a certificate the system trusts, and the search binds anonymously.
#pragma once

#include "lib/io/Kiv.Security.User.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

// How the connection to the directory is protected. Plain sends names and passwords readably.
enum class TDirectoryTransport : uint8_t { StartTls, Ldaps, Plain };

struct TDirectoryServerSettings {
  // "ldap://host:port" (StartTLS, plain) or "ldaps://host:port"; empty: the server named by the
  // base path.
  std::string Uri;
  // The base of the searches of a domain; empty: the domain's own ("DC=corp,DC=example,DC=com").
  std::string BaseDN;
  TDirectoryTransport Transport = TDirectoryTransport::StartTls;
  // PEM file of the certificate authorities trusted for the server; empty: the system's.
  std::string CAFile;
  // Empty for an anonymous bind.
  std::string BindDN;
  std::string Password;
  // Milliseconds for connecting and for each page.
  int TimeOut = 10000;

  // The settings from the source while one is set, else the ones set last.
  static TDirectoryServerSettings Get();
  // Fixed settings; they replace a source.
  static void Set(TDirectoryServerSettings pSettings);
  // Asked on every search (the program's options); nullptr falls back to the fixed settings.
  static void SetSource(std::function<TDirectoryServerSettings()> pSource);
};

class TLdapDirectorySearch : public TInterfacedObject, public virtual IDirectorySearch {
public:
  // EADSISearchException when the server cannot be reached, refuses the sign-in or the search,
  // when TLS cannot be started or the server's certificate is not trusted.
  std::vector<std::vector<std::string>> Search(const std::string& pBasePath, const std::string& pFilter,
                                               const std::string& pAttributes) override;

  // The server URI and base DN of a base path; false when it is no "LDAP://" path.
  static bool SplitBasePath(const std::string& pBasePath, std::string& pUri, std::string& pBaseDN);
};

// The search component of the directory enumerators: settings, one search, then the rows.
class TADSISearch {
public:
  TADSISearch();
  explicit TADSISearch(Ref<IDirectorySearch> pSearch);

  std::string BasePath;
  // Combined with the object class "*": an empty filter searches every object.
  std::string Filter;
  std::string Attributes;

  void Search();
  // A row after the other, none (false) after the last.
  bool GetFirstRow(std::vector<std::string>& pRow);
  bool GetNextRow(std::vector<std::string>& pRow);

private:
  Ref<IDirectorySearch> fSearch;
  std::vector<std::vector<std::string>> fRows;
  size_t fNext = 0;
};

// Makes the LDAP search the one the program's directory questions use.
void RegisterDirectoryServices();

} // namespace kiv
