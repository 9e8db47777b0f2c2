/*
 * Reads text and properties out of documents through filters chosen by file extension, and
 * searches that text. The registry maps an extension to a factory; TIFilterSearch creates a filter
 * from it, loads a file or stream into it and then pulls chunk after chunk, handing each piece to
 * a callback. Searching, text extraction and metadata lookup share this one chunk loop and differ
 * only in their callbacks. One of the Initialize methods has to come first. A read error drops the
 * filter and throws, so the reader must be initialised again before further use.
 */
#include "expressions/Kiv.IFilter.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.MemoryMappedFile.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "expressions/Kiv.TextExtractors.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace kiv {

namespace {

// Registration and lookup both go through this key, so ".PDF" and ".pdf" meet in the same entry.
// Only ASCII letters are folded.
std::string ExtensionKey(std::string_view pExtension) {
  std::string key = IncludeLeadingChar(pExtension, U'.');
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// A positionable stream over an open file; the handle stays with the caller.
class TFileContentStream : public TInterfacedObject, public virtual IContentStream {
public:
  explicit TFileContentStream(Ref<IHandle> pHandle) : fHandle(std::move(pHandle)) {}
  int64_t Read(void* pBuffer, int64_t pCount) override {
    for (;;) {
      // pread works with the position kept in this object and leaves the descriptor's own offset
      // alone. A negative count is treated as 0.
      ssize_t n = pread(Fd(), pBuffer, static_cast<size_t>(std::max<int64_t>(pCount, 0)), fPosition);
      if (n >= 0) {
        fPosition += n;
        return n;
      }
      // An interrupted call is repeated; any other error is reported as -1, while 0 means the end
      // of the file.
      if (errno != EINTR) return -1;
    }
  }
  int64_t Seek(int64_t pOffset, TSeekOrigin pOrigin) override {
    int64_t from = pOrigin == TSeekOrigin::soBeginning ? 0 : pOrigin == TSeekOrigin::soCurrent ? fPosition : GetSize();
    // The start is negative when GetSize failed. Positions beyond the end are allowed, and the
    // position is left unchanged on failure.
    if (from < 0 || from + pOffset < 0) return -1;
    return fPosition = from + pOffset;
  }
  int64_t GetSize() override {
    // Callers of the stream expect -1 rather than an exception.
    try {
      return THandleStream(fHandle->GetHandle()).Size();
    } catch (const EOSError&) {
      return -1;
    }
  }

private:
  int Fd() const { return static_cast<int>(fHandle->GetHandle()); }
  Ref<IHandle> fHandle;
  int64_t fPosition = 0;
};

bool IFilterSameAsciiText(std::string_view pLeft, std::string_view pRight) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return pLeft.size() == pRight.size() &&
         std::equal(pLeft.begin(), pLeft.end(), pRight.begin(), [&](char a, char b) { return fold(a) == fold(b); });
}

} // namespace

// ---- Streams ----

