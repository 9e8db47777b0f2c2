/*
 * Decides when the survey question may come up, asks it and opens the page. Install sets up two
 * sources that share gIdleSince: a one-second timer drives Idle, which measures the quiet time,
 * and an application-wide event filter calls NonIdle, which clears it. The date of the next
 * question is held in the common options, and Idle stays silent until that date has come.
 */
#include "app/main/window/Vastmere.UI.CSAT.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace kiv {

namespace {

constexpr const char* kSurveyID = "257576";
constexpr double kFirstDelayDays = 30, kRepeatDays = 180;

// Tick at which the running idle period began; 0 while none is measured.
uint64_t gIdleSince = 0;
std::function<uint64_t()> gTicks;

uint64_t Ticks() {
  const uint64_t ticks = gTicks ? gTicks() : TSystem::TickCount();
  // 0 means "no idle period measured".
  return ticks == 0 ? 1 : ticks;
}

class TActivityFilter : public QObject {
public:
  using QObject::QObject;
  // Events are only observed: each goes on to the base class, so the application loses no click or
  // key.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    switch (pEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyRelease:
      TCSAT::NonIdle();
      break;
    default:
      break;
    }
    return QObject::eventFilter(pWatched, pEvent);
  }
};

} // namespace

// Filter and timer are children of pOwner, so both end with it. The QApplication must exist by
// then.
void TCSAT::Install(QObject& pOwner) {
  auto* filter = new TActivityFilter(&pOwner);
  qApp->installEventFilter(filter);
  auto* idle = new QTimer(&pOwner);
  idle->setInterval(1000);
  QObject::connect(idle, &QTimer::timeout, &pOwner, [] {
    try {
      Idle();
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  });
  idle->start();
}

TDateTime TCSAT::GetNextDisplay() {
  Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance();
  if (!options) return 0;
  // A stored 0 means nothing was scheduled yet, so reading the date also writes it.
  if (options->GetNextCSATDisplay() == 0) options->SetNextCSATDisplay(Now() + kFirstDelayDays);
  return options->GetNextCSATDisplay();
}

void TCSAT::SetNextDisplay(TDateTime pValue) {
  if (Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance()) options->SetNextCSATDisplay(pValue);
}

void TCSAT::Idle() {
  Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance();
  if (!options || Now() < GetNextDisplay()) return;
  if (QApplication::activeModalWidget() || QGuiApplication::applicationState() != Qt::ApplicationActive) return;
  const uint64_t now = Ticks();
  // The first quiet call only marks the start: begun at 5000 ms with a limit of 60 seconds, the
  // question can come from 65000 ms on.
  if (gIdleSince == 0) {
    gIdleSince = now;
    return;
  }
  if (now - gIdleSince < options->GetShowCSATDialogAfterIdleSeconds() * 1000 || options->GetUsageCount() < 3) return;
  // Both are set before the dialog opens: should the timer fire while the dialog waits, the later
  // date makes that Idle return at once. The date also holds after a no.
  gIdleSince = 0;
  SetNextDisplay(Now() + kRepeatDays);
  ShowSurvey();
}

void TCSAT::NonIdle() { gIdleSince = 0; }

std::string TCSAT::SurveyAddress() {
  std::string site = TProductInfo::GetSites().SurveyURL;
  while (!site.empty() && site.back() == '/') site.pop_back();
  if (site.empty()) return {};
  QUrl url(QString::fromStdString(site + "/index.php/" + kSurveyID));
  QUrlQuery query;
  query.addQueryItem("lang", QString::fromStdString(TLocalization::GetCurrentLanguage().substr(0, 2)));
  query.addQueryItem("VERSION", QString::fromStdString(TProductInfo::GetFileVersion()));
  query.addQueryItem("newtest", "Y");
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

namespace {
std::function<bool(const std::string& pUrl)> gSurveyViewer;
} // namespace

bool TCSAT::ShowSurvey() {
  Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance();
  if (options && options->NOGUI()) return false;
  const std::string address = SurveyAddress();
  if (address.empty()) return false;
  // The page is opened only on the user's yes: no address is asked before.
  TTaskDialogProperties question = TTaskDialogProperties::Question(
      LoadResString("Would you take a short survey?"),
      Format(LoadResString("Tell us in a few questions how you like %s. The survey opens in a window of its own."),
             {GetApplicationTitle()}));
  question.DefaultButton = mrNo;
  if (TDialog::ShowTaskDialog(question) != mrYes) return false;
  // Idle has done this already; a direct call of ShowSurvey has not, and moves the date only on a
  // yes.
  SetNextDisplay(Now() + kRepeatDays);
  if (gSurveyViewer) return gSurveyViewer(address);
  return TUrlLauncher::Open(address);
}

void TCSAT::SetSurveyViewer(std::function<bool(const std::string& pUrl)> pViewer) {
  gSurveyViewer = std::move(pViewer);
}

void TCSAT::SetTickSource(std::function<uint64_t()> pSource) { gTicks = std::move(pSource); }

void TCSAT::Reset() { gIdleSince = 0; }

} // namespace kiv
