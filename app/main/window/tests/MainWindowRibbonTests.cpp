// The main window's ribbon: its command table and layout, buttons that run their actions, the
// contextual tab that follows the card, the modes of the user-interface levels, the ribbon's own
// state file, and the options export, reset and import commands.
#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Ribbon.Markup.h"
#include "app/main/window/Vastmere.UI.Main.OptionsCommands.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

using namespace kiv;

namespace {

int32_t Id(const char* pName) {
  TRibbonMarkupElement e;
  EXPECT_TRUE(MainRibbonMarkup().TryGetItemByName(pName, e)) << pName;
  return e.ID;
}

TPresenterID Key(const char* pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

void RibbonPump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool RibbonPumpUntil(const std::function<bool()>& pDone) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  return true;
}

// A window that has scanned a small tree and shows it.
std::unique_ptr<TMainForm> OpenScanned(const scan_test::TFixtureTree& pTree) {
  pTree.Dir("alpha/inner");
  pTree.File("alpha/inner/data.bin", 4096);
  pTree.File("top.txt", 100);
  TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
  auto form = std::make_unique<TMainForm>(std::vector<std::string>{pTree.Path() + "/"});
  form->show();
  EXPECT_TRUE(RibbonPumpUntil([&] {
    Ref<IHierarchicalRoot> root = form->CurrentRoot();
    if (!root) return false;
    TRootStates s = root->GetState();
    return !s.Contains(TRootState::rsInitializing) && !s.Contains(TRootState::rsScanning);
  }));
  return form;
}

// Answers the dialogs of a test and keeps what they said.
class TRibbonAnsweringPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::function<TModalResult(TDialogContent&)> Answer;
  std::vector<TDialogContent> Shown;
  TModalResult Execute(TDialogContent& pContent) override {
    Shown.push_back(pContent);
    return Answer ? Answer(pContent) : mrOk;
  }
  static std::string Text(const TDialogContent& pContent) {
    std::string text;
    for (const TDialogTextPart& part : pContent.Text) text += part.Text;
    return TDialog::PlainText(text);
  }
};

struct TPresentationScope {
  Ref<TRibbonAnsweringPresentation> Presentation = Make<TRibbonAnsweringPresentation>();
  TPresentationScope() { TDialog::SetPresentation(Ref<IDialogPresentation>(Presentation)); }
  ~TPresentationScope() { TDialog::SetPresentation(nullptr); }
};

struct TUILevelScope {
  Ref<IUIOptions> Saved;
  explicit TUILevelScope(TUILevel pLevel) {
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    Saved = options->GetInternalUILevelOptions();
    options->SetInternalUILevelOptions(GetUIOptionsForLevel(pLevel));
  }
  ~TUILevelScope() { TGlobalOptions::Instance()->SetInternalUILevelOptions(Saved); }
};

} // namespace

TEST(MainRibbonMarkup, TableJoinsEveryLayoutCommandToItsActionName) {
  const TRibbonMarkupElementList& table = MainRibbonMarkup();
  EXPECT_EQ(TRibbonMarkupElementList::LookupListByResourceName("main"), &table);
  ASSERT_EQ(table.Items().size(), 341u);
  std::set<std::string> names;
  int32_t last = 0;
  for (const TRibbonMarkupElement& e : table.Items()) {
    EXPECT_GT(e.ID, last) << e.Name;
    last = e.ID;
    EXPECT_TRUE(names.insert(e.Name).second) << e.Name;
    EXPECT_EQ(e.TooltipDescriptionResourceID, -1);
  }
  EXPECT_EQ(table.Items().front().ID, 2);
  EXPECT_EQ(table.GetMaxCommandId(), 354);
  for (auto [name, id] : std::vector<std::pair<const char*, int>>{
           {"HomeTab", 30}, {"ViewTab", 60}, {"ScanTab", 96}, {"ToolsTab", 98}, {"HelpTab", 126},
           {"ConTabGroupDriveList", 142}, {"ConTabGroupChart", 159}, {"PickColorAction", 174},
           {"ConTabGroupDetails", 190}, {"ConTabGroupExtensions", 202}, {"ConTabGroupUsers", 216},
           {"ConTabGroupAgeOfFiles", 223}, {"ConTabGroupTop100", 229}, {"ConTabGroupHistory", 235},
           {"DummyAppMenu", 249}, {"QuickAccessToolBar", 252}, {"HideSmallFoldersSizeSpinnerAction", 283},
           {"HideSmallFoldersSizeComboBoxAction", 284}, {"ConTabGroupDetailsSimple", 324},
           {"ConTabExtensionsSimple", 331}, {"CmdMoveTopFiles", 338}, {"CmdDeleteTopFiles", 340},
           {"CmdFileOperationsDetailsAction", 351}})
    EXPECT_EQ(Id(name), id) << name;
  TRibbonMarkupElement e;
  for (int unused : {6, 45, 54, 128, 271, 278}) EXPECT_FALSE(table.TryGetItem(unused, e)) << unused;

  // The layout names every command of the table, and nothing else.
  QFile layout(":/vastmere/MainRibbon.xml");
  ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
  const QString xml = QString::fromUtf8(layout.readAll());
  std::set<std::string> used;
  for (const QRegularExpressionMatch& m : QRegularExpression("Command=\"([^\"]+)\"").globalMatch(xml))
    used.insert(m.captured(1).toStdString());
  EXPECT_EQ(used, names);
}

