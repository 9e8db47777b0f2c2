/*
 * Lists the folders of an NTFS volume from its parsed master file table where that is possible,
 * and through the native lister where it is not. A mixed enumerator lists the volume's top folder
 * natively; Next on one of its children starts the fill of the MFT root they share, and folders
 * opened after the fill has finished get an MFT-backed child. That child takes its lists from the
 * shared root on the first Next and walks them by index, folders before files, while its getters
 * read the entry under the index. An image or block device is scanned in full before its
 * enumerator is handed out.
 */
#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"

#include <sys/stat.h>

namespace kiv {

namespace {

using F = THierarchicalEnumeratorFlag;

// Works on a copy, so the parent's options keep the flag and only the child being built loses it.
THierarchicalEnumeratorOptions WithoutNoCaching(THierarchicalEnumeratorOptions pOptions) {
  pOptions.Flags.Exclude(F::heoNoCaching);
  return pOptions;
}

// EntryAllocated reports zero bytes on disk for a reparse point whose tag is in this set, provided
// hard links and streams are tracked.
bool IsContainerPlaceholderTag(uint32_t pTag) {
  return pTag == 0x80000018u || pTag == 0x90001018u || pTag == 0xA000001Fu || pTag == 0xA0000027u || pTag == 0xA0001027u;
}

// Trailing slashes are cut first because stat fails on a regular file named with one:
// "/img/disk.ntfs/" has to be tested as "/img/disk.ntfs". A lone "/" is kept. stat follows
// symbolic links, so a link to an image counts as an image.
bool IsImageOrDevicePath(const std::string& pPath) {
  std::string path = pPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

} // namespace

// ---- THierarchicalMftEnumerator ------------------------------------------------------------

THierarchicalMftEnumerator::THierarchicalMftEnumerator(Ref<THierarchicalMftRoot> pRoot, std::string pParent,
                                                       const THierarchicalEnumeratorOptions& pOptions,
                                                       int64_t pParentMftRecordNumber, bool pFoldersOnly)
    : TBaseFileSystemEnumerator(TBaseMftEnumerator::IncludeTrailingDelimiter(std::move(pParent)), pOptions),
      fFoldersOnly(pFoldersOnly),
      fParentMftRecordNumber(pParentMftRecordNumber),
      fRoot(std::move(pRoot)) {
  // Uses fPath because pParent was moved from in the initializer list. The new root is not scanned
  // here, so whoever passes no root has to see to the scan.
  if (!fRoot) fRoot = Make<THierarchicalMftRoot>(fPath, false);
}

// The path is the parent's current entry, so the parent must stand on that entry when the child is
// built. pRoot must not be null here: unlike the constructor above, this one makes no replacement,
// and Next dereferences it.
THierarchicalMftEnumerator::THierarchicalMftEnumerator(TBaseFileSystemEnumerator& pParent,
                                                       const THierarchicalEnumeratorOptions& pOptions,
                                                       Ref<THierarchicalMftRoot> pRoot, int64_t pParentMftRecordNumber,
                                                       bool pFoldersOnly)
    : TBaseFileSystemEnumerator(pParent.GetFullPath(), WithoutNoCaching(pOptions)),
      fFoldersOnly(pFoldersOnly),
      fParentMftRecordNumber(pParentMftRecordNumber),
      fRoot(std::move(pRoot)) {
  // Read now because the parent's current entry changes as soon as the parent moves on.
  fParentWasSymLink = pParent.GetAttributes().Contains(TAttributes::ReparsePoint);
}

THierarchicalMftEnumerator::THierarchicalMftEnumerator(std::string pParent, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseFileSystemEnumerator(TBaseMftEnumerator::IncludeTrailingDelimiter(std::move(pParent)), pOptions),
      fParentMftRecordNumber(RootFolderMftRecordNumber) {
  fRoot = Make<THierarchicalMftRoot>(fPath, false);
  // The scan runs on the caller's thread, so its error can be thrown from the constructor and no
  // half-filled enumerator reaches a caller.
  fRoot->Scan();
  std::string error = fRoot->GetFillError();
  if (!error.empty()) throw EOSError::CreateWithMessageCodeAndPath(error, ErrorFileCorrupt, fPath);
}

Ref<IHierarchicalEnumerator> THierarchicalMftEnumerator::CreateForPath(std::string& pPath,
                                                                        const THierarchicalEnumeratorOptions& pOptions) {
  if (!TBaseMftEnumerator::IsAllowed(pPath, pOptions)) return nullptr;
  return Make<THierarchicalMftEnumerator>(pPath, pOptions);
}

// One index serves both lists, and fIsFolderIndex tells which one it points into. With two folders
// and one file, the calls give folder 0 and folder 1; the third finds index 2 past the folders,
// switches lists and gives file 0; the fourth returns false.
bool THierarchicalMftEnumerator::Next() {
  ResetEntryCaches();
  fReparsePointTag = 0xFFFFFFFFu;
  if (!fListed) {
    fListed = true;
    // With fFoldersOnly the file list stays empty, so the walk ends right after the last folder.
    if (!fFoldersOnly) fCurrentFileList = fRoot->GetFolderFiles(fParentMftRecordNumber);
    fCurrentFolderList = fRoot->GetSubFolderItems(fParentMftRecordNumber);
    fCurrentItemIndex = -1;
    fIsFolderIndex = true;
  }
  ++fCurrentItemIndex;
  if (fIsFolderIndex) {
    if (fCurrentItemIndex < static_cast<int32_t>(fCurrentFolderList.size())) return true;
    fIsFolderIndex = false;
    fCurrentItemIndex = 0;
  }
  if (fCurrentItemIndex < static_cast<int32_t>(fCurrentFileList.size())) return true;
  // Pins the index to the end, so further calls keep returning false and the index cannot grow
  // without bound.
  fCurrentItemIndex = static_cast<int32_t>(fCurrentFileList.size());
  return false;
}

// Clearing fListed makes the following Next fetch both lists from the root again. Pointers
// obtained from CurrentHardlinkData or CurrentFile are invalid after this.
void THierarchicalMftEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  fCurrentItemIndex = -1;
  fIsFolderIndex = true;
  fListed = false;
  fCurrentFolderList.clear();
  fCurrentFileList.clear();
  TBaseFileSystemEnumerator::Reset(pFlags);
}

bool THierarchicalMftEnumerator::HasCurrentEntry() {
  if (fCurrentItemIndex < 0) return false;
  return fIsFolderIndex ? fCurrentItemIndex < static_cast<int32_t>(fCurrentFolderList.size())
                        : fCurrentItemIndex < static_cast<int32_t>(fCurrentFileList.size());
}

// The single bounds check behind most getters: null before the first Next and after the last
// entry, which they turn into an empty name, zero date or -1. The pointer leads into this
// enumerator's own lists.
const TMftHardlinkData* THierarchicalMftEnumerator::CurrentHardlinkData() const {
  if (fCurrentItemIndex < 0) return nullptr;
  if (fIsFolderIndex)
    return fCurrentItemIndex < static_cast<int32_t>(fCurrentFolderList.size()) ? &fCurrentFolderList[fCurrentItemIndex] : nullptr;
  return fCurrentItemIndex < static_cast<int32_t>(fCurrentFileList.size()) ? &fCurrentFileList[fCurrentItemIndex].MftHardlinkData
                                                                           : nullptr;
}

// Null for folders as well, since only entries of the file list carry sizes and link counts.
// Callers use that null to treat a folder as having no bytes and one link.
const TMftItemData* THierarchicalMftEnumerator::CurrentFile() const {
  if (fIsFolderIndex || fCurrentItemIndex < 0 || fCurrentItemIndex >= static_cast<int32_t>(fCurrentFileList.size()))
    return nullptr;
  return &fCurrentFileList[fCurrentItemIndex];
}

bool THierarchicalMftEnumerator::EntryIsFolder() const {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  return entry && entry->IsFolder();
}

std::string THierarchicalMftEnumerator::GetObjectName() {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  return entry ? entry->MftUniqueHardlinkData.Name : std::string();
}

std::string THierarchicalMftEnumerator::GetFullPath() {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  if (!entry) return {};
  // Built once per entry and kept in fFullPath. A folder ends in a slash because a child receives
  // this path as its own and names are appended to fPath directly: "/mnt/v/" and "docs" give
  // "/mnt/v/docs/", under which a file becomes "/mnt/v/docs/a.txt".
  if (fFullPath.empty()) {
    fFullPath = fPath + entry->MftUniqueHardlinkData.Name;
    if (entry->IsFolder()) fFullPath += '/';
  }
  return fFullPath;
}

int64_t THierarchicalMftEnumerator::GetCurrentMftRecordNumber() {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  return entry ? entry->MftCommonHardlinkData.MftRecordNumber : -1;
}

TAttributes THierarchicalMftEnumerator::GetAttributes() {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  if (!entry) return TAttributes::Unset();
  TAttributes attributes(entry->MftCommonHardlinkData.Attributes);
  // Added to the returned copy only; the attributes stored in the list stay as the table gave
  // them.
  if (HardLinks() && EntryLinkCount() > 1) attributes.Include(TAttributes::StreamsOrHardlinks);
  return attributes;
}

// Never below 1, whatever the record says, and 1 for a folder or when there is no current entry.
int32_t THierarchicalMftEnumerator::EntryLinkCount() const noexcept {
  const TMftItemData* file = CurrentFile();
  return file && file->NumberOfHardlinks > 1 ? file->NumberOfHardlinks : 1;
}

bool THierarchicalMftEnumerator::IsFolder() { return EntryIsFolder(); }

int64_t THierarchicalMftEnumerator::GetSize() {
  const TMftItemData* file = CurrentFile();
  return file && CountsItsBytes() ? file->MftFileSizeData.Size : 0;
}

int64_t THierarchicalMftEnumerator::GetAllocated() { return CountsItsBytes() ? EntryAllocated() : 0; }

bool THierarchicalMftEnumerator::CountsItsBytes() const {
  // The table lists every name of a file: the first in its record counts it, the same name in
  // every scan of the volume.
  const TMftItemData* file = CurrentFile();
  // With hard links counted, a file with three names at positions 0, 1 and 2 gives its size once,
  // at position 0, and zero at the other two. Without HardLinks() each name counts in full.
  return !file || !HardLinks() || file->NumberOfHardlinks <= 1 || file->LinkPosition == 0;
}

int64_t THierarchicalMftEnumerator::EntryAllocated() {
  const TMftItemData* file = CurrentFile();
  // An empty file reports nothing allocated, whatever its record gives as size on disk.
  if (!file || file->MftFileSizeData.Size == 0) return 0;
  bool track = GetFlags().Contains(F::heoTrackHardLinksAndADS);
  // Only reparse points carry a tag; asking the file system for others would cost a call each.
  if (track && (file->Attributes() & MftFileAttribute::ReparsePoint) && IsContainerPlaceholderTag(GetReparsePointTag()))
    return 0;
  // When tracking is on, ReadStreamsAndLinks has to run before the division because it sets
  // fNumberOfHardLinks. For 8192 bytes on disk, 4096 in streams and three links the result is
  // 12288 / 3 = 4096. A file with a single link keeps its plain size on disk, without the streams.
  int64_t allocated = file->MftFileSizeData.SizeOnDisk;
  if (track && ReadStreamsAndLinks() && fNumberOfHardLinks > 1)
    // Both sizes come from the disk; their sum may not fit 64 bits.
    allocated = static_cast<int64_t>(
        (static_cast<__int128>(allocated) + std::max<int64_t>(file->MftFileSizeData.ADSSizeOnDisk, 0)) / fNumberOfHardLinks);
  return allocated;
}

TKivFileTime THierarchicalMftEnumerator::GetLastAccessDate() {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  return TKivFileTime(entry ? entry->MftCommonHardlinkData.LastAccessDate : 0);
}

TKivFileTime THierarchicalMftEnumerator::GetLastChangeDate() {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  return TKivFileTime(entry ? entry->MftCommonHardlinkData.LastChangeDate : 0);
}

TKivFileTime THierarchicalMftEnumerator::GetCreationDate() {
  const TMftHardlinkData* entry = CurrentHardlinkData();
  return TKivFileTime(entry ? entry->MftCommonHardlinkData.CreationDate : 0);
}

// Answers from the table entry without touching the disk. Both fields are set on each path, so
// values of the previous entry never linger; a negative stream size is taken as 0.
bool THierarchicalMftEnumerator::ReadStreamsAndLinks() {
  const TMftItemData* file = CurrentFile();
  if (!file) {
    fNumberOfHardLinks = 1;
    fADSSize = 0;
    return false;
  }
  fNumberOfHardLinks = file->NumberOfHardlinks;
  fADSSize = std::max<int64_t>(file->MftFileSizeData.ADSSizeOnDisk, 0);
  return fADSSize > 0 || fNumberOfHardLinks > 1;
}

// Changes the entry in this enumerator's lists, which GetAttributes then reports until Reset
// clears them. Without a current entry it does nothing.
void THierarchicalMftEnumerator::SetAttributes(TAttributes pAttributes) {
  if (fCurrentItemIndex < 0) return;
  if (fIsFolderIndex && fCurrentItemIndex < static_cast<int32_t>(fCurrentFolderList.size()))
    fCurrentFolderList[fCurrentItemIndex].MftCommonHardlinkData.Attributes = pAttributes.Value;
  else if (!fIsFolderIndex && fCurrentItemIndex < static_cast<int32_t>(fCurrentFileList.size()))
    fCurrentFileList[fCurrentItemIndex].MftHardlinkData.MftCommonHardlinkData.Attributes = pAttributes.Value;
}

Ref<IHierarchicalEnumerator> THierarchicalMftEnumerator::GetChildHierarchicalEnumerator() {
  if (!HasCurrentEntry() || !EntryIsFolder()) return nullptr;
  int64_t number = GetCurrentMftRecordNumber();
  // A folder listed as its own child, as the NTFS root folder is, would otherwise be descended
  // into forever.
  if (number == fParentMftRecordNumber) return nullptr;
  if (!GetAttributes().Contains(TAttributes::ReparsePoint)) {
    // The child shares this enumerator's root, so going down a level needs no further scan.
    Ref<THierarchicalMftEnumerator> child = Make<THierarchicalMftEnumerator>(*this, GetOptions(), fRoot, number, fFoldersOnly);
    ShareScanWith(*child);
    return child;
  }
  // Behind a link lies what the MFT of this volume cannot tell; an image has nothing to follow.
  if (IsImageOrDevicePath(fRoot->GetPath()) || !ShouldDescend()) return nullptr;
  Ref<TNTApiEnumerator> child = Make<TNTApiEnumerator>(GetFullPath(), GetOptions());
  ShareScanWith(*child);
  return child;
}

// The copy shares the root but not the position: it starts before the first entry and fetches its
// own lists.
Ref<TBaseFileSystemEnumerator> THierarchicalMftEnumerator::Clone() {
  return Make<THierarchicalMftEnumerator>(fRoot, fPath, GetOptions(), fParentMftRecordNumber, fFoldersOnly);
}

// ---- TMixedFileSystemEnumerator ------------------------------------------------------------

TMixedFileSystemEnumerator::TMixedFileSystemEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions)
    : TCustomNTApiEnumerator(pPath, pOptions), fIsRootLevel(true) {
  // Only creates the root, with the flag for a background fill. The fill is started later, by the
  // first child whose Next finds the root still initializing.
  fRoot = Make<THierarchicalMftRoot>(TBaseMftEnumerator::IncludeTrailingDelimiter(pPath), true);
}

// Takes the cluster size from the parent, as both lie on the same volume.
TMixedFileSystemEnumerator::TMixedFileSystemEnumerator(TMixedFileSystemEnumerator& pParent,
                                                       const THierarchicalEnumeratorOptions& pOptions,
                                                       Ref<THierarchicalMftRoot> pRoot)
    : TCustomNTApiEnumerator(pParent, pOptions, pParent.GetClusterSize()), fIsRootLevel(false), fRoot(std::move(pRoot)) {}

TMixedFileSystemEnumerator::~TMixedFileSystemEnumerator() {
  // The root level owns the fill; its children share it and must not end it. A running fill
  // holds the root itself, so there is nothing to wait for.
  if (fIsRootLevel && fRoot) fRoot->Terminate();
}

Ref<IHierarchicalEnumerator> TMixedFileSystemEnumerator::CreateForPath(std::string& pPath,
                                                                        const THierarchicalEnumeratorOptions& pOptions) {
  if (!TBaseMftEnumerator::IsAllowed(pPath, pOptions)) return nullptr;
  // An image or device has no mounted folder to list natively while a fill runs, so it gets the
  // enumerator that scans at once.
  if (IsImageOrDevicePath(pPath)) return Make<THierarchicalMftEnumerator>(pPath, pOptions);
  return Make<TMixedFileSystemEnumerator>(pPath, pOptions);
}

// The top level lists without delay. A child may wait up to 50 ms in each call while the fill
// runs, so 20 calls add about one second at most.
bool TMixedFileSystemEnumerator::Next() {
  if (!fIsRootLevel && fRoot) {
    if (fRoot->HasState(MftRootState::Initializing)) fRoot->Scan();
    // Keeps the native listing from competing with the running fill; wakes as soon as it ends.
    if (fRoot->HasState(MftRootState::Initializing | MftRootState::Scanning))
      fRoot->WaitForFill(std::chrono::milliseconds(50));
  }
  return TCustomNTApiEnumerator::Next();
}

void TMixedFileSystemEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TCustomNTApiEnumerator::Reset(pFlags);
  if (!fIsRootLevel) return;
  // Only the top level replaces the root; a child returns above, as its siblings still use the
  // shared one. Children made earlier keep the old root alive through their own reference.
  if (fRoot) fRoot->Terminate();
  fRoot = Make<THierarchicalMftRoot>(TBaseMftEnumerator::IncludeTrailingDelimiter(fPath), true);
}

