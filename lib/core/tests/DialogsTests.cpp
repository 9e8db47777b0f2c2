/*
 * Checks dialogs from the call to the answer: the text checks, the choice between user interface
 * and silent default, the content handed to a presentation, and the way its result comes back.
 * DialogsFixture captures the event log, console and started processes; UseUserInterface()
 * installs a scripted presentation whose Answer function plays the user, and without it dialogs
 * answer their default and log. The flags, titles, addresses and hooks are global to the process,
 * so tests outside the fixture must put back themselves what later tests could trip over.
 */
#include "lib/core/Kiv.UI.Dialogs.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.ProductInfo.Links.h"
#include "lib/core/Kiv.Resources.h"

#include "lib/core/tests/DialogsTestSupport.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kiv;
using namespace kiv::dialogtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using B = TKivDialogButton;
using R = TKivDialogResult;
using I = TKivDialogIcon;
using T = TKivDialogType;

std::vector<std::string> Captions(const Ref<IKivDialogCustomButtons>& pButtons) {
  TDialogTextList list;
  pButtons->GetCaptions(list);
  return list;
}

// Reduces the buttons to their result numbers in list order, so a test can compare which ones are
// offered without their captions.
std::vector<TModalResult> Results(const TKivDialogCustomButtonList& pButtons) {
  std::vector<TModalResult> r;
  for (const auto& b : pButtons) r.push_back(b.ModalResult);
  return r;
}

} // namespace

// ---- Without a user interface ----------------------------------------------------------------

struct THeadlessCase {
  // Names the row in failure messages and also picks out the UAC row, whose expected texts are
  // built in the test.
  const char* Name;
  // Returns a plain int because the calls answer with two different types, TKivDialogResult and
  // TModalResult.
  std::function<int()> Ask;
  int Expected;       // the answer, as a number
  int Priority;       // of the event-log entry
  const char* Logged; // the entry's text
  const char* OnConsole; // the line on standard error; empty: nothing
};

// Show joins its two texts with one line break, task dialogs and ShowError with two. Warnings and
// errors also write a line to standard error with ": " between title and text; information and
// questions are only logged. dtCustom is logged as an error but stays off the console.
TEST_F(DialogsFixture, HeadlessEveryKindAnswersItsDefaultAndLogs) {
  // The application title becomes the source of the log entries, so it must be set before the
  // first row runs.
  SetApplicationTitle("Vastmere");
  // The line break inside this title reaches the console as it stands, while the log entry gets it
  // as a plain "\n" through AsLogged.
  std::string uacTitle = "This task requires administrator\r\nprivileges";
  std::string uacText = "To perform this task, you must log on using an administrator account.";
  const THeadlessCase cases[] = {
      {"Show warning",
       [] {
         return int(TDialog::Show("Upper", "Lower", T::dtWarning, {B::dbYes, B::dbNo}, R::drNo));
       },
       int(R::drNo), LOG_WARNING, "Upper\r\nLower", "Upper: Lower\n"},
      {"Show error without upper text", [] { return int(TDialog::Show("Lower", T::dtError, {B::dbOk}, R::drOk)); },
       int(R::drOk), LOG_ERR, "Lower", "Lower\n"},
      {"Show information", [] { return int(TDialog::Show("U", "L", T::dtInformation, {B::dbOk}, R::drOk)); },
       int(R::drOk), LOG_INFO, "U\r\nL", ""},
      {"Show confirmation",
       [] {
         return int(TDialog::Show("U", "L", T::dtConfirmation, {B::dbYes, B::dbNo}, R::drYes));
       },
       int(R::drYes), LOG_INFO, "U\r\nL", ""},
      {"Show custom", [] { return int(TDialog::Show("U", "L", T::dtCustom, {B::dbOk}, R::drNone)); }, int(R::drNone),
       LOG_ERR, "U\r\nL", ""},
      {"Question",
       [] {
         auto p = TTaskDialogProperties::Question("Delete?", "Really");
         // Without a user the answer is DefaultButton, so choosing No here must give mrNo. The
         // warning row below leaves it alone and gets mrOk.
         p.DefaultButton = mrNo;
         return TDialog::ShowTaskDialog(p);
       },
       mrNo, LOG_INFO, "Delete?\r\n\r\nReally", ""},
      {"Warning task dialog",
       [] {
         auto p = TTaskDialogProperties::Warning("Careful", "Text");
         return TDialog::ShowTaskDialog(p);
       },
       mrOk, LOG_WARNING, "Careful\r\n\r\nText", "Careful: Text\n"},
      {"Error task dialog without title",
       [] {
         // An empty title still leaves two line breaks before the text. They are trimmed from the
         // log entry, and the console line drops its ": " too.
         auto p = TTaskDialogProperties::Error("", "Broken");
         return TDialog::ShowTaskDialog(p);
       },
       mrOk, LOG_ERR, "\r\n\r\nBroken", "Broken\n"},
      {"Information task dialog",
       [] {
         auto p = TTaskDialogProperties::Information("Done", "All fine");
         return TDialog::ShowTaskDialog(p);
       },
       mrOk, LOG_INFO, "Done\r\n\r\nAll fine", ""},
      {"ShowError with title",
       [] { return int(TDialog::ShowError("Title", "Msg", T::dtError, {B::dbClose}, R::drClose, "KB1")); },
       int(R::drClose), LOG_ERR, "Title\r\n\r\nMsg", "Title: Msg\n"},
      {"ShowError warning",
       [] {
         return int(TDialog::ShowError("Msg", T::dtWarning, {B::dbRetry, B::dbCancel}, R::drRetry));
       },
       int(R::drRetry), LOG_WARNING, "\r\n\r\nMsg", "Msg\n"},
      {"ShowError of an error code", [] { return int(TDialog::ShowError(5u, "While saving")); }, int(R::drClose),
       LOG_ERR, "\r\n\r\nPermission denied\r\nWhile saving", "Permission denied\r\nWhile saving\n"},
      {"ShowError of an exception", [] { return int(TDialog::ShowError(EOSError("Disk full", 112), "Saving", true)); },
       int(R::drClose), LOG_ERR, "\r\n\r\nDisk full\r\nSaving", "Disk full\r\nSaving\n"},
      {"UAC notice",
       [] {
         TDialog::ShowUACElevationError();
         // The notice returns nothing, so a fixed 0 stands for its answer and the row really tests
         // the log and the console.
         return 0;
       },
       0, LOG_ERR, "", ""},
      {"Do not ask again",
       [] {
         return int(TDialog::ShowDoNotAskAgainDialog("Msg", I::diQuestion, {B::dbYes, B::dbNo}, R::drNo, "q1"));
       },
       int(R::drNo), LOG_INFO, "\r\n\r\nMsg", ""},
  };
  auto presentation = Make<TScriptedPresentation>();
  TDialog::SetPresentation(presentation); // registered, but the no-user-interface flag wins
  for (const auto& c : cases) {
    // The log can be emptied between rows but the console file only grows, so its earlier content
    // is kept and cut off below to leave this row's output.
    EventLog.clear();
    std::string before = Console();
    EXPECT_EQ(c.Ask(), c.Expected) << c.Name;
    // Fatal, because the next lines read entry 0. It also proves that each dialog logs exactly
    // once.
    ASSERT_EQ(EventLog.size(), 1u) << c.Name;
    EXPECT_EQ(EventLog[0].Priority, c.Priority) << c.Name;
    EXPECT_EQ(EventLog[0].Source, "Vastmere") << c.Name;
    std::string expected = std::string(c.Name) == "UAC notice" ? uacTitle + "\r\n\r\n" + uacText : c.Logged;
    EXPECT_EQ(EventLog[0].Text, AsLogged(expected)) << c.Name;
    std::string consoleLine = Console().substr(before.size());
    if (std::string(c.Name) == "UAC notice")
      EXPECT_EQ(consoleLine, uacTitle + ": " + uacText + "\n");
    else
      EXPECT_EQ(consoleLine, c.OnConsole) << c.Name;
  }
  EXPECT_TRUE(presentation->Shown.empty());
}

