/*
 * Hosts the registration frame in a dialog with Ok and Cancel buttons. The constructor fills the
 * frame from the global options, and accept() writes it back before the dialog closes. Cancel and
 * Escape go through reject(), which leaves the options untouched. If there is no options instance,
 * the fields stay unfilled and Ok merely closes the dialog.
 */
#include "ui/frames/Kiv.UI.AzureApplicationDialog.h"

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/frames/Kiv.UI.AzureConfigurationFrame.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

TAzureFrame::TAzureFrame(QWidget* pParent) : QDialog(pParent), fFrame(new TAzureConfigFrame(this)) {
  setObjectName("AzureFrame");
  setWindowTitle("Azure Application Registration");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fFrame);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Ok", QDialogButtonBox::AcceptRole)->setObjectName("OkButton");
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("CancelButton");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  if (Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance())
    fFrame->ApplyOptionsToFrame(*options);
}

void TAzureFrame::accept() {
  if (Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance()) {
    // The frame may call two setters, so both run inside one BeginUpdate/EndUpdate pair.
    options->BeginUpdate();
    fFrame->ApplyFrameToOptions(*options);
    options->EndUpdate();
  }
  QDialog::accept();
}

void TAzureFrame::keyReleaseEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyReleaseEvent(pEvent);
}

} // namespace kiv
