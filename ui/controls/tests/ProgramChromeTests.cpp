/*
 * Exercises what surrounds the program's main work: web, help, update and elevation actions, the
 * help display, the HTML label, the about box and the splash screen. Much of this is configured
 * through process-wide settings, which the fixture or the single test puts back afterwards. Tests
 * make their files below fRoot and compare the addresses collected in fOpened. Where a call blocks
 * on a modal window, a zero timer is queued first; its callback inspects the window from inside
 * the nested event loop and closes it, so that the call can return.
 */
#include "testsupport/Kiv.Test.Url.h"
#include "ui/controls/tests/FormsTestSupport.h"

#include "ui/controls/Kiv.Actions.Program.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.About.h"
#include "ui/controls/Kiv.UI.FormAssistant.h"
#include "ui/controls/Kiv.UI.Html.h"
#include "ui/controls/Kiv.UI.SplashScreen.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <sys/utsname.h>

#include <fstream>

using namespace kiv;
using namespace kiv::testing;

namespace {

// The distribution's own name for itself, unquoted.
std::string OsReleaseName() {
  // If the file cannot be opened, the first getline fails and the result is empty; callers take
  // that as "name unknown".
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      // The prefix PRETTY_NAME= has 12 characters; what remains is the value.
      line.erase(0, 12);
      // Drops the first and the last character of a quoted value: "Some Linux" with its quotes has
      // 12 characters, and substr(1, 10) leaves the name. The size check keeps size() - 2 from
      // wrapping round.
      if (line.size() >= 2 && line.front() == '"') line = line.substr(1, line.size() - 2);
      return line;
    }
  return {};
}

class TChromeTest : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    // Must be read before SetSites below overwrites it, as TearDown gives this copy back to the
    // whole process.
    fSavedSites = TProductInfo::GetSites();
    TProductSites sites;
    sites.HomeURL = "https://home.example.test";
    sites.KnowledgeBaseURL = "https://kb.example.test";
    sites.ManualURL = "https://manual.example.test";
    sites.CustomerURL = "https://customer.example.test";
    TProductInfo::SetSites(sites);
    fSavedHelpFile = ProductInfo().HelpFile();
  }
  void TearDown() override {
    TProductInfo::SetSites(fSavedSites);
    ProductInfo().SetHelpFile(fSavedHelpFile);
    // These settings go back to empty or null, since no earlier value was saved. The help tick
    // source, the dialog presentation, the installed document folder and the splash suppression
    // are not reset here; a test that changes one of them has to undo it itself.
    THelpDisplay::SetProgramFolder({});
    THelpDisplay::SetOnlineProbe(nullptr);
    TShowPDFHelpAction::SetExecutablePath({});
    TCheckForUpdateAction::SetUpdateCheck(nullptr);
    TCommandLine::SetArguments({});
    TSplashScreen::Hide(0);
    TFormTest::TearDown();
  }
  void Touch(const std::string& pRelative) {
    // The parent folders come first because ofstream does not create directories. An existing file
    // is cut down to the single x.
    std::filesystem::path path = std::filesystem::path(fRoot) / pRelative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  TProductSites fSavedSites;
  std::string fSavedHelpFile;
};

// ---- Program actions -----------------------------------------------------------------------

TEST_F(TChromeTest, UrlActionCompletesCaptionsAndEnablesByLength) {
  TKivCustomURLAction action;
  action.SetUrl("www.example.test/page");
  EXPECT_EQ(action.GetUrl(), "https://www.example.test/page");
  EXPECT_EQ(action.text().toStdString(), "&Open https://www.example.test/page");
  action.UpdateTarget();
  EXPECT_TRUE(action.isEnabled());
  action.trigger();
  EXPECT_EQ(fOpened, std::vector<std::string>{"https://www.example.test/page"});

  TKivCustomURLAction shortAction;
  shortAction.setText("Mine");
  // Four characters are too few to enable the action, and a caption set beforehand is kept.
  shortAction.SetUrl("a.bc");
  shortAction.UpdateTarget();
  EXPECT_FALSE(shortAction.isEnabled());
  EXPECT_EQ(shortAction.text().toStdString(), "Mine");
}

