/*
 * Decides whether a file or stream contains a text and cuts the snippet shown around a match. A
 * content query goes either straight to the plain-text search or first to an IFilter reader, with
 * the plain search as fallback when the reader cannot be used. The plain search samples the head
 * of the data to pick an encoding, encodes the pattern to match, then runs Boyer-Moore-Horspool
 * block by block over a mapped window or a growing buffer. Snippets and regular expressions work
 * on the whole text in memory instead. The case tables and the list of text masks are shared by
 * the whole process.
 */
#include "expressions/Kiv.SearchUtils.h"
#include "expressions/Kiv.SearchUtils.TextFileMasks.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.MemoryMappedFile.h"
#include "shell/namespace/Kiv.Shell.BOM.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "expressions/Kiv.TextExtractors.h"
#include "shell/namespace/Shell_Win32.h"

// Must stand before the include: it selects the 8-bit library, so patterns and texts are UTF-8 and
// match offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace kiv {

namespace {

constexpr char16_t kReplacementChar = 0xFFFD;

// ---- Windows-1252, the code page of files without a byte-order mark ----

constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a byte equals its Unicode value; inside, the table decides, so 0x80 gives
// U+20AC. Bytes without a character of their own, such as 0x81, map to the same number, so each
// byte has a value to convert back from.
char16_t Cp1252ToUnicode(uint8_t pByte) noexcept {
  return pByte >= 0x80 && pByte < 0xA0 ? kCp1252High[pByte - 0x80] : static_cast<char16_t>(pByte);
}

// Returns false and leaves pByte untouched when the code page has no such character.
// TSearchParams::Create relies on the result to mark a pattern that cannot occur in ANSI data.
bool UnicodeToCp1252(char32_t pChar, uint8_t& pByte) noexcept {
  if (pChar < 0x80 || (pChar >= 0xA0 && pChar <= 0xFF)) {
    pByte = static_cast<uint8_t>(pChar);
    return true;
  }
  // The reverse of Cp1252ToUnicode, by linear search: U+20AC sits at index 0 and gives 0x80,
  // U+0178 at index 31 gives 0x9F.
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == pChar) {
      pByte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  return false;
}

// Case tables built once: the locale's simple case mapping, which keeps the length of a text.
struct TCaseTables {
  // Indexed by a Windows-1252 byte; the two vectors below are indexed by a UTF-16 unit. Each entry
  // is one unit for one unit, so folding never shifts an offset.
  std::array<uint8_t, 256> AnsiUpper{};
  std::array<uint8_t, 256> AnsiLower{};
  std::vector<char16_t> Upper = std::vector<char16_t>(65536);
  std::vector<char16_t> Lower = std::vector<char16_t>(65536);

  TCaseTables() {
    for (uint32_t u = 0; u < 65536; ++u) {
      // Half of a surrogate pair has no case by itself and maps to itself, so characters above
      // U+FFFF are compared exactly.
      bool surrogate = u >= 0xD800 && u <= 0xDFFF;
      char32_t up = surrogate ? u : UpperCaseChar(u);
      char32_t low = surrogate ? u : LowerCaseChar(u);
      // A counterpart above U+FFFF would need two units and change the length, so such a character
      // keeps its own value.
      Upper[u] = static_cast<char16_t>(up > 0xFFFF ? u : up);
      Lower[u] = static_cast<char16_t>(low > 0xFFFF ? u : low);
    }
    for (uint32_t b = 0; b < 256; ++b) {
      char16_t c = Cp1252ToUnicode(static_cast<uint8_t>(b));
      uint8_t up = static_cast<uint8_t>(b), low = static_cast<uint8_t>(b);
      // A byte whose capital lies outside the code page stays as it is, while ÿ (0xFF) goes by
      // U+0178 to 0x9F. This must follow the loop above, which fills Upper and Lower.
      if (!UnicodeToCp1252(Upper[c], up)) up = static_cast<uint8_t>(b);
      if (!UnicodeToCp1252(Lower[c], low)) low = static_cast<uint8_t>(b);
      AnsiUpper[b] = up;
      AnsiLower[b] = low;
    }
  }

