// The model-to-node mapper and the shared handlers on a real virtual tree control, offscreen.
#include "../../../model/tests/ObjectsTestSupport.h"

#include "Kiv.GraphicsUtils.h"
#include "Kiv.Presenter.Lists.h"
#include "Kiv.RaziRovorAzidodovir.Options.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::objects_test;

namespace {

class TCommandTarget : public TInterfacedObject, public virtual IUICommandInvokable {
public:
  std::vector<TShellAction> Commands;
  void InvokeCommandOnSelected(const TShellCommand& pCommand) override { Commands.push_back(pCommand.fCommand); }
  int32_t GetSelectedCount() override { return 0; }
  void ShowContextMenu() override {}
};

class MapperTest : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    fTree = std::make_unique<TVirtualStringTreeEx>();
    fRoot = Make<TTestRoot>();
  }
  void TearDown() override {
    fMapper = nullptr;
    fTree.reset();
  }
  Ref<IMetaDataFormatter> Element(const std::string& pName) {
    return Ref<IMetaDataFormatter>(Make<TTestElement>(fRoot.Get(), nullptr, pName));
  }
  PVirtualNode Show(const Ref<IMetaDataFormatter>& pElement) {
    PVirtualNode node = fTree->AddChild(nullptr);
    fTree->SetNodeRef(node, pElement);
    fMapper->Add(pElement, node);
    return node;
  }

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  std::unique_ptr<TVirtualStringTreeEx> fTree;
  Ref<TTestRoot> fRoot;
  Ref<TFolderDataTreeNodeMapper<IMetaDataFormatter>> fMapper;
};

} // namespace

TEST_F(MapperTest, EntriesLiveExactlyAsLongAsTheirNodes) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto a = Element("a"), b = Element("b");
  PVirtualNode nodeA = Show(a);
  Show(b);
  // Another interface reference to the same object finds the same node.
  PVirtualNode found = nullptr;
  ASSERT_TRUE(fMapper->TryGetValue(Ref<IMetaDataFormatter>(Query<IHierarchicalObject>(a)), found));
  EXPECT_EQ(found, nodeA);
  fTree->DeleteNode(nodeA);
  EXPECT_FALSE(fMapper->ContainsKey(a));
  EXPECT_TRUE(fMapper->ContainsKey(b));
  EXPECT_EQ(fMapper->GetCount(), 1);
  fMapper->Reset();
  EXPECT_EQ(fMapper->GetCount(), 0);
  EXPECT_EQ(fTree->GetRootNodeCount(), 0u);
}

TEST_F(MapperTest, ResetOfAnEmptyMapLeavesTheControlAndASecondHookIsRefused) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  fTree->AddChild(nullptr);
  fMapper->Reset();
  EXPECT_EQ(fTree->GetRootNodeCount(), 1u);
  EXPECT_THROW(Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get()), EInvalidOperation);
  fMapper->Dispose();
  EXPECT_FALSE(fTree->OnFreeNode);
}

TEST_F(MapperTest, ViewStatesComeFromTheControl) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto shown = Element("shown"), hidden = Element("hidden"), absent = Element("absent");
  PVirtualNode node = Show(shown);
  PVirtualNode hiddenNode = Show(hidden);
  fTree->SetFiltered(hiddenNode, true);
  fTree->SetCheckType(node, TCheckType::ctCheckBox);
  fTree->SetCheckState(node, TCheckState::csCheckedNormal);
  fTree->SetSelected(node, true);
  using S = TViewState;
  EXPECT_TRUE(fMapper->GetStateInView(shown, S::vsSelected));
  EXPECT_TRUE(fMapper->GetStateInView(shown, S::vsChecked));
  EXPECT_FALSE(fMapper->GetStateInView(shown, S::vsExpanded));
  EXPECT_TRUE(fMapper->GetStateInView(hidden, S::vsVisible));
  fTree->SetCheckType(hiddenNode, TCheckType::ctCheckBox);
  fTree->SetCheckState(hiddenNode, TCheckState::csCheckedDisabled);
  EXPECT_FALSE(fMapper->GetStateInView(hidden, S::vsChecked));
  // An element without a node is expandable and nothing else.
  EXPECT_TRUE(fMapper->GetStateInView(absent, S::vsExpandable));
  for (S s : {S::vsSelected, S::vsExpanded, S::vsVisible, S::vsChecked, S::vsInitialized})
    EXPECT_FALSE(fMapper->GetStateInView(absent, s));
}

TEST_F(MapperTest, ShortcutsReachTheCommandTarget) {
  fMapper = Make<TFolderDataTreeNodeMapper<IMetaDataFormatter>>(fTree.get());
  auto target = Make<TCommandTarget>();
  auto events = Make<TVTCommonEvents>(fTree.get(), target.Get(), nullptr);
  using A = TShellAction;
  // Paste needs no selection; the others do.
  EXPECT_TRUE(events->KeyDown(Qt::Key_V, Qt::ControlModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_C, Qt::ControlModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_Delete, Qt::NoModifier));
  fTree->SetSelected(Show(Element("file.txt")), true);
  EXPECT_TRUE(events->KeyDown(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Delete, Qt::ShiftModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Return, Qt::AltModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier));
  EXPECT_EQ(target->Commands,
            (std::vector<A>{A::saPaste, A::saCopy, A::saDeleteNoUndo, A::saDelete, A::saProperties, A::saDefault}));
  target->Commands.clear();
  fOptions->SetReadOnlyMode(true);
  EXPECT_FALSE(events->KeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_FALSE(events->KeyDown(Qt::Key_X, Qt::ControlModifier));
  EXPECT_TRUE(events->KeyDown(Qt::Key_C, Qt::ControlModifier));
  EXPECT_EQ(target->Commands, std::vector<A>{A::saCopy});
  fOptions->SetReadOnlyMode(false);
  // Roots are never renamed in place; incremental search ignores case and compares the typed part.
  auto root = Make<TTestElement>(fRoot.Get(), nullptr, "Documents");
  root->ChangeFolderStatesInterlocked({TFolderState::fsIsRoot}, {});
  PVirtualNode rootNode = Show(Ref<IMetaDataFormatter>(root));
  EXPECT_FALSE(events->Editing(rootNode, 0));
  EXPECT_EQ(events->IncrementalSearch(rootNode, "docum"), 0);
  EXPECT_NE(events->IncrementalSearch(rootNode, "dz"), 0);
  events->Dispose();
}

TEST_F(MapperTest, StripedRowsAlternateTheBaseColourWithALightenedScrollBarColour) {
  const TColor window = ColorToRGB(static_cast<TColor>(0xFF000000u));
  auto lighter = [&](int pStep) { return TColorHelper::IncreaseRgbValues(window, pStep, pStep, pStep); };
  EXPECT_EQ(GetAlternatingRowColor(0, 0x123456), 0x123456);
  EXPECT_EQ(GetAlternatingRowColor(2, 0x123456), 0x123456);
  fOptions->SetUIStyle(TUIStyle::Light);
  EXPECT_EQ(GetAlternatingRowColor(1, 0x123456), lighter(38));
  fOptions->SetUIStyle(TUIStyle::Dark);
  EXPECT_EQ(GetAlternatingRowColor(1, 0x123456), lighter(10));
}
