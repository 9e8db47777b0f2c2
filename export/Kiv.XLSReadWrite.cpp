/*
 * Reads and writes Excel workbooks as zip packages of XML parts. TKivXLSReadWrite holds the parts
 * in a TPackage and its sheets hold cells by row in a TImpl; Read fills both, the setters change
 * cells, and Write turns the changes back into parts and zips them. A sheet that came from a file
 * keeps its XML and has changed rows merged into it, while a new sheet is generated, from memory
 * or through a scratch file that takes completed rows. Cells refer to styles by index into a list
 * shared by the workbook. The file name must be set before Write, which succeeds once.
 */
#include "export/Kiv.XLSReadWrite.h"

#include "export/Kiv.Hierarchical.Exporting.Text.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.ZipUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>

namespace kiv {

namespace {

// These URIs are compared and written as exact strings: FirstOfType finds a part by its
// relationship type and Attr reads r:id by namespace. A changed character would make Read miss the
// parts of existing files.
constexpr const char* cMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* cRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* cPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* cContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* cWorksheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* cHyperlinkType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
constexpr const char* cDrawingType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr const char* cImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* cCorePropertiesType =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
constexpr const char* cOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* cWorksheetContent = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* cDrawingContent = "application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr const char* cCoreContent = "application/vnd.openxmlformats-package.core-properties+xml";
constexpr const char* cXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr uint32_t cInvalidData = 13;
// Packages are read into memory; beyond this the file is refused rather than exhausting it.
constexpr uint64_t cMaxPackageSize = 2ull << 30;
constexpr size_t cMaxCellText = 32767;
// Counts the formats the file brought along as well as those added in this session; see
// CellFormatLimitReached.
constexpr int32_t cMaxNumberFormats = 256;
constexpr int32_t cMaxHyperlinks = 65530;
// Drawings measure in EMU, 914,400 to the inch; at 96 pixels to the inch one pixel is 914400 / 96
// = 9525.
constexpr int64_t cEmuPerPixel = 9525;
// 20 pixels of 9525 EMU, which is the 15 points written as defaultRowHeight. It turns picture
// heights into rows, so the two values belong together.
constexpr int64_t cDefaultRowHeightEmu = 190500;

// ---- Texts --------------------------------------------------------------------------------

// Valid UTF-8, at most 32,767 UTF-16 units (Excel's cell limit), a surrogate pair never split.
std::string CellText(std::string_view pText) {
  // The limit is tested before a character is added, so the cut falls between characters. With
  // 32,766 units taken, an emoji needs two more, 32,768 in all, and the text ends before it.
  std::string result;
  result.reserve(pText.size());
  size_t units = 0, offset = 0;
  while (offset < pText.size()) {
    const char32_t c = NextUtf8Char(pText, offset);
    const size_t n = c >= 0x10000 ? 2 : 1;
    if (units + n > cMaxCellText) break;
    units += n;
    result += CharToUtf8(c);
  }
  return result;
}

// The character range of XML 1.0. EncodeXString escapes what lies outside it and ValidSheetName
// replaces it, since a parser rejects a document that contains such a character even as a
// reference.
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Fills the four digits from the right, taking the low four bits each time: 0x1F gives "001F".
// Four digits hold values up to 0xFFFF, which covers the code points IsXmlChar rejects below the
// supplementary planes.
std::string Hex4(uint32_t pValue) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, pValue >>= 4) s[static_cast<size_t>(i)] = digits[pValue & 0xF];
  return s;
}

// The format's escape for what XML cannot hold ("_x0001_"); a literal "_xHHHH_" is protected
// by escaping its underscore, so that it reads back as written.
std::string EncodeXString(std::string_view pText) {
  std::string result;
  size_t offset = 0;
  while (offset < pText.size()) {
    // The start is kept because NextUtf8Char moves the offset past the character; both the
    // look-ahead for a literal escape and the copy of the original bytes need it.
    const size_t start = offset;
    const char32_t c = NextUtf8Char(pText, offset);
    if (!IsXmlChar(c)) {
      result += "_x" + Hex4(static_cast<uint32_t>(c)) + "_";
      continue;
    }
    // Seven bytes must remain for "_xHHHH_". Only the underscore is replaced and the loop goes on
    // behind it: "_x0041_" becomes "_x005F_x0041_", which DecodeXString turns back into "_x0041_"
    // and not into "A".
    if (c == '_' && start + 7 <= pText.size() && pText[start + 1] == 'x' && pText[start + 6] == '_' &&
        std::all_of(pText.begin() + static_cast<std::ptrdiff_t>(start + 2), pText.begin() + static_cast<std::ptrdiff_t>(start + 6),
                    [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; })) {
      result += "_x005F_";
      continue;
    }
    result.append(pText.substr(start, offset - start));
  }
  return result;
}

// The reverse of EncodeXString. Decoded characters go straight to the result and are not scanned
// again, so the underscore out of "_x005F_" cannot start a new escape with the text behind it. The
// digits are checked before std::stoul, which would throw on others.
std::string DecodeXString(std::string_view pText) {
  std::string result;
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText[i] == '_' && i + 6 < pText.size() && pText[i + 1] == 'x' && pText[i + 6] == '_') {
      const std::string hex(pText.substr(i + 2, 4));
      if (std::all_of(hex.begin(), hex.end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; })) {
        result += CharToUtf8(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        i += 6;
        continue;
      }
    }
    result += pText[i];
  }
  return result;
}

// Used for element text and for attributes in double quotes alike. Line breaks and tabs become
// character references because a parser turns them into blanks inside an attribute and reads a
// bare carriage return as a line feed.
std::string XmlEscape(std::string_view pText) {
  std::string result;
  result.reserve(pText.size() + 8);
  for (char c : pText) {
    switch (c) {
    case '&': result += "&amp;"; break;
    case '<': result += "&lt;"; break;
    case '>': result += "&gt;"; break;
    case '"': result += "&quot;"; break;
    case '\r': result += "&#13;"; break;
    case '\n': result += "&#10;"; break;
    case '\t': result += "&#9;"; break;
    default: result += c;
    }
  }
  return result;
}

std::string NumberText(double pValue) {
  char buffer[64];
  // Whole numbers (sizes in bytes, counts) in all their digits, as readers expect them.
  if (pValue == std::floor(pValue) && std::fabs(pValue) < 9007199254740992.0) {
    // Below 2^53 a whole double converts to int64_t exactly. The general conversion further down
    // may choose the exponent form for such values, for example 1e+15 for 1000000000000000.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(pValue));
    if (ec == std::errc()) return std::string(buffer, end);
  }
  // std::to_chars ignores the locale, so the decimal separator is a point, and gives the shortest
  // digits that read back as the same double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, pValue);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Letters count from 1 without a zero digit, hence the c - 1 in both steps. Column 25 gives "Z";
// column 26 starts with c = 27, takes (27 - 1) % 26 = 0 as "A", goes on with c = 1 and ends as
// "AA".
std::string ColumnName(int32_t pColumn) {
  std::string name;
  for (int32_t c = pColumn + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  return name;
}

std::string CellRef(int32_t pColumn, int32_t pRow) { return ColumnName(pColumn) + std::to_string(pRow + 1); }

// "AB12" -> column 27, row 11; false for anything else.
bool ParseCellRef(std::string_view pRef, int32_t& pColumn, int32_t& pRow) {
  // The outputs are set on success only. Callers rely on this by passing in the position a cell
  // has when it carries no reference of its own.
  size_t i = 0;
  int64_t column = 0, row = 0;
  while (i < pRef.size() && std::isalpha(static_cast<unsigned char>(pRef[i]))) {
    column = column * 26 + (std::toupper(static_cast<unsigned char>(pRef[i])) - 'A' + 1);
    // The limits are checked after each character, so a long run of letters or digits is refused
    // before the sums can overflow.
    if (column > 16384) return false;
    ++i;
  }
  if (i == 0 || i == pRef.size()) return false;
  for (; i < pRef.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(pRef[i]))) return false;
    row = row * 10 + (pRef[i] - '0');
    if (row > 1048576) return false;
  }
  // References count rows from 1, so "A0" names no cell and would give row -1.
  if (row == 0) return false;
  pColumn = static_cast<int32_t>(column - 1);
  pRow = static_cast<int32_t>(row - 1);
  return true;
}

// ---- XML documents ------------------------------------------------------------------------

struct TXmlDocDeleter {
  void operator()(xmlDoc* pDoc) const noexcept { xmlFreeDoc(pDoc); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TXmlDocDeleter>;

// Outside input: no network, no DTD, no entity expansion.
TXmlDoc ParseXml(const std::string& pText, const std::string& pPartName) {
  // Leaving out the options for loading a DTD and substituting entities is what keeps those off;
  // NONET blocks network access. HUGE lifts the parser's built-in size limits, which a large sheet
  // part can exceed.
  xmlDoc* doc = xmlReadMemory(pText.data(), static_cast<int>(pText.size()), pPartName.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  // Callers use the root element without testing it, so a document without one is refused here
  // like text that does not parse.
  if (!doc || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    throw EOSError("The workbook part \"" + pPartName + "\" is not valid XML.", cInvalidData);
  }
  return TXmlDoc(doc);
}

std::string SaveXml(xmlDoc* pDoc) {
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(pDoc, &buffer, &size, "UTF-8");
  std::string text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::max(size, 0)));
  xmlFree(buffer);
  return text;
}

const char* Name(const xmlNode* pNode) { return reinterpret_cast<const char*>(pNode->name); }

// libxml2 keeps the prefix apart from the name, so this compares local names: a file that writes
// its elements as "x:row" is read like one that writes "row". The namespace itself is not looked
// at.
bool Is(const xmlNode* pNode, const char* pName) {
  return pNode && pNode->type == XML_ELEMENT_NODE && std::strcmp(Name(pNode), pName) == 0;
}

// A copy of the child list, so callers may unlink, replace or insert nodes while they go through
// it. A null parent gives an empty list, which lets Children(Child(root, "cols"), "col") work when
// the element is absent.
std::vector<xmlNode*> Children(xmlNode* pParent, const char* pName = nullptr) {
  std::vector<xmlNode*> result;
  for (xmlNode* n = pParent ? pParent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && (!pName || std::strcmp(Name(n), pName) == 0)) result.push_back(n);
  return result;
}

xmlNode* Child(xmlNode* pParent, const char* pName) {
  for (xmlNode* n = pParent ? pParent->children : nullptr; n; n = n->next)
    if (Is(n, pName)) return n;
  return nullptr;
}

// Without pNs this finds attributes that have no namespace, with it those of that namespace; a
// sheet element needs the difference, as "sheetId" is plain and "r:id" is not. A missing attribute
// and an empty one both give an empty string.
std::string Attr(xmlNode* pNode, const char* pName, const char* pNs = nullptr) {
  xmlChar* value = pNs ? xmlGetNsProp(pNode, BAD_CAST pName, BAD_CAST pNs) : xmlGetNoNsProp(pNode, BAD_CAST pName);
  if (!value) return {};
  std::string text = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return text;
}

void SetAttr(xmlNode* pNode, const char* pName, const std::string& pValue) {
  xmlSetProp(pNode, BAD_CAST pName, BAD_CAST pValue.c_str());
}

void RemoveAttr(xmlNode* pNode, const char* pName) {
  if (xmlAttr* attr = xmlHasProp(pNode, BAD_CAST pName)) xmlRemoveProp(attr);
}

std::string Content(xmlNode* pNode) {
  xmlChar* value = xmlNodeGetContent(pNode);
  if (!value) return {};
  std::string text = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return text;
}

// Takes the number at the start and ignores what follows. Empty text, a leading blank and a value
// beyond 64 bits give the default, so callers choose one that marks a missing value, such as -1
// for an index.
int64_t ToInt(const std::string& pText, int64_t pDefault = 0) {
  int64_t value = pDefault;
  auto [end, ec] = std::from_chars(pText.data(), pText.data() + pText.size(), value);
  return ec == std::errc() ? value : pDefault;
}

// The node gets the parent's document and namespace, so it is saved with the same prefix, but it
// is not linked yet. The caller has to place it with xmlAddChild, xmlAddPrevSibling or
// InsertInOrder.
xmlNode* NewChild(xmlNode* pParent, const char* pName) {
  return xmlNewDocNode(pParent->doc, pParent->ns, BAD_CAST pName, nullptr);
}

// Inserts pChild where the schema's sequence pOrder puts it among pParent's children.
void InsertInOrder(xmlNode* pParent, xmlNode* pChild, const std::vector<std::string_view>& pOrder) {
  // A name outside pOrder ranks behind all known ones. The child goes before the first element of
  // a higher rank, so behind existing ones of its own name: "cols" lands between "sheetFormatPr"
  // and "sheetData" although neither is mentioned by the caller.
  auto rank = [&](const xmlNode* n) {
    auto it = std::find(pOrder.begin(), pOrder.end(), std::string_view(Name(n)));
    return it == pOrder.end() ? pOrder.size() : static_cast<size_t>(it - pOrder.begin());
  };
  const size_t mine = rank(pChild);
  for (xmlNode* n = pParent->children; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && rank(n) > mine) {
      xmlAddPrevSibling(n, pChild);
      return;
    }
  }
  xmlAddChild(pParent, pChild);
}

// Returns the first child of that name or creates it at its place, so the caller need not know
// whether the file had one.
xmlNode* EnsureChild(xmlNode* pParent, const char* pName, const std::vector<std::string_view>& pOrder) {
  if (xmlNode* existing = Child(pParent, pName)) return existing;
  xmlNode* node = NewChild(pParent, pName);
  InsertInOrder(pParent, node, pOrder);
  return node;
}

// The sequence the schema prescribes for the children of a worksheet. Excel reports a sheet with
// elements out of this order as damaged, so elements added by MergeIntoSheet are placed by this
// list.
const std::vector<std::string_view>& WorksheetOrder() {
  static const std::vector<std::string_view> order{
      "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr", "sheetProtection",
      "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews", "mergeCells",
      "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins", "pageSetup",
      "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors", "smartTags",
      "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
      "webPublishItems", "tableParts", "extLst"};
  return order;
}

const std::vector<std::string_view>& StyleSheetOrder() {
  static const std::vector<std::string_view> order{"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                                   "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
  return order;
}

const std::vector<std::string_view>& FontOrder() {
  static const std::vector<std::string_view> order{"b", "i", "strike", "condense", "extend", "outline", "shadow", "u",
                                                   "vertAlign", "sz", "color", "name", "family", "charset", "scheme"};
  return order;
}

// A file may have bound the namespace to another prefix already; that declaration is reused, and
// pPrefix counts only when a new one has to be made.
xmlNs* EnsureNs(xmlNode* pRoot, const char* pHref, const char* pPrefix) {
  if (xmlNs* ns = xmlSearchNsByHref(pRoot->doc, pRoot, BAD_CAST pHref)) return ns;
  return xmlNewNs(pRoot, BAD_CAST pHref, BAD_CAST pPrefix);
}

// "xl/worksheets/sheet1.xml" + "../drawings/d.xml" -> "xl/drawings/d.xml".
std::string ResolvePartName(const std::string& pSource, const std::string& pTarget) {
  // A target with a leading slash counts from the package root. Names in TPackage::Parts carry no
  // such slash, so it is dropped for the look-up.
  if (!pTarget.empty() && pTarget[0] == '/') return pTarget.substr(1);
  std::vector<std::string> parts;
  const size_t slash = pSource.rfind('/');
  std::string base = slash == std::string::npos ? std::string() : pSource.substr(0, slash);
  std::string path = base.empty() ? pTarget : base + "/" + pTarget;
  size_t start = 0;
  // In the example above the joined path is "xl/worksheets/../drawings/d.xml"; ".." takes
  // "worksheets" off again. A ".." at the root has nothing to take off and is ignored. The
  // condition allows start == size for an empty last piece, and end + 1 then ends the loop.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const auto& p : parts) result += (result.empty() ? "" : "/") + p;
  return result;
}

// The relationships of a part lie in a "_rels" folder beside it: "xl/workbook.xml" has them in
// "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(const std::string& pPart) {
  const size_t slash = pPart.rfind('/');
  if (slash == std::string::npos) return "_rels/" + pPart + ".rels";
  return pPart.substr(0, slash) + "/_rels/" + pPart.substr(slash + 1) + ".rels";
}

// Pixel size of a PNG or JPEG file; false for other data.
bool ImageSize(const std::string& pData, int64_t& pWidth, int64_t& pHeight) {
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(pData[i]); };
  // The IHDR chunk comes first in a PNG, so after 8 bytes of signature and 8 of chunk header the
  // width stands at offset 16 and the height at 20, both big-endian. 24 bytes are therefore
  // enough.
  if (pData.size() >= 24 && pData.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    pWidth = (int64_t{u8(16)} << 24) | (u8(17) << 16) | (u8(18) << 8) | u8(19);
    pHeight = (int64_t{u8(20)} << 24) | (u8(21) << 16) | (u8(22) << 8) | u8(23);
    return pWidth > 0 && pHeight > 0;
  }
  if (pData.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
    size_t i = 2;
    // Steps from segment to segment until the frame header. The condition keeps the nine bytes
    // read from each position inside the data; running out of it ends in false.
    while (i + 9 < pData.size()) {
      if (u8(i) != 0xFF) return false;
      const uint8_t marker = u8(i + 1);
      const size_t length = (u8(i + 2) << 8) | u8(i + 3);
      // The markers C0 to CF are frame headers except C4, C8 and CC, which introduce other data. A
      // frame header holds the height before the width, behind the length and one byte of
      // precision.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        pHeight = (u8(i + 5) << 8) | u8(i + 6);
        pWidth = (u8(i + 7) << 8) | u8(i + 8);
        return pWidth > 0 && pHeight > 0;
      }
      // The stored length counts its own two bytes but not the two of the marker, so the next
      // segment starts 2 + length further on.
      i += 2 + length;
    }
  }
  return false;
}

} // namespace

