/*
 * Shows messages and questions through a registered presentation or, when the GUI is off or none
 * is registered, writes them to the event log and answers with the default button. Texts are
 * checked for format placeholders, turned into a TDialogContent and handed to RunPresentation,
 * which shows them on the main thread and brings the modal result back. One table of pairs
 * converts between modal and dialog results. Text from outside has to pass through EscapeText
 * before it is joined to a message, because the placeholder check and the link search recognise it
 * by those marks.
 */
#include "lib/core/Kiv.UI.Dialogs.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Console.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.Links.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <future>

namespace kiv {

namespace {

// Outside text sits between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE: invisible, right for
// names in either writing direction, and a boundary the link and template checks can see.
constexpr std::string_view kIsolateOpen = "\xE2\x81\xA8";
constexpr std::string_view kIsolateClose = "\xE2\x81\xA9";
// Fill byte for masked text. It equals none of the brackets, quotes or tag letters in the link
// pattern, and one fill byte stands for one source byte, so offsets found in the masked copy hold
// in the source too.
constexpr char kMasked = '\x01';

// Matches the UTF-8 bytes E2 81 A6 to E2 81 A9, U+2066 to U+2069: the three isolate openers and
// their closing mark. The index must not exceed the text's size, or the unsigned subtraction would
// wrap.
bool IsIsolateMark(std::string_view pText, size_t i) {
  return pText.size() - i >= 3 && static_cast<unsigned char>(pText[i]) == 0xE2 &&
         static_cast<unsigned char>(pText[i + 1]) == 0x81 &&
         (static_cast<unsigned char>(pText[i + 2]) >= 0xA6 && static_cast<unsigned char>(pText[i + 2]) <= 0xA9);
}

// The text with every byte of outside text (marks included) replaced by pFill; with an empty
// pFill each outside span becomes pSpanReplacement instead.
std::string MaskOutsideText(std::string_view pText, char pFill, std::string_view pSpanReplacement = {}) {
  std::string r;
  r.reserve(pText.size());
  // Counts open spans, so a nested opening mark needs its own closing mark before the text counts
  // as the program's again. A closing mark met at depth 0 is copied like ordinary text.
  int depth = 0;
  for (size_t i = 0; i < pText.size();) {
    if (pText.substr(i, 3) == kIsolateOpen || (depth > 0 && pText.substr(i, 3) == kIsolateClose)) {
      bool opening = pText.substr(i, 3) == kIsolateOpen;
      // A mark is three bytes long, so three fill bytes keep the length unchanged. Without a fill,
      // just the outermost opening mark writes the replacement: a span between "a" and "c",
      // replaced by "_", gives "a_c", however many spans are nested inside.
      if (pFill != 0)
        r.append(3, pFill);
      else if (opening && depth == 0)
        r += pSpanReplacement;
      depth += opening ? 1 : -1;
      i += 3;
      continue;
    }
    if (depth > 0) {
      if (pFill != 0) r += pFill;
    } else {
      r += pText[i];
    }
    ++i;
  }
  return r;
}

// Throws when the program's own text still holds a format placeholder, usually a sign that
// formatting was forgotten. Escaped text may contain one, a file name with "%s" for instance. The
// "_" left for a span keeps a "%" before it and a "d" after it from meeting as "%d".
void CheckText(std::string_view pText, std::string_view pParameterName) {
  if (ContainsFormatPlaceholder(MaskOutsideText(pText, 0, "_")))
    throw EInvalidArgumentValue(pParameterName, pText,
                                "Text shown with dialogs should not contain format specifiers.");
}

// The task dialog's main-icon numbers.
int MainIconOf(TKivDialogIcon pIcon) {
  // Several icons share a number, so the mapping cannot be reversed. An icon not listed here gives
  // 0.
  switch (pIcon) {
    case TKivDialogIcon::diWarning:
    case TKivDialogIcon::diExclamation: return 1;
    case TKivDialogIcon::diHand:
    case TKivDialogIcon::diError:
    case TKivDialogIcon::diStop: return 2;
    case TKivDialogIcon::diInformation:
    case TKivDialogIcon::diAsterisk: return 3;
    case TKivDialogIcon::diShield: return 4;
    case TKivDialogIcon::diQuestion: return 99;
    case TKivDialogIcon::diShieldError: return 105;
    case TKivDialogIcon::diShieldOk: return 106;
    case TKivDialogIcon::diShieldWarning: return 107;
    default: return 0;
  }
}

// Gives the same numbers as going through IconOf and the overload above, for example 99 for a
// confirmation either way. Keep the three switches in step when a type is added.
int MainIconOf(TKivDialogType pType) {
  switch (pType) {
    case TKivDialogType::dtWarning: return 1;
    case TKivDialogType::dtError: return 2;
    case TKivDialogType::dtInformation: return 3;
    case TKivDialogType::dtConfirmation: return 99;
    default: return 0;
  }
}

// Lets ShowErrorDialog, which is given a dialog type, fill a task dialog record, which holds an
// icon. The headless branch of ShowTaskDialog later reads the severity back from that icon.
TKivDialogIcon IconOf(TKivDialogType pType) {
  switch (pType) {
    case TKivDialogType::dtWarning: return TKivDialogIcon::diWarning;
    case TKivDialogType::dtError: return TKivDialogIcon::diError;
    case TKivDialogType::dtInformation: return TKivDialogIcon::diInformation;
    case TKivDialogType::dtConfirmation: return TKivDialogIcon::diQuestion;
    default: return TKivDialogIcon::diBlank;
  }
}

// Pairs a member of a button set with the modal result its button returns.
struct TButtonNumber {
  TKivDialogButton Button;
  TModalResult ModalResult;
};
// The task dialog's standard buttons; other members are ignored there.
constexpr TButtonNumber kTaskDialogButtons[] = {
    {TKivDialogButton::dbOk, mrOk},         {TKivDialogButton::dbYes, mrYes},
    {TKivDialogButton::dbNo, mrNo},         {TKivDialogButton::dbCancel, mrCancel},
    {TKivDialogButton::dbRetry, mrRetry},   {TKivDialogButton::dbClose, mrClose}};
// The message dialog's buttons; help, try again, continue and ignore all have none there.
constexpr TButtonNumber kMessageDialogButtons[] = {
    {TKivDialogButton::dbOk, mrOk},           {TKivDialogButton::dbCancel, mrCancel},
    {TKivDialogButton::dbAbort, mrAbort},     {TKivDialogButton::dbRetry, mrRetry},
    {TKivDialogButton::dbIgnore, mrIgnore},   {TKivDialogButton::dbYes, mrYes},
    {TKivDialogButton::dbNo, mrNo},           {TKivDialogButton::dbClose, mrClose},
    {TKivDialogButton::dbYesToAll, mrYesToAll}, {TKivDialogButton::dbNoToAll, mrNoToAll}};

// Pairs a dialog result with its modal result; the table below is searched in both directions, so
// neither column may hold a value twice.
struct TResultNumber {
  TKivDialogResult Result;
  TModalResult ModalResult;
};
// Try Again, Continue and Ignore All have no row. Their modal results become drNone in
// ModalResultToDialogResult and raise an exception in Show.
constexpr TResultNumber kResultNumbers[] = {
    {TKivDialogResult::drOk, mrOk},         {TKivDialogResult::drCancel, mrCancel},
    {TKivDialogResult::drAbort, mrAbort},   {TKivDialogResult::drRetry, mrRetry},
    {TKivDialogResult::drIgnore, mrIgnore}, {TKivDialogResult::drYes, mrYes},
    {TKivDialogResult::drNo, mrNo},         {TKivDialogResult::drClose, mrClose},
    {TKivDialogResult::drHelp, mrHelp},     {TKivDialogResult::drNoToAll, mrNoToAll},
    {TKivDialogResult::drYesToAll, mrYesToAll}};

template <size_t N>
std::vector<TModalResult> ButtonNumbers(TKivDialogButtons pButtons, const TButtonNumber (&pTable)[N]) {
  // Walks the table and not the set, so the results come out in table order, and a button without
  // a row is dropped silently. With the task dialog's table, {dbNo, dbAbort, dbOk} gives mrOk,
  // mrNo.
  std::vector<TModalResult> r;
  for (const auto& b : pTable)
    if (pButtons.Contains(b.Button)) r.push_back(b.ModalResult);
  return r;
}

// This is a momentary answer: the presentation can be replaced right after the check, which is why
// RunPresentation looks again.
bool UseHeadlessForm() { return GetNoGUIFlag() || !TDialog::GetPresentation(); }

void WriteHeadless(std::string_view pConsoleLine, bool pToConsole, std::string_view pEventText,
                   uint16_t pEventType) {
  // Standard error, not standard output: the output of a command-line run stays the run's own.
  if (pToConsole) TConsole::WriteError(pConsoleLine);
  // Written whether or not the console got a line; the severity travels in pEventType.
  TWindowsEventLog::LogError(pEventText, pEventType);
}

// Shows the content on the main thread with the application's modal level raised meanwhile.
TModalResult RunPresentation(TDialogContent& pContent) {
  // On the main thread the presentation works on pContent itself. From another thread it gets a
  // copy, of which just the check state is brought back.
  TModalResult result = mrNone;
  auto run = [&] {
    // Fetched again because it may have been removed since UseHeadlessForm was asked. The local
    // reference also holds on to this presentation if another one is registered while the dialog
    // is open.
    Ref<IDialogPresentation> presentation = TDialog::GetPresentation();
    if (!presentation) {
      result = pContent.DefaultButton;
      return;
    }
    // Must be paired with NotifyModalFinished below. The catch between them turns a failed dialog
    // into mrNone, so the level is lowered on that path as well.
    TApplicationHelper::NotifyModalStarted();
    try {
      result = presentation->Execute(pContent);
    } catch (const std::exception& e) {
      TDebug::LogMessageAndException("TDialog: the dialog could not be shown", &e);
      result = mrNone;
    }
    TApplicationHelper::NotifyModalFinished();
  };
  // The main thread has to show the dialog directly: queueing it and then waiting would block the
  // very thread that serves the queue.
  if (IsMainThread()) {
    run();
    return result;
  }
  // Another thread waits for the answer while the main thread's own loop shows the question: a
  // modal loop inside a call the thread waits for would hold every other main-thread call (the
  // progress of the operation asking, say) behind it until the user answers.
  auto answer = std::make_shared<std::promise<std::pair<TModalResult, bool>>>();
  // The promise sits behind a shared pointer because std::promise cannot be copied, while the
  // queued lambda and the callback made from it each need to hold it.
  std::future<std::pair<TModalResult, bool>> answered = answer->get_future();
  // The content is captured by value, and Open may return before the user has answered. The answer
  // arrives through the callback and not through Open's return.
  TMainThreadQueue::Queue([answer, content = pContent] {
    // Lets just the first answer through. If Open calls the callback and then throws, the handler
    // below calls it again; without this flag the modal level would drop twice and the second
    // set_value would throw std::future_error.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto give = [answer, once](TModalResult pResult, bool pCheckState) {
      if (once->exchange(true)) return;
      TApplicationHelper::NotifyModalFinished();
      answer->set_value({pResult, pCheckState});
    };
    Ref<IDialogPresentation> presentation = TDialog::GetPresentation();
    // Raised before the check for a missing presentation, because give lowers the level on all
    // paths, including that one.
    TApplicationHelper::NotifyModalStarted();
    if (!presentation) return give(content.DefaultButton, content.CheckState);
    try {
      presentation->Open(content, give);
    } catch (const std::exception& e) {
      // A presentation that fails to open still has to produce an answer, or the asking thread
      // would go on waiting.
      TDebug::LogMessageAndException("TDialog: the dialog could not be shown", &e);
      give(mrNone, content.CheckState);
    }
  });
  // Blocks the asking thread until give has run. The local pointer keeps the promise alive, so a
  // presentation that merely drops the callback does not end this wait: it has to call it for
  // every way its dialog can close.
  const auto [chosen, checked] = answered.get();
  pContent.CheckState = checked;
  return chosen;
}

// The URL test of the file services: a scheme of two or more letters or digits and a colon
// followed by a character that may start an address, or "file:\\".
bool IsURL(std::string_view pText) {
  // A colon in second place marks a drive path such as "C:\dir", which is no address.
  if (pText.size() <= 3 || pText[1] == ':') return false;
  size_t i = 0;
  while (i < pText.size() && std::isalnum(static_cast<unsigned char>(pText[i]))) ++i;
  // For "ab:c" the scan stops at 2, the colon is there and "c" may start an address, so the text
  // passes. "12345" has no colon and fails, which lets ShowErrorDialog and GetHelpURL tell an
  // article number from a full address.
  if (i >= 2 && i + 1 < pText.size() && pText[i] == ':' &&
      std::string_view(" \\{}|^~[]`<>#%\"").find(pText[i + 1]) == std::string_view::npos)
    return true;
  // Needs its own test, since the backslash after the colon is among the characters refused above.
  return TextStartsWith(pText, "file:\\\\");
}

// Underscore, hyphen and dot join words here, so the name "dev" is left alone inside "dev-tools"
// or "dev.log". The cast is needed because std::isalnum is undefined for negative char values.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// Every whole-word occurrence of pWord (ignoring case) replaced by pReplacement.
std::string ReplaceWord(std::string_view pText, std::string_view pWord, std::string_view pReplacement) {
  std::string r;
  size_t pos = 0;
  while (true) {
    // The match length comes from the search and is used for the right-hand neighbour and for
    // moving on, so it is not assumed to equal the size of pWord.
    size_t len = 0;
    size_t hit = FindText(pText, pWord, pos, &len);
    if (hit == std::string_view::npos) break;
    bool before = hit == 0 || !IsWordChar(pText[hit - 1]);
    bool after = hit + len >= pText.size() || !IsWordChar(pText[hit + len]);
    r.append(pText.substr(pos, hit - pos));
    // A hit inside a longer word is copied from the source as it stands, which keeps its original
    // case.
    if (before && after)
      r += pReplacement;
    else
      r.append(pText.substr(hit, len));
    pos = hit + len;
  }
  r.append(pText.substr(pos));
  return r;
}

// Collects the effective user's account name and the USER variable, which can differ, for example
// after a switch of user. Null and empty names are left out, so ReplaceWord is not asked to look
// for an empty word. Equal names may appear twice; the second replacement then finds nothing.
std::vector<std::string> CurrentUserNames() {
  std::vector<std::string> names;
  // The record belongs to the C library and a later lookup may overwrite it, so the name is copied
  // at once.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) names.emplace_back(pw->pw_name);
  if (const char* user = std::getenv("USER"); user && *user) names.emplace_back(user);
  return names;
}

// Guards the two references returned below. Those functions take no lock themselves, so go through
// the Set and Get methods of TDialog, which do.
std::mutex gDialogsLock;
Ref<IDialogPresentation>& Presentation() {
  static Ref<IDialogPresentation> p;
  return p;
}
// Starts with an empty in-memory list, so answers can be remembered before another list is set.
Ref<IDoNotAskAgainList>& DoNotAskAgainList() {
  static Ref<IDoNotAskAgainList> p = Make<TDoNotAskAgainList>();
  return p;
}

// Common end of the ShowError overloads and ShowUACElevationError. It adds a Help button to a task
// dialog and handles that button here, so the caller simply receives drHelp.
TKivDialogResult ShowErrorDialog(std::string_view pTitle, std::string_view pMessage, TKivDialogType pDlgType,
                                 TKivDialogButtons pButtons, TKivDialogResult pDefaultButton, std::string_view pKbID,
                                 std::string pExpandedText) {
  auto props = TTaskDialogProperties::Minimal(std::string(pTitle), std::string(pMessage));
  props.IconType = IconOf(pDlgType);
  props.ExpandedText = std::move(pExpandedText);
  std::string hint = IsURL(pKbID) ? LoadResString("Opens your web browser to show additional help and information.")
                                  : LoadResString("Opens your web browser to search the online help");
  // The hint is not empty, so ShowTaskDialog asks for command links. The result number is the
  // first of the custom range and is compared again after the dialog has closed.
  props.CustomButtons()->Add(LoadResString("&Help"), hint, mrCustomButtonBase);
  // OK is taken out and Close steps in if nothing is left: {dbOk} becomes {dbClose}, {dbOk,
  // dbCancel} becomes {dbCancel}, and {dbYes, dbNo} stays. The default button is passed on without
  // this adjustment.
  pButtons.Exclude(TKivDialogButton::dbOk);
  if (pButtons.IsEmpty()) pButtons.Include(TKivDialogButton::dbClose);
  props.CommonButtons = pButtons;
  props.DefaultButton = TDialog::DialogResultToModalResult(pDefaultButton);
  TDebug::Log("TDialog.ShowError(): " + TDialog::PlainText(pMessage));
  TModalResult result = TDialog::ShowTaskDialog(props);
  // Without a GUI the result is the default button, so the browser is normally not started in such
  // a run.
  if (result == mrCustomButtonBase) {
    // The answer is Help whether or not a browser could be started.
    TDialog::OpenLink(TDialog::GetHelpURL(pMessage, pKbID));
    return TKivDialogResult::drHelp;
  }
  return TDialog::ModalResultToDialogResult(result);
}

} // namespace

