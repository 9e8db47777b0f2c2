/*
 * Shows the columns of one medium as checkable, movable rows and writes visibility and order back
 * on request. ApplyFromViewTypeColumns fills the rows and a map from caption to column id;
 * ApplyToViewTypeColumns and GetSelectedMetaData use that map to get from a row back to its
 * column. Each row carries its state in an item role, with check box, flags and text colour
 * derived from it by SetState. While fUpdating is above zero, ItemChanged ignores the list's
 * signals, so the code's own changes are not taken for clicks. User commands set fModified and end
 * in Changed(), which refreshes the two buttons and notifies the host.
 */
#include "ui/frames/Kiv.UI.ColumnsListView.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "export/ui/Kiv.UI.ListView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace kiv {

namespace {

// Holds the TRowState next to the check box. A click changes only the box, so ItemChanged can
// compare the two to learn what the user did.
constexpr int kStateRole = Qt::UserRole + 1;
// Orders from 0 to this value, both included, are listed; a negative order keeps a column out as
// well.
constexpr int kHighestOrder = 65;

bool IsOneOf(const TShellColumnId& pColumn, std::initializer_list<TViewType> pTypes) {
  return std::any_of(pTypes.begin(), pTypes.end(), [&](TViewType t) { return pColumn == TMetaDataHelper::FromViewType(t); });
}

// The columns these media always write: shown checked and greyed.
bool IsFixed(const TShellColumnId& pColumn, TMediaType pMedia) {
  using enum TViewType;
  if (pMedia == TMediaType::cmXML)
    return IsOneOf(pColumn, {vt_Name, vt_Size, vt_Allocated, vt_Files, vt_Folders, vt_LastChange, vt_Error});
  if (pMedia == TMediaType::cmSQLite)
    return IsOneOf(pColumn, {vt_Name, vt_Size, vt_Allocated, vt_Files, vt_Folders, vt_CreationDate, vt_LastAccess,
                             vt_LastChange, vt_Attributes, vt_Extension, vt_DisplayPath});
  return false;
}

// The XML report holds only the product's own columns, and not all of them.
bool IsListed(const TShellColumnId& pColumn, TMediaType pMedia) {
  using enum TViewType;
  if (pMedia != TMediaType::cmXML) return true;
  return TMetaDataHelper::IsViewType(pColumn) &&
         !IsOneOf(pColumn, {vt_FileType, vt_Version, vt_OfficeAuthor, vt_OfficeLastSaveDate, vt_Hardlinks, vt_MD5, vt_SHA256,
                            vt_Extension, vt_ADS});
}

// Gives null when the column, its media map or the entry for this medium is missing. Callers treat
// null as a column that does not take part and skip it.
Ref<IColumnSettings> SettingsOf(const Ref<IColumn>& pColumn, TMediaType pMedia) {
  Ref<IColumnSettings> settings;
  if (!pColumn || !pColumn->GetMedia() || !pColumn->GetMedia()->TryGetValue(pMedia, settings)) return nullptr;
  return settings;
}

bool IsFixedState(TColumnsListView::TRowState pState) {
  return pState == TColumnsListView::rsHiddenFixed || pState == TColumnsListView::rsVisibleFixed;
}

bool IsVisibleState(TColumnsListView::TRowState pState) {
  return pState == TColumnsListView::rsVisible || pState == TColumnsListView::rsVisibleFixed;
}

} // namespace

