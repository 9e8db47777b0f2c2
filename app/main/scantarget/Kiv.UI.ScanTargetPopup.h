// The dialog in which the user chooses what to scan: a drive (a mounted volume of this machine),
// folders of the directory tree or the ticked suggested paths. The target is a URL whose protocol
// names its kind; the "Selected path:" edit shows it and takes a typed one.
#pragma once

#include "lib/io/Kiv.Net.URL.h"
#include "ui/controls/Kiv.UI.Form.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kiv {

class TKivCardPanel;
class TKivDriveList;
class TKivFileList;
class TNavigationArea;
class TNavigationPanel;
class TKivShellTree;
class TKivShellBreadCrumbBar;

class TScanTargetPopup : public TKIVForm {
public:
  explicit TScanTargetPopup(QWidget* pParent = nullptr);
  ~TScanTargetPopup() override;

  // A copy of the current target.
  TURL GetScanTarget() const;
  // The targets to scan together: the folders ticked on the Directory page when there are
  // several, the paths ticked on the Suggested page, else the current target alone.
  std::vector<TURL> GetScanTargets() const;
  // Selects the page that fits the URL and fills it; a URL without protocol is ignored. A drive
  // root opens the Drives page, "\\Suggested paths" the Suggested page, any other folder the
  // Directory page on that folder.
  void SetScanTarget(const TURL& pURL);

  // The save box of the remote or cloud page shown; false on any other page.
  bool ShouldSaveCredentials() const;
  // Opens the SharePoint page on the address.
  void SetScanTargetSharepoint(const TURL& pURL);

  // Protocol keys ("suggested:") the owner lets the dialog offer; empty offers every page that
  // is there. A page is offered when it is there and (the list is empty or lists it).
  std::vector<std::string>& VisibleProtocols();
  // Protocol keys whose pages show inactive, each with the reason as its hint.
  std::map<std::string, std::string>& DisabledProtocols();
  bool IsPageOffered(const std::string& pProtocolKey) const;
  // The Directory tree leaves ZIP files out.
  void SetHideZipFiles(bool pValue);

  // The mounted volumes, shorter paths first.
  static std::vector<std::string> DrivePaths();

  QLabel* TitleLabel() const;
  QCheckBox* ShowAtStartCheckbox() const;
  QPushButton* ScanNowButton() const;
  QLineEdit* ScanTargetURLEdit() const;
  TKivDriveList* DriveList() const;
  TKivShellTree* FileSystemShellTree() const;
  TKivShellBreadCrumbBar* FileSystemBreadCrumbBar() const;
  TKivFileList* SuggestedFileList() const;
  TKivCardPanel* ContentPanel() const;
  TNavigationArea* NavigationArea() const;

  // A confirmed dialog stores the suggested paths' marks.
  void done(int pResult) override;

protected:
  void showEvent(QShowEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
