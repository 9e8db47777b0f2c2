/*
 * Turns the bytes of plain text, HTML, Office Open XML, OpenDocument and PDF files into an ordered
 * list of chunks, each a piece of text or a property value. A caller loads a filter from a stream
 * or a file, calls Init, then steps with GetChunk and drains each chunk through GetText or
 * GetValue. Init hands the loaded bytes to the format's Extract, which does the parsing in one go;
 * the later calls only move a cursor over the finished chunks. ExtractContent runs the same
 * Extract without that cursor. The XML formats share libxml2 helpers and a paragraph collector,
 * PDF goes through a separately loaded module, and registration ties file extensions to factories.
 */
#include "expressions/Kiv.TextExtractors.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/pdf/Kiv.PdfText.Module.h"
#include "lib/io/Kiv.SharedLibrary.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "shell/namespace/Kiv.Shell.BOM.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/core/Kiv.SysUtils.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace kiv {

namespace {

// Parts of a package larger than this are refused (a small zip can inflate without bound).
constexpr uint64_t kMaxPartSize = 256u * 1024 * 1024;

// ---- XML ----

struct TXmlDocFree {
  void operator()(xmlDoc* p) const noexcept { xmlFreeDoc(p); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocFree>;

// Never loads a DTD or anything from the network, and leaves entity references unexpanded.
TXmlDocPtr ParseXml(const std::string& pXml) {
  // libxml2 takes the length as an int, so a larger buffer is turned away before the cast could
  // make the length negative. Callers get null for this as well as for malformed XML.
  if (pXml.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  return TXmlDocPtr(xmlReadMemory(pXml.data(), static_cast<int>(pXml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// libxml2 keeps the namespace prefix apart from the node name, so "w:t" and "a:t" both come back
// as "t". That lets one walker serve Word and PowerPoint. The view points into the document and is
// valid only as long as the document lives.
std::string_view LocalName(const xmlNode* pNode) {
  return pNode->name ? std::string_view(reinterpret_cast<const char*>(pNode->name)) : std::string_view();
}

std::string NodeText(const xmlNode* pNode) {
  std::string text;
  // xmlNodeGetContent returns a newly allocated string holding the text of the node and its
  // descendants. The caller owns it and must release it with xmlFree.
  if (xmlChar* content = xmlNodeGetContent(pNode)) {
    text = reinterpret_cast<const char*>(content);
    xmlFree(content);
  }
  return text;
}

// Compares names without their namespace and takes the first match. An absent attribute and an
// empty one both give an empty string, so callers cannot tell them apart.
std::string Attribute(const xmlNode* pNode, const char* pLocalName) {
  for (const xmlAttr* a = pNode->properties; a; a = a->next)
    if (a->name && std::string_view(reinterpret_cast<const char*>(a->name)) == pLocalName)
      return NodeText(reinterpret_cast<const xmlNode*>(a));
  return {};
}

// Gathers paragraphs of text; a paragraph is closed when an element that ends one finishes.
class TParagraphs {
public:
  explicit TParagraphs(std::vector<TExtractedChunk>& pChunks) : fChunks(pChunks) {}
  void Append(std::string_view pText) { fText += pText; }
  void Close() {
    // Closing with nothing gathered adds no chunk, so walkers may close before and after an
    // element, and once more at the end, without producing blank paragraphs.
    if (fText.empty()) return;
    TExtractedChunk chunk;
    chunk.BreakType = TChunkBreakType::EndOfParagraph;
    chunk.Text = std::move(fText);
    fChunks.push_back(std::move(chunk));
    // A moved-from string has an unspecified value, so it is cleared before the next paragraph is
    // appended to it.
    fText.clear();
  }

private:
  // Held by reference: the caller's vector must outlive the collector and receives the chunks in
  // closing order.
  std::vector<TExtractedChunk>& fChunks;
  std::string fText;
};

void AddValue(std::vector<TExtractedChunk>& pChunks, const TShellColumnId& pProperty, std::string pValue) {
  // Missing properties arrive here as empty strings and are dropped, so callers need not test for
  // them.
  if (pValue.empty()) return;
  TExtractedChunk chunk;
  chunk.IsValue = true;
  chunk.Attribute = pProperty;
  chunk.Text = std::move(pValue);
  pChunks.push_back(std::move(chunk));
}

// The document properties of both package formats (Dublin Core and their own keywords).
void ExtractProperties(const std::string& pXml, std::vector<TExtractedChunk>& pChunks) {
  TXmlDocPtr doc = ParseXml(pXml);
  // Properties are optional: unreadable metadata is skipped and the text of the document is still
  // extracted. The text extractors raise an error in the same situation.
  if (!doc) return;
  std::map<std::string, std::string> found;
  std::function<void(const xmlNode*)> walk = [&](const xmlNode* pNode) {
    for (const xmlNode* n = pNode; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string name(LocalName(n));
      if (name == "title" || name == "subject" || name == "creator" || name == "initial-creator" ||
          name == "keywords" || name == "keyword") {
        std::string& value = found[name];
        // Repeated elements are joined in document order: two keyword elements "red" and "blue"
        // give "red; blue". The separator is left out while the value is still empty. A matched
        // element is not searched for further properties inside it.
        value += (value.empty() ? "" : "; ") + NodeText(n);
      } else {
        walk(n->children);
      }
    }
  };
  walk(xmlDocGetRootElement(doc.get()));
  AddValue(pChunks, TShellColumns::Title(), found["title"]);
  AddValue(pChunks, TShellColumns::Subject(), found["subject"]);
  // The initial creator stands in only when no creator was found; the two are never combined.
  // Looking up a name that is absent creates an empty entry, which AddValue then ignores.
  AddValue(pChunks, TShellColumns::Author(), found["creator"].empty() ? found["initial-creator"] : found["creator"]);
  AddValue(pChunks, TShellColumns::Keywords(), found["keywords"].empty() ? found["keyword"] : found["keywords"]);
}

// ---- Zip packages ----

class TZipPackage {
public:
  explicit TZipPackage(const std::string& pBytes) : fArchive(pBytes) {}

  bool IsOpen() const noexcept { return fArchive.IsOpen(); }
  bool Has(const std::string& pName) const { return fArchive.Has(pName); }
  std::vector<std::string> Names() const { return fArchive.Names(); }

  // The part's bytes; EConvertError when it is missing, too large or damaged.
  std::string Read(const std::string& pName) const {
    try {
      return fArchive.Read(pName, kMaxPartSize);
    } catch (const EOSError& e) {
      if (e.ErrorCode == 2) throw EConvertError("The package has no part " + pName + ".");
      if (e.ErrorCode == 223) throw EConvertError("The part " + pName + " is too large.");
      throw EConvertError("The part " + pName + " cannot be read.");
    }
  }

private:
  TZipBytesArchive fArchive;
};

// The parts "<folder><stem>N.xml" in the order of N.
std::vector<std::string> NumberedParts(const TZipPackage& pPackage, const std::string& pPrefix) {
  std::vector<std::pair<long, std::string>> parts;
  for (const std::string& name : pPackage.Names()) {
    // The shortest name accepted has one character between the prefix and ".xml", hence the 5. The
    // check also keeps the length computed for the substring below from wrapping around.
    if (name.rfind(pPrefix, 0) != 0 || name.size() < pPrefix.size() + 5 ||
        name.compare(name.size() - 4, 4, ".xml") != 0)
      continue;
    std::string number = name.substr(pPrefix.size(), name.size() - pPrefix.size() - 4);
    // At most nine digits are accepted, so std::stol cannot overflow. Names such as "slideA.xml"
    // are skipped.
    if (number.empty() || number.size() > 9 || !std::all_of(number.begin(), number.end(), ::isdigit)) continue;
    parts.emplace_back(std::stol(number), name);
  }
  // Pairs sort by number first, so slide2.xml comes before slide10.xml, which a sort by name would
  // reverse.
  std::sort(parts.begin(), parts.end());
  std::vector<std::string> names;
  for (auto& p : parts) names.push_back(std::move(p.second));
  return names;
}

// Word and PowerPoint text: runs of "t" inside paragraphs "p", with tabs and breaks.
void ExtractRunText(const std::string& pXml, std::vector<TExtractedChunk>& pChunks) {
  TXmlDocPtr doc = ParseXml(pXml);
  if (!doc) throw EConvertError("A part of the package is no XML.");
  TParagraphs text(pChunks);
  std::function<void(const xmlNode*)> walk = [&](const xmlNode* pNode) {
    for (const xmlNode* n = pNode; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string_view name = LocalName(n);
      // Only "t" elements contribute characters. Text nodes elsewhere are ignored, so indentation
      // between elements and the content of differently named elements stay out of the result.
      if (name == "t") {
        text.Append(NodeText(n));
      } else if (name == "tab") {
        text.Append("\t");
      } else if (name == "br" || name == "cr") {
        text.Append("\n");
      } else if (name == "p") {
        // Closing before the descent keeps a nested paragraph apart from the text around it. An
        // outer paragraph with "A", an inner paragraph "B" and then "C" gives three chunks: A, B,
        // C.
        text.Close();
        walk(n->children);
        text.Close();
      } else {
        walk(n->children);
      }
    }
  };
  walk(xmlDocGetRootElement(doc.get()));
  // Flushes text that stood outside a paragraph element.
  text.Close();
}

// Shared strings and the cells of the sheets; a cell that refers to a shared string is given by it.
void ExtractSpreadsheet(const TZipPackage& pPackage, std::vector<TExtractedChunk>& pChunks) {
  TParagraphs text(pChunks);
  // One walker handles both kinds of part: "si" entries in the shared strings and "c" cells in the
  // sheets. pInCell is true below either of them.
  std::function<void(const xmlNode*, bool)> strings = [&](const xmlNode* pNode, bool pInCell) {
    for (const xmlNode* n = pNode; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string_view name = LocalName(n);
      if (name == "rPh") continue; // phonetic hints repeat the text
      if (name == "t") {
        text.Append(NodeText(n));
      } else if (name == "si") {
        // A shared string may be split into several formatted runs, each with its own "t". They
        // are appended without a separator and closed together, so "Hel" and "lo" become one chunk
        // "Hello".
        strings(n->children, true);
        text.Close();
      } else if (name == "c") {
        std::string type = Attribute(n, "t");
        // The value of such a cell is an index into the shared strings, not text. The string
        // itself has already been emitted from the shared strings part, so a cell with type "s"
        // and value 5 adds nothing, while an untyped cell with value 5 adds "5".
        if (type == "s") continue;
        if (type == "inlineStr") {
          strings(n->children, true);
        } else {
          // Only direct "v" children are read, so the stored result of a formula cell is taken and
          // the formula is not.
          for (const xmlNode* v = n->children; v; v = v->next)
            if (v->type == XML_ELEMENT_NODE && LocalName(v) == "v") text.Append(NodeText(v));
        }
        text.Close();
      } else if (!pInCell || name != "v") {
        strings(n->children, pInCell);
      }
    }
  };
  std::vector<std::string> parts;
  // Shared strings go first, and a workbook without that part is accepted. The resulting chunks
  // therefore hold the shared strings followed by the other cell values, sheet by sheet, and not
  // the reading order of a sheet.
  if (pPackage.Has("xl/sharedStrings.xml")) parts.push_back("xl/sharedStrings.xml");
  for (std::string& sheet : NumberedParts(pPackage, "xl/worksheets/sheet")) parts.push_back(std::move(sheet));
  for (const std::string& part : parts) {
    TXmlDocPtr doc = ParseXml(pPackage.Read(part));
    if (!doc) throw EConvertError("A part of the package is no XML.");
    strings(xmlDocGetRootElement(doc.get()), false);
    text.Close();
  }
}

// OpenDocument text: the character data of paragraphs and headings, with its space elements.
void ExtractOpenDocumentText(const std::string& pXml, std::vector<TExtractedChunk>& pChunks) {
  TXmlDocPtr doc = ParseXml(pXml);
  if (!doc) throw EConvertError("The content of the document is no XML.");
  TParagraphs text(pChunks);
  std::function<void(const xmlNode*, bool)> walk = [&](const xmlNode* pNode, bool pInParagraph) {
    for (const xmlNode* n = pNode; n; n = n->next) {
      // Character data counts only inside a paragraph or heading. White space that merely formats
      // the XML between elements is passed over.
      if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && pInParagraph) {
        text.Append(NodeText(n));
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string_view name = LocalName(n);
      if (name == "p" || name == "h") {
        // Ends the text gathered so far, so a paragraph nested in another one, for instance in a
        // note, becomes a chunk of its own and the rest of the outer paragraph another.
        text.Close();
        walk(n->children, true);
        text.Close();
      } else if (name == "s" && pInParagraph) {
        std::string count = Attribute(n, "c");
        // The attribute gives the number of blanks, and one is meant when it is absent. The result
        // is held between 1 and 1000: "3" gives three blanks, "0" or unreadable text gives one,
        // and "5000" gives 1000, so a small attribute cannot demand a huge string.
        long spaces = count.empty() ? 1 : std::clamp(std::strtol(count.c_str(), nullptr, 10), 1L, 1000L);
        text.Append(std::string(static_cast<size_t>(spaces), ' '));
      } else if (name == "tab" && pInParagraph) {
        text.Append("\t");
      } else if (name == "line-break" && pInParagraph) {
        text.Append("\n");
      } else {
        // Spans, links, lists and tables have no rule of their own. Their children are walked with
        // the flag unchanged, so a span inside a paragraph still contributes its text.
        walk(n->children, pInParagraph);
      }
    }
  };
  walk(xmlDocGetRootElement(doc.get()), false);
  text.Close();
}

// ---- Plain text and HTML ----

std::string DecodeText(const std::string& pBytes) {
  // Receives the length of the byte order mark, which is cut off before decoding.
  int32_t preamble = 0;
  const TEncoding& encoding =
      TEncoding::GetBufferEncoding(reinterpret_cast<const uint8_t*>(pBytes.data()), pBytes.size(), preamble);
  std::string_view body = std::string_view(pBytes).substr(static_cast<size_t>(preamble));
  // The encodings are shared objects, so they are told apart by address. UTF-8 input is passed
  // through as it is; whatever is none of the three Unicode encodings is decoded as ANSI.
  if (&encoding == &TEncoding::Unicode()) return TTextEncoding::Unicode().GetString(body);
  if (&encoding == &TEncoding::BigEndianUnicode()) return TTextEncoding::BigEndianUnicode().GetString(body);
  if (&encoding == &TEncoding::UTF8()) return std::string(body);
  return TTextEncoding::ANSI().GetString(body);
}

bool IsHtmlBlock(std::string_view pName) {
  // Table cells and "br" are listed too, so "a<br>b" yields two chunks and neighbouring cells do
  // not run together. Inline elements must stay out, or a word with a bold part would be torn in
  // two.
  static const char* const kBlocks[] = {"p",       "div",      "br",      "li",      "tr",   "td",     "th",
                                        "h1",      "h2",       "h3",      "h4",      "h5",   "h6",     "table",
                                        "ul",      "ol",       "dl",      "dt",      "dd",   "pre",    "blockquote",
                                        "section", "article",  "header",  "footer",  "nav",  "aside",  "hr",
                                        "form",    "fieldset", "address", "caption", "main", "figure", "body"};
  for (const char* b : kBlocks)
    if (pName == b) return true;
  return false;
}

// Runs of white space become one blank, as a browser shows them.
void AppendCollapsed(std::string& pText, std::string_view pPiece) {
  for (char c : pPiece) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (space) {
      // The check looks at the text gathered so far, not just at this piece, so white space split
      // over two nodes still collapses: "a " followed by " b" gives "a b". Leading white space is
      // dropped because the text is then empty.
      if (!pText.empty() && pText.back() != ' ') pText += ' ';
    } else {
      pText += c;
    }
  }
}

TKivPdfReadText PdfTextReader() {
  // Initialised once, by the first caller, with other threads waiting for it. A failed load is
  // remembered as null, so it is logged once and not tried again until the process restarts.
  static const TKivPdfReadText reader = [] {
    TKivPdfReadText read = nullptr;
    // An installed copy takes its own module; the build's path serves the build tree only.
    const std::string installed = TSystem::GetModuleDir();
    // The directory and the file name are joined without a separator, so the directory has to end
    // in one.
    const std::string module = installed.empty() ? std::string(KIV_PDF_TEXT_MODULE) : installed + "libkiv_pdftext.so";
    std::string error = LoadEntryPoints(module.c_str(), {EntryPoint(read, KIV_PDF_READ_TEXT)});
    if (!error.empty()) {
      TDebug::Log("The text of PDF files cannot be read: " + error);
      // Callers test only the pointer, so it is reset whenever loading reported an error.
      read = nullptr;
    }
    return read;
  }();
  return reader;
}

} // namespace

// ---- TTextExtractorFilter ----

int32_t TTextExtractorFilter::Load(const Ref<IContentStream>& pStream) {
  // Cleared first, so a load that fails leaves the filter unloaded and Init refuses to work on
  // content from an earlier load.
  fLoaded = false;
  if (!pStream) return FilterResult::Failed;
  try {
    // The stream may have been read before it was handed over; extraction needs the content from
    // its first byte.
    pStream->Seek(0, TSeekOrigin::soBeginning);
    fContent = ReadStreamToEnd(*pStream, MaxContentSize);
    fLoaded = true;
    return FilterResult::OK;
  } catch (const Exception&) {
    return FilterResult::Failed;
  }
}

int32_t TTextExtractorFilter::Load(const std::string& pFileName) {
  fLoaded = false;
  try {
    fContent = settings_files::ReadWholeFile(pFileName, MaxContentSize);
    fLoaded = true;
    return FilterResult::OK;
  } catch (const Exception&) {
    return FilterResult::Failed;
  }
}

int32_t TTextExtractorFilter::Init() {
  if (!fLoaded) return FilterResult::Failed;
  // Resets the cursor along with the chunks, so a filter can be used again for another document
  // after a new Load.
  fChunks.clear();
  fCurrent = 0;
  fStarted = false;
  try {
    bool ok = Extract(fContent, fChunks);
    // The chunks hold all that later calls need, so the raw bytes are given back at once. clear
    // alone would keep the capacity. Another Init therefore needs a fresh Load.
    fContent.clear();
    fContent.shrink_to_fit();
    return ok ? FilterResult::OK : FilterResult::Failed;
  } catch (const std::exception&) {
    // An extractor may have added chunks before it threw; a failed document must not expose part
    // of its text.
    fChunks.clear();
    return FilterResult::Failed;
  }
}

// Works on the given bytes only and leaves the loaded content, the chunks and the cursor of this
// filter untouched. Where Init reports a failure code, a format mismatch is raised here as an
// exception.
std::vector<TExtractedChunk> TTextExtractorFilter::ExtractContent(const std::string& pContent) {
  std::vector<TExtractedChunk> chunks;
  if (!Extract(pContent, chunks)) throw EConvertError("The content is not of the filter's format.");
  return chunks;
}

int32_t TTextExtractorFilter::GetChunk(TStatChunk& pStat) {
  // The first call after Init must deliver chunk 0, so the cursor moves only from the second call
  // on. A caller may go on to the next chunk without having read the current one to its end.
  if (fStarted) ++fCurrent;
  fStarted = true;
  if (fCurrent >= fChunks.size()) return FilterResult::EndOfChunks;
  const TExtractedChunk& chunk = fChunks[fCurrent];
  // Both read positions belong to the current chunk and start afresh with each new one.
  fTextOffset = 0;
  fValueTaken = false;
  pStat = TStatChunk{};
  // Identifiers count from 1 in the order of the chunks.
  pStat.ChunkId = static_cast<uint32_t>(fCurrent + 1);
  pStat.BreakType = chunk.BreakType;
  pStat.Flags = chunk.IsValue ? ChunkFlags::Value : ChunkFlags::Text;
  pStat.Attribute = chunk.Attribute;
  return FilterResult::OK;
}

// Hands out the current chunk in pieces of at most about pMaxUnits UTF-16 units, continuing where
// the previous call stopped. OK means more follows, LastText comes together with the final piece,
// and a further call gives NoMoreText. Value chunks have no text here and must be read with
// GetValue.
int32_t TTextExtractorFilter::GetText(size_t pMaxUnits, std::string& pText) {
  pText.clear();
  if (!fStarted || fCurrent >= fChunks.size() || fChunks[fCurrent].IsValue) return FilterResult::NoMoreText;
  const std::string& text = fChunks[fCurrent].Text;
  if (fTextOffset >= text.size()) return FilterResult::NoMoreText;
  // Whole characters only, counted in UTF-16 units.
  size_t end = fTextOffset, units = 0;
  while (end < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[end]);
    // The lead byte gives the length of the UTF-8 sequence; a stray continuation byte counts as
    // one character.
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // Four-byte characters lie outside the basic plane and take a surrogate pair in UTF-16. With a
    // limit of 2, the text "a" plus an emoji is returned as "a" first, since 1 + 2 exceeds 2, and
    // the emoji follows on the next call.
    size_t need = len == 4 ? 2 : 1;
    if (units + need > pMaxUnits) break;
    units += need;
    // A sequence cut off at the end of the text must not carry the offset past it.
    end = std::min(text.size(), end + len);
  }
  // When not even the first character fits the limit, the offset still has to advance, or a caller
  // looping until the text is used up would never finish.
  if (end == fTextOffset) end = std::min(text.size(), fTextOffset + 1);
  pText.assign(text, fTextOffset, end - fTextOffset);
  fTextOffset = end;
  return fTextOffset >= text.size() ? FilterResult::LastText : FilterResult::OK;
}

// A value is delivered whole and once per chunk; a second call, or a call on a text chunk, gives
// NoMoreValues.
int32_t TTextExtractorFilter::GetValue(std::string& pValue) {
  pValue.clear();
  if (!fStarted || fCurrent >= fChunks.size() || !fChunks[fCurrent].IsValue || fValueTaken)
    return FilterResult::NoMoreValues;
  fValueTaken = true;
  pValue = fChunks[fCurrent].Text;
  return FilterResult::OK;
}

// ---- The extractors ----

bool TPlainTextFilter::Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) {
  TExtractedChunk chunk;
  chunk.Text = DecodeText(pContent);
  // An empty file is valid plain text: it gives no chunk, yet the extraction succeeds.
  if (!chunk.Text.empty()) pChunks.push_back(std::move(chunk));
  return true;
}

bool THtmlFilter::Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) {
  if (pContent.size() > static_cast<size_t>(INT32_MAX)) return false;
  std::string bytes = pContent;
  const char* encoding = nullptr;
  int32_t preamble = 0;
  const TEncoding& bom =
      TEncoding::GetBufferEncoding(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), preamble);
  if (&bom == &TEncoding::Unicode() || &bom == &TEncoding::BigEndianUnicode()) {
    // UTF-16 input is converted first and then announced as UTF-8, so that the parser does not go
    // by a charset the page declares for other bytes.
    bytes = DecodeText(bytes);
    // none
    encoding = "UTF-8";
  } else if (IsValidUtf8(bytes)) {
    encoding = "UTF-8";
  }
  // Without an encoding from the checks above, null is passed and libxml2 works it out from the
  // document itself. The recover option lets malformed markup still yield a tree.
  TXmlDocPtr doc(htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding,
                                HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  if (!doc) return false;
  std::string title;
  std::string paragraph;
  // Ends the current paragraph. One that holds only blanks leaves no chunk, so the many closes
  // around nested blocks cost nothing.
  auto close = [&] {
    while (!paragraph.empty() && paragraph.back() == ' ') paragraph.pop_back();
    if (!paragraph.empty()) {
      TExtractedChunk chunk;
      chunk.BreakType = TChunkBreakType::EndOfParagraph;
      chunk.Text = paragraph[0] == ' ' ? paragraph.substr(1) : paragraph;
      pChunks.push_back(std::move(chunk));
    }
    paragraph.clear();
  };
  std::function<void(const xmlNode*)> walk = [&](const xmlNode* pNode) {
    for (const xmlNode* n = pNode; n; n = n->next) {
      if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content) AppendCollapsed(paragraph, reinterpret_cast<const char*>(n->content));
        continue;
      }
      if (n->type != XML_ELEMENT_NODE) continue;
      std::string_view name = LocalName(n);
      // These subtrees hold code or content that is not part of the displayed text, so they are
      // skipped whole.
      if (name == "script" || name == "style" || name == "noscript" || name == "template") continue;
      if (name == "title") {
        // The first title with any text wins. It is kept out of the paragraphs and reported as a
        // property instead.
        if (title.empty()) AppendCollapsed(title, NodeText(n));
        continue;
      }
      bool block = IsHtmlBlock(name);
      // Closing on both sides separates a block from the text before and after it:
      // "one<div>two</div>three" gives three chunks.
      if (block) close();
      walk(n->children);
      if (block) close();
    }
  };
  walk(xmlDocGetRootElement(doc.get()));
  close();
  while (!title.empty() && title.back() == ' ') title.pop_back();
  if (!title.empty() && title[0] == ' ') title.erase(0, 1);
  if (!title.empty()) {
    AddValue(pChunks, TShellColumns::Title(), title);
    // The title is complete only after the walk, so it is appended last and then rotated to the
    // front: [p1, p2, title] becomes [title, p1, p2]. The title is not empty here, so AddValue did
    // add a chunk and the last element is the title.
    std::rotate(pChunks.begin(), pChunks.end() - 1, pChunks.end());
  }
  return true;
}

// The kind of document is decided by the main part found in the package, not by the file
// extension. Properties come first in the chunks, then the text. A zip without one of the three
// main parts is rejected.
bool TOfficeOpenXmlFilter::Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) {
  TZipPackage package(pContent);
  if (!package.IsOpen()) return false;
  if (package.Has("docProps/core.xml")) ExtractProperties(package.Read("docProps/core.xml"), pChunks);
  if (package.Has("word/document.xml")) {
    // Notes live in parts of their own and follow the body; a document without them is normal.
    for (const char* part : {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"})
      if (package.Has(part)) ExtractRunText(package.Read(part), pChunks);
    return true;
  }
  if (package.Has("xl/workbook.xml")) {
    ExtractSpreadsheet(package, pChunks);
    return true;
  }
  if (package.Has("ppt/presentation.xml")) {
    // Slides are taken in the order of the numbers in their part names.
    for (const std::string& slide : NumberedParts(package, "ppt/slides/slide"))
      ExtractRunText(package.Read(slide), pChunks);
    return true;
  }
  return false;
}

// Text, spreadsheet, presentation and drawing documents all keep their content in content.xml, so
// one walker covers them; without that part the package is refused.
bool TOpenDocumentFilter::Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) {
  TZipPackage package(pContent);
  if (!package.IsOpen() || !package.Has("content.xml")) return false;
  if (package.Has("meta.xml")) ExtractProperties(package.Read("meta.xml"), pChunks);
  ExtractOpenDocumentText(package.Read("content.xml"), pChunks);
  return true;
}

bool TPdfFilter::Extract(const std::string& pContent, std::vector<TExtractedChunk>& pChunks) {
  TKivPdfReadText read = PdfTextReader();
  if (!read) return false;
  // The module fills a local list that is moved to the caller only after success, so a document
  // that fails halfway leaves nothing behind.
  std::vector<TExtractedChunk> chunks;
  // The lambda captures nothing, so it can be passed as a plain function pointer; the list it
  // fills travels through pUser instead.
  auto sink = [](void* pUser, int pKind, const char* pText, size_t pLength) {
    auto& into = *static_cast<std::vector<TExtractedChunk>*>(pUser);
    // Copies the piece by its given length, without relying on a terminating zero.
    std::string text(pText, pLength);
    switch (pKind) {
    case pdfTitle: AddValue(into, TShellColumns::Title(), std::move(text)); break;
    case pdfSubject: AddValue(into, TShellColumns::Subject(), std::move(text)); break;
    case pdfAuthor: AddValue(into, TShellColumns::Author(), std::move(text)); break;
    case pdfKeywords: AddValue(into, TShellColumns::Keywords(), std::move(text)); break;
    // Every kind other than the four properties is treated as text, and each non-empty piece
    // becomes a chunk that ends a chapter.
    default:
      if (!text.empty()) {
        TExtractedChunk chunk;
        chunk.BreakType = TChunkBreakType::EndOfChapter;
        chunk.Text = std::move(text);
        into.push_back(std::move(chunk));
      }
    }
  };
  if (read(pContent.data(), pContent.size(), sink, &chunks) == 0) return false;
  std::move(chunks.begin(), chunks.end(), std::back_inserter(pChunks));
  return true;
}

void RegisterBuiltInTextExtractors(TContentFilterRegistry& pRegistry) {
  static std::once_flag sLibraries;
  // libxml2 wants its global state set up before several threads parse at the same time. The once
  // flag keeps this to a single run even if several registries are filled.
  std::call_once(sLibraries, [] { xmlInitParser(); });
  auto add = [&](std::initializer_list<const char*> pExtensions, const char* pName, auto pMake) {
    // The registry receives a factory, not a filter: each filter carries its own content and
    // cursor, so every use needs a new instance.
    for (const char* extension : pExtensions) pRegistry.Register(extension, pName, pMake);
  };
  add({".txt", ".text", ".md", ".ini", ".inf", ".cfg", ".conf"}, "Plain text",
      [] { return Ref<IFilter>(Make<TPlainTextFilter>()); });
  add({".htm", ".html", ".xhtml", ".hta", ".htt"}, "HTML", [] { return Ref<IFilter>(Make<THtmlFilter>()); });
  add({".docx", ".docm", ".dotx", ".dotm", ".xlsx", ".xlsm", ".xltx", ".xltm", ".pptx", ".pptm", ".potx", ".potm",
       ".ppsx", ".ppsm"},
      "Office Open XML", [] { return Ref<IFilter>(Make<TOfficeOpenXmlFilter>()); });
  add({".odt", ".ott", ".ods", ".ots", ".odp", ".otp", ".odg", ".otg"}, "OpenDocument",
      [] { return Ref<IFilter>(Make<TOpenDocumentFilter>()); });
  add({".pdf"}, "PDF", [] { return Ref<IFilter>(Make<TPdfFilter>()); });
}

} // namespace kiv
