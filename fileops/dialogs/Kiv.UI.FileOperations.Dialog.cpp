/*
 * Lets the user set up a file operation for a list of objects, shows for each item what would
 * happen, and starts the operation. ShowFileOperationDialog fills the preview, hands the options
 * to the frame, runs the dialog and copies the settings back unless it was cancelled. Changes in
 * the frame are read into fCurrentOptions, from which the preview works out its cells on demand.
 * For deduplication, a lookup cache built when the dialog is first shown knows which file of a
 * group is kept per drive. Closing goes through done, where 1 means execute, 2 cancel and 3 save
 * and close.
 */
#include "fileops/dialogs/Kiv.UI.FileOperations.Dialog.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Exceptions.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.Telemetry.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Frame.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.ShellRunner.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.HelpDisplay.h"
#include "ui/controls/Kiv.UI.Notification.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "ui/controls/Kiv.UI.PreviewListFrame.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QAction>
#include <QCheckBox>
#include <QKeySequence>
#include <QFrame>
#include <QGridLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace kiv {

namespace {

using F = TFileOperationType;

// A missing item gives an empty text, so callers can pass a parent or an entry they have not
// tested.
std::string Text(const Ref<IHierarchicalObject>& pItem, TViewType pType) {
  return pItem ? pItem->GetFormattedString(TMetaDataHelper::FromViewType(pType)) : std::string();
}

std::string LinkTypeName(TLinkType pType) { return LinkTypeToString(pType); }

// What a window manager's title bar and borders take around the dialog.
const QSize kFrameRoom(24, 64);

// "/a/b//" becomes "/a/b", while "/" stays as it is, because the loop stops at one character.
std::string WithoutTrailingSlash(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

} // namespace

// ---- Deduplication preview model ----

IInterface* TDeduplicationFileLookupCache::GroupOf(const Ref<IHierarchicalObject>& pItem) {
  // The result serves as a map key by address. The cache's constructor stores its groups under the
  // same cast to IInterface; another cast could give another address for the same object, and the
  // lookup would miss. An item that is no child, or has no parent, has no group.
  auto child = Query<IChild<Ref<IHierarchicalObject>>>(pItem);
  if (!child) return nullptr;
  Ref<IHierarchicalObject> parent = child->GetParent();
  return parent ? static_cast<IInterface*>(parent.Get()) : nullptr;
}

// Works out one group's figures per drive: the file to keep, the number of members and how many of
// them are affected. pDrives holds the drives of all groups, not just of this one, so that a
// destination can be asked for with a reference drive on which this group has no file.
TDeduplicationGroupInformation TDeduplicationGroupInformation::Create(const Ref<IFileGroup>& pGroup,
                                                                      const std::set<IHierarchicalObject*>& pAffected,
                                                                      const std::set<std::string>& pDrives) {
  TDeduplicationGroupInformation info;
  THierarchicalObjects members = pGroup ? pGroup->GetChildren() : THierarchicalObjects{};
  for (const std::string& drive : pDrives) {
    // min_element on an empty range returns the end, which must not be dereferenced.
    if (members.empty()) break;
    // The comparer depends on the drive, so each drive gets its own and may prefer another member.
    // The member that sorts first is the one to keep; on a tie it is the earlier one in the group.
    auto comparer = Make<TLinkDestinationComparer>(pAffected, drive);
    info.fDestinationPerDrive[drive] = *std::min_element(
        members.begin(), members.end(), [&](const auto& a, const auto& b) { return comparer->Compare(a, b) < 0; });
  }
  for (const Ref<IHierarchicalObject>& member : members) {
    const std::string drive = TFileOperationsDialog::GetEffectiveDrive(member);
    // Only drives on which the group has members get an entry. Two files on /a and one on /b, with
    // one affected on /a, give the file counts /a = 2 and /b = 1 and the affected count /a = 1.
    info.fNumberOfFilesPerDrive[drive]++;
    if (pAffected.count(member.Get())) info.fNumberOfAffectedPerDrive[drive]++;
  }
  return info;
}

// Returns null for a drive that was not in the set handed to Create, and for a group without
// members.
Ref<IHierarchicalObject> TDeduplicationGroupInformation::GetDestinationForDrive(const std::string& pDrive) const {
  auto found = fDestinationPerDrive.find(pDrive);
  return found == fDestinationPerDrive.end() ? nullptr : found->second;
}

// Compares object identity, not paths. The test for a destination comes first, so that a null item
// does not match a missing destination.
bool TDeduplicationGroupInformation::IsDestinationForDrive(const Ref<IHierarchicalObject>& pItem,
                                                           const std::string& pDrive) const {
  Ref<IHierarchicalObject> destination = GetDestinationForDrive(pDrive);
  return destination && destination.Get() == pItem.Get();
}

// GetEffectiveDrive can give a protocol prefix or an empty text in place of a drive. Such keys
// stay in the map, but only those that TPath::IsPath accepts count here. Callers compare the
// result with 1 to see whether links would have to cross drives.
int32_t TDeduplicationGroupInformation::NumberOfSupportedDrivesInvolved() const {
  int32_t count = 0;
  for (const auto& [drive, files] : fNumberOfFilesPerDrive) count += TPath::IsPath(drive) ? 1 : 0;
  return count;
}

// Looked up with find, since an index access would add an entry, and the keys of this map tell on
// which drives the group has files.
int32_t TDeduplicationGroupInformation::NumberOfFilesPerDrive(const std::string& pDrive) const {
  auto found = fNumberOfFilesPerDrive.find(pDrive);
  return found == fNumberOfFilesPerDrive.end() ? 0 : found->second;
}

int32_t TDeduplicationGroupInformation::NumberOfAffectedFilesPerDrive(const std::string& pDrive) const {
  auto found = fNumberOfAffectedPerDrive.find(pDrive);
  return found == fNumberOfAffectedPerDrive.end() ? 0 : found->second;
}

// Runs in two passes, because Create needs the drives of all groups and the complete set of
// affected files before the first group can be judged. Without objects or without groups the cache
// stays empty: no group is found and no file counts as affected.
TDeduplicationFileLookupCache::TDeduplicationFileLookupCache(const THierarchicalObjects& pObjects,
                                                             const THierarchicalObjects& pGroups) {
  if (pObjects.empty() || pGroups.empty()) return;
  std::set<std::string> drives;
  for (const Ref<IHierarchicalObject>& group : pGroups)
    if (auto parent = Query<IFileGroup>(group))
      for (const Ref<IHierarchicalObject>& member : parent->GetChildren())
        drives.insert(TFileOperationsDialog::GetEffectiveDrive(member));
  fDrives = drives;
  for (const Ref<IHierarchicalObject>& object : pObjects) fAffectedFiles.insert(object.Get());
  for (const Ref<IHierarchicalObject>& group : pGroups)
    if (auto fileGroup = Query<IFileGroup>(group))
      fGroupInfoMap[static_cast<IInterface*>(group.Get())] = TDeduplicationGroupInformation::Create(fileGroup, fAffectedFiles, drives);
}

// The pointer leads into the cache's own map, so it must not be kept beyond the cache, which done
// releases.
const TDeduplicationGroupInformation* TDeduplicationFileLookupCache::TryGetGroupInfo(IInterface* pGroup) const {
  auto found = fGroupInfoMap.find(pGroup);
  return found == fGroupInfoMap.end() ? nullptr : &found->second;
}

// Per drive, an affected file needs a second group member on its own drive, since otherwise there
// is nothing there to link to. With one file on /a and one on /b, neither counts in this mode;
// across drives, being in the affected set is enough.
bool TDeduplicationFileLookupCache::IsAffected(const Ref<IHierarchicalObject>& pItem, bool pPerDriveMode) const {
  if (!fAffectedFiles.count(pItem.Get())) return false;
  if (!pPerDriveMode) return true;
  const TDeduplicationGroupInformation* info = TryGetGroupInfo(GroupOf(pItem));
  return info && info->NumberOfFilesPerDrive(TFileOperationsDialog::GetEffectiveDrive(pItem)) >= 2;
}

// Tells whether the item is the file its group keeps. Across drives there is one such file, the
// one for the reference drive. Per drive, a file is a target only when its drive has at least two
// members and at least one of them is affected: two files on /a with none affected have no target,
// as nothing would be replaced.
bool TDeduplicationFileLookupCache::IsDestination(const Ref<IHierarchicalObject>& pItem,
                                                  const std::string& pReferenceDrive, bool pCrossDriveMode) const {
  const TDeduplicationGroupInformation* info = TryGetGroupInfo(GroupOf(pItem));
  if (!info) return false;
  if (pCrossDriveMode) return info->IsDestinationForDrive(pItem, pReferenceDrive);
  const std::string drive = TFileOperationsDialog::GetEffectiveDrive(pItem);
  if (info->NumberOfFilesPerDrive(drive) < 2 || info->NumberOfAffectedFilesPerDrive(drive) == 0) return false;
  return info->IsDestinationForDrive(pItem, drive);
}

// Picks the drive by the same rule as IsDestination, so the path named in a hint belongs to the
// row marked as the target.
Ref<IHierarchicalObject> TDeduplicationFileLookupCache::GetDestinationInGroup(const Ref<IHierarchicalObject>& pItem,
                                                                              const std::string& pReferenceDrive,
                                                                              bool pCrossDriveMode) const {
  const TDeduplicationGroupInformation* info = TryGetGroupInfo(GroupOf(pItem));
  if (!info) return nullptr;
  return info->GetDestinationForDrive(pCrossDriveMode ? pReferenceDrive : TFileOperationsDialog::GetEffectiveDrive(pItem));
}

// ---- The dialog ----

std::function<void(TFileOperationsDialog&)> TFileOperationsDialog::OnShown;

// A replaceable function, so the mount table can be left out of play. The tests run in this order
// because FindMount fills the entry whose file system is read last. Keys that do not begin with a
// slash, such as a protocol prefix, are not looked up.
std::function<bool(const std::string&)> TFileOperationsDialog::IsRemoteDrive = [](const std::string& pDrive) {
  TMountEntry mount;
  return !pDrive.empty() && pDrive.front() == '/' && TMountTable::FindMount(pDrive, mount) &&
         TMountTable::IsNetworkFileSystem(mount.FileSystem);
};

// The text that decides whether two items share a drive. Items without a drive path are told apart
// by their protocol prefix, so they still fall into a bucket of their own. A null item gives an
// empty text.
std::string TFileOperationsDialog::GetEffectiveDrive(const Ref<IHierarchicalObject>& pItem) {
  if (!pItem) return {};
  std::string drive = TFileOperation::DriveOf(TLinkDestinationComparer::DrivePathOf(pItem));
  if (drive.empty()) drive = Text(pItem, TViewType::vt_ProtocolPrefix);
  return drive;
}

// An empty prefix counts as an ordinary file. Everything else must be one of the three named
// protocols, or the row is shown as not supported.
bool TFileOperationsDialog::IsSupportedForDeduplication(const Ref<IHierarchicalObject>& pItem) {
  const std::string prefix = Text(pItem, TViewType::vt_ProtocolPrefix);
  return prefix.empty() || SameText(prefix, "file:") || SameText(prefix, "webdav:") || SameText(prefix, "vdisk:");
}

// Builds the controls and connects them, but reads no stored settings and builds no cache; that
// waits for FormShow, when the options and groups have been handed over.
TFileOperationsDialog::TFileOperationsDialog(const THierarchicalObjects& pObjects, QWidget* pParent)
    : QDialog(pParent), fObjects(pObjects) {
  setObjectName("FileOperationsDialog");
  setWindowTitle("File Operation");
  setMinimumSize(500, 400);
  // Its buttons must stay on a small screen: no larger than the screen leaves room for, with
  // the window manager's frame; the options scroll when they do not fit.
  const QScreen* screen = pParent && pParent->screen() ? pParent->screen() : QGuiApplication::primaryScreen();
  // Without a screen the frame room is added here and taken off again below, which leaves the
  // preferred size of 1114 by 752.
  const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1114 + kFrameRoom.width(), 752 + kFrameRoom.height());
  // On a screen with 1024 by 768 available this gives 1000 by 704. The lower bounds repeat the
  // minimum size set above and win on a very small screen.
  resize(std::max(500, std::min(1114, room.width() - kFrameRoom.width())),
         std::max(400, std::min(752, room.height() - kFrameRoom.height())));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fHeader = new TDialogHeaderFrame(this);
  fHeader->setObjectName("HeaderFrame");
  layout->addWidget(fHeader);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("Splitter1");
  auto* scroll = new QScrollArea(splitter);
  scroll->setObjectName("ContentScrollBox");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  fFrame = new TFileOperationsFrame;
  fFrame->SetDefaultZipPath(TFileOperation::ArchivePathBeside(pObjects));
  scroll->setWidget(fFrame);
  auto* right = new QWidget(splitter);
  right->setObjectName("RightPanel");
  auto* rightLayout = new QVBoxLayout(right);
  auto* counts = new QGridLayout;
  auto label = [&](const char* pText, const char* pName) {
    auto* l = new QLabel(pText, right);
    l->setObjectName(pName);
    QFont font = l->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() + 1);
    l->setFont(font);
    return l;
  };
  fNumberOfFilesStatic = label("Number of affected items:", "NumberofFilesStaticLabel");
  fNumberOfFiles = label("--------", "NumberOfFilesLabel");
  fTotalSizeStatic = label("Total size of checked items:", "TotalSizeOfFilesStaticLabel");
  fTotalSize = label("--------", "TotalSizeOfFilesLabel");
  counts->addWidget(fNumberOfFilesStatic, 0, 0);
  counts->addWidget(fNumberOfFiles, 0, 1);
  counts->addWidget(fTotalSizeStatic, 1, 0);
  counts->addWidget(fTotalSize, 1, 1);
  counts->setColumnStretch(2, 1);
  rightLayout->addLayout(counts);
  fPreview = new TPreviewListFrame(right);
  fPreview->setObjectName("PreviewFrame");
  // A long path keeps its end in sight: the item's name and what exists at the target.
  fPreview->PreviewList()->setTextElideMode(Qt::ElideMiddle);
  rightLayout->addWidget(fPreview, 1);
  fWarningPanel = new QFrame(right);
  fWarningPanel->setObjectName("WarningPanel");
  fWarningPanel->setFrameShape(QFrame::StyledPanel);
  auto* warning = new QGridLayout(fWarningPanel);
  auto* warningHeader = new QLabel("Hardlinks on network drives", fWarningPanel);
  warningHeader->setObjectName("WarningHeaderLabel");
  QFont bold = warningHeader->font();
  bold.setBold(true);
  warningHeader->setFont(bold);
  auto* warningClose = new QToolButton(fWarningPanel);
  warningClose->setObjectName("WarningXButton");
  warningClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  warningClose->setAutoRaise(true);
  auto* warningText = new QLabel(
      "Hardlinks may not be exposed over SMB/NFS. For more accurate results, scan on the server directly.", fWarningPanel);
  warningText->setObjectName("WarningTextLabel");
  warningText->setWordWrap(true);
  fDontShowAgain = new QCheckBox("Don't show again", fWarningPanel);
  fDontShowAgain->setObjectName("DontShowAgainCheckBox");
  auto* warningIcon = new QLabel(fWarningPanel);
  warningIcon->setObjectName("WarningIcon");
  warningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  warning->addWidget(warningIcon, 0, 0, 2, 1, Qt::AlignTop);
  warning->addWidget(warningHeader, 0, 1);
  warning->addWidget(warningClose, 0, 2, Qt::AlignRight);
  warning->addWidget(warningText, 1, 1, 1, 2);
  warning->addWidget(fDontShowAgain, 2, 1, 1, 2);
  warning->setColumnStretch(1, 1);
  fWarningPanel->hide();
  rightLayout->addWidget(fWarningPanel);
  // Closing the notice hides it for this dialog only; the check box is what keeps it away later.
  connect(warningClose, &QToolButton::clicked, fWarningPanel, &QWidget::hide);
  // Takes effect at once, even if the dialog is cancelled afterwards. CheckNetworkDrives looks
  // only for the entry and not at its value, so clearing the box has to remove the entry, not
  // store a 0.
  connect(fDontShowAgain, &QCheckBox::toggled, this, [](bool pOn) {
    Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
    if (!options || !options->DoNotAskAgainList()) return;
    if (pOn)
      options->DoNotAskAgainList()->AddOrSetValue(NetworkDriveNoticeID, 1);
    else
      options->DoNotAskAgainList()->Remove(NetworkDriveNoticeID);
  });
  splitter->addWidget(scroll);
  splitter->addWidget(right);
  // The two widths add up to the preferred 1114. The stretch factor gives additional width to the
  // preview side.
  splitter->setSizes({485, 629});
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(10, 6, 10, 10);
  auto button = [&](const char* pText, const char* pName) {
    auto* b = new QPushButton(pText, this);
    b->setObjectName(pName);
    buttons->addWidget(b);
    return b;
  };
  TKIVForm::SetHelpKeyword(this, "move_checked_files");
  TKIVForm::SetHelpContext(this, 575);
  QPushButton* help = button("&Help (F1)", "HelpBtn");
  // Push buttons in a dialog are auto-default, so a focused Help button would take the Enter key
  // from Execute.
  help->setAutoDefault(false);
  auto* showHelp = new QAction("Help (F1)", this);
  showHelp->setObjectName("ShowHelpAction");
  showHelp->setShortcut(QKeySequence(Qt::Key_F1));
  addAction(showHelp);
  // A refusal by the help display is told to the user here, so that this exception does not leave
  // the slot and pass through Qt's event handling.
  connect(showHelp, &QAction::triggered, this, [this] {
    try {
      THelpDisplay::InvokeHelp(575, "move_checked_files");
    } catch (const EInvalidOperation& e) {
      TDialog::ShowError(e.what(), TKivDialogType::dtInformation, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    }
  });
  connect(help, &QPushButton::clicked, showHelp, &QAction::trigger);
  buttons->addStretch(1);
  fOK = button("&Execute", "OKButton");
  fOK->setDefault(true);
  fClose = button("&Save && Close", "CloseButton");
  fCancel = button("&Cancel", "CancelButton");
  layout->addLayout(buttons);
  // Execute has checks of its own before it closes with 1. The other two buttons go straight to
  // done, where 3 stores the settings without running anything and 2 drops them.
  connect(fOK, &QPushButton::clicked, this, [this] { ExecuteClicked(); });
  connect(fClose, &QPushButton::clicked, this, [this] { done(3); });
  connect(fCancel, &QPushButton::clicked, this, [this] { done(2); });

  // The frame is initialized before the callbacks are set, so filling its controls does not call
  // back into a dialog whose preview is not connected yet.
  fFrame->Initialize();
  fFrame->OnChangeOperation = [this](TFileOperationType) { OperationChanged(); };
  fFrame->OnChange = [this] { FrameChanged(); };
  fPreview->OnGetText = [this](PVirtualNode pNode, int pColumn, std::string& pText) { PreviewText(pNode, pColumn, pText); };
  fPreview->OnGetHint = [this](PVirtualNode pNode, int pColumn, std::string& pHint) { PreviewHint(pNode, pColumn, pHint); };
  // A row without an item is a group heading. For the other rows the operation comes from
  // fCurrentOptions, so a change in the frame shows up after FrameChanged has copied it.
  fPreview->OnPaintText = [this](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    Ref<IHierarchicalObject> item = fPreview->ItemOf(pNode);
    if (!item) {
      pOption.font.setBold(true);
      return;
    }
    if (pColumn < 0 || pColumn >= static_cast<int>(fColumns.size())) return;
    const TColumn column = fColumns[static_cast<size_t>(pColumn)];
    const TFileOperationType type = fCurrentOptions.OperationType;
    // Strikes out what would disappear: the name, and the folder too when emptied folders are
    // deleted along with their files.
    if ((type == F::DeleteOperation || type == F::DeleteNoUndoOperation) &&
        (column == TColumn::Name || (column == TColumn::Path && fCurrentOptions.Flags.Contains(TFileOperationFlag::DeleteEmptyFolders)))) {
      pOption.font.setStrikeOut(true);
      pOption.palette.setColor(QPalette::Text, Qt::red);
    }
    if (type == F::Deduplicate) {
      // The cases are the states DeduplicationState returns; state 3, no change, keeps the normal
      // look.
      switch (DeduplicationState(item)) {
      case 0: pOption.palette.setColor(QPalette::Text, QColor(247, 148, 29)); break;
      case 1:
        pOption.font.setBold(true);
        pOption.palette.setColor(QPalette::Text, palette().color(QPalette::Highlight));
        break;
      case 2: pOption.font.setUnderline(true); break;
      default: break;
      }
    }
  };
  // Only the Operation column of a deduplication is compared here; otherwise pResult is left as it
  // came in. A positive result puts the first node on top, because the sort is descending.
  fPreview->OnCompareNodes = [this](PVirtualNode pNode1, PVirtualNode pNode2, int pColumn, int& pResult) {
    if (fCurrentOptions.OperationType != F::Deduplicate || pColumn < 0 || pColumn >= static_cast<int>(fColumns.size()) ||
        fColumns[static_cast<size_t>(pColumn)] != TColumn::Operation)
      return;
    // Sorted descending, so that the user sees this order (each rule negated): groups by name;
    // within a group the supported rows that change or are kept first, then (per drive) by
    // drive, the kept file first, then by path.
    auto nameOf = [this](PVirtualNode pNode) {
      std::string name;
      // The position of the Name column is looked up, as it differs between operations. A
      // deduplication has one, so the search finds it.
      PreviewText(pNode, static_cast<int>(std::find(fColumns.begin(), fColumns.end(), TColumn::Name) - fColumns.begin()), name);
      return name;
    };
    Ref<IHierarchicalObject> a = fPreview->ItemOf(pNode1), b = fPreview->ItemOf(pNode2);
    // Group headings have no item, hence no state or path, and can be ordered by name alone.
    if (!a || !b) {
      pResult = -CompareStrLogical(nameOf(pNode1), nameOf(pNode2));
      return;
    }
    const int stateA = DeduplicationState(a), stateB = DeduplicationState(b);
    const bool changesA = stateA == 1 || stateA == 2, changesB = stateB == 1 || stateB == 2;
    // States 0 and 3 both mean that the file is left alone. If a is to be replaced (2) and b is
    // not supported (0), the result is 1 and a stands above b.
    if (changesA != changesB) {
      pResult = changesA ? 1 : -1;
      return;
    }
    // With links across drives a group has one target for all its drives. Sorting by drive first
    // could then push that target below files of another drive, so this key applies per drive
    // only.
    if (!fFrame->UseSymLinksForOtherDrives())
      if (int drive = CompareStrLogical(GetEffectiveDrive(a), GetEffectiveDrive(b)); drive != 0) {
        pResult = -drive;
        return;
      }
    if ((stateA == 1) != (stateB == 1)) {
      pResult = stateA == 1 ? 1 : -1;
      return;
    }
    pResult = -CompareStrLogical(a->GetFullPath(), b->GetFullPath());
  };
  // A click on this column sorts descending again, even if it already was. The comparison is
  // written for that direction, and ascending would put the unchanged rows first.
  fPreview->OnHeaderClick = [this](int pColumn) {
    if (pColumn >= 0 && pColumn < static_cast<int>(fColumns.size()) && fColumns[static_cast<size_t>(pColumn)] == TColumn::Operation)
      fPreview->SortBy(pColumn, TSortDirection::sdDescending);
  };
}

