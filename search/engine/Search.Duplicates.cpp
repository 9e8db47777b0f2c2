/*
 * Finds groups of equal files or folders among a search's candidates, or the files that have no
 * equal. Candidates are first bucketed by cheap values such as size. Files under a checksum
 * criterion are then compared chunk by chunk on a pool, folders get a key combined from their
 * contents, and the rest are keyed by column values. The group generator joins objects of one key
 * and reports new groups and members through a handler, which publishes them. The passes share the
 * remaining-items counter, which feeds the progress and the status text.
 */
#include "search/engine/Search.Duplicates.h"

#include "search/engine/Search.Settings.h"
#include "search/engine/Search.Threads.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <thread>

namespace kiv {

namespace {

using V = TViewType;
TMetaData DuplicatesVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr auto DuplicatesPauseStep = std::chrono::milliseconds(100);
// Clears the low 24 bits, so dates within one block of 16777216 units count as equal. 16777215
// becomes 0 and 16777216 stays 16777216: two values one unit apart still differ when a block
// boundary lies between them.
constexpr uint64_t DateStepMask = 0xFFFFFFFFFF000000ULL;
constexpr uint32_t ErrorCancelled = 1223;
constexpr uint32_t ErrorInvalidKey = 30;
// The file changed its length while it was read (ERROR_FILE_CHECKED_OUT stands in nowhere; the
// system's EIO text is what the user sees).
constexpr uint32_t ErrorChangedWhileRead = EIO;

bool Contains(const TMetaDataArray& pCriteria, TViewType pType) {
  return std::find(pCriteria.begin(), pCriteria.end(), DuplicatesVT(pType)) != pCriteria.end();
}

bool IsChecksumCriteria(const TMetaDataArray& pCriteria) {
  return Contains(pCriteria, V::vt_MD5) || Contains(pCriteria, V::vt_SHA256);
}

// Tells the case in which a digest alone is the criterion. MD5 together with size fails this test,
// and the key is then a hash over several values, which must not be shown as the file's own
// digest.
bool ExactlyOne(const TMetaDataArray& pCriteria, TViewType pType) { return pCriteria.size() == 1 && pCriteria[0] == DuplicatesVT(pType); }

std::string Hex(std::span<const uint8_t> pBytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  text.reserve(pBytes.size() * 2);
  for (uint8_t byte : pBytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

// Shortens key text of whatever length to the fixed size that the group map uses. Empty text is
// allowed and gives the MD5 of no bytes, which FolderKey uses as a neutral entry.
TMD5Hash MD5OfText(const std::string& pText) {
  TMD5Hash hash;
  unsigned int length = 0;
  EVP_Digest(pText.data(), pText.size(), hash.HashByteArray.data(), &length, EVP_md5(), nullptr);
  return hash;
}

using TDigestContext = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

// An empty context stands for a digest that the criteria do not ask for. CopyDigest passes it on
// and FinishDigest turns it into a default hash, so callers need a test only before adding bytes.
TDigestContext NoDigest() { return TDigestContext(nullptr, EVP_MD_CTX_free); }

TDigestContext NewDigest(const EVP_MD* pMD) {
  TDigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), pMD, nullptr) != 1) throw EOSError("The digest is not available", 50);
  return context;
}

// Needed when a set of files splits: the bytes shared so far are already in the digest, and each
// part goes on from a copy of its own instead of reading them again.
TDigestContext CopyDigest(const TDigestContext& pContext) {
  if (!pContext) return NoDigest();
  TDigestContext context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_MD_CTX_copy_ex(context.get(), pContext.get()) != 1) throw EOSError("The digest is not available", 50);
  return context;
}

template <class THash>
THash FinishDigest(const TDigestContext& pContext) {
  THash hash;
  unsigned int length = 0;
  // Finalising ends the context; no more bytes may be added to it afterwards. A null context
  // leaves the hash at its default value.
  if (pContext) EVP_DigestFinal_ex(pContext.get(), hash.HashByteArray.data(), &length);
  return hash;
}

// Reads exactly the bytes to hash with read(2); a file that ends early or turns out longer than
// its size when read whole is an error on that file.
template <class THash>
THash HashFile(const std::string& pPath, int64_t pSize, int64_t pReadLength, const EVP_MD* pMD,
               const Ref<ICancellationIndicator>& pToken) {
  TDigestContext context = NewDigest(pMD);
  TFileReadStream stream(pPath);
  // A pReadLength of 0 means the whole file. Otherwise the shorter length counts: 4096 asked of a
  // 1000-byte file gives 1000, so the loop does not take the normal end of a small file for a lost
  // tail.
  const int64_t wanted = pReadLength > 0 ? std::min(pReadLength, pSize) : pSize;
  const int64_t bufferSize = std::min<int64_t>(THashUtils::StreamBufferSize, std::max<int64_t>(wanted, 1));
  // Left uninitialised: zeroing it cost as much as reading a small file.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(bufferSize)]);
  int64_t done = 0;
  while (done < wanted) {
    if (pToken && pToken->IsCancellationRequested()) throw EOSError(SysErrorMessage(ErrorCancelled), ErrorCancelled);
    int64_t count = stream.Read(buffer.get(), std::min<int64_t>(bufferSize, wanted - done));
    if (count <= 0) throw EOSError(LoadResString("The file became shorter while it was read."), ErrorChangedWhileRead);
    EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(count));
    done += count;
  }
  // Tested for whole reads alone, since after a partial read more bytes are expected. The loop
  // stops at the listed size, so growth shows up only by asking for one byte beyond it.
  if (pReadLength == 0) {
    uint8_t probe = 0;
    if (stream.Read(&probe, 1) > 0)
      throw EOSError(LoadResString("The file became longer while it was read."), ErrorChangedWhileRead);
  }
  return FinishDigest<THash>(context);
}

// A search result can wrap another object. If the wrapper cannot take values itself, they go to
// the object it decorates; null means that neither can store them.
Ref<IViewTypeSetter> SetterOf(const Ref<IHierarchicalObject>& pObject) {
  if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(pObject)) return setter;
  if (auto* result = dynamic_cast<TSearchResultData*>(pObject.Get())) return QueryObject<IViewTypeSetter>(result->GetDecoratedObject());
  return nullptr;
}

// A column without a value yields TPlainValue::None, which must not count as an error code, or
// objects that were never examined would be dropped from the search.
bool HasError(const Ref<IHierarchicalObject>& pObject) {
  int64_t code = pObject->GetPlainValue(DuplicatesVT(V::vt_ErrorCode));
  return code != 0 && code != TPlainValue::None;
}

std::string PathOf(const Ref<IHierarchicalObject>& pObject) {
  std::string path = pObject->GetFullPath();
  return path.size() > 1 ? TPath::ExcludeTrailingPathDelimiter(path) : path;
}

// The byte after the parent's text has to be a separator: "/a/bc" lies below "/a", whereas "/abcd"
// merely begins with the same letters. A path is not below itself, because the child must be
// longer.
bool IsBelow(const std::string& pParent, const std::string& pChild) {
  return pChild.size() > pParent.size() + 1 && pChild.compare(0, pParent.size(), pParent) == 0 &&
         (pChild[pParent.size()] == '/' || pParent == "/");
}

} // namespace

// ---- TDuplicateContent ------------------------------------------------------------------------

