/*
 * Checks how forms store and restore their placement, how the form assistant deals with session
 * end, shortcuts, help and captions, and how popup and dockable forms react to focus and to their
 * parent. The fixtures build on TFormTest, whose replaced monitors and pixels-per-inch value make
 * the expected rectangles plain arithmetic. A placement is written by one form and read by another
 * with the same object name, because the settings key is built from that name. Settle lets pending
 * window events run before geometry, focus or visibility is checked.
 */
#include "ui/controls/tests/FormsTestSupport.h"

#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.SysUtils.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "ui/controls/Kiv.UI.FormAssistant.h"
#include "ui/controls/Kiv.UI.PopupForms.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

using namespace kiv;
using namespace kiv::testing;

namespace {

// Provides an options object, so that placements are stored there. Without one they go to the
// registry, which TRegistryPlacementTest covers.
class TPlacementTest : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    fOptions = Make<TKivGlobalOptions>(nullptr, TGlobalOptionsConfig::Create(fRoot + "/config/Options.xml",
                                                                             TSaveBeforeDestroy::sbdNever, 0, false));
    // Forms find the options through Instance(), so the tests can read back what a form stored
    // only if that is this very object.
    ASSERT_EQ(TKivGlobalOptions::Instance().Get(), fOptions.Get());
  }
  void TearDown() override {
    // The instance must not outlive the test: TRegistryPlacementTest requires that none exists.
    fOptions = nullptr;
    TFormTest::TearDown();
  }

  // The fixed object name makes each sample form use the same settings key,
  // "SampleFormWindowPlacement".
  static std::unique_ptr<TKIVForm> SampleForm(TBorderStyle pStyle = TBorderStyle::bsSizeable) {
    auto form = std::make_unique<TKIVForm>();
    form->setObjectName("SampleForm");
    form->SetBorderStyle(pStyle);
    return form;
  }

  // Shows a sample form at the rectangle and closes it again.
  void ShowAndClose(const QRect& pBounds, TBorderStyle pStyle = TBorderStyle::bsSizeable) {
    auto form = SampleForm(pStyle);
    form->setGeometry(pBounds);
    form->show();
    Settle();
    // Showing the form may have restored an earlier placement, as in a test that calls this twice,
    // so the rectangle is set again before closing stores it.
    form->setGeometry(pBounds);
    Settle();
    ASSERT_TRUE(form->CloseForm());
  }

  QRect Reopened() {
    auto form = SampleForm();
    // A start rectangle that no test expects, so a matching result must come from the stored
    // placement.
    form->setGeometry(10, 10, 300, 200);
    form->show();
    Settle();
    QRect result = form->geometry();
    // Closing stores the placement again, so the next call starts from the size restored here and
    // not from the one first saved.
    form->CloseForm();
    return result;
  }

  Ref<TKivGlobalOptions> fOptions;
};

TEST_F(TPlacementTest, StoresSizeAt96DpiAndRestoresAcrossDpiChange) {
  SetPPI(144);
  ShowAndClose(QRect(100, 80, 1000, 600));
  auto rect = fOptions->ReadRect("SampleFormWindowPlacement.rcNormalPosition", {});
  // The rectangle holds left, top, right and bottom. The size is scaled by 96/144: 1000 becomes
  // 666.67, rounded to 667, and 600 becomes 400. The position 100, 80 is stored unscaled.
  EXPECT_EQ(rect, (TKivGlobalOptions::TRect{100, 80, 100 + 667, 80 + 400}));
  EXPECT_EQ(fOptions->ReadInteger("SampleFormWindowPlacement.length", 0), 44);
  EXPECT_EQ(fOptions->ReadInteger("SampleFormWindowPlacement.showCmd", 0), 1);

  SetPPI(96);
  EXPECT_EQ(Reopened(), QRect(100, 80, 667, 400));
  // 667 * 1.5 = 1000.5 rounds to the even 1000.
  SetPPI(144);
  EXPECT_EQ(Reopened(), QRect(100, 80, 1000, 600));
}

