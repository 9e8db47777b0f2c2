/*
 * Shows one Blob container to the scan as a tree of folders and files. Next reads the folder on
 * its first call through Connect and then moves an index over the entries, and the getters answer
 * for the entry at that index. The first enumerator of a walk signs in, looks for the container
 * and turns one flat listing of names into item lists per folder. Its child enumerators share its
 * service, listing and walk cache and take their items from there. After Reset the listing is
 * dropped, and a folder already checked is asked for alone, with "/" as delimiter.
 */
#include "sources/azureblob/Kiv.Enumerators.AzureBlob.h"

#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/azureblob/Kiv.AzureBlob.RootOperations.h"
#include "sources/cloud/Kiv.HTTPStatus.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"

#include <ctime>

namespace kiv {

namespace {

using V = TViewType;

constexpr int32_t cContainerPage = 100;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

std::string WithoutTrailingSlashes(std::string pText) {
  while (!pText.empty() && pText.back() == '/') pText.pop_back();
  return pText;
}

// Every blank ends a part, so "a  b" with two blanks gives "a", "" and "b", and an empty text
// gives one empty part. ParseLastModified picks the parts by position.
std::vector<std::string> SplitAtBlanks(const std::string& pText) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t blank = pText.find(' ', start);
    parts.push_back(pText.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return parts;
}

// pName is passed apart from the blob because the entry holds the name inside its folder, not the
// full blob name. A blob without Content-Length keeps size 0.
TAzureBlobEnumerator::TEntry EntryOf(std::string pName, const TAzureBlobItem& pBlob) {
  TAzureBlobEnumerator::TEntry entry;
  entry.Name = std::move(pName);
  const std::string size = pBlob.Property("Content-Length");
  if (!size.empty()) {
    size_t used = 0;
    entry.Size = std::stoll(size, &used);
    // std::stoll stops quietly at the first character that is no digit: "12x" gives 12 with 2
    // characters used of 3, and this comparison refuses it.
    if (used != size.size()) throw EConvertError("'" + size + "' is not a valid integer value");
  }
  entry.LastModified = pBlob.Property("Last-Modified");
  entry.ContentMD5 = pBlob.Property("Content-MD5");
  return entry;
}

} // namespace

// Can be called for one page after another, as the folders already known are kept in pListing.
// With pPrefix "a/", the blob "a/b/c.txt" puts the folder "b" into the list of "a/" and the file
// "c.txt" into the list of "a/b/".
void TAzureBlobEnumerator::AddToListing(TListing& pListing, const TAzureBlobPage& pPage, const std::string& pPrefix) {
  auto& folders = pListing.Folders;
  for (const TAzureBlobItem& blob : pPage.Blobs) {
    if (blob.Name.size() <= pPrefix.size() || !blob.Name.starts_with(pPrefix)) continue;
    const std::string rest = blob.Name.substr(pPrefix.size());
    // A name with an empty part ("a//b") lies in no folder a delimiter listing shows.
    if (rest.starts_with('/') || rest.find("//") != std::string::npos) continue;
    // Gives the top folder a list once any usable name was found. Connect takes an empty Folders
    // to mean that nothing lies under the prefix.
    folders.try_emplace(pPrefix);
    // Each folder on the way is an item of its parent once.
    size_t start = 0;
    // start is where the current part of the name begins and slash is where it ends. For the rest
    // "x/y/z.txt", the passes add "x" to the top and "y" to "x/"; start is then 4, and "z.txt" is
    // left over as the file.
    for (size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/', start)) {
      const std::string parent = pPrefix + rest.substr(0, start);
      const std::string folder = pPrefix + rest.substr(0, slash + 1);
      // The insertion succeeds only the first time a folder is seen, so a thousand blobs under
      // "x/" still give the parent a single item "x", also when they arrive on different pages.
      if (folders.try_emplace(folder).second) {
        TEntry entry;
        entry.Name = rest.substr(start, slash - start);
        entry.Folder = true;
        folders[parent].push_back(std::move(entry));
      }
      start = slash + 1;
    }
    // A name ending in "/" marks its folder and is no item of it.
    if (start < rest.size()) folders[pPrefix + rest.substr(0, start)].push_back(EntryOf(rest.substr(start), blob));
  }
}

// When the root enumerator reads the same container, its service and walk cache are taken over,
// and pAccountName and pAccessKey are not used. A root of another container is passed by, because
// a service is bound to its container.
TAzureBlobEnumerator::TAzureBlobEnumerator(const std::string& pAccountName, const std::string& pAccessKey,
                                           const std::string& pContainerName, const std::string& pFolderPath,
                                           const THierarchicalEnumeratorOptions& pOptions)
    : TAzureBlobEnumerator(nullptr, pContainerName, pFolderPath, pOptions) {
  if (auto* root = dynamic_cast<TAzureBlobEnumerator*>(pOptions.RootEnumerator.Get());
      root && root != this && root->fContainerName == pContainerName) {
    fRemoteStorageService = root->fRemoteStorageService;
    fWalkCache = root->fWalkCache;
  }
  if (!fWalkCache) fWalkCache = std::make_shared<TWalkCache>();
  if (!fRemoteStorageService)
    fRemoteStorageService = Make<TAzureRemoteStorageService>(pAccountName, pAccessKey, pContainerName);
}

TAzureBlobEnumerator::TAzureBlobEnumerator(Ref<IAzureStorageService> pService, const std::string& pContainerName,
                                           const std::string& pFolderPath,
                                           const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumeratorUnix(pOptions), fRemoteStorageService(std::move(pService)),
      fContainerName(pContainerName), fPath(pFolderPath), fWalkCache(std::make_shared<TWalkCache>()) {}

// Returns nullptr for a path that is not a Blob URL or names no single container. Otherwise pPath
// is rewritten without account name and key, while the enumerator still gets the account name for
// the sign-in.
Ref<IHierarchicalEnumerator> TAzureBlobEnumerator::CreateForPath(std::string& pPath,
                                                                 const THierarchicalEnumeratorOptions& pOptions) {
  TURL url;
  if (!TURL::IsURL(pPath) || !TURL::TryParse(pPath, url) || !TAzureRemoteStorageService::IsValid(url)) return nullptr;
  if (!SameText(url.Protocol, "azureblob")) url = TAzureRemoteStorageService::ConvertToInternalURL(url);
  if (url.Host.empty() || url.Host == "*") return nullptr;
  url.Protocol = "azureblob";
  url.Host = LowerCaseText(url.Host);
  if (!url.Password.empty()) {
    // The key is a login of this run: shown paths, the history and tasks never carry it.
    TURL login = url;
    // Must run before the password is cleared below. The enumerator is created with an empty key,
    // so the stored login is what carries the key on.
    if (!login.Username.empty()) TUserLoginHelper::StoreCredentials(login, false);
    url.Password.clear();
  }
  TURL shown = url;
  shown.Username.clear();
  pPath = shown.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials});
  return Make<TAzureBlobEnumerator>(url.Username, std::string(), url.Host,
                                    TAzureRemoteStorageService::ExtractSubPath(url), pOptions);
}