// The key order of TPackage::StyleIndex. Each field that makes two styles differ has to appear on
// both sides; one left out would make StyleOf hand the first style to cells that asked for the
// other.
bool TXLSCellStyle::operator<(const TXLSCellStyle& o) const {
  return std::tie(NumberFormat, Bold, Italic, Underline, HasFontColor, FontColor, BottomBorder, Horizontal, Vertical) <
         std::tie(o.NumberFormat, o.Bold, o.Italic, o.Underline, o.HasFontColor, o.FontColor, o.BottomBorder,
                  o.Horizontal, o.Vertical);
}

// ---- The package --------------------------------------------------------------------------

struct TXLSCell {
  // Counted from 0, and unique within a row.
  int32_t Column = 0;
  TXLSCellType Type = TXLSCellType::xctEmpty;
  // Read from the file and not changed since: the file's XML of it stays as it is.
  bool Existing = false;
  // Index into the workbook's styles of this session; -1 the default (or, for an existing cell,
  // the file's own).
  int32_t Style = -1;
  // A text that runs on over the empty cells to its right, as a title does: it does not widen
  // its column.
  bool Spills = false;
  // The value of a number, or 1 and 0 for a boolean; Text holds the text of a text cell, the
  // cached result of a formula and the code of an error.
  double Number = 0;
  std::string Text;
  std::string Formula;
};

// Cells are kept sorted by column without duplicates: look-ups use binary search, Dimension takes
// the first and last as the row's extent, and the writers output them in the order they stand.
struct TXLSRow {
  std::vector<TXLSCell> Cells;
  uint8_t OutlineLevel = 0;
  bool Hidden = false;
  bool Collapsed = false;
  // Outline or hidden state changed (rows read from the file).
  bool AttributesChanged = false;
};

// Address is the finished link target as it goes into the relationship, already encoded by
// LinkAddress. Column and Row count from 0.
struct TXLSHyperlink {
  int32_t Column = 0;
  int32_t Row = 0;
  std::string Address;
};

// Data holds the bytes of the image file unchanged; they become a media part of their own. The
// sizes are the scaled ones, in EMU.
struct TXLSPicture {
  std::string Data;
  std::string Extension; // "png", "jpeg"
  int32_t Column = 0;
  int32_t Row = 0;
  int64_t WidthEmu = 0;
  int64_t HeightEmu = 0;
};

// A temporary file without a name: unlinked as soon as it is made, so that it goes with its
// descriptor whatever becomes of the process. Written through a buffer at the end of what it
// holds, so a write that failed for want of space can be repeated; read back by offset.
class TXLSScratchFile {
public:
  // In pFolder, else in the private temporary folder; pLabel names the file errors are about.
  TXLSScratchFile(const std::string& pFolder, std::string pLabel) : fLabel(std::move(pLabel)) {
    if (!pFolder.empty() && Open(pFolder)) return;
    // The second attempt overwrites errno, so the reason the wanted folder failed is kept for the
    // message; the error of the temporary folder is reported when no folder was given.
    const int error = errno;
    if (!Open(TKivFile::PrivateTempFolder())) throw EOSError::FromErrno(pFolder.empty() ? errno : error, fLabel);
  }
  ~TXLSScratchFile() {
    if (fFd >= 0) close(fFd);
  }
  TXLSScratchFile(const TXLSScratchFile&) = delete;
  TXLSScratchFile& operator=(const TXLSScratchFile&) = delete;

  void Append(std::string_view pData) {
    // Collects about a megabyte before writing, as rows and links arrive in small pieces. What
    // still sits in the buffer is not visible to ReadAt or to a reader of the descriptor until
    // Flush.
    fBuffer.append(pData);
    if (fBuffer.size() >= (1u << 20)) Flush();
  }
  void Flush() {
    // fSize and the buffer change only after the whole buffer is written. If a write fails
    // halfway, the next Flush starts again at the same offset with the same bytes and overwrites
    // the part that got through.
    size_t done = 0;
    while (done < fBuffer.size()) {
      const ssize_t n = pwrite(fFd, fBuffer.data() + done, fBuffer.size() - done, static_cast<off_t>(fSize + done));
      if (n < 0 && errno == EINTR) continue;
      // A write that takes no bytes without reporting an error is treated as an I/O error;
      // otherwise the loop would never end.
      if (n <= 0) throw EOSError::FromErrno(n < 0 ? errno : EIO, fLabel);
      done += static_cast<size_t>(n);
    }
    fSize += done;
    fBuffer.clear();
  }
  // Up to pCount bytes of what was flushed, from pOffset on.
  size_t ReadAt(uint64_t pOffset, char* pBuffer, size_t pCount) const {
    // May return fewer bytes than asked for, and 0 at the end of the file; TSpoolReader::Read
    // loops for the rest. A call interrupted by a signal is repeated.
    for (;;) {
      const ssize_t n = pread(fFd, pBuffer, pCount, static_cast<off_t>(pOffset));
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) throw EOSError::FromErrno(errno, fLabel);
    }
  }
  int Descriptor() const noexcept { return fFd; }

private:
  bool Open(const std::string& pFolder) {
    // pFolder must not be empty, as its last character is read. mkostemp writes the chosen name
    // into the array, so it has to be a writable copy ending in NUL; O_CLOEXEC keeps the
    // descriptor out of started programs.
    std::string pattern = pFolder + (pFolder.back() == '/' ? "" : "/") + ".vm-rows-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fFd = mkostemp(name.data(), O_CLOEXEC);
    if (fFd < 0) return false;
    unlink(name.data());
    return true;
  }
  std::string fLabel;
  int fFd = -1;
  // The bytes already in the file, which is also the offset of the next write; the buffer is not
  // included.
  uint64_t fSize = 0;
  std::string fBuffer;
};

// Outline level, hidden and collapsed state of a row.
struct TXLSRowState {
  uint8_t OutlineLevel = 0;
  bool Hidden = false;
  bool Collapsed = false;
};

// The rows of a sheet that streams. Completed rows are records in a scratch file (row number,
// length, the row's cell XML); what the sheet part needs of them besides (extent, column widths,
// the last row with a value) is kept as they go. Outline and hidden state stay changeable for
// every row: a byte each, as groups close after their rows are written.
struct TXLSRowSpool {
  std::string Folder;
  std::string Label;
  std::unique_ptr<TXLSScratchFile> File;
  // Cells of rows below this number are in the scratch file as finished XML, so TImpl::Get refuses
  // them. Their outline and hidden state may still change.
  int32_t CompletedBelow = 0;
  // Bits 0-2 the outline level, bit 3 hidden, bit 4 collapsed.
  std::vector<uint8_t> States;
  // The longest shown length by column over the completed rows, which AutoWidthCols needs because
  // their cells are no longer in memory.
  std::map<int32_t, size_t> Longest;
  // Top and Right at -1 mean no cells yet. Left starts one past the last possible column, so the
  // first std::min takes the real value.
  int32_t Top = -1, Bottom = -1, Left = 16384, Right = -1;
  int32_t LastFilledRow = -1;

  // Rows beyond the vector were never set and read as level 0, visible and not collapsed, so the
  // vector grows only as far as the last row given a state.
  TXLSRowState State(int32_t pRow) const {
    const uint8_t bits = pRow >= 0 && static_cast<size_t>(pRow) < States.size() ? States[static_cast<size_t>(pRow)] : 0;
    return {static_cast<uint8_t>(bits & 7), (bits & 8) != 0, (bits & 16) != 0};
  }
  void SetState(int32_t pRow, const TXLSRowState& pState) {
    // The vector is extended with zeros, which stand for plain rows. A hidden row at level 2 is
    // stored as 2 | 8 = 10.
    if (static_cast<size_t>(pRow) >= States.size()) States.resize(static_cast<size_t>(pRow) + 1);
    States[static_cast<size_t>(pRow)] =
        static_cast<uint8_t>((pState.OutlineLevel & 7) | (pState.Hidden ? 8 : 0) | (pState.Collapsed ? 16 : 0));
  }
};

// What a sheet holds, whether read or new. RelId is empty until the sheet belongs to the package
// and Doc is set for a worksheet read from the file; Write decides by these two, and by Spool, how
// the sheet is written.
struct TKivXLSWorkSheet::TImpl {
  std::map<int32_t, TXLSRow> Rows;
  // Set for a sheet whose rows go to a scratch file as they are completed.
  std::unique_ptr<TXLSRowSpool> Spool;
  // In Excel's width unit, characters of the default font, by column from 0. Filled from the file
  // and by AutoWidthCols.
  std::map<int32_t, double> ColumnWidths;
  bool FitToPageWidth = false;
  std::vector<TXLSHyperlink> Hyperlinks;
  std::vector<TXLSPicture> Pictures;
  // Read from the file.
  std::string PartName;
  std::string RelId;
  TXmlDoc Doc;
  // The counts of what the file has already. Its links and pictures stay in its own parts and are
  // not loaded into the two lists above, which hold additions of this session.
  int32_t ExistingHyperlinks = 0;
  int32_t ExistingPictures = 0;
  int32_t ExistingPictureBottomRow = -1;
  std::map<std::pair<int32_t, int32_t>, std::string> ExistingLinkAddresses;
  // Sheets without changes are left out when Write regenerates parts, so their XML stays as it was
  // read.
  bool Changed = false;

  // The pointer leads into the row's vector and holds until a cell is inserted into or the row is
  // removed. On a streaming sheet completed rows are not found.
  TXLSCell* Find(int32_t pColumn, int32_t pRow) {
    auto row = Rows.find(pRow);
    if (row == Rows.end()) return nullptr;
    auto& cells = row->second.Cells;
    auto it = std::lower_bound(cells.begin(), cells.end(), pColumn, [](const TXLSCell& c, int32_t v) { return c.Column < v; });
    return it != cells.end() && it->Column == pColumn ? &*it : nullptr;
  }
  const TXLSCell* Find(int32_t pColumn, int32_t pRow) const { return const_cast<TImpl*>(this)->Find(pColumn, pRow); }

  TXLSCell& Get(int32_t pColumn, int32_t pRow) {
    if (pColumn < 0 || pColumn >= TKivXLSReadWrite::MaxColumnCount() || pRow < 0 || pRow >= 1048576)
      throw EArgumentOutOfRangeException("The cell (" + std::to_string(pColumn) + ", " + std::to_string(pRow) +
                                         ") lies outside the sheet.");
    if (Spool && pRow < Spool->CompletedBelow)
      throw EInvalidOperation("The row " + std::to_string(pRow + 1) + " of the sheet has been written already.");
    // Asking for a cell counts as a change, since this function exists for callers that write.
    // Reading goes through Find, which neither creates cells nor marks the sheet.
    Changed = true;
    auto& cells = Rows[pRow].Cells;
    // Exports fill rows from left to right, so a new cell usually belongs at the end and the
    // search can be skipped. The reference returned holds until the next cell is added to this
    // row.
    if (cells.empty() || cells.back().Column < pColumn) {
      cells.push_back(TXLSCell{pColumn});
      return cells.back();
    }
    auto it = std::lower_bound(cells.begin(), cells.end(), pColumn, [](const TXLSCell& c, int32_t v) { return c.Column < v; });
    if (it == cells.end() || it->Column != pColumn) it = cells.insert(it, TXLSCell{pColumn});
    return *it;
  }

  // A cell about to receive a new value: what the file had is replaced.
  TXLSCell& Assign(int32_t pColumn, int32_t pRow, TXLSCellType pType) {
    // A style given in this session stays when the value is replaced, whereas one from the file
    // gives way to the default. Clearing Existing is also what makes MergeIntoSheet write the cell
    // instead of keeping the file's element.
    TXLSCell& cell = Get(pColumn, pRow);
    if (cell.Existing) {
      cell.Existing = false;
      cell.Style = -1;
    }
    cell.Type = pType;
    cell.Text.clear();
    cell.Formula.clear();
    cell.Number = 0;
    return cell;
  }

  TXLSRowState State(int32_t pRow) const {
    if (Spool) return Spool->State(pRow);
    auto it = Rows.find(pRow);
    if (it == Rows.end()) return {};
    return {it->second.OutlineLevel, it->second.Hidden, it->second.Collapsed};
  }
  void SetState(int32_t pRow, const TXLSRowState& pState) {
    // Completed rows are accepted here, unlike in Get: their state is kept apart from the cell
    // records and is put in front of them when the sheet is written.
    if (pRow < 0 || pRow >= 1048576)
      throw EArgumentOutOfRangeException("The row " + std::to_string(pRow) + " lies outside the sheet.");
    Changed = true;
    if (Spool) {
      Spool->SetState(pRow, pState);
      return;
    }
    TXLSRow& row = Rows[pRow];
    // MergeIntoSheet passes over rows without new cells, so a row of the file whose state alone
    // changed needs this mark to be written.
    row.AttributesChanged = true;
    row.OutlineLevel = pState.OutlineLevel;
    row.Hidden = pState.Hidden;
    row.Collapsed = pState.Collapsed;
  }

  // Rows above pBefore go to the scratch file (a sheet that streams).
  void CompleteRows(int32_t pBefore, const TKivXLSReadWrite::TPackage& pPackage);
};

// The parts of the zip file with the tables for styles, formats and texts read from them. Sheets
// share it through their workbook, so a style index means the same on each of them.
struct TKivXLSReadWrite::TPackage {
  std::vector<TZipMemoryEntry> Parts;
  std::string WorkbookPart = "xl/workbook.xml";
  std::string StylesPart;
  // The texts of the file by their index. They are only read: texts written in this session go
  // inline into their cells, so the table never grows.
  std::vector<std::string> SharedStrings;
  // Styles read from the file.
  TXmlDoc Styles;
  // BaseXfs is the number of cell formats the style sheet has, and new ones are appended behind
  // them. Ids below 164 are reserved for built-in number formats, so custom ones start there.
  int32_t BaseFonts = 0, BaseBorders = 0, BaseXfs = 0, NextNumFmtId = 164;
  std::map<std::string, int32_t> NumFmtIds;
  int32_t NumFmtCount = 0;
  // Styles of this session, by index; their xf is BaseXfs + index.
  std::vector<TXLSCellStyle> StyleList;
  std::map<TXLSCellStyle, int32_t> StyleIndex;
  // Sheets of the file, by relationship id, with the attributes of their <sheet> element.
  std::vector<std::string> SheetOrderAtRead;

  // The pointer leads into Parts, and a Put under a new name may move them, so use it before
  // adding a part.
  TZipMemoryEntry* Find(const std::string& pName) {
    for (auto& part : Parts)
      if (part.Name == pName) return &part;
    return nullptr;
  }
  // Replacing data also drops a descriptor set before, so that the part is again written from
  // Data. A part with streamed content has it the other way round: empty Data and the descriptor
  // in SourceFd.
  void Put(const std::string& pName, std::string pData) {
    if (TZipMemoryEntry* part = Find(pName)) {
      part->Data = std::move(pData);
      part->SourceFd = -1;
      return;
    }
    Parts.push_back({pName, std::move(pData)});
  }
  // Numbers start at 1 and the first free one is taken. Nothing is reserved, so the caller has to
  // Put the part before it asks for the next name.
  std::string Unused(const std::string& pPrefix, const std::string& pSuffix) {
    for (int i = 1;; ++i) {
      std::string name = pPrefix + std::to_string(i) + pSuffix;
      if (!Find(name)) return name;
    }
  }

  // Equal styles share one index. The list is only appended to: cells, and on streaming sheets
  // finished XML in the scratch file, already carry BaseXfs + index, so an entry must never move.
  int32_t StyleOf(const TXLSCellStyle& pStyle) {
    auto it = StyleIndex.find(pStyle);
    if (it != StyleIndex.end()) return it->second;
    const int32_t index = static_cast<int32_t>(StyleList.size());
    StyleList.push_back(pStyle);
    StyleIndex.emplace(pStyle, index);
    // The format's id is fixed together with the style, and formats the file defines keep theirs.
    // Counting here is what brings CellFormatLimitReached closer to its limit.
    if (!pStyle.NumberFormat.empty() && !NumFmtIds.count(pStyle.NumberFormat)) {
      NumFmtIds[pStyle.NumberFormat] = NextNumFmtId++;
      ++NumFmtCount;
    }
    return index;
  }
};

namespace {

// Worksheets, drawings and images are missing here on purpose of their number: Write adds an entry
// for each as it creates the part.
std::string ContentTypesTemplate() {
  return std::string(cXmlHeader) + "<Types xmlns=\"" + cContentTypesNs +
         "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" ContentType=\"" +
         cCoreContent + "\"/></Types>";
}

// Read and WriteCoreProperties take single parts from this list by position, the core properties
// at 2 and the style sheet at 5. A part inserted further up shifts them.
std::vector<TZipMemoryEntry> NewPackage() {
  std::vector<TZipMemoryEntry> parts;
  parts.push_back({"[Content_Types].xml", ContentTypesTemplate()});
  parts.push_back({"_rels/.rels", std::string(cXmlHeader) + "<Relationships xmlns=\"" + cPackageRelNs +
                                      "\"><Relationship Id=\"rId1\" Type=\"" + cOfficeDocumentType +
                                      "\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                                      cCorePropertiesType + "\" Target=\"docProps/core.xml\"/></Relationships>"});
  parts.push_back({"docProps/core.xml",
                   std::string(cXmlHeader) +
                       "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>"});
  parts.push_back({"xl/workbook.xml", std::string(cXmlHeader) + "<workbook xmlns=\"" + cMainNs + "\" xmlns:r=\"" +
                                          cRelNs + "\"><bookViews><workbookView/></bookViews><sheets/></workbook>"});
  parts.push_back({"xl/_rels/workbook.xml.rels",
                   std::string(cXmlHeader) + "<Relationships xmlns=\"" + cPackageRelNs +
                       "\"><Relationship Id=\"rId1\" "
                       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                       "Target=\"styles.xml\"/></Relationships>"});
  // One font, one border and one cell format, the counts Clear sets as the base for session
  // styles. The first two fills are fixed by the format, "none" and "gray125", and have to be
  // present.
  parts.push_back(
      {"xl/styles.xml",
       std::string(cXmlHeader) + "<styleSheet xmlns=\"" + cMainNs +
           "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
           "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
           "builtinId=\"0\"/></cellStyles></styleSheet>"});
  return parts;
}

// The relationships of a part: id -> (type, target).
struct TRelationships {
  TXmlDoc Doc;
  xmlNode* Root = nullptr;

