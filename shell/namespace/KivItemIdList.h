// The program's handle on one item of the shell namespace, the parsing of what users name into
// such items, the special folders, and the questions about an item that a caller may only wait
// a limited time for.
#pragma once

#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TKivItemIdList : public TInterfacedObject,
                       public virtual IItemIdList,
                       public virtual IMetaDataFormatter,
                       public virtual IHasDebugInfo {
public:
  // A list of known item ids; nil ids are resolved later from the path, which a calling
  // constructor may have set.
  explicit TKivItemIdList(TShellIdListPtr pIds);
  // An empty path gives This PC, "\\*" the network root. Any other path is parsed at once when
  // a folder (the path is then relative to it) or a window is given, and left unresolved
  // otherwise.
  TKivItemIdList(std::string_view pPath, const Ref<IItemIdList>& pShellFolder, intptr_t pWindowHandleForLogonDialog);
  // The folder's list followed by the relative list; failed when the folder has none.
  TKivItemIdList(const Ref<IItemIdList>& pShellFolder, const Ref<IItemIdList>& pRelativeList);
  explicit TKivItemIdList(const Ref<IShellItem>& pShellItem);
  ~TKivItemIdList() override;

  // A list whose path is authoritative; the item need not exist.
  static Ref<IItemIdList> CreateSimpleIdList(std::string_view pPath);

  // The shared lists that stand for no item and for the desktop.
  static Ref<IItemIdList> InvalidList();
  static Ref<IItemIdList> DesktopList();

  // ---- Parsing and special folders ----

  // Never nil: a valid list, the shared invalid list (empty path), or an invalid list that keeps
  // the path for messages.
  static Ref<IItemIdList> Parse(std::string_view pPath, intptr_t pWindowHandleForLogonDialog = 0,
                                bool pCompleteScan = false);
  // Lists of This PC and Quick Access are made anew each time; the others are kept for the
  // process once made from the cache.
  static Ref<IItemIdList> CreateForSpecialFolder(TKivShellFolder pFolder, bool pFromCache = true);
  // By a special folder's name (ignoring case) or class id; nil when none has it.
  static Ref<IItemIdList> CreateForSpecialFolder(std::string_view pName);
  static std::string SpecialFolderDisplayPath(TKivShellFolder pFolder);
  // The empty set means all folders.
  TKivShellFolder TestForSpecialFolder(TKivShellFolders pCandidates);
  // The caches as the unit's finalisation releases them; they fill again on use.
  static void ReleaseSpecialFolderCache();

  // ---- Class operations of the list ----

  // The item ids from pElementsToSkip on (at least the last one); EInvalidArgument when negative.
  static TShellIdList GetElementNo(const Ref<IItemIdList>& pList, int32_t pElementsToSkip);
  // False for SF_UNKNOWN and SF_INVALID and when the folder's list is invalid.
  static bool IsParentOf(TKivShellFolder pSpecialFolder, const Ref<IItemIdList>& pChild, bool pAcceptsEquals);
  static bool IsNetworkPidl(const Ref<IItemIdList>& pList);

  bool IsSimple() const noexcept { return fIsSimple; }
  std::string GetInfo(TItemIdListInfoLevel pLevel);

  // ---- IItemIdList ----
  void InvokeCommand(const TShellCommand& pCommand) override;
  Ref<IItemIdList> Concat(const Ref<IItemIdList>& pOther) override;
  Ref<IItemIdList> GetStartItemIdList(int32_t pFragments) override;
  Ref<IItemIdList> GetParent() override;
  Ref<IItemIdList> GetLastPart() override;
  bool Equals(const Ref<IItemIdList>& pOther, TItemIdListComparison pComparison) override;
  int32_t CompareTo(const Ref<IItemIdList>& pOther, TItemIdListComparison pComparison) override;
  TShellIdListPtr WindowsPointer() override;
  std::string Path() override;
  int32_t Depth() override;
  bool IsInvalid() override;
  TKivShellFolder SpecialFolder() override;
  bool IsSpecialFolder(TKivShellFolder pFolder) override;
  std::string DisplayName(TItemIdListDisplayNameFormat pFormat) override;
  std::string Name() override;
  std::string DisplayPath() override;
  Ref<IItemIdList> LinkTarget() override;
  Ref<IShellItem> ShellItem() override;
  bool IsParentOf(const Ref<IItemIdList>& pChild, bool pAcceptsEquals, TItemIdListComparison pComparison) override;
  bool IsFolder() override;
  bool IsAbsolute() override;
  bool IsSlow() override;
  bool IsResolved() override;
  bool HasAttributes(uint32_t pMask) override;
  bool Reload() override;
  TShellPropertyValue GetPropertyValue(const TShellColumnId& pColumn) override;
  std::string GetShellInformation(const TShellColumnIdArray& pColumns, int32_t pHigh, bool pFirstOnly) override;
  void SetPropertyValue(const TShellColumnId& pColumn, const TShellPropertyValue& pValue) override;
  Ref<IItemIdList> CreateNewFolder(const std::string& pName) override;
  void Rename(const std::string& pNewName, intptr_t pWindowHandle, bool pUpdatePidl) override;

  // ---- IMetaDataFormatter ----
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  // The smallest 64-bit integer when the value is no number.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;

  // ---- IHasDebugInfo ----
  std::string GetDebugInfo(int pLevel) override { return GetInfo(static_cast<TItemIdListInfoLevel>(pLevel)); }

  // The cached path as it stands: "-" not yet computed, empty for an item without a path.
  std::string CachedPath() const;
  // Sets the cached path (the parser records where a list came from).
  void SetCachedPath(std::string pPath);
  // Makes the list an invalid one that keeps pPath.
  static Ref<IItemIdList> CreateInvalid(std::string pPath);

private:
  struct TInvalidTag {};
  struct TSimpleTag {};

public:
  // Only the list itself can name the tags: an invalid list that keeps pPath, and a simple list.
  TKivItemIdList(TInvalidTag, std::string pPath);
  TKivItemIdList(TSimpleTag, std::string_view pPath);

private:
  enum class TResolveState : uint8_t { rsUnresolved, rsFailed, rsResolved };

  void Publish(TShellIdListPtr pIds);
  // After a rename: the list names the new item; path, special folder and shell item are found
  // again.
  void ReplaceIds(TShellIdListPtr pIds);
  TShellIdListPtr CurrentIds() const;
  TShellIdListPtr Resolve();
  bool IsDesktopList() const;
  static Ref<IItemIdList> FromIds(TShellIdList pIds);

  const bool fIsSimple;
  mutable std::mutex fStateLock;
  TResolveState fState = TResolveState::rsUnresolved;
  TShellIdListPtr fIds;
  std::string fPath = "-";
  Ref<IShellItem> fCachedItem; // the shell item the list was made from
  std::atomic<TKivShellFolder> fSpecialFolder{TKivShellFolder::SF_INVALID};
  // Used on the main thread alone.
  Ref<IShellItem> fShellItem;
  std::mutex fPIDLLock;
};

