/*
 * Runs snapshot queries and creations as work items, each of which first settles on a provider:
 * the one handed in, or else the one the factory finds for the path. A failure of a caught type
 * leaves its text in the error message and the success flag false. Callers read GetSuccess before
 * they rely on the outcome.
 */
#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.WorkItem.h"

#include <thread>

namespace kiv {

TShadowCopyWorkItem::TShadowCopyWorkItem(std::string pPath, TWorkDoneEvent pOnWorkDone,
                                         Ref<TCustomShadowCopyProvider> pProvider,
                                         Ref<ICancellationIndicator> pCancellationToken)
    : TBasicWorkItem(std::move(pCancellationToken), std::move(pOnWorkDone)), fPath(std::move(pPath)),
      fShadowCopyProvider(std::move(pProvider)) {}

bool TShadowCopyWorkItem::EnsureProvider(TShadowCopyInterface pInterface) {
  // A provider from the constructor is taken as it is, without a check against pInterface, which
  // is why the creating item casts and tests it again.
  if (fShadowCopyProvider) return true;
  return TShadowCopyProviderFactory::TryGetShadowCopyProvider(fPath, pInterface, fShadowCopyProvider, fErrorMessage);
}

void TShadowCopyWorkItem::DoWork() { EnsureProvider(TShadowCopyInterface::sciProvider); }

std::string TShadowCopyWorkItem::GetErrorMessage() { return fErrorMessage; }

bool TShadowCopyWorkItem::GetSuccess() {
  // A paused item blocks the calling thread here until the status changes.
  if (!fSuccess.load()) return false;
  while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return GetStatus() != TTaskStatus::Canceled;
}

void TQueryShadowCopyWorkItem::DoWork() {
  if (!EnsureProvider(TShadowCopyInterface::sciProvider)) return;
  try {
    fResultList = fShadowCopyProvider->GetShadowCopies(fPath);
    fSuccess = true;
  } catch (const EOSError& e) {
    fErrorMessage = e.Message();
  }
}

void TCreateShadowCopyWorkItem::DoWork() {
  if (!EnsureProvider(TShadowCopyInterface::sciCreator)) return;
  auto* creator = dynamic_cast<IShadowCopyCreator*>(fShadowCopyProvider.Get());
  if (!creator) {
    fErrorMessage = "Snapshots cannot be created for \"" + fPath + "\".";
    return;
  }
  try {
    creator->CreateShadowCopy(fPath);
    fSuccess = true;
  } catch (const ECreateShadowCopyException& e) {
    fErrorMessage = e.Message();
  }
}

} // namespace kiv
