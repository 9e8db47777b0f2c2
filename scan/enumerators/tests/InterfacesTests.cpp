/*
 * Pins the texts, numbers and ids behind the columns of a scan: sizes and percentages are
 * formatted and parsed, file attributes turned into letters and back, and column ids mapped to
 * keys, titles, pattern targets, shell properties and search names. Many checks are tables whose
 * input is streamed into the failure message to tell which row broke. Formatting reads shared
 * number settings, which the locale test changes and must put back. The tests at the end join the
 * parts: a column id decides which value is read from an item, how it is formatted, and the
 * column's title, width and alignment.
 */
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Format.h"

#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <gtest/gtest.h>

#include <map>

namespace kiv {
namespace {

using V = TViewType;
TMetaData VT(TViewType v) { return TMetaDataHelper::FromViewType(v); }

// Runs f and returns the text of an exception of type E. An exception of another type passes
// through and fails the test, and a missing one returns a marker that shows up in the comparison.
// E is named by the caller, F is deduced.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no exception>";
}

// ---- Size format ----

TEST(ScanItemsSizeFormat, FormatTable) {
  struct TCase {
    TSizeFormat Format;
    int64_t Size;
    const char* Expected;
  };
  const TSizeFormat auto2 = TSizeFormat::Create(TSizeUnit::suAuto, 2, TIncludeUnit::iuSizeValues);
  // The automatic unit changes at 1000, not at 1024: 1000 bytes are 1000 / 1024 = 0.977, shown as
  // "0.98 KB", and 1023 KB become 0.999 MB, shown as "1.00 MB". The sign plays no part in the
  // choice, as -2048 shows. TPlainValue::None marks a missing value and gives an empty text.
  const TCase cases[] = {
      {auto2, 999, "999 Bytes"}, // bytes never get decimals
      {auto2, 1000, "0.98 KB"},
      {auto2, 1023 * 1024, "1.00 MB"},
      {auto2, 1099511627776000, "1,000.00 TB"}, // no unit above TB
      {auto2, -2048, "-2.00 KB"},
      {TSizeFormat::Default(), 1000, "1 KB"},
      {TSizeFormat::Default(), 0, "0 Bytes"},
      {TSizeFormat::Create(TSizeUnit::suMega, 1, TIncludeUnit::iuNoUnit), 1572864, "1.5"},
      {TSizeFormat::Create(TSizeUnit::suGiga, 3, TIncludeUnit::iuAlways), 1073741824, "1.000 GB"},
      {TSizeFormat::Create(TSizeUnit::suByte, 5, TIncludeUnit::iuSizeValues), 1234567, "1,234,567 Bytes"},
      {TSizeFormat::Plain(), 1234567, "1234567"},
      {TSizeFormat(TSizeUnit::suKilo), 1536, "2 KB"},
      {auto2, TPlainValue::None, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Format.Format(c.Size), c.Expected) << c.Size;
  // The five decimals are dropped when the format is created, not only when it is used.
  EXPECT_EQ(TSizeFormat::Create(TSizeUnit::suByte, 5, TIncludeUnit::iuNoUnit).Decimals, 0);
}

// Sizes, counts and shares in the window follow the locale's separators; a plain size (what
// machine-read reports hold) never does, and the C locale reads as ever.
TEST(ScanItemsSizeFormat, DisplayTextsFollowTheLocale) {
  struct TCase {
    const char* Locale;
    const char* Size;  // 343,719,526 bytes with one decimal
    const char* Count; // 4,002 files
    const char* Share; // 42.66 per cent
    const char* Bytes; // 1,234,567 bytes, unit bytes
  };
  const TCase cases[] = {
      {"C", "327.8 MB", "4,002 Files", "42.7 %", "1,234,567 Bytes"},
      {"en_US.UTF-8", "327.8 MB", "4,002 Files", "42.7 %", "1,234,567 Bytes"},
      {"de_DE.UTF-8", "327,8 MB", "4.002 Files", "42,7 %", "1.234.567 Bytes"},
  };
  // 343,719,526 / 1,048,576 is 327.797, which rounds to 327.8 at one decimal.
  const TSizeFormat oneDecimal = TSizeFormat::Create(TSizeUnit::suAuto, 1, TIncludeUnit::iuSizeValues);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Locale);
    const TFormatSettings numbers = ReadNumberFormatSettings(c.Locale);
    // A locale that is not installed is recognised by the missing decimal comma. Without this
    // check the cases below would fail and look like formatting errors.
    if (std::string(c.Locale).starts_with("de") && numbers.DecimalSeparator != ',')
      FAIL() << "the locale " << c.Locale << " is missing (Debian package locales-all)";
    // From here on the Format calls in this pass use these separators, although the format object
    // was made before the loop.
    SetDisplayNumberSettings(numbers);
    EXPECT_EQ(oneDecimal.Format(343719526), c.Size);
    EXPECT_EQ(TSizeFormat::FormatNumber(4002, "Files"), c.Count);
    EXPECT_EQ(TSizeFormat::FormatPercent(42.66, 1, TIncludeUnit::iuSizeValues), c.Share);
    EXPECT_EQ(TSizeFormat::Create(TSizeUnit::suByte, 0, TIncludeUnit::iuSizeValues).Format(1234567), c.Bytes);
    // Holds for the German settings too: the plain format has neither separators nor a unit.
    EXPECT_EQ(TSizeFormat::Plain().Format(1234567), "1234567");
    {
      // The override lasts as long as this object, hence the block of its own: the next pass must
      // start without it.
      TInvariantNumbersScope invariant;
      EXPECT_EQ(oneDecimal.Format(343719526), "327.8 MB");
    }
  }
  // Other tests here expect a comma between thousands and a decimal point, so the default settings
  // have to come back whatever locale ran last.
  SetDisplayNumberSettings(TFormatSettings{});
}

