/*
 * Turns plain 64-bit values into column texts, reads typed sizes back into bytes, and supplies the
 * title, width and alignment of a column. TSizeFormat scales a value and asks TSizeUnitHelper for
 * the unit text; StrToSizeWithUnit goes the other way through TryParse. The column functions sort
 * a column by its view type first: byte amounts and counts are formatted here from the item's
 * plain value, the rest is left to the item. The unit tables are indexed by the ordinal of
 * TSizeUnit, so their order and that of the enum must stay in step.
 */
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"

#include <array>
#include <cmath>
#include <limits>

namespace kiv {

// ---- Size format -----------------------------------------------------------------------------

TSizeFormat TSizeFormat::Create(TSizeUnit pSizeUnit, int32_t pDecimals, TIncludeUnit pIncludeUnit) noexcept {
  TSizeFormat f;
  f.SizeUnit = pSizeUnit;
  // A byte count has no fraction, so the decimals asked for are dropped.
  f.Decimals = pSizeUnit == TSizeUnit::suByte ? 0 : pDecimals;
  f.IncludeUnit = pIncludeUnit;
  return f;
}

double TSizeFormat::FormatValue(int64_t pSize) const {
  TSizeUnit used;
  return FormatValue(pSize, used);
}

double TSizeFormat::FormatValue(int64_t pSize, TSizeUnit& pUsedUnit) const {
  auto value = static_cast<double>(pSize);
  switch (SizeUnit) {
  case TSizeUnit::suByte:
  case TSizeUnit::suKilo:
  case TSizeUnit::suMega:
  case TSizeUnit::suGiga:
  case TSizeUnit::suTera:
    pUsedUnit = SizeUnit;
    // The unit's ordinal is the power of 1024: suByte divides by 1, suMega by 1024 * 1024 =
    // 1048576.
    return value / std::pow(1024.0, static_cast<int>(SizeUnit));
  case TSizeUnit::suAuto: {
    int unit = 0;
    // The limit is 1000 although the divisor is 1024, which keeps the whole part to three digits
    // below the largest unit: 999 stays in bytes, 1000 becomes 0.98 KB, and 1048576 passes through
    // 1024 KB to 1 MB. fabs lets negative changes scale the same way, and terabytes end the loop
    // however large the value is.
    while (std::fabs(value) >= 1000 && unit < static_cast<int>(TSizeUnit::suTera)) {
      value /= 1024;
      ++unit;
    }
    pUsedUnit = static_cast<TSizeUnit>(unit);
    return value;
  }
  case TSizeUnit::suDefault:
    // suDefault stands for a choice that has to be resolved before formatting, so it has no
    // divisor of its own.
    throw EInvalidArgumentValue("TSizeUnit.suDefault cannot be used to actually format a size value.");
  }
  throw EUnknownEnumException::Create(SizeUnit);
}

std::string TSizeFormat::Format(int64_t pSize) const {
  // A missing value gives an empty text rather than a number; zero is a real value and is printed.
  if (pSize == TPlainValue::None) return {};
  if (SizeUnit != TSizeUnit::suByte) {
    TSizeUnit used;
    double value = FormatValue(pSize, used);
    // suAuto may settle on bytes for a small value, and Create could not foresee that, so the
    // decimals are dropped here once the unit is known.
    int32_t decimals = used == TSizeUnit::suByte ? 0 : Decimals;
    if (IncludeUnit != TIncludeUnit::iuNoUnit)
      return FormatGroupedNumber(value, decimals) + TSizeUnitHelper::GetUnitText(used);
    return FormatGroupedNumber(value, decimals);
  }
  if (IncludeUnit != TIncludeUnit::iuNoUnit)
    return FormatNumber(static_cast<double>(pSize), TSizeUnitHelper::GetUnitText(TSizeUnit::suByte));
  // Without a unit, bytes come out as bare digits with no grouping and no detour through double,
  // which would lose exactness above 2^53.
  return std::to_string(pSize);
}

std::string TSizeFormat::FormatNumber(double pNumber, std::string_view pUnitString) {
  std::string text = FormatGroupedNumber(pNumber, 0);
  if (pUnitString.empty()) return text;
  // The built-in unit texts start with a blank, while other callers may pass a bare word; this
  // check keeps the two from being parted by a double blank.
  if (text.back() == ' ' || pUnitString.front() == ' ') return text + std::string(pUnitString);
  return text + " " + std::string(pUnitString);
}

// This overload takes a value that is already in percent; the one below takes millionths and
// divides them itself.
std::string TSizeFormat::FormatPercent(double pPercentValue, int32_t pDecimals, TIncludeUnit pIncludeUnit) {
  std::string text = FormatGroupedNumber(pPercentValue, pDecimals);
  return pIncludeUnit == TIncludeUnit::iuNoUnit ? text : text + " %";
}

std::string TSizeFormat::FormatPercent(int64_t pValueInPpm, int32_t pDecimals) {
  // Infinite is a marker and not an amount, so it is caught before the division and shown without
  // a percent sign.
  if (pValueInPpm == TPlainValue::Infinite) return "+\u221E";
  // One percent is 10000 millionths: 125000 is shown as 12.5 before rounding to the decimals asked
  // for.
  return FormatGroupedNumber(static_cast<double>(pValueInPpm) / 10000.0, pDecimals) + " %";
}

std::string TSizeFormat::FormatCost(double pCostValue, int32_t pDecimals, TIncludeUnit pIncludeUnit,
                                    std::string_view pCostUnit) {
  if (pIncludeUnit == TIncludeUnit::iuNoUnit) return kiv::Format("%1.*f", {pDecimals, pCostValue});
  return kiv::Format("%1.*n %s", {pDecimals, pCostValue, std::string(pCostUnit)});
}

int64_t TSizeFormat::GetPercentOfParentInPPM(int64_t pValue, int64_t pParentValue) {
  // The tiny addend keeps an empty parent from causing a division by zero, so 0 of 0 gives 0. For
  // ordinary parents it vanishes in the rounding: 1 of 4 gives 250000.
  return std::llround(1000000.0 * static_cast<double>(pValue) / (static_cast<double>(pParentValue) + 0.00000001));
}

// pComparedSize acts as the change since the earlier state, which is found by subtracting it from
// the current size. With a size of 150 and a change of 50 the earlier size is 100, and 150 / 100 -
// 1 gives 500000 millionths, or 50 percent.
int64_t TSizeFormat::GetPlainSizeChangePercentValue(int64_t pCurrentSize, int64_t pComparedSize) {
  // Has to come before the next test, which two zeros would also meet: nothing that stayed nothing
  // is no growth, whereas a size equal to its change grew from zero and has no finite rate.
  if (pCurrentSize == 0 && pComparedSize == 0) return 0;
  if (pCurrentSize == pComparedSize) return TPlainValue::Infinite;
  double earlier = static_cast<double>(pCurrentSize) - static_cast<double>(pComparedSize) + 0.00000001;
  return std::llround((static_cast<double>(pCurrentSize) / earlier - 1.0) * 1000000.0);
}

std::string TSizeFormat::GetFormattedSizeGrowthPercentString(int64_t pCurrentSize, int64_t pComparedSize,
                                                             int32_t pDecimals) {
  int64_t growth = GetPlainSizeChangePercentValue(pCurrentSize, pComparedSize);
  std::string text = FormatPercent(growth, pDecimals);
  // A negative rate brings its own minus, zero stays unsigned, and the text for Infinite already
  // starts with a plus.
  return growth > 0 && growth != TPlainValue::Infinite ? "+" + text : text;
}

// ---- Units and parsing -----------------------------------------------------------------------

namespace {

constexpr std::array<const char*, 5> kUnitTexts{" Bytes", " KB", " MB", " GB", " TB"};

struct TUnitWords {
  std::array<const char*, 4> Words;
  int64_t Factor;
};

// Same order as kUnitTexts, since TryParse uses one index for both. The words are in upper case
// because the typed word is converted before the comparison; nullptr fills the shorter row.
constexpr std::array<TUnitWords, 5> kUnitWords{{
    {{"B", "BYTE", "BYTES", nullptr}, 1},
    {{"KB", "KIB", "KIBIBYTE", "KILOBYTE"}, 1024},
    {{"MB", "MIB", "MEBIBYTE", "MEGABYTE"}, 1048576},
    {{"GB", "GIB", "GIBIBYTE", "GIGABYTE"}, 1073741824},
    {{"TB", "TIB", "TEBIBYTE", "TERABYTE"}, 1099511627776},
}};

} // namespace

std::string TSizeUnitHelper::GetUnitText(TSizeUnit pSizeUnit) {
  auto i = static_cast<size_t>(pSizeUnit);
  if (pSizeUnit == TSizeUnit::suAuto || pSizeUnit == TSizeUnit::suDefault)
    throw EInvalidOperation("At this point the size unit needs to be concrete.");
  // Guards the index below against a value cast from an integer outside the table.
  if (i >= kUnitTexts.size()) throw EUnknownEnumException::Create(pSizeUnit);
  return LoadResString(kUnitTexts[i]);
}

// pFactor is written on a match only, so a caller's default survives a failed attempt.
bool TSizeUnitHelper::TryParse(std::string_view pText, int64_t& pFactor) {
  std::string word = UpperCaseText(Trim(pText));
  for (size_t unit = 0; unit < kUnitWords.size(); ++unit) {
    // The unit text as the program displays it is accepted besides the fixed words, trimmed
    // because it carries a leading blank.
    bool match = SameText(word, Trim(GetUnitText(static_cast<TSizeUnit>(unit))));
    for (const char* w : kUnitWords[unit].Words) match = match || (w && word == w);
    if (match) {
      pFactor = kUnitWords[unit].Factor;
      return true;
    }
  }
  return false;
}

std::string TSizeUnitHelper::GetValidUnitsText() {
  std::vector<std::string> texts;
  for (size_t unit = 0; unit < kUnitTexts.size(); ++unit) texts.push_back(GetUnitText(static_cast<TSizeUnit>(unit)));
  return JoinStrings(texts, ", ");
}

int64_t StrToSizeWithUnit(std::string_view pText, bool pUnitRequired) {
  const std::string text = Trim(pText);
  // The text is split after its last digit: "1,024 KB" gives "1,024" and " KB". Without a digit
  // everything goes to the unit part, so a text such as "KB" passes the unit check and fails later
  // on its empty number.
  size_t lastDigit = text.find_last_of("0123456789");
  std::string numberPart = lastDigit == std::string::npos ? std::string() : text.substr(0, lastDigit + 1);
  std::string unitPart = lastDigit == std::string::npos ? text : text.substr(lastDigit + 1);

  // A number without a unit counts in megabytes where that is allowed: "5" becomes 5242880.
  int64_t factor = 1048576;
  if (!Trim(unitPart).empty()) {
    if (!TSizeUnitHelper::TryParse(unitPart, factor))
      throw EConvertError(Format(LoadResString("\"%s\" is no valid unit. Valid units are: %s"),
                                 {Trim(unitPart), TSizeUnitHelper::GetValidUnitsText()}));
  } else if (pUnitRequired) {
    throw EConvertError(Format(LoadResString("\"%s\" is expected to contain a unit, but none was found. Valid "
                                             "units are: %s"),
                               {text, TSizeUnitHelper::GetValidUnitsText()}));
  }

  numberPart = Trim(numberPart);
  if (!IsRegExMatch("\\d[\\d,. ]*", numberPart))
    throw EConvertError(Format(LoadResString("\"%s\" is no valid number. Valid numbers may only consist of digits "
                                             "(0-9) and a thousands separator (\".\" or \",\")"),
                               {numberPart}));
  // Refuses what reads as a decimal: two kinds of separator mixed, or a last block after a point
  // or comma that is not three digits long. "1.5" and "1,2345" end here, while "1,500" passes and
  // means 1500. It runs before the grouping check so that such input gets the more helpful
  // message.
  if (IsRegExMatch("(.*\\..*[, ].*)|(.*,.*[\\. ].*)|(.* .*[\\.,].*)|(.*[,.]((\\d\\d?)|(\\d{4}\\d*)))$", numberPart))
    throw EConvertError(Format(LoadResString("\"%s\" is a decimal value and not supported. Please use a smaller size "
                                             "unit and provide the number as an integer."),
                               {numberPart}));
  // What remains must be plain digits, or one to three digits followed by blocks of exactly three
  // with the same separator throughout. "1,234,567" passes; "12,34,567" does not.
  if (!IsRegExMatch("(^\\d*$)|(^\\d\\d?\\d?(\\.\\d{3})*$)|(^\\d\\d?\\d?(,\\d{3})*$)|(^\\d\\d?\\d?( \\d{3})*$)",
                    numberPart))
    throw EConvertError(Format(LoadResString("The thousands marks for \"%s\" are invalid. Please assure each "
                                             "separated block represents a multiple of thousands."),
                               {numberPart}));

  int64_t number = 0;
  for (char c : numberPart) {
    if (c < '0' || c > '9') continue;
    // Tested before the multiplication, because a signed overflow would be undefined; -1 marks the
    // number as too large and the next line ends the loop.
    if (number > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) number = -1;
    if (number < 0) break;
    number = number * 10 + (c - '0');
  }
  // A value past the 64-bit range would otherwise wrap into a wrong size.
  if (number < 0 || number > std::numeric_limits<int64_t>::max() / factor)
    throw EConvertError(Format(LoadResString("\"%s\" is too large for a size value."), {text}));
  return number * factor;
}

// With a multiple of 4096, 5000 leaves a rest of 904 and goes up by 3192 to 8192, while 8192
// stays. A multiple of 0, as for an unknown cluster size, returns the value unchanged.
int64_t TInt64Helper::RoundUpToMultiple(int64_t pValue, int64_t pMultiple) noexcept {
  if (pMultiple == 0) return pValue;
  int64_t rest = pValue % pMultiple;
  return rest == 0 ? pValue : pValue + (pMultiple - rest);
}

// ---- Column values ---------------------------------------------------------------------------

namespace {

using V = TViewType;

// Shared by both formatting functions below, so a view type added here changes its text in both.
bool IsByteCount(TViewType pViewType) {
  switch (pViewType) {
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Wasted:
  case V::vt_CDSize:
  case V::vt_AverageFileSize:
  case V::vt_ADS: return true;
  default: return false;
  }
}

std::string CountText(const TMetaData& pMetaData, TViewType pViewType, int64_t pValue, const TSizeFormat& pFormat) {
  std::string text = FormatGroupedNumber(static_cast<double>(pValue), 0);
  // The column's name follows the number only under iuAlways and only for files and folders; other
  // counts stay bare numbers.
  if (pFormat.IncludeUnit == TIncludeUnit::iuAlways && (pViewType == V::vt_Files || pViewType == V::vt_Folders))
    text += " " + TMetaDataHelperEx::GetDisplayName(pMetaData);
  return text;
}

} // namespace

std::string FormatSizeColumnValue(const TMetaData& pMetaData, IMetaDataFormatter& pItem, const TSizeFormat& pFormat) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pMetaData, v)) return pItem.GetFormattedString(pMetaData);
  // Size changes are byte amounts as well, but they are named here and not in IsByteCount because
  // FormatValue leaves them to the item.
  if (IsByteCount(v) || v == V::vt_SizeChange || v == V::vt_SizeChangeLastWeek || v == V::vt_SizeChangeLastMonth)
    return pFormat.Format(pItem.GetPlainValue(pMetaData));
  switch (v) {
  // These hold millionths, which only the item itself turns into a percent text.
  case V::vt_Percent:
  case V::vt_CompressionRate:
  case V::vt_SizeChangePercent: return pItem.GetFormattedString(pMetaData);
  case V::vt_Files:
  case V::vt_Folders:
  case V::vt_DirLevel:
  case V::vt_Hardlinks:
  case V::vt_PathLength:
  case V::vt_FilesChange:
  case V::vt_Cost:
  case V::vt_VersionCount:
  case V::vt_ImageIndex:
  case V::vt_NameLength: {
    int64_t value = pItem.GetPlainValue(pMetaData);
    // A missing count leaves the text empty; vt_FilesChange is exempt and is printed whatever its
    // value.
    if (value == TPlainValue::None && v != V::vt_FilesChange) return {};
    return CountText(pMetaData, v, value, pFormat);
  }
  default: return pItem.GetFormattedString(pMetaData);
  }
}

