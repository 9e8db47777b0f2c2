/*
 * These tests cover the options common to the product family: defaults, range checks, lazily made
 * dictionaries, the mode without a user interface, remembered dialog answers, the telemetry
 * identity and the printer choice. Several of them build an options object, let it go out of scope
 * so that it saves, and read the file through a second object. Printer and telemetry settings, the
 * slice colour factory and the no-GUI flag are process-wide, so they are reset in TearDown or in
 * the test itself.
 */
#include "lib/settings/Kiv.GlobalOptions.Common.h"

#include "testsupport/Kiv.Test.Options.h"

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

using namespace kiv;
using namespace kiv::testing;

namespace {

// The fields are atomic because the options change the printer on a worker thread while the test
// polls them.
class TTestPrinters : public TInterfacedObject, public virtual IPrinterSettings {
public:
  std::vector<std::string> GetPrinters() override { return {"Office", "Label"}; }
  int32_t GetPrinterIndex() override { return fIndex.load(); }
  void SetPrinterIndex(int32_t pIndex) override { fIndex.store(pIndex); }
  TPrinterOrientation GetOrientation() override { return fOrientation.load(); }
  void SetOrientation(TPrinterOrientation pOrientation) override { fOrientation.store(pOrientation); }
  std::atomic<int32_t> fIndex{0};
  std::atomic<TPrinterOrientation> fOrientation{TPrinterOrientation::poPortrait};
};

class TCommonOptionsTest : public TOptionsTest {
protected:
  void TearDown() override {
    TKIVCommonGlobalOptions::SetPrinterSettings(nullptr);
    TKIVCommonGlobalOptions::SetTelemetrySettings(nullptr);
    TOptionsTest::TearDown();
  }
};

TEST_F(TCommonOptionsTest, AFreshObjectHasTheFamilysDefaults) {
  auto options = Make<TKIVCommonGlobalOptions>();
  EXPECT_EQ(options->GetXMLFileName(), fRoot + "/config/Kiv Software/Vastmere/GlobalOptions.config");
  EXPECT_EQ(options->GetMaximumThreads(), 8);
  EXPECT_EQ(options->GetThreadPriority(), TThreadPriority::tpNormal);
  // Just bit 4 is set, which is the value 16.
  EXPECT_EQ(options->GetHierarchicalEnumeratorOptions(), uint64_t(1) << 4);
  EXPECT_TRUE(options->GetAskForRestartAsAdministrator());
  EXPECT_FALSE(options->GetAlwaysStartAsAdministrator());
  EXPECT_TRUE(options->GetDoNotDownloadOfflineFiles());
  EXPECT_EQ(options->GetShowCSATDialogAfterIdleSeconds(), 10u);
  EXPECT_EQ(options->GetApplicationPath().back(), '/');
  EXPECT_EQ(TKIVCommonGlobalOptions::Instance(), options);
}

TEST_F(TCommonOptionsTest, SettersStoreWhatTheyAreGivenExceptAPriorityBeyondTheLastOrAThreadCountOutOfRange) {
  auto options = Make<TKIVCommonGlobalOptions>();
  for (int32_t refused : {0, -1, std::numeric_limits<int32_t>::min()}) {
    options->SetMaximumThreads(refused);
    // A count below 1 is ignored and the value in place, here the default 8, stays.
    EXPECT_EQ(options->GetMaximumThreads(), 8) << refused;
  }
  options->SetMaximumThreads(1);
  EXPECT_EQ(options->GetMaximumThreads(), 1);
  // An edited file cannot make a scan start thousands of threads; each refusal is reported.
  const int32_t limit = ThreadCountLimit();
  EXPECT_GE(limit, 24);
  EXPECT_GE(limit, static_cast<int32_t>(std::thread::hardware_concurrency()));
  // Counts that are too large are treated differently from those below 1: they are cut to the
  // limit, so the 1 set before becomes the limit.
  for (int32_t large : {limit + 1, 99999999, std::numeric_limits<int32_t>::max()}) {
    options->SetMaximumThreads(large);
    EXPECT_EQ(options->GetMaximumThreads(), limit) << large;
  }
  options->SetMaximumThreads(limit);
  EXPECT_EQ(options->GetMaximumThreads(), limit);
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkUserError, "The value \"99999999\" is out of range for \"MaximumThreads\""));
  EXPECT_TRUE(HasReport(TSettingsReportKind::srkUserError, "The value \"-1\" is out of range for \"MaximumThreads\""));
  // 7 is no value of the enumeration; the setter ignores it and keeps tpNormal.
  options->SetThreadPriority(static_cast<TThreadPriority>(7));
  EXPECT_EQ(options->GetThreadPriority(), TThreadPriority::tpNormal);
  options->SetThreadPriority(TThreadPriority::tpTimeCritical);
  EXPECT_EQ(options->GetThreadPriority(), TThreadPriority::tpTimeCritical);
}

