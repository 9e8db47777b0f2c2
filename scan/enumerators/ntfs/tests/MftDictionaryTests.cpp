/*
 * Exercises the in-memory parts of the MFT reader without a volume. The dictionary tests build
 * entries through one helper, file them under parent record numbers and read them back, watching
 * for copies, case-insensitive lookup and the notifications an observer gets. The reader tests
 * call static functions that choose the ring size and decide whether the MFT may be used, then
 * drive the circular buffer list past its capacity. Each test makes its own objects, so they may
 * run in any order.
 */
#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.Reader.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.Root.Dictionaries.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// The default number lets several files share record 100; they still count separately because
// files are filed by parent.
TMftItemData File(int64_t pParent, const std::string& pName, int64_t pNumber = 100) {
  TMftItemData item;
  item.MftHardlinkData.MftUniqueHardlinkData.ParentFRN = pParent;
  item.MftHardlinkData.MftUniqueHardlinkData.Name = pName;
  item.MftHardlinkData.MftCommonHardlinkData.MftRecordNumber = pNumber;
  item.MftFileSizeData.Size = 10;
  return item;
}

class TCountingObserver : public TInterfacedObject, public virtual IObserver<PMftItemData> {
public:
  // Any operation but an add fails the test, so extracting an entry must not report one while this
  // observer is attached.
  void ReceiveNotification(const PMftItemData& pItem, TElementOperation pOperation) override {
    Names.push_back(pItem->Name());
    EXPECT_EQ(pOperation, TElementOperation::tvoAdd);
  }
  std::vector<std::string> Names;
};

TEST(MftDictionaryTest, FilesAreKeptPerParentAndHandedOutAsCopies) {
  TFileDictionary files;
  files.AddFile(File(5, "a"));
  files.AddFile(File(5, "b"));
  files.AddFile(File(7, "c"));
  EXPECT_EQ(files.GetFileCount(), 3u);
  TMftItemDataList five = files.GetFolderFiles(5);
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five[0].Name(), "a");
  EXPECT_EQ(five[1].Name(), "b");
  // Changing the returned list must not reach the dictionary: the next read still gives 10, not
  // 999.
  five[0].MftFileSizeData.Size = 999;
  EXPECT_EQ(files.GetFolderFiles(5)[0].MftFileSizeData.Size, 10);

  // Asking for a folder without files leaves an empty list behind.
  EXPECT_FALSE(files.ContainsKey(9));
  EXPECT_TRUE(files.GetFolderFiles(9).empty());
  EXPECT_TRUE(files.ContainsKey(9));
}

TEST(MftDictionaryTest, ExtractMoveAndRenameFindNamesIgnoringLatinCase) {
  TFileDictionary files;
  auto observer = Make<TCountingObserver>();
  files.GetItemDataObservers()->Attach(observer);
  // The literal is split because a hex escape takes every hex digit after it, so the "e" would
  // otherwise become part of \x9F.
  files.AddFile(File(5, "Stra\xC3\x9F" "e.TXT", 1));
  files.AddFile(File(5, "\xC3\x89t\xC3\xA9", 2));
  files.AddFile(File(5, "\xC3\xA9t\xC3\xA9", 3));

  TMftItemData item;
  EXPECT_TRUE(files.TryExtractFile(5, "STRA\xC3\x9F" "E.txt", item));
  EXPECT_EQ(item.MftRecordNumber(), 1);
  // Two entries of the same name: the last one goes.
  EXPECT_TRUE(files.TryExtractFile(5, "\xC3\xA9T\xC3\x89", item));
  EXPECT_EQ(item.MftRecordNumber(), 3);
  // A failed lookup also resets the output: the parent goes from 5, left by the last extraction,
  // to -1.
  EXPECT_FALSE(files.TryExtractFile(5, "missing", item));
  EXPECT_EQ(item.ParentFRN(), -1);
  EXPECT_EQ(files.GetFileCount(), 1u);

  files.AddFile(File(5, "x", 4));
  // Drops the names of the earlier adds, so the final comparison sees just what the rename and the
  // move report.
  observer->Names.clear();
  EXPECT_TRUE(files.RenameFile(5, "\xC3\x89T\xC3\x89", ""));
  // The entry now stands behind "x", which was added after it, so a rename takes it out and
  // appends it again.
  EXPECT_EQ(files.GetFolderFiles(5).back().Name(), "\xC3\x89t\xC3\xA9");
  EXPECT_TRUE(files.MoveFile(5, 7, "x", "y"));
  EXPECT_EQ(files.GetFolderFiles(7).at(0).Name(), "y");
  EXPECT_EQ(files.GetFolderFiles(7).at(0).ParentFRN(), 7);
  EXPECT_FALSE(files.MoveFile(5, 7, "nothing", "z"));
  // One file is left in folder 5 and one in folder 7; the failed move changed nothing.
  EXPECT_EQ(files.GetFileCount(), 2u);
  EXPECT_EQ(observer->Names, (std::vector<std::string>{"\xC3\x89t\xC3\xA9", "y"}));
}

