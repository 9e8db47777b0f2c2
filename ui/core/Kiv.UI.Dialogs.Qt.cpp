/*
 * Shows a dialog's content as a Qt window and reports the modal result chosen. One builder makes
 * the window for both ways of asking: Execute blocks in a nested event loop and returns the
 * result, while Open returns at once and hands the result to a callback when the window finishes.
 * Buttons, Escape and the close box all end in the same stored result. Register makes this the
 * presentation in use and also installs the delayed-call scheduler and the prompt about the
 * minimum system.
 */
#include "ui/core/Kiv.UI.Dialogs.Qt.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/core/Kiv.SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

QString ToQt(const std::string& pText) { return QString::fromStdString(pText); }

// A result without a standard button gives NoButton, which BuildDialog takes as a sign to add
// nothing.
QDialogButtonBox::StandardButton StandardButtonOf(TModalResult pModalResult) {
  switch (pModalResult) {
    case mrOk: return QDialogButtonBox::Ok;
    case mrCancel: return QDialogButtonBox::Cancel;
    case mrAbort: return QDialogButtonBox::Abort;
    case mrRetry: return QDialogButtonBox::Retry;
    case mrIgnore: return QDialogButtonBox::Ignore;
    case mrYes: return QDialogButtonBox::Yes;
    case mrNo: return QDialogButtonBox::No;
    case mrClose: return QDialogButtonBox::Close;
    case mrHelp: return QDialogButtonBox::Help;
    case mrYesToAll: return QDialogButtonBox::YesToAll;
    case mrNoToAll: return QDialogButtonBox::NoToAll;
    default: return QDialogButtonBox::NoButton;
  }
}

// Other numbers give a null icon, and BuildDialog then leaves out the icon label.
QIcon IconOf(int pMainIcon, QStyle* pStyle) {
  switch (pMainIcon) {
    case 1:
    case 107: return pStyle->standardIcon(QStyle::SP_MessageBoxWarning);
    case 2:
    case 105: return pStyle->standardIcon(QStyle::SP_MessageBoxCritical);
    case 3:
    case 106: return pStyle->standardIcon(QStyle::SP_MessageBoxInformation);
    case 4: {
      QIcon shield = pStyle->standardIcon(QStyle::SP_VistaShield);
      // A style may have no shield, so the warning sign stands in for it.
      return shield.isNull() ? pStyle->standardIcon(QStyle::SP_MessageBoxWarning) : shield;
    }
    case 99: return pStyle->standardIcon(QStyle::SP_MessageBoxQuestion);
    default: return {};
  }
}

} // namespace

// Text is escaped before the tags are added, so markup inside a part shows as plain characters. A
// link carries its part's index instead of its target: a link in part 1 gets LinkScheme followed
// by 1, which BuildDialog looks up again on a click.
std::string TQtDialogPresentation::TextToHtml(const TDialogText& pText) {
  std::string html;
  for (size_t i = 0; i < pText.size(); ++i) {
    std::string escaped = THTMLUtils::HTMLEscape(pText[i].Text);
    std::string text;
    for (size_t k = 0; k < escaped.size(); ++k) {
      if (escaped[k] == '\r' || escaped[k] == '\n') {
        text += "<br>";
        // A CR LF pair makes one break, so the LF is skipped; two LFs in a row make two breaks.
        if (escaped[k] == '\r' && k + 1 < escaped.size() && escaped[k + 1] == '\n') ++k;
      } else {
        text += escaped[k];
      }
    }
    if (pText[i].IsLink())
      html += "<a href=\"" + std::string(LinkScheme) + std::to_string(i) + "\">" + text + "</a>";
    else
      html += text;
  }
  return html;
}

namespace {

// The dialog window with the button chosen (Escape and the close box answer Cancel).
class TPresentedDialog : public QDialog {
public:
  using QDialog::QDialog;
  TModalResult Chosen = mrCancel;
  // Null when the content has no check box message.
  QCheckBox* Check = nullptr;
};

// A dialog's parent must be able to take input: a window that waits (disabled beside a running
// operation) would disable the question with it.
QWidget* DialogParent() {
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent) parent = QApplication::activeWindow();
  return parent && parent->isEnabled() ? parent : nullptr;
}

