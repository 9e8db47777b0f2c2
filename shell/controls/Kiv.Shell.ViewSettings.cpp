/*
 * Keeps how a folder's list is shown: its columns with their widths, the sort, the grouping and
 * the view mode, either in memory or in a file of named property bags. CreateViewSettings picks
 * the class, and Open must come before the reads and writes, because it finds the table slot or
 * bag they then use. On the persistent path columns and sort become byte blobs, are wrapped in a
 * TKivBagValue and go to a TKivViewStateStore, which may be shared by many settings objects. The
 * store holds the whole file in memory, reads it again when its stamp changes and rewrites it in
 * full on a save.
 */
#include "shell/controls/Kiv.Shell.ViewSettings.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "shell/namespace/KivItemIdList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kiv {

namespace {

// Lowest byte first whatever the machine's own order, so 0x01020304 is stored as 04 03 02 01. The
// blobs and the store file both depend on this order.
void PutU32(std::string& pOut, uint32_t pValue) {
  for (int i = 0; i < 4; ++i) pOut.push_back(static_cast<char>((pValue >> (8 * i)) & 0xFF));
}

void PutU16(std::string& pOut, uint16_t pValue) {
  pOut.push_back(static_cast<char>(pValue & 0xFF));
  pOut.push_back(static_cast<char>(pValue >> 8));
}

// Reads back what PutU32 wrote, starting from the highest byte. There is no bounds check: the
// caller must have made sure that four bytes exist at pAt.
uint32_t GetU32(std::string_view pIn, size_t pAt) {
  uint32_t value = 0;
  // The cast to uint8_t matters where char is signed: a stored 0xFF would otherwise widen to
  // 0xFFFFFFFF and overwrite the higher bytes.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(pIn[pAt + static_cast<size_t>(i)]);
  return value;
}

uint16_t GetU16(std::string_view pIn, size_t pAt) {
  return static_cast<uint16_t>(static_cast<uint8_t>(pIn[pAt]) | (static_cast<uint8_t>(pIn[pAt + 1]) << 8));
}

// Always writes 20 bytes: 4 + 2 + 2 + 8 for the format id and 4 for the property id. GetColumnId
// and the offsets in both Decode methods rely on that size.
void PutColumnId(std::string& pOut, const TShellColumnId& pId) {
  PutU32(pOut, pId.FormatId.D1);
  PutU16(pOut, pId.FormatId.D2);
  PutU16(pOut, pId.FormatId.D3);
  for (uint8_t b : pId.FormatId.D4) pOut.push_back(static_cast<char>(b));
  PutU32(pOut, pId.PropertyId);
}

// The fields lie at offsets 0, 4, 6, 8 and 16 from pAt, as PutColumnId lays them out. The caller
// checks that 20 bytes are there.
TShellColumnId GetColumnId(std::string_view pIn, size_t pAt) {
  TShellColumnId id;
  id.FormatId.D1 = GetU32(pIn, pAt);
  id.FormatId.D2 = GetU16(pIn, pAt + 4);
  id.FormatId.D3 = GetU16(pIn, pAt + 6);
  for (size_t i = 0; i < 8; ++i) id.FormatId.D4[i] = static_cast<uint8_t>(pIn[pAt + 8 + i]);
  id.PropertyId = GetU32(pIn, pAt + 16);
  return id;
}

// Goes by the extension of the path alone, without opening anything; a null folder is not a zip.
bool IsZipPath(const Ref<IItemIdList>& pFolder) {
  return pFolder && HasFileExtension(pFolder->Path(), ".zip");
}

bool InLibraries(const Ref<IItemIdList>& pFolder) {
  return pFolder && TKivItemIdList::IsParentOf(TKivShellFolder::SF_LIBRARIES, pFolder, true);
}

struct TTemplateInfo {
  const char* Name;
  const char* FolderType;
};

// The rows must stay in the order of TKivPropertyBagViewTemplate: the enumerator is used as the
// index here, and ViewTemplateFromName casts the index back. The GUIDs become part of the bag
// names, so changing one cuts off the settings already stored under it.
constexpr TTemplateInfo cTemplates[] = {
    {"Generic", "{5C4F28B5-F869-4E84-8E60-F11DB97C5CC7}"},
    {"Documents", "{7D49D726-3C21-4F05-99AA-FDC2C9474656}"},
    {"Pictures", "{B3690E58-E961-423B-B687-386EBFD83239}"},
    {"Music", "{94D6DDCC-4A68-4175-A374-BD584A510B78}"},
    {"Videos", "{5FA96407-7E77-483C-AC93-691D05850DE8}"},
};

constexpr char cStoreMagic[] = "KIVVIEWSTATES1\n";
// Leaves out the terminating zero of the literal, so the file starts with exactly 15 bytes of
// text.
constexpr size_t cStoreMagicSize = sizeof(cStoreMagic) - 1;

// A local static is built on first use, so the slot is ready even when it is asked for during the
// start-up of other static objects.
std::shared_ptr<TKivViewStateStore>& DefaultStoreSlot() {
  static std::shared_ptr<TKivViewStateStore> store;
  return store;
}

} // namespace

