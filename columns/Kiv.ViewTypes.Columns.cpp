/*
 * Holds the column sets of views and stores them with the options. A TColumn joins a shell column
 * id with a TColumnInfoCollection, which maps each medium to its own visibility, width, order and
 * fixed flag. TViewTypeColumns finds columns by id in a map and keeps their sequence in
 * fColumnIndexAll; the two must name the same columns once the set is filled. The visible columns
 * of one medium are sorted on demand and cached, so a change of visibility or order has to be
 * followed by ResetVisibleOrder. TViewTypeListColumns starts from a list of offered ids, which
 * InitializeColumns turns into columns.
 */
#include "columns/Kiv.ViewTypes.Columns.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.TypeNames.h"
#include "lib/core/Kiv.Version.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace kiv {

namespace {

using detail::EnterSection;
using detail::TReturnToParentSection;

// Guards the provider below, which is set and fetched through free functions and so may be reached
// from several threads.
std::mutex gProviderLock;
TDefaultScreenMediaTypeProvider& ScreenMediaTypeProvider() {
  static TDefaultScreenMediaTypeProvider provider;
  return provider;
}

TShellColumnId NameColumn() { return TMetaDataHelper::FromViewType(TViewType::vt_Name); }
TShellColumnId ViewTypeColumn(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

int32_t RoundToInt32(double pValue) {
  // Halves to even, as the default rounding mode does.
  double r = std::nearbyint(pValue);
  // The test is negated so that NaN, which fails every ordered comparison, ends here too. Casting
  // NaN or a value outside the range to int32_t would be undefined behaviour.
  if (!(r >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// A non-positive resolution is taken as the 96 dpi the widths are stored in.
int32_t EffectivePPI(int32_t pPPI) { return pPPI > 0 ? pPPI : 96; }

void WriteSettingsValues(IOptionsReaderWriter& pWriter, IColumnSettings& pSettings) {
  pWriter.WriteBool("Visible", pSettings.GetVisible());
  pWriter.WriteInteger("Width", pSettings.GetWidth());
  pWriter.WriteInteger("Order", pSettings.GetOrder());
  pWriter.WriteBool("Fixed", pSettings.GetFixed());
}

bool ReadSettingsValues(IOptionsReaderWriter& pReader, IColumnSettings& pSettings) {
  bool visible = false, fixed = false;
  int32_t width = 0, order = 0;
  bool anyVisible = pReader.ReadBool("Visible", visible);
  bool anyWidth = pReader.ReadInteger("Width", width);
  bool anyOrder = pReader.ReadInteger("Order", order);
  bool anyFixed = pReader.ReadBool("Fixed", fixed);
  pSettings.SetVisible(visible);
  pSettings.SetWidth(width);
  pSettings.SetOrder(order);
  pSettings.SetFixed(fixed);
  // One value found is enough: a section that holds only a width counts as read.
  return anyVisible || anyWidth || anyOrder || anyFixed;
}

// The object's own Clone comes first so that its concrete type survives; settings without one are
// copied through their interface into a TColumnSettings.
Ref<IColumnSettings> CloneSettings(const Ref<IColumnSettings>& pSettings) {
  if (auto cloneable = Query<ICloneable<Ref<IColumnSettings>>>(pSettings)) return cloneable->Clone();
  return Make<TColumnSettings>(pSettings);
}

Ref<IColumn> CloneColumn(const Ref<IColumn>& pColumn) {
  if (auto cloneable = Query<ICloneable<Ref<IColumn>>>(pColumn)) return cloneable->Clone();
  return Make<TColumn>(pColumn);
}

// Returns the column itself when it can store itself. Otherwise a TColumn copy is made just for
// writing, and the column in the set stays as it is.
Ref<IKIVSerializable> SerializableColumn(const Ref<IColumn>& pColumn) {
  if (auto serializable = Query<IKIVSerializable>(pColumn)) return serializable;
  return Make<TColumn>(pColumn);
}

void WriteColumnId(const TShellColumnId& pColumn, IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) EnterSection(pWriter, pPrefix, TCreationOption::coIfNotExists);
  // The guards are destroyed in reverse order, so the Column section is left before the prefix
  // section. The flag keeps this guard idle when no prefix section was entered.
  TReturnToParentSection leavePrefix(pWriter, !pPrefix.empty());
  EnterSection(pWriter, "Column", TCreationOption::coIfNotExists);
  TReturnToParentSection leaveColumn(pWriter, true);
  pWriter.WriteString("fmtid", pColumn.FormatId.ToString());
  // Stored as a signed number and cast back on reading, so large ids survive: 4294967295 is
  // written as -1 and comes back as 4294967295.
  pWriter.WriteInteger("pid", static_cast<int32_t>(pColumn.PropertyId));
}

// Either value is taken when present, even when the other one is missing; a "fmtid" that is no
// GUID raises EConvertError.
bool ReadColumnId(TShellColumnId& pColumn, IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  // Returning before the guard exists matters: a section that was not entered must not be left.
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
  if (!pReader.MoveToChildSection("Column", TCreationOption::coNever)) return false;
  TReturnToParentSection leaveColumn(pReader, true);
  bool result = true;
  std::string formatId;
  if (pReader.ReadString("fmtid", formatId)) pColumn.FormatId = TPresenterIDHelper::StrToGUID(formatId);
  else result = false;
  int32_t pid = 0;
  if (pReader.ReadInteger("pid", pid)) pColumn.PropertyId = static_cast<uint32_t>(pid);
  else result = false;
  return result;
}

// Older files stored the drive's free space under the root information set.
TShellColumnId MigrateColumnId(const TShellColumnId& pColumn) {
  if (pColumn.FormatId == TKivColumns::RootFormatId() && pColumn.PropertyId == 2)
    return TShellColumns::Volume_FreeSpace();
  return pColumn;
}

std::string DisplayNameForError(const TShellColumnId& pColumn) {
  std::string name = TMetaDataHelperEx::GetDisplayName(pColumn);
  // A column without a display name is given as its GUID and number, so the error text still tells
  // which column was meant.
  if (name.empty()) name = pColumn.FormatId.ToString() + " " + std::to_string(pColumn.PropertyId);
  return name;
}

struct TTagEntry {
  TViewType ViewType;
  const char* Tag;
};

// TagOf takes the first match in this table. A view type without an entry has no tag, and
// MetaDataToXMLTagName raises for it.
constexpr TTagEntry kXMLTags[] = {
    {TViewType::vt_Name, "Name"},
    {TViewType::vt_Percent, "Percent"},
    {TViewType::vt_Owner, "Owner"},
    {TViewType::vt_Attributes, "Attributes"},
    {TViewType::vt_DisplayPathWithoutName, "PathWithoutName"},
    {TViewType::vt_CompressionRate, "Compression"},
    {TViewType::vt_Permissions, "Permissions"},
    {TViewType::vt_DirLevel, "DirLevel"},
    {TViewType::vt_AverageFileSize, "AverageFileSize"},
    {TViewType::vt_Error, "ErrorMessage"},
    {TViewType::vt_Annotation, "Annotation"},
    {TViewType::vt_Title, "Title"},
    {TViewType::vt_CurrentDate, "CurrentData"},
    {TViewType::vt_UserFullName, "UserFullName"},
    {TViewType::vt_UserComment, "UserComment"},
    {TViewType::vt_SizeChange, "SizeChange"},
    {TViewType::vt_SizeChangePercent, "SizeChangePercent"},
    {TViewType::vt_SizeChangeLastWeek, "SizeChangeLastWeek"},
    {TViewType::vt_SizeChangeLastMonth, "SizeChangeLastMonth"},
    {TViewType::vt_PathLength, "PathLength"},
    {TViewType::vt_InheritPermissions, "InheritPermissions"},
    {TViewType::vt_OwnPermissions, "OwnPermissions"},
    {TViewType::vt_LinkTarget, "LinkTarget"},
    {TViewType::vt_FilesChange, "FileChange"},
    {TViewType::vt_Cost, "Cost"},
    {TViewType::vt_Description, "Description"},
};

// The tags the scan file reader maps back, in the order they are tried.
constexpr TViewType kXMLTagsReadBack[] = {
    TViewType::vt_Name,
    TViewType::vt_Owner,
    TViewType::vt_DirLevel,
    TViewType::vt_AverageFileSize,
    TViewType::vt_Attributes,
    TViewType::vt_Permissions,
    TViewType::vt_CompressionRate,
    TViewType::vt_Error,
    TViewType::vt_UserFullName,
    TViewType::vt_UserComment,
    TViewType::vt_InheritPermissions,
    TViewType::vt_OwnPermissions,
    TViewType::vt_PathLength,
    TViewType::vt_LinkTarget,
    TViewType::vt_CurrentDate,
    TViewType::vt_DisplayPathWithoutName,
    TViewType::vt_Percent,
    TViewType::vt_Annotation,
};

// Null when the view type has no entry. GetViewTypeByXMLTagName turns the result into a
// string_view without a test, so each view type in kXMLTagsReadBack needs an entry in kXMLTags.
const char* TagOf(TViewType pViewType) {
  for (const auto& entry : kXMLTags)
    if (entry.ViewType == pViewType) return entry.Tag;
  return nullptr;
}

// Folds only a to z, whatever the locale is; other bytes, such as those of UTF-8 letters beyond
// ASCII, must match exactly.
bool SameTextASCII(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i) {
    char a = pLeft[i], b = pRight[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The value of the key, or none and false.
template <class TMap, class K, class V>
bool LookUp(const TMap& pMap, const K& pKey, V& pValue) {
  auto it = pMap.find(pKey);
  // The output is overwritten on a miss as well, so a caller that reuses a variable sees null and
  // not the previous column or settings.
  pValue = it == pMap.end() ? V{} : it->second;
  return it != pMap.end();
}

// Turns a medium into an index for fSortOptions and refuses one outside the array, which plain
// indexing would not check. A negative ordinal becomes a huge size_t and fails the same test.
size_t MediaIndex(TMediaType pMedia) {
  auto index = static_cast<size_t>(pMedia);
  if (index >= static_cast<size_t>(MediaTypeCount))
    throw EArgumentOutOfRangeException("The medium " + std::to_string(index) + " is out of range");
  return index;
}

} // namespace

void SetDefaultScreenMediaTypeProvider(TDefaultScreenMediaTypeProvider pProvider) {
  std::lock_guard lock(gProviderLock);
  ScreenMediaTypeProvider() = std::move(pProvider);
}

// Stands in where no column description is at hand: for a medium added to an existing collection
// and for a column whose id is yet to be read. The result is hidden, left aligned and 100 wide.
TColumnInfo DefaultColumnInfo() {
  TColumnInfo info = TColumnInfo::Default();
  info.fShellIndex = -1;
  info.fShellColumn = TShellColumnId{};
  info.fWidth = 100;
  info.fAlignment = TAlignment::taLeftJustify;
  info.fVisibleByDefault = false;
  info.fTitle.clear();
  info.fFlags = 0;
  info.fDisplayType = 255;
  return info;
}

// An empty set means every medium, a convention the column sets rely on: MediaTypesOf({}) lists
// them all. The result follows the sequence of AllMedia, not that of the argument.
std::vector<TMediaType> MediaTypesOf(TMediaTypes pMediaTypes) {
  std::vector<TMediaType> media;
  for (TMediaType m : AllMedia())
    if (pMediaTypes.IsEmpty() || pMediaTypes.Contains(m)) media.push_back(m);
  return media;
}

// ---- TColumnSettings -------------------------------------------------------------------------

TColumnSettings::TColumnSettings() : TColumnSettings(DefaultColumnInfo(), TMediaType::cmScreen) {}

TColumnSettings::TColumnSettings(const TColumnInfo& pColumnInfo, TMediaType pMedia)
    : fVisible(pColumnInfo.fVisibleByDefault), fOrder(0), fFixed(false) {
  // Capped at half the int32_t maximum so that doubling cannot overflow: 1073741823 becomes
  // 2147483646. An ordinary width of 100 becomes 200 for the printer and PDF and stays 100
  // elsewhere.
  auto width = static_cast<int32_t>(std::min<uint32_t>(pColumnInfo.fWidth, std::numeric_limits<int32_t>::max() / 2));
  fWidth = (pMedia == TMediaType::cmPrinter || pMedia == TMediaType::cmPDF) ? 2 * width : width;
}

TColumnSettings::TColumnSettings(const Ref<IColumnSettings>& pSource) {
  // A copy needs a source, so null raises here, whereas the Assign methods of the collection, the
  // column and the set ignore it.
  if (!pSource) throw EArgumentNilException("pSource");
  fVisible = pSource->GetVisible();
  fWidth = pSource->GetWidth();
  fOrder = pSource->GetOrder();
  fFixed = pSource->GetFixed();
}

// Widths are kept for 96 dpi and converted only on the way out: 100 at 144 dpi gives 100 * 144 /
// 96 = 150. The multiplication runs in double, so a large width cannot overflow before
// RoundToInt32 caps it.
int32_t TColumnSettings::GetScaledWidth(int32_t pPPI) {
  int32_t ppi = EffectivePPI(pPPI);
  if (ppi == 96) return fWidth;
  return RoundToInt32(static_cast<double>(fWidth) * ppi / 96.0);
}

// The reverse of GetScaledWidth: 150 at 144 dpi is stored as 100. Below 96 dpi a round trip can
// lose a little: 101 at 48 dpi shows as 50 (50.5 rounded to even) and is stored back as 100.
void TColumnSettings::SetScaledWidth(int32_t pWidth, int32_t pPPI) {
  int32_t ppi = EffectivePPI(pPPI);
  fWidth = ppi == 96 ? pWidth : RoundToInt32(static_cast<double>(pWidth) * 96.0 / ppi);
}

Ref<IColumnSettings> TColumnSettings::Clone() { return Make<TColumnSettings>(Ref<IColumnSettings>(this)); }

void TColumnSettings::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) EnterSection(pWriter, pPrefix, TCreationOption::coIfNotExists);
  TReturnToParentSection leavePrefix(pWriter, !pPrefix.empty());
  WriteSettingsValues(pWriter, *this);
}

bool TColumnSettings::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
  return ReadSettingsValues(pReader, *this);
}

// ---- TColumnInfoCollection -------------------------------------------------------------------

TColumnInfoCollection::TColumnInfoCollection(const TColumnInfo& pColumnInfo, TMediaTypes pMediaTypes) {
  // Each medium gets a settings object of its own, since the starting width depends on the medium
  // and later changes must not spill over to the others.
  for (TMediaType m : MediaTypesOf(pMediaTypes)) fDictionary[m] = Make<TColumnSettings>(pColumnInfo, m);
}

TColumnInfoCollection::TColumnInfoCollection(const Ref<IColumnInfoCollection>& pSource) { Assign(pSource); }

Ref<IEnumerator<TPair<TMediaType, Ref<IColumnSettings>>>> TColumnInfoCollection::GetEnumerator() {
  // The enumerator walks a copy of the pairs, so media may be added or replaced meanwhile. The
  // settings objects are shared with the collection, and a change made through them takes effect
  // here.
  std::vector<TPair<TMediaType, Ref<IColumnSettings>>> snapshot(fDictionary.begin(), fDictionary.end());
  return Make<TDeletionSafeEnumerator<TPair<TMediaType, Ref<IColumnSettings>>>>(std::move(snapshot));
}

bool TColumnInfoCollection::TryGetValue(const TMediaType& pKey, Ref<IColumnSettings>& pValue) {
  return LookUp(fDictionary, pKey, pValue);
}

bool TColumnInfoCollection::ContainsKey(const TMediaType& pKey) { return fDictionary.contains(pKey); }

Ref<IEnumerator<TMediaType>> TColumnInfoCollection::GetKeys() {
  std::vector<TMediaType> keys;
  for (const auto& [medium, settings] : fDictionary) keys.push_back(medium);
  return Make<TDeletionSafeEnumerator<TMediaType>>(std::move(keys));
}

int32_t TColumnInfoCollection::GetCount() { return static_cast<int32_t>(fDictionary.size()); }

Ref<IColumnSettings> TColumnInfoCollection::GetItem(const TMediaType& pKey) {
  auto it = fDictionary.find(pKey);
  // Callers use this where the medium has to be there; TryGetValue is the way to ask without an
  // exception.
  if (it == fDictionary.end()) throw EInvalidArgumentValue("pMedia", TMediaTypeHelper::ToKey(pKey), "");
  return it->second;
}

void TColumnInfoCollection::Assign(const Ref<IColumnInfoCollection>& pSource) {
  if (!pSource || pSource == Ref<IColumnInfoCollection>(this)) return;
  // Filled aside and swapped in at the end, so an exception while cloning leaves the collection
  // unchanged. Media the source lacks disappear from this one. The settings are new objects, so a
  // reference taken earlier to old settings no longer belongs to the collection.
  std::map<TMediaType, Ref<IColumnSettings>> copy;
  for (TMediaType m : MediaTypesOf({})) {
    Ref<IColumnSettings> settings;
    if (pSource->TryGetValue(m, settings) && settings) copy[m] = CloneSettings(settings);
  }
  fDictionary.swap(copy);
}

bool TColumnInfoCollection::IsVisibleInAnyMedia() {
  return std::any_of(fDictionary.begin(), fDictionary.end(),
                     [](const auto& pair) { return pair.second && pair.second->GetVisible(); });
}

void TColumnInfoCollection::AddDefault(TMediaType pMedia) {
  // Settings that exist already stay untouched, which makes repeated calls harmless.
  if (!fDictionary.contains(pMedia)) fDictionary[pMedia] = Make<TColumnSettings>(DefaultColumnInfo(), pMedia);
}

void TColumnInfoCollection::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  detail::WriteItemSections(pWriter, pPrefix, ClassName(), fDictionary,
                            [&](const auto& pair) { WriteSettingsValues(pWriter, *pair.second); });
}

bool TColumnInfoCollection::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
  if (!pReader.MoveToFirstChild()) return false;
  TReturnToParentSection leaveItems(pReader, true);
  bool result = false;
  // Sections are matched by position and their names are not checked: the first child goes to the
  // first medium of the map, the second to the second. The collection must therefore hold the same
  // media as the one that was written. Reading stops at whichever ends first, the sections or the
  // media.
  for (auto& [medium, settings] : fDictionary) {
    if (ReadSettingsValues(pReader, *settings)) result = true;
    if (!pReader.MoveToNextSibling()) break;
  }
  return result;
}

