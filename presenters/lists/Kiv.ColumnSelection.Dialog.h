// The column chooser: the modal "Select visible columns" window over a column catalogue. Every
// column the catalogue offers is listed under its heading with a check box; the search box
// narrows the list as the user types. OK hands back every listed column with the visibility the
// user left it in.
#pragma once

#include "columns/Kiv.ColumnSelection.h"

#include <memory>

class QDialog;
class QWidget;

namespace kiv {

class IColumnManager;

class TColumnSelectionDialog {
public:
  explicit TColumnSelectionDialog(QWidget* pOwner);
  ~TColumnSelectionDialog();

  void RegisterColumns(const TColumnInfoArray& pColumns, const TColumnType& pColType);
  // 1 for OK, 2 for Cancel.
  int ShowModal(QWidget* pOwner);
  TColumnInfoArray GetColumns() const;
  QDialog* Form() const;

  // Lists what the manager offers, and on OK applies the choice to it; true when the view
  // changed.
  static bool Execute(QWidget* pOwner, IColumnManager& pManager);

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
