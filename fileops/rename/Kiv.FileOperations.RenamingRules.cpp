/*
 * Turns saved rename settings into rule objects and runs a name through them one after another.
 * CreateRules builds the objects; ApplyRules feeds the result of each active rule to the next. A
 * rule cuts the name down to the part its scope covers, changes that part, and joins the rest back
 * on; the rest waits in two fields of the rule between the two steps, so one rule object handles
 * one name at a time. Sequence rules also count names, so a run over many names has to be enclosed
 * in BeginRulesUpdate and EndRulesUpdate. Patterns go through a PCRE2 wrapper with limits on
 * matching.
 */
#include "fileops/rename/Kiv.FileOperations.RenamingRules.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

// Has to stand before the include: it maps the generic pcre2_ names to the 8-bit functions, which
// take the UTF-8 bytes of a std::string as they are.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>

namespace kiv {

namespace {

using S = TRenamingScope;

std::string Tr(std::string_view pText) { return LoadResString(pText); }

std::string ScopeCaption(S pScope) { return TRenamingScopeHelper::ToCaption(pScope); }

// SplitScope calls this before it cuts anything, so a scope value outside the three raises an
// error instead of being taken for the extension case, which is what SplitScope falls through to.
void CheckScope(S pScope) {
  if (pScope != S::FileNameOnly && pScope != S::FileNameAndExtension && pScope != S::ExtensionOnly)
    throw EUnknownEnumException::Create(pScope);
}

// With the extension as the scope, a leading dot of the texts is the extension's own dot.
std::string WithoutLeadingDot(const std::string& pText, S pScope) {
  // SplitScope hands out an extension without its dot, so a search for ".jpg" would find nothing
  // there; ".jpg" becomes "jpg". Just one dot goes: "..jpg" becomes ".jpg".
  if (pScope == S::ExtensionOnly && !pText.empty() && pText[0] == '.') return pText.substr(1);
  return pText;
}

// PCRE2 returns the length of the text, or a negative value when it has no text for the code or
// the buffer is too small; the bare number is shown then.
std::string PcreMessage(int pCode) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(pCode, buffer, sizeof buffer);
  return n < 0 ? "PCRE2 error " + std::to_string(pCode) : std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
}

} // namespace

// ---- TRenamingRegEx ------------------------------------------------------------------------------

struct TRenamingRegEx::TImpl {
  // Stays null when the pattern did not compile; Replace tests this before it matches.
  pcre2_code* Code = nullptr;
  pcre2_match_context* Context = nullptr;
  ~TImpl() {
    // Both free functions accept null, so an object whose pattern failed to compile is released
    // the same way.
    pcre2_match_context_free(Context);
    pcre2_code_free(Code);
  }
};

// A bad pattern does not throw here: the message is kept in fError, so that a rule can report it
// without touching a name, and Replace throws it when it is used all the same.
TRenamingRegEx::TRenamingRegEx(const std::string& pPattern) : fImpl(std::make_unique<TImpl>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Pattern and names are read as UTF-8, so "." takes a whole character and not one byte. File
  // names may hold malformed bytes; with PCRE2_MATCH_INVALID_UTF such a name is still searched
  // instead of being refused with an error.
  fImpl->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pPattern.data()), pPattern.size(),
                              PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (!fImpl->Code) {
    fError = Format("Error in regular expression at offset %d: %s", {static_cast<uint64_t>(offset), PcreMessage(error)});
    return;
  }
  fImpl->Context = pcre2_match_context_create(nullptr);
  // The three limits end a match that backtracks without bound, which would otherwise hold up the
  // caller. Reaching one is an error code from PCRE2, which Replace throws.
  pcre2_set_match_limit(fImpl->Context, MatchLimit);
  pcre2_set_depth_limit(fImpl->Context, DepthLimit);
  pcre2_set_heap_limit(fImpl->Context, HeapLimitKiB);
}

// Defined here because TImpl is a complete type only in this place, and destroying fImpl needs
// that.
TRenamingRegEx::~TRenamingRegEx() = default;

