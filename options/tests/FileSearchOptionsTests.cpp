/*
 * Exercises the stored search options: their defaults, the way to the XML file and back, the
 * migration of older files, copying, and the compiling of active searches into definitions. File
 * tests use the fixture, where Written saves an object and returns the text and Read builds a new
 * object from the same file, so a test can alter the text in between. Searches are expression
 * trees, which the helpers in front of the fixture take apart by casting. Tests that need window
 * settings install a fake through a global pointer, which the fixture clears after each test.
 */
#include "options/Search.Options.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MetaData.Helper.h"

#include "testsupport/Kiv.Test.ProductOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::testing {

namespace {

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Null when the expression is a single condition and not a node with children, such as an AND or
// OR.
TMultiExpression* Multi(const Ref<IExpression>& pExpression) { return dynamic_cast<TMultiExpression*>(pExpression.Get()); }

// Gives -1 for an expression that cannot have children, which keeps it apart from an empty AND or
// OR with its count of 0.
int32_t CountOf(const Ref<IExpression>& pExpression) {
  TMultiExpression* multi = Multi(pExpression);
  return multi ? multi->GetCount() : -1;
}

// Also true for classes derived from T, and false for an empty reference, because dynamic_cast
// turns a null pointer into null.
template <class T>
bool Is(const Ref<IExpression>& pExpression) {
  return dynamic_cast<T*>(pExpression.Get()) != nullptr;
}

// Only for nodes with children, since the result of the cast is used directly; the callers
// establish the kind of node or its count where that is in question.
Ref<IExpression> Child(const Ref<IExpression>& pExpression, size_t pIndex) {
  return Multi(pExpression)->SubExpressions().at(pIndex);
}

// Builds a new condition "name equals pValue" on each call. Tests put one into a tree and later
// compare with a second one made from the same text, which works because Equals looks at the
// content and not at the object.
Ref<IExpression> NameCondition(const std::string& pValue) {
  return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
                              pValue, TStringOperator::Equals, VT(TViewType::vt_Name), false, false, false))
                              .Get());
}

// Tests set the first two flags before the options object asks for them, and read
// AllowMultipleSearches afterwards. As that flag starts as false, a true value shows that the
// options object called the setter.
class TFakeWindowSettings : public ISearchWindowSettings {
public:
  bool UseSizeOnStorage = false;
  bool DoNotDownloadOfflineFiles = false;
  bool AllowMultipleSearches = false;
  bool GetUseSizeOnStorage() override { return UseSizeOnStorage; }
  bool GetDoNotDownloadOfflineFiles() override { return DoNotDownloadOfflineFiles; }
  std::string GetLogFileName() override { return "$HOME/dedup.log"; }
  void SetAllowMultipleSearches(bool pValue) override { AllowMultipleSearches = pValue; }
};

} // namespace

class FileSearchOptionsTest : public TProductOptionsTest {
protected:
  // The fake settings are a local variable of the test body, so the global pointer outlives them.
  // It is cleared here to keep the base class and the following tests from calling through a
  // pointer to a destroyed object.
  void TearDown() override {
    SetGlobalSearchWindowSettings(nullptr);
    TProductOptionsTest::TearDown();
  }
  // Full path of the file that the options objects know by its bare name; tests use it to read or
  // overwrite the text behind their back.
  std::string SearchFile() const { return fRoot + "/config/Kiv Software/Vastmere/FileSearchOptions.xml"; }
  // Makes a new object on the file, so the values it holds come from the defaults and the stored
  // text and not from the object that wrote them.
  Ref<TFileSearchOptions> Read() { return Make<TFileSearchOptions>(nullptr, "FileSearchOptions.xml"); }
  // Saves pOptions and returns the text that is now on disk. The object stays usable afterwards,
  // and several tests compare it with what Read gives back.
  std::string Written(TFileSearchOptions& pOptions) {
    pOptions.SetXMLFileName("FileSearchOptions.xml");
    pOptions.WriteOptions();
    pOptions.DropOptionsReaderWriter();
    return ReadFile(SearchFile());
  }
};

// ---- One search and the list of custom searches ------------------------------------------------

TEST_F(FileSearchOptionsTest, SearchTreeLivesOneLevelBelowItsContainer) {
  Ref<TVMPFileMatchOptions> search = Make<TVMPFileMatchOptions>(false);
  EXPECT_TRUE(search->IsEmpty());
  EXPECT_TRUE(Is<TExpressionAnd>(search->GetExpressionTree()));
  // The persisted tree is a container with the search tree as its child. It therefore has one
  // child even for an empty search, and IsEmpty must not be misled by that.
  EXPECT_EQ(CountOf(search->GetPersistedExpressionTree()), 1);
  EXPECT_TRUE(search->IsEmpty());
  EXPECT_EQ(search->GetSearchPaths()->Items(), std::vector<std::string>{"C:\\"});

  // Null removes the child from the container, which leaves a count of 0. The next
  // GetExpressionTree still delivers an AND, so a caller can add conditions without testing for
  // null.
  search->SetExpressionTree(nullptr);
  EXPECT_EQ(CountOf(search->GetPersistedExpressionTree()), 0);
  EXPECT_TRUE(Is<TExpressionAnd>(search->GetExpressionTree()));

  search->SetExpressionTree(NameCondition("a.txt"));
  EXPECT_FALSE(search->IsEmpty());
  // Assign accepts any interface but refuses an object of a different kind with a conversion
  // error; the pattern list plays that part here.
  EXPECT_THROW(search->Assign(static_cast<IInterface*>(Make<TPatternList>(false, TPatternType::ptyInclude, false).Get())),
               EConvertError);
}

