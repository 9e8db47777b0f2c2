// The file-group editor: typed extensions become "*.ext" or are refused with the reason, names
// stay unique, an extension another group holds is added only when the user says so, the
// catch-all group stays hidden and last, and an extension dragged onto a group moves there.
#include "ui/frames/tests/FramesTestSupport.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"

#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/frames/Kiv.UI.FileGroupEdit.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManager.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::frames_test;
using kiv::testing::TDialogRecorder;

namespace {

// Gives the patterns in the group's own order, so comparisons with a list check the order too.
std::vector<std::string> PatternsOf(const Ref<IFileTypeGroup>& pGroup) { return pGroup->GetPatterns().Strings(); }

// Gives each test a fresh frame filled with the standard file groups, so that groups added,
// renamed or removed in one test do not reach another.
class FileGroupEdit : public ::testing::Test {
protected:
  void SetUp() override {
    fFrame = std::make_unique<TFileGroupsEditFrame>();
    // Removing a group then asks no question; the test of the question itself turns this on again.
    fFrame->ConfirmDelete = false;
    fFrame->resize(600, 480);
    fFrame->Assign(Make<TStandardFileTypes>());
    // Attached after Assign, so filling the frame is not counted as a change by the user.
    fFrame->OnChange = [this](TFileGroupsEditFrame*) { ++fChanges; };
    fFrame->show();
  }
  // Looks the group up anew in the frame's current list, and gives an empty reference when no
  // group has that caption. Tests rely on the latter to see that a group is gone.
  Ref<IFileTypeGroup> Group(const std::string& pCaption) { return fFrame->FileTypeGroups()->FindByCaption(pCaption); }
  // Types into the extension field and presses Enter, as the user adds an extension.
  void TypeExtension(const std::string& pText) {
    // The text is replaced as a whole and then confirmed with Return, so it passes through the
    // same checks as typed input, including any dialog those raise.
    QLineEdit* edit = fFrame->Extensions()->Edit();
    edit->setFocus();
    edit->setText(QString::fromStdString(pText));
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Adds a group by way of the caption field and the action. The action is disabled while the
  // field is empty, and a disabled action ignores trigger, so the caption must not be empty.
  void NewGroup(const std::string& pCaption) {
    fFrame->CaptionEdit()->setText(QString::fromStdString(pCaption));
    fFrame->AddGroupAction()->trigger();
  }

  std::unique_ptr<TFileGroupsEditFrame> fFrame;
  int fChanges = 0;
};

// Needs no frame, since NormalizeExtension is static. It rewrites the entry in place and returns
// true, or returns false and leaves the reason in the second argument. Dots inside are dropped, so
// "tar.gz" gives "*.targz", while the trailing star of "*.setting*" is kept.
TEST(FileGroupExtensions, TypedTextsBecomeExtensionsOrAreRefused) {
  struct TCase {
    const char* Typed;
    bool Accepted;
    const char* Result; // the entry, or the start of the error ("" for a silent refusal)
  } cases[] = {
      {"txt", true, "*.txt"},     {".txt", true, "*.txt"},     {"*.txt", true, "*.txt"},
      {"*txt", true, "*.txt"},    {"tar.gz", true, "*.targz"}, {"*.setting*", true, "*.setting*"},
      {"*", false, ""},           {"*.*", false, ""},          {"...", false, ""},
      {"*.", false, ""},          {"a<b", false, "The extension contains invalid characters."},
      {"c:x", false, "The extension contains invalid characters."}, {"x/y", false, "The extension contains"},
  };
  for (const TCase& c : cases) {
    // Both strings are made anew for each case, because the function writes to them.
    std::string entry = c.Typed, error;
    EXPECT_EQ(TFileGroupsEditFrame::NormalizeExtension(entry, error), c.Accepted) << c.Typed;
    if (c.Accepted) {
      EXPECT_EQ(entry, c.Result) << c.Typed;
    } else {
      // Searching backwards from position 0 can match at the start alone, so this tests that the
      // error begins with the expected text.
      EXPECT_EQ(error.rfind(c.Result, 0), 0u) << c.Typed << ": " << error;
    }
  }
  // The table compares beginnings; here the whole message is checked, with its list of forbidden
  // characters and the closing line.
  std::string entry = "a|b", error;
  TFileGroupsEditFrame::NormalizeExtension(entry, error);
  EXPECT_EQ(error, "The extension contains invalid characters.\nExtension must not contain: / \\ : \" < > |\n"
                   "Extension not added.");
}

// Types four spellings of one extension and a second extension into a new group, then two texts
// that are refused, and compares the stored patterns with the list on screen.
TEST_F(FileGroupEdit, ExtensionsTypedIntoANewGroupAreStoredInTheirForm) {
  TDialogRecorder dialogs;
  NewGroup("Fixture");
  ASSERT_TRUE(fFrame->SelectedGroup());
  EXPECT_EQ(fFrame->SelectedGroup()->GetCaption(), "Fixture");
  // Each form of the same extension gives one entry; a group holding it already, the selected one
  // too, is named before it is added again.
  dialogs->Answer = mrYes;
  // "xyz" is added without a question. ".xyz" and "*xyz" become "*.xyz", which the group already
  // holds, so each raises the question; "*.xyz" matches the listed entry as typed and raises none.
  // That makes two dialogs, and answering yes still leaves one entry.
  for (const char* typed : {"xyz", ".xyz", "*.xyz", "*xyz", "qq"}) TypeExtension(typed);
  EXPECT_EQ(PatternsOf(Group("Fixture")), (std::vector<std::string>{"*.qq", "*.xyz"}));
  // The list on screen and the group must agree. "*.qq" comes first although it was typed last.
  EXPECT_EQ(fFrame->Extensions()->GetStrings(false, false), (std::vector<std::string>{"*.qq", "*.xyz"}));
  ASSERT_EQ(dialogs->Shown.size(), 2u) << "*.xyz itself is in the list";
  EXPECT_EQ(dialogs->Shown[0].rfind("Extension already associated.|The extension *.xyz is already associated to another "
                                    "file group (\"Fixture\").", 0), 0u) << dialogs->Shown[0];
  dialogs->Shown.clear();
  TypeExtension("x<y");
  TypeExtension("*.");
  EXPECT_EQ(PatternsOf(Group("Fixture")), (std::vector<std::string>{"*.qq", "*.xyz"}));
  EXPECT_EQ(fFrame->Extensions()->Count(), 2);
  // Two texts were refused but one message appeared: "x<y" has a forbidden character, while "*."
  // has nothing left after its star and dot and is dropped silently.
  ASSERT_EQ(dialogs->Shown.size(), 1u) << ::testing::PrintToString(dialogs->Shown);
  EXPECT_EQ(dialogs->Shown[0].rfind("|The extension contains invalid characters.", 0), 0u) << dialogs->Shown[0];
  EXPECT_GT(fChanges, 0);
}

// Compares the complete list of groups, which includes the catch-all at its end, with the captions
// shown in the tree, which leave it out.
TEST_F(FileGroupEdit, NamesStayUniqueAndANewGroupGoesBeforeTheCatchAll) {
  TDialogRecorder dialogs;
  const int count = fFrame->FileTypeGroups()->Count();
  NewGroup("audio");
  // "audio" differs from the existing "Audio" in case alone and still counts as taken, so nothing
  // is added.
  EXPECT_EQ(fFrame->FileTypeGroups()->Count(), count);
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_EQ(dialogs->Shown[0], "|A file group named \"audio\" already exists.");
  NewGroup("Zeta");
  ASSERT_EQ(fFrame->FileTypeGroups()->Count(), count + 1);
  // The new group takes the index the catch-all had, count - 1, and the catch-all moves on to
  // count.
  EXPECT_EQ(fFrame->FileTypeGroups()->GetItem(count - 1)->GetCaption(), "Zeta");
  EXPECT_TRUE(fFrame->FileTypeGroups()->GetItem(count)->IsFallbackGroup());
  EXPECT_EQ(fFrame->SelectedGroup()->GetCaption(), "Zeta");
  // The field is cleared after a successful add, which also disables the add action until another
  // name is typed.
  EXPECT_TRUE(fFrame->CaptionEdit()->text().isEmpty());
  std::vector<std::string> shown = fFrame->ShownCaptions();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Miscellaneous Files"), 0);
  // The tree sorts by caption without regard to case, whatever the position of a group in the
  // underlying list.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  }));

  // Reset brings the built-in list back, the catch-all still last and hidden.
  dialogs->Answer = mrOk;
  fFrame->ResetToDefaultAction()->trigger();
  EXPECT_EQ(fFrame->FileTypeGroups()->Count(), count);
  EXPECT_FALSE(Group("Zeta"));
  EXPECT_TRUE(fFrame->FileTypeGroups()->GetItem(count - 1)->IsFallbackGroup());
  // Earlier dialogs of this test are still recorded, so the latest one is looked at.
  EXPECT_EQ(dialogs->Shown.back(), "Reset file groups?|All file groups will be reset to their defaults.");
  dialogs->Answer = mrCancel;
  NewGroup("Kept");
  fFrame->ResetToDefaultAction()->trigger();
  EXPECT_TRUE(Group("Kept")) << "a cancelled reset changes nothing";
}

// Edits a caption inside the tree with two refused names, one accepted name and one Escape, and
// counts the start and end events, which must stay in pairs however the edit finishes.
TEST_F(FileGroupEdit, RenamingInPlaceRefusesTakenNamesAndAlwaysEnds) {
  TDialogRecorder dialogs;
  int started = 0, ended = 0;
  fFrame->OnStartEditNode = [&](TFileGroupsEditFrame*) { ++started; };
  fFrame->OnEndEditNode = [&](TFileGroupsEditFrame*) { ++ended; };
  struct TCase {
    const char* Typed;
    const char* Caption; // of the group afterwards
    bool Refused;
  } cases[] = {{"AUDIO", "Audio", true}, {"IMAGES", "Audio", true}, {"Sound", "Sound", false}};
  for (const TCase& c : cases) {
    dialogs->Shown.clear();
    // Found by its old caption every time, which works because the refused names come first. The
    // accepted "Sound" has to be the last case, as no group is called "Audio" after it.
    ASSERT_TRUE(fFrame->SelectGroup("Audio"));
    // Holding the group itself lets the caption be read after the rename, when a search for
    // "Audio" would no longer find it.
    Ref<IFileTypeGroup> group = fFrame->SelectedGroup();
    fFrame->EditCaptionAction()->trigger();
    // An item view makes its in-place editor a child of the viewport, so that is where to look for
    // it.
    auto* editor = fFrame->Tree()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << c.Typed;
    editor->setText(c.Typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes its editor from the event queue.
    QApplication::processEvents();
    // A closed editor is deleted later, through an event that processEvents may leave waiting.
    // Delivering it here keeps the next findChild from returning the old editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(group->GetCaption(), c.Caption) << c.Typed;
    ASSERT_EQ(dialogs->Shown.size(), c.Refused ? 1u : 0u) << c.Typed;
    if (c.Refused) {
      EXPECT_EQ(dialogs->Shown[0], "|A file group named \"" + std::string(c.Typed) + "\" already exists.");
    }
  }
  // Escape ends an edit as well.
  fFrame->EditCaptionAction()->trigger();
  auto* editor = fFrame->Tree()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  // Three edits from the table and the one ended by Escape make four. The refused names count as
  // ended too.
  EXPECT_EQ(started, 4);
  EXPECT_EQ(ended, 4);
}

// Offers Videos an extension that Audio holds, answering no and then yes, and then tries an
// invalid text.
TEST_F(FileGroupEdit, AnExtensionOfAnotherGroupIsAddedOnlyWhenTheUserSaysSo) {
  TDialogRecorder dialogs;
  ASSERT_TRUE(fFrame->SelectGroup("Videos"));
  dialogs->Answer = mrNo;
  TypeExtension("mp3");
  // The answer no leaves the target group as it was.
  EXPECT_EQ(Group("Videos")->GetPatterns().IndexOf("*.mp3"), -1);
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  // The question names the extension in its stored form, "*.mp3", although "mp3" was typed: the
  // text is normalized before the groups are searched.
  EXPECT_EQ(dialogs->Shown[0], "Extension already associated.|The extension *.mp3 is already associated to another file "
                               "group (\"Audio\").\n\nDo you still want to add it to file group \"Videos\"?");
  dialogs->Answer = mrYes;
  TypeExtension(".mp3");
  EXPECT_GE(Group("Videos")->GetPatterns().IndexOf("*.mp3"), 0);
  // Adding after a yes does not take the extension from its first owner, so two groups can hold
  // the same one. Dragging, in contrast, moves it.
  EXPECT_GE(Group("Audio")->GetPatterns().IndexOf("*.mp3"), 0);
  // An invalid text is refused before any group is asked about it.
  dialogs->Shown.clear();
  TypeExtension("mp<3");
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_EQ(dialogs->Shown[0].find("Extension already associated."), std::string::npos);
}

// Calls the tree's drag handlers directly, with the list box or the tree as the source, so no
// mouse movement is needed.
TEST_F(FileGroupEdit, AnExtensionDroppedOnAGroupMovesThere) {
  TDialogRecorder dialogs;
  ASSERT_TRUE(fFrame->SelectGroup("Audio"));
  TKivPatternManager* list = fFrame->Extensions();
  const int wav = list->IndexOf("*.wav");
  ASSERT_GE(wav, 0);
  // What a drop moves is the selection in the extension list, so the row is selected before each
  // drop.
  list->SetSelected(wav, true);
  TVirtualStringTreeEx* tree = fFrame->Tree();
  // Walks the top-level nodes and compares the text the tree would display in column 0. Each drop
  // looks its node up again instead of keeping a pointer from before; the result is null when no
  // node has the caption.
  auto nodeOf = [&](const std::string& pCaption) -> TVirtualNode* {
    for (TVirtualNode* n = tree->GetFirst(); n; n = tree->GetNextSibling(n))
      if (tree->OnGetText(n, 0) == pCaption) return n;
    return nullptr;
  };
  // Only rows of the extension list are taken.
  EXPECT_FALSE(tree->OnDragOver(tree, nodeOf("Videos"), TDropMode::dmOnNode));
  EXPECT_TRUE(tree->OnDragOver(list->ListBox(), nodeOf("Videos"), TDropMode::dmOnNode));
  // A move takes the extension out of its source, so source and target being the same group is a
  // case of its own: "*.wav" must still be there afterwards.
  tree->OnDragDrop(list->ListBox(), nodeOf("Audio"), TDropMode::dmOnNode);
  EXPECT_GE(Group("Audio")->GetPatterns().IndexOf("*.wav"), 0) << "dropped on its own group";
  // The row index is looked up again rather than reused from before the drop.
  list->SetSelected(list->IndexOf("*.wav"), true);
  tree->OnDragDrop(list->ListBox(), nodeOf("Videos"), TDropMode::dmOnNode);
  EXPECT_EQ(Group("Audio")->GetPatterns().IndexOf("*.wav"), -1);
  EXPECT_GE(Group("Videos")->GetPatterns().IndexOf("*.wav"), 0);
  // Audio stays the selected group after the drop, and its list no longer has the moved entry.
  EXPECT_EQ(list->IndexOf("*.wav"), -1) << "the list shows the source group again";
  // An extension the target has already stays where it is.
  fFrame->MoveExtension("*.avi", Group("Audio"), Group("Videos"));
  EXPECT_GE(Group("Videos")->GetPatterns().IndexOf("*.avi"), 0);
  // Moving raises no question about the extension belonging to another group, unlike typing it.
  EXPECT_TRUE(dialogs->Shown.empty());
}

// Types a semicolon between "a" and "b" and expects the text, the cursor and the add action to be
// as if it had not been typed, with a balloon giving the reason.
TEST_F(FileGroupEdit, ASemicolonInTheNameIsTakenOutWhereItWasTyped) {
  QLineEdit* edit = fFrame->CaptionEdit();
  edit->setFocus();
  edit->setText("ab");
  edit->setCursorPosition(1);
  QTest::keyClick(edit, ';');
  EXPECT_EQ(edit->text(), "ab");
  // The position matters as well as the text: replacing the whole text of a line edit puts the
  // cursor at the end, here 2, so it has to be set back to 1.
  EXPECT_EQ(edit->cursorPosition(), 1);
  EXPECT_TRUE(fFrame->BalloonHint()->isVisible());
  EXPECT_EQ(fFrame->BalloonHint()->GetDescription(), "A file group definition may not contain a semicolon.");
  EXPECT_TRUE(fFrame->AddGroupAction()->isEnabled());
  edit->clear();
  // An empty caption cannot name a group, so clearing the field disables the action.
  EXPECT_FALSE(fFrame->AddGroupAction()->isEnabled());
}

// Removes Audio without a question, then turns the question on and cancels it for the group that
// was selected next.
TEST_F(FileGroupEdit, RemovingAGroupSelectsTheNextAndDescriptionsAreEdited) {
  TDialogRecorder dialogs;
  ASSERT_TRUE(fFrame->SelectGroup("Audio"));
  fFrame->RemoveGroupAction()->trigger();
  EXPECT_FALSE(Group("Audio"));
  ASSERT_TRUE(fFrame->SelectedGroup());
  // The extension list must follow the new selection; otherwise it would still show the patterns
  // of the group just removed.
  EXPECT_EQ(fFrame->Extensions()->GetStrings(false, false), PatternsOf(fFrame->SelectedGroup()));
  fFrame->ConfirmDelete = true;
  dialogs->Answer = mrCancel;
  // Read before the action runs, so the caption is known for both the lookup and the expected
  // question.
  const std::string next = fFrame->SelectedGroup()->GetCaption();
  fFrame->RemoveGroupAction()->trigger();
  EXPECT_TRUE(Group(next));
  // The single dialog belongs to the second removal, which also shows that the first one asked
  // nothing.
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_EQ(dialogs->Shown[0], "|Do you really want to delete the file group \"" + next + "\"?");
}

} // namespace
