/*
 * Drives the pattern grid editor, its modal dialog and its edit field the way a user would, and
 * checks which patterns come out. The usual round is to parse text entries into a list, assign the
 * list to a manager, change rows by typing, mouse, keys or paste, then read the rows back and
 * compare them as text. Rows get their fields late, normally after being painted, so tests on a
 * manager that is not shown set a row up by hand before using its combo boxes. Modal dialogs block
 * their caller, so the code that operates them is registered before they open.
 */
#include "expressions/Kiv.FileGroupPattern.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternFiles.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace kiv {
namespace {

using TIndexes = std::set<int>;

// The include type passed to Add is just the default: marks in the entry win, so "*.a" is an
// active include, "(-)*.c" an exclude and "<||*.b" an inactive include.
Ref<TPatternList> ListOf(const std::vector<std::string>& pEntries) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  for (const std::string& e : pEntries) list->Add(e, TPatternType::ptyInclude);
  return list;
}

// Spells a list out in order with the type mark written even where the entry left it off, so
// "<||*.b" comes back as "<||(+)*.b". Expected values in the tests must therefore carry "(+)" or
// "(-)".
std::vector<std::string> EntriesOf(const Ref<TPatternList>& pList) {
  std::vector<std::string> entries;
  for (const Ref<IPattern>& p : pList->GetEnumerator())
    entries.push_back(std::string(p->GetActive() ? "" : "<||") + (p->GetPatternType() == TPatternType::ptyInclude ? "(+)" : "(-)") +
                      p->ToString());
  return entries;
}

// Reads the rows through AssignTo into a fresh list, so the list given to Assign is not touched.
// With itActive the inactive rows are left out.
Ref<TPatternList> RowsOf(TPatternManagerEx& pManager, TIncludeType pInclude = TIncludeType::itAll) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  pManager.AssignTo(Ref<IPatterns>(list.Get()), pInclude);
  return list;
}

TIndexes Selection(TPatternScrollBox& pGrid) {
  TIndexes selected;
  for (int i = 0; i < pGrid.Count(); ++i)
    if (pGrid.GetPatternGridPanel(i)->Selected()) selected.insert(i);
  return selected;
}

// Lets the event loop run until the condition holds (or about ten seconds pass).
template <class F>
bool WaitFor(F pCondition) {
  // The outcome of the wait is not used; the condition is evaluated once more for the result. It
  // must therefore be repeatable and free of side effects.
  test::WaitFor(pCondition, std::chrono::seconds(10));
  return pCondition();
}

// QLineEdit::setText emits textChanged but not textEdited, which Qt keeps for user input. The
// signal is emitted by hand so that the row reacts as it does to typing.
void Type(TPatternGridPanel* pRow, const std::string& pText) {
  pRow->PatternEdit()->setText(QString::fromStdString(pText));
  emit pRow->PatternEdit()->textEdited(pRow->PatternEdit()->text());
}