TEST(ScanItemsSizeFormat, UnitsThatCannotFormat) {
  // suDefault can be stored in a format but not used for output; it raises instead of falling back
  // to some unit.
  EXPECT_EQ(MessageOf<EInvalidArgumentValue>([] { TSizeFormat(TSizeUnit::suDefault).Format(5); }),
            "TSizeUnit.suDefault cannot be used to actually format a size value.");
  // The automatic unit has no text of its own. It must first be resolved against a size, as
  // FormatValue does below.
  EXPECT_EQ(MessageOf<EInvalidOperation>([] { TSizeUnitHelper::GetUnitText(TSizeUnit::suAuto); }),
            "At this point the size unit needs to be concrete.");
  TSizeUnit used;
  // Returns the scaled number and reports the unit it chose through the second argument: 1,048,576
  // bytes give 1.0 and suMega.
  EXPECT_DOUBLE_EQ(TSizeFormat(TSizeUnit::suAuto).FormatValue(1048576, used), 1.0);
  EXPECT_EQ(used, TSizeUnit::suMega);
}

TEST(ScanItemsSizeFormat, PercentsAndGrowth) {
  EXPECT_EQ(TSizeFormat::FormatPercent(TPlainValue::Infinite, 1), "+\u221E");
  // The cast picks the overload. A whole number counts millionths, so 500,000 / 10,000 is 50 per
  // cent, while a double is the percentage itself.
  EXPECT_EQ(TSizeFormat::FormatPercent(int64_t(500000), 1), "50.0 %");
  EXPECT_EQ(TSizeFormat::FormatPercent(1234.5, 1, TIncludeUnit::iuNoUnit), "1,234.5");
  EXPECT_EQ(TSizeFormat::FormatPercent(12.0, 0, TIncludeUnit::iuSizeValues), "12 %");
  EXPECT_EQ(TSizeFormat::FormatNumber(1234, "Files"), "1,234 Files");
  // The text brings its own space, and no second one is added.
  EXPECT_EQ(TSizeFormat::FormatNumber(1234, " Bytes"), "1,234 Bytes");
  // Without a unit a cost also loses its thousands separator, whereas FormatPercent keeps it for
  // the same number above.
  EXPECT_EQ(TSizeFormat::FormatCost(1234.5, 2, TIncludeUnit::iuNoUnit, "EUR"), "1234.50");
  EXPECT_EQ(TSizeFormat::FormatCost(1234.5, 2, TIncludeUnit::iuSizeValues, "EUR"), "1,234.50 EUR");

  // Parts per million: 50 / 200 * 1,000,000 = 250,000.
  EXPECT_EQ(TSizeFormat::GetPercentOfParentInPPM(50, 200), 250000);
  // A parent of zero gives a very large finite number, not a division error and not
  // TPlainValue::Infinite.
  EXPECT_EQ(TSizeFormat::GetPercentOfParentInPPM(5, 0), 500000000000000);
  // The arguments are the present size and its change, so the earlier size is their difference.
  // 150 with a change of 50 was 100 before and grew by 50 per cent, or 500,000 millionths; 50 with
  // a change of -50 was 100 too and lost half. An earlier size of zero gives Infinite, unless
  // nothing changed at all.
  EXPECT_EQ(TSizeFormat::GetPlainSizeChangePercentValue(0, 0), 0);
  EXPECT_EQ(TSizeFormat::GetPlainSizeChangePercentValue(100, 100), TPlainValue::Infinite);
  EXPECT_EQ(TSizeFormat::GetPlainSizeChangePercentValue(150, 50), 500000);
  EXPECT_EQ(TSizeFormat::GetPlainSizeChangePercentValue(50, -50), -500000);
  // Growth carries an explicit plus sign, unlike the text FormatPercent makes of a finite share.
  EXPECT_EQ(TSizeFormat::GetFormattedSizeGrowthPercentString(150, 50, 1), "+50.0 %");
  EXPECT_EQ(TSizeFormat::GetFormattedSizeGrowthPercentString(50, -50, 0), "-50 %");
  EXPECT_EQ(TSizeFormat::GetFormattedSizeGrowthPercentString(100, 100, 1), "+\u221E");
  // One byte over a multiple takes a whole further step, an exact multiple stays as it is, and a
  // step of zero returns the value unchanged.
  EXPECT_EQ(TInt64Helper::RoundUpToMultiple(4097, 4096), 8192);
  EXPECT_EQ(TInt64Helper::RoundUpToMultiple(8192, 4096), 8192);
  EXPECT_EQ(TInt64Helper::RoundUpToMultiple(17, 0), 17);
}

