/*
 * Checks how a root finds or creates elements by path, how full paths are put together, and where
 * an enumerator may start. Lookups go through FindElementByPath, which takes a full path, the
 * wanted types, a create flag and an optional start element. How names compare depends on the form
 * of the root's path: exact for local paths with slashes, without regard to case for the Windows
 * form, and with decoding for URLs. The last test follows a column request from a node to its
 * root.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Nodes.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;

// The members are initialised in the order they are declared, and each needs the one before it:
// the fixture gives the root folder, which gets "a", which gets "b". Reordering them would use a
// member before it exists.
class NodesFind : public ::testing::Test {
protected:
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> a = SubFolder(root, "a");
  Ref<TCustomFolderData> b = SubFolder(a, "b");

  // By default this looks for folders, starts at the root and creates nothing. The create flag
  // comes last here but second in FindElementByPath.
  Ref<IHierarchicalObject> Find(const std::string& pPath, THierarchicalObjectTypes pTypes = {H::htFolder},
                                Ref<IHierarchicalElement> pStart = nullptr, bool pCreate = false) {
    return fixture.Root->FindElementByPath(pPath, pCreate, pTypes, pStart);
  }
};

TEST_F(NodesFind, FindsByPathWithOrWithoutTrailingDelimiter) {
  EXPECT_EQ(Find("/data/a/b"), b);
  EXPECT_EQ(Find("/data/a/b/"), b);
  EXPECT_EQ(Find("/data"), root);
  // The path stays absolute even when a start element is given, and the start itself is a valid
  // answer, as the next two lines show.
  EXPECT_EQ(Find("/data/a/b", {H::htFolder}, Ref<IHierarchicalElement>(a)), b);
  EXPECT_EQ(Find("/data/a", {H::htFolder}, Ref<IHierarchicalElement>(a)), a);
  EXPECT_EQ(Find("/data/a/", {H::htFolder}, Ref<IHierarchicalElement>(a)), a);
}

TEST_F(NodesFind, UnknownAboveOrElsewhereGivesNone) {
  EXPECT_EQ(Find("/data/a/missing"), nullptr);
  // A start element limits the search to itself and what lies below it, so its ancestor "/data" is
  // not found from "b".
  EXPECT_EQ(Find("/data", {H::htFolder}, Ref<IHierarchicalElement>(b)), nullptr);
  EXPECT_EQ(Find("/other/a"), nullptr);
  // Sharing leading characters is not enough: "/dataa" begins with "/data" but names another
  // folder.
  EXPECT_EQ(Find("/dataa"), nullptr);
  EXPECT_EQ(Find("https://host/data/a"), nullptr);
  // The path exists, but only as a folder, so the type filter turns it away.
  EXPECT_EQ(Find("/data/a/b", {H::htFile}), nullptr);
}

TEST_F(NodesFind, LocalPathsCompareExactly) {
  // Creating "A" next to "a" must give a second folder; a comparison that ignored case would
  // return the existing one.
  Ref<TCustomFolderData> upper = SubFolder(root, "A");
  EXPECT_NE(upper, a);
  EXPECT_EQ(Find("/data/A"), upper);
  EXPECT_EQ(Find("/data/a"), a);
  EXPECT_EQ(Find("/DATA/a"), nullptr);
}

TEST_F(NodesFind, FileCollectionAndCreation) {
  a->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(1, 1)));
  // The path names the folder and the type picks its files node, so the result has to be the node
  // the folder itself reports.
  Ref<IHierarchicalObject> files = Find("/data/a", {H::htFileCollection}, nullptr, true);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->GetHierarchicalObjectType(), H::htFileCollection);
  EXPECT_EQ(files, a->GetFilesNode());

  // Two levels are missing and both are created. With "a" and "b" already there, the root then
  // counts 4 folders.
  Ref<IHierarchicalObject> created = Find("/data/a/b/new/deeper", {H::htFolder}, nullptr, true);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->GetFullPath(), "/data/a/b/new/deeper/");
  EXPECT_EQ(root->GetPlainValue(VT(TViewType::vt_Folders)), 4);
}

TEST(NodesFindUrl, SameProtocolAndHostWithoutCredentialsAndDecoded) {
  TRootFixture fixture("https://host.example/data");
  Ref<TCustomFolderData> sub = SubFolder(fixture.Folder(), "a b");
  auto find = [&](const std::string& pPath) { return fixture.Root->FindElementByPath(pPath, false, {H::htFolder}, nullptr); };
  // User and password are ignored, the host matches in any case and "%20" is decoded to the space
  // in "a b". Another host or protocol, or a bare path, gives nothing.
  EXPECT_EQ(find("https://user:pw@HOST.example/data/a%20b"), sub);
  EXPECT_EQ(find("https://other.example/data/a%20b"), nullptr);
  EXPECT_EQ(find("ftp://host.example/data/a%20b"), nullptr);
  EXPECT_EQ(find("/data/a b"), nullptr);
}

TEST(NodesFullPath, PathUnderTheParentsPathIsTheFullPath) {
  for (const char* rootPath : {"/data", "https://host.example/data"}) {
    SCOPED_TRACE(rootPath);
    TRootFixture fixture(rootPath);
    Ref<TCustomFolderData> root = fixture.Folder();
    Ref<TCustomFolderData> plain = SubFolder(root, "a");
    plain->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(1, 1)));
    Ref<TCustomFolderData> odd = SubFolder(plain, "b %c");
    Ref<IFolderData> files = plain->GetFilesNode();
    ASSERT_TRUE(files);
    // Covers a plain name, a name with a space and a percent sign, and the files node, under a
    // local root and a URL root, since those are the places where joining paths could differ.
    for (const Ref<IFolderData>& node : {Ref<IFolderData>(plain), Ref<IFolderData>(odd), files}) {
      auto* element = dynamic_cast<TBaseHierarchicalElement*>(node.Get());
      ASSERT_TRUE(element);
      EXPECT_EQ(element->GetFullPathUnder(node->GetParent()->GetFullPath()), node->GetFullPath());
    }
    // The root element takes the root's path, whatever it is given.
    EXPECT_EQ(root->GetFullPathUnder("/elsewhere/"), root->GetFullPath());
  }
}

TEST(NodesRootEnumerator, RootElementIsNoStartAndLinksAreNotFollowed) {
  // Registration outlives a single test, so it is done only when nothing is registered yet.
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  kiv::test::TTempDir folder("kiv-nodes-enum");
  std::filesystem::path dir = folder.Path();
  std::filesystem::create_directories(dir / "sub");
  {
    TRootFixture fixture(dir.string());
    // Turns a null enumerator into "none", so that a refused start and a real path can be compared
    // as strings.
    auto pathOf = [](const Ref<IHierarchicalEnumerator>& pEnumerator) {
      return pEnumerator ? pEnumerator->GetFormattedString(VT(TViewType::vt_PathWithoutName)) : std::string("none");
    };
    Ref<IHierarchicalElement> rootElement = fixture.Root->GetHierarchicalObject();
    std::string plain = pathOf(fixture.Root->CreateRootEnumerator({}, nullptr));
    EXPECT_NE(plain, "none");
    // Naming the root element as the start must give the same path as naming no start at all.
    EXPECT_EQ(pathOf(fixture.Root->CreateRootEnumerator({}, rootElement)), plain);
    Ref<TCustomFolderData> sub = SubFolder(fixture.Folder(), "sub");
    EXPECT_NE(pathOf(fixture.Root->CreateRootEnumerator({}, Ref<IHierarchicalElement>(sub))), "none");
    // The attributes are all that changes between the two calls, so they alone turn a usable start
    // into a refused one.
    sub->SetAttributes(TAttributes(0x10 | 0x400));
    EXPECT_EQ(pathOf(fixture.Root->CreateRootEnumerator({}, Ref<IHierarchicalElement>(sub))), "none");
  }
}

TEST(NodesFindWindowsForm, SavedScanPathsIgnoreCase) {
  TRootFixture fixture("C:\\Data");
  Ref<TCustomFolderData> sub = SubFolder(fixture.Folder(), "Music");
  // The delimiter follows the form of the root's path and not the platform the test runs on.
  EXPECT_EQ(fixture.Root->GetPathDelimiter(), "\\");
  EXPECT_EQ(fixture.Root->FindElementByPath("c:\\data\\MUSIC", false, {H::htFolder}, nullptr), sub);
}

} // namespace
} // namespace kiv::nodes_test

namespace kiv::nodes_test {
namespace {

// Nodes hand root columns to the root; a root column the root does not answer must end there.
TEST(NodesRootColumns, UnknownRootColumnsHaveNoValueOnRootAndNodes) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> a = SubFolder(root, "a");
  const TShellColumnId unknown{TKivColumns::RootFormatId(), 105};
  // The node passes the request to its root. If the root passed it back, neither call would
  // return, so both are asked.
  EXPECT_EQ(a->GetFormattedString(unknown), "");
  EXPECT_EQ(fixture.Root->GetFormattedString(unknown), "");
  EXPECT_EQ(a->GetPlainValue(unknown), TPlainValue::None);
  // The counterpart: a column that does have an answer still reaches the caller through the node.
  EXPECT_EQ(a->GetFormattedString(VT(TViewType::vt_PathDelimiter)), "/");
}

} // namespace
} // namespace kiv::nodes_test
