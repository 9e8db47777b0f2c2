// The wizard window on scenarios of its own: cards and step labels as scenarios and chosen
// sub-scenarios come and go, the header, the automatic step after a running operation, the step
// bar's drawing; and the program's catalogue in the main window and in the search window.
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Process.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/wizard/Kiv.UI.Wizard.h"
#include "app/wizard/Kiv.UI.WizardStepIndicator.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/Vastmere.UI.Main.HelpCommands.h"
#include "app/wizard/Vastmere.UI.Wizard.h"
#include "options/Search.Options.h"
#include "search/window/Search.Window.h"
#include "search/window/Search.Window.Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace kiv;
using namespace kiv::window_test;

namespace {

using TElements = std::vector<Ref<IWizardElement>>;

Ref<IWizardElement> Step(const std::string& pTitle, TCheckProgressFunction pProgress = {}) {
  return Make<TWizardStep>(pTitle, "About " + pTitle, nullptr, TWizardStepEvent{}, std::move(pProgress));
}

Ref<IWizardElement> Scenario(const std::string& pTitle, const TElements& pSteps) {
  Ref<IWizardElement> s = Make<TWizardScenario>(pTitle, "", "folder");
  for (const auto& step : pSteps) s->AddSubElement(step);
  return s;
}

std::vector<std::string> Titles(const TElements& pElements) {
  std::vector<std::string> titles;
  for (const auto& e : pElements) titles.push_back(e->GetTitle());
  return titles;
}

class Wizard : public ::testing::Test {
protected:
  void SetUp() override {
    fHost = std::make_unique<QWidget>();
    fForm = new TWizardForm(fHost.get());
    fChoice = Step("Choose");
    fChoice->AddSubElement(Scenario("Sub one", {Step("X"), Step("Y")}));
    fChoice->AddSubElement(Scenario("Sub two", {Step("Z")}));
    fPlain = Scenario("Plain", {Step("A"), Step("B"), Step("C")});
    fBranching = Scenario("Branching", {fChoice, Step("Export")});
    fForm->SetScenarios({fPlain, fBranching});
  }
  void TearDown() override { fHost.reset(); }

  int Current() const { return fForm->CardPanel()->currentIndex(); }
  int Cards() const { return fForm->CardPanel()->count(); }
  QPushButton* Button(const char* pName) const { return fForm->findChild<QPushButton*>(pName); }
  std::string Header(const char* pName) const { return fForm->findChild<QLabel*>(pName)->text().toStdString(); }
  // Chooses the sub-scenario on the choice card by its button, as the user does.
  void Choose(const std::string& pTitle) {
    for (QToolButton* b : fForm->CardPanel()->currentWidget()->findChildren<QToolButton*>("ScenarioButton"))
      if (b->toolTip().toStdString() == pTitle) b->click();
  }

  std::unique_ptr<QWidget> fHost;
  TWizardForm* fForm = nullptr;
  Ref<IWizardElement> fChoice, fPlain, fBranching;
};

TEST_F(Wizard, AScenarioGetsOneNumberedCardPerStepBetweenSelectionAndAllDone) {
  EXPECT_EQ(Cards(), 2);
  EXPECT_EQ(Header("HeaderTitleLabel"), "What would you like to do?");
  EXPECT_FALSE(fForm->StepIndicator()->isVisible() && fForm->findChild<QWidget*>("WizardStepsPanel")->isVisible());
  fForm->SetActiveScenario(fPlain);
  EXPECT_EQ(Cards(), 5);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(fForm->StepLabels(), (std::vector<std::string>{"Step 1: A", "Step 2: B", "Step 3: C"}));
  EXPECT_EQ(Titles(fForm->StepIndicator()->Steps()), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(fForm->StepIndicator()->GetActiveStepIndex(), 0);
  EXPECT_EQ(Header("HeaderTitleLabel"), "Plain");
  // The same scenario again changes nothing.
  fForm->SetActiveScenario(fPlain);
  EXPECT_EQ(Cards(), 5);
  // Next up to "All Done!", where Next is disabled and every step counts as done.
  for (int i = 0; i < 3; ++i) fForm->NextButtonClick();
  EXPECT_EQ(fForm->CardPanel()->currentWidget()->objectName().toStdString(), "AllDoneCard");
  EXPECT_FALSE(Button("NextButton")->isEnabled());
  EXPECT_EQ(fForm->StepIndicator()->GetActiveStepIndex(), 3);
  fForm->BackToStartButtonClick();
  EXPECT_EQ(Cards(), 2);
  EXPECT_EQ(Current(), 0);
}

// The wizard is headed by the dark banner with the program icon: a title alone stands in the
// banner's middle, a title with a description stays at the top with the description below.
TEST_F(Wizard, TheHeaderIsTheDialogBannerAndCentresALoneTitle) {
  fHost->show();
  fForm->show();
  QApplication::processEvents();
  auto* header = dynamic_cast<TDialogHeaderFrame*>(fForm->findChild<QWidget*>("HeaderFrame"));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->height(), 90);
  EXPECT_EQ(header->width(), fForm->width());
  EXPECT_TRUE(header->HeaderImage()->isVisible());
  QLabel* title = header->HeaderTitleLabel();
  EXPECT_EQ(title->text().toStdString(), "What would you like to do?");
  EXPECT_NEAR(title->geometry().center().y(), 45, 2);
  EXPECT_FALSE(header->HeaderDescriptionLabel()->isVisible());
  fForm->SetActiveScenario(fBranching);
  Choose("Sub one");
  EXPECT_EQ(title->y(), 10);
  EXPECT_TRUE(header->HeaderDescriptionLabel()->isVisible());
  EXPECT_GT(header->HeaderDescriptionLabel()->y(), title->geometry().bottom());
  EXPECT_LE(header->HeaderDescriptionLabel()->geometry().bottom(), 90);
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) fForm->grab().save(QString(shot) + "/wizard-header.png");
}

