// The value record of one file operation: what is done, where to, what happens when a target
// exists, how much of the source folders is kept, the extras and the log and undo files. The
// dialogs fill it, the options keep the last one used, the engine copies it into its work items.
#pragma once

#include "lib/io/Kiv.IO.Files.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/core/Kiv.RTTIUtils.h"

#include <cstdint>
#include <string>

namespace kiv {

enum class TFileOperationFlag : uint8_t {
  PreservePermissions, DeleteEmptyFolders, CreateShortCuts, CreateLinks, KeepAfterZip, PreserveTimestamps
};
using TFileOperationFlags = TSet<TFileOperationFlag>;

enum class TFileCollisionBehavior : uint8_t {
  KeepExisting, RenameExisting, ReplaceExisting, ReplaceOlderExisting, RenameNewIfExisting
};

struct TFileOperationOptions {
  // Source folders of a move that are deleted once empty; filled while the operation runs.
  THierarchicalObjects FoldersToDelete;
  // A path or a URL; "Recycle Bin" stands for the recycle bin.
  std::string Destination;
  Ref<IHierarchicalRoot> DestinationRoot;
  TFileOperationType OperationType = TFileOperationType::MoveOperation;
  TFileOperationFlags Flags;
  bool ExtendedProtocols = false;
  TFileCollisionBehavior CollisionBehavior = TFileCollisionBehavior::KeepExisting;
  bool LockIsNeeded = false;
  // Trailing folder levels of a source kept below the destination; -1 lets each source decide.
  int32_t PreserveDirLevel = 0;
  bool CreateLogFile = false;
  bool CreateUndoScript = false;
  bool UseSymLinksForOtherDrives = false;
  TLinkType DeduplicationLinkType = TLinkType::ltHardLink;
  std::string DeduplicationRefDrive;
  // A duplicate whose owner, group or mode differs from the kept file's is replaced too (it then
  // takes the kept file's); otherwise it stays as it is.
  bool DeduplicationAllowDifferentOwnership = false;
  // May hold environment variables and "%DATE%", "%TIME%", "%MYDOCUMENTS%".
  std::string LogFileName;
  std::string UndoScriptName;
  // The remote folder a ZIP file built in a temporary folder is moved to.
  std::string OriginalDestination;

  // Sets the given values and clears root, log, undo script and deduplication settings;
  // FoldersToDelete, ExtendedProtocols and LockIsNeeded keep what the record held.
  TFileOperationOptions& Create(const std::string& pDestination, TFileOperationType pOperationType,
                                TFileOperationFlags pFlags, TFileCollisionBehavior pCollisionBehaviour,
                                int32_t pPreserveDirLevel);
  static TFileOperationOptions NoOperation();
  // Shortcuts, else links of the kind the system picks, else none.
  TLinkType GetLinkType() const;

  // The form kept in the option file: a password inside a URL destination is stored enciphered
  // there, never in the clear; FromStoredForm opens it again (an older file's clear password is
  // taken as it is).
  TFileOperationOptions ToStoredForm() const;
  static TFileOperationOptions FromStoredForm(const TFileOperationOptions& pStored);
  // The URL with its password (if any) sealed with the user's key, and opened again. Opening
  // raises EOSError when the sealed text is not this user's; a clear password stays as it is,
  // and a sealed one is not sealed again.
  static std::string SealUrlPassword(const std::string& pUrl);
  static std::string OpenUrlPassword(const std::string& pUrl);
  static bool HasSealedUrlPassword(const std::string& pUrl);
  // The URL without its password, and without the user name unless pKeepUserName; other text
  // unchanged.
  static std::string StripUrlCredentials(const std::string& pUrl, bool pKeepUserName);

  bool operator==(const TFileOperationOptions&) const = default;

  // The stored fields; the two object fields belong to one run and are not stored.
  static void DeclareFields(TRttiRecordBuilder<TFileOperationOptions>& b);
};

} // namespace kiv
