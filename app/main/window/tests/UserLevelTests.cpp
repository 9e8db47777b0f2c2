// The user levels in the main window (commands, menus, cards, the folder box and the overview
// each level shows), the statistics a shown card offers to switch on, and the command that makes
// the shown scan follow the changes on disk.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "options/Vastmere.Options.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/main/window/Vastmere.Ribbon.Markup.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

// A name missing from the markup is recorded as a failure that does not stop the test. ASSERT_TRUE
// cannot stand here, because it returns without a value and so needs a void function.
int32_t RibbonId(const char* pName) {
  TRibbonMarkupElement element;
  EXPECT_TRUE(MainRibbonMarkup().TryGetItemByName(pName, element)) << pName;
  return element.ID;
}

// The level of the options while the scope lives, and the options the tests change.
struct TLevelScope {
  // Must stay the first member. Members are initialised in the order they are declared, so the
  // lines below read the options through it, and all of them run before the constructor body sets
  // the new level. Saved therefore holds the level options from before the scope.
  Ref<TGlobalOptions> Options = TGlobalOptions::Instance();
  Ref<IUIOptions> Saved = Options->GetInternalUILevelOptions();
  bool Restricted = Options->GetRestrictedMode();
  TUserSelectionState Overview = Options->GetShowOverViewPanel();
  bool DrivesPanel = Options->GetShowDrivesPanel();
  explicit TLevelScope(TUILevel pLevel) { Set(pLevel); }
  // May be called again while the scope lives, as the tests that change the level do. Saved is not
  // touched by it, so the destructor still goes back to the state before the scope.
  void Set(TUILevel pLevel) { Options->SetInternalUILevelOptions(GetUIOptionsForLevel(pLevel)); }
  // Runs on an early return from a failed ASSERT too. The tests declare the scope before their
  // window, so the window is destroyed first and does not see the options change back.
  ~TLevelScope() {
    Options->SetInternalUILevelOptions(Saved);
    Options->SetRestrictedMode(Restricted);
    Options->SetShowOverViewPanel(Overview);
    Options->SetShowDrivesPanel(DrivesPanel);
  }
};

// Gives each test a small tree to scan. Its files hold 100 + 4096 + 30 = 4226 bytes, and a.txt is
// the only file directly in alpha, beside the folder inner. The fixtures further down derive from
// this class and call its SetUp first and its TearDown last.
class UserLevels : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha/inner");
    fTree.File("alpha/a.txt", 100);
    fTree.File("alpha/inner/b.bin", 4096);
    fTree.File("top.txt", 30);
    // The options are one object shared by all tests of the process, and a closed window stores
    // its card there. Without this line a window could open on the card an earlier test ended
    // with.
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
  }
  // Startup behaviour and paths also sit in the shared options, so whatever a test leaves there
  // would still be set when the next test opens its window.
  void TearDown() override {
    TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }
  // The object names of the entries of the details list's menu on the row of pName.
  static std::set<std::string> MenuOnRow(TMainForm& pForm, const std::string& pName) {
    auto* details = pForm.findChild<TVirtualStringTreeEx*>("DetailsList");
    std::vector<std::string> texts = Texts(details, 0);
    std::set<std::string> entries;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] != pName) continue;
      // The handler has to be in place before the right click that opens the menu. It fills
      // entries by reference, so it must have run by the time this function returns.
      WhenPopupOpens([&entries](QMenu& pMenu) {
        for (QAction* action : pMenu.actions())
          if (!action->isSeparator()) entries.insert(action->objectName().toStdString());
      });
      RightClick(details, details->model()->index(static_cast<int>(i), 0));
    }
    return entries;
  }
  // Finds the box through its panel, so the box's own object name does not matter here. Null when
  // the panel or a combo box in it is missing.
  static QComboBox* FolderBox(TMainForm& pForm) {
    QWidget* panel = pForm.findChild<QWidget*>("FolderComboPanel");
    return panel ? panel->findChild<QComboBox*>() : nullptr;
  }
  // Asks whether the card's tab is offered at all, not whether it is the current card.
  static bool UsersCardShown(TMainForm& pForm) {
    auto* pages = pForm.findChild<QTabWidget*>("PageControl");
    return pages->isTabVisible(pages->indexOf(pForm.findChild<QWidget*>("UsersSheet")));
  }
  TFixtureTree fTree;
};

