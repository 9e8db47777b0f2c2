// The folder sources backed by an MFT root: THierarchicalMftEnumerator lists a folder from the
// root's dictionaries instead of the disk (folders first, then files), and
// TMixedFileSystemEnumerator is what the factory picks for a whole local NTFS volume: it lists
// through the native lister while the MFT root fills in the background and hands out MFT-backed
// child listings once the fill has completed. An image file or block device named as a scan
// path is listed from its MFT alone, since nothing else can list it.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.Root.h"

#include <optional>

namespace kiv {

class THierarchicalMftEnumerator : public TBaseFileSystemEnumerator {
public:
  // Lists the folder pParentMftRecordNumber of pRoot; without a root, a new one for pParent that
  // fills on the caller's thread and is not yet scanned.
  THierarchicalMftEnumerator(Ref<THierarchicalMftRoot> pRoot, std::string pParent,
                             const THierarchicalEnumeratorOptions& pOptions, int64_t pParentMftRecordNumber,
                             bool pFoldersOnly);
  // A child over the parent's current entry.
  THierarchicalMftEnumerator(TBaseFileSystemEnumerator& pParent, const THierarchicalEnumeratorOptions& pOptions,
                             Ref<THierarchicalMftRoot> pRoot, int64_t pParentMftRecordNumber, bool pFoldersOnly);
  // The root folder of the volume at pParent, read from its MFT at once.
  THierarchicalMftEnumerator(std::string pParent, const THierarchicalEnumeratorOptions& pOptions);

  // None unless the MFT may be used for the path.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  bool HasCurrentEntry() override;
  bool ReadStreamsAndLinks() override;
  void SetAttributes(TAttributes pAttributes) override;
  Ref<TBaseFileSystemEnumerator> Clone() override;
  int32_t EntryLinkCount() const noexcept override;

  int64_t GetCurrentMftRecordNumber();
  int64_t GetParentMftRecordNumber() const noexcept { return fParentMftRecordNumber; }
  const Ref<THierarchicalMftRoot>& GetRoot() const noexcept { return fRoot; }

private:
  const TMftHardlinkData* CurrentHardlinkData() const;
  const TMftItemData* CurrentFile() const;
  bool EntryIsFolder() const;
  // The allocation of the current file whichever of its names counts it.
  int64_t EntryAllocated();
  bool CountsItsBytes() const;

  bool fFoldersOnly = false;
  int64_t fParentMftRecordNumber = RootFolderMftRecordNumber;
  int32_t fCurrentItemIndex = -1;
  bool fIsFolderIndex = true;
  bool fListed = false;
  std::vector<TMftHardlinkData> fCurrentFolderList;
  TMftItemDataList fCurrentFileList;
  Ref<THierarchicalMftRoot> fRoot;
};

class TMixedFileSystemEnumerator : public TCustomNTApiEnumerator {
public:
  // The root level of a volume: a new MFT root for its mount point, not yet filled.
  TMixedFileSystemEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions);
  // A child that shares the parent's root.
  TMixedFileSystemEnumerator(TMixedFileSystemEnumerator& pParent, const THierarchicalEnumeratorOptions& pOptions,
                             Ref<THierarchicalMftRoot> pRoot);
  ~TMixedFileSystemEnumerator() override;

  // None unless the MFT may be used for the path; an image or device is listed from its MFT.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  const Ref<THierarchicalMftRoot>& GetRoot() const noexcept { return fRoot; }
  bool IsRootLevel() const noexcept { return fIsRootLevel; }

private:
  Ref<IHierarchicalEnumerator> NativeChild();

  bool fIsRootLevel = true;
  Ref<THierarchicalMftRoot> fRoot;
};

// Registers the mixed enumerator with the factory, with high priority.
void RegisterMixedFileSystemEnumerator();

} // namespace kiv
