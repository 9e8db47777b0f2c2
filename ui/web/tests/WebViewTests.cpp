// The web views against a web server started on loopback and pages in a temporary folder: what a
// page may reach, the dialog's success rule, the fallback window and the manual's window.
#include "ui/web/Kiv.UI.Edge.Helper.h"
#include "ui/web/Kiv.UI.Manual.h"
#include "ui/web/Kiv.UI.WebFallback.h"

#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.Html.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"

#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace kiv {
namespace {

using test::WaitFor;

using TPages = std::map<std::string, std::string>;

// Answers GET requests from a table of paths; anything else is 404.
class TWebServer {
public:
  // The handlers run on the test's own thread, so a request is answered only while the test
  // processes events.
  explicit TWebServer(std::map<std::string, std::string> pPages) : fPages(std::move(pPages)) {
    QObject::connect(&fServer, &QTcpServer::newConnection, &fServer, [this] {
      while (QTcpSocket* socket = fServer.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A request may arrive in several pieces; they are gathered per socket until the blank
          // line that ends the headers.
          fRequest[socket] += socket->readAll();
          const QByteArray& request = fRequest[socket];
          if (!request.contains("\r\n\r\n")) return;
          // "GET /survey HTTP/1.1" split at blanks has "/survey" at index 1. A query stays part of
          // the path and must be in the table's key; a malformed line gives an empty path and so a
          // 404.
          const std::string path = request.split(' ').value(1).toStdString();
          // The reference above is dead from here on, which is why the path was copied first.
          fRequest.erase(socket);
          auto page = fPages.find(path);
          const std::string body = page != fPages.end() ? page->second : "not here";
          const std::string head = std::string(page != fPages.end() ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                   "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
          socket->write(QByteArray::fromStdString(head + body));
          // Closes only after the pending bytes are written, so the answer is not cut short.
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    // Without a port the system picks a free one, which Url reads back; parallel runs do not
    // collide.
    fServer.listen(QHostAddress::LocalHost);
  }
  std::string Url(const std::string& pPath) const {
    return "http://127.0.0.1:" + std::to_string(fServer.serverPort()) + pPath;
  }

private:
  std::map<std::string, std::string> fPages;
  std::map<QTcpSocket*, QByteArray> fRequest;
  // Declared last and so destroyed first: its sockets go while the maps used by their handlers
  // still exist.
  QTcpServer fServer;
};

// Records what would have gone to the desktop's browser.
struct TOpened {
  // In the order they were handed on; a test with several cases clears it between them.
  std::vector<std::string> Urls;
  // The opener answers true as if a browser had started. It holds this object's address, so the
  // destructor must take it out again.
  TOpened() {
    TUrlLauncher::SetOpener([this](const std::string& pUrl) {
      Urls.push_back(pUrl);
      return true;
    });
  }
  ~TOpened() { TUrlLauncher::SetOpener({}); }
};

// Makes the protected navigation hook callable, so a test can put any address to it without a real
// click.
class TProbePage : public TKivWebPage {
public:
  using TKivWebPage::TKivWebPage;
  using TKivWebPage::acceptNavigationRequest;
};

std::string Title(QWebEngineView& pView) { return pView.title().toStdString(); }

// The third case differs in credentials, scheme and port at once and still counts as the same
// page, since a.example/survey is left on both sides. The empty address does not parse and so is
// no move.
TEST(WebView, SuccessRuleComparesHostPathAndQuery) {
  struct TCase {
    const char* Current;
    const char* Start;
    bool Moved;
  };
  for (const TCase& c : {TCase{"https://a.example/survey", "https://a.example/survey", false},
                         TCase{"https://a.example/SURVEY", "https://a.example/survey", false},
                         TCase{"http://user:pw@a.example:8080/survey", "https://a.example/survey", false},
                         TCase{"https://a.example/thanks", "https://a.example/survey", true},
                         TCase{"https://a.example/survey?done=1", "https://a.example/survey", true},
                         TCase{"https://b.example/survey", "https://a.example/survey", true},
                         TCase{"", "https://a.example/survey", false}})
    EXPECT_EQ(TKivWebView::MovedOn(QUrl(c.Current), QUrl(c.Start)), c.Moved) << c.Current;
}

TEST(WebView, NavigationsLeavingTheViewGoToTheBrowserOrNowhere) {
  test::TTempDir dir("kiv-web");
  const std::string inside = dir.Write("manual/page.html", "<p>in</p>");
  const std::string outside = dir.Write("other.html", "<p>out</p>");
  TOpened opened;
  TWebPagePolicy policy;
  policy.LocalRoot = dir.Path() + "/manual";
  TProbePage page(policy);
  page.load(QUrl::fromLocalFile(QString::fromStdString(inside)));
  // The policy is about what follows the first load, so that load has to be over before the cases
  // are tried.
  ASSERT_TRUE(WaitFor([&] { return !page.url().isEmpty() && page.title() != ""; }));
  struct TCase {
    QUrl Url;
    bool Stays;
    bool ToBrowser;
  };
  // The "/manual/../other.html" case begins with the allowed folder as text but resolves outside
  // it, so a mere comparison of prefixes would fail here.
  for (const TCase& c :
       {TCase{QUrl::fromLocalFile(QString::fromStdString(inside)), true, false},
        TCase{QUrl::fromLocalFile(QString::fromStdString(outside)), false, false},
        TCase{QUrl::fromLocalFile(QString::fromStdString(dir.Path() + "/manual/../other.html")), false, false},
        TCase{QUrl("https://example.org/page"), false, true}, TCase{QUrl("mailto:someone@example.org"), false, true},
        TCase{QUrl("smb://server/share"), false, false}, TCase{QUrl("javascript:alert(1)"), false, false}}) {
    opened.Urls.clear();
    EXPECT_EQ(page.acceptNavigationRequest(c.Url, QWebEnginePage::NavigationTypeLinkClicked, true), c.Stays)
        << c.Url.toString().toStdString();
    // A refused address must also stay out of the browser: file, smb and javascript links expect
    // no hand-over, web and mail links exactly one.
    EXPECT_EQ(opened.Urls.size(), c.ToBrowser ? 1u : 0u) << c.Url.toString().toStdString();
  }
  // A page whose links may follow the web keeps web addresses in the view.
  TWebPagePolicy web;
  // LocalRoot stays empty here, so the same local page that was allowed above is refused below.
  web.FollowWebLinks = true;
  TProbePage survey(web);
  EXPECT_TRUE(survey.acceptNavigationRequest(QUrl("https://example.org/thanks"),
                                             QWebEnginePage::NavigationTypeLinkClicked, true));
  EXPECT_FALSE(survey.acceptNavigationRequest(QUrl::fromLocalFile(QString::fromStdString(inside)),
                                              QWebEnginePage::NavigationTypeLinkClicked, true));
}

// The secret lies beside the page and inside LocalRoot, which shows that the folder permits moving
// to files there but gives scripts no right to read them.
TEST(WebView, ScriptsOfALocalPageCannotReadOtherLocalFiles) {
  test::TTempDir dir("kiv-web");
  dir.Write("secret.txt", "the secret");
  const std::string page = dir.Write(
      "page.html", "<html><head><title>waiting</title></head><body><script>"
                   "var x = new XMLHttpRequest();"
                   "try { x.open('GET', 'secret.txt', false); x.send(); document.title = 'read:' + x.responseText; }"
                   "catch (e) { document.title = 'blocked'; }"
                   "</script></body></html>");
  TWebPagePolicy policy;
  policy.LocalRoot = dir.Path();
  policy.JavaScript = true;
  QWidget host;
  QWebEngineView* view = TKivWebView::CreateWebViewControl(&host, page, policy);
  // Waits for either outcome, so a script that does get the text fails on the comparison below,
  // with that text in the message, and not on a timeout.
  ASSERT_TRUE(WaitFor([&] { return Title(*view) == "blocked" || Title(*view).rfind("read:", 0) == 0; }));
  EXPECT_EQ(Title(*view), "blocked");
}

TEST(WebView, DialogSucceedsOnceThePageMovesOnAndCancelsOnEscape) {
  TWebServer server(TPages{
      {"/survey", "<html><head><title>survey</title></head><body><a id='go' href='/thanks'>send</a></body></html>"},
      {"/thanks", "<html><head><title>thanks</title></head><body>Thank you</body></html>"}});
  // Modeless, so the call returns with the dialog still open and the test can drive it.
  ASSERT_EQ(TKivWebView::CreateWebViewDialog(server.Url("/survey"), 70, 400, 300, "Survey", false), QDialog::Accepted);
  // The form frees itself after closing; the guarded pointer lets the test see that.
  QPointer<TWebViewForm> form = TKivWebView::OpenForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), "Survey");
  ASSERT_TRUE(WaitFor([&] { return Title(*form->Browser()) == "survey"; }));
  EXPECT_DOUBLE_EQ(form->Browser()->zoomFactor(), 0.7);
  // The start page has loaded, but its address equals the start address, so loading alone is no
  // success.
  EXPECT_FALSE(form->Success());
  // The click leads from /survey to /thanks; the paths differ, which is what MovedOn looks for.
  form->Browser()->page()->runJavaScript("document.getElementById('go').click();");
  ASSERT_TRUE(WaitFor([&] { return form->Success(); }));
  EXPECT_EQ(Title(*form->Browser()), "thanks");
  // Closed with the window's close button, the page has still done its task.
  int result = -1;
  // Caught from the signal because the form may be gone once it has closed; -1 would show that the
  // signal never came.
  QObject::connect(form, &QDialog::finished, [&result](int pResult) { result = pResult; });
  form->close();
  EXPECT_EQ(result, QDialog::Accepted);
  ASSERT_TRUE(WaitFor([&] { return form.isNull(); }));

  // Escape is pressed straight after showing, before the page could move on, so the dialog must
  // report a rejection. This form lives on the stack and is not the one OpenForm knew.
  TWebViewForm early(server.Url("/survey"), 1.0, nullptr);
  early.show();
  QTest::keyClick(&early, Qt::Key_Escape);
  EXPECT_EQ(early.result(), QDialog::Rejected);
  EXPECT_FALSE(early.Success());
}

TEST(WebView, FallbackWindowShowsThePageOrWhyItFailed) {
  TWebServer server(TPages{{"/page", "<p>Hello <b>there</b></p>"}});
  TKivWebFallback fallback;
  fallback.Load(server.Url("/page"));
  // Loading turns false only after the label has its text, so the text can be read right after the
  // wait.
  ASSERT_TRUE(WaitFor([&] { return !fallback.Loading(); }));
  EXPECT_EQ(fallback.Label()->Text(), "<p>Hello <b>there</b></p>");
  // The server answers 404 for this path; the same window must replace the earlier page with the
  // error.
  fallback.Load(server.Url("/missing"));
  ASSERT_TRUE(WaitFor([&] { return !fallback.Loading(); }));
  EXPECT_EQ(fallback.Label()->Text().rfind("Error: ", 0), 0u) << fallback.Label()->Text();
  // Links of a fetched page: only web and mail addresses are handed on.
  TOpened opened;
  for (const char* link : {"https://example.org/", "file:///etc/passwd", "smb://host/share", "mailto:a@example.org"})
    fallback.Label()->LinkClicked(link);
  // Four links go in and two come out: the file and smb addresses are dropped without a trace.
  EXPECT_EQ(opened.Urls, (std::vector<std::string>{"https://example.org/", "mailto:a@example.org"}));
}

// Covers the whole path from widget to page, then the life of the window: reused, replaced for a
// modal dialog, freed on closing. Only index.html and tree.html are written, so "history" is a
// known topic without a page.
TEST(Manual, F1OpensThePageOfTheFocusedViewInTheManualWindow) {
  test::TTempDir dir("kiv-manual");
  dir.Write("index.html", "<html><head><title>Contents</title></head><body>"
                          "<a id='web' href='https://example.org/more'>more</a></body></html>");
  dir.Write("tree.html", "<html><head><title>The directory tree</title></head><body></body></html>");
  TKivManual::SetFolder(dir.Path());
  ASSERT_TRUE(TKivManual::IsInstalled());

  QWidget window;
  window.setObjectName("MainForm");
  auto* tree = new QWidget(&window);
  tree->setObjectName("DirectoryTree");
  auto* cards = new QTabWidget(&window);
  cards->setObjectName("PageControl");
  auto* history = new QWidget;
  history->setObjectName("HistorySheet");
  cards->addTab(history, "History");
  auto* inner = new QWidget(tree);
  struct TCase {
    QObject* Component;
    const char* Topic;
  };
  auto* contents = new QAction(&window);
  TKIVForm::SetHelpKeyword(contents, "index");
  auto* rename = new QWidget(&window);
  TKIVForm::SetHelpKeyword(rename, "renamedialog");
  // The unnamed inner widget gets its parent's topic, and the tab control that of its current
  // card. The rename widget is found by its keyword alone, and the contents command is no widget
  // at all.
  for (const TCase& c : {TCase{tree, "tree"}, TCase{inner, "tree"}, TCase{history, "history"}, TCase{cards, "history"},
                         TCase{rename, "fileops"}, TCase{contents, "index"}})
    EXPECT_EQ(TKivManual::TopicOf(c.Component), c.Topic) << c.Topic;
  // A topic without a page of its own, or one that is no page name, shows the contents.
  EXPECT_EQ(TKivManual::PageOf("history"), dir.File("index.html"));
  // The '.' and '/' make this no page name, although tree.html exists.
  EXPECT_EQ(TKivManual::PageOf("../tree"), dir.File("index.html"));
  EXPECT_EQ(TKivManual::PageOf("tree"), dir.File("tree.html"));

  ASSERT_TRUE(TKivManual::ShowFor(inner));
  // Guarded, because Show destroys this window further down and the test checks for that.
  QPointer<TKivManualWindow> manual = TKivManual::Window();
  ASSERT_TRUE(manual);
  ASSERT_TRUE(WaitFor([&] { return Title(*manual->View()) == "The directory tree"; }));
  EXPECT_TRUE(manual->isVisible());
  // The same window serves the next request.
  ASSERT_TRUE(TKivManual::Show("index"));
  // No modal widget is active and the window has no parent, so Show sees no reason to replace it.
  EXPECT_EQ(TKivManual::Window(), manual.data());
  ASSERT_TRUE(WaitFor([&] { return Title(*manual->View()) == "Contents"; }));
  // Asked from a modal dialog, the window is the dialog's, so the dialog does not shut the user out.
  QDialog dialog;
  // Modal but shown without exec, which would block the test here.
  dialog.setModal(true);
  dialog.show();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == &dialog; }));
  ASSERT_TRUE(TKivManual::Show("tree"));
  // The earlier window had no parent and the modal widget is now the dialog, so Show deleted it at
  // once and built another.
  EXPECT_TRUE(manual.isNull());
  ASSERT_TRUE(TKivManual::Window());
  EXPECT_EQ(TKivManual::Window()->parentWidget(), &dialog);
  EXPECT_TRUE(TKivManual::Window()->isWindow());
  // The dialog is on the stack, so closing only hides it and its manual window lives on until
  // closed itself.
  dialog.close();
  TKivManual::Window()->close();
  ASSERT_TRUE(WaitFor([&] {
    // Closing only posts the deletion; sending it here keeps the wait from depending on a running
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return TKivManual::Window() == nullptr;
  }));

