#include "sources/s3/Kiv.Enumerators.S3.h"

#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"

#include <strings.h>

namespace kiv {

namespace {

using V = TViewType;
using A = TShellAction;
using H = THierarchicalObjectType;

TMetaData S3Column(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

bool StartsWithText(std::string_view pText, std::string_view pPrefix) {
  return pText.size() >= pPrefix.size() && strncasecmp(pText.data(), pPrefix.data(), pPrefix.size()) == 0;
}

std::string WithoutPrefix(const std::string& pText, const std::string& pPrefix) {
  return StartsWithText(pText, pPrefix) ? pText.substr(pPrefix.size()) : pText;
}

std::string TrimChar(std::string pText, char pChar) {
  while (!pText.empty() && pText.front() == pChar) pText.erase(0, 1);
  while (!pText.empty() && pText.back() == pChar) pText.pop_back();
  return pText;
}

// The keys of a target go to this run's login store, and the target keeps none.
void MoveKeysToLoginStore(std::string& pPath, TURL& pUrl, const std::string& pHost) {
  if (pUrl.Username.empty()) return;
  TURL login = pUrl;
  login.Host = pHost;
  login.Port = 0;
  const size_t colon = pHost.rfind(':');
  if (colon != std::string::npos && pHost.find(']', colon) == std::string::npos &&
      pHost.find_first_not_of("0123456789", colon + 1) == std::string::npos && colon + 1 < pHost.size()) {
    login.Host = pHost.substr(0, colon);
    login.Port = static_cast<uint32_t>(std::stoul(pHost.substr(colon + 1)));
  }
  if (!login.Password.empty()) TUserLoginHelper::StoreCredentials(login, false);
  pPath = TURL::StripCredentials(pPath);
}

std::string EndpointOf(const TURL& pUrl) {
  return pUrl.Port != 0 ? pUrl.Host + ":" + std::to_string(pUrl.Port) : pUrl.Host;
}

std::string SchemeOf(const TURL& pUrl) {
  std::string value = pUrl.GetParameterValueByName("scheme");
  return SameText(value, "http") || SameText(value, "https") ? value : std::string();
}

} // namespace

// ---- TAmazonS3Enumerator --------------------------------------------------------------------------

TAmazonS3Enumerator::TAmazonS3Enumerator(Ref<TS3BaseService> pService, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumeratorUnix(pOptions), fService(std::move(pService)) {}

std::string TAmazonS3Enumerator::GetProtocolPrefix() { return fService && fService->IsCompatible() ? "s3c:" : "s3:"; }

void TAmazonS3Enumerator::Connect() { fService->Authenticate(false); }

Ref<TS3BaseService> TAmazonS3Enumerator::ServiceOfRoot(const THierarchicalEnumeratorOptions& pOptions,
                                                       const std::string& pBucket) {
  auto* root = dynamic_cast<TAmazonS3Enumerator*>(pOptions.RootEnumerator.Get());
  if (!root || !root->fService) return nullptr;
  if (root->fService->GetBucketName() == pBucket) return root->fService;
  Ref<TS3BaseService> clone = root->fService->Clone();
  clone->SetBucket(pBucket, {});
  return clone;
}

void TAmazonS3Enumerator::Register() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TAmazonS3FolderEnumerator>("TAmazonS3FolderEnumerator"), true);
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TS3CompatibleFolderEnumerator>("TS3CompatibleFolderEnumerator"), true);
  for (const char* prefix : {"s3:", "s3c:"}) {
    TKivGlobalContainer::RegisterType<IHierarchicalRoot, TAmazonS3Root, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                      std::string>(prefix);
    TKivGlobalContainer::RegisterType<IRootOperations, TAamazonS3Operations, Ref<IHierarchicalRoot>>(prefix);
  }
}

// ---- The bucket list ------------------------------------------------------------------------------

Ref<IHierarchicalEnumerator> TAmazonS3BucketsEnumerator::CreateForPath(std::string& pPath,
                                                                       const THierarchicalEnumeratorOptions& pOptions) {
  TURL url;
  if (!StartsWithText(pPath, "s3:") || StartsWithText(pPath, "s3c:") || !TURL::TryParse(pPath, url)) return nullptr;
  if (!(url.Host.empty() || url.Host == "*" || SameText(url.Host, GetS3PublicHost())) ||
      !TrimChar(url.Path, '/').empty())
    return nullptr;
  MoveKeysToLoginStore(pPath, url, GetS3PublicHost());
  Ref<TS3BaseService> service = ServiceOfRoot(pOptions, {});
  if (!service) service = Make<TAmazonRemoteStorageService>(std::string(), std::string(), std::string());
  return Make<TAmazonS3BucketsEnumerator>(service, pOptions);
}

