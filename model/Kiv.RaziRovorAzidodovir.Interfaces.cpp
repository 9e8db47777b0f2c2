/*
 * Decides which scanned objects a view or an export includes, and supplies the conversions, state
 * changes, list operations and path building around that decision. A recursion level is built by
 * one of its factories, may be widened with Maximize, and is then asked per object through
 * ShouldInclude, which turns to the level's presenter for view states. TryGetObjectParent is the
 * one step upwards on which the ancestor test, the removal of nested objects and the expanded
 * check rest. The code keeps no state of its own: root state words are changed by
 * compare-and-swap, folder states by callers that hold the node's lock.
 */
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.Generics.DisposeToken.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Shell_Win32.h"

#include <cmath>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;

std::string Tr(std::string_view pText) { return TLocalization::Translate(pText); }

TShellColumnId InterfacesViewColumn(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A default-constructed id means that no column was chosen; Maximize recognises an unset level by
// it.
bool IsValidColumn(const TShellColumnId& pColumn) { return !(pColumn == TShellColumnId{}); }

// Without a view the answer is false, so a level that needs a view state rejects the object
// instead of letting it through.
bool AskView(const Ref<IMetaDataViewStateProvider>& pView, const Ref<IMetaDataFormatter>& pData, TViewState pState) {
  return pView && pView->GetStateInView(pData, pState);
}

} // namespace

Ref<IDisposeToken> IHierarchicalRoot::GetRootDisposeToken() { return DisposeTokenOf(this); }

// ---- TRecursionLevel -------------------------------------------------------------------------

TRecursionLevel TRecursionLevel::Create(const TShellColumnId& pMetaData, double pValue, bool pIncludeExpandedOnly,
                                        THierarchicalObjectTypes pHierarchicalObjectTypes,
                                        Ref<IMetaDataViewStateProvider> pQueryablePresenter) {
  TRecursionLevel r;
  r.MetaData = pMetaData;
  r.Value = pValue;
  r.IncludeExpandedOnly = pIncludeExpandedOnly;
  r.HierarchicalObjectTypes = pHierarchicalObjectTypes;
  r.QueryablePresenter = std::move(pQueryablePresenter);
  r.MarkState = TMarkState::ms_All;
  r.IncludeInitializedOnly = false;
  r.FilterSmallerThan = 0;
  // The column only takes effect once FilterSmallerThan is above 0; until then ShouldInclude does
  // not read it.
  r.FilterSmallerThanMetaData = InterfacesViewColumn(V::vt_Allocated);
  r.FlatListOnly = false;
  return r;
}

TRecursionLevel TRecursionLevel::Unrestricted() {
  // Unbounded makes ShouldInclude skip the depth test entirely, so even objects whose level is
  // TPlainValue::None pass it.
  return Create(InterfacesViewColumn(V::vt_DirLevel), Unbounded, false, {H::htFolder, H::htFile, H::htFileCollection}, nullptr);
}

TRecursionLevel TRecursionLevel::Full() {
  return Create(InterfacesViewColumn(V::vt_DirLevel), Unbounded, false, {H::htFolder, H::htFileCollection}, nullptr);
}

TRecursionLevel TRecursionLevel::AllFiles() {
  return Create(InterfacesViewColumn(V::vt_DirLevel), Unbounded, false, {H::htFile}, nullptr);
}

TRecursionLevel TRecursionLevel::Minimal() {
  // Each field takes the value that gives way in Maximize: true for the flags joined with "and",
  // the empty set for the union of types, the largest threshold for the minimum, and 0 for the
  // maximum of non-negative values. A new field needs its neutral value here as well as its merge
  // step there.
  TRecursionLevel r;
  r.MetaData = {};
  r.FilterSmallerThanMetaData = {};
  r.Value = 0;
  r.IncludeExpandedOnly = true;
  r.IncludeInitializedOnly = true;
  r.MarkState = TMarkState::ms_UnSpecified;
  r.HierarchicalObjectTypes = {};
  r.FlatListOnly = true;
  r.FilterSmallerThan = std::numeric_limits<int64_t>::max();
  r.QueryablePresenter = nullptr;
  return r;
}

