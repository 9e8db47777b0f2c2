// The ribbon on a small command table and layout: binding by name, hidden commands, modes,
// contextual tabs, menus, the state file, and the helpers around it.
#include "testsupport/Kiv.Test.SharedFolder.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Helpers.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace kiv;

namespace {

// A file that cannot be opened gives empty text, the same as an empty file, so a caller that must
// tell them apart has to check for the file itself.
std::string ReadAll(const std::string& pPath) {
  QFile file(QString::fromStdString(pPath));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Holds the one QApplication that the widget tests need. SetUp prepares the core library before
// it, and TearDown destroys it after the last test, while main is still running, so that no Qt
// object is left to static destruction.
class TApplicationEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    InitializeCore();
    fApplication = std::make_unique<QApplication>(fArgc, fArgv);
  }
  void TearDown() override { fApplication.reset(); }

private:
  // QApplication takes the count by reference and keeps using the argument array, so both are
  // members that outlive it. The array ends with a null pointer, as argv does.
  int fArgc = 1;
  char fName[16] = "kiv_ui_ribbon";
  char* fArgv[2] = {fName, nullptr};
  std::unique_ptr<QApplication> fApplication;
};

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. The test framework takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

// Built on the first call and shared by the tests afterwards. Identifiers run from 2 in the order
// of the names: HomeTab is 2, StartAction 4, and ViewAction, the 23rd name, 24. RibbonMarkup
// checks 4 and 24, so a name inserted in the middle or added at the end breaks it.
TRibbonMarkupElementList& Table() {
  static TRibbonMarkupElementList* table = [] {
    TRibbonMarkupElementList* t = TRibbonMarkupElementList::Create("TEST");
    int id = 2;
    for (const char* name : {"HomeTab", "GrpScan", "StartAction", "StopAction", "ExportAction", "HeaderMore",
                             "CmdMore", "SaveAction", "PrintAction", "AdminAction", "AppMenu", "RecentAction",
                             "QuickAccessToolbar", "ContextGroup", "ContextTab", "GrpContext", "ContextAction",
                             "Spinner", "Units", "MissingAction", "ViewTab", "GrpView", "ViewAction"})
      t->Add(TRibbonMarkupElement(name, id++));
    return t;
  }();
  return *table;
}

// An unknown name fails the running test but does not stop it, so a misspelt name shows up here,
// with the name in the message, before the checks that use the result.
int32_t Id(const char* pName) {
  TRibbonMarkupElement e;
  EXPECT_TRUE(Table().TryGetItemByName(pName, e)) << pName;
  return e.ID;
}

// Several entries are there for one test each. MissingAction, CmdMore, Spinner and Units have no
// action in the fixture, ViewTab holds a single command so that losing it empties the tab, and
// StartAction stands both in a group and on the quick-access toolbar.
const char* cLayout = R"(<Ribbon>
  <ApplicationMenu Command="AppMenu">
    <Button Command="SaveAction"/>
    <RecentItems Command="RecentAction"/>
  </ApplicationMenu>
  <QuickAccessToolbar Command="QuickAccessToolbar">
    <Button Command="StartAction"/>
  </QuickAccessToolbar>
  <Tab Command="HomeTab">
    <Group Command="GrpScan">
      <Button Command="StartAction" Size="Large"/>
      <Button Command="StopAction"/>
      <Button Command="MissingAction"/>
      <Button Command="ExportAction" Modes="1"/>
      <Button Command="AdminAction" Modes="4 6"/>
      <SplitButton Command="CmdMore" Size="Large">
        <Button Command="SaveAction"/>
        <MenuGroup Command="HeaderMore">
          <Button Command="PrintAction"/>
        </MenuGroup>
      </SplitButton>
      <Spinner Command="Spinner" VisibleWith="StopAction"/>
      <ComboBox Command="Units" VisibleWith="StopAction"/>
    </Group>
  </Tab>
  <Tab Command="ViewTab">
    <Group Command="GrpView">
      <Button Command="ViewAction"/>
    </Group>
  </Tab>
  <ContextualTabGroup Command="ContextGroup">
    <Tab Command="ContextTab">
      <Group Command="GrpContext">
        <Button Command="ContextAction" Size="Large"/>
      </Group>
    </Tab>
  </ContextualTabGroup>
