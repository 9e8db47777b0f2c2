#include "history/Kiv.XML.Parser.h"

#include "lib/settings/Kiv.XMLUtils.Entities.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <utility>

namespace kiv {

namespace {

constexpr size_t ReadChunkSize = 64 * 1024;
constexpr size_t MaxReadChunkSize = 64 * 1024 * 1024;
constexpr int32_t xmlErrorOutOfMemory = static_cast<int32_t>(0x8007000E);

void IgnoreGenericError(void*, const char*, ...) {}

// Errors the parser cannot tie to a context go to the thread's generic handler, which would print
// them to standard error; every report that matters reaches the context's handler instead.
class TGenericErrorsSilenced {
public:
  TGenericErrorsSilenced() : fFunc(xmlGenericError), fContext(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &IgnoreGenericError);
  }
  ~TGenericErrorsSilenced() { xmlSetGenericErrorFunc(fContext, fFunc); }
  TGenericErrorsSilenced(const TGenericErrorsSilenced&) = delete;
  TGenericErrorsSilenced& operator=(const TGenericErrorsSilenced&) = delete;

private:
  xmlGenericErrorFunc fFunc;
  void* fContext;
};

void AssignText(std::string& pTarget, const xmlChar* pText) {
  if (pText)
    pTarget.assign(reinterpret_cast<const char*>(pText));
  else
    pTarget.clear();
}

void AssignQName(std::string& pTarget, const xmlChar* pPrefix, const xmlChar* pLocalName) {
  AssignText(pTarget, pPrefix);
  if (!pTarget.empty()) pTarget += ':';
  pTarget += reinterpret_cast<const char*>(pLocalName);
}

// Without entity substitution the parser hands over a '&' written as "&amp;" or as a character
// reference in an attribute value as the text "&#38;", to be decoded later; nothing else is
// left encoded, so the shared decoder resolves exactly those.
void AssignAttributeValue(std::string& pTarget, const char* pBegin, const char* pEnd) {
  const size_t length = static_cast<size_t>(pEnd - pBegin);
  if (!std::memchr(pBegin, '&', length))
    pTarget.assign(pBegin, length);
  else
    pTarget = DecodeXMLEntities(std::string_view(pBegin, length));
}

std::string TrimMessage(const char* pMessage) {
  std::string s = pMessage ? pMessage : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

} // namespace

void TXMLError::Reset() {
  ErrorMessage.clear();
  ErrorCode = 0;
  Line = 0;
  Column = 0;
  FatalError = false;
}

const TSAXAttributes::TItem& TSAXAttributes::Item(size_t pIndex) const {
  if (pIndex >= fCount)
    throw EArgumentOutOfRangeException("Attribute index " + std::to_string(pIndex) + " is out of range (" +
                                       std::to_string(fCount) + " attributes).");
  return fItems[pIndex];
}

const std::string& TSAXAttributes::GetURI(size_t pIndex) const { return Item(pIndex).URI; }
const std::string& TSAXAttributes::GetLocalName(size_t pIndex) const { return Item(pIndex).LocalName; }
const std::string& TSAXAttributes::GetQName(size_t pIndex) const { return Item(pIndex).QName; }
const std::string& TSAXAttributes::GetValue(size_t pIndex) const { return Item(pIndex).Value; }

size_t TSAXAttributes::GetIndexFromQName(std::string_view pQName) const noexcept {
  for (size_t i = 0; i < fCount; ++i)
    if (fItems[i].QName == pQName) return i;
  return npos;
}

size_t TSAXAttributes::GetIndexFromName(std::string_view pURI, std::string_view pLocalName) const noexcept {
  for (size_t i = 0; i < fCount; ++i)
    if (fItems[i].LocalName == pLocalName && fItems[i].URI == pURI) return i;
  return npos;
}

bool TSAXAttributes::TryGetValueFromQName(std::string_view pQName, std::string& pValue) const {
  size_t i = GetIndexFromQName(pQName);
  if (i == npos) return false;
  pValue = fItems[i].Value;
  return true;
}

const std::string& TSAXAttributes::GetValueFromQName(std::string_view pQName) const {
  size_t i = GetIndexFromQName(pQName);
  if (i == npos) throw EInvalidArgumentValue("The element has no attribute \"" + std::string(pQName) + "\".");
  return fItems[i].Value;
}

// What one parse needs besides the object's own fields. The name and text buffers are reused
// from element to element.
struct TxmlParserMS::TParseState {
  xmlParserCtxtPtr Ctxt = nullptr;
  std::string URI, LocalName, QName, Text, Data;
  TSAXAttributes Attributes;
  int Reports = 0;
  bool ElementSeen = false;
  bool FatalSeen = false;
  std::exception_ptr HandlerException;
  std::exception_ptr ReadException;