  // A part without relationships starts with an empty document, so Add works in both cases.
  // Additions stay in this document until the caller saves it into the package with Put.
  void Load(TKivXLSReadWrite::TPackage& pPackage, const std::string& pRelsPart) {
    if (TZipMemoryEntry* part = pPackage.Find(pRelsPart)) {
      Doc = ParseXml(part->Data, pRelsPart);
    } else {
      Doc = ParseXml(std::string(cXmlHeader) + "<Relationships xmlns=\"" + cPackageRelNs + "\"/>", pRelsPart);
    }
    Root = xmlDocGetRootElement(Doc.get());
  }
  // Relationships by id (the first of an id), indexed on the first look-up: a sheet read with
  // many links looks up each of them.
  std::map<std::string, xmlNode*> ById;
  bool ByIdRead = false;

  // An unknown id gives an empty target and leaves pType untouched. The index is built once from
  // the document; Add extends it so that later look-ups find new entries as well.
  std::string Target(const std::string& pId, std::string* pType = nullptr) {
    if (!ByIdRead) {
      for (xmlNode* r : Children(Root, "Relationship")) ById.emplace(Attr(r, "Id"), r);
      ByIdRead = true;
    }
    auto it = ById.find(pId);
    if (it == ById.end()) return {};
    if (pType) *pType = Attr(it->second, "Type");
    return Attr(it->second, "Target");
  }
  // Goes by the full type URI and returns the first match in document order, or an empty string,
  // which callers treat as "the package has no such part".
  std::string FirstOfType(const char* pType) {
    for (xmlNode* r : Children(Root, "Relationship"))
      if (Attr(r, "Type") == pType) return Attr(r, "Target");
    return {};
  }
  // The ids in use, read once; a sheet with many links adds them one after another.
  std::set<std::string> Ids;
  bool IdsRead = false;
  int NextId = 1;

  std::string Add(const char* pType, const std::string& pTarget, bool pExternal) {
    // The ids are collected once and NextId only moves forward, so adding many links does not
    // search the document each time. With rId1 and rId3 in the file the next two ids are rId2 and
    // rId4.
    if (!IdsRead) {
      for (xmlNode* r : Children(Root, "Relationship")) Ids.insert(Attr(r, "Id"));
      IdsRead = true;
    }
    std::string id;
    while (Ids.count(id = "rId" + std::to_string(NextId))) ++NextId;
    Ids.insert(id);
    xmlNode* node = NewChild(Root, "Relationship");
    xmlAddChild(Root, node);
    SetAttr(node, "Id", id);
    SetAttr(node, "Type", pType);
    SetAttr(node, "Target", pTarget);
    if (pExternal) SetAttr(node, "TargetMode", "External");
    if (ByIdRead) ById.emplace(id, node);
    return id;
  }
};

// Content types name parts with a leading slash, while the package stores them without. An entry
// the file has already is kept, so the call may be repeated for the same part.
void AddContentOverride(xmlNode* pTypes, const std::string& pPartName, const char* pContentType) {
  for (xmlNode* o : Children(pTypes, "Override"))
    if (Attr(o, "PartName") == "/" + pPartName) return;
  xmlNode* node = NewChild(pTypes, "Override");
  xmlAddChild(pTypes, node);
  SetAttr(node, "PartName", "/" + pPartName);
  SetAttr(node, "ContentType", pContentType);
}

// One entry covers all parts with the extension, so a second picture of the same kind adds
// nothing.
void AddContentDefault(xmlNode* pTypes, const std::string& pExtension, const std::string& pContentType) {
  for (xmlNode* d : Children(pTypes, "Default"))
    if (SameText(Attr(d, "Extension"), pExtension)) return;
  xmlNode* node = NewChild(pTypes, "Default");
  // Defaults come before the overrides.
  if (xmlNode* first = xmlFirstElementChild(pTypes)) xmlAddPrevSibling(first, node);
  else xmlAddChild(pTypes, node);
  SetAttr(node, "Extension", pExtension);
  SetAttr(node, "ContentType", pContentType);
}

std::string InlineText(xmlNode* pNode) {
  // A text with runs: the texts of the runs, phonetic hints left out.
  std::string text;
  for (xmlNode* n = pNode->children; n; n = n->next) {
    if (Is(n, "t")) text += Content(n);
    else if (Is(n, "r"))
      for (xmlNode* t : Children(n, "t")) text += Content(t);
  }
  return DecodeXString(text);
}

} // namespace

// ---- Sheet --------------------------------------------------------------------------------

TKivXLSWorkSheet::TKivXLSWorkSheet(TKivXLSReadWrite& pExcelFile, std::string pName)
    : fExcelFile(pExcelFile), fName(std::move(pName)), fImpl(std::make_unique<TImpl>()) {}

// Defined here because the unique_ptr can destroy a TImpl only where the type is complete.
TKivXLSWorkSheet::~TKivXLSWorkSheet() = default;

// Makes the name valid but does not look for another sheet of the same name; AddSheetWithName
// settles that before it calls this.
void TKivXLSWorkSheet::SetName(std::string pName) {
  fName = TKivXLSReadWrite::ValidSheetName(pName);
  fImpl->Changed = true;
}

void TKivXLSWorkSheet::SetText(int32_t pColumn, int32_t pRow, std::string_view pText) {
  // CellText cuts to the cell limit before invisible characters are replaced. The spilling mark is
  // reset because the cell may have held a title before.
  TXLSCell& cell = fImpl->Assign(pColumn, pRow, TXLSCellType::xctText);
  cell.Text = ReplaceInvisibleChars(CellText(pText), "?");
  cell.Spills = false;
}

void TKivXLSWorkSheet::SetSpillingText(int32_t pColumn, int32_t pRow, std::string_view pText) {
  // The mark has to follow SetText, which clears it.
  SetText(pColumn, pRow, pText);
  fImpl->Get(pColumn, pRow).Spills = true;
}

bool TKivXLSWorkSheet::SetNumber(int32_t pColumn, int32_t pRow, double pValue) {
  // A cell cannot hold infinity or NaN. The refusal comes before the cell is touched, and callers
  // use the result to write the value as text instead.
  if (!std::isfinite(pValue)) return false;
  fImpl->Assign(pColumn, pRow, TXLSCellType::xctNumber).Number = pValue;
  return true;
}

void TKivXLSWorkSheet::SetDateTime(int32_t pColumn, int32_t pRow, TDateTime pValue, const std::string& pFormat) {
  // A date is stored as a plain number and becomes visible as a date through its number format,
  // hence the two steps in this order. Without pFormat a whole number, which has no time of day,
  // gets the short date format and any other the long one with time.
  if (!SetNumber(pColumn, pRow, pValue)) return;
  std::string format = pFormat;
  if (format.empty())
    format = TKivXLSReadWrite::ToExcelDateFormat(
        TDateUtils::GetDateFormat(pValue == std::floor(pValue) ? TDateFormat::dfDate : TDateFormat::dfDateTimeLong));
  SetCellFormat(pColumn, pRow, format);
}

void TKivXLSWorkSheet::SetFormula(int32_t pColumn, int32_t pRow, std::string_view pFormula, std::string_view pCachedText) {
  // The formula is given without "=". Excel shows the cached text until it recalculates, and
  // programs that do not calculate show nothing else, so it should be the expected result.
  TXLSCell& cell = fImpl->Assign(pColumn, pRow, TXLSCellType::xctFormula);
  cell.Formula = CellText(pFormula);
  cell.Text = CellText(pCachedText);
}

void TKivXLSWorkSheet::Clear(int32_t pColumn, int32_t pRow) {
  // A cell that does not exist is not created. An existing one stays as an empty cell, so
  // MergeIntoSheet overwrites the file's element and a style set in this session is kept.
  if (fImpl->Find(pColumn, pRow)) fImpl->Assign(pColumn, pRow, TXLSCellType::xctEmpty);
}

TXLSCellType TKivXLSWorkSheet::GetCellType(int32_t pColumn, int32_t pRow) const {
  // On a streaming sheet the cells of completed rows are no longer held and read as empty; this
  // applies to the other getters for cells too.
  const TXLSCell* cell = fImpl->Find(pColumn, pRow);
  return cell ? cell->Type : TXLSCellType::xctEmpty;
}

std::string TKivXLSWorkSheet::GetCellText(int32_t pColumn, int32_t pRow) const {
  const TXLSCell* cell = fImpl->Find(pColumn, pRow);
  if (!cell) return {};
  switch (cell->Type) {
  case TXLSCellType::xctNumber: return NumberText(cell->Number);
  case TXLSCellType::xctBoolean: return cell->Number != 0 ? "TRUE" : "FALSE";
  case TXLSCellType::xctEmpty: return {};
  default: return cell->Text;
  }
}

double TKivXLSWorkSheet::GetCellNumber(int32_t pColumn, int32_t pRow) const {
  const TXLSCell* cell = fImpl->Find(pColumn, pRow);
  return cell ? cell->Number : 0;
}

std::string TKivXLSWorkSheet::GetCellFormula(int32_t pColumn, int32_t pRow) const {
  const TXLSCell* cell = fImpl->Find(pColumn, pRow);
  return cell ? cell->Formula : std::string();
}

TXLSCellStyle TKivXLSWorkSheet::GetCellStyle(int32_t pColumn, int32_t pRow) const {
  const TXLSCell* cell = fImpl->Find(pColumn, pRow);
  // Style is -1 for cells read from the file, since their own formatting is not translated into
  // TXLSCellStyle; they report the default style.
  if (!cell || cell->Style < 0) return {};
  return fExcelFile.Package().StyleList[static_cast<size_t>(cell->Style)];
}

int32_t TKivXLSWorkSheet::GetLastRow() const {
  // Searches from the bottom for a cell with a value. Cells that are empty but styled do not
  // count, so a formatted blank row does not push appended rows further down.
  for (auto it = fImpl->Rows.rbegin(); it != fImpl->Rows.rend(); ++it)
    for (const auto& cell : it->second.Cells)
      if (cell.Type != TXLSCellType::xctEmpty) return it->first;
  // The rows held lie below the completed ones.
  return fImpl->Spool ? fImpl->Spool->LastFilledRow : -1;
}

int32_t TKivXLSWorkSheet::GetLastUsedRow() const {
  // Pictures lie over the cells without filling them. One of 300 pixels at row 3 is 2,857,500 EMU
  // high, 15 default rows, and so reaches down to row 18.
  int32_t row = std::max(GetLastRow(), fImpl->ExistingPictureBottomRow);
  for (const auto& picture : fImpl->Pictures)
    row = std::max<int32_t>(row, picture.Row + static_cast<int32_t>(picture.HeightEmu / cDefaultRowHeightEmu));
  return row;
}

uint8_t TKivXLSWorkSheet::GetRowOutlineLevel(int32_t pRow) const { return fImpl->State(pRow).OutlineLevel; }

bool TKivXLSWorkSheet::GetRowHidden(int32_t pRow) const { return fImpl->State(pRow).Hidden; }

void TKivXLSWorkSheet::SetRowHidden(int32_t pRow, bool pHidden) {
  TXLSRowState state = fImpl->State(pRow);
  // Setting the same value again returns early, so a sheet that is not really altered is not
  // marked as changed and keeps its XML.
  if (state.Hidden == pHidden) return;
  state.Hidden = pHidden;
  fImpl->SetState(pRow, state);
}

void TKivXLSWorkSheet::GroupRows(int32_t pFirstRow, int32_t pLastRow, bool pCollapsed) {
  if (pLastRow < pFirstRow) return;
  // All rows are checked before the first is altered, so the exception leaves no half-made group.
  // Seven is the deepest level the format knows and also the most the three bits of the row spool
  // can hold.
  for (int32_t r = pFirstRow; r <= pLastRow; ++r)
    if (GetRowOutlineLevel(r) >= 7) throw EInvalidOperation("Row grouping level more than 7.");
  for (int32_t r = pFirstRow; r <= pLastRow; ++r) {
    TXLSRowState state = fImpl->State(r);
    ++state.OutlineLevel;
    if (pCollapsed && r < pLastRow) state.Hidden = true;
    fImpl->SetState(r, state);
  }
  // The row above the group carries the collapsed mark, matching summaryBelow="0" in NewSheetHead:
  // parents stand above their children. A group starting at row 0 has no such row.
  if (pCollapsed && pFirstRow > 0) {
    TXLSRowState state = fImpl->State(pFirstRow - 1);
    state.Collapsed = true;
    fImpl->SetState(pFirstRow - 1, state);
  }
}

// Has an effect on streaming sheets only. Afterwards cells above pRow can be neither read nor
// changed, so call it when these rows have their values and styles.
void TKivXLSWorkSheet::CompleteRowsBefore(int32_t pRow) { fImpl->CompleteRows(pRow, fExcelFile.Package()); }

namespace {

// East Asian wide characters and emoji take the room of two, as in the text report.
size_t DisplayLength(std::string_view pText) { return static_cast<size_t>(std::max(0, DisplayWidth(pText))); }

// The characters a number takes as its format shows it: the first section of the format, its
// literals (quoted, escaped, padding) kept, date codes at their longest, and the digits of the
// rounded value with grouping and decimals.
size_t RenderedNumberLength(double pValue, std::string_view pFormat) {
  // An example for the parts below: 1234567.891 with the format #,0.00 "MB" has 7 whole digits, 2
  // separators, 3 characters for the decimals and 3 literals, 15 in all, as "1,234,567.89 MB"
  // shows.
  if (pFormat.empty() || LowerCaseText(pFormat) == "general") {
    // General shows at most 11 characters, switching to fewer decimals or to the exponent.
    return std::min<size_t>(NumberText(pValue).size(), 11);
  }
  size_t literals = 0, dateLength = 0, decimals = 0;
  bool date = false, grouping = false, percent = false, inDecimals = false, digits = false;
  for (size_t i = 0; i < pFormat.size(); ++i) {
    const char c = pFormat[i];
    // Counts how often the letter at i repeats, ignoring case, and leaves i on the last of them,
    // as the loop itself steps on. Four or more m or d stand for a written-out name, three for a
    // short one.
    const auto run = [&] {
      size_t n = 1;
      while (i + n < pFormat.size() &&
             std::tolower(static_cast<unsigned char>(pFormat[i + n])) == std::tolower(static_cast<unsigned char>(c)))
        ++n;
      i += n - 1;
      return n;
    };
    // Further sections are for negative values, zero and text and are not measured.
    if (c == ';') break;
    if (c == '"') {
      const size_t end = pFormat.find('"', i + 1);
      const size_t stop = end == std::string_view::npos ? pFormat.size() : end;
      literals += DisplayLength(pFormat.substr(i + 1, stop - i - 1));
      i = stop;
    } else if (c == '\\' || c == '_') {
      ++literals;
      ++i;
    } else if (c == '*') {
      ++i;
    } else if (c == '[') {
      // Brackets hold colours, conditions and the like, which are skipped without being counted.
      const size_t end = pFormat.find(']', i);
      i = end == std::string_view::npos ? pFormat.size() : end;
    } else if (c == '0' || c == '#' || c == '?') {
      digits = true;
      if (inDecimals) ++decimals;
    } else if (c == '.') {
      // Once a date code was seen, a point is a separator: "dd.mm.yyyy" counts 2 + 1 + 2 + 1 + 4 =
      // 10. Before that it starts the decimals.
      if (date) ++dateLength;
      else inDecimals = true;
    } else if (c == ',') {
      // A comma behind a digit placeholder switches grouping on; where it stands among the digits
      // does not matter.
      if (digits && !inDecimals) grouping = true;
    } else if (c == '%') {
      percent = true;
    } else if (std::string_view("yYmMdDhHsS").find(c) != std::string_view::npos) {
      date = true;
      const size_t n = run();
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Month and day names at their longest ("September", "Wednesday").
      dateLength += lower == 'y' ? (n <= 2 ? 2 : 4) : (lower == 'm' || lower == 'd') && n >= 4 ? 9 : n == 3 ? 3 : 2;
    } else if ((c == 'A' || c == 'a') && pFormat.substr(i).size() >= 5 &&
               LowerCaseText(pFormat.substr(i, 5)) == "am/pm") {
      date = true;
      dateLength += 2;
      i += 4;
    } else {
      ++literals;
    }
  }
  // Dates are measured by the format alone, with names at their longest, so the width fits
  // whatever date the cell holds: "dd mmmm yyyy" gives 2 + 1 + 9 + 1 + 4 = 17.
  if (date) return dateLength + literals;
  // Rounded before the digits are counted, as rounding can add one: 999.96 with one decimal
  // becomes 1000.0, four whole digits and not three. Values below 1 still show the leading zero,
  // and the logarithm of 0 is avoided.
  double value = std::fabs(pValue) * (percent ? 100 : 1);
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  value = std::round(value * scale) / scale;
  const size_t whole = value < 1 ? 1 : static_cast<size_t>(std::floor(std::log10(value))) + 1;
  // One separator for each full group of three behind the first digit: 7 digits take 2, 3 digits
  // none. The decimals add one for the point.
  size_t length = whole + (grouping ? (whole - 1) / 3 : 0) + (decimals > 0 ? decimals + 1 : 0);
  if (pValue < 0) ++length;
  return length + literals + (percent ? 1 : 0);
}

// The characters a non-empty cell shows at most (its longest line), for fitting its column.
size_t ShownLength(const TXLSCell& pCell, const std::vector<TXLSCellStyle>& pStyles) {
  // A number without a style of this session is measured as General.
  if (pCell.Type == TXLSCellType::xctNumber) {
    const std::string& format = pCell.Style >= 0 ? pStyles[static_cast<size_t>(pCell.Style)].NumberFormat
                                                 : std::string();
    return RenderedNumberLength(pCell.Number, format);
  }
  size_t length = 0;
  size_t start = 0;
  // Line by line, as a text with line breaks needs the room of its longest line. The condition
  // includes the end so that a text ending in a break, or an empty one, finishes with an empty
  // line.
  while (start <= pCell.Text.size()) {
    size_t end = pCell.Text.find('\n', start);
    if (end == std::string::npos) end = pCell.Text.size();
    length = std::max(length, DisplayLength(std::string_view(pCell.Text).substr(start, end - start)));
    start = end + 1;
  }
  return length;
}

// The pixels a column gets whose widest value takes pShownLength characters.
int64_t FittedPixels(size_t pShownLength) {
  // Seven pixels a character of the default font and five of padding, as Excel measures; a
  // tenth more and one character, as the fonts that stand in for it (DejaVu Sans where Calibri
  // and Carlito are missing) are wider, and bold captions too.
  const size_t length = std::min<size_t>(pShownLength, 100000);
  // The tenth is rounded up in whole numbers: 10 characters give (110 + 9) / 10 = 11, times 7 is
  // 77, plus 7 and 5 makes 89 pixels. The cap above keeps a huge text from mattering beyond the
  // limit of the caller.
  return static_cast<int64_t>((length * 11 + 9) / 10 * 7 + 7 + 5);
}

} // namespace

