/*
 * Decides whether paths and scanned items pass include and exclude patterns, and converts the
 * patterns to filter expressions, text, XML and option sections. A pattern's Matches picks the
 * piece of the path or the item column that its target names and hands it to the MatchesString of
 * its class. The setters end in UpdateMembers, which rebuilds or drops whatever the class derived
 * from its text, so code that assigns such a field directly has to call it too. TPatternList keeps
 * the patterns under a reader/writer lock and combines their answers in Decide. Its cached
 * fMatchesAll short-circuits that work and is recomputed after the list changes, once the write
 * lock has been released.
 */
#include "expressions/Kiv.PatternMatchingEx.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "expressions/Kiv.FileGroupPattern.h"
#include "lib/core/Kiv.SysUtils.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <utility>

namespace kiv {

namespace {

using V = TViewType;
using P = TPatternTarget;

// The last pair is not a real column: it carries the cost of columns that are not listed. New
// pairs go before it, and the array size has to grow by exactly as many, or zero-filled pairs end
// up behind it and become the fallback.
struct TCostTable {
  std::array<std::pair<TShellColumnId, int32_t>, 16> Entries;
};

const TCostTable& CostTable() {
  // Built on first use, so the helpers are not called during static initialization; the language
  // makes this first call thread-safe.
  static const TCostTable table{{{
      {TViewTypeHelper::ToMetaData(V::vt_Attributes), 10},
      {TViewTypeHelper::ToMetaData(V::vt_Name), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaFileName), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaFolderName), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaObjectName), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaFileType), 12},
      {TPatternTargetHelper::ToMetaData(P::ptaParentFolderName), 14},
      {TPatternTargetHelper::ToMetaData(P::ptaAnyParentFolderName), 14},
      {TViewTypeHelper::ToMetaData(V::vt_DisplayPath), 16},
      {TViewTypeHelper::ToMetaData(V::vt_DisplayPathWithoutName), 16},
      {TViewTypeHelper::ToMetaData(V::vt_FullPath), 16},
      {TViewTypeHelper::ToMetaData(V::vt_PathWithoutName), 16},
      {TViewTypeHelper::ToMetaData(V::vt_Owner), 30},
      {TPatternTargetHelper::ToMetaData(P::ptaFileContent), 46},
      {TPatternTargetHelper::ToMetaData(P::ptaFileContentCaseInsensitive), 50},
      {TShellColumnId{}, 36},
  }}};
  return table;
}

} // namespace

// A linear search in which the first equal column wins: the owner column costs 30, a column
// missing from the table 36.
int32_t TPatternComparer::GetPatternTargetCost(const TShellColumnId& pMetaData) {
  const auto& entries = CostTable().Entries;
  // Stops one short of the end, because the last pair is the fallback and must not be compared.
  for (size_t i = 0; i + 1 < entries.size(); ++i)
    if (entries[i].first == pMetaData) return entries[i].second;
  return entries.back().second;
}

int32_t TPatternComparer::GetPatternClassCost(TPatternClass pPatternClass) {
  switch (pPatternClass) {
  case TPatternClass::pcWildcard: return 4;
  case TPatternClass::pcRegEx: return 6;
  case TPatternClass::pcExact: return 2;
  }
  // Reached only with a value outside the enumeration. The switch has no default, so a compiler
  // can warn when a new class gets no cost.
  throw EUnknownEnumException::Create(pPatternClass);
}

int32_t TPatternComparer::GetPatternTypeCost(TPatternType pPatternType) {
  switch (pPatternType) {
  case TPatternType::ptyInclude: return 2;
  case TPatternType::ptyExclude: return 6;
  }
  throw EUnknownEnumException::Create(pPatternType);
}

// Negative when the left pattern is cheaper to test. An exact include on the object name costs 12
// + 2 + 2 = 16 and a wildcard exclude on the display path 16 + 4 + 6 = 26, so the result is -10
// and the first sorts ahead. Both references must be set.
int32_t TPatternComparer::Compare(const Ref<IPattern>& pLeft, const Ref<IPattern>& pRight) {
  auto cost = [](const Ref<IPattern>& p) {
    return GetPatternTargetCost(p->GetTarget()) + GetPatternClassCost(p->PatternClass()) +
           GetPatternTypeCost(p->GetPatternType());
  };
  return cost(pLeft) - cost(pRight);
}

// ---- Path pieces -----------------------------------------------------------------------------