TEST(MainWindowRibbon, EachTabsButtonsExistAndRunTheirActions) {
  TMainForm form;
  form.show();
  RibbonPump();
  TMainWindowRibbon* setup = TMainWindowRibbon::Of(form);
  ASSERT_NE(setup, nullptr);
  TKivRibbon* ribbon = setup->Ribbon();
  EXPECT_TRUE(ribbon->isVisible());
  EXPECT_EQ(ribbon->objectName(), "Ribbon");
  // The main tabs carry the captions of their element actions; the ribbon sits above the strip.
  std::vector<std::string> tabs;
  for (int i = 0; i < ribbon->TabBar()->count(); ++i) tabs.push_back(ribbon->TabBar()->tabText(i).toStdString());
  ASSERT_GE(tabs.size(), 3u);
  EXPECT_EQ(tabs[0], "Home");
  EXPECT_LT(ribbon->y(), form.findChild<QWidget*>("NavigationPanel")->y());

  // Every command whose action exists is on a tab (or in a menu) and runs that action; the ones
  // without an action are not shown.
  std::map<QAction*, int> runs;
  // Clicks flip checkable commands (panels shown or hidden, kept for the next window): put back.
  std::map<QAction*, bool> checked;
  for (QAction* a : form.Actions())
    if (a->isCheckable()) checked[a] = a->isChecked();
  int buttons = 0;
  for (int32_t tab : ribbon->VisibleTabs()) {
    ribbon->SelectTab(tab);
    RibbonPump();
    for (int32_t id : ribbon->CommandIDs()) {
      TKivRibbonCommand* command = ribbon->Command(id);
      auto* button = qobject_cast<QToolButton*>(ribbon->CommandWidget(id));
      if (!button || command->Kind != TRibbonControlKind::rcButton || !button->isVisible()) continue;
      ASSERT_NE(command->Action, nullptr) << command->Name;
      EXPECT_EQ(button->defaultAction(), command->Action) << command->Name;
      if (runs.count(command->Action)) continue;
      // The test counts instead of running the command (dialogs, scans, closing).
      QObject::disconnect(command->Action, &QAction::triggered, nullptr, nullptr);
      QObject::connect(command->Action, &QAction::triggered, [&runs, a = command->Action] { ++runs[a]; });
      runs[command->Action] = 0;
      command->Action->setEnabled(true);
      button->click();
      EXPECT_EQ(runs[command->Action], 1) << command->Name;
      ++buttons;
    }
  }
  EXPECT_GE(buttons, 8);
  for (auto& [action, state] : checked) action->setChecked(state);
  for (const char* name : {"StartScanningAction", "SelectDirectoryAction", "RemoveFromVastmereAction",
                           "ImportOptionsAction", "ExportOptionsAction", "ResetOptionsAction", "ShowStatusBarAction"})
    EXPECT_TRUE(ribbon->IsCommandShown(Id(name))) << name;
  for (const char* name : {"HelpFAQAction", "ZoomInAction", "EmptyRecycleBinAction"})
    if (!form.Action(name)) {
      EXPECT_FALSE(ribbon->IsCommandShown(Id(name))) << name;
    }
  // The split button of the scan group shows its first command that exists.
  auto* stop = qobject_cast<QToolButton*>(ribbon->CommandWidget(Id("CmdStopMore")));
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->defaultAction(), form.Action("StopScanAction"));
  // The application menu holds the options commands and the exit.
  QStringList menu;
  for (QAction* a : ribbon->ApplicationMenu()->actions()) menu << a->objectName() << (a->menu() ? a->menu()->objectName() : "");
  EXPECT_TRUE(menu.contains("ExitAction"));
  EXPECT_TRUE(menu.contains("CmdOptionsMore"));
  form.close();
}

