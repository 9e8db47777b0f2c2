/*
 * Drives the clipboard helpers in two ways: against the default backend, whose contents are
 * compared with what Qt's own clipboard object reports, and against an in-memory backend that
 * refuses a set number of accesses. The fixture replaces process-wide hooks, so waits are recorded
 * instead of slept and message boxes are captured as text. A retry test therefore sets the number
 * of refusals, calls a helper and then compares the recorded waits, the captured message and the
 * stored contents. TearDown has to put the hooks back, because they outlive a single test.
 */
#include "ui/controls/Kiv.Clipboard.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Takes the place of the dialog display. Execute answers mrClose at once, so an error message
// can't hold up a test by waiting for a user.
class TRecordingPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::vector<std::string> Texts;
  std::vector<std::string> Titles;
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text;
    // The message text arrives in parts; joining them lets a test compare the whole sentence with
    // one string.
    for (const auto& part : pContent.Text) text += part.Text;
    Texts.push_back(text);
    Titles.push_back(pContent.Caption + "|" + pContent.Title);
    return mrClose;
  }
};

// A clipboard held by another program for the first few accesses.
class TLockedClipboard : public IClipboardBackend {
public:
  // Refusals still to come. A refused access takes one off, so LockedReads = 2 makes two reads
  // throw and the third succeed.
  int LockedReads = 0;
  int LockedWrites = 0;
  int Reads = 0;
  TMimeContents Contents;

  TMimeContents Read() override {
    ++Reads;
    if (LockedReads > 0) {
      --LockedReads;
      throw EClipboardException("Access denied");
    }
    return Contents;
  }
  // A refused write throws before the assignment, so the earlier contents stay as they were.
  void Write(const TMimeContents& pContents) override {
    if (LockedWrites > 0) {
      --LockedWrites;
      throw EClipboardException("Access denied");
    }
    Contents = pContents;
  }
};

class ClipboardTest : public ::testing::Test {
protected:
  // The flag is saved before it is overwritten, since TearDown restores it from fSavedNoGUI. It is
  // cleared so that the error messages reach the recording presentation.
  void SetUp() override {
    fSavedNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(false);
    fShown = Make<TRecordingPresentation>();
    TDialog::SetPresentation(fShown);
    // The hook captures the fixture itself, so it must be taken out again before the fixture is
    // destroyed.
    SetClipboardWait([this](uint32_t pMilliseconds) { fWaits.push_back(pMilliseconds); });
  }
  void TearDown() override {
    SetClipboardBackend(nullptr);
    SetClipboardWait(nullptr);
    TDialog::SetPresentation(nullptr);
    SetNoGUIFlag(fSavedNoGUI);
  }
  // Works on whichever backend is set at the moment. Tests that compare with
  // QGuiApplication::clipboard() must therefore not call UseLocked first.
  TClipboard& Qt() {
    TClipboard* clipboard = GetClipboardSafe(true);
    EXPECT_NE(clipboard, nullptr);
    return *clipboard;
  }
  // The backend is shared between the hook and the test, so the test can change the lock counters
  // after a clipboard has started using it.
  std::shared_ptr<TLockedClipboard> UseLocked() {
    auto locked = std::make_shared<TLockedClipboard>();
    SetClipboardBackend(locked);
    return locked;
  }

  Ref<TRecordingPresentation> fShown;
  std::vector<uint32_t> fWaits;
  bool fSavedNoGUI = false;
};

} // namespace

TEST_F(ClipboardTest, TextHtmlAndCsvRoundTripTogether) {
  TClipboard& clipboard = Qt();
  std::string html = "<table><tr><td>a</td><td>1 &amp; 2</td></tr></table>";
  // The keys are the other system's format names. Three of them are translated to MIME types, and
  // "Unknown" has no counterpart and is dropped without an error.
  TClipboardFormats formats{{"CF_Text", "a\t1 & 2"},
                            {"HTML Format", "Version:0.9\r\nStartHTML:00000097\r\n" + html},
                            {"CSV", "a;\"1 & 2\"\r\nÄ;ß"},
                            {"Unknown", "passed over"}};
  SetClipboardFormats(clipboard, formats);
  EXPECT_EQ(GetClipboardTextWithRetry(clipboard), "a\t1 & 2");
  std::string data;
  ASSERT_TRUE(clipboard.TryGetData(MimeCSV, data));
  EXPECT_EQ(data, "a;\"1 & 2\"\r\nÄ;ß");
  ASSERT_TRUE(clipboard.TryGetData(MimeHTML, data));
  EXPECT_EQ(data, html); // the other system's header is not part of the HTML
  EXPECT_FALSE(clipboard.TryGetData("Unknown", data));
  // Other programs see the same through Qt.
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(mime->text().toStdString(), "a\t1 & 2");
  EXPECT_EQ(mime->html().toStdString(), html);
  // A second copy replaces everything.
  CopyToClipboardWithRetry(clipboard, "only text", nullptr);
  EXPECT_EQ(GetClipboardTextWithRetry(clipboard), "only text");
  EXPECT_FALSE(clipboard.TryGetData(MimeCSV, data));
  // No recorded wait means that no access had to be repeated.
  EXPECT_TRUE(fWaits.empty());
}