TEST_F(Wizard, AChosenSubScenarioSplicesItsStepsInAndGoingBackTakesThemOut) {
  fForm->SetActiveScenario(fBranching);
  ASSERT_EQ(Current(), 1);
  EXPECT_FALSE(Button("NextButton")->isEnabled()) << "a choice must be made first";
  Choose("Sub one");
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(fForm->StepLabels(), (std::vector<std::string>{"Step 1: Choose", "Step 2: X", "Step 3: Y", "Step 4: Export"}));
  EXPECT_EQ(Titles(fForm->StepIndicator()->Steps()), (std::vector<std::string>{"Choose", "X", "Y", "Export"}));
  EXPECT_EQ(Header("HeaderTitleLabel"), "Branching");
  EXPECT_EQ(Header("HeaderDescriptionLabel"), "Sub one");

  struct TCase {
    const char* Action;
    int Current;
    std::vector<std::string> Labels;
    const char* Active; // the active scenario's title, "" for none
  } cases[] = {
      // Back on the choice: the sub-scenario's cards go, its parent is active again.
      {"Previous", 1, {"Step 1: Choose", "Step 2: Export"}, "Branching"},
      {"Choose Sub two", 2, {"Step 1: Choose", "Step 2: Z", "Step 3: Export"}, "Sub two"},
      {"Previous", 1, {"Step 1: Choose", "Step 2: Export"}, "Branching"},
      // The selection card: every step card goes and no scenario is active.
      {"Previous", 0, {}, ""},
      {"Choose Plain", 1, {"Step 1: A", "Step 2: B", "Step 3: C"}, "Plain"},
  };
  for (const TCase& c : cases) {
    std::string action = c.Action;
    if (action == "Previous")
      fForm->PreviousButtonClick();
    else if (action == "Choose Plain")
      fForm->SetActiveScenario(fPlain);
    else
      Choose(action.substr(7));
    EXPECT_EQ(Current(), c.Current) << c.Action;
    EXPECT_EQ(fForm->StepLabels(), c.Labels) << c.Action;
    EXPECT_EQ(fForm->GetActiveScenario() ? fForm->GetActiveScenario()->GetTitle() : std::string(), c.Active) << c.Action;
  }
  fForm->PreviousButtonClick();
  fForm->SetActiveScenario(fBranching);
  EXPECT_FALSE(Button("NextButton")->isEnabled());
}

TEST_F(Wizard, AStepWhoseOperationRunsWaitsAndMovesOnWhenItEnds) {
  bool running = false;
  Ref<IWizardElement> scan = Step("Scan", [&running](std::string& pText) {
    pText = "A scan is currently running. Please wait...";
    return running;
  });
  Ref<IWizardElement> scenario = Scenario("Waiting", {scan, Step("After")});
  fForm->SetActiveScenario(scenario);
  ASSERT_EQ(Current(), 1);
  auto progress = [&] { return fForm->CardPanel()->currentWidget()->findChild<QWidget*>("ProgressPanel"); };
  struct TCase {
    bool Running;
    bool ProgressShown;
    int Card;
  } cases[] = {
      {false, false, 1}, // not seen running yet: it stays
      {true, true, 1},
      {true, true, 1},
      {false, false, 2}, // seen running, now ended: the next card
  };
  for (const TCase& c : cases) {
    running = c.Running;
    QWidget* panel = progress();
    fForm->CheckInProgressTimerTimer();
    EXPECT_EQ(Current(), c.Card) << c.Running;
    EXPECT_EQ(!panel->isHidden(), c.ProgressShown) << c.Running;
    if (c.ProgressShown) {
      EXPECT_EQ(panel->findChild<QLabel*>("ProgressLabel")->text().toStdString(), "A scan is currently running. Please wait...");
    }
  }
}

