// Web pages in the preview pane: an HTML file in a temporary folder shown by a real web view.
#include "shell/preview/web/Kiv.UI.Preview.Edge.h"

#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"

#include <QListWidget>
#include <QSplitter>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::WaitFor;

// Views are freed with deleteLater, which a wait's event processing does not carry out.
bool WaitGone(const QPointer<QWidget>& pWidget) {
  // The pointer turns null by itself when the widget is destroyed, so the wait ends on the real
  // deletion and not on the mere request for it.
  return WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return pWidget.isNull();
  });
}

// The program's factory for the test's run.
struct TWebPreviews {
  // The factory is shared by all previews, so the destructor has to take it back or later tests
  // would see web pages as well. Declare this object before the preview: locals are destroyed in
  // reverse order, and the preview is then gone before the factory.
  TWebPreviews() {
    TKivFilePreview::SetWebPreviewFactory(
        [](TPreviewKind) -> Ref<IKivPreviewHandler> { return Make<TEdgePreviewHandler>(); });
  }
  ~TWebPreviews() { TKivFilePreview::SetWebPreviewFactory({}); }
};

TEST(WebPreview, WebPagesGoToTheWebViewOnlyWhereTheProgramHasOne) {
  // This loop has to run before the factory is set below, as it checks the kinds without one.
  for (const char* name : {"a.html", "a.htm", "a.xhtml"})
    EXPECT_NE(TKivFilePreview::KindOf(name), TPreviewKind::pkWebPage) << name;
  TWebPreviews web;
  // "A.HTM" checks that the case of the extension does not matter.
  for (const char* name : {"a.html", "A.HTM", "a.xhtml"})
    EXPECT_EQ(TKivFilePreview::KindOf(name), TPreviewKind::pkWebPage) << name;
  for (const char* name : {"a.txt", "a.pdf", "a.png"})
    EXPECT_NE(TKivFilePreview::KindOf(name), TPreviewKind::pkWebPage) << name;
}

TEST(WebPreview, AnHtmlFileShowsAsAPageWithoutItsScriptsAndIsSearched) {
  test::TTempDir dir("kiv-webpreview");
  // The script would replace the title, so the title read after the load tells whether scripts
  // ran: "static title" if not, "script ran" if they did.
  const std::string page = dir.Write("page.html",
                                     "<html><head><title>static title</title></head><body><p>Quarterly numbers</p>"
                                     "<script>document.title = 'script ran';</script></body></html>");
  TWebPreviews web;
  TKivFilePreview preview;
  preview.resize(600, 400);
  preview.show();
  preview.SetPath(page);
  // The handler's widget is awaited as well as the end of loading, since the checks below need the
  // view itself.
  ASSERT_TRUE(WaitFor([&] { return !preview.IsLoading() && preview.GetHandlerWidget(); }));
  auto handler = Query<TEdgePreviewHandler>(preview.GetActiveHandler());
  ASSERT_TRUE(handler);
  // A guarded pointer, because the view is expected to be destroyed at the end of the test while
  // this variable still exists.
  QPointer<QWidget> view = handler->View();
  ASSERT_TRUE(view);
  EXPECT_EQ(preview.GetHandlerWidget(), view.data());
  // The title and the address are compared after the load has finished; before that the title of
  // the page need not be known.
  ASSERT_TRUE(WaitFor([&] { return handler->Navigated(); }));
  EXPECT_EQ(handler->View()->title().toStdString(), "static title");
  EXPECT_EQ(handler->View()->url(), QUrl::fromLocalFile(QString::fromStdString(page)));

  EXPECT_EQ(preview.SelectString("numbers", {}), 0);
  EXPECT_EQ(handler->LastSearch(), "numbers");
  TSelectionOptions regex;
  regex.RegEx = true;
  // Regular expressions are turned down before the view is asked, so this returns -1 although the
  // page has loaded.
  EXPECT_EQ(preview.SelectString("num.*", regex), -1);

  // Another file: the view goes with its handler.
  preview.SetPath(dir.Write("b.txt", "plain"));
  ASSERT_TRUE(WaitGone(view));
}

