#include "history/Vastmere.Ncdu.Json.h"

#include "model/Kiv.FileAge.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.MetaData.Cache.h"
#include "model/Kiv.OutputMedia.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.Custom.SingleFile.h"
#include "history/Vastmere.XML.Compare.h"
#include "history/Vastmere.XML.Parser.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <future>
#include <functional>
#include <deque>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;
using F = TFolderState;

TMetaData NcduVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr int64_t UnixEpochSeconds = 11644473600LL;

uint64_t FileTimeOfUnix(int64_t pSeconds) {
  if (pSeconds <= -UnixEpochSeconds || pSeconds > std::numeric_limits<int64_t>::max() / 10000000 - UnixEpochSeconds)
    return 0;
  return static_cast<uint64_t>((pSeconds + UnixEpochSeconds) * 10000000LL);
}

// A refusal of the file at a byte offset.
struct TNcduError {
  uint64_t Offset;
  std::string Message;
};

// A streaming JSON reader over the file's bytes, handing each value to a handler as it passes
// (start_array, key, string and the like, as SAX parsers name them). It holds one buffer and the
// string being read, so memory follows the tree and not the file; a string longer than the cap
// is refused before it is held. Every refusal carries the byte offset.
class TJsonReader {
public:
  // A byte of a string that is no part of valid UTF-8 (ncdu writes names as the system holds
  // them) is handed on as a code point of this plane, which RawName turns back into the byte.
  static constexpr uint32_t RawBytePlane = 0x10FF00;

  TJsonReader(std::FILE* pFile, std::string_view pText, size_t pMaxString)
      : fFile(pFile), fMaxString(pMaxString) {
    if (!fFile) fData = pText.data(), fLength = pText.size();
  }

  uint64_t Offset() const noexcept { return fBase + fPos; }
  // Where the scalar handed on last began.
  uint64_t ValueStart() const noexcept { return fValueStart; }

  // False once the text is refused (the handler was told through parse_error) or the handler
  // stopped.
  template <class THandler> bool Parse(THandler& pHandler) {
    enum class TExpect { Value, FirstValue, Key, FirstKey, Next };
    std::vector<char> open;
    TExpect expect = TExpect::Value;
    auto fail = [&](const std::string& pMessage) { return pHandler.parse_error(Offset(), ReadFailure(pMessage)); };
    auto close = [&] {
      ++fPos;
      const bool array = open.back() == '[';
      open.pop_back();
      expect = TExpect::Next;
      return array ? pHandler.end_array() : pHandler.end_object();
    };
    for (;;) {
      int c = SkipSpace();
      switch (expect) {
      case TExpect::FirstValue:
        if (c == ']') {
          if (!close()) return false;
          continue;
        }
        [[fallthrough]];
      case TExpect::Value:
        fValueStart = Offset();
        switch (c) {
        case '[':
          ++fPos;
          open.push_back('[');
          if (!pHandler.start_array(static_cast<std::size_t>(-1))) return false;
          expect = TExpect::FirstValue;
          continue;
        case '{':
          ++fPos;
          open.push_back('{');
          if (!pHandler.start_object(static_cast<std::size_t>(-1))) return false;
          expect = TExpect::FirstKey;
          continue;
        case '"':
          ++fPos;
          if (!ReadString()) return pHandler.parse_error(fStringError.first, fStringError.second);
          if (!pHandler.string(fString)) return false;
          break;
        case 't':
        case 'f':
        case 'n': {
          const char* word = c == 't' ? "true" : c == 'f' ? "false" : "null";
          for (const char* w = word; *w; ++w, ++fPos)
            if (Peek() != *w) return fail(Peek() < 0 ? "unexpected end of input in a literal" : "an invalid literal");
          if (!(c == 'n' ? pHandler.null() : pHandler.boolean(c == 't'))) return false;
          break;
        }
        case -1: return fail(open.empty() && Offset() == 0 ? "the file is empty" : "unexpected end of input; a value is expected");
        default:
          if (c == '-' || (c >= '0' && c <= '9')) {
            if (!ReadNumber(pHandler)) return false;
            break;
          }
          return fail(std::string("an unexpected character ") + Shown(c) + " where a value is expected");
        }
        expect = TExpect::Next;
        continue;
      case TExpect::FirstKey:
        if (c == '}') {
          if (!close()) return false;
          continue;
        }
        [[fallthrough]];
      case TExpect::Key:
        if (c != '"')
          return fail(c < 0 ? "unexpected end of input; a key is expected" : std::string("an unexpected character ") + Shown(c) + " where a key is expected");
        ++fPos;
        if (!ReadString()) return pHandler.parse_error(fStringError.first, fStringError.second);
        c = SkipSpace();
        if (c != ':') return fail(c < 0 ? "unexpected end of input; a ':' is expected" : "a ':' is expected after a key");
        ++fPos;
        if (!pHandler.key(fString)) return false;
        expect = TExpect::Value;
        continue;
      case TExpect::Next:
        if (open.empty()) {
          if (c >= 0) return fail("unexpected content after the end of the scan file; end of input is expected");
          return !fReadFailed || fail("");
        }
        if (c == ',') {
          ++fPos;
          expect = open.back() == '[' ? TExpect::Value : TExpect::Key;
          continue;
        }
        if (c == (open.back() == '[' ? ']' : '}')) {
          if (!close()) return false;
          continue;
        }
        return fail(c < 0 ? "unexpected end of input; ',' or the end of the " + std::string(open.back() == '[' ? "array" : "object") + " is expected"
                          : std::string("an unexpected character ") + Shown(c) + " where ',' or the end of the " +
                                (open.back() == '[' ? "array" : "object") + " is expected");
      }
    }
  }

private:
  std::string ReadFailure(const std::string& pMessage) const {
    return fReadFailed ? std::string("the file could not be read") : pMessage;
  }
  static std::string Shown(int pChar) {
    if (pChar >= 0x20 && pChar < 0x7F) return std::string("'") + static_cast<char>(pChar) + "'";
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", pChar & 0xFF);
    return text;
  }

  // The next byte without taking it, or -1 at the end.
  int Peek() {
    if (fPos < fLength) return static_cast<unsigned char>(fData[fPos]);
    return Fill(1) ? static_cast<unsigned char>(fData[fPos]) : -1;
  }
  int SkipSpace() {
    for (;;) {
      while (fPos < fLength) {
        const char c = fData[fPos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
        ++fPos;
      }
      if (!Fill(1)) return -1;
    }
  }
  // At least pBytes bytes from fPos, unless the file ends first.
  bool Fill(size_t pBytes) {
    if (!fFile || fReadFailed) return fLength - fPos >= pBytes;
    while (fLength - fPos < pBytes && !fEnd) {
      const size_t kept = fLength - fPos;
      if (kept > 0) std::memmove(fBuffer, fData + fPos, kept);
      fBase += fPos;
      fData = fBuffer;
      fPos = 0;
      const size_t read = std::fread(fBuffer + kept, 1, sizeof fBuffer - kept, fFile);
      fLength = kept + read;
      if (read == 0) {
        fEnd = true;
        if (std::ferror(fFile)) fReadFailed = true;
      }
    }
    return fLength - fPos >= pBytes;
  }

  bool StringFails(uint64_t pOffset, std::string pMessage) {
    fStringError = {pOffset, ReadFailure(pMessage)};
    return false;
  }
  bool CheckLength() {
    if (fString.size() <= fMaxString) return true;
    return StringFails(Offset(), "a string longer than " + std::to_string(fMaxString) + " bytes");
  }
  // A byte that is no part of valid UTF-8, as the code point RawName knows it by.
  void AppendRawByte(unsigned char pByte) {
    const uint32_t code = RawBytePlane + pByte;
    const char sequence[4] = {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                              static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
    fString.append(sequence, 4);
  }
  // Four hexadecimal digits of a \u escape, or -1.
  int32_t ReadHex() {
    if (!Fill(4)) return -1;
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = fData[fPos + i];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    fPos += 4;
    return value;
  }
  bool ReadEscape() {
    const uint64_t at = Offset();
    if (!Fill(2)) return StringFails(at, "unexpected end of input in a string");
    const char c = fData[fPos + 1];
    fPos += 2;
    switch (c) {
    case '"': fString += '"'; return true;
    case '\\': fString += '\\'; return true;
    case '/': fString += '/'; return true;
    case 'b': fString += '\b'; return true;
    case 'f': fString += '\f'; return true;
    case 'n': fString += '\n'; return true;
    case 'r': fString += '\r'; return true;
    case 't': fString += '\t'; return true;
    case 'u': break;
    default: return StringFails(at, "an invalid escape in a string");
    }
    int32_t code = ReadHex();
    if (code < 0) return StringFails(at, "an invalid \\u escape in a string");
    if (code >= 0xDC00 && code <= 0xDFFF) return StringFails(at, "a \\u escape of a low surrogate without its high one");
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!Fill(2) || fData[fPos] != '\\' || fData[fPos + 1] != 'u')
        return StringFails(at, "a \\u escape of a high surrogate without its low one");
      fPos += 2;
      const int32_t low = ReadHex();
      if (low < 0xDC00 || low > 0xDFFF) return StringFails(at, "a \\u escape of a high surrogate without its low one");
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    fString += CharToUtf8(static_cast<char32_t>(code));
    return true;
  }
  // A byte from 0x80 at fPos: a valid sequence passes as it is, any other byte as a code point
  // of the raw-byte plane (a name's own character of that plane too, so that it reads back).
  void ReadMultiByte() {
    Fill(4);
    const auto* p = reinterpret_cast<const unsigned char*>(fData + fPos);
    const size_t available = fLength - fPos;
    const unsigned char c = p[0];
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool valid = length > 0 && available >= length;
    for (size_t i = 1; valid && i < length; ++i) valid = (p[i] & 0xC0) == 0x80;
    if (valid && c == 0xE0 && p[1] < 0xA0) valid = false;
    if (valid && c == 0xED && p[1] > 0x9F) valid = false;
    if (valid && c == 0xF0 && p[1] < 0x90) valid = false;
    if (valid && c == 0xF4 && p[1] > 0x8F) valid = false;
    if (valid && c == 0xF4 && p[1] == 0x8F && p[2] >= 0xBC) valid = false;
    if (valid) {
      fString.append(reinterpret_cast<const char*>(p), length);
      fPos += length;
      return;
    }
    AppendRawByte(c);
    ++fPos;
  }
  // The rest of a string after its opening quote, into fString.
  bool ReadString() {
    fString.clear();
    const uint64_t start = Offset() - 1;
    for (;;) {
      if (fPos >= fLength && !Fill(1)) return StringFails(Offset(), "unexpected end of input in a string");
      const char* from = fData + fPos;
      const char* end = fData + fLength;
      const char* at = from;
      while (at < end) {
        const auto c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at;
      }
      fString.append(from, at);
      fPos += static_cast<size_t>(at - from);
      if (!CheckLength()) return false;
      if (at == end) continue;
      const auto c = static_cast<unsigned char>(*at);
      if (c == '"') {
        ++fPos;
        return true;
      }
      if (c == '\\') {
        if (!ReadEscape()) return false;
      } else if (c >= 0x80) {
        ReadMultiByte();
      } else {
        return StringFails(Offset(), "a control character in the string that begins at byte " + std::to_string(start) +
                                         " (it must be escaped)");
      }
    }
  }

  // A number: whole numbers as nlohmann hands them (unsigned from zero up, signed below), any
  // other as a floating-point one.
  template <class THandler> bool ReadNumber(THandler& pHandler) {
    const bool negative = Peek() == '-';
    if (negative) ++fPos;
    auto digit = [&] {
      const int c = Peek();
      return c >= '0' && c <= '9' ? c - '0' : -1;
    };
    int d = digit();
    if (d < 0) return pHandler.parse_error(Offset(), ReadFailure("an invalid number: a digit is expected"));
    uint64_t value = 0;
    bool overflow = false;
    const bool leadingZero = d == 0;
    do {
      overflow |= __builtin_mul_overflow(value, 10u, &value) || __builtin_add_overflow(value, static_cast<unsigned>(d), &value);
      ++fPos;
    } while ((d = digit()) >= 0 && !leadingZero);
    if (leadingZero && d >= 0) return pHandler.parse_error(Offset(), "an invalid number: a leading zero");
    bool fraction = false;
    if (Peek() == '.') {
      ++fPos;
      if (digit() < 0) return pHandler.parse_error(Offset(), ReadFailure("an invalid number: a digit is expected after '.'"));
      while (digit() >= 0) ++fPos;
      fraction = true;
    }
    if (const int e = Peek(); e == 'e' || e == 'E') {
      ++fPos;
      if (const int s = Peek(); s == '+' || s == '-') ++fPos;
      if (digit() < 0) return pHandler.parse_error(Offset(), ReadFailure("an invalid number: a digit is expected in the exponent"));
      while (digit() >= 0) ++fPos;
      fraction = true;
    }
    if (fraction || overflow || (negative && value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1))
      return pHandler.number_float(0.0, std::string());
    if (negative) return pHandler.number_integer(value == 0 ? 0 : static_cast<int64_t>(0 - value));
    return pHandler.number_unsigned(value);
  }

  std::FILE* fFile;
  size_t fMaxString;
  char fBuffer[1 << 16];
  const char* fData = nullptr;
  size_t fLength = 0, fPos = 0;
  // The file offset of fData[0].
  uint64_t fBase = 0;
  bool fEnd = false, fReadFailed = false;
  uint64_t fValueStart = 0;
  std::string fString;
  std::pair<uint64_t, std::string> fStringError;
};
// The bytes of a name as the file held them: the code points of the raw-byte plane back to bytes.
std::string RawName(std::string pName) {
  size_t at = pName.find('\xF4');
  if (at == std::string::npos) return pName;
  std::string out;
  out.reserve(pName.size());
  for (size_t i = 0; i < pName.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(pName.data() + i);
    if (p[0] == 0xF4 && i + 3 < pName.size() && p[1] == 0x8F && (p[2] & 0xFC) == 0xBC) {
      const uint32_t code = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      out += static_cast<char>(code - TJsonReader::RawBytePlane);
      i += 4;
      continue;
    }
    out += pName[i++];
  }
  return out;
}

// The files of an import, kept as records of a few bytes until their folder's files are first
// asked for: a file node takes several times the room, and most folders are never opened. Owners
// and modes are kept once each (a tree holds few of them) and named by their index.
class TSavedFileTable : public TInterfacedObject, public virtual ISavedFiles {
public:
  // The index of an entry that names neither owner nor mode.
  static constexpr uint32_t NoOwner = 0;
  struct TRecord {
    // Ends with a NUL, which no name holds.
    const char* Name;
    uint32_t Attributes;
    uint32_t Owner;
    int64_t Size, Allocated;
    uint64_t LastChange;
  };
  // Files of one folder beyond this are refused by the reader.
  static constexpr uint64_t MaxFilesPerFolder = (1u << 31) - 1;
  // A name of a file with several hard links: which file it is (the device as the system numbers
  // it) and the file's own bytes, whatever the name counts.
  struct TLink {
    uint64_t Device = 0, Inode = 0;
    int32_t Links = 0;
    int64_t Size = 0, Allocated = 0;
  };