  static const TCaseTables& Get() {
    // Built on first use; the language makes that initialisation safe between threads, and
    // afterwards the tables are only read.
    static const TCaseTables sTables;
    return sTables;
  }
};

bool SearchUtilsIsWordSeparator(char32_t pUnit) noexcept { return IsSeparatorChar(pUnit, true); }

// Units decoded from one block; kept from block to block and never cleared, since only the
// units written are read.
struct TUnitBuffer {
  std::unique_ptr<char16_t[]> Units;
  size_t Capacity = 0;
  size_t Count = 0;
  const char16_t* data() const noexcept { return Units.get(); }
  size_t size() const noexcept { return Count; }
  // Growing drops the old units without copying them, so earlier pointers from data() become
  // invalid. Count is left alone: the writer sets it once it knows how many units it produced.
  char16_t* Reserve(size_t pUnits) {
    if (pUnits > Capacity) {
      Units.reset(new char16_t[pUnits]);
      Capacity = pUnits;
    }
    return Units.get();
  }
};

// UTF-8 to UTF-16; every byte that starts no valid sequence becomes one replacement character.
// No character takes more UTF-16 units than UTF-8 bytes, so the output is sized once.
void DecodeUtf8(const uint8_t* pData, size_t pCount, TUnitBuffer& pOut) {
  // At least one unit is reserved, so the pointer is valid for empty input too.
  char16_t* out = pOut.Reserve(std::max<size_t>(pCount, 1));
  size_t o = 0;
  size_t i = 0;
  while (i < pCount) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= pCount) {
      // Copying into a word avoids an unaligned read. The mask then tests the top bit of all eight
      // bytes at once, and one set bit sends the run to the bytewise code below.
      uint64_t word;
      std::memcpy(&word, pData + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      for (size_t k = 0; k < 8; ++k) out[o + k] = pData[i + k];
      o += 8;
      i += 8;
    }
    if (i >= pCount) break;
    uint8_t b = pData[i];
    if (b < 0x80) {
      out[o++] = b;
      ++i;
      continue;
    }
    // The number of continuation bytes that must follow. 0xC0 and 0xC1 could only start overlong
    // forms and 0xF5 upwards would exceed U+10FFFF, so they get -1, as does a stray continuation
    // byte.
    int need = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    char32_t cp = need == 1 ? b & 0x1F : need == 2 ? b & 0x0F : b & 0x07;
    bool ok = need > 0;
    for (int k = 1; ok && k <= need; ++k) {
      // A sequence cut off by the end of the block counts as invalid here; the bytes carried over
      // to the next block let it be decoded whole there.
      if (i + static_cast<size_t>(k) >= pCount || (pData[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Six bits are added per byte: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC, the
      // euro sign.
      cp = (cp << 6) | (pData[i + k] & 0x3F);
    }
    // Rejects values written with more bytes than they need, surrogates written as characters, and
    // values above U+10FFFF.
    if (ok && ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (need == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out[o++] = kReplacementChar;
      // Only one byte is skipped, so a valid character right after the broken start is still
      // found. Utf8ByteOffsetOfUnit depends on this same step.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
      // 0xD83D and lower ten bits 0xDE00.
      cp -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(cp);
    }
    i += static_cast<size_t>(need) + 1;
  }
  pOut.Count = o;
}

// The byte offset in UTF-8 data of the UTF-16 index that DecodeUtf8 produced.
size_t Utf8ByteOffsetOfUnit(const uint8_t* pData, size_t pCount, size_t pUnit) {
  // Walks the data again character by character, which costs time in proportion to the offset, but
  // is done only for a hit or a pending candidate. In «éx» unit 1 gives byte 2, because é takes
  // two bytes.
  TUnitBuffer one;
  size_t units = 0, i = 0;
  while (i < pCount && units < pUnit) {
    uint8_t b = pData[i];
    size_t len = b < 0x80                 ? 1
                 : b >= 0xC2 && b <= 0xDF ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 1;
    // Keeps a sequence at the end of the data from reading past it.
    len = std::min(len, pCount - i);
    DecodeUtf8(pData + i, len, one);
    // More than one unit with a replacement character in front means the sequence was broken.
    // DecodeUtf8 would have used one byte for one unit there, so the walk does the same to stay in
    // step with it.
    if (one.size() > 1 && one.data()[0] == kReplacementChar) len = 1, one.Count = 1;
    units += one.size();
    i += len;
  }
  return i;
}

// What one block search needs to judge a candidate's word boundaries.
struct TWordContext {
  bool WholeWordOnly = false;
  // The block starts the data; its units before pTextStart are the byte-order mark.
  bool FirstBlock = false;
  // Counted in the units of the search, not in bytes: a three-byte UTF-8 mark is 3 for a byte
  // search but 1 after decoding.
  size_t TextStart = 0;
};

// Boyer-Moore-Horspool over code units. pUnit(i) is the i-th unit of the block, already folded
// when the search ignores case. A candidate that ends at the end of the block with the whole-word
// rule is left to the caller (pPendingAtEnd), which knows whether more data follows.
template <class TUnit, class TGet>
int64_t SearchUnits(size_t pUnits, TGet pUnit, const std::vector<TUnit>& pPattern, const TSkipArray& pSkip,
                    const TWordContext& pWord, int64_t& pPendingAtEnd) {
  pPendingAtEnd = -1;
  const size_t m = pPattern.size();
  // An empty pattern matches at once; this also keeps m - 1 below from wrapping round.
  if (m == 0) return 0;
  if (pUnits < m) return -1;
  const TUnit last = pPattern[m - 1];
  const int32_t* skip = pSkip.data();
  size_t pos = 0;
  // The last start at which the pattern still fits; the length check above keeps this unsigned
  // subtraction from wrapping.
  const size_t limit = pUnits - m;
  while (pos <= limit) {
    TUnit u = pUnit(pos + m - 1);
    // The last unit is tested first because the same unit also selects the shift; the rest is
    // compared backwards only when it fits.
    if (u == last) {
      size_t j = m - 1;
      while (j > 0 && pUnit(pos + j - 1) == pPattern[j - 1]) --j;
      if (j == 0) {
        if (!pWord.WholeWordOnly) return static_cast<int64_t>(pos);
        // Only the first block may treat its start as the start of the text, with or without a
        // byte-order mark. In a later block a candidate at 0 is refused, as its predecessor is not
        // visible; the carried bytes include one extra unit, so the previous block has already
        // judged it.
        bool startsText = pWord.FirstBlock && (pos == 0 || pos == pWord.TextStart);
        bool before = startsText || (pos > 0 && SearchUtilsIsWordSeparator(pUnit(pos - 1)));
        if (before) {
          // The unit after the match is not in this block, so the candidate is reported as
          // pending. It can only be the last position, so the loop ends after it and the result
          // stays -1.
          if (pos + m == pUnits) {
            pPendingAtEnd = static_cast<int64_t>(pos);
          } else if (SearchUtilsIsWordSeparator(pUnit(pos + m))) {
            return static_cast<int64_t>(pos);
          }
        }
      }
    }
    // Each shift is at least 1, because the table leaves out the pattern's last unit. For «ABCB»
    // the shifts are A 3, B 2, C 1 and anything else 4.
    pos += static_cast<size_t>(skip[u]);
  }
  return -1;
}

// Reads until the buffer is full or the source ends; -1 when the first read already failed.
template <class TRead>
int64_t FillBuffer(uint8_t* pBuffer, int64_t pCount, TRead pRead) {
  int64_t got = 0;
  while (got < pCount) {
    int64_t n = pRead(pBuffer + got, pCount - got);
    // An error after some data ends the read like the end of the source, and what was read is
    // still used.
    if (n < 0) return got == 0 ? -1 : got;
    if (n == 0) break;
    got += n;
  }
  return got;
}

// ---- Texts for the snippet and the regular expression ----

size_t PosU16(std::u16string_view pText, std::u16string_view pSub, size_t pStart, bool pIgnoreCase) {
  // An empty pPattern is never found here. The start is checked before the sizes are subtracted,
  // since the unsigned difference would otherwise wrap.
  if (pSub.empty() || pStart > pText.size() || pText.size() - pStart < pSub.size()) return std::u16string_view::npos;
  const std::vector<char16_t>& upper = TCaseTables::Get().Upper;
  auto fold = [&](char16_t c) { return upper[c]; };
  for (size_t i = pStart; i + pSub.size() <= pText.size(); ++i) {
    size_t k = 0;
    while (k < pSub.size() && (pIgnoreCase ? fold(pText[i + k]) == fold(pSub[k]) : pText[i + k] == pSub[k])) ++k;
    if (k == pSub.size()) return i;
  }
  return std::u16string_view::npos;
}

// Owns one compiled pattern, hence no copying. A pattern that does not compile leaves Code null
// and the reason in Error, and callers must test Code before they call Find.
struct TPcre {
  pcre2_code* Code = nullptr;
  std::string Error;
  TPcre(std::string_view pPattern, bool pIgnoreCase) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    // File texts may hold broken UTF-8, which would otherwise make the match fail with an error
    // instead of searching the valid parts. Multiline lets ^ and $ match at every line.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE | (pIgnoreCase ? PCRE2_CASELESS : 0);
    // Line ends are CR, LF or CR LF: texts read from files have CR LF breaks.
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    Code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pPattern.data()), pPattern.size(), options, &err, &offset, context);
    pcre2_compile_context_free(context);
    if (!Code) {
      PCRE2_UCHAR buffer[256];
      pcre2_get_error_message(err, buffer, sizeof buffer);
      Error = reinterpret_cast<const char*>(buffer);
    }
  }
  ~TPcre() { pcre2_code_free(Code); }
  TPcre(const TPcre&) = delete;
  TPcre& operator=(const TPcre&) = delete;

  // Byte offset of the first non-empty match at or after pStart; npos when there is none.
  size_t Find(std::string_view pText, size_t pStart) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(Code, nullptr);
    // Empty matches are excluded, so a pattern such as «a*» does not match everywhere. A matching
    // error is negative like a miss, and both end as npos.
    int rc = pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(pText.data()), pText.size(), pStart, PCRE2_NOTEMPTY, data,
                         nullptr);
    size_t result = rc >= 0 ? pcre2_get_ovector_pointer(data)[0] : std::string_view::npos;
    pcre2_match_data_free(data);
    return result;
  }
};

