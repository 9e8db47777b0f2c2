/*
 * Holds the behaviour that TKIVForm calls in at fixed points: translation on creation, the splash
 * screen on showing, options on destruction, shortcuts, and the mouse's back and forward buttons.
 * Session end works in two steps: QueryEndSession asks the form and stores the answer, then the
 * next CloseQuery takes it or EndSession(false) discards it. Some steps depend on whether the form
 * is the main one, so the main form must stay set until DoDestroy has run.
 */
#include "ui/controls/Kiv.UI.FormAssistant.h"

#include "lib/settings/Kiv.ApplicationHelper.h"
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.SplashScreen.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"
#include "ui/core/Kiv.Localization.Qt.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace kiv {

namespace {

QPointer<TKIVForm> gHelpForm;
constexpr int HintPause = 30000;

// Alt+Left or Alt+Right reaches the application: an action of the active window with that
// shortcut runs, else the focused widget gets the key.
void SendAltArrow(TKIVForm* pForm, Qt::Key pKey) {
  QKeySequence sequence(QKeyCombination(Qt::AltModifier, pKey));
  QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow() : pForm;
  // The first enabled match ends the search, so one action runs and the key isn't sent as well.
  for (QAction* action : window->findChildren<QAction*>()) {
    if (action->isEnabled() && action->shortcuts().contains(sequence)) {
      action->trigger();
      return;
    }
  }
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
  QKeyEvent press(QEvent::KeyPress, pKey, Qt::AltModifier);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, pKey, Qt::AltModifier);
  QCoreApplication::sendEvent(target, &release);
}

} // namespace

bool TFormAssistant::IsMainForm() const { return fForm && TKIVForm::MainForm() == fForm; }

TKIVForm* TFormAssistant::HelpForm() { return gHelpForm.data(); }
int TFormAssistant::HintHidePause() { return HintPause; }
std::string TFormAssistant::DebugModeCaption() { return TLocalization::Translate(" - DEBUG MODE"); }

void TFormAssistant::OpenGlobalOptionsFile() {
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  if (!options || options->GetXMLFileName().empty()) return;
  // The desktop's handler for XML files is its editor for them.
  TUrlLauncher::OpenFile(options->GetXMLFileName());
}

bool TFormAssistant::CloseQuery(const TCloseQuery& pInheritedCloseQuery) {
  // The stored answer serves one call: after QueryEndSession got true, the next close goes through
  // without a question and the one after it asks again.
  if (fDoNotQueryClose) {
    fDoNotQueryClose = false;
    return fQueryEndSessionResult;
  }
  return pInheritedCloseQuery();
}

void TFormAssistant::DoCreate() {
  TQtTranslation::TranslateComponent(fForm);
  if (TCommandLine::FindSwitch("NOGUI")) {
    TKivApplication::SetShowMainForm(false);
    fForm->setVisible(false);
  }
}

void TFormAssistant::DoShow() {
  // Until a main form exists, the form shown last becomes the help form; after that only the main
  // form does, so opening a dialog doesn't take help over.
  if (IsMainForm() || !TKIVForm::MainForm()) gHelpForm = fForm;
  TSplashScreen::Hide(150);
}

void TFormAssistant::ShowModal() { TSplashScreen::Hide(0); }

void TFormAssistant::DoClose(TCloseAction& pAction, const TDoClose& pInheritedDoClose) {
  TurnOffExceptionLog();
  struct TAfter {
    TFormAssistant* Self;
    ~TAfter() {
      // The taskbar entry goes at once while the program shuts down.
      if (Self->IsMainForm()) Self->fForm->HideFormTaskbarButton();
    }
  } after{this};
  pInheritedDoClose(pAction);
}

void TFormAssistant::DoDestroy() {
  // Only the main form writes the options, so destroying a dialog leaves them unwritten.
  if (IsMainForm()) {
    if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) options->WriteOptionsIfIntended();
  }
  TurnOffExceptionLog();
}

void TFormAssistant::TurnOffExceptionLog() {
  // The program sends no crash reports; an exception while it shuts down only ends in the log.
}

bool TFormAssistant::QueryEndSession() {
  // The flag is set after the query. Set before it, CloseQuery would return the old stored answer
  // instead of asking.
  fQueryEndSessionResult = fForm->CloseQuery();
  fDoNotQueryClose = true;
  return fQueryEndSessionResult;
}

void TFormAssistant::EndSession(bool pEnding) {
  // close runs the whole close sequence, with the stored answer standing in for the question.
  if (pEnding) fForm->close();
  else fDoNotQueryClose = false;
}

bool TFormAssistant::HandleAppCommand(int pCommand) {
  if (pCommand == 1) SendAltArrow(fForm, Qt::Key_Left);
  else if (pCommand == 2) SendAltArrow(fForm, Qt::Key_Right);
  else return false;
  return true;
}

bool TFormAssistant::HandleShortCuts(int pKey, Qt::KeyboardModifiers pModifiers,
                                     const TOpenConfigFile& pOpenConfigFile) {
  // Keypad and other modifier bits are masked out and the rest is compared exactly: Ctrl+Alt+C
  // opens the file, Ctrl+Shift+Alt+C doesn't.
  Qt::KeyboardModifiers mods = pModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  bool allThree = mods == (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (pKey == Qt::Key_C && mods == (Qt::ControlModifier | Qt::AltModifier)) {
    if (pOpenConfigFile) pOpenConfigFile();
    else OpenGlobalOptionsFile();
    return true;
  }
  if (pKey == Qt::Key_D && allThree) {
    std::string caption = fForm->windowTitle().toStdString();
    std::string marker = DebugModeCaption();
    if (TDebug::IsActive()) {
      // Logged before switching off here and after switching on below, so that both messages fall
      // in the time when logging is enabled.
      TDebug::Log("DEBUGMODE DEACTIVATED via KIVForm");
      TDebug::SetDebugLogEnabled(false);
      caption = StringReplace(caption, marker, "", TReplaceFlags{TReplaceFlag::rfReplaceAll, TReplaceFlag::rfIgnoreCase});
    } else {
      TDebug::SetDebugLogEnabled(true);
      TDebug::Log("DEBUGMODE ACTIVATED via KIVForm");
      if (!ContainsText(caption, marker, true)) caption += marker;
    }
    fForm->setWindowTitle(QString::fromStdString(caption));
    return true;
  }
  // TKIVForm::keyPressEvent catches this and logs it, which exercises the path from an exception
  // to the log.
  if (pKey == Qt::Key_E && allThree) throw EKIVTestException();
  if (pKey == Qt::Key_L && allThree) {
    if (TClipboard* clipboard = GetClipboardSafe(true)) clipboard->SetAsText(TLocalization::GetCurrentLanguage());
    // The key isn't claimed, so the form passes it on to QDialog.
    return false;
  }
  if (pKey == Qt::Key_F12 && mods == Qt::AltModifier) {
    TUrlLauncher::Open(ProductInfo().KivSupportURL());
    return true;
  }
  return false;
}

} // namespace kiv