// Must run on the main thread, as it creates widgets. The dialog is returned unshown and the
// caller sees to its deletion: Execute through a unique_ptr, Open through deleteLater. The slots
// outlive this call, so they capture pointers and copies, never the local variables by reference.
TPresentedDialog* BuildDialog(TDialogContent& pContent) {
  auto* dialogPtr = new TPresentedDialog(DialogParent());
  TPresentedDialog& dialog = *dialogPtr;
  dialog.setWindowTitle(ToQt(pContent.Caption));
  auto choose = [dialogPtr](TModalResult pResult) {
    // Stored before accept(), because that emits finished, where Open's handler reads the choice.
    dialogPtr->Chosen = pResult;
    dialogPtr->accept();
  };
  auto* layout = new QVBoxLayout(&dialog);
  auto* top = new QHBoxLayout;
  layout->addLayout(top);
  QIcon icon = IconOf(pContent.MainIcon, dialog.style());
  if (!icon.isNull()) {
    auto* iconLabel = new QLabel(&dialog);
    int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    iconLabel->setPixmap(icon.pixmap(size, size));
    iconLabel->setAlignment(Qt::AlignTop);
    top->addWidget(iconLabel, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout;
  top->addLayout(texts, 1);
  if (!pContent.Title.empty()) {
    auto* title = new QLabel(ToQt(pContent.Title), &dialog);
    title->setObjectName(TQtDialogPresentation::TitleName);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    texts->addWidget(title);
  }
  if (!pContent.Text.empty()) {
    auto* text = new QLabel(ToQt(TQtDialogPresentation::TextToHtml(pContent.Text)), &dialog);
    text->setObjectName(TQtDialogPresentation::TextName);
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Keeps Qt from opening the address itself, so a click arrives as linkActivated.
    text->setOpenExternalLinks(false);
    // Copies, since Open passes a local content that is gone by the time a link is clicked.
    const TDialogText parts = pContent.Text;
    auto onLink = pContent.OnLinkClicked;
    QObject::connect(text, &QLabel::linkActivated, &dialog, [parts, onLink](const QString& pHref) {
      QString prefix = QString::fromLatin1(TQtDialogPresentation::LinkScheme);
      if (!pHref.startsWith(prefix) || !onLink) return;
      // The index must be a number, in range and belong to a link. With three parts, an index of 3
      // is ignored.
      bool ok = false;
      size_t index = pHref.mid(prefix.size()).toULongLong(&ok);
      if (ok && index < parts.size() && parts[index].IsLink()) onLink(parts[index].LinkTarget);
    });
    texts->addWidget(text);
  }

  std::vector<QPushButton*> buttons;
  auto addButton = [&](QPushButton* pButton, TModalResult pResult) {
    // The result is kept on the button so that the default button can be found by its answer
    // further down.
    pButton->setProperty(TQtDialogPresentation::ModalResultProperty, pResult);
    QObject::connect(pButton, &QPushButton::clicked, &dialog, [choose, pResult] { choose(pResult); });
    buttons.push_back(pButton);
  };
  auto* box = new QDialogButtonBox(&dialog);
  // Command links are stacked above the button box; common buttons go into the box in either case.
  // The box's own accepted and rejected signals are not connected, as each button answers through
  // choose.
  if (pContent.CommandLinks) {
    auto* links = new QVBoxLayout;
    layout->addLayout(links);
    for (const auto& b : pContent.CustomButtons) {
      auto* link = new QCommandLinkButton(ToQt(b.Caption), ToQt(b.Hint), &dialog);
      links->addWidget(link);
      addButton(link, b.ModalResult);
    }
  } else {
    for (const auto& b : pContent.CustomButtons)
      addButton(box->addButton(ToQt(b.Caption), QDialogButtonBox::ActionRole), b.ModalResult);
  }
  for (TModalResult r : pContent.CommonButtons)
    if (auto standard = StandardButtonOf(r); standard != QDialogButtonBox::NoButton)
      addButton(box->addButton(standard), r);

  if (!pContent.ExpandedText.empty()) {
    auto* toggle = new QToolButton(&dialog);
    toggle->setObjectName(TQtDialogPresentation::DetailsButtonName);
    toggle->setText(QApplication::translate("TDialog", "Details"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setCheckable(true);
    auto* details = new QPlainTextEdit(ToQt(pContent.ExpandedText), &dialog);
    details->setObjectName(TQtDialogPresentation::DetailsName);
    details->setReadOnly(true);
    details->setVisible(false);
    // The details start hidden; the dialog is resized at each toggle to fit what is now visible.
    QObject::connect(toggle, &QToolButton::toggled, details, [toggle, details, dialogPtr](bool pOn) {
      toggle->setArrowType(pOn ? Qt::DownArrow : Qt::RightArrow);
      details->setVisible(pOn);
      dialogPtr->adjustSize();
    });
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    layout->addWidget(details);
  }

  auto* bottom = new QHBoxLayout;
  layout->addLayout(bottom);
  QCheckBox* check = nullptr;
  if (!pContent.CheckBoxMessage.empty()) {
    check = new QCheckBox(ToQt(pContent.CheckBoxMessage), &dialog);
    check->setObjectName(TQtDialogPresentation::CheckBoxName);
    check->setChecked(pContent.CheckState);
    bottom->addWidget(check);
  }
  bottom->addStretch(1);
  bottom->addWidget(box);

  // mrNone leaves the choice to the dialog; otherwise only the named button is the default.
  if (pContent.DefaultButton != mrNone) {
    for (auto* b : buttons) {
      bool isDefault = b->property(TQtDialogPresentation::ModalResultProperty).toInt() == pContent.DefaultButton;
      // In a QDialog an auto-default button becomes the default when it gets the focus, so this is
      // switched off for all of them. With mrNo named among Yes and No, the No button gets the
      // default and the focus, and Enter answers No.
      b->setAutoDefault(false);
      b->setDefault(isDefault);
      if (isDefault) b->setFocus();
    }
  }

  dialog.Check = check;
  return dialogPtr;
}

} // namespace

TModalResult TQtDialogPresentation::Execute(TDialogContent& pContent) {
  std::unique_ptr<TPresentedDialog> dialog(BuildDialog(pContent));
  dialog->exec();
  // Written back however the dialog was closed, Cancel included; without a check box the caller's
  // state stays as it was.
  if (dialog->Check) pContent.CheckState = dialog->Check->isChecked();
  return dialog->Chosen;
}

// Shown modal without a loop of its own: the caller's thread waits for the answer, the main
// thread goes on with its own loop meanwhile.
void TQtDialogPresentation::Open(const TDialogContent& pContent, TAnswered pAnswered) {
  // BuildDialog takes a non-const reference, so it gets a copy of its own.
  TDialogContent content = pContent;
  TPresentedDialog* dialog = BuildDialog(content);
  dialog->setWindowModality(Qt::ApplicationModal);
  // finished is emitted on rejection too, so Escape also reaches the callback, with mrCancel. The
  // dialog is still emitting the signal here, hence deleteLater, which also leaves it valid for
  // reading Chosen on the next line. Without a check box the state reported is false.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, pAnswered](int) {
    const bool checked = dialog->Check && dialog->Check->isChecked();
    dialog->deleteLater();
    pAnswered(dialog->Chosen, checked);
  });
  dialog->show();
}


void TQtDialogPresentation::Register() {
  TDialog::SetPresentation(Make<TQtDialogPresentation>());
  TApplicationHelper::SetDelayedCallScheduler([](uint32_t pDelayMs, TMainThreadProc pProc) {
    // The scheduler may be called from a thread without an event loop, where a timer would not
    // fire. The queued call moves to the application object's thread first and starts the timer
    // there, so the delay counts from that moment and pProc runs on the main thread.
    QMetaObject::invokeMethod(
        qApp,
        [pDelayMs, proc = std::move(pProc)]() mutable {
          QTimer::singleShot(static_cast<int>(pDelayMs), qApp, [proc = std::move(proc)] { proc(); });
        },
        Qt::QueuedConnection);
  });
  // The link is opened on Yes alone; No, Escape and the close box leave it unopened.
  TSystem::SetMinOSSupportHandler([](const std::string& pMessage, const std::string& pVisitURL) {
    // The whole message is the system's text, never a template.
    if (TDialog::Show(TDialog::EscapeText(pMessage), TKivDialogType::dtWarning,
                      {TKivDialogButton::dbYes, TKivDialogButton::dbNo}, TKivDialogResult::drNo) ==
        TKivDialogResult::drYes)
      TDialog::OpenLink(pVisitURL);
  });
}

} // namespace kiv
