#include "app/main/window/Vastmere.Dependencies.Config.h"

#include "presenters/lists/Kiv.ColumnSelection.Dialog.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "columns/Kiv.RaziRovorAzidodovir.ColumnManager.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"

#include <QDialog>

namespace kiv {

TMetaDataArray ExpressionBuilderMetaData() {
  TMetaDataArray result = TKivBaseListPresenter<Ref<IHierarchicalObject>>::BaseAvailableMetaData();
  for (const TMetaData& column : TKivDetailsListPresenter::GetAdditionallyAvailableMetaData()) result.push_back(column);
  return result;
}

namespace {

// The first column the user ticks; the permission columns cannot be tested by a row.
bool ChooseColumn(QWidget* pParent, const Ref<IColumnManager>& pColumns, TShellColumnId& pColumn) {
  TColumnSelectionDialog dialog(pParent);
  dialog.Form()->setWindowTitle("Select filter");
  for (const TColumnType& type : pColumns->GetColumnTypes()) {
    TColumnInfoArray offered;
    for (TCanonicalColumnInfo info : pColumns->GetColumns(type)) {
      if (info.ColumnID == TViewTypeHelper::ToMetaData(TViewType::vt_InheritPermissions) ||
          info.ColumnID == TViewTypeHelper::ToMetaData(TViewType::vt_OwnPermissions))
        continue;
      info.Visible = false;
      offered.push_back(info);
    }
    dialog.RegisterColumns(offered, type);
  }
  if (dialog.ShowModal(pParent) != 1) return false;
  for (const TCanonicalColumnInfo& info : dialog.GetColumns())
    if (info.Visible) {
      pColumn = info.ColumnID;
      return true;
    }
  return false;
}

// "Advanced..." of a list's filter bar: the bar's condition in the filter editor. What comes back
// filters the rows of that list; the scans and their filter stay as they are.
bool EditListFilter(QWidget* pParent, Ref<IExpression>& pCondition) {
  TExpressionDialogParameters parameters;
  parameters.Title = "Rows this list shows (the scans are not changed)";
  parameters.DialogMode = TExpressionDialogMode::OkayCancel;
  parameters.AvailableExpressions = TAvailableExpressions::Many;
  if (pParent) pParent->window()->activateWindow();
  return TExpressionBuilder::ShowDialog(pCondition, parameters) == 1;
}

} // namespace

void RegisterExpressionBuilderColumns() {
  TExpressionBuilder::ColumnManager = Make<TColumnManager>(nullptr, ExpressionBuilderMetaData(), nullptr,
                                                           TMediaType::cmScreen,
                                                           std::vector<TGUID>{SHELL_COLUMN_TYPE, PRODUCT_COLUMN_FMTID});
  TExpressionBuilder::ColumnChooser = ChooseColumn;
  TFilterPanelManager::AdvancedFilter = EditListFilter;
}

// A file's type is the description of its MIME type ("ISO image", "plain text document").
void RegisterFileTypeNames() {
  TShellFileTypeInformation information;
  information.GetTypeName = [](const std::string& pExtension) { return TKivSystemImageList::GetFileType(pExtension); };
  TShellFileTypeInformation::Install(std::move(information));
}

} // namespace kiv
