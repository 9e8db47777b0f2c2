#include "Search.Options.Window.h"

#include "Kiv.Expressions.Strings.h"
#include "Kiv.MetaData.Helper.h"

#include "ProductOptionsTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::testing {

namespace {

Ref<IExpression> NameCondition(const std::string& pValue) {
  return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
                              pValue, TStringOperator::Equals, TMetaDataHelper::FromViewType(TViewType::vt_Name), false,
                              false, false))
                              .Get());
}

class TOwner : public TInterfacedObject {};

} // namespace

class SearchWindowOptionsTest : public TProductOptionsTest {
protected:
  void TearDown() override {
    SetGlobalSearchWindowSettings(nullptr);
    TProductOptionsTest::TearDown();
  }
  std::string WindowFile() const { return fRoot + "/config/Kiv Software/Vastmere/GlobalSearchOptions.xml"; }
};

TEST_F(SearchWindowOptionsTest, NewOptionsHoldTheWindowDefaults) {
  Ref<TGlobalSearchOptions> options = Make<TGlobalSearchOptions>();
  EXPECT_FALSE(options->GetAllowMultipleSearches());
  EXPECT_TRUE(options->GetFileOperationsCurrentSearchOnly());
  EXPECT_TRUE(options->GetAutoAddColumnsFromSearchFilter());
  EXPECT_TRUE(options->GetImportExcludeNonExistingPaths());
  EXPECT_TRUE(options->GetUseSimpleMailBody());
  EXPECT_EQ(options->GetSortBy(), TMetaDataHelper::FromViewType(TViewType::vt_Name));
  EXPECT_TRUE(options->GetExportTitle().ends_with(" File Search"));
  EXPECT_EQ(options->GetCheckAllMatchingExpression(), nullptr);
  EXPECT_TRUE(options->GetRegPath().ends_with("\\FileSearch"));
  options->DriveListExcludes().Add("/no/such/folder");
  EXPECT_EQ(options->DriveListExcludes().ToVector(), std::vector<std::string>{"/no/such/folder"});
}

TEST_F(SearchWindowOptionsTest, OwnValuesRoundTripAndLockAllIsNotStored) {
  Ref<TGlobalSearchOptions> written = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  written->SetEmailCheckedItemsOnly(true);
  written->SetEmailExportAllLists(true);
  written->SetUseSizeOnStorage(true);
  written->SetInheritThreadOptions(true);
  written->DriveListExcludes().Add("/mnt/backup");
  written->SetImportExcludeNonExistingPaths(false);
  written->SetLoadViewOptionsFromXML(false);
  written->SetViewExpandable(true);
  written->SetCheckAllMatchingExpression(NameCondition("check"));
  written->SetLockAllMatchingExpression(NameCondition("lock"));
  written->SetAllowMultipleSearches(true);
  written->SetCheckImportedPaths(false);
  written->SetFileOperationsCurrentSearchOnly(false);
  written->SetTrackHardLinksAndADS(true);
  written->SetAutoAddColumnsFromSearchFilter(false);
  written->SetDoNotDownloadOfflineFiles(true);
  written->SetRunSearchAgain(true);
  written->WriteOptions();
  written->DropOptionsReaderWriter();
  EXPECT_EQ(ReadFile(WindowFile()).find("lock"), std::string::npos);

  Ref<TGlobalSearchOptions> read = Make<TGlobalSearchOptions>();
  EXPECT_TRUE(read->GetEmailCheckedItemsOnly());
  EXPECT_TRUE(read->GetEmailExportAllLists());
  EXPECT_TRUE(read->GetUseSizeOnStorage());
  EXPECT_TRUE(read->GetInheritThreadOptions());
  EXPECT_EQ(read->DriveListExcludes().ToVector(), std::vector<std::string>{"/mnt/backup"});
  EXPECT_FALSE(read->GetImportExcludeNonExistingPaths());
  EXPECT_FALSE(read->GetLoadViewOptionsFromXML());
  EXPECT_TRUE(read->GetViewExpandable());
  ASSERT_NE(read->GetCheckAllMatchingExpression(), nullptr);
  EXPECT_TRUE(read->GetCheckAllMatchingExpression()->Equals(NameCondition("check")));
  EXPECT_EQ(read->GetLockAllMatchingExpression(), nullptr);
  EXPECT_TRUE(read->GetAllowMultipleSearches());
  EXPECT_FALSE(read->GetCheckImportedPaths());
  EXPECT_FALSE(read->GetFileOperationsCurrentSearchOnly());
  EXPECT_TRUE(read->GetTrackHardLinksAndADS());
  EXPECT_FALSE(read->GetAutoAddColumnsFromSearchFilter());
  EXPECT_TRUE(read->GetDoNotDownloadOfflineFiles());
  EXPECT_FALSE(read->GetRunSearchAgain());
}

TEST_F(SearchWindowOptionsTest, NilExpressionIsRefusedBeforeAnythingChanges) {
  Ref<TGlobalSearchOptions> options = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  options->SetCheckAllMatchingExpression(NameCondition("keep"));
  EXPECT_THROW(options->SetCheckAllMatchingExpression(nullptr), EInvalidArgumentValue);
  ASSERT_NE(options->GetCheckAllMatchingExpression(), nullptr);
  EXPECT_TRUE(options->GetCheckAllMatchingExpression()->Equals(NameCondition("keep")));
}

TEST_F(SearchWindowOptionsTest, RescanOnlyWhenExpandableViewsAreSwitchedOff) {
  Ref<TGlobalSearchOptions> global = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  Ref<TGlobalSearchOptions> edited = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  edited->Assign(static_cast<IValidate*>(global.Get()));
  edited->SetViewExpandable(true);
  EXPECT_FALSE(global->IsRescanRequired(*edited));
  global->SetViewExpandable(true);
  edited->SetViewExpandable(false);
  EXPECT_TRUE(global->IsRescanRequired(*edited));
}

TEST_F(SearchWindowOptionsTest, WindowOptionsSteerTheCompiledSearches) {
  Ref<TOwner> owner = Make<TOwner>();
  Ref<TGlobalSearchOptions> window = Make<TGlobalSearchOptions>(owner.Get(), "GlobalSearchOptions.xml", false);
  EXPECT_EQ(GlobalSearchWindowSettings(), static_cast<ISearchWindowSettings*>(window.Get()));
  window->SetUseSizeOnStorage(true);
  EXPECT_EQ(TFileSearchOptions::BiggestSearchSizeID(), TMetaDataHelper::FromViewType(TViewType::vt_Allocated));

  Ref<TFileSearchOptions> source = Make<TFileSearchOptions>(), copy = Make<TFileSearchOptions>();
  source->SetActiveSearchIDs({TSearchIDs::BasicSearch(), TSearchIDs::DuplicatesSearch()});
  copy->Assign(static_cast<IValidate*>(source.Get()));
  EXPECT_TRUE(window->GetAllowMultipleSearches());
  window = nullptr;
  EXPECT_EQ(GlobalSearchWindowSettings(), nullptr);
}

} // namespace kiv::testing