// Replaces every match and returns the new text. Throws ERegularExpressionError for a pattern that
// did not compile, a faulty replacement text or a match that hit a limit; the rules catch it and
// keep the name.
std::string TRenamingRegEx::Replace(const std::string& pText, const std::string& pReplacement) const {
  if (!fImpl->Code) throw ERegularExpressionError(fError);
  // A group that took no part in the match, or that the pattern does not have, gives empty text
  // instead of an error. PCRE2_NOTEMPTY keeps a pattern such as "x*" from matching between
  // characters and inserting the replacement there.
  const uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY |
                           PCRE2_SUBSTITUTE_UNKNOWN_UNSET | PCRE2_NOTEMPTY;
  // A first guess at the size. Many matches with a long replacement can exceed it, hence the
  // second attempt below.
  std::string out(pText.size() + pReplacement.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Goes in as the room available and comes back as the length written or, thanks to
    // PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, as the room needed when there was too little.
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(fImpl->Code, reinterpret_cast<PCRE2_SPTR>(pText.data()), pText.size(), 0, options, nullptr,
                              fImpl->Context, reinterpret_cast<PCRE2_SPTR>(pReplacement.data()), pReplacement.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      out.resize(length);
      return out;
    }
    // Only lack of room is worth another attempt; any other code would come back the same.
    if (rc != PCRE2_ERROR_NOMEMORY) throw ERegularExpressionError(PcreMessage(rc));
    // The needed length includes the closing zero, so the second attempt fits; on success the
    // returned length leaves that zero out.
    out.assign(length, '\0');
  }
  throw ERegularExpressionError(PcreMessage(PCRE2_ERROR_NOMEMORY));
}

// ---- TBaseRenamingRule ---------------------------------------------------------------------------

namespace {

// The offset of the extension's dot, npos when the name has no extension.
size_t ExtensionDot(const std::string& pName) {
  // The last dot counts: "archive.tar.gz" has the extension "gz". ".profile" and "name." have
  // none.
  size_t dot = pName.find_last_of('.');
  // A leading dot marks a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == pName.size()) return std::string::npos;
  // A longer tail after the dot is taken as part of the name, as in a sentence used as a file
  // name. Positions elsewhere count UTF-16 units too.
  if (Utf16Length(std::string_view(pName).substr(dot + 1)) > 32) return std::string::npos;
  return dot;
}

} // namespace

std::string TBaseRenamingRule::ExtensionOf(const std::string& pName) {
  size_t dot = ExtensionDot(pName);
  return dot == std::string::npos ? std::string() : pName.substr(dot + 1);
}

// Copies through the configuration and not from the fields, so the source may be any rule class.
// The derived classes call this first and then take their own values.
void TBaseRenamingRule::Assign(const Ref<IRenamingRule>& pSource) {
  TRenamingConfiguration c = pSource->GetConfiguration();
  fActive = c.Active;
  fScope = c.Scope;
}

// Returns the part to change and keeps the other for RestoreScope, without the dot.
// "photo.old.jpg" gives "photo.old" for the name alone and "jpg" for the extension alone.
std::string TBaseRenamingRule::SplitScope(const std::string& pName) {
  CheckScope(fScope);
  // Both are cleared first, since the object serves one name after another; the extension of the
  // last name would otherwise be joined to one that has none.
  fFileNameToRestore.clear();
  fExtensionToRestore.clear();
  if (fScope == S::FileNameAndExtension) return pName;
  const size_t dot = ExtensionDot(pName);
  if (fScope == S::FileNameOnly) {
    if (dot == std::string::npos) return pName;
    fExtensionToRestore = pName.substr(dot + 1);
    return pName.substr(0, dot);
  }
  // A name without an extension gives empty text to work on, so an insert rule can add one:
  // "README" with "txt" inserted comes back as "README.txt".
  if (dot == std::string::npos) {
    fFileNameToRestore = pName;
    return {};
  }
  fFileNameToRestore = pName.substr(0, dot);
  return pName.substr(dot + 1);
}