TEST_F(TChromeTest, WebPageActionsOpenTheirAddresses) {
  std::string page = ProductInfo().ProductPage();
  ASSERT_FALSE(page.empty());
  TShowChangesAction changes;
  TGiveFeedbackAction feedback;
  TShowKnowledgeBaseAction faq;
  changes.trigger();
  feedback.trigger();
  faq.trigger();
  // Without an article id the action opens the knowledge base page, with one the article below the
  // configured site. The last two expected addresses therefore come from the same object.
  faq.SetArticleID("1234");
  faq.trigger();
  EXPECT_EQ(fOpened, (std::vector<std::string>{page + "/changes.shtml", page + "/voting.shtml",
                                               ProductInfo().KnowledgeBasePage(), "https://kb.example.test/1234"}));
  EXPECT_EQ(changes.text().toStdString(), "&What is new?");

  // Without a configured site nothing opens and the action is disabled.
  TProductInfo::SetSites({});
  TShowChangesAction unconfigured;
  // The installed change log is a second source for this action and can enable it without a site;
  // that case has its own test, and no document folder is set here.
  unconfigured.UpdateTarget();
  EXPECT_FALSE(unconfigured.isEnabled());
}

TEST_F(TChromeTest, PdfManualBesideTheProgramElseOnline) {
  // The program file itself is never created; its path only tells where to look for the manual and
  // which base name it has.
  std::string exe = fRoot + "/bin/vastmere";
  TShowPDFHelpAction::SetExecutablePath(exe);
  TShowPDFHelpAction action;
  action.trigger();
  std::string online = ProductInfo().HelpPage();
  // Makes the expected address the same whether or not the help page ends in a slash. back() needs
  // a non-empty string, so a help page must be configured.
  if (online.back() != '/') online += '/';
  ASSERT_EQ(fOpened.size(), 1u);
  EXPECT_EQ(fOpened[0], online + "PDF/" + TProductInfo::ProductName() + ".pdf");

  // The name must match exactly on a case-sensitive file system, including the capital PDF. The
  // same action object now opens the local file, so the search is made at each trigger and not
  // just once.
  Touch("bin/vastmere.PDF");
  action.trigger();
  ASSERT_EQ(fOpened.size(), 2u);
  EXPECT_EQ(fOpened[1], test::FileUrl(fRoot + "/bin/vastmere.PDF"));
}

TEST_F(TChromeTest, RunAsAdminHiddenWhenElevatedAndUpdateCheckIsAHook) {
  TRunAsAdminAction admin;
  // The expectation is worked out from the actual rights, so the test holds for root and for an
  // ordinary user.
  EXPECT_EQ(admin.isVisible(), !TSystem::IsAdministrator());
  EXPECT_NE(admin.text().toStdString().find(TProductInfo::ProductName()), std::string::npos);

  TCheckForUpdateAction update;
  // With no check installed there is nothing to run, so the action hides. It reappears at the
  // first UpdateTarget after a hook is set.
  EXPECT_FALSE(update.isVisible());
  int checks = 0;
  TCheckForUpdateAction::SetUpdateCheck([&] { ++checks; });
  update.UpdateTarget();
  EXPECT_TRUE(update.isVisible());
  update.trigger();
  EXPECT_EQ(checks, 1);
}

