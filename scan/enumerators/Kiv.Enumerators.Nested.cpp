/*
 * Decorates a folder lister: the base class forwards calls to the lister it wraps, and two
 * subclasses add to that. One remembers the values already asked for the current entry until the
 * listing moves on or is reset. The other totals what it lists and hands the totals up a chain of
 * parents, so that a folder entry can answer with the size, counts and dates of its sub-tree.
 * Children are wrapped through the virtual CreateNested, which carries the added behaviour down
 * the tree. Sub-tree totals need a set order: list the child to its end while the parent still
 * stands on that folder, then read the parent's entry.
 */
#include "scan/enumerators/Kiv.Enumerators.Nested.h"

#include "shell/namespace/Corvanel.h"

#include <algorithm>

namespace kiv {

namespace {

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

} // namespace

// ---- TBaseNestedHierarchicalEnumerator -------------------------------------------------------

TBaseNestedHierarchicalEnumerator::TBaseNestedHierarchicalEnumerator(Ref<IHierarchicalEnumerator> pNestedEnumerator)
    : fNestedEnumerator(std::move(pNestedEnumerator)) {
  // The member is tested because the parameter has been emptied by the move. The forwarding
  // methods rely on this check and use the nested lister without testing it again.
  if (!fNestedEnumerator) throw EArgumentNilException("pNestedEnumerator");
}

bool TBaseNestedHierarchicalEnumerator::Next() { return fNestedEnumerator->Next(); }
void TBaseNestedHierarchicalEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) { fNestedEnumerator->Reset(pFlags); }

Ref<IHierarchicalEnumerator> TBaseNestedHierarchicalEnumerator::GetChildHierarchicalEnumerator() {
  Ref<IHierarchicalEnumerator> child = fNestedEnumerator->GetChildHierarchicalEnumerator();
  // A null child stays null instead of reaching the constructor, which would throw. CreateNested
  // is virtual, so a subclass that does not override it gets children with the plain forwarding
  // behaviour.
  return child ? CreateNested(std::move(child)) : nullptr;
}

Ref<IHierarchicalEnumerator> TBaseNestedHierarchicalEnumerator::CreateNested(Ref<IHierarchicalEnumerator> pNestedEnumerator) {
  return Make<TBaseNestedHierarchicalEnumerator>(std::move(pNestedEnumerator));
}

int64_t TBaseNestedHierarchicalEnumerator::GetSize() { return fNestedEnumerator->GetSize(); }
int64_t TBaseNestedHierarchicalEnumerator::GetAllocated() { return fNestedEnumerator->GetAllocated(); }
TKivFileTime TBaseNestedHierarchicalEnumerator::GetLastAccessDate() { return fNestedEnumerator->GetLastAccessDate(); }
TKivFileTime TBaseNestedHierarchicalEnumerator::GetLastChangeDate() { return fNestedEnumerator->GetLastChangeDate(); }
TMetaDataArray TBaseNestedHierarchicalEnumerator::GetSupportedMetaData() {
  return fNestedEnumerator->GetSupportedMetaData();
}

Ref<IEnumerator<std::string>> TBaseNestedHierarchicalEnumerator::GetEnumerator() {
  // The string enumerator gets this wrapper, not the nested lister, so the overrides of a subclass
  // stay in effect while it runs.
  return Make<TStringsHierarchicalObjectEnumerator>(Ref<IHierarchicalEnumerator>(this));
}

std::string TBaseNestedHierarchicalEnumerator::GetFormattedString(const TMetaData& pViewType) {
  return fNestedEnumerator->GetFormattedString(pViewType);
}
int64_t TBaseNestedHierarchicalEnumerator::GetPlainValue(const TMetaData& pViewType) {
  return fNestedEnumerator->GetPlainValue(pViewType);
}
std::string TBaseNestedHierarchicalEnumerator::GetObjectName() { return fNestedEnumerator->GetObjectName(); }
std::string TBaseNestedHierarchicalEnumerator::GetFullPath() { return fNestedEnumerator->GetFullPath(); }
TAttributes TBaseNestedHierarchicalEnumerator::GetAttributes() { return fNestedEnumerator->GetAttributes(); }
bool TBaseNestedHierarchicalEnumerator::IsCompressed() { return fNestedEnumerator->IsCompressed(); }
bool TBaseNestedHierarchicalEnumerator::IsFolder() { return fNestedEnumerator->IsFolder(); }

