// Include and exclude patterns (wildcards, regular expressions, exact texts) and the pattern
// list that decides with them, plus the evaluation cost by which patterns and conditions are
// ordered.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "lib/core/Kiv.PatternMatching.Interfaces.h"
#include "lib/core/Kiv.RTTIUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TPatternComparer {
public:
  // From 10 for the attributes up to 50 for file content without regard to case; 36 for any
  // column the table does not name.
  static int32_t GetPatternTargetCost(const TShellColumnId& pMetaData);
  static int32_t GetPatternClassCost(TPatternClass pPatternClass);
  static int32_t GetPatternTypeCost(TPatternType pPatternType);
  // Negative when the left pattern is cheaper.
  static int32_t Compare(const Ref<IPattern>& pLeft, const Ref<IPattern>& pRight);
};

class TCustomPattern : public TInterfacedObject,
                       public virtual IPattern,
                       public virtual ICancellationToken,
                       public virtual IXMLSerializable,
                       public virtual IKIVSerializable {
public:
  // Stops the running content searches of this pattern.
  void Cancel() override { fCancellationToken->Cancel(); }
  bool IsCancellationRequested() override { return fCancellationToken->IsCancellationRequested(); }

  // The class name as object type and the properties "Pattern", "Active", "PatternType", "Target".
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;
  static void DeclareProperties(TRttiClassBuilder<TCustomPattern>& c);

  // An empty element with "Class", "Text", "Active", "Target_fmtid", "Target_pid", "PatternType".
  void WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) override;
  // Older files name the target by "PatternTarget" instead of the column.
  void ReadFromXML(const TXMLSAXAttributes& pAttributes) override;
  // A new pattern of the class named by "Class"; only the pattern classes can be made.
  static Ref<TCustomPattern> CreateForXML(const TXMLSAXAttributes& pAttributes);
  static Ref<TCustomPattern> CreateByClassName(std::string_view pClassName);

  bool Equals(const Ref<IPattern>& pPattern, bool pConsiderActive) override;
  bool Matches(std::string_view pPath, bool pConsiderPatternType) override;
  bool Matches(const Ref<IScannedItem>& pItem, bool pConsiderPatternType) override;
  bool MatchesAll() override { return !fActive; }
  bool FullPathCanBeReached(std::string_view pFullPath) override;
  std::string ToString() override { return fPattern; }
  std::string GetPattern() override { return fPattern; }
  TMetaData GetTarget() override { return fTarget; }
  TPatternType GetPatternType() override { return fPatternType; }
  bool GetActive() override { return fActive; }
  Ref<IFilterExpression> ToExpression() override;
  void Assign(const Ref<IPattern>& pSource) override;
  void SetPattern(std::string_view pPattern) override;
  void SetTarget(const TMetaData& pTarget) override;
  void SetPatternType(TPatternType pPatternType) override;
  void SetActive(bool pActive) override { fActive = pActive; }

  void SetValues(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType);
  // The text that is matched.
  virtual std::string GetEffectivePattern() { return fPattern; }
  // A text with a path delimiter targets the full path, any other the object name.
  static TMetaData GuessTarget(std::string_view pPattern);
  static std::string PatternClassToString(TPatternClass pPatternClass);
  static std::string PatternTypeToString(TPatternType pPatternType);
  // The raw test of one value.
  virtual bool MatchesString(std::string_view pString) = 0;

protected:
  TCustomPattern();
  virtual void UpdateMembers() = 0;
  virtual bool MatchesAnyParentFolderName(std::string_view pPath);
  bool IsPathTarget() const;
  // Whether the file, or the item, contains every term of the pattern text.
  bool ContentMatches(std::string_view pPath);
  bool ContentMatches(IScannedItem& pItem);

  std::string fPattern;
  TMetaData fTarget;
  TPatternType fPatternType = TPatternType::ptyInclude;
  bool fActive = true;
  Ref<ICancellationToken> fCancellationToken;
};

class TWildcardPattern : public TCustomPattern {
public:
  TWildcardPattern() = default;
  TWildcardPattern(std::string_view pPattern, TPatternType pPatternType);
  TWildcardPattern(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType);

