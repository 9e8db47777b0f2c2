/*
 * Shows web pages and local documents in an embedded view or a dialog, and holds each page to a
 * policy. The pages share one profile kept in memory. A page's navigation passes through
 * acceptNavigationRequest, which asks Allows; a refused link click may go to the user's browser,
 * and other refusals are logged. The dialog loads its address when first shown and turns what the
 * page did into its result. ShowWebViewDialog falls back to the browser or a simpler window when
 * the engine is missing or fails. PrepareProcess has to run before the QApplication is created.
 */
#include "ui/web/Kiv.UI.Edge.Helper.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"
#include "ui/web/Kiv.UI.WebFallback.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdlib>
#include <unistd.h>

namespace kiv {

namespace {

// Both pointers turn null by themselves when their object is deleted: Profile then creates a new
// profile, and OpenForm reports no dialog.
QPointer<QWebEngineProfile> gProfile;
QPointer<TWebViewForm> gOpenForm;

bool HandedToBrowser(const QUrl& pUrl) {
  const QString scheme = pUrl.scheme().toLower();
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Inside the root: the file itself, or a file below the folder (links resolved).
bool Inside(const QString& pFile, const std::string& pRoot) {
  // canonicalFilePath is empty for a path that does not exist, so a missing root or file counts as
  // outside.
  const QString root = QFileInfo(QString::fromStdString(pRoot)).canonicalFilePath();
  const QString file = QFileInfo(pFile).canonicalFilePath();
  if (root.isEmpty() || file.isEmpty()) return false;
  // The slash keeps neighbours with a longer name out: with root /data/doc, /data/docs/a.html does
  // not match. A root of "/" already ends in one.
  return file == root || file.startsWith(root.endsWith('/') ? root : root + '/');
}

// The page a new window would show: its first address goes to the browser, then it is gone.
class TNewWindowCatcher : public QWebEnginePage {
public:
  explicit TNewWindowCatcher(QObject* pParent) : QWebEnginePage(TKivWebView::Profile(), pParent) {}

protected:
  bool acceptNavigationRequest(const QUrl& pUrl, NavigationType, bool) override {
    if (HandedToBrowser(pUrl)) TUrlLauncher::Open(pUrl.toString(QUrl::FullyEncoded).toStdString());
    // Qt is still calling into this page, so it may only be deleted once control is back in the
    // event loop.
    deleteLater();
    return false;
  }
};

} // namespace

// ---- the guarded page ------------------------------------------------------------------------

TKivWebPage::TKivWebPage(TWebPagePolicy pPolicy, QObject* pParent)
    : QWebEnginePage(TKivWebView::Profile(), pParent), fPolicy(std::move(pPolicy)) {
  QWebEngineSettings* s = settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, fPolicy.JavaScript);
  // Stops scripts from opening windows unasked; a link the user clicks that wants a new window
  // still arrives at createWindow.
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  // A page without scripts may show the local pictures and styles it names; a page that runs
  // scripts could read them, so it reaches no local file.
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, !fPolicy.JavaScript);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, fPolicy.LocalPagesReachWeb);
  s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  // The built-in PDF viewer needs plugins enabled as well, so these two settings belong together.
  s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
}

TKivWebPage::~TKivWebPage() = default;

// Decides by scheme. Local files must lie inside the policy's root, so an empty root refuses them
// all. about, data and blob addresses may only fill embedded frames. Web addresses may always fill
// frames, but replace the whole page only with FollowWebLinks. Any other scheme is refused.
bool TKivWebPage::Allows(const QUrl& pUrl, bool pIsLinkClick, bool pIsMainFrame) const {
  const QString scheme = pUrl.scheme().toLower();
  if (scheme == "file") return !fPolicy.LocalRoot.empty() && Inside(pUrl.toLocalFile(), fPolicy.LocalRoot);
  if (scheme == "about" || scheme == "data" || scheme == "blob") return !pIsLinkClick && !pIsMainFrame;
  if (scheme == "http" || scheme == "https") return fPolicy.FollowWebLinks || !pIsMainFrame;
  return false;
}

bool TKivWebPage::acceptNavigationRequest(const QUrl& pUrl, NavigationType pType, bool pIsMainFrame) {
  // What the program itself asked the view to show.
  if (pType == NavigationTypeTyped || pType == NavigationTypeReload) return true;
  const bool click = pType == NavigationTypeLinkClicked;
  if (Allows(pUrl, click, pIsMainFrame)) return true;
  // Only a real click can open the browser; a script that tries to move the page is just logged.
  // The log entry leaves out any user name and password in the address.
  if (click && HandedToBrowser(pUrl)) TUrlLauncher::Open(pUrl.toString(QUrl::FullyEncoded).toStdString());
  else TDebug::Log("A web view refused to move to " + pUrl.toDisplayString(QUrl::RemoveUserInfo).toStdString());
  return false;
}

