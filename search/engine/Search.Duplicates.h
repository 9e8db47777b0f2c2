// The duplicate finder, the post-pass of a file-search run: the candidates are narrowed down by
// size, keyed by their content digests or by the text of the chosen criteria (two passes for long
// files: the first N bytes, then the whole file), and objects with equal keys are collected into
// duplicate groups that appear in the duplicate search's result list while the pass runs. Files
// of a content group are compared byte for byte before they join it, so that digests that collide
// never group different files; hard-linked names of one file count once when the options ignore
// hard links.
#pragma once

#include "Search.Interfaces.h"
#include "Search.Results.h"

#include "Kiv.Threading.h"
#include "Search.Options.h"
#include "ThreadPool.h"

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
  // Candidates with an equal partner under the criteria; sizes of 0 (under content criteria),
  // files the last pass hashed whole and objects with an error are left out, on either side.
  TObjects FilterCandidates(const TObjects& pCandidates, const TMetaDataArray& pCriteria, int64_t pReadLength);
  // Regular files and folders only (a link counts as what it points to when links are followed);
  // objects that cannot be stat'ed stay, for the hashing to report.
  static TObjects RegularFilesAndFolders(const TObjects& pCandidates, bool pFollowLinks);
  // One object per (device, inode); objects that cannot be stat'ed stay.
  static TObjects OnePerInode(const TObjects& pCandidates);
  // Keys every object on the checksum pool and waits for all.
  void RunPass(const TObjects& pObjects, int64_t pReadLength);
  void KeyObject(const Ref<IHierarchicalObject>& pObject, int64_t pReadLength);
  void ReportError(const Ref<IHierarchicalObject>& pObject, uint32_t pCode, const std::string& pMessage);
  void FindDuplicateFolders(const TObjects& pCandidates);
  TMD5Hash FolderKey(const std::string& pPath, TDuplicateKeyCalculator& pCalculator);
  void PublishGroup(const Ref<IHierarchicalObject>& pGroup);
  void CollectUniqueFiles();
  void NewDuplicateAdded(const Ref<IHierarchicalObject>& pObject);
  void UpdateStatusInformation();
  bool Cancelled();

  // The first block of every candidate is keyed before anything is hashed further.
  static constexpr int64_t kHeadLength = 4096;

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
  // The keys of the first pass for files longer than its read length: kept here, never shown as
  // their MD5.
  std::mutex fPartialLock;
  std::unordered_map<IHierarchicalObject*, TMD5Hash> fPartialKeys;
  std::mutex fFolderLock;
  std::unordered_map<std::string, TMD5Hash> fChecksumKnownFolders;
  std::chrono::steady_clock::time_point fLastStatus{};
};

} // namespace kiv
