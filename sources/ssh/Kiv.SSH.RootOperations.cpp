#include "sources/ssh/Kiv.SSH.RootOperations.h"

#include "lib/core/Kiv.ByteStreams.h"

#include <algorithm>
#include <iterator>
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "sources/ssh/Kiv.Enumerators.SSH.h"

namespace kiv {

namespace {

using A = TShellAction;
using H = THierarchicalObjectType;

TMetaData Column(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A file's content, read from the host when it is opened.
class TSSHFileContent : public TInterfacedObject, public virtual IStream {
public:
  TSSHFileContent(Ref<TUnixCommunicatorSecureBridge> pCommunicator, std::string pPath)
      : fCommunicator(std::move(pCommunicator)), fPath(std::move(pPath)) {}
  std::unique_ptr<TStream> OpenStream() override {
    return std::make_unique<TBytesStream>(fCommunicator->ReadFile(fPath));
  }

private:
  Ref<TUnixCommunicatorSecureBridge> fCommunicator;
  std::string fPath;
};

std::string RemotePath(const Ref<IHierarchicalObject>& pObject) {
  return TUnixCommunicatorSecureBridge::PathOf(pObject->GetFullPath());
}

// The columns the host answers (a folder's volume facts, an item's dates and digests) come from
// the scan's connection; every other one as for every root.
class TSSHRootSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  TSSHRootSupplier(Ref<TUnixCommunicatorSecureBridge> pCommunicator, Ref<IMetaDataSupplier> pOthers)
      : fCommunicator(std::move(pCommunicator)), fOthers(std::move(pOthers)) {}
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                       bool& pCacheResult) override {
    if (FromHost(pMetaData)) return fCommunicator->GetMetaData(pObject, pMetaData, pCacheResult);
    return fOthers ? fOthers->GetMetaData(pObject, pMetaData, pCacheResult) : TVariant::Null();
  }

private:
  static bool FromHost(const TMetaData& pMetaData) {
    if (pMetaData == TShellColumns::Volume_FreeSpace() || pMetaData == TShellColumns::Volume_TotalSpace() ||
        pMetaData == TUnixCommunicatorSecureBridge::BlockSizeColumn())
      return true;
    TViewType column;
    if (!TMetaDataHelperEx::AsViewType(pMetaData, column)) return false;
    switch (column) {
    case TViewType::vt_MD5:
    case TViewType::vt_SHA256:
    case TViewType::vt_LastChange:
    case TViewType::vt_LastAccess:
    case TViewType::vt_CreationDate: return true;
    default: return false;
    }
  }

  Ref<TUnixCommunicatorSecureBridge> fCommunicator;
  Ref<IMetaDataSupplier> fOthers;
};

} // namespace

TSSHRoot::TSSHRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath)
    : TCustomUnixRoot(pOwner, pRootEnumerator, pPath) {
  if (Ref<TUnixCommunicatorSecureBridge> communicator = GetCommunicator())
    SetMetaDataSupplier(Make<TSSHRootSupplier>(communicator, GetMetaDataSupplier()));
}

Ref<TUnixCommunicatorSecureBridge> TSSHRoot::GetCommunicator() {
  auto* enumerator = dynamic_cast<TFileSystemEnumeratorUnix*>(GetRootEnumerator().Get());
  return enumerator ? enumerator->GetCommunicator() : nullptr;
}