// Null gives SF_INVALID, a kind for which TPerSpecialFolderViewSettings keeps neither sort nor
// columns.
TKivShellFolder ShellFolderKindOf(const Ref<IItemIdList>& pFolder) {
  if (!pFolder) return TKivShellFolder::SF_INVALID;
  const TKivShellFolder kind = pFolder->SpecialFolder();
  // A plain path answers as "This PC", the file system's root.
  if (kind == TKivShellFolder::SF_DRIVES && !pFolder->Path().empty())
    return TKivShellFolder::SF_FILESYSTEMFOLDER;
  return kind;
}

// ---- Blobs -----------------------------------------------------------------------------------

std::string TKivViewStateBlobs::EncodeColumns(const std::vector<TColumnInfo>& pColumns) {
  // 24 bytes of header come first (4 signature, 2 + 10, 4 count, 4 entry size), then 24 bytes for
  // each column: the 20 of its id and 4 of width. Two columns make 72 bytes. Only id and width are
  // kept; the rest of a TColumnInfo is asked from the column provider on reading.
  std::string out;
  out.reserve(HeaderSize + EntrySize * pColumns.size());
  PutU32(out, ColInfoSignature);
  PutU16(out, 16);
  out.append(10, '\0');
  PutU32(out, static_cast<uint32_t>(pColumns.size()));
  PutU32(out, static_cast<uint32_t>(EntrySize));
  for (const TColumnInfo& column : pColumns) {
    PutColumnId(out, column.fShellColumn);
    PutU32(out, column.fWidth);
  }
  return out;
}

bool TKivViewStateBlobs::DecodeColumns(std::string_view pBlob, std::vector<TKivShellColumnPersistedInfo>& pColumns) {
  // Cleared before any check, so a refused blob leaves an empty list and not the caller's old one.
  pColumns.clear();
  if (pBlob.size() < HeaderSize) return false;
  if (GetU32(pBlob, 0) != ColInfoSignature || GetU16(pBlob, 4) != 16 || GetU32(pBlob, 20) != EntrySize) return false;
  const uint64_t count = GetU32(pBlob, 16);
  // Dividing the space that is left, instead of multiplying the count, keeps a huge count from
  // overflowing or reserving memory. A blob of 72 bytes has room for (72 - 24) / 24 = 2 entries,
  // so a count of 3 is refused. Bytes after the last entry are tolerated.
  if (count > (pBlob.size() - HeaderSize) / EntrySize) return false;
  pColumns.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const size_t at = HeaderSize + i * EntrySize;
    pColumns.push_back({GetColumnId(pBlob, at), GetU32(pBlob, at + 20)});
  }
  return true;
}

std::string TKivViewStateBlobs::EncodeSort(const TKivSortColumn& pSort) {
  // 28 bytes: the count 1, the column id at offset 4 and the direction at offset 24. A direction
  // of -1 is stored as FF FF FF FF and comes back through the signed cast in DecodeSort.
  std::string out;
  PutU32(out, 1);
  PutColumnId(out, pSort.Key);
  PutU32(out, static_cast<uint32_t>(pSort.Direction));
  return out;
}

bool TKivViewStateBlobs::DecodeSort(std::string_view pBlob, TKivSortColumn& pSort) {
  if (pBlob.size() < 4) return false;
  const uint64_t count = GetU32(pBlob, 0);
  // Each entry takes 24 bytes, 20 for the id and 4 for the direction, so one entry needs at least
  // 28 bytes in all. Further entries may follow, but only the first is used.
  if (count < 1 || count > (pBlob.size() - 4) / 24) return false;
  const auto direction = static_cast<int32_t>(GetU32(pBlob, 24));
  // Checked before pSort is assigned, so the caller's value stays untouched whenever false is
  // returned.
  if (direction < -1 || direction > 1) return false;
  pSort = {GetColumnId(pBlob, 4), direction};
  return true;
}

// ---- Tables ----------------------------------------------------------------------------------

