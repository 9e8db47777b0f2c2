// The preview of a web page or an address in a web view. The page may not run scripts, read other
// local files or load from the web; a clicked web link opens in the browser. A search asks the
// view's own find (a search before the page has loaded is tried again every 300 ms until it has, or
// the preview is gone). Main thread only; Read does nothing on its worker.
#pragma once

#include "shell/preview/KivFilePreview.h"

#include <QPointer>
#include <QWebEngineView>

namespace kiv {

class TEdgePreviewHandler : public TInterfacedObject,
                            public virtual IKivPreviewHandler,
                            public virtual IPreviewHighlightable {
public:
  TEdgePreviewHandler();
  ~TEdgePreviewHandler() override;

  bool Read(const std::string& pPath, const Ref<ICancellationIndicator>& pCancel) override;
  QWidget* Show(TKivFilePreview& pHost) override;
  void Unload() override;
  std::string GetErrorMessage() override { return {}; }
  // 0 when a search was started, -1 for addresses, regular expressions and before a page loaded.
  int32_t SelectString(const QString& pTerm, const TSelectionOptions& pOptions) override;
  void UnselectAll() override;
  void ScrollTo(int32_t) override {}

  QWebEngineView* View() const { return fEdgeBrowser; }
  bool Navigated() const noexcept { return fNavigated; }
  // The phrase of the last search the view was asked for.
  const QString& LastSearch() const noexcept { return fLastSearch; }

private:
  std::string fPath;
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
  QPointer<QWebEngineView> fEdgeBrowser;
  bool fNavigated = false;
  QString fLastSearch;
};

} // namespace kiv
