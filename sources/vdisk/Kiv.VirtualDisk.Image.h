// Disk image files read in the process: raw images, VHD (fixed and dynamic) and VHDX. The file
// is opened read-only and never attached, mounted or set up as a loop device. Every offset and
// length taken from the file is checked against the file before it is used: a damaged header
// raises EVirtualDiskError when the image is opened, a damaged block entry makes the read that
// needs it fail (and names the reason in LastError).
//
// The parsers depend on nothing but the standard library (and the core's UTF-16 conversion), so
// that the fuzzer can be built from these sources alone.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv {

class EVirtualDiskError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The bytes of the image file itself.
class TImageBytes {
public:
  virtual ~TImageBytes() = default;
  virtual int64_t Size() const = 0;
  // False unless all pLength bytes at pOffset could be read.
  virtual bool Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const = 0;
};

// A file opened O_RDONLY; EVirtualDiskError with the system's reason when it cannot be opened.
class TImageFileBytes : public TImageBytes {
public:
  explicit TImageFileBytes(const std::string& pPath);
  ~TImageFileBytes() override;
  TImageFileBytes(const TImageFileBytes&) = delete;
  TImageFileBytes& operator=(const TImageFileBytes&) = delete;
  int64_t Size() const override { return fSize; }
  bool Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const override;

private:
  int fFd = -1;
  int64_t fSize = 0;
};

// Bytes held in memory (the fuzzer, tests).
class TImageMemoryBytes : public TImageBytes {
public:
  explicit TImageMemoryBytes(std::vector<uint8_t> pBytes) : fBytes(std::move(pBytes)) {}
  int64_t Size() const override { return static_cast<int64_t>(fBytes.size()); }
  bool Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const override;

private:
  std::vector<uint8_t> fBytes;
};

enum class TDiskImageFormat { Raw, VhdFixed, VhdDynamic, Vhdx };

// The virtual disk a file holds: its bytes as the guest would see them.
class TDiskImage {
public:
  virtual ~TDiskImage() = default;
  virtual TDiskImageFormat Format() const = 0;
  // Bytes of the virtual disk.
  virtual int64_t Length() const = 0;
  // The logical sector size (512, or 4096 for a VHDX that says so).
  virtual uint32_t SectorSize() const { return 512; }
  // Reads bytes of the virtual disk; unallocated blocks read as zeros. False when the range
  // leaves the disk or a block entry points outside the file; LastError then tells why.
  virtual bool Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const = 0;
  std::string LastError() const;

  // Recognises the format by its signatures; EVirtualDiskError for a damaged or unsupported
  // header (differencing disks, a VHDX with an unplayed log, a file too short).
  static std::unique_ptr<TDiskImage> Open(std::shared_ptr<TImageBytes> pBytes);
  static std::string FormatName(TDiskImageFormat pFormat);

protected:
  void SetLastError(std::string pError) const;

private:
  mutable std::mutex fErrorLock;
  mutable std::string fLastError;
};

// Little- and big-endian fields, and the range test that every offset from an image passes.
namespace imagebytes {
inline uint32_t BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t BE64(const uint8_t* p) { return uint64_t(BE32(p)) << 32 | BE32(p + 4); }
inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LE64(const uint8_t* p) { return uint64_t(LE32(p)) | uint64_t(LE32(p + 4)) << 32; }
// Whether [pOffset, pOffset + pLength) lies within pSize, without overflow.
inline bool Within(uint64_t pOffset, uint64_t pLength, uint64_t pSize) {
  return pOffset <= pSize && pLength <= pSize - pOffset;
}
} // namespace imagebytes

// CRC-32 (IEEE, as GPT uses it) and CRC-32C (Castagnoli, as VHDX uses it).
uint32_t Crc32(const uint8_t* pData, size_t pLength, uint32_t pCrc = 0);
uint32_t Crc32C(const uint8_t* pData, size_t pLength, uint32_t pCrc = 0);

} // namespace kiv
