/*
 * Holds the settings of a file search and tests directory entries against them. FindDataOf turns
 * one name of a folder into a TKivFindData, which Matches then puts through kind, name, size,
 * hidden and date tests, leaving at the first that fails. The filter text is kept beside its split
 * patterns and each date bound beside its file time, so the setters have to change both halves
 * together. ToAQS writes the size and date bounds and the filter as query text instead of testing
 * entries.
 */
#include "shell/namespace/KivSearchOptions.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.IO.Services.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "shell/namespace/Shell_Win32.h"

#include <sys/stat.h>

#include <algorithm>

namespace kiv {

namespace {

// Sorted, one of each (ignoring case).
void AddSorted(std::vector<std::string>& pList, const std::string& pItem) {
  // The binary search needs pList already in this lower-case order. Of items that differ only in
  // case the first one stays: adding "b", "A", "a" gives "A", "b".
  auto less = [](const std::string& a, const std::string& b) { return LowerCaseText(a) < LowerCaseText(b); };
  auto at = std::lower_bound(pList.begin(), pList.end(), pItem, less);
  if (at != pList.end() && SameText(*at, pItem)) return;
  pList.insert(at, pItem);
}

} // namespace

// An entry as a folder listing gives it; the link itself, not its target.
bool FindDataOf(const std::string& pFolder, const char* pName, TKivFindData& pData) {
  struct stat st{};
  if (lstat((pFolder + pName).c_str(), &st) != 0) return false;
  pData.FileName = pName;
  pData.FileAttributes = 0;
  // A link to a folder gets ReparsePoint but not Directory, because lstat does not look at the
  // target.
  if (S_ISDIR(st.st_mode)) pData.FileAttributes |= faAttr::Directory;
  if (S_ISLNK(st.st_mode)) pData.FileAttributes |= faAttr::ReparsePoint;
  if (pName[0] == '.') pData.FileAttributes |= faAttr::Hidden;
  // Whatever is not a regular file has size 0. The 64 bits go into two halves: 4294967301 bytes
  // become low 5 and high 1.
  const auto size = static_cast<uint64_t>(S_ISREG(st.st_mode) ? st.st_size : 0);
  pData.FileSizeLow = static_cast<uint32_t>(size);
  pData.FileSizeHigh = static_cast<uint32_t>(size >> 32);
  pData.LastWriteTime = TKivFileTime::FromUnixTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  pData.LastAccessTime = TKivFileTime::FromUnixTime(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec));
  pData.CreationTime = TKivFileTime::FromUnixTime(st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec));
  return true;
}

void SplitAndTrim(std::string_view pText, std::string_view pSeparator, std::vector<std::string>& pList) {
  std::string text(pText);
  if (pSeparator.empty()) {
    if (!Trim(text).empty()) pList.push_back(Trim(text));
    return;
  }
  // Cuts one part off the front per round: " a ;;b; " gives "a", an empty part and "b", and
  // nothing for the blank after the last separator.
  for (size_t at = text.find(pSeparator); at != std::string::npos; at = text.find(pSeparator)) {
    pList.push_back(Trim(std::string_view(text).substr(0, at)));
    text = Trim(std::string_view(text).substr(at + pSeparator.size(), 10000));
  }
  std::string rest = Trim(text);
  if (!rest.empty()) pList.push_back(rest);
}

void TKivSearchOptions::Reset() {
  fRecursiveSearch = true;
  fIncludeHidden = false;
  fMaxFileSize = -1;
  fMinFileSize = 0;
  fSplittedFilter.clear();
  fFilter = "*";
  fIsRegex = false;
  fFilesAndFolders = TFilesFolders::ffFilesAndFolders;
  fAutoWildcard = true;
  fUseFullPathWhenComparing = false;
  for (int i = 0; i < 6; ++i) SetDate(static_cast<TDateBound>(i), 0);
}

void TKivSearchOptions::Assign(const TKivSearchOptions& pSource) {
  if (&pSource == this) return;
  for (int i = 0; i < 6; ++i) SetDate(static_cast<TDateBound>(i), pSource.fDates[i]);
  SetRecursiveSearch(pSource.fRecursiveSearch);
  SetMaxFileSize(pSource.fMaxFileSize);
  SetMinFileSize(pSource.fMinFileSize);
  // Set before SetFilter, which reads it while splitting; in the other order the patterns would be
  // built with the old wildcard rule.
  fAutoWildcard = pSource.fAutoWildcard;
  SetFilter(pSource.fFilter);
  SetIncludeHidden(pSource.fIncludeHidden);
  fFilesAndFolders = pSource.fFilesAndFolders;
  fUseFullPathWhenComparing = pSource.fUseFullPathWhenComparing;
  fIsRegex = pSource.fIsRegex;
}

void TKivSearchOptions::SetFilter(std::string_view pValue) {
  // An empty filter matches everything: keeping the old patterns would go on filtering while
  // the filter reads "*".
  fFilter = pValue.empty() ? std::string("*") : std::string(pValue);
  fSplittedFilter.clear();
  SplitFilter(fFilter, ";", fSplittedFilter);
}

