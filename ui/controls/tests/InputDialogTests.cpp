/*
 * Runs the input prompts as a user would and checks what they return and write back. A prompt
 * blocks until its dialog closes, so each test first creates a TModalDriver with a callback; the
 * callback receives the open dialog, fills in its fields and clicks OK or Cancel. The test then
 * checks the result and the variables or settings passed to the prompt. Message dialogs raised by
 * a prompt go to a scripted presentation that the fixture installs, so they need no driver.
 */
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.Dialogs.InputForm.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

#include "ui/controls/tests/FormsTestSupport.h"
#include "testsupport/Kiv.Test.ModalDriver.h"
#include "testsupport/Kiv.Test.Pictures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kiv;
using namespace kiv::testing;

namespace {

// Answers the program's message dialogs and notes what they said.
class TAnswers : public TInterfacedObject, public virtual IDialogPresentation {
public:
  // Replies are used up from the front, one for each message dialog.
  std::vector<TModalResult> Replies;
  // One entry for each dialog, in the form title, a bar, then all text parts joined.
  std::vector<std::string> Texts;
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text = pContent.Title + "|";
    for (const auto& part : pContent.Text) text += part.Text;
    Texts.push_back(text);
    // Without a scripted reply the dialog gets its default button, or OK if it names none, so a
    // test needs to script just the answers it cares about.
    if (Replies.empty()) return pContent.DefaultButton == mrNone ? mrOk : pContent.DefaultButton;
    TModalResult r = Replies.front();
    Replies.erase(Replies.begin());
    return r;
  }
};

// Fixes the font height and catches message dialogs for each test. The base class is set up first
// and torn down last, so the changes made here lie within its lifetime.
class InputDialogs : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    QFont f = QApplication::font();
    // The form derives its layout from the font height, so the pixel numbers asserted below hold
    // for a 12-pixel font.
    f.setPixelSize(12);
    QApplication::setFont(f);
    fAnswers = Make<TAnswers>();
    TDialog::SetPresentation(fAnswers);
  }
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    QApplication::setFont(QFont());
    TFormTest::TearDown();
  }
  // Kept by the fixture so that tests can script replies beforehand and read the texts afterwards.
  Ref<TAnswers> fAnswers;
};

// Qt ignores click() on a disabled button, so this closes the dialog just when OK is enabled.
void Ok(QWidget* w) { Find<QPushButton>(w, "OkButton")->click(); }
void Cancel(QWidget* w) { Find<QPushButton>(w, "CancelButton")->click(); }
// Labels and inputs share one running number: after Label0 the first input is Edit1, and the later
// ones are Edit3 and Edit5. The result is null if there is no input of that number.
QLineEdit* EditAt(QWidget* w, int pNumber) { return w->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(pNumber)); }

} // namespace

TEST_F(InputDialogs, LayoutFollowsTheFontHeight) {
  std::unique_ptr<TInputForm> form(TInputQuery::CreateDialogForm("Caption", -1, -1, TAlignment::taLeftJustify));
  EXPECT_EQ(form->H, 12);
  EXPECT_EQ(form->width(), 270);
  TInputQuery::AddLabel(form.get(), "Name:");
  QLineEdit* edit = TInputQuery::AddEdit(form.get(), "value");
  QPushButton* ok = TInputQuery::AddButtons(form.get(), true);
  // Positions are read after this call, which lays out the controls added above.
  form->Restack();
  EXPECT_EQ(ok->size(), QSize(75, 21));
  EXPECT_EQ(form->ButtonPanel->height(), 33);
  // QRect::bottom() is the last row inside the rectangle, so a panel flush with the lower edge
  // ends at height - 1.
  EXPECT_EQ(form->ButtonPanel->geometry().bottom(), form->height() - 1);
  // OK and Cancel sit in the middle of the row.
  int left = ok->x(), right = form->ButtonPanel->width() - form->CancelButton->geometry().right() - 1;
  EXPECT_LE(std::abs(left - right), 7);
  EXPECT_EQ(edit->x(), 12);
  // A margin of 12 on both sides leaves 270 - 24 = 246.
  EXPECT_EQ(edit->width(), 270 - 24);
  EXPECT_EQ(edit->selectedText(), "value");
  auto* label = form->findChild<QLabel*>("Label0");
  EXPECT_EQ(label->y(), 12);
  // bottom() + 1 is the first row below the label; a gap of 6 follows.
  EXPECT_EQ(edit->y(), label->geometry().bottom() + 1 + 6);
  // A wider form re-stacks and widens the inputs.
  form->show();
  // Qt holds back the resize event of a hidden widget, so the form has to be shown before this.
  // The inputs should then be 376 wide.
  form->resize(400, form->height());
  Settle();
  EXPECT_EQ(edit->width(), 400 - 24);
}

