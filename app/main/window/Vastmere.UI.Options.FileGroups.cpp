// The File Groups page: the file-group editor on the options' groups, which the extension
// statistics, the File Group column and the file-group conditions read.
#include "ui/frames/Kiv.UI.FileGroupEdit.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManager.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Options.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

class TFileGroupsPage : public TOptionsPage {
public:
  explicit TFileGroupsPage(TFileGroupsEditFrame* pFrame) : fFrame(pFrame) {}
  void Read(TGlobalOptions& pOptions) override { fFrame->Assign(pOptions.GetFileTypes()); }
  void Store(TGlobalOptions& pOptions) override {
    Ref<IFileTypeGroups> groups = pOptions.GetFileTypes();
    // Views read the groups from other threads: the list is rebuilt only when it changed.
    if (groups && !TFileTypeGroups::SameContent(groups, fFrame->FileTypeGroups())) groups->Assign(fFrame->FileTypeGroups());
  }

private:
  TFileGroupsEditFrame* fFrame;
};

} // namespace

void TOptionDlg::BuildFileGroupsPage() {
  QWidget* body = AddPage("ViewFileGroupsSheet", "File Groups", gView);
  auto* frame = new TFileGroupsEditFrame(body);
  frame->ConfirmDelete = false;
  frame->SetButtonWidth(145);
  static_cast<QVBoxLayout*>(body->layout())->addWidget(frame, 1);
  // Enter and Escape belong to a name being edited, not to OK.
  frame->OnStartEditNode = [this](TFileGroupsEditFrame*) { OKBtn()->setDefault(false); };
  frame->OnEndEditNode = [this](TFileGroupsEditFrame*) { OKBtn()->setDefault(true); };
  // The list's Add button is the default only while its field has the focus; elsewhere Enter is OK.
  connect(qApp, &QApplication::focusChanged, frame, [this, frame](QWidget*, QWidget* pNow) {
    if (pNow && pNow != frame->Extensions()->Edit() && pNow->window() == this && !frame->Tree()->IsEditing())
      OKBtn()->setDefault(true);
  });
  AddOptionsPage(TOptDlgMenuPage::odmpFileGroups, std::make_unique<TFileGroupsPage>(frame));
}

} // namespace kiv