TColumnsListView::TColumnsListView(QWidget* pParent) : QWidget(pParent) {
  setObjectName("ColumnsListView");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setMinimumHeight(84);
  auto* buttons = new QWidget(this);
  buttons->setObjectName("UpDownButtonPanel");
  buttons->setFixedWidth(40);
  auto* buttonsLayout = new QVBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  fUp = new QPushButton(buttons);
  fUp->setObjectName("UpButton");
  fUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  fUp->setToolTip("Move the selected column up.");
  fUp->setFixedSize(26, 26);
  fDown = new QPushButton(buttons);
  fDown->setObjectName("DownButton");
  fDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  fDown->setToolTip("Move the selected column down.");
  fDown->setFixedSize(26, 26);
  buttonsLayout->addWidget(fUp);
  buttonsLayout->addWidget(fDown);
  buttonsLayout->addStretch(1);
  layout->addWidget(buttons);

  fList = new TListViewEx(this);
  fList->setObjectName("ColumnList");
  fList->setColumnCount(1);
  fList->setHeaderLabels({"Column"});
  fList->setHeaderHidden(true);
  fList->setRootIsDecorated(false);
  fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fList->setSelectionBehavior(QAbstractItemView::SelectRows);
  fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The row position is what ApplyToViewTypeColumns stores as the order, so the list must not sort
  // the rows by itself.
  fList->setSortingEnabled(false);
  fList->SetAutoResort(false);
  fList->setMinimumSize(64, 64);
  // The one column spans the list.
  fList->header()->setStretchLastSection(true);
  fList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fList->setToolTip("Use the column list to specify which information shall be visible in this list.");
  layout->addWidget(fList, 1);

  // The two commands on the selection, from the list's context menu; fixed rows are left alone.
  fList->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* check = new QAction("&Check Selected", fList);
  check->setObjectName("CheckSelectedAction");
  check->setToolTip("Check all selected items in the list");
  auto* uncheck = new QAction("&Uncheck selected", fList);
  uncheck->setObjectName("UncheckSelectedAction");
  uncheck->setToolTip("Uncheck selected items in the list");
  fList->addAction(check);
  fList->addAction(uncheck);
  connect(check, &QAction::triggered, this, [this] { CheckSelected(true); });
  connect(uncheck, &QAction::triggered, this, [this] { CheckSelected(false); });

  connect(fUp, &QPushButton::clicked, this, [this] { MoveSelectedUp(); });
  connect(fDown, &QPushButton::clicked, this, [this] { MoveSelectedDown(); });
  // This signal comes for changes made by code as well as for clicks, which is why code that calls
  // SetState on listed rows raises fUpdating first.
  connect(fList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* pItem) { ItemChanged(pItem); });
  connect(fList, &QTreeWidget::itemSelectionChanged, this, [this] { Changed(); });
  Changed();
}

// Sets the role and everything visible that follows from it, so the two cannot drift apart. Fixed
// rows lose the user-checkable flag and take the disabled text colour; an empty brush gives other
// rows the default colour back. Several of these calls can emit itemChanged, so raise fUpdating
// around it.
void TColumnsListView::SetState(QTreeWidgetItem* pItem, TRowState pState) {
  pItem->setData(0, kStateRole, static_cast<int>(pState));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!IsFixedState(pState)) flags |= Qt::ItemIsUserCheckable;
  pItem->setFlags(flags);
  pItem->setCheckState(0, IsVisibleState(pState) ? Qt::Checked : Qt::Unchecked);
  const QPalette palette = pItem->treeWidget() ? pItem->treeWidget()->palette() : QPalette();
  pItem->setForeground(0, IsFixedState(pState) ? palette.brush(QPalette::Disabled, QPalette::Text) : QBrush());
}

TColumnsListView::TRowState TColumnsListView::StateOf(const QTreeWidgetItem* pItem) {
  return static_cast<TRowState>(pItem->data(0, kStateRole).toInt());
}

QTreeWidgetItem* TColumnsListView::AddRow(const std::string& pCaption, TRowState pState) {
  // Passing the list as parent appends the row at the end and makes the list its owner.
  auto* item = new QTreeWidgetItem(fList, {QString::fromStdString(pCaption)});
  SetState(item, pState);
  return item;
}

// Refills the list from scratch; a null set leaves it empty. Columns without settings for the
// medium, with an order out of range or not listed for the medium get no row. The refill clears
// fModified, so only later edits count.
void TColumnsListView::ApplyFromViewTypeColumns(const Ref<IViewTypeColumns>& pColumns, TMediaType pMedia) {
  ++fUpdating;
  fList->clear();
  fMetaDataColumnMapper.clear();
  if (pColumns) {
    // One pass over the columns, then in the stored order; orders beyond the highest are not listed.
    std::vector<std::pair<int32_t, Ref<IColumn>>> ordered;
    for (Ref<IColumn> column : Ref<IEnumerable<Ref<IColumn>>>(pColumns.Get())) {
      Ref<IColumnSettings> settings = SettingsOf(column, pMedia);
      if (!settings) continue;
      const int32_t order = settings->GetOrder();
      if (order < 0 || order > kHighestOrder) continue;
      ordered.emplace_back(order, column);
    }
    // Stable, so columns with equal orders keep the order in which the set yields them: orders 3,
    // 1, 3 become 1, then the first 3, then the second.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A disabled list gets only fixed rows, which keep showing whether they are visible but cannot
    // be toggled.
    const bool enabled = fList->isEnabled();
    for (const auto& [order, column] : ordered) {
      const TShellColumnId id = column->GetMetaData();
      if (!IsListed(id, pMedia)) continue;
      const std::string caption = column->GetCaption();
      // The caption is the key that leads from a row back to its column, so it must be unique. A
      // later column with a caption already taken gets no row.
      if (!fMetaDataColumnMapper.emplace(caption, id).second) continue;
      const bool visible = SettingsOf(column, pMedia)->GetVisible();
      TRowState state = visible ? rsVisible : rsHidden;
      // This test comes first, so a column the medium always writes appears checked even if its
      // stored visibility is off.
      if (IsFixed(id, pMedia)) state = rsVisibleFixed;
      else if (!enabled) state = visible ? rsVisibleFixed : rsHiddenFixed;
      AddRow(caption, state);
    }
  }
  --fUpdating;
  fModified = false;
  Changed();
}

