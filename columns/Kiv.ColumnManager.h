// The column catalogue that knows the shell columns and a fixed list of the program's own
// columns. It lists only: choosing a column where nothing is applied (filters, the duplicates
// window) needs no more; the product's manager derives from it to apply choices to a view.
#pragma once

#include "columns/Kiv.ColumnManager.Interfaces.h"
#include "columns/Kiv.Shell.ColumnProvider.h"

#include <vector>

namespace kiv {

class TBaseColumnManager : public TInterfacedObject, public virtual IColumnManager {
public:
  // Repeated and invalid ids are dropped, the first occurrence kept.
  explicit TBaseColumnManager(const TMetaDataArray& pCustomColumns);

  TColumnTypes GetColumnTypes() override { return DoGetColumnTypes(); }
  TColumnInfoArray GetColumns(const TColumnType& pColumnType) override { return DoGetColumns(pColumnType); }
  bool ApplyChange(const TCanonicalColumnInfo& pColumnInfo, bool pVisible) override {
    return DoApplyChange(pColumnInfo, pVisible);
  }
  // Goes on after a change that was already in effect.
  bool ApplyChanges(const TColumnInfoArray& pColumns) override;

  const TMetaDataArray& GetCustomColumns() const noexcept { return fCustomColumns; }

protected:
  // ENotImplemented here: the base knows no view.
  virtual bool DoApplyChange(const TCanonicalColumnInfo& pColumnInfo, bool pVisible);
  // False here.
  virtual bool IsColumnVisible(const TShellColumnId& pColumnId);
  // The folders whose columns are offered: here the system folder.
  virtual std::vector<Ref<IItemIdList>> GetShellColumnFolders();
  // The shell type, then "Miscellaneous" when there are custom columns.
  virtual TColumnTypes DoGetColumnTypes();
  virtual TColumnInfoArray DoGetColumns(const TColumnType& pColumnType);
  virtual Ref<IKivShellColumnProvider> CreateShellColumnProvider();

  TColumnInfoArray GetCustomColumnEntries();
  TColumnInfoArray GetShellColumns();
  [[noreturn]] static void RaiseUnknownColumnType(const TColumnType& pColumnType);

  TMetaDataArray fCustomColumns;

private:
  TColumnInfoArray GetFolderColumns();
  TColumnInfoArray GetPropertySystemColumns();
};

} // namespace kiv
