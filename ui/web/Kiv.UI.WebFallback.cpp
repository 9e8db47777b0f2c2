/*
 * Fetches a page on a separate thread and shows its HTML in a label, without a web engine. Load
 * marks the window as loading and starts a detached worker, which only fills a shared text; a step
 * queued to the main thread then puts that text in the label, if the window still exists.
 * CreateDialog starts the load before it shows the window, because a modal exec does not return
 * until closing.
 */
#include "ui/web/Kiv.UI.WebFallback.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"
#include "ui/controls/Kiv.UI.Html.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <thread>

namespace kiv {

namespace {
// 4 * 1024 * 1024 = 4,194,304, the limit Load passes with its download.
constexpr int64_t kMaximumPage = 4 * 1024 * 1024;
}

TKivWebFallback::TKivWebFallback(QWidget* pOwner) : QDialog(pOwner) {
  setObjectName("WebFallbackForm");
  const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                                     : QRect(0, 0, 1280, 720);
  // On the 1280 x 720 stand-by size this gives 320 x 240.
  resize(screen.width() / 4, screen.height() / 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  fLabel = new THtmlLabel(this);
  fLabel->setObjectName("FallbackLabel");
  // A fetched page is outside input: its links may name any scheme, and only the browser's and
  // the mail program's are handed on.
  fLabel->SetOnUrlClick([](const std::string& pUrl, bool pIsRightClick) {
    if (pIsRightClick) return;
    const QString scheme = QUrl(QString::fromStdString(pUrl)).scheme().toLower();
    if (scheme == "http" || scheme == "https" || scheme == "mailto") TUrlLauncher::Open(pUrl);
  });
  layout->addWidget(fLabel);
}

void TKivWebFallback::Load(const std::string& pURL) {
  fLoading = true;
  // The worker only carries this pointer along; it is tested on the main thread, where the window
  // is also destroyed.
  QPointer<TKivWebFallback> self(this);
  std::thread([self, pURL] {
    auto text = std::make_shared<std::string>();
    try {
      *text = DownloadText(pURL, true, kMaximumPage);
    } catch (const std::exception& e) {
      // Shown as text, never as markup of its own.
      *text = "Error: " + QString::fromStdString(e.what()).toHtmlEscaped().toStdString();
    }
    TMainThreadQueue::Queue([self, text] {
      if (!self) return;
      self->fLabel->SetText(*text);
      self->fLoading = false;
    });
  }).detach();
}

TKivWebFallback* TKivWebFallback::CreateDialog(const std::string& pURL, const std::string& pCaption, bool pShowModal) {
  auto* form = new TKivWebFallback(nullptr);
  form->setWindowTitle(QString::fromStdString(pCaption));
  form->Load(pURL);
  if (pShowModal) {
    form->exec();
    // A fetch still running finds its pointer null afterwards and drops its text. The caller gets
    // null, as no window is left.
    delete form;
    return nullptr;
  }
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  return form;
}

} // namespace kiv
