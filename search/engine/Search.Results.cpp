#include "search/engine/Search.Results.h"

#include "lib/core/Kiv.DateUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cmath>

namespace kiv {

namespace {

using V = TViewType;
TMetaData ResultsVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr int64_t NoValue = TPlainValue::None;
// Two dates closer than 2 s count as the same (file systems that keep 2-second steps).
constexpr uint64_t DateTolerance = 20000000;

TSearchResultData* AsResult(IHierarchicalObject* pObject) { return dynamic_cast<TSearchResultData*>(pObject); }

std::string MultipleText() { return LoadResString("[multiple]"); }

bool IsDateColumn(const TMetaData& pColumn) {
  for (const TMetaData& date : TDuplicatesGroupMetaDataSupplier::DateTypeMetaData())
    if (date == pColumn) return true;
  return false;
}

TDateFormat GlobalDateFormat() {
  try {
    return TKIVVedoZaredGlobalOptions::Instance()->GetDateTimeFormat();
  } catch (const Exception&) {
    return TDateFormat{};
  }
}

} // namespace

// ---- TSearchResultData ------------------------------------------------------------------------

TSearchResultData::TSearchResultData(Ref<IHierarchicalObject> pDecoratedObject, const Ref<IHierarchicalObject>& pParent,
                                     Ref<IMatchReason> pMatchReason)
    : TBase(std::move(pDecoratedObject), std::move(pMatchReason)) {
  fParent.store(pParent.Get());
}

void TSearchResultData::AfterConstruction() noexcept {
  TBase::AfterConstruction();
  // The parent's list takes the reference only now that the object may hand out references.
  if (IHierarchicalObject* parent = fParent.exchange(nullptr)) SetParent(Ref<IHierarchicalObject>(parent));
}

TSearchResultData::~TSearchResultData() {
  // Children that outlive this result must not keep a link to it.
  if (TResultChildList* children = fChildItems.Peek())
    for (const Ref<IHierarchicalObject>& child : children->ToArray())
      if (TSearchResultData* result = AsResult(child.Get())) {
        IHierarchicalObject* self = this;
        result->fParent.compare_exchange_strong(self, nullptr);
      }
}

Ref<TSearchResultData> TSearchResultData::Create(const Ref<IHierarchicalObject>& pDecoratedObject,
                                                 const Ref<IHierarchicalObject>& pParent,
                                                 const Ref<IMatchReason>& pMatchReason) {
  return Make<TSearchResultData>(pDecoratedObject, pParent, pMatchReason);
}

Ref<IHierarchicalObject> TSearchResultData::GetParent() { return Ref<IHierarchicalObject>(fParent.load()); }

void TSearchResultData::SetParent(const Ref<IHierarchicalObject>& pParent) {
  Ref<IHierarchicalObject> self(this);
  if (IHierarchicalObject* old = fParent.exchange(nullptr))
    if (TSearchResultData* parent = AsResult(old)) parent->GetChildItems()->Remove(self);
  if (!pParent) return;
  TSearchResultData* parent = AsResult(pParent.Get());
  if (!parent) throw EInvalidArgument("The parent of a search result must hold results");
  fParent.store(pParent.Get());
  parent->GetChildItems()->Add(self);
}

Ref<TResultChildList> TSearchResultData::GetChildItems() {
  if (TResultChildList* list = fChildItems.Peek()) return Ref<TResultChildList>(list);
  // Uncounted: the list belongs to this object and calls it only while it exists.
  TSearchResultData* self = this;
  Ref<TResultChildList> list(Make<TConcurrentList<Ref<IHierarchicalObject>>>(
      TListChangeEvent<Ref<IHierarchicalObject>>(
          [self](const Ref<IHierarchicalObject>&, TCollectionChangedAction) { self->ChildItemsChanged(); })));
  return fChildItems.Publish(std::move(list));
}

std::vector<Ref<IHierarchicalObject>> TSearchResultData::GetChildren() {
  TResultChildList* list = fChildItems.Peek();
  return list ? list->ToArray() : std::vector<Ref<IHierarchicalObject>>();
}

Ref<IEnumerator<Ref<IHierarchicalObject>>> TSearchResultData::GetEnumerator() { return GetChildItems()->GetEnumerator(); }

TMD5Hash TSearchResultData::GetMD5Hash() {
  std::lock_guard<std::mutex> lock(fHashLock);
  return fMD5Hash;
}

void TSearchResultData::SetMD5Hash(const TMD5Hash& pHash) {
  std::lock_guard<std::mutex> lock(fHashLock);
  fMD5Hash = pHash;
}

std::string TSearchResultData::GetFormattedString(const TShellColumnId& pViewType) {
  const Ref<IHierarchicalObject>& item = GetDecoratedObject();
  const Ref<IMatchReason>& reason = GetData();
  if (pViewType == ResultsVT(V::vt_LongHintText)) {
    std::string text = item->GetFormattedString(pViewType);
    std::string reasonText = reason ? reason->ToString() : std::string();
    if (reasonText.empty()) return text;
    if (reasonText.size() > MaxReasonLength) {
      reasonText.resize(MaxReasonLength - 3);
      reasonText.append("...");
    }
    text.append("\r\n").append(LoadResString("Matching Criteria")).append(": ").append(reasonText);
    return text;
  }
  if (pViewType == ResultsVT(V::vt_MD5)) {
    TMD5Hash hash = GetMD5Hash();
    if (!hash.IsInvalid()) return hash.ToString();
    if (item->IsFolder()) return {};
    if (Ref<IMetaDataCache> cache = QueryObject<IMetaDataCache>(item))
      return cache->GetValue(pViewType, Ref<IMetaDataFormatter>(item.Get()), true).AsString();
    return item->GetFormattedString(pViewType);
  }
  if (pViewType == ResultsVT(V::vt_SHA256) && item->IsFolder()) return {};
  if (pViewType == ResultsVT(V::vt_MatchReason) && reason) return reason->ToString();
  // Dates in the window's date format, as the rows of duplicate groups show them.
  if (IsDateColumn(pViewType))
    if (const int64_t date = item->GetPlainValue(pViewType); date != NoValue && date > 0)
      if (TKivFileTime time(static_cast<uint64_t>(date)); time.IsValid()) return time.ToString(GlobalDateFormat());
  return item->GetFormattedString(pViewType);
}

Ref<IInterface> TSearchResultData::GetCapability(THierarchicalCapability pCapability) {
  switch (pCapability) {
    case THierarchicalCapability::hcHasParent:
      return Ref<IInterface>(static_cast<IChild<Ref<IHierarchicalObject>>*>(this));
    case THierarchicalCapability::hcDisposable:
      return Ref<IInterface>(static_cast<IDisposable*>(this));
    default:
      return TBase::GetCapability(pCapability);
  }
}

void TSearchResultData::Dispose() {
  SetParent(nullptr);
  TBase::Dispose();
}

// ---- TDuplicatesGroup -------------------------------------------------------------------------

TDuplicatesGroup::TDuplicatesGroup(const std::string& pName)
    : TSearchResultData(Ref<IHierarchicalObject>(Make<THierarchicalBaseDummy>(std::string(), nullptr, nullptr)), nullptr,
                        nullptr) {
  if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(GetDecoratedObject()))
    setter->SetValue(ResultsVT(V::vt_Name), TVariant(pName));
}