QWebEnginePage* TKivWebPage::createWindow(WebWindowType) {
  // The address is not known yet at this point, so the handler gets an empty one. The catcher
  // learns it from its first navigation request.
  if (OnNewWindow) OnNewWindow(QUrl());
  return new TNewWindowCatcher(this);
}

// ---- the views -------------------------------------------------------------------------------

void TKivWebView::PrepareProcess() {
  // Qt reads this attribute when the application object is created, so setting it later has no
  // effect.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The engine does not start as root with its sandbox on. The final 0 keeps a value that is
  // already set in the environment.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
}

bool TKivWebView::IsWebViewAvailable() {
  // A path set in the environment decides alone: if it is not executable the answer is false,
  // without a look at Qt's own folder.
  if (const char* own = std::getenv("QTWEBENGINE_PROCESS_PATH"); own && *own) return QFileInfo(own).isExecutable();
  return QFileInfo(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/QtWebEngineProcess").isExecutable();
}

QWebEngineProfile* TKivWebView::Profile() {
  if (!gProfile) {
    // Without a storage name the profile is off the record: cookies, cache and logins stay in memory.
    gProfile = new QWebEngineProfile(qApp);
    gProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    gProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  }
  return gProfile;
}

QWebEngineView* TKivWebView::CreateWebViewControl(QWidget* pParent, const std::string& pURL, TWebPagePolicy pPolicy) {
  auto* view = new QWebEngineView(pParent);
  view->setPage(new TKivWebPage(std::move(pPolicy), view));
  if (pParent) {
    if (!pParent->layout()) {
      auto* layout = new QVBoxLayout(pParent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    pParent->layout()->addWidget(view);
  }
  if (!pURL.empty()) {
    QPointer<QWebEngineView> guarded(view);
    // Loading waits for the next turn of the event loop, so the caller has the view and can
    // connect to it before anything happens. The timer is tied to the view and lapses if the view
    // is deleted first.
    QTimer::singleShot(0, view, [guarded, pURL] {
      const QUrl url = QUrl::fromUserInput(QString::fromStdString(pURL));
      if (!url.isValid()) {
        TDebug::Log("Web view navigation error: " + pURL + " is not a valid address");
        return;
      }
      if (guarded) guarded->setUrl(url);
    });
  }
  return view;
}

bool TKivWebView::MovedOn(const QUrl& pCurrent, const QUrl& pStart) {
  if (!pCurrent.isValid() || !pStart.isValid() || pCurrent.isEmpty() || pStart.isEmpty()) return false;
  // Scheme and fragment are ignored, so a switch from http to https or a jump to an anchor is no
  // move. The query is compared exactly: going from ?id=1 to ?id=2 is one.
  const bool same = pCurrent.host().compare(pStart.host(), Qt::CaseInsensitive) == 0 &&
                    pCurrent.path().compare(pStart.path(), Qt::CaseInsensitive) == 0 &&
                    pCurrent.query() == pStart.query();
  return !same;
}

TWebViewForm* TKivWebView::OpenForm() { return gOpenForm; }

int TKivWebView::CreateWebViewDialog(const std::string& pURL, int pZoom, int pWidth, int pHeight,
                                     const std::string& pCaption, bool pShowModal) {
  if (!IsWebViewAvailable()) throw EInvalidOperation("The web view (Qt WebEngine) is not available.");
  QWidget* owner = QApplication::activeWindow();
  // The zoom comes in percent: 70 becomes a factor of 0.7.
  auto* form = new TWebViewForm(pURL, pZoom / 100.0, owner);
  form->resize(ScaleByPPI(owner, pWidth), ScaleByPPI(owner, pHeight));
  form->setWindowTitle(QString::fromStdString(pCaption));
  gOpenForm = form;
  int result = QDialog::Accepted;
  if (pShowModal) {
    // exec runs its own event loop, in which the owner may be destroyed and take the form with it.
    // The guard is then null, the error reads as 0 and the delete does nothing.
    QPointer<TWebViewForm> guarded(form);
    result = form->exec();
    const int error = guarded ? guarded->BrowserError() : 0;
    delete guarded.data();
    if (error != 0)
      throw EInvalidOperation("The web view failed to start: its page process ended with code " +
                              std::to_string(error));
  } else {
    // Only the modeless form deletes itself on closing; the modal one must survive exec so that
    // its error can be read. Here the caller gets Accepted at once, whatever the user does later.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
  }
  return result;
}

// True means the web view was used. False means the address went to the browser or the simple
// window instead, also after a modal web view whose page process failed to start.
bool TKivWebView::ShowWebViewDialog(const std::string& pURL, int pWidth, int pHeight, const std::string& pCaption,
                                    bool pShowModal) {
  if (IsWebViewAvailable()) {
    try {
      CreateWebViewDialog(pURL, 70, pWidth, pHeight, pCaption, pShowModal);
      return true;
    } catch (const EInvalidOperation& e) {
      TDebug::LogException(e);
    }
  }
  // The product's own pages open in the user's browser; others in the simple window.
  const QString home = QUrl(QString::fromStdString(ProductInfo().KivHomeURL())).host().toLower();
  const QString host = QUrl(QString::fromStdString(pURL)).host().toLower();
  // The dot limits the match to real subdomains: for home a.b, x.a.b matches and xa.b does not.
  if (!home.isEmpty() && (host == home || host.endsWith("." + home))) TUrlLauncher::Open(pURL);
  else TKivWebFallback::CreateDialog(pURL, pCaption, pShowModal);
  return false;
}

bool TKivWebView::ShowWebViewDialog(const std::string& pURL, const std::string& pCaption, bool pShowModal) {
  const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                     : QRect(0, 0, 1280, 720);
  return ShowWebViewDialog(pURL, screen.width() / 2, screen.height() / 2 + 100, pCaption, pShowModal);
}

// ---- the dialog ------------------------------------------------------------------------------

TWebViewForm::TWebViewForm(const std::string& pURL, double pZoom, QWidget* pOwner)
    : QDialog(pOwner), fZoom(pZoom), fURL(QUrl::fromUserInput(QString::fromStdString(pURL))) {
  setObjectName("WebViewForm");
  TWebPagePolicy policy;
  policy.FollowWebLinks = true;
  // Created without an address, so nothing loads before the handlers below are connected;
  // showEvent starts the page.
  fWebBrowser = TKivWebView::CreateWebViewControl(this, {}, policy);
  fWebBrowser->setContextMenuPolicy(Qt::NoContextMenu);
  auto* page = static_cast<TKivWebPage*>(fWebBrowser->page());
  page->OnNewWindow = [this](const QUrl&) { fSuccess = true; };
  connect(page, &QWebEnginePage::windowCloseRequested, this, [this] {
    fSuccess = true;
    accept();
  });
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool pOk) { NavigationCompleted(pOk); });
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int pExitCode) {
            // Only a page process that ends before the first load has finished counts as a failed
            // start.
            if (fNavigated) return;
            // Zero means no error to CreateWebViewDialog, so a process that ended with code 0 is
            // recorded as -1.
            fBrowserError = pExitCode != 0 ? pExitCode : -1;
            // Closing is put off until the engine's signal has returned.
            QTimer::singleShot(0, this, [this] { reject(); });
          });
  // Esc closes also while the page has the keyboard.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, &QDialog::reject);
}

