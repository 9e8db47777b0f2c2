/*
 * Builds the predefined search templates and looks up or deletes templates by title. Each factory
 * puts together an expression tree and passes it to Template, which stores it with a title and a
 * file/folder restriction in a new search object. CreateDefaultTemplates runs the factories in a
 * fixed order and appends their results to fTemplates, the list that TemplateExists and
 * DeleteTemplate also work on. Titles and sample values mostly come from the resources, so they
 * follow the loaded texts.
 */
#include "options/Search.Options.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

namespace kiv {

namespace {

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Turns a reference to a concrete expression into one to the interface, so that AndWith and OrWith
// can be chained on it. The parameter holds the object until the new reference exists.
template <class T>
Ref<IExpression> E(Ref<T> pExpression) {
  return Ref<IExpression>(pExpression.Get());
}

// Takes the column first and the value last, whereas TStringExpressionParameters::Create expects
// value, operator, column.
Ref<IExpression> Text(const TShellColumnId& pColumn, TStringOperator pOperator, const std::string& pValue) {
  return E(Make<TStringExpression>(TStringExpressionParameters::Create(pValue, pOperator, pColumn, false, false, false)));
}

Ref<IExpression> Permission(const std::string& pUser, TAclInheritance pInheritance, TAccessRights pRights,
                            TAccessElementTypes pTypes) {
  return E(Make<TPermissionExpression>(TPermissionSetting::Create(pUser, pInheritance, pRights), pTypes, true));
}

// The tree as given, unflattened, stored in the template.
Ref<IFileMatchOptions> Template(const std::string& pTitle, const Ref<IExpression>& pTree, TFilesFolders pFilesAndFolders,
                                bool pFlatten = false) {
  Ref<TVMPFileMatchOptions> result = Make<TVMPFileMatchOptions>(false);
  result->SetTitle(pTitle);
  result->SetExpressionTree(pTree);
  // Flattens what GetExpressionTree returns, which is the tree inside the container and not the
  // container itself. A root that is a single condition is no TMultiExpression and stays as it is.
  if (pFlatten)
    if (auto* multi = dynamic_cast<TMultiExpression*>(result->GetExpressionTree().Get())) multi->Flatten(true);
  result->SetFilesAndFolders(pFilesAndFolders);
  return Ref<IFileMatchOptions>(result.Get());
}

// Starting from an empty group lets a template with one condition still be built through AndWith;
// EmptyOr does the same for OrWith.
Ref<IExpression> EmptyAnd() { return E(Make<TExpressionAnd>()); }
Ref<IExpression> EmptyOr() { return E(Make<TExpressionOr>()); }

TTimespan FiveYears() { return TTimespan::Create(0, 5, TDateValue::dvYears, false); }

} // namespace

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateLargeFiles() {
  // The limit is 10 * 1024 * 1024 = 10485760.
  return Template(LoadResString("Large files"), GetBiggestSearchExpressionTree(VT(TViewType::vt_Size), 10485760),
                  TFilesFolders::ffFilesOnly);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateRecentlyCreated() {
  // The time span is one week on the creation date. The last argument of the expression is false
  // here and true in the template for large old files.
  return Template(LoadResString("Recently created"),
                  EmptyAnd()->AndWith(E(Make<TTimespanExpression>(TTimespan::Create(0, 1, TDateValue::dvWeeks, false),
                                                                  VT(TViewType::vt_CreationDate), false))),
                  TFilesFolders::ffFilesOnly);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateModifiedLongTimeAgo() {
  return Template(LoadResString("Modified long time ago"),
                  GetOldestSearchExpressionTree(FiveYears(), VT(TViewType::vt_LastChange)), TFilesFolders::ffFilesOnly);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateLargeFilesModifiedLongTimeAgo() {
  // This condition is itself the start of the tree; AndWith returns the combined expression, and
  // that result is what gets stored.
  Ref<IExpression> old = E(Make<TTimespanExpression>(FiveYears(), VT(TViewType::vt_LastChange), true));
  // The limit is 50 * 1024 * 1024 = 52428800, five times that of the plain large files template.
  // The comparison is strict, so a file of exactly this size does not match.
  return Template(LoadResString("Large files modified long time ago"),
                  old->AndWith(E(Make<TSizeExpression>(VT(TViewType::vt_Size), TOperator::Larger, 52428800, false))),
                  TFilesFolders::ffFilesOnly);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateFiletypes() {
  return Template(LoadResString("Specific file group (e.g. Audio Files)"),
                  EmptyOr()->OrWith(E(Make<TFileTypeGroupExpression>(LoadResString("Audio"), TStringOperator::Equals, false))),
                  TFilesFolders::ffFilesOnly);
}

// Joins the internet and temporary file trees with OR, so a file needs to meet only one of them.
// The caption of the temporary search serves as title, which keeps both names the same.
Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateTempSearch() {
  Ref<TPatternList> patterns = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  for (const std::string& text : TempPatternTexts())
    patterns->Add(Ref<IPattern>(Make<TWildcardPattern>(text, TPatternType::ptyInclude).Get()));
  // Both operands are ready-made trees, which is why Template is asked to flatten the result.
  Ref<IExpression> tree =
      GetInternetSearchExpressionTree()->OrWith(GetTempSearchExpressionTree(Ref<IPatterns>(patterns.Get())));
  return Template(TPresenterIDHelper::GetCaption(TSearchIDs::TemporarySearch()), tree, TFilesFolders::ffFilesOnly, true);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateExcludeSystemFiles() {
  // Both exclusions must hold: the file is outside the System group and its path does not start
  // with C:\Windows. C:\Windows\notepad.exe therefore fails whatever its name condition says.
  Ref<IExpression> a =
      E(Make<TFileTypeGroupExpression>(LoadResString("System"), TStringOperator::NotEquals, false))
          ->AndWith(Text(VT(TViewType::vt_DisplayPath), TStringOperator::NotStartsWith, "C:\\Windows"));
  // The two name conditions are joined on their own before the AND, giving (not system and not
  // Windows) and (name 1 or name 2). Chaining the OR onto the first part instead would let the
  // second name match system files too. The texts are prompts for the user to overwrite.
  Ref<IExpression> b = Text(VT(TViewType::vt_Name), TStringOperator::Contains, LoadResString("Enter file name"))
                           ->OrWith(Text(VT(TViewType::vt_Name), TStringOperator::Contains,
                                         LoadResString("Enter another file name")));
  return Template(LoadResString("Exclude system files"), a->AndWith(b), TFilesFolders::ffFilesOnly);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateLongPaths() {
  // The limit is inclusive: a path length of 255 matches, 254 does not.
  return Template(LoadResString("Files with long paths"),
                  EmptyAnd()->AndWith(E(Make<TNumericExpression>(VT(TViewType::vt_PathLength), TOperator::LargerOrEqual,
                                                                 255, false))),
                  TFilesFolders::ffFilesOnly);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateEmptyFolders() {
  // The condition is the root of the tree, without an AND around it; IsEmpty still reports false
  // because a single condition is no multi expression.
  Ref<IFileMatchOptions> result =
      Template(LoadResString("Empty folders"),
               E(Make<TNumericExpression>(VT(TViewType::vt_Files), TOperator::Equal, 0, false)),
               TFilesFolders::ffFoldersOnly);
  // Template has no parameter for this flag, so it is set on the finished object.
  result->SetTopmostMatchesOnly(true);
  return result;
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateFileContent() {
  Ref<IExpression> tree = E(Make<TFileContentExpression>(TStringExpressionParameters::CreateForFileContent(
      LoadResString("Text to search for"), TStringOperator::Contains, {}, false)));
  // Without the product options (a search-options object on its own) the groups are left out.
  Ref<TKivGlobalOptions> instance = TKivGlobalOptions::Instance();
  // The cast gives null for a missing instance or another options class, and the include
  // expression may be null as well; in both cases the tree stays the single content condition.
  if (auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(instance.Get()))
    if (Ref<IExpression> include = options->GetContentIncludeExpression()) tree = tree->AndWith(include);
  return Template(TPatternTargetHelper::GetTitle(TPatternTarget::ptaFileContent), tree, TFilesFolders::ffFilesOnly, true);
}

// The conditions are joined with OR, so one of them is enough to report a name. Each OrWith result
// is assigned back to tree, as the next call has to extend it.
Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateSharePointNames() {
  const TShellColumnId name = VT(TViewType::vt_Name);
  Ref<IExpression> tree = EmptyOr();
  tree = tree->OrWith(Text(name, TStringOperator::Equals, "desktop.ini"));
  tree = tree->OrWith(Text(name, TStringOperator::Equals, ".lock"));
  // Contains finds the text anywhere, so a_vti_b matches, while the two names above must be equal
  // as a whole.
  tree = tree->OrWith(Text(name, TStringOperator::Contains, "_vti_"));
  // Matches white space at the start or the end of a name: " a.txt" and "a.txt " match, "a b.txt"
  // does not.
  tree = tree->OrWith(Text(name, TStringOperator::MatchesRegEx, "^\\s+.*|.*\\s+$"));
  // Without the C++ escapes this is one character class of double quote, asterisk, colon, angle
  // brackets, question mark, slash and backslash.
  tree = tree->OrWith(Text(name, TStringOperator::MatchesRegEx, "[\\\"\\*\\:<>\\?\\/\\\\]"));
  return Template(LoadResString("Invalid sharepoint names"), tree, TFilesFolders::ffFilesAndFolders);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateAcceptPermissions() {
  // The user name is a sample text from the resources, to be replaced in the search made from the
  // template. Only access-allowed entries are considered.
  return Template(LoadResString("Files and folders that a user is allowed to modify"),
                  EmptyAnd()->AndWith(Permission(LoadResString("ExampleUser"), TAclInheritance::aiAll, 0x40000000,
                                                 {TAccessElementType::aetAccessAllowed})),
                  TFilesFolders::ffFilesAndFolders);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateDenyPermissions() {
  return Template(LoadResString("Files and folders with \"Deny\" permission"),
                  EmptyAnd()->AndWith(Permission(LoadResString("Anyone"), TAclInheritance::aiAll, 0x80000000,
                                                 {TAccessElementType::aetAccessDenied})),
                  TFilesFolders::ffFilesAndFolders);
}

Ref<IFileMatchOptions> TFileSearchOptions::CreateTemplateOwnPermissions() {
  // Restricted to entries that are not inherited. Both allowed and denied entries are listed, so
  // either kind set on the folder itself counts.
  return Template(LoadResString("Folders with own permissions"),
                  EmptyAnd()->AndWith(Permission(LoadResString("Anyone"), TAclInheritance::aiNonInheritedOnly, 0,
                                                 {TAccessElementType::aetAccessAllowed,
                                                  TAccessElementType::aetAccessDenied})),
                  TFilesFolders::ffFoldersOnly);
}

// Appends without looking for existing titles, so a second call on a filled list adds every
// template again. The factories are called without an object and must share one signature for the
// loop's list to compile.
void TFileSearchOptions::CreateDefaultTemplates() {
  for (auto create : {&CreateTemplateLargeFiles, &CreateTemplateRecentlyCreated, &CreateTemplateModifiedLongTimeAgo,
                      &CreateTemplateLargeFilesModifiedLongTimeAgo, &CreateTemplateFiletypes, &CreateTemplateTempSearch,
                      &CreateTemplateExcludeSystemFiles, &CreateTemplateLongPaths, &CreateTemplateEmptyFolders,
                      &CreateTemplateFileContent, &CreateTemplateSharePointNames, &CreateTemplateAcceptPermissions,
                      &CreateTemplateDenyPermissions, &CreateTemplateOwnPermissions})
    fTemplates->Add(create());
}

// Compares titles with SameText, the same test as DeleteTemplate, so a name found here is one that
// can be deleted there.
bool TFileSearchOptions::TemplateExists(const std::string& pName) {
  for (const Ref<IFileMatchOptions>& t : fTemplates->Items())
    if (SameText(t->GetTitle(), pName)) return true;
  return false;
}

void TFileSearchOptions::DeleteTemplate(const std::string& pName) {
  // This is a reference to the live vector that Delete erases from.
  const auto& items = fTemplates->Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (SameText(items[i]->GetTitle(), pName)) {
      fTemplates->Delete(static_cast<int32_t>(i));
      // Leaving at once is needed because the erase shifts the later indexes. Only the first
      // template with the title goes; an unknown title changes nothing.
      return;
    }
}

} // namespace kiv