// Needs the SplitScope call for the same name before it, with the scope unchanged in between.
std::string TBaseRenamingRule::RestoreScope(const std::string& pChanged) {
  switch (fScope) {
  // The dot is put back only with an extension. A name emptied by the rule leaves ".jpg" here;
  // judging such results is left to the caller.
  case S::FileNameOnly: return fExtensionToRestore.empty() ? pChanged : pChanged + "." + fExtensionToRestore;
  case S::FileNameAndExtension: return pChanged;
  case S::ExtensionOnly:
    if (fFileNameToRestore.empty()) return pChanged;
    // With the extension deleted the dot goes too: "photo.jpg" becomes "photo", not "photo.".
    if (pChanged.empty()) return fFileNameToRestore;
    // A changed extension that brings its own dot gets no second one: both "png" and ".png" give
    // "photo.png".
    return fFileNameToRestore + (pChanged[0] == '.' ? "" : ".") + pChanged;
  }
  throw EUnknownEnumException::Create(fScope);
}

std::string TBaseRenamingRule::ScopeSuffix() const { return " (" + ScopeCaption(fScope) + ")"; }

// ---- TReplaceRule --------------------------------------------------------------------------------

TReplaceRule::TReplaceRule(const std::string& pReplaceSource, const std::string& pReplaceDest, TRenamingScope pScope)
    : TBaseRenamingRule(pScope) {
  // The setters read fScope to decide about the leading dot, so the scope has to be set already;
  // the base constructor has done that.
  SetReplaceSource(pReplaceSource);
  SetReplaceDest(pReplaceDest);
}

void TReplaceRule::SetReplaceSource(const std::string& pText) { fReplaceSource = WithoutLeadingDot(pText, fScope); }
void TReplaceRule::SetReplaceDest(const std::string& pText) { fReplaceDest = WithoutLeadingDot(pText, fScope); }

void TReplaceRule::Assign(const Ref<IRenamingRule>& pSource) {
  TBaseRenamingRule::Assign(pSource);
  TRenamingConfiguration c = pSource->GetConfiguration();
  fReplaceSource = c.RemoveString;
  fReplaceDest = c.InsertString;
}

// Plain text, found regardless of case. An empty search text leaves the name as it is. Environment
// variables are expanded for each name and the result is not stored, so GetConfiguration and
// ToString keep the text as entered.
std::string TReplaceRule::Apply(const std::string& pName) {
  std::string working = SplitScope(pName);
  if (!fReplaceSource.empty())
    working = StringReplace(working, fReplaceSource, TSystem::ExpandEnvironmentStrings(fReplaceDest),
                            {TReplaceFlag::rfReplaceAll, TReplaceFlag::rfIgnoreCase});
  return RestoreScope(working);
}

TRenamingConfiguration TReplaceRule::GetConfiguration() {
  return TRenamingConfiguration::CreateReplaceRuleConfiguration(fReplaceSource, fReplaceDest, fScope, false, IsActive());
}

std::string TReplaceRule::ToString() {
  return FormatPlaceholders2(Tr("Replace \"{0}\" with \"{1}\""), fReplaceSource, fReplaceDest) + ScopeSuffix();
}

// ---- TReplaceRuleRegEx ---------------------------------------------------------------------------

TReplaceRuleRegEx::TReplaceRuleRegEx(const std::string& pPattern, const std::string& pReplaceDest, TRenamingScope pScope)
    : TReplaceRule(pPattern, pReplaceDest, pScope) {}

TReplaceRuleRegEx::~TReplaceRuleRegEx() = default;

const TRenamingRegEx& TReplaceRuleRegEx::RegEx() {
  // Compiled once and kept until the search text changes, however it was changed, so setters and
  // Assign need not reset anything. A pattern that failed is kept as well and not compiled again
  // for each name.
  if (!fRegEx || fCompiledPattern != fReplaceSource) {
    fRegEx = std::make_unique<TRenamingRegEx>(fReplaceSource);
    fCompiledPattern = fReplaceSource;
  }
  return *fRegEx;
}

