/*
 * Turns a picture into a complete GIF in memory and hands it to the file layer in a single call.
 * WriteGifImage reduces the picture to palette indexes and writes the header blocks, Compress
 * turns the indexes into LZW codes, and TGifBitWriter packs those codes into bytes. Cutting the
 * packed bytes into sub-blocks is left to WriteGifImage.
 */
#include "charts/treemap/Kiv.UI.Treemap.Gif.h"

#include "lib/core/Kiv.Files.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kiv {

namespace {

// Variable-width codes packed from the low bit up, emitted in sub-blocks of at most 255 bytes.
class TGifBitWriter {
public:
  // Up to 7 bits wait in fBits between calls. Put(4, 3) and Put(1, 3) leave 12 in 6 bits; Put(5,
  // 3) makes it 332, so 0x4C goes out and a single 1 bit stays.
  void Put(uint32_t pCode, int pWidth) {
    fBits |= static_cast<uint64_t>(pCode) << fCount;
    fCount += pWidth;
    while (fCount >= 8) {
      fBytes.push_back(static_cast<uint8_t>(fBits & 0xFF));
      fBits >>= 8;
      fCount -= 8;
    }
  }
  std::vector<uint8_t> Finish() {
    if (fCount > 0) fBytes.push_back(static_cast<uint8_t>(fBits & 0xFF));
    fBits = 0;
    fCount = 0;
    return std::move(fBytes);
  }

private:
  uint64_t fBits = 0;
  int fCount = 0;
  std::vector<uint8_t> fBytes;
};

// Extends prefix while the table knows the longer run; on a miss it writes prefix, records the
// longer run and restarts from the current index. With a code size of 2, indexes 1 1 1 give 4
// (clear), 1, 6, 5 (end).
std::vector<uint8_t> Compress(const std::vector<uint8_t>& pIndexes, int pMinCodeSize) {
  const uint32_t clear = 1u << pMinCodeSize, end = clear + 1;
  TGifBitWriter out;
  std::unordered_map<uint32_t, uint32_t> table;
  uint32_t next = end + 1;
  int width = pMinCodeSize + 1;
  out.Put(clear, width);
  if (pIndexes.empty()) {
    out.Put(end, width);
    return out.Finish();
  }
  uint32_t prefix = pIndexes[0];
  for (size_t i = 1; i < pIndexes.size(); ++i) {
    const uint32_t k = pIndexes[i];
    const uint32_t key = (prefix << 8) | k;
    auto found = table.find(key);
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    out.Put(prefix, width);
    if (next < 4096) {
      table.emplace(key, next);
      // A decoder adds its entries one code later, so the width grows once code 1 << width itself
      // is assigned: 8 for 3 bits.
      if (next == (1u << width) && width < 12) ++width;
      ++next;
    } else {
      out.Put(clear, width);
      table.clear();
      next = end + 1;
      width = pMinCodeSize + 1;
    }
    prefix = k;
  }
  out.Put(prefix, width);
  out.Put(end, width);
  return out.Finish();
}

void PutWord(QByteArray& b, int v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>((v >> 8) & 0xFF));
}

} // namespace

bool WriteGifImage(const QImage& pImage, const std::string& pPath, QString& pReason) {
  QImage indexed = pImage.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  QList<QRgb> palette = indexed.colorTable();
  if (palette.isEmpty()) palette.append(qRgb(255, 255, 255));
  // The header stores the table size as a power of two: 5 colours give 3 bits and are padded to 8
  // entries.
  int bits = 1;
  while ((1 << bits) < palette.size()) ++bits;
  while (palette.size() < (1 << bits)) palette.append(qRgb(0, 0, 0));
  const int w = indexed.width(), h = indexed.height();
  const int transparent = w > 0 && h > 0 ? indexed.pixelIndex(0, h - 1) : 0;

  QByteArray b("GIF89a");
  PutWord(b, w);
  PutWord(b, h);
  b.append(static_cast<char>(0x80 | ((bits - 1) << 4) | (bits - 1)));
  b.append('\0');
  b.append('\0');
  for (QRgb c : palette) {
    b.append(static_cast<char>(qRed(c)));
    b.append(static_cast<char>(qGreen(c)));
    b.append(static_cast<char>(qBlue(c)));
  }
  // Graphic control extension: transparency on.
  b.append("\x21\xF9\x04\x01", 4);
  PutWord(b, 0);
  b.append(static_cast<char>(transparent));
  b.append('\0');
  // Image descriptor.
  b.append(',');
  PutWord(b, 0);
  PutWord(b, 0);
  PutWord(b, w);
  PutWord(b, h);
  b.append('\0');
  // LZW in GIF starts at 2 bits or more, even for a two-colour palette.
  const int minCodeSize = std::max(2, bits);
  b.append(static_cast<char>(minCodeSize));
  std::vector<uint8_t> indexes;
  indexes.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    // Scan lines may be padded, so just w bytes are taken from the row.
    const uchar* row = indexed.constScanLine(y);
    indexes.insert(indexes.end(), row, row + w);
  }
  const std::vector<uint8_t> data = Compress(indexes, minCodeSize);
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    b.append(static_cast<char>(n));
    b.append(reinterpret_cast<const char*>(data.data() + i), static_cast<qsizetype>(n));
  }
  b.append('\0');
  b.append(';');

  try {
    TOutputFile::Replace(pPath, std::string_view(b.constData(), static_cast<size_t>(b.size())));
  } catch (const EOSError& e) {
    pReason = QString::fromStdString(e.Message());
    return false;
  }
  return true;
}

} // namespace kiv