// Shown at Restricted, Simple, Normal and Expert.
struct TShownAt {
  const char* Action;
  // Indexed by the position of the level: {false, false, true, true} means hidden at Restricted
  // and Simple, shown at Normal and Expert.
  bool Levels[4];
};

// The rows follow three patterns: shown from Simple on, shown from Normal on, and shown at each
// level. Only PropertiesAction and DetailsOpenContainingFolderAction follow the last one.
const TShownAt cCommands[] = {
    {"DetailsListCommandPromptAction", {false, false, true, true}},
    {"DeletePermanentlyAction", {false, true, true, true}},
    {"CmdDeleteDetailsAction", {false, true, true, true}},
    {"CmdPassToExecDetailsAction", {false, true, true, true}},
    {"CmdMoveDetailsAction", {false, true, true, true}},
    {"RenameSelectedItemsAction", {false, true, true, true}},
    {"OpenSelectedAction", {false, true, true, true}},
    {"ChangeOwnerAction", {false, false, true, true}},
    {"DetailsCompressAction", {false, false, true, true}},
    {"ShowUsersListAction", {false, false, true, true}},
    {"StartScanningAction", {false, true, true, true}},
    {"RemoveFromVastmereAction", {false, true, true, true}},
    {"EmptyRecycleBinAction", {false, true, true, true}},
    {"PropertiesAction", {true, true, true, true}},
    {"DetailsOpenContainingFolderAction", {true, true, true, true}},
};

// Of the entries of the details list's menu on a file.
const TShownAt cMenuEntries[] = {
    {"DetailsListCommandPromptAction", {false, false, true, true}},
    {"DeletePermanentlyAction", {false, true, true, true}},
    {"CmdPassToExecDetailsAction", {false, true, true, true}},
    {"CmdDeleteDetailsAction", {false, true, true, true}},
    {"RenameSelectedItemsAction", {false, true, true, true}},
    {"PropertiesAction", {true, true, true, true}},
};

