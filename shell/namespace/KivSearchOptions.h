// The options of a simple file search: name patterns or a regular expression, size and date
// ranges, files or folders, hidden items and recursion; the test of a directory entry against
// them and their text in the Advanced Query Syntax.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// A directory entry as a folder listing yields it.
struct TKivFindData {
  std::string FileName;
  uint32_t FileAttributes = 0;
  TKivFileTime CreationTime;
  TKivFileTime LastAccessTime;
  TKivFileTime LastWriteTime;
  uint32_t FileSizeHigh = 0;
  uint32_t FileSizeLow = 0;
};

// The entry pName of pFolder (ending with a delimiter) as a listing gives it: the link itself,
// not its target; false when it is gone.
bool FindDataOf(const std::string& pFolder, const char* pName, TKivFindData& pData);

// Parts before each separator are added trimmed (also when empty); the rest when not empty.
void SplitAndTrim(std::string_view pText, std::string_view pSeparator, std::vector<std::string>& pList);

class TKivSearchOptions {
public:
  TKivSearchOptions() { Reset(); }
  virtual ~TKivSearchOptions() = default;
  TKivSearchOptions(const TKivSearchOptions& pOther) { Assign(pOther); }
  TKivSearchOptions& operator=(const TKivSearchOptions& pOther) {
    Assign(pOther);
    return *this;
  }
  void Assign(const TKivSearchOptions& pSource);
  virtual void Reset();

  int64_t MaxFileSize() const { return fMaxFileSize; }
  // Negative: no upper bound.
  void SetMaxFileSize(int64_t pValue) { fMaxFileSize = pValue; }
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t pValue) { fMinFileSize = pValue; }
  bool RecursiveSearch() const { return fRecursiveSearch; }
  void SetRecursiveSearch(bool pValue) { fRecursiveSearch = pValue; }
  virtual TFilesFolders FilesAndFolders() const { return fFilesAndFolders; }
  void SetFilesAndFolders(TFilesFolders pValue) { fFilesAndFolders = pValue; }
  bool IncludeHidden() const { return fIncludeHidden; }
  void SetIncludeHidden(bool pValue) { fIncludeHidden = pValue; }
  const std::string& Filter() const { return fFilter; }
  // Patterns separated by ";"; an empty text means "*".
  void SetFilter(std::string_view pValue);
  bool AutoWildcard() const { return fAutoWildcard; }
  void SetAutoWildcard(bool pValue);
  bool UseFullPathWhenComparing() const { return fUseFullPathWhenComparing; }
  void SetUseFullPathWhenComparing(bool pValue) { fUseFullPathWhenComparing = pValue; }
  bool IsRegex() const { return fIsRegex; }
  void SetIsRegex(bool pValue) { fIsRegex = pValue; }
  // The single patterns, sorted, without duplicates (ignoring case).
  const std::vector<std::string>& Patterns() const { return fSplittedFilter; }

  enum TDateBound : uint8_t { CreationMax, CreationMin, AccessMax, AccessMin, LastWriteMax, LastWriteMin };
  TDateTime Date(TDateBound pBound) const { return fDates[pBound]; }
  // Local time; kept with its UTC file time.
  void SetDate(TDateBound pBound, TDateTime pValue);

  // pFolderPath ends with a delimiter.
  virtual bool Matches(const TKivFindData& pFindData, const std::string& pFolderPath) const;
  std::string ToAQS() const;
  void SplitFilter(std::string_view pText, std::string_view pSeparator, std::vector<std::string>& pList) const;

protected:
  virtual bool MatchesDates(const TKivFindData& pFindData) const;

private:
  bool PatternMatches(const std::string& pPattern, const std::string& pName, const std::string& pFolderPath) const;

  int64_t fMaxFileSize = -1;
  int64_t fMinFileSize = 0;
  bool fRecursiveSearch = true;
  TDateTime fDates[6] = {};
  TKivFileTime fDateFileTimes[6];
  TFilesFolders fFilesAndFolders = TFilesFolders::ffFilesAndFolders;
  bool fIncludeHidden = false;
  std::string fFilter = "*";
  bool fAutoWildcard = true;
  bool fUseFullPathWhenComparing = false;
  bool fIsRegex = false;
  std::vector<std::string> fSplittedFilter;
};

} // namespace kiv