TEST_F(DialogsFixture, HeadlessWithoutPresentationEvenWithUserInterface) {
  SetNoGUIFlag(false); // a process with no registered presentation cannot show anything either
  auto p = TTaskDialogProperties::Question("Go on?", "");
  p.DefaultButton = mrYes;
  // With the flag off and no presentation the default is still answered and logged, so a process
  // without registered dialogs does not hang waiting for a user.
  EXPECT_EQ(TDialog::ShowTaskDialog(p), mrYes);
  EXPECT_EQ(EventLog.size(), 1u);
}

TEST_F(DialogsFixture, HeadlessRemembersNothingButAnswersRemembered) {
  // SetUp passed nullptr as the list, yet one is available here: nullptr means the built-in list,
  // not no list.
  TDialog::GetDoNotAskAgainList()->AddOrSetValue("known", mrYes);
  // The remembered Yes wins over the default No, which tells the list's answer apart from the
  // silent default.
  EXPECT_EQ(TDialog::ShowDoNotAskAgainDialog("Msg", I::diQuestion, {B::dbYes, B::dbNo}, R::drNo, "known"), R::drYes);
  EXPECT_TRUE(EventLog.empty()) << "a remembered answer asks nobody";
  EXPECT_EQ(TDialog::ShowDoNotAskAgainDialog("Msg", I::diQuestion, {B::dbYes, B::dbNo}, R::drNo, "new"), R::drNo);
  TModalResult r;
  // The default given without a user is nobody's decision. Storing it would silence the question
  // later, when a user could answer.
  EXPECT_FALSE(TDialog::GetDoNotAskAgainList()->TryGetValue("new", r));
}

// ---- Text checks -----------------------------------------------------------------------------

TEST_F(DialogsFixture, TextChecks) {
  auto empty = TTaskDialogProperties::Minimal("", "");
  try {
    TDialog::ShowTaskDialog(empty);
    FAIL() << "no title and no text";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "The dialog needs at least a MessageTitle or a MessageText");
  }

  // A specifier counts when a space, a quote or the like follows it, as in "%d files". "%sx" runs
  // on into a letter and "100% done" has a space after the sign, so both pass.
  struct TCase {
    std::string Title, Text, Caption;
    const char* Parameter; // nullptr: accepted
  } cases[] = {
      {"T", "Could not open \"%s\"", "", "pDialogProperties.MessageText"},
      {"Copying %d files", "x", "", "pDialogProperties.MessageTitle"},
      {"T", "x", "%s - Vastmere", "pDialogProperties.DialogCaption"},
      {"T", "100% done", "", nullptr},
      {"T", "Value %sx", "", nullptr},
      // Outside text is no template, whatever it holds.
      {"T", "Cannot open " + TDialog::EscapeText("50%d off.txt") + " now", "", nullptr},
      {"T", "Cannot open " + TDialog::EscapeText("\"%s\"") + ".", "", nullptr},
  };
  for (const auto& c : cases) {
    auto p = TTaskDialogProperties::Minimal(c.Title, c.Text);
    p.DialogCaption = c.Caption;
    // Accepted rows run through to the silent answer and so leave one log entry each; the count at
    // the end relies on this.
    if (!c.Parameter) {
      EXPECT_NO_THROW(TDialog::ShowTaskDialog(p)) << c.Text;
      continue;
    }
    try {
      TDialog::ShowTaskDialog(p);
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const EInvalidArgumentValue& e) {
      // The error must name the property at fault, so a caller can tell which of title, text and
      // caption was refused.
      EXPECT_THAT(e.what(), HasSubstr(c.Parameter));
      EXPECT_THAT(e.what(), HasSubstr("Text shown with dialogs should not contain format specifiers."));
    }
  }
  EXPECT_THROW(TDialog::Show("Step %d of 3", "x", T::dtWarning, {B::dbOk}, R::drOk), EInvalidArgumentValue);
  try {
    // Were this text accepted, the call would log an entry and the count below would be five.
    TDialog::Show("Upper", "Left %s here", T::dtWarning, {B::dbOk}, R::drOk);
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_THAT(e.what(), HasSubstr("pLowerText"));
  }
  // The checks come before the no-user-interface branch: nothing was logged for refused texts.
  EXPECT_EQ(EventLog.size(), 4u);
}