TKivViewModeValues ViewModeValues(uint8_t pCode) {
  static constexpr TKivViewModeValues values[] = {
      {1, 3, "{0057D0E0-3573-11CF-AE69-08002B2E1262}"}, {2, 3, "{089000C0-3573-11CF-AE69-08002B2E1262}"},
      {3, 4, "{0E1FA5E0-3573-11CF-AE69-08002B2E1262}"}, {4, 1, "{137E7700-3573-11CF-AE69-08002B2E1262}"},
      {5, -1, "{8BEBB290-52D0-11D0-B7F4-00C04FD706EC}"}, {6, 2, "{65F125E5-7BE1-4810-BA9D-D271C8432CE3}"},
      {8, 5, "{30C2C434-0889-4C8D-985D-A9F71830B0A9}"}, {-1, -1, "{00000000-0000-0000-0000-000000000000}"},
  };
  // The codes 0 to 6 have rows of their own; 7 and everything above end at the last row, whose
  // numbers are -1.
  return values[pCode < 8 ? pCode : 7];
}

uint8_t ViewModeFromStored(int32_t pMode) {
  // The inverse of the first number in the rows of ViewModeValues: code 6 is stored as 8, and
  // codes[8] gives 6 again. Values that no row stores, such as 0, 7 or the -1 of the last row,
  // fall back to code 0.
  static constexpr uint8_t codes[] = {0, 0, 1, 2, 3, 4, 5, 0, 6};
  return pMode >= 0 && pMode <= 8 ? codes[pMode] : 0;
}

std::string ViewTemplateName(TKivPropertyBagViewTemplate pTemplate) {
  // The enumerator indexes the table without a check, so a new template needs its row in
  // cTemplates first.
  return cTemplates[static_cast<size_t>(pTemplate)].Name;
}

std::string ViewTemplateFolderType(TKivPropertyBagViewTemplate pTemplate) {
  return cTemplates[static_cast<size_t>(pTemplate)].FolderType;
}

TKivPropertyBagViewTemplate ViewTemplateFromName(std::string_view pName) {
  for (size_t i = 0; i < std::size(cTemplates); ++i)
    if (pName == cTemplates[i].Name) return static_cast<TKivPropertyBagViewTemplate>(i);
  // An empty or unknown name is no error; a folder whose bag names no template thus opens as
  // Generic.
  return TKivPropertyBagViewTemplate::Generic;
}

// ---- Bag values ------------------------------------------------------------------------------

TKivBagValue TKivBagValue::FromInteger(int32_t pValue) {
  // Kept as the same four bytes the store file holds, so Serialize can copy Data without looking
  // at the kind. Negative numbers survive the casts through uint32_t.
  TKivBagValue value;
  value.Kind = TKind::Integer;
  PutU32(value.Data, static_cast<uint32_t>(pValue));
  return value;
}

TKivBagValue TKivBagValue::FromBoolean(bool pValue) {
  TKivBagValue value;
  value.Kind = TKind::Boolean;
  value.Data.assign(1, pValue ? '\1' : '\0');
  return value;
}

TKivBagValue TKivBagValue::FromText(std::string pText) {
  TKivBagValue value;
  value.Kind = TKind::Text;
  value.Data = std::move(pText);
  return value;
}

TKivBagValue TKivBagValue::FromStream(std::string pBytes) {
  TKivBagValue value;
  value.Kind = TKind::Stream;
  value.Data = std::move(pBytes);
  return value;
}

bool TKivBagValue::AsInteger(int32_t& pValue) const {
  // A stored boolean also reads as a number, 1 for any nonzero byte. Text and streams are refused
  // even when they happen to be four bytes long, and pValue is then left alone.
  if (Kind == TKind::Boolean && Data.size() == 1) {
    pValue = Data[0] ? 1 : 0;
    return true;
  }
  if (Kind != TKind::Integer || Data.size() != 4) return false;
  pValue = static_cast<int32_t>(GetU32(Data, 0));
  return true;
}

bool TKivBagValue::AsBoolean(bool& pValue) const {
  // Goes through AsInteger, so both kinds are accepted: a stored integer 5 reads as true, 0 as
  // false.
  int32_t number = 0;
  if (!AsInteger(number)) return false;
  pValue = number != 0;
  return true;
}

// ---- The store -------------------------------------------------------------------------------

TKivViewStateStore::TKivViewStateStore(std::string pFile) : fFile(std::move(pFile)) {}

std::shared_ptr<TKivViewStateStore> TKivViewStateStore::Default() {
  // Made on the first call and then shared by every settings object created without a store of its
  // own.
  std::shared_ptr<TKivViewStateStore>& slot = DefaultStoreSlot();
  if (!slot) slot = std::make_shared<TKivViewStateStore>(settings_files::AppDataPath(false) + "ViewStates");
  return slot;
}

