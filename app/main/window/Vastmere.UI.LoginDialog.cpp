/*
 * Connects the login helper's prompt to the window's input dialogs: the registered handler copies
 * the prompt into dialog settings, lets the prompt's kind choose the dialog, and copies the
 * answers back.
 */
#include "app/main/window/Vastmere.UI.LoginDialog.h"

#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"

namespace kiv {

void InstallLoginDialog() {
  TUserLoginHelper::SetLoginDialog([](TLoginPrompt& pPrompt) {
    TInputQuerySettings settings = TInputQuerySettings::Create(pPrompt.Caption, {});
    // An empty text in the prompt leaves whatever Create has put into the settings.
    if (!pPrompt.UserPrompt.empty()) settings.UserPrompt = pPrompt.UserPrompt;
    if (!pPrompt.PwdPrompt.empty()) settings.PwdPrompt = pPrompt.PwdPrompt;
    if (!pPrompt.PersistPrompt.empty()) settings.PersistPrompt = pPrompt.PersistPrompt;
    settings.User = pPrompt.User;
    settings.Password = pPrompt.Password;
    settings.Persist = pPrompt.Persist;
    bool confirmed = false;
    switch (pPrompt.Kind) {
    case TLoginPrompt::TKind::GoogleDrive: confirmed = TInputQuery::GoogleDrive(settings); break;
    case TLoginPrompt::TKind::Certificate: confirmed = TInputQuery::Certificate(settings); break;
    case TLoginPrompt::TKind::Credentials: confirmed = TInputQuery::Credentials(settings); break;
    }
    // A cancelled dialog leaves the prompt's user, password and persist choice as they were.
    if (!confirmed) return false;
    pPrompt.User = settings.User;
    pPrompt.Password = settings.Password;
    pPrompt.Persist = settings.Persist;
    return true;
  });
}

void RemoveLoginDialog() { TUserLoginHelper::SetLoginDialog(nullptr); }

} // namespace kiv
