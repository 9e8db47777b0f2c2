/*
 * Both streams keep their own position and advance it by the bytes delivered, so repeated reads
 * walk through the source until one returns 0.
 */
#include "lib/core/Kiv.ByteStreams.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kiv {

int64_t TBytesStream::Read(void* pBuffer, int64_t pCount) {
  if (pCount <= 0 || fPosition >= fBytes.size()) return 0;
  // With 10 bytes, position 8 and pCount 5, n is 2.
  size_t n = std::min(static_cast<size_t>(pCount), fBytes.size() - fPosition);
  std::memcpy(pBuffer, fBytes.data() + fPosition, n);
  fPosition += n;
  return static_cast<int64_t>(n);
}

TFileReadStream::TFileReadStream(std::string_view pPath) : fPath(pPath), fFd(OpenFileForReading(pPath)) {
  posix_fadvise(fFd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TFileReadStream::~TFileReadStream() {
  if (fFd >= 0) close(fFd);
}

int64_t TFileReadStream::Read(void* pBuffer, int64_t pCount) {
  if (pCount <= 0) return 0;
  for (;;) {
    // Reads at fPosition and leaves the descriptor's own offset alone, so a user of Handle() who
    // moves that offset does not shift this stream.
    ssize_t n = pread(fFd, pBuffer, static_cast<size_t>(pCount), static_cast<off_t>(fPosition));
    if (n < 0 && errno == EINTR) continue;
    // fPosition is still unchanged here, so a later call tries the same place again.
    if (n < 0) throw EOSError::FromErrno(errno, fPath);
    fPosition += static_cast<uint64_t>(n);
    return n;
  }
}

} // namespace kiv