  bool Stopped() const noexcept { return FatalSeen || HandlerException; }
};

// The libxml2 SAX handler table and the functions it calls, each one forwarding to the parser
// object given as the parser's user data.
struct TxmlParserMS::TReader {
  xmlSAXHandler Handler;

  TReader() {
    std::memset(&Handler, 0, sizeof(Handler));
    // Entity look-up, DTD subsets and entity declarations stay unset, so no entity is ever
    // resolved and nothing outside the document is loaded.
    Handler.initialized = XML_SAX2_MAGIC;
    Handler.startDocument = &StartDocument;
    Handler.startElementNs = &StartElementNs;
    Handler.endElementNs = &EndElementNs;
    Handler.characters = &Characters;
    Handler.cdataBlock = &Characters;
    Handler.ignorableWhitespace = &IgnorableWhitespace;
    Handler.processingInstruction = &ProcessingInstruction;
    Handler.reference = &Reference;
    Handler.serror = &StructuredError;
  }

  // An exception must not cross the C parser: it is kept and the parse stops.
  template <class F>
  static void Guarded(void* pContext, F&& pCall) noexcept {
    auto* self = static_cast<TxmlParserMS*>(pContext);
    TParseState* st = self->fParse;
    if (!st || st->Stopped()) return;
    try {
      pCall(*self, *st);
    } catch (...) {
      st->HandlerException = std::current_exception();
      xmlStopParser(st->Ctxt);
    }
  }

  static void StartDocument(void* pContext) {
    Guarded(pContext, [](TxmlParserMS& self, TParseState&) { self.startDocument(); });
  }

  static void StartElementNs(void* pContext, const xmlChar* pLocalName, const xmlChar* pPrefix, const xmlChar* pURI,
                             int, const xmlChar**, int pAttributeCount, int, const xmlChar** pAttributes) {
    Guarded(pContext, [&](TxmlParserMS& self, TParseState& st) {
      st.ElementSeen = true;
      AssignText(st.URI, pURI);
      AssignText(st.LocalName, pLocalName);
      AssignQName(st.QName, pPrefix, pLocalName);
      TSAXAttributes& attributes = st.Attributes;
      const size_t count = pAttributeCount > 0 ? static_cast<size_t>(pAttributeCount) : 0;
      if (attributes.fItems.size() < count) attributes.fItems.resize(count);
      for (size_t i = 0; i < count; ++i) {
        // Five pointers per attribute: local name, prefix, namespace, value start, value end.
        const xmlChar** a = pAttributes + 5 * i;
        TSAXAttributes::TItem& item = attributes.fItems[i];
        AssignText(item.LocalName, a[0]);
        AssignQName(item.QName, a[1], a[0]);
        AssignText(item.URI, a[2]);
        AssignAttributeValue(item.Value, reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4]));
      }
      attributes.fCount = count;
      self.startElement(st.URI, st.LocalName, st.QName, attributes);
    });
  }

  static void EndElementNs(void* pContext, const xmlChar* pLocalName, const xmlChar* pPrefix, const xmlChar* pURI) {
    Guarded(pContext, [&](TxmlParserMS& self, TParseState& st) {
      AssignText(st.URI, pURI);
      AssignText(st.LocalName, pLocalName);
      AssignQName(st.QName, pPrefix, pLocalName);
      self.endElement(st.URI, st.LocalName, st.QName);
    });
  }

  static void Characters(void* pContext, const xmlChar* pChars, int pLength) {
    Guarded(pContext, [&](TxmlParserMS& self, TParseState& st) {
      st.Text.assign(reinterpret_cast<const char*>(pChars), pLength > 0 ? static_cast<size_t>(pLength) : 0);
      self.characters(st.Text);
    });
  }

  static void IgnorableWhitespace(void* pContext, const xmlChar* pChars, int pLength) {
    Guarded(pContext, [&](TxmlParserMS& self, TParseState& st) {
      st.Text.assign(reinterpret_cast<const char*>(pChars), pLength > 0 ? static_cast<size_t>(pLength) : 0);
      self.ignorableWhitespace(st.Text);
    });
  }

  static void ProcessingInstruction(void* pContext, const xmlChar* pTarget, const xmlChar* pData) {
    Guarded(pContext, [&](TxmlParserMS& self, TParseState& st) {
      AssignText(st.Text, pTarget);
      AssignText(st.Data, pData);
      self.processingInstruction(st.Text, st.Data);
    });
  }

  static void Reference(void* pContext, const xmlChar* pName) {
    Guarded(pContext, [&](TxmlParserMS& self, TParseState& st) {
      AssignText(st.Text, pName);
      self.skippedEntity(st.Text);
    });
  }

  static void StructuredError(void* pContext, xmlErrorPtr pError) {
    if (!pError) return;
    Guarded(pContext, [&](TxmlParserMS& self, TParseState& st) {
      int32_t code = pError->code;
      std::string message = TrimMessage(pError->message);
      // Reading from a stream, an input without any element ends as "extra content at the end".
      if (code == XML_ERR_DOCUMENT_EMPTY || (code == XML_ERR_DOCUMENT_END && !st.ElementSeen)) {
        code = xmlErrorNoRootElement;
        message = "Document is empty";
      }
      const bool fatal = pError->level == XML_ERR_FATAL;
      if (fatal || pError->level == XML_ERR_ERROR)
        self.ReportError(fatal, pError->line, pError->int2, message, code);
      else
        self.ignorableWarning(pError->line, pError->int2, message, code);
    });
  }
};

