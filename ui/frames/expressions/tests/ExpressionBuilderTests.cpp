/*
 * Drives the filter expression builder, its operator selector, its dialog and the permissions
 * popup the way a user would, and compares the expression tree read back with one built by hand.
 * Small helpers build conditions and groups; a fixture supplies a fresh builder per test and ways
 * to pick, type and find rows. The usual path is to choose the available set, set a tree, show the
 * widget and let events settle, act on the rows or trigger a command, then read the tree and
 * compare it with Equals. Settling matters because painting builds a row's controls and layout
 * follows later. Dialogs are recorded rather than answered by hand, and files live in temporary
 * directories.
 */
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MainThread.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.Controls.h"
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "ui/frames/filterbar/Kiv.UI.IntervalPicker.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"
#include "ui/frames/filterbar/Kiv.UI.PermissionsFrame.h"
#include "ui/frames/filterbar/Kiv.UI.PermissionsPopup.h"
#include "lib/io/Kiv.IO.Files.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QMimeData>
#include <QDropEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QPixmap>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kiv {
namespace {

using V = TViewType;
using S = TStringOperator;

// Conditions take a column id while the tests name a view type, so the helpers below convert
// through this one place. The builder tests can then write V::vt_Name and still produce the id the
// conditions compare.
TShellColumnId ExpressionBuilderViewCol(V pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }

// Turns a pointer to any condition class into the common Ref type, so that different classes fit
// in one initializer list. The pointer comes from a temporary Ref that lives to the end of the
// full expression, so the object is still held when the second Ref is made.
Ref<IExpression> E(IExpression* p) { return Ref<IExpression>(p); }
Ref<IExpression> BuilderText(V pColumn, S pOperator, const std::string& pValue) {
  // The three flags stay false in every text condition built here. A test that needs an option
  // such as case sensitivity builds its expression directly, as the file content condition further
  // down does.
  return E(Make<TStringExpression>(TStringExpressionParameters::Create(pValue, pOperator, ExpressionBuilderViewCol(pColumn), false,
                                                                       false, false)).Get());
}
// The value is in bytes: the editor text "2 GB" is later expected to equal 2147483648, which is 2
// * 1024 * 1024 * 1024. The 64-bit parameter is needed for that, since the number no longer fits a
// signed 32-bit int.
Ref<IExpression> Size(V pColumn, TOperator pOperator, int64_t pValue) {
  return E(Make<TSizeExpression>(ExpressionBuilderViewCol(pColumn), pOperator, pValue, false).Get());
}
// An empty list is allowed and gives an And group without conditions. Tests use that as the
// expected tree when every row is left out.
Ref<IExpression> And(std::initializer_list<Ref<IExpression>> p) { return E(TExpressionAnd::Combine(p).Get()); }
Ref<IExpression> Or(std::initializer_list<Ref<IExpression>> p) { return E(TExpressionOr::Combine(p).Get()); }

// Alternates between Qt's event loop and the main thread queue, because work done by one can post
// work for the other. A single pass would not do: showing a builder causes a paint, the paint
// builds controls, and the new controls cause another layout. Tests call this before measuring
// heights or looking at lazily built rows.
void BuilderSettle() {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(1));
  }
}

// Each test gets its own builder, so rows, selection and undo state do not carry over from one
// test to the next. The builder stays hidden until Show is called, which lets a test look at the
// rows before any of them has been painted.
class ExpressionBuilder : public ::testing::Test {
protected:
  void SetUp() override {
    fBuilder = std::make_unique<TExpressionBuilder>();
    // The size decides how many rows are painted and therefore built on show, so it is fixed here
    // instead of being left to the platform's default.
    fBuilder->resize(900, 700);
  }
  // Call this after the tree is set when a test touches controls. The settling gives visible rows
  // the paint in which they create their selectors and editors.
  void Show() {
    fBuilder->show();
    BuilderSettle();
  }
  TExpressionPanel* Root() { return fBuilder->RootExpressionPanel(); }
  // Takes the index below pGroup, not below the root. ChildPanels returns a fresh vector, so an
  // index is valid just until rows are added, moved or deleted; at() throws on a bad index instead
  // of reading past the end.
  TExpressionPanel* Row(TExpressionPanel* pGroup, int pIndex) { return pGroup->ChildPanels().at(pIndex); }
  // The user picks an entry of the row's type list.
  static void PickType(TExpressionPanel* pRow, const std::string& pCaption) {
    // A row that has not been painted has no type selector yet, so its controls are created first.
    // Initialize does nothing when they already exist.
    pRow->Initialize();
    TExpressionTypeSelector* selector = pRow->TypeSelector();
    const int index = selector->findText(QString::fromStdString(pCaption));
    // findText gives -1 when the caption is not in the current set. The assertion leaves this
    // helper alone, not the calling test, which then goes on with the row's old type.
    ASSERT_GE(index, 0) << pCaption;
    selector->setCurrentIndex(index);
    // Qt emits activated just for a choice made by the user, so setting the index in code would
    // not send it. Emitting it by hand completes the imitation of a click on the entry.
    emit selector->activated(index);
  }
  static void TypeOperator(TExpressionPanel* pRow, const std::string& pText) {
    QLineEdit* edit = pRow->OperatorSelector()->CaptionEdit();
    // With everything selected, the first key replaces the old operator. The keys arrive one at a
    // time, so the row also sees the unfinished texts: typing ">=" passes through ">" first.
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(pText));
  }
  static void TypeValue(TExpressionPanel* pRow, const std::string& pText) {
    // Works for rows whose value editor is a line edit, as text conditions have. The editor is
    // fetched at each call because choosing another type can put a different widget in its place.
    // Size rows are set through SetValueText instead.
    auto* edit = dynamic_cast<QLineEdit*>(pRow->ValueEditor());
    ASSERT_TRUE(edit);
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(pText));
  }
  std::unique_ptr<TExpressionBuilder> fBuilder;
};

// A tree with a condition of every kind the catalogue offers, some of them disabled and one
// group of the other kind, goes into rows and comes back equal.
TEST_F(ExpressionBuilder, EveryKindOfConditionIsShownAndReadBackEqual) {
  // The timespan is taken from the popup itself after a click on "this week", so the condition
  // holds just what the control yields. A span calculated here could differ from it in its bounds
  // and fail the comparison for the wrong reason.
  TKivDateIntervalPopup popup;
  popup.Choice(TIntervalDefinition::ThisWeek)->click();
  const TTimespan thisWeek = popup.GetTimespan();
  // Deactivated before it goes into the tree, to show that the inactive state travels into the row
  // and back. It ends up at index 11.
  Ref<IExpression> disabled = Size(V::vt_Allocated, TOperator::SmallerOrEqual, 4096);
  disabled->SetActive(false);
  // The name is read from the catalogue of file groups, so the test does not depend on how a group
  // is called. at(1) throws if fewer than two groups are defined.
  const std::string group = TExpressionTypeFileGroup::GroupNames().at(1);
  // The order matters, since later checks address rows by index: 2 is the owner, 6 the creation
  // date, 11 the disabled size, 18 the file content and 21 the Or group. Inserting a condition in
  // the middle shifts these, so new ones are best added with the indices and the count of 22
  // adjusted.
  Ref<IExpression> tree = And({
      BuilderText(V::vt_Name, S::Contains, "report"),
      BuilderText(V::vt_DisplayPath, S::StartsWith, "/srv/data"),
      BuilderText(V::vt_Owner, S::NotEquals, "alice"),
      E(Make<TParentFolderNameExpression>("cache", S::NotEquals, true, false).Get()),
      E(Make<TParentFolderNameExpression>("tmp", S::Equals, false, false).Get()),
      E(Make<TFileTypeGroupExpression>(group, S::NotEquals, false).Get()),
      E(Make<TTimespanExpression>(thisWeek, ExpressionBuilderViewCol(V::vt_CreationDate), false).Get()),
      E(Make<TTimespanExpression>(thisWeek, ExpressionBuilderViewCol(V::vt_LastChange), true).Get()),
      E(Make<TAttributeExpression>(TAttributesHelper::FromNames("Hidden, Archive"), false).Get()),
      BuilderText(V::vt_Extension, S::Equals, "log"),
      Size(V::vt_Size, TOperator::Larger, 1048576),
      disabled,
      E(Make<TNumericExpression>(ExpressionBuilderViewCol(V::vt_PathLength), TOperator::LargerOrEqual, 200, false).Get()),
      E(Make<TNumericExpression>(ExpressionBuilderViewCol(V::vt_Hardlinks), TOperator::NotEqual, 1, false).Get()),
      E(Make<TNumericExpression>(ExpressionBuilderViewCol(V::vt_Files), TOperator::Equal, 0, false).Get()),
      E(Make<TNumericExpression>(ExpressionBuilderViewCol(V::vt_Folders), TOperator::Smaller, 3, false).Get()),
      E(Make<TRecursionLevelExpression>(ExpressionBuilderViewCol(V::vt_DirLevel), TOperator::SmallerOrEqual, 2, false).Get()),
      E(Make<TRecursionLevelExpression>(ExpressionBuilderViewCol(V::vt_DirLevelAbsolute), TOperator::Larger, 4, false).Get()),
      E(Make<TFileContentExpression>(TStringExpressionParameters::CreateForFileContent(
                                         "secret", S::NotContains, {TStringOperatorOption::CaseSensitive}, false))
            .Get()),
      E(Make<TInvalidShortcutExpression>().Get()),
      E(Make<TPermissionExpression>(TPermissionSetting::Create("alice", TAclInheritance::aiAll, 0x1),
                                    TAccessElementTypes{TAccessElementType::aetAccessDenied}, true)
            .Get()),
      Or({BuilderText(V::vt_Name, S::Matches, "*.tmp"), BuilderText(V::vt_Name, S::MatchesRegEx, "^~.*$")}),
  });
  // The largest set is chosen before the tree is shown. With a set lacking an entry for one of
  // these kinds, its row would carry the "kept as it is" error and the check on ValidationError
  // would report it.
  fBuilder->SetAvailableExpressions(TAvailableExpressions::All);
  fBuilder->SetExpressionTree(tree);
  Show();
  ASSERT_EQ(Root()->ChildPanelCount(), 22);
  // A group builds 20 rows at once and this one has 22, so rows 20 and 21 may still be without
  // controls. Building them all means that the values are read back through the editors and not
  // from the stored conditions.
  for (TExpressionPanel* row : Root()->ChildPanels()) row->Initialize();
  for (TExpressionPanel* row : Root()->ChildPanels()) EXPECT_TRUE(row->ValidationError().empty()) << row->ToString();
  Ref<IExpression> back = fBuilder->GetExpressionTree();
  ASSERT_TRUE(back);
  // Equality is judged on the whole tree, so a lost option, operator or active flag fails here.
  // Both trees are printed as XML, because the difference is hard to find otherwise among 22
  // conditions.
  EXPECT_TRUE(back->Equals(tree)) << back->ToXMLString() << "\n----\n" << tree->ToXMLString();
  // The rows show what the conditions hold.
  EXPECT_EQ(Row(Root(), 2)->OperatorSelector()->GetText(), "does not equal");
  // Options are written after the operator in parentheses. That same text can be typed back, which
  // the operator selector's own test covers.
  EXPECT_EQ(Row(Root(), 18)->OperatorSelector()->GetText(), "does not contain (Case sensitive)");
  EXPECT_FALSE(Row(Root(), 11)->Active());
  EXPECT_FALSE(Row(Root(), 11)->ValueEditor()->isEnabled());
  auto* picker = dynamic_cast<TKivIntervalPickerPanel*>(Row(Root(), 6)->ValueEditor());
  ASSERT_TRUE(picker);
  // isHidden is asked rather than isVisible, because the popup is closed at this point and
  // isVisible would be false for both choices. In a row the picker hides the single day choice and
  // keeps the week.
  EXPECT_TRUE(picker->Popup()->Choice(TIntervalDefinition::ThisDay)->isHidden());
  EXPECT_FALSE(picker->Popup()->Choice(TIntervalDefinition::ThisWeek)->isHidden());
  EXPECT_TRUE(Row(Root(), 21)->IsMultiExpressionPanel());
  EXPECT_EQ(Row(Root(), 21)->TypeSelector()->currentText().toStdString(), "Or");
}