// The user refuses the root rights, or the authentication fails: the program keeps running and
// says why, instead of ending while no privileged instance started.
TEST_F(TChromeTest, ARefusedRootRestartKeepsTheSessionAndSaysWhy) {
  // Records the text of each dialog and answers OK at once, so a message cannot block the test.
  // The content comes in parts, which are joined because a searched phrase may span two of them.
  struct TShown : public TInterfacedObject, public virtual IDialogPresentation {
    std::vector<std::string> Texts;
    TModalResult Execute(TDialogContent& pContent) override {
      std::string text;
      for (const TDialogTextPart& part : pContent.Text) text += part.Text;
      Texts.push_back(text);
      return mrOk;
    }
  };
  Ref<TShown> shown = Make<TShown>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(shown));
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const struct {
    const char* Answer;
    const char* Said;
  } cases[] = {{"exit 126", "cancelled"}, {"exit 127", "not granted"}};
  for (const auto& c : cases) {
    const std::string tool = fRoot + "/bin/pkexec";
    std::filesystem::create_directories(fRoot + "/bin");
    // A shell script takes the place of pkexec, found first through the changed PATH, and ends
    // with the code under test. pkexec itself returns 126 when the user dismisses the
    // authentication and 127 when the authorization is not obtained.
    std::ofstream(tool) << "#!/bin/sh\n" << c.Answer << "\n";
    // Without the execute permission the script could not be started as a program.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    ::setenv("PATH", (fRoot + "/bin:" + oldPath).c_str(), 1);
    shown->Texts.clear();
    TRunAsAdminAction admin;
    EXPECT_FALSE(admin.Execute()) << c.Answer;
    ::setenv("PATH", oldPath.c_str(), 1);
    // PATH is already restored here, so leaving the test early at this assertion does not pass the
    // changed one on to later tests.
    ASSERT_EQ(shown->Texts.size(), 1u) << c.Answer;
    EXPECT_NE(shown->Texts[0].find(c.Said), std::string::npos) << shown->Texts[0];
    EXPECT_NE(shown->Texts[0].find("keeps running without root rights"), std::string::npos) << shown->Texts[0];
    EXPECT_FALSE(TKivApplication::IsTerminated());
  }
  TDialog::SetPresentation(nullptr);
}

// Without the product's site "What is new?" shows the change log the package installed, as text:
// markup in it is shown, never applied.
TEST_F(TChromeTest, WhatIsNewShowsTheInstalledChangeLogWithoutASite) {
  TProductInfo::SetSites({});
  // The folder does not exist yet, so the first update finds no change log and, with no site
  // either, disables the action.
  SetInstalledDocumentFolder(fRoot + "/doc");
  TShowChangesAction action;
  action.UpdateTarget();
  EXPECT_FALSE(action.isEnabled());
  // Creates the folder as well; the stream below then overwrites the x with the real text.
  Touch("doc/changelog");
  std::ofstream(fRoot + "/doc/changelog") << "vastmere (10.0.0) unstable\n\n  * Shows <b>the licences</b>.\n";
  // gzip replaces changelog by changelog.gz, so the action has to find and unpack the compressed
  // file. The assertion stops the test if gzip is not available.
  ASSERT_EQ(TProcess::StartAndReturnExitCode("gzip", {fRoot + "/doc/changelog"}, true), 0u);
  action.UpdateTarget();
  EXPECT_TRUE(action.isEnabled());
  std::string shown, caption;
  // Execute blocks while the text window is open, so this has to be queued before the call. Text
  // and caption are copied out because the window may be gone once Execute returns. If no window
  // came up, both stay empty and the checks below fail.
  QTimer::singleShot(0, [&] {
    if (THtmlTextForm* view = THtmlTextForm::ShownForm()) {
      shown = view->Label()->toPlainText().toStdString();
      caption = view->windowTitle().toStdString();
      if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) {
        view->show();
        Settle();
        view->grab().save(QString(shot) + "/whats-new.png");
      }
      view->close();
    }
  });
  EXPECT_TRUE(action.Execute());
  EXPECT_EQ(caption, "What is new?");
  EXPECT_NE(shown.find("vastmere (10.0.0) unstable"), std::string::npos) << shown;
  // The tags must still be readable in the plain text. Had they been applied as markup,
  // toPlainText would return the words without them.
  EXPECT_NE(shown.find("* Shows <b>the licences</b>."), std::string::npos) << shown;
  EXPECT_TRUE(fOpened.empty());
  SetInstalledDocumentFolder({});
}

