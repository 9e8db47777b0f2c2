/*
 * Turns Qt drags into a list of file paths and offers them to the handlers of a drop target. An
 * event filter on the control hands its events to HandleEvent, which refreshes fDroppedFiles on
 * enter and move and asks Accepts whether the point will take them. A drop goes through DropData,
 * which writes content without a path to temporary files, and on to DropPaths, which asks Accepts
 * once more before it calls OnDrop. TKivDragData holds the separate translations of keys, buttons
 * and actions.
 */
#include "ui/controls/KivControls.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "model/Kiv.Presenter.Manager.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <filesystem>

#include <sys/stat.h>

namespace kiv {

Ref<IDataObject> TKivDragData::DataObjectOf(const QMimeData* pData) {
  std::vector<std::string> urls;
  // Null data gives an object with an empty list. Web addresses stay in it as well as file URLs,
  // unlike in PathsOf.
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

// A mask may hold several effects but Qt wants one action: copy and link together give CopyAction.
Qt::DropAction TKivDragData::ActionOf(int32_t pEffect) {
  if (pEffect & DropEffectMove) return Qt::MoveAction;
  if (pEffect & DropEffectCopy) return Qt::CopyAction;
  if (pEffect & DropEffectLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// A QObject of its own, because Qt installs only QObjects as event filters. The reference stays
// valid since the owner holds the filter and detaches it in its destructor.
class TKivDropFiles::TFilter : public QObject {
public:
  explicit TFilter(TKivDropFiles& pOwner) : fOwner(pOwner) {}
  bool eventFilter(QObject*, QEvent* pEvent) override { return fOwner.HandleEvent(pEvent); }

private:
  TKivDropFiles& fOwner;
};

TKivDropFiles::TKivDropFiles(QWidget* pControl) : fControl(pControl), fFilter(std::make_unique<TFilter>(*this)) {
  // Without a control no events arrive, but DropData and DropPaths can still be called directly.
  if (!pControl) return;
  pControl->setAcceptDrops(true);
  pControl->installEventFilter(fFilter.get());
}

// The temporary folder and every file in it go with the target.
TKivDropFiles::~TKivDropFiles() {
  // fControl is a QPointer, so it is null when the widget was destroyed first and nothing is left
  // to detach.
  if (fControl) fControl->removeEventFilter(fFilter.get());
}

namespace {

constexpr const char* cSuggestedName = "application/x-kde-suggestedfilename";

bool HasLocalFiles(const QMimeData* pData) { return !TKivDropFiles::PathsOf(pData).empty(); }

} // namespace

std::vector<TKivDropFiles::TVirtualItem> TKivDropFiles::VirtualItemsOf(const QMimeData* pData) {
  std::vector<TVirtualItem> items;
  // Local files take precedence; a drag that offers both paths and content yields no item here and
  // is not listed twice.
  if (!pData || !pData->hasFormat(cSuggestedName) || HasLocalFiles(pData)) return items;
  const std::string name = QString::fromUtf8(pData->data(cSuggestedName)).toStdString();
  // The content: the first format that is neither the name nor a list of addresses.
  for (const QString& format : pData->formats()) {
    if (format == cSuggestedName || format == "text/uri-list" || format.startsWith("application/x-qt")) continue;
    // One item at most: further formats are taken as other forms of the same content.
    items.push_back(TVirtualItem{name, pData->data(format)});
    break;
  }
  return items;
}

// "a/b\c.txt" is cut at "/" to "b\c.txt" and then at "\" to "c.txt"; "dir/" leaves nothing and
// gives pFallback. The test for "." and ".." must stay after the clean-up, because removing blanks
// or control characters can produce them: " .." becomes "..".
std::string TKivDropFiles::SafeFileName(const std::string& pSuggested, const std::string& pFallback) {
  std::string name = pSuggested;
  // Only the last component counts: no folder of the name is ever made or left.
  for (char delimiter : {'/', '\\'})
    if (const size_t last = name.find_last_of(delimiter); last != std::string::npos) name = name.substr(last + 1);
  // The cast matters: where char is signed, UTF-8 bytes from 0x80 up would be negative, compare
  // below 0x20 and be erased.
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  const size_t begin = name.find_first_not_of(' ');
  name = begin == std::string::npos ? std::string() : name.substr(begin);
  if (name.empty() || name == "." || name == "..") return pFallback;
  return name.size() > 255 ? name.substr(0, 255) : name;
}

// Runs on each move as well as on entry, so it must stay free of side effects on disk.
void TKivDropFiles::CollectFiles(const QMimeData* pData) {
  fDroppedFiles = PathsOf(pData);
  if (!fUseTemporaryFiles) return;
  // Listed as they will be named; made only by the drop.
  for (const TVirtualItem& item : VirtualItemsOf(pData)) fDroppedFiles.push_back(SafeFileName(item.Name));
}

// Throws when a folder cannot be made. On that path HandleEvent logs the error and refuses the
// drop; direct callers of DropData must handle it themselves.
std::vector<std::string> TKivDropFiles::WriteVirtualItems(const std::vector<TVirtualItem>& pItems) {
  std::vector<std::string> paths;
  if (pItems.empty()) return paths;
  if (!fTempRoot) {
    // QTemporaryDir makes its folder for the owner alone (0700).
    fTempRoot = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kiv-drop-XXXXXX");
    if (!fTempRoot->isValid()) {
      // Dropped again so that the next drop makes a fresh attempt instead of using an invalid
      // folder.
      fTempRoot.reset();
      throw EOSError(std::string("TKivDropFiles: Could not create temp directory \"") + QDir::tempPath().toStdString() + "\"");
    }
  }
  // Counted up before mkdir, so a number is never reused, even after a failure. With a folder per
  // drop, equal names from different drops do not collide.
  const std::string folder = fTempRoot->path().toStdString() + "/" + std::to_string(++fDragNumber);
  if (::mkdir(folder.c_str(), 0700) != 0)
    throw EOSError("TKivDropFiles: Could not create temp directory \"" + folder + "\"");
  for (const TVirtualItem& item : pItems) {
    const std::string name = SafeFileName(item.Name);
    std::string path = folder + "/" + name;
    // Items of one name are numbered.
    for (int i = 2; std::filesystem::exists(std::filesystem::symlink_status(path)); ++i) {
      // A second "a.txt" becomes "a (2).txt", a third "a (3).txt". symlink_status does not follow
      // links, so a dangling link also counts as a taken name.
      const std::filesystem::path p(name);
      path = folder + "/" + p.stem().string() + " (" + std::to_string(i) + ")" + p.extension().string();
    }
    TOutputFile file(path, false, 0600);
    file.Write(std::string_view(item.Content.constData(), static_cast<size_t>(item.Content.size())));
    file.Commit();
    // Listed only after Write and Commit have returned; an exception leaves the unfinished file
    // out of both lists.
    paths.push_back(path);
    fTempFiles.push_back(path);
  }
  return paths;
}

bool TKivDropFiles::DropData(const QMimeData* pData, QPoint pPoint) {
  // Tested before anything is written, so a disabled target leaves no files behind.
  if (!fEnabled) return false;
  std::vector<std::string> paths = PathsOf(pData);
  if (fUseTemporaryFiles) {
    std::vector<std::string> written = WriteVirtualItems(VirtualItemsOf(pData));
    paths.insert(paths.end(), written.begin(), written.end());
  }
  return DropPaths(paths, pPoint);
}

std::vector<std::string> TKivDropFiles::PathsOf(const QMimeData* pData) {
  std::vector<std::string> paths;
  if (!pData || !pData->hasUrls()) return paths;
  for (const QUrl& url : pData->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

// pEffect is output only: it restarts at deDefault, whatever the caller put in. An empty file list
// refuses without asking OnDragOver.
bool TKivDropFiles::Accepts(QPoint pPoint, TKivDropEffect& pEffect) {
  pEffect = TKivDropEffect::deDefault;
  if (!fEnabled || fDroppedFiles.empty()) return false;
  if (OnDragOver) OnDragOver(pPoint, pEffect);
  return pEffect != TKivDropEffect::deNone;
}

bool TKivDropFiles::DropPaths(const std::vector<std::string>& pPaths, QPoint pPoint) {
  // Set before Accepts, which tests this list, and before the handlers, which read it through
  // DroppedFiles. A refused drop replaces the list too.
  fDroppedFiles = pPaths;
  TKivDropEffect effect;
  if (!Accepts(pPoint, effect)) return false;
  // The handler may release the last outside reference to this target; keep holds the object until
  // the call is over.
  Ref<TKivDropFiles> keep(this);
  if (OnDrop) OnDrop(this, pPoint, effect);
  return true;
}

// True stops the event from reaching the control; false lets the control handle it as usual.
bool TKivDropFiles::HandleEvent(QEvent* pEvent) {
  switch (pEvent->type()) {
  case QEvent::DragEnter: {
    auto* drag = static_cast<QDragEnterEvent*>(pEvent);
    // Items dragged out of the program's own views are theirs to handle.
    if (drag->source()) return false;
    CollectFiles(drag->mimeData());
    fEntered = true;
    TKivDropEffect effect = TKivDropEffect::deDefault;
    Ref<TKivDropFiles> keep(this);
    if (OnDragEnter && fEnabled) OnDragEnter(this, drag->position().toPoint(), effect);
    // When OnDragEnter sets deNone, the test stops here and OnDragOver is not asked.
    if (effect != TKivDropEffect::deNone && Accepts(drag->position().toPoint(), effect))
      drag->acceptProposedAction();
    else
      drag->ignore();
    return true;
  }
  case QEvent::DragMove: {
    auto* drag = static_cast<QDragMoveEvent*>(pEvent);
    if (drag->source()) return false;
    CollectFiles(drag->mimeData());
    TKivDropEffect effect;
    if (Accepts(drag->position().toPoint(), effect))
      drag->acceptProposedAction();
    else
      drag->ignore();
    return true;
  }
  case QEvent::DragLeave: {
    // A leave event carries no source, so fEntered tells whether this target took the drag. For a
    // drag it left alone the flag is false and the event goes on to the control.
    if (!std::exchange(fEntered, false)) return false;
    Ref<TKivDropFiles> keep(this);
    if (OnDragLeave) OnDragLeave(this);
    return true;
  }
  case QEvent::Drop: {
    auto* drop = static_cast<QDropEvent*>(pEvent);
    if (drop->source()) return false;
    // The drop ends the drag, so a later leave event must not be reported as belonging to it.
    fEntered = false;
    // Stays false when DropData throws, which leads to ignore below.
    bool dropped = false;
    try {
      dropped = DropData(drop->mimeData(), drop->position().toPoint());
    } catch (const std::exception& e) {
      // A content item that cannot be written refuses the drop; nothing else is lost.
      TDebug::LogMessageAndException("A dropped item could not be written", &e);
    }
    if (dropped)
      drop->acceptProposedAction();
    else
      drop->ignore();
    return true;
  }
  default: return false;
  }
}

} // namespace kiv
