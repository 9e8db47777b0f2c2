/*
 * Runs the life of a window from showing to closing and session end, with the form assistant
 * called along the way. A show passes through setVisible, which places the form before it appears
 * and fires OnShow after. Closing ends in done, whether it starts from closeEvent, CloseForm or a
 * dialog result: CloseQuery is asked, DoClose settles the action, and done carries it out. The
 * language token and the main form pointer tie the form to program-wide state, which the
 * destructor undoes.
 */
#include "ui/controls/Kiv.UI.Form.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.FormAssistant.h"
#include "ui/core/Kiv.Localization.Qt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSessionManager>

namespace kiv {

namespace {

QPointer<TKIVForm> gMainForm;

} // namespace

TKIVForm::TKIVForm(QWidget* pOwner) : QDialog(pOwner) {
  ApplyWindowFlags();
  GetFormAssistant().DoCreate();
  fLanguageToken = TLocalization::GetOnChange().Add(
      [this](void* pSender, const std::string& pLanguage) { LocalizationChanged(pSender, pLanguage); });
}

// The language callback holds this, so it goes first. gMainForm is cleared last because DoDestroy
// compares the form with it to decide whether the options are written. The catch keeps an
// exception from leaving the destructor, which would end the program.
TKIVForm::~TKIVForm() {
  TLocalization::GetOnChange().Remove(fLanguageToken);
  try {
    GetFormAssistant().DoDestroy();
  } catch (const std::exception& e) {
    TDebug::LogException(e);
  }
  if (gMainForm == this) gMainForm = nullptr;
}

TKIVForm* TKIVForm::MainForm() { return gMainForm.data(); }
void TKIVForm::SetMainForm(TKIVForm* pForm) {
  gMainForm = pForm;
  if (!pForm || !qApp) return;
  // The desktop's session manager asks before the session ends: the main window's close query
  // answers once, and a refusal keeps the session.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, pForm, [pForm](QSessionManager& pManager) {
    if (!pManager.allowsInteraction()) return;
    IFormAssistant& assistant = pForm->GetFormAssistant();
    const bool mayEnd = assistant.QueryEndSession();
    pManager.release();
    // A yes stays stored in the assistant and answers the next CloseQuery, so the user isn't asked
    // twice. After a no, EndSession(false) drops the stored answer and a later close asks again.
    if (mayEnd) return;
    pManager.cancel();
    assistant.EndSession(false);
  });
}

IFormAssistant& TKIVForm::GetFormAssistant() {
  if (!fFormAssistant) fFormAssistant = Make<TFormAssistant>(this);
  return *fFormAssistant;
}

void TKIVForm::SetBorderStyle(TBorderStyle pValue) {
  if (fBorderStyle == pValue) return;
  fBorderStyle = pValue;
  ApplyWindowFlags();
}

void TKIVForm::ApplyWindowFlags() {
  // setWindowFlags hides a visible window, so it is shown again below. That call goes to
  // QDialog::setVisible because the override would take it for a fresh show, place the form anew
  // and fire OnShow.
  bool wasVisible = isVisible();
  Qt::WindowFlags flags;
  switch (fBorderStyle) {
    case TBorderStyle::bsNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
    case TBorderStyle::bsDialog: flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint; break;
    case TBorderStyle::bsToolWindow:
    case TBorderStyle::bsSizeToolWin: flags = Qt::Tool; break;
    default: flags = Qt::Window; break;
  }
  setWindowFlags(flags);
  if (wasVisible) QDialog::setVisible(true);
}