TEST_F(Wizard, ShowMeWhereFramesTheControlOrShowsTheNoteWhenItIsMissing) {
  auto target = new QPushButton("Target", fHost.get());
  fHost->resize(300, 200);
  fHost->show();
  QWidget* found = nullptr;
  Ref<IWizardElement> pointing = Make<TWizardStep>("Point", "", TWizardStepEvent{}, [&found]() { return found; });
  fForm->SetActiveScenario(Scenario("Pointing", {pointing}));
  auto* note = fForm->CardPanel()->currentWidget()->findChild<QWidget*>("NotePanel");
  ASSERT_TRUE(note);
  auto* show = fForm->CardPanel()->currentWidget()->findChild<QPushButton*>("ShowMeWhereButton");
  ASSERT_TRUE(show);
  show->click();
  EXPECT_FALSE(note->isHidden());
  found = target;
  show->click();
  EXPECT_TRUE(note->isHidden());
  EXPECT_THROW(HighlightStepControl(Scenario("Not a step", {}), nullptr), EInvalidOperation);
}

TEST(WizardStepIndicator, ListSizeAndDrawingFollowTheSteps) {
  TWizardStepIndicator indicator;
  indicator.SetAutoSize(true);
  EXPECT_EQ(indicator.width(), 0);
  Ref<IWizardElement> a = Step("A"), b = Step("B"), n1 = Step("N1"), n2 = Step("N2");
  indicator.AddSteps({a, b});
  indicator.InsertSteps({n1, n2}, 1);
  EXPECT_EQ(Titles(indicator.Steps()), (std::vector<std::string>{"A", "N1", "N2", "B"}));
  indicator.RemoveStep(n2);
  EXPECT_EQ(indicator.width(), 3 * indicator.SlotWidth());
  indicator.resize(indicator.width(), ScaleByPPI(&indicator, 85));
  // Inside each circle, above the check mark and at its lowest point.
  auto pixel = [&](int pStep, int pDy) {
    QImage image = indicator.grab().toImage();
    auto s = [&](int pValue) { return ScaleByPPI(&indicator, pValue); };
    return QColor(image.pixel(pStep * indicator.SlotWidth() + s(38) + s(20), s(20) + s(pDy))).rgb();
  };
  const QRgb accent = QColor(80, 134, 175).rgb(), grey = QColor(235, 235, 235).rgb(), white = QColor(Qt::white).rgb();
  struct TCase {
    int Active;
    std::vector<QRgb> Centres; // at the circle's centre, which the check mark leaves free
    std::vector<QRgb> Marks;   // at the check mark's lowest point
  } cases[] = {
      {-1, {grey, grey, grey}, {grey, grey, grey}},
      {1, {grey, accent, grey}, {white, accent, grey}},
      {3, {grey, grey, grey}, {white, white, white}},
  };
  for (const TCase& c : cases) {
    indicator.SetActiveStepIndex(c.Active);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pixel(i, -8), c.Centres[static_cast<size_t>(i)]) << c.Active << " step " << i;
      EXPECT_EQ(pixel(i, 10), c.Marks[static_cast<size_t>(i)]) << c.Active << " step " << i;
    }
  }
}

// "Show me where" on the step's card must find its control (the note stays hidden); then Next.
void ShowMeWhereAndGoOn(TWizardForm* pWizard, const std::string& pStep) {
  QWidget* card = pWizard->CardPanel()->currentWidget();
  if (auto* show = card->findChild<QPushButton*>("ShowMeWhereButton")) {
    show->click();
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(card->findChild<QWidget*>("NotePanel")->isHidden()) << pStep;
  }
  auto* next = pWizard->findChild<QPushButton*>("NextButton");
  ASSERT_TRUE(next->isEnabled()) << pStep;
  next->click();
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

class WizardCatalogue : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = TGlobalOptions::Instance();
    fLevel = fOptions->GetInternalUILevelOptions();
    fGroupUsers = fOptions->GetGroupUsers();
    fForm = std::make_unique<TMainForm>();
  }
  void TearDown() override {
    if (TWizardForm* wizard = TWizardHelper::WizardForm()) delete wizard;
    fForm.reset();
    fOptions->SetInternalUILevelOptions(fLevel);
    fOptions->SetGroupUsers(fGroupUsers);
  }
  Ref<TGlobalOptions> fOptions;
  Ref<IUIOptions> fLevel;
  bool fGroupUsers = false;
  std::unique_ptr<TMainForm> fForm;
};

TEST_F(WizardCatalogue, TheMainWindowOffersItsFourScenariosAndTheLevelDecidesTheScanChoices) {
  struct TCase {
    TUILevel Level;
    std::vector<std::string> Choices;
  } cases[] = {
      {TUILevel::Simple, {"A drive on my computer", "A single directory on my hard drive"}},
      {TUILevel::Normal,
       {"A drive on my computer", "A single directory on my hard drive",
        "Files that are located on a cloud storage, or UNIX system"}},
  };
  for (const TCase& c : cases) {
    fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(c.Level));
    TElements scenarios = TWizardHelper(fForm.get()).MainScenarios();
    EXPECT_EQ(Titles(scenarios), (std::vector<std::string>{"Analyze the disk space and export a report", "Show the top 100 largest files",
                                                            "Show statistics about file types", "Show statistics about file owners"}));
    for (const Ref<IWizardElement>& scenario : scenarios) {
      ASSERT_FALSE(scenario->GetSubElements().empty());
      EXPECT_EQ(Titles(scenario->GetSubElements().front()->GetSubElements()), c.Choices) << scenario->GetTitle();
    }
  }
}