// Edited through its controls: a new type, a typed operator, typed values and a row added with
// the group's button.
TEST_F(ExpressionBuilder, EditsThroughTheControlsAreReadBack) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Many);
  fBuilder->SetExpressionTree(And({BuilderText(V::vt_Name, S::Contains, "a"), BuilderText(V::vt_Name, S::Contains, "b")}));
  Show();
  // The counter is compared just with zero at the end. How many notifications an edit causes
  // depends on the number of keys typed, and the test does not rely on it.
  int changes = 0;
  fBuilder->OnChange = [&](TExpressionBuilder*) { ++changes; };
  TExpressionPanel* first = Row(Root(), 0);
  PickType(first, "Size");
  // Choosing another type replaced the text editor by a size editor, so the widget is looked up
  // again after the pick. A pointer kept from before would refer to the old one.
  ASSERT_TRUE(dynamic_cast<TSizeValueEdit*>(first->ValueEditor()));
  EXPECT_EQ(first->OperatorSelector()->GetText(), ">") << "the entry's default operator";
  TypeOperator(first, ">=");
  // The text is parsed with its unit: 2 GB becomes 2147483648 bytes, the number in the expected
  // tree below.
  ASSERT_TRUE(dynamic_cast<TSizeValueEdit*>(first->ValueEditor())->SetValueText("2 GB"));
  TExpressionPanel* second = Row(Root(), 1);
  TypeOperator(second, "ends with");
  TypeValue(second, ".tmp");
  // Another text entry keeps the typed value.
  PickType(second, "File Extension");
  // Name and File Extension both use a text editor, so switching between them leaves the typed
  // ".tmp" in place. The expected tree relies on this, as the value is not typed again.
  EXPECT_EQ(dynamic_cast<QLineEdit*>(second->ValueEditor())->text().toStdString(), ".tmp");
  TypeOperator(second, "does not equal");
  // The button is clicked on the root, so the new row lands at the end of the root group, at index
  // 2.
  QTest::mouseClick(Root()->AddNewButton(), Qt::LeftButton);
  ASSERT_EQ(Root()->ChildPanelCount(), 3);
  TExpressionPanel* third = Row(Root(), 2);
  EXPECT_EQ(third->TypeSelector()->currentText().toStdString(), "Name") << "a new row starts with the Name entry";
  TypeValue(third, "cache");
  EXPECT_GT(changes, 0);

  // The third condition expects Contains although no operator was typed for it: that is what the
  // Name entry starts with. The extension keeps its leading dot, since the builder hands the text
  // back as typed.
  Ref<IExpression> expected = And({Size(V::vt_Size, TOperator::LargerOrEqual, 2147483648),
                                   BuilderText(V::vt_Extension, S::NotEquals, ".tmp"), BuilderText(V::vt_Name, S::Contains, "cache")});
  Ref<IExpression> back = fBuilder->GetExpressionTree();
  EXPECT_TRUE(back->Equals(expected)) << back->ToXMLString();
}

// A value the condition cannot use is shown on its row, which is framed and left out; the
// other rows stay.
TEST_F(ExpressionBuilder, ARowThatDoesNotParseShowsItsErrorAndIsLeftOut) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  fBuilder->SetExpressionTree(And({BuilderText(V::vt_Name, S::MatchesRegEx, "report"), BuilderText(V::vt_Name, S::Contains, "x")}));
  Show();
  TExpressionPanel* row = Row(Root(), 0);
  EXPECT_TRUE(row->IsValid());
  // The pattern opens a group and a character class and closes neither, so it cannot compile as a
  // regular expression. The "report" it replaces was a valid one.
  TypeValue(row, "([a-");
  EXPECT_FALSE(row->IsValid());
  // isVisibleTo asks whether the label would show if its row did, so the answer does not depend on
  // the window's own state or on scrolling.
  EXPECT_TRUE(row->ErrorLabel()->isVisibleTo(row));
  EXPECT_FALSE(row->ErrorLabel()->text().isEmpty());
  EXPECT_FALSE(row->toolTip().isEmpty());
  Ref<IExpression> back = fBuilder->GetExpressionTree();
  EXPECT_TRUE(back->Equals(And({BuilderText(V::vt_Name, S::Contains, "x")}))) << back->ToXMLString();

  // An operator typed that the row does not know.
  TExpressionPanel* other = Row(Root(), 1);
  TypeOperator(other, "nonsense");
  EXPECT_FALSE(other->IsValid());
  // The message repeats the typed text, so the user can see which operator was not understood.
  EXPECT_NE(other->ErrorLabel()->text().toStdString().find("nonsense"), std::string::npos);
  // With both rows invalid the result is an empty And group and not nil. Callers can thus tell "no
  // usable conditions" from a missing tree without a null check here.
  EXPECT_EQ(fBuilder->GetExpressionTree()->ToXMLString(), And({})->ToXMLString());
  // Mended, both come back.
  TypeValue(row, "^rep.*$");
  // Operator captions are matched without regard to case, so "CONTAINS" mends the row. Neither row
  // had lost anything while invalid: correcting the bad part alone brings its condition back.
  TypeOperator(other, "CONTAINS");
  EXPECT_TRUE(row->IsValid());
  EXPECT_FALSE(row->ErrorLabel()->isVisibleTo(row));
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(
      And({BuilderText(V::vt_Name, S::MatchesRegEx, "^rep.*$"), BuilderText(V::vt_Name, S::Contains, "x")})));
}

// A condition no entry offers (a fixed condition of the scan options) is shown as such, marked,
// and handed back unchanged; choosing a kind replaces it.
TEST_F(ExpressionBuilder, AConditionNoEntryOffersIsKeptAsItIs) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  // None of the entries in the type list stands for this kind of condition, so the row has to
  // carry the original expression along instead of describing it with controls.
  Ref<IExpression> fixed = E(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFilesOnly).Get());
  Ref<IExpression> tree = And({fixed, BuilderText(V::vt_Name, S::Contains, "x")});
  fBuilder->SetExpressionTree(tree);
  Show();
  TExpressionPanel* row = Row(Root(), 0);
  EXPECT_TRUE(row->ErrorLabel()->isVisibleTo(row));
  EXPECT_NE(row->ErrorLabel()->text().toStdString().find("kept as it is"), std::string::npos);
  // The error label is visible here and the row is still read back. This differs from a row whose
  // value does not parse, which shows an error and is left out.
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(tree));
  PickType(row, "Owner");
  TypeValue(row, "bob");
  EXPECT_FALSE(row->ErrorLabel()->isVisibleTo(row));
  // Once a type has been picked, the fixed condition is gone for good and the row yields what its
  // controls say. Equals comes from the Owner entry's default operator, as none was typed.
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({BuilderText(V::vt_Owner, S::Equals, "bob"), BuilderText(V::vt_Name, S::Contains, "x")})))
      << fBuilder->GetExpressionTree()->ToXMLString();
}

// A large group builds the controls of its first 20 rows; the others keep their conditions
// until they are painted and are read back unchanged.
TEST_F(ExpressionBuilder, RowsBuildTheirControlsLazilyTwentyPerGroup) {
  auto group = TExpressionOr::Combine({});
  // Every value is different, so a row that returned its neighbour's condition, or a default one,
  // would be noticed in the final comparison.
  for (int i = 0; i < 500; ++i) group->Add(BuilderText(V::vt_Name, S::Equals, "file" + std::to_string(i)));
  Ref<IExpression> tree = And({E(group.Get()), BuilderText(V::vt_Name, S::Contains, "x")});
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  fBuilder->SetExpressionTree(tree);
  // The builder has deliberately not been shown. Painting would build further rows and the count
  // of 20 below would then depend on the window's height.
  TExpressionPanel* orRow = Row(Root(), 0);
  ASSERT_EQ(orRow->ChildPanelCount(), 500);
  int built = 0;
  for (TExpressionPanel* row : orRow->ChildPanels()) built += row->SubControlsInitialized() ? 1 : 0;
  EXPECT_EQ(built, 20);
  // Checks the boundary as well as the sum: indices 0 to 19 are built and 20 is the first that is
  // not, so it is the leading rows that get controls and not some other 20.
  EXPECT_TRUE(Row(orRow, 19)->SubControlsInitialized());
  EXPECT_FALSE(Row(orRow, 20)->SubControlsInitialized());
  // The 480 rows without controls answer from the conditions they were given. Reading the tree is
  // therefore possible at any time, whether or not a row has been seen.
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(tree));
}