TEST_F(TPlacementTest, PlacementOnRemovedMonitorIsPulledBackAndShrunk) {
  SetMonitors({QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)});
  ShowAndClose(QRect(2500, 300, 800, 500));
  SetMonitors({QRect(0, 0, 1920, 1080)});
  // The form would end at 2500 + 800 = 3300, beyond the remaining width of 1920. It moves left
  // until its right edge fits, at x = 1120; y = 300 already fits and stays.
  EXPECT_EQ(Reopened(), QRect(1920 - 800, 300, 800, 500));

  // Larger than the work area that is left: shrunk to it.
  SetMonitors({QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)});
  // This fits on the second monitor, as 1950 + 2400 = 4350 is below its right edge at 4480. The
  // shrinking therefore happens on reopening, not on saving.
  ShowAndClose(QRect(1950, 50, 2400, 1300));
  SetMonitors({QRect(0, 0, 1920, 1040)});
  QRect shrunk = Reopened();
  EXPECT_EQ(shrunk.size(), QSize(1920, 1040));
  // The window system may keep the frame on the screen.
  EXPECT_LE(std::abs(shrunk.x()) + std::abs(shrunk.y()), 4);
}

TEST_F(TPlacementTest, OnlyFramedFormsKeepTheirPlacement) {
  struct TCase {
    TBorderStyle Style;
    bool Kept;
  } cases[] = {{TBorderStyle::bsSizeable, true},  {TBorderStyle::bsSingle, true},
               {TBorderStyle::bsSizeToolWin, true}, {TBorderStyle::bsDialog, false},
               {TBorderStyle::bsToolWindow, false}, {TBorderStyle::bsNone, false}};
  for (const TCase& c : cases) {
    auto form = SampleForm(c.Style);
    // Each style gets a name, and with it a settings key, of its own, so a value kept for one case
    // cannot be taken for that of another.
    form->setObjectName(QString("Form%1").arg(static_cast<int>(c.Style)));
    form->setGeometry(50, 60, 400, 300);
    EXPECT_EQ(form->SaveWindowPlacement(), c.Kept) << static_cast<int>(c.Style);
    std::string key = form->GetSettingsName() + "WindowPlacement.length";
    // The default -1 stands for a missing value: a form that keeps no placement must also leave
    // nothing in the options.
    EXPECT_EQ(fOptions->ReadInteger(key, -1) != -1, c.Kept) << static_cast<int>(c.Style);
  }
}

TEST_F(TPlacementTest, CentredFormsAreCentredAlthoughSaved) {
  ShowAndClose(QRect(30, 40, 400, 300));
  auto form = SampleForm();
  form->SetPosition(TFormPosition::poScreenCenter);
  form->setGeometry(0, 0, 400, 300);
  // A placement was saved under this name just before, but a screen-centred form refuses to load
  // it.
  EXPECT_FALSE(form->LoadWindowPlacement());
  form->show();
  Settle();
  // Centred on the 1920 x 1080 monitor: (1920 - 400) / 2 = 760 and (1080 - 300) / 2 = 390.
  EXPECT_EQ(form->geometry(), QRect(760, 390, 400, 300));
}

TEST_F(TPlacementTest, MinimizedFormIsStoredAsNormal) {
  auto form = SampleForm();
  form->setGeometry(100, 100, 400, 300);
  form->show();
  Settle();
  form->showMinimized();
  Settle();
  ASSERT_TRUE(form->SaveWindowPlacement());
  // The minimized state is not kept, so a form closed while minimized does not come back that way.
  // The value is 1 as for a normal form, whereas a maximized one stores 3 below.
  EXPECT_EQ(fOptions->ReadInteger("SampleFormWindowPlacement.showCmd", 0), 1);
  form->showMaximized();
  Settle();
  ASSERT_TRUE(form->SaveWindowPlacement());
  EXPECT_EQ(fOptions->ReadInteger("SampleFormWindowPlacement.showCmd", 0), 3);
}

