// Reads a file through a read-only window that is moved through it, so files of any size are read
// with bounded memory and can be cancelled between windows. Checksums and the plain-text content
// search read files this way, in windows of 32 MiB.
//
// The window is read into memory the object owns rather than mapped: a mapped file that another
// process truncates kills the reader with SIGBUS, a read just comes back short. Offsets still
// follow the allocation granularity, as a mapping needs.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"

#include <cstdint>
#include <vector>

namespace kiv {

// A stream over a file descriptor that it does not own.
class THandleStream {
public:
  explicit THandleStream(intptr_t pHandle) noexcept : fHandle(pHandle) {}
  // Reads up to pCount bytes at the descriptor's position: the number read, 0 at the end.
  int64_t Read(void* pBuffer, int64_t pCount);
  // The file's size; EOSError when it cannot be read.
  int64_t Size() const;
  intptr_t Handle() const noexcept { return fHandle; }

private:
  intptr_t fHandle;
};

class IMemoryMappedFile : public virtual ICancellationIndicator {
public:
  virtual int64_t GetSize() = 0;
  virtual uint32_t GetActualWindowSize() = 0;
  virtual bool GetEOF() = 0;
  virtual const uint8_t* GetWindowPointer() = 0;
  virtual bool GetReadOnly() = 0;
};

class IReadOnlyMemoryMappedFile : public virtual IMemoryMappedFile {
public:
  virtual int64_t GetWindowPosition() = 0;
  virtual uint32_t GetWindowSize() = 0;
  virtual bool GetAutoAlignOffset() = 0;
  virtual THandleStream* GetFileStream() = 0;
  virtual void SetWindowPosition(int64_t pPosition) = 0;
  virtual void SetWindowSize(uint32_t pNewWindowSize) = 0;
  virtual void SetAutoAlignOffset(bool pAutoAlignOffset) = 0;
};

class TMemoryMappedFileBase : public TInterfacedObject, public virtual IMemoryMappedFile {
public:
  bool IsCancellationRequested() override;
  int64_t GetSize() override { return fSize; }
  uint32_t GetActualWindowSize() override { return fActualWindowSize; }
  bool GetEOF() override { return fEOF; }
  const uint8_t* GetWindowPointer() override { return fWindowPointer; }
  bool GetReadOnly() override { return fReadOnly; }

protected:
  explicit TMemoryMappedFileBase(Ref<ICancellationIndicator> pCancellationIndicator)
      : fCancellationIndicator(std::move(pCancellationIndicator)) {}

  uint32_t fActualWindowSize = 0;
  const uint8_t* fWindowPointer = nullptr;
  bool fEOF = false;
  bool fReadOnly = true;
  int64_t fSize = 0;
  Ref<ICancellationIndicator> fCancellationIndicator;
};

class TReadOnlyMemoryMappedFile : public TMemoryMappedFileBase, public virtual IReadOnlyMemoryMappedFile {
public:
  // Reads through the handle's descriptor and keeps the handle until destruction. Open it with
  // TFileHandle::Construct, which keeps the file's last-access date unchanged.
  TReadOnlyMemoryMappedFile(Ref<IHandle> pFileHandle, uint32_t pWindowSize,
                            Ref<ICancellationIndicator> pCancellationToken = nullptr);
  // Reads an existing stream, freed on destruction only when owned. The first window starts at
  // pPreambleLength (aligned down).
  TReadOnlyMemoryMappedFile(THandleStream* pFileStream, uint32_t pWindowSize, int64_t pPreambleLength,
                            bool pOwnsStream, Ref<ICancellationIndicator> pCancellationToken = nullptr);
  ~TReadOnlyMemoryMappedFile() override;

  int64_t GetWindowPosition() override { return fOffset; }
  uint32_t GetWindowSize() override { return fWindowSize; }
  bool GetAutoAlignOffset() override { return fAutoAlignOffset; }
  THandleStream* GetFileStream() override { return fStream; }
  // Past the end: the position becomes the size and EOF is set without reading.
  void SetWindowPosition(int64_t pPosition) override;
  // EInvalidArgumentValue for a window larger than the file.
  void SetWindowSize(uint32_t pNewWindowSize) override;
  // Takes effect at the next window.
  void SetAutoAlignOffset(bool pAutoAlignOffset) override { fAutoAlignOffset = pAutoAlignOffset; }

private:
  void Initialize(int64_t pPreambleLength);
  void MapWindow();

  THandleStream* fStream = nullptr;
  Ref<IHandle> fHandle;
  int64_t fOffset = 0;
  uint32_t fWindowSize;
  bool fAutoAlignOffset = true;
  uint32_t fAllocationGranularity = 0;
  bool fFreeFileStreamInDestructor;
  std::vector<uint8_t> fWindow;
};

} // namespace kiv