TEST_F(TChromeTest, AddShortcutFirstPrimaryThenSecondary) {
  QAction plain;
  // With no shortcut present, the new one becomes the primary. Otherwise it is appended, so F5
  // stays first in the list and remains what QAction::shortcut() returns.
  TActionHelper::AddShortcut(&plain, "Numpad*", QKeySequence(Qt::Key_Asterisk));
  EXPECT_EQ(plain.shortcut(), QKeySequence(Qt::Key_Asterisk));
  QAction withOne;
  withOne.setShortcut(QKeySequence(Qt::Key_F5));
  TActionHelper::AddShortcut(&withOne, "Numpad*", QKeySequence(Qt::Key_Asterisk));
  EXPECT_EQ(withOne.shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_Asterisk)}));
}

// ---- Help ----------------------------------------------------------------------------------

TEST_F(TChromeTest, LocalManualServesTopicsButNotContexts) {
  THelpDisplay::SetProgramFolder(fRoot);
  // These two files are enough for the folder to count as a local manual. The pages asked for
  // below, such as command_line_opt.html, are not created: the address is built without looking
  // for the page.
  Touch("HELP_EN/index.html");
  Touch("HELP_EN/searchindex.js");
  // A bare topic gets .html appended, while "page.html#part" keeps its ending and its fragment. An
  // empty topic leads to index.html. In the topic with a quote, the space becomes %20 and the
  // quote %22, so it stays a single page name.
  struct TCase {
    uint32_t Command;
    int64_t Context;
    std::string Topic;
    bool Served;
    std::string Url;
  } cases[] = {
      {HELP_COMMAND, 0, "command_line_opt", true, test::FileUrl(fRoot + "/HELP_EN/command_line_opt.html")},
      {HELP_PARTIALKEY, 0, "page.html#part", true, test::FileUrl(fRoot + "/HELP_EN/page.html") + "#part"},
      {HELP_COMMAND, 0, "", true, test::FileUrl(fRoot + "/HELP_EN/index.html")},
      // A topic cannot add arguments or leave the help folder's page name.
      {HELP_COMMAND, 0, "a b\" --x", true, test::FileUrl(fRoot + "/HELP_EN") + "/a%20b%22%20--x.html"},
      {HELP_CONTEXT, 120, "", false, ""},
  };
  for (const TCase& c : cases) {
    fOpened.clear();
    // Forgets the previous request, so that no row can be taken for a repeat of the one before.
    THelpDisplay::ResetRepeatGuard();
    EXPECT_EQ(THelpDisplay::HandleHelpCommand(c.Command, c.Context, c.Topic), c.Served) << c.Topic;
    EXPECT_EQ(fOpened, c.Url.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Url}) << c.Topic;
  }
}

TEST_F(TChromeTest, RepeatedRequestWithinASecondOpensOnce) {
  THelpDisplay::SetProgramFolder(fRoot);
  Touch("HELP_EN/index.html");
  Touch("HELP_EN/searchindex.js");
  // A hand-driven clock in milliseconds. The first request comes at 5000; the same one at 5999 is
  // swallowed but still reported as served; at 6000 a full second has passed and it opens again.
  uint64_t now = 5000;
  THelpDisplay::SetTickSource([&] { return now; });
  THelpDisplay::HandleHelpCommand(HELP_COMMAND, 0, "topic");
  now += 999;
  EXPECT_TRUE(THelpDisplay::HandleHelpCommand(HELP_COMMAND, 0, "topic"));
  EXPECT_EQ(fOpened.size(), 1u);
  now += 1;
  THelpDisplay::HandleHelpCommand(HELP_COMMAND, 0, "topic");
  EXPECT_EQ(fOpened.size(), 2u);
  // The source refers to the local variable now, so it must be removed before the test returns.
  THelpDisplay::SetTickSource(nullptr);
}