  TSavedFileTable() { fOwners.push_back(TOwner{}); }

  // A copy of the name that lives as long as the table.
  const char* KeepName(std::string_view pName) {
    if (fNameBlocks.empty() || fNameUsed + pName.size() + 1 > fNameCapacity) {
      fNameCapacity = std::max<size_t>(NameBlockBytes, pName.size() + 1);
      fNameBlocks.push_back(std::make_unique<char[]>(fNameCapacity));
      fNameUsed = 0;
    }
    char* at = fNameBlocks.back().get() + fNameUsed;
    std::memcpy(at, pName.data(), pName.size());
    at[pName.size()] = 0;
    fNameUsed += pName.size() + 1;
    return at;
  }
  // The index of an owner and mode; only the reader calls it, before Seal.
  uint32_t KeepOwner(const TOwner& pOwner) {
    if (pOwner == TOwner{}) return NoOwner;
    auto [at, added] = fOwnerIndex.try_emplace(pOwner, static_cast<uint32_t>(fOwners.size()));
    if (added) fOwners.push_back(pOwner);
    return at->second;
  }
  const TOwner& Owner(uint32_t pIndex) const { return fOwners[pIndex < fOwners.size() ? pIndex : NoOwner]; }
  // pFiles as pFolder's own, in blocks that never move (a growing array would briefly take twice
  // its room), with the folder's own owner and mode. Only the reader calls it, before Seal.
  void Keep(const Ref<IFolderData>& pFolder, const std::vector<TRecord>& pFiles, uint32_t pOwner,
            const std::vector<std::pair<uint32_t, TLink>>& pLinks) {
    const uint64_t first = fCount;
    for (const auto& [at, link] : pLinks) fLinks.emplace(first + at, link);
    for (const TRecord& file : pFiles) {
      if (fCount % RecordBlockSize == 0) fRecordBlocks.push_back(std::make_unique<TRecord[]>(RecordBlockSize));
      fRecordBlocks.back()[fCount % RecordBlockSize] = file;
      ++fCount;
    }
    fFolders.push_back(TFolder{pFolder.Get(), pFolder, first, static_cast<uint32_t>(pFiles.size()), 0, pOwner});
  }
  uint64_t Count() const { return fCount; }
  // What the file of a record is when it has several names; none otherwise.
  const TLink* LinkOf(uint64_t pIndex) const {
    auto found = fLinks.find(pIndex);
    return found != fLinks.end() ? &found->second : nullptr;
  }
  // The device a folder's entry named (the top's, and where it changes); only the reader calls
  // KeepDevice, before Seal.
  void KeepDevice(IFolderData* pFolder, uint64_t pDevice) { fDevices.emplace(pFolder, pDevice); }
  std::optional<uint64_t> DeviceOf(IFolderData* pFolder) const {
    auto found = fDevices.find(pFolder);
    return found != fDevices.end() ? std::optional<uint64_t>(found->second) : std::nullopt;
  }
  // Once every folder is kept: they are looked up from now on.
  void Seal() {
    std::sort(fFolders.begin(), fFolders.end(), [](const TFolder& a, const TFolder& b) { return a.Key < b.Key; });
    fOwnerIndex = {};
  }
  const TRecord& Record(uint64_t pIndex) const { return fRecordBlocks[pIndex / RecordBlockSize][pIndex % RecordBlockSize]; }
  // Hands each file still kept for pFolder to pVisit with its index, in place of its nodes; false
  // when none is.
  template <class TVisitRecord> bool VisitKeptFiles(IFolderData* pFolder, TVisitRecord&& pVisit, bool pListedToo = false) {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    TFolder* folder = Find(pFolder);
    if (!folder || folder->Count == 0 || (folder->Listed && !pListedToo)) return false;
    for (uint64_t i = folder->First; i < folder->First + folder->Count; ++i) pVisit(Record(i), i);
    return true;
  }

  bool VisitFilesOf(IFolderData* pFolder, bool pListedToo, const TVisit& pVisit) override {
    return VisitKeptFiles(
        pFolder,
        [&](const TRecord& pRecord, uint64_t) {
          pVisit(TFile{pRecord.Name, pRecord.Size, pRecord.Allocated, TAttributes(pRecord.Attributes),
                       TKivFileTime(pRecord.LastChange), Owner(pRecord.Owner)});
        },
        pListedToo);
  }
  TOwner OwnerOfFolder(IFolderData* pFolder) override {
    std::lock_guard<std::recursive_mutex> guard(fLock);
    TFolder* folder = Find(pFolder);
    return folder ? Owner(folder->Owner) : TOwner{};
  }

  void ListFilesOf(const Ref<IFolderData>& pFolder) override {
    if (!pFolder) return;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    TFolder* found = Find(pFolder.Get());
    if (!found || found->Listed || found->Count == 0) return;
    found->Listed = 1;
    const TFolder folder = *found;
    Ref<IHierarchicalRoot> root = pFolder->GetScanRoot();
    if (!root) return;
    Ref<IFolderData> holder = pFolder->GetFilesNode();
    if (!holder) holder = pFolder;
    auto* node = dynamic_cast<TCustomFolderData*>(holder.Get());
    const TFolderStates states = pFolder->GetFolderState().Contains(F::fsCreatedForComparison)
                                     ? TFolderStates{F::fsIsXMLImport, F::fsCreatedForComparison}
                                     : TFolderStates{F::fsIsXMLImport};
    Ref<TSizeArrayKeys> owners;
    if (Ref<ISizeArrayKeysProvider> keys = Query<ISizeArrayKeysProvider>(root)) owners = keys->GetSizeArrayKeys();
    for (uint64_t i = folder.First; i < folder.First + folder.Count; ++i) {
      const TRecord& record = Record(i);
      Ref<TFileData> file = Make<TFileData>(nullptr, root.Get(), nullptr);
      file->TakeSavedValues(record.Name, record.Size, record.Allocated, TAttributes(record.Attributes),
                            TKivFileTime(record.LastChange));
      // The owner the file names, not the one of a file of that path on this machine.
      if (const uint32_t uid = Owner(record.Owner).Uid; uid != TOwner::NoValue && owners)
        file->GetMetaDataCache()->SetValue(NcduVT(V::vt_Owner), TVariant(owners->OwnerText(uid)), TMetaDataCache::NeverExpires);
      if (const TLink* link = LinkOf(i)) {
        file->GetMetaDataCache()->SetValue(NcduVT(V::vt_Hardlinks), TVariant(static_cast<long long>(link->Links)),
                                           TMetaDataCache::NeverExpires);
        TDiskIdentity identity;
        identity.Inode = link->Inode;
        identity.Device = static_cast<uint32_t>((major(link->Device) << 20) | (minor(link->Device) & 0xFFFFFu));
        file->SetDiskIdentity(identity);
      }
      file->ChangeFolderStatesInterlocked(states, {});
      Ref<IFolderData> listed(file);
      if (node) {
        listed->SetParentFolder(holder, false);
        node->AddChildLocally(listed);
      } else {
        listed->SetParentFolder(holder, true);
      }
      NotifyRootObservers(root.Get(), Ref<IHierarchicalObject>(file), TElementOperation::tvoAdd);
    }
  }

private:
  static constexpr size_t NameBlockBytes = 1 << 20;
  static constexpr uint64_t RecordBlockSize = 1 << 14;
  struct TFolder {
    IFolderData* Key;
    // Held, so that no other node takes its address while the table names it.
    Ref<IFolderData> Node;
    uint64_t First = 0;
    uint32_t Count : 31;
    // The files are nodes now.
    uint32_t Listed : 1;
    uint32_t Owner = NoOwner;
  };
  TFolder* Find(IFolderData* pFolder) {
    auto found = std::lower_bound(fFolders.begin(), fFolders.end(), pFolder,
                                  [](const TFolder& a, IFolderData* b) { return a.Key < b; });
    return found != fFolders.end() && found->Key == pFolder ? &*found : nullptr;
  }
  std::vector<std::unique_ptr<char[]>> fNameBlocks;
  size_t fNameUsed = 0, fNameCapacity = 0;
  std::vector<std::unique_ptr<TRecord[]>> fRecordBlocks;
  uint64_t fCount = 0;
  // By record index: only names of files with several links have one.
  std::unordered_map<uint64_t, TLink> fLinks;
  std::unordered_map<IFolderData*, uint64_t> fDevices;
  std::vector<TOwner> fOwners;
  struct TOwnerHash {
    size_t operator()(const TOwner& p) const noexcept {
      return std::hash<uint64_t>()((static_cast<uint64_t>(p.Uid) << 32 | p.Gid) ^ (static_cast<uint64_t>(p.Mode) * 0x9E3779B97F4A7C15ull));
    }
  };
  // From an owner to its index, while reading.
  std::unordered_map<TOwner, uint32_t, TOwnerHash> fOwnerIndex;
  // Held while a folder's files are listed; an observer told of them on this thread may ask again.
  std::recursive_mutex fLock;
  std::vector<TFolder> fFolders; // by key once sealed; guarded by fLock from then on
};

// The totals of a folder's sizes, handed to its node in one step (its folder count comes from
// its children).
class TNcduSizes : public TInterfacedObject, public virtual IMetaDataFormatter {
public:
  TNcduSizes(int64_t pSize, int64_t pAllocated, int64_t pFiles) : fSize(pSize), fAllocated(pAllocated), fFiles(pFiles) {}
  std::string GetFormattedString(const TShellColumnId& pColumn) override { return std::to_string(GetPlainValue(pColumn)); }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == NcduVT(V::vt_Size)) return fSize;
    if (pColumn == NcduVT(V::vt_Allocated)) return fAllocated;
    if (pColumn == NcduVT(V::vt_Files)) return fFiles;
    return 0;
  }