// Groups nest, carry their level, spread selection and the active state as the tree says, and
// grow by each row added.
TEST_F(ExpressionBuilder, AGroupTreeKeepsLevelsSizesActiveStateAndSelection) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  Ref<IExpression> tree = And({BuilderText(V::vt_Name, S::Contains, "a"),
                               Or({BuilderText(V::vt_Name, S::Contains, "b"),
                                   And({BuilderText(V::vt_Name, S::Contains, "c"), BuilderText(V::vt_Name, S::Contains, "d")})})});
  fBuilder->SetExpressionTree(tree);
  Show();
  // Rows used below: the root holds "a" and orRow, orRow holds "b" and inner, and inner holds "c"
  // and "d". Levels count from 0 at the root, so "c" is at 3, which is also the maximum level.
  TExpressionPanel* orRow = Row(Root(), 1);
  TExpressionPanel* inner = Row(orRow, 1);
  EXPECT_EQ(Root()->Level(), 0);
  EXPECT_EQ(orRow->Level(), 1);
  EXPECT_EQ(inner->Level(), 2);
  EXPECT_EQ(Row(inner, 0)->Level(), 3);
  EXPECT_EQ(fBuilder->GetMaxLevel(), 3);
  EXPECT_EQ(inner->GetParentPanel(), orRow);
  EXPECT_EQ(Row(inner, 1)->Index(), 1);

  // Selecting a group selects its rows; deselecting it leaves them selected.
  fBuilder->ClearSelection();
  orRow->SetSelected(true);
  EXPECT_TRUE(Row(inner, 1)->Selected());
  // A selected group stands for everything below it, so the list names orRow and not its rows,
  // although they are selected too. Commands working on this list would otherwise handle nested
  // rows twice.
  EXPECT_EQ(fBuilder->GetSelectedPanels(), std::vector<TExpressionPanel*>{orRow});
  orRow->SetSelected(false);
  EXPECT_TRUE(Row(orRow, 0)->Selected());
  // With orRow deselected, the topmost selected rows are "b" and inner; "c" and "d" are again
  // covered by their group. Both belong to orRow, which is why it becomes the parent for new rows.
  EXPECT_EQ(fBuilder->GetSelectedPanels(), (std::vector<TExpressionPanel*>{Row(orRow, 0), inner}));
  EXPECT_EQ(fBuilder->GetInsertionParent(), orRow);

  // A group is active while one of its rows is.
  Row(inner, 0)->SetActive(false);
  // The state travels upwards: with "c" off, inner stays active through "d", and it turns inactive
  // when "d" is switched off as well. Reactivating "c" alone is enough to bring it back.
  EXPECT_TRUE(inner->Active());
  Row(inner, 1)->SetActive(false);
  EXPECT_FALSE(inner->Active());
  Row(inner, 0)->SetActive(true);
  EXPECT_TRUE(inner->Active());
  // Setting a group's state also travels down to every row below it, here across two levels. The
  // root remains active through its first row "a".
  orRow->SetActive(false);
  EXPECT_FALSE(Row(orRow, 0)->Active());
  EXPECT_FALSE(Row(inner, 0)->Active());
  EXPECT_TRUE(Root()->Active()) << "the root keeps its other active row";
  Ref<IExpression> back = fBuilder->GetExpressionTree();
  auto* root = dynamic_cast<TMultiExpression*>(back.Get());
  ASSERT_EQ(root->GetCount(), 2);
  EXPECT_FALSE(root->SubExpressions()[1]->GetActive());
  // GetActiveCount looks at the direct members: of the root's two, just "a" is active. The
  // inactive group is still part of the tree and keeps its conditions.
  EXPECT_EQ(root->GetActiveCount(), 1);
  // Restored so that the steps that follow start from an active tree again.
  orRow->SetActive(true);

  // A row added grows every group above it by its height and the spacing.
  BuilderSettle();
  // The heights are taken after settling, because the state changes above can leave layout work
  // pending. Measured too early, the difference below would include changes that have nothing to
  // do with the new row.
  const int rootHeight = Root()->height(), orHeight = orRow->height();
  fBuilder->ClearSelection();
  inner->SetSelected(true);
  fBuilder->AddNewAction()->trigger();
  BuilderSettle();
  ASSERT_EQ(inner->ChildPanelCount(), 3);
  // 3 is the spacing in pixels between two rows. Since inner lies inside orRow and orRow inside
  // the root, both outer groups must grow by the same amount, the new row's height plus this gap.
  const int grown = Row(inner, 2)->height() + 3;
  EXPECT_EQ(orRow->height() - orHeight, grown);
  EXPECT_EQ(Root()->height() - rootHeight, grown);
  // The enumeration of a group yields its rows, never its button.
  for (TExpressionPanel* row : inner->ChildPanels()) EXPECT_NE(static_cast<QWidget*>(row), inner->AddNewButton());
  EXPECT_TRUE(Row(inner, 0)->ChildPanels().empty());
  // Removing the last row of a group makes it active.
  orRow->SetActive(false);
  fBuilder->DeletePanel(Row(orRow, 0));
  // Index 0 is deleted twice because the remaining row moves up: the first call removes "b", the
  // second removes inner, which by then has become row 0.
  fBuilder->DeletePanel(Row(orRow, 0));
  EXPECT_EQ(orRow->ChildPanelCount(), 0);
  EXPECT_TRUE(orRow->Active());
}

TEST_F(ExpressionBuilder, TheDropMarkerAndTheColumnWidthsFollowTheMouse) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  // The second row is an Or group without members. It serves for the marker of an empty group and,
  // further down, as a row that has no resizable edge.
  fBuilder->SetExpressionTree(And({BuilderText(V::vt_Name, S::Contains, "a"), Or({})}));
  Show();
  TExpressionPanel* row = Row(Root(), 0);
  row->UpdateDragMarker(TDragMarkerState::DragMove, 2);
  // The marker position is a y coordinate in the row: 0 for a drop above, height - 2 for a drop
  // below, and -1 when nothing is marked. The pointer at y 2 lies in the upper half, at height - 1
  // in the lower half.
  EXPECT_EQ(row->DragPosition(), 0);
  row->UpdateDragMarker(TDragMarkerState::DragMove, row->height() - 1);
  EXPECT_EQ(row->DragPosition(), row->height() - 2);
  row->UpdateDragMarker(TDragMarkerState::DragLeave, 0);
  EXPECT_EQ(row->DragPosition(), -1);
  Row(Root(), 1)->UpdateDragMarker(TDragMarkerState::DragEnter, 20);
  EXPECT_EQ(Row(Root(), 1)->DragPosition(), 0) << "an empty group marks its top";

  // Dragging the type selector's right edge far to the left stops at 50 pixels; every row takes
  // the widths on release.
  QWidget* type = row->TypeSelector();
  // QRect's right() is x + width - 1 for historical reasons, so one is added to get the true edge.
  const int edge = type->geometry().right() + 1;
  // The edge can be grabbed from a few pixels to its left, here 3, and the call names the control
  // that would be resized. The group row returns nil at the same place.
  EXPECT_EQ(row->CheckMouseOverResizeArea(edge - 3, 5), type);
  EXPECT_EQ(Row(Root(), 1)->CheckMouseOverResizeArea(edge, 5), nullptr);
  QTest::mousePress(row, Qt::LeftButton, {}, QPoint(edge - 2, 5));
  // The event is made by hand so that it reports the left button as held down during the move,
  // which is what a row sees in a real drag. Its target is 5 pixels right of the selector's left
  // side, far below the minimum width.
  QMouseEvent move(QEvent::MouseMove, QPointF(type->x() + 5, 5), row->mapToGlobal(QPointF(type->x() + 5, 5)),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(row, &move);
  QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(type->x() + 5, 5));
  EXPECT_EQ(type->width(), 50);
  // Just "smaller than the default 100" is checked here. The builder keeps widths for 96 dpi while
  // the control's 50 is in real pixels, so the two numbers agree on a 96 dpi screen alone.
  EXPECT_LT(fBuilder->PanelSizeInformation().ExpressionTypeWidth, 100);
  fBuilder->AddNewAction()->trigger();
  BuilderSettle();
  // The added row is selected and is the sole selected one, so it can be found through the
  // selection without knowing where it was inserted.
  ASSERT_EQ(fBuilder->GetSelectedPanels().size(), 1u);
  EXPECT_EQ(fBuilder->GetSelectedPanels().front()->TypeSelector()->width(), 50) << "a new row takes the widths";
  const int valueWidth = row->ValueEditor()->width();
  TPanelSizeInformation size = fBuilder->PanelSizeInformation();
  size.ValueWidth = 0;
  row->SetPanelSizeInformation(size);
  EXPECT_EQ(row->ValueEditor()->width(), valueWidth) << "a width of 0 leaves the control as it is";
}

