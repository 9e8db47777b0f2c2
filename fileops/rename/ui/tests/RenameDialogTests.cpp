// The "Bulk Rename" window over a real folder: typing a rule makes it, the preview shows the new
// names and the refusals, the run renames, Undo puts the names back, and the rules come back
// with the window.
#include "testsupport/Kiv.Test.FileSystemSources.h"

#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.PreviewListFrame.h"
#include "fileops/rename/ui/Kiv.UI.RenameDialog.h"
#include "explorer/Kiv.Explorer.Commands.h"
#include "ui/controls/Kiv.UI.StringListView.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.ToolForms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// Collects the bare names of the entries directly in pFolder. The order of a directory iterator is
// unspecified, so a set is returned that tests can compare as a whole.
std::set<std::string> Names(const std::string& pFolder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(pFolder)) names.insert(entry.path().filename().string());
  return names;
}

// Each test gets a new fixture object, and with it fresh temporary folders, its own options and an
// empty message recorder, so files renamed or rules kept by one test do not reach the next.
class RenameDialog : public ::testing::Test {
protected:
  void SetUp() override {
    scan_test::EnsureSources();
    RegisterFileSystemRootOperations();
    fOptions = Make<TGlobalOptions>(
        TGlobalOptionsConfig::Create(fSettings.File("GlobalOptions.xml"), TSaveBeforeDestroy::sbdNever, 0, false));
    // Each file holds its own name as content. The upper-case extension of c.TXT shows whether a
    // rule leaves the extension alone.
    for (const char* name : {"b.txt", "a.txt", "c.TXT", "d.txt"}) std::ofstream(fFolder.File(name)) << name;
  }
  // Lets the options go while the temporary folders still exist, since TearDown runs before the
  // members are destroyed.
  void TearDown() override { fOptions = nullptr; }
  // Only joins names to the folder's path, in the order given. Nothing is created or looked up, so
  // duplicates stay in the result.
  std::vector<std::string> Paths(std::initializer_list<const char*> pNames) {
    std::vector<std::string> paths;
    for (const char* name : pNames) paths.push_back(fFolder.File(name));
    return paths;
  }

  test::TTempDir fSettings{"kiv-rename-options"};
  test::TTempDir fFolder{"kiv-rename-items"};
  Ref<TGlobalOptions> fOptions;
  // Collects the messages the window shows in Shown, the newest last. A test reads the result of a
  // run from there.
  kiv::testing::TDialogRecorder fDialogs;
};