TEST(MftDictionaryTest, FoldersReplaceTheirEntryAndSubFoldersKeepTheirOrder) {
  TFolderDictionary folders;
  TMftItemData first = File(5, "old", 30);
  first.MftHardlinkData.MftCommonHardlinkData.Attributes = 0x10;
  // Same record number as the first entry, so the second replaces it and the count stays 1.
  TMftItemData second = File(5, "new", 30);
  folders.AddFolder(first);
  folders.AddFolder(second);
  EXPECT_EQ(folders.GetCount(), 1);
  TMftHardlinkData stored;
  ASSERT_TRUE(folders.TryGetValue(30, stored));
  EXPECT_EQ(stored.MftUniqueHardlinkData.Name, "new");

  TSubFolderDictionary subFolders;
  subFolders.AddSubFolder(5, 30);
  subFolders.AddSubFolder(5, 31);
  EXPECT_EQ(subFolders.GetSubFolders(5), (TMftRecordNumberList{30, 31}));
  EXPECT_TRUE(subFolders.GetSubFolders(6).empty());
}

// The ring is 4 buffers for a large MFT with 8 processors, 3 with 3 and still 2 with 1. A small
// MFT lowers it: 300 KB gives 2 despite 8 processors, and 1 KB gives 1.
TEST(MftReaderTest, RingSizeFollowsProcessorsAndMftSize) {
  struct Case {
    int64_t MftSize;
    unsigned Processors;
    size_t Buffers;
  } cases[] = {{100 << 20, 8, 4}, {300 << 10, 8, 2}, {300 << 10, 1, 2}, {10 << 20, 1, 2}, {10 << 20, 3, 3}, {1024, 8, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(TReadFileMftEnumerator::BufferCountFor(c.MftSize, c.Processors), c.Buffers) << c.MftSize << " " << c.Processors;
}

TEST(MftReaderTest, GateNeedsTheBackupPrivilegeAndRecursionAndEnoughMemory) {
  using F = THierarchicalEnumeratorFlag;
  for (THierarchicalEnumeratorFlags flags : {THierarchicalEnumeratorFlags{}, THierarchicalEnumeratorFlags{F::heoUseBackupPrivilege, F::heoLegacy},
                                             THierarchicalEnumeratorFlags{F::heoUseBackupPrivilege, F::heoNoRecursive}})
    EXPECT_FALSE(TBaseMftEnumerator::IsAllowed("/", THierarchicalEnumeratorOptions::Create(flags, nullptr)));
  // A folder that is no NTFS volume.
  EXPECT_FALSE(TBaseMftEnumerator::IsAllowed("/tmp", THierarchicalEnumeratorOptions::Create({F::heoUseBackupPrivilege}, nullptr)));
  // 2,000,000 records need more than the cap of 1,932,735,283 bytes, whatever is free.
  EXPECT_FALSE(TBaseMftEnumerator::HasSufficientMemory(2000000, UINT64_MAX));
  // One million records fit below the cap, yet fail with 999,999,999 bytes free, one short of 1000
  // bytes per record.
  EXPECT_TRUE(TBaseMftEnumerator::HasSufficientMemory(1000000, UINT64_MAX));
  EXPECT_FALSE(TBaseMftEnumerator::HasSufficientMemory(1000000, 999999999));
}

TEST(MftReaderTest, CircularListRaisesOnCapacityErrors) {
  TCircularList<int> ring(2);
  ring.Add(1);
  ring.MoveNext();
  ring.Add(2);
  EXPECT_TRUE(ring.IsFull());
  EXPECT_THROW(ring.Add(3), EInvalidOperation);
  EXPECT_THROW(ring.SetCapacity(1), EArgumentOutOfRangeException);
  // Moving on from the second of two slots wraps to the first, which still holds 1 after the two
  // refused calls.
  ring.MoveNext();
  EXPECT_EQ(ring.GetCurrent(), 1);
}

} // namespace
} // namespace kiv
