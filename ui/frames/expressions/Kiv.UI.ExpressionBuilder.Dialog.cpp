/*
 * Shows the builder in a window of its own and hands the edited filter back in one of two ways. In
 * ApplyClose mode the window is modeless and each click on the first button passes the current
 * tree to OnApply; otherwise the call blocks, and the caller's expression is replaced only when
 * the first button ended the dialog.
 */
#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"

#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Form.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

// At most one builder dialog exists: each call releases the one before.
QPointer<TKIVForm> gExpressionDialog;

} // namespace

int TExpressionBuilder::ShowDialog(Ref<IExpression>& pExpression, const TExpressionDialogParameters& pParameters) {
  // Checked before the earlier dialog is released, so a call without the callback throws and
  // leaves an open dialog as it was.
  if (pParameters.DialogMode == TExpressionDialogMode::ApplyClose && !pParameters.OnApply)
    throw EArgumentNilException("OnApply");
  // The earlier form vanishes at once but is destroyed from the event loop, since this call can
  // come from one of its own handlers.
  if (gExpressionDialog) {
    gExpressionDialog->hide();
    gExpressionDialog->deleteLater();
  }
  auto* form = new TKIVForm(QApplication::activeWindow());
  gExpressionDialog = form;
  form->setObjectName("ExpressionBuilderDialog");
  form->setWindowTitle(QApplication::applicationDisplayName());
  form->setSizeGripEnabled(true);
  form->resize(ScaleByPPI(form, 520), ScaleByPPI(form, 370));
  form->setMinimumWidth(ScaleByPPI(form, 520));
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* builder = new TExpressionBuilder(form);
  builder->setMinimumHeight(ScaleByPPI(form, 150));
  builder->setAutoFillBackground(true);
  builder->setBackgroundRole(QPalette::Base);
  builder->SetCaption(pParameters.Title);
  builder->SetAvailableExpressions(pParameters.AvailableExpressions);
  builder->SetExpressionTree(pExpression);
  layout->addWidget(builder, 1);

  auto* bottom = new QWidget(form);
  bottom->setObjectName("BottomPanel");
  bottom->setFixedHeight(ScaleByPPI(form, 35));
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(5, 5, 5, 5);
  auto* summary = new QLabel(bottom);
  summary->setObjectName("SummaryLabel");
  summary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  summary->hide();
  row->addWidget(summary, 1);
  auto* button1 = new QPushButton(bottom);
  button1->setObjectName("Button1");
  button1->setDefault(true);
  auto* button2 = new QPushButton(bottom);
  button2->setObjectName("Button2");
  row->addWidget(button1);
  row->addWidget(button2);
  layout->addWidget(bottom);

  if (pParameters.DialogMode == TExpressionDialogMode::ApplyClose) {
    button1->setText(QString::fromStdString(LoadResString("&Apply")));
    button2->setText(QString::fromStdString(LoadResString("&Close")));
    const TApplyEvent apply = pParameters.OnApply;
    const TGetTextEvent summaryText = pParameters.OnGetSummaryText;
    // The callbacks are copied into the handler because the modeless dialog outlives this call,
    // and with it possibly pParameters.
    QObject::connect(button1, &QPushButton::clicked, form, [builder, summary, apply, summaryText] {
      summary->hide();
      apply(builder->GetExpressionTree());
      if (summaryText) {
        summary->setText(QString::fromStdString(summaryText()));
        summary->show();
      }
    });
    QObject::connect(button2, &QPushButton::clicked, form, [form] { form->close(); });
    form->setModal(false);
    form->show();
    // Returned while the dialog is still open: 1 does not mean that anything was applied, and
    // pExpression stays unwritten in this mode.
    return 1;
  }
  button1->setText(QString::fromStdString(LoadResString("OK")));
  button2->setText(QString::fromStdString(LoadResString("Cancel")));
  QObject::connect(button1, &QPushButton::clicked, form, [form] { form->done(1); });
  QObject::connect(button2, &QPushButton::clicked, form, [form] { form->done(2); });
  // Any result but 1, be it the 2 of the second button or another way of closing, becomes 2 and
  // leaves pExpression untouched.
  const int result = form->ShowModal() == 1 ? 1 : 2;
  if (result == 1) pExpression = builder->GetExpressionTree();
  return result;
}

} // namespace kiv
