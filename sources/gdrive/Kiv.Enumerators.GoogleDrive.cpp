#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.h"

#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"

namespace kiv {

namespace {

using V = TViewType;
using A = TShellAction;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

std::string WithTrailingSlash(std::string pPath) {
  if (!pPath.empty() && pPath.back() != '/') pPath += '/';
  return pPath;
}

// The drive path of "gdrive://…" (decoded, without leading "/"), or of a link to the own drive.
bool DrivePathOf(const std::string& pPath, std::string& pDrivePath) {
  if (!TURL::IsURL(pPath) && !TextStartsWith(pPath, "gdrive")) return false;
  if (SameText(pPath, "gdrive") || SameText(pPath, "gdrive:")) {
    pDrivePath.clear();
    return true;
  }
  TURL url;
  if (!TURL::TryParse(pPath, url) || !IsGoogleDriveURL(url)) return false;
  std::string path;
  if (SameText(url.Protocol, "gdrive")) {
    try {
      path = TURL::Decode(url.Host + url.Path);
    } catch (const EConvertError&) {
      // A broken escape is taken as written.
      path = url.Host + url.Path;
    }
  } else {
    // Links of the own drive; links of single folders need their id resolved and are no target.
    const std::string& link = url.Path;
    if (!(link.ends_with("home") || link.ends_with("/my-drive") || link.ends_with("/my-drive/"))) return false;
  }
  // "gdrive://Projects/*": the folder Projects/.
  if (path.ends_with('*')) path.pop_back();
  size_t start = path.find_first_not_of('/');
  path = start == std::string::npos ? std::string() : path.substr(start);
  pDrivePath = WithTrailingSlash(path);
  return true;
}

} // namespace

TGoogleDriveEnumerator::TGoogleDriveEnumerator(Ref<IGoogleDriveService> pService, std::string pPath,
                                               const THierarchicalEnumeratorOptions& pOptions,
                                               TGoogleDriveListingRef pListing)
    : TBaseHierarchicalEnumeratorUnix(pOptions), fService(std::move(pService)), fPath(std::move(pPath)),
      fListing(std::move(pListing)) {}

Ref<IHierarchicalEnumerator> TGoogleDriveEnumerator::CreateForPath(std::string& pPath,
                                                                   const THierarchicalEnumeratorOptions& pOptions) {
  std::string candidate = pPath;
  const std::string keyFile = TGoogleDriveService::ExtractServiceAccountPath(candidate);
  std::string drivePath;
  Ref<TGoogleDriveService> linkService;
  if (!DrivePathOf(candidate, drivePath)) {
    // A link of the Drive web site to one folder: the folder's path comes from the server.
    TURL url;
    if (!TURL::TryParse(candidate, url) || SameText(url.Protocol, "gdrive") || !IsGoogleDriveURL(url)) return nullptr;
    linkService = Make<TGoogleDriveService>(TGoogleDriveService::LoginURL());
    try {
      drivePath = WithTrailingSlash(linkService->ConvertToInternalURL(candidate).Path);
    } catch (const EArgumentException&) {
      return nullptr;
    }
  }
  // Folders below a scan's root share its service and its listing.
  // After a change made from the program the service's listing is the newer one: a renamed folder is
  // listed under its new path.
  if (auto* root = dynamic_cast<TGoogleDriveEnumerator*>(pOptions.RootEnumerator.Get())) {
    TGoogleDriveListingRef latest = root->fService->GetItems();
    return Make<TGoogleDriveEnumerator>(root->fService, drivePath, pOptions, latest ? latest : root->fListing);
  }
  TURL url;
  Ref<IGoogleDriveService> service;
  if (linkService) service = linkService;
  else if (!keyFile.empty()) service = Make<TGoogleDriveService>(keyFile);
  else if (TURL::TryParse(candidate, url) && SameText(url.Protocol, "gdrive") && !url.Username.empty())
    service = Make<TGoogleDriveService>(url);
  else service = Make<TGoogleDriveService>(TGoogleDriveService::LoginURL());
  // The target as it stays in the program: without a login.
  pPath = "gdrive://" + TURL::EncodePathWithoutLeadingDelim(drivePath);
  return Make<TGoogleDriveEnumerator>(service, drivePath, pOptions);
}

std::string TGoogleDriveEnumerator::GetEnumeratedPath() {
  return "gdrive://" + TURL::EncodePathWithoutLeadingDelim(fPath);
}

const TGoogleDriveItem* TGoogleDriveEnumerator::Current() const {
  if (!fListing || !fEntries || fCurrentIndex < 0 || fCurrentIndex >= fEntryCount) return nullptr;
  return &fListing->Items[fEntries[fCurrentIndex]];
}

bool TGoogleDriveEnumerator::Next() {
  if (!fListing) {
    fListing = fService->QueryFiles();
    if (!fListing) throw EOSError(LoadResString("Google Drive items could not be queried."));
  }
  if (fCurrentIndex < 0) {
    if (fFolder < fListing->Items.size()) {
      const TGoogleDriveItem& folder = fListing->Items[fFolder];
      fEntries = fListing->ChildOrder.data() + folder.FirstChild;
      fEntryCount = folder.ChildCount;
    } else if (!fListing->ChildrenOf(fPath, fEntries, fEntryCount)) {
      fEntries = nullptr;
      fEntryCount = 0;
    }
  }
  if (fCurrentIndex < fEntryCount) ++fCurrentIndex;
  return fCurrentIndex < fEntryCount;
}

void TGoogleDriveEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumeratorUnix::Reset(pFlags);
  fCurrentIndex = -1;
  fEntries = nullptr;
  fEntryCount = 0;
  // A new listing has other indices.
  fFolder = TGoogleDriveItem::cNone;
  fListing.reset();
}

