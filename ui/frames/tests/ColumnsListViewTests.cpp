// The column chooser over a real column set: rows in the medium's stored order, fixed rows of
// the XML and SQLite reports, moves of a block of rows, the last visible column kept, and what is
// written back; and the media frame writing the chooser's and the width field's edits.
#include "ui/frames/Kiv.UI.ColumnsListView.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "export/ui/Kiv.UI.ListView.h"
#include "ui/frames/Kiv.UI.MediaOptions.Frame.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "options/Vastmere.Options.h"

#include "ui/frames/tests/FramesTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::frames_test;
using kiv::testing::TDialogRecorder;

namespace {

// The column set is keyed by shell column id, so a view type has to be mapped through the metadata
// helper before GetColumn can find it.
TShellColumnId VT(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

// Hands out the set's own settings object for one column and one medium: what a test sets through
// one call is read back by the next, so this serves both to prepare a set and to check what was
// written to it.
Ref<IColumnSettings> On(const Ref<IViewTypeColumns>& pColumns, TViewType pType, TMediaType pMedia) {
  return pColumns->GetColumn(VT(pType))->GetMedia()->GetItem(pMedia);
}

// A set whose columns the medium orders as given (others beyond what is listed).
Ref<IViewTypeColumns> Ordered(TMediaType pMedia, const std::vector<std::pair<TViewType, int>>& pOrders) {
  // TColumns::Create supplies the factory columns; the rest of the helper changes nothing but
  // their order and visibility for the one medium.
  Ref<IViewTypeColumns> columns(TColumns::Create().Get());
  // Pushes the medium's columns to order 100 first, which is past the highest order the chooser
  // lists. Without this the factory orders would add rows that the tests do not name. A column
  // without settings for the medium is skipped.
  for (Ref<IColumn> column : Ref<IEnumerable<Ref<IColumn>>>(columns.Get())) {
    Ref<IColumnSettings> settings;
    if (column->GetMedia()->TryGetValue(pMedia, settings)) settings->SetOrder(100);
  }
  // Runs after the reset to 100, otherwise the listed orders would be overwritten. Listed columns
  // are also made visible, so a test that needs a hidden one must hide it afterwards.
  for (const auto& [type, order] : pOrders) {
    On(columns, type, pMedia)->SetOrder(order);
    On(columns, type, pMedia)->SetVisible(true);
  }
  return columns;
}

// Reads the captions from top to bottom, so comparing the result checks both which columns are
// listed and their order.
std::vector<std::string> Rows(const TColumnsListView& pView) {
  std::vector<std::string> rows;
  for (int i = 0; i < pView.RowCount(); ++i) rows.push_back(pView.RowCaption(i));
  return rows;
}

// Expected captions come from the set itself, which keeps the tests independent of the wording of
// the column names.
std::string Caption(const Ref<IViewTypeColumns>& pColumns, TViewType pType) { return pColumns->GetColumn(VT(pType))->GetCaption(); }

// Replaces the selection instead of adding to it. The row numbers must exist, because topLevelItem
// returns null outside the list and the result is used at once.
void Select(TColumnsListView& pView, std::initializer_list<int> pRows) {
  pView.ColumnList()->clearSelection();
  for (int row : pRows) pView.ColumnList()->topLevelItem(row)->setSelected(true);
}

// Clicks a row's check box as the user does.
void ClickBox(TColumnsListView& pView, int pRow) {
  QTreeWidget* list = pView.ColumnList();
  // visualItemRect answers in viewport coordinates, so the click has to go to the viewport too.
  // The check box is hit 10 pixels from the row's left edge at half its height; the rectangle
  // needs a laid-out list, which is why callers show the view and wait for it first.
  const QRect rect = list->visualItemRect(list->topLevelItem(pRow));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 10, rect.center().y()));
}

} // namespace