bool TRecursionLevel::Equals(const TRecursionLevel& pCompareTo) const {
  return MetaData == pCompareTo.MetaData && Value == pCompareTo.Value &&
         IncludeExpandedOnly == pCompareTo.IncludeExpandedOnly &&
         HierarchicalObjectTypes == pCompareTo.HierarchicalObjectTypes;
}

bool TRecursionLevel::IsFull() const {
  // Any depth above 100 counts as unlimited: 101 is full, 100 is not. Mark state, size threshold
  // and presenter play no part in the answer.
  return MetaData == InterfacesViewColumn(V::vt_DirLevel) && Value > 100 && HierarchicalObjectTypes.Contains(H::htFolder) &&
         HierarchicalObjectTypes.Contains(H::htFileCollection) && !IncludeExpandedOnly;
}

TRecursionLevel TRecursionLevel::Maximize(const TRecursionLevel& pMergeWith) const {
  TRecursionLevel self = *this;
  TRecursionLevel r;
  // A level without a column was never filled in, and its defaults would wrongly win the merge.
  // With a threshold of 500 on the other side, the default 0 would give min(0, 500) = 0 and lose
  // the filter, whereas the value from Minimal gives 500. The replacement also drops this side's
  // presenter, so the other one is taken.
  if (!IsValidColumn(self.MetaData)) {
    self = Minimal();
    r.MetaData = pMergeWith.MetaData;
  } else {
    r.MetaData = self.MetaData;
  }
  r.QueryablePresenter = self.QueryablePresenter ? self.QueryablePresenter : pMergeWith.QueryablePresenter;
  r.FilterSmallerThanMetaData = IsValidColumn(self.FilterSmallerThanMetaData) ? self.FilterSmallerThanMetaData
                                                                              : pMergeWith.FilterSmallerThanMetaData;
  r.Value = std::max(self.Value, pMergeWith.Value);
  // A restriction survives only if both sides have it: expanded-only merged with a level that also
  // wants collapsed branches must include the collapsed ones.
  r.IncludeExpandedOnly = self.IncludeExpandedOnly && pMergeWith.IncludeExpandedOnly;
  r.IncludeInitializedOnly = self.IncludeInitializedOnly && pMergeWith.IncludeInitializedOnly;
  r.FlatListOnly = self.FlatListOnly && pMergeWith.FlatListOnly;
  // The lower enumerator wins, so the result depends on the order in which TMarkState declares its
  // members.
  r.MarkState = std::min(self.MarkState, pMergeWith.MarkState);
  r.HierarchicalObjectTypes = self.HierarchicalObjectTypes + pMergeWith.HierarchicalObjectTypes;
  r.FilterSmallerThan = std::min(self.FilterSmallerThan, pMergeWith.FilterSmallerThan);
  return r;
}

