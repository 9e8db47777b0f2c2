// The library's list of file-system paths, the zero-separated buffer built from it, and the
// long-path aware file routines of the selection list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/Kiv.Core.h"

namespace kiv {

class IItemIdList;

// Each string keeps its terminating zero when IncludeTrailingZeroCharacter is set, so several
// strings follow each other in one UTF-16 buffer.
class TWideStringBuilder {
public:
  TWideStringBuilder() = default;
  TWideStringBuilder(const TWideStringBuilder&) = delete;
  TWideStringBuilder& operator=(const TWideStringBuilder&) = delete;

  void Append(std::string_view s);
  // Every string in order, then an empty one.
  void Append(const std::vector<std::string>& Strings);

  const char16_t* StringPointer() const noexcept { return fString.empty() ? u"" : fString.data(); }
  // The characters in use, zeros included.
  std::u16string_view Text() const noexcept { return {StringPointer(), static_cast<size_t>(fLength)}; }
  bool IncludeTrailingZeroCharacter = false;
  // Bytes in use.
  int32_t Size() const noexcept { return fLength * 2; }

private:
  int32_t fLength = 0;
  int32_t fAllocated = 0;
  std::vector<char16_t> fString;
  int32_t fAllocBy = 1048576;
};

// Insertions and removals: the stored path and its index.
using TKivPathListOperation = std::function<void(const std::string& aPath, int32_t Index)>;

// A sorted list of paths in comparison form without duplicates. Windows forms compare ignoring
// case, native paths exactly.
class TKivPathList {
public:
  TKivPathList() = default;
  explicit TKivPathList(const std::vector<std::string>& CopyFrom);
  // A ";"-separated text; blanks do not separate.
  explicit TKivPathList(std::string_view InitialValue);
  TKivPathList(const TKivPathList&) = delete;
  TKivPathList& operator=(const TKivPathList&) = delete;
  virtual ~TKivPathList() = default;

  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  const std::string& operator[](int32_t Index) const;
  void* Objects(int32_t Index) const;
  std::vector<std::string> ToVector() const;

  // The index of the stored path (an existing one for a duplicate), -1 when refused.
  int32_t Add(const std::string& S) { return AddObject(S, nullptr); }
  virtual int32_t AddObject(const std::string& S, void* AObject);
  void AddStrings(const std::vector<std::string>& pStrings);
  void SetDelimitedText(std::string_view pText);
  std::string GetDelimitedText() const;
  virtual void Delete(int32_t Index);
  // Replaces the entry by the comparison form of S, which takes its sorted place: OnRemove for
  // the old path, then OnAdd with the new index. Returns that index, -1 (nothing changed) when
  // the new path is refused.
  virtual int32_t Put(int32_t Index, const std::string& S);
  // Fires no events.
  void Clear();
  void BeginUpdate() noexcept { ++fUpdateCount; }
  void EndUpdate();

  // Stored text exactly as given, no normalisation.
  bool Find(std::string_view S, int32_t& Index) const;
  int32_t IndexOf(std::string_view S) const;
  int32_t IndexOfPath(const std::string& aPath) const;
  bool ContainsPath(const std::string& aPath) const { return IndexOfPath(aPath) >= 0; }
  bool Remove(const std::string& pPath);
  // True only when every path was present and removed.
  bool Remove(const std::vector<std::string>& pPaths);
  // pFromIndex to pToIndex inclusive (-1: the last); nothing for an empty range.
  void AddRange(const TKivPathList& pSource, int32_t pFromIndex, int32_t pToIndex = -1);
  bool AllItemsSubpathOf(const std::string& aPath) const;

  // Each path followed by one zero, the whole closed by another zero.
  std::u16string_view StringPointer();

  bool CheckIfExists = false;
  bool ContainsNetworkPath() const noexcept { return fContainsNetworkPath; }
  TKivPathListOperation OnAdd;
  TKivPathListOperation OnRemove;
  std::function<void()> OnChange;

  // ---- Path tests without a list ----
  static bool IsUNCPath(std::string_view pFullPath);
  static bool IsUncServer(std::string_view pPath);
  static bool IsSubPathOf(std::string_view p_SuperiorPath, std::string_view p_PossibleSubPath);
  static bool ShareSameRoot(const std::vector<std::string>& pPaths);
  // The name after the last delimiter ("\", "/" or ":" for Windows forms, "/" otherwise);
  // pFilePath receives everything up to and including that delimiter.
  static std::string SplitPath(std::string_view pFullPath, std::string& pFilePath);
  static std::vector<std::string> SplitPathByDelimiter(std::string_view pFullPath, std::string_view pDelimiter);
  static bool StartsWithDriveLetter(std::string_view pPath);
  static bool IsFolderClassId(std::string_view pName);
  static bool IsUSBDevicePath(std::string_view pName);
  // A shortcut is a symbolic link here: its target as an absolute path; empty when not a link.
  static std::string GetShortcutTarget(std::string_view filepath);
  // Nothing to adapt without a 32-bit emulation layer.
  static void AdaptPathOnWow64Systems(std::string& pFullPath);

protected:
  virtual std::string NormalizePath(const std::string& aPath) const;
  virtual bool PathExists(const std::string& aPath) const;
  virtual void DoAdd(const std::string& aPath, int32_t Index);
  virtual void DoRemove(const std::string& aPath, int32_t Index);
  virtual void Changed();
  virtual void InsertItem(int32_t Index, const std::string& S, void* AObject);

private:
  struct TItem {
    std::string Path;
    void* Object;
  };
  void CheckIndex(int32_t Index) const;