</Ribbon>)";

// A window with a loaded ribbon and its actions. The window is the parent of both and deletes
// them. Tests reach actions by position: 2 is the start action, 3 StopAction and 9 RecentAction,
// so new actions belong at the end of the list.
struct TFixture {
  QWidget Window;
  std::vector<QAction*> Actions;
  TKivRibbon* Ribbon = nullptr;
  std::map<std::string, int> Triggered;

  QAction* Add(const char* pName, const char* pCaption) {
    auto* a = new QAction(pCaption, &Window);
    a->setObjectName(pName);
    // Counts under the name given here, not the current object name, so the start action is
    // counted as "startaction" and a renamed action keeps its key. The pointer is captured as it
    // is, so it must outlive the action, as a string literal does.
    QObject::connect(a, &QAction::triggered, &Window, [this, pName] { ++Triggered[pName]; });
    Actions.push_back(a);
    return a;
  }

  explicit TFixture(bool pLoad = true) {
    // The table has to exist before SetResourceName looks for it. That call passes "test" for a
    // list created as "TEST", so the lookup by resource name ignores letter case too.
    Table();
    // Letter case differs on purpose: binding ignores it.
    for (auto [name, caption] : std::vector<std::pair<const char*, const char*>>{
             {"HomeTab", "Home"}, {"GrpScan", "Scan"}, {"startaction", "&Start"}, {"StopAction", "S&top"},
             {"ExportAction", "Export"}, {"HeaderMore", "More"}, {"SaveAction", "Save..."}, {"PrintAction", "Print"},
             {"AdminAction", "As admin"}, {"RecentAction", "Recent"}, {"ContextGroup", "Tools"},
             {"ContextTab", "Details"}, {"GrpContext", "Files"}, {"ContextAction", "Delete"}, {"ViewTab", "View"},
             {"GrpView", "Layout"}, {"ViewAction", "Refresh view"}})
      Add(name, caption);
    Ribbon = new TKivRibbon(&Window);
    Ribbon->SetResourceName("test");
    // The list is read when the ribbon asks for it, so an action added later through Add is found
    // by the next Rebind.
    Ribbon->SetActionList([this] { return Actions; });
    if (pLoad) {
      std::string error;
      EXPECT_TRUE(Ribbon->LoadLayout(cLayout, &error)) << error;
    }
    Window.resize(900, 200);
    Window.show();
  }
  // Gives nullptr when the command has no control or its control is not a tool button, as with the
  // spinner or a group.
  QToolButton* Button(const char* pName) { return qobject_cast<QToolButton*>(Ribbon->CommandWidget(Id(pName))); }
};

} // namespace

TEST(RibbonMarkup, LooksUpListsAndItems) {
  Table();
  EXPECT_EQ(TRibbonMarkupElementList::LookupListByResourceName("test"), &Table());
  EXPECT_EQ(TRibbonMarkupElementList::LookupListByResourceName("NONE"), nullptr);
  TRibbonMarkupElement e;
  EXPECT_TRUE(Table().TryGetItem(4, e));
  EXPECT_EQ(e.Name, "StartAction");
  EXPECT_EQ(e.LabelTitleResourceID, -1);
  // The variable still holds StartAction from the lookup before, so the next two checks prove that
  // a failed lookup clears the element instead of leaving the old one in it.
  EXPECT_FALSE(Table().TryGetItem(999, e));
  EXPECT_EQ(e.ID, 0);
  EXPECT_TRUE(e.Name.empty());
  EXPECT_EQ(Table().GetMaxCommandId(), 24);
  EXPECT_EQ(TRibbonMarkupElementList::Create("EMPTY")->GetMaxCommandId(), 0);
}