TEST_F(FileSearchOptionsTest, CopyOfASearchOwnsItsTreeAndPaths) {
  Ref<TVMPFileMatchOptions> source = Make<TVMPFileMatchOptions>(true);
  source->SetTitle("Reports");
  source->SetTopmostMatchesOnly(true);
  source->SetFilesAndFolders(TFilesFolders::ffFilesAndFolders);
  // Exactly one condition, so that a count of 1 at the end proves that the one added to the copy
  // did not arrive here.
  source->SetExpressionTree(Make<TExpressionAnd>()->AndWith(NameCondition("report.doc")));
  Ref<TVMPFileMatchOptions> copy = Make<TVMPFileMatchOptions>(Ref<IFileMatchOptions>(source.Get()));
  EXPECT_EQ(copy->GetTitle(), "Reports");
  EXPECT_TRUE(copy->GetTopmostMatchesOnly());
  // This is the true that was passed to the constructor of the source.
  EXPECT_TRUE(copy->GetForgetSettings());
  EXPECT_EQ(copy->GetFilesAndFolders(), TFilesFolders::ffFilesAndFolders);
  // Equal content alone would also be found if both searches shared one tree; the edits that
  // follow rule that out.
  EXPECT_TRUE(copy->GetExpressionTree()->Equals(source->GetExpressionTree()));

  // Editing a search made from a template must not change the template.
  copy->GetSearchPaths()->Add("/srv");
  Multi(copy->GetExpressionTree())->Add(NameCondition("other"));
  EXPECT_EQ(source->GetSearchPaths()->Items(), std::vector<std::string>{"C:\\"});
  EXPECT_EQ(CountOf(source->GetExpressionTree()), 1);
}

TEST_F(FileSearchOptionsTest, CustomSearchListRoundTripsAndRefusesBadKeys) {
  Ref<TFileSearchOptions> written = Make<TFileSearchOptions>();
  const TGUID first = TPresenterIDHelper::NewGUID(), second = TPresenterIDHelper::NewGUID();
  // The titles are added in reverse alphabetical order, so a list sorted by title could not pass
  // for one that kept the order of adding.
  for (const auto& [id, title] : {std::pair{first, "Zeta"}, std::pair{second, "Alpha"}}) {
    Ref<TVMPFileMatchOptions> search = Make<TVMPFileMatchOptions>(false);
    search->SetTitle(title);
    search->SetExpressionTree(Make<TExpressionAnd>()->AndWith(NameCondition(std::string(title) + ".txt")));
    search->GetSearchPaths()->Clear();
    search->GetSearchPaths()->Add(std::string("/data/") + title);
    written->GetCustomSearchOptionsList()->Add(id, Ref<IFileMatchOptions>(search.Get()));
  }
  std::string text = Written(*written);
  EXPECT_NE(text.find("Type=\"TVMPFileMatchOptionsList\""), std::string::npos);
  // The type names are part of the file format. The angle brackets of the list type appear escaped
  // because the name is stored as XML text.
  EXPECT_NE(text.find("Type=\"TSerializableList&lt;System.string&gt;\""), std::string::npos);

  Ref<TFileSearchOptions> read = Read();
  const auto& entries = read->GetCustomSearchOptionsList()->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, first);
  EXPECT_EQ(entries[1].first, second);
  EXPECT_EQ(entries[0].second->GetTitle(), "Zeta");
  EXPECT_EQ(entries[1].second->GetSearchPaths()->Items(), std::vector<std::string>{"/data/Alpha"});
  EXPECT_TRUE(entries[1].second->GetExpressionTree()->Equals(
      written->GetCustomSearchOptionsList()->Entries()[1].second->GetExpressionTree()));

  // Two sections without a key: the first is the advanced search, the second keeps its own id.
  std::string keyless = text;
  // Cuts out just the Key element of each entry; the section around it, with title, paths and
  // tree, stays in place.
  for (const TGUID& id : {first, second}) {
    std::string key = "<Key>" + TPresenterIDHelper::GUIDToStr(id) + "</Key>";
    keyless.replace(keyless.find(key), key.size(), "");
  }
  WriteFile(SearchFile(), keyless);
  read = Read();
  ASSERT_EQ(read->GetCustomSearchOptionsList()->GetCount(), 2);
  // A missing key is tolerated: the first such section takes the fixed id of the custom search,
  // and the other one is still listed as an entry of its own.
  EXPECT_EQ(read->GetCustomSearchOptionsList()->Entries()[0].first, TSearchIDs::CustomSearch());
  EXPECT_EQ(read->GetCustomSearchOptionsList()->Entries()[1].second->GetTitle(), "Alpha");

  std::string badKey = text;
  std::string key = TPresenterIDHelper::GUIDToStr(first);
  // A key that is present but unreadable is handled more strictly than a missing one: reading ends
  // with a conversion error.
  badKey.replace(badKey.find(key), key.size(), "not-a-guid");
  WriteFile(SearchFile(), badKey);
  // The object is made without a file and gets the name afterwards, so that the exception comes
  // from the ReadOptions call under test and not from the constructor.
  read = Make<TFileSearchOptions>();
  read->SetXMLFileName("FileSearchOptions.xml");
  EXPECT_THROW(read->ReadOptions(), EConvertError);
}

// ---- The options object ----------------------------------------------------------------------