// When the replacement throws, working still holds the part SplitScope gave, so the name comes
// back unchanged and the run goes on; the reason is left in fLastError.
std::string TReplaceRuleRegEx::Apply(const std::string& pName) {
  std::string working = SplitScope(pName);
  fLastError.clear();
  try {
    working = RegEx().Replace(working, TSystem::ExpandEnvironmentStrings(fReplaceDest));
  } catch (const ERegularExpressionError& e) {
    fLastError = e.Message();
    TDebug::Log("Cannot apply RegEx replace Rule. Error: " + e.Message());
  }
  return RestoreScope(working);
}

// Compiles the pattern if need be, so a faulty one is reported before the rule was ever applied.
// Otherwise the answer concerns the last name only, because Apply clears fLastError each time.
std::string TReplaceRuleRegEx::GetError() {
  const std::string& compile = RegEx().CompileError();
  return compile.empty() ? fLastError : compile;
}

TRenamingConfiguration TReplaceRuleRegEx::GetConfiguration() {
  return TRenamingConfiguration::CreateReplaceRuleConfiguration(fReplaceSource, fReplaceDest, fScope, true, IsActive());
}

std::string TReplaceRuleRegEx::ToString() {
  return FormatPlaceholders2(Tr("Replace Regular Expression \"{0}\" with \"{1}\""), fReplaceSource, fReplaceDest) +
         ScopeSuffix();
}

// ---- TInsertRule ---------------------------------------------------------------------------------

TInsertRule::TInsertRule(const std::string& pInsertText, int32_t pAtPosition, bool pInsertFromLeft, TRenamingScope pScope)
    : TBaseRenamingRule(pScope), fInsertText(pInsertText), fInsertFromLeft(pInsertFromLeft), fAtPosition(pAtPosition) {}

void TInsertRule::Assign(const Ref<IRenamingRule>& pSource) {
  TBaseRenamingRule::Assign(pSource);
  TRenamingConfiguration c = pSource->GetConfiguration();
  fInsertText = c.InsertString;
  fInsertFromLeft = c.UsePositionFromLeft;
  fAtPosition = c.Position;
}

std::string TInsertRule::InsertAt(const std::string& pWorking, const std::string& pText, int32_t pPosition,
                                  bool pFromLeft) {
  // Positions count UTF-16 units, as users see characters; offsets are found in the UTF-8 text.
  const int64_t length = static_cast<int64_t>(Utf16Length(pWorking));
  // Position 1 is the very start, or the very end when counted from the right. For "abcd" and
  // position 2 the index is 1 from the left (a|bcd) and 4 - 1 = 3 from the right (abc|d). 64 bits
  // keep the subtraction from overflowing.
  int64_t index = pFromLeft ? static_cast<int64_t>(pPosition) - 1 : length - (static_cast<int64_t>(pPosition) - 1);
  // Positions outside the text are moved to its nearer end: position 10 from the left in "abcd"
  // appends, position 0 inserts in front.
  index = std::clamp<int64_t>(index, 0, length);
  size_t offset = Utf16IndexToUtf8Offset(pWorking, static_cast<size_t>(index));
  return pWorking.substr(0, offset) + pText + pWorking.substr(offset);
}

std::string TInsertRule::Apply(const std::string& pName) {
  std::string working = SplitScope(pName);
  working = InsertAt(working, TSystem::ExpandEnvironmentStrings(fInsertText), fAtPosition, fInsertFromLeft);
  return RestoreScope(working);
}

TRenamingConfiguration TInsertRule::GetConfiguration() {
  return TRenamingConfiguration::CreateInsertRuleConfiguration(fInsertText, fAtPosition, fInsertFromLeft, fScope,
                                                               IsActive());
}