TEST_F(TChromeTest, OnlineManualDependsOnReachability) {
  THelpDisplay::SetProgramFolder(fRoot);
  std::string manual = ProductInfo().HelpPage();
  std::vector<std::string> probed;
  bool reachable = true;
  // No manual folder exists below fRoot in this test, so requests turn to the online manual and
  // ask this probe first. The flag is captured by reference and can be switched between calls.
  THelpDisplay::SetOnlineProbe([&](const std::string& pUrl) {
    probed.push_back(pUrl);
    return reachable;
  });
  EXPECT_TRUE(THelpDisplay::HandleHelpCommand(HELP_PARTIALKEY, 0, "scan"));
  THelpDisplay::ResetRepeatGuard();
  // A reachable manual serves topics but refuses context numbers. Once it is unreachable this
  // turns round: context 42 opens the help page with ?contextid=42, and the topic is refused. That
  // leaves two opened addresses out of four requests.
  EXPECT_FALSE(THelpDisplay::HandleHelpCommand(HELP_CONTEXT, 42, ""));
  EXPECT_EQ(probed.front(), manual + "searchindex.js");
  reachable = false;
  THelpDisplay::ResetRepeatGuard();
  EXPECT_TRUE(THelpDisplay::HandleHelpCommand(HELP_CONTEXT, 42, ""));
  THelpDisplay::ResetRepeatGuard();
  EXPECT_FALSE(THelpDisplay::HandleHelpCommand(HELP_PARTIALKEY, 0, "scan"));
  EXPECT_EQ(fOpened, (std::vector<std::string>{manual + "scan", manual + "?contextid=42"}));
}

TEST_F(TChromeTest, F1OnAButtonUsesItsGroupsContext) {
  // ShowHelp needs a help file name; with an empty one it throws, as the end of the test checks.
  ProductInfo().SetHelpFile("Manual.chm");
  THelpDisplay::SetProgramFolder(fRoot);
  // Reporting the online manual as unreachable makes a context request open the contextid address.
  THelpDisplay::SetOnlineProbe([](const std::string&) { return false; });
  TKIVForm form;
  auto* group = new QWidget(&form);
  // The context is set on the group only. The button has none of its own, so 120 has to be found
  // through its parent.
  TKIVForm::SetHelpContext(group, 120);
  auto* button = new QPushButton("Go", group);
  form.show();
  Settle();
  ASSERT_EQ(TFormAssistant::HelpForm(), &form);
  form.ShowHelp(button);
  EXPECT_EQ(fOpened, std::vector<std::string>{ProductInfo().HelpPage() + "?contextid=120"});

  ProductInfo().SetHelpFile("");
  EXPECT_THROW(form.ShowHelp(button), EInvalidOperation);
}

// ---- About box and splash screen -----------------------------------------------------------

