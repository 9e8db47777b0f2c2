// The behaviour every base form shares but that depends on whether it is the main form: the
// application's help handler, the hint time, the end of the splash screen, the shutdown work, the
// answer to the desktop session's end, the mouse's back and forward buttons and a few
// maintenance shortcuts for support staff.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <Qt>

#include <functional>

class QWidget;

namespace kiv {

class TKIVForm;
enum class TCloseAction : uint8_t;

using TCloseQuery = std::function<bool()>;
using TDoClose = std::function<void(TCloseAction& pAction)>;
using TOpenConfigFile = std::function<void()>;

class IFormAssistant : public virtual IInterface {
public:
  virtual bool CloseQuery(const TCloseQuery& pInheritedCloseQuery) = 0;
  virtual void DoCreate() = 0;
  virtual void DoShow() = 0;
  virtual void DoClose(TCloseAction& pAction, const TDoClose& pInheritedDoClose) = 0;
  virtual void DoDestroy() = 0;
  // The desktop asks whether the session may end (the form's answer), and then tells whether it
  // ends.
  virtual bool QueryEndSession() = 0;
  virtual void EndSession(bool pEnding) = 0;
  // The mouse's back (1) and forward (2) application commands; true when handled.
  virtual bool HandleAppCommand(int pCommand) = 0;
  // A key with its modifiers; true when handled.
  virtual bool HandleShortCuts(int pKey, Qt::KeyboardModifiers pModifiers, const TOpenConfigFile& pOpenConfigFile) = 0;
  virtual void ShowModal() = 0;
  virtual void TurnOffExceptionLog() = 0;
};

class TFormAssistant : public TInterfacedObject, public virtual IFormAssistant {
public:
  explicit TFormAssistant(TKIVForm* pForm) : fForm(pForm) {}

  bool CloseQuery(const TCloseQuery& pInheritedCloseQuery) override;
  void DoCreate() override;
  void DoShow() override;
  void DoClose(TCloseAction& pAction, const TDoClose& pInheritedDoClose) override;
  void DoDestroy() override;
  bool QueryEndSession() override;
  void EndSession(bool pEnding) override;
  bool HandleAppCommand(int pCommand) override;
  bool HandleShortCuts(int pKey, Qt::KeyboardModifiers pModifiers, const TOpenConfigFile& pOpenConfigFile) override;
  void ShowModal() override;
  void TurnOffExceptionLog() override;

  // Opens the options file in the user's editor; nothing without options or without a file.
  static void OpenGlobalOptionsFile();
  // The form that handles the application's help requests (the last shown before a main form
  // exists, then the main form); null when none.
  static TKIVForm* HelpForm();
  // The hint time set when a form is shown (30 s).
  static int HintHidePause();
  // The text appended to the caption while the debug log is on.
  static std::string DebugModeCaption();

private:
  bool IsMainForm() const;

  TKIVForm* fForm;
  bool fDoNotQueryClose = false;
  bool fQueryEndSessionResult = false;
};

} // namespace kiv
