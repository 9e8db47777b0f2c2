#include "sources/azureblob/Kiv.AzureBlob.RootOperations.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "sources/azureblob/Kiv.Enumerators.AzureBlob.h"
#include "sources/zip/Kiv.Zip.RootOperations.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace kiv {

namespace {

using A = TShellAction;
using H = THierarchicalObjectType;

constexpr const char* cNoEmptyFolders = "Azure Blob Storage does not support adding empty folders.";

TMetaData Column(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

class TBlobContent : public TInterfacedObject, public virtual IStream {
public:
  explicit TBlobContent(std::string pContent) : fContent(std::move(pContent)) {}
  std::unique_ptr<TStream> OpenStream() override { return std::make_unique<TBytesStream>(fContent); }

private:
  std::string fContent;
};

bool IsFolderObject(const Ref<IHierarchicalObject>& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() == H::htFolder;
}

// The blob name of the object; a folder's ends in "/".
std::string NameOf(const Ref<IHierarchicalObject>& pObject) {
  std::string name = TAzureRemoteStorageService::GetFullBlobName(pObject->GetFullPath());
  if (IsFolderObject(pObject) && !name.empty() && name.back() != '/') name += '/';
  return name;
}

} // namespace

TAzureBlobRoot::TAzureBlobRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                               const std::string& pPath)
    : TCustomUnixRoot(pOwner, pRootEnumerator, pPath) {
  IncludeStates(TRootStates{TRootState::rsLastChangeDatesOnly});
}

Ref<IRemoteStorageService> TAzureBlobRoot::GetRemoteStorageService() {
  if (auto* enumerator = dynamic_cast<TAzureBlobEnumerator*>(GetRootEnumerator().Get()))
    return enumerator->GetAzureService();
  return TCustomUnixRoot::GetRemoteStorageService();
}

TAzureBlobOperations::TAzureBlobOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

Ref<IAzureStorageService> TAzureBlobOperations::Service() {
  Ref<IAzureStorageService> service;
  if (auto provider = Query<IRemoteStorageServiceProvider>(fRoot))
    service = Query<IAzureStorageService>(provider->GetRemoteStorageService());
  if (!service) throw EInvalidOperation("An AzureStorageService is required to perform this operation.");
  return service;
}

bool TAzureBlobOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  const bool collection = pObject && pObject->GetHierarchicalObjectType() == H::htFileCollection;
  switch (pCommand.fCommand) {
  case A::saCopyPath: return true;
  case A::saDefault:
  case A::saOpen: return pObject && pObject->GetHierarchicalObjectType() == H::htFile;
  case A::saRename:
  case A::saDeleteNoUndo: return pObject && !collection;
  default: return false;
  }
}

void TAzureBlobOperations::DeleteFolder(IAzureStorageService& pService, const std::string& pPrefix) {
  TAzureBlobPage all = pService.ListAll(pPrefix, {});
  for (const TAzureBlobItem& blob : all.Blobs) pService.DeleteBlob(blob.Name);
}

void TAzureBlobOperations::Rename(IAzureStorageService& pService, const std::string& pName,
                                  const std::string& pNewName) {
  if (pNewName.empty() || pNewName.find('/') != std::string::npos || pNewName == "." || pNewName == "..")
    throw EOSError::CreateWithPath(123, pNewName);
  const bool folder = pName.ends_with('/');
  const std::string bare = folder ? pName.substr(0, pName.size() - 1) : pName;
  const size_t slash = bare.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : bare.substr(0, slash + 1);
  const std::string target = parent + pNewName;
  if (target == bare) return;
  // A copy would overwrite a blob of that name without a word.
  {
    TAzureBlobPage existing = pService.ListAll(target, "/");
    for (const TAzureBlobItem& blob : existing.Blobs)
      if (blob.Name == target) throw EOSError::CreateWithPath(183, target);
    for (const std::string& prefix : existing.Prefixes)
      if (prefix == target + "/") throw EOSError::CreateWithPath(183, target);
  }
  if (!folder) {
    pService.CopyBlob(pName, target);
    pService.DeleteBlob(pName);
    return;
  }
  TAzureBlobPage all = pService.ListAll(pName, {});
  for (const TAzureBlobItem& blob : all.Blobs)
    pService.CopyBlob(blob.Name, target + "/" + blob.Name.substr(pName.size()));
  for (const TAzureBlobItem& blob : all.Blobs) pService.DeleteBlob(blob.Name);
}

void TAzureBlobOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (pCommand.fCommand == A::saCreateNewFolder) throw EOSError(cNoEmptyFolders, 50);
  if (!pObject || !IsCommandSupported(pCommand, pObject) || pCommand.fCommand == A::saCopyPath) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  if (!IsRootLive())
    throw EInvalidOperation(pCommand.ToString(false) + ": the scan shows a saved state, not the container as it is.");
  Ref<IAzureStorageService> service = Service();
  service->Authenticate(false);
  const std::string name = NameOf(pObject);
  // The container's top is the container itself, which these commands do not remove or rename.
  if (name.empty() || name == "/")
    throw EInvalidOperation(pCommand.ToString(false) + ": the container itself cannot be changed here.");
  switch (pCommand.fCommand) {
  case A::saDefault:
  case A::saOpen: Open(*service, pObject->GetObjectName(), name); return;
  case A::saRename: {
    Rename(*service, name, pCommand.Destination);
    if (auto setter = QueryObject<IViewTypeSetter>(pObject))
      setter->SetValue(Column(TViewType::vt_Name), TVariant(pCommand.Destination));
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  }
  case A::saDeleteNoUndo: {
    if (IsFolderObject(pObject)) DeleteFolder(*service, name);
    else service->DeleteBlob(name);
    NotifyViaRoot(pObject, TElementOperation::tvoRemove);
    return;
  }
  default: TBaseRootOperations::ExecuteCommand(pObject, pCommand);
  }
}

std::string TAzureBlobOperations::Open(IAzureStorageService& pService, const std::string& pObjectName,
                                       const std::string& pBlobName) {
  // The name comes from the service: it becomes one plain file name, never a path.
  std::string local = pObjectName;
  std::replace(local.begin(), local.end(), '/', '_');
  std::erase(local, '\0');
  if (local.empty() || local == "." || local == "..") local = "blob";
  if (TZipOperations::MightRun(local, 0644))
    throw EOSError("\"" + local +
                       "\" is a program, a script or a launcher; it is not opened from the container. Download it "
                       "and check it first.",
                   5);
  std::string folder = TTemporaryFiles::GetSysTempPath() + "azureblob-XXXXXX";
  if (!mkdtemp(folder.data())) throw EOSError::FromErrno(errno, folder);
  // The copies are for programs the user opens them with, for as long as this program runs.
  TTemporaryFiles::DeleteAtExit(folder);
  const std::string target = folder + "/" + local;
  pService.DownloadBlob(pBlobName, target);
  chmod(target.c_str(), 0444);
  // Handed to the desktop's handler for its type: never started as a program here.
  if (!TProcess::Start("xdg-open", {target}, false, folder))
    throw EOSError("\"xdg-open\" could not be started for " + target, 2);
  return target;
}

bool TAzureBlobOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (!TBaseRootOperations::CheckIfValid(pObject)) return false;
  if (!pObject || !pObject->GetFullPath().starts_with("azureblob://")) return false;
  Ref<IAzureStorageService> service;
  try {
    service = Service()->Clone();
  } catch (const EOSError& e) {
    if (e.ErrorCode == cErrorCancelled) Service()->SetWasCanceled(true);
    for (uint32_t code : {5u, 53u, 64u, 65u, 1326u, 1920u})
      if (e.ErrorCode == code) return true;
    return false;
  }
  if (service->WasCanceled()) return false;
  if (service->GetAuthenticationState() != TAuthenticationState::Authenticated) {
    try {
      service->Authenticate(false);
    } catch (const EOSError& e) {
      if (e.ErrorCode == cErrorNotAuthenticated) return false;
    }
    if (service->GetAuthenticationState() != TAuthenticationState::Authenticated) return false;
  }
  const std::string name = NameOf(pObject);
  std::unique_ptr<TAzureBlobClient> client = service->GetBlobService();
  if (IsFolderObject(pObject))
    return TAzureRemoteStorageService::CheckFolderPath(service->GetContainerName(), name, *client);
  try {
    return client->GetBlobMetadata(service->GetContainerName(), name).StatusCode == 200;
  } catch (const ERequestError&) {
    throw EOSError::CreateWithPath(cErrorInternetCannotConnect, pObject->GetFullPath());
  }
}

Ref<IStream> TAzureBlobOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) {
  if (!pObject || pObject->GetHierarchicalObjectType() != H::htFile) return nullptr;
  if (pOptions != TStreamRetrieval::Always && pObject->GetPlainValue(Column(TViewType::vt_Size)) > PreviewLimit)
    return nullptr;
  return Make<TBlobContent>(Service()->GetStream(pObject));
}

} // namespace kiv
