// The builder's column catalogue as the program registers it: the columns of result lists, and
// a column picked through "More filter types..." becoming an entry of every row.
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.Controls.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "ui/frames/filterbar/Kiv.UI.IntervalPicker.h"
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"
#include "app/main/window/Vastmere.Dependencies.Config.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;
using namespace kiv::window_test;

namespace {

// Follows a column from the program's registration to the rows of the expression builder. The
// column manager and the chooser are static members shared by all builders, so a test that swaps
// the chooser must put the old one back, and the file groups belong to the global options and are
// cleaned up likewise. The rows are worked through their combo boxes, as a user would, and the
// result is read from the same controls. The last test builds a larger filter and saves pictures
// of it.
TShellColumnId Column(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }

TEST(ExpressionBuilderColumns, TheBuilderOffersTheColumnsOfResultLists) {
  ASSERT_TRUE(TExpressionBuilder::ColumnManager);
  ASSERT_TRUE(TExpressionBuilder::ColumnChooser);
  const TMetaDataArray all = ExpressionBuilderMetaData();
  const TMetaDataArray base = TKivBaseListPresenter<Ref<IHierarchicalObject>>::BaseAvailableMetaData();
  const TMetaDataArray more = TKivDetailsListPresenter::GetAdditionallyAvailableMetaData();
  // With the two comparisons below, this shows that the catalogue is the base list followed by the
  // additional one and nothing else. With 20 and 30 columns it must hold 50, and the second part
  // starts at 50 - 30 = 20. The test stops here on a mismatch, because the comparisons could
  // otherwise run past the end.
  ASSERT_EQ(all.size(), base.size() + more.size());
  EXPECT_TRUE(std::equal(base.begin(), base.end(), all.begin()));
  EXPECT_TRUE(std::equal(more.begin(), more.end(), all.end() - static_cast<long>(more.size())));
  // The manager hands out columns by type, so every type is walked and the two columns may turn up
  // under different ones.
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
  // The same expression is used twice to get two rows: one to pick in, the other to show that the
  // new entry reaches rows that were not touched.
  builder.SetExpressionTree(Ref<IExpression>(TExpressionAnd::Combine({a, a}).Get()));
  builder.show();
  TExpressionPanel* row = builder.RootExpressionPanel()->ChildPanels()[0];
  TExpressionPanel* other = builder.RootExpressionPanel()->ChildPanels()[1];
  auto pickOther = [&] {
    const int index = row->TypeSelector()->findText("More filter types...");
    ASSERT_GE(index, 0);
    row->TypeSelector()->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // signal is sent by hand.
    emit row->TypeSelector()->activated(index);
  };
  // The program's chooser opens as "Select filter"; cancelled, the row keeps its entry.
  std::string title;
  // The chooser blocks inside pickOther in its own event loop, so whatever closes it must already
  // be running. The timer ticks every 5 ms, does nothing until a modal dialog is up, then stops,
  // notes the title and cancels. It has no parent and therefore deletes itself.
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

  // Kept so that the program's chooser can be put back after the pick.
  auto chooser = TExpressionBuilder::ColumnChooser;
  Ref<IColumnManager> offered;
  // Stands in for the dialog: the picked column goes out through the reference parameter, and true
  // means that the choice was accepted.
  TExpressionBuilder::ColumnChooser = [&](QWidget*, const Ref<IColumnManager>& pColumns, TShellColumnId& pColumn) {
    offered = pColumns;
    pColumn = Column(TViewType::vt_NameLength);
    return true;
  };
  pickOther();
  // The replacement captures a local variable by reference, so it must not stay installed after
  // this test.
  TExpressionBuilder::ColumnChooser = chooser;
  EXPECT_EQ(offered.Get(), TExpressionBuilder::ColumnManager.Get());
  const std::string caption = TMetaDataHelperEx::GetDisplayName(Column(TViewType::vt_NameLength));
  EXPECT_EQ(row->TypeSelector()->currentText().toStdString(), caption);
  EXPECT_TRUE(dynamic_cast<TKivSpinEditEx*>(row->ValueEditor())) << "a number column";
  // The row held a text column with Contains before, so both the editor and the operator have to
  // change with the column's type.
  EXPECT_EQ(row->OperatorSelector()->GetText(), ">");
  // Every row lists it, just above the separator that closes "More filter types...".
  const int index = other->TypeSelector()->findText(QString::fromStdString(caption));
  // The neighbours are read only for a valid index. If "More filter types..." is entry 12, the
  // caption is 13 and the separator 14.
  ASSERT_GE(index, 0);
  EXPECT_EQ(other->TypeSelector()->itemText(index + 1).toStdString(), TExpressionTypeDummy::SeparatorText());
  EXPECT_EQ(other->TypeSelector()->itemText(index - 1).toStdString(), "More filter types...");
}

// A file group added in the options is offered by the rows once the options report the change.
TEST(ExpressionBuilderColumns, RowsFollowTheFileGroupsOfTheOptions) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  ASSERT_TRUE(options);
  TExpressionBuilder builder;
  builder.SetAvailableExpressions(TAvailableExpressions::Some);
  const std::string first = TExpressionTypeFileGroup::GroupNames().front();
  builder.SetExpressionTree(Ref<IExpression>(TExpressionAnd::Combine(
      {Ref<IExpression>(Make<TFileTypeGroupExpression>(first, TStringOperator::Equals, false).Get())}).Get()));
  builder.show();
  TExpressionPanel* row = builder.RootExpressionPanel()->ChildPanels()[0];
  auto* values = dynamic_cast<QComboBox*>(row->ValueEditor());
  ASSERT_TRUE(values);
  // If the group were there already, the wait below would end at once and prove nothing.
  ASSERT_EQ(values->findText("Blueprints"), -1);
  Ref<IFileTypeGroups> groups = options->GetFileTypes();
  ASSERT_TRUE(groups);
  Ref<IFileTypeGroup> added = Make<TFileTypeGroup>("Blueprints", "*.dwg", "Drawings", "dwg");
  groups->AddGroup(added);
  // Announces the change to the rows. The pointer to the combo box is kept across it, so the box
  // has to be refilled in place and not replaced.
  options->Changed(TUpdateLevel::ualConfigChanged);
  const bool offered = PumpUntil([&] { return values->findText("Blueprints") >= 0; }, std::chrono::seconds(5));
  // The group is taken out before the result is checked, so the global options are restored even
  // when the row never offered it.
  groups->Delete(groups->IndexOf(added));
  options->Changed(TUpdateLevel::ualConfigChanged);
  EXPECT_TRUE(offered);
  EXPECT_EQ(values->currentText().toStdString(), first) << "the chosen group stays chosen";
}