// The commands of the toolbar and the menu.
TEST_F(ExpressionBuilder, TheCommandsAddDeleteMoveCombineNegateAndDisable) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  Ref<IExpression> a = BuilderText(V::vt_Name, S::Contains, "a"), b = BuilderText(V::vt_Name, S::Contains, "b");
  fBuilder->SetExpressionTree(And({a, b}));
  Show();
  fBuilder->ClearSelection();
  // The selection stays with the row when it moves: "b" goes from index 1 to 0, and the following
  // move down acts on it again without a new selection.
  Row(Root(), 1)->SetSelected(true);
  fBuilder->MoveUpAction()->trigger();
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({b, a})));
  fBuilder->MoveDownAction()->trigger();
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({a, b})));

  // The caption of the Enable/Disable command depends on the selected rows and is brought up to
  // date when the menu opens. Without this call the test would read the text of the last opening.
  fBuilder->PreparePopupMenu();
  EXPECT_EQ(fBuilder->ActivateDeactivateAction()->text().toStdString(), "Disable");
  fBuilder->ActivateDeactivateAction()->trigger();
  EXPECT_FALSE(Row(Root(), 1)->Active());
  fBuilder->PreparePopupMenu();
  EXPECT_EQ(fBuilder->ActivateDeactivateAction()->text().toStdString(), "Enable");
  fBuilder->ActivateDeactivateAction()->trigger();

  // Negating a text condition swaps its operator for the opposite one, Contains for NotContains,
  // and keeps the value. Row "b" is still the selected one here.
  fBuilder->NegateAction()->trigger();
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({a, BuilderText(V::vt_Name, S::NotContains, "b")})))
      << fBuilder->GetExpressionTree()->ToXMLString();

  fBuilder->ClearSelection();
  Row(Root(), 0)->SetSelected(true);
  fBuilder->AddOrExpressionAction()->trigger();
  TExpressionPanel* group = Row(Root(), 0);
  ASSERT_TRUE(group->IsMultiExpressionPanel());
  EXPECT_EQ(group->TypeSelector()->currentText().toStdString(), "Or");
  // A single row combined with Or gets a companion: "a" plus one empty row, so the user can type
  // the second operand straight away.
  ASSERT_EQ(group->ChildPanelCount(), 2);
  TypeValue(Row(group, 1), "z");
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(
      And({Or({a, BuilderText(V::vt_Name, S::Contains, "z")}), BuilderText(V::vt_Name, S::NotContains, "b")})))
      << fBuilder->GetExpressionTree()->ToXMLString();

  fBuilder->ClearSelection();
  group->SetSelected(true);
  fBuilder->DeleteAction()->trigger();
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({BuilderText(V::vt_Name, S::NotContains, "b")})));
  // Deleting with the root selected leaves the root group with one empty row.
  fBuilder->ClearSelection();
  Root()->SetSelected(true);
  fBuilder->DeleteAction()->trigger();
  EXPECT_EQ(Root()->ChildPanelCount(), 1);
  // The remaining row is empty, and an empty row is not read back, so the tree counts as empty
  // although a row is on screen.
  EXPECT_TRUE(fBuilder->GetExpressionTree()->IsEmpty());

  // Copied and pasted, a row comes back; a clipboard without a filter leaves the rows as they are.
  fBuilder->SetExpressionTree(And({a}));
  fBuilder->ClearSelection();
  Row(Root(), 0)->SetSelected(true);
  fBuilder->CopyToClipboardAction()->trigger();
  fBuilder->PasteFromClipboardAction()->trigger();
  // Copying wraps the row for the clipboard, but pasting does not leave a nested And behind: the
  // pasted condition becomes a direct second child of the root, ready to be edited.
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({a, a}))) << fBuilder->GetExpressionTree()->ToXMLString();
  // The text begins like a filter but breaks off inside a tag. The paste must not clear or add
  // rows before it has read the whole text, hence the unchanged count of 2.
  QApplication::clipboard()->setText("<TContainerExpression><Item");
  fBuilder->PasteFromClipboardAction()->trigger();
  EXPECT_EQ(Root()->ChildPanelCount(), 2);

  // The menu lists the commands in their order.
  QStringList names;
  // Commands are identified by object name and not by caption, since captions are translated or
  // change with the selection, as Enable/Disable does.
  for (QAction* action : fBuilder->PopupMenu()->actions()) names << (action->isSeparator() ? "-" : action->objectName());
  EXPECT_EQ(names.join(",").toStdString(),
            "AddNewAction,DeleteAction,AddAndExpressionAction,AddOrExpressionAction,-,ActivateDeactivateAction,-,"
            "CopyToClipboardAction,PasteFromClipboardAction,ImportAction,ExportAction,NegateAction,-,UndoAction");
}

TEST_F(ExpressionBuilder, ShowingTreesKeepsTheRootAGroup) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  fBuilder->SetExpressionTree(nullptr);
  // A nil tree still shows one empty row, so the user has something to fill in.
  EXPECT_EQ(Root()->ChildPanelCount(), 1);
  Ref<IExpression> single = BuilderText(V::vt_Name, S::Contains, "a");
  fBuilder->SetExpressionTree(single);
  EXPECT_TRUE(Root()->IsMultiExpressionPanel());
  // A lone condition is wrapped, as the root must be a group. What is read back is therefore
  // And({single}) and not the condition that was set.
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({single})));
  // The same tree again changes nothing: rows and selection stay.
  TExpressionPanel* row = Row(Root(), 0);
  row->SetSelected(true);
  fBuilder->SetExpressionTree(And({BuilderText(V::vt_Name, S::Contains, "a")}));
  // Compares the row's address: the tree set is a new object but equal to the one shown, so the
  // rows are kept and with them the selection. Tests that need fresh rows have to set another tree
  // in between.
  EXPECT_EQ(Row(Root(), 0), row);
  EXPECT_TRUE(row->Selected());
  // A new set keeps the tree.
  fBuilder->SetAvailableExpressions(TAvailableExpressions::All);
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({single})));
  // Choosing "More filter types..." with a smaller set switches the builder to all types.
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Simple);
  Show();
  PickType(Row(Root(), 0), "More filter types...");
  EXPECT_EQ(fBuilder->GetAvailableExpressions(), TAvailableExpressions::All);
  Row(Root(), 0)->TypeSelector()->hidePopup();
  // The "More filter types..." entry is a command and not a type, so the row goes back to the Name
  // entry it had. The lasting effect is that the builder now offers all types.
  EXPECT_EQ(Row(Root(), 0)->TypeSelector()->currentText().toStdString(), "Name");
  // A separator brings back the entry chosen before.
  PickType(Row(Root(), 0), "\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014\u2014");
  EXPECT_EQ(Row(Root(), 0)->TypeSelector()->currentText().toStdString(), "Name");
}

TEST(ExpressionOperatorSelector, TypedTextSelectsOperatorAndOptions) {
  TExpressionOperatorSelector selector;
  selector.AddOperator(Make<TStringOperatorWrapper>(S::Contains));
  selector.AddOperator(Make<TStringOperatorWrapper>(S::NotContains));
  selector.AddOptions({TStringOperatorOption::CaseSensitive, TStringOperatorOption::WholeWord});
  // The selector is tested without a row or a builder; it needs nothing but the operators and
  // options it may show.
  selector.SetSelectedOperator(Make<TStringOperatorWrapper>(S::NotContains));
  EXPECT_EQ(selector.GetSelectedOperator()->GetCaption(), "does not contain");
  selector.SetSelectedOperator(nullptr);
  // A nil operator selects the first one added, "contains", and not an empty state, so
  // GetSelectedOperator can be dereferenced afterwards.
  EXPECT_EQ(selector.GetSelectedOperator()->GetCaption(), "contains");
  selector.ApplyOptions({TStringOperatorOption::CaseSensitive, TStringOperatorOption::WholeWord});
  EXPECT_EQ(selector.GetText(), "contains (Case sensitive, Whole word)");
  // Recognised is false when some part of the typed text is unknown. Operator and Options then say
  // what the selector still holds, which is what a row works with while it shows the error.
  struct TCase {
    std::string Typed;
    std::string Operator;
    TStringOperatorOptions Options;
    bool Recognised;
  } cases[] = {
      {"contains (Case sensitive, Whole word)", "contains",
       {TStringOperatorOption::CaseSensitive, TStringOperatorOption::WholeWord}, true},
      {"CONTAINS", "contains", {}, true},
      {"does not contain (whole word)", "does not contain", {TStringOperatorOption::WholeWord}, true},
      {"contains (Case sensitive, Bold)", "contains", {TStringOperatorOption::CaseSensitive}, false},
      {"nonsense (Case sensitive)", "contains", {TStringOperatorOption::CaseSensitive}, false},
  };
  for (const auto& c : cases) {
    // The cases run on one selector, so each starts from the result of the last. "CONTAINS"
    // follows a text with both options and must clear them, as it has no parentheses. "Bold" is
    // dropped while the known option beside it is kept. "nonsense" leaves "contains", which is
    // also what was selected before.
    selector.SetText(c.Typed);
    EXPECT_EQ(selector.GetSelectedOperator()->GetCaption(), c.Operator) << c.Typed;
    EXPECT_EQ(selector.GetSelectedOptions(), c.Options) << c.Typed;
    EXPECT_EQ(selector.IsRecognised(), c.Recognised) << c.Typed;
  }
}


// ---- Editing ---------------------------------------------------------------------------------

// The rows of a tree by their indices below the root ({1, 0}: the first row of the second row).
TExpressionPanel* At(TExpressionBuilder& pBuilder, std::initializer_list<int> pPath) {
  TExpressionPanel* row = pBuilder.RootExpressionPanel();
  // An empty path skips the loop and yields the root. A wrong index throws from at() and thereby
  // fails the test.
  for (int i : pPath) row = row->ChildPanels().at(static_cast<size_t>(i));
  return row;
}

void Select(TExpressionBuilder& pBuilder, std::initializer_list<std::initializer_list<int>> pRows) {
  // The old selection is cleared first, so the rows named are the entire selection. They are
  // selected in the order given, and a drop places rows in that order.
  pBuilder.ClearSelection();
  for (auto path : pRows) At(pBuilder, path)->SetSelected(true);
}