Ref<TMetaDataCache> TDuplicatesGroup::GetMetaDataCache() {
  if (TMetaDataCache* cache = fMetaDataCache.Peek()) return Ref<TMetaDataCache>(cache);
  return fMetaDataCache.Publish(Make<TMetaDataCache>(TDuplicatesGroupMetaDataSupplier::Instance(), nullptr, false));
}

Ref<IInterface> TDuplicatesGroup::GetCapability(THierarchicalCapability pCapability) {
  switch (pCapability) {
    case THierarchicalCapability::hcMetaDataCache:
      return Ref<IInterface>(static_cast<IMetaDataCache*>(GetMetaDataCache().Get()));
    case THierarchicalCapability::hcImageProvider:
      return Ref<IInterface>(static_cast<IImageProvider*>(this));
    default:
      return TSearchResultData::GetCapability(pCapability);
  }
}

void TDuplicatesGroup::ChildItemsChanged() {
  if (TMetaDataCache* cache = fMetaDataCache.Peek()) cache->Clear();
}

TVariant TDuplicatesGroup::CachedValue(const TShellColumnId& pViewType) {
  return GetMetaDataCache()->GetValue(pViewType, Ref<IMetaDataFormatter>(static_cast<IHierarchicalObject*>(this)), true);
}

TKivFileTime TDuplicatesGroup::CachedDate(TViewType pViewType) {
  TVariant value = CachedValue(ResultsVT(pViewType));
  if (value.IsNull() || value.IsEmpty()) return {};
  return TKivFileTime::FromLocalDateTime(value.AsDouble());
}