// ---- Custom buttons --------------------------------------------------------------------------

TKivDialogCustomButton TKivDialogCustomButton::Create(std::string pCaption, std::string pHint,
                                                      TModalResult pModalResult) {
  return {std::move(pCaption), std::move(pHint), pModalResult};
}

void TKivDialogCustomButton::Assign(std::string pCaption, std::string pHint, TModalResult pModalResult) {
  *this = Create(std::move(pCaption), std::move(pHint), pModalResult);
}

TKivDialogCustomButtons::TKivDialogCustomButtons(const TDialogTextList& pCaptions, const TDialogTextList* pHints) {
  Assign(pCaptions, pHints);
}

// Takes a copy of the list; a null pointer gives an empty one.
TKivDialogCustomButtons::TKivDialogCustomButtons(const TKivDialogCustomButtonList* pButtons) {
  if (pButtons) fButtons = *pButtons;
}

// Caption and hint both go through LoadResString, so the English strings are lookup keys as well
// as text: changing one here means changing its resource too. A button without a case throws.
TKivDialogCustomButton TKivDialogCustomButtons::Predefined(TKivDialogButton pButton) {
  auto make = [](std::string_view pCaption, std::string_view pHint, TModalResult pResult) {
    return TKivDialogCustomButton::Create(LoadResString(pCaption), LoadResString(pHint), pResult);
  };
  switch (pButton) {
    case TKivDialogButton::dbOk: return make("&OK", "Accept", mrOk);
    case TKivDialogButton::dbCancel: return make("&Cancel", "Cancel the current operation", mrCancel);
    case TKivDialogButton::dbAbort: return make("&Abort", "Abort the current operation", mrAbort);
    case TKivDialogButton::dbRetry: return make("&Retry", "Retry the current operation", mrRetry);
    case TKivDialogButton::dbIgnore:
      return make("&Ignore", "Ignore this error and continue the current operation", mrIgnore);
    case TKivDialogButton::dbYes: return make("&Yes", "Accept", mrYes);
    case TKivDialogButton::dbNo: return make("&No", "Reject", mrNo);
    case TKivDialogButton::dbClose: return make("&Close", "Close this dialog", mrClose);
    case TKivDialogButton::dbHelp: return make("&Help", "Show additional help", mrHelp);
    case TKivDialogButton::dbTryAgain: return make("Try Again", "Try to execute this operation again", mrTryAgain);
    case TKivDialogButton::dbContinue:
      return make("Continue", "Continue the execution of this operation", mrContinue);
    case TKivDialogButton::dbYesToAll:
      return make("Yes to &All",
                  "Accept this and all equal following questions and continue the current operation", mrYesToAll);
    case TKivDialogButton::dbNoToAll:
      return make("N&o to All",
                  "Reject this and all equal following questions and continue the current operation", mrNoToAll);
    case TKivDialogButton::dbIgnoreAll:
      return make("Ignore all", "Ignore this and all following errors and continue the current operation",
                  mrIgnoreAll);
    default: throw EUnknownEnumException("No predefined custom button found for this value");
  }
}

