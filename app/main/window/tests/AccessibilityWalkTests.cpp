// The accessibility walk over the real window: a ribbon button is found by its caption below the
// window's own element, at the button's place on the screen.
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "ui/controls/Kiv.UI.Accessibility.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Helpers.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// The window shown on the screen, and its ribbon.
TKivRibbon* ShownRibbon(TMainForm& pForm) {
  pForm.show();
  if (!QTest::qWaitForWindowExposed(&pForm)) return nullptr;
  return pForm.findChild<TKivRibbon*>("Ribbon");
}

} // namespace

TEST(MainWindowAccessibilityWalk, FindsARibbonButtonByItsCaption) {
  TMainForm form;
  TKivRibbon* ribbon = ShownRibbon(form);
  ASSERT_NE(ribbon, nullptr);
  // A button of the shown tab whose caption no other button of the window has.
  QToolButton* chosen = nullptr;
  for (int32_t id : ribbon->CommandIDs()) {
    auto* button = qobject_cast<QToolButton*>(ribbon->CommandWidget(id));
    if (!button || !button->isVisible() || button->text().isEmpty()) continue;
    int same = 0;
    for (QAbstractButton* other : form.findChildren<QAbstractButton*>())
      if (other->isVisible() && other->text() == button->text()) ++same;
    if (same == 1) {
      chosen = button;
      break;
    }
  }
  ASSERT_NE(chosen, nullptr);
  // A large button's caption breaks over two lines; it is read out, and found, on one.
  const std::string caption = chosen->text().replace('\n', ' ').toStdString();
  TAccessibilityElement found = FindAccessibilityElement(&form, caption, {form.windowTitle().toStdString()}, 0);
  EXPECT_EQ(found.Dimension, QRect(chosen->mapToGlobal(QPoint(0, 0)), chosen->size())) << caption;
  // The window's own element must lead the path.
  EXPECT_TRUE(FindAccessibilityElement(&form, caption, {"another window"}, 0).IsEmpty());
  form.close();
}

// A command that opens a popup places it under the control that the walk finds by the command's
// caption; a command whose control is on a page not shown falls back to the mouse.
TEST(MainWindowAccessibilityWalk, AnchorsAPopupAtTheControlOfItsCommand) {
  TMainForm form;
  TKivRibbon* ribbon = ShownRibbon(form);
  ASSERT_NE(ribbon, nullptr);
  int checked = 0, hidden = 0;
  for (int32_t id : ribbon->CommandIDs()) {
    TKivRibbonCommand* command = ribbon->Command(id);
    auto* button = qobject_cast<QToolButton*>(ribbon->CommandWidget(id));
    if (!command || !command->Action || !button || command->Action->iconText().isEmpty()) continue;
    // Only captions no other control of the ribbon shows.
    int same = 0;
    for (QAbstractButton* other : ribbon->findChildren<QAbstractButton*>())
      if (other->isVisible() && other->accessibleName() == button->accessibleName()) ++same;
    TKivRibbonPopupTrigger trigger(nullptr);
    trigger.SetRibbonCommand(ribbon, command);
    const QRect anchor = trigger.Anchor();
    if (button->isVisible() && same == 1) {
      EXPECT_EQ(anchor, QRect(button->mapToGlobal(QPoint(0, 0)), button->size())) << command->Name;
      ++checked;
    } else if (!button->isVisible() && same == 0) {
      EXPECT_EQ(anchor.size(), QSize(1, 32)) << command->Name;
      ++hidden;
    }
  }
  EXPECT_GT(checked, 5);
  EXPECT_GT(hidden, 5);
  form.close();
}
