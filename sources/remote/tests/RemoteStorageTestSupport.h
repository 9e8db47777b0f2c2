// A service whose sign-in attempts follow a script, and a sign-in dialog that answers from one, so
// that the sign-in's states can be driven case by case. The stores are the test's own.
#pragma once

#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Exceptions.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv::remote_test {

// What one attempt or one dialog does.
enum class TStep : uint8_t { Accept, Refuse, Cancel, OtherOSError, Throw };

inline void RaiseStep(TStep pStep) {
  switch (pStep) {
  case TStep::Accept: return;
  case TStep::Refuse: throw EOSError("refused", cErrorNotAuthenticated);
  case TStep::Cancel: throw EOSError("cancelled", cErrorCancelled);
  case TStep::OtherOSError: throw EOSError("unreachable", 53);
  case TStep::Throw: throw std::runtime_error("unexpected");
  }
}

class TScriptedService : public TBaseRemoteStorageService {
public:
  using TBaseRemoteStorageService::TBaseRemoteStorageService;

  void Delete(const Ref<IHierarchicalObject>&, bool) override {}
  void Upload(const std::string&, const Ref<IHierarchicalObject>&, uint32_t) override {}
  void Download(const Ref<IHierarchicalObject>&, const std::string&) override {}
  void Copy(const std::string&, const std::string&) override {}
  void CreateFolder(const std::string&, const std::string&, const std::string&) override {}

  // An attempt accepts exactly this password unless the script says otherwise.
  std::string GoodPassword = "good";
  std::deque<TStep> Script;
  std::atomic<int> Attempts{0};
  std::vector<std::string> TriedPasswords;
  // Runs inside the attempt (under the sign-in), before its outcome.
  std::function<void()> DuringAttempt;

protected:
  void PerformAuthAttempt(const TURL& pURL) override {
    ++Attempts;
    TStep step = TStep::Accept;
    {
      std::lock_guard lock(fLock);
      TriedPasswords.push_back(pURL.Password);
      if (!Script.empty()) {
        step = Script.front();
        Script.pop_front();
      } else if (pURL.Password != GoodPassword) {
        step = TStep::Refuse;
      }
    }
    if (DuringAttempt) DuringAttempt();
    RaiseStep(step);
  }

private:
  std::mutex fLock;
};

// The same on "/"-separated URL targets.
class TScriptedUnixService : public TBaseUnixRemoteStorageService {
public:
  using TBaseUnixRemoteStorageService::TBaseUnixRemoteStorageService;

  void Delete(const Ref<IHierarchicalObject>&, bool) override {}
  void Upload(const std::string&, const Ref<IHierarchicalObject>&, uint32_t) override {}
  void Download(const Ref<IHierarchicalObject>&, const std::string&) override {}
  void Copy(const std::string&, const std::string&) override {}
  void CreateFolder(const std::string&, const std::string&, const std::string&) override {}

protected:
  void PerformAuthAttempt(const TURL&) override {}
};

// The dialog: each call takes the next answer; the user types the given password.
struct TScriptedDialog {
  struct TAnswer {
    TStep Step = TStep::Accept;
    std::string User = "anna";
    std::string Password = "good";
    bool Persist = false;
  };
  std::deque<TAnswer> Answers;
  std::vector<TLoginPrompt> Shown;

  TUserLoginHelper::TLoginDialog Function() {
    return [this](TLoginPrompt& pPrompt) {
      Shown.push_back(pPrompt);
      TAnswer answer = Answers.empty() ? TAnswer{TStep::Cancel} : Answers.front();
      if (!Answers.empty()) Answers.pop_front();
      if (answer.Step == TStep::Cancel) return false;
      RaiseStep(answer.Step);
      pPrompt.User = answer.User;
      pPrompt.Password = answer.Password;
      pPrompt.Persist = answer.Persist;
      return true;
    };
  }
};

// Fresh stores, the given dialog, no command line and the window's answer to "may we ask".
class TLoginScope {
public:
  explicit TLoginScope(bool pNoGUI = false, std::vector<std::string> pArguments = {"vastmere"}) {
    fWasNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(pNoGUI);
    TCommandLine::SetArguments(std::move(pArguments));
    TUserLoginHelper::SetPermanentLogins(Permanent);
    TUserLoginHelper::GetTempLogins()->Clear();
  }
  ~TLoginScope() {
    TUserLoginHelper::SetLoginDialog(nullptr);
    TUserLoginHelper::SetPermanentLogins(nullptr);
    TUserLoginHelper::GetTempLogins()->Clear();
    TCommandLine::SetArguments({});
    SetNoGUIFlag(fWasNoGUI);
  }
  TLoginScope(const TLoginScope&) = delete;
  TLoginScope& operator=(const TLoginScope&) = delete;

  Ref<TConcurrentDictionary<std::string, std::string>> Permanent =
      Make<TConcurrentDictionary<std::string, std::string>>();

private:
  bool fWasNoGUI = false;
};

} // namespace kiv::remote_test