// The desktop, the root of the namespace, shared by the whole process.
inline Ref<IItemIdList> GetDesktopFolder() { return TKivItemIdList::DesktopList(); }

// ---- Shell links ----
// A shell link here is a symbolic link; its stored target is the text of the link.

struct TShellLinkObject {
  std::string LinkPath;
  // As stored: may be relative to the link's folder.
  std::string StoredTarget;
};

class TShellLinkHelper {
public:
  TShellLinkHelper() = delete;
  // A symbolic link in pDestinationFolder named pLinkName (empty: the source's name) that points
  // at the source's path; nil for a nil or invalid source or an empty folder. Raises when the
  // link cannot be made, also when the name is taken: nothing is replaced.
  static Ref<IItemIdList> AddLinkTo(const Ref<IItemIdList>& pSource, const std::string& pDestinationFolder,
                                    const std::string& pLinkName);
  static std::optional<TShellLinkObject> GetIShellLink(const Ref<IItemIdList>& pList);
  static std::optional<TShellLinkObject> GetIShellLink(const std::string& pPath);
  // The stored target as a list (it need not exist); nil when there is no link.
  static Ref<IItemIdList> Resolve(const Ref<IItemIdList>& pList);
  static Ref<IItemIdList> Resolve(const std::string& pPath);
};

// ---- Time-limited queries ----

class TItemIdListHelperThreadPool {
public:
  // The one pool of the helper queries, made on first use.
  static Ref<IWorkerThreadPool> Instance();