bool TDuplicateContent::SameContent(const std::string& pLeft, const std::string& pRight) {
  // stat follows links, so the comparison concerns the bytes behind both names. Different sizes
  // and two names of one inode are settled here without opening a file. Whatever goes wrong later
  // counts as "not the same", so an unreadable file is kept out of a group.
  struct stat left {}, right {};
  if (stat(pLeft.c_str(), &left) != 0 || stat(pRight.c_str(), &right) != 0) return false;
  if (left.st_size != right.st_size) return false;
  if (left.st_dev == right.st_dev && left.st_ino == right.st_ino) return true;
  try {
    TFileReadStream a(pLeft), b(pRight);
    // One block more than the size, so that a file grown since the stat still reads past it; the
    // buffers are left uninitialised (zeroing two blocks per compare of small files cost more than
    // the compare).
    const int64_t block = std::min<int64_t>(static_cast<int64_t>(BlockSize), left.st_size + 1);
    std::unique_ptr<uint8_t[]> first(new uint8_t[static_cast<size_t>(block)]);
    std::unique_ptr<uint8_t[]> second(new uint8_t[static_cast<size_t>(block)]);
    int64_t total = 0;
    for (;;) {
      int64_t count = a.Read(first.get(), block);
      int64_t other = 0;
      // A read may return fewer bytes than asked for, so the second file is read until it has
      // caught up with the first. Without this loop, equal files could look different merely
      // because their reads were cut at different places.
      while (other < count) {
        int64_t got = b.Read(second.get() + other, count - other);
        if (got <= 0) break;
        other += got;
      }
      if (other != count) return false;
      if (count == 0) break;
      if (std::memcmp(first.get(), second.get(), static_cast<size_t>(count)) != 0) return false;
      total += count;
    }
    // The second file was asked for no more than the first delivered, so a longer tail has gone
    // unnoticed so far. With 10 bytes in the first and 11 in the second, the loop ends at a total
    // of 10, and this probe finds the extra byte.
    uint8_t probe = 0;
    return total == left.st_size && b.Read(&probe, 1) == 0;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TDuplicateKeyCalculator ------------------------------------------------------------------

TDuplicateKeyCalculator::TDuplicateKeyCalculator(TMetaDataArray pCriteria, Ref<ICancellationIndicator> pToken)
    : fCriteria(std::move(pCriteria)), fToken(std::move(pToken)) {
  fUsesMD5 = Contains(fCriteria, V::vt_MD5);
  fUsesSHA256 = Contains(fCriteria, V::vt_SHA256);
}

TMD5Hash TDuplicateKeyCalculator::GetMD5(const std::string& pPath, int64_t pSize, int64_t pReadLength) {
  return HashFile<TMD5Hash>(pPath, pSize, pReadLength, EVP_md5(), fToken);
}

TSHA256Hash TDuplicateKeyCalculator::GetSHA256(const std::string& pPath, int64_t pSize, int64_t pReadLength) {
  return HashFile<TSHA256Hash>(pPath, pSize, pReadLength, EVP_sha256(), fToken);
}

// Reduces a name to the part that copies and numbered versions have in common. If a pattern fails
// with regex_error, the text reached so far is returned and the error logged.
std::string TDuplicateKeyCalculator::SimilarBaseName(const std::string& pName) {
  std::string result = pName;
  try {
    static const std::regex patterns[] = {std::regex(R"(\s+-\s+\w+(\s*\([^)]*\))?$)"), std::regex(R"(\s+V\d+$)"),
                                          std::regex(R"(\s*\([^)]*\)\s*$)"), std::regex(R"([\s_-]+\d+$)")};
    // Each pattern is applied once, in this order, and works on what the one before left. "Report
    // - Copy (2)" loses its whole tail to the first and becomes "Report". "Report V3 (1)" loses
    // "(1)" to the third and stays "Report V3", because the version pattern has already had its
    // turn.
    for (const std::regex& pattern : patterns) {
      result = std::regex_replace(result, pattern, "");
      size_t first = 0, last = result.size();
      while (first < last && static_cast<unsigned char>(result[first]) <= 0x20) ++first;
      while (last > first && static_cast<unsigned char>(result[last - 1]) <= 0x20) --last;
      result = result.substr(first, last - first);
    }
    static const std::regex stamp(R"(^(\d+_\d+))");
    std::smatch match;
    // Looks at the untouched name, since the last pattern may have cut off the second number.
    // "1234_56789" was reduced to "1234"; the stamp is 10 characters against 4, the difference 6
    // exceeds 3, and the full stamp is restored. For "1234_56" the difference is exactly 3 and
    // "1234" stays.
    if (std::regex_search(pName, match, stamp)) {
      std::string group = match[1].str();
      // Both sizes are converted to a signed type before subtracting, because an unsigned
      // difference would wrap to a huge value when the stamp is the shorter text.
      const auto difference = static_cast<long>(group.size()) - static_cast<long>(result.size());
      if (!group.empty() && std::labs(difference) > 3) result = group;
    }
  } catch (const std::regex_error& e) {
    TDebug::Log(std::string("Cannot apply RegEx. Error: ") + e.what());
  }
  return result;
}

std::string TDuplicateKeyCalculator::GetSimilarFileName(const Ref<IHierarchicalObject>& pObject) {
  return SimilarBaseName(pObject->GetFormattedString(DuplicatesVT(V::vt_NameWithoutExtension))) + "." +
         pObject->GetFormattedString(DuplicatesVT(V::vt_Extension));
}

// Supplies the text by which a column is compared. Size and date are taken as numbers, so display
// formatting has no influence; other columns are put in upper case, so that "A.txt" and "a.TXT"
// match by name.
std::string TDuplicateKeyCalculator::GetValueText(const Ref<IHierarchicalObject>& pObject, const TShellColumnId& pColumn) {
  if (pColumn == DuplicatesVT(V::vt_Size)) return std::to_string(pObject->GetSize());
  if (pColumn == DuplicatesVT(V::vt_LastChange)) return std::to_string(pObject->GetLastChangeDate().Date & DateStepMask);
  if (pColumn == DuplicatesVT(V::vt_SimilarFilename)) return GetSimilarFileName(pObject);
  return UpperCaseText(pObject->GetFormattedString(pColumn));
}

// Reads the file once per requested digest and leaves the SHA-256 behind for LastSHA256, where it
// is valid until the next call. Clearing it first keeps an earlier object's digest from showing up
// for this one. Folders and empty files are not opened; the latter take the known digest of no
// bytes.
TMD5Hash TDuplicateKeyCalculator::GetChecksum(const Ref<IHierarchicalObject>& pObject, int64_t pReadLength) {
  TMD5Hash md5;
  fSHA256 = TSHA256Hash();
  const bool folder = pObject->IsFolder();
  if (!folder) {
    const std::string path = PathOf(pObject);
    const int64_t size = pObject->GetSize();
    if (fUsesMD5) {
      if (size == 0)
        THashUtils::GetEmptyHash(THashType::ht_md5, md5.HashByteArray);
      else
        md5 = GetMD5(path, size, pReadLength);
    }
    if (fUsesSHA256) {
      if (size == 0)
        THashUtils::GetEmptyHash(THashType::ht_sha256, fSHA256.HashByteArray);
      else
        fSHA256 = GetSHA256(path, size, pReadLength);
    }
  }
  return KeyFromDigests(pObject, md5, fSHA256);
}

// Builds the key from digests computed elsewhere, so that GetChecksum and CompareBucket arrive at
// keys in the same way. With MD5 as the sole criterion the digest itself is the key; otherwise the
// column texts are joined in the order of the criteria and hashed.
TMD5Hash TDuplicateKeyCalculator::KeyFromDigests(const Ref<IHierarchicalObject>& pObject, const TMD5Hash& pMD5,
                                                 const TSHA256Hash& pSHA256) const {
  const bool folder = pObject->IsFolder();
  if (ExactlyOne(fCriteria, V::vt_MD5)) return pMD5;
  static const std::set<TViewType> zeroForFolders = {
      V::vt_Size,       V::vt_Allocated,  V::vt_Wasted,      V::vt_CDSize,     V::vt_LastChange,
      V::vt_LastAccess, V::vt_CreationDate, V::vt_AverageFileSize, V::vt_CurrentDate, V::vt_ADS,
      V::vt_OfficeLastSaveDate, V::vt_SizeChange, V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth};
  std::string text;
  for (const TShellColumnId& column : fCriteria) {
    if (folder) {
      bool zero = false;
      for (TViewType type : zeroForFolders) zero = zero || column == DuplicatesVT(type);
      // Folders count as "0" in the columns of the set above, so two folders are not kept apart by
      // a size or date they do not share.
      text += zero ? std::string("0") : GetValueText(pObject, column);
    } else if (column == DuplicatesVT(V::vt_MD5)) {
      text += pMD5.ToString();
    } else if (column == DuplicatesVT(V::vt_SHA256)) {
      text += pSHA256.ToString();
    } else {
      text += GetValueText(pObject, column);
    }
  }
  return MD5OfText(text);
}

// ---- TDuplicatesGroupGenerator ----------------------------------------------------------------

TDuplicatesGroupGenerator::TDuplicatesGroupGenerator(TConfirmation pConfirmation) : fConfirmation(std::move(pConfirmation)) {}

TDuplicatesGroupGenerator::~TDuplicatesGroupGenerator() {
  std::lock_guard<std::mutex> lock(fLock);
  fFileGroups.clear();
}

IDuplicatesGroupGenerator::TNewDuplicateAdded TDuplicatesGroupGenerator::GetOnNewDuplicateAdded() {
  std::lock_guard<std::mutex> lock(fLock);
  return fOnNewDuplicateAdded;
}

void TDuplicatesGroupGenerator::SetOnNewDuplicateAdded(TNewDuplicateAdded pHandler) {
  std::lock_guard<std::mutex> lock(fLock);
  fOnNewDuplicateAdded = std::move(pHandler);
}

std::vector<Ref<IHierarchicalObject>> TDuplicatesGroupGenerator::Groups() {
  std::lock_guard<std::mutex> lock(fLock);
  return fGroups;
}

// Expects the caller to hold fLock. The handler is called under that lock too, so it must not call
// back into this generator: the mutex is not recursive and the thread would block itself.
void TDuplicatesGroupGenerator::Join(TBucket& pBucket, const Ref<IHierarchicalObject>& pFileData) {
  auto childOf = [](const Ref<IHierarchicalObject>& pObject, const Ref<IHierarchicalObject>& pGroup) {
    if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(pObject)) child->SetParent(pGroup);
  };
  // The handler receives the new member when the group already exists, and the group itself when
  // this pair creates it. NewDuplicateAdded tells the two cases apart by asking for IFileGroup.
  if (pBucket.Group) {
    childOf(pFileData, pBucket.Group);
    if (fOnNewDuplicateAdded) fOnNewDuplicateAdded(pFileData);
    return;
  }
  // The bucket's first object was alone until now and had no parent. Both it and the newcomer are
  // attached before the group is announced, so the handler sees a group of two.
  Ref<IHierarchicalObject> group(Make<TDuplicatesGroup>(pFileData->GetObjectName()).Get());
  childOf(pBucket.First, group);
  childOf(pFileData, group);
  pBucket.Group = group;
  fGroups.push_back(group);
  if (fOnNewDuplicateAdded) fOnNewDuplicateAdded(group);
}

// Puts an object into the bucket it equals or opens a new one. Without a confirmation the key
// decides alone and there is one bucket per key; with one, a key can have several buckets whose
// contents differ.
void TDuplicatesGroupGenerator::Add(const Ref<IHierarchicalObject>& pFileData, const TMD5Hash& pHash) {
  if (!fConfirmation) {
    std::lock_guard<std::mutex> lock(fLock);
    std::vector<TBucket>& buckets = fFileGroups[pHash];
    if (buckets.empty())
      buckets.push_back({pFileData, nullptr});
    else
      Join(buckets.front(), pFileData);
    return;
  }
  // The comparisons read files: they run outside the lock, against the first members known when
  // the look began, and again against any bucket that appeared meanwhile.
  size_t checked = 0;
  for (;;) {
    std::vector<Ref<IHierarchicalObject>> firsts;
    {
      std::lock_guard<std::mutex> lock(fLock);
      std::vector<TBucket>& buckets = fFileGroups[pHash];
      // Opening a bucket is allowed only when every known one has been compared, and test and
      // insertion share one lock. If another thread added a bucket during the comparisons, the
      // sizes differ and the loop looks at the newcomer first; otherwise two equal files could
      // each open a bucket.
      if (checked == buckets.size()) {
        buckets.push_back({pFileData, nullptr});
        return;
      }
      for (size_t i = checked; i < buckets.size(); ++i) firsts.push_back(buckets[i].First);
    }
    for (size_t i = 0; i < firsts.size(); ++i)
      if (fConfirmation(firsts[i], pFileData)) {
        std::lock_guard<std::mutex> lock(fLock);
        // The index is still right although the lock was released meanwhile: buckets are appended
        // and not removed while the search runs, so position checked + i names the same bucket as
        // before. It has to be looked up again, because the vector may have moved its elements.
        Join(fFileGroups[pHash][checked + i], pFileData);
        return;
      }
    checked += firsts.size();
  }
}

// For members already compared byte by byte. It opens a new bucket without looking at existing
// ones, since a set with the same key but other bytes has to stay apart. Fewer than two members
// make no group and leave no trace.
void TDuplicatesGroupGenerator::AddConfirmed(const std::vector<Ref<IHierarchicalObject>>& pMembers, const TMD5Hash& pHash) {
  if (pMembers.size() < 2) return;
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<TBucket>& buckets = fFileGroups[pHash];
  buckets.push_back({pMembers.front(), nullptr});
  // The reference stays valid throughout the loop because Join adds to the list of groups, not to
  // this vector, and the lock keeps other threads from growing it.
  TBucket& bucket = buckets.back();
  for (size_t i = 1; i < pMembers.size(); ++i) Join(bucket, pMembers[i]);
}

// ---- The work item of one object --------------------------------------------------------------

namespace {

class TDuplicateQueryMetaDataWorkItem : public TBasicWorkItem {
public:
  TDuplicateQueryMetaDataWorkItem(Ref<ICancellationIndicator> pToken, std::function<void()> pWork)
      : TBasicWorkItem(std::move(pToken)), fWork(std::move(pWork)) {}
  // A paused item keeps its thread and looks again every 100 milliseconds. The status is tested
  // after the wait, so an item cancelled during a pause ends without running its work.
  void DoWork() override {
    while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(DuplicatesPauseStep);
    if (GetStatus() == TTaskStatus::Canceled) return;
    fWork();
  }
  std::string ClassName() const override { return "TDuplicateQueryMetaDataWorkItem"; }

private:
  std::function<void()> fWork;
};

} // namespace

// ---- TDuplicateSearchWorkItem -----------------------------------------------------------------

TMetaDataArray TDuplicateSearchWorkItem::CriteriaFromOptions(const TFileSearchOptions& pOptions) {
  const TShellColumnId content = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent);
  // File content is no column that could be compared directly, so the chosen checksum method takes
  // its place. The result is never empty: without a criterion the checksum method is used, as an
  // empty list would make all objects equal.
  TMetaDataArray criteria;
  for (const TShellColumnId& column : pOptions.GetDuplicatesCompareMetaDataArray())
    criteria.push_back(column == content ? pOptions.GetDuplicatesSearchChecksumMethod() : column);
  if (criteria.empty()) criteria.push_back(pOptions.GetDuplicatesSearchChecksumMethod());
  return criteria;
}

