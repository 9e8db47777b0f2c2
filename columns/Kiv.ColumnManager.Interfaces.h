// The catalogue behind every command that lets the user choose columns: the kinds of columns that
// exist, the selectable columns of each kind with their current visibility, and the way a choice
// goes back to the view.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <string>
#include <vector>

namespace kiv {

// One kind of column the chooser offers under its own heading.
struct TColumnType {
  // For the statistics kinds also the format id of their column ids.
  TGUID ID;
  std::string Caption;
  // Empty, or a text whose "{0}" the chooser fills with a column's caption.
  std::string Hint;
};

using TColumnTypes = std::vector<TColumnType>;

// One selectable column.
struct TCanonicalColumnInfo {
  TShellColumnId ColumnID;
  // Out of a manager: shown now; back into it: the user wants it shown.
  bool Visible = false;
  std::string Caption;
  // Dotted name by which the column is categorised and searched ("System.Photo.FNumber",
  // "Users.alice").
  std::string CanonicalName;
};

using TColumnInfoArray = std::vector<TCanonicalColumnInfo>;

// The shell columns.
inline constexpr TGUID SHELL_COLUMN_TYPE = GuidOf("{1CED41F1-A91A-42D1-8634-9756EEC09101}");
// The format id of the product's view-type columns and, as a kind, the custom columns.
inline constexpr TGUID PRODUCT_COLUMN_FMTID = GuidOf("{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}");

class IColumnManager : public virtual IInterface {
public:
  static constexpr TGUID IID = GuidOf("{7B320B83-3449-4E0F-90E6-F4B1BF17DE05}");

  virtual TColumnTypes GetColumnTypes() = 0;
  // EInvalidOperation "Unknown column type requested: " + caption for a kind the manager lacks.
  virtual TColumnInfoArray GetColumns(const TColumnType& pColumnType) = 0;
  // True when the view changed.
  virtual bool ApplyChange(const TCanonicalColumnInfo& pColumnInfo, bool pVisible) = 0;
  // Every entry is applied with its own Visible; true when anything changed.
  virtual bool ApplyChanges(const TColumnInfoArray& pColumns) = 0;
};

} // namespace kiv