// Returns the text as UTF-8 without its byte-order mark and with every line break as CR LF. It
// throws when the file cannot be opened or is larger than the limit.
std::string ReadAllText(const std::string& pFileName) {
  // The whole text is held in memory, on every thread that searches: as much as a document may
  // hold, no more.
  constexpr int64_t kMaxTextFileSize = static_cast<int64_t>(TTextExtractorFilter::MaxContentSize);
  Ref<IHandle> handle = TFileHandle::Construct(pFileName);
  if (!handle->IsValid()) throw EFOpenError(Format("Cannot open file \"%s\".", {pFileName}));
  THandleStream stream(handle->GetHandle());
  int64_t size = stream.Size();
  if (size > kMaxTextFileSize) throw EFileStreamError(Format("File size is too large. %s", {pFileName}));
  std::string bytes(static_cast<size_t>(size), '\0');
  int64_t got = FillBuffer(reinterpret_cast<uint8_t*>(bytes.data()), size,
                           [&](uint8_t* b, int64_t n) { return stream.Read(b, n); });
  // The file may yield fewer bytes than its size promised, and a failed read gives -1; the string
  // is cut to what arrived.
  bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  handle->Dispose();

  int32_t preamble = 0;
  // The encodings are shared objects, told apart below by their address. UTF-8 text is taken over
  // unchanged, and whatever is not recognised is read as ANSI.
  const TEncoding& encoding =
      TEncoding::GetBufferEncoding(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), preamble);
  std::string_view body = std::string_view(bytes).substr(static_cast<size_t>(preamble));
  std::string text;
  if (&encoding == &TEncoding::Unicode())
    text = TTextEncoding::Unicode().GetString(body);
  else if (&encoding == &TEncoding::BigEndianUnicode())
    text = TTextEncoding::BigEndianUnicode().GetString(body);
  else if (&encoding == &TEncoding::UTF8())
    text = std::string(body);
  else
    text = TTextEncoding::ANSI().GetString(body);

  std::string result;
  // Leaves a little room for the added CR characters, so that a usual text needs no second
  // allocation.
  result.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      result += "\r\n";
      // Skips the LF of an existing CR LF pair, which would otherwise become two breaks: «a\r\nb»
      // stays one break, and «a\rb» gets its LF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      result += "\r\n";
    } else {
      result += c;
    }
  }
  return result;
}

constexpr const char* kLoadWarning =
    "WARNING: An error occurred while trying to load the content. Results may be incomplete.";
constexpr const char* kFallbackLine = "IFilter Initialization failed. Running plain text search as fallback";

bool ContainsAll(const std::vector<std::string>& pPatterns, const std::function<bool(std::string_view)>& pContains) {
  // Stops at the first pattern that is missing, so later ones cost no search; an empty list counts
  // as contained.
  for (const std::string& pattern : pPatterns)
    if (!pContains(pattern)) return false;
  return true;
}

// The filter's answer when one can read the content; empty when the plain-text search decides.
// An initialisation that failed is noted, so a miss of that search can carry the warning.
std::optional<bool> FilterAnswer(const Ref<ICancellationIndicator>& pToken,
                                 const std::function<void(TIFilterSearch&)>& pInitialize, std::string_view pPattern,
                                 bool pIgnoreCase, bool pWholeWordOnly, const std::string& pDoneLine,
                                 bool& pInitFailed) {
  // The reader lives for one question only, so each pattern of a list initialises the filter
  // again.
  TIFilterSearch reader(pToken);
  try {
    pInitialize(reader);
  } catch (const EOSError&) {
    TDebug::Log(kFallbackLine);
    pInitFailed = true;
  }
  // Readiness decides, not the absence of an exception: a reader that is not ready gives no
  // answer, and only a thrown EOSError sets pInitFailed. Errors raised by Matches itself are not
  // caught here.
  if (!reader.IsReady()) return std::nullopt;
  bool result = reader.Matches(pPattern, pIgnoreCase, pWholeWordOnly);
  TDebug::Log(pDoneLine);
  return result;
}

bool PlainAnswer(bool pFound, bool pInitFailed) {
  // A hit is certain even without the filter, but a miss might only mean that the plain search
  // could not read the format. Such a miss is raised as an error, so the caller does not take it
  // for a firm no.
  if (pInitFailed && !pFound) throw EOSError(kLoadWarning);
  return pFound;
}