// Replaces the whole list and numbers the buttons by position. Three captions with one hint give
// mrCustomButtonBase, +1 and +2, the last two with empty hints; surplus hints are ignored.
void TKivDialogCustomButtons::Assign(const TDialogTextList& pCaptions, const TDialogTextList* pHints) {
  fButtons.clear();
  for (size_t i = 0; i < pCaptions.size(); ++i) {
    std::string hint = pHints && i < pHints->size() ? (*pHints)[i] : std::string();
    fButtons.push_back(
        TKivDialogCustomButton::Create(pCaptions[i], std::move(hint), mrCustomButtonBase + static_cast<int>(i)));
  }
}

// The list is emptied first, so position i in it matches Get(i); GetHints keeps the same order.
void TKivDialogCustomButtons::GetCaptions(TDialogTextList& pList) {
  pList.clear();
  for (const auto& b : fButtons) pList.push_back(b.Caption);
}

void TKivDialogCustomButtons::GetHints(TDialogTextList& pList) {
  pList.clear();
  for (const auto& b : fButtons) pList.push_back(b.Hint);
}

void TKivDialogCustomButtons::Add(const std::string& pCaption, const std::string& pHint, TModalResult pModalResult) {
  fButtons.push_back(TKivDialogCustomButton::Create(pCaption, pHint, pModalResult));
}

