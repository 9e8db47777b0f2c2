/*
 * Steps the wrapped lister forward until the subclass's Accept lets an entry through, so a caller
 * sees the folder with the unwanted entries left out.
 */
#include "scan/enumerators/Kiv.Enumerators.Filter.h"

namespace kiv {

bool TBaseFilterEnumerator::Next() {
  while (fNestedEnumerator->Next())
    if (Accept()) return true;
  return false;
}

Ref<IHierarchicalEnumerator> TBaseFilterEnumerator::GetChildHierarchicalEnumerator() {
  return fNestedEnumerator->GetChildHierarchicalEnumerator();
}

TFileFilterEnumerator::TFileFilterEnumerator(Ref<IHierarchicalEnumerator> pHierarchicalEnumerator,
                                             Ref<IPatterns> pPatterns)
    : TBaseFilterEnumerator(std::move(pHierarchicalEnumerator)), fPatterns(std::move(pPatterns)) {
  if (!fPatterns) throw EArgumentNilException("pPatterns");
}

TFileFilterEnumerator::~TFileFilterEnumerator() { fPatterns = nullptr; }

bool TFileFilterEnumerator::Accept() {
  // The nested enumerator itself is the item matched, standing at the entry that Next has just
  // reached.
  return fPatterns->Matches(Ref<IScannedItem>(static_cast<IScannedItem*>(fNestedEnumerator.Get())), false);
}

} // namespace kiv
