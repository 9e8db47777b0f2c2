#include "KivControls.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace kiv {

class TKivDropFiles::TFilter : public QObject {
public:
  explicit TFilter(TKivDropFiles& pOwner) : fOwner(pOwner) {}
  bool eventFilter(QObject*, QEvent* pEvent) override { return fOwner.HandleEvent(pEvent); }

private:
  TKivDropFiles& fOwner;
};

TKivDropFiles::TKivDropFiles(QWidget* pControl) : fControl(pControl), fFilter(std::make_unique<TFilter>(*this)) {
  if (!pControl) return;
  pControl->setAcceptDrops(true);
  pControl->installEventFilter(fFilter.get());
}

TKivDropFiles::~TKivDropFiles() {
  if (fControl) fControl->removeEventFilter(fFilter.get());
}

std::vector<std::string> TKivDropFiles::PathsOf(const QMimeData* pData) {
  std::vector<std::string> paths;
  if (!pData || !pData->hasUrls()) return paths;
  for (const QUrl& url : pData->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

bool TKivDropFiles::Accepts(QPoint pPoint, TKivDropEffect& pEffect) {
  pEffect = TKivDropEffect::deDefault;
  if (!fEnabled || fDroppedFiles.empty()) return false;
  if (OnDragOver) OnDragOver(pPoint, pEffect);
  return pEffect != TKivDropEffect::deNone;
}

bool TKivDropFiles::DropPaths(const std::vector<std::string>& pPaths, QPoint pPoint) {
  fDroppedFiles = pPaths;
  TKivDropEffect effect;
  if (!Accepts(pPoint, effect)) return false;
  Ref<TKivDropFiles> keep(this);
  if (OnDrop) OnDrop(this, pPoint, effect);
  return true;
}

bool TKivDropFiles::HandleEvent(QEvent* pEvent) {
  switch (pEvent->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto* drag = static_cast<QDragMoveEvent*>(pEvent);
    // Items dragged out of the program's own views are theirs to handle.
    if (drag->source()) return false;
    fDroppedFiles = PathsOf(drag->mimeData());
    TKivDropEffect effect;
    if (Accepts(drag->position().toPoint(), effect))
      drag->acceptProposedAction();
    else
      drag->ignore();
    return true;
  }
  case QEvent::Drop: {
    auto* drop = static_cast<QDropEvent*>(pEvent);
    if (drop->source()) return false;
    if (DropPaths(PathsOf(drop->mimeData()), drop->position().toPoint()))
      drop->acceptProposedAction();
    else
      drop->ignore();
    return true;
  }
  default: return false;
  }
}

} // namespace kiv