bool TRecursionLevel::ShouldInclude(const Ref<IMetaDataFormatter>& pData, bool pForEnumeration) const {
  if (!pData) return false;
  // Asked of every row an export writes: an element is found with one cast, not two.
  IHierarchicalElement* element = CachedCast<IHierarchicalElement>(pData.Get());
  IHierarchicalObject* object = element ? element : CachedCast<IHierarchicalObject>(pData.Get());
  if (object) {
    // Only tree elements carry folder states, so a free-standing object cannot be turned away
    // here.
    if (element && element->GetFolderState().Contains(TFolderState::fsRemoving)) return false;
    // The type counts for output only. With AllFiles a folder is refused as a row, yet passes this
    // step during enumeration, so that the files below it can still be reached.
    if (!pForEnumeration && !HierarchicalObjectTypes.Contains(object->GetHierarchicalObjectType())) return false;
  }

  if (MetaData == InterfacesViewColumn(V::vt_DirLevel)) {
    // For the depth column Value is an upper bound: with 2, levels 0 to 2 pass, while 3 and an
    // unknown level fail.
    if (std::nearbyint(Value) != Unbounded) {
      int64_t level = pData->GetPlainValue(MetaData);
      if (level == TPlainValue::None || static_cast<double>(level) > Value) return false;
    }
  } else if (static_cast<double>(pData->GetPlainValue(MetaData)) < Value) {
    // For other columns Value is a lower bound: with 1000, an object of 999 is dropped and one of
    // 1000 stays.
    return false;
  }

  // Objects exactly at the threshold stay, and a threshold of 0 or less switches the filter off
  // without reading the column.
  if (FilterSmallerThan > 0 && pData->GetPlainValue(FilterSmallerThanMetaData) < FilterSmallerThan) return false;

  // Selected and checked are the only mark states tested; a level with another mark state passes
  // both lines without asking the view.
  if (MarkState == TMarkState::ms_Selected && !AskView(QueryablePresenter, pData, TViewState::vsSelected)) return false;
  if (MarkState == TMarkState::ms_Checked && !AskView(QueryablePresenter, pData, TViewState::vsChecked)) return false;
  if (IncludeInitializedOnly && !AskView(QueryablePresenter, pData, TViewState::vsInitialized)) return false;

  // A row is visible when its parent is expanded, so for output the parent is asked. For
  // enumeration the object itself is asked, because its own children are wanted. An object that
  // offers no parent is also asked itself.
  if (IncludeExpandedOnly) {
    Ref<IMetaDataFormatter> parent = pData;
    if (!pForEnumeration && object) {
      Ref<IHierarchicalObject> p;
      if (TryGetObjectParent(Ref<IHierarchicalObject>(object), p)) {
        // The top object has no parent that could be collapsed. Returning here skips no other
        // test, since this one is the last; a test added below would be bypassed for top objects.
        if (!p) return true;
        parent = Ref<IMetaDataFormatter>(p);
      }
    }
    if (!AskView(QueryablePresenter, parent, TViewState::vsExpanded)) return false;
  }
  return true;
}

std::string TRecursionLevel::ToString(const TSizeFormat& pSizeFormat) const {
  // The value is rounded to a whole number before formatting, by default with halves going to the
  // even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  return pSizeFormat.Format(static_cast<int64_t>(std::nearbyint(Value)));
}

std::string TRecursionLevel::ToString() const {
  return ToString(TSizeFormat::Create(TSizeUnit::suAuto, 0, TIncludeUnit::iuAlways));
}

TSummaryFormatOptions TSummaryFormatOptions::Create(TMarkState pMarkState, TFilesFolders pContext, bool pIncludeSize,
                                                    const TSizeFormat& pSizeFormat, std::string pTitle) {
  TSummaryFormatOptions r;
  r.MarkState = pMarkState;
  r.Context = pContext;
  r.IncludeSize = pIncludeSize;
  r.SizeFormat = pSizeFormat;
  r.Title = std::move(pTitle);
  return r;
}

// ---- Mark states, root states ----------------------------------------------------------------

TViewState MarkStateToViewState(TMarkState pMarkState) {
  switch (pMarkState) {
  case TMarkState::ms_All: return TViewState::vsVisible;
  case TMarkState::ms_Checked: return TViewState::vsChecked;
  case TMarkState::ms_Selected: return TViewState::vsSelected;
  default:
    throw EInvalidArgumentValue("Cannot determine TViewState for TMarkState: " + TMarkStateHelper::ToCaption(pMarkState));
  }
}

std::string TMarkStateHelper::ToCaption(TMarkState pMarkState) {
  switch (pMarkState) {
  case TMarkState::ms_All: return Tr("None");
  case TMarkState::ms_Checked: return Tr("Checked");
  case TMarkState::ms_Selected: return Tr("Selected");
  case TMarkState::ms_UnChecked: return Tr("Unchecked");
  case TMarkState::ms_UnSelected: return Tr("Unselected");
  default: return {};
  }
}