Ref<IHierarchicalEnumerator> TGoogleDriveEnumerator::GetChildHierarchicalEnumerator() {
  const TGoogleDriveItem* item = Current();
  if (!item || !item->IsFolder) return nullptr;
  auto child = Make<TGoogleDriveEnumerator>(fService, item->FullFileName, GetOptions(), fListing);
  child->fFolder = fEntries[fCurrentIndex];
  return child;
}

std::string TGoogleDriveEnumerator::GetObjectName() {
  const TGoogleDriveItem* item = Current();
  return item ? item->Name : std::string();
}

std::string TGoogleDriveEnumerator::GetFullPath() {
  const TGoogleDriveItem* item = Current();
  if (!item) return GetEnumeratedPath();
  std::string path = GetEnumeratedPath() + TURL::EncodePathWithoutLeadingDelim(item->Name);
  if (item->IsFolder) path += '/';
  return path;
}

TAttributes TGoogleDriveEnumerator::GetAttributes() {
  TAttributes attributes(0);
  if (const TGoogleDriveItem* item = Current(); item && item->IsFolder) attributes.Include(TAttributes::Directory);
  return attributes;
}

bool TGoogleDriveEnumerator::IsFolder() {
  const TGoogleDriveItem* item = Current();
  return item && item->IsFolder;
}

int64_t TGoogleDriveEnumerator::GetSize() {
  const TGoogleDriveItem* item = Current();
  return item && !item->IsFolder ? item->Size : 0;
}

int64_t TGoogleDriveEnumerator::GetAllocated() { return GetSize(); }

TKivFileTime TGoogleDriveEnumerator::GetLastChangeDate() {
  const TGoogleDriveItem* item = Current();
  return item ? item->ModifiedTime : TKivFileTime();
}

TKivFileTime TGoogleDriveEnumerator::GetCreationDate() {
  const TGoogleDriveItem* item = Current();
  return item ? item->CreatedTime : TKivFileTime();
}

std::string TGoogleDriveEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (const TGoogleDriveItem* item = Current()) {
    if (pViewType == VT(V::vt_LastAccess)) return item->LastAccessed.Date ? item->LastAccessed.ToString(true) : "";
    if (pViewType == VT(V::vt_CreationDate)) return item->CreatedTime.Date ? item->CreatedTime.ToString(true) : "";
    if (pViewType == VT(V::vt_MD5)) return item->MD5();
    if (pViewType == VT(V::vt_Owner)) return item->GetOwner();
    if (pViewType == TShellColumns::ThumbnailLargeUri()) return item->PreviewURL();
    if (pViewType == TShellColumns::ThumbnailSmallUri()) return item->ThumbnailURL();
  }
  return TBaseHierarchicalEnumeratorUnix::GetFormattedString(pViewType);
}