size_t TKivXLSWorkSheet::GetShownLength(int32_t pColumn, int32_t pRow) const {
  const TXLSCell* cell = fImpl->Find(pColumn, pRow);
  if (!cell || cell->Type == TXLSCellType::xctEmpty) return 0;
  return ShownLength(*cell, fExcelFile.Package().StyleList);
}

void TKivXLSWorkSheet::AutoWidthCols(int32_t pFirstColumn, int32_t pLastColumn, int32_t pMinPixels, int32_t pMaxPixels) {
  std::map<int32_t, size_t> longest;
  // Completed rows contribute through the spool's maxima, where spilling cells were already left
  // out; the loop below adds the rows still in memory.
  if (fImpl->Spool)
    for (const auto& [column, length] : fImpl->Spool->Longest)
      if (column >= pFirstColumn && column <= pLastColumn) longest[column] = length;
  for (const auto& [r, row] : fImpl->Rows) {
    for (const auto& cell : row.Cells) {
      if (cell.Column < pFirstColumn || cell.Column > pLastColumn || cell.Type == TXLSCellType::xctEmpty || cell.Spills)
        continue;
      longest[cell.Column] = std::max(longest[cell.Column], ShownLength(cell, fExcelFile.Package().StyleList));
    }
  }
  for (const auto& [column, length] : longest) {
    int64_t pixels = FittedPixels(length);
    // The minimum is applied before the maximum, so the maximum wins if the two contradict each
    // other. Zero or less switches a limit off.
    if (pMinPixels > 0) pixels = std::max<int64_t>(pixels, pMinPixels);
    if (pMaxPixels > 0) pixels = std::min<int64_t>(pixels, pMaxPixels);
    // From pixels to Excel's unit: 5 pixels of padding off, 7 pixels a character, rounded to
    // hundredths, and 0.71 added for the padding as a share of a character (5 / 7). 89 pixels
    // become 84 / 7 = 12, written as 12.71.
    fImpl->ColumnWidths[column] = std::round((static_cast<double>(pixels) - 5) / 7 * 100) / 100 + 0.71;
    fImpl->Changed = true;
  }
}

double TKivXLSWorkSheet::GetColumnWidth(int32_t pColumn) const {
  // Zero means that no width is known for the column and Excel uses its default.
  auto it = fImpl->ColumnWidths.find(pColumn);
  return it == fImpl->ColumnWidths.end() ? 0 : it->second;
}

int32_t TKivXLSWorkSheet::GetHyperlinkCount() const {
  // Links of the file count too, since the format's limit applies to the sheet as a whole.
  return fImpl->ExistingHyperlinks + static_cast<int32_t>(fImpl->Hyperlinks.size());
}

std::string TKivXLSWorkSheet::GetHyperlinkAddress(int32_t pColumn, int32_t pRow) const {
  // Links added in this session are looked through first and so hide one the file has at the same
  // cell. A link within the workbook was read as "#" and its location.
  for (const auto& link : fImpl->Hyperlinks)
    if (link.Column == pColumn && link.Row == pRow) return link.Address;
  auto it = fImpl->ExistingLinkAddresses.find({pColumn, pRow});
  return it == fImpl->ExistingLinkAddresses.end() ? std::string() : it->second;
}

int32_t TKivXLSWorkSheet::GetPictureCount() const {
  return fImpl->ExistingPictures + static_cast<int32_t>(fImpl->Pictures.size());
}

// Cells that carry only a style do not matter here. AddSheetWithName reuses sheets that pass this
// test, so pictures, and chart sheets counted as one, keep a sheet from being taken over.
bool TKivXLSWorkSheet::IsEmpty() const { return GetLastRow() < 0 && GetPictureCount() == 0; }

namespace {

// The cell's style is replaced by a variant of it; a cell that does not exist yet is created empty.
template <class F>
void EditStyle(TKivXLSWorkSheet& pSheet, int32_t pColumn, int32_t pRow, F pEdit) {
  // Styles in the list are shared and must not be changed in place, so a copy is edited and looked
  // up, or added, through StyleOf. Clearing Existing makes the cell be written anew, with its
  // value and the new index.
  TXLSCellStyle style = pSheet.GetCellStyle(pColumn, pRow);
  pEdit(style);
  TXLSCell& cell = pSheet.Impl().Get(pColumn, pRow);
  cell.Existing = false;
  cell.Style = pSheet.GetExcelFile().Package().StyleOf(style);
}

} // namespace

void TKivXLSWorkSheet::SetHeaderFormat(const TXLSCellArea& pCellArea, THeaderFormat pHeaderFormat) {
  // Both ends of the area belong to it. Each cell starts from its own style, so number formats and
  // alignment set before stay.
  for (int32_t r = pCellArea.Top; r <= pCellArea.Bottom; ++r)
    for (int32_t c = pCellArea.Left; c <= pCellArea.Right; ++c)
      EditStyle(*this, c, r, [&](TXLSCellStyle& style) {
        style.Bold = true;
        if (pHeaderFormat == THeaderFormat::hf_columnHeader) style.BottomBorder = true;
      });
}

void TKivXLSWorkSheet::SetPrintFitToPageWidth(bool pValue) {
  fImpl->FitToPageWidth = pValue;
  fImpl->Changed = true;
}

void TKivXLSWorkSheet::SetAlignment(int32_t pColumn, int32_t pRow, TXc12HorizAlignment pHorizontal,
                                    TXc12VertAlignment pVertical) {
  EditStyle(*this, pColumn, pRow, [&](TXLSCellStyle& style) {
    style.Horizontal = pHorizontal;
    style.Vertical = pVertical;
  });
}

bool TKivXLSWorkSheet::CellFormatLimitReached() const {
  return fExcelFile.Package().NumFmtCount >= cMaxNumberFormats;
}

bool TKivXLSWorkSheet::SetCellFormat(int32_t pColumn, int32_t pRow, const std::string& pNumberFormat) {
  auto& package = fExcelFile.Package();
  // Past the limit a format that is already known may still be used, as it adds no entry. The test
  // comes before EditStyle so that a refusal leaves the cell alone; Text2Cell then writes the
  // value as text.
  if (CellFormatLimitReached() && !package.NumFmtIds.count(pNumberFormat)) return false;
  EditStyle(*this, pColumn, pRow, [&](TXLSCellStyle& style) { style.NumberFormat = CellText(pNumberFormat); });
  return true;
}

void TKivXLSWorkSheet::Format2Cell(const TCustomStyleSettings& pStyleSettings, int32_t pColumn, int32_t pRow) {
  const TColor color = pStyleSettings.FontColor;
  EditStyle(*this, pColumn, pRow, [&](TXLSCellStyle& style) {
    // Adds emphasis and removes none, so bold from a header format survives a style without it.
    if (pStyleSettings.FontStyle.Contains(TFontStyle::fsBold)) style.Bold = true;
    if (pStyleSettings.FontStyle.Contains(TFontStyle::fsItalic)) style.Italic = true;
    // Black (0) counts as no colour of its own, and a value with bits in its top byte is not a
    // plain RGB colour; both leave the font colour as it was.
    if (color != 0 && (static_cast<uint32_t>(color) & 0xFF000000u) == 0) {
      // TColor is 0x00BBGGRR.
      const auto c = static_cast<uint32_t>(color);
      style.HasFontColor = true;
      // Swaps red and blue: 0x00B8824D becomes 0x4D82B8.
      style.FontColor = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
  });
}

std::string TKivXLSWorkSheet::GetRowAsDelimitedText(int32_t pRow, const std::string& cTextDelimiter) const {
  if (pRow > GetLastRow()) return {};
  std::string result;
  // The row ends at its first empty cell, so values to the right of a gap are not returned. This
  // suits the comparison of header lines, which have no gaps.
  for (int32_t c = 0; c < TKivXLSReadWrite::MaxColumnCount(); ++c) {
    if (GetCellType(c, pRow) == TXLSCellType::xctEmpty) break;
    if (c > 0) result += cTextDelimiter;
    result += GetCellText(c, pRow);
  }
  return result;
}

namespace {

// A local path as a file URL (bytes outside the unreserved set percent-encoded); a network path
// ("\\server\share\f") as its file URL too; other link targets (URLs) as they are.
std::string LinkAddress(const std::string& pPath) {
  if (pPath.size() > 2 && pPath[0] == '\\' && pPath[1] == '\\') {
    std::string path = pPath.substr(1);
    std::replace(path.begin(), path.end(), '\\', '/');
    return LinkAddress(path).replace(0, 8, "file://");
  }
  if (pPath.empty() || pPath[0] != '/') return pPath;
  return "file://" + THTMLUtils::EncodeURLPath(pPath);
}

// Control characters as their pictures (U+2400 + code, U+2421 for DEL), so that a cell shows
// them on its one line.
std::string WithControlPictures(std::string_view pText) {
  std::string result;
  result.reserve(pText.size());
  // Works on bytes: those of multi-byte characters are 0x80 and above and pass unchanged. A tab
  // (9) becomes U+2409.
  for (char c : pText) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) result += CharToUtf8(0x2400 + u);
    else if (u == 0x7F) result += CharToUtf8(0x2421);
    else result += c;
  }
  return result;
}

// A path of this system may hold any byte but NUL; the forms of other systems keep their rules.
bool IsLinkTarget(const std::string& pPath) {
  if (pPath.empty()) return false;
  if (pPath[0] == '/') return pPath.find('\0') == std::string::npos;
  return TPath::IsPath(pPath) || TPathUtils::IsURL(pPath);
}

// In a formula a quote within a string literal is written twice: a"b becomes "a""b".
std::string FormulaString(std::string_view pText) {
  std::string result = "\"";
  for (char c : pText) {
    if (c == '"') result += '"';
    result += c;
  }
  return result + "\"";
}

} // namespace

void TKivXLSWorkSheet::AddPathAsLink(int32_t pColumn, int32_t pRow, const std::string& pPath,
                                     THyperLinkExportType pHyperLinkExportType, const std::string& pCaption) {
  const std::string caption = WithControlPictures(ReplaceInvisibleChars(pCaption.empty() ? pPath : pCaption, "?"));
  // The caption is written first in each case, so a path that is no link target, or may not become
  // a link, still shows as text.
  SetText(pColumn, pRow, caption);
  if (!IsLinkTarget(pPath)) return;
  if (GetHyperlinkCount() >= cMaxHyperlinks) {
    // The formula takes the place of the link only when path and caption both stay under 256
    // UTF-16 units, as Excel limits string literals in formulas to 255 characters; longer ones
    // remain the plain text written above.
    if (Utf16Length(pPath) >= 256 || Utf16Length(caption) >= 256) return;
    // Past the format's hyperlink limit the link becomes a formula; its texts are string
    // literals with their quotes doubled, so neither can end the literal.
    const std::string separator = ",";
    // The caption is passed as cached result too, so the cell shows it without being calculated
    // and its column is fitted to it.
    SetFormula(pColumn, pRow, "HYPERLINK(" + FormulaString(LinkAddress(pPath)) + separator + FormulaString(caption) + ")",
               caption);
  } else if (pHyperLinkExportType != THyperLinkExportType::hetNotClickable) {
    fImpl->Hyperlinks.push_back({pColumn, pRow, LinkAddress(pPath)});
  } else {
    return;
  }
  if (pHyperLinkExportType == THyperLinkExportType::hetClickableAndColorized) {
    EditStyle(*this, pColumn, pRow, [&](TXLSCellStyle& style) {
      style.Underline = true;
      style.HasFontColor = true;
      style.FontColor = 0x4D82B8; // RGB(77, 130, 184)
    });
  }
}

void TKivXLSWorkSheet::Image2Cell(const std::string& pImagePath, int32_t pCol, int32_t pRow, double pScale) {
  // The extension is checked first, so other files are not read at all; ImageSize then checks the
  // content, since a name proves nothing and the drawing needs the pixel size.
  const std::string extension = LowerCaseText(TPath::ExtractFileExtension(pImagePath));
  if (extension != ".png" && extension != ".jpg" && extension != ".jpeg")
    throw EArgumentException("The path does not belong to an image file.");
  std::ifstream in(pImagePath, std::ios::binary);
  if (!in) throw EOSError::FromErrno(errno, pImagePath);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int64_t width = 0, height = 0;
  if (!ImageSize(data, width, height)) throw EArgumentException("The path does not belong to an image file.");
  const double scale = pScale > 0 ? pScale : 1.0;
  // ".jpg" is stored as "jpeg", because Write builds both the part's extension and its content
  // type "image/jpeg" from this text. An image 200 pixels wide at scale 0.5 gets 200 * 9525 * 0.5
  // = 952,500 EMU.
  TXLSPicture picture{std::move(data), extension == ".png" ? "png" : "jpeg", pCol, pRow,
                      static_cast<int64_t>(std::llround(static_cast<double>(width * cEmuPerPixel) * scale)),
                      static_cast<int64_t>(std::llround(static_cast<double>(height * cEmuPerPixel) * scale))};
  fImpl->Pictures.push_back(std::move(picture));
  fImpl->Changed = true;
}

// Tries a number with or without unit, then a date, then a path, and falls back to text. The order
// matters, as the first reading that fits decides the type of the cell.
void TKivXLSWorkSheet::Text2Cell(const std::string& pString, int32_t pColumn, int32_t pRow, bool pWriteAsPlainText,
                                 THyperLinkExportType pHyperLinkExportType) {
  auto asTextOrLink = [&] {
    if (TPath::IsPath(pString)) AddPathAsLink(pColumn, pRow, pString, pHyperLinkExportType, pString);
    else SetText(pColumn, pRow, ReplaceInvisibleChars(pString, "?"));
  };
  if (pWriteAsPlainText) {
    asTextOrLink();
    return;
  }
  double value = 0;
  std::string unit;
  TDateTime date = 0;
  if (!pString.empty() && TryStrToFloatWithUnit(pString, value, unit)) {
    unit = TrimChars(unit, " ", true, true);
    // A percent format shows the stored value times 100, so "50 %" is stored as 0.5.
    if (unit == "%") value /= 100;
    // A whole number without unit keeps the General format, which saves an entry in the limited
    // list of number formats.
    if (!unit.empty() || value != std::trunc(value)) {
      const std::string format = TKivXLSReadWrite::GetNumberFormat(TMetaDataHelper::FromViewType(TViewType::vt_Size),
                                                                   TKivXLSReadWrite::TextCellSizeFormat().Decimals, unit);
      // If the format is refused, the number just written is replaced by the original text;
      // otherwise the cell would show the bare value without its unit.
      if (!SetNumber(pColumn, pRow, value) || !SetCellFormat(pColumn, pRow, format)) SetText(pColumn, pRow, pString);
    } else if (!SetNumber(pColumn, pRow, value)) {
      SetText(pColumn, pRow, pString);
    }
  } else if (IsDateTimeText(pString, date)) {
    SetDateTime(pColumn, pRow, date);
  } else {
    asTextOrLink();
  }
}

// ---- Workbook -----------------------------------------------------------------------------

TSizeFormat& TKivXLSReadWrite::TextCellSizeFormat() {
  // One value for the whole process, handed out by reference so that callers can change it.
  // Text2Cell reads the decimals from it, and SetFileName on any workbook puts it back to the
  // defaults with two decimals.
  static TSizeFormat format = [] {
    TSizeFormat f = TSizeFormat::Default();
    f.Decimals = 2;
    return f;
  }();
  return format;
}

// Clear builds the empty package, so a new object can take sheets at once and needs no Read.
TKivXLSReadWrite::TKivXLSReadWrite() : fPackage(std::make_unique<TPackage>()) { Clear(); }

TKivXLSReadWrite::~TKivXLSReadWrite() = default;

void TKivXLSReadWrite::SetFileName(const std::string& pFileName) {
  TextCellSizeFormat() = TSizeFormat::Default();
  TextCellSizeFormat().Decimals = 2;
  fFileName = pFileName;
  // The extension alone decides the version. With .xls the smaller row limit applies, and
  // CreateForFile and Write refuse the file.
  fVersion = TFile::HasExtension(pFileName, ".xls") ? TXLSVersion::xvExcel97 : TXLSVersion::xvExcel2007;
  fMaxRowCount = fVersion == TXLSVersion::xvExcel97 ? 65536 : 1048576;
}