TEST(ScanItemsSizeParse, AcceptedTexts) {
  // Comma, dot and space all count as thousands marks, never as a decimal point: "1.024 KB" is
  // 1024 * 1024 = 1,048,576 bytes. A number without a unit is taken as megabytes. Case, outer
  // spaces and a missing space before the unit do not matter.
  const std::pair<const char*, int64_t> cases[] = {
      {"10 GB", 10737418240},   {"1.024 KB", 1048576},  {"12", 12 * 1048576},      {"   7 mb ", 7 * 1048576},
      {"1,234,567 B", 1234567}, {"12 345 KiB", 12641280}, {"3Tebibyte", 3 * 1099511627776}, {"2 bytes", 2},
      {"0 KB", 0},              {"5 Bytes", 5},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StrToSizeWithUnit(text, false), expected) << text;
  // With true a unit is required; a text that has one is read as before.
  EXPECT_EQ(StrToSizeWithUnit("4 MB", true), 4 * 1048576);
}

TEST(ScanItemsSizeParse, RejectedTextsNameTheReason) {
  // The digits around a mark decide the message. In "1.5" fewer than three follow, so it counts as
  // a decimal value; in "1234.567" three follow but four stand before it, so the grouping is
  // wrong. A minus sign is refused under the same message. The last rows exceed a signed 64-bit
  // integer, one through its unit and one by its digits alone.
  const std::pair<const char*, const char*> cases[] = {
      {"1.5 GB", "\"1.5\" is a decimal value and not supported."},
      {"1,0000", "\"1,0000\" is a decimal value and not supported."},
      {"1.000,5 MB", "\"1.000,5\" is a decimal value and not supported."},
      {"5 XB", "\"XB\" is no valid unit. Valid units are:  Bytes,  KB,  MB,  GB,  TB"},
      {"GB", "\"\" is no valid number."},
      {"1234.567 MB", "The thousands marks for \"1234.567\" are invalid."},
      {"-5 MB", "The thousands marks for \"-5\" are invalid."},
      {"99999999999 TB", "\"99999999999 TB\" is too large for a size value."},
      {"99999999999999999999", "is too large for a size value."},
  };
  for (const auto& [text, expected] : cases) {
    std::string message = MessageOf<EConvertError>([&text = text] { StrToSizeWithUnit(text, false); });
    // Searching for a part lets the last row name only the end of its message.
    EXPECT_NE(message.find(expected), std::string::npos) << text << ": " << message;
  }
  // The same number passes as megabytes when no unit is required. The message quotes it without
  // its outer spaces.
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToSizeWithUnit(" 12 ", true); }),
            "\"12\" is expected to contain a unit, but none was found. Valid units are:  Bytes,  KB,  MB,  GB,  TB");
}

// ---- Attributes ----

TEST(ScanItemsAttributes, LettersInFixedOrder) {
  TAttributes rhc;
  for (int bit : {TAttributes::ReadOnly, TAttributes::Hidden, TAttributes::Compressed}) rhc.Include(bit);
  EXPECT_EQ(TAttributesHelper::ToString(rhc), "RHC");
  // Reading accepts any case and any order; only writing keeps to the fixed one.
  EXPECT_EQ(TAttributesHelper::FromString("rhc"), rhc);
  EXPECT_EQ(TAttributesHelper::FromString("chr"), rhc);
  // With all bits set the complete order of the sixteen letters appears. Bits without a letter are
  // left out silently.
  EXPECT_EQ(TAttributesHelper::ToString(TAttributes(0xFFFFFFFFu)), "RHSDACQTOUPLEZIM");
  // N is a second letter for the same attribute when reading; writing uses I.
  EXPECT_EQ(TAttributesHelper::FromString("N"), TAttributesHelper::FromString("I"));
  // The asterisk stands for one fixed set of attributes, not for all bits.
  EXPECT_EQ(TAttributesHelper::FromString("*").Value, 0xDF37u);
  EXPECT_EQ(TAttributesHelper::FromString("").Value, 0u);
  // Unset is a state of its own but prints like an empty set, so the text alone cannot tell the
  // two apart.
  EXPECT_EQ(TAttributesHelper::ToString(TAttributes::Unset()), "");

  // A repeated letter is an error here, though setting the same bit twice would do no harm.
  EXPECT_EQ(MessageOf<EConvertError>([] { TAttributesHelper::FromString("RhR"); }),
            "File Attribute 'R' exists more then one time in string 'RhR'");
  EXPECT_EQ(MessageOf<EConvertError>([] { TAttributesHelper::FromString("RX"); }),
            "Unknown File Attribute 'X' in string 'RX'");
  // The letter is two bytes long in UTF-8. The message must quote both, or it would hold a broken
  // character.
  EXPECT_EQ(MessageOf<EConvertError>([] { TAttributesHelper::FromString("R\xC3\xA4"); }),
            "Unknown File Attribute '\xC3\xA4' in string 'R\xC3\xA4'");
}

