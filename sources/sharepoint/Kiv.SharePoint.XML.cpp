/*
 * Parses an XML answer into a libxml2 tree and reads nodes, texts and attributes from it. The
 * constructor builds the tree, Select runs the XPath queries that the other selecting methods rest
 * on, and the static helpers read from a node whichever document it belongs to. Nodes are plain
 * pointers into their tree, so the TSharePointXml that parsed them must outlive their use, whereas
 * texts are returned as copies. Failures such as bad XML, a wrong path or a null node give empty
 * results, not exceptions.
 */
#include "sources/sharepoint/Kiv.SharePoint.XML.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace kiv {

namespace {

// XPath matches by namespace address, so these prefixes need not be the ones an answer uses, but
// the addresses must agree exactly. Atom needs a prefix of its own because an unprefixed name in
// XPath 1.0 selects only elements without a namespace.
constexpr const char* cNamespaces[][2] = {
    {"default", "http://www.w3.org/2005/Atom"},
    {"d", "http://schemas.microsoft.com/ado/2007/08/dataservices"},
    {"m", "http://schemas.microsoft.com/ado/2007/08/dataservices/metadata"},
    {"georss", "http://www.georss.org/georss"},
    {"gml", "http://www.opengis.net/gml"},
    {"S", "http://www.w3.org/2003/05/soap-envelope"},
    {"wst", "http://schemas.xmlsoap.org/ws/2005/02/trust"},
    {"wsse", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
    {"saml", "urn:oasis:names:tc:SAML:1.0:assertion"},
};

} // namespace

TSharePointXml::TSharePointXml(const std::string& pText) {
  // Malformed text gives a null document, which the methods below accept; the flags keep the
  // parser from printing its complaints.
  fDoc = xmlReadMemory(pText.data(), static_cast<int>(pText.size()), nullptr, nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (fDoc && fDoc->intSubset) {
    // A document type could declare entities; SharePoint sends none.
    xmlFreeDoc(fDoc);
    fDoc = nullptr;
  }
}

// Frees all nodes of the tree with it, including those handed out by Select.
TSharePointXml::~TSharePointXml() {
  if (fDoc) xmlFreeDoc(fDoc);
}

TXmlNode TSharePointXml::Root() const { return fDoc ? xmlDocGetRootElement(fDoc) : nullptr; }

std::vector<TXmlNode> TSharePointXml::Select(const std::string& pXPath, TXmlNode pContext) const {
  std::vector<TXmlNode> nodes;
  // A node may come from another page of the same listing: its own document is asked.
  _xmlDoc* doc = pContext ? pContext->doc : fDoc;
  if (!doc) return nodes;
  // Held by unique_ptr so that each return below frees it.
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc),
                                                                           xmlXPathFreeContext);
  if (!context) return nodes;
  for (const auto& ns : cNamespaces)
    xmlXPathRegisterNs(context.get(), reinterpret_cast<const xmlChar*>(ns[0]), reinterpret_cast<const xmlChar*>(ns[1]));
  // Relative paths start here; a path beginning with "/" still starts at the root of the node's
  // document.
  if (pContext) context->node = pContext;
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(pXPath.c_str()), context.get()), xmlXPathFreeObject);
  // An invalid expression has no result, and one that yields a string, number or boolean has no
  // nodes; both give an empty list.
  if (!result || result->type != XPATH_NODESET || !result->nodesetval) return nodes;
  for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
  return nodes;
}

TXmlNode TSharePointXml::SelectOne(const std::string& pXPath, TXmlNode pContext) const {
  std::vector<TXmlNode> nodes = Select(pXPath, pContext);
  return nodes.empty() ? nullptr : nodes.front();
}

std::string TSharePointXml::Text(const std::string& pXPath, TXmlNode pContext) const {
  return TextOf(SelectOne(pXPath, pContext));
}

std::vector<TXmlNode> TSharePointXml::SelectFrom(const std::string& pXPath, TXmlNode pContext) {
  // Its own document plays no part, because Select takes the document of the context node; a null
  // context must therefore not reach it.
  static const TSharePointXml none{std::string()};
  return pContext ? none.Select(pXPath, pContext) : std::vector<TXmlNode>();
}

TXmlNode TSharePointXml::SelectOneFrom(const std::string& pXPath, TXmlNode pContext) {
  std::vector<TXmlNode> nodes = SelectFrom(pXPath, pContext);
  return nodes.empty() ? nullptr : nodes.front();
}

std::string TSharePointXml::TextOf(TXmlNode pNode) {
  if (!pNode) return {};
  // Gathers the text of all descendants too, in a fresh buffer that xmlFree must release.
  xmlChar* text = xmlNodeGetContent(pNode);
  std::string result = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return result;
}

std::string TSharePointXml::OuterXmlOf(TXmlNode pNode) {
  if (!pNode) return {};
  // A copy on its own declares the namespaces it got from its ancestors.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")), xmlFreeDoc);
  xmlNodePtr copy = doc ? xmlDocCopyNode(pNode, doc.get(), 1) : nullptr;
  if (!copy) return {};
  // From here the new document owns the copy and frees it on return.
  xmlDocSetRootElement(doc.get(), copy);
  // Adds the declarations for prefixes that were declared only above pNode in the old tree.
  xmlReconciliateNs(doc.get(), copy);
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  // Written without indentation, so no blanks are added to the content.
  if (!buffer || xmlNodeDump(buffer.get(), doc.get(), copy, 0, 0) < 0) return {};
  return reinterpret_cast<const char*>(xmlBufferContent(buffer.get()));
}

std::string TSharePointXml::AttributeOf(TXmlNode pNode, const char* pName) {
  if (!pNode) return {};
  // A missing attribute and an empty one both come back as empty text.
  xmlChar* value = xmlGetProp(pNode, reinterpret_cast<const xmlChar*>(pName));
  std::string result = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return result;
}

std::string TSharePointXml::NameOf(TXmlNode pNode) {
  return pNode && pNode->name ? reinterpret_cast<const char*>(pNode->name) : "";
}

std::vector<TXmlNode> TSharePointXml::ChildrenOf(TXmlNode pNode) {
  std::vector<TXmlNode> children;
  // Text nodes, such as the line breaks between elements, and comments are passed over.
  for (TXmlNode child = pNode ? pNode->children : nullptr; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) children.push_back(child);
  return children;
}

} // namespace kiv