// Writes each row's visibility and its index as the order. Gaps close on the way: three rows
// stored with orders 2, 5 and 9 get 0, 1 and 2, and the result is true even if the user touched
// nothing. Columns without a row keep their settings, and rows whose column is missing from the
// passed set are skipped.
bool TColumnsListView::ApplyToViewTypeColumns(const Ref<IViewTypeColumns>& pColumns, TMediaType pMedia) {
  if (!pColumns) return false;
  bool changed = false;
  for (int i = 0; i < fList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = fList->topLevelItem(i);
    const auto mapped = fMetaDataColumnMapper.find(item->text(0).toStdString());
    if (mapped == fMetaDataColumnMapper.end()) continue;
    Ref<IColumn> column;
    if (!pColumns->TryGetValue(mapped->second, column)) continue;
    Ref<IColumnSettings> settings = SettingsOf(column, pMedia);
    if (!settings) continue;
    const bool visible = IsVisibleState(StateOf(item));
    // Setters run only on a real difference, so the result tells whether the set was altered.
    if (settings->GetVisible() != visible) {
      settings->SetVisible(visible);
      changed = true;
    }
    if (settings->GetOrder() != i) {
      settings->SetOrder(i);
      changed = true;
    }
  }
  return changed;
}

bool TColumnsListView::HasSelection() const { return !fList->selectedItems().isEmpty(); }

TShellColumnId TColumnsListView::GetSelectedMetaData() const {
  // Goes through the rows from the top, so with several selected the uppermost counts, not the one
  // clicked first.
  for (int i = 0; i < fList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = fList->topLevelItem(i);
    if (!item->isSelected()) continue;
    const auto mapped = fMetaDataColumnMapper.find(item->text(0).toStdString());
    if (mapped != fMetaDataColumnMapper.end()) return mapped->second;
  }
  throw EInvalidArgumentValue("There was no item selected");
}

void TColumnsListView::SetListItemsEnabled(bool pEnabled) {
  // Keeps ItemChanged out, so switching the rows does not mark the list as modified.
  ++fUpdating;
  for (int i = 0; i < fList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = fList->topLevelItem(i);
    const TRowState state = StateOf(item);
    if (pEnabled) SetState(item, state == rsVisibleFixed ? rsVisible : rsHidden);
    else SetState(item, state == rsVisible ? rsVisibleFixed : rsHiddenFixed);
  }
  --fUpdating;
}

int TColumnsListView::RowCount() const { return fList->topLevelItemCount(); }

// Here and in RowState, pRow must lie between 0 and RowCount() - 1, because topLevelItem returns
// null outside that range.
std::string TColumnsListView::RowCaption(int pRow) const { return fList->topLevelItem(pRow)->text(0).toStdString(); }

TColumnsListView::TRowState TColumnsListView::RowState(int pRow) const { return StateOf(fList->topLevelItem(pRow)); }

// Handles a click on a check box. The role still holds the state before the click, so a difference
// from the box is the user's change, while other item changes end at the comparison. If the
// clicked row belongs to the selection, its new state goes to the other selected rows too: with
// three changeable rows selected, clearing one box hides all three.
void TColumnsListView::ItemChanged(QTreeWidgetItem* pItem) {
  if (fUpdating) return;
  const TRowState was = StateOf(pItem);
  if (IsFixedState(was)) return;
  const TRowState now = pItem->checkState(0) == Qt::Checked ? rsVisible : rsHidden;
  if (now == was) return;
  // SetState emits itemChanged again; without the raised counter each row set here would re-enter
  // this method.
  ++fUpdating;
  SetState(pItem, now);
  // A box of a selected row checks or unchecks the whole selection.
  if (pItem->isSelected())
    for (QTreeWidgetItem* other : fList->selectedItems())
      if (other != pItem && !IsFixedState(StateOf(other))) SetState(other, now);
  // At least one column stays: the row whose unchecking left none is checked again.
  bool anyVisible = false;
  // Fixed visible rows count too, so a medium with columns it always writes never triggers the
  // message.
  for (int i = 0; i < fList->topLevelItemCount() && !anyVisible; ++i) anyVisible = IsVisibleState(StateOf(fList->topLevelItem(i)));
  --fUpdating;
  fModified = true;
  if (!anyVisible && fList->topLevelItemCount() > 0) {
    ++fUpdating;
    SetState(pItem, rsVisible);
    --fUpdating;
    TDialog::Show("At least one column must be selected!", TKivDialogType::dtError, {TKivDialogButton::dbOk},
                  TKivDialogResult::drOk);
  }
  Changed();
}

