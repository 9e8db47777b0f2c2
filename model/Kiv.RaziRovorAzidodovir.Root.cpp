#include "model/Kiv.RaziRovorAzidodovir.Root.h"

#include "lib/core/Kiv.BatchObserver.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.SizeData.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <cmath>
#include <functional>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;

TMetaData RootVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr uint32_t ReparsePointAttribute = 0x400;

bool IsRootColumn(const TShellColumnId& pColumn, uint32_t pPid) {
  return pColumn.FormatId == TKivColumns::RootFormatId() && pColumn.PropertyId == pPid;
}

bool IsUrlPath(std::string_view pPath) {
  size_t colon = pPath.find("://");
  return colon != std::string_view::npos && colon > 1;
}

// The URL without "user:password@" before its host.
std::string WithoutCredentials(std::string_view pUrl) {
  size_t start = pUrl.find("://");
  if (start == std::string_view::npos) return std::string(pUrl);
  start += 3;
  size_t hostEnd = pUrl.find('/', start);
  size_t at = pUrl.rfind('@', hostEnd == std::string_view::npos ? pUrl.size() : hostEnd);
  if (at == std::string_view::npos || at < start) return std::string(pUrl);
  return std::string(pUrl.substr(0, start)) + std::string(pUrl.substr(at + 1));
}

// The scheme and the host of a URL, lower-cased; false for anything else.
bool RootSplitUrl(std::string_view pUrl, std::string& pScheme, std::string& pHost) {
  if (!IsUrlPath(pUrl)) return false;
  std::string url = WithoutCredentials(pUrl);
  size_t start = url.find("://");
  pScheme = LowerCaseText(url.substr(0, start));
  size_t hostEnd = url.find_first_of("/:", start + 3);
  pHost = LowerCaseText(url.substr(start + 3, hostEnd == std::string::npos ? std::string::npos : hostEnd - start - 3));
  return true;
}

std::string WithoutTrailingDelimiter(std::string_view pPath, char pDelimiter) {
  std::string path(pPath);
  while (path.size() > 1 && path.back() == pDelimiter) path.pop_back();
  return path;
}

bool HasReparsePoint(IHierarchicalBase& pItem) {
  TAttributes a = pItem.GetAttributes();
  return !a.IsUnset() && (a.Value & ReparsePointAttribute) != 0;
}

} // namespace

std::string PercentDecoded(std::string_view pText) {
  std::string result;
  result.reserve(pText.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '%' && i + 2 < pText.size() && hex(pText[i + 1]) >= 0 && hex(pText[i + 2]) >= 0) {
      result.push_back(static_cast<char>(hex(pText[i + 1]) * 16 + hex(pText[i + 2])));
      i += 2;
    } else {
      result.push_back(pText[i]);
    }
  }
  return result;
}

Ref<IStringEqualityComparer> TExactPathComparer::Instance() {
  static const Ref<IStringEqualityComparer> instance(Make<TExactPathComparer>());
  return instance;
}

size_t TExactPathComparer::GetHashCode(std::string_view pValue) const { return std::hash<std::string_view>()(pValue); }

TBaseRoot::TBaseRoot(std::string pPath)
    : fDisposeToken(TDisposeToken::Construct()),
      fPath(std::move(pPath)),
      fState(RootStatesToWord({TRootState::rsInitializing, TRootState::rsLive})),
      fObservers(Make<TObservable<Ref<IHierarchicalObject>>>()) {
  if (fPath.find('/') != std::string::npos && fPath.find('\\') == std::string::npos) fPathDelimiter.store('/');
}

// The dispose token is counted: every late holder keeps its own reference, so it outlives the
// root for as long as anyone asks it.
TBaseRoot::~TBaseRoot() {
  if (IRemoteStorageService* service = fRemoteStorageService.exchange(nullptr)) service->_Release();
}