TEST_F(WizardCatalogue, OwnerStatisticsAreSwitchedOnWhenTheirScenarioStartsAndAnOpenWizardIsReused) {
  fOptions->SetGroupUsers(false);
  TWizardHelper helper(fForm.get());
  helper.ShowWizard("show statistics about FILE OWNERS");
  TWizardForm* wizard = TWizardHelper::WizardForm();
  ASSERT_TRUE(wizard);
  EXPECT_EQ(wizard->CardPanel()->currentIndex(), 1);
  EXPECT_TRUE(fOptions->GetGroupUsers());
  // Asked again, even for another scenario, the open wizard only comes back.
  helper.ShowWizard("Show the top 100 largest files");
  EXPECT_EQ(TWizardHelper::WizardForm(), wizard);
  EXPECT_EQ(wizard->GetActiveScenario()->GetTitle(), "Show statistics about file owners");
  // Its box writes the option back.
  wizard->ShowAtStartCheckbox()->setChecked(false);
  EXPECT_FALSE(fOptions->GetShowFirstRunWizard());
  wizard->ShowAtStartCheckbox()->setChecked(true);
  EXPECT_TRUE(fOptions->GetShowFirstRunWizard());
  wizard->close();
  EXPECT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() == nullptr; }, std::chrono::seconds(5)));
  // Without the option and the switch the window's show opens none.
  fOptions->SetShowFirstRunWizard(false);
  TWizardHelper(fForm.get()).CheckShowWizard();
  EXPECT_EQ(TWizardHelper::WizardForm(), nullptr);
}

// The wizard docks beside its window where the screen has room and follows it when it moves.
void ExpectTheWizardDocksBesideAndFollows(QWidget& pHost) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // A placement kept by an earlier window may have maximized it.
  pHost.show();
  pHost.setWindowState(Qt::WindowNoState);
  pHost.resize(screen.width() / 3, screen.height() / 2);
  pHost.move(screen.left() + 10, screen.top() + 10);
  PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_LT(pHost.frameGeometry().right() + screen.width() / 4, screen.right());
  TWizardHelper(&pHost).ShowWizard({});
  TWizardForm* wizard = TWizardHelper::WizardForm();
  ASSERT_TRUE(wizard);
  wizard->resize(screen.width() / 4, wizard->height());
  PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  wizard->Dock();
  EXPECT_EQ(wizard->GetDockPosition(), TDockPosition::Right);
  EXPECT_EQ(wizard->frameGeometry().left(), pHost.frameGeometry().right() + 1);
  pHost.move(pHost.x() + 40, pHost.y() + 30);
  EXPECT_TRUE(PumpUntil([&] { return wizard->frameGeometry().left() == pHost.frameGeometry().right() + 1; },
                        std::chrono::seconds(5)));
  EXPECT_EQ(wizard->frameGeometry().top(), pHost.frameGeometry().top());
  wizard->close();
  EXPECT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() == nullptr; }, std::chrono::seconds(5)));
}

TEST_F(WizardCatalogue, TheWizardDocksBesideTheWindowAndFollowsIt) { ExpectTheWizardDocksBesideAndFollows(*fForm); }

// Every scenario of the main window, with each way to choose its scan target, runs from its first
// card to "All Done!" in a shown window, as a newcomer clicks through it.
TEST_F(WizardCatalogue, EveryScenarioRunsToItsEndWithEachScanTarget) {
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Normal));
  fForm->resize(1100, 700);
  fForm->show();
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  const std::vector<std::string> scenarios = Titles(TWizardHelper(fForm.get()).MainScenarios());
  const std::vector<std::string> choices = {"A drive on my computer", "A single directory on my hard drive",
                                            "Files that are located on a cloud storage, or UNIX system"};
  for (const std::string& title : scenarios)
    for (const std::string& choice : choices) {
      TWizardHelper(fForm.get()).ShowWizard(title);
      TWizardForm* wizard = TWizardHelper::WizardForm();
      ASSERT_TRUE(wizard) << title;
      QStackedWidget* cards = wizard->CardPanel();
      ASSERT_EQ(cards->currentIndex(), 1) << title;
      QToolButton* button = nullptr;
      for (QToolButton* b : cards->currentWidget()->findChildren<QToolButton*>("ScenarioButton"))
        if (b->toolTip().toStdString() == choice) button = b;
      ASSERT_TRUE(button) << title << " / " << choice;
      button->click();
      PumpUntil([] { return false; }, std::chrono::milliseconds(50));
      ASSERT_EQ(cards->currentIndex(), 2) << title << " / " << choice;
      auto* next = wizard->findChild<QPushButton*>("NextButton");
      for (int guard = 0; cards->currentWidget()->objectName() != "AllDoneCard" && guard < 10; ++guard) {
        // "Show me where" looks for the step's control on the window, the ribbon's among others.
        if (auto* show = cards->currentWidget()->findChild<QPushButton*>("ShowMeWhereButton")) {
          show->click();
          PumpUntil([] { return false; }, std::chrono::milliseconds(20));
          auto* note = cards->currentWidget()->findChild<QWidget*>("NotePanel");
          if (guard == 0 && choice == "A single directory on my hard drive" && note) {
            EXPECT_TRUE(note->isHidden()) << title << ": the ribbon's Select directory button is not found";
          }
        }
        ASSERT_TRUE(next->isEnabled()) << title << " / " << choice << " at card " << cards->currentIndex();
        next->click();
        // The highlight of the step's control and the wizard's timer run in between.
        PumpUntil([] { return false; }, std::chrono::milliseconds(50));
      }
      EXPECT_EQ(cards->currentWidget()->objectName().toStdString(), "AllDoneCard") << title << " / " << choice;
      // Back to the start and closed, as the user leaves it.
      wizard->findChild<QPushButton*>("BackToStartButton")->click();
      EXPECT_EQ(cards->currentIndex(), 0);
      wizard->close();
      ASSERT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() == nullptr; }, std::chrono::seconds(5)));
    }
}

