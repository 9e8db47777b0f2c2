// The program's buffered file stream with text operations, and the text encodings it uses.
// Texts are UTF-8 in memory; a text encoding turns them into the bytes of a file and back (the
// byte-order marks are told by the shell library's TEncoding). "ANSI" files are read as UTF-8
// when they are valid UTF-8, else as Windows-1252.
#pragma once

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

KIV_DECLARE_EXCEPTION(EStreamError, Exception)
KIV_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
KIV_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
KIV_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
KIV_DECLARE_EXCEPTION(EReadError, EStreamError)
KIV_DECLARE_EXCEPTION(EWriteError, EStreamError)
KIV_DECLARE_EXCEPTION(EEncodingError, Exception)

class TTextEncoding {
public:
  virtual ~TTextEncoding() = default;
  std::string ClassName() const;
  // The byte-order mark that writers put first; empty for none.
  virtual std::string GetPreamble() const { return {}; }
  // UTF-8 text to the encoding's bytes, and back.
  virtual std::string GetBytes(std::string_view pText) const = 0;
  virtual std::string GetString(std::string_view pBytes) const = 0;
  // Bytes per code unit of the line reader: 1, or 2 for UTF-16.
  virtual int UnitSize() const { return 1; }

  static const TTextEncoding& UTF8();
  static const TTextEncoding& Unicode();
  static const TTextEncoding& BigEndianUnicode();
  static const TTextEncoding& ANSI();
  static const TTextEncoding& ASCII();
};

class TUTF8Encoding : public TTextEncoding {
public:
  std::string GetPreamble() const override { return "\xEF\xBB\xBF"; }
  // Bytes that are not UTF-8 are kept as they are, like every text of the program.
  std::string GetBytes(std::string_view pText) const override { return std::string(pText); }
  std::string GetString(std::string_view pBytes) const override { return std::string(pBytes); }
};

class TUTF8EncodingNoBOM : public TUTF8Encoding {
public:
  std::string GetPreamble() const override { return {}; }
};

// UTF-16 little endian.
class TUnicodeEncoding : public TTextEncoding {
public:
  std::string GetPreamble() const override { return "\xFF\xFE"; }
  std::string GetBytes(std::string_view pText) const override;
  std::string GetString(std::string_view pBytes) const override;
  int UnitSize() const override { return 2; }
};

class TBigEndianUnicodeEncoding : public TUnicodeEncoding {
public:
  std::string GetPreamble() const override { return "\xFE\xFF"; }
  std::string GetBytes(std::string_view pText) const override;
  std::string GetString(std::string_view pBytes) const override;
};

// The system code page: UTF-8 on this platform, with Windows-1252 for bytes that are no UTF-8.
class TAnsiEncoding : public TTextEncoding {
public:
  std::string GetBytes(std::string_view pText) const override { return std::string(pText); }
  std::string GetString(std::string_view pBytes) const override;
};

class TASCIIEncoding : public TAnsiEncoding {};

// The shared UTF-8 encoding without byte-order mark.
const TTextEncoding* GetUTF8EncodingNoBOM();

bool IsValidUtf8(std::string_view pBytes) noexcept;
// The length of the UTF-8 sequence at pBytes[pIndex] and its code point; 0 when the bytes there
// are no UTF-8, -1 when the sequence is cut off by the end of the bytes.
int Utf8SequenceAt(std::string_view pBytes, size_t pIndex, char32_t& pCodePoint) noexcept;
// Windows-1252 bytes as UTF-8.
std::string Windows1252ToUtf8(std::string_view pBytes);
// Windows-1252 bytes as UTF-16 into pOut, one unit a byte (pOut holds pBytes.size() units).
void Windows1252ToUtf16(std::string_view pBytes, char16_t* pOut) noexcept;