int64_t TMemoryContentStream::Read(void* pBuffer, int64_t pCount) {
  // Seek may have moved the position past the end, so this test must come before the subtraction
  // below.
  if (pCount <= 0 || fPosition >= GetSize()) return 0;
  int64_t n = std::min(pCount, GetSize() - fPosition);
  std::memcpy(pBuffer, fBytes.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryContentStream::Seek(int64_t pOffset, TSeekOrigin pOrigin) {
  int64_t from = pOrigin == TSeekOrigin::soBeginning ? 0 : pOrigin == TSeekOrigin::soCurrent ? fPosition : GetSize();
  if (from + pOffset < 0) return -1;
  return fPosition = from + pOffset;
}

// Throws on a read error instead of returning partial content. The size is checked before
// appending, so the result never exceeds pMaxBytes; content of exactly that size is accepted.
std::string ReadStreamToEnd(ISequentialStream& pStream, size_t pMaxBytes) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    int64_t n = pStream.Read(buffer, sizeof buffer);
    if (n < 0) throw EOSError("The stream could not be read.");
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<size_t>(n) > pMaxBytes)
      throw EInOutError(Format("The content is larger than %d bytes.", {static_cast<int64_t>(pMaxBytes)}));
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// ---- The registry ----

TContentFilterRegistry& TContentFilterRegistry::Instance() {
  static TContentFilterRegistry sInstance;
  return sInstance;
}

// Runs while the static in Instance is still being initialised. The extractors therefore have to
// register through the reference passed here; calling Instance again at this point would re-enter
// that initialisation.
TContentFilterRegistry::TContentFilterRegistry() { RegisterBuiltInTextExtractors(*this); }

// A later registration for the same extension replaces the earlier one.
void TContentFilterRegistry::Register(std::string_view pExtension, std::string pFilterName, TFactory pFactory) {
  std::lock_guard lock(fLock);
  fFilters[ExtensionKey(pExtension)] = TEntry{std::move(pFilterName), std::move(pFactory)};
}

void TContentFilterRegistry::Unregister(std::string_view pExtension) {
  std::lock_guard lock(fLock);
  fFilters.erase(ExtensionKey(pExtension));
}

bool TContentFilterRegistry::IsRegistered(std::string_view pExtension) const {
  std::lock_guard lock(fLock);
  return fFilters.count(ExtensionKey(pExtension)) > 0;
}

std::string TContentFilterRegistry::FilterName(std::string_view pExtension) const {
  std::lock_guard lock(fLock);
  auto it = fFilters.find(ExtensionKey(pExtension));
  return it == fFilters.end() ? std::string() : it->second.Name;
}

// Returns null for an unknown extension or an empty factory.
Ref<IFilter> TContentFilterRegistry::CreateFilter(std::string_view pExtension) const {
  TFactory factory;
  {
    std::lock_guard lock(fLock);
    auto it = fFilters.find(ExtensionKey(pExtension));
    if (it == fFilters.end()) return nullptr;
    // Copied so that the factory runs after the lock is released. It may then use the registry
    // itself, and a slow factory does not hold up other threads.
    factory = it->second.Factory;
  }
  return factory ? factory() : nullptr;
}

// ---- TIFilterSearch ----

TIFilterSearch::TIFilterSearch(Ref<ICancellationIndicator> pCancellationToken)
    : fCancellationToken(std::move(pCancellationToken)) {}

TIFilterSearch::~TIFilterSearch() { ReleaseFilter(); }

// Drops the previous filter first, so a failed load never leaves an old one in use. False means
// there is nothing to read with, which is not treated as an error.
bool TIFilterSearch::LoadFilter(std::string_view pExtension) {
  ReleaseFilter();
  if (pExtension.empty()) return false;
  fFilterName = TContentFilterRegistry::Instance().FilterName(pExtension);
  fFilterObj = TContentFilterRegistry::Instance().CreateFilter(pExtension);
  return static_cast<bool>(fFilterObj);
}

// A file without a filter, or one that cannot be opened, leaves the reader without a filter and
// raises nothing. Errors while loading are passed on after the handle is closed.
void TIFilterSearch::InitializeForFile(const std::string& pFilePath) {
  fFilePath = pFilePath;
  if (!LoadFilter(PathExtractFileExt(pFilePath))) return;
  TDebug::Log("Creating IFilter \"" + fFilterName + "\" for file \"" + pFilePath + "\".");
  Ref<IHandle> handle = TFileHandle::Construct(pFilePath);
  if (!handle->IsValid()) {
    ReleaseFilter();
    return;
  }
  fStream = Make<TFileContentStream>(handle);
  try {
    LoadContent();
  } catch (...) {
    handle->Dispose();
    throw;
  }
  // The filter took what it needs from the file while it was loaded.
  fStream = nullptr;
  handle->Dispose();
}

void TIFilterSearch::InitializeForStream(const Ref<IContentStream>& pStream, const std::string& pFileExtension) {
  // Cleared so that LoadContent cannot fall back to the path of an earlier file; a filter used
  // here has to support IPersistStream.
  fFilePath.clear();
  if (!LoadFilter(pFileExtension)) return;
  TDebug::Log("Creating IFilter \"" + fFilterName + "\" using provided stream.");
  fStream = pStream;
  LoadContent();
}

// Prefers the stream and uses the path only when the filter has no IPersistStream. A filter with
// neither way in is dropped quietly, whereas a failing Init throws.
void TIFilterSearch::LoadContent() {
  if (Ref<IPersistStream> persistStream = Query<IPersistStream>(fFilterObj); persistStream && fStream) {
    persistStream->Load(fStream);
  } else if (Ref<IPersistFile> persistFile = Query<IPersistFile>(fFilterObj); persistFile && !fFilePath.empty()) {
    persistFile->Load(fFilePath);
  } else {
    TDebug::Log("Error loading content: The given IFilter does not support one of the required interfaces "
                "IPersistStream, IPersistFile, IPersistStorage.");
    ReleaseFilter();
    return;
  }
  int32_t result = fFilterObj->Init();
  if (result != FilterResult::OK) {
    // Only the low 16 bits, the error code within the result, are looked up as a system message.
    TDebug::Log("IFilter.Init() failed with error: " + SysErrorMessage(static_cast<uint32_t>(result) & 0xFFFF));
    RaiseReadError();
  }
  fInitialized = true;
}

// A failing result is handed back to ReadChunks, which takes it as the end of the content.
int32_t TIFilterSearch::GetChunk(TStatChunk& pStat) {
  int32_t result = fFilterObj->GetChunk(pStat);
  if (FilterResult::Succeeded(result)) {
    // A filter that hands out the same chunk again would never end.
    if (fLastChunkID && *fLastChunkID == pStat.ChunkId) RaiseReadError();
    fLastChunkID = pStat.ChunkId;
  }
  return result;
}

// Pulls chunks until a handler sets stop, cancellation is requested or no further chunk comes.
// Either handler may be null: value chunks are then passed over, while text is still fetched but
// dropped. Cancellation is checked between chunks and ends the loop without an error.
void TIFilterSearch::ReadChunks(const TTextHandler& pTextHandler, const TValueHandler& pValueHandler) {
  fErrorOccured = false;
  bool stop = false;
  std::string lastName;
  while (!stop && fFilterObj) {
    if (fCancellationToken && fCancellationToken->IsCancellationRequested()) return;
    TStatChunk stat;
    if (!FilterResult::Succeeded(GetChunk(stat))) return;
    if (stat.Flags & ChunkFlags::Value) {
      if (!pValueHandler) continue;
      for (;;) {
        std::string value;
        // An empty value ends the chunk just as a failure does.
        if (!FilterResult::Succeeded(fFilterObj->GetValue(value)) || value.empty()) break;
        // Text of this producer broke the platform's own filter; such files are skipped alike.
        if (value.rfind("Adobe InDesign CS5 ", 0) == 0) {
          TDebug::Log("Unsupported PDF file -> Skipping");
          RaiseReadError();
        }
        // A chunk without a valid column id is reported under the last valid name.
        if (TShellColumnIdHelper::IsValid(stat.Attribute)) lastName = TShellColumnIdHelper::ToString(stat.Attribute);
        pValueHandler(lastName, value, stop);
        if (stop) break;
      }
    } else if (stat.Flags & ChunkFlags::Text) {
      bool paragraph =
          stat.BreakType == TChunkBreakType::EndOfParagraph || stat.BreakType == TChunkBreakType::EndOfChapter;
      while (!stop) {
        std::string piece;
        int32_t result = fFilterObj->GetText(TextBufferSize, piece);
        if (!FilterResult::Succeeded(result)) break;
        if (pTextHandler) pTextHandler(paragraph ? "\r\n" + piece : piece, stop);
        // LastText is a success code that comes with the final piece, so the piece is handed on
        // before the loop ends.
        if (result == FilterResult::LastText) break;
      }
    } else if (!(stat.Flags & ChunkFlags::Skippable)) {
      RaiseReadError();
    }
  }
}

// Never returns. The filter is released before the throw, so the reader does not go on with a
// filter that failed.
void TIFilterSearch::RaiseReadError() {
  TDebug::Log("Raising error for file: " + fFilePath);
  fErrorOccured = true;
  ReleaseFilter();
  throw EOSError(FormatPlaceholders1("The content of file \"{0}\" could not be read.", fFilePath));
}

void TIFilterSearch::ReleaseFilter() {
  // Only the references this reader took are dropped; the caller's stream stays the caller's.
  fFilterObj = nullptr;
  fStream = nullptr;
  fInitialized = false;
}

// Searches piece by piece, carrying the tail of the text over so that a hit split between two
// pieces is found. An empty pattern matches whenever the reader is ready.
bool TIFilterSearch::Matches(std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly) {
  if (!IsReady()) return false;
  // Case is ignored for every letter, as the plain-text search does, not for ASCII alone.
  const std::string pattern = pIgnoreCase ? UpperCaseText(pPattern) : std::string(pPattern);
  const size_t length = pattern.size();
  if (length == 0) return true;
  // A whole word needs room for one character on each side: "cat" keeps 5 bytes, otherwise 3.
  const size_t keep = length + (pWholeWordOnly ? 2 : 0);
  auto separator = [](char c) { return IsSeparatorChar(static_cast<unsigned char>(c), true); };
  // The leading #0 makes the start of the content a word boundary.
  std::string overlap(1, '\0');
  bool match = false;
  bool endsWithCandidate = false;
  ReadChunks(
      [&](const std::string& pPiece, bool& pStop) {
        std::string text = overlap + (pIgnoreCase ? UpperCaseText(pPiece) : pPiece);
        endsWithCandidate = false;
        size_t pos = 0;
        for (;;) {
          pos = text.find(pattern, pos);
          if (pos == std::string::npos) break;
          if (!pWholeWordOnly) {
            match = true;
            break;
          }
          bool before = pos > 0 && separator(text[pos - 1]);
          // If the text ends in "a cat", the hit stays open. A next piece "s" gives "a cats" and
          // no match, " x" gives "a cat x" and a match, and with no further piece the end of the
          // content closes the word.
          if (before && pos + length == text.size()) {
            // Decided by the next piece, or by the end of the content.
            endsWithCandidate = true;
          } else if (before && separator(text[pos + length])) {
            match = true;
            break;
          }
          // Moves on by one byte only, so overlapping occurrences are tried as well.
          ++pos;
        }
        if (match) {
          pStop = true;
          return;
        }
        overlap = text.size() > keep ? text.substr(text.size() - keep) : text;
      },
      nullptr);
  return match || endsWithCandidate;
}

std::string TIFilterSearch::GetFileContent() {
  std::string content;
  if (!IsReady()) return content;
  ReadChunks([&](const std::string& pPiece, bool&) { content += pPiece; }, nullptr);
  return content;
}

// Stops at the first property whose name fits, ignoring ASCII case; an unknown name gives an empty
// string.
std::string TIFilterSearch::GetMetaData(std::string_view pName) {
  if (!fInitialized || !fFilterObj) return {};
  std::string result;
  ReadChunks(nullptr, [&](const std::string& pPropertyName, const std::string& pValue, bool& pStop) {
    if (fCancellationToken && fCancellationToken->IsCancellationRequested()) pStop = true;
    if (IFilterSameAsciiText(pPropertyName, pName)) {
      result = pValue;
      pStop = true;
    }
  });
  return result;
}

bool TIFilterSearch::IsIFilterRegistered(std::string_view pFileExtension) {
  return TContentFilterRegistry::Instance().IsRegistered(pFileExtension);
}

} // namespace kiv
