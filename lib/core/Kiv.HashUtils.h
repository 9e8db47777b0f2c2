// MD5 and SHA-256 digests of files, windowed files and streams; digest records with their order;
// FNV-1a hashes for colours of chart keys.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Enumerators.ViewType.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.ByteStreams.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class THashType : uint8_t { ht_unknown, ht_md5, ht_sha256 };

// Digest bytes are caller-supplied with the length of the hash type (16 or 32). A digest whose
// bytes are all 0xFF is "not computed"; its text is empty.
class THashUtils {
public:
  static constexpr int64_t StreamBufferSize = 10485760;
  static constexpr uint64_t FileWindowSize = 4194304;

  static size_t HashLength(THashType pHashType);
  // Reads the stream to its end, or exactly pReadLength bytes when that is not 0 (fewer when the
  // stream ends first), pMaxBufferSize bytes at a time.
  static void Calculate(TStream& pStream, THashType pHashType, uint64_t pReadLength, std::span<uint8_t> pHash,
                        int64_t pMaxBufferSize);
  // Window by window; exactly pReadLength bytes when that is not 0. A cancelled read raises
  // EOSError 1223.
  static void Calculate(IFileWindowReader& pMMFile, THashType pHashType, uint64_t pReadLength,
                        std::span<uint8_t> pHash);
  // The whole file, read without changing its last-access time where the system permits (the
  // flag is kept for callers; the time is always kept). An empty file gives the digest of empty
  // input; a file that cannot be opened raises its EOSError.
  static void Calculate(std::string_view pFilePath, THashType pHashType, bool pKeepLastAccessTime,
                        std::span<uint8_t> pHash);
  static std::string Calculate(std::string_view pFilePath, THashType pHashType, bool pKeepLastAccessTime);

  static void InitializeHash(std::span<uint8_t> pHash) noexcept;
  static bool InvalidHash(std::span<const uint8_t> pHash) noexcept;
  static std::string ToString(std::span<const uint8_t> pHash);
  // Pairs of hexadecimal digits fill the bytes; EConvertError for a short text or a bad pair.
  static void StrToHash(std::string_view pString, std::span<uint8_t> pHash);
  static void GetEmptyHash(THashType pHashType, std::span<uint8_t> pHash);
  static std::string GetEmptyHashString(THashType pHashType);
  static uint32_t HashTypeToAlgorithmID(THashType pHashType) noexcept;
  static std::string HashTypeToBCryptAlgorithmID(THashType pHashType);
  static THashType ViewTypeToHashType(TViewType pViewType);
  // FNV-1a 64 over the UTF-16 code units of the text, and over bytes; FNV-1a 32 over code units.
  static uint64_t FNV1a(std::string_view pString);
  static uint64_t FNV1a(const void* pData, size_t pDataLen) noexcept;
  static uint32_t FNV1a32(std::string_view pString);
};

// The bytes of a digest, all 0xFF while it is not computed.
template <size_t N>
struct TDigestBytes {
  std::array<uint8_t, N> HashByteArray;

  TDigestBytes() noexcept { HashByteArray.fill(0xFF); }
  bool IsInvalid() const noexcept { return THashUtils::InvalidHash(HashByteArray); }
  // Empty when invalid, else two lower-case hex digits per byte.
  std::string ToString() const { return THashUtils::ToString(HashByteArray); }
  // The first N bytes; EArgumentException when the array is shorter.
  void Assign(std::span<const uint8_t> pHash);
  // Hex digit pairs until the first character that is not a hex digit; later bytes are kept.
  void Assign(std::string_view pHash);
  void AssignTo(std::span<uint8_t> pHash) const;
};

struct TMD5Hash : TDigestBytes<16> {
  // Bytes 0-7 and 8-15 read as little-endian words.
  uint64_t HashValueHigh() const noexcept;
  uint64_t HashValueLow() const noexcept;
  int64_t HashValueHighInt64() const noexcept { return static_cast<int64_t>(HashValueHigh()); }
  int64_t HashValueLowInt64() const noexcept { return static_cast<int64_t>(HashValueLow()); }

  bool Equals(const TMD5Hash& pHash) const noexcept { return HashByteArray == pHash.HashByteArray; }
  // The words compared as unsigned numbers, HashValueHigh first.
  int Compare(const TMD5Hash& pHash) const noexcept;
  // The digest of a set: MD5 of the texts of the digests sorted by Compare (pHashes is left sorted).
  static TMD5Hash Combine(std::vector<TMD5Hash>& pHashes);
  bool operator==(const TMD5Hash& o) const noexcept { return Equals(o); }
};

struct TSHA256Hash : TDigestBytes<32> {
  uint64_t HashValueHigh1() const noexcept;
  uint64_t HashValueLow1() const noexcept;
  uint64_t HashValueHigh2() const noexcept;
  uint64_t HashValueLow2() const noexcept;

  bool Equals(const TSHA256Hash& pHash) const noexcept { return HashByteArray == pHash.HashByteArray; }
  int Compare(const TSHA256Hash& pHash) const noexcept;
  bool operator==(const TSHA256Hash& o) const noexcept { return Equals(o); }
};

// The process-wide comparer of MD5 digests; also usable as a "less" for standard sorting.
class TMD5Comparer : public TInterfacedObject {
public:
  static Ref<TMD5Comparer> GetInstance();
  int Compare(const TMD5Hash& pLeft, const TMD5Hash& pRight) const noexcept { return pLeft.Compare(pRight); }
  bool operator()(const TMD5Hash& a, const TMD5Hash& b) const noexcept { return a.Compare(b) < 0; }
};

class TMD5 {
public:
  static TMD5Hash Calculate(IFileWindowReader& pMMFile, uint64_t pReadLength);
  static TMD5Hash Calculate(TStream& pStream, uint64_t pReadLength);
  static void Calculate(std::string_view pFilePath, bool pKeepLastAccessTime, TMD5Hash& pMD5Hash);
  static std::string Calculate(std::string_view pFilePath, bool pKeepLastAccessTime);
};

class TSHA256 {
public:
  static TSHA256Hash Calculate(IFileWindowReader& pMMFile, uint64_t pReadLength);
  static TSHA256Hash Calculate(TStream& pStream, uint64_t pReadLength);
  static void Calculate(std::string_view pFilePath, bool pKeepLastAccessTime, TSHA256Hash& pSHA256Hash);
  static std::string Calculate(std::string_view pFilePath, bool pKeepLastAccessTime);
};

} // namespace kiv
