#include "app/main/scantarget/Kiv.UI.ScanTargetDirectoryPage.h"

#include "lib/core/Kiv.StringUtils.h"

#include "shell/controls/Kiv.Shell.Tree.h"
#include "shell/controls/KivShellBreadCrumbBar.h"

#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

TScanTargetDirectoryPage::TScanTargetDirectoryPage(QWidget* pParent, TKivShellLink& pLink)
    : QWidget(pParent), fLink(pLink) {
  setObjectName("DirectoryPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  fBar = new TKivShellBreadCrumbBar(this);
  fBar->setObjectName("FileSystemBreadCrumbBar");
  fBar->SetShowHidden(true);
  // A typed file (a saved scan) is selected in the tree rather than opened.
  fBar->OpenFilesExternally = false;
  fBar->SetShowErrorMessages(true);
  // Back, forward, recent locations and up on the left; refresh and the search box, whose hits
  // the tree shows, on the right.
  fBar->SetVisiblePanes({TKivShellBreadCrumbBarPane::bpHistory, TKivShellBreadCrumbBarPane::bpRefreshButton,
                         TKivShellBreadCrumbBarPane::bpSearchEdit});
  layout->addWidget(fBar);
  // The whole namespace, so the user can go up to the root of the file system from any start
  // folder and tick several folders to scan together; hidden folders show, archives (which the
  // namespace offers as folders) do not.
  fTree = new TKivShellTree(this);
  fTree->setObjectName("FileSystemShellTree");
  TKivShellShowOptions show = fTree->GetShowOptions();
  show.Include(TKivShellShowOption::soShowHidden);
  show.Include(TKivShellShowOption::soHideZips);
  show.Exclude(TKivShellShowOption::soShowRecycleBin);
  show.Exclude(TKivShellShowOption::soShowNethood);
  fTree->SetShowOptions(show);
  fTree->SetSingleSpacedRoots(true);
  fTree->SetShellLink(&fLink);
  fTree->SetCheckboxes(true);
  layout->addWidget(fTree, 1);
  fBar->SetShellLink(&fLink);
  fBar->SetSpecialFolder(TKivShellFolder::SF_DRIVES);
}

std::vector<std::string> TScanTargetDirectoryPage::ScanFileExtensions(const std::vector<std::string>& pProtocols) {
  auto offered = [&](const char* pProtocol) {
    return std::find(pProtocols.begin(), pProtocols.end(), pProtocol) != pProtocols.end();
  };
  std::vector<std::string> extensions;
  if (offered("vdisk:")) extensions.insert(extensions.end(), {".vhd", ".vhdx", ".iso"});
  if (offered("sqlite:")) extensions.push_back(".sqlite");
  if (offered("zip:")) extensions.push_back(".zip");
  return extensions;
}

std::string TScanTargetDirectoryPage::FileFilter(const std::vector<std::string>& pProtocols) {
  std::string filter = "*";
  for (const std::string& extension : ScanFileExtensions(pProtocols)) {
    const std::string pattern = "*" + extension;
    filter = filter.empty() || filter == "*" ? pattern : filter + ";" + pattern;
  }
  return filter;
}

bool TScanTargetDirectoryPage::IsScanFile(const std::string& pPath, const std::vector<std::string>& pProtocols) {
  for (const std::string& extension : ScanFileExtensions(pProtocols))
    if (pPath.size() > extension.size() && SameText(pPath.substr(pPath.size() - extension.size()), extension))
      return true;
  return false;
}

void TScanTargetDirectoryPage::Prepare(const std::vector<std::string>& pProtocols) {
  if (fPrepared) return;
  const std::string filter = FileFilter(pProtocols);
  if (filter != "*") {
    fTree->SetShowFiles(true);
    fTree->SetFilter(filter);
  }
  fTree->CreateRoots();
  fTree->SetReadOnly(true);
  fPrepared = true;
}

} // namespace kiv
