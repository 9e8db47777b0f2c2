/*
 * Tests the filter bar through TFilterPanelManager and the real controls it makes for the columns:
 * typed text, the popups for dates, attributes and permissions, the close button and the advanced
 * editor. Tests built on TBar usually set input on a column's control, wait until the counter in
 * OnFilterExpressionChanged moves and then compare the rows that still match. The bar notifies
 * typed input with a delay, so several inputs made without a wait in between count as one
 * notification; a test that needs separate ones waits after each.
 */
#include "ui/frames/filterbar/tests/FilterTestSupport.h"

#include "expressions/Kiv.Expressions.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "ui/frames/filterbar/Kiv.UI.Filters.h"
#include "ui/frames/filterbar/Kiv.UI.IntervalPicker.h"
#include "ui/controls/Kiv.UI.PathSuggestionPanel.h"
#include "ui/frames/filterbar/Kiv.UI.PermissionsFrame.h"
#include "ui/frames/filterbar/Kiv.UI.PermissionsPopup.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "testsupport/Kiv.Test.Clock.h"
#include "testsupport/Kiv.Test.LdapServer.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv {
namespace {

using filter_test::Col;
using filter_test::NameOf;
using filter_test::Row;
using filter_test::WaitUntil;
using V = TViewType;

QDate DateOf(TDateTime pDay) {
  const TDateTimeParts p = DecodeDateTime(pDay);
  return QDate(p.Year, p.Month, p.Day);
}

// A bar over four rows: two of 2147483648 bytes (2 GB), one of 1024 and one of 10. The callbacks
// capture this, and Rows is read when the bar asks for it, so tests may change the rows after the
// bar exists. Bar is declared after Page and is therefore destroyed before it, while List still
// lives.
struct TBar {
  QWidget Page;
  QWidget* List;
  std::unique_ptr<TFilterPanelManager> Bar;
  int Notified = 0;
  int Closed = 0;
  std::vector<Ref<IMetaDataFormatter>> Rows{Row("a.iso", 2147483648LL), Row("b.iso", 1024), Row("c.log", 2147483648LL),
                                            Row("d.log", 10)};

  TBar() {
    auto* layout = new QVBoxLayout(&Page);
    List = new QWidget(&Page);
    layout->addWidget(List);
    Page.resize(800, 400);
    Bar = std::make_unique<TFilterPanelManager>(
        List, std::vector<TFilterColumn>{{Col(V::vt_Name), 200}, {Col(V::vt_Size), 100}, {Col(V::vt_Extension), 80}, {Col(V::vt_LastChange), 150}},
        TMetaDataArray{Col(V::vt_Extension)});
    Bar->OnFilterExpressionChanged = [this] { ++Notified; };
    Bar->OnFilterPanelClosed = [this] { ++Closed; };
    Bar->OnGetViewModel = [this] { return Rows; };
  }
  // Looks the control up at each use, because a change of the column layout can remove it; the
  // result is then null.
  QWidget* Control(V pColumn) { return Bar->ControlOf(Col(pColumn)); }
  void Type(V pColumn, const char* pText) { TMultiFilterPanel::SetFilterText(Control(pColumn), QString::fromUtf8(pText)); }
  // The names of the rows the current expression lets through, in row order and separated by
  // spaces.
  std::string Shown() {
    std::string names;
    for (const auto& row : Rows)
      if (Bar->Matches(*row)) names += (names.empty() ? "" : " ") + NameOf(row);
    return names;
  }
};

TEST(FilterBar, OneControlPerColumnOfTheKindTheColumnNeeds) {
  TBar t;
  EXPECT_EQ(t.Bar->FilterPanel()->FilterPanelCount(), 4);
  EXPECT_TRUE(dynamic_cast<TWrappedEdit*>(t.Control(V::vt_Name)));
  EXPECT_TRUE(dynamic_cast<TKivComboBox*>(t.Control(V::vt_Size)));
  EXPECT_TRUE(dynamic_cast<TKivComboBox*>(t.Control(V::vt_Extension)));
  EXPECT_TRUE(dynamic_cast<TKivIntervalPickerPanel*>(t.Control(V::vt_LastChange)));
  // Above the list, in the list's layout.
  EXPECT_EQ(t.Page.layout()->indexOf(t.Bar->GetMainPanel()), 0);
  EXPECT_EQ(t.Page.layout()->indexOf(t.List), 1);
  // Widths follow the columns.
  EXPECT_LT(std::abs(t.Control(V::vt_Size)->width() - 95), 3);
  EXPECT_EQ(t.Bar->GetAvailableFilterValues(Col(V::vt_Size)), TFilterPanelManager::SizeClasses());
}

TEST(FilterBar, ConditionsOfAllColumnsApplyTogetherHalfASecondAfterTheLastChange) {
  TBar t;
  EXPECT_EQ(t.Shown(), "a.iso b.iso c.log d.log");
  EXPECT_FALSE(t.Bar->Expression());
  // No events run between the two inputs, so they end in one notification, not two.
  t.Type(V::vt_Size, ">= 1 GB");
  t.Type(V::vt_Name, "*.iso");
  EXPECT_TRUE(t.Bar->IsNotificationPending());
  EXPECT_EQ(t.Notified, 0);
  ASSERT_TRUE(WaitUntil([&] { return t.Notified > 0; }));
  EXPECT_EQ(t.Notified, 1);
  // Both conditions must hold: c.log is large enough but is no .iso.
  EXPECT_EQ(t.Shown(), "a.iso");
  // Emptying a control drops its column's condition.
  t.Type(V::vt_Name, "");
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 2; }));
  // The size condition stays, and c.log has 2 GB too.
  EXPECT_EQ(t.Shown(), "a.iso c.log");
}

