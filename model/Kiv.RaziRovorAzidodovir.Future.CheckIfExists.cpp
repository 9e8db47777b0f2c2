/*
 * Carries one item into a future: the constructor stores it, CreateAndQueue hands it to the global
 * worker pool, and DoWork leaves the answer in fResult.
 */
#include "model/Kiv.RaziRovorAzidodovir.Future.CheckIfExists.h"

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "lib/concurrency/Kiv.Threading.h"

namespace kiv {

TCheckIfExists::TCheckIfExists(Ref<IHierarchicalObject> pObject, Ref<ICancellationIndicator> pCancellationIndicator)
    : TFuture<bool>(std::move(pCancellationIndicator)), fObject(std::move(pObject)) {}

Ref<TCheckIfExists> TCheckIfExists::CreateNoAdd(Ref<IHierarchicalObject> pObject,
                                                Ref<ICancellationIndicator> pCancellationIndicator) {
  return Make<TCheckIfExists>(std::move(pObject), std::move(pCancellationIndicator));
}

Ref<IFuture<bool>> TCheckIfExists::CreateAndQueue(Ref<IHierarchicalObject> pObject,
                                                  Ref<ICancellationIndicator> pCancellationIndicator) {
  Ref<TCheckIfExists> future = CreateNoAdd(std::move(pObject), std::move(pCancellationIndicator));
  // The queued work item and the returned future are the same object, so the result DoWork stores
  // is the one the caller reads.
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(future.Get()), TPriority::Normal);
  return Ref<IFuture<bool>>(future.Get());
}

void TCheckIfExists::DoWork() {
  // A null item yields a null root; no operations are found then and fResult keeps its initial
  // value.
  Ref<IHierarchicalRoot> root = fObject ? fObject->GetRoot() : nullptr;
  // Most roots have their operations registered by protocol rather than implementing them.
  if (Ref<IRootOperations> operations = RootOperationsOf(root.Get())) fResult = operations->CheckIfValid(fObject);
}

} // namespace kiv