// Images are an optional ability of the nested lister, found by a cast at run time; -1 is the
// answer when it has none.
int TBaseNestedHierarchicalEnumerator::GetImage(TImageKind pKind) {
  if (auto* images = dynamic_cast<IImageProvider*>(fNestedEnumerator.Get())) return images->GetImage(pKind);
  return -1;
}

// Moving the returned lister directly bypasses the wrapper: cached values are not dropped and
// totals are not counted.
Ref<IHierarchicalEnumerator> TBaseNestedHierarchicalEnumerator::GetNestedEnumerator() { return fNestedEnumerator; }

// ---- TCachingEnumerator ----------------------------------------------------------------------

void TCachingEnumerator::ClearCaches() noexcept {
  fVariantCache.clear();
  fFormattedStringsCache.clear();
  fPlainValuesCache.clear();
}

bool TCachingEnumerator::Next() {
  bool result = TBaseNestedHierarchicalEnumerator::Next();
  // The cached values belong to the entry just left. They are dropped at the end of the listing
  // too, when Next returns false.
  ClearCaches();
  return result;
}

void TCachingEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseNestedHierarchicalEnumerator::Reset(pFlags);
  ClearCaches();
}

Ref<IHierarchicalEnumerator> TCachingEnumerator::CreateNested(Ref<IHierarchicalEnumerator> pNestedEnumerator) {
  return Make<TCachingEnumerator>(std::move(pNestedEnumerator));
}

// The first request for a view type is computed and stored, and later ones get the stored copy
// until Next or Reset. A value that changes while the entry stays current, such as a folder total
// still growing in a nested TSummarizingEnumerator, keeps its first answer.
std::string TCachingEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (const std::string* cached = Find(fFormattedStringsCache, pViewType)) return *cached;
  std::string value = TBaseNestedHierarchicalEnumerator::GetFormattedString(pViewType);
  fFormattedStringsCache.emplace_back(pViewType, value);
  return value;
}

int64_t TCachingEnumerator::GetPlainValue(const TMetaData& pViewType) {
  if (const int64_t* cached = Find(fPlainValuesCache, pViewType)) return *cached;
  int64_t value = TBaseNestedHierarchicalEnumerator::GetPlainValue(pViewType);
  fPlainValuesCache.emplace_back(pViewType, value);
  return value;
}

TVariant TCachingEnumerator::GetVariantMetaData(const TMetaData& pMetaData) {
  if (const TVariant* cached = Find(fVariantCache, pMetaData)) return *cached;
  TVariant value = TBaseNestedHierarchicalEnumerator::GetVariantMetaData(pMetaData);
  fVariantCache.emplace_back(pMetaData, value);
  return value;
}

// ---- TSummarizingEnumerator ------------------------------------------------------------------

TSummarizingEnumerator::TSummarizingEnumerator(Ref<IHierarchicalEnumerator> pNestedEnumerator,
                                               Ref<TSummarizingEnumerator> pParentEnumerator,
                                               bool pFolderDateBasedOnFilesOnly)
    : TBaseNestedHierarchicalEnumerator(std::move(pNestedEnumerator)), fParentEnumerator(std::move(pParentEnumerator)),
      fFolderDateBasedOnFilesOnly(pFolderDateBasedOnFilesOnly) {}

