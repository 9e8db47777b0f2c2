// The command-line form of a file operation: the keys the scheduler writes into a task and the
// scheduler and the search window read back, so that an operation can run unattended. Keys are
// written "-NAME" (the program's switch form) and matched ignoring case.
#pragma once

#include "lib/settings/Kiv.CommandLineParser.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TFileOperationCommandKeys {
public:
  TFileOperationCommandKeys() = delete;

  // "-ZIP" keeps the originals unless "-REMOVEAFTERZIP" asks for their removal.
  static constexpr std::array<const char*, 15> Keys = {
      "MOVETO", "COPYTO", "MOVE", "COPY", "DELETE", "RECYCLE", "ZIP", "EXECUTE",
      "IFEXISTS", "PRESERVEDIRLEVEL", "OPERATIONFLAGS", "OPERATIONLOG", "UNDOSCRIPT", "ENC", "REMOVEAFTERZIP"};

  // Fills pOptions from the keys of pCommandLine. "-MOVETO" and "-COPYTO" take the last used
  // options (pLastUsed) with only the operation and the destination replaced; what they inherit
  // is written to the debug log. False, with a NoOperation record, when "-MOVETO" names an
  // existing file that is no ZIP file: only "-EXECUTE" runs a program. A sealed password this
  // user cannot open raises EOSError, unless pKeepSealed keeps it sealed (an editor of the task).
  static bool AssignFromCommandLineString(TFileOperationOptions& pOptions, std::string_view pCommandLine,
                                          const TFileOperationOptions& pLastUsed, bool pKeepSealed = false);
  // The same from the words of a command line as the program got them (no quoting to undo).
  static bool AssignFromArguments(TFileOperationOptions& pOptions, const std::vector<std::string>& pArguments,
                                  const TFileOperationOptions& pLastUsed, bool pKeepSealed = false);
  // The keys of the record; a URL password is always written sealed, followed by "-ENC".
  static std::string ToCommandLineString(const TFileOperationOptions& pOptions);
  // True for "-" or "--" and one of the 15 keys; pValueExpected is left alone otherwise.
  static bool HandlesCmdParameter(std::string_view pParameter, TValueExpected& pValueExpected);

  // "Move to: "D:\Archive", [Keep existing files, ...]".
  static std::string ToHumanReadableString(const TFileOperationOptions& pOptions);
  // The destination without the password of a URL (and without its user name unless asked).
  static std::string GetDestinationForLog(const TFileOperationOptions& pOptions, bool pShowUserName);

  static std::string FlagName(TFileOperationFlag pFlag);
  static std::string FlagCaption(TFileOperationFlag pFlag);
  static std::string CollisionName(TFileCollisionBehavior pBehavior);
  static std::string CollisionCaption(TFileCollisionBehavior pBehavior);
  // False for a name that is none of the five behaviours.
  static bool TryParseCollision(std::string_view pName, TFileCollisionBehavior& pBehavior);
};

} // namespace kiv