// Loads orders 0, 2, 7 and 70 and writes them back by row position: Size goes from 2 to 1 and
// Files from 7 to 2, while Folders at 70 has no row and keeps its order. The same set is then used
// for a visibility change made by a click.
TEST(ColumnsListView, RowsFollowTheStoredOrderAndWriteBackVisibilityAndOrder) {
  using enum TViewType;
  Ref<IViewTypeColumns> columns = Ordered(TMediaType::cmCSV, {{vt_Name, 0}, {vt_Size, 2}, {vt_Files, 7}, {vt_Folders, 70}});
  TColumnsListView view;
  view.ApplyFromViewTypeColumns(columns, TMediaType::cmCSV);
  // An order beyond the highest the chooser lists is left out.
  EXPECT_EQ(Rows(view), (std::vector<std::string>{Caption(columns, vt_Name), Caption(columns, vt_Size), Caption(columns, vt_Files)}));
  // Filling the chooser does not count as an edit. IsModified follows what the user does, whereas
  // the result of ApplyToViewTypeColumns tells whether the set was changed, so the two can differ
  // as they do here.
  EXPECT_FALSE(view.IsModified());
  // Written back unchanged the orders close up and that is a change.
  EXPECT_TRUE(view.ApplyToViewTypeColumns(columns, TMediaType::cmCSV));
  EXPECT_EQ(On(columns, vt_Files, TMediaType::cmCSV)->GetOrder(), 2);
  EXPECT_EQ(On(columns, vt_Folders, TMediaType::cmCSV)->GetOrder(), 70);
  // The orders already equal the row positions after the first write, so a second one finds
  // nothing to change and returns false.
  EXPECT_FALSE(view.ApplyToViewTypeColumns(columns, TMediaType::cmCSV));

  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ClickBox(view, 1);
  EXPECT_EQ(view.RowState(1), TColumnsListView::rsHidden);
  EXPECT_TRUE(view.IsModified());
  EXPECT_TRUE(view.ApplyToViewTypeColumns(columns, TMediaType::cmCSV));
  EXPECT_FALSE(On(columns, vt_Size, TMediaType::cmCSV)->GetVisible());
  // Visibility is stored per medium: hiding Size for the CSV export leaves the screen's setting
  // alone.
  EXPECT_TRUE(On(columns, vt_Size, TMediaType::cmScreen)->GetVisible());
}

// Stores the fixed columns first, then Owner and MD5, so that row numbers below the size of Fixed
// are fixed rows and the row at that index is Owner.
TEST(ColumnsListView, TheXmlAndSqliteReportsShowTheColumnsTheyAlwaysWriteFixed) {
  using enum TViewType;
  struct TCase {
    TMediaType Media;
    std::vector<TViewType> Fixed;
  } cases[] = {
      // The factory set has no error column.
      {TMediaType::cmXML, {vt_Name, vt_Size, vt_Allocated, vt_Files, vt_Folders, vt_LastChange}},
      {TMediaType::cmSQLite,
       {vt_Name, vt_Size, vt_Allocated, vt_Files, vt_Folders, vt_CreationDate, vt_LastAccess, vt_LastChange, vt_Attributes,
        vt_Extension, vt_DisplayPath}},
  };
  for (const TCase& c : cases) {
    // Names the medium in a failure message, since both cases run through the same checks.
    SCOPED_TRACE(static_cast<int>(c.Media));
    std::vector<std::pair<TViewType, int>> orders;
    // The growing size of the list serves as the next order, so the columns are numbered from 0
    // without gaps: for XML the fixed ones take 0 to 5, Owner 6 and MD5 7.
    for (TViewType t : c.Fixed) orders.emplace_back(t, static_cast<int>(orders.size()));
    orders.emplace_back(vt_Owner, static_cast<int>(orders.size()));
    orders.emplace_back(vt_MD5, static_cast<int>(orders.size()));
    Ref<IViewTypeColumns> columns = Ordered(c.Media, orders);
    // Hides the fixed columns in the set on purpose. Their rows must still come up as visible and
    // fixed, which proves that the state follows from the medium and not from the stored flag.
    for (TViewType t : c.Fixed) On(columns, t, c.Media)->SetVisible(false);
    TColumnsListView view;
    view.ApplyFromViewTypeColumns(columns, c.Media);
    const std::vector<std::string> rows = Rows(view);
    // The XML report has no checksum column.
    EXPECT_EQ(rows.size(), c.Fixed.size() + (c.Media == TMediaType::cmXML ? 1 : 2));
    for (int i = 0; i < static_cast<int>(c.Fixed.size()); ++i) EXPECT_EQ(view.RowState(i), TColumnsListView::rsVisibleFixed) << rows[i];
    EXPECT_EQ(view.RowState(static_cast<int>(c.Fixed.size())), TColumnsListView::rsVisible);

    // Neither a click nor the selection's commands change a fixed row.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ClickBox(view, 0);
    // Mixes two fixed rows with the free Owner row, so one command has to skip the former and
    // still change the latter.
    Select(view, {0, 1, static_cast<int>(c.Fixed.size())});
    view.CheckSelected(false);
    EXPECT_EQ(view.RowState(0), TColumnsListView::rsVisibleFixed);
    EXPECT_EQ(view.RowState(1), TColumnsListView::rsVisibleFixed);
    // For XML, Owner is the one free row and it still stays hidden: the fixed rows are enough to
    // satisfy the rule that a column must remain visible.
    EXPECT_EQ(view.RowState(static_cast<int>(c.Fixed.size())), TColumnsListView::rsHidden);
  }
}