TEST_F(TChromeTest, AboutBoxShowsVersionLibrariesAndLinks) {
  TKivAboutForm form;
  form.SetProductHomeLinkUrl(ProductInfo().ProductPage());
  auto text = [&](const char* pName) { return form.findChild<QLabel*>(pName)->text().toStdString(); };
  EXPECT_EQ(text("VersionLabel"), "Version " + TProductInfo::GetFileVersion());
  EXPECT_NE(text("LibrariesLabel").find(std::string("Qt ") + qVersion()), std::string::npos);
  EXPECT_EQ(text("WWW"), "home.example.test");
  EXPECT_FALSE(form.findChild<QLabel*>("OutDatedLabel")->isVisibleTo(&form));
  // The system line names this kernel and distribution, between the version and the libraries.
  struct utsname system {};
  ASSERT_EQ(uname(&system), 0);
  QLabel* facts = form.findChild<QLabel*>("SystemLabel");
  ASSERT_TRUE(facts);
  EXPECT_NE(text("SystemLabel").find(system.release), std::string::npos) << text("SystemLabel");
  // The distribution is checked only if its name could be read. rfind with position 0 gives 0
  // exactly when the label starts with that name.
  if (std::string distribution = OsReleaseName(); !distribution.empty()) {
    EXPECT_EQ(text("SystemLabel").rfind(distribution, 0), 0u) << text("SystemLabel");
  }
  QLabel* version = form.findChild<QLabel*>("VersionLabel");
  // The facts must begin below the lower edge of the version label and end above the libraries
  // label, so the three cannot overlap.
  EXPECT_GT(facts->y(), version->y() + version->height());
  EXPECT_LT(facts->y() + facts->height(), form.findChild<QLabel*>("LibrariesLabel")->y());

  // Remembers the address of the named link; OpenLastLink takes no argument and opens the one
  // remembered last, so the calls must come in this order.
  form.PrepareLinkMenu("Support");
  EXPECT_EQ(form.LastLinkTarget(), ProductInfo().KnowledgeBasePage());
  form.OpenLastLink();
  form.PrepareLinkMenu("Contact");
  form.OpenLastLink();
  EXPECT_EQ(fOpened, (std::vector<std::string>{ProductInfo().KnowledgeBasePage(), ProductInfo().KivSupportURL()}));

  // The later links keep their places when the product link is hidden after the layout.
  int supportLeft = form.findChild<QLabel*>("Support")->x();
  form.SetProductHomeLinkUrl("");
  EXPECT_FALSE(form.findChild<QLabel*>("ProductHomeLink")->isVisibleTo(&form));
  EXPECT_EQ(form.findChild<QLabel*>("Support")->x(), supportLeft);

  form.show();
  Settle();
  QImage image = form.grab().toImage();
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) image.save(QString(shot) + "/about.png");
  // Dark background inside, the frame line along the edge.
  EXPECT_EQ(image.pixelColor(image.width() / 2, 5), QColor(0x25, 0x2E, 0x30));
  EXPECT_EQ(image.pixelColor(0, image.height() / 2), QColor(0x7A, 0x84, 0x85));
  // Return alone closes the box. sendEvent delivers the key before it returns, so the result can
  // be checked at once.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  EXPECT_FALSE(form.isVisible());
}

// The licences open from the about box in a text window: the program's copyright line, Qt with
// its licence, and a link there opens in the browser.
TEST_F(TChromeTest, AboutBoxLicencesLinkShowsTheLicencesView) {
  TKivAboutForm form;
  form.show();
  Settle();
  QLabel* link = form.findChild<QLabel*>("LicencesLink");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->isVisible());
  // The link starts no further left than where the libraries label ends, and the next check keeps
  // it within the form's width.
  EXPECT_GE(link->x(), form.findChild<QLabel*>("LibrariesLabel")->geometry().right());
  EXPECT_LE(link->geometry().right(), form.width());
  std::string shown;
  // Queued before the click, because the licences window runs its own event loop inside the
  // sendEvent below.
  QTimer::singleShot(0, [&] {
    THtmlTextForm* view = THtmlTextForm::ShownForm();
    if (!view) return;
    view->show();
    Settle();
    shown = view->Label()->toPlainText().toStdString();
    if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) view->grab().save(QString(shot) + "/licences.png");
    view->Label()->LinkClicked("https://www.gnu.org/licenses/lgpl-3.0.html");
    view->close();
  });
  // The label acts on the release, so no press is sent. sendEvent comes back only after the timer
  // callback has closed the licences window; by then shown is filled.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(link, &release);
  EXPECT_NE(shown.find("Copyright"), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::string("Qt ") + qVersion() + ": GNU Lesser General Public License, version 3"), std::string::npos)
      << shown;
  EXPECT_EQ(fOpened, std::vector<std::string>{"https://www.gnu.org/licenses/lgpl-3.0.html"});
}

