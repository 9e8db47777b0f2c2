/*
 * Checks that a searcher over actions and captioned controls finds entries by caption, category
 * and hint, and that a popup groups the results and runs the chosen one. TIndexedWindow fills a
 * searcher with a fixed set of actions and one nested checkbox; the query table and the popup test
 * both use it, so an entry added there changes the expected lists of both. Captions turns a result
 * list into plain strings in their order, which makes the order part of the comparison. The second
 * test builds its own form to look at the indexing of controls alone.
 */
#include "ui/controls/Kiv.UI.ActionSearchBox.h"
#include "ui/controls/Kiv.UI.ActionSearcher.h"
#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kiv;

namespace {

std::vector<std::string> Captions(const TActionSearcherItems& pItems) {
  std::vector<std::string> captions;
  for (const auto& item : pItems) captions.push_back(item->GetCaption());
  return captions;
}

// A window with actions in categories, a hidden one, a disabled one, and an options page.
struct TIndexedWindow {
  // Declared first and so destroyed last: the actions it owns outlive the searcher they are
  // registered with.
  QWidget Form;
  std::vector<QAction*> Fired;
  TActionSearcher Searcher;

  // Returns the action so that the caller can still change it after registration. The shortcut and
  // the visible flag set that way show up in the results, so they cannot be read at registration
  // alone.
  QAction* Add(const char* pCaption, const char* pCategory, const char* pHint) {
    auto* action = new QAction(pCaption, &Form);
    action->setStatusTip(pHint);
    QObject::connect(action, &QAction::triggered, &Form, [this, action] { Fired.push_back(action); });
    Searcher.RegisterAction(action, pCategory);
    return action;
  }

  TIndexedWindow() {
    Form.setWindowTitle("Options");
    // Listed as "Find (Ctrl+F)": the mnemonic mark and the trailing dots are dropped and the
    // shortcut is appended.
    Add("&Find...", "Search", "Look for files and copy their list.")->setShortcut(QKeySequence("Ctrl+F"));
    Add("C&olorize by type", "Chart > Style", "Colour the tiles by file type.");
    Add("Default", "Set chart color theme", "Treemap colours: Default");
    Add("High contrast", "Set chart color theme", "Treemap colours: High contrast, easy to find.");
    Add("Hidden", "Chart", "Never listed, not even by its hint: copy.")->setVisible(false);
    Add("Disabled find", "Search", "")->setEnabled(false);
    Add("Copy &path", "Home > Clipboard", "Copy the path of the selected folder.");
    Add("Copy &list", "Home > Clipboard", "The names of the files.");
    // Options > Display > General, through a panel without a caption.
    auto* tabs = new QTabWidget(&Form);
    auto* display = new QWidget;
    tabs->addTab(display, "&Display");
    auto* general = new QGroupBox("General", display);
    auto* panel = new QWidget(general);
    auto* find = new QCheckBox("F&ind:", panel);
    find->setToolTip("Find as you type.");
    // The target procedure does nothing, since the tests on this window execute no control entry.
    Searcher.RegisterControls(&Form, [](QWidget*) {});
  }
};

} // namespace