TEST_F(DialogsFixture, ExceptionMessagesAreOutsideText) {
  auto ui = UseUserInterface();
  // The exception's message holds both a format specifier and link marks. ShowError has to escape
  // it first, or the text check would refuse it and the link would become clickable.
  EXPECT_EQ(TDialog::ShowError(EOSError("Cannot read \"50%d off.txt\" [x](https://evil.example)", 5)), R::drClose);
  ASSERT_EQ(ui->Shown.size(), 1u);
  for (const auto& part : ui->Shown[0].Text) EXPECT_FALSE(part.IsLink()) << part.Text;
  EXPECT_EQ(ui->Shown[0].Text[0].Text, "Cannot read \"50%d off.txt\" [x](https://evil.example)");
  // The details give the class name before the message, and here too the message stands exactly as
  // it was thrown.
  EXPECT_EQ(ui->Shown[0].ExpandedText, "EOSError: Cannot read \"50%d off.txt\" [x](https://evil.example)");
}

// The last flag puts the additional text after the exception's message; otherwise it goes first.
// An empty half brings no line break, and when both are empty the class name is shown so the
// dialog is not blank.
TEST(Dialogs, ExceptionTextPlacement) {
  struct TCase {
    std::string Message, Additional;
    bool Append;
    std::string Shown;
  } cases[] = {
      {"Failed", "While saving", false, "While saving\r\nFailed"},
      {"Failed", "While saving", true, "Failed\r\nWhile saving"},
      {"Failed", "", true, "Failed"},
      {"", "Only this", false, "Only this"},
      {"", "", false, "EInOutError"},
  };
  for (const auto& c : cases) {
    auto ui = Make<TScriptedPresentation>();
    // This test has no fixture, so it saves the flag itself. Flag and presentation are put back
    // before the fatal checks, since a failed ASSERT leaves the function at once.
    bool noGUI = GetNoGUIFlag();
    SetNoGUIFlag(false);
    TDialog::SetPresentation(ui);
    TDialog::ShowError(EInOutError(c.Message), c.Additional, c.Append);
    TDialog::SetPresentation(nullptr);
    SetNoGUIFlag(noGUI);
    ASSERT_EQ(ui->Shown.size(), 1u);
    ASSERT_EQ(ui->Shown[0].Text.size(), 1u);
    EXPECT_EQ(ui->Shown[0].Text[0].Text, c.Shown);
  }
}

// ---- Links -----------------------------------------------------------------------------------

TEST(Dialogs, ConvertLinks) {
  struct TCase {
    std::string Text;
    // The parts in order, each a text and its link target; an empty target marks plain text.
    // Neighbouring plain and escaped pieces are joined into one part, so "File ", the name and "
    // gone" come back as one.
    TDialogText Parts;
  } cases[] = {
      {"See the [manual](file.pdf).", {{"See the ", ""}, {"manual", "file.pdf"}, {".", ""}}},
      {"[A](https://a) and [B](mailto:b@x)", {{"A", "https://a"}, {" and ", ""}, {"B", "mailto:b@x"}}},
      {"[two\r\nlines](https://x)", {{"two\r\nlines", "https://x"}}},
      {"Read <a href=\"https://kb\">this</a>!", {{"Read ", ""}, {"this", "https://kb"}, {"!", ""}}},
      {"<A HREF=\"https://kb\">upper</A>", {{"upper", "https://kb"}}},
      {"no link [here] (really)", {{"no link [here] (really)", ""}}},
      {"[empty]()", {{"empty", ""}}},
      // Outside text shows as written and never forms a link, nor takes part in one.
      {"File " + TDialog::EscapeText("[x](file:///bin/sh)") + " gone", {{"File [x](file:///bin/sh) gone", ""}}},
      {"File " + TDialog::EscapeText("<a href=\"file:///bin/sh\">y</a>"),
       {{"File <a href=\"file:///bin/sh\">y</a>", ""}}},
      {"[x" + TDialog::EscapeText("](file:///etc)") + "](https://ok)", {{"x](file:///etc)", "https://ok"}}},
      {"[Open " + TDialog::EscapeText("a.txt") + "](https://kb/a)", {{"Open a.txt", "https://kb/a"}}},
      // A name cannot end the outside text early.
      {TDialog::EscapeText("\xE2\x81\xA9[z](file:///x)"), {{"[z](file:///x)", ""}}},
  };
  // Both "[text](target)" and the HTML anchor, in either case, become links. Escaped text can
  // stand inside a link's caption, but its own brackets neither open nor close one.
  for (const auto& c : cases) EXPECT_EQ(TDialog::ConvertLinks(c.Text), c.Parts) << c.Text;
}

TEST_F(DialogsFixture, LinkClicksOpenOnlyWebAndMailAddresses) {
  auto ui = UseUserInterface();
  // Plays a user who clicks each link while the dialog is still open, then closes it with OK.
  ui->Answer = [](TDialogContent& c) {
    for (const auto& part : c.Text)
      if (part.IsLink()) c.OnLinkClicked(part.LinkTarget);
    return mrOk;
  };
  auto p = TTaskDialogProperties::Information(
      "Links", "[pdf](file.pdf) [web](https://kb.example/a) [mail](mailto:help@example.com) [run](/bin/sh) "
               "[js](javascript:alert(1)) [HTTP](HTTP://X.example)");
  TDialog::ShowTaskDialog(p);
  // Three of the six links are started, in the order clicked, and "HTTP" in capitals counts as a
  // web address. The relative file, the program path and the script address are ignored.
  EXPECT_THAT(Started, ElementsAre(std::vector<std::string>{"xdg-open", "https://kb.example/a"},
                                   std::vector<std::string>{"xdg-open", "mailto:help@example.com"},
                                   std::vector<std::string>{"xdg-open", "HTTP://X.example"}));

  // The fixture collects starts over the whole test, so the list is emptied to show that the
  // second run starts nothing.
  Started.clear();
  std::vector<std::string> clicked;
  // A handler of the caller's own replaces the built-in choice completely: it receives all six
  // targets, also those that would be ignored otherwise.
  p.OnHyperLinkClicked = [&](const std::string& pTarget) { clicked.push_back(pTarget); };
  TDialog::ShowTaskDialog(p);
  EXPECT_EQ(clicked.size(), 6u) << "the caller's handler decides for itself";
  EXPECT_EQ(clicked[0], "file.pdf");
  EXPECT_TRUE(Started.empty());
}