std::string TAmazonS3BucketsEnumerator::GetEnumeratedPath() { return fService->StorageRootURL(); }

void TAmazonS3BucketsEnumerator::Connect() {
  TAmazonS3Enumerator::Connect();
  fBuckets = std::make_unique<std::vector<std::string>>(fService->ListBuckets());
}

bool TAmazonS3BucketsEnumerator::Next() {
  if (!fBuckets) Connect();
  if (!fBuckets) return false;
  ++fCurrentIndex;
  if (fCurrentIndex >= static_cast<int32_t>(fBuckets->size())) {
    Reset(THierarchicalEnumeratorFlags{THierarchicalEnumeratorFlag::heoDefault});
    return false;
  }
  return true;
}

void TAmazonS3BucketsEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fBuckets.reset();
  fCurrentIndex = -1;
  TAmazonS3Enumerator::Reset(pFlags);
}

std::string TAmazonS3BucketsEnumerator::GetObjectName() {
  if (!fBuckets || fCurrentIndex < 0 || fCurrentIndex >= static_cast<int32_t>(fBuckets->size())) return {};
  const std::string& line = (*fBuckets)[static_cast<size_t>(fCurrentIndex)];
  return line.substr(0, line.find('='));
}

std::string TAmazonS3BucketsEnumerator::GetFullPath() { return fService->URLOf(GetObjectName(), {}); }

TAttributes TAmazonS3BucketsEnumerator::GetAttributes() {
  TAttributes attributes(0);
  attributes.Include(TAttributes::Directory);
  return attributes;
}

std::string TAmazonS3BucketsEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == S3Column(V::vt_FileType)) return "Bucket";
  if (pViewType == S3Column(V::vt_ProtocolPrefix)) return GetProtocolPrefix();
  return TAmazonS3Enumerator::GetFormattedString(pViewType);
}

Ref<IHierarchicalEnumerator> TAmazonS3BucketsEnumerator::GetChildHierarchicalEnumerator() {
  const std::string name = GetObjectName();
  if (name.empty()) return nullptr;
  Ref<TS3BaseService> clone = fService->Clone();
  clone->SetBucket(name, {});
  if (fService->IsCompatible()) return Make<TS3CompatibleFolderEnumerator>(std::string(), clone, GetOptions());
  return Make<TAmazonS3FolderEnumerator>(std::string(), clone, GetOptions());
}

// ---- One folder of a bucket -----------------------------------------------------------------------

TAmazonS3FolderEnumerator::TAmazonS3FolderEnumerator(const std::string& pPath, Ref<TS3BaseService> pService,
                                                     const THierarchicalEnumeratorOptions& pOptions)
    : TAmazonS3Enumerator(std::move(pService), pOptions) {
  SetPath(pPath);
  if (auto* root = dynamic_cast<TAmazonS3FolderEnumerator*>(pOptions.RootEnumerator.Get());
      root && root != this && root->fService == fService)
    fWalkCache = root->fWalkCache;
  if (!fWalkCache) fWalkCache = std::make_shared<TWalkCache>();
}

void TAmazonS3FolderEnumerator::AddToListing(TListing& pListing, TAmazonBucketResult& pPage,
                                             const std::string& pPrefix) {
  auto& folders = pListing.Folders;
  folders.try_emplace(pPrefix);
  for (TAmazonObjectResult& object : pPage.Objects) {
    if (object.Name.size() <= pPrefix.size() || !object.Name.starts_with(pPrefix)) continue;
    const std::string rest = object.Name.substr(pPrefix.size());
    // Each folder on the way is an item of its parent once. An empty part ("a//b") ends the way
    // where a delimiter listing ends it: "a" is a folder, nothing lies below it from this key.
    size_t start = 0;
    bool reachable = true;
    for (size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/', start)) {
      if (slash == start) {
        reachable = false;
        break;
      }
      const std::string folder = pPrefix + rest.substr(0, slash + 1);
      if (folders.try_emplace(folder).second) {
        TEntry entry;
        entry.Object.Name = rest.substr(start, slash - start);
        entry.Folder = true;
        folders[pPrefix + rest.substr(0, start)].push_back(std::move(entry));
      }
      start = slash + 1;
    }
    // A key ending in "/" is a folder object: it marks its folder and is no item of it.
    if (!reachable || start >= rest.size()) continue;
    TEntry entry;
    entry.Object = std::move(object);
    entry.Object.Name = rest.substr(start);
    folders[pPrefix + rest.substr(0, start)].push_back(std::move(entry));
  }
}

