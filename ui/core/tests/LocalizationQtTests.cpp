/*
 * Checks that widget texts follow the current language, using a German catalogue that the suite
 * compiles with msgfmt before its first test. Each test builds a window with English texts, sets
 * the language, has TQtTranslation walk the window and compares the texts. The language and the
 * class translators are shared by the whole process, so both are reset after each test.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/core/Kiv.Localization.Qt.h"

#include "lib/core/Kiv.Localization.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

// POSIX leaves this declaration to the program; it is used to pass the process's environment on to
// msgfmt.
extern char** environ;

using namespace kiv;

namespace {

class LocalizationQt : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sTemp = new test::TTempDir("kiv-ui-locale");
    sFolder = sTemp->Path();
    std::string target = sFolder + "/de/LC_MESSAGES";
    std::filesystem::create_directories(target);
    std::string source = std::string(std::getenv("KIV_TEST_DATA")) + "/locale/de/LC_MESSAGES/default.po";
    std::string output = target + "/default.mo";
    // The argument array needs non-const pointers and a closing null. It points into output and
    // source, so both must stay alive and unchanged until the process is spawned.
    std::vector<char*> argv{const_cast<char*>("msgfmt"), const_cast<char*>("-o"), output.data(), source.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks msgfmt up in PATH and returns an error number instead of setting errno.
    ASSERT_EQ(posix_spawnp(&pid, "msgfmt", nullptr, nullptr, argv.data(), environ), 0) << "gettext is missing";
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A successful spawn says nothing about the compilation, so the exit code is checked too.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TLocalization::SetCatalogueFolder(sFolder);
  }
  static void TearDownTestSuite() {
    TLocalization::SetCurrentLanguage("en");
    delete sTemp;
    sTemp = nullptr;
  }
  void TearDown() override {
    TLocalization::SetCurrentLanguage("en");
    // A class translator may capture a test's locals by reference, as the one counting its calls
    // does, so none may be left for the next test.
    TQtTranslation::ClearClassTranslators();
  }
  static test::TTempDir* sTemp;
  static std::string sFolder;
};
test::TTempDir* LocalizationQt::sTemp = nullptr;
std::string LocalizationQt::sFolder;

} // namespace

TEST_F(LocalizationQt, AWindowAndEverythingItOwnsIsTranslatedAndSwitchedBack) {
  QWidget window;
  window.setWindowTitle("Options");
  auto* button = new QPushButton("Save", &window);
  button->setToolTip("Saves the options");
  auto* tabs = new QTabWidget(&window);
  tabs->addTab(new QWidget, "General");
  auto* edit = new QLineEdit(&window);
  edit->setText("Name"); // the user's data
  edit->setPlaceholderText("Enter a name");
  auto* action = new QAction("Close", &window);
  auto* untranslated = new QLabel("No catalogue has this", &window);

  TLocalization::SetCurrentLanguage("de");
  // Stops here if the language did not take effect, as the German checks below would then fail for
  // that one reason.
  ASSERT_EQ(TLocalization::GetCurrentLanguage(), "de");
  TQtTranslation::TranslateComponent(&window);
  EXPECT_EQ(window.windowTitle(), "Optionen");
  EXPECT_EQ(button->text(), "Speichern");
  EXPECT_EQ(button->toolTip(), "Speichert die Optionen");
  EXPECT_EQ(tabs->tabText(0), "Allgemein");
  EXPECT_EQ(edit->text(), "Name");
  EXPECT_EQ(edit->placeholderText(), "Einen Namen eingeben");
  EXPECT_EQ(action->text(), "Schließen");
  EXPECT_EQ(untranslated->text(), "No catalogue has this");

  // Translating again starts from the English texts, not from the German ones.
  TLocalization::SetCurrentLanguage("en");
  TQtTranslation::ReTranslateComponent(&window);
  EXPECT_EQ(window.windowTitle(), "Options");
  EXPECT_EQ(button->text(), "Save");
  EXPECT_EQ(tabs->tabText(0), "General");
  EXPECT_EQ(action->text(), "Close");
}

// An action's icon text (what toolbars and ribbons show) follows its text into each language and
// back, and still follows when the program sets another text later.
TEST_F(LocalizationQt, AnActionsIconTextFollowsItsTextThroughLanguageChanges) {
  QWidget window;
  auto* action = new QAction("&Close", &window);
  action->setText("Close");
  TLocalization::SetCurrentLanguage("de");
  TQtTranslation::TranslateComponent(&window);
  EXPECT_EQ(action->iconText(), "Schließen");
  TLocalization::SetCurrentLanguage("en");
  TQtTranslation::ReTranslateComponent(&window);
  EXPECT_EQ(action->iconText(), "Close");
  // Qt derives the icon text from the text until an icon text is set explicitly. Had the
  // translation left one set, this new text would not show up in it.
  action->setText("/home/user/");
  EXPECT_EQ(action->iconText(), "/home/user/");
}

TEST_F(LocalizationQt, ClassTranslatorsReplaceTheGenericWalk) {
  QWidget window;
  auto* label = new QLabel("Save", &window);
  auto* button = new QPushButton("Save", &window);
  int handled = 0;
  TQtTranslation::RegisterClassTranslator<QLabel>([&](QObject* pSender) {
    ++handled;
    static_cast<QLabel*>(pSender)->setText("by hand");
  });
  TLocalization::SetCurrentLanguage("de");
  TQtTranslation::TranslateComponent(&window);
  // One label, one call: no translator is registered for the button's class, so it still goes
  // through the generic walk.
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(label->text(), "by hand");
  EXPECT_EQ(button->text(), "Speichern");
  QPushButton single("Save");
  single.setToolTip("Saves the options");
  // Translates the named property alone: the text stays "Save" although the catalogue has
  // "Speichern" for it.
  TQtTranslation::TranslateStringProperty(&single, "toolTip");
  EXPECT_EQ(single.toolTip(), "Speichert die Optionen");
  EXPECT_EQ(single.text(), "Save");
}
