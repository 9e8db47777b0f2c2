// The heading under which the column chooser shows a shell column: well-known properties are
// assigned to the shell's property groups, prefix rules place the rest, a few are hidden, and the
// heading is the property group's own title from the property catalogue.
#pragma once

#include "columns/Kiv.ColumnManager.Interfaces.h"

#include <string>
#include <vector>

namespace kiv {

class TShellColumnCategorizer {
public:
  TShellColumnCategorizer() = delete;

  // Empty for a column that is not to be listed; pColType is not consulted.
  static std::string ByShellGroup(const TCanonicalColumnInfo& pColInfo, const TColumnType& pColType);
  // From the canonical name alone: the name up to its last dot, a "System." group translated.
  static std::string ByCanonicalName(const TCanonicalColumnInfo& pColInfo, const TColumnType& pColType);

  // The program's own group of the columns no property group takes; headed "Other Columns".
  static TShellColumnId OtherColumnsGroup();
  // The group key of a column: its table group, else the group of its name's prefix.
  static TShellColumnId GroupOf(const TShellColumnId& pColumnId);
};

} // namespace kiv

namespace kiv {

// One column offered in the column chooser: checked while the user wants it shown. Its heading
// is computed once, from the visibility it was registered with, so ticking it does not move it.
class TColumnInfoSearchBoxItem {
public:
  TColumnInfoSearchBoxItem(const TCanonicalColumnInfo& pColInfo, const TColumnType& pColumnType);

  void SetChecked(bool pValue);
  bool GetChecked() const noexcept { return fChecked; }
  // Choosing the entry asks for the column; the check box stays as it is.
  void Execute() { fColumnInfo.Visible = true; }
  // "Currently visible" for a column shown at registration, else the shell's group of a shell
  // column, else the caption of its kind; empty hides the entry.
  const std::string& GetCategory() const;
  const std::string& GetCaption() const noexcept { return fColumnInfo.Caption; }
  // The kind's hint with "{0}" replaced by the caption.
  std::string GetHint() const;
  bool IsGroupExpanded() const;
  const TCanonicalColumnInfo& GetColumnInfo() const noexcept { return fColumnInfo; }
  const TColumnType& GetColumnType() const noexcept { return fColumnType; }

private:
  TCanonicalColumnInfo fColumnInfo;
  TColumnType fColumnType;
  mutable std::string fCategory = "-";
  bool fChecked = false;
};

// The entries of the column chooser in display order: checked ones first, then by kind (custom
// columns first, shell columns last, other kinds as they were first registered), then by heading.
class TColumnInfoSearcher {
public:
  // Records without caption and columns without heading are left out; the list is sorted again.
  void RegisterColumns(const TColumnInfoArray& pColumns, const TColumnType& pColType);
  // One record per entry, in list order, Visible as the check box was left.
  TColumnInfoArray GetColumns() const;
  std::vector<TColumnInfoSearchBoxItem>& Items() noexcept { return fItems; }
  // The entries whose caption or heading holds the text (letter case ignored); when fewer than
  // three do, also those whose hint holds it. All for an empty text.
  std::vector<size_t> Search(const std::string& pText);

private:
  void AddColumnType(const TColumnType& pColType);
  int TypePosition(const TGUID& pType) const;

  std::vector<TColumnInfoSearchBoxItem> fItems;
  std::vector<TGUID> fColTypes;
};

} // namespace kiv
