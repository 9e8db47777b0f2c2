/*
 * Converts enumerator flags, file attributes, view types, pattern targets and column ids between
 * enum values, text and shell columns. Three constant tables supply letters, titles and property
 * ids; two of them are indexed directly by enum ordinal, so their row order is part of the logic.
 * TMetaData is the common currency: the text and title functions for it test for a view type
 * first, then a pattern target, then the program's own columns, and finally fall back to a shell
 * column. Titles pass through LoadResString with few exceptions, so matching by title depends on
 * the loaded resources, while matching by enum name does not. The Try functions return false and
 * leave their output argument untouched when nothing fits.
 */
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.TypeNames.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace kiv {


// Builds the whole message here so callers pass just the type name and the ordinal. "TViewType"
// and 200 give "Value 200 is out of the range of the enumeration TViewType."
EInvalidEnumArgumentException EInvalidEnumArgumentException::Create(std::string_view pTypeName, long long pOrdinal) {
  return EInvalidEnumArgumentException(
      Format("Value %d is out of the range of the enumeration %s.", {pOrdinal, std::string(pTypeName)}));
}

namespace {

// Property ids within the pattern-target format id. They are a separate number space from the
// ordinals of TPatternTarget: "Folder Name" is row 5 of kPatternTargets but has pid 55, while row
// 3 has pid 57. Go through the table to get from one to the other.
enum : uint32_t {
  pidFileName = 54,
  pidFolderName = 55,
  pidFileType = 56,
  pidParentFolderName = 57,
  pidAnyParentFolderName = 58,
  pidFileContent = 59,
  pidFileContentCaseInsensitive = 60,
  pidObjectName = 61,
};

} // namespace

// ---- Options ---------------------------------------------------------------------------------

std::string THierarchicalEnumeratorFlagsHelper::ToString(THierarchicalEnumeratorFlags pFlags) {
  using F = THierarchicalEnumeratorFlag;
  std::string text;
  // The flags are listed by hand, so a flag added to the enum stays out of the text until it is
  // added here. The list also fixes the output order. Each name is followed by a semicolon,
  // including the last one, and an empty set gives an empty string.
  for (F f : {F::heoFollowLinks, F::heoTrackHardLinksAndADS, F::heoNoCaching, F::heoIgnoreItemAttributes,
              F::heoUseBackupPrivilege, F::heoLegacy, F::heoNoRecursive, F::heoForceUserImpersonation})
    if (pFlags.Contains(f)) text += std::string(EnumName(f)) + ";";
  return text;
}

// The enumerator reference is taken by value and moved into the result, so the options end up
// holding the reference the caller handed over.
THierarchicalEnumeratorOptions THierarchicalEnumeratorOptions::Create(THierarchicalEnumeratorFlags pFlags,
                                                                      Ref<IHierarchicalEnumerator> pRootEnumerator) {
  return {pFlags, std::move(pRootEnumerator)};
}

THierarchicalEnumeratorOptions THierarchicalEnumeratorOptions::Empty() { return {}; }

// ---- Attributes ------------------------------------------------------------------------------

namespace {

struct TAttributeEntry {
  char Letter; // 0 for none
  // A bit position, not a mask: Directory is 4, which corresponds to the attribute value 16.
  int Bit;
  // The English name, which doubles as the key for LoadResString. FromNames accepts it next to the
  // translated form.
  const char* Name;
};

// In the order of the letter text.
constexpr std::array<TAttributeEntry, 18> kAttributeLetters{{
    {'R', 0, "Readonly"},
    {'H', 1, "Hidden"},
    {'S', 2, "System"},
    {'D', 4, "Directory"},
    {'A', 5, "Archive"},
    {'C', 11, "Compressed"},
    {'Q', 9, "Sparse File"},
    {'T', 8, "Temporary"},
    {'O', 12, "Offline"},
    {'U', 20, "Unpinned"},
    {'P', 19, "Pinned"},
    {'L', 10, "Mount Point / Symbolic Link"},
    {'E', 14, "Encrypted"},
    {'Z', 15, "Extended Attributes"},
    {'I', 13, "Content not Indexed"},
    {'M', 22, "Recall on data access"},
    {0, 16, "Virtual"},
    {0, 18, "Recall on open"},
}};

// Expects an upper-case letter; FromString converts before calling. 'N' is an additional input
// letter handled ahead of the table, so ToString never writes it. Returns -1 for a letter that is
// not known, which cannot be mistaken for bit 0 (Readonly).
int BitOfLetter(char pLetter) {
  if (pLetter == 'N') return TAttributes::NotContentIndexed;
  for (const auto& e : kAttributeLetters)
    if (e.Letter == pLetter) return e.Bit;
  return -1;
}

} // namespace

// Letters come out in table order, not bit order: bits 0, 5 and 11 give "RAC", and adding bit 9
// gives "RACQ". Bits 16 and 18 have no letter and are dropped, as are bits the table does not
// list, so the text can hold less than the set.
std::string TAttributesHelper::ToString(TAttributes pAttributes) {
  std::string text;
  for (const auto& e : kAttributeLetters)
    if (e.Letter && pAttributes.Contains(e.Bit)) text += e.Letter;
  return text;
}

// The set that "*" stands for in FromString. It is narrower than the letter table: the bits of I,
// P, U and M (13, 19, 20 and 22) are left out, as are the two entries without a letter.
TAttributes TAttributesHelper::AllCommon() noexcept {
  TAttributes a;
  for (int bit : {0, 1, 2, 4, 5, 8, 9, 10, 11, 12, 14, 15}) a.Include(bit);
  return a;
}

// Strict counterpart of ToString: an unknown or repeated letter throws EConvertError instead of
// being skipped. Case does not matter, so "rh" sets bits 0 and 1, and "rR" fails as a duplicate.
// An empty string gives an empty set. The "*" shortcut applies just when it is the whole text;
// within a longer string it is an unknown character.
TAttributes TAttributesHelper::FromString(std::string_view pLetters) {
  if (pLetters == "*") return AllCommon();
  TAttributes result;
  size_t offset = 0;
  while (offset < pLetters.size()) {
    size_t start = offset;
    // NextUtf8Char moves offset past the whole character, which drives the loop and lets the next
    // line cut out the original bytes. The error messages thus show the character as typed, before
    // upper-casing, and never half of a multi-byte sequence.
    char32_t c = UpperCaseChar(NextUtf8Char(pLetters, offset));
    std::string character(pLetters.substr(start, offset - start));
    // The range check must come before the cast: narrowing a larger code point to char could turn
    // it into one of the valid letters.
    int bit = c < 128 ? BitOfLetter(static_cast<char>(c)) : -1;
    if (bit < 0)
      throw EConvertError("Unknown File Attribute '" + character + "' in string '" + std::string(pLetters) + "'");
    if (result.Contains(bit))
      throw EConvertError("File Attribute '" + character + "' exists more then one time in string '" +
                          std::string(pLetters) + "'");
    result.Include(bit);
  }
  return result;
}

// Lenient, unlike FromString: a name that matches nothing is ignored and a repeated one has no
// further effect. The comparison is case-sensitive and takes either the translated or the English
// name, so lists written under another language still work if they use the English names.
TAttributes TAttributesHelper::FromNames(std::string_view pNames) {
  TAttributes result;
  std::vector<std::string> names;
  SplitTrimmed(names, pNames, ",", true);
  for (const auto& name : names)
    for (const auto& e : kAttributeLetters)
      if (LoadResString(e.Name) == name || name == e.Name) result.Include(e.Bit);
  return result;
}

// The table is kept in letter order, so pointers to its rows are sorted by bit instead: Readonly
// (0), Hidden (1), System (2), Directory (4), Archive (5), Temporary (8) and so on. No two rows
// share a bit, so the unstable sort still gives a fixed order.
std::vector<std::string> TAttributesHelper::GetAllNames() {
  std::vector<const TAttributeEntry*> byBit;
  for (const auto& e : kAttributeLetters) byBit.push_back(&e);
  std::sort(byBit.begin(), byBit.end(), [](auto* a, auto* b) { return a->Bit < b->Bit; });
  std::vector<std::string> names;
  for (auto* e : byBit) names.push_back(LoadResString(e->Name));
  return names;
}

// Strings are read as attribute letters, so a bad letter still throws EConvertError to the caller.
// A number that cannot be converted to an integer, and a variant of another type, yield Unset
// rather than an exception.
TAttributes TAttributesHelper::FromVariant(const TVariant& pValue) {
  switch (pValue.VarType()) {
  case TVarType::varString: return FromString(pValue.AsString());
  case TVarType::varInteger:
  case TVarType::varUInt64:
  case TVarType::varDouble:
    try {
      return TAttributes::FromInteger(pValue.AsInt64());
    } catch (const EVariantError&) {
      return TAttributes::Unset();
    }
  default: return TAttributes::Unset();
  }
}

// ---- Pattern targets -------------------------------------------------------------------------

namespace {

// One row per TPatternTarget. IsViewType decides how Pid is to be read, so check it before using
// Pid.
struct TPatternTargetEntry {
  const char* Title;
  bool IsViewType;
  uint32_t Pid; // a view type or a pid of the pattern-target set
};

// Indexed by the ordinal of TPatternTarget: rows must stay in the order of the enum, and a new
// enum value needs its row at the matching position. Otherwise titles and column ids shift to the
// wrong target without an error.
constexpr std::array<TPatternTargetEntry, 10> kPatternTargets{{
    {"File Name", false, pidFileName},
    {"Path", true, static_cast<uint32_t>(TViewType::vt_DisplayPath)},
    {"Owner", true, static_cast<uint32_t>(TViewType::vt_Owner)},
    {"Parent Folder Name", false, pidParentFolderName},
    {"Any Parent Folder Name", false, pidAnyParentFolderName},
    {"Folder Name", false, pidFolderName},
    {"File or Folder Name", false, pidObjectName},
    {"File Content", false, pidFileContent},
    {"File Content (Case Insensitive)", false, pidFileContentCaseInsensitive},
    {"File Group", false, pidFileType},
}};

// Returns nullptr for an ordinal outside the table. A negative value becomes a huge size_t in the
// cast, so the single comparison covers both ends. The pointer refers to static data and stays
// valid.
const TPatternTargetEntry* PatternTargetEntry(TPatternTarget pTarget) {
  auto i = static_cast<size_t>(pTarget);
  return i < kPatternTargets.size() ? &kPatternTargets[i] : nullptr;
}

// Marked noreturn so that GetTitle can use the entry after its null check without a further
// branch.
[[noreturn]] void RaiseUnknownPatternTarget(TPatternTarget pTarget) {
  throw EUnknownEnumException(EUnknownEnumException::BuildMessage(
      TypeName<TPatternTarget>(), std::to_string(static_cast<int>(pTarget))));
}

bool IsPatternTargetSet(const TMetaData& pMetaData) {
  return pMetaData.FormatId == TKivColumns::PatternTargetFormatId();
}

} // namespace

// Path and Owner are represented by the ordinary view-type column, so they are indistinguishable
// from the view types once converted. The other targets get an id in the pattern-target set.
TMetaData TPatternTargetHelper::ToMetaData(TPatternTarget pTarget) {
  const TPatternTargetEntry* e = PatternTargetEntry(pTarget);
  if (!e)
    throw EUnknownEnumException("TPatternTarget " + std::to_string(static_cast<int>(pTarget)) +
                                " cannot be converted to TMetaData");
  if (e->IsViewType) return TMetaDataHelper::FromViewType(static_cast<TViewType>(e->Pid));
  return TKivColumns::PatternTarget(e->Pid);
}

std::string TPatternTargetHelper::GetTitle(TPatternTarget pTarget) {
  const TPatternTargetEntry* e = PatternTargetEntry(pTarget);
  if (!e) RaiseUnknownPatternTarget(pTarget);
  return LoadResString(e->Title);
}

// Compares with the titles as LoadResString returns them, exactly and with case. The loop stays
// within the table, so GetTitle cannot hit its exception for unknown targets here.
bool TPatternTargetHelper::TryParseTitle(std::string_view pTitle, TPatternTarget& pTarget) {
  for (size_t i = 0; i < kPatternTargets.size(); ++i)
    if (GetTitle(static_cast<TPatternTarget>(i)) == pTitle) {
      pTarget = static_cast<TPatternTarget>(i);
      return true;
    }
  return false;
}

// Relies on EnumName giving an empty name for a value it does not know, so the check is on the
// name and not on the table range.
std::string TPatternTargetHelper::GetName(TPatternTarget pTarget) {
  std::string_view name = EnumName(pTarget);
  if (name.empty()) throw EInvalidEnumArgumentException::Create(TypeName<TPatternTarget>(), static_cast<int>(pTarget));
  return std::string(name);
}

// ---- View types ------------------------------------------------------------------------------

namespace {

// Both members are keys for LoadResString. Read Long through a null check, as GetDisplayName does.
struct TViewTypeTitle {
  const char* Short;
  const char* Long; // nullptr when both forms are the same
};

// Indexed by the ordinal of TViewType, so rows must follow the enum order. Too many rows fail to
// compile, but too few do not: the missing ones at the end would be filled with null pointers, and
// GetDisplayName would pass a null Short on. Add a row together with each new view type.
constexpr std::array<TViewTypeTitle, ViewTypeCount> kViewTypeTitles{{
    {"Name", nullptr},
    {"Path", nullptr},
    {"Size", "Real Size"},
    {"Allocated", "Allocated Space"},
    {"% of Parent", nullptr},
    {"Wasted", "Wasted Space"},
    {"Optical media size", nullptr},
    {"Files", nullptr},
    {"Folders", nullptr},
    {"Last Modified", "Last Modified Date"},
    {"Last Accessed", "Last Accessed Date"},
    {"Creation Date", nullptr},
    {"Owner", nullptr},
    {"Attributes", nullptr},
    {"Type", nullptr},
    {"File Extension", nullptr},
    {"Folder Path", "Path (Without Name)"},
    {"Compression Rate", nullptr},
    {"Permissions", nullptr},
    {"Dir Level (Relative)", nullptr},
    {"Avg. File Size", nullptr},
    {"File Version", nullptr},
    {"Error", nullptr},
    {"Annotation", nullptr},
    {"Title", nullptr},
    {"Current Date", nullptr},
    {"Hardlinks", nullptr},
    {"Extended Attributes", nullptr},
    {"MD5 Checksum", nullptr},
    {"Full User Name", nullptr},
    {"User Comment", nullptr},
    {"Author", nullptr},
    {"Last Save Date", nullptr},
    {"Growth", nullptr},
    {"% Growth", nullptr},
    {"Growth last Week", nullptr},
    {"Growth last Month", nullptr},
    {"Path Length", nullptr},
    {"SHA256 Checksum", nullptr},
    {"Inherited Permissions", nullptr},
    {"Own Permissions", nullptr},
    {"Link Target", nullptr},
    {"Files Increase", nullptr},
    {"File Reference Number", nullptr},
    {"Quota Usage", nullptr},
    {"Quota Limit", nullptr},
    {"Long Hint", nullptr},
    {"Cost", nullptr},
    {"Description", nullptr},
    {"Owner SID", nullptr},
    {"Effective Path", nullptr},
    {"Dir Level", nullptr},
    {"Match reason", nullptr},
    {"Name without Extension", nullptr},
    {"Number of Versions", nullptr},
    {"Protocol prefix", nullptr},
    {"Local path on remote system", nullptr},
    {"Path (encoded)", nullptr},
    {"Folder Path (encoded)", nullptr},
    {"Error Code", nullptr},
    {"Object ID", nullptr},
    {"Image Index", nullptr},
    {"Path Delimiter", nullptr},
    {"Group ID", nullptr},
    {"Name length", nullptr},
    {"Similar Filename", nullptr},
}};

// Guards the direct indexing of kViewTypeTitles; call it before using a view type as an index.
bool IsValidViewType(TViewType pViewType) { return static_cast<int>(pViewType) < ViewTypeCount; }

// Two shell properties the catalogue of named columns leaves out.
TShellColumnId AllocatedSizeColumn() { return {GuidOf("{B725F130-47EF-101A-A5F1-02608C9EEBAC}"), 18}; }
TShellColumnId FileCountColumn() { return TShellColumnIdHelper::FromString("System.FileCount"); }

} // namespace

// The long form falls back to the short one where the table has none. Cost is composed from the
// title of Allocated in the same form: with untranslated texts, "Cost (Allocated)" in short and
// "Cost (Allocated Space)" in long form. That inner call does not recurse further, because
// Allocated is not Cost.
std::string TViewTypeHelper::GetDisplayName(TViewType pViewType, bool pLongName) {
  using V = TViewType;
  if (!IsValidViewType(pViewType)) throw EUnknownEnumException::Create(pViewType);
  if (pViewType == V::vt_Cost)
    return LoadResString("Cost") + " (" + GetDisplayName(V::vt_Allocated, pLongName) + ")";
  // These three are technical names that stay untranslated.
  if (pViewType == V::vt_ProtocolPrefix || pViewType == V::vt_ImageIndex || pViewType == V::vt_PathDelimiter)
    return kViewTypeTitles[static_cast<size_t>(pViewType)].Short;
  const TViewTypeTitle& t = kViewTypeTitles[static_cast<size_t>(pViewType)];
  return LoadResString(pLongName && t.Long ? t.Long : t.Short);
}

std::string TViewTypeHelper::GetName(TViewType pViewType) {
  if (!IsValidViewType(pViewType)) throw EInvalidEnumArgumentException::Create(TypeName<TViewType>(), static_cast<int>(pViewType));
  return std::string(EnumName(pViewType));
}

// The mapping is neither complete nor one to one. Both path types share the Path column and both
// path-without-name types share ParentFolder, so the way back in TryGetViewType has to choose.
// View types without a shell counterpart give Invalid(), which callers need to check.
TMetaData TViewTypeHelper::ToShellColumn(TViewType pViewType) {
  using V = TViewType;
  switch (pViewType) {
  case V::vt_Name: return TShellColumns::Name();
  case V::vt_DisplayPath:
  case V::vt_FullPath: return TShellColumns::Path();
  case V::vt_Size: return TShellColumns::Size();
  case V::vt_Allocated: return AllocatedSizeColumn();
  case V::vt_Files: return FileCountColumn();
  case V::vt_LastChange: return TShellColumns::WriteTime();
  case V::vt_LastAccess: return TShellColumns::AccessTime();
  case V::vt_CreationDate: return TShellColumns::CreateTime();
  case V::vt_Owner: return TShellColumns::Owner();
  case V::vt_Attributes: return TShellColumns::Attributes();
  case V::vt_FileType: return TShellColumns::ElementType();
  case V::vt_Extension: return TShellColumns::FileExtension();
  case V::vt_DisplayPathWithoutName:
  case V::vt_PathWithoutName: return TShellColumns::ParentFolder();
  case V::vt_Version: return TShellColumns::FileVersion();
  case V::vt_OfficeAuthor: return TShellColumns::Author();
  case V::vt_OfficeLastSaveDate: return TShellColumns::SaveTime();
  case V::vt_LinkTarget: return TShellColumns::ShortcutTarget();
  case V::vt_Description: return TShellColumns::Title();
  default: return TShellColumns::Invalid();
  }
}

// Tries the aliases, then the enum name, then the titles; the order decides when a text fits more
// than one of them. Enclosing double quotes are removed first.
bool TViewTypeHelper::TryParse(std::string_view pText, TViewType& pViewType) {
  std::string text = Unquote(pText, '"');
  // Must stay ahead of the enum lookup: vt_FullPath is a view type of its own, but this text is
  // meant to select vt_DisplayPath.
  if (SameText(text, "Fullpath")) {
    pViewType = TViewType::vt_DisplayPath;
    return true;
  }
  // The shell name of the column that ToShellColumn gives for vt_Files. Without this,
  // TMetaDataHelperEx::TryParse would go on to produce the plain shell column instead of the view
  // type.
  if (text == "System.FileCount") {
    pViewType = TViewType::vt_Files;
    return true;
  }
  // Callers pass the name without its prefix, as TMetaDataHelperEx::ToString writes it: "Size" is
  // looked up as "vt_Size". The extra range check keeps out a parsed value that has no row in the
  // title table.
  if (TViewType v; TryParseEnum("vt_" + text, v) && IsValidViewType(v)) {
    pViewType = v;
    return true;
  }
  // Last resort, matching the translated titles in short or long form, so "Real Size" finds
  // vt_Size when the titles are untranslated. If two view types share a title, the one with the
  // lower ordinal wins.
  for (int i = 0; i < ViewTypeCount; ++i) {
    auto v = static_cast<TViewType>(i);
    if (SameText(text, GetDisplayName(v, false)) || SameText(text, GetDisplayName(v, true))) {
      pViewType = v;
      return true;
    }
  }
  return false;
}

// ---- Column ids ------------------------------------------------------------------------------

namespace {

// Recognises just the targets that have an id of their own. Rows for view types are skipped
// because their Pid holds a view-type ordinal, which could equal a property id by chance. Path and
// Owner are therefore reported as view types by the callers, which test for those first.
bool AsPatternTarget(const TMetaData& pMetaData, TPatternTarget& pTarget) {
  if (!IsPatternTargetSet(pMetaData)) return false;
  for (size_t i = 0; i < kPatternTargets.size(); ++i)
    if (!kPatternTargets[i].IsViewType && kPatternTargets[i].Pid == pMetaData.PropertyId) {
      pTarget = static_cast<TPatternTarget>(i);
      return true;
    }
  return false;
}

} // namespace

std::string TMetaDataHelperEx::ToString(const TMetaData& pMetaData) {
  // Both enum prefixes, "vt_" and "pta", are three characters long, so substr(3) serves for
  // either: ptaObjectName becomes "ObjectName". A prefix of another length would break this.
  if (TViewType v; AsViewType(pMetaData, v)) return std::string(EnumName(v).substr(3));
  if (TPatternTarget t; AsPatternTarget(pMetaData, t)) return std::string(EnumName(t).substr(3));
  if (pMetaData == TKivColumns::ChildCount()) return "Kiv.ChildCount";
  if (pMetaData == TKivColumns::ItemCount()) return "Kiv.ItemCount";
  return TShellColumnIdHelper::ToString(pMetaData);
}

// View types come first, so a text that is both a view-type title and a shell property name gives
// the view type. "Owner" is also a pattern-target title, but both routes lead to the same column
// id.
bool TMetaDataHelperEx::TryParse(std::string_view pText, TMetaData& pMetaData) {
  if (TViewType v; TViewTypeHelper::TryParse(pText, v)) {
    pMetaData = FromViewType(v);
    return true;
  }
  if (TPatternTarget t; TPatternTargetHelper::TryParseTitle(pText, t)) {
    pMetaData = TPatternTargetHelper::ToMetaData(t);
    return true;
  }
  if (SameText(pText, "Kiv.ChildCount") || SameText(pText, "ChildCount")) {
    pMetaData = TKivColumns::ChildCount();
    return true;
  }
  if (SameText(pText, "Kiv.ItemCount") || SameText(pText, "ItemCount")) {
    pMetaData = TKivColumns::ItemCount();
    return true;
  }
  TMetaData id = TShellColumnIdHelper::FromString(pText);
  // Lets users leave out the "System." prefix: if "Keywords" is not valid by itself,
  // "System.Keywords" is tried. Text that already has the prefix is not tried again.
  if (!TShellColumnIdHelper::IsValid(id) && !pText.starts_with("System."))
    id = TShellColumnIdHelper::FromString("System." + std::string(pText));
  if (!TShellColumnIdHelper::IsValid(id)) return false;
  // The save-time property has a view type of its own, so it is normalised to that. Otherwise the
  // same column could exist under two different ids, and comparisons such as IsIn would miss it.
  pMetaData = id == TShellColumns::SaveTime() ? FromViewType(TViewType::vt_OfficeLastSaveDate) : id;
  return true;
}

// Follows the same order of tests as ToString, but gives translated titles. A shell column without
// a title shows its textual id, so the caller does not get a blank heading for it.
std::string TMetaDataHelperEx::GetDisplayName(const TMetaData& pMetaData) {
  if (TViewType v; AsViewType(pMetaData, v)) return TViewTypeHelper::GetDisplayName(v, false);
  if (TPatternTarget t; AsPatternTarget(pMetaData, t)) return TPatternTargetHelper::GetTitle(t);
  if (pMetaData == TKivColumns::ChildCount()) return LoadResString("Child item count");
  if (pMetaData == TKivColumns::ItemCount()) return LoadResString("Items total");
  if (pMetaData == TKivColumns::ReparsePointTag()) return LoadResString("Reparse Point Tag");
  std::string title = GetColumnInfo(pMetaData).fTitle;
  return title.empty() ? TShellColumnIdHelper::ToString(pMetaData) : title;
}

// Ids that are not view types pass through unchanged. A view type without a shell counterpart
// becomes the invalid column, not the original id.
TMetaData TMetaDataHelperEx::ToShellColumn(const TMetaData& pMetaData) {
  if (TViewType v; AsViewType(pMetaData, v)) return TViewTypeHelper::ToShellColumn(v);
  return pMetaData;
}

// Reverses TViewTypeHelper::ToShellColumn by trying each view type in turn, so it expects a shell
// column as input. Where several view types share a column, such as the two path types, the lowest
// ordinal is returned.
bool TMetaDataHelperEx::TryGetViewType(const TMetaData& pMetaData, TViewType& pViewType) {
  for (int i = 0; i < ViewTypeCount; ++i) {
    auto v = static_cast<TViewType>(i);
    if (TViewTypeHelper::ToShellColumn(v) == pMetaData) {
      pViewType = v;
      return true;
    }
  }
  return false;
}

bool TMetaDataHelperEx::IsViewTypeIn(const TMetaData& pMetaData, const TViewTypes& pViewTypes) {
  TViewType v;
  // The order of the operands matters: v is uninitialised until AsViewType succeeds.
  return AsViewType(pMetaData, v) && pViewTypes.Contains(v);
}

bool TMetaDataHelperEx::IsIn(const TMetaData& pMetaData, const TMetaDataArray& pArray) {
  return std::find(pArray.begin(), pArray.end(), pMetaData) != pArray.end();
}

TPatternTarget TMetaDataHelperEx::ToPatternTarget(const TMetaData& pMetaData) {
  // The table has no row for the plain name column, so the loop below would not find it. It is
  // treated as the target that covers files and folders alike.
  if (pMetaData == FromViewType(TViewType::vt_Name)) return TPatternTarget::ptaObjectName;
  for (size_t i = 0; i < kPatternTargets.size(); ++i) {
    auto t = static_cast<TPatternTarget>(i);
    if (TPatternTargetHelper::ToMetaData(t) == pMetaData) return t;
  }
  throw EUnknownValueException("Given TMetaData cannot be converted to TPatternTarget");
}

// Several columns share a property, so the result cannot be mapped back: owner and author both
// give "CreatedBy", and the path types all give "parentlink". A column without a counterpart gives
// the text "unknown" rather than an empty string or an exception, so test for that before building
// a query.
std::string TMetaDataHelperEx::ToSharePointSearchProperty(const TMetaData& pMetaData) {
  using V = TViewType;
  auto pattern = [&](uint32_t pPid) { return pMetaData == TKivColumns::PatternTarget(pPid); };
  if (TViewType v; AsViewType(pMetaData, v)) {
    switch (v) {
    case V::vt_Name: return "filename";
    case V::vt_FullPath:
    case V::vt_DisplayPath:
    case V::vt_DisplayPathWithoutName:
    case V::vt_PathWithoutName: return "parentlink";
    case V::vt_FileType:
    case V::vt_Extension: return "filetype";
    case V::vt_Size: return "size";
    case V::vt_LastAccess: return "DisplayDate";
    case V::vt_CreationDate: return "created";
    case V::vt_LastChange: return "LastModifiedTime";
    case V::vt_Owner:
    case V::vt_OfficeAuthor: return "CreatedBy";
    default: return "unknown";
    }
  }
  if (pattern(pidObjectName)) return "filename";
  if (pattern(pidParentFolderName) || pattern(pidAnyParentFolderName)) return "parentlink";
  if (pattern(pidFileType)) return "filetype";
  if (pattern(pidFileContent) || pattern(pidFileContentCaseInsensitive)) return "body";
  if (pMetaData == TShellColumns::LastSavedBy()) return "LastModifiedBy";
  if (pMetaData == TShellColumns::Photo_DateTaken()) return "ImageDateCreated";
  if (pMetaData == TShellColumns::Keywords()) return "keywords";
  return "unknown";
}

std::string TMetaDataHelperEx::GetGroupName(const TMetaData& pMetaData) {
  using V = TViewType;
  // These ids are not view types, so they have to be picked out before the AsViewType test, which
  // would put them under "Others".
  if (pMetaData == TKivColumns::PatternTarget(pidFileType) || pMetaData == TKivColumns::ChildCount() ||
      pMetaData == TKivColumns::ItemCount())
    return LoadResString("Common");
  TViewType v;
  if (!AsViewType(pMetaData, v)) return LoadResString("Others");
  switch (v) {
  case V::vt_Name:
  case V::vt_DisplayPath:
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Extension:
  case V::vt_DisplayPathWithoutName:
  case V::vt_Owner:
  case V::vt_Attributes: return LoadResString("Common");
  case V::vt_LastChange:
  case V::vt_LastAccess:
  case V::vt_CreationDate: return LoadResString("Date and Time");
  case V::vt_MD5:
  case V::vt_SHA256: return LoadResString("Checksum");
  case V::vt_OwnPermissions:
  case V::vt_Permissions:
  case V::vt_InheritPermissions: return LoadResString("Permissions");
  default: return LoadResString("Others");
  }
}

// Feeds the fields one by one instead of the whole struct, so padding bytes could not make equal
// ids hash differently. If the equality of TMetaData ever takes in another field, ids differing
// just there will collide but still work. The integer fields are read in memory order, so the
// value depends on the platform's byte order, and a 32-bit size_t keeps just the lower half.
size_t TMetaDataHelperEx::Hash(const TMetaData& pMetaData) noexcept {
  // FNV-1a over the GUID's bytes and the property id.
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  const TGUID& g = pMetaData.FormatId;
  add(&g.D1, sizeof g.D1);
  add(&g.D2, sizeof g.D2);
  add(&g.D3, sizeof g.D3);
  add(g.D4.data(), g.D4.size());
  add(&pMetaData.PropertyId, sizeof pMetaData.PropertyId);
  return static_cast<size_t>(h);
}

// ---- Arrays ----------------------------------------------------------------------------------

bool TMetaDataArrayHelper::Equals(const TMetaDataArray& pLeft, const TMetaDataArray& pRight, bool pIgnoreOrder) {
  if (pLeft.size() != pRight.size()) return false;
  if (!pIgnoreOrder) return pLeft == pRight;
  // Each element on the right can be matched once, which makes duplicates count: {A, A, B} and {A,
  // B, B} differ, because the second A finds its only partner used. With equal sizes, matching
  // every left element is enough. The search is quadratic, which suits short column lists.
  std::vector<bool> used(pRight.size(), false);
  for (const auto& l : pLeft) {
    bool found = false;
    for (size_t i = 0; i < pRight.size() && !found; ++i)
      if (!used[i] && pRight[i] == l) used[i] = found = true;
    if (!found) return false;
  }
  return true;
}

// An empty list on either side gives false.
bool TMetaDataArrayHelper::ContainsAny(const TMetaDataArray& pArray, const TMetaDataArray& pAny) {
  for (const auto& a : pAny)
    if (TMetaDataHelperEx::IsIn(a, pArray)) return true;
  return false;
}

// Removes every occurrence of a listed id and keeps the order and any duplicates of the rest: {A,
// B, A, C, C} without {A} gives {B, C, C}.
TMetaDataArray TMetaDataArrayHelper::Subtract(const TMetaDataArray& pArray, const TMetaDataArray& pOther) {
  TMetaDataArray result;
  for (const auto& a : pArray)
    if (!TMetaDataHelperEx::IsIn(a, pOther)) result.push_back(a);
  return result;
}

// Keeps the first occurrence of each id in its original order and also drops invalid ids, so the
// result can be empty for a non-empty input. The set serves just for the lookup; the order comes
// from the vector.
TMetaDataArray TMetaDataArrayHelper::Distinct(const TMetaDataArray& pArray) {
  TMetaDataArray result;
  std::unordered_set<TMetaData, TMetaDataHash> seen;
  for (const auto& a : pArray)
    if (TShellColumnIdHelper::IsValid(a) && seen.insert(a).second) result.push_back(a);
  return result;
}

} // namespace kiv
