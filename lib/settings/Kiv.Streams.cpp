#include "lib/settings/Kiv.Streams.h"

#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "shell/namespace/Kiv.Shell.BOM.h"
#include "lib/core/Kiv.Files.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

// ---- Encodings ---------------------------------------------------------------------------------

std::string TTextEncoding::ClassName() const { return DemangledTypeName(typeid(*this)); }

const TTextEncoding& TTextEncoding::UTF8() {
  static const TUTF8Encoding e;
  return e;
}
const TTextEncoding& TTextEncoding::Unicode() {
  static const TUnicodeEncoding e;
  return e;
}
const TTextEncoding& TTextEncoding::BigEndianUnicode() {
  static const TBigEndianUnicodeEncoding e;
  return e;
}
const TTextEncoding& TTextEncoding::ANSI() {
  static const TAnsiEncoding e;
  return e;
}
const TTextEncoding& TTextEncoding::ASCII() {
  static const TASCIIEncoding e;
  return e;
}

const TTextEncoding* GetUTF8EncodingNoBOM() {
  static const TUTF8EncodingNoBOM e;
  return &e;
}

namespace {

std::string Utf16Bytes(std::string_view pText, bool pBigEndian) {
  std::u16string units = Utf8ToUtf16(pText);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    bytes += pBigEndian ? hi : lo;
    bytes += pBigEndian ? lo : hi;
  }
  return bytes;
}

