/*
 * Holds size, allocated size and file count, with folders and compression states added by
 * TSizeData, and turns them into plain numbers, display text and copies. Formatted text is built
 * on GetPlainValue, which TSizeData overrides, so the text follows the richer figures. Copying
 * goes through the interfaces' getters and setters, first the three basic figures and then, where
 * the destination has them, folders and compression. The display format is shared by the whole
 * process and is read anew by each formatting call.
 */
#include "model/Kiv.SizeData.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kiv {

namespace {

using V = TViewType;

// The published format packed in one word (unit, include-unit, decimals), 0 while none is: a
// reader sees either the old format or the new one, never a mix.
std::atomic<uint64_t> gSizeFormat{0};
// Set in every packed word, so a published format whose fields are all 0 still differs from the 0
// that means none. It lies well above the decimals, which end at bit 47.
constexpr uint64_t PublishedBit = uint64_t(1) << 63;

// The unit takes bits 0 to 7, include-unit bits 8 to 15 and decimals bits 16 to 47. Unit 2,
// include-unit 1 and 3 decimals give 0x30102 plus the published bit. Decimals pass through
// uint32_t first, since a negative value widened directly would spill over into the upper bits.
uint64_t Pack(const TSizeFormat& pFormat) noexcept {
  return PublishedBit | uint64_t(static_cast<uint8_t>(pFormat.SizeUnit)) |
         uint64_t(static_cast<uint8_t>(pFormat.IncludeUnit)) << 8 | uint64_t(static_cast<uint32_t>(pFormat.Decimals)) << 16;
}

TSizeFormat Unpack(uint64_t pWord) noexcept {
  TSizeFormat format;
  format.SizeUnit = static_cast<TSizeUnit>(pWord & 0xFF);
  format.IncludeUnit = static_cast<TIncludeUnit>((pWord >> 8) & 0xFF);
  // Cutting the shifted word to 32 bits drops the published bit, and the last cast brings a
  // negative value back.
  format.Decimals = static_cast<int32_t>(static_cast<uint32_t>(pWord >> 16));
  return format;
}

TShellColumnId SizeDataViewColumn(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

bool IsExcluded(const TMetaDataArray& pExcludeTypes, const TShellColumnId& pColumn) {
  return std::find(pExcludeTypes.begin(), pExcludeTypes.end(), pColumn) != pExcludeTypes.end();
}

// Text that is no integer raises EConvertError instead of counting as 0.
int64_t SizeDataParseInteger(const std::string& pText) {
  int64_t value = 0;
  if (!TryXMLTextToInt64(pText, value)) throw EConvertError("'" + pText + "' is not a valid integer value");
  return value;
}

// Label, " :", blanks up to the value column, the value and a line break.
std::string HintLine(const std::string& pLabel, const std::string& pValue) {
  constexpr size_t valueColumn = 30;
  std::string line = pLabel + " :";
  // The label "Size" with " :" is 6 long and gets 24 blanks. A label that already reaches the
  // column gets none, and its value follows directly.
  if (line.size() < valueColumn) line.append(valueColumn - line.size(), ' ');
  return line + pValue + "\n";
}

} // namespace

void SetSizeDataFormat(std::optional<TSizeFormat> pFormat) {
  // No format stores 0, which brings the default back for later readers.
  gSizeFormat.store(pFormat ? Pack(*pFormat) : 0, std::memory_order_release);
}

TSizeFormat GetSizeDataFormat() noexcept {
  // Loaded once, so that the test and the unpacking see the same word even if another thread
  // publishes in between.
  uint64_t word = gSizeFormat.load(std::memory_order_acquire);
  return word == 0 ? TSizeFormat::Default() : Unpack(word);
}

// ---- TBasicSizeData --------------------------------------------------------------------------

TBasicSizeData::TBasicSizeData(int64_t pInitialValue) { TBasicSizeData::Clear(pInitialValue); }

TBasicSizeData::TBasicSizeData(const Ref<IBasicSizeData>& pSizeData) : TBasicSizeData(int64_t(0)) {
  Assign(pSizeData, Ref<IBasicSizeData>(this), {});
}

TBasicSizeData::TBasicSizeData(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pExcludeTypes)
    : TBasicSizeData(int64_t(0)) {
  Assign(pFormattable, Ref<IBasicSizeData>(this), pExcludeTypes);
}

double TBasicSizeData::CompressionFraction() const {
  // The saved share: size 1000 on 250 allocated gives 0.75. When the allocation is as large as the
  // size or larger, the result is 0, never negative. The test for size 0 guards the division,
  // which a negative allocation could otherwise reach.
  if (fAllocated < fSize && fSize != 0) return 1.0 - static_cast<double>(fAllocated) / static_cast<double>(fSize);
  return 0;
}

int64_t TBasicSizeData::GetPlainValue(const TShellColumnId& pColumn) {
  // This column is compared as a whole before the id is cut to its low byte, which alone could be
  // taken for some view type.
  if (pColumn == TKivColumns::CompressionState()) return 0;
  auto viewType = static_cast<V>(pColumn.PropertyId & 0xFF);
  switch (viewType) {
  case V::vt_Size: return fSize;
  case V::vt_Allocated: return fAllocated;
  // Size 1000 on 4096 allocated wastes 3096; a compressed item, with less allocated than its size,
  // wastes 0 and not a negative amount.
  case V::vt_Wasted: return std::max<int64_t>(fAllocated - fSize, 0);
  // A flat 1024 bytes are added per file: 3 files of 10000 bytes together give 13072. TSizeData
  // replaces this with a count of sectors.
  case V::vt_CDSize: return fSize + 1024 * fFiles;
  case V::vt_Files: return fFiles;
  case V::vt_Folders: return 0;
  // The fraction is scaled to millionths to fit an integer: 0.75 becomes 750000.
  case V::vt_CompressionRate: return static_cast<int64_t>(std::nearbyint(CompressionFraction() * 1000000.0));
  case V::vt_DirLevel: return TPlainValue::None;
  case V::vt_AverageFileSize:
    // Guards the division below; the count can be 0, or drop below it through SubSizes.
    if (fFiles <= 0) return 0;
    // In the default rounding mode halves go to the even number: 10 bytes in 4 files average 2.5
    // and give 2.
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(fSize) / static_cast<double>(fFiles)));
  // View types without a case raise an exception, so a caller must ask only for columns that size
  // data knows.
  default: throw EUnknownEnumException::Create(viewType);
  }
}

