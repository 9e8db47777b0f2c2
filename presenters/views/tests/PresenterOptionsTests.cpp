// The program's options as the drag manager reads them.
#include "model/Kiv.Presenter.Manager.h"
#include "presenters/views/Kiv.Presenter.Options.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <gtest/gtest.h>

using namespace kiv;

// AllowDragDrop is expected to mirror EnableDragDrop alone, while RestrictedMode is expected when
// either the restricted or the read-only option is set. The last row, {true, false, true}, must
// therefore read as allowed and restricted at once.
TEST(PresenterOptions, DropsFollowTheDragAndDropOptionAndStopInRestrictedAndReadOnlyMode) {
  struct TCase {
    bool EnableDragDrop, Restricted, ReadOnly;
    bool AllowDragDrop, RestrictedMode;
  };
  const TCase cases[] = {
      {true, false, false, true, false},
      {false, false, false, false, false},
      {true, true, false, true, true},
      {true, false, true, true, true},
  };
  InstallProgramPresenterOptions();
  for (const TCase& c : cases) {
    // A failure names its row by the three inputs as digits, so the read-only row shows as 101.
    SCOPED_TRACE(std::to_string(c.EnableDragDrop) + std::to_string(c.Restricted) + std::to_string(c.ReadOnly));
    auto options = Make<TKIVVedoZaredGlobalOptions>();
    options->SetEnableDragDrop(c.EnableDragDrop);
    options->SetRestrictedMode(c.Restricted);
    options->SetReadOnlyMode(c.ReadOnly);
    options->AssignToGlobalInstance();
    TPresenterOptions read = GetPresenterOptions();
    EXPECT_EQ(read.AllowDragDrop, c.AllowDragDrop);
    EXPECT_EQ(read.RestrictedMode, c.RestrictedMode);
    // Asserted because the next line calls it.
    ASSERT_TRUE(read.WarnForSystemFolders);
    EXPECT_TRUE(read.WarnForSystemFolders({})) << "nothing of the program's own is moved";
  }
  // The provider is global and would otherwise stay installed for later tests in the same process.
  SetPresenterOptionsProvider(nullptr);
}
