/*
 * Stores values, and whole objects described by runtime type information, as XML and reads them
 * back, either through a libxml2 tree or as a forward-only stream. EncodeXmlText and DecodeXmlText
 * form the pair under both ways: text passes the first on its way in and, for tree values, the
 * second on its way out. The stream writer depends on call order, because StartDocument must come
 * first and a flag remembers whether the last start tag still lacks its closing bracket.
 * TXMLDocument owns its tree, so node pointers taken from it die with it or with the next load.
 * The typed read and write functions find a value by child element name, and the object functions
 * recurse over them, property by property. The file functions at the end load, check, patch and
 * save such documents.
 */
#include "lib/settings/Kiv.XMLUtils.h"
#include "lib/settings/Kiv.XMLUtils.Entities.h"

#include "lib/core/Kiv.RTTIUtils.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/core/Kiv.Files.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstring>
#include <mutex>

namespace kiv {

namespace {

// libxml2 declares its UTF-8 text as unsigned char. This pair only changes the pointer type, so
// the bytes keep their owner and their lifetime.
const xmlChar* X(const char* s) noexcept { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) noexcept { return reinterpret_cast<const char*>(s); }

// The parser's global state must be set up once before use, even when the first documents are
// created on several threads; call_once makes the later callers wait for the first.
void InitLibXml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Drops every leading and trailing byte up to and including the space, so control characters such
// as line breaks go as well. Bytes of 0x80 and above are kept, because the comparison is unsigned.
std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

// Length of a valid UTF-8 sequence at s[i]; 0 when the byte starts none.
size_t Utf8SequenceLength(std::string_view s, size_t i, char32_t& pCode) noexcept {
  int len = Utf8SequenceAt(s, i, pCode);
  // Folds a negative result into 0, so that callers have a single value to test for an undecodable
  // byte.
  return len > 0 ? static_cast<size_t>(len) : 0;
}

// Tab, line feed and carriage return are left out because XML 1.0 permits them; the other
// characters below 0x20 cannot appear in a document, not even as a reference.
bool IsEncodedControl(char32_t c) noexcept { return c <= 0x1F && c != 0x09 && c != 0x0A && c != 0x0D; }

// Put in front of a character that was in the source text but would otherwise be taken for an
// encoded one when reading.
constexpr char32_t kEscape = 0xF700;
// Base for control characters: 0x01 is stored as U+2401.
constexpr char32_t kControlPictures = 0x2400;
// Base for bytes that are no valid UTF-8: byte 0x80 is stored as U+F780 and byte 0xFF as U+F7FF,
// which bounds the range tested below.
constexpr char32_t kRawBytes = 0xF780;

} // namespace

// Makes a text storable in XML so that DecodeXmlText can restore it. Byte 0x01 becomes U+2401, a
// stray byte 0xE9 becomes U+F7E9 (0xF780 + 0x69), and a U+2401 that was already there becomes
// U+F700 U+2401. The exceptions are U+FFFE and U+FFFF, which turn into a question mark and cannot
// be recovered.
std::string EncodeXmlText(std::string_view pText) {
  // Most texts need nothing: test first. Printable ASCII, most of any path, is passed over without
  // decoding it: the full paths of a deep tree are long.
  bool plain = true;
  for (size_t i = 0; i < pText.size() && plain;) {
    if (const auto byte = static_cast<unsigned char>(pText[i]); byte < 0x80) {
      plain = !IsEncodedControl(byte);
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t len = Utf8SequenceLength(pText, i, cp);
    // This test is deliberately wider than the one in the second loop: U+2409, for instance,
    // leaves the fast path but is then copied unchanged. A character that needs encoding must
    // never be missed here, while a false alarm costs only time.
    if (len == 0 || IsEncodedControl(cp) || (cp >= 0x2400 && cp <= 0x241F) || (cp >= 0xF700 && cp <= 0xF7FF) ||
        cp == 0xFFFE || cp == 0xFFFF)
      plain = false;
    i += len ? len : 1;
  }
  if (plain) return std::string(pText);
  std::string out;
  out.reserve(pText.size() + 16);
  for (size_t i = 0; i < pText.size();) {
    size_t ascii = i;
    // Copies a whole run of printable ASCII at once. Tabs and line breaks end the run and reach
    // the last branch below, which copies them as they are.
    while (ascii < pText.size() && static_cast<unsigned char>(pText[ascii]) >= 0x20 &&
           static_cast<unsigned char>(pText[ascii]) < 0x80)
      ++ascii;
    if (ascii > i) {
      out.append(pText.substr(i, ascii - i));
      i = ascii;
      continue;
    }
    char32_t cp = 0;
    size_t len = Utf8SequenceLength(pText, i, cp);
    if (len == 0) {
      // ASCII bytes are valid sequences by themselves, so a byte that arrives here is at least
      // 0x80 and the subtraction cannot go negative.
      out += CharToUtf8(kRawBytes + (static_cast<uint8_t>(pText[i]) - 0x80));
      ++i;
      continue;
    }
    if (IsEncodedControl(cp)) {
      out += CharToUtf8(kControlPictures + cp);
    } else if ((cp >= 0x2400 && cp <= 0x241F && IsEncodedControl(cp - kControlPictures)) || cp == kEscape ||
               (cp >= kRawBytes && cp <= 0xF7FF)) {
      // The escape character escapes itself too: U+F700 is written twice, and the decoder reads
      // the second as plain text. The pictures of tab, line feed and carriage return need no
      // escape, since the encoder does not produce them.
      out += CharToUtf8(kEscape);
      out.append(pText.substr(i, len));
    } else if (cp == 0xFFFE || cp == 0xFFFF) {
      out += '?';
    } else {
      out.append(pText.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Reverses EncodeXmlText. The first test looks for the lead bytes shared by the code points
// involved: E2 90 covers U+2400 to U+243F, and EF 9C to EF 9F cover U+F700 to U+F7FF. A text
// without them is returned unchanged.
std::string DecodeXmlText(std::string_view pText) {
  if (pText.find("\xE2\x90") == std::string_view::npos && pText.find("\xEF\x9C") == std::string_view::npos &&
      pText.find("\xEF\x9D") == std::string_view::npos && pText.find("\xEF\x9E") == std::string_view::npos &&
      pText.find("\xEF\x9F") == std::string_view::npos)
    return std::string(pText);
  std::string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    char32_t cp = 0;
    size_t len = Utf8SequenceLength(pText, i, cp);
    if (len == 0) {
      // A byte that is no UTF-8 is passed through, so text which never went through the encoder
      // keeps its content.
      out += pText[i++];
      continue;
    }
    // The character after an escape is copied without being interpreted, so U+F700 U+2401 gives
    // U+2401 and not byte 0x01. An escape at the very end, or one before an undecodable byte, has
    // nothing to protect and is kept as an ordinary character by the code below.
    if (cp == kEscape && i + len < pText.size()) {
      char32_t next = 0;
      size_t nextLen = Utf8SequenceLength(pText, i + len, next);
      if (nextLen) {
        out.append(pText.substr(i + len, nextLen));
        i += len + nextLen;
        continue;
      }
    }
    if (cp >= kControlPictures && cp <= kControlPictures + 0x1F && IsEncodedControl(cp - kControlPictures))
      out += static_cast<char>(cp - kControlPictures);
    else if (cp >= kRawBytes && cp <= 0xF7FF)
      out += static_cast<char>(0x80 + (cp - kRawBytes));
    else
      out.append(pText.substr(i, len));
    i += len;
  }
  return out;
}

// ---- Streaming writer -------------------------------------------------------------------------

std::string EscapeXMLEntities(std::string_view pText, TXMLEscapes pEscapes) {
  // The three sets grow with the place the text goes to. In attribute values, tab and line breaks
  // must be written as references, because a parser turns the bare characters into spaces when it
  // normalizes the value.
  const std::string_view special = pEscapes == TXMLEscapes::Text     ? std::string_view("&<>")
                                   : pEscapes == TXMLEscapes::Quotes ? std::string_view("&<>\"")
                                                                     : std::string_view("&<>\"\t\n\r");
  size_t at = pText.find_first_of(special);
  if (at == std::string_view::npos) return std::string(pText);
  std::string out;
  out.reserve(pText.size() + 16);
  size_t done = 0;
  // Walks from one special character to the next and copies the stretch between them in one piece;
  // done marks the first source byte not yet copied.
  for (; at != std::string_view::npos; at = pText.find_first_of(special, at + 1)) {
    out.append(pText.substr(done, at - done));
    switch (pText[at]) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    // Carriage return is the one member of the sets without a case of its own.
    default: out += "&#13;"; break;
    }
    done = at + 1;
  }
  out.append(pText.substr(done));
  return out;
}

// Decodes the five named entities and decimal references in a single pass. The search resumes
// behind each decoded entity, so "&amp;lt;" gives "&lt;" and is not decoded a second time.
// Hexadecimal references and unknown entities stay as they are.
std::string DecodeXMLEntities(std::string_view pText) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}};
  size_t at = pText.find('&');
  if (at == std::string_view::npos) return std::string(pText);
  std::string out;
  out.reserve(pText.size());
  size_t done = 0;
  for (; at != std::string_view::npos; at = pText.find('&', done)) {
    out.append(pText.substr(done, at - done));
    // Assumes at first that just the ampersand is consumed; a successful decode moves this
    // further. That way an unknown entity such as "&foo;" is copied with its ampersand restored at
    // the end of the loop.
    done = at + 1;
    std::string_view rest = pText.substr(at);
    bool decoded = false;
    for (const auto& [entity, character] : kEntities)
      if (rest.starts_with(entity)) {
        out += character;
        done = at + entity.size();
        decoded = true;
        break;
      }
    if (!decoded && rest.starts_with("&#")) {
      // The index starts behind "&#" and stops at 12, which admits at most ten digits and keeps
      // the sum far from overflowing 64 bits.
      size_t j = 2;
      uint64_t code = 0;
      while (j < rest.size() && j < 12 && rest[j] >= '0' && rest[j] <= '9') code = code * 10 + static_cast<uint64_t>(rest[j++] - '0');
      // Requires at least one digit and the closing semicolon, and rejects zero, surrogates and
      // values beyond U+10FFFF. "&#65;" gives "A", while "&#0;" and "&#65" stay literal.
      if (j > 2 && j < rest.size() && rest[j] == ';' && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
        out += CharToUtf8(static_cast<char32_t>(code));
        done = at + j + 1;
        decoded = true;
      }
    }
    if (!decoded) out += '&';
  }
  out.append(pText.substr(done));
  return out;
}

std::string EscapeXMLText(std::string_view pText, bool pAttributeValue) {
  // Printable ASCII without markup, most of any path, stays as it is: one pass decides, since the
  // full paths of a deep tree are long.
  bool plain = true;
  for (const char *at = pText.data(), *end = at + pText.size(); at != end && plain; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    // The quote matters only inside attribute values. Tabs and line breaks are below 0x20 and so
    // take the slow path even in element text, where they come out unchanged.
    plain = byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' && (byte != '"' || !pAttributeValue);
  }
  if (plain) return std::string(pText);
  std::string s = EscapeXMLEntities(pText, pAttributeValue ? TXMLEscapes::Attribute : TXMLEscapes::Text);
  // U+FFFF compared byte by byte: the general replacement folds the case of the whole text first,
  // which made long values (the full paths of a deep tree) slow to write.
  for (size_t at = s.find("\xEF\xBF\xBF"); at != std::string::npos; at = s.find("\xEF\xBF\xBF", at)) s.erase(at, 3);
  // Encoding runs after the entities are written, which is harmless because they consist of
  // printable ASCII. U+FFFF has to be erased before this call, or it would come out as a question
  // mark.
  return EncodeXmlText(s);
}

// The leading space lets StartElement append the collected data directly behind the tag name. The
// value is escaped here but the name is written as given, so it must already be a valid attribute
// name, and adding the same name twice would produce malformed XML.
void TXMLAttributes::AddAttribute(std::string_view pName, std::string_view pValue) {
  FData += ' ';
  FData.append(pName);
  FData += "=\"";
  FData += EscapeXMLText(pValue, true);
  FData += '"';
}

TXMLFileStream::TXMLFileStream(std::string pFileName, bool pAppend, std::string pEncoding)
    : FAppend(pAppend), FEncoding(std::move(pEncoding)), FFileName(std::move(pFileName)) {}

// Ends a document the caller left open. An exception must not leave a destructor, so callers who
// need to know about a failed flush have to call EndDocument themselves.
TXMLFileStream::~TXMLFileStream() {
  try {
    EndDocument();
  } catch (...) {
    // Closing in the destructor cannot report; EndDocument does.
  }
}

// Every write goes through this check, so output before StartDocument or after EndDocument raises
// an exception instead of using a null stream.
TKivFileStream& TXMLFileStream::Stream() {
  if (!FStream) throw EInvalidOperation("The XML document has not been started.");
  return *FStream;
}

void TXMLFileStream::Put(std::string_view pText) { Stream().Write(pText.data(), pText.size()); }

// Finishes a document that is still open, then creates the target folder and opens the file. The
// object can therefore be started again for another run on the same file name.
void TXMLFileStream::StartDocument() {
  EndDocument();
  // Asked before the stream is opened, since opening may create the file and the answer decides
  // about the prolog below.
  bool existed = FileExists(FFileName);
  std::string folder = settings_files::ExtractFilePath(FFileName);
  if (!folder.empty()) CreateFolderPath(folder);
  FStream = std::make_unique<TKivFileStream>(FFileName, FAppend);
  FStream->SetEncoding(GetUTF8EncodingNoBOM());
  FOpenTag = false;
  // When appending to a file that already exists, the prolog is left out, because an XML
  // declaration is allowed only at the very start of a document.
  if ((!FAppend || !existed) && IncludeProlog)
    Put("<?xml version=\"" + FVersion + "\" encoding=\"" + FEncoding + "\" standalone=\"" +
        (StandAlone ? "yes" : "no") + "\"?>" + LineEnd());
}

// Leaves the start tag without its closing bracket, since it is not yet known whether content
// follows. Whichever call comes next completes it: "<a" may continue as "/>", as ">" with text, or
// as ">" and a nested element.
void TXMLFileStream::StartElement(std::string_view pTag, const TXMLAttributes* pAttributes) {
  std::string s;
  if (FOpenTag) s = std::string(">") + LineEnd();
  s += '<';
  s.append(pTag);
  if (pAttributes) s += pAttributes->Data();
  Put(s);
  FOpenTag = true;
  // Lets EndElement recognise that the tag being closed is the one just opened, which is the
  // condition for the short form.
  FLastTag = std::string(pTag);
}

// Even an empty text completes the start tag, so adding an element with empty content gives
// "<a></a>", while adding it without content can give "<a/>".
void TXMLFileStream::Characters(std::string_view pText) {
  if (FOpenTag) Put(">");
  FOpenTag = false;
  Put(EscapeXMLText(pText, false));
}

// No stack of open elements is kept; the caller must pass the right names in the right order. The
// short form needs a start tag that is still open, the same name and EmptyShortForm; otherwise a
// full end tag is written.
void TXMLFileStream::EndElement(std::string_view pTag) {
  std::string s;
  if (!FOpenTag)
    s = "</" + std::string(pTag) + ">";
  else if (EmptyShortForm && pTag == FLastTag)
    s = "/>";
  else
    s = "></" + std::string(pTag) + ">";
  s += LineEnd();
  Put(s);
  FOpenTag = false;
}

void TXMLFileStream::AddElement(std::string_view pTag, const TXMLAttributes* pAttributes) {
  StartElement(pTag, pAttributes);
  EndElement(pTag);
}

void TXMLFileStream::AddElement(std::string_view pTag, std::string_view pContent, const TXMLAttributes* pAttributes) {
  StartElement(pTag, pAttributes);
  try {
    Characters(pContent);
  } catch (...) {
    // Closes the element before passing the error on, so that a caller who catches it can continue
    // with balanced tags.
    EndElement(pTag);
    throw;
  }
  EndElement(pTag);
}

// Target and data are written unescaped, so the data must not contain "?>", which would end the
// instruction early.
void TXMLFileStream::ProcessingInstruction(std::string_view pTarget, std::string_view pData) {
  std::string s = FOpenTag ? ">" : "";
  s += "<?" + std::string(pTarget) + " " + std::string(pData) + "?>" + LineEnd();
  Put(s);
  FOpenTag = false;
}

// Splits the 64-bit value into two unsigned decimal halves: 0x0000000100000002 is written as
// Low="2" and High="1". A reader rebuilds it as High * 2^32 + Low.
void TXMLFileStream::WriteFileTimeToXMLFile(std::string_view pNodeName, uint64_t pValue) {
  TXMLAttributes a;
  a.AddAttribute("Low", std::to_string(static_cast<uint32_t>(pValue & 0xFFFFFFFFu)));
  a.AddAttribute("High", std::to_string(static_cast<uint32_t>(pValue >> 32)));
  AddElement(pNodeName, &a);
}

void TXMLFileStream::EndDocument() {
  if (!FStream) return;
  // The stream is moved out before the flush, so the writer already counts as ended if Flush
  // throws, and the destructor will not try the same stream again. Elements still open are not
  // closed here.
  std::unique_ptr<TKivFileStream> stream = std::move(FStream);
  stream->Flush();
}

// ---- DOM --------------------------------------------------------------------------------------

TXMLDocument::TXMLDocument() {
  InitLibXml();
  fDoc = xmlNewDoc(X("1.0"));
}

TXMLDocument::~TXMLDocument() {
  if (fDoc) xmlFreeDoc(fDoc);
}

// Frees the old tree with all its nodes; pointers obtained earlier from Root, GetSubNode or
// CreateElement with linking must not be used afterwards.
void TXMLDocument::Clear() {
  if (fDoc) xmlFreeDoc(fDoc);
  fDoc = xmlNewDoc(X("1.0"));
}

// Null for a document without a root element, which is also the state after construction, Clear or
// a failed parse.
TXMLNode* TXMLDocument::Root() const { return fDoc ? xmlDocGetRootElement(fDoc) : nullptr; }

// The document takes ownership of the new root. libxml2 hands back the previous root detached from
// the tree, so it has to be freed here.
void TXMLDocument::SetRoot(TXMLNode* pRoot) {
  if (TXMLNode* old = xmlDocSetRootElement(fDoc, pRoot)) xmlFreeNode(old);
}

// Creates a node that belongs to this document but is not yet linked into the tree. The caller
// must link it, through SetRoot or by adding it to a parent, or free it, because freeing the
// document does not reach unlinked nodes.
TXMLNode* TXMLDocument::CreateElement(std::string_view pName) {
  std::string name(pName);
  if (xmlValidateName(X(name.c_str()), 0) != 0)
    throw EInvalidArgumentValue("pSectionName", name, "The name is no valid XML element name.");
  return xmlNewDocNode(fDoc, nullptr, X(name.c_str()), nullptr);
}

// Replaces the content with the parsed text. The old tree is dropped first, so after a failure the
// document is empty and pError says why. With pForceUtf8 the bytes are taken as UTF-8 whatever the
// declaration says.
bool TXMLDocument::Parse(std::string_view pText, bool pForceUtf8, std::string& pError) {
  Clear();
  pError.clear();
  if (pText.size() > MaxXMLFileSize) {
    pError = "The document is larger than " + std::to_string(MaxXMLFileSize) + " bytes.";
    return false;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    pError = "Out of memory";
    return false;
  }
  // Network access is off, blank text nodes between elements are dropped, and libxml2 prints no
  // messages of its own, since the error is collected below.
  int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // Needed for text already converted to UTF-8: its declaration may still name the old encoding,
  // and obeying that would decode the text a second time.
  if (pForceUtf8) options |= XML_PARSE_IGNORE_ENC;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, pText.data(), static_cast<int>(pText.size()), nullptr,
                                    pForceUtf8 ? "UTF-8" : nullptr, options);
  if (!doc) {
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    // The message belongs to the parser context, so it has to be copied before the context is
    // freed below. libxml2 ends its messages with a line break, which the trimming removes.
    pError = (err && err->message) ? TrimBlanks(err->message) : "The document could not be parsed.";
    if (err && err->line > 0) pError += " (line " + std::to_string(err->line) + ")";
  }
  xmlFreeParserCtxt(ctxt);
  if (!doc) return false;
  // A document with a DOCTYPE is refused even though it parsed, which also keeps entities declared
  // in the file out of the settings. The empty document from Clear stays in place.
  if (doc->intSubset || doc->extSubset) {
    xmlFreeDoc(doc);
    pError = "Document type declarations are not allowed.";
    return false;
  }
  xmlFreeDoc(fDoc);
  fDoc = doc;
  return true;
}

