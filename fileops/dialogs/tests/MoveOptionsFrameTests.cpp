#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "fileops/engine/Kiv.FileOperations.CommandKeys.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "fileops/dialogs/Kiv.UI.MoveOptionsFrame.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv {
namespace {

using F = TFileOperationType;
using G = TFileOperationFlag;

class MoveOptionsFrame : public ::testing::Test {
protected:
  void SetUp() override {
    fWasAdministrator = TMoveOptionsFrame::IsAdministrator;
    TMoveOptionsFrame::IsAdministrator = [] { return true; };
  }
  void TearDown() override {
    TMoveOptionsFrame::IsAdministrator = fWasAdministrator;
    TMoveOptionsFrame::SetBrowser(nullptr);
  }
  static TFileOperationOptions Record(F pType, TFileOperationFlags pFlags, const std::string& pDestination = "/srv/archive") {
    TFileOperationOptions o;
    o.OperationType = pType;
    o.Flags = pFlags;
    o.Destination = pDestination;
    o.CollisionBehavior = TFileCollisionBehavior::ReplaceOlderExisting;
    o.PreserveDirLevel = 2;
    o.LogFileName = "/var/log/moves.csv";
    o.CreateLogFile = true;
    o.UndoScriptName = "/tmp/undo.sh";
    o.CreateUndoScript = true;
    return o;
  }
  std::function<bool()> fWasAdministrator;
};

TEST_F(MoveOptionsFrame, RecordsComeBackAsTheyWereShown) {
  const TFileOperationOptions cases[] = {
      Record(F::MoveOperation, {G::DeleteEmptyFolders, G::PreservePermissions, G::PreserveTimestamps}),
      Record(F::MoveOperation, {G::CreateShortCuts, G::PreserveTimestamps}),
      Record(F::MoveOperation, {G::CreateLinks}),
      Record(F::CopyOperation, {G::PreservePermissions}),
      Record(F::ZipOperation, {G::KeepAfterZip}, "/srv/old.zip"),
      Record(F::DeleteOperation, {G::DeleteEmptyFolders}),
      Record(F::DeleteNoUndoOperation, {}),
      Record(F::ExecOperation, {}, "/usr/bin/md5sum"),
  };
  for (const TFileOperationOptions& c : cases) {
    TMoveOptionsFrame frame;
    frame.Apply(c);
    TFileOperationOptions back;
    frame.AssignTo(back);
    const std::string what = TFileOperationCommandKeys::ToHumanReadableString(c);
    EXPECT_EQ(back.OperationType, c.OperationType) << what;
    EXPECT_EQ(back.Flags, c.Flags) << what;
    EXPECT_EQ(back.CollisionBehavior, c.CollisionBehavior) << what;
    EXPECT_EQ(back.PreserveDirLevel, c.PreserveDirLevel) << what;
    EXPECT_EQ(back.LogFileName, c.LogFileName) << what;
    EXPECT_TRUE(back.CreateLogFile) << what;
    EXPECT_EQ(back.UndoScriptName, c.UndoScriptName) << what;
    if (c.OperationType != F::DeleteOperation && c.OperationType != F::DeleteNoUndoOperation) {
      EXPECT_EQ(back.Destination, c.Destination) << what;
    }
  }
  TMoveOptionsFrame frame;
  TFileOperationOptions odd = Record(F::CopyOperation, {});
  odd.CollisionBehavior = TFileCollisionBehavior::RenameNewIfExisting;
  odd.PreserveDirLevel = -1;
  odd.CreateLogFile = false;
  frame.Apply(odd);
  EXPECT_FALSE(frame.PreserveDirStructureCheckBox()->isChecked());
  TFileOperationOptions back;
  frame.AssignTo(back);
  EXPECT_EQ(back.CollisionBehavior, TFileCollisionBehavior::RenameNewIfExisting);
  EXPECT_EQ(back.PreserveDirLevel, -1);
  EXPECT_FALSE(back.CreateLogFile);
}

// A scheduled task's editor shows the last used record (a move, say) and the user switches to
// zip: the originals stay unless the user unticks the box; a zip record keeps its own choice.
TEST_F(MoveOptionsFrame, SwitchingToZipKeepsTheOriginalsUnlessTheRecordOrTheUserSaysOtherwise) {
  TFileOperationOptions move;
  move.Create("/srv/moved", F::MoveOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TMoveOptionsFrame frame;
  frame.Apply(move);
  frame.SetMoveType(F::ZipOperation);
  EXPECT_TRUE(frame.KeepOriginalItemsAfterZip());
  TFileOperationOptions back;
  frame.AssignTo(back);
  EXPECT_TRUE(back.Flags.Contains(G::KeepAfterZip));
  TFileOperationOptions zip;
  zip.Create("/srv/old.zip", F::ZipOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TMoveOptionsFrame editor;
  editor.Apply(zip);
  EXPECT_FALSE(editor.KeepOriginalItemsAfterZip());
  // Unticked by the user, it stays so across a change of the operation.
  frame.ZipKeepCheckBox()->click();
  frame.SetMoveType(F::CopyOperation);
  frame.SetMoveType(F::ZipOperation);
  EXPECT_FALSE(frame.KeepOriginalItemsAfterZip());
}

TEST_F(MoveOptionsFrame, OperationsThatHaveNoButtonAreRefused) {
  TMoveOptionsFrame frame;
  EXPECT_THROW(frame.MoveType(), EUnknownEnumException);
  EXPECT_THROW(frame.SetMoveType(F::Deduplicate), EUnknownEnumException);
  EXPECT_THROW(frame.SetMoveLeaveLinkType(static_cast<TLinkType>(5)), EUnknownEnumException);
  frame.SetMoveType(F::NoOperation);
  EXPECT_EQ(frame.MoveType(), F::NoOperation);
  EXPECT_FALSE(frame.DestinationPathNeeded());
}

TEST_F(MoveOptionsFrame, RowsFollowTheOperation) {
  TMoveOptionsFrame frame;
  frame.SetMoveType(F::MoveOperation);
  frame.SetDeleteEmptyFoldersAfterMove(true);
  frame.LeaveShortcutCheckbox()->setChecked(true);
  EXPECT_FALSE(frame.DeleteEmptyFoldersCheckBox()->isChecked());
  EXPECT_FALSE(frame.DeleteEmptyFoldersCheckBox()->isEnabled());

  frame.SetMoveType(F::ZipOperation);
  frame.SetDeleteEmptyFoldersAfterMove(true);
  frame.ZipKeepCheckBox()->setChecked(true);
  EXPECT_FALSE(frame.DeleteEmptyFoldersCheckBox()->isEnabled());
  EXPECT_TRUE(frame.DeleteEmptyFoldersCheckBox()->isChecked());
  EXPECT_TRUE(frame.MoveFlags().Contains(G::DeleteEmptyFolders));
  EXPECT_TRUE(frame.LeaveShortcutCheckbox()->parentWidget()->isHidden());
  frame.LeaveShortcutCheckbox()->setChecked(false);
  EXPECT_EQ(frame.MoveLeaveLinkType(), TLinkType::ltNone);

  // Timestamps are read from their box also while it is hidden.
  frame.SetPreserveTimestamps(true);
  EXPECT_TRUE(frame.PreserveTimeStampsCheckbox()->isHidden());
  EXPECT_TRUE(frame.MoveFlags().Contains(G::PreserveTimestamps));

  TMoveOptionsFrame::IsAdministrator = [] { return false; };
  frame.SetMoveType(F::CopyOperation);
  frame.SetPreservePermissions(true);
  EXPECT_FALSE(frame.PreservePermissionsCheckBox()->isEnabled());
  EXPECT_EQ(frame.PreservePermissionsCheckBox()->text(), "&Preserve permissions of the original items (root only)");
  EXPECT_FALSE(frame.MoveFlags().Contains(G::PreservePermissions));
}

TEST_F(MoveOptionsFrame, APasswordIsNeverShownAndLeavesOnlyEnciphered) {
  TMoveOptionsFrame frame;
  frame.SetMoveType(F::MoveOperation);
  TMoveOptionsFrame::SetBrowser([](const TURL&) { return TURL::Create("ssh://backup:s3cret@nas.local/srv/old"); });
  frame.PathEditButtonClick();
  EXPECT_EQ(frame.PathEdit()->text().toStdString().find("s3cret"), std::string::npos) << frame.PathEdit()->text().toStdString();
  EXPECT_EQ(frame.PathEdit()->text().toStdString().find("backup"), std::string::npos);
  const std::string kept = frame.MovePath();
  EXPECT_EQ(kept.find("s3cret"), std::string::npos) << kept;
  EXPECT_NE(kept.find("backup"), std::string::npos) << kept;
  // The enciphered form goes back in unchanged.
  TMoveOptionsFrame other;
  other.SetMoveType(F::MoveOperation);
  other.SetMovePath(kept);
  TFileOperationOptions record;
  other.AssignTo(record);
  EXPECT_NE(record.Destination.find("s3cret"), std::string::npos);
  const std::string line = TFileOperationCommandKeys::ToCommandLineString(record);
  EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  EXPECT_NE(line.find("-ENC"), std::string::npos) << line;
  EXPECT_EQ(record.ToStoredForm().Destination.find("s3cret"), std::string::npos);
  // Typing replaces the URL, credentials and all.
  frame.PathEdit()->setText("/srv/plain");
  emit frame.PathEdit()->textEdited(frame.PathEdit()->text());
  EXPECT_EQ(frame.MovePath(), "/srv/plain");
  frame.AssignTo(record);
  EXPECT_EQ(record.Destination, "/srv/plain");
}

TEST_F(MoveOptionsFrame, BrowsingAZipKeepsOnlyAZipName) {
  struct TCase {
    const char* Before;
    const char* Chosen;
    const char* After;
  };
  const TCase cases[] = {{"/srv/old/Keep.ZIP", "/mnt/new", "/mnt/new/Keep.ZIP"},
                         {"/srv/old/archive.tar", "/mnt/new/", "/mnt/new/Archive.zip"}};
  for (const TCase& c : cases) {
    TMoveOptionsFrame frame;
    frame.SetMoveType(F::ZipOperation);
    frame.SetMovePath(c.Before);
    const std::string chosen = c.Chosen;
    TMoveOptionsFrame::SetBrowser([chosen](const TURL&) {
      TURL url;
      url.Assign(chosen);
      return url;
    });
    frame.PathEditButtonClick();
    EXPECT_EQ(frame.MovePath(), c.After);
  }
  TMoveOptionsFrame frame;
  frame.SetMoveType(F::MoveOperation);
  frame.SetMovePath("/keep");
  TMoveOptionsFrame::SetBrowser([](const TURL&) { return TURL::Empty(); });
  frame.PathEditButtonClick();
  EXPECT_EQ(frame.MovePath(), "/keep");
}

TEST_F(MoveOptionsFrame, UrlDestinationsNameWhatTheyCannotHonour) {
  struct TCase {
    const char* Destination;
    bool Timestamps, Undo;
    const char* Title;  // empty: no question
  };
  const TCase cases[] = {
      {"/srv/local", true, true, ""},
      {"sharepoint://tenant.example/sites/x", true, false,
       "The following options require specific privileges and won't be taken into account if they are missing:"},
      {"sharepoint://tenant.example/sites/x", true, true,
       "The following options are not supported and won't be taken into account when executing the operation:"},
      {"ssh://nas.local/srv", false, false, ""},
  };
  for (const TCase& c : cases) {
    testing::TDialogRecorder dialogs;
    dialogs->Answer = 101;
    TMoveOptionsFrame frame;
    frame.SetMoveType(F::CopyOperation);
    frame.SetMovePath(c.Destination);
    frame.SetPreserveTimestamps(c.Timestamps);
    frame.UndoScriptCheckBox()->setChecked(c.Undo);
    const bool goOn = frame.VerifyOperationSettings();
    if (std::string(c.Title).empty()) {
      EXPECT_TRUE(goOn) << c.Destination;
      EXPECT_TRUE(dialogs->Shown.empty()) << c.Destination;
    } else {
      EXPECT_FALSE(goOn) << c.Destination;
      ASSERT_EQ(dialogs->Shown.size(), 1u);
      EXPECT_EQ(dialogs->Shown[0].substr(0, dialogs->Shown[0].find('|')), c.Title);
    }
  }
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

TEST_F(MoveOptionsFrame, MovesAndZipsRememberTheirDestinationCopiesDoNot) {
  // A file of its own each time: what one run remembers must not meet the next.
  test::TTempDir settings{"kiv-options"};
  auto options = Make<TKivGlobalOptions>(
      nullptr, TGlobalOptionsConfig::Create(settings.File("MoveFrameOptions.xml"), TSaveBeforeDestroy::sbdNever, 0, false));
  ASSERT_EQ(TKivGlobalOptions::Instance().Get(), options.Get());
  TMoveOptionsFrame frame;
  frame.SetMoveType(F::CopyOperation);
  // Nothing chosen yet: the user's home folder, never the temporary folder.
  EXPECT_EQ(frame.MovePath(), TMoveOptionsFrame::DefaultMoveFolder());
  EXPECT_FALSE(TextStartsWith(frame.MovePath(), TMoveOptionsFrame::TemporaryFolder())) << frame.MovePath();
  EXPECT_EQ(frame.MovePath().find("//"), std::string::npos) << frame.MovePath();
  frame.PathEdit()->setText("/srv/copies");
  frame.PathEditExit();
  EXPECT_EQ(options->ReadString("MovePath", "none"), "none");
  frame.SetMoveType(F::MoveOperation);
  frame.PathEdit()->setText("/srv/moved");
  frame.PathEditExit();
  frame.SetMoveType(F::ZipOperation);
  EXPECT_EQ(frame.MovePath(), TMoveOptionsFrame::DefaultMoveFolder() + "/Archive.zip");
  frame.PathEdit()->setText("/srv/old.zip");
  frame.PathEditExit();
  TMoveOptionsFrame next;
  next.SetMoveType(F::CopyOperation);
  EXPECT_EQ(next.MovePath(), "/srv/moved");
  next.SetMoveType(F::ZipOperation);
  EXPECT_EQ(next.MovePath(), "/srv/old.zip");
}

} // namespace
} // namespace kiv