// Affects only later calls of Default; settings objects that already exist keep the store they
// hold. After a null store the next Default makes a new one.
void TKivViewStateStore::SetDefault(std::shared_ptr<TKivViewStateStore> pStore) { DefaultStoreSlot() = std::move(pStore); }

// The layout is the magic, the number of bags, then for each bag its name, its number of values
// and the values, each as name, kind byte and data. Every text has its length in front, so names
// and data may contain any byte, including zeros and the separator 0x1F used in bag names. Parse
// must be changed together with it.
std::string TKivViewStateStore::Serialize(const TBags& pBags) {
  std::string out(cStoreMagic, cStoreMagicSize);
  PutU32(out, static_cast<uint32_t>(pBags.size()));
  for (const auto& [bag, values] : pBags) {
    PutU32(out, static_cast<uint32_t>(bag.size()));
    out += bag;
    PutU32(out, static_cast<uint32_t>(values.size()));
    for (const auto& [name, value] : values) {
      PutU32(out, static_cast<uint32_t>(name.size()));
      out += name;
      out.push_back(static_cast<char>(value.Kind));
      PutU32(out, static_cast<uint32_t>(value.Data.size()));
      out += value.Data;
    }
  }
  return out;
}

// All or nothing: a wrong magic, a length past the end, an unknown kind or left-over bytes empties
// pBags and gives false, so half a file is never taken for the whole.
bool TKivViewStateStore::Parse(std::string_view pBytes, TBags& pBags) {
  pBags.clear();
  if (pBytes.substr(0, cStoreMagicSize) != std::string_view(cStoreMagic, cStoreMagicSize)) return false;
  size_t at = cStoreMagicSize;
  auto u32 = [&](uint32_t& pValue) {
    // at never passes the end, so the subtraction cannot wrap round; at + 4 compared with the size
    // would give the same answer only without overflow.
    if (pBytes.size() - at < 4) return false;
    pValue = GetU32(pBytes, at);
    at += 4;
    return true;
  };
  auto text = [&](std::string& pText) {
    uint32_t length = 0;
    // Compares the length with the bytes that are left before anything is copied, so a damaged
    // length cannot cause a huge allocation.
    if (!u32(length) || pBytes.size() - at < length) return false;
    pText.assign(pBytes.substr(at, length));
    at += length;
    return true;
  };
  uint32_t bags = 0;
  if (!u32(bags)) return false;
  for (uint32_t b = 0; b < bags; ++b) {
    std::string bag;
    uint32_t count = 0;
    if (!text(bag) || !u32(count)) return pBags.clear(), false;
    auto& values = pBags[bag];
    for (uint32_t v = 0; v < count; ++v) {
      std::string name;
      TKivBagValue value;
      // text may have stopped exactly at the end, so the kind byte needs its own check before it
      // is read.
      if (!text(name) || at >= pBytes.size()) return pBags.clear(), false;
      const auto kind = static_cast<uint8_t>(pBytes[at++]);
      if (kind < 1 || kind > 4 || !text(value.Data)) return pBags.clear(), false;
      value.Kind = static_cast<TKivBagValue::TKind>(kind);
      values[name] = std::move(value);
    }
  }
  if (at != pBytes.size()) return pBags.clear(), false;
  return true;
}

// Brings fBags in step with the file. Size, modification time and inode form the stamp; as long as
// it is equal the file is not read again, which keeps the call in front of each read cheap.
void TKivViewStateStore::Reload() {
  struct stat st {};
  if (::stat(fFile.c_str(), &st) != 0) {
    // Without a file there are no bags, and fUnreadable is off so that Save may create it. No real
    // file has a stamp of -1, so one that appears later is read.
    fBags.clear();
    fStamp = {-1, -1, -1, -1};
    fUnreadable = false;
    return;
  }
  const std::array<int64_t, 4> stamp{static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                                     static_cast<int64_t>(st.st_mtim.tv_nsec), static_cast<int64_t>(st.st_ino)};
  if (stamp == fStamp) return;
  // The stamp is from before the reading: when the file is replaced meanwhile, the next call sees
  // a different stamp and reads again.
  fStamp = stamp;
  // A file that is there but cannot be read is never written over: its bags would be lost. Only
  // a regular file is opened (a FIFO would keep the reader waiting).
  std::string bytes;
  fUnreadable = !S_ISREG(st.st_mode);
  if (!fUnreadable) {
    std::ifstream in(fFile, std::ios::binary);
    fUnreadable = !in.is_open();
    if (!fUnreadable) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) fUnreadable = true;
  }
  // A damaged or foreign file holds no bags; the next write replaces it.
  if (fUnreadable) bytes.clear();
  // The result is not needed, as Parse leaves fBags empty on failure.
  Parse(bytes, fBags);
}