TEST(Ribbon, ButtonsBindByNameFollowTheirActionAndRunIt) {
  TFixture f;
  QToolButton* start = f.Button("StartAction");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->defaultAction(), f.Actions[2]);
  // The action's text is "&Start"; the button shows it without the mnemonic mark.
  EXPECT_EQ(start->text(), "Start");
  start->click();
  EXPECT_EQ(f.Triggered["startaction"], 1);
  // From here on the action alone is changed. The button has to follow without a call to Rebind or
  // UpdateControls.
  f.Actions[2]->setEnabled(false);
  EXPECT_FALSE(start->isEnabled());
  f.Actions[2]->setCheckable(true);
  f.Actions[2]->setEnabled(true);
  f.Actions[2]->setChecked(true);
  EXPECT_TRUE(start->isChecked());
  f.Actions[2]->setText("Scan now");
  EXPECT_EQ(start->text(), "Scan now");
  // Tab and group captions come from their actions.
  EXPECT_EQ(f.Ribbon->TabBar()->tabText(0), "Home");
  // The caption is read through its "text" property, so the test does not depend on the widget
  // class that draws it.
  EXPECT_EQ(f.Ribbon->CommandWidget(Id("GrpScan"))->findChild<QWidget*>("GroupCaption")->property("text").toString(),
            "Scan");
}

TEST(Ribbon, CommandsWithoutActionAreHiddenUntilOneIsAdded) {
  TFixture f;
  // isVisibleTo asks whether the button would show inside the window, so a hidden group or page
  // above it counts as well as its own state.
  EXPECT_FALSE(f.Button("MissingAction")->isVisibleTo(&f.Window));
  EXPECT_TRUE(f.Button("StopAction")->isVisibleTo(&f.Window));
  f.Add("MissingAction", "Found");
  f.Ribbon->Rebind();
  EXPECT_TRUE(f.Button("MissingAction")->isVisibleTo(&f.Window));
  EXPECT_EQ(f.Button("MissingAction")->text(), "Found");
  // A group without any command goes, and its tab with it.
  for (QAction* a : f.Actions)
    if (a->objectName() == "ViewAction") a->setObjectName("Renamed");
  // GrpView and ViewTab still have their caption actions, but those do not count as commands. With
  // ViewAction renamed nothing in the group is bound, so the group and then the tab disappear.
  f.Ribbon->Rebind();
  EXPECT_FALSE(f.Ribbon->CommandWidget(Id("GrpView"))->isVisibleTo(&f.Window));
  EXPECT_EQ(f.Ribbon->VisibleTabs(), std::vector<int32_t>{Id("HomeTab")});
  // An invisible action hides its button, and the spinner that goes with it.
  f.Actions[3]->setVisible(false);
  // The action stays bound and is only invisible, so refreshing the states is enough. The spinner
  // has no action of its own and goes because its VisibleWith names StopAction.
  f.Ribbon->UpdateControls();
  EXPECT_FALSE(f.Button("StopAction")->isVisibleTo(&f.Window));
  EXPECT_FALSE(f.Ribbon->CommandWidget(Id("Spinner"))->isVisibleTo(&f.Window));
}

TEST(Ribbon, ApplicationModesOfferTheirElementsOnly) {
  TFixture f;
  struct TCase {
    uint32_t Modes;
    bool Export, Admin;
  };
  // Modes are bit numbers: 2u is mode 1, 16u is mode 4 and 64u is mode 6. AdminAction names "4 6"
  // and needs just one of them. Every case keeps 1u, mode 0, because the tab and group name no
  // modes and would vanish without it.
  for (const TCase& c : std::vector<TCase>{{1u, false, false}, {1u | 2u, true, false}, {1u | 16u, false, true},
                                            {1u | 64u, false, true}, {1u | 2u | 16u, true, true}}) {
    f.Ribbon->SetApplicationModes(c.Modes);
    EXPECT_EQ(f.Button("ExportAction")->isVisibleTo(&f.Window), c.Export) << c.Modes;
    EXPECT_EQ(f.Button("AdminAction")->isVisibleTo(&f.Window), c.Admin) << c.Modes;
    EXPECT_EQ(f.Ribbon->IsCommandShown(Id("AdminAction")), c.Admin) << c.Modes;
  }
  // Without mode 0 the group goes, and what it holds with it.
  f.Ribbon->SetApplicationModes(2u);
  EXPECT_FALSE(f.Ribbon->CommandWidget(Id("GrpScan"))->isVisibleTo(&f.Window));
  EXPECT_FALSE(f.Ribbon->IsCommandShown(Id("ExportAction")));
}