namespace {

// Local paths are "/" delimited; a path in the Windows form (a saved scan from Windows) is
// split at "\" as well.
struct TDelimiters {
  // Settled once for the whole path: in a local path a backslash is an ordinary character of a
  // name and must not split it.
  bool Windows;
  explicit TDelimiters(std::string_view pPath) : Windows(TPathUtils::IsWindowsForm(pPath)) {}
  bool Is(char c) const noexcept { return c == '/' || (Windows && c == '\\'); }
  size_t Last(std::string_view pText) const noexcept {
    // The decrement sits in the condition because i is unsigned; a loop testing i >= 0 would not
    // end.
    for (size_t i = pText.size(); i-- > 0;)
      if (Is(pText[i])) return i;
    return std::string_view::npos;
  }
};

// Indexes the table with the ordinal of the target, so the ten enumerators must run from 0 to 9
// without gaps. The reference stays valid until the program ends, which lets callers compare and
// keep it.
const TMetaData& PatternColumn(TPatternTarget pTarget) {
  static const std::array<TMetaData, 10> columns = [] {
    std::array<TMetaData, 10> a;
    for (size_t i = 0; i < a.size(); ++i) a[i] = TPatternTargetHelper::ToMetaData(static_cast<TPatternTarget>(i));
    return a;
  }();
  return columns[static_cast<size_t>(pTarget)];
}

// Serves only the eight view types listed and throws for others; a new use of another view type
// needs its own static and case here.
const TMetaData& PatternViewColumn(TViewType pViewType) {
  static const TMetaData name = TViewTypeHelper::ToMetaData(TViewType::vt_Name);
  static const TMetaData extension = TViewTypeHelper::ToMetaData(TViewType::vt_Extension);
  static const TMetaData displayPath = TViewTypeHelper::ToMetaData(TViewType::vt_DisplayPath);
  static const TMetaData displayPathWithoutName = TViewTypeHelper::ToMetaData(TViewType::vt_DisplayPathWithoutName);
  static const TMetaData fullPath = TViewTypeHelper::ToMetaData(TViewType::vt_FullPath);
  static const TMetaData pathWithoutName = TViewTypeHelper::ToMetaData(TViewType::vt_PathWithoutName);
  static const TMetaData owner = TViewTypeHelper::ToMetaData(TViewType::vt_Owner);
  static const TMetaData ownerSid = TViewTypeHelper::ToMetaData(TViewType::vt_OwnerSID);
  switch (pViewType) {
  case TViewType::vt_Name: return name;
  case TViewType::vt_Extension: return extension;
  case TViewType::vt_DisplayPath: return displayPath;
  case TViewType::vt_DisplayPathWithoutName: return displayPathWithoutName;
  case TViewType::vt_FullPath: return fullPath;
  case TViewType::vt_PathWithoutName: return pathWithoutName;
  case TViewType::vt_Owner: return owner;
  case TViewType::vt_OwnerSID: return ownerSid;
  default: break;
  }
  throw EUnknownEnumException::Create(pViewType);
}

// Removes a single delimiter and leaves a path that is nothing but "/" alone. The result is a view
// into the argument, so the text behind it must outlive it.
std::string_view WithoutTrailingDelimiter(std::string_view pPath) {
  if (pPath.size() > 1 && TDelimiters(pPath).Is(pPath.back())) pPath.remove_suffix(1);
  return pPath;
}

// "/home/x/" and "/home/x" both give "x"; a text without a delimiter is returned whole.
std::string_view LastPart(std::string_view pPath) {
  pPath = WithoutTrailingDelimiter(pPath);
  size_t p = TDelimiters(pPath).Last(pPath);
  return p == std::string_view::npos ? pPath : pPath.substr(p + 1);
}

// Keeps the delimiter at the end: "/a/b" and "/a/b/" both give "/a/", and "b" gives nothing.
// Feeding the result back in climbs one level, which MatchesAnyParentFolderName uses.
std::string_view FolderPart(std::string_view pPath) {
  pPath = WithoutTrailingDelimiter(pPath);
  size_t p = TDelimiters(pPath).Last(pPath);
  return p == std::string_view::npos ? std::string_view{} : pPath.substr(0, p + 1);
}

// "/home/x/f.txt" becomes "/home/x/" and then "x".
std::string_view ParentFolderName(std::string_view pPath) { return LastPart(FolderPart(pPath)); }

// The dot belongs to the result and the last one counts: "a.tar.gz" gives ".gz". A dot in a folder
// name is ignored, since only the last part of the path is searched.
std::string Extension(std::string_view pPath) {
  std::string_view name = LastPart(pPath);
  size_t p = name.rfind('.');
  return p == std::string_view::npos ? std::string{} : std::string(name.substr(p));
}

bool IsFolderPath(std::string_view pPath) {
  std::error_code ec;
  // The overload with an error code returns false for a missing or unreadable path instead of
  // throwing.
  return std::filesystem::is_directory(std::filesystem::path(std::string(pPath)), ec);
}

// The owner's account name; empty when the path does not exist.
std::string OwnerOf(std::string_view pPath, bool& pExists) {
  struct stat st {};
  // stat follows symbolic links, so the owner is that of the link's target.
  pExists = ::stat(std::string(pPath).c_str(), &st) == 0;
  if (!pExists) return {};
  std::array<char, 4096> buffer{};
  passwd pw{};
  passwd* result = nullptr;
  // pw_name points into the local buffer; the conversion to the returned string copies it before
  // the buffer goes away.
  if (::getpwuid_r(st.st_uid, &pw, buffer.data(), buffer.size(), &result) == 0 && result) return result->pw_name;
  // A user id without an account entry is returned as its digits, so that a pattern can still
  // match it.
  return std::to_string(st.st_uid);
}

// "S-1-5-21-..." and the like.
bool IsSidText(std::string_view pText) {
  // Each hyphen after the first must follow a digit and the text must end in one: "S-1-5" passes,
  // "S--15" and "S-1-" do not.
  if (pText.size() < 4 || (pText[0] != 'S' && pText[0] != 's') || pText[1] != '-') return false;
  bool digit = false;
  for (size_t i = 2; i < pText.size(); ++i) {
    if (pText[i] == '-') {
      if (!digit) return false;
      digit = false;
    } else if (pText[i] >= '0' && pText[i] <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool StartsWithText(std::string_view pText, std::string_view pPrefix) {
  return pText.size() >= pPrefix.size() && SameText(pText.substr(0, pPrefix.size()), pPrefix);
}

bool EndsWithText(std::string_view pText, std::string_view pSuffix) {
  return pText.size() >= pSuffix.size() && SameText(pText.substr(pText.size() - pSuffix.size()), pSuffix);
}

bool HasWildcard(std::string_view pText) { return pText.find_first_of("*?") != std::string_view::npos; }

// "%DATE%" (any case) becomes today's date in the locale's short form.
std::string ReplaceDate(std::string_view pText) {
  static constexpr std::string_view marker = "%DATE%";
  std::string upper = UpperCaseText(pText);
  // The marker is sought in an upper-case copy, while the pieces are cut from the original to keep
  // their case. Text without the marker returns here unchanged.
  if (upper.find(marker) == std::string::npos) return std::string(pText);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[64] = {};
  std::strftime(date, sizeof date, "%x", &local);
  std::string result;
  size_t start = 0;
  // For "a%date%b" the marker is found at 1: "a" and the date are appended, start becomes 7, and
  // the "b" left over is added after the loop.
  for (size_t p = upper.find(marker); p != std::string::npos; p = upper.find(marker, start)) {
    result.append(pText.substr(start, p - start)).append(date);
    start = p + marker.size();
  }
  result.append(pText.substr(start));
  return result;
}

// The date is replaced first, so that "%DATE%" is not left to the expansion of environment
// strings.
std::string Expand(std::string_view pText) { return TSystem::ExpandEnvironmentStrings(ReplaceDate(pText)); }

// "/...", a drive ("C:...") or a UNC path; a text that starts with a single "\\" is not rooted.
bool IsRootedPath(std::string_view pPath) {
  return (!pPath.empty() && pPath.front() == '/') || TPathUtils::StartsWithDriveLetter(pPath) ||
         pPath.starts_with("\\\\");
}

// The path ends with a delimiter of its form (and is more than that delimiter).
bool EndsWithDelimiter(std::string_view pPath) { return pPath.size() > 1 && TDelimiters(pPath).Is(pPath.back()); }

} // namespace

// ---- TCustomPattern --------------------------------------------------------------------------

TCustomPattern::TCustomPattern()
    : fTarget(PatternColumn(TPatternTarget::ptaObjectName)), fCancellationToken(TCancellationToken::Construct()) {}

// Content is not passed through MatchesString: the pattern text is split into search terms and the
// search reads the file itself. Whether case counts depends on which of the two content targets is
// set, and the pattern's own token can cancel the search.
bool TCustomPattern::ContentMatches(std::string_view pPath) {
  return TItemContentSearch::FileContains(std::string(pPath), TFileContentExpression::SplitSearchTerms(fPattern),
                                          fTarget == PatternColumn(TPatternTarget::ptaFileContentCaseInsensitive), false,
                                          Ref<ICancellationIndicator>(fCancellationToken.Get()));
}

bool TCustomPattern::ContentMatches(IScannedItem& pItem) {
  // Folders have no content to search and are answered before the search starts.
  return !pItem.IsFolder() &&
         TItemContentSearch::ItemContains(pItem, TFileContentExpression::SplitSearchTerms(fPattern),
                                          fTarget == PatternColumn(TPatternTarget::ptaFileContentCaseInsensitive), false,
                                          Ref<ICancellationIndicator>(fCancellationToken.Get()));
}

// A slash or backslash cannot be part of a plain name here, so such a text is taken as a path.
TMetaData TCustomPattern::GuessTarget(std::string_view pPattern) {
  return pPattern.find_first_of("\\/") != std::string_view::npos ? PatternViewColumn(TViewType::vt_DisplayPath)
                                                                  : PatternColumn(TPatternTarget::ptaObjectName);
}

std::string TCustomPattern::PatternClassToString(TPatternClass pPatternClass) {
  switch (pPatternClass) {
  case TPatternClass::pcWildcard: return "Wildcard";
  case TPatternClass::pcRegEx: return "Regular Expr.";
  case TPatternClass::pcExact: return "Exact Match";
  }
  throw EUnknownEnumException::Create(pPatternClass);
}

std::string TCustomPattern::PatternTypeToString(TPatternType pPatternType) {
  switch (pPatternType) {
  case TPatternType::ptyInclude: return "Include";
  case TPatternType::ptyExclude: return "Exclude";
  }
  throw EUnknownEnumException::Create(pPatternType);
}

// Decides whether the MatchesString versions try again without a trailing delimiter and whether a
// wildcard text may become a path test.
bool TCustomPattern::IsPathTarget() const {
  return fTarget == PatternViewColumn(TViewType::vt_DisplayPath) || fTarget == PatternViewColumn(TViewType::vt_DisplayPathWithoutName) ||
         fTarget == PatternViewColumn(TViewType::vt_FullPath) || fTarget == PatternViewColumn(TViewType::vt_PathWithoutName);
}

// Class, text, type and target make two patterns equal. The active flag counts only on request, so
// that the list's Add and Remove find a pattern that is merely switched off.
bool TCustomPattern::Equals(const Ref<IPattern>& pPattern, bool pConsiderActive) {
  if (!pPattern) return false;
  return pPattern->ClassType() == ClassType() && SameText(pPattern->GetPattern(), fPattern) &&
         pPattern->GetPatternType() == fPatternType && pPattern->GetTarget() == fTarget &&
         (!pConsiderActive || pPattern->GetActive() == fActive);
}

void TCustomPattern::SetPattern(std::string_view pPattern) {
  // Thrown before anything is stored, so the previous text stays in force.
  if (pPattern.empty()) throw EInvalidArgumentValue("pString", "", "Empty patterns are not allowed!");
  fPattern = std::string(pPattern);
  UpdateMembers();
}

void TCustomPattern::SetTarget(const TMetaData& pTarget) {
  fTarget = pTarget;
  // The derived state depends on the target as well as on the text: the same wildcard text is
  // converted differently for a path, a file type and a name.
  UpdateMembers();
}

void TCustomPattern::SetPatternType(TPatternType pPatternType) {
  fPatternType = pPatternType;
  UpdateMembers();
}

void TCustomPattern::SetValues(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType) {
  // Target and type are stored before the text because SetPattern ends in UpdateMembers, which
  // then runs once and sees all three new values.
  fTarget = pTarget;
  fPatternType = pPatternType;
  SetPattern(pPattern);
}

// Copies the values but not the class: assigning a wildcard pattern to an exact one keeps an exact
// pattern with the other's text. An unset source changes nothing.
void TCustomPattern::Assign(const Ref<IPattern>& pSource) {
  if (!pSource) return;
  fActive = pSource->GetActive();
  SetValues(pSource->GetPattern(), pSource->GetTarget(), pSource->GetPatternType());
}

// An exclude pattern becomes a condition with the negated operator, so the result can be joined by
// AND with other conditions. The text is passed as it was entered, not in its converted form.
Ref<IFilterExpression> TCustomPattern::ToExpression() {
  using S = TStringOperator;
  const bool include = fPatternType == TPatternType::ptyInclude;
  // Folder and object name patterns are both expressed as a condition on the Name column.
  const bool nameTarget = fTarget == PatternColumn(P::ptaFolderName) || fTarget == PatternColumn(P::ptaObjectName);
  const TMetaData column = nameTarget ? PatternViewColumn(TViewType::vt_Name) : fTarget;
  Ref<IExpression> result;
  if (column == PatternColumn(P::ptaFileContent) || column == PatternColumn(P::ptaFileContentCaseInsensitive)) {
    TStringOperatorOptions options;
    // The plain file content target is the one that respects case; its counterpart leaves the
    // option out.
    if (column == PatternColumn(P::ptaFileContent)) options.Include(TStringOperatorOption::CaseSensitive);
    result = Make<TFileContentExpression>(TStringExpressionParameters::CreateForFileContent(
        fPattern, include ? S::Contains : S::NotContains, options, false));
  } else if (column == PatternColumn(P::ptaFileType)) {
    result = Make<TFileTypeGroupExpression>(fPattern, include ? S::Equals : S::NotEquals, false);
  } else if (column == PatternColumn(P::ptaParentFolderName) || column == PatternColumn(P::ptaAnyParentFolderName)) {
    result = Make<TParentFolderNameExpression>(fPattern, include ? S::Matches : S::NotMatches,
                                               column == PatternColumn(P::ptaAnyParentFolderName), false);
  } else {
    S op = S::Matches;
    bool caseSensitive = false;
    switch (PatternClass()) {
    case TPatternClass::pcWildcard: op = S::Matches; break;
    case TPatternClass::pcRegEx:
      op = S::MatchesRegEx;
      // A case-sensitive expression stays one in the condition.
      if (auto* regex = dynamic_cast<TRegExPattern*>(this)) caseSensitive = regex->CaseSensitive();
      break;
    case TPatternClass::pcExact: op = S::Equals; break;
    }
    if (!include) op = NegateStringOperator(op);
    result = Make<TStringExpression>(
        TStringExpressionParameters::Create(fPattern, op, column, false, false, caseSensitive));
  }
  return Ref<IFilterExpression>(result.Get());
}

// Climbs from the folder of the path towards the root and stops at the first name that matches:
// for "/home/x/f.txt" it tries "x" and then "home". The last part of the path itself is not tried.
bool TCustomPattern::MatchesAnyParentFolderName(std::string_view pPath) {
  std::string_view folder = FolderPart(pPath);
  while (!folder.empty()) {
    const std::string_view name = LastPart(folder);
    const bool root = name.size() == 1 && TDelimiters(name).Is(name[0]);
    // A drive ("C:") is no folder name.
    if (!root && name.find(':') == std::string_view::npos && MatchesString(name)) return true;
    const std::string_view up = FolderPart(folder);
    // At the root FolderPart returns "/" once more. Without this comparison the loop would not
    // end.
    if (up.size() >= folder.size()) break;
    folder = up;
  }
  return false;
}

// Answers from the path text, asking the file system only for the file name, folder name, owner
// and content targets. An empty path does not match, which the type turns into true for an exclude
// pattern when pConsiderPatternType is set.
bool TCustomPattern::Matches(std::string_view pPath, bool pConsiderPatternType) {
  bool result = false;
  if (!pPath.empty()) {
    const TMetaData& t = fTarget;
    if (t == PatternColumn(TPatternTarget::ptaObjectName)) {
      result = MatchesString(LastPart(pPath));
    } else if (t == PatternColumn(TPatternTarget::ptaFileName)) {
      // The name is compared first, so the file system is asked only about names that fit. A path
      // that does not exist is not a folder and therefore counts as a file.
      result = MatchesString(LastPart(pPath)) && !IsFolderPath(pPath);
    } else if (t == PatternColumn(TPatternTarget::ptaFolderName)) {
      result = MatchesString(LastPart(pPath)) && IsFolderPath(pPath);
    } else if (t == PatternViewColumn(TViewType::vt_DisplayPath)) {
      result = MatchesString(pPath);
    } else if (t == PatternViewColumn(TViewType::vt_Owner)) {
      bool exists = false;
      std::string owner = OwnerOf(pPath, exists);
      // A missing path does not match by owner, not even with a pattern that accepts an empty
      // text.
      result = exists && MatchesString(owner);
    } else if (t == PatternColumn(TPatternTarget::ptaParentFolderName)) {
      result = MatchesString(ParentFolderName(pPath));
    } else if (t == PatternColumn(TPatternTarget::ptaAnyParentFolderName)) {
      result = MatchesAnyParentFolderName(pPath);
    } else if (t == PatternColumn(TPatternTarget::ptaFileContent) || t == PatternColumn(TPatternTarget::ptaFileContentCaseInsensitive)) {
      result = ContentMatches(pPath);
    } else if (t == PatternColumn(TPatternTarget::ptaFileType)) {
      result = MatchesString(Extension(pPath));
    } else {
      // Columns other than those tested above are refused for a bare path, whereas the overload
      // for items matches their formatted text.
      throw EUnknownEnumException(EUnknownEnumException::BuildMessage("TShellColumnId", "Supplied value was not an enum!"));
    }
  }
  // With the type considered, the result means "passes this pattern". TPatternList passes false
  // and treats excludes itself.
  if (pConsiderPatternType && fPatternType == TPatternType::ptyExclude) result = !result;
  return result;
}

// The item must be set, as it is used without a check. Targets without a branch of their own are
// matched against the item's formatted text of that column.
bool TCustomPattern::Matches(const Ref<IScannedItem>& pItem, bool pConsiderPatternType) {
  bool result = false;
  const TMetaData& t = fTarget;
  if (t == PatternColumn(TPatternTarget::ptaObjectName)) {
    result = MatchesString(pItem->GetFormattedString(PatternViewColumn(TViewType::vt_Name)));
  } else if (t == PatternColumn(TPatternTarget::ptaFileName)) {
    result = !pItem->IsFolder() && MatchesString(pItem->GetFormattedString(PatternViewColumn(TViewType::vt_Name)));
  } else if (t == PatternColumn(TPatternTarget::ptaFolderName)) {
    result = pItem->IsFolder() && MatchesString(pItem->GetFormattedString(PatternViewColumn(TViewType::vt_Name)));
  } else if (t == PatternViewColumn(TViewType::vt_Owner)) {
    // A pattern written like a security identifier is compared with the identifier column instead
    // of the account name.
    result = MatchesString(pItem->GetFormattedString(
        PatternViewColumn(IsSidText(fPattern) ? TViewType::vt_OwnerSID : TViewType::vt_Owner)));
  } else if (t == PatternColumn(TPatternTarget::ptaParentFolderName)) {
    result = MatchesString(ParentFolderName(pItem->GetFormattedString(PatternViewColumn(TViewType::vt_FullPath))));
  } else if (t == PatternColumn(TPatternTarget::ptaAnyParentFolderName)) {
    result = MatchesAnyParentFolderName(pItem->GetFormattedString(PatternViewColumn(TViewType::vt_FullPath)));
  } else if (t == PatternColumn(TPatternTarget::ptaFileContent) || t == PatternColumn(TPatternTarget::ptaFileContentCaseInsensitive)) {
    result = ContentMatches(*pItem);
  } else if (t == PatternColumn(TPatternTarget::ptaFileType)) {
    result = MatchesString(pItem->GetFormattedString(PatternViewColumn(TViewType::vt_Extension)));
  } else {
    result = MatchesString(pItem->GetFormattedString(t));
  }
  if (pConsiderPatternType && fPatternType == TPatternType::ptyExclude) result = !result;
  return result;
}

// Tells a traversal whether the folder itself or something below it could still match, so that a
// hopeless branch can be skipped. The tests run from the cheap prefix comparisons to a mask
// comparison of the leading folders, and a pattern that is not rooted rules nothing out.
bool TCustomPattern::FullPathCanBeReached(std::string_view pFullPath) {
  const std::string p = GetEffectivePattern();
  if (!IsRootedPath(p)) return true;
  const TDelimiters patternDelimiters(p), pathDelimiters(pFullPath);
  const char delimiter = TPathUtils::PathDelimiterOf(p);
  // Both sides get a closing delimiter before they are compared, so "/data" covers "/data/x" but
  // not "/database". The root already is a delimiter and gets no second one.
  std::string below = std::string(WithoutTrailingDelimiter(p));
  if (!(below.size() == 1 && patternDelimiters.Is(below[0]))) below += delimiter;
  std::string full(pFullPath);
  if (full.empty() || !pathDelimiters.Is(full.back())) full += delimiter;
  if (StartsWithText(full, below)) return true;
  // Without a star find returns npos, and the prefix is then the whole pattern.
  const std::string_view prefix = std::string_view(p).substr(0, p.find('*'));
  if (StartsWithText(pFullPath, prefix)) return true;
  const std::string_view fixed = std::string_view(p).substr(0, p.find_first_of("*?"));
  if (StartsWithText(pFullPath, fixed) && MatchesMask(LastPart(pFullPath), LastPart(prefix))) return true;
  std::string_view f = pFullPath;
  if (!f.empty() && pathDelimiters.Is(f.back())) f.remove_suffix(1);
  // The number of delimiters is the depth of the folder; the pattern is cut to the same depth
  // below.
  const size_t n = static_cast<size_t>(std::count_if(f.begin(), f.end(), [&](char c) { return pathDelimiters.Is(c); }));
  size_t cutEnd = 0, seen = 0;
  // Stops at the delimiter that follows n others. For the pattern "/data/proj*" and the folder
  // "/data", n is 1 and the cut is "/data", which matches, so the folder lies on the way.
  // "/data/other" has n = 2 and is compared with the whole pattern, which fails.
  for (cutEnd = 0; cutEnd < p.size(); ++cutEnd)
    if (patternDelimiters.Is(p[cutEnd]) && seen++ == n) break;
  const std::string_view cut = std::string_view(p).substr(0, cutEnd);
  // For the root both the folder text and the cut are empty, which counts as reachable.
  return cut.empty() ? f.empty() : MatchesMask(f, cut);
}

// ---- TWildcardPattern ------------------------------------------------------------------------

TWildcardPattern::TWildcardPattern(std::string_view pPattern, TPatternType pPatternType)
    : TWildcardPattern(pPattern, GuessTarget(pPattern), pPatternType) {}

TWildcardPattern::TWildcardPattern(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType) {
  // SetValues runs UpdateMembers, so the masks are ready when the constructor returns.
  SetValues(pPattern, pTarget, pPatternType);
}

namespace {

// A path text of the local form without wildcards: it names a path, or a run of whole folder
// names inside one, so it matches only where its ends meet delimiters.
bool IsPathPiece(std::string_view pText) {
  // A semicolon rules a text out as well, because it separates alternatives that have to go
  // through the mask list.
  return pText.find('/') != std::string_view::npos && pText.find_first_of("*?;") == std::string_view::npos &&
         !TPathUtils::IsWindowsForm(pText);
}

// The path is pStart or lies below it.
bool AtOrBelow(std::string_view pPath, std::string_view pStart) {
  // An empty start or the root covers every path.
  if (pStart.empty() || pStart == "/") return true;
  if (!StartsWithText(pPath, pStart)) return false;
  // Equal lengths are checked before the character behind the start is read, which keeps the index
  // inside the path. "/data" thus covers "/data/x" and rejects "/database".
  return pPath.size() == pStart.size() || pStart.back() == '/' || pPath[pStart.size()] == '/';
}

// Finds the piece at positions where both ends meet a delimiter or an end of the path. "a/b" is
// found in "/x/a/b/c" at index 3; in "/x/aa/b" the text occurs at index 4, but an "a" stands
// before it.
bool ContainsPathPiece(std::string_view pPath, std::string_view pPiece) {
  if (pPiece.empty() || pPath.size() < pPiece.size()) return false;
  for (size_t i = 0; i + pPiece.size() <= pPath.size(); ++i) {
    // A piece that starts with a slash brings its own boundary; the same goes for its end below.
    // These checks come before the costlier text comparison.
    if (!(pPiece.front() == '/' || i == 0 || pPath[i - 1] == '/')) continue;
    const size_t end = i + pPiece.size();
    if (!(pPiece.back() == '/' || end == pPath.size() || pPath[end] == '/')) continue;
    if (SameText(pPath.substr(i, pPiece.size()), pPiece)) return true;
  }
  return false;
}

} // namespace

// Turns the entered text into fConvertedPattern, the masks compiled from it and, where possible, a
// plain text test that Test can use instead of the masks. The branches run from special forms to
// the general case, and their order matters. A branch clears reduce when its text must not be
// turned into a prefix, suffix or substring test.
void TWildcardPattern::UpdateMembers() {
  fEndsWithNoExtensionPattern = false;
  fTest = TTest::Spec;
  fTestText.clear();
  const std::string_view text = fPattern;
  const bool fullPath = fTarget == PatternViewColumn(TViewType::vt_DisplayPath);
  bool reduce = true;
  // Filled inside the condition of the path branch further down, and only for path targets.
  std::string expanded;
  if (text.size() >= 2 && text.substr(text.size() - 2) == "*.") {
    // A text ending in "*." asks for names without an extension. It is kept as entered and handled
    // by MatchesNoExtension.
    fEndsWithNoExtensionPattern = true;
    fConvertedPattern = fPattern;
    reduce = false;
  } else if (text.size() >= 3 && text.front() == '"' && text.back() == '"') {
    // Quotes are stripped and no stars are added, so a quoted text without wildcards must fit the
    // whole string.
    fConvertedPattern = std::string(text.substr(1, text.size() - 2));
    reduce = false;
  } else if (Trim(text).empty()) {
    // Blanks only: the text is looked for anywhere. Catching empty text here as well keeps the
    // front and back calls of the last branch valid.
    fConvertedPattern = "*" + fPattern + "*";
    reduce = false;
  } else if (IsPathTarget() && IsPathPiece(expanded = Expand(text))) {
    // A rooted full path is where the matching paths start; any other piece may stand anywhere.
    fTest = fullPath && IsRootedPath(expanded) ? TTest::PathStart : TTest::PathPiece;
    // Copied before the next line moves the string away.
    fTestText = expanded;
    fConvertedPattern = std::move(expanded);
    reduce = false;
  } else if (fullPath) {
    std::string c = Expand(text);
    if (!c.empty() && c.front() != '*' && c.front() != '?') {
      if (c.back() != ';' && !HasWildcard(c) && c.back() != '*') c += '*';
      if (!IsRootedPath(c) && c.front() != ';' && c.front() != '*') c.insert(c.begin(), '*');
    }
    fConvertedPattern = std::move(c);
  } else if (fTarget == PatternColumn(TPatternTarget::ptaFileType)) {
    // An extension is compared as entered, without expansion or added stars, so ".c" does not also
    // fit ".cpp".
    fConvertedPattern = fPattern;
    reduce = false;
  } else {
    std::string c = Expand(text);
    // Looks at the entered text rather than the expanded one: "report" becomes "*report*", while
    // "*.cpp" stays as it is.
    if (!HasWildcard(text)) {
      if (text.front() != ';') c.insert(c.begin(), '*');
      if (text.back() != ';') c += '*';
    }
    fConvertedPattern = std::move(c);
  }
  // A trailing ".*" may match nothing, which the plain text tests cannot express.
  if (fConvertedPattern.ends_with(".*")) reduce = false;
  // The compiled text keeps its stars: it is what the pruning of a traversal reads.
  if (reduce && fConvertedPattern.find(';') == std::string::npos) {
    // Strips one star from each end and, if no wildcard is left, picks a plain test: "*report*"
    // becomes Contains "report", "*.cpp" EndsWith ".cpp" and "report*" StartsWith "report". "a*b"
    // has no star at its ends and stays with the masks.
    std::string_view s = fConvertedPattern;
    const bool leading = !s.empty() && s.front() == '*';
    if (leading) s.remove_prefix(1);
    const bool trailing = !s.empty() && s.back() == '*';
    if (trailing) s.remove_suffix(1);
    if (!s.empty() && !HasWildcard(s) && (leading || trailing)) {
      fTest = leading && trailing ? TTest::Contains : leading ? TTest::EndsWith : TTest::StartsWith;
      fTestText = std::string(s);
    }
  }
  std::string_view maskText = fConvertedPattern;
  if (fEndsWithNoExtensionPattern) maskText.remove_suffix(1);
  fMasks = TCompiledMaskList(maskText);
}

// Replaces the derived state with ready-made masks and leaves fPattern alone. The next
// UpdateMembers, for instance after a setter, computes it from fPattern again and discards this
// text.
void TWildcardPattern::SetConvertedPattern(std::string pSpecs) {
  fConvertedPattern = std::move(pSpecs);
  fTest = TTest::Spec;
  fTestText.clear();
  fEndsWithNoExtensionPattern = false;
  fMasks = TCompiledMaskList(fConvertedPattern);
}

bool TWildcardPattern::Test(std::string_view pString) const {
  switch (fTest) {
  case TTest::Contains: return ContainsText(pString, fTestText, true);
  case TTest::StartsWith: return StartsWithText(pString, fTestText);
  case TTest::EndsWith: return EndsWithText(pString, fTestText);
  case TTest::PathStart: return AtOrBelow(pString, fTestText);
  case TTest::PathPiece: return ContainsPathPiece(pString, fTestText);
  case TTest::Spec: break;
  }
  return fMasks.Matches(pString);
}

// A string without a dot just has to fit the masks. Otherwise the last part must exist and be free
// of dots: "/a.b/make" can match, while "/a/b.txt", "readme.txt" and a path ending in a delimiter
// cannot.
bool TWildcardPattern::MatchesNoExtension(std::string_view pString) const {
  if (pString.find('.') == std::string_view::npos) return fMasks.Matches(pString);
  const TDelimiters delimiters(pString);
  const size_t lastDelimiter = delimiters.Last(pString);
  if (lastDelimiter == std::string_view::npos) return false;
  std::string_view last = pString.substr(lastDelimiter + 1);
  if (last.empty() || last.find('.') != std::string_view::npos) return false;
  return fTarget != PatternViewColumn(TViewType::vt_DisplayPath) || fMasks.Matches(pString);
}

bool TWildcardPattern::MatchesString(std::string_view pString) {
  if (fEndsWithNoExtensionPattern) return MatchesNoExtension(pString);
  if (Test(pString)) return true;
  // A folder path may end in a delimiter the pattern does not have: "*data" should also accept
  // "/x/data/".
  return IsPathTarget() && EndsWithDelimiter(pString) && Test(pString.substr(0, pString.size() - 1));
}

// The path tests allow a more exact answer than the general version, which reads the pattern text.
bool TWildcardPattern::FullPathCanBeReached(std::string_view pFullPath) {
  switch (fTest) {
  // A piece may start at a deeper level, so no folder can be ruled out.
  case TTest::PathPiece: return true;
  case TTest::PathStart: {
    // Trailing delimiters go first, because "/data/src" does not start with "/data/src/". With
    // "/data/src" as the start, "/data" is on the way, "/data/src/a" lies below, and "/tmp" fails
    // both tests.
    const std::string_view folder = WithoutTrailingDelimiter(pFullPath);
    const std::string_view start = WithoutTrailingDelimiter(fTestText);
    // Below the path, or on the way to it.
    return AtOrBelow(folder, start) || AtOrBelow(start, folder);
  }
  default: return TCustomPattern::FullPathCanBeReached(pFullPath);
  }
}

bool TWildcardPattern::MatchesAll() {
  // An inactive pattern restricts nothing and so counts as matching. Just the plain "*" is
  // recognized; other texts that accept everything are simply tested in the normal way.
  return !fActive || (fPatternType == TPatternType::ptyInclude && fPattern == "*");
}

// Gives a text that TPatternList can read back with the same meaning, which is why the stars that
// UpdateMembers adds silently are written out here.
std::string TWildcardPattern::ToString() {
  // A path matches at its delimiters: a star would widen it when the text is read back.
  if (fTest == TTest::PathStart || fTest == TTest::PathPiece) return fPattern;
  std::string text = fPattern;
  if (!HasWildcard(text)) {
    if (fTarget == PatternViewColumn(TViewType::vt_DisplayPath) && IsRootedPath(text)) return text + "*";
    // Relies on the text not being empty, which SetPattern ensures.
    if (text.front() != ';') text.insert(text.begin(), '*');
    if (text.back() != ';') text += '*';
  }
  if (text.find(';') == std::string::npos) return text;
  // The alternatives one by one, as a list reads them back: an alternative without a wildcard
  // is an exact name, which a bare text would not be.
  std::string result;
  // "a;b;c" has become "*a;b;c*" by now; its middle part has no wildcard and is quoted, giving
  // *a;"b";c*.
  for (const std::string& part : TPatternList::SplitEntries(text)) {
    if (part.empty()) continue;
    if (!result.empty()) result += ';';
    result += HasWildcard(part) ? part : "\"" + part + "\"";
  }
  // A text of semicolons alone leaves no parts, and the original is returned instead of nothing.
  return result.empty() ? fPattern : result;
}

// ---- TRegExPattern ---------------------------------------------------------------------------

TRegExPattern::TRegExPattern(std::string_view pPattern, TPatternType pPatternType)
    : TRegExPattern(pPattern, GuessTarget(pPattern), pPatternType) {}

TRegExPattern::TRegExPattern(std::string_view pPattern, TPatternType pPatternType, bool pIgnoreCase)
    : TRegExPattern(pPattern, pPatternType) {
  // The delegated constructor has already run UpdateMembers with the default flag, so it has to
  // run again after the change.
  fCaseSensitive = !pIgnoreCase;
  UpdateMembers();
}

TRegExPattern::TRegExPattern(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType) {
  SetValues(pPattern, pTarget, pPatternType);
}

TMetaData TRegExPattern::GuessTarget(std::string_view pPattern) {
  // An escaped backslash is the delimiter of a Windows path, a slash that of a local one; no
  // name holds either.
  return pPattern.find("\\\\") != std::string_view::npos || pPattern.find('/') != std::string_view::npos
             ? PatternViewColumn(TViewType::vt_DisplayPath)
             : PatternColumn(TPatternTarget::ptaObjectName);
}

// Only drops the compiled expression; compiling waits for the first validation or match. Setting a
// faulty expression therefore does not throw.
void TRegExPattern::UpdateMembers() {
  std::lock_guard guard(fLock);
  fIsValid.reset();
  fRegEx.reset();
}

// The caller must hold fLock. The outcome is cached either way, so a faulty expression is compiled
// once and not again for each string, until UpdateMembers resets it.
bool TRegExPattern::ValidateLocked() {
  if (fIsValid) return *fIsValid;
  fLastValidationErrorMessage.clear();
  try {
    TRegExOptions options{TRegExOption::roCompiled};
    if (!fCaseSensitive) options.Include(TRegExOption::roIgnoreCase);
    // Compiled into a local and tried on a sample first, so an error raised during matching also
    // makes the expression invalid, and fRegEx is set only on success.
    auto regEx = std::make_unique<TRegEx>(fPattern, options);
    (void)regEx->IsMatch("test");
    fRegEx = std::move(regEx);
    fIsValid = true;
  } catch (const ERegularExpressionError& e) {
    fLastValidationErrorMessage = e.Message();
    fIsValid = false;
  }
  return *fIsValid;
}

bool TRegExPattern::IsValid() {
  std::lock_guard guard(fLock);
  return ValidateLocked();
}

// Returns the message of the last validation and starts none itself, so call IsValid first, also
// after a change of the text.
std::string TRegExPattern::ErrorMessage() {
  std::lock_guard guard(fLock);
  return fLastValidationErrorMessage;
}

bool TRegExPattern::MatchesString(std::string_view pString) {
  // Held during the match as well: UpdateMembers on another thread would otherwise destroy the
  // expression in use. Matches on one pattern thus run one after another.
  std::lock_guard guard(fLock);
  if (!ValidateLocked()) return false;
  try {
    return fRegEx->IsMatch(pString);
  } catch (const ERegularExpressionError&) {
    // An expression that fails on a particular string counts as no match, so one string cannot end
    // a whole scan.
    return false;
  }
}

// True for an exclude pattern with such a text too; UpdateMatchesAll corrects this by looking for
// active excludes.
bool TRegExPattern::MatchesAll() { return !fActive || fPattern == ".*" || fPattern == ".*?"; }

// The slash form that TPatternList::Add parses: "/abc/" respects case and "/abc/i" ignores it.
std::string TRegExPattern::ToString() { return "/" + fPattern + (fCaseSensitive ? "/" : "/i"); }

void TRegExPattern::Assign(const Ref<IPattern>& pSource) {
  // Just another regular expression has this flag to give; with a source of a different class the
  // present one stays.
  if (auto* source = dynamic_cast<TRegExPattern*>(pSource.Get())) fCaseSensitive = source->fCaseSensitive;
  TCustomPattern::Assign(pSource);
  UpdateMembers();
}

// ---- TExactPattern ---------------------------------------------------------------------------

TExactPattern::TExactPattern(std::string_view pPattern, TPatternType pPatternType)
    : TExactPattern(pPattern, GuessTarget(pPattern), pPatternType) {}

TExactPattern::TExactPattern(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType) {
  SetValues(pPattern, pTarget, pPatternType);
}

// Unlike the base version this accepts an empty text, which then matches empty values, such as the
// extension of a name without a dot.
void TExactPattern::SetPattern(std::string_view pPattern) {
  fPattern = std::string(pPattern);
  UpdateMembers();
}

void TExactPattern::UpdateMembers() {
  const bool content = fTarget == PatternColumn(TPatternTarget::ptaFileContent) ||
                       fTarget == PatternColumn(TPatternTarget::ptaFileContentCaseInsensitive);
  // Content is searched for the text as entered, so a percent sign in it is not taken for a
  // variable.
  fConvertedPattern = content ? fPattern : TSystem::ExpandEnvironmentStrings(fPattern);
}

bool TExactPattern::MatchesString(std::string_view pString) {
  if (SameText(fConvertedPattern, pString)) return true;
  return IsPathTarget() && EndsWithDelimiter(pString) &&
         SameText(fConvertedPattern, pString.substr(0, pString.size() - 1));
}

bool TExactPattern::MatchesAnyParentFolderName(std::string_view pPath) {
  const std::string_view folder = FolderPart(pPath);
  // A quick rejection before the two strings for the exact tests are built.
  if (!ContainsText(folder, fConvertedPattern, true)) return false;
  // The delimiters on both sides demand whole folder names: "src" is found in "/a/src/" but not in
  // "/a/mysrc/". FolderPart keeps the closing delimiter, without which the innermost folder would
  // be missed. A text such as "a/src" can span two levels.
  return ContainsText(folder, "\\" + fConvertedPattern + "\\", true) ||
         ContainsText(folder, "/" + fConvertedPattern + "/", true);
}

std::string TExactPattern::ToString() {
  // A text that already carries quotes is not wrapped a second time.
  if (fPattern.size() >= 2 && fPattern.front() == '"' && fPattern.back() == '"') return fPattern;
  return "\"" + fPattern + "\"";
}

// ---- TPatternList ----------------------------------------------------------------------------

namespace {

// The name group shares one key, the empty column.
TMetaData GroupKey(const TMetaData& pTarget) {
  // Include patterns with the same key are alternatives, different keys must all be met. "*.cpp"
  // on the object name and "/src" on the display path share a key, so one of them is enough; an
  // owner pattern has its own key and must match in addition.
  if (pTarget == PatternColumn(TPatternTarget::ptaFileName) || pTarget == PatternViewColumn(TViewType::vt_DisplayPath) ||
      pTarget == PatternColumn(TPatternTarget::ptaParentFolderName) || pTarget == PatternColumn(TPatternTarget::ptaAnyParentFolderName) ||
      pTarget == PatternColumn(TPatternTarget::ptaFolderName) || pTarget == PatternColumn(TPatternTarget::ptaObjectName))
    return TMetaData{};
  return pTarget;
}

// Keeps an exclude meant for files from rejecting a folder and the other way round. Targets not
// named here, such as file name, file type and content, concern files alone.
bool ExcludeApplies(const TMetaData& pTarget, bool pIsFolder) {
  if (pTarget == PatternColumn(TPatternTarget::ptaObjectName) || pTarget == PatternViewColumn(TViewType::vt_DisplayPath) ||
      pTarget == PatternViewColumn(TViewType::vt_Owner) || pTarget == PatternColumn(TPatternTarget::ptaParentFolderName) ||
      pTarget == PatternColumn(TPatternTarget::ptaAnyParentFolderName))
    return true;
  if (pTarget == PatternColumn(TPatternTarget::ptaFolderName)) return pIsFolder;
  return !pIsFolder;
}

bool ContainsKey(const std::vector<TMetaData>& pKeys, const TMetaData& pKey) {
  return std::find(pKeys.begin(), pKeys.end(), pKey) != pKeys.end();
}

// Releases the lock in its destructor, so early returns and exceptions out of a pattern's code do
// not leave it held.
struct TReadGuard {
  explicit TReadGuard(TSlimReaderWriterLock& pLock) : Lock(pLock) { Lock.BeginRead(); }
  ~TReadGuard() { Lock.EndRead(); }
  TSlimReaderWriterLock& Lock;
};

struct TWriteGuard {
  explicit TWriteGuard(TSlimReaderWriterLock& pLock) : Lock(pLock) { Lock.BeginWrite(); }
  ~TWriteGuard() { Lock.EndWrite(); }
  TSlimReaderWriterLock& Lock;
};

// The cast matters: where char is signed, bytes of UTF-8 letters are negative and would count as
// blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

} // namespace

TPatternList::TPatternList(bool pEmptyPatternListMatchesAll, TPatternType pDefaultPatternType, bool pAutoSort)
    : fMatchesAll(pEmptyPatternListMatchesAll), fEmptyPatternListMatchesAll(pEmptyPatternListMatchesAll),
      fDefaultPatternType(pDefaultPatternType), fAutoSort(pAutoSort) {}

TPatternList::TPatternList(const Ref<IPatterns>& pPatterns, bool pActiveOnly)
    : TPatternList(false, TPatternType::ptyInclude, false) {
  // Takes the empty-list and sorting settings from the source if that is a TPatternList, replacing
  // the values passed above.
  Assign(pPatterns, pActiveOnly);
}

// The types are defaults: an entry in the include text that starts with "(-)" is still added as an
// exclude.
Ref<TPatternList> TPatternList::CreateFor(std::string_view pIncludePattern, std::string_view pExcludePattern) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  if (!pIncludePattern.empty()) list->AddStrings(pIncludePattern, TPatternType::ptyInclude);
  if (!pExcludePattern.empty()) list->AddStrings(pExcludePattern, TPatternType::ptyExclude);
  return list;
}

Ref<TPatternList> TPatternList::CreateFor(const std::vector<std::string>& pIncludeFilter,
                                          const std::vector<std::string>& pExcludeFilter) {
  auto list = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  list->AddStrings(pIncludeFilter, TPatternType::ptyInclude);
  list->AddStrings(pExcludeFilter, TPatternType::ptyExclude);
  return list;
}

void TPatternList::BeginUpdate() { ++fUpdateCount; }

void TPatternList::EndUpdate() {
  // Calls may be nested; the outermost one recomputes the cached answer. A call without a matching
  // BeginUpdate is ignored.
  if (fUpdateCount > 0 && --fUpdateCount == 0) UpdateMatchesAll();
}

// Starts from the setting for an empty list, and an active pattern turns that into false. The
// first active pattern that matches everything decides: "*" alone gives true, while "*" with an
// active exclude "*.tmp" gives false, so the patterns are really tested. Takes the read lock, so
// callers must have given up the write lock.
void TPatternList::UpdateMatchesAll() {
  if (fUpdateCount > 0) return;
  bool result = fEmptyPatternListMatchesAll;
  TReadGuard guard(fLock);
  for (const auto& pattern : fList) {
    if (!pattern->GetActive()) continue;
    if (pattern->MatchesAll()) {
      result = std::none_of(fList.begin(), fList.end(), [](const Ref<IPattern>& p) {
        return p->GetActive() && p->GetPatternType() == TPatternType::ptyExclude;
      });
      break;
    }
    result = false;
  }
  fMatchesAll = result;
}

// Cheap tests come first, so a name can settle a case before file content is searched. Patterns of
// equal cost keep their order. The caller holds the write lock.
void TPatternList::SortLocked() {
  std::stable_sort(fList.begin(), fList.end(),
                   [](const Ref<IPattern>& l, const Ref<IPattern>& r) { return TPatternComparer::Compare(l, r) < 0; });
}

void TPatternList::SetAutoSort(bool pValue) {
  fAutoSort = pValue;
  if (pValue) {
    TWriteGuard guard(fLock);
    SortLocked();
  }
}

// The list keeps the pattern object itself. A pattern equal to one already present is not added;
// if the new one is active, the existing one is switched on instead.
void TPatternList::Add(const Ref<IPattern>& pPattern) {
  if (!pPattern) return;
  {
    // The inner block ends the write lock before UpdateMatchesAll asks for the read lock.
    TWriteGuard guard(fLock);
    auto existing = std::find_if(fList.begin(), fList.end(),
                                 [&](const Ref<IPattern>& p) { return p->Equals(pPattern, false); });
    if (existing != fList.end()) {
      if (!pPattern->GetActive() || (*existing)->GetActive()) return;
      (*existing)->SetActive(true);
    } else {
      fList.push_back(pPattern);
      if (fAutoSort) SortLocked();
    }
  }
  UpdateMatchesAll();
}

void TPatternList::Add(std::string_view pText, const TMetaData& pTarget, TPatternType pPatternType,
                       TPatternClass pPatternClass) {
  switch (pPatternClass) {
  case TPatternClass::pcWildcard: Add(Make<TWildcardPattern>(pText, pTarget, pPatternType)); return;
  case TPatternClass::pcRegEx: Add(Make<TRegExPattern>(pText, pTarget, pPatternType)); return;
  case TPatternClass::pcExact: Add(Make<TExactPattern>(pText, pTarget, pPatternType)); return;
  }
  throw EUnknownEnumException::Create(pPatternClass);
}

// Reads one entry in the order in which ToString writes it: unchecked prefix, then "(+)" or "(-)",
// then the form. Slashes mean a regular expression, quotes an exact text, and the rest is a
// wildcard. "(-)/^tmp/i" becomes an exclude for the expression "^tmp" with case ignored.
void TPatternList::Add(std::string_view pEntry, TPatternType pPatternType) {
  // Blanks alone pass this check but are trimmed to nothing below, and the wildcard pattern then
  // refuses the empty text with the same exception.
  if (pEntry.empty()) throw EInvalidArgumentValue("pPattern", "", "");
  while (!pEntry.empty() && IsBlankOrControl(pEntry.front())) pEntry.remove_prefix(1);
  while (!pEntry.empty() && IsBlankOrControl(pEntry.back())) pEntry.remove_suffix(1);
  bool active = true;
  if (StartsWithText(pEntry, TCustomPatterns::UncheckedPrefix)) {
    active = false;
    pEntry.remove_prefix(TCustomPatterns::UncheckedPrefix.size());
  }
  if (pEntry.starts_with("(+)")) {
    pPatternType = TPatternType::ptyInclude;
    pEntry.remove_prefix(3);
  } else if (pEntry.starts_with("(-)")) {
    pPatternType = TPatternType::ptyExclude;
    pEntry.remove_prefix(3);
  }
  Ref<TCustomPattern> pattern;
  const bool endsWithI = pEntry.size() >= 2 && EndsWithText(pEntry, "/i");
  if (pEntry.size() >= 1 && pEntry.front() == '/' && (pEntry.size() >= 2 && (pEntry.back() == '/' || endsWithI))) {
    std::string_view text = pEntry.substr(1);
    const bool ignoreCase = text.size() >= 2 && EndsWithText(text, "/i");
    if (ignoreCase) text.remove_suffix(2);
    else if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    pattern = Make<TRegExPattern>(text, pPatternType, ignoreCase);
  } else if (pEntry.size() >= 3 && pEntry.front() == '"' && pEntry.back() == '"') {
    pattern = Make<TExactPattern>(pEntry.substr(1, pEntry.size() - 2), pPatternType);
  } else {
    pattern = Make<TWildcardPattern>(pEntry, pPatternType);
  }
  // Set before the pattern joins the list, because Add and UpdateMatchesAll both look at the flag.
  pattern->SetActive(active);
  Add(Ref<IPattern>(pattern));
}

// Empty parts are kept, so "a;;b" gives three entries and an empty text gives one; callers skip
// them. Quotes have no meaning here, unlike in SplitImportText.
std::vector<std::string> TPatternList::SplitEntries(std::string_view pText) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = pText.find(';', start);
    parts.emplace_back(pText.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return parts;
}

void TPatternList::AddStrings(std::string_view pText, TPatternType pPatternType) {
  AddStrings(SplitEntries(pText), pPatternType);
}

void TPatternList::AddStrings(const std::vector<std::string>& pStrings, TPatternType pPatternType) {
  // The cached answer is computed once for the whole batch. If an entry is refused, the counter is
  // still brought back, and the entries before it stay in the list.
  BeginUpdate();
  try {
    for (const auto& s : pStrings)
      if (!s.empty()) Add(std::string_view(s), pPatternType);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TPatternList::AddRange(const Ref<IPatterns>& pSource, bool pActiveOnly) {
  if (!pSource) return;
  BeginUpdate();
  {
    // The copy is taken before the write lock, since the source may be this very list and
    // GetEnumerator takes its read lock.
    auto items = pSource->GetEnumerator();
    TWriteGuard guard(fLock);
    // Patterns are appended without the check for duplicates that Add makes, and they are shared
    // with the source rather than copied.
    for (auto& p : items)
      if (!pActiveOnly || p->GetActive()) fList.push_back(p);
    if (fAutoSort) SortLocked();
  }
  EndUpdate();
}

void TPatternList::Assign(const Ref<IPatterns>& pSource, bool pActiveOnly) {
  // Clearing the list would otherwise empty the source too.
  if (pSource.Get() == static_cast<IPatterns*>(this)) return;
  Clear();
  if (auto* source = dynamic_cast<TPatternList*>(pSource.Get())) {
    fEmptyPatternListMatchesAll = source->fEmptyPatternListMatchesAll;
    fMatchesAll = source->fEmptyPatternListMatchesAll;
    fAutoSort = source->fAutoSort;
  }
  AddRange(pSource, pActiveOnly);
  // Because the patterns are shared, one that is switched off here is off in the source list as
  // well.
  Sanitize();
}

void TPatternList::Assign(const std::vector<std::string>& pStrings, TPatternType pPatternType) {
  Clear();
  AddStrings(pStrings, pPatternType);
}

void TPatternList::Assign(std::string_view pText) {
  Clear();
  AddStrings(pText, fDefaultPatternType);
}

void TPatternList::Clear() {
  {
    TWriteGuard guard(fLock);
    fList.clear();
  }
  UpdateMatchesAll();
}

int TPatternList::Count(bool pActiveOnly) {
  TReadGuard guard(fLock);
  if (!pActiveOnly) return static_cast<int>(fList.size());
  return static_cast<int>(std::count_if(fList.begin(), fList.end(), [](const Ref<IPattern>& p) { return p->GetActive(); }));
}

// Returns a copy of the list, so callers loop without holding the lock and may change the list
// meanwhile; they do not see such changes.
std::vector<Ref<IPattern>> TPatternList::GetEnumerator() {
  TReadGuard guard(fLock);
  return fList;
}

Ref<IPattern> TPatternList::GetItem(int pIndex) {
  TReadGuard guard(fLock);
  if (pIndex < 0 || static_cast<size_t>(pIndex) >= fList.size())
    throw EArgumentOutOfRangeException("Argument out of range");
  return fList[static_cast<size_t>(pIndex)];
}

// Includes with the same GroupKey are alternatives, each key that occurs must have a match, and a
// matching exclude ends the test with false. With "*.cpp" and "*.h" on names and "root" on the
// owner, a.h owned by root gives two keys seen and two matched; under another owner one match is
// missing. With excludes alone 0 equals 0, so whatever is not excluded passes.
template <class TTester>
bool TPatternList::Decide(TTester&& pTester, const Ref<IScannedItem>& pItem) {
  std::vector<TMetaData> seen, matched;
  const bool isFolder = pItem && pItem->IsFolder();
  TReadGuard guard(fLock);
  for (const auto& pattern : fList) {
    if (!pattern->GetActive()) continue;
    const TMetaData target = pattern->GetTarget();
    if (pattern->GetPatternType() == TPatternType::ptyExclude) {
      // Without an item it is unknown whether the path is a folder, so a matching exclude applies
      // regardless of its target.
      if (pTester(pattern) && (!pItem || ExcludeApplies(target, isFolder))) return false;
      continue;
    }
    const TMetaData key = GroupKey(target);
    // One match settles a key; further patterns of it, perhaps costly content searches, are
    // skipped.
    if (ContainsKey(matched, key)) continue;
    if (!ContainsKey(seen, key)) seen.push_back(key);
    if (pTester(pattern)) matched.push_back(key);
  }
  // A key enters matched only after it is in seen and at most once, so equal sizes mean equal
  // sets.
  return seen.size() == matched.size();
}

bool TPatternList::Matches(std::string_view pPath) {
  if (fMatchesAll) return true;
  // Decide would answer true without active patterns, so the list's own setting has to be asked
  // first.
  if (Count(true) == 0) return fEmptyPatternListMatchesAll;
  return Decide([&](const Ref<IPattern>& p) { return p->Matches(pPath, false); }, nullptr);
}

bool TPatternList::Matches(const Ref<IScannedItem>& pItem, bool pTraversingFullHierarchy) {
  if (fMatchesAll) return true;
  if (Count(true) == 0) return fEmptyPatternListMatchesAll;
  // During a full traversal a folder passes unless it can be skipped entirely. Otherwise an
  // include such as "*.cpp" would reject the folders that hold the files.
  if (pTraversingFullHierarchy && pItem->IsFolder()) return !StopTraversing(pItem);
  return Decide([&](const Ref<IPattern>& p) { return p->Matches(pItem, false); }, pItem);
}

// Takes the first active pattern in list order, an exclude as well as an include. The result is
// unset when none matches.
Ref<IPattern> TPatternList::GetMatchingPattern(const Ref<IScannedItem>& pItem) {
  TReadGuard guard(fLock);
  for (const auto& pattern : fList)
    if (pattern->GetActive() && pattern->Matches(pItem, false)) return pattern;
  return nullptr;
}

// True for files and for folders that a traversal need not enter: an exclude matches the folder,
// or there are includes on the display path and none of them can be reached from it. Includes on
// other targets do not stop a traversal.
bool TPatternList::StopTraversing(const Ref<IScannedItem>& pItem) {
  if (!pItem->IsFolder()) return true;
  const TMetaData& fullPathColumn = PatternViewColumn(TViewType::vt_DisplayPath);
  bool anyFullPath = false, anyReachable = false;
  std::string fullPath;
  TReadGuard guard(fLock);
  for (const auto& pattern : fList) {
    if (!pattern->GetActive()) continue;
    if (pattern->GetPatternType() == TPatternType::ptyExclude) {
      if (pattern->Matches(pItem, false)) return true;
    } else if (pattern->GetTarget() == fullPathColumn) {
      // The path is fetched once, and only if a pattern needs it.
      if (!anyFullPath) fullPath = pItem->GetFullPath();
      anyFullPath = true;
      // After the first reachable pattern the loop goes on, since a later exclude can still stop
      // the traversal.
      if (!anyReachable && pattern->FullPathCanBeReached(fullPath)) anyReachable = true;
    }
  }
  return anyFullPath && !anyReachable;
}

bool TPatternList::ContainsPattern(const Ref<IPattern>& pPattern, bool pConsiderActive) {
  TReadGuard guard(fLock);
  return std::any_of(fList.begin(), fList.end(), [&](const Ref<IPattern>& p) { return p->Equals(pPattern, pConsiderActive); });
}

// An empty list of targets or set of types stands for no restriction. Inactive patterns are not
// counted.
bool TPatternList::Contains(const TMetaDataArray& pTargets, TPatternTypes pPatternTypes) {
  TReadGuard guard(fLock);
  return std::any_of(fList.begin(), fList.end(), [&](const Ref<IPattern>& p) {
    return p->GetActive() && (pTargets.empty() || ContainsKey(pTargets, p->GetTarget())) &&
           (pPatternTypes.Empty() || pPatternTypes.Contains(p->GetPatternType()));
  });
}

// The order of the patterns does not matter: the counts must agree and the other list's patterns
// must be found here with the same active flag.
bool TPatternList::Equal(const Ref<IPatterns>& pPatterns, bool pActiveOnly) {
  if (!pPatterns) return false;
  if (pPatterns->Count(pActiveOnly) != Count(pActiveOnly)) return false;
  for (const auto& p : pPatterns->GetEnumerator())
    if ((!pActiveOnly || p->GetActive()) && !ContainsPattern(p, true)) return false;
  return true;
}

// Compares texts alone, so with several patterns of the same text the first is returned whatever
// its target or type; -1 when there is none.
int TPatternList::IndexOf(std::string_view pPattern) {
  TReadGuard guard(fLock);
  for (size_t i = 0; i < fList.size(); ++i)
    if (SameText(fList[i]->GetPattern(), pPattern)) return static_cast<int>(i);
  return -1;
}

bool TPatternList::Remove(const Ref<IPattern>& pPattern) {
  bool removed = false;
  {
    TWriteGuard guard(fLock);
    // Searches by value and not by identity, and ignores the active flag.
    auto it = std::find_if(fList.begin(), fList.end(), [&](const Ref<IPattern>& p) { return p->Equals(pPattern, false); });
    if (it != fList.end()) {
      fList.erase(it);
      removed = true;
    }
  }
  UpdateMatchesAll();
  return removed;
}

// An empty list of targets selects nothing here, unlike in Contains.
void TPatternList::Activate(const TMetaDataArray& pTargets, TPatternTypes pPatternTypes, bool pActivate) {
  bool changed = false;
  for (const auto& p : GetEnumerator())
    if (ContainsKey(pTargets, p->GetTarget()) && pPatternTypes.Contains(p->GetPatternType())) {
      p->SetActive(pActivate);
      changed = true;
    }
  if (changed) UpdateMatchesAll();
}

// A new list over the same pattern objects; changing a pattern through one list shows in the
// other.
Ref<TPatternList> TPatternList::Clone() {
  return Make<TPatternList>(Ref<IPatterns>(static_cast<IPatterns*>(this)), false);
}

// Switches off patterns that declare themselves invalid, such as a regular expression that does
// not compile, but keeps them in the list. Patterns without IValidate are left alone.
void TPatternList::Sanitize() {
  for (const auto& p : GetEnumerator())
    if (auto validate = Query<IValidate>(p); validate && !validate->IsValid()) p->SetActive(false);
  UpdateMatchesAll();
}

std::string TPatternList::ToString(const TPatternsToStringRepresentationOptions& pOptions) {
  const TPatternTypes types = pOptions.IncludedPatternTypes();
  // With exactly one type requested the "(+)" and "(-)" markers say nothing and are left out. If
  // neither or both are named, they are written.
  const bool oneType = types.Contains(TPatternType::ptyInclude) != types.Contains(TPatternType::ptyExclude);
  std::string result;
  for (const auto& p : GetEnumerator()) {
    if (pOptions.ActivePatternsOnly() && !p->GetActive()) continue;
    if (!pOptions.IncludedPatternTargets().empty() && !ContainsKey(pOptions.IncludedPatternTargets(), p->GetTarget()))
      continue;
    if (!types.Empty() && !types.Contains(p->GetPatternType())) continue;
    std::string markers;
    if (pOptions.AddUncheckedPrefixForInactivePatterns() && !p->GetActive()) markers += TCustomPatterns::UncheckedPrefix;
    if (!oneType) markers += p->GetPatternType() == TPatternType::ptyInclude ? "(+)" : "(-)";
    const std::string text = p->ToString();
    // The alternatives of a wildcard text are read back one by one: each carries the markers.
    const std::vector<std::string> parts = p->PatternClass() == TPatternClass::pcWildcard && text.find(';') != std::string::npos
                                               ? SplitEntries(text)
                                               : std::vector<std::string>{text};
    // With ";" as the delimiter an exclude "a;b" is written as "(-)*a;(-)b*"; with the marker on
    // the first part alone, "b*" would be read back with the default type.
    for (const std::string& part : parts) result += markers + part + pOptions.Delimiter();
  }
  // Cuts off the delimiter that the loop put behind the last part.
  if (!result.empty()) result.resize(result.size() - pOptions.Delimiter().size());
  return result;
}

std::string TPatternList::ToString(std::string_view pDelimiter) {
  auto options = TPatternsToStringRepresentationOptions::Default();
  options.fDelimiter = std::string(pDelimiter);
  return ToString(options);
}

// Builds the condition that mirrors Decide: the includes of a key joined by OR, the keys and the
// already negated excludes joined by AND. Inactive patterns are left out.
Ref<IFilterExpression> TPatternList::ToExpression() {
  Ref<TExpressionAnd> result = Make<TExpressionAnd>();
  bool excludeMet = false;
  // The include patterns of one key are alternatives; the name group's empty key sorts first.
  std::map<std::string, Ref<IExpression>> groups;
  for (const auto& pattern : GetEnumerator()) {
    if (!pattern->GetActive()) continue;
    Ref<IExpression> expression = Query<IExpression>(pattern->ToExpression());
    if (!expression) continue;
    if (pattern->GetPatternType() == TPatternType::ptyExclude) {
      result->Add(expression);
      excludeMet = true;
      continue;
    }
    const TMetaData key = GroupKey(pattern->GetTarget());
    Ref<IExpression>& group = groups[key.FormatId.ToString() + "/" + std::to_string(key.PropertyId)];
    group = group ? group->OrWith(expression) : expression;
  }
  Ref<IExpression> expression;
  // A single group without excludes needs no AND around it.
  if (groups.size() == 1 && !excludeMet) {
    expression = groups.begin()->second;
  } else {
    for (const auto& [key, group] : groups) result->Add(group);
    expression = Ref<IExpression>(result.Get());
  }
  if (Ref<IMultiExpression> multi = Query<IMultiExpression>(expression)) multi->Flatten(false);
  return Ref<IFilterExpression>(expression.Get());
}

// ---- XML and import files --------------------------------------------------------------------

namespace {

// Names are compared with case. The pointer refers into pAttributes and is valid as long as these
// live; unset means the attribute is absent.
const std::string* FindAttribute(const TXMLSAXAttributes& pAttributes, std::string_view pName) {
  for (const auto& [name, value] : pAttributes)
    if (name == pName) return &value;
  return nullptr;
}

const std::string& RequiredAttribute(const TXMLSAXAttributes& pAttributes, std::string_view pName) {
  const std::string* value = FindAttribute(pAttributes, pName);
  if (!value) throw EConvertError("The attribute \"" + std::string(pName) + "\" is missing.");
  return *value;
}

uint32_t ParseNumber(const std::string& pText, std::string_view pName) {
  try {
    size_t used = 0;
    unsigned long long value = std::stoull(pText, &used, 10);
    // stoull stops at the first odd character and accepts a minus sign by wrapping around, so
    // "12a" is caught by the length used and a negative number by its sign. Empty text already
    // throws inside stoull, and both exceptions end in the EConvertError below.
    if (used != pText.size() || value > UINT32_MAX || pText.front() == '-') throw std::invalid_argument(pText);
    return static_cast<uint32_t>(value);
  } catch (const std::logic_error&) {
    throw EConvertError("'" + pText + "' is not a valid value of \"" + std::string(pName) + "\".");
  }
}

// "-1" is the form WriteToXML stores for true; the words and "1" are accepted too.
bool ParseBoolean(const std::string& pText) {
  if (pText == "-1" || SameText(pText, "True") || pText == "1") return true;
  if (pText == "0" || SameText(pText, "False")) return false;
  throw EConvertError("'" + pText + "' is not a valid Boolean value.");
}

TPatternType ParsePatternType(const std::string& pText) {
  switch (ParseNumber(pText, "PatternType")) {
  case 0: return TPatternType::ptyInclude;
  case 1: return TPatternType::ptyExclude;
  default: throw EConvertError("'" + pText + "' is not a valid value of \"PatternType\".");
  }
}

} // namespace

// The names are the ones ClassType stores. A new pattern class must be added here, or CreateForXML
// rejects its stored patterns and the list's ReadProperties skips them.
Ref<TCustomPattern> TCustomPattern::CreateByClassName(std::string_view pClassName) {
  if (pClassName == "TWildcardPattern") return Make<TWildcardPattern>();
  if (pClassName == "TRegExPattern") return Make<TRegExPattern>();
  if (pClassName == "TExactPattern") return Make<TExactPattern>();
  if (pClassName == "TFileGroupPattern") return Make<TFileGroupPattern>();
  return nullptr;
}

Ref<TCustomPattern> TCustomPattern::CreateForXML(const TXMLSAXAttributes& pAttributes) {
  const std::string* className = FindAttribute(pAttributes, "Class");
  Ref<TCustomPattern> pattern = className ? CreateByClassName(*className) : nullptr;
  if (!pattern)
    throw EUnknownValueException("Class \"" + (className ? *className : std::string{}) +
                                 "\" is no knonw class derived by TCustomPattern.");
  pattern->ReadFromXML(pAttributes);
  return pattern;
}

// The attribute names and number forms here are those ReadFromXML parses, so both have to change
// together.
void TCustomPattern::WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) {
  TXMLAttributes attributes;
  attributes.AddAttribute("Class", ClassType());
  attributes.AddAttribute("Text", fPattern);
  attributes.AddAttribute("Active", fActive ? "-1" : "0");
  attributes.AddAttribute("Target_fmtid", fTarget.FormatId.ToString());
  attributes.AddAttribute("Target_pid", std::to_string(fTarget.PropertyId));
  attributes.AddAttribute("PatternType", fPatternType == TPatternType::ptyInclude ? "0" : "1");
  pXMLStream.AddElement(pName, &attributes);
}

void TCustomPattern::ReadFromXML(const TXMLSAXAttributes& pAttributes) {
  // All attributes are parsed before a member is set, so a missing or malformed one throws and
  // leaves the pattern as it was.
  const std::string& text = RequiredAttribute(pAttributes, "Text");
  TMetaData target;
  const std::string* fmtid = FindAttribute(pAttributes, "Target_fmtid");
  const std::string* pid = FindAttribute(pAttributes, "Target_pid");
  if (fmtid && pid) {
    if (!TGUID::TryParse(*fmtid, target.FormatId)) throw EConvertError("'" + *fmtid + "' is not a valid GUID.");
    target.PropertyId = ParseNumber(*pid, "Target_pid");
  } else {
    // Without both halves of the column key the target is read as an ordinal. The range check is
    // needed because PatternColumn uses it as an array index.
    const uint32_t ordinal = ParseNumber(RequiredAttribute(pAttributes, "PatternTarget"), "PatternTarget");
    if (ordinal > static_cast<uint32_t>(TPatternTarget::ptaFileType))
      throw EConvertError("'" + std::to_string(ordinal) + "' is not a valid value of \"PatternTarget\".");
    target = PatternColumn(static_cast<TPatternTarget>(ordinal));
  }
  const TPatternType type = ParsePatternType(RequiredAttribute(pAttributes, "PatternType"));
  const bool active = ParseBoolean(RequiredAttribute(pAttributes, "Active"));
  SetValues(text, target, type);
  fActive = active;
}

void TPatternList::WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) {
  const std::string name = pName.empty() ? "TPatternList" : pName;
  TXMLAttributes attributes;
  attributes.AddAttribute("EmptyPatternListMatchesAll", fEmptyPatternListMatchesAll ? "-1" : "0");
  pXMLStream.StartElement(name, &attributes);
  try {
    for (const auto& pattern : GetEnumerator())
      if (auto xml = Query<IXMLSerializable>(pattern)) xml->WriteToXML(pXMLStream, "Pattern");
  } catch (...) {
    // Closes the element before passing the exception on, so start and end calls stay balanced for
    // the caller.
    pXMLStream.EndElement(name);
    throw;
  }
  pXMLStream.EndElement(name);
}

void TPatternList::ReadFromXML(const TXMLSAXAttributes&) {
  throw ENotImplemented("IXMLSerializable.ReadFromXML() not implement on TPatternList (shuld not be needed, "
                        "everthing is done in SAX parser!)");
}

// Splits at the delimiter and at blanks, line breaks included. Quotes protect both, and a doubled
// quote inside them stands for one: *.txt, "a b" gives the entries *.txt and a b. The quotes are
// removed, empty entries are dropped, and an unclosed quote runs to the end of the text.
std::vector<std::string> TPatternList::SplitImportText(std::string_view pText, char pDelimiter) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < pText.size(); ++i) {
    const char c = pText[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < pText.size() && pText[i + 1] == '"') {
          current += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == pDelimiter || IsBlankOrControl(c)) {
      if (!current.empty()) entries.push_back(std::move(current));
      // A string that was moved from has no specified content, so it is emptied explicitly.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

char TPatternList::CsvDelimiter() {
  // Where the decimal separator is a comma, lists are separated by semicolons.
  const lconv* conventions = std::localeconv();
  // In a program that has not called setlocale the "C" locale applies, whose decimal point gives
  // the comma.
  return conventions && conventions->decimal_point && conventions->decimal_point[0] == ',' ? ';' : ',';
}

// The extension, in any case, chooses the reader: .txt and .csv are plain lists of entries,
// everything else is read as options XML. Failures to read the file, including the size limit,
// reach the caller as EFileNotFoundException with the original message.
Ref<TPatternList> TPatternList::CreateFromFile(const std::string& pImportFileFullPath, TPatternType pDefaultPatternType) {
  const std::string extension = LowerCaseText(Extension(pImportFileFullPath));
  std::string text;
  try {
    text = settings_files::ReadWholeFile(pImportFileFullPath, MaxImportFileSize);
  } catch (const Exception& e) {
    throw EFileNotFoundException("The file \"" + pImportFileFullPath + "\" cannot be read: " + e.Message());
  }
  if (extension != ".txt" && extension != ".csv") return CreateFromOptionsText(text, pImportFileFullPath, pDefaultPatternType);
  const char delimiter = extension == ".csv" ? CsvDelimiter() : ',';
  auto list = Make<TPatternList>(false, pDefaultPatternType, false);
  list->AddStrings(SplitImportText(text, delimiter), pDefaultPatternType);
  return list;
}

Ref<TPatternList> TPatternList::CreateFromOptionsText(const std::string& pXML, const std::string& pFileName,
                                                     TPatternType pDefaultPatternType) {
  // Parsed in memory, so that an unreadable import leaves no trace beside the user's file.
  std::string error;
  if (!Make<TXMLDocument>()->LoadFromText(pXML, error))
    throw EConvertError("The file \"" + pFileName + "\" holds no readable patterns: " + error);
  Ref<TXMLOptionsReaderWriter> rw = Make<TXMLOptionsReaderWriter>(std::string(), std::string(), false, true, 0, true);
  rw->Assign(pXML);
  rw->MoveToFirstLevelSection();
  auto list = Make<TPatternList>(false, pDefaultPatternType, false);
  try {
    list->ReadProperties(*rw, {});
  } catch (const EConvertError&) {
    // Not a pattern list: the stored strings are the entries.
    list->Clear();
    // The failed attempt may have moved the reader into a child section, so the position is set
    // again before the strings are read.
    rw->MoveToFirstLevelSection();
    std::vector<std::string> strings;
    rw->ReadStrings(strings);
    list->AddStrings(strings, pDefaultPatternType);
  }
  return list;
}

// ---- Options form -----------------------------------------------------------------------------

void TCustomPattern::DeclareProperties(TRttiClassBuilder<TCustomPattern>& c) {
  // Reading goes through the setters, so an empty text is refused and the derived state follows
  // each change. The properties may arrive one by one, which is why UpdateMembers has to cope with
  // a half-filled pattern.
  c.Property(
      "Pattern", [](TCustomPattern& p) { return p.fPattern; },
      [](TCustomPattern& p, const std::string& pValue) { p.SetPattern(pValue); });
  c.Property(
       "Active", [](TCustomPattern& p) { return p.fActive; }, [](TCustomPattern& p, const bool& pValue) { p.fActive = pValue; })
      .Default(true);
  c.Property(
       "PatternType", [](TCustomPattern& p) { return p.fPatternType; },
       [](TCustomPattern& p, const TPatternType& pValue) { p.SetPatternType(pValue); })
      .Default(TPatternType::ptyInclude);
  c.Property(
      "Target", [](TCustomPattern& p) { return TStoredPropertyKey{p.fTarget.FormatId, p.fTarget.PropertyId}; },
      [](TCustomPattern& p, const TStoredPropertyKey& pValue) { p.SetTarget(TShellColumnId{pValue.fmtid, pValue.pid}); });
}

void TRegExPattern::DeclareProperties(TRttiClassBuilder<TRegExPattern>& c) {
  c.Property(
       "CaseSensitive", [](TRegExPattern& p) { return p.fCaseSensitive; },
       [](TRegExPattern& p, const bool& pValue) {
         p.fCaseSensitive = pValue;
         // Without this call an expression already compiled would go on matching with the previous
         // flag.
         p.UpdateMembers();
       })
      .Default(false);
}

void TCustomPattern::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) pWriter.MoveToChildSection(pPrefix, TCreationOption::coIfNotExists);
  // The stored type is what lets CreateByClassName build the right class when a list is read.
  pWriter.WriteObjectType(ClassType());
  WritePublishedProperties(this, pWriter, {});
  if (!pPrefix.empty()) pWriter.MoveToParentSection();
}

bool TCustomPattern::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  return ReadPublishedProperties(this, pReader, pPrefix);
}