std::string TBasicSizeData::GetFormattedString(const TShellColumnId& pColumn) {
  TSizeFormat format = GetSizeDataFormat();
  auto viewType = static_cast<V>(pColumn.PropertyId & 0xFF);
  switch (viewType) {
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Wasted:
  case V::vt_CDSize:
  // The call is virtual, so for a TSizeData the text shows its own vt_CDSize figure.
  case V::vt_AverageFileSize: return format.Format(GetPlainValue(pColumn));
  case V::vt_Files:
  case V::vt_Folders: {
    double value = static_cast<double>(GetPlainValue(pColumn));
    if (format.IncludeUnit == TIncludeUnit::iuAlways)
      return Format("%.0n %s", {value, TViewTypeHelper::GetDisplayName(viewType)});
    return FormatGroupedNumber(value, 0);
  }
  case V::vt_CompressionRate: {
    double fraction = CompressionFraction();
    // The fraction exceeds 1 when the allocation is negative: size 100 with -50 allocated gives
    // 1.5, shown as empty text.
    if (fraction < 0 || fraction > 1) return {};
    return TSizeFormat::FormatPercent(fraction * 100, format.Decimals, format.IncludeUnit);
  }
  case V::vt_LongHintText: {
    std::string text;
    // Each line comes from this same method with a single column, so the hint agrees with what the
    // columns show.
    for (V v : {V::vt_Size, V::vt_Allocated, V::vt_Files})
      text += HintLine(TViewTypeHelper::GetDisplayName(v), GetFormattedString(SizeDataViewColumn(v)));
    // Drops the line break after the last line. The text cannot be empty here, as three lines were
    // just added.
    text.pop_back();
    return text;
  }
  // Other columns appear as grouped whole numbers; a type that GetPlainValue does not know raises
  // its exception from here.
  default: return FormatGroupedNumber(static_cast<double>(GetPlainValue(pColumn)), 0);
  }
}

void TBasicSizeData::AddSizes(const Ref<IBasicSizeData>& pSizes) {
  fSize += pSizes->GetSize();
  fAllocated += pSizes->GetAllocated();
  fFiles += pSizes->GetFiles();
}

// Results are not held at 0, so taking away more than was added leaves negative figures.
void TBasicSizeData::SubSizes(const Ref<IBasicSizeData>& pSizes) {
  fSize -= pSizes->GetSize();
  fAllocated -= pSizes->GetAllocated();
  fFiles -= pSizes->GetFiles();
}

