/*
 * Turns a file operation record into command-line keys and back, and into one line of text for
 * people and the debug log. Reading ends in AssignFromArguments, which first tries -COPYTO and
 * -MOVETO on top of the last used record and otherwise builds a record from the single keys.
 * Writing compares nothing but takes its names from FlagName and CollisionName, the same functions
 * the reader matches against, so both directions share one spelling. Destinations are opened,
 * expanded and made canonical on the way in and sealed on the way out. No state is kept between
 * calls.
 */
#include "fileops/engine/Kiv.FileOperations.CommandKeys.h"

#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <charconv>
#include <vector>

namespace kiv {

namespace {

using F = TFileOperationFlag;
using C = TFileCollisionBehavior;
using T = TFileOperationType;
using TTokens = std::vector<std::string>;

// Compared ignoring case. As the value of -MOVETO this text selects a delete operation instead of
// a folder of that name.
constexpr const char* kRecycleBin = "Recycle Bin";
// Reader, writer and readable text all walk this table, so a flag left out of it is neither parsed
// nor written. Its order is the order of the names in the output.
constexpr F kFlags[] = {F::PreservePermissions, F::DeleteEmptyFolders, F::CreateShortCuts,
                        F::CreateLinks,         F::KeepAfterZip,       F::PreserveTimestamps};
// The behaviours TryParseCollision can recognise; a new one has to be added here as well as in
// CollisionName.
constexpr C kCollisions[] = {C::KeepExisting, C::RenameExisting, C::ReplaceExisting, C::ReplaceOlderExisting,
                             C::RenameNewIfExisting};

// Compares byte by byte after a length check. The casts matter because std::tolower is undefined
// for negative char values, which bytes of UTF-8 text can be.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Unquote(std::string pText) {
  // Removes one surrounding pair. The size check keeps a lone quote character, which is both front
  // and back, from being taken for a pair.
  if (pText.size() >= 2 && pText.front() == '"' && pText.back() == '"') return pText.substr(1, pText.size() - 2);
  return pText;
}

// Callers treat an empty result as "key not given".
std::string ValueOf(const TTokens& pTokens, const char* pKey) {
  return Unquote(TKivCommandLineSwitches::FindPathAfterSwitch(pKey, pTokens));
}

bool HasKey(const TTokens& pTokens, const char* pKey) { return TKivCommandLineSwitches::FindSwitch(pKey, pTokens); }

// A destination as the keys give it: the sealed password opened, placeholders expanded and the
// path made canonical. A password this user cannot open raises EOSError, or stays sealed when
// pKeepSealed.
std::string DestinationValue(const TTokens& pTokens, const char* pKey, bool pKeepSealed) {
  std::string value = ValueOf(pTokens, pKey);
  // -ENC has no position of its own: it applies to whichever destination key is being read from
  // these tokens.
  if (HasKey(pTokens, "ENC")) {
    try {
      value = TFileOperationOptions::OpenUrlPassword(value);
    } catch (const EOSError&) {
      if (!pKeepSealed) throw;
    }
  }
  // The bin's name has to come back unchanged, because the caller compares it with kRecycleBin
  // again; made canonical, it could become an ordinary path.
  if (value.empty() || SameTextAscii(value, kRecycleBin)) return value;
  value = ExpandEnvironmentStringsEx(value);
  // A URL is not a file system path, so it gets its placeholders expanded but skips MakeCanonic.
  if (value.find("://") != std::string::npos) return value;
  return TPath::MakeCanonic(value);
}

bool IsZipName(const std::string& pPath) { return TFile::HasExtension(pPath, ".zip"); }

// "Old.zip" becomes "Old2024-05-31_17-45-09.zip" when the program was started with "-DATE".
std::string WithDateStamp(const std::string& pZip) {
  // Looks the switch up without a token list, unlike HasKey, so a -DATE inside the text being
  // parsed is not what counts here.
  if (!TKivCommandLineSwitches::FindSwitch("DATE")) return pZip;
  std::string extension = TPath::ExtractFileExtension(pZip, 32);
  // The stamp goes between stem and extension: for "Old.zip" the extension has 4 of 7 characters,
  // so the first 3, "Old", are kept in front of it.
  return pZip.substr(0, pZip.size() - extension.size()) + TDateUtils::GetPrefixByDateTime(Now()) +
         extension;
}

std::string Quoted(const std::string& pValue) {
  // An empty value is still written, as two quotes, so that the key is followed by a word and does
  // not take the next key for its value.
  return pValue.empty() ? std::string("\"\"") : TKivCommandLineSwitches::Quote(pValue);
}

// The runner hands the values on unquoted: a relative path that starts with "-" would be read as
// a switch, one in quotes would lose them.
std::string PathValue(const std::string& pPath) {
  // "-old/a" becomes "./-old/a", which names the same file but no longer begins like a switch.
  return pPath.starts_with('-') || pPath.starts_with('"') ? "./" + pPath : pPath;
}

// Each key brings its own leading space, so a non-empty result of ToCommandLineString begins with
// a space.
void AppendKey(std::string& pLine, const char* pKey) {
  pLine += " -";
  pLine += pKey;
}

void AppendKey(std::string& pLine, const char* pKey, const std::string& pValue) {
  AppendKey(pLine, pKey);
  pLine += " " + Quoted(pValue);
}

} // namespace