class TRegistryPlacementTest : public TFormTest {};

TEST_F(TRegistryPlacementTest, WithoutOptionsThePlacementLivesInTheRegistry) {
  // Precondition of the test: with an options object present the placement would not reach the
  // registry.
  ASSERT_FALSE(TKivGlobalOptions::Instance());
  {
    TKIVForm form;
    form.setObjectName("LonelyForm");
    form.setGeometry(120, 130, 500, 350);
    ASSERT_TRUE(form.SaveWindowPlacement());
  }
  TKIVForm form;
  form.setObjectName("LonelyForm");
  form.setGeometry(0, 0, 10, 10);
  ASSERT_TRUE(form.LoadWindowPlacement());
  EXPECT_EQ(form.geometry(), QRect(120, 130, 500, 350));

  // A value that is not the 44-byte structure is ignored.
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\" + TKivGlobalOptions::DefaultRegPath(), true));
  // With 40 bytes instead of 44 the value overwrites the good one saved above. Loading must then
  // fail and leave the form's rectangle as it was.
  registry.WriteBinaryData("LonelyFormWindowPlacement", std::string(40, '\1'));
  form.setGeometry(5, 6, 70, 80);
  EXPECT_FALSE(form.LoadWindowPlacement());
  EXPECT_EQ(form.geometry(), QRect(5, 6, 70, 80));
}

// ---- Form assistant ------------------------------------------------------------------------

class TAssistantTest : public TFormTest {};

TEST_F(TAssistantTest, SessionEndAsksTheFormOnce) {
  TKIVForm form;
  int asked = 0;
  // Captured by reference, so changing it later changes what the handler answers.
  bool answer = false;
  form.OnCloseQuery = [&] {
    ++asked;
    return answer;
  };
  form.show();
  Settle();
  // The handler's refusal becomes the answer to the session query, and the assistant remembers it
  // until the session end is decided.
  EXPECT_FALSE(form.GetFormAssistant().QueryEndSession());
  EXPECT_EQ(asked, 1);
  // The session continues: the next close asks as usual.
  form.GetFormAssistant().EndSession(false);
  EXPECT_FALSE(form.CloseForm());
  EXPECT_EQ(asked, 2);

  // The session ends: the form closes without asking the user a second time.
  answer = true;
  EXPECT_TRUE(form.GetFormAssistant().QueryEndSession());
  EXPECT_EQ(asked, 3);
  // The form closes on the remembered consent, so the count stays at 3.
  form.GetFormAssistant().EndSession(true);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(TAssistantTest, CloseQueryAnswerIsConsumedOnce) {
  TKIVForm form;
  int asked = 0;
  form.OnCloseQuery = [&] {
    ++asked;
    return false;
  };
  // A separate assistant for the same form, which lets the test call CloseQuery directly with a
  // handler that counts.
  TFormAssistant assistant(&form);
  assistant.QueryEndSession();
  ASSERT_EQ(asked, 1);
  // The pending answer (false) is given without asking the form again.
  EXPECT_FALSE(assistant.CloseQuery([&] { return form.OnCloseQuery(); }));
  EXPECT_EQ(asked, 1);
  // The remembered answer was used up by the previous call, so this one asks the form again.
  EXPECT_FALSE(assistant.CloseQuery([&] { return form.OnCloseQuery(); }));
  EXPECT_EQ(asked, 2);
}

TEST_F(TAssistantTest, ShortcutsNeedTheirExactModifiers) {
  TKIVForm form;
  int opened = 0;
  auto open = [&] { ++opened; };
  auto& assistant = form.GetFormAssistant();
  EXPECT_TRUE(assistant.HandleShortCuts(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, open));
  // One modifier too many is refused just like one too few; the callback runs for the exact
  // combination only, which leaves the count at 1.
  EXPECT_FALSE(assistant.HandleShortCuts(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, open));
  EXPECT_FALSE(assistant.HandleShortCuts(Qt::Key_C, Qt::ControlModifier, open));
  EXPECT_EQ(opened, 1);
  // This combination raises the test exception, and it must reach the caller instead of being
  // swallowed by the shortcut handling.
  EXPECT_THROW(assistant.HandleShortCuts(Qt::Key_E, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, open),
               EKIVTestException);
}

TEST_F(TAssistantTest, DebugShortcutTwiceLeavesTheCaption) {
  TKIVForm form;
  form.setWindowTitle("Sample");
  auto& assistant = form.GetFormAssistant();
  auto mods = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  // The debug shortcut does not use the callback, so null will do here. The first press appends
  // the debug text to the title and the second takes it off again.
  EXPECT_TRUE(assistant.HandleShortCuts(Qt::Key_D, mods, nullptr));
  EXPECT_EQ(form.windowTitle().toStdString(), "Sample" + TFormAssistant::DebugModeCaption());
  EXPECT_TRUE(assistant.HandleShortCuts(Qt::Key_D, mods, nullptr));
  EXPECT_EQ(form.windowTitle().toStdString(), "Sample");
}

TEST_F(TAssistantTest, BackButtonActsAsAltLeft) {
  TKIVForm form;
  auto* back = new QAction(&form);
  back->setShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key_Left)));
  int triggered = 0;
  QObject::connect(back, &QAction::triggered, [&] { ++triggered; });
  form.show();
  // A shortcut in Qt works by default only while its window is active.
  form.activateWindow();
  Settle();
  EXPECT_TRUE(form.GetFormAssistant().HandleAppCommand(1));
  EXPECT_EQ(triggered, 1);
  // A command without a meaning for the form returns false, which tells the caller that it was not
  // handled.
  EXPECT_FALSE(form.GetFormAssistant().HandleAppCommand(7));
}