// Each of the three figures takes the value, so a value other than 0 gives a uniform start and not
// an empty record.
void TBasicSizeData::Clear(int64_t pValue) {
  fSize = pValue;
  fAllocated = pValue;
  fFiles = pValue;
}

std::string TBasicSizeData::ToString() {
  auto tr = [](std::string_view s) { return TLocalization::Translate(s); };
  return Format("%s: %s    %s: %s    %s: %d", {tr("Size"), FormatByteSize(fSize, true), tr("Allocated"),
                                                 FormatByteSize(fAllocated, true), tr("Files"), fFiles});
}

bool TBasicSizeData::IsZero(const Ref<IBasicSizeData>& pBasicSizeData) {
  // Folders are not looked at: a tree of nothing but empty folders can count as zero.
  return pBasicSizeData->GetSize() == 0 && pBasicSizeData->GetAllocated() == 0 && pBasicSizeData->GetFiles() == 0;
}

void TBasicSizeData::Assign(const Ref<IBasicSizeData>& pSource, const Ref<IBasicSizeData>& pDestination,
                            const TMetaDataArray& pExcludeTypes) {
  if (!pSource) {
    // A null source clears all three figures, the excluded ones too.
    pDestination->Clear(0);
    return;
  }
  // An excluded column keeps the value that the destination already has.
  if (!IsExcluded(pExcludeTypes, SizeDataViewColumn(V::vt_Size))) pDestination->SetSize(pSource->GetSize());
  if (!IsExcluded(pExcludeTypes, SizeDataViewColumn(V::vt_Allocated))) pDestination->SetAllocated(pSource->GetAllocated());
  if (!IsExcluded(pExcludeTypes, SizeDataViewColumn(V::vt_Files))) pDestination->SetFiles(pSource->GetFiles());
}

void TBasicSizeData::Assign(const Ref<IMetaDataFormatter>& pSource, const Ref<IBasicSizeData>& pDestination,
                            const TMetaDataArray& pExcludeTypes) {
  if (!pSource) {
    pDestination->Clear(0);
    return;
  }
  for (V v : {V::vt_Size, V::vt_Allocated, V::vt_Files}) {
    TShellColumnId column = SizeDataViewColumn(v);
    if (IsExcluded(pExcludeTypes, column)) continue;
    // Reads through plain values, so any formatter that answers these three columns can be a
    // source, not just size data.
    int64_t value = pSource->GetPlainValue(column);
    if (v == V::vt_Size) pDestination->SetSize(value);
    else if (v == V::vt_Allocated) pDestination->SetAllocated(value);
    else pDestination->SetFiles(value);
  }
}

// ---- TSizeData -------------------------------------------------------------------------------

TSizeData::TSizeData(int64_t pInitialValue) : TBasicSizeData(pInitialValue) { TSizeData::Clear(pInitialValue); }

TSizeData::TSizeData(const Ref<ISizeData>& pSizeData) : TSizeData(int64_t(0)) {
  Assign(Ref<IBasicSizeData>(pSizeData), Ref<IBasicSizeData>(static_cast<ISizeData*>(this)), {});
}

TSizeData::TSizeData(const Ref<IMetaDataFormatter>& pFormattable, const TMetaDataArray& pExcludeTypes)
    : TSizeData(int64_t(0)) {
  Assign(pFormattable, Ref<IBasicSizeData>(static_cast<ISizeData*>(this)), pExcludeTypes);
}

int64_t TSizeData::GetPlainValue(const TShellColumnId& pColumn) {
  // The states travel as their bit mask; Assign from a formatter turns such a number back into
  // states.
  if (pColumn == TKivColumns::CompressionState()) return static_cast<int64_t>(fCompression.Mask());
  switch (static_cast<V>(pColumn.PropertyId & 0xFF)) {
  case V::vt_Folders: return fFolders;
  case V::vt_CDSize: {
    constexpr int64_t sector = 2048;
    // Without files, each folder takes one 2048-byte sector and one more is added: 3 folders give
    // 8192.
    if (fFiles == 0) return (fFolders + 1) * sector;
    // A single file is rounded up to whole sectors and folders are left out: 5000 bytes give 6144.
    if (fFiles == 1) return TInt64Helper::RoundUpToMultiple(fSize, sector);
    // The division drops the remainder, and one extra sector per file makes up for partly filled
    // ones. For 10000 bytes, 3 files and 2 folders that is 4 + 3 + 2 + 1 = 10 sectors, or 20480
    // bytes.
    return (fSize / sector + fFiles + fFolders + 1) * sector;
  }
  default: return TBasicSizeData::GetPlainValue(pColumn);
  }
}