// These names are the stored form inside -OPERATIONFLAGS. Changing one makes lines written earlier
// lose that flag when they are read, since unknown names are dropped.
std::string TFileOperationCommandKeys::FlagName(F pFlag) {
  switch (pFlag) {
  case F::PreservePermissions: return "PreservePermissions";
  case F::DeleteEmptyFolders: return "DeleteEmptyFolders";
  case F::CreateShortCuts: return "CreateShortCuts";
  case F::CreateLinks: return "CreateLinks";
  case F::KeepAfterZip: return "KeepAfterZip";
  case F::PreserveTimestamps: return "PreserveTimestamps";
  }
  // Reached just for a value outside the enumeration. The switch has no default, so compilers can
  // warn when a new flag lacks a case.
  return {};
}

// Text for people, used by ToHumanReadableString; it is not parsed back, so it can be reworded
// without affecting stored lines.
std::string TFileOperationCommandKeys::FlagCaption(F pFlag) {
  switch (pFlag) {
  case F::PreservePermissions: return "Preserve Permissions";
  case F::DeleteEmptyFolders: return "Delete empty folders";
  case F::CreateShortCuts: return "Create shortcuts";
  case F::CreateLinks: return "Create links";
  case F::KeepAfterZip: return "Keep original files after zip";
  case F::PreserveTimestamps: return "Preserve timestamps";
  }
  return {};
}

// The stored form for -IFEXISTS, matched ignoring case by TryParseCollision.
std::string TFileOperationCommandKeys::CollisionName(C pBehavior) {
  switch (pBehavior) {
  case C::KeepExisting: return "KeepExisting";
  case C::RenameExisting: return "RenameExisting";
  case C::ReplaceExisting: return "ReplaceExisting";
  case C::ReplaceOlderExisting: return "ReplaceOlderExisting";
  case C::RenameNewIfExisting: return "RenameNewIfExisting";
  }
  return {};
}

std::string TFileOperationCommandKeys::CollisionCaption(C pBehavior) {
  switch (pBehavior) {
  case C::KeepExisting: return "Keep existing files";
  case C::RenameExisting: return "Rename existing files";
  case C::ReplaceExisting: return "Replace existing files";
  case C::ReplaceOlderExisting: return "Replace older existing files";
  case C::RenameNewIfExisting: return "Rename existing new files";
  }
  return {};
}

// Leaves pBehavior untouched on failure. AssignFromArguments relies on this to keep its preset
// KeepExisting after an unknown name.
bool TFileOperationCommandKeys::TryParseCollision(std::string_view pName, C& pBehavior) {
  for (C behavior : kCollisions)
    if (SameTextAscii(pName, CollisionName(behavior))) {
      pBehavior = behavior;
      return true;
    }
  return false;
}

