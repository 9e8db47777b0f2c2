/*
 * Reads the central directory of a ZIP file into a tree of entries and answers lookups in it.
 * ReadZipDirectory opens the file, finds the end record (or its ZIP64 counterpart), reads the
 * directory in one block and walks its records, decoding names, setting refused ones aside and
 * making the folders that names only imply. Entries refer to each other by index into one vector,
 * in which a parent comes before its children. The lookup maps are built at the first search and
 * point into that vector, so the entries must not change afterwards.
 */
#include "lib/io/Kiv.ZipDirectory.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.ZipUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

namespace kiv {

// Named, so that its helpers stay apart from those of the library's other files in one unit.
namespace zipdirectory {

constexpr uint32_t cInvalidData = 13;
constexpr uint8_t cHostUnix = 3;
// Each is "PK" and two more bytes, read as a little-endian number: 0x06054b50 stands in the file
// as 50 4B 05 06.
constexpr uint32_t cEndSignature = 0x06054b50, cEnd64Signature = 0x06064b50, cEnd64LocatorSignature = 0x07064b50,
                   cCentralSignature = 0x02014b50;
// The fixed parts of the records; names, extra fields and comments of varying length come on top.
constexpr size_t cEndSize = 22, cEnd64LocatorSize = 20, cEnd64Size = 56, cCentralSize = 46, cLocalSize = 30;

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters: 34 12 gives 0x1234. The caller makes sure that the bytes exist.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// The upper half of code page 437, the encoding of names stored without the UTF-8 flag.
constexpr std::array<uint16_t, 128> cCodePage437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Up to three bytes, enough for the 16-bit codes of the table above: 0x00E9 becomes C3 A9, 0x2591
// becomes E2 96 91.
void AppendUtf8(std::string& pText, uint32_t pCode) {
  if (pCode < 0x80) {
    pText += static_cast<char>(pCode);
  } else if (pCode < 0x800) {
    pText += static_cast<char>(0xC0 | (pCode >> 6));
    pText += static_cast<char>(0x80 | (pCode & 0x3F));
  } else {
    pText += static_cast<char>(0xE0 | (pCode >> 12));
    pText += static_cast<char>(0x80 | ((pCode >> 6) & 0x3F));
    pText += static_cast<char>(0x80 | (pCode & 0x3F));
  }
}

// Goes by lead bytes and the number of continuation bytes (10xxxxxx) after them, not by the code
// points they spell. A lone 0x82 is no lead byte, so the text is not UTF-8 and DecodedText reads
// that byte as 0x00E9 from the table.
bool IsUtf8(std::string_view pText) {
  for (size_t i = 0; i < pText.size();) {
    const auto c = static_cast<unsigned char>(pText[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > pText.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(pText[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// As the archive library reads names, so that both name an entry alike: flagged or valid UTF-8
// as it is, anything else as code page 437.
std::string DecodedText(std::string_view pRaw, bool pUtf8) {
  if (pUtf8 || IsUtf8(pRaw)) return std::string(pRaw);
  std::string text;
  text.reserve(pRaw.size() * 2);
  for (char c : pRaw) {
    const auto b = static_cast<unsigned char>(c);
    AppendUtf8(text, b < 0x80 ? b : cCodePage437[b - 0x80]);
  }
  return text;
}

// The CRC-32 that ZIP uses, with a table built at the first call. Here it ties a Unicode path
// field to the raw name it was written for.
uint32_t Crc32(std::string_view pData) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : pData) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// The DOS date and time of an entry, local time as the archive library reads it. The local time
// of each hour is asked of the system once: every call would read the zone file again.
class TDosTimes {
public:
  int64_t Get(uint16_t pDate, uint16_t pTime) {
    if (pDate == 0) return -1;
    // Date and hour in one key, 16 and 5 bits. Minutes and seconds are added afterwards: a pTime
    // of 0x6B2F is 13:25:30, so the cached 13:00 gets 25 * 60 + 15 * 2 = 1530 seconds more.
    const uint32_t hour = (static_cast<uint32_t>(pDate) << 5) | ((pTime >> 11) & 0x1F);
    auto found = fHours.find(hour);
    if (found == fHours.end()) {
      std::tm tm{};
      // DOS counts years from 1980 and months from 1, std::tm from 1900 and from 0.
      tm.tm_year = ((pDate >> 9) & 0x7F) + 80;
      tm.tm_mon = ((pDate >> 5) & 0x0F) - 1;
      tm.tm_mday = pDate & 0x1F;
      tm.tm_hour = (pTime >> 11) & 0x1F;
      // Leaves it to the system whether summer time applies at that date.
      tm.tm_isdst = -1;
      found = fHours.emplace(hour, static_cast<int64_t>(std::mktime(&tm))).first;
    }
    return found->second + ((pTime >> 5) & 0x3F) * 60 + (pTime & 0x1F) * 2;
  }

private:
  std::unordered_map<uint32_t, int64_t> fHours;
};

// Owns the descriptor of one open archive. A copy would close it a second time, hence no copying.
class TFileReader {
public:
  explicit TFileReader(const std::string& pPath) : fPath(pPath) {
    fFd = open(pPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fFd < 0) throw EOSError::FromErrno(errno, pPath);
    struct stat status {};
    // A constructor that throws gets no destructor call, so the descriptor is closed by hand here
    // and below; errno is saved before close can change it.
    if (fstat(fFd, &status) != 0) {
      const int error = errno;
      close(fFd);
      throw EOSError::FromErrno(error, pPath);
    }
    if (!S_ISREG(status.st_mode)) {
      close(fFd);
      Damaged("it is not a file");
    }
    fSize = static_cast<uint64_t>(status.st_size);
  }
  ~TFileReader() { close(fFd); }
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  uint64_t Size() const { return fSize; }
  std::vector<unsigned char> Read(uint64_t pOffset, uint64_t pCount) const {
    // Compared by subtraction, because pOffset + pCount could wrap round with values taken from
    // the file. It also keeps a false size from being allocated.
    if (pOffset > fSize || pCount > fSize - pOffset) Damaged("its directory lies outside the file");
    std::vector<unsigned char> data(static_cast<size_t>(pCount));
    size_t done = 0;
    while (done < data.size()) {
      // pread may deliver less than asked, so the loop goes on where it stopped. Zero bytes mean
      // that the file has become shorter since its size was taken.
      const ssize_t n = pread(fFd, data.data() + done, data.size() - done, static_cast<off_t>(pOffset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EOSError::FromErrno(errno, fPath);
      if (n == 0) Damaged("the file ends early");
      done += static_cast<size_t>(n);
    }
    return data;
  }
  [[noreturn]] void Damaged(std::string_view pWhy) const {
    throw EOSError("The ZIP archive \"" + fPath + "\" is damaged: " + std::string(pWhy) + ".", cInvalidData);
  }

private:
  std::string fPath;
  int fFd = -1;
  uint64_t fSize = 0;
};

// Offset counts from the start of the file. Count is what the end record claims; ReadDirectory
// compares it with the records it finds.
struct TDirectoryPlace {
  uint64_t Offset = 0;
  uint64_t Size = 0;
  uint64_t Count = 0;
  // Where the data of the entries must end.
  uint64_t DataEnd = 0;
};

// Searches the tail of the file for the end record, moves on to the ZIP64 record where the 32-bit
// fields are full, and checks that the directory lies before the record that describes it.
TDirectoryPlace FindDirectory(const TFileReader& pFile) {
  if (pFile.Size() < cEndSize) pFile.Damaged("it holds no ZIP directory");
  const uint64_t take = std::min<uint64_t>(pFile.Size(), 65535 + cEndSize);
  const uint64_t tailStart = pFile.Size() - take;
  const std::vector<unsigned char> tail = pFile.Read(tailStart, take);
  // The last end record whose comment reaches exactly to the end of the file, else the last one.
  int64_t found = -1;
  for (size_t i = tail.size() - cEndSize + 1; i-- > 0;) {
    if (U32(&tail[i]) != cEndSignature) continue;
    // The walk runs backwards, so the first hit is the last signature in the file. It stays the
    // answer unless an earlier one has a comment length that fits exactly, which tells a real
    // record from the same four bytes inside a comment.
    if (found < 0) found = static_cast<int64_t>(i);
    if (i + cEndSize + U16(&tail[i + 20]) == tail.size()) {
      found = static_cast<int64_t>(i);
      break;
    }
  }
  if (found < 0) pFile.Damaged("it holds no ZIP directory");
  const unsigned char* end = &tail[static_cast<size_t>(found)];
  const uint64_t endOffset = tailStart + static_cast<uint64_t>(found);
  if (U16(end + 4) != 0 || U16(end + 6) != 0) pFile.Damaged("archives split over several files are not read");
  TDirectoryPlace place{U32(end + 16), U32(end + 12), U16(end + 10), endOffset};
  // A field with all bits set says that the real value is in the ZIP64 record. Without a locator
  // in front of the end record the values stay as they are.
  const bool zip64 = place.Count == 0xFFFF || place.Size == 0xFFFFFFFFu || place.Offset == 0xFFFFFFFFu;
  if (zip64 && endOffset >= cEnd64LocatorSize) {
    const std::vector<unsigned char> locator = pFile.Read(endOffset - cEnd64LocatorSize, cEnd64LocatorSize);
    if (U32(locator.data()) == cEnd64LocatorSignature) {
      const uint64_t end64Offset = U64(locator.data() + 8);
      // The first test keeps the subtraction in the second from wrapping below zero. The record's
      // 56 bytes must fit between its offset and the locator.
      if (end64Offset > endOffset - cEnd64LocatorSize || endOffset - cEnd64LocatorSize - end64Offset < cEnd64Size)
        pFile.Damaged("its ZIP64 directory record lies outside the file");
      const std::vector<unsigned char> end64 = pFile.Read(end64Offset, cEnd64Size);
      if (U32(end64.data()) != cEnd64Signature) pFile.Damaged("its ZIP64 directory record is missing");
      // All three values are replaced, even if just one field was full, and the directory must now
      // end before the ZIP64 record.
      place = {U64(end64.data() + 48), U64(end64.data() + 40), U64(end64.data() + 32), end64Offset};
    }
  }
  if (place.Offset > place.DataEnd || place.Size > place.DataEnd - place.Offset)
    pFile.Damaged("its directory lies outside the file");
  // The entries' data lies before the directory.
  place.DataEnd = place.Offset;
  return place;
}

// One directory record in decoded form, before its name is judged and given a place in the tree.
struct TRecord {
  std::string Name;
  std::string Comment;
  uint16_t Flags = 0, Method = 0;
  uint8_t Host = 0;
  uint32_t External = 0;
  uint64_t Size = 0, Compressed = 0, Offset = 0;
  int64_t ModificationTime = -1;
};

// The extra fields of a directory record: ZIP64 sizes and offset, the Unix time of the extended
// time stamp, and the UTF-8 name of the Info-ZIP Unicode path field.
void ReadExtraFields(const unsigned char* pExtra, size_t pLength, std::string_view pRawName, TRecord& pRecord,
                     bool pBigSize, bool pBigCompressed, bool pBigOffset) {
  // Each field is a 2-byte id, a 2-byte length and the data. One that claims more than is left
  // ends the reading; what was found before it stays.
  for (size_t p = 0; p + 4 <= pLength;) {
    const uint16_t id = U16(pExtra + p), length = U16(pExtra + p + 2);
    const unsigned char* data = pExtra + p + 4;
    if (p + 4 + length > pLength) break;
    if (id == 0x0001) {
      // The ZIP64 field holds just the values whose 32-bit fields are full, in this order, so q
      // moves on only for a wanted one. With only the offset full, the first 8 bytes are the
      // offset.
      size_t q = 0;
      auto take = [&](bool pWanted, uint64_t& pValue) {
        if (pWanted && q + 8 <= length) {
          pValue = U64(data + q);
          q += 8;
        }
      };
      take(pBigSize, pRecord.Size);
      take(pBigCompressed, pRecord.Compressed);
      take(pBigOffset, pRecord.Offset);
    } else if (id == 0x5455 && length >= 5 && (data[0] & 1)) {
      // Replaces the DOS time, needs no time zone and has a resolution of one second. The cast to
      // a signed type keeps dates before 1970.
      pRecord.ModificationTime = static_cast<int32_t>(U32(data + 1));
    } else if (id == 0x7075 && length > 5 && data[0] == 1 && U32(data + 1) == Crc32(pRawName)) {
      // Taken only when the checksum fits the raw name: a field left over from before a renaming
      // does not match and is passed over.
      pRecord.Name.assign(reinterpret_cast<const char*>(data + 5), length - 5);
    }
    p += 4 + length;
  }
}

bool IsRefusedName(std::string_view pName) { return pName.empty() || !IsSafeZipEntryName(pName); }

// Empty parts and "." are dropped: "a//b/./c/" gives a, b and c, while "./" gives none. The parts
// are views into pName, which must outlive them.
std::vector<std::string_view> Parts(std::string_view pName) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start < pName.size()) {
    size_t end = pName.find('/', start);
    if (end == std::string_view::npos) end = pName.size();
    if (end > start && pName.substr(start, end - start) != ".") parts.push_back(pName.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Builds the whole tree or throws; a refused name alone is no error but goes to RefusedEntries.
std::shared_ptr<TZipDirectory> ReadDirectory(const std::string& pZipPath) {
  TFileReader file(pZipPath);
  const TDirectoryPlace place = FindDirectory(file);
  const std::vector<unsigned char> directory = file.Read(place.Offset, place.Size);

  auto result = std::make_shared<TZipDirectory>();
  result->ZipPath = pZipPath;
  // The count comes from the file, so the reservation is capped at 4194304 entries; the vector
  // still grows beyond that if the records are there. The extra one is the top folder.
  result->Entries.reserve(static_cast<size_t>(std::min<uint64_t>(place.Count, 1u << 22)) + 1);
  result->Entries.push_back(TZipDirectoryEntry{});
  result->Entries[0].Folder = true;
  // Folder paths to their entry, so that a folder stored and implied appears once.
  std::unordered_map<std::string, uint32_t> folders;
  auto addChild = [&](uint32_t pParent, TZipDirectoryEntry pEntry) {
    pEntry.Parent = pParent;
    // May move the vector, so a reference to an entry does not survive a call of addChild; callers
    // keep indexes instead.
    result->Entries.push_back(std::move(pEntry));
    const auto index = static_cast<uint32_t>(result->Entries.size() - 1);
    result->Entries[pParent].Children.push_back(index);
    return index;
  };
  // Entries of one folder mostly follow each other: the last folder looked up is kept.
  std::string lastPath;
  uint32_t lastFolder = 0;
  // The folder of the first pCount parts, made (implied) where missing.
  auto folderOf = [&](const std::string& pPath, const std::vector<std::string_view>& pParts, size_t pCount) {
    if (pCount == 0) return uint32_t{0};
    // The length of pPath up to the end of the last wanted part, which works because the parts
    // point into pPath: "a/b/c.txt" with two parts gives 3.
    const size_t length = static_cast<size_t>(pParts[pCount - 1].data() + pParts[pCount - 1].size() - pPath.data());
    if (!lastPath.empty() && lastPath.size() == length + 1 && pPath.compare(0, length, lastPath, 0, length) == 0 &&
        pPath.size() > length && pPath[length] == '/')
      return lastFolder;
    // A path written as its folders' names ("a/b/", not "a//b/" or "a/./b/") is looked up whole.
    size_t named = pCount;
    // The names plus one "/" each. "a/b/c.txt" with two parts gives 4, which is length + 1, so it
    // is plain; "a//b/" gives 4 against 5 and takes the way part by part.
    for (size_t i = 0; i < pCount; ++i) named += pParts[i].size();
    const bool plain = named == length + 1 && pPath.size() > length && pPath[length] == '/';
    if (plain) {
      lastPath.assign(pPath, 0, length + 1);
      if (auto found = folders.find(lastPath); found != folders.end()) return lastFolder = found->second;
    }
    uint32_t parent = 0;
    std::string path;
    path.reserve(pPath.size() + 1);
    for (size_t i = 0; i < pCount; ++i) {
      // From the top down, so that a parent exists before its child: "a/b/" finds or makes "a/",
      // then "a/b/".
      path.append(pParts[i]).push_back('/');
      auto found = folders.find(path);
      if (found != folders.end()) {
        parent = found->second;
        continue;
      }
      TZipDirectoryEntry folder;
      folder.Path = path;
      // For "a/b/" this is 4 - 1 - 1 = 2, the place of "b".
      folder.NameStart = static_cast<uint32_t>(path.size() - pParts[i].size() - 1);
      folder.Folder = true;
      parent = addChild(parent, std::move(folder));
      folders.emplace(path, parent);
    }
    if (plain) {
      // lastPath was set above and already names this folder; without this line the next lookup
      // would answer with the index of another one.
      lastFolder = parent;
    } else {
      lastPath.clear();
    }
    return parent;
  };

  TDosTimes dosTimes;
  uint64_t count = 0;
  // The count goes up for refused and repeated records too, since it is the entry's index in the
  // archive.
  for (size_t p = 0; p < directory.size(); ++count) {
    if (directory.size() - p < cCentralSize || U32(&directory[p]) != cCentralSignature) {
      // Some writers leave room after the last record; anything else is damage.
      if (count == place.Count) break;
      file.Damaged("a record of its directory is broken");
    }
    const unsigned char* r = &directory[p];
    const size_t nameLength = U16(r + 28), extraLength = U16(r + 30), commentLength = U16(r + 32);
    // Checked before any of the three variable parts is read.
    if (cCentralSize + nameLength + extraLength + commentLength > directory.size() - p)
      file.Damaged("a record runs past the end of its directory");
    TRecord record;
    record.Flags = U16(r + 8);
    record.Method = U16(r + 10);
    record.Host = static_cast<uint8_t>(U16(r + 4) >> 8);
    record.External = U32(r + 38);
    record.Compressed = U32(r + 20);
    record.Size = U32(r + 24);
    record.Offset = U32(r + 42);
    // The DOS time comes first; ReadExtraFields overwrites it when the record has the more exact
    // one.
    record.ModificationTime = dosTimes.Get(U16(r + 14), U16(r + 12));
    const std::string_view rawName(reinterpret_cast<const char*>(r + cCentralSize), nameLength);
    const bool utf8 = (record.Flags & 0x0800) != 0;
    record.Name = DecodedText(rawName, utf8);
    // The checksum of the Unicode path covers the undecoded bytes, hence rawName. The three flags
    // are worked out from the 32-bit values before the call puts the ZIP64 ones in their place.
    ReadExtraFields(r + cCentralSize + nameLength, extraLength, rawName, record, record.Size == 0xFFFFFFFFu,
                    record.Compressed == 0xFFFFFFFFu, record.Offset == 0xFFFFFFFFu);
    record.Comment = DecodedText(
        std::string_view(reinterpret_cast<const char*>(r + cCentralSize + nameLength + extraLength), commentLength),
        utf8);
    // Moved on before the first "continue" below, so that a skipped record is not read again.
    p += cCentralSize + nameLength + extraLength + commentLength;
    if (record.Offset > place.DataEnd || cLocalSize + record.Compressed > place.DataEnd - record.Offset)
      file.Damaged("the data of \"" + record.Name + "\" lies outside the file");

    // Done after the extra fields, which may have replaced the name, and before the check, which
    // then sees one kind of delimiter.
    for (char& c : record.Name)
      if (c == '\\') c = '/';
    if (IsRefusedName(record.Name)) {
      result->RefusedEntries.push_back({static_cast<int64_t>(count), record.Name});
      continue;
    }
    const std::vector<std::string_view> parts = Parts(record.Name);
    if (parts.empty()) {
      result->RefusedEntries.push_back({static_cast<int64_t>(count), record.Name});
      continue;
    }
    const bool folder = record.Name.back() == '/';
    uint32_t index = 0;
    if (folder) {
      // Finds the folder that earlier names implied, or makes it. An implied one has Index -1 and
      // is filled in below from this record.
      index = folderOf(record.Name, parts, parts.size());
      // A folder stored twice keeps what its first record says.
      if (result->Entries[index].Index >= 0) continue;
    } else {
      const uint32_t parent = folderOf(record.Name, parts, parts.size() - 1);
      TZipDirectoryEntry entry;
      const std::string& parentPath = result->Entries[parent].Path;
      // Built from the parent's path instead of the stored name, so "a//b.txt" becomes "a/b.txt".
      // parentPath refers into Entries, so it must not be used after addChild.
      entry.Path = parentPath;
      entry.Path.append(parts.back());
      entry.NameStart = static_cast<uint32_t>(parentPath.size());
      index = addChild(parent, std::move(entry));
    }
    TZipDirectoryEntry& entry = result->Entries[index];
    entry.Index = static_cast<int64_t>(count);
    entry.HostSystem = record.Host;
    entry.Method = record.Method;
    entry.ExternalAttributes = record.External;
    entry.Encrypted = (record.Flags & 1) != 0;
    entry.Size = record.Size;
    entry.Compressed = record.Compressed;
    entry.ModificationTime = record.ModificationTime;
    entry.Comment = std::move(record.Comment);
    // The file type bits of the Unix mode: 0120000 is a symbolic link, 0040000 a folder. For other
    // hosts the mode is 0 and the DOS folder attribute 0x10 counts instead.
    const uint32_t type = entry.UnixMode() & 0170000;
    entry.Link = type == 0120000;
    if (type == 0040000 || (record.Host != cHostUnix && (record.External & 0x10))) entry.Folder = true;
    ++result->StoredCount;
  }
  // A 16-bit count that is full cannot tell how many records there are, so 0xFFFF is not held
  // against the archive.
  if (count != place.Count && place.Count != 0xFFFF)
    file.Damaged("its directory holds " + std::to_string(count) + " records instead of " + std::to_string(place.Count));

  // An implied folder bears the date of the newest entry below it.
  for (size_t i = result->Entries.size(); i-- > 1;) {
    const TZipDirectoryEntry& entry = result->Entries[i];
    TZipDirectoryEntry& parent = result->Entries[entry.Parent];
    if (entry.Parent != 0 && parent.Index < 0)
      parent.ModificationTime = std::max(parent.ModificationTime, entry.ModificationTime);
  }
  return result;
}

} // namespace zipdirectory

// "a/b/" with NameStart 2 gives "b/" and then "b". The result points into Path and is valid only
// as long as that is unchanged.
std::string_view TZipDirectoryEntry::Name() const {
  std::string_view name(Path);
  name.remove_prefix(std::min<size_t>(NameStart, name.size()));
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  return name;
}

// Unix hosts keep the mode in the upper 16 bits: 0x81A40000 gives 0100644, a regular file.
uint32_t TZipDirectoryEntry::UnixMode() const {
  return HostSystem == zipdirectory::cHostUnix ? ExternalAttributes >> 16 : 0;
}

void TZipDirectory::BuildLookups() const {
  // Built once, by the first search, even when several threads search at the same time.
  std::call_once(fLookupsBuilt, [this] {
    fByPath.reserve(Entries.size());
    for (uint32_t i = 0; i < Entries.size(); ++i) {
      const TZipDirectoryEntry& entry = Entries[i];
      // The key is a view of the entry's own Path, not a copy. emplace keeps the first of equal
      // keys, so of two files with one name the earlier is found, and likewise of "Docs/" and
      // "docs/" in the map below.
      fByPath.emplace(entry.Path, i);
      if (entry.Folder) fFoldersByLowerPath.emplace(LowerCaseText(entry.Path), i);
    }
  });
}

// Brings the path into the form of the keys: "\Docs\Sub" becomes "docs/sub/". A path of nothing
// but delimiters ends up empty, which is the key of the top folder.
int64_t TZipDirectory::FindFolder(std::string_view pPath) const {
  if (pPath.empty() || pPath == "/") return 0;
  BuildLookups();
  std::string path = LowerCaseText(pPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (!path.empty() && path.back() != '/') path += '/';
  auto it = fFoldersByLowerPath.find(path);
  return it == fFoldersByLowerPath.end() ? -1 : static_cast<int64_t>(it->second);
}

// Compares the path as given, so a folder is found only with its closing "/" and in its own letter
// case.
int64_t TZipDirectory::Find(std::string_view pPath) const {
  BuildLookups();
  auto it = fByPath.find(pPath);
  return it == fByPath.end() ? -1 : static_cast<int64_t>(it->second);
}

// Reads the file anew at each call. The tree is handed out as const; after that just its lookup
// maps are still filled in.
std::shared_ptr<const TZipDirectory> ReadZipDirectory(const std::string& pZipPath) {
  return zipdirectory::ReadDirectory(pZipPath);
}

} // namespace kiv