  std::string ClassType() override { return "TWildcardPattern"; }
  TPatternClass PatternClass() override { return TPatternClass::pcWildcard; }
  bool MatchesAll() override;
  std::string ToString() override;
  std::string GetEffectivePattern() override { return fConvertedPattern; }
  bool MatchesString(std::string_view pString) override;
  bool FullPathCanBeReached(std::string_view pFullPath) override;

protected:
  void UpdateMembers() override;
  // Replaces the compiled text by alternative specs separated by ";".
  void SetConvertedPattern(std::string pSpecs);

private:
  // PathStart: the path or a path below it; PathPiece: whole folder names anywhere in the path.
  enum class TTest : uint8_t { Spec, Contains, StartsWith, EndsWith, PathStart, PathPiece };
  bool Test(std::string_view pString) const;
  bool MatchesNoExtension(std::string_view pString) const;

  std::string fConvertedPattern;
  // The text of the tests other than Spec.
  std::string fTestText;
  TCompiledMaskList fMasks;
  TTest fTest = TTest::Spec;
  bool fEndsWithNoExtensionPattern = false;
};

class TRegExPattern : public TCustomPattern, public virtual IValidate {
public:
  TRegExPattern() = default;
  TRegExPattern(std::string_view pPattern, TPatternType pPatternType);
  TRegExPattern(std::string_view pPattern, TPatternType pPatternType, bool pIgnoreCase);
  TRegExPattern(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType);

  std::string ClassType() override { return "TRegExPattern"; }
  TPatternClass PatternClass() override { return TPatternClass::pcRegEx; }
  bool MatchesAll() override;
  std::string ToString() override;
  bool MatchesString(std::string_view pString) override;
  void Assign(const Ref<IPattern>& pSource) override;
  // An escaped backslash targets the full path.
  static TMetaData GuessTarget(std::string_view pPattern);

  bool CaseSensitive() const noexcept { return fCaseSensitive; }
  // Takes effect at the next recompilation (Assign, or a change of text, target or type).
  void SetCaseSensitive(bool pValue) noexcept { fCaseSensitive = pValue; }

  bool IsValid() override;
  std::string ErrorMessage() override;
  static void DeclareProperties(TRttiClassBuilder<TRegExPattern>& c);

protected:
  void UpdateMembers() override;

private:
  bool ValidateLocked();

  std::mutex fLock;
  std::string fLastValidationErrorMessage;
  std::unique_ptr<TRegEx> fRegEx;
  bool fCaseSensitive = false;
  std::optional<bool> fIsValid;
};

class TExactPattern : public TCustomPattern {
public:
  TExactPattern() = default;
  TExactPattern(std::string_view pPattern, TPatternType pPatternType);
  TExactPattern(std::string_view pPattern, const TMetaData& pTarget, TPatternType pPatternType);

  std::string ClassType() override { return "TExactPattern"; }
  TPatternClass PatternClass() override { return TPatternClass::pcExact; }
  std::string ToString() override;
  std::string GetEffectivePattern() override { return fConvertedPattern; }
  bool MatchesString(std::string_view pString) override;
  // Any text, the empty one included.
  void SetPattern(std::string_view pPattern) override;

protected:
  void UpdateMembers() override;
  bool MatchesAnyParentFolderName(std::string_view pPath) override;

private:
  std::string fConvertedPattern;
};