TEST_F(UserLevels, EachLevelShowsItsCommandsMenuEntriesCardsAndFolderBox) {
  // The order must match the columns of TShownAt::Levels, because l indexes both arrays.
  const TUILevel levels[] = {TUILevel::Restricted, TUILevel::Simple, TUILevel::Normal, TUILevel::Expert};
  for (int l = 0; l < 4; ++l) {
    const std::string level = UILevelToString(levels[l]);
    TLevelScope scope(levels[l]);
    // UseDefault lets the overview follow the level. Any other stored choice would win over the
    // level, and the check of the overview panel below would then test that choice instead.
    scope.Options->SetShowOverViewPanel(TUserSelectionState::UseDefault);
    // Switched on by the user's option, so that a hidden drives panel at Restricted can only come
    // from the level.
    scope.Options->SetShowDrivesPanel(true);
    // Started on a path, as from the command line: the level may take the folder box away.
    auto form = OpenWindowOn(fTree.Path() + "/");
    ASSERT_TRUE(form->CurrentRoot()) << level;
    ASSERT_TRUE(ShowTopSubFolder(*form, "alpha", 2)) << level;
    // The commands are checked with this file selected, and the menu is opened on the same row
    // afterwards.
    ASSERT_TRUE(SelectDetailsRow(*form, "a.txt")) << level;
    for (const TShownAt& c : cCommands) {
      QAction* action = form->Action(c.Action);
      ASSERT_TRUE(action) << c.Action;
      EXPECT_EQ(action->isVisible(), c.Levels[l]) << level << ": " << c.Action;
      // Shown means usable too; what the level hides cannot be run by its key either.
      if (!c.Levels[l]) {
        EXPECT_FALSE(action->isEnabled()) << level << ": " << c.Action;
      }
    }
    const std::set<std::string> menu = MenuOnRow(*form, "a.txt");
    // Fails plainly when the row was not found or no menu opened. Otherwise that would show up
    // only as missing entries in the loop below, while each entry expected to be hidden would seem
    // right.
    EXPECT_FALSE(menu.empty()) << level;
    for (const TShownAt& c : cMenuEntries)
      EXPECT_EQ(menu.count(c.Action) == 1, c.Levels[l]) << level << ": the menu's " << c.Action;
    // Restricted gives false for both flags, Simple gives true and false, Normal and Expert give
    // true for both.
    const bool simpleOrMore = levels[l] != TUILevel::Restricted;
    const bool normalOrMore = levels[l] == TUILevel::Normal || levels[l] == TUILevel::Expert;
    // isVisibleTo tells whether the box would show if the window did, so the result does not
    // depend on the window itself being on screen.
    EXPECT_EQ(FolderBox(*form)->isVisibleTo(form.get()), simpleOrMore) << level;
    EXPECT_EQ(UsersCardShown(*form), normalOrMore) << level;
    // The drives panel needs the drive list; the user's choice of it stays stored.
    EXPECT_EQ(form->findChild<QWidget*>("DriveListPanel")->isVisibleTo(form.get()), simpleOrMore) << level;
    EXPECT_TRUE(scope.Options->GetShowDrivesPanel()) << level;
    // The overview stands beside the box at Restricted and from Normal on, unless the user chose.
    EXPECT_EQ(form->findChild<QWidget*>("OverViewPanel")->isVisibleTo(form.get()), levels[l] != TUILevel::Simple)
        << level;
    form->close();
  }
}

TEST_F(UserLevels, AChangedLevelTakesCommandsAwayAndGivesThemBackAsTheyWere) {
  TLevelScope scope(TUILevel::Normal);
  auto form = OpenWindowOn(fTree.Path() + "/");
  ASSERT_TRUE(ShowTopSubFolder(*form, "alpha", 2));
  ASSERT_TRUE(SelectDetailsRow(*form, "a.txt"));
  // Taken at Normal with a file selected. Commands hidden for reasons other than the level are
  // recorded as false, and they have to be false again after each step that gives commands back.
  std::map<std::string, bool> before;
  for (QAction* action : form->Actions()) before[action->objectName().toStdString()] = action->isVisible();
  struct TStep {
    const char* What;
    // Captures the scope by reference and runs in the loop below, not while the table is built.
    std::function<void()> Change;
    bool Withdrawn;
  };
  // The order matters. The level is back at Normal before restricted mode is switched on, so the
  // third step shows that this mode withdraws the commands by itself, without the help of the
  // level.
  const TStep steps[] = {
      {"the Restricted level", [&] { scope.Set(TUILevel::Restricted); }, true},
      {"back to Normal", [&] { scope.Set(TUILevel::Normal); }, false},
      {"restricted mode", [&] { scope.Options->SetRestrictedMode(true); }, true},
      {"restricted mode off", [&] { scope.Options->SetRestrictedMode(false); }, false},
  };
  for (const TStep& step : steps) {
    step.Change();
    ASSERT_TRUE(UpdateActionsAndChecks(*form)) << step.What;
    // cCommands lists each of these five as hidden at Restricted and shown at Normal, so their
    // visibility is just the opposite of Withdrawn.
    for (const char* name : {"DetailsListCommandPromptAction", "DeletePermanentlyAction", "CmdPassToExecDetailsAction",
                             "ChangeOwnerAction", "ShowUsersListAction"})
      EXPECT_EQ(form->Action(name)->isVisible(), !step.Withdrawn) << step.What << ": " << name;
    EXPECT_EQ(UsersCardShown(*form), !step.Withdrawn) << step.What;
    // The snapshot was taken at Normal, so it can only be compared after the steps that return to
    // that state.
    if (step.Withdrawn) continue;
    // Every command is back as it was, those another part of the window hid included.
    for (QAction* action : form->Actions())
      EXPECT_EQ(action->isVisible(), before[action->objectName().toStdString()])
          << step.What << ": " << action->objectName().toStdString();
  }
  form->close();
}