// ---- TColumn ---------------------------------------------------------------------------------

TColumn::TColumn(const TShellColumnId& pMetaData, TMediaTypes pMediaTypes) : fMetaData(pMetaData) {
  TColumnInfo info = ::kiv::GetColumnInfo(pMetaData);
  fAlignment = info.fAlignment;
  fMedia = Make<TColumnInfoCollection>(info, pMediaTypes);
  // The name column starts fixed on the screen. The media test comes first because GetItem raises
  // when no screen settings were created.
  if (pMetaData == NameColumn() && (pMediaTypes.IsEmpty() || pMediaTypes.Contains(TMediaType::cmScreen)))
    fMedia->GetItem(TMediaType::cmScreen)->SetFixed(true);
}

// The name column's id is only a starting value, to be replaced by ReadProperties or SetMetaData.
TColumn::TColumn(TMediaTypes pMediaTypes)
    : fMedia(Make<TColumnInfoCollection>(DefaultColumnInfo(), pMediaTypes)), fMetaData(NameColumn()) {}

TColumn::TColumn(const Ref<IColumn>& pSource) {
  if (!pSource) throw EArgumentNilException("pSource");
  Assign(pSource);
}

void TColumn::AddMedia(TMediaType pMedia) {
  if (!fMedia) fMedia = Make<TColumnInfoCollection>();
  fMedia->AddDefault(pMedia);
}