void TKivViewStateStore::EndUpdate() {
  // Updates may nest: only the outermost end saves, and only when something was changed in
  // between.
  if (fUpdating > 0 && --fUpdating == 0 && fDirty) Save();
}

void TKivViewStateStore::Save() {
  // Within an update the change is only noted. fDirty also stops the readers from calling Reload,
  // which would replace the unsaved bags with the file's.
  if (fUpdating > 0) {
    fDirty = true;
    return;
  }
  fDirty = false;
  if (fUnreadable) throw EOSError("\"" + fFile + "\" cannot be read: the view settings are not kept", 5);
  // A bare file name or one directly under the root has no folder to create.
  const size_t slash = fFile.rfind('/');
  if (slash != std::string::npos && slash > 0) settings_files::CreatePrivateFolder(fFile.substr(0, slash + 1));
  TOutputFile out(fFile, false, 0600);
  try {
    out.Write(Serialize(fBags));
    out.Commit();
  } catch (...) {
    out.Discard();
    // Forgets the stamp, so the next access reads the file again and memory does not go on showing
    // values that were never stored.
    fStamp = {-1, -1, -1, -1};
    throw;
  }
  // Forces a fresh read of the file just written, after which fStamp describes that file and later
  // calls can skip the reading.
  fStamp = {-1, -1, -1, -1};
  Reload();
}

bool TKivViewStateStore::HasBag(const std::string& pBag) {
  // Looking at the file first picks up what another store object or process has written to it.
  if (!fDirty) Reload();
  return fBags.count(pBag) != 0;
}

bool TKivViewStateStore::Read(const std::string& pBag, const std::string& pName, TKivBagValue& pValue) {
  if (!fDirty) Reload();
  auto bag = fBags.find(pBag);
  if (bag == fBags.end()) return false;
  auto value = bag->second.find(pName);
  if (value == bag->second.end()) return false;
  pValue = value->second;
  return true;
}

void TKivViewStateStore::Write(const std::string& pBag, const std::string& pName, const TKivBagValue& pValue) {
  // Within an update the changes not saved yet are the newest.
  if (!fDirty) Reload();
  auto& bag = fBags[pBag];
  auto old = bag.find(pName);
  // An equal value ends here without a save. TKivCustomViewStatePropertyBag::Open relies on it: it
  // writes the template name each time a folder is opened, and mostly nothing has changed.
  if (old != bag.end() && old->second.Kind == pValue.Kind && old->second.Data == pValue.Data) return;
  bag[pName] = pValue;
  Save();
}

void TKivViewStateStore::CreateBag(const std::string& pBag) {
  if (!fDirty) Reload();
  if (fBags.count(pBag)) return;
  // The index operator alone creates the bag, with no values in it.
  fBags[pBag];
  Save();
}

// ---- Base settings ---------------------------------------------------------------------------

TKivBaseViewSettings::TKivBaseViewSettings(Ref<IKivShellColumnProvider> pProvider)
    : fColumnProvider(pProvider ? std::move(pProvider) : Ref<IKivShellColumnProvider>(Make<TKivShellColumnProvider>())) {}

TKivSortColumn TKivBaseViewSettings::NameAscending() { return {TShellColumns::Name(), 1}; }

void TKivBaseViewSettings::SetSortColumnId(const TShellColumnId& pId) {
  // Reads the whole sort and writes it back, so the direction stays as it was; the derived class
  // decides where both are kept.
  TKivSortColumn sort = GetSortColumn();
  sort.Key = pId;
  SetSortColumn(sort);
}

void TKivBaseViewSettings::SetSortDirection(int8_t pDirection) {
  // 0 is refused here, although DecodeSort accepts it from a stored blob.
  if (pDirection != 1 && pDirection != -1) throw EArgumentException("Unsupported sort order");
  TKivSortColumn sort = GetSortColumn();
  sort.Direction = pDirection;
  SetSortColumn(sort);
}

bool TKivBaseViewSettings::Open(const Ref<IItemIdList>& pFolder, const std::string&) {
  // Null leaves the previous folder in place; a derived Open has to look at the result before it
  // goes on.
  if (!pFolder) return false;
  fFolderIdList = pFolder;
  return true;
}

std::vector<TColumnInfo> TKivBaseViewSettings::ReadColumnInfo() {
  std::vector<TColumnInfo> columns;
  for (const TShellColumnId& id : fColumnProvider->GetColumns(fFolderIdList, false))
    columns.push_back(fColumnProvider->GetColumnInfo(fFolderIdList, id));
  return columns;
}

