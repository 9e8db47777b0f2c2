#pragma once
// Opening written workbooks as users do: LibreOffice converts them headless to CSV (one file a
// sheet, texts as shown) and to flat OpenDocument XML, whose cells carry their value types.

#include "testsupport/Kiv.Test.Url.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Export.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv::exceltest {

inline bool OfficeAvailable() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

inline std::string Quote(const std::string& pText) {
  std::string result = "'";
  for (char c : pText) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// One LibreOffice profile for the test process: made by the first conversion (the slow part),
// never shared with another process, removed at exit.
struct TOfficeProfile {
  test::TTempDir Folder{"kiv-office"};
  std::string Path = Folder.Path();
};

// Converts pFile into pFolder with the filter; false when LibreOffice failed.
inline bool Convert(const std::string& pFile, const std::string& pFilter, const std::string& pFolder) {
  static TOfficeProfile office;
  const std::string& profile = office.Path;
  std::filesystem::create_directories(pFolder);
  const std::string command = "soffice " + Quote("-env:UserInstallation=" + test::FileUrl(profile)) + " --headless --norestore --convert-to " +
                              Quote(pFilter) + " --outdir " + Quote(pFolder) + " " + Quote(pFile) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Sheet name -> its CSV text (comma separated, texts quoted as needed, cells as shown).
inline std::map<std::string, std::string> SheetsAsCsv(const std::string& pFile, const std::string& pFolder) {
  std::map<std::string, std::string> sheets;
  if (!Convert(pFile, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", pFolder))
    return sheets;
  const std::string stem = std::filesystem::path(pFile).stem().string() + "-";
  for (const auto& entry : std::filesystem::directory_iterator(pFolder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".csv" || name.rfind(stem, 0) != 0) continue;
    sheets[name.substr(stem.size(), name.size() - stem.size() - 4)] = exporttest::ReadFile(entry.path().string());
  }
  return sheets;
}

// One cell of the flat OpenDocument form.
struct TOdsCell {
  std::string Type;    // "float", "percentage", "date", "string", ... ; empty for an empty cell
  std::string Value;   // office:value, office:date-value, or the text
  std::string Text;    // what the cell shows
  std::string Formula; // table:formula
  std::string Link;    // the target of a text:a in the cell
};

struct TOdsSheet {
  std::string Name;
  std::vector<std::vector<TOdsCell>> Rows;
  const TOdsCell& At(size_t pColumn, size_t pRow) const {
    static const TOdsCell empty;
    if (pRow >= Rows.size() || pColumn >= Rows[pRow].size()) return empty;
    return Rows[pRow][pColumn];
  }
};

inline std::string Prop(xmlNode* pNode, const char* pName) {
  for (xmlAttr* a = pNode->properties; a; a = a->next)
    if (std::string(reinterpret_cast<const char*>(a->name)) == pName) {
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      std::string s = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
      return s;
    }
  return {};
}

inline std::string Local(xmlNode* pNode) { return reinterpret_cast<const char*>(pNode->name); }

inline void CellText(xmlNode* pNode, std::string& pText, std::string& pLink) {
  for (xmlNode* n = pNode->children; n; n = n->next) {
    if (n->type == XML_TEXT_NODE) pText += reinterpret_cast<const char*>(n->content);
    else if (n->type == XML_ELEMENT_NODE) {
      if (Local(n) == "a") pLink = Prop(n, "href");
      if (Local(n) == "s") pText += std::string(std::max(1, std::atoi(Prop(n, "c").c_str())), ' ');
      else if (Local(n) == "tab") pText += '\t';
      else if (Local(n) == "line-break") pText += '\n';
      CellText(n, pText, pLink);
    }
  }
}

// The sheets of a workbook as LibreOffice reads them; repeated rows and cells are expanded up
// to a bound, which is all these small fixtures need.
inline std::vector<TOdsSheet> ReadAsOds(const std::string& pFile, const std::string& pFolder) {
  std::vector<TOdsSheet> sheets;
  if (!Convert(pFile, "fods", pFolder)) return sheets;
  const std::string fods = pFolder + "/" + std::filesystem::path(pFile).stem().string() + ".fods";
  xmlDoc* doc = xmlReadFile(fods.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  if (!doc) return sheets;
  std::vector<xmlNode*> stack{xmlDocGetRootElement(doc)};
  while (!stack.empty()) {
    xmlNode* node = stack.back();
    stack.pop_back();
    if (Local(node) == "table") {
      TOdsSheet sheet;
      sheet.Name = Prop(node, "name");
      // Rows in document order.
      std::vector<xmlNode*> ordered;
      std::function<void(xmlNode*)> walk = [&](xmlNode* n) {
        for (xmlNode* c = n->children; c; c = c->next) {
          if (c->type != XML_ELEMENT_NODE) continue;
          if (Local(c) == "table-row") ordered.push_back(c);
          else if (Local(c) == "table-row-group" || Local(c) == "table-rows" || Local(c) == "table-header-rows") walk(c);
        }
      };
      walk(node);
      for (xmlNode* row : ordered) {
        const int repeat = std::min(std::max(1, std::atoi(Prop(row, "number-rows-repeated").c_str())), 50);
        std::vector<TOdsCell> cells;
        for (xmlNode* c = row->children; c; c = c->next) {
          if (c->type != XML_ELEMENT_NODE || (Local(c) != "table-cell" && Local(c) != "covered-table-cell")) continue;
          TOdsCell cell;
          cell.Type = Prop(c, "value-type");
          cell.Value = cell.Type == "date" ? Prop(c, "date-value") : Prop(c, "value");
          cell.Formula = Prop(c, "formula");
          for (xmlNode* p = c->children; p; p = p->next)
            if (p->type == XML_ELEMENT_NODE && Local(p) == "p") {
              if (!cell.Text.empty()) cell.Text += '\n';
              CellText(p, cell.Text, cell.Link);
            }
          const int cellRepeat = std::min(std::max(1, std::atoi(Prop(c, "number-columns-repeated").c_str())), 50);
          // LibreOffice writes file links relative to the document.
          if (!cell.Link.empty() && cell.Link.find("://") == std::string::npos)
            cell.Link = "file://" + (std::filesystem::path(pFolder) / cell.Link).lexically_normal().string();
          for (int i = 0; i < cellRepeat; ++i) cells.push_back(cell);
        }
        for (int i = 0; i < repeat; ++i) sheet.Rows.push_back(cells);
      }
      sheets.push_back(std::move(sheet));
      continue;
    }
    for (xmlNode* c = node->last; c; c = c->prev)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
  }
  xmlFreeDoc(doc);
  return sheets;
}

inline const TOdsSheet* FindSheet(const std::vector<TOdsSheet>& pSheets, const std::string& pName) {
  for (const auto& sheet : pSheets)
    if (sheet.Name == pName) return &sheet;
  return nullptr;
}

} // namespace kiv::exceltest
