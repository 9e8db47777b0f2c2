// The Atom and OData answers of SharePoint read with XPath over libxml2. Parsing never touches
// the network and never expands entities; a document with a document type is refused. XPath
// expressions are fixed texts of this library: values from answers or paths are compared in code,
// never pasted into an expression.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace kiv {

using TXmlNode = _xmlNode*;

class TSharePointXml {
public:
  // An answer that is no XML gives a document without root.
  explicit TSharePointXml(const std::string& pText);
  ~TSharePointXml();
  TSharePointXml(const TSharePointXml&) = delete;
  TSharePointXml& operator=(const TSharePointXml&) = delete;

  TXmlNode Root() const;
  // The nodes pXPath selects below pContext (the document when none), with the prefixes default
  // (Atom), d, m, georss and gml, and S, wst, wsse and saml of the token answers.
  std::vector<TXmlNode> Select(const std::string& pXPath, TXmlNode pContext = nullptr) const;
  TXmlNode SelectOne(const std::string& pXPath, TXmlNode pContext = nullptr) const;
  // The text of the first selected node; empty when none.
  std::string Text(const std::string& pXPath, TXmlNode pContext = nullptr) const;

  // The same below a node of any document.
  static std::vector<TXmlNode> SelectFrom(const std::string& pXPath, TXmlNode pContext);
  static TXmlNode SelectOneFrom(const std::string& pXPath, TXmlNode pContext);
  static std::string TextOf(TXmlNode pNode);
  // The element as XML text, with its namespace declarations.
  static std::string OuterXmlOf(TXmlNode pNode);
  static std::string AttributeOf(TXmlNode pNode, const char* pName);
  // The element's local name.
  static std::string NameOf(TXmlNode pNode);
  // The element children of pNode.
  static std::vector<TXmlNode> ChildrenOf(TXmlNode pNode);

private:
  _xmlDoc* fDoc = nullptr;
};

} // namespace kiv