TFileOperationsDialog::~TFileOperationsDialog() = default;

// The record is kept first, so that it remains in force if the frame cannot name an operation.
// FrameChanged then reads back what the frame really shows, and the header comes last because its
// caption follows the operation found there.
void TFileOperationsDialog::Apply(const TFileOperationOptions& pOptions) {
  fCurrentOptions = pOptions;
  try {
    fFrame->Apply(pOptions);
  } catch (const EUnknownEnumException&) {
    // An operation the dialog has no choice for (compress, paste): the record is shown as a move.
    TFileOperationOptions shown = pOptions;
    shown.OperationType = F::MoveOperation;
    fFrame->Apply(shown);
  }
  FrameChanged();
  UpdateHeader();
}

void TFileOperationsDialog::AssignTo(TFileOperationOptions& pOptions) const { fFrame->AssignTo(pOptions); }

// Execute stays disabled for an empty selection, while Save and Close remains usable, so settings
// can be changed without any items.
void TFileOperationsDialog::SetNumberOfFiles(int32_t pValue) {
  fNumberOfFilesValue = pValue;
  fOK->setEnabled(pValue > 0);
  fOK->setToolTip(pValue > 0 ? QString() : "No items to move");
  UpdateCountLabels();
}

void TFileOperationsDialog::SetTotalSizeOfFiles(int64_t pValue) {
  fTotalSizeOfFiles = pValue;
  UpdateCountLabels();
}