bool PlainTextFound(std::string_view pFileName, std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly,
                    const Ref<ICancellationIndicator>& pToken) {
  // Offset 0 is a hit, so the result is compared with -1 and not tested as a truth value.
  return TTextFileContentSearch::Search(pPattern, std::string(pFileName), TOpenMode::omMMFile, pIgnoreCase,
                                        pWholeWordOnly, pToken) != -1;
}

} // namespace

// ---- TFileContentSearch ----

bool TFileContentSearch::MatchesMasks(std::string_view pFileName, std::string_view pMasks) {
  return PathMatchesMask(pFileName, pMasks);
}

bool TFileContentSearch::FileContains(std::string_view pFileName, const std::vector<std::string>& pPatterns,
                                      bool pIgnoreCase, bool pWholeWordOnly,
                                      const Ref<ICancellationIndicator>& pCancellationToken) {
  return ContainsAll(pPatterns, [&](std::string_view pPattern) {
    return FileContains(pFileName, pPattern, pIgnoreCase, pWholeWordOnly, pCancellationToken);
  });
}

namespace {

std::atomic<std::shared_ptr<const std::string>>& TextMasks() {
  // The list is replaced as a whole and never changed in place. A search on another thread
  // therefore reads either the old or the new string complete, and the shared pointer keeps the
  // old one alive while it is being copied.
  static std::atomic<std::shared_ptr<const std::string>> masks{std::make_shared<const std::string>(DefaultTextFileMasks)};
  return masks;
}

} // namespace

std::string GetTextFileMasks() { return *TextMasks().load(); }

void SetTextFileMasks(std::string pMasks) { TextMasks().store(std::make_shared<const std::string>(std::move(pMasks))); }

bool TFileContentSearch::FileContains(std::string_view pFileName, std::string_view pPattern, bool pIgnoreCase,
                                      bool pWholeWordOnly, const Ref<ICancellationIndicator>& pCancellationToken) {
  // Files with these masks skip the filter altogether, so they can never raise the
  // incomplete-results warning.
  if (MatchesMasks(pFileName, GetTextFileMasks()) || MatchesMasks(pFileName, ArchiveFileMasks))
    return PlainTextFound(pFileName, pPattern, pIgnoreCase, pWholeWordOnly, pCancellationToken);
  bool initFailed = false;
  std::optional<bool> answer = FilterAnswer(
      pCancellationToken, [&](TIFilterSearch& pReader) { pReader.InitializeForFile(std::string(pFileName)); }, pPattern,
      pIgnoreCase, pWholeWordOnly, "IFilter search for file \"" + std::string(pFileName) + "\" complete.", initFailed);
  if (answer) return *answer;
  // The plain search runs before PlainAnswer looks at initFailed, so a failed filter matters only
  // when the text was not found.
  return PlainAnswer(PlainTextFound(pFileName, pPattern, pIgnoreCase, pWholeWordOnly, pCancellationToken), initFailed);
}

bool TFileContentSearch::FileContains(const Ref<ISequentialStream>& pStream, std::string_view pFileExtension,
                                      const std::vector<std::string>& pPatterns, bool pIgnoreCase, bool pWholeWordOnly,
                                      const Ref<ICancellationIndicator>& pCancellationToken) {
  return ContainsAll(pPatterns, [&](std::string_view pPattern) {
    return FileContains(pStream, pFileExtension, pPattern, pIgnoreCase, pWholeWordOnly, pCancellationToken);
  });
}

bool TFileContentSearch::FileContains(const Ref<ISequentialStream>& pStream, std::string_view pFileExtension,
                                      std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly,
                                      const Ref<ICancellationIndicator>& pCancellationToken) {
  auto plain = [&] {
    // Every search reads the data from its start, also the second pattern of a list.
    if (Ref<IContentStream> positionable = Query<IContentStream>(pStream))
      positionable->Seek(0, TSeekOrigin::soBeginning);
    return TTextFileContentSearch::Search(pPattern, pStream, pIgnoreCase, pWholeWordOnly, pCancellationToken) != -1;
  };
  // Without an extension there is nothing to choose a filter by, so the data is searched as plain
  // text.
  if (pFileExtension.empty() || MatchesMasks(pFileExtension, GetTextFileMasks()) ||
      MatchesMasks(pFileExtension, ArchiveFileMasks))
    return plain();
  bool initFailed = false;
  // The filter needs the fuller stream interface. A stream without it goes to the plain search
  // with initFailed still false, so a miss is an ordinary no.
  if (Ref<IContentStream> full = Query<IContentStream>(pStream)) {
    const std::string extension = IncludeLeadingChar(pFileExtension, U'.');
    std::optional<bool> answer = FilterAnswer(
        pCancellationToken, [&](TIFilterSearch& pReader) { pReader.InitializeForStream(full, extension); }, pPattern,
        pIgnoreCase, pWholeWordOnly,
        "IFilter stream search for extension \"" + std::string(pFileExtension) + "\" complete.", initFailed);
    if (answer) return *answer;
  }
  // The filter may already have read from the stream, which is why plain() goes back to the start
  // before it searches.
  return PlainAnswer(plain(), initFailed);
}

bool TFileContentSearch::ContentMatchesRegEx(std::string_view pFileName, bool pIgnoreCase, std::string_view pRegEx,
                                             const Ref<ICancellationIndicator>& pCancellationToken) {
  std::string text = GetFileContent(pFileName, pCancellationToken);
  TPcre regex(pRegEx, pIgnoreCase);
  // An expression that does not compile matches nothing here, whereas FindMatch throws for it.
  if (!regex.Code) return false;
  return regex.Find(text, 0) != std::string_view::npos;
}

std::string TFileContentSearch::GetFileContent(std::string_view pFileName,
                                               const Ref<ICancellationIndicator>& pCancellationToken) {
  // Source and web files are also read directly here, although FileContains asks the filter for
  // those that match none of its own masks.
  if (MatchesMasks(pFileName, GetTextFileMasks()) || MatchesMasks(pFileName, ArchiveFileMasks) ||
      MatchesMasks(pFileName, SourceFileMasks) || MatchesMasks(pFileName, WebFileMasks)) {
    try {
      return ReadAllText(std::string(pFileName));
    } catch (const EFileStreamError& e) {
      TDebug::Log("GetMatchingTextSnippet: " + e.Message());
    } catch (const EEncodingError& e) {
      TDebug::Log("GetMatchingTextSnippet: " + e.Message());
    }
    // A file that could not be read or decoded gives an empty text, which GetMatchingTextSnippet
    // turns into an empty snippet.
    return {};
  }
  TIFilterSearch reader(pCancellationToken);
  try {
    reader.InitializeForFile(std::string(pFileName));
  } catch (const EOSError&) {
    TDebug::Log("GetMatchingTextSnippet: IFilter Initialization failed.");
  }
  return reader.IsReady() ? reader.GetFileContent() : std::string();
}