TEST(FilterBar, InputThatCannotBeReadIsMarkedAndKeepsTheFilter) {
  TBar t;
  t.Type(V::vt_Size, ">= 1 GB");
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 1; }));
  // Kept to compare by identity: unreadable text must not even replace the expression by an equal
  // one.
  Ref<IExpression> before = t.Bar->Expression();
  QWidget* size = t.Control(V::vt_Size);
  t.Type(V::vt_Size, "> 1,5 GB");
  EXPECT_TRUE(t.Bar->FilterPanel()->HasInputError(size));
  EXPECT_FALSE(size->toolTip().isEmpty());
  EXPECT_TRUE(TGenerics::IsSameObject(t.Bar->Expression(), before));
  EXPECT_FALSE(t.Bar->IsNotificationPending());
  EXPECT_EQ(t.Shown(), "a.iso c.log");
  t.Type(V::vt_Size, "< 1 KB");
  EXPECT_FALSE(t.Bar->FilterPanel()->HasInputError(size));
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 2; }));
  // b.iso has exactly 1024 bytes, which is not less than 1 KB, so d.log with its 10 bytes is the
  // one row left.
  EXPECT_EQ(t.Shown(), "d.log");
}

TEST(FilterBar, TheCloseButtonClearsEverythingAndTellsAtOnce) {
  TBar t;
  t.Type(V::vt_Name, "log");
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 1; }));
  t.Bar->CloseButton()->click();
  // Checked without a wait: closing skips the delay that typed input goes through.
  EXPECT_EQ(t.Notified, 2);
  EXPECT_EQ(t.Closed, 1);
  EXPECT_FALSE(t.Bar->IsPanelVisible());
  EXPECT_FALSE(t.Bar->Expression());
  EXPECT_TRUE(TMultiFilterPanel::InputOf(t.Control(V::vt_Name))->property("text").toString().isEmpty());
  t.Bar->SetIsPanelVisible(true);
  EXPECT_TRUE(t.Bar->IsPanelVisible());
}

