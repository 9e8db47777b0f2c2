// The program's file-operations dialog for one test: registered while the object lives, with
// pAct working on it once it is shown (choosing the destination, pressing Execute); afterwards the
// window's commands are as they were without the dialog.
#pragma once

#include "Kiv.ServiceLocator.h"
#include "Kiv.UI.FileOperations.Dialog.h"
#include "Kiv.UI.CheckControls.h"
#include "Kiv.UI.FileOperations.Frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <string>

namespace kiv::window_test {

class TFileOperationsDialogScope {
public:
  explicit TFileOperationsDialogScope(std::function<void(TFileOperationsDialog&)> pAct) {
    TKivGlobalContainer::Unregister<IFileOperationsDialog>();
    RegisterFileOperationsDialog();
    TFileOperationsDialog::OnShown = [this, act = std::move(pAct)](TFileOperationsDialog& pDialog) {
      ++Shown;
      act(pDialog);
    };
  }
  ~TFileOperationsDialogScope() {
    TFileOperationsDialog::OnShown = nullptr;
    TKivGlobalContainer::Unregister<IFileOperationsDialog>();
  }
  TFileOperationsDialogScope(const TFileOperationsDialogScope&) = delete;
  TFileOperationsDialogScope& operator=(const TFileOperationsDialogScope&) = delete;

  // Each source under its own name directly in pFolder, existing files kept, then Execute.
  static void Execute(TFileOperationsDialog& pDialog, const std::string& pFolder) {
    pDialog.Frame()->PathEdit()->setText(QString::fromStdString(pFolder));
    pDialog.Frame()->PreserveDirStructureCheckBox()->setChecked(false);
    pDialog.Frame()->HandleExistingFilesComboBox()->setCurrentIndex(0);
    pDialog.Frame()->LeaveShortcutCheckbox()->setChecked(false);
    pDialog.Frame()->LogOperationsCheckBox()->setChecked(false);
    pDialog.Frame()->UndoScriptCheckBox()->setChecked(false);
    pDialog.OKButton()->click();
  }

  int Shown = 0;
};

} // namespace kiv::window_test