// Moves Allocated and Files up twice from rows 2 and 3. The first move puts them at 1 and 2 with
// Size below them, the second at 0 and 1 with Name below, and the final orders are read from the
// set after writing back.
TEST(ColumnsListView, SelectedRowsMoveAsABlockAndTheButtonsFollowTheSelection) {
  using enum TViewType;
  Ref<IViewTypeColumns> columns =
      Ordered(TMediaType::cmText, {{vt_Name, 0}, {vt_Size, 1}, {vt_Allocated, 2}, {vt_Files, 3}, {vt_Folders, 4}});
  TColumnsListView view;
  view.ApplyFromViewTypeColumns(columns, TMediaType::cmText);
  // With no row selected there is nothing to move, so both buttons start disabled.
  EXPECT_FALSE(view.UpButton()->isEnabled());
  EXPECT_FALSE(view.DownButton()->isEnabled());
  Select(view, {2, 3});
  EXPECT_TRUE(view.UpButton()->isEnabled());
  view.UpButton()->click();
  EXPECT_EQ(Rows(view), (std::vector<std::string>{Caption(columns, vt_Name), Caption(columns, vt_Allocated),
                                                  Caption(columns, vt_Files), Caption(columns, vt_Size),
                                                  Caption(columns, vt_Folders)}));
  // The selection travels with the moved rows. If it stayed at the old positions, the second click
  // would move other columns.
  EXPECT_TRUE(view.ColumnList()->topLevelItem(1)->isSelected());
  EXPECT_TRUE(view.ColumnList()->topLevelItem(2)->isSelected());
  view.UpButton()->click();
  // The block has reached the top, so it can only go down from here.
  EXPECT_FALSE(view.UpButton()->isEnabled());
  EXPECT_TRUE(view.DownButton()->isEnabled());
  EXPECT_TRUE(view.ApplyToViewTypeColumns(columns, TMediaType::cmText));
  EXPECT_EQ(On(columns, vt_Allocated, TMediaType::cmText)->GetOrder(), 0);
  EXPECT_EQ(On(columns, vt_Files, TMediaType::cmText)->GetOrder(), 1);
  EXPECT_EQ(On(columns, vt_Name, TMediaType::cmText)->GetOrder(), 2);
  // Asking for the selected column without a selection raises an exception instead of returning an
  // empty result, so a caller has to know that a row is selected.
  EXPECT_THROW(([] {
                 TColumnsListView empty;
                 empty.GetSelectedMetaData();
               }()),
               EInvalidArgumentValue);
}