std::string Utf16Text(std::string_view pBytes, bool pBigEndian) {
  std::u16string units;
  units.reserve(pBytes.size() / 2);
  for (size_t i = 0; i + 1 < pBytes.size(); i += 2) {
    auto a = static_cast<uint8_t>(pBytes[i]), b = static_cast<uint8_t>(pBytes[i + 1]);
    units += static_cast<char16_t>(pBigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return Utf16ToUtf8(units);
}

bool IsUtf8(std::string_view pBytes, bool pAllowCutEnd) noexcept {
  for (size_t i = 0; i < pBytes.size();) {
    char32_t cp = 0;
    int len = Utf8SequenceAt(pBytes, i, cp);
    if (len < 0) return pAllowCutEnd;
    if (len == 0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

std::string TUnicodeEncoding::GetBytes(std::string_view pText) const { return Utf16Bytes(pText, false); }
std::string TUnicodeEncoding::GetString(std::string_view pBytes) const { return Utf16Text(pBytes, false); }
std::string TBigEndianUnicodeEncoding::GetBytes(std::string_view pText) const { return Utf16Bytes(pText, true); }
std::string TBigEndianUnicodeEncoding::GetString(std::string_view pBytes) const { return Utf16Text(pBytes, true); }

std::string TAnsiEncoding::GetString(std::string_view pBytes) const {
  return IsValidUtf8(pBytes) ? std::string(pBytes) : Windows1252ToUtf8(pBytes);
}

bool IsValidUtf8(std::string_view pBytes) noexcept { return IsUtf8(pBytes, false); }

int Utf8SequenceAt(std::string_view pBytes, size_t pIndex, char32_t& pCodePoint) noexcept {
  auto c = static_cast<uint8_t>(pBytes[pIndex]);
  if (c < 0x80) {
    pCodePoint = c;
    return 1;
  }
  int len;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  for (int k = 1; k < len; ++k) {
    if (pIndex + static_cast<size_t>(k) >= pBytes.size()) return -1;
    auto d = static_cast<uint8_t>(pBytes[pIndex + static_cast<size_t>(k)]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  pCodePoint = cp;
  return len;
}

std::string Windows1252ToUtf8(std::string_view pBytes) {
  std::string out;
  out.reserve(pBytes.size() + pBytes.size() / 2);
  for (char ch : pBytes) {
    auto c = static_cast<uint8_t>(ch);
    char32_t cp = (c >= 0x80 && c <= 0x9F) ? kWindows1252High[c - 0x80] : c;
    out += CharToUtf8(cp);
  }
  return out;
}

void Windows1252ToUtf16(std::string_view pBytes, char16_t* pOut) noexcept {
  for (size_t i = 0; i < pBytes.size(); ++i) {
    const auto c = static_cast<uint8_t>(pBytes[i]);
    pOut[i] = (c >= 0x80 && c <= 0x9F) ? kWindows1252High[c - 0x80] : c;
  }
}

const TTextEncoding& DetectEncoding(std::string_view pStart, bool pExtendedCheck, size_t& pPreambleLength) {
  int32_t preamble = 0;
  const TEncoding& marked =
      TEncoding::GetBufferEncoding(reinterpret_cast<const uint8_t*>(pStart.data()), pStart.size(), preamble);
  pPreambleLength = static_cast<size_t>(preamble);
  if (&marked == &TEncoding::UTF8()) return TTextEncoding::UTF8();
  if (&marked == &TEncoding::Unicode()) return TTextEncoding::Unicode();
  if (&marked == &TEncoding::BigEndianUnicode()) return TTextEncoding::BigEndianUnicode();
  pPreambleLength = 0;
  if (pExtendedCheck && IsUtf8(pStart, true)) return *GetUTF8EncodingNoBOM();
  return TTextEncoding::ANSI();
}

// ---- File stream -------------------------------------------------------------------------------

namespace {
std::string SystemMessage(int pErrno) { return SysErrorMessage(Win32ErrorFromErrno(pErrno)); }
} // namespace

TKivFileStream::TKivFileStream(const std::string& pFileName, uint16_t pMode, Ref<ICancellationIndicator> pCancellationToken)
    : fEncoding(GetUTF8EncodingNoBOM()), fCancellationToken(std::move(pCancellationToken)) {
  Open(pFileName, pMode);
}

TKivFileStream::TKivFileStream(const std::string& pFileName, bool pAppend, Ref<ICancellationIndicator> pCancellationToken)
    : fEncoding(GetUTF8EncodingNoBOM()), fCancellationToken(std::move(pCancellationToken)) {
  if (FileExists(pFileName)) {
    Open(pFileName, pAppend ? fmOpenReadWrite : fmOpenWrite);
    if (pAppend)
      Seek(0, TSeekOrigin::soEnd);
    else
      SetSize(0);
  } else {
    Open(pFileName, fmCreate);
  }
}

TKivFileStream::TKivFileStream(int pHandle, Ref<ICancellationIndicator> pCancellationToken)
    : fHandle(pHandle), fOwnsHandle(false), fEncoding(GetUTF8EncodingNoBOM()),
      fCancellationToken(std::move(pCancellationToken)) {
  if (pHandle < 0) throw EFOpenError("Cannot open file \"\". " + SystemMessage(EBADF));
  off_t pos = ::lseek(pHandle, 0, SEEK_CUR);
  fPosition = pos < 0 ? 0 : pos;
}

TKivFileStream::~TKivFileStream() {
  try {
    FlushWrites();
  } catch (...) {
    // The destructor cannot report; callers that care call Flush first.
  }
  if (fOwnsHandle && fHandle >= 0) ::close(fHandle);
}

void TKivFileStream::Open(const std::string& pFileName, uint16_t pMode) {
  fFileName = pFileName;
  bool create = (pMode & fmCreate) == fmCreate;
  int access = pMode & 0x3;
  if (create || access != fmOpenRead) {
    std::string folder = settings_files::ExtractFilePath(pFileName);
    try {
      if (!folder.empty()) CreateFolderPath(folder);
    } catch (const EOSError& e) {
      LogSettingsDebug(FormatPlaceholders2("TDirectory.Force failed for path \"{0}\" with error: {1}", folder, e.Message()));
    }
  }
  if (!create && access == fmOpenWrite && pMode < 256 && !FileExists(pFileName)) create = true;
  int flags = O_CLOEXEC;
  if (create)
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  else
    flags |= access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fHandle = ::open(pFileName.c_str(), flags, 0666);
  if (fHandle < 0) {
    int err = errno;
    if (create) throw EFCreateError("Cannot create file \"" + pFileName + "\". " + SystemMessage(err));
    throw EFOpenError("Cannot open file \"" + pFileName + "\". " + SystemMessage(err));
  }
}

void TKivFileStream::FlushWrites() {
  if (!fBufferDirty) return;
  size_t done = 0;
  while (done < fBufferLength) {
    ssize_t n = ::pwrite(fHandle, fBuffer.data() + done, fBufferLength - done, fBufferStart + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      fBufferDirty = false;
      fBufferLength = 0;
      throw EWriteError("Stream write error: " + SystemMessage(err));
    }
    done += static_cast<size_t>(n);
  }
  fBufferDirty = false;
  fBufferLength = 0;
}

void TKivFileStream::Flush() { FlushWrites(); }

size_t TKivFileStream::Write(const void* pBuffer, size_t pCount) {
  const auto* src = static_cast<const uint8_t*>(pBuffer);
  if (pCount == 0) return 0;
  if (fBufferDirty && fPosition != fBufferStart + static_cast<int64_t>(fBufferLength)) FlushWrites();
  if (!fBufferDirty) {
    fBufferLength = 0;
    fBufferStart = fPosition;
  }
  if (pCount >= BufferSize) {
    FlushWrites();
    size_t done = 0;
    while (done < pCount) {
      ssize_t n = ::pwrite(fHandle, src + done, pCount - done, fPosition + static_cast<int64_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EWriteError("Stream write error: " + SystemMessage(errno));
      }
      done += static_cast<size_t>(n);
    }
    fPosition += static_cast<int64_t>(pCount);
    return pCount;
  }
  if (fBuffer.size() < BufferSize) fBuffer.resize(BufferSize);
  size_t done = 0;
  while (done < pCount) {
    size_t chunk = std::min(pCount - done, BufferSize - fBufferLength);
    std::memcpy(fBuffer.data() + fBufferLength, src + done, chunk);
    fBufferLength += chunk;
    fBufferDirty = true;
    done += chunk;
    fPosition += static_cast<int64_t>(chunk);
    if (fBufferLength == BufferSize) {
      FlushWrites();
      fBufferStart = fPosition;
      fBufferDirty = false;
    }
  }
  return pCount;
}

size_t TKivFileStream::Read(void* pBuffer, size_t pCount) {
  FlushWrites();
  auto* dst = static_cast<uint8_t*>(pBuffer);
  size_t done = 0;
  while (done < pCount) {
    int64_t end = fBufferStart + static_cast<int64_t>(fBufferLength);
    if (fPosition >= fBufferStart && fPosition < end) {
      size_t offset = static_cast<size_t>(fPosition - fBufferStart);
      size_t chunk = std::min(pCount - done, fBufferLength - offset);
      std::memcpy(dst + done, fBuffer.data() + offset, chunk);
      done += chunk;
      fPosition += static_cast<int64_t>(chunk);
      continue;
    }
    if (pCount - done >= BufferSize) {
      ssize_t n = ::pread(fHandle, dst + done, pCount - done, fPosition);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EReadError("Stream read error: " + SystemMessage(errno));
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
      fPosition += n;
      continue;
    }
    if (fBuffer.size() < BufferSize) fBuffer.resize(BufferSize);
    ssize_t n = ::pread(fHandle, fBuffer.data(), BufferSize, fPosition);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError("Stream read error: " + SystemMessage(errno));
    }
    fBufferStart = fPosition;
    fBufferLength = static_cast<size_t>(n);
    if (n == 0) break;
  }
  return done;
}

int64_t TKivFileStream::GetSize() {
  struct stat st {};
  if (::fstat(fHandle, &st) != 0) throw EStreamError("Stream read error: " + SystemMessage(errno));
  int64_t size = st.st_size;
  if (fBufferDirty) size = std::max(size, fBufferStart + static_cast<int64_t>(fBufferLength));
  return size;
}

void TKivFileStream::SetSize(int64_t pSize) {
  FlushWrites();
  fBufferLength = 0;
  if (::ftruncate(fHandle, pSize) != 0) throw EStreamError("Stream write error: " + SystemMessage(errno));
  if (fPosition > pSize) fPosition = pSize;
}

int64_t TKivFileStream::Seek(int64_t pOffset, TSeekOrigin pOrigin) {
  int64_t base = pOrigin == TSeekOrigin::soBeginning ? 0 : pOrigin == TSeekOrigin::soCurrent ? fPosition : GetSize();
  int64_t target = base + pOffset;
  if (target < 0) throw EStreamError("Invalid stream position");
  fPosition = target;
  return fPosition;
}

size_t TKivFileStream::WriteAnsiString(std::string_view pText) { return Write(pText.data(), pText.size()); }

size_t TKivFileStream::WriteAnsiStringLine(std::string_view pText) {
  size_t n = WriteAnsiString(pText);
  return n + Write("\r\n", 2);
}

size_t TKivFileStream::WriteWideString(std::string_view pText, bool pWithPreamble) {
  if (pText.empty() || !fEncoding) return 0;
  if (pWithPreamble && fPosition == 0) {
    std::string preamble = fEncoding->GetPreamble();
    Write(preamble.data(), preamble.size());
  }
  std::string bytes = fEncoding->GetBytes(pText);
  return Write(bytes.data(), bytes.size());
}

size_t TKivFileStream::WriteWideStringLine(std::string_view pText, bool pWithPreamble) {
  size_t n = WriteWideString(pText, pWithPreamble);
  return n + WriteWideString("\r\n", pWithPreamble);
}

size_t TKivFileStream::ReadAnsiString(std::string& pText, bool pFromPosition) {
  if (!pFromPosition) SetPosition(0);
  int64_t remaining = std::max<int64_t>(0, GetSize() - fPosition);
  pText.assign(static_cast<size_t>(remaining), '\0');
  pText.resize(Read(pText.data(), pText.size()));
  return pText.size();
}

size_t TKivFileStream::ReadWideString(std::string& pText, bool pFromPosition) {
  if (!pFromPosition) SetPosition(0);
  int64_t remaining = std::max<int64_t>(0, GetSize() - fPosition) / 2 * 2;
  std::string bytes(static_cast<size_t>(remaining), '\0');
  bytes.resize(Read(bytes.data(), bytes.size()));
  pText = TTextEncoding::Unicode().GetString(bytes);
  return bytes.size() / 2;
}

bool TKivFileStream::ReadUnit(uint8_t* pUnit, size_t pSize) { return Read(pUnit, pSize) == pSize; }

int64_t TKivFileStream::ReadLineUnits(std::string& pUnits, size_t pUnitSize) {
  pUnits.clear();
  int64_t count = 0;
  bool any = false;
  uint8_t unit[2] = {0, 0};
  auto code = [pUnitSize](const uint8_t* u) -> uint32_t { return pUnitSize == 1 ? u[0] : (u[0] | (u[1] << 8)); };
  while (ReadUnit(unit, pUnitSize)) {
    any = true;
    uint32_t c = code(unit);
    if (c == '\n') break;
    if (c == '\r') {
      int64_t afterCr = fPosition;
      uint8_t next[2] = {0, 0};
      bool more = ReadUnit(next, pUnitSize);
      if (more && code(next) == '\n') break;
      // A lone carriage return stays in the line; the unit after it is read as usual.
      pUnits.append(reinterpret_cast<const char*>(unit), pUnitSize);
      if (more) fPosition = afterCr;
      continue;
    }
    pUnits.append(reinterpret_cast<const char*>(unit), pUnitSize);
    ++count;
  }
  return any ? count : -1;
}

int64_t TKivFileStream::ReadAnsiStringLine(std::string& pText) { return ReadLineUnits(pText, 1); }

int64_t TKivFileStream::ReadWideStringLine(std::string& pText) {
  std::string units;
  int64_t n = ReadLineUnits(units, 2);
  pText = TTextEncoding::Unicode().GetString(units);
  return n;
}

int64_t TKivFileStream::ReadLine(std::string& pText) {
  if (fPosition == 0) {
    std::string start(4096, '\0');
    start.resize(Read(start.data(), start.size()));
    size_t preamble = 0;
    fEncoding = &DetectEncoding(start, true, preamble);
    SetPosition(static_cast<int64_t>(preamble));
  }
  const TTextEncoding* enc = fEncoding ? fEncoding : GetUTF8EncodingNoBOM();
  const std::type_info& kind = typeid(*enc);
  std::string units;
  int64_t n;
  if (kind == typeid(TUnicodeEncoding)) {
    n = ReadLineUnits(units, 2);
  } else if (dynamic_cast<const TUTF8Encoding*>(enc) || dynamic_cast<const TAnsiEncoding*>(enc)) {
    n = ReadLineUnits(units, 1);
  } else {
    throw EEncodingError("Unknown Encoding " + enc->ClassName());
  }
  pText = enc->GetString(units);
  return n;
}

bool TKivFileStream::SameContent(TKivFileStream& pOther) {
  if (GetSize() != pOther.GetSize()) return false;
  SetPosition(0);
  pOther.SetPosition(0);
  constexpr size_t block = 2 * 1024 * 1024;
  std::vector<uint8_t> a(block), b(block);
  for (;;) {
    size_t n = Read(a.data(), block);
    if (n == 0) return true;
    if (pOther.Read(b.data(), n) != n || std::memcmp(a.data(), b.data(), n) != 0) return false;
  }
}

std::unique_ptr<TKivFileStream> CreateFileStreamForWriting(const std::string& pPath) {
  int fd = ::open(pPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    throw EOSError::CreateWithMessage("Cannot create file \"" + pPath + "\". " + SystemMessage(err),
                                      Win32ErrorFromErrno(err));
  }
  ::close(fd);
  try {
    return std::make_unique<TKivFileStream>(pPath, fmOpenWrite);
  } catch (const EFileStreamError& e) {
    throw EOSError::CreateWithMessage(e.Message(), Win32ErrorFromErrno(errno));
  }
}

} // namespace kiv
