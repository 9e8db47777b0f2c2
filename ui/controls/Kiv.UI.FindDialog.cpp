/*
 * Builds a modeless search box and passes each request to the owner through OnFind. Enter in the
 * text box and a click on the find button both end in Find, which calls the handler without
 * arguments, so the handler reads the text and options back through the getters. Cancel only hides
 * the dialog, so the text and check marks are still there at the next Execute.
 */
#include "ui/controls/Kiv.UI.FindDialog.h"

#include "ui/controls/Kiv.Shell.Controls.SearchEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

TFindDialog::TFindDialog(QWidget* pParent) : QDialog(pParent) {
  setObjectName("FindDialog");
  setWindowTitle(tr("Find"));
  setModal(false);
  auto* layout = new QGridLayout(this);
  auto* label = new QLabel(tr("Fi&nd what:"), this);
  fText = new TKivSearchEdit(this);
  fText->setObjectName("FindText");
  // Enter finds the next match; the clear button and Escape empty the box.
  fText->SetQuickSearch(false);
  fText->OnInvokeSearch = [this](TKivSearchEdit*, const std::string& pQuery) {
    if (!pQuery.empty()) Find();
  };
  fText->OnReset = [](TKivSearchEdit* pSender) { pSender->clear(); };
  label->setBuddy(fText);
  fMatchCase = new QCheckBox(tr("Match &case"), this);
  fMatchCase->setObjectName("MatchCase");
  fWholeWord = new QCheckBox(tr("Match &whole word only"), this);
  fWholeWord->setObjectName("WholeWord");
  fFindNext = new QPushButton(tr("&Find Next"), this);
  fFindNext->setObjectName("FindNext");
  fFindNext->setDefault(true);
  fFindNext->setEnabled(false);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName("Cancel");
  layout->addWidget(label, 0, 0);
  layout->addWidget(fText, 0, 1);
  layout->addWidget(fWholeWord, 1, 0, 1, 2);
  layout->addWidget(fMatchCase, 2, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(fFindNext);
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons, 0, 2, 3, 1);
  // textChanged also fires for setText, so SetFindText enables or disables the button just as
  // typing does.
  connect(fText, &QLineEdit::textChanged, this, [this](const QString& pText) { fFindNext->setEnabled(!pText.isEmpty()); });
  connect(fFindNext, &QPushButton::clicked, this, [this] { Find(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

std::string TFindDialog::FindText() const { return fText->text().toStdString(); }
void TFindDialog::SetFindText(const std::string& pText) { fText->setText(QString::fromStdString(pText)); }
bool TFindDialog::MatchCase() const { return fMatchCase->isChecked(); }
bool TFindDialog::WholeWord() const { return fWholeWord->isChecked(); }

// show does nothing for a dialog that is already open, so raise and activateWindow bring it
// forward. Selecting the old text lets the next typed character replace it.
void TFindDialog::Execute() {
  show();
  raise();
  activateWindow();
  fText->setFocus();
  fText->selectAll();
}

void TFindDialog::Find() {
  // An empty text or an unset handler ends the request silently; calling an empty std::function
  // would throw.
  if (fText->text().isEmpty() || !OnFind) return;
  // The handler may show a dialog of its own and close this one.
  std::function<void()> handler = OnFind;
  handler();
}

} // namespace kiv