// Every command over a table of layouts: the rows selected, what is done, the tree that results;
// undo then brings back the tree as it was.
TEST_F(ExpressionBuilder, CombineNegateMoveAndDragOverRowLayouts) {
  const auto a = BuilderText(V::vt_Name, S::Contains, "a"), b = BuilderText(V::vt_Name, S::Contains, "b"),
             c = BuilderText(V::vt_Name, S::Contains, "c"), d = BuilderText(V::vt_Name, S::Contains, "d"),
             e = BuilderText(V::vt_Name, S::Contains, "e");
  // The expected counterparts for the negate cases. In a negated Or both members are negated and
  // the Or turns into And, so NOT (d OR e) becomes notD, notE; inside the root And these are read
  // back as two plain members.
  const auto notA = BuilderText(V::vt_Name, S::NotContains, "a"), notD = BuilderText(V::vt_Name, S::NotContains, "d"),
             notE = BuilderText(V::vt_Name, S::NotContains, "e");
  // a, b, c, (d OR e)
  const Ref<IExpression> start = And({a, b, c, Or({d, e})});
  // DropAbove and DropBelow differ in the height at which the rows are dropped on the target.
  // Refused stands for a drop that must be turned down and must leave the tree alone.
  enum class Op { And, Or, Negate, Up, Down, DropAbove, DropBelow, Refused };
  struct TCase {
    const char* Name;
    // Paths of the rows to select, as indices from the root down: {3, 0} is "d", the first row of
    // the Or group, and an empty path is the root itself.
    std::vector<std::vector<int>> Selected;
    Op Operation;
    // Path of the row dropped on. Empty means that the operation takes no target, so the root
    // cannot be named as one in this table.
    std::vector<int> Target;
    // The tree after the operation. For example, "a" and "b" dropped below row 2 leave "c" first,
    // and then follow it in the order they were selected: c, a, b and the group.
    Ref<IExpression> Expected;
  } cases[] = {
      {"two rows into Or", {{1}, {2}}, Op::Or, {}, And({a, Or({b, c}), Or({d, e})})},
      {"the first two into Or", {{0}, {1}}, Op::Or, {}, And({Or({a, b}), c, Or({d, e})})},
      {"rows inside a group", {{3, 0}, {3, 1}}, Op::And, {}, And({a, b, c, Or({And({d, e})})})},
      {"root becomes the operand", {{}}, Op::Or, {}, Or({And({a, b, c, Or({d, e})})})},
      {"negate a condition", {{0}}, Op::Negate, {}, And({notA, b, c, Or({d, e})})},
      // The negated group is an And inside the And: read back as one.
      {"negate a group", {{3}}, Op::Negate, {}, And({a, b, c, notD, notE})},
      {"move up", {{1}, {2}}, Op::Up, {}, And({b, c, a, Or({d, e})})},
      {"move up the first", {{0}}, Op::Up, {}, start},
      {"move down", {{0}}, Op::Down, {}, And({b, a, c, Or({d, e})})},
      {"move down the last", {{3}}, Op::Down, {}, start},
      {"drop above a row", {{2}}, Op::DropAbove, {0}, And({c, a, b, Or({d, e})})},
      {"drop below a row", {{0}}, Op::DropBelow, {2}, And({b, c, a, Or({d, e})})},
      {"two rows below the last", {{0}, {1}}, Op::DropBelow, {2}, And({c, a, b, Or({d, e})})},
      {"drop on a group's top", {{0}, {2}}, Op::DropAbove, {3}, And({b, Or({a, c, d, e})})},
      {"drop on a group's end", {{1}}, Op::DropBelow, {3}, And({a, c, Or({d, e, b})})},
      {"out of a group", {{3, 1}}, Op::DropAbove, {0}, And({e, a, b, c, Or({d})})},
      {"a group into itself", {{3}}, Op::Refused, {3, 0}, start},
      {"the root", {{}}, Op::Refused, {1}, start},
  };
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  Show();
  for (const TCase& c : cases) {
    // Setting an equal tree changes nothing, and after an undo the builder already holds a tree
    // equal to start. Going through nil forces new rows, so that no case inherits the rows, or the
    // undo state tied to them, of the one before.
    fBuilder->SetExpressionTree(nullptr);
    fBuilder->SetExpressionTree(start);
    BuilderSettle();
    fBuilder->ClearSelection();
    for (const auto& path : c.Selected) {
      TExpressionPanel* row = Root();
      for (int i : path) row = row->ChildPanels().at(static_cast<size_t>(i));
      row->SetSelected(true);
    }
    TExpressionPanel* target = nullptr;
    if (!c.Target.empty()) {
      // The target is looked up before the operation, because moving rows changes the indices. The
      // pointer stays with its row while the others move around it.
      target = Root();
      for (int i : c.Target) target = target->ChildPanels().at(static_cast<size_t>(i));
    }
    switch (c.Operation) {
    case Op::And: fBuilder->AddAndExpressionAction()->trigger(); break;
    case Op::Or: fBuilder->AddOrExpressionAction()->trigger(); break;
    case Op::Negate: fBuilder->NegateAction()->trigger(); break;
    case Op::Up: fBuilder->MoveUpAction()->trigger(); break;
    case Op::Down: fBuilder->MoveDownAction()->trigger(); break;
    case Op::DropAbove:
      ASSERT_TRUE(fBuilder->CanDrop(target)) << c.Name;
      // One pixel below the top is in the upper half: the rows go before a condition row, or
      // become the first members when the target is a group.
      fBuilder->DropSelectedPanels(target, 1);
      break;
    case Op::DropBelow:
      ASSERT_TRUE(fBuilder->CanDrop(target)) << c.Name;
      // One pixel above the bottom is in the lower half: the rows go after a condition row, or to
      // the end of a group's members.
      fBuilder->DropSelectedPanels(target, target->height() - 1);
      break;
    case Op::Refused:
      EXPECT_FALSE(fBuilder->CanDrop(target)) << c.Name;
      // The drop is carried out although CanDrop said no, to show that the move itself also
      // refuses. A caller that forgets to ask cannot put a group inside itself or move the root.
      fBuilder->DropSelectedPanels(target, 1);
      break;
    }
    BuilderSettle();
    Ref<IExpression> tree = fBuilder->GetExpressionTree();
    EXPECT_TRUE(tree->Equals(c.Expected)) << c.Name << ": " << tree->ToString();
    // A refused drop has changed nothing, so there is no step of its own to take back. The moves
    // at either end also change nothing, and undo must leave those at the start tree as well.
    if (c.Operation != Op::Refused) {
      fBuilder->UndoAction()->trigger();
      EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(start)) << c.Name << ": undo";
    }
  }
  // One condition combined gets a group of its own with a new empty row that takes the focus.
  fBuilder->SetExpressionTree(And({a, b}));
  Select(*fBuilder, {{1}});
  fBuilder->AddAndExpressionAction()->trigger();
  BuilderSettle();
  TExpressionPanel* group = At(*fBuilder, {1});
  ASSERT_TRUE(group->IsMultiExpressionPanel());
  ASSERT_EQ(group->ChildPanelCount(), 2);
  EXPECT_TRUE(Row(group, 1)->Selected());
  // A condition row switched to "Or" gets its first operand at once.
  PickType(Row(Root(), 0), "Or");
  EXPECT_TRUE(Row(Root(), 0)->IsMultiExpressionPanel());
  // One operand and not two: switching the type does not keep the old condition as a member,
  // whereas the Or command above wraps the existing row and adds another.
  EXPECT_EQ(Row(Root(), 0)->ChildPanelCount(), 1);
}

// A drag over rows marks where the rows would go and refuses a group's own rows.
TEST_F(ExpressionBuilder, DraggingMarksTheDropPlace) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  fBuilder->SetExpressionTree(And({BuilderText(V::vt_Name, S::Contains, "a"), Or({BuilderText(V::vt_Name, S::Contains, "b")})}));
  Show();
  Select(*fBuilder, {{1}});
  // The point may lie below the row's own height; a condition row is returned regardless, as it
  // has no inner rows to search.
  EXPECT_EQ(fBuilder->DropTargetAt(Row(Root(), 0), QPoint(5, 40)), Row(Root(), 0)) << "a condition row is its own target";
  // The Or group is selected, and its member "b" lies inside it. Accepting the drop would make the
  // group its own descendant.
  EXPECT_FALSE(fBuilder->CanDrop(Row(Row(Root(), 1), 0)));
  EXPECT_TRUE(fBuilder->CanDrop(Row(Root(), 0)));
  // Dragged over the lower half of the first row, the rows are marked to go below it and dropped there.
  {
    // The data marks the drag as coming from this builder. It belongs to the test, since the
    // events refer to it without taking it over, and so it must outlive all of them.
    std::unique_ptr<QMimeData> data(fBuilder->CreateRowsMimeData());
    TExpressionPanel* target = Row(Root(), 0);
    const QPointF lower(10, target->height() - 3);
    // A drag enter is also a drag move in Qt, so this one event covers both the acceptance and the
    // placing of the marker.
    QDragEnterEvent move(lower.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(target->DragPosition(), target->height() - 2);
    QDropEvent drop(lower, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    BuilderSettle();
    EXPECT_EQ(target->DragPosition(), -1);
    // The order is unchanged because the group already was below "a". The real move is tested
    // further down, with a drop on the upper half.
    EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({BuilderText(V::vt_Name, S::Contains, "a"), Or({BuilderText(V::vt_Name, S::Contains, "b")})})));
    // A drag of another builder's rows is not taken.
    TExpressionBuilder other;
    // Another builder writes the same kind of data but for itself. Taking it would mean moving
    // rows that this builder does not have.
    std::unique_ptr<QMimeData> foreign(other.CreateRowsMimeData());
    QDragEnterEvent alien(lower.toPoint(), Qt::MoveAction, foreign.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &alien);
    EXPECT_EQ(target->DragPosition(), -1);
    // Dropped at y 2, in the upper half, where an accepted drop would put the group first. The
    // unchanged tree thus proves the refusal, which a drop on the lower half could not.
    QDropEvent alienDrop(QPointF(10, 2), Qt::MoveAction, foreign.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &alienDrop);
    BuilderSettle();
    EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({BuilderText(V::vt_Name, S::Contains, "a"), Or({BuilderText(V::vt_Name, S::Contains, "b")})})));
    // Dropped on the upper half of the first row, the group goes first.
    ASSERT_EQ(fBuilder->GetSelectedPanels().front(), Row(Root(), 1)) << "the moved rows stay selected";
    QDragEnterEvent upper(QPoint(10, 2), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &upper);
    EXPECT_EQ(target->DragPosition(), 0);
    QDropEvent above(QPointF(10, 2), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &above);
    BuilderSettle();
    EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({Or({BuilderText(V::vt_Name, S::Contains, "b")}), BuilderText(V::vt_Name, S::Contains, "a")})));
  }
  // A press and a release on a selected row without a drag leaves that row alone selected.
  Select(*fBuilder, {{0}, {1}});
  // On press it is not yet known whether a drag or a plain click will follow. Both rows stay
  // selected so that both can be dragged, and the release then reduces the selection to the
  // clicked row.
  fBuilder->PanelMouseDown(Row(Root(), 0), Qt::LeftButton, {});
  EXPECT_TRUE(Row(Root(), 1)->Selected()) << "kept for a drag";
  fBuilder->PanelMouseUp(Row(Root(), 0), Qt::LeftButton, {});
  EXPECT_FALSE(Row(Root(), 1)->Selected());
  // Shift-click while the anchor is not selected deselects the range and selects the rest.
  fBuilder->SetExpressionTree(And({BuilderText(V::vt_Name, S::Contains, "1"), BuilderText(V::vt_Name, S::Contains, "2"),
                                   BuilderText(V::vt_Name, S::Contains, "3"), BuilderText(V::vt_Name, S::Contains, "4")}));
  BuilderSettle();
  fBuilder->ClearSelection();
  fBuilder->PanelMouseDown(Row(Root(), 0), Qt::LeftButton, Qt::ControlModifier);
  // The first Ctrl press selects row 0 and the second deselects it, leaving it as the anchor but
  // not selected. Shift on row 1 then gives the range 0 to 1 the anchor's state, false, and rows 2
  // and 3 the opposite.
  fBuilder->PanelMouseDown(Row(Root(), 0), Qt::LeftButton, Qt::ControlModifier);
  fBuilder->PanelMouseDown(Row(Root(), 1), Qt::LeftButton, Qt::ShiftModifier);
  std::vector<bool> selected;
  for (TExpressionPanel* row : Root()->ChildPanels()) selected.push_back(row->Selected());
  EXPECT_EQ(selected, (std::vector<bool>{false, false, true, true}));
}