void TAmazonS3FolderEnumerator::SetPath(const std::string& pPath) {
  fPath = pPath;
  while (!fPath.empty() && fPath.front() == '/') fPath.erase(0, 1);
  if (!fPath.empty() && fPath.back() != '/') fPath += '/';
}

Ref<IHierarchicalEnumerator> TAmazonS3FolderEnumerator::CreateForPath(std::string& pPath,
                                                                      const THierarchicalEnumeratorOptions& pOptions) {
  if (!StartsWithText(pPath, "s3:") || !TAmazonRemoteStorageService::IsS3CompatibleAddress(pPath)) return nullptr;
  TURL url;
  if (!TURL::TryParse(pPath, url)) throw EOSError::CreateWithPath(50, TURL::StripCredentials(pPath));
  std::string bucket, key;
  TS3BaseService::SplitItemURL(pPath, bucket, key);
  if (bucket.empty() || bucket == "*") return TAmazonS3BucketsEnumerator::CreateForPath(pPath, pOptions);
  MoveKeysToLoginStore(pPath, url, GetS3PublicHost());
  Ref<TS3BaseService> service = ServiceOfRoot(pOptions, bucket);
  if (!service) service = Make<TAmazonRemoteStorageService>(std::string(), std::string(), bucket);
  return Make<TAmazonS3FolderEnumerator>(key, service, pOptions);
}

Ref<IHierarchicalEnumerator> TS3CompatibleBucketEnumerator::CreateForPath(
    std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  TURL url;
  if (!TURL::TryParse(pPath, url)) return nullptr;
  const std::string endpoint = EndpointOf(url);
  MoveKeysToLoginStore(pPath, url, endpoint);
  Ref<TS3BaseService> service = ServiceOfRoot(pOptions, {});
  if (!service)
    service = Make<TS3CompatibleRemoteStorageService>(endpoint, std::string(), std::string(), std::string(),
                                                      std::string(), SchemeOf(url));
  return Make<TS3CompatibleBucketEnumerator>(service, pOptions);
}

Ref<IHierarchicalEnumerator> TS3CompatibleFolderEnumerator::CreateForPath(
    std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  TURL url;
  if (!TS3CompatibleRemoteStorageService::IsS3CompatibleAddress(pPath) || !TURL::TryParse(pPath, url) ||
      url.Host.empty() || url.Host == "*")
    return nullptr;
  std::string bucket, key;
  TS3BaseService::SplitItemURL(pPath, bucket, key);
  if (bucket.empty() || bucket == "*") return TS3CompatibleBucketEnumerator::CreateForPath(pPath, pOptions);
  const std::string endpoint = EndpointOf(url);
  MoveKeysToLoginStore(pPath, url, endpoint);
  Ref<TS3BaseService> service = ServiceOfRoot(pOptions, bucket);
  if (!service)
    service = Make<TS3CompatibleRemoteStorageService>(endpoint, std::string(), std::string(), std::string(), bucket,
                                                      SchemeOf(url));
  return Make<TS3CompatibleFolderEnumerator>(key, service, pOptions);
}

std::string TAmazonS3FolderEnumerator::GetEnumeratedPath() {
  // Without the trailing "/", as the paths of local folders are written.
  return fService->URLOf(fService->GetBucketName(), fPath.empty() ? std::string() : fPath.substr(0, fPath.size() - 1));
}

