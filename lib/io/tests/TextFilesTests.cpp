#include "lib/io/tests/FilesTestSupport.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.BOM.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace kiv;
using kiv::testing::RaisedCode;
using kiv::testing::EntryExists;
using kiv::testing::ReadFileText;
using kiv::testing::WriteFile;

namespace {

class TextFilesTest : public kiv::testing::TFolderTest {};

} // namespace

TEST_F(TextFilesTest, ReadsTextInEveryEncoding) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"utf8", "gr\xC3\xBC\xC3\x9F\r\n\r\n", "gr\xC3\xBC\xC3\x9F"},
      {"utf8 mark", "\xEF\xBB\xBFmark", "mark"},
      {"utf16le", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"utf16be", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
      {"western", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    WriteFile(P(c.Name), c.Bytes);
    EXPECT_EQ(TFile::ReadAllText(P(c.Name)), c.Text) << c.Name;
  }
  // Enclosing quotes of the path are removed.
  EXPECT_EQ(TFile::ReadAllText("\"" + P("utf8 mark") + "\""), "mark");
  EXPECT_EQ(RaisedCode([&] { TFile::ReadAllText(P("missing")); }), 2u);
  EXPECT_EQ(RaisedCode([&] { TFile::ReadAllBytes(P("missing")); }), 2u);
  EXPECT_EQ(TFile::ReadAllBytes(P("utf16le")).size(), 6u);
}

TEST_F(TextFilesTest, CutsLines) {
  WriteFile(P("lines"), "one\r\ntwo\nthree\r\nfour\r\n");
  struct Case {
    int LastLine;
    int SkipFirst;
    const char* Text;
  } cases[] = {
      {-1, 0, "one\r\ntwo\nthree\r\nfour"},
      {2, 1, "two\r\nthree"},
      {0, 0, ""},
      {-1, 3, "four"},
      {10, 0, "one\r\ntwo\r\nthree\r\nfour"},
      {-1, 10, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFile::ReadAllText(P("lines"), false, c.LastLine, c.SkipFirst), c.Text) << c.LastLine << "/" << c.SkipFirst;
  // The last-access date is put back when asked.
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, P("lines").c_str(), times, 0);
  TFile::ReadAllText(P("lines"), true);
  struct stat st {};
  stat(P("lines").c_str(), &st);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST_F(TextFilesTest, WritesAndAppendsText) {
  TFile::WriteAllText(P("new/folder/a.txt"), "", true);
  EXPECT_FALSE(EntryExists(P("new/folder/a.txt")));
  TFile::WriteAllText(P("new/folder/a.txt"), "gr\xC3\xBC\xC3\x9F", false);
  EXPECT_EQ(ReadFileText(P("new/folder/a.txt")), "gr\xC3\xBC\xC3\x9F");
  TFile::WriteAllText(P("new/folder/a.txt"), "!", true);
  EXPECT_EQ(ReadFileText(P("new/folder/a.txt")), "gr\xC3\xBC\xC3\x9F!");

  // A new file gets the encoding's mark; appending keeps the encoding the mark names.
  TFile::WriteAllText(P("u16"), "h", false, &TEncoding::Unicode());
  TFile::WriteAllText(P("u16"), "\xC3\xA9", true, nullptr);
  EXPECT_EQ(ReadFileText(P("u16")), std::string("\xFF\xFEh\0\xE9\0", 6));
  EXPECT_EQ(TFile::ReadAllText(P("u16")), "h\xC3\xA9");
  TFile::WriteAllText(P("ansi"), "\xE2\x82\xAC\xC3\xA9\xE4\xB8\x80", false, &TEncoding::ANSI());
  EXPECT_EQ(ReadFileText(P("ansi")), "\x80\xE9?");
  // Without any encoding nothing is lost.
  TFile::WriteAllText(P("plain"), "\xE4\xB8\x80", false, nullptr);
  EXPECT_EQ(ReadFileText(P("plain")), "\xE4\xB8\x80");
  // A replaced file keeps its mode and no temporary stays behind.
  chmod(P("plain").c_str(), 0600);
  TFile::WriteAllText(P("plain"), "x", false);
  struct stat st {};
  stat(P("plain").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(fTemp.Path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 3u);
}

TEST_F(TextFilesTest, NumberedBackups) {
  WriteFile(P("a.txt"), "current");
  WriteFile(P("a.bak0.txt"), "zero");
  WriteFile(P("a.bak1.txt"), "one");
  WriteFile(P("a.bak2.txt"), "two");
  std::vector<std::string> log;
  TBackupLog logger = [&](uint32_t, const std::string& pAction, const std::string& pSource, const std::string& pTarget,
                          const std::string& pResult) {
    log.push_back(pAction + ":" + TPath::ExtractFileName(pSource) + ">" + TPath::ExtractFileName(pTarget) + ":" + pResult);
  };
  EXPECT_EQ(TFile::Backup(P("a.txt"), 3, logger), P("a.bak0.txt"));
  EXPECT_EQ(ReadFileText(P("a.bak0.txt")), "current");
  EXPECT_EQ(ReadFileText(P("a.bak1.txt")), "zero");
  EXPECT_EQ(ReadFileText(P("a.bak2.txt")), "one");
  EXPECT_EQ(log, (std::vector<std::string>{"Rename old backup:a.bak1.txt>a.bak2.txt:Success.",
                                           "Rename old backup:a.bak0.txt>a.bak1.txt:Success.",
                                           "Back up existing:a.txt>a.bak0.txt:Success."}));
  // With one backup the single copy is written anew.
  WriteFile(P("a.txt"), "newer");
  TFile::Backup(P("a.txt"), 1);
  EXPECT_EQ(ReadFileText(P("a.bak0.txt")), "newer");
  EXPECT_EQ(ReadFileText(P("a.bak1.txt")), "zero");
  // A gap stops the shifting: only the copies before it move.
  WriteFile(P("b"), "b");
  WriteFile(P("b.bak1"), "old one");
  TFile::Backup(P("b"), 3);
  EXPECT_EQ(ReadFileText(P("b.bak0")), "b");
  EXPECT_EQ(ReadFileText(P("b.bak1")), "old one");
  EXPECT_EQ(RaisedCode([&] { TFile::Backup(P("missing.txt"), 3); }), 2u);
}