TDuplicateSearchWorkItem::TDuplicateSearchWorkItem(const Ref<ISearch>& pSearch, const Ref<TFileSearchOptions>& pSearchOptions,
                                                   const Ref<THierarchicalObjectList>& pCandidates)
    : TBasicWorkItem(Ref<ICancellationIndicator>(dynamic_cast<ICancellationIndicator*>(pSearch.Get()))),
      fSearch(pSearch), fOptions(pSearchOptions) {
  fToken = Ref<ICancellationIndicator>(dynamic_cast<ICancellationIndicator*>(pSearch.Get()));
  fDuplicatesCompareTypes = CriteriaFromOptions(*pSearchOptions);
  fSmallChecksumSize = IsChecksumCriteria(fDuplicatesCompareTypes) ? pSearchOptions->GetDuplicatesSmallCheckSumSize() : 0;
  fSearchMode = pSearchOptions->GetDuplicatesSearchMode();
  fIgnoreHardLinks = pSearchOptions->GetDuplicatesIgnoreHardLinks();
  if (pCandidates) fCandidatesList = pCandidates->ToArray();
  fItemsRemaining = static_cast<int32_t>(fCandidatesList.size());
  // Kept for the final collection of files that joined no group; the other modes do not need the
  // second list.
  if (fSearchMode == TDuplicatesSearchMode::UniqueFiles) fOriginalCandidatesList = fCandidatesList;
  fMaximumThreads = std::max(1, TSearchGlobalSettings::Current().MaximumThreads);
  // Content groups are confirmed byte for byte; equal digests of different bytes stay apart.
  TDuplicatesGroupGenerator::TConfirmation confirm;
  if (IsChecksumCriteria(fDuplicatesCompareTypes) && fSearchMode != TDuplicatesSearchMode::DuplicateFolders)
    confirm = [](const Ref<IHierarchicalObject>& a, const Ref<IHierarchicalObject>& b) {
      return TDuplicateContent::SameContent(PathOf(a), PathOf(b));
    };
  fDuplicateGroupGenerator = Make<TDuplicatesGroupGenerator>(std::move(confirm));
  // The handler holds a bare pointer to this item, not a counted reference, which would form a
  // circle with the generator. In return the destructor has to remove the handler.
  TDuplicateSearchWorkItem* self = this;
  fDuplicateGroupGenerator->SetOnNewDuplicateAdded([self](const Ref<IHierarchicalObject>& pObject) { self->NewDuplicateAdded(pObject); });
  TDebug::Log(std::to_string(fCandidatesList.size()) + " items in candidates list");
}

