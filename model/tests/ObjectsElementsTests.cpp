/*
 * Exercises the elements of the tree through TTestElement: paths, counts and sizes, folder states,
 * hint text, images and cached values. A fixture builds a small tree of root, top and sub; the
 * tests steer it by setting fields on the root or the elements and then read the result back
 * through the public getters. The root's path, states and supplier decide much of what an element
 * answers, so several tests change them halfway and ask the same element again. Process-wide
 * options and image lookups are also replaced by some tests.
 */
#include "testsupport/Kiv.Test.Objects.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace objects_test;
using V = TViewType;
using H = THierarchicalObjectType;

class ObjectsElementsTest : public ::testing::Test {
protected:
  // The nameless top gets fsIsRoot before sub is attached to it. It stands for the root itself,
  // which is why its path is the root's "/data/" and sub's path continues from there.
  void SetUp() override {
    EnsureIntermediateValueSupplier();
    top = Make<TTestElement>(root.Get(), nullptr, "");
    top->ChangeFolderStatesInterlocked({TFolderState::fsIsRoot}, {});
    sub = Make<TTestElement>(root.Get(), Ref<IHierarchicalElement>(top), "sub");
  }
  // The child is disposed before its parent, and both while the root they were created with still
  // exists.
  void TearDown() override {
    sub->Dispose();
    top->Dispose();
  }
  // Initialised with the fixture, so root.Get() is valid in SetUp. Declared before the elements,
  // it is also released after them.
  Ref<TTestRoot> root = Make<TTestRoot>();
  Ref<TTestElement> top, sub;
};

TEST_F(ObjectsElementsTest, PathsComeFromTheRootAndTheParents) {
  EXPECT_EQ("/data/", top->GetFullPath());
  EXPECT_EQ("/data/sub/", sub->GetFullPath());
  auto file = Make<TTestElement>(root.Get(), Ref<IHierarchicalElement>(sub), "a.txt", H::htFile);
  EXPECT_EQ("/data/sub/a.txt", file->GetFullPath());
  // A file collection adds nothing to the path: it answers the folder of its parent, and "[Files]"
  // does not show up.
  auto files = Make<TTestElement>(root.Get(), Ref<IHierarchicalElement>(sub), "[Files]", H::htFileCollection);
  EXPECT_EQ("/data/sub/", files->GetFullPath());
  // A cached full path wins; a root path ending with "*" stays as it is.
  sub->SetValue(VT(V::vt_FullPath), TVariant(std::string("/elsewhere/sub/")));
  EXPECT_EQ("/elsewhere/sub/", sub->GetFullPath());
  root->Path = "/data/*";
  EXPECT_EQ("/data/*", top->GetFullPath());
  // The root element without a name shows the root's display path.
  root->Supply = [](const Ref<IMetaDataFormatter>&, const TMetaData&, bool&) { return TVariant::Null(); };
  EXPECT_EQ("", top->GetObjectName());
  EXPECT_EQ(Ref<IHierarchicalElement>(top), sub->GetParent());
}

TEST_F(ObjectsElementsTest, LongSourcePathsMarkTheElement) {
  // The path is one slash plus length - 1 letters, so it has exactly 259 or 260 characters. The
  // mark starts at 260.
  for (size_t length : {259u, 260u}) {
    auto item = Make<TTestItem>();
    item->FullPath = "/" + std::string(length - 1, 'x');
    auto element = Make<TTestElement>(root.Get(), nullptr, "e");
    element->AssignFrom(Ref<IHierarchicalBase>(item));
    EXPECT_EQ(length >= 260, element->GetFolderState().Contains(TFolderState::fsContainsLongPaths)) << length;
  }
}

TEST_F(ObjectsElementsTest, AssignFromTakesCountsAndCompression) {
  auto item = Make<TTestItem>();
  // With these attribute bits the element reports compr_yes. The counts are taken over from the
  // item as they are.
  item->Attributes = TAttributes(0x810);
  item->Files = 12;
  item->Folders = 3;
  sub->AssignFrom(Ref<IHierarchicalBase>(item));
  EXPECT_EQ(12, sub->GetFilesBelow());
  EXPECT_EQ(3, sub->GetFoldersBelow());
  EXPECT_EQ((TCompressionStates{TCompressionState::compr_yes}), sub->GetCompression());
}

