// Deleting for good from the window with the real question and the real progress window: the
// question takes its answer while the operation's progress window would be showing, and the
// answer decides what happens on disk.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include "lib/core/Kiv.Progress.h"
#include "ui/core/Kiv.UI.Dialogs.Qt.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/controls/Kiv.UI.WinProgressDialog.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class DeleteQuestion : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha");
    fTree.File("alpha/keep.txt", 100);
    fTree.File("alpha/gone.txt", 200);
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
    TDialog::SetPresentation(Make<TQtDialogPresentation>());
    TWinProgressDialog::Register();
  }
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }
  TFixtureTree fTree;
};

// Waits in the question for longer than the progress window's delay, then clicks the button of
// pAnswer; whether the button could take the click is kept.
kiv::testing::TModalDriver::TStep AnswerLate(TModalResult pAnswer, bool& pCouldAnswer, std::string& pAsked) {
  return [pAnswer, &pCouldAnswer, &pAsked](QWidget* pDialog) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1500) QTest::qWait(20);
    if (auto* text = pDialog->findChild<QLabel*>(TQtDialogPresentation::TextName)) pAsked = text->text().toStdString();
    for (auto* button : pDialog->findChildren<QPushButton*>())
      if (button->property(TQtDialogPresentation::ModalResultProperty).toInt() == pAnswer) {
        pCouldAnswer = button->isEnabled() && pDialog->isEnabled();
        button->click();
      }
  };
}

} // namespace

TEST_F(DeleteQuestion, ShiftDeleteAsksAndNoKeepsTheFileAndYesDeletesIt) {
  auto form = OpenWindowOn(fTree.Path() + "/");
  ASSERT_TRUE(form->CurrentRoot());
  ASSERT_TRUE(ShowTopSubFolder(*form, "alpha", 2));
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  auto pressShiftDeleteOn = [&](const std::string& pName) {
    SelectDetailsRow(*form, pName);
    QTest::keyClick(details, Qt::Key_Delete, Qt::ShiftModifier);
    // Shift let go: the application's modifier state is the last key event's, and a later
    // Delete would read it as held.
    QTest::keyRelease(details, Qt::Key_Shift);
  };
  struct TCase {
    const char* Name;
    TModalResult Answer;
    bool Gone;
  };
  for (const TCase& c : {TCase{"No keeps it", mrNo, false}, TCase{"Yes deletes it", mrYes, true}}) {
    SCOPED_TRACE(c.Name);
    bool couldAnswer = false;
    std::string asked;
    kiv::testing::TModalDriver driver(AnswerLate(c.Answer, couldAnswer, asked));
    pressShiftDeleteOn("gone.txt");
    ASSERT_TRUE(PumpUntil([&] { return driver.Done(); }, 20s));
    EXPECT_TRUE(couldAnswer);
    EXPECT_NE(asked.find("permanently delete"), std::string::npos) << asked;
    EXPECT_NE(asked.find("gone.txt"), std::string::npos) << asked;
    if (c.Gone) {
      EXPECT_TRUE(PumpUntil([&] { return !fs::exists(fTree.At("alpha/gone.txt")); }, 20s));
      EXPECT_TRUE(PumpUntil([&] { return Texts(details, 0) == std::vector<std::string>{"keep.txt"}; }, 20s))
          << ::testing::PrintToString(Texts(details, 0));
    } else {
      PumpUntil([] { return false; }, 1500ms);
      EXPECT_TRUE(fs::exists(fTree.At("alpha/gone.txt")));
    }
    // The window takes input again: no window of the operation is left holding it.
    EXPECT_TRUE(PumpUntil([&] { return !QApplication::activeModalWidget() && form->isEnabled(); }, 20s));
    EXPECT_TRUE(fs::exists(fTree.At("alpha/keep.txt")));
  }
  form->close();
}