TEST(Ribbon, ContextualTabsAppearAfterTheOthersAndActiveSelectsThem) {
  TFixture f;
  const int32_t group = Id("ContextGroup"), tab = Id("ContextTab");
  EXPECT_EQ(f.Ribbon->ContextualTabGroups(), std::vector<int32_t>{group});
  EXPECT_EQ(f.Ribbon->VisibleTabs(), (std::vector<int32_t>{Id("HomeTab"), Id("ViewTab")}));
  EXPECT_FALSE(f.Ribbon->IsCommandShown(Id("ContextAction")));
  f.Ribbon->SetContextAvailability(group, TContextAvailability::caAvailable);
  EXPECT_EQ(f.Ribbon->VisibleTabs(), (std::vector<int32_t>{Id("HomeTab"), Id("ViewTab"), tab}));
  EXPECT_EQ(f.Ribbon->SelectedTab(), Id("HomeTab"));
  // The command counts as shown although HomeTab is still selected: what matters is that its tab
  // is offered, not that it is the open one.
  EXPECT_TRUE(f.Ribbon->IsCommandShown(Id("ContextAction")));
  f.Ribbon->SetContextAvailability(group, TContextAvailability::caActive);
  EXPECT_EQ(f.Ribbon->SelectedTab(), tab);
  EXPECT_EQ(f.Ribbon->TabBar()->tabText(2), "Details");
  // The withdrawn tab was the selected one, so the selection has to move. The test leaves open
  // which tab takes over.
  f.Ribbon->SetContextAvailability(group, TContextAvailability::caNotAvailable);
  EXPECT_EQ(f.Ribbon->VisibleTabs().size(), 2u);
  EXPECT_NE(f.Ribbon->SelectedTab(), tab);
  // Groups the layout does not have are left alone.
  f.Ribbon->SetContextAvailability(9999, TContextAvailability::caActive);
  EXPECT_EQ(f.Ribbon->ContextAvailability(9999), TContextAvailability::caNotAvailable);
}

TEST(Ribbon, SplitButtonsAndTheApplicationMenuCarryTheirActions) {
  TFixture f;
  QToolButton* more = f.Button("CmdMore");
  ASSERT_NE(more->menu(), nullptr);
  // CmdMore has no action of its own, so the split button's main part takes the action of its
  // first menu button, SaveAction.
  EXPECT_EQ(more->defaultAction()->objectName(), "SaveAction");
  QStringList texts;
  // A menu group becomes a separator carrying the header's caption, followed by its buttons.
  // Brackets mark separators, so "[More]" cannot be mistaken for a command.
  for (QAction* a : more->menu()->actions()) texts << (a->isSeparator() ? "[" + a->text() + "]" : a->text());
  EXPECT_EQ(texts, (QStringList{"Save...", "[More]", "Print"}));
  for (QAction* a : more->menu()->actions())
    if (a->text() == "Print") a->trigger();
  EXPECT_EQ(f.Triggered["PrintAction"], 1);

  QMenu* app = f.Ribbon->ApplicationMenu();
  ASSERT_EQ(app->actions().size(), 2);
  EXPECT_EQ(app->actions()[0]->objectName(), "SaveAction");
  QMenu* recent = app->actions()[1]->menu();
  ASSERT_NE(recent, nullptr);
  // Without items the submenu is disabled; filling it enables it again.
  EXPECT_FALSE(recent->isEnabled());
  SetRibbonRecentItems(f.Ribbon, Id("RecentAction"), {"/data/a", "/data/b"});
  ASSERT_EQ(recent->actions().size(), 2);
  EXPECT_TRUE(recent->isEnabled());
  QString chosen;
  // The data is read inside the handler because the chosen item's text must already be on the
  // action when it is triggered, not just afterwards.
  QObject::connect(f.Actions[9], &QAction::triggered, [&] { chosen = f.Actions[9]->data().toString(); });
  recent->actions()[1]->trigger();
  EXPECT_EQ(chosen, "/data/b");
}

