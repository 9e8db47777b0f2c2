/*
 * Tests actions that look up a presenter by id in the manager of the window owning them. Two stub
 * presenters, one with folder selection and one without, are registered with a real manager, and a
 * form hands that manager out. Each table row builds an action below the form, gives it an id,
 * runs UpdateTarget and compares the enabled state; an exclude action then goes through the same
 * row.
 */
#include "ui/controls/Kiv.UI.PresenterActions.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace kiv;

namespace {

using TElement = Ref<IHierarchicalElement>;

class TPlainPresenter : public TInterfacedObject, public virtual IPresenter<TElement> {
public:
  void Update(const TElement&, TUpdateLevel) override {}
  Ref<IPresenterManager<TElement>> GetPresenterManager() override { return nullptr; }
  void Dispose() override {}
};

class TSelectingPresenter : public TPlainPresenter, public virtual IFolderSelectable {
public:
  THierarchicalObjects GetSelectedHierarchicalObjects() override { return {}; }
};

// The manager is found through the QObject parents of the action, so this form only has to be one
// of them. A null fManager plays a window without a manager.
class TForm : public QObject, public IPresenterManagerOwner {
public:
  Ref<IPresenterManager<TElement>> PresenterManager() const override { return fManager; }
  Ref<IPresenterManager<TElement>> fManager;
};

TEST(PresenterAction, FindsItsPresenterThroughTheOwningWindowAtEachUpdate) {
  const TPresenterID plain = TPresenterIDHelper::NewGUID(), selecting = TPresenterIDHelper::NewGUID(),
                     unknown = TPresenterIDHelper::NewGUID();
  auto manager = Make<TPresenterManager<TElement>>(nullptr);
  manager->RegisterPresenter(plain, Make<TPlainPresenter>(), false);
  manager->RegisterPresenter(selecting, Make<TSelectingPresenter>(), false);
  TForm form;
  form.fManager = manager;
  // The action's direct parent is this panel, which offers no manager, so the lookup has to go on
  // to the panel's own parent.
  QObject panel(&form);
  struct TCase {
    const char* Name;
    bool OwnedByWindow;
    bool WindowHasManager;
    TPresenterID Stored;
    // Replaces the stored id when not empty.
    TPresenterID Replaced;
    bool Enabled;
  };
  const TCase cases[] = {
      {"selecting presenter", true, true, selecting, {}, true},
      {"presenter without the capability", true, true, plain, {}, false},
      {"id without presenter", true, true, unknown, {}, false},
      {"window without presenter manager", true, false, selecting, {}, false},
      {"no owning window", false, true, selecting, {}, false},
      {"handler points to the selecting one", true, true, plain, selecting, true},
      {"handler points away from it", true, true, selecting, plain, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    form.fManager = c.WindowHasManager ? Ref<IPresenterManager<TElement>>(manager) : nullptr;
    auto action = std::make_unique<TKivPresenterAction>(c.OwnedByWindow ? &panel : nullptr);
    action->SetPresenterID(c.Stored);
    // The handler gets the id by reference and may swap it: with plain stored and selecting
    // written here, the action ends up enabled.
    if (c.Replaced != TPresenterID{})
      action->OnGetViewType = [&c](QObject*, TPresenterID& pID) { pID = c.Replaced; };
    action->OnUpdate = [](TKivPresenterAction& pSender) {
      pSender.setEnabled(pSender.SupportsPresenterInterface<IFolderSelectable>().Get() != nullptr);
    };
    action->UpdateTarget();
    EXPECT_EQ(action->isEnabled(), c.Enabled);
    // The exclude command needs a selection as well.
    TKivExcludeAction exclude(c.OwnedByWindow ? &panel : nullptr, true);
    exclude.SetPresenterID(c.Replaced != TPresenterID{} ? c.Replaced : c.Stored);
    exclude.UpdateTarget();
    // The stubs select no objects, so the command stays disabled in each row, yet visible. Execute
    // still tells whether a selecting presenter was found, which is why it is compared with
    // c.Enabled.
    EXPECT_FALSE(exclude.isEnabled());
    EXPECT_TRUE(exclude.isVisible());
    EXPECT_EQ(exclude.Execute(), c.Enabled);
  }
  manager->Dispose();
}

TEST(PresenterAction, ExcludeCaptionFollowsPermanently) {
  TKivExcludeAction action(nullptr, false);
  EXPECT_EQ(action.text().toStdString(), "Temporarily exclude selected item(s)");
  action.SetPermanently(true);
  EXPECT_EQ(action.text().toStdString(), "Permanently exclude selected item(s)");
  EXPECT_EQ(action.toolTip().toStdString(), "Exclude the selected folder from the current and all future scans.");
  // Neither an empty selection nor a list holding just a null object enables the command.
  EXPECT_TRUE(TKivExcludeAction::StateOf({}).Visible);
  EXPECT_FALSE(TKivExcludeAction::StateOf({}).Enabled);
  EXPECT_FALSE(TKivExcludeAction::StateOf({nullptr}).Enabled);
}

} // namespace