void TKivDialogCustomButtons::Add(const std::string& pCaption, TModalResult pModalResult) {
  Add(pCaption, std::string(), pModalResult);
}

void TKivDialogCustomButtons::Add(const TKivDialogCustomButton& pCustomButton) { fButtons.push_back(pCustomButton); }

void TKivDialogCustomButtons::Add(TKivDialogButton pButton) { fButtons.push_back(Predefined(pButton)); }

// Goes by ordinal, so the buttons appear in enumeration order, not in the order a caller wrote
// them. A button with an ordinal above 15 would be skipped until the bound is raised.
void TKivDialogCustomButtons::Add(TKivDialogButtons pButtons) {
  for (int bit = 1; bit <= 15; ++bit) {
    auto button = static_cast<TKivDialogButton>(bit);
    if (pButtons.Contains(button)) Add(button);
  }
}

// Removes the first equal entry, so a duplicate stays. If nothing matches, the list is unchanged.
void TKivDialogCustomButtons::Remove(const TKivDialogCustomButton& pCustomButton) {
  auto it = std::find(fButtons.begin(), fButtons.end(), pCustomButton);
  if (it != fButtons.end()) fButtons.erase(it);
}

void TKivDialogCustomButtons::Clear() { fButtons.clear(); }

int TKivDialogCustomButtons::Count() { return static_cast<int>(fButtons.size()); }

// Also true for an empty list. ShowTaskDialog uses the opposite to choose command links, so one
// button with a hint is enough to switch them on.
bool TKivDialogCustomButtons::AllHintsEmpty() {
  return std::all_of(fButtons.begin(), fButtons.end(), [](const auto& b) { return b.Hint.empty(); });
}

// Returns a copy, so changing it does not alter the list. A negative or too large index throws.
TKivDialogCustomButton TKivDialogCustomButtons::Get(int pIndex) {
  if (pIndex < 0 || pIndex >= Count())
    throw EArgumentOutOfRangeException("Argument out of range: " + std::to_string(pIndex));
  return fButtons[static_cast<size_t>(pIndex)];
}

// ---- Dialog records --------------------------------------------------------------------------

Ref<IKivDialogCustomButtons> TTaskDialogProperties::CustomButtons() {
  // Created on first request. ShowTaskDialog tests the field directly, so a record whose buttons
  // were not asked for gets no custom button list at all.
  if (!fCustomButtons) fCustomButtons = Make<TKivDialogCustomButtons>();
  return fCustomButtons;
}

// Leaves the message text and the dialog caption at their defaults, unlike Minimal, which fills in
// both.
TTaskDialogProperties TTaskDialogProperties::Create(std::string pTitle) {
  TTaskDialogProperties p;
  p.MessageTitle = std::move(pTitle);
  p.IconType = TKivDialogIcon::diWarning;
  p.CommonButtons = {TKivDialogButton::dbOk};
  return p;
}

// Base of the more specific factories below and of the error dialogs. It chooses neither icon nor
// buttons.
TTaskDialogProperties TTaskDialogProperties::Minimal(std::string pTitle, std::string pText) {
  TTaskDialogProperties p;
  p.MessageTitle = std::move(pTitle);
  p.MessageText = std::move(pText);
  p.DialogCaption = GetApplicationTitle();
  return p;
}