bool TFileOperationCommandKeys::AssignFromCommandLineString(TFileOperationOptions& pOptions,
                                                            std::string_view pCommandLine,
                                                            const TFileOperationOptions& pLastUsed, bool pKeepSealed) {
  // The tokens of this text only: an empty text must not fall back to the process's arguments.
  return AssignFromArguments(pOptions, TKivCommandLineSwitches::Tokenize(pCommandLine, true), pLastUsed, pKeepSealed);
}

// Works in two stages. -COPYTO and -MOVETO are looked at first and, if one yields an operation,
// return at once with the inherited options. Otherwise the single keys are read in a fixed order
// in which a later check overrides an earlier one, whatever their order on the line: MOVE, COPY,
// EXECUTE, ZIP, RECYCLE, DELETE. So "-ZIP /b.zip -MOVE /a" gives a zip operation to /b.zip. With
// no operation key the result is true and the record is created with NoOperation.
bool TFileOperationCommandKeys::AssignFromArguments(TFileOperationOptions& pOptions, const TTokens& pArguments,
                                                    const TFileOperationOptions& pLastUsed, bool pKeepSealed) {
  // Works on a copy because empty words are removed, and pArguments belongs to the caller.
  TTokens tokens = pArguments;
  std::erase_if(tokens, [](const std::string& pToken) { return pToken.empty(); });
  T operation = T::NoOperation;
  std::string destination;

  if (std::string value = DestinationValue(tokens, "COPYTO", pKeepSealed); !value.empty()) {
    destination = value;
    operation = T::CopyOperation;
  }
  // Read after -COPYTO, so -MOVETO wins when both are given.
  if (std::string value = DestinationValue(tokens, "MOVETO", pKeepSealed); !value.empty()) {
    destination = value;
    // The order of these tests matters: the ZIP test comes before the test for an existing file,
    // so an archive that already exists is accepted as a target and not refused.
    if (SameTextAscii(value, kRecycleBin)) {
      operation = T::DeleteOperation;
    } else if (IsZipName(value)) {
      operation = T::ZipOperation;
      destination = WithDateStamp(value);
    } else if (TFile::Exists(value)) {
      TDebug::Log("TFileOperationOptions: -MOVETO onto the existing file \"" + value +
                  "\" refused; only -EXECUTE runs a program.");
      // Overwrites the whole record, so a caller that ignores the result does not go on with an
      // operation left in pOptions.
      pOptions = TFileOperationOptions::NoOperation();
      return false;
    } else {
      operation = T::MoveOperation;
    }
  }
  if (operation != T::NoOperation) {
    // The whole record is copied first and the two fields replaced after it. Keys such as
    // -IFEXISTS or -OPERATIONFLAGS on the same line have no effect here, because the function
    // returns before reading them.
    pOptions = pLastUsed;
    pOptions.OperationType = operation;
    pOptions.Destination = destination;
    TDebug::Log("TFileOperationOptions: -MOVETO/-COPYTO take the last used options: " +
                ToHumanReadableString(pOptions));
    return true;
  }

  if (std::string value = DestinationValue(tokens, "MOVE", pKeepSealed); !value.empty()) {
    destination = value;
    operation = T::MoveOperation;
  }
  if (std::string value = DestinationValue(tokens, "COPY", pKeepSealed); !value.empty()) {
    destination = value;
    operation = T::CopyOperation;
  }
  if (std::string value = DestinationValue(tokens, "EXECUTE", pKeepSealed); !value.empty()) {
    destination = value;
    operation = T::ExecOperation;
  }
  if (std::string value = DestinationValue(tokens, "ZIP", pKeepSealed); !value.empty()) {
    destination = WithDateStamp(value);
    operation = T::ZipOperation;
  }
  // These two keys take no value, so a destination found by an earlier key stays in the record
  // while the operation changes. With both given, -DELETE wins.
  if (HasKey(tokens, "RECYCLE")) operation = T::DeleteOperation;
  if (HasKey(tokens, "DELETE")) operation = T::DeleteNoUndoOperation;

  TFileOperationFlags flags;
  std::string flagList = ValueOf(tokens, "OPERATIONFLAGS");
  // For "[DeleteEmptyFolders, PreserveTimestamps]" the split gives "[DeleteEmptyFolders" and "
  // PreserveTimestamps]"; brackets are erased first and blanks trimmed after, leaving two plain
  // names. A name that matches no flag is passed over without a log entry.
  for (std::string part : ParseDelimitedText(flagList, U',', U'"')) {
    std::erase(part, '[');
    std::erase(part, ']');
    part = Trim(part);
    for (F flag : kFlags)
      if (!part.empty() && SameTextAscii(part, FlagName(flag))) flags.Include(flag);
  }

  C collision = C::KeepExisting;
  if (std::string name = ValueOf(tokens, "IFEXISTS"); !name.empty() && !TryParseCollision(name, collision))
    // The safe choice for a name this program does not know: nothing is overwritten.
    TDebug::Log("TFileOperationOptions: unknown -IFEXISTS value \"" + name + "\", keeping existing files.");

  // -1 stands for "no level given" and is what ToCommandLineString leaves out.
  int32_t level = -1;
  std::string levelText = ValueOf(tokens, "PRESERVEDIRLEVEL");
  int32_t parsed = 0;
  auto [end, error] = std::from_chars(levelText.data(), levelText.data() + levelText.size(), parsed);
  // The number must fill the whole text: "3" gives 3, while "3x" stops before the end and
  // "99999999999" reports out of range, and both leave -1.
  if (!levelText.empty() && error == std::errc() && end == levelText.data() + levelText.size()) level = parsed;

  // An archive is a copy: the originals go only when the line asks for it.
  if (operation == T::ZipOperation) {
    // Decides KeepAfterZip for archives after the flag list has been read, so it overrides
    // whatever -OPERATIONFLAGS said about that flag.
    if (HasKey(tokens, "REMOVEAFTERZIP"))
      flags.Exclude(F::KeepAfterZip);
    else
      flags.Include(F::KeepAfterZip);
  }
  pOptions.Create(destination, operation, flags, collision, level);
  // Log and undo settings are assigned after Create, so they stand whatever Create itself puts
  // into the record.
  if (std::string log = ValueOf(tokens, "OPERATIONLOG"); !log.empty()) {
    pOptions.CreateLogFile = true;
    pOptions.LogFileName = log;
  }
  if (std::string undo = ValueOf(tokens, "UNDOSCRIPT"); !undo.empty()) {
    pOptions.CreateUndoScript = true;
    pOptions.UndoScriptName = undo;
  }
  return true;
}