TEST_F(ObjectsElementsTest, AddAndSubtractSizesSkipExcludedColumns) {
  auto child = Make<TTestElement>(root.Get(), nullptr, "c");
  child->SetSizes(100, 4096);
  child->SetCounts(5, 2);
  child->SetCompressionStates({TCompressionState::compr_yes});
  sub->SetCompressionStates({TCompressionState::compr_no});
  // The set names columns to leave out. The child's 5 files are skipped, while its size,
  // allocation and 2 folders are added.
  sub->AddSizes(Ref<IMetaDataFormatter>(child), {VT(V::vt_Files)});
  EXPECT_EQ(100, sub->GetSize());
  EXPECT_EQ(4096, sub->GetAllocated());
  EXPECT_EQ(0, sub->GetFilesBelow());
  EXPECT_EQ(2, sub->GetFoldersBelow());
  // Adding merges the child's compr_yes into sub's compr_no, which gives two bits, mask 3.
  EXPECT_EQ(3u, sub->GetCompression().Mask()); // both states below
  // Nothing is excluded now: size 200, allocated 8192, files 5, folders 4. The subtraction then
  // takes off 100, 5 and 2 but leaves allocated at 8192.
  sub->AddSizes(Ref<IMetaDataFormatter>(child), {});
  sub->SubSizes(Ref<IMetaDataFormatter>(child), {VT(V::vt_Allocated)});
  EXPECT_EQ(100, sub->GetSize());
  EXPECT_EQ(8192, sub->GetAllocated());
  EXPECT_EQ(0, sub->GetFilesBelow());
  EXPECT_EQ(2, sub->GetFoldersBelow());
  EXPECT_EQ(3u, sub->GetCompression().Mask()); // subtraction leaves the states
}

TEST_F(ObjectsElementsTest, AnElementWithoutChildrenEnumeratesNothing) {
  auto future = sub->GetEnumeratorFiltered(TRecursionLevel::Full());
  // The future is already finished when it is handed out, so reading its value does not wait.
  EXPECT_EQ(TTaskStatus::Completed, future->GetStatus());
  EXPECT_FALSE(future->GetValue()->MoveNext());
}

TEST_F(ObjectsElementsTest, FolderStatesChangeAtomically) {
  EXPECT_TRUE(sub->ChangeFolderStatesInterlocked({TFolderState::fsScanning, TFolderState::fsRemoving}, {}));
  // The result tells whether the set changed. fsScanning is already in it, so this call returns
  // false, and the removal below returns true again.
  EXPECT_FALSE(sub->ChangeFolderStatesInterlocked({TFolderState::fsScanning}, {}));
  EXPECT_TRUE(sub->ChangeFolderStatesInterlocked({}, {TFolderState::fsScanning}));
  EXPECT_EQ((TFolderStates{TFolderState::fsRemoving}), sub->GetFolderState());
}

TEST_F(ObjectsElementsTest, SizeDifferenceCarriesAPlusOnlyForShownGrowth) {
  TScopedOptions options;
  TSizeFormat format = TSizeFormat::Create(TSizeUnit::suMega, 0, TIncludeUnit::iuSizeValues);
  // The expected texts come from the same formatter, so the cases test the sign and not the number
  // format.
  std::string mega = format.Format(1048576);
  // A plus needs a positive change and a root that is compared but not comparing. A negative
  // change keeps the formatter's own text, and a root without states gets no plus.
  struct TCase {
    int64_t Change;
    TRootStates States;
    std::string Expected;
  } cases[] = {
      {1048576, {TRootState::rsCompared}, "+" + mega},
      {-1048576, {TRootState::rsCompared}, format.Format(-1048576)},
      {1048576, {TRootState::rsCompared, TRootState::rsComparing}, mega},
      {1048576, {}, mega},
  };
  for (const TCase& c : cases) {
    root->SetStates(c.States);
    sub->SizeChange = c.Change;
    EXPECT_EQ(c.Expected, sub->FormatSizeDifference(format)) << c.Change;
  }
  // With a count column chosen for percent, the change is no longer written as a size: 1200
  // becomes "+", the formatted number and the column's display name.
  options->DefaultViewTypeForPercent = VT(V::vt_Files);
  root->SetStates({TRootState::rsCompared});
  sub->SizeChange = 1200;
  EXPECT_EQ("+" + TSizeFormat::FormatNumber(1200, "") + " " + TViewTypeHelper::GetDisplayName(V::vt_Files),
            sub->FormatSizeDifference(TSizeFormat::Create(TSizeUnit::suAuto, 0, TIncludeUnit::iuAlways)));
}