void TColumn::Assign(const Ref<IColumn>& pSource) {
  if (!pSource || pSource == Ref<IColumn>(this)) return;
  fAlignment = pSource->GetAlignment();
  fMetaData = pSource->GetMetaData();
  fSanitizeWhenHidden = pSource->GetSanitizeWhenHidden();
  Ref<IColumnInfoCollection> media = pSource->GetMedia();
  if (!media) media = Make<TColumnInfoCollection>();
  // An existing collection is refilled rather than replaced, so whoever holds it sees the new
  // settings. A source without media empties it.
  if (fMedia) fMedia->Assign(media);
  else fMedia = Make<TColumnInfoCollection>(media);
}

std::string TColumn::GetCaption() {
  std::string caption = TMetaDataHelperEx::GetDisplayName(fMetaData);
  // The bracketed part names the value that percentages refer to. It is taken from the options on
  // every call, so the caption follows a change of that option.
  if (TBaseColumInfoProvider::ShouldIncludeRelativeViewType(fMetaData))
    caption +=
        " (" + TMetaDataHelperEx::GetDisplayName(GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent()) + ")";
  return caption;
}

Ref<IColumn> TColumn::Clone() { return Make<TColumn>(Ref<IColumn>(this)); }

void TColumn::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) EnterSection(pWriter, pPrefix, TCreationOption::coIfNotExists);
  TReturnToParentSection leavePrefix(pWriter, !pPrefix.empty());
  pWriter.WriteInteger("Alignment", static_cast<int32_t>(fAlignment));
  Ref<IKIVSerializable> media = Query<IKIVSerializable>(fMedia);
  // A collection that cannot store itself is copied into one that can, and only the copy is
  // written.
  if (!media) media = Make<TColumnInfoCollection>(fMedia);
  media->WriteProperties(pWriter, "Media");
  WriteColumnId(fMetaData, pWriter, "MetaData");
  pWriter.WriteBool("SanitizeWhenHidden", fSanitizeWhenHidden);
}

