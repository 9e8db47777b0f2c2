/*
 * Drives the search box's history dropdown, the query colouring and the path panel through real
 * key, mouse and drop events on shown windows, then reads the state back from the widgets. Two
 * small fixtures build a window with one widget in it, and the panel's fixture also records its
 * callbacks. The panel's choosers are replaced by lambdas and its error dialogs are caught by a
 * recorder, so no test waits for a user. Within a test the steps build on each other: entries,
 * callback counts and recorded dialogs carry over, so inserting a step can shift later
 * expectations.
 */
#include "testsupport/Kiv.Test.Keys.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include "lib/core/Kiv.MainThread.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "ui/frames/search/Kiv.UI.QueryStyleMapping.h"

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kiv {
namespace {

using Strings = std::vector<std::string>;

// The window is declared before the box because the box takes its address as parent. Showing the
// window and focusing the edit come last, so the keys reach a box that already has its items and
// its count limit.
struct TBoxWindow {
  QWidget Window;
  TKivCustomStyleDropdown* Box = new TKivCustomStyleDropdown(&Window);
  explicit TBoxWindow(Strings pItems, int pCount = 10) {
    Box->setGeometry(10, 10, 300, 28);
    Box->AutoSuggest = true;
    Box->SetDropDownCount(pCount);
    Box->SetItems(std::move(pItems));
    Window.resize(340, 60);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Box->EditField()->setFocus();
  }
  void Type(const char* pText) { QTest::keyClicks(Box->EditField(), pText); }
  void Key(Qt::Key pKey, Qt::KeyboardModifiers pShift = Qt::NoModifier) { QTest::keyClick(Box->EditField(), pKey, pShift); }
};

TEST(CustomStyleDropdown, TypedPrefixesListTheMatchingHistoryInItsOrderAndSpelling) {
  // The spellings differ on purpose: "al" has to find "Alpha", "alphabet" and "ALPS" whatever the
  // case, in history order instead of sorted, and with "beta" skipped between them.
  const Strings history = {"Alpha", "alphabet", "beta", "ALPS", "size:>1MB", "gamma"};
  struct TCase {
    const char* Typed;
    Strings Listed;
  } cases[] = {
      {"al", {"Alpha", "alphabet", "ALPS"}},
      {"ALPH", {"Alpha", "alphabet"}},
      {"alphab", {"alphabet"}},
      {"b", {"beta"}},
      {"si", {"size:>1MB"}},
      {"x", {}},
  };
  for (const TCase& c : cases) {
    // A new window for each case keeps typed text and an open list from leaking into the next one.
    TBoxWindow w(history);
    w.Type(c.Typed);
    EXPECT_EQ(w.Box->ListEntries(), c.Listed) << c.Typed;
    EXPECT_EQ(w.Box->IsListShown(), !c.Listed.empty()) << c.Typed;
  }
}

TEST(CustomStyleDropdown, ThePredictionReplacesTheSelectionAndBackspaceWidensToTheLeft) {
  TBoxWindow w({"ayz", "ab", "a", "abc"});
  w.Box->SetText("xyz");
  // Selects the "x" of "xyz", so typing "a" gives "ayz". Matching on the "a" alone would list all
  // four entries, which is how the test tells whether the rest of the text counts.
  w.Box->EditField()->setSelection(0, 1);
  w.Type("a");
  EXPECT_EQ(w.Box->ListEntries(), Strings{"ayz"});
  w.Box->SetText("abc");
  // Backspace at the end of "abc" leaves "ab", which "ab" and "abc" begin with; "a" is shorter
  // than the prefix and drops out.
  w.Box->EditField()->setCursorPosition(3);
  w.Key(Qt::Key_Backspace);
  EXPECT_EQ(w.Box->ListEntries(), (Strings{"ab", "abc"}));
  w.Box->SetText("abc");
  // With "bc" selected, Backspace leaves "a" in the field. Every history entry begins with it, so
  // all four are listed in their own order.
  w.Box->EditField()->setSelection(1, 2);
  w.Key(Qt::Key_Backspace);
  EXPECT_EQ(w.Box->ListEntries(), (Strings{"ayz", "ab", "a", "abc"}));
}

TEST(CustomStyleDropdown, AtMostDropDownCountEntriesAndNothingForAnEmptyHistory) {
  // Two entries more than the default limit of ten: item10 and item11 have to stay out, both when
  // the button opens the whole history and when all twelve match the typed "item".
  Strings twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("item" + std::to_string(i));
  TBoxWindow w(twelve);
  w.Box->ComboButtonClick(w.Box);
  ASSERT_EQ(w.Box->ListEntries().size(), 10u);
  EXPECT_EQ(w.Box->ListEntries().front(), "item0");
  EXPECT_EQ(w.Box->ListEntries().back(), "item9");
  EXPECT_TRUE(w.Box->IsListShown());
  // A second click on the button closes the list again.
  w.Box->ComboButtonClick(w.Box);
  EXPECT_FALSE(w.Box->IsListShown());
  w.Type("item");
  EXPECT_EQ(w.Box->ListEntries().size(), 10u);

  // With no history, neither the Down key nor the button may open an empty list.
  TBoxWindow empty({});
  empty.Key(Qt::Key_Down);
  empty.Box->ComboButtonClick(empty.Box);
  EXPECT_FALSE(empty.Box->IsListShown());
}

TEST(CustomStyleDropdown, ArrowsMoveTheHighlightAndEnterTakesTheEntryOnce) {
  TBoxWindow w({"one", "two", "three"});
  int clicks = 0;
  w.Box->OnClick = [&](QObject*) { ++clicks; };
  // The highlight runs in a ring with "none" (-1) between the ends. Up on the closed list opens it
  // on the last row, 2; Down from there goes to -1 and then to 0; Up from 0 is back at -1.
  w.Key(Qt::Key_Up);
  EXPECT_TRUE(w.Box->IsListShown());
  EXPECT_EQ(w.Box->ItemIndex(), 2);
  w.Key(Qt::Key_Down);
  EXPECT_EQ(w.Box->ItemIndex(), -1);
  w.Key(Qt::Key_Down);
  EXPECT_EQ(w.Box->ItemIndex(), 0);
  w.Key(Qt::Key_Up);
  EXPECT_EQ(w.Box->ItemIndex(), -1);
  w.Key(Qt::Key_Down);
  w.Key(Qt::Key_Down);
  // Row 1 is highlighted by now, yet Enter with Ctrl must not take it: the text stays empty and
  // OnClick stays silent.
  w.Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(w.Box->Text(), "");
  w.Key(Qt::Key_Down);
  ASSERT_TRUE(w.Box->IsListShown());
  w.Box->EditField()->setFocus();
  w.Key(Qt::Key_Down);
  // The row is read back instead of assumed, because the test does not pin what Ctrl+Enter did to
  // the list. The check for 0 or more guards the index into the entries below.
  const int highlighted = w.Box->ItemIndex();
  ASSERT_GE(highlighted, 0);
  const std::string expected = w.Box->ListEntries()[static_cast<size_t>(highlighted)];
  w.Key(Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(w.Box->Text(), expected);
  // The size counts bytes and the cursor counts characters; they agree here because the entries
  // are plain ASCII.
  EXPECT_EQ(w.Box->EditField()->cursorPosition(), static_cast<int>(expected.size()));
  EXPECT_FALSE(w.Box->IsListShown());
}

TEST(CustomStyleDropdown, EscapeClosesTheListWithoutTouchingTheTextAndClosingTakesTheEntrysSpelling) {
  TBoxWindow w({"ReadMe", "readme.txt"});
  w.Type("read");
  ASSERT_TRUE(w.Box->IsListShown());
  w.Key(Qt::Key_Escape);
  EXPECT_FALSE(w.Box->IsListShown());
  // The matching entry is spelled "ReadMe", so an unchanged "read" shows that Escape took nothing
  // from the list.
  EXPECT_EQ(w.Box->Text(), "read");

  TBoxWindow plain({"ReadMe"});
  // Suggestions are off, so the button alone opens the list and the typed "x" has to close it.
  plain.Box->AutoSuggest = false;
  plain.Box->SetText("README");
  plain.Box->ComboButtonClick(plain.Box);
  ASSERT_TRUE(plain.Box->IsListShown());
  plain.Box->EditField()->setFocus();
  // Moves the cursor to the end without a selection, so the "x" is appended and replaces nothing.
  plain.Box->EditField()->end(false);
  plain.Type("x");
  EXPECT_FALSE(plain.Box->IsListShown());
  // "README" first took the entry's spelling "ReadMe" and then got the "x"; typing alone would
  // have given "READMEx".
  EXPECT_EQ(plain.Box->Text(), "ReadMex");
}

TEST(CustomStyleDropdown, TheDeleteButtonShowsForTextAndClears) {
  TBoxWindow w({});
  // The button's state is read from its icon: none while the text is empty, one as soon as there
  // is something to clear.
  EXPECT_TRUE(w.Box->DeleteTextButton()->icon().isNull());
  w.Type("abc");
  EXPECT_FALSE(w.Box->DeleteTextButton()->icon().isNull());
  int deleted = 0;
  w.Box->OnDeleteTextButtonClick = [&](QObject*) { ++deleted; };
  w.Box->DeleteTextButton()->click();
  EXPECT_EQ(w.Box->Text(), "");
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(w.Box->DeleteTextButton()->icon().isNull());
}

TEST(QueryStyleMapping, PartsCoverTheQueryAndMarkItsKeywords) {
  TStringCustomStyleMappingFunction mapping = CreateQueryStyleMapping();
  const std::string query = "name:x OR (size:>1MB)";
  std::string joined;
  bool bold = false;
  // The joined parts must give back the query with its spaces and brackets, since a lost or
  // doubled character would alter what the edit shows. For bold, one part in either state is
  // enough; which word it is stays open.
  for (const auto& [text, style] : mapping(query)) {
    joined += text;
    bold = bold || style.FontStyle.Contains(TFontStyle::fsBold) || style.FontStyleSelected.Contains(TFontStyle::fsBold);
  }
  EXPECT_EQ(joined, query);
  EXPECT_TRUE(bold);
}

// ---- the path panel ------------------------------------------------------------------------------

struct TPanelWindow {
  QWidget Window;
  TKivPathSelectionPanel* Panel = new TKivPathSelectionPanel(&Window);
  int Changes = 0;
  Strings Added;
  // The default width has room for the short paths most tests add; the overflow test passes a
  // smaller one to run out of space.
  explicit TPanelWindow(int pWidth = 900) {
    Panel->setGeometry(0, 0, pWidth, 34);
    Panel->OnChange = [this] { ++Changes; };
    Panel->OnAddPath = [this](const std::string& pPath) { Added.push_back(pPath); };
    Window.resize(pWidth, 60);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
  Strings Checked() const { return Panel->GetPathsInPanel(TMarkState::ms_Checked); }
  Strings All() const { return Panel->GetPathsInPanel(TMarkState::ms_All); }
};

TEST(PathSelectionPanel, PathsAreCheckedSortedAndNeverListedTwice) {
  testing::TDialogRecorder dialogs;
  TPanelWindow w;
  // The cases run against one growing row, so their order matters: "/srv/b/" is a duplicate
  // because "/srv/b" came first. Wildcards and a drive that is no letter are refused, while a
  // colon inside a name passes.
  struct TCase {
    const char* Text;
    bool Added;
  } cases[] = {
      {"/srv/b", true}, {"/srv/a", true},  {"/srv/b/", false}, {"/srv/c", true},   {"/a:b", true},
      {"C:x:y", true},  {"1:\\x", false},  {":\\x", false},    {"/x/*.txt", false}, {"/x/what?", false},
      {"\"/srv/quoted dir\"", true},       {"https://example.org/share", true},
  };
  size_t errors = 0;
  for (const TCase& c : cases) {
    const size_t before = w.All().size();
    w.Panel->AddPath(c.Text, true);
    EXPECT_EQ(w.All().size(), before + (c.Added ? 1 : 0)) << c.Text;
    // A path can stay out of the row for two reasons. The duplicate "/srv/b/" does so silently,
    // whereas each invalid text must add exactly one dialog, four by the end of the table.
    const bool refused = !c.Added && std::string(c.Text) != "/srv/b/";
    if (refused) ++errors;
    EXPECT_EQ(dialogs->Shown.size(), errors) << c.Text;
  }
  EXPECT_NE(dialogs->Shown.back().find("is not valid."), std::string::npos);
  const Strings all = w.All();
  // The entry is listed without the quotes it was typed in.
  EXPECT_EQ(std::count(all.begin(), all.end(), "/srv/quoted dir"), 1);
  Strings sorted = {"/srv/a", "/srv/b", "/srv/c"};
  Strings srv;
  // Sorting is compared for the three plain "/srv/" paths; the quoted one has had its own check
  // above.
  for (const std::string& p : all)
    if (p.rfind("/srv/", 0) == 0 && p != "/srv/quoted dir") srv.push_back(p);
  EXPECT_EQ(srv, sorted);
  // OnAddPath reports seven paths, one for each new entry, and stays quiet for the duplicate and
  // the refused texts.
  EXPECT_EQ(w.Added.size(), w.All().size());
}

TEST(PathSelectionPanel, AddPathsMarksUncheckedEntriesAndTheCheckedSetTellsEveryChange) {
  testing::TDialogRecorder dialogs;
  TPanelWindow w;
  w.Panel->AddPaths({"/data", "-/tmp/skip", "/home"});
  EXPECT_EQ(w.Checked(), (Strings{"/data", "/home"}));
  EXPECT_EQ(w.Panel->GetPathsInPanel(TMarkState::ms_UnChecked), Strings{"/tmp/skip"});
  EXPECT_THROW(w.Panel->GetPathsInPanel(TMarkState::ms_Selected), ENotImplemented);
  // Adding paths has raised changes already, so the counts are compared with a value taken just
  // before each step.
  const int before = w.Changes;
  w.Panel->Entry("/tmp/skip")->findChild<QCheckBox*>()->click();
  EXPECT_EQ(w.Changes, before + 1);
  EXPECT_EQ(w.Checked().size(), 3u);
  // Adding a listed path again only sets its state.
  w.Panel->AddPath("/tmp/skip", false);
  EXPECT_EQ(w.Checked().size(), 2u);
  // Still three, as setting the state of a listed path does not count as adding it.
  EXPECT_EQ(w.Added.size(), 3u);
  // Removing the unchecked entry leaves the checked set as it was, so no change is raised;
  // removing the checked "/data" raises one.
  const int removing = w.Changes;
  w.Panel->DeletePathFromPanel("/tmp/skip");
  EXPECT_EQ(w.Changes, removing);
  w.Panel->DeletePathFromPanel("/data");
  EXPECT_EQ(w.Changes, removing + 1);
  EXPECT_EQ(w.All(), Strings{"/home"});
  EXPECT_TRUE(dialogs->Shown.empty());
}

TEST(PathSelectionPanel, BrowsedPastedImportedAndTypedPathsJoinTheRow) {
  testing::TDialogRecorder dialogs;
  test::TTempDir dir("path-panel");
  ASSERT_TRUE(dir.Valid());
  TPanelWindow w;
  w.Panel->BrowseForLocation = [&] { return dir.Path(); };
  w.Panel->AddNewButton()->click();
  EXPECT_EQ(w.Checked(), Strings{dir.Path()});
  // An empty answer means the chooser was cancelled, so the row keeps its single entry.
  w.Panel->BrowseForLocation = [] { return std::string(); };
  w.Panel->BrowseForPath();
  EXPECT_EQ(w.All().size(), 1u);

  // The first line is listed already and the last is no path, so "/usr" is the one entry gained.
  // The bad line is skipped without a dialog, since another line was usable.
  QGuiApplication::clipboard()->setText(QString::fromStdString(dir.Path() + "\n/usr\nnot a path"));
  w.Panel->findChild<QAction*>("ImportPathsFromClipboardAction")->trigger();
  // The row keeps its paths in order, wherever the temporary folder lies.
  Strings imported{dir.Path(), "/usr"};
  std::sort(imported.begin(), imported.end());
  EXPECT_EQ(w.All(), imported);
  QGuiApplication::clipboard()->setText("nothing useful");
  w.Panel->ImportFromClipboard();
  // This is the first dialog of the test, which also proves that the mixed clipboard text before
  // it raised none.
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_NE(dialogs->Shown[0].find("Clipboard does not contain any valid paths."), std::string::npos);

  // Dropped folders join the row.
  std::filesystem::create_directories(dir.File("dropped"));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.File("dropped"))), QUrl::fromLocalFile("/usr")});
  // The drag enter is sent before the drop, in the order a real drag delivers them. "/usr" is
  // listed already, so the drop brings one new entry.
  QDragEnterEvent dragEnter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.Panel, &dragEnter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.Panel, &drop);
  ASSERT_TRUE(w.Panel->Entry(dir.File("dropped")));
  // Taken out again so that the count after the file import holds.
  w.Panel->DeletePathFromPanel(dir.File("dropped"));

  const std::string list = dir.File("paths.txt");
  // Windows line ends, a blank line, an unchecked path and a duplicate in one file. "/opt" and
  // "/var" are new, which makes four entries with the temporary folder and "/usr".
  std::ofstream(list) << "/opt\r\n-/var\r\n\r\n/usr\r\n";
  w.Panel->ChooseImportFile = [&] { return list; };
  w.Panel->findChild<QAction*>("ImportPathsFromFileAction")->trigger();
  EXPECT_EQ(w.Panel->GetPathsInPanel(TMarkState::ms_UnChecked), Strings{"/var"});
  EXPECT_EQ(w.All().size(), 4u);

  // A click into the free row edits a new path; Enter adds it, Escape drops it.
  QTest::mouseClick(w.Panel, Qt::LeftButton, {}, QPoint(w.Panel->width() - 20, 15));
  ASSERT_TRUE(w.Panel->IsEditing());
  QTest::keyClicks(w.Panel->EditField(), "/etc");
  QTest::keyClick(w.Panel->EditField(), Qt::Key_Return);
  EXPECT_FALSE(w.Panel->IsEditing());
  EXPECT_TRUE(w.Panel->Entry("/etc") && w.Panel->Entry("/etc")->Checked());
  // The same edit is ended in both ways: Escape drops "/srv" and brings "/opt" back, Enter puts
  // "/srv" in its place.
  w.Panel->EditPath(w.Panel->Entry("/opt"));
  w.Panel->EditField()->setText("/srv");
  QTest::keyClick(w.Panel->EditField(), Qt::Key_Escape);
  EXPECT_TRUE(w.Panel->Entry("/opt"));
  w.Panel->EditPath(w.Panel->Entry("/opt"));
  w.Panel->EditField()->setText("/srv");
  QTest::keyClick(w.Panel->EditField(), Qt::Key_Return);
  EXPECT_FALSE(w.Panel->Entry("/opt"));
  EXPECT_TRUE(w.Panel->Entry("/srv") && w.Panel->Entry("/srv")->Checked());

  // The pointer over an entry shows its remove button beside it.
  TPathLabelEx* etc = w.Panel->Entry("/etc");
  // The enter event is sent by hand, so the test does not depend on where the real pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(etc, &enter);
  auto* remove = w.Panel->findChild<QToolButton*>("remove_pathlabel_button");
  ASSERT_TRUE(remove && remove->isVisible());
  EXPECT_GT(remove->x(), etc->geometry().right());
  remove->click();
  EXPECT_FALSE(w.Panel->Entry("/etc"));

  w.Panel->findChild<QAction*>("ClearSearchPathsAction")->trigger();
  EXPECT_TRUE(w.All().empty());
  // Still the one dialog from the useless clipboard text: nothing after it raised an error.
  EXPECT_EQ(dialogs->Shown.size(), 1u);
}

