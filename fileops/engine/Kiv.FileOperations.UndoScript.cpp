/*
 * Writes a shell script whose commands take back a copy or a move. OpenUndoScript settles the
 * name, asks about a file that is already there and starts the script with its header and title;
 * the running items then add entries through the Write methods, and the footer follows when the
 * operation closes its logs. Paths pass through Quote before they enter a command, since the shell
 * would otherwise split or expand them. The lines go through the inherited writer, whose lock
 * keeps each line whole when several items write at once.
 */
#include "fileops/engine/Kiv.FileOperations.UndoScript.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

// A name without a slash gives ".", which mkdir and CreateFolderPath can take where an empty name
// would be an error.
std::string UndoFolderOf(const std::string& pPath) {
  const size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : pPath.substr(0, slash);
}

using Q = TFileOperationsUndoStreamWriter;

} // namespace

// A single-quoted shell string cannot hold its own quote, so the string is closed, an escaped
// quote is added and a new string is opened: it's becomes 'it'\''s'.
std::string TFileOperationsUndoStreamWriter::Quote(const std::string& pText) {
  std::string quoted = "'";
  for (char c : pText) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

void TFileOperationsUndoStreamWriter::AddHeader() {
  WriteLine("#!/bin/sh");
  // Every name is single-quoted on purpose: nothing in it is expanded.
  WriteLine("# shellcheck disable=SC2016");
  WriteLine("echo 'Starting undo operation... please wait!'");
  WriteLine();
}

void TFileOperationsUndoStreamWriter::AddTitle() {
  WriteLine("# #############################");
  WriteLine("# " + ProductInfo().ProductName({}) + " " + ProductInfo().Version().ToString());
  WriteLine("# " + Format("Undo Script for %s operation (%s)", {fOperation, TDateUtils::GetPrefixByDateTime(Now())}));
}

void TFileOperationsUndoStreamWriter::AddFooter() {
  WriteLine("# Undo Script completed");
  WriteLine("# #############################");
}

void TFileOperationsUndoStreamWriter::WriteDeleteOperation(const std::string& pDestination, const std::string& pSource) {
  // The "--" ends the options, so a path that begins with a dash is not read as one. If the source
  // is gone, cmp fails and the copy stays.
  WriteLine("if cmp -s -- " + Q::Quote(pDestination) + " " + Q::Quote(pSource) + "; then rm -f -- " +
            Q::Quote(pDestination) + "; fi");
}

void TFileOperationsUndoStreamWriter::WriteMoveOperation(const std::string& pSource, const std::string& pDestination,
                                                         TLinkType pLinkType) {
  const std::string source = Q::Quote(pSource);
  const std::string destination = Q::Quote(pDestination);
  if (pLinkType != TLinkType::ltNone) {
    // The link left at the old place goes first: a symbolic link, or a hard link or copy that
    // still equals the moved file.
    const std::string link = Q::Quote(pLinkType == TLinkType::ltShortCut ? TFile::GetShortcutFileName(pSource) : pSource);
    WriteLine("if [ -L " + link + " ] || cmp -s -- " + link + " " + destination + "; then rm -f -- " + link + "; fi");
  }
  // The old folder may have been removed after the move, so it is made again first, and && drops
  // the move if that fails. For /a/b/c.txt moved to /x/c.txt the line is: mkdir -p -- '/a/b' && mv
  // -n -- '/x/c.txt' '/a/b/c.txt'.
  WriteLine("mkdir -p -- " + Q::Quote(UndoFolderOf(pSource)) + " && mv -n -- " + destination + " " + source);
}

void TFileOperationsUndoStreamWriter::WriteFolderOperation(const std::string& pSource) {
  WriteLine("mkdir -p -- " + Q::Quote(pSource));
}

Ref<IUndoStreamWriter> OpenUndoScript(const TFileOperationOptions& pOptions, bool& pGoOn) {
  pGoOn = true;
  const TFileOperationType type = pOptions.OperationType;
  if (!pOptions.CreateUndoScript || pOptions.UndoScriptName.empty() ||
      (type != TFileOperationType::MoveOperation && type != TFileOperationType::CopyOperation))
    return nullptr;
  // A script that another operation is still writing is avoided here, before the question below,
  // which then concerns files that nobody holds.
  std::string name = TTextLog::GetUnusedFileName(ExpandEnvironmentStringsEx(pOptions.UndoScriptName), false);
  auto failed = [&](const std::string& pHead, const std::string& pMessage) {
    pGoOn = TDialog::Show(Format(pHead, {name}) + "\r\n" + (pMessage.empty() ? "" : pMessage + "\r\n") +
                              "\r\nPress \"OK\" to continue.",
                          TKivDialogType::dtError, {TKivDialogButton::dbOk, TKivDialogButton::dbCancel},
                          TKivDialogResult::drOk) == TKivDialogResult::drOk;
    return Ref<IUndoStreamWriter>();
  };
  bool header = true;
  struct stat status {};
  // lstat sees a link whose target is gone as well, so such a name also leads to the question.
  if (lstat(name.c_str(), &status) == 0) {
    TTaskDialogProperties question =
        TTaskDialogProperties::Warning(Format("A file named \"%s\" already exists.", {name}),
                                       "Would you like to replace this file or append to it?");
    question.CommonButtons = {};
    // The warning's own OK and Cancel would stand beside these three.
    question.CustomButtons()->Clear();
    question.CustomButtons()->Add("Append", "Append to this file", 101);
    question.CustomButtons()->Add("Replace", "Replace the existing file", 100);
    question.CustomButtons()->Add("&Cancel", "Cancel the current operation", 102);
    question.DefaultButton = 101;
    const TModalResult answer = TDialog::ShowTaskDialog(question);
    // The old script is removed, not emptied, because the writer opens its file for appending and
    // would otherwise add to the old text.
    if (answer == 100) {
      // Only a file is replaced: a link, a pipe or a folder of that name stays.
      if (!S_ISREG(status.st_mode) || unlink(name.c_str()) != 0) return failed("Error while replacing undo script file \"%s\":", {});
    } else if (answer == 101) {
      header = false;
    } else {
      // Cancel, or a dialog closed without a choice, gives up the whole operation and not just its
      // script.
      pGoOn = false;
      return nullptr;
    }
  }
  try {
    if (header) CreateFolderPath(UndoFolderOf(name));
    auto writer =
        Make<TFileOperationsUndoStreamWriter>(name, type == TFileOperationType::CopyOperation ? "copy" : "move");
    // Only the owner may read and run the new script. One that is appended to keeps its mode and
    // its first lines and gets just a new title.
    if (header) chmod(name.c_str(), 0700);
    TDebug::Log("TFileOperationWorkItem.InitializeUndoStreamWriter: " + name);
    // Each entry reaches the file at once: a run that is killed leaves a script for what it did.
    writer->SetAutoFlush(true);
    if (header) writer->AddHeader();
    writer->AddTitle();
    return Ref<IUndoStreamWriter>(writer);
  } catch (const EOSError& e) {
    return failed("Error while creating undo script file \"%s\":", e.what());
  }
}

} // namespace kiv