bool TColumn::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
  // The steps can override each other's verdict. A missing alignment is made good by media that
  // were read, an incomplete id turns the result to false again, and a stored SanitizeWhenHidden
  // makes it true whatever came before.
  bool result = true;
  int32_t alignment = 0;
  // An ordinal outside the enumeration is treated as missing.
  if (pReader.ReadInteger("Alignment", alignment) && alignment >= 0 &&
      alignment <= static_cast<int32_t>(TAlignment::taCenter))
    fAlignment = static_cast<TAlignment>(alignment);
  else result = false;
  if (!fMedia) fMedia = Make<TColumnInfoCollection>();
  if (auto media = Query<IKIVSerializable>(fMedia); media && media->ReadProperties(pReader, "Media")) result = true;
  if (!ReadColumnId(fMetaData, pReader, "MetaData")) result = false;
  if (pReader.ReadBool("SanitizeWhenHidden", fSanitizeWhenHidden)) result = true;
  return result;
}

std::string TColumn::MetaDataToXMLTagName(const TShellColumnId& pMetaData) {
  TViewType viewType;
  if (TMetaDataHelperEx::AsViewType(pMetaData, viewType))
    if (const char* tag = TagOf(viewType)) return tag;
  throw EInvalidArgumentValue("pMetaData", DisplayNameForError(pMetaData), "");
}

bool TColumn::GetViewTypeByXMLTagName(const std::string& pTagName, TShellColumnId& pViewType) {
  // Set before the search, so an unknown tag returns false and leaves the name column in the
  // output.
  pViewType = NameColumn();
  for (TViewType viewType : kXMLTagsReadBack) {
    if (SameTextASCII(pTagName, TagOf(viewType))) {
      pViewType = ViewTypeColumn(viewType);
      return true;
    }
  }
  return false;
}

// ---- TViewTypeColumnsEnumerator --------------------------------------------------------------

TViewTypeColumnsEnumerator::TViewTypeColumnsEnumerator(Ref<TViewTypeColumns> pColumns, TMetaDataArray pColumnsOrder)
    : fColumns(std::move(pColumns)), fColumnsOrder(std::move(pColumnsOrder)) {}

// Null when the position lies outside the order, or when the column was removed from the set after
// the order was copied. Loops over a set should therefore be ready for null.
Ref<IColumn> TViewTypeColumnsEnumerator::GetCurrent() {
  Ref<IColumn> column;
  if (fCurrentIndex >= 0 && static_cast<size_t>(fCurrentIndex) < fColumnsOrder.size())
    fColumns->TryGetValue(fColumnsOrder[static_cast<size_t>(fCurrentIndex)], column);
  return column;
}

bool TViewTypeColumnsEnumerator::MoveNext() {
  // Lets the index run to one past the last column and no further. With three columns the step
  // from 2 to 3 returns false, and the next call returns here with the index still at 3.
  if (static_cast<size_t>(fCurrentIndex + 1) > fColumnsOrder.size()) return false;
  ++fCurrentIndex;
  return static_cast<size_t>(fCurrentIndex) < fColumnsOrder.size();
}

// ---- TViewTypeColumns ------------------------------------------------------------------------

TViewTypeColumns::TViewTypeColumns(TMediaTypes pMediaTypes) : fMediaTypes(pMediaTypes) {
  fColumns.reserve(66);
  InitSortOptions();
}

Ref<IEnumerator<Ref<IColumn>>> TViewTypeColumns::GetEnumerator() {
  // The enumerator gets its own copy of the order, so adding or removing columns during a loop
  // does not disturb the walk.
  return Make<TViewTypeColumnsEnumerator>(Ref<TViewTypeColumns>(this), fColumnIndexAll);
}

Ref<IColumnSettings> TViewTypeColumns::SettingsOf(const Ref<IColumn>& pColumn, TMediaType pMedia) {
  Ref<IColumnSettings> settings;
  if (pColumn)
    if (Ref<IColumnInfoCollection> media = pColumn->GetMedia()) media->TryGetValue(pMedia, settings);
  return settings;
}

// Sorts the visible columns of one medium and keeps the result until the medium changes or
// ResetVisibleOrder runs. Only one medium is cached, so alternating between two rebuilds the order
// each time. When nothing is visible the cache stays empty, and the next call builds again.
void TViewTypeColumns::BuildVisibleOrder(TMediaType pMedia) {
  if (!fColumnOrderVisible.empty() && fCurrentColumnOrderMediaType == pMedia) return;
  struct TCandidate {
    TShellColumnId Column;
    int32_t Order;
  };
  std::vector<TCandidate> candidates;
  for (const TShellColumnId& id : fColumnIndexAll) {
    Ref<IColumnInfoCollection> media = fColumns.at(id)->GetMedia();
    if (!media) throw EInvalidArgumentValue("pMedia", TMediaTypeHelper::ToKey(pMedia), "");
    // Raises when a column has no settings for the medium, so a medium must have been added to the
    // columns before its visible order is asked for.
    Ref<IColumnSettings> settings = media->GetItem(pMedia);
    if (settings->GetVisible()) candidates.push_back({id, settings->GetOrder()});
  }
  TMetaDataArray order;
  order.reserve(candidates.size());
  std::vector<bool> placed(candidates.size(), false);
  for (size_t position = 0; position < candidates.size(); ++position) {
    size_t best = candidates.size();
    // Picks the lowest order not yet placed. The strict comparison leaves equal orders in index
    // sequence: A, B and C with orders 2, 0 and 2 come out as B, A, C.
    for (size_t k = 0; k < candidates.size(); ++k)
      if (!placed[k] && (best == candidates.size() || candidates[k].Order < candidates[best].Order)) best = k;
    if (best == candidates.size()) break;
    placed[best] = true;
    order.push_back(candidates[best].Column);
  }
  fColumnOrderVisible = std::move(order);
  fCurrentColumnOrderMediaType = pMedia;
}

