/*
 * Searches a directory server through the OpenLDAP client library and returns each entry as a row
 * of "name=value" texts. A search turns the base path and the server settings into an address and
 * a base DN, connects, sets up TLS if chosen, signs in and then reads the subtree page by page.
 * TADSISearch keeps the rows of its last search and a position in them, so Search has to run
 * before rows can be fetched. The settings are shared by the whole process under one lock. Search
 * failures are raised as EADSISearchException.
 */
#include "sources/directory/Kiv.Directory.Ldap.h"

#include "lib/core/Kiv.StringUtils.h"

#include <ldap.h>

#include <mutex>

namespace kiv {

namespace {

// Guards both the fixed settings and the source function below; hold it while touching either.
std::mutex gSettingsLock;
TDirectoryServerSettings& Settings() {
  static TDirectoryServerSettings settings;
  return settings;
}
std::function<TDirectoryServerSettings()>& Source() {
  static std::function<TDirectoryServerSettings()> source;
  return source;
}

// Entries asked for per round trip; larger results take further rounds of the loop in Search.
constexpr int PageSize = 100;

// "corp.example.com" → "DC=corp,DC=example,DC=com".
std::string BaseDNOfDomain(const std::string& pDomain) {
  std::string dn;
  size_t start = 0;
  while (start < pDomain.size()) {
    size_t dot = pDomain.find('.', start);
    if (dot == std::string::npos) dot = pDomain.size();
    // Skips empty labels: "corp..com." gives "DC=corp,DC=com", without an empty component.
    if (dot > start) {
      if (!dn.empty()) dn += ',';
      dn += "DC=" + pDomain.substr(start, dot - start);
    }
    start = dot + 1;
  }
  return dn;
}

std::vector<std::string> SplitAttributes(const std::string& pAttributes) {
  std::vector<std::string> names;
  size_t start = 0;
  // The <= ends the loop after the last piece, when start is one past the size. Blank pieces are
  // dropped, so " cn, ,mail" gives "cn" and "mail".
  while (start <= pAttributes.size()) {
    size_t comma = pAttributes.find(',', start);
    if (comma == std::string::npos) comma = pAttributes.size();
    std::string name = Trim(pAttributes.substr(start, comma - start));
    if (!name.empty()) names.push_back(name);
    start = comma + 1;
  }
  return names;
}

// Owns a connection and unbinds it on every way out.
struct TConnection {
  LDAP* Handle = nullptr;
  ~TConnection() {
    // The handle is still null when ldap_initialize failed.
    if (Handle) ldap_unbind_ext_s(Handle, nullptr, nullptr);
  }
};

// The server's own words, when it said more than the result code (a refused certificate, a
// required confidentiality).
std::string Diagnostic(LDAP* pHandle) {
  char* text = nullptr;
  if (!pHandle || ldap_get_option(pHandle, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) != LDAP_OPT_SUCCESS || !text) return {};
  std::string result = text;
  // The library allocated this text for the caller, so it is copied and then released with the
  // library's own function.
  ldap_memfree(text);
  return result;
}

// Builds "what: library text (detail)" and throws. The server's message is read from the handle,
// so the connection must still be open; the throw then unwinds to TConnection, which unbinds it.
[[noreturn]] void Fail(const std::string& pWhat, int pCode, LDAP* pHandle = nullptr, const std::string& pHint = {}) {
  std::string message = pWhat + ": " + ldap_err2string(pCode);
  std::string detail = Diagnostic(pHandle);
  // The TLS library names no reason for a refused certificate.
  if (!pHint.empty() && (detail.empty() || detail.find("unknown error") != std::string::npos)) detail = pHint;
  if (!detail.empty()) message += " (" + detail + ")";
  throw EADSISearchException(message);
}

std::string TlsHint(const TDirectoryServerSettings& pSettings) {
  return "the TLS handshake failed: the server's certificate must name the server and be signed by " +
         (pSettings.CAFile.empty() ? std::string("a certificate authority the system trusts")
                                   : "a certificate authority of " + pSettings.CAFile);
}

// Certificates are always checked: against the given authorities, else the system's.
void RequireTrustedCertificate(LDAP* pHandle, const TDirectoryServerSettings& pSettings, const std::string& pUri) {
  int demand = LDAP_OPT_X_TLS_DEMAND;
  int rc = ldap_set_option(pHandle, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
  if (rc == LDAP_OPT_SUCCESS && !pSettings.CAFile.empty())
    rc = ldap_set_option(pHandle, LDAP_OPT_X_TLS_CACERTFILE, pSettings.CAFile.c_str());
  // 0 asks for a client context. It must be set last, because the new context is built from the
  // options set before it; without it they would not take effect on this handle.
  int client = 0;
  if (rc == LDAP_OPT_SUCCESS) rc = ldap_set_option(pHandle, LDAP_OPT_X_TLS_NEWCTX, &client);
  if (rc != LDAP_OPT_SUCCESS)
    throw EADSISearchException("Unable to prepare TLS for the directory " + pUri + ": " +
                               (pSettings.CAFile.empty()
                                    ? std::string("the TLS library refused the settings")
                                    : "the certificate authorities of " + pSettings.CAFile + " cannot be read"));
}

} // namespace

TDirectoryServerSettings TDirectoryServerSettings::Get() {
  std::function<TDirectoryServerSettings()> source;
  {
    std::lock_guard lock(gSettingsLock);
    if (!Source()) return Settings();
    // Copied under the lock and called after its release, so a source that itself calls Get or Set
    // does not block on the lock.
    source = Source();
  }
  return source();
}

void TDirectoryServerSettings::Set(TDirectoryServerSettings pSettings) {
  std::lock_guard lock(gSettingsLock);
  Settings() = std::move(pSettings);
  // Fixed settings replace a source. SetSource leaves them stored, so whichever was called last
  // decides, and an empty function given to SetSource brings them back.
  Source() = nullptr;
}

void TDirectoryServerSettings::SetSource(std::function<TDirectoryServerSettings()> pSource) {
  std::lock_guard lock(gSettingsLock);
  Source() = std::move(pSource);
}

bool TLdapDirectorySearch::SplitBasePath(const std::string& pBasePath, std::string& pUri, std::string& pBaseDN) {
  if (!TextStartsWith(pBasePath, "LDAP://")) return false;
  std::string rest = pBasePath.substr(7);
  size_t slash = rest.find('/');
  std::string server = rest.substr(0, slash);
  if (server.empty()) return false;
  TDirectoryServerSettings settings = TDirectoryServerSettings::Get();
  if (slash != std::string::npos) pBaseDN = rest.substr(slash + 1);
  else pBaseDN = settings.BaseDN.empty() ? BaseDNOfDomain(server) : settings.BaseDN;
  // A configured address replaces the server of the path, which then still serves to derive the
  // base DN.
  if (!settings.Uri.empty()) pUri = settings.Uri;
  else pUri = (settings.Transport == TDirectoryTransport::Ldaps ? "ldaps://" : "ldap://") + server;
  return true;
}

std::vector<std::vector<std::string>> TLdapDirectorySearch::Search(const std::string& pBasePath, const std::string& pFilter,
                                                                   const std::string& pAttributes) {
  std::string uri, baseDN;
  if (!SplitBasePath(pBasePath, uri, baseDN)) throw EADSISearchException("Not a directory path: " + pBasePath);
  TDirectoryServerSettings settings = TDirectoryServerSettings::Get();
  const bool ldaps = TextStartsWith(uri, "ldaps://");
  if (ldaps != (settings.Transport == TDirectoryTransport::Ldaps))
    throw EADSISearchException("The directory address " + uri + " does not fit the chosen protection: " +
                               (settings.Transport == TDirectoryTransport::Ldaps
                                    ? "LDAPS needs an address beginning ldaps://"
                                    : "StartTLS and plain connections need an address beginning ldap://"));
  // A user without password would be an unauthenticated bind, which servers answer as anonymous.
  if (!settings.BindDN.empty() && settings.Password.empty())
    throw EADSISearchException("Unable to sign in to the directory " + uri + " as " + settings.BindDN +
                               ": no password is kept for this user");

  TConnection connection;
  int rc = ldap_initialize(&connection.Handle, uri.c_str());
  if (rc != LDAP_SUCCESS) Fail("Unable to open the directory " + uri, rc);
  int version = LDAP_VERSION3;
  ldap_set_option(connection.Handle, LDAP_OPT_PROTOCOL_VERSION, &version);
  // Keeps the library from following referrals to other servers.
  ldap_set_option(connection.Handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  // Milliseconds split into seconds and microseconds: 2500 becomes 2 s and 500000 µs.
  timeval timeout{settings.TimeOut / 1000, (settings.TimeOut % 1000) * 1000};
  ldap_set_option(connection.Handle, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
  ldap_set_option(connection.Handle, LDAP_OPT_TIMEOUT, &timeout);

  // Has to come before the handshake, which uses the context prepared here.
  if (settings.Transport != TDirectoryTransport::Plain) RequireTrustedCertificate(connection.Handle, settings, uri);
  // No fall-back to a plain connection when the server does not take StartTLS.
  if (settings.Transport == TDirectoryTransport::StartTls) {
    rc = ldap_start_tls_s(connection.Handle, nullptr, nullptr);
    if (rc != LDAP_SUCCESS)
      Fail("Unable to start TLS with the directory " + uri, rc, connection.Handle,
           rc == LDAP_CONNECT_ERROR ? TlsHint(settings) : std::string());
  } else if (settings.Transport == TDirectoryTransport::Ldaps) {
    // Connects now. Otherwise the library would connect at the bind, and a failed handshake would
    // be reported as a failed sign-in.
    rc = ldap_connect(connection.Handle);
    if (rc != LDAP_SUCCESS)
      Fail("Unable to open a TLS connection to the directory " + uri, rc, connection.Handle, TlsHint(settings));
  }

  // Points into the password without copying it, so settings must outlive the bind. With neither
  // user nor password the bind is anonymous.
  berval credentials{static_cast<ber_len_t>(settings.Password.size()), settings.Password.data()};
  rc = ldap_sasl_bind_s(connection.Handle, settings.BindDN.empty() ? nullptr : settings.BindDN.c_str(), LDAP_SASL_SIMPLE,
                        &credentials, nullptr, nullptr, nullptr);
  if (rc != LDAP_SUCCESS)
    Fail("Unable to sign in to the directory " + uri +
             (settings.BindDN.empty() ? " anonymously" : " as " + settings.BindDN),
         rc, connection.Handle);

  std::vector<std::string> names = SplitAttributes(pAttributes);
  std::vector<char*> attributes;
  // These pointers refer to the strings in names, which must stay unchanged until the last page is
  // read. The library expects a null at the end.
  for (std::string& name : names) attributes.push_back(name.data());
  attributes.push_back(nullptr);
  // The caller's filter needs its own parentheses: "(cn=a*)" becomes "(&(objectClass=*)(cn=a*))".
  std::string filter = pFilter.empty() ? "(objectClass=*)" : "(&(objectClass=*)" + pFilter + ")";

  std::vector<std::vector<std::string>> rows;
  berval cookie{0, nullptr};
  std::string cookieData;
  // Each round sends back the cookie of the previous answer. With 250 entries the pages hold 100,
  // 100 and 50, and an empty cookie then ends the loop.
  do {
    LDAPControl* page = nullptr;
    // The first request carries no cookie. The control is marked not critical (0), so a server
    // without paging may ignore it and answer in one piece.
    rc = ldap_create_page_control(connection.Handle, PageSize, cookieData.empty() ? nullptr : &cookie, 0, &page);
    if (rc != LDAP_SUCCESS) Fail("Unable to search " + pBasePath, rc);
    LDAPControl* controls[] = {page, nullptr};
    LDAPMessage* result = nullptr;
    rc = ldap_search_ext_s(connection.Handle, baseDN.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attributes.data(), 0, controls,
                           nullptr, &timeout, LDAP_NO_LIMIT, &result);
    ldap_control_free(page);
    // When the size limit is reached, the entries already sent are kept as a partial result. Other
    // errors free the message first, because Fail does not return.
    if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) {
      if (result) ldap_msgfree(result);
      Fail("Unable to search " + pBasePath, rc, connection.Handle);
    }
    for (LDAPMessage* entry = ldap_first_entry(connection.Handle, result); entry;
         entry = ldap_next_entry(connection.Handle, entry)) {
      std::vector<std::string> row;
      // In the order asked for, with the names as asked for.
      for (const std::string& name : names) {
        // A missing attribute adds nothing and several values add one text each, so row lengths
        // vary. The stored length is used, so values containing zero bytes stay whole.
        berval** values = ldap_get_values_len(connection.Handle, entry, name.c_str());
        if (!values) continue;
        for (berval** value = values; *value; ++value) row.push_back(name + "=" + std::string((*value)->bv_val, (*value)->bv_len));
        ldap_value_free_len(values);
      }
      rows.push_back(std::move(row));
    }
    // Cleared before parsing, so a failed parse or an answer without a paging control ends the
    // loop instead of asking for the same page again.
    cookieData.clear();
    LDAPControl** responseControls = nullptr;
    int errorCode = 0;
    // The final 1 makes the library free result, so it must not be used or freed after this call.
    if (ldap_parse_result(connection.Handle, result, &errorCode, nullptr, nullptr, nullptr, &responseControls, 1) == LDAP_SUCCESS &&
        responseControls) {
      if (LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, responseControls, nullptr)) {
        ber_int_t count = 0;
        berval next{0, nullptr};
        if (ldap_parse_pageresponse_control(connection.Handle, response, &count, &next) == LDAP_SUCCESS && next.bv_val) {
          // The cookie is copied because its memory is released right after.
          cookieData.assign(next.bv_val, next.bv_len);
          ber_memfree(next.bv_val);
        }
      }
      ldap_controls_free(responseControls);
    }
    // Set again in each round, since the assignment above may have moved the string's buffer.
    cookie.bv_val = cookieData.data();
    cookie.bv_len = cookieData.size();
  } while (!cookieData.empty());
  return rows;
}

TADSISearch::TADSISearch() : fSearch(Make<TLdapDirectorySearch>()) {}
TADSISearch::TADSISearch(Ref<IDirectorySearch> pSearch) : fSearch(std::move(pSearch)) {}

void TADSISearch::Search() {
  // The rows are replaced once the search has returned; if it throws, the earlier rows and
  // position remain.
  fRows = fSearch->Search(BasePath, Filter, Attributes);
  fNext = 0;
}

// Rewinds over the stored rows without asking the server again.
bool TADSISearch::GetFirstRow(std::vector<std::string>& pRow) {
  fNext = 0;
  return GetNextRow(pRow);
}

bool TADSISearch::GetNextRow(std::vector<std::string>& pRow) {
  // After the last row pRow keeps its previous content.
  if (fNext >= fRows.size()) return false;
  pRow = fRows[fNext++];
  return true;
}

void RegisterDirectoryServices() { SetDirectorySearch(Make<TLdapDirectorySearch>()); }

} // namespace kiv
