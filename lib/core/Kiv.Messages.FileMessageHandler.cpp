#include "lib/core/Kiv.Messages.FileMessageHandler.h"

#include "lib/core/Kiv.Console.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.KnownFolders.h"
#include "lib/core/Kiv.StringUtils.h"

namespace kiv {

namespace {
// The log holds the paths the user works on: for the user's eyes only.
constexpr mode_t LogFileMode = 0600;
} // namespace

TFileMessageHandler::TFileMessageHandler()
    : fFilePath(TKivPath::ExpandFileName(GetSpecialFolderPath(TSpecialFolder::sfDocuments) + "/" + DefaultFileName)) {}

TFileMessageHandlerModes TFileMessageHandler::GetAppend() {
  std::lock_guard g(fFileLock);
  return fAppend;
}

std::string TFileMessageHandler::GetFilePath() {
  std::lock_guard g(fFileLock);
  return fFilePath;
}

int32_t TFileMessageHandler::GetMaxBakFileCount() {
  std::lock_guard g(fFileLock);
  return fMaxBakFileCount;
}

int32_t TFileMessageHandler::GetMaxFileSize() {
  std::lock_guard g(fFileLock);
  return fMaxFileSize;
}

bool TFileMessageHandler::GetPrintHeader() {
  std::lock_guard g(fFileLock);
  return fPrintHeader;
}

void TFileMessageHandler::SetAppend(TFileMessageHandlerModes pAppend) {
  std::lock_guard g(fFileLock);
  fAppend = pAppend;
}

void TFileMessageHandler::SetFilePath(const std::string& pFilePath) {
  std::string full = TKivPath::ExpandFileName(pFilePath);
  std::lock_guard g(fFileLock);
  if (full == fFilePath) return;
  fFilePath = full;
  fFileClosed = true;
  fRefused = false;
}

void TFileMessageHandler::SetMaxBakFileCount(int32_t pMaxBakFileCount) {
  std::lock_guard g(fFileLock);
  fMaxBakFileCount = pMaxBakFileCount < 0 ? 0 : pMaxBakFileCount;
}

void TFileMessageHandler::SetMaxFileSize(int32_t pMaxSizeInMB) {
  std::lock_guard g(fFileLock);
  fMaxFileSize = pMaxSizeInMB < 1 ? 1 : pMaxSizeInMB;
}

void TFileMessageHandler::SetPrintHeader(bool pPrintHeader) {
  std::lock_guard g(fFileLock);
  fPrintHeader = pPrintHeader;
}

void TFileMessageHandler::DoWrite(const std::string& pMessage, const std::string& pExceptionText,
                                  TMessageLevel pMessageLevel, const std::string& pCategory) {
  std::lock_guard g(fFileLock);
  if (fRefused) return;
  try {
    if (fFileClosed) OpenFile();
    // A URL's password never reaches the file, whichever message carries it.
    TKivFile::WriteAllText(fFilePath, WithoutUrlPasswords(FormatLine(pMessage, pExceptionText, pMessageLevel, pCategory)) + "\r\n",
                           true, LogFileMode);
  } catch (const EOutputRefused& e) {
    fRefused = true;
    TConsole::WriteError(e.Message());
  } catch (const EOSError& e) {
    TConsole::WriteError(e.ErrorCode, fFilePath);
  }
}

// Once per run and after every change of the path.
void TFileMessageHandler::OpenFile() {
  bool exists = FileExists(fFilePath);
  bool headerDue = fPrintHeader && (!exists || fAppend == TFileMessageHandlerModes::fmhmOverwrite);
  // Only a regular file of the user is started anew or rotated; a device, a FIFO, a link (to
  // /dev/stdout, say) or another user's file is appended to as it is.
  const bool own = exists && TOutputFile::IsOwnRegularFile(fFilePath);
  if (own && fAppend == TFileMessageHandlerModes::fmhmOverwrite) {
    TKivFile::TryDelete(fFilePath, true);
    exists = FileExists(fFilePath);
  }
  if (exists && own) CheckFileSize();
  fFileClosed = false;
  if (headerDue) TKivFile::WriteAllText(fFilePath, GetMessageFormat() + "\r\n", true, LogFileMode);
}

void TFileMessageHandler::CheckFileSize() {
  // In 64 bits, so that limits above 2047 MiB do not wrap.
  const int64_t limit = static_cast<int64_t>(fMaxFileSize) << 20;
  int64_t size = TKivFile::GetSize(fFilePath, false);
  if (size == TKivFile::UnsetSize || size < limit) return;
  if (fMaxBakFileCount > 0) {
    try {
      TKivFile::Backup(fFilePath, fMaxBakFileCount);
    } catch (const EOSError&) {
      return; // without a backup the old lines are kept and appended to
    }
  }
  TKivFile::TryDelete(fFilePath, false);
}

} // namespace kiv