Ref<IRemoteStorageService> TBaseRoot::GetRemoteStorageService() {
  if (IRemoteStorageService* service = fRemoteStorageService.load(std::memory_order_acquire))
    return Ref<IRemoteStorageService>(service);
  Ref<IHierarchicalEnumerator> enumerator = CreateRootEnumerator({}, nullptr);
  Ref<IRemoteStorageService> service;
  if (auto provider = QueryThroughDecorators<IRemoteStorageServiceProvider>(enumerator))
    service = provider->GetRemoteStorageService();
  if (!service) {
    std::string protocol = enumerator ? enumerator->GetFormattedString(RootVT(V::vt_ProtocolPrefix)) : std::string();
    TDebug::Log("Could not retreive service from enumerator for protocol: \"" + protocol + "\"");
    return nullptr;
  }
  IRemoteStorageService* expected = nullptr;
  // The first installer wins; a losing thread drops its own.
  if (fRemoteStorageService.compare_exchange_strong(expected, service.Get(), std::memory_order_acq_rel)) {
    service->_AddRef();
    return service;
  }
  return Ref<IRemoteStorageService>(expected);
}

THierarchicalEnumeratorFlags TBaseRoot::GlobalEnumeratorFlags() {
  Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance();
  return options ? THierarchicalEnumeratorFlags::FromMask(options->GetHierarchicalEnumeratorOptions())
                 : THierarchicalEnumeratorFlags{};
}

namespace {

const uint32_t StickyStates = RootStatesToWord({TRootState::rsDisposed, TRootState::rsTerminated});

} // namespace

void TBaseRoot::SetState(TRootStates pStates) {
  uint32_t current = fState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = RootStatesToWord(pStates) | (current & StickyStates);
  } while (!fState.compare_exchange_weak(current, next, std::memory_order_acq_rel));
  StatesChanged(WordToRootStates(current), WordToRootStates(next));
}

void TBaseRoot::ChangeState(TRootStates pInclude, TRootStates pExclude) {
  uint32_t current = fState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = ((current | RootStatesToWord(pInclude)) & ~RootStatesToWord(pExclude)) | (current & StickyStates);
  } while (!fState.compare_exchange_weak(current, next, std::memory_order_acq_rel));
  StatesChanged(WordToRootStates(current), WordToRootStates(next));
}

void ChangeRootState(IHierarchicalRoot& pRoot, TRootStates pInclude, TRootStates pExclude) {
  if (auto* root = dynamic_cast<TBaseRoot*>(&pRoot)) {
    root->ChangeState(pInclude, pExclude);
    return;
  }
  pRoot.SetState((pRoot.GetState() + pInclude) - pExclude);
}

void TBaseRoot::Terminate() {
  fCancellationToken.Cancel();
  IncludeStates({TRootState::rsTerminated});
}

void TBaseRoot::Dispose() {
  fDisposeToken->Dispose();
  IncludeStates({TRootState::rsDisposed});
  ExcludeStates({TRootState::rsAutomaticUpdates});
  fObservers->Dispose();
  Terminate();
}

bool TBaseRoot::IsCancellationRequested() {
  if (!fDisposeToken || fDisposeToken->IsDisposed()) return true;
  return fCancellationToken.TokenCancelled();
}

Ref<IStringEqualityComparer> TBaseRoot::GetPathComparer() {
  // Local "/" roots live on case-sensitive file systems; Windows-form paths (saved scans) do not.
  if (fPathDelimiter.load(std::memory_order_relaxed) == '/') return TExactPathComparer::Instance();
  return TConcurrentIStringComparer::Instance();
}

bool TBaseRoot::Equals(std::string_view pLeft, std::string_view pRight) const {
  return const_cast<TBaseRoot*>(this)->GetPathComparer()->Equals(pLeft, pRight);
}

size_t TBaseRoot::GetHashCode(std::string_view pValue) const {
  return const_cast<TBaseRoot*>(this)->GetPathComparer()->GetHashCode(pValue);
}

Ref<IMetaDataCache> TBaseRoot::GetMetaDataCache() { return QueryObject<IMetaDataCache>(GetHierarchicalObject()); }

TVariant TBaseRoot::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) {
  Ref<IMetaDataSupplier> supplier = GetMetaDataSupplier();
  if (!supplier) return TVariant::Null();
  return supplier->GetMetaData(pObject, pMetaData, pCacheResult);
}

