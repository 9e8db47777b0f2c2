// The main program's options in the test's private folders, never saved on their own.
#pragma once

#include "options/Vastmere.Options.h"

#include "testsupport/Kiv.Test.ProductOptions.h"

#include <string>

namespace kiv::testing {

inline Ref<TGlobalOptions> NewMainOptions(bool pRead = false) {
  return Make<TGlobalOptions>(
      TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever, 0, pRead));
}

// Answers every dialog with one modal result and counts them.
class TAnsweringPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  explicit TAnsweringPresentation(TModalResult pAnswer) : fAnswer(pAnswer) {}
  TModalResult Execute(TDialogContent&) override {
    ++Shown;
    return fAnswer;
  }
  int Shown = 0;

private:
  TModalResult fAnswer;
};

class TMainOptionsTest : public TProductOptionsTest {
protected:
  void SetUp() override {
    TProductOptionsTest::SetUp();
    TFileManagerActions::SetProgramFile(fRoot + "/opt/vastmere");
    // The machine's own domain membership must not decide the default filter of a test.
    TGlobalOptions::SetDomainMemberQuery([] { return false; });
  }
  void TearDown() override {
    TFileManagerActions::SetProgramFile({});
    TGlobalOptions::SetDomainMemberQuery(nullptr);
    TElevation::SetAdminTest(nullptr);
    TProductOptionsTest::TearDown();
  }
  std::string SettingsFolder() const { return fRoot + "/config/Kiv Software/Vastmere/"; }
  std::string ActionsFolder() const { return fRoot + "/data/file-manager/actions/"; }
};

} // namespace kiv::testing