int64_t TSSHRoot::GetPlainValue(const TShellColumnId& pColumn) {
  const TShellColumnId columns[] = {TShellColumns::Volume_FreeSpace(), TShellColumns::Volume_TotalSpace(),
                                    TUnixCommunicatorSecureBridge::BlockSizeColumn()};
  const auto* column = std::find(std::begin(columns), std::end(columns), pColumn);
  if (column == std::end(columns)) return TCustomUnixRoot::GetPlainValue(pColumn);
  const int64_t saved = TCustomUnixRoot::GetPlainValue(pColumn);
  const TRootStates states = GetState();
  if (saved > 0 || states.Contains(TRootState::rsPreviousState) || !states.Contains(TRootState::rsLive)) return saved;
  const size_t index = static_cast<size_t>(column - std::begin(columns));
  std::lock_guard lock(fVolumeLock);
  const auto now = std::chrono::steady_clock::now();
  if (fVolumeAsked != std::chrono::steady_clock::time_point{} && now - fVolumeAsked < std::chrono::seconds(30))
    return fVolume[index];
  Ref<TUnixCommunicatorSecureBridge> communicator = GetCommunicator();
  Ref<IHierarchicalElement> top = GetHierarchicalObject();
  if (!communicator || !top) return 0;
  for (size_t i = 0; i < 3; ++i) {
    bool cache = true;
    const TVariant value = communicator->GetMetaData(Ref<IMetaDataFormatter>(top), columns[i], cache);
    fVolume[i] = value.IsNumeric() ? value.AsInt64() : 0;
  }
  fVolumeAsked = now;
  return fVolume[index];
}

Ref<IRemoteStorageService> TSSHRoot::GetRemoteStorageService() {
  if (Ref<TUnixCommunicatorSecureBridge> communicator = GetCommunicator()) return communicator;
  return TCustomUnixRoot::GetRemoteStorageService();
}

TSSHRootOperations::TSSHRootOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

Ref<TUnixCommunicatorSecureBridge> TSSHRootOperations::Communicator() {
  if (fCommunicator) return fCommunicator;
  if (auto* root = dynamic_cast<TSSHRoot*>(fRoot.Get())) fCommunicator = root->GetCommunicator();
  if (!fCommunicator) throw EInvalidOperation("The items of an SSH host are reached through the scan of the host.");
  return fCommunicator;
}

bool TSSHRootOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  const bool collection = pObject && pObject->GetHierarchicalObjectType() == H::htFileCollection;
  switch (pCommand.fCommand) {
  case A::saCopyPath: return true;
  case A::saRename:
  case A::saDeleteNoUndo: return pObject && !collection;
  case A::saCreateNewFolder: return !pObject || pObject->GetHierarchicalObjectType() == H::htFolder;
  default: return false;
  }
}

void TSSHRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (!pObject || !IsCommandSupported(pCommand, pObject) || pCommand.fCommand == A::saCopyPath) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  if (!IsRootLive())
    throw EInvalidOperation(pCommand.ToString(false) + ": the scan shows a saved state, not the host as it is.");
  const std::string path = RemotePath(pObject);
  switch (pCommand.fCommand) {
  case A::saRename: {
    Communicator()->Rename(path, pCommand.Destination);
    if (auto setter = QueryObject<IViewTypeSetter>(pObject))
      setter->SetValue(Column(TViewType::vt_Name), TVariant(pCommand.Destination));
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  }
  case A::saCreateNewFolder: {
    Communicator()->MakeFolder((path.ends_with('/') ? path : path + "/") + pCommand.Destination);
    NotifyViaRoot(pObject, TElementOperation::tvoChanged);
    return;
  }
  case A::saDeleteNoUndo: {
    Communicator()->DeletePath(path);
    NotifyViaRoot(pObject, TElementOperation::tvoRemove);
    return;
  }
  default: TBaseRootOperations::ExecuteCommand(pObject, pCommand);
  }
}

bool TSSHRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  if (!TBaseRootOperations::CheckIfValid(pObject)) return false;
  // An object that left the tree has no URL of the host any more.
  return pObject && TURL::IsURL(pObject->GetFullPath()) && Communicator()->FileExists(RemotePath(pObject));
}

Ref<IStream> TSSHRootOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) {
  if (!pObject || pObject->GetHierarchicalObjectType() != H::htFile) return nullptr;
  if (pOptions != TStreamRetrieval::Always && pObject->GetPlainValue(Column(TViewType::vt_Size)) > PreviewLimit)
    return nullptr;
  return Make<TSSHFileContent>(Communicator(), RemotePath(pObject));
}

} // namespace kiv
