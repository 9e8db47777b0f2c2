// The disk-space options with every public option stored, in "GlobalOptions.xml" of the test's
// private folders, never saved on their own.
#pragma once

#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include "testsupport/Kiv.Test.Options.h"

#include <string>

namespace kiv::testing {

class TProductTestOptions : public TKIVVedoZaredGlobalOptions {
public:
  explicit TProductTestOptions(bool pReadAfterCreation = false)
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever,
                                                                         0, pReadAfterCreation)) {}

  static void DeclareProperties(TRttiClassBuilder<TProductTestOptions>& c) {
    DeclareOptions(c, [](std::string_view) { return true; });
  }
};

// The options as this level alone publishes them.
class TPublishedOnlyOptions : public TKIVVedoZaredGlobalOptions {
public:
  TPublishedOnlyOptions()
      : TKIVVedoZaredGlobalOptions(nullptr, TGlobalOptionsConfig::Create("GlobalOptions.xml", TSaveBeforeDestroy::sbdNever,
                                                                         0, false)) {}
};

class TProductOptionsTest : public TOptionsTest {
protected:
  void TearDown() override {
    SetSystemAppearanceQuery(nullptr);
    TOptionsTest::TearDown();
  }

  // The options file as text, after pOptions wrote it.
  std::string Written(TKivGlobalOptions& pOptions) {
    pOptions.WriteOptions();
    pOptions.DropOptionsReaderWriter();
    return ReadFile(OptionsFile());
  }
};

} // namespace kiv::testing
