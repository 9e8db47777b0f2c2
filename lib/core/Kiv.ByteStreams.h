// Sequential byte sources for the readers of the core (digests, data addresses).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to pCount bytes; the number read, 0 at the end. EOSError on a failed read.
  virtual int64_t Read(void* pBuffer, int64_t pCount) = 0;
};

// A stream over bytes held in memory.
class TBytesStream : public TStream {
public:
  explicit TBytesStream(std::vector<uint8_t> pBytes) : fBytes(std::move(pBytes)) {}
  explicit TBytesStream(std::string_view pText) : fBytes(pText.begin(), pText.end()) {}
  int64_t Read(void* pBuffer, int64_t pCount) override;

private:
  std::vector<uint8_t> fBytes;
  size_t fPosition = 0;
};

// A file read from its start, without updating its last-access time where permitted.
class TFileReadStream : public TStream {
public:
  explicit TFileReadStream(std::string_view pPath);
  ~TFileReadStream() override;
  TFileReadStream(const TFileReadStream&) = delete;
  TFileReadStream& operator=(const TFileReadStream&) = delete;
  int64_t Read(void* pBuffer, int64_t pCount) override;
  int Handle() const noexcept { return fFd; }

private:
  std::string fPath;
  int fFd = -1;
  uint64_t fPosition = 0;
};

} // namespace kiv