// The counterpart of the Restricted round in the first test. There a path came with the start and
// both the folder box and StartScanningAction were hidden; here the same level leaves both of them
// shown.
TEST_F(UserLevels, TheFolderBoxStaysWhenNoPathCameWithTheStart) {
  TLevelScope scope(TUILevel::Restricted);
  // Set explicitly, so that a stored startup setting does not decide what this window opens with.
  TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
  TMainForm form;
  form.show();
  form.UpdateActions();
  EXPECT_TRUE(FolderBox(form)->isVisibleTo(&form));
  EXPECT_TRUE(FolderBox(form)->isEnabled());
  EXPECT_TRUE(form.Action("StartScanningAction")->isVisible());
  EXPECT_TRUE(form.Action("SelectDirectoryAction")->isVisible());
  form.close();
}

// Calls the rule directly, without a window. The last two rows set a choice against what the level
// alone would give: Simple hides the panel but Enabled shows it, Expert shows it but Disabled
// hides it.
TEST(UserLevelRules, TheOverviewFollowsTheLevelUntilTheUserChooses) {
  struct TCase {
    TUserSelectionState Choice;
    TUILevel Level;
    bool Shown;
  };
  const TCase cases[] = {
      {TUserSelectionState::UseDefault, TUILevel::Restricted, true},
      {TUserSelectionState::UseDefault, TUILevel::Simple, false},
      {TUserSelectionState::UseDefault, TUILevel::Normal, true},
      {TUserSelectionState::Enabled, TUILevel::Simple, true},
      {TUserSelectionState::Disabled, TUILevel::Expert, false},
  };
  TLevelScope scope(TUILevel::Normal);
  for (const TCase& c : cases) {
    scope.Set(c.Level);
    scope.Options->SetShowOverViewPanel(c.Choice);
    EXPECT_EQ(TMainWindowUILevel::OverviewPanelShown(scope.Options.Get()), c.Shown) << UILevelToString(c.Level);
  }
  // Null options carry neither a choice nor a level, and the panel is then shown.
  EXPECT_TRUE(TMainWindowUILevel::OverviewPanelShown(nullptr));
}

// PermitsFileCommand is given no level, so its answer comes from the shared options that the scope
// sets. That is why the same saDeleteNoUndo and "exec" are refused first and permitted after the
// switch to Simple. "exec" also covers commands made from a string instead of a TShellAction.
TEST(UserLevelRules, OnlyCommandsThatChangeNothingPassTheRestrictedLevel) {
  TLevelScope scope(TUILevel::Restricted);
  using A = TShellAction;
  for (const TShellCommand& allowed :
       {TShellCommand(A::saOpen), TShellCommand(A::saProperties), TShellCommand(A::saCopyPath)})
    EXPECT_TRUE(TMainWindowUILevel::PermitsFileCommand(allowed));
  for (const TShellCommand& refused :
       {TShellCommand(A::saDelete), TShellCommand(A::saDeleteNoUndo), TShellCommand(A::saOpenCommandPrompt),
        TShellCommand(A::saRename), TShellCommand("exec")})
    EXPECT_FALSE(TMainWindowUILevel::PermitsFileCommand(refused));
  scope.Set(TUILevel::Simple);
  EXPECT_TRUE(TMainWindowUILevel::PermitsFileCommand(TShellCommand(A::saDeleteNoUndo)));
  EXPECT_TRUE(TMainWindowUILevel::PermitsFileCommand(TShellCommand("exec")));
}