private:
  int64_t fSize, fAllocated, fFiles;
};

struct TTotals {
  int64_t Size = 0, Allocated = 0, Files = 0;
};

// The values of one info object.
struct TInfo {
  std::string Name;
  bool HasName = false;
  int64_t ASize = 0, DSize = 0;
  bool HasDSize = false;
  std::optional<uint64_t> Dev, Ino;
  bool HardLinked = false, ReadError = false, Excluded = false, NotRegular = false;
  int64_t Links = 1;
  std::optional<int64_t> MTime;
  std::optional<uint32_t> Uid, Gid, Mode;

  ISavedFiles::TOwner Owner() const {
    constexpr uint32_t none = ISavedFiles::TOwner::NoValue;
    return {Uid.value_or(none), Gid.value_or(none), Mode.value_or(none)};
  }
};

// The attributes a live scan gives an entry of this mode (a file's own when the export has none).
TAttributes AttributesOfEntry(const TInfo& pInfo, bool pFolder) {
  struct statx status {};
  status.stx_mode = static_cast<uint16_t>(pInfo.Mode.value_or(pFolder ? S_IFDIR | 0755 : S_IFREG | 0644));
  if (pFolder) status.stx_mode = static_cast<uint16_t>((status.stx_mode & 07777) | S_IFDIR);
  status.stx_size = static_cast<uint64_t>(pInfo.ASize);
  // The tools leave out a size of zero.
  status.stx_blocks = static_cast<uint64_t>(pInfo.DSize) / 512;
  TAttributes attributes(AttributesFromStatx(status, pInfo.Name, false));
  if (!pFolder && pInfo.Ino && pInfo.Links > 1) attributes.Include(TAttributes::StreamsOrHardlinks);
  return attributes;
}

struct TFrame {
  Ref<IFolderData> Node;
  uint64_t Dev = 0;
  size_t PathLength = 0;
  // How much of the reader's path is this folder's.
  size_t PathTextLength = 0;
  // The folder's totals, and those of its own files.
  TTotals Passed, Direct;
  bool HasSubFolders = false;
  int64_t NewestChange = 0;
  // The folder's own owner and mode, as the kept files name them.
  uint32_t Owner = TSavedFileTable::NoOwner;
  // The statistics of the folder's own files, of the kinds the root collects.
  Ref<TExtensionSizeArray> Extensions;
  Ref<TUserSizeArray> Users;
  Ref<TFileAgeDistribution> Ages;
};

// Cut as a live scan cuts them, so that the statistics of an import and a scan meet.
constexpr int32_t MaxExtensionLength = 32;

// The statistics pFrom holds, added to those of pInto.
void AddStatistics(IFolderData& pInto, const Ref<ICustomAssocSizeArray>& pExtensions, const Ref<ICustomAssocSizeArray>& pUsers,
                   const Ref<IFileAgeDistribution>& pAges) {
  if (pExtensions)
    if (Ref<ICustomAssocSizeArray> to = pInto.GetExtensionSizeArray()) to->AddArray(pExtensions);
  if (pUsers)
    if (Ref<ICustomAssocSizeArray> to = pInto.GetUserSizeArray()) to->AddArray(pUsers);
  if (pAges)
    if (Ref<IFileAgeDistribution> to = pInto.GetFileAgeDistribution()) to->AddDistribution(pAges);
}

bool NcduAdd(int64_t& pTotal, int64_t pValue) { return !__builtin_add_overflow(pTotal, pValue, &pTotal); }

class TNcduSax {
public:
  TNcduSax(const Ref<IScanRoots>& pRoots, TJsonReader& pSource, const TNcduLimits& pLimits, uint64_t pTextBytes,
           bool pForComparison, Ref<IKivProgressControl> pProgress)
      : fRoots(pRoots), fSource(pSource), fLimits(pLimits), fTextBytes(pTextBytes), fForComparison(pForComparison),
        fProgress(std::move(pProgress)) {}

  // True once the user cancelled the reading in its progress display.
  bool Cancelled() const noexcept { return fCancelled; }

  // The reader's calls.
  bool null() { return Scalar(std::nullopt, std::nullopt, std::nullopt, nullptr); }
  bool boolean(bool pValue) { return Scalar(std::nullopt, std::nullopt, pValue, nullptr); }
  bool number_integer(int64_t pValue) { return Scalar(pValue, std::nullopt, std::nullopt, nullptr); }
  bool number_unsigned(uint64_t pValue) {
    if (pValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return Scalar(std::nullopt, pValue, std::nullopt, nullptr);
    return Scalar(static_cast<int64_t>(pValue), pValue, std::nullopt, nullptr);
  }
  bool number_float(double, const std::string&) {
    if (fSkip > 0 || fState == TState::Metadata || fState == TState::Tail) return Scalar(std::nullopt, std::nullopt, std::nullopt, nullptr);
    return Fail("a number with a fraction where a whole number belongs");
  }
  bool string(std::string& pValue) { return Scalar(std::nullopt, std::nullopt, std::nullopt, &pValue); }
  bool key(std::string& pKey) {
    if (fSkip > 0) return true;
    fKey.assign(pKey);
    return true;
  }
  bool start_object(std::size_t) {
    if (fSkip > 0 || (fState != TState::Header && !fKey.empty() && InObject())) return ++fSkip, true;
    switch (fState) {
    case TState::Metadata: fState = TState::MetadataObject; return true;
    case TState::Item:
    case TState::Children:
      ResetInfo();
      fState = fState == TState::Item ? TState::FolderInfo : TState::FileInfo;
      return true;
    case TState::Tail: return ++fSkip, true;
    default: return Fail("an object where the format has none");
    }
  }
  bool end_object() {
    if (fSkip > 0) return --fSkip, EndValue();
    fKey.clear();
    switch (fState) {
    case TState::MetadataObject: fState = TState::Item; fRootItem = true; return true;
    case TState::FolderInfo: return OpenFolder();
    case TState::FileInfo: fState = TState::Children; return AddFile();
    default: return Fail("an unexpected end of an object");
    }
  }
  bool start_array(std::size_t) {
    if (fSkip > 0 || (InObject() && !fKey.empty())) return ++fSkip, true;
    switch (fState) {
    case TState::Header: fState = TState::Major; return true;
    case TState::Item:
      if (!fRootItem) return Fail("a folder array whose first element is no info object");
      fState = TState::Item;
      fRootItem = false;
      fRootArray = true;
      return true;
    case TState::Children: fState = TState::Item; return true;
    case TState::Tail: return ++fSkip, true;
    default: return Fail("an array where the format has none");
    }
  }
  bool end_array() {
    if (fSkip > 0) return --fSkip, EndValue();
    switch (fState) {
    case TState::Children: return CloseFolder();
    case TState::Tail: fState = TState::Done; return true;
    case TState::Item: return Fail(fRootItem ? "the scan tree is missing" : "a folder array without its info object");
    default: return Fail("the header ends before the scan tree");
    }
  }
  bool parse_error(uint64_t pOffset, const std::string& pMessage) {
    if (!fError) fError = TNcduError{pOffset, pMessage};
    return false;
  }

  const std::optional<TNcduError>& Error() const { return fError; }
  bool Complete() const { return fState == TState::Done || fState == TState::Tail; }
  const Ref<IHierarchicalRoot>& Root() const { return fRoot; }
  uint64_t Offset() const { return fSource.Offset(); }

  void Abandon() {
    if (!fRoot) return;
    fFrames.clear();
    Ref<IHierarchicalRoot> root = std::move(fRoot);
    if (Ref<IVastmereRoot> own = Query<IVastmereRoot>(root)) own->SetAttributeValue("Terminated", TVariant(std::string()));
    if (fRoots && !fForComparison) fRoots->Remove(root);
  }
  const std::string& RootPath() const { return fRootPath; }

  void FinishRoot() {
    if (!fRoot) return;
    if (Ref<IViewTypeSetter> setter = Query<IViewTypeSetter>(fRoot)) {
      std::string program = fProgram.empty() ? std::string("an unknown program") : fProgram;
      if (!fVersion.empty()) program += " " + fVersion;
      std::string label = "Imported from " + program;
      if (fTimestamp > 0) {
        time_t when = static_cast<time_t>(fTimestamp);
        tm parts{};
        char text[32];
        if (localtime_r(&when, &parts) && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts))
          label += std::string(", scanned ") + text;
        setter->SetValue(XMLScanRootInfoColumn(5), TVariant::FileTime(FileTimeOfUnix(fTimestamp)));
      }
      setter->SetValue(NcduVT(V::vt_Title), TVariant(label));
      setter->SetValue(XMLScanRootInfoColumn(102), TVariant(static_cast<long long>(fExcluded)));
    }
    if (fForComparison) {
      ChangeRootState(*fRoot, {TRootState::rsScanFinished}, {TRootState::rsScanning, TRootState::rsInitializing});
      return;
    }
    // Ends the import as a saved scan's does: the views hear that the root is read, and the tree
    // lists its top folder then.
    OfferTopFiles();
    if (fFiles) fFiles->Seal();
    if (auto* custom = dynamic_cast<TCustomRoot*>(fRoot.Get()); custom && fFiles) custom->SetSavedFiles(Ref<ISavedFiles>(fFiles));
    if (Ref<IVastmereRoot> own = Query<IVastmereRoot>(fRoot)) own->SetAttributeValue("Root", TVariant(std::string()));
    TRootStates states = fRoot->GetState();
    states = states + TRootStates{TRootState::rsScanFinished};
    states = states - TRootStates{TRootState::rsScanning, TRootState::rsInitializing};
    // Only a local path is looked at (one stat): the tree may come from another machine.
    std::error_code error;
    bool reachable = !fRootPath.empty() && fRootPath[0] == '/' && fRootPath.rfind("//", 0) != 0 &&
                     std::filesystem::is_directory(fRootPath, error);
    states = reachable ? states + TRootStates{TRootState::rsLive} : states - TRootStates{TRootState::rsLive};
    fRoot->SetState(states);
  }

private:
  enum class TState { Header, Major, Minor, Metadata, MetadataObject, Item, FolderInfo, FileInfo, Children, Tail, Done };