TEST(Ribbon, LayoutErrorsAreReportedAndLeaveNoHalfRibbon) {
  struct TCase {
    const char* Xml;
    const char* Message;
  };
  // Each message is matched by a fragment only. The third case puts the misplaced tab after a
  // valid tab and group, and the fifth breaks off after HomeTab, so both fail when part of the
  // layout has already been read. Mode 40 lies beyond the highest mode, 31.
  for (const TCase& c : std::vector<TCase>{
           {"<Ribbon><Tab Command=\"NoSuchCommand\"/></Ribbon>", "NoSuchCommand"},
           {"<Ribbon><Group Command=\"GrpScan\"/></Ribbon>", "wrong place"},
           {"<Ribbon><Tab Command=\"HomeTab\"><Group Command=\"GrpScan\"><Tab Command=\"ViewTab\"/></Group></Tab></Ribbon>",
            "wrong place"},
           {"<Ribbon><Tab Command=\"HomeTab\" Modes=\"40\"/></Ribbon>", "mode"},
           {"<Ribbon><Tab Command=\"HomeTab\">", "cannot be read"},
           {"<Layout/>", "must begin"}}) {
    // Every case starts with a fresh ribbon that has loaded nothing, so whatever is found
    // afterwards was left by the failed load.
    TFixture f(false);
    std::string error;
    EXPECT_FALSE(f.Ribbon->LoadLayout(c.Xml, &error)) << c.Xml;
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    EXPECT_TRUE(f.Ribbon->CommandIDs().empty());
    EXPECT_TRUE(f.Ribbon->VisibleTabs().empty());
  }
}