// Every "Tab > Group > Command" a step of the main window's scenarios names is a path of the
// window's ribbon, and the step's control is found once the steps before it are done; the wizard
// stays no window above the dialogs its steps open.
TEST_F(WizardCatalogue, EveryRibbonPathAStepNamesIsInTheRibbon) {
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Expert));
  // The paths the ribbon has: each command below its tab, its group and the button of its menu.
  TKivRibbon* ribbon = nullptr;
  for (QWidget* w : fForm->findChildren<QWidget*>())
    if (auto* r = dynamic_cast<TKivRibbon*>(w)) ribbon = r;
  ASSERT_TRUE(ribbon);
  auto caption = [&](int32_t pID) {
    const TKivRibbonCommand* c = ribbon->Command(pID);
    QString text = c->Action ? c->Action->text() : QString::fromStdString(c->Label);
    text.remove('&');
    if (text.endsWith("...")) text.chop(3);
    return text.trimmed().toStdString();
  };
  std::set<std::string> paths;
  std::function<void(int32_t, std::string, int)> walk = [&](int32_t pID, std::string pPath, int pDepth) {
    const TKivRibbonCommand* c = ribbon->Command(pID);
    if (!c || pDepth > 16) return;
    if (c->Kind != TRibbonControlKind::rcMenuGroup && !caption(pID).empty())
      pPath += (pPath.empty() ? "" : " > ") + caption(pID);
    if (c->Children.empty()) paths.insert(pPath);
    for (int32_t child : c->Children) walk(child, pPath, pDepth + 1);
  };
  for (int32_t id : ribbon->CommandIDs())
    if (ribbon->Command(id)->Kind == TRibbonControlKind::rcTab) walk(id, "", 0);
  // A list's export button is named after the list it exports.
  auto known = [&](const std::string& pPath) {
    if (paths.count(pPath)) return true;
    const size_t last = pPath.rfind(" > Export ");
    if (last == std::string::npos) return false;
    for (const std::string& p : paths)
      if (p.rfind(pPath.substr(0, last) + " > Export ", 0) == 0) return true;
    return false;
  };
  std::function<void(const Ref<IWizardElement>&)> check = [&](const Ref<IWizardElement>& pElement) {
    const std::string text = pElement->GetDescription();
    for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1)) {
      const size_t close = text.find('"', open + 1);
      if (close == std::string::npos) break;
      const std::string quoted = text.substr(open + 1, close - open - 1);
      if (quoted.find(" > ") != std::string::npos) {
        EXPECT_TRUE(known(quoted)) << pElement->GetTitle() << ": " << quoted;
      }
      open = close;
    }
    EXPECT_EQ(text.find("Scan now"), std::string::npos) << pElement->GetTitle();
    for (const Ref<IWizardElement>& sub : pElement->GetSubElements()) check(sub);
  };
  // The main window's scenarios, and the steps that lead from it to the search window (whose own
  // steps name that window's menus).
  for (const Ref<IWizardElement>& scenario : TWizardHelper(fForm.get()).MainScenarios()) check(scenario);
  for (const Ref<IWizardElement>& scenario : TWizardHelper(fForm.get()).SearchScenarios())
    for (const Ref<IWizardElement>& step : scenario->GetSubElements()) {
      if (step->GetTitle() == "Switch to file search") check(step);
      EXPECT_FALSE(step->GetDescription().empty()) << scenario->GetTitle() << " / " << step->GetTitle();
    }
  TWizardHelper(fForm.get()).ShowWizard({});
  TWizardForm* wizard = TWizardHelper::WizardForm();
  ASSERT_TRUE(wizard);
  EXPECT_FALSE(wizard->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(wizard->isModal());
}

