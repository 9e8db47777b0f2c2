// The duplicate finder, the post-pass of a file-search run: the candidates are narrowed down by
// size, keyed by their content digests or by the text of the chosen criteria, and objects with
// equal keys are collected into duplicate groups that appear in the duplicate search's result list
// while the pass runs. Under content criteria the files of one size are read side by side and
// compared byte for byte as they are hashed, so that digests that collide never group different
// files and each file is read once; hard-linked names of one file count once when the options
// ignore hard links.
#pragma once

#include "search/engine/Search.Interfaces.h"
#include "search/engine/Search.Results.h"

#include "lib/concurrency/Kiv.Threading.h"
#include "options/Search.Options.h"
#include "lib/concurrency/ThreadPool.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

// Whether two files hold the same bytes: equal sizes, then blocks of 2 MiB read from the start
// and compared until the first difference. A file that cannot be read or changes its size meanwhile
// compares unequal.
class TDuplicateContent {
public:
  static constexpr size_t BlockSize = 2097152;
  static bool SameContent(const std::string& pLeft, const std::string& pRight);
};

struct TDuplicatesWorkItemParameters {
  Ref<ISearch> Search;
  Ref<IHierarchicalObject> HierarchicalObject;
  Ref<IDuplicatesGroupGenerator> DuplicatesGroupGenerator;
  // Bytes hashed from the start of each file; 0 = whole files.
  int64_t ReadLength = 0;
  TMetaDataArray MetaData;
};

// The key of a file from its criteria: its MD5 under [vt_MD5] alone, else the MD5 of the text
// built from all criteria. The digests read exactly ReadLength bytes (all when 0) through ordinary
// reads, never a mapping, so that a file shrinking meanwhile is an error on it, not a fault.
class TDuplicateKeyCalculator {
public:
  TDuplicateKeyCalculator(TMetaDataArray pCriteria, Ref<ICancellationIndicator> pToken);
  // Raises EOSError when the file cannot be read or its size changes while it is read.
  TMD5Hash GetChecksum(const Ref<IHierarchicalObject>& pObject, int64_t pReadLength);
  // The digest of the file's first pReadLength bytes (all when 0).
  TMD5Hash GetMD5(const std::string& pPath, int64_t pSize, int64_t pReadLength);
  TSHA256Hash GetSHA256(const std::string& pPath, int64_t pSize, int64_t pReadLength);
  // The key of an object whose content digests are known (unused ones left empty).
  TMD5Hash KeyFromDigests(const Ref<IHierarchicalObject>& pObject, const TMD5Hash& pMD5, const TSHA256Hash& pSHA256) const;
  // The text a criterion adds to the key.
  static std::string GetValueText(const Ref<IHierarchicalObject>& pObject, const TShellColumnId& pColumn);
  // The name with copy and version marks removed, then "." and the extension.
  static std::string GetSimilarFileName(const Ref<IHierarchicalObject>& pObject);
  static std::string SimilarBaseName(const std::string& pName);
  const TMetaDataArray& Criteria() const noexcept { return fCriteria; }
  bool IsContentCriteria() const noexcept { return fUsesMD5 || fUsesSHA256; }
  // The digest texts of the last file keyed; empty for one not computed.
  const TSHA256Hash& LastSHA256() const noexcept { return fSHA256; }

private:
  TMetaDataArray fCriteria;
  Ref<ICancellationIndicator> fToken;
  bool fUsesMD5 = false;
  bool fUsesSHA256 = false;
  TSHA256Hash fSHA256;
};

// Collects objects with equal keys into groups. With a confirmation, an object joins a group (or
// the single object seen with its key) only when the confirmation holds against the group's first
// member; otherwise it starts a group of its own under the same key.
class TDuplicatesGroupGenerator : public TInterfacedObject, public virtual IDuplicatesGroupGenerator {
public:
  using TConfirmation = std::function<bool(const Ref<IHierarchicalObject>& pFirst, const Ref<IHierarchicalObject>& pOther)>;
  explicit TDuplicatesGroupGenerator(TConfirmation pConfirmation = nullptr);
  ~TDuplicatesGroupGenerator() override;

  void Add(const Ref<IHierarchicalObject>& pFileData, const TMD5Hash& pHash) override;
  // Members already proved equal byte for byte: one group of their own under the key, never
  // merged with another the key holds.
  void AddConfirmed(const std::vector<Ref<IHierarchicalObject>>& pMembers, const TMD5Hash& pHash);
  TNewDuplicateAdded GetOnNewDuplicateAdded() override;
  void SetOnNewDuplicateAdded(TNewDuplicateAdded pHandler) override;
  // Every group formed, in the order they formed.
  std::vector<Ref<IHierarchicalObject>> Groups();

private:
  struct TBucket {
    Ref<IHierarchicalObject> First;
    Ref<IHierarchicalObject> Group;
  };
  struct TKeyLess {
    bool operator()(const TMD5Hash& a, const TMD5Hash& b) const noexcept { return a.Compare(b) < 0; }
  };
  void Join(TBucket& pBucket, const Ref<IHierarchicalObject>& pFileData);