std::string TFileContentSearch::GetMatchingTextSnippet(std::string_view pFileName, std::string_view pPattern,
                                                       bool pIgnoreCase, bool pWholeWordOnly, bool pRegularExpression,
                                                       const Ref<ICancellationIndicator>& pCancellationToken) {
  std::string text;
  try {
    text = GetFileContent(pFileName, pCancellationToken);
  } catch (const EOSError& e) {
    TDebug::Log("EOSError in GetMatchingTextSnippet: " + e.Message());
    return {};
  } catch (const EInOutError& e) {
    TDebug::Log("EInOutError in GetMatchingTextSnippet: " + e.Message());
    return {};
  }
  if (text.empty()) return {};
  // Positions and the snippet's width are counted in UTF-16 units from here on, so no cut falls
  // inside a UTF-8 sequence.
  std::u16string wide = Utf8ToUtf16(text);
  size_t pos = FindMatch(wide, 0, pPattern, pIgnoreCase, pWholeWordOnly, pRegularExpression);
  if (pos == std::u16string::npos) return {};
  return Utf16ToUtf8(ShortenAroundMatch(wide, pos, Utf16Length(pPattern), 150));
}

size_t TFileContentSearch::FindMatch(std::u16string_view pText, size_t pStart, std::string_view pPattern,
                                     bool pIgnoreCase, bool pWholeWordOnly, bool pRegularExpression) {
  constexpr size_t npos = std::u16string_view::npos;
  std::unique_ptr<TPcre> regex;
  std::string utf8;
  if (pRegularExpression) {
    regex = std::make_unique<TPcre>(pPattern, true);
    // The caller gets PCRE's own message, so a mistake in the expression can be told from a text
    // without a match.
    if (!regex->Code) throw ERegularExpressionError(regex->Error);
    utf8 = Utf16ToUtf8(pText);
  }
  const std::u16string pattern = Utf8ToUtf16(pPattern);
  const size_t length = pattern.size();
  // Each rejected candidate moves the start on by the pattern's length.
  while (pStart <= pText.size()) {
    size_t pos;
    if (regex) {
      // PCRE works with bytes and this method with UTF-16 units, so the start is converted on the
      // way in and the result on the way out: in «éa» unit 1 is byte 2.
      size_t byte = regex->Find(utf8, Utf16IndexToUtf8Offset(utf8, pStart));
      pos = byte == std::string::npos ? npos : Utf8OffsetToUtf16Index(utf8, byte);
    } else {
      pos = PosU16(pText, pattern, pStart, pIgnoreCase);
    }
    if (pos == npos || !pWholeWordOnly) return pos;
    size_t last = pos + std::max<size_t>(length, 1) - 1;
    // A match that itself begins with a separator needs none in front of it, and the same holds
    // for its end. Both ends of the text count as boundaries, and those tests come first to keep
    // the index in range.
    bool wordStart = pos == 0 || SearchUtilsIsWordSeparator(pText[pos]) || SearchUtilsIsWordSeparator(pText[pos - 1]);
    bool wordEnd = last + 1 >= pText.size() || SearchUtilsIsWordSeparator(pText[last]) || SearchUtilsIsWordSeparator(pText[last + 1]);
    if (wordStart && wordEnd) return pos;
    // Searching «cat» in «concat cat», the hit at 3 follows «n» and is rejected, the start moves
    // to 6, and the hit at 7 is accepted. The minimum of 1 guarantees progress.
    pStart = pos + std::max<size_t>(length, 1);
  }
  return npos;
}

std::u16string TFileContentSearch::ShortenAroundMatch(std::u16string_view pText, size_t pPosition, size_t pMatchLength,
                                                      size_t pWidth) {
  // A text shorter than the width is returned whole, with its line breaks and other separators
  // unchanged.
  if (pText.size() < pWidth) return std::u16string(pText);
  const size_t h = pWidth / 2;
  auto shown = [](char16_t c) { return IsSeparatorChar(c, false) ? u' ' : c; };
  std::u16string before;
  // With width 150 and a match at 200, the part before it runs from 125 to 199. A match nearer to
  // the start than half the width begins at 0, which keeps the subtraction from wrapping.
  size_t from = pPosition > h ? pPosition - h : 0;
  for (size_t i = from; i < pPosition && i < pText.size(); ++i) before += shown(pText[i]);
  std::u16string result = pPosition <= h ? before + u' ' : u"..." + before;
  // Takes the match, half a width after it and one unit more, limited to what the text still has.
  // A match of 5 units with enough text behind it gives 75 + 5 + 1 = 81 units.
  size_t count = std::min(h + pMatchLength + 1, pText.size() - std::min(pPosition, pText.size()));
  for (size_t i = 0; i < count; ++i) result += shown(pText[pPosition + i]);
  if (pPosition + h + pMatchLength + 1 < pText.size()) result += u"...";
  return result;
}

// ---- TSearchParams ----