void TAmazonS3FolderEnumerator::CheckPage(const std::unique_ptr<TAmazonBucketResult>& pPage,
                                          TCloudResponseInfo& pResponse) {
  if (!pPage) {
    if (pResponse.StatusCode == 404) throw EOSError::CreateWithPath(3, fPath.empty() ? GetEnumeratedPath() : fPath);
    TS3BaseService::CheckResponse(pResponse);
    throw EOSError::CreateWithMessage("No bucket result was returned for path: " + fPath +
                                          "\r\nResponse: " + pResponse.StatusMessage + "\r\n" + pResponse.HeadersText(),
                                      1);
  }
  TS3BaseService::CheckResponse(pResponse);
}

void TAmazonS3FolderEnumerator::LoadPage(const std::string& pMarker) {
  Connect();
  TCloudResponseInfo response;
  fBucketResult = fService->GetBucket(fPath, response, pMarker, false);
  CheckPage(fBucketResult, response);
}

void TAmazonS3FolderEnumerator::ListWalk(TListing& pListing) {
  Connect();
  std::string marker;
  for (;;) {
    TCloudResponseInfo response;
    std::unique_ptr<TAmazonBucketResult> page = fService->GetKeysBelow(fPath, response, marker);
    CheckPage(page, response);
    // Page by page: only the items' values stay, not the answers.
    AddToListing(pListing, *page, fPath);
    if (!page->IsTruncated || page->Marker.empty()) break;
    // A store that names the same page again would be asked for ever.
    if (page->Marker == marker)
      throw EOSError::CreateWithMessage("The listing of " + GetEnumeratedPath() + " did not go on after " + marker, 1);
    marker = page->Marker;
  }
}

void TAmazonS3FolderEnumerator::TakeFromWalk() {
  fEntries.clear();
  if (fListing) {
    fEntries = fListing->TakeFolder(fPath);
    fWalkCache->Forget(fListing);
  } else {
    std::shared_ptr<TListing> listing = fWalkCache->TakeFresh(fPath);
    if (!listing) {
      listing = std::make_shared<TListing>();
      ListWalk(*listing);
      fWalkCache->Keep(listing, fPath);
    }
    fListing = listing;
    fEntries = fListing->TopFolder(fPath);
  }
  fWalked = true;
  fInWalk = true;
  fEntryIndex = -1;
}

bool TAmazonS3FolderEnumerator::Next() {
  if (!fWalked) TakeFromWalk();
  if (fInWalk) {
    if (fEntryIndex + 1 < static_cast<int64_t>(fEntries.size())) {
      ++fEntryIndex;
      fCurrentObjectName = fEntries[static_cast<size_t>(fEntryIndex)].Object.Name;
      return true;
    }
    fEntryIndex = static_cast<int64_t>(fEntries.size());
    fCurrentObjectName.clear();
    // The sub-folders were made and hold the listing as long as they need it.
    fListing.reset();
    return false;
  }
  for (;;) {
    if (!fBucketResult) LoadPage({});
    if (fCurrentObjectIndex < 0 && fCurrentFolderIndex < static_cast<int32_t>(fBucketResult->Prefixes.size()) - 1) {
      ++fCurrentFolderIndex;
      std::string name =
          WithoutPrefix(TrimChar(fBucketResult->Prefixes[static_cast<size_t>(fCurrentFolderIndex)], '/') + "/", fPath);
      name = TrimChar(name, '/');
      fCurrentObjectName = name.substr(0, name.find('/'));
      if (fCurrentObjectName.empty()) continue;
      return true;
    }
    if (fCurrentObjectIndex >= static_cast<int32_t>(fBucketResult->Objects.size()) - 1) {
      if (fBucketResult->IsTruncated && !fBucketResult->Marker.empty()) {
        const std::string marker = fBucketResult->Marker;
        Reset(THierarchicalEnumeratorFlags{THierarchicalEnumeratorFlag::heoDefault});
        LoadPage(marker);
        continue;
      }
      Reset(THierarchicalEnumeratorFlags{THierarchicalEnumeratorFlag::heoDefault});
      return false;
    }
    ++fCurrentObjectIndex;
    fCurrentObjectName = WithoutPrefix(fBucketResult->Objects[static_cast<size_t>(fCurrentObjectIndex)].Name, fPath);
    // The folder object of this folder itself.
    if (fCurrentObjectName.empty()) continue;
    return true;
  }
}

