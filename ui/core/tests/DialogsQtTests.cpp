/*
 * Checks the Qt dialogs by showing them for real and answering them from a callback. Each dialog
 * test sets up a TDialogDriver first, because the show call returns only after the dialog has been
 * answered; what the callback saw is copied to locals and checked afterwards. The fixture
 * registers the Qt presentation and replaces the process starter, so an opened link ends up in a
 * list instead of a browser. The last test runs a delayed call on an event loop without a dialog.
 */
#include "ui/core/Kiv.UI.Dialogs.Qt.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include "ui/core/tests/QtTestSupport.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::qttest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class DialogsQt : public ::testing::Test {
protected:
  void SetUp() override {
    fSavedNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(false);
    TQtDialogPresentation::Register();
    // Records the command line and reports success without launching anything.
    TProcess::SetStarter([this](const std::vector<std::string>& pArgv, bool, const std::string&) {
      Started.push_back(pArgv);
      return true;
    });
  }
  // Undoes the process-wide hooks. The starter captures this fixture, so it must not outlive it.
  void TearDown() override {
    TProcess::SetStarter(nullptr);
    TSystem::SetMinOSSupportHandler(nullptr);
    TApplicationHelper::SetDelayedCallScheduler(nullptr);
    TDialog::SetPresentation(nullptr);
    SetNoGUIFlag(fSavedNoGUI);
  }

  std::vector<std::vector<std::string>> Started;

private:
  bool fSavedNoGUI = false;
};

// Compares the full text, so the mnemonic's ampersand belongs in pText: "&Yes" matches and "Yes"
// does not. Null when no button has the text.
QAbstractButton* FindButton(QWidget* pDialog, const QString& pText) {
  for (auto* b : pDialog->findChildren<QAbstractButton*>())
    if (b->text() == pText) return b;
  return nullptr;
}

// A button without the property reads as 0, so pResult has to be nonzero to tell buttons apart.
// Null when none matches.
QAbstractButton* FindByModalResult(QWidget* pDialog, TModalResult pResult) {
  for (auto* b : pDialog->findChildren<QAbstractButton*>())
    if (b->property(TQtDialogPresentation::ModalResultProperty).toInt() == pResult) return b;
  return nullptr;
}

} // namespace

TEST_F(DialogsQt, QuestionShowsItsButtonsAndReturnsTheClickedOne) {
  auto p = TTaskDialogProperties::Question("Delete the folder?", "It holds 12 files.");
  std::vector<std::pair<std::string, std::string>> links;
  QString title, caption;
  TDialogDriver driver([&](QWidget* pDialog) {
    caption = pDialog->windowTitle();
    if (auto* t = pDialog->findChild<QLabel*>(TQtDialogPresentation::TitleName)) title = t->text();
    for (auto* b : pDialog->findChildren<QCommandLinkButton*>())
      links.emplace_back(b->text().toStdString(), b->description().toStdString());
    // Closing the dialog when the button is missing lets the show call return, so the test fails
    // on its checks rather than hanging.
    if (auto* yes = FindButton(pDialog, "&Yes"))
      yes->click();
    else
      pDialog->close();
  });
  EXPECT_EQ(TDialog::ShowTaskDialog(p), mrYes);
  EXPECT_TRUE(driver.Acted());
  EXPECT_EQ(caption, "Question");
  EXPECT_EQ(title, "Delete the folder?");
  EXPECT_THAT(links, ElementsAre(std::pair<std::string, std::string>{"&Cancel", "Cancel the current operation"},
                                 std::pair<std::string, std::string>{"&Yes", "Accept"},
                                 std::pair<std::string, std::string>{"&No", "Reject"}));

  // The same properties are shown again, so the answer from one showing must not carry over to the
  // next.
  for (auto [text, result] : {std::pair{"&No", mrNo}, std::pair{"&Cancel", mrCancel}}) {
    TDialogDriver again([text = QString(text)](QWidget* pDialog) {
      if (auto* b = FindButton(pDialog, text))
        b->click();
      else
        pDialog->close();
    });
    EXPECT_EQ(TDialog::ShowTaskDialog(p), result) << text;
  }
  EXPECT_EQ(TApplicationHelper::GetModalLevel(), 0);
}

