/*
 * Fills a folder box and selects the root path of the shown scan in it. It serves two kinds of
 * box: a TKivFolderCombo, which keeps its own list and is mostly delegated to, and a plain
 * QComboBox, whose entries are made here. Paths go in through AddFolder, which uses IndexOf to
 * refuse duplicates, and Populate and Update finish with SelectFolder. An event filter adds the
 * recent folders just before the list opens, guarded by a shared flag that is cleared when the
 * presenter ends.
 */
#include "app/main/window/Vastmere.Presenter.FolderDropDown.h"

#include "lib/io/Kiv.IO.Drive.h"
#include "shell/controls/Kiv.Shell.FolderCombo.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.SysUtils.h"
#include "options/Vastmere.Options.h"

#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QStorageInfo>

namespace kiv {

namespace {

// Makes "/home/" and "/home" equal for comparison. The size test keeps the root: "/" stays "/"
// instead of becoming empty.
std::string Trimmed(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

// Real volumes of this machine: not the kernel's pseudo file systems.
std::vector<std::string> MountedVolumes() {
  std::vector<std::string> result;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // The size test also drops file systems without storage of their own that the type list below
    // does not name.
    if (!volume.isValid() || !volume.isReady() || volume.bytesTotal() <= 0) continue;
    const QByteArray type = volume.fileSystemType();
    if (type == "tmpfs" || type == "devtmpfs" || type == "overlay" || type == "squashfs" || type == "proc" ||
        type == "sysfs")
      continue;
    result.push_back(volume.rootPath().toStdString());
  }
  return result;
}

// Runs before the box opens its list (a click or F4 / Alt+Down).
class TDropDownFilter : public QObject {
public:
  // The box becomes the parent and deletes the filter with itself; the presenter never frees it.
  TDropDownFilter(QComboBox* pBox, std::function<void()> pOnDropDown) : QObject(pBox), fOnDropDown(std::move(pOnDropDown)) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    bool opens = pEvent->type() == QEvent::MouseButtonPress;
    if (pEvent->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(pEvent);
      opens = key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && key->modifiers().testFlag(Qt::AltModifier));
    }
    if (opens && fOnDropDown) fOnDropDown();
    // The event is not consumed, so the box goes on to open its list, by then with the new
    // entries.
    return false;
  }
  std::function<void()> fOnDropDown;
};

} // namespace

TShellComboPresenter::TShellComboPresenter(QComboBox* pView, Ref<TGlobalOptions> pOptions)
    : Volumes(MountedVolumes), fView(pView), fOptions(pOptions ? pOptions : TGlobalOptions::Instance()) {
  if (!fView) return;
  // The box may outlive the presenter: the filter holds it weakly.
  TShellComboPresenter* self = this;
  // After the constructor only the filter's function owns the flag; fAlive is weak. If the box
  // goes first, lock() gives null and there is nothing to clear. If the presenter goes first, the
  // flag turns false and self is no longer touched.
  auto alive = std::make_shared<bool>(true);
  fAlive = alive;
  fView->installEventFilter(new TDropDownFilter(fView, [self, alive] {
    if (*alive) self->AddRecentlyScannedFolders();
  }));
}

TShellComboPresenter::~TShellComboPresenter() {
  if (auto alive = fAlive.lock()) *alive = false;
}

void TShellComboPresenter::Dispose() {
  TPresenter::Dispose();
  if (auto alive = fAlive.lock()) *alive = false;
  // From here on the other methods see no view and return without doing anything.
  fView = nullptr;
}

int TShellComboPresenter::IndexOf(const std::string& pPath) const {
  if (!fView) return -1;
  if (auto* folders = dynamic_cast<TKivFolderCombo*>(fView.data())) return folders->IndexOfPath(pPath);
  const std::string wanted = Trimmed(pPath);
  for (int i = 0; i < fView->count(); ++i)
    if (Trimmed(fView->itemText(i).toStdString()) == wanted) return i;
  return -1;
}

void TShellComboPresenter::AddFolder(const std::string& pPath) {
  if (!fView || pPath.empty() || IndexOf(pPath) >= 0) return;
  if (auto* folders = dynamic_cast<TKivFolderCombo*>(fView.data())) return folders->AddFolder(pPath);
  fView->addItem(QString::fromStdString(pPath));
}

void TShellComboPresenter::SelectFolder(const std::string& pPath) {
  if (!fView || pPath.empty()) return;
  if (auto* folders = dynamic_cast<TKivFolderCombo*>(fView.data())) {
    folders->SelectFolder(pPath);
    return;
  }
  AddFolder(pPath);
  // AddFolder has run before, so IndexOf finds the entry, whether it is new or was there already
  // with or without a trailing delimiter.
  fView->setCurrentIndex(IndexOf(pPath));
}

void TShellComboPresenter::AddRecentlyScannedFolders() {
  if (!fView || !fOptions) return;
  // A copy: adding an item can run the box's handlers, and what they do may change the options' list.
  const std::vector<std::string> recent = fOptions->RecentlyScannedPaths();
  for (const std::string& path : recent)
    if (!TDrive::IsDriveRoot(path, false)) AddFolder(path);
}

void TShellComboPresenter::Populate() {
  if (!fView) return;
  // Saved first because clearing the box also empties its edit text. It is put back below when no
  // scan with a real path is shown; with no text either, the system's root drive is selected.
  const QString typed = fView->currentText();
  auto* folders = dynamic_cast<TKivFolderCombo*>(fView.data());
  // The folder box lists the volumes and the user's folders itself, and follows the volumes.
  if (folders) folders->FullRefresh();
  else fView->clear();
  if (Volumes && !folders)
    for (const std::string& volume : Volumes()) AddFolder(volume);
  if (!folders) AddFolder(GetDocumentsFolder());
  AddRecentlyScannedFolders();
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  if (root && !root->GetState().Contains(TRootState::rsVirtualRoot)) SelectFolder(root->GetPath());
  else if (!typed.isEmpty()) fView->setEditText(typed);
  else SelectFolder(TSystem::SystemRootDrive());
}

void TShellComboPresenter::Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) {
  // Taken before the base update, which may replace the current element. When nothing was shown
  // and nothing is to be shown, the box is left alone, and so is a path the user is typing.
  const bool renew = pToDisplay || GetCurrentHierarchicalObject();
  TPresenter::Update(pToDisplay, pLevel);
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  if (renew && root && !root->GetState().Contains(TRootState::rsVirtualRoot) && fView) SelectFolder(root->GetPath());
}

} // namespace kiv