Ref<IHierarchicalEnumerator> TMixedFileSystemEnumerator::NativeChild() {
  return TCustomNTApiEnumerator::GetChildHierarchicalEnumerator();
}

// The choice depends on the state of the shared root at the moment of the call, so sibling folders
// can get different kinds of children while a fill is under way.
Ref<IHierarchicalEnumerator> TMixedFileSystemEnumerator::GetChildHierarchicalEnumerator() {
  if (!HasCurrentEntry() || !IsFolder()) return nullptr;
  if (!fRoot || fRoot->HasState(MftRootState::Terminated)) return NativeChild();
  bool reparsePoint = (fAttributes & faAttr::ReparsePoint) != 0;
  if (fRoot->HasState(MftRootState::Initializing | MftRootState::Scanning)) {
    // A link may lead to another volume, which this root does not describe.
    if (reparsePoint) return NativeChild();
    Ref<TMixedFileSystemEnumerator> child = Make<TMixedFileSystemEnumerator>(*this, GetOptions(), fRoot);
    ShareScanWith(*child);
    return child;
  }
  // A fill that did not complete leaves the folder to the native lister rather than unlisted.
  if (!fRoot->HasState(MftRootState::ScanFinished)) return NativeChild();
  // A link that is to be followed goes to the native lister, since its target may lie outside this
  // volume. One that is not followed is looked up in the table like a plain folder.
  if (!reparsePoint || !GetFlags().Contains(F::heoFollowLinks)) {
    // The record number is the key under which the root keeps a folder's contents, so the path has
    // to be turned into it once per folder.
    int64_t number = static_cast<int64_t>(GetFileRecordNumber(GetFullPath()));
    // A folder whose record cannot be told is listed by the native lister, not left empty.
    if (number <= RootFolderMftRecordNumber) return NativeChild();
    Ref<THierarchicalMftEnumerator> child = Make<THierarchicalMftEnumerator>(*this, GetOptions(), fRoot, number, false);
    ShareScanWith(*child);
    return child;
  }
  return NativeChild();
}

// Has to run before the factory is asked for an enumerator, or this class is not among its
// choices.
void RegisterMixedFileSystemEnumerator() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TMixedFileSystemEnumerator>("TMixedFileSystemEnumerator"), true);
}

} // namespace kiv