TKivXLSWorkSheet* TKivXLSReadWrite::GetSheet(int32_t pIndex) const {
  if (pIndex < 0 || pIndex >= GetSheetCount()) throw EArgumentOutOfRangeException("Sheet index out of range.");
  return fSheets[static_cast<size_t>(pIndex)].get();
}

TKivXLSWorkSheet* TKivXLSReadWrite::GetSheetByName(const std::string& pName) const {
  const std::u16string wide = Utf8ToUtf16(pName);
  // Stored names have at most 31 UTF-16 units, so a longer one is cut before it is compared.
  // SameText makes the comparison, as Excel does not tell sheet names apart by case.
  const std::string name = wide.size() > 31 ? Utf16ToUtf8(wide.substr(0, 31)) : pName;
  for (const auto& sheet : fSheets)
    if (SameText(sheet->GetName(), name)) return sheet.get();
  return nullptr;
}

bool TKivXLSReadWrite::IsEmpty() {
  try {
    // Reads the file, so sheets held in memory are replaced by those on disk. A file that cannot
    // be read counts as not empty, so a caller does not mistake it for one it may fill.
    Read();
  } catch (const Exception&) {
    return false;
  }
  for (int32_t i = 0; i < GetSheetCount(); ++i)
    if (!IsEmpty(i)) return false;
  return true;
}

bool TKivXLSReadWrite::IsEmpty(int32_t pIndex) const { return GetSheet(pIndex)->IsEmpty(); }

namespace {

std::string Utf16Prefix(const std::string& pText, size_t pUnits) {
  std::u16string wide = Utf8ToUtf16(pText);
  if (wide.size() <= pUnits) return Utf16ToUtf8(wide);
  // A surrogate pair is not split.
  size_t n = pUnits;
  // With a limit of 31 and the first half of a pair at unit 31, the text is cut to 30.
  if (n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) --n;
  return Utf16ToUtf8(wide.substr(0, n));
}

} // namespace

std::string TKivXLSReadWrite::ValidSheetName(const std::string& pName) {
  std::string name;
  size_t offset = 0;
  while (offset < pName.size()) {
    // Excel forbids the characters listed here in sheet names, and they become underscores. An
    // empty name stays empty, so callers have to supply another.
    const char32_t c = NextUtf8Char(pName, offset);
    if (c < 0x20 || c == 0x7F || !IsXmlChar(c) || std::u32string_view(U"[]/\\*?:").find(c) != std::u32string_view::npos)
      name += '_';
    else name += CharToUtf8(c);
  }
  // Shortened before the apostrophes are looked at, because the cut can put one at the end, where
  // Excel does not allow it any more than at the start.
  name = Utf16Prefix(name, 31);
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  return name;
}

std::string TKivXLSReadWrite::GetAlternativeSheetName(const std::string& pNewSheetName, int32_t pRecursionLevel) const {
  // The suffix has to fit within the 31 units, so the name gives way: for " (2)" 27 units remain.
  // The recursion passes the name without suffix, so numbers do not pile up, and it ends at the
  // first free one.
  const std::string suffix = " (" + std::to_string(pRecursionLevel) + ")";
  const std::string name = Utf16Prefix(pNewSheetName, 31 - suffix.size());
  if (GetSheetByName(name + suffix)) return GetAlternativeSheetName(name, pRecursionLevel + 1);
  return name + suffix;
}

std::string TKivXLSReadWrite::GetUniqueSheetName(const std::string& pSheetNamePrefix, bool pAlwaysAddDate) const {
  std::string result = ValidSheetName(pSheetNamePrefix);
  if (!result.empty()) {
    // A free name is taken as it is unless a date is always wanted. Otherwise date and time are
    // appended, and a number only when that name is taken as well.
    if (!pAlwaysAddDate && !GetSheetByName(result)) return result;
    result += " ";
  }
  result = Utf16Prefix(result + TDateUtils::GetPrefixByDateTime(Now()), 31);
  if (GetSheetByName(result)) result = GetAlternativeSheetName(result, 2);
  return result;
}

TKivXLSWorkSheet* TKivXLSReadWrite::AddSheetWithName(const std::string& pSheetName, int32_t pIndex,
                                                     bool pUseExistingEmptySheets) {
  std::string name;
  if (pSheetName.empty()) {
    name = GetUniqueSheetName({}, true);
  } else {
    const TDateTime now = Now();
    // Placeholders and environment variables are expanded before the name is made valid, since
    // their values may contain forbidden characters or make it too long.
    std::string expanded = pSheetName;
    ReplaceAll(expanded, "%DATE%", TDateUtils::GetPrefixByDate(now));
    ReplaceAll(expanded, "%TIME%", TDateUtils::GetPrefixByTime(now));
    name = ValidSheetName(ExpandEnvironmentStringsEx(expanded));
    if (name.empty()) name = GetUniqueSheetName({}, true);
  }
  const std::string base = name;
  // Each round starts from the base name again, so "Report" is followed by "Report (1)" and
  // "Report (2)" and not by "Report (1) (2)". The base is shortened to leave room for the suffix.
  for (int i = 1; GetSheetByName(name); ++i) {
    const std::string suffix = " (" + std::to_string(i) + ")";
    name = Utf16Prefix(base, 31 - suffix.size()) + suffix;
  }
  int32_t position = pIndex;
  if (position > GetSheetCount()) position = GetSheetCount() - 1;
  if (position < 0) position = 0;
  // The empty sheet at this position is renamed and used, which avoids a leftover blank sheet in
  // the workbook. It keeps its own way of storing rows.
  if (position < GetSheetCount() && pUseExistingEmptySheets && IsEmpty(position)) {
    TKivXLSWorkSheet* sheet = GetSheet(position);
    sheet->SetName(name);
    return sheet;
  }
  auto sheet = std::make_unique<TKivXLSWorkSheet>(*this, name);
  sheet->Impl().Changed = true;
  // Whether a sheet streams is settled when it is created; one read from a file does not, as its
  // rows have to be merged into its XML.
  if (fStreamRows) {
    auto spool = std::make_unique<TXLSRowSpool>();
    const size_t slash = fFileName.rfind('/');
    // The scratch file goes into the folder of the target. A name without slash means the current
    // folder, and for "/a.xlsx" the slash itself is kept, giving "/".
    spool->Folder = slash == std::string::npos ? std::string(".") : fFileName.substr(0, std::max<size_t>(slash, 1));
    spool->Label = fFileName;
    sheet->Impl().Spool = std::move(spool);
  }
  TKivXLSWorkSheet* result = sheet.get();
  fSheets.insert(fSheets.begin() + position, std::move(sheet));
  return result;
}

TKivXLSWorkSheet* TKivXLSReadWrite::AddSheetWithUniqueName(const std::string& pSheetPrefix) {
  return AddSheetWithName(GetUniqueSheetName(pSheetPrefix, pSheetPrefix.empty()), 0, true);
}

bool TKivXLSReadWrite::CheckForNewSheet(TKivXLSWorkSheet*& pSheet, int32_t& pRowNo, bool pAppendToRight) {
  // Switches one row early, so row 1,048,575, counted from 0, is not used. The caller's sheet and
  // row are replaced and it simply goes on writing, with row 0 of the new sheet.
  if (pRowNo < fMaxRowCount - 1) return false;
  int32_t position = 0;
  // fSheetCount counts the continuation sheets, so the first goes to position 1, the next to 2,
  // and they stay in order to the right. Without pAppendToRight the new sheet comes first.
  if (pAppendToRight) position = ++fSheetCount;
  const std::string name = GetAlternativeSheetName(GetSheet(0)->GetName(), 2);
  pSheet = AddSheetWithName(name, position, true);
  pRowNo = 0;
  return true;
}

// For a size with 2 decimals and "MB" the result is #,0.00 "MB", for a number of files #,0 and for
// percent #,0.00%. The leading "#," switches on the thousands separators.
std::string TKivXLSReadWrite::GetNumberFormat(const TShellColumnId& pMetaData, int32_t pDecimals, const std::string& pUnit) {
  std::string f = "0";
  // A quote would end the format's literal; it has no place in a unit.
  std::string u = RemoveChars(TrimChars(pUnit, " ", true, true), "\"\\");
  TViewType v;
  const bool count = TMetaDataHelperEx::AsViewType(pMetaData, v) &&
                     (v == TViewType::vt_Files || v == TViewType::vt_Folders || v == TViewType::vt_DirLevel ||
                      v == TViewType::vt_Hardlinks || v == TViewType::vt_PathLength || v == TViewType::vt_FilesChange ||
                      v == TViewType::vt_VersionCount || v == TViewType::vt_NameLength);
  const std::string bytes = TrimChars(TSizeUnitHelper::GetUnitText(TSizeUnit::suByte), " ", true, true);
  // Counts and plain bytes are whole numbers, so decimals asked for are dropped for them.
  if (pDecimals > 0 && !count && !SameText(u, bytes)) f += "." + std::string(static_cast<size_t>(pDecimals), '0');
  f = "#," + f;
  // The unit goes in as a quoted literal, since letters in it would be read as format codes. The
  // percent sign stays bare because Excel has to see it as the code that multiplies by 100.
  if (!u.empty()) f += u == "%" ? std::string("%") : " \"" + u + "\"";
  return f;
}

// Translates the date format of the program to that of Excel, for example "dd.MM.yyyy HH:mm tt" to
// "dd.mm.yyyy hh:mm AM/PM". Text in quotes is copied unchanged, its letters are no codes.
std::string TKivXLSReadWrite::ToExcelDateFormat(const std::string& pFormat) {
  std::string result;
  bool quoted = false;
  for (size_t i = 0; i < pFormat.size(); ++i) {
    const char c = pFormat[i];
    if (c == '"') {
      quoted = !quoted;
      result += c;
      continue;
    }
    if (quoted) {
      result += c;
      continue;
    }
    if (pFormat.compare(i, 4, "AMPM") == 0 || pFormat.compare(i, 5, "AM/PM") == 0) {
      result += "AM/PM";
      // Skips the rest of the marker, 3 characters for "AMPM" and 4 for "AM/PM"; the loop steps
      // over the last one.
      i += pFormat.compare(i, 4, "AMPM") == 0 ? 3 : 4;
      continue;
    }
    if (pFormat.compare(i, 2, "tt") == 0) {
      result += "AM/PM";
      ++i;
      continue;
    }
    // Months and minutes are told apart by Excel from their neighbours (after hours, before
    // seconds); the other letters mean the same in lower case.
    result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return result;
}

// Opens an existing file to be extended, or prepares an empty workbook and the folder for it.
// Nothing is written until Write.
std::unique_ptr<TKivXLSReadWrite> TKivXLSReadWrite::CreateForFile(const std::string& pFilepath, const std::string& pAuthor,
                                                                  bool pOverwriteExisting) {
  auto workbook = std::make_unique<TKivXLSReadWrite>();
  workbook->SetFileName(pFilepath);
  if (workbook->fVersion == TXLSVersion::xvExcel97)
    throw ENotSupportedException("The Excel 97 format (.xls) is not supported; please choose an .xlsx file: \"" +
                                 pFilepath + "\"");
  if (!pOverwriteExisting && TFile::Exists(pFilepath)) {
    workbook->Read();
  } else {
    // The creator is set for a new workbook only; a file that is extended keeps the one it names.
    if (!pAuthor.empty()) workbook->fCreator = pAuthor;
    const size_t slash = pFilepath.rfind('/');
    if (slash != std::string::npos && slash > 0) CreateFolderPath(pFilepath.substr(0, slash));
  }
  // Set after Read, which fills in the value from the file.
  if (!pAuthor.empty()) workbook->fLastModifiedBy = pAuthor;
  return workbook;
}

// Back to an empty package, ready for a new Write. The file name stays.
void TKivXLSReadWrite::Clear() {
  fSheets.clear();
  fSheetCount = 0;
  fCreator.clear();
  fLastModifiedBy.clear();
  fTitle.clear();
  fPackage = std::make_unique<TPackage>();
  fPackage->Parts = NewPackage();
  fPackage->StylesPart = "xl/styles.xml";
  fPackage->Styles = ParseXml(fPackage->Find("xl/styles.xml")->Data, "xl/styles.xml");
  // These counts have to match the style sheet in NewPackage: BaseXfs is added to the style
  // indexes of cells, so a wrong one would give cells the format of others.
  fPackage->BaseFonts = 1;
  fPackage->BaseBorders = 1;
  fPackage->BaseXfs = 1;
  fWritten = false;
}

namespace {

void ReadStyles(TKivXLSReadWrite::TPackage& pPackage) {
  xmlNode* root = xmlDocGetRootElement(pPackage.Styles.get());
  pPackage.BaseFonts = static_cast<int32_t>(Children(Child(root, "fonts"), "font").size());
  pPackage.BaseBorders = static_cast<int32_t>(Children(Child(root, "borders"), "border").size());
  // Session styles are appended behind these entries, so the first of them gets this count as its
  // index.
  pPackage.BaseXfs = static_cast<int32_t>(Children(Child(root, "cellXfs"), "xf").size());
  for (xmlNode* f : Children(Child(root, "numFmts"), "numFmt")) {
    const int32_t id = static_cast<int32_t>(ToInt(Attr(f, "numFmtId"), -1));
    if (id < 0) continue;
    // The first id of a format code counts when the file defines it twice. NextNumFmtId moves past
    // the highest id found, so that new formats do not collide with the file's.
    pPackage.NumFmtIds.emplace(Attr(f, "formatCode"), id);
    pPackage.NextNumFmtId = std::max(pPackage.NextNumFmtId, id + 1);
    ++pPackage.NumFmtCount;
  }
}

void ReadSharedStrings(TKivXLSReadWrite::TPackage& pPackage, const std::string& pPart) {
  TZipMemoryEntry* part = pPackage.Find(pPart);
  if (!part) return;
  TXmlDoc doc = ParseXml(part->Data, pPart);
  // Cells refer to these texts by position, so an entry is added for each "si", even for an empty
  // one.
  for (xmlNode* si : Children(xmlDocGetRootElement(doc.get()), "si")) pPackage.SharedStrings.push_back(InlineText(si));
}

void ReadSheetCells(TKivXLSReadWrite::TPackage& pPackage, TKivXLSWorkSheet::TImpl& pSheet) {
  xmlNode* root = xmlDocGetRootElement(pSheet.Doc.get());
  int32_t rowNo = -1;
  for (xmlNode* rowNode : Children(Child(root, "sheetData"), "row")) {
    const std::string r = Attr(rowNode, "r");
    // The row number is optional: a row without it follows the one before. With rowNo 4 (the fifth
    // row) the default is 6 - 1 = 5.
    rowNo = r.empty() ? rowNo + 1 : static_cast<int32_t>(ToInt(r, rowNo + 2) - 1);
    if (rowNo < 0 || rowNo >= 1048576) throw EOSError("The workbook holds an invalid row number.", cInvalidData);
    TXLSRow& row = pSheet.Rows[rowNo];
    row.OutlineLevel = static_cast<uint8_t>(std::clamp<int64_t>(ToInt(Attr(rowNode, "outlineLevel")), 0, 7));
    const std::string hidden = Attr(rowNode, "hidden");
    row.Hidden = hidden == "1" || hidden == "true";
    int32_t column = -1;
    for (xmlNode* c : Children(rowNode, "c")) {
      // The same holds for cells: without a reference the cell stands right of the one before. The
      // row part of a reference is parsed but not used; the row element decides.
      int32_t col = column + 1, cellRow = rowNo;
      const std::string ref = Attr(c, "r");
      if (!ref.empty() && !ParseCellRef(ref, col, cellRow))
        throw EOSError("The workbook holds an invalid cell reference.", cInvalidData);
      column = col;
      TXLSCell cell{col};
      cell.Existing = true;
      const std::string t = Attr(c, "t");
      xmlNode* v = Child(c, "v");
      xmlNode* f = Child(c, "f");
      const std::string value = v ? Content(v) : std::string();
      // A formula is recognised before the type is looked at, as that describes its cached result.
      if (f) {
        cell.Type = TXLSCellType::xctFormula;
        cell.Formula = Content(f);
        cell.Text = DecodeXString(value);
      } else if (t == "s") {
        const int64_t index = ToInt(value, -1);
        // A cell whose value cannot be read is left out of the model. Its element remains in the
        // sheet's document and is saved with it, unless the cell is set in this session.
        if (index < 0 || static_cast<size_t>(index) >= pPackage.SharedStrings.size()) continue;
        cell.Type = TXLSCellType::xctText;
        cell.Text = pPackage.SharedStrings[static_cast<size_t>(index)];
      } else if (t == "inlineStr") {
        xmlNode* is = Child(c, "is");
        if (!is) continue;
        cell.Type = TXLSCellType::xctText;
        cell.Text = InlineText(is);
      } else if (t == "str") {
        cell.Type = TXLSCellType::xctText;
        cell.Text = DecodeXString(value);
      } else if (t == "b") {
        cell.Type = TXLSCellType::xctBoolean;
        cell.Number = value == "1" ? 1 : 0;
      } else if (t == "e") {
        cell.Type = TXLSCellType::xctError;
        cell.Text = value;
      } else if (v) {
        double number = 0;
        if (!TryStrToFloat(value, number)) continue;
        cell.Type = TXLSCellType::xctNumber;
        cell.Number = number;
      } else {
        continue;
      }
      auto& cells = row.Cells;
      auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const TXLSCell& x, int32_t y) { return x.Column < y; });
      // Cells may come in any order and are inserted by column; if a column appears twice in a
      // row, the later one replaces the earlier.
      if (it != cells.end() && it->Column == col) *it = std::move(cell);
      else cells.insert(it, std::move(cell));
    }
  }
  for (xmlNode* col : Children(Child(root, "cols"), "col")) {
    // One entry may cover all columns to the end of the sheet, so at most 257 of its columns are
    // taken over. A missing "min" gives 0 and the loop does not run.
    const int64_t min = ToInt(Attr(col, "min")), max = std::min<int64_t>(ToInt(Attr(col, "max")), min + 256);
    double width = 0;
    if (!TryStrToFloat(Attr(col, "width"), width)) continue;
    for (int64_t i = min; i >= 1 && i <= max; ++i) pSheet.ColumnWidths[static_cast<int32_t>(i - 1)] = width;
  }
  TRelationships sheetRels;
  sheetRels.Load(pPackage, RelsPartOf(pSheet.PartName));
  for (xmlNode* link : Children(Child(root, "hyperlinks"), "hyperlink")) {
    // Counted even if the reference cannot be read, because the link stays in the file and takes
    // up one of the allowed number.
    ++pSheet.ExistingHyperlinks;
    int32_t c = 0, r = 0;
    const std::string ref = Attr(link, "ref");
    // A link can cover a range; it is recorded under the first cell, "A1" for "A1:B2".
    if (!ParseCellRef(ref.substr(0, ref.find(':')), c, r)) continue;
    const std::string id = Attr(link, "id", cRelNs);
    pSheet.ExistingLinkAddresses[{c, r}] = id.empty() ? "#" + Attr(link, "location") : sheetRels.Target(id);
  }
  if (xmlNode* drawing = Child(root, "drawing")) {
    const std::string part = ResolvePartName(pSheet.PartName, sheetRels.Target(Attr(drawing, "id", cRelNs)));
    if (TZipMemoryEntry* entry = pPackage.Find(part)) {
      TXmlDoc doc = ParseXml(entry->Data, part);
      for (xmlNode* anchor = xmlDocGetRootElement(doc.get())->children; anchor; anchor = anchor->next) {
        if (anchor->type != XML_ELEMENT_NODE) continue;
        // Each anchor counts, whether it holds a picture, a chart or a shape, since all of them
        // take up room on the sheet.
        ++pSheet.ExistingPictures;
        int64_t bottom = -1;
        // An anchor between two cells names its last row. One with a start and a size gets it from
        // the height: row 3 and 2,857,500 EMU give 3 + 15 = 18.
        if (xmlNode* to = Child(anchor, "to")) bottom = ToInt(Content(Child(to, "row")), -1);
        else if (xmlNode* from = Child(anchor, "from")) {
          bottom = ToInt(Content(Child(from, "row")), -1);
          if (xmlNode* ext = Child(anchor, "ext")) bottom += ToInt(Attr(ext, "cy")) / cDefaultRowHeightEmu;
        }
        pSheet.ExistingPictureBottomRow = std::max<int32_t>(pSheet.ExistingPictureBottomRow, static_cast<int32_t>(bottom));
      }
    }
  }
}

} // namespace

