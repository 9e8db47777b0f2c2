// The dialog in which the user chooses what to scan: a drive (a mounted volume of this machine)
// or folders of the directory tree. The target is a URL whose protocol names its kind; the
// "Selected path:" edit shows it and takes a typed one.
#pragma once

#include "Kiv.Net.URL.h"
#include "Kiv.UI.Form.h"

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kiv {

class TKivCardPanel;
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
  // several, else the current target alone.
  std::vector<TURL> GetScanTargets() const;
  // Selects the page that fits the URL and fills it; a URL without protocol is ignored. A drive
  // root opens the Drives page, any other folder the Directory page on that folder.
  void SetScanTarget(const TURL& pURL);

  // Protocol keys ("ssh:") the owner asks to offer besides the registered ones.
  std::vector<std::string>& VisibleProtocols();

  // The mounted volumes, shorter paths first.
  static std::vector<std::string> DrivePaths();

  QLabel* TitleLabel() const;
  QCheckBox* ShowAtStartCheckbox() const;
  QPushButton* ScanNowButton() const;
  QLineEdit* ScanTargetURLEdit() const;
  QListWidget* DriveList() const;
  TKivShellTree* FileSystemShellTree() const;
  TKivShellBreadCrumbBar* FileSystemBreadCrumbBar() const;
  TKivCardPanel* ContentPanel() const;

protected:
  void showEvent(QShowEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