// The owners' export step finds the Users tab's export button once the users list shows; going
// back to the start takes every frame "Show me where" left.
TEST_F(WizardCatalogue, TheOwnersExportStepFindsItsButtonAndTheStartTakesTheFramesAway) {
  scan_test::TFixtureTree tree;
  tree.File("a.txt", 10);
  fOptions->SetInternalUILevelOptions(GetUIOptionsForLevel(TUILevel::Normal));
  fForm.reset();
  fForm = std::make_unique<TMainForm>(std::vector<std::string>{tree.Path() + "/"});
  fForm->resize(1280, 720);
  fForm->show();
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    return roots.size() == 1 && Idle(roots[0]) && fForm->CurrentNode();
  }));
  fForm->Action("ShowUsersListAction")->trigger();
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  fForm->UpdateActions();
  TWizardHelper(fForm.get()).ShowWizard("Show statistics about file owners");
  TWizardForm* wizard = TWizardHelper::WizardForm();
  ASSERT_TRUE(wizard);
  QStackedWidget* cards = wizard->CardPanel();
  int exportCard = -1;
  for (int i = 0; i < cards->count(); ++i)
    if (Ref<IWizardElement> e = wizard->ElementOfCard(i); e && e->GetTitle() == "Export results") exportCard = i;
  ASSERT_GT(exportCard, 0);
  wizard->ShowCard(exportCard);
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  auto* show = cards->currentWidget()->findChild<QPushButton*>("ShowMeWhereButton");
  ASSERT_TRUE(show);
  show->click();
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(cards->currentWidget()->findChild<QWidget*>("NotePanel")->isHidden());
  // The frame class has no meta-object of its own: the widgets are asked one by one.
  auto frames = [&] {
    int shown = 0;
    for (QWidget* w : fForm->findChildren<QWidget*>())
      if (dynamic_cast<TControlHighlighter*>(w) && w->isVisible()) ++shown;
    return shown;
  };
  EXPECT_GT(frames(), 0);
  wizard->ShowCard(cards->count() - 1);
  wizard->findChild<QPushButton*>("BackToStartButton")->click();
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(frames(), 0);
}

// In the main window the search window's tasks follow the window's own, after a line; each opens
// the search window prepared for its task and points at its controls until "All Done!".
TEST_F(WizardCatalogue, EachSearchTaskOpensTheSearchWindowAndRunsToItsEnd) {
  RegisterFileSearchWindow();
  // A window made once the search window is registered shows its search commands, as at a start.
  fForm = std::make_unique<TMainForm>();
  fForm->resize(1100, 700);
  fForm->show();
  fForm->UpdateActions();
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  const std::vector<std::string> tasks = Titles(TWizardHelper(fForm.get()).SearchScenarios());
  EXPECT_EQ(tasks, (std::vector<std::string>{"Find duplicate files or folders", "Find very old files", "Find very large files",
                                             "Find and delete temporary files", "Rename many files"}));
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) {
    TWizardHelper(fForm.get()).ShowWizard({});
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    TWizardHelper::WizardForm()->grab().save(QString(shot) + "/wizard-tasks.png");
    TWizardHelper::WizardForm()->close();
    ASSERT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() == nullptr; }, std::chrono::seconds(5)));
  }
  for (const std::string& title : tasks) {
    SCOPED_TRACE(title);
    TWizardHelper(fForm.get()).ShowWizard(title);
    TWizardForm* wizard = TWizardHelper::WizardForm();
    ASSERT_TRUE(wizard);
    // The selection card: four own tasks, the line, then the search tasks.
    QWidget* selection = wizard->CardPanel()->widget(0);
    QWidget* line = selection->findChild<QWidget*>("ScenarioSeparator");
    ASSERT_TRUE(line);
    QLayout* list = line->parentWidget()->layout();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->indexOf(line), 4);
    for (int i = 0; i < 10; ++i)
      if (i != 4) {
        EXPECT_EQ(list->itemAt(i)->widget()->objectName().toStdString(), "ScenarioButton") << i;
      }
    QStackedWidget* cards = wizard->CardPanel();
    for (int guard = 0; cards->currentWidget()->objectName() != "AllDoneCard" && guard < 12; ++guard) {
      const std::string step = wizard->StepLabels()[static_cast<size_t>(cards->currentIndex() - 1)];
      if (step.find("Process search results") != std::string::npos) {
        for (QToolButton* b : cards->currentWidget()->findChildren<QToolButton*>("ScenarioButton"))
          if (b->toolTip().toStdString() == "Delete files from the result list") b->click();
        PumpUntil([] { return false; }, std::chrono::milliseconds(20));
        continue;
      }
      if (cards->currentIndex() > 2) {
        ASSERT_TRUE(FileSearchWindow() && FileSearchWindow()->isVisible()) << step;
      }
      // Each step finds its control: the ribbon's file search command by the button of the
      // drop-down it sits in, the others in the search window.
      ASSERT_NO_FATAL_FAILURE(ShowMeWhereAndGoOn(wizard, step));
    }
    EXPECT_EQ(cards->currentWidget()->objectName().toStdString(), "AllDoneCard");
    ASSERT_TRUE(FileSearchWindow());
    EXPECT_EQ(FileSearchWindow()->IsDuplicatesSearchShown(), title == "Find duplicate files or folders");
    // The basic search was prepared with the task's template.
    const std::map<std::string, Ref<IFileMatchOptions> (*)()> templates = {
        {"Find very old files", &TFileSearchOptions::CreateTemplateModifiedLongTimeAgo},
        {"Find very large files", &TFileSearchOptions::CreateTemplateLargeFiles},
        {"Find and delete temporary files", &TFileSearchOptions::CreateTemplateTempSearch}};
    if (auto t = templates.find(title); t != templates.end()) {
      EXPECT_EQ(TFileSearchOptions::Instance()->GetBasicSearchOptions()->GetTitle(), t->second()->GetTitle());
    }
    FileSearchWindow()->close();
    wizard->close();
    ASSERT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() == nullptr && !FileSearchWindow(); }, std::chrono::seconds(5)));
  }
  TKivGlobalContainer::Unregister<IFileSearchStarter>();
}