void TKivBaseViewSettings::NameColumnFirst(std::vector<TColumnInfo>& pColumns) {
  // Shell index 0 marks the name column. When it is further back, the rotation moves it to the
  // front and keeps the order of the others: the indices 3, 1, 0, 2 become 0, 3, 1, 2. A list
  // without it stays as it is.
  if (pColumns.empty() || pColumns.front().fShellIndex == 0) return;
  auto name = std::find_if(pColumns.begin() + 1, pColumns.end(), [](const TColumnInfo& c) { return c.fShellIndex == 0; });
  if (name != pColumns.end()) std::rotate(pColumns.begin(), name, name + 1);
}

// ---- In memory -------------------------------------------------------------------------------

bool TNoPersistViewSettings::Open(const Ref<IItemIdList>& pFolder, const std::string& pName) {
  const bool opened = TKivBaseViewSettings::Open(pFolder, pName);
  // Done even when no folder was given, so there is a usable sort column in either case.
  if (!TShellColumnIdHelper::IsValid(fSortColumn.Key)) fSortColumn = NameAscending();
  return opened;
}

bool TPerSpecialFolderViewSettings::IsZipFolder() { return IsZipPath(fFolderIdList); }

// Whether the folder's kind has a slot in fColumns. It must be asked before fSpecialFolder is used
// as an index there. Zips, libraries and remote paths at depth 2 get the provider's columns anew
// each time.
bool TPerSpecialFolderViewSettings::TablesUsed() {
  if (fSpecialFolder == TKivShellFolder::SF_UNKNOWN || fSpecialFolder == TKivShellFolder::SF_INVALID) return false;
  if (!fFolderIdList || IsZipFolder() || InLibraries(fFolderIdList)) return false;
  return !(IsRemotePath(fFolderIdList->Path()) && fFolderIdList->Depth() == 2);
}

bool TPerSpecialFolderViewSettings::Open(const Ref<IItemIdList>& pFolder, const std::string& pName) {
  if (!TKivBaseViewSettings::Open(pFolder, pName)) return false;
  // Has to be set before the sort is read, since GetSortColumn and SetSortColumn pick their slot
  // by it.
  fSpecialFolder = ShellFolderKindOf(pFolder);
  if (!TShellColumnIdHelper::IsValid(GetSortColumn().Key)) SetSortColumn(NameAscending());
  return true;
}

TKivSortColumn TPerSpecialFolderViewSettings::GetSortColumn() {
  // Zips come first because their kind would lead to the slot of ordinary folders; all zips share
  // this one sort order.
  if (IsZipFolder()) return fZipSortOrder;
  return fSpecialFolder < TKivShellFolder::SF_INVALID ? fSortColumns[static_cast<size_t>(fSpecialFolder)]
                                                      : TKivSortColumn{};
}

void TPerSpecialFolderViewSettings::SetSortColumn(const TKivSortColumn& pValue) {
  if (IsZipFolder()) fZipSortOrder = pValue;
  else if (fSpecialFolder < TKivShellFolder::SF_INVALID) fSortColumns[static_cast<size_t>(fSpecialFolder)] = pValue;
}

std::vector<TColumnInfo> TPerSpecialFolderViewSettings::ReadColumnInfo() {
  std::vector<TColumnInfo> columns;
  const bool tables = TablesUsed();
  // An empty list counts as nothing stored, so writing one brings the provider's columns back at
  // the next read.
  if (tables && !fColumns[static_cast<size_t>(fSpecialFolder)].empty()) columns = fColumns[static_cast<size_t>(fSpecialFolder)];
  else {
    columns = TKivBaseViewSettings::ReadColumnInfo();
    if (tables) fColumns[static_cast<size_t>(fSpecialFolder)] = columns;
  }
  NameColumnFirst(columns);
  return columns;
}

void TPerSpecialFolderViewSettings::WriteColumnInfo(const std::vector<TColumnInfo>& pColumns) {
  if (TablesUsed()) fColumns[static_cast<size_t>(fSpecialFolder)] = pColumns;
}

// ---- Property bags ---------------------------------------------------------------------------

TKivCustomViewStatePropertyBag::TKivCustomViewStatePropertyBag(std::shared_ptr<TKivViewStateStore> pStore,
                                                               Ref<IKivShellColumnProvider> pProvider)
    : TKivBaseViewSettings(std::move(pProvider)), fStore(pStore ? std::move(pStore) : TKivViewStateStore::Default()) {}

std::string TKivCustomViewStatePropertyBag::FolderKey(const Ref<IItemIdList>& pFolder) {
  // The path itself is the key, so a renamed or moved folder starts with fresh settings.
  if (!pFolder) return {};
  std::string path = pFolder->Path();
  if (!path.empty()) return path;
  // A folder without a path (This PC, the Trash) is known by its display path.
  return "shell:" + pFolder->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical);
}