void TBaseRoot::ClearTitle() {
  TWriteLock lock(fTitleLock);
  fTitle.clear();
}

void TBaseRoot::SetTitle(std::string pTitle) {
  TWriteLock lock(fTitleLock);
  fTitle = std::move(pTitle);
}

std::string TBaseRoot::GetTitle() {
  {
    TReadLock lock(fTitleLock);
    if (!fTitle.empty()) return fTitle;
  }
  std::string title = GetDefaultTitle();
  TWriteLock lock(fTitleLock);
  if (fTitle.empty()) fTitle = title;
  return fTitle;
}

std::string TBaseRoot::GetDefaultTitle() {
  std::string title;
  if (fMetaDataSupplier && !GetState().Contains(TRootState::rsDisposed)) {
    if (Ref<IHierarchicalElement> element = GetHierarchicalObject()) {
      bool cache = true;
      TVariant value = fMetaDataSupplier->GetMetaData(Ref<IMetaDataFormatter>(element), RootVT(V::vt_Title), cache);
      if (value.VarType() == TVarType::varString) title = value.AsString();
    }
  }
  if (!title.empty()) return title;
  // A title is shown: it never carries the credentials of a URL.
  return IsUrlPath(fPath) ? WithoutCredentials(fPath) : ToString();
}

int64_t TBaseRoot::GetPlainValue(const TShellColumnId& pColumn) {
  Ref<IHierarchicalElement> element = GetHierarchicalObject();
  if (pColumn.FormatId == TKivColumns::RootFormatId()) {
    if (pColumn.PropertyId == 5) return static_cast<int64_t>(GetScanTimeStamp().Date);
    if (pColumn.PropertyId == 1) {
      Ref<IMetaDataCache> cache = GetMetaDataCache();
      if (!cache || !element) return 0;
      TVariant value = cache->GetValue(pColumn, Ref<IMetaDataFormatter>(element), GetState().Contains(TRootState::rsLive));
      return value.IsNumeric() ? value.AsInt64() : 0;
    }
    return TPlainValue::None;
  }
  if (pColumn.FormatId == TShellColumns::Volume_FreeSpace().FormatId) {
    Ref<IMetaDataCache> cache = GetMetaDataCache();
    if (!cache || !element) return 0;
    TVariant value = cache->GetValue(pColumn, Ref<IMetaDataFormatter>(element), GetState().Contains(TRootState::rsLive));
    return value.IsNumeric() ? value.AsInt64() : 0;
  }
  // The nodes hand root columns to the root, so one the root does not know has no value.
  if (pColumn.FormatId == TKivColumns::RootFormatId()) return TPlainValue::None;
  return element ? element->GetPlainValue(pColumn) : TPlainValue::None;
}

std::string TBaseRoot::GetFormattedString(const TShellColumnId& pColumn) {
  Ref<IHierarchicalElement> element = GetHierarchicalObject();
  if (IsRootColumn(pColumn, 4) || IsRootColumn(pColumn, 53) || IsRootColumn(pColumn, 100)) {
    Ref<IMetaDataCache> cache = GetMetaDataCache();
    if (!cache || !element) return {};
    return VarToStrJoined(cache->GetValue(pColumn, Ref<IMetaDataFormatter>(element), GetState().Contains(TRootState::rsLive)));
  }
  if (pColumn == RootVT(V::vt_FullPath) || pColumn == RootVT(V::vt_DisplayPath)) return fPath;
  if (pColumn == RootVT(V::vt_Name)) return GetTitle();
  if (pColumn == RootVT(V::vt_Percent)) {
    int64_t capacity = GetPlainValue(TShellColumns::Volume_TotalSpace());
    if (capacity <= 0 || capacity == TPlainValue::None || !element) return {};
    double percent = std::nearbyint(static_cast<double>(element->GetPlainValue(RootVT(V::vt_Allocated))) * 100.0 /
                                    static_cast<double>(capacity));
    return std::to_string(static_cast<int64_t>(percent)) + " %";
  }
  if (IsRootColumn(pColumn, 5)) return ScanDateText();
  if (IsRootColumn(pColumn, 102)) {
    int64_t excluded = GetPlainValue(pColumn);
    if (excluded == 0 || excluded == TPlainValue::None) return {};
    return JoinWithSeparator(Format("%.0n", {static_cast<double>(excluded)}), LoadResString("Excluded"), " ");
  }
  if (pColumn == RootVT(V::vt_Title)) return GetTitle();
  if (GetState().Contains(TRootState::rsDisposed)) return {};
  if (IsRootColumn(pColumn, 6)) {
    int64_t value = GetPlainValue(pColumn);
    return value == TPlainValue::None ? std::string() : std::to_string(value / 10000) + "%";
  }
  // The nodes ask the root for these, so they cannot come from the root element.
  if (pColumn == RootVT(V::vt_PathDelimiter)) return GetPathDelimiter();
  if (pColumn == RootVT(V::vt_ProtocolPrefix))
    return fRootEnumerator ? fRootEnumerator->GetFormattedString(pColumn) : std::string();
  if (pColumn.FormatId == TKivColumns::RootFormatId()) {
    int64_t value = GetPlainValue(pColumn);
    return value == TPlainValue::None ? std::string() : GetSizeDataFormat().Format(value);
  }
  return element ? element->GetFormattedString(pColumn) : std::string();
}

