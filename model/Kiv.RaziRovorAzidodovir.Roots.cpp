#include "model/Kiv.RaziRovorAzidodovir.Roots.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "shell/namespace/KivItemIdList.h"

#include <algorithm>
#include <atomic>

namespace kiv {

namespace {

using R = TRootState;
using V = TViewType;

TMetaData RootsVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr std::string_view DrivesFolderId = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

std::mutex gSourcesLock;
std::function<bool()> gGroupScans;
std::function<Ref<IRootObserver>()> gHistoryObserver;
std::function<std::vector<std::string>()> gDrives;
std::function<void(const std::string&)> gRootReplaced;

template <class T>
T RootsRead(const T& pSource) {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  return pSource;
}

std::string WithoutOneTrailingDelimiter(std::string pPath) {
  if (!pPath.empty() && (pPath.back() == '\\' || pPath.back() == '/')) pPath.pop_back();
  return pPath;
}

// "scheme://user:password@host:port/path?query": the parts that tell one sign-in from another.
struct TUrlParts {
  bool IsUrl = false;
  std::string Scheme, Credentials, Host, Path;
};
TUrlParts RootsSplitUrl(std::string_view pText) {
  TUrlParts parts;
  size_t scheme = pText.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return parts;
  parts.IsUrl = true;
  parts.Scheme = LowerCaseText(pText.substr(0, scheme));
  std::string_view rest = pText.substr(scheme + 3);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.Credentials = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  if (size_t colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']') == std::string_view::npos)
    authority = authority.substr(0, colon);
  parts.Host = LowerCaseText(authority);
  parts.Path = std::string(path.substr(0, path.find_first_of("?#")));
  return parts;
}

// A URL of the path that carries a sign-in other than the root's.
bool HasOtherCredentials(const std::string& pPath, const Ref<IHierarchicalRoot>& pRoot) {
  TUrlParts wanted = RootsSplitUrl(pPath);
  if (!wanted.IsUrl || wanted.Credentials.empty()) return false;
  TUrlParts open = RootsSplitUrl(pRoot->ToString());
  return open.IsUrl && open.Credentials != wanted.Credentials;
}

class TUnixRootComparerImpl : public TInterfacedObject, public virtual IStringEqualityComparer {
public:
  bool Equals(std::string_view pLeft, std::string_view pRight) const override {
    TUrlParts left = RootsSplitUrl(pLeft), right = RootsSplitUrl(pRight);
    if (left.IsUrl && right.IsUrl) {
      // https and http name the same place; credentials, parameters and the port do not count.
      auto plain = [](const std::string& s) { return s == "https" ? std::string("http") : s; };
      return plain(left.Scheme) == plain(right.Scheme) && left.Host == right.Host && left.Path == right.Path;
    }
    return pLeft == pRight;
  }
  size_t GetHashCode(std::string_view pValue) const override { return std::hash<std::string_view>()(pValue); }
};

// A root the collection lets go keeps no link to it.
void Release(const Ref<IHierarchicalRoot>& pRoot, IScanRoots* pOwner) {
  if (auto owned = Query<IOwnedRoot>(pRoot)) owned->OwnerRemoved(pOwner);
}

} // namespace

// ---- TUnixRootComparer ----------------------------------------------------------------------

Ref<IStringEqualityComparer> TUnixRootComparer::Instance() {
  static const Ref<IStringEqualityComparer> instance = Make<TUnixRootComparerImpl>();
  return instance;
}

// ---- TDSMCustomRoots ------------------------------------------------------------------------

void TDSMCustomRoots::SetGroupScansSource(std::function<bool()> pSource) {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  gGroupScans = std::move(pSource);
}
void TDSMCustomRoots::SetHistoryObserverSource(std::function<Ref<IRootObserver>()> pSource) {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  gHistoryObserver = std::move(pSource);
}
void TDSMCustomRoots::SetDrivesSource(std::function<std::vector<std::string>()> pSource) {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  gDrives = std::move(pSource);
}
void TDSMCustomRoots::SetRootReplacedHandler(std::function<void(const std::string& pPath)> pHandler) {
  std::lock_guard<std::mutex> lock(gSourcesLock);
  gRootReplaced = std::move(pHandler);
}

TDSMCustomRoots::TDSMCustomRoots(int32_t pMaxCount)
    : fList(TObservableConcurrentList<Ref<IHierarchicalRoot>>::CreateList()), fMaxCount(std::max(pMaxCount, 1)) {}

TDSMCustomRoots::~TDSMCustomRoots() = default;