TEST(ScanItemsAttributes, NamesAndVariants) {
  // More lenient than FromString: spaces and case are ignored, and unknown, empty and repeated
  // names are passed over. Readonly (1) and Hidden (2) remain, which gives 3.
  EXPECT_EQ(TAttributesHelper::FromNames(" Hidden , Readonly,Bogus,,hidden").Value, 0x3u);
  auto names = TAttributesHelper::GetAllNames();
  // Two more names than there are letters, so some attributes can be named but not written as a
  // letter.
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names.front(), "Readonly");
  EXPECT_EQ(names[6], "Sparse File");
  EXPECT_EQ(names[14], "Recall on open");
  EXPECT_EQ(names.back(), "Recall on data access");

  // Minus one, null and a boolean all mean that no attributes are known, which is not the same as
  // a mask of zero.
  EXPECT_TRUE(TAttributesHelper::FromVariant(TVariant(-1)).IsUnset());
  EXPECT_TRUE(TAttributesHelper::FromVariant(TVariant::Null()).IsUnset());
  EXPECT_TRUE(TAttributesHelper::FromVariant(TVariant(true)).IsUnset());
  // A number is taken as the mask itself and a string is read as letters: R is 0x01 and D is 0x10,
  // together 0x11.
  EXPECT_EQ(TAttributesHelper::FromVariant(TVariant(0x11)).Value, 0x11u);
  EXPECT_EQ(TAttributesHelper::FromVariant(TVariant("RD")).Value, 0x11u);
  // Minus one does not come back as minus one: it is turned into Unset, whose integer form has
  // just the top bit set.
  EXPECT_EQ(TAttributesHelper::ToInteger(TAttributes::FromInteger(-1)), static_cast<int32_t>(0x80000000u));
}

// ---- Enumerator flags ----

TEST(ScanItemsEnumeratorOptions, FlagTextListsOnlyTheLoggedFlags) {
  using F = THierarchicalEnumeratorFlag;
  // A semicolon follows each flag, the last one included.
  EXPECT_EQ(THierarchicalEnumeratorFlagsHelper::ToString({F::heoFollowLinks, F::heoNoRecursive}),
            "heoFollowLinks;heoNoRecursive;");
  // Flags that are not logged vanish without a trace, so this text cannot be used to restore a set
  // of flags.
  EXPECT_EQ(THierarchicalEnumeratorFlagsHelper::ToString({F::heoFollowLinks, F::heoIncludeADStructure}),
            "heoFollowLinks;");
  EXPECT_EQ(THierarchicalEnumeratorFlagsHelper::ToString({F::heoForceUserImpersonation, F::heoDefault}),
            "heoForceUserImpersonation;");
  EXPECT_EQ(THierarchicalEnumeratorOptions::Empty().Flags.Mask(), 0u);
  EXPECT_FALSE(THierarchicalEnumeratorOptions::Empty().RootEnumerator);
}

// ---- View types and text keys ----

TEST(ScanItemsMetaData, TextKeysOfTheProductColumns) {
  // View types and pattern targets have bare keys, the product's own columns start with "Kiv." and
  // shell columns keep their "System." name. A column without a key, such as ReparsePointTag,
  // gives an empty text.
  EXPECT_EQ(TMetaDataHelperEx::ToString(VT(V::vt_LastChange)), "LastChange");
  EXPECT_EQ(TMetaDataHelperEx::ToString(VT(V::vt_FullPath)), "FullPath");
  EXPECT_EQ(TMetaDataHelperEx::ToString(VT(V::vt_SimilarFilename)), "SimilarFilename");
  EXPECT_EQ(TMetaDataHelperEx::ToString(TKivColumns::PatternTarget(58)), "AnyParentFolderName");
  EXPECT_EQ(TMetaDataHelperEx::ToString(TKivColumns::PatternTarget(56)), "FileType");
  EXPECT_EQ(TMetaDataHelperEx::ToString(TKivColumns::ChildCount()), "Kiv.ChildCount");
  EXPECT_EQ(TMetaDataHelperEx::ToString(TKivColumns::ItemCount()), "Kiv.ItemCount");
  EXPECT_EQ(TMetaDataHelperEx::ToString(TShellColumns::Size()), "System.Size");
  EXPECT_EQ(TMetaDataHelperEx::ToString(TKivColumns::ReparsePointTag()), "");
  // Stored in settings and saved scans.
  EXPECT_EQ(TKivColumns::ProductFormatId().ToString(), "{F074E564-364D-42FA-B848-3BA8DCB31D0E}");
  EXPECT_EQ(TKivColumns::RootFormatId().ToString(), "{EE078ABB-E874-41A0-8C36-0A0B1F756184}");
  EXPECT_EQ(TKivColumns::PatternTargetFormatId().ToString(), "{B0461F53-EAF6-4DA1-B879-BEA641BF670E}");
}

