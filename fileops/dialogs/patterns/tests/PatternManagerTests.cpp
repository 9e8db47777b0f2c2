/*
 * Fills pattern lists through their methods, child widgets and key events, then compares the
 * outcome as text. Assign, AddStrings, AddString or the edit field put entries in, and switches
 * such as AllowDuplicates are set before the entries they should affect. GetStrings is the usual
 * probe: its first argument leaves out unchecked entries, its second writes them with the "<||"
 * marker. Export and import run once per file format through a parameterised fixture. Tests that
 * open a dialog install a recorder or a modal driver first, because the call would otherwise wait
 * for a user.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternFiles.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManager.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv {
namespace {

using Strings = std::vector<std::string>;

TEST(PatternList, PathsGetStarsWhereAFolderNeedsThem) {
  struct TCase {
    const char* In;
    const char* Out;
  };
  const TCase cases[] = {
      {"Temp", "Temp"},                        // no delimiter: as typed
      {"*.tmp", "*.tmp"},
      {"var/tmp/", "*var/tmp/*"},              // relative folder: anywhere below it
      {"/var/tmp/", "/var/tmp/*"},             // rooted: below that folder
      {"/var/log/*.gz", "/var/log/*.gz"},      // rooted with a wildcard: unchanged
      {"*/cache/*", "*/cache/*"},
      {"Windows\\Temp", "*Windows\\Temp*"},    // Windows form follows its own rules
      {"C:\\Temp\\", "C:\\Temp\\*"},
      {"\\\\server\\share\\", "\\\\server\\share\\*"},
  };
  // A new list for each case keeps Count at 1 and stops one case from being a duplicate of
  // another.
  for (const TCase& c : cases) {
    TKivPatternManager m;
    m.AddString(c.In, true);
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.GetItem(0), c.Out) << c.In;
  }
  TKivPatternManager plain;
  plain.AutoFormatForPaths = false;
  plain.AddString("var/tmp/", true);
  EXPECT_EQ(plain.GetItem(0), "var/tmp/");
}

TEST(PatternList, DuplicatesIgnoreCaseAndCheckTheExistingEntry) {
  TKivPatternManager m;
  int changes = 0;
  int inserted = 0;
  m.OnAfterInsertNewPattern = [&](TKivPatternManager*, std::string&) { ++inserted; };
  m.OnChange = [&](TKivPatternManager*) { ++changes; };
  // The marker in the text wins over the argument: "<||*.bak" goes in unchecked although true is
  // passed.
  m.AddStrings({"*.TMP", "<||*.bak"}, true);
  EXPECT_EQ(inserted, 2);
  // Both texts differ from an entry by case alone, so nothing is inserted. Passing false does not
  // uncheck "*.TMP", while passing true checks the unchecked "*.bak". Neither therefore carries a
  // marker in the list compared below, and the spelling entered first is kept.
  m.AddString("*.tmp", false);
  m.AddString("*.BAK", true);
  EXPECT_EQ(inserted, 2);
  EXPECT_EQ(m.GetStrings(false, true), (Strings{"*.TMP", "*.bak"}));
  m.AllowDuplicates = true;
  m.AddString("*.tmp", true);
  EXPECT_EQ(m.Count(), 3);

  TKivPatternManager upper;
  // The text is raised before it is stored, so "abc" becomes "ABC" and the second call finds it as
  // a duplicate.
  upper.UpperCaseOnly = true;
  upper.AddString("abc", true);
  upper.AddString("ABC", true);
  EXPECT_EQ(upper.GetStrings(false, false), (Strings{"ABC"}));

  TKivPatternManager rejecting;
  // The handler gets the text by reference and may rewrite it. "yes" is stored as "yes!", while
  // "no" is dropped because the flag was set, whatever its text became.
  rejecting.OnBeforeInsertNewPattern = [](TKivPatternManager*, std::string& s, bool& pReject) {
    pReject = s == "no";
    s += "!";
  };
  rejecting.AddStrings({"no", "yes"}, true);
  EXPECT_EQ(rejecting.GetStrings(false, false), (Strings{"yes!"}));
}

TEST(PatternList, InactiveEntriesKeepTheirMarkerInTextForm) {
  TKivPatternManager m;
  m.Assign({"*.a", "<||*.b", "  *.c  "});
  EXPECT_FALSE(m.GetChecked(1));
  EXPECT_EQ(m.CheckedCount(), 2);
  EXPECT_EQ(m.GetStrings(false, true), (Strings{"*.a", "<||*.b", "*.c"}));
  EXPECT_EQ(m.GetStrings(false, false), (Strings{"*.a", "*.b", "*.c"}));
  EXPECT_EQ(m.GetStrings(true, true), (Strings{"*.a", "*.c"}));
  // Without check boxes an unchecked entry counts as checked: "*.b" now appears even when only
  // checked entries are asked for, and without its marker.
  m.SetShowCheckBoxes(false);
  EXPECT_EQ(m.GetStrings(true, true), (Strings{"*.a", "*.b", "*.c"}));
  // The boxes come back before the delimited text is read, since the marker on "y" is not written
  // while they are off. The quotes keep "a;b" one entry although it contains the delimiter, and
  // writing the list puts them back.
  m.SetShowCheckBoxes(true);
  m.Delimiter = ';';
  m.SetDelimitedText("x;\"a;b\";<||y");
  EXPECT_EQ(m.GetStrings(false, true), (Strings{"x", "a;b", "<||y"}));
  EXPECT_EQ(m.DelimitedText(), "x;\"a;b\";<||y");
}

TEST(PatternList, RemovingSelectsTheEntryAtTheOldPlace) {
  TKivPatternManager m;
  m.Assign({"a", "b", "c", "d"});
  // Nothing is selected yet, so this must remove nothing.
  m.RemoveSelected();
  EXPECT_EQ(m.Count(), 4);
  // Index 3 is the last of four entries. After its removal that place is gone, so the selection
  // falls back to the new last entry, index 2.
  m.SetSelected(3, true);
  m.RemoveSelected();
  ASSERT_EQ(m.Count(), 3);
  EXPECT_TRUE(m.GetSelected(2));
  // Index 2 is still selected from the removal above; without this, "c" would be removed together
  // with "a" and "b".
  m.ListBox()->ClearSelection();
  m.SetSelected(0, true);
  m.SetSelected(1, true);
  m.RemoveSelected();
  EXPECT_EQ(m.GetStrings(false, false), (Strings{"c"}));
  EXPECT_TRUE(m.GetSelected(0));
  EXPECT_TRUE(m.RemoveButton()->isEnabled());
  EXPECT_EQ(m.Edit()->text(), "c");
}

TEST(PatternList, AsTheFileGroupPageHoldsIt) {
  // No check boxes, no editing in place, sorted, paths completed.
  TKivPatternManager m;
  m.SetShowCheckBoxes(false);
  m.SetAllowEdit(false);
  m.SetSorted(true);
  int changes = 0;
  // The handler is in place before Assign, yet the total is 1 for Assign and the added entry
  // together, so the two do not each report a change.
  m.OnChange = [&](TKivPatternManager*) { ++changes; };
  m.Assign({"*.png", "<||*.JPG", "*.gif"});
  m.Edit()->setText("photos/");
  m.AddFromEdit();
  // The order ignores case: "*.gif" comes before "*.JPG", where a comparison by character code
  // would put the capital first. "photos/" is a relative folder and gets a star at both ends.
  EXPECT_EQ(m.GetStrings(false, true), (Strings{"*.gif", "*.JPG", "*.png", "*photos/*"}));
  EXPECT_EQ(changes, 1);
  m.SetSelected(0, true);
  m.EditSelected();
  EXPECT_FALSE(m.ListBox()->IsEditing());
  EXPECT_EQ(m.ListBox()->RootNode()->Children[0]->CheckType, TCheckType::ctNone);
}

TEST(PatternList, KeysOfTheList) {
  TKivPatternManager m;
  m.Assign({"a", "b", "c"});
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  // sendEvent delivers the key to the list at once, so the test needs neither keyboard focus nor a
  // running event loop.
  QApplication::sendEvent(m.ListBox(), &all);
  EXPECT_TRUE(m.GetSelected(0) && m.GetSelected(1) && m.GetSelected(2));
  m.ListBox()->ClearSelection();
  m.SetSelected(1, true);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(m.ListBox(), &del);
  EXPECT_EQ(m.GetStrings(false, false), (Strings{"a", "c"}));
}

TEST(PatternList, EnterAddsTheFieldAndSortingKeepsOrder) {
  TKivPatternManager m;
  m.SetSorted(true);
  m.Edit()->setText("zeta");
  EXPECT_TRUE(m.AddButton()->isEnabled());
  // Emitting the signal stands for pressing Enter in the field; the second entry goes through
  // AddFromEdit directly.
  emit m.Edit()->returnPressed();
  m.Edit()->setText("Alpha");
  m.AddFromEdit();
  EXPECT_EQ(m.GetStrings(false, false), (Strings{"Alpha", "zeta"}));
}

TEST(PatternList, MenuFollowsSelectionAndSwitches) {
  TKivPatternManager m;
  m.Assign({"a"});
  QMenu* menu = m.ListMenu();
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Edit Pattern", "Re&move", "Check", "Uncheck", "&Import...", "&Export..."}));
  EXPECT_FALSE(menu->actions()[0]->isEnabled());
  m.SetSelected(0, true);
  // Called for its effect: it updates the menu already held in the pointer, whose first action is
  // read again below.
  m.ListMenu();
  EXPECT_TRUE(menu->actions()[0]->isEnabled());
  // Switched-off features leave the menu altogether instead of staying as disabled actions.
  m.SetShowCheckBoxes(false);
  m.SetAllowEdit(false);
  texts.clear();
  for (QAction* a : m.ListMenu()->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Re&move", "&Import...", "&Export..."}));
}

class PatternListFiles : public ::testing::TestWithParam<const char*> {
protected:
  test::TTempDir fDir{"kiv-patterns"};
};

TEST_P(PatternListFiles, ExportAndImportGiveTheSameListBack) {
  // The entries hold what a format has to quote or escape: a delimiter, double quotes, blanks at
  // the ends and the marker.
  const Strings list{"*.tmp", "<||*.bak", "/var/cache/*", "a;b", "say \"hi\"", " padded "};
  TKivPatternManager m;
  m.AutoFormatForPaths = false;
  m.Assign(list);
  const std::string file = fDir.File(std::string("sub/out.") + GetParam());
  ASSERT_TRUE(m.ExportToFile(file, false));
  TKivPatternManager back;
  back.AutoFormatForPaths = false;
  // An import replaces the list, so "old" must not survive it.
  back.Assign({"old"});
  ASSERT_TRUE(back.ImportFromFile(file));
  // Blanks around an entry are trimmed when the list is read, as every caller reads it.
  EXPECT_EQ(back.GetStrings(false, true), m.GetStrings(false, true));
  EXPECT_FALSE(back.GetChecked(1));
  // Exporting checked entries alone over the same file leaves out "*.bak": five of six remain, all
  // checked.
  ASSERT_TRUE(m.ExportToFile(file, true));
  back.ImportFromFile(file);
  EXPECT_EQ(back.Count(), 5);
  EXPECT_EQ(back.CheckedCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(Formats, PatternListFiles, ::testing::Values("txt", "CSV", "xml"));

TEST(PatternListImport, BadFilesShowTheirErrorAndChangeNothing) {
  test::TTempDir dir{"kiv-patterns"};
  struct TCase {
    const char* Name;
    std::string Content;
  };
  // The last case is one byte over the size limit; the others are cut-off XML and two documents
  // with a DOCTYPE.
  const TCase cases[] = {
      {"broken.xml", "<Patterns Type=\"TStringList\"><Item"},
      {"doctype.xml", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><x><Item>&e;</Item></x>"},
      {"external.xml", "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"http://127.0.0.1:9/x.dtd\"><x/>"},
      {"huge.txt", std::string(TPatternFiles::MaxPatternFileSize + 1, 'a')},
  };
  for (const TCase& c : cases) {
    // A recorder for each case makes the count of one message belong to that case.
    testing::TDialogRecorder dialogs;
    TKivPatternManager m;
    m.Assign({"keep", "<||me"});
    EXPECT_FALSE(m.ImportFromFile(dir.Write(c.Name, c.Content))) << c.Name;
    EXPECT_EQ(m.GetStrings(false, true), (Strings{"keep", "<||me"})) << c.Name;
    ASSERT_EQ(dialogs->Shown.size(), 1u) << c.Name;
  }
  testing::TDialogRecorder dialogs;
  TKivPatternManager m;
  EXPECT_FALSE(m.ImportFromFile(dir.File("missing.txt")));
  // "file" is a regular file, so no folder can be made below it and the export has to fail.
  EXPECT_FALSE(m.ExportToFile(dir.Write("file", "x") + "/below/out.txt", false));
  EXPECT_EQ(dialogs->Shown.size(), 2u);
}

TEST(PatternListDialog, ReturnsCheckedOnlyOrAllWithMarker) {
  struct TCase {
    bool CheckedOnly;
    Strings Expected;
  };
  for (const TCase& c : {TCase{true, {"a", "c"}}, TCase{false, {"a", "<||b", "c"}}}) {
    Strings patterns{"a", "<||b"};
    // The driver must exist before ShowPatternDialog, which returns only after the dialog has
    // closed. It adds "c" and presses OK.
    testing::TModalDriver driver([](QWidget* pWindow) {
      auto* m = testing::Find<TKivPatternManager>(pWindow, "PatternManager");
      m->Edit()->setText("c");
      m->AddFromEdit();
      testing::Find<QPushButton>(pWindow, "OkButton")->click();
    });
    EXPECT_TRUE(TKivPatternManager::ShowPatternDialog(patterns, "Patterns to leave out:", c.CheckedOnly));
    EXPECT_EQ(patterns, c.Expected);
  }
  Strings patterns{"a"};
  // Cancel must leave the caller's vector alone even though the list in the dialog was emptied.
  testing::TModalDriver cancel([](QWidget* pWindow) {
    auto* m = testing::Find<TKivPatternManager>(pWindow, "PatternManager");
    m->Clear();
    testing::Find<QPushButton>(pWindow, "CancelButton")->click();
  });
  EXPECT_FALSE(TKivPatternManager::ShowPatternDialog(patterns, {}, false));
  EXPECT_EQ(patterns, Strings{"a"});
}

TEST(PatternList, DraggedEntriesCarryTheirText) {
  TKivPatternManager m;
  m.Assign({"*.a", "*.b", "*.c"});
  m.SetSelected(0, true);
  m.SetSelected(2, true);
  QAbstractItemModel* model = m.ListBox()->model();
  EXPECT_EQ(model->mimeData({model->index(0, 0)}), nullptr);
  m.SetAllowDragAndDrop(true);
  // The caller owns what mimeData returns. Row 0 alone is asked for, but the text covers both
  // selected rows, 0 and 2, each ended by a line break.
  std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), "*.a\n*.c\n");
}

} // namespace
} // namespace kiv