TEST(ColumnsListView, TheLastVisibleColumnStaysWithAMessage) {
  using enum TViewType;
  // Collects the texts of the dialogs in Shown, which is how the test sees that the refusal was
  // explained to the user.
  TDialogRecorder dialogs;
  Ref<IViewTypeColumns> columns = Ordered(TMediaType::cmText, {{vt_Name, 0}, {vt_Size, 1}, {vt_Files, 2}});
  // Ordered has made the three columns visible; Files is hidden here so that the selection mixes
  // checked and unchecked rows.
  On(columns, vt_Files, TMediaType::cmText)->SetVisible(false);
  TColumnsListView view;
  view.ApplyFromViewTypeColumns(columns, TMediaType::cmText);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // A box of a selected row unchecks the whole selection; the last row unchecked is checked again.
  Select(view, {0, 1, 2});
  ClickBox(view, 0);
  // Rows 0 and 1 were visible and both were to be unchecked. Row 0 comes back because otherwise no
  // column would be left, and one message is shown for the whole action.
  EXPECT_EQ(view.RowState(0), TColumnsListView::rsVisible);
  EXPECT_EQ(view.RowState(1), TColumnsListView::rsHidden);
  EXPECT_EQ(view.RowState(2), TColumnsListView::rsHidden);
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_NE(dialogs->Shown[0].find("At least one column must be selected!"), std::string::npos) << dialogs->Shown[0];
  // A click on an unselected row toggles that row only.
  Select(view, {1});
  ClickBox(view, 2);
  EXPECT_EQ(view.RowState(2), TColumnsListView::rsVisible);
  // Row 1 is selected but was not clicked, so it keeps its state.
  EXPECT_EQ(view.RowState(1), TColumnsListView::rsHidden);
}

namespace {

// Lets a test decide which column set the options hand out, so a frame can be run against a
// prepared set.
class TColumnsOptions : public TKIVVedoZaredGlobalOptions {
public:
  TColumnsOptions()
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false)) {}
  Ref<IViewTypeColumns> GetColumns() override { return Columns; }
  // Must be assigned before a frame is given these options; the media test replaces it later to
  // switch to another set of columns.
  Ref<IViewTypeColumns> Columns;
};

} // namespace