TEST_F(TCommonOptionsTest, TheRecentPathsAreMadeWithTheOptionsAndTheSliceColoursOnTheirFirstRead) {
  int made = 0;
  TKIVCommonGlobalOptions::SetSliceColorsFactory([&made] {
    ++made;
    return Ref<TSliceColorDictionary>(Make<TSerializableStringIntDictionary>());
  });
  auto options = Make<TKIVCommonGlobalOptions>();
  ASSERT_TRUE(options->GetRecentlyUsedFilePaths());
  EXPECT_EQ(options->GetRecentlyUsedFilePaths()->GetMaxEntries(), 10);
  EXPECT_NE(dynamic_cast<TRecentlyUsedPaths*>(options->GetRecentlyUsedFilePaths().Get()), nullptr);
  // Neither making the options nor reading the recent paths has called the factory. The first read
  // of the colours does, and the second read returns the same object.
  EXPECT_EQ(made, 0);
  Ref<TSliceColorDictionary> colours = options->GetCustomSliceColors();
  EXPECT_EQ(options->GetCustomSliceColors().Get(), colours.Get());
  EXPECT_EQ(made, 1);
  options->FinalizeOptions();
  EXPECT_FALSE(options->GetRecentlyUsedFilePaths());
  // The factory holds a reference to the local counter, so it must be gone before this test
  // returns.
  TKIVCommonGlobalOptions::SetSliceColorsFactory(nullptr);
  // Without the user interface's class the dictionary is a plain one.
  EXPECT_TRUE(Make<TKIVCommonGlobalOptions>()->GetCustomSliceColors());
}

TEST_F(TCommonOptionsTest, TheNoGuiOptionSwitchesTheProcessWideModeOnButNeverOff) {
  // Setting the option to false cannot clear the flag, so the test resets it directly.
  SetNoGUIFlag(false);
  {
    auto options = Make<TKIVCommonGlobalOptions>();
    EXPECT_FALSE(options->NOGUI());
    options->SetNOGUI(true);
    EXPECT_TRUE(TKIVCommonGlobalOptions::NoGUIMode());
    EXPECT_FALSE(TKivApplication::GetShowMainForm());
    options->SetNOGUI(false);
    EXPECT_TRUE(TKIVCommonGlobalOptions::NoGUIMode());
    // A hidden main form prevents saving as well. Showing it again leaves the no-GUI mode as the
    // reason for the false below.
    TKivApplication::SetShowMainForm(true);
    EXPECT_FALSE(TKivGlobalOptions::CheckIfOptionsShouldBySaved());
  }
  EXPECT_FALSE(std::filesystem::exists(fRoot + "/config/Kiv Software/Vastmere/GlobalOptions.config"));

  // The switch has to be in place before the options are made, since their construction turns the
  // mode on here.
  SetCommandLine({"-NOGUI"});
  TKivApplication::SetShowMainForm(true);
  SetNoGUIFlag(false);
  auto options = Make<TKIVCommonGlobalOptions>();
  EXPECT_TRUE(options->NOGUI());
  EXPECT_TRUE(TKIVCommonGlobalOptions::NoGUIMode());
  EXPECT_FALSE(TKivApplication::GetShowMainForm());
}