void TAmazonS3FolderEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TAmazonS3Enumerator::Reset(pFlags);
  fCurrentFolderIndex = -1;
  fCurrentObjectIndex = -1;
  fBucketResult.reset();
  fCurrentObjectName.clear();
  // Read again, a folder asks the store, not what the walk was told.
  fInWalk = false;
  fListing.reset();
  fEntries.clear();
  fEntryIndex = -1;
}

const TAmazonS3FolderEnumerator::TEntry* TAmazonS3FolderEnumerator::CurrentEntry() const {
  return fInWalk && fEntryIndex >= 0 && fEntryIndex < static_cast<int64_t>(fEntries.size())
             ? &fEntries[static_cast<size_t>(fEntryIndex)]
             : nullptr;
}

const TAmazonObjectResult* TAmazonS3FolderEnumerator::CurrentObject() const {
  if (fInWalk) {
    const TEntry* entry = CurrentEntry();
    return entry && !entry->Folder ? &entry->Object : nullptr;
  }
  if (!fBucketResult || fCurrentObjectIndex < 0 ||
      fCurrentObjectIndex >= static_cast<int32_t>(fBucketResult->Objects.size()))
    return nullptr;
  return &fBucketResult->Objects[static_cast<size_t>(fCurrentObjectIndex)];
}

std::string TAmazonS3FolderEnumerator::GetObjectName() { return fCurrentObjectName; }

std::string TAmazonS3FolderEnumerator::GetFullPath() {
  return fService->URLOf(fService->GetBucketName(), fPath + fCurrentObjectName);
}

TAttributes TAmazonS3FolderEnumerator::GetAttributes() {
  TAttributes attributes(0);
  if (fInWalk ? CurrentEntry() && CurrentEntry()->Folder : fCurrentObjectIndex < 0)
    attributes.Include(TAttributes::Directory);
  return attributes;
}

bool TAmazonS3FolderEnumerator::IsFolder() {
  if (fInWalk) return CurrentEntry() && CurrentEntry()->Folder;
  return fBucketResult && fCurrentObjectIndex < 0;
}

int64_t TAmazonS3FolderEnumerator::GetSize() {
  const TAmazonObjectResult* object = CurrentObject();
  return object ? object->Size : 0;
}

int64_t TAmazonS3FolderEnumerator::GetAllocated() {
  int64_t size = GetSize();
  if (CurrentObject() && GetFlags().Contains(THierarchicalEnumeratorFlag::heoTrackSharepointFileVersions))
    size += fService->CountVersions(GetEnumeratedPath(), fCurrentObjectName).Size;
  return size;
}

TKivFileTime TAmazonS3FolderEnumerator::GetLastChangeDate() {
  const TAmazonObjectResult* object = CurrentObject();
  if (!object) return TKivFileTime();
  // Kept as the UTC moment the store names.
  TKivFileTime time;
  try {
    time.AssignFromISO(object->LastModified);
  } catch (const std::exception&) {
    return TKivFileTime();
  }
  return time;
}

std::string TAmazonS3FolderEnumerator::GetOwner() {
  const TAmazonObjectResult* object = CurrentObject();
  if (!object) return {};
  return object->OwnerDisplayName.empty() ? object->OwnerID : object->OwnerDisplayName;
}

std::string TAmazonS3FolderEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == S3Column(V::vt_ProtocolPrefix)) return GetProtocolPrefix();
  if (const TAmazonObjectResult* object = CurrentObject()) {
    if (pViewType == S3Column(V::vt_Version)) return object->VersionId;
    if (pViewType == S3Column(V::vt_MD5)) return TrimChar(object->ETag, '"');
    if (pViewType == S3Column(V::vt_Owner)) return GetOwner();
    if (pViewType == S3Column(V::vt_Description)) return object->StorageClass;
    if (pViewType == S3Column(V::vt_VersionCount))
      return std::to_string(fService->CountVersions(GetEnumeratedPath(), fCurrentObjectName).Count);
  }
  return TAmazonS3Enumerator::GetFormattedString(pViewType);
}

int64_t TAmazonS3FolderEnumerator::GetPlainValue(const TMetaData& pViewType) {
  if (pViewType == S3Column(V::vt_VersionCount) && !fCurrentObjectName.empty())
    return fService->CountVersions(GetEnumeratedPath(), fCurrentObjectName).Count;
  return TAmazonS3Enumerator::GetPlainValue(pViewType);
}

