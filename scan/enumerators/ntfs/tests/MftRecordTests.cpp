/*
 * Checks how NTFS FILE records are read, on records built in memory. The usual path is that
 * TRecordBuilder gives the bytes, TFileRecord wraps them, FixupMFT restores the stride ends in
 * place, and ProcessFileRecord collects names, dates, sizes and flags into a TMultiMftItemData,
 * from which GetItemEntry takes one link. The fixup has to precede the walk, and the item is reset
 * before it is filled. Some tests stop at an earlier step, and mapping pairs are decoded from bare
 * byte arrays. Damage is written into the bytes after Finish, so that the builder cannot cover it
 * up.
 */
#include "scan/enumerators/ntfs/Kiv.NTFS.ItemData.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.MFT.h"
#include "scan/enumerators/ntfs/tests/MftRecordBuilder.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using test::TRecordBuilder;

// The sequence number fills the top 16 bits and the record number the low 48, so pRecord must stay
// below 2^48 or it would run into the sequence.
constexpr int64_t Ref(int64_t pSequence, int64_t pRecord) { return (pSequence << 48) | pRecord; }

// Takes the bytes by non-const reference because the fixup rewrites them. The result of
// ProcessFileRecord is dropped, so a test that needs it makes the calls itself. A failed fixup is
// reported but does not stop the parse, as ASSERT cannot be used in a function that returns a
// value.
TMultiMftItemData Parse(std::vector<uint8_t>& pRecord, bool pSkipDOSNames = true, int64_t pNumber = 40) {
  TFileRecord record(pRecord.data(), pRecord.size());
  EXPECT_TRUE(record.FixupMFT());
  TMultiMftItemData item;
  item.Reset();
  item.ProcessFileRecord(record, pNumber, pSkipDOSNames);
  return item;
}

TEST(MftRecordTest, SignatureAndFlagsDecideWhetherARecordExists) {
  struct Case {
    const char* Signature;
    uint16_t Flags;
    bool Existing;
  } cases[] = {{"FILE", 0, false}, {"FILE", 2, false}, {"FILE", 1, true}, {"FILE", 3, true}, {"FILX", 1, false}, {"BAAD", 3, false}};
  // Bit 0 of the flags marks a record in use and bit 1 a directory, so 2 alone is a deleted folder
  // and does not exist, while 3 does. The signature must match as well, whatever the flags say.
  for (const Case& c : cases) {
    std::vector<uint8_t> data = TRecordBuilder(1024, c.Flags).Finish();
    std::memcpy(data.data(), c.Signature, 4);
    EXPECT_EQ(TFileRecord(data.data(), data.size()).IsExistingFileRecord(), c.Existing) << c.Signature << " " << c.Flags;
  }
}

TEST(MftRecordTest, FixupRestoresOnlyTheStridesInsideTheUsedBytes) {
  TRecordBuilder builder;
  builder.StandardInformation(1, 2, 3, 0x20);
  std::vector<uint8_t> full = builder.Finish(true);
  // The bytes the update sequence hides.
  full[TRecordBuilder::UsaOffset + 2] = 0x11;
  // Offsets 50 and 52 hold the saved words for the strides ending at 512 and 1024. Distinct values
  // show that each stride gets its own word back.
  full[TRecordBuilder::UsaOffset + 4] = 0x22;
  TFileRecord record(full.data(), full.size());
  EXPECT_TRUE(record.FixupMFT());
  EXPECT_EQ(ReadLE16(full.data() + 510), 0x11 | (ReadLE16(full.data() + TRecordBuilder::UsaOffset + 2) & 0xFF00));
  EXPECT_EQ(full[510], 0x11);
  EXPECT_EQ(full[1022], 0x22);

  // Used bytes that end before the first stride end: nothing is replaced.
  std::vector<uint8_t> short416 = TRecordBuilder().Finish();
  // Overwrites the used bytes in the header. 416 lies below 510, so even the first stride end is
  // outside the used part.
  std::memcpy(short416.data() + 24, "\xA0\x01\0\0", 4); // 416
  // This also breaks the check value at 510, yet the fixup below must succeed, which shows that a
  // stride beyond the used bytes is not checked either.
  short416[510] = 0x77;
  TFileRecord shortRecord(short416.data(), short416.size());
  EXPECT_TRUE(shortRecord.FixupMFT());
  EXPECT_EQ(short416[510], 0x77);

  // A torn stride is still restored, and reported.
  std::vector<uint8_t> torn = TRecordBuilder().StandardInformation(1, 2, 3, 0).Finish(true);
  // Changes the low byte of the check value, so the word at 510 no longer matches the one at 48.
  torn[510] = 0x99;
  TFileRecord tornRecord(torn.data(), torn.size());
  EXPECT_FALSE(tornRecord.FixupMFT());
  EXPECT_EQ(ReadLE16(torn.data() + 510), ReadLE16(torn.data() + TRecordBuilder::UsaOffset + 2));
}

