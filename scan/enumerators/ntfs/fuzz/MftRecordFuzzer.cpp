// libFuzzer target of the FILE record parser: any bytes, taken as one record of 1024 or 4096
// bytes, must be parsed within the record (built with -fsanitize=fuzzer,address,undefined by
// the run script beside this file).
#include "scan/enumerators/ntfs/Kiv.NTFS.ItemData.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.MFT.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize) {
  if (pSize < 1) return 0;
  const size_t recordSize = (pData[0] & 1) ? 4096 : 1024;
  // The record lives in a buffer of exactly its size, so any read past it is caught.
  std::vector<uint8_t> buffer(pData + 1, pData + std::min(pSize, recordSize + 1));
  buffer.resize(recordSize, 0);
  buffer.shrink_to_fit();

  kiv::TFileRecord record(buffer.data(), buffer.size());
  (void)record.IsExistingFileRecord();
  (void)record.HasStandardAttribute();
  record.FixupMFT();
  for (bool skipDOS : {true, false}) {
    kiv::TMultiMftItemData item;
    item.Reset();
    item.ProcessFileRecord(record, 40, skipDOS);
    kiv::TMftItemData entry;
    for (int32_t i = -1; i <= item.NumberOfHardlinks; ++i) item.GetItemEntry(i, entry);
    kiv::TMultiMftItemData merged;
    merged.Reset();
    for (uint32_t type : {0x10u, 0x30u, 0x80u}) merged.AssignMftAttributeData(item, type);
  }
  record.WalkAttributes(
      [](const kiv::TMftAttribute& a) {
        kiv::TDataRuns runs;
        if (a.NonResident()) a.DecodeRuns(runs);
        (void)a.IsWofCompressedDataStream();
        (void)a.IsSyncRootIdentityStream();
      },
      0xFFFFFFFEu);
  kiv::TDataRuns runs;
  kiv::DecodeMappingPairs(pData, pSize, runs);
  return 0;
}
