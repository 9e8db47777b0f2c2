// The program's own content filters: plain text, HTML, Office Open XML and OpenDocument files
// (zip packages of XML parts) and PDF. Each reads its content whole when loaded, extracts it in
// Init into text and value chunks, and hands them out through the filter contract.
#pragma once

#include "expressions/Kiv.IFilter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// One piece of extracted content.
struct TExtractedChunk {
  bool IsValue = false;
  TChunkBreakType BreakType = TChunkBreakType::NoBreak;
  TShellColumnId Attribute;
  std::string Text;
};

// Base of the extractors: content loading and the chunk reader.
class TTextExtractorFilter : public TInterfacedObject,
                             public virtual IFilter,
                             public virtual IPersistStream,
                             public virtual IPersistFile {
public:
  // Larger content is refused rather than held in memory.
  static constexpr size_t MaxContentSize = 512u * 1024 * 1024;

  int32_t Load(const Ref<IContentStream>& pStream) override;
  int32_t Load(const std::string& pFileName) override;

  int32_t Init() override;
  int32_t GetChunk(TStatChunk& pStat) override;
  int32_t GetText(size_t pMaxUnits, std::string& pText) override;
  int32_t GetValue(std::string& pValue) override;

  // The chunks of a content, for tests and tools; EConvertError when it cannot be read.
  std::vector<TExtractedChunk> ExtractContent(const std::string& pContent);

protected:
  // Fills the chunks; false when the content is not of the filter's format.
  virtual bool Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) = 0;

private:
  std::string fContent;
  bool fLoaded = false;
  std::vector<TExtractedChunk> fChunks;
  size_t fCurrent = 0;
  bool fStarted = false;
  size_t fTextOffset = 0;
  bool fValueTaken = false;
};

class TPlainTextFilter : public TTextExtractorFilter {
protected:
  bool Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) override;
};

class THtmlFilter : public TTextExtractorFilter {
protected:
  bool Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) override;
};

// .docx, .xlsx, .pptx and their template and macro forms.
class TOfficeOpenXmlFilter : public TTextExtractorFilter {
protected:
  bool Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) override;
};

// .odt, .ods, .odp and their templates.
class TOpenDocumentFilter : public TTextExtractorFilter {
protected:
  bool Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) override;
};

class TPdfFilter : public TTextExtractorFilter {
protected:
  bool Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) override;
};

// Registers every extractor under the extensions it reads.
void RegisterBuiltInTextExtractors(TContentFilterRegistry& pRegistry);

} // namespace kiv
