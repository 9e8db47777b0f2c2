/*
 * Writes the log of a file operation, and plain text lines for other writers, through descriptors
 * that hold an exclusive flock. OpenOperationLog expands the configured name, makes its folder and
 * creates a text or a CSV log; the text log's constructor first trades a busy name for a free one.
 * The log methods build their text from Field and the separator and hand it to WriteLogLine, which
 * adds the time columns and the line end and writes under the mutex. Once Dispose has set the
 * handle to -1, further log lines are dropped. The stream writer uses the same opening and writing
 * helpers but gathers its text in a buffer first.
 */
#include "fileops/engine/Kiv.FileOperations.Logs.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kiv {

namespace {

// A bare file name gives an empty result, which tells the caller that there is no folder to make;
// "/ops.txt" gives "/".
std::string LogFolderOf(const std::string& pPath) {
  const size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : pPath.substr(0, slash);
}

// Opened for appending (or emptied), never a device, a pipe or a folder; the exclusive flock
// tells other writers that the file is taken.
int OpenLocked(const std::string& pFileName, bool pAppend) {
  // The paths of the user's files are the user's own.
  const int handle = TOutputFile::OpenInPlace(pFileName, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0600);
  struct stat status {};
  // The type is read from the open descriptor, not from the path, so the file that was checked is
  // the file that is written.
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(handle);
    throw EOSError::CreateWithMessage("\"" + pFileName + "\" is no regular file.", 87);
  }
  // F_SETFL replaces the status flags: O_NONBLOCK was needed for the opening alone and goes, while
  // O_APPEND has to be named again to stay.
  fcntl(handle, F_SETFL, O_APPEND);
  if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved first because close may overwrite it.
    const int error = errno;
    close(handle);
    throw EOSError::FromErrno(error == EWOULDBLOCK ? EBUSY : error, pFileName);
  }
  // Emptying comes after the lock; the other way round, a log that another writer still holds
  // would lose its content before the refusal.
  if (!pAppend && ftruncate(handle, 0) != 0) {
    const int error = errno;
    close(handle);
    throw EOSError::FromErrno(error, pFileName);
  }
  return handle;
}

// write may take less than it is offered, so the loop goes on behind the bytes already taken: of
// 10 bytes with 4 written, the next call offers the last 6. An interrupted call is repeated. On a
// throw, the first part of the text may already be in the file.
void WriteAll(int pHandle, const std::string& pText) {
  size_t written = 0;
  while (written < pText.size()) {
    const ssize_t n = write(pHandle, pText.data() + written, pText.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError::FromErrno(errno);
    }
    written += static_cast<size_t>(n);
  }
}

std::string ProductLine() {
  return ProductInfo().ProductName({}) + " " + ProductInfo().Version().ToString();
}

} // namespace

// ---- Text log ----