  std::vector<TItem> fItems;
  // Made on demand, dropped on every change.
  std::unique_ptr<TWideStringBuilder> fWideStringBuilder;
  bool fContainsNetworkPath = false;
  int32_t fUpdateCount = 0;
};

// The long-path aware file routines of the selection list.
class TKivShellLink;
enum class TKivSelectionState : uint8_t;

// What the user has ticked in the linked shell controls: files, and whole folders stored as the
// folder followed by "/*". A folder whose contents are all ticked is kept as the folder alone.
class TKivSelectionList {
public:
  using TInvalidPathEvent = std::function<void(TKivSelectionList& pSender, const std::string& pPath)>;
  using TNotifyEvent = std::function<void(TKivSelectionList& pSender)>;

  // pOwner, when given, has its check boxes refreshed on every change.
  explicit TKivSelectionList(TKivShellLink* pOwner = nullptr);
  // The source's owner, entries and settings; no totals.
  static std::unique_ptr<TKivSelectionList> CreateCopy(const TKivSelectionList& pSource);
  virtual ~TKivSelectionList();
  TKivSelectionList(const TKivSelectionList&) = delete;
  TKivSelectionList& operator=(const TKivSelectionList&) = delete;
  void Assign(const TKivSelectionList& pSource) { SetPaths(pSource.Paths()); }

  // ---- Entries and states ----
  int32_t Count() const;
  std::string GetListItem(int32_t pIndex) const;
  std::vector<std::string> Paths() const;
  // Replaces the selection.
  void SetPaths(const std::vector<std::string>& pValue);
  void AddPathToSelection(const std::string& pPath);
  void RemovePathFromSelection(const std::string& pPath);
  void AddPIDLToSelection(const Ref<IItemIdList>& pList);
  void RemovePIDLFromSelection(const Ref<IItemIdList>& pList);
  TKivSelectionState GetPathSelectionState(const std::string& pPath, bool& pIsSubItem) const;
  TKivSelectionState IsPathSelected(const std::string& pPath) const;
  TKivSelectionState IsPIDLSelected(const Ref<IItemIdList>& pList, bool& pIsSubItemOf) const;
  static TKivSelectionState BoolToSelectionState(bool pValue);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  // Entries of the old path, and below it, move to the new path. No events, no totals.
  void PathWasRenamed(const std::string& pOldPath, const std::string& pNewPath);
  bool DifferentDrives() const;
  bool IsLocalPathSelected() const;
  bool IsUNCPathSelected() const;
  std::string ToString() const;

  // ---- Walking the selected files ----
  // The next selected file; empty after the last, and the call after that starts over.
  std::string FindNext();
  void ResetFindNext();
  std::vector<std::string> GetListOfAllFiles();

  // ---- Saved selections ----
  // The section is replaced by one key per entry; the file is written beside and renamed.
  void SaveToIniFile(const std::string& pFileName, const std::string& pSection) const;
  void LoadFromIniFile(const std::string& pFileName, const std::string& pSection);

  // ---- Totals of what the selection covers, counted in the background ----
  int64_t Size() const;
  int32_t FileCount() const;
  int32_t FolderCount() const;

  bool HandleShellLinks = true;
  bool CalculateSelectedFiles = true;
  bool FollowReparsePoint = false;
  bool RemoveInvalidPaths = true;
  TInvalidPathEvent OnInvalidPath;
  TNotifyEvent OnChange;
  TNotifyEvent OnCompletedCalculateFiles;
  TKivShellLink* Parent() const { return fParent; }

  // ---- Steps of the selection, open to a derived list ----
  virtual std::string ExplodeSelection(const std::string& pFolder, const std::string& pExcludedPath);
  virtual bool NormalizeSelectionPath(std::string& pPath) const;
  virtual bool IsCoveredBySelection(const std::string& pPath) const;
  virtual TKivSelectionState GetNormalizedPathState(const std::string& pPath, bool& pIsSubItem) const;
  virtual void RemoveSubEntries(const std::string& pPath);
  virtual bool AreAllChildrenSelected(const std::string& pFolder) const;
  virtual std::string CompleteSelectionUpwards(const std::string& pFolder, const std::string& pPath) const;
  virtual std::string CompletePathSelected(const std::string& pPath) const;
  virtual void SelectionChanged(const std::string& pPath);


  // The form handed to the file system, without a trailing delimiter: native paths as they are
  // (no prefix is needed here), Windows forms in their "\\?\" or "\\?\UNC\" form.
  static std::string GetUnicodeAPICallPath(std::string_view pPath);
  // Found and not a directory (the entry itself, links not followed).
  static bool IsFile(std::string_view Path);
  // A root, or an existing directory (links to directories count).
  static bool IsFolder(std::string_view Path);
  // Creates the folder and its missing parents. EInvalidOperation for an empty path.
  static bool ForceDirectories(std::string_view pFullPath);
  // Creates an empty file; an existing file is left alone and gives false.
  static bool CreateFile(std::string_view pFullPath);
  // The folder part, with its trailing delimiter, of the path without its trailing delimiter.
  static std::string GetParentPathFromPath(std::string_view Path);
  static bool IsFolderToIgnore(std::string_view name) { return name == "." || name == ".."; }

private:
  struct TState;
  int32_t IndexOfEntry(const std::string& pEntry) const;
  void DeleteEntry(int32_t pIndex, bool pAdjustSize);
  void PerformSizeCalculation(const std::string& pPath, bool pSubtract);
  void ResetSizeCalculation();
  std::string ResolveFolderShortcut(const std::string& pPath, bool& pDisabled) const;

  TKivShellLink* fParent;
  std::unique_ptr<TState> fState;
};

} // namespace kiv