TEST_F(FileSearchOptionsTest, NewOptionsHoldTheDefaults) {
  Ref<TFileSearchOptions> options = Make<TFileSearchOptions>();
  EXPECT_EQ(options->GetActiveSearchIDs(), TPresenterIDs{TSearchIDs::BasicSearch()});
  EXPECT_EQ(options->GetTemplates()->GetCount(), 14);
  EXPECT_EQ(options->GetTempPatterns()->Count(false), 8);
  // In the text form "(-)" marks an exclude pattern, and a semicolon separates the two entries.
  EXPECT_EQ(options->GetGlobalExcludePatterns()->ToString(TPatternsToStringRepresentationOptions::Default()),
            "(-)*%SystemRoot%\\*; (-)*\\$Recycle.Bin*");
  // 10485760 is 10 * 1024 * 1024, so 10 MiB; the checksum size in the next check is twice that.
  EXPECT_EQ(options->GetBiggestMinSize(), 10485760);
  EXPECT_EQ(options->GetDuplicatesSmallCheckSumSize(), 20971520);
  EXPECT_TRUE(options->GetDuplicatesIgnoreHardLinks());
  EXPECT_EQ(options->GetDuplicatesCompareMetaDataArray(),
            TMetaDataArray{TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)});
  EXPECT_EQ(options->GetDuplicatesSearchChecksumMethod(), VT(TViewType::vt_MD5));
  EXPECT_EQ(options->GetOldestDateType(), VT(TViewType::vt_LastChange));
  EXPECT_TRUE(options->GetOldestSearchTimespan().Equals(TTimespan::Create(0, 365, TDateValue::dvDays, false)));
  EXPECT_TRUE(options->GetExcludeOfflineFiles());
  EXPECT_TRUE(options->GetDeduplicateLogFile().ends_with("/DeduplicationLog.txt"));

  // The folders-only flag counts only while the oldest-files search runs.
  options->SetOldestFoldersOnly(true);
  EXPECT_FALSE(options->GetOldestFoldersOnly());
  // The flag was kept all along: activating the search is enough to make the getter report it,
  // without setting it again.
  options->SetActiveSearchIDs({TSearchIDs::OldestSearch()});
  EXPECT_TRUE(options->GetOldestFoldersOnly());
}

// The array of columns to compare may be given with checksum columns, but the setter does not keep
// them there. For {sha} the array becomes {content} and the method changes from MD5 to SHA-256.
// {name, content} names no checksum, so the array is stored as given and the method stays MD5.
TEST_F(FileSearchOptionsTest, ChecksumIdsMoveIntoTheChecksumMethod) {
  const TShellColumnId md5 = VT(TViewType::vt_MD5), sha = VT(TViewType::vt_SHA256),
                       content = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent),
                       name = VT(TViewType::vt_Name);
  struct TCase {
    TMetaDataArray Written;
    TMetaDataArray Array;
    TShellColumnId Method;
  } cases[] = {
      {{sha}, {content}, sha},
      {{md5}, {content}, md5},
      {{md5, sha}, {content}, md5},
      {{name, content}, {name, content}, md5},
  };
  for (const TCase& c : cases) {
    Ref<TFileSearchOptions> options = Make<TFileSearchOptions>();
    // A method other than the default shows that a mixed array leaves it alone.
    options->SetDuplicatesSearchChecksumMethod(md5);
    options->SetDuplicatesCompareMetaDataArray(c.Written);
    EXPECT_EQ(options->GetDuplicatesCompareMetaDataArray(), c.Array);
    EXPECT_EQ(options->GetDuplicatesSearchChecksumMethod(), c.Method);
  }
}