bool TXMLDocument::LoadFromBytes(std::string_view pBytes, std::string& pError) {
  // Too large an input goes straight to Parse for its size error, without first being examined and
  // converted.
  if (pBytes.size() > MaxXMLFileSize) return Parse(pBytes, false, pError);
  size_t preamble = 0;
  // The first 4096 bytes are enough to find a byte order mark; preamble receives its length, and
  // zero means there was none.
  const TTextEncoding& enc = DetectEncoding(pBytes.substr(0, 4096), false, preamble);
  if (preamble == 0) {
    // Without a mark: a declared encoding is the parser's business; undeclared bytes that are
    // no UTF-8 are read as the ANSI code page.
    bool declared = pBytes.substr(0, 5) == "<?xml" && pBytes.substr(0, pBytes.find("?>")).find("encoding") !=
                                                          std::string_view::npos;
    if (declared || IsValidUtf8(pBytes)) return Parse(pBytes, false, pError);
    return Parse(TTextEncoding::ANSI().GetString(pBytes), true, pError);
  }
  // The mark decides over the declaration: the bytes behind it are converted to UTF-8 and the
  // parser is told to ignore the declared encoding.
  return Parse(enc.GetString(pBytes.substr(preamble)), true, pError);
}

bool TXMLDocument::LoadFromText(std::string_view pUtf8Text, std::string& pError) {
  return Parse(pUtf8Text, true, pError);
}