void TPatternList::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  if (!pPrefix.empty()) pWriter.MoveToChildSection(pPrefix, TCreationOption::coIfNotExists);
  // Removes the items of an earlier save first; a shorter list would otherwise leave some of them
  // behind.
  pWriter.EraseCurrentSection();
  pWriter.WriteObjectType("TPatternList");
  for (const auto& pattern : GetEnumerator()) {
    // The items share one name, so a new section is forced for each; reusing an existing one would
    // overwrite the item before it.
    pWriter.MoveToChildSection("Item", TCreationOption::coAlways);
    if (auto serializable = Query<IKIVSerializable>(pattern)) serializable->WriteProperties(pWriter, {});
    pWriter.MoveToParentSection();
  }
  if (!pPrefix.empty()) pWriter.MoveToParentSection();
}

bool TPatternList::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  // A missing section returns before Clear, so the list keeps its present patterns.
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  struct TLeave {
    IOptionsReaderWriter& Reader;
    bool Active;
    // Moves the reader back to the caller's section on each way out, exceptions included. Without
    // a prefix nothing was entered, and nothing is left.
    ~TLeave() {
      if (Active) Reader.MoveToParentSection();
    }
  } leave{pReader, !pPrefix.empty()};
  Clear();
  const std::string type = pReader.ReadObjectType();
  if (SameText(type, "TPatterns") || SameText(type, "TPathPatterns") || SameText(type, "TStringList")) {
    std::vector<std::string> strings;
    const bool result = pReader.ReadStrings(strings);
    // These two are settings stored beside the strings and must not turn into patterns.
    std::erase_if(strings, [](const std::string& s) { return s == "ClassName" || s == "EmptyPatternsMatchAll"; });
    AddStrings(strings, fDefaultPatternType);
    return result;
  }
  bool result = false;
  if (pReader.MoveToFirstChild()) {
    // Undoes MoveToFirstChild. It is declared after leave and so is destroyed first, which brings
    // the reader up level by level.
    struct TUp {
      IOptionsReaderWriter& Reader;
      ~TUp() { Reader.MoveToParentSection(); }
    } up{pReader};
    do {
      // In a do loop, continue jumps to the condition, so a skipped section still moves the reader
      // on to the next one.
      if (!pReader.ReadCurrentName().starts_with("Item")) continue;
      // An item of no pattern class is skipped.
      Ref<TCustomPattern> pattern = TCustomPattern::CreateByClassName(pReader.ReadObjectType());
      if (!pattern) continue;
      // One item that could be read is enough for a result of true.
      if (pattern->ReadProperties(pReader, {})) result = true;
      Add(Ref<IPattern>(pattern));
    } while (pReader.MoveToNextSibling());
  }
  return result;
}

} // namespace kiv