TWindowState TKIVForm::GetWindowState() const {
  // Minimized is tested first: a maximized window that is then minimized carries both states and
  // counts as wsMinimized.
  if (isMinimized()) return TWindowState::wsMinimized;
  if (isMaximized()) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TKIVForm::DoStatusUpdate(TUpdateLevel pUpdateLevel, const std::string& pHintText) {
  if (OnStatusUpdate) OnStatusUpdate(this, pUpdateLevel, pHintText);
}

void TKIVForm::LocalizationChanged(void*, const std::string&) {
  TQtTranslation::ReTranslateComponent(this);
  update();
}

std::string TKIVForm::GetSettingsName() const { return objectName().toStdString(); }

void TKIVForm::OpenConfigFile() { TFormAssistant::OpenGlobalOptionsFile(); }

int TKIVForm::ShowModal() {
  GetFormAssistant().ShowModal();
  return exec();
}

// Only the step from hidden to visible runs DoShow and OnShow; showing a form that is already
// visible goes straight to QDialog.
void TKIVForm::setVisible(bool pVisible) {
  if (pVisible && !isVisible()) {
    DoShow();
    QDialog::setVisible(true);
    if (OnShow) OnShow(this);
    return;
  }
  QDialog::setVisible(pVisible);
}

void TKIVForm::DoShow() {
  PlaceOnScreen();
  GetFormAssistant().DoShow();
}

bool TKIVForm::InheritedCloseQuery() { return OnCloseQuery ? OnCloseQuery() : true; }

void TKIVForm::InheritedDoClose(TCloseAction& pAction) {
  if (OnClose) OnClose(pAction);
}

void TKIVForm::DoClose(TCloseAction& pAction) {
  if (fPreserveFormSettings && fBorderStyle != TBorderStyle::bsDialog) {
    try {
      SaveWindowPlacement();
    } catch (const std::exception& e) {
      // A placement that cannot be stored must not keep the form open.
      TDebug::LogException(e);
    }
  }
  GetFormAssistant().DoClose(pAction, [this](TCloseAction& pInner) { InheritedDoClose(pInner); });
}

// A close handler that calls close or done again lands in an fClosing branch, which finishes
// without a second query. TReset clears the flag on every way out, exceptions included. caNone and
// caMinimize return without QDialog::done, so a modal loop keeps running.
void TKIVForm::done(int pResult) {
  if (fClosing) {
    QDialog::done(pResult);
    return;
  }
  fClosing = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{fClosing};
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  switch (action) {
    case TCloseAction::caNone: return;
    case TCloseAction::caMinimize: showMinimized(); return;
    case TCloseAction::caFree:
      QDialog::done(pResult);
      // Deleted later because callers up the stack, and the reset object here, still use the form.
      deleteLater();
      return;
    case TCloseAction::caHide: QDialog::done(pResult); return;
  }
}

bool TKIVForm::CloseQuery() {
  return GetFormAssistant().CloseQuery([this] { return InheritedCloseQuery(); });
}

// Judged by visibility: a minimized window still counts as visible, so caMinimize gives false.
// caFree has hidden the form but deletes it only later, so it can still be read here.
bool TKIVForm::CloseForm() {
  close();
  return !isVisible();
}

void TKIVForm::closeEvent(QCloseEvent* pEvent) {
  if (fClosing) {
    pEvent->accept();
    return;
  }
  done(QDialog::Rejected);
  pEvent->setAccepted(!isVisible());
}

void TKIVForm::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_F1 && pEvent->modifiers() == Qt::NoModifier) {
    try {
      ShowHelp(QApplication::focusWidget() ? static_cast<QObject*>(QApplication::focusWidget()) : this);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
    pEvent->accept();
    return;
  }
  bool handled = false;
  try {
    handled = GetFormAssistant().HandleShortCuts(pEvent->key(), pEvent->modifiers(), [this] { OpenConfigFile(); });
  } catch (const std::exception& e) {
    // Exceptions must not cross Qt's event loop; the test exception ends in the log.
    TDebug::LogException(e);
    handled = true;
  }
  if (handled) {
    pEvent->accept();
    return;
  }
  QDialog::keyPressEvent(pEvent);
}

bool TKIVForm::event(QEvent* pEvent) {
  if (pEvent->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(pEvent);
    int command = mouse->button() == Qt::BackButton ? 1 : mouse->button() == Qt::ForwardButton ? 2 : 0;
    if (command != 0 && GetFormAssistant().HandleAppCommand(command)) {
      pEvent->accept();
      return true;
    }
  }
  return QDialog::event(pEvent);
}

void TKIVForm::moveEvent(QMoveEvent* pEvent) {
  if (OnWindowMove) OnWindowMove(this);
  QDialog::moveEvent(pEvent);
}

void TKIVForm::resizeEvent(QResizeEvent* pEvent) {
  if (OnWindowStateChange) OnWindowStateChange(GetWindowState());
  QDialog::resizeEvent(pEvent);
}

void TKIVForm::changeEvent(QEvent* pEvent) {
  if (pEvent->type() == QEvent::WindowStateChange && OnWindowStateChange) OnWindowStateChange(GetWindowState());
  QDialog::changeEvent(pEvent);
}

void TKIVForm::HideFormTaskbarButton() {
  bool wasVisible = isVisible();
  setWindowFlag(Qt::Tool, true);
  if (wasVisible) QDialog::setVisible(true);
}

void TKIVForm::UpdateCaption(const std::string& pText) {
  // An empty text in a process with administrator rights gives the product name followed by
  // "(root)" in the current language. Without an options instance the version part is left out.
  std::string caption = pText.empty() ? TProductInfo::ProductName() : pText;
  if (TSystem::IsAdministrator()) caption += " " + TLocalization::Translate("(root)");
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  if (options && options->SoftwareIsOutDated())
    caption += " - " + ProductInfo().GetInfoString({TAdditionalProductInfo::piVersion, TAdditionalProductInfo::piOutDated});
  setWindowTitle(QString::fromStdString(caption));
}

void TKIVForm::SetHelpContext(QObject* pObject, int pContext) { pObject->setProperty("kivHelpContext", pContext); }

// An object without the property gives 0, as the keyword getter gives an empty string.
int TKIVForm::GetHelpContext(const QObject* pObject) { return pObject->property("kivHelpContext").toInt(); }

void TKIVForm::SetHelpKeyword(QObject* pObject, const std::string& pKeyword) {
  pObject->setProperty("kivHelpKeyword", QString::fromStdString(pKeyword));
}

std::string TKIVForm::GetHelpKeyword(const QObject* pObject) {
  return pObject->property("kivHelpKeyword").toString().toStdString();
}

int32_t TKivFormRefCounted::_AddRef() noexcept { return ++fRefCount; }

// The count is copied first, since fRefCount is gone after delete. It starts at 0, so a form that
// no reference ever takes isn't deleted here.
int32_t TKivFormRefCounted::_Release() noexcept {
  int32_t count = --fRefCount;
  if (count == 0) delete this;
  return count;
}

} // namespace kiv
