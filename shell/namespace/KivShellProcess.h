// What the shell browser and the item-id list share to act on items: starting programs (through
// the browser's replaceable launcher), the clipboard writer, and the rules for new names.
#pragma once

#include "shell/namespace/Kiv.Shell.Errors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::shelldetail {

// Starts a program with an argument vector, never through a shell; true when it started.
bool ShellLaunch(const std::vector<std::string>& pArgv, const std::string& pWorkingDir);
// False when no clipboard writer is installed.
bool ShellWriteClipboard(const std::string& pText);
// False when no file clipboard writer is installed or it failed.
bool ShellWriteFileClipboard(const std::vector<std::string>& pPaths, bool pCut);
// One path part: not empty, not "." or "..", no "/" and no NUL.
bool IsValidItemName(std::string_view pName);
// The system error code the program uses for an errno value.
uint32_t ShellErrorOfErrno(int pErrno);
// Renames without ever replacing an entry: 0, or the errno (EEXIST when the new name is taken).
int RenameNoReplace(const std::string& pOld, const std::string& pNew);

} // namespace kiv::shelldetail