// Fills fEntries in one of three ways: from a listing handed down by the parent, from a flat
// listing for an unchecked start folder, or from a delimiter listing. fListed is set last, so
// after an exception the following Next tries again.
void TAzureBlobEnumerator::Connect() {
  fRemoteStorageService->Authenticate(false);
  if (!fChecked) {
    std::unique_ptr<TAzureBlobClient> client = fRemoteStorageService->GetBlobService();
    bool found = false;
    std::string marker;
    try {
      do {
        TRESTResponse response = client->ListContainers(marker, cContainerPage, true);
        TAzureRemoteStorageService::CheckResponse(response, "The containers could not be listed");
        TAzureContainerPage page = TAzureBlobClient::ParseContainerList(response.Body);
        for (const TAzureContainerItem& container : page.Containers)
          if (container.Name == fContainerName) found = true;
        // An empty marker ends the loop, either because the container was found or because the
        // service has no further page.
        marker = found ? std::string() : page.NextMarker;
      } while (!marker.empty());
    } catch (const ERequestError& e) {
      // Status 0 stands for a request without an HTTP answer and becomes a system network error.
      // Failures with a real status, such as a refused login, pass through unchanged.
      if (e.StatusCode() != 0) throw;
      throw EOSError::CreateWithMessage(e.Message(), cErrorInternetCannotConnect);
    } catch (const EAzureXMLError& e) {
      throw EOSError::CreateWithMessage(e.Message(), cErrorInternetConnectionReset);
    }
    if (!found)
      throw EOSError("The selected container does not exist or cannot be accessed with the provided credentials: " +
                         fContainerName,
                     0);
  }
  fEntries.clear();
  // Tested before fChecked, because a child has both set and would otherwise send a request of its
  // own.
  if (fListing) {
    // Items of the walk's one listing.
    fEntries = fListing->TakeFolder(fPath);
    fWalkCache->Forget(fListing);
  } else if (!fChecked) {
    std::shared_ptr<TListing> listing = fWalkCache->TakeFresh(fPath);
    if (!listing) {
      listing = std::make_shared<TListing>();
      // Page by page: only the few values of each item stay, not the answers.
      fRemoteStorageService->ListPages(fPath, {},
                                       [&](TAzureBlobPage& pPage) { AddToListing(*listing, pPage, fPath); });
      // 3 is the system's code for a path not found. An empty container is valid, so only a named
      // folder with nothing under it fails.
      if (!fPath.empty() && listing->Folders.empty()) throw EOSError::CreateWithPath(3, GetEnumeratedPath());
      fWalkCache->Keep(listing, fPath);
    }
    fListing = listing;
    fEntries = fListing->TopFolder(fPath);
  } else {
    // With "/" the service returns the blobs directly in the folder and folds deeper names into
    // prefixes. For fPath "a/", "a/x.txt" becomes the file "x.txt" and the prefix "a/b/" the
    // folder "b".
    const TAzureBlobPage page = fRemoteStorageService->ListAll(fPath, "/");
    fEntries.reserve(page.Blobs.size() + page.Prefixes.size());
    for (const TAzureBlobItem& blob : page.Blobs) {
      // A blob named like the folder itself (a marker some tools write) is no item of it.
      if (blob.Name.size() <= fPath.size() || !blob.Name.starts_with(fPath)) continue;
      std::string rest = blob.Name.substr(fPath.size());
      if (rest.find('/') != std::string::npos) continue;
      fEntries.push_back(EntryOf(std::move(rest), blob));
    }
    for (const std::string& prefix : page.Prefixes) {
      if (prefix.size() <= fPath.size() || !prefix.starts_with(fPath)) continue;
      std::string rest = WithoutTrailingSlashes(prefix.substr(fPath.size()));
      // "a//b" gives the prefix "a//": an empty name would stand for the folder itself.
      if (rest.empty() || rest.find('/') != std::string::npos) continue;
      TEntry folder;
      folder.Name = std::move(rest);
      folder.Folder = true;
      fEntries.push_back(std::move(folder));
    }
  }
  fChecked = true;
  fListed = true;
}