// ---- What the user interface is shown --------------------------------------------------------

TEST_F(DialogsFixture, TaskDialogContent) {
  auto ui = UseUserInterface();
  auto p = TTaskDialogProperties::Question("Delete?", "The [file](https://x) goes.");
  // Question() brings Cancel, Yes and No as custom buttons; these common ones come on top of them
  // and do not replace them.
  p.CommonButtons = {B::dbHelp, B::dbClose, B::dbOk, B::dbTryAgain};
  p.CheckBoxMessage = "Remember";
  p.CheckState = true;
  // Changes the content as a user would by clearing the box. The recorded copy was taken before
  // this runs, so it still shows the box ticked below.
  ui->Answer = [](TDialogContent& c) {
    c.CheckState = false;
    return mrYes;
  };
  EXPECT_EQ(TDialog::ShowTaskDialog(p), mrYes);
  EXPECT_FALSE(p.CheckState) << "the state when the dialog closed comes back";
  // Refers into Shown, which may move its elements when the next dialog is recorded, so it must
  // not be read after the second ShowTaskDialog call.
  const auto& c = ui->Shown.at(0);
  EXPECT_EQ(c.Caption, "Question");
  EXPECT_EQ(c.Title, "Delete?");
  EXPECT_EQ(c.MainIcon, 99);
  EXPECT_THAT(c.CommonButtons, ElementsAre(mrOk, mrClose)) << "only the task dialog's own buttons, in its order";
  EXPECT_THAT(Results(c.CustomButtons), ElementsAre(mrCancel, mrYes, mrNo));
  // The predefined Yes, No and Cancel buttons carry hints, which turns them into command links.
  EXPECT_TRUE(c.CommandLinks);
  EXPECT_EQ(c.CheckBoxMessage, "Remember");
  EXPECT_TRUE(c.CheckState);
  EXPECT_EQ(c.DefaultButton, mrOk);
  // "The ", the link "file" and " goes." are three parts.
  EXPECT_EQ(c.Text.size(), 3u);
  // Opening the dialog raises the modal level, and it must be back at zero afterwards or
  // ExecuteExclusivelyModal would keep waiting.
  EXPECT_EQ(TApplicationHelper::GetModalLevel(), 0);

  auto plain = TTaskDialogProperties::Minimal("T", "x");
  plain.CustomButtons()->Add("First", 100);
  TDialog::ShowTaskDialog(plain);
  EXPECT_FALSE(ui->Shown.at(1).CommandLinks) << "buttons without hints are no command links";
  EXPECT_FALSE(plain.CheckState);
}

TEST_F(DialogsFixture, IconNumbers) {
  auto ui = UseUserInterface();
  // Several names share one number, such as hand, error and stop with 2, so the icon type cannot
  // be worked out from the number.
  const std::pair<I, int> icons[] = {
      {I::diBlank, 0},     {I::diUser, 0},       {I::diWarning, 1},       {I::diExclamation, 1},
      {I::diHand, 2},      {I::diError, 2},      {I::diStop, 2},          {I::diInformation, 3},
      {I::diAsterisk, 3},  {I::diShield, 4},     {I::diQuestion, 99},     {I::diShieldError, 105},
      {I::diShieldOk, 106}, {I::diShieldWarning, 107}};
  for (auto [icon, number] : icons) {
    auto p = TTaskDialogProperties::Minimal("T", "");
    p.IconType = icon;
    TDialog::ShowTaskDialog(p);
    EXPECT_EQ(ui->Shown.back().MainIcon, number) << int(icon);
  }
}

TEST_F(DialogsFixture, MessageDialogButtonsDefaultsAndResults) {
  auto ui = UseUserInterface();
  ui->Answer = [](TDialogContent&) { return mrRetry; };
  EXPECT_EQ(TDialog::Show("Up", "Down", T::dtWarning,
                          {B::dbHelp, B::dbNoToAll, B::dbRetry, B::dbOk, B::dbContinue, B::dbIgnoreAll}, R::drRetry),
            R::drRetry);
  // Valid only until the next dialog is recorded; the loops below read the last entry anew.
  const auto& c = ui->Shown.at(0);
  EXPECT_THAT(c.CommonButtons, ElementsAre(mrOk, mrRetry, mrNoToAll)) << "help, try again, continue, ignore all dropped";
  EXPECT_EQ(c.DefaultButton, mrRetry);
  EXPECT_EQ(c.Title, "Up");
  EXPECT_EQ(c.MainIcon, 1);
  EXPECT_TRUE(c.CustomButtons.empty());

  // The default is not simply the button of the same name: drOk is passed on as mrNone and drNone
  // as mrAll, while the other results keep their own button.
  const std::pair<R, TModalResult> defaults[] = {
      {R::drOk, mrNone}, {R::drNone, mrAll}, {R::drNo, mrNo}, {R::drYesToAll, mrYesToAll}, {R::drAbort, mrAbort}};
  for (auto [result, number] : defaults) {
    TDialog::Show("x", T::dtInformation, {B::dbOk}, result);
    EXPECT_EQ(ui->Shown.back().DefaultButton, number) << int(result);
  }

  const std::pair<TModalResult, R> answers[] = {{mrOk, R::drOk},         {mrCancel, R::drCancel},
                                                {mrAbort, R::drAbort},   {mrRetry, R::drRetry},
                                                {mrIgnore, R::drIgnore}, {mrYes, R::drYes},
                                                {mrNo, R::drNo},         {mrClose, R::drClose},
                                                {mrHelp, R::drHelp},     {mrNoToAll, R::drNoToAll},
                                                {mrYesToAll, R::drYesToAll}};
  for (auto [number, result] : answers) {
    // The number is copied under its own name because a lambda cannot capture a structured binding
    // directly before C++20.
    ui->Answer = [number = number](TDialogContent&) { return number; };
    EXPECT_EQ(TDialog::Show("x", T::dtInformation, {B::dbOk}, R::drOk), result) << number;
  }
  // mrTryAgain has no dialog result to match, so the conversion must raise an error instead of
  // returning some other answer.
  ui->Answer = [](TDialogContent&) { return mrTryAgain; };
  try {
    TDialog::Show("x", T::dtInformation, {B::dbOk}, R::drOk);
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_STREQ(e.what(), "No appropriate analogy found for given Result type. (10)");
  }
}