  // The next info object starts empty; its name keeps the buffer of the last one.
  void ResetInfo() {
    std::string name = std::move(fInfo.Name);
    fInfo = TInfo{};
    name.clear();
    fInfo.Name = std::move(name);
  }

  bool InObject() const {
    return fState == TState::MetadataObject || fState == TState::FolderInfo || fState == TState::FileInfo;
  }

  bool Fail(const std::string& pMessage) {
    if (!fError) fError = TNcduError{fSource.Offset(), pMessage};
    return false;
  }
  bool FailAtValue(const std::string& pMessage) {
    if (!fError) fError = TNcduError{fSource.ValueStart(), pMessage};
    return false;
  }

  // The end of a value the reader passes over: a key inside an object is done with.
  bool EndValue() {
    if (fSkip == 0) fKey.clear();
    return true;
  }

  bool Scalar(std::optional<int64_t> pNumber, std::optional<uint64_t> pUnsigned, std::optional<bool> pFlag,
              std::string* pText) {
    if (fSkip > 0) return true;
    switch (fState) {
    case TState::Major:
      if (pNumber != 1) return FailAtValue("major version " + (pNumber ? std::to_string(*pNumber) : std::string("?")) +
                                    " is not supported (only 1 is)");
      fState = TState::Minor;
      return true;
    case TState::Minor:
      if (!pNumber) return FailAtValue("the minor version is no number");
      fState = TState::Metadata;
      return true;
    case TState::Metadata: return FailAtValue("the metadata object is missing");
    case TState::MetadataObject: {
      if (fKey == "progname" && pText) fProgram = *pText;
      else if (fKey == "progver" && pText) fVersion = *pText;
      else if (fKey == "timestamp" && pNumber) fTimestamp = *pNumber;
      fKey.clear();
      return true;
    }
    case TState::FolderInfo:
    case TState::FileInfo: return InfoValue(pNumber, pUnsigned, pFlag, pText);
    case TState::Tail: return true;
    case TState::Item: return FailAtValue(fRootItem ? "the scan tree is no folder" : "a folder array without its info object");
    case TState::Children: return FailAtValue("an entry that is neither a file object nor a folder array");
    default: return FailAtValue("a value where the format has none");
    }
  }

  bool InfoValue(std::optional<int64_t> pNumber, std::optional<uint64_t> pUnsigned, std::optional<bool> pFlag,
                 std::string* pText) {
    fValueKey.swap(fKey);
    fKey.clear();
    const std::string_view key = fValueKey;
    auto size = [&](int64_t& pTarget) {
      if (pUnsigned && !pNumber) return FailAtValue("\"" + std::string(key) + "\" overflows a 64-bit size");
      if (!pNumber) return FailAtValue("\"" + std::string(key) + "\" is no number");
      if (*pNumber < 0) return FailAtValue("\"" + std::string(key) + "\" is below zero");
      pTarget = *pNumber;
      return true;
    };
    auto identity = [&](std::optional<uint64_t>& pTarget) {
      if (pUnsigned) pTarget = *pUnsigned;
      else if (pNumber) pTarget = static_cast<uint64_t>(*pNumber);
      else return FailAtValue("\"" + std::string(key) + "\" is no number");
      return true;
    };
    if (key == "name") {
      if (!pText) return FailAtValue("the name is no string");
      fInfo.Name.assign(*pText);
      if (fInfo.Name.find('\xF4') != std::string::npos) fInfo.Name = RawName(std::move(fInfo.Name));
      fInfo.HasName = true;
      return true;
    }
    if (key == "asize") return size(fInfo.ASize);
    if (key == "dsize") return fInfo.HasDSize = true, size(fInfo.DSize);
    if (key == "dev") return identity(fInfo.Dev);
    if (key == "ino") return identity(fInfo.Ino);
    if (key == "nlink") {
      if (pNumber && *pNumber > 0) fInfo.Links = std::min<int64_t>(*pNumber, std::numeric_limits<int32_t>::max());
      return true;
    }
    if (key == "hlnkc") return fInfo.HardLinked = pFlag.value_or(false), true;
    if (key == "read_error") return fInfo.ReadError = pFlag.value_or(false), true;
    if (key == "notreg") return fInfo.NotRegular = pFlag.value_or(false), true;
    if (key == "excluded") return fInfo.Excluded = pText ? !pText->empty() : pFlag.value_or(false), true;
    if (key == "mtime") {
      if (pNumber) fInfo.MTime = *pNumber;
      return true;
    }
    if (key == "uid") {
      if (pNumber && *pNumber >= 0 && *pNumber < std::numeric_limits<uint32_t>::max()) fInfo.Uid = static_cast<uint32_t>(*pNumber);
      return true;
    }
    if (key == "gid") {
      if (pNumber && *pNumber >= 0 && *pNumber < std::numeric_limits<uint32_t>::max()) fInfo.Gid = static_cast<uint32_t>(*pNumber);
      return true;
    }
    if (key == "mode") {
      if (pNumber && *pNumber >= 0 && *pNumber <= 0xFFFF) fInfo.Mode = static_cast<uint32_t>(*pNumber);
      return true;
    }
    return true;
  }

  bool CheckName(bool pRoot) {
    if (!fInfo.HasName || fInfo.Name.empty()) return Fail("an entry without a name");
    if (fInfo.Name.find('\0') != std::string::npos) return Fail("a name holding a NUL character");
    if (!pRoot && fInfo.Name.find('/') != std::string::npos) return Fail("the name \"" + fInfo.Name + "\" holds a \"/\"");
    if (!pRoot && (fInfo.Name == "." || fInfo.Name == "..")) return Fail("the name \"" + fInfo.Name + "\"");
    return true;
  }

  bool CreateRoot() {
    fRootPath = fInfo.Name;
    while (fRootPath.size() > 1 && fRootPath.back() == '/') fRootPath.pop_back();
    std::string failure;
    Ref<IFolderData> top;
    // The root becomes a saved scan in the same main-thread step that lists it: that replaces its
    // top folder, and the tree, which shows a listed root in a later step, must find the new one.
    auto create = [&] {
      try {
        fRoot = fRoots ? fRoots->CreateRootIfNotExists(TVMXMLReader::BuildProtocolString(fRootPath), !fForComparison)
                       : nullptr;
        if (!fRoot) return;
        if (Ref<IVastmereRoot> root = Query<IVastmereRoot>(fRoot)) {
          root->SetAttributeValue("IsPreviousState", TVariant(true));
          // The tools write a time on every entry or on none: the top's tells.
          if (fInfo.MTime && !fForComparison) root->SetAttributeValue("LastChangeDates", TVariant(true));
        }
        if (fForComparison) ChangeRootState(*fRoot, {TRootState::rsCreatedForComparison, TRootState::rsScanning}, {});
        else ChangeRootState(*fRoot, {TRootState::rsScanning}, {});
        top = Query<IFolderData>(fRoot->GetHierarchicalObject());
        if (top) top->ChangeFolderStatesInterlocked({F::fsScanning}, {});
      } catch (const std::exception& e) {
        failure = e.what();
      }
    };
    if (IsMainThread()) create();
    else TMainThreadQueue::Synchronize(create);
    if (!fRoot) return Fail("the scan root \"" + fRootPath + "\" could not be created" + (failure.empty() ? "" : ": " + failure));
    if (!top) return Fail("the scan root has no folder" + (failure.empty() ? "" : ": " + failure));
    // The statistics the root collects, of those a scan started now would collect; of the dates
    // the file has only that of the last change.
    const TPostScanInformations needed = TCustomRoot::InformationToCollect();
    fExtensions = needed.Contains(TPostScanInformation::ExtensionsStatistic) && top->GetExtensionSizeArray() != nullptr;
    fUsers = needed.Contains(TPostScanInformation::UsersStatistic) && top->GetUserSizeArray() != nullptr;
    Ref<IVastmereRoot> own = Query<IVastmereRoot>(fRoot);
    if (Ref<IFileAgeDistribution> ages = top->GetFileAgeDistribution();
        ages && own && own->GetFileAgesDateType() == TDateType::dtLastChange)
      fFileAges = ages->GetFileAges();
    if (Ref<ISizeArrayKeysProvider> keys = Query<ISizeArrayKeysProvider>(fRoot)) fKeys = keys->GetSizeArrayKeys();
    // A file with several names counts as a live scan started now would count it.
    if (auto* custom = dynamic_cast<TCustomRoot*>(fRoot.Get())) {
      const TScanSettings settings = TCustomRoot::SettingsNow();
      fShareLinks = settings.EnumeratorFlags.Contains(THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS);
      if (std::shared_ptr<THardLinkCounts> counts = custom->SharedHardLinkCounts()) {
        counts->BeginScan(!fShareLinks && settings.CountHardLinksOnce);
        // The first name in the file counts.
        counts->Settle();
      }
      fLinkCounts = custom->HardLinkCounts();
    }
    if (!fForComparison) {
      fFiles = Make<TSavedFileTable>();
      fTopFiles = dynamic_cast<TTopSizeFileList*>(XMLScanTopSizeList(fRoot).Get());
      if (fTopFiles) fTopMax = static_cast<size_t>(std::max(fTopFiles->GetMax(), 0));
    }
    TFrame frame;
    frame.Node = top;
    frame.Dev = fInfo.Dev.value_or(0);
    frame.PathLength = fRootPath.size();
    fPath = fRootPath;
    frame.PathTextLength = fPath.size();
    frame.Passed.Allocated = OwnAllocated();
    if (fFiles) frame.Owner = fFiles->KeepOwner(fInfo.Owner());
    if (fFiles && fInfo.Dev) fFiles->KeepDevice(top.Get(), *fInfo.Dev);
    MarkFolder(frame);
    fFrames.push_back(std::move(frame));
    if (fPendingFiles.size() < fFrames.size()) fPendingFiles.emplace_back();
    if (fPendingLinks.size() < fFrames.size()) fPendingLinks.emplace_back();
    return true;
  }

  // A folder's own blocks, which count in its allocated bytes as du counts them. gdu writes none
  // and counts 4096 for each folder of a file it opens.
  int64_t OwnAllocated() const {
    if (fInfo.HasDSize) return fInfo.DSize;
    return fProgram == "gdu" ? 4096 : 0;
  }

