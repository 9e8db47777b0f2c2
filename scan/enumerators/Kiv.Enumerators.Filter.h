// Decorators that hide entries of one folder. The filter applies to the folder it was made for,
// not below: child enumerators are the nested enumerator's own.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Nested.h"
#include "lib/core/Kiv.PatternMatching.Interfaces.h"

namespace kiv {

class TBaseFilterEnumerator : public TBaseNestedHierarchicalEnumerator {
public:
  using TBaseNestedHierarchicalEnumerator::TBaseNestedHierarchicalEnumerator;

  // Advances to the next entry that Accept lets through.
  bool Next() override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  // Whether the nested enumerator's current entry is shown.
  virtual bool Accept() = 0;
};

// Shows the entries whose names match a wildcard pattern list.
class TFileFilterEnumerator : public TBaseFilterEnumerator {
public:
  TFileFilterEnumerator(Ref<IHierarchicalEnumerator> pHierarchicalEnumerator, Ref<IPatterns> pPatterns);
  ~TFileFilterEnumerator() override;

  bool Accept() override;

private:
  Ref<IPatterns> fPatterns;
};

} // namespace kiv
