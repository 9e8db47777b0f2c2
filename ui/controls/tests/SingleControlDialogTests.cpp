/*
 * Shows dialogs built around a single control and checks their results, their layout and what they
 * write back. Showing a dialog blocks, so a modal driver is created first; its callback runs while
 * the window is open, copies measurements into locals and clicks a button, and the checks follow
 * after the return. The control remains the caller's property, so each test that supplies one
 * deletes it or takes it out of its parent at the end.
 */
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Form.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/controls/tests/FormsTestSupport.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::testing;

namespace {

class SingleControlDialog : public TFormTest {};

QPushButton* Button(QWidget* w, const char* pName) { return Find<QPushButton>(w, pName); }

} // namespace

TEST_F(SingleControlDialog, ButtonRowAndResults) {
  struct TCase {
    std::string Commit, Cancel;
    const char* Click; // null: close the window
    int Expected;
  };
  // Closing the window counts as Cancel, with or without buttons. With both captions empty there
  // is no button panel at all.
  const TCase cases[] = {{"OK", "Cancel", "OkButton", mrOk},
                         {"OK", "Cancel", "CancelButton", mrCancel},
                         {"OK", "Cancel", nullptr, mrCancel},
                         {"", "", nullptr, mrCancel}};
  for (const TCase& c : cases) {
    auto* edit = new QLineEdit;
    edit->resize(200, 24);
    bool hasPanel = true, okAtRight = false;
    TModalDriver driver([&](QWidget* w) {
      QWidget* panel = w->findChild<QWidget*>("ButtonPanel");
      hasPanel = panel != nullptr;
      // OK must end before Cancel begins, and Cancel must touch the panel's edge. QRect::right()
      // is x + width - 1, so the last column of a panel 300 wide is 299.
      if (panel && Button(w, "OkButton") && Button(w, "CancelButton"))
        okAtRight = Button(w, "OkButton")->geometry().right() < Button(w, "CancelButton")->x() &&
                    Button(w, "CancelButton")->geometry().right() == panel->width() - 1;
      if (c.Click) {
        Button(w, c.Click)->click();
      } else {
        w->close();
      }
    });
    int result = TSingleControlDialog::ShowDialog(edit, "", "", nullptr, c.Commit, c.Cancel, {});
    EXPECT_EQ(result, c.Expected) << (c.Click ? c.Click : "close");
    EXPECT_EQ(hasPanel, !c.Commit.empty());
    if (!c.Commit.empty()) {
      EXPECT_TRUE(okAtRight);
    }
    // The control outlives the window.
    EXPECT_EQ(edit->parentWidget(), nullptr);
    // The dialog has handed the control back without a parent, so nothing else will delete it.
    delete edit;
  }
}

TEST_F(SingleControlDialog, OnlyACommitButtonSitsAtTheRightEdge) {
  QLineEdit edit;
  edit.resize(200, 24);
  int okRight = -1, panelWidth = 0;
  TModalDriver driver([&](QWidget* w) {
    okRight = Button(w, "OkButton")->geometry().right();
    panelWidth = w->findChild<QWidget*>("ButtonPanel")->width();
    Button(w, "OkButton")->click();
  });
  EXPECT_EQ(TSingleControlDialog::ShowDialog(&edit, "", "", nullptr, "OK", "", {}), mrOk);
  EXPECT_EQ(okRight, panelWidth - 1);
  // The control lives on the stack, and a parent still holding it would try to delete it.
  edit.setParent(nullptr);
}

TEST_F(SingleControlDialog, LayoutFromTheFontAndTheControlsMinimum) {
  QLineEdit edit;
  edit.resize(400, 200);
  edit.setMinimumSize(250, 100);
  TSingleControlDialog dialog(&edit, nullptr);
  dialog.MessageText = "Pick one of the entries below.";
  QAction first(nullptr), second(nullptr);
  first.setText("First");
  second.setText("A much longer second action caption");
  // Built without a control; one is supplied through SetControl before this dialog is shown.
  TSingleControlDialog withActions(nullptr, nullptr, {&first, &second});
  QSize minimum, size;
  QRect editRect, labelRect;
  TModalDriver driver([&](QWidget* w) {
    minimum = w->minimumSize();
    size = w->size();
    editRect = edit.geometry();
    labelRect = w->findChild<QLabel*>("MessageLabel")->geometry();
    Button(w, "OkButton")->click();
  });
  EXPECT_EQ(dialog.Show(), mrOk);
  const QSize a = AverageCharSize(dialog.Dialog()->font());
  EXPECT_EQ(dialog.ButtonWidth(), 16 * a.width());
  EXPECT_GE(size.width(), 400 + 18);
  // The minimum height is the window's height with the control shrunk to its own minimum of 100.
  // If the window were 260 high and the control 200, it would be 260 + 100 - 200 = 160.
  EXPECT_EQ(minimum.height(), size.height() + 100 - editRect.height());
  // The widest of three needs wins: the window with the control at its minimum of 250, two buttons
  // plus 36 pixels, or 400 plus a margin of 9 on both sides. The minimum is therefore never below
  // 418.
  EXPECT_EQ(minimum.width(),
            std::max({size.width() + 250 - editRect.width(), 2 * dialog.ButtonWidth() + 36, 2 * 9 + 400}));
  EXPECT_EQ(labelRect.topLeft(), QPoint(9, 9));
  EXPECT_GT(editRect.top(), labelRect.bottom());
  EXPECT_EQ(editRect.left(), 9);

  // Unnamed action buttons count the buttons already in the row; a long caption widens its button.
  QLineEdit other;
  withActions.SetControl(&other);
  QStringList names;
  int longWidth = 0;
  bool triggered = false;
  QObject::connect(&second, &QAction::triggered, [&] { triggered = true; });
  TModalDriver actions([&](QWidget* w) {
    for (auto* b : w->findChild<QWidget*>("ButtonPanel")->findChildren<QPushButton*>()) names << b->objectName();
    // OK and Cancel already stand in the row as numbers 0 and 1, so the two actions become Button2
    // and Button3.
    longWidth = Button(w, "Button3")->width();
    Button(w, "Button3")->click();
    // The action's click only has to trigger the action; the result checked below is the one
    // Cancel gives.
    Button(w, "CancelButton")->click();
  });
  EXPECT_EQ(withActions.Show(), mrCancel);
  EXPECT_TRUE(triggered);
  EXPECT_TRUE(names.contains("Button2") && names.contains("Button3")) << names.join(",").toStdString();
  EXPECT_GT(longWidth, withActions.ButtonWidth());
  edit.setParent(nullptr);
  other.setParent(nullptr);
}

TEST_F(SingleControlDialog, ListBoxWritesBackTheSelectionEvenWhenCancelled) {
  std::vector<std::string> items;
  for (int i = 0; i < 10; ++i) items.push_back("Item " + std::to_string(i));
  // Serves both ways: it preselects row 3 on entry and receives the row that is current when the
  // dialog ends.
  int index = 3;
  std::string preselected;
  TModalDriver driver([&](QWidget* w) {
    auto* list = Find<QListWidget>(w, "ListBox");
    preselected = list->currentItem()->text().toStdString();
    list->setCurrentRow(6);
    Button(w, "CancelButton")->click();
  });
  EXPECT_EQ(TSingleControlDialog::ShowListBoxDialog(items, index, "Choose", "Title", nullptr), mrCancel);
  EXPECT_EQ(preselected, "Item 3");
  // The index has changed although the result is mrCancel, so a caller that wants to keep its old
  // choice must look at the result first.
  EXPECT_EQ(index, 6);
}