// The encoding of a text from its first bytes: a byte-order mark (UTF-8, UTF-16 either way;
// pPreambleLength is its length), else with pExtendedCheck UTF-8 when the bytes are valid
// UTF-8, else ANSI.
const TTextEncoding& DetectEncoding(std::string_view pStart, bool pExtendedCheck, size_t& pPreambleLength);

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// Open modes of the class library: the low byte is the access, 0xFF00 creates.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyNone = 0x0040;
constexpr uint16_t fmCreate = 0xFF00;

class TKivFileStream {
public:
  static constexpr size_t BufferSize = 32768;

  // Any writing mode first creates the file's folder. Raises EFOpenError / EFCreateError.
  TKivFileStream(const std::string& pFileName, uint16_t pMode, Ref<ICancellationIndicator> pCancellationToken = nullptr);
  // An existing file is opened for writing and cut to length 0, or kept and positioned at its
  // end when appending; a missing one is created.
  TKivFileStream(const std::string& pFileName, bool pAppend, Ref<ICancellationIndicator> pCancellationToken = nullptr);
  // A stream over an open descriptor, which stays the caller's; -1 raises EFOpenError.
  explicit TKivFileStream(int pHandle, Ref<ICancellationIndicator> pCancellationToken = nullptr);
  TKivFileStream(const TKivFileStream&) = delete;
  TKivFileStream& operator=(const TKivFileStream&) = delete;
  ~TKivFileStream();

  size_t Read(void* pBuffer, size_t pCount);
  size_t Write(const void* pBuffer, size_t pCount);
  int64_t Seek(int64_t pOffset, TSeekOrigin pOrigin);
  int64_t GetPosition() const noexcept { return fPosition; }
  void SetPosition(int64_t pPosition) { Seek(pPosition, TSeekOrigin::soBeginning); }
  int64_t GetSize();
  void SetSize(int64_t pSize);
  void Flush();
  int Handle() const noexcept { return fHandle; }
  const std::string& FileName() const noexcept { return fFileName; }

  const TTextEncoding* GetEncoding() const noexcept { return fEncoding; }
  void SetEncoding(const TTextEncoding* pEncoding) noexcept { fEncoding = pEncoding; }
  const Ref<ICancellationIndicator>& CancellationToken() const noexcept { return fCancellationToken; }

  size_t WriteAnsiString(std::string_view pText);
  size_t WriteAnsiStringLine(std::string_view pText);
  // The encoding's preamble first when the stream stands at 0 and it is asked for; returns the
  // bytes of the text written.
  size_t WriteWideString(std::string_view pText, bool pWithPreamble = false);
  size_t WriteWideStringLine(std::string_view pText, bool pWithPreamble = false);
  // The bytes from the current position (pFromPosition) or from 0 to the end.
  size_t ReadAnsiString(std::string& pText, bool pFromPosition = true);
  // The same read as UTF-16 code units.
  size_t ReadWideString(std::string& pText, bool pFromPosition = true);
  // One line without its line break (LF or CR LF; a lone CR stays in the line and is not
  // counted); the number of characters, or -1 at the end of the stream.
  int64_t ReadAnsiStringLine(std::string& pText);
  int64_t ReadWideStringLine(std::string& pText);
  // One line in the stream's encoding, detected from the start of the file at position 0.
  int64_t ReadLine(std::string& pText);
  bool SameContent(TKivFileStream& pOther);

private:
  void Open(const std::string& pFileName, uint16_t pMode);
  void FlushWrites();
  bool ReadUnit(uint8_t* pUnit, size_t pSize);
  int64_t ReadLineUnits(std::string& pUnits, size_t pUnitSize);

  std::string fFileName;
  int fHandle = -1;
  bool fOwnsHandle = true;
  int64_t fPosition = 0;
  std::vector<uint8_t> fBuffer;
  int64_t fBufferStart = 0;
  size_t fBufferLength = 0;
  bool fBufferDirty = false;
  const TTextEncoding* fEncoding;
  Ref<ICancellationIndicator> fCancellationToken;
};

// Creates or replaces the file for writing; raises EOSError with the system error code.
std::unique_ptr<TKivFileStream> CreateFileStreamForWriting(const std::string& pPath);

} // namespace kiv