TEST(PathSelectionPanel, EntriesBeyondTheRowGoToTheOverflowList) {
  testing::TDialogRecorder dialogs;
  TPanelWindow w(520);
  for (const char* p : {"/srv/data/projects/alpha", "/srv/data/projects/beta", "/srv/data/projects/gamma", "/srv/data/projects/delta"})
    w.Panel->AddPath(p, true);
  // Collected before the overflow list opens, to compare its copies with the hidden entries by
  // path and order.
  std::vector<TPathLabelEx*> hidden;
  for (TPathLabelEx* e : w.Panel->Entries())
    if (e->isHidden()) hidden.push_back(e);
  ASSERT_FALSE(hidden.empty());
  EXPECT_FALSE(w.Panel->Entries().front()->isHidden());
  EXPECT_TRUE(w.Panel->EllipsisButton()->isVisible());
  // The add button follows the last entry shown.
  TPathLabelEx* lastShown = nullptr;
  for (TPathLabelEx* e : w.Panel->Entries())
    if (!e->isHidden()) lastShown = e;
  ASSERT_TRUE(lastShown);
  EXPECT_GT(w.Panel->AddNewButton()->x(), lastShown->geometry().right());
  EXPECT_LT(w.Panel->AddNewButton()->geometry().right(), w.Panel->EllipsisButton()->x());

  w.Panel->EllipsisButton()->click();
  ASSERT_TRUE(w.Panel->OverflowPopup());
  std::vector<TPathLabelEx*> copies = w.Panel->OverflowEntries();
  ASSERT_EQ(copies.size(), hidden.size());
  for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i]->Path(), hidden[i]->Path());
  const int before = w.Changes;
  // A click on the copy has to reach the hidden entry it stands for, and to count as one change,
  // not one for each of the two labels.
  copies[0]->findChild<QCheckBox*>()->click();
  EXPECT_FALSE(hidden[0]->Checked());
  EXPECT_EQ(w.Changes, before + 1);
  w.Panel->CloseOverflowPopup();

  // With room for all four, the hidden entries return to the row and the ">" button goes.
  w.Panel->resize(1400, 34);
  for (TPathLabelEx* e : w.Panel->Entries()) EXPECT_FALSE(e->isHidden()) << e->Path();
  EXPECT_FALSE(w.Panel->EllipsisButton()->isVisible());
}