std::string TBaseRoot::ScanDateText() {
  TKivFileTime scanned = GetScanTimeStamp();
  if (!scanned.IsValid()) return {};
  TDateTime local = scanned.ToLocalDateTime();
  if (DatePart(local) == Today() && !GetState().Contains(TRootState::rsPreviousState)) {
    TKivFileTime now = TKivFileTime::Now();
    uint64_t hours = now.Date > scanned.Date ? (now.Date - scanned.Date) / (3600ull * 10000000ull) : 0;
    if (hours <= 3) return {};
    return Format("%s (%s %s)", {std::string(), LoadResString("Scan of"), scanned.ToString(TDateFormat::dfTimeShort)});
  }
  return Format("%s (%s %s)", {std::string(), LoadResString("Scan of"), scanned.ToString(TDateFormat::dfDate)});
}

Ref<IHierarchicalEnumerator> TBaseRoot::CreateRootEnumerator(THierarchicalEnumeratorFlags pFlags,
                                                             const Ref<IHierarchicalElement>& pStartElement) {
  THierarchicalEnumeratorOptions options = THierarchicalEnumeratorOptions::Create(pFlags + GlobalEnumeratorFlags(), fRootEnumerator);
  options.HardLinks = SharedHardLinkCounts();
  std::string path;
  Ref<IHierarchicalElement> rootElement = GetHierarchicalObject();
  if (!pStartElement || pStartElement == rootElement) {
    path = fRootEnumerator ? fRootEnumerator->GetFormattedString(RootVT(V::vt_PathWithoutName))
                           : GetFormattedString(RootVT(V::vt_FullPath));
  } else {
    path = pStartElement->GetFormattedString(RootVT(V::vt_FullPath));
    if (path.empty()) return nullptr;
    // A link is not followed into unless the flags say so (its parent may itself be a link).
    if (HasReparsePoint(*pStartElement) && !options.Flags.Contains(THierarchicalEnumeratorFlag::heoFollowLinks)) {
      Ref<IHierarchicalElement> parent = pStartElement->GetParent();
      if (parent && !HasReparsePoint(*parent)) return nullptr;
    }
  }
  if (path.empty()) return nullptr;
  try {
    return THierarchicalEnumeratorFactory::CreateForPath(path, options, true);
  } catch (const ENotSupportedException&) {
    return nullptr;
  }
}