TEST_F(TCommonOptionsTest, TheDialogsRememberTheirAnswersInTheOptionFile) {
  {
    // The answer is written to the file when this object is destroyed at the end of the block.
    auto options = Make<TTestGlobalOptions>();
    ASSERT_TRUE(TDialog::GetDoNotAskAgainList());
    TDialog::GetDoNotAskAgainList()->AddOrSetValue("DeleteConfirmation", mrYes);
  }
  TModalResult answer = mrNone;
  // With no options object alive the list can still be asked, but it no longer knows the answer.
  EXPECT_FALSE(TDialog::GetDoNotAskAgainList()->TryGetValue("DeleteConfirmation", answer));
  EXPECT_NE(ReadFile(OptionsFile()).find("DeleteConfirmation"), std::string::npos);
  auto options = Make<TTestGlobalOptions>();
  EXPECT_TRUE(TDialog::GetDoNotAskAgainList()->TryGetValue("DeleteConfirmation", answer));
  EXPECT_EQ(answer, mrYes);
}

TEST_F(TCommonOptionsTest, TheTelemetryIdentityTravelsThroughTheOptionFile) {
  std::string id;
  {
    auto options = Make<TTestGlobalOptions>();
    options->SetSendAnonymousUserStatistics(false);
    id = options->GetUserGUID();
    EXPECT_EQ(options->GetUserState(), TUserIDState::Created);
  }
  // Drops the settings held in memory, so the ID compared below must have come from the file.
  TKIVCommonGlobalOptions::SetTelemetrySettings(nullptr);
  auto options = Make<TTestGlobalOptions>();
  EXPECT_EQ(options->GetUserGUID(), id);
  EXPECT_FALSE(options->GetSendAnonymousUserStatistics());
  EXPECT_EQ(options->GetUserState(), TUserIDState::Created);
  // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(id.size(), 38u);
}

TEST_F(TCommonOptionsTest, ThePrinterIsChosenByNameOnAWorker) {
  auto printers = Make<TTestPrinters>();
  auto options = Make<TKIVCommonGlobalOptions>();
  // Without printer settings the getters fall back to an empty name and portrait.
  EXPECT_EQ(options->GetPrinterName(), "");
  EXPECT_EQ(options->GetPrinterOrientation(), TPrinterOrientation::poPortrait);

  TKIVCommonGlobalOptions::SetPrinterSettings(printers);
  EXPECT_EQ(options->GetPrinterName(), "Office");
  options->SetPrinterName("Label");
  // Polls for up to 2000 times 5 ms, about ten seconds plus overhead, because the setters return
  // before the worker has done its job.
  auto wait = [](const std::function<bool()>& pDone) {
    for (int i = 0; i < 2000 && !pDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pDone();
  };
  ASSERT_TRUE(wait([&] { return printers->fIndex.load() == 1; }));
  EXPECT_EQ(options->GetPrinterName(), "Label");

  // An unknown name must not stop the worker: the choice made right after it still brings the
  // index from 1 back to 0.
  options->SetPrinterName("Nowhere");
  options->SetPrinterName("Office");
  ASSERT_TRUE(wait([&] { return printers->fIndex.load() == 0; }));

  options->SetPrinterOrientation(TPrinterOrientation::poLandscape);
  ASSERT_TRUE(wait([&] { return printers->fOrientation.load() == TPrinterOrientation::poLandscape; }));
  EXPECT_EQ(options->GetPrinterOrientation(), TPrinterOrientation::poLandscape);

  // There are two printers, so index 5 is out of range and yields an empty name instead of a read
  // past the list.
  printers->fIndex = 5;
  EXPECT_EQ(options->GetPrinterName(), "");
}

} // namespace