// The label's document: a fragment gets the form's font, pixel height and colours; a document
// stays as it is; the line and scroll rules follow the switches.
TEST_F(TChromeTest, HtmlLabelWrapsFragmentsInTheFormsLook) {
  QWidget parent;
  QFont font("DejaVu Sans");
  // A size in pixels instead of points keeps the expected 15px independent of the screen's
  // resolution.
  font.setPixelSize(15);
  parent.setFont(font);
  QPalette palette = parent.palette();
  // The three channels differ, so a swapped order would show: 0x10, 0x20, 0xA0 has to come out as
  // #1020A0.
  palette.setColor(QPalette::Window, QColor(0x10, 0x20, 0xA0));
  palette.setColor(QPalette::WindowText, QColor(0xFF, 0xEE, 0x01));
  parent.setPalette(palette);
  THtmlLabel label(&parent);
  label.SetText("<b>Hi</b>");
  const std::string document = label.Document();
  for (const char* part : {"background-color: #1020A0;", "color: #FFEE01;", "font-size: 15px;", "font-family: DejaVu Sans;",
                           "<body><b>Hi</b></body></html>"})
    EXPECT_NE(document.find(part), std::string::npos) << part << " in " << document;
  // A new label wraps and may scroll, so neither rule is present until the two switches below are
  // changed.
  EXPECT_EQ(document.find("nowrap"), std::string::npos);
  EXPECT_EQ(document.find("overflow"), std::string::npos);
  label.SetSingleLine(true);
  label.SetAutoScrollBars(false);
  EXPECT_NE(label.Document().find("white-space: nowrap;overflow: hidden;"), std::string::npos);
  // Passed through unchanged although single line and hidden overflow are still switched on: the
  // switches affect only the document wrapped round a fragment.
  label.SetText("<html><body>whole</body></html>");
  EXPECT_EQ(label.Document(), "<html><body>whole</body></html>");
  // Nothing the text names is loaded, not even a local file.
  EXPECT_FALSE(label.loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(QString::fromStdString(fRoot + "/config"))).isValid());
}

// Web and mail addresses open at once, another scheme only after a yes, what is no address never;
// with a handler, the handler gets every click.
TEST_F(TChromeTest, HtmlLabelLinksOpenSafely) {
  // Counts the questions and gives the reply set in Reply, at first no, without showing anything.
  struct TAnswer : public TInterfacedObject, public virtual IDialogPresentation {
    int Asked = 0;
    TModalResult Reply = mrNo;
    TModalResult Execute(TDialogContent&) override {
      ++Asked;
      return Reply;
    }
  };
  Ref<TAnswer> answer = Make<TAnswer>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(answer));
  THtmlLabel label;
  for (const char* url : {"https://example.test/a", "http://example.test/b", "mailto:support@example.test"})
    label.LinkClicked(url);
  // A name without a scheme is no address, so it is dropped without even a question.
  label.LinkClicked("changes.html");
  EXPECT_EQ(answer->Asked, 0);
  // Another scheme leads to one question, and after the no nothing opens. The second click opens
  // the address once the reply is yes, so a refusal is not remembered.
  label.LinkClicked("ftp://example.test/file");
  EXPECT_EQ(answer->Asked, 1);
  answer->Reply = mrYes;
  label.LinkClicked("ftp://example.test/file");
  EXPECT_EQ(fOpened, (std::vector<std::string>{"https://example.test/a", "http://example.test/b",
                                                "mailto:support@example.test", "ftp://example.test/file"}));
  std::vector<std::string> handled;
  // With a handler set, even "changes.html" is passed on as it stands, and the label opens nothing
  // itself: fOpened stays at four entries.
  label.SetOnUrlClick([&](const std::string& pUrl, bool pRight) { handled.push_back(pUrl + (pRight ? " right" : "")); });
  label.LinkClicked("changes.html");
  EXPECT_EQ(handled, std::vector<std::string>{"changes.html"});
  EXPECT_EQ(fOpened.size(), 4u);
  TDialog::SetPresentation(nullptr);
}