void TFileOperationsDialog::SetMarkState(TMarkState pValue) {
  fMarkState = pValue;
  UpdateCountLabels();
}

// Other mark states leave the captions as they stand, which at first are the neutral ones from the
// constructor.
void TFileOperationsDialog::UpdateCountLabels() {
  fNumberOfFiles->setText(QString::fromStdString(Format("%.0n", {static_cast<double>(fNumberOfFilesValue)})));
  if (fMarkState == TMarkState::ms_Selected) {
    fNumberOfFilesStatic->setText("Number of selected items:");
    fTotalSizeStatic->setText("Total size of selected items:");
  } else if (fMarkState == TMarkState::ms_Checked) {
    fNumberOfFilesStatic->setText("Number of checked items:");
    fTotalSizeStatic->setText("Total size of checked items:");
  }
  fTotalSize->setText(QString::fromStdString(GetSizeDataFormat().Format(fTotalSizeOfFiles)));
}

// A title or description given by the caller stays through every change of operation; without one,
// the title follows the operation. The panel is sized after both texts are set.
void TFileOperationsDialog::UpdateHeader() {
  fHeader->HeaderTitleLabel()->setText(QString::fromStdString(
      fDialogOptions.HeaderTitle.empty() ? TFileOperationTypeHelper::ToCaption(fCurrentOptions.OperationType)
                                         : fDialogOptions.HeaderTitle));
  fHeader->HeaderDescriptionLabel()->setText(QString::fromStdString(
      fDialogOptions.HeaderDescription.empty() ? "Choose a destination and configure the options."
                                               : fDialogOptions.HeaderDescription));
  fHeader->HeaderPanelResize();
}