TEST_F(FileSearchOptionsTest, EveryValueRoundTripsThroughTheFile) {
  Ref<TFileSearchOptions> written = Make<TFileSearchOptions>();
  const TGUID custom = TPresenterIDHelper::NewGUID();
  written->GetCustomSearchOptionsList()->Add(custom, Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(false).Get()));
  written->SetActiveSearchIDs({custom, TSearchIDs::DuplicatesSearch()});
  written->SetUseExcludeFilterIDs({TSearchIDs::DuplicatesSearch()});
  written->GetBasicSearchOptions()->SetExpressionTree(NameCondition("basic"));
  written->GetBasicSearchOptions()->SetTitle("Basic");
  written->GetBasicSearchHistory()->Add("size:>1MB");
  written->SetBasicSearchLastUsed("ext:pdf");
  written->PinnedPaths().Add("/srv/pinned");
  // The leading minus marks an excluded path and is part of the string, so it has to come back
  // unchanged.
  written->ScanPaths() = {"/srv/a", "-/srv/a/tmp"};
  written->SetFollowReparsePoints(true);
  // The default is true, so a false after reading can only stem from the file. The hard-link flag,
  // the minimum size of the biggest files and the checksum method are likewise set to something
  // other than their defaults.
  written->SetExcludeOfflineFiles(false);
  written->GetGlobalExcludePatterns()->Add("*.bak", TPatternType::ptyExclude);
  written->SetGlobalExcludeExpressions(NameCondition("excluded"));
  written->SetBiggestMinSize(123456789);
  written->SetOldestDateType(VT(TViewType::vt_CreationDate));
  written->SetOldestSearchTimespan(TTimespan::Create(2, 3, TDateValue::dvMonths, true));
  // The oldest-files search is not among the active ones, so the getter reports false from here
  // on; the flag itself must reach the file all the same.
  written->SetOldestFoldersOnly(true);
  written->SetOldestDays(12);
  // Joins the 8 default patterns, which is why 9 are expected after reading.
  written->GetTempPatterns()->Add("*.tmp", TPatternType::ptyInclude);
  written->GetDuplicateSearchOptions()->SetExpressionTree(NameCondition("dup"));
  written->SetDuplicatesSearchMode(TDuplicatesSearchMode::UniqueFiles);
  written->SetDuplicatesMinSize(1);
  written->SetDuplicatesUnchangedDaysSince(30);
  written->SetDuplicatesIgnoreHardLinks(false);
  written->SetDuplicatesCompareMetaDataArray({VT(TViewType::vt_Name)});
  written->SetDuplicatesSearchChecksumMethod(VT(TViewType::vt_SHA256));
  written->SetDuplicatesSmallCheckSumSize(2);
  written->GetDuplicatesPatterns()->Add("*.iso", TPatternType::ptyInclude);
  written->SetEnsureOneUncheckedDuplicate(true);
  written->SetDeduplicateLogOperations(false);
  written->SetDeduplicateLogFile("/var/log/dedup.txt");
  written->SetDeduplicateUseSymLinksForOtherDrives(false);
  written->SetDeduplicateUsedLinkType(TLinkType::ltSymbolicLink);
  written->SetDeduplicateReferenceDrive("/mnt/ref");
  // Leaves 13 of the 14 templates. Finding 13 again after reading shows that the defaults were not
  // added back to the stored list.
  written->DeleteTemplate("Large files");
  std::string text = Written(*written);
  // The two elements must not be written, even though a date type, a time span and a number of
  // days have been set for the oldest files.
  EXPECT_EQ(text.find("<OldestUseDays"), std::string::npos);
  EXPECT_EQ(text.find("<OldestDateToCheck"), std::string::npos);

  Ref<TFileSearchOptions> read = Read();
  EXPECT_EQ(read->GetActiveSearchIDs(), written->GetActiveSearchIDs());
  EXPECT_EQ(read->GetUseExcludeFilterIDs(), written->GetUseExcludeFilterIDs());
  EXPECT_EQ(read->GetCustomSearchOptionsList()->Entries().at(0).first, custom);
  EXPECT_TRUE(read->GetBasicSearchOptions()->GetExpressionTree()->Equals(NameCondition("basic")));
  EXPECT_EQ(read->GetBasicSearchOptions()->GetTitle(), "Basic");
  EXPECT_EQ(read->GetBasicSearchHistory()->GetNewest(), "size:>1MB");
  EXPECT_EQ(read->GetBasicSearchLastUsed(), "ext:pdf");
  EXPECT_EQ(read->PinnedPaths().ToVector(), std::vector<std::string>{"/srv/pinned"});
  EXPECT_EQ(read->ScanPaths(), (std::vector<std::string>{"/srv/a", "-/srv/a/tmp"}));
  EXPECT_TRUE(read->GetFollowReparsePoints());
  EXPECT_FALSE(read->GetExcludeOfflineFiles());
  EXPECT_TRUE(read->GetGlobalExcludePatterns()->Equal(Ref<IPatterns>(written->GetGlobalExcludePatterns().Get()), false));
  EXPECT_TRUE(read->GetGlobalExcludeExpressions()->Equals(NameCondition("excluded")));
  EXPECT_EQ(read->GetBiggestMinSize(), 123456789);
  EXPECT_EQ(read->GetOldestDateType(), VT(TViewType::vt_CreationDate));
  EXPECT_TRUE(read->GetOldestSearchTimespan().Equals(TTimespan::Create(2, 3, TDateValue::dvMonths, true)));
  EXPECT_FALSE(read->GetOldestFoldersOnly()); // stored, but the oldest search is not active
  // Makes the stored flag visible. It changes the object that was read, so it has to come after
  // the comparison of the active ids.
  read->SetActiveSearchIDs({TSearchIDs::OldestSearch()});
  EXPECT_TRUE(read->GetOldestFoldersOnly());
  EXPECT_EQ(read->GetOldestDays(), 12);
  EXPECT_EQ(read->GetTempPatterns()->Count(false), 9);
  EXPECT_TRUE(read->GetDuplicateSearchOptions()->GetExpressionTree()->Equals(NameCondition("dup")));
  EXPECT_EQ(read->GetDuplicatesSearchMode(), TDuplicatesSearchMode::UniqueFiles);
  EXPECT_EQ(read->GetDuplicatesMinSize(), 1);
  EXPECT_EQ(read->GetDuplicatesUnchangedDaysSince(), 30);
  EXPECT_FALSE(read->GetDuplicatesIgnoreHardLinks());
  EXPECT_EQ(read->GetDuplicatesCompareMetaDataArray(), TMetaDataArray{VT(TViewType::vt_Name)});
  EXPECT_EQ(read->GetDuplicatesSearchChecksumMethod(), VT(TViewType::vt_SHA256));
  EXPECT_EQ(read->GetDuplicatesSmallCheckSumSize(), 2);
  EXPECT_EQ(read->GetDuplicatesPatterns()->Count(false), 1);
  EXPECT_TRUE(read->GetEnsureOneUncheckedDuplicate());
  EXPECT_FALSE(read->GetDeduplicateLogOperations());
  EXPECT_EQ(read->GetDeduplicateLogFile(), "/var/log/dedup.txt");
  EXPECT_FALSE(read->GetDeduplicateUseSymLinksForOtherDrives());
  EXPECT_EQ(read->GetDeduplicateUsedLinkType(), TLinkType::ltSymbolicLink);
  EXPECT_EQ(read->GetDeduplicateReferenceDrive(), "/mnt/ref");
  ASSERT_EQ(read->GetTemplates()->GetCount(), 13);
  // The templates are compared position by position, so their order has to survive as well as
  // their content.
  for (int32_t i = 0; i < 13; ++i) {
    Ref<IFileMatchOptions> a = written->GetTemplates()->GetItem(i), b = read->GetTemplates()->GetItem(i);
    EXPECT_EQ(a->GetTitle(), b->GetTitle());
    EXPECT_EQ(a->GetFilesAndFolders(), b->GetFilesAndFolders());
    EXPECT_EQ(a->GetTopmostMatchesOnly(), b->GetTopmostMatchesOnly());
    EXPECT_TRUE(a->GetExpressionTree()->Equals(b->GetExpressionTree())) << a->GetTitle();
  }
}