void TKivSearchOptions::SetAutoWildcard(bool pValue) {
  fAutoWildcard = pValue;
  // The patterns were built under the previous flag, so they are split again from the unchanged
  // filter text.
  fSplittedFilter.clear();
  SplitFilter(fFilter, ";", fSplittedFilter);
}

void TKivSearchOptions::SplitFilter(std::string_view pText, std::string_view pSeparator,
                                    std::vector<std::string>& pList) const {
  std::vector<std::string> parts;
  SplitAndTrim(pText, pSeparator, parts);
  for (auto& p : parts) {
    // "foo" becomes "*foo*", while "*.txt" stays as it is. The wildcards go on before AddSorted so
    // that duplicates are found among the final patterns.
    if (fAutoWildcard && p.find_first_of("*?") == std::string::npos) p = "*" + p + "*";
    AddSorted(pList, p);
  }
}

void TKivSearchOptions::SetDate(TDateBound pBound, TDateTime pValue) {
  fDates[pBound] = pValue;
  // Zero stands for no bound and gets an empty file time. Converting once here lets MatchesDates
  // compare plain numbers for each entry.
  fDateFileTimes[pBound] = pValue == 0 ? TKivFileTime() : LocalDateTimeToFileTime(pValue);
}

bool TKivSearchOptions::PatternMatches(const std::string& pPattern, const std::string& pName,
                                       const std::string& pFolderPath) const {
  if (fIsRegex) {
    try {
      return TRegEx(pPattern, {TRegExOption::roIgnoreCase}).IsMatch(pName);
    } catch (const std::exception&) {
      // A malformed expression matches nothing.
      return false;
    }
  }
  // A mask may match the bare name or, with fUseFullPathWhenComparing, the folder path and name
  // together; the regular expression above sees the name alone.
  if (PathMatchesMask(pName, pPattern)) return true;
  return fUseFullPathWhenComparing && PathMatchesMask(pFolderPath + pName, pPattern);
}

bool TKivSearchOptions::Matches(const TKivFindData& pFindData, const std::string& pFolderPath) const {
  std::string name = pFindData.FileName.substr(0, 260);
  if (name == "." || name == "..") return false;
  bool folder = (pFindData.FileAttributes & faAttr::Directory) != 0;
  switch (FilesAndFolders()) {
  case TFilesFolders::ffFilesOnly:
    if (folder) return false;
    break;
  case TFilesFolders::ffFoldersOnly:
    if (!folder) return false;
    break;
  default: break;
  }
  if (!fSplittedFilter.empty()) {
    bool any = std::any_of(fSplittedFilter.begin(), fSplittedFilter.end(),
                           [&](const std::string& p) { return PatternMatches(p, name, pFolderPath); });
    if (!any) return false;
  }
  // High 1 and low 5 give 4294967301. Folders filled in by FindDataOf have size 0, so a minimum
  // above 0 drops them too.
  auto size = static_cast<int64_t>((static_cast<uint64_t>(pFindData.FileSizeHigh) << 32) | pFindData.FileSizeLow);
  if (size < fMinFileSize) return false;
  if (fMaxFileSize >= 0 && size > fMaxFileSize) return false;
  if ((pFindData.FileAttributes & faAttr::Hidden) && !fIncludeHidden) return false;
  return MatchesDates(pFindData);
}

bool TKivSearchOptions::MatchesDates(const TKivFindData& pFindData) const {
  const TKivFileTime* times[3] = {&pFindData.CreationTime, &pFindData.LastAccessTime, &pFindData.LastWriteTime};
  for (int i = 0; i < 3; ++i) {
    // The bounds lie in pairs with the maximum first, as in TDateBound: i = 1, last access, reads
    // index 2 for the maximum and 3 for the minimum. An entry exactly on a bound passes.
    int max = 2 * i, min = 2 * i + 1;
    if (fDates[max] > 1.0 && times[i]->ToUInt64() > fDateFileTimes[max].ToUInt64()) return false;
    if (fDates[min] > 1.0 && times[i]->ToUInt64() < fDateFileTimes[min].ToUInt64()) return false;
  }
  return true;
}

std::string TKivSearchOptions::ToAQS() const {
  std::string text;
  auto clause = [&](const TShellColumnId& pColumn, const std::string& pSuffix) {
    text += TShellColumnIdHelper::ToString(pColumn) + pSuffix;
  };
  if (fMinFileSize > 0) clause(TShellColumns::Size(), ":>=" + std::to_string(fMinFileSize) + " & ");
  if (fMaxFileSize >= 0) clause(TShellColumns::Size(), ":<=" + std::to_string(fMaxFileSize) + " & ");
  const std::string shortDate = GetLocaleFormatSettings().ShortDateFormat;
  const TShellColumnId columns[3] = {TShellColumns::CreateTime(), TShellColumns::AccessTime(),
                                     TShellColumns::WriteTime()};
  for (int i = 0; i < 3; ++i) {
    TDateTime min = fDates[2 * i + 1], max = fDates[2 * i];
    if (min != 0) clause(columns[i], ":>=" + FormatDateTime(shortDate, min) + " & ");
    if (max != 0) clause(columns[i], ":<=" + FormatDateTime(shortDate, max) + " & ");
  }
  // The last "& " goes; its blank stays.
  if (!text.empty()) text.resize(text.size() - 2);
  return text + fFilter;
}

} // namespace kiv
