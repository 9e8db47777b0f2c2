// Encoding of a text stream from its byte-order mark, or from the look of its bytes.
#pragma once

#include <cstdint>
#include <istream>
#include <string_view>
#include <vector>

namespace kiv {

// The text encodings the program reads and writes; each is one shared object, compared by
// identity. ANSI is the Western code page (Windows-1252), the default of files written on Windows.
class TEncoding {
public:
  static const TEncoding& ANSI();
  static const TEncoding& UTF8();
  // UTF-16 little-endian.
  static const TEncoding& Unicode();
  static const TEncoding& BigEndianUnicode();

  uint32_t CodePage() const noexcept { return fCodePage; }
  std::string_view EncodingName() const noexcept { return fName; }
  const std::vector<uint8_t>& GetPreamble() const noexcept { return fPreamble; }

  // The encoding whose byte-order mark starts the buffer (UTF-8, then UTF-16 LE, then UTF-16 BE),
  // with the mark's length; ANSI and 0 without one.
  static const TEncoding& GetBufferEncoding(const uint8_t* pBytes, size_t pCount, int32_t& pPreambleLength);

  TEncoding(const TEncoding&) = delete;
  TEncoding& operator=(const TEncoding&) = delete;

private:
  TEncoding(uint32_t pCodePage, std::string_view pName, std::vector<uint8_t> pPreamble)
      : fCodePage(pCodePage), fName(pName), fPreamble(std::move(pPreamble)) {}
  uint32_t fCodePage;
  std::string_view fName;
  std::vector<uint8_t> fPreamble;
};

struct TBOM {
  // The sample read from the stream, shortened to the bytes actually read.
  std::vector<uint8_t> Bytes;
  // Shared, not owned.
  const TEncoding* Encoding = nullptr;
  // Bytes of the byte-order mark at the start of the sample; 0 when there is none.
  int32_t PreambleLength = 0;

  // Reads up to pSampleSize bytes from the stream's position and leaves the position after them.
  // Above 4 bytes a sample without a mark counts as UTF-8 when its multi-byte sequences say so.
  static TBOM Create(std::istream& pStream, int32_t pSampleSize);
  // 1000 bytes with the content vote when extended, else 4.
  static TBOM Create(std::istream& pStream, bool pExtendedSample);
};

} // namespace kiv