// The summary covers the direct entries of this folder passed so far, while the child totals
// cleared by ClearChild cover what lies below the current entry.
void TSummarizingEnumerator::ClearSummary() noexcept {
  fSummarizedPlainSize = fSummarizedSizeOnStorage = fSummarizedNumberOfFiles = fSummarizedNumberOfFolders = 0;
  fSummarizedLastAccessDate = fSummarizedLastChangeDate = TKivFileTime();
}

void TSummarizingEnumerator::ClearChild() noexcept {
  fChildPlainSize = fChildSizeOnStorage = fChildNumberOfFiles = fChildNumberOfFolders = 0;
  fChildLastAccessDate = fChildLastChangeDate = TKivFileTime();
}

bool TSummarizingEnumerator::Next() {
  if (!fNestedEnumerator->Next()) {
    // Totals go up only when the listing reaches its end, so a listing abandoned halfway adds
    // nothing for its direct entries. Only direct entries are handed over, because deeper folders
    // have already reported to every ancestor themselves.
    if (fParentEnumerator)
      fParentEnumerator->AddChildTotals(fSummarizedPlainSize, fSummarizedSizeOnStorage, fSummarizedNumberOfFiles,
                                        fSummarizedNumberOfFolders, fSummarizedLastAccessDate,
                                        fSummarizedLastChangeDate);
    // The listing starts over after its end, so a second pass must not count this folder twice.
    ClearSummary();
    ClearChild();
    return false;
  }
  bool folder = fNestedEnumerator->IsFolder();
  // A folder adds just its count here. Its content is counted by its own child lister, and adding
  // its size as well would count those bytes twice.
  if (folder) {
    ++fSummarizedNumberOfFolders;
  } else {
    fSummarizedPlainSize += fNestedEnumerator->GetSize();
    fSummarizedSizeOnStorage += fNestedEnumerator->GetAllocated();
    ++fSummarizedNumberOfFiles;
  }
  if (!folder || !fFolderDateBasedOnFilesOnly) {
    fSummarizedLastAccessDate = std::max(fSummarizedLastAccessDate, fNestedEnumerator->GetLastAccessDate());
    fSummarizedLastChangeDate = std::max(fSummarizedLastChangeDate, fNestedEnumerator->GetLastChangeDate());
  }
  // The child totals described the previous entry. They start at zero for the new one, before its
  // child can be listed.
  ClearChild();
  return true;
}

void TSummarizingEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseNestedHierarchicalEnumerator::Reset(pFlags);
  ClearSummary();
  ClearChild();
}

Ref<IHierarchicalEnumerator> TSummarizingEnumerator::CreateNested(Ref<IHierarchicalEnumerator> pNestedEnumerator) {
  // The child holds a reference to this lister, which keeps the receiver of its totals alive, and
  // it takes over the same date rule.
  return Make<TSummarizingEnumerator>(std::move(pNestedEnumerator), Ref<TSummarizingEnumerator>(this),
                                      fFolderDateBasedOnFilesOnly);
}

void TSummarizingEnumerator::AddChildTotals(int64_t pSize, int64_t pAllocated, int64_t pFiles, int64_t pFolders,
                                            TKivFileTime pLastAccess, TKivFileTime pLastChange) {
  fChildPlainSize += pSize;
  fChildSizeOnStorage += pAllocated;
  fChildNumberOfFiles += pFiles;
  fChildNumberOfFolders += pFolders;
  if (pLastAccess > fChildLastAccessDate) fChildLastAccessDate = pLastAccess;
  // A change counts as an access: with a last access of 5 and a last change of 9, the access date
  // becomes 9. Without a valid access date nothing is raised, so a missing date stays missing.
  if (fChildLastAccessDate.IsValid() && fChildLastAccessDate < pLastChange) fChildLastAccessDate = pLastChange;
  if (pLastChange > fChildLastChangeDate) fChildLastChangeDate = pLastChange;
  // Forwarding the same amounts lets every ancestor count them once. Say folder B holds a 5-byte
  // file and folder C, and C holds a 10-byte file. The end of C adds 10 to the entry C and, one
  // level up, to the entry B; the end of B then adds its own 5, so B shows 15.
  if (fParentEnumerator)
    fParentEnumerator->AddChildTotals(pSize, pAllocated, pFiles, pFolders, pLastAccess, pLastChange);
}

