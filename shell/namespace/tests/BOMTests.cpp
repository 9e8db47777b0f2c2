#include "shell/namespace/Kiv.Shell.BOM.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace kiv;

namespace {

TBOM Detect(const std::string& pBytes, bool pExtended) {
  std::istringstream in(pBytes);
  return TBOM::Create(in, pExtended);
}

// n well-formed two-byte sequences (é) and k stray continuation bytes, padded with ASCII so that
// every lead byte lies before the last three bytes.
std::string Sample(int pSequences, int pStray) {
  std::string s = "text ";
  for (int i = 0; i < pSequences; ++i) s += "\xC3\xA9 ";
  for (int i = 0; i < pStray; ++i) s += "\xA9 ";
  return s + "end of sample";
}

} // namespace

TEST(ByteOrderMark, EmptyStreamIsAnsiWithoutMark) {
  TBOM bom = Detect("", true);
  EXPECT_TRUE(bom.Bytes.empty());
  EXPECT_EQ(bom.Encoding, &TEncoding::ANSI());
  EXPECT_EQ(bom.PreambleLength, 0);
}

TEST(ByteOrderMark, MarksAndTheBytesConsumed) {
  std::istringstream in(std::string("\xFF\xFEh\0i\0", 6));
  TBOM bom = TBOM::Create(in, false);
  EXPECT_EQ(bom.Encoding, &TEncoding::Unicode());
  EXPECT_EQ(bom.PreambleLength, 2);
  EXPECT_EQ(bom.Bytes.size(), 4u);
  EXPECT_EQ(in.tellg(), 4);

  EXPECT_EQ(Detect("\xFE\xFF\0h", false).Encoding, &TEncoding::BigEndianUnicode());
  TBOM utf8 = Detect("\xEF\xBB\xBFtext", false);
  EXPECT_EQ(utf8.Encoding, &TEncoding::UTF8());
  EXPECT_EQ(utf8.PreambleLength, 3);
  EXPECT_EQ(Detect("\xEF\xBB", false).Encoding, &TEncoding::ANSI());
}

TEST(ByteOrderMark, ShortStreamLeavesItUsableAtItsEnd) {
  std::istringstream in("ab");
  TBOM bom = TBOM::Create(in, true);
  EXPECT_EQ(bom.Bytes.size(), 2u);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(in.tellg(), 2);
}

TEST(ByteOrderMark, Utf8VoteOfTheExtendedSample) {
  EXPECT_EQ(Detect("plain ASCII text only", true).Encoding, &TEncoding::ANSI());
  EXPECT_EQ(Detect(Sample(3, 1), true).Encoding, &TEncoding::UTF8());
  EXPECT_EQ(Detect(Sample(2, 1), true).Encoding, &TEncoding::ANSI());
  EXPECT_EQ(Detect(Sample(1, 0), true).Encoding, &TEncoding::UTF8());
  EXPECT_EQ(Detect("\xE2\x82\xAC euro sign", true).Encoding, &TEncoding::UTF8());
  EXPECT_EQ(Detect("\xE2\x41\x41 broken", true).Encoding, &TEncoding::ANSI());
  // Without the extended sample there is no vote.
  EXPECT_EQ(Detect(Sample(3, 0), false).Encoding, &TEncoding::ANSI());
  EXPECT_EQ(Detect(Sample(3, 0), true).PreambleLength, 0);
}

TEST(ByteOrderMark, LeadBytesInTheLastThreeBytesAreNotExamined) {
  EXPECT_EQ(Detect("aaaa\xC3\xA9", true).Encoding, &TEncoding::ANSI());
  EXPECT_EQ(Detect("aaaa\xC3\xA9zzz", true).Encoding, &TEncoding::UTF8());
}

TEST(ByteOrderMark, SampleSizeIsHonoured) {
  std::string big(3000, 'a');
  std::istringstream in(big);
  EXPECT_EQ(TBOM::Create(in, true).Bytes.size(), 1000u);
  EXPECT_EQ(TBOM::Create(in, 100).Bytes.size(), 100u);
  EXPECT_EQ(in.tellg(), 1100);
}