TEST(ScanItemsMetaData, ParsingTextKeysAndTitles) {
  // Keys and titles are both understood, and quotes around them are dropped. A "System." name can
  // end in either kind of id: System.FileCount becomes the view type vt_Files, while System.Size
  // stays a shell column. Rules that overlap are settled by their order.
  const std::pair<const char*, TMetaData> cases[] = {
      {"FullPath", VT(V::vt_DisplayPath)}, // the "Fullpath" rule comes first
      {"fullpath", VT(V::vt_DisplayPath)},
      {"Path (encoded)", VT(V::vt_FullPath)},
      {"\"Size\"", VT(V::vt_Size)},
      {"Real Size", VT(V::vt_Size)},
      {"size", VT(V::vt_Size)},
      {"Last Modified Date", VT(V::vt_LastChange)},
      {"System.FileCount", VT(V::vt_Files)},
      {"System.Size", TShellColumns::Size()},
      {"system.size", TShellColumns::Size()},
      {"DateModified", TShellColumns::WriteTime()}, // "System." is added
      {"System.Document.DateSaved", VT(V::vt_OfficeLastSaveDate)},
      {"Document.DateSaved", VT(V::vt_OfficeLastSaveDate)},
      {"childcount", TKivColumns::ChildCount()},
      {"Kiv.CHILDCOUNT", TKivColumns::ChildCount()},
      {"ItemCount", TKivColumns::ItemCount()},
      {"Any Parent Folder Name", TKivColumns::PatternTarget(58)},
      {"File Group", TKivColumns::PatternTarget(56)},
  };
  for (const auto& [text, expected] : cases) {
    TMetaData found;
    ASSERT_TRUE(TMetaDataHelperEx::TryParse(text, found)) << text;
    EXPECT_EQ(found, expected) << text;
  }
  // Texts that match nothing, the empty one included, return false and raise no exception.
  TMetaData none;
  EXPECT_FALSE(TMetaDataHelperEx::TryParse("No such column", none));
  EXPECT_FALSE(TMetaDataHelperEx::TryParse("", none));
  EXPECT_FALSE(TMetaDataHelperEx::TryParse("any parent folder name", none)); // titles of targets are exact
}

TEST(ScanItemsMetaData, EveryViewTypeKeyReadsBack) {
  for (int i = 0; i < ViewTypeCount; ++i) {
    TMetaData id = VT(static_cast<TViewType>(i)), back;
    ASSERT_TRUE(TMetaDataHelperEx::TryParse(TMetaDataHelperEx::ToString(id), back)) << i;
    // vt_FullPath is the one key that does not return to its own id: "FullPath" is read as
    // vt_DisplayPath.
    EXPECT_EQ(back, i == static_cast<int>(V::vt_FullPath) ? VT(V::vt_DisplayPath) : id) << i;
  }
}

TEST(ScanItemsMetaData, TitlesAndRangeChecks) {
  EXPECT_EQ(TViewTypeHelper::GetDisplayName(V::vt_Size), "Size");
  // True asks for the alternative title. A view type that has none, such as vt_Name, falls back to
  // its usual one.
  EXPECT_EQ(TViewTypeHelper::GetDisplayName(V::vt_Size, true), "Real Size");
  EXPECT_EQ(TViewTypeHelper::GetDisplayName(V::vt_Name, true), "Name");
  EXPECT_EQ(TViewTypeHelper::GetDisplayName(V::vt_Cost), "Cost (Allocated)");
  EXPECT_EQ(TViewTypeHelper::GetDisplayName(V::vt_Cost, true), "Cost (Allocated Space)");
  EXPECT_EQ(MessageOf<EUnknownEnumException>([] { TViewTypeHelper::GetDisplayName(static_cast<TViewType>(66)); }),
            "Unexpected flag found for enum type TViewType: 66");
  // A value out of range is reported here as EInvalidEnumArgumentException, where GetDisplayName
  // raises EUnknownEnumException.
  EXPECT_THROW(TViewTypeHelper::GetName(static_cast<TViewType>(70)), EInvalidEnumArgumentException);
  EXPECT_EQ(TViewTypeHelper::GetName(V::vt_MD5), "vt_MD5");

  // One call serves view types, pattern targets, product columns and shell columns alike.
  EXPECT_EQ(TMetaDataHelperEx::GetDisplayName(VT(V::vt_FullPath)), "Path (encoded)");
  EXPECT_EQ(TMetaDataHelperEx::GetDisplayName(TKivColumns::PatternTarget(61)), "File or Folder Name");
  EXPECT_EQ(TMetaDataHelperEx::GetDisplayName(TKivColumns::ChildCount()), "Child item count");
  EXPECT_EQ(TMetaDataHelperEx::GetDisplayName(TKivColumns::ReparsePointTag()), "Reparse Point Tag");
  EXPECT_EQ(TMetaDataHelperEx::GetDisplayName(TShellColumns::Size()), "Size");
}