// FrameChanged has to come first: the header and the columns both read the operation type from
// fCurrentOptions. The repaint comes last, when fColumns matches the new columns.
void TFileOperationsDialog::OperationChanged() {
  FrameChanged();
  UpdateHeader();
  ConfigurePreviewColumns();
  fPreview->PreviewList()->viewport()->update();
}

// Copies the frame's state into fCurrentOptions. Cell texts are worked out when they are asked
// for, so a repaint is enough and no rows have to be rebuilt.
void TFileOperationsDialog::FrameChanged() {
  try {
    fFrame->AssignTo(fCurrentOptions);
  } catch (const EUnknownEnumException&) {
    // No operation chosen yet (the frame is being filled): the preview keeps the last record.
  }
  fPreview->PreviewList()->viewport()->update();
}

// Fills two lists in step: the configuration for the preview and fColumns, which says what each
// column index means. The text, hint, paint and sort callbacks all translate their index through
// fColumns, so a column added to one list alone would shift their meaning.
void TFileOperationsDialog::ConfigurePreviewColumns() {
  std::vector<TPreviewColumnConfig> columns;
  fColumns.clear();
  // Narrow enough that the last column (the new path, mostly) stays in sight; it takes the rest.
  auto add = [&](const char* pCaption, TColumn pKind, TShellColumnId pMeta) {
    const int width = pKind == TColumn::Name ? 160 : pKind == TColumn::Operation ? 190 : 260;
    columns.push_back(TPreviewColumnConfig::Create(pCaption, width, pMeta, TVTAlignment::taLeftJustify));
    fColumns.push_back(pKind);
  };
  // Columns with this blank id stand for no property of the item; their text is produced by
  // PreviewText.
  const TShellColumnId none{};
  const TShellColumnId name = TMetaDataHelper::FromViewType(TViewType::vt_Name);
  const TShellColumnId path = TMetaDataHelper::FromViewType(TViewType::vt_PathWithoutName);
  switch (fCurrentOptions.OperationType) {
  case F::DeleteOperation:
  case F::DeleteNoUndoOperation:
    add("Name", TColumn::Name, name);
    add("Path", TColumn::Path, path);
    break;
  case F::MoveOperation:
  case F::CopyOperation:
  case F::ZipOperation:
    add("Name", TColumn::Name, name);
    add("Old path", TColumn::Path, path);
    add("New path", TColumn::NewPath, none);
    break;
  case F::Deduplicate:
    add("Operation", TColumn::Operation, none);
    add("Name", TColumn::Name, name);
    add("Path", TColumn::Path, path);
    break;
  case F::ExecOperation: add("Name", TColumn::Command, none); break;
  default: break;
  }
  // The second argument is the index of the last column: 2 for a move with its three columns, and
  // -1 when the operation has none.
  fPreview->ConfigureColumns(columns, static_cast<int>(columns.size()) - 1);
}