TEST_F(RenameDialog, TypedRulesPreviewRenameAndUndo) {
  TRenamerDialog dialog;
  dialog.show();
  QApplication::processEvents();
  // b.txt is given twice on purpose. With the dropped c.TXT the list must hold three items and not
  // four, in the order b, a, c that the numbering below relies on.
  dialog.LoadPaths(Paths({"b.txt", "a.txt", "b.txt"}));
  // A file dropped from the file manager joins them.
  QMimeData dropped;
  dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(fFolder.File("c.TXT")))});
  // Qt item views receive drag and drop through their viewport, so the events go there and not to
  // the list widget itself.
  QWidget* viewport = dialog.PreviewListFrame()->PreviewList()->viewport();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the event on the stack can be asked at once whether
  // it was accepted. The enter comes before the drop, as in a real drag.
  QApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(dialog.Items().size(), 3u);
  // Items alone are not enough to run: there is no rule yet, so no name would change.
  EXPECT_FALSE(dialog.Action("ActionExecute")->isEnabled());

  // Typing into the empty editor makes an active rule at once.
  dialog.EditSearchFor->setText("b");
  ASSERT_EQ(dialog.Rules().size(), 1u);
  EXPECT_EQ(dialog.Rules()[0]->ToString(), "Replace \"b\" with \"\" (Filename/Foldername only)");
  // The second field belongs to the rule the first one made, so the count has to stay at one.
  dialog.EditReplaceWith->setText("x");
  ASSERT_EQ(dialog.Rules().size(), 1u);
  // A second rule numbers the items in the list's order.
  dialog.AddRule(TRenamingType::SequenceRule);
  dialog.CheckBoxPadToLength->setChecked(true);
  dialog.SpinEditPadToLength->setValue(2);
  ASSERT_EQ(dialog.Rules().size(), 2u);
  ASSERT_TRUE(dialog.WaitForPreview());
  THierarchicalObjects items = dialog.Items();
  // The rules apply in turn: "b.txt" becomes "x.txt", then number 1 padded to two digits goes in
  // front, giving "01x.txt". Column 0 is the present name, column 2 the new one, and column 3
  // holds the reason for a refusal.
  EXPECT_EQ(dialog.RowTexts(items[0]), (std::vector<std::string>{"b.txt", "", "01x.txt", ""}));
  // There is no "b" in this name, so only the numbering changes it.
  EXPECT_EQ(dialog.RowTexts(items[1])[2], "02a.txt");
  EXPECT_EQ(dialog.RowTexts(items[2])[2], "03c.TXT");
  EXPECT_TRUE(dialog.Action("ActionExecute")->isEnabled());
  // The report gives full paths on both sides, with CR LF between the lines and none after the
  // last.
  EXPECT_EQ(dialog.BuildFullReport("  "), fFolder.File("b.txt") + "  ->  " + fFolder.File("01x.txt") + "\r\n" +
                                               fFolder.File("a.txt") + "  ->  " + fFolder.File("02a.txt") + "\r\n" +
                                               fFolder.File("c.TXT") + "  ->  " + fFolder.File("03c.TXT"));

  // An outside file takes a new name away: that item is refused before the run, the rest go.
  std::ofstream(fFolder.File("02a.txt")) << "outside";
  // The new file was written behind the window's back and no rule was edited, so the preview is
  // asked for explicitly.
  dialog.RequestPreview();
  ASSERT_TRUE(dialog.WaitForPreview());
  EXPECT_NE(dialog.RowTexts(items[1])[3].find("exists already"), std::string::npos) << dialog.RowTexts(items[1])[3];
  dialog.ExecuteRename();
  ASSERT_FALSE(fDialogs->Shown.empty());
  EXPECT_NE(fDialogs->Shown.back().find("2 out of 3 items were renamed"), std::string::npos) << fDialogs->Shown.back();
  EXPECT_NE(fDialogs->Shown.back().find("1 items could not be renamed"), std::string::npos) << fDialogs->Shown.back();
  // a.txt keeps its name because 02a.txt is taken. d.txt was never in the list and stays as it is.
  EXPECT_EQ(Names(fFolder.Path()), (std::set<std::string>{"01x.txt", "a.txt", "02a.txt", "03c.TXT", "d.txt"}));
  // The item follows its file: after the run, column 0 shows the name it now has on disk.
  EXPECT_EQ(dialog.RowTexts(items[0])[0], "01x.txt");
  // The name alone would not show an overwrite, so the content of the outside file is compared
  // too.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(fFolder.File("02a.txt")).rdbuf()), {}), "outside");
  ASSERT_TRUE(dialog.Action("UndoAction")->isEnabled());

  dialog.UndoRename();
  // Undo reverts the two renames that were done and leaves the outside 02a.txt where it is.
  EXPECT_EQ(Names(fFolder.Path()), (std::set<std::string>{"b.txt", "a.txt", "02a.txt", "c.TXT", "d.txt"}));
  // One undo uses up the run, so the action is disabled again.
  EXPECT_FALSE(dialog.Action("UndoAction")->isEnabled());

  // The rules are kept for the next time.
  dialog.close();
  QApplication::processEvents();
  // Closing the window hands its rules to the options, and the next window takes them from there.
  EXPECT_EQ(fOptions->GetRenamingRules().size(), 2u);
  TRenamerDialog again;
  again.show();
  QApplication::processEvents();
  ASSERT_EQ(again.Rules().size(), 2u);
  // The third argument is the padding length of 2 set in the first window, which shows that the
  // settings of a rule come back and not just its type.
  EXPECT_EQ(again.Rules()[1]->GetConfiguration(),
            TRenamingConfiguration::CreateSequenceRuleConfiguration(1, 1, 2, true, TRenamingScope::FileNameOnly, true));
}