TDuplicateSearchWorkItem::~TDuplicateSearchWorkItem() {
  if (fDuplicateGroupGenerator) fDuplicateGroupGenerator->SetOnNewDuplicateAdded(nullptr);
  TDebug::Log("TDuplicateSearchWorkItem destroyed");
}

void TDuplicateSearchWorkItem::Register() {
  TSearch::SetDuplicatesSearchFactory(
      [](const Ref<ISearch>& pSearch, const Ref<TFileSearchOptions>& pOptions, const Ref<THierarchicalObjectList>& pCandidates) {
        return Ref<IWorkItem>(Make<TDuplicateSearchWorkItem>(pSearch, pOptions, pCandidates).Get());
      });
}

// The item's own status and the search's token can each stop the work. The token may be null when
// the search object offers no ICancellationIndicator.
bool TDuplicateSearchWorkItem::Cancelled() {
  return GetStatus() == TTaskStatus::Canceled || (fToken && fToken->IsCancellationRequested());
}

// Works on the current pass: 200 items with 50 remaining give 75. The two counters are stored one
// after the other, so a reader in between may see a new count of 10 with 500 remaining; the clamp
// turns that negative value into 0. A pass without items counts as complete.
int TDuplicateSearchWorkItem::GetProgress() {
  const int32_t count = fPassCount.load();
  if (count <= 0) return 100;
  const double done = static_cast<double>(count - fItemsRemaining.load()) / count * 100.0;
  return static_cast<int>(std::nearbyint(std::clamp(done, 0.0, 100.0)));
}