Ref<IHierarchicalObject> TBaseRoot::FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                                      THierarchicalObjectTypes pObjectTypes,
                                                      const Ref<IHierarchicalElement>& pStartElement) {
  if (pPath.empty()) return nullptr;
  // A URL is found only under a root of the same protocol whose host (a mask) takes it; its
  // credentials are no part of the path.
  std::string base = pStartElement ? pStartElement->GetFullPath() : fPath;
  const bool url = IsUrlPath(pPath);
  std::string path = pPath;
  if (url) {
    std::string scheme, host, baseScheme, baseHost;
    if (!RootSplitUrl(pPath, scheme, host) || !RootSplitUrl(base, baseScheme, baseHost) || scheme != baseScheme ||
        !MatchesMask(host, baseHost))
      return nullptr;
    path = WithoutCredentials(pPath);
    // Scheme and host ignore case: take the base's spelling so the paths compare.
    size_t hostEnd = path.find_first_of("/:", path.find("://") + 3);
    std::string baseUrl = WithoutCredentials(base);
    size_t baseHostEnd = baseUrl.find_first_of("/:", baseUrl.find("://") + 3);
    if (host == baseHost) path = baseUrl.substr(0, baseHostEnd) + (hostEnd == std::string::npos ? std::string() : path.substr(hostEnd));
  } else if (IsUrlPath(base)) {
    return nullptr;
  }
  Ref<IHierarchicalElement> element = pStartElement ? pStartElement : GetHierarchicalObject();
  if (!element) return nullptr;
  Ref<IStringEqualityComparer> comparer = GetPathComparer();
  const char delimiter = fPathDelimiter.load(std::memory_order_relaxed);
  const bool filesOnly = pObjectTypes == THierarchicalObjectTypes{H::htFileCollection};

  std::string elementPath = WithoutTrailingDelimiter(element->GetFullPath(), delimiter);
  std::string searched = WithoutTrailingDelimiter(path, delimiter);
  Ref<IHierarchicalElement> result;
  if (comparer->Equals(elementPath, searched)) {
    result = element;
  } else {
    std::string_view rest;
    auto below = [&](std::string_view pUpper, std::string_view pLower) {
      if (pLower.size() <= pUpper.size() || !comparer->Equals(pLower.substr(0, pUpper.size()), pUpper)) return false;
      return pUpper.ends_with(delimiter) || pLower[pUpper.size()] == delimiter;
    };
    if (below(elementPath, searched)) rest = std::string_view(searched).substr(elementPath.size());
    else if (below(searched, elementPath)) return nullptr; // the wanted element is above the start
    else return nullptr;
    while (!rest.empty() && rest.front() == delimiter) rest.remove_prefix(1);
    std::string decoded;
    if (url) {
      decoded = PercentDecoded(rest);
      rest = decoded;
    }
    while (!rest.empty() && element) {
      size_t end = rest.find(delimiter);
      std::string name(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (name.empty()) continue;
      if (element->GetHierarchicalObjectType() == H::htFile) return nullptr;
      // Any kind but a file collection; the last step looks for the kinds asked for.
      THierarchicalObjectType kind = H::htFolder;
      if (rest.empty() && pObjectTypes.Contains(H::htFile) && !pObjectTypes.Contains(H::htFolder)) kind = H::htFile;
      Ref<IHierarchicalElement> next = element->GetSubFolder(name, pCreateMissing && !filesOnly, kind);
      if (!next && rest.empty() && kind == H::htFolder && pObjectTypes.Contains(H::htFile))
        next = element->GetSubFolder(name, false, H::htFile);
      element = next;
    }
    result = element;
  }
  if (!result) return nullptr;
  if (filesOnly && result->GetHierarchicalObjectType() != H::htFileCollection)
    return Ref<IHierarchicalObject>(result->GetSubFolder("", pCreateMissing, H::htFileCollection));
  if (!pObjectTypes.Contains(result->GetHierarchicalObjectType())) return nullptr;
  return Ref<IHierarchicalObject>(result);
}

void TBaseRoot::NotifyBatch(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) {
  if (pItems.empty()) return;
  for (const Ref<IObserver<Ref<IHierarchicalObject>>>& observer : fObservers->ToArray()) {
    if (auto* batch = dynamic_cast<IBatchObserver<Ref<IHierarchicalObject>>*>(observer.Get())) {
      batch->ReceiveNotifications(pItems, pOperation);
      continue;
    }
    for (const Ref<IHierarchicalObject>& item : pItems) observer->ReceiveNotification(item, pOperation);
  }
}

} // namespace kiv