void TDSMCustomRoots::AfterConstruction() noexcept {
  TDisposableObject::AfterConstruction();
  try {
    if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) {
      TDSMCustomRoots* self = this;
      fGlobalOptionsChanged = options->OnChange().Add([self](TKivGlobalOptions*, TUpdateLevel) { self->GlobalOptionsChanged(); });
    }
  } catch (const std::exception&) {
    // No options in this process: grouping stays as it is.
  }
  try {
    if (auto source = RootsRead(gHistoryObserver))
      if (Ref<IRootObserver> history = source()) Attach(history);
  } catch (const EResolveException&) {
    // No scan history in this process.
  } catch (const std::exception& e) {
    TDebug::LogException(e);
  }
}

Ref<IObservable<Ref<IHierarchicalRoot>>> TDSMCustomRoots::Observers() {
  return QueryDelegated<IObservable<Ref<IHierarchicalRoot>>>(fList);
}

Ref<IHierarchicalRoot> TDSMCustomRoots::First() {
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> roots = GetEnumerator();
  return roots && roots->MoveNext() ? roots->GetCurrent() : nullptr;
}

bool TDSMCustomRoots::GetGroupScans() {
  auto source = RootsRead(gGroupScans);
  return source && source();
}

void TDSMCustomRoots::Add(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return;
  fList->Add(pRoot);
  if (GetGroupScans() && !pRoot->GetState().Contains(R::rsVirtualRoot))
    if (Ref<IVirtualRoot> group = VirtualRoot()) group->AddRoot(pRoot);
}

void TDSMCustomRoots::Remove(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return;
  Ref<IHierarchicalRoot> keep = pRoot; // the list may hold the last reference
  // A closed scan leaves the group of all scans with its totals.
  if (auto child = Query<IHasParent<Ref<IHierarchicalRoot>>>(pRoot))
    if (auto group = Query<IVirtualRoot>(child->GetParent())) {
      try {
        group->RemoveRoot(pRoot);
      } catch (const Exception& e) {
        TDebug::LogException(e);
      }
    }
  ChangeRootState(*pRoot, {R::rsDisposed}, {R::rsAutomaticUpdates});
  {
    std::lock_guard<std::mutex> lock(fVirtualRootLock);
    if (fVirtualRoot == pRoot) fVirtualRoot = nullptr;
  }
  Release(pRoot, this);
  fList->Remove(pRoot);
}

Ref<IHierarchicalRoot> TDSMCustomRoots::CreateRootIfNotExists(const std::string& pPath, bool pAddToList) {
  if (pPath.empty())
    throw EInvalidArgumentValue("pPath", "",
                                "The path given to " + ClassName() + ".CreateRootIfNotExists() must not be empty");
  std::string lookup = pPath;
  bool reuse = true;
  if (pPath.starts_with("dsmxml")) {
    if (TextStartsWith(lookup, "dsmxml:")) lookup.erase(0, 7);
    reuse = false;
  } else if (pPath == "\\\\") {
    lookup = "\\\\*";
  } else if (SameText(pPath, "s3://")) {
    lookup = "s3://*";
  }
  // An open root is looked up before the limit is applied: asking for it never disposes it.
  if (reuse) {
    if (Ref<IHierarchicalRoot> found = FindRootByPath(lookup)) {
      if (!HasOtherCredentials(pPath, found)) return found;
      Remove(found);
      if (auto replaced = RootsRead(gRootReplaced)) replaced(pPath);
    }
  }
  while (Count() >= fMaxCount) {
    Ref<IHierarchicalRoot> oldest;
    for (const Ref<IHierarchicalRoot>& root : fList->ToArray())
      if (root && !root->GetState().Contains(R::rsVirtualRoot)) {
        oldest = root;
        break;
      }
    if (!oldest) break;
    Remove(oldest);
  }
  Ref<IHierarchicalRoot> root = MakeRoot(lookup, pAddToList ? this : nullptr);
  if (pAddToList) Add(root);
  return root;
}

Ref<IHierarchicalRoot> TDSMCustomRoots::FindRootByPath(const std::string& pPath) {
  if (pPath.empty()) return nullptr;
  const std::string wanted = WithoutOneTrailingDelimiter(pPath);
  for (const Ref<IHierarchicalRoot>& root : fList->ToArray()) {
    if (!root || root->GetState().Contains(R::rsVirtualRoot)) continue;
    if (WithoutOneTrailingDelimiter(root->GetFormattedString(RootsVT(V::vt_FullPath))) == wanted) return root;
    if (WithoutOneTrailingDelimiter(root->ToString()) == wanted) return root;
    Ref<IHierarchicalElement> element =
        Query<IHierarchicalElement>(root->FindElementByPath(pPath, false, {THierarchicalObjectType::htFolder}, nullptr));
    if (element && element->GetFolderState().Contains(TFolderState::fsIsRoot)) return root;
  }
  return nullptr;
}