TSearchParams TSearchParams::Create(std::string_view pPattern, const TEncoding& pEncoding, bool pIgnoreCase,
                                    bool pWholeWordOnly) {
  const TCaseTables& tables = TCaseTables::Get();
  TSearchParams params;
  params.Encoding = &pEncoding;
  params.IgnoreCase = pIgnoreCase;
  params.WholeWordOnly = pWholeWordOnly;
  std::u16string units = Utf8ToUtf16(pPattern);
  // ANSI folds the encoded bytes, as it folds the data, so a letter whose capital the code page
  // lacks still meets itself.
  if (pIgnoreCase && &pEncoding != &TEncoding::ANSI())
    for (char16_t& u : units) u = tables.Upper[u];
  if (&pEncoding == &TEncoding::ANSI()) {
    std::u32string chars;
    for (size_t i = 0; i < units.size(); ++i) {
      char32_t c = units[i];
      // Joins a surrogate pair into one character, so that it is looked up, and found missing in
      // the code page, once and not as two halves.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size())
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      uint8_t b = 0;
      // The byte stays 0 for such a character, so EncodedPattern must not be searched then; Search
      // checks Encodable first and reports a miss.
      if (!UnicodeToCp1252(c, b)) params.Encodable = false;
      params.EncodedPattern += static_cast<char>(pIgnoreCase ? tables.AnsiUpper[b] : b);
    }
  } else if (&pEncoding == &TEncoding::UTF8()) {
    params.EncodedPattern = Utf16ToUtf8(units);
  } else {
    // The low byte comes first for both UTF-16 orders. SearchBlocks rebuilds the units from this
    // layout and reads big-endian data with its bytes swapped instead, so both orders share one
    // pattern.
    for (char16_t u : units) {
      params.EncodedPattern += static_cast<char>(u & 0xFF);
      params.EncodedPattern += static_cast<char>(u >> 8);
    }
  }
  params.SkipArray = CreateSkipArray(params.EncodedPattern, pEncoding);
  return params;
}

TSkipArray TSearchParams::CreateSkipArray(std::string_view pEncodedPattern, const TEncoding& pEncoding) {
  const TCaseTables& tables = TCaseTables::Get();
  // The table is indexed by the code units the search reads, so every unit of the encoded
  // pattern gets its entry, whatever character it belongs to.
  if (&pEncoding == &TEncoding::ANSI()) {
    const size_t n = pEncodedPattern.size();
    // A unit that does not occur in the pattern allows a shift by the full pattern length.
    TSkipArray skip(256, static_cast<int32_t>(n));
    // The last unit is left out, since its distance would be 0 and the search would stand still.
    // Later positions overwrite earlier ones, so a repeated unit keeps its smallest shift and no
    // match is jumped over.
    for (size_t i = 0; i + 1 < n; ++i) {
      uint8_t b = static_cast<uint8_t>(pEncodedPattern[i]);
      // Both cases get the entry, because this table does not know whether the search folds. An
      // exact search may then shift less than it could, which costs time but no match.
      skip[tables.AnsiUpper[b]] = static_cast<int32_t>(n - 1 - i);
      skip[tables.AnsiLower[b]] = static_cast<int32_t>(n - 1 - i);
    }
    return skip;
  }
  std::u16string units;
  if (&pEncoding == &TEncoding::UTF8()) {
    // The UTF-8 search runs over decoded units, so the distances are counted in UTF-16 units and
    // not in the bytes of the pattern.
    units = Utf8ToUtf16(pEncodedPattern);
  } else {
    for (size_t i = 0; i + 1 < pEncodedPattern.size(); i += 2)
      units += static_cast<char16_t>(static_cast<uint8_t>(pEncodedPattern[i]) |
                                     (static_cast<uint8_t>(pEncodedPattern[i + 1]) << 8));
  }
  const size_t n = units.size();
  TSkipArray skip(65536, static_cast<int32_t>(n));
  for (size_t i = 0; i + 1 < n; ++i) {
    skip[tables.Upper[units[i]]] = static_cast<int32_t>(n - 1 - i);
    skip[tables.Lower[units[i]]] = static_cast<int32_t>(n - 1 - i);
  }
  return skip;
}

// ---- TTextFileContentSearch ----

int64_t TTextFileContentSearch::Search(std::string_view pPattern, const std::string& pFileName, TOpenMode pOpenMode,
                                       bool pIgnoreCase, bool pWholeWordOnly,
                                       const Ref<ICancellationIndicator>& pCancellationToken) {
  // An empty pattern is found at offset 0 without opening the file. Otherwise the result is a byte
  // offset from the start of the data, byte-order mark included, or -1.
  if (pPattern.empty()) return 0;
  Ref<TTextFileContentSearch> search =
      Make<TTextFileContentSearch>(pPattern, pFileName, pIgnoreCase, pWholeWordOnly, pOpenMode, pCancellationToken);
  int64_t result = search->Search();
  TDebug::Log("Plain-text search complete for file: " + pFileName);
  return result;
}

int64_t TTextFileContentSearch::Search(std::string_view pPattern, const Ref<ISequentialStream>& pStream,
                                       bool pIgnoreCase, bool pWholeWordOnly,
                                       const Ref<ICancellationIndicator>& pCancellationToken) {
  if (pPattern.empty()) return 0;
  Ref<TTextFileContentSearch> search =
      Make<TTextFileContentSearch>(pPattern, pStream, pIgnoreCase, pWholeWordOnly, pCancellationToken);
  int64_t result = search->Search();
  TDebug::Log("IStream-Plain-text search complete");
  return result;
}

TTextFileContentSearch::TTextFileContentSearch(std::string_view pPattern, const std::string& pFileName,
                                               bool pIgnoreCase, bool pWholeWordOnly, TOpenMode pOpenMode,
                                               Ref<ICancellationIndicator> pCancellationToken)
    : fCancellationToken(std::move(pCancellationToken)) {
  TDebug::Log("Searching " + pFileName + " with plain-text search");
  fFileHandle = TFileHandle::Construct(pFileName);
  fFileHandle->CheckValid();
  fFileStream = std::make_unique<THandleStream>(fFileHandle->GetHandle());
  // An empty file has nothing to sample or map. With every source released, Search returns -1.
  if (fFileStream->Size() == 0) {
    fFileStream.reset();
    fFileHandle->Dispose();
    fFileHandle = nullptr;
    return;
  }
  // Must come before the search: it fills fSearchParams and moves the stream past the sample,
  // which SearchBlocks then reuses when it reads by stream.
  DetectEncoding(pPattern, pIgnoreCase, pWholeWordOnly);
  if (pOpenMode == TOpenMode::omMMFile) {
    fMemoryMappedFile = Make<TReadOnlyMemoryMappedFile>(fFileStream.get(), BlockSize, 0, false, fCancellationToken);
  }
}

TTextFileContentSearch::TTextFileContentSearch(std::string_view pPattern, Ref<ISequentialStream> pStream,
                                               bool pIgnoreCase, bool pWholeWordOnly,
                                               Ref<ICancellationIndicator> pCancellationToken)
    : fStream(std::move(pStream)), fCancellationToken(std::move(pCancellationToken)) {
  if (fStream) DetectEncoding(pPattern, pIgnoreCase, pWholeWordOnly);
}