TEST_F(TAssistantTest, FormShownBeforeTheMainFormHandlesHelpUntilTheMainFormIsShown) {
  TKIVForm dialog;
  dialog.show();
  Settle();
  EXPECT_EQ(TFormAssistant::HelpForm(), &dialog);
  TKIVForm mainForm;
  // Naming the main form does not yet move the help role, nor does showing a third form; only
  // showing the main form does.
  TKIVForm::SetMainForm(&mainForm);
  TKIVForm other;
  other.show();
  Settle();
  EXPECT_EQ(TFormAssistant::HelpForm(), &dialog);
  mainForm.show();
  Settle();
  EXPECT_EQ(TFormAssistant::HelpForm(), &mainForm);
}

TEST_F(TAssistantTest, CaptionMarksAnElevatedProcess) {
  TKIVForm form;
  form.UpdateCaption("Report");
  // The expectation depends on the rights of the running process, so the test holds both for root
  // and for an ordinary user.
  std::string expected = TSystem::IsAdministrator() ? "Report (root)" : "Report";
  EXPECT_EQ(form.windowTitle().toStdString(), expected);
  form.UpdateCaption("");
  // An empty caption falls back to the product name. Only the start of the title is compared,
  // because the mark of an elevated process may follow.
  EXPECT_EQ(form.windowTitle().toStdString().rfind(TProductInfo::ProductName(), 0), 0u);
}

TEST_F(TAssistantTest, NoGuiSwitchKeepsFormsHidden) {
  TCommandLine::SetArguments({"/opt/vastmere/vastmere", "-NOGUI"});
  TKIVForm form;
  // The switch is cleared before the check, so the hidden state must have been recorded while the
  // form was built.
  TCommandLine::SetArguments({});
  EXPECT_FALSE(TKivApplication::GetShowMainForm());
  // The flag belongs to the whole application and the fixture does not reset it, so later tests
  // would inherit the hidden state.
  TKivApplication::SetShowMainForm(true);
}

