/*
 * Shows a local page or an address in a web view and passes text searches on to the view's own
 * find. Read just stores the path; Show builds the view and starts the load, whose end sets the
 * flag that lets SelectString search instead of putting the search off. Unload gives the view up
 * and swaps the shared alive flag, so callbacks still holding the old one do nothing.
 */
#include "shell/preview/web/Kiv.UI.Preview.Edge.h"

#include "lib/core/Kiv.StringUtils.h"
#include "ui/web/Kiv.UI.Edge.Helper.h"

#include <QFileInfo>
#include <QTimer>
#include <QWebEngineView>

namespace kiv {

namespace {
constexpr int kSearchRetryMs = 300;

bool IsAddress(const std::string& pPath) {
  return pPath.find("://") != std::string::npos && pPath.rfind("file://", 0) != 0;
}
} // namespace

TEdgePreviewHandler::TEdgePreviewHandler() = default;

TEdgePreviewHandler::~TEdgePreviewHandler() {
  *fAlive = false;
  // The view may outlive this object until its deferred deletion runs, which is why its callbacks
  // check fAlive before they touch a member.
  if (fEdgeBrowser) fEdgeBrowser->deleteLater();
}

bool TEdgePreviewHandler::Read(const std::string& pPath, const Ref<ICancellationIndicator>&) {
  fPath = pPath;
  return true;
}

QWidget* TEdgePreviewHandler::Show(TKivFilePreview& pHost) {
  TWebPagePolicy policy;
  policy.JavaScript = false;
  if (!IsAddress(fPath)) policy.LocalRoot = QFileInfo(QString::fromStdString(fPath)).absoluteFilePath().toStdString();
  // Not placed in the host's layout here: the host adds what Show returns.
  fEdgeBrowser = TKivWebView::CreateWebViewControl(nullptr, {}, policy);
  fEdgeBrowser->setParent(&pHost);
  fEdgeBrowser->setObjectName("PreviewWebView");
  std::weak_ptr<bool> alive = fAlive;
  QObject::connect(fEdgeBrowser, &QWebEngineView::loadFinished, fEdgeBrowser, [this, alive](bool) {
    // The result of the load is ignored: a failed load sets the flag too, and so ends the retries
    // of SelectString.
    if (alive.lock() && *alive.lock()) fNavigated = true;
  });
  const QUrl url = IsAddress(fPath) ? QUrl(QString::fromStdString(fPath))
                                    : QUrl::fromLocalFile(QString::fromStdString(fPath));
  fEdgeBrowser->setUrl(url);
  return fEdgeBrowser;
}

void TEdgePreviewHandler::Unload() {
  *fAlive = false;
  // A fresh flag lets a later Show work with callbacks of its own, while those of the view just
  // dropped stay dead.
  fAlive = std::make_shared<bool>(true);
  if (fEdgeBrowser) {
    fEdgeBrowser->hide();
    fEdgeBrowser->setParent(nullptr);
    // Freed once the events already queued for it are handled.
    fEdgeBrowser->deleteLater();
  }
  fEdgeBrowser = nullptr;
  fNavigated = false;
}

int32_t TEdgePreviewHandler::SelectString(const QString& pTerm, const TSelectionOptions& pOptions) {
  if (fPath.empty() || IsAddress(fPath) || pOptions.RegEx || !fEdgeBrowser) return -1;
  if (!fNavigated) {
    std::weak_ptr<bool> alive = fAlive;
    // The view is the timer's context, so a deleted view cancels the retry. Each retry runs all
    // checks again and may set the next timer.
    QTimer::singleShot(kSearchRetryMs, fEdgeBrowser, [this, alive, pTerm, pOptions] {
      if (auto live = alive.lock(); live && *live) SelectString(pTerm, pOptions);
    });
    return -1;
  }
  fLastSearch = pTerm;
  QWebEnginePage::FindFlags flags;
  if (!pOptions.IgnoreCase) flags |= QWebEnginePage::FindCaseSensitively;
  fEdgeBrowser->findText(pTerm, flags);
  return 0;
}

void TEdgePreviewHandler::UnselectAll() {
  if (fEdgeBrowser) fEdgeBrowser->findText(QString());
}

} // namespace kiv