  void MarkFolder(TFrame& pFrame) {
    if (fInfo.ReadError)
      if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(pFrame.Node))
        setter->SetValue(NcduVT(V::vt_ErrorCode), TVariant(static_cast<long long>(EACCES)));
    if (fInfo.MTime) pFrame.NewestChange = *fInfo.MTime;
  }

  bool OpenFolder() {
    const bool root = fFrames.empty();
    if (!CheckName(root)) return false;
    if (!fRootArray) return Fail("the scan tree is no folder");
    fState = TState::Children;
    if (root) return CreateRoot();
    if (fInfo.Mode && S_ISLNK(*fInfo.Mode)) {
      // A symbolic link written as a folder (as this program once wrote a link to one) is the
      // entry of its own that the link is; whatever the array holds after it is passed over.
      fSkip = 1;
      return AddFile();
    }
    TFrame& parent = fFrames.back();
    parent.HasSubFolders = true;
    if (fInfo.Excluded) ++fExcluded;
    TFrame frame;
    frame.Dev = fInfo.Dev.value_or(parent.Dev);
    frame.PathLength = parent.PathLength + 1 + fInfo.Name.size();
    frame.Passed.Allocated = OwnAllocated();
    AppendToPath();
    frame.PathTextLength = fPath.size();
    fPathBytes += frame.PathLength;
    if (fPathBytes > fTextBytes + fLimits.MaxUnwrittenPathBytes)
      return Fail("the folders nest deeper than their paths can be held (" + std::to_string(fFrames.size()) + " levels)");
    Ref<IFolderData> child = TCustomFolderData::CreateChild(nullptr, fRoot.Get(), H::htFolder, nullptr);
    child->ChangeFolderStatesInterlocked(fForComparison ? TFolderStates{F::fsScanning, F::fsIsXMLImport, F::fsCreatedForComparison}
                                                        : TFolderStates{F::fsScanning, F::fsIsXMLImport},
                                         {});
    auto source = Make<THierarchicalObject>(nullptr);
    source->SetName(fInfo.Name);
    source->SetValue(NcduVT(V::vt_Attributes), TVariant(static_cast<long long>(AttributesOfEntry(fInfo, true).Value)));
    if (fInfo.MTime) source->SetValue(NcduVT(V::vt_LastChange), TVariant::FileTime(FileTimeOfUnix(*fInfo.MTime)));
    child->AssignFrom(Ref<IHierarchicalBase>(source));
    if (auto* node = dynamic_cast<TCustomFolderData*>(parent.Node.Get())) {
      child->SetParentFolder(parent.Node, false);
      node->AddChildLocally(child);
    } else {
      child->SetParentFolder(parent.Node, true);
    }
    frame.Node = child;
    if (fFiles) frame.Owner = fFiles->KeepOwner(fInfo.Owner());
    if (fFiles && fInfo.Dev && *fInfo.Dev != parent.Dev) fFiles->KeepDevice(child.Get(), *fInfo.Dev);
    MarkFolder(frame);
    fFrames.push_back(std::move(frame));
    if (fPendingFiles.size() < fFrames.size()) fPendingFiles.emplace_back();
    if (fPendingLinks.size() < fFrames.size()) fPendingLinks.emplace_back();
    return true;
  }

  // The entry's name after the path of the folder it is in.
  void AppendToPath() {
    if (fPath.empty() || fPath.back() != '/') fPath += '/';
    fPath += fInfo.Name;
  }

  bool AddFile() {
    if (!CheckName(false)) return false;
    if (fInfo.Excluded) {
      ++fExcluded;
      return true;
    }
    TFrame& folder = fFrames.back();
    if (fInfo.MTime) folder.NewestChange = std::max(folder.NewestChange, *fInfo.MTime);
    if (!NcduAdd(folder.Passed.Files, 1) || !NcduAdd(folder.Direct.Files, 1)) return Fail("the file count overflows");
    int64_t size = fInfo.ASize, allocated = fInfo.HasDSize ? fInfo.DSize : 0;
    // gdu marks a name of a file with several links but gives no count.
    if (fInfo.Ino && fInfo.HardLinked && fInfo.Links < 2) fInfo.Links = 2;
    const bool linked = fInfo.Ino && fInfo.Links > 1;
    const uint64_t device = fInfo.Dev.value_or(folder.Dev);
    if (linked && fLinkCounts) {
      const size_t folderPath = fPath.size();
      AppendToPath();
      const bool counts =
          fLinkCounts->Counts(device, *fInfo.Ino, fPath, size, allocated, static_cast<int32_t>(fInfo.Links));
      fPath.resize(folderPath);
      if (!counts) size = allocated = 0;
    } else if (linked && fShareLinks) {
      // The allocation is shared out over the names, the first ones taking one byte of the
      // remainder each, so that the parts add up to it as in a live scan.
      const auto key = std::make_pair(device, *fInfo.Ino);
      auto entry = fLinks.try_emplace(key, 0).first;
      const int64_t taken = entry->second++;
      if (taken + 1 >= fInfo.Links) fLinks.erase(entry);
      allocated = allocated / fInfo.Links + (taken % fInfo.Links < allocated % fInfo.Links ? 1 : 0);
    }
    if (!NcduAdd(folder.Passed.Size, size) || !NcduAdd(folder.Passed.Allocated, allocated) ||
        !NcduAdd(folder.Direct.Size, size) || !NcduAdd(folder.Direct.Allocated, allocated))
      return Fail("the sizes overflow");
    CountInStatistics(folder, size, allocated);
    if (fFiles) {
      std::vector<TSavedFileTable::TRecord>& pending = fPendingFiles[fFrames.size() - 1];
      if (pending.size() >= TSavedFileTable::MaxFilesPerFolder) return Fail("a folder holds more files than can be kept");
      if (linked)
        fPendingLinks[fFrames.size() - 1].emplace_back(
            static_cast<uint32_t>(pending.size()),
            TSavedFileTable::TLink{device, *fInfo.Ino, static_cast<int32_t>(fInfo.Links), fInfo.ASize,
                                   fInfo.HasDSize ? fInfo.DSize : 0});
      pending.push_back({fFiles->KeepName(fInfo.Name), AttributesOfEntry(fInfo, false).Value,
                         fFiles->KeepOwner(fInfo.Owner()), size, allocated,
                         fInfo.MTime ? FileTimeOfUnix(*fInfo.MTime) : 0});
    }
    return true;
  }

  // The folder's files kept for it; the largest so far noted for the root's top files.
  void KeepFiles(TFrame& pFrame, std::vector<TSavedFileTable::TRecord>& pFiles,
                 std::vector<std::pair<uint32_t, TSavedFileTable::TLink>>& pLinks) {
    if (pFiles.empty() && pFrame.Owner == TSavedFileTable::NoOwner) return;
    const uint64_t first = fFiles->Count();
    fFiles->Keep(pFrame.Node, pFiles, pFrame.Owner, pLinks);
    pLinks.clear();
    if (fTopFiles && fTopMax > 0) {
      const bool allocated = fTopFiles->GetUseSizeOnStorage();
      for (size_t i = 0; i < pFiles.size(); ++i) {
        const int64_t key = allocated ? pFiles[i].Allocated : pFiles[i].Size;
        // The first of equal files keeps its place.
        if (fTop.size() >= fTopMax && key <= fTop.front().Key) continue;
        if (fTop.size() >= fTopMax) {
          std::pop_heap(fTop.begin(), fTop.end(), LargerKey);
          fTop.pop_back();
        }
        fTop.push_back(TTopFile{key, first + i, pFrame.Node});
        std::push_heap(fTop.begin(), fTop.end(), LargerKey);
      }
    }
    // The room stays for the next folder at this depth, unless one folder took a lot of it.
    pFiles.clear();
    if (pFiles.capacity() > (1u << 16)) pFiles = {};
  }

  // The largest files, offered to the root's list once: offers one by one while reading would
  // compare the paths of every file as large as one listed.
  void OfferTopFiles() {
    if (!fTopFiles || fTop.empty()) return;
    std::sort_heap(fTop.begin(), fTop.end(), LargerKey);
    std::unordered_map<IFolderData*, std::string> folders;
    for (const TTopFile& top : fTop) {
      const TSavedFileTable::TRecord& record = fFiles->Record(top.Index);
      std::string& folder = folders[top.Folder.Get()];
      if (folder.empty()) folder = top.Folder->GetFullPath();
      Ref<THierarchicalObject> file = Make<THierarchicalObject>(fRoot.Get());
      file->SetFullPath(folder + (folder.empty() || folder.back() != '/' ? "/" : "") + record.Name);
      file->SetValue(NcduVT(V::vt_Size), TVariant(static_cast<long long>(record.Size)));
      file->SetValue(NcduVT(V::vt_Allocated), TVariant(static_cast<long long>(record.Allocated)));
      file->SetValue(NcduVT(V::vt_Attributes), TVariant(static_cast<long long>(record.Attributes)));
      file->SetValue(NcduVT(V::vt_LastChange), TVariant::FileTime(record.LastChange));
      fTopFiles->Add(Ref<IHierarchicalObject>(file), false);
    }
    fTop.clear();
  }

  void CountInStatistics(TFrame& pFolder, int64_t pSize, int64_t pAllocated) {
    if (fExtensions) {
      if (!pFolder.Extensions) pFolder.Extensions = Make<TExtensionSizeArray>(fKeys);
      pFolder.Extensions->AddValues(TPath::ExtractFileExtension(fInfo.Name, MaxExtensionLength), pSize, pAllocated, 1);
    }
    if (fUsers && fInfo.Uid) {
      if (!pFolder.Users) pFolder.Users = Make<TUserSizeArray>(fKeys);
      pFolder.Users->AddOwner(*fInfo.Uid, pSize, pAllocated, 1);
    }
    if (fFileAges && fInfo.MTime) {
      if (!pFolder.Ages) pFolder.Ages = TFileAgeDistribution::Construct(fFileAges);
      pFolder.Ages->AddFileTime(TKivFileTime(FileTimeOfUnix(*fInfo.MTime)), pSize, pAllocated, 1);
    }
  }

  bool CloseFolder() {
    if (fProgress && ++fClosedFolders % ProgressStep == 0 && !ShowProgress()) return false;
    TFrame frame = std::move(fFrames.back());
    fFrames.pop_back();
    const TTotals total = frame.Passed;
    Ref<IFolderData> node = frame.Node;
    // Beside sub-folders the folder's own files are shown as a "[Files]" node with their totals.
    if (frame.HasSubFolders && frame.Direct.Files > 0) {
      Ref<IFolderData> files = TCustomFolderData::CreateChild(nullptr, fRoot.Get(), H::htFileCollection, nullptr);
      files->ChangeFolderStatesInterlocked(fForComparison ? TFolderStates{F::fsIsXMLImport, F::fsCreatedForComparison}
                                                          : TFolderStates{F::fsIsXMLImport},
                                           {});
      if (auto* holder = dynamic_cast<TCustomFolderData*>(node.Get())) {
        files->SetParentFolder(node, false);
        holder->AddChildLocally(files);
      } else {
        files->SetParentFolder(node, true);
      }
      files->AddSizes(Make<TNcduSizes>(frame.Direct.Size, frame.Direct.Allocated, frame.Direct.Files),
                      TMetaDataArray{NcduVT(V::vt_Folders)});
      AddStatistics(*files, frame.Extensions, frame.Users, frame.Ages);
    }
    if (fFiles) KeepFiles(frame, fPendingFiles[fFrames.size()], fPendingLinks[fFrames.size()]);
    AddStatistics(*node, frame.Extensions, frame.Users, frame.Ages);
    node->AddSizes(Make<TNcduSizes>(total.Size, total.Allocated, total.Files), TMetaDataArray{NcduVT(V::vt_Folders)});
    const TKivFileTime newest(FileTimeOfUnix(frame.NewestChange));
    auto* own = dynamic_cast<TCustomFolderData*>(node.Get());
    if (own && frame.NewestChange > 0) own->RaiseDatesLocally(TKivFileTime(), newest);
    node->ChangeFolderStatesInterlocked({}, {F::fsScanning});
    if (fFrames.empty()) {
      fState = TState::Tail;
      return true;
    }
    TFrame& parent = fFrames.back();
    fPathBytes -= frame.PathLength;
    fPath.resize(parent.PathTextLength);
    if (!NcduAdd(parent.Passed.Size, frame.Passed.Size) || !NcduAdd(parent.Passed.Allocated, frame.Passed.Allocated) ||
        !NcduAdd(parent.Passed.Files, frame.Passed.Files))
      return Fail("the sizes overflow");
    parent.NewestChange = std::max(parent.NewestChange, frame.NewestChange);
    if (fExtensions || fUsers || fFileAges)
      AddStatistics(*parent.Node, node->GetExtensionSizeArray(), node->GetUserSizeArray(), node->GetFileAgeDistribution());
    if (auto* above = dynamic_cast<TCustomFolderData*>(parent.Node.Get()))
      above->AddFoldersLocally(node->GetPlainValue(NcduVT(V::vt_Folders)));
    return true;
  }

  // The share of the file read so far, in thousandths; false when the user cancelled.
  bool ShowProgress() {
    if (fProgress->IsCancellationRequested()) {
      fCancelled = true;
      return false;
    }
    if (fTextBytes > 0)
      fProgress->SetPosition(static_cast<int>(std::min<uint64_t>(fSource.Offset() * 1000 / fTextBytes, 1000)));
    return true;
  }

  static constexpr uint64_t ProgressStep = 512;

  struct TPairHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& p) const noexcept {
      return std::hash<uint64_t>()(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
  };

  Ref<IScanRoots> fRoots;
  TJsonReader& fSource;
  TNcduLimits fLimits;
  uint64_t fTextBytes;
  // The root is the hidden source of a comparison, outside the collection's list.
  bool fForComparison;
  TState fState = TState::Header;
  int fSkip = 0;
  std::string fKey, fValueKey;
  TInfo fInfo;
  bool fRootItem = false, fRootArray = false;
  std::vector<TFrame> fFrames;
  uint64_t fPathBytes = 0;
  int64_t fExcluded = 0;
  // The kinds of statistics the root collects, and what they are made with.
  bool fExtensions = false, fUsers = false;
  Ref<IFileAges> fFileAges;
  Ref<TSizeArrayKeys> fKeys;
  // The files, kept for the root (none for the source of a comparison), and its top files.
  Ref<TSavedFileTable> fFiles;
  Ref<TTopSizeFileList> fTopFiles;
  // The files of each open folder, by its depth, until it is complete.
  std::vector<std::vector<TSavedFileTable::TRecord>> fPendingFiles;
  struct TTopFile {
    int64_t Key;
    uint64_t Index;
    Ref<IFolderData> Folder;
  };
  // A heap of the largest files so far, the least in front.
  static bool LargerKey(const TTopFile& a, const TTopFile& b) { return a.Key > b.Key; }
  std::vector<TTopFile> fTop;
  size_t fTopMax = 0;
  // The names of files with several links of each open folder, by its depth, with their place
  // among its files.
  std::vector<std::vector<std::pair<uint32_t, TSavedFileTable::TLink>>> fPendingLinks;
  // The path of the open folder.
  std::string fPath;
  // Which name of a file with several links counts it, where the root counts such a file once;
  // else whether its names share its allocation.
  THardLinkCounts* fLinkCounts = nullptr;
  bool fShareLinks = false;
  // How many names of a hard-linked file took their part so far; gone once all have.
  std::unordered_map<std::pair<uint64_t, uint64_t>, int64_t, TPairHash> fLinks;
  std::string fProgram, fVersion, fRootPath;
  int64_t fTimestamp = 0;
  Ref<IHierarchicalRoot> fRoot;
  std::optional<TNcduError> fError;
  Ref<IKivProgressControl> fProgress;
  uint64_t fClosedFolders = 0;
  bool fCancelled = false;
};

