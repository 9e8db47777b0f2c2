/*
 * Writes a download to a temporary file and renames it over the target at the end. A write error
 * passes from the sink to the writer through a per-thread variable, so the fetch must call the
 * sink on the thread that started it.
 */
#include "sources/cloud/Kiv.Cloud.LocalFile.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.Directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kiv {

namespace {

thread_local int gWriteError = 0;

} // namespace

TBodySink WriteAllSink(int pFile) {
  gWriteError = 0;
  return [pFile](const char* pData, size_t pSize) {
    while (pSize > 0) {
      const ssize_t n = write(pFile, pData, pSize);
      // A signal interrupted the write before any byte went out, so it is repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        gWriteError = errno;
        return false;
      }
      pData += n;
      pSize -= static_cast<size_t>(n);
    }
    return true;
  };
}

void WriteLocalFileThroughTemporary(const std::string& pLocalPath,
                                    const std::function<void(const TBodySink& pSink)>& pFetch) {
  const size_t slash = pLocalPath.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateFolderPath(pLocalPath.substr(0, slash));
  std::string temporary = pLocalPath + ".part-XXXXXX";
  int file = mkstemp(temporary.data());
  if (file < 0) throw EOSError::FromErrno(errno, pLocalPath);
  try {
    pFetch(WriteAllSink(file));
    // The fetch may return normally although the sink stopped it.
    if (gWriteError) throw EOSError::FromErrno(gWriteError, pLocalPath);
    if (fchmod(file, 0644) != 0 || fsync(file) != 0) throw EOSError::FromErrno(errno, pLocalPath);
    const int closing = file;
    // Cleared before close, so that the handler does not close the descriptor again.
    file = -1;
    if (close(closing) != 0) throw EOSError::FromErrno(errno, pLocalPath);
    if (rename(temporary.c_str(), pLocalPath.c_str()) != 0) throw EOSError::FromErrno(errno, pLocalPath);
  } catch (...) {
    // Saved first: a failed write outranks whatever error the fetch raised because of it.
    const int writeError = gWriteError;
    if (file >= 0) close(file);
    unlink(temporary.c_str());
    if (writeError) throw EOSError::FromErrno(writeError, pLocalPath);
    throw;
  }
}

} // namespace kiv