int32_t TViewTypeColumns::GetVisibleCount(TMediaType pMedia) {
  BuildVisibleOrder(pMedia);
  return static_cast<int32_t>(fColumnOrderVisible.size());
}

Ref<IColumnSettings> TViewTypeColumns::GetVisibleColumnSettings(TMediaType pMedia, int32_t pPosition) {
  BuildVisibleOrder(pMedia);
  if (pPosition < 0 || static_cast<size_t>(pPosition) >= fColumnOrderVisible.size())
    throw EArgumentOutOfRangeException(Format("The visible position %d is out of range (%d visible columns)",
                                              {pPosition, static_cast<int32_t>(fColumnOrderVisible.size())}));
  return fColumns.at(fColumnOrderVisible[static_cast<size_t>(pPosition)])->GetMedia()->GetItem(pMedia);
}

Ref<IEnumerable<Ref<IColumn>>> TViewTypeColumns::GetVisibleEnumerator(TMediaType pMedia) {
  BuildVisibleOrder(pMedia);
  // Walks a copy of the cached order, so a reset or a rebuild for another medium does not affect a
  // loop already under way.
  return Make<TViewTypeColumnsEnumerator>(Ref<TViewTypeColumns>(this), fColumnOrderVisible);
}

void TViewTypeColumns::ShowComparisonColumns(TMediaTypes pMediaTypes) {
  Ref<IColumn> change, changePercent;
  if (TryGetValue(ViewTypeColumn(TViewType::vt_SizeChange), change) &&
      TryGetValue(ViewTypeColumn(TViewType::vt_SizeChangePercent), changePercent)) {
    for (TMediaType m : MediaTypesOf(pMediaTypes)) {
      Ref<IColumnSettings> a = SettingsOf(change, m), b = SettingsOf(changePercent, m);
      // Acts only where both columns are hidden; if one of them is visible on a medium, the choice
      // made there is kept.
      if (a && b && !a->GetVisible() && !b->GetVisible()) {
        a->SetVisible(true);
        b->SetVisible(true);
      }
    }
  }
  ResetVisibleOrder();
}

// Nothing to fill in here, because this class has no list of offered columns; TViewTypeListColumns
// overrides it.
void TViewTypeColumns::InitializeColumns(bool) {}

// Clearing is enough, since BuildVisibleOrder takes an empty order as one not built yet.
void TViewTypeColumns::ResetVisibleOrder() { fColumnOrderVisible.clear(); }

void TViewTypeColumns::ClearColumns() {
  fColumns.clear();
  fColumnIndexAll.clear();
  ResetVisibleOrder();
}

void TViewTypeColumns::Assign(const Ref<IViewTypeColumns>& pSource) {
  if (!pSource || pSource == Ref<IViewTypeColumns>(this)) return;
  // The copy is built aside and swapped in, so an exception while cloning leaves this set
  // unchanged. The columns become new objects, while the sort options and media types of this set
  // stay as they are.
  std::unordered_map<TShellColumnId, Ref<IColumn>, TMetaDataHash> columns;
  columns.reserve(66);
  TMetaDataArray index;
  for (Ref<IColumn> column : pSource) {
    if (!column) continue;
    Ref<IColumn> clone = CloneColumn(column);
    // The first column wins when two report the same id; adding the id only then keeps the index
    // free of duplicates and in step with the map.
    if (columns.emplace(clone->GetMetaData(), clone).second) index.push_back(clone->GetMetaData());
  }
  fColumns.swap(columns);
  fColumnIndexAll.swap(index);
  // The columns hidden at start-up are not reached through the interface, so only a source of this
  // class passes them on; any other leaves the list empty.
  auto* source = dynamic_cast<TViewTypeColumns*>(pSource.Get());
  fHiddenAtStartup = source ? source->fHiddenAtStartup : TMetaDataArray{};
  ResetVisibleOrder();
}

// Replaces the width given at construction with one derived from the column's description. A
// described width of 100 gives 160 for touch, 12 characters for text and CSV (12.5 rounded down)
// and 100 for other media.
void TViewTypeColumns::ApplyDefaultWidth(const Ref<IColumn>& pColumn, TMediaType pMedia) {
  Ref<IColumnSettings> settings = SettingsOf(pColumn, pMedia);
  if (!settings) return;
  double width = static_cast<double>(GetColumnInfo(pColumn).fWidth);
  switch (pMedia) {
  case TMediaType::cmTouchUI: settings->SetWidth(RoundToInt32(width * 1.6)); break;
  case TMediaType::cmText:
  case TMediaType::cmCSV: settings->SetWidth(RoundToInt32(std::floor(width / 8))); break;
  default: settings->SetWidth(RoundToInt32(width)); break;
  }
}

void TViewTypeColumns::AddColumnWithDefaults(const TShellColumnId& pColumn, int32_t& pIndex,
                                             TMediaTypes pHiddenMediaTypes, TMediaTypes pMediaTypes,
                                             bool pSanitizeWhenHidden) {
  // A column already in the set keeps its settings, and pIndex does not move, so the next new
  // column takes the place without a gap.
  if (fColumns.contains(pColumn)) return;
  Ref<IColumn> column = Make<TColumn>(pColumn, pMediaTypes);
  column->SetSanitizeWhenHidden(pSanitizeWhenHidden);
  for (TMediaType m : MediaTypesOf(pMediaTypes)) {
    // Present for each of these media, because the column was built with the same set of media
    // just above.
    Ref<IColumnSettings> settings = SettingsOf(column, m);
    settings->SetVisible(!pHiddenMediaTypes.Contains(m));
    settings->SetOrder(pIndex);
    ApplyDefaultWidth(column, m);
  }
  fColumns.emplace(pColumn, column);
  // The index is cut or grown to the number of columns before the id is written. InitializeColumns
  // depends on this: its index already holds all offered ids, shrinks to one with the first column
  // and grows back one by one. pIndex must lie below the new size, else at() raises.
  fColumnIndexAll.resize(fColumns.size());
  fColumnIndexAll.at(static_cast<size_t>(pIndex)) = pColumn;
  ++pIndex;
}

void TViewTypeColumns::AddColumn(const TShellColumnId& pColumn, TMediaTypes pHiddenMediaTypes) {
  // The count before the insertion is the place behind the last column, and it becomes the new
  // column's order on each medium as well.
  int32_t index = GetCount();
  AddColumnWithDefaults(pColumn, index, pHiddenMediaTypes, fMediaTypes, true);
  ResetVisibleOrder();
}

