// A streaming XML reader that turns a document into plain callbacks in document order: start and
// end tags with their names and attributes, character data, and the start and end of the document.
// Errors go to an overridable hook and the record of the last error.
//
// Documents come from outside the program, so the reader never goes to the network, never loads
// an external DTD and never substitutes entities: a reference to an entity that is not one of the
// five predefined ones is not expanded (an error where the document cannot declare it elsewhere,
// otherwise a skipped entity).
#pragma once

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// A failed parse: the parser's message and error code.
class EOleException : public EOleSysError {
public:
  using EOleSysError::EOleSysError;
};

struct TXMLError {
  std::string ErrorMessage;
  int32_t ErrorCode = 0;
  int32_t Line = 0;
  int32_t Column = 0;
  bool FatalError = false;

  void Reset();
};

// Error codes beyond the parser's own numbers.
// A document without a root element (the only case whose message is shown without decoration).
inline constexpr int32_t xmlErrorNoRootElement = static_cast<int32_t>(0xC00CE558);
// A handler raised; the parse ended there.
inline constexpr int32_t xmlErrorUnexpected = static_cast<int32_t>(0x8000FFFF);
// The file or stream could not be read (the system error is in the low 16 bits).
inline constexpr int32_t xmlErrorReadFailureBase = static_cast<int32_t>(0x80070000);

// The attributes of one start tag. Valid only during the callback that receives them: copy what
// must outlive it. Values are decoded: references resolved, white space normalised.
class TSAXAttributes {
public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t GetLength() const noexcept { return fCount; }
  // EArgumentOutOfRangeException for an index at or beyond GetLength.
  const std::string& GetURI(size_t pIndex) const;
  const std::string& GetLocalName(size_t pIndex) const;
  const std::string& GetQName(size_t pIndex) const;
  const std::string& GetValue(size_t pIndex) const;
  // Names compare exactly; npos when no attribute has the name.
  size_t GetIndexFromQName(std::string_view pQName) const noexcept;
  size_t GetIndexFromName(std::string_view pURI, std::string_view pLocalName) const noexcept;
  bool TryGetValueFromQName(std::string_view pQName, std::string& pValue) const;
  // EInvalidArgumentValue when no attribute has the name.
  const std::string& GetValueFromQName(std::string_view pQName) const;

private:
  friend class TxmlParserMS;
  struct TItem {
    std::string URI, LocalName, QName, Value;
  };
  const TItem& Item(size_t pIndex) const;
  // Items beyond fCount are kept for their buffers.
  std::vector<TItem> fItems;
  size_t fCount = 0;
};

class ISAXContentHandler : public virtual IInterface {
public:
  virtual void startDocument() = 0;
  virtual void endDocument() = 0;
  virtual void startElement(const std::string& strNamespaceURI, const std::string& strLocalName,
                            const std::string& strQName, const TSAXAttributes& oAttributes) = 0;
  virtual void endElement(const std::string& strNamespaceURI, const std::string& strLocalName,
                          const std::string& strQName) = 0;
  virtual void characters(const std::string& strChars) = 0;
  virtual void ignorableWhitespace(const std::string& strChars) = 0;
  virtual void processingInstruction(const std::string& strTarget, const std::string& strData) = 0;
  virtual void skippedEntity(const std::string& strName) = 0;
};

class ISAXErrorHandler : public virtual IInterface {
public:
  virtual void error(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage, int32_t nErrorCode) = 0;
  virtual void fatalError(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage,
                          int32_t nErrorCode) = 0;
  virtual void ignorableWarning(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage,
                                int32_t nErrorCode) = 0;
};

using TXMLStartElementEvent =
    std::function<void(const std::string& strNamespaceURI, const std::string& strLocalName,
                       const std::string& strQName, const TSAXAttributes& oAttributes)>;
using TXMLEndElementEvent = std::function<void(const std::string& strNamespaceURI, const std::string& strLocalName,
                                               const std::string& strQName)>;
using TXMLCharactersEvent = std::function<void(const std::string& strChars)>;
using TXMLDocumentEvent = std::function<void()>;