// A picture for people of the Filter page with a nested filter; run by
// docs/screenshot-expression-builder.sh, skipped elsewhere.
TEST(ExpressionBuilderPicture, TheFilterPageWithANestedFilter) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto text = [](const char* pValue, TStringOperator pOperator, TViewType pColumn) {
    return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
        pValue, pOperator, Column(pColumn), false, false, false)).Get());
  };
  // Never shown; clicking its choice is just the way to get the time span for this year.
  TKivDateIntervalPopup popup;
  popup.Choice(TIntervalDefinition::ThisYear)->click();
  Ref<IExpression> disabled = text("backup", TStringOperator::Equals, TViewType::vt_Owner);
  // An inactive expression stays in the tree, so the picture also has a switched-off row.
  disabled->SetActive(false);
  Ref<IExpression> documents = Ref<IExpression>(TExpressionAnd::Combine(
      {Ref<IExpression>(Make<TFileTypeGroupExpression>(TExpressionTypeFileGroup::GroupNames().front(),
                                                       TStringOperator::Equals, false).Get()),
       Ref<IExpression>(Make<TAttributeExpression>(TAttributesHelper::FromNames("Hidden"), true).Get())}).Get());
  Ref<IExpression> recent = Ref<IExpression>(TExpressionOr::Combine(
      {Ref<IExpression>(Make<TTimespanExpression>(popup.GetTimespan(), Column(TViewType::vt_LastChange), false).Get()),
       text("/srv/projects", TStringOperator::StartsWith, TViewType::vt_DisplayPath), documents}).Get());
  // Three levels deep: all of the name, the parent folder, the inactive owner and a group; in that
  // group any of this year's changes, the path, or a further group; in the last both the file type
  // and the Hidden attribute.
  Ref<IExpression> filter = Ref<IExpression>(TExpressionAnd::Combine(
      {text("*.tmp", TStringOperator::NotMatches, TViewType::vt_Name),
       Ref<IExpression>(Make<TParentFolderNameExpression>("cache", TStringOperator::NotEquals, true, false).Get()),
       recent, disabled}).Get());
  // The filter is set on a copy, so the program's own options keep theirs.
  Ref<TGlobalOptions> options = Make<TGlobalOptions>(TGlobalOptions::Instance().Get());
  options->SetExpression(filter);
  int saved = 0;
  for (TUIStyle style : {TUIStyle::Light, TUIStyle::Dark}) {
    TUIStyleManager::Apply(style);
    Ref<TOptionDlg> dialog(new TOptionDlg(options));
    dialog->ReadOptions();
    dialog->resize(1000, 680);
    dialog->show();
    dialog->SelectOptionsPage(dialog->PositionOfPage(TOptDlgMenuPage::odmpFilter));
    // The condition never becomes true, so this simply runs the event loop for half a second to
    // let the page lay itself out and paint before it is grabbed.
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    auto* builder = dialog->findChild<TExpressionBuilder*>("ExpressionBuilder");
    // Reads the filter back from the controls, so each kind of expression used above must survive
    // the way into the rows and out again.
    EXPECT_TRUE(builder->GetExpressionTree()->Equals(filter));
    const std::string name = std::string(dir) + "/expression-builder-" + (style == TUIStyle::Dark ? "dark" : "light") + ".png";
    // save returns false when the file cannot be written, for example when the directory does not
    // exist. Counting lets both styles be tried before the check for 2.
    if (dialog->grab().save(QString::fromStdString(name))) ++saved;
    dialog->hide();
  }
  // The style applies to the whole application and would otherwise stay dark for the tests that
  // follow.
  TUIStyleManager::Apply(TUIStyle::Light);
  EXPECT_EQ(saved, 2);
}

} // namespace
