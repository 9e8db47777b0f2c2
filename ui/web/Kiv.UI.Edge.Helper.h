// Web pages in the program, on Qt WebEngine: the guarded page every web view uses, the browser
// control, and the dialog that shows a page and tells whether it did its task (a survey that moved
// on to its thank-you page, asked for a new window or asked to be closed). Every view shares one
// profile that keeps nothing on disk. Pages that run scripts reach no local file; links that
// leave what a view is for open in the desktop's browser. Main thread only.
#pragma once

#include <QDialog>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <string>

class QWebEngineView;
class QWebEngineProfile;

namespace kiv {

// What a page may do beyond its first load.
struct TWebPagePolicy {
  // Local files the page may move to (a folder, or one file); empty: none.
  std::string LocalRoot;
  // Other web addresses are followed in the view; otherwise a clicked web link goes to the browser.
  bool FollowWebLinks = false;
  bool JavaScript = true;
  // Local pages may load pictures and styles from the web.
  bool LocalPagesReachWeb = false;
};

class TKivWebPage : public QWebEnginePage {
public:
  TKivWebPage(TWebPagePolicy pPolicy, QObject* pParent = nullptr);
  ~TKivWebPage() override;
  const TWebPagePolicy& Policy() const noexcept { return fPolicy; }
  // Called for a request of the page for a new window (the page stays as it is).
  std::function<void(const QUrl& pUrl)> OnNewWindow;
  // Whether a navigation the user or the page asks for stays in the view; false for those handed
  // to the browser or refused.
  bool Allows(const QUrl& pUrl, bool pIsLinkClick, bool pIsMainFrame) const;

protected:
  bool acceptNavigationRequest(const QUrl& pUrl, NavigationType pType, bool pIsMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType pType) override;

private:
  TWebPagePolicy fPolicy;
};

class TWebViewForm;

class TKivWebView {
public:
  TKivWebView() = delete;

  // Prepares the process before its QApplication: the engine shares the GUI's OpenGL contexts, and
  // as root it runs without its sandbox (Chromium refuses root with one).
  static void PrepareProcess();
  // Whether the engine's helper process is installed.
  static bool IsWebViewAvailable();
  // The one profile of the program's views: in memory only.
  static QWebEngineProfile* Profile();

  // A browser control filling pParent, navigating to pURL when given; a bad address is logged
  // and leaves the control empty.
  static QWebEngineView* CreateWebViewControl(QWidget* pParent, const std::string& pURL, TWebPagePolicy pPolicy = {});
  // The page in a TWebViewForm at pZoom %; the dialog's result (Accepted or Rejected).
  // EInvalidOperation when the engine is missing or its page process fails to start.
  static int CreateWebViewDialog(const std::string& pURL, int pZoom, int pWidth, int pHeight,
                                 const std::string& pCaption, bool pShowModal);
  // The dialog at 70 %, or the fallback window when it cannot be shown; true when the dialog was used.
  static bool ShowWebViewDialog(const std::string& pURL, int pWidth, int pHeight, const std::string& pCaption,
                                bool pShowModal);
  // Half the screen wide, half the screen high plus 100 pixels.
  static bool ShowWebViewDialog(const std::string& pURL, const std::string& pCaption, bool pShowModal);

  // The success rule: pCurrent and pStart differ once credentials, scheme and port are left
  // aside (the path without regard to case, the query counts); false when either does not parse.
  static bool MovedOn(const QUrl& pCurrent, const QUrl& pStart);
  // The form a dialog is shown in, while one is open (tests drive it).
  static TWebViewForm* OpenForm();
};

class TWebViewForm : public QDialog {
public:
  TWebViewForm(const std::string& pURL, double pZoom, QWidget* pOwner);
  ~TWebViewForm() override;
  QWebEngineView* Browser() const noexcept { return fWebBrowser; }
  bool Success() const noexcept { return fSuccess; }
  int BrowserError() const noexcept { return fBrowserError; }
  const QUrl& Url() const noexcept { return fURL; }

protected:
  void showEvent(QShowEvent* pEvent) override;
  void done(int pResult) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  void NavigationCompleted(bool pOk);

  QWebEngineView* fWebBrowser = nullptr;
  double fZoom = 1.0;
  int fBrowserError = 0;
  QUrl fURL;
  bool fSuccess = false;
  bool fNavigated = false;
};

} // namespace kiv
