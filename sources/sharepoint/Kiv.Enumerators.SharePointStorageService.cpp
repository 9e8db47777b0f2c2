/*
 * Turns questions about SharePoint folders, files, webs, list items and site collections into REST
 * addresses, and the XML answers into nodes. PerformAuthAttempt has to choose an authentication
 * kind first, as CreateHTTPClient raises an error without one. SendRequest takes a client from
 * there, lets ExecuteRequest repeat throttled or failing requests, and renews a lost sign-in once.
 * Throttling is shared through fThrottleDelay, so one slowed request holds back others too.
 * fTypeLock guards the chosen kind, fSitesLock the sites' own sign-ins, fAuthLock the sign-in data
 * and request digest, and fListLock the lists already read.
 */
#include "sources/sharepoint/Kiv.Enumerators.SharePointStorageService.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.StringUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "sources/cloud/Kiv.HTTPStatus.h"

#include <chrono>
#include <ctime>
#include <random>
#include <regex>
#include <thread>

namespace kiv {

namespace {

using E = TSharepointEnumerationType;

// Writes an address without user name and password, for cache keys, messages and request
// addresses.
const TURLCompareOptions cNoCredentials{TURLCompareOption::IgnoreCredentials};

constexpr const char* cElementFields =
    "Name,Title,Length,UIVersionLabel,ServerRelativeUrl,TimeCreated,Created,TimeLastModified,LastItemModifiedDate";
// In these names _x005f_ is the XML name escape of an underscore, so the first property is
// vti_winfileattribs.
constexpr const char* cShortProperties = "Properties/vti_x005f_winfileattribs,Properties/vti_x005f_title";
constexpr const char* cLongProperties =
    "Properties/vti_x005f_winfileattribs,Properties/vti_x005f_title,Properties/OData__x005f_Comments,"
    "Properties/Subject,Properties/OData__x005f_EmailSubject,Properties/vti_x005f_description";
constexpr const char* cListItemFields = "ListItemAllFields/Modified,ListItemAllFields/Keywords,"
                                        "ListItemAllFields/TaxKeyword,ListItemAllFields/AuthorId,"
                                        "ListItemAllFields/EditorId";
// QueryElements relies on this text being a complete $filter condition at the end of the address:
// it appends " and (...)" to add another one.
constexpr const char* cFolderFilter =
    "&$filter=(Name ne 'Forms') and (Name ne '_catalogs') and (Name ne '_cts') and (Name ne '_private') and "
    "(Name ne '_layouts') and (Name ne 'Style Library')";
constexpr const char* cListFileFields =
    "file/Name,Title,file/Length,file/UIVersionLabel,file/ServerRelativeUrl,file/TimeCreated,file/Created,"
    "file/TimeLastModified,file/LastItemModifiedDate";
constexpr const char* cListFolderFields =
    "folder/Name,folder/Title,folder/Length,folder/UIVersionLabel,folder/ServerRelativeUrl,folder/TimeCreated,"
    "folder/Created,folder/TimeLastModified,folder/LastItemModifiedDate";
// AddPage needs FileSystemObjectType and FileDirRef to sort the items. Keywords has to stay
// between two other fields, because QueryListItems removes it by searching for the name with a
// comma on both sides.
constexpr const char* cListItemListFields = "FileSystemObjectType,Modified,Keywords,AuthorId,EditorId,FileDirRef";

// Bodies of errors that a retry does not mend.
constexpr const char* cKnownErrors[] = {
    "<m:code>-2130575257, Microsoft.SharePoint.SPException</m:code>",
    "<m:code>-2146232832, Microsoft.SharePoint.SPException</m:code>",
    "The length of the URL for this request exceeds the configured maxUrlLength value",
    "HTTP Error 400. The request URL is invalid.",
    "<m:code>-2130247139, Microsoft.SharePoint.SPException</m:code>",
    "<m:code>-2147024860, Microsoft.SharePoint.SPQueryThrottledException</m:code>",
    "<m:code>-2130575245, Microsoft.SharePoint.SPException</m:code>",
    "<m:code>-2113929210, Microsoft.SharePoint.SPException</m:code>",
    "<m:code>-1, Microsoft.SharePoint.Client.InvalidClientQueryException</m:code>",
    "<m:code>-1, Microsoft.Office.Server.Search.REST.SearchServiceException</m:code>",
    "<m:code>-1, Microsoft.SharePoint.SPException</m:code>",
};

// Guards the three replaceable functions below. While one is empty, the real sleep, thread test or
// clock is used.
std::mutex gTestHooksLock;
TSharePointStorageService::TSleeper gSleeper;
std::function<bool()> gIsMainThread;
std::function<std::time_t()> gNow;

std::time_t Now() {
  // The replacement runs with the lock held, so it must not call SetClock or the other setters,
  // which take the same lock.
  std::lock_guard lock(gTestHooksLock);
  return gNow ? gNow() : std::time(nullptr);
}

void Sleep(uint32_t pMilliseconds) {
  TSharePointStorageService::TSleeper sleeper;
  {
    // Copied out so that the wait itself runs without the lock; otherwise one sleeping thread
    // would stop all others that ask for the time.
    std::lock_guard lock(gTestHooksLock);
    sleeper = gSleeper;
  }
  if (sleeper) return sleeper(pMilliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(pMilliseconds));
}

bool OnMainThread() {
  std::lock_guard lock(gTestHooksLock);
  return gIsMainThread ? gIsMainThread() : IsMainThread();
}

int32_t MaxThrottleWaitMinutes() {
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get());
  // Falls back to 10 minutes when the global options are of another kind. ExecuteRequest reads a
  // negative number as no limit.
  return options ? options->GetMaxThrottleWaitTime() : 10;
}

uint32_t RandomDelay() {
  // One generator per thread needs no lock. The spread from 900 to 1099 milliseconds keeps
  // requests that failed together from all coming back at the same instant.
  static thread_local std::mt19937 random{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(900, 1099)(random);
}

// Retry-After as seconds or as an HTTP date; 0 when it is neither or lies in the past.
uint64_t RetryAfterMilliseconds(const std::string& pValue) {
  char* end = nullptr;
  const unsigned long long seconds = std::strtoull(pValue.c_str(), &end, 10);
  // Taken as seconds only when the whole text is a number: "120" gives 120000. Anything else is
  // tried as a date below.
  if (end != pValue.c_str() && *end == '\0') return seconds * 1000;
  std::tm when{};
  if (!strptime(pValue.c_str(), "%a, %d %b %Y %H:%M:%S", &when)) return 0;
  // HTTP dates are in GMT, so the fields are read as UTC; mktime would shift them by the local
  // time zone. A date 90 seconds ahead gives 90000.
  const std::time_t at = timegm(&when);
  const std::time_t now = Now();
  return at > now ? static_cast<uint64_t>(at - now) * 1000 : 0;
}

void RaiseMax(std::atomic<uint32_t>& pDelay, uint32_t pValue) {
  // Only ever raises the delay: with 120000 already set, a value of 1000 changes nothing. A failed
  // exchange reloads current, so the loop tests again against what another thread has just stored.
  uint32_t current = pDelay.load();
  while (current < pValue && !pDelay.compare_exchange_weak(current, pValue)) {
  }
}

std::string WithSlash(std::string pURL) {
  if (pURL.empty() || pURL.back() != '/') pURL += '/';
  return pURL;
}

TSharePointEntries EntriesOf(const std::string& pText) {
  // The document travels in the result together with the nodes selected from it. Text that is not
  // XML is replaced by an empty document, so callers get no nodes instead of an error.
  TSharePointEntries result;
  result.Document = std::make_shared<TSharePointXml>(pText);
  if (!result.Document->Root()) result.Document = std::make_shared<TSharePointXml>("<dummy></dummy>");
  result.Nodes = result.Document->Select("/*/default:entry");
  return result;
}

} // namespace

// ---- Element kinds -------------------------------------------------------------------------------

std::string EnumerationTypeToString(TSharepointEnumerationType pType) {
  switch (pType) {
  case E::Initializing: return "Initializing";
  case E::Folders: return "Folders";
  case E::FoldersFromList: return "Folders from a list";
  case E::Files: return "Files";
  case E::FilesNoList: return "Files not part of a list";
  case E::FilesFromList: return "Files from a list";
  case E::Webs: return "Webs";
  case E::WebFailure: return "WebFailure";
  case E::Invalid: return "Invalid";
  case E::Versions: return "Versions";
  case E::SiteCollection: return "SiteCollection";
  }
  return {};
}

bool IsFolderType(TSharepointEnumerationType pType) {
  // Defined for the folder and file kinds only; any other kind, such as Webs or Versions, raises
  // an exception.
  switch (pType) {
  case E::Folders:
  case E::FoldersFromList: return true;
  case E::Files:
  case E::FilesNoList:
  case E::FilesFromList: return false;
  default:
    throw EUnknownEnumException("Unexpected flag found for enum type TSharepointEnumerationType: " +
                                EnumerationTypeToString(pType));
  }
}

TSharepointEnumerationType NextEnumerationType(TSharepointEnumerationType pType) {
  // One folder is listed in the order folders, files, webs, and Invalid marks the end. The list
  // variants keep to their own kind, FoldersFromList leading to FilesFromList, before both ways
  // meet at Webs. WebFailure stays as it is.
  switch (pType) {
  case E::Initializing: return E::Folders;
  case E::Folders: return E::Files;
  case E::FoldersFromList: return E::FilesFromList;
  case E::Files:
  case E::FilesNoList:
  case E::FilesFromList: return E::Webs;
  case E::WebFailure: return E::WebFailure;
  default: return E::Invalid;
  }
}

// ---- TSharePointListItems ------------------------------------------------------------------------

void TSharePointListItems::AddPage(std::shared_ptr<TSharePointXml> pPage) {
  // Sorts the items by the folder they lie in. Trailing slashes are cut here and in ItemsIn, so
  // "/sites/a/" and "/sites/a" meet under one key, while the root "/" stays as it is.
  for (TXmlNode entry : pPage->Select("/*/default:entry")) {
    std::string folder = pPage->Text("default:content/m:properties/d:FileDirRef", entry);
    const bool isFolder = pPage->Text("default:content/m:properties/d:FileSystemObjectType", entry) == "1";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    fByFolder[folder].emplace_back(entry, isFolder);
    ++fCount;
  }
  // The page is kept along with the nodes that fByFolder took from it.
  fPages.push_back(std::move(pPage));
}

std::vector<TXmlNode> TSharePointListItems::ItemsIn(const std::string& pFolder, bool pFolders) const {
  // Gives the direct children only, since items of a subfolder are stored under that subfolder's
  // own path. An unknown folder gives an empty list.
  std::string folder = pFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<TXmlNode> items;
  auto found = fByFolder.find(folder);
  if (found == fByFolder.end()) return items;
  for (const auto& [node, isFolder] : found->second)
    if (isFolder == pFolders) items.push_back(node);
  return items;
}

// ---- TSharePointStorageService -------------------------------------------------------------------

TSharePointStorageService::TSharePointStorageService(const TURL& pURL, TAuthTypes pAuthTypesToTest,
                                                     const Ref<TSharePointStorageService>& pParent)
    : TBaseUnixRemoteStorageService(TURL::TrimBrowserURL(pURL)), fAuthTypesToTest(pAuthTypesToTest) {
  // Shares the parent's kind, if it has one by now; PerformAuthAttempt then returns without
  // signing in again.
  if (pParent) {
    std::lock_guard lock(pParent->fTypeLock);
    fSharePointAuthentiontype = pParent->fSharePointAuthentiontype;
  }
}

void TSharePointStorageService::SetSleeper(TSleeper pSleeper) {
  std::lock_guard lock(gTestHooksLock);
  gSleeper = std::move(pSleeper);
}

void TSharePointStorageService::SetClock(std::function<std::time_t()> pNow) {
  std::lock_guard lock(gTestHooksLock);
  gNow = std::move(pNow);
}

void TSharePointStorageService::SetMainThreadTest(std::function<bool()> pIsMainThread) {
  std::lock_guard lock(gTestHooksLock);
  gIsMainThread = std::move(pIsMainThread);
}

std::string TSharePointStorageService::GetOAuth2Scope(const TURL& pURL) {
  if (pURL.Host.empty())
    throw EArgumentException("Cannot build a valid OAuth2 scope: the URL \"" + pURL.AsUrl(cNoCredentials) +
                             "\" has no host component. Please verify the configured SharePoint URL.");
  return pURL.Protocol + "://" + pURL.Host;
}

void TSharePointStorageService::PerformAuthAttempt(const TURL& pURL) {
  if (pURL.Host.empty())
    throw EOSError::CreateWithMessage("The configured SharePoint URL \"" + pURL.AsUrl(cNoCredentials) +
                                          "\" does not contain a valid host name. Please verify the URL "
                                          "(for example https://contoso.sharepoint.com/sites/team).",
                                      cErrorNotAuthenticated);
  {
    // A sub-site's service signs in with what its parent chose.
    std::lock_guard lock(fTypeLock);
    if (fSharePointAuthentiontype) return;
  }
  try {
    // Signing in runs without fTypeLock, which other requests need. The kind is stored only after
    // Authenticate has returned, so a failed attempt leaves the service without one.
    auto authenticator = Make<TSharePointAuthenticator>(pURL, fAuthTypesToTest, GetOAuth2Scope(pURL), fSilentAuth);
    authenticator->Authenticate();
    std::lock_guard lock(fTypeLock);
    fSharePointAuthentiontype = authenticator->GetSharePointAuthenticator();
  } catch (const ENetException& e) {
    throw EOSError::CreateWithMessage(e.what(), cErrorNotAuthenticated);
  }
}

void TSharePointStorageService::SetBaseURL(const TURL& pURL) {
  Ref<ISharePointAuthenticationType> type;
  {
    std::lock_guard lock(fTypeLock);
    type = fSharePointAuthentiontype;
  }
  TURL url;
  // Once signed in, the address that the authentication kind reports takes precedence over pURL,
  // as long as it can be parsed.
  if (type && TURL::TryParse(type->GetBaseURL(), url)) return TBaseRemoteStorageService::SetBaseURL(url);
  TBaseRemoteStorageService::SetBaseURL(pURL);
}

std::unique_ptr<TCloudHTTP> TSharePointStorageService::CreateHTTPClient(const std::string& pRequestURL) {
  Ref<ISharePointAuthenticationType> type;
  {
    std::lock_guard lock(fTypeLock);
    type = fSharePointAuthentiontype;
  }
  if (!type) throw EOSError::CreateWithMessage("The SharePoint site is not signed in.", cErrorNotAuthenticated);
  {
    std::lock_guard lock(fSitesLock);
    for (const auto& [key, site] : fSiteAuthenticators) {
      // The slash or question mark after the key keeps a site ".../sites/a" from also claiming
      // ".../sites/ab". An entry without a sign-in raises an error and does not fall back to the
      // general one.
      if (pRequestURL.starts_with(key + "/") || pRequestURL.starts_with(key + "?") || SameText(pRequestURL, key)) {
        if (!site)
          throw EOSError::CreateWithMessage("The SharePoint site could not be signed in to: " + key,
                                            cErrorNotAuthenticated);
        type = site;
        break;
      }
    }
  }
  // A silent renewal rewrites the kind's sign-in data under the exclusive lock.
  TReadLock lock(fAuthLock);
  // The digest is read under the same lock because GetWebFullURL replaces it.
  return type->CreateHTTPClient(fXRequestDigest);
}

// Signs in to one site and remembers the outcome, failures included. A null entry means that the
// attempt failed, that the host was empty or that no kind was chosen yet; it is not tried again,
// and CreateHTTPClient refuses requests to that site.
void TSharePointStorageService::RegisterSiteAuthentication(const TURL& pSiteURL) {
  const std::string key = pSiteURL.AsUrl(cNoCredentials);
  {
    std::lock_guard lock(fSitesLock);
    if (fSiteAuthenticators.contains(key)) return;
  }
  Ref<ISharePointAuthenticationType> site;
  if (pSiteURL.Host.empty()) {
    TDebug::Log("SharePoint: Skipping authentication registration for site with empty host: " + key);
  } else {
    Ref<ISharePointAuthenticationType> type;
    {
      std::lock_guard lock(fTypeLock);
      type = fSharePointAuthentiontype;
    }
    if (type) {
      // Works on a copy, so that signing in to this site leaves the sign-in data of the shared
      // kind alone.
      site = type->Clone();
      try {
        site->TryAuthenticate(pSiteURL.AsUrl(), pSiteURL.Protocol + "://" + pSiteURL.Host, true);
      } catch (const EOSError& e) {
        TDebug::Log("SharePoint: Failed to register authentication for site: " + key + " - " + e.what());
        site = nullptr;
      } catch (const ENetException& e) {
        TDebug::Log("SharePoint: Network error registering authentication for site: " + key + " - " + e.what());
        site = nullptr;
      }
    }
  }
  std::lock_guard lock(fSitesLock);
  // The sign-in ran without the lock, so another thread may have been faster; emplace then keeps
  // the entry that is already there.
  fSiteAuthenticators.emplace(key, site);
}

std::string TSharePointStorageService::GetServerRelativeAccessor(const std::string& pServerRelativePath,
                                                                 bool pIsFolder) {
  std::string result = pIsFolder ? "GetFolderByServerRelative" : "GetFileByServerRelative";
  // Paths with a percent or number sign take the Path(decodedurl=...) form, all others the
  // Url(...) form.
  const bool special = pServerRelativePath.find_first_of("%#") != std::string::npos;
  result += special ? "Path(decodedurl='" : "Url('";
  std::string path;
  for (char c : pServerRelativePath) {
    path += c;
    // A quote inside an OData string is written twice: "it's" becomes "it''s". This comes before
    // the encoding, which works on the finished string.
    if (c == '\'') path += '\'';
  }
  path = TURL::EncodePath(path, "&+");
  if (!path.empty() && path.back() == '/') path.pop_back();
  return result + path + "')";
}

// Moves the path from the call into a query parameter:
// "GetFolderByServerRelativeUrl('/a')/Files?$top=1" becomes
// "GetFolderByServerRelativeUrl(@v)/Files?$top=1&@v='/a'". The value keeps its quotes. An address
// without such a call comes back unchanged.
std::string TSharePointStorageService::UseParameterAlias(const std::string& pURL) {
  for (const char* marker : {"GetFolderByServerRelativePath(decodedurl=", "GetFileByServerRelativePath(decodedurl=",
                             "GetFolderByServerRelativeUrl(", "GetFileByServerRelativeUrl("}) {
    const size_t at = pURL.find(marker);
    if (at == std::string::npos) continue;
    const size_t start = at + std::strlen(marker);
    const size_t first = pURL.find('\'', start);
    const size_t second = first == std::string::npos ? first : pURL.find('\'', first + 1);
    if (second == std::string::npos) return pURL;
    const std::string value = pURL.substr(start, second + 1 - start);
    const std::string tail = pURL.substr(second + 1);
    return pURL.substr(0, start) + "@v" + tail + (pURL.find('?') != std::string::npos ? "&@v=" : "?@v=") + value;
  }
  return pURL;
}

std::string TSharePointStorageService::ExecuteRequest(const std::string& pURL, bool pPost, TCloudHTTP& pClient,
                                                      uint32_t pWaited, const std::string& pContext,
                                                      const TRequestBody* pBody) {
  // Counts the milliseconds slept, not the time the requests took; the limits below are measured
  // against it.
  uint64_t waited = pWaited;
  std::string context = pContext;
  for (;;) {
    // Read before the first request as well, so a delay caused by another request is respected
    // here too. It stays set between the rounds until some request clears it.
    const uint32_t delay = fThrottleDelay.load();
    if (delay != 0) {
      const int32_t maxMinutes = MaxThrottleWaitMinutes();
      const bool main = OnMainThread();
      // With 10 minutes allowed, a throttled request gives up after 600000 milliseconds of
      // waiting. On the main thread it gives up at once, and with a negative setting never.
      const bool giveUpThrottled = maxMinutes >= 0 && (main || waited >= static_cast<uint64_t>(maxMinutes) * 60000);
      // Other failures are repeated for 20 seconds on the main thread and for 300 seconds
      // elsewhere.
      const bool giveUpOther = (main && waited >= 20000) || waited >= 300000;
      // This client has no answer yet, so the delay stems from another request. It is reported as
      // throttled without sending anything.
      if (!pClient.HasResponse() && giveUpThrottled) RaiseHTTPStatusError(429, "Too Many Requests", context);
      if (pClient.HasResponse()) {
        const int32_t status = pClient.StatusCode();
        const bool throttled = status == 429 || status == 503;
        if ((throttled && giveUpThrottled) || (!throttled && giveUpOther))
          RaiseHTTPStatusError(status, pClient.StatusText(), context);
      }
      waited += delay;
      Sleep(delay);
    }
    std::string body;
    try {
      if (!pPost) body = pClient.Get(pURL);
      else if (pBody && pBody->File >= 0) body = pClient.PostFile(pURL, pBody->File, pBody->Offset, pBody->Size);
      else body = pClient.Post(pURL, pBody ? pBody->Text : std::string());
    } catch (const ENetException& e) {
      // No answer at all is not repeated here; it leaves as error code 1.
      throw EOSError::CreateWithMessage(std::string(e.what()) + " - Request: " + TURL::StripCredentials(pURL), 1);
    }
    const int32_t status = pClient.StatusCode();
    if (status >= 400 && status <= 499) {
      std::string line = "SharePoint HTTP " + std::to_string(status) + " for request: " + pURL;
      if (pClient.HasResponseHeader("SPRequestGuid"))
        line += " | SPRequestGuid: " + pClient.ResponseHeader("SPRequestGuid");
      if (pClient.HasResponseHeader("X-SharePointHealthScore"))
        line += " | HealthScore: " + pClient.ResponseHeader("X-SharePointHealthScore");
      TDebug::Log(line);
    }
    if (status == 429 || status == 503) {
      // Two minutes apply when the server names no time.
      uint64_t wait = 120000;
      if (pClient.HasResponseHeader("Retry-After"))
        wait = RetryAfterMilliseconds(pClient.ResponseHeader("Retry-After"));
      // However long the server asks for, one wait stays within what the user allows in all.
      const int32_t maxMinutes = MaxThrottleWaitMinutes();
      // A demand for an hour with 10 minutes allowed becomes 600000 milliseconds. With 0 minutes
      // the wait becomes 0, is raised to 1 below, and the next round gives up.
      if (maxMinutes >= 0) wait = std::min<uint64_t>(wait, static_cast<uint64_t>(maxMinutes) * 60000);
      RaiseMax(fThrottleDelay, static_cast<uint32_t>(std::min<uint64_t>(wait, UINT32_MAX)));
      TDebug::Log("SharePoint: throttled, Retry-After value is set to " + std::to_string(fThrottleDelay.load() / 1000) +
                  " seconds.");
      // A wait of nothing is still a throttled answer: at least a short pause before asking again.
      RaiseMax(fThrottleDelay, 1);
      context = pClient.StatusText();
      continue;
    }
    if (status == 403) {
      // After 30 seconds of waiting the 403 counts as final and goes back to the caller. On the
      // main thread the 20 second limit above raises an error before that. The delay is cleared so
      // that later requests do not inherit it.
      if (waited >= 30000) {
        fThrottleDelay.store(0);
        return body;
      }
      TDebug::Log("SharePoint transient 403 - retrying (total wait so far: " + std::to_string(waited) +
                  " ms). Request: " + pURL);
      // As the delay is only raised, repeated rounds keep the largest value drawn so far instead
      // of a new one each time.
      RaiseMax(fThrottleDelay, RandomDelay());
      context = body;
      continue;
    }
    if (status == 400 || status == 500) {
      const std::string failure = "A request failed with ResponseCode " + std::to_string(status) + ". Request was: \"" +
                                  pURL + "\". ResponseText: \"" + pClient.StatusText() + "\" + Result: \"" + body +
                                  "\"";
      bool known = false;
      // The body decides, not the status: a 400 or 500 with one of these texts is returned at
      // once, any other is asked again after at least a second.
      for (const char* marker : cKnownErrors) known = known || body.find(marker) != std::string::npos;
      if (known) {
        TDebug::Log("Skip without retry for known error: " + failure);
        return body;
      }
      TDebug::Log("Retry for error: " + failure);
      RaiseMax(fThrottleDelay, 1000);
      context = body;
      continue;
    }
    // Any other status ends the waiting, for other requests too. Statuses such as 401 or 404 are
    // returned like a success, so the caller has to check the client's status.
    fThrottleDelay.store(0);
    return body;
  }
}

std::string TSharePointStorageService::SendRequest(const std::string& pURL, bool pPost) {
  auto once = [&] {
    // A new client for each attempt, so that the second one is built from the renewed sign-in.
    std::unique_ptr<TCloudHTTP> client = CreateHTTPClient(pURL);
    std::string text = ExecuteRequest(UseParameterAlias(pURL), pPost, *client, 0, {});
    RaiseHTTPStatusError(client->StatusCode(), client->StatusText() + " - " + TURL::StripCredentials(pURL), text);
    return text;
  };
  try {
    return once();
  } catch (const EOSError& e) {
    // Renewal makes sense only for a sign-in that has worked before; a first sign-in that fails
    // goes straight to the caller.
    if (e.ErrorCode != cErrorNotAuthenticated || GetAuthenticationState() != TAuthenticationState::Authenticated) throw;
    // A lost sign-in is renewed once, silently, for all requests at once.
    bool renewed = false;
    {
      // Waits for clients being built under the shared lock and holds back new ones, so none is
      // made from half renewed data.
      TWriteLock lock(fAuthLock);
      Ref<ISharePointAuthenticationType> type;
      {
        std::lock_guard typeLock(fTypeLock);
        type = fSharePointAuthentiontype;
      }
      try {
        TURL base;
        renewed = type && TURL::TryParse(type->GetBaseURL(), base) &&
                  type->TryAuthenticate(base.AsUrl(), GetOAuth2Scope(base), true);
      } catch (const EOSError&) {
        renewed = false;
      } catch (const ENetException&) {
        renewed = false;
      }
    }
    // The inner handlers have ended by now, so this passes on the original error and not the one
    // from the renewal.
    if (!renewed) throw;
  }
  // Outside the handler, so a second failure reaches the caller and cannot start another renewal.
  return once();
}

std::string TSharePointStorageService::Base(const std::string& pWebURL) const {
  // Works with and without a final slash: ".../sites/a" gives ".../sites/a/_api/Web/".
  return WithSlash(pWebURL) + "_api/Web/";
}

std::string TSharePointStorageService::GetWebFullURL(const TURL& pURL) {
  const std::string query = pURL.AsUrl(cNoCredentials);
  {
    TReadLock lock(fAuthLock);
    // Only the latest address is remembered; asking for another one sends a new request and
    // replaces it.
    if (query == fLastWebFullURLQuery) return fLastWebFullURLResult;
  }
  // Sent without holding fAuthLock, because building a client and renewing the sign-in take that
  // lock themselves.
  TSharePointXml answer(HttpPost(WithSlash(query) + "_api/contextinfo"));
  if (!answer.Root()) throw EOSError::CreateWithMessageCodeAndPath<EOSError>({}, 267, query);
  TXmlNode web = answer.SelectOne("//d:WebFullUrl");
  if (!web) throw EOSError::CreateWithMessage("Failed to query the WebFullURL for: " + query, 1);
  const std::string result = TSharePointXml::TextOf(web);
  TWriteLock lock(fAuthLock);
  // Written under one lock, so that the address, its result and the digest come from the same
  // answer.
  fLastWebFullURLQuery = query;
  fLastWebFullURLResult = result;
  fXRequestDigest = answer.Text("//d:FormDigestValue");
  return result;
}

TSharePointEntries TSharePointStorageService::QueryElements(TSharepointEnumerationType pElementType,
                                                            const TURL& pFolderURL, const std::string& pWebURL,
                                                            const std::string& pExtra) {
  const std::string base = Base(pWebURL);
  const std::string path = pFolderURL.Path.empty() ? "/" : pFolderURL.Path;
  const std::string select = std::string("?$select=") + cElementFields + ",";
  switch (pElementType) {
  case E::Folders: {
    const std::string folder = base + GetServerRelativeAccessor(path, true);
    try {
      // Asks for the folder itself first, so that error 2 for it can be turned into error 3 with
      // its path. Errors of the listing that follows are passed on unchanged.
      HttpGet(folder);
    } catch (const EOSError& e) {
      if (e.ErrorCode == 2) throw EOSError::CreateWithMessageCodeAndPath<EOSError>(e.what(), 3, path);
      throw;
    }
    // A query takes one $filter: a further condition joins the folder filter.
    static const std::string filterKey = "&$filter=";
    // An extra "&$filter=Length gt 5" ends up as " and (Length gt 5)" behind the folder
    // conditions; any other extra is appended as it is.
    const std::string filter = pExtra.starts_with(filterKey)
                                   ? std::string(cFolderFilter) + " and (" + pExtra.substr(filterKey.size()) + ")"
                                   : std::string(cFolderFilter) + pExtra;
    return EntriesOf(HttpGet(folder + "/Folders" + select + cShortProperties + "&$expand=Properties" + filter));
  }
  case E::Files:
    // There is no filter of its own here, so pExtra may bring one. The list item fields are what
    // FilesNoList leaves out, for files that belong to no list.
    return EntriesOf(HttpGet(base + GetServerRelativeAccessor(path, true) + "/Files" + select + cListItemFields + "," +
                             cLongProperties + "&$expand=Properties,ListItemAllFields" + pExtra));
  case E::FilesNoList:
    return EntriesOf(HttpGet(base + GetServerRelativeAccessor(path, true) + "/Files" + select + cLongProperties +
                             "&$expand=Properties" + pExtra));
  case E::Webs: {
    TURL web;
    // Sub-sites belong to the web and not to a folder, so only the web's own address is asked.
    // Every other folder gets an empty result without a request.
    if (!TURL::TryParse(pWebURL, web) ||
        !pFolderURL.Equals(web, TURLCompareOptions{TURLCompareOption::IgnoreCredentials, TURLCompareOption::IgnoreSSL,
                                                   TURLCompareOption::IgnoreParams}))
      return EntriesOf("<dummy></dummy>");
    return EntriesOf(HttpGet(base + "webs?$select=" + cElementFields));
  }
  case E::Versions:
    return EntriesOf(HttpGet(base + GetServerRelativeAccessor(path, false) + "/Versions?$select=Length"));
  default:
    throw EInvalidArgumentValue("pElementType", EnumerationTypeToString(pElementType), "No request for this kind.");
  }
}

// Reads a whole list once and keeps it under web and list, so later calls for the same pair send
// nothing.
std::shared_ptr<const TSharePointListItems> TSharePointStorageService::QueryListItems(const std::string& pListID,
                                                                                      const std::string& pWebURL) {
  const std::string key = pWebURL + "|" + pListID;
  {
    std::lock_guard lock(fListLock);
    if (auto found = fLists.find(key); found != fLists.end()) return found->second;
  }
  auto items = std::make_shared<TSharePointListItems>();
  std::string url = Base(pWebURL) + "Lists(" + pListID + ")/Items?$orderby=Id asc&$top=5000" +
                    "&$expand=file,folder,properties&$select=" + cListFileFields + "," + cListFolderFields + "," +
                    cLongProperties + "," + cListItemListFields;
  // Follows the server's next links, up to 5000 items a page: 12000 items take at least three
  // requests. A page without such a link leaves the address empty and ends the loop.
  while (!url.empty()) {
    std::string text;
    try {
      text = HttpGet(url);
    } catch (const EOSError& e) {
      // A list without the keyword fields: the fields are dropped and the page asked again.
      if (e.ErrorCode != 1 || std::string(e.what()).find(" - -1: ") == std::string::npos ||
          url.find("Keywords") == std::string::npos)
        throw;
      // ",Modified,Keywords,AuthorId" becomes ",Modified,AuthorId"; the ten characters include
      // both commas, so one has to be put back. With the name gone, the test above lets no second
      // attempt through.
      if (size_t at = url.find(",Keywords,"); at != std::string::npos) url.replace(at, 10, ",");
      if (size_t at = url.find(",TaxKeyword"); at != std::string::npos) url.erase(at, 11);
      text = HttpGet(url);
    }
    auto page = std::make_shared<TSharePointXml>(text);
    if (!page->Root()) break;
    // Has to come before AddPage, which takes the page over.
    url = TSharePointXml::AttributeOf(page->SelectOne("//default:link[@rel=\"next\"]"), "href");
    items->AddPage(std::move(page));
  }
  std::lock_guard lock(fListLock);
  // Two threads may have read the same list at once. The first result stays, and both callers get
  // that one.
  return fLists.emplace(key, std::move(items)).first->second;
}

std::string TSharePointStorageService::GetListID(const TURL& pElementURL, const std::string& pWebURL) {
  const std::string text =
      HttpGet(Base(pWebURL) + GetServerRelativeAccessor(pElementURL.Path, true) + "/ListItemAllFields");
  static const std::regex edit(R"RE(<link\s+rel="edit"\s+href="Web/Lists\(([^)]*)\)/Items)RE", std::regex::icase);
  // Takes what stands between the brackets: "Web/Lists(guid'1')/Items" gives "guid'1'", the form
  // QueryListItems puts back into its address. The result is empty when the answer has no such
  // link.
  std::smatch match;
  return std::regex_search(text, match, edit) ? match[1].str() : std::string();
}

TSharePointEntries TSharePointStorageService::QuerySiteCollections(const TURL& pURL, int32_t pStartRow) {
  // The search is sent to the web that contains pURL, which may need a request of its own first.
  const std::string web = GetWebFullURL(pURL);
  TSharePointEntries result;
  // Gives at most 100 rows from pStartRow on, so callers page with 0, 100, 200 and so on. An
  // answer that is not XML leaves Nodes empty.
  result.Document = std::make_shared<TSharePointXml>(
      HttpGet(WithSlash(web) +
              "_api/search/query?querytext='contentclass:sts_site'&selectproperties='SiteId,Path,Title'"
              "&trimduplicates=false&RowLimit=100&StartRow=" +
              std::to_string(pStartRow)));
  if (result.Document->Root())
    result.Nodes = result.Document->Select("//d:PrimaryQueryResult/d:RelevantResults/d:Table/d:Rows/d:element",
                                           result.Document->Root());
  return result;
}

} // namespace kiv