TEST(FilterBar, AHiddenColumnTakesItsConditionAlong) {
  TBar t;
  t.Type(V::vt_Name, "iso");
  t.Type(V::vt_Size, ">= 1 GB");
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 1; }));
  EXPECT_EQ(t.Shown(), "a.iso");
  // The new layout leaves out the name column, so its control and its condition go, while the size
  // condition stays in force.
  t.Bar->ApplyColumnLayout({{Col(V::vt_Size), 120}, {Col(V::vt_Extension), 80}, {Col(V::vt_LastChange), 150}});
  EXPECT_FALSE(t.Control(V::vt_Name));
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 2; }));
  EXPECT_EQ(t.Shown(), "a.iso c.log");
  // A column shown again comes at its place, empty.
  t.Bar->ApplyColumnLayout({{Col(V::vt_Name), 200}, {Col(V::vt_Size), 120}, {Col(V::vt_Extension), 80}, {Col(V::vt_LastChange), 150}});
  EXPECT_EQ(t.Bar->FilterPanel()->GetFilterPanelFromIndex(0), t.Control(V::vt_Name));
  EXPECT_EQ(t.Shown(), "a.iso c.log");
}

TEST(FilterBar, ADropDownOffersTheValuesOfTheRows) {
  TBar t;
  // The extension is the name from its dot on, ".iso" for a.iso. Four rows give two different
  // values, and with "No filter" the list has three entries.
  for (auto& row : t.Rows) {
    auto* r = dynamic_cast<filter_test::TRow*>(row.Get());
    const std::string name = r->Texts[static_cast<uint32_t>(V::vt_Name)];
    r->Texts[static_cast<uint32_t>(V::vt_Extension)] = name.substr(name.find('.'));
  }
  auto* combo = dynamic_cast<TKivComboBox*>(t.Control(V::vt_Extension));
  ASSERT_TRUE(combo);
  // The list is opened once before its items are read, since the rows got their extensions after
  // the bar was built.
  combo->showPopup();
  combo->hidePopup();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0).toStdString(), "No filter");
  EXPECT_EQ(combo->itemText(1).toStdString(), ".iso");
  EXPECT_EQ(combo->itemText(2).toStdString(), ".log");
  // Choosing "No filter" removes the condition.
  t.Type(V::vt_Extension, ".log");
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 1; }));
  EXPECT_EQ(t.Shown(), "c.log d.log");
  combo->setCurrentIndex(0);
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 2; }));
  EXPECT_FALSE(t.Bar->Expression());
}

TEST(FilterBar, ADateIntervalFiltersByItsDaysAndTheFullRangeByNothing) {
  TBar t;
  auto* date = dynamic_cast<TKivIntervalPickerPanel*>(t.Control(V::vt_LastChange));
  ASSERT_TRUE(date);
  EXPECT_FALSE(date->HasFilterValue());
  EXPECT_TRUE(date->GetTimespan().Equals(TTimespan::Unrestricted()));
  test::TFixedClock clock; // the filter reads the date again: it must be the test's day
  const TDateTime today = DatePart(Now());
  // Rows without a date carry 0 and must drop out of both intervals tried below; b.iso gets noon
  // today and c.log the day 40 days ago.
  for (auto& row : t.Rows) dynamic_cast<filter_test::TRow*>(row.Get())->Values[static_cast<uint32_t>(V::vt_LastChange)] = 0;
  auto stamp = [](TDateTime pLocal) { return static_cast<int64_t>(TKivFileTime::FromLocalDateTime(pLocal).ToUInt64()); };
  dynamic_cast<filter_test::TRow*>(t.Rows[1].Get())->Values[static_cast<uint32_t>(V::vt_LastChange)] = stamp(today + 0.5);
  dynamic_cast<filter_test::TRow*>(t.Rows[2].Get())->Values[static_cast<uint32_t>(V::vt_LastChange)] = stamp(today - 40);
  date->Popup()->Choice(TIntervalDefinition::ThisDay)->click();
  EXPECT_TRUE(date->HasFilterValue());
  EXPECT_FALSE(date->GetText().empty());
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 1; }));
  EXPECT_EQ(t.Shown(), "b.iso");
  // Within the last 3 months.
  date->Popup()->SinceNumber()->setValue(3);
  date->Popup()->SinceUnit()->setCurrentIndex(2);
  EXPECT_EQ(date->GetText(), "Within the last 3 months");
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 2; }));
  EXPECT_EQ(t.Shown(), "b.iso c.log");
  // A start after the end marks both date fields and still applies.
  date->Popup()->Choice(TIntervalDefinition::CustomInterval)->click();
  date->Popup()->CheckBoxFrom()->setChecked(true);
  date->Popup()->CheckBoxTo()->setChecked(true);
  date->Popup()->CalendarFrom()->setSelectedDate(DateOf(today));
  date->Popup()->CalendarTo()->setSelectedDate(DateOf(today - 2));
  EXPECT_FALSE(date->Popup()->IsIntervalValid());
  EXPECT_EQ(date->Popup()->DateFieldFrom()->toolTip().toStdString(), "Start date must not be after end date.");
  date->Popup()->Choice(TIntervalDefinition::FullRange)->click();
  EXPECT_FALSE(date->HasFilterValue());
  // The changes above may be reported together, so the end state is awaited, not a count.
  ASSERT_TRUE(WaitUntil([&] { return !t.Bar->IsNotificationPending() && !t.Bar->Expression(); }));
}