// Sets the check box text but stores no answer; the caller reads CheckState after the dialog.
// Remembering is done by ShowDoNotAskAgainDialog.
TTaskDialogProperties TTaskDialogProperties::DoNotShowAgain(std::string pTitle, std::string pText) {
  auto p = Minimal(std::move(pTitle), std::move(pText));
  p.IconType = TKivDialogIcon::diQuestion;
  p.CheckBoxMessage = LoadResString("&Do not show again");
  p.CommonButtons = {TKivDialogButton::dbOk};
  return p;
}

TTaskDialogProperties TTaskDialogProperties::Question(std::string pTitle, std::string pText) {
  auto p = Minimal(std::move(pTitle), std::move(pText));
  p.DialogCaption = LoadResString("Question");
  // The answers are custom buttons built from the predefined ones. They carry hints, which turns
  // on command links, and return the ordinary mrYes, mrNo and mrCancel, so the result converts as
  // usual.
  p.IconType = TKivDialogIcon::diQuestion;
  p.CustomButtons()->Add(TKivDialogButtons{TKivDialogButton::dbCancel, TKivDialogButton::dbYes,
                                            TKivDialogButton::dbNo});
  return p;
}

TTaskDialogProperties TTaskDialogProperties::Error(std::string pTitle, std::string pText) {
  auto p = Minimal(std::move(pTitle), std::move(pText));
  p.IconType = TKivDialogIcon::diError;
  p.CustomButtons()->Add(TKivDialogButtons{TKivDialogButton::dbOk});
  return p;
}

TTaskDialogProperties TTaskDialogProperties::Information(std::string pTitle, std::string pText) {
  auto p = Minimal(std::move(pTitle), std::move(pText));
  p.IconType = TKivDialogIcon::diInformation;
  p.CustomButtons()->Add(TKivDialogButtons{TKivDialogButton::dbOk});
  return p;
}

TTaskDialogProperties TTaskDialogProperties::Warning(std::string pTitle, std::string pText) {
  auto p = Minimal(std::move(pTitle), std::move(pText));
  p.IconType = TKivDialogIcon::diWarning;
  p.CustomButtons()->Add(TKivDialogButtons{TKivDialogButton::dbOk, TKivDialogButton::dbCancel});
  return p;
}

// Suggests the application title followed by the word for export as the file name; GraphicExport
// replaces that with the caller's own name.
TKivSaveDialogProperties TKivSaveDialogProperties::Create(std::string pTitle, TFileFilters pFileFilters,
                                                          TFileFilter pFileFilterSelected) {
  TKivSaveDialogProperties p;
  p.Title = std::move(pTitle);
  p.FileName = GetApplicationTitle() + " " + LoadResString("Export");
  p.FileFilters = pFileFilters;
  p.FileFilterSelected = pFileFilterSelected;
  return p;
}

TKivSaveDialogProperties TKivSaveDialogProperties::GraphicExport(std::string pFileName,
                                                                 bool pOpenAfterSavingChecked) {
  auto p = Create(GetApplicationTitle() + " " + LoadResString("Export"),
                  {TFileFilter::ffAllFiles, TFileFilter::ffPng, TFileFilter::ffJpeg, TFileFilter::ffBmp,
                   TFileFilter::ffGif},
                  TFileFilter::ffPng);
  p.FileName = std::move(pFileName);
  p.CheckBoxCaption1 = LoadResString("O&pen file after saving");
  p.CheckState1 = pOpenAfterSavingChecked;
  p.ShowFileTypeExtensions = true;
  return p;
}

// ---- Remembered answers ----------------------------------------------------------------------

bool TDoNotAskAgainList::TryGetValue(const std::string& pUniqueId, TModalResult& pModalResult) {
  // On a miss pModalResult keeps its old value, so callers must look at the return value first.
  // The lock is needed because dialogs may be requested from several threads.
  std::lock_guard g(fLock);
  auto it = fItems.find(pUniqueId);
  if (it == fItems.end()) return false;
  pModalResult = it->second;
  return true;
}

void TDoNotAskAgainList::AddOrSetValue(const std::string& pUniqueId, TModalResult pModalResult) {
  std::lock_guard g(fLock);
  // A later answer for the same id replaces the earlier one.
  fItems[pUniqueId] = pModalResult;
}

// ---- Texts -----------------------------------------------------------------------------------

std::string TDialog::EscapeText(std::string_view pOutsideText) {
  // Isolate marks already inside the text are dropped, otherwise a closing mark in it would end
  // the span early and the rest would count as the program's own. Empty input still gives the two
  // marks, so the result is never an empty string.
  std::string r(kIsolateOpen);
  for (size_t i = 0; i < pOutsideText.size();) {
    if (IsIsolateMark(pOutsideText, i)) {
      i += 3;
      continue;
    }
    r += pOutsideText[i++];
  }
  r += kIsolateClose;
  return r;
}

// Removes the two marks EscapeText adds, for places that show or log the text. Afterwards outside
// text can no longer be told apart, so CheckText and ConvertLinks have to work on the marked text.
std::string TDialog::PlainText(std::string_view pText) {
  std::string r;
  r.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    if (pText.substr(i, 3) == kIsolateOpen || pText.substr(i, 3) == kIsolateClose) {
      i += 3;
      continue;
    }
    r += pText[i++];
  }
  return r;
}

