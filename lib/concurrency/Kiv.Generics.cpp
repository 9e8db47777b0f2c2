/*
 * Holds the non-template helpers behind the generic collections: raising their errors, translating
 * change actions into observer operations, comparing object identity and keeping objects alive.
 * They share no mutable state, so no order of calls is needed.
 */
#include "lib/concurrency/Kiv.Generics.h"

#include "lib/core/Kiv.Format.h"

namespace kiv {

namespace detail {

const char* const SDuplicateKey = "An item with the same key has already been added.";

void RaiseNoDefaultComparison(std::string_view pTypeName) {
  throw EInvalidOperation("No default comparison for type " + std::string(pTypeName) + ". Please pass a comparer.");
}

void RaiseIndexError(int32_t pIndex, const std::string& pClassName, int32_t pCount) {
  // An empty collection reports -1 as its highest valid index.
  throw EArgumentOutOfRangeException(
      Format("Index %d out of range in %s (highest valid index: %d)", {pIndex, pClassName, pCount - 1}));
}

} // namespace detail

TElementOperation ToElementOperation(TCollectionChangedAction pAction) noexcept {
  switch (pAction) {
    case TCollectionChangedAction::caAdded:
      return TElementOperation::tvoAdd;
    case TCollectionChangedAction::caRemoved:
    case TCollectionChangedAction::caExtracted:
      return TElementOperation::tvoRemove;
    case TCollectionChangedAction::caReplaced:
    case TCollectionChangedAction::caChanged:
      return TElementOperation::tvoChanged;
    case TCollectionChangedAction::caReset:
      return TElementOperation::tvoFinished;
    // A move neither adds, removes nor alters an element, so it ends as tvoInvalid, as does a
    // value outside the enumeration.
    case TCollectionChangedAction::caMoved:
      break;
  }
  return TElementOperation::tvoInvalid;
}

bool TGenerics::IsSameObject(IInterface* pObject1, IInterface* pObject2) noexcept {
  // Casting to void yields the address of the complete object, so pointers to two different
  // interfaces of one object match even where their raw addresses differ. Two nulls match; null
  // and an object do not.
  const void* a = pObject1 ? dynamic_cast<const void*>(pObject1) : nullptr;
  const void* b = pObject2 ? dynamic_cast<const void*>(pObject2) : nullptr;
  return a == b;
}

TRefAggregator::TRefAggregator(Ref<IInterface> pRef, Ref<IInterface> pRef2, Ref<IInterface> pRef3,
                               Ref<IInterface> pRef4, Ref<IInterface> pRef5)
    : fRefs{std::move(pRef), std::move(pRef2), std::move(pRef3), std::move(pRef4), std::move(pRef5)} {}

TWrappedCancellationIndicatorWithRef::TWrappedCancellationIndicatorWithRef(
    Ref<ICancellationIndicator> pCancellationIndicator, Ref<IInterface> pKeepAliveRef)
    : fCancellationIndicator(std::move(pCancellationIndicator)), fKeepAliveRef(std::move(pKeepAliveRef)) {}

bool TWrappedCancellationIndicatorWithRef::IsCancellationRequested() {
  // Without an indicator the answer is true, so work given a null one stops at its first check.
  return !fCancellationIndicator || fCancellationIndicator->IsCancellationRequested();
}

} // namespace kiv