TEST(FilterBar, DatesTypedIntoTheFieldsSetTheEndsOfTheInterval) {
  TBar t;
  auto* date = dynamic_cast<TKivIntervalPickerPanel*>(t.Control(V::vt_LastChange));
  ASSERT_TRUE(date);
  test::TFixedClock clock;
  const TDateTime today = DatePart(Now());
  auto stamp = [](TDateTime pLocal) { return static_cast<int64_t>(TKivFileTime::FromLocalDateTime(pLocal).ToUInt64()); };
  // The age of each row in days, stamped at noon of its day; the first row gets no date instead.
  const TDateTime ages[] = {0, 10, 40, 70};
  for (size_t i = 0; i < t.Rows.size(); ++i)
    dynamic_cast<filter_test::TRow*>(t.Rows[i].Get())->Values[static_cast<uint32_t>(V::vt_LastChange)] =
        i == 0 ? 0 : stamp(today - ages[i] + 0.5);
  TKivDateIntervalPopup* popup = date->Popup();
  popup->Choice(TIntervalDefinition::CustomInterval)->click();
  // Waited for on its own, so that the typing below is counted as a separate notification.
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 1; }));
  // Types like a user, key by key, so the field passes through unfinished texts before the whole
  // date stands there.
  auto typeInto = [](QLineEdit* pField, const std::string& pText) {
    pField->selectAll();
    QTest::keyClick(pField, Qt::Key_Delete);
    QTest::keyClicks(pField, QString::fromStdString(pText));
  };
  const std::string from = TDateUtils::DateTimeToString(today - 50, false, true);
  typeInto(popup->DateFieldFrom(), from);
  EXPECT_EQ(popup->GetInterval(), TIntervalDefinition::CustomInterval);
  EXPECT_EQ(popup->CalendarFrom()->selectedDate(), DateOf(today - 50));
  EXPECT_EQ(popup->DateFieldFrom()->text().toStdString(), from);
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 2; }));
  // The start is 50 days ago: the rows 10 and 40 days old are inside, the one of 70 days is not.
  EXPECT_EQ(t.Shown(), "b.iso c.log");
  // A typed end ends its day.
  typeInto(popup->DateFieldTo(), TDateUtils::DateTimeToString(today - 40, false, true));
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 3; }));
  // c.log is stamped at noon of the day 40 days ago. It passes because the interval ends with the
  // end of that day, not with its start, as the timespan below spells out.
  EXPECT_EQ(t.Shown(), "c.log");
  EXPECT_TRUE(popup->GetTimespan().Equals(TTimespan::Create(today - 50, TDateUtils::EndOfDay(today - 40))));
  // Text that is no date changes nothing.
  typeInto(popup->DateFieldTo(), "soon");
  EXPECT_EQ(popup->CalendarTo()->selectedDate(), DateOf(today - 40));
  EXPECT_TRUE(popup->GetTimespan().Equals(TTimespan::Create(today - 50, TDateUtils::EndOfDay(today - 40))));
  // An end that is emptied shows the nothing-selected caption as its hint.
  popup->CheckBoxTo()->click();
  EXPECT_TRUE(popup->DateFieldTo()->text().isEmpty());
  // The bar replaces the popup's default caption, "No restriction".
  EXPECT_EQ(popup->DateFieldTo()->placeholderText().toStdString(), "No filter");
  ASSERT_TRUE(WaitUntil([&] { return t.Notified == 4; }));
  EXPECT_EQ(t.Shown(), "b.iso c.log");
}