TEST(ActionSearcher, TwoPassesOverCaptionsCategoriesAndHints) {
  TIndexedWindow w;
  struct TCase {
    const char* Query;
    std::vector<std::string> Expected;
  };
  // "copy" shows what the second pass reads: Copy list stays although its hint lacks the word, so
  // captions count there too, and Find joins by its hint. " find" has one caption match, Disabled
  // find, and the hint pass adds High contrast through "easy to find".
  const TCase cases[] = {
      // Empty: every visible entry, disabled ones too, in registration order.
      {"", {"Find (Ctrl+F)", "Colorize by type", "Default", "High contrast", "Disabled find", "Copy path", "Copy list",
            "Display", "Find"}},
      // Three caption matches: the hint that holds the word is not searched.
      {"FIND", {"Find (Ctrl+F)", "Disabled find", "Find"}},
      // No caption or category holds it: the hints answer.
      {"treemap colo", {"Default", "High contrast"}},
      // Two caption matches start the hint pass, which replaces the first one.
      {"copy", {"Find (Ctrl+F)", "Copy path", "Copy list"}},
      // The shortcut is part of the caption.
      {"ctrl", {"Find (Ctrl+F)"}},
      // Categories of actions and of controls (the outer captions joined).
      {"chart", {"Colorize by type", "Default", "High contrast"}},
      {"options > display > general", {"Find"}},
      // One substring, nothing split or trimmed.
      {"find copy", {}},
      {" find", {"High contrast", "Disabled find"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Captions(w.Searcher.GetMatchingItems(c.Query)), c.Expected) << c.Query;
}

TEST(ActionSearcher, ControlsAreIndexedByTheirCaptionsAndTheirContainers) {
  QWidget form;
  form.setWindowTitle("Settings");
  auto* layout = new QVBoxLayout(&form);
  auto* tabs = new QTabWidget(&form);
  layout->addWidget(tabs);
  auto* first = new QWidget;
  auto* second = new QWidget;
  tabs->addTab(first, "First");
  tabs->addTab(second, "Second");
  // Lies on the page that is not current, which Qt keeps hidden, and must still be listed. The
  // group hidden by hide() is left out together with its checkbox, so the two kinds of hiding have
  // to be told apart.
  auto* onHiddenPage = new QCheckBox("On the second page", second);
  auto* hiddenBox = new QGroupBox("Hidden group", first);
  new QCheckBox("In a hidden group", hiddenBox);
  hiddenBox->hide();
  auto* edit = new QSpinBox(first);
  auto* label = new QLabel("&Threads:", first);
  // The label's entry leads to its buddy: executing "Threads" hands over the spin box. A label
  // without a buddy gives no entry.
  label->setBuddy(edit);
  new QLabel("No buddy", first);
  std::vector<QWidget*> chosen;
  TActionSearcher searcher;
  searcher.RegisterControls(&form, [&](QWidget* pTarget) { chosen.push_back(pTarget); });
  // A page caption comes directly before the controls on that page, so the order is that of a walk
  // down the tree.
  EXPECT_EQ(Captions(searcher.GetMatchingItems("")), (std::vector<std::string>{"First", "Threads", "Second", "On the second page"}));
  TActionSearcherItems threads = searcher.GetMatchingItems("threads");
  // Stops the test here if the list is empty, as threads[0] would then read past its end.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0]->GetCategory(), "Settings > First");
  threads[0]->Execute();
  TActionSearcherItems page = searcher.GetMatchingItems("on the second");
  ASSERT_EQ(page.size(), 1u);
  page[0]->Execute();
  EXPECT_EQ(chosen, (std::vector<QWidget*>{edit, onHiddenPage}));
  // An empty procedure is refused when the item is built, not later when it is executed.
  EXPECT_THROW(TControlItem(edit, TExecuteItemProcedure()), ENotImplemented);
}

TEST(ActionSearcher, ResultListGroupsByCategoryAndEnterRunsTheFirstEntry) {
  TIndexedWindow w;
  TKivActionSearcherResultsForm popup(&w.Form);
  // The popup searches through its own searcher, so the window's entries are handed to it first.
  for (const auto& item : w.Searcher.Items()) popup.ActionSearcher().RegisterItem(item);
  popup.SearchInputEdit()->setText("treemap colo");
  EXPECT_EQ(popup.RowTexts(), (std::vector<std::string>{"[Set chart color theme]", "Default", "High contrast"}));
  // True moves down and false up. From Default this goes to High contrast, back to Default, and
  // the third move finds just the group row above and stays.
  popup.MoveSelection(true);
  EXPECT_EQ(popup.SelectedItem()->GetCaption(), "High contrast");
  popup.MoveSelection(false);
  popup.MoveSelection(false);
  EXPECT_EQ(popup.SelectedItem()->GetCaption(), "Default") << "the group row is skipped";
  QTest::keyClick(popup.SearchInputEdit(), Qt::Key_Return);
  ASSERT_EQ(w.Fired.size(), 1u);
  EXPECT_EQ(w.Fired[0]->text().toStdString(), "Default");
  // Disabled entries are listed but never chosen; the arrows pass over them.
  popup.SearchInputEdit()->setText("find");
  // Inside [Search] the order differs from that of registration, where Find came before Disabled
  // find.
  EXPECT_EQ(popup.RowTexts(),
            (std::vector<std::string>{"[Search]", "Disabled find", "Find (Ctrl+F)", "[Options > Display > General]", "Find"}));
  EXPECT_EQ(popup.SelectedItem()->GetCaption(), "Find (Ctrl+F)");
  popup.MoveSelection(false);
  EXPECT_EQ(popup.SelectedItem()->GetCaption(), "Find (Ctrl+F)");
}