TEST(MftRecordTest, WalkVisitsHandledAttributesUpToTheEndMarker) {
  std::vector<uint8_t> data =
      TRecordBuilder().StandardInformation(1, 2, 3, 0x20).FileName(Ref(1, 5), u"a.txt", 1).ResidentData(u"", 10).Finish();
  TFileRecord record(data.data(), data.size());
  ASSERT_TRUE(record.FixupMFT());
  EXPECT_TRUE(record.HasStandardAttribute());
  int visited = 0;
  EXPECT_TRUE(record.WalkAttributes([&](const TMftAttribute&) { ++visited; }));
  // The three attributes count, the end marker does not.
  EXPECT_EQ(visited, 3);

  std::vector<uint8_t> index = TRecordBuilder().Resident(0x90, u"$I30", std::vector<uint8_t>(32)).Resident(0xA0, u"", {}).Finish();
  TFileRecord indexRecord(index.data(), index.size());
  ASSERT_TRUE(indexRecord.FixupMFT());
  EXPECT_FALSE(indexRecord.HasStandardAttribute());
  TMultiMftItemData item;
  item.Reset();
  // A record with only index attributes yields no item, and that is not damage: the result is
  // false while Damaged stays false.
  EXPECT_FALSE(item.ProcessFileRecord(indexRecord, 40, true));
  EXPECT_FALSE(item.Damaged);
}

TEST(MftRecordTest, StandardInformationGivesDatesAndAttributes) {
  std::vector<uint8_t> data = TRecordBuilder().StandardInformation(111, 222, 333, 0x21).FileName(Ref(3, 5), u"x", 1).Finish();
  TMultiMftItemData item = Parse(data);
  EXPECT_EQ(item.MftCommonHardlinkData.CreationDate, 111u);
  EXPECT_EQ(item.MftCommonHardlinkData.LastChangeDate, 222u);
  EXPECT_EQ(item.MftCommonHardlinkData.LastAccessDate, 333u);
  EXPECT_EQ(item.MftCommonHardlinkData.Attributes, 0x21u);
  EXPECT_EQ(item.MftCommonHardlinkData.MftRecordNumber, 40);

  // All bits set means unknown; flags found later still come on top.
  std::vector<uint8_t> folder = TRecordBuilder()
                                    .StandardInformation(1, 1, 1, 0xFFFFFFFFu)
                                    .FileName(Ref(3, 5), u"dir", 1, 0x10000000)
                                    .Resident(0x90, u"$I30", std::vector<uint8_t>(48))
                                    .Finish();
  TMultiMftItemData folderItem = Parse(folder);
  // Had the all-ones value been kept, adding flags would have left 0xFFFFFFFF. The 0x10 here is
  // the Windows directory attribute.
  EXPECT_EQ(folderItem.MftCommonHardlinkData.Attributes, 0x80000010u);
  EXPECT_EQ(folderItem.MftFileSizeData, TMftFileSizeData());
}