void TKivXLSReadWrite::Read() {
  const std::string fileName = fFileName;
  // Read to be written again: a link at its name is followed only as for any output.
  TOutputFile::FollowLinks(fileName);
  std::vector<TZipMemoryEntry> parts;
  try {
    parts = ReadZipEntries(fileName, cMaxPackageSize);
  } catch (const EOSError& e) {
    throw EOSError("The file \"" + fileName + "\" is no Excel workbook that can be read: " + e.what(), cInvalidData);
  }
  // Everything is read into local objects and taken over at the end, so a file that turns out to
  // be damaged leaves the workbook in memory as it was.
  auto package = std::make_unique<TPackage>();
  package->Parts = std::move(parts);
  std::vector<std::unique_ptr<TKivXLSWorkSheet>> sheets;
  std::string creator, lastModifiedBy, title;
  try {
    TRelationships root;
    root.Load(*package, "_rels/.rels");
    package->WorkbookPart = ResolvePartName({}, root.FirstOfType(cOfficeDocumentType));
    TZipMemoryEntry* workbookPart = package->Find(package->WorkbookPart);
    if (package->WorkbookPart.empty() || !workbookPart)
      throw EOSError("The package holds no workbook.", cInvalidData);
    TXmlDoc workbook = ParseXml(workbookPart->Data, package->WorkbookPart);
    TRelationships rels;
    rels.Load(*package, RelsPartOf(package->WorkbookPart));
    package->StylesPart = ResolvePartName(
        package->WorkbookPart,
        rels.FirstOfType("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"));
    if (TZipMemoryEntry* styles = package->StylesPart.empty() ? nullptr : package->Find(package->StylesPart)) {
      package->Styles = ParseXml(styles->Data, package->StylesPart);
      ReadStyles(*package);
    } else {
      // A workbook without a style sheet gets the default one.
      package->StylesPart = ResolvePartName(package->WorkbookPart, "styles.xml");
      package->Put(package->StylesPart, NewPackage()[5].Data);
      package->Styles = ParseXml(package->Find(package->StylesPart)->Data, package->StylesPart);
      // The new style sheet needs the relationship to be found and the content type below to be
      // accepted. Both are saved to the package at once, as Write loads them from there.
      rels.Add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles", "styles.xml", false);
      package->Put(RelsPartOf(package->WorkbookPart), SaveXml(rels.Doc.get()));
      TXmlDoc types = ParseXml(package->Find("[Content_Types].xml")->Data, "[Content_Types].xml");
      AddContentOverride(xmlDocGetRootElement(types.get()), package->StylesPart,
                         "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
      package->Put("[Content_Types].xml", SaveXml(types.get()));
      ReadStyles(*package);
    }
    const std::string shared = rels.FirstOfType("http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings");
    if (!shared.empty()) ReadSharedStrings(*package, ResolvePartName(package->WorkbookPart, shared));
    for (xmlNode* s : Children(Child(xmlDocGetRootElement(workbook.get()), "sheets"), "sheet")) {
      const std::string id = Attr(s, "id", cRelNs);
      std::string type;
      const std::string target = rels.Target(id, &type);
      auto sheet = std::make_unique<TKivXLSWorkSheet>(*this, Attr(s, "name"));
      auto& impl = sheet->Impl();
      impl.RelId = id;
      impl.PartName = ResolvePartName(package->WorkbookPart, target);
      // Chart sheets and dialog sheets stay as they are; they hold no cells to read.
      if (type == cWorksheetType) {
        TZipMemoryEntry* part = package->Find(impl.PartName);
        if (!part) throw EOSError("The workbook's sheet \"" + sheet->GetName() + "\" is missing.", cInvalidData);
        impl.Doc = ParseXml(part->Data, impl.PartName);
        ReadSheetCells(*package, impl);
      } else {
        // Counted as one picture, so that IsEmpty is false and AddSheetWithName does not take the
        // sheet over as an unused one.
        impl.ExistingPictures = 1;
      }
      impl.Changed = false;
      package->SheetOrderAtRead.push_back(id);
      sheets.push_back(std::move(sheet));
    }
    const std::string corePart = ResolvePartName({}, root.FirstOfType(cCorePropertiesType));
    if (TZipMemoryEntry* core = corePart.empty() ? nullptr : package->Find(corePart)) {
      TXmlDoc doc = ParseXml(core->Data, corePart);
      for (xmlNode* n : Children(xmlDocGetRootElement(doc.get()))) {
        if (Is(n, "creator")) creator = Content(n);
        else if (Is(n, "lastModifiedBy")) lastModifiedBy = Content(n);
        else if (Is(n, "title")) title = Content(n);
      }
    }
  } catch (const EOSError& e) {
    // Adds the file name, which the messages from below do not know; they speak of parts and
    // cells.
    throw EOSError("The file \"" + fileName + "\" is no Excel workbook that can be read: " + e.what(), cInvalidData);
  }
  // From here on nothing can be refused any more: package and sheets change together, because the
  // cells' texts and style numbers belong to this package.
  fPackage = std::move(package);
  fSheets = std::move(sheets);
  fWritten = false;
  fSheetCount = 0;
  fCreator = creator;
  fLastModifiedBy = lastModifiedBy;
  fTitle = title;
}

namespace {

// ---- Writing ------------------------------------------------------------------------------

void AppendCellXml(std::string& pOut, const TXLSCell& pCell, int32_t pRow, int32_t pBaseXfs) {
  // An empty cell is written only if it has a style to show. Sheet style numbers count the file's
  // formats first, hence BaseXfs plus the index of the session.
  if (pCell.Type == TXLSCellType::xctEmpty && pCell.Style < 0) return;
  pOut += "<c r=\"" + CellRef(pCell.Column, pRow) + "\"";
  if (pCell.Style >= 0) pOut += " s=\"" + std::to_string(pBaseXfs + pCell.Style) + "\"";
  switch (pCell.Type) {
  case TXLSCellType::xctEmpty: pOut += "/>"; return;
  case TXLSCellType::xctNumber: pOut += "><v>" + NumberText(pCell.Number) + "</v></c>"; return;
  case TXLSCellType::xctBoolean: pOut += " t=\"b\"><v>" + std::string(pCell.Number != 0 ? "1" : "0") + "</v></c>"; return;
  case TXLSCellType::xctError: pOut += " t=\"e\"><v>" + XmlEscape(pCell.Text) + "</v></c>"; return;
  case TXLSCellType::xctFormula:
    // The type "str" marks the cached value as text, which is how SetFormula stores it. Both texts
    // are encoded for the format first and then escaped for XML; the other order would escape
    // wrongly.
    pOut += " t=\"str\"><f>" + XmlEscape(EncodeXString(pCell.Formula)) + "</f><v>" + XmlEscape(EncodeXString(pCell.Text)) +
            "</v></c>";
    return;
  case TXLSCellType::xctText:
    // The text stands in the cell itself and not in the shared table, so a row is complete without
    // knowing the others and can be streamed. The space attribute keeps blanks at the ends.
    pOut += " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + XmlEscape(EncodeXString(pCell.Text)) + "</t></is></c>";
    return;
  }
}

} // namespace

// Moves the rows before pBefore from memory to the scratch file, so that a sheet of any length
// holds only its current rows. Writing them needs the package for style numbers and for measuring
// the texts.
void TKivXLSWorkSheet::TImpl::CompleteRows(int32_t pBefore, const TKivXLSReadWrite::TPackage& pPackage) {
  if (!Spool) return;
  TXLSRowSpool& spool = *Spool;
  std::string record;
  while (!Rows.empty() && Rows.begin()->first < pBefore) {
    const int32_t r = Rows.begin()->first;
    const TXLSRow& row = Rows.begin()->second;
    // A row without cells gets no record. Its outline or hidden state lives in the spool and is
    // written by WriteSpooledSheet.
    if (!row.Cells.empty()) {
      // A record is the row number, the length of the XML and the XML. Room for the two numbers is
      // left in front and filled in once the length is known; TSpoolReader::Next reads them back
      // in the same order and sizes.
      record.assign(sizeof(int32_t) + sizeof(uint64_t), '\0');
      for (const auto& cell : row.Cells) {
        AppendCellXml(record, cell, r, pPackage.BaseXfs);
        if (cell.Type == TXLSCellType::xctEmpty) continue;
        spool.LastFilledRow = r;
        if (cell.Spills) continue;
        size_t& longest = spool.Longest[cell.Column];
        longest = std::max(longest, ShownLength(cell, pPackage.StyleList));
      }
      const uint64_t length = record.size() - sizeof(int32_t) - sizeof(uint64_t);
      std::memcpy(record.data(), &r, sizeof r);
      std::memcpy(record.data() + sizeof r, &length, sizeof length);
      // Made with the first record, so a sheet that stays empty needs no scratch file.
      if (!spool.File) spool.File = std::make_unique<TXLSScratchFile>(spool.Folder, spool.Label);
      spool.File->Append(record);
      if (spool.Top < 0) spool.Top = r;
      spool.Bottom = r;
      spool.Left = std::min(spool.Left, row.Cells.front().Column);
      spool.Right = std::max(spool.Right, row.Cells.back().Column);
    }
    Rows.erase(Rows.begin());
  }
  // Moves on even when no row was held, so these rows are closed from now on. It never goes back,
  // which keeps the records in ascending order.
  spool.CompletedBelow = std::max(spool.CompletedBelow, pBefore);
}

namespace {

// The counterpart of AppendCellXml for sheets merged into a document; a change to how a type is
// written has to be made in both. The node is returned unlinked for the caller to place.
xmlNode* CellNode(xmlNode* pRowNode, const TXLSCell& pCell, int32_t pRow, int32_t pBaseXfs) {
  std::string xml;
  AppendCellXml(xml, pCell, pRow, pBaseXfs);
  xmlNode* cell = NewChild(pRowNode, "c");
  SetAttr(cell, "r", CellRef(pCell.Column, pRow));
  if (pCell.Style >= 0) SetAttr(cell, "s", std::to_string(pBaseXfs + pCell.Style));
  // xmlNewTextChild takes plain text and escapes it, so the values are encoded for the format but
  // not passed through XmlEscape, which would escape them twice.
  auto text = [&](xmlNode* pParent, const char* pName, const std::string& pValue) {
    xmlNode* node = xmlNewTextChild(pParent, pParent->ns, BAD_CAST pName, BAD_CAST pValue.c_str());
    return node;
  };
  switch (pCell.Type) {
  case TXLSCellType::xctEmpty: break;
  case TXLSCellType::xctNumber: text(cell, "v", NumberText(pCell.Number)); break;
  case TXLSCellType::xctBoolean:
    SetAttr(cell, "t", "b");
    text(cell, "v", pCell.Number != 0 ? "1" : "0");
    break;
  case TXLSCellType::xctError:
    SetAttr(cell, "t", "e");
    text(cell, "v", pCell.Text);
    break;
  case TXLSCellType::xctFormula:
    SetAttr(cell, "t", "str");
    text(cell, "f", EncodeXString(pCell.Formula));
    text(cell, "v", EncodeXString(pCell.Text));
    break;
  case TXLSCellType::xctText: {
    SetAttr(cell, "t", "inlineStr");
    xmlNode* is = xmlNewChild(cell, cell->ns, BAD_CAST "is", nullptr);
    xmlNode* t = text(is, "t", EncodeXString(pCell.Text));
    xmlNodeSetSpacePreserve(t, 1);
    break;
  }
  }
  return cell;
}

std::string Dimension(const TKivXLSWorkSheet::TImpl& pSheet) {
  int32_t top = -1, bottom = -1, left = 16384, right = -1;
  // Starts with the extent of the completed rows, if any. These lie above the rows in memory, so
  // the loop below lowers the bottom and leaves the top alone.
  if (const TXLSRowSpool* spool = pSheet.Spool.get()) {
    top = spool->Top;
    bottom = spool->Bottom;
    left = spool->Left;
    right = spool->Right;
  }
  for (const auto& [r, row] : pSheet.Rows) {
    if (row.Cells.empty()) continue;
    if (top < 0) top = r;
    bottom = r;
    left = std::min(left, row.Cells.front().Column);
    right = std::max(right, row.Cells.back().Column);
  }
  // A sheet without cells still needs a valid reference.
  if (top < 0) return "A1";
  return CellRef(left, top) + ":" + CellRef(right, bottom);
}

// The deepest level goes into outlineLevelRow, from which Excel knows how many outline buttons to
// make room for beside the rows.
uint8_t MaxOutline(const TKivXLSWorkSheet::TImpl& pSheet) {
  uint8_t level = 0;
  for (const auto& [r, row] : pSheet.Rows) level = std::max(level, row.OutlineLevel);
  if (pSheet.Spool)
    for (uint8_t bits : pSheet.Spool->States) level = std::max<uint8_t>(level, bits & 7);
  return level;
}

// Leaves the element open for the cells. The state is passed in rather than taken from the row
// because streamed rows keep it in the spool.
void AppendRowStart(std::string& pOut, int32_t pRow, const TXLSRowState& pState) {
  pOut += "<row r=\"" + std::to_string(pRow + 1) + "\"";
  if (pState.OutlineLevel > 0) pOut += " outlineLevel=\"" + std::to_string(pState.OutlineLevel) + "\"";
  if (pState.Hidden) pOut += " hidden=\"1\"";
  if (pState.Collapsed) pOut += " collapsed=\"1\"";
  pOut += ">";
}

std::string ColsXml(const TKivXLSWorkSheet::TImpl& pSheet) {
  std::string xml;
  for (const auto& [column, width] : pSheet.ColumnWidths)
    xml += "<col min=\"" + std::to_string(column + 1) + "\" max=\"" + std::to_string(column + 1) + "\" width=\"" +
           NumberText(width) + "\" customWidth=\"1\"/>";
  return xml;
}

// A new sheet's XML up to its rows.
std::string NewSheetHead(const TKivXLSWorkSheet::TImpl& pSheet) {
  // Extent, deepest outline level and column widths stand before the rows, so this can be called
  // only after all rows are known. That is why a streamed sheet keeps its rows aside first.
  std::string xml = std::string(cXmlHeader) + "<worksheet xmlns=\"" + cMainNs + "\" xmlns:r=\"" + cRelNs + "\">";
  const uint8_t outline = MaxOutline(pSheet);
  if (outline > 0 || pSheet.FitToPageWidth) {
    xml += "<sheetPr>";
    // Groups follow the tree: the parent row stands above its children.
    if (outline > 0) xml += "<outlinePr summaryBelow=\"0\"/>";
    if (pSheet.FitToPageWidth) xml += "<pageSetUpPr fitToPage=\"1\"/>";
    xml += "</sheetPr>";
  }
  xml += "<dimension ref=\"" + Dimension(pSheet) + "\"/>";
  xml += "<sheetFormatPr defaultRowHeight=\"15\"";
  if (outline > 0) xml += " outlineLevelRow=\"" + std::to_string(outline) + "\"";
  xml += "/>";
  if (!pSheet.ColumnWidths.empty()) xml += "<cols>" + ColsXml(pSheet) + "</cols>";
  return xml + "<sheetData>";
}

// A new sheet's XML after its rows.
std::string NewSheetTail(const TKivXLSWorkSheet::TImpl& pSheet, const std::vector<std::string>& pLinkIds,
                         const std::string& pDrawingId) {
  std::string xml = "</sheetData>";
  if (!pSheet.Hyperlinks.empty()) {
    xml += "<hyperlinks>";
    // pLinkIds runs parallel to Hyperlinks: the id at i belongs to the link at i.
    for (size_t i = 0; i < pSheet.Hyperlinks.size(); ++i)
      xml += "<hyperlink ref=\"" + CellRef(pSheet.Hyperlinks[i].Column, pSheet.Hyperlinks[i].Row) + "\" r:id=\"" +
             pLinkIds[i] + "\"/>";
    xml += "</hyperlinks>";
  }
  xml += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  // A height of 0 pages means as many as needed, so only the width is fitted.
  if (pSheet.FitToPageWidth) xml += "<pageSetup orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/>";
  if (!pDrawingId.empty()) xml += "<drawing r:id=\"" + pDrawingId + "\"/>";
  return xml + "</worksheet>";
}

std::string NewSheetXml(const TKivXLSWorkSheet::TImpl& pSheet, int32_t pBaseXfs, const std::vector<std::string>& pLinkIds,
                        const std::string& pDrawingId) {
  std::string xml = NewSheetHead(pSheet);
  for (const auto& [r, row] : pSheet.Rows) {
    // Rows that have neither cells nor a state of their own say nothing and are left out; the row
    // numbers keep the others in place.
    if (row.Cells.empty() && row.OutlineLevel == 0 && !row.Hidden && !row.Collapsed) continue;
    AppendRowStart(xml, r, {row.OutlineLevel, row.Hidden, row.Collapsed});
    for (const auto& cell : row.Cells) AppendCellXml(xml, cell, r, pBaseXfs);
    xml += "</row>";
  }
  return xml + NewSheetTail(pSheet, pLinkIds, pDrawingId);
}

// Reads the records of a row spool in order.
class TSpoolReader {
public:
  explicit TSpoolReader(const TXLSScratchFile& pFile) : fFile(pFile), fBuffer(1u << 20, '\0') {}
  // False at the end of the records.
  bool Next(int32_t& pRow, std::string& pCells) {
    // Row number and length are read as CompleteRows stored them, in the memory layout of this
    // process, which is enough for a file that does not outlive it.
    int32_t row = 0;
    if (!Read(reinterpret_cast<char*>(&row), sizeof row, true)) return false;
    uint64_t length = 0;
    Read(reinterpret_cast<char*>(&length), sizeof length, false);
    pCells.resize(length);
    Read(pCells.data(), pCells.size(), false);
    pRow = row;
    return true;
  }

private:
  // The end of the file is fine at the start of a record, where pEndAllowed is set. Anywhere else
  // the file is shorter than its records say, and an exception is better than a sheet with missing
  // rows.
  bool Read(char* pTarget, size_t pCount, bool pEndAllowed) {
    size_t done = 0;
    while (done < pCount) {
      if (fAt == fEnd) {
        fEnd = fFile.ReadAt(fOffset, fBuffer.data(), fBuffer.size());
        fOffset += fEnd;
        fAt = 0;
        if (fEnd == 0) {
          if (done == 0 && pEndAllowed) return false;
          throw EOSError("The rows of a sheet could not be read back from their temporary file.", cInvalidData);
        }
      }
      const size_t n = std::min(pCount - done, fEnd - fAt);
      std::memcpy(pTarget + done, fBuffer.data() + fAt, n);
      fAt += n;
      done += n;
    }
    return true;
  }
  const TXLSScratchFile& fFile;
  std::string fBuffer;
  uint64_t fOffset = 0;
  size_t fAt = 0, fEnd = 0;
};

// A new sheet that streamed its rows, as NewSheetXml writes it, into pOut.
void WriteSpooledSheet(TXLSScratchFile& pOut, TKivXLSWorkSheet::TImpl& pSheet, const std::vector<std::string>& pLinkIds,
                       const std::string& pDrawingId) {
  const TXLSRowSpool& spool = *pSheet.Spool;
  pOut.Append(NewSheetHead(pSheet));
  std::string xml;
  // Rows with no cells that are grouped, hidden or collapsed.
  int32_t next = 0;
  // Rows have to appear in ascending order, so those with a state but no cells are slipped in
  // between the records. With records for rows 0 and 5 and a hidden row 3, the output is 0, 3, 5.
  auto stateOnlyRowsBefore = [&](int32_t pEnd) {
    for (; next < pEnd; ++next) {
      const TXLSRowState state = spool.State(next);
      if (state.OutlineLevel == 0 && !state.Hidden && !state.Collapsed) continue;
      xml.clear();
      AppendRowStart(xml, next, state);
      pOut.Append(xml += "</row>");
    }
  };
  if (spool.File) {
    TSpoolReader reader(*spool.File);
    int32_t row = 0;
    std::string cells;
    while (reader.Next(row, cells)) {
      stateOnlyRowsBefore(row);
      xml.clear();
      // The state is looked up only now, so a group closed long after the row was completed still
      // applies to it.
      AppendRowStart(xml, row, spool.State(row));
      pOut.Append(xml);
      pOut.Append(cells);
      pOut.Append("</row>");
      next = row + 1;
    }
  }
  // Rows with a state behind the last record.
  stateOnlyRowsBefore(static_cast<int32_t>(spool.States.size()));
  pOut.Append(NewSheetTail(pSheet, pLinkIds, pDrawingId));
  // The zip writer reads through the descriptor, which does not see what is still in the buffer.
  pOut.Flush();
}

// Rows and cells of this session merged into the sheet's own XML; everything else of it stays.
void MergeIntoSheet(xmlDoc* pDoc, TKivXLSWorkSheet::TImpl& pSheet, int32_t pBaseXfs,
                    const std::vector<std::string>& pLinkIds, const std::string& pDrawingId) {
  xmlNode* root = xmlDocGetRootElement(pDoc);
  xmlNs* r = EnsureNs(root, cRelNs, "r");
  xmlNode* sheetData = EnsureChild(root, "sheetData", WorksheetOrder());
  // Row elements by number, counted as in ReadSheetCells so that both agree on rows without a
  // number.
  std::vector<std::pair<int32_t, xmlNode*>> rows;
  int32_t last = -1;
  for (xmlNode* row : Children(sheetData, "row")) {
    const std::string ref = Attr(row, "r");
    last = ref.empty() ? last + 1 : static_cast<int32_t>(ToInt(ref, last + 2) - 1);
    rows.emplace_back(last, row);
  }
  for (auto& [rowNo, row] : pSheet.Rows) {
    const bool hasNew = std::any_of(row.Cells.begin(), row.Cells.end(), [](const TXLSCell& c) { return !c.Existing; });
    // Rows from the file that were not touched keep their elements with all attributes and
    // contents, including what this class does not model.
    if (!hasNew && !row.AttributesChanged) continue;
    auto it = std::lower_bound(rows.begin(), rows.end(), rowNo, [](const auto& p, int32_t v) { return p.first < v; });
    xmlNode* node;
    if (it != rows.end() && it->first == rowNo) {
      node = it->second;
    } else {
      node = NewChild(sheetData, "row");
      if (it == rows.end()) xmlAddChild(sheetData, node);
      else xmlAddPrevSibling(it->second, node);
      // The list has to stay sorted and complete, as the search for the next row uses it and the
      // element found there marks the place of insertion.
      it = rows.insert(it, {rowNo, node});
    }
    SetAttr(node, "r", std::to_string(rowNo + 1));
    // The attribute is an optional hint on the columns used, and new cells can make it wrong.
    RemoveAttr(node, "spans");
    if (row.OutlineLevel > 0) SetAttr(node, "outlineLevel", std::to_string(row.OutlineLevel));
    else RemoveAttr(node, "outlineLevel");
    if (row.Hidden) SetAttr(node, "hidden", "1");
    else RemoveAttr(node, "hidden");
    // Only added and never removed: ReadSheetCells does not take this mark from the file, so false
    // does not mean that the file's row has none.
    if (row.Collapsed) SetAttr(node, "collapsed", "1");
    // Cells of the row in column order; new ones replace the file's at the same place.
    std::vector<std::pair<int32_t, xmlNode*>> cells;
    int32_t column = -1;
    for (xmlNode* c : Children(node, "c")) {
      // The result is not needed: a cell without a reference leaves col at the place after the one
      // before.
      int32_t col = column + 1, unused = 0;
      ParseCellRef(Attr(c, "r"), col, unused);
      column = col;
      cells.emplace_back(col, c);
    }
    for (const auto& cell : row.Cells) {
      if (cell.Existing) continue;
      auto at = std::lower_bound(cells.begin(), cells.end(), cell.Column, [](const auto& p, int32_t v) { return p.first < v; });
      xmlNode* fresh = CellNode(node, cell, rowNo, pBaseXfs);
      if (at != cells.end() && at->first == cell.Column) {
        // The replaced element is unlinked but still owned by the caller and has to be freed; the
        // list then points to the new one.
        xmlReplaceNode(at->second, fresh);
        xmlFreeNode(at->second);
        at->second = fresh;
      } else {
        if (at == cells.end()) xmlAddChild(node, fresh);
        else xmlAddPrevSibling(at->second, fresh);
        cells.insert(at, {cell.Column, fresh});
      }
    }
  }
  if (xmlNode* dimension = Child(root, "dimension")) SetAttr(dimension, "ref", Dimension(pSheet));
  if (const uint8_t outline = MaxOutline(pSheet); outline > 0)
    SetAttr(EnsureChild(root, "sheetFormatPr", WorksheetOrder()), "outlineLevelRow", std::to_string(outline));
  // The schema requires this attribute, so an element just created for the outline level gets the
  // default height.
  if (xmlNode* format = Child(root, "sheetFormatPr"); format && Attr(format, "defaultRowHeight").empty())
    SetAttr(format, "defaultRowHeight", "15");
  // Widths the file sets stay; columns it leaves open get the fitted width.
  std::set<int32_t> covered;
  xmlNode* cols = Child(root, "cols");
  for (xmlNode* col : Children(cols, "col"))
    for (int64_t i = ToInt(Attr(col, "min")); i >= 1 && i <= ToInt(Attr(col, "max")) && i <= 16384; ++i)
      covered.insert(static_cast<int32_t>(i - 1));
  for (const auto& [column, width] : pSheet.ColumnWidths) {
    if (covered.count(column)) continue;
    if (!cols) cols = EnsureChild(root, "cols", WorksheetOrder());
    xmlNode* col = NewChild(cols, "col");
    SetAttr(col, "min", std::to_string(column + 1));
    SetAttr(col, "max", std::to_string(column + 1));
    SetAttr(col, "width", NumberText(width));
    SetAttr(col, "customWidth", "1");
    xmlNode* after = nullptr;
    // Column entries have to ascend, so the new one goes before the first that starts further
    // right.
    for (xmlNode* other : Children(cols, "col"))
      if (ToInt(Attr(other, "min")) > column + 1) {
        after = other;
        break;
      }
    if (after) xmlAddPrevSibling(after, col);
    else xmlAddChild(cols, col);
  }
  if (!pSheet.Hyperlinks.empty()) {
    xmlNode* links = EnsureChild(root, "hyperlinks", WorksheetOrder());
    for (size_t i = 0; i < pSheet.Hyperlinks.size(); ++i) {
      xmlNode* link = NewChild(links, "hyperlink");
      xmlAddChild(links, link);
      SetAttr(link, "ref", CellRef(pSheet.Hyperlinks[i].Column, pSheet.Hyperlinks[i].Row));
      // The id belongs to the relationships namespace and is set through its declaration, whatever
      // prefix the file uses for it.
      xmlSetNsProp(link, r, BAD_CAST "id", BAD_CAST pLinkIds[i].c_str());
    }
  }
  if (!pDrawingId.empty()) {
    xmlNode* drawing = EnsureChild(root, "drawing", WorksheetOrder());
    xmlSetNsProp(drawing, r, BAD_CAST "id", BAD_CAST pDrawingId.c_str());
  }
}

// Anchored at one cell with a fixed size, so the picture is not stretched when columns or rows
// change. The prefixes xdr, a and r are not declared here; they come from the drawing into which
// Write inserts the text.
std::string AnchorXml(const TXLSPicture& pPicture, int32_t pId, const std::string& pRelId) {
  return "<xdr:oneCellAnchor><xdr:from><xdr:col>" + std::to_string(pPicture.Column) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
         std::to_string(pPicture.Row) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"" +
         std::to_string(pPicture.WidthEmu) + "\" cy=\"" + std::to_string(pPicture.HeightEmu) +
         "\"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"" + std::to_string(pId) + "\" name=\"Picture " + std::to_string(pId) +
         "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" +
         pRelId + "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         std::to_string(pPicture.WidthEmu) + "\" cy=\"" + std::to_string(pPicture.HeightEmu) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>";
}

void WriteStyles(TKivXLSReadWrite::TPackage& pPackage, xmlDoc* pStyles) {
  // Without styles of this session the style sheet stays as it was read.
  if (pPackage.StyleList.empty()) return;
  xmlNode* root = xmlDocGetRootElement(pStyles);
  const auto& order = StyleSheetOrder();
  xmlNode* fonts = EnsureChild(root, "fonts", order);
  xmlNode* borders = EnsureChild(root, "borders", order);
  xmlNode* xfs = EnsureChild(root, "cellXfs", order);
  // New fonts are counted on from the file's, as a font's id is its position in the list.
  std::vector<xmlNode*> baseFonts = Children(fonts, "font");
  int32_t fontCount = static_cast<int32_t>(baseFonts.size()), borderCount = static_cast<int32_t>(Children(borders, "border").size());
  // Styles that differ only in number format or alignment share one font, and all bottom borders
  // share one border entry.
  std::map<std::tuple<bool, bool, bool, bool, uint32_t>, int32_t> fontIds;
  int32_t thinBorder = -1;
  std::set<std::string> written;
  for (xmlNode* f : Children(Child(root, "numFmts"), "numFmt")) written.insert(Attr(f, "formatCode"));
  for (const TXLSCellStyle& style : pPackage.StyleList) {
    // A format is written once, and one the file defines already is only referred to. Its id was
    // fixed by StyleOf.
    if (!style.NumberFormat.empty() && !written.count(style.NumberFormat)) {
      xmlNode* numFmts = EnsureChild(root, "numFmts", order);
      xmlNode* f = NewChild(numFmts, "numFmt");
      xmlAddChild(numFmts, f);
      SetAttr(f, "numFmtId", std::to_string(pPackage.NumFmtIds[style.NumberFormat]));
      SetAttr(f, "formatCode", style.NumberFormat);
      written.insert(style.NumberFormat);
    }
    int32_t fontId = 0;
    const auto fontKey = std::make_tuple(style.Bold, style.Italic, style.Underline, style.HasFontColor, style.FontColor);
    if (style.Bold || style.Italic || style.Underline || style.HasFontColor) {
      auto known = fontIds.find(fontKey);
      if (known != fontIds.end()) {
        fontId = known->second;
      } else {
        // The workbook's default font with the emphasis asked for.
        xmlNode* font = baseFonts.empty() ? NewChild(fonts, "font") : xmlDocCopyNode(baseFonts.front(), fonts->doc, 1);
        // The copied font may be bold or coloured itself. These elements are removed first, so
        // that the style means exactly what it says and no element appears twice.
        for (const char* name : {"b", "i", "u", "color"})
          while (xmlNode* old = Child(font, name)) {
            xmlUnlinkNode(old);
            xmlFreeNode(old);
          }
        auto add = [&](const char* pName) {
          xmlNode* n = NewChild(font, pName);
          InsertInOrder(font, n, FontOrder());
          return n;
        };
        if (style.Bold) add("b");
        if (style.Italic) add("i");
        if (style.Underline) add("u");
        if (style.HasFontColor) {
          char argb[16];
          // The colour is written as alpha, red, green and blue, with full opacity in front:
          // 0x4D82B8 becomes "FF4D82B8".
          std::snprintf(argb, sizeof argb, "FF%06X", style.FontColor & 0xFFFFFF);
          SetAttr(add("color"), "rgb", argb);
        }
        xmlAddChild(fonts, font);
        fontId = fontCount++;
        fontIds[fontKey] = fontId;
      }
    }
    int32_t borderId = 0;
    if (style.BottomBorder) {
      if (thinBorder < 0) {
        xmlNode* border = NewChild(borders, "border");
        xmlAddChild(borders, border);
        for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) {
          xmlNode* s = xmlNewChild(border, border->ns, BAD_CAST side, nullptr);
          if (std::strcmp(side, "bottom") == 0) {
            SetAttr(s, "style", "thin");
            SetAttr(xmlNewChild(s, s->ns, BAD_CAST "color", nullptr), "indexed", "64");
          }
        }
        thinBorder = borderCount++;
      }
      borderId = thinBorder;
    }
    // One entry for each style, in the order of StyleList and without exception. The cells refer
    // to BaseXfs plus index, so a style skipped here would shift all that follow.
    xmlNode* xf = NewChild(xfs, "xf");
    xmlAddChild(xfs, xf);
    SetAttr(xf, "numFmtId", std::to_string(style.NumberFormat.empty() ? 0 : pPackage.NumFmtIds[style.NumberFormat]));
    SetAttr(xf, "fontId", std::to_string(fontId));
    SetAttr(xf, "fillId", "0");
    SetAttr(xf, "borderId", std::to_string(borderId));
    SetAttr(xf, "xfId", "0");
    if (!style.NumberFormat.empty()) SetAttr(xf, "applyNumberFormat", "1");
    if (fontId) SetAttr(xf, "applyFont", "1");
    if (borderId) SetAttr(xf, "applyBorder", "1");
    // General and bottom are the defaults of the format, so no alignment is written for them.
    if (style.Horizontal != TXc12HorizAlignment::chaGeneral || style.Vertical != TXc12VertAlignment::cvaBottom) {
      SetAttr(xf, "applyAlignment", "1");
      xmlNode* alignment = xmlNewChild(xf, xf->ns, BAD_CAST "alignment", nullptr);
      // Indexed by the numeric values of the two enumerations, so the names have to stand in the
      // order of their members.
      static const char* horizontal[] = {"general", "left", "center", "right"};
      static const char* vertical[] = {"top", "center", "bottom"};
      SetAttr(alignment, "horizontal", horizontal[static_cast<int>(style.Horizontal)]);
      SetAttr(alignment, "vertical", vertical[static_cast<int>(style.Vertical)]);
    }
  }
  // The lists state their length, which has to be brought in line with the entries added.
  for (xmlNode* list : {Child(root, "numFmts"), fonts, borders, xfs})
    if (list) SetAttr(list, "count", std::to_string(Children(list).size()));
  pPackage.Put(pPackage.StylesPart, SaveXml(pStyles));
}

// UTC in the W3C date form, for example "2024-05-01T09:30:00Z", as the core properties expect.
std::string IsoNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

void WriteCoreProperties(TKivXLSReadWrite::TPackage& pPackage, const std::string& pCreator,
                         const std::string& pLastModifiedBy, const std::string& pTitle) {
  TRelationships root;
  root.Load(pPackage, "_rels/.rels");
  std::string part = ResolvePartName({}, root.FirstOfType(cCorePropertiesType));
  // A file may come without core properties. Then the part is made from the template along with
  // the relationship and the content type that lead to it.
  if (part.empty() || !pPackage.Find(part)) {
    part = "docProps/core.xml";
    if (root.FirstOfType(cCorePropertiesType).empty()) root.Add(cCorePropertiesType, part, false);
    pPackage.Put("_rels/.rels", SaveXml(root.Doc.get()));
    pPackage.Put(part, NewPackage()[2].Data);
    TXmlDoc types = ParseXml(pPackage.Find("[Content_Types].xml")->Data, "[Content_Types].xml");
    AddContentOverride(xmlDocGetRootElement(types.get()), part, cCoreContent);
    pPackage.Put("[Content_Types].xml", SaveXml(types.get()));
  }
  TXmlDoc doc = ParseXml(pPackage.Find(part)->Data, part);
  xmlNode* props = xmlDocGetRootElement(doc.get());
  xmlNs* dc = EnsureNs(props, "http://purl.org/dc/elements/1.1/", "dc");
  xmlNs* cp = EnsureNs(props, "http://schemas.openxmlformats.org/package/2006/metadata/core-properties", "cp");
  xmlNs* dcterms = EnsureNs(props, "http://purl.org/dc/terms/", "dcterms");
  xmlNs* xsi = EnsureNs(props, "http://www.w3.org/2001/XMLSchema-instance", "xsi");
  // Sets the property of that name and namespace and creates it if it is missing, so the other
  // properties of the file stay.
  auto set = [&](xmlNs* pNs, const char* pName, const std::string& pValue, bool pW3CDate) {
    xmlNode* node = nullptr;
    for (xmlNode* n : Children(props, pName))
      if (n->ns && xmlStrEqual(n->ns->href, pNs->href)) node = n;
    if (!node) node = xmlNewChild(props, pNs, BAD_CAST pName, nullptr);
    xmlNodeSetContent(node, nullptr);
    // Cleared first and then added as plain text: xmlNodeSetContent expects escaped content and
    // would stumble over "&" in a name, while xmlNodeAddContent takes the characters as they are.
    xmlNodeAddContent(node, BAD_CAST pValue.c_str());
    if (pW3CDate) xmlSetNsProp(node, xsi, BAD_CAST "type", BAD_CAST "dcterms:W3CDTF");
  };
  if (!pCreator.empty()) set(dc, "creator", EncodeXString(pCreator), false);
  if (!pLastModifiedBy.empty()) set(cp, "lastModifiedBy", EncodeXString(pLastModifiedBy), false);
  if (!pTitle.empty()) set(dc, "title", EncodeXString(pTitle), false);
  bool hasCreated = false;
  // The creation time of a file that is extended is kept; a new one gets the current time. The
  // time of modification is set in both cases.
  for (xmlNode* n : Children(props, "created")) hasCreated = hasCreated || n->ns;
  if (!hasCreated) set(dcterms, "created", IsoNow(), true);
  set(dcterms, "modified", IsoNow(), true);
  pPackage.Put(part, SaveXml(doc.get()));
}

} // namespace