TEST_F(FileSearchOptionsTest, BrokenFileGivesAnErrorAndKeepsWhatItHeld) {
  Ref<TFileSearchOptions> written = Make<TFileSearchOptions>();
  written->SetBiggestMinSize(42);
  std::string text = Written(*written);
  // Half of the text lacks the closing tag of the root element and is therefore no longer
  // well-formed XML.
  const std::string truncated = text.substr(0, text.size() / 2);
  WriteFile(SearchFile(), truncated);

  Ref<TFileSearchOptions> read = Read();
  // Unlike an unreadable key, a file that cannot be parsed does not throw: Read returns normally
  // and the trouble is reported as a warning that names the copy.
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkEventWarning, "FileSearchOptions.xml.corrupt"));
  // Nothing half-read: the defaults, and the broken file kept beside the new one.
  EXPECT_EQ(read->GetBiggestMinSize(), 10485760);
  // The copy has to hold exactly the broken text, so that nothing the user had in it is lost.
  EXPECT_EQ(ReadFile(SearchFile() + ".corrupt"), truncated);
  read->SetBiggestMinSize(7);
  read->DropOptionsReaderWriter();
  Written(*read);
  // The original name is usable again after the new write, and that write must not replace the
  // copy of the broken file.
  EXPECT_EQ(Read()->GetBiggestMinSize(), 7);
  EXPECT_EQ(ReadFile(SearchFile() + ".corrupt"), truncated);
}

TEST_F(FileSearchOptionsTest, ReadingAnOldFileMigratesScanPathsAndHardLinks) {
  Ref<TFileSearchOptions> written = Make<TFileSearchOptions>();
  // Two paths to scan and one excluded by its minus. The migration hands only the first kind to
  // the searches, so /home/ann and /srv remain.
  written->ScanPaths() = {"/home/ann", "-/home/ann/tmp", "/srv"};
  written->SetDuplicatesIgnoreHardLinks(false);
  const TGUID custom = TPresenterIDHelper::NewGUID();
  written->GetCustomSearchOptionsList()->Add(custom, Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(false).Get()));
  std::string text = Written(*written);
  const size_t at = text.find("AppVersion=\"");
  // Stops here when the attribute is not found, because the replacement needs a valid start
  // position.
  ASSERT_NE(at, std::string::npos);
  // The text AppVersion=" is 12 characters long, so at + 12 is the first character of the value
  // and the search from there finds the closing quote. The + 1 takes that quote into the replaced
  // range.
  text.replace(at, text.find('"', at + 12) + 1 - at, "AppVersion=\"8.5\"");
  WriteFile(SearchFile(), text);

  Ref<TFileSearchOptions> read = Read();
  const std::vector<std::string> expected{"/home/ann", "/srv"};
  // The paths common to all searches in the old file are copied into the basic, the duplicates and
  // the custom search alike.
  EXPECT_EQ(read->GetBasicSearchOptions()->GetSearchPaths()->Items(), expected);
  EXPECT_EQ(read->GetDuplicateSearchOptions()->GetSearchPaths()->Items(), expected);
  EXPECT_EQ(read->GetCustomSearchOptionsList()->Entries().at(0).second->GetSearchPaths()->Items(), expected);
  // The file says false, but from a file of version 8.5 that value is not taken over. With the
  // current version, as in the round-trip test, the same false is kept.
  EXPECT_TRUE(read->GetDuplicatesIgnoreHardLinks());
}

TEST_F(FileSearchOptionsTest, AssignTurnsLegacySearchesIntoCustomSearches) {
  TFakeWindowSettings window;
  // Has to be installed before Assign, which switches on multiple searches through this pointer.
  SetGlobalSearchWindowSettings(&window);
  Ref<TFileSearchOptions> source = Make<TFileSearchOptions>();
  // The temporary and oldest searches are the built-in ones that Assign turns into custom entries;
  // the basic search keeps its id.
  source->SetActiveSearchIDs({TSearchIDs::TemporarySearch(), TSearchIDs::BasicSearch(), TSearchIDs::OldestSearch()});
  source->SetUseExcludeFilterIDs({TSearchIDs::TemporarySearch()});
  source->SetOldestFoldersOnly(true);
  source->SetFollowReparsePoints(true);

  Ref<TFileSearchOptions> copy = Make<TFileSearchOptions>();
  copy->Assign(static_cast<IValidate*>(source.Get()));
  EXPECT_TRUE(copy->GetFollowReparsePoints());
  EXPECT_TRUE(window.AllowMultipleSearches);
  const auto& entries = copy->GetCustomSearchOptionsList()->Entries();
  ASSERT_EQ(entries.size(), 2u);
  // The oldest search comes first although the source names the temporary one before it, so the
  // conversion follows its own order and not that of the active ids.
  const auto& oldest = entries[0];
  const auto& temp = entries[1];
  EXPECT_EQ(oldest.second->GetTitle(), "Oldest Files");
  // Carries over the folders-only flag, which counts in the source because the oldest search is
  // active there.
  EXPECT_EQ(oldest.second->GetFilesAndFolders(), TFilesFolders::ffFoldersOnly);
  EXPECT_TRUE(oldest.second->GetTopmostMatchesOnly());
  EXPECT_EQ(temp.second->GetTitle(), "Temporary Files");
  EXPECT_EQ(temp.second->GetFilesAndFolders(), TFilesFolders::ffFilesAndFolders);
  EXPECT_TRUE(temp.second->GetTopmostMatchesOnly());
  // Corresponds to the 8 default patterns for temporary files.
  EXPECT_EQ(CountOf(temp.second->GetExpressionTree()), 8);
  // The new entries have ids of their own, so both id lists must be rewritten to refer to them. An
  // old id left behind would no longer lead to the converted search.
  EXPECT_EQ(copy->GetActiveSearchIDs(), (TPresenterIDs{TSearchIDs::BasicSearch(), oldest.first, temp.first}));
  EXPECT_EQ(copy->GetUseExcludeFilterIDs(), TPresenterIDs{temp.first});

  // The copy owns its exclude filter; a second read gives the same object.
  EXPECT_NE(copy->GetGlobalExcludeExpressions().Get(), source->GetGlobalExcludeExpressions().Get());
  EXPECT_TRUE(copy->GetGlobalExcludeExpressions()->Equals(source->GetGlobalExcludeExpressions()));
  EXPECT_EQ(copy->GetTemplates()->GetCount(), 14);

  // Another class, or the object itself, changes nothing.
  Ref<TProductTestOptions> other = Make<TProductTestOptions>();
  copy->Assign(static_cast<IValidate*>(other.Get()));
  copy->Assign(static_cast<IValidate*>(copy.Get()));
  // Still 2: assigning the object to itself neither empties the list nor converts the searches a
  // second time.
  EXPECT_EQ(copy->GetCustomSearchOptionsList()->GetCount(), 2);
}