TWebViewForm::~TWebViewForm() = default;

void TWebViewForm::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  // A dialog can be shown more than once; the page is loaded only while the view is still empty,
  // so showing it again does not restart it.
  if (fWebBrowser->url().isEmpty() && fURL.isValid()) {
    fWebBrowser->setZoomFactor(fZoom);
    fWebBrowser->setUrl(fURL);
  }
}

void TWebViewForm::NavigationCompleted(bool pOk) {
  // Set for failed loads too: the page process did start, which is all this flag records.
  fNavigated = true;
  fWebBrowser->setZoomFactor(fZoom);
  if (pOk && !fSuccess && TKivWebView::MovedOn(fWebBrowser->url(), fURL)) fSuccess = true;
}

void TWebViewForm::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(pEvent);
}

void TWebViewForm::done(int pResult) {
  if (auto* page = fWebBrowser ? fWebBrowser->page() : nullptr) {
    // From here on the page can no longer change the result. The callback is cleared separately
    // because it is not a signal connection.
    disconnect(page, nullptr, this, nullptr);
    static_cast<TKivWebPage*>(page)->OnNewWindow = nullptr;
  }
  // Closing with Esc or the window's button counts as accepted once the page has moved on, opened
  // a window or asked to close. A failed start stays rejected.
  if (fSuccess && pResult == QDialog::Rejected && fBrowserError == 0) pResult = QDialog::Accepted;
  QDialog::done(pResult);
}

} // namespace kiv
