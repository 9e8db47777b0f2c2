#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/Kiv.Shell.DataObject.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/KivItemIdListCollection.h"
#include "shell/namespace/tests/ProgramHooks.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kiv;

namespace {

class CollectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    fHome.MakeFile("Docs/A/x.txt");
    fHome.MakeFile("Docs/B/y.txt");
    fHome.MakeFile("Docs/B/z.doc");
  }
  std::string P(const std::string& pRelative) { return fHome.Path(pRelative); }

  TShellTestHome fHome;
  TProgramHooks fHooks;
};

} // namespace

TEST_F(CollectionTest, AddingAndReading) {
  auto c = Make<TItemIdListCollection>();
  c->Add(P("Docs/A/*"));
  c->Add(P("gone"));
  c->AddStrings({P("Docs/B/y.txt")});
  ASSERT_EQ(c->Count(), 2) << "a path that names nothing adds nothing";
  EXPECT_EQ(c->GetItem(0)->Path(), P("Docs/A"));
  EXPECT_THROW(c->GetItem(2), EArgumentOutOfRangeException);
  EXPECT_THROW(c->GetItem(-1), EArgumentOutOfRangeException);
  EXPECT_EQ(c->ToString(), P("Docs/A") + "\r\n" + P("Docs/B/y.txt"));

  auto relative = Make<TItemIdListCollection>(TKivItemIdList::Parse(P("Docs/B")));
  relative->Add("z.doc");
  ASSERT_EQ(relative->Count(), 1);
  EXPECT_EQ(relative->GetItem(0)->Depth(), 1) << "kept relative to the base folder";
  relative->InvokeAction(TShellAction::saDefault);
  ASSERT_EQ(fHooks.Launched.size(), 1u);
  EXPECT_EQ(fHooks.Launched[0].back(), P("Docs/B/z.doc")) << "a command runs on the absolute item";
}

TEST_F(CollectionTest, ShellItemArraysAndDataObjects) {
  EXPECT_THROW(Make<TItemIdListCollection>()->GetShellItemArray(), EArgumentException);
  auto c = Make<TItemIdListCollection>();
  c->AddStrings({P("Docs/A"), P("Docs/B/y.txt"), P("Docs/B/z.doc")});
  Ref<TShellItemArray> array = c->GetShellItemArray();
  ASSERT_EQ(array->GetCount(), 3);
  EXPECT_EQ(array->GetItemAt(3), nullptr);
  EXPECT_EQ(array->GetAttributes(sfAttr::Folder, false), sfAttr::Folder) << "one is a folder";
  EXPECT_EQ(array->GetAttributes(sfAttr::Folder, true), 0u) << "not all are";
  EXPECT_EQ(array->GetAttributes(sfAttr::FileSystem, true), sfAttr::FileSystem);
  // The enumeration: two, skip one, then nothing; a clone and a reset start over.
  EXPECT_EQ(array->Next(2).size(), 2u);
  array->Skip(1);
  EXPECT_TRUE(array->Next(1).empty());
  EXPECT_EQ(array->Clone()->Next(5).size(), 3u);
  array->Reset();
  std::vector<Ref<IShellItem>> first = array->Next(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->GetDisplayName(TShellNameForm::snFileSysPath), P("Docs/A"));

  auto back = Make<TItemIdListCollection>(*array);
  EXPECT_EQ(back->ToString(), c->ToString());

  auto data = Make<TKivDataObject>();
  TKivDataObjects::SetDropFilesOnDataObject({P("Docs/B/z.doc"), P("Docs/A")}, Ref<IKivDataObject>(data.Get()));
  auto dropped = Make<TItemIdListCollection>(Ref<IKivDataObject>(data.Get()));
  EXPECT_EQ(dropped->ToString(), P("Docs/B/z.doc") + "\r\n" + P("Docs/A"));
}

