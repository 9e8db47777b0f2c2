// The native batch lister, the default source of local paths: one getdents64 call fills a 32 KiB
// batch with the entries of a folder, and each entry is described by one statx relative to the
// folder's descriptor (size, size on disk, dates, link count, owner), so no path is walked per
// entry and folders deeper than PATH_MAX list like any other. The file-system lister of
// Kiv.Enumerators.FileSystem takes over when the options ask for the legacy lister, unless the
// command line forces this one ("-KIV_ForceNTEnumerator").
#pragma once

#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.TargetUrl.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv {

class TCustomNTApiEnumerator : public TBaseFileSystemEnumerator {
public:
  // The bytes of one batch of a folder's entries read at once. A listing that goes no deeper
  // reads larger batches: a large folder shown in a view waits for fewer batches read ahead.
  static constexpr size_t BatchSize = 32768;
  static constexpr size_t ListingBatchSize = 131072;
  // Starts closed; the first Next opens the folder.
  TCustomNTApiEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions);
  // A child over the parent's current entry; pClusterSize 0 looks the cluster size up again.
  TCustomNTApiEnumerator(TCustomNTApiEnumerator& pParent, const THierarchicalEnumeratorOptions& pOptions,
                         int64_t pClusterSize);
  ~TCustomNTApiEnumerator() override;

  // Positioned on one file-system object: the object's entry in its folder, or for roots, snapshot
  // paths and folders that cannot be listed the object's own facts. EOSError 2 with the path when
  // it does not exist.
  static Ref<TCustomNTApiEnumerator> CreateForObjectPath(const std::string& pPath,
                                                         const THierarchicalEnumeratorOptions& pOptions);
  static Ref<IHierarchicalEnumerator> CreateForObject(const std::string& pPath);
  // The file-system lister's object enumerator when this lister is not to be used or the path
  // looks like a WebDAV folder.
  static Ref<IHierarchicalEnumerator> CreateForObject(const std::string& pPath,
                                                      const THierarchicalEnumeratorOptions& pOptions);
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
    return CreateForPathOf<TCustomNTApiEnumerator>(pPath, pOptions);
  }
  // True with "-KIV_ForceNTEnumerator" on the command line, else unless heoLegacy is set.
  static bool UseNTEnumerator(THierarchicalEnumeratorFlags pFlags);
  // Empty, with heoLegacy when the command line says "-UseLegacyEnumerator true".
  static THierarchicalEnumeratorOptions DefaultOptions();

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  // Empty without a current entry.
  std::string GetObjectName() override;
  const char* CurrentEntryName() const noexcept override {
    return fHandle >= 0 && (fFileInfo || fObjectRecord) ? CurrentName() : nullptr;
  }
  std::string GetFullPath() override;
  // The size in bytes of GetFullPath's text; a file's path is not made for it.
  size_t FullPathSize();
  TAttributes GetAttributes() override;
  // Without the named-stream lookup of GetAttributes.
  bool IsCompressed() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  // What the entry takes on disk, whichever name counts it.
  int64_t EntryAllocated();
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  // The change time of the entry's metadata.
  TKivFileTime GetLastModifyDate();
  bool HasCurrentEntry() override;
  bool ReadStreamsAndLinks() override;
  void SetAttributes(TAttributes pAttributes) override;
  Ref<TBaseFileSystemEnumerator> Clone() override;

protected:
  template <class T>
  static Ref<IHierarchicalEnumerator> CreateForPathOf(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
    if (TScanTargetUrl::LooksLikeWebDavOrHTTP(pPath) || !UseNTEnumerator(pOptions.Flags)) return nullptr;
    return CreateForPathAs<T>(pPath, pOptions);
  }
  // A child of the same kind; the mixed sources make their own.
  virtual Ref<TCustomNTApiEnumerator> CreateChildEnumerator(int64_t pClusterSize);
  bool GetEntryIdentity(uint64_t& pDevice, uint64_t& pInode) override;

  // Opens fPath; pAnyObject also opens what is no folder (for its own facts). EOSError with 3 for
  // a path that does not exist, else the error, and fPath.
  void OpenDirectory(bool pAnyObject);
  void CloseDirectory() noexcept;
  // Reads the next batch; false at the end (the folder is then closed).
  bool QueryDirectory(bool pRestart);
  // The entry at fBufferIndex becomes current; false when it has gone since the batch was read.
  bool ReadRecord();
  // The object itself becomes the current entry.
  void ReadObjectInformation(const std::string& pPath);
  void CheckCompressedFileSize();
  bool IsNtfsVolume();

  struct TDirent {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };
  size_t BatchBytes();

  int fHandle = -1;
  uint64_t fBufferIndex = 0;
  // The place of the current entry in its batch.
  size_t fBatchPlace = 0;
  const TDirent* fFileInfo = nullptr;
  std::unique_ptr<uint8_t[]> fBuffer;
  // The size of fBuffer and of the batch read ahead.
  size_t fBatchBytes = BatchSize;
  size_t fBufferLength = 0;
  uint32_t fAttributes = 0;
  bool fCheckedForCompressedFileSize = false;
  std::string fForFile;

private:
  // The facts of an entry read ahead of its turn.
  struct TPrefetched {
    struct statx Stat;
    uint32_t Attributes = 0;
    int Error = 0;
    bool Found = false;
  };
  // The batches after the first of a large listing (the files of one folder read for a view),
  // read and described on threads that live as long as the listing; the scan lists many folders
  // at once already.
  class TAhead;
  // After a first batch large enough to be worth it, the next ones are read meanwhile.
  void StartReadingAhead();
  // Waits for the next batch read ahead; false when none is being read.
  bool TakeAhead(long& pBytes, int& pError);
  void DropAhead() noexcept;
  void ResetRecord() noexcept;
  // The name of the current entry without a copy.
  const char* CurrentName() const noexcept;

  int64_t fAllocationSize = 0;
  bool fHasStreams = false;
  // The current entry was built from a name or a path, not read from a batch.
  bool fObjectRecord = false;
  std::string fObjectName;
  bool fForFileDone = false;
  std::optional<bool> fIsNtfs;
  std::vector<TPrefetched> fPrefetched; // by place in the batch; empty when none was read ahead
  std::unique_ptr<TAhead> fAhead;        // while the next batch is being read
};

class TNTApiEnumerator : public TCustomNTApiEnumerator {
public:
  using TCustomNTApiEnumerator::TCustomNTApiEnumerator;
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
    return CreateForPathOf<TNTApiEnumerator>(pPath, pOptions);
  }
};

// Registers the lister with the factory, with high priority.
void RegisterNTApiEnumerator();

} // namespace kiv