TEST_F(DialogsQt, MessageDialogButtonsAndDefault) {
  // Both start at the opposite of what is expected, so a callback that never ran cannot pass.
  bool noIsDefault = false, yesIsDefault = true;
  int standardButtons = 0;
  TDialogDriver driver([&](QWidget* pDialog) {
    auto* box = pDialog->findChild<QDialogButtonBox*>();
    standardButtons = box ? static_cast<int>(box->buttons().size()) : 0;
    auto* yes = box ? box->button(QDialogButtonBox::Yes) : nullptr;
    auto* no = box ? box->button(QDialogButtonBox::No) : nullptr;
    noIsDefault = no && no->isDefault();
    yesIsDefault = yes && yes->isDefault();
    // Yes is clicked although No is the default, so the result has to come from the click.
    if (yes)
      yes->click();
    else
      pDialog->close();
  });
  EXPECT_EQ(TDialog::Show("Replace the file?", "It exists.", TKivDialogType::dtConfirmation,
                          {TKivDialogButton::dbYes, TKivDialogButton::dbNo, TKivDialogButton::dbHelp},
                          TKivDialogResult::drNo),
            TKivDialogResult::drYes);
  EXPECT_EQ(standardButtons, 2) << "help has no message-dialog button";
  EXPECT_TRUE(noIsDefault);
  EXPECT_FALSE(yesIsDefault);
}

TEST_F(DialogsQt, ClosingAnswersCancelAndKeepsTheCheckBox) {
  auto p = TTaskDialogProperties::DoNotShowAgain("Tip", "Folders can be dragged.");
  TDialogDriver driver([](QWidget* pDialog) {
    // The tick must come back in p.CheckState even though the window is closed without a button,
    // which itself counts as mrCancel.
    if (auto* box = pDialog->findChild<QCheckBox*>(TQtDialogPresentation::CheckBoxName)) box->click();
    pDialog->close();
  });
  EXPECT_EQ(TDialog::ShowTaskDialog(p), mrCancel);
  EXPECT_TRUE(p.CheckState);
}

TEST_F(DialogsQt, TextLinksAndDetails) {
  auto p = TTaskDialogProperties::Error(
      "Copy failed", "Could not copy " + TDialog::EscapeText("<b>a&b</b>.txt") +
                         ".\nSee [the manual](file.pdf) or [our site](https://kb.example/copy).");
  p.ExpandedText = "EOSError: Access is denied.";
  QString html;
  bool detailsHiddenFirst = false, detailsShownAfter = false;
  TDialogDriver driver([&](QWidget* pDialog) {
    auto* text = pDialog->findChild<QLabel*>(TQtDialogPresentation::TextName);
    if (text) {
      html = text->text();
      // Emitting the signal stands in for mouse clicks. The two links are 1 and 3, which fits a
      // count over the pieces of the text: 0 is the text before the manual, 1 the manual, 2 the
      // word between and 3 the site. The third address lacks the link scheme and must be ignored.
      emit text->linkActivated(QString(TQtDialogPresentation::LinkScheme) + "1");
      emit text->linkActivated(QString(TQtDialogPresentation::LinkScheme) + "3");
      emit text->linkActivated("https://not-from-the-message.example");
    }
    auto* details = pDialog->findChild<QPlainTextEdit*>(TQtDialogPresentation::DetailsName);
    auto* toggle = pDialog->findChild<QToolButton*>(TQtDialogPresentation::DetailsButtonName);
    // A widget is visible just while its window is shown, so this has to be read inside the
    // callback and not after the dialog has closed.
    detailsHiddenFirst = details && !details->isVisible();
    if (toggle) toggle->click();
    detailsShownAfter = details && details->isVisible() && details->toPlainText() == "EOSError: Access is denied.";
    if (auto* ok = FindByModalResult(pDialog, mrOk))
      ok->click();
    else
      pDialog->close();
  });
  EXPECT_EQ(TDialog::ShowTaskDialog(p), mrOk);
  // The file name must come out as literal characters, not as bold text, and the newline after it
  // as a line break.
  EXPECT_THAT(html.toStdString(), HasSubstr("Could not copy &lt;b&gt;a&amp;b&lt;/b&gt;.txt.<br>See "));
  EXPECT_THAT(html.toStdString(), HasSubstr("<a href=\"kiv-link:1\">the manual</a>"));
  EXPECT_THAT(Started, ElementsAre(std::vector<std::string>{"xdg-open", "https://kb.example/copy"}))
      << "file.pdf is no web address and is not opened";
  EXPECT_TRUE(detailsHiddenFirst);
  EXPECT_TRUE(detailsShownAfter);
}

TEST_F(DialogsQt, DelayedCallsRunOnTheQtEventLoop) {
  bool ran = false;
  QEventLoop loop;
  // Ends the loop after ten seconds if the delayed call never comes. The loop quits either way, so
  // ran tells the two cases apart.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  TApplicationHelper::QueueDelayed(1, [&] {
    ran = true;
    loop.quit();
  });
  loop.exec();
  EXPECT_TRUE(ran);
}