TEST_F(CollectionTest, CommonAncestorAndParents) {
  auto c = Make<TItemIdListCollection>();
  EXPECT_FALSE(c->GetLongestCommonAncestor());
  c->AddStrings({P("Docs/A/x.txt"), P("Docs/B/y.txt")});
  EXPECT_EQ(c->GetLongestCommonAncestor()->Path(), P("Docs"));
  EXPECT_FALSE(c->HaveSameParent());
  EXPECT_FALSE(c->HasMixedExtensions());
  c->Add(P("Docs/B/z.doc"));
  EXPECT_TRUE(c->HasMixedExtensions());

  auto same = Make<TItemIdListCollection>();
  same->AddStrings({P("Docs/B/y.txt"), P("Docs/B/z.doc")});
  EXPECT_TRUE(same->HaveSameParent());
  EXPECT_EQ(same->GetLongestCommonAncestor()->Path(), P("Docs/B"));

  auto deep = Make<TItemIdListCollection>();
  deep->AddStrings({P("Docs/A/x.txt"), P("Docs")});
  EXPECT_EQ(deep->GetLongestCommonAncestor()->Path(), fHome.Home()) << "a member that is itself the ancestor";
}

TEST_F(CollectionTest, CommandsOnEachMemberOrOnce) {
  auto c = Make<TItemIdListCollection>();
  c->InvokeAction(TShellAction::saDefault);
  EXPECT_TRUE(fHooks.Launched.empty()) << "an empty collection does nothing";

  c->AddStrings({P("Docs/B/y.txt"), P("Docs/B/z.doc")});
  c->InvokeAction(TShellAction::saDefault);
  EXPECT_EQ(fHooks.Launched.size(), 2u);
  c->InvokeAction(TShellAction::saOpenCommandPrompt);
  EXPECT_EQ(fHooks.Launched.size(), 3u) << "one prompt for members of one folder";
  EXPECT_EQ(fHooks.LaunchDirs.back(), P("Docs/B"));
  c->InvokeAction(TShellAction::saCopyPath);
  EXPECT_EQ(fHooks.Clipboard, c->ToString());
  EXPECT_THROW(c->InvokeAction(TShellAction::saProperties), ECorvanelError);

  TShellCommand del(TShellAction::saDeleteNoUndo);
  c->InvokeCommand(del);
  EXPECT_FALSE(std::filesystem::exists(P("Docs/B/y.txt")));
  EXPECT_FALSE(std::filesystem::exists(P("Docs/B/z.doc")));
  EXPECT_TRUE(std::filesystem::exists(P("Docs/A/x.txt")));
}

TEST_F(CollectionTest, CopyAndCutPutEveryMemberOnTheClipboardAtOnce) {
  std::vector<std::vector<std::string>> written;
  std::vector<bool> cuts;
  TCorvanel::SetFileClipboardWriter([&](const std::vector<std::string>& pPaths, bool pCut) {
    written.push_back(pPaths);
    cuts.push_back(pCut);
    return true;
  });
  auto c = Make<TItemIdListCollection>(TKivItemIdList::Parse(P("Docs/B")));
  c->Add("y.txt");
  c->Add(P("Docs/A/x.txt"));
  c->InvokeAction(TShellAction::saCopy);
  c->InvokeAction(TShellAction::saCut);
  TKivItemIdList::Parse(P("Docs/B/z.doc"))->InvokeCommand(TShellCommand(TShellAction::saCopy));
  const std::vector<std::string> both{P("Docs/B/y.txt"), P("Docs/A/x.txt")};
  EXPECT_EQ(written, (std::vector<std::vector<std::string>>{both, both, {P("Docs/B/z.doc")}}));
  EXPECT_EQ(cuts, (std::vector<bool>{false, true, false}));
  // A copy into a folder is no clipboard command: each member is copied there.
  c->InvokeCommand(TShellCommand::Create(TShellAction::saCopy, P("Docs")));
  EXPECT_TRUE(std::filesystem::exists(P("Docs/y.txt")));
  EXPECT_TRUE(std::filesystem::exists(P("Docs/x.txt")));
  EXPECT_TRUE(std::filesystem::exists(P("Docs/A/x.txt")));
  // Without a file clipboard the command fails instead of doing nothing.
  TCorvanel::SetFileClipboardWriter(nullptr);
  EXPECT_THROW(c->InvokeAction(TShellAction::saCopy), ECorvanelError);
  EXPECT_EQ(written.size(), 3u);
}