bool InterlockedIncludeStates(TRootStateWord& pStates, TRootStates pFlags) {
  uint32_t flags = RootStatesToWord(pFlags);
  uint32_t old = pStates.load();
  // A failed exchange loads the current word into old, so each retry merges the flags into what
  // other threads have just written. After the loop old is the word that was replaced, which makes
  // the result exact: 0101 with flags 0110 becomes 0111 and returns true, and repeating the call
  // returns false. If several threads set the same single flag, one of them gets true.
  while (!pStates.compare_exchange_weak(old, old | flags)) {
  }
  return (old | flags) != old;
}

bool InterlockedExcludeStates(TRootStateWord& pStates, TRootStates pFlags) {
  uint32_t flags = RootStatesToWord(pFlags);
  uint32_t old = pStates.load();
  // The same loop with the flags cleared: 0111 without 0010 becomes 0101 and returns true;
  // clearing a flag that is already off returns false.
  while (!pStates.compare_exchange_weak(old, old & ~flags)) {
  }
  return (old & ~flags) != old;
}

bool ApplyFolderStates(TFolderStates& pState, TFolderStates pInclude, TFolderStates pExclude) {
  TFolderStates changed = (pState + pInclude) - pExclude;
  // The comparison has to come before the assignment, which overwrites the old state.
  bool differs = !(changed == pState);
  pState = changed;
  return differs;
}

bool StatesContain(uint32_t pStates, int pOrdinal) {
  // The range is checked before the shift, because shifting a 32-bit value by a negative count or
  // by 32 and more is undefined. For the word 0100, ordinal 2 gives true and ordinal 1 false.
  return pOrdinal >= 0 && pOrdinal < 32 && ((pStates >> pOrdinal) & 1u) != 0;
}

// ---- Operation and media types ---------------------------------------------------------------

std::string TFileOperationTypeHelper::ToString(TFileOperationType pType) {
  using T = TFileOperationType;
  switch (pType) {
  case T::MoveOperation: return "Move";
  case T::CopyOperation: return "Copy";
  case T::DeleteOperation:
  // Both kinds of deletion share one word, so it cannot be turned back into a single operation.
  // ToCaption uses these words as translation keys; changing one also changes the lookup.
  case T::DeleteNoUndoOperation: return "Delete";
  case T::ZipOperation: return "Zip";
  case T::ExecOperation: return "Execute";
  case T::CompressOperation: return "Compress";
  case T::DeCompressOperation: return "Decompress";
  case T::NoOperation: return "NoOperation";
  case T::PasteOperation: return "Paste";
  case T::Deduplicate: return "Deduplicate";
  }
  // Reached only by a value outside the enumeration, since the switch covers each member.
  throw EUnknownEnumException::Create(pType);
}

std::string TFileOperationTypeHelper::ToCaption(TFileOperationType pType) {
  if (pType == TFileOperationType::NoOperation) return {};
  return Tr(ToString(pType));
}

std::string TMediaTypeHelper::ToKey(TMediaType pMediaType) { return std::string(MediumOf(pMediaType).Key); }

std::string TMediaTypeHelper::ToCaption(TMediaType pMediaType) {
  // A null caption and an empty one differ: null raises the exception, while an empty text is
  // returned without asking for a translation.
  const char* caption = MediumOf(pMediaType).Caption;
  if (!caption) throw EUnknownEnumException::Create(pMediaType);
  return *caption ? Tr(caption) : std::string();
}

TMediaType FileFilterToMediaType(TFileFilter pFileFilter) {
  // If several media accept the filter, the first in the order of AllMedia wins.
  for (TMediaType medium : AllMedia())
    if (MediumOf(medium).Filters.Contains(pFileFilter)) return medium;
  throw EUnknownEnumException::Create(pFileFilter);
}

// Not a strict inverse of FileFilterToMediaType: a medium can accept several filters, but only its
// save filter is returned.
TFileFilter MediaTypeToFileFilter(TMediaType pMediaType) { return MediumOf(pMediaType).SaveFilter; }