TEST_F(ObjectsElementsTest, HintListsTheColumnsThatApply) {
  TScopedOptions options;
  options->ColumnTitles[V::vt_Folders] = "Folders";
  options->ColumnTitles[V::vt_Percent] = "Percent";
  options->ColumnTitles[V::vt_LongHintText] = "Hint";
  auto files = Make<TTestElement>(root.Get(), Ref<IHierarchicalElement>(sub), "[Files]", H::htFileCollection);
  // All three elements get the same texts, so a line missing from one hint is due to the kind of
  // element. The root element drops Percent, the file collection drops Folders.
  for (auto* e : {top.Get(), sub.Get(), files.Get()}) {
    e->Texts[V::vt_Folders] = "7";
    e->Texts[V::vt_Percent] = "50 %";
  }
  std::string rootHint = top->GetHintText(), folderHint = sub->GetHintText(), filesHint = files->GetHintText();
  EXPECT_EQ(std::string::npos, rootHint.find("Percent"));
  EXPECT_NE(std::string::npos, folderHint.find(FormatHintLine("Percent", "50 %")));
  EXPECT_NE(std::string::npos, folderHint.find("Folders: 7"));
  EXPECT_EQ(std::string::npos, filesHint.find("Folders"));
  EXPECT_FALSE(folderHint.ends_with("\r\n"));
  sub->Texts[V::vt_Error] = "Access is denied.";
  // Position 0 means the error line comes before the others.
  EXPECT_EQ(0u, sub->GetHintText().find(FormatHintLine("ERROR: ", "Access is denied.")));
  // A folder's "D" says nothing: the line names only the other letters, or is left out.
  options->ColumnTitles[V::vt_Attributes] = "Attributes";
  for (const auto& [letters, line] : {std::pair{"D", ""}, std::pair{"HD", "Attributes: H"}}) {
    top->Texts[V::vt_Attributes] = letters;
    const std::string hint = top->GetHintText();
    EXPECT_EQ(hint.find("Attributes: D"), std::string::npos) << hint;
    // An empty expected line stands for no attributes line at all, as with "D" alone. "HD" must
    // leave "Attributes: H".
    if (*line) {
      EXPECT_NE(hint.find(line), std::string::npos) << hint;
    } else {
      EXPECT_EQ(hint.find("Attributes"), std::string::npos) << hint;
    }
  }
}

TEST_F(ObjectsElementsTest, FreeSpaceIsShownWhereItDiffersFromTheRoot) {
  // Gives the root the same 500 as the elements. The root element shows its free space regardless,
  // 500 of 1000 being 50 %, while sub stays silent until its value becomes 200.
  root->VolumeValues[2] = 500;
  for (auto* e : {top.Get(), sub.Get()}) {
    e->FreeSpace = 500;
    e->Capacity = 1000;
  }
  EXPECT_NE(std::string::npos, top->GetHintText().find("Free Space: "));
  EXPECT_NE(std::string::npos, top->GetHintText().find("(50 %)"));
  EXPECT_EQ(std::string::npos, sub->GetHintText().find("Free Space"));
  sub->FreeSpace = 200; // another volume mounted below
  EXPECT_NE(std::string::npos, sub->GetHintText().find("Free Space"));
}

TEST_F(ObjectsElementsTest, ImagesAndOverlays) {
  // The callback answers 3 for folders and 8 for the rest, so the 3 below shows that sub is looked
  // up as a folder. The empty Install at the end removes the callback again.
  TShellFileTypeInformation::Install({[](H pKind, const std::string&) { return pKind == H::htFolder ? 3 : 8; }, nullptr});
  root->SetStates({TRootState::rsPreviousState});
  auto image = QueryObject<IImageProvider>(Ref<IHierarchicalObject>(sub));
  ASSERT_TRUE(image);
  EXPECT_EQ(3, image->GetImage(TImageKind::ikNormal));
  root->SetStates({});
  // A cached image index goes before the lookup by type.
  sub->SetValue(VT(V::vt_ImageIndex), TVariant(11));
  EXPECT_EQ(11, image->GetImage(TImageKind::ikNormal));
  sub->SetAttributesValue(0x410);
  EXPECT_EQ(1, image->GetImage(TImageKind::ikOverlay));
  sub->SetAttributesValue(0x610); // a sparse reparse point is no link
  EXPECT_EQ(-1, image->GetImage(TImageKind::ikOverlay));
  EXPECT_EQ(-1, image->GetImage(TImageKind::ikState));
  TShellFileTypeInformation::Install({});
}

TEST_F(ObjectsElementsTest, CachedAndSupplierValues) {
  TVariant value;
  EXPECT_FALSE(sub->TryGetCachedValue(VT(V::vt_Owner), value));
  sub->SetValue(VT(V::vt_Owner), TVariant(std::string("carol")));
  EXPECT_TRUE(sub->TryGetCachedValue(VT(V::vt_Owner), value));
  EXPECT_EQ(TVariant(std::string("carol")), value);
  // This column was not set here: the answer is derived from the element's path.
  EXPECT_EQ("/data/sub/", sub->GetVariantValue(VT(V::vt_DisplayPath)).AsString());
  // Unknown dates of elements come from the cache.
  sub->SetValue(VT(V::vt_LastChange), TVariant::FileTime(1234));
  EXPECT_EQ(1234u, sub->GetLastChangeDate().Date);
}

// The nodes of the size tree build on these classes; what the bases add must stay small.
TEST(ObjectsElementsSize, ContainerElementStaysLean) {
  // Memory grows with the number of nodes, so a field added to a base is paid for many times. On
  // failure the message gives the actual size.
  EXPECT_LE(sizeof(TContainerHierarchicalElement), 160u) << sizeof(TContainerHierarchicalElement);
}

} // namespace
} // namespace kiv
