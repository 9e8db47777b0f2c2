// A fixture for code that talks to the user: the event log, the console and started processes
// are captured, and a scripted presentation stands in for the user interface when a test wants one.
#pragma once

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Console.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kiv::dialogtest {

struct TLoggedEntry {
  int Priority;
  std::string Source;
  std::string Text;
};

// A text as the system log receives it: trimmed, with one kind of line break, and the line
// that names the program's version last.
inline std::string AsLogged(std::string_view pText) {
  std::string trimmed = Trim(pText), out;
  for (size_t i = 0; i < trimmed.size(); ++i)
    if (!(trimmed[i] == '\r' && i + 1 < trimmed.size() && trimmed[i + 1] == '\n'))
      out += trimmed[i] == '\r' ? '\n' : trimmed[i];
  return out + "\n(Version: " + TProductInfo::GetFileVersion() + ")";
}

struct TLoggedMessage {
  std::string Message;
  std::string ExceptionText;
  TMessageLevel Level;
};

class TRecordingHandler : public TAbstractMessageHandler {
public:
  std::vector<TLoggedMessage> Messages;

protected:
  void DoWrite(const std::string& pMessage, const std::string& pExceptionText, TMessageLevel pMessageLevel,
               const std::string&) override {
    Messages.push_back({pMessage, pExceptionText, pMessageLevel});
  }
};

// Records what it is shown and answers with Answer (the first common button when it is not set).
class TScriptedPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::vector<TDialogContent> Shown;
  std::function<TModalResult(TDialogContent&)> Answer;

  TModalResult Execute(TDialogContent& pContent) override {
    Shown.push_back(pContent);
    return Answer ? Answer(pContent) : (pContent.CommonButtons.empty() ? mrCancel : pContent.CommonButtons[0]);
  }
};

class DialogsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    fSavedNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(true);
    SetExitCode(0);
    TWindowsEventLog::SetWriter([this](int pPriority, const std::string& pSource, const std::string& pText) {
      EventLog.push_back({pPriority, pSource, pText});
    });
    TProcess::SetStarter([this](const std::vector<std::string>& pArgv, bool, const std::string&) {
      Started.push_back(pArgv);
      return true;
    });
    fConsoleFile = fTemp.File("console.txt");
    fConsoleFd = ::open(fConsoleFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    TConsole::SetDescriptors(fConsoleFd, fConsoleFd);
    Log = Make<TRecordingHandler>();
    Log->SetMessageLevel(TMessageLevel::mlDebug);
    TMessageManager::Enregister(Log);
    TDialog::SetDoNotAskAgainList(nullptr);
  }

  void TearDown() override {
    TMessageManager::Deregister(Log);
    TDialog::SetPresentation(nullptr);
    TDialog::SetDoNotAskAgainList(nullptr);
    TConsole::SetDescriptors(STDOUT_FILENO, STDERR_FILENO);
    if (fConsoleFd >= 0) ::close(fConsoleFd);
    TProcess::SetStarter(nullptr);
    TWindowsEventLog::SetWriter(nullptr);
    SetExitCode(0);
    SetNoGUIFlag(fSavedNoGUI);
  }

  // Switches the user interface on with a scripted user.
  Ref<TScriptedPresentation> UseUserInterface() {
    SetNoGUIFlag(false);
    auto p = Make<TScriptedPresentation>();
    TDialog::SetPresentation(p);
    return p;
  }

  std::string Console() const {
    std::ifstream in(fConsoleFile, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::vector<TLoggedEntry> EventLog;
  std::vector<std::vector<std::string>> Started;
  Ref<TRecordingHandler> Log;

private:
  test::TTempDir fTemp;
  std::string fConsoleFile;
  int fConsoleFd = -1;
  bool fSavedNoGUI = false;
};

} // namespace kiv::dialogtest
