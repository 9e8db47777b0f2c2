// The texts built into the program name this system's things: no drive letters, no Recycle Bin,
// no Explorer, registry or Control Panel, no numbered Windows error texts. The texts are the
// program's read-only data (its ".rodata" section), read from the built binary itself.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The bytes of the named section of a 64-bit ELF file; empty when there is none. Only the headers
// and the section are read: the debug data around them is large.
std::string ElfSection(const std::string& pFile, std::string_view pName) {
  std::ifstream in(pFile, std::ios::binary);
  auto bytes = [&in](uint64_t pAt, uint64_t pSize) {
    std::string block(pSize, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(pAt));
    in.read(block.data(), static_cast<std::streamsize>(pSize));
    return in ? block : std::string();
  };
  auto number = [](const std::string& pBlock, size_t pAt, size_t pSize) -> uint64_t {
    uint64_t value = 0;
    if (pAt + pSize <= pBlock.size())
      std::memcpy(&value, pBlock.data() + pAt, pSize); // little endian, as the build machines
    return value;
  };
  const std::string head = bytes(0, 64);
  if (head.size() < 64 ||
      head.compare(0, 4,
                   "\x7f"
                   "ELF") != 0 ||
      head[4] != 2)
    return {};
  const uint64_t entry = number(head, 0x3A, 2);
  const uint64_t count = number(head, 0x3C, 2);
  const std::string table = bytes(number(head, 0x28, 8), entry * count);
  const uint64_t names = number(head, 0x3E, 2) * entry;
  const std::string nameTable = bytes(number(table, names + 0x18, 8), number(table, names + 0x20, 8));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t name = number(table, i * entry, 4);
    if (name >= nameTable.size() || std::string_view(nameTable.c_str() + name) != pName) continue;
    return bytes(number(table, i * entry + 0x18, 8), number(table, i * entry + 0x20, 8));
  }
  return {};
}

// The printable runs of a byte block that hold a blank, as texts for people do (names of
// classes and keys have none).
std::set<std::string> Texts(const std::string& pBytes) {
  std::set<std::string> texts;
  std::string run;
  auto flush = [&] {
    if (run.size() >= 4 && run.find(' ') != std::string::npos) texts.insert(run);
    run.clear();
  };
  for (char c : pBytes) {
    if (c >= 0x20 && c < 0x7f) run += c;
    else flush();
  }
  flush();
  return texts;
}

struct TAllowed {
  const char* Text; // the whole text, or with Part a part of it
  const char* Reason;
  bool Part = false;
};

// Texts that may keep such a word, each with its reason.
const TAllowed cAllowed[] = {
    {"Quick Access Toolbar", "the ribbon's own toolbar of favourite commands, not the Windows folder list", true},
    {"Western European (Windows)", "the name of the code page windows-1252, which imported files may use"},
    {"RawValueName() [", "a compiler's function signature of the enum-name reader, never shown", true},
    {"Recycle Bin", "the value of the -MOVETO switch that stands for the Trash, kept for existing command lines"},
    {"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT", "the browser name SharePoint's sign-in pages answer to, never shown",
     true},
};

// The words of another system's things, and drive letters ("C:\\").
bool Foreign(const std::string& pText) {
  static const char* const words[] = {"Windows",
                                      "Explorer",
                                      "Recycle",
                                      " UNC ",
                                      "UNC path",
                                      "egistry",
                                      "Control Panel",
                                      "Administrator",
                                      "Command Prompt",
                                      "This PC",
                                      "Quick Access",
                                      "per Cluster",
                                      "Alternate Data Streams",
                                      "Below normal",
                                      "archive attribute",
                                      "BitLocker",
                                      "not enough space on the disk",
                                      "cannot find the file specified",
                                      "Access is denied"};
  for (const char* word : words)
    if (pText.find(word) != std::string::npos) return true;
  for (size_t at = pText.find(":\\"); at != std::string::npos; at = pText.find(":\\", at + 1))
    if (at > 0 && pText[at - 1] >= 'A' && pText[at - 1] <= 'Z' &&
        (at == 1 || !std::isalnum(static_cast<unsigned char>(pText[at - 2]))))
      return true;
  return false;
}

const std::set<std::string>& ProgramTexts() {
  static const std::set<std::string> texts = Texts(ElfSection(VASTMERE_BINARY, ".rodata"));
  return texts;
}

bool Allowed(const std::string& pText) {
  for (const TAllowed& allowed : cAllowed)
    if (allowed.Part ? pText.find(allowed.Text) != std::string::npos : pText == allowed.Text) return true;
  return false;
}

TEST(UserWords, TheCheckKnowsTheWordsOfAnotherSystem) {
  const std::pair<const char*, bool> cases[] = {
      {"Move to Recycle Bin", true},
      {"&Open in File Explorer", true},
      {"There is not enough space on the disk.", true},
      {"Add drive or &UNC path...", true},
      {"for example C:\\Temp", true},
      {"Shell/Windows Explorer columns", true},
      {"Move to Trash", false},
      {"&Open in file manager", false},
      {"No space left on device", false},
      {"a path such as /mnt/data", false},
      {"ABC:\\ is no drive", false},
  };
  for (const auto& [text, foreign] : cases) EXPECT_EQ(Foreign(text), foreign) << text;
}

// A sanitizer's runtime, linked into the program in a checking build, brings texts of its own: its
// options for other systems, and the names of the program's variables, types and functions it
// reports. None is shown to the user.
bool SanitizerText(const std::string& pText) {
  if (pText.find("::") != std::string::npos) return true;                             // qualified C++ names
  if (pText.size() > 2 && pText.front() == '\'' && pText.back() == '\'') return true; // a quoted type
  if (pText.find("(Windows only)") != std::string::npos || pText.find("%llu") != std::string::npos) return true;
  // A frame's variables: "12 32 64 12 registry:190 128 32 7 key:192 ..."
  int numbers = 0;
  for (size_t at = 0; at < pText.size() && std::isdigit(static_cast<unsigned char>(pText[at]));) {
    at = pText.find_first_not_of("0123456789", at);
    if (at == std::string::npos || pText[at] != ' ') break;
    ++numbers;
    ++at;
  }
  return numbers >= 4;
}

TEST(UserWords, TheProgramsTextsNameLinuxThings) {
  const std::set<std::string>& texts = ProgramTexts();
  ASSERT_GT(texts.size(), 1000u) << "no texts in the read-only data of " << VASTMERE_BINARY;
  // The texts are there at all: one the status bar shows.
  ASSERT_TRUE(texts.count("Bytes per Block")) << "the reader found no texts of the program";
  std::vector<std::string> found;
  for (const std::string& text : texts)
    if (Foreign(text) && !Allowed(text) && !SanitizerText(text)) found.push_back(text);
  std::string list;
  for (const std::string& text : found) list += "\n  \"" + text + "\"";
  EXPECT_TRUE(found.empty()) << found.size() << " texts name another system's things:" << list;
}

TEST(UserWords, TheAllowedTextsAreStillThere) {
  // An entry whose text is gone would allow a later one by mistake.
  const std::set<std::string>& texts = ProgramTexts();
  for (const TAllowed& allowed : cAllowed) {
    bool present = false;
    for (const std::string& text : texts)
      present = present || (allowed.Part ? text.find(allowed.Text) != std::string::npos : text == allowed.Text);
    EXPECT_TRUE(present) << allowed.Text << " (" << allowed.Reason << ") is no longer in the program";
  }
}

} // namespace