TEST_F(FileSearchOptionsTest, RescanIsRequiredForExcludeFilterAndLinkChanges) {
  Ref<TFileSearchOptions> a = Make<TFileSearchOptions>(), b = Make<TFileSearchOptions>();
  EXPECT_FALSE(a->IsRescanRequired(*b));
  a->SetUseExcludeFilterIDs({TSearchIDs::BasicSearch(), TSearchIDs::DuplicatesSearch()});
  EXPECT_TRUE(a->IsRescanRequired(*b));
  // The same two ids in the other order. The order must not matter, or a mere rearrangement would
  // cause a new scan.
  b->SetUseExcludeFilterIDs({TSearchIDs::DuplicatesSearch(), TSearchIDs::BasicSearch()});
  EXPECT_FALSE(a->IsRescanRequired(*b));
  b->SetFollowReparsePoints(true);
  EXPECT_TRUE(a->IsRescanRequired(*b));
  // Taken back so that the exclude expression is the only difference left for the last check.
  b->SetFollowReparsePoints(false);
  b->SetGlobalExcludeExpressions(NameCondition("x"));
  EXPECT_TRUE(a->IsRescanRequired(*b));
}

// ---- Compiled searches -----------------------------------------------------------------------

TEST_F(FileSearchOptionsTest, NewOptionsCompileOneBasicSearch) {
  Ref<TFileSearchOptions> options = Make<TFileSearchOptions>();
  std::vector<TSearchDefinition> definitions = options->GetSearchDefinitions();
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions[0].SearchID, TSearchIDs::BasicSearch());
  EXPECT_FALSE(definitions[0].TopmostMatchesOnly);
  // The empty tree of the basic search contributes nothing, so the restriction to files is the
  // single child.
  ASSERT_EQ(CountOf(definitions[0].ExpressionTree), 1);
  EXPECT_TRUE(Child(definitions[0].ExpressionTree, 0)->Equals(Make<TFilesAndFoldersExpression>(TFilesFolders::ffFilesOnly)));
}

TEST_F(FileSearchOptionsTest, GlobalExcludeFilterIsMadeOnceFromThePatterns) {
  Ref<TFileSearchOptions> options = Make<TFileSearchOptions>();
  // The first call builds the OR, with one child for each of the two default patterns, and keeps
  // it for later calls.
  Ref<IExpression> exclude = options->GetGlobalExcludeExpressions();
  ASSERT_TRUE(Is<TExpressionOr>(exclude));
  EXPECT_EQ(CountOf(exclude), 2);
  // The user's patterns stay exclude patterns.
  for (const Ref<IPattern>& p : options->GetGlobalExcludePatterns()->GetEnumerator())
    EXPECT_EQ(p->GetPatternType(), TPatternType::ptyExclude);
  // The filter does not follow later changes of the patterns: the very same object comes back even
  // though the list is now empty.
  options->GetGlobalExcludePatterns()->Clear();
  EXPECT_EQ(options->GetGlobalExcludeExpressions().Get(), exclude.Get());

  // Null discards the kept filter, so the next call builds a new one. The patterns were cleared
  // before, which leaves an OR without children.
  options->SetGlobalExcludeExpressions(nullptr);
  Ref<IExpression> none = options->GetGlobalExcludeExpressions();
  ASSERT_TRUE(Is<TExpressionOr>(none));
  EXPECT_EQ(CountOf(none), 0);
}