// Gives the link type an item would really get. Hard links cannot cross file systems, so a chosen
// hard link becomes a symbolic one when the kept file is on another drive: with the target on /a,
// a duplicate on /b gets a symbolic link and one on /a a hard link. Other link types are returned
// as chosen, as are those in groups on a single supported drive.
TLinkType TFileOperationsDialog::EffectiveLinkType(const Ref<IHierarchicalObject>& pItem) const {
  TLinkType type = fFrame->DeduplicationLinkType();
  if (type != TLinkType::ltHardLink || !fFrame->UseSymLinksForOtherDrives() || !fFileLookupCache) return type;
  const TDeduplicationGroupInformation* info = fFileLookupCache->TryGetGroupInfo(TDeduplicationFileLookupCache::GroupOf(pItem));
  if (!info || info->NumberOfSupportedDrivesInvolved() <= 1) return type;
  Ref<IHierarchicalObject> destination =
      info->GetDestinationForDrive(fFrame->ReferenceDriveComboBox()->currentText().toStdString());
  if (destination && TFileOperation::DriveOf(destination->GetFullPath()) != TFileOperation::DriveOf(pItem->GetFullPath()))
    return TLinkType::ltSymbolicLink;
  return type;
}

// Sorts an item into one of four states: 0 not supported, 1 kept as the target, 2 replaced by a
// link, 3 left alone. Text, hint, colour and sort order all rest on this number, so a new state
// has to be handled in each of them. Without a cache, before FormShow or after done, supported
// items are in state 3.
int TFileOperationsDialog::DeduplicationState(const Ref<IHierarchicalObject>& pItem) const {
  if (!IsSupportedForDeduplication(pItem)) return 0;
  if (!fFileLookupCache) return 3;
  const bool cross = fFrame->UseSymLinksForOtherDrives();
  const std::string reference = fFrame->ReferenceDriveComboBox()->currentText().toStdString();
  // The target is tested before the affected files, because the kept file may itself be in the
  // affected set and would otherwise be shown as replaced.
  if (fFileLookupCache->IsDestination(pItem, reference, cross)) return 1;
  if (fFileLookupCache->IsAffected(pItem, !cross)) return 2;
  return 3;
}

// pText may already hold the column's own text when it arrives. The Name column keeps it, and the
// Path column replaces it only when it is empty.
void TFileOperationsDialog::PreviewText(PVirtualNode pNode, int pColumn, std::string& pText) {
  if (pColumn < 0 || pColumn >= static_cast<int>(fColumns.size())) return;
  const TColumn column = fColumns[static_cast<size_t>(pColumn)];
  Ref<IHierarchicalObject> item = fPreview->ItemOf(pNode);
  if (!item) {
    // A group row shows its name only: the group of its first member.
    pText.clear();
    // The heading node carries no object, so the name is reached by way of the first child: its
    // item, that item's parent, and the parent's name.
    if (column == TColumn::Name && pNode && !pNode->Children.empty())
      if (Ref<IHierarchicalObject> first = fPreview->ItemOf(pNode->Children.front()))
        if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(first))
          if (Ref<IHierarchicalObject> group = child->GetParent()) pText = Text(group, TViewType::vt_Name);
    return;
  }
  switch (column) {
  case TColumn::NewPath: {
    const std::string path = WithoutTrailingSlash(item->GetFullPath());
    // A path that cannot be combined leaves the cell empty; the exception must not escape while
    // the list is being drawn.
    try {
      pText = TFileOperation::CombinePath(path, fCurrentOptions.Destination,
                                          TFileOperation::GetPreservedDirLevel(item, fCurrentOptions.PreserveDirLevel));
    } catch (const EOSError&) {
      pText.clear();
    }
    // For an archive the combined path is the place inside it. With "/x/a.zip" and "f.txt" the
    // cell reads "/x/a.zip/f.txt". Such a path is not looked up on disk, so it gets no conflict
    // note.
    if (fCurrentOptions.OperationType == F::ZipOperation && !pText.empty()) {
      std::string destination = fCurrentOptions.Destination;
      if (destination.empty() || destination.back() != '/') destination += '/';
      pText = destination + pText;
    } else if (!pText.empty()) {
      pText += ConflictNote(item, pText);
    }
    return;
  }
  case TColumn::Path:
    // Not every source's objects know their folder as a column of their own.
    if (pText.empty()) {
      // The slash at the end is removed first, or a folder would be given as its own parent:
      // "/a/b/" becomes "/a/b" and then "/a/".
      const std::string path = WithoutTrailingSlash(item->GetFullPath());
      if (const size_t slash = path.find_last_of('/'); slash != std::string::npos) pText = path.substr(0, slash + 1);
    }
    return;
  case TColumn::Command:
    // The path is put in quotes, so a name with blanks reads as one argument: the command "gzip"
    // and the file "/a/b c" give gzip "/a/b c".
    pText = Format("%s %s", {fCurrentOptions.Destination, "\"" + WithoutTrailingSlash(item->GetFullPath()) + "\""});
    return;
  case TColumn::Operation:
    switch (DeduplicationState(item)) {
    case 0: pText = "Not supported"; return;
    case 1: pText = Format("Target for %s", {LinkTypeName(EffectiveLinkType(item))}); return;
    case 2: pText = Format("Replace with %s", {LinkTypeName(EffectiveLinkType(item))}); return;
    default: pText = "No change"; return;
    }
  default: return;
  }
}

// Returns the remark for a target that already exists, or nothing. Only absolute local paths are
// looked up, so a URL or an empty target gets no remark.
std::string TFileOperationsDialog::ConflictNote(const Ref<IHierarchicalObject>& pItem, const std::string& pTarget) const {
  struct stat status {};
  // lstat looks at the entry itself and does not follow links, so a symbolic link whose own target
  // is gone still counts as existing.
  if (pTarget.empty() || pTarget.front() != '/' || ::lstat(pTarget.c_str(), &status) != 0) return {};
  // A folder goes into the one of its name; its files meet the rule one by one.
  if (S_ISDIR(status.st_mode) && TFileOperation::IsFolderObject(pItem)) return "  (folder exists: the contents are added to it)";
  switch (fCurrentOptions.CollisionBehavior) {
  case TFileCollisionBehavior::KeepExisting: return "  (exists: this item is skipped)";
  case TFileCollisionBehavior::RenameExisting: return "  (exists: the existing item is renamed)";
  case TFileCollisionBehavior::ReplaceExisting: return "  (exists: replaced)";
  case TFileCollisionBehavior::ReplaceOlderExisting: return "  (exists: replaced when older)";
  case TFileCollisionBehavior::RenameNewIfExisting: return "  (exists: this item gets a free name)";
  }
  // Reached for a behaviour value that none of the cases names.
  return "  (exists)";
}

// Hints exist for the Operation column of item rows; elsewhere pHint stays as it was.
void TFileOperationsDialog::PreviewHint(PVirtualNode pNode, int pColumn, std::string& pHint) {
  if (pColumn < 0 || pColumn >= static_cast<int>(fColumns.size()) || fColumns[static_cast<size_t>(pColumn)] != TColumn::Operation)
    return;
  Ref<IHierarchicalObject> item = fPreview->ItemOf(pNode);
  if (!item) return;
  switch (DeduplicationState(item)) {
  case 0: pHint = "Deduplication is only available for local drives and network shares."; return;
  case 1: pHint = "This item stays as-is. Identified duplicates will point back to it."; return;
  case 2: {
    const TLinkType type = EffectiveLinkType(item);
    pHint = type == TLinkType::ltHardLink   ? "This duplicate will be replaced by a hard link pointing to"
            : type == TLinkType::ltShortCut ? "This duplicate will be replaced by a symbolic link pointing to"
                                            : "This duplicate will be replaced by a symbolic link pointing to";
    // Uses the same mode and reference drive as DeduplicationState, so the file named here is the
    // one marked as target in the list.
    Ref<IHierarchicalObject> destination =
        fFileLookupCache ? fFileLookupCache->GetDestinationInGroup(item, fFrame->ReferenceDriveComboBox()->currentText().toStdString(),
                                                                   fFrame->UseSymLinksForOtherDrives())
                         : nullptr;
    pHint += "\r\n" + (destination ? "\"" + destination->GetFullPath() + "\"" : std::string());
    return;
  }
  default: pHint = "This item stays as-is and will not be affected by deduplication."; return;
  }
}

