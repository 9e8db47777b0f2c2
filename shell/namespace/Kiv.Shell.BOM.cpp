/*
 * Works out how a text stream is encoded from a sample taken at its current position. TBOM::Create
 * reads the bytes, asks TEncoding::GetBufferEncoding for a byte-order mark and, for samples larger
 * than 4 bytes without one, lets the byte patterns vote between UTF-8 and ANSI. The result points
 * to one of the shared encoding objects, so callers compare addresses. The sampled bytes are
 * consumed, and a caller that goes on reading has to use them first or seek back.
 */
#include "shell/namespace/Kiv.Shell.BOM.h"

#include <algorithm>

namespace kiv {

namespace {

// An empty prefix never matches, so an encoding without a mark cannot win here. The length test
// comes before any byte is read, which also covers an empty sample.
bool StartsWith(const uint8_t* pBytes, size_t pCount, const std::vector<uint8_t>& pPrefix) {
  return !pPrefix.empty() && pCount >= pPrefix.size() && std::equal(pPrefix.begin(), pPrefix.end(), pBytes);
}

// Counts well-formed and broken multi-byte sequences; continuation bytes past the end of the
// sample do not count against a sequence.
bool LooksLikeUtf8(const std::vector<uint8_t>& pBytes) {
  int valid = 0;
  int invalid = 0;
  const size_t length = pBytes.size();
  size_t p = 0;
  // Lead bytes are looked for only while three more bytes follow: in a 10-byte sample, at
  // positions 0 to 6. A sequence cut off by the sample's end is therefore not counted as broken.
  while (p + 3 < length) {
    uint8_t b = pBytes[p];
    if (b < 0x80) {
      ++p;
      continue;
    }
    size_t expected = 0;
    if (b >= 0xC0 && b <= 0xDF)
      expected = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      expected = 2;
    else if (b >= 0xF0 && b <= 0xF7)
      expected = 3;
    // A continuation byte without a lead (0x80 to 0xBF) or a byte from 0xF8 up counts as broken.
    if (expected == 0) {
      ++invalid;
      ++p;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k <= expected && p + k < length; ++k)
      if ((pBytes[p + k] & 0xC0) != 0x80) ok = false;
    ok ? ++valid : ++invalid;
    p += expected + 1;
  }
  // Pure ASCII has no valid sequence and stays ANSI. Five valid against two broken pass (5 > 4),
  // four against two do not.
  return valid > 0 && (invalid == 0 || valid > 2 * invalid);
}

} // namespace

const TEncoding& TEncoding::ANSI() {
  static const TEncoding e(1252, "Western European (Windows)", {});
  return e;
}

const TEncoding& TEncoding::UTF8() {
  static const TEncoding e(65001, "Unicode (UTF-8)", {0xEF, 0xBB, 0xBF});
  return e;
}

const TEncoding& TEncoding::Unicode() {
  static const TEncoding e(1200, "Unicode", {0xFF, 0xFE});
  return e;
}

const TEncoding& TEncoding::BigEndianUnicode() {
  static const TEncoding e(1201, "Unicode (Big-Endian)", {0xFE, 0xFF});
  return e;
}

const TEncoding& TEncoding::GetBufferEncoding(const uint8_t* pBytes, size_t pCount, int32_t& pPreambleLength) {
  for (const TEncoding* e : {&UTF8(), &Unicode(), &BigEndianUnicode()}) {
    if (StartsWith(pBytes, pCount, e->GetPreamble())) {
      pPreambleLength = static_cast<int32_t>(e->GetPreamble().size());
      return *e;
    }
  }
  pPreambleLength = 0;
  return ANSI();
}

TBOM TBOM::Create(std::istream& pStream, int32_t pSampleSize) {
  TBOM bom;
  // A negative size becomes 0: nothing is read and the answer is ANSI.
  bom.Bytes.assign(static_cast<size_t>(std::max(pSampleSize, 0)), 0);
  if (!bom.Bytes.empty()) {
    pStream.read(reinterpret_cast<char*>(bom.Bytes.data()), static_cast<std::streamsize>(bom.Bytes.size()));
    std::streamsize got = pStream.gcount();
    bom.Bytes.resize(static_cast<size_t>(got));
    // A short read leaves the stream usable at its end.
    if (pStream.eof()) pStream.clear(pStream.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
  }
  bom.Encoding = &TEncoding::GetBufferEncoding(bom.Bytes.data(), bom.Bytes.size(), bom.PreambleLength);
  // UTF-8 found by the vote keeps PreambleLength at 0, so no text is skipped as a mark.
  if (pSampleSize > 4 && !bom.Bytes.empty() && bom.Encoding == &TEncoding::ANSI() && LooksLikeUtf8(bom.Bytes))
    bom.Encoding = &TEncoding::UTF8();
  return bom;
}

TBOM TBOM::Create(std::istream& pStream, bool pExtendedSample) { return Create(pStream, pExtendedSample ? 1000 : 4); }

} // namespace kiv