TEST_F(FileSearchOptionsTest, DefinitionsFollowTheirFixedOrderAndRules) {
  TFakeWindowSettings window;
  // The two switches show up in different definitions: the first makes the biggest-files search
  // look at the allocated size, the second adds the offline skip to the content search.
  window.UseSizeOnStorage = true;
  window.DoNotDownloadOfflineFiles = true;
  SetGlobalSearchWindowSettings(&window);
  Ref<TFileSearchOptions> options = Make<TFileSearchOptions>();
  const TGUID withExclude = TPresenterIDHelper::NewGUID(), plain = TPresenterIDHelper::NewGUID(),
              inactive = TPresenterIDHelper::NewGUID();
  Ref<TVMPFileMatchOptions> content = Make<TVMPFileMatchOptions>(false);
  content->SetExpressionTree(Make<TFileContentExpression>(
      TStringExpressionParameters::CreateForFileContent("needle", TStringOperator::Contains, {}, false)));
  content->SetTopmostMatchesOnly(true);
  options->GetCustomSearchOptionsList()->Add(withExclude, Ref<IFileMatchOptions>(content.Get()));
  options->GetCustomSearchOptionsList()->Add(plain, Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(false).Get()));
  options->GetCustomSearchOptionsList()->Add(inactive, Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(false).Get()));
  // The order is mixed on purpose, and the last id belongs to none of the searches set up here. Of
  // the nine ids eight yield a definition, and the custom search that is not named yields none.
  options->SetActiveSearchIDs({TSearchIDs::DuplicatesSearch(), TSearchIDs::BasicSearch(), TSearchIDs::InternetSearch(),
                               TSearchIDs::TemporarySearch(), TSearchIDs::BiggestSearch(), TSearchIDs::OldestSearch(),
                               plain, withExclude, TPresenterIDHelper::StrToGUID("{8E1F9EDF-5308-41B9-BD15-B304077CCC8B}")});
  // Just these two searches ask for the exclude filter, so the wrapper is looked for in their
  // definitions, at index 0 and 7.
  options->SetUseExcludeFilterIDs({withExclude, TSearchIDs::DuplicatesSearch()});
  options->SetOldestFoldersOnly(true);
  // Kept as text, because a reference to the tree would change along with it and hide a
  // modification.
  const std::string storedBefore = content->GetPersistedExpressionTree()->ToXMLString();

  std::vector<TSearchDefinition> d = options->GetSearchDefinitions();
  std::vector<TGUID> order;
  for (const auto& def : d) order.push_back(def.SearchID);
  // Custom searches come first, in the order of their list: withExclude precedes plain although
  // plain was activated earlier. The built-in ones follow in a fixed order that ends with the
  // basic and the duplicates search.
  EXPECT_EQ(order, (std::vector<TGUID>{withExclude, plain, TSearchIDs::OldestSearch(), TSearchIDs::BiggestSearch(),
                                       TSearchIDs::TemporarySearch(), TSearchIDs::InternetSearch(),
                                       TSearchIDs::BasicSearch(), TSearchIDs::DuplicatesSearch()}));
  // The indexes refer to the order just checked: 0 is the content search with its flag set, 1 the
  // plain one, 2 the oldest search limited to folders, 4 the temporary and 7 the duplicates
  // search.
  EXPECT_EQ((std::vector<bool>{d[0].TopmostMatchesOnly, d[1].TopmostMatchesOnly, d[2].TopmostMatchesOnly,
                               d[4].TopmostMatchesOnly, d[7].TopmostMatchesOnly}),
            (std::vector<bool>{true, false, true, true, false}));

  // Looks at the direct children only; a match nested deeper in the tree is not counted.
  auto countOf = [](const Ref<IExpression>& pTree, auto pIs) {
    int n = 0;
    for (const auto& e : Multi(pTree)->SubExpressions()) n += pIs(e) ? 1 : 0;
    return n;
  };
  auto isExclude = [](const Ref<IExpression>& e) { return Is<TGlobalExcludeExpression>(e); };
  auto isOffline = [](const Ref<IExpression>& e) { return Is<TSkipOfflineFilesExpression>(e); };
  // The content search: its condition, the file restriction, the offline skip and the exclude wrapper.
  EXPECT_EQ(CountOf(d[0].ExpressionTree), 4);
  EXPECT_EQ(countOf(d[0].ExpressionTree, isExclude), 1);
  EXPECT_EQ(countOf(d[0].ExpressionTree, isOffline), 1);
  // The empty search: its restriction only.
  EXPECT_EQ(CountOf(d[1].ExpressionTree), 1);
  // One wrapper serves every definition.
  Ref<IExpression> wrapper;
  for (const auto& e : Multi(d[0].ExpressionTree)->SubExpressions())
    if (isExclude(e)) wrapper = e;
  bool sameWrapper = false;
  // Compares addresses, not content: the duplicates search must refer to the same wrapper object
  // that the content search holds.
  for (const auto& e : Multi(d[7].ExpressionTree)->SubExpressions()) sameWrapper |= e.Get() == wrapper.Get();
  EXPECT_TRUE(sameWrapper);
  // Size on storage; hard-linked files stay candidates of the duplicates (the finder keeps one
  // name per file).
  auto* size = dynamic_cast<TNumericExpression*>(Child(d[3].ExpressionTree, 0).Get());
  // Ends the test if the first child is of another type, since the next check goes through this
  // pointer.
  ASSERT_NE(size, nullptr);
  // The allocated size replaces the plain size because the fake settings have UseSizeOnStorage
  // switched on.
  EXPECT_EQ(size->GetMetaData(), VT(TViewType::vt_Allocated));
  EXPECT_EQ(countOf(d[7].ExpressionTree, [](const Ref<IExpression>& e) {
              auto* n = dynamic_cast<TNumericExpression*>(e.Get());
              return n && n->GetMetaData() == VT(TViewType::vt_Hardlinks);
            }),
            0);
  // Compiling leaves the stored search as it was.
  EXPECT_EQ(content->GetPersistedExpressionTree()->ToXMLString(), storedBefore);
}

// ---- Templates -------------------------------------------------------------------------------

