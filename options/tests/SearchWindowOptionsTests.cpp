/*
 * Checks that the search window's options keep two kinds of settings apart: its own values, stored
 * in GlobalSearchOptions.xml, and shared ones such as style, mail and logins, which belong to the
 * main options in GlobalOptions.xml. The tests register a main options object through
 * SetMainOptions, make window options with or without an owner, change values through the window
 * and look at both objects and both files. The main options and the global window settings are
 * process-wide state, so the fixture clears them after each test. Several tests depend on when an
 * object is released, since that ends its global role or triggers a write.
 */
#include "options/Search.Options.Window.h"
#include "options/Vastmere.Options.h"

#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MetaData.Helper.h"

#include "testsupport/Kiv.Test.ProductOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace kiv::testing {

namespace {

// Builds a fresh condition that a name equals the given text. Two calls with the same text give
// separate objects, so the tests compare them with Equals and not by pointer.
Ref<IExpression> SearchWindowOptionsNameCondition(const std::string& pValue) {
  return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
                              pValue, TStringOperator::Equals, TMetaDataHelper::FromViewType(TViewType::vt_Name), false,
                              false, false))
                              .Get());
}

// An empty counted object whose only use is to be passed as the owner of window options.
class TOwner : public TInterfacedObject {};

} // namespace

class SearchWindowOptionsTest : public TProductOptionsTest {
protected:
  void TearDown() override {
    // Both registrations are undone before the base class tears down its environment; otherwise
    // the next test would start with the objects of this one.
    SetGlobalSearchWindowSettings(nullptr);
    TGlobalSearchOptions::SetMainOptions(nullptr);
    TProductOptionsTest::TearDown();
  }
  std::string WindowFile() const { return fRoot + "/config/Kiv Software/Vastmere/GlobalSearchOptions.xml"; }
  std::string MainFile() const { return fRoot + "/config/Kiv Software/Vastmere/GlobalOptions.xml"; }
  Ref<TGlobalOptions> NewMain() {
    Ref<TGlobalOptions> main =
        Make<TGlobalOptions>(TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, false));
    // From here on, window options forward their shared settings to this object, so a test has to
    // call NewMain before it makes the window.
    TGlobalSearchOptions::SetMainOptions(main);
    return main;
  }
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
  // Null is what a new object reports, although the setter refuses null. Once an expression is
  // set, it can't be taken back through that setter.
  EXPECT_EQ(options->GetCheckAllMatchingExpression(), nullptr);
  EXPECT_TRUE(options->GetRegPath().ends_with("\\FileSearch"));
  // The folder doesn't exist, which shows that an exclude is kept without a check of the disk.
  options->DriveListExcludes().Add("/no/such/folder");
  EXPECT_EQ(options->DriveListExcludes().ToVector(), std::vector<std::string>{"/no/such/folder"});
}

TEST_F(SearchWindowOptionsTest, OwnValuesRoundTripAndLockAllIsNotStored) {
  // Where the defaults test above shows a default, the value set here is its opposite, so a match
  // after reading must come from the file.
  Ref<TGlobalSearchOptions> written = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  written->SetEmailCheckedItemsOnly(true);
  written->SetEmailExportAllLists(true);
  written->SetUseSizeOnStorage(true);
  written->SetInheritThreadOptions(true);
  written->DriveListExcludes().Add("/mnt/backup");
  written->SetImportExcludeNonExistingPaths(false);
  written->SetLoadViewOptionsFromXML(false);
  written->SetViewExpandable(true);
  written->SetCheckAllMatchingExpression(SearchWindowOptionsNameCondition("check"));
  written->SetLockAllMatchingExpression(SearchWindowOptionsNameCondition("lock"));
  written->SetAllowMultipleSearches(true);
  written->SetCheckImportedPaths(false);
  written->SetFileOperationsCurrentSearchOnly(false);
  written->SetTrackHardLinksAndADS(true);
  written->SetAutoAddColumnsFromSearchFilter(false);
  written->SetDoNotDownloadOfflineFiles(true);
  written->SetRunSearchAgain(true);
  written->WriteOptions();
  // The order is write, drop the reader/writer, then open the file; the checks after this work on
  // the stored result alone.
  written->DropOptionsReaderWriter();
  // The search is case-sensitive and looks for the text inside the lock condition, so an element
  // name with a capital L would not match.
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
  // The expression was rebuilt from XML, so only its content can be equal, not its address.
  EXPECT_TRUE(read->GetCheckAllMatchingExpression()->Equals(SearchWindowOptionsNameCondition("check")));
  EXPECT_EQ(read->GetLockAllMatchingExpression(), nullptr);
  EXPECT_TRUE(read->GetAllowMultipleSearches());
  EXPECT_FALSE(read->GetCheckImportedPaths());
  EXPECT_FALSE(read->GetFileOperationsCurrentSearchOnly());
  EXPECT_TRUE(read->GetTrackHardLinksAndADS());
  EXPECT_FALSE(read->GetAutoAddColumnsFromSearchFilter());
  EXPECT_TRUE(read->GetDoNotDownloadOfflineFiles());
  // This was set to true before writing: like the lock expression, the wish to run the search
  // again doesn't outlive the object through the file.
  EXPECT_FALSE(read->GetRunSearchAgain());
}