void TViewTypeColumns::AddMediaType(TMediaType pMedia) {
  // An empty set already stands for every medium; including one here would narrow the set to that
  // single medium.
  if (fMediaTypes.IsEmpty()) return;
  fMediaTypes.Include(pMedia);
  for (auto& [id, column] : fColumns) column->AddMedia(pMedia);
  ResetVisibleOrder();
}

// Takes over the columns of pSource and keeps those that only this set has. New columns go to the
// end of the index. Sort options are copied only for media that this set names explicitly.
void TViewTypeColumns::MergeFrom(const Ref<IViewTypeColumns>& pSource) {
  if (!pSource || pSource == Ref<IViewTypeColumns>(this)) return;
  for (Ref<IColumn> column : pSource) {
    if (!column) continue;
    TShellColumnId id = column->GetMetaData();
    auto it = fColumns.find(id);
    if (it != fColumns.end()) {
      // The column object stays and only its contents change, so views that hold it see the merged
      // settings.
      it->second->Assign(column);
    } else {
      fColumns.emplace(id, CloneColumn(column));
      fColumnIndexAll.push_back(id);
    }
  }
  if (!fMediaTypes.IsEmpty())
    for (TMediaType m : MediaTypesOf(fMediaTypes)) fSortOptions[MediaIndex(m)] = pSource->GetSortOptions(m);
  ResetVisibleOrder();
}

bool TViewTypeColumns::TryGetValue(const TShellColumnId& pColumn, Ref<IColumn>& pValue) {
  return LookUp(fColumns, pColumn, pValue);
}

Ref<IColumn> TViewTypeColumns::GetColumn(const TShellColumnId& pColumn) {
  auto it = fColumns.find(pColumn);
  if (it == fColumns.end()) throw EInvalidArgumentValue("pViewType", DisplayNameForError(pColumn), "");
  return it->second;
}

TColumnSortSettings TViewTypeColumns::GetSortOptions(TMediaType pMedia) { return fSortOptions[MediaIndex(pMedia)]; }

void TViewTypeColumns::SetSortOptions(TMediaType pMedia, const TColumnSortSettings& pValue) {
  fSortOptions[MediaIndex(pMedia)] = pValue;
}

Ref<IUIListViewTypeColumnsMapper> TViewTypeColumns::GetMapper() {
  Ref<IUIListViewTypeColumnsMapper> mapper;
  TKivGlobalContainer::TryResolve<IUIListViewTypeColumnsMapper>(mapper, {}, Ref<IViewTypeColumns>(this));
  return mapper;
}

void TViewTypeColumns::InitSortOptions() { fSortOptions.fill(TColumnSortSettings::CreateDefault()); }

// Drops columns that are hidden everywhere and marked for it, and those their provider calls
// invalid, then repairs the orders. Ids are collected first and removed after the loop, because
// RemoveColumns changes the index being walked.
void TViewTypeColumns::Sanitize() {
  TMetaDataArray marked;
  for (const TShellColumnId& id : fColumnIndexAll) {
    const Ref<IColumn>& column = fColumns.at(id);
    Ref<IColumnInfoCollection> media = column->GetMedia();
    if (column->GetSanitizeWhenHidden() && (!media || !media->IsVisibleInAnyMedia())) {
      marked.push_back(id);
      continue;
    }
    Ref<IColumnInfoProvider> provider;
    try {
      TKivGlobalContainer::TryResolve<IColumnInfoProvider>(provider, id.FormatId.ToString());
    } catch (const std::exception&) {
      // A provider that cannot be resolved says nothing about the column, so the column stays.
      continue;
    }
    // Without a provider, or with one that cannot validate, the column is kept as well; only an
    // explicit invalid verdict marks it.
    if (auto validator = Query<IValueValidator<TShellColumnId>>(provider)) {
      validator->SetValue(id);
      if (!validator->IsValid()) marked.push_back(id);
    }
  }
  RemoveColumns(marked);
  NormalizeOrders();
}

// Takes columns out and closes the gap on each medium. With orders 0, 1, 2 and 3, removing the
// column at 1 moves 2 to 1 and 3 to 2. Ids that are not in the set are skipped.
void TViewTypeColumns::RemoveColumns(const TMetaDataArray& pColumns) {
  if (pColumns.empty() || fColumns.empty()) return;
  std::vector<TMediaType> media = MediaTypesOf(fMediaTypes);
  for (const TShellColumnId& id : pColumns) {
    auto removed = fColumns.find(id);
    if (removed == fColumns.end()) continue;
    for (TMediaType m : media) {
      Ref<IColumnSettings> removedSettings = SettingsOf(removed->second, m);
      if (!removedSettings) continue;
      int32_t order = removedSettings->GetOrder();
      for (auto& [otherId, other] : fColumns) {
        Ref<IColumnSettings> settings = SettingsOf(other, m);
        // The column being removed is still in the map here, but its own order is not greater than
        // itself, so it is left alone.
        if (settings && settings->GetOrder() > order) settings->SetOrder(settings->GetOrder() - 1);
      }
    }
    // Erased only after all media are done, since the loops above read the removed column's
    // settings.
    fColumns.erase(removed);
  }
  fColumnIndexAll = TMetaDataArrayHelper::Subtract(fColumnIndexAll, pColumns);
  ResetVisibleOrder();
}

// Gives every column a place of its own per medium. Each order claims a slot in an array as long
// as the index; orders outside it and orders already claimed are what trigger a renumbering.
void TViewTypeColumns::NormalizeOrders() {
  const TShellColumnId invalid{};
  for (TMediaType m : MediaTypesOf(fMediaTypes)) {
    TMetaDataArray slots(fColumnIndexAll.size(), invalid);
    bool changed = false;
    for (const TShellColumnId& id : fColumnIndexAll) {
      Ref<IColumnSettings> settings = SettingsOf(fColumns.at(id), m);
      if (!settings) continue;
      int32_t order = settings->GetOrder();
      if (order < 0 || static_cast<size_t>(order) >= slots.size()) {
        slots.push_back(id);
        changed = true;
      } else if (!(slots[static_cast<size_t>(order)] == invalid)) {
        // A taken slot puts the column right behind the holder and shifts the rest. With A and B
        // both at 0, A takes slot 0 and B is inserted at slot 1.
        slots.insert(slots.begin() + order + 1, id);
        changed = true;
      } else {
        slots[static_cast<size_t>(order)] = id;
      }
    }
    // If all columns have settings for the medium, then n orders that are in range and distinct
    // are exactly 0 to n - 1, so nothing needs rewriting.
    if (!changed) continue;
    slots = TMetaDataArrayHelper::Distinct(slots);
    for (size_t i = 0; i < slots.size(); ++i) SettingsOf(fColumns.at(slots[i]), m)->SetOrder(static_cast<int32_t>(i));
    ResetVisibleOrder();
  }
}