TxmlParserMS::TxmlParserMS() { CreateXMLReader(); }

TxmlParserMS::~TxmlParserMS() = default;

void TxmlParserMS::CreateXMLReader() {
  static const bool initialized = (xmlInitParser(), true);
  (void)initialized;
  FXMLReader = std::make_unique<TReader>();
  FLastError.Reset();
}

void TxmlParserMS::ReleaseXMLReader() noexcept { FXMLReader.reset(); }

void TxmlParserMS::Parse(const std::string& pXMLFileName) {
  FLastError.Reset();
  std::unique_ptr<TFileReadStream> stream;
  try {
    stream = std::make_unique<TFileReadStream>(pXMLFileName);
  } catch (const EOSError& e) {
    RaiseFailure(e.Message(), xmlErrorReadFailureBase | static_cast<int32_t>(e.ErrorCode & 0xFFFF),
                 std::current_exception());
  }
  ParseStream(*stream, pXMLFileName);
}

void TxmlParserMS::Parse(TStream& pXMLFileStream) { ParseStream(pXMLFileStream, {}); }

void TxmlParserMS::ParseStream(TStream& pStream, const std::string& pURL) {
  if (fParse) throw EInvalidOperation("The XML parser is already reading a document.");
  FLastError.Reset();
  if (!FXMLReader) CreateXMLReader();

  TParseState st;
  fParse = &st;
  struct TParseEnd {
    TxmlParserMS& Self;
    TParseState& St;
    ~TParseEnd() {
      Self.fParse = nullptr;
      if (St.Ctxt) {
        if (St.Ctxt->myDoc) xmlFreeDoc(St.Ctxt->myDoc);
        xmlFreeParserCtxt(St.Ctxt);
      }
    }
  } parseEnd{*this, st};
  TGenericErrorsSilenced silenced;

  std::vector<char> buffer(ReadChunkSize);
  auto read = [&](size_t pOffset) -> int {
    try {
      return static_cast<int>(
          pStream.Read(buffer.data() + pOffset, static_cast<int64_t>(buffer.size() - pOffset)));
    } catch (...) {
      st.ReadException = std::current_exception();
      return -1;
    }
  };

  // The encoding is detected from the first four bytes, so they must come in one piece.
  int count = 0;
  for (int n = 1; count < 4 && n > 0;) {
    n = read(static_cast<size_t>(count));
    count = n < 0 ? -1 : count + n;
  }
  if (count >= 0) {
    st.Ctxt = xmlCreatePushParserCtxt(&FXMLReader->Handler, this, buffer.data(), count,
                                      pURL.empty() ? nullptr : pURL.c_str());
    if (!st.Ctxt) RaiseFailure("Could not create the XML parser.", xmlErrorOutOfMemory, nullptr);
    // Folders nest as deep as the scanned tree, and newer parser releases stop at 256 levels
    // without the larger limits; those cannot make the parser expand or load anything.
    xmlCtxtUseOptions(st.Ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
    st.Ctxt->replaceEntities = 0;
    st.Ctxt->loadsubset = 0;
    st.Ctxt->validate = 0;
    while (!st.Stopped()) {
      // The parser looks through all it holds unparsed at every chunk: within a long tag or
      // value the chunks grow with it, or reading it would take time quadratic in its length.
      const size_t pending = st.Ctxt->input && st.Ctxt->input->end && st.Ctxt->input->cur
                                 ? static_cast<size_t>(st.Ctxt->input->end - st.Ctxt->input->cur)
                                 : 0;
      if (pending > buffer.size() && buffer.size() < MaxReadChunkSize) buffer.resize(buffer.size() * 2);
      count = read(0);
      if (count < 0) break;
      if (count == 0) {
        xmlParseChunk(st.Ctxt, nullptr, 0, 1);
        break;
      }
      xmlParseChunk(st.Ctxt, buffer.data(), count, 0);
    }
  }

  auto raiseIfHandlerFailed = [&] {
    if (st.HandlerException)
      RaiseFailure(ExceptionMessage(st.HandlerException), xmlErrorUnexpected, st.HandlerException);
  };
  raiseIfHandlerFailed();
  if (st.ReadException) {
    int32_t code = xmlErrorReadFailureBase;
    try {
      std::rethrow_exception(st.ReadException);
    } catch (const EOSError& e) {
      code |= static_cast<int32_t>(e.ErrorCode & 0xFFFF);
    } catch (...) {
    }
    RaiseFailure(ExceptionMessage(st.ReadException), code, st.ReadException);
  }
  if (st.FatalSeen) throw EOleException(FLastError.ErrorMessage, FLastError.ErrorCode);
  // The parser may stop delivering content after an error it did not report as fatal; a
  // document read only in part must not pass for a whole one.
  if (!st.Ctxt->wellFormed || st.Ctxt->disableSAX) {
    RaiseFailure(FLastError.ErrorMessage.empty() ? std::string("The XML document is not well-formed.")
                                                 : FLastError.ErrorMessage,
                 FLastError.ErrorCode, nullptr);
  }

  TReader::Guarded(this, [](TxmlParserMS& self, TParseState&) { self.endDocument(); });
  raiseIfHandlerFailed();
}

void TxmlParserMS::ReportError(bool pFatal, int32_t pLine, int32_t pColumn, const std::string& pMessage,
                               int32_t pCode) {
  TParseState* st = fParse;
  if (!pFatal && st->Reports >= MaxErrorReports) return;
  ++st->Reports;
  if (pFatal) {
    // One fatal report per parse: what follows the first is a consequence of it.
    st->FatalSeen = true;
    fatalError(pLine, pColumn, pMessage, pCode);
  } else {
    error(pLine, pColumn, pMessage, pCode);
  }
}

void TxmlParserMS::RaiseFailure(const std::string& pMessage, int32_t pCode, std::exception_ptr pInner) {
  if (!FLastError.FatalError) {
    FLastError.ErrorMessage = pMessage;
    FLastError.ErrorCode = pCode;
  }
  EOleException e(pMessage, pCode);
  e.SetInnerException(std::move(pInner));
  throw e;
}

void TxmlParserMS::startDocument() {
  if (fOnStartDocument) fOnStartDocument();
}

void TxmlParserMS::endDocument() {
  if (fOnEndDocument) fOnEndDocument();
}

void TxmlParserMS::startElement(const std::string& strNamespaceURI, const std::string& strLocalName,
                                const std::string& strQName, const TSAXAttributes& oAttributes) {
  if (fOnStartElement) fOnStartElement(strNamespaceURI, strLocalName, strQName, oAttributes);
}

void TxmlParserMS::endElement(const std::string& strNamespaceURI, const std::string& strLocalName,
                              const std::string& strQName) {
  if (fOnEndElement) fOnEndElement(strNamespaceURI, strLocalName, strQName);
}

void TxmlParserMS::characters(const std::string& strChars) {
  if (fOnCharacters) fOnCharacters(strChars);
}

void TxmlParserMS::ignorableWhitespace(const std::string&) {}

void TxmlParserMS::processingInstruction(const std::string&, const std::string&) {}

void TxmlParserMS::skippedEntity(const std::string&) {}

void TxmlParserMS::error(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage, int32_t nErrorCode) {
  RecordError(false, pLine, pColumn, strErrorMessage, nErrorCode);
}

void TxmlParserMS::fatalError(int32_t pLine, int32_t pColumn, const std::string& strErrorMessage,
                              int32_t nErrorCode) {
  RecordError(true, pLine, pColumn, strErrorMessage, nErrorCode);
}

void TxmlParserMS::RecordError(bool pFatal, int32_t pLine, int32_t pColumn, const std::string& pMessage,
                               int32_t pCode) {
  FLastError.ErrorMessage = pMessage;
  FLastError.ErrorCode = pCode;
  FLastError.Line = pLine;
  FLastError.Column = pColumn;
  FLastError.FatalError = pFatal;
  HandleError(FLastError);
}

void TxmlParserMS::ignorableWarning(int32_t, int32_t, const std::string&, int32_t) {}

void TxmlParserMS::HandleError(const TXMLError&) {}

} // namespace kiv