Ref<IVirtualRoot> TDSMCustomRoots::VirtualRoot() {
  {
    std::lock_guard<std::mutex> lock(fVirtualRootLock);
    if (fVirtualRoot) return Query<IVirtualRoot>(fVirtualRoot);
  }
  Ref<IVirtualRoot> made;
  if (!TKivGlobalContainer::TryResolve<IVirtualRoot>(made, "", static_cast<IScanRoots*>(this)) || !made) return nullptr;
  Ref<IHierarchicalRoot> root = Query<IHierarchicalRoot>(made);
  if (!root) return nullptr;
  {
    std::lock_guard<std::mutex> lock(fVirtualRootLock);
    if (fVirtualRoot) return Query<IVirtualRoot>(fVirtualRoot);
    fVirtualRoot = root;
  }
  Add(root);
  return made;
}

void TDSMCustomRoots::GlobalOptionsChanged() {
  bool group = GetGroupScans();
  bool exists;
  {
    std::lock_guard<std::mutex> lock(fVirtualRootLock);
    exists = static_cast<bool>(fVirtualRoot);
  }
  if (group != exists) ApplyGroupScans(group);
}

void TDSMCustomRoots::ApplyGroupScans(bool pGroup) {
  Ref<IVirtualRoot> group = pGroup ? VirtualRoot() : nullptr;
  for (const Ref<IHierarchicalRoot>& root : fList->ToArray()) {
    auto child = Query<IHasParent<Ref<IHierarchicalRoot>>>(root);
    if (!child) continue;
    Ref<IHierarchicalRoot> parent = child->GetParent();
    TRootStates states = root->GetState();
    if (pGroup) {
      if (group && !parent && !states.Contains(R::rsDisposed) && !states.Contains(R::rsVirtualRoot)) group->AddRoot(root);
    } else if (parent) {
      if (auto virtualParent = Query<IVirtualRoot>(parent)) virtualParent->RemoveRoot(root);
    }
  }
}

void TDSMCustomRoots::Refresh() {
  for (const Ref<IHierarchicalRoot>& root : fList->ToArray())
    if (root && !root->GetState().Contains(R::rsVirtualRoot))
      if (auto refreshable = Query<IRefreshable>(root)) refreshable->Refresh();
}

void TDSMCustomRoots::RemoveAll() {
  std::vector<Ref<IHierarchicalRoot>> roots = fList->ToArray();
  if (roots.empty()) return;
  for (const Ref<IHierarchicalRoot>& root : roots)
    if (auto terminatable = Query<ITerminatable>(root)) terminatable->Cancel();
  Ref<IHierarchicalRoot> group;
  {
    std::lock_guard<std::mutex> lock(fVirtualRootLock);
    group = fVirtualRoot;
  }
  if (group) group->Dispose();
  while (Ref<IHierarchicalRoot> first = First()) Remove(first);
}

void TDSMCustomRoots::Dispose() {
  if (fGlobalOptionsChanged) {
    try {
      if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) options->OnChange().Remove(fGlobalOptionsChanged);
    } catch (const std::exception&) {
      // The options are gone already.
    }
    fGlobalOptionsChanged = 0;
  }
  RemoveAll();
}

// ---- Static functions -----------------------------------------------------------------------

Ref<IHierarchicalRoot> TDSMCustomRoots::CreateRoot(const std::string& pPath, IScanRoots* pOwner) {
  auto unsupported = [&] {
    return FormatPlaceholders1(LoadResString("This path type is not supported: {0}"), ReplaceInvisibleChars(pPath, "?"));
  };
  uint64_t flags = 0;
  if (Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance())
    flags = options->GetHierarchicalEnumeratorOptions();
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      pPath, THierarchicalEnumeratorOptions::Create(THierarchicalEnumeratorFlags::FromMask(flags), nullptr), false);
  if (!enumerator) throw ENotSupportedException(unsupported());
  std::string prefix = enumerator->GetFormattedString(RootsVT(V::vt_ProtocolPrefix));
  Ref<IHierarchicalRoot> root;
  try {
    root = TKivGlobalContainer::Resolve<IHierarchicalRoot>(prefix, pOwner, enumerator, pPath);
  } catch (const EResolveException& e) {
    throw ENotSupportedException(unsupported() + " (" + e.Message() + ")");
  }
  return root;
}