std::vector<std::string> TFileOperationsDialog::PreviewTexts() {
  std::vector<std::string> rows;
  TVirtualStringTreeEx* list = fPreview->PreviewList();
  for (PVirtualNode node = list->GetFirst(); node; node = list->GetNext(node)) {
    std::string row;
    for (size_t c = 0; c < fColumns.size(); ++c) row += (c ? " | " : "") + fPreview->CellText(node, static_cast<int>(c));
    rows.push_back(row);
  }
  return rows;
}

// Each control's present value is the default for its key, so a key that was never stored changes
// nothing. Since this runs after Apply, stored values win over those the caller passed in.
void TFileOperationsDialog::ReadStoredSettings() {
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  if (!options) return;
  TFileOperationsFrame& f = *fFrame;
  // Only the operation that is checked gets a proposed destination. Deletes and deduplication are
  // not in the list and leave the path alone.
  for (F type : {F::MoveOperation, F::CopyOperation, F::ZipOperation, F::ExecOperation})
    if (f.RadioButton(type)->isChecked()) {
      f.SetMovePath(f.ProposedDestination(type));
      break;
    }
  if (fCurrentOptions.OperationType == F::Deduplicate) ReadStoredDeduplicationSettings(*options);
  f.UpdateControlVisibility();
  f.PreservePermissionsCheckBox()->setChecked(
      options->ReadBool("FileOp_PreservePermissions", f.PreservePermissionsCheckBox()->isChecked()));
  f.SetPreserveTimestamps(options->ReadBool("FileOp_PreserveTimestamps", f.PreserveTimestamps()));
  f.DeleteEmptyFoldersCheckBox()->setChecked(
      options->ReadBool("FileOp_DeleteEmptyFolders", f.DeleteEmptyFoldersCheckBox()->isChecked()));
  f.LogOperationsCheckBox()->setChecked(options->ReadBool("FileOp_CreateLogFile", f.LogOperationsCheckBox()->isChecked()));
  f.SetLogFile(options->ReadString("FileOp_LogFilePath", f.LogFile()));
  f.UndoScriptCheckBox()->setChecked(options->ReadBool("FileOp_CreateUndoScript", f.UndoScriptCheckBox()->isChecked()));
  f.SetUndoScript(options->ReadString("FileOp_UndoScriptPath", f.UndoScript()));
  // ConflictNote knows five behaviours, so the range is 0 to 4. A stored 9 becomes 4, and the cast
  // cannot give a value outside it.
  f.SetFileCollisionBehavior(static_cast<TFileCollisionBehavior>(
      std::clamp(options->ReadInteger("FileOp_CollisionBehavior", static_cast<int32_t>(f.FileCollisionBehavior())), 0, 4)));
  f.LeaveShortcutCheckbox()->setChecked(options->ReadBool("FileOp_LeaveLink", f.LeaveShortcutCheckbox()->isChecked()));
  // The index is held to 0 or 1, the two entries a stored value may select.
  f.LeaveShortcutComboBox()->setCurrentIndex(
      std::clamp(options->ReadInteger("FileOp_LeaveLinkType", f.LeaveShortcutComboBox()->currentIndex()), 0, 1));
  // Earlier versions stored these on every close, whatever the user did: only what the user
  // chose (marked so) replaces the safe defaults, each item whole and the originals kept.
  f.SetPreserveDirectoryLevel(options->ReadBool("FileOp_PreserveDirLevelChosen", false)
                                  ? options->ReadInteger("FileOp_PreserveDirLevel", -1)
                                  : -1);
  // The archive option is checked unless the mark and a stored "no" are both present. Mark
  // missing: !false is true, whatever else is stored. Mark set and the value false: false ||
  // false, so it is cleared.
  f.ZipKeepCheckBox()->setChecked(!options->ReadBool("FileOp_KeepAfterZipChosen", false) ||
                                  options->ReadBool("FileOp_KeepAfterZip", true));
  f.RecycleCheckBox()->setChecked(options->ReadBool("FileOp_UseRecycleBin", f.RecycleCheckBox()->isChecked()));
  // Which controls are shown can depend on the values just read, so visibility is worked out once
  // more at the end.
  f.UpdateControlVisibility();
}

// Kept apart from the other settings because FormShow reads these a second time, after it has put
// the controls back to their defaults.
void TFileOperationsDialog::ReadStoredDeduplicationSettings(TKivGlobalOptions& pOptions) {
  TFileOperationsFrame& f = *fFrame;
  f.SetUseSymLinksForOtherDrives(pOptions.ReadBool("FileOp_UseSymLinksForOtherDrives", f.UseSymLinksForOtherDrives()));
  f.SetDeduplicationLinkType(static_cast<TLinkType>(
      pOptions.ReadInteger("FileOp_DeduplicationLinkType", static_cast<int32_t>(f.DeduplicationLinkType()))));
  f.SetAllowDifferentOwnership(
      pOptions.ReadBool("FileOp_DeduplicationAllowDifferentOwnership", f.AllowDifferentOwnership()));
}

// Returns false only when writing failed, which keeps the dialog open. Without an options store
// there is nothing to write, and true lets the dialog close.
bool TFileOperationsDialog::StoreSettings() {
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  if (!options) return true;
  TFileOperationsFrame& f = *fFrame;
  try {
    // The field never shows credentials: what is stored holds none.
    // The default is proposed afresh each time (the archive's beside the selection of that
    // time): only another destination is remembered.
    std::string destination = f.PathEdit()->text().toStdString();
    const bool moveOrCopy = f.RadioButton(F::MoveOperation)->isChecked() || f.RadioButton(F::CopyOperation)->isChecked();
    // A destination equal to the default is stored as an empty text. A command to execute is not
    // in this list and is stored as typed.
    for (F type : {F::MoveOperation, F::CopyOperation, F::ZipOperation})
      if (f.RadioButton(type)->isChecked() && destination == f.DefaultDestination(type)) destination.clear();
    // Move and copy share one stored path, while archive and command have their own. The other
    // operations leave all three keys untouched.
    if (moveOrCopy)
      options->WriteString("MovePath", destination);
    else if (f.RadioButton(F::ZipOperation)->isChecked())
      options->WriteString("ZipPath", destination);
    else if (f.RadioButton(F::ExecOperation)->isChecked())
      options->WriteString("ExecPath", destination);
    options->WriteBool("FileOp_UseSymLinksForOtherDrives", f.UseSymLinksForOtherDrives());
    options->WriteInteger("FileOp_DeduplicationLinkType", static_cast<int32_t>(f.DeduplicationLinkType()));
    options->WriteBool("FileOp_DeduplicationAllowDifferentOwnership", f.AllowDifferentOwnership());
    // A hidden option does not belong to the chosen operation, and its stored value must survive.
    // isVisible is false for every child of a hidden window, so this method has to run before
    // QDialog::done hides the dialog.
    if (f.PreservePermissionsCheckBox()->isVisible())
      options->WriteBool("FileOp_PreservePermissions", f.PreservePermissionsCheckBox()->isChecked());
    if (f.PreserveTimeStampsCheckbox()->isVisible()) options->WriteBool("FileOp_PreserveTimestamps", f.PreserveTimestamps());
    options->WriteBool("FileOp_DeleteEmptyFolders", f.DeleteEmptyFoldersCheckBox()->isChecked());
    options->WriteBool("FileOp_CreateLogFile", f.LogOperationsCheckBox()->isChecked());
    options->WriteString("FileOp_LogFilePath", f.LogFile());
    options->WriteBool("FileOp_CreateUndoScript", f.UndoScriptCheckBox()->isChecked());
    options->WriteString("FileOp_UndoScriptPath", f.UndoScript());
    options->WriteInteger("FileOp_CollisionBehavior", static_cast<int32_t>(f.FileCollisionBehavior()));
    options->WriteBool("FileOp_LeaveLink", f.LeaveShortcutCheckbox()->isChecked());
    options->WriteInteger("FileOp_LeaveLinkType", f.LeaveShortcutComboBox()->currentIndex());
    // Value and mark are written together, and only after the user's own choice, since
    // ReadStoredSettings ignores the value without the mark.
    if (f.DirectoryLevelChosen()) {
      options->WriteInteger("FileOp_PreserveDirLevel", f.PreserveDirectoryLevel());
      options->WriteBool("FileOp_PreserveDirLevelChosen", true);
    }
    if (f.ZipKeepChosen()) {
      options->WriteBool("FileOp_KeepAfterZip", f.ZipKeepCheckBox()->isChecked());
      options->WriteBool("FileOp_KeepAfterZipChosen", true);
    }
    // Only a delete decides about the Trash: a move must not turn the next delete into one
    // without the Trash.
    if (f.RecycleCheckBox()->isVisible()) options->WriteBool("FileOp_UseRecycleBin", f.RecycleCheckBox()->isChecked());
  } catch (const std::exception& e) {
    TDialog::ShowError("The settings could not be saved.", e.what(), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                       TKivDialogResult::drClose, {});
    return false;
  }
  return true;
}