TEST(PathSelectionPanel, SubfoldersOfTheTypedFolderAreSuggested) {
  test::TTempDir dir("path-suggest");
  ASSERT_TRUE(dir.Valid());
  for (const char* folder : {"alpha", "Also", "beta", "alpha/inner"}) std::filesystem::create_directories(dir.File(folder));
  // A file whose name also begins with "a": it must be missing when the whole folder is listed, as
  // suggestions are folders.
  std::ofstream(dir.File("apple.txt")) << "x";
  const std::string d = dir.Path();
  struct TCase {
    std::string Typed;
    Strings Suggested;
  } cases[] = {
      {d + "/", {d + "/Also", d + "/alpha", d + "/beta"}},
      // Without a slash at its end the text is a name to complete in its parent.
      {d, {d}},
      {d + "/al", {d + "/Also", d + "/alpha"}},
      {d + "/ALP", {d + "/alpha"}},
      {d + "/alpha/", {d + "/alpha/inner"}},
      {d + "/missing/", {}},
      {"/", {}},
  };
  for (const TCase& c : cases) {
    Strings found = TKivPathSelectionPanel::GetAutoCompletePaths(c.Typed);
    // The folder's own order is not fixed, so both sides are sorted by byte, which puts "Also"
    // before "alpha".
    std::sort(found.begin(), found.end());
    if (c.Typed == "/") {
      EXPECT_TRUE(found.empty());
      continue;
    }
    EXPECT_EQ(found, c.Suggested) << c.Typed;
  }
}