TDialogText TDialog::ConvertLinks(std::string_view pText) {
  // Groups 1 and 2 are label and target of the bracket form; groups 3 and 4 are target and label
  // of the anchor form, in reverse order. The pattern is compiled once and shared by later calls.
  static const TRegEx links(R"re(\[(.*?)\]\((.*?)\)|<a href="(.*?)">(.*?)</a>)re",
                            {TRegExOption::roIgnoreCase, TRegExOption::roSingleLine});
  // Delimiters inside outside text are masked, so only the message's own brackets and tags count.
  std::string masked = MaskOutsideText(pText, kMasked);
  // "See [docs](target) now" becomes three parts: plain "See ", the link docs with its target, and
  // plain " now".
  TDialogText parts;
  // Joins neighbouring plain pieces, so two plain parts do not follow one another, and skips
  // pieces that are empty once the marks are gone.
  auto addPlain = [&](std::string_view pPiece) {
    std::string plain = PlainText(pPiece);
    if (plain.empty()) return;
    if (!parts.empty() && !parts.back().IsLink())
      parts.back().Text += plain;
    else
      parts.push_back({std::move(plain), {}});
  };
  // Matches are found in the masked copy but read from the source, so a label or target holding
  // outside text comes out with its real characters. A group that took no part gives an empty
  // view.
  auto group = [&](const TRegExMatch& m, size_t i) {
    if (i >= m.Groups.size() || m.Groups[i].first == std::string::npos) return std::string_view();
    return pText.substr(m.Groups[i].first, m.Groups[i].second);
  };
  size_t pos = 0;
  TRegExMatch m;
  while (pos <= masked.size() && links.Match(masked, m, pos)) {
    addPlain(pText.substr(pos, m.Offset() - pos));
    bool markdown = m.Groups.size() > 1 && m.Groups[1].first != std::string::npos;
    std::string label = PlainText(markdown ? group(m, 1) : group(m, 4));
    std::string target = Trim(PlainText(markdown ? group(m, 2) : group(m, 3)));
    // A link without a target could not be opened, so its label stays as plain text.
    if (target.empty())
      addPlain(label);
    else
      parts.push_back({std::move(label), std::move(target)});
    // Moves on by at least one byte, so the loop ends whatever length a match has.
    pos = m.Offset() + std::max<size_t>(m.Length(), 1);
  }
  if (pos < pText.size()) addPlain(pText.substr(pos));
  return parts;
}

// Targets come out of message text and may hold outside text, so just web and mail addresses reach
// TProcess::Start. A local path or another scheme is logged and gives false.
bool TDialog::OpenLink(const std::string& pTarget) {
  std::string target = Trim(pTarget);
  if (!TextStartsWith(target, "http://") && !TextStartsWith(target, "https://") &&
      !TextStartsWith(target, "mailto:")) {
    TDebug::Log("TDialog.OpenLink(): not opened, only web and mail addresses are: " + target);
    return false;
  }
  return TProcess::Start(target);
}