  std::mutex fLock;
  std::map<TMD5Hash, std::vector<TBucket>, TKeyLess> fFileGroups;
  std::vector<Ref<IHierarchicalObject>> fGroups;
  TNewDuplicateAdded fOnNewDuplicateAdded;
  TConfirmation fConfirmation;
};

// The post-pass of a run over the candidates of the duplicate search.
class TDuplicateSearchWorkItem : public TBasicWorkItem, public virtual IProgressive {
public:
  TDuplicateSearchWorkItem(const Ref<ISearch>& pSearch, const Ref<TFileSearchOptions>& pSearchOptions,
                           const Ref<THierarchicalObjectList>& pCandidates);
  ~TDuplicateSearchWorkItem() override;
  void DoWork() override;
  std::string ClassName() const override { return "TDuplicateSearchWorkItem"; }
  // ---- IProgressive: 100 without candidates, else the share of the current pass done.
  int GetProgress() override;

  // The criteria of the options: the file-content column replaced by the checksum method.
  static TMetaDataArray CriteriaFromOptions(const TFileSearchOptions& pOptions);
  // Registers the finder as the run's duplicate post-pass.
  static void Register();

private:
  using TObjects = std::vector<Ref<IHierarchicalObject>>;
  // Candidates with an equal partner under the criteria, as indexes into pCandidates, one bucket
  // per key of two or more; sizes of 0 (under content criteria) and objects with an error are left
  // out. Digest columns add nothing to the key here.
  std::vector<std::vector<size_t>> Buckets(const TObjects& pCandidates, const TMetaDataArray& pCriteria);
  // The objects of every bucket, in the order of pCandidates.
  TObjects FilterCandidates(const TObjects& pCandidates, const TMetaDataArray& pCriteria);
  // Regular files and folders only (a link counts as what it points to when links are followed),
  // with pOnePerInode one object per (device, inode); objects that cannot be stat'ed stay, for the
  // reading to report.
  static TObjects FileCandidates(const TObjects& pCandidates, bool pFollowLinks, bool pOnePerInode);
  // Runs the work on the checksum pool and waits for all.
  void RunOnPool(std::vector<std::function<void()>> pWork);
  // Keys every object on its own (column values, or folders under content criteria).
  void RunPass(const TObjects& pObjects, int64_t pReadLength);
  void KeyObject(const Ref<IHierarchicalObject>& pObject, int64_t pReadLength);
  // Files of one size and equal other criteria, read once side by side: a set splits where the
  // bytes of its members differ, a file left alone is read no further, and the sets that reach
  // the end are groups, their digests computed once per set from the bytes they share.
  void CompareFiles(const TObjects& pFiles);
  void CompareBucket(const TObjects& pCandidates);
  void ReportError(const Ref<IHierarchicalObject>& pObject, uint32_t pCode, const std::string& pMessage);
  void FindDuplicateFolders(const TObjects& pCandidates);
  TMD5Hash FolderKey(const std::string& pPath, TDuplicateKeyCalculator& pCalculator);
  void PublishGroup(const Ref<IHierarchicalObject>& pGroup);
  void CollectUniqueFiles();
  void NewDuplicateAdded(const Ref<IHierarchicalObject>& pObject);
  void UpdateStatusInformation();
  bool Cancelled();

  // The first read of every file: most files of one size differ there.
  static constexpr int64_t kHeadLength = 4096;
  // The reads after the first: the bytes of a bucket's files side by side, at most this much.
  static constexpr int64_t kBucketBuffer = 16 * 1048576;
  static constexpr int64_t kMinChunk = 65536;
  static constexpr int64_t kMaxChunk = 1048576;
  // Descriptors held open at once by all threads; buckets with more files per thread are reopened
  // for every read instead.
  static constexpr size_t kOpenFiles = 512;

  TMetaDataArray fDuplicatesCompareTypes;
  TObjects fCandidatesList;
  TObjects fOriginalCandidatesList;
  int64_t fSmallChecksumSize = 0;
  TDuplicatesSearchMode fSearchMode;
  bool fIgnoreHardLinks = false;
  Ref<TDuplicatesGroupGenerator> fDuplicateGroupGenerator;
  std::atomic<int32_t> fItemsRemaining{0};
  std::atomic<int32_t> fPassCount{0};
  std::atomic<bool> fFolderStep{false};
  Ref<ISearch> fSearch;
  Ref<ICancellationIndicator> fToken;
  Ref<TFileSearchOptions> fOptions;
  int32_t fMaximumThreads = 1;
  // Whether a bucket of files longer than fSmallChecksumSize is being read, for the status.
  std::atomic<bool> fLongFiles{false};
  std::mutex fStatusLock;
  std::mutex fFolderLock;
  std::unordered_map<std::string, TMD5Hash> fChecksumKnownFolders;
  std::chrono::steady_clock::time_point fLastStatus{};
};

} // namespace kiv
