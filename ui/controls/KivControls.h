// A drop target for files on a control: files and folders dragged in from another program (local
// paths only) are collected and handed to OnDrop, in the order the drag lists them. Drags that
// start in the program's own views are left to those views. Main thread only.
#pragma once

#include "Kiv.Core.h"
#include "Kiv.Shell.Controls.Types.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;
class QObject;

namespace kiv {

class IDataObject;

// What the drag manager and drop targets are told of a drag of the platform: its URLs, the key
// state of its buttons and modifier keys, and its actions as drop effects (and back).
class TKivDragData {
public:
  TKivDragData() = delete;
  static Ref<IDataObject> DataObjectOf(const QMimeData* pData);
  static int32_t KeyStateOf(Qt::KeyboardModifiers pModifiers, Qt::MouseButtons pButtons = Qt::LeftButton);
  static int32_t EffectsOf(Qt::DropActions pActions);
  // Move before copy before link; IgnoreAction for none.
  static Qt::DropAction ActionOf(int32_t pEffect);
};

class TKivDropFiles : public TInterfacedObject {
public:
  // Takes the drops of pControl (for a scroll area, its viewport).
  explicit TKivDropFiles(QWidget* pControl);
  ~TKivDropFiles() override;

  QWidget* Control() const { return fControl.data(); }
  bool GetEnabled() const noexcept { return fEnabled; }
  void SetEnabled(bool pValue) { fEnabled = pValue; }
  // The paths of the drag now over the control, or of the last drop.
  const std::vector<std::string>& DroppedFiles() const noexcept { return fDroppedFiles; }

  // May refuse the drag at a point of the control (pEffect deNone) or choose the effect.
  std::function<void(QPoint pPoint, TKivDropEffect& pEffect)> OnDragOver;
  std::function<void(TKivDropFiles* pSender, QPoint pPoint, TKivDropEffect pEffect)> OnDrop;

  // The local paths a drag carries (file URLs), in its order; none for drags of other kinds.
  static std::vector<std::string> PathsOf(const QMimeData* pData);
  // Drops pPaths at a point of the control as a drop from another program does; false when the
  // target is disabled or refuses the point.
  bool DropPaths(const std::vector<std::string>& pPaths, QPoint pPoint);
  // A drag event of the control (what its event filter hands on); true when it was taken.
  bool HandleEvent(QEvent* pEvent);

private:
  class TFilter;
  bool Accepts(QPoint pPoint, TKivDropEffect& pEffect);

  QPointer<QWidget> fControl;
  std::unique_ptr<QObject> fFilter;
  bool fEnabled = true;
  std::vector<std::string> fDroppedFiles;
};

} // namespace kiv