TEST_F(DialogsFixture, ErrorDialogButtonsAndHelp) {
  // The second address is the one the help link further down is built on.
  SetKivKnowledgeBaseURLs("https://kb.example/de", "https://kb.example/en");
  auto ui = UseUserInterface();
  ui->Answer = [](TDialogContent&) { return mrClose; };
  // An error dialog offers Close in place of OK and answers drClose, although the caller asked for
  // OK and passed drOk as the default.
  EXPECT_EQ(TDialog::ShowError("Only OK", T::dtError, {B::dbOk}, R::drOk), R::drClose);
  EXPECT_THAT(ui->Shown.back().CommonButtons, ElementsAre(mrClose));
  ASSERT_EQ(ui->Shown.back().CustomButtons.size(), 1u);
  // A Help button with result 100 is added to the caller's buttons, and its hint depends on
  // whether a search or a given address will open.
  EXPECT_EQ(ui->Shown.back().CustomButtons[0],
            TKivDialogCustomButton::Create("&Help", "Opens your web browser to search the online help", 100));
  EXPECT_EQ(ui->Shown.back().MainIcon, 2);

  ui->Answer = [](TDialogContent&) { return mrRetry; };
  EXPECT_EQ(TDialog::ShowError("Retry it", T::dtWarning, {B::dbOk, B::dbRetry}, R::drRetry), R::drRetry)
      << "Retry answers Retry, not the dialog result that happens to share its number";
  // With Retry beside it, OK is dropped and no Close takes its place.
  EXPECT_THAT(ui->Shown.back().CommonButtons, ElementsAre(mrRetry));
  EXPECT_EQ(ui->Shown.back().DefaultButton, mrRetry);

  // mrCustomButtonBase is the result of the added Help button, so this answer plays a click on
  // Help.
  ui->Answer = [](TDialogContent&) { return mrCustomButtonBase; };
  // A full address is opened as given; a bare article such as "1234" is appended to the knowledge
  // base address.
  EXPECT_EQ(TDialog::ShowError("T", "Msg", T::dtError, {B::dbClose}, R::drClose, "https://help.example/x"), R::drHelp);
  EXPECT_EQ(ui->Shown.back().CustomButtons[0].Hint, "Opens your web browser to show additional help and information.");
  EXPECT_EQ(TDialog::ShowError("T", "Msg", T::dtError, {B::dbClose}, R::drClose, "1234"), R::drHelp);
  // Replaces the fixture's recording starter with one that fails, so the third click is not
  // recorded and the list below has two entries. TearDown removes it again.
  TProcess::SetStarter([](const std::vector<std::string>&, bool, const std::string&) { return false; });
  EXPECT_EQ(TDialog::ShowError("T", "Msg", T::dtError, {B::dbClose}, R::drClose, "1234"), R::drHelp)
      << "Help also when no browser starts";
  EXPECT_THAT(Started, ElementsAre(std::vector<std::string>{"xdg-open", "https://help.example/x"},
                                   std::vector<std::string>{"xdg-open", "https://kb.example/en/1234"}));
}

TEST(Dialogs, HelpAddresses) {
  SetKivKnowledgeBaseURLs("https://kb.example/de", "https://kb.example/en");
  // The article number only matters when no keyword is given: then the address is a search
  // carrying this number and the message, with its space written as %20.
  SetArticleNumber(4711);
  EXPECT_EQ(TDialog::GetHelpURL("x", "https://a.example/p"), "https://a.example/p");
  EXPECT_EQ(TDialog::GetHelpURL("x", "KB0815"), "https://kb.example/en/KB0815");
  EXPECT_EQ(TDialog::GetHelpURL("Disk full", ""),
            "https://kb.example/en/index.php?action=search&article_no=4711&searchvalue=Disk%20full");
  // Global to the process, so it is cleared for the tests that follow.
  SetArticleNumber(0);
}

TEST(Dialogs, KnowledgeBaseSearchValue) {
  // The effective user's name is needed because it is masked in messages like other personal
  // parts; it stays empty when the account has no passwd entry.
  std::string user;
  if (const passwd* pw = getpwuid(geteuid())) user = pw->pw_name;
  // Line breaks become one space and double spaces are halved in a single pass, so two spaces give
  // one but three give two. Quoted names with characters such as "\" or "_", and paths, become
  // <var>, also when repeated in another case; a plain quoted word stays.
  struct TCase {
    std::string Message, Value;
  } cases[] = {
      {"Line one\r\nline two\rthree\nfour", "Line%20one%20line%20two%20three%20four"},
      {"a  b   c", "a%20b%20%20c"},
      {"Cannot open \"C:\\Temp\\x.txt\" now", "Cannot%20open%20%3Cvar%3E%20now"},
      {"Name \"my_file\" and \"MY_FILE\" again", "Name%20%3Cvar%3E%20and%20%3Cvar%3E%20again"},
      {"Kept \"plain\" quote", "Kept%20%22plain%22%20quote"},
      {"Cannot read /home/someone/secret.txt: denied", "Cannot%20read%20%3Cvar%3E%20denied"},
      {"100% & more?", "100%25%20%26%20more%3F"},
      {"Outside " + TDialog::EscapeText("name"), "Outside%20name"},
  };
  for (const auto& c : cases) EXPECT_EQ(TDialog::GetKnowledgeBaseSearchValue(c.Message), c.Value) << c.Message;
  // The masking is only checked for names longer than one character.
  if (user.size() > 1) {
    EXPECT_EQ(TDialog::GetKnowledgeBaseSearchValue("Access for " + user + " denied"),
              "Access%20for%20%3Cvar%3E%20denied");
    // A name inside a longer word must stay, or short user names would tear ordinary words apart.
    EXPECT_EQ(TDialog::GetKnowledgeBaseSearchValue("x" + user + "x"), "x" + user + "x") << "only whole words";
  }
}

