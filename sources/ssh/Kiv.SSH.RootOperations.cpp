#include "sources/ssh/Kiv.SSH.RootOperations.h"

#include "lib/core/Kiv.ByteStreams.h"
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

} // namespace

Ref<TUnixCommunicatorSecureBridge> TSSHRoot::GetCommunicator() {
  auto* enumerator = dynamic_cast<TFileSystemEnumeratorUnix*>(GetRootEnumerator().Get());
  return enumerator ? enumerator->GetCommunicator() : nullptr;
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
    if (auto setter = Query<IViewTypeSetter>(pObject))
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
