/*
 * Tests what a scanned item holds, either search terms or a regular expression in its content, or
 * membership of a file-type group, and renders both conditions as remote queries. A content
 * condition sends the item to the search by path, by stream or through its local copy, hands over
 * its cancellation token and turns stream errors into EOSError. A group condition works in two
 * steps: PrepareForMatching resolves the caption against the current groups and publishes a
 * pattern, and Evaluate reads only that pattern. A changed value or group list therefore reaches
 * local matching only after PrepareForMatching has run again, while the remote renderings also
 * look up the current groups themselves.
 */
#include "expressions/Kiv.Expressions.Content.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.FileGroupPattern.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/core/Kiv.Resources.h"
#include "expressions/Kiv.SearchUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Streams.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kiv {

namespace {

using S = TStringOperator;

TShellColumnId ViewColumn(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }
TShellColumnId TargetColumn(TPatternTarget pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }

// Null when no provider is registered. FindGroup accepts that null, so a group it returns also
// proves that the groups object exists; PrepareForMatching relies on this when it enumerates.
Ref<IFileTypeGroups> CurrentGroups() {
  Ref<IFileTypeGroupsProvider> provider;
  if (TKivGlobalContainer::TryResolve<IFileTypeGroupsProvider>(provider) && provider)
    return provider->CurrentFileTypeGroups();
  return nullptr;
}

Ref<IFileTypeGroup> FindGroup(const Ref<IFileTypeGroups>& pGroups, std::string_view pCaption) {
  return pGroups ? pGroups->FindByCaption(pCaption) : nullptr;
}

Ref<ICancellationToken> NewToken() { return TCancellationToken::Construct(); }

// Uses lstat because stat would follow the link and report the target instead. A path that cannot
// be examined counts as no link.
bool IsSymbolicLink(const std::string& pPath) {
  struct stat st {};
  return ::lstat(pPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The content of a symbolic link is its target's: the path to read. A link whose target is gone
// (or that leads round in a loop) is an error of its own, not one of the file's name.
std::string ContentPath(const std::string& pPath) {
  if (!IsSymbolicLink(pPath)) return pPath;
  char resolved[PATH_MAX];
  if (::realpath(pPath.c_str(), resolved)) return resolved;
  // Saved at once, because loading and formatting the message may overwrite errno.
  const int error = errno;
  // ENOTDIR means that a parent in the target's path is not a folder, so the target cannot exist
  // either.
  if (error == ENOENT || error == ENOTDIR)
    throw EOSError(FormatPlaceholders1(
                       LoadResString("The symbolic link \"{0}\" points to nothing: its target does not exist."), pPath),
                   2);
  if (error == ELOOP)
    throw EOSError(
        FormatPlaceholders1(LoadResString("The symbolic link \"{0}\" leads round in a loop of links."), pPath), 1921);
  throw EOSError(FormatPlaceholders2(LoadResString("The target of the symbolic link \"{0}\" cannot be reached: {1}"),
                                     pPath, std::strerror(error)),
                 5);
}

// A link to a folder is no file to read, like the folder itself.
bool LinksToFolder(IMetaDataFormatter& pItem) {
  // Other items have no local path that lstat could examine.
  if (!IsFileSystemObject(&pItem)) return false;
  const std::string path = pItem.GetFormattedString(ViewColumn(TViewType::vt_FullPath));
  struct stat st {};
  // IsSymbolicLink looks at the link itself, stat at what it leads to. For a broken link stat
  // fails and the result is false, so the item goes on to ContentPath, which raises the specific
  // error.
  return IsSymbolicLink(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// ---- TFileContentExpression -------------------------------------------------------------------

// A condition read from a file gets a token as well, so that cancelling a tree never meets one
// without.
TFileContentExpression::TFileContentExpression() : fCancellationToken(NewToken()) {}

TFileContentExpression::TFileContentExpression(const TStringExpressionParameters& pParameters)
    : TStringExpression(pParameters), fCancellationToken(NewToken()) {
  // The base constructor cannot reach this class's override, so the call is made here.
  PrepareForMatching();
}

void TFileContentExpression::PrepareForMatching() {
  TStringExpression::PrepareForMatching();
  // Replaces whatever column the parameters named. A distinction carried by the column, such as
  // the case-insensitive content column, must already be in the options by then.
  fMetaData = TargetColumn(TPatternTarget::ptaFileContent);
}

std::vector<std::string> TFileContentExpression::SplitSearchTerms(const std::string& pValue) {
  // The size test comes first because front and back are undefined on an empty string. Without a
  // semicolon the braces belong to the text: "{a;b}" gives a and b, but "{a}" is searched for as
  // it stands.
  if (pValue.size() >= 2 && pValue.front() == '{' && pValue.back() == '}' && pValue.find(';') != std::string::npos)
    return TPatternList::SplitEntries(std::string_view(pValue).substr(1, pValue.size() - 2));
  return {pValue};
}

namespace {
// Runs the search and lets every other exception type pass unchanged. The original error is kept
// as the inner exception, which must be captured inside the handler while it is still current.
template <class F>
bool ConvertingStreamErrors(F pSearch) {
  try {
    return pSearch();
  } catch (const EFileStreamError& e) {
    EOSError error(e.Message(), 1);
    error.SetInnerException(std::current_exception());
    throw error;
  }
}
} // namespace

bool TItemContentSearch::FileContains(const std::string& pPath, const std::vector<std::string>& pTerms,
                                      bool pIgnoreCase, bool pWholeWordOnly,
                                      const Ref<ICancellationIndicator>& pToken) {
  return ConvertingStreamErrors(
      [&] { return TFileContentSearch::FileContains(pPath, pTerms, pIgnoreCase, pWholeWordOnly, pToken); });
}

bool TItemContentSearch::ItemContains(IMetaDataFormatter& pItem, const std::vector<std::string>& pTerms,
                                      bool pIgnoreCase, bool pWholeWordOnly,
                                      const Ref<ICancellationIndicator>& pToken) {
  // A link is resolved before the search, so the search gets the target's path and a broken link
  // throws here.
  if (IsFileSystemObject(&pItem))
    return FileContains(ContentPath(pItem.GetFormattedString(ViewColumn(TViewType::vt_FullPath))), pTerms, pIgnoreCase,
                        pWholeWordOnly, pToken);
  if (auto* stream = dynamic_cast<IContentStream*>(&pItem))
    return ConvertingStreamErrors([&] {
      // A stream has no path from which a file type could be taken, so the extension is passed
      // beside it.
      return TFileContentSearch::FileContains(Ref<ISequentialStream>(stream),
                                              pItem.GetFormattedString(ViewColumn(TViewType::vt_Extension)), pTerms,
                                              pIgnoreCase, pWholeWordOnly, pToken);
    });
  // The local copy is what can be read; the item's own path names the remote original.
  if (auto* copy = dynamic_cast<ITemporaryFile*>(&pItem))
    return FileContains(copy->GetTemporaryFilePath(), pTerms, pIgnoreCase, pWholeWordOnly, pToken);
  throw EOSError(LoadResString("This scan target is not supported by the content search."), 1);
}

bool TFileContentExpression::Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator) {
  // Stands before the operator is looked at, so a folder fails the negative operators too. If only
  // the positive branch refused folders, NotContains would turn that false into a match.
  if (IsFolder(pObjectToEvaluate) || LinksToFolder(pObjectToEvaluate)) return false;
  // Checked before anything is read, since reading would start the download. Missing options count
  // as a ban on downloading.
  if (IsOffline(pObjectToEvaluate)) {
    Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance();
    if (!options || options->GetDoNotDownloadOfflineFiles())
      throw EOSError(LoadResString("Cloud storage file cannot be accessed without downloading and will be skipped"),
                     4350);
  }
  switch (pOperator) {
  case S::Contains:
    return TItemContentSearch::ItemContains(pObjectToEvaluate, SplitSearchTerms(fValue), !fCaseSensitive,
                                            fWholeWordOnly, Ref<ICancellationIndicator>(fCancellationToken.Get()));
  // The expression is passed on whole: braces and semicolons are regular-expression syntax here,
  // not a term list.
  case S::MatchesRegEx: return ConvertingStreamErrors([&] { return SearchContentRegEx(pObjectToEvaluate); });
  case S::NotContains:
  // NotContains (8) becomes Contains (2) and the answer is inverted, so the recursion is one level
  // deep. Errors are thrown through the inversion, which keeps an unreadable file from counting as
  // one that lacks the text.
  case S::NotMatchesRegEx: return !Evaluate(pObjectToEvaluate, NegateStringOperator(pOperator));
  default:
    throw ENotImplemented("Only \"Contains\", \"Not Contains\" \"Matches RegEx\" and \"Not Matches RegEx\" are "
                          "supported at the moment");
  }
}

bool TFileContentExpression::SearchContentRegEx(IMetaDataFormatter& pItem) {
  return TFileContentSearch::ContentMatchesRegEx(
      ContentPath(pItem.GetFormattedString(ViewColumn(TViewType::vt_FullPath))), !fCaseSensitive, fValue,
      Ref<ICancellationIndicator>(fCancellationToken.Get()));
}

Ref<IExpression> TFileContentExpression::Clone() {
  TStringExpressionParameters parameters = Parameters();
  // Building through the parameter constructor prepares the copy and keeps it independent of a
  // cancellation of this condition.
  return WithActiveOf(Make<TFileContentExpression>(parameters));
}

// For "tax" without whole-word search the result is (body:tax* OR contents:tax*), and a negative
// operator puts NOT ( ) around that.
std::string TFileContentExpression::ToSearchQuery() {
  std::string v = fValue;
  // Tested before the wildcard is appended, as an empty value would otherwise turn into the term
  // "*".
  if (v.empty() || v == "*") return {};
  if (!fWholeWordOnly) v += '*';
  std::string query = "(body:" + v + " OR contents:" + v + ")";
  if (IsNegatedStringOperator(EffectiveOperator())) query = "NOT (" + query + ")";
  return query;
}

// ---- TFileTypeGroupExpression -----------------------------------------------------------------

TFileTypeGroupExpression::TFileTypeGroupExpression(std::string pValue, TStringOperator pOperator, bool pNegateCondition)
    : TStringExpression(TStringExpressionParameters::Create(
          std::move(pValue), pOperator, TargetColumn(TPatternTarget::ptaFileType), pNegateCondition, false, false)) {
  PrepareForMatching();
}

// An ordinary caption gets a pattern for its own group. The catch-all has no usable entries of its
// own, so it gets the entries of all other groups and Evaluate inverts the answer: with "*.jpg"
// and "*.txt" held elsewhere the pattern is "*.jpg;*.txt", and a zip file belongs to the catch-all
// because it does not match.
void TFileTypeGroupExpression::PrepareForMatching() {
  TStringExpression::PrepareForMatching();
  // Both are cleared first because the method can run again for another value, and an empty value
  // publishes nothing that would replace the old pattern.
  fIsFallbackGroup = false;
  fPattern.Reset();
  Ref<IFileTypeGroups> groups = CurrentGroups();
  Ref<IFileTypeGroup> group = FindGroup(groups, fValue);
  if (group && group->IsFallbackGroup()) {
    fIsFallbackGroup = true;
    std::vector<std::string> entries;
    for (const auto& other : groups->GetEnumerator())
      if (!other->IsFallbackGroup())
        for (const auto& entry : other->GetPatterns().Strings()) entries.push_back(entry);
    // Without other groups nothing is held elsewhere: no pattern, every item is in the catch-all.
    if (!entries.empty())
      fPattern.Publish(Make<TWildcardPattern>(JoinStrings(entries, ";"), ViewColumn(TViewType::vt_Extension),
                                              TPatternType::ptyInclude));
    // Leaving here keeps the inverted pattern from being replaced by the one for the caption.
    return;
  }
  if (!fValue.empty()) fPattern.Publish(Make<TFileGroupPattern>(fValue, TPatternType::ptyInclude));
}

// May be null. For the catch-all this is the pattern of what the group excludes, so it must be
// read together with IsFallbackGroup.
Ref<IPattern> TFileTypeGroupExpression::GetMatchPattern() { return Ref<IPattern>(fPattern.Peek()); }

bool TFileTypeGroupExpression::Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator) {
  switch (pOperator) {
  case S::Equals: {
    IPattern* pattern = fPattern.Peek();
    // A missing pattern counts as not matched: an empty value then matches no item, while a
    // catch-all without other groups matches every item.
    bool inPattern = pattern && PatternMatchesItem(*pattern, pObjectToEvaluate, fMetaData);
    return fIsFallbackGroup ? !inPattern : inPattern;
  }
  case S::NotEquals: return !Evaluate(pObjectToEvaluate, S::Equals);
  default:
    throw EInvalidArgumentValue(
        "This type of expression can only be executed for operators \"Equals\" and \"Not Equals\"");
  }
}

Ref<IExpression> TFileTypeGroupExpression::Clone() {
  // The copy resolves the caption again, against the groups current at that moment.
  return WithActiveOf(Make<TFileTypeGroupExpression>(fValue, fOperator, fNegateCondition));
}

// "*.jpg" and ".jpg" both become "jpg", and "*" becomes empty. Only one of each character goes, so
// "*.*" leaves "*".
std::string TFileTypeGroupExpression::StripGroupEntry(std::string_view pEntry) {
  if (pEntry.starts_with('*')) pEntry.remove_prefix(1);
  if (pEntry.starts_with('.')) pEntry.remove_prefix(1);
  return std::string(pEntry);
}

// Two negations cancel out: Equals on the catch-all renders negated, NotEquals on it renders
// positive. For an ordinary group the operator alone decides.
bool TFileTypeGroupExpression::RendersNegated() { return (EffectiveOperator() == S::NotEquals) != fIsFallbackGroup; }

std::vector<std::string> TFileTypeGroupExpression::RemoteEntries() {
  IPattern* pattern = fPattern.Peek();
  const std::string text = pattern ? pattern->GetPattern() : fValue;
  std::vector<std::string> entries;
  // Text that names a group stands for that group's entries. Other text is split at semicolons,
  // the form in which PrepareForMatching joins the entries for the catch-all.
  if (Ref<IFileTypeGroup> group = FindGroup(CurrentGroups(), text))
    entries = group->GetPatterns().Strings();
  else
    SplitTrimmed(entries, text, ";", true);
  // StripGroupEntry would reduce a bare "*" to nothing and leave an empty term in the query.
  std::erase_if(entries, [](const std::string& e) { return e.empty() || e == "*"; });
  return entries;
}

std::string TFileTypeGroupExpression::ToSearchQuery() {
  const std::string property = TMetaDataHelperEx::ToSharePointSearchProperty(fMetaData);
  std::vector<std::string> terms;
  for (const auto& e : RemoteEntries())
    terms.push_back(property + ":\"" + ReplaceChars(StripGroupEntry(e), "?", "*") + "\"");
  if (terms.empty()) return {};
  std::string query = "(" + JoinStrings(terms, " OR ") + ")";
  return RendersNegated() ? "NOT (" + query + ")" : query;
}

std::string TFileTypeGroupExpression::ToJSONFilter() {
  const bool negated = RendersNegated();
  const std::string property = TMetaDataHelperEx::ToString(fMetaData);
  std::vector<std::string> objects;
  for (const auto& e : RemoteEntries()) {
    // Entries with a wildcard need the Like operators: "*.jpg" gives Equal with jpg, "*.do?" gives
    // Like with do?.
    const std::string value = StripGroupEntry(e);
    const bool like = value.find_first_of("*?") != std::string::npos;
    objects.push_back(ExpressionJSON::Condition(property,
                                                negated ? (like ? "NotLike" : "NotEqual") : (like ? "Like" : "Equal"),
                                                ExpressionJSON::Escaped(value)));
  }
  if (objects.empty()) return {};
  // A single condition stands alone, without an and/or array around it.
  if (objects.size() == 1) return objects.front();
  // None of the entries, when negated; any of them otherwise.
  return std::string("{ \"") + (negated ? "and" : "or") + "\": [ " + JoinStrings(objects, ",") + " ] }";
}

std::string TFileTypeGroupExpression::ToGoogleDriveQuery() {
  Ref<IFileTypeGroup> group = FindGroup(CurrentGroups(), fValue);
  // Unknown captions and the catch-all cannot be expressed here. With the catch-all excluded, the
  // operator alone decides the negation below, so RendersNegated is not needed.
  if (!group || group->IsFallbackGroup()) return {};
  std::vector<std::string> types;
  for (const auto& e : group->GetPatterns().Strings()) {
    if (e.empty() || e == "*") continue;
    std::string type = THTMLUtils::GetMimeType(e);
    // Several extensions can share one MIME type, as jpg and jpeg do; each type is listed once.
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
  }
  if (types.empty()) return {};
  for (auto& t : types) t = "mimeType = '" + t + "'";
  std::string query = JoinStrings(types, " or ");
  // The parentheses make the negation cover the whole "or" chain instead of its first term.
  return EffectiveOperator() == S::NotEquals ? "not (" + query + ")" : query;
}

} // namespace kiv