int32_t TDSMCustomRoots::ActiveScans(IScanRoots* pRoots) {
  if (!pRoots) return 0;
  int32_t count = 0;
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> roots = pRoots->GetEnumerator();
  while (roots && roots->MoveNext()) {
    Ref<IHierarchicalRoot> root = roots->GetCurrent();
    if (!root) continue;
    TRootStates states = root->GetState();
    if (!states.Contains(R::rsDisposed) &&
        (states.Contains(R::rsInitializing) || states.Contains(R::rsScanning) || states.Contains(R::rsComparing)))
      ++count;
  }
  return count;
}

std::string TDSMCustomRoots::GetScannedPaths(IEnumerable<Ref<IHierarchicalRoot>>* pRoots, const std::string& pSeperator) {
  std::string result;
  if (!pRoots) return result;
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> roots = pRoots->GetEnumerator();
  while (roots && roots->MoveNext())
    if (Ref<IHierarchicalRoot> root = roots->GetCurrent(); root && !root->GetState().Contains(R::rsVirtualRoot))
      result += EnsureQuoted(root->GetPath(), U'"') + pSeperator;
  return result;
}

bool TDSMCustomRoots::IsDrivesFolder(const std::string& pPath) {
  if (pPath == DrivesFolderId) return true;
  Ref<IItemIdList> drives = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
  std::string name = drives ? drives->DisplayName(TItemIdListDisplayNameFormat::dnfNormal) : std::string();
  return !name.empty() && SameText(name, pPath);
}

void TDSMCustomRoots::ScanAllDrives(const Ref<IScanRoots>& pRoots, bool pRunInitializationAsync) {
  std::vector<std::string> drives;
  if (auto source = RootsRead(gDrives)) {
    drives = source();
  } else {
    for (const TMountEntry& volume : TMountTable::GetVolumes()) drives.push_back(volume.MountPoint);
  }
  for (const std::string& drive : drives) Scan(drive, pRoots, pRunInitializationAsync);
}

Ref<IHierarchicalRoot> TDSMCustomRoots::Scan(const std::string& pPath, const Ref<IScanRoots>& pRoots,
                                             bool pRunInitializationAsync) {
  if (TDebug::IsActive()) {
    TUrlParts url = RootsSplitUrl(pPath);
    TDebug::Log("TDSMCustomRoots.Scan(): " +
                (url.IsUrl && !url.Credentials.empty() ? url.Scheme + "://" + url.Host + url.Path : pPath));
  }
  if (pPath.empty()) throw EInvalidArgumentValue("The given path must not be empty");
  if (!pRoots) return nullptr;
  if (IsDrivesFolder(pPath)) {
    ScanAllDrives(pRoots, pRunInitializationAsync);
    return nullptr;
  }
  std::string path = ExpandEnvironmentStringsEx(pPath);
  Ref<IHierarchicalRoot> root;
  try {
    root = pRoots->CreateRootIfNotExists(path, true);
  } catch (const ENotSupportedException& e) {
    TDialog::ShowError(e.Message(), TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                       TKivDialogResult::drOk);
    return nullptr;
  }
  if (!root) return nullptr;
  auto failed = [](const Ref<IHierarchicalRoot>& pRoot) {
    Ref<IHierarchicalElement> element = pRoot->GetHierarchicalObject();
    return element && !element->GetFormattedString(RootsVT(V::vt_Error)).empty();
  };
  if (pRunInitializationAsync) {
    TDelayedProcedure::CreateAndQueue(
        [root, failed] {
          root->Scan();
          if (failed(root)) root->Dispose();
        },
        0, true, Query<ICancellationIndicator>(root));
    return root;
  }
  root->Scan();
  if (failed(root)) {
    root->Dispose();
    return nullptr;
  }
  return root;
}

std::vector<Ref<IHierarchicalRoot>> TDSMCustomRoots::GetRootsWithPath(IScanRoots* pRoots, const std::string& pPath) {
  std::vector<Ref<IHierarchicalRoot>> result;
  if (!pRoots) return result;
  std::string path = pPath;
  while (!path.empty()) {
    if (Ref<IHierarchicalRoot> root = pRoots->FindRootByPath(path)) result.push_back(root);
    std::string parent;
    try {
      parent = TPath::GetParentFolder(path);
    } catch (const Exception&) {
      break;
    }
    if (parent == path) break;
    path = parent;
  }
  return result;
}

} // namespace kiv