TMetaDataArray TAmazonS3FolderEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = TAmazonS3Enumerator::GetSupportedMetaData();
  for (V column : {V::vt_Version, V::vt_MD5, V::vt_Owner, V::vt_Description}) columns.push_back(S3Column(column));
  return columns;
}

Ref<IHierarchicalEnumerator> TAmazonS3FolderEnumerator::GetChildHierarchicalEnumerator() {
  if (fInWalk ? !CurrentEntry() || !CurrentEntry()->Folder : fCurrentObjectIndex >= 0) return nullptr;
  if (fCurrentObjectName.empty()) return nullptr;
  Ref<TAmazonS3FolderEnumerator> child;
  if (fService->IsCompatible())
    child = Make<TS3CompatibleFolderEnumerator>(fPath + fCurrentObjectName, fService, GetOptions());
  else child = Make<TAmazonS3FolderEnumerator>(fPath + fCurrentObjectName, fService, GetOptions());
  child->fWalkCache = fWalkCache;
  // Within a walk the child takes its items from the walk's listing; the child of a folder read
  // again asks the store for its own.
  child->fWalked = !fInWalk;
  child->fListing = fListing;
  return child;
}

// ---- Root operations ------------------------------------------------------------------------------

TAamazonS3Operations::TAamazonS3Operations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

Ref<TS3BaseService> TAamazonS3Operations::ServiceFor(const std::string& pBucket) {
  Ref<TS3BaseService> service;
  if (fRoot)
    if (auto provider = Query<IRemoteStorageServiceProvider>(fRoot))
      service = Ref<TS3BaseService>(dynamic_cast<TS3BaseService*>(provider->GetRemoteStorageService().Get()));
  if (!service) throw EInvalidOperation("The items of a bucket are reached through the scan of the bucket.");
  Ref<TS3BaseService> clone = service->Clone();
  clone->SetBucket(pBucket, {});
  return clone;
}

bool TAamazonS3Operations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  const H type = pObject ? pObject->GetHierarchicalObjectType() : H::htFolder;
  switch (pCommand.fCommand) {
  case A::saCopyPath: return true;
  case A::saDeleteNoUndo: return pObject && (type == H::htFile || type == H::htFolder);
  case A::saCreateNewFolder: return type == H::htFolder;
  case A::saRename: return !pObject || type == H::htFile;
  default: return false;
  }
}

bool TAamazonS3Operations::FolderHasEntries(const Ref<TS3BaseService>& pService, const std::string& pPrefix) {
  TCloudResponseInfo response;
  std::unique_ptr<TAmazonBucketResult> page = pService->GetBucket(pPrefix, response, {}, false);
  if (!page) {
    if (response.StatusCode == 404) return false;
    TS3BaseService::CheckResponse(response);
    return false;
  }
  TS3BaseService::CheckResponse(response);
  if (!page->Prefixes.empty()) return true;
  for (const TAmazonObjectResult& object : page->Objects)
    if (object.Name != pPrefix) return true;
  return false;
}

void TAamazonS3Operations::DeleteFolderContents(const Ref<TS3BaseService>& pService, const std::string& pPrefix) {
  // The whole listing first: deleting while paging would move the markers.
  std::vector<std::string> folders, keys;
  std::string marker;
  for (;;) {
    TCloudResponseInfo response;
    std::unique_ptr<TAmazonBucketResult> page = pService->GetBucket(pPrefix, response, marker, false);
    TS3BaseService::CheckResponse(response);
    if (!page) break;
    for (const std::string& folder : page->Prefixes)
      if (folder != pPrefix) folders.push_back(folder);
    for (const TAmazonObjectResult& object : page->Objects)
      if (object.Name != pPrefix) keys.push_back(object.Name);
    if (!page->IsTruncated || page->Marker.empty() || page->Marker == marker) break;
    marker = page->Marker;
  }
  for (const std::string& folder : folders) {
    DeleteFolderContents(pService, folder);
    pService->DeleteKey(folder);
  }
  for (const std::string& key : keys) pService->DeleteKey(key);
}