TEST_F(ClipboardTest, FileListsRoundTripAsUriListWithTheirDropEffect) {
  TClipboard& clipboard = Qt();
  // The names hold characters a URI must escape: a bare # would begin a fragment and a bare % an
  // escape sequence, so an unescaped path would come back changed.
  std::vector<std::string> paths{"/tmp/with space/a.txt", "/tmp/Ünïcode #1/b", "/tmp/100%/c"};
  SetClipboardFileList(clipboard, paths, TKivDropEffect::deMove);
  EXPECT_EQ(GetPathsFromClipboard(clipboard), paths);
  EXPECT_EQ(GetPreferredDropEffect(clipboard), TKivDropEffect::deMove);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_EQ(mime->urls().size(), 3);
  EXPECT_EQ(mime->urls()[1].toLocalFile().toStdString(), paths[1]);
  std::string marker = mime->data(MimeGnomeCopiedFiles).toStdString();
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  // The verb stands on the first line and the URIs follow, one to a line; the copy case below
  // shows that no line break follows the last one.
  EXPECT_EQ(marker.rfind("cut\nfile:///tmp/with%20space/a.txt\n", 0), 0u) << marker;

  SetClipboardFileList(clipboard, {"/tmp/x"}, TKivDropEffect::deCopy);
  EXPECT_EQ(GetPreferredDropEffect(clipboard), TKivDropEffect::deCopy);
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(MimeGnomeCopiedFiles).toStdString(), "copy\nfile:///tmp/x");
}

TEST_F(ClipboardTest, DropEffectValuesAndMarkersOfOtherPrograms) {
  TClipboard& clipboard = Qt();
  clipboard.SetAsText("no marker");
  EXPECT_EQ(GetPreferredDropEffect(clipboard), TKivDropEffect::deNone);
  struct TCase {
    uint32_t Value;
    TKivDropEffect Effect;
  } cases[] = {{0, TKivDropEffect::deNone}, {1, TKivDropEffect::deCopy}, {2, TKivDropEffect::deMove},
               {4, TKivDropEffect::deLink}, {5, TKivDropEffect::deDefault}};
  for (const auto& c : cases) {
    // The effect is four bytes with the lowest first, so 5 becomes 05 00 00 00. The zeros are
    // listed as characters because a string literal would end at the first of them.
    std::string bytes{static_cast<char>(c.Value), 0, 0, 0};
    clipboard.SetContents({{MimePreferredDropEffect, bytes}});
    EXPECT_EQ(GetPreferredDropEffect(clipboard), c.Effect) << c.Value;
  }
  // Setting the effect keeps what was copied before.
  clipboard.SetAsText("kept");
  // A raw 5 reads as deDefault above, yet deDefault given to the setter comes back as deCopy. The
  // round trip is not symmetric for this value.
  SetPreferredDropEffect(clipboard, TKivDropEffect::deDefault);
  EXPECT_EQ(GetClipboardTextWithRetry(clipboard), "kept");
  EXPECT_EQ(GetPreferredDropEffect(clipboard), TKivDropEffect::deCopy);
  // File managers that mark cut files their own way.
  clipboard.SetContents({{MimeKdeCutSelection, "1"}});
  EXPECT_EQ(GetPreferredDropEffect(clipboard), TKivDropEffect::deMove);
  clipboard.SetContents({{MimeGnomeCopiedFiles, "cut\nfile:///a"}});
  EXPECT_EQ(GetPreferredDropEffect(clipboard), TKivDropEffect::deMove);
}