TEST(ScanItemsMetaData, PatternTargets) {
  EXPECT_EQ(TMetaDataHelperEx::ToPatternTarget(VT(V::vt_Name)), TPatternTarget::ptaObjectName);
  // Covers the ten targets from 0 to 9, which must each survive the way to an id and back.
  for (int i = 0; i <= 9; ++i) {
    auto target = static_cast<TPatternTarget>(i);
    EXPECT_EQ(TMetaDataHelperEx::ToPatternTarget(TPatternTargetHelper::ToMetaData(target)), target) << i;
  }
  // Not every target has an id in the pattern target set: the full path borrows a view type, while
  // the file name has number 54 of that set. ToPatternTarget therefore has to recognise both
  // kinds.
  EXPECT_EQ(TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFullPath), VT(V::vt_DisplayPath));
  EXPECT_EQ(TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileName), TKivColumns::PatternTarget(54));
  EXPECT_EQ(MessageOf<EUnknownValueException>([] { TMetaDataHelperEx::ToPatternTarget(VT(V::vt_Size)); }),
            "Given TMetaData cannot be converted to TPatternTarget");
  EXPECT_EQ(MessageOf<EUnknownEnumException>(
                [] { TPatternTargetHelper::ToMetaData(static_cast<TPatternTarget>(12)); }),
            "TPatternTarget 12 cannot be converted to TMetaData");
  // Title and name of an unknown target raise different exception types, just as they do for view
  // types.
  EXPECT_THROW(TPatternTargetHelper::GetTitle(static_cast<TPatternTarget>(12)), EUnknownEnumException);
  EXPECT_THROW(TPatternTargetHelper::GetName(static_cast<TPatternTarget>(12)), EInvalidEnumArgumentException);
  TPatternTarget t;
  EXPECT_TRUE(TPatternTargetHelper::TryParseTitle("File Content (Case Insensitive)", t));
  EXPECT_EQ(t, TPatternTarget::ptaFileContentCaseInsensitive);
  // Titles must match in case: the target is titled with capitals, and this text finds nothing.
  EXPECT_FALSE(TPatternTargetHelper::TryParseTitle("file name", t));
}

TEST(ScanItemsMetaData, ShellPropertiesOfViewTypes) {
  EXPECT_EQ(TMetaDataHelperEx::ToShellColumn(VT(V::vt_Size)), TShellColumns::Size());
  EXPECT_EQ(TMetaDataHelperEx::ToShellColumn(VT(V::vt_Files)), TShellColumnIdHelper::FromString("System.FileCount"));
  EXPECT_EQ(TMetaDataHelperEx::ToShellColumn(VT(V::vt_Allocated)).PropertyId, 18u);
  // A view type without a shell counterpart gives the Invalid id and no exception.
  EXPECT_EQ(TMetaDataHelperEx::ToShellColumn(VT(V::vt_MD5)), TShellColumns::Invalid());
  // An id that is no view type is returned unchanged, so callers need not sort the ids first.
  EXPECT_EQ(TMetaDataHelperEx::ToShellColumn(TShellColumns::Keywords()), TShellColumns::Keywords());
  TViewType v;
  // The way back is not unique, since several view types can share a shell property.
  ASSERT_TRUE(TMetaDataHelperEx::TryGetViewType(TShellColumns::Path(), v));
  EXPECT_EQ(v, V::vt_DisplayPath); // the first in ordinal order
  EXPECT_FALSE(TMetaDataHelperEx::TryGetViewType(TShellColumns::Keywords(), v));
  EXPECT_TRUE(TMetaDataHelperEx::IsViewTypeIn(VT(V::vt_SHA256), {V::vt_MD5, V::vt_SHA256}));
  // Ids are compared as they are. That vt_Size maps to this shell column does not make the two
  // equal.
  EXPECT_FALSE(TMetaDataHelperEx::IsViewTypeIn(TShellColumns::Size(), {V::vt_Size}));
}