// The buffer is allocated by libxml2 and must be released with xmlFree after copying. If the dump
// produced nothing, the result is an empty string.
std::string TXMLDocument::ToText(bool pIndent) const {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(fDoc, &mem, &size, "UTF-8", pIndent ? 1 : 0);
  std::string s = mem ? std::string(C(mem), static_cast<size_t>(size)) : std::string();
  xmlFree(mem);
  return s;
}

// Serializes one node with its subtree and without the XML declaration. The const_cast is there
// because xmlNodeDump takes a non-const pointer.
std::string TXMLDocument::NodeToText(const TXMLNode* pNode, bool pIndent) {
  if (!pNode) return {};
  xmlBufferPtr buf = xmlBufferCreate();
  xmlNodeDump(buf, pNode->doc, const_cast<TXMLNode*>(pNode), 0, pIndent ? 1 : 0);
  std::string s(C(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return s;
}

// ---- DOM values -------------------------------------------------------------------------------

bool TKIVXMLDomElement::NameIs(const TXMLNode* pNode, std::string_view pName) {
  return pNode && pNode->name && SameText(C(pNode->name), pName);
}

std::string TKIVXMLDomElement::NodeName(const TXMLNode* pNode) {
  return (pNode && pNode->name) ? std::string(C(pNode->name)) : std::string();
}

// Returns the first child element with this name. An empty name means the node itself, which lets
// the read and write functions address the current node's own text. A missing child is created
// only when asked for and when a document is given; the name must then be a valid element name, or
// CreateElement throws.
TXMLNode* TKIVXMLDomElement::GetSubNode(std::string_view pNodeName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                        bool pCreateSubNodeIfNotExists) {
  if (!pXMLNode) return nullptr;
  if (pNodeName.empty()) return pXMLNode;
  for (TXMLNode* c = pXMLNode->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && NameIs(c, pNodeName)) return c;
  if (!pCreateSubNodeIfNotExists || !pXMLDocument) return nullptr;
  TXMLNode* n = pXMLDocument->CreateElement(pNodeName);
  return xmlAddChild(pXMLNode, n);
}

bool TKIVXMLDomElement::SubNodeExists(std::string_view pNodeName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument) {
  return GetSubNode(pNodeName, pXMLNode, pXMLDocument, false) != nullptr;
}

// Collects the text of the node and everything below it, so text and CDATA sections read alike,
// and undoes the encoding that SetNodeText applied.
std::string TKIVXMLDomElement::NodeText(const TXMLNode* pNode) {
  if (!pNode) return {};
  xmlChar* content = xmlNodeGetContent(pNode);
  std::string s = content ? std::string(C(content)) : std::string();
  xmlFree(content);
  return DecodeXmlText(s);
}

void TKIVXMLDomElement::RemoveChildNodes(TXMLNode* pNode) {
  if (!pNode) return;
  // The last child is fetched anew on each turn, because freeing a node makes its sibling links
  // unusable. Unlinking must come before freeing so that the parent does not keep a pointer to it.
  // Attributes are not children and stay.
  while (TXMLNode* last = pNode->last) {
    xmlUnlinkNode(last);
    xmlFreeNode(last);
  }
}

// Replaces the whole content of the node, nested elements included. An empty value leaves the
// element without children.
void TKIVXMLDomElement::SetNodeText(TXMLNode* pNode, TXMLDocument* pXMLDocument, std::string_view pValue,
                                    bool pUseCDATA) {
  if (!pNode) return;
  // Encoded into a copy before the old children go, so the node keeps its content if this step
  // throws.
  std::string text = EncodeXmlText(pValue);
  RemoveChildNodes(pNode);
  if (text.empty()) return;
  // Both constructors take raw text, and markup characters are escaped when the tree is
  // serialized. Escaping here as well would store a doubled "&amp;amp;".
  TXMLNode* child = pUseCDATA ? xmlNewCDataBlock(pXMLDocument->Doc(), X(text.c_str()), static_cast<int>(text.size()))
                              : xmlNewDocTextLen(pXMLDocument->Doc(), X(text.c_str()), static_cast<int>(text.size()));
  xmlAddChild(pNode, child);
}

// Leaves pValue untouched when the attribute is missing, so a caller can preset a default; an
// attribute that exists but is empty sets it to an empty string and returns true.
bool TKIVXMLDomElement::ReadAttribute(const TXMLNode* pNode, std::string_view pName, std::string& pValue) {
  if (!pNode) return false;
  for (xmlAttr* a = pNode->properties; a; a = a->next)
    if (a->name && SameText(C(a->name), pName)) {
      // An attribute shares the leading fields of a general node in libxml2, which makes this cast
      // valid. The returned string is a copy and must be freed.
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      pValue = v ? DecodeXmlText(C(v)) : std::string();
      xmlFree(v);
      return true;
    }
  return false;
}

void TKIVXMLDomElement::SetAttribute(TXMLNode* pNode, std::string_view pName, std::string_view pValue) {
  if (!pNode) return;
  std::string value = EncodeXmlText(pValue);
  for (xmlAttr* a = pNode->properties; a; a = a->next)
    if (a->name && SameText(C(a->name), pName)) {
      // Uses the spelling already in the document, so an attribute found through SameText is
      // updated instead of being added again under a second spelling.
      xmlSetProp(pNode, a->name, X(value.c_str()));
      return;
    }
  std::string name(pName);
  if (xmlValidateName(X(name.c_str()), 0) != 0)
    throw EInvalidArgumentValue("pName", name, "The name is no valid XML attribute name.");
  xmlSetProp(pNode, X(name.c_str()), X(value.c_str()));
}

// Searches from the end, so of several children with the same name the newest, if they were
// appended in order, is removed.
bool TKIVXMLDomElement::RemoveLastChild(TXMLNode* pNode, std::string_view pName) {
  if (!pNode) return false;
  for (TXMLNode* c = pNode->last; c; c = c->prev)
    if (c->type == XML_ELEMENT_NODE && NameIs(c, pName)) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
      return true;
    }
  return false;
}

// Sets pValue only on success; a number too large for 64 bits counts as a failure and is not
// clamped.
bool TryXMLTextToInt64(std::string_view pText, int64_t& pValue) {
  bool overflow = false;
  int64_t v = 0;
  if (!TryTextToInt64(TrimBlanks(pText), v, overflow) || overflow) return false;
  pValue = v;
  return true;
}

// Tries the two words first, then a whole number, then a floating point number, where anything but
// zero means true: "-1" gives true and "0" gives false. On failure pValue is unchanged.
bool TryXMLTextToBool(std::string_view pText, bool& pValue) {
  std::string s = TrimBlanks(pText);
  if (SameText(s, "True")) {
    pValue = true;
    return true;
  }
  if (SameText(s, "False")) {
    pValue = false;
    return true;
  }
  int64_t i = 0;
  if (TryXMLTextToInt64(s, i)) {
    pValue = i != 0;
    return true;
  }
  double d = 0;
  if (TryOptionTextToFloat(s, d)) {
    pValue = d != 0;
    return true;
  }
  return false;
}

namespace {
[[noreturn]] void RaiseConvert(const std::string& pText, const char* pKind) {
  throw EConvertError("'" + pText + "' is not a valid " + pKind + " value");
}
} // namespace

// A missing element yields false and an empty string, while an empty element yields true and an
// empty string; the typed readers rely on this difference to decide on their defaults.
bool TKIVXMLDomElement::ReadString(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                   std::string& pValue) {
  TXMLNode* n = GetSubNode(pVarName, pXMLNode, pXMLDocument, false);
  pValue = n ? NodeText(n) : std::string();
  return n != nullptr;
}

// A missing element gives the default and false. An element that exists but holds no boolean
// raises an exception instead, so a damaged value is not silently replaced by the default. The
// other typed readers follow the same rule.
bool TKIVXMLDomElement::ReadBool(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                 bool& pValue, bool pDefaultValue) {
  std::string s;
  pValue = pDefaultValue;
  if (!ReadString(pVarName, pXMLNode, pXMLDocument, s)) return false;
  if (!TryXMLTextToBool(s, pValue)) RaiseConvert(s, "boolean");
  return true;
}

bool TKIVXMLDomElement::ReadInteger(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                    int32_t& pValue, int32_t pDefaultValue) {
  std::string s;
  pValue = pDefaultValue;
  if (!ReadString(pVarName, pXMLNode, pXMLDocument, s)) return false;
  int64_t v = 0;
  // Values above INT32_MAX are accepted up to UINT32_MAX only when the text carries a hexadecimal
  // marker, since such notation describes a bit pattern. Hexadecimal FFFFFFFF therefore passes,
  // while decimal 4294967295 raises the error.
  if (!TryXMLTextToInt64(s, v) || v < INT32_MIN || v > UINT32_MAX || (v > INT32_MAX && s.find_first_of("$xX") == std::string::npos))
    RaiseConvert(s, "integer");
  // Keeps the low 32 bits: 4294967295 becomes -1, and -5 passes through 4294967291 and comes back
  // as -5.
  pValue = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool TKIVXMLDomElement::ReadInt64(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                  int64_t& pValue, int64_t pDefaultValue) {
  std::string s;
  pValue = pDefaultValue;
  if (!ReadString(pVarName, pXMLNode, pXMLDocument, s)) return false;
  if (!TryXMLTextToInt64(s, pValue)) RaiseConvert(s, "integer");
  return true;
}

bool TKIVXMLDomElement::ReadFloat(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                  double& pValue, double pDefaultValue) {
  std::string s;
  pValue = pDefaultValue;
  if (!ReadString(pVarName, pXMLNode, pXMLDocument, s)) return false;
  if (!TryOptionTextToFloat(s, pValue)) RaiseConvert(s, "floating point");
  return true;
}

// Accepts two layouts: a single DelimitedText child with entries separated by semicolons, or one
// child per entry, named Item or starting with String. The list is emptied first, and false means
// that no entry was found.
bool TKIVXMLDomElement::ReadStrings(std::vector<std::string>& pStrings, TXMLNode* pXMLNode,
                                    TXMLDocument* pXMLDocument) {
  pStrings.clear();
  if (!pXMLNode) return false;
  if (TXMLNode* delimited = GetSubNode("DelimitedText", pXMLNode, pXMLDocument, false)) {
    pStrings = ParseDelimitedText(NodeText(delimited), ';', '"');
    return true;
  }
  TXMLNode* child = pXMLNode->children;
  while (child && child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) child = child->next;
  // The first child that is not blank text must be an element; otherwise the node is treated as
  // holding something other than a list.
  if (!child || child->type != XML_ELEMENT_NODE) return false;
  bool added = false;
  for (; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    std::string name = NodeName(child);
    if (name == "Item" || name.rfind("String", 0) == 0) {
      pStrings.push_back(NodeText(child));
      added = true;
    }
  }
  return added;
}

// Creates the element if it is missing and overwrites it if it exists, so writing twice leaves a
// single element. The typed writers all end here.
void TKIVXMLDomElement::WriteString(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                    std::string_view pValue, bool pUseCDATA) {
  SetNodeText(GetSubNode(pVarName, pXMLNode, pXMLDocument, true), pXMLDocument, pValue, pUseCDATA);
}

void TKIVXMLDomElement::WriteBool(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                  bool pValue) {
  WriteString(pVarName, pXMLNode, pXMLDocument, pValue ? "True" : "False", false);
}

void TKIVXMLDomElement::WriteInteger(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                     int32_t pValue) {
  WriteString(pVarName, pXMLNode, pXMLDocument, std::to_string(pValue), false);
}

void TKIVXMLDomElement::WriteInt64(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                   int64_t pValue) {
  WriteString(pVarName, pXMLNode, pXMLDocument, std::to_string(pValue), false);
}

void TKIVXMLDomElement::WriteFloat(std::string_view pVarName, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                   double pValue) {
  WriteString(pVarName, pXMLNode, pXMLDocument, FloatToOptionText(pValue), false);
}

Ref<TXMLDocument> TKIVXMLDomElement::CreateDOMDocument() { return Make<TXMLDocument>(); }

// Reports a failure to the user and returns null, so callers have to test the result.
Ref<TXMLDocument> TKIVXMLDomElement::CreateDOMDocumentSecure() {
  try {
    return CreateDOMDocument();
  } catch (const std::exception& e) {
    ReportSettingsEvent(TSettingsReportKind::srkUserError, e.what());
    return nullptr;
  }
}

// A text that cannot be parsed gives an empty document, not null, because Parse clears the tree
// first and the error text is not passed on. Callers can tell by a null Root.
Ref<TXMLDocument> TKIVXMLDomElement::GetXMLDocumentByXMLString(std::string_view pXMLRaw) {
  Ref<TXMLDocument> doc = CreateDOMDocumentSecure();
  std::string error;
  if (doc) doc->LoadFromText(pXMLRaw, error);
  return doc;
}

// ---- The older object scheme ------------------------------------------------------------------

namespace {

// Follows a path of element names separated by backslashes: "Main\Sub" leads to the child Sub of
// the child Main. Empty parts are skipped, so doubled or trailing backslashes do no harm. Without
// pCreate the walk ends with null at the first missing level.
TXMLNode* ObjectNode(TXMLNode* pNode, TXMLDocument* pDoc, const std::string& pPrefix, bool pCreate) {
  TXMLNode* node = pNode;
  if (pPrefix.empty()) return node;
  size_t start = 0;
  while (node && start <= pPrefix.size()) {
    size_t end = pPrefix.find('\\', start);
    std::string part = pPrefix.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) node = TKIVXMLDomElement::GetSubNode(part, node, pDoc, pCreate);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return node;
}

// Writes the class name and then each readable, stored property as a child element named after it,
// recursing into nested objects and collections. No visited objects are remembered, so the object
// graph must be free of cycles.
void WriteObjectAt(IInterface* pObject, TXMLNode* pNode, TXMLDocument* pDoc) {
  using D = TKIVXMLDomElement;
  D::SetAttribute(pNode, "Type", RttiClassNameOf(pObject));
  const TRttiClass* cls = TRttiRegistry::FindClassOf(pObject);
  if (!cls) return;
  for (const TRttiProperty* p : cls->GetProperties()) {
    if (!p->IsReadable() || !p->IsStored(pObject)) continue;
    const std::string& name = p->Name();
    TValue v = p->GetValue(pObject);
    switch (v.Kind()) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkSet:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
      // These kinds are stored as signed 32-bit numbers; a set using its top bit appears negative
      // in the file, and ReadObjectAt reverses this.
      D::WriteInteger(name, pNode, pDoc, static_cast<int32_t>(v.AsOrdinal()));
      break;
    case TTypeKind::tkEnumeration:
      if (TRTTI::PropertyIsBoolean(p))
        D::WriteBool(name, pNode, pDoc, v.AsBoolean());
      else
        D::WriteInteger(name, pNode, pDoc, static_cast<int32_t>(v.AsOrdinal()));
      break;
    case TTypeKind::tkFloat:
      D::WriteFloat(name, pNode, pDoc, v.AsExtended());
      break;
    case TTypeKind::tkString:
      D::WriteString(name, pNode, pDoc, v.AsString(), false);
      break;
    case TTypeKind::tkInt64:
      D::WriteInt64(name, pNode, pDoc, v.AsOrdinal());
      break;
    case TTypeKind::tkStringList: {
      TXMLNode* list = D::GetSubNode(name, pNode, pDoc, true);
      D::SetAttribute(list, "Type", "TStringList");
      // Old entries are removed first, or a list that became shorter would keep its former tail.
      // The Type attribute set just before survives, as only children are removed.
      D::RemoveChildNodes(list);
      for (size_t i = 0; i < v.Elements().size(); ++i)
        D::WriteString("String" + std::to_string(i), list, pDoc, v.Elements()[i].AsString(), false);
      break;
    }
    case TTypeKind::tkCollection: {
      TXMLNode* list = D::GetSubNode(name, pNode, pDoc, true);
      D::SetAttribute(list, "Type", v.TypeInfo()->CollectionClassName);
      D::RemoveChildNodes(list);
      for (size_t i = 0; i < v.Elements().size(); ++i)
        if (IInterface* item = v.Elements()[i].AsInterface().Get())
          WriteObjectAt(item, D::GetSubNode("CollectionItem" + std::to_string(i), list, pDoc, true), pDoc);
      break;
    }
    case TTypeKind::tkClass:
      if (IInterface* o = v.AsInterface().Get()) WriteObjectAt(o, D::GetSubNode(name, pNode, pDoc, true), pDoc);
      break;
    default:
      break;
    }
  }
}

// Counterpart of WriteObjectAt, driven by the object's properties and not by the file: unknown
// elements are ignored, and a property without an element keeps its value. Subnodes are looked up
// without creating them, so reading does not change the tree.
void ReadObjectAt(IInterface* pObject, TXMLNode* pNode, TXMLDocument* pDoc, bool pClear) {
  using D = TKIVXMLDomElement;
  const TRttiClass* cls = TRttiRegistry::FindClassOf(pObject);
  if (!cls) return;
  for (const TRttiProperty* p : cls->GetProperties()) {
    if (!p->IsReadable()) continue;
    const std::string& name = p->Name();
    const TRttiType* type = p->PropertyType();
    bool settable = p->IsWritable() && p->IsStored(pObject);
    switch (type->Kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet: {
      // Sets need only be writable, whereas the other ordinal kinds must also count as stored on
      // the target object.
      if (!(type->Kind == TTypeKind::tkSet ? p->IsWritable() : settable)) break;
      if (TRTTI::PropertyIsBoolean(p)) {
        bool b = false;
        if (D::ReadBool(name, pNode, pDoc, b, false)) p->SetValue(pObject, TValue(type, static_cast<int64_t>(b)));
      } else {
        int32_t i = 0;
        if (D::ReadInteger(name, pNode, pDoc, i, 0)) {
          // A set is widened without its sign: -2147483647 in the file becomes 2147483649, so just
          // bits 0 and 31 are set. Plain sign extension would also set bits 32 to 63.
          int64_t ordinal = type->Kind == TTypeKind::tkSet ? static_cast<int64_t>(static_cast<uint32_t>(i)) : i;
          p->SetValue(pObject, TValue(type, ordinal));
        }
      }
      break;
    }
    case TTypeKind::tkFloat: {
      double d = 0;
      if (settable && D::ReadFloat(name, pNode, pDoc, d, 0)) p->SetValue(pObject, TValue(type, d));
      break;
    }
    case TTypeKind::tkInt64: {
      int64_t i = 0;
      if (settable && D::ReadInt64(name, pNode, pDoc, i, 0)) p->SetValue(pObject, TValue(type, i));
      break;
    }
    case TTypeKind::tkString: {
      std::string s;
      if (p->IsWritable() && D::ReadString(name, pNode, pDoc, s)) p->SetValue(pObject, TValue(type, s));
      break;
    }
    case TTypeKind::tkStringList: {
      TXMLNode* list = D::GetSubNode(name, pNode, pDoc, false);
      // Falls back to a list element under this fixed name when none carries the property's name.
      if (!list) list = D::GetSubNode("TTntStringList", pNode, pDoc, false);
      std::vector<std::string> strings;
      if (list && p->IsWritable() && D::ReadStrings(strings, list, pDoc)) {
        TValue::TElements items;
        for (auto& s : strings) items.push_back(TValue::From(s));
        p->SetValue(pObject, TValue(type, std::move(items)));
      }
      break;
    }
    case TTypeKind::tkCollection: {
      TXMLNode* list = D::GetSubNode(name, pNode, pDoc, false);
      if (!list || !p->IsWritable()) break;
      // With pClear the list starts empty and all items are built from the file; otherwise
      // existing items are updated in place by index and further ones are appended. A missing list
      // element leaves the collection alone in both cases.
      TValue::TElements items = pClear ? TValue::TElements{} : p->GetValue(pObject).Elements();
      for (size_t i = 0;; ++i) {
        TXMLNode* itemNode = D::GetSubNode("CollectionItem" + std::to_string(i), list, pDoc, false);
        // Ends at the first index that has neither an element nor an existing item; an existing
        // item without an element is kept as it is.
        if (!itemNode && i >= items.size()) break;
        if (!itemNode) continue;
        if (i < items.size()) {
          if (IInterface* item = items[i].AsInterface().Get()) ReadObjectAt(item, itemNode, pDoc, pClear);
          continue;
        }
        const TRttiType* itemType = type->ElementType;
        std::string className;
        const TRttiClass* itemClass = nullptr;
        if (D::ReadAttribute(itemNode, "Type", className)) {
          // The class named in the file wins, so a collection can hold derived classes. An unknown
          // class or one that cannot be created causes the element to be skipped; without a Type
          // attribute, the declared element type is used.
          itemClass = TRttiRegistry::FindClassByName(className);
          if (!itemClass || !itemClass->IsCreatable()) continue;
        } else {
          itemClass = itemType->GetClass();
          if (!itemClass || !itemClass->IsCreatable()) continue;
        }
        Ref<IInterface> item = TRTTI::CreateInstance(itemClass);
        // The class name came from the file, so the new object is checked against the collection's
        // element type before it is filled and added.
        if (!itemType->IsInstanceOf(item.Get())) continue;
        ReadObjectAt(item.Get(), itemNode, pDoc, pClear);
        items.push_back(TValue(itemType, item));
      }
      p->SetValue(pObject, TValue(type, std::move(items)));
      break;
    }
    case TTypeKind::tkClass: {
      // A nested object is filled in place and not created here, so the owner must already have
      // built it; a null reference is skipped.
      IInterface* o = p->GetValue(pObject).AsInterface().Get();
      TXMLNode* child = D::GetSubNode(name, pNode, pDoc, false);
      if (o && child && p->IsStored(pObject)) ReadObjectAt(o, child, pDoc, pClear);
      break;
    }
    default:
      break;
    }
  }
}

} // namespace

// Creates the levels of pPrefix as needed, whereas ReadObject below looks them up without creating
// and does nothing if one is missing.
void TKIVXMLDomElement::WriteObject(IInterface* pObject, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                    const std::string& pPrefix) {
  if (!pObject) return;
  if (TXMLNode* node = ObjectNode(pXMLNode, pXMLDocument, pPrefix, true)) WriteObjectAt(pObject, node, pXMLDocument);
}

void TKIVXMLDomElement::ReadObject(IInterface* pObject, TXMLNode* pXMLNode, TXMLDocument* pXMLDocument,
                                   const std::string& pPrefix, bool pClearCollectionsOnReading) {
  if (!pObject) return;
  if (TXMLNode* node = ObjectNode(pXMLNode, pXMLDocument, pPrefix, false))
    ReadObjectAt(pObject, node, pXMLDocument, pClearCollectionsOnReading);
}

// ---- File functions ---------------------------------------------------------------------------

Ref<TXMLDocument> TXMLUtils::ReadXMLDocumentFromFile(const std::string& pFileName, bool pCheckExist) {
  bool exists = FileExists(pFileName);
  if (pCheckExist && !exists) return nullptr;
  Ref<TXMLDocument> doc = Make<TXMLDocument>();
  std::string bytes = exists ? settings_files::ReadWholeFile(pFileName, MaxXMLFileSize) : std::string();
  if (bytes.empty()) return doc;
  std::string error;
  if (!doc->LoadFromBytes(bytes, error)) {
    if (IsSettingsDebugMode()) throw EConvertError(error);
    return nullptr;
  }
  return doc;
}

// Creates the folder if necessary and saves the document indented. Operating system errors are
// logged and become false, except in debug mode, where they are raised again with the path added
// and the error code kept.
bool TXMLUtils::WriteXMLDocumentToFile(TXMLDocument* pXMLDocument, const std::string& pFileName) {
  if (!pXMLDocument || pFileName.empty()) return false;
  std::string folder = settings_files::ExtractFilePath(pFileName);
  try {
    if (!folder.empty()) CreateFolderPath(folder);
  } catch (const EOSError& e) {
    LogSettingsDebug(Format("EOSError when trying to force directory \"%s\" to save XML document to. Error: %s",
                            {folder, e.Message()}));
    if (IsSettingsDebugMode())
      throw EOSError(e.Message() + Format(" (Directory: \"%s\")", {folder}), e.ErrorCode);
    return false;
  }
  try {
    settings_files::WriteFileAtomically(pFileName, pXMLDocument->ToText(true));
    return true;
  } catch (const EOSError& e) {
    LogSettingsDebug(Format("EOleException when saving XML document \"%s\". Error: %s", {pFileName, e.Message()}));
    if (IsSettingsDebugMode()) throw EOSError(e.Message() + Format(" (File: \"%s\")", {pFileName}), e.ErrorCode);
    return false;
  }
}

// Tests by parsing the complete file, so the rules of Parse apply and a file with a DOCTYPE counts
// as invalid.
bool TXMLUtils::IsValidXMLFile(const std::string& pXmlFile) {
  if (!FileExists(pXmlFile)) return false;
  try {
    TXMLDocument doc;
    std::string error;
    return doc.LoadFromBytes(settings_files::ReadWholeFile(pXmlFile, MaxXMLFileSize), error);
  } catch (const std::exception& e) {
    LogSettingsMessageError(e.what());
    return false;
  }
}

// pTagName is a path from the root with levels separated by dots, such as Config.Main.Title. At
// each level the first element of that exact name is taken and there is no going back: if the
// first Main has no Title, the result is false even when a second Main has one.
bool TXMLUtils::ReplaceTagContent(const std::string& pXMLFile, const std::string& pTagName,
                                  const std::string& pNewTagContent) {
  TXMLDocument doc;
  std::string error;
  try {
    if (!doc.LoadFromBytes(settings_files::ReadWholeFile(pXMLFile, MaxXMLFileSize), error)) return false;
  } catch (const std::exception&) {
    return false;
  }
  TXMLNode* list = doc.Doc()->children;
  TXMLNode* found = nullptr;
  for (const std::string& level : ParseDelimitedText(pTagName, '.', '"')) {
    found = nullptr;
    for (TXMLNode* n = list; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE && TKIVXMLDomElement::NodeName(n) == level) {
        found = n;
        break;
      }
    if (!found) return false;
    list = found->children;
  }
  // Reached with null when the path contained no level at all.
  if (!found) return false;
  TKIVXMLDomElement::SetNodeText(found, &doc, pNewTagContent, false);
  try {
    // Written without indentation; since the parser dropped blank text between elements, the saved
    // file may be laid out differently from the one that was read.
    settings_files::WriteFileAtomically(pXMLFile, doc.ToText(false));
  } catch (const EOSError&) {
    return false;
  }
  return true;
}

std::string TXMLUtils::ConvertToNumericCharacterReference(std::string_view pString) {
  std::string out;
  for (char16_t u : Utf8ToUtf16(pString)) {
    if (u < 128)
      out += static_cast<char>(u);
    else
      out += "&#" + std::to_string(static_cast<unsigned>(u)) + ";";
  }
  return out;
}

// Compares the name exactly and returns the first match. An attribute that is present but empty
// returns its empty value, not the default.
std::string TXMLUtils::GetValueFromAttributeByQName(const TXMLSAXAttributes& pAttributes,
                                                    std::string_view pAttributeName, const std::string& pDefaultValue) {
  for (const auto& [name, value] : pAttributes)
    if (name == pAttributeName) return value;
  return pDefaultValue;
}

namespace {

bool IsHex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The hexadecimal references that name characters XML cannot hold: &#x0;-&#x8;, &#xB;, &#xC;,
// &#xE;, &#xF;, &#x11;-&#x19;, surrogates, &#xFFFE;, &#xFFFF; and six-digit ones from 110000.
size_t InvalidReferenceLength(std::string_view s, size_t i) {
  // Five characters is the shortest complete reference, as in "&#x0;". The subtraction is
  // unsigned, so i must not exceed the size of the text.
  if (s.size() - i < 5 || s[i] != '&' || s[i + 1] != '#' || (s[i + 2] != 'x' && s[i + 2] != 'X')) return 0;
  size_t end = i + 3;
  while (end < s.size() && IsHex(s[end])) ++end;
  if (end >= s.size() || s[end] != ';') return 0;
  std::string digits = UpperCaseText(s.substr(i + 3, end - i - 3));
  bool bad = false;
  if (digits.size() == 1)
    bad = std::string_view("012345678BCEF").find(digits[0]) != std::string_view::npos;
  else if (digits.size() == 2)
    bad = digits[0] == '1' && digits[1] >= '1' && digits[1] <= '9';
  else if (digits.size() == 4)
    bad = (digits[0] == 'D' && std::string_view("89ABCDEF").find(digits[1]) != std::string_view::npos) ||
          digits == "FFFE" || digits == "FFFF";
  else if (digits.size() == 6)
    bad = digits[0] != '0' && digits[1] != '0';
  // The length includes the ampersand and the semicolon, so the caller can skip the whole
  // reference: "&#xB;" returns 5. Zero means there is nothing to remove.
  return bad ? end - i + 1 : 0;
}

// Copies the text without references to forbidden characters, raw control characters other than
// tab and line breaks, and the characters U+FFFE and U+FFFF.
std::string FilterText(std::string_view pText) {
  std::string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    if (size_t ref = InvalidReferenceLength(pText, i)) {
      i += ref;
      continue;
    }
    auto c = static_cast<unsigned char>(pText[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    // U+FFFE and U+FFFF are the byte sequences EF BF BE and EF BF BF; the length test keeps the
    // look-ahead inside the text.
    if (c == 0xEF && i + 2 < pText.size() && static_cast<unsigned char>(pText[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(pText[i + 2]) == 0xBE || static_cast<unsigned char>(pText[i + 2]) == 0xBF)) {
      i += 3;
      continue;
    }
    out += pText[i++];
  }
  return out;
}

} // namespace

// Filters markup and text but copies CDATA contents unchanged, because a reference there is
// literal text. For "a<![CDATA[b]]>c" the pieces are a, b and c; a and c are filtered, and the
// marks are put back around b. The counting relies on opening and closing marks alternating.
std::string TXMLUtils::FilterInvalidChars(std::string_view pXMLString) {
  // Split at every "<![CDATA[" and "]]>": odd pieces are CDATA contents.
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i < pXMLString.size();) {
    if (pXMLString.compare(i, 9, "<![CDATA[") == 0) {
      pieces.push_back(pXMLString.substr(start, i - start));
      i += 9;
      start = i;
    } else if (pXMLString.compare(i, 3, "]]>") == 0) {
      pieces.push_back(pXMLString.substr(start, i - start));
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The rest behind the last mark is added even when empty, so a text ending in a CDATA section
  // gets its closing mark back in the loop below.
  pieces.push_back(pXMLString.substr(start));
  std::string out;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k % 2 == 1) {
      out += "<![CDATA[";
      out.append(pieces[k]);
    } else {
      if (k > 0) out += "]]>";
      out += FilterText(pieces[k]);
    }
  }
  return out;
}

} // namespace kiv
