/*
 * Keeps a sorted list of paths without duplicates, and offers path tests and file routines that
 * need no list. AddObject and Put normalise the text, check that it exists if asked to, and insert
 * it at the position that the binary search in Find returns. Edits end in Changed, which raises
 * OnChange unless an update is open and drops the zero-separated buffer that StringPointer
 * rebuilds on demand. The routines that call mkdir, open or readlink ask IsNativeLookupPath first.
 */
#include "shell/namespace/KivSelectionList.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kiv {

namespace {

bool StartsWithDoubleBackslash(std::string_view p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

// A failed attribute lookup counts as no directory; attributes is only read after the lookup
// succeeded.
bool IsDirectory(std::string_view p) {
  uint32_t attributes = 0;
  return IsNativeLookupPath(p) && GetFileAttributesOf(ExcludeTrailingDelimiterKeepRoot(p), attributes) &&
         (attributes & faAttr::Directory) != 0;
}

[[noreturn]] void IndexError(int32_t pIndex) {
  throw EArgumentOutOfRangeException("List index out of bounds (" + std::to_string(pIndex) + ")");
}

} // namespace

// ---- TWideStringBuilder ------------------------------------------------------------------------

void TWideStringBuilder::Append(std::string_view s) {
  std::u16string text = Utf8ToUtf16(s);
  const auto length = static_cast<int32_t>(text.size());
  // Grows in whole steps until the string and its zero fit, however long the string is.
  while ((fLength + length + 1) * 2 >= fAllocated) fAllocated += fAllocBy;
  // fAllocated counts bytes while the vector counts UTF-16 units, hence the half: the first step
  // of 1048576 bytes gives 524288 units.
  fString.resize(static_cast<size_t>(fAllocated) / 2);
  std::copy(text.begin(), text.end(), fString.begin() + fLength);
  fString[static_cast<size_t>(fLength + length)] = 0;
  // With the flag set the zero is counted and the next string follows it. Without it the next
  // Append overwrites the zero, so the strings run together.
  fLength += length + (IncludeTrailingZeroCharacter ? 1 : 0);
}

void TWideStringBuilder::Append(const std::vector<std::string>& Strings) {
  for (const auto& s : Strings) Append(s);
  // The empty string adds one more zero when the flag is set, which closes the list; without the
  // flag it adds nothing.
  Append(std::string_view());
}

// ---- TKivPathList ------------------------------------------------------------------------------

TKivPathList::TKivPathList(const std::vector<std::string>& CopyFrom) { AddStrings(CopyFrom); }

// During construction CheckIfExists is still false and no handler is set, so entries are taken
// unchecked and unannounced. Overrides in a derived class are not reached from here either.
TKivPathList::TKivPathList(std::string_view InitialValue) { SetDelimitedText(InitialValue); }

void TKivPathList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
}

const std::string& TKivPathList::operator[](int32_t Index) const {
  CheckIndex(Index);
  return fItems[static_cast<size_t>(Index)].Path;
}

void* TKivPathList::Objects(int32_t Index) const {
  CheckIndex(Index);
  return fItems[static_cast<size_t>(Index)].Object;
}

std::vector<std::string> TKivPathList::ToVector() const {
  std::vector<std::string> r;
  r.reserve(fItems.size());
  for (const auto& item : fItems) r.push_back(item.Path);
  return r;
}

