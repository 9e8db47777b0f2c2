// The presenter managers (headless: the test thread is the main thread) and the drag manager's
// decisions, with presenters, views and drop targets that record what they are told.
#include "testsupport/Kiv.Test.Model.h"

#include "model/Kiv.Presenter.Manager.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using H = THierarchicalObjectType;
using E = Ref<IHierarchicalElement>;

class TRecordingPresenter : public TInterfacedObject, public virtual IPresenter<E> {
public:
  void Update(const E& pElement, TUpdateLevel) override { Shown.push_back(pElement.Get()); }
  Ref<IPresenterManager<E>> GetPresenterManager() override { return nullptr; }
  void Dispose() override { Disposed = true; }
  std::vector<IHierarchicalElement*> Shown;
  bool Disposed = false;
};

class TView : public TInterfacedObject, public virtual IPresenterView {
public:
  bool IsPresenterVisible(const TPresenterID& pID) override { return !TPresenterIDsHelper::Contains(Hidden, pID); }
  void ActivateViewState(const TPresenterID&) override {}
  TPresenterIDs Hidden;
};

TPresenterID Id(uint32_t pN) { return TPresenterID{pN, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

struct TManagerFixture {
  Ref<TView> View = Make<TView>();
  Ref<TRaziRovorAzidodovirPresenterManager> Manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(View));
  Ref<TRecordingPresenter> Shown = Make<TRecordingPresenter>(), Manual = Make<TRecordingPresenter>();
  Ref<test::TFakeRoot> Root = Make<test::TFakeRoot>();
  Ref<test::TFakeElement> Folder = Make<test::TFakeElement>(Root.Get(), nullptr, "/data", H::htFolder);
  Ref<test::TFakeElement> File = Make<test::TFakeElement>(Root.Get(), Folder.Get(), "f.txt", H::htFile);
  TManagerFixture() {
    Manager->RegisterPresenter(Id(1), Shown, true);
    Manager->RegisterPresenter(Id(2), Manual, false);
  }
  ~TManagerFixture() { Manager->Dispose(); }
};

TEST(PresenterManager, UpdatesVisiblePresentersOnceAndClearsHiddenOnes) {
  TManagerFixture f;
  f.Manager->SetCurrentHierarchicalObject(E(f.Folder));
  f.Manager->SetCurrentHierarchicalObject(E(f.Folder));
  EXPECT_EQ(f.Shown->Shown, (std::vector<IHierarchicalElement*>{f.Folder.Get()})) << "the same element twice updates once";
  EXPECT_TRUE(f.Manual->Shown.empty()) << "no auto-refresh while visible";
  f.View->Hidden = {Id(2)};
  f.Manager->Update(TUpdateLevel::ualQuick);
  EXPECT_EQ(f.Manual->Shown, (std::vector<IHierarchicalElement*>{nullptr})) << "hidden views drop their content";
  EXPECT_EQ(f.Manager->GetPresenterIDs(), (TPresenterIDs{Id(1), Id(2)}));
  EXPECT_EQ(f.Manager->GetPresenters({Id(3), Id(2)}).size(), 1u);
  EXPECT_EQ(f.Manager->GetPresentersSupporting({}, true, {}).size(), 1u);
  EXPECT_THROW(f.Manager->UpdatePresenter(Id(9), E(f.Folder), TUpdateLevel::ualFull), EInvalidArgumentValue);
  f.Manager->UnregisterPresenter(Id(2));
  EXPECT_FALSE(f.Manager->GetPresenter(Id(2)));
}

TEST(PresenterManager, TheMainWindowFollowsTheRulesOfTheSizeTree) {
  TManagerFixture f;
  f.Manager->SetCurrentHierarchicalObject(E(f.Folder));
  f.Manager->SetCurrentHierarchicalObject(E(f.File));
  EXPECT_EQ(f.Manager->GetCurrentHierarchicalObject().Get(), f.Folder.Get()) << "the screen shows no single files";
  // While the root initialises nothing is updated; a disposed root shows nothing.
  f.Root->States = {TRootState::rsInitializing};
  f.Manager->Update(TUpdateLevel::ualFull);
  EXPECT_EQ(f.Shown->Shown.size(), 1u);
  f.Root->States = {TRootState::rsDisposed};
  auto other = Make<test::TFakeElement>(f.Root.Get(), nullptr, "/other", H::htFolder);
  f.Manager->SetCurrentHierarchicalObject(E(other));
  EXPECT_FALSE(f.Manager->GetCurrentHierarchicalObject());
  EXPECT_EQ(f.Shown->Shown.back(), nullptr);
  // The refresh timer updates only while the root scans.
  f.Root->States = {};
  f.Manager->SetCurrentHierarchicalObject(E(f.Folder));
  size_t before = f.Shown->Shown.size();
  f.Manager->UpdateTimerElapsed();
  EXPECT_EQ(f.Shown->Shown.size(), before);
  f.Root->States = {TRootState::rsScanning};
  f.Manager->UpdateTimerElapsed(); // the scan time of the fake root is unset: long ago
  EXPECT_EQ(f.Shown->Shown.size(), before + 1);
  f.Manager->Dispose();
  EXPECT_TRUE(f.Shown->Disposed);
  EXPECT_TRUE(f.Manual->Disposed);
}

// ---- Drag and drop ----------------------------------------------------------------------------

class TTarget : public TInterfacedObject, public virtual IDropTarget {
public:
  bool DragEnter(const Ref<IDataObject>&, int32_t, TDragPoint, int32_t&) override { return ++Entered, Accept; }
  bool DragOver(int32_t, TDragPoint, int32_t& pEffect) override {
    pEffect = Accept ? Effect : 0;
    return Accept;
  }
  void DragLeave() override { ++Left; }
  bool Drop(const Ref<IDataObject>&, int32_t, TDragPoint, int32_t& pEffect) override {
    DroppedEffect = pEffect;
    return true;
  }
  bool Accept = true;
  int32_t Effect = 1, Entered = 0, Left = 0, DroppedEffect = -1;
};

class TTreeView : public TInterfacedObject,
                  public virtual IDropTargetProvider,
                  public virtual IDirectoryTreePresenter,
                  public virtual IRefreshable {
public:
  Ref<IDropTarget> GetDropTarget(const Ref<IHierarchicalObject>&) override { return Target; }
  void Refresh() override { ++Refreshed; }
  Ref<TTarget> Target = Make<TTarget>();
  int Refreshed = 0;
};

struct TDragFixture {
  TPresenterOptions Options;
  Ref<TTreeView> Tree = Make<TTreeView>();
  Ref<TDragManager> Drag = Make<TDragManager>(nullptr);
  TDragFixture() {
    SetPresenterOptionsProvider([this] { return Options; });
  }
  ~TDragFixture() { SetPresenterOptionsProvider(nullptr); }
};

TEST(DragManager, NothingIsDroppedOntoItselfAndTheTreesEmptySpaceAlwaysTakesDrops) {
  TDragFixture f;
  auto root = Make<test::TFakeRoot>();
  auto folder = Make<test::TFakeElement>(root.Get(), nullptr, "/data", H::htFolder);
  int32_t effect = 1;
  f.Drag->SetDraggedItems({Ref<IInterface>(folder)});
  EXPECT_FALSE(f.Drag->DragOver(nullptr, Ref<IInterface>(f.Tree), Ref<IInterface>(folder), 0, {}, effect));
  f.Options.AllowDragDrop = false;
  EXPECT_TRUE(f.Drag->DragOver(nullptr, Ref<IInterface>(f.Tree), nullptr, 0, {}, effect)) << "empty space of the tree";
  auto other = Make<test::TFakeElement>(root.Get(), nullptr, "/other", H::htFolder);
  EXPECT_FALSE(f.Drag->DragOver(nullptr, Ref<IInterface>(f.Tree), Ref<IInterface>(other), 0, {}, effect));
}

TEST(DragManager, ARightButtonDragOffersEveryEffectAndTheDropRefreshesTheView) {
  TDragFixture f;
  int32_t effect = 1;
  ASSERT_TRUE(f.Drag->DragOver(nullptr, Ref<IInterface>(f.Tree), nullptr, 2, {}, effect));
  EXPECT_TRUE(f.Drag->PerformDragDrop(nullptr, Ref<IInterface>(f.Tree), {}, 0));
  EXPECT_EQ(f.Tree->Target->DroppedEffect, 7);
  EXPECT_EQ(f.Tree->Refreshed, 1);
  // A refused target gives no drop.
  f.Tree->Target->Accept = false;
  EXPECT_FALSE(f.Drag->DragOver(nullptr, Ref<IInterface>(f.Tree), nullptr, 0, {}, effect));
  EXPECT_FALSE(f.Drag->PerformDragDrop(nullptr, Ref<IInterface>(f.Tree), {}, 0));
}

TEST(DragManager, DecliningTheSystemFolderWarningCancelsAMove) {
  TDragFixture f;
  f.Options.WarnForSystemFolders = [](const std::vector<Ref<IInterface>>&) { return false; };
  f.Tree->Target->Effect = 2;
  int32_t effect = 2;
  ASSERT_TRUE(f.Drag->DragOver(nullptr, Ref<IInterface>(f.Tree), nullptr, 0, {}, effect));
  EXPECT_FALSE(f.Drag->PerformDragDrop(nullptr, Ref<IInterface>(f.Tree), {}, 0));
  EXPECT_EQ(f.Tree->Target->DroppedEffect, -1);
  EXPECT_GE(f.Tree->Target->Left, 1);
}

} // namespace
} // namespace kiv