std::string TDuplicatesGroup::GetFormattedString(const TShellColumnId& pViewType) {
  if (pViewType == ResultsVT(V::vt_Name) || pViewType == ResultsVT(V::vt_Title))
    return TSearchResultData::GetFormattedString(ResultsVT(V::vt_Name));
  TVariant value = CachedValue(pViewType);
  if (IsDateColumn(pViewType)) {
    double date = value.IsNull() || value.IsEmpty() ? 0 : value.AsDouble();
    if (date == 0) return MultipleText();
    if (TKivFileTime::FromLocalDateTime(date).Date == 0) return {};
    return TDateUtils::DateTimeToString(date, GlobalDateFormat(), true);
  }
  if (value.IsArray()) {
    std::string text;
    for (const TVariant& item : value.Items()) {
      if (!text.empty()) text += ", ";
      text += item.AsString();
    }
    return text;
  }
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

int64_t TDuplicatesGroup::GetPlainValue(const TShellColumnId& pViewType) {
  if (IsDateColumn(pViewType)) {
    TVariant value = CachedValue(pViewType);
    if (value.IsNull() || value.IsEmpty()) return 0;
    return static_cast<int64_t>(TKivFileTime::FromLocalDateTime(value.AsDouble()).Date);
  }
  TVariant value = CachedValue(pViewType);
  if (value.IsNull() || value.IsEmpty() || !value.IsNumeric()) return NoValue;
  return value.AsInt64();
}

TKivFileTime TDuplicatesGroup::GetLastAccessDate() { return CachedDate(V::vt_LastAccess); }
TKivFileTime TDuplicatesGroup::GetLastChangeDate() { return CachedDate(V::vt_LastChange); }
TKivFileTime TDuplicatesGroup::GetCreationDate() { return CachedDate(V::vt_CreationDate); }

TMetaDataArray TDuplicatesGroup::GetSupportedMetaData() {
  return {ResultsVT(V::vt_LastAccess), ResultsVT(V::vt_LastChange), ResultsVT(V::vt_CreationDate), ResultsVT(V::vt_OfficeLastSaveDate),
          ResultsVT(V::vt_Size),       ResultsVT(V::vt_Allocated),  ResultsVT(V::vt_Files),        ResultsVT(V::vt_Wasted),
          ResultsVT(V::vt_CDSize),     ResultsVT(V::vt_PathLength), ResultsVT(V::vt_Hardlinks),    ResultsVT(V::vt_ADS),
          ResultsVT(V::vt_VersionCount), ResultsVT(V::vt_AverageFileSize)};
}

int TDuplicatesGroup::GetImage(TImageKind pKind) {
  std::vector<Ref<IHierarchicalObject>> children = GetChildren();
  if (children.empty()) return -1;
  Ref<IImageProvider> provider = QueryObject<IImageProvider>(children.front());
  return provider ? provider->GetImage(pKind) : -1;
}

int64_t TDuplicatesGroup::GetChildSize(const TShellColumnId& pViewType) {
  int64_t sum = NoValue;
  for (const Ref<IHierarchicalObject>& child : GetChildren()) {
    int64_t value = child->GetPlainValue(pViewType);
    if (value == NoValue) continue;
    sum = sum == NoValue ? value : sum + value;
  }
  return sum;
}

// ---- TDuplicatesGroupMetaDataSupplier ---------------------------------------------------------

Ref<IMetaDataSupplier> TDuplicatesGroupMetaDataSupplier::Instance() {
  static const Ref<IMetaDataSupplier> instance(Make<TDuplicatesGroupMetaDataSupplier>());
  return instance;
}

const TMetaDataArray& TDuplicatesGroupMetaDataSupplier::SizeMetaData() {
  static const TMetaDataArray columns = {ResultsVT(V::vt_Size),   ResultsVT(V::vt_Allocated), ResultsVT(V::vt_Files),       ResultsVT(V::vt_Wasted),
                                         ResultsVT(V::vt_CDSize), ResultsVT(V::vt_ADS),       ResultsVT(V::vt_VersionCount)};
  return columns;
}

const TMetaDataArray& TDuplicatesGroupMetaDataSupplier::DateTypeMetaData() {
  static const TMetaDataArray columns = {ResultsVT(V::vt_LastChange), ResultsVT(V::vt_LastAccess), ResultsVT(V::vt_CreationDate),
                                         ResultsVT(V::vt_OfficeLastSaveDate)};
  return columns;
}

TVariant TDuplicatesGroupMetaDataSupplier::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                                       bool&) {
  auto* group = dynamic_cast<TSearchResultData*>(pObject.Get());
  std::vector<Ref<IHierarchicalObject>> children = group ? group->GetChildren() : std::vector<Ref<IHierarchicalObject>>();
  for (const TMetaData& column : SizeMetaData())
    if (column == pMetaData) {
      int64_t sum = NoValue;
      for (const auto& child : children) {
        int64_t value = child->GetPlainValue(pMetaData);
        if (value != NoValue) sum = sum == NoValue ? value : sum + value;
      }
      return TVariant(static_cast<long long>(sum));
    }
  if (IsDateColumn(pMetaData)) {
    uint64_t current = 0;
    for (const auto& child : children) {
      uint64_t value = static_cast<uint64_t>(child->GetPlainValue(pMetaData));
      if (child->GetPlainValue(pMetaData) == NoValue) value = 0;
      uint64_t distance = value > current ? value - current : current - value;
      if (current != 0 && distance >= DateTolerance) return TVariant::Date(0);
      current = value;
    }
    return TVariant::Date(current == 0 ? 0 : TKivFileTime(current).ToLocalDateTime());
  }
  if (pMetaData == ResultsVT(V::vt_AverageFileSize)) {
    if (children.empty()) return TVariant(static_cast<long long>(0));
    double sum = 0;
    for (const auto& child : children) sum += static_cast<double>(child->GetSize());
    return TVariant(static_cast<long long>(std::nearbyint(sum / static_cast<double>(children.size()))));
  }
  std::string current;
  for (const auto& child : children) {
    std::string text = child->GetFormattedString(pMetaData);
    if (!current.empty() && !SameText(current, text)) return TVariant(MultipleText());
    current = std::move(text);
  }
  return TVariant(current);
}

} // namespace kiv