// The keys act on the focused rows; inside a text field they edit the text.
TEST_F(ExpressionBuilder, KeysDeleteCopyPasteAndMoveRows) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  const auto a = BuilderText(V::vt_Name, S::Contains, "a"), b = BuilderText(V::vt_Name, S::Contains, "b");
  fBuilder->SetExpressionTree(And({a, b}));
  Show();
  // Keyboard focus requires an active window; without it, setFocus would not make the row take the
  // focus and the selection that comes with it.
  fBuilder->activateWindow();
  Row(Root(), 1)->setFocus();
  BuilderSettle();
  EXPECT_TRUE(Row(Root(), 1)->Selected());
  // The point (1, 1) is in the row's margin, so the click reaches the row and not one of the
  // controls on it.
  QTest::mouseClick(Row(Root(), 1), Qt::LeftButton, {}, QPoint(1, 1));
  QTest::keyClick(Row(Root(), 1), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({b, a})));
  QTest::keyClick(Row(Root(), 0), Qt::Key_C, Qt::ControlModifier);
  // The row copied is "b", now at index 0, and the paste adds it at the end of the root: b, a, b.
  QTest::keyClick(Row(Root(), 0), Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({b, a, b}))) << fBuilder->GetExpressionTree()->ToXMLString();
  auto* edit = dynamic_cast<QLineEdit*>(Row(Root(), 1)->ValueEditor());
  ASSERT_TRUE(edit);
  QTest::mouseClick(edit, Qt::LeftButton);
  // The field holds "a", and Delete removes the character after the cursor, so the cursor has to
  // be at the start. The empty field shows that the key was used there, and the count of 3 that no
  // row was deleted.
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(Root()->ChildPanelCount(), 3) << "the text field takes the key";
  EXPECT_TRUE(edit->text().isEmpty());
  QTest::mouseClick(Row(Root(), 0), Qt::LeftButton, {}, QPoint(1, 1));
  BuilderSettle();
  // Confirms that the click left just this row selected. Otherwise the Delete key would remove
  // more than the one row the next count allows for.
  ASSERT_EQ(fBuilder->GetSelectedPanels().size(), 1u);
  QTest::keyClick(Row(Root(), 0), Qt::Key_Delete);
  EXPECT_EQ(Root()->ChildPanelCount(), 2);
  fBuilder->UndoAction()->trigger();
  EXPECT_EQ(Root()->ChildPanelCount(), 3);
}

// ---- Transfer --------------------------------------------------------------------------------

TEST_F(ExpressionBuilder, ExportThenImportRestoresTheTree) {
  test::TTempDir dir;
  // Chosen for what may get lost in a file: wildcards, a path with a colon, groups in groups, and
  // a permission with inheritance and the highest bit of its mask set. That bit is written with an
  // unsigned 1, as it does not fit a signed int.
  const Ref<IExpression> tree = And({BuilderText(V::vt_Name, S::Matches, "*.iso"),
                                     Or({Size(V::vt_Size, TOperator::Larger, 1 << 20),
                                         And({BuilderText(V::vt_DisplayPath, S::StartsWith, "/srv/a:b"),
                                              E(Make<TPermissionExpression>(
                                                    TPermissionSetting::Create("alice", TAclInheritance::aiInheritedOnly,
                                                                               (1u << 31) | (1u << 16)),
                                                    TAccessElementTypes{TAccessElementType::aetAccessDenied}, true)
                                                    .Get())})})});
  fBuilder->SetAvailableExpressions(TAvailableExpressions::All);
  fBuilder->SetExpressionTree(tree);
  Show();
  const std::string file = dir.File("filter.xml");
  fBuilder->ExportToFileName(file);
  const std::string text = TFile::ReadAllText(file);
  // A UTF-8 byte-order mark would put 0xEF first. The cast avoids a comparison with a negative
  // number where char is signed.
  EXPECT_EQ(static_cast<unsigned char>(text.front()), '<') << "no byte-order mark";
  TExpressionBuilder other;
  other.SetAvailableExpressions(TAvailableExpressions::All);
  // The second builder starts with a different filter, so the equality below can come from nothing
  // but the import, which replaces the whole tree.
  other.SetExpressionTree(And({BuilderText(V::vt_Name, S::Contains, "replaced")}));
  other.show();
  BuilderSettle();
  ASSERT_TRUE(other.ImportFromFileName(file));
  BuilderSettle();
  // Builds the controls of the root's rows, so that these conditions pass through the editors
  // before they are compared.
  for (TExpressionPanel* row : other.RootExpressionPanel()->ChildPanels()) row->Initialize();
  Ref<IExpression> back = other.GetExpressionTree();
  EXPECT_TRUE(back->Equals(tree)) << back->ToString() << "\n----\n" << tree->ToString();

  // A text file holds lines of paths; a file that cannot be read says so and changes nothing.
  testing::TDialogRecorder dialogs;
  // Lines of text become one Or of path conditions. As the import replaces the tree, this Or is
  // the root itself and is not wrapped in an And, unlike a paste into an existing tree.
  ASSERT_TRUE(other.ImportFromFileName(dir.Write("paths.txt", "/srv/a\n/srv/b\n")));
  const Ref<IExpression> paths = Or({BuilderText(V::vt_DisplayPath, S::Matches, "/srv/a"), BuilderText(V::vt_DisplayPath, S::Matches, "/srv/b")});
  EXPECT_TRUE(other.GetExpressionTree()->Equals(paths)) << other.GetExpressionTree()->ToString();
  // Three ways to fail: a file that does not exist, a directory in place of a file, and a file
  // that opens but holds nothing. Each must give the same message and keep the two paths loaded
  // before.
  for (const std::string& bad : {dir.File("missing.xml"), dir.Path(), dir.Write("empty.xml", "")}) {
    dialogs->Shown.clear();
    EXPECT_FALSE(other.ImportFromFileName(bad)) << bad;
    ASSERT_FALSE(dialogs->Shown.empty()) << bad;
    EXPECT_NE(dialogs->Shown.back().find("Error reading file. Filters could not be imported."), std::string::npos) << bad;
    EXPECT_TRUE(other.GetExpressionTree()->Equals(paths)) << bad;
  }
}

// The small toolbar beside the row under the mouse deletes that row or opens the menu for it.
TEST_F(ExpressionBuilder, TheContextualToolbarActsOnTheRowUnderTheMouse) {
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  const auto a = BuilderText(V::vt_Name, S::Contains, "a"), b = BuilderText(V::vt_Name, S::Contains, "b");
  fBuilder->SetExpressionTree(And({a, b}));
  Show();
  TExpressionPanel* row = Row(Root(), 1);
  // The event is sent directly, so the result does not depend on where the real mouse pointer is.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), row->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(row, &enter);
  EXPECT_EQ(fBuilder->ContextualPanel(), row);
  EXPECT_TRUE(fBuilder->ContextualOperationsPanel()->isVisible());
  // Both positions are taken in the builder's coordinates; the editor's own x would be relative to
  // its row.
  EXPECT_GT(fBuilder->ContextualOperationsPanel()->x(), row->ValueEditor()->mapTo(fBuilder.get(), QPoint(0, 0)).x());
  // A group with rows has none.
  QApplication::sendEvent(Root(), &enter);
  // Entering the root leaves the toolbar with the row it had. It would otherwise jump away as soon
  // as the pointer crossed the group's area on its way to the buttons.
  EXPECT_EQ(fBuilder->ContextualPanel(), row);
  // The row is deleted without having been selected: this command follows the mouse, whereas
  // DeleteAction follows the selection. With its row gone, the toolbar has to disappear.
  fBuilder->ContextualDeleteAction()->trigger();
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(And({a})));
  EXPECT_FALSE(fBuilder->ContextualOperationsPanel()->isVisible());
}