std::string TInsertRule::GetPositionText(int32_t pPosition, bool pFromLeft) {
  // Position 1 is an end of the text, as in InsertAt, and is put in words.
  if (pPosition == 1) return Tr(pFromLeft ? "as prefix" : "as suffix");
  return FormatPlaceholders1(Tr(pFromLeft ? "at position {0}" : "at position {0} from the right"), std::to_string(pPosition));
}

std::string TInsertRule::ToString() {
  return FormatPlaceholders2(Tr("Insert \"{0}\" {1}"), fInsertText, GetPositionText(fAtPosition, fInsertFromLeft)) +
         ScopeSuffix();
}

// ---- TSequencerRule ------------------------------------------------------------------------------

TSequencerRule::TSequencerRule(int32_t pStartValue, int32_t pAtPosition, int32_t pPadLength, bool pInsertFromLeft,
                               TRenamingScope pScope)
    : TInsertRule(std::to_string(pStartValue), pAtPosition, pInsertFromLeft, pScope), fStartValue(pStartValue),
      fPadLength(pPadLength) {}

// The base takes the text and the position; the start value is then read from that same text. A
// source whose text is no whole number makes SequenceStartValue throw EConvertError.
void TSequencerRule::Assign(const Ref<IRenamingRule>& pSource) {
  TInsertRule::Assign(pSource);
  TRenamingConfiguration c = pSource->GetConfiguration();
  fStartValue = SequenceStartValue(c.InsertString);
  fPadLength = c.Length;
}

std::string TSequencerRule::Apply(const std::string& pName) {
  // The counter is negative outside an update. Numbering without a defined start would depend on
  // earlier runs, so it is refused.
  if (fCurrentCounter < 0)
    throw EInvalidOpException("TSequencerRules have to be marked via \"BeginUpdate/EndUpdate\", so that the start and "
                              "the end of the sequencing can be determined.");
  // Added in 64 bits, so a start value near the top of int32_t does not overflow. With start 8 and
  // pad length 3 the names get 008, 009, 010; a number longer than the pad length is not cut.
  std::string number = std::to_string(static_cast<int64_t>(fStartValue) + fCurrentCounter);
  if (fPadLength > 0 && number.size() < static_cast<size_t>(fPadLength))
    number.insert(0, static_cast<size_t>(fPadLength) - number.size(), '0');
  // Overwrites the inherited text with the current number; GetConfiguration and ToString therefore
  // use fStartValue, which stays put.
  fInsertText = number;
  std::string working = SplitScope(pName);
  working = InsertAt(working, number, fAtPosition, fInsertFromLeft);
  // Each call uses up a number, whatever becomes of the name afterwards. Applying the rule twice
  // to one item, for example for a preview within the same update, would leave a gap.
  ++fCurrentCounter;
  return RestoreScope(working);
}

TRenamingConfiguration TSequencerRule::GetConfiguration() {
  return TRenamingConfiguration::CreateSequenceRuleConfiguration(fStartValue, fAtPosition, fPadLength, fInsertFromLeft,
                                                                 fScope, IsActive());
}

std::string TSequencerRule::ToString() {
  std::string text = FormatPlaceholders2(Tr("Insert consecutive number {0}, starting with {1}"),
                                         GetPositionText(fAtPosition, fInsertFromLeft), std::to_string(fStartValue));
  if (fPadLength > 0) text += ". " + FormatPlaceholders1(Tr("Pad to length {0}"), std::to_string(fPadLength));
  return text + ScopeSuffix();
}

// ---- TDeleteRule ---------------------------------------------------------------------------------

TDeleteRule::TDeleteRule(const std::string& pRemoveText, bool pUseRegEx, TRenamingScope pScope)
    : TBaseRenamingRule(pScope), fUseRegEx(pUseRegEx), fRemoveText(pRemoveText) {}

TDeleteRule::TDeleteRule(int32_t pStartPosition, int32_t pDeleteLength, bool pDeleteFromLeft, TRenamingScope pScope)
    : TBaseRenamingRule(pScope), fStartPosition(pStartPosition), fDeleteLength(pDeleteLength),
      fDeleteFromLeft(pDeleteFromLeft) {}

