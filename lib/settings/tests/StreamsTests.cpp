/*
 * Runs TKivFileStream over files in the test's own folder: opening to append or overwrite,
 * buffered access, reading lines, and failing to open. Where a test writes, the stream sits in an
 * inner block, so that its destruction has finished the writing before the file is read back.
 */
#include "lib/settings/Kiv.Streams.h"

#include "testsupport/Kiv.Test.Settings.h"

#include <random>

using namespace kiv;
using kiv::testing::TSettingsTest;

class SettingsStreams : public TSettingsTest {};

TEST_F(SettingsStreams, AppendKeepsContentAndOverwriteEmptiesIt) {
  std::string path = Path("data/ten.bin");
  WriteFile(path, "0123456789");
  {
    TKivFileStream s(path, true);
    EXPECT_EQ(s.GetPosition(), 10);
    s.WriteAnsiString("ab");
  }
  EXPECT_EQ(ReadFile(path), "0123456789ab");
  {
    // Opening without append empties the file at once, even if nothing is written.
    TKivFileStream s(path, false);
    EXPECT_EQ(s.GetSize(), 0);
  }
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(SettingsStreams, WideLineWritesNoPreambleWithUtf8WithoutMark) {
  std::string path = Path("deep/er/new.txt");
  {
    TKivFileStream s(path, fmCreate);
    // Three letters plus CR and LF make 5 bytes; a byte order mark would have raised the count.
    EXPECT_EQ(s.WriteWideStringLine("abc", true), 5u);
  }
  EXPECT_EQ(ReadFile(path), "abc\r\n");
}

TEST_F(SettingsStreams, BufferedReadsAndWritesAgreeWithTheFile) {
  std::string path = Path("data/big.bin");
  // Three full buffers and a remainder, so the last one is only partly filled.
  std::string data(3 * TKivFileStream::BufferSize + 123, '\0');
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 gen(7);
  for (char& c : data) c = static_cast<char>(gen());
  {
    TKivFileStream s(path, fmCreate);
    for (size_t i = 0; i < data.size(); i += 1000) s.Write(data.data() + i, std::min<size_t>(1000, data.size() - i));
    // Overwrite a stretch in the middle, across a buffer boundary, then read around it.
    s.SetPosition(TKivFileStream::BufferSize - 5);
    s.WriteAnsiString("XXXXXXXXXX");
    data.replace(TKivFileStream::BufferSize - 5, 10, "XXXXXXXXXX");
    s.SetPosition(TKivFileStream::BufferSize - 10);
    std::string back(20, '\0');
    // The 20 bytes are 5 old ones, the 10 X written across the boundary, and 5 old ones again.
    EXPECT_EQ(s.Read(back.data(), back.size()), 20u);
    EXPECT_EQ(back, data.substr(TKivFileStream::BufferSize - 10, 20));
    EXPECT_EQ(s.GetSize(), static_cast<int64_t>(data.size()));
  }
  EXPECT_EQ(ReadFile(path), data);

  TKivFileStream a(path, fmOpenRead), b(path, fmOpenRead);
  EXPECT_TRUE(a.SameContent(b));
  // Same length, different last byte: comparing sizes would not be enough, and neither would
  // comparing only the first buffers.
  WriteFile(Path("data/other.bin"), data.substr(0, data.size() - 1) + "!");
  TKivFileStream c(Path("data/other.bin"), fmOpenRead);
  EXPECT_FALSE(a.SameContent(c));
}

TEST_F(SettingsStreams, LineBreaksAndLoneCarriageReturns) {
  std::string path = Path("data/lines.txt");
  WriteFile(path, std::string("a\rb\r\nc"));
  TKivFileStream s(path, fmOpenRead);
  std::string line;
  // The result is not the line's length, as "a\rb" has three bytes and gives 2. A lone carriage
  // return stays in the text, and -1 marks the end.
  EXPECT_EQ(s.ReadAnsiStringLine(line), 2);
  EXPECT_EQ(line, "a\rb");
  EXPECT_EQ(s.ReadAnsiStringLine(line), 1);
  EXPECT_EQ(line, "c");
  EXPECT_EQ(s.ReadAnsiStringLine(line), -1);
}

TEST_F(SettingsStreams, ReadLineDetectsTheEncoding) {
  struct {
    // Literals are split after a hex escape where the next letter, such as e or a, would be read
    // as another hex digit. Text with zero bytes carries an explicit length, or it would end at
    // the first zero.
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"\xEF\xBB\xBF" "eins\r\nzwei", {"eins", "zwei"}},
      {std::string("\xFF\xFE" "a\0b\0\r\0\n\0\xE9\0", 12), {"ab", "\xC3\xA9"}},
      // No mark and no UTF-8: the Windows-1252 code page.
      {"caf\xE9\n\x80 5", {"caf\xC3\xA9", "\xE2\x82\xAC 5"}},
      {"gr\xC3\xBC\xC3\x9F" "e\n", {"gr\xC3\xBC\xC3\x9F" "e"}},
  };
  // Lines come out as UTF-8 whatever the file holds: E9 00 in UTF-16 and E9 in Windows-1252 both
  // become C3 A9.
  for (const auto& c : cases) {
    std::string path = Path("data/enc.txt");
    WriteFile(path, c.bytes);
    TKivFileStream s(path, fmOpenRead);
    std::vector<std::string> lines;
    std::string line;
    while (s.ReadLine(line) >= 0) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
  }
  // FE FF marks big-endian UTF-16, which is recognised but refused by name.
  WriteFile(Path("data/be.txt"), std::string("\xFE\xFF\0a", 4));
  TKivFileStream be(Path("data/be.txt"), fmOpenRead);
  std::string line;
  try {
    be.ReadLine(line);
    FAIL();
  } catch (const EEncodingError& e) {
    EXPECT_STREQ(e.what(), "Unknown Encoding TBigEndianUnicodeEncoding");
  }
}

TEST_F(SettingsStreams, OpenErrors) {
  EXPECT_THROW(TKivFileStream(Path("missing/file.txt"), fmOpenRead), EFOpenError);
  try {
    CreateFileStreamForWriting(Path("missing/file.txt"));
    FAIL();
  } catch (const EOSError& e) {
    // The code has to be captured from the failed open; zero would mean no error.
    EXPECT_NE(e.ErrorCode, 0u);
  }
  EXPECT_TRUE(CreateFileStreamForWriting(Path("data/new.txt")));
}