void TSizeData::AddSizes(const Ref<IBasicSizeData>& pSizes) {
  // The source is asked at run time for the wider interface; a basic one adds just its three
  // figures and leaves folders and compression as they are.
  if (auto sizeData = Query<ISizeData>(pSizes)) AddSizeData(sizeData);
  else TBasicSizeData::AddSizes(pSizes);
}

void TSizeData::Clear(int64_t pValue) {
  TBasicSizeData::Clear(pValue);
  fFolders = pValue;
  // Compression has no numeric start value, so it is emptied whatever pValue is.
  fCompression = {};
}

void TSizeData::AddSizeData(const Ref<ISizeData>& pSizes) {
  // The qualified call is needed: the virtual AddSizes would find an ISizeData again and return
  // here without end.
  TBasicSizeData::AddSizes(Ref<IBasicSizeData>(pSizes));
  fFolders += pSizes->GetFolders();
  fCompression = fCompression + pSizes->GetCompressionStates();
}

void TSizeData::SubSizeData(const Ref<ISizeData>& pSizes) {
  TBasicSizeData::SubSizes(Ref<IBasicSizeData>(pSizes));
  fFolders -= pSizes->GetFolders();
  fCompression = fCompression + pSizes->GetCompressionStates();
}

void TSizeData::ReadFromXML(const TXMLSAXAttributes& pAttributes) {
  // Attributes may come in any order; unknown names are skipped, and a figure without an attribute
  // keeps its value. A bad number throws midway, with the earlier attributes already stored.
  for (const auto& [name, value] : pAttributes) {
    if (SameText(name, "Size")) fSize = SizeDataParseInteger(value);
    else if (SameText(name, "Allocated")) fAllocated = SizeDataParseInteger(value);
    else if (SameText(name, "Files")) fFiles = SizeDataParseInteger(value);
    else if (SameText(name, "Compression"))
      fCompression = TCompressionStates::FromMask(static_cast<uint64_t>(SizeDataParseInteger(value)) & 0xFF);
  }
}

void TSizeData::WriteToXML(TXMLFileStream&, const std::string&) {
  throw ENotImplemented("TSizeData.WriteToXML not implemented.");
}

void TSizeData::Assign(const Ref<IBasicSizeData>& pSource, const Ref<IBasicSizeData>& pDestination,
                       const TMetaDataArray& pExcludeTypes) {
  // The base copies or clears the three basic figures first, also when the source is null, so only
  // folders and compression remain to be done here.
  TBasicSizeData::Assign(pSource, pDestination, pExcludeTypes);
  if (!pSource) {
    if (auto destination = Query<ISizeData>(pDestination)) {
      destination->SetFolders(0);
      destination->SetCompressionStates({});
    }
    return;
  }
  auto destination = Query<ISizeData>(pDestination);
  auto source = Query<ISizeData>(pSource);
  // If either side is only basic size data, the destination's folders and compression stay as they
  // were.
  if (!destination || !source) return;
  if (!IsExcluded(pExcludeTypes, SizeDataViewColumn(V::vt_Folders))) destination->SetFolders(source->GetFolders());
  if (!IsExcluded(pExcludeTypes, TKivColumns::CompressionState()))
    destination->SetCompressionStates(source->GetCompressionStates());
}

void TSizeData::Assign(const Ref<IMetaDataFormatter>& pSource, const Ref<IBasicSizeData>& pDestination,
                       const TMetaDataArray& pExcludeTypes) {
  TBasicSizeData::Assign(pSource, pDestination, pExcludeTypes);
  auto destination = Query<ISizeData>(pDestination);
  // A null source resets folders and compression, excluded or not, while a destination without
  // them has nothing left to do.
  if (!pSource || !destination) {
    if (destination) {
      destination->SetFolders(0);
      destination->SetCompressionStates({});
    }
    return;
  }
  if (!IsExcluded(pExcludeTypes, SizeDataViewColumn(V::vt_Folders)))
    destination->SetFolders(pSource->GetPlainValue(SizeDataViewColumn(V::vt_Folders)));
  // The number is taken as a bit mask and cut to its low eight bits, as in ReadFromXML.
  if (!IsExcluded(pExcludeTypes, TKivColumns::CompressionState()))
    destination->SetCompressionStates(TCompressionStates::FromMask(
        static_cast<uint64_t>(pSource->GetPlainValue(TKivColumns::CompressionState())) & 0xFF));
}

} // namespace kiv