// Pictures of the Restricted level's menu and ribbon, for people; run under Xvfb with
// KIV_SCREENSHOT_DIR set, skipped elsewhere.
TEST_F(UserLevels, ScreenshotsOfTheRestrictedLevel) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // GTEST_SKIP returns from the test, so it comes before anything is opened or changed. Past this
  // line dir is not null, which the std::string(dir) calls below need.
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  TLevelScope scope(TUILevel::Restricted);
  auto form = OpenWindowOn(fTree.Path() + "/");
  form->move(0, 0);
  ASSERT_TRUE(ShowTopSubFolder(*form, "alpha", 2));
  ASSERT_TRUE(SelectDetailsRow(*form, "a.txt"));
  // The condition never becomes true, so this is a plain wait during which events are handled. It
  // gives the window time to finish painting before it is grabbed, and the result is ignored on
  // purpose.
  PumpUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(std::string(dir) + "/user-level-restricted-window.png")));
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  EXPECT_TRUE(SaveMenuPicture(*form, details, details->model()->index(0, 0),
                              std::string(dir) + "/user-level-restricted-menu.png"));
  // The ribbon's picture is left out when the window does not show the ribbon.
  if (TKivRibbon* ribbon = TMainWindowRibbon::Of(*form)->Ribbon(); ribbon->isVisible()) {
    ribbon->SelectTab(RibbonId("ScanTab"));
    PumpUntil([] { return false; }, 500ms);
    // Grabs the full width of the window but only the ribbon's height plus 40 pixels, so a ribbon
    // 150 high gives a picture 190 high.
    EXPECT_TRUE(form->grab(QRect(0, 0, form->width(), ribbon->height() + 40))
                    .save(QString::fromStdString(std::string(dir) + "/user-level-restricted-ribbon-scan.png")));
  }
  form->close();
}

// ---- Optional statistics