TEST(WebPreview, ASearchBeforeThePageLoadedIsTriedAgainAndUnloadRightAfterShowFreesTheView) {
  test::TTempDir dir("kiv-webpreview");
  const std::string page = dir.Write("page.html", "<html><head><title>t</title></head><body>word</body></html>");
  TKivFilePreview host;
  auto handler = Make<TEdgePreviewHandler>();
  // The null indicator is fine here because this handler's Read does not look at it.
  ASSERT_TRUE(handler->Read(page, nullptr));
  QPointer<QWidget> view = handler->Show(host);
  // No events have been processed since Show, so the page cannot count as loaded yet: the call
  // returns -1 and leaves a timer behind.
  EXPECT_EQ(handler->SelectString("word", {}), -1);
  // LastSearch is set just when a search reaches the view. Nobody calls SelectString again here,
  // so finding "word" in it proves that the timer did.
  ASSERT_TRUE(WaitFor([&] { return handler->LastSearch() == "word"; }));
  EXPECT_TRUE(handler->Navigated());

  auto quick = Make<TEdgePreviewHandler>();
  quick->Read(page, nullptr);
  QPointer<QWidget> shortLived = quick->Show(host);
  quick->Unload();
  // The view still exists at this point, as its deletion waits for the event loop; the pointer may
  // therefore be used until WaitGone runs the deferred deletes.
  EXPECT_FALSE(shortLived->isVisible());
  ASSERT_TRUE(WaitGone(shortLived));
  handler->Unload();
  ASSERT_TRUE(WaitGone(view));

  // An address is shown, never searched.
  auto address = Make<TEdgePreviewHandler>();
  // Show is not called, so the test loads nothing from the network.
  address->Read("https://example.org/", nullptr);
  EXPECT_EQ(address->SelectString("word", {}), -1);
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// docs/screenshot-web-preview.sh: an HTML report beside the list it was chosen in.
TEST(Pictures, HtmlFileInThePreview) {
  // A text that is not empty is the reason to skip the picture.
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  test::TTempDir dir("kiv-webpreview");
  dir.Write("notes.txt", "notes");
  const std::string page = dir.Write(
      "report.html",
      "<html><head><title>Quarterly storage report</title><style>body{font-family:sans-serif;margin:24px}"
      "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:4px 10px}th{background:#e8eef7}</style></head>"
      "<body><h1>Quarterly storage report</h1><p>Space used by the project shares at the end of the quarter.</p>"
      "<table><tr><th>Share</th><th>Size</th><th>Change</th></tr><tr><td>projects</td><td>412 GB</td><td>+18 GB</td></tr>"
      "<tr><td>media</td><td>1.2 TB</td><td>+96 GB</td></tr><tr><td>home</td><td>268 GB</td><td>-4 GB</td></tr></table>"
      "<p><a href='https://example.org/storage'>Storage guidelines</a></p></body></html>");
  TWebPreviews web;
  QSplitter window;
  window.setWindowTitle("Preview of an HTML file");
  // The splitter owns the list and the preview as their parent, so neither is deleted here. It is
  // declared after the factory guard and thus destroyed before it.
  auto* files = new QListWidget(&window);
  for (const char* name : {"notes.txt", "report.html"}) files->addItem(name);
  files->setCurrentRow(1);
  auto* preview = new TKivFilePreview(&window);
  window.addWidget(files);
  window.addWidget(preview);
  window.setSizes({380, 900});
  window.resize(1280, 720);
  window.show();
  preview->SetPath(page);
  // The handler is asked for anew in each round, because there may be none yet while the file is
  // being read. The picture is taken once the page has loaded, or it could show an empty view.
  ASSERT_TRUE(WaitFor([&] {
    auto handler = Query<TEdgePreviewHandler>(preview->GetActiveHandler());
    return handler && handler->Navigated();
  }));
  test::SavePicture(window, "web-preview-html.png");
}

} // namespace
} // namespace kiv