TEST_F(ClipboardTest, PathsFromTextLinesAndTableCells) {
  TClipboard& clipboard = Qt();
  // Quotes are stripped, and lines may end in either style. Tabs separate cells, so "word" between
  // two paths is judged by itself and dropped because it doesn't start at the root. Text without a
  // rooted entry gives an empty list, not an error.
  struct TCase {
    std::string Text;
    std::vector<std::string> Paths;
  } cases[] = {
      {"\"/data/one\"\n\"/data/two words\"\r\n\"/data/three\"", {"/data/one", "/data/two words", "/data/three"}},
      {"/data/left\tword\t/data/right", {"/data/left", "/data/right"}},
      {"plain words only\nand more", {}},
      // A character no path holds does not stop a rooted text from being one.
      {"/data/what?\nrelative/path", {"/data/what?"}},
  };
  for (const auto& c : cases) {
    clipboard.SetAsText(c.Text);
    EXPECT_EQ(GetPathsFromClipboard(clipboard), c.Paths) << c.Text;
  }
}

TEST_F(ClipboardTest, ALockedClipboardIsOpenedAfterOneWait) {
  auto locked = UseLocked();
  // One refusal costs one wait of 2000 ms; the second try succeeds, so no message is shown.
  locked->LockedReads = 1;
  EXPECT_NE(GetClipboardSafe(true), nullptr);
  EXPECT_EQ(fWaits, (std::vector<uint32_t>{2000}));
  EXPECT_TRUE(fShown->Texts.empty());

  // Two refusals use up both tries. The caller gets null and has to check for it, while the user
  // sees a message ending in the exception's text.
  locked->LockedReads = 2;
  EXPECT_EQ(GetClipboardSafe(true), nullptr);
  ASSERT_EQ(fShown->Texts.size(), 1u);
  EXPECT_EQ(fShown->Texts[0], "An error occurred while trying to open the clipboard. Access denied");
  EXPECT_NE(fShown->Titles[0].find("Clipboard"), std::string::npos);
}

TEST_F(ClipboardTest, ReadingTextTriesTenTimes) {
  auto locked = UseLocked();
  // Contents is filled directly, past Write, so the write lock plays no part here.
  locked->Contents = {{MimeText, "finally"}};
  TClipboard clipboard(locked);
  // Nine refusals leave the tenth and last try to succeed, with a wait of 100 ms after each
  // failure.
  locked->LockedReads = 9;
  EXPECT_EQ(GetClipboardTextWithRetry(clipboard), "finally");
  EXPECT_EQ(fWaits, std::vector<uint32_t>(9, 100));
  fWaits.clear();
  // With ten refusals the exception reaches the caller. Ten waits are recorded, so the last
  // failure is waited on too before it is thrown.
  locked->LockedReads = 10;
  EXPECT_THROW(GetClipboardTextWithRetry(clipboard), EClipboardException);
  EXPECT_EQ(fWaits, std::vector<uint32_t>(10, 100));
}

TEST_F(ClipboardTest, ACopySucceedsWhenTheLockEndsInTimeElseTheMessageNamesTheText) {
  auto locked = UseLocked();
  TClipboard clipboard(locked);
  locked->LockedWrites = 1;
  TClipboardFormats formats{{"CF_Text", "row"}, {"CSV", "row;1"}};
  // When formats are given, the contents come from them and the empty text argument adds nothing.
  CopyToClipboardWithRetry(clipboard, "", &formats);
  EXPECT_EQ(fWaits, (std::vector<uint32_t>{2000}));
  EXPECT_TRUE(fShown->Texts.empty());
  EXPECT_EQ(locked->Contents, (TMimeContents{{MimeText, "row"}, {MimeCSV, "row;1"}}));

  locked->LockedWrites = 2;
  // The message quotes "row", taken from the CF_Text entry, because the text argument is empty.
  // The failure ends in a dialog and is not thrown to the caller.
  CopyToClipboardWithRetry(clipboard, "", &formats);
  ASSERT_EQ(fShown->Texts.size(), 1u);
  EXPECT_EQ(fShown->Texts[0], "An error occurred while copying text to the clipboard \"row\". Access denied");
  // The previous call used the counter up, so it has to be set again for this one to fail.
  locked->LockedWrites = 2;
  CopyToClipboardWithRetry(clipboard, "plain", nullptr);
  EXPECT_EQ(fShown->Texts.back(), "An error occurred while copying text to the clipboard \"plain\". Access denied");
}