TFileFilters MediaTypesToFileFilters(TMediaTypes pMediaTypes) {
  TFileFilters r;
  for (TMediaType m : AllMedia())
    if (pMediaTypes.Contains(m)) r.Include(MediaTypeToFileFilter(m));
  if (!pMediaTypes.IsEmpty()) r.Include(TFileFilter::ffAllFiles);
  return r;
}

TFileFilter MediaTypesToFileFilter(TMediaTypes pMediaTypes) {
  // The member declared last wins: of ordinals 1 and 4, the medium with ordinal 4 supplies the
  // filter.
  int last = pMediaTypes.HighestOrdinal();
  if (last < 0) return TFileFilter::ffUndefined;
  return MediaTypeToFileFilter(static_cast<TMediaType>(last));
}

// ---- Object types ----------------------------------------------------------------------------

THierarchicalObjectTypes IntToHierarchicalObjectTypes(uint32_t pBits) {
  // Three bits are kept, one for each object kind, so 0xFF becomes 0x7. A fourth kind would need a
  // wider mask.
  return THierarchicalObjectTypes::FromMask(pBits & 0x7u);
}

uint32_t HierarchicalObjectTypesToInt(THierarchicalObjectTypes pTypes) { return static_cast<uint32_t>(pTypes.Mask()); }

int Count(THierarchicalObjectTypes pTypes) { return pTypes.Count(); }

THierarchicalObjectType ToHierarchicalObjectType(THierarchicalObjectTypes pTypes) {
  if (pTypes.Count() != 1)
    throw EInvalidOperation("ToHierarchicalObjectType() can only be called if a single flag is set.");
  return static_cast<THierarchicalObjectType>(pTypes.LowestOrdinal());
}

// ---- Arrays of objects -----------------------------------------------------------------------

void THierarchicalObjectsHelper::Add(THierarchicalObjects& pObjects, const THierarchicalObjects& pMore) {
  // pMore must be a different vector, because inserting a vector's own range into itself is
  // undefined.
  pObjects.insert(pObjects.end(), pMore.begin(), pMore.end());
}

THierarchicalObjects THierarchicalObjectsHelper::FromEnumerable(
    const Ref<IEnumerable<Ref<IHierarchicalObject>>>& pEnumerable) {
  THierarchicalObjects r;
  // No enumerable gives an empty array; empty entries that the enumerator delivers are kept, and
  // Compact removes them if needed.
  if (!pEnumerable) return r;
  Ref<IEnumerator<Ref<IHierarchicalObject>>> e = pEnumerable->GetEnumerator();
  while (e && e->MoveNext()) r.push_back(e->GetCurrent());
  return r;
}

void THierarchicalObjectsHelper::Remove(THierarchicalObjects& pObjects, const Ref<IHierarchicalObject>& pObject) {
  for (auto it = pObjects.begin(); it != pObjects.end(); ++it)
    if (*it == pObject) {
      // Erasing invalidates the iterator, so the loop has to end here.
      pObjects.erase(it);
      return;
    }
}

void THierarchicalObjectsHelper::Compact(THierarchicalObjects& pObjects) {
  std::erase_if(pObjects, [](const Ref<IHierarchicalObject>& o) { return !o; });
}

void THierarchicalObjectsHelper::ExpandFileCollections(THierarchicalObjects& pObjects) {
  // Walking backwards keeps the indexes still to be visited valid, because appending and erasing
  // only affect positions from i on. With C holding the files x and y, [A, C, B] becomes [A, C, B,
  // x, y] and then [A, B, x, y]. The appended files are not visited themselves.
  for (size_t i = pObjects.size(); i-- > 0;) {
    // A copy of the reference, not a reference into the vector: the appends below may move the
    // storage while the entry is still in use.
    Ref<IHierarchicalObject> entry = pObjects[i];
    if (!entry || entry->GetHierarchicalObjectType() != H::htFileCollection) continue;
    auto element = Query<IHierarchicalElement>(entry);
    if (!element) continue;
    auto future = element->GetEnumeratorFiltered(TRecursionLevel::AllFiles());
    // A collection that yields no enumerator is still erased below, with nothing in its place.
    Ref<IEnumerator<Ref<IHierarchicalElement>>> children = future ? future->GetValue() : nullptr;
    while (children && children->MoveNext()) pObjects.push_back(Ref<IHierarchicalObject>(children->GetCurrent()));
    pObjects.erase(pObjects.begin() + static_cast<ptrdiff_t>(i));
  }
}