// Turns the workbook into its final parts, sheet by sheet, then the styles and properties, and
// zips them to the file name. It can be repeated after a failure but not after a success.
void TKivXLSReadWrite::Write() {
  if (fVersion == TXLSVersion::xvExcel97)
    throw ENotSupportedException("The Excel 97 format (.xls) is not supported; please choose an .xlsx file: \"" +
                                 fFileName + "\"");
  const std::string user = TUser::GetUserFullName(TUser::GetLoggedOnUser());
  // The logged-on user takes precedence over the author given to CreateForFile; without a user
  // name the earlier value stays.
  if (!user.empty()) fLastModifiedBy = user;
  if (fWritten) throw EInvalidOperation("The workbook has been written already.");
  // A workbook has to contain at least one sheet to be opened by Excel.
  if (fSheets.empty()) AddSheetWithName("Sheet1", 0, false);
  // The edits are made on copies, so a failure leaves this workbook as it was, to be written again.
  TPackage& package = *fPackage;
  const std::vector<TZipMemoryEntry> savedParts = package.Parts;
  // New sheets get their part name and relationship id during this run. After a failure both are
  // cleared, or the next attempt would take them for sheets of the file.
  std::vector<TKivXLSWorkSheet::TImpl*> added;
  // The parts of sheets that streamed their rows, open until the package is written.
  std::vector<std::unique_ptr<TXLSScratchFile>> sheetFiles;
  try {
    TXmlDoc workbook = ParseXml(package.Find(package.WorkbookPart)->Data, package.WorkbookPart);
    xmlNode* book = xmlDocGetRootElement(workbook.get());
    xmlNs* r = EnsureNs(book, cRelNs, "r");
    TRelationships bookRels;
    bookRels.Load(package, RelsPartOf(package.WorkbookPart));
    TXmlDoc types = ParseXml(package.Find("[Content_Types].xml")->Data, "[Content_Types].xml");
    xmlNode* typesRoot = xmlDocGetRootElement(types.get());
    xmlNode* sheetsNode = EnsureChild(book, "sheets", {"fileVersion", "fileSharing", "workbookPr", "workbookProtection",
                                                       "bookViews", "sheets", "functionGroups", "externalReferences",
                                                       "definedNames", "calcPr", "oleSize", "customWorkbookViews",
                                                       "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing",
                                                       "fileRecoveryPr", "webPublishObjects", "extLst"});
    std::map<std::string, xmlNode*> oldSheetNodes;
    int64_t nextSheetId = 1;
    for (xmlNode* s : Children(sheetsNode, "sheet")) {
      oldSheetNodes[Attr(s, "id", cRelNs)] = s;
      nextSheetId = std::max(nextSheetId, ToInt(Attr(s, "sheetId")) + 1);
      // The sheet elements are taken out and put back below in the present order of the sheets,
      // which is what determines the order of the tabs. Unlinking does not free them.
      xmlUnlinkNode(s);
    }
    std::map<int64_t, int64_t> newIndexOfOld;
    const std::string sheetFolder = ResolvePartName(package.WorkbookPart, "worksheets/sheet");
    for (size_t i = 0; i < fSheets.size(); ++i) {
      TKivXLSWorkSheet::TImpl& impl = fSheets[i]->Impl();
      const bool isNew = impl.RelId.empty();
      if (isNew) {
        added.push_back(&impl);
        // The empty part put in below reserves the name, so the next new sheet gets another.
        impl.PartName = package.Unused(sheetFolder, ".xml");
        package.Put(impl.PartName, {});
        // Targets are relative to the folder of the workbook part: "xl/worksheets/sheet3.xml"
        // becomes "worksheets/sheet3.xml".
        const std::string target = impl.PartName.substr(impl.PartName.find("worksheets/"));
        impl.RelId = bookRels.Add(cWorksheetType, target, false);
        AddContentOverride(typesRoot, impl.PartName, cWorksheetContent);
      } else {
        auto at = std::find(package.SheetOrderAtRead.begin(), package.SheetOrderAtRead.end(), impl.RelId);
        // Notes where each sheet of the file has moved to, for the references by position that are
        // adjusted after the loop.
        newIndexOfOld[at - package.SheetOrderAtRead.begin()] = static_cast<int64_t>(i);
      }
      xmlNode* node = isNew ? nullptr : oldSheetNodes[impl.RelId];
      if (!node) {
        node = NewChild(sheetsNode, "sheet");
        SetAttr(node, "sheetId", std::to_string(nextSheetId++));
        xmlSetNsProp(node, r, BAD_CAST "id", BAD_CAST impl.RelId.c_str());
      }
      SetAttr(node, "name", fSheets[i]->GetName());
      xmlAddChild(sheetsNode, node);
      oldSheetNodes.erase(impl.RelId);
      // Unchanged sheets keep their part as read; name and position are stored in the workbook and
      // have been dealt with above.
      if (!impl.Changed && !isNew) continue;

      // Links and pictures get their relationships first, then the sheet's XML.
      TRelationships sheetRels;
      std::vector<std::string> linkIds;
      // The links of a streamed sheet, as many as the format allows, are written as the text the
      // document would save, not built up as one: a new sheet has no relationships to keep.
      const bool linksAsText = impl.Spool && impl.Pictures.empty() && !impl.Hyperlinks.empty() &&
                               !package.Find(RelsPartOf(impl.PartName));
      if (linksAsText) {
        sheetFiles.push_back(std::make_unique<TXLSScratchFile>(impl.Spool->Folder, fFileName));
        TXLSScratchFile& rels = *sheetFiles.back();
        rels.Append(std::string(cXmlHeader) + "<Relationships xmlns=\"" + cPackageRelNs + "\">");
        for (const auto& link : impl.Hyperlinks) {
          // Ids count from rId1 in the order of the links, as NewSheetTail expects them. Nothing
          // else is in this part, so they cannot collide.
          linkIds.push_back("rId" + std::to_string(linkIds.size() + 1));
          rels.Append("<Relationship Id=\"" + linkIds.back() + "\" Type=\"" + cHyperlinkType + "\" Target=\"" +
                      XmlEscape(link.Address) + "\" TargetMode=\"External\"/>");
        }
        rels.Append("</Relationships>\n");
        rels.Flush();
        package.Put(RelsPartOf(impl.PartName), {});
        package.Find(RelsPartOf(impl.PartName))->SourceFd = rels.Descriptor();
      } else {
        // The relationships the sheet has are loaded and extended, so drawings, comments or other
        // parts it refers to stay connected.
        sheetRels.Load(package, RelsPartOf(impl.PartName));
        for (const auto& link : impl.Hyperlinks) linkIds.push_back(sheetRels.Add(cHyperlinkType, link.Address, true));
      }
      std::string drawingId;
      if (!impl.Pictures.empty()) {
        std::string drawingPart;
        TXmlDoc existing;
        xmlNode* sheetRoot = impl.Doc ? xmlDocGetRootElement(impl.Doc.get()) : nullptr;
        if (xmlNode* drawing = sheetRoot ? Child(sheetRoot, "drawing") : nullptr) {
          // A drawing the sheet already has is extended; a worksheet can refer to one only, so a
          // second would displace the first.
          drawingId = Attr(drawing, "id", cRelNs);
          drawingPart = ResolvePartName(impl.PartName, sheetRels.Target(drawingId));
        }
        if (drawingPart.empty() || !package.Find(drawingPart)) {
          drawingPart = package.Unused(ResolvePartName(package.WorkbookPart, "drawings/drawing"), ".xml");
          package.Put(drawingPart,
                      std::string(cXmlHeader) +
                          "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                          "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
                          cRelNs + "\"></xdr:wsDr>");
          drawingId = sheetRels.Add(cDrawingType, "../drawings/" + drawingPart.substr(drawingPart.rfind('/') + 1), false);
          AddContentOverride(typesRoot, drawingPart, cDrawingContent);
        }
        TRelationships drawingRels;
        drawingRels.Load(package, RelsPartOf(drawingPart));
        std::string anchors;
        // Shape ids should be unique within a drawing, so new ones start well above: with 2
        // existing pictures the first is 1003.
        int32_t id = 1000 + impl.ExistingPictures;
        for (const auto& picture : impl.Pictures) {
          const std::string media = package.Unused(ResolvePartName(package.WorkbookPart, "media/image"), "." + picture.Extension);
          package.Put(media, picture.Data);
          AddContentDefault(typesRoot, picture.Extension, "image/" + picture.Extension);
          anchors += AnchorXml(picture, ++id, drawingRels.Add(cImageType, "../media/" + media.substr(media.rfind('/') + 1), false));
        }
        // The anchors are parsed in the drawing's context so they take its namespaces.
        std::string drawingXml = package.Find(drawingPart)->Data;
        const size_t end = drawingXml.rfind("</xdr:wsDr>");
        if (end == std::string::npos) throw EOSError("The sheet's drawing cannot be extended.", cInvalidData);
        // Inserting text before the closing tag keeps the drawing's content unchanged. Parsing the
        // result confirms that the part is still well-formed before it replaces the old one.
        TXmlDoc check = ParseXml(drawingXml.insert(end, anchors), drawingPart);
        package.Put(drawingPart, SaveXml(check.get()));
        package.Put(RelsPartOf(drawingPart), SaveXml(drawingRels.Doc.get()));
      }
      if (!linksAsText && (!linkIds.empty() || !impl.Pictures.empty()))
        package.Put(RelsPartOf(impl.PartName), SaveXml(sheetRels.Doc.get()));
      if (impl.Doc) {
        // The merge alters the document, so it works on a copy: after a failure the next attempt
        // starts again from the sheet as it was read.
        TXmlDoc copy(xmlCopyDoc(impl.Doc.get(), 1));
        MergeIntoSheet(copy.get(), impl, package.BaseXfs, linkIds, drawingId);
        package.Put(impl.PartName, SaveXml(copy.get()));
      } else if (impl.Spool) {
        // The rows still in memory are completed too, so that head and body of the sheet cover all
        // of them. The flush that follows is needed because the records are read back from the
        // file.
        impl.CompleteRows(INT32_MAX, package);
        if (impl.Spool->File) impl.Spool->File->Flush();
        // The package gets only the number of the descriptor, so the file has to stay open in
        // sheetFiles until WriteZipEntries has read it.
        sheetFiles.push_back(std::make_unique<TXLSScratchFile>(impl.Spool->Folder, fFileName));
        WriteSpooledSheet(*sheetFiles.back(), impl, linkIds, drawingId);
        package.Put(impl.PartName, {});
        package.Find(impl.PartName)->SourceFd = sheetFiles.back()->Descriptor();
      } else {
        package.Put(impl.PartName, NewSheetXml(impl, package.BaseXfs, linkIds, drawingId));
      }
    }
    // Sheet-local names and the active tab follow their sheets to the new positions.
    auto remap = [&](xmlNode* pNode, const char* pAttribute) {
      const std::string value = Attr(pNode, pAttribute);
      if (value.empty()) return;
      // In a file with sheets A and B and B active (1), a new sheet in front moves B to 2 and the
      // attribute follows. A position that is no longer known becomes 0, and an attribute the file
      // does not have is not added.
      auto it = newIndexOfOld.find(ToInt(value));
      SetAttr(pNode, pAttribute, std::to_string(it == newIndexOfOld.end() ? 0 : it->second));
    };
    for (xmlNode* name : Children(Child(book, "definedNames"), "definedName")) remap(name, "localSheetId");
    for (xmlNode* view : Children(Child(book, "bookViews"), "workbookView")) {
      remap(view, "activeTab");
      remap(view, "firstSheet");
    }
    package.Put(package.WorkbookPart, SaveXml(workbook.get()));
    package.Put(RelsPartOf(package.WorkbookPart), SaveXml(bookRels.Doc.get()));
    package.Put("[Content_Types].xml", SaveXml(types.get()));
    // Styles are written after the sheets, when the list is complete, and into a copy, so a
    // repeated Write does not append them twice.
    TXmlDoc styles(xmlCopyDoc(package.Styles.get(), 1));
    WriteStyles(package, styles.get());
    // Has to follow the storing of the content types above, since it may load that part from the
    // package and add to it.
    WriteCoreProperties(package, fCreator, fLastModifiedBy, fTitle);
    WriteZipEntries(fFileName, package.Parts);
    // The scratch files close at the end of this function; a number left behind could later belong
    // to another file.
    for (auto& part : package.Parts) part.SourceFd = -1;
    fWritten = true;
  } catch (...) {
    package.Parts = savedParts;
    for (auto* impl : added) {
      // An empty id marks the sheet as new again. Together with the restored parts this puts the
      // package back to its state before the call.
      impl->RelId.clear();
      impl->PartName.clear();
    }
    throw;
  }
}

// Turns EOSError, such as a full disk or a locked folder, into a message and false. Other
// exceptions, for example for a second Write or the .xls format, pass through to the caller.
bool TKivXLSReadWrite::WriteSecure(const std::function<void(const std::string&)>& pErrorReport) {
  try {
    Write();
    return true;
  } catch (const EOSError& e) {
    if (pErrorReport) pErrorReport(std::string(e.what()) + ".");
    return false;
  }
}

} // namespace kiv