// Narrower than FormatSizeColumnValue: beyond byte counts, files and folders, the item's own text
// is used, also for size changes, path lengths and the other counts.
std::string TMetaDataHelperEx::FormatValue(const TMetaData& pMetaData, IMetaDataFormatter& pItem,
                                           const TSizeFormat& pFormat) {
  TViewType v;
  if (!AsViewType(pMetaData, v)) return pItem.GetFormattedString(pMetaData);
  if (IsByteCount(v)) return pFormat.Format(pItem.GetPlainValue(pMetaData));
  if (v == V::vt_Files || v == V::vt_Folders) return CountText(pMetaData, v, pItem.GetPlainValue(pMetaData), pFormat);
  return pItem.GetFormattedString(pMetaData);
}

// ---- Column information ----------------------------------------------------------------------

namespace {

// A view type without a case of its own gets the default of 150.
uint32_t ViewTypeWidth(TViewType pViewType) {
  switch (pViewType) {
  case V::vt_Files:
  case V::vt_Folders:
  case V::vt_DirLevel:
  case V::vt_FilesChange:
  case V::vt_ErrorCode: return 55;
  case V::vt_CompressionRate: return 60;
  case V::vt_Attributes: return 70;
  case V::vt_Extension: return 80;
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Percent:
  case V::vt_Wasted:
  case V::vt_CDSize:
  case V::vt_AverageFileSize:
  case V::vt_Hardlinks:
  case V::vt_ADS: return 85;
  case V::vt_SizeChange:
  case V::vt_SizeChangePercent:
  case V::vt_SizeChangeLastWeek:
  case V::vt_SizeChangeLastMonth: return 90;
  case V::vt_LastChange:
  case V::vt_LastAccess:
  case V::vt_CreationDate:
  case V::vt_CurrentDate:
  case V::vt_OfficeLastSaveDate:
  case V::vt_PathLength:
  case V::vt_Cost: return 100;
  case V::vt_Version: return 115;
  case V::vt_Owner:
  case V::vt_MD5: return 125;
  case V::vt_FileType: return 140;
  case V::vt_Annotation:
  case V::vt_Title:
  case V::vt_UserFullName:
  case V::vt_UserComment:
  case V::vt_OfficeAuthor:
  case V::vt_SHA256: return 180;
  case V::vt_DisplayPath:
  case V::vt_DisplayPathWithoutName:
  case V::vt_Error:
  case V::vt_LinkTarget:
  case V::vt_FullPath:
  case V::vt_PathWithoutName: return 280;
  case V::vt_OwnPermissions: return 300;
  case V::vt_InheritPermissions: return 400;
  case V::vt_Permissions: return 500;
  default: return 150;
  }
}

// Percentages are centred, texts and dates go left. The default is right, which suits numbers, so
// a new text column needs a case here.
TAlignment ViewTypeAlignment(TViewType pViewType) {
  switch (pViewType) {
  case V::vt_Percent:
  case V::vt_CompressionRate: return TAlignment::taCenter;
  case V::vt_Name:
  case V::vt_DisplayPath:
  case V::vt_Owner:
  case V::vt_Attributes:
  case V::vt_FileType:
  case V::vt_Extension:
  case V::vt_DisplayPathWithoutName:
  case V::vt_Permissions:
  case V::vt_Version:
  case V::vt_Error:
  case V::vt_Annotation:
  case V::vt_Title:
  case V::vt_MD5:
  case V::vt_UserFullName:
  case V::vt_UserComment:
  case V::vt_OfficeAuthor:
  case V::vt_SHA256:
  case V::vt_InheritPermissions:
  case V::vt_OwnPermissions:
  case V::vt_LinkTarget:
  case V::vt_Description:
  case V::vt_NameWithoutExtension:
  case V::vt_LocalPathOnRemoteSystem:
  case V::vt_FullPath:
  case V::vt_PathWithoutName:
  case V::vt_LastChange:
  case V::vt_LastAccess:
  case V::vt_CreationDate:
  case V::vt_CurrentDate:
  case V::vt_OfficeLastSaveDate: return TAlignment::taLeftJustify;
  default: return TAlignment::taRightJustify;
  }
}

// What the property catalogue tells of a shell property.
TColumnInfo ColumnInfoFromPropertySystem(const TMetaData& pMetaData) {
  TColumnInfo info = TColumnInfo::Default();
  info.fShellColumn = pMetaData;
  info.fTitle = TShellColumnIdHelper::DisplayName(pMetaData);
  // Free space is a number and lines up on the right; other shell properties keep the default
  // alignment.
  if (pMetaData == TShellColumns::Volume_FreeSpace()) info.fAlignment = TAlignment::taRightJustify;
  return info;
}

} // namespace