TEST(ScanItemsMetaData, SharePointPropertiesAndGroups) {
  // Several ids may share one search property, such as the name as view type and as pattern
  // target. An id without a property gives the text "unknown" and raises nothing, so callers have
  // to look for that word.
  const std::pair<TMetaData, const char*> properties[] = {
      {VT(V::vt_Name), "filename"},          {TKivColumns::PatternTarget(61), "filename"},
      {VT(V::vt_PathWithoutName), "parentlink"}, {TKivColumns::PatternTarget(58), "parentlink"},
      {TKivColumns::PatternTarget(56), "filetype"}, {VT(V::vt_LastAccess), "DisplayDate"},
      {VT(V::vt_OfficeAuthor), "CreatedBy"}, {TKivColumns::PatternTarget(60), "body"},
      {TShellColumns::LastSavedBy(), "LastModifiedBy"}, {TShellColumns::Photo_DateTaken(), "ImageDateCreated"},
      {TShellColumns::Keywords(), "keywords"}, {VT(V::vt_MD5), "unknown"}, {TKivColumns::PatternTarget(54), "unknown"},
  };
  for (const auto& [id, expected] : properties) EXPECT_EQ(TMetaDataHelperEx::ToSharePointSearchProperty(id), expected);

  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(TKivColumns::PatternTarget(56)), "Common");
  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(TKivColumns::ItemCount()), "Common");
  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(VT(V::vt_Attributes)), "Common");
  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(VT(V::vt_CreationDate)), "Date and Time");
  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(VT(V::vt_SHA256)), "Checksum");
  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(VT(V::vt_InheritPermissions)), "Permissions");
  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(VT(V::vt_CurrentDate)), "Others");
  // The shell's size column lands in the fallback group, whatever its title says.
  EXPECT_EQ(TMetaDataHelperEx::GetGroupName(TShellColumns::Size()), "Others");
}

TEST(ScanItemsMetaData, ArraysAndHashing) {
  // b and c are both size columns but belong to different sets, which makes them different ids in
  // the checks below.
  const TMetaData a = VT(V::vt_Name), b = VT(V::vt_Size), c = TShellColumns::Size(), invalid{};
  // The last argument tells whether the order may differ.
  EXPECT_TRUE(TMetaDataArrayHelper::Equals({a, b}, {b, a}, true));
  EXPECT_FALSE(TMetaDataArrayHelper::Equals({a, b}, {b, a}, false));
  // Each entry on the left also occurs on the right and the lengths agree, so a simple membership
  // test would wrongly pass. Repeated entries have to be counted.
  EXPECT_FALSE(TMetaDataArrayHelper::Equals({a, a}, {a, b}, true));
  EXPECT_TRUE(TMetaDataArrayHelper::ContainsAny({a, b}, {c, b}));
  EXPECT_FALSE(TMetaDataArrayHelper::ContainsAny({a}, {}));
  EXPECT_EQ(TMetaDataArrayHelper::Subtract({c, a, b}, {a}), (TMetaDataArray{c, b}));
  // The invalid id is dropped and each other one keeps its first place: b, a, b, c, a shrinks to
  // b, a, c.
  EXPECT_EQ(TMetaDataArrayHelper::Distinct({b, invalid, a, b, c, a}), (TMetaDataArray{b, a, c}));
  EXPECT_TRUE(TMetaDataHelperEx::IsIn(c, {a, c}));
  // Same property id in another set is another column.
  EXPECT_NE(TMetaDataHelperEx::Hash(VT(V::vt_Attributes)), TMetaDataHelperEx::Hash(TShellColumns::Attributes()));
  // Two ids built separately must hash alike when they are equal, or a hashed container would not
  // find them again.
  EXPECT_EQ(TMetaDataHelperEx::Hash(VT(V::vt_Size)), TMetaDataHelperEx::Hash(b));
  EXPECT_TRUE(Make<TMetaDataEqualityComparer>()->Equals(b, VT(V::vt_Size)));
}

// ---- Column values and column information ----

class TFixedValues : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  // Numbers by property id alone; the set an id belongs to is ignored, so columns of different
  // sets with the same number share an entry.
  std::map<uint32_t, int64_t> Plain;
  // The "own:" mark shows whether the code under test took the item's text or formatted the plain
  // value itself.
  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    return "own:" + std::to_string(pColumn.PropertyId);
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    auto it = Plain.find(pColumn.PropertyId);
    // A column without an entry reports None, the mark for a missing value, and not zero.
    return it == Plain.end() ? TPlainValue::None : it->second;
  }
};