// Binary search that relies on fItems being ordered by ComparePathText. On a miss, Index receives
// the place where S has to be inserted: looking for "b" in "a", "c" narrows lo and hi to 1.
bool TKivPathList::Find(std::string_view S, int32_t& Index) const {
  size_t lo = 0, hi = fItems.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = ComparePathText(fItems[mid].Path, S);
    if (c == 0) {
      Index = static_cast<int32_t>(mid);
      return true;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  Index = static_cast<int32_t>(lo);
  return false;
}

int32_t TKivPathList::IndexOf(std::string_view S) const {
  int32_t index = -1;
  // Find also sets index on a miss, to the insertion place, so its result decides and not the
  // value of index.
  return Find(S, index) ? index : -1;
}

int32_t TKivPathList::AddObject(const std::string& S, void* AObject) {
  std::string path = NormalizePath(S);
  if (!PathExists(path)) return -1;
  int32_t index = 0;
  // A duplicate keeps the object it was stored with; AObject is ignored and no event is raised.
  if (Find(path, index)) return index;
  InsertItem(index, path, AObject);
  if (!fContainsNetworkPath && IsRemotePath(path)) fContainsNetworkPath = true;
  return index;
}

void TKivPathList::AddStrings(const std::vector<std::string>& pStrings) {
  // Holds OnChange back so that it runs once for the whole batch. The catch block restores the
  // update count, otherwise one exception would silence OnChange from then on.
  BeginUpdate();
  try {
    for (const auto& s : pStrings) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TKivPathList::SetDelimitedText(std::string_view pText) {
  Clear();
  AddStrings(ParseDelimitedText(pText, ';', '"'));
}

std::string TKivPathList::GetDelimitedText() const {
  std::string r;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i > 0) r += ';';
    const std::string& p = fItems[i].Path;
    // A path holding a separator or a quote is quoted, with inner quotes doubled, so that it can
    // be read back as one entry: a;b is written as "a;b".
    r += p.find_first_of(";\"") == std::string::npos ? p : EnsureQuoted(DoubleCharacter(p, '"'), '"');
  }
  return r;
}

void TKivPathList::InsertItem(int32_t Index, const std::string& S, void* AObject) {
  // Index must come from Find on the unchanged list, or the sort order breaks. The entry is
  // already stored when OnChange and then OnAdd run.
  fItems.insert(fItems.begin() + Index, TItem{S, AObject});
  Changed();
  DoAdd(S, Index);
}

void TKivPathList::Delete(int32_t Index) {
  CheckIndex(Index);
  // Copied because a reference would point into fItems, which the handler or the erase below may
  // change. OnRemove runs while the entry is still in the list.
  std::string path = fItems[static_cast<size_t>(Index)].Path;
  DoRemove(path, Index);
  fItems.erase(fItems.begin() + Index);
  Changed();
}

int32_t TKivPathList::Put(int32_t Index, const std::string& S) {
  CheckIndex(Index);
  std::string path = NormalizePath(S);
  if (!PathExists(path)) return -1;
  void* object = fItems[static_cast<size_t>(Index)].Object;
  // The old entry goes first, so the index found next fits the shortened list. If the new path is
  // already present, the list just shrinks: with a, b, c, putting "c" at 0 leaves b, c and returns
  // 1.
  Delete(Index);
  int32_t index = 0;
  if (Find(path, index)) return index;
  InsertItem(index, path, object);
  if (!fContainsNetworkPath && IsRemotePath(path)) fContainsNetworkPath = true;
  return index;
}

void TKivPathList::Clear() {
  // OnRemove is not called for the dropped entries; OnChange still runs through Changed unless an
  // update is open.
  fItems.clear();
  Changed();
}

void TKivPathList::EndUpdate() {
  // Updates nest, and only the outermost end raises OnChange, even if nothing was altered. A call
  // without a matching BeginUpdate does nothing.
  if (fUpdateCount > 0 && --fUpdateCount == 0) Changed();
}

void TKivPathList::Changed() {
  if (fUpdateCount == 0 && OnChange) OnChange();
  // Dropped even while an update is open, since the entries have changed although OnChange is held
  // back.
  fWideStringBuilder.reset();
}

int32_t TKivPathList::IndexOfPath(const std::string& aPath) const { return IndexOf(NormalizePath(aPath)); }

bool TKivPathList::Remove(const std::string& pPath) {
  int32_t index = IndexOfPath(pPath);
  if (index < 0) return false;
  Delete(index);
  return true;
}

bool TKivPathList::Remove(const std::vector<std::string>& pPaths) {
  bool all = true;
  // Remove stands before the && so that it still runs for later paths after one was missing.
  for (const auto& p : pPaths) all = Remove(p) && all;
  return all;
}

void TKivPathList::AddRange(const TKivPathList& pSource, int32_t pFromIndex, int32_t pToIndex) {
  if (pToIndex == -1) pToIndex = pSource.Count() - 1;
  // Also catches an empty source, where the last index is -1, before CheckIndex would throw.
  if (pToIndex < pFromIndex) return;
  pSource.CheckIndex(pFromIndex);
  pSource.CheckIndex(pToIndex);
  BeginUpdate();
  try {
    for (int32_t i = pFromIndex; i <= pToIndex; ++i) AddObject(pSource[i], pSource.Objects(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TKivPathList::AllItemsSubpathOf(const std::string& aPath) const {
  // The trailing delimiter stops "/ab" from counting as below "/a". An empty list gives true.
  std::string prefix = IncludeTrailingDelimiter(aPath);
  for (const auto& item : fItems)
    if (!PathTextStartsWith(item.Path, prefix)) return false;
  return true;
}

// The view points into the cached builder and is valid only until the next change of the list.
// "/a" and "/b" give seven characters, three for each path with its zero and one closing zero; an
// empty list gives a single zero.
std::u16string_view TKivPathList::StringPointer() {
  if (!fWideStringBuilder) {
    fWideStringBuilder = std::make_unique<TWideStringBuilder>();
    fWideStringBuilder->IncludeTrailingZeroCharacter = true;
    for (const auto& item : fItems) fWideStringBuilder->Append(item.Path);
    fWideStringBuilder->Append(std::string_view());
  }
  return fWideStringBuilder->Text();
}

std::string TKivPathList::NormalizePath(const std::string& aPath) const {
  // The leading "-" is kept away from UnifyPath and put back, so "-x" and "x" are separate
  // entries.
  if (!aPath.empty() && aPath[0] == '-') return "-" + TPathUtils::UnifyPath(std::string_view(aPath).substr(1));
  return TPathUtils::UnifyPath(aPath);
}

bool TKivPathList::PathExists(const std::string& aPath) const { return !CheckIfExists || ShellDirectoryExists(aPath); }

void TKivPathList::DoAdd(const std::string& aPath, int32_t Index) {
  if (OnAdd) OnAdd(aPath, Index);
}

void TKivPathList::DoRemove(const std::string& aPath, int32_t Index) {
  if (OnRemove) OnRemove(aPath, Index);
}

bool TKivPathList::IsUNCPath(std::string_view pFullPath) {
  if (pFullPath.size() <= 2 || !StartsWithDoubleBackslash(pFullPath)) return false;
  if (pFullPath.size() >= 4 && pFullPath[2] == '?' && pFullPath[3] == '\\')
    return pFullPath.size() > 7 && SameText(pFullPath.substr(4, 4), "UNC\\");
  return pFullPath.find('\\', 2) != std::string_view::npos;
}

bool TKivPathList::IsUncServer(std::string_view pPath) {
  if (pPath.size() <= 2 || !StartsWithDoubleBackslash(pPath)) return false;
  if (pPath.find_first_of("*?") != std::string_view::npos) return false;
  std::string_view p = pPath;
  if (p.back() == '\\' || p.back() == '/') p.remove_suffix(1);
  return p.find('\\', 2) == std::string_view::npos;
}

bool TKivPathList::IsSubPathOf(std::string_view p_SuperiorPath, std::string_view p_PossibleSubPath) {
  // The prefix test alone would accept "/a/" as lying below "/a/"; SamePath rules out the folder
  // itself.
  return !p_PossibleSubPath.empty() && PathTextStartsWith(p_PossibleSubPath, IncludeTrailingDelimiter(p_SuperiorPath)) &&
         !SamePath(p_SuperiorPath, p_PossibleSubPath);
}

bool TKivPathList::ShareSameRoot(const std::vector<std::string>& pPaths) {
  if (pPaths.size() < 2) return true;
  // The first drive that is not empty becomes the reference. A path without a drive therefore
  // fails beside one that has a drive, while paths that all lack one share a root.
  std::string reference;
  for (const auto& p : pPaths)
    if (!(reference = ExtractFileDrive(p)).empty()) break;
  for (const auto& p : pPaths)
    if (!PathTextEquals(ExtractFileDrive(p), reference)) return false;
  return true;
}

std::string TKivPathList::SplitPath(std::string_view pFullPath, std::string& pFilePath) {
  // The colon makes "C:a" split into "C:" and "a". pFilePath is written before the name is taken,
  // so pFullPath must not be a view of the same string.
  size_t p = pFullPath.find_last_of(TPathUtils::IsWindowsForm(pFullPath) ? "\\/:" : "/");
  if (p == std::string_view::npos) {
    pFilePath.clear();
    return std::string(pFullPath);
  }
  pFilePath = std::string(pFullPath.substr(0, p + 1));
  return std::string(pFullPath.substr(p + 1));
}

std::vector<std::string> TKivPathList::SplitPathByDelimiter(std::string_view pFullPath, std::string_view pDelimiter) {
  std::vector<std::string> parts;
  // An empty delimiter would match at start without moving on, and the loop would not end.
  if (pDelimiter.empty()) {
    if (!pFullPath.empty()) parts.emplace_back(pFullPath);
    return parts;
  }
  size_t start = 0;
  while (start <= pFullPath.size()) {
    size_t pos = pFullPath.find(pDelimiter, start);
    size_t end = pos == std::string_view::npos ? pFullPath.size() : pos;
    // Empty pieces are left out: "a;;b" split at ";" gives "a" and "b".
    if (end > start) parts.emplace_back(pFullPath.substr(start, end - start));
    if (pos == std::string_view::npos) break;
    start = pos + pDelimiter.size();
  }
  return parts;
}

bool TKivPathList::StartsWithDriveLetter(std::string_view pPath) { return TPathUtils::StartsWithDriveLetter(pPath); }

bool TKivPathList::IsFolderClassId(std::string_view pName) { return pName.substr(0, 3) == "::{"; }

bool TKivPathList::IsUSBDevicePath(std::string_view pName) { return TextStartsWith(pName, "\\\\?\\usb#vid"); }

std::string TKivPathList::GetShortcutTarget(std::string_view filepath) {
  if (!IsNativeLookupPath(filepath)) return {};
  // With a trailing delimiter the system would follow the link instead of reading it.
  std::string link = ExcludeTrailingDelimiterKeepRoot(filepath);
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long target without an error and adds no zero. A completely filled buffer
    // may thus be a cut one, and the read is repeated with twice the size.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string target(buf.data(), static_cast<size_t>(n));
      // A relative target counts from the folder of the link: ../c read from /a/b becomes /c. Only
      // one link is resolved, even if the target is a link too.
      if (!IsNativeAbsolutePath(target)) target = TPathUtils::Combine(TKivSelectionList::GetParentPathFromPath(link), target);
      target = TPathUtils::RemoveRelativeParts(target);
      AdaptPathOnWow64Systems(target);
      return target;
    }
    buf.resize(buf.size() * 2);
  }
}

void TKivPathList::AdaptPathOnWow64Systems(std::string& pFullPath) { (void)pFullPath; }

// ---- TKivSelectionList -------------------------------------------------------------------------

std::string TKivSelectionList::GetUnicodeAPICallPath(std::string_view pPath) {
  std::string path(pPath);
  if (IsFileSystemPath(pPath) && TPathUtils::IsWindowsForm(pPath)) {
    // C:\a becomes \\?\C:\a, and \\server\share becomes \\?\UNC\server\share after losing its two
    // leading backslashes. A path already in the long form keeps its prefix.
    if (pPath.size() <= 3 || !StartsWithDoubleBackslash(pPath))
      path = "\\\\?\\" + path;
    else if (!TPathUtils::IsUnicodeAPICallPath(pPath))
      path = "\\\\?\\UNC\\" + path.substr(2);
  }
  return ExcludeTrailingDelimiterKeepRoot(path);
}

bool TKivSelectionList::IsFile(std::string_view Path) {
  uint32_t attributes = 0;
  return IsNativeLookupPath(Path) && GetFileAttributesOf(ExcludeTrailingDelimiterKeepRoot(Path), attributes) &&
         (attributes & faAttr::Directory) == 0;
}

bool TKivSelectionList::IsFolder(std::string_view Path) {
  if (Path.empty()) return false;
  if (IsRootDirectory(Path)) return true;
  return IsDirectory(Path);
}

bool TKivSelectionList::ForceDirectories(std::string_view pFullPath) {
  if (pFullPath.empty()) throw EInvalidOperation("KivForceDirectories() cannot be called with an empty path.");
  // Nothing is created for other forms; only a bare drive such as "C:" counts as present.
  if (!IsNativeLookupPath(pFullPath)) return pFullPath.size() < 3 && TPathUtils::StartsWithDriveLetter(pFullPath);
  std::string path = ExcludeTrailingDelimiterKeepRoot(pFullPath);
  if (IsRootDirectory(path) || IsDirectory(path)) return true;
  std::string parent = TPathUtils::ExcludeTrailingPathDelimiter(GetParentPathFromPath(path));
  // Parents are made first, from the top down. The comparison with path ends the recursion where a
  // path is its own parent, and an empty parent means a relative name without a folder part.
  if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
  if (mkdir(path.c_str(), 0777) == 0) return true;
  // Someone else may have created the folder since the test above, which counts as success; a file
  // of that name does not.
  return errno == EEXIST && IsDirectory(path);
}

bool TKivSelectionList::CreateFile(std::string_view pFullPath) {
  if (!IsNativeLookupPath(pFullPath)) return false;
  // O_EXCL makes the existence test and the creation one step, so two callers cannot both succeed.
  // The copy supplies the terminating zero that a string_view lacks.
  int fd = open(std::string(pFullPath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// "/a/b/" gives "/a/", a name without a delimiter gives an empty string, and the root "/" gives
// itself.
std::string TKivSelectionList::GetParentPathFromPath(std::string_view Path) {
  std::string path = ExcludeTrailingDelimiterKeepRoot(Path);
  size_t p = path.find_last_of(TPathUtils::IsWindowsForm(path) ? "\\/" : "/");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

} // namespace kiv