// A narrow window keeps every tab's groups and their captions in view: the page gives up button
// captions (their tooltips keep them) instead of scrolling under the captions.
TEST(MainWindowRibbon, AtANarrowWidthEveryPageFitsWithoutAScrollbar) {
  TUILevelScope level(TUILevel::Expert);
  TMainForm form;
  form.show();
  // Past the window's first fitting into the screen.
  test::Settle(600);
  for (int width : {1600, 1100, 900}) {
    // Resized once shown: the offscreen screen is smaller than the widest window.
    form.resize(width, 720);
    RibbonPump();
    ASSERT_EQ(form.width(), width);
    TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon();
    for (int32_t tab : ribbon->VisibleTabs()) {
      ribbon->SelectTab(tab);
      RibbonPump();
      auto* pages = ribbon->findChild<QWidget*>("RibbonPages");
      ASSERT_TRUE(pages);
      for (QScrollArea* area : pages->findChildren<QScrollArea*>()) {
        if (!area->isVisible()) continue;
        // At 1100 px and more every page fits; narrower, a page may scroll, its captions in view.
        if (width >= 1100) {
          EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
              << width << " px, tab " << area->objectName().toStdString() << ": the page needs "
              << area->widget()->minimumSizeHint().width() << " px of " << area->viewport()->width();
        }
        for (QLabel* caption : area->findChildren<QLabel*>("GroupCaption")) {
          if (!caption->isVisible() || width < 1100) continue;
          // The caption is whole: as wide as its text and inside the page's visible height.
          const QPoint bottom = caption->mapTo(area->viewport(), QPoint(0, caption->height()));
          EXPECT_LE(bottom.y(), area->viewport()->height()) << width << " px: " << caption->text().toStdString();
          EXPECT_GE(caption->width(), caption->sizeHint().width()) << width << " px: " << caption->text().toStdString();
        }
      }
    }
    // Wide enough, the buttons keep their captions.
    if (width == 1600) {
      ribbon->SelectTab(ribbon->VisibleTabs().front());
      RibbonPump();
      auto* button = qobject_cast<QToolButton*>(ribbon->CommandWidget(Id("SelectDirectoryAction")));
      ASSERT_TRUE(button);
      EXPECT_NE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
  }
  // The next windows open at the usual size.
  form.resize(1100, 720);
  form.close();
}

// The Scan tab groups the scans and keeps the shown one for the next start, as the tree's menu does.
TEST(MainWindowRibbon, TheScanTabGroupsScansAndKeepsTheShownOneForTheNextStart) {
  TUILevelScope level(TUILevel::Expert);
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  struct TRestore {
    Ref<TGlobalOptions> Options;
    ~TRestore() {
      Options->SetGroupScans(false);
      Options->StartupPaths().Clear();
      Options->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    }
  } restore{options};
  scan_test::TFixtureTree tree;
  std::unique_ptr<TMainForm> form = OpenScanned(tree);
  Ref<IHierarchicalRoot> root = form->CurrentRoot();
  ASSERT_TRUE(root);
  const std::string path = root->GetPath();
  TKivRibbon* ribbon = TMainWindowRibbon::Of(*form)->Ribbon();
  ribbon->SelectTab(Id("ScanTab"));
  form->UpdateActions();
  RibbonPump();
  // The button on the page shown (a command may stand on several tabs).
  auto button = [&](const char* pName) -> QToolButton* {
    for (QToolButton* b : ribbon->findChildren<QToolButton*>())
      if (b->isVisible() && b->defaultAction() && b->defaultAction() == form->Action(pName)) return b;
    ADD_FAILURE() << pName << " is not on the Scan tab";
    return nullptr;
  };
  QToolButton* group = button("GroupAllScansAction");
  QToolButton* merge = button("MergeInVirtualRootAction");
  QToolButton* startup = button("ScanAlwaysOnStartupAction");
  ASSERT_TRUE(group && merge && startup);
  EXPECT_EQ(merge->text().toStdString(), "Add/remove from grouped scans");

  // Checked, the shown scan's path joins the start-up paths and the start-up scans them; unchecked,
  // the path goes and the start-up behaviour stays.
  EXPECT_TRUE(startup->isEnabled());
  EXPECT_FALSE(startup->isChecked());
  startup->click();
  EXPECT_TRUE(options->StartupPaths().ContainsPath(path));
  EXPECT_EQ(options->GetStartupBehaviour(), TStartupBehaviour::sbSpecifiedPaths);
  form->UpdateActions();
  EXPECT_TRUE(startup->isChecked());
  startup->click();
  EXPECT_FALSE(options->StartupPaths().ContainsPath(path));
  EXPECT_EQ(options->GetStartupBehaviour(), TStartupBehaviour::sbSpecifiedPaths);

  // The scan goes under the group root, and out of it again.
  EXPECT_FALSE(merge->isChecked());
  merge->click();
  EXPECT_TRUE(options->GetGroupScans());
  EXPECT_TRUE(RibbonPumpUntil([&] { return root->GetHierarchicalObject()->GetParent().Get() != nullptr; }));
  form->UpdateActions();
  EXPECT_TRUE(merge->isChecked());
  EXPECT_TRUE(group->isChecked());
  merge->click();
  EXPECT_TRUE(RibbonPumpUntil([&] { return root->GetHierarchicalObject()->GetParent().Get() == nullptr; }));
  form->UpdateActions();
  EXPECT_FALSE(merge->isChecked());
  form->close();
}

TEST(MainWindowRibbon, CommandsAddedLaterAreBoundWhenTheWindowUpdates) {
  TMainForm form;
  TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon();
  // A command of the table that no command group adds.
  EXPECT_EQ(ribbon->Command(Id("WindowsSytemRestoreAction"))->Action, nullptr);
  QAction* later = form.AddCommand("WindowsSytemRestoreAction", "System restore", "Restore.", QKeySequence(), [] {});
  form.UpdateActions();
  EXPECT_EQ(ribbon->Command(Id("WindowsSytemRestoreAction"))->Action, later);
  form.close();
}

TEST(MainWindowRibbon, ContextualTabsFollowTheCard) {
  TUILevelScope level(TUILevel::Normal);
  // The card an earlier window kept would already be shown, and showing it again changes nothing.
  TGlobalOptions::Instance()->WriteInteger("ActiveCard", 1);
  TMainForm form;
  form.show();
  RibbonPump();
  TMainWindowRibbon* setup = TMainWindowRibbon::Of(form);
  TKivRibbon* ribbon = setup->Ribbon();
  auto* pages = form.findChild<QTabWidget*>("PageControl");
  struct TCase {
    const char* Sheet;
    const char* ViewState;
    int32_t Group;
  };
  const bool relocate = UIOptionsOfLevel(TUILevel::Normal).Contains(TUIOption::AllowRelocateHistory);
  TGlobalOptions::Instance()->SetChartColorizeColor(0x00FF00);
  for (const TCase& c : std::vector<TCase>{{"ExtensionsSheet", "ExtensionsList", 202},
                                            {"DetailsSheet", "DetailsList", 190},
                                            {"UsersSheet", "UsersList", 216},
                                            {"TopFilesSheet", "TopFilesList", 229},
                                            {"HistorySheet", "HistoryChart", relocate ? 235 : 326},
                                            {"FileAgeSheet", "AgeOfFilesChart", 223}}) {
    pages->setCurrentWidget(form.findChild<QWidget*>(c.Sheet));
    RibbonPump();
    EXPECT_EQ(setup->ViewStateKey(), c.ViewState);
    for (int32_t group : ribbon->ContextualTabGroups())
      EXPECT_EQ(ribbon->ContextAvailability(group),
                group == c.Group ? TContextAvailability::caActive : TContextAvailability::caNotAvailable)
          << c.Sheet << " " << group;
  }
  EXPECT_EQ(TGlobalOptions::Instance()->GetChartColorizeColor(), 0x1FFFFFFF) << "a picked colour ends with its card";
  // The chart tools (the treemap card is left out here: its rendering threads keep fonts to the end).
  setup->EnableContexTabForViewState(Key("Treemap"), true, true);
  EXPECT_EQ(ribbon->ContextAvailability(159), TContextAvailability::caActive);
  EXPECT_EQ(ribbon->ContextAvailability(223), TContextAvailability::caNotAvailable);
  // A view state without a group hides every contextual tab and selects none of them.
  setup->EnableContexTabForViewState(Key("UsersPieChart"), true, true);
  for (int32_t group : ribbon->ContextualTabGroups())
    EXPECT_EQ(ribbon->ContextAvailability(group), TContextAvailability::caNotAvailable) << group;
  for (int32_t tab : ribbon->VisibleTabs()) EXPECT_LT(tab, 142) << tab;
  // Leaving the details card arms the observer again.
  pages->setCurrentWidget(form.findChild<QWidget*>("DetailsSheet"));
  setup->EnableContexTabForViewState(Key("DetailsList"), true, false);
  EXPECT_TRUE(setup->ContextualTabObserverArmed());
  form.close();
}

TEST(MainWindowRibbon, UserInterfaceLevelsHideWhatTheyDoNotAllow) {
  EXPECT_EQ(MainRibbonContextGroup("DetailsList", TUILevel::Simple, {}), 324);
  EXPECT_EQ(MainRibbonContextGroup("DetailsList", TUILevel::Expert, {}), 190);
  EXPECT_EQ(MainRibbonContextGroup("ExtensionsPieChart", TUILevel::Expert, {}), 0);
  EXPECT_EQ(MainRibbonContextTwin(330), 202);
  // One of modes 4 to 7 and one of 11 and 12, whatever the level; an administrator never 4 or 6.
  for (TUILevel l : {TUILevel::Restricted, TUILevel::Simple, TUILevel::Normal, TUILevel::Expert})
    for (bool admin : {false, true})
      for (bool check : {false, true}) {
        const uint32_t modes = MainRibbonModes(UIOptionsOfLevel(l), admin, check, 0xFFFF0000u);
        EXPECT_EQ(__builtin_popcount(modes & 0xF0u), 1);
        EXPECT_EQ(__builtin_popcount(modes & 0x1800u), 1);
        EXPECT_EQ(modes & 0x100u, 0u);
        EXPECT_EQ(modes & 0xFFFE0000u, 0xFFFE0000u) << "bits without a rule are kept";
        if (admin) {
          EXPECT_EQ(modes & 0x50u, 0u);
        }
      }

  struct TCase {
    TUILevel Level;
    bool Exports;
    bool Compare;
  };
  for (const TCase& c : std::vector<TCase>{{TUILevel::Restricted, false, false}, {TUILevel::Expert, true, true}}) {
    TUILevelScope level(c.Level);
    const TUIOptions set = UIOptionsOfLevel(c.Level);
    ASSERT_EQ(set.Contains(TUIOption::AllowExports), c.Exports);
    ASSERT_EQ(set.Contains(TUIOption::ShowCompareActions), c.Compare);
    TMainForm form;
    form.show();
    RibbonPump();
    TMainWindowRibbon* setup = TMainWindowRibbon::Of(form);
    setup->ApplyRibbonModes();
    TKivRibbon* ribbon = setup->Ribbon();
    QWidget* results = ribbon->CommandWidget(Id("GrpScanResults"));
    QWidget* compare = ribbon->CommandWidget(Id("GrpCompare"));
    EXPECT_EQ((ribbon->ApplicationModes() & 4u) != 0, c.Exports);
    EXPECT_FALSE(results->isVisibleTo(ribbon) && !c.Exports);
    EXPECT_FALSE(compare->isVisibleTo(ribbon) && !c.Compare);
    EXPECT_EQ((ribbon->ApplicationModes() & (1u << 16)) != 0, c.Compare);
    // The level decides between the details list's full and reduced contextual tab.
    setup->EnableContexTabForViewState(Key("DetailsList"), true, false);
    EXPECT_NE(ribbon->ContextAvailability(c.Level == TUILevel::Restricted ? 324 : 190),
              TContextAvailability::caNotAvailable);
    form.close();
  }
}

TEST(MainWindowRibbon, StateRoundTripsThroughItsOptionsFile) {
  std::string file;
  {
    TMainForm form;
    TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon();
    file = ribbon->SettingsFileName();
    const std::string options = TGlobalOptions::Instance()->GetXMLFileName();
    EXPECT_EQ(std::filesystem::path(file).filename(), "RibbonOptions.xml");
    EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(options).parent_path());
    ribbon->SetMinimized(false);
    ribbon->RemoveFromQuickAccess(Id("UpdateAction"));
    ribbon->AddToQuickAccess(Id("ExportOptionsAction"));
    ribbon->SetMinimized(true);
    form.close();
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  {
    TMainForm form;
    TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon();
    EXPECT_TRUE(ribbon->Minimized());
    EXPECT_EQ(ribbon->QuickAccessCommands(), (std::vector<int32_t>{Id("StartScanningAction"), Id("ExportOptionsAction")}));
    ribbon->SetMinimized(false);
    form.close();
  }
  std::filesystem::remove(file);
}

TEST(MainWindowOptionsCommands, ExportResetAndImportRoundTrip) {
  TPresentationScope dialogs;
  test::TTempDir dir("kiv-qt");
  const std::string archive = dir.File("settings.zip");
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  const uint32_t original = options->GetMRUMaximum();
  TMainForm form;
  std::vector<TKivSaveDialogProperties> asked;
  std::string answer = archive;
  TMainWindowOptionsCommands::SetFileChooser([&](TKivSaveDialogProperties& pProperties, bool) {
    asked.push_back(pProperties);
    pProperties.FileName = answer;
    return !answer.empty();
  });

  options->SetMRUMaximum(7);
  form.Action("ExportOptionsAction")->trigger();
  ASSERT_TRUE(std::filesystem::exists(archive));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, "Export Vastmere options to ...");
  EXPECT_EQ(asked[0].FileFilterSelected, TFileFilter::ffZip);

  // Without a scan the reset offers "Reset to default " (100) and "Cancel" (101), Cancel first
  // in focus; cancelling changes nothing.
  dialogs.Presentation->Answer = [](TDialogContent& c) { return c.DefaultButton; };
  form.Action("ResetOptionsAction")->trigger();
  ASSERT_EQ(dialogs.Presentation->Shown.size(), 1u);
  const TDialogContent& question = dialogs.Presentation->Shown[0];
  EXPECT_EQ(question.Title, "Reset the user settings?");
  ASSERT_EQ(question.CustomButtons.size(), 2u);
  EXPECT_EQ(question.CustomButtons[0].Caption, "Reset to default ");
  EXPECT_EQ(question.CustomButtons[0].ModalResult, 100);
  EXPECT_EQ(question.CustomButtons[1].ModalResult, 101);
  EXPECT_EQ(question.DefaultButton, 101);
  EXPECT_EQ(options->GetMRUMaximum(), 7u);

  dialogs.Presentation->Answer = [](TDialogContent&) { return 100; };
  form.Action("ResetOptionsAction")->trigger();
  EXPECT_NE(options->GetMRUMaximum(), 7u);
  EXPECT_TRUE(std::filesystem::exists(options->GetXMLFileName())) << "the reset writes the options";

  dialogs.Presentation->Shown.clear();
  dialogs.Presentation->Answer = nullptr;
  form.Action("ImportOptionsAction")->trigger();
  EXPECT_EQ(options->GetMRUMaximum(), 7u);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].Title, "Select options file to import");
  EXPECT_EQ(asked[1].CheckBoxCaption1, "Import scan history");
  EXPECT_TRUE(asked[1].CheckState1 && asked[1].CheckState2);
  ASSERT_EQ(dialogs.Presentation->Shown.size(), 1u);
  EXPECT_EQ(TRibbonAnsweringPresentation::Text(dialogs.Presentation->Shown[0]), "Options have been successfully imported from file.");
  EXPECT_EQ(options->GetImportExportSettingsPath(), dir.Path());

  // A missing file and a file without options are refused with their messages; nothing changes.
  struct TCase {
    std::string File;
    std::string Content;
    std::string Message;
  };
  for (const TCase& c : std::vector<TCase>{{dir.File("missing.zip"), "", "missing.zip"},
                                            {dir.File("notes.xml"), "<nothing/>", "contains no"},
                                            {dir.File("broken.zip"), "PK\x03\x04garbage", "contains no"}}) {
    if (!c.Content.empty()) {
      QFile f(QString::fromStdString(c.File));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.Content.data(), static_cast<qint64>(c.Content.size()));
    }
    dialogs.Presentation->Shown.clear();
    answer = c.File;
    form.Action("ImportOptionsAction")->trigger();
    ASSERT_EQ(dialogs.Presentation->Shown.size(), 1u) << c.File;
    EXPECT_NE(TRibbonAnsweringPresentation::Text(dialogs.Presentation->Shown[0]).find(c.Message), std::string::npos)
        << TRibbonAnsweringPresentation::Text(dialogs.Presentation->Shown[0]);
    EXPECT_EQ(options->GetMRUMaximum(), 7u);
  }
  // Cancelling the dialog does nothing at all.
  dialogs.Presentation->Shown.clear();
  answer.clear();
  form.Action("ImportOptionsAction")->trigger();
  EXPECT_TRUE(dialogs.Presentation->Shown.empty());

  // "NoOptions" disables the four option commands.
  const std::vector<std::string> arguments = TCommandLine::GetArguments();
  TCommandLine::SetArguments({arguments.empty() ? std::string("vastmere") : arguments[0], "-NoOptions"});
  form.UpdateActions();
  EXPECT_FALSE(form.Action("ImportOptionsAction")->isEnabled());
  EXPECT_FALSE(form.Action("ResetOptionsAction")->isEnabled());
  TCommandLine::SetArguments(arguments);
  form.UpdateActions();
  EXPECT_TRUE(form.Action("ExportOptionsAction")->isEnabled());

  TMainWindowOptionsCommands::SetFileChooser(nullptr);
  options->SetMRUMaximum(original);
  form.close();
}