TEST(FilterBar, LongListsAreRefilteredOnAWorkerAndANewInputDropsTheOldRun) {
  TBar t;
  std::vector<Ref<IMetaDataFormatter>> rows;
  // Each third number from 0 on is an .iso, which makes 10000 of them and 20000 .log rows.
  for (int i = 0; i < 30000; ++i) rows.push_back(Row(std::to_string(i) + (i % 3 == 0 ? ".iso" : ".log"), i));
  t.Type(V::vt_Name, "*.iso");
  int firstRuns = 0;
  // This callback must not run: the second FilterRows call below replaces the run before it can
  // deliver its rows.
  t.Bar->FilterRows(rows, [&](std::vector<Ref<IMetaDataFormatter>>) { ++firstRuns; });
  EXPECT_TRUE(t.Bar->IsRefiltering());
  // The user types on: the run for the old input must not land.
  t.Type(V::vt_Name, "*.log");
  std::vector<Ref<IMetaDataFormatter>> kept;
  bool done = false;
  t.Bar->FilterRows(rows, [&](std::vector<Ref<IMetaDataFormatter>> pKept) {
    kept = std::move(pKept);
    done = true;
  });
  // Waits for the bar to be idle as well as for the second result, so that a late result of the
  // first run would show in firstRuns.
  ASSERT_TRUE(WaitUntil([&] { return done && !t.Bar->IsRefiltering(); }));
  EXPECT_EQ(firstRuns, 0);
  EXPECT_EQ(kept.size(), 20000u);
  // Row 0 is an .iso, so 1.log comes first when the rows keep their order.
  EXPECT_EQ(NameOf(kept.front()), "1.log");
  // A short list is filtered at once.
  bool now = false;
  // The flag is read without a wait: for two rows the callback runs inside FilterRows.
  t.Bar->FilterRows({Row("x.log", 1), Row("y.iso", 1)}, [&](std::vector<Ref<IMetaDataFormatter>> pKept) {
    now = pKept.size() == 1;
  });
  EXPECT_TRUE(now);
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

TEST(FilterBar, AttributesComeFromACheckListAndPathsAreSuggestedFromTheRows) {
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* list = new QWidget(&page);
  layout->addWidget(list);
  std::vector<Ref<IMetaDataFormatter>> rows{Row("a", 1, 0, 0x02), Row("b", 1, 0, 0x01), Row("c", 1)};
  // Rows a and c share a folder, so three rows give two folders to suggest.
  for (size_t i = 0; i < rows.size(); ++i)
    dynamic_cast<filter_test::TRow*>(rows[i].Get())->Texts[static_cast<uint32_t>(V::vt_DisplayPathWithoutName)] =
        i == 1 ? "/data/b/" : "/data/a/";
  TFilterPanelManager bar(list, {{Col(V::vt_Attributes), 150}, {Col(V::vt_DisplayPathWithoutName), 200}},
                          {Col(V::vt_DisplayPathWithoutName)});
  bar.OnGetViewModel = [&] { return rows; };
  int notified = 0;
  bar.OnFilterExpressionChanged = [&] { ++notified; };
  auto* attributes = dynamic_cast<TCheckListCombobox*>(bar.ControlOf(Col(V::vt_Attributes)));
  ASSERT_TRUE(attributes);
  attributes->DropDown();
  const QStringList names = attributes->Items();
  EXPECT_EQ(names.size(), static_cast<qsizetype>(TAttributesHelper::GetAllNames().size()));
  // The check list may order the names in its own way, so the position is looked up by name.
  const int hidden = static_cast<int>(names.indexOf(QString::fromStdString(TAttributesHelper::GetAllNames()[1])));
  ASSERT_GE(hidden, 0);
  attributes->SetChecked(hidden, true);
  attributes->DropDown();
  ASSERT_TRUE(WaitUntil([&] { return notified == 1; }));
  auto passes = [&] {
    std::string names;
    for (const auto& row : rows)
      if (bar.Matches(*row)) names += NameOf(row);
    return names;
  };
  // Row a is the one with 0x02, the attribute behind the second name.
  EXPECT_EQ(passes(), "a");
  // The path filter suggests the folders of the rows once it has the focus.
  auto* path = dynamic_cast<TPathSuggestionPanel*>(bar.ControlOf(Col(V::vt_DisplayPathWithoutName)));
  ASSERT_TRUE(path);
  // A widget gets the focus once its window is shown, and the suggestions are loaded on focus.
  // They may take a while to arrive, hence the longer wait.
  page.show();
  path->Edit()->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return !path->GetAutoCompletePaths().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(path->GetAutoCompletePaths(), (std::vector<std::string>{"No filter", "/data/a/", "/data/b/"}));
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// The permissions column is chosen in the permissions popup: nothing until the user picks, then
// a condition on the account's allowed rights. "Advanced..." hands the bar's whole condition to the
// filter editor; what comes back filters the list in place of the columns' inputs until the bar
// is cleared, and a cancelled editor changes nothing.
TEST(FilterBar, PermissionsComeFromThePopupAndAdvancedHandsOnTheColumnsCondition) {
  std::vector<std::string> handed;
  Ref<IExpression> edited;
  // Stands in for the editor: while edited is null it returns false, as if cancelled; afterwards
  // it hands back edited and returns true. The hook is static and refers to locals of this test,
  // so it is reset to null at the end, before they go.
  TFilterPanelManager::AdvancedFilter = [&](QWidget*, Ref<IExpression>& pCondition) {
    handed.push_back(pCondition ? pCondition->ToString() : std::string("none"));
    if (!edited) return false;
    pCondition = edited;
    return true;
  };
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* list = new QWidget(&page);
  layout->addWidget(list);
  TFilterPanelManager bar(list, {{Col(V::vt_Name), 200}, {Col(V::vt_Permissions), 200}}, {});
  auto* permissions = dynamic_cast<TPermissionsPanel*>(bar.ControlOf(Col(V::vt_Permissions)));
  ASSERT_TRUE(permissions);
  EXPECT_FALSE(TMultiFilterPanel::HasFilterValue(permissions));
  EXPECT_TRUE(permissions->GetText().empty());
  permissions->Popup()->PermissionsFrame()->UsernameComboBox()->setCurrentText("alice");
  // click() raises clicked, which the frame listens to; setChecked would go unnoticed. Right 30 is
  // Write, and Read is checked from the start, hence the two rights in the text below.
  permissions->Popup()->PermissionsFrame()->CheckBoxOf(30, false)->click();
  EXPECT_TRUE(TMultiFilterPanel::HasFilterValue(permissions));
  Ref<IExpression> condition = bar.Expression();
  ASSERT_TRUE(condition);
  // The bar wraps even a single condition in a TMultiExpression, here with one entry.
  auto* multi = dynamic_cast<TMultiExpression*>(condition.Get());
  ASSERT_TRUE(multi && multi->GetCount() == 1);
  auto* permission = dynamic_cast<TPermissionExpression*>(multi->SubExpressions().front().Get());
  ASSERT_TRUE(permission);
  EXPECT_EQ(permission->GetValue().ToString(), "alice: [Write, Read]");
  EXPECT_EQ(permission->GetAccessTypes(), TAccessElementTypes{TAccessElementType::aetAccessAllowed});

  TMultiFilterPanel::SetFilterText(bar.ControlOf(Col(V::vt_Name)), "*.iso");
  ASSERT_TRUE(bar.AdvancedButton());
  int notified = 0;
  bar.OnFilterExpressionChanged = [&] { ++notified; };
  // Cancelled: the bar keeps its input.
  bar.AdvancedButton()->click();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_NE(handed[0].find("alice"), std::string::npos) << handed[0];
  // The editor gets the conditions of both columns in one expression.
  EXPECT_NE(handed[0].find("Name matches pattern \"*.iso\""), std::string::npos) << handed[0];
  EXPECT_FALSE(bar.AdvancedButton()->isChecked());
  EXPECT_TRUE(TMultiFilterPanel::HasFilterValue(bar.ControlOf(Col(V::vt_Name))));
  EXPECT_EQ(notified, 0);
  // Confirmed: the editor's condition is the bar's.
  edited = Ref<IExpression>(
      Make<TStringExpression>(
          TStringExpressionParameters::Create("notes", TStringOperator::Contains, Col(V::vt_Name), false, false, false))
          .Get());
  bar.AdvancedButton()->click();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_TRUE(bar.AdvancedButton()->isChecked());
  // Counted without a wait: a confirmed edit is reported at once. The columns' inputs are emptied,
  // as the edited condition takes their place.
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(TMultiFilterPanel::HasFilterValue(bar.ControlOf(Col(V::vt_Name))));
  EXPECT_FALSE(TMultiFilterPanel::HasFilterValue(permissions));
  ASSERT_TRUE(bar.Expression());
  EXPECT_EQ(bar.Expression()->ToString(), "Name contains \"notes\"");
  // Opened again, the editor starts from it.
  bar.AdvancedButton()->click();
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[2], "Name contains \"notes\"");
  TFilterPanelManager::AdvancedFilter = nullptr;
  // Clearing drops the edited condition as well as the inputs, and the button no longer shows as
  // checked.
  bar.ClearUserInput();
  EXPECT_FALSE(bar.Expression());
  EXPECT_FALSE(bar.AdvancedExpression());
  EXPECT_FALSE(bar.AdvancedButton()->isChecked());
}

// The account list of the permission condition offers the system's users and groups and, on a
// computer joined to a domain, the directory's users and groups too, each once.
TEST(FilterBar, ThePermissionsAccountListOffersTheDomainsUsersAndGroups) {
  // The directory holds the group Ops and the users dirk and eve. It has no entry for a group
  // root, which is named just by eve's memberOf.
  ldap_test::TLdapServer server("dn: cn=Ops,dc=kiv,dc=test\nobjectClass: group\ncn: Ops\nsAMAccountName: Ops\n\n"
                                "dn: cn=dirk,dc=kiv,dc=test\nobjectClass: user\ncn: dirk\nsAMAccountName: dirk\n"
                                "memberOf: CN=Ops,DC=kiv,DC=test\n\n"
                                "dn: cn=eve,dc=kiv,dc=test\nobjectClass: user\ncn: eve\nsAMAccountName: eve\n"
                                "memberOf: CN=root,DC=kiv,DC=test\n");
  if (!server.SkipReason().empty()) GTEST_SKIP() << server.SkipReason();
  // Makes the computer count as joined to the server's domain, which sends the frame through its
  // domain branch. It has to exist before the list is filled.
  ldap_test::TJoinedToDirectory joined(server);

  TPermissionsFrame frame;
  frame.UsernameComboBoxDropDown();
  QComboBox* accounts = frame.UsernameComboBox();
  for (const char* name : {"root", "dirk", "eve", "Ops"})
    EXPECT_GE(accounts->findText(name), 0) << name;
  // The directory's group "root" is the system's group of that name.
  int roots = 0;
  // A domain group is added only if its name is not in the list yet, ignoring case, so the
  // directory's root adds nothing. System groups are added unchecked, which leaves the user root
  // and the group root side by side.
  for (int i = 0; i < accounts->count(); ++i) roots += accounts->itemText(i).compare("root", Qt::CaseInsensitive) == 0;
  EXPECT_EQ(roots, 2) << "the user root and the group root";
}

} // namespace
} // namespace kiv