TEST_F(RenameDialog, EditingARuleChangesItInPlaceAndUncheckingSwitchesItOff) {
  TRenamerDialog dialog;
  dialog.show();
  QApplication::processEvents();
  dialog.LoadPaths(Paths({"a.txt", "d.txt"}));
  dialog.AddRule(TRenamingType::ReplaceRule);
  dialog.EditSearchFor->setText("a");
  dialog.EditReplaceWith->setText("d");
  ASSERT_EQ(dialog.Rules().size(), 1u);
  ASSERT_TRUE(dialog.WaitForPreview());
  // The same item objects are used to read the rows through all the edits that follow.
  THierarchicalObjects items = dialog.Items();
  // "d.txt" keeps its name, which "a.txt" wants.
  EXPECT_NE(dialog.RowTexts(items[0])[3].find("keeps its name"), std::string::npos) << dialog.RowTexts(items[0])[3];
  // The type of the edited rule changes in place.
  dialog.RuleTypes()->setCurrentIndex(4);
  ASSERT_EQ(dialog.Rules().size(), 1u);
  EXPECT_EQ(dialog.Rules()[0]->GetConfiguration().RenamingType, TRenamingType::UpperLowerCaseRule);
  ASSERT_TRUE(dialog.WaitForPreview());
  EXPECT_EQ(dialog.RowTexts(items[0])[2], "A.txt");
  TVirtualStringTreeEx* list = dialog.RulesList()->ListView();
  list->SetChecked(list->GetFirst(), false);
  // The callback is called by hand after the check state is set, so that the window hears of the
  // change as it would from a click.
  if (list->OnChecked) list->OnChecked(list->GetFirst());
  EXPECT_FALSE(dialog.Rules()[0]->IsActive());
  EXPECT_FALSE(dialog.Action("ActionExecute")->isEnabled());
  ASSERT_TRUE(dialog.WaitForPreview());
  // With its only rule inactive, the preview falls back to the present name.
  EXPECT_EQ(dialog.RowTexts(items[0])[2], "a.txt");
}

TEST_F(RenameDialog, ARegularExpressionRuleKeepsItsPatternAndRenames) {
  for (const char* name : {"img12.txt", "img7.txt"}) std::ofstream(fFolder.File(name)) << name;
  // Ticked after the pattern was typed (mouse or Space), and before it.
  for (const bool tickFirst : {false, true}) {
    // Each pass has a window of its own, so the order of ticking is tested from a new rule both
    // times.
    TRenamerDialog dialog;
    dialog.show();
    QApplication::processEvents();
    dialog.LoadPaths(Paths({"img12.txt", "img7.txt"}));
    dialog.AddRule(TRenamingType::ReplaceRule);
    // click() goes through the button's clicked signal, as a user's click does, while setChecked()
    // would only emit toggled.
    if (tickFirst) dialog.CheckBoxUseRegExReplace->click();
    dialog.EditSearchFor->setText("[0-9]+");
    if (!tickFirst) dialog.CheckBoxUseRegExReplace->click();
    // Neither order may lose anything: the box stays ticked and the pattern stays in the field as
    // typed.
    EXPECT_TRUE(dialog.CheckBoxUseRegExReplace->isChecked()) << tickFirst;
    EXPECT_EQ(dialog.EditSearchFor->text().toStdString(), "[0-9]+") << tickFirst;
    ASSERT_EQ(dialog.Rules().size(), 1u) << tickFirst;
    EXPECT_EQ(dialog.Rules()[0]->ToString(), "Replace Regular Expression \"[0-9]+\" with \"\" (Filename/Foldername only)");
    dialog.EditReplaceWith->setText("-n");
    ASSERT_TRUE(dialog.WaitForPreview());
    THierarchicalObjects items = dialog.Items();
    ASSERT_EQ(items.size(), 2u);
    // The whole run of digits is one match, so "12" and "7" are both replaced by a single "-n" and
    // the two new names are equal.
    EXPECT_EQ(dialog.RowTexts(items[0])[2], "img-n.txt");
    EXPECT_EQ(dialog.RowTexts(items[1])[2], "img-n.txt");
    // Only the first pass, with tickFirst false, goes on to rename. By the second pass both files
    // already carry their new names on disk.
    if (tickFirst) continue;
    // The match itself in the new name: each file keeps its number.
    dialog.EditReplaceWith->setText("_$0");
    ASSERT_TRUE(dialog.WaitForPreview());
    dialog.ExecuteRename();
    EXPECT_EQ(Names(fFolder.Path()), (std::set<std::string>{"a.txt", "b.txt", "c.TXT", "d.txt", "img_12.txt", "img_7.txt"}));
  }
}

