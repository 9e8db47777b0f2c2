/*
 * Checks file, stream and window-reader digests against the coreutils tools and against fixed
 * values, then the hash records, the FNV hashes and Base64. Test files are written to a temporary
 * folder from seeded pseudo-random bytes, and ToolDigest runs md5sum or sha256sum on the same file
 * to get the expected text. Sizes and lengths sit around the edges of windows and buffers, where a
 * reader has to carry its state from one block to the next.
 */
#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.HashUtils.h"
#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <unistd.h>

namespace kiv {
namespace {

// The digest the coreutils tool prints for the first pLength bytes of a file (all when 0).
std::string ToolDigest(const std::string& pTool, const std::string& pPath, uint64_t pLength = 0) {
  // A length of 0 stands for the whole file, as it does for the window reader's Calculate. The
  // path goes between single quotes, so it must not contain one itself.
  std::string command = pLength ? "head -c " + std::to_string(pLength) + " '" + pPath + "' | " + pTool
                                : pTool + " '" + pPath + "'";
  FILE* f = popen(command.c_str(), "r");
  // An empty result equals no digest, so a tool that can't be started shows up as a failed
  // comparison.
  if (!f) return {};
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  pclose(f);
  std::string out(buf, n);
  // The tools print the digest, blanks and the file name; the part before the first blank is the
  // digest.
  return out.substr(0, out.find(' '));
}

// The standard fixes the sequence of mt19937, so a given size and seed produce the same bytes on
// each run.
std::string PatternBytes(size_t pSize, unsigned pSeed) {
  std::mt19937 gen(pSeed);
  std::string s(pSize, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

class CancelAfterFirstWindow : public TInterfacedObject, public virtual ICancellationIndicator {
public:
  // Answers false on the first call and true from the second on, so a reader that asks once per
  // window gets through one window and is stopped at the next.
  bool IsCancellationRequested() override { return ++fCalls > 1; }
  int fCalls = 0;
};

TEST(HashDigests, EmptyInput) {
  test::TTempDir dir;
  std::string empty = dir.Write("empty", "");
  EXPECT_EQ(TMD5::Calculate(empty, false), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TSHA256::Calculate(empty, false), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(THashUtils::GetEmptyHashString(THashType::ht_md5), "d41d8cd98f00b204e9800998ecf8427e");
  TBytesStream stream(std::string_view{});
  EXPECT_EQ(TSHA256::Calculate(stream, 0).ToString(), THashUtils::GetEmptyHashString(THashType::ht_sha256));
  try {
    THashUtils::GetEmptyHashString(THashType::ht_unknown);
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type THashType: ht_unknown");
  }
}

TEST(HashDigests, FilesEqualTheCoreutilsDigests) {
  test::TTempDir dir;
  const size_t window = THashUtils::FileWindowSize;
  // One byte below, at and above the window size, and two windows with 77 bytes left over, cover a
  // partial, a full and a just-opened window.
  for (size_t size : {size_t(3), size_t(4096), window - 1, window, window + 1, 2 * window + 77}) {
    std::string path = dir.Write("f" + std::to_string(size), PatternBytes(size, static_cast<unsigned>(size)));
    EXPECT_EQ(TMD5::Calculate(path, true), ToolDigest("md5sum", path)) << size;
    EXPECT_EQ(TSHA256::Calculate(path, true), ToolDigest("sha256sum", path)) << size;
  }
  std::string abc = dir.Write("abc", "abc");
  EXPECT_EQ(TMD5::Calculate(abc, false), "900150983cd24fb0d6963f7d28e17f72");
  TSHA256Hash sha;
  TSHA256::Calculate(abc, false, sha);
  EXPECT_EQ(sha.ToString(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashDigests, PartialDigestsReadExactlyTheLengthAsked) {
  test::TTempDir dir;
  // Larger than one stream buffer by 4096 bytes, so the lengths below can end before, at and just
  // past the buffer's edge.
  const uint64_t size = THashUtils::StreamBufferSize + 4096;
  std::string content = PatternBytes(size, 7);
  std::string path = dir.Write("big", content);
  for (uint64_t length : {uint64_t(1), uint64_t(1000), uint64_t(THashUtils::StreamBufferSize),
                          uint64_t(THashUtils::StreamBufferSize + 5), size + 100}) {
    TBytesStream stream(content);
    // A length of size + 100 goes past the end; the digest then covers the bytes that exist, hence
    // the min for the tool.
    EXPECT_EQ(TMD5::Calculate(stream, length).ToString(), ToolDigest("md5sum", path, std::min(length, size))) << length;
  }
  // Windowed reads with a small window cross several windows.
  std::string small = dir.Write("small", content.substr(0, 10000));
  // The 10000 bytes fill two windows of 4096 and part of a third. Length 4097 ends one byte into
  // the second window, 9999 one byte before the end of the file.
  for (uint64_t length : {uint64_t(0), uint64_t(1), uint64_t(4096), uint64_t(4097), uint64_t(9999)}) {
    TFileWindowReader file(small, 4096);
    EXPECT_EQ(TSHA256::Calculate(file, length).ToString(), ToolDigest("sha256sum", small, length)) << length;
  }
  // The stream front end reads in buffers of the given size too.
  TFileReadStream fileStream(small);
  std::vector<uint8_t> digest(16);
  // 5000 bytes in buffers of 999 take five full reads, 4995 bytes, and a last one of 5. The digest
  // vector must already have MD5's 16 bytes.
  THashUtils::Calculate(fileStream, THashType::ht_md5, 5000, digest, 999);
  EXPECT_EQ(THashUtils::ToString(digest), ToolDigest("md5sum", small, 5000));
}

TEST(HashDigests, AFileThatShrinksWhileReadIsNoCrash) {
  test::TTempDir dir;
  std::string content = PatternBytes(10000, 3);
  std::string path = dir.Write("shrinking", content);
  TFileWindowReader file(path, 4096);
  // The reader was opened on 10000 bytes and now finds 5000: one full window and 904 bytes of the
  // second. The digest must be that of the shortened file.
  ASSERT_EQ(truncate(path.c_str(), 5000), 0);
  EXPECT_EQ(TMD5::Calculate(file, 0).ToString(), ToolDigest("md5sum", path));
}

TEST(HashDigests, ErrorsAndCancellation) {
  test::TTempDir dir;
  try {
    TMD5::Calculate(dir.File("missing"), false);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2u);
  }
  EXPECT_THROW(THashUtils::Calculate(dir.Write("x", "x"), THashType::ht_unknown, false), EInvalidArgumentValue);
  std::string path = dir.Write("cancel", PatternBytes(10000, 1));
  // 10000 bytes need three windows of 4096, so the indicator's second answer comes before the file
  // is done, and the cancellation surfaces as an EOSError.
  TFileWindowReader file(path, 4096, Make<CancelAfterFirstWindow>());
  try {
    TMD5::Calculate(file, 0);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 1223u);
  }
  // The digest read does not touch the last-access time.
  uint64_t old = UnixTimeToFileTime(1000000000, 0);
  // Under Linux's usual relatime rule a plain read updates an access time older than the last
  // modification, so a time this far back would give away such a read.
  SetFileLastAccessTime(path, old);
  TMD5::Calculate(path, true);
  EXPECT_EQ(GetFileLastAccessTime(path), old);
}

TEST(HashRecords, TextAndBytes) {
  TMD5Hash fresh;
  EXPECT_TRUE(fresh.IsInvalid());
  EXPECT_EQ(fresh.ToString(), "");
  EXPECT_TRUE(THashUtils::InvalidHash(std::span<const uint8_t>{}));

  TMD5Hash h;
  h.Assign(std::string_view("900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(h.ToString(), "900150983cd24fb0d6963f7d28e17f72");
  TMD5Hash back;
  back.Assign(std::string_view(h.ToString()));
  EXPECT_TRUE(back.Equals(h));

  TMD5Hash partial;
  // Assign stops at the first character that is no hex digit: ten digits fill five bytes, the
  // "123" after the x is not taken, and the other eleven bytes stay ff.
  partial.Assign(std::string_view("0123456789x123"));
  EXPECT_EQ(partial.ToString(), "0123456789ffffffffffffffffffffff");

  std::vector<uint8_t> bytes(16);
  EXPECT_THROW(THashUtils::StrToHash("0123", bytes), EConvertError);
  // Has the right length of 32, so the letters alone cause the refusal. StrToHash is strict where
  // Assign is lenient.
  EXPECT_THROW(THashUtils::StrToHash("zz" + std::string(30, '0'), bytes), EConvertError);
  THashUtils::StrToHash("000102030405060708090a0b0c0d0e0F", bytes);
  EXPECT_EQ(bytes[15], 15);
  THashUtils::InitializeHash(bytes);
  EXPECT_TRUE(THashUtils::InvalidHash(bytes));
  EXPECT_THROW(h.Assign(std::span<const uint8_t>(bytes.data(), 8)), EArgumentException);
}

// Bytes are compared as 64-bit little-endian words. Byte 7 = 1 makes a's first word
// 0x0100000000000000, above b's 0xFF, while a plain byte comparison would put b first.
TEST(HashRecords, OrderByLittleEndianWords) {
  TMD5Hash a, b;
  a.HashByteArray.fill(0);
  b.HashByteArray.fill(0);
  a.HashByteArray[7] = 1; // the high byte of the first word
  b.HashByteArray[0] = 0xFF;
  EXPECT_EQ(a.Compare(b), 1);
  EXPECT_EQ(b.Compare(a), -1);
  EXPECT_EQ(a.HashValueHigh(), 0x0100000000000000ULL);
  EXPECT_EQ(TMD5Comparer::GetInstance()->Compare(a, a), 0);
  EXPECT_EQ(TMD5Comparer::GetInstance().Get(), TMD5Comparer::GetInstance().Get());

  TSHA256Hash x, y;
  x.HashByteArray.fill(0);
  y.HashByteArray.fill(0);
  // Byte 31 belongs to the fourth word, so the comparison has to go on past three equal ones.
  y.HashByteArray[31] = 1;
  EXPECT_EQ(x.Compare(y), -1);
}

TEST(HashRecords, CombineIgnoresTheOrder) {
  std::vector<TMD5Hash> one(3), two;
  one[0].Assign(std::string_view("11111111111111111111111111111111"));
  one[1].Assign(std::string_view("00000000000000000000000000000002"));
  one[2].Assign(std::string_view("ffffffffffffffff0000000000000000"));
  // The same three hashes in another order. Combine sorts the vector it is given before hashing,
  // so the caller's order is lost; an empty vector gives the MD5 of empty input.
  two = {one[2], one[0], one[1]};
  TMD5Hash c1 = TMD5Hash::Combine(one), c2 = TMD5Hash::Combine(two);
  EXPECT_TRUE(c1.Equals(c2));
  EXPECT_EQ(one[0].ToString(), two[0].ToString()); // both left sorted
  std::vector<TMD5Hash> none;
  EXPECT_EQ(TMD5Hash::Combine(none).ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

// Hashing nothing returns the FNV offset basis. A code unit goes in as one step: feeding U+00E4 as
// the two bytes E4 00 would multiply once more and give another value.
TEST(HashFnv, CodeUnitsAndBytes) {
  EXPECT_EQ(THashUtils::FNV1a32(""), 0x811C9DC5u);
  EXPECT_EQ(THashUtils::FNV1a(""), 0xCBF29CE484222325ULL);
  EXPECT_EQ(THashUtils::FNV1a("a"), 0xAF63DC4C8601EC8CULL);
  EXPECT_EQ(THashUtils::FNV1a32("a"), 0xE40C292Cu);
  // Over UTF-16 code units: U+00E4 is one unit, not its two UTF-8 bytes.
  EXPECT_EQ(THashUtils::FNV1a("\xC3\xA4"), THashUtils::FNV1a("\xE4", 1));
  EXPECT_EQ(THashUtils::ViewTypeToHashType(TViewType::vt_MD5), THashType::ht_md5);
  EXPECT_EQ(THashUtils::ViewTypeToHashType(TViewType::vt_SHA256), THashType::ht_sha256);
  EXPECT_THROW(THashUtils::ViewTypeToHashType(TViewType::vt_Name), EUnknownEnumException);
  EXPECT_EQ(THashUtils::HashTypeToAlgorithmID(THashType::ht_sha256), 0x800Cu);
  EXPECT_EQ(THashUtils::HashTypeToBCryptAlgorithmID(THashType::ht_md5), "MD5");
}

TEST(HashBase64, KnownVectorsAndRefusals) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(Base64Encode(bytes), text) << text;
    std::string decoded = "unchanged";
    // Empty input encodes to empty text, but decoding empty text is refused, so the round trip
    // ends here for this pair.
    if (text.empty()) {
      EXPECT_FALSE(Base64Decode(text, decoded));
      continue;
    }
    ASSERT_TRUE(Base64Decode(text, decoded)) << text;
    EXPECT_EQ(decoded, bytes) << text;
  }
  // "Zm9v!A==" has a valid length and fails on its character; the other three fail on their
  // length. A refusal must leave the output string as it was.
  for (std::string_view bad : {"Zg=", "Zm9v!A==", "Z", "Zm9vY"}) {
    std::string decoded = "unchanged";
    EXPECT_FALSE(Base64Decode(bad, decoded)) << bad;
    EXPECT_EQ(decoded, "unchanged") << bad;
  }
}

} // namespace
} // namespace kiv
