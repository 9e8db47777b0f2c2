#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "ui/controls/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kiv;
using namespace kiv::testing;

namespace {

class Highlighter : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    fForm = new TKIVForm;
    fForm->resize(300, 200);
    QPalette p = fForm->palette();
    p.setColor(QPalette::Window, Qt::white);
    fForm->setPalette(p);
    fButton = new QPushButton("Target", fForm);
    fButton->setGeometry(100, 80, 80, 30);
  }
  void TearDown() override {
    delete fForm;
    TFormTest::TearDown();
  }
  // Runs the events, removals included.
  static void Flush() {
    Settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static void Wait(int pMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pMs);
    while (std::chrono::steady_clock::now() < end) {
      Flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  TKIVForm* fForm;
  QPushButton* fButton;
};

} // namespace

TEST_F(Highlighter, RedFrameAroundTheControlUntilRemoved) {
  fForm->show();
  Settle();
  QPointer<TControlHighlighter> h = TControlHighlighter::HighlightControl(fButton, 0);
  Settle();
  EXPECT_EQ(h->geometry(), QRect(96, 76, 88, 38));
  QImage image = fForm->grab().toImage();
  EXPECT_EQ(image.pixelColor(97, 95), QColor(255, 0, 0));
  // The inside stays the control's own.
  EXPECT_NE(image.pixelColor(140, 95), QColor(255, 0, 0));
  EXPECT_FALSE(h->TimerStarted());
  // A control that moves is followed at the next paint.
  fButton->move(20, 20);
  h->update();
  Settle();
  EXPECT_EQ(h->geometry(), QRect(16, 16, 88, 38));
  TControlHighlighter::UnhighlightControl(fButton);
  Flush();
  EXPECT_TRUE(h.isNull());
}

TEST_F(Highlighter, DurationCountsFromTheFirstPaint) {
  // Never painted: the timer never starts.
  QPointer<TControlHighlighter> hidden = TControlHighlighter::HighlightControl(fButton, 20);
  Wait(60);
  ASSERT_FALSE(hidden.isNull());
  EXPECT_FALSE(hidden->TimerStarted());
  fForm->show();
  Wait(20);
  EXPECT_TRUE(hidden.isNull() || hidden->TimerStarted());
  Wait(100);
  EXPECT_TRUE(hidden.isNull());
  // Several frames for one control; clearing the form removes them all.
  TControlHighlighter::HighlightControl(fButton, 0);
  TControlHighlighter::HighlightControl(fButton, 0);
  EXPECT_EQ(FindChildControls<TControlHighlighter>(fForm).size(), 2u);
  TControlHighlighter::ClearAllHighlights(fForm);
  Flush();
  EXPECT_EQ(FindChildControls<TControlHighlighter>(fForm).size(), 0u);
}

TEST_F(Highlighter, PopupPanelClosesOnAClickElsewhereOnTheForm) {
  fForm->show();
  Settle();
  QPointer<TTopLevelPanel> panel = new TTopLevelPanel(fForm);
  panel->SetOpenMode(ToplevelPanelOpenMode::Popup);
  panel->setGeometry(10, 10, 60, 40);
  panel->show();
  QMouseEvent inside(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), panel->mapToGlobal(QPointF(5, 5)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(panel, &inside);
  Flush();
  ASSERT_FALSE(panel.isNull());
  QMouseEvent outside(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), fButton->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(fButton, &outside);
  Flush();
  EXPECT_TRUE(panel.isNull());
  // Destroyed before its time: nothing runs later.
  auto* timed = new TTopLevelPanel(fForm);
  timed->SetDuration(20);
  timed->show();
  Settle();
  EXPECT_TRUE(timed->TimerStarted());
  delete timed;
  Wait(50);
  TTopLevelPanel hint(fForm);
  hint.SetOpenMode(ToplevelPanelOpenMode::Hint);
  EXPECT_EQ(hint.GetDuration(), 500);
}