// A window of these tests shows the statistics question only where a test asks for it: a test run
// alone, or after one that made the question due again, would otherwise wait for an answer.
TVastmereOptionalStatistics EveryStatistic() {
  using enum TVastmereOptionalStatistic;
  // With these marked as already asked, no question is due. The empty set that OptionalStatistics
  // assigns is the opposite state.
  return {ExtensionStats, UserStats, AgeOfFilesStats};
}
// GoogleTest runs this SetUp once before the first test of the program, whichever test that is, so
// it also covers a test that is run alone.
class TStatisticsAskedEnvironment : public ::testing::Environment {
public:
  void SetUp() override { TGlobalOptions::Instance()->AskedForStatistics() = EveryStatistic(); }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists only to register it during static initialisation. The options are first touched later,
// when GoogleTest calls SetUp.
const ::testing::Environment* const gStatisticsAsked =
    ::testing::AddGlobalTestEnvironment(new TStatisticsAskedEnvironment);

class OptionalStatistics : public UserLevels {
protected:
  // Turns the general rule round: owner statistics are off and no question counts as asked, so the
  // Users card has something to offer. The old value of the option is read before it is
  // overwritten.
  void SetUp() override {
    UserLevels::SetUp();
    fGroupUsers = fOptions->GetGroupUsers();
    fOptions->SetGroupUsers(false);
    fOptions->AskedForStatistics() = {};
  }
  void TearDown() override {
    fOptions->SetGroupUsers(fGroupUsers);
    // Marks everything as asked instead of restoring an earlier set, so the windows of later tests
    // are not held up by a question.
    fOptions->AskedForStatistics() = EveryStatistic();
    UserLevels::TearDown();
  }
  Ref<TGlobalOptions> fOptions = TGlobalOptions::Instance();
  bool fGroupUsers = false;
};

TEST_F(OptionalStatistics, TheUsersCardOffersOwnerStatisticsOnceAndTheAnswerDecides) {
  TLevelScope scope(TUILevel::Normal);
  struct TCase {
    const char* What;
    TModalResult Answer;
    bool SwitchedOn;
  };
  // Each round resets the option, the asked questions and the card, because the first round leaves
  // all three changed.
  for (const TCase& c : {TCase{"for future scans", 100, true}, TCase{"declined", 102, false}}) {
    fOptions->SetGroupUsers(false);
    fOptions->AskedForStatistics() = {};
    // Declared before the window, so it is ready for any question the window asks and is destroyed
    // after it. It gives the set answer and keeps the text of each question in Texts.
    TAnsweringUserScope user;
    user->Answer = c.Answer;
    // The window closed before kept the Users card as the one to open with.
    fOptions->WriteInteger("ActiveCard", 0);
    auto form = OpenWindowOn(fTree.Path() + "/");
    ASSERT_TRUE(form->CurrentRoot()) << c.What;
    // The details card needs no statistics: nothing is asked.
    form->UpdateViews(TUpdateLevel::ualFull);
    EXPECT_TRUE(user->Texts.empty()) << c.What << ": " << user->All();
    auto* pages = form->findChild<QTabWidget*>("PageControl");
    pages->setCurrentWidget(form->findChild<QWidget*>("UsersSheet"));
    // The question need not come within the call that changes the card, so events are run until
    // its text arrives.
    ASSERT_TRUE(PumpUntil([&] { return !user->Texts.empty(); }, 20s)) << c.What;
    ASSERT_EQ(user->Texts.size(), 1u) << user->All();
    EXPECT_NE(user->Texts.front().find("Activate file owner statistics"), std::string::npos) << user->All();
    // The option was off when the round began, so true can only come from the answer.
    EXPECT_EQ(fOptions->GetGroupUsers(), c.SwitchedOn) << c.What;
    // Asked once a run: coming back to the card asks no more.
    pages->setCurrentIndex(0);
    pages->setCurrentWidget(form->findChild<QWidget*>("UsersSheet"));
    form->UpdateViews(TUpdateLevel::ualFull);
    EXPECT_EQ(user->Texts.size(), 1u) << user->All();
    form->close();
  }
}

// ---- Watching for changes on disk

class WatchForChanges : public UserLevels {
protected:
  void SetUp() override {
    UserLevels::SetUp();
    // Read before it is switched off. The command under test writes this same option, so TearDown
    // has to put it back even when a test stops halfway.
    fDefault = fOptions->GetDefaultValueAutomaticUpdates();
    fOptions->SetDefaultValueAutomaticUpdates(false);
  }
  void TearDown() override {
    fOptions->SetDefaultValueAutomaticUpdates(fDefault);
    UserLevels::TearDown();
  }
  Ref<TKIVVedoZaredGlobalOptions> fOptions = TKIVVedoZaredGlobalOptions::Instance();
  bool fDefault = false;
};

// Reads the number itself, not its formatted text, so it can be compared with the total walked on
// disk. It asks the root anew on each call, which the waiting conditions depend on to see changes.
int64_t SizeOf(const Ref<IHierarchicalRoot>& pRoot) {
  return pRoot->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size));
}