TEST_F(ExpressionBuilder, HostileXmlIsRefusedWithAMessageAndChangesNothing) {
  testing::TDialogRecorder dialogs;
  const Ref<IExpression> tree = And({BuilderText(V::vt_Name, S::Contains, "keep")});
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  fBuilder->SetExpressionTree(tree);
  Show();
  // A valid item placed before the bad part in most cases. If reading added rows as it went along,
  // this one would show up in the tree although the import failed.
  const std::string item = R"(<Item Type="TStringExpression"><Value>x</Value></Item>)";
  struct TCase {
    const char* Name;
    std::string Xml;
    const char* Reason;
  } cases[] = {
      {"entities", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"xxxxxxxx\">]><TContainerExpression>" + item +
                       "<Item Type=\"TStringExpression\"><Value>&e;</Value></Item></TContainerExpression>",
       "Document type"},
      {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE d SYSTEM \"file:///etc/passwd\"><TContainerExpression>" + item +
                              "</TContainerExpression>",
       "Document type"},
      {"unknown class", "<TContainerExpression>" + item + "<Item Type=\"TShellExecuteExpression\"/></TContainerExpression>",
       "TShellExecuteExpression"},
      {"no expression", "<TContainerExpression><Item Type=\"TGlobalOptions\"/></TContainerExpression>", "TGlobalOptions"},
      {"truncated", "<TContainerExpression>" + item.substr(0, 30), "line 1"},
      {"empty container", "<TContainerExpression></TContainerExpression>", "Filters could not be imported"},
  };
  for (const TCase& c : cases) {
    dialogs->Shown.clear();
    EXPECT_FALSE(fBuilder->ImportXmlString(c.Xml, true)) << c.Name;
    // Exactly one message: the failure must be reported, but not once by the reader and again by
    // the command that called it.
    ASSERT_EQ(dialogs->Shown.size(), 1u) << c.Name;
    EXPECT_NE(dialogs->Shown.front().find(c.Reason), std::string::npos) << c.Name << ": " << dialogs->Shown.front();
    EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(tree)) << c.Name;
    // Pasted from the clipboard alike.
    dialogs->Shown.clear();
    // The same text takes the second way in, through the clipboard command, which first has to
    // recognise it as XML and not as lines of names.
    QApplication::clipboard()->setText(QString::fromStdString(c.Xml));
    fBuilder->PasteFromClipboardAction()->trigger();
    EXPECT_EQ(dialogs->Shown.size(), 1u) << c.Name;
    EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(tree)) << c.Name;
  }
}

TEST_F(ExpressionBuilder, PastedPathsBecomeAnOrOfPathConditions) {
  testing::TDialogRecorder dialogs;
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  fBuilder->SetExpressionTree(nullptr);
  Show();
  auto path = [](S pOperator, const char* pValue) { return BuilderText(V::vt_DisplayPath, pOperator, pValue); };
  // Mixes the line ends of several systems: CR LF, a single LF, a blank line, and a lone CR at the
  // end. Three conditions must result, so neither the blank line nor the last CR makes one, and no
  // CR stays in a value.
  QApplication::clipboard()->setText("/srv/projects\r\n/home/ann/a:b.txt\n\n/var/tmp/x;y\r");
  fBuilder->PasteFromClipboardAction()->trigger();
  BuilderSettle();
  EXPECT_TRUE(dialogs->Shown.empty());
  Ref<IExpression> tree = fBuilder->GetExpressionTree();
  // The Or stays a group of its own inside the root And, because its kind differs. The empty row
  // that was there is not read back. The line with the semicolon is compared with Equals, the
  // other two with Matches.
  EXPECT_TRUE(tree->Equals(And({Or({path(S::Matches, "/srv/projects"), path(S::Matches, "/home/ann/a:b.txt"),
                                    path(S::Equals, "/var/tmp/x;y")})})))
      << tree->ToString();
  // Names compare the name, as patterns.
  fBuilder->ImportTextLines("*.tmp\nreport.doc", false);
  // Lines without a slash are names and go to the name column. Imported without the paste flag
  // they replace the tree, so the Or is now the root.
  EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(
      Or({BuilderText(V::vt_Name, S::Matches, "*.tmp"), BuilderText(V::vt_Name, S::Matches, "report.doc")})));
  // 500 lines load without a question; above that the user is asked, and Cancel changes nothing.
  std::string lines;
  // Numbers 0 to 500 make 501 lines, one above LargeImport, so this is the smallest import that
  // asks.
  for (int i = 0; i < 501; ++i) lines += "/data/" + std::to_string(i) + "\n";
  dialogs->Answer = mrCancel;
  EXPECT_FALSE(fBuilder->ImportTextLines(lines, false));
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_EQ(dialogs->Shown.front().substr(0, 15), "Loading filters");
  // The tree must still hold the two names from before; none of the lines may have been loaded by
  // the time the question is cancelled.
  EXPECT_EQ(fBuilder->GetExpressionTree()->ToString().find("/data/"), std::string::npos);
  dialogs->Shown.clear();
  // Cutting the text where "/data/500" starts removes just the last line and leaves 0 to 499.
  // These 500 lines are at the limit and not above it, so no question appears.
  EXPECT_TRUE(fBuilder->ImportTextLines(lines.substr(0, lines.find("/data/500")), false));
  EXPECT_TRUE(dialogs->Shown.empty());
  EXPECT_EQ(TExpressionHelper::CountExpressions(fBuilder->GetExpressionTree()), 500);
}

// A pasted line that names an existing file is that file, whatever its name holds: "*", "?", '"',
// "|", "<" and ">" are legal in names here. Only a line that names nothing is a pattern.
TEST_F(ExpressionBuilder, PastedLinesNamingExistingFilesAreTheseFilesLiterally) {
  test::TTempDir dir("kiv-pasted-lines");
  // Creates the file and returns its full path, so a table entry both makes the file exist and
  // names it. All files are there before the first line is imported.
  auto file = [&](const char* pName) { return dir.Write(pName, "x"); };
  struct TCase {
    std::string Line;
    V Column;
    // Equals takes the line literally, Matches takes it as a pattern. A file called "a*b.txt" must
    // get Equals, as a pattern would also find "aXb.txt". For "plain.txt" the two mean the same,
    // and Matches is kept.
    S Operator;
  } cases[] = {
      {file("a*b.txt"), V::vt_DisplayPath, S::Equals},
      {file("what?.txt"), V::vt_DisplayPath, S::Equals},
      {file("say \"hi\".txt"), V::vt_DisplayPath, S::Equals},
      {file("x|y.txt"), V::vt_DisplayPath, S::Equals},
      {file("<in>.txt"), V::vt_DisplayPath, S::Equals},
      {file("plain.txt"), V::vt_DisplayPath, S::Matches},
      // Patterns: of the full path, or of the name.
      {dir.Path() + "/*.txt", V::vt_DisplayPath, S::Matches},
      {"*.tmp", V::vt_Name, S::Matches},
      // A path without wildcards that names nothing yet is still a path.
      {dir.Path() + "/gone|now.txt", V::vt_DisplayPath, S::Matches},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(fBuilder->ImportTextLines(c.Line, false)) << c.Line;
    // A single line still gives an Or with one member. The value is the line as it was written,
    // with no character escaped or removed.
    EXPECT_TRUE(fBuilder->GetExpressionTree()->Equals(Or({BuilderText(c.Column, c.Operator, c.Line)})))
        << c.Line << ": " << fBuilder->GetExpressionTree()->ToString();
  }
}

// ---- Dialog ----------------------------------------------------------------------------------

TEST(ExpressionBuilderDialog, OkHandsBackTheTreeCancelKeepsIt) {
  const Ref<IExpression> start = And({BuilderText(V::vt_Name, S::Contains, "a")});
  // Button1 is OK and Button2 is Cancel. Both runs make the same edit, so the difference in the
  // outcome comes from the button alone.
  for (const char* button : {"Button1", "Button2"}) {
    Ref<IExpression> tree = start;
    // The modal dialog runs its own event loop and ShowDialog does not return until it closes. The
    // click is therefore queued beforehand and carried out inside that loop.
    QTimer::singleShot(0, [button] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_TRUE(dialog);
      auto* builder = dialog->findChild<TExpressionBuilder*>();
      ASSERT_TRUE(builder);
      EXPECT_EQ(builder->GetCaption(), "Files to check");
      // Changes the builder in the dialog, not the caller's tree. The caller's Ref is replaced
      // when OK is pressed.
      builder->SetExpressionTree(And({BuilderText(V::vt_Name, S::Contains, "b")}));
      dialog->findChild<QPushButton*>(button)->click();
    });
    TExpressionDialogParameters parameters;
    parameters.Title = "Files to check";
    const int result = TExpressionBuilder::ShowDialog(tree, parameters);
    if (std::string(button) == "Button1") {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(tree->Equals(And({BuilderText(V::vt_Name, S::Contains, "b")})));
    } else {
      EXPECT_EQ(result, 2);
      // Compares addresses and not contents: after Cancel the caller must hold the very object it
      // passed in, not an equal copy.
      EXPECT_EQ(tree.Get(), start.Get());
    }
  }
}

TEST(ExpressionBuilderDialog, ApplyReportsEachTreeAndShowsTheSummary) {
  std::vector<std::string> applied;
  TExpressionDialogParameters parameters;
  parameters.DialogMode = TExpressionDialogMode::ApplyClose;
  parameters.OnApply = [&](const Ref<IExpression>& pTree) { applied.push_back(pTree->ToString()); };
  // The count is read when the dialog asks for its summary. "2 applied" after two clicks therefore
  // shows that the text is fetched after OnApply has run, and again for each click.
  parameters.OnGetSummaryText = [&] { return std::to_string(applied.size()) + " applied"; };
  Ref<IExpression> tree = And({BuilderText(V::vt_Name, S::Contains, "a")});
  // In this mode the call returns 1 right away and the window stays open, so the test can go on to
  // press its buttons.
  EXPECT_EQ(TExpressionBuilder::ShowDialog(tree, parameters), 1);
  QWidget* dialog = nullptr;
  // The dialog is not handed back, so it is looked for among the top-level windows. Visibility is
  // part of the search because a closed dialog of the same name may still exist.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ExpressionBuilderDialog" && w->isVisible()) dialog = w;
  ASSERT_TRUE(dialog);
  dialog->findChild<QPushButton*>("Button1")->click();
  dialog->findChild<QPushButton*>("Button1")->click();
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_NE(applied.front().find("a"), std::string::npos);
  EXPECT_EQ(dialog->findChild<QLabel*>("SummaryLabel")->text().toStdString(), "2 applied");
  // A second dialog replaces the first.
  parameters.OnGetSummaryText = nullptr;
  // The summary callback was taken away, so this also covers a dialog without one. Opening it
  // hides the first window: two builders editing the same filter would compete.
  TExpressionBuilder::ShowDialog(tree, parameters);
  EXPECT_FALSE(dialog->isVisible());
  dialog->findChild<QPushButton*>("Button2");
  // The callbacks refer to variables of this test, so no dialog may stay open after it ends.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ExpressionBuilderDialog" && w->isVisible()) w->close();
  BuilderSettle();
}

// ---- Permissions popup -----------------------------------------------------------------------

