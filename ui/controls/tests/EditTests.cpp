// The edit's input rule for typing, setting and pasting, its first-click selection and name-part
// selection, the string enumerator, and the drop-downs of suggestions: from a list and from the
// folders of a real tree.
#include "testsupport/Kiv.Test.Keys.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "lib/concurrency/ThreadPool.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include "ui/controls/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace kiv;
using namespace kiv::testing;

namespace {

// Adds a bounded wait to the form fixture, for results that arrive through the event loop and not
// within the call that caused them.
class Edit : public TFormTest {
protected:
  // Runs the event loop and the main-thread queue until pDone or a generous limit.
  static bool Until(const std::function<bool()>& pDone) {
    // Returns as soon as the condition holds, or false after ten seconds, so callers assert on the
    // result to tell a timeout from success.
    return QTest::qWaitFor(pDone, 10000);
  }
};

} // namespace

// Follows one edit through typing, editing keys, pasting and setting, with the text after each
// step serving as the start of the next. A second edit then swaps characters instead of refusing
// them.
TEST_F(Edit, OnlyValidCharactersAreTypedSetOrPasted) {
  TKIVEdit edit;
  edit.ValidChars = "0123456789";
  edit.show();
  QTest::keyClicks(&edit, "1a2");
  EXPECT_EQ(edit.text(), "12");
  // Backspace, Home and Delete are not in ValidChars but must still work as editing keys: "12"
  // becomes "1" and then empty.
  QTest::keyClick(&edit, Qt::Key_Backspace);
  EXPECT_EQ(edit.text(), "1");
  QTest::keyClick(&edit, Qt::Key_Home);
  QTest::keyClick(&edit, Qt::Key_Delete);
  EXPECT_EQ(edit.text(), "");
  QTest::keyClicks(&edit, "1");
  // Escape is left to the dialog around the edit.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
  // Sent as an own event object, because QTest::keyClick would not let the test read whether the
  // edit accepted it.
  QApplication::sendEvent(&edit, &escape);
  EXPECT_FALSE(escape.isAccepted());
  QGuiApplication::clipboard()->setText("ab34c5");
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  // The edit holds "1" with the caret behind it, and "ab34c5" is reduced to "345" before it is
  // inserted.
  EXPECT_EQ(edit.text(), "1345");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ab34c5") << "the clipboard keeps what it held";
  edit.SetText("9x8");
  EXPECT_EQ(edit.text(), "98");

  TKIVEdit dates;
  // A slash is replaced by a dash, whether it is typed, set as part of a whole text or passed
  // through TransformString.
  dates.CharacterReplacementMap()['/'] = "-";
  dates.show();
  QTest::keyClicks(&dates, "2026/12");
  EXPECT_EQ(dates.text(), "2026-12");
  dates.SetText("1/2/3");
  EXPECT_EQ(dates.text(), "1-2-3");
  EXPECT_EQ(dates.TransformString("a/b"), "a-b");
}

// The last dot ends the name, so "report.2026.txt" keeps "report.2026". A dot in the first place
// starts no extension, and a name without a dot is selected whole.
TEST_F(Edit, NamePartSelection) {
  struct TCase {
    const char* Text;
    const char* Selected;
  };
  for (const TCase& c : {TCase{"report.2026.txt", "report.2026"}, TCase{".profile", ".profile"},
                         TCase{"Makefile", "Makefile"}, TCase{"a.b", "a"}}) {
    QLineEdit edit(c.Text);
    SelectNameWithoutExtension(&edit);
    EXPECT_EQ(edit.selectedText().toStdString(), c.Selected) << c.Text;
  }
}

TEST_F(Edit, FirstClickSelectsAllTheSecondPlacesTheCaret) {
  TKIVForm form;
  auto* layout = new QVBoxLayout(&form);
  auto* other = new QLineEdit(&form);
  auto* edit = new TKIVEdit(&form);
  edit->setText("/home/user/Documents");
  layout->addWidget(other);
  layout->addWidget(edit);
  form.show();
  form.activateWindow();
  // Another edit must have the focus first, or the click below would not be the one that brings
  // the focus in.
  other->setFocus();
  Settle();
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, edit->height() / 2));
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->selectedText(), edit->text());
  // Clicks the same spot again. The edit has the focus now, so the click acts as usual and removes
  // the selection.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, edit->height() / 2));
  EXPECT_FALSE(edit->hasSelectedText());
}