// Runs once, from the first showEvent. The columns come first because sorting needs fColumns, and
// the cache comes before everything that asks for drives or states. The final AssignTo brings
// fCurrentOptions in line with all that was set on the way.
void TFileOperationsDialog::FormShow() {
  ConfigurePreviewColumns();
  ReadStoredSettings();
  if (fCurrentOptions.OperationType == F::Deduplicate) {
    fFileLookupCache = std::make_unique<TDeduplicationFileLookupCache>(fObjects, fDialogOptions.Groups);
    // A reference drive matters only where a group spans several supported drives. If one group
    // lies on /a and /b and another only on /c, the choice is /a and /b.
    std::set<std::string> multiDrive;
    for (const Ref<IHierarchicalObject>& group : fDialogOptions.Groups) {
      const TDeduplicationGroupInformation* info = fFileLookupCache->TryGetGroupInfo(static_cast<IInterface*>(group.Get()));
      if (!info || info->NumberOfSupportedDrivesInvolved() <= 1) continue;
      for (const auto& [drive, count] : info->fNumberOfFilesPerDrive) multiDrive.insert(drive);
    }
    // The drives must be in place before the combo box is filled from them, and its text is read
    // only after that.
    fFrame->ReferenceDrives().assign(multiDrive.begin(), multiDrive.end());
    CheckNetworkDrives(fFileLookupCache->Drives());
    fFrame->FillReferenceDrives();
    fFrame->SetLastReferenceDrive(fFrame->ReferenceDriveComboBox()->currentText().toStdString());
    // Starts from a hard link, and from links within each drive if the panel is shown. The stored
    // choice is read again below; where none is stored, these defaults remain, as the read falls
    // back to the controls.
    fFrame->SetDeduplicationLinkType(TLinkType::ltHardLink);
    if (fFrame->DeduplicationOptionsPanel()->isVisibleTo(fFrame)) fFrame->SetUseSymLinksForOtherDrives(false);
    // Sorted only now, since the comparison needs the cache: without it all supported rows would
    // have the same state and targets would not come first.
    for (size_t c = 0; c < fColumns.size(); ++c)
      if (fColumns[c] == TColumn::Operation) fPreview->SortBy(static_cast<int>(c), TSortDirection::sdDescending);
    if (Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance()) ReadStoredDeduplicationSettings(*options);
  }
  fFrame->UpdateControlVisibility();
  fFrame->SyncDestinationTree();
  fFrame->AssignTo(fCurrentOptions);
  // isVisibleTo asks whether the control would show along with the frame, independent of whether
  // the window itself is on the screen yet.
  if (fFrame->RecycleCheckBox()->isVisibleTo(fFrame))
    fFrame->RecycleCheckBox()->setFocus();
  else if (fFrame->DestinationPathNeeded())
    fFrame->PathEdit()->setFocus();
}

// Shows the notice when at least one drive is remote and the user has not dismissed it for good.
// IsRemoteDrive can be replaced, even by an empty function, which then counts no drive as remote.
void TFileOperationsDialog::CheckNetworkDrives(const std::set<std::string>& pDrives) {
  if (std::none_of(pDrives.begin(), pDrives.end(), [](const std::string& pDrive) { return IsRemoteDrive && IsRemoteDrive(pDrive); }))
    return;
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  int32_t answer = 0;
  if (options && options->DoNotAskAgainList() && options->DoNotAskAgainList()->TryGetValue(NetworkDriveNoticeID, answer))
    return;
  fWarningPanel->show();
}

void TFileOperationsDialog::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  // A show event comes again whenever a hidden window reappears. Running the setup twice would
  // overwrite what the user has entered with the stored settings.
  if (fShown) return;
  fShown = true;
  // Placed over its parent it may still reach below the screen: moved up into it.
  if (const QScreen* screen = this->screen()) {
    const QRect room = screen->availableGeometry();
    QRect frame = frameGeometry();
    // Bottom and right are corrected before top and left, so that the upper left corner wins if
    // the frame is larger than the room. With a room from 0 to 699 and a frame 750 high, the first
    // step puts the top at -50 and the third brings it back to 0.
    if (frame.bottom() > room.bottom()) frame.moveBottom(room.bottom());
    if (frame.right() > room.right()) frame.moveRight(room.right());
    if (frame.top() < room.top()) frame.moveTop(room.top());
    if (frame.left() < room.left()) frame.moveLeft(room.left());
    if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
  }
  FormShow();
  // The hook is called from the event loop, after this event has been handled, so it may close the
  // dialog. By then the dialog may be gone or the hook cleared, hence both are tested again.
  if (OnShown) {
    QPointer<TFileOperationsDialog> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self && OnShown) OnShown(*self);
    });
  }
}

// Asks and checks before closing with 1. A failed check returns and leaves the dialog open for
// correction, whereas declining the warning cancels the whole dialog.
void TFileOperationsDialog::ExecuteClicked() {
  TTelemetry::AddEvent("FileOperations_Execute_" + TFileOperationTypeHelper::ToString(fCurrentOptions.OperationType), 1);
  const std::string destination = fFrame->PathEdit()->text().toStdString();
  if (fDialogOptions.ShowDeduplicationWarning) {
    TTaskDialogProperties question = TTaskDialogProperties::Warning(
        "The selected files may not be identical.",
        "You are using a comparison method without a content check. The matches found may not be true duplicates. "
        "Only 'File Content' compares the actual content and provides reliable results. Would you still like to continue?");
    question.CommonButtons = {};
    question.CustomButtons()->Add("Continue", "", 100);
    question.CustomButtons()->Add("&Cancel", "", 101);
    question.DefaultButton = 101;
    // Only the button with the id 100 goes on. Cancel has 101 and is the default, and any other
    // way of closing the question also counts as a no.
    if (TDialog::ShowTaskDialog(question) != 100) {
      done(2);
      return;
    }
  }
  if (TURL::IsURL(destination) && !fFrame->VerifyOperationSettings()) return;
  // Tested here and not in CloseQuery, which knows only whether the text is a path or URL at all:
  // "/x/a" would pass there but is no archive name.
  if (fFrame->RadioButton(F::ZipOperation)->isChecked() && !destination.ends_with(".zip")) {
    TDialog::ShowError("Invalid destination path",
                       Format("The destination path '%s' is not a zip file path.\r\nA valid zip file path must end with '.zip'.",
                              {destination}),
                       TKivDialogType::dtConfirmation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk, {});
    return;
  }
  done(1);
}