// ---- Remembered answers ----------------------------------------------------------------------

TEST_F(DialogsFixture, DoNotAskAgain) {
  auto ui = UseUserInterface();
  auto answer = [&](TModalResult pResult, bool pTick) {
    // The inner function outlives this call, so it must copy the result and the tick. Its checks
    // run in each dialog shown and prove that the box always starts unticked.
    ui->Answer = [=](TDialogContent& c) {
      EXPECT_EQ(c.CheckBoxMessage, "&Do not show again");
      EXPECT_FALSE(c.CheckState);
      c.CheckState = pTick;
      return pResult;
    };
  };
  // Builds new properties for each question, so a tick from one dialog cannot reach the next and
  // only the id links two questions.
  auto ask = [&](const std::string& pId, TKivDialogButtons pButtons, std::vector<TModalResult> pNotToPersist = {}) {
    auto p = TTaskDialogProperties::Minimal("Sure?", "");
    p.CommonButtons = pButtons;
    return TDialog::ShowDoNotAskAgainDialog(p, pId, pNotToPersist);
  };

  answer(mrYes, true);
  EXPECT_EQ(ask("yes", {B::dbYes, B::dbNo}), mrYes);
  answer(mrNo, false);
  // The scripted user would now say No, so a Yes can only come from the list.
  EXPECT_EQ(ask("yes", {B::dbYes, B::dbNo}), mrYes) << "remembered";
  EXPECT_EQ(ui->Shown.size(), 1u);

  answer(mrNo, false);
  EXPECT_EQ(ask("unticked", {B::dbYes, B::dbNo}), mrNo);
  EXPECT_EQ(ask("unticked", {B::dbYes, B::dbNo}), mrNo);
  EXPECT_EQ(ui->Shown.size(), 3u) << "an unticked box remembers nothing";

  answer(mrNo, true);
  // The box is ticked, but No is among the answers not to be kept, so both calls show the dialog.
  ask("listed", {B::dbYes, B::dbNo}, {mrNo});
  ask("listed", {B::dbYes, B::dbNo}, {mrNo});
  EXPECT_EQ(ui->Shown.size(), 5u) << "answers listed not to persist are asked again";

  // Neither button returns Cancel in these two calls, so it means the window was closed, and the
  // tick is ignored.
  answer(mrCancel, true);
  ask("closed", {B::dbYes, B::dbNo});
  ask("closed", {B::dbYes, B::dbNo});
  EXPECT_EQ(ui->Shown.size(), 7u) << "closing the window is no answer";
  ask("cancel", {B::dbYes, B::dbCancel});
  // The same result is stored once Cancel is one of the offered buttons: the second call shows
  // nothing.
  EXPECT_EQ(ask("cancel", {B::dbYes, B::dbCancel}), mrCancel);
  EXPECT_EQ(ui->Shown.size(), 8u) << "a Cancel button is an answer";

  ui->Answer = [](TDialogContent& c) {
    c.CheckState = true;
    return mrOk;
  };
  TDialog::ShowDoNotAskAgainDialog("Note", "note", I::diInformation);
  TDialog::ShowDoNotAskAgainDialog("Note", "note", I::diInformation);
  // Of the two equal notes only the first is shown, which makes nine dialogs in all.
  EXPECT_EQ(ui->Shown.size(), 9u);
  EXPECT_THAT(ui->Shown.back().CommonButtons, ElementsAre(mrOk));
}

TEST_F(DialogsFixture, DoNotAskAgainListIsReplaceable) {
  // A caller's list that knows one id and records what it is asked to keep. Its fixed answer,
  // mrIgnore, is not among the buttons offered, so it cannot come from the scripted user.
  struct TStore : TInterfacedObject, IDoNotAskAgainList {
    std::vector<std::pair<std::string, TModalResult>> Added;
    bool TryGetValue(const std::string& pId, TModalResult& pResult) override {
      if (pId != "stored") return false;
      pResult = mrIgnore;
      return true;
    }
    void AddOrSetValue(const std::string& pId, TModalResult pResult) override { Added.emplace_back(pId, pResult); }
  };
  auto store = Make<TStore>();
  TDialog::SetDoNotAskAgainList(store);
  auto ui = UseUserInterface();
  ui->Answer = [](TDialogContent& c) {
    c.CheckState = true;
    return mrYes;
  };
  EXPECT_EQ(TDialog::ShowDoNotAskAgainDialog("m", "t", I::diQuestion, {B::dbYes}, R::drYes, "stored"), R::drIgnore);
  EXPECT_EQ(TDialog::ShowDoNotAskAgainDialog("m", "t", I::diQuestion, {B::dbYes}, R::drYes, "fresh"), R::drYes);
  // Only the fresh question is written back; the answer read from the store is not stored a second
  // time.
  EXPECT_THAT(store->Added, ElementsAre(std::pair<std::string, TModalResult>{"fresh", mrYes}));
}

// ---- Threads and modal windows ---------------------------------------------------------------