// Sorts out what must not be read or compared, in the order of the candidates. Without
// pFollowLinks a symbolic link is seen as a link and dropped; with it, the type and inode of its
// target count.
TDuplicateSearchWorkItem::TObjects TDuplicateSearchWorkItem::FileCandidates(const TObjects& pCandidates,
                                                                            bool pFollowLinks, bool pOnePerInode) {
  std::set<std::pair<dev_t, ino_t>> seen;
  TObjects kept;
  kept.reserve(pCandidates.size());
  for (const Ref<IHierarchicalObject>& object : pCandidates) {
    struct stat info {};
    const std::string path = PathOf(object);
    if ((pFollowLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
      // Kept on purpose: a path that cannot be examined goes on to the reading step, where the
      // failure is reported with the object. Dropping it here would hide the error.
      kept.push_back(object);
      continue;
    }
    if (!S_ISREG(info.st_mode) && !(object->IsFolder() && S_ISDIR(info.st_mode))) continue;
    // insert reports false for a device and inode pair already seen, so the first name in the
    // candidate order represents the file and its other hard links are left out.
    if (pOnePerInode && !seen.insert({info.st_dev, info.st_ino}).second) continue;
    kept.push_back(object);
  }
  return kept;
}

// Returns groups of positions in pCandidates that agree in everything that can be told without
// reading. Groups of one are left out, as they cannot contain a duplicate. Positions ascend within
// a group because the candidates are visited in order. A cancelled run returns nothing.
std::vector<std::vector<size_t>> TDuplicateSearchWorkItem::Buckets(const TObjects& pCandidates, const TMetaDataArray& pCriteria) {
  const bool content = IsChecksumCriteria(fDuplicatesCompareTypes);
  // Digests agree only between files of one size, so under content criteria the size leads the
  // key; digest columns add nothing here, and the size column nothing more.
  TMetaDataArray textColumns;
  for (const TShellColumnId& column : pCriteria)
    if (column != DuplicatesVT(V::vt_MD5) && column != DuplicatesVT(V::vt_SHA256) && !(content && column == DuplicatesVT(V::vt_Size))) textColumns.push_back(column);
  auto textOf = [&](const Ref<IHierarchicalObject>& pObject) {
    std::string key;
    for (const TShellColumnId& column : textColumns) {
      if (column == DuplicatesVT(V::vt_Size) || column == DuplicatesVT(V::vt_Files) || column == DuplicatesVT(V::vt_Folders))
        key += std::to_string(pObject->GetPlainValue(column));
      else
        key += TDuplicateKeyCalculator::GetValueText(pObject, column);
      // The separator keeps neighbouring columns apart: without it, "1" and "23" would give the
      // same key as "12" and "3".
      key.push_back('\0');
    }
    return key;
  };
  struct TKeyHash {
    size_t operator()(const std::pair<int64_t, std::string>& pKey) const noexcept {
      return std::hash<int64_t>()(pKey.first) * 31 + std::hash<std::string>()(pKey.second);
    }
  };
  std::unordered_map<std::pair<int64_t, std::string>, std::vector<size_t>, TKeyHash> buckets;
  buckets.reserve(pCandidates.size());
  for (size_t i = 0; i < pCandidates.size(); ++i) {
    if (Cancelled()) return {};
    const Ref<IHierarchicalObject>& object = pCandidates[i];
    const int64_t size = content ? object->GetSize() : 0;
    // Empty files are left out under content criteria, so CompareBucket can rely on a size above
    // 0. Objects that already carry an error are passed over too.
    if ((content && size == 0 && !object->IsFolder()) || HasError(object)) continue;
    buckets[{size, textColumns.empty() ? std::string() : textOf(object)}].push_back(i);
  }
  std::vector<std::vector<size_t>> result;
  for (auto& [key, indexes] : buckets)
    if (indexes.size() > 1) result.push_back(std::move(indexes));
  // In the order of the candidates, whatever the map's order.
  std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return result;
}

TDuplicateSearchWorkItem::TObjects TDuplicateSearchWorkItem::FilterCandidates(const TObjects& pCandidates,
                                                                            const TMetaDataArray& pCriteria) {
  // Flattens the buckets and sorts the positions, which restores the order of the candidates.
  // Buckets {0, 3} and {1, 2} give 0, 1, 2, 3; anything alone in its bucket is gone.
  std::vector<size_t> keptIndexes;
  for (const std::vector<size_t>& bucket : Buckets(pCandidates, pCriteria)) keptIndexes.insert(keptIndexes.end(), bucket.begin(), bucket.end());
  std::sort(keptIndexes.begin(), keptIndexes.end());
  TObjects result;
  result.reserve(keptIndexes.size());
  for (size_t index : keptIndexes) result.push_back(pCandidates[index]);
  TDebug::Log(std::to_string(result.size()) + " items in filtered candidates list");
  return result;
}

// The object joins the scan errors even if no setter accepts the text and code. A stored code also
// makes HasError true, which keeps the object out of later bucketing.
void TDuplicateSearchWorkItem::ReportError(const Ref<IHierarchicalObject>& pObject, uint32_t pCode, const std::string& pMessage) {
  if (Ref<IViewTypeSetter> setter = SetterOf(pObject)) {
    setter->SetValue(DuplicatesVT(V::vt_Error), TVariant(pMessage));
    setter->SetValue(DuplicatesVT(V::vt_ErrorCode), TVariant(static_cast<long long>(pCode)));
  }
  if (Ref<THierarchicalObjectList> errors = fSearch ? fSearch->GetScanErrors() : nullptr) errors->Add(pObject);
  TDebug::Log(Format(LoadResString("Failed to open file \"%s\"."), {pObject->GetFullPath()}) + " " + pMessage);
}

// Keys one object and hands it to the generator. An EOSError concerns this object alone and is
// reported with it, so one unreadable file does not end the pass.
void TDuplicateSearchWorkItem::KeyObject(const Ref<IHierarchicalObject>& pObject, int64_t pReadLength) {
  TDuplicateKeyCalculator calculator(fDuplicatesCompareTypes, fToken);
  try {
    TMD5Hash key = calculator.GetChecksum(pObject, pReadLength);
    if (Cancelled()) return;
    if (key.IsInvalid()) {
      ReportError(pObject, ErrorInvalidKey, SysErrorMessage(ErrorInvalidKey));
      return;
    }
    fDuplicateGroupGenerator->Add(pObject, key);
    // The MD5 column shows the file's whole digest only when that is the key.
    if (ExactlyOne(fDuplicatesCompareTypes, V::vt_MD5))
      if (auto hashed = Query<IHasMD5Hash>(pObject)) hashed->SetMD5Hash(key);
    if (ExactlyOne(fDuplicatesCompareTypes, V::vt_SHA256))
      if (Ref<IViewTypeSetter> setter = SetterOf(pObject))
        setter->SetValue(DuplicatesVT(V::vt_SHA256), TVariant(calculator.LastSHA256().ToString()));
  } catch (const EOSError& e) {
    // HashFile signals cancelling with an EOSError as well; without this test, files interrupted
    // by the user would be listed as unreadable.
    if (Cancelled()) return;
    ReportError(pObject, e.ErrorCode, e.Message());
  }
}

// Runs the work on a pool of its own and returns after waiting for the items. Callers depend on
// that: CompareFiles hands in closures that refer to one of its local variables.
void TDuplicateSearchWorkItem::RunOnPool(std::vector<std::function<void()>> pWork) {
  if (pWork.empty() || Cancelled()) return;
  TWorkerPoolConfig config = TWorkerPoolConfig::Create();
  config.MaxCpuUsage = 90;
  config.MaxRunningThreads = fMaximumThreads;
  config.MinRunningThreads = fMaximumThreads;
  auto* pool = new TWorkerThreadPoolRefCounted(config);
  // Holds the pool by reference until the function ends, so it outlives the wait below.
  Ref<IWorkerThreadPool> poolHold(static_cast<IWorkerThreadPool*>(pool));
  pool->SetMinWorkerThreads(fMaximumThreads);
  IWorkItems items;
  items.reserve(pWork.size());
  for (std::function<void()>& work : pWork)
    items.push_back(Ref<IWorkItem>(Make<TDuplicateQueryMetaDataWorkItem>(fToken, std::move(work)).Get()));
  pool->AddWorkItems(items, TPriority::Highest);
  TBasicWorkItem::WaitForAll(items);
}

// Starts a new pass: the counters are set before the first object is keyed, so progress begins
// anew. Each object lowers the remaining count once, whether it got a key or an error.
void TDuplicateSearchWorkItem::RunPass(const TObjects& pObjects, int64_t pReadLength) {
  fPassCount = static_cast<int32_t>(pObjects.size());
  fItemsRemaining = static_cast<int32_t>(pObjects.size());
  UpdateStatusInformation();
  if (pObjects.empty() || Cancelled()) return;
  if (!IsChecksumCriteria(fDuplicatesCompareTypes)) {
    // Column values only: no file is read, no pool is needed.
    for (const Ref<IHierarchicalObject>& object : pObjects) {
      if (Cancelled()) return;
      KeyObject(object, pReadLength);
      fItemsRemaining.fetch_sub(1);
    }
    return;
  }
  std::vector<std::function<void()>> work;
  work.reserve(pObjects.size());
  for (const Ref<IHierarchicalObject>& object : pObjects)
    work.push_back([this, object, pReadLength] {
      KeyObject(object, pReadLength);
      fItemsRemaining.fetch_sub(1);
      UpdateStatusInformation();
    });
  RunOnPool(std::move(work));
}

namespace {

// The worker thread's read buffer, kept from bucket to bucket and never zeroed.
uint8_t* ThreadBuffer(size_t pBytes) {
  thread_local std::unique_ptr<uint8_t[]> buffer;
  thread_local size_t capacity = 0;
  if (capacity < pBytes) {
    // The old block is freed before the larger one is requested, so both never exist together.
    // Contents are therefore lost on growth, and a pointer from an earlier call on this thread
    // must not be used after the next one.
    buffer.reset();
    buffer.reset(new uint8_t[pBytes]);
    capacity = pBytes;
  }
  return buffer.get();
}

struct TContentFile {
  Ref<IHierarchicalObject> Object;
  std::string Path;
  int Fd = -1;
  // Can be called repeatedly: Fd returns to -1, which prevents a second close from hitting a
  // descriptor number that has been given out again. ReadChunk opens the file anew when it finds
  // -1.
  void Close() noexcept {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
};

// Members equal up to Offset, and the digests of those bytes they share.
struct TContentSet {
  std::vector<size_t> Members;
  int64_t Offset = 0;
  TDigestContext MD5 = NoDigest();
  TDigestContext SHA256 = NoDigest();
  // Too many members to hold a chunk of each: already split by a hash of the chunk at Offset.
  bool HashSplit = false;
};

// Reads pLength bytes at pOffset; the last read asks for one byte more, which must not come, so
// that a file grown since it was listed is caught.
void ReadChunk(TContentFile& pFile, int64_t pSize, int64_t pOffset, int64_t pLength, uint8_t* pTarget) {
  if (pFile.Fd < 0) {
    pFile.Fd = OpenFileForReading(pFile.Path);
    if (pOffset + pLength < pSize) posix_fadvise(pFile.Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  const bool last = pOffset + pLength == pSize;
  const int64_t wanted = pLength + (last ? 1 : 0);
  int64_t got = 0;
  while (got < wanted) {
    const int64_t asked = wanted - got;
    // The offset is passed with every call, so no file position has to be kept. That lets
    // CompareBucket close a file between two chunks and continue later with a new descriptor.
    ssize_t n = pread(pFile.Fd, pTarget + got, static_cast<size_t>(asked), static_cast<off_t>(pOffset + got));
    // A signal interrupted the call before it read anything; the same range is simply requested
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno(errno, pFile.Path);
    if (n == 0) break;
    got += n;
    // A regular file reads short only at its end: no second call to learn that a whole file
    // ended where it should.
    if (n < asked && got >= pLength) break;
  }
  if (got < pLength) throw EOSError(LoadResString("The file became shorter while it was read."), ErrorChangedWhileRead);
  if (got > pLength) throw EOSError(LoadResString("The file became longer while it was read."), ErrorChangedWhileRead);
}

} // namespace

// Compares the files of a bucket in parallel steps. A stack holds sets whose members are equal up
// to an offset; each round reads the next chunk of every member, splits the set by those bytes and
// puts parts of two or more back. A set that reaches the full size is a group of duplicates, a
// part of one is finished. Files that differ early are thus not read to the end, and matching
// bytes enter the digest once per set, not once per file.
void TDuplicateSearchWorkItem::CompareBucket(const TObjects& pCandidates) {
  // Names of one file share its size, so the hard-link filter needs no more than the bucket.
  const TObjects bucket = FileCandidates(pCandidates, fOptions->GetFollowReparsePoints(), fIgnoreHardLinks);
  // Every candidate must leave the remaining count exactly once. Those the filter dropped go here;
  // later ones go as a lone member, as unreadable or as part of a finished set.
  fItemsRemaining.fetch_sub(static_cast<int32_t>(pCandidates.size() - bucket.size()));
  if (bucket.size() < 2) {
    fItemsRemaining.fetch_sub(static_cast<int32_t>(bucket.size()));
    return;
  }
  const int64_t size = bucket.front()->GetSize();
  // Affects nothing but the wording of the status text.
  if (size > fSmallChecksumSize) fLongFiles = true;
  // Assumes that every thread holds a bucket like this one: 10 files with 4 threads count as 40
  // descriptors. Above the limit, read closes a file after each chunk and ReadChunk opens it
  // again.
  const bool keepOpen = bucket.size() * static_cast<size_t>(fMaximumThreads) <= kOpenFiles;
  std::vector<TContentFile> files(bucket.size());
  for (size_t i = 0; i < bucket.size(); ++i) files[i] = {bucket[i], PathOf(bucket[i])};
  // Closes whatever is still open on every way out, including cancelling and an exception. It is
  // declared after files and therefore destroyed before it.
  struct TCloseAll {
    std::vector<TContentFile>& Files;
    ~TCloseAll() {
      for (TContentFile& file : Files) file.Close();
    }
  } closeAll{files};
  auto finished = [&](size_t pCount) { fItemsRemaining.fetch_sub(static_cast<int32_t>(pCount)); };

  // The start is a single set with all members at offset 0, as nothing has been told apart yet.
  // Members are positions in files, not in the candidate list of the search.
  std::vector<TContentSet> pending(1);
  for (size_t i = 0; i < files.size(); ++i) pending[0].Members.push_back(i);
  if (Contains(fDuplicatesCompareTypes, V::vt_MD5)) pending[0].MD5 = NewDigest(EVP_md5());
  if (Contains(fDuplicatesCompareTypes, V::vt_SHA256)) pending[0].SHA256 = NewDigest(EVP_sha256());
  std::vector<size_t> order;
  while (!pending.empty()) {
    if (Cancelled()) return;
    TContentSet current = std::move(pending.back());
    pending.pop_back();
    const size_t count = current.Members.size();
    // Reached after the last chunk. The members are equal over the whole length, so one digest is
    // valid for all of them.
    if (current.Offset == size) {
      TObjects members;
      for (size_t index : current.Members) members.push_back(files[index].Object);
      const TMD5Hash md5 = FinishDigest<TMD5Hash>(current.MD5);
      const TSHA256Hash sha256 = FinishDigest<TSHA256Hash>(current.SHA256);
      // The first member can stand for the others here: Buckets has put files together only if
      // their remaining criteria columns agree too.
      const TMD5Hash key = TDuplicateKeyCalculator(fDuplicatesCompareTypes, fToken).KeyFromDigests(members.front(), md5, sha256);
      if (key.IsInvalid()) {
        for (const Ref<IHierarchicalObject>& member : members) ReportError(member, ErrorInvalidKey, SysErrorMessage(ErrorInvalidKey));
      } else {
        // The MD5 column shows the file's whole digest only when that is the key.
        for (const Ref<IHierarchicalObject>& member : members) {
          if (ExactlyOne(fDuplicatesCompareTypes, V::vt_MD5))
            if (auto hashed = Query<IHasMD5Hash>(member)) hashed->SetMD5Hash(md5);
          if (ExactlyOne(fDuplicatesCompareTypes, V::vt_SHA256))
            if (Ref<IViewTypeSetter> setter = SetterOf(member)) setter->SetValue(DuplicatesVT(V::vt_SHA256), TVariant(sha256.ToString()));
        }
        fDuplicateGroupGenerator->AddConfirmed(members, key);
      }
      finished(count);
      continue;
    }
    // The first read is short, so files that differ near the start cost little. Later the buffer
    // is shared out among the members: half as many members get chunks twice as long, within
    // kMinChunk and kMaxChunk. The last chunk is cut to the bytes that are left.
    int64_t length = current.Offset == 0 ? std::min(size, kHeadLength)
                                         : std::min(size - current.Offset,
                                                    std::clamp(kBucketBuffer / static_cast<int64_t>(count), kMinChunk, kMaxChunk));
    // Reads one member's chunk; false (the error told, the member done) when it cannot be read.
    auto read = [&](size_t pMember, uint8_t* pTarget) {
      TContentFile& file = files[pMember];
      try {
        ReadChunk(file, size, current.Offset, length, pTarget);
        // After the last chunk the descriptor is of no more use and is closed at once, before the
        // set is finished.
        if (current.Offset + length == size || !keepOpen) file.Close();
        return true;
      } catch (const EOSError& e) {
        // The failed member is taken out of the count here, and the callers leave it out of the
        // next set. The others go on without it.
        file.Close();
        if (!Cancelled()) ReportError(file.Object, e.ErrorCode, e.Message());
        finished(1);
        return false;
      }
    };
    // Keeps the rule that waiting sets have at least two members. One left alone differs from all
    // others, so it is closed and counted as done; an empty set, left when no member could be
    // read, vanishes.
    auto push = [&](TContentSet&& pSet) {
      if (pSet.Members.size() == 1) {
        files[pSet.Members.front()].Close();
        finished(1);
      } else if (pSet.Members.size() > 1) {
        pending.push_back(std::move(pSet));
      }
    };
    // The extra byte per member is the one that ReadChunk asks for beyond the end. Staying within
    // this limit is what bounds the buffer of the side-by-side comparison below.
    if (static_cast<int64_t>(count) * (length + 1) > kBucketBuffer) {
      // Too many to hold side by side: split by a hash of the chunk first; members of one hash
      // then go on with those equal to the first of them, the others are looked at again.
      if (current.Offset > 0) length = std::min(size - current.Offset, kMaxChunk);
      // Two chunks are held here instead of one per member, so past the head the chunk may take
      // its full length again. read captures length by reference and therefore uses the new value.
      const auto chunkLength = static_cast<size_t>(length);
      uint8_t* first = ThreadBuffer(2 * (chunkLength + 1));
      uint8_t* other = first + chunkLength + 1;
      if (!current.HashSplit) {
        std::unordered_map<size_t, TContentSet> byHash;
        for (size_t member : current.Members) {
          if (!read(member, other)) continue;
          TContentSet& set = byHash[std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(other), chunkLength))];
          set.Members.push_back(member);
        }
        // The offset does not advance: equal hashes only suggest equal bytes, so the same chunk is
        // read again and compared. HashSplit marks that this step is done, otherwise the set would
        // be hashed forever.
        for (auto& [hash, set] : byHash) {
          set.Offset = current.Offset;
          set.HashSplit = true;
          set.MD5 = CopyDigest(current.MD5);
          set.SHA256 = CopyDigest(current.SHA256);
          push(std::move(set));
        }
        continue;
      }
      // Splits by comparing with the first readable member. For chunks A, B, A, C the members 0
      // and 2 move on in same, 1 and 3 stay in rest at the old offset. The first member always
      // goes to same, so rest shrinks with every round and the loop ends.
      TContentSet same, rest;
      same.Offset = current.Offset + length;
      rest.Offset = current.Offset;
      rest.HashSplit = true;
      size_t position = 0;
      while (position < count && !read(current.Members[position], first)) ++position;
      if (position < count) same.Members.push_back(current.Members[position]);
      for (++position; position < count; ++position)
        if (read(current.Members[position], other))
          (std::memcmp(first, other, chunkLength) == 0 ? same : rest).Members.push_back(current.Members[position]);
      // The copies for rest must be made before same takes the digests over, since moving leaves
      // the source empty. rest keeps the digest without this chunk, as its offset has not moved.
      rest.MD5 = CopyDigest(current.MD5);
      rest.SHA256 = CopyDigest(current.SHA256);
      same.MD5 = std::move(current.MD5);
      same.SHA256 = std::move(current.SHA256);
      if (same.MD5) EVP_DigestUpdate(same.MD5.get(), first, chunkLength);
      if (same.SHA256) EVP_DigestUpdate(same.SHA256.get(), first, chunkLength);
      push(std::move(rest));
      push(std::move(same));
      continue;
    }
    // One slot per member, with the spare byte for the test beyond the end. The check above has
    // made sure that all slots together fit into kBucketBuffer.
    const size_t slot = static_cast<size_t>(length) + 1;
    uint8_t* buffer = ThreadBuffer(slot * count);
    auto bytes = [&](size_t pPosition) { return buffer + pPosition * slot; };
    // Holds positions within current.Members, which are also slot numbers, not positions in files.
    // A member that could not be read gets no entry, and its slot is not looked at.
    order.clear();
    for (size_t i = 0; i < count; ++i)
      if (read(current.Members[i], bytes(i))) order.push_back(i);
    const auto chunkLength = static_cast<size_t>(length);
    // Sorting brings equal chunks next to each other, so one walk finds all parts; two entries are
    // neighbours anyway. Chunks A, B, A give the order 0, 2, 1: positions 0 and 2 form a part, 1
    // is alone. The position breaks ties, which makes the order definite.
    if (order.size() > 2)
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int difference = std::memcmp(bytes(a), bytes(b), chunkLength);
        return difference != 0 ? difference < 0 : a < b;
      });
    for (size_t start = 0; start < order.size();) {
      size_t end = start + 1;
      while (end < order.size() && std::memcmp(bytes(order[start]), bytes(order[end]), chunkLength) == 0) ++end;
      if (end - start == 1) {
        push(TContentSet{{current.Members[order[start]]}});
      } else {
        TContentSet next;
        next.Offset = current.Offset + length;
        for (size_t j = start; j < end; ++j) next.Members.push_back(current.Members[order[j]]);
        // Sorts by position in files again, so the members of a finished group follow the order of
        // the candidates.
        std::sort(next.Members.begin(), next.Members.end());
        // The bytes so far are the same in every member: one digest serves them all.
        const bool whole = start == 0 && end == order.size();
        // The digest may be moved only if this part is the whole set. If other parts follow, they
        // need the state before this chunk as well, so each takes a copy.
        next.MD5 = whole ? std::move(current.MD5) : CopyDigest(current.MD5);
        next.SHA256 = whole ? std::move(current.SHA256) : CopyDigest(current.SHA256);
        if (next.MD5) EVP_DigestUpdate(next.MD5.get(), bytes(order[start]), chunkLength);
        if (next.SHA256) EVP_DigestUpdate(next.SHA256.get(), bytes(order[start]), chunkLength);
        pending.push_back(std::move(next));
      }
      start = end;
    }
  }
}