// The search window of a program started on it alone hosts the wizard: its "Show wizard"
// command, its own tasks first and the main window's after the line.
class SearchWindowWizard : public ::testing::Test {
protected:
  void SetUp() override {
    fArguments = TCommandLine::GetArguments();
    TSearchForm::SetAddProgramCommands([](TSearchForm& pForm) { AddSearchWindowHelpCommands(pForm); });
    fForm = std::make_unique<TSearchForm>();
    fForm->resize(1100, 700);
    fForm->show();
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  }
  void TearDown() override {
    if (TWizardForm* wizard = TWizardHelper::WizardForm()) delete wizard;
    fForm.reset();
    TSearchForm::SetAddProgramCommands(nullptr);
    TProcess::SetStarter(nullptr);
    TCommandLine::SetArguments(fArguments);
  }
  TWizardForm* Open(const std::string& pTitle) {
    TWizardHelper(fForm.get()).ShowWizard(pTitle);
    return TWizardHelper::WizardForm();
  }
  static void Choose(TWizardForm* pWizard, const std::string& pTitle) {
    for (QToolButton* b : pWizard->CardPanel()->currentWidget()->findChildren<QToolButton*>("ScenarioButton"))
      if (b->toolTip().toStdString() == pTitle) b->click();
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  std::vector<std::string> fArguments;
  std::unique_ptr<TSearchForm> fForm;
};

TEST_F(SearchWindowWizard, ShowWizardOpensTheSearchTasksBesideTheSearchWindowAndTheMainTasksAfterTheLine) {
  QAction* command = fForm->Action("ShowWizardAction");
  ASSERT_TRUE(command);
  TSearchWindowRibbon* holder = TSearchWindowRibbon::Of(*fForm);
  TKivRibbon* ribbon = holder ? holder->Ribbon() : nullptr;
  ASSERT_TRUE(ribbon);
  EXPECT_TRUE(ribbon->IsCommandShown(ribbon->CommandByName("ShowWizardAction")->ID));
  command->trigger();
  TWizardForm* wizard = TWizardHelper::WizardForm();
  ASSERT_TRUE(wizard);
  EXPECT_EQ(wizard->parentWidget(), fForm.get());
  QWidget* selection = wizard->CardPanel()->widget(0);
  QWidget* line = selection->findChild<QWidget*>("ScenarioSeparator");
  ASSERT_TRUE(line);
  QLayout* list = line->parentWidget()->layout();
  EXPECT_EQ(list->indexOf(line), 5);
  std::vector<std::string> titles;
  for (int i = 0; i < list->count(); ++i)
    if (QWidget* w = list->itemAt(i)->widget(); w && w->objectName() == "ScenarioButton") titles.push_back(w->toolTip().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Find duplicate files or folders", "Find very old files", "Find very large files",
                                              "Find and delete temporary files", "Rename many files",
                                              "Analyze the disk space and export a report", "Show the top 100 largest files",
                                              "Show statistics about file types", "Show statistics about file owners"}));
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) {
    wizard->Dock();
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    wizard->grab().save(QString(shot) + "/wizard-search-window.png");
  }
}

