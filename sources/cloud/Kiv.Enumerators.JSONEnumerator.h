// The hits of a JSON search answer as one flat level of scanned items: the name, path, sizes,
// dates and other columns of each hit are read from fields named by a table of columns.
#pragma once

#include "lib/core/Kiv.MetaData.Helper.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kiv {

class TJSONMapper {
public:
  // The field of a column; empty for a column without one.
  static std::string GetField(const TMetaData& pMetaData);
  // The first column whose field is pField, letter case ignored; none for an unknown field.
  static std::optional<TMetaData> GetMetaData(const std::string& pField);
};

class TKivJSONEnumerator : public TBaseHierarchicalEnumerator {
public:
  // pJSONObject stays the caller's and must outlive the enumerator.
  explicit TKivJSONEnumerator(const nlohmann::json* pJSONObject);

  // The results, gathered on first use; empty when the answer has no array at GetResultPath.
  const nlohmann::json& GetResultList();
  // The current result; EArgumentOutOfRangeException outside the list (also before Next).
  const nlohmann::json& GetCurrentObject();
  bool Next() override;

  std::string GetObjectName() override;
  std::string GetFullPath() override;
  std::string GetEnumeratedPath() override;
  virtual std::string GetParentPath();
  int64_t GetSize() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  TAttributes GetAttributes() override { return TAttributes(); }
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override { return nullptr; }
  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;

protected:
  static TMetaData Column(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }
  virtual std::string GetFieldName(const TMetaData& pColumn) { return TJSONMapper::GetField(pColumn); }
  // A JSON pointer ("/value/0/hitsContainers/0/hits").
  virtual std::string GetResultPath() { return "/value/0/hitsContainers/0/hits"; }
  virtual nlohmann::json ExtractResult(const nlohmann::json& pHit) { return pHit.at("resource").at("fields"); }

  // The field of the column in the current result; null when there is none (or no current one).
  const nlohmann::json* Field(const TMetaData& pColumn);
  static bool ReadsAsText(const nlohmann::json& pValue, std::string& pText);
  static bool ReadsAsInteger(const nlohmann::json& pValue, int64_t& pNumber);
  // A date-time number (days since 1899-12-30, UTC) as a number or as text with "." or "," for
  // the decimals; the unset date when it is neither.
  static TKivFileTime ReadsAsDate(const nlohmann::json& pValue);
  std::string FieldText(const TMetaData& pColumn);
  TKivFileTime FieldDate(const TMetaData& pColumn);
  int32_t CurrentIndex() const noexcept { return fCurrentIndex; }

  const nlohmann::json* fJSONToEnumerate;

private:
  std::optional<nlohmann::json> fResultList;
  int32_t fCurrentIndex = -1;
};

} // namespace kiv