TEST(MftRecordTest, FileNamesBecomeLinksAndDosNamesFollowTheLookupRules) {
  // Scans drop DOS-only names; every other namespace is a link of its own.
  std::vector<uint8_t> scan = TRecordBuilder()
                                  .StandardInformation(1, 1, 1, 0)
                                  .FileName(Ref(1, 5), u"LONGNA~1.TXT", 2)
                                  .FileName(Ref(1, 5), u"long name.txt", 1)
                                  .FileName(Ref(9, 0x100000007), u"posix", 0)
                                  .Finish();
  TMultiMftItemData scanned = Parse(scan);
  ASSERT_EQ(scanned.NumberOfHardlinks, 2);
  EXPECT_EQ(scanned.MftUniqueHardlinkData[0].Name, "long name.txt");
  EXPECT_EQ(scanned.MftUniqueHardlinkData[0].ParentFRN, 5);
  // The sequence number 9 is stripped, and a record number above 32 bits survives whole.
  EXPECT_EQ(scanned.MftUniqueHardlinkData[1].ParentFRN, 0x100000007);
  TMftItemData second;
  scanned.GetItemEntry(1, second);
  EXPECT_EQ(second.Name(), "posix");
  // The count is that of the whole file, not of the entry that was asked for.
  EXPECT_EQ(second.NumberOfHardlinks, 2);

  // Looked up with DOS names kept: a DOS name first is replaced by the name after it.
  std::vector<uint8_t> dosFirst = TRecordBuilder()
                                      .StandardInformation(1, 1, 1, 0)
                                      .FileName(Ref(1, 5), u"LONGNA~1.TXT", 2)
                                      .FileName(Ref(1, 5), u"long name.txt", 1)
                                      .Finish();
  // Passing false keeps DOS names, so the order of the two names now matters: this record and the
  // next hold the same names in opposite order.
  TMultiMftItemData lookedUp = Parse(dosFirst, false);
  ASSERT_EQ(lookedUp.NumberOfHardlinks, 1);
  EXPECT_EQ(lookedUp.MftUniqueHardlinkData[0].Name, "long name.txt");
  EXPECT_FALSE(lookedUp.MftUniqueHardlinkData[0].DOSName);

  std::vector<uint8_t> win32First = TRecordBuilder()
                                        .StandardInformation(1, 1, 1, 0)
                                        .FileName(Ref(1, 5), u"long name.txt", 1)
                                        .FileName(Ref(1, 5), u"LONGNA~1.TXT", 2)
                                        .Finish();
  TMultiMftItemData both = Parse(win32First, false);
  // A DOS name that follows the long name replaces nothing and stays as a second link, so callers
  // need GetFirstNonDOSNamePosition to find the long one.
  EXPECT_EQ(both.NumberOfHardlinks, 2);
  EXPECT_EQ(both.GetFirstNonDOSNamePosition(), 0);

  // Names outside the Basic Multilingual Plane and unpaired surrogates.
  std::vector<uint8_t> unicode =
      TRecordBuilder().StandardInformation(1, 1, 1, 0).FileName(Ref(1, 5), u"\u00e9\U0001F600\xD800x", 1).Finish();
  // U+00E9 takes two UTF-8 bytes, the surrogate pair joins into four, and the lone 0xD800 becomes
  // U+FFFD, EF BF BD. The x shows that decoding goes on after it; it also ends the hex escape,
  // which a hex digit in its place would extend.
  EXPECT_EQ(Parse(unicode).MftUniqueHardlinkData[0].Name, "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
}

TEST(MftRecordTest, DataAttributesGiveSizesByKind) {
  struct Case {
    const char* What;
    TRecordBuilder Record;
    TMftFileSizeData Sizes;
    uint32_t AddedAttributes;
  };
  // Returns a fresh copy for each case, so attributes added for one case do not reach another. Its
  // attributes are 0, so the flags compared below are exactly those that the data attributes add.
  auto base = [] { return TRecordBuilder().StandardInformation(1, 1, 1, 0).FileName(Ref(1, 5), u"f", 1); };
  std::vector<Case> cases;
  cases.push_back({"1 MiB non-resident", base().NonResident(0x80, u"", 1048576, 1048576), {1048576, 1048576, 0}, 0});
  // Resident bytes live inside the record itself, so they count as size but take nothing on disk.
  cases.push_back({"300 bytes resident", base().ResidentData(u"", 300), {300, 0, 0}, 0});
  // The size on disk is the compressed 16384, not the allocated 65536.
  cases.push_back({"compressed", base().NonResident(0x80, u"", 65536, 60000, 4, 16384, 0x0001), {60000, 16384, 0}, 0});
  // A sparse stream keeps the clusters it really holds in its compressed size, also with
  // compression unit 0 (as ntfs-3g and current Windows write it).
  cases.push_back({"sparse", base().NonResident(0x80, u"", 10485760, 10485760, 0, 4096, 0x8000), {10485760, 4096, 0}, 0});
  cases.push_back({"resident stream", base().ResidentData(u"", 0).ResidentData(u"ads", 100), {0, 0, 0}, 0x8000});
  // A named stream counts with its allocated 8192, not its 8000 bytes of data, and apart from the
  // main stream. The resident stream above adds the flag but no size.
  cases.push_back(
      {"non-resident stream", base().ResidentData(u"", 0).NonResident(0x80, u"ads", 8192, 8000), {0, 0, 8192}, 0x8000});
  // The unnamed stream has a size but no clusters, so the size on disk comes from
  // WofCompressedData. That stream is not counted as an alternate one: the third size stays 0 and
  // 0x8000 is absent.
  cases.push_back({"WOF", base().NonResident(0x80, u"", 0, 5000, 0, -1, 0, 100, 0).NonResident(0x80, u"WofCompressedData", 4096, 2000),
                   {5000, 4096, 0}, 0x800});
  // Such a stream adds neither size nor flag, yet type 0x80 is still recorded as present.
  cases.push_back({"Win32 app stream", base().NonResident(0x80, u"Win32App_1:x", 8192, 8192), {0, 0, 0}, 0});
  for (Case& c : cases) {
    std::vector<uint8_t> data = c.Record.Finish();
    TMultiMftItemData item = Parse(data);
    EXPECT_FALSE(item.Damaged) << c.What;
    EXPECT_EQ(item.MftFileSizeData, c.Sizes) << c.What;
    EXPECT_EQ(item.MftCommonHardlinkData.Attributes, c.AddedAttributes) << c.What;
    EXPECT_TRUE(item.MftEntryAttributes.Contains(0x80)) << c.What;
  }
}

TEST(MftRecordTest, StreamNamesCompareExactlyOverTheirLength) {
  struct Case {
    std::u16string Name;
    bool Win32App;
  } cases[] = {{u"Win32App_1", true}, {u"Win32App_1.more", true}, {u"win32app_1", false}, {u"Win32App", false}, {u"", false}};
  // Longer names match by their first characters, and case matters. "Win32App" and the empty name
  // are shorter than the text compared, so they must fail without a read past the name.
  for (const Case& c : cases) {
    std::vector<uint8_t> data = TRecordBuilder().ResidentData(c.Name, 4).Finish();
    TFileRecord record(data.data(), data.size());
    ASSERT_TRUE(record.FixupMFT());
    TMftAttribute attribute;
    ASSERT_TRUE(record.FindAttribute(0x80, false, attribute));
    EXPECT_EQ(attribute.IsWin32AppStream(), c.Win32App);
    EXPECT_FALSE(attribute.IsWofCompressedDataStream());
  }
}

TEST(MftRecordTest, CloudPlaceholderTagsMarkRecallOnDataAccess) {
  struct Case {
    uint32_t Tag;
    bool Recall;
  } cases[] = {{0x9000601A, true}, {0x9000001A, true}, {0x80000021, true}, {0xA000000C, false}, {0x9000001B, false}};
  // The first two tags differ only in bits 12 to 15 and both must match, so those bits cannot take
  // part in the comparison. 0x9000001B is one bit away from 0x9000001A and must not match.
  for (const Case& c : cases) {
    std::vector<uint8_t> data = TRecordBuilder().StandardInformation(1, 1, 1, 0x400).FileName(Ref(1, 5), u"p", 1).Reparse(c.Tag).Finish();
    TMultiMftItemData item = Parse(data);
    EXPECT_EQ((item.MftCommonHardlinkData.Attributes & 0x00400000u) != 0, c.Recall) << std::hex << c.Tag;
    EXPECT_FALSE(item.MftEntryAttributes.Contains(0xC0));
  }
}

TEST(MftRecordTest, RecordsOfOneFileMergeIntoOneItem) {
  std::vector<uint8_t> baseData =
      TRecordBuilder().StandardInformation(10, 20, 30, 0x20).AttributeList().FileName(Ref(1, 5), u"big.bin", 1).Finish();
  std::vector<uint8_t> extensionData = TRecordBuilder().Base(Ref(1, 40)).NonResident(0x80, u"", 8192, 8000).Finish();
  TMultiMftItemData base = Parse(baseData, true, 40);
  // The extension record is parsed under number 40, that of its base record, so both parts
  // describe the same file.
  TMultiMftItemData extension = Parse(extensionData, true, 40);
  EXPECT_TRUE(base.MftEntryAttributes.Contains(0x20));

  TMultiMftItemData accumulator;
  accumulator.Reset();
  for (const TMultiMftItemData* part : {&base, &extension}) {
    // Each part is asked only for types it holds: 0x10 and 0x30 come from the base, 0x80 from the
    // extension. The attribute list, 0x20, is not merged.
    for (uint32_t type : {0x10u, 0x30u, 0x80u})
      if (part->MftEntryAttributes.Contains(type)) accumulator.AssignMftAttributeData(*part, type);
    // Link counts are added here by the caller, 1 + 0 in this case, and GetItemEntry then checks
    // positions against the sum.
    accumulator.NumberOfHardlinks += part->NumberOfHardlinks;
  }
  TMftItemData item;
  accumulator.GetItemEntry(0, item);
  EXPECT_EQ(item.Name(), "big.bin");
  EXPECT_EQ(item.MftHardlinkData.MftCommonHardlinkData.CreationDate, 10u);
  EXPECT_EQ(item.MftFileSizeData.Size, 8000);
  EXPECT_EQ(item.MftFileSizeData.SizeOnDisk, 8192);
  EXPECT_EQ(item.MftHardlinkData.MftCommonHardlinkData.Attributes, 0x20u);
  EXPECT_EQ(item.NumberOfHardlinks, 1);

  // A position past the links leaves the target as it was.
  TMftItemData untouched;
  untouched.MftHardlinkData.MftUniqueHardlinkData.Name = "keep";
  accumulator.GetItemEntry(1, untouched);
  EXPECT_EQ(untouched.Name(), "keep");
}

// Damage that a hostile image may hold: every case must end in a damaged record, read within the
// record (the sanitizer checks the reads).
TEST(MftRecordTest, DamagedRecordsEndTheirWalkWithoutLeavingTheRecord) {
  struct Case {
    const char* What;
    size_t Offset;
    std::vector<uint8_t> Bytes;
  };
  const size_t si = TRecordBuilder::FirstAttribute;
  // The undamaged record uses 256 bytes: 56 + 96 + 96 + 8. The first attribute is 96 bytes long,
  // so a length of 4096, a name of 127 units, a value offset of 240 and a value length of 65535
  // all leave it. The attribute offset 1016 lies past 256, and three update sequence words at 1022
  // would end at 1028, past 1024.
  std::vector<Case> cases = {
      {"attribute length past the used bytes", si + 4, {0x00, 0x10, 0, 0}},
      {"attribute length below a header", si + 4, {0x08, 0, 0, 0}},
      {"name past the attribute", si + 9, {0x7F}},
      {"value offset past the attribute", si + 20, {0xF0, 0x00}},
      {"value length past the attribute", si + 16, {0xFF, 0xFF, 0, 0}},
      {"attribute offset past the used bytes", 20, {0xF8, 0x03}},
      {"update sequence past the record", 4, {0xFE, 0x03}},
      {"used bytes past the record", 24, {0x00, 0x08, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = TRecordBuilder().StandardInformation(1, 1, 1, 0).FileName(Ref(1, 5), u"n", 1).Finish();
    std::memcpy(data.data() + c.Offset, c.Bytes.data(), c.Bytes.size());
    // Cut the buffer to the record, so that any read past it is caught.
    std::vector<uint8_t> exact(data.begin(), data.end());
    TFileRecord record(exact.data(), exact.size());
    // The result is ignored because some cases already fail here; processing must still stay
    // inside the record.
    record.FixupMFT();
    TMultiMftItemData item;
    item.Reset();
    item.ProcessFileRecord(record, 40, true);
    // Damage to the header may show as an invalid header instead of a damaged item, so either one
    // passes.
    EXPECT_TRUE(item.Damaged || !record.IsHeaderValid()) << c.What;
  }

  // A $FILE_NAME whose name length runs past its value.
  std::vector<uint8_t> data = TRecordBuilder().StandardInformation(1, 1, 1, 0).FileName(Ref(1, 5), u"n", 1).Finish();
  // The second attribute starts at 56 + 96 = 152, and its name length is at 152 + 24 + 64 = 240. A
  // length of 200 needs 66 + 400 = 466 bytes, but the value has 68.
  size_t fileName = si + 24 + 72;
  data[fileName + 24 + 64] = 200;
  TMultiMftItemData item = Parse(data);
  EXPECT_TRUE(item.Damaged);
  EXPECT_EQ(item.NumberOfHardlinks, 0);
}

// Found by fuzzing: sizes summed from hostile attributes overflowed.
TEST(MftRecordTest, HostileSizesSaturateOrMarkTheRecordDamaged) {
  // One such value fits in 64 signed bits, but two add up to more than INT64_MAX.
  constexpr int64_t Huge = int64_t(0x5D5D5D5D5D5D5D5D);
  std::vector<uint8_t> huge = TRecordBuilder()
                                  .StandardInformation(1, 1, 1, 0)
                                  .NonResident(0x80, u"one", Huge, 10)
                                  .NonResident(0x80, u"two", Huge, 10)
                                  .Finish();
  TMultiMftItemData saturated = Parse(huge);
  EXPECT_EQ(saturated.MftFileSizeData.ADSSizeOnDisk, INT64_MAX);
  EXPECT_FALSE(saturated.Damaged);

  std::vector<uint8_t> negative = TRecordBuilder().StandardInformation(1, 1, 1, 0).NonResident(0x80, u"", -4096, -1).Finish();
  // A negative size is rejected as damage, unlike the huge but positive sizes above, which are
  // only capped.
  EXPECT_TRUE(Parse(negative).Damaged);
}

TEST(MftRecordTest, FileReferencesKeepTheirLow48Bits) {
  EXPECT_EQ(FileReferenceToRecordNumber(Ref(5, 5)), 5);
  EXPECT_EQ(FileReferenceToRecordNumber(Ref(1, (int64_t(1) << 32) + 7)), (int64_t(1) << 32) + 7);
  // -1 passes through unchanged; masking it to 48 bits would give 2^48 - 1, which looks like a
  // real record number.
  EXPECT_EQ(FileReferenceToRecordNumber(-1), -1);
  EXPECT_EQ(TDataRuns().GetTotalLength(), 0);
}

TEST(MftRecordTest, MappingPairsDecodeRelativeRunsAndRejectMalformedOnes) {
  // (800, 160), then -700 → 100 for 20, then a hole of 4, then +400 → 500 for 64.
  std::vector<uint8_t> fixed = {0x21, 160, 0x20, 0x03, 0x21, 20, 0x44, 0xFD, 0x01, 4, 0x21, 64, 0x90, 0x01, 0x00};
  TDataRuns runs;
  // The low half of each head byte counts the length bytes and the high half the offset bytes. In
  // 0x21, 160, 0x20, 0x03 the length is 160 and the offset 0x0320 = 800. 0x44, 0xFD is 0xFD44, or
  // -700 when read as signed.
  ASSERT_TRUE(DecodeMappingPairs(fixed.data(), fixed.size(), runs));
  ASSERT_EQ(runs.Count(), 4u);
  EXPECT_EQ(runs[0], (TDataRun{800, 160}));
  EXPECT_EQ(runs[1], (TDataRun{100, 20}));
  EXPECT_EQ(runs[2], (TDataRun{-1, 4}));
  // The offset counts from the last real run at 100, not from the hole, whose start is given as
  // -1.
  EXPECT_EQ(runs[3], (TDataRun{500, 64}));
  EXPECT_EQ(runs.GetTotalLength(), 248);

  struct Case {
    const char* What;
    std::vector<uint8_t> Pairs;
  } bad[] = {{"no end", {0x11, 4, 10}},
             {"length field past the buffer", {0x18, 1, 2}},
             {"zero length", {0x11, 0, 10, 0}},
             {"nine-byte offset", {0x91, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
             {"run before cluster 0", {0x11, 4, 0xF0, 0}}};
  // 0x18 asks for eight length bytes where two follow, and 0xF0 is -16, which puts a first run
  // before the start of the volume.
  for (const Case& c : bad) {
    TDataRuns r;
    EXPECT_FALSE(DecodeMappingPairs(c.Pairs.data(), c.Pairs.size(), r)) << c.What;
  }
}

} // namespace
} // namespace kiv
