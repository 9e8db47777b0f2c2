// The two text conditions that test something other than a column text: the content of a file
// (words or a regular expression, through the content search) and membership of a file-type
// group, the catch-all group included.
#pragma once

#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <string>
#include <vector>

namespace kiv {

// The content search of one item or file, shared by the content conditions and the content
// patterns: every term must be found; file-stream errors become EOSError 1.
class TItemContentSearch {
public:
  TItemContentSearch() = delete;

  static bool FileContains(const std::string& pPath, const std::vector<std::string>& pTerms, bool pIgnoreCase,
                           bool pWholeWordOnly, const Ref<ICancellationIndicator>& pToken);
  // Files of the local file system, WebDAV and virtual disks by their path, streams as streams,
  // remote items through their local copy; EOSError 1 for any other item. Folders are the
  // caller's concern.
  static bool ItemContains(IMetaDataFormatter& pItem, const std::vector<std::string>& pTerms, bool pIgnoreCase,
                           bool pWholeWordOnly, const Ref<ICancellationIndicator>& pToken);
};

class TFileContentExpression : public TStringExpression, public virtual ICancellationToken {
public:
  TFileContentExpression();
  // The operators Contains, NotContains, MatchesRegEx and NotMatchesRegEx.
  explicit TFileContentExpression(const TStringExpressionParameters& pParameters);

  void PrepareForMatching() override;
  // Folders never match; EOSError 4350 for an offline file that must not be downloaded.
  bool Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator) override;
  int32_t GetCost() override { return 80; }
  // A new, uncancelled token.
  Ref<IExpression> Clone() override;
  std::string ToSearchQuery() override;

  // Running searches of this condition stop; once cancelled it stays cancelled.
  void Cancel() override { fCancellationToken->Cancel(); }
  bool IsCancellationRequested() override { return fCancellationToken->IsCancellationRequested(); }

  // "{a;b}" is the list of terms a and b, which must all be found; any other value is one term.
  static std::vector<std::string> SplitSearchTerms(const std::string& pValue);

private:
  bool SearchContentRegEx(IMetaDataFormatter& pItem);

  Ref<ICancellationToken> fCancellationToken;
};

class TFileTypeGroupExpression : public TStringExpression {
public:
  TFileTypeGroupExpression() = default;
  // pValue is the caption of a group; the operators Equals and NotEquals.
  TFileTypeGroupExpression(std::string pValue, TStringOperator pOperator, bool pNegateCondition);

  // Builds the group pattern from the current groups.
  void PrepareForMatching() override;
  Ref<IPattern> GetMatchPattern() override;
  bool Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator) override;
  Ref<IExpression> Clone() override;
  std::string ToSearchQuery() override;
  std::string ToJSONFilter() override;
  std::string ToGoogleDriveQuery() override;

  bool IsFallbackGroup() const noexcept { return fIsFallbackGroup; }
  // One leading "*" and then one leading "." removed.
  static std::string StripGroupEntry(std::string_view pEntry);

private:
  // The catch-all group is rendered as "none of the other groups".
  bool RendersNegated();
  // The entries the remote renderings list, empty ones and "*" left out.
  std::vector<std::string> RemoteEntries();

  bool fIsFallbackGroup = false;
};

} // namespace kiv