// Buckets the files, orders the buckets and packs them into work items. A file without a partner
// of equal size is never opened, and it does not count towards the progress of the pass.
void TDuplicateSearchWorkItem::CompareFiles(const TObjects& pFiles) {
  std::vector<TObjects> buckets;
  size_t total = 0;
  for (const std::vector<size_t>& indexes : Buckets(pFiles, fDuplicatesCompareTypes)) {
    TObjects bucket;
    for (size_t index : indexes) bucket.push_back(pFiles[index]);
    total += bucket.size();
    buckets.push_back(std::move(bucket));
  }
  fPassCount = static_cast<int32_t>(total);
  fItemsRemaining = static_cast<int32_t>(total);
  UpdateStatusInformation();
  // The most bytes first, so that no long bucket starts last; small buckets share a work item.
  std::vector<std::pair<int64_t, size_t>> bySize;
  for (size_t i = 0; i < buckets.size(); ++i)
    bySize.push_back({-buckets[i].front()->GetSize() * static_cast<int64_t>(buckets[i].size()), i});
  // The byte totals are negated, so an ascending sort puts the largest first: three files of 10
  // MiB (-30) come before two of 12 MiB (-24). Equal totals fall back to the index and keep the
  // candidate order.
  std::sort(bySize.begin(), bySize.end());
  {
    std::vector<TObjects> sorted;
    sorted.reserve(buckets.size());
    for (const auto& [bytes, index] : bySize) sorted.push_back(std::move(buckets[index]));
    buckets = std::move(sorted);
  }
  auto bytesOf = [](const TObjects& pBucket) { return pBucket.front()->GetSize() * static_cast<int64_t>(pBucket.size()); };
  constexpr size_t FilesPerItem = 64;
  constexpr int64_t BytesPerItem = 16 * 1048576;
  std::vector<std::function<void()>> work;
  for (size_t first = 0; first < buckets.size();) {
    size_t last = first;
    size_t files = 0;
    int64_t bytes = 0;
    // The first bucket is taken whatever its size, so the outer loop always advances. The limits
    // are tested before adding, so an item may exceed them: totals of 10, 4, 4 and 4 MiB give one
    // item of 18 MiB and one of 4.
    while (last < buckets.size() && (last == first || (files < FilesPerItem && bytes < BytesPerItem))) {
      files += buckets[last].size();
      bytes += bytesOf(buckets[last]);
      ++last;
    }
    // buckets is captured by reference and must neither change nor go out of scope until RunOnPool
    // has returned.
    work.push_back([this, &buckets, first, last] {
      for (size_t i = first; i < last && !Cancelled(); ++i) {
        try {
          CompareBucket(buckets[i]);
        } catch (const EOSError& e) {
          // Errors of single files are dealt with inside CompareBucket. What arrives here, such as
          // a digest that cannot be set up, concerns the bucket as a whole and is reported for
          // each of its files.
          for (const Ref<IHierarchicalObject>& object : buckets[i]) ReportError(object, e.ErrorCode, e.Message());
        }
      }
      UpdateStatusInformation();
    });
    first = last;
  }
  RunOnPool(std::move(work));
}

