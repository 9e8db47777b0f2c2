/*
 * Reads text files into UTF-8 strings, writes UTF-8 text in a chosen encoding, and keeps numbered
 * backups. Reading runs from raw bytes through preamble detection to a decoder, then through
 * trimming and line selection. Both WriteAllText forms end in WriteText, which appends to an
 * existing file through a descriptor or hands the whole content to TOutputFile::Replace. Encodings
 * are recognised by the address of the TEncoding objects, so a copy of one would not be matched.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.BOM.h"
#include "lib/core/Kiv.StringUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kiv {

namespace {

// Windows-1252 from 0x80 to 0x9F; the other bytes are Latin-1.
constexpr char32_t cWestern80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// NextUtf8Char moves i forward itself, hence the loop without an increment. The first malformed
// sequence ends the scan, and empty text counts as valid.
bool IsValidUtf8(std::string_view pText) {
  for (size_t i = 0; i < pText.size();) {
    bool valid = true;
    NextUtf8Char(pText, i, &valid);
    if (!valid) return false;
  }
  return true;
}

std::string DecodeUtf16(const uint8_t* pBytes, size_t pCount, bool pBigEndian) {
  // The division drops an odd last byte: 5 bytes give 2 units.
  std::u16string units(pCount / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = pBigEndian ? static_cast<char16_t>(pBytes[2 * i] << 8 | pBytes[2 * i + 1])
                          : static_cast<char16_t>(pBytes[2 * i + 1] << 8 | pBytes[2 * i]);
  return Utf16ToUtf8(units);
}

std::string DecodeWestern(const uint8_t* pBytes, size_t pCount) {
  std::string out;
  out.reserve(pCount);
  for (size_t i = 0; i < pCount; ++i) {
    uint8_t b = pBytes[i];
    // Only 0x80 to 0x9F need the table: 0x80 becomes U+20AC, while 0xE9 keeps its value as U+00E9.
    // Characters above 0x7F take two or three bytes in UTF-8, so the result can outgrow the
    // reserve.
    out += b < 0x80 ? std::string(1, static_cast<char>(b)) : CharToUtf8(b < 0xA0 ? cWestern80[b - 0x80] : b);
  }
  return out;
}

std::string Decode(const std::vector<uint8_t>& pBytes) {
  int32_t preamble = 0;
  const TEncoding& encoding = TEncoding::GetBufferEncoding(pBytes.data(), pBytes.size(), preamble);
  const uint8_t* data = pBytes.data() + preamble;
  const size_t count = pBytes.size() - static_cast<size_t>(preamble);
  if (&encoding == &TEncoding::Unicode()) return DecodeUtf16(data, count, false);
  if (&encoding == &TEncoding::BigEndianUnicode()) return DecodeUtf16(data, count, true);
  std::string text(reinterpret_cast<const char*>(data), count);
  // Text with a UTF-8 preamble is returned unchecked. Otherwise validity decides: the bytes C3 A9
  // pass as one UTF-8 character, while a lone E9 is malformed and sends the whole text to
  // DecodeWestern.
  if (&encoding == &TEncoding::UTF8() || IsValidUtf8(text)) return text;
  return DecodeWestern(data, count);
}

// A null encoding means the UTF-8 bytes go out unchanged. Anything other than the UTF-8 and UTF-16
// objects is written as Windows-1252.
std::string Encode(std::string_view pText, const TEncoding* pEncoding) {
  if (!pEncoding || pEncoding == &TEncoding::UTF8()) return std::string(pText);
  if (pEncoding == &TEncoding::Unicode() || pEncoding == &TEncoding::BigEndianUnicode()) {
    const bool big = pEncoding == &TEncoding::BigEndianUnicode();
    std::u16string units = Utf8ToUtf16(pText);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
      char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      out += big ? high : low;
      out += big ? low : high;
    }
    return out;
  }
  std::string out;
  for (size_t i = 0; i < pText.size();) {
    char32_t c = NextUtf8Char(pText, i);
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    // The position in the table gives the byte: U+20AC is at index 0 and becomes 0x80. A character
    // with no place there, such as U+0085, becomes '?', so this direction can lose text.
    const char32_t* found = std::find(std::begin(cWestern80), std::end(cWestern80), c);
    out += found == std::end(cWestern80) ? '?' : static_cast<char>(0x80 + (found - std::begin(cWestern80)));
  }
  return out;
}

std::string Preamble(const TEncoding* pEncoding) {
  if (!pEncoding) return {};
  const std::vector<uint8_t>& bytes = pEncoding->GetPreamble();
  return std::string(bytes.begin(), bytes.end());
}

// write may take fewer bytes than offered, so the loop goes on from what is done. An interrupted
// call is repeated and not reported.
void WriteAll(int pFd, std::string_view pBytes, const std::string& pPath) {
  for (size_t done = 0; done < pBytes.size();) {
    ssize_t n = write(pFd, pBytes.data() + done, pBytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno(errno, pPath);
    done += static_cast<size_t>(n);
  }
}

// CRLF, a lone CR and a lone LF each end one line. A final line break adds no empty line, but
// inner ones are kept: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& pText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < pText.size()) {
    size_t end = pText.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(pText.substr(start));
      break;
    }
    lines.push_back(pText.substr(start, end - start));
    start = end + (pText.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

} // namespace

std::vector<uint8_t> TFile::ReadAllBytes(std::string_view pPath) {
  const std::string path(pPath);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  std::vector<uint8_t> bytes;
  struct stat st {};
  // The size is only a hint for the reserve. The loop below reads until end of file, so a file
  // that grows or reports size 0 is still read in full.
  if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close can overwrite errno, so the read error is saved first.
      int error = errno;
      close(fd);
      throw EOSError::FromErrno(error, pPath);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return bytes;
}

std::string TFile::ReadAllText(std::string_view pPath, bool pKeepLastAccess, int pLastLine, int pSkipFirst) {
  const std::string path = Unquote(pPath, U'"');
  TKivFileTime lastAccess;
  // The date has to be fetched before reading, since the read itself may advance it. Failing to
  // get it does not stop the read.
  if (pKeepLastAccess) {
    try {
      lastAccess = GetFileTimes(path).LastAccess;
    } catch (const EOSError&) {
    }
  }
  const int64_t size = GetSize(path);
  if (size != UnsetSize && static_cast<uint64_t>(size) > std::string().max_size())
    throw EInOutError(Format("File size is too large. %s", {path}));
  std::string text = Decode(ReadAllBytes(path));
  text = ExcludeAllTrailingText(text, "\r\n");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Skipping comes first, so pLastLine counts the lines that remain: of five lines, pSkipFirst 1
  // and pLastLine 2 return the second and third. With -1 there is no limit. Only this branch
  // rewrites the line breaks to CRLF.
  if (pLastLine != -1 || pSkipFirst != 0) {
    std::vector<std::string> lines = SplitLines(text);
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(static_cast<size_t>(std::max(pSkipFirst, 0)), lines.size()));
    if (pLastLine >= 0 && static_cast<size_t>(pLastLine) < lines.size()) lines.resize(static_cast<size_t>(pLastLine));
    text = JoinStrings(lines, "\r\n");
  }
  if (pKeepLastAccess && lastAccess.IsValid()) {
    try {
      SetFileDates(path, lastAccess, FileDate::LastAccess, false);
    } catch (const EOSError&) {
    }
  }
  return text;
}

namespace {

void WriteText(std::string_view pPath, std::string_view pText, bool pAppend, const TEncoding* pEncoding,
               bool pWithPreamble) {
  // Appending nothing returns early and creates neither file nor folder.
  if (pAppend && pText.empty()) return;
  const std::string path(pPath);
  std::string folder;
  try {
    folder = TPath::ExtractFilePath(path);
  } catch (const Exception&) {
  }
  if (!folder.empty() && !FolderExists(folder)) CreateFolderPath(folder);
  // Despite its name this controls only whether a preamble is written; the encoding is still the
  // one passed in.
  const bool plainUtf8 = !pWithPreamble;

  if (pAppend && TFile::Exists(path)) {
    int fd = TOutputFile::OpenInPlace(path, O_RDWR, 0);
    try {
      const TEncoding* encoding = pEncoding;
      uint8_t head[4] = {};
      ssize_t got = pread(fd, head, sizeof head, 0);
      // With no encoding given, the preamble already in the file decides, so text added to a
      // UTF-16 file is UTF-16 too. Without a preamble the encoding stays null and UTF-8 is
      // appended.
      if (!encoding && got > 0) {
        int32_t preamble = 0;
        const TEncoding& found = TEncoding::GetBufferEncoding(head, static_cast<size_t>(got), preamble);
        encoding = preamble > 0 ? &found : nullptr;
      }
      std::string bytes;
      // A preamble belongs at the very start, so it is added only when the existing file is empty.
      if (got == 0 && encoding && !plainUtf8) bytes = Preamble(encoding);
      bytes += Encode(pText, encoding);
      if (lseek(fd, 0, SEEK_END) < 0) throw EOSError::FromErrno(errno, pPath);
      WriteAll(fd, bytes, path);
    } catch (...) {
      close(fd);
      throw;
    }
    // A delayed write error may first show up in close, so its result is checked on the success
    // path.
    if (close(fd) != 0) throw EOSError::FromErrno(errno, pPath);
    return;
  }

  // Replaced whole beside itself, or written in place when it is a device or FIFO.
  TOutputFile::Replace(path, (pEncoding && !plainUtf8 ? Preamble(pEncoding) : std::string()) + Encode(pText, pEncoding),
                       0644);
}

} // namespace

void TFile::WriteAllText(std::string_view pPath, std::string_view pText, bool pAppend) {
  WriteText(pPath, pText, pAppend, &TEncoding::UTF8(), false);
}

// A null pEncoding writes UTF-8 without a preamble, or follows the file's own preamble when
// appending.
void TFile::WriteAllText(std::string_view pPath, std::string_view pText, bool pAppend, const TEncoding* pEncoding) {
  WriteText(pPath, pText, pAppend, pEncoding, true);
}

std::string TFile::Backup(std::string_view pPath, int pBackupCount, const TBackupLog& pLog) {
  if (!Exists(pPath)) throw EOSError::CreateWithPath(2, pPath);
  const std::string extension = TPath::ExtractFileExtension(pPath);
  const std::string stem(pPath.substr(0, pPath.size() - extension.size()));
  auto backup = [&](int n) { return stem + ".bak" + std::to_string(n) + extension; };
  // Frees the last slot before the shift. With pBackupCount 3 and all slots filled, bak2 is
  // deleted, bak1 becomes bak2, bak0 becomes bak1, and the fresh copy takes bak0. The moves run
  // from the highest number down so that none lands on a backup still waiting to be moved.
  TryDelete(backup(pBackupCount - 1), true);
  int existing = 0;
  while (existing < pBackupCount && Exists(backup(existing))) ++existing;
  if (pBackupCount > 1 && existing > 0) {
    for (int n = existing; n >= 1; --n) {
      Move(backup(n - 1), backup(n));
      if (pLog) pLog(1, "Rename old backup", backup(n - 1), backup(n), "Success.");
    }
  }
  const std::string first = backup(0);
  Copy(pPath, first, true, false, false);
  if (pLog) pLog(1, "Back up existing", std::string(pPath), first, "Success.");
  return first;
}

} // namespace kiv