void TAamazonS3Operations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (!pObject || !IsCommandSupported(pCommand, pObject) || pCommand.fCommand == A::saCopyPath) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  if (!IsRootLive())
    throw EInvalidOperation(pCommand.ToString(false) + ": the scan shows a saved state, not the bucket as it is.");
  std::string bucket, key;
  if (!TS3BaseService::SplitItemURL(pObject->GetFullPath(), bucket, key) || bucket.empty())
    throw EOSError::CreateWithMessage("URL could not be parsed: " + pObject->GetFullPath(), 87);
  Ref<TS3BaseService> service = ServiceFor(bucket);
  const bool folder = pObject->GetHierarchicalObjectType() == H::htFolder;
  switch (pCommand.fCommand) {
  case A::saDeleteNoUndo: {
    if (folder) {
      const std::string prefix = key.empty() || key.ends_with('/') ? key : key + "/";
      if (prefix.empty()) throw EOSError::CreateWithMessage("A bucket is not deleted from here: " + bucket, 5);
      if (FolderHasEntries(service, prefix)) DeleteFolderContents(service, prefix);
      service->DeleteKey(prefix);
    } else {
      service->DeleteKey(key);
    }
    NotifyViaRoot(pObject, TElementOperation::tvoRemove);
    return;
  }
  case A::saCreateNewFolder: {
    std::string prefix = key.empty() || key.ends_with('/') ? key : key + "/";
    service->UploadContent({}, prefix + TrimChar(pCommand.Destination, '/') + "/");
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  }
  case A::saRename: {
    if (folder) throw EOSError::CreateWithPath(50, "Folders cannot be renamed, only objects.");
    if (pCommand.Destination.empty() || pCommand.Destination.find('/') != std::string::npos)
      throw EOSError::CreateWithPath(123, pCommand.Destination);
    const std::string target =
        key.substr(0, key.rfind('/') == std::string::npos ? 0 : key.rfind('/') + 1) + pCommand.Destination;
    if (target == key) return;
    // The store would replace an object of that name without a word.
    TCloudResponseInfo probe;
    std::unique_ptr<TAmazonBucketResult> existing = service->GetBucket(target, probe, "-1-", false);
    TS3BaseService::CheckResponse(probe);
    if (existing && !existing->Objects.empty() && existing->Objects.front().Name == target)
      throw EOSError::CreateWithPath(183, service->URLOf(bucket, target));
    // The old object goes only once the store confirmed the copy.
    service->Copy(pObject->GetFullPath(), service->URLOf(bucket, target));
    service->DeleteKey(key);
    if (auto setter = QueryObject<IViewTypeSetter>(pObject))
      setter->SetValue(S3Column(V::vt_Name), TVariant(pCommand.Destination));
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  }
  default: TBaseRootOperations::ExecuteCommand(pObject, pCommand);
  }
}

bool TAamazonS3Operations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return false;
  const std::string path = pObject->GetFullPath();
  if (path.empty()) return false;
  if (SameText(path, "s3:*") || SameText(path, "s3c:*")) return true;
  std::string bucket, key;
  if (!TS3BaseService::SplitItemURL(path, bucket, key)) return false;
  if (bucket.empty()) return true;
  try {
    Ref<TS3BaseService> service = ServiceFor(bucket);
    if (service->WasCancelled()) return false;
    TCloudResponseInfo response;
    std::unique_ptr<TAmazonBucketResult> page = service->GetBucket(key, response, "-1-", false);
    if (TS3BaseService::IsErrorResponse(response)) return false;
    return page && (!page->Objects.empty() || !page->Prefixes.empty());
  } catch (const EOSError& e) {
    if (e.ErrorCode == cErrorCancelled)
      if (auto provider = Query<IRemoteStorageServiceProvider>(fRoot))
        if (auto* s3 = dynamic_cast<TS3BaseService*>(provider->GetRemoteStorageService().Get()))
          s3->SetWasCancelled(true);
    // The target is there but cannot be reached or read.
    return TSystem::IsAccessDeniedError(e.ErrorCode);
  }
}

Ref<IStream> TAamazonS3Operations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) {
  if (!pObject || pObject->GetHierarchicalObjectType() != H::htFile) return nullptr;
  if (pOptions != TStreamRetrieval::Always && pObject->GetPlainValue(S3Column(V::vt_Size)) > PreviewLimit)
    return nullptr;
  std::string bucket, key;
  if (!TS3BaseService::SplitItemURL(pObject->GetFullPath(), bucket, key)) return nullptr;
  return ServiceFor(bucket)->GetObjectStream(key);
}

} // namespace kiv