// The progress display of a file read on behalf of the user, modal on the main thread (none
// without a user interface); its bar follows the bytes read.
Ref<IKivProgressControl> NewReadingProgress(const std::string& pFileName) {
  TProgressDialogOptions options{TProgressDialogOption::pdAutoTime, TProgressDialogOption::pdNoMinimize};
  if (IsMainThread()) options.Include(TProgressDialogOption::pdModal);
  Ref<IKivProgressControl> progress = NewProgressControlWithStrings(
      options, TProgressDialogStrings::Create(GetApplicationTitle() + " - Reading ncdu scan file",
                                              "Reading ncdu scan file", pFileName, {}, {}));
  progress->SetMax(1000);
  progress->Show();
  return progress;
}

Ref<IHierarchicalRoot> NcduRead(const Ref<IScanRoots>& pRoots, std::FILE* pFile, std::string_view pText, uint64_t pBytes,
                            const std::string& pName, std::string& pErrorMessage, const TNcduLimits& pLimits,
                            bool pForComparison = false, Ref<IKivProgressControl> pProgress = nullptr) {
  pErrorMessage.clear();
  auto source = std::make_unique<TJsonReader>(pFile, pText, pLimits.MaxStringBytes);
  TNcduSax sax(pRoots, *source, pLimits, pBytes, pForComparison, pProgress);
  struct TCloser {
    Ref<IKivProgressControl> Progress;
    ~TCloser() {
      if (Progress) Progress->Close();
    }
  } closer{pProgress};
  bool parsed = false;
  try {
    parsed = source->Parse(sax);
  } catch (const std::exception& e) {
    pErrorMessage = Format("The ncdu scan file \"%s\" could not be read: %s", {pName, std::string(e.what())});
  }
  if (sax.Cancelled()) {
    // The user's choice: no root and nothing to report.
    pErrorMessage.clear();
    sax.Abandon();
    return nullptr;
  }
  if (pErrorMessage.empty() && (!parsed || !sax.Complete())) {
    TNcduError error = sax.Error().value_or(TNcduError{sax.Offset(), "the file ends before the scan tree does"});
    pErrorMessage = Format("The ncdu scan file \"%s\" could not be read at byte %s: %s",
                           {pName, std::to_string(error.Offset), error.Message});
  }
  if (!pErrorMessage.empty()) {
    sax.Abandon();
    return nullptr;
  }
  sax.FinishRoot();
  return sax.Root();
}

// The scan path of a root: its full-path column, else the path it was created with.
std::string NcduScanPathOf(const Ref<IHierarchicalRoot>& pRoot) {
  std::string path = pRoot->GetFormattedString(NcduVT(V::vt_FullPath));
  if (path.empty()) path = pRoot->GetPath();
  if (path.rfind("dsmxml:", 0) == 0) path.erase(0, 7);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

} // namespace

bool IsNcduScanFileName(std::string_view pPath) {
  const std::string_view suffix = NcduScanFormat().OpenFileEndings;
  // The ending alone names no file.
  return pPath.size() > suffix.size() && HasFileEnding(pPath, suffix);
}

Ref<IHierarchicalRoot> TNcduJsonReader::ReadRoot(const Ref<IScanRoots>& pRoots, const std::string& pFileName,
                                                 std::string& pErrorMessage, const TNcduLimits& pLimits) {
  std::FILE* file = std::fopen(pFileName.c_str(), "rb");
  if (!file) {
    pErrorMessage = Format("The ncdu scan file \"%s\" could not be opened: %s", {pFileName, std::string(std::strerror(errno))});
    return nullptr;
  }
  std::error_code error;
  uint64_t bytes = std::filesystem::file_size(pFileName, error);
  Ref<IHierarchicalRoot> root =
      NcduRead(pRoots, file, {}, error ? 0 : bytes, pFileName, pErrorMessage, pLimits, false, NewReadingProgress(pFileName));
  std::fclose(file);
  return root;
}

bool TNcduJsonReader::CompareWithFile(const std::string& pFileName, const Ref<IScanRoots>& pRoots,
                                      const Ref<IHierarchicalRoot>& pTarget, std::string& pErrorMessage) {
  pErrorMessage.clear();
  Ref<IVastmereRoot> target = Query<IVastmereRoot>(pTarget);
  if (!target) {
    pErrorMessage = "There is no scan to compare with \"" + pFileName + "\".";
    return false;
  }
  std::FILE* file = std::fopen(pFileName.c_str(), "rb");
  if (!file) {
    pErrorMessage = Format("The ncdu scan file \"%s\" could not be opened: %s", {pFileName, std::string(std::strerror(errno))});
    return false;
  }
  std::error_code error;
  uint64_t bytes = std::filesystem::file_size(pFileName, error);
  Ref<IHierarchicalRoot> source =
      NcduRead(pRoots, file, {}, error ? 0 : bytes, pFileName, pErrorMessage, {}, true, NewReadingProgress(pFileName));
  std::fclose(file);
  if (!source) return false;
  uint32_t flags = static_cast<uint32_t>(TScanCompareType::sctXML);
  const std::string own = NcduScanPathOf(pTarget), theirs = NcduScanPathOf(source);
  if (own != theirs) {
    // A scan of another path is compared only when the user says so, and never recorded.
    std::string mismatch = Format("The scan file \"%s\" holds no scan of \"%s\".", {pFileName, own});
    std::string question =
        Format("Compare with its scan of \"%s\" instead? This comparison is not recorded in the scan history.", {theirs});
    if (TDialog::Show(TDialog::EscapeText(mismatch), TDialog::EscapeText(question), TKivDialogType::dtConfirmation,
                      TKivDialogButtons{TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                      TKivDialogResult::drNo) != TKivDialogResult::drYes) {
      if (Ref<IVastmereRoot> own = Query<IVastmereRoot>(source)) own->SetAttributeValue("Terminated", TVariant(std::string()));
      pErrorMessage = mismatch;
      return false;
    }
    flags |= ScanCompareNotForHistory;
  }
  target->CompareWithRoot(source, flags, Now());
  return true;
}

Ref<IHierarchicalRoot> TNcduJsonReader::ReadRootFromText(const Ref<IScanRoots>& pRoots, std::string_view pText,
                                                         const std::string& pName, std::string& pErrorMessage,
                                                         const TNcduLimits& pLimits) {
  return NcduRead(pRoots, nullptr, pText, pText.size(), pName, pErrorMessage, pLimits);
}

// ---- writing --------------------------------------------------------------------------------

namespace {

// A JSON string as ncdu writes one: quotes, backslashes and control characters escaped, every
// other byte as it is. A name holds the bytes the file system gives it, UTF-8 or not; the tools
// and this program's reader give them back unchanged.
void AppendJsonString(std::string& pOut, std::string_view pText) {
  static const char* const Hex = "0123456789abcdef";
  pOut += '"';
  for (const char ch : pText) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      pOut += '\\';
      pOut += ch;
    } else if (c < 0x20) {
      pOut += "\\u00";
      pOut += Hex[c >> 4];
      pOut += Hex[c & 15];
    } else {
      pOut += ch;
    }
  }
  pOut += '"';
}

int64_t UnixOfFileTime(TKivFileTime pTime) {
  if (pTime.Date == 0) return 0;
  return static_cast<int64_t>(pTime.Date / 10000000ULL) - UnixEpochSeconds;
}