TEST_F(TChromeTest, AboutActionShowsTheBoxAndRecreatesAFreedOne) {
  TAboutAction action;
  EXPECT_EQ(action.text().toStdString(), "&About...");
  QPointer<TKivAboutBox> first = action.AboutBox();
  // Deletes the box behind the action's back. The action must notice this and make a new one at
  // the next AboutBox() call instead of returning a dangling pointer.
  delete first.data();
  ASSERT_TRUE(action.AboutBox());
  action.SetShowBitness(true);
  bool seen = false;
  // Runs while trigger() is blocked in the box. The values are read from the form, which shows
  // that the action's settings and the product page reached it.
  QTimer::singleShot(0, [&] {
    TKivAboutForm* form = TKivAboutBox::ShownForm();
    seen = form && form->GetShowBitness() && form->GetProductHomeLinkUrl() == ProductInfo().ProductPage();
    if (form) form->close();
  });
  action.trigger();
  EXPECT_TRUE(seen);
}

TEST_F(TChromeTest, SplashIsSuppressedBySwitchesAndClosedByForms) {
  for (const char* name : {"-NOSPLASH", "--nogui", "-InstallCertificate"}) {
    // The program path is the first argument, so the switch comes second. One and two leading
    // dashes both work.
    TCommandLine::SetArguments({"/opt/vastmere/vastmere", name});
    TSplashScreen::Show();
    EXPECT_EQ(TSplashScreen::Form(), nullptr) << name;
  }
  TCommandLine::SetArguments({"/opt/vastmere/vastmere"});
  TSplashScreen::SetSuppressed(true);
  TSplashScreen::Show();
  EXPECT_EQ(TSplashScreen::Form(), nullptr);
  TSplashScreen::SetSuppressed(false);

  TSplashScreen::Show();
  QWidget* splash = TSplashScreen::Form();
  ASSERT_NE(splash, nullptr);
  ASSERT_TRUE(splash->isVisible());
  auto* loading = splash->findChild<QLabel*>("BitnessLabel");
  EXPECT_EQ(loading->text().toStdString(), "Loading...");
  // isVisibleTo tells a label's own state relative to the splash window. The closing panel and the
  // support link exist here but are hidden, while the home address is shown.
  EXPECT_FALSE(splash->findChild<QLabel*>("ClosePanel")->isVisibleTo(splash));
  EXPECT_FALSE(splash->findChild<QLabel*>("Support")->isVisibleTo(splash));
  EXPECT_TRUE(splash->findChild<QLabel*>("WWW")->isVisibleTo(splash));
  // The home address keeps its distance from the lower edge.
  auto* www = splash->findChild<QLabel*>("WWW");
  // From the top of the address to the lower edge there are 448 - 346 = 102 unscaled pixels.
  // Scaling them for the splash window lets the check hold on high-resolution screens too.
  EXPECT_EQ(splash->height() - www->y(), ScaleByPPI(splash, 448 - 346));
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) splash->grab().toImage().save(QString(shot) + "/splash.png");

  // A modal dialog closes it at once.
  TKIVForm dialog;
  // Runs in the event loop of ShowModal, where the splash must already be gone. done(0) then ends
  // the dialog, without which ShowModal would not return.
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(TSplashScreen::Form(), nullptr);
    dialog.done(0);
  });
  dialog.ShowModal();

  // A shown form closes it later, not inside the show.
  TSplashScreen::Show();
  ASSERT_NE(TSplashScreen::Form(), nullptr);
  TKIVForm form;
  form.show();
  EXPECT_NE(TSplashScreen::Form(), nullptr);
  // Waits at most 100 rounds of 20 ms, about two seconds, and stops as soon as the splash is gone.
  // Each round runs a real event loop, because the closing depends on events that are still to be
  // processed.
  for (int i = 0; i < 100 && TSplashScreen::Form(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_EQ(TSplashScreen::Form(), nullptr);
}

} // namespace
