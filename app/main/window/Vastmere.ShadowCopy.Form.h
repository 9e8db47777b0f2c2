// The modal choice of a snapshot to compare the current scan with: the folder's snapshots are
// listed once the form is visible; "Compare" closes it with the chosen one.
#pragma once

#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.h"
#include "ui/controls/Kiv.UI.Form.h"

#include <string>

class QPushButton;

namespace kiv {

class TKivPathLabel;
class TShadowCopyListView;

class TShadowCopyForm : public TKIVForm {
public:
  TShadowCopyForm(QWidget* pOwner, Ref<TCustomShadowCopyProvider> pProvider);

  std::string RootPath;
  // The chosen snapshot after the form was closed with OK.
  Ref<IShadowCopy> SelectedSnapshot() const { return fSelectedSnapshot; }
  TShadowCopyListView* ListView() const { return fList; }

protected:
  void showEvent(QShowEvent* pEvent) override;

private:
  void StartQuery();
  void CompareBtnClick();

  TShadowCopyListView* fList = nullptr;
  TKivPathLabel* fPathLabel = nullptr;
  QPushButton* fCompare = nullptr;
  Ref<IShadowCopy> fSelectedSnapshot;
};

} // namespace kiv