bool TKivCustomViewStatePropertyBag::Open(const Ref<IItemIdList>& pFolder, const std::string& pName) {
  if (!pFolder) return false;
  TKivBaseViewSettings::Open(pFolder, pName);
  fName = pName.empty() ? std::string("Shell") : pName;
  // Emptied until the new bag is known. Should the store throw below, reads give their defaults
  // and Write refuses, and nothing lands in the previous folder's bag.
  fBag.clear();
  // Gathers the template name and a first sort order into one save.
  TKivViewStateStore::TUpdate update(*fStore);
  const std::string root = FolderKey(pFolder) + '\x1f' + fName;
  // The template comes from the folder's own root bag (the previous folder's would be wrong).
  std::string name;
  TKivBagValue value;
  // FolderType wins over SniffedFolderType, and a value that is not text is passed over. With
  // "Music" in it, fBag becomes the root name, a backslash and the Music GUID; another template
  // therefore means another bag with settings of its own.
  if (fStore->Read(root, "FolderType", value) && value.Kind == TKivBagValue::TKind::Text) name = value.Data;
  else if (fStore->Read(root, "SniffedFolderType", value) && value.Kind == TKivBagValue::TKind::Text) name = value.Data;
  if (const size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  fViewTemplate = ViewTemplateFromName(name);
  fStore->Write(root, "SniffedFolderType", TKivBagValue::FromText(ViewTemplateName(fViewTemplate)));
  fBag = root + '\\' + ViewTemplateFolderType(fViewTemplate);
  // Must follow the assignment of fBag, because both calls work on that bag.
  if (!TShellColumnIdHelper::IsValid(GetSortColumn().Key)) SetSortColumn(NameAscending());
  return true;
}

bool TKivCustomViewStatePropertyBag::Open(TKivPropertyBagLocation pLocation, const std::string& pName) {
  // The defaults belong to no folder. The bag is named directly, such as "defaults:user", the
  // separator and "Shell", and no template or first sort is written to it.
  fFolderIdList = nullptr;
  fName = pName.empty() ? std::string("Shell") : pName;
  fBag = std::string(pLocation == TKivPropertyBagLocation::UserDefaults ? "defaults:user" : "defaults:system") +
         '\x1f' + fName;
  return true;
}

int32_t TKivCustomViewStatePropertyBag::ReadInteger(const char* pName, int32_t pDefault) {
  TKivBagValue value;
  int32_t number = pDefault;
  // No bag, no value and a value of the wrong kind all end in the default, so a damaged entry
  // never reaches the caller as an error.
  if (fBag.empty() || !fStore->Read(fBag, pName, value) || !value.AsInteger(number)) return pDefault;
  return number;
}

bool TKivCustomViewStatePropertyBag::ReadBoolean(const char* pName, bool pDefault) {
  TKivBagValue value;
  bool flag = pDefault;
  if (fBag.empty() || !fStore->Read(fBag, pName, value) || !value.AsBoolean(flag)) return pDefault;
  return flag;
}

void TKivCustomViewStatePropertyBag::Write(const char* pName, const TKivBagValue& pValue) {
  // Reading without a bag is harmless, but a write would be lost silently, so it throws instead.
  if (fBag.empty()) throw EInvalidOperation("Cannot write settings: No property bag was opened yet");
  fStore->Write(fBag, pName, pValue);
}

TShellColumnId TKivCustomViewStatePropertyBag::GetGroupBy() {
  TShellColumnId id;
  TKivBagValue value;
  if (!fBag.empty() && fStore->Read(fBag, "GroupByKey:FMTID", value) && value.Kind == TKivBagValue::TKind::Text)
    if (!TGUID::TryParse(value.Data, id.FormatId)) id.FormatId = TGUID{};
  // Stored as a signed number and cast back, so an id of 0xFFFFFFFF is kept as -1 and returns
  // unchanged.
  id.PropertyId = static_cast<uint32_t>(ReadInteger("GroupByKey:PID", 0));
  return id;
}

void TKivCustomViewStatePropertyBag::SetGroupBy(const TShellColumnId& pValue) {
  TKivViewStateStore::TUpdate update(*fStore);
  Write("GroupByKey:FMTID", TKivBagValue::FromText(pValue.FormatId.ToString()));
  Write("GroupByKey:PID", TKivBagValue::FromInteger(static_cast<int32_t>(pValue.PropertyId)));
}

TKivSortColumn TKivCustomViewStatePropertyBag::GetSortColumn() {
  TKivBagValue value;
  TKivSortColumn sort;
  // Anything unusable gives an empty sort, whose key Open tests and replaces by the name,
  // ascending.
  if (fBag.empty() || !fStore->Read(fBag, "Sort", value) || value.Kind != TKivBagValue::TKind::Stream ||
      !TKivViewStateBlobs::DecodeSort(value.Data, sort))
    return {};
  return sort;
}

void TKivCustomViewStatePropertyBag::SetSortColumn(const TKivSortColumn& pValue) {
  Write("Sort", TKivBagValue::FromStream(TKivViewStateBlobs::EncodeSort(pValue)));
}

void TKivCustomViewStatePropertyBag::SetViewMode(uint8_t pCode) {
  const TKivViewModeValues values = ViewModeValues(pCode);
  // The three values describe one mode and are saved together, with a single rewrite of the file.
  TKivViewStateStore::TUpdate update(*fStore);
  Write("Mode", TKivBagValue::FromInteger(values.Mode));
  Write("Vid", TKivBagValue::FromText(values.Vid));
  Write("LogicalViewMode", TKivBagValue::FromInteger(values.LogicalViewMode));
}

std::vector<TColumnInfo> TKivCustomViewStatePropertyBag::ReadColumnInfo() {
  TKivBagValue value;
  std::vector<TKivShellColumnPersistedInfo> stored;
  // Nothing stored, or a blob that is damaged or not ours: the folder's default columns.
  if (fBag.empty() || !fStore->Read(fBag, "ColInfo", value) || value.Kind != TKivBagValue::TKind::Stream ||
      !TKivViewStateBlobs::DecodeColumns(value.Data, stored)) {
    std::vector<TColumnInfo> columns = TKivBaseViewSettings::ReadColumnInfo();
    NameColumnFirst(columns);
    return columns;
  }
  if (stored.empty()) return TKivBaseViewSettings::ReadColumnInfo();
  std::vector<TColumnInfo> columns;
  columns.reserve(stored.size());
  for (const TKivShellColumnPersistedInfo& entry : stored) {
    // The blob holds just id and width; everything else about the column comes from the provider
    // for the current folder.
    TColumnInfo info = fColumnProvider->GetColumnInfo(fFolderIdList, entry.ShellColumn);
    info.fWidth = entry.Width;
    columns.push_back(std::move(info));
  }
  NameColumnFirst(columns);
  return columns;
}

void TKivCustomViewStatePropertyBag::WriteColumnInfo(const std::vector<TColumnInfo>& pColumns) {
  // An empty list is not stored, so the columns saved before remain in force.
  if (pColumns.empty()) return;
  Write("ColInfo", TKivBagValue::FromStream(TKivViewStateBlobs::EncodeColumns(pColumns)));
}

bool TKivViewSettingsPropertyBag::Open(const Ref<IItemIdList>& pFolder, const std::string& pName) {
  Ref<IItemIdList> folder = pFolder;
  if (fPerSpecialFolder && pFolder && ShellFolderKindOf(pFolder) == TKivShellFolder::SF_FILESYSTEMFOLDER &&
      !IsZipPath(pFolder) && !InLibraries(pFolder)) {
    // All plain folders share the bag of the temporary folder.
    Ref<IItemIdList> temporary = TKivItemIdList::Parse(TKivFile::SystemTempFolder());
    // The temporary folder also becomes fFolderIdList, so default columns are asked for it and not
    // for pFolder. If it cannot be resolved, the folder keeps a bag of its own.
    if (temporary && !temporary->IsInvalid()) folder = temporary;
  }
  return TKivCustomViewStatePropertyBag::Open(folder, pName);
}

Ref<IKivViewSettings> CreateViewSettings(TKivPersistViewSettings pPersist, Ref<IKivShellColumnProvider> pProvider,
                                         std::shared_ptr<TKivViewStateStore> pStore) {
  // The store matters only to the two persistent kinds; for them a null store means the default
  // one.
  switch (pPersist) {
  case TKivPersistViewSettings::None: return Make<TNoPersistViewSettings>(std::move(pProvider));
  case TKivPersistViewSettings::Temporary: return Make<TPerSpecialFolderViewSettings>(std::move(pProvider));
  case TKivPersistViewSettings::Persistent:
    return Make<TKivViewSettingsPropertyBag>(false, std::move(pStore), std::move(pProvider));
  case TKivPersistViewSettings::PersistentSpecialFolder:
    return Make<TKivViewSettingsPropertyBag>(true, std::move(pStore), std::move(pProvider));
  }
  // Reached only by a value outside the enumeration, which is treated as None.
  return Make<TNoPersistViewSettings>(std::move(pProvider));
}

} // namespace kiv
