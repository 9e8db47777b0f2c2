/*
 * Computes MD5 and SHA-256 digests through OpenSSL and turns them into text, ordered records and
 * back, with FNV-1a hashes beside them. A path is opened as a windowed reader, and windows and
 * streams alike are fed piece by piece into one THasher, whose Finish writes the caller's buffer.
 * The typed front ends only fix the hash type and supply a record of matching size. Bytes that are
 * all 0xFF mark a digest not computed, and both the initial state of a record and its text form
 * depend on that marker.
 */
#include "lib/core/Kiv.HashUtils.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace kiv {

namespace {

// Digest texts of zero bytes of input, handed out for empty files without running a hasher.
constexpr std::string_view EmptyMD5 = "d41d8cd98f00b204e9800998ecf8427e";
constexpr std::string_view EmptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The error code a failure of the digest service is reported with.
constexpr uint32_t HashServiceError = 1;

// One digest computation; the context is released on every exit.
class THasher {
public:
  // Keeps only a view of pOut, so the caller's buffer must outlive the hasher. The type and the
  // buffer length are checked before the digest starts; a 16-byte buffer with ht_sha256 throws
  // here and nothing is written to it.
  THasher(THashType pType, std::span<uint8_t> pOut) : fOut(pOut), fContext(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    const EVP_MD* md = pType == THashType::ht_md5 ? EVP_md5() : pType == THashType::ht_sha256 ? EVP_sha256() : nullptr;
    if (!md) throw EInvalidArgumentValue("pHashType", EnumName(pType), {});
    if (pOut.size() != static_cast<size_t>(EVP_MD_get_size(md)))
      throw EInvalidArgumentValue("pHash", std::to_string(pOut.size()), "The digest buffer has the wrong length.");
    if (!fContext || EVP_DigestInit_ex(fContext.get(), md, nullptr) != 1) throw EOSError::CreateWithCode(HashServiceError);
  }
  void Update(const void* pData, size_t pSize) {
    // An empty piece is skipped, so pData is not looked at when pSize is 0.
    if (pSize && EVP_DigestUpdate(fContext.get(), pData, pSize) != 1) throw EOSError::CreateWithCode(HashServiceError);
  }
  // Call once, after the last Update: EVP_DigestFinal_ex closes the computation, and the context
  // takes no more data without a new init. Until then the output buffer keeps its earlier bytes.
  void Finish() {
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(fContext.get(), fOut.data(), &length) != 1 || length != fOut.size())
      throw EOSError::CreateWithCode(HashServiceError);
  }

private:
  std::span<uint8_t> fOut;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> fContext;
};