TEST_F(SearchWindowOptionsTest, NilExpressionIsRefusedBeforeAnythingChanges) {
  Ref<TGlobalSearchOptions> options = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  options->SetCheckAllMatchingExpression(SearchWindowOptionsNameCondition("keep"));
  EXPECT_THROW(options->SetCheckAllMatchingExpression(nullptr), EInvalidArgumentValue);
  // The refusal must come before the old expression is released, so the earlier value is still
  // there after the exception.
  ASSERT_NE(options->GetCheckAllMatchingExpression(), nullptr);
  EXPECT_TRUE(options->GetCheckAllMatchingExpression()->Equals(SearchWindowOptionsNameCondition("keep")));
}

TEST_F(SearchWindowOptionsTest, RescanOnlyWhenExpandableViewsAreSwitchedOff) {
  Ref<TGlobalSearchOptions> global = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  Ref<TGlobalSearchOptions> edited = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  // Starting from equal objects leaves ViewExpandable as the only difference in both checks. The
  // receiver is the state in force and the argument is the edited one: off to on needs no rescan,
  // on to off does.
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
  // An object made with an owner registers itself as the global window settings; the static
  // functions of the file search options then find it without being handed a pointer.
  EXPECT_EQ(GlobalSearchWindowSettings(), static_cast<ISearchWindowSettings*>(window.Get()));
  window->SetUseSizeOnStorage(true);
  EXPECT_EQ(TFileSearchOptions::BiggestSearchSizeID(), TMetaDataHelper::FromViewType(TViewType::vt_Allocated));

  Ref<TFileSearchOptions> source = Make<TFileSearchOptions>(), copy = Make<TFileSearchOptions>();
  // Nothing here calls SetAllowMultipleSearches. Copying a source with two active searches is what
  // switches the option on in the registered window.
  source->SetActiveSearchIDs({TSearchIDs::BasicSearch(), TSearchIDs::DuplicatesSearch()});
  copy->Assign(static_cast<IValidate*>(source.Get()));
  EXPECT_TRUE(window->GetAllowMultipleSearches());
  // The owner is still alive here, so the owner doesn't keep the window options alive; releasing
  // this reference ends them and clears the registration.
  window = nullptr;
  EXPECT_EQ(GlobalSearchWindowSettings(), nullptr);
}