// Computes a folder's key from its own entry and one key per sub-folder and regular file,
// recursively. Finished keys are remembered by path, so a folder reached again through its parent
// is not read twice. A folder that cannot be opened raises an error, which also ends the keys of
// the folders above it.
TMD5Hash TDuplicateSearchWorkItem::FolderKey(const std::string& pPath, TDuplicateKeyCalculator& pCalculator) {
  {
    std::lock_guard<std::mutex> lock(fFolderLock);
    auto known = fChecksumKnownFolders.find(pPath);
    if (known != fChecksumKnownFolders.end()) return known->second;
  }
  const TMetaDataArray& criteria = pCalculator.Criteria();
  const bool contentOnly = ExactlyOne(criteria, V::vt_MD5) || ExactlyOne(criteria, V::vt_SHA256);
  const bool names = Contains(criteria, V::vt_Name);
  const std::string name = TPath::ExtractFileName(pPath);
  std::vector<TMD5Hash> keys;
  // The folder's own name counts only under the name criterion. The entry is present in every
  // case, so an empty folder has something to combine too.
  keys.push_back(contentOnly ? MD5OfText({}) : MD5OfText(names ? UpperCaseText(name) : std::string()));
  DIR* dir = opendir(pPath.c_str());
  if (!dir) throw EOSError(SysErrorMessage(static_cast<uint32_t>(errno)), static_cast<uint32_t>(errno));
  // Closes the directory on every exit, also when a nested call throws. During the recursion one
  // directory stays open per level.
  std::unique_ptr<DIR, int (*)(DIR*)> hold(dir, closedir);
  while (dirent* entry = readdir(dir)) {
    if (Cancelled()) throw EOSError(SysErrorMessage(ErrorCancelled), ErrorCancelled);
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    const std::string path = pPath == "/" ? "/" + entryName : pPath + "/" + entryName;
    struct stat info {};
    // lstat does not follow links, so a link that points back up cannot send the recursion round
    // in circles. Links and special files add nothing to the key, nor do entries that have
    // vanished since they were listed.
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      keys.push_back(FolderKey(path, pCalculator));
    } else if (S_ISREG(info.st_mode)) {
      // Collects what identifies a file under the criteria. With name and size, "a.txt" of 12
      // bytes becomes "A.TXT12"; a digest follows if one is asked for. Under a checksum criterion
      // the size is included even if it was not selected.
      std::string text = names ? UpperCaseText(entryName) : std::string();
      if (Contains(criteria, V::vt_Size) || IsChecksumCriteria(criteria)) text += std::to_string(info.st_size);
      if (Contains(criteria, V::vt_MD5))
        text += info.st_size == 0 ? MD5OfText({}).ToString() : pCalculator.GetMD5(path, info.st_size, 0).ToString();
      if (Contains(criteria, V::vt_SHA256))
        text += info.st_size == 0 ? THashUtils::GetEmptyHashString(THashType::ht_sha256)
                                  : pCalculator.GetSHA256(path, info.st_size, 0).ToString();
      keys.push_back(MD5OfText(text));
    }
  }
  TMD5Hash key = TMD5Hash::Combine(keys);
  // The lock was not held while sub-folders were computed, since the nested calls take it
  // themselves and the mutex is not recursive.
  std::lock_guard<std::mutex> lock(fFolderLock);
  fChecksumKnownFolders[pPath] = key;
  return key;
}

