// The frame every options dialog shares: a header, the grouped navigation list on the left, the
// page area on the right (only the chosen page shows; its tab is hidden) and OK, Cancel, Apply and
// Help. Descendants add their pages and navigation entries and write the options in Save.
#pragma once

#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.Interfaces.h"

class QFrame;
class QPushButton;
class QTabWidget;

namespace kiv {

class TDialogHeaderFrame;
class TListViewNavigation;
class TNavigationItem;

class TKivOptionDlg : public TKivFormRefCounted, public virtual IOptionsUI {
public:
  explicit TKivOptionDlg(QWidget* pOwner = nullptr);

  bool Show() override { return ShowModalAt(-1) == 1; }
  bool Show(TOptDlgMenuPage pPage) override { return ShowModalAt(static_cast<int>(pPage)) == 1; }
  // pPageIndex: -1 keeps the page shown last; answers 1 for OK, 2 for Cancel.
  virtual int ShowModalAt(int pPageIndex);

  // A position among all navigation entries; out of range or hidden takes the first shown entry.
  void SelectOptionsPage(int pIndex);
  TListViewNavigation* ListViewNavigation() const { return fNavigation; }
  QTabWidget* PageControl() const { return fPages; }
  TDialogHeaderFrame* HeaderFrame() const { return fHeader; }
  QPushButton* OKBtn() const { return fOK; }
  QPushButton* CancelBtn() const { return fCancel; }
  QPushButton* ApplyBtn() const { return fApply; }

protected:
  // Writes the controls to the options; raises when they cannot be stored.
  virtual void Save() = 0;
  virtual void UpdateHeaderLabels();
  virtual void ListViewNavigationSelectMenuItem(TNavigationItem* pItem, bool pSelected);
  // A page of its own, holding a scroll area, with an entry in group pGroup.
  QWidget* AddPage(const char* pName, const std::string& pCaption, int pGroup);
  // Saves and tells the user when that failed; false then.
  bool TrySave();
  void showEvent(QShowEvent* pEvent) override;

private:
  TDialogHeaderFrame* fHeader;
  QFrame* fNavigationPanel;
  TListViewNavigation* fNavigation;
  QFrame* fMainPanel;
  QTabWidget* fPages;
  QPushButton* fHelp;
  QPushButton* fOK;
  QPushButton* fCancel;
  QPushButton* fApply;
};

} // namespace kiv