TEST(PatternGrid, SelectionByMouse) {
  struct TCase {
    const char* Name;
    TIndexes Before;
    int Clicked;
    Qt::MouseButton Button;
    Qt::KeyboardModifiers Modifiers;
    TIndexes After;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // Shift selects from the clicked row to the nearest selected one and drops the rest. With {1, 5}
  // selected, a click on 2 is 1 away from row 1 and 3 away from row 5, giving {1, 2}; a click on 3
  // is 2 away from both, and the tie goes to the row further down, giving {3, 4, 5}. With nothing
  // selected the range starts at row 0.
  const TCase cases[] = {
      {"shift without selection", {}, 3, Qt::LeftButton, Qt::ShiftModifier, {0, 1, 2, 3}},
      {"shift below the selection", {2}, 4, Qt::LeftButton, Qt::ShiftModifier, {2, 3, 4}},
      {"shift above the selection", {4}, 1, Qt::LeftButton, Qt::ShiftModifier, {1, 2, 3, 4}},
      {"shift between, nearer the lower", {1, 5}, 2, Qt::LeftButton, Qt::ShiftModifier, {1, 2}},
      {"shift between, equally far", {1, 5}, 3, Qt::LeftButton, Qt::ShiftModifier, {3, 4, 5}},
      {"ctrl adds", {1, 3}, 2, Qt::LeftButton, Qt::ControlModifier, {1, 2, 3}},
      {"ctrl removes", {1, 3}, 3, Qt::LeftButton, Qt::ControlModifier, {1}},
      {"right click keeps", {1, 3}, 4, Qt::RightButton, none, {1, 3}},
      {"plain click selects one", {1, 3}, 4, Qt::LeftButton, none, {4}},
  };
  for (const TCase& c : cases) {
    TPatternManagerEx manager;
    manager.Assign(Ref<IPatterns>(ListOf({"a", "b", "c", "d", "e", "f"}).Get()));
    TPatternScrollBox& grid = *manager.ScrollBox();
    ASSERT_EQ(grid.Count(), 6);
    // SetSelected adds to the selection without clearing other rows, which is what lets a case
    // start with two rows selected.
    for (int i : c.Before) grid.GetPatternGridPanel(i)->SetSelected(true);
    // The handler is called directly, so neither a visible window nor real mouse coordinates are
    // needed.
    grid.PatternGridPanelMouseDown(grid.GetPatternGridPanel(c.Clicked), c.Button, c.Modifiers);
    EXPECT_EQ(Selection(grid), c.After) << c.Name;
    EXPECT_EQ(manager.DeleteButton()->isEnabled(), !c.After.empty()) << c.Name;
  }
}

// Typing sets both combo boxes. A text that looks like a path moves the target to "Path", and a
// plain name moves "Path" back to the name target, while "Owner" stays unless a path is typed.
TEST(PatternGrid, TypingGuessesTargetAndType) {
  const std::string name = "File or Folder Name", path = "Path";
  struct TCase {
    const char* Start;   // target before typing
    const char* Text;
    const char* Target;  // after typing
    TPatternClass Class;
  };
  // The C++ literals halve their backslashes: "C:\\Temp\\*" is typed as C:\Temp\* and counts as a
  // path, and "x\\\\y" is typed as x\\y, whose doubled backslash makes it a regular expression.
  // "(tmp|bak)" is taken as an expression too, but "(a" has an unclosed group and stays a
  // wildcard.
  const TCase cases[] = {
      {"File or Folder Name", "/var/log/*.log", "Path", TPatternClass::pcWildcard},
      {"File or Folder Name", "*/cache", "Path", TPatternClass::pcWildcard},
      {"Path", "*.log", "File or Folder Name", TPatternClass::pcWildcard},
      {"File or Folder Name", "C:\\Temp\\*", "Path", TPatternClass::pcWildcard},
      // A backslash outside the Windows form escapes a wildcard: still a name.
      {"File or Folder Name", "a\\*b", "File or Folder Name", TPatternClass::pcWildcard},
      {"Owner", "root", "Owner", TPatternClass::pcWildcard},
      {"Owner", "/home/*", "Path", TPatternClass::pcWildcard},
      {"File or Folder Name", "(tmp|bak)", "File or Folder Name", TPatternClass::pcRegEx},
      {"File or Folder Name", "x\\\\y", "File or Folder Name", TPatternClass::pcRegEx},
      {"File or Folder Name", "(a", "File or Folder Name", TPatternClass::pcWildcard},
  };
  for (const TCase& c : cases) {
    TPatternManagerEx manager;
    // Gives the grid an empty row 0 without any pattern being assigned.
    manager.SetInsertEmptyPanel(true);
    TPatternGridPanel* row = manager.GetPatternGridPanel(0);
    // The manager is not shown here, so no paint would set the row up.
    row->Initialize();
    row->PatternTargetComboBox()->setCurrentText(c.Start);
    // A combo box that is not editable ignores setCurrentText when no item matches, so this stops
    // a case whose starting target is not on offer.
    ASSERT_EQ(row->TargetCaption(), c.Start);
    Type(row, c.Text);
    EXPECT_EQ(row->TargetCaption(), c.Target) << c.Text;
    // Compares the index with the enum value, so the combo box items must stay in the order of
    // TPatternClass.
    EXPECT_EQ(static_cast<TPatternClass>(row->PatternClassComboBox()->currentIndex()), c.Class) << c.Text;
  }
  (void)name;
  (void)path;
}

// The advice needs both the regular expression type and a single backslash: ^C:\Temp shows it,
// ^C:\\Temp does not.
TEST(PatternGrid, RegularExpressionsAdviseEscapedBackslashes) {
  TPatternManagerEx manager;
  manager.SetInsertEmptyPanel(true);
  TPatternGridPanel* row = manager.GetPatternGridPanel(0);
  row->Initialize();
  row->PatternClassComboBox()->setCurrentIndex(static_cast<int>(TPatternClass::pcRegEx));
  Type(row, "^C:\\Temp");
  EXPECT_TRUE(row->ShowsBackslashAdvice());
  Type(row, "^C:\\\\Temp");
  EXPECT_FALSE(row->ShowsBackslashAdvice());
  // As a wildcard, a\b keeps its single backslash without any advice.
  row->PatternClassComboBox()->setCurrentIndex(static_cast<int>(TPatternClass::pcWildcard));
  Type(row, "a\\b");
  EXPECT_FALSE(row->ShowsBackslashAdvice());
}

// File content forces the exact type and a file group forces the wildcard type, both with the type
// box disabled. Going back to a name target enables the box again.
TEST(PatternGrid, ContentAndGroupTargetsFixTheType) {
  TPatternManagerEx manager;
  // ptaFileType is the target captioned "File Group" in the combo box.
  manager.SetAvailablePatternTargets({TPatternTarget::ptaObjectName, TPatternTarget::ptaFileContent,
                                      TPatternTarget::ptaFileType});
  manager.SetInsertEmptyPanel(true);
  TPatternGridPanel* row = manager.GetPatternGridPanel(0);
  row->Initialize();
  row->PatternTargetComboBox()->setCurrentText("File Content");
  EXPECT_EQ(row->PatternClassComboBox()->currentIndex(), static_cast<int>(TPatternClass::pcExact));
  EXPECT_FALSE(row->PatternClassComboBox()->isEnabled());
  row->PatternTargetComboBox()->setCurrentText("File Group");
  EXPECT_EQ(row->PatternClassComboBox()->currentIndex(), static_cast<int>(TPatternClass::pcWildcard));
  EXPECT_FALSE(row->PatternClassComboBox()->isEnabled());
  Type(row, "Pictures");
  // The cast also gives null when the row yields no pattern, so this checks both that there is one
  // and that it has the group class.
  EXPECT_NE(dynamic_cast<TFileGroupPattern*>(row->GetPattern().Get()), nullptr);
  row->PatternTargetComboBox()->setCurrentText("File or Folder Name");
  EXPECT_TRUE(row->PatternClassComboBox()->isEnabled());
}

TEST(PatternGrid, RowsAreBuiltWhenFirstShownAndKeepTheirPatterns) {
  std::vector<std::string> entries;
  // Every third entry, starting with 0, is an inactive exclude: 0 gives "<||(-)*.0" and 1 gives
  // "(+)*.1". State and type thus both have to survive the round trip.
  for (int i = 0; i < 200; ++i) entries.push_back((i % 3 ? "(+)*." : "<||(-)*.") + std::to_string(i));
  Ref<TPatternList> list = ListOf(entries);
  TPatternManagerEx manager;
  manager.Assign(Ref<IPatterns>(list.Get()));
  EXPECT_TRUE(manager.LastFillShowedProgress());
  ASSERT_EQ(manager.ScrollBox()->Count(), 200);
  int built = 0;
  manager.ScrollBox()->IterateThroughPatternGridPanels([&](TPatternGridPanel* p) {
    built += p->IsInitialized() ? 1 : 0;
    return false;
  });
  // Assigning 200 patterns creates the rows but sets none of them up.
  EXPECT_EQ(built, 0);
  // At a height of 300 the last of 200 rows lies far out of view, so it is not painted and stays
  // without set-up.
  manager.resize(700, 300);
  manager.show();
  // Painting merely queues the set-up, so the event loop has to run before row 0 is ready.
  ASSERT_TRUE(WaitFor([&] { return manager.GetPatternGridPanel(0)->IsInitialized(); }));
  EXPECT_FALSE(manager.GetPatternGridPanel(199)->IsInitialized());
  // Row 199 had not been set up just before this, yet its pattern still comes back: a row holds
  // its pattern independently of its fields.
  EXPECT_EQ(EntriesOf(RowsOf(manager)), EntriesOf(list));
  // A row freed before its queued set-up runs is never set up (ASan would see the freed row).
  manager.Assign(Ref<IPatterns>(list.Get()));
  TPatternGridPanel* painted = manager.GetPatternGridPanel(0);
  // repaint() paints at once instead of posting an event, so the set-up is now queued but has not
  // run. No events may be processed before the rows are cleared, or the set-up would finish first.
  painted->repaint();
  ASSERT_TRUE(painted->IsInitializing());
  ASSERT_FALSE(painted->IsInitialized());
  // Frees the rows, so the pointer to the painted row must not be used from here on; processing
  // events then gives the queued set-up its chance to run.
  manager.ScrollBox()->ClearMainPanel();
  QApplication::processEvents();

  // Fifty rows fill without progress where 200 showed it, so the threshold lies between the two.
  Ref<TPatternList> fifty = ListOf(std::vector<std::string>(entries.begin(), entries.begin() + 50));
  manager.Assign(Ref<IPatterns>(fifty.Get()));
  EXPECT_FALSE(manager.LastFillShowedProgress());
}

TEST(PatternGrid, TabWalksARowsFieldsAndThenTheNextRow) {
  TPatternManagerEx manager;
  manager.Assign(Ref<IPatterns>(ListOf({"*.a", "*.b", "*.c"}).Get()));
  TPatternGridPanel* first = manager.GetPatternGridPanel(0);
  first->Initialize();
  std::vector<QWidget*> order;
  QWidget* w = first;
  // Eight steps for the six expected stops leave room for two widgets on the way that do not take
  // Tab.
  for (int i = 0; i < 8; ++i) {
    w = w->nextInFocusChain();
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
  }
  ASSERT_GE(order.size(), 6u);
  EXPECT_EQ(order[0], first->CheckBox());
  EXPECT_EQ(order[1], first->PatternTypeComboBox());
  EXPECT_EQ(order[2], first->PatternEdit());
  // The next stop is the second row's panel itself, although that row has not been set up.
  EXPECT_EQ(order[3], first->PatternTargetComboBox());
  EXPECT_EQ(order[4], first->PatternClassComboBox());
  EXPECT_EQ(order[5], manager.GetPatternGridPanel(1));
}

TEST(PatternGrid, AssignToSkipsEmptyRowsAndHonoursTheColumns) {
  TPatternManagerEx manager;
  manager.Assign(Ref<IPatterns>(ListOf({"*.a", "<||*.b", "(-)*.c"}).Get()));
  manager.AddNewPattern();
  ASSERT_EQ(manager.ScrollBox()->Count(), 4);
  // With nothing selected the new row goes to the end and becomes the selected one.
  EXPECT_EQ(manager.ScrollBox()->IndexOf(manager.ScrollBox()->GetSelectedPanel()), 3);
  // The grid has four rows, but the empty one yields no pattern.
  EXPECT_EQ(EntriesOf(RowsOf(manager)), (std::vector<std::string>{"(+)*.a", "<||(+)*.b", "(-)*.c"}));
  EXPECT_EQ(EntriesOf(RowsOf(manager, TIncludeType::itActive)), (std::vector<std::string>{"(+)*.a", "(-)*.c"}));
  manager.ScrollBox()->DeleteEmptyPanels();
  EXPECT_EQ(manager.ScrollBox()->Count(), 3);
  // Without the "Active" column a row counts as active, so "<||*.b" now reads back as "(+)*.b".
  // The action column is still there, so the third row keeps its "(-)".
  manager.SetOptionalColumns({TOptionalColumn::hcAction});
  EXPECT_EQ(EntriesOf(RowsOf(manager)), (std::vector<std::string>{"(+)*.a", "(+)*.b", "(-)*.c"}));
  // The new row goes right below the selected one.
  manager.ScrollBox()->GetPatternGridPanel(0)->SetSelected(true);
  manager.AddNewPattern();
  EXPECT_EQ(manager.ScrollBox()->IndexOf(manager.ScrollBox()->GetSelectedPanel()), 1);
  Type(manager.ScrollBox()->GetSelectedPanel(), "*.new");
  EXPECT_EQ(EntriesOf(RowsOf(manager))[1], "(+)*.new");
}

// Deleting rows 2 and 3 of four leaves 0 and 1, and row 1, now the last, gets the selection.
TEST(PatternGrid, DeletingSelectsTheNewLastRowAndKeysWork) {
  TPatternManagerEx manager;
  manager.Assign(Ref<IPatterns>(ListOf({"a", "b", "c", "d"}).Get()));
  TPatternScrollBox& grid = *manager.ScrollBox();
  grid.GetPatternGridPanel(2)->SetSelected(true);
  grid.GetPatternGridPanel(3)->SetSelected(true);
  int changes = 0;
  // Set after Assign, so filling the grid is not counted. Deleting two rows together must report
  // one change.
  manager.OnChange = [&](TPatternManagerEx*) { ++changes; };
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  EXPECT_TRUE(manager.HandleKey(&del));
  ASSERT_EQ(grid.Count(), 2);
  EXPECT_EQ(Selection(grid), (TIndexes{1}));
  EXPECT_EQ(changes, 1);
  QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_TRUE(manager.HandleKey(&plus));
  EXPECT_EQ(grid.Count(), 3);
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(manager.HandleKey(&all));
  EXPECT_EQ(Selection(grid), (TIndexes{0, 1, 2}));
  // A plain letter is not a grid command; HandleKey returns false so that the key is not taken as
  // handled.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
  EXPECT_FALSE(manager.HandleKey(&typed));
}

TEST(PatternGrid, TheOnlyRowsDeleteButtonEmptiesIt) {
  TPatternManagerEx manager;
  // The buttons column makes the rows TPatternGridPanelB. It is set before Assign so that the rows
  // are created in that form.
  manager.SetOptionalColumns({TOptionalColumn::hcActive, TOptionalColumn::hcAction, TOptionalColumn::hcButtons});
  EXPECT_EQ(manager.width(), 660);
  manager.Assign(Ref<IPatterns>(ListOf({"a"}).Get()));
  auto* row = dynamic_cast<TPatternGridPanelB*>(manager.GetPatternGridPanel(0));
  ASSERT_NE(row, nullptr);
  row->Initialize();
  // The grid keeps its only row and just empties it, so the row pointer is still valid afterwards.
  row->DeleteButtonB()->click();
  ASSERT_EQ(manager.ScrollBox()->Count(), 1);
  EXPECT_EQ(row->PatternEdit()->text(), "");
  manager.Assign(Ref<IPatterns>(ListOf({"*.a", "*.b"}).Get()));
  auto* first = dynamic_cast<TPatternGridPanelB*>(manager.GetPatternGridPanel(0));
  first->Initialize();
  first->DeleteButtonB()->click();
  // The row goes once its button's click is over.
  EXPECT_EQ(manager.ScrollBox()->Count(), 2);
  // The clicked button belongs to the row, so freeing the row inside the click would destroy the
  // signal's sender while it is still running. After this wait the pointer to the first row is
  // dangling.
  ASSERT_TRUE(WaitFor([&] { return manager.ScrollBox()->Count() == 1; }));
  EXPECT_EQ(EntriesOf(RowsOf(manager)), (std::vector<std::string>{"(+)*.b"}));
}

// Pasted text is split at either kind of line end, and blank lines are skipped. Doubles are found
// without regard to case: "*.BAK" matches the existing "*.bak", whose spelling stays.
TEST(PatternGrid, PasteAddsNoDoublesAndDeactivates) {
  testing::TDialogRecorder dialogs;
  TPatternManagerEx manager;
  manager.PasteText("(-)*.tmp\r\n*.bak\r\n\r\n");
  manager.PasteText("(-)*.tmp\n*.BAK\n");
  EXPECT_EQ(EntriesOf(RowsOf(manager)), (std::vector<std::string>{"(-)*.tmp", "(+)*.bak"}));
  // A double that arrives inactive adds no row but switches the existing one off.
  manager.PasteText("<||*.bak");
  EXPECT_EQ(EntriesOf(RowsOf(manager)), (std::vector<std::string>{"(-)*.tmp", "<||(+)*.bak"}));

  // The XML of a selection goes into another editor whole, inactive patterns included.
  manager.ScrollBox()->GetPatternGridPanel(1)->SetSelected(true);
  const std::string xml = manager.SelectedAsXML();
  EXPECT_NE(xml.find("TPatternList"), std::string::npos) << xml;
  TPatternManagerEx other;
  other.PasteText(xml);
  // Pasting the same XML again adds nothing, so the check for doubles covers XML as well.
  other.PasteText(xml);
  EXPECT_EQ(EntriesOf(RowsOf(other)), (std::vector<std::string>{"<||(+)*.bak"}));
  // The text form leaves inactive patterns out, and the one selected row is inactive. With all
  // rows selected, just the active "(-)*.tmp" is copied.
  EXPECT_EQ(manager.SelectedAsText(), "");
  manager.ScrollBox()->SelectAllPanels(false);
  EXPECT_EQ(manager.SelectedAsText(), "(-)*.tmp");

  // Broken or hostile XML shows its error and adds nothing.
  other.PasteText("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><TPatternList>&e;</TPatternList>");
  // Each of the two rejected documents shows one dialog, and the row from the earlier pastes
  // stays.
  other.PasteText("<TPatternList><Item");
  EXPECT_EQ(dialogs->Shown.size(), 2u);
  EXPECT_EQ(other.ScrollBox()->Count(), 1);
}

// Without a selection, removing and previewing are off, while the entries for activating, copying
// and clearing stay enabled.
TEST(PatternGrid, MenuEnablesWhatTheSelectionAllows) {
  TPatternManagerEx manager;
  manager.Assign(Ref<IPatterns>(ListOf({"a"}).Get()));
  std::unique_ptr<QMenu> menu(manager.CreatePopupMenu());
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text() + (a->isEnabled() ? "" : " (off)");
  EXPECT_EQ(texts, (QStringList{"&Add", "&Remove (off)", "&Preview... (off)", "Activate &All", "Activate &Selected",
                                "&Deactivate All", "&Import Patterns...", "&Export Patterns...", "&Paste from Clipboard",
                                "Copy to Clipboard as &XML", "&Copy to Clipboard as Text", "C&lear"}));
  manager.ScrollBox()->GetPatternGridPanel(0)->SetSelected(true);
  // The caller owns the menu. A new one is created to see the entries as they stand after the
  // selection changed.
  menu.reset(manager.CreatePopupMenu());
  // These indexes count separators too, unlike the texts above, so a separator placed before
  // "&Preview..." would shift them.
  EXPECT_TRUE(menu->actions()[1]->isEnabled());
  EXPECT_TRUE(menu->actions()[2]->isEnabled());
  EXPECT_EQ(menu->defaultAction(), menu->actions()[2]);
}

// The parameter is the file extension, which selects the format for export as well as import.
class PatternGridFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(PatternGridFiles, ExportAndImport) {
  testing::TDialogRecorder dialogs;
  test::TTempDir dir{"kiv-pattern-grid"};
  TPatternManagerEx manager;
  // One entry for each thing a format has to carry: a plain include, an inactive pattern, an
  // excluded path and an expression with its flag.
  Ref<TPatternList> list = ListOf({"*.a", "<||*.b", "(-)/var/cache/*", "/r[0-9]+/i"});
  manager.Assign(Ref<IPatterns>(list.Get()));
  const std::string extension = GetParam();
  const std::string file = dir.File("new/out." + extension);
  ASSERT_TRUE(manager.ExportToFile(file));
  TPatternManagerEx back;
  ASSERT_TRUE(back.ImportFromFile(file));
  // Every format gives the same list back, inactive patterns included.
  EXPECT_EQ(EntriesOf(RowsOf(back)), EntriesOf(list));
  if (extension != "xml") {
    // The text forms carry every pattern with its marks on one line.
    std::string text = TPatternFiles::ReadLimited(file);
    // The txt form joins patterns with a comma and the csv form with the list's own delimiter. As
    // txt the file starts "(+)*.a,<||(+)*.b".
    const std::string s(1, extension == "txt" ? ',' : TPatternList::CsvDelimiter());
    EXPECT_EQ(text, "(+)*.a" + s + "<||(+)*.b" + s + "(-)/var/cache/*" + s + "(+)/r[0-9]+/i");
  }
  // Checked before the broken file is imported, because that import shows the single dialog
  // counted at the end.
  EXPECT_TRUE(dialogs->Shown.empty());
  EXPECT_FALSE(back.ImportFromFile(dir.Write("bad.xml", "<x><y")));
  // A failed import leaves the four rows as they were.
  EXPECT_EQ(back.ScrollBox()->Count(), 4);
  EXPECT_EQ(dialogs->Shown.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, PatternGridFiles, ::testing::Values("xml", "txt", "csv"));

TEST(PatternDialog, SimpleOffersNamesAndPathsAndIncludesOnly) {
  Ref<TPatternList> list = ListOf({"*.log"});
  // Has to exist before ShowPatternDialog is called, since that call returns only once the dialog
  // is closed.
  testing::TModalDriver driver([](QWidget* pWindow) {
    auto* manager = testing::Find<TPatternManagerEx>(pWindow, "PatternManager");
    ASSERT_NE(manager, nullptr);
    QHeaderView* header = manager->ScrollBox()->HeaderControl();
    EXPECT_TRUE(header->isSectionHidden(0));
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_FALSE(header->isSectionHidden(4));
    TPatternGridPanel* row = manager->GetPatternGridPanel(0);
    row->Initialize();
    QStringList targets;
    for (int i = 0; i < row->PatternTargetComboBox()->count(); ++i) targets << row->PatternTargetComboBox()->itemText(i);
    EXPECT_EQ(targets, (QStringList{"File or Folder Name", "Path"}));
    manager->AddNewPattern();
    // The target is not set here: typing a path picks it, and the full path target is checked on
    // the resulting list below.
    Type(manager->GetPatternGridPanel(1), "/tmp/*");
    testing::Find<QPushButton>(pWindow, "OkButton")->click();
  });
  EXPECT_EQ(TPatternManagerEx::ShowPatternDialog(Ref<IPatterns>(list.Get()), TPatternDialogConfig::Simple()), mrOk);
  // OK writes the rows back into the caller's own list.
  EXPECT_EQ(EntriesOf(list), (std::vector<std::string>{"(+)*.log", "(+)/tmp/*"}));
  EXPECT_EQ(list->GetItem(1)->GetTarget(), TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFullPath));

  testing::TModalDriver cancel([](QWidget* pWindow) {
    auto* manager = testing::Find<TPatternManagerEx>(pWindow, "PatternManager");
    manager->ScrollBox()->ClearMainPanel();
    testing::Find<QPushButton>(pWindow, "CancelButton")->click();
  });
  // Cancel discards the edit: the dialog's rows were all cleared, yet the list still holds both
  // patterns.
  EXPECT_EQ(TPatternManagerEx::ShowPatternDialog(Ref<IPatterns>(list.Get()), TPatternDialogConfig::Default()), mrCancel);
  EXPECT_EQ(list->Count(false), 2);
}

TEST(PatternEditField, ShowsActiveIncludesAndEditsACopy) {
  TKivPatternManagerEditEx field;
  // The empty piece between the two semicolons is skipped, leaving three patterns. The text shows
  // just the active include, while Count(false) includes the inactive pattern too.
  field.SetText("*.tmp;(-)*.bak;;<||*.old");
  EXPECT_EQ(field.Patterns()->Count(false), 3);
  EXPECT_EQ(field.Text(), "*.tmp");
  field.Edit()->setText("*.a;*.b");
  // Typing replaces the whole list, including the excluded and inactive patterns the text did not
  // show, so two patterns remain.
  emit field.Edit()->textEdited(field.Edit()->text());
  EXPECT_EQ(field.Text(), "*.a;*.b");

  testing::TModalDriver cancel([](QWidget* pWindow) { testing::Find<QPushButton>(pWindow, "CancelButton")->click(); });
  field.EditPatterns();
  EXPECT_EQ(field.Patterns()->Count(false), 2);
  // Without the "Active" column a row can only be removed.
  testing::TModalDriver removing([](QWidget* pWindow) {
    auto* manager = testing::Find<TPatternManagerEx>(pWindow, "PatternManager");
    // Not by selection: the focus the dialog gives its first row selects that row too.
    manager->ScrollBox()->DeletePanel(manager->ScrollBox()->GetPatternGridPanel(1));
    testing::Find<QPushButton>(pWindow, "OkButton")->click();
  });
  field.EditPatterns();
  EXPECT_EQ(field.Text(), "*.a");
  field.SetText("*.a;*.b");
  // The default configuration, unlike the one used above, lets a row be switched off instead of
  // removed.
  field.PatternDialogConfig = TPatternDialogConfig::Default();
  testing::TModalDriver ok([](QWidget* pWindow) {
    auto* manager = testing::Find<TPatternManagerEx>(pWindow, "PatternManager");
    manager->ScrollBox()->GetPatternGridPanel(0)->SetActive(false);
    testing::Find<QPushButton>(pWindow, "OkButton")->click();
  });
  field.EditPatterns();
  EXPECT_EQ(field.Text(), "*.b");
  EXPECT_EQ(field.Edit()->text(), "*.b");
  // The row switched off in the dialog is not kept in the field's list, so the count falls from
  // two to one.
  EXPECT_EQ(field.Patterns()->Count(false), 1);
}

} // namespace
} // namespace kiv