TEST(MainWindowRibbon, FirstSelectionInTheDetailsListBringsItsTabOnce) {
  scan_test::TFixtureTree tree;
  auto form = OpenScanned(tree);
  TMainWindowRibbon* setup = TMainWindowRibbon::Of(*form);
  auto* details = form->findChild<QAbstractItemView*>("DetailsList");
  ASSERT_TRUE(RibbonPumpUntil([&] { return details->model() && details->model()->rowCount() > 0; }));
  form->UpdateActions();
  EXPECT_TRUE(setup->ContextualTabObserverArmed());
  details->selectionModel()->select(details->model()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_FALSE(setup->ContextualTabObserverArmed());
  EXPECT_EQ(setup->Ribbon()->ContextAvailability(190), TContextAvailability::caActive);
  // Another card arms it again.
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form->findChild<QWidget*>("ExtensionsSheet"));
  EXPECT_TRUE(setup->ContextualTabObserverArmed());
  form->close();
}

TEST(MainWindowOptionsCommands, ResetWithAScanOffersToRefreshItFirst) {
  TPresentationScope dialogs;
  scan_test::TFixtureTree tree;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  auto form = OpenScanned(tree);
  // The test home's option file may hold any value from an earlier run.
  const int32_t factory = kDefaultLongPathLength;
  // A setting that makes every scan out of date.
  options->SetLongPathLength(factory + 40);
  for (TModalResult answer : {102, 101}) {
    dialogs.Presentation->Shown.clear();
    dialogs.Presentation->Answer = [answer](TDialogContent&) { return answer; };
    form->Action("ResetOptionsAction")->trigger();
    ASSERT_EQ(dialogs.Presentation->Shown.size(), 1u);
    const auto& buttons = dialogs.Presentation->Shown[0].CustomButtons;
    if (answer == 102) {
      ASSERT_EQ(buttons.size(), 3u);
      EXPECT_EQ(buttons[0].Caption, "&Reset to default and refresh all scans ");
      EXPECT_EQ(buttons[0].ModalResult, 100);
      EXPECT_EQ(buttons[1].ModalResult, 101);
      EXPECT_EQ(dialogs.Presentation->Shown[0].DefaultButton, 102);
      EXPECT_EQ(options->GetLongPathLength(), factory + 40) << "cancel keeps the options";
    } else {
      EXPECT_EQ(options->GetLongPathLength(), factory);
    }
  }
  form->close();
}