// The index starts at -1, before the first entry. At the end it is set to the number of entries,
// so Current gives nullptr and further calls keep returning false.
bool TAzureBlobEnumerator::Next() {
  if (!fListed) Connect();
  if (fCurrentIndex + 1 < static_cast<int64_t>(fEntries.size())) {
    ++fCurrentIndex;
    return true;
  }
  fCurrentIndex = static_cast<int64_t>(fEntries.size());
  return false;
}

// fChecked is kept, so a folder that was read before is listed again without searching the
// containers once more.
void TAzureBlobEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumeratorUnix::Reset(pFlags);
  fCurrentIndex = -1;
  fListed = false;
  fEntries.clear();
  // Read again, a folder asks the service, not what the walk was told.
  fListing.reset();
}

// The pointer leads into fEntries and is valid only until Reset or Connect changes that vector.
const TAzureBlobEnumerator::TEntry* TAzureBlobEnumerator::Current() const {
  return fCurrentIndex >= 0 && fCurrentIndex < static_cast<int64_t>(fEntries.size())
             ? &fEntries[static_cast<size_t>(fCurrentIndex)]
             : nullptr;
}

Ref<IHierarchicalEnumerator> TAzureBlobEnumerator::GetChildHierarchicalEnumerator() {
  const TEntry* entry = Current();
  if (!entry || !entry->Folder) return nullptr;
  // The added "/" keeps the rule that a folder path is empty or ends in "/"; prefix tests and
  // listing keys depend on it.
  auto child =
      Make<TAzureBlobEnumerator>(fRemoteStorageService, fContainerName, fPath + entry->Name + "/", GetOptions());
  // It came from this listing: the container and the folder exist.
  child->fChecked = true;
  // Null when this folder was read again after Reset; the child then also asks the service with a
  // delimiter listing.
  child->fListing = fListing;
  child->fWalkCache = fWalkCache;
  return child;
}

std::string TAzureBlobEnumerator::GetObjectName() {
  const TEntry* entry = Current();
  return entry ? entry->Name : std::string();
}

std::string TAzureBlobEnumerator::GetEnumeratedPath() {
  TURL url;
  url.Protocol = "azureblob";
  url.Host = fContainerName;
  url.Path = "/" + WithoutTrailingSlashes(fPath);
  return url.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials});
}

// GetEnumeratedPath already returns URL text, so the name has to be encoded before it is appended.
std::string TAzureBlobEnumerator::GetFullPath() {
  return IncludeTrailingPathDelimiter(GetEnumeratedPath()) + TURL::EncodePathWithoutLeadingDelim(GetObjectName());
}