TEST_F(SearchWindowOptionsTest, SharedSettingsLiveInTheMainOptionsWhichAreWrittenWhenMarked) {
  Ref<TGlobalOptions> main = NewMain();
  Ref<TOwner> owner = Make<TOwner>();
  Ref<TGlobalSearchOptions> window = Make<TGlobalSearchOptions>(owner.Get(), "GlobalSearchOptions.xml", false);
  // The window options, and not the main options made before them, are what the library sees as
  // its global options.
  ASSERT_EQ(TKivGlobalOptions::Instance().Get(), static_cast<TKivGlobalOptions*>(window.Get()));

  // Unmarked changes reach the main options but cause no write.
  window->SetSaveGoogleDriveToken(false);
  EXPECT_FALSE(main->GetSaveGoogleDriveToken());
  EXPECT_FALSE(window->GetGlobalOptionsModified());
  // Marked ones, read back through either object.
  struct Case {
    const char* Name;
    std::function<void()> Change;
    // A case passes when the new value shows in both objects. The colour case flips the current
    // value, so its first check already compares the two objects and the second has nothing to
    // add.
    std::function<bool()> InMain, InWindow;
  } cases[] = {
      {"UIStyle", [&] { window->SetUIStyle(TUIStyle::Dark); }, [&] { return main->GetUIStyle() == TUIStyle::Dark; },
       [&] { return window->GetUIStyle() == TUIStyle::Dark; }},
      {"LineHeight", [&] { window->SetLineHeight(31); }, [&] { return main->GetLineHeight() == 31; },
       [&] { return window->GetLineHeight() == 31; }},
      {"ColorForCompressed", [&] { window->SetColorForCompressed(!main->GetColorForCompressed()); },
       [&] { return main->GetColorForCompressed() == window->GetColorForCompressed(); }, [] { return true; }},
      {"HierarchicalEnumeratorOptions", [&] { window->SetHierarchicalEnumeratorOptions(0x24); },
       [&] { return main->GetHierarchicalEnumeratorOptions() == 0x24; },
       [&] { return window->GetHierarchicalEnumeratorOptions() == 0x24; }},
      {"UILevel", [&] { window->SetUILevel(TUILevel::Expert); }, [&] { return main->IsExpertMode(); },
       [&] { return window->IsExpertMode() && window->GetUILevel() == TUILevel::Expert; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    EXPECT_TRUE(c.InMain());
    EXPECT_TRUE(c.InWindow());
    EXPECT_TRUE(window->GetGlobalOptionsModified());
  }
  // Mail and logins are the same objects in both places, not copies, so a change through one is
  // visible in the other.
  EXPECT_EQ(window->GetMail().Get(), main->GetMail().Get());
  EXPECT_EQ(window->GetUserLogins().Get(), main->GetUserLogins().Get());

  // The dialog's copy shares the main options' mail; the file of the window keeps none of them.
  Ref<TGlobalSearchOptions> edited = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  edited->Assign(static_cast<IValidate*>(window.Get()));
  EXPECT_EQ(edited->GetMailTransportSettings().Get(), main->GetMailTransportSettings().Get());
  edited = nullptr;
  // Writing the window options touches only their own file. The shared changes stay in memory,
  // marked as modified, and the main file doesn't exist yet.
  window->WriteOptions();
  window->DropOptionsReaderWriter();
  EXPECT_EQ(ReadFile(WindowFile()).find("<UIStyle"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(MainFile()));

  // The release of the window options writes the main file, because the changes were marked. The
  // main options are still alive at this point, so their own end can't be the cause.
  window = nullptr;
  ASSERT_TRUE(std::filesystem::exists(MainFile())) << "the marked changes are written at the end";
  main->DropOptionsReaderWriter();
  // The style is stored as a number: Dark appears as 2.
  EXPECT_NE(ReadFile(MainFile()).find("<UIStyle>2</UIStyle>"), std::string::npos) << ReadFile(MainFile());
}

TEST_F(SearchWindowOptionsTest, WithoutMainOptionsTheSharedSettingsAreTheObjectsOwn) {
  Ref<TGlobalSearchOptions> source = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  source->SetUIStyle(TUIStyle::Light);
  EXPECT_EQ(source->GetUIStyle(), TUIStyle::Light);
  source->GetMail()->SetMailTo("ann@example.org");
  source->GetMailTransportSettings()->SetServerAddress("smtp.example.org");
  source->SetRunSearchAgain(true);
  // With no main options registered, a changed style stays in this object and doesn't raise the
  // modified flag.
  EXPECT_FALSE(source->GetGlobalOptionsModified());
  EXPECT_FALSE(source->CreatePortableInstance(fRoot + "/portable"));

  Ref<TGlobalSearchOptions> copy = Make<TGlobalSearchOptions>(nullptr, "GlobalSearchOptions.xml", false);
  copy->Assign(static_cast<IValidate*>(source.Get()));
  // Assign carries this flag over although the file doesn't, so a copy and a reload are not
  // equivalent.
  EXPECT_TRUE(copy->GetRunSearchAgain());
  // With main options, a copy shares their mail object; here each object owns its mail, so Assign
  // copies the contents into a separate one.
  EXPECT_NE(copy->GetMail().Get(), source->GetMail().Get());
  EXPECT_EQ(copy->GetMail()->GetMailTo(), "ann@example.org");
  EXPECT_EQ(copy->GetMailTransportSettings()->GetServerAddress(), "smtp.example.org");
}

} // namespace kiv::testing