TEST(Ribbon, StateRoundTripsThroughItsFile) {
  test::TTempDir dir("kiv-qt");
  const std::string file = dir.File("RibbonOptions.xml");
  {
    TFixture f;
    f.Ribbon->SetSettingsFileName(file);
    f.Ribbon->SetAutoPreserveState(true);
    // The file does not exist yet, so loading reports false and the toolbar keeps the layout's
    // StartAction.
    EXPECT_FALSE(f.Ribbon->LoadSettings());
    EXPECT_EQ(f.Ribbon->QuickAccessCommands(), std::vector<int32_t>{Id("StartAction")});
    // With auto-preserve on, each change is written without a call to SaveSettings. The toolbar
    // goes from Start to Start, Print, then Print, and ends as Print, Stop, the order expected
    // after loading.
    f.Ribbon->AddToQuickAccess(Id("PrintAction"));
    f.Ribbon->RemoveFromQuickAccess(Id("StartAction"));
    f.Ribbon->AddToQuickAccess(Id("StopAction"));
    f.Ribbon->SetMinimized(true);
  }
  // No temporary file stays behind.
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files), QStringList{"RibbonOptions.xml"});
  // The first ribbon was destroyed at the end of its block, so this one can know the state only
  // from the file.
  TFixture g;
  g.Ribbon->SetSettingsFileName(file);
  EXPECT_TRUE(g.Ribbon->LoadSettings());
  EXPECT_TRUE(g.Ribbon->Minimized());
  EXPECT_FALSE(g.Ribbon->findChild<QWidget*>("RibbonPages")->isVisibleTo(&g.Window));
  EXPECT_EQ(g.Ribbon->QuickAccessCommands(), (std::vector<int32_t>{Id("PrintAction"), Id("StopAction")}));
  EXPECT_NE(g.Ribbon->findChild<QToolButton*>("QuickAccessPrintAction"), nullptr);

  // A file that is no ribbon state changes nothing.
  for (const char* content : {"<Other/>", "<RibbonOptions><Minimized>false</Min", ""}) {
    // One content has a different root element, and another breaks off after a complete false for
    // Minimized. That value would undo the minimised state if it were applied before the whole
    // file had been read.
    QFile broken(QString::fromStdString(file));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(content);
    broken.close();
    EXPECT_FALSE(g.Ribbon->LoadSettings()) << content;
    EXPECT_TRUE(g.Ribbon->Minimized());
    EXPECT_EQ(g.Ribbon->QuickAccessCommands().size(), 2u);
  }
  // An unwritable place is an error, not a silent loss.
  g.Ribbon->SetSettingsFileName(file + "/RibbonOptions.xml");
  EXPECT_THROW(g.Ribbon->SaveSettings(), EInOutError);

  // Another user's link in a shared folder is not written through.
  if (::geteuid() == 0) {
    // Planting a link that belongs to another user takes root's rights, so this part runs only for
    // root.
    const std::string link = test::PlantOthersLink(dir.File("shared"), "RibbonOptions.xml", file);
    ASSERT_FALSE(link.empty());
    const std::string before = ReadAll(file);
    g.Ribbon->SetSettingsFileName(link);
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too: some other
    // write error must not pass for the refusal.
    try {
      g.Ribbon->SaveSettings();
      ADD_FAILURE() << "written through the link";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find("Refusing to write through the symbolic link"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(ReadAll(file), before);
  }
}

TEST(RibbonSizeValueEdit, ShowsTheLargestUnitThatDividesTheValue) {
  TFixture f;
  TKivRibbonCommand* spin = f.Ribbon->Command(Id("Spinner"));
  TKivRibbonCommand* units = f.Ribbon->Command(Id("Units"));
  TRibbonSizeValueEdit edit;
  // Set before the controls are bound: shown once both are.
  edit.SetValueTo(3145728);
  edit.SetSpinEdit(spin);
  EXPECT_EQ(edit.Value(), 3145728);
  edit.SetComboBox(units);
  EXPECT_EQ(units->ComboBox->count(), 4);
  EXPECT_EQ(units->ComboBox->itemText(0), "Bytes");
  EXPECT_EQ(spin->SpinBox->value(), 3);
  EXPECT_EQ(units->ComboBox->currentText(), "MB");
  struct TCase {
    int64_t Value;
    double Shown;
    const char* Unit;
  };
  // 1536 is not a multiple of 1024 and stays in bytes, while 2048 becomes 2 KB. Zero divides by
  // every unit but is shown in bytes. GB is the largest unit, so 2048 GB is not reduced further.
  // The shifts start from int64_t because the results do not fit in an int.
  for (const TCase& c : std::vector<TCase>{{1536, 1536, "Bytes"}, {2048, 2, "KB"}, {0, 0, "Bytes"},
                                            {int64_t{5} << 30, 5, "GB"}, {int64_t{2048} << 30, 2048, "GB"}}) {
    edit.SetValueTo(c.Value);
    EXPECT_EQ(spin->SpinBox->value(), c.Shown) << c.Value;
    EXPECT_EQ(units->ComboBox->currentText(), c.Unit) << c.Value;
    EXPECT_EQ(edit.Value(), c.Value);
  }
  // Removing one control keeps the value for the next binding.
  edit.SetValueTo(2048);
  edit.SetComboBox(nullptr);
  EXPECT_EQ(edit.Value(), 2048);
  // The box is no longer bound, so moving it to another unit must not touch the value. Binding it
  // again puts it back to KB for 2048.
  units->ComboBox->setCurrentIndex(3);
  edit.SetComboBox(units);
  EXPECT_EQ(units->ComboBox->currentText(), "KB");
  // The user's unit choice is reported and read.
  int reported = 0;
  edit.SetOnUserInput([&] { ++reported; });
  units->ComboBox->setCurrentIndex(1);
  // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
  // it itself. The count of one shows that the change of index alone was not reported.
  emit units->ComboBox->activated(1);
  EXPECT_EQ(reported, 1);
  spin->SpinBox->setValue(7);
  // Index 1 is KB, so the 7 in the spinner reads as 7168 bytes.
  EXPECT_EQ(edit.Value(), 7 * 1024);
  edit.SetEnabled(false);
  EXPECT_FALSE(edit.Enabled());
}

TEST(RibbonPopupTrigger, PlacesThePopupByAlignmentAndKeepsItOnTheWorkArea) {
  const QRect work(0, 0, 1000, 800);
  const QRect anchor(400, 100, 40, 60);
  const QSize popup(200, 300);
  struct TCase {
    QRect Anchor;
    Qt::Alignment Alignment;
    QPoint TopLeft;
  };
  // The anchor's centre is x 420, so a popup 200 wide starts at 320; AlignRight starts it at the
  // anchor's right edge, 440. At x 950 it would end at 1150 and is moved back to 800. Under the
  // anchor at y 700 it would reach 1060, beyond 800, so it goes above, to 700 - 300 = 400.
  for (const TCase& c : std::vector<TCase>{
           {anchor, Qt::AlignHCenter, {320, 160}},
           {anchor, Qt::AlignLeft, {400, 160}},
           {anchor, Qt::AlignRight, {440, 160}},
           {QRect(950, 100, 40, 60), Qt::AlignLeft, {800, 160}},   // past the right edge
           {QRect(10, 100, 40, 60), Qt::AlignHCenter, {0, 160}},    // past the left edge
           {QRect(400, 700, 40, 60), Qt::AlignLeft, {400, 400}},   // below the screen: above the anchor
           {QRect(400, 100, 40, 790), Qt::AlignLeft, {400, 0}}}) { // room nowhere: from the top
    EXPECT_EQ(TKivRibbonPopupTrigger::Placement(c.Anchor, popup, c.Alignment, work).topLeft(), c.TopLeft)
        << c.Anchor.x() << "," << c.Anchor.y();
  }
}

TEST(RibbonPopupTrigger, OpensAtTheMouseWhileTheRibbonIsMinimised) {
  TFixture f;
  TKivRibbonPopupTrigger trigger(nullptr);
  trigger.SetRibbonCommand(f.Ribbon, f.Ribbon->Command(Id("StartAction")));
  QWidget* button = f.Ribbon->CommandWidget(Id("StartAction"));
  EXPECT_EQ(trigger.Anchor(), QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
  f.Ribbon->SetMinimized(true);
  // Only the size is checked, since the position follows the mouse, which the test does not
  // control.
  EXPECT_EQ(trigger.Anchor().size(), QSize(1, 32));
}

TEST(RibbonHelpers, FindsMenuItemsByTagDepthFirst) {
  QMenu menu;
  QAction* a = menu.addAction("a");
  a->setProperty("kivTag", 1);
  QMenu* sub = menu.addMenu("sub");
  QAction* inner = sub->addAction("inner");
  inner->setProperty("kivTag", 7);
  QAction* later = menu.addAction("later");
  later->setProperty("kivTag", 7);
  EXPECT_EQ(FindMenuItemByTag(&menu, 1), a);
  // Both "inner" and "later" carry tag 7. The submenu comes before "later", so a depth-first
  // search finds "inner", while a search level by level would return "later".
  EXPECT_EQ(FindMenuItemByTag(&menu, 7), inner);
  EXPECT_EQ(FindMenuItemByTag(&menu, 3), nullptr);
  EXPECT_EQ(FindMenuItemByTag(nullptr, 1), nullptr);
}