TEST_F(RenameDialog, NumbersFollowTheListsOrderAndANewSelectionKeepsTheRules) {
  auto roots = Make<TDSMCustomRoots>();
  // Builds the objects in the order of the names, all from the same roots.
  auto items = [&](std::initializer_list<const char*> pNames) {
    THierarchicalObjects objects;
    for (const std::string& path : Paths(pNames))
      objects.push_back(THierarchicalObject::CreateHierarchicalObjectFromPath(path, Ref<IScanRoots>(roots), true));
    return objects;
  };
  TRenamerDialog::ShowRenameDialog(nullptr, items({"c.TXT", "a.txt", "b.txt"}), nullptr, nullptr);
  TRenamerDialog* dialog = TRenamerDialog::Instance();
  ASSERT_TRUE(dialog);
  QApplication::processEvents();
  dialog->AddRule(TRenamingType::SequenceRule);
  ASSERT_TRUE(dialog->WaitForPreview());
  auto newNames = [dialog] {
    std::vector<std::string> names;
    for (const Ref<IHierarchicalObject>& item : dialog->Items()) names.push_back(dialog->RowTexts(item)[2]);
    return names;
  };
  // Without padding the numbers are plain digits, given in the order the selection was passed in.
  EXPECT_EQ(newNames(), (std::vector<std::string>{"1c.TXT", "2a.txt", "3b.txt"}));
  // Sorting by the present name reorders the items themselves, so the numbers are dealt out again:
  // a.txt moves from 2 to 1.
  dialog->PreviewListFrame()->SortBy(0, TSortDirection::sdAscending);
  ASSERT_TRUE(dialog->WaitForPreview());
  EXPECT_EQ(newNames(), (std::vector<std::string>{"1a.txt", "2b.txt", "3c.TXT"}));
  // Rows selected in the list are what the name copies take.
  TVirtualStringTreeEx* list = dialog->PreviewListFrame()->PreviewList();
  list->SetSelected(list->GetFirst(), true);
  list->SetSelected(list->GetNextSibling(list->GetFirst()), true);
  // The first call gives the new names without a folder, the second the present full paths. c.TXT
  // is not selected and appears in neither.
  EXPECT_EQ(dialog->ExportNames(true, false), "1a.txt\r\n2b.txt");
  EXPECT_EQ(dialog->ExportNames(false, true), fFolder.File("a.txt") + "\r\n" + fFolder.File("b.txt"));
  dialog->Action("RemoveSelectedItemAction")->trigger();
  EXPECT_EQ(dialog->Items().size(), 1u);
  ASSERT_TRUE(dialog->WaitForPreview());
  // The one item left is numbered from the start again, so "3c.TXT" becomes "1c.TXT".
  EXPECT_EQ(newNames(), (std::vector<std::string>{"1c.TXT"}));

  // While a window is open, a second call reuses it: the items are replaced, and the numbering
  // rule stays.
  TRenamerDialog::ShowRenameDialog(nullptr, items({"d.txt"}), nullptr, nullptr);
  EXPECT_EQ(TRenamerDialog::Instance(), dialog);
  ASSERT_EQ(dialog->Items().size(), 1u);
  EXPECT_EQ(TRenameCandidate::Of(dialog->Items()[0]).Name, "d.txt");
  ASSERT_EQ(dialog->Rules().size(), 1u);
  // The window still holds items made from roots, so it goes first and roots is disposed after it.
  // Deleting it also clears Instance().
  delete dialog;
  EXPECT_EQ(TRenamerDialog::Instance(), nullptr);
  roots->Dispose();
}

TEST_F(RenameDialog, TheMainWindowsHookOpensTheWindowOnItsSelection) {
  RegisterBulkRenameDialog();
  Ref<IBulkRenameDialog> hook;
  // The caller reaches the window only through the interface it resolves from the container, which
  // the registration above has to fill first.
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IBulkRenameDialog>(hook));
  auto roots = Make<TDSMCustomRoots>();
  THierarchicalObjects selection;
  for (const std::string& path : Paths({"a.txt", "d.txt"}))
    selection.push_back(THierarchicalObject::CreateHierarchicalObjectFromPath(path, Ref<IScanRoots>(roots), true));
  hook->ShowRenameDialog(selection, Ref<IScanRoots>(roots));
  TRenamerDialog* dialog = TRenamerDialog::Instance();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  // The window takes over the objects it was given, in their order.
  EXPECT_EQ(dialog->Items(), selection);
  delete dialog;
  roots->Dispose();
}