void THierarchicalObjectsHelper::RemoveNestedObjects(THierarchicalObjects& pObjects, bool pCompact) {
  // Tested against the original entries, so an entry inside a removed one still goes.
  const THierarchicalObjects original = pObjects;
  constexpr int32_t anyDepth = std::numeric_limits<int32_t>::max();
  for (size_t i = 0; i < original.size(); ++i) {
    if (!original[i]) continue;
    for (size_t j = 0; j < original.size(); ++j) {
      if (i == j || !original[j]) continue;
      if (original[j] == original[i]) {
        // Of equal entries only the later ones are cleared: in [A, B, A] the entry at index 2
        // meets its equal at index 0 and goes, while index 0 meets index 2 and stays.
        if (j < i) {
          pObjects[i] = nullptr;
          break;
        }
        continue;
      }
      if (IsAncestorObject(original[j], original[i], anyDepth)) {
        pObjects[i] = nullptr;
        break;
      }
    }
  }
  // Without compacting, cleared entries remain as empty references, so the positions still match
  // the caller's original array.
  if (pCompact) Compact(pObjects);
}

// ---- Ancestors and paths ---------------------------------------------------------------------

bool TryGetObjectParent(const Ref<IHierarchicalObject>& pObject, Ref<IHierarchicalObject>& pParent) {
  // Cleared first, so a false result never leaves an old parent behind. True with an empty parent
  // is a separate answer: the object can name its parent but stands at the top.
  pParent = nullptr;
  if (!pObject) return false;
  if (auto* element = dynamic_cast<IHierarchicalElement*>(pObject.Get())) {
    pParent = Ref<IHierarchicalObject>(element->GetParent());
    return true;
  }
  if (auto hasParent = QueryObject<IHasParent<Ref<IHierarchicalObject>>>(pObject)) {
    pParent = hasParent->GetParent();
    return true;
  }
  return false;
}

bool IsAncestorObject(const Ref<IHierarchicalObject>& pAncestor, const Ref<IHierarchicalObject>& pObject,
                      int32_t pLevels) {
  if (!pAncestor || !pObject) return false;
  Ref<IHierarchicalObject> parent;
  if (!TryGetObjectParent(pObject, parent)) return false;
  Ref<IHierarchicalRoot> root = pObject->GetRoot();
  // Both objects must belong to the same root. This comes before the identity test, so an object
  // without a root is not even its own ancestor.
  if (!root || !(root == pAncestor->GetRoot())) return false;
  if (pAncestor == pObject) return pLevels >= 0;
  // The shared root is already established, so at unlimited depth its top folder contains the
  // object and the walk can be spared.
  if (pLevels == std::numeric_limits<int32_t>::max() && pAncestor == root->GetHierarchicalObject()) return true;
  Ref<IHierarchicalObject> ancestorParent;
  // Two different objects under the same parent are siblings, and neither contains the other. The
  // identity test above must come first, or an object compared with itself would end here as
  // false.
  if (parent && TryGetObjectParent(pAncestor, ancestorParent) && ancestorParent && parent == ancestorParent)
    return false;

  Ref<IHierarchicalObject> current = pObject;
  // Widened to 64 bits so that the decrement below cannot overflow even for the smallest 32-bit
  // value.
  int64_t levels = pLevels;
  while (current) {
    if (current == pAncestor) return true;
    Ref<IHierarchicalObject> next;
    if (!TryGetObjectParent(current, next) || !next) return false;
    // A step is charged on arriving at anything but a file collection. From a file inside a
    // collection of folder A, the collection is reached with pLevels 0, but A needs 1.
    if (next->GetHierarchicalObjectType() != H::htFileCollection && --levels < 0) return false;
    current = next;
  }
  return false;
}