bool TAzureBlobEnumerator::IsFolder() {
  const TEntry* entry = Current();
  return entry && entry->Folder;
}

int64_t TAzureBlobEnumerator::GetSize() {
  const TEntry* entry = Current();
  return entry && !entry->Folder ? entry->Size : 0;
}

// A blob takes what it holds; the service tells no allocation.
int64_t TAzureBlobEnumerator::GetAllocated() { return GetSize(); }

// Parts are used by position: 1 is the day, 2 the month, 3 the year, 4 the time. Too few parts or
// an unknown month raise EOSError, while a malformed or too large number gives an empty file time.
// "Mon, 02 Jan 2006 15:04:05 GMT" gives the Unix time 1136214245.
TKivFileTime TAzureBlobEnumerator::ParseLastModified(const std::string& pValue) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::vector<std::string> parts = SplitAtBlanks(pValue);
  if (parts.size() < 6) throw EOSError("The following date time did not match the expected format: " + pValue, 0);
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (SameText(parts[2], months[i])) month = i + 1;
  if (month == 0) throw EOSError("Month was not found: " + parts[2], 0);
  struct tm utc {};
  int hour = 0, minute = 0, second = 0;
  char tail = 0;
  // The extra %c catches text behind the seconds: "15:04:05" fills three values, "15:04:05x" fills
  // four and is refused.
  if (std::sscanf(parts[4].c_str(), "%d:%d:%d%c", &hour, &minute, &second, &tail) != 3) return TKivFileTime();
  char* end = nullptr;
  const long day = std::strtol(parts[1].c_str(), &end, 10);
  if (*end || day < 1 || day > 31) return TKivFileTime();
  const long year = std::strtol(parts[3].c_str(), &end, 10);
  // File times count from the year 1601, so earlier years are refused. Second 60 is let through
  // for leap seconds.
  if (*end || year < 1601 || hour > 23 || minute > 59 || second > 60) return TKivFileTime();
  // struct tm counts years from 1900 and months from 0, so January 2006 is stored as 106 and 0.
  utc.tm_year = static_cast<int>(year) - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = static_cast<int>(day);
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // HTTP dates are always GMT: the instant is the same wherever the program runs.
  return TKivFileTime::FromUnixTime(static_cast<int64_t>(timegm(&utc)), 0);
}

// A folder is only a name prefix and has no date of its own, so it gets an empty file time.
TKivFileTime TAzureBlobEnumerator::GetLastChangeDate() {
  const TEntry* entry = Current();
  if (!entry || entry->Folder) return TKivFileTime();
  return ParseLastModified(entry->LastModified);
}

TAttributes TAzureBlobEnumerator::GetAttributes() {
  const TEntry* entry = Current();
  TAttributes attributes(0);
  if (entry && entry->Folder) attributes.Include(TAttributes::Directory);
  return attributes;
}

std::string TAzureBlobEnumerator::MD5Text(const std::string& pBase64) {
  std::string bytes;
  if (pBase64.empty() || !Base64Decode(pBase64, bytes) || bytes.size() != 16) return {};
  static const char hex[] = "0123456789abcdef";
  std::string text;
  // The bytes must be unsigned: a negative char would give an index outside the table. The byte
  // 0xAB becomes "ab".
  for (unsigned char c : bytes) {
    text += hex[c >> 4];
    text += hex[c & 15];
  }
  return text;
}

std::string TAzureBlobEnumerator::GetFormattedString(const TMetaData& pViewType) {
  const TEntry* entry = Current();
  if (pViewType == VT(V::vt_MD5)) return entry && !entry->Folder ? MD5Text(entry->ContentMD5) : "";
  return TBaseHierarchicalEnumeratorUnix::GetFormattedString(pViewType);
}

// The added column is the one that GetFormattedString answers itself; the base class handles the
// others.
TMetaDataArray TAzureBlobEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = TBaseHierarchicalEnumeratorUnix::GetSupportedMetaData();
  columns.push_back(VT(V::vt_MD5));
  return columns;
}

Ref<IRemoteStorageService> TAzureBlobEnumerator::GetRemoteStorageService() { return fRemoteStorageService; }

// The types behind the prefix are registered with the constructor arguments they are created from,
// so a changed constructor needs its list here changed too.
void TAzureBlobEnumerator::Register() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TAzureBlobEnumerator>("TAzureBlobEnumerator"), true);
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TAzureBlobRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TAzureBlobOperations, Ref<IHierarchicalRoot>>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRemoteStorageService, TAzureRemoteStorageService, std::string>(ProtocolPrefix());
}

} // namespace kiv