// What a branch of the tree wrote: its text, with the texts of the sub-branches other threads
// write spliced in where they stand.
struct TNcduPiece;
using TNcduPieces = std::deque<TNcduPiece>;
struct TNcduPiece {
  std::string Text;
  // A sub-branch's pieces: awaited, then taken.
  std::unique_ptr<std::future<TNcduPieces>> Pending;
  std::optional<TNcduPieces> Taken;
};

// Threads that write the large branches of a tree beside the one that writes its top. A task
// never waits for another, so a few threads serve any number of them.
class TNcduWritePool {
public:
  explicit TNcduWritePool(unsigned pThreads) {
    for (unsigned i = 0; i < pThreads; ++i) fThreads.emplace_back([this] { Work(); });
  }
  ~TNcduWritePool() {
    {
      std::lock_guard<std::mutex> lock(fLock);
      fStop = true;
      fQueue.clear();
    }
    fWake.notify_all();
    for (std::thread& thread : fThreads) thread.join();
  }
  bool Empty() const { return fThreads.empty(); }
  // Runs a task still waiting on this thread; false when none waits.
  bool RunOne() {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(fLock);
      if (fStop || fQueue.empty()) return false;
      task = std::move(fQueue.front());
      fQueue.pop_front();
    }
    task();
    return true;
  }
  void Add(std::function<void()> pTask) {
    {
      std::lock_guard<std::mutex> lock(fLock);
      fQueue.push_back(std::move(pTask));
    }
    fWake.notify_one();
  }

private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(fLock);
        fWake.wait(lock, [&] { return fStop || !fQueue.empty(); });
        if (fStop) return;
        task = std::move(fQueue.front());
        fQueue.pop_front();
      }
      task();
    }
  }
  std::mutex fLock;
  std::condition_variable fWake;
  std::deque<std::function<void()>> fQueue;
  bool fStop = false;
  std::vector<std::thread> fThreads;
};

// The processors this thread may run on.
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

// Writes a branch of the tree: the top's branch to the file as it goes, a large sub-branch on the
// pool into pieces of its own, which the top's branch splices in where the sub-branch stands.
class TNcduWriter {
public:
  // What every branch of one file shares.
  struct TContext {
    TSavedFileTable* Table = nullptr;
    THardLinkCounts* LinkCounts = nullptr;
    bool Live = false;
    TNcduWritePool* Pool = nullptr;
  };

  // The writer of the whole file, with pThreads threads beside this one.
  TNcduWriter(const std::string& pFileName, unsigned pThreads) : fFile(std::in_place, pFileName), fThreads(pThreads) {
    fBuffer.reserve(BufferSize + 4096);
  }

  void Write(const Ref<IHierarchicalElement>& pStart) {
    fBuffer += "[1,2,{\"progname\":";
    AppendJsonString(fBuffer, GetApplicationTitle());
    fBuffer += ",\"progver\":";
    AppendJsonString(fBuffer, TProductInfo::GetProductVersion());
    fBuffer += ",\"timestamp\":" + std::to_string(static_cast<int64_t>(std::time(nullptr))) + "},\n";
    // The files an opened scan file still keeps are written from their records, not made nodes.
    Ref<ISavedFiles> kept;
    if (Ref<IHierarchicalRoot> root = pStart->GetRoot())
      if (auto* custom = dynamic_cast<TCustomRoot*>(root.Get())) kept = custom->GetSavedFiles();
    fTable = dynamic_cast<TSavedFileTable*>(kept.Get());
    // The owners of a live scan's entries are on the disk; a saved scan names its own or none.
    if (Ref<IHierarchicalRoot> root = pStart->GetRoot()) fLive = !root->GetState().Contains(TRootState::rsPreviousState);
    // Where the root counts a file with several links once, its names are written as ncdu writes
    // them, each with the file's bytes, so that the tools count it once too; else each name as
    // it counts here (in full, or its share), so that the tools show this program's totals.
    if (Ref<IHierarchicalRoot> root = pStart->GetRoot())
      if (auto* custom = dynamic_cast<TCustomRoot*>(root.Get())) fLinkCounts = custom->HardLinkCounts();
    TNcduWritePool pool(fThreads);
    fPool = pool.Empty() ? nullptr : &pool;
    WriteBranch(pStart, true, std::nullopt);
    fBuffer += "]\n";
    Cut();
    Drain(fPieces, true);
    fFile->Write(fOut);
    fFile->Commit();
    fPool = nullptr;
  }

private:
  // A sub-branch's writer, which keeps what it writes.
  TNcduWriter(const TContext& pContext, size_t pDepth)
      : fThreads(0), fDepth(pDepth), fTable(pContext.Table), fLinkCounts(pContext.LinkCounts), fLive(pContext.Live),
        fPool(pContext.Pool) {}

  TContext Context() const { return TContext{fTable, fLinkCounts, fLive, fPool}; }