TTextFileContentSearch::~TTextFileContentSearch() {
  // The mapping was built on the stream and the stream on the handle, so they are released in that
  // order.
  fMemoryMappedFile = nullptr;
  fFileStream.reset();
  if (fFileHandle) fFileHandle->Dispose();
}

bool TTextFileContentSearch::ContainsOnlyAsciiCharacters(std::string_view pText) noexcept {
  for (unsigned char c : pText)
    if (c > 127) return false;
  return true;
}

int64_t TTextFileContentSearch::ReadInto(uint8_t* pBuffer, int64_t pCount) {
  // A given stream takes precedence over the file. FillBuffer repeats short reads, so a result
  // below pCount means the end of the data or an error.
  if (fStream) return FillBuffer(pBuffer, pCount, [&](uint8_t* b, int64_t n) { return fStream->Read(b, n); });
  return FillBuffer(pBuffer, pCount, [&](uint8_t* b, int64_t n) { return fFileStream->Read(b, n); });
}

void TTextFileContentSearch::DetectEncoding(std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly) {
  // The pattern chooses how much is sampled, because a pattern with non-ASCII characters depends
  // on the detected encoding in a way that a pure ASCII one often does not.
  int32_t sampleSize = ContainsOnlyAsciiCharacters(pPattern) ? AsciiSampleSize : ContentSampleSize;
  fSample.resize(static_cast<size_t>(sampleSize));
  int64_t got = ReadInto(fSample.data(), sampleSize);
  // A failed read leaves an empty sample, which Search treats as a miss for a stream.
  fSample.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  std::istringstream sample(std::string(fSample.begin(), fSample.end()));
  TBOM bom = TBOM::Create(sample, sampleSize);
  fDetectedEncoding = bom.Encoding;
  fPreambleLength = bom.PreambleLength;
  PrepareSearchParams(pPattern, pIgnoreCase, pWholeWordOnly);
}

void TTextFileContentSearch::PrepareSearchParams(std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly) {
  const TEncoding* encoding = fDetectedEncoding ? fDetectedEncoding : &TEncoding::ANSI();
  // ASCII characters are the same single bytes in both encodings and never occur inside a longer
  // UTF-8 sequence. The bytes can thus be searched directly, which saves decoding every block.
  if (encoding == &TEncoding::UTF8() && ContainsOnlyAsciiCharacters(pPattern)) encoding = &TEncoding::ANSI();
  // SearchBlocks can read only these four encodings, so any other is searched as ANSI.
  if (encoding != &TEncoding::Unicode() && encoding != &TEncoding::BigEndianUnicode() && encoding != &TEncoding::UTF8())
    encoding = &TEncoding::ANSI();
  fSearchParams = TSearchParams::Create(pPattern, *encoding, pIgnoreCase, pWholeWordOnly);
}

int64_t TTextFileContentSearch::Search() {
  // The order of these tests matters: a source without data is a miss before the pattern is looked
  // at, and an unencodable pattern is rejected before its placeholder bytes can be searched.
  if (!fMemoryMappedFile && !fFileStream && !fStream) return -1;
  if (fStream && fSample.empty()) return -1;
  if (fSearchParams.EncodedPattern.empty()) return 0;
  if (!fSearchParams.Encodable) return -1;
  return SearchBlocks();
}