TDeleteRule::~TDeleteRule() = default;

// fRegEx is not reset here; Apply and GetError compare fCompiledPattern with the new text and
// compile again when they differ.
void TDeleteRule::Assign(const Ref<IRenamingRule>& pSource) {
  TBaseRenamingRule::Assign(pSource);
  TRenamingConfiguration c = pSource->GetConfiguration();
  fRemoveText = c.RemoveString;
  fStartPosition = c.Position;
  fDeleteLength = c.Length;
  fDeleteFromLeft = c.UsePositionFromLeft;
  fUseRegEx = c.UseRegex;
}

// Splits at semicolons outside quotes: a;"b;c" gives a and b;c. The quotes themselves are dropped,
// and an unclosed one makes the rest a single item. Empty items are kept here and skipped by
// Apply.
std::vector<std::string> TDeleteRule::SplitItems(const std::string& pText) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (char c : pText) {
    if (c == '"') quoted = !quoted;
    else if (c == ';' && !quoted) items.push_back(std::exchange(item, {}));
    else item += c;
  }
  items.push_back(item);
  return items;
}

// A text to remove takes precedence over a position; the position is used only when the text is
// empty, and then a length of 0 or less deletes nothing.
std::string TDeleteRule::Apply(const std::string& pName) {
  std::string working = SplitScope(pName);
  fLastError.clear();
  if (!fRemoveText.empty() && fUseRegEx) {
    try {
      if (!fRegEx || fCompiledPattern != fRemoveText) {
        fRegEx = std::make_unique<TRenamingRegEx>(fRemoveText);
        fCompiledPattern = fRemoveText;
      }
      working = fRegEx->Replace(working, {});
    } catch (const ERegularExpressionError& e) {
      fLastError = e.Message();
      TDebug::Log("Cannot apply RegEx delete Rule. Error: " + e.Message());
    }
  } else if (!fRemoveText.empty()) {
    // The items are removed in turn, each from what the one before left, so their order can
    // matter: b;ac empties "abc", while ac;b leaves "ac".
    for (const std::string& item : SplitItems(fRemoveText))
      if (!item.empty()) working = StringReplace(working, item, {}, {TReplaceFlag::rfReplaceAll, TReplaceFlag::rfIgnoreCase});
  } else if (fDeleteLength > 0) {
    const int64_t length = static_cast<int64_t>(Utf16Length(working));
    // Positions count from 1, and smaller ones are taken as 1. For "abcdef", position 2 and length
    // 3, start is 1: from the left the range is 1 to 4 and leaves "aef"; from the right it is 6 -
    // 1 - 3 = 2 to 5 and leaves "abf".
    const int64_t start = std::max<int64_t>(fStartPosition, 1) - 1;
    int64_t from = fDeleteFromLeft ? start : length - start - fDeleteLength;
    int64_t to = fDeleteFromLeft ? start + fDeleteLength : length - start;
    // A range reaching past an end is cut to the text, and one wholly outside shrinks to nothing,
    // which the test below skips. The offsets have to lie within the text for the conversion to
    // UTF-8.
    from = std::clamp<int64_t>(from, 0, length);
    to = std::clamp<int64_t>(to, 0, length);
    if (from < to) {
      // Both offsets are found before anything is erased, as they refer to the same unchanged
      // text.
      size_t a = Utf16IndexToUtf8Offset(working, static_cast<size_t>(from));
      size_t b = Utf16IndexToUtf8Offset(working, static_cast<size_t>(to));
      working.erase(a, b - a);
    }
  }
  return RestoreScope(working);
}

std::string TDeleteRule::GetError() {
  if (fRemoveText.empty() || !fUseRegEx) return {};
  // Compiles here as well, so that a faulty pattern shows before the first Apply; both places
  // share the compiled pattern.
  if (!fRegEx || fCompiledPattern != fRemoveText) {
    fRegEx = std::make_unique<TRenamingRegEx>(fRemoveText);
    fCompiledPattern = fRemoveText;
  }
  return fRegEx->CompileError().empty() ? fLastError : fRegEx->CompileError();
}