// Asked by done for the result 1 alone, so Save and Close can store settings while the destination
// is still incomplete.
bool TFileOperationsDialog::CloseQuery() {
  const std::string destination = fFrame->PathEdit()->text().toStdString();
  if (fFrame->DestinationPathNeeded() && !TPath::IsPath(destination) && !TURL::IsURL(destination)) {
    TDialog::ShowError("The destination path is not valid.", TKivDialogType::dtError, {TKivDialogButton::dbClose},
                       TKivDialogResult::drClose);
    return false;
  }
  return true;
}

// Every way out ends here: Qt turns the Escape key and the window's close button into reject,
// which calls done with Rejected. That 0 is reported as 2, so callers have to know just one value
// for cancel. Returning without calling QDialog::done leaves the dialog open.
void TFileOperationsDialog::done(int pResult) {
  if (pResult == 1 && !CloseQuery()) return;
  if (pResult == 2 || pResult == QDialog::Rejected) {
    TTelemetry::AddEvent("FileOperations_Cancel", 1);
    fFileLookupCache.reset();
    QDialog::done(2);
    return;
  }
  TTelemetry::AddEvent("FileOperations_Save", 1);
  // A failing save keeps the dialog open: nothing is lost.
  if (!StoreSettings()) return;
  // Cleared after the settings are stored, because from here on nothing can stop the closing and
  // the preview no longer needs its deduplication data.
  fFrame->ReferenceDrives().clear();
  fFileLookupCache.reset();
  QDialog::done(pResult);
}

// Without a user interface the result is 1 at once, as if Execute had been pressed. The dialog is
// never shown, so stored settings are neither read nor written.
int TFileOperationsDialog::ShowModal() {
  if (GetNoGUIFlag()) return 1;
  return exec();
}

// Takes the options in and gives them back changed for the results 1 and 3; on 2 the caller's
// record stays untouched. The operation itself is started for 1 only.
int TFileOperationsDialog::ShowFileOperationDialog(const THierarchicalObjects& pObjects, TFileOperationOptions& pOptions,
                                                   const TFileOperationDialogOptions& pDialogOptions) {
  // The finished event may be called after this function has returned, so it holds a copy of the
  // dialog options and no reference to the caller's.
  TFileOperationDialogOptions dialogOptions = pDialogOptions;
  TOnOperationFinishedEvent finished = [dialogOptions](const TFileOperationOptions& pUsed, const THierarchicalObjects& pAffected,
                                                       const THierarchicalObjects&, const THierarchicalObjects& pErrors,
                                                       bool pCancelled) {
    // Paths and error texts are taken from the objects right here, so the list handed to the
    // caller later consists of plain strings.
    std::vector<EObjectOperationErrors::TFailure> failures;
    for (const Ref<IHierarchicalObject>& error : pErrors)
      failures.push_back({error->GetFullPath(), Text(error, TViewType::vt_Error)});
    int64_t total = 0;
    // Objects of unknown size carry a marker value instead of a size; adding it would falsify the
    // total.
    for (const Ref<IHierarchicalObject>& item : pAffected)
      if (int64_t size = item->GetSize(); size != TFile::UnsetSize) total += size;
    const std::string caption = TFileOperationTypeHelper::ToCaption(pUsed.OperationType);
    const size_t processed = pAffected.size();
    THierarchicalObjects errors = pErrors;
    // Qt's widgets may be used in the main thread only, so messages and callback are queued there.
    // All values are captured by copy, since the event's arguments are references that may be gone
    // by then.
    TMainThreadQueue::Queue([dialogOptions, failures, errors, pCancelled, caption, processed, total] {
      if (!GetNoGUIFlag()) {
        // A cancelled operation gets no success message, but its errors are still shown. The
        // callback stands outside the test for the user interface and is called either way.
        if (!pCancelled)
          TKIVNotification::Notify(ProductInfo().ProductName({}) + " ",
                                   Format("%s operation finished:\r\n%d objects have been processed\r\nTotal size: %s",
                                          {caption, static_cast<int>(processed), GetSizeDataFormat().Format(total)}),
                                   false, true);
        if (!errors.empty())
          TDSMDialog::ShowErrors(errors, "Errors detected within the last file operation:", "File Operation", {});
      }
      if (dialogOptions.FileOperationFinished) dialogOptions.FileOperationFinished(failures);
    });
  };
  TFileOperationsDialog dialog(pObjects, TKIVForm::MainForm());
  dialog.SetDialogOptions(dialogOptions);
  std::vector<Ref<IInterface>> groups(dialogOptions.Groups.begin(), dialogOptions.Groups.end());
  dialog.PreviewFrame()->InitializeWithObjects(pObjects, groups);
  int64_t total = 0;
  // Null entries and sizes that are unset or negative add nothing, though they do count in the
  // number of items.
  for (const Ref<IHierarchicalObject>& object : pObjects)
    if (int64_t size = object ? object->GetSize() : TFile::UnsetSize; size != TFile::UnsetSize && size >= 0) total += size;
  dialog.Apply(pOptions);
  dialog.SetNumberOfFiles(static_cast<int32_t>(pObjects.size()));
  dialog.SetTotalSizeOfFiles(total);
  dialog.SetMarkState(dialogOptions.MarkState);
  dialog.Frame()->SetVisibleOperations(dialogOptions.AvailableOperations);
  const int result = dialog.ShowModal();
  if (result != 2) dialog.AssignTo(pOptions);
  // A deduplication is not started here: the caller gets the result 1 with the chosen options and
  // no finished event follows from this call.
  if (result == 1 && pOptions.OperationType != F::Deduplicate) TFileOperation::Execute(pObjects, pOptions, finished);
  return result;
}

// ---- The program's dialog ----

namespace {

// Makes the static function available behind the interface, so that code using the service locator
// needs no knowledge of the dialog class. It holds no state, which is why one shared instance will
// do.
class TFileOperationsDialogService : public TInterfacedObject, public virtual IFileOperationsDialog {
public:
  int32_t ShowFileOperationDialog(const THierarchicalObjects& pObjects, TFileOperationOptions& pOptions,
                                  const TFileOperationDialogOptions& pDialogOptions) override {
    return TFileOperationsDialog::ShowFileOperationDialog(pObjects, pOptions, pDialogOptions);
  }
};

} // namespace

void RegisterFileOperationsDialog() {
  RegisterShellOperationRunner();
  // An implementation registered earlier is kept, so a second call changes nothing here and a
  // substitute can be put in place beforehand.
  if (!TKivGlobalContainer::IsRegistered<IFileOperationsDialog>())
    TKivGlobalContainer::RegisterType<IFileOperationsDialog, TFileOperationsDialogService>().AsSingleton();
}

} // namespace kiv