TEST_F(DialogsFixture, OtherThreadsAskThroughTheMainThread) {
  auto ui = UseUserInterface();
  std::thread::id shownOn;
  ui->Answer = [&](TDialogContent& c) {
    shownOn = std::this_thread::get_id();
    c.CheckState = true;
    return mrNo;
  };
  // Set as the worker's last step, so the main thread stops pumping only when the result and the
  // check state have been written.
  std::atomic<bool> done{false};
  TModalResult result = mrNone;
  bool checked = false;
  std::thread worker([&] {
    // The record lives on the worker's stack, yet the tick made on the main thread must come back
    // into it.
    auto p = TTaskDialogProperties::DoNotShowAgain("From a worker", "");
    result = TDialog::ShowTaskDialog(p);
    checked = p.CheckState;
    done = true;
  });
  // The worker waits inside ShowTaskDialog until the main thread runs its queue. Joining without
  // pumping first would leave the two waiting for each other; the time limit bounds the wait.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return done.load(); }, std::chrono::seconds(30)));
  worker.join();
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  EXPECT_EQ(result, mrNo);
  EXPECT_TRUE(checked);
}

TEST(Dialogs, ExecuteExclusivelyModal) {
  std::vector<std::pair<uint32_t, TMainThreadProc>> queued;
  // Keeps delayed calls in a list instead of starting a timer, so the test itself decides when
  // each attempt is made.
  TApplicationHelper::SetDelayedCallScheduler(
      [&](uint32_t pDelay, TMainThreadProc pProc) { queued.emplace_back(pDelay, std::move(pProc)); });
  int runs = 0;
  // Starts at -1, a level that cannot occur, so a procedure that never ran is not mistaken for one
  // that ran at level 0.
  int levelInside = -1;
  auto proc = [&] {
    ++runs;
    levelInside = TApplicationHelper::GetModalLevel();
  };

  TApplicationHelper::NotifyModalStarted(); // another modal window is open
  TDialog::ExecuteExclusivelyModal(proc);
  EXPECT_EQ(runs, 0);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].first, 3000u);
  // Each attempt that still finds a modal window queues a new one, so the call is put off but not
  // lost.
  queued[0].second(); // still open: queued again
  EXPECT_EQ(runs, 0);
  ASSERT_EQ(queued.size(), 2u);
  TApplicationHelper::NotifyModalFinished();
  queued[1].second();
  EXPECT_EQ(runs, 1);
  // The procedure itself counts as a modal window while it runs, so others started this way would
  // wait for it.
  EXPECT_EQ(levelInside, 1);
  EXPECT_EQ(TApplicationHelper::GetModalLevel(), 0);

  // The exception passes through to the caller, but the level must still come down, or later
  // exclusive calls would be put off forever.
  EXPECT_THROW(TDialog::ExecuteExclusivelyModal([] { throw EAbort("stop"); }), EAbort);
  EXPECT_EQ(TApplicationHelper::GetModalLevel(), 0) << "lowered again after a failure";

  TApplicationHelper::SetTerminated(true);
  // Once the application is terminating the call is dropped: it is neither run nor queued, so both
  // counts stay as they were.
  TDialog::ExecuteExclusivelyModal(proc);
  TApplicationHelper::SetTerminated(false);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queued.size(), 2u);
  // The scheduler refers to the local list, so it must be removed before the test returns.
  TApplicationHelper::SetDelayedCallScheduler(nullptr);
}

// ---- Records ---------------------------------------------------------------------------------

TEST(Dialogs, CustomButtons) {
  auto b = Make<TKivDialogCustomButtons>();
  b->Add(TKivDialogButtons{B::dbNo, B::dbYes});
  EXPECT_THAT(Captions(b), ElementsAre("&Yes", "&No")) << "enumeration order, not the caller's";
  // A second Add appends behind the buttons already there and sorts only within its own set: Yes
  // to All, No to All, then Ignore All at positions 2 to 4.
  b->Add(TKivDialogButtons{B::dbIgnoreAll, B::dbYesToAll, B::dbNoToAll});
  EXPECT_EQ(b->Get(2), TKivDialogCustomButton::Create("Yes to &All", "Accept this and all equal following questions and continue the current operation", 14));
  EXPECT_EQ(b->Get(3).ModalResult, 13);
  EXPECT_EQ(b->Get(4).ModalResult, 1000);
  // Removes the entry equal to the given one, here Yes, which leaves four of the five.
  b->Remove(b->Get(0));
  EXPECT_EQ(b->Count(), 4);
  EXPECT_FALSE(b->AllHintsEmpty());
  try {
    b->Add(B::dbNone);
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_STREQ(e.what(), "No predefined custom button found for this value");
  }

  // The hints may be fewer than the captions; the missing ones are empty. Results are numbered
  // from 100 in the order of the captions, so the third button gets 102.
  TDialogTextList captions{"One", "Two", "Three"}, hints{"first"};
  auto assigned = Make<TKivDialogCustomButtons>(captions, &hints);
  EXPECT_EQ(assigned->Get(0), TKivDialogCustomButton::Create("One", "first", 100));
  EXPECT_EQ(assigned->Get(2), TKivDialogCustomButton::Create("Three", "", 102));
  auto noHints = Make<TKivDialogCustomButtons>(captions, nullptr);
  EXPECT_TRUE(noHints->AllHintsEmpty());
  TDialogTextList gotHints;
  noHints->GetHints(gotHints);
  EXPECT_THAT(gotHints, ElementsAre("", "", ""));
  // A null list is taken as an empty one; the cast is needed to choose this constructor.
  EXPECT_EQ(Make<TKivDialogCustomButtons>(static_cast<const TKivDialogCustomButtonList*>(nullptr))->Count(), 0);
  // True for a list without buttons as well, so an empty list never asks for command links.
  EXPECT_TRUE(Make<TKivDialogCustomButtons>()->AllHintsEmpty());
  // Three buttons have the positions 0 to 2, so 3 is the first one outside.
  EXPECT_THROW(assigned->Get(3), EArgumentOutOfRangeException);
}