TRenamingConfiguration TDeleteRule::GetConfiguration() {
  return TRenamingConfiguration::CreateDeletionRuleConfiguration(fRemoveText, fStartPosition, fDeleteLength,
                                                                 fDeleteFromLeft, fScope, fUseRegEx, IsActive());
}

std::string TDeleteRule::ToString() {
  const std::string scope = ScopeCaption(fScope);
  if (!fRemoveText.empty())
    return FormatPlaceholders2(Tr(fUseRegEx ? "Delete Regular Expression \"{0}\" ({1})" : "Delete text \"{0}\" ({1})"),
                               fRemoveText, scope);
  return FormatPlaceholders3(Tr(fDeleteFromLeft ? "Delete {0} characters, starting from position {1} ({2})"
                                                : "Delete {0} characters, starting from position {1} from the right ({2})"),
                             std::to_string(fDeleteLength), std::to_string(fStartPosition), scope);
}

// ---- TUpperLowercaseRule -------------------------------------------------------------------------

TUpperLowercaseRule::TUpperLowercaseRule(TCaseMode pMode, TRenamingScope pScope) : TBaseRenamingRule(pScope), fMode(pMode) {}

void TUpperLowercaseRule::Assign(const Ref<IRenamingRule>& pSource) {
  TBaseRenamingRule::Assign(pSource);
  fMode = static_cast<TCaseMode>(pSource->GetConfiguration().Mode);
}