// Falls back to the folder's own date when nothing below gave a valid one, as in an empty folder.
// With a child date of 10 and an own date of 12, the result is 10 when only files count, else 12.
TKivFileTime TSummarizingEnumerator::FolderDate(TKivFileTime pChildDate, TKivFileTime pOwnDate) const {
  if (!pChildDate.IsValid()) return pOwnDate;
  if (fFolderDateBasedOnFilesOnly) return pChildDate;
  return std::max(pChildDate, pOwnDate);
}

int64_t TSummarizingEnumerator::GetSize() {
  // A folder's size is 0 until listings below it have ended, and it is complete once its child has
  // reached its end.
  return fNestedEnumerator->IsFolder() ? fChildPlainSize : fNestedEnumerator->GetSize();
}

int64_t TSummarizingEnumerator::GetAllocated() {
  return fNestedEnumerator->IsFolder() ? fChildSizeOnStorage : fNestedEnumerator->GetAllocated();
}

TKivFileTime TSummarizingEnumerator::GetLastAccessDate() {
  TKivFileTime own = fNestedEnumerator->GetLastAccessDate();
  return fNestedEnumerator->IsFolder() ? FolderDate(fChildLastAccessDate, own) : own;
}

TKivFileTime TSummarizingEnumerator::GetLastChangeDate() {
  TKivFileTime own = fNestedEnumerator->GetLastChangeDate();
  return fNestedEnumerator->IsFolder() ? FolderDate(fChildLastChangeDate, own) : own;
}

TMetaDataArray TSummarizingEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = fNestedEnumerator->GetSupportedMetaData();
  // The two counts are added here because this class answers them itself and does not pass them to
  // the nested lister.
  columns.push_back(VT(TViewType::vt_Files));
  columns.push_back(VT(TViewType::vt_Folders));
  return columns;
}

int64_t TSummarizingEnumerator::GetPlainValue(const TMetaData& pViewType) {
  using V = TViewType;
  // The plain values of sizes and dates follow the summarized getters, so that a caller reading
  // either form of a folder entry sees the sub-tree's totals.
  if (pViewType == VT(V::vt_Files)) return fChildNumberOfFiles;
  // For a file entry both counts are 0, since Next cleared them and no child listing adds to them.
  if (pViewType == VT(V::vt_Folders)) return fChildNumberOfFolders;
  if (pViewType == VT(V::vt_Size)) return GetSize();
  if (pViewType == VT(V::vt_Allocated)) return GetAllocated();
  if (pViewType == VT(V::vt_LastAccess)) return static_cast<int64_t>(GetLastAccessDate().Date);
  if (pViewType == VT(V::vt_LastChange)) return static_cast<int64_t>(GetLastChangeDate().Date);
  return TBaseNestedHierarchicalEnumerator::GetPlainValue(pViewType);
}

std::string TSummarizingEnumerator::GetFormattedString(const TMetaData& pViewType) {
  using V = TViewType;
  if (pViewType == VT(V::vt_Files)) return std::to_string(fChildNumberOfFiles);
  if (pViewType == VT(V::vt_Folders)) return std::to_string(fChildNumberOfFolders);
  // The texts are built from the same summarized getters as the plain values, so both forms of a
  // column agree for a folder.
  if (pViewType == VT(V::vt_Size)) return FormatByteSize(GetSize(), false);
  if (pViewType == VT(V::vt_Allocated)) return FormatByteSize(GetAllocated(), false);
  if (pViewType == VT(V::vt_LastAccess)) return DateText(GetLastAccessDate());
  if (pViewType == VT(V::vt_LastChange)) return DateText(GetLastChangeDate());
  return TBaseNestedHierarchicalEnumerator::GetFormattedString(pViewType);
}

} // namespace kiv
