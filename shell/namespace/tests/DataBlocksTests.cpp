#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/Kiv.Shell.DataObject.h"
#include "shell/namespace/Kiv.Shell.DesktopFolder.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"

#include <fstream>
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/Shell_Win32.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kiv;
using V = std::vector<std::string>;

namespace {

// A descriptor block of pSize-byte descriptors whose names are given as raw bytes.
std::vector<uint8_t> DescriptorBlock(uint32_t pCount, size_t pSize, const std::vector<std::vector<uint8_t>>& pNames) {
  std::vector<uint8_t> block(4 + pNames.size() * pSize, 0);
  std::memcpy(block.data(), &pCount, 4);
  for (size_t i = 0; i < pNames.size(); ++i)
    std::memcpy(block.data() + 4 + i * pSize + 72, pNames[i].data(), pNames[i].size());
  return block;
}

std::vector<uint8_t> Wide(const std::u16string& s) {
  std::vector<uint8_t> b;
  for (char16_t c : s) b.insert(b.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  return b;
}

} // namespace

TEST(DataBlocksTest, DropFilesRoundTrip) {
  V files{"/tmp/a b.txt", "/tmp/Ünïcødé €.doc", "/x"};
  std::vector<uint8_t> block = CreateDropFilesBlock(files);
  EXPECT_EQ(block[0], 20);
  EXPECT_EQ(block[16], 1) << "wide names";
  EXPECT_EQ(GetFilesFromHDrop(block), files);
  EXPECT_TRUE(GetFilesFromHDrop(CreateDropFilesBlock({})).empty());
  EXPECT_TRUE(GetFilesFromHDrop({1, 2, 3}).empty()) << "a block shorter than its header";
}

TEST(DataBlocksTest, DataObjectsCarryFilesAsUriListsAndReadDescriptors) {
  TShellTestHome home;
  const V files{home.Path("Docs"), home.Path("Docs") + "/a b#%.txt"};
  auto data = Make<TKivDataObject>();
  Ref<IKivDataObject> object(data.Get());
  TKivDataObjects::SetDropFilesOnDataObject(files, object);
  const std::string list = object->GetData("text/uri-list");
  EXPECT_NE(list.find("/a%20b%23%25.txt\r\n"), std::string::npos) << list;
  EXPECT_EQ(TKivDataObjects::GetFileNamesFromDataObject(object), files);
  std::vector<Ref<IItemIdList>> items = TKivDataObjects::GetItemIdListsFromDataObject(object);
  ASSERT_EQ(items.size(), 1u) << "the missing file names no item";
  EXPECT_EQ(items[0]->Path(), files[0]);

  // Comments and other schemes are no local files.
  object->SetData("text/uri-list", "# dragged\r\nhttps://example.org/x\r\nfile:///tmp/y\r\n\r\n");
  EXPECT_EQ(TKivDataObjects::GetFileNamesFromDataObject(object), V{"/tmp/y"});

  // Without a URI list, the descriptors of a Windows program, wide ones first.
  auto windows = Make<TKivDataObject>();
  auto bytes = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  windows->SetData("FileGroupDescriptor", bytes(DescriptorBlock(1, 332, {{'o', 'l', 'd'}})));
  EXPECT_EQ(TKivDataObjects::GetFileNamesFromDataObject(Ref<IKivDataObject>(windows.Get())), V{"old"});
  windows->SetData("application/x-qt-windows-mime;value=\"FileGroupDescriptorW\"",
                   bytes(DescriptorBlock(1, 592, {Wide(u"mail.msg")})));
  EXPECT_EQ(TKivDataObjects::GetFileNamesFromDataObject(Ref<IKivDataObject>(windows.Get())), V{"mail.msg"});
  EXPECT_TRUE(TKivDataObjects::GetFileNamesFromDataObject(nullptr).empty());
  EXPECT_TRUE(TKivDataObjects::GetItemIdListsFromDataObject(Ref<IKivDataObject>(windows.Get())).empty());
}

TEST(DataBlocksTest, TheDesktopFolderHandsOutThePreparedDataObject) {
  TShellTestHome home;
  std::ofstream(home.Path("Desktop/todo.txt")) << "x";
  auto desktop = Make<TKivDesktopFolder>();
  EXPECT_TRUE(desktop->Desktop()->IsSpecialFolder(TKivShellFolder::SF_DESKTOP));
  bool listed = false;
  for (const Ref<IItemIdList>& item : desktop->EnumObjects({TKivShellShowOption::soShowFiles}))
    listed |= item->Path() == home.Path("Desktop/todo.txt");
  EXPECT_TRUE(listed);
  Ref<IItemIdList> docs = desktop->ParseDisplayName(home.Path("Docs"));
  ASSERT_TRUE(docs);
  EXPECT_EQ(desktop->ParseDisplayName(""), nullptr);
  EXPECT_EQ(desktop->GetDisplayNameOf(docs, TItemIdListDisplayNameFormat::dnfPath), home.Path("Docs"));
  Ref<IItemIdList> todo = desktop->ParseDisplayName(home.Path("Desktop/todo.txt"));
  EXPECT_EQ(desktop->GetAttributesOf({docs}, sfAttr::Folder | sfAttr::FileSystem), sfAttr::Folder | sfAttr::FileSystem);
  EXPECT_EQ(desktop->GetAttributesOf({docs, todo}, sfAttr::Folder | sfAttr::FileSystem), sfAttr::FileSystem);
  EXPECT_EQ(TKivDataObjects::GetFileNamesFromDataObject(desktop->GetDataObjectOf({docs, todo})),
            (V{home.Path("Docs"), home.Path("Desktop/todo.txt")}));

  Ref<IKivDataObject> prepared(Make<TKivDataObject>().Get());
  auto sharing = Make<TKivDesktopFolder>(prepared);
  EXPECT_EQ(sharing->GetDataObjectOf({docs}).Get(), prepared.Get());
}

TEST(DataBlocksTest, FileGroupDescriptors) {
  EXPECT_EQ(FileGroupDescriptorNamesW(DescriptorBlock(2, 592, {Wide(u"a.txt"), Wide(u"Ü€.doc")})),
            (V{"a.txt", "Ü€.doc"}));
  EXPECT_TRUE(FileGroupDescriptorNamesW(DescriptorBlock(0, 592, {})).empty());
  EXPECT_EQ(FileGroupDescriptorNamesW(DescriptorBlock(5, 592, {Wide(u"only")})), V{"only"})
      << "a count past the block reads what is there";
  EXPECT_EQ(FileGroupDescriptorNamesA(DescriptorBlock(1, 332, {{'a', 0x80, 0xE9}})), V{"a€é"});
  EXPECT_TRUE(FileGroupDescriptorNamesA({}).empty());
  EXPECT_TRUE(IsIntResource(0xFFFF));
  EXPECT_FALSE(IsIntResource(0x10000));
}

TEST(DataBlocksTest, CommandsOnItemsAndSpecialFolderFallbacks) {
  TShellTestHome home;
  Ref<IItemIdList> docs = TKivItemIdList::Parse(home.Path("Docs"));
  EXPECT_TRUE(CanInvokeCommandOnItems(docs, true));
  EXPECT_FALSE(CanInvokeCommandOnItems(nullptr, false));
  EXPECT_EQ(GetSpecialFolderPath(TKivShellFolder::SF_PERSONAL), home.Path("Docs"));
  EXPECT_EQ(GetSpecialFolderPath(TKivShellFolder::SF_PROGRAM_FILESX86),
            GetSpecialFolderPath(TKivShellFolder::SF_PROGRAM_FILES));
  EXPECT_EQ(GetSpecialFolderPath(TKivShellFolder::SF_APPDATA), home.Path(".config"));
}
