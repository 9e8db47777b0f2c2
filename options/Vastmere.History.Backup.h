// The copies of the scan history database: its backup at each settings save, and its restore
// from that backup when the database is found damaged.
#pragma once

#include <string>

namespace kiv {

// Empty when the SQLite database pPath is intact, else what is wrong with it. Errors that say
// nothing of the file's content (it is locked, it cannot be opened) raise EInOutError.
std::string CheckHistoryDatabase(const std::string& pPath);

// Copies the database pSource, its write-ahead log included, to pTarget through SQLite's
// backup: into a private temporary beside pTarget that takes its name once complete, so that
// pTarget is the old copy or the whole new one whenever the program stops. A damaged source
// is not copied (EInOutError, pTarget unchanged).
void CopyHistoryDatabase(const std::string& pSource, const std::string& pTarget);

} // namespace kiv
