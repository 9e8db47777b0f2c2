// The program's file-operations dialog for one test: registered while the object lives, with
// pAct working on it once it is shown (choosing the destination, pressing Execute); afterwards the
// window's commands are as they were without the dialog.
#pragma once

#include "lib/settings/Kiv.ServiceLocator.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Dialog.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace kiv::window_test {

class TFileOperationsDialogScope {
public:
  explicit TFileOperationsDialogScope(std::function<void(TFileOperationsDialog&)> pAct) {
    TKivGlobalContainer::Unregister<IFileOperationsDialog>();
    RegisterFileOperationsDialog();
    fAct = std::move(pAct);
    TFileOperationsDialog::OnShown = [this](TFileOperationsDialog& pDialog) {
      ++Shown;
      fActedOn = &pDialog;
      fActedAt = std::chrono::steady_clock::now();
      fAct(pDialog);
    };
    // A dialog still open a while after the answer is answered again; one that stays open would
    // hold the test in its modal loop until the suite's time-out: it fails the test and is closed.
    fWatch.setInterval(1000);
    QObject::connect(&fWatch, &QTimer::timeout, [this] { Watch(); });
    fWatch.start();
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
  int Repeated = 0;

private:
  void Watch() {
    auto* open = dynamic_cast<TFileOperationsDialog*>(QApplication::activeModalWidget());
    if (open != fOpen.data()) {
      fOpen = open;
      fOpenSince = std::chrono::steady_clock::now();
      return;
    }
    if (!open) return;
    const auto now = std::chrono::steady_clock::now();
    if (open == fActedOn.data() && now - fActedAt > std::chrono::seconds(5) &&
        now - fOpenSince < std::chrono::seconds(25)) {
      ++Repeated;
      std::fprintf(stderr, "The file-operations dialog was still open 5 s after the test's answer: answered again\n");
      fActedAt = now;
      fAct(*open);
      return;
    }
    if (now - fOpenSince < std::chrono::seconds(30)) return;
    ADD_FAILURE() << "The file-operations dialog stayed open for 30 s; the test acted on dialogs " << Shown
                  << " times and answered again " << Repeated << " times; Execute "
                  << (open->OKButton()->isEnabled() ? "enabled" : "disabled")
                  << ", destination \"" << open->Frame()->PathEdit()->text().toStdString() << "\"";
    fOpen = nullptr;
    open->reject();
  }

  std::function<void(TFileOperationsDialog&)> fAct;
  QPointer<TFileOperationsDialog> fActedOn;
  std::chrono::steady_clock::time_point fActedAt;
  QTimer fWatch;
  QPointer<TFileOperationsDialog> fOpen;
  std::chrono::steady_clock::time_point fOpenSince;
};

} // namespace kiv::window_test