bool TTextLog::IsFileInUse(const std::string& pFileName) {
  struct stat status {};
  if (stat(pFileName.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  const int handle = open(pFileName.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  // A file that may not be opened for writing counts as taken, so the log goes to a substitute
  // name. ENOENT means that it went after the stat, which leaves the name free.
  if (handle < 0) return errno != ENOENT;
  // Closing the handle gives this trial lock back. The lock that counts is taken later by
  // OpenLocked.
  const bool taken = flock(handle, LOCK_EX | LOCK_NB) != 0;
  close(handle);
  return taken;
}

std::string TTextLog::GetUnusedFileName(const std::string& pInitialName, bool pLogFile) {
  if (!IsFileInUse(pInitialName)) return pInitialName;
  std::string stamp = TDateUtils::DateTimeToString(Now(), TDateFormat::dfDate, true);
  // Locale dates can hold a slash, which would split the path: 19/12/2026 becomes 19.12.2026.
  for (char& c : stamp)
    if (std::string_view(":\\/*?<>|\"\x7f\t").find(c) != std::string_view::npos) c = '.';
  const size_t slash = pInitialName.find_last_of('/');
  size_t dot = pInitialName.find_last_of('.');
  // A dot starts the extension only if it lies behind the last slash and within the last 32 bytes.
  // In "/var/log.d/ops" it lies before the slash, so the stamp goes to the very end of the name.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || pInitialName.size() - dot > 32)
    dot = pInitialName.size();
  const std::string base = pInitialName.substr(0, dot) + "(" + stamp + ")";
  const std::string extension = pInitialName.substr(dot);
  std::string candidate = base;
  struct stat status {};
  for (int n = 2; lstat((candidate + extension).c_str(), &status) == 0; ++n) candidate = base + "_" + std::to_string(n);
  TDialog::Show("File in use",
                Format("The %s file \"%s\" is being used by another process.\r\nInformation is written to \"%s\"",
                       {pLogFile ? "log" : "undo script", pInitialName, candidate + extension}),
                TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  return candidate + extension;
}

TTextLog::TTextLog(std::string& pFilename, bool pAppend) {
  // The caller's string is changed before the file is opened, so an error message built from it
  // names the file that was really tried.
  pFilename = GetUnusedFileName(pFilename, true);
  fHandle = OpenLocked(pFilename, pAppend);
}

TTextLog::~TTextLog() { Dispose(); }

void TTextLog::Dispose() {
  std::lock_guard guard(fLock);
  if (fHandle < 0) return;
  fsync(fHandle);
  close(fHandle);
  fHandle = -1;
}

// The line is built before the lock is taken and written in one go, which keeps the lines of
// concurrent items whole. Without a time, two bare separators hold the places of date and time: in
// a text log "a" becomes two blanks, "a", a blank and the line end. An empty text without a time
// gives a blank line.
int32_t TTextLog::WriteLogLine(const std::string& pText, bool pWithTime) {
  const std::string& s = fListSeparator;
  std::string line;
  if (pWithTime) {
    const TDateTime now = Now();
    line = TDateUtils::DateTimeToString(now, TDateFormat::dfDate, true) + s +
           TDateUtils::DateTimeToString(now, TDateFormat::dfTimeLong, true) + s;
  } else if (!pText.empty()) {
    line = s + s;
  }
  if (!pText.empty()) line += WithoutUrlPasswords(pText) + s;
  line += "\r\n";
  std::lock_guard guard(fLock);
  if (fHandle < 0) return 0;
  WriteAll(fHandle, line);
  return static_cast<int32_t>(line.size());
}

void TTextLog::WriteEntry(bool pWithTime, const std::string& pOperation, const std::string& pSource,
                          const std::string& pDestination, const std::string& pInformation) {
  const std::string& s = fListSeparator;
  WriteLogLine(Field(pOperation) + s + Field(pSource) + s + Field(pDestination) + s + Field(pInformation) + s, pWithTime);
}

void TTextLog::WriteStart(const TFileOperationOptions&) {
  struct stat status {};
  bool holdsData = false;
  {
    std::lock_guard guard(fLock);
    // The lock ends with this block because WriteLogLine takes the same mutex, which is not
    // recursive.
    holdsData = fHandle >= 0 && fstat(fHandle, &status) == 0 && status.st_size > 0;
  }
  if (holdsData) WriteLogLine({}, false);
  WriteLogLine(Field("Log file " + ProductLine()), true);
  WriteLogLine(Field("Starting file operation."), true);
}

void TTextLog::WriteHeader() {
  const std::string& s = fListSeparator;
  WriteLogLine("Operation" + s + "Source" + s + "Destination" + s + "Information" + s, true);
}

void TTextLog::WriteCancelled(const std::string& pText) {
  WriteLogLine(Field("Operation aborted by user." + (pText.empty() ? std::string() : " " + pText)), true);
}

void TTextLog::WriteSummary(const std::string& pAffectedSize, int32_t pAffectedCount, int32_t pFailedCount) {
  WriteLogLine(Field(Format("Affected objects (%s): %d", {pAffectedSize, pAffectedCount})) + fListSeparator +
                   Field(Format("Failed objects: %d", {pFailedCount})),
               true);
}

void TTextLog::WriteFinished() { WriteLogLine(Field("File operation finished."), true); }

// ---- CSV log ----

TCSVLog::TCSVLog(std::string& pFilename, bool pAppend) : TTextLog(pFilename, pAppend) {
  fListSeparator = LocaleListSeparator();
}

std::string TCSVLog::Field(const std::string& pText) const {
  // Quotes inside a quoted field are doubled: a "b" is written as "a ""b""".
  if (pText.find_first_of("\"\r\n") == std::string::npos && pText.find(fListSeparator) == std::string::npos) return pText;
  std::string quoted = "\"";
  for (char c : pText) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// ---- Opening a log ----

Ref<IFileOperationLogFile> OpenOperationLog(const TFileOperationOptions& pOptions, bool& pGoOn) {
  // A null log with pGoOn still true means that no log was asked for, or that the user goes on
  // without one.
  pGoOn = true;
  if (!pOptions.CreateLogFile || pOptions.LogFileName.empty()) return nullptr;
  std::string name = ExpandEnvironmentStringsEx(pOptions.LogFileName);
  try {
    if (const std::string folder = LogFolderOf(name); !folder.empty()) CreateFolderPath(folder);
    Ref<IFileOperationLogFile> log;
    if (TextEndsWith(name, ".csv"))
      log = Make<TCSVLog>(name, true);
    else
      log = Make<TTextLog>(name, true);
    TDebug::Log("TFileOperationWorkItem.InitializeLogFile: " + name);
    return log;
  } catch (const EOSError& e) {
    pGoOn = TDialog::Show(Format("Error while creating log file \"%s\":", {name}) + "\r\n" + e.what() +
                              "\r\n\r\nPress \"OK\" to continue.",
                          TKivDialogType::dtError, {TKivDialogButton::dbOk, TKivDialogButton::dbCancel},
                          TKivDialogResult::drOk) == TKivDialogResult::drOk;
    return nullptr;
  }
}

// ---- Locked line writer ----

TConcurrentStreamWriter::TConcurrentStreamWriter(const std::string& pFileName) {
  fHandle = OpenLocked(pFileName, true);
}

TConcurrentStreamWriter::~TConcurrentStreamWriter() { Dispose(); }

void TConcurrentStreamWriter::FlushLocked() {
  // Callers hold fLock already; locking again here would block the thread on itself.
  if (fHandle < 0 || fBuffer.empty()) return;
  WriteAll(fHandle, fBuffer);
  fBuffer.clear();
}

void TConcurrentStreamWriter::WriteLine() { WriteLine({}); }

void TConcurrentStreamWriter::WriteLine(const std::string& pText) {
  std::lock_guard guard(fLock);
  fBuffer += pText;
  fBuffer += '\n';
  // Without auto flush, lines gather until the buffer reaches 4096 bytes; Dispose writes what is
  // left.
  if (fAutoFlush || fBuffer.size() >= 4096) FlushLocked();
}

void TConcurrentStreamWriter::Dispose() {
  std::lock_guard guard(fLock);
  if (fHandle < 0) return;
  // The destructor ends here too and must not throw, so a failed last write is logged and the
  // handle is closed all the same.
  try {
    FlushLocked();
  } catch (const EOSError& e) {
    TDebug::Log(std::string("TConcurrentStreamWriter.Dispose: ") + e.what());
  }
  fsync(fHandle);
  close(fHandle);
  fHandle = -1;
}

} // namespace kiv