  // pFolder and what lies below it; pParentDevice is the device of the folder that holds it.
  void WriteBranch(const Ref<IHierarchicalElement>& pStart, bool pTop, std::optional<uint64_t> pParentDevice) {
    TSavedFileTable* table = fTable;
    const TRecursionLevel folders = TRecursionLevel::Full();
    TRecursionLevel withFiles = folders;
    withFiles.HierarchicalObjectTypes.Include(H::htFile);
    // An explicit stack: trees can be deeper than the call stack allows.
    struct TFrame {
      std::vector<Ref<IHierarchicalElement>> Children;
      size_t Next = 0;
      // What the kept records of the folder's files that were made nodes name, by name.
      std::unordered_map<std::string_view, TKept> FileRecords;
      // The device the folder's entries are on, where known.
      std::optional<uint64_t> Device;
      // The folder opened for the owners of its entries (a live scan's), or -1.
      int Dir = -1;
    };
    std::vector<TFrame> stack;
    struct TCloseFolders {
      std::vector<TFrame>& Stack;
      ~TCloseFolders() {
        for (const TFrame& frame : Stack)
          if (frame.Dir >= 0) ::close(frame.Dir);
      }
    } closeFolders{stack};
    auto open = [&](const Ref<IHierarchicalElement>& pFolder, bool pTop) {
      std::string name = pTop ? pFolder->GetFullPath() : pFolder->GetFormattedString(NcduVT(V::vt_Name));
      if (pTop)
        while (name.size() > 1 && name.back() == '/') name.pop_back();
      const int parentDir = stack.empty() ? -1 : stack.back().Dir;
      const std::optional<uint64_t> parentDevice = stack.empty() ? pParentDevice : stack.back().Device;
      std::vector<Ref<IHierarchicalElement>> children;
      // The folder's files, made where the scan made none; those of a "[Files]" node are the
      // folder's own, written into it. Written after the folder's own entry, which needs their
      // sizes.
      std::string files;
      int64_t fileSize = 0, fileAllocated = 0, fileCount = 0;
      auto* node = dynamic_cast<IFolderData*>(pFolder.Get());
      fBuffer.swap(files);
      const bool fromRecords = table && node &&
                               table->VisitKeptFiles(node, [&](const TSavedFileTable::TRecord& pFile, uint64_t pIndex) {
                                 fBuffer += ",\n";
                                 const TOwner owner = table->Owner(pFile.Owner);
                                 const TSavedFileTable::TLink* link = fLinkCounts ? table->LinkOf(pIndex) : nullptr;
                                 Entry(pFile.Name, link ? link->Size : pFile.Size,
                                       link ? link->Allocated : pFile.Allocated, TKivFileTime(pFile.LastChange), owner);
                                 FileMarks(owner, TAttributes(pFile.Attributes), link);
                                 fBuffer += "}";
                                 fileSize += pFile.Size;
                                 fileAllocated += pFile.Allocated;
                                 ++fileCount;
                               });
      fBuffer.swap(files);
      const TRecursionLevel& level = fromRecords ? folders : withFiles;
      auto collect = [&](const Ref<IHierarchicalElement>& pFrom, bool pFilesOnly) {
        if (auto future = pFrom->GetEnumeratorFiltered(level)) future->GetValue();
        auto* container = dynamic_cast<TContainerHierarchicalElement*>(pFrom.Get());
        if (!container) return;
        Ref<IEnumerator<Ref<IHierarchicalElement>>> items = container->GetEnumerator();
        while (items->MoveNext()) {
          Ref<IHierarchicalElement> child = items->GetCurrent();
          if (!child || child->GetFolderState().Contains(F::fsIsDummyForComparison)) continue;
          const H type = child->GetHierarchicalObjectType();
          if (type == H::htFile) {
            fileSize += child->GetPlainValue(NcduVT(V::vt_Size));
            fileAllocated += child->GetPlainValue(NcduVT(V::vt_Allocated));
            ++fileCount;
            children.push_back(child);
          } else if (!pFilesOnly) {
            children.push_back(child);
          }
        }
      };
      collect(pFolder, false);
      std::vector<Ref<IHierarchicalElement>> nodes;
      for (const Ref<IHierarchicalElement>& child : children)
        if (child->GetHierarchicalObjectType() == H::htFileCollection) nodes.push_back(child);
      std::erase_if(children, [](const Ref<IHierarchicalElement>& c) { return c->GetHierarchicalObjectType() == H::htFileCollection; });
      for (const Ref<IHierarchicalElement>& node : nodes) collect(node, true);
      // A saved scan keeps the totals of a folder's files but not the files: one entry stands for
      // them, so that the totals stay what they are.
      int64_t ownSize = pFolder->GetPlainValue(NcduVT(V::vt_Size)), ownAllocated = pFolder->GetPlainValue(NcduVT(V::vt_Allocated));
      int64_t ownFiles = pFolder->GetPlainValue(NcduVT(V::vt_Files));
      for (const Ref<IHierarchicalElement>& child : children)
        if (child->GetHierarchicalObjectType() == H::htFolder) {
          ownSize -= child->GetPlainValue(NcduVT(V::vt_Size));
          ownAllocated -= child->GetPlainValue(NcduVT(V::vt_Allocated));
          ownFiles -= child->GetPlainValue(NcduVT(V::vt_Files));
        }
      fRest = {};
      if (fileCount == 0 && ownFiles > 0 && (ownSize > 0 || ownAllocated > 0))
        fRest = TTotals{std::max<int64_t>(ownSize, 0), std::max<int64_t>(ownAllocated, 0), ownFiles};
      // What the folder takes itself: its allocated bytes beyond those of its entries.
      const int64_t itself = std::max<int64_t>(ownAllocated - fileAllocated - fRest.Allocated, 0);
      std::optional<uint64_t> device = DeviceOf(pFolder);
      if (!device) device = parentDevice;
      fBuffer += "[";
      Entry(name, itself, itself, pFolder->GetLastChangeDate(), OwnerOf(pFolder, nullptr, parentDir, name));
      // As ncdu writes it: at the top, and where a folder is on another device than its parent.
      if (device && (pTop || device != parentDevice)) fBuffer += ",\"dev\":" + std::to_string(*device);
      if (pFolder->GetPlainValue(NcduVT(V::vt_ErrorCode)) != 0) fBuffer += ",\"read_error\":true";
      fBuffer += "}";
      fBuffer += files;
      if (fRest.Files > 0) {
        fBuffer += ",\n";
        fBuffer += "{\"name\":\"[Files]\",\"asize\":" + std::to_string(fRest.Size) + ",\"dsize\":" + std::to_string(fRest.Allocated) + "}";
      }
      std::unordered_map<std::string_view, TKept> fileRecords;
      if (table && node && !fromRecords)
        table->VisitKeptFiles(
            node,
            [&](const TSavedFileTable::TRecord& pFile, uint64_t pIndex) {
              const TSavedFileTable::TLink* link = fLinkCounts ? table->LinkOf(pIndex) : nullptr;
              if (pFile.Owner != TSavedFileTable::NoOwner || link)
                fileRecords.emplace(pFile.Name, TKept{table->Owner(pFile.Owner), link});
            },
            true);
      // The owners of its entries are read relative to the folder, not through its path again;
      // a deep tree keeps only its upper folders open.
      int dir = -1;
      if (ReadsOwnersOnDisk(pFolder) && fDepth + stack.size() < MaxOpenFolders)
        dir = parentDir >= 0          ? ::openat(parentDir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
              : pTop || stack.empty() ? ::open(pFolder->GetFullPath().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                                      : -1;
      stack.push_back(TFrame{std::move(children), 0, std::move(fileRecords), device, dir});
    };
    open(pStart, pTop);
    while (!stack.empty()) {
      TFrame& top = stack.back();
      if (top.Next >= top.Children.size()) {
        fBuffer += "]";
        if (top.Dir >= 0) ::close(top.Dir);
        stack.pop_back();
        Flush(false);
        continue;
      }
      Ref<IHierarchicalElement> child = top.Children[top.Next++];
      fBuffer += ",\n";
      if (child->GetHierarchicalObjectType() == H::htFolder) {
        if (fPool && fDepth + stack.size() < MaxSplitDepth && child->GetPlainValue(NcduVT(V::vt_Files)) >= SplitFiles)
          Split(child, top.Device, fDepth + stack.size());
        else open(child, false);
      } else {
        File(child, top.FileRecords, top.Dir);
      }
      Flush(false);
    }
  }

  // pFolder's branch written on the pool, to stand here.
  void Split(const Ref<IHierarchicalElement>& pFolder, std::optional<uint64_t> pParentDevice, size_t pDepth) {
    Cut();
    auto task =
        std::make_shared<std::packaged_task<TNcduPieces()>>([context = Context(), pFolder, pParentDevice, pDepth] {
          TNcduWriter branch(context, pDepth);
          branch.WriteBranch(pFolder, false, pParentDevice);
          branch.Cut();
          return std::move(branch.fPieces);
        });
    TNcduPiece piece;
    piece.Pending = std::make_unique<std::future<TNcduPieces>>(task->get_future());
    fPieces.push_back(std::move(piece));
    fPool->Add([task] { (*task)(); });
  }
  // What is written so far, as a piece.
  void Cut() {
    if (fBuffer.empty()) return;
    TNcduPiece piece;
    piece.Text = std::move(fBuffer);
    fPieces.push_back(std::move(piece));
    fBuffer = std::string();
  }
  // The pieces to the file in their order, as far as they are written (all of them, waiting for
  // those that are not, with pWait); false where one is still being written.
  bool Drain(TNcduPieces& pPieces, bool pWait) {
    while (!pPieces.empty()) {
      TNcduPiece& piece = pPieces.front();
      if (piece.Pending) {
        // Waiting, this thread writes branches that no thread has begun.
        while (piece.Pending->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
          if (!pWait) return false;
          else if (!fPool || !fPool->RunOne()) piece.Pending->wait();
        piece.Taken = piece.Pending->get();
        piece.Pending.reset();
      }
      if (piece.Taken) {
        if (!Drain(*piece.Taken, pWait)) return false;
      } else {
        fOut += piece.Text;
        if (fOut.size() >= BufferSize) {
          fFile->Write(fOut);
          fOut.clear();
        }
      }
      pPieces.pop_front();
    }
    return true;
  }

private:
  static constexpr size_t BufferSize = 1 << 20;
  // A folder with this many files below it is written on the pool, down to this depth.
  static constexpr int64_t SplitFiles = 4096;
  static constexpr size_t MaxSplitDepth = 16;
  // Folders held open for reading owners, one for each level from the top down to this depth:
  // the branches written at once hold their own, and deeper owners are read through the path.
  static constexpr size_t MaxOpenFolders = 32;

  using TOwner = ISavedFiles::TOwner;
  // What the kept record of a file that was made a node names.
  struct TKept {
    TOwner Owner;
    const TSavedFileTable::TLink* Link = nullptr;
  };

  bool ReadsOwnersOnDisk(const Ref<IHierarchicalElement>& pItem) {
    return fLive && !pItem->GetFolderState().Contains(F::fsIsXMLImport);
  }
  // The owner and mode of a node: those an opened scan file named (pFileRecords for the files of
  // its folder that are nodes now), or for a live scan those on the disk now, read as pName in
  // the open folder pDir where there is one.
  TOwner OwnerOf(const Ref<IHierarchicalElement>& pItem,
                 const std::unordered_map<std::string_view, TKept>* pFileRecords, int pDir, const std::string& pName) {
    if (!ReadsOwnersOnDisk(pItem)) {
      if (!fTable) return {};
      if (pItem->GetHierarchicalObjectType() == H::htFolder) {
        auto* node = dynamic_cast<IFolderData*>(pItem.Get());
        return node ? fTable->OwnerOfFolder(node) : TOwner{};
      }
      if (!pFileRecords || pFileRecords->empty()) return {};
      auto found = pFileRecords->find(pItem->GetFormattedString(NcduVT(V::vt_Name)));
      return found != pFileRecords->end() ? found->second.Owner : TOwner{};
    }
    struct statx status {};
    constexpr int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    constexpr unsigned mask = STATX_UID | STATX_GID | STATX_MODE;
    if (pDir >= 0 && !pName.empty() && pName.find('/') == std::string::npos) {
      if (::statx(pDir, pName.c_str(), flags, mask, &status) != 0) return {};
    } else {
      const std::string path = pItem->GetFullPath();
      if (path.empty() || path[0] != '/' || ::statx(AT_FDCWD, path.c_str(), flags, mask, &status) != 0) return {};
    }
    TOwner owner;
    if (status.stx_mask & STATX_UID) owner.Uid = status.stx_uid;
    if (status.stx_mask & STATX_GID) owner.Gid = status.stx_gid;
    if (status.stx_mask & STATX_MODE) owner.Mode = status.stx_mode;
    return owner;
  }

  // The values an info object starts with, without its closing brace; the owner and mode as
  // ncdu's extended mode writes them, where they are known.
  void Entry(std::string_view pName, int64_t pSize, int64_t pAllocated, TKivFileTime pLastChange, const TOwner& pOwner) {
    fBuffer += "{\"name\":";
    AppendJsonString(fBuffer, pName);
    fBuffer += ",\"asize\":" + std::to_string(std::max<int64_t>(pSize, 0));
    fBuffer += ",\"dsize\":" + std::to_string(std::max<int64_t>(pAllocated, 0));
    if (pOwner.Uid != TOwner::NoValue) fBuffer += ",\"uid\":" + std::to_string(pOwner.Uid);
    if (pOwner.Gid != TOwner::NoValue) fBuffer += ",\"gid\":" + std::to_string(pOwner.Gid);
    if (pOwner.Mode != TOwner::NoValue) fBuffer += ",\"mode\":" + std::to_string(pOwner.Mode);
    if (int64_t mtime = UnixOfFileTime(pLastChange); mtime > 0) fBuffer += ",\"mtime\":" + std::to_string(mtime);
  }
  // The marks of a file after its values, as ncdu writes them: an entry that is no regular file
  // (a symbolic link, a device, a pipe) and the names of a file with several links.
  void FileMarks(const TOwner& pOwner, TAttributes pAttributes, const TSavedFileTable::TLink* pLink) {
    const bool regular = pOwner.Mode != TOwner::NoValue ? S_ISREG(pOwner.Mode)
                                                        : !pAttributes.Contains(TAttributes::ReparsePoint);
    if (!regular) fBuffer += ",\"notreg\":true";
    if (pLink)
      fBuffer +=
          ",\"ino\":" + std::to_string(pLink->Inode) + ",\"hlnkc\":true,\"nlink\":" + std::to_string(pLink->Links);
  }

  // The file a node stands for: a name of a file with several links with the file's own bytes,
  // whichever name counts them here, so that the tools count the file once as this program does.
  void File(const Ref<IHierarchicalElement>& pFile, const std::unordered_map<std::string_view, TKept>& pFileRecords,
            int pDir) {
    const std::string name = pFile->GetFormattedString(NcduVT(V::vt_Name));
    int64_t size = pFile->GetPlainValue(NcduVT(V::vt_Size)), allocated = pFile->GetPlainValue(NcduVT(V::vt_Allocated));
    const TOwner owner = OwnerOf(pFile, &pFileRecords, pDir, name);
    std::optional<TSavedFileTable::TLink> link;
    if (auto found = pFileRecords.find(name); found != pFileRecords.end() && found->second.Link)
      link = *found->second.Link;
    const int64_t links = pFile->GetPlainValue(NcduVT(V::vt_Hardlinks));
    auto* node = dynamic_cast<TCustomFileData*>(pFile.Get());
    const TDiskIdentity identity = node ? node->GetDiskIdentity() : TDiskIdentity{};
    if (!link && fLinkCounts && links > 1 && links <= std::numeric_limits<int32_t>::max() && identity.Known()) {
      const uint64_t device = makedev(identity.Device >> 20, identity.Device & 0xFFFFFu);
      link = TSavedFileTable::TLink{device, identity.Inode, static_cast<int32_t>(links), size, allocated};
      if (std::optional<THardLinkCounts::TFile> file = fLinkCounts->Find(device, identity.Inode))
        link->Size = file->Size, link->Allocated = file->Allocated;
    }
    if (link) size = link->Size, allocated = link->Allocated;
    Entry(name, size, allocated, pFile->GetLastChangeDate(), owner);
    FileMarks(owner, pFile->GetAttributes(), link ? &*link : nullptr);
    fBuffer += "}";
  }

  // The device of a folder's entries: that of a live scan's folder, or that an opened file named.
  std::optional<uint64_t> DeviceOf(const Ref<IHierarchicalElement>& pFolder) {
    if (auto* folder = dynamic_cast<TCustomFolderData*>(pFolder.Get())) {
      const TDiskIdentity identity = folder->GetDiskIdentity();
      if (identity.Known()) return makedev(identity.Device >> 20, identity.Device & 0xFFFFFu);
    }
    auto* node = dynamic_cast<IFolderData*>(pFolder.Get());
    return fTable && node ? fTable->DeviceOf(node) : std::nullopt;
  }

  // The top's branch hands on what it wrote once there is enough of it; the others keep it.
  void Flush(bool pAll) {
    if (!fFile || (!pAll && fBuffer.size() < BufferSize)) return;
    Cut();
    Drain(fPieces, false);
  }

  std::optional<TOutputFile> fFile;
  unsigned fThreads = 0;
  // How deep below the top this branch starts.
  size_t fDepth = 0;
  std::string fBuffer, fOut;
  TNcduPieces fPieces;
  TTotals fRest;
  TSavedFileTable* fTable = nullptr;
  THardLinkCounts* fLinkCounts = nullptr;
  bool fLive = false;
  TNcduWritePool* fPool = nullptr;
};

} // namespace

void TNcduJsonWriter::WriteToFile(const Ref<IHierarchicalElement>& pStart, const std::string& pFileName,
                                  unsigned pThreads) {
  if (!pStart) throw EInvalidOperation("There is no scan to write");
  if (pThreads == 0) pThreads = std::min(UsableProcessors(), 16u);
  TNcduWriter writer(pFileName, pThreads - 1);
  writer.Write(pStart);
}

} // namespace kiv