int64_t TTextFileContentSearch::SearchBlocks() {
  const TCaseTables& tables = TCaseTables::Get();
  const TSearchParams& params = fSearchParams;
  const bool ansi = params.Encoding == &TEncoding::ANSI();
  const bool utf8 = params.Encoding == &TEncoding::UTF8();
  const bool bigEndian = params.Encoding == &TEncoding::BigEndianUnicode();
  const bool ignoreCase = params.IgnoreCase;
  const size_t unitBytes = ansi || utf8 ? 1 : 2;

  std::vector<uint8_t> bytePattern;
  std::vector<char16_t> unitPattern;
  TSkipArray unitSkip;
  if (ansi) {
    bytePattern.assign(params.EncodedPattern.begin(), params.EncodedPattern.end());
  } else if (utf8) {
    std::u16string units = Utf8ToUtf16(params.EncodedPattern);
    unitPattern.assign(units.begin(), units.end());
  } else {
    for (size_t i = 0; i + 1 < params.EncodedPattern.size(); i += 2)
      unitPattern.push_back(static_cast<char16_t>(static_cast<uint8_t>(params.EncodedPattern[i]) |
                                                  (static_cast<uint8_t>(params.EncodedPattern[i + 1]) << 8)));
  }
  // Bytes kept from the end of one block for the next: the longest form of a match (a UTF-8
  // character of the decoded search may take up to 3 bytes per unit), and one unit before it, so
  // the whole-word rule sees the character in front of a match that straddles two blocks.
  const size_t carry = (utf8 ? unitPattern.size() * 3 : params.EncodedPattern.size()) + unitBytes;

  TUnitBuffer decoded;
  TWordContext word;
  word.WholeWordOnly = params.WholeWordOnly;

  // Searches one block; sets pPending to the byte offset in the block of a whole-word candidate
  // that ends the block.
  auto searchBlock = [&](const uint8_t* pData, size_t pCount, bool pFirst, int64_t& pPending) -> int64_t {
    word.FirstBlock = pFirst;
    int64_t pendingUnit = -1;
    int64_t found = -1;
    if (ansi) {
      // For a byte search the mark's length in bytes is also its length in units, also when UTF-8
      // data is searched as ANSI.
      word.TextStart = static_cast<size_t>(fPreambleLength);
      if (ignoreCase)
        found = SearchUnits<uint8_t>(
            pCount, [data = pData, upper = tables.AnsiUpper.data()](size_t i) { return upper[data[i]]; }, bytePattern,
            params.SkipArray, word, pendingUnit);
      else
        found = SearchUnits<uint8_t>(
            pCount, [data = pData](size_t i) { return data[i]; }, bytePattern, params.SkipArray, word, pendingUnit);
      pPending = pendingUnit;
      return found;
    }
    if (utf8) {
      // The three bytes of a UTF-8 mark decode to the single unit U+FEFF.
      word.TextStart = fPreambleLength > 0 ? 1 : 0;
      DecodeUtf8(pData, pCount, decoded);
      const char16_t* d = decoded.data();
      if (ignoreCase)
        found = SearchUnits<char16_t>(
            decoded.size(), [d, upper = tables.Upper.data()](size_t i) { return upper[d[i]]; }, unitPattern,
            params.SkipArray, word, pendingUnit);
      else
        found = SearchUnits<char16_t>(
            decoded.size(), [d](size_t i) { return d[i]; }, unitPattern, params.SkipArray, word, pendingUnit);
      // The search counted decoded units, while callers expect byte offsets into the block.
      if (found >= 0) found = static_cast<int64_t>(Utf8ByteOffsetOfUnit(pData, pCount, static_cast<size_t>(found)));
      pPending = pendingUnit < 0
                     ? -1
                     : static_cast<int64_t>(Utf8ByteOffsetOfUnit(pData, pCount, static_cast<size_t>(pendingUnit)));
      return found;
    }
    word.TextStart = static_cast<size_t>(fPreambleLength) / 2;
    auto unit = [data = pData, bigEndian, ignoreCase, upper = tables.Upper.data()](size_t i) -> char16_t {
      // The bytes 00 41 in big-endian order and 41 00 in little-endian order both give 0x0041, the
      // form in which the pattern is kept.
      char16_t u = bigEndian ? static_cast<char16_t>((data[2 * i] << 8) | data[2 * i + 1])
                             : static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
      return ignoreCase ? upper[u] : u;
    };
    // An odd last byte is no complete unit and is not searched.
    found = SearchUnits<char16_t>(pCount / 2, unit, unitPattern, params.SkipArray, word, pendingUnit);
    pPending = pendingUnit < 0 ? -1 : pendingUnit * 2;
    return found < 0 ? -1 : found * 2;
  };

  auto cancelled = [&] { return fCancellationToken && fCancellationToken->IsCancellationRequested(); };

  if (fMemoryMappedFile) {
    IReadOnlyMemoryMappedFile& map = *fMemoryMappedFile;
    bool first = true;
    for (;;) {
      int64_t position = map.GetWindowPosition();
      int64_t pending = -1;
      int64_t found = searchBlock(map.GetWindowPointer(), map.GetActualWindowSize(), first, pending);
      if (found >= 0) return position + found;
      int64_t end = position + map.GetActualWindowSize();
      // The end of the data is a word boundary, so a pending candidate counts only when this
      // window reaches it. Otherwise the next window finds it again, together with the unit that
      // follows.
      if (pending >= 0 && end >= map.GetSize()) return position + pending;
      // Cancellation is noticed once per window and gives -1, the same as a miss; callers that
      // must tell them apart have to ask the token.
      if (end >= map.GetSize() || cancelled()) return -1;
      // Windows overlap by the carried bytes: the UTF-16 pattern «test» carries 8 + 2 = 10, so a
      // window ending at 1000 is followed by one starting at 990.
      int64_t next = end - static_cast<int64_t>(carry);
      // When the window is no longer than the carried bytes, the overlap alone would never let the
      // position advance.
      if (next <= position) next = position + 1;
      map.SetWindowPosition(next);
      // A mapping that did not move forward would return the same window for ever, so the search
      // gives up.
      if (map.GetEOF() || map.GetWindowPosition() <= position) return -1;
      first = false;
    }
  }

  // The block grows to its full size only while the source has that much data, so a small file
  // or stream does not cost 32 MiB. It is not cleared first: only bytes read are searched.
  size_t initial = 1u << 16;
  // The extra byte leaves the buffer not quite full after the whole file is read, so fill sees the
  // end at once and does not grow the block for nothing.
  if (fFileStream) initial = static_cast<size_t>(std::clamp<int64_t>(fFileStream->Size() + 1, 1, BlockSize));
  size_t capacity = std::max(fSample.size(), initial);
  std::unique_ptr<uint8_t[]> block(new uint8_t[capacity]);
  // Appends data from pFrom on and returns only the number of new bytes. The block doubles, from
  // 64 KiB to 128 KiB and so on, and stops at BlockSize.
  auto fill = [&](size_t pFrom) -> int64_t {
    size_t filled = pFrom;
    for (;;) {
      if (filled == capacity) {
        if (capacity >= BlockSize) break;
        size_t larger = std::min<size_t>(BlockSize, capacity * 2);
        std::unique_ptr<uint8_t[]> grown(new uint8_t[larger]);
        std::memcpy(grown.get(), block.get(), filled);
        block = std::move(grown);
        capacity = larger;
      }
      int64_t got = ReadInto(block.get() + filled, static_cast<int64_t>(capacity - filled));
      if (got <= 0) break;
      filled += static_cast<size_t>(got);
      // ReadInto stops short only at the end or on an error, so room left over means there is
      // nothing more to fetch.
      if (filled < capacity) break;
    }
    return static_cast<int64_t>(filled - pFrom);
  };
  size_t filled = fSample.size();
  // DetectEncoding has already taken these bytes from the source, and a stream may not be able to
  // go back, so the first block starts with the sample.
  std::copy_n(fSample.begin(), filled, block.get());
  filled += static_cast<size_t>(fill(filled));
  int64_t base = 0;
  bool first = true;
  for (;;) {
    int64_t pending = -1;
    int64_t found = searchBlock(block.get(), filled, first, pending);
    if (found >= 0) return base + found;
    size_t keep = carry < filled ? carry : 0;
    if (cancelled()) return -1;
    // The kept tail moves to the front, and memmove allows the ranges to overlap. With 1000 bytes
    // filled and 10 carried, bytes 990 to 999 move to 0, base grows by 990 and new data follows at
    // 10.
    std::memmove(block.get(), block.get() + filled - keep, keep);
    base += static_cast<int64_t>(filled - keep);
    int64_t got = fill(keep);
    // No more data came, so the pending candidate ends the text and is a whole word. Its offset
    // belongs to the block before the move, so the advance of base is taken back; filled must
    // still hold the old length here.
    if (got <= 0) return pending >= 0 ? base - static_cast<int64_t>(filled - keep) + pending : -1;
    filled = keep + static_cast<size_t>(got);
    first = false;
  }
}

} // namespace kiv
