/*
 * Builds, signs and sends the requests of a blob storage account with its shared key, and reads
 * the XML answers. Each operation puts together a path, a query and headers and hands them to
 * Send, which derives the resource to sign, lets StringToSign and Authorization make the signature
 * and passes the request to the REST helper. The listings return the raw response; the static
 * Parse methods turn its text into pages, whose marker goes into the next listing call. What is
 * signed must match what is sent, so paths are encoded once, before both uses.
 */
#include "sources/azureblob/Kiv.AzureBlob.Client.h"

#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <ctime>
#include <memory>
#include <strings.h>

namespace kiv {

namespace {

// These characters stay as they are in a URL; all others are escaped by Encode. The parameter is
// unsigned because isalnum is undefined for negative values.
bool Unreserved(unsigned char pChar) {
  return std::isalnum(pChar) || pChar == '-' || pChar == '_' || pChar == '.' || pChar == '~';
}

// Percent-encodes byte by byte, so UTF-8 text becomes one escape per byte. "a b/c" gives "a%20b/c"
// when slashes are kept and "a%20b%2Fc" when not; blob names keep theirs, containers and query
// values do not.
std::string Encode(const std::string& pText, bool pKeepSlash) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(pText.size());
  // Unsigned, so that both halves index the digits within 0 to 15: the byte 0xC3 becomes "%C3". A
  // signed char could give a negative index.
  for (unsigned char c : pText) {
    if (Unreserved(c) || (pKeepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Lower(std::string pText) {
  for (char& c : pText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pText;
}

std::string TrimBlanks(const std::string& pText) {
  size_t begin = pText.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  size_t end = pText.find_last_not_of(" \t");
  return pText.substr(begin, end - begin + 1);
}

// The host part of "host[:port]" (an IPv6 literal in brackets keeps them off).
std::string HostOf(const std::string& pEndpoint) {
  // For "[::1]:10000" the bracket closes at 4 and the three characters from 1 on give "::1".
  // Without this branch the search for a colon would cut the literal short.
  if (!pEndpoint.empty() && pEndpoint.front() == '[') {
    size_t close = pEndpoint.find(']');
    return pEndpoint.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return pEndpoint.substr(0, pEndpoint.find_first_of(":/"));
}

struct TXMLDocFree {
  // Frees the whole tree, so node pointers taken from a document must not be used after it.
  void operator()(xmlDoc* pDoc) const noexcept { xmlFreeDoc(pDoc); }
};
using TXMLDoc = std::unique_ptr<xmlDoc, TXMLDocFree>;

// Never returns null: text that does not parse, or has no root element, throws. The parser is kept
// off the network and prints no messages of its own.
TXMLDoc ParseXML(const std::string& pXML) {
  TXMLDoc doc(xmlReadMemory(pXML.data(), static_cast<int>(pXML.size()), "answer.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || !xmlDocGetRootElement(doc.get())) throw EAzureXMLError("The answer of the storage service is no XML.");
  return doc;
}

// Compares the name with its case and accepts a null node, which lets callers test whatever a
// lookup returned.
bool Is(xmlNode* pNode, const char* pName) {
  return pNode && pNode->type == XML_ELEMENT_NODE && xmlStrcmp(pNode->name, BAD_CAST pName) == 0;
}

// Looks at direct children and returns the first match. A null parent gives null, so lookups can
// be nested without a check at each level.
xmlNode* Child(xmlNode* pNode, const char* pName) {
  for (xmlNode* child = pNode ? pNode->children : nullptr; child; child = child->next)
    if (Is(child, pName)) return child;
  return nullptr;
}

// A missing element and an empty one both give an empty string. The content is a copy made by
// libxml2 and has to be freed here.
std::string Text(xmlNode* pNode) {
  if (!pNode) return {};
  xmlChar* content = xmlNodeGetContent(pNode);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// The node belongs to the document, which the caller has to keep for as long as it walks the tree.
xmlNode* Root(const TXMLDoc& pDoc, const char* pName) {
  xmlNode* root = xmlDocGetRootElement(pDoc.get());
  if (!Is(root, pName)) throw EAzureXMLError("The answer of the storage service is no listing.");
  return root;
}

} // namespace

// The case of the name is ignored and the first match wins. An empty result may mean an absent
// property or one without a value.
std::string TAzureBlobItem::Property(const std::string& pName) const {
  for (const auto& [name, value] : Properties)
    if (strcasecmp(name.c_str(), pName.c_str()) == 0) return value;
  return {};
}

TAzureBlobClient::TAzureBlobClient(TAzureConnection pConnection) : fConnection(std::move(pConnection)) {}

// An IP address or localhost cannot carry the account as a subdomain, so the account goes into the
// path instead. The parsed address itself is not used; 16 bytes hold the larger, IPv6 form.
bool TAzureBlobClient::PathStyle() const {
  if (fConnection.UseDefaultEndpoints || fConnection.BlobEndpoint.empty()) return false;
  const std::string host = HostOf(fConnection.BlobEndpoint);
  unsigned char address[16];
  return SameText(host, "localhost") || inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string TAzureBlobClient::ServiceURL() const {
  std::string endpoint = fConnection.UseDefaultEndpoints || fConnection.BlobEndpoint.empty()
                             ? fConnection.AccountName + "." + BlobDomain
                             : fConnection.BlobEndpoint;
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  std::string url = (fConnection.Protocol.empty() ? std::string("https") : fConnection.Protocol) + "://" + endpoint;
  if (PathStyle()) url += "/" + Encode(fConnection.AccountName, false);
  return url;
}

std::string TAzureBlobClient::BlobURL(const std::string& pContainer, const std::string& pName) const {
  return ServiceURL() + "/" + Encode(pContainer, false) + "/" + Encode(pName, true);
}

// The names are spelled out here because HTTP dates are English whatever the locale. 0 gives "Thu,
// 01 Jan 1970 00:00:00 GMT".
std::string TAzureBlobClient::HTTPDate(int64_t pUnixTime) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t time = static_cast<time_t>(pUnixTime);
  struct tm utc {};
  gmtime_r(&time, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string TAzureBlobClient::StringToSign(const std::string& pMethod, const std::vector<std::string>& pHeaders,
                                           const std::string& pCanonicalizedResource) {
  // The standard headers in the order the signature takes them; the x-ms- ones sorted after.
  static const char* const standard[] = {
      "content-encoding",  "content-language", "content-length", "content-md5",         "content-type", "date",
      "if-modified-since", "if-match",         "if-none-match",  "if-unmodified-since", "range"};
  std::vector<std::pair<std::string, std::string>> headers;
  for (const std::string& line : pHeaders) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Splitting at the first colon keeps a value such as the URL of x-ms-copy-source whole. Names
    // are lowered so that the lookups and the prefix test below match however the caller wrote
    // them.
    headers.emplace_back(Lower(TrimBlanks(line.substr(0, colon))), TrimBlanks(line.substr(colon + 1)));
  }
  auto value = [&](const std::string& pName) {
    for (const auto& [name, text] : headers)
      if (name == pName) return text;
    return std::string();
  };
  std::string text = pMethod + "\n";
  // A header that is absent still adds its empty line, as the service tells these values apart by
  // position. The date line stays empty for requests from Send, which give the time in x-ms-date.
  for (const char* name : standard) {
    std::string v = value(name);
    // Since 2015-02-21 an empty body is signed with an empty length.
    if (std::string(name) == "content-length" && v == "0") v.clear();
    text += v + "\n";
  }
  std::vector<std::pair<std::string, std::string>> ms;
  for (const auto& header : headers)
    if (header.first.starts_with("x-ms-")) ms.push_back(header);
  std::stable_sort(ms.begin(), ms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, v] : ms) text += name + ":" + v + "\n";
  return text + pCanonicalizedResource;
}

std::string TAzureBlobClient::Authorization(const std::string& pAccount, const std::string& pKey,
                                            const std::string& pStringToSign) {
  std::string key;
  // The key is kept as Base64 text but the HMAC needs its raw bytes. An empty key is refused like
  // an unreadable one.
  if (!Base64Decode(pKey, key) || key.empty())
    throw EInvalidArgumentValue("The access key of the storage account is no Base64 text.");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(pStringToSign.data()), pStringToSign.size(), digest, &length);
  // The 32 bytes of the SHA-256 digest become 44 Base64 characters.
  return "SharedKey " + pAccount + ":" + Base64Encode(std::string_view(reinterpret_cast<char*>(digest), length));
}

// pPath must be encoded already, because it goes into the URL and the signed resource unchanged.
// The query is passed unencoded, as the two need it in different forms.
TRESTResponse TAzureBlobClient::Send(const std::string& pMethod, const std::string& pPath, const TQuery& pQuery,
                                     std::vector<std::string> pHeaders, const std::string& pBody,
                                     const std::string& pOutputFile) {
  const std::string service = ServiceURL();
  std::string url = service + pPath;
  // The resource as signed: the account, the path as sent, the parameters sorted by name.
  std::string servicePath;
  {
    size_t scheme = service.find("://");
    size_t slash = service.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (slash != std::string::npos) servicePath = service.substr(slash);
  }
  // With the account in the path it appears twice: account "acc" and path "/box" give
  // "/acc/acc/box". With a named host the result is "/acc/box".
  std::string resource = "/" + fConnection.AccountName + servicePath + pPath;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::string query;
  for (const auto& [name, value] : pQuery.Parameters) {
    // The URL carries the encoded parameters in the order given, the signature takes the plain
    // values under lowered names, sorted.
    query += (query.empty() ? "?" : "&") + Encode(name, false) + "=" + Encode(value, false);
    parameters.emplace_back(Lower(name), value);
  }
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, value] : parameters) resource += "\n" + name + ":" + value;
  url += query;

  pHeaders.push_back("x-ms-date: " + HTTPDate(static_cast<int64_t>(std::time(nullptr))));
  pHeaders.push_back(std::string("x-ms-version: ") + APIVersion);
  // Added for the signature alone; a length of 0 is signed as an empty line by StringToSign.
  if (pMethod == "PUT" || !pBody.empty()) pHeaders.push_back("Content-Length: " + std::to_string(pBody.size()));
  // Every header that is to be signed has to be in the list by now. One of the signed kinds added
  // or changed later would make the service refuse the request.
  const std::string toSign = StringToSign(pMethod, pHeaders, resource);
  // libcurl writes the length itself.
  std::erase_if(pHeaders, [](const std::string& h) { return strncasecmp(h.c_str(), "content-length:", 15) == 0; });
  pHeaders.push_back("Authorization: " + Authorization(fConnection.AccountName, fConnection.AccountKey, toSign));

  TRESTRequest request;
  request.Method = pMethod;
  request.URL = url;
  request.Headers = std::move(pHeaders);
  request.Body = pBody;
  request.OutputFile = pOutputFile;
  return TKivRESTUtils::Send(request);
}

// An empty marker asks for the first page; a maximum of 0 or less leaves the page size to the
// service.
TRESTResponse TAzureBlobClient::ListContainers(const std::string& pMarker, int32_t pMaxResults, bool pWithMetadata) {
  TQuery query;
  query.Parameters.emplace_back("comp", "list");
  if (pWithMetadata) query.Parameters.emplace_back("include", "metadata");
  if (!pMarker.empty()) query.Parameters.emplace_back("marker", pMarker);
  if (pMaxResults > 0) query.Parameters.emplace_back("maxresults", std::to_string(pMaxResults));
  return Send("GET", "/", query, {}, {});
}

// With a delimiter the service groups deeper names into prefixes, which ParseBlobList returns
// apart from the blobs; without one the listing is flat. Marker and maximum work as in
// ListContainers.
TRESTResponse TAzureBlobClient::ListBlobs(const std::string& pContainer, const std::string& pPrefix,
                                          const std::string& pDelimiter, const std::string& pMarker,
                                          int32_t pMaxResults) {
  TQuery query;
  query.Parameters.emplace_back("restype", "container");
  query.Parameters.emplace_back("comp", "list");
  if (!pPrefix.empty()) query.Parameters.emplace_back("prefix", pPrefix);
  if (!pDelimiter.empty()) query.Parameters.emplace_back("delimiter", pDelimiter);
  if (!pMarker.empty()) query.Parameters.emplace_back("marker", pMarker);
  if (pMaxResults > 0) query.Parameters.emplace_back("maxresults", std::to_string(pMaxResults));
  return Send("GET", "/" + Encode(pContainer, false), query, {}, {});
}

TRESTResponse TAzureBlobClient::GetBlob(const std::string& pContainer, const std::string& pName,
                                        const std::string& pOutputFile) {
  return Send("GET", "/" + Encode(pContainer, false) + "/" + Encode(pName, true), {}, {}, {}, pOutputFile);
}

// A HEAD request brings the properties in the response headers and has no body, so there is no XML
// for ParseError to read after a failure.
TRESTResponse TAzureBlobClient::GetBlobProperties(const std::string& pContainer, const std::string& pName) {
  return Send("HEAD", "/" + Encode(pContainer, false) + "/" + Encode(pName, true), {}, {}, {});
}

TRESTResponse TAzureBlobClient::GetBlobMetadata(const std::string& pContainer, const std::string& pName) {
  TQuery query;
  query.Parameters.emplace_back("comp", "metadata");
  return Send("GET", "/" + Encode(pContainer, false) + "/" + Encode(pName, true), query, {}, {});
}

TRESTResponse TAzureBlobClient::PutBlockBlob(const std::string& pContainer, const std::string& pName,
                                             const std::string& pContent) {
  // Both headers take part in the signature: the content type in its fixed place, the blob type
  // among the sorted x-ms- ones.
  return Send("PUT", "/" + Encode(pContainer, false) + "/" + Encode(pName, true), {},
              {"Content-Type: application/octet-stream", "x-ms-blob-type: BlockBlob"}, pContent);
}

TRESTResponse TAzureBlobClient::DeleteBlob(const std::string& pContainer, const std::string& pName) {
  return Send("DELETE", "/" + Encode(pContainer, false) + "/" + Encode(pName, true), {}, {}, {});
}

// Source and target lie in the same container. The source is named by its full URL, encoded by
// BlobURL in the same way as a request path.
TRESTResponse TAzureBlobClient::CopyBlob(const std::string& pContainer, const std::string& pSourceName,
                                         const std::string& pTargetName) {
  // "Content-Type:" keeps libcurl from adding a form type the signature does not cover.
  return Send("PUT", "/" + Encode(pContainer, false) + "/" + Encode(pTargetName, true), {},
              {"Content-Type:", "x-ms-copy-source: " + BlobURL(pContainer, pSourceName)}, {});
}

TRESTResponse TAzureBlobClient::CreateContainer(const std::string& pContainer) {
  TQuery query;
  query.Parameters.emplace_back("restype", "container");
  // The empty content type serves the same purpose as in CopyBlob: this PUT has no body either.
  return Send("PUT", "/" + Encode(pContainer, false), query, {"Content-Type:"}, {});
}

// Pass NextMarker to the next ListContainers call; an empty one means that this was the last page.
TAzureContainerPage TAzureBlobClient::ParseContainerList(const std::string& pXML) {
  TXMLDoc doc = ParseXML(pXML);
  xmlNode* root = Root(doc, "EnumerationResults");
  TAzureContainerPage page;
  // Starts at the first container and follows its siblings. The test inside skips what lies
  // between them, such as the whitespace of indented XML.
  for (xmlNode* item = Child(Child(root, "Containers"), "Container"); item; item = item->next)
    if (Is(item, "Container")) page.Containers.push_back({Text(Child(item, "Name"))});
  page.NextMarker = Text(Child(root, "NextMarker"));
  return page;
}

// Blobs and prefixes may be mixed in the answer. They go into separate lists, each in the order of
// the answer, and other elements are skipped.
TAzureBlobPage TAzureBlobClient::ParseBlobList(const std::string& pXML) {
  TXMLDoc doc = ParseXML(pXML);
  xmlNode* root = Root(doc, "EnumerationResults");
  TAzureBlobPage page;
  xmlNode* blobs = Child(root, "Blobs");
  for (xmlNode* item = blobs ? blobs->children : nullptr; item; item = item->next) {
    if (Is(item, "Blob")) {
      TAzureBlobItem blob;
      blob.Name = Text(Child(item, "Name"));
      // Properties are taken over under whatever names the answer uses, so new ones need no change
      // here; Property finds them later. A blob without the element ends up with an empty list.
      for (xmlNode* property = Child(item, "Properties") ? Child(item, "Properties")->children : nullptr; property;
           property = property->next)
        if (property->type == XML_ELEMENT_NODE)
          blob.Properties.emplace_back(reinterpret_cast<const char*>(property->name), Text(property));
      page.Blobs.push_back(std::move(blob));
    } else if (Is(item, "BlobPrefix")) {
      page.Prefixes.push_back(Text(Child(item, "Name")));
    }
  }
  page.NextMarker = Text(Child(root, "NextMarker"));
  return page;
}

// Returns the code and the message of an error answer. Empty text, text that is no XML and XML
// with another root all give two empty strings, so a caller handling a failed request does not run
// into a second error.
std::pair<std::string, std::string> TAzureBlobClient::ParseError(const std::string& pXML) {
  if (pXML.empty()) return {};
  try {
    TXMLDoc doc = ParseXML(pXML);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!Is(root, "Error")) return {};
    return {Text(Child(root, "Code")), Text(Child(root, "Message"))};
  } catch (const EAzureXMLError&) {
    return {};
  }
}

} // namespace kiv
