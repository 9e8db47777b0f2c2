// Fixtures of the options tests: the private folders of TSettingsTest, a command line of the
// test's own, the dialogs shown recorded instead of shown, and the process-wide state of the
// options (instance, no-user-interface flag, main-form flag, parser) put back afterwards.
#pragma once

#include "lib/core/Kiv.Application.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <string>
#include <vector>

namespace kiv::testing {

class TRecordingPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::vector<std::string> Texts;
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text;
    for (const auto& part : pContent.Text) text += part.Text;
    Texts.push_back(text);
    return mrClose;
  }
};

enum class TTestMode : uint8_t { mdOff, mdFast, mdSafe };

class TTestChildOptions : public TInterfacedObject {
public:
  int32_t fDepth = 1;
  static void DeclareProperties(TRttiClassBuilder<TTestChildOptions>& c) {
    c.Property("Depth", &TTestChildOptions::fDepth);
  }
};

// Common options with a few options of every kind published, in "GlobalOptions.xml".
class TTestGlobalOptions : public TKIVCommonGlobalOptions {
public:
  explicit TTestGlobalOptions(bool pReadAfterCreation = true, std::string pFileName = "GlobalOptions.xml")
      : TKIVCommonGlobalOptions(nullptr, TGlobalOptionsConfig::Create(std::move(pFileName),
                                                                      TSaveBeforeDestroy::sbdIntelligent, 0,
                                                                      pReadAfterCreation)) {}

  std::string fTitle = "none";
  bool fFlag = false;
  TTestMode fMode = TTestMode::mdOff;
  TSet<TTestMode> fModes;
  double fRatio = 0;
  int64_t fBig = 0;
  uint8_t fSmall = 0;
  TDateTime fWhen = 0;
  std::string fSecret;
  Ref<TTestChildOptions> fChild = Make<TTestChildOptions>();
  std::vector<TVersion> fUpgrades;
  int fInitializeCount = 0;

  void InitializeOptions() override {
    TKIVCommonGlobalOptions::InitializeOptions();
    ++fInitializeCount;
    fTitle = "none";
    fFlag = false;
  }
  void UpgradeOptions(const TVersion& pOldAppVersion) override { fUpgrades.push_back(pOldAppVersion); }

  static void DeclareProperties(TRttiClassBuilder<TTestGlobalOptions>& c) {
    using T = TTestGlobalOptions;
    c.Property("MaximumThreads", &T::GetMaximumThreads, &T::SetMaximumThreads).With<TKIVAtLeastOneAttribute>();
    c.Property("Title", &T::fTitle);
    c.Property("Flag", &T::fFlag);
    c.Property("Mode", &T::fMode);
    c.Property("Modes", &T::fModes);
    c.Property("Ratio", &T::fRatio);
    c.Property("Big", &T::fBig);
    c.Property("Small", &T::fSmall);
    c.Property("When", &T::fWhen);
    c.Property("Secret", &T::fSecret).With<TKIVEncryptAttribute>(0x1234u);
    c.Property("Child", &T::fChild);
  }
};

class TOptionsTest : public TSettingsTest {
protected:
  void SetUp() override {
    TSettingsTest::SetUp();
    SetApplicationTitle("Vastmere");
    SetCommandLine({});
    fPresentation = Make<TRecordingPresentation>();
    TDialog::SetPresentation(fPresentation);
  }

  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    TDialog::SetDoNotAskAgainList(nullptr);
    TCommandLine::SetArguments({});
    TKivCommandLineParser::FinalizeInstance();
    SetNoGUIFlag(false);
    TKivApplication::SetShowMainForm(true);
    SetExitCode(0);
    TSettingsTest::TearDown();
  }

  // The test program's command line: its path followed by pArguments.
  void SetCommandLine(std::vector<std::string> pArguments) {
    pArguments.insert(pArguments.begin(), "/opt/vastmere/vastmere");
    TCommandLine::SetArguments(pArguments);
    TKivCommandLineParser::FinalizeInstance();
  }

  std::string OptionsFile() const { return fRoot + "/config/Kiv Software/Vastmere/GlobalOptions.xml"; }

  Ref<TRecordingPresentation> fPresentation;
};

} // namespace kiv::testing
