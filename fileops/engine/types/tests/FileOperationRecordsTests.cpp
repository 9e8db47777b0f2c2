/*
 * Checks the value records of the file operations and of the bulk renamer in memory, without
 * touching a file. The first test refills a used options record, the second derives the link type
 * from the flags, and the third runs each rule builder and the scope captions. Each test makes its
 * own records, so they can run in any order.
 */
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.RenamingRules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kiv;

TEST(FileOperationOptions, CreateKeepsRunFieldsAndResetsTheRest) {
  TFileOperationOptions o;
  // Values that differ from the defaults go in first, so that a field Create clears can be told
  // from one it leaves alone.
  o.ExtendedProtocols = true;
  o.LockIsNeeded = true;
  o.CreateLogFile = true;
  o.LogFileName = "/tmp/log.txt";
  o.UndoScriptName = "undo.sh";
  o.OriginalDestination = "sftp://host/dir";
  o.DeduplicationRefDrive = "/mnt/a";
  o.UseSymLinksForOtherDrives = true;
  o.DeduplicationAllowDifferentOwnership = true;
  o.Create("/srv/archive", TFileOperationType::CopyOperation, {TFileOperationFlag::PreserveTimestamps},
           TFileCollisionBehavior::RenameExisting, 2);
  EXPECT_EQ(o.Destination, "/srv/archive");
  EXPECT_EQ(o.OperationType, TFileOperationType::CopyOperation);
  EXPECT_EQ(o.Flags, TFileOperationFlags{TFileOperationFlag::PreserveTimestamps});
  EXPECT_EQ(o.CollisionBehavior, TFileCollisionBehavior::RenameExisting);
  EXPECT_EQ(o.PreserveDirLevel, 2);
  EXPECT_FALSE(o.CreateLogFile);
  EXPECT_EQ(o.LogFileName, "");
  EXPECT_EQ(o.UndoScriptName, "");
  EXPECT_EQ(o.OriginalDestination, "");
  EXPECT_EQ(o.DeduplicationRefDrive, "");
  EXPECT_FALSE(o.UseSymLinksForOtherDrives);
  EXPECT_FALSE(o.DeduplicationAllowDifferentOwnership);
  // A fresh record holds ltHardLink here, so ltNone shows that Create sets the field itself and
  // does not just restore the defaults.
  EXPECT_EQ(o.DeduplicationLinkType, TLinkType::ltNone);
  // Both are false in a fresh record, so true can only be what was set before the call.
  EXPECT_TRUE(o.ExtendedProtocols);
  EXPECT_TRUE(o.LockIsNeeded);

  TFileOperationOptions none = TFileOperationOptions::NoOperation();
  // The default type is MoveOperation, so a merely default-constructed record would fail here.
  EXPECT_EQ(none.OperationType, TFileOperationType::NoOperation);
  EXPECT_EQ(none.Destination, "");
  EXPECT_EQ(none.PreserveDirLevel, 0);
}

TEST(FileOperationOptions, LinkTypeFollowsTheFlags) {
  using enum TFileOperationFlag;
  struct TCase {
    TFileOperationFlags Flags;
    TLinkType Expected;
  };
  // With both link flags set the shortcut wins, CreateLinks alone leaves the kind to the system,
  // and flags that have nothing to do with links give none.
  for (const auto& c : std::vector<TCase>{{{}, TLinkType::ltNone},
                                          {{CreateLinks}, TLinkType::ltAuto},
                                          {{CreateShortCuts}, TLinkType::ltShortCut},
                                          {{CreateShortCuts, CreateLinks}, TLinkType::ltShortCut},
                                          {{PreservePermissions, KeepAfterZip}, TLinkType::ltNone}}) {
    TFileOperationOptions o;
    o.Flags = c.Flags;
    // The mask is printed on failure to tell which row broke, as EXPECT_EQ lets the loop go on.
    EXPECT_EQ(o.GetLinkType(), c.Expected) << c.Flags.Mask();
  }
}

TEST(RenamingConfiguration, BuildersFillTheirRuleType) {
  using enum TRenamingScope;
  auto replace = TRenamingConfiguration::CreateReplaceRuleConfiguration("a", "b", ExtensionOnly, true, false);
  EXPECT_EQ(replace.RenamingType, TRenamingType::ReplaceRule);
  EXPECT_EQ(replace.RemoveString, "a");
  EXPECT_EQ(replace.InsertString, "b");
  EXPECT_EQ(replace.Scope, ExtensionOnly);
  EXPECT_TRUE(replace.UseRegex);
  // False is also the default; the sequence rule below passes true and so shows that the argument
  // arrives.
  EXPECT_FALSE(replace.Active);

  auto sequence = TRenamingConfiguration::CreateSequenceRuleConfiguration(-9, 3, 4, true, FileNameAndExtension, true);
  EXPECT_EQ(sequence.RenamingType, TRenamingType::SequenceRule);
  // A negative start value keeps its sign in the text.
  EXPECT_EQ(sequence.InsertString, "-9");
  EXPECT_EQ(sequence.Position, 3);
  EXPECT_EQ(sequence.Length, 4);
  EXPECT_TRUE(sequence.UsePositionFromLeft);
  EXPECT_TRUE(sequence.Active);

  auto deletion = TRenamingConfiguration::CreateDeletionRuleConfiguration("x;y", 2, 5, false, FileNameOnly, false, true);
  EXPECT_EQ(deletion.RenamingType, TRenamingType::DeleteRule);
  EXPECT_EQ(deletion.RemoveString, "x;y");
  EXPECT_EQ(deletion.Position, 2);
  EXPECT_EQ(deletion.Length, 5);
  EXPECT_FALSE(deletion.UsePositionFromLeft);

  auto insert = TRenamingConfiguration::CreateInsertRuleConfiguration("X", 1, false, FileNameOnly, true);
  EXPECT_EQ(insert.RenamingType, TRenamingType::InsertRule);
  EXPECT_EQ(insert.InsertString, "X");
  // The text to insert must not end up in the field for the text to find.
  EXPECT_EQ(insert.RemoveString, "");

  auto upper = TRenamingConfiguration::CreateUpperLowercaseRuleConfiguration(TCaseMode::FirstLetterToUpper, FileNameOnly, true);
  EXPECT_EQ(upper.RenamingType, TRenamingType::UpperLowerCaseRule);
  // FirstLetterToUpper is the third enumerator, counted from 0.
  EXPECT_EQ(upper.Mode, 2);

  // The captions pass through LoadResString, so these are the texts expected when no translation
  // applies.
  EXPECT_EQ(TRenamingScopeHelper::ToCaption(FileNameOnly), "Filename/Foldername only");
  EXPECT_EQ(TRenamingScopeHelper::ToCaption(FileNameAndExtension), "Full name");
  EXPECT_EQ(TRenamingScopeHelper::ToCaption(ExtensionOnly), "Extension only");
}