std::string TUpperLowercaseRule::Apply(const std::string& pName) {
  std::string working = SplitScope(pName);
  switch (fMode) {
  case TCaseMode::ToUpper: working = UpperCaseText(working); break;
  case TCaseMode::ToLower: working = LowerCaseText(working); break;
  case TCaseMode::FirstLetterToUpper: {
    std::string joined;
    size_t start = 0;
    // Goes through the parts between blanks and puts them together again with one blank each. Two
    // blanks in a row give an empty part, so their number is kept: "my  photo" becomes "My
    // Photo".
    for (bool first = true;; first = false) {
      size_t blank = working.find(' ', start);
      std::string part = Trim(working.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
      if (!part.empty()) {
        size_t next = 0;
        // Decodes a whole character, which may take several bytes, and moves next behind it. The
        // rest of the word stays as it is: "my PHOTO" becomes "My PHOTO".
        char32_t c = NextUtf8Char(part, next);
        part = CharToUtf8(UpperCaseChar(c)) + part.substr(next);
      }
      if (!first) joined += ' ';
      joined += part;
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
    working = joined;
    break;
  }
  }
  return RestoreScope(working);
}

TRenamingConfiguration TUpperLowercaseRule::GetConfiguration() {
  return TRenamingConfiguration::CreateUpperLowercaseRuleConfiguration(fMode, fScope, IsActive());
}

std::string TUpperLowercaseRule::ToString() {
  const char* text = fMode == TCaseMode::ToUpper   ? "Convert to Uppercase ({0})"
                     : fMode == TCaseMode::ToLower ? "Convert to Lowercase ({0})"
                                                   : "Convert first letters to uppercase ({0})";
  return FormatPlaceholders1(Tr(text), ScopeCaption(fScope));
}

// ---- Rule sets -----------------------------------------------------------------------------------

int32_t SequenceStartValue(const std::string& pText) {
  int32_t value = 0;
  std::string text = Trim(pText);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end has to be checked too,
  // or "7a" would pass as 7. Blanks around the number are allowed; empty text, "+7" and values
  // outside int32_t throw.
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw EConvertError(Format("'%s' is not a valid integer value", {pText}));
  return value;
}

// The reverse of GetConfiguration. Throws for an unknown type, and for a sequence whose text is no
// number.
Ref<IRenamingRule> CreateRule(const TRenamingConfiguration& c) {
  Ref<IRenamingRule> rule;
  switch (c.RenamingType) {
  case TRenamingType::ReplaceRule:
    if (c.UseRegex) rule = Ref<IRenamingRule>(Make<TReplaceRuleRegEx>(c.RemoveString, c.InsertString, c.Scope));
    else rule = Ref<IRenamingRule>(Make<TReplaceRule>(c.RemoveString, c.InsertString, c.Scope));
    break;
  case TRenamingType::InsertRule:
    rule = Ref<IRenamingRule>(Make<TInsertRule>(c.InsertString, c.Position, c.UsePositionFromLeft, c.Scope));
    break;
  case TRenamingType::SequenceRule:
    rule = Ref<IRenamingRule>(
        Make<TSequencerRule>(SequenceStartValue(c.InsertString), c.Position, c.Length, c.UsePositionFromLeft, c.Scope));
    break;
  case TRenamingType::DeleteRule:
    // The same choice as in TDeleteRule::Apply: an empty text means deletion by position.
    if (!c.RemoveString.empty()) rule = Ref<IRenamingRule>(Make<TDeleteRule>(c.RemoveString, c.UseRegex, c.Scope));
    else rule = Ref<IRenamingRule>(Make<TDeleteRule>(c.Position, c.Length, c.UsePositionFromLeft, c.Scope));
    break;
  case TRenamingType::UpperLowerCaseRule:
    rule = Ref<IRenamingRule>(Make<TUpperLowercaseRule>(static_cast<TCaseMode>(c.Mode), c.Scope));
    break;
  default: throw EUnknownEnumException::Create(c.RenamingType);
  }
  // The constructors take no active state, so it is set afterwards for all types alike.
  rule->SetActive(c.Active);
  return rule;
}

// One configuration that cannot be turned into a rule makes the whole call throw; no partial set
// is returned.
TRenamingRules CreateRules(const TRenamingConfigurations& pConfigurations) {
  TRenamingRules rules;
  rules.reserve(pConfigurations.size());
  for (const TRenamingConfiguration& c : pConfigurations) rules.push_back(CreateRule(c));
  return rules;
}

// Empty entries are left out, so an index in the result may differ from the one in pRules.
// Inactive rules are included and keep that state.
TRenamingConfigurations ConfigurationsOf(const TRenamingRules& pRules) {
  TRenamingConfigurations configurations;
  for (const Ref<IRenamingRule>& rule : pRules)
    if (rule) configurations.push_back(rule->GetConfiguration());
  return configurations;
}

// The scope is worked out anew for each rule, from the name as the rules before it left it, so the
// order of the rules matters. Inactive rules are passed over, and an inactive sequence does not
// count on.
std::string ApplyRules(const TRenamingRules& pRules, const std::string& pName) {
  std::string result = pName;
  for (const Ref<IRenamingRule>& rule : pRules)
    if (rule && rule->IsActive()) result = rule->Apply(result);
  return result;
}

// Reaches inactive rules too; rules that do not offer IUpdatable are skipped. To be called once
// before the first name of a run, with EndRulesUpdate over the same rules after the last.
void BeginRulesUpdate(const TRenamingRules& pRules) {
  for (const Ref<IRenamingRule>& rule : pRules)
    if (Ref<IUpdatable> updatable = Query<IUpdatable>(rule)) updatable->BeginUpdate();
}

void EndRulesUpdate(const TRenamingRules& pRules) {
  for (const Ref<IRenamingRule>& rule : pRules)
    if (Ref<IUpdatable> updatable = Query<IUpdatable>(rule)) updatable->EndUpdate();
}

// GetError belongs to the base class and not to the interface, hence the cast; another
// implementation of IRenamingRule yields empty text.
std::string RuleError(const Ref<IRenamingRule>& pRule) {
  if (auto* base = dynamic_cast<TBaseRenamingRule*>(pRule.Get())) return base->GetError();
  return {};
}

} // namespace kiv