TEST_F(Edit, EnumeratorHandsOutWhatIsLeft) {
  TEnumString strings({"a", "b", "c", "d"});
  std::vector<std::string> got;
  // Starts at a value no call can return here, so a count that was not written would be noticed.
  uint32_t fetched = 99;
  EXPECT_EQ(strings.Next(2, got, &fetched), S_OK);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  // Taken after two strings were handed out. The clone keeps its own position, and the calls on
  // the original below do not move it.
  std::unique_ptr<TEnumString> clone = strings.Clone();
  // Three are asked for and two are left: the call delivers both, replaces the old content of got
  // and reports S_FALSE. One more call delivers none.
  EXPECT_EQ(strings.Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(got, (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(strings.Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(clone->Next(1, got), S_OK);
  EXPECT_EQ(got, std::vector<std::string>{"c"}) << "the clone goes on from where it was made";
  // Skipping past the end reports S_FALSE and leaves nothing to fetch. After Reset, skipping
  // exactly the four strings is still S_OK.
  EXPECT_EQ(clone->Skip(5), S_FALSE);
  EXPECT_EQ(clone->Next(1, got), S_FALSE);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(4), S_OK);
}

TEST_F(Edit, SuggestionsFromAListDropDownAndEnterOnlyTakesOne) {
  TKIVForm form;
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new TKIVEdit(&form);
  layout->addWidget(edit);
  int returns = 0;
  QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });
  TAutoComplete complete(edit);
  // Enabling is not enough, because the edit gets a completer only when there are suggestions as
  // well.
  complete.Enable();
  EXPECT_EQ(edit->completer(), nullptr) << "nothing before suggestions";
  complete.SetSuggestions({"Documents", "Downloads", "Music"});
  form.show();
  form.activateWindow();
  edit->setFocus();
  Settle();
  // Matching ignores case, so "do" finds Documents and Downloads but not Music.
  QTest::keyClicks(edit, "do");
  QCompleter* completer = complete.Completer();
  ASSERT_TRUE(completer);
  ASSERT_TRUE(completer->popup()->isVisible());
  EXPECT_EQ(completer->completionCount(), 2);
  // The keys go to the popup, which has the keyboard while it is open. Two steps down reach the
  // second match, Downloads.
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  EXPECT_EQ(edit->text(), "Downloads");
  // The Enter that picks a suggestion must not also count as Enter in the edit, where it could
  // confirm a dialog.
  EXPECT_EQ(returns, 0);
  EXPECT_FALSE(completer->popup()->isVisible());
  complete.Disable();
  EXPECT_EQ(edit->completer(), nullptr);
  complete.Enable();
  // Disabling only detaches the completer; enabling again attaches the same object with its
  // suggestions.
  EXPECT_EQ(edit->completer(), completer);
}

TEST_F(Edit, TypedFoldersCompleteFromTheirParent) {
  test::TTempDir tree("kiv-folder-completion");
  ASSERT_TRUE(tree.Valid());
  const QString root = QString::fromStdString(tree.Path()) + "/";
  for (const char* sub : {"alpha", "almanac", "beta", ".alhidden", "alpha/inner"})
    std::filesystem::create_directories(tree.Path() + "/" + sub);
  // A file whose name starts with the typed "al", there to show that only folders are suggested.
  std::ofstream(tree.Path() + "/alfile.txt") << "x";

  // Lists the direct subfolders in sorted order, each as a full path ending in a slash. The false
  // leaves out .alhidden, and alpha/inner is too deep to appear.
  EXPECT_EQ(TFolderCompleter::SubFolders(root, false), (QStringList{root + "almanac/", root + "alpha/", root + "beta/"}));

  TKIVForm form;
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new TKIVEdit(&form);
  layout->addWidget(edit);
  auto* completer = new TFolderCompleter(edit);
  form.show();
  form.activateWindow();
  edit->setFocus();
  Settle();
  test::TypeText(edit, root + "al");
  // The folder is read in the background, so the popup appears some time after the typing.
  ASSERT_TRUE(Until([&] { return completer->popup()->isVisible(); }));
  EXPECT_EQ(completer->ListedFolder(), root);
  EXPECT_EQ(completer->completionCount(), 2) << "folders only, no hidden ones";
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Down);
  QTest::keyClick(completer->popup(), Qt::Key_Return);
  // The trailing slash makes the picked folder the parent of whatever is typed next, which is why
  // its own subfolders are listed straight away.
  EXPECT_EQ(edit->text(), root + "alpha/");
  // The picked folder's own folders come next.
  ASSERT_TRUE(Until([&] { return completer->ListedFolder() == root + "alpha/"; }));
  EXPECT_EQ(completer->Suggestions(), QStringList{root + "alpha/inner/"});

  // A leading dot offers the hidden ones.
  edit->clear();
  // The dot makes the list include hidden folders. Suggestions holds the whole folder and not only
  // the matches, hence four entries: almanac, alpha, beta and .alhidden.
  test::TypeText(edit, root + ".al");
  ASSERT_TRUE(Until([&] { return completer->ListedFolder() == root && completer->Suggestions().size() == 4; }));
  EXPECT_TRUE(completer->Suggestions().contains(root + ".alhidden/"));

  // Several paths: the last one is completed, the others kept.
  completer->MultiplePaths = true;
  edit->clear();
  // The completion replaces the whole text of the edit, so it has to carry the earlier "/tmp; "
  // along in front of the completed path.
  test::TypeText(edit, "/tmp; " + root + "be");
  ASSERT_TRUE(Until([&] { return completer->popup()->isVisible(); }));
  EXPECT_EQ(completer->currentCompletion(), "/tmp; " + root + "beta/");

  // Every thread the shared pool may run is busy, more work waits behind: a typed folder is still
  // offered.
  completer->MultiplePaths = false;
  edit->clear();
  // Shared with the queued tasks, which each hold a reference, so the flag outlives this function
  // if a task is still in its loop.
  auto released = std::make_shared<std::atomic<bool>>(false);
  struct TRelease {
    std::shared_ptr<std::atomic<bool>> Flag;
    // Runs on every way out, including a failed assertion that returns early. Otherwise the tasks
    // would loop for good and keep the pool's threads busy.
    ~TRelease() { Flag->store(true); }
  } release{released};
  auto* shared = dynamic_cast<TWorkerThreadPool*>(TWorkerPool::GlobalInstance().Get());
  ASSERT_TRUE(shared);
  // As many tasks as the pool may run at once occupy its threads, and the two extra ones keep the
  // queue filled behind them.
  for (int i = 0; i < shared->GetMaxRunningThreads() + 2; ++i)
    TAsyncProcedure::CreateAndQueue([released] {
      while (!released->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  // The tasks are still blocked while this waits, so a listing that depended on a free thread of
  // the shared pool would run into the timeout.
  test::TypeText(edit, root + "alpha/in");
  ASSERT_TRUE(Until([&] { return completer->popup()->isVisible(); }));
  EXPECT_EQ(completer->currentCompletion(), root + "alpha/inner/");
}