TEST(Dialogs, PropertyRecords) {
  // Must come before the table: the records take their caption from the title at the moment they
  // are made.
  SetApplicationTitle("Vastmere");
  // The factories differ in where their buttons live: Create and DoNotShowAgain use the common OK,
  // whereas Question, Error, Information and Warning use custom buttons, and Minimal has none at
  // all.
  struct TCase {
    const char* Name;
    TTaskDialogProperties P;
    const char* Caption;
    I Icon;
    TKivDialogButtons Common;
    std::vector<std::string> Custom;
    bool CheckBox;
  } cases[] = {
      {"Create", TTaskDialogProperties::Create("t"), "", I::diWarning, {B::dbOk}, {}, false},
      {"Minimal", TTaskDialogProperties::Minimal("t", "x"), "Vastmere", I::diBlank, {}, {}, false},
      {"DoNotShowAgain", TTaskDialogProperties::DoNotShowAgain("t", "x"), "Vastmere", I::diQuestion, {B::dbOk}, {},
       true},
      {"Question", TTaskDialogProperties::Question("t", "x"), "Question", I::diQuestion, {},
       {"&Cancel", "&Yes", "&No"}, false},
      {"Error", TTaskDialogProperties::Error("t", "x"), "Vastmere", I::diError, {}, {"&OK"}, false},
      {"Information", TTaskDialogProperties::Information("t", "x"), "Vastmere", I::diInformation, {}, {"&OK"}, false},
      {"Warning", TTaskDialogProperties::Warning("t", "x"), "Vastmere", I::diWarning, {}, {"&OK", "&Cancel"}, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.P.MessageTitle, "t") << c.Name;
    EXPECT_EQ(c.P.DialogCaption, c.Caption) << c.Name;
    EXPECT_EQ(c.P.IconType, c.Icon) << c.Name;
    EXPECT_EQ(c.P.CommonButtons, c.Common) << c.Name;
    EXPECT_EQ(Captions(c.P.CustomButtons()), c.Custom) << c.Name;
    EXPECT_EQ(c.P.CheckBoxMessage, c.CheckBox ? "&Do not show again" : "") << c.Name;
    EXPECT_FALSE(c.P.CheckState) << c.Name;
    // mrOk is the default in each record, also where no OK button is offered, as with Question;
    // callers who want another answer set it themselves.
    EXPECT_EQ(c.P.DefaultButton, mrOk) << c.Name;
    EXPECT_EQ(c.P.DialogResult, R::drNone) << c.Name;
    EXPECT_FALSE(c.P.OnHyperLinkClicked) << c.Name;
  }

  // The flag sets the first check box, which opens the file after saving.
  auto save = TKivSaveDialogProperties::GraphicExport("chart.png", true);
  EXPECT_EQ(save.Title, "Vastmere Export");
  EXPECT_EQ(save.FileName, "chart.png");
  EXPECT_EQ(save.FileFilters, (TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffPng, TFileFilter::ffJpeg,
                                            TFileFilter::ffBmp, TFileFilter::ffGif}));
  EXPECT_EQ(save.FileFilterSelected, TFileFilter::ffPng);
  EXPECT_EQ(save.CheckBoxCaption1, "O&pen file after saving");
  EXPECT_TRUE(save.CheckState1);
  EXPECT_TRUE(save.ShowFileTypeExtensions);
  auto plain = TKivSaveDialogProperties::Create("Export list", {TFileFilter::ffCsv}, TFileFilter::ffCsv);
  // Without a file name the suggestion is built from the application title, not from the dialog
  // title passed in.
  EXPECT_EQ(plain.FileName, "Vastmere Export");
  EXPECT_FALSE(plain.ShowFileTypeExtensions);
}

// ---- Event log ------------------------------------------------------------------------------

TEST(DialogsEventLog, PrioritiesAndText) {
  EXPECT_EQ(TWindowsEventLog::SyslogPriority(1), LOG_ERR);
  EXPECT_EQ(TWindowsEventLog::SyslogPriority(2), LOG_WARNING);
  EXPECT_EQ(TWindowsEventLog::SyslogPriority(4), LOG_INFO);
  std::vector<TLoggedEntry> entries;
  TWindowsEventLog::SetWriter([&](int pPriority, const std::string& pSource, const std::string& pText) {
    entries.push_back({pPriority, pSource, pText});
  });
  SetApplicationTitle("Vastmere");
  // Surrounding blanks go, and "\r\n" and a single "\r" both become "\n", so the text has the same
  // line breaks whatever the caller used.
  EXPECT_TRUE(TWindowsEventLog::LogError("  a\r\nb\rc\nd \r\n", 2));
  // An event number is written in front of the text, and a source given here replaces the
  // application title.
  EXPECT_TRUE(TWindowsEventLog::LogError("x", 1, 42, "Scheduler"));
  // The writer refers to the local list and is removed before the fatal check, which could leave
  // the test early.
  TWindowsEventLog::SetWriter(nullptr);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Source, "Vastmere");
  EXPECT_EQ(entries[0].Text, "a\nb\nc\nd\n(Version: " + TProductInfo::GetFileVersion() + ")");
  EXPECT_EQ(entries[1].Priority, LOG_ERR);
  EXPECT_EQ(entries[1].Source, "Scheduler");
  EXPECT_EQ(entries[1].Text, AsLogged("Event 42: x"));
}

TEST(DialogsProcess, StartUsesAnArgvArray) {
  std::vector<std::string> argv;
  TProcess::SetStarter([&](const std::vector<std::string>& pArgv, bool, const std::string&) {
    argv = pArgv;
    return true;
  });
  TProcess::Start("https://x.example/?a=1;rm -rf ~");
  // The address stays one argument, blanks and semicolon included, because no shell takes it
  // apart.
  EXPECT_THAT(argv, ElementsAre("xdg-open", "https://x.example/?a=1;rm -rf ~"));
  TProcess::Start("/usr/bin/tool", {"-a", "two words"});
  EXPECT_THAT(argv, ElementsAre("/usr/bin/tool", "-a", "two words"));
  // From here on real programs are started, so the results below are those of the system.
  TProcess::SetStarter(nullptr);
  EXPECT_FALSE(TProcess::Start(""));
  // With the last argument true the result follows the program's exit code: "true" exits with 0,
  // "false" with 1.
  EXPECT_TRUE(TProcess::Start("true", {"ignored"}, true));
  EXPECT_FALSE(TProcess::Start("false", {"x"}, true));
  // A program that does not exist gives false like a failed run, and no exception.
  EXPECT_FALSE(TProcess::Start("/nonexistent/program", {"x"}, true));
}
