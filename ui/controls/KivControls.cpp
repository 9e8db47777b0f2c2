#include "KivControls.h"

#include "Kiv.Presenter.Manager.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace kiv {

Ref<IDataObject> TKivDragData::DataObjectOf(const QMimeData* pData) {
  std::vector<std::string> urls;
  if (pData)
    for (const QUrl& url : pData->urls()) urls.push_back(url.toString().toStdString());
  return Make<TUrlListDataObject>(std::move(urls));
}

int32_t TKivDragData::KeyStateOf(Qt::KeyboardModifiers pModifiers, Qt::MouseButtons pButtons) {
  int32_t state = 0;
  if (pButtons & Qt::LeftButton) state |= KeyStateLeftButton;
  if (pButtons & Qt::RightButton) state |= KeyStateRightButton;
  if (pModifiers & Qt::ShiftModifier) state |= KeyStateShift;
  if (pModifiers & Qt::ControlModifier) state |= KeyStateControl;
  if (pModifiers & Qt::AltModifier) state |= KeyStateAlt;
  return state;
}

int32_t TKivDragData::EffectsOf(Qt::DropActions pActions) {
  int32_t effects = 0;
  if (pActions & Qt::CopyAction) effects |= DropEffectCopy;
  if (pActions & Qt::MoveAction) effects |= DropEffectMove;
  if (pActions & Qt::LinkAction) effects |= DropEffectLink;
  return effects;
}

Qt::DropAction TKivDragData::ActionOf(int32_t pEffect) {
  if (pEffect & DropEffectMove) return Qt::MoveAction;
  if (pEffect & DropEffectCopy) return Qt::CopyAction;
  if (pEffect & DropEffectLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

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