TEST_F(FileSearchOptionsTest, TemplatesAreTheFourteenPredefinedSearches) {
  Ref<TFileSearchOptions> options = Make<TFileSearchOptions>();
  struct TExpected {
    const char* Title;
    TFilesFolders FilesAndFolders;
  } expected[] = {
      {"Large files", TFilesFolders::ffFilesOnly},
      {"Recently created", TFilesFolders::ffFilesOnly},
      {"Modified long time ago", TFilesFolders::ffFilesOnly},
      {"Large files modified long time ago", TFilesFolders::ffFilesOnly},
      {"Specific file group (e.g. Audio Files)", TFilesFolders::ffFilesOnly},
      {"Temporary Files", TFilesFolders::ffFilesOnly},
      {"Exclude system files", TFilesFolders::ffFilesOnly},
      {"Files with long paths", TFilesFolders::ffFilesOnly},
      {"Empty folders", TFilesFolders::ffFoldersOnly},
      {"File Content", TFilesFolders::ffFilesOnly},
      {"Invalid sharepoint names", TFilesFolders::ffFilesAndFolders},
      {"Files and folders that a user is allowed to modify", TFilesFolders::ffFilesAndFolders},
      {"Files and folders with \"Deny\" permission", TFilesFolders::ffFilesAndFolders},
      {"Folders with own permissions", TFilesFolders::ffFoldersOnly},
  };
  ASSERT_EQ(options->GetTemplates()->GetCount(), 14);
  for (int32_t i = 0; i < 14; ++i) {
    Ref<IFileMatchOptions> t = options->GetTemplates()->GetItem(i);
    EXPECT_EQ(t->GetTitle(), expected[i].Title);
    EXPECT_EQ(t->GetFilesAndFolders(), expected[i].FilesAndFolders) << expected[i].Title;
    // Index 8 is "Empty folders", the one template that reports only the topmost matches.
    EXPECT_EQ(t->GetTopmostMatchesOnly(), i == 8) << expected[i].Title;
    EXPECT_EQ(t->GetSearchPaths()->Items(), std::vector<std::string>{"C:\\"});
  }
  // The indexes used from here on are the positions in the table of expected titles.
  auto tree = [&](int32_t i) { return options->GetTemplates()->GetItem(i)->GetExpressionTree(); };
  // Large files: one size condition of at least 10 MiB.
  EXPECT_TRUE(Child(tree(0), 0)->Equals(Make<TSizeExpression>(VT(TViewType::vt_Size), TOperator::LargerOrEqual, 10485760, false)));
  // Stored unflattened: an empty AND holding the date condition, or the date AND the size.
  EXPECT_TRUE(Is<TTimespanExpression>(Child(tree(1), 0)));
  EXPECT_TRUE(Is<TExpressionAnd>(tree(3)));
  EXPECT_EQ(CountOf(tree(3)), 2);
  EXPECT_TRUE(Is<TExpressionOr>(tree(4)));
  // Temporary files: one OR of the three browser caches and the 8 temporary-file patterns.
  ASSERT_TRUE(Is<TExpressionOr>(tree(5)));
  EXPECT_EQ(CountOf(tree(5)), 11);
  // Exclude system files: the AND of group and path takes the OR of the two names.
  EXPECT_EQ(CountOf(tree(6)), 3);
  EXPECT_TRUE(Is<TExpressionOr>(Child(tree(6), 2)));
  // For empty folders the numeric condition is itself the root of the tree, whereas the date
  // condition of tree(1) is a child of an AND.
  EXPECT_TRUE(Is<TNumericExpression>(tree(8)));
  // Accepts the content condition as the tree itself, as its first child or as its last. The order
  // of the two halves matters: for a bare condition the first half is already true, so Child is
  // not called on a tree without children.
  EXPECT_TRUE(Is<TFileContentExpression>(Is<TMultiExpression>(tree(9)) ? Child(tree(9), 0) : tree(9)) ||
              Is<TFileContentExpression>(Child(tree(9), CountOf(tree(9)) - 1)));
  // SharePoint names: an empty OR and the five name conditions.
  EXPECT_EQ(CountOf(tree(10)), 5);
  for (int32_t i : {11, 12, 13}) EXPECT_TRUE(Is<TPermissionExpression>(Child(tree(i), 0)));

  // Titles are found without regard to upper and lower case.
  EXPECT_TRUE(options->TemplateExists("LARGE FILES"));
  EXPECT_FALSE(options->TemplateExists("Huge files"));
}

TEST_F(FileSearchOptionsTest, DeletingTemplatesRemovesTheFirstMatchOnly) {
  Ref<TFileSearchOptions> options = Make<TFileSearchOptions>();
  // A second call appends the defaults again without looking for titles that are already there: 14
  // + 14 = 28.
  options->CreateDefaultTemplates();
  ASSERT_EQ(options->GetTemplates()->GetCount(), 28);
  options->DeleteTemplate("empty FOLDERS");
  EXPECT_EQ(options->GetTemplates()->GetCount(), 27);
  EXPECT_TRUE(options->TemplateExists("Empty folders"));
  // The copy at index 8 was removed, so "File Content" moved up from 9. The second "Empty
  // folders", which had been at 8 + 14 = 22, is still there, and that is why TemplateExists
  // remains true.
  EXPECT_EQ(options->GetTemplates()->GetItem(8)->GetTitle(), "File Content");
  // An unknown title is ignored: no exception, and the count stays at 27.
  options->DeleteTemplate("no such template");
  EXPECT_EQ(options->GetTemplates()->GetCount(), 27);
}

} // namespace kiv::testing
