// The File Groups page: the file-group editor on the options' groups, which the extension
// statistics, the File Group column and the file-group conditions read.
#include "Kiv.UI.FileGroupEdit.h"
#include "Vastmere.Options.h"
#include "Vastmere.UI.Options.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

class TFileGroupsPage : public TOptionsPage {
public:
  explicit TFileGroupsPage(TFileGroupsEditFrame* pFrame) : fFrame(pFrame) {}
  void Read(TGlobalOptions& pOptions) override { fFrame->Assign(pOptions.GetFileTypes()); }
  void Store(TGlobalOptions& pOptions) override {
    if (Ref<IFileTypeGroups> groups = pOptions.GetFileTypes()) groups->Assign(fFrame->FileTypeGroups());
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
  AddOptionsPage(TOptDlgMenuPage::odmpFileGroups, std::make_unique<TFileGroupsPage>(frame));
}

} // namespace kiv