// One parse at a time, run on the calling thread; the callbacks run on that thread. An exception
// that escapes a callback ends the parse, which then fails with xmlErrorUnexpected and the
// callback's exception as inner exception.
class TxmlParserMS : public TInterfacedObject, public virtual ISAXContentHandler, public virtual ISAXErrorHandler {
public:
  // Error reports beyond this many in one parse are dropped; the first fatal one always counts.
  static constexpr int MaxErrorReports = 100;

  TxmlParserMS();
  ~TxmlParserMS() override;

  // The file as it is on disk (no decompression). EOleException when it cannot be read or is not
  // well-formed; LastError then describes the failure.
  void Parse(const std::string& pXMLFileName);
  void Parse(TStream& pXMLFileStream);

  const TXMLError& LastError() const noexcept { return FLastError; }

  const TXMLStartElementEvent& GetOnStartElement() const noexcept { return fOnStartElement; }
  void SetOnStartElement(TXMLStartElementEvent pEvent) { fOnStartElement = std::move(pEvent); }
  const TXMLEndElementEvent& GetOnEndElement() const noexcept { return fOnEndElement; }
  void SetOnEndElement(TXMLEndElementEvent pEvent) { fOnEndElement = std::move(pEvent); }
  const TXMLCharactersEvent& GetOnCharacters() const noexcept { return fOnCharacters; }
  void SetOnCharacters(TXMLCharactersEvent pEvent) { fOnCharacters = std::move(pEvent); }
  const TXMLDocumentEvent& GetOnStartDocument() const noexcept { return fOnStartDocument; }
  void SetOnStartDocument(TXMLDocumentEvent pEvent) { fOnStartDocument = std::move(pEvent); }
  const TXMLDocumentEvent& GetOnEndDocument() const noexcept { return fOnEndDocument; }
  void SetOnEndDocument(TXMLDocumentEvent pEvent) { fOnEndDocument = std::move(pEvent); }

  void startDocument() override;
  // Only after a document was read to its end without a fatal error.
  void endDocument() override;
  void startElement(const std::string& strNamespaceURI, const std::string& strLocalName, const std::string& strQName,
                    const TSAXAttributes& oAttributes) override;
  void endElement(const std::string& strNamespaceURI, const std::string& strLocalName,
                  const std::string& strQName) override;
  void characters(const std::string& strChars) override;
  void ignorableWhitespace(const std::string& strChars) override;
  void processingInstruction(const std::string& strTarget, const std::string& strData) override;
  void skippedEntity(const std::string& strName) override;

  void error(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage, int32_t nErrorCode) override;
  void fatalError(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage, int32_t nErrorCode) override;
  void ignorableWarning(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage,
                        int32_t nErrorCode) override;

protected:
  virtual void HandleError(const TXMLError& pError);

  // The reader is set up by the constructor; a derived parser may release it after a parse and
  // create it again before the next (Parse also creates it when it is missing).
  void CreateXMLReader();
  void ReleaseXMLReader() noexcept;
  bool HasXMLReader() const noexcept { return static_cast<bool>(FXMLReader); }

  TXMLError FLastError;

private:
  struct TReader;
  struct TParseState;
  friend struct TReader;

  void ParseStream(TStream& pStream, const std::string& pURL);
  // Counts and caps the reports of the parser before they reach the error handler.
  void ReportError(bool pFatal, int32_t pLine, int32_t pColumn, const std::string& pMessage, int32_t pCode);
  void RecordError(bool pFatal, int32_t pLine, int32_t pColumn, const std::string& pMessage, int32_t pCode);
  [[noreturn]] void RaiseFailure(const std::string& pMessage, int32_t pCode, std::exception_ptr pInner);

  TXMLStartElementEvent fOnStartElement;
  TXMLEndElementEvent fOnEndElement;
  TXMLCharactersEvent fOnCharacters;
  TXMLDocumentEvent fOnStartDocument;
  TXMLDocumentEvent fOnEndDocument;
  std::unique_ptr<TReader> FXMLReader;
  TParseState* fParse = nullptr;
};

} // namespace kiv