TEST_F(WatchForChanges, TheCheckedCommandMakesTheShownScanFollowTheDisk) {
  auto form = OpenWindowOn(fTree.Path() + "/");
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  ASSERT_TRUE(root);
  QAction* watch = form->Action("AutomaticUpdatesAction");
  ASSERT_TRUE(watch);
  form->UpdateActions();
  EXPECT_TRUE(watch->isCheckable());
  EXPECT_TRUE(watch->isEnabled());
  EXPECT_FALSE(watch->isChecked());
  EXPECT_FALSE(root->GetState().Contains(TRootState::rsAutomaticUpdates));
  // On the ribbon's Home tab.
  TKivRibbon* ribbon = TMainWindowRibbon::Of(*form)->Ribbon();
  // The tab is opened and events are run first, so that the button is looked for and judged on the
  // page that is showing.
  ribbon->SelectTab(RibbonId("HomeTab"));
  PumpUntil([] { return false; }, 100ms);
  QWidget* button = ribbon->CommandWidget(RibbonId("AutomaticUpdatesAction"));
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->isVisibleTo(ribbon));

  // One trigger has two effects: it changes the state of the shown root and it stores the default
  // for scans to come. Both are checked before the actions are updated.
  watch->trigger();
  EXPECT_TRUE(root->GetState().Contains(TRootState::rsAutomaticUpdates));
  EXPECT_TRUE(fOptions->GetDefaultValueAutomaticUpdates()) << "new scans follow the disk too";
  // Qt flips the mark of a checkable action by itself when it is triggered. Reading it after
  // UpdateActions shows that the window's own refresh agrees with the root.
  form->UpdateActions();
  EXPECT_TRUE(watch->isChecked());

  struct TStep {
    const char* What;
    std::function<void()> Act;
  };
  // The steps build on each other, as the last one deletes the file the first one made. Counting
  // file contents only, the total goes from 4226 to 254226, then 261226, then 11226.
  const TStep steps[] = {
      {"a file created in a folder", [&] { fTree.File("alpha/inner/new.bin", 250000); }},
      {"a file created at the top", [&] { fTree.File("more.bin", 7000); }},
      {"a file deleted", [&] { std::filesystem::remove(fTree.At("alpha/inner/new.bin")); }},
  };
  for (const TStep& step : steps) {
    step.Act();
    // Measured after the change and only once, since nothing alters the disk during the wait. The
    // tree has to reach this figure without a new scan being asked for.
    const int64_t disk = Walk(fTree.Path()).Size;
    EXPECT_TRUE(PumpUntil([&] { return SizeOf(root) == disk; }, 30s))
        << step.What << ": tree " << SizeOf(root) << ", disk " << disk;
  }
  // The window's views show the new total as well.
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  const std::string shown =
      root->GetHierarchicalObject()->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Size));
  EXPECT_TRUE(PumpUntil(
      [&] {
        // Looks for the formatted total within each cell of the top row, so the test does not
        // depend on which column carries the size.
        for (int column = 0; column < tree->model()->columnCount(); ++column)
          if (tree->model()->index(0, column).data().toString().toStdString().find(shown) != std::string::npos)
            return true;
        return false;
      },
      20s))
      << shown;

  watch->trigger();
  EXPECT_FALSE(root->GetState().Contains(TRootState::rsAutomaticUpdates));
  EXPECT_FALSE(fOptions->GetDefaultValueAutomaticUpdates());
  form->UpdateActions();
  EXPECT_FALSE(watch->isChecked());
  form->close();
}

// Goes through both start values with a new window each time. With the default on, the command
// starts checked and the trigger leaves the default off; the second round is the reverse.
TEST_F(WatchForChanges, WithoutAScanTheCommandShowsTheDefaultOfNewScans) {
  for (bool on : {true, false}) {
    fOptions->SetDefaultValueAutomaticUpdates(on);
    TMainForm form;
    form.show();
    form.UpdateActions();
    QAction* watch = form.Action("AutomaticUpdatesAction");
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->isEnabled());
    EXPECT_EQ(watch->isChecked(), on);
    watch->trigger();
    EXPECT_EQ(fOptions->GetDefaultValueAutomaticUpdates(), !on);
    form.close();
  }
}

TEST_F(WatchForChanges, NewScansFollowTheDiskWhenTheDefaultIsOn) {
  // Must be set before the window opens, because the scan started there takes the default over.
  // The command is not triggered in this test.
  fOptions->SetDefaultValueAutomaticUpdates(true);
  auto form = OpenWindowOn(fTree.Path() + "/");
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->GetState().Contains(TRootState::rsAutomaticUpdates));
  form->UpdateActions();
  EXPECT_TRUE(form->Action("AutomaticUpdatesAction")->isChecked());
  fTree.File("alpha/late.bin", 123456);
  const int64_t disk = Walk(fTree.Path()).Size;
  EXPECT_TRUE(PumpUntil([&] { return SizeOf(root) == disk; }, 30s)) << "tree " << SizeOf(root) << ", disk " << disk;
  form->close();
}

} // namespace