TEST_F(RenameDialog, TheSwitchOpensTheWindowOnThePathsOrTheListFile) {
  // One path is bare and one is in quotes; both forms have to be read from a list file.
  std::ofstream(fFolder.File("list.txt")) << fFolder.File("c.TXT") << "\n\"" << fFolder.File("d.txt") << "\"\n";
  const std::string handedOver = TPathListFile::Create({fFolder.File("b.txt"), fFolder.File("c.TXT")});
  ASSERT_FALSE(handedOver.empty());
  struct TCase {
    std::vector<std::string> Arguments;
    std::vector<std::string> Names;
    const char* Shown;
  };
  const std::vector<TCase> cases = {
      {{"vastmere", "-RENAMER", fFolder.File("a.txt"), fFolder.File("b.txt")}, {"a.txt", "b.txt"}, nullptr},
      {{"vastmere", "-RENAMER", "-IMPORT", fFolder.File("list.txt")}, {"c.TXT", "d.txt"}, nullptr},
      {{"vastmere", "-RENAMER", "-IMPORT", fFolder.File("missing.txt")}, {}, "Import failed."},
      // The list of a context-menu entry, gone once read.
      {{"vastmere", "-RENAMER", "-IMPORT", handedOver}, {"b.txt", "c.TXT"}, nullptr},
  };
  // Without the switch the call declines with -1, even though a path is given.
  EXPECT_EQ(TRenamerDialog::HandleCommandLineParameters({"vastmere", fFolder.File("a.txt")}), -1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments.back());
    // Messages are cleared for each case, so that one from an earlier case cannot satisfy the
    // check.
    fDialogs->Shown.clear();
    std::vector<std::string> names;
    int ticks = 0;
    // The callback is polled until it returns true, which ends the call. Once the window exists,
    // ticks limits the waiting for items or for a message to about 200 polls, so a missing result
    // fails the checks below instead of hanging.
    int rc = TRenamerDialog::HandleCommandLineParameters(c.Arguments, [&] {
      TRenamerDialog* dialog = TRenamerDialog::Instance();
      if (!dialog || (dialog->Items().size() < c.Names.size() && ++ticks < 200)) return false;
      if (c.Shown && fDialogs->Shown.empty() && ++ticks < 200) return false;
      // The names are copied while the window is still there; it is gone when the call returns, as
      // the last check of the loop confirms.
      names.clear();
      for (const Ref<IHierarchicalObject>& item : dialog->Items()) names.push_back(TRenameCandidate::Of(item).Name);
      return true;
    });
    // A failed import is told to the user in a message and still returns 0.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(names, c.Names);
    if (c.Shown) {
      ASSERT_FALSE(fDialogs->Shown.empty());
      // rfind with position 0 tests for a prefix, so the message may go on with details.
      EXPECT_EQ(fDialogs->Shown.front().rfind(c.Shown, 0), 0u) << fDialogs->Shown.front();
    }
    EXPECT_EQ(TRenamerDialog::Instance(), nullptr);
  }
  // Both lists came in through the same switch, but only the one made by TPathListFile::Create is
  // removed after reading. A user's own list file stays.
  EXPECT_FALSE(std::filesystem::exists(handedOver));
  EXPECT_TRUE(std::filesystem::exists(fFolder.File("list.txt")));
}

TEST_F(RenameDialog, AListFileGivesOnePathALine) {
  // The blanks and quotes around the first path, the empty line and the CR of the last line must
  // all disappear.
  std::ofstream(fFolder.File("list.txt")) << "  \"" << fFolder.File("a.txt") << "\"  \n\n" << fFolder.File("b.txt") << "\r\n";
  EXPECT_EQ(TRenamerDialog::ReadPathListFile(fFolder.File("list.txt")), Paths({"a.txt", "b.txt"}));
  EXPECT_THROW(TRenamerDialog::ReadPathListFile(fFolder.File("missing.txt")), EOSError);
  // With NUL bytes every path ends with one and stays as it is, blanks and line breaks included.
  std::ofstream(fFolder.File("nul.txt"), std::ios::binary) << std::string(" a\n\"b\" \0/c\0", 11);
  EXPECT_EQ(TRenamerDialog::ReadPathListFile(fFolder.File("nul.txt")), (std::vector<std::string>{" a\n\"b\" ", "/c"}));
}

} // namespace