TEST(ScanItemsColumnValues, SizeAndCountColumns) {
  auto item = Make<TFixedValues>();
  item->Plain = {{2, 1536}, {7, 1234}, {8, 3}, {34, TPlainValue::None}, {27, 2048}};
  const TSizeFormat always = TSizeFormat::Create(TSizeUnit::suKilo, 1, TIncludeUnit::iuAlways);
  // The value 1536 / 1024 = 1.5 comes from the item, while unit and decimals come from the format
  // passed in.
  EXPECT_EQ(FormatSizeColumnValue(VT(V::vt_Size), *item, always), "1.5 KB");
  EXPECT_EQ(FormatSizeColumnValue(VT(V::vt_ADS), *item, always), "2.0 KB");
  EXPECT_EQ(FormatSizeColumnValue(VT(V::vt_Files), *item, always), "1,234 Files");
  // The same kind of count as the files above, but the default format leaves out the word behind
  // the number.
  EXPECT_EQ(FormatSizeColumnValue(VT(V::vt_Folders), *item, TSizeFormat::Default()), "3");
  // Percent columns hold millionths: their text is the item's own, never the raw count.
  item->Plain[static_cast<int>(V::vt_Percent)] = 1000000;
  EXPECT_EQ(FormatSizeColumnValue(VT(V::vt_Percent), *item, always), "own:" + std::to_string(static_cast<int>(V::vt_Percent)));
  EXPECT_EQ(FormatSizeColumnValue(VT(V::vt_SizeChangePercent), *item, always),
            "own:" + std::to_string(static_cast<int>(V::vt_SizeChangePercent)));
  // The owner is no number, so the size format has no effect and the item's own text is used.
  EXPECT_EQ(FormatSizeColumnValue(VT(V::vt_Owner), *item, always), "own:12");
  // Only the property id matches a view type here. The set differs, so the column is not taken for
  // one of the product's sizes.
  EXPECT_EQ(FormatSizeColumnValue(TShellColumns::Size(), *item, always), "own:12");

  EXPECT_EQ(TMetaDataHelperEx::FormatValue(VT(V::vt_Size), *item, TSizeFormat::Default()), "2 KB");
  EXPECT_EQ(TMetaDataHelperEx::FormatValue(VT(V::vt_Folders), *item, always), "3 Folders");
  // A size change is answered with the item's own text, not with a size formatted from the plain
  // value.
  EXPECT_EQ(TMetaDataHelperEx::FormatValue(VT(V::vt_SizeChange), *item, always), "own:33");
}

// Supplies column details for a custom set of ids. The width lies below the accepted minimum on
// purpose of the test, to show that it is replaced while title and alignment are kept.
class TScanItemsColumnInfoProvider : public TInterfacedObject, public virtual IColumnInfoProvider {
public:
  void GetColumnInfo(const TMetaData& pMetaData, TColumnInfo& pColumnInfo) override {
    pColumnInfo.fTitle = "Provided " + std::to_string(pMetaData.PropertyId);
    pColumnInfo.fWidth = 7;
    pColumnInfo.fAlignment = TAlignment::taCenter;
  }
};

TEST(ScanItemsColumnInfo, WidthsTitlesAndAlignment) {
  struct TCase {
    TMetaData Id;
    uint32_t Width;
    TAlignment Alignment;
    const char* Title;
  };
  // An empty title in a row means that the title is not checked.
  const TCase cases[] = {
      {VT(V::vt_Permissions), 500, TAlignment::taLeftJustify, "Permissions"},
      {VT(V::vt_Percent), 85, TAlignment::taCenter, "% of Parent"},
      {VT(V::vt_LastChange), 100, TAlignment::taLeftJustify, "Last Modified"},
      {VT(V::vt_Files), 55, TAlignment::taRightJustify, "Files"},
      {VT(V::vt_ObjectID), 150, TAlignment::taRightJustify, "Object ID"},
      {VT(V::vt_FullPath), 280, TAlignment::taLeftJustify, "Path (encoded)"},
      {TKivColumns::ItemCount(), 55, TAlignment::taRightJustify, "Items total"},
      {TKivColumns::UserGroup(), 160, TAlignment::taLeftJustify, "User/Group"},
      {TKivColumns::Inheritance(), 80, TAlignment::taLeftJustify, "Inheritance"},
      {TShellColumns::Size(), 100, TAlignment::taLeftJustify, "Size"},
      {TShellColumns::Volume_FreeSpace(), 100, TAlignment::taRightJustify, ""},
  };
  for (const auto& c : cases) {
    TColumnInfo info = GetColumnInfo(c.Id);
    EXPECT_EQ(info.fWidth, c.Width) << c.Title;
    EXPECT_EQ(info.fAlignment, c.Alignment) << c.Title;
    if (*c.Title) {
      EXPECT_EQ(info.fTitle, c.Title);
    }
  }

  TMetaData custom = TShellColumns::CreateCustomId(77);
  // The provider is registered under the text of the set's id, so it answers for the whole set and
  // tells columns apart by the property id it is handed.
  TKivGlobalContainer::RegisterType<IColumnInfoProvider, TScanItemsColumnInfoProvider>(custom.FormatId.ToString());
  TColumnInfo info = GetColumnInfo(custom);
  EXPECT_EQ(info.fTitle, "Provided 77");
  EXPECT_EQ(info.fWidth, 100u); // below 20
  EXPECT_EQ(info.fAlignment, TAlignment::taCenter);
  // Titles for custom ids are taken from the provider too, so a heading and a display name agree.
  EXPECT_EQ(TMetaDataHelperEx::GetDisplayName(custom), "Provided 77");
}

} // namespace
} // namespace kiv
