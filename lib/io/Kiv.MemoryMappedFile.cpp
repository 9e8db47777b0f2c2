#include "lib/io/Kiv.MemoryMappedFile.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kiv {

namespace {

[[noreturn]] void RaiseErrno(int pErrno) { throw EOSError::CreateWithCode(Win32ErrorFromErrno(pErrno)); }

} // namespace

int64_t THandleStream::Read(void* pBuffer, int64_t pCount) {
  for (;;) {
    ssize_t n = read(static_cast<int>(fHandle), pBuffer, static_cast<size_t>(std::max<int64_t>(0, pCount)));
    if (n >= 0) return n;
    if (errno != EINTR) RaiseErrno(errno);
  }
}

int64_t THandleStream::Size() const {
  struct stat st {};
  if (fstat(static_cast<int>(fHandle), &st) != 0) RaiseErrno(errno);
  return static_cast<int64_t>(st.st_size);
}

bool TMemoryMappedFileBase::IsCancellationRequested() {
  return fCancellationIndicator && fCancellationIndicator->IsCancellationRequested();
}

TReadOnlyMemoryMappedFile::TReadOnlyMemoryMappedFile(Ref<IHandle> pFileHandle, uint32_t pWindowSize,
                                                     Ref<ICancellationIndicator> pCancellationToken)
    : TMemoryMappedFileBase(std::move(pCancellationToken)), fHandle(std::move(pFileHandle)), fWindowSize(pWindowSize),
      fFreeFileStreamInDestructor(true) {
  if (!fHandle) fHandle = TFileHandle::InvalidHandle();
  try {
    fHandle->CheckValid();
    fStream = new THandleStream(fHandle->GetHandle());
    Initialize(0);
  } catch (...) {
    delete fStream;
    fStream = nullptr;
    fHandle->Dispose();
    throw;
  }
}

TReadOnlyMemoryMappedFile::TReadOnlyMemoryMappedFile(THandleStream* pFileStream, uint32_t pWindowSize,
                                                     int64_t pPreambleLength, bool pOwnsStream,
                                                     Ref<ICancellationIndicator> pCancellationToken)
    : TMemoryMappedFileBase(std::move(pCancellationToken)), fStream(pFileStream),
      fHandle(TFileHandle::InvalidHandle()), fWindowSize(pWindowSize), fFreeFileStreamInDestructor(pOwnsStream) {
  try {
    Initialize(pPreambleLength);
  } catch (...) {
    if (fFreeFileStreamInDestructor) delete fStream;
    fStream = nullptr;
    throw;
  }
}

TReadOnlyMemoryMappedFile::~TReadOnlyMemoryMappedFile() {
  if (fHandle) fHandle->Dispose();
  if (fFreeFileStreamInDestructor) delete fStream;
}

void TReadOnlyMemoryMappedFile::Initialize(int64_t pPreambleLength) {
  fOffset = pPreambleLength;
  fEOF = false;
  fAutoAlignOffset = true;
  fReadOnly = true;
  fAllocationGranularity = TSystem::GetMemoryAllocationGranularity();
  if (fAllocationGranularity == UINT32_MAX || fAllocationGranularity == 0) RaiseErrno(errno);
  if (!fStream) throw EUnknownValueException("File Stream not set. Function not allowed if page file is used.");
  fSize = fStream->Size();
  // An empty file cannot be mapped; callers treat this error with a size of 0 as empty input.
  if (fSize == 0) throw EOSError::CreateWithCode(1006);
  MapWindow();
}

void TReadOnlyMemoryMappedFile::MapWindow() {
  if (!fStream) throw EUnknownValueException("File Stream not set. Function not allowed if page file is used.");
  if (fAutoAlignOffset) {
    fOffset -= fOffset % fAllocationGranularity;
  } else if (fOffset % fAllocationGranularity != 0) {
    throw EInvalidArgumentValue("fOffset", std::to_string(fOffset),
                                "The offset must be a multiple of the allocation granularity. You maybe want to set "
                                "AutoAlignOffset to true.");
  }
  int64_t left = std::max<int64_t>(0, fSize - fOffset);
  uint32_t actual = static_cast<uint32_t>(std::min<int64_t>(fWindowSize, left));
  if (actual == 0) {
    fEOF = true;
    return;
  }
  // One buffer for all windows, grown to the largest.
  if (fWindow.size() < actual) fWindow.resize(actual);
  size_t got = 0;
  int fd = static_cast<int>(fStream->Handle());
  while (got < actual) {
    ssize_t n = pread(fd, fWindow.data() + got, actual - got, static_cast<off_t>(fOffset + static_cast<int64_t>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno);
    }
    if (n == 0) break; // the file became shorter while it is read
    got += static_cast<size_t>(n);
  }
  if (got == 0) {
    fEOF = true;
    return;
  }
  fWindowPointer = fWindow.data();
  fActualWindowSize = static_cast<uint32_t>(got);
  fEOF = false;
}

void TReadOnlyMemoryMappedFile::SetWindowPosition(int64_t pPosition) {
  if (pPosition == fOffset) return;
  if (pPosition <= fSize) {
    fOffset = pPosition;
    MapWindow();
  } else {
    fOffset = fSize;
    fEOF = true;
  }
}

void TReadOnlyMemoryMappedFile::SetWindowSize(uint32_t pNewWindowSize) {
  if (static_cast<int64_t>(pNewWindowSize) > fSize)
    throw EInvalidArgumentValue("pNewWindowSize", std::to_string(pNewWindowSize), "Window size larger than file.");
  fWindowSize = pNewWindowSize;
  MapWindow();
}

} // namespace kiv