TColumnInfo TViewTypeColumns::GetColumnInfo(const Ref<IColumn>& pColumn) {
  return ::kiv::GetColumnInfo(pColumn->GetMetaData());
}

TMediaType TViewTypeColumns::DefaultMediaType() {
  TDefaultScreenMediaTypeProvider provider;
  {
    // Only the copy is made under the lock. The provider is called after the release, so it may
    // take its time or even set a new provider without blocking on this mutex.
    std::lock_guard lock(gProviderLock);
    provider = ScreenMediaTypeProvider();
  }
  return provider ? provider() : TMediaType::cmScreen;
}

void TViewTypeColumns::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) EnterSection(pWriter, pPrefix, TCreationOption::coIfNotExists);
  TReturnToParentSection leavePrefix(pWriter, !pPrefix.empty());
  // Old contents go first; otherwise Item sections from a longer earlier set would remain and be
  // read back as columns.
  pWriter.EraseCurrentSection();
  pWriter.WriteObjectType(ClassName());
  for (const TShellColumnId& id : fColumnIndexAll) {
    // Each column needs a new section although all share one name; reusing an existing Item would
    // write every column over the one before.
    EnterSection(pWriter, "Item", TCreationOption::coAlways);
    TReturnToParentSection leaveItem(pWriter, true);
    SerializableColumn(fColumns.at(id))->WriteProperties(pWriter, "");
  }
  // Has to follow the items: the reader walks the siblings from the first child and ends at the
  // first one not called Item.
  EnterSection(pWriter, "SortOptions", TCreationOption::coAlways);
  TReturnToParentSection leaveSortOptions(pWriter, true);
  // Covers every medium, not just those of the set, because fSortOptions has a slot for each and
  // ReadSortOptions goes through the same list.
  for (TMediaType m : MediaTypesOf({})) {
    EnterSection(pWriter, std::string(EnumName(m)), TCreationOption::coAlways);
    TReturnToParentSection leaveMedium(pWriter, true);
    fSortOptions[MediaIndex(m)].WriteTo(pWriter);
  }
}

// Applied after the stored values, so a column listed in fHiddenAtStartup starts hidden on the
// default medium even if it was stored as visible. Other media keep their stored visibility.
void TViewTypeColumns::HideOnDefaultMedium(const Ref<IColumn>& pColumn) {
  if (!TMetaDataHelperEx::IsIn(pColumn->GetMetaData(), fHiddenAtStartup)) return;
  if (Ref<IColumnSettings> settings = SettingsOf(pColumn, DefaultMediaType())) settings->SetVisible(false);
}

// Places columns without a stored item behind the stored ones, in index sequence. If the last
// stored position is 2, the first missing column gets order 3 and the next one 4, the same on all
// media of the set.
void TViewTypeColumns::OrderMissingColumns(const TMetaDataArray& pLoaded, int32_t pLastPosition) {
  std::vector<TMediaType> media = MediaTypesOf(fMediaTypes);
  int32_t order = pLastPosition + 1;
  for (const TShellColumnId& id : fColumnIndexAll) {
    if (TMetaDataHelperEx::IsIn(id, pLoaded)) continue;
    for (TMediaType m : media)
      if (Ref<IColumnSettings> settings = SettingsOf(fColumns.at(id), m)) settings->SetOrder(order);
    ++order;
  }
}

// Expects the reader to stand on the first child of the set and leaves that level again, so that
// ReadSortOptions can look from the set's own section. Up to as many items as the set has columns
// are merged in the first loop; the second takes the rest. A set that starts empty gets all its
// columns from the second loop.
bool TViewTypeColumns::ReadColumnItems(IOptionsReaderWriter& pReader) {
  bool result = false;
  TReturnToParentSection leaveItems(pReader, true);
  // A set written without columns starts with its sort options; they are no column.
  bool more = pReader.ReadCurrentName() != "SortOptions";
  auto nextItem = [&] { return pReader.MoveToNextSibling() && pReader.ReadCurrentName() == "Item"; };

  // A copy, because the second loop appends to the index while this one stands for the columns the
  // set had before reading.
  const TMetaDataArray known = fColumnIndexAll;
  TMetaDataArray loaded;
  // Without a stored column the orders the set has stay.
  int32_t lastPosition = more ? -1 : static_cast<int32_t>(known.size()) - 1;
  for (size_t i = 0; i < known.size() && more; ++i) {
    Ref<IColumn> column = Make<TColumn>(known[i], fMediaTypes);
    auto serializable = Query<IKIVSerializable>(column);
    // This first read only serves to learn which column the item belongs to, since the items need
    // not come in the order of the set.
    if (serializable->ReadProperties(pReader, "")) result = true;
    TShellColumnId id = MigrateColumnId(column->GetMetaData());
    column->SetMetaData(id);
    auto existing = fColumns.find(id);
    if (existing != fColumns.end()) {
      // Stored values overwrite, values the file lacks keep what the set had.
      column->Assign(existing->second);
      serializable->ReadProperties(pReader, "");
      // Reading again brought back the id as stored, so the migrated one has to be set once more.
      column->SetMetaData(id);
      // Contents are assigned into the existing object instead of replacing it, since views may
      // hold that object.
      existing->second->Assign(column);
      HideOnDefaultMedium(existing->second);
    }
    loaded.push_back(id);
    lastPosition = static_cast<int32_t>(i);
    more = nextItem();
  }
  // Runs when fewer items were stored than the set has columns: with five known and three read,
  // lastPosition is 2, below 4, and the missing ones are ordered from 3. A set stored without
  // items starts at 4 and skips this.
  if (lastPosition < static_cast<int32_t>(known.size()) - 1) OrderMissingColumns(loaded, lastPosition);

  while (more) {
    // No description is known before the id is read, so the column starts with default settings
    // for the media of the set.
    Ref<IColumn> column = Make<TColumn>(fMediaTypes);
    if (Query<IKIVSerializable>(column)->ReadProperties(pReader, "")) result = true;
    TShellColumnId id = MigrateColumnId(column->GetMetaData());
    column->SetMetaData(id);
    HideOnDefaultMedium(column);
    auto existing = fColumns.find(id);
    if (existing != fColumns.end()) {
      // A second item with the same id overwrites the first and adds no new index entry.
      existing->second->Assign(column);
    } else {
      fColumns.emplace(id, column);
      fColumnIndexAll.push_back(id);
    }
    more = nextItem();
  }
  return result;
}

