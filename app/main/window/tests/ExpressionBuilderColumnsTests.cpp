// The builder's column catalogue as the program registers it: the columns of result lists, and
// a column picked through "More filter types..." becoming an entry of every row.
#include "MainWindowTestSupport.h"

#include "Kiv.Enumerators.Interfaces.h"
#include "Kiv.Expressions.Strings.h"
#include "Kiv.Presenter.Details.h"
#include "Kiv.Presenter.Lists.Base.h"
#include "Kiv.UI.ExpressionBuilder.Controls.h"
#include "Kiv.UI.ExpressionBuilder.h"
#include "Kiv.UI.SpinEdit.h"
#include "Vastmere.Dependencies.Config.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;
using namespace kiv::window_test;

namespace {

TShellColumnId Column(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }

TEST(ExpressionBuilderColumns, TheBuilderOffersTheColumnsOfResultLists) {
  ASSERT_TRUE(TExpressionBuilder::ColumnManager);
  ASSERT_TRUE(TExpressionBuilder::ColumnChooser);
  const TMetaDataArray all = ExpressionBuilderMetaData();
  const TMetaDataArray base = TKivBaseListPresenter<Ref<IHierarchicalObject>>::BaseAvailableMetaData();
  const TMetaDataArray more = TKivDetailsListPresenter::GetAdditionallyAvailableMetaData();
  ASSERT_EQ(all.size(), base.size() + more.size());
  EXPECT_TRUE(std::equal(base.begin(), base.end(), all.begin()));
  EXPECT_TRUE(std::equal(more.begin(), more.end(), all.end() - static_cast<long>(more.size())));
  bool name = false, nameLength = false;
  for (const TColumnType& type : TExpressionBuilder::ColumnManager->GetColumnTypes())
    for (const TCanonicalColumnInfo& info : TExpressionBuilder::ColumnManager->GetColumns(type)) {
      name = name || info.ColumnID == Column(TViewType::vt_Name);
      nameLength = nameLength || info.ColumnID == Column(TViewType::vt_NameLength);
    }
  EXPECT_TRUE(name);
  EXPECT_TRUE(nameLength);
}

TEST(ExpressionBuilderColumns, AColumnPickedThroughMoreFilterTypesBecomesAnEntryOfEveryRow) {
  TExpressionBuilder builder;
  builder.SetAvailableExpressions(TAvailableExpressions::All);
  Ref<IExpression> a(Make<TStringExpression>(TStringExpressionParameters::Create(
      "a", TStringOperator::Contains, Column(TViewType::vt_Name), false, false, false)).Get());
  builder.SetExpressionTree(Ref<IExpression>(TExpressionAnd::Combine({a, a}).Get()));
  builder.show();
  TExpressionPanel* row = builder.RootExpressionPanel()->ChildPanels()[0];
  TExpressionPanel* other = builder.RootExpressionPanel()->ChildPanels()[1];
  auto pickOther = [&] {
    const int index = row->TypeSelector()->findText("More filter types...");
    ASSERT_GE(index, 0);
    row->TypeSelector()->setCurrentIndex(index);
    emit row->TypeSelector()->activated(index);
  };
  // The program's chooser opens as "Select filter"; cancelled, the row keeps its entry.
  std::string title;
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [&title, timer] {
    auto* dialog = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    title = dialog->windowTitle().toStdString();
    dialog->reject();
  });
  timer->start();
  pickOther();
  EXPECT_EQ(title, "Select filter");
  EXPECT_EQ(row->TypeSelector()->currentText().toStdString(), "Name");

  auto chooser = TExpressionBuilder::ColumnChooser;
  Ref<IColumnManager> offered;
  TExpressionBuilder::ColumnChooser = [&](QWidget*, const Ref<IColumnManager>& pColumns, TShellColumnId& pColumn) {
    offered = pColumns;
    pColumn = Column(TViewType::vt_NameLength);
    return true;
  };
  pickOther();
  TExpressionBuilder::ColumnChooser = chooser;
  EXPECT_EQ(offered.Get(), TExpressionBuilder::ColumnManager.Get());
  const std::string caption = TMetaDataHelperEx::GetDisplayName(Column(TViewType::vt_NameLength));
  EXPECT_EQ(row->TypeSelector()->currentText().toStdString(), caption);
  EXPECT_TRUE(dynamic_cast<TKivSpinEditEx*>(row->ValueEditor())) << "a number column";
  EXPECT_EQ(row->OperatorSelector()->GetText(), ">");
  // Every row lists it, just above the separator that closes "More filter types...".
  const int index = other->TypeSelector()->findText(QString::fromStdString(caption));
  ASSERT_GE(index, 0);
  EXPECT_EQ(other->TypeSelector()->itemText(index + 1).toStdString(), TExpressionTypeDummy::SeparatorText());
  EXPECT_EQ(other->TypeSelector()->itemText(index - 1).toStdString(), "More filter types...");
}

} // namespace
