// The chooser of a column set's columns for one medium: a row per column with a check box, in the
// medium's stored order; rows are checked, unchecked and moved, and visibility and order are
// written back into the set. Columns the medium always writes are checked and greyed. The chooser
// keeps no column set: the host passes it on every read and write.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QPushButton;
class QTreeWidgetItem;

namespace kiv {

class TListViewEx;

class TColumnsListView : public QWidget {
public:
  // Row states, as the list's state images number them.
  enum TRowState { rsHiddenFixed = 1, rsVisible = 2, rsHidden = 3, rsVisibleFixed = 4 };

  explicit TColumnsListView(QWidget* pParent = nullptr);

  void ApplyFromViewTypeColumns(const Ref<IViewTypeColumns>& pColumns, TMediaType pMedia);
  // True when a column's visibility or order changed.
  bool ApplyToViewTypeColumns(const Ref<IViewTypeColumns>& pColumns, TMediaType pMedia);
  // The column of the first selected row; EInvalidArgumentValue without a selection.
  TShellColumnId GetSelectedMetaData() const;
  bool HasSelection() const;
  void SetListItemsEnabled(bool pEnabled);

  TListViewEx* ColumnList() const { return fList; }
  QPushButton* UpButton() const { return fUp; }
  QPushButton* DownButton() const { return fDown; }
  int RowCount() const;
  std::string RowCaption(int pRow) const;
  TRowState RowState(int pRow) const;
  // A user's edit since the last refill: a row checked, unchecked or moved.
  bool IsModified() const { return fModified; }

  void MoveSelectedUp();
  void MoveSelectedDown();
  void CheckSelected(bool pChecked);

  // After every change of the rows (and once after a refill).
  std::function<void()> OnColumnItemChange;

protected:
  void focusInEvent(QFocusEvent* pEvent) override;

private:
  QTreeWidgetItem* AddRow(const std::string& pCaption, TRowState pState);
  static void SetState(QTreeWidgetItem* pItem, TRowState pState);
  static TRowState StateOf(const QTreeWidgetItem* pItem);
  void ItemChanged(QTreeWidgetItem* pItem);
  void MoveRow(int pFrom, int pTo);
  void Changed();

  TListViewEx* fList;
  QPushButton* fUp;
  QPushButton* fDown;
  std::map<std::string, TShellColumnId> fMetaDataColumnMapper;
  int fUpdating = 0;
  bool fModified = false;
};

} // namespace kiv
