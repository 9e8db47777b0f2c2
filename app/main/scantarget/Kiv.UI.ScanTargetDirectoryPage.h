// The Directory page of the scan-target dialog: the address bar with its back, forward, up and
// refresh buttons and its search box above the folder tree, all on one shell link, so that a
// click on a level of the bar or a typed path moves the tree, a folder picked in the tree shows in
// the bar, and the hits of a search below the shown folder appear in the tree to be ticked. The tree shows hidden items and, when their sources are
// offered, virtual-disk images and saved SQLite scans, which are scanned like folders.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

namespace kiv {

class TKivShellBreadCrumbBar;
class TKivShellLink;
class TKivShellTree;

class TScanTargetDirectoryPage : public QWidget {
public:
  // The link (owned by the dialog) holds the folders ticked in the tree.
  TScanTargetDirectoryPage(QWidget* pParent, TKivShellLink& pLink);

  // Prepared once: the tree's roots and the kinds of file it offers. pProtocols are the sources
  // the dialog may offer ("vdisk:", "sqlite:").
  void Prepare(const std::vector<std::string>& pProtocols);
  // The tree's file filter for the offered sources ("*" when none adds files).
  static std::string FileFilter(const std::vector<std::string>& pProtocols);
  // The endings of the files the offered sources read as a scan (".iso", ".sqlite").
  static std::vector<std::string> ScanFileExtensions(const std::vector<std::string>& pProtocols);
  // Whether the file is one of them.
  static bool IsScanFile(const std::string& pPath, const std::vector<std::string>& pProtocols);

  TKivShellBreadCrumbBar* BreadCrumbBar() const { return fBar; }
  TKivShellTree* Tree() const { return fTree; }

private:
  TKivShellLink& fLink;
  TKivShellBreadCrumbBar* fBar = nullptr;
  TKivShellTree* fTree = nullptr;
  bool fPrepared = false;
};

} // namespace kiv