void TViewTypeColumns::ReadSortOptions(IOptionsReaderWriter& pReader) {
  // Sets stored without this section keep their present sort options, and so does a medium without
  // a section of its own.
  if (!pReader.MoveToChildSection("SortOptions", TCreationOption::coNever)) return;
  TReturnToParentSection leaveSortOptions(pReader, true);
  for (TMediaType m : MediaTypesOf({})) {
    if (!pReader.MoveToChildSection(std::string(EnumName(m)), TCreationOption::coNever)) continue;
    TReturnToParentSection leaveMedium(pReader, true);
    // A sort column that is no GUID fails the read like a column id that is none.
    if (std::string guid; pReader.ReadString("SortColumnGUID", guid)) TPresenterIDHelper::StrToGUID(guid);
    // Read into a copy, so a medium whose options cannot be read keeps its former ones untouched.
    TColumnSortSettings settings = fSortOptions[MediaIndex(m)];
    if (settings.ReadFrom(pReader)) fSortOptions[MediaIndex(m)] = settings;
  }
}

bool TViewTypeColumns::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  double stored = pReader.GetLastReadAppVersion();
  // Only the whole part counts: 8.52 gives 8. NaN, infinity and huge values become 0, because
  // casting them to an integer could be undefined.
  int64_t storedMajor = std::isfinite(stored) && std::fabs(stored) < 1e9 ? static_cast<int64_t>(std::trunc(stored)) : 0;
  int64_t runningMajor = TVersion::GetFileVersion({}).fMajor;
  // Sets from more than one major version back are refused: with 9 running, 8 is read and 7 is
  // not. A stored version of 0 or less counts as unknown and is let through.
  if (storedMajor > 0 && runningMajor - storedMajor > 1) return false;

  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
  if (!pReader.MoveToFirstChild()) return false;

  // A stored set that fails half-way leaves the set as it was; the column objects stay the same,
  // since views hold them.
  const TMetaDataArray savedIndex = fColumnIndexAll;
  std::vector<Ref<IColumn>> savedColumns;
  // Cloned rather than referenced, because the read changes the column objects in place and the
  // saved values would change with them.
  for (const TShellColumnId& id : savedIndex) savedColumns.push_back(CloneColumn(fColumns.at(id)));
  const auto savedSortOptions = fSortOptions;
  bool result;
  try {
    result = ReadColumnItems(pReader);
    // Reading may have changed orders and visibility, so an order cached earlier no longer holds.
    ResetVisibleOrder();
    ReadSortOptions(pReader);
  } catch (...) {
    // Puts the saved values back into the same objects. Each saved id is still in the map, because
    // reading adds and changes columns but does not erase them.
    for (size_t i = 0; i < savedIndex.size(); ++i) fColumns.at(savedIndex[i])->Assign(savedColumns[i]);
    // Finds the added columns by comparing the present index with the saved one, so it has to run
    // before the index is restored in the next statement.
    for (const TShellColumnId& id : TMetaDataArrayHelper::Subtract(fColumnIndexAll, savedIndex)) fColumns.erase(id);
    fColumnIndexAll = savedIndex;
    fSortOptions = savedSortOptions;
    ResetVisibleOrder();
    throw;
  }
  return result;
}

// ---- TViewTypeListColumns --------------------------------------------------------------------

TViewTypeListColumns::TViewTypeListColumns(const TMetaDataArray& pAllColumns, const TMetaDataArray& pVisibleColumns)
    : TViewTypeColumns(TMediaTypes{TMediaType::cmScreen}),
      fVisibleColumns(TMetaDataArrayHelper::Distinct(pVisibleColumns)) {
  // The offered ids stand in the index before there are any columns for them. InitializeColumns
  // has to run before code that looks up each index entry in the map, since at() would raise.
  fColumnIndexAll = TMetaDataArrayHelper::Distinct(pAllColumns);
}

Ref<TViewTypeListColumns> TViewTypeListColumns::CreateInstance(const TMetaDataArray& pAllColumns,
                                                               const TMetaDataArray& pVisibleColumns) {
  return Create<TViewTypeListColumns>(pAllColumns, pVisibleColumns);
}

Ref<TViewTypeListColumns> TViewTypeListColumns::CreateFromColumns(const TMetaDataArray& pColumns) {
  // A short list shows everything: three columns are all visible, while from four on only those
  // among the default columns are.
  if (pColumns.size() < 4) return CreateInstance(pColumns, pColumns);
  return CreateInstance(pColumns, GetDefaultColumns());
}

TMetaDataArray TViewTypeListColumns::GetDefaultColumns() {
  using V = TViewType;
  TMetaDataArray columns;
  for (V v : {V::vt_Name, V::vt_DisplayPathWithoutName, V::vt_Size, V::vt_Allocated, V::vt_LastChange, V::vt_LastAccess,
              V::vt_FileType, V::vt_Owner, V::vt_Attributes, V::vt_CreationDate, V::vt_MatchReason})
    columns.push_back(ViewTypeColumn(v));
  return columns;
}

TMetaDataArray TViewTypeListColumns::GetDefaultColumnsForPresenter(const TPresenterID& pPresenterID) {
  auto isPresenter = [&](const char* pKey) {
    TPresenterID id;
    // A key that cannot be parsed matches no presenter, so its special columns are dropped like
    // those of any other view.
    return TPresenterIDHelper::TryParseKey(pKey, id) && id == pPresenterID;
  };
  // Starts from the eleven default columns and takes away what the presenter does not need.
  // TopFilesList loses only the match reason and TemporarySearch only the allocated size; a
  // presenter with none of the three keys loses both and keeps nine.
  TMetaDataArray dropped;
  if (!isPresenter("TopFilesList") && !isPresenter("BiggestSearch"))
    dropped.push_back(ViewTypeColumn(TViewType::vt_Allocated));
  if (!isPresenter("TemporarySearch")) dropped.push_back(ViewTypeColumn(TViewType::vt_MatchReason));
  return TMetaDataArrayHelper::Subtract(GetDefaultColumns(), dropped);
}

// Builds a column for each offered id. A filled set is left alone unless pForce is given, and then
// user changes are discarded in favour of the defaults.
void TViewTypeListColumns::InitializeColumns(bool pForce) {
  if (GetCount() > 0) {
    if (!pForce) return;
    // The ids stay: they are the columns this list offers.
    TMetaDataArray offered = fColumnIndexAll;
    // Clears the index as well, which is why the ids were copied first and are put back
    // afterwards.
    ClearColumns();
    fColumnIndexAll = std::move(offered);
  }
  TMediaType media = DefaultMediaType();
  // Walks a copy, since AddColumnWithDefaults resizes the index while the loop runs.
  const TMetaDataArray offered = fColumnIndexAll;
  int32_t index = 0;
  for (const TShellColumnId& id : offered) {
    // For this argument the empty set hides nothing, unlike the lists of media, where empty means
    // every medium.
    TMediaTypes hidden = TMetaDataHelperEx::IsIn(id, fVisibleColumns) ? TMediaTypes{} : TMediaTypes{media};
    // Passes false for the sanitize flag: a hidden column is still one the list offers, so
    // Sanitize must not drop it just for being hidden.
    AddColumnWithDefaults(id, index, hidden, TMediaTypes{media}, false);
  }
}

} // namespace kiv