// Sources are tried from the most specific to the most general: view types, the program's own
// extra columns, a provider registered for the format id, and last the property system.
TColumnInfo GetColumnInfo(const TMetaData& pMetaData) {
  TColumnInfo info = TColumnInfo::Default();
  info.fShellColumn = pMetaData;
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pMetaData, v)) {
    info.fTitle = TViewTypeHelper::GetDisplayName(v, false);
    info.fWidth = ViewTypeWidth(v);
    info.fAlignment = ViewTypeAlignment(v);
  } else if (pMetaData == TKivColumns::ChildCount() || pMetaData == TKivColumns::ItemCount()) {
    info.fTitle = TMetaDataHelperEx::GetDisplayName(pMetaData);
    info.fWidth = 55;
    info.fAlignment = TAlignment::taRightJustify;
  } else if (pMetaData == TKivColumns::UserGroup() || pMetaData == TKivColumns::PermissionAdded() ||
             pMetaData == TKivColumns::PermissionRemoved() || pMetaData == TKivColumns::Inheritance()) {
    if (pMetaData == TKivColumns::UserGroup()) {
      info.fTitle = LoadResString("User/Group");
      info.fWidth = 160;
    } else if (pMetaData == TKivColumns::PermissionAdded()) {
      info.fTitle = LoadResString("Permission added");
      info.fWidth = 180;
    } else if (pMetaData == TKivColumns::PermissionRemoved()) {
      info.fTitle = LoadResString("Permission removed");
      info.fWidth = 180;
    } else {
      info.fTitle = LoadResString("Inheritance");
      info.fWidth = 80;
    }
    info.fAlignment = TAlignment::taLeftJustify;
  } else {
    Ref<IColumnInfoProvider> provider;
    try {
      // Providers are looked up by format id alone, so one provider answers for the columns that
      // share it and tells them apart by the metadata it is passed.
      TKivGlobalContainer::TryResolve<IColumnInfoProvider>(provider, pMetaData.FormatId.ToString());
    } catch (const EResolveException&) {
      // A failed resolve counts as no provider, so the column still gets its information from the
      // property system.
      provider = nullptr;
    }
    // The provider receives a record that already holds the defaults and the column's identity.
    if (provider) provider->GetColumnInfo(pMetaData, info);
    else info = ColumnInfoFromPropertySystem(pMetaData);
  }
  // Applies to whichever source filled the record: a width below 20, an unset 0 included, becomes
  // 100 so that the column stays visible.
  if (info.fWidth < 20) info.fWidth = 100;
  return info;
}

} // namespace kiv