TEST_F(TAssistantTest, RefCountedFormLivesUntilTheLastReference) {
  // A QPointer turns null when its object is destroyed, so it shows the form's lifetime without
  // prolonging it.
  QPointer<TKivFormRefCounted> watch;
  {
    Ref<TKivFormRefCounted> first(new TKivFormRefCounted());
    watch = first.Get();
    Ref<TKivFormRefCounted> second = first;
    first = nullptr;
    EXPECT_TRUE(watch);
  }
  EXPECT_FALSE(watch);
}

// ---- Popup and dockable forms --------------------------------------------------------------

class TPopupTest : public TFormTest {};

TEST_F(TPopupTest, PopupHidesWhenTheFocusLeaves) {
  TKIVForm owner;
  auto* ownerEdit = new QLineEdit(&owner);
  auto* allowedEdit = new QLineEdit(&owner);
  allowedEdit->move(0, 40);
  owner.setGeometry(100, 100, 300, 200);
  owner.show();
  owner.activateWindow();
  Settle();

  TKivAutoHideForm popup(&owner);
  auto* popupEdit = new QLineEdit(&popup);
  // Of the owner's two edits only this one is registered as allowed to take the focus; ownerEdit
  // serves as the counterexample.
  popup.FocussableControls().push_back(allowedEdit);
  popup.setGeometry(100, 300, 200, 100);
  EXPECT_EQ(popup.GetContainingForm(), &owner);

  popup.show();
  // The popup needs the focus first, since it hides when the focus leaves it.
  popup.activateWindow();
  popupEdit->setFocus();
  Settle();
  ASSERT_TRUE(popup.isVisible());

  // Typing into an edit that the owner registered keeps it open.
  owner.activateWindow();
  allowedEdit->setFocus();
  Settle();
  EXPECT_TRUE(popup.isVisible());

  ownerEdit->setFocus();
  Settle();
  EXPECT_FALSE(popup.isVisible());

  // Shown again, Escape closes it with a cancel.
  popup.show();
  popup.activateWindow();
  popupEdit->setFocus();
  Settle();
  ASSERT_TRUE(popup.isVisible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key at once, so the result can be checked without Settle.
  QApplication::sendEvent(&popup, &escape);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(popup.result(), QDialog::Rejected);
}

TEST_F(TPopupTest, PopupNeverRestoresAPlacement) {
  auto options = Make<TKivGlobalOptions>(nullptr, TGlobalOptionsConfig::Create(fRoot + "/config/Options.xml",
                                                                               TSaveBeforeDestroy::sbdNever, 0, false));
  // Stores a placement under the key that belongs to the name "Popup". If the popup read it, its
  // rectangle would not stay at 300, 200, 150, 100.
  options->WriteInteger("PopupWindowPlacement.length", 44);
  options->WriteRect("PopupWindowPlacement.rcNormalPosition", {0, 0, 10, 10});
  TKivAutoHideForm popup;
  popup.setObjectName("Popup");
  popup.setGeometry(300, 200, 150, 100);
  popup.show();
  Settle();
  EXPECT_EQ(popup.geometry(), QRect(300, 200, 150, 100));
}

class TDockTest : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    fParent.setGeometry(400, 100, 600, 400);
    fParent.show();
    Settle();
    // The label is a child whose parent and visibility show that docking and undocking leave the
    // form's content alone.
    fLabel = new QLabel("child", &fDock);
    fDock.setGeometry(0, 0, 200, 300);
  }
  // The first pixel to the right of the parent's frame, which is where a form docked on the right
  // begins. QRect::right() would give one less.
  int ParentRight() const { return fParent.frameGeometry().x() + fParent.frameGeometry().width(); }

  // Declared before fDock and so destroyed after it: the dockable form never outlives its parent
  // form.
  TKIVForm fParent;
  TDockableForm fDock;
  QLabel* fLabel = nullptr;
};