  // Nothing was written at this path, so there is no index.html and Show gives up before making a
  // window.
  TKivManual::SetFolder(dir.File("absent"));
  EXPECT_FALSE(TKivManual::IsInstalled());
  EXPECT_FALSE(TKivManual::Show("tree"));
  // The folder is shared by the whole process; later tests must find the default again.
  TKivManual::SetFolder({});
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// docs/screenshot-web-views.sh: the manual's window as F1 in the directory tree opens it.
TEST(Pictures, ManualOnF1) {
  // A non-empty text is the reason for skipping; an empty one lets the test run.
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  TKivManual::SetFolder(KIV_SOURCE_DIR "/docs/manual");
  QWidget window;
  window.setObjectName("MainForm");
  auto* layout = new QVBoxLayout(&window);
  auto* tree = new QWidget(&window);
  tree->setObjectName("DirectoryTree");
  tree->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(tree);
  auto* f1 = new QAction(&window);
  f1->setShortcut(QKeySequence::HelpContents);
  // The command has no help keyword and is no widget, so TopicOf turns to the focused tree and
  // finds "tree".
  QObject::connect(f1, &QAction::triggered, f1, [f1] { TKivManual::ShowFor(f1); });
  // A shortcut works only once its action belongs to a widget of the window.
  window.addAction(f1);
  window.show();
  tree->setFocus();
  // Focus arrives with the window's activation, not at the call; a key sent earlier could find no
  // focused widget to name the topic.
  ASSERT_TRUE(WaitFor([&] { return tree->hasFocus(); }));
  QTest::keyClick(tree, Qt::Key_F1);
  ASSERT_TRUE(WaitFor([] { return TKivManual::Window() != nullptr; }));
  QPointer<TKivManualWindow> manual = TKivManual::Window();
  manual->resize(1280, 720);
  // The window takes its title from the page, so this shows that the page has arrived before the
  // picture is taken.
  ASSERT_TRUE(WaitFor([&] { return manual->windowTitle().startsWith("The directory tree"); }));
  test::SavePicture(*manual, "manual-on-f1.png");
  manual->close();
  TKivManual::SetFolder({});
}

} // namespace
} // namespace kiv