// Value 0 to 15 of a hex digit in either case, or -1 for other characters, so callers test the
// sign. For 'c' the result is 99 - 97 + 10 = 12.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly eight bytes, the last one as the most significant, whatever the byte order of the
// machine. Bytes 01 02 followed by six zeros give 0x0201, which is 513.
uint64_t LittleEndianWord(const uint8_t* p) noexcept {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The first differing pair decides, so the pairs must come most significant first. Returns 0 only
// when all pairs are equal.
int CompareWords(std::initializer_list<std::pair<uint64_t, uint64_t>> pWords) noexcept {
  for (auto [a, b] : pWords)
    if (a != b) return a < b ? -1 : 1;
  return 0;
}

// Hex pairs into bytes until the first non-hex character.
void AssignHexPrefix(std::string_view pText, std::span<uint8_t> pBytes) {
  // The bound needs both digits of a pair, so an odd last digit is ignored: "abc" sets one byte to
  // 0xAB and leaves the rest as they were.
  for (size_t i = 0; i < pBytes.size() && 2 * i + 1 < pText.size(); ++i) {
    int hi = HexValue(pText[2 * i]), lo = HexValue(pText[2 * i + 1]);
    if (hi < 0 || lo < 0) return;
    pBytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
}

} // namespace

size_t THashUtils::HashLength(THashType pHashType) {
  switch (pHashType) {
  case THashType::ht_md5: return 16;
  case THashType::ht_sha256: return 32;
  default: throw EInvalidArgumentValue("pHashType", EnumName(pHashType), {});
  }
}

void THashUtils::Calculate(TStream& pStream, THashType pHashType, uint64_t pReadLength, std::span<uint8_t> pHash,
                           int64_t pMaxBufferSize) {
  THasher hasher(pHashType, pHash);
  if (pMaxBufferSize > 0) {
    std::vector<uint8_t> buffer(static_cast<size_t>(pMaxBufferSize));
    uint64_t total = 0;
    while (pReadLength == 0 || total < pReadLength) {
      // Never read past the length asked: a partial digest covers exactly that many bytes.
      int64_t want = pMaxBufferSize;
      // The last request shrinks to what is left. For pReadLength 25000000 and a buffer of
      // 10485760 the requests are 10485760, 10485760 and 4028480. The loop condition keeps total
      // below pReadLength, so the subtraction cannot wrap.
      if (pReadLength != 0) want = static_cast<int64_t>(std::min<uint64_t>(want, pReadLength - total));
      int64_t got = pStream.Read(buffer.data(), want);
      if (got <= 0) break;
      hasher.Update(buffer.data(), static_cast<size_t>(got));
      total += static_cast<uint64_t>(got);
      // A read shorter than asked counts as the end of the stream, so a stream given here must
      // fill each request while it still has data.
      if (got < want) break;
    }
  }
  hasher.Finish();
}

void THashUtils::Calculate(IFileWindowReader& pMMFile, THashType pHashType, uint64_t pReadLength,
                           std::span<uint8_t> pHash) {
  THasher hasher(pHashType, pHash);
  uint64_t total = 0;
  while (!pMMFile.Eof()) {
    // Asked once per window, so a cancellation takes effect before the next window is hashed, and
    // the digest buffer is left unwritten.
    if (pMMFile.Cancelled()) throw EOSError::CreateWithCode(1223);
    if (pReadLength != 0 && total >= pReadLength) break;
    uint64_t length = pMMFile.ActualLength();
    // The check above guarantees total < pReadLength, so this cannot wrap. It trims the last
    // window to the bytes still wanted.
    if (pReadLength != 0) length = std::min(length, pReadLength - total);
    hasher.Update(pMMFile.Data(), static_cast<size_t>(length));
    total += length;
    // Steps by the full window size even after a short window, which carries the position past the
    // end and sets Eof. With 4194304-byte windows a file of 10000000 bytes gives lengths 4194304,
    // 4194304 and 1611392; the next position, 12582912, ends the loop.
    pMMFile.SetPosition(pMMFile.Position() + pMMFile.WindowSize());
  }
  hasher.Finish();
}

void THashUtils::Calculate(std::string_view pFilePath, THashType pHashType, bool /*pKeepLastAccessTime*/,
                           std::span<uint8_t> pHash) {
  // Called only for its exception: an unsupported type is refused before the file is touched.
  HashLength(pHashType);
  Ref<TFileWindowReader> file;
  try {
    file = Make<TFileWindowReader>(pFilePath, FileWindowSize);
  } catch (const EOSError& e) {
    // An empty file cannot be windowed; its digest is that of empty input.
    struct stat st {};
    // Asks the file system instead of the error code whether the file is empty. Only a regular
    // file of size 0 gets the empty digest; for anything else the original exception goes on to
    // the caller.
    if (stat(std::string(pFilePath).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
      GetEmptyHash(pHashType, pHash);
      return;
    }
    throw;
  }
  // Reached when the file became empty after the reader had checked its size but before the first
  // window was loaded.
  if (file->Eof()) {
    GetEmptyHash(pHashType, pHash);
    return;
  }
  Calculate(*file, pHashType, 0, pHash);
}

std::string THashUtils::Calculate(std::string_view pFilePath, THashType pHashType, bool pKeepLastAccessTime) {
  if (pHashType != THashType::ht_md5 && pHashType != THashType::ht_sha256)
    throw EInvalidArgumentValue("pHashType", EnumName(pHashType), {});
  std::vector<uint8_t> hash(HashLength(pHashType));
  Calculate(pFilePath, pHashType, pKeepLastAccessTime, hash);
  return ToString(hash);
}

void THashUtils::InitializeHash(std::span<uint8_t> pHash) noexcept { std::fill(pHash.begin(), pHash.end(), 0xFF); }

bool THashUtils::InvalidHash(std::span<const uint8_t> pHash) noexcept {
  // An empty span also counts as invalid, because all_of is true for an empty range.
  return std::all_of(pHash.begin(), pHash.end(), [](uint8_t b) { return b == 0xFF; });
}

std::string THashUtils::ToString(std::span<const uint8_t> pHash) {
  if (InvalidHash(pHash)) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(pHash.size() * 2);
  for (uint8_t b : pHash) {
    // High half first, so the byte 0xA5 becomes "a5", the order StrToHash reads back.
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

void THashUtils::StrToHash(std::string_view pString, std::span<uint8_t> pHash) {
  // Only a text that is too short is refused here; characters after the last needed pair are
  // ignored.
  if (pString.size() < pHash.size() * 2) throw EConvertError("'" + std::string(pString) + "' is not a valid digest");
  for (size_t i = 0; i < pHash.size(); ++i) {
    int hi = HexValue(pString[2 * i]), lo = HexValue(pString[2 * i + 1]);
    if (hi < 0 || lo < 0)
      throw EConvertError("'" + std::string(pString.substr(2 * i, 2)) + "' is not a valid hexadecimal value");
    // Bytes are stored as they are parsed, so a bad pair later in the text leaves the earlier
    // bytes already overwritten. "3f" gives 3 * 16 + 15 = 63.
    pHash[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
}

std::string THashUtils::GetEmptyHashString(THashType pHashType) {
  switch (pHashType) {
  case THashType::ht_md5: return std::string(EmptyMD5);
  case THashType::ht_sha256: return std::string(EmptySHA256);
  default: throw EUnknownEnumException::Create(pHashType);
  }
}

void THashUtils::GetEmptyHash(THashType pHashType, std::span<uint8_t> pHash) {
  StrToHash(GetEmptyHashString(pHashType), pHash);
}

// Being noexcept, it answers an unsupported type with 0, where HashLength throws.
uint32_t THashUtils::HashTypeToAlgorithmID(THashType pHashType) noexcept {
  switch (pHashType) {
  case THashType::ht_md5: return 0x8003;
  case THashType::ht_sha256: return 0x800C;
  default: return 0;
  }
}

std::string THashUtils::HashTypeToBCryptAlgorithmID(THashType pHashType) {
  switch (pHashType) {
  case THashType::ht_md5: return "MD5";
  case THashType::ht_sha256: return "SHA256";
  default: return {};
  }
}

// Only the two digest views have a hash type; every other view type throws.
THashType THashUtils::ViewTypeToHashType(TViewType pViewType) {
  if (pViewType == TViewType::vt_MD5) return THashType::ht_md5;
  if (pViewType == TViewType::vt_SHA256) return THashType::ht_sha256;
  throw EUnknownEnumException::Create(pViewType);
}

// Each UTF-16 code unit is mixed in as one 16-bit step, not as two bytes. ASCII text therefore
// hashes as its bytes do in the overload below, while other text generally does not. The
// multiplication wraps modulo 2^64, as the algorithm intends.
uint64_t THashUtils::FNV1a(std::string_view pString) {
  uint64_t h = 0xCBF29CE484222325ULL;
  for (char16_t c : Utf8ToUtf16(pString)) {
    h ^= static_cast<uint16_t>(c);
    h *= 0x100000001B3ULL;
  }
  return h;
}

uint64_t THashUtils::FNV1a(const void* pData, size_t pDataLen) noexcept {
  uint64_t h = 0xCBF29CE484222325ULL;
  const auto* p = static_cast<const uint8_t*>(pData);
  // With length 0 the pointer is not read and the result is the start value.
  for (size_t i = 0; i < pDataLen; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ULL;
  }
  return h;
}

// Uses the 32-bit start value and prime, so the result is not a cut-down 64-bit hash.
uint32_t THashUtils::FNV1a32(std::string_view pString) {
  uint32_t h = 0x811C9DC5u;
  for (char16_t c : Utf8ToUtf16(pString)) {
    h ^= static_cast<uint16_t>(c);
    h *= 0x01000193u;
  }
  return h;
}

// ---- digest records ----------------------------------------------------------------------------

template <size_t N>
void TDigestBytes<N>::Assign(std::span<const uint8_t> pHash) {
  if (pHash.size() < N) throw EArgumentException("The digest needs " + std::to_string(N) + " bytes.");
  std::copy_n(pHash.begin(), N, HashByteArray.begin());
}

template <size_t N>
void TDigestBytes<N>::Assign(std::string_view pHash) {
  // A text without a leading hex pair changes nothing; a fresh record then stays invalid.
  AssignHexPrefix(pHash, HashByteArray);
}

template <size_t N>
void TDigestBytes<N>::AssignTo(std::span<uint8_t> pHash) const {
  // A longer buffer is accepted, and its bytes after the first N stay untouched.
  if (pHash.size() < N) throw EArgumentException("The digest needs " + std::to_string(N) + " bytes.");
  std::copy(HashByteArray.begin(), HashByteArray.end(), pHash.begin());
}

// The member templates are defined in this source file, so only the sizes instantiated here can be
// linked; another digest length needs its own line.
template struct TDigestBytes<16>;
template struct TDigestBytes<32>;

uint64_t TMD5Hash::HashValueHigh() const noexcept { return LittleEndianWord(HashByteArray.data()); }
uint64_t TMD5Hash::HashValueLow() const noexcept { return LittleEndianWord(HashByteArray.data() + 8); }

// Because the words are little-endian, this order is not that of the hex texts: byte 7 weighs most
// and byte 0 least within the first word.
int TMD5Hash::Compare(const TMD5Hash& pHash) const noexcept {
  return CompareWords({{HashValueHigh(), pHash.HashValueHigh()}, {HashValueLow(), pHash.HashValueLow()}});
}





// Sorting first makes the result independent of the order of the input. Duplicates are kept and do
// change it, and an invalid digest adds no text.
TMD5Hash TMD5Hash::Combine(std::vector<TMD5Hash>& pHashes) {
  Ref<TMD5Comparer> comparer = TMD5Comparer::GetInstance();
  std::sort(pHashes.begin(), pHashes.end(),
            [&](const TMD5Hash& a, const TMD5Hash& b) { return comparer->Compare(a, b) < 0; });
  std::string text;
  // Lower-case hex without separators, 32 characters for each valid digest. Changing this form
  // changes every combined digest.
  for (const auto& h : pHashes) text += h.ToString();
  TBytesStream stream(text);
  return TMD5::Calculate(stream, 0);
}

uint64_t TSHA256Hash::HashValueHigh1() const noexcept { return LittleEndianWord(HashByteArray.data()); }
uint64_t TSHA256Hash::HashValueLow1() const noexcept { return LittleEndianWord(HashByteArray.data() + 8); }
uint64_t TSHA256Hash::HashValueHigh2() const noexcept { return LittleEndianWord(HashByteArray.data() + 16); }
uint64_t TSHA256Hash::HashValueLow2() const noexcept { return LittleEndianWord(HashByteArray.data() + 24); }

// The four words cover all 32 bytes, so 0 is returned exactly when Equals is true.
int TSHA256Hash::Compare(const TSHA256Hash& pHash) const noexcept {
  return CompareWords({{HashValueHigh1(), pHash.HashValueHigh1()},
                       {HashValueLow1(), pHash.HashValueLow1()},
                       {HashValueHigh2(), pHash.HashValueHigh2()},
                       {HashValueLow2(), pHash.HashValueLow2()}});
}





Ref<TMD5Comparer> TMD5Comparer::GetInstance() {
  // Created on the first call; the language makes this initialization safe across threads.
  static const Ref<TMD5Comparer> instance = Make<TMD5Comparer>();
  return instance;
}

// ---- typed front ends ----------------------------------------------------------------------------

namespace {
// The size of H must match pType; otherwise the length check in THasher throws.
template <class H>
H WindowDigest(IFileWindowReader& pMMFile, uint64_t pReadLength, THashType pType) {
  H h;
  THashUtils::Calculate(pMMFile, pType, pReadLength, h.HashByteArray);
  return h;
}
template <class H>
H StreamDigest(TStream& pStream, uint64_t pReadLength, THashType pType) {
  H h;
  THashUtils::Calculate(pStream, pType, pReadLength, h.HashByteArray, THashUtils::StreamBufferSize);
  return h;
}
} // namespace

TMD5Hash TMD5::Calculate(IFileWindowReader& pMMFile, uint64_t pReadLength) {
  return WindowDigest<TMD5Hash>(pMMFile, pReadLength, THashType::ht_md5);
}
TMD5Hash TMD5::Calculate(TStream& pStream, uint64_t pReadLength) {
  return StreamDigest<TMD5Hash>(pStream, pReadLength, THashType::ht_md5);
}
// If reading fails, the exception leaves pMD5Hash with its earlier bytes.
void TMD5::Calculate(std::string_view pFilePath, bool pKeepLastAccessTime, TMD5Hash& pMD5Hash) {
  THashUtils::Calculate(pFilePath, THashType::ht_md5, pKeepLastAccessTime, pMD5Hash.HashByteArray);
}
std::string TMD5::Calculate(std::string_view pFilePath, bool pKeepLastAccessTime) {
  return THashUtils::Calculate(pFilePath, THashType::ht_md5, pKeepLastAccessTime);
}

TSHA256Hash TSHA256::Calculate(IFileWindowReader& pMMFile, uint64_t pReadLength) {
  return WindowDigest<TSHA256Hash>(pMMFile, pReadLength, THashType::ht_sha256);
}
TSHA256Hash TSHA256::Calculate(TStream& pStream, uint64_t pReadLength) {
  return StreamDigest<TSHA256Hash>(pStream, pReadLength, THashType::ht_sha256);
}
void TSHA256::Calculate(std::string_view pFilePath, bool pKeepLastAccessTime, TSHA256Hash& pSHA256Hash) {
  THashUtils::Calculate(pFilePath, THashType::ht_sha256, pKeepLastAccessTime, pSHA256Hash.HashByteArray);
}
std::string TSHA256::Calculate(std::string_view pFilePath, bool pKeepLastAccessTime) {
  return THashUtils::Calculate(pFilePath, THashType::ht_sha256, pKeepLastAccessTime);
}

} // namespace kiv
