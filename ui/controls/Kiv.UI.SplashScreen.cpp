#include "ui/controls/Kiv.UI.SplashScreen.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.Localization.h"
#include "ui/controls/Kiv.UI.About.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <atomic>

namespace kiv {

namespace {

// The about window rearranged: no close button, only the home address of the links, "Loading..."
// below the version, and a lower window.
class TSplashAboutForm : public TKivAboutForm {
public:
  TSplashAboutForm() : TKivAboutForm(nullptr) {
    setObjectName("SplashAboutForm");
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    int lowered = height() - S(350);
    setFixedSize(width(), S(350));
    // The lines anchored to the bottom keep their distance from the lower edge.
    for (QLabel* label : {fCopyright, fLibraries, fWWW}) label->move(label->x(), label->y() - lowered);
    ArrangeControls();
  }

  void ArrangeControls() override {
    for (QWidget* w : {static_cast<QWidget*>(fAboutLabel), static_cast<QWidget*>(fCloseImage),
                       static_cast<QWidget*>(fProductHomeLink), static_cast<QWidget*>(fSupport),
                       static_cast<QWidget*>(fContact), static_cast<QWidget*>(fClosePanel),
                       static_cast<QWidget*>(fSystemLabel)})
      w->hide();
    TKivAboutForm::ArrangeControls();
    fBitnessLabel->setText(QString::fromStdString(TLocalization::Translate("Loading...")));
    fBitnessLabel->adjustSize();
    fBitnessLabel->move(fBitnessLabel->x(), fVersionLabel->y() + fVersionLabel->height() + S(10));
    fBitnessLabel->show();
  }
};

QPointer<TSplashAboutForm> gSplash;
std::atomic<bool> gSuppressed{false};

TSplashAboutForm* Obtain() {
  if (!gSplash) {
    gSplash = new TSplashAboutForm();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, gSplash.data(), [] { TSplashScreen::Hide(0); });
  }
  return gSplash.data();
}

} // namespace

void TSplashScreen::SetSuppressed(bool pSuppressed) { gSuppressed = pSuppressed; }

bool TSplashScreen::MayShow() {
  if (gSuppressed) return false;
  for (const char* name : {"NOGUI", "NOSPLASH", "INSTALLCERTIFICATE"})
    if (TCommandLine::FindSwitch(name)) return false;
  if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance(); options && options->NOGUI()) return false;
  // Without a widget application or a screen there is nothing to show it on.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen();
}

void TSplashScreen::Show() {
  if (!MayShow()) return;
  TSplashAboutForm* form = Obtain();
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  form->move(screen.center() - QPoint(form->width() / 2, form->height() / 2));
  form->show();
  form->raise();
  form->repaint();
  // The window system maps the window only once the event loop has run; the main window is built
  // before it runs.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSplashScreen::InitSplashScreen() {
  if (MayShow()) Obtain();
}

void TSplashScreen::Hide(int pDelay) {
  if (!gSplash) return;
  if (pDelay > 0) {
    QTimer::singleShot(pDelay, gSplash.data(), [] { TSplashScreen::Hide(0); });
    return;
  }
  TSplashAboutForm* form = gSplash.data();
  gSplash = nullptr;
  delete form;
}

QWidget* TSplashScreen::Form() { return gSplash.data(); }

} // namespace kiv
