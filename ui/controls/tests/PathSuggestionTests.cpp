// The path suggestion panel: the folder levels it suggests, the drop-down under the panel with
// the arrow keys and Enter, the clear button, and its change notices.
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.PathSuggestionPanel.h"

#include <QTest>
#include <QVBoxLayout>

#include "ui/controls/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::testing;

namespace {

class PathSuggestion : public TFormTest {};

} // namespace

TEST_F(PathSuggestion, SuggestsTheFolderLevelOfTheMatch) {
  const std::vector<std::string> candidates{"C:\\Users\\U1\\Documents\\Work", "D:\\Docs\\a.txt", "/home/u1/docs/Notes",
                                            "/home/U1/DOCS/other"};
  struct TCase {
    const char* Typed;
    QStringList Expected;
  };
  for (const TCase& c : {TCase{"doc", {"C:\\Users\\U1\\Documents", "D:\\Docs", "/home/u1/docs"}},
                         TCase{"a.txt", {"D:\\Docs\\a.txt"}}, TCase{"", {}}, TCase{"zzz", {}},
                         TCase{"home", {"/home"}}}) {
    EXPECT_EQ(TPathSuggestionPanel::FilterPaths(candidates, c.Typed), c.Expected) << c.Typed;
  }
}

TEST_F(PathSuggestion, DropDownOffersThePathsAndTheKeysPickOne) {
  TKIVForm form;
  form.resize(500, 500);
  auto* layout = new QVBoxLayout(&form);
  auto* panel = new TPathSuggestionPanel(&form);
  layout->addWidget(panel);
  layout->addStretch(1);
  panel->SetAutoCompletePaths({"/srv/data/projects/alpha", "/srv/data/projects/beta", "/srv/backup/projects"});
  std::vector<std::string> events;
  panel->OnChange = [&](TPathSuggestionPanel*) { events.push_back("change"); };
  panel->OnPathSelected = [&](const QString& pPath) { events.push_back("selected " + pPath.toStdString()); };
  form.show();
  form.activateWindow();
  panel->Edit()->setFocus();
  Settle();
  QTest::keyClicks(panel->Edit(), "proj");
  // Each key may filter; the last run answers the whole text.
  const QStringList expected{"/srv/data/projects", "/srv/backup/projects"};
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->DroppedDown() && panel->FilteredPaths() == expected; }, 10000));
  ASSERT_EQ(panel->SuggestionButtons().size(), 2u);
  EXPECT_TRUE(panel->ClearButton()->isVisible());
  EXPECT_EQ(panel->DropDown()->geometry().top(), panel->geometry().bottom() + 1);
  std::vector<TTouchImageButton*> buttons = panel->SuggestionButtons();
  EXPECT_EQ(buttons[0]->GetCaption(), "/srv/data/projects");
  EXPECT_EQ(buttons[1]->GetCaption(), "/srv/backup/projects");
  events.clear();
  // Up with nothing chosen takes the first; Up on the first the last; Down on the last the first.
  QTest::keyClick(panel->Edit(), Qt::Key_Up);
  EXPECT_EQ(panel->SelectedSuggestion(), buttons[0]);
  QTest::keyClick(panel->Edit(), Qt::Key_Up);
  EXPECT_EQ(panel->SelectedSuggestion(), buttons[1]);
  EXPECT_EQ(panel->GetText(), "/srv/backup/projects");
  QTest::keyClick(panel->Edit(), Qt::Key_Down);
  EXPECT_EQ(panel->SelectedSuggestion(), buttons[0]);
  EXPECT_TRUE(events.empty()) << "the panel's own writes are no change";
  QTest::keyClick(panel->Edit(), Qt::Key_Return);
  EXPECT_EQ(events, (std::vector<std::string>{"selected /srv/data/projects", "change"}));
  EXPECT_FALSE(panel->DroppedDown());
  EXPECT_EQ(panel->GetText(), "/srv/data/projects");

  // Clearing hides the clear button; Enter on blanks does nothing.
  panel->ClearButton()->click();
  EXPECT_EQ(panel->GetText(), "");
  EXPECT_FALSE(panel->ClearButton()->isVisible());
  events.clear();
  QTest::keyClicks(panel->Edit(), "  ");
  events.clear();
  QTest::keyClick(panel->Edit(), Qt::Key_Return);
  EXPECT_TRUE(events.empty());
  // Escape closes a shown drop-down.
  panel->Edit()->clear();
  QTest::keyClicks(panel->Edit(), "data");
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->DroppedDown(); }, 10000));
  QTest::keyClick(panel->Edit(), Qt::Key_Escape);
  EXPECT_FALSE(panel->DroppedDown());
}

TEST_F(PathSuggestion, APanelWithoutFormNeverDropsDown) {
  TPathSuggestionPanel panel;
  panel.SetAutoCompletePaths({"/srv/data"});
  panel.ShowDropDown();
  EXPECT_FALSE(panel.DroppedDown());
}