TEST_F(InputDialogs, StringsPasswordsAndCancel) {
  struct TCase {
    bool Masked, Confirm;
  };
  for (TCase c : {TCase{false, true}, TCase{true, true}, TCase{false, false}}) {
    std::string value = "old";
    QLineEdit::EchoMode mode{};
    TModalDriver driver([&](QWidget* w) {
      QLineEdit* edit = EditAt(w, 1);
      mode = edit->echoMode();
      // The text is changed in the cancelled case as well; otherwise an unchanged value would
      // prove nothing.
      edit->setText("new");
      c.Confirm ? Ok(w) : Cancel(w);
    });
    bool result = c.Masked ? TInputQuery::Password("Title", "Password:", U'*', value)
                           : TInputQuery::QueryString("Title", "Name:", value);
    EXPECT_EQ(result, c.Confirm);
    EXPECT_EQ(value, c.Confirm ? "new" : "old");
    EXPECT_EQ(mode, c.Masked ? QLineEdit::Password : QLineEdit::Normal);
  }
}

TEST_F(InputDialogs, WorkerThreadPromptRunsOnTheMainThread) {
  std::string value = "v";
  bool result = false;
  // Atomic because the loop below polls it while the worker runs. The plain result and value are
  // read after join, when the worker can no longer write them.
  std::atomic<bool> done{false};
  TModalDriver driver([&](QWidget* w) {
    EditAt(w, 1)->setText("from the worker");
    Ok(w);
  });
  std::thread worker([&] {
    result = TInputQuery::QueryString("T", "P", value);
    done = true;
  });
  // The worker waits inside the prompt for the main thread, so this thread has to keep serving Qt
  // events and the call queue. Joining right away would leave both threads waiting for each other.
  while (!done) {
    QApplication::processEvents();
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(value, "from the worker");
  // The prompts that do not synchronize refuse a worker thread.
  std::string message;
  // The exception is caught inside the thread because one that leaves a std::thread function ends
  // the whole program.
  std::thread refused([&] {
    std::string u, p;
    try {
      TInputQuery::UserAndPwd("T", "U", "P", U'*', u, p);
    } catch (const EInvalidOperation& e) {
      message = e.what();
    }
  });
  // A plain join is enough here: the call raises at once and does not wait for the main thread.
  refused.join();
  EXPECT_EQ(message, "This TInputQuery function can only be used from the MainThread by now.");
}

TEST_F(InputDialogs, ThreeStringsWithCheckBoxAndHelp) {
  TQuery3StringsSettings s;
  s.Caption = "Server";
  s.Prompt1 = "Host";
  s.Prompt2 = "User";
  s.Prompt3 = "Password";
  s.PasswordChar = U'*';
  s.Value1 = "h";
  s.CheckBoxPrompt = "Remember";
  s.CheckBoxHint = "Stored encrypted";
  bool helpShown = false;
  QLineEdit::EchoMode second{}, third{};
  TModalDriver driver([&](QWidget* w) {
    // Echo modes are noted while the dialog is open; the second prompt must show its text although
    // a password character is set for the third.
    second = EditAt(w, 3)->echoMode();
    third = EditAt(w, 5)->echoMode();
    EditAt(w, 3)->setText("alice");
    EditAt(w, 5)->setText("secret");
    helpShown = Find<QWidget>(w, "CheckBoxHelpButton") != nullptr;
    Find<QCheckBox>(w, "CheckBox")->setChecked(true);
    Ok(w);
  });
  ASSERT_TRUE(TInputQuery::Query3Strings(s));
  // The first input was filled from the settings and not touched, so its value has to come back
  // unchanged.
  EXPECT_EQ(s.Value1, "h");
  EXPECT_EQ(s.Value2, "alice");
  EXPECT_EQ(s.Value3, "secret");
  EXPECT_TRUE(s.CheckBoxChecked);
  EXPECT_TRUE(helpShown);
  EXPECT_EQ(second, QLineEdit::Normal);
  EXPECT_EQ(third, QLineEdit::Password);
}

TEST_F(InputDialogs, NumbersSizesAndChoices) {
  int64_t number = 5;
  TModalDriver numberDriver([&](QWidget* w) {
    auto* box = Find<TKivSpinEditEx>(w, "NumberEdit");
    // The spin box works with doubles, which hold whole numbers of this size exactly, so no digit
    // is lost on the way to int64_t.
    box->setValue(6000000000.0); // beyond 32 bits
    Ok(w);
  });
  ASSERT_TRUE(TInputQuery::QueryInteger("N", "Count", number, 1, 10000000000, 1));
  EXPECT_EQ(number, 6000000000);

  // One byte more than 3 * 1048576, so the starting size is not a round number of megabytes.
  int64_t size = 3145729;
  TModalDriver sizeDriver([&](QWidget* w) {
    EXPECT_TRUE(Find<TSizeValueEdit>(w, "SizeEdit")->SetValueText("2 GB"));
    Ok(w);
  });
  ASSERT_TRUE(TInputQuery::QuerySizeValue("S", "Size", size));
  // Units are binary: 2 GB is 2 * 2^30 = 2147483648 bytes.
  EXPECT_EQ(size, int64_t(2) << 30);

  std::string text = "typed";
  TModalDriver cancelled([&](QWidget* w) { Cancel(w); });
  // Cancel is reported as -2 and leaves the text alone.
  EXPECT_EQ(TInputQuery::ComboBox("C", "Pick", {"a", "b"}, text, nullptr, true, true, 8), -2);
  EXPECT_EQ(text, "typed");
  TModalDriver first([&](QWidget* w) { Ok(w); });
  // Compared with the call above, just the seventh argument differs. The text "typed" is not among
  // the entries, and confirming gives entry 0 and replaces the text with "a".
  EXPECT_EQ(TInputQuery::ComboBox("C", "Pick", {"a", "b"}, text, nullptr, true, false, 8), 0);
  EXPECT_EQ(text, "a");
}

TEST_F(InputDialogs, DatePickerLayoutsAndUnchangedValues) {
  const TDateTime day = EncodeDate(2024, 3, 15);
  // TDateTime counts in days with the time as the fraction, so a date and a time can simply be
  // added.
  const TDateTime withTime = day + EncodeTime(13, 45, 0, 0);
  struct TCase {
    TDateTime Value;
    bool TwoPickers;
  };
  for (TCase c : {TCase{day, false}, TCase{withTime, true}}) {
    TDateTime value = c.Value;
    // Starts as true so that the date-only case passes just when the callback has run and found no
    // time picker.
    bool hasTime = true;
    TModalDriver unchanged([&](QWidget* w) {
      hasTime = Find<QTimeEdit>(w, "TimePicker") != nullptr;
      Ok(w);
    });
    // Confirming without a change returns false, so the result tells whether the value changed,
    // not whether OK was clicked.
    EXPECT_FALSE(TInputQuery::DatePicker("D", "When", value, 0, 0, TDateKind::dtkDate, true));
    EXPECT_EQ(hasTime, c.TwoPickers);
    // Compared exactly: an untouched value must not pick up rounding from the trip through the
    // pickers.
    EXPECT_EQ(value, c.Value);
    TModalDriver changed([&](QWidget* w) {
      auto* date = Find<QDateEdit>(w, "DatePicker");
      date->setDate(date->date().addDays(1));
      Ok(w);
    });
    EXPECT_TRUE(TInputQuery::DatePicker("D", "When", value, 0, 0, TDateKind::dtkDate, true));
    // One day later with the time of day kept. The tolerance of 1e-6 days is about 0.09 seconds
    // and allows for the conversion to the pickers and back.
    EXPECT_NEAR(value, c.Value + 1, 1e-6);
  }
}

TEST_F(InputDialogs, RandomPasswordCopiesChecksAndAsksAboutNone) {
  std::string copied;
  TModalDriver driver([&](QWidget* w) {
    auto* edit = Find<QLineEdit>(w, "PasswordEdit");
    EXPECT_EQ(edit->text().size(), 16);
    // npos means that no character lies outside the alphabet.
    EXPECT_EQ(edit->text().toStdString().find_first_not_of(TInputQuery::PasswordAlphabet), std::string::npos);
    Ok(w);
  });
  std::string pw = TInputQuery::RandomPassword("P", "Password", 16, "");
  EXPECT_EQ(pw.size(), 16u);

  // A character outside the alphabet is refused and the dialog comes again with the typed text.
  std::string second;
  // Both openings happen within one RandomPassword call: this callback serves the first, the one
  // given to Then serves the second.
  TModalDriver bad([&](QWidget* w) {
    Find<QLineEdit>(w, "PasswordEdit")->setText("abc def");
    Ok(w);
  });
  bad.Then([&](QWidget* w) {
    second = Find<QLineEdit>(w, "PasswordEdit")->text().toStdString();
    Find<QLineEdit>(w, "PasswordEdit")->setText("abcdef");
    Ok(w);
  });
  // The accepted text has 6 characters although 8 were asked for, so the length shapes the
  // proposal and does not limit what may be typed.
  EXPECT_EQ(TInputQuery::RandomPassword("P", "Password", 8, "x"), "abcdef");
  EXPECT_EQ(second, "abc def");
  // Must hold before back() is used, which is undefined on an empty vector.
  ASSERT_FALSE(fAnswers->Texts.empty());
  EXPECT_NE(fAnswers->Texts.back().find("Detected not allowed character:"), std::string::npos);

  // No proposal: confirming the empty text asks the security question; Cancel there opens the
  // dialog again, OK accepts no password.
  fAnswers->Texts.clear();
  // The first security question gets Cancel, the second OK, in the order the dialog asks them.
  fAnswers->Replies = {mrCancel, mrOk};
  TModalDriver none([&](QWidget* w) { Ok(w); });
  // The text is cleared before OK, so the second opening is confirmed empty whatever it shows.
  none.Then([&](QWidget* w) { Find<QLineEdit>(w, "PasswordEdit")->clear(), Ok(w); });
  EXPECT_EQ(TInputQuery::RandomPassword("P", "Password", 0, ""), "");
  ASSERT_EQ(fAnswers->Texts.size(), 2u);
  // The first 14 characters are the title and the bar that TAnswers puts after it.
  EXPECT_EQ(fAnswers->Texts[0].substr(0, 14), "Security Risk|");
  // Shows that both callbacks were used, so the dialog really opened twice.
  EXPECT_TRUE(none.Done());
}

TEST_F(InputDialogs, CredentialsEnableOkByTheirRules) {
  struct TCase {
    std::string User, Password;
    bool Enabled;
  };
  // A user normally needs a password. The prefix "certificate:" lifts that need, but just in lower
  // case, as the last row shows.
  const TCase cases[] = {{"alice", "pw", true},
                         {"alice", "", false},
                         {"", "pw", false},
                         {"certificate:/home/a/id.pfx", "", true},
                         {"Certificate:/home/a/id.pfx", "", false}};
  for (const TCase& c : cases) {
    TInputQuerySettings s = TInputQuerySettings::Create("Remote", "Sign in to the server.");
    bool enabled = false;
    TModalDriver driver([&](QWidget* w) {
      Find<QLineEdit>(w, "UserEdit")->setText(QString::fromStdString(c.User));
      Find<QLineEdit>(w, "PasswordEdit")->setText(QString::fromStdString(c.Password));
      // Read after both fields are filled, because the state depends on the two together.
      enabled = Find<QPushButton>(w, "OkButton")->isEnabled();
      Find<QCheckBox>(w, "PersistCheckBox")->setChecked(true);
      Ok(w);
      // With OK disabled the click above did nothing and the prompt would stay open for good, so
      // it is cancelled here.
      if (!enabled) Cancel(w);
    });
    EXPECT_EQ(TInputQuery::Credentials(s), c.Enabled) << c.User;
    EXPECT_EQ(enabled, c.Enabled) << c.User;
    if (c.Enabled) {
      EXPECT_EQ(s.User, c.User);
      EXPECT_EQ(s.Password, c.Password);
      EXPECT_TRUE(s.Persist);
    } else {
      // After Cancel the typed name must not reach the settings.
      EXPECT_EQ(s.User, "");
    }
  }
}

TEST_F(InputDialogs, CertificateLoginReferences) {
  struct TCase {
    bool WindowsAccount;
    std::string Path, Expected;
  };
  // The Windows account gives a fixed reference and ignores the path. A name ending in .pfx, in
  // either case, gets the certificate prefix with its spelling kept; other text such as "alice" is
  // returned as it is.
  const TCase cases[] = {{true, "", "auth:MSAL"},
                         {true, "/home/a/typed-before.pfx", "auth:MSAL"},
                         {false, "/home/a/id.pfx", "certificate:/home/a/id.pfx"},
                         {false, "/home/a/ID.PFX", "certificate:/home/a/ID.PFX"},
                         {false, "alice", "alice"}};
  for (const TCase& c : cases) {
    TInputQuerySettings s = TInputQuerySettings::Create("", "");
    bool pathEnabledAtStart = true;
    TModalDriver driver([&](QWidget* w) {
      // Noted before a radio button is clicked, since the path cannot be edited until the
      // certificate choice is made.
      pathEnabledAtStart = Find<QLineEdit>(w, "PathEdit")->isEnabled();
      Find<QRadioButton>(w, "CertificateRadio")->click();
      Find<QLineEdit>(w, "PathEdit")->setText(QString::fromStdString(c.Path));
      // Switching back after typing leaves a stale path behind, which must not win over the chosen
      // account.
      if (c.WindowsAccount) Find<QRadioButton>(w, "WindowsAccountRadio")->click();
      Ok(w);
    });
    ASSERT_TRUE(TInputQuery::Certificate(s)) << c.Path;
    EXPECT_FALSE(pathEnabledAtStart);
    EXPECT_EQ(s.User, c.Expected);
  }
}

TEST_F(InputDialogs, GoogleDriveKeepsAStoredTokenAndTakesANewSignIn) {
  TInputQuerySettings s = TInputQuerySettings::Create("", "");
  s.User = "old@example.org";
  s.Password = "stored-refresh-token";
  bool okEnabled = false;
  // With a stored token OK is enabled from the start, and confirming without a sign-in keeps both
  // stored values.
  TModalDriver keep([&](QWidget* w) {
    okEnabled = Find<QPushButton>(w, "OkButton")->isEnabled();
    Ok(w);
  });
  ASSERT_TRUE(TInputQuery::GoogleDrive(s));
  EXPECT_TRUE(okEnabled);
  EXPECT_EQ(s.User, "old@example.org");
  EXPECT_EQ(s.Password, "stored-refresh-token");

  TInputQuery::SetGoogleSignIn([](TGoogleAccount& pAccount, std::function<void(bool)> pDone) {
    pAccount.EmailAddress = "new@example.org";
    pAccount.RefreshToken = "fresh";
    pDone(true);
    return std::function<void()>();
  });
  std::string label;
  TModalDriver signIn([&](QWidget* w) {
    Find<QPushButton>(w, "SignInButton")->click();
    label = Find<QLabel>(w, "AccountLabel")->text().toStdString();
    Ok(w);
  });
  ASSERT_TRUE(TInputQuery::GoogleDrive(s));
  // The handler is set through a static function and would outlive this test, so it is removed
  // again.
  TInputQuery::SetGoogleSignIn(nullptr);
  EXPECT_EQ(label, "new@example.org");
  // The same settings object is used for both prompts, so this also shows that a new sign-in
  // replaces the stored account.
  EXPECT_EQ(s.User, "new@example.org");
  EXPECT_EQ(s.Password, "fresh");
}

// The Google Drive prompt before and after the browser sign-in, for docs/screenshot-google-drive.sh.
TEST_F(InputDialogs, GoogleDriveSignInPictures) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  TInputQuerySettings s = TInputQuerySettings::Create("", "");
  s.PersistPrompt = "Keep me logged in";
  s.Persist = true;
  TInputQuery::SetGoogleSignIn([](TGoogleAccount& pAccount, std::function<void(bool)> pDone) {
    pAccount.EmailAddress = "jane.doe@example.org";
    pAccount.RefreshToken = "refresh";
    pDone(true);
    return std::function<void()>();
  });
  TModalDriver driver([&](QWidget* w) {
    // Both pictures can be taken in one callback because the sign-in finishes during the click.
    test::SavePicture(*w, "google-drive-sign-in.png");
    Find<QPushButton>(w, "SignInButton")->click();
    test::SavePicture(*w, "google-drive-signed-in.png");
    Ok(w);
  });
  EXPECT_TRUE(TInputQuery::GoogleDrive(s));
  TInputQuery::SetGoogleSignIn(nullptr);
}