void TDuplicateSearchWorkItem::FindDuplicateFolders(const TObjects& pCandidates) {
  // Folders keyed deepest first, so that a parent finds its sub-folders' keys.
  TObjects folders;
  for (const Ref<IHierarchicalObject>& object : pCandidates)
    if (object->IsFolder() && !HasError(object)) folders.push_back(object);
  // In descending order a path comes before every prefix of it: "/a/b" sorts ahead of "/a". When
  // "/a" is keyed, the key of "/a/b" is already in the map.
  std::sort(folders.begin(), folders.end(), [](const Ref<IHierarchicalObject>& a, const Ref<IHierarchicalObject>& b) {
    return PathOf(a) > PathOf(b);
  });
  fFolderStep = true;
  fPassCount = static_cast<int32_t>(folders.size());
  fItemsRemaining = static_cast<int32_t>(folders.size());
  TDuplicateKeyCalculator calculator(fDuplicatesCompareTypes, fToken);
  for (const Ref<IHierarchicalObject>& folder : folders) {
    if (Cancelled()) return;
    try {
      // NewDuplicateAdded ignores groups in this mode. They are published at the end of this
      // method, because only the complete set of groups shows which ones are nested.
      fDuplicateGroupGenerator->Add(folder, FolderKey(PathOf(folder), calculator));
    } catch (const EOSError& e) {
      if (Cancelled()) return;
      ReportError(folder, e.ErrorCode, e.Message());
    }
    fItemsRemaining.fetch_sub(1);
    UpdateStatusInformation();
  }
  // A group whose every member lies in the members of a group of their parents repeats it.
  std::vector<Ref<IHierarchicalObject>> groups = fDuplicateGroupGenerator->Groups();
  auto membersOf = [](const Ref<IHierarchicalObject>& pGroup) {
    std::vector<std::string> paths;
    if (auto parent = Query<IHierarchicalParent>(pGroup))
      for (const Ref<IHierarchicalObject>& child : parent->GetChildren()) paths.push_back(PathOf(child));
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  std::vector<std::vector<std::string>> members;
  for (const auto& group : groups) members.push_back(membersOf(group));
  // Given the group {"/x", "/y"}, the group {"/x/s", "/y/s"} repeats it and is dropped. {"/x/s",
  // "/z/s"} stays, because "/z/s" lies in no member of the first: a single path outside is enough
  // to keep a group.
  auto nested = [&](size_t pInner) {
    for (size_t outer = 0; outer < groups.size(); ++outer) {
      if (outer == pInner) continue;
      bool all = true;
      for (const std::string& path : members[pInner]) {
        bool below = false;
        for (const std::string& parent : members[outer]) below = below || IsBelow(parent, path);
        all = all && below;
      }
      if (all) return true;
    }
    return false;
  };
  std::vector<size_t> order(groups.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Publishes the groups by their first path. Positions are sorted instead of the groups, so that
  // groups and members keep matching indexes.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return members[a].front() < members[b].front(); });
  for (size_t i : order)
    if (!nested(i)) PublishGroup(groups[i]);
}

void TDuplicateSearchWorkItem::PublishGroup(const Ref<IHierarchicalObject>& pGroup) {
  TSearchContainer::Instance()->GetSearchCollection()->GetItem(TSearchIDs::DuplicatesSearch())->Add(pGroup);
}

// Runs on whichever thread added the object, with the generator's lock held. A new group goes into
// the result list; a further member changes a group already listed, so the list's observers are
// told. The other modes publish their results at the end.
void TDuplicateSearchWorkItem::NewDuplicateAdded(const Ref<IHierarchicalObject>& pObject) {
  switch (fSearchMode) {
  case TDuplicatesSearchMode::DuplicateFiles:
    if (Query<IFileGroup>(pObject)) {
      PublishGroup(pObject);
    } else {
      Ref<THierarchicalObjectList> list = TSearchContainer::Instance()->GetSearchCollection()->GetItem(TSearchIDs::DuplicatesSearch());
      if (auto observable = QueryDelegated<IObservable<Ref<IHierarchicalObject>>>(list))
        observable->Notify(pObject, TElementOperation::tvoChanged);
    }
    break;
  default:
    break;
  }
}

// A parent is set when an object joins a group, so a file without one has found no equal. It must
// therefore run after all comparisons have ended.
void TDuplicateSearchWorkItem::CollectUniqueFiles() {
  Ref<TDuplicatesGroup> group(Make<TDuplicatesGroup>(LoadResString("Unique Files")));
  Ref<IHierarchicalObject> asObject(group.Get());
  for (const Ref<IHierarchicalObject>& object : fOriginalCandidatesList) {
    auto child = Query<IChild<Ref<IHierarchicalObject>>>(object);
    // Files with an error are left out, since a file that could not be read has not been shown to
    // be unique. Those of size 0 are left out as well, because the content comparison passes over
    // them.
    if (!child || child->GetParent() || object->GetSize() <= 0 || !object->GetFormattedString(DuplicatesVT(V::vt_Error)).empty()) continue;
    child->SetParent(asObject);
  }
  if (!group->GetChildren().empty()) PublishGroup(asObject);
}

void TDuplicateSearchWorkItem::UpdateStatusInformation() {
  // At most twice a second, however many items end.
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(fStatusLock);
    // Once nothing remains, the update goes through regardless of the time, so the last figure
    // does not stay above zero. The lock guards just the time stamp; the text is built outside it.
    if (now - fLastStatus < std::chrono::milliseconds(500) && fItemsRemaining.load() != 0) return;
    fLastStatus = now;
  }
  std::string text;
  if (fFolderStep)
    text = LoadResString("Calculating folder checksums.") + " " + LoadResString("{0} folders remaining");
  else if (IsChecksumCriteria(fDuplicatesCompareTypes))
    text = LoadResString(fLongFiles ? "Calculating big file checksums." : "Calculating small file checksums.") + " " +
           LoadResString("{0} files remaining");
  else
    text = LoadResString("Identifying duplicates.") + " " + LoadResString("{0} files remaining");
  text = FormatPlaceholderInt(text, fItemsRemaining.load());
  if (auto status = Query<IHasStatusInformation>(fSearch))
    status->SetStatusInformation(Format(LoadResString("%d thread(s) running     %s"), {static_cast<int64_t>(fMaximumThreads), text}));
}

// Chooses the route by mode and criteria. Folder mode ends after its own step; otherwise files are
// compared by content or keyed by their columns, and the unique files are collected last.
void TDuplicateSearchWorkItem::DoWork() {
  // A link is no copy of its target, and reading a pipe or a device could block or never end.
  const bool followLinks = fOptions->GetFollowReparsePoints();
  if (fSearchMode == TDuplicatesSearchMode::DuplicateFolders) {
    const bool sized = IsChecksumCriteria(fDuplicatesCompareTypes) || Contains(fDuplicatesCompareTypes, V::vt_Size);
    // Folders with different numbers of files or sub-folders cannot be equal, nor can those of
    // different size when size or content counts. Filtering by these known values spares reading
    // folders without a possible partner.
    TMetaDataArray filter = {DuplicatesVT(V::vt_Files), DuplicatesVT(V::vt_Folders)};
    if (sized) filter.push_back(DuplicatesVT(V::vt_Size));
    FindDuplicateFolders(FilterCandidates(FileCandidates(fCandidatesList, followLinks, fIgnoreHardLinks), filter));
    return;
  }
  if (IsChecksumCriteria(fDuplicatesCompareTypes)) {
    // Files are stat'ed for their type and inode on the pool, and only those that share a size.
    TObjects files, folders;
    for (const Ref<IHierarchicalObject>& object : fCandidatesList) (object->IsFolder() ? folders : files).push_back(object);
    CompareFiles(files);
    if (!folders.empty() && !Cancelled())
      RunPass(FilterCandidates(FileCandidates(folders, followLinks, fIgnoreHardLinks), fDuplicatesCompareTypes), 0);
  } else {
    RunPass(FileCandidates(fCandidatesList, followLinks, fIgnoreHardLinks), 0);
  }
  // A cancelled run stops before the collection, because files not yet compared have no parent
  // either and would wrongly appear as unique.
  if (Cancelled()) return;
  if (fSearchMode == TDuplicatesSearchMode::UniqueFiles) CollectUniqueFiles();
  // Brings the progress to 100 percent at the end, even if the last pass left items uncounted.
  fItemsRemaining = 0;
}

} // namespace kiv