TEST(PathSelectionPanel, EditingOffersRecentPathsThenSubfoldersAndTakesTheChosenOne) {
  testing::TDialogRecorder dialogs;
  test::TTempDir dir("path-edit");
  ASSERT_TRUE(dir.Valid());
  std::filesystem::create_directories(dir.File("music"));
  std::filesystem::create_directories(dir.File("movies"));
  TPanelWindow w;
  w.Panel->AddPaths({"/srv", "/opt"});
  w.Panel->EditPath(w.Panel->Entry("/opt"));
  ASSERT_TRUE(w.Panel->IsEditing());
  EXPECT_FALSE(w.Panel->Entry("/opt"));
  // "/opt" was added last and therefore leads, and it is offered even though its entry has left
  // the row for the edit.
  EXPECT_EQ(w.Panel->Suggestions(), (Strings{"/opt", "/srv"}));
  // Escape puts the entry back.
  QTest::keyClick(w.Panel->EditField(), Qt::Key_Escape);
  EXPECT_FALSE(w.Panel->IsEditing());
  EXPECT_TRUE(w.Panel->Entry("/opt"));

  QTest::keyClick(w.Panel, Qt::Key_F4);
  ASSERT_TRUE(w.Panel->IsEditing());
  test::TypeText(w.Panel->EditField(), QString::fromStdString(dir.Path() + "/m"));
  const Strings expected{dir.Path() + "/movies", dir.Path() + "/music"};
  // The sub-folders arrive some time after the typing, so the test keeps both the main thread
  // queue and Qt's events running until they are there, for 20 seconds at the longest.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        QApplication::processEvents();
        Strings s = w.Panel->Suggestions();
        std::sort(s.begin(), s.end());
        return s == expected;
      },
      std::chrono::seconds(20)));
  // Up on a fresh list chooses the first suggestion, as Down does.
  QTest::keyClick(w.Panel->EditField(), Qt::Key_Up);
  // Either folder may come first, so the choice is read from the list instead of being written
  // down here.
  const std::string chosen = w.Panel->Suggestions().front();
  EXPECT_EQ(w.Panel->EditField()->text().toStdString(), chosen);
  QTest::keyClick(w.Panel->EditField(), Qt::Key_Return);
  EXPECT_FALSE(w.Panel->IsEditing());
  EXPECT_TRUE(w.Panel->Entry(chosen) && w.Panel->Entry(chosen)->Checked());
  EXPECT_TRUE(dialogs->Shown.empty());

  // A lookup still on its way when the panel goes reaches nothing.
  auto* panel = new TKivPathSelectionPanel(&w.Window);
  panel->show();
  panel->EditPath(nullptr);
  test::TypeText(panel->EditField(), QString::fromStdString(dir.Path() + "/"));
  // Deleted right after typing, before the lookup's answer has been handled. The window no longer
  // holds the panel as a child then, so it is not deleted twice.
  delete panel;
  // The condition stays false, so the queue runs for the full 400 ms and a late answer has time to
  // arrive. The test passes if that does no harm.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(400));
}

} // namespace
} // namespace kiv