TVariant TGoogleDriveEnumerator::GetVariantMetaData(const TMetaData& pMetaData) {
  if (pMetaData == TShellColumns::ThumbnailLargeUri() || pMetaData == TShellColumns::ThumbnailSmallUri())
    return TVariant(GetFormattedString(pMetaData));
  return TBaseHierarchicalEnumeratorUnix::GetVariantMetaData(pMetaData);
}

TMetaDataArray TGoogleDriveEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = TBaseHierarchicalEnumeratorUnix::GetSupportedMetaData();
  for (V column : {V::vt_MD5, V::vt_LastAccess, V::vt_CreationDate, V::vt_Owner}) columns.push_back(VT(column));
  columns.push_back(TShellColumns::ThumbnailLargeUri());
  columns.push_back(TShellColumns::ThumbnailSmallUri());
  return columns;
}

Ref<IRemoteStorageService> TGoogleDriveEnumerator::GetRemoteStorageService() { return fService; }

TGoogleDriveOperations::TGoogleDriveOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

Ref<IGoogleDriveService> TGoogleDriveOperations::Service() {
  Ref<IRemoteStorageServiceProvider> provider = Query<IRemoteStorageServiceProvider>(fRoot);
  return provider ? Query<IGoogleDriveService>(provider->GetRemoteStorageService()) : nullptr;
}

std::string TGoogleDriveOperations::WebLinkOf(const TGoogleDriveListing& pListing, const std::string& pPath) {
  const TGoogleDriveItem* item = pListing.Find(pPath);
  if (!item) return {};
  const std::string web = TGoogleSettings::Get().WebOrigin;
  return item->IsFolder ? web + "/drive/folders/" + item->ID : web + "/file/d/" + item->ID + "/view";
}

namespace {

std::string DrivePathOfObject(const Ref<IHierarchicalObject>& pObject) {
  std::string path;
  if (!DrivePathOf(TBaseRootOperations::PathOfObject(pObject), path)) return {};
  return path;
}

} // namespace

bool TGoogleDriveOperations::IsCommandSupported(const TShellCommand& pCommand,
                                                const Ref<IHierarchicalObject>& pObject) {
  const THierarchicalObjectType type = pObject ? pObject->GetHierarchicalObjectType()
                                               : THierarchicalObjectType::htFolder;
  const bool item = type == THierarchicalObjectType::htFile || type == THierarchicalObjectType::htFolder;
  switch (pCommand.fCommand) {
  case A::saCopyPath: return true;
  case A::saDefault: return pObject && type == THierarchicalObjectType::htFile;
  case A::saOpen:
  case A::saExplore: return pObject && type != THierarchicalObjectType::htFileCollection;
  // The root itself is neither deleted nor renamed.
  case A::saDelete:
  case A::saDeleteNoUndo:
  case A::saRename: return pObject && item && !DrivePathOfObject(pObject).empty();
  case A::saCreateNewFolder: return type == THierarchicalObjectType::htFolder;
  case A::saCopy: return pObject && item && !pCommand.Destination.empty();
  // Into a folder of a scan of the drive as it is now; the engine uploads what is pasted.
  case A::saPaste: return pObject && type == THierarchicalObjectType::htFolder && IsRootLive();
  default: return false;
  }
}

void TGoogleDriveOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  // A paste reaches the drive through the file-operation engine's uploads, not from here.
  if (!pObject || !IsCommandSupported(pCommand, pObject) || pCommand.fCommand == A::saCopyPath ||
      pCommand.fCommand == A::saPaste) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  Ref<IGoogleDriveService> service = Service();
  auto* drive = dynamic_cast<TGoogleDriveService*>(service.Get());
  switch (pCommand.fCommand) {
  case A::saDelete:
  case A::saDeleteNoUndo:
  case A::saRename:
  case A::saCreateNewFolder:
  case A::saCopy:
    if (!drive)
      throw EInvalidOperation(LoadResString("The items of a drive are changed through the scan of the drive."));
    if (!IsRootLive())
      throw EInvalidOperation(pCommand.ToString(false) + ": the scan shows a saved state, not the drive as it is.");
    break;
  default: break;
  }
  switch (pCommand.fCommand) {
  case A::saDelete:
  case A::saDeleteNoUndo:
    // Without the user's choice of deleting for good, items go to the trash.
    drive->Delete(pObject, pCommand.fCommand == A::saDeleteNoUndo);
    NotifyViaRoot(pObject, TElementOperation::tvoRemove);
    return;
  case A::saRename:
    if (pCommand.Destination.empty() || pCommand.Destination.find('/') != std::string::npos)
      throw EOSError::CreateWithPath(123, pCommand.Destination);
    if (!SameText(pObject->GetObjectName(), pCommand.Destination)) {
      // Drive would keep two items of one name side by side.
      std::string path = DrivePathOfObject(pObject);
      if (path.ends_with('/')) path.pop_back();
      const size_t slash = path.rfind('/');
      const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
      if (!drive->GetIDFromPath(parent + pCommand.Destination).empty())
        throw EOSError::CreateWithPath(183, pCommand.Destination);
    }
    drive->Rename(pObject, pCommand.Destination);
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  case A::saCreateNewFolder:
    if (pCommand.Destination.empty() || pCommand.Destination.find('/') != std::string::npos)
      throw EOSError::CreateWithPath(123, pCommand.Destination);
    drive->CreateFolder(TBaseRootOperations::PathOfObject(pObject), pCommand.Destination, {});
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  case A::saCopy:
    // Within the drive on the server; anywhere else a download.
    if (TextStartsWith(pCommand.Destination, "gdrive:"))
      drive->Copy(TBaseRootOperations::PathOfObject(pObject), pCommand.Destination);
    else drive->Download(pObject, pCommand.Destination);
    return;
  default: break;
  }
  TGoogleDriveListingRef listing = service ? service->GetItems() : nullptr;
  std::string path = DrivePathOfObject(pObject);
  // Explore shows the folder that holds a file.
  if (pCommand.fCommand == A::saExplore && !path.empty() && !path.ends_with('/'))
    path = path.substr(0, path.rfind('/', path.size() - 1) == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string link = listing && !path.empty() ? WebLinkOf(*listing, path) : std::string();
  if (link.empty()) link = TGoogleSettings::Get().WebOrigin + "/drive/my-drive";
  if (!TProcess::Start("xdg-open", {link})) throw EOSError(LoadResString("The web browser could not be started."), 1);
}

bool TGoogleDriveOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (!TBaseRootOperations::CheckIfValid(pObject)) return false;
  Ref<IGoogleDriveService> service = Service();
  const std::string path = DrivePathOfObject(pObject);
  if (path.empty()) return true;
  // Lists the drive when nothing was listed yet: a name must never look free only because the
  // listing has not come yet (an upload would replace the file of that name).
  if (auto* drive = dynamic_cast<TGoogleDriveService*>(service.Get())) return !drive->GetIDFromPath(path).empty();
  TGoogleDriveListingRef listing = service ? service->GetItems() : nullptr;
  return listing && listing->Find(path);
}

Ref<IStream> TGoogleDriveOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) {
  if (!pObject || pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile) return nullptr;
  if (pOptions != TStreamRetrieval::Always && pObject->GetPlainValue(VT(V::vt_Size)) > PreviewLimit) return nullptr;
  auto* drive = dynamic_cast<TGoogleDriveService*>(Service().Get());
  return drive ? drive->GetStream(pObject) : nullptr;
}

void TGoogleDriveEnumerator::Register() {
  RegisterGoogleConfig();
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TGoogleDriveEnumerator>("TGoogleDriveEnumerator"), true);
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TGoogleDriveRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TGoogleDriveOperations, Ref<IHierarchicalRoot>>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRemoteStorageService, TGoogleDriveService, TURL>(ProtocolPrefix());
}

} // namespace kiv
