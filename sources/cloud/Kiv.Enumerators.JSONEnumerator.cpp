/*
 * Reads the records in a parsed JSON document as a flat list, column by column. GetResultList
 * gathers them once, taking the array at GetResultPath and passing each element through
 * ExtractResult; Next moves the index, and Field finds a column's value in the current record
 * under the name from GetFieldName. The ReadsAs functions turn that value into text, an integer or
 * a date, and getters without a usable value return something empty or ask the base class. A
 * subclass adapts to another answer format by overriding those three virtual methods. Next must be
 * called before the first record is read.
 */
#include "sources/cloud/Kiv.Enumerators.JSONEnumerator.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>
#include <utility>
#include <vector>

namespace kiv {

namespace {

// Built on the first call and then shared. The order matters for GetMetaData, which takes the
// first match: "createdBy" belongs to two columns, and vt_Owner wins because it comes first.
const std::vector<std::pair<TMetaData, std::string>>& MapperTable() {
  static const std::vector<std::pair<TMetaData, std::string>> table = [] {
    auto vt = [](TViewType pType) { return TMetaDataHelper::FromViewType(pType); };
    return std::vector<std::pair<TMetaData, std::string>>{
        {vt(TViewType::vt_Name), "filename"},         {vt(TViewType::vt_Size), "size"},
        {vt(TViewType::vt_Allocated), "allocated"},   {vt(TViewType::vt_CreationDate), "created"},
        {vt(TViewType::vt_FullPath), "path"},         {vt(TViewType::vt_PathWithoutName), "pathWithoutName"},
        {vt(TViewType::vt_FileType), "filetype"},     {vt(TViewType::vt_LastChange), "LastModifiedTime"},
        {vt(TViewType::vt_LastAccess), "lastAccess"}, {vt(TViewType::vt_Attributes), "attributes"},
        {vt(TViewType::vt_Hardlinks), "hardlinks"},   {vt(TViewType::vt_Owner), "createdBy"},
        {vt(TViewType::vt_MD5), "md5Checksum"},       {vt(TViewType::vt_OfficeAuthor), "createdBy"},
        {TShellColumns::Keywords(), "keywords"},      {TShellColumns::LastSavedBy(), "lastModifiedBy"},
    };
  }();
  return table;
}

// Days between 1601-01-01, where file times start, and 1899-12-30, where date-time numbers do.
constexpr double kDateTimeOffsetDays = 109205.0;
// File times count steps of 100 nanoseconds: 86400 seconds times 10000000.
constexpr double kTicksPerDay = 864000000000.0;

} // namespace

std::string TJSONMapper::GetField(const TMetaData& pMetaData) {
  for (const auto& [column, field] : MapperTable())
    if (column == pMetaData) return field;
  // The empty name makes Field return null without looking at a record.
  return {};
}

// Ignoring letter case holds for this direction only; Field looks names up in a record exactly as
// the table spells them.
std::optional<TMetaData> TJSONMapper::GetMetaData(const std::string& pField) {
  for (const auto& [column, field] : MapperTable())
    if (strcasecmp(field.c_str(), pField.c_str()) == 0) return column;
  return std::nullopt;
}

// A null pointer is allowed here, so a subclass can set fJSONToEnumerate later, but before the
// first call that needs the results.
TKivJSONEnumerator::TKivJSONEnumerator(const nlohmann::json* pJSONObject) : fJSONToEnumerate(pJSONObject) {}

const nlohmann::json& TKivJSONEnumerator::GetResultList() {
  if (fResultList) return *fResultList;
  TDebug::Log("TKivJSONEnumerator.GetResultList: preparing the result list", 1);
  // Set before anything is read, so a failure is remembered as well: later calls return the empty
  // or partial list without trying again.
  fResultList = nlohmann::json::array();
  const nlohmann::json::json_pointer path(GetResultPath());
  // contains is asked first because at raises an exception for a path that does not exist.
  if (!fJSONToEnumerate || !fJSONToEnumerate->contains(path) || !fJSONToEnumerate->at(path).is_array()) {
    TDebug::Log("EJSONException in TKivJSONEnumerator.GetResultList: no array at " + GetResultPath(), -1);
    return *fResultList;
  }
  // A hit without its result object ends the list; the hits before it stay.
  try {
    // Each record is stored as a copy, so once gathered the list no longer depends on the source
    // document.
    for (const nlohmann::json& hit : fJSONToEnumerate->at(path)) fResultList->push_back(ExtractResult(hit));
  } catch (const nlohmann::json::exception& e) {
    TDebug::Log(std::string("EJSONException in TKivJSONEnumerator.GetResultList: ") + e.what(), -1);
    return *fResultList;
  }
  TDebug::Log("TKivJSONEnumerator.GetResultList: result list prepared", -1);
  return *fResultList;
}

const nlohmann::json& TKivJSONEnumerator::GetCurrentObject() {
  const nlohmann::json& list = GetResultList();
  // Both ends need the test: the index starts at -1, and Next leaves it beyond the last record
  // when it returns false.
  if (fCurrentIndex < 0 || static_cast<size_t>(fCurrentIndex) >= list.size())
    throw EArgumentOutOfRangeException("The index " + std::to_string(fCurrentIndex) + " lies outside the results.");
  return list[static_cast<size_t>(fCurrentIndex)];
}

// With two records the index goes to 0 and 1 with true, then to 2 with false.
bool TKivJSONEnumerator::Next() {
  const size_t count = GetResultList().size();
  ++fCurrentIndex;
  return fCurrentIndex >= 0 && static_cast<size_t>(fCurrentIndex) < count;
}

// The result points into the cached list, so it must not be used after the enumerator is gone.
const nlohmann::json* TKivJSONEnumerator::Field(const TMetaData& pColumn) {
  const std::string name = GetFieldName(pColumn);
  if (name.empty()) return nullptr;
  const nlohmann::json& current = GetCurrentObject();
  if (!current.is_object()) return nullptr;
  auto it = current.find(name);
  return it == current.end() ? nullptr : &*it;
}

// Booleans, null, arrays and objects are refused and leave pText as it was; the number 42 reads as
// "42".
bool TKivJSONEnumerator::ReadsAsText(const nlohmann::json& pValue, std::string& pText) {
  if (pValue.is_string()) {
    pText = pValue.get<std::string>();
    return true;
  }
  if (pValue.is_number()) {
    pText = pValue.dump();
    return true;
  }
  return false;
}

bool TKivJSONEnumerator::ReadsAsInteger(const nlohmann::json& pValue, int64_t& pNumber) {
  if (pValue.is_number_integer() || pValue.is_number_unsigned()) {
    pNumber = pValue.is_number_unsigned() ? static_cast<int64_t>(pValue.get<uint64_t>()) : pValue.get<int64_t>();
    return true;
  }
  if (pValue.is_number_float()) {
    // The fraction is cut off, so 12.9 becomes 12.
    pNumber = static_cast<int64_t>(pValue.get<double>());
    return true;
  }
  if (!pValue.is_string()) return false;
  const std::string text = pValue.get<std::string>();
  // Without this test an empty text would pass the check below and read as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so an old error would spoil a
  // good number.
  errno = 0;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be used up: "1024" is accepted, "12kb" is not.
  if (errno != 0 || *end != '\0') return false;
  pNumber = number;
  return true;
}

TKivFileTime TKivJSONEnumerator::ReadsAsDate(const nlohmann::json& pValue) {
  double days = 0;
  if (pValue.is_number()) {
    days = pValue.get<double>();
  } else if (pValue.is_string()) {
    std::string text = pValue.get<std::string>();
    // A comma used for thousands is not understood: "1,234.5" becomes "1.234.5", strtod stops at
    // the second point, and the date stays unset.
    for (char& c : text)
      if (c == ',') c = '.';
    char* end = nullptr;
    days = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') return {};
  } else {
    return {};
  }
  // For 1970-01-01 the number is 25569: 25569 + 109205 gives 134774 days, or 116444736000000000
  // ticks.
  const double ticks = (days + kDateTimeOffsetDays) * kTicksPerDay;
  // strtod also accepts texts such as "inf" and "nan", which are caught here together with dates
  // at or before the start of 1601.
  if (!std::isfinite(ticks) || ticks <= 0 || ticks >= 1.8e19) return {};
  return TKivFileTime::FromUInt64(static_cast<uint64_t>(std::llround(ticks)));
}

// A missing field, an unreadable one and an empty text all give the same empty result, so callers
// cannot tell them apart.
std::string TKivJSONEnumerator::FieldText(const TMetaData& pColumn) {
  std::string text;
  const nlohmann::json* field = Field(pColumn);
  return field && ReadsAsText(*field, text) ? text : std::string();
}

TKivFileTime TKivJSONEnumerator::FieldDate(const TMetaData& pColumn) {
  const nlohmann::json* field = Field(pColumn);
  return field ? ReadsAsDate(*field) : TKivFileTime{};
}

std::string TKivJSONEnumerator::GetObjectName() { return FieldText(Column(TViewType::vt_Name)); }

// Without a path field the path stays empty: the base would build one from the enumerated path,
// which is itself taken from the full path.
std::string TKivJSONEnumerator::GetFullPath() { return FieldText(Column(TViewType::vt_FullPath)); }

std::string TKivJSONEnumerator::GetEnumeratedPath() {
  const std::string path = GetFullPath();
  return path.empty() ? std::string() : TPath::GetTopmostRootpath(path);
}

// Like GetEnumeratedPath, this goes through the virtual GetFullPath, so a subclass that puts the
// path together differently changes both.
std::string TKivJSONEnumerator::GetParentPath() {
  const std::string path = GetFullPath();
  return path.empty() ? std::string() : TPath::GetParentFolder(path);
}

int64_t TKivJSONEnumerator::GetSize() {
  int64_t size = 0;
  const nlohmann::json* field = Field(Column(TViewType::vt_Size));
  // A size given as text, such as "2048", counts too; the base class is asked only when no integer
  // can be read.
  return field && ReadsAsInteger(*field, size) ? size : TBaseHierarchicalEnumerator::GetSize();
}

TKivFileTime TKivJSONEnumerator::GetLastChangeDate() { return FieldDate(Column(TViewType::vt_LastChange)); }

TKivFileTime TKivJSONEnumerator::GetCreationDate() { return FieldDate(Column(TViewType::vt_CreationDate)); }

std::string TKivJSONEnumerator::GetFormattedString(const TMetaData& pViewType) {
  // Before the first Next there is no record and Field would raise an exception for a column with
  // a field name, so the base class answers.
  if (fCurrentIndex >= 0) {
    std::string text;
    const nlohmann::json* field = Field(pViewType);
    if (field && ReadsAsText(*field, text)) return text;
    // A record without its own folder field still shows one, taken from its full path.
    if (pViewType == Column(TViewType::vt_PathWithoutName)) return GetParentPath();
  }
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

int64_t TKivJSONEnumerator::GetPlainValue(const TMetaData& pViewType) {
  int64_t number = 0;
  const nlohmann::json* field = Field(pViewType);
  // Text holding a whole number counts here as well; the base class answers for columns that have
  // no field or no readable integer.
  return field && ReadsAsInteger(*field, number) ? number : TBaseHierarchicalEnumerator::GetPlainValue(pViewType);
}

} // namespace kiv
