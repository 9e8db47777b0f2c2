// The accessibility walk over the real window: a ribbon button is found by its caption below the
// window's own element, at the button's place on the screen.
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "ui/controls/Kiv.UI.Accessibility.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kiv;

TEST(MainWindowAccessibilityWalk, FindsARibbonButtonByItsCaption) {
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* ribbon = form.findChild<TKivRibbon*>("Ribbon");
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
  const std::string caption = chosen->text().toStdString();
  TAccessibilityElement found = FindAccessibilityElement(&form, caption, {form.windowTitle().toStdString()}, 0);
  EXPECT_EQ(found.Dimension, QRect(chosen->mapToGlobal(QPoint(0, 0)), chosen->size())) << caption;
  // The window's own element must lead the path.
  EXPECT_TRUE(FindAccessibilityElement(&form, caption, {"another window"}, 0).IsEmpty());
  form.close();
}