// Gives all changeable rows of the selection the same state, in one pass under fUpdating, so the
// check for a remaining column runs once, after the last row.
void TColumnsListView::CheckSelected(bool pChecked) {
  ++fUpdating;
  for (QTreeWidgetItem* item : fList->selectedItems())
    if (!IsFixedState(StateOf(item))) SetState(item, pChecked ? rsVisible : rsHidden);
  bool anyVisible = false;
  for (int i = 0; i < fList->topLevelItemCount() && !anyVisible; ++i) anyVisible = IsVisibleState(StateOf(fList->topLevelItem(i)));
  // Checks one row of the selection again. anyVisible deliberately stays false here, as it decides
  // below whether the message is shown once the counter is back down.
  if (!anyVisible && !fList->selectedItems().isEmpty()) SetState(fList->selectedItems().first(), rsVisible);
  --fUpdating;
  fModified = true;
  if (!anyVisible)
    TDialog::Show("At least one column must be selected!", TKivDialogType::dtError, {TKivDialogButton::dbOk},
                  TKivDialogResult::drOk);
  Changed();
}

// Takes the row out and inserts it again, with its state still in the item. pTo is the index after
// the removal. Taking the row out drops its selection, so it is selected again; the loops of both
// move methods test isSelected on the rows as they go.
void TColumnsListView::MoveRow(int pFrom, int pTo) {
  ++fUpdating;
  QTreeWidgetItem* item = fList->takeTopLevelItem(pFrom);
  fList->insertTopLevelItem(pTo, item);
  item->setSelected(true);
  --fUpdating;
}

void TColumnsListView::MoveSelectedUp() {
  if (!HasSelection()) return;
  // Runs from the top so that a selected block moves as one. With A, B, C, D and B and C selected,
  // B first changes places with A, then C with A, giving B, C, A, D. A selected row directly below
  // another selected one stays, so a block already at the top does not move.
  for (int i = 1; i < fList->topLevelItemCount(); ++i)
    if (fList->topLevelItem(i)->isSelected() && !fList->topLevelItem(i - 1)->isSelected()) MoveRow(i, i - 1);
  fModified = true;
  Changed();
}

void TColumnsListView::MoveSelectedDown() {
  if (!HasSelection()) return;
  // Runs from the bottom for the same reason. With A, B, C and A and B selected, B passes C first
  // and then A does, giving C, A, B; from the top, A would find B still selected below it and stay
  // behind.
  for (int i = fList->topLevelItemCount() - 2; i >= 0; --i)
    if (fList->topLevelItem(i)->isSelected() && !fList->topLevelItem(i + 1)->isSelected()) MoveRow(i, i + 1);
  fModified = true;
  Changed();
}

// Up is off while the top row is selected, Down while the bottom row is. Selection changes also
// lead here and fUpdating does not hold them back, so OnColumnItemChange can be called while
// MoveRow is still at work.
void TColumnsListView::Changed() {
  const int count = fList->topLevelItemCount();
  const bool selected = HasSelection();
  fUp->setEnabled(selected && count > 0 && !fList->topLevelItem(0)->isSelected());
  fDown->setEnabled(selected && count > 0 && !fList->topLevelItem(count - 1)->isSelected());
  if (OnColumnItemChange) OnColumnItemChange();
}

void TColumnsListView::focusInEvent(QFocusEvent* pEvent) {
  QWidget::focusInEvent(pEvent);
  // Without a selection the first row becomes current, so the keyboard has a row to start from
  // once the list takes the focus.
  if (!HasSelection() && fList->topLevelItemCount() > 0) fList->setCurrentItem(fList->topLevelItem(0));
  fList->setFocus();
}

} // namespace kiv