// An ordered include/exclude list. Many threads may decide through one list at once; changes
// take the write lock.
class TPatternList : public TInterfacedObject,
                     public virtual IPatterns,
                     public virtual IXMLSerializable,
                     public virtual IKIVSerializable {
public:
  // A section of type "TPatternList" with an "Item" per pattern; older string-list sections
  // ("TPatterns", "TPathPatterns", "TStringList") are read as entries of the text syntax.
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  // The element (default "TPatternList") with "EmptyPatternListMatchesAll" and a "Pattern" per pattern.
  void WriteToXML(TXMLFileStream& pXMLStream, const std::string& pName) override;
  // The scan-file reader builds lists element by element; reading here is not supported.
  void ReadFromXML(const TXMLSAXAttributes& pAttributes) override;
  // ".txt" (entries separated by "," or white space, double quotes group) and ".csv" (the same
  // with the locale's list separator).
  // Any other file is an option file holding a pattern list or a string list. Files above
  // MaxImportFileSize are refused (EFileNotFoundException names the reason).
  static constexpr size_t MaxImportFileSize = 16 * 1024 * 1024;
  static Ref<TPatternList> CreateFromFile(const std::string& pImportFileFullPath, TPatternType pDefaultPatternType);
  // The list stored in the text of an option file.
  static Ref<TPatternList> CreateFromOptionsText(const std::string& pXML, const std::string& pFileName,
                                                 TPatternType pDefaultPatternType);
  // The entries of an import text.
  static std::vector<std::string> SplitImportText(std::string_view pText, char pDelimiter);
  // The list separator of CSV files: ";" where the locale's decimal separator is ",", else ",".
  static char CsvDelimiter();

  TPatternList(bool pEmptyPatternListMatchesAll, TPatternType pDefaultPatternType, bool pAutoSort);
  TPatternList(const Ref<IPatterns>& pPatterns, bool pActiveOnly);
  static Ref<TPatternList> CreateFor(std::string_view pIncludePattern, std::string_view pExcludePattern);
  static Ref<TPatternList> CreateFor(const std::vector<std::string>& pIncludeFilter,
                                     const std::vector<std::string>& pExcludeFilter);

  bool Matches(std::string_view pPath) override;
  bool Matches(const Ref<IScannedItem>& pItem, bool pTraversingFullHierarchy) override;
  Ref<IPattern> GetMatchingPattern(const Ref<IScannedItem>& pItem) override;
  bool MatchesAll() override { return fMatchesAll; }
  void Add(const Ref<IPattern>& pPattern) override;
  void Add(std::string_view pText, const TMetaData& pTarget, TPatternType pPatternType,
           TPatternClass pPatternClass) override;
  // One entry of the text syntax: "<||" inactive, "(+)"/"(-)" type, "/re/" or "/re/i", "exact".
  void Add(std::string_view pEntry, TPatternType pPatternType);
  void AddStrings(std::string_view pText, TPatternType pPatternType) override;
  // The parts between the ";" of a text, empty ones kept.
  static std::vector<std::string> SplitEntries(std::string_view pText);
  void AddStrings(const std::vector<std::string>& pStrings, TPatternType pPatternType) override;
  void Assign(const Ref<IPatterns>& pSource, bool pActiveOnly) override;
  void Assign(const std::vector<std::string>& pStrings, TPatternType pPatternType);
  void Assign(std::string_view pText);
  void AddRange(const Ref<IPatterns>& pSource, bool pActiveOnly) override;
  void Clear() override;
  bool Equal(const Ref<IPatterns>& pPatterns, bool pActiveOnly) override;
  bool Contains(const TMetaDataArray& pTargets, TPatternTypes pPatternTypes) override;
  bool ContainsPattern(const Ref<IPattern>& pPattern, bool pConsiderActive);
  bool StopTraversing(const Ref<IScannedItem>& pItem) override;
  int Count(bool pActiveOnly) override;
  std::vector<Ref<IPattern>> GetEnumerator() override;
  std::string ToString(const TPatternsToStringRepresentationOptions& pOptions) override;
  std::string ToString(std::string_view pDelimiter);
  Ref<IFilterExpression> ToExpression() override;

  int IndexOf(std::string_view pPattern);
  bool Remove(const Ref<IPattern>& pPattern);
  void Activate(const TMetaDataArray& pTargets, TPatternTypes pPatternTypes, bool pActivate);
  Ref<IPattern> GetItem(int pIndex);
  Ref<TPatternList> Clone();
  // Switches off the patterns that cannot be used (an invalid regular expression).
  void Sanitize();
  bool AutoSort() const noexcept { return fAutoSort; }
  void SetAutoSort(bool pValue);
  bool EmptyPatternListMatchesAll() const noexcept { return fEmptyPatternListMatchesAll; }
  TPatternType DefaultPatternType() const noexcept { return fDefaultPatternType; }
  void BeginUpdate();
  void EndUpdate();

private:
  template <class TTester>
  bool Decide(TTester&& pTester, const Ref<IScannedItem>& pItem);
  void UpdateMatchesAll();
  void SortLocked();

  TSlimReaderWriterLock fLock;
  std::vector<Ref<IPattern>> fList;
  bool fMatchesAll;
  bool fEmptyPatternListMatchesAll;
  TPatternType fDefaultPatternType;
  bool fAutoSort;
  int fUpdateCount = 0;
};

} // namespace kiv