// The prompts as users see them; KIV_SAMPLE_DIR=/tmp writes the pictures there.
TEST_F(InputDialogs, PromptsLookWhole) {
  auto grab = [](QWidget* w, const char* pName) {
    // The picture is returned whether or not it is saved, so the checks below do not depend on the
    // environment variable.
    QImage image = w->grab().toImage();
    if (const char* dir = std::getenv("KIV_SAMPLE_DIR")) image.save(QString("%1/%2.png").arg(dir, pName));
    return image;
  };
  QImage credentials, three;
  QRect okRect, lastEdit;
  TModalDriver driver([&](QWidget* w) {
    credentials = grab(w, "kiv_credentials");
    // The button's geometry is relative to its panel; adding the panel's position makes it
    // comparable with the input and with the picture of the whole window.
    okRect = Find<QPushButton>(w, "OkButton")->geometry().translated(Find<QWidget>(w, "ButtonPanel")->pos());
    lastEdit = Find<QLineEdit>(w, "PasswordEdit")->geometry();
    Cancel(w);
  });
  TInputQuerySettings s = TInputQuerySettings::Create("Sign in", "The server asks for an account.");
  s.User = "alice";
  TInputQuery::Credentials(s);
  ASSERT_FALSE(credentials.isNull());
  // Everything lies inside the window and the inputs do not run into the button row.
  EXPECT_LE(okRect.bottom(), credentials.height() - 1);
  EXPECT_LT(lastEdit.bottom(), okRect.top());
  EXPECT_GT(okRect.left(), 0);
  // A pixel in the empty margin serves as the background colour; the centre of OK must differ from
  // it, which shows that the button was painted.
  QColor background = credentials.pixelColor(2, 2);
  EXPECT_NE(credentials.pixelColor(okRect.center()), background);
  TQuery3StringsSettings q;
  q.Caption = "Connection";
  q.Prompt1 = "Server";
  q.Prompt2 = "User";
  q.Prompt3 = "Password";
  q.PasswordChar = U'*';
  q.CheckBoxPrompt = "Remember the password";
  q.CheckBoxHint = "Kept in the encrypted store";
  TModalDriver second([&](QWidget* w) {
    three = grab(w, "kiv_three_strings");
    Cancel(w);
  });
  TInputQuery::Query3Strings(q);
  EXPECT_FALSE(three.isNull());
}
