// How two scanned objects compare by a column: folders first by name, names in natural order,
// numbers as signed 64-bit values, ties broken by name; and the sizes and shares of objects
// while a statistics filter (an extension, a file-type group or an owner) is active.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <string>

namespace kiv {

class THierarchicalComparer : public TInterfacedObject, public virtual IComparer<Ref<IHierarchicalObject>> {
public:
  // The shared default order (the options' sort column, or the size change of compared roots).
  static Ref<IComparer<Ref<IHierarchicalObject>>> GetInstance();
  // Compares by the column with the name tie-break.
  static Ref<IComparer<Ref<IHierarchicalObject>>> Construct(const TShellColumnId& pViewType);

  int Compare(const Ref<IHierarchicalObject>& pItem1, const Ref<IHierarchicalObject>& pItem2) override;
  int Compare(const Ref<IHierarchicalElement>& pItem1, const Ref<IHierarchicalElement>& pItem2);

  static int Compare(const Ref<IHierarchicalBase>& pItem1, const Ref<IHierarchicalBase>& pItem2,
                     const TShellColumnId& pCompareType, bool pFallBackToNameIfEqual);
  // The values Compare (without the name tie-break) reads of one object, taken once: two objects
  // compare as their numbers, then the bytes of their texts, do.
  static void GetSortKey(const Ref<IHierarchicalBase>& pItem, const TShellColumnId& pCompareType, int64_t& pNumber,
                         std::string& pText);
  // For vt_Name, roots on local paths come before UNC roots.
  static int Compare(const Ref<IHierarchicalElement>& pItem1, const Ref<IHierarchicalElement>& pItem2,
                     const TShellColumnId& pCompareType);

  // The same reference, or full paths equal in the logical comparison.
  static bool Equals(const Ref<IHierarchicalObject>& pItem1, const Ref<IHierarchicalObject>& pItem2);
  static bool Equals(const Ref<IHierarchicalBase>& pItem1, const Ref<IHierarchicalBase>& pItem2);

  // The plain value, or for folders and file collections the part of the filter's statistics.
  // EInvalidArgumentValue for a filter that is no extension, group or user column.
  static int64_t GetFilteredValue(const Ref<IHierarchicalBase>& pObject, const TShellColumnId& pViewType,
                                  const TShellColumnId& pFilterViewType);
  // Millionths of the parent's (filtered) value.
  static int64_t GetPercentOfParent(const Ref<IHierarchicalObject>& pElement);
  static std::string GetFilteredFormattedString(const Ref<IMetaDataFormatter>& pObject, const TShellColumnId& pViewType,
                                                const TShellColumnId& pFilterViewType, const TSizeFormat& pSizeFormat);
};

} // namespace kiv