TEST(PermissionsPopup, TheFrameYieldsTheSettingItsChoicesName) {
  TPermissionsPanel panel;
  TPermissionsFrame* frame = panel.Popup()->PermissionsFrame();
  // A new condition: anyone may read.
  EXPECT_EQ(frame->Value().ToString(), "Anyone: [Read]");
  // Name labels a failure, Do acts on the frame or the panel, and Expected and Advanced describe
  // the state afterwards. The cases share one frame and run in order, each starting from the last
  // one's boxes, so they cannot be reordered freely.
  struct TCase {
    const char* Name;
    std::function<void()> Do;
    std::string Expected;
    bool Advanced;
  } cases[] = {
      {"an empty name is anyone", [&] { frame->UsernameComboBox()->setCurrentText(""); }, "Anyone: [Read]", false},
      {"a star is anyone", [&] { frame->UsernameComboBox()->setCurrentText("*"); }, "Anyone: [Read]", false},
      {"basic rights", [&] {
         // Box numbers are bit positions in the rights mask, as the expected texts show: 31 is
         // Read, 30 Write, 28 Full control and 16 Delete. Read is still ticked from the start, so
         // adding 30 gives Write and Read.
         frame->UsernameComboBox()->setCurrentText("alice");
         frame->CheckBoxOf(30, false)->click();
       }, "alice: [Write, Read]", false},
      {"the basic full control checks every box", [&] { frame->CheckBoxOf(28, false)->click(); },
       "alice: [Full control, Execute, Write, Read]", false},
      {"the advanced view reads its own boxes", [&] {
         // The second click on full control clears all the basic boxes again, which is why the
         // later case that ticks 31 gets Read alone. The advanced view then starts from boxes of
         // its own, and Delete is the single right reported.
         frame->CheckBoxOf(28, false)->click();
         frame->AdvancedLabelClick();
         frame->CheckBoxOf(16, true)->click();
         frame->RadioButtonOf(TAclInheritance::aiInheritedOnly)->click();
       }, "alice: [Delete] (Inherited only)", true},
      {"back in the basic view, inheritance is all", [&] {
         // The inheritance choice belongs to the advanced view. Back in the basic one the suffix
         // "(Inherited only)" is gone, although the radio button was not touched.
         frame->AdvancedLabelClick();
         frame->CheckBoxOf(31, false)->click();
       }, "alice: [Read]", false},
      {"showing full control opens the advanced view", [&] {
         panel.SetValue(TPermissionSetting::Create("bob", TAclInheritance::aiAll, 1u << 28));
       }, "bob: [Full control]", true},
      {"empty rights keep the boxes", [&] {
         // A mask of 0 names no rights to show, so the name changes to carol while Full control
         // remains ticked from the case before.
         panel.SetValue(TPermissionSetting::Create("carol", TAclInheritance::aiAll, 0));
       }, "carol: [Full control]", true},
      {"inherited only opens the advanced view", [&] {
         // The view is set back to basic first. The last case left it in advanced mode, and the
         // check that SetValue opens that view would otherwise pass without proving it.
         frame->SetAdvancedMode(false);
         panel.SetValue(TPermissionSetting::Create("dave", TAclInheritance::aiInheritedOnly, 1u << 17));
       }, "dave: [Read permissions] (Inherited only)", true},
      {"own only", [&] {
         // Write and Read exist as basic boxes, but the restriction to own entries does not, and
         // that alone is enough to open the advanced view.
         frame->SetAdvancedMode(false);
         panel.SetValue(TPermissionSetting::Create("eve", TAclInheritance::aiNonInheritedOnly, (1u << 30) | (1u << 31)));
       }, "eve: [Write, Read] (Own only)", true},
  };
  for (const TCase& c : cases) {
    c.Do();
    EXPECT_EQ(frame->Value().ToString(), c.Expected) << c.Name;
    EXPECT_EQ(frame->AdvancedMode(), c.Advanced) << c.Name;
    // The closed panel shows the frame's text with one space in front, so each change in the popup
    // has to reach the panel's caption as well.
    EXPECT_EQ(panel.GetText(), " " + frame->Value().ToString()) << c.Name;
  }
  // The list offers the system's users and groups.
  frame->UsernameComboBoxDropDown();
  // The names are requested by the drop-down handler, so it is called before the search. "root"
  // serves as an account that can be expected on the systems this runs on.
  EXPECT_GE(frame->UsernameComboBox()->findText("root"), 0);
  // A builder row keeps the rights and inheritance it shows.
  TExpressionBuilder builder;
  builder.SetAvailableExpressions(TAvailableExpressions::All);
  const Ref<IExpression> condition(Make<TPermissionExpression>(
      TPermissionSetting::Create("eve", TAclInheritance::aiNonInheritedOnly, (1u << 30) | (1u << 31)),
      TAccessElementTypes{TAccessElementType::aetAccessAllowed}, true).Get());
  builder.SetExpressionTree(And({condition}));
  builder.show();
  BuilderSettle();
  TExpressionPanel* row = builder.RootExpressionPanel()->ChildPanels().at(0);
  row->Initialize();
  auto* editor = dynamic_cast<TPermissionsPanel*>(row->ValueEditor());
  ASSERT_TRUE(editor);
  // Nothing has been clicked yet, so the setting comes back whole, including rights that were
  // given as bits 30 and 31.
  EXPECT_EQ(editor->GetValue().ToString(), "eve: [Write, Read] (Own only)");
  // Ticks Delete in the advanced view. Afterwards Write and Read are gone from the condition,
  // while "Own only" stays because the view's radio button shows it.
  editor->Popup()->PermissionsFrame()->CheckBoxOf(16, true)->click();
  const Ref<IExpression> read = builder.GetExpressionTree();
  auto* back = dynamic_cast<TPermissionExpression*>(dynamic_cast<TMultiExpression*>(read.Get())->SubExpressions().at(0).Get());
  ASSERT_TRUE(back);
  // Once the user ticks a box, the boxes of the view say what the condition holds.
  EXPECT_EQ(back->GetValue().ToString(), "eve: [Delete] (Own only)");
}


// Pictures for people of the builder dialog and the permissions popup; run by
// docs/screenshot-builder-dialog.sh, skipped elsewhere.
TEST(ExpressionBuilderPicture, TheDialogAndThePermissionsPopup) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // The pictures are grabbed from the whole screen, which needs a real X display; on other
  // platforms, or without a target directory, the test counts as skipped and not as failed.
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  const Ref<IExpression> permission(Make<TPermissionExpression>(
      TPermissionSetting::Create("alice", TAclInheritance::aiNonInheritedOnly, (1u << 16) | (1u << 18)),
      TAccessElementTypes{TAccessElementType::aetAccessAllowed}, true).Get());
  const Ref<IExpression> tree = And({BuilderText(V::vt_Name, S::NotMatches, "*.tmp"),
                                     Or({Size(V::vt_Size, TOperator::Larger, 1 << 30),
                                         BuilderText(V::vt_DisplayPath, S::Matches, "/srv/projects"), permission}),
                                     BuilderText(V::vt_Extension, S::Equals, "iso")});
  TExpressionDialogParameters parameters;
  parameters.Title = "Check the following elements:";
  parameters.DialogMode = TExpressionDialogMode::ApplyClose;
  parameters.AvailableExpressions = TAvailableExpressions::Many;
  parameters.OnApply = [](const Ref<IExpression>&) {};
  parameters.OnGetSummaryText = [] { return std::string("12 elements checked"); };
  // ShowDialog takes a reference it may write to, so it gets a Ref of its own while tree stays
  // const.
  Ref<IExpression> shown = tree;
  TExpressionBuilder::ShowDialog(shown, parameters);
  QWidget* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ExpressionBuilderDialog" && w->isVisible()) dialog = w;
  ASSERT_TRUE(dialog);
  // At 40, 40 with 760 by 420 the window ends at 800, 460 and lies well inside the 1280 by 720
  // area that is copied, leaving room for the popup.
  dialog->resize(760, 420);
  dialog->move(40, 40);
  // Waits by the clock but keeps handling events, since a plain sleep would stop the painting the
  // pictures depend on.
  auto pump = [](int pMilliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pMilliseconds);
    while (std::chrono::steady_clock::now() < end) BuilderSettle();
  };
  pump(400);
  auto* builder = dialog->findChild<TExpressionBuilder*>();

  for (TExpressionPanel* row : builder->RootExpressionPanel()->ChildPanels()) row->Initialize();
  // Pressing Apply makes the dialog fetch its summary, so the picture shows "12 elements checked"
  // instead of an empty label.
  dialog->findChild<QPushButton*>("Button1")->click();
  // The row under the mouse shows its small toolbar.
  TExpressionPanel* hovered = builder->RootExpressionPanel()->ChildPanels().at(2);
  QEnterEvent enter(QPointF(5, 5), hovered->mapTo(dialog, QPointF(5, 5)), hovered->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(hovered, &enter);
  pump(300);
  int saved = 0;
  auto screen = [&](const char* pName) {
    // Window 0 is the entire screen. Grabbing the dialog alone would miss the popup, which is a
    // window of its own.
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0).copy(0, 0, 1280, 720);
    // Counts the pictures that were really written. A missing directory or a failed save shows up
    // in the final comparison with 3.
    if (picture.save(QString::fromStdString(std::string(dir) + "/" + pName))) ++saved;
  };
  screen("builder-dialog.png");
  // The permissions row's popup, in the view its setting needs.
  TExpressionPanel* group = builder->RootExpressionPanel()->ChildPanels().at(1);
  // Row 2 of the Or group is the permission condition. The group may not have painted it yet, so
  // it is initialized before its editor is requested.
  TExpressionPanel* row = group->ChildPanels().at(2);
  row->Initialize();
  auto* panel = dynamic_cast<TPermissionsPanel*>(row->ValueEditor());
  ASSERT_TRUE(panel);
  panel->DropDown();
  pump(400);
  screen("builder-permissions-popup.png");
  // The setting is limited to own entries, so the popup opened in the advanced view. This click
  // switches it to the basic one for the third picture.
  panel->Popup()->PermissionsFrame()->AdvancedLabelClick();
  pump(400);
  screen("builder-permissions-popup-basic.png");
  // The popup is hidden before its dialog closes, as it belongs to a row inside that dialog.
  panel->Popup()->hide();
  dialog->close();
  BuilderSettle();
  EXPECT_EQ(saved, 3);
}

} // namespace
} // namespace kiv
