// A drop target for files on a control: files and folders dragged in from another program are
// collected and handed to OnDrop, in the order the drag lists them. Items the drag offers only as
// content with a suggested name (no path) become files in a private temporary folder of the
// target (0700, one sub-folder per drag), each name reduced to one safe component; the folder
// goes with the target. Drags that start in the program's own views are left to those views.
// Main thread only.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"

#include <QByteArray>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMimeData;
class QObject;
class QTemporaryDir;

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

  // Items without a path are written to temporary files at the drop; off, they are left out.
  bool GetUseTemporaryFiles() const noexcept { return fUseTemporaryFiles; }
  void SetUseTemporaryFiles(bool pValue) { fUseTemporaryFiles = pValue; }
  // Every temporary file made so far.
  const std::vector<std::string>& TemporaryFiles() const noexcept { return fTempFiles; }

  // A drag comes in (its files in DroppedFiles): may refuse it (deNone) or choose the effect.
  std::function<void(TKivDropFiles* pSender, QPoint pPoint, TKivDropEffect& pEffect)> OnDragEnter;
  // May refuse the drag at a point of the control (pEffect deNone) or choose the effect.
  std::function<void(QPoint pPoint, TKivDropEffect& pEffect)> OnDragOver;
  // The drag left the control without a drop.
  std::function<void(TKivDropFiles* pSender)> OnDragLeave;
  std::function<void(TKivDropFiles* pSender, QPoint pPoint, TKivDropEffect pEffect)> OnDrop;

  // The local paths a drag carries (file URLs), in its order; none for drags of other kinds.
  static std::vector<std::string> PathsOf(const QMimeData* pData);
  // An item the drag offers as content only: the name it suggests and the bytes.
  struct TVirtualItem {
    std::string Name;
    QByteArray Content;
  };
  // The content of a drag without local files, named by its suggested file name
  // ("application/x-kde-suggestedfilename"); none otherwise.
  static std::vector<TVirtualItem> VirtualItemsOf(const QMimeData* pData);
  // One safe file name of a suggested one: its last component, without control characters;
  // "." and ".." and an empty rest become pFallback.
  static std::string SafeFileName(const std::string& pSuggested, const std::string& pFallback = "Dropped item");
  // Drops a drag's data as one from another program does; false when refused.
  bool DropData(const QMimeData* pData, QPoint pPoint);
  // Drops pPaths at a point of the control as a drop from another program does; false when the
  // target is disabled or refuses the point.
  bool DropPaths(const std::vector<std::string>& pPaths, QPoint pPoint);
  // A drag event of the control (what its event filter hands on); true when it was taken.
  bool HandleEvent(QEvent* pEvent);

private:
  class TFilter;
  bool Accepts(QPoint pPoint, TKivDropEffect& pEffect);
  // The drag's files as DroppedFiles lists them before the drop: its paths, and with temporary
  // files the names its content items will get.
  void CollectFiles(const QMimeData* pData);
  // Writes the content items; their paths.
  std::vector<std::string> WriteVirtualItems(const std::vector<TVirtualItem>& pItems);

  QPointer<QWidget> fControl;
  std::unique_ptr<QObject> fFilter;
  bool fEnabled = true;
  bool fUseTemporaryFiles = true;
  bool fEntered = false;
  std::vector<std::string> fDroppedFiles;
  std::vector<std::string> fTempFiles;
  std::unique_ptr<QTemporaryDir> fTempRoot;
  int fDragNumber = 0;
};

} // namespace kiv