TEST_F(TDockTest, DocksFollowsUndocksAndRedocksKeepingItsChild) {
  fDock.SetParentForm(&fParent);
  fDock.show();
  Settle();
  ASSERT_EQ(fDock.GetDockPosition(), TDockPosition::Right);
  EXPECT_EQ(fDock.frameGeometry().topLeft(), QPoint(ParentRight(), fParent.frameGeometry().y()));

  fParent.move(450, 150);
  Settle();
  EXPECT_EQ(fDock.frameGeometry().topLeft(), QPoint(ParentRight(), fParent.frameGeometry().y()));

  // Dragged 5 pixels away it comes loose and does not snap back during that drag.
  fDock.BeginUserMove();
  fDock.move(fDock.x() + 5, fDock.y());
  Settle();
  EXPECT_EQ(fDock.GetDockPosition(), TDockPosition::None);
  // Now 40 pixels away from the edge, which is far enough to allow docking again, and 20 pixels
  // below the parent's top.
  fDock.move(fDock.x() + 35, fDock.y() + 20);
  Settle();
  EXPECT_EQ(fDock.GetDockPosition(), TDockPosition::None);
  EXPECT_EQ(fLabel->parentWidget(), &fDock);
  EXPECT_TRUE(fLabel->isVisible());

  // After 16 pixels or more, back within 10 pixels of the edge docks it again.
  fDock.move(ParentRight() + 4, fDock.y());
  Settle();
  EXPECT_EQ(fDock.GetDockPosition(), TDockPosition::Right);
  EXPECT_EQ(fDock.frameGeometry().x(), ParentRight());
  fDock.EndUserMove();
  EXPECT_EQ(fLabel->parentWidget(), &fDock);
  EXPECT_TRUE(fLabel->isVisible());

  // The offset of the drag is kept when the parent moves.
  fParent.move(460, 160);
  Settle();
  EXPECT_EQ(fDock.frameGeometry().topLeft(), QPoint(ParentRight(), fParent.frameGeometry().y() + 20));
}

TEST_F(TDockTest, MaximizedParentCentresTheFormOnTheScreen) {
  fParent.showMaximized();
  Settle();
  ASSERT_EQ(fParent.GetWindowState(), TWindowState::wsMaximized);
  fDock.SetParentForm(&fParent);
  QRect own = fDock.frameGeometry();
  // The centre of the 1920 x 1080 monitor is 960, 540. Half the form's frame is taken off each,
  // which gives 860, 390 for a frame of 200 x 300.
  EXPECT_EQ(own.topLeft(), QPoint(960 - own.width() / 2, 540 - own.height() / 2));
  EXPECT_EQ(fDock.GetDockPosition(), TDockPosition::None);
}

TEST_F(TDockTest, SideWithoutRoomIsNotTaken) {
  // A parent at the left edge: last docked on the left, it docks on the right.
  fParent.move(0, 100);
  Settle();
  fDock.SetParentForm(&fParent);
  // On the left the form, 200 pixels wide, would begin at -200, outside the monitor.
  EXPECT_EQ(fDock.GetDockPosition(), TDockPosition::Right);
  // A parent filling the monitor: no side has room; the form keeps its left edge and moves to the top.
  fDock.SetParentForm(nullptr);
  fParent.setGeometry(0, 50, 1920, 900);
  fDock.move(300, 400);
  Settle();
  // A new form, so no earlier docking influences the side it takes.
  TDockableForm other;
  other.setGeometry(300, 400, 200, 300);
  other.SetParentForm(&fParent);
  EXPECT_EQ(other.GetDockPosition(), TDockPosition::None);
  EXPECT_EQ(other.frameGeometry().topLeft(), QPoint(300, fParent.frameGeometry().y()));
  // At the right edge of the monitor it docks on the left.
  fParent.setGeometry(1500, 100, 420, 400);
  Settle();
  // Passing the same parent again makes the form choose its side anew. The parent now ends at 1500
  // + 420 = 1920, so the right has no room, while the left has 1500 pixels.
  other.SetParentForm(&fParent);
  EXPECT_EQ(other.GetDockPosition(), TDockPosition::Left);
  EXPECT_EQ(other.frameGeometry().x(), fParent.frameGeometry().x() - other.frameGeometry().width());
}

} // namespace
