/*
 * Asks a SharePoint site over its REST API for facts about files, users and sites and turns the
 * XML answers into plain values. The methods that take a file or site address sign in first, find
 * the web that holds the address and send their requests through fService; GetUserName and
 * FillListItemMetaData leave the sign-in to their caller. User ids found in an answer become names
 * through GetUserName, so author and editor cost no second request once the service's cache holds
 * them. QueryXPathText turns a failed request into empty text, while the other requests choose for
 * themselves which errors to swallow.
 */
#include "sources/sharepoint/Kiv.SharePoint.MetaData.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.StringUtils.h"

#include <charconv>
#include <cmath>

namespace kiv {

namespace {

constexpr const char* cNone = "(none)";
// Absolute path to the properties of a single Atom entry; callers append the field, as in
// "/d:Title".
constexpr const char* cEntryProperties = "/default:entry/default:content/m:properties";
const TURLCompareOptions cNoLogin{TURLCompareOption::IgnoreCredentials};

// An empty text becomes "/", so the result can always be followed by a relative path.
std::string TrailingSlash(std::string pURL) {
  if (pURL.empty() || pURL.back() != '/') pURL += '/';
  return pURL;
}

// Only the test is trimmed: a text with more than blanks comes back unchanged, outer spaces
// included.
std::string NoneIfBlank(const std::string& pText) { return Trim(pText).empty() ? cNone : pText; }

// An OData error for a field that the list does not have.
bool IsMissingField(const EOSError& pError) {
  // The code alone is not enough, since SignIn gives 1 to network failures too; the marker in the
  // message tells the two apart.
  return pError.ErrorCode == 1 && std::string(pError.what()).find(" - -1: ") != std::string::npos;
}

// Signed in before any request; a network failure counts as a failed request.
void SignIn(TSharePointStorageService& pService) {
  try {
    // Callers run this outside their own try blocks, so a failed sign-in reaches their caller
    // instead of being taken for a missing value.
    pService.Authenticate(false);
  } catch (const ENetException& e) {
    throw EOSError::CreateWithMessage(e.what(), 1);
  }
}

} // namespace

std::string TSharePointMetaData::ODataString(const std::string& pText) {
  std::string out = "'";
  // For example O'Brien becomes 'O''Brien', so the quote inside does not end the literal.
  for (char c : pText) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string TSharePointMetaData::QueryXPathText(const std::string& pURL, const std::string& pXPath) {
  try {
    TSharePointXml answer(fService.HttpGet(pURL));
    return answer.Root() ? answer.Text(pXPath) : std::string();
  } catch (const EOSError& e) {
    TDebug::Log(std::string("SharePoint: ") + e.what());
    return {};
  }
}

std::string TSharePointMetaData::GetUserName(const std::string& pWebURL, const std::string& pUserID) {
  if (Trim(pUserID).empty()) return {};
  // Ids are numbers; anything else is not asked for.
  for (char c : pUserID)
    if (c < '0' || c > '9') return {};
  // The slash is added before the key is built, so a web given with and without it shares one
  // entry. The web is part of the key because the id is looked up within that web.
  const std::string key = TrailingSlash(pWebURL) + "|" + pUserID;
  std::string name;
  if (fService.UserNames().Find(key, name)) return name;
  name = QueryXPathText(TrailingSlash(pWebURL) + "_api/Web/GetUserById(" + pUserID + ")/?$select=Title",
                        std::string(cEntryProperties) + "/d:Title");
  // An empty name is stored as well as a found one.
  fService.UserNames().Store(key, name);
  return name;
}

std::string TSharePointMetaData::GetSiteTitle(const std::string& pURL) {
  TURL url;
  // Checked before signing in, so a text that is no URL costs no request.
  if (!TURL::TryParse(pURL, url) || url.Host.empty()) return {};
  SignIn(fService);
  const std::string web = fService.GetWebFullURL(url);
  std::string title;
  // The key is the web and not pURL, so two files of the same web share one title.
  if (fService.SiteTitles().Find(web, title)) return title;
  title = QueryXPathText(TrailingSlash(web) + "_api/Web/?$select=Title", std::string(cEntryProperties) + "/d:Title");
  fService.SiteTitles().Store(web, title);
  return title;
}

void TSharePointMetaData::GetSiteUsage(const std::string& pURL, int64_t& pFree, int64_t& pTotal) {
  // Set first, so that each early return below reports zeros.
  pFree = 0;
  pTotal = 0;
  SignIn(fService);
  // An empty pURL leaves the service's base URL in place.
  TURL url = fService.GetBaseURL();
  if (!pURL.empty() && !TURL::TryParse(pURL, url)) return;
  if (SameText(url.Protocol, "sharepoint")) return;
  std::string answer;
  try {
    answer = fService.HttpGet(TrailingSlash(fService.GetWebFullURL(url)) + "_api/site/usage");
  } catch (const EOSError& e) {
    // These codes leave the zeros standing; other failures go on to the caller.
    if (e.ErrorCode == 5 || e.ErrorCode == 170 || e.ErrorCode == cErrorNotAuthenticated) return;
    throw;
  }
  TSharePointXml usage(answer);
  if (!usage.Root()) return;
  const std::string storageText = Trim(usage.Text("//d:Storage"));
  const std::string percentText = Trim(usage.Text("//d:StoragePercentageUsed"));
  int64_t storage = 0;
  double percentage = 0;
  // from_chars reports bad or empty text by its error code instead of throwing. A share of zero is
  // refused because the total is found by dividing by it.
  if (std::from_chars(storageText.data(), storageText.data() + storageText.size(), storage).ec != std::errc() ||
      std::from_chars(percentText.data(), percentText.data() + percentText.size(), percentage).ec != std::errc() ||
      percentage <= 0)
    return;
  // The share is a fraction of one: 250 bytes used at 0.25 give a total of 1000 and 750 free.
  pTotal = static_cast<int64_t>(std::llround(static_cast<double>(storage) / percentage));
  // A share above one makes the total smaller than the use; free space then stays at 0 instead of
  // going negative.
  pFree = pTotal - storage < 1 ? 0 : pTotal - storage;
}

int32_t TSharePointMetaData::GetVersionCount(const TURL& pFolderURL, const std::string& pName) {
  SignIn(fService);
  TURL file = pFolderURL;
  file.Path = TrailingSlash(file.Path) + pName;
  try {
    // The query lists the older versions only, so three nodes mean four versions and an empty list
    // means one.
    return static_cast<int32_t>(
               fService
                   .QueryElements(TSharepointEnumerationType::Versions, file, fService.GetWebFullURL(pFolderURL), {})
                   .Nodes.size()) +
           1;
  } catch (const EOSError& e) {
    if (e.ErrorCode == cErrorNotAuthenticated || e.ErrorCode == 5) return 1;
    throw;
  }
}

TSharePointListItemValues TSharePointMetaData::FillListItemMetaData(TXmlNode pProperties, const std::string& pWebURL) {
  // The paths are relative to pProperties. Without a node each field is empty, which gives
  // "(none)" for the users and keywords and an empty version.
  auto text = [pProperties](const char* pXPath) {
    return pProperties ? TSharePointXml::TextOf(TSharePointXml::SelectOneFrom(pXPath, pProperties)) : std::string();
  };
  TSharePointListItemValues values;
  values.Author = NoneIfBlank(GetUserName(pWebURL, text("d:AuthorId")));
  values.Editor = NoneIfBlank(GetUserName(pWebURL, text("d:EditorId")));
  std::string keywords = text("d:Keywords");
  if (pProperties)
    for (TXmlNode label : TSharePointXml::SelectFrom("d:TaxKeyword/d:element/*", pProperties)) {
      if (!SameText(TSharePointXml::NameOf(label), "label")) continue;
      const std::string name = TSharePointXml::TextOf(label);
      // Keywords "red" with the labels "red" and "blue" give "red, blue": a label already in the
      // text is not added again.
      if (name.empty() || keywords.find(name) != std::string::npos) continue;
      keywords += (keywords.empty() ? "" : ", ") + name;
    }
  values.Keywords = NoneIfBlank(keywords);
  values.Version = text("d:OData__UIVersionString");
  return values;
}

std::string TSharePointMetaData::GetFileUserName(const std::string& pItemURL, const std::string& pLink,
                                                 const std::string& pWebURL) {
  // The link leads to the user's own entry, of which only the id is read; the name then comes
  // through GetUserName and its cache.
  const std::string id = QueryXPathText(pItemURL + "/" + pLink, std::string(cEntryProperties) + "/d:Id");
  return NoneIfBlank(GetUserName(pWebURL, id));
}

TSharePointListItemValues TSharePointMetaData::LoadListItemMetaData(const TURL& pFolderURL, const std::string& pName) {
  SignIn(fService);
  const std::string web = fService.GetWebFullURL(pFolderURL);
  const std::string item =
      TrailingSlash(web) + "_api/Web/" +
      TSharePointStorageService::GetServerRelativeAccessor(TrailingSlash(pFolderURL.Path) + pName, false);
  std::string answer;
  bool keywordsKnown = true;
  try {
    answer = fService.HttpGet(item + "/ListItemAllFields?$select=Keywords,TaxKeyword,AuthorId,EditorId,"
                                     "OData__UIVersionString");
  } catch (const EOSError& e) {
    // Only a missing field is worth a second request. After another error the answer stays empty
    // and the file's own links are tried below.
    keywordsKnown = false;
    if (IsMissingField(e)) {
      try {
        answer = fService.HttpGet(item + "/ListItemAllFields?$select=AuthorId,EditorId,OData__UIVersionString");
      } catch (const EOSError&) {
        answer.clear();
      }
    }
  }
  TSharePointListItemValues values;
  if (answer.empty()) {
    // A file outside a list: its own author and last editor.
    values.Author = GetFileUserName(item, "Author", web);
    values.Editor = GetFileUserName(item, "ModifiedBy", web);
    values.Keywords = cNone;
    return values;
  }
  TSharePointXml document(answer);
  values = FillListItemMetaData(document.SelectOne(cEntryProperties), web);
  if (!keywordsKnown) values.Keywords = cNone;
  return values;
}

} // namespace kiv