// Follows an edit from the frame's controls to the options, first for the text report, then checks
// the layout for SQLite and the unit conversion for mail.
TEST(ColumnsListView, TheMediaFrameWritesTheChosenColumnsAndWidthsOnlyWhenEdited) {
  using enum TViewType;
  auto options = Make<TColumnsOptions>();
  options->Columns = Ordered(TMediaType::cmText, {{vt_Name, 0}, {vt_Size, 1}, {vt_Files, 2}});
  // Gives the text report its own columns, which are the ones the chooser edits, instead of those
  // of the details view.
  options->GetMedia()->GetItem(TMediaType::cmText)->SetUseDetailsViewColumns(false);
  On(options->Columns, vt_Size, TMediaType::cmText)->SetWidth(12);
  TMediaOptionsFrame frame;
  // ApplyOptionsToFrame is given the options alone, so the medium has to be set beforehand to tell
  // the frame whose settings to load.
  frame.SetMediaType(TMediaType::cmText);
  frame.ApplyOptionsToFrame(options.Get());
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  TColumnsListView* chooser = frame.ColumnsList();
  ASSERT_EQ(chooser->RowCount(), 3);
  auto* width = Child<TKivSpinEditEx>(frame, "ColumnWidthSpin");
  // The field edits the width of the selected column, and nothing is selected yet.
  EXPECT_FALSE(width->isEnabled());
  EXPECT_EQ(Child<QLabel>(frame, "ColumnSizeLabel")->text().toStdString(), "&Size of selected column (in characters):");

  // Left alone, nothing of the columns is written.
  On(options->Columns, vt_Files, TMediaType::cmText)->SetOrder(9);
  frame.ApplyFrameToOptions(options.Get());
  // The chooser still has Files in row 2, so writing its rows would have replaced the 9 with 2.
  // That the 9 survives shows the frame skipped the columns.
  EXPECT_EQ(On(options->Columns, vt_Files, TMediaType::cmText)->GetOrder(), 9);

  Select(*chooser, {1});
  EXPECT_TRUE(width->isEnabled());
  EXPECT_EQ(width->value(), 12);
  width->setValue(20);
  // The set keeps its width until the frame is saved.
  EXPECT_EQ(On(options->Columns, vt_Size, TMediaType::cmText)->GetWidth(), 12);
  // Row 0 is not part of the selection, so this unchecks Name alone. It also marks the chooser as
  // edited, which makes the following write cover the rows as well as the width.
  ClickBox(*chooser, 0);
  frame.ApplyFrameToOptions(options.Get());
  EXPECT_EQ(On(options->Columns, vt_Size, TMediaType::cmText)->GetWidth(), 20);
  EXPECT_FALSE(On(options->Columns, vt_Name, TMediaType::cmText)->GetVisible());
  // This time the row position replaces the 9 set behind the frame's back.
  EXPECT_EQ(On(options->Columns, vt_Files, TMediaType::cmText)->GetOrder(), 2);

  // The SQLite report has no column mode: its own columns show, the fixed ones greyed.
  options->GetMedia()->GetItem(TMediaType::cmSQLite)->SetUseDetailsViewColumns(true);
  options->Columns = Ordered(TMediaType::cmSQLite, {{vt_Name, 0}, {vt_Owner, 1}});
  TMediaOptionsFrame sqlite;
  sqlite.SetMediaType(TMediaType::cmSQLite);
  sqlite.ApplyOptionsToFrame(options.Get());
  sqlite.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sqlite));
  // isHidden looks at the widget's own state, so the check does not depend on whether its parents
  // are on screen.
  EXPECT_FALSE(sqlite.ColumnsList()->isHidden());
  EXPECT_TRUE(Child<QWidget>(sqlite, "RadioButtonUseDetailsViewColumns")->isHidden());
  // Just the two columns ordered within the chooser's range are listed. The other columns SQLite
  // fixes sit at order 100 and get no row for being fixed.
  ASSERT_EQ(sqlite.ColumnsList()->RowCount(), 2);
  EXPECT_EQ(sqlite.ColumnsList()->RowState(0), TColumnsListView::rsVisibleFixed);
  EXPECT_EQ(sqlite.ColumnsList()->RowState(1), TColumnsListView::rsVisible);

  // The mail report counts widths in pixels while it is HTML: 8 pixels a character, rounded up.
  options->GetMail()->SetFormat(TMailFormat::mfHtml);
  TMediaOptionsFrame mail;
  mail.SetMediaType(TMediaType::cmMail);
  mail.ApplyOptionsToFrame(options.Get());
  mail.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mail));
  // The conversion below starts from pixels, so the frame must already be counting in them.
  ASSERT_TRUE(mail.GetColumnSizeInPixels());
  On(options->Columns, vt_Name, TMediaType::cmMail)->SetWidth(80);
  On(options->Columns, vt_Size, TMediaType::cmMail)->SetWidth(100);
  // Converts the widths in the set passed to it at once, without waiting for the frame to be
  // saved: 80 / 8 is 10, and 100 / 8 is 12.5, rounded up to 13.
  mail.SetColumnSizeInPixels(false, options->Columns);
  EXPECT_EQ(On(options->Columns, vt_Name, TMediaType::cmMail)->GetWidth(), 10);
  EXPECT_EQ(On(options->Columns, vt_Size, TMediaType::cmMail)->GetWidth(), 13);
  mail.SetColumnSizeInPixels(true, options->Columns);
  EXPECT_EQ(On(options->Columns, vt_Name, TMediaType::cmMail)->GetWidth(), 80);
  // Rounding up makes the way back inexact: 13 characters times 8 give 104, not the 100 it started
  // from.
  EXPECT_EQ(On(options->Columns, vt_Size, TMediaType::cmMail)->GetWidth(), 104);
}