// Every search task runs in the search window from its first card to "All Done!", each step
// finding its control there, as a newcomer clicks through it.
TEST_F(SearchWindowWizard, EverySearchTaskRunsToItsEndPointingAtTheSearchWindowsControls) {
  const std::map<std::string, std::string> choices = {{"Find duplicate files or folders", "Export results"},
                                                      {"Find very old files", "Move files to another location"},
                                                      {"Find very large files", "Delete files from the result list"}};
  const std::map<std::string, std::vector<std::string>> expectedSteps = {
      {"Find very old files",
       {"Select search location", "Select template", "Customize filters", "Start search", "Process search results", "Mark files", "Move files"}},
      {"Rename many files", {"Select search location", "Select basic search", "Enter search filter", "Start search", "Mark files", "Open renamer dialog"}},
  };
  for (const std::string& title : {"Find duplicate files or folders", "Find very old files", "Find very large files",
                                   "Find and delete temporary files", "Rename many files"}) {
    SCOPED_TRACE(title);
    TWizardForm* wizard = Open(title);
    ASSERT_TRUE(wizard);
    QStackedWidget* cards = wizard->CardPanel();
    ASSERT_EQ(cards->currentIndex(), 1);
    std::vector<std::string> steps;
    for (int guard = 0; cards->currentWidget()->objectName() != "AllDoneCard" && guard < 12; ++guard) {
      const std::string label = wizard->StepLabels()[static_cast<size_t>(cards->currentIndex() - 1)];
      const std::string step = label.substr(label.find(": ") + 2);
      steps.push_back(step);
      if (step == "Process search results") {
        Choose(wizard, choices.at(title));
        continue;
      }
      // The user does what the step asks where the next step's control depends on it.
      if (step == "Select duplicates search") fForm->ShowDuplicatesSearch();
      ASSERT_NO_FATAL_FAILURE(ShowMeWhereAndGoOn(wizard, step));
    }
    EXPECT_EQ(cards->currentWidget()->objectName().toStdString(), "AllDoneCard");
    if (auto e = expectedSteps.find(title); e != expectedSteps.end()) {
      EXPECT_EQ(steps, e->second);
    }
    fForm->ShowDuplicatesSearch(false);
    wizard->close();
    ASSERT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() == nullptr; }, std::chrono::seconds(5)));
  }
}

TEST_F(SearchWindowWizard, TheWizardDocksBesideTheSearchWindowAndFollowsIt) { ExpectTheWizardDocksBesideAndFollows(*fForm); }

// A main window's task restarts the program on the main window with the wizard on that task and
// closes the search window; a start that fails says so and leaves the window as it was.
TEST_F(SearchWindowWizard, AMainWindowTaskRestartsTheProgramOnItOrSaysWhyItCouldNot) {
  struct TCase {
    bool Starts;
  } cases[] = {{false}, {true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Starts);
    std::vector<std::vector<std::string>> started;
    TProcess::SetStarter([&started, &c](const std::vector<std::string>& pArgv, bool, const std::string&) {
      started.push_back(pArgv);
      return c.Starts;
    });
    TAnsweringUserScope user;
    TWizardForm* wizard = Open("show the top 100 LARGEST files");
    ASSERT_TRUE(wizard);
    QStackedWidget* cards = wizard->CardPanel();
    ASSERT_EQ(wizard->StepLabels(), (std::vector<std::string>{"Step 1: Switch to main module", "Step 2: Continue in Main mode"}));
    QLabel* description = cards->currentWidget()->findChild<QLabel*>("DescriptionLabel");
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->text().contains("the current application window will be closed"));
    wizard->findChild<QPushButton*>("NextButton")->click();
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(started[0].begin() + 1, started[0].end()),
              (std::vector<std::string>{"-NOSPLASH", "-SHOWWIZARD", "Show the top 100 largest files"}));
    if (c.Starts) {
      EXPECT_TRUE(user->Texts.empty()) << user->All();
      wizard->CheckInProgressTimerTimer();
      QLabel* waiting = cards->currentWidget()->findChild<QLabel*>("ProgressLabel");
      ASSERT_TRUE(waiting);
      EXPECT_EQ(waiting->text().toStdString(), "Restarting. Please wait...");
      EXPECT_TRUE(PumpUntil([this] { return !fForm->isVisible(); }, std::chrono::seconds(10)));
    } else {
      ASSERT_EQ(user->Texts.size(), 1u);
      EXPECT_NE(user->Texts[0].find("could not be started"), std::string::npos) << user->All();
      EXPECT_EQ(cards->currentIndex(), 1);
      EXPECT_TRUE(fForm->isVisible());
      wizard->close();
      ASSERT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() == nullptr; }, std::chrono::seconds(5)));
    }
  }
}

// "-SEARCH -SHOWWIZARD <title>", the restart of the main window's wizard, opens the task there.
TEST_F(SearchWindowWizard, TheShowWizardSwitchOpensTheNamedTaskInTheSearchWindow) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  const bool shown = options->GetShowFirstRunWizard();
  options->SetShowFirstRunWizard(false);
  TCommandLine::SetArguments({"vastmere", "-SEARCH", "-NOSPLASH", "-SHOWWIZARD", "Find very old files"});
  TWizardHelper(fForm.get()).CheckShowWizard();
  options->SetShowFirstRunWizard(shown);
  TWizardForm* wizard = TWizardHelper::WizardForm();
  ASSERT_TRUE(wizard);
  ASSERT_TRUE(wizard->GetActiveScenario());
  EXPECT_EQ(wizard->GetActiveScenario()->GetTitle(), "Find very old files");
  EXPECT_EQ(wizard->StepLabels().front(), "Step 1: Select search location");
  EXPECT_EQ(wizard->StepLabels()[1], "Step 2: Select template");
}

} // namespace