bool IsAncestorElement(const Ref<IHierarchicalElement>& pAncestor, const Ref<IHierarchicalElement>& pElement,
                       int32_t pLevels) {
  // An element's parent is its GetParent, which is what the object walk asks of an element.
  return IsAncestorObject(Ref<IHierarchicalObject>(pAncestor), Ref<IHierarchicalObject>(pElement), pLevels);
}

THierarchicalObjects CollectHierarchicalObjects(const Ref<IHierarchicalElement>& pElement,
                                                const std::string& pPattern) {
  THierarchicalObjects r;
  if (!pElement) return r;
  auto future = pElement->GetEnumeratorFiltered(TRecursionLevel::AllFiles());
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = future ? future->GetValue() : nullptr;
  while (children && children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    if (!child) continue;
    // The pattern "*" is tested first, which spares fetching and matching the name of each file.
    if (pPattern != "*" && !PathMatchesMask(child->GetObjectName(), pPattern)) continue;
    r.push_back(Ref<IHierarchicalObject>(child));
  }
  return r;
}

namespace {

// Works byte by byte, so a character of several bytes becomes several escapes. "a b" gives
// "a%20b", and a slash gives "%2F", so a name cannot split into two segments. The percent sign is
// escaped too, so an already encoded name would be encoded twice.
std::string EncodePathSegment(std::string_view pName) {
  static const char* const hex = "0123456789ABCDEF";
  std::string r;
  r.reserve(pName.size());
  // The bytes must be unsigned: as a negative char, 0xC3 would index outside the digits, whereas
  // here it gives hex[12] and hex[3], "%C3".
  for (unsigned char c : pName) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 0xF];
    }
  }
  return r;
}

} // namespace

std::string ObjectPathPart(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return {};
  std::string name = pElement->GetObjectName();
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  // Only the name is encoded, not the delimiters, which BuildFullPath adds afterwards.
  if (root && root->GetState().Contains(TRootState::rsUnixPaths)) return EncodePathSegment(name);
  return name;
}

std::string BuildFullPath(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return {};
  Ref<IHierarchicalElement> parent = pElement->GetParent();
  if (!parent) return {};
  // Asks the parent to format its path on each call; a loop over siblings can fetch that path once
  // and use the overload below.
  return BuildFullPath(pElement, parent->GetFormattedString(InterfacesViewColumn(V::vt_FullPath)));
}

std::string BuildFullPath(const Ref<IHierarchicalElement>& pElement, std::string pParentPath) {
  if (!pElement || !pElement->GetParent()) return {};
  std::string path = std::move(pParentPath);
  THierarchicalObjectType type = pElement->GetHierarchicalObjectType();
  // A file collection adds no segment of its own, so the files below it build on the path of the
  // folder that holds it.
  if (type == H::htFileCollection) return path;
  std::string delimiter = pElement->GetFormattedString(InterfacesViewColumn(V::vt_PathDelimiter));
  // Without a root to ask, the parent's path says which delimiter it uses.
  if (delimiter.empty() && !path.empty()) delimiter = std::string(1, TPath::GetPathDelimiter(path));
  const std::string part = ObjectPathPart(pElement);
  path.reserve(path.size() + part.size() + 2 * delimiter.size());
  // The delimiter is added only where it is missing: folder "Data" under "C:\" becomes "C:\Data\",
  // and file "a.txt" under "C:\Data" becomes "C:\Data\a.txt". Without a delimiter the parts are
  // simply joined.
  if (!delimiter.empty() && !path.ends_with(delimiter)) path += delimiter;
  path += part;
  if (type == H::htFolder && !delimiter.empty() && !path.ends_with(delimiter)) path += delimiter;
  return path;
}

} // namespace kiv