std::string TDialog::GetKnowledgeBaseSearchValue(std::string_view pMessage) {
  std::string message = PlainText(pMessage);
  std::string value;
  // Turns line breaks and pairs of spaces into one space in a single pass: "a\r\nb" becomes "a b",
  // while four spaces become two.
  for (size_t i = 0; i < message.size();) {
    if (message.compare(i, 2, "\r\n") == 0 || message.compare(i, 2, "  ") == 0) {
      value += ' ';
      i += 2;
    } else if (message[i] == '\r' || message[i] == '\n') {
      value += ' ';
      ++i;
    } else {
      value += message[i++];
    }
  }
  // Finds quoted text that contains a backslash or an underscore, typically a path or an
  // identifier. The quotes are part of the match, so they vanish with it when "<var>" is put in.
  static const TRegEx quoted(R"re("([^"]*)([\\].*?|[\_].*?)")re");
  TRegExMatch m;
  std::vector<std::string> found;
  for (size_t pos = 0; pos < message.size() && quoted.Match(message, m, pos); pos = m.Offset() + m.Length())
    found.emplace_back(message.substr(m.Offset(), m.Length()));
  for (const auto& f : found)
    value = StringReplace(value, f, "<var>", {TReplaceFlag::rfReplaceAll, TReplaceFlag::rfIgnoreCase});

  // Paths and the user's name stay on this computer.
  std::string masked;
  // Goes word by word and replaces a whole word as soon as it holds a slash: "open /tmp/x failed"
  // becomes "open <var> failed". The bound includes the text's size so that an empty last word
  // ends the loop cleanly; start then lies one past the end.
  for (size_t start = 0; start <= value.size();) {
    size_t end = std::min(value.find(' ', start), value.size());
    std::string_view word = std::string_view(value).substr(start, end - start);
    masked += word.find_first_of("/\\") != std::string_view::npos ? std::string_view("<var>") : word;
    if (end < value.size()) masked += ' ';
    start = end + 1;
  }
  // Assigned after the loop because the words are views into the old value.
  value = std::move(masked);
  for (const auto& name : CurrentUserNames()) value = ReplaceWord(value, name, "<var>");
  // Encoding comes last: the steps above look for plain spaces, slashes and names, which would be
  // harder to find once encoded.
  return THTMLUtils::EncodeURLPath(value);
}

std::string TDialog::GetHelpURL(std::string_view pMessage, std::string_view pKbID) {
  // A full address is used as it is, any other id is appended to the knowledge base address, and
  // an empty id leads to a search with the article number and the cleaned message.
  if (IsURL(pKbID)) return std::string(pKbID);
  if (!pKbID.empty()) return KivKnowledgeBaseURL() + "/" + std::string(pKbID);
  return KivKnowledgeBaseURL() + Format("/index.php?action=search&article_no=%d&searchvalue=%s",
                                        {GetArticleNumber(), GetKnowledgeBaseSearchValue(pMessage)});
}

// ---- Results ---------------------------------------------------------------------------------

TKivDialogResult TDialog::ModalResultToDialogResult(TModalResult pModalResult) {
  // Values without a row, such as numbers of custom buttons, give drNone. Callers that need those
  // must work with the modal result.
  for (const auto& r : kResultNumbers)
    if (r.ModalResult == pModalResult) return r.Result;
  return TKivDialogResult::drNone;
}

TModalResult TDialog::DialogResultToModalResult(TKivDialogResult pDialogResult) {
  for (const auto& r : kResultNumbers)
    if (r.Result == pDialogResult) return r.ModalResult;
  return mrNone;
}

// ---- Dialogs ---------------------------------------------------------------------------------

TModalResult TDialog::ShowTaskDialog(TTaskDialogProperties& pDialogProperties) {
  auto& p = pDialogProperties;
  // These checks come before the choice of output, so a mistake in a text throws in a run without
  // a GUI too.
  CheckText(p.MessageText, "pDialogProperties.MessageText");
  CheckText(p.MessageTitle, "pDialogProperties.MessageTitle");
  CheckText(p.DialogCaption, "pDialogProperties.DialogCaption");
  if (p.MessageTitle.empty() && p.MessageText.empty())
    throw EArgumentException("The dialog needs at least a MessageTitle or a MessageText");

  if (UseHeadlessForm()) {
    std::string title = PlainText(p.MessageTitle);
    std::string text = PlainText(p.MessageText);
    // Just these two icons count as warning or error here. Others, diShield for example, are
    // logged as information and stay off the console.
    bool warning = p.IconType == TKivDialogIcon::diWarning;
    bool error = p.IconType == TKivDialogIcon::diError;
    uint16_t type = warning ? TWindowsEventLog::EVENTLOG_WARNING_TYPE
                    : error ? TWindowsEventLog::EVENTLOG_ERROR_TYPE
                            : TWindowsEventLog::EVENTLOG_INFORMATION_TYPE;
    WriteHeadless(title.empty() ? text : title + ": " + text, warning || error, title + "\r\n\r\n" + text, type);
    // Nobody can answer, so the default button is the answer and CheckState is left as the caller
    // set it.
    return p.DefaultButton;
  }

  TDialogContent content;
  content.Caption = PlainText(p.DialogCaption);
  content.Title = PlainText(p.MessageTitle);
  // Links are recognised in the message text alone; caption, title and expanded text are reduced
  // to plain text.
  content.Text = ConvertLinks(p.MessageText);
  content.MainIcon = MainIconOf(p.IconType);
  // Buttons the task dialog has no standard form for are dropped here; offer them as custom
  // buttons instead.
  content.CommonButtons = ButtonNumbers(p.CommonButtons, kTaskDialogButtons);
  if (p.fCustomButtons) {
    for (int i = 0; i < p.fCustomButtons->Count(); ++i) content.CustomButtons.push_back(p.fCustomButtons->Get(i));
    content.CommandLinks = !p.fCustomButtons->AllHintsEmpty();
  }
  content.DefaultButton = p.DefaultButton;
  content.CheckBoxMessage = p.CheckBoxMessage;
  content.CheckState = p.CheckState;
  content.ExpandedText = PlainText(p.ExpandedText);
  // A handler from the caller replaces the default completely, so OpenLink's limit to web and mail
  // addresses applies just when that handler calls it.
  if (p.OnHyperLinkClicked)
    content.OnLinkClicked = p.OnHyperLinkClicked;
  else
    content.OnLinkClicked = [](const std::string& pTarget) { OpenLink(pTarget); };

  TModalResult result = RunPresentation(content);
  // Brought back only when there was a check box; otherwise the caller's value stays.
  if (!p.CheckBoxMessage.empty()) p.CheckState = content.CheckState;
  return result;
}

TKivDialogResult TDialog::Show(std::string_view pUpperText, std::string_view pLowerText, TKivDialogType pDlgType,
                               TKivDialogButtons pButtons, TKivDialogResult pDefaultButton) {
  CheckText(pUpperText, "pUpperText");
  CheckText(pLowerText, "pLowerText");
  // The marks are removed after the checks above, which need them.
  std::string upper = PlainText(pUpperText);
  std::string lower = PlainText(pLowerText);

  if (UseHeadlessForm()) {
    // Starting value for the types not named below. Console output is decided separately, for
    // warnings and errors alone.
    uint16_t type = TWindowsEventLog::EVENTLOG_ERROR_TYPE;
    if (pDlgType == TKivDialogType::dtWarning)
      type = TWindowsEventLog::EVENTLOG_WARNING_TYPE;
    else if (pDlgType == TKivDialogType::dtInformation || pDlgType == TKivDialogType::dtConfirmation)
      type = TWindowsEventLog::EVENTLOG_INFORMATION_TYPE;
    bool toConsole = pDlgType == TKivDialogType::dtWarning || pDlgType == TKivDialogType::dtError;
    WriteHeadless(upper.empty() ? lower : upper + ": " + lower, toConsole,
                  upper.empty() ? lower : upper + "\r\n" + lower, type);
    return pDefaultButton;
  }

  TDialogContent content;
  content.Caption = GetApplicationTitle();
  content.Title = upper;
  // Added as one plain part without ConvertLinks, so brackets or tags in this text are shown
  // literally.
  if (!lower.empty()) content.Text.push_back({lower, {}});
  content.MainIcon = MainIconOf(pDlgType);
  content.CommonButtons = ButtonNumbers(pButtons, kMessageDialogButtons);
  // With OK as the default the dialog picks its own; drNone names the "All" button, which is never
  // shown, so then no button has the focus.
  if (pDefaultButton == TKivDialogResult::drNone)
    content.DefaultButton = mrAll;
  else if (pDefaultButton != TKivDialogResult::drOk)
    content.DefaultButton = DialogResultToModalResult(pDefaultButton);
  content.OnLinkClicked = [](const std::string& pTarget) { OpenLink(pTarget); };

  TModalResult result = RunPresentation(content);
  // Stricter than ModalResultToDialogResult: a result without a row, including the mrNone that
  // stands for a dialog that failed to show, throws instead of becoming drNone.
  for (const auto& r : kResultNumbers)
    if (r.ModalResult == result) return r.Result;
  throw EUnknownEnumException("No appropriate analogy found for given Result type. (" + std::to_string(result) +
                              ")");
}

TKivDialogResult TDialog::Show(std::string_view pMessageText, TKivDialogType pDlgType, TKivDialogButtons pButtons,
                               TKivDialogResult pDefaultButton) {
  // A single text goes in as the lower one, leaving the title empty.
  return Show({}, pMessageText, pDlgType, pButtons, pDefaultButton);
}

TKivDialogResult TDialog::ShowError(std::string_view pTitle, std::string_view pMessage, TKivDialogType pDlgType,
                                    TKivDialogButtons pButtons, TKivDialogResult pDefaultButton,
                                    std::string_view pKbID) {
  return ShowErrorDialog(pTitle, pMessage, pDlgType, pButtons, pDefaultButton, pKbID, {});
}

TKivDialogResult TDialog::ShowError(std::string_view pMessage, TKivDialogType pDlgType, TKivDialogButtons pButtons,
                                    TKivDialogResult pDefaultButton) {
  return ShowErrorDialog({}, pMessage, pDlgType, pButtons, pDefaultButton, {}, {});
}

TKivDialogResult TDialog::ShowError(uint32_t pErrorID, std::string_view pAdditionalMessage) {
  // The system's text for the number comes first and the additional message follows on a new line.
  return ShowErrorDialog({}, SysErrorMessageEx(pErrorID) + "\r\n" + std::string(pAdditionalMessage),
                         TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose, {}, {});
}

TKivDialogResult TDialog::ShowError(const std::exception& pException, std::string_view pAdditionalMessage,
                                    bool pAppendMessage) {
  // Recorded before the dialog opens, so the entry does not depend on the user closing it.
  TMessageManager::Write(pAdditionalMessage, &pException);
  std::string message = pException.what();
  // Exception text can contain anything, and unescaped a "%s" in it would make CheckText throw
  // while an error is being shown. An empty message stays empty, because the two marks alone would
  // defeat the tests for empty text below.
  std::string text = message.empty() ? std::string() : EscapeText(message);
  // The additional message is the program's own text, so it is not escaped and may contain links.
  // With pAppendMessage it follows the exception's message, otherwise it comes first.
  if (!pAdditionalMessage.empty()) {
    std::string additional(pAdditionalMessage);
    if (text.empty())
      text = additional;
    else
      text = pAppendMessage ? text + "\r\n" + additional : additional + "\r\n" + text;
  }
  // With neither message present the class name is shown, since ShowTaskDialog throws when title
  // and text are both empty.
  if (text.empty()) text = EscapeText(ExceptionClassName(pException));
  return ShowErrorDialog({}, text, TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose,
                         {}, TMessageManager::GetExceptionText(&pException));
}

void TDialog::ShowUACElevationError() {
  ShowErrorDialog(LoadResString("This task requires administrator\r\nprivileges"),
                  LoadResString("To perform this task, you must log on using an administrator account."),
                  TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose, {}, {});
}

TModalResult TDialog::ShowDoNotAskAgainDialog(TTaskDialogProperties& pDialogProperties,
                                              const std::string& pUniqueId,
                                              const std::vector<TModalResult>& pResultsNotToPersist) {
  Ref<IDoNotAskAgainList> list = GetDoNotAskAgainList();
  TModalResult remembered = mrNone;
  // A remembered answer is returned before the record is looked at, so no dialog appears, the
  // texts are not checked and the record stays unchanged.
  if (list && list->TryGetValue(pUniqueId, remembered)) return remembered;

  pDialogProperties.CheckBoxMessage = LoadResString("&Do not show again");
  // Starts unticked, whatever the caller had set, so a tick can only come from this dialog.
  // Without a GUI it stays false, and the default answer is therefore not remembered.
  pDialogProperties.CheckState = false;
  TModalResult result = ShowTaskDialog(pDialogProperties);
  // Lets a caller name answers that must be asked for again next time even if the box was ticked.
  bool persist = std::find(pResultsNotToPersist.begin(), pResultsNotToPersist.end(), result) ==
                 pResultsNotToPersist.end();
  // A Cancel that only closed the window is not an answer to remember.
  bool realAnswer = result != mrCancel || pDialogProperties.CommonButtons.Contains(TKivDialogButton::dbCancel);
  if (list && pDialogProperties.CheckState && persist && realAnswer) list->AddOrSetValue(pUniqueId, result);
  return result;
}

TKivDialogResult TDialog::ShowDoNotAskAgainDialog(std::string_view pMessageText, std::string_view pMessageTitle,
                                                  TKivDialogIcon pIconType, TKivDialogButtons pButtons,
                                                  TKivDialogResult pDefaultButton, const std::string& pUniqueID) {
  auto props = TTaskDialogProperties::Minimal(std::string(pMessageTitle), std::string(pMessageText));
  props.IconType = pIconType;
  props.CommonButtons = pButtons;
  props.DefaultButton = DialogResultToModalResult(pDefaultButton);
  // No answer is excluded from being remembered. A result without a row in the table comes back as
  // drNone.
  return ModalResultToDialogResult(ShowDoNotAskAgainDialog(props, pUniqueID, {}));
}

TKivDialogResult TDialog::ShowDoNotAskAgainDialog(std::string_view pMessage, TKivDialogIcon pIconType,
                                                  TKivDialogButtons pButtons, TKivDialogResult pDefaultButton,
                                                  const std::string& pUniqueID) {
  return ShowDoNotAskAgainDialog(pMessage, {}, pIconType, pButtons, pDefaultButton, pUniqueID);
}

void TDialog::ShowDoNotAskAgainDialog(std::string_view pMessage, const std::string& pUniqueID,
                                      TKivDialogIcon pIconType) {
  // There is just an OK button, so the answer carries no information and is dropped.
  ShowDoNotAskAgainDialog(pMessage, {}, pIconType, {TKivDialogButton::dbOk}, TKivDialogResult::drOk, pUniqueID);
}

// Runs pProc when no modal dialog is open and otherwise tries again later. It may therefore return
// before pProc has run, so whatever pProc captures must outlive this call; after termination it is
// not run at all.
void TDialog::ExecuteExclusivelyModal(std::function<void()> pProc) {
  if (TApplicationHelper::IsTerminated()) return;
  if (TApplicationHelper::GetModalLevel() > 0) {
    // The procedure is moved along from one attempt to the next, which is why the lambda has to be
    // mutable.
    TApplicationHelper::QueueDelayed(3000, [proc = std::move(pProc)]() mutable {
      ExecuteExclusivelyModal(std::move(proc));
    });
    return;
  }
  TApplicationHelper::NotifyModalStarted();
  // Lowers the level when the scope is left, also when pProc throws; the exception itself goes on
  // to the caller.
  struct TLevelGuard {
    ~TLevelGuard() { TApplicationHelper::NotifyModalFinished(); }
  } guard;
  pProc();
}

// A null reference is allowed and switches later dialogs to the form without a GUI.
void TDialog::SetPresentation(Ref<IDialogPresentation> pPresentation) {
  std::lock_guard g(gDialogsLock);
  Presentation() = std::move(pPresentation);
}

// Returns a reference of the caller's own, so the lock is not held while a dialog is open.
Ref<IDialogPresentation> TDialog::GetPresentation() {
  std::lock_guard g(gDialogsLock);
  return Presentation();
}

// A null list is replaced by a new empty one, which forgets the answers of the list before and
// keeps GetDoNotAskAgainList from returning null.
void TDialog::SetDoNotAskAgainList(Ref<IDoNotAskAgainList> pList) {
  std::lock_guard g(gDialogsLock);
  DoNotAskAgainList() = pList ? std::move(pList) : Ref<IDoNotAskAgainList>(Make<TDoNotAskAgainList>());
}

Ref<IDoNotAskAgainList> TDialog::GetDoNotAskAgainList() {
  std::lock_guard g(gDialogsLock);
  return DoNotAskAgainList();
}

} // namespace kiv
