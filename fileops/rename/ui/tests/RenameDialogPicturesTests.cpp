// Pictures of the "Bulk Rename" window as users see it, taken under Xvfb by
// docs/screenshot-bulk-rename.sh: the preview of a rule set over a small folder, the numbering
// page, and the list after a run with one refused item.
#include "testsupport/Kiv.Test.FileSystemSources.h"

#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "fileops/rename/ui/Kiv.UI.RenameDialog.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "options/Vastmere.Options.h"
#include "testsupport/Kiv.Test.Pictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kiv {
namespace {

using test::SavePicture;
using test::Settle;

// The window is driven as a user would drive it, and three pictures are saved on the way. The
// settings, the options and the folder are declared before the dialog, so they outlive it.
TEST(RenameDialogPictures, Pictures) {
  // WhyNoPictures gives an empty text when pictures can be taken. Its first character decides, and
  // the text itself becomes the skip message.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  scan_test::EnsureSources();
  RegisterFileSystemRootOperations();
  test::TTempDir settings{"kiv-pictures-options"};
  auto options = Make<TGlobalOptions>(
      TGlobalOptionsConfig::Create(settings.File("GlobalOptions.xml"), TSaveBeforeDestroy::sbdNever, 0, false));
  test::TTempDir folder{"holiday"};
  std::vector<std::string> paths;
  for (const char* name : {"IMG_0412.JPG", "IMG_0413.JPG", "IMG_0415.JPG", "IMG_0420.JPG", "beach at dusk.jpg",
                           "Notes from the trip.txt", "route.gpx", "IMG_0421.JPG"}) {
    std::ofstream(folder.File(name)) << name;
    paths.push_back(folder.File(name));
  }
  // This file is on disk but not in the list, and it causes the refused item. IMG_0420.JPG is
  // fourth in the list, so the three rules turn it into "holiday 0420.JPG", "holiday 0420.jpg" and
  // then "holiday 042004.jpg", the name taken here.
  std::ofstream(folder.File("holiday 042004.jpg")) << "taken";
  kiv::testing::TDialogRecorder dialogs;
  TRenamerDialog dialog;
  dialog.resize(1240, 660);
  dialog.show();
  Settle(300);
  dialog.LoadPaths(paths);
  dialog.EditSearchFor->setText("IMG_");
  dialog.EditReplaceWith->setText("holiday ");
  // Typing above has already made rule 0. Each AddRule puts a new rule into the editor, so the
  // controls set after it belong to that rule.
  dialog.AddRule(TRenamingType::UpperLowerCaseRule);
  dialog.RadioButtonLowerCase->setChecked(true);
  dialog.RadioButtonExtensionOnly->setChecked(true);
  dialog.AddRule(TRenamingType::SequenceRule);
  dialog.RadioButtonSerializeSuffix->setChecked(true);
  dialog.CheckBoxPadToLength->setChecked(true);
  dialog.SpinEditPadToLength->setValue(2);
  dialog.EditRule(dialog.Rules()[2]);
  // The picture has to wait for the preview, or the rows could still show names from before the
  // last edit.
  ASSERT_TRUE(dialog.WaitForPreview());
  SavePicture(dialog, "bulk-rename-serialize.png");
  dialog.EditRule(dialog.Rules()[0]);
  dialog.ShowNormalPage();
  ASSERT_TRUE(dialog.WaitForPreview());
  SavePicture(dialog, "bulk-rename.png");
  dialog.ExecuteRename();
  ASSERT_TRUE(dialog.WaitForPreview());
  SavePicture(dialog, "bulk-rename-run.png");
  dialog.close();
}

} // namespace
} // namespace kiv
