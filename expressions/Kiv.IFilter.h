// Text and property values of documents, read chunk by chunk from a content filter. The filters
// are the program's own extractors (Kiv.TextExtractors), looked up by file extension.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/settings/Kiv.Streams.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// ---- Streams handed to content readers ----

class ISequentialStream : public virtual IInterface {
public:
  // Reads up to pCount bytes: the number read, 0 at the end, -1 when the read failed.
  virtual int64_t Read(void* pBuffer, int64_t pCount) = 0;
};

// A stream that can be positioned and knows its size (the model's IStream is what opens an
// object's content, a different contract).
class IContentStream : public virtual ISequentialStream {
public:
  // The new position; -1 when the position is refused.
  virtual int64_t Seek(int64_t pOffset, TSeekOrigin pOrigin) = 0;
  virtual int64_t GetSize() = 0;
};

// A stream over bytes held in memory.
class TMemoryContentStream : public TInterfacedObject, public virtual IContentStream {
public:
  explicit TMemoryContentStream(std::string pBytes) : fBytes(std::move(pBytes)) {}
  int64_t Read(void* pBuffer, int64_t pCount) override;
  int64_t Seek(int64_t pOffset, TSeekOrigin pOrigin) override;
  int64_t GetSize() override { return static_cast<int64_t>(fBytes.size()); }

private:
  std::string fBytes;
  int64_t fPosition = 0;
};

// Reads a stream from its current position to its end; EInOutError when it holds more than
// pMaxBytes, EOSError when a read fails.
std::string ReadStreamToEnd(ISequentialStream& pStream, size_t pMaxBytes);

// ---- The content-filter contract ----

// Results of the filter operations, in the numbers of the system's filter interface.
namespace FilterResult {
inline constexpr int32_t OK = 0;
inline constexpr int32_t LastText = 0x00041709;
inline constexpr int32_t EndOfChunks = static_cast<int32_t>(0x80041700);
inline constexpr int32_t NoMoreText = static_cast<int32_t>(0x80041701);
inline constexpr int32_t NoMoreValues = static_cast<int32_t>(0x80041702);
inline constexpr int32_t Failed = static_cast<int32_t>(0x80004005);
inline constexpr bool Succeeded(int32_t pResult) noexcept { return pResult >= 0; }
} // namespace FilterResult

enum class TChunkBreakType : uint32_t {
  NoBreak = 0,
  EndOfWord = 1,
  EndOfSentence = 2,
  EndOfParagraph = 3,
  EndOfChapter = 4
};

// Chunk flags: text, value, and a chunk the reader may pass over.
namespace ChunkFlags {
inline constexpr uint32_t Text = 1;
inline constexpr uint32_t Value = 2;
inline constexpr uint32_t Skippable = 8;
} // namespace ChunkFlags

struct TStatChunk {
  uint32_t ChunkId = 0;
  TChunkBreakType BreakType = TChunkBreakType::NoBreak;
  uint32_t Flags = 0;
  uint32_t Locale = 0;
  // The property of a value chunk (or of the text, for text chunks).
  TShellColumnId Attribute;
  uint32_t SourceChunkId = 0;
  uint32_t StartSource = 0;
  uint32_t LengthSource = 0;
};

class IFilter : public virtual IInterface {
public:
  virtual int32_t Init() = 0;
  virtual int32_t GetChunk(TStatChunk& pStat) = 0;
  // The next piece of the current text chunk, at most pMaxUnits UTF-16 units, in UTF-8.
  virtual int32_t GetText(size_t pMaxUnits, std::string& pText) = 0;
  // The next value of the current value chunk, as text.
  virtual int32_t GetValue(std::string& pValue) = 0;
};

// How a filter gets its content: from a stream or from a file path.
class IPersistStream : public virtual IInterface {
public:
  virtual int32_t Load(const Ref<IContentStream>& pStream) = 0;
};

class IPersistFile : public virtual IInterface {
public:
  virtual int32_t Load(const std::string& pFileName) = 0;
};

// The filters the program knows, by extension (with its dot, case ignored).
class TContentFilterRegistry {
public:
  using TFactory = std::function<Ref<IFilter>()>;

  static TContentFilterRegistry& Instance();

  void Register(std::string_view pExtension, std::string pFilterName, TFactory pFactory);
  void Unregister(std::string_view pExtension);
  bool IsRegistered(std::string_view pExtension) const;
  // The name of the filter registered for the extension; empty when there is none.
  std::string FilterName(std::string_view pExtension) const;
  // A new filter object; nil when none is registered.
  Ref<IFilter> CreateFilter(std::string_view pExtension) const;

private:
  struct TEntry {
    std::string Name;
    TFactory Factory;
  };
  TContentFilterRegistry();
  mutable std::mutex fLock;
  std::map<std::string, TEntry> fFilters;
};

// ---- The reader ----

class TIFilterSearch {
public:
  static constexpr size_t TextBufferSize = 32768;

  explicit TIFilterSearch(Ref<ICancellationIndicator> pCancellationToken = nullptr);
  ~TIFilterSearch();
  TIFilterSearch(const TIFilterSearch&) = delete;
  TIFilterSearch& operator=(const TIFilterSearch&) = delete;

  // Without a usable filter the reader stays not ready; EOSError when the filter rejects the
  // content.
  void InitializeForFile(const std::string& pFilePath);
  // pFileExtension with its dot.
  void InitializeForStream(const Ref<IContentStream>& pStream, const std::string& pFileExtension);
  bool IsReady() const noexcept { return fInitialized && fFilterObj; }

  bool Matches(std::string_view pPattern, bool pIgnoreCase, bool pWholeWordOnly);
  std::string GetFileContent();
  // The first value of the property with that canonical name (ASCII case ignored).
  std::string GetMetaData(std::string_view pName);

  // pFileExtension with or without its dot.
  static bool IsIFilterRegistered(std::string_view pFileExtension);

private:
  using TTextHandler = std::function<void(const std::string& pText, bool& pStop)>;
  using TValueHandler = std::function<void(const std::string& pName, const std::string& pValue, bool& pStop)>;

  bool LoadFilter(std::string_view pExtension);
  void LoadContent();
  void ReadChunks(const TTextHandler& pTextHandler, const TValueHandler& pValueHandler);
  int32_t GetChunk(TStatChunk& pStat);
  [[noreturn]] void RaiseReadError();
  void ReleaseFilter();

  std::string fFilePath;
  std::string fFilterName;
  Ref<IFilter> fFilterObj;
  Ref<IContentStream> fStream;
  Ref<ICancellationIndicator> fCancellationToken;
  std::optional<uint32_t> fLastChunkID;
  bool fErrorOccured = false;
  bool fInitialized = false;
};

} // namespace kiv