// Writes the single keys, not -MOVETO or -COPYTO, so reading the line back does not depend on the
// last used options. A NoOperation record gives an empty string.
std::string TFileOperationCommandKeys::ToCommandLineString(const TFileOperationOptions& pOptions) {
  std::string line;
  const T operation = pOptions.OperationType;
  if (operation == T::NoOperation) return line;
  // Stays null for the two delete operations, which write their key directly and have no
  // destination.
  const char* key = nullptr;
  switch (operation) {
  case T::MoveOperation: key = "MOVE"; break;
  case T::CopyOperation: key = "COPY"; break;
  case T::ZipOperation: key = "ZIP"; break;
  case T::ExecOperation: key = "EXECUTE"; break;
  case T::DeleteOperation: AppendKey(line, "RECYCLE"); break;
  case T::DeleteNoUndoOperation: AppendKey(line, "DELETE"); break;
  default: break;
  }
  if (key) {
    const std::string sealed = TFileOperationOptions::SealUrlPassword(pOptions.Destination);
    AppendKey(line, key, PathValue(sealed));
    // -ENC is written just when the sealed text really contains a sealed password, since the
    // reader tries to open the destination whenever it sees that key.
    if (TFileOperationOptions::HasSealedUrlPassword(sealed)) AppendKey(line, "ENC");
  }
  // The reader turns KeepAfterZip on for archives by default, so its absence has to be spelled out
  // or it would be lost on the way back.
  if (operation == T::ZipOperation && !pOptions.Flags.Contains(F::KeepAfterZip)) AppendKey(line, "REMOVEAFTERZIP");
  if (operation == T::MoveOperation || operation == T::CopyOperation || operation == T::ZipOperation) {
    AppendKey(line, "IFEXISTS", CollisionName(pOptions.CollisionBehavior));
    if (pOptions.PreserveDirLevel != -1) AppendKey(line, "PRESERVEDIRLEVEL", std::to_string(pOptions.PreserveDirLevel));
  }
  if (!pOptions.Flags.IsEmpty()) {
    std::string names;
    // Gives, for example, "[DeleteEmptyFolders,PreserveTimestamps]", in the order of kFlags.
    for (F flag : kFlags)
      if (pOptions.Flags.Contains(flag)) names += (names.empty() ? "" : ",") + FlagName(flag);
    AppendKey(line, "OPERATIONFLAGS", "[" + names + "]");
  }
  if (pOptions.CreateLogFile) AppendKey(line, "OPERATIONLOG", PathValue(pOptions.LogFileName));
  if (pOptions.CreateUndoScript) AppendKey(line, "UNDOSCRIPT", PathValue(pOptions.UndoScriptName));
  return line;
}