  // A query as a future on a pool; its finish step runs on the pool thread, so nobody has to
  // pump the main thread for it.
  template <class T> static Ref<IFuture<T>> Queue(std::function<T()> pQuery, Ref<ICancellationIndicator> pCancel,
                                                  Ref<IWorkerThreadPool> pPool, TPriority pPriority);
  // The query's answer when it completes within pStopAfter ms, else pDefault; the query is left
  // to finish unheard.
  template <class T> static T Await(const Ref<IFuture<T>>& pFuture, uint32_t pStopAfter, T pDefault, bool& pFinished);
};

class TItemIdListHelper {
public:
  TItemIdListHelper() = delete;

  static bool TryIsInvalid(const Ref<IItemIdList>& pList, uint32_t pStopAfter,
                           const Ref<ICancellationIndicator>& pCancel = nullptr);
  static bool TryReload(const Ref<IItemIdList>& pList, uint32_t pStopAfter, bool& pFinished,
                        const Ref<ICancellationIndicator>& pCancel = nullptr);
  static bool TryHasSubFolders(const Ref<IItemIdList>& pList, uint32_t pStopAfter, bool pFileSystemOnly,
                               bool& pFinished, const Ref<ICancellationIndicator>& pCancel = nullptr);
  static TKivShellFolder TryGetSpecialFolder(const Ref<IItemIdList>& pList, uint32_t pStopAfter, bool& pFinished,
                                             const Ref<ICancellationIndicator>& pCancel = nullptr);

  static bool HasSubFolders(const Ref<IItemIdList>& pList, bool pFileSystemOnly);
  static bool IsFileAndFolder(const Ref<IItemIdList>& pList);
  static bool IsNullOrInvalid(const Ref<IItemIdList>& pList);
  static bool IsSimple(const Ref<IItemIdList>& pList);
  static bool IsUNCPath(const Ref<IItemIdList>& pList);
  static bool IsNetworkPath(const Ref<IItemIdList>& pList);
  static bool IsNetworkPathReachable(const Ref<IItemIdList>& pList, uint32_t pTimeout,
                                     const Ref<ICancellationIndicator>& pCancel = nullptr);
  static bool IsSynchronizedCloudPath(const Ref<IItemIdList>& pList);
  static std::vector<Ref<IItemIdList>> GetSynchronizedCloudPaths();
  static void PreWarmShellInfo(const Ref<IItemIdList>& pList, const TShellColumnIdArray& pColumns, int32_t pHigh);
  static void WriteDebugInfo(const Ref<IItemIdList>& pList, std::string_view pMessage);
};

// ---- Template definitions ----

namespace detail {
// True on a thread while it runs a shell query: a query it starts of its own is answered at once
// there instead of waiting for a pool that this thread is part of.
inline thread_local bool tRunningShellQuery = false;

template <class T> class TShellQuery : public TFuture<T> {
public:
  TShellQuery(std::function<T()> pQuery, Ref<ICancellationIndicator> pCancel)
      : TFuture<T>(std::move(pCancel)), fQuery(std::move(pQuery)) {}
  void DoWork() override {
    struct TMark {
      bool fWas = tRunningShellQuery;
      TMark() { tRunningShellQuery = true; }
      ~TMark() { tRunningShellQuery = fWas; }
    } mark;
    this->fResult = fQuery();
  }

private:
  std::function<T()> fQuery;
};
} // namespace detail

template <class T>
Ref<IFuture<T>> TItemIdListHelperThreadPool::Queue(std::function<T()> pQuery, Ref<ICancellationIndicator> pCancel,
                                                   Ref<IWorkerThreadPool> pPool, TPriority pPriority) {
  auto query = Make<detail::TShellQuery<T>>(std::move(pQuery), std::move(pCancel));
  (pPool ? pPool : Instance())->AddWorkItem(Ref<IWorkItem>(query.Get()), pPriority);
  return Ref<IFuture<T>>(query);
}

template <class T>
T TItemIdListHelperThreadPool::Await(const Ref<IFuture<T>>& pFuture, uint32_t pStopAfter, T pDefault, bool& pFinished) {
  pFinished = false;
  T value{};
  try {
    if (pFuture->TryGetValue(pStopAfter, value) != TTaskStatus::Completed) return pDefault;
  } catch (const std::exception&) {
    // A query that failed has no answer.
    return pDefault;
  }
  pFinished = true;
  return value;
}

} // namespace kiv