bool TFileOperationCommandKeys::HandlesCmdParameter(std::string_view pParameter, TValueExpected& pValueExpected) {
  if (!TKivCommandLineSwitches::StartsWithSwitchIndicator(pParameter)) return false;
  const std::string name = TKivCommandLineSwitches::RemoveSwitchIndicator(pParameter);
  for (const char* key : Keys) {
    if (!SameTextAscii(name, key)) continue;
    // A string_view makes the comparisons below compare text; with the bare const char* they would
    // compare addresses. The entry from Keys is used, not the user's spelling, so exact upper case
    // is enough.
    const std::string_view k = key;
    pValueExpected = k == "DELETE" || k == "RECYCLE" || k == "ENC" || k == "REMOVEAFTERZIP" ? TValueExpected::veNo : TValueExpected::veYes;
    return true;
  }
  return false;
}

std::string TFileOperationCommandKeys::ToHumanReadableString(const TFileOperationOptions& pOptions) {
  std::string head;
  // The password of a URL is removed but the user name kept; AssignFromArguments writes this text
  // to the debug log.
  const std::string destination = "\"" + GetDestinationForLog(pOptions, true) + "\"";
  switch (pOptions.OperationType) {
  case T::NoOperation: return {};
  case T::MoveOperation: head = "Move to: " + destination; break;
  case T::CopyOperation: head = "Copy to: " + destination; break;
  case T::ZipOperation: head = "Zip to: " + destination; break;
  case T::ExecOperation: head = "Execute with: " + destination; break;
  case T::DeleteOperation: head = "Move to Trash"; break;
  case T::DeleteNoUndoOperation: head = "Delete"; break;
  default: break;
  }
  std::vector<std::string> parts;
  const T operation = pOptions.OperationType;
  // Collision handling and directory level are listed for the three operations that write files to
  // a destination.
  if (operation == T::MoveOperation || operation == T::CopyOperation || operation == T::ZipOperation) {
    parts.push_back(CollisionCaption(pOptions.CollisionBehavior));
    if (pOptions.PreserveDirLevel != -1)
      parts.push_back("Directory level: \"" + std::to_string(pOptions.PreserveDirLevel) + "\"");
  }
  for (F flag : kFlags)
    if (pOptions.Flags.Contains(flag)) parts.push_back(FlagCaption(flag));
  if (pOptions.CreateLogFile) parts.push_back("Create Log file");
  if (pOptions.CreateUndoScript) parts.push_back("Create Undo script");
  std::string list;
  for (const std::string& part : parts) list += (list.empty() ? "" : ", ") + part;
  // The brackets appear even with nothing to list: a plain delete without flags gives "Delete,
  // []".
  return head + ", [" + list + "]";
}

std::string TFileOperationCommandKeys::GetDestinationForLog(const TFileOperationOptions& pOptions,
                                                            bool pShowUserName) {
  return TFileOperationOptions::StripUrlCredentials(pOptions.Destination, pShowUserName);
}

} // namespace kiv
