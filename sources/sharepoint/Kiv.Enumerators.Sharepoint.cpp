/*
 * Walks SharePoint sites over their web API and presents folders, files, sub-sites and site
 * collections as items of a scan. CreateForPath decides by the address which of the two
 * enumerators starts; from there Next() loads one kind of entry after the other, and the getters
 * read the entry it stopped at, so they need a successful Next() first. Child enumerators share
 * the parent's storage service and with it the sign-in. The root reuses that service to fetch
 * quota, site title and list fields later, when a view asks for them, and the operations class
 * opens items in the browser.
 */
#include "sources/sharepoint/Kiv.Enumerators.Sharepoint.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.Integration.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "sources/cloud/Kiv.HTTPStatus.h"

#include <algorithm>

#include <atomic>
#include <ctime>
#include <thread>

namespace kiv {

namespace {

using E = TSharepointEnumerationType;
using V = TViewType;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The column whose plain value is an item's kind of entry.
TMetaData ElementTypeColumn() {
  // Built by the first call and shared afterwards; the language makes simultaneous first calls
  // from several threads wait for the one initialisation.
  static const TMetaData column = [] {
    TMetaData id;
    TGUID::TryParse("{3F0AC0D2-A387-48DB-BA9B-150C7EC56F84}", id.FormatId);
    return id;
  }();
  return column;
}

// The only option set is to ignore credentials. Paths of items are written with it so that a user
// name or password never becomes part of an item's path.
const TURLCompareOptions cPathOnly{TURLCompareOption::IgnoreCredentials};

// The sign-in kinds a new service may try. They come from the user's options when the global
// options object is of the expected class, else the fixed set below applies.
TAuthTypes AuthTypesToTest() {
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get());
  if (options) return options->GetAuthTypesToTest();
  return TAuthTypes{TAuthType::atSTSWithoutAssertion, TAuthType::atHTTP, TAuthType::atSTSWithAssertion,
                    TAuthType::atADAL};
}

// The service the scan's root enumerator already works with, so that enumerators below it reuse
// its sign-in. Null when the root offers no remote service or one of another class; callers then
// create their own or leave the path alone.
Ref<TSharePointStorageService> ServiceOfRoot(const THierarchicalEnumeratorOptions& pOptions) {
  auto provider = Query<IRemoteStorageServiceProvider>(pOptions.RootEnumerator);
  if (!provider) return nullptr;
  return Ref<TSharePointStorageService>(
      dynamic_cast<TSharePointStorageService*>(provider->GetRemoteStorageService().Get()));
}

// ISO 8601 in UTC as SharePoint writes it ("2024-05-01T10:20:30Z").
TKivFileTime DateOf(const std::string& pText) {
  // strptime stops after the seconds, so a trailing "Z" or fraction is ignored. timegm reads the
  // fields as UTC; mktime would shift the time by the local zone. An empty or malformed text gives
  // a default TKivFileTime, not an error.
  std::tm when{};
  if (pText.empty() || !strptime(pText.c_str(), "%Y-%m-%dT%H:%M:%S", &when)) return TKivFileTime();
  return TKivFileTime::FromUnixTime(timegm(&when), 0);
}

// One trailing slash is dropped first: "/sites/hr/" gives "hr", and so does "/sites/hr". A text
// without a slash is returned whole, and "/" gives an empty name.
std::string LastSegment(std::string pPath) {
  if (!pPath.empty() && pPath.back() == '/') pPath.pop_back();
  size_t slash = pPath.rfind('/');
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

} // namespace

// ---- TSharepointEnumerator -----------------------------------------------------------------------

TSharepointEnumerator::TSharepointEnumerator(const TURL& pURL, const THierarchicalEnumeratorOptions& pOptions)
    : TSharepointEnumerator(pURL, nullptr, pOptions) {}

// The web address, when the caller knows it, spares a lookup; left empty, WebFullURL() asks for it
// at first need. With pWebFailure set the enumerator exists only to raise the access error from
// Next().
TSharepointEnumerator::TSharepointEnumerator(const TURL& pURL, Ref<TSharePointStorageService> pService,
                                             const THierarchicalEnumeratorOptions& pOptions, std::string pWebFullURL,
                                             bool pWebFailure, int32_t pDirLevel)
    : TBaseHierarchicalEnumeratorUnix(pOptions), fUrl(TURL::TrimBrowserURL(pURL)), fWebFullURL(std::move(pWebFullURL)),
      fRelativeDirLevel(pDirLevel), fWebFailure(pWebFailure), fService(std::move(pService)) {
  // A service handed in wins, then the root's, and only then a new one is made. A new one must be
  // made before the login is cleared from fUrl below, because it takes the login from that URL.
  if (!fService) fService = ServiceOfRoot(pOptions);
  if (!fService) fService = Make<TSharePointStorageService>(fUrl, AuthTypesToTest());
  // The service keeps the login; the paths of items carry none.
  fUrl.Username.clear();
  fUrl.Password.clear();
}

// Finds one element by listing its parent folder with a filter on the name, so the result is an
// ordinary enumerator whose Next() yields the match.
Ref<TSharepointEnumerator> TSharepointEnumerator::CreateForSingleElement(const TURL& pURL,
                                                                         const THierarchicalEnumeratorOptions& pOptions,
                                                                         Ref<TSharePointStorageService> pService) {
  auto enumerator = Make<TSharepointEnumerator>(pURL.GetParentFolderURL(), std::move(pService), pOptions);
  // The name is an OData literal (quotes doubled), sent percent-encoded: it cannot end the
  // literal or add to the query.
  static const char* hex = "0123456789ABCDEF";
  std::string literal;
  // The bytes are taken as unsigned: a UTF-8 byte such as 0xC3 would otherwise be negative, which
  // isalnum does not allow and which would index outside the hex table. Example: "&" is 0x26, so
  // 0x26 >> 4 = 2 and 0x26 & 15 = 6 give "%26", and it cannot begin another query parameter.
  for (unsigned char c : TSharePointMetaData::ODataString(LastSegment(pURL.Path))) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '\'') {
      literal += static_cast<char>(c);
    } else {
      literal += '%';
      literal += hex[c >> 4];
      literal += hex[c & 15];
    }
  }
  // QueryElements receives this text as its extra argument, appended to the query; it starts with
  // "&" because it follows other parameters.
  enumerator->fSingleElementFilter = "&$filter=Name eq " + literal;
  return enumerator;
}

// Tells whether a host answers like a SharePoint server by asking for its "_api/Web/" without a
// login. Used before an https address is claimed, since other sources may handle such addresses
// too.
bool TSharepointEnumerator::ProbeHost(const TURL& pURL) {
  std::string probe = "https://" + pURL.Host;
  if (pURL.Port != 0 && pURL.Port != 443) probe += ":" + std::to_string(pURL.Port);
  probe += "/_api/Web/";
  auto ask = [probe] {
    TCloudHTTP client;
    client.ConnectionTimeout = 5000;
    client.ResponseTimeout = 5000;
    try {
      // Any failure to connect or answer counts as "not SharePoint" and is logged, so that
      // CreateForPath can go on to return null instead of raising.
      client.Get(probe);
    } catch (const Exception&) {
      TDebug::Log("Host not reachable: " + TURL::StripCredentials(probe));
      return false;
    }
    const int32_t status = client.StatusCode();
    // 401 and 403 count as a yes: the address exists but wants a sign-in, which this probe does
    // not send. A 404 or a server error is a no.
    return status <= 399 || status == 401 || status == 403;
  };
  if (!IsMainThread()) return ask();
  // The window stays responsive while the host is asked.
  auto done = std::make_shared<std::atomic<int>>(0);
  // The shared number is 0 while the request runs, then 1 for no and 2 for yes, so that "finished"
  // and "the answer" are read from one atomic value.
  std::thread worker([ask, done] { done->store(ask() ? 2 : 1); });
  TMainThreadQueue::PumpUntil([&] { return done->load() != 0; }, std::chrono::milliseconds(15000));
  // A std::thread must be joined before it is destroyed, or the program terminates. If the pump
  // gives up after 15 seconds, this still waits for the request, whose connection and response
  // timeouts are 5 seconds each.
  worker.join();
  return done->load() == 2;
}

// Null means that the address is not for this source. pPath is an in-out parameter: a
// "sharepoint:" address may come back rewritten to "https:", and the caller then continues with
// the new text.
Ref<IHierarchicalEnumerator> TSharepointEnumerator::CreateForPath(std::string& pPath,
                                                                  const THierarchicalEnumeratorOptions& pOptions) {
  if (TextStartsWith(pPath, "sharepoint:")) {
    TURL url;
    if (!TURL::TryParse(pPath, url) || url.Host.empty()) return nullptr;
    if (!TRegistryBackedSettings::GetDisableSharePointSiteCollections())
      return Make<TSharepointSiteCollectionsEnumerator>(url, pOptions);
    pPath = "https:" + pPath.substr(11);
  }
  // Plain http is never spoken: such an address is left to the other sources.
  if (!TextStartsWith(pPath, "https:")) return nullptr;
  TURL url;
  if (!TURL::TryParse(pPath, url) || url.Host.empty()) return nullptr;
  url.Protocol = "https";
  url.UseSSL = true;
  // Folders below a scan's root are the same site: no probe.
  if (Ref<TSharePointStorageService> service = ServiceOfRoot(pOptions);
      service && SameText(service->GetBaseURL().Host, url.Host))
    return Make<TSharepointEnumerator>(url, service, pOptions);
  // The probe comes last because it costs a network request and can take seconds; every cheaper
  // reason to refuse or accept the address has been checked by now.
  if (!ProbeHost(url)) return nullptr;
  return Make<TSharepointEnumerator>(url, pOptions);
}

std::string TSharepointEnumerator::GetEnumeratedPath() { return fUrl.AsUrl(cPathOnly); }

// Looked up once and kept, as each query needs it. Child enumerators of folders receive the value
// from their parent, which has always resolved it by the time it has an item to descend into.
const std::string& TSharepointEnumerator::WebFullURL() {
  if (fWebFullURL.empty()) fWebFullURL = fService->GetWebFullURL(fUrl);
  return fWebFullURL;
}

// The way around a folder that is too large to be queried directly: the items of the whole list
// are fetched and those lying directly in this folder are picked from them. The service takes the
// list by its id, which has to be asked for first.
void TSharepointEnumerator::LoadFromList(bool pFolders) {
  const std::string listID = fService->GetListID(fUrl, WebFullURL());
  fListItems = fService->QueryListItems(listID, WebFullURL());
  if (!fListItems) throw EInvalidOperation("An XMLDoc should be assigned here.");
  // The picked nodes belong to documents held by fListItems, not by fCurrentList.Document.
  // fListItems must therefore stay assigned for as long as these nodes are read.
  fCurrentList = {};
  fCurrentList.Nodes = fListItems->ItemsIn(fUrl.Path, pFolders);
}

// Moves on to the next kind of entry and fetches its entries, starting again at index 0. Certain
// errors do not end the listing but change the kind: too many entries lead to the list items,
// refused webs to the pseudo-item, and files without list data to a plainer query. Invalid means
// that no kind is left.
void TSharepointEnumerator::LoadNextList() {
  fCurrentNodeType = NextEnumerationType(fCurrentNodeType);
  fCurrentList = {};
  fIndex = 0;
  if (fCurrentNodeType == E::Invalid) return;
  if (fCurrentNodeType == E::FoldersFromList || fCurrentNodeType == E::FilesFromList)
    return LoadFromList(fCurrentNodeType == E::FoldersFromList);
  try {
    fCurrentList = fService->QueryElements(fCurrentNodeType, fUrl, WebFullURL(), fSingleElementFilter);
  } catch (const EThresholdError&) {
    // The kind itself is changed, not only the entries: Field() chooses its path by it, and the
    // next call of NextEnumerationType continues from it.
    fCurrentNodeType = fCurrentNodeType == E::Folders ? E::FoldersFromList : E::FilesFromList;
    LoadFromList(fCurrentNodeType == E::FoldersFromList);
  } catch (const EOSError& e) {
    const E kind = fCurrentNodeType;
    // The same limit can also arrive as a general system error, recognisable only by the code
    // within its message. It is handled here for folders and files alone, because only these have
    // a counterpart read from the list.
    if (std::string(e.what()).find(ThresholdErrorCode) != std::string::npos &&
        (kind == E::Folders || kind == E::Files || kind == E::FilesNoList)) {
      fCurrentNodeType = kind == E::Folders ? E::FoldersFromList : E::FilesFromList;
      LoadFromList(fCurrentNodeType == E::FoldersFromList);
    } else if (e.ErrorCode == cErrorNotAuthenticated && kind == E::Webs) {
      // A user without the right to list sub-sites still gets the folders and files. The refusal
      // becomes one pseudo-item, and opening that item raises the readable error in Next().
      fCurrentNodeType = E::WebFailure;
    } else if (e.ErrorCode == 2 && kind == E::Files) {
      // The kind is set before the second query so that its entries are read as FilesNoList:
      // ListItemValues() and GetLastChangeDate() then do not look for list fields that this query
      // does not supply.
      fCurrentNodeType = E::FilesNoList;
      fCurrentList = fService->QueryElements(E::FilesNoList, fUrl, WebFullURL(), fSingleElementFilter);
    } else {
      throw;
    }
  }
}

// Advances to the next entry, across as many kinds as needed, and returns false once the kinds are
// used up. All values cached for the previous entry are dropped here, so references obtained from
// ListItemValues() end with this call.
bool TSharepointEnumerator::Next() {
  if (fWebFailure)
    throw EOSError::CreateWithMessage(
        "Access to the list of webs was denied. Please check for the \"Browse Directory\" "
        "permission to be granted to the user.",
        1);
  // The pseudo-item is delivered once. The call after it turns the kind into Invalid, which ends
  // the loop below at once and returns false.
  if (fCurrentNodeType == E::WebFailure && fPseudoItemShown) fCurrentNodeType = E::Invalid;
  fService->Authenticate(false);
  fCurrentNode = nullptr;
  fVersionCount = 1;
  // -1 means "versions not asked yet". LoadVersions() and GetSupportedMetaData() test for it, so 0
  // must not be used here: it stands for a file whose older versions were looked up and take no
  // space.
  fVersionsSize = -1;
  fAttributes.reset();
  fDescription.clear();
  fListItemValues.reset();
  for (;;) {
    if (fCurrentNodeType == E::WebFailure || fCurrentNodeType == E::Invalid) break;
    if (fCurrentNodeType == E::Initializing) LoadNextList();
    // A kind without entries fails this test and the loop goes straight on to the next kind, so a
    // folder holding only files still yields them.
    if (fIndex < fCurrentList.Nodes.size()) {
      fCurrentNode = fCurrentList.Nodes[fIndex++];
      break;
    }
    // The first load above may itself have ended in WebFailure. Another LoadNextList() would step
    // past that state and the pseudo-item would never be shown.
    if (fCurrentNodeType == E::WebFailure) break;
    LoadNextList();
  }
  if (fCurrentNodeType == E::WebFailure) fPseudoItemShown = true;
  if (fCurrentNode) {
    // The first filled of the properties that describe an item, in this order.
    const std::vector<TXmlNode> properties =
        TSharePointXml::SelectFrom("default:link/m:inline/default:entry/default:content/m:properties/*", fCurrentNode);
    for (const char* name : {"vti_x005f_title", "odata__x005f_comments", "vti_x005f_description", "subject",
                             "odata__x005f_emailsubject"}) {
      // The names form the outer loop, so their order decides and not the order in the document: a
      // filled title wins even if a comment stands before it. A property matches when its
      // lower-cased name contains the wanted name, and a text of blanks is passed over.
      for (TXmlNode property : properties) {
        const std::string text = TSharePointXml::TextOf(property);
        if (LowerCaseText(TSharePointXml::NameOf(property)).find(name) != std::string::npos && !Trim(text).empty()) {
          fDescription = text;
          break;
        }
      }
      if (!fDescription.empty()) break;
    }
  }
  // The pseudo-item has no node, which is why the kind is tested as well.
  return fCurrentNode != nullptr || fCurrentNodeType == E::WebFailure;
}

bool TSharepointEnumerator::IsFileEntry() const {
  return fCurrentNode &&
         (fCurrentNodeType == E::Files || fCurrentNodeType == E::FilesNoList || fCurrentNodeType == E::FilesFromList);
}

// The author, editor, keywords and version of the current file, worked out at the first call and
// kept until Next() moves on. Without list fields each text is "(none)", which
// GetFormattedString() shows as empty.
const TSharePointListItemValues& TSharepointEnumerator::ListItemValues() {
  if (fListItemValues) return *fListItemValues;
  // Only what came with the entry: every file of a scan is asked for its owner (the user
  // statistics), and a request per file would multiply the scan's requests. A view asks the
  // root's supplier for the rest.
  TXmlNode properties = nullptr;
  // For Files the list fields hang on the file's entry as an inlined link; for FilesFromList the
  // entry is the list item and has them directly. Other kinds leave the pointer null and get the
  // "(none)" values.
  if (fCurrentNodeType == E::Files)
    properties = TSharePointXml::SelectOneFrom(
        "default:link[@title='ListItemAllFields']/m:inline/default:entry/default:content/m:properties", fCurrentNode);
  else if (fCurrentNodeType == E::FilesFromList)
    properties = TSharePointXml::SelectOneFrom("default:content/m:properties", fCurrentNode);
  fListItemValues = properties ? TSharePointMetaData(*fService).FillListItemMetaData(properties, WebFullURL())
                               : TSharePointListItemValues{"(none)", "(none)", "(none)", {}};
  return *fListItemValues;
}

// The base class answers every column not handled here. Asking for the version count may send a
// request, because it goes through GetPlainValue() and LoadVersions().
std::string TSharepointEnumerator::GetFormattedString(const TMetaData& pViewType) {
  auto shown = [](const std::string& pText) { return pText == "(none)" ? std::string() : pText; };
  if (pViewType == VT(V::vt_Version))
    return fCurrentNode && (fCurrentNodeType == E::Files || fCurrentNodeType == E::FilesNoList)
               ? Field("UIVersionLabel")
               : std::string();
  if (pViewType == VT(V::vt_Description)) return fDescription;
  if (pViewType == VT(V::vt_VersionCount)) return std::to_string(GetPlainValue(pViewType));
  if (IsFileEntry()) {
    if (pViewType == VT(V::vt_Owner) || pViewType == VT(V::vt_OfficeAuthor)) return shown(ListItemValues().Author);
    if (pViewType == TShellColumns::LastSavedBy()) return shown(ListItemValues().Editor);
    if (pViewType == TShellColumns::Keywords()) return shown(ListItemValues().Keywords);
  }
  return TBaseHierarchicalEnumeratorUnix::GetFormattedString(pViewType);
}

int64_t TSharepointEnumerator::GetPlainValue(const TMetaData& pViewType) {
  // The count is loaded first, since fVersionCount holds only the starting value 1 until
  // LoadVersions() has run for this entry.
  if (pViewType == VT(V::vt_VersionCount)) {
    LoadVersions();
    return fVersionCount;
  }
  if (pViewType == VT(V::vt_DirLevel)) return fRelativeDirLevel;
  if (pViewType == ElementTypeColumn()) return static_cast<int64_t>(fCurrentNodeType);
  return TBaseHierarchicalEnumeratorUnix::GetPlainValue(pViewType);
}

TVariant TSharepointEnumerator::GetVariantMetaData(const TMetaData& pMetaData) {
  // These columns are texts, so the variant is made from GetFormattedString(); both ways of asking
  // thus give the same value, including the empty text in place of "(none)".
  if (pMetaData == TShellColumns::Keywords() || pMetaData == TShellColumns::LastSavedBy() ||
      pMetaData == VT(V::vt_Owner) || pMetaData == VT(V::vt_OfficeAuthor) || pMetaData == VT(V::vt_Version) ||
      pMetaData == VT(V::vt_Description))
    return TVariant(GetFormattedString(pMetaData));
  if (pMetaData == ElementTypeColumn()) return TVariant(GetPlainValue(pMetaData));
  return TBaseHierarchicalEnumeratorUnix::GetVariantMetaData(pMetaData);
}

// The answer depends on the current entry and has to be asked anew after each Next(): files offer
// more columns than folders, and the pseudo-item adds its kind so that it can be told from a real
// folder.
TMetaDataArray TSharepointEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = TBaseHierarchicalEnumeratorUnix::GetSupportedMetaData();
  columns.push_back(VT(V::vt_DirLevel));
  if (fCurrentNodeType == E::WebFailure) columns.push_back(ElementTypeColumn());
  if (!IsFileEntry()) return columns;
  columns.push_back(VT(V::vt_Version));
  // Counted only when the scan asked for the versions anyway.
  if (fVersionsSize >= 0) columns.push_back(VT(V::vt_VersionCount));
  if (!fDescription.empty()) columns.push_back(VT(V::vt_Description));
  // The names of people and the keywords are announced for this kind because its entries bring the
  // list fields along, so ListItemValues() needs no request for the file's list item.
  if (fCurrentNodeType == E::Files)
    for (const TMetaData& column : {VT(V::vt_Owner), VT(V::vt_OfficeAuthor), TMetaData(TShellColumns::Keywords()),
                                    TMetaData(TShellColumns::LastSavedBy())})
      columns.push_back(column);
  return columns;
}

// Returns to the state before the first Next(). The web address and the service stay, so a second
// pass neither looks up the web nor signs in anew; values cached per entry need no reset because
// Next() clears them.
void TSharepointEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumeratorUnix::Reset(pFlags);
  fCurrentNodeType = E::Initializing;
  fCurrentNode = nullptr;
  fCurrentList = {};
  fIndex = 0;
  fPseudoItemShown = false;
}

// Reads one property of the current entry; empty without an entry. For the two kinds read from the
// list, the entry is a list item and the folder or file is inlined under a link: Field("Name") for
// FilesFromList goes through the link titled "File", while for Files it reads d:Name from the
// entry's own properties.
std::string TSharepointEnumerator::Field(const std::string& pName) const {
  if (!fCurrentNode) return {};
  std::string path;
  switch (fCurrentNodeType) {
  case E::FoldersFromList:
    path = "default:link[@title=\"Folder\"]/m:inline/default:entry/default:content/m:properties/d:";
    break;
  case E::FilesFromList:
    path = "default:link[@title=\"File\"]/m:inline/default:entry/default:content/m:properties/d:";
    break;
  default: path = "default:content/m:properties/d:";
  }
  // Only names of this unit reach the expression.
  return TSharePointXml::TextOf(TSharePointXml::SelectOneFrom(path + pName, fCurrentNode));
}

std::string TSharepointEnumerator::GetObjectName() {
  if (!fCurrentNode && fCurrentNodeType != E::WebFailure)
    throw EInvalidOperation("This enumerator does not have a current object. Did you call Next()?");
  switch (fCurrentNodeType) {
  case E::Folders:
  case E::Files:
  case E::FilesNoList:
  case E::FoldersFromList:
  case E::FilesFromList: return Field("Name");
  case E::Webs: {
    // A web is named by the last part of its address, since its title may be any text. The title
    // only supplies the spelling when both are the same to SameText: "hr" with the title "HR"
    // shows "HR", but with "Human Resources" it stays "hr".
    std::string name = LastSegment(Field("ServerRelativeUrl"));
    const std::string title = Field("Title");
    return SameText(name, title) ? title : name;
  }
  case E::WebFailure: return "Webs";
  default: return {};
  }
}

std::string TSharepointEnumerator::GetFullPath() {
  TURL url = fUrl;
  // An empty path counts as the server's root. CombinePath supplies the slash before the name:
  // "/sites/a" and "b.txt" give "/sites/a/b.txt".
  url.Path = TBaseUnixRemoteStorageService::CombinePath(url.Path.empty() ? "/" : url.Path) + GetObjectName();
  // Keeps the path of the pseudo-item apart from that of a real folder that happens to be called
  // "Webs".
  if (fCurrentNodeType == E::WebFailure) url.Params = "?WebFailure";
  return url.AsUrl(cPathOnly);
}

// Starts from the kind, where 16 marks a directory, and lets attributes stored with the element
// take precedence. The result is kept until Next(), as the lookup searches the entry's XML.
TAttributes TSharepointEnumerator::GetAttributes() {
  if (fAttributes) return *fAttributes;
  TAttributes attributes(0);
  switch (fCurrentNodeType) {
  case E::Folders:
  case E::FoldersFromList:
  case E::Webs:
  case E::WebFailure: attributes = TAttributes(16); break;
  default: break;
  }
  if (fCurrentNode && (fCurrentNodeType == E::Folders || fCurrentNodeType == E::Files ||
                       fCurrentNodeType == E::FilesNoList)) {
    // The attributes the file had where it was uploaded from, kept as hexadecimal text.
    const std::string stored = TSharePointXml::TextOf(TSharePointXml::SelectOneFrom(
        "default:link[@title='Properties']/m:inline/default:entry/default:content/m:properties/"
        "d:vti_x005f_winfileattribs",
        fCurrentNode));
    char* end = nullptr;
    // The text counts only if it is hexadecimal to its last character: "20" gives 32, while "20x"
    // leaves end on the "x" and the stored text is ignored.
    const unsigned long value = stored.empty() ? 0 : std::strtoul(stored.c_str(), &end, 16);
    if (!stored.empty() && end && *end == '\0') {
      if (value == 0xFFFFFFFFul) return TAttributes(0x80000000u);
      attributes = TAttributes(static_cast<uint32_t>(value));
    }
  }
  fAttributes = attributes;
  return attributes;
}

// Asks for the older versions of the current file, once per entry. Both results stay at "one
// version, no extra size" for anything that is not a directly queried file.
void TSharepointEnumerator::LoadVersions() {
  if (fVersionsSize >= 0) return;
  // Set before the request, which also marks the entry as asked: a refused request is not sent
  // again for every column that needs the versions.
  fVersionsSize = 0;
  fVersionCount = 1;
  if (fCurrentNodeType != E::Files && fCurrentNodeType != E::FilesNoList) return;
  TURL file = fUrl;
  file.Path = TBaseUnixRemoteStorageService::CombinePath(file.Path) + GetObjectName();
  try {
    TSharePointEntries versions = fService->QueryElements(E::Versions, file, WebFullURL(), {});
    // The answer lists the earlier versions only, so the current one is added: three entries make
    // a count of 4. Its size is not part of the sum; GetAllocated() adds it.
    fVersionCount = static_cast<int32_t>(versions.Nodes.size()) + 1;
    for (TXmlNode version : versions.Nodes) {
      const std::string length =
          TSharePointXml::TextOf(TSharePointXml::SelectOneFrom("default:content/m:properties/d:Length", version));
      char* end = nullptr;
      const long long value = std::strtoll(length.c_str(), &end, 10);
      // A missing length or one that is not entirely a number adds nothing, so one odd entry does
      // not spoil the sum of the others.
      if (!length.empty() && end && *end == '\0') fVersionsSize += value;
    }
  } catch (const EOSError& e) {
    // Missing rights to the version history are no reason to stop a scan: the file keeps its count
    // of 1 and no extra size. Other errors go on to the caller.
    if (e.ErrorCode != cErrorNotAuthenticated && e.ErrorCode != 5) throw;
  }
}

// Folders, webs and the pseudo-item have no size of their own. An empty length reads as 0.
int64_t TSharepointEnumerator::GetSize() {
  if (fCurrentNodeType != E::Files && fCurrentNodeType != E::FilesNoList && fCurrentNodeType != E::FilesFromList)
    return 0;
  return std::strtoll(Field("Length").c_str(), nullptr, 10);
}

// With version tracking on, the space of the older versions counts too: a file of 1000 bytes with
// versions of 800 and 700 takes 2500. Tracking costs one more request per file, so without the
// flag the plain size is returned.
int64_t TSharepointEnumerator::GetAllocated() {
  if (!GetOptions().Flags.Contains(THierarchicalEnumeratorFlag::heoTrackSharepointFileVersions)) return GetSize();
  // Has to run before the sum: until then fVersionsSize is -1 and would make the result one byte
  // too small.
  LoadVersions();
  return GetSize() + fVersionsSize;
}

TKivFileTime TSharepointEnumerator::GetCreationDate() {
  // A web names this property differently from files and folders. The pseudo-item has no node to
  // read, so it gets a default date.
  if (fCurrentNodeType == E::Webs) return DateOf(Field("Created"));
  if (fCurrentNodeType == E::WebFailure || !fCurrentNode) return TKivFileTime();
  return DateOf(Field("TimeCreated"));
}

TKivFileTime TSharepointEnumerator::GetLastChangeDate() {
  if (fCurrentNodeType == E::Webs) return DateOf(Field("LastItemModifiedDate"));
  if (fCurrentNodeType == E::WebFailure || !fCurrentNode) return TKivFileTime();
  // For a file the list item's date is preferred and the file's own TimeLastModified serves only
  // when it is absent.
  if (fCurrentNodeType == E::Files) {
    const std::string modified = TSharePointXml::TextOf(TSharePointXml::SelectOneFrom(
        "default:link[@title='ListItemAllFields']/m:inline/default:entry/default:content/m:properties/d:Modified",
        fCurrentNode));
    if (!modified.empty()) return DateOf(modified);
  }
  // Here the entry is the list item itself, so its date is read directly; Field() would look in
  // the inlined file instead.
  if (fCurrentNodeType == E::FilesFromList)
    return DateOf(
        TSharePointXml::TextOf(TSharePointXml::SelectOneFrom("default:content/m:properties/d:Modified", fCurrentNode)));
  return DateOf(Field("TimeLastModified"));
}

Ref<IHierarchicalEnumerator> TSharepointEnumerator::GetChildHierarchicalEnumerator() {
  TURL url = fUrl;
  // The pseudo-item's child keeps the same address and is created with the failure flag, so that
  // its first Next() raises the access error as the reason shown for this branch.
  if (fCurrentNodeType == E::WebFailure)
    return Make<TSharepointEnumerator>(url, fService, GetOptions(), fWebFullURL, true, fRelativeDirLevel + 1);
  url.Path = Field("ServerRelativeUrl");
  url.Params.clear();
  // Below a sub-site all queries must go to that site's own address, so a web becomes the web of
  // its child. A plain folder stays in the web of its parent.
  std::string web = fCurrentNodeType == E::Webs ? url.AsUrl(cPathOnly) : fWebFullURL;
  return Make<TSharepointEnumerator>(url, fService, GetOptions(), web, false, fRelativeDirLevel + 1);
}

// Makes the enumerator, root and operations known to the program. The types listed after each
// class are its constructor arguments and must be changed together with the constructor; the
// common prefix ties root and operations to this source.
void TSharepointEnumerator::Register() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TSharepointEnumerator>("TSharepointEnumerator"), true);
  TKivGlobalContainer::RegisterType<IHierarchicalRoot, TSharepointRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                    std::string>(ProtocolPrefix());
  TKivGlobalContainer::RegisterType<IRootOperations, TSharepointOperations, Ref<IHierarchicalRoot>>(ProtocolPrefix());
}

// ---- TSharepointSiteCollectionsEnumerator --------------------------------------------------------

TURL TSharepointSiteCollectionsEnumerator::EvaluateProtocol(const TURL& pURL) {
  // "sharepoint" is only a marker for listing site collections, not something a server speaks, so
  // requests use https. Other protocols pass through unchanged.
  if (pURL.Protocol != "sharepoint") return pURL;
  TURL url = pURL;
  url.Protocol = "https";
  url.UseSSL = true;
  return url;
}

TSharepointSiteCollectionsEnumerator::TSharepointSiteCollectionsEnumerator(
    const TURL& pURL, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumeratorUnix(pOptions), fUrl(TURL::TrimBrowserURL(EvaluateProtocol(pURL))) {
  // As in the other enumerator, the service is made from the URL while that still carries the
  // login; afterwards the login is removed so that it cannot appear in paths.
  fService = ServiceOfRoot(pOptions);
  if (!fService) fService = Make<TSharePointStorageService>(fUrl, AuthTypesToTest());
  fUrl.Username.clear();
  fUrl.Password.clear();
}

Ref<IHierarchicalEnumerator> TSharepointSiteCollectionsEnumerator::CreateForPath(
    std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  return TSharepointEnumerator::CreateForPath(pPath, pOptions);
}

// Puts the marker protocol back, so that CreateForPath recognises the saved path again and
// TSharepointRoot can tell a list of site collections from a single site.
std::string TSharepointSiteCollectionsEnumerator::GetEnumeratedPath() {
  TURL url = fUrl;
  url.Protocol = "sharepoint";
  return url.AsUrl(cPathOnly);
}

bool TSharepointSiteCollectionsEnumerator::Next() {
  try {
    fService->Authenticate(false);
  } catch (const ENetException& e) {
    // Network errors of the sign-in are passed on as EOSError, with their message, so that callers
    // of Next() meet the same class as for the refused webs.
    throw EOSError::CreateWithMessage(e.what(), 1);
  }
  for (;;) {
    if (!fLoaded || fIndex >= fCurrentList.Nodes.size()) {
      // The last page was empty, so the end was reached before. Further calls return false without
      // another request.
      if (fLoaded && fCurrentList.Nodes.empty()) return false;
      fCurrentList = fService->QuerySiteCollections(fUrl, fCurrentResultCount);
      // The start row moves on by 100 for each page, so the calls ask from row 0, 100, 200 and so
      // on. Only an empty page ends the listing; a short one does not, which costs one more
      // request at the end.
      fCurrentResultCount += 100;
      fIndex = 0;
      fLoaded = true;
      if (fCurrentList.Nodes.empty()) return false;
    }
    fCurrentNode = fCurrentList.Nodes[fIndex++];
    const std::string path = GetObjectName();
    // The search can return the same address more than once, also on different pages. Each is
    // delivered the first time only, as a repeated one would be scanned and counted twice.
    if (std::find(fAlreadyEnumerated.begin(), fAlreadyEnumerated.end(), path) != fAlreadyEnumerated.end()) continue;
    fAlreadyEnumerated.push_back(path);
    return true;
  }
}

void TSharepointSiteCollectionsEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumeratorUnix::Reset(pFlags);
  fCurrentNode = nullptr;
  fCurrentList = {};
  fIndex = 0;
  fLoaded = false;
  fCurrentResultCount = 0;
  // Without this a second pass would take every site collection for a repetition and deliver none.
  fAlreadyEnumerated.clear();
}

// The name of a site collection is its whole address, not a last segment. GetFullPath(), the child
// enumerator and the root's path lookup all rely on that. It is empty when the row has no such
// cell.
std::string TSharepointSiteCollectionsEnumerator::GetObjectName() {
  // The cell whose key is "Path"; the key is compared here, not in the expression.
  for (TXmlNode cell : TSharePointXml::SelectFrom("d:Cells/d:element", fCurrentNode))
    if (TSharePointXml::TextOf(TSharePointXml::SelectOneFrom("d:Key", cell)) == "Path")
      return TSharePointXml::TextOf(TSharePointXml::SelectOneFrom("d:Value", cell));
  return {};
}

// The address without credentials and with a closing slash; a text that is no URL is returned as
// it is.
std::string TSharepointSiteCollectionsEnumerator::GetFullPath() {
  TURL url;
  if (!TURL::TryParse(GetObjectName(), url)) return GetObjectName();
  return TBaseUnixRemoteStorageService::CombinePath(url.AsUrl(cPathOnly));
}

Ref<IHierarchicalEnumerator> TSharepointSiteCollectionsEnumerator::GetChildHierarchicalEnumerator() {
  TURL url = EvaluateProtocol(TURL::Create(GetObjectName()));
  const TURL base = fService->GetBaseURL();
  // The login is taken from the service, as addresses in search results bring none. It is needed
  // only for the registration on the next line; the child enumerator removes it from its own copy
  // of the URL.
  url.Username = base.Username;
  url.Password = base.Password;
  fService->RegisterSiteAuthentication(url);
  // No web address is passed on: a site collection is a web of its own, and the child looks it up
  // at its first query.
  return Make<TSharepointEnumerator>(url, fService, GetOptions());
}

// ---- TSharepointMetaDataSupplier -----------------------------------------------------------------

namespace {

// The columns of a SharePoint scan's items that the scan did not keep, asked of the site when a
// view shows them: a folder's free and total space (its site collection's quota), the root's site
// title, and the list-item fields and version count of files. Only a live root that is not
// initialising asks; a value that cannot be read now is asked again later.
class TSharepointMetaDataSupplier : public TBaseMetaDataSupplier {
public:
  TSharepointMetaDataSupplier(Ref<TSharePointStorageService> pService, Ref<IMetaDataSupplier> pFallback)
      : fService(std::move(pService)), fFallback(std::move(pFallback)) {}

  // Answers a column from the site if the object and the column fit each other, and otherwise from
  // the previous supplier. Requests run on the calling thread. pCacheResult is cleared whenever
  // the empty answer is only temporary, so that the column is asked again.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                       bool& pCacheResult) override {
    auto object = Query<IHierarchicalObject>(pObject);
    const bool directory = object && (object->GetAttributes().Value & 16) != 0;
    const bool usage = pMetaData == TShellColumns::Volume_FreeSpace() ||
                       pMetaData == TShellColumns::Volume_TotalSpace();
    const bool title = pMetaData == TMetaData{TKivColumns::RootFormatId(), 53};
    const bool listItem = pMetaData == VT(V::vt_Owner) || pMetaData == VT(V::vt_OfficeAuthor) ||
                          pMetaData == TShellColumns::Keywords() || pMetaData == TShellColumns::LastSavedBy() ||
                          pMetaData == VT(V::vt_Version);
    const bool versions = pMetaData == VT(V::vt_VersionCount);
    // Space makes sense for directories only, list fields and versions for files only, the title
    // for both. Any other pairing, such as the owner of a folder, goes to the fallback and causes
    // no request.
    const bool remote = fService && object && ((usage && directory) || title || ((listItem || versions) && !directory));
    if (!remote) return Fallback(pObject, pMetaData, pCacheResult);
    Ref<IHierarchicalRoot> root = object->GetRoot();
    const TRootStates states = root ? root->GetState() : TRootStates{};
    // A disposed root will not come back, so unlike the states below this empty answer may be
    // cached.
    if (states.Contains(TRootState::rsDisposed)) return TVariant::Null();
    if (!states.Contains(TRootState::rsLive) || states.Contains(TRootState::rsInitializing) ||
        fService->GetAuthenticationState() != TAuthenticationState::Authenticated) {
      // The scan may still be starting or the sign-in may not have happened yet. Caching the empty
      // value now would hide the real one for good.
      pCacheResult = false;
      return TVariant::Null();
    }
    const std::string fullPath = pObject->GetFormattedString(VT(V::vt_FullPath));
    TSharePointMetaData metadata(*fService);
    try {
      if (title) {
        const std::string text = metadata.GetSiteTitle(fullPath);
        return text.empty() ? TVariant::Null() : TVariant(text);
      }
      if (usage) {
        int64_t free = 0, total = 0;
        metadata.GetSiteUsage(fullPath, free, total);
        return TVariant(pMetaData == TShellColumns::Volume_FreeSpace() ? free : total);
      }
      TURL file;
      if (!TURL::TryParse(fullPath, file)) return TVariant::Null();
      // The site is asked for a file by its folder and its name, so the full path is split into
      // these two.
      const TURL folder = file.GetParentFolderURL();
      const std::string name = pObject->GetFormattedString(VT(V::vt_Name));
      if (versions) return TVariant(static_cast<int64_t>(metadata.GetVersionCount(folder, name)));
      const TSharePointListItemValues values = metadata.LoadListItemMetaData(folder, name);
      auto shown = [](const std::string& pText) { return TVariant(pText == "(none)" ? std::string() : pText); };
      // One request answers all four columns: the others are kept for when they are asked.
      const std::vector<std::pair<TMetaData, TVariant>> all = {{VT(V::vt_Owner), shown(values.Author)},
                                                               {VT(V::vt_OfficeAuthor), shown(values.Author)},
                                                               {TShellColumns::LastSavedBy(), shown(values.Editor)},
                                                               {TShellColumns::Keywords(), shown(values.Keywords)},
                                                               {VT(V::vt_Version), TVariant(values.Version)}};
      TVariant answer;
      auto cache = QueryObject<IMetaDataCache>(object);
      // The requested column is returned and left to the caller to cache; the others would be
      // lost, so they go into the object's cache if it has one.
      for (const auto& [column, value] : all) {
        if (column == pMetaData) answer = value;
        else if (cache) cache->SetValue(column, value);
      }
      return answer;
    } catch (const EOSError& e) {
      TDebug::Log(std::string("SharePoint: a column could not be read: ") + e.what());
      // A failed request leaves the cell empty instead of raising into the view, and the value may
      // be asked for again.
      pCacheResult = false;
      return TVariant::Null();
    }
  }

private:
  // Every other column as the root answered it before.
  TVariant Fallback(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) {
    if (fFallback) return fFallback->GetMetaData(pObject, pMetaData, pCacheResult);
    return TBaseMetaDataSupplier::GetMetaData(pObject, pMetaData, pCacheResult);
  }

  Ref<TSharePointStorageService> fService;
  // The supplier the root had before this one was installed; it may be null, in which case the
  // base class answers.
  Ref<IMetaDataSupplier> fFallback;
};

} // namespace

// ---- TSharepointRoot -----------------------------------------------------------------------------

TSharepointRoot::TSharepointRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                                 const std::string& pPath)
    : TCustomUnixRoot(pOwner, pRootEnumerator, pPath) {
  if (auto* collections = dynamic_cast<TSharepointSiteCollectionsEnumerator*>(pRootEnumerator.Get()))
    fSiteCollectionsTitle = "Site Collections on " + collections->GetEnumeratedPath();
  // fService stays null when the root enumerator offers no service of this class. The root then
  // keeps its former supplier, and AskSiteValues() does nothing.
  if (auto provider = Query<IRemoteStorageServiceProvider>(pRootEnumerator))
    fService = Ref<TSharePointStorageService>(
        dynamic_cast<TSharePointStorageService*>(provider->GetRemoteStorageService().Get()));
  // The present supplier is read as an argument before it is replaced, so the new one wraps it and
  // can hand on the columns it does not know.
  if (fService) SetMetaDataSupplier(Make<TSharepointMetaDataSupplier>(fService, GetMetaDataSupplier()));
}

// Fetches quota and title once for the root, on a background task, so that drawing a view never
// waits for the network. The answers arrive in the metadata cache, where the getters find them at
// a later call.
void TSharepointRoot::AskSiteValues() {
  const TRootStates states = GetState();
  // The exchange has to stay the last condition. Evaluation stops at the first true one, so a call
  // that comes before the sign-in leaves the flag untouched; placed earlier, it would use up the
  // single attempt without asking. Being atomic, it lets only one of several threads pass.
  if (!fService || !states.Contains(TRootState::rsLive) || states.Contains(TRootState::rsInitializing) ||
      states.Contains(TRootState::rsDisposed) ||
      fService->GetAuthenticationState() != TAuthenticationState::Authenticated || fSiteValuesAsked.exchange(true))
    return;
  // The task holds its own reference, so the root cannot be destroyed while the request is waiting
  // or running.
  Ref<TSharepointRoot> self(this);
  TFuture<bool>::CreateAndQueue(
      [self] {
        try {
          TSharePointMetaData metadata(*self->fService);
          const std::string path = self->GetPath();
          int64_t free = 0, total = 0;
          metadata.GetSiteUsage(path, free, total);
          const std::string title = metadata.GetSiteTitle(path);
          // Reached only after both requests succeeded, so a failure in the second leaves the
          // cache unchanged. An empty title is not stored.
          if (Ref<IMetaDataCache> cache = self->GetMetaDataCache()) {
            cache->SetValue(TShellColumns::Volume_FreeSpace(), TVariant(free));
            cache->SetValue(TShellColumns::Volume_TotalSpace(), TVariant(total));
            if (!title.empty()) cache->SetValue(TMetaData{TKivColumns::RootFormatId(), 53}, TVariant(title));
          }
        } catch (const Exception& e) {
          TDebug::Log(std::string("SharePoint: the site's usage could not be read: ") + e.what());
          // Clears the flag so that the next request for one of these columns tries again.
          self->fSiteValuesAsked = false;
        }
        return true;
      },
      nullptr, nullptr);
}

int64_t TSharepointRoot::GetPlainValue(const TShellColumnId& pColumn) {
  if (pColumn == TShellColumns::Volume_FreeSpace() || pColumn == TShellColumns::Volume_TotalSpace()) {
    // Returns at once, so the first call usually yields 0; the figure appears when the task has
    // filled the cache and the column is read again.
    AskSiteValues();
    Ref<IMetaDataCache> cache = GetMetaDataCache();
    const TVariant value = cache ? cache->GetValue(pColumn, nullptr, false) : TVariant::Null();
    return value.IsNumeric() ? value.AsInt64() : 0;
  }
  return TCustomUnixRoot::GetPlainValue(pColumn);
}

std::string TSharepointRoot::GetFormattedString(const TShellColumnId& pColumn) {
  if (pColumn == TMetaData{TKivColumns::RootFormatId(), 53}) AskSiteValues();
  return TCustomUnixRoot::GetFormattedString(pColumn);
}

// Finds a scanned element by its path or URL. For a single site the base class does the search.
// For a list of site collections the right collection is searched first, because its https address
// does not begin with the root's "sharepoint:" path, and the base class continues below it.
Ref<IHierarchicalObject> TSharepointRoot::FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                                            THierarchicalObjectTypes pObjectTypes,
                                                            const Ref<IHierarchicalElement>& pStartElement) {
  // A browser address is brought to the form used for paths, with a closing slash, so that it can
  // be compared as text. Anything that is not a URL with a host is left as given.
  std::string path = pPath;
  if (TURL url; TURL::TryParse(pPath, url) && !url.Host.empty())
    path = TBaseUnixRemoteStorageService::CombinePath(TURL::TrimBrowserURL(url).AsUrl());
  Ref<IHierarchicalElement> start = pStartElement ? pStartElement : GetHierarchicalObject();
  if (!start) return nullptr;
  auto displayPath = [](const Ref<IHierarchicalElement>& pElement) {
    return pElement->GetFormattedString(VT(V::vt_DisplayPath));
  };
  if (!displayPath(start).starts_with("sharepoint:"))
    return TCustomUnixRoot::FindElementByPath(path, pCreateMissing, pObjectTypes, start);
  // The site collections are folders with https addresses of their own: the lookup goes on below
  // the first folder whose address the path lies in.
  auto holds = [&path](const std::string& pFolder) {
    if (pFolder.empty() || !path.starts_with(pFolder)) return false;
    return pFolder.back() == '/' || path.size() == pFolder.size() || path[pFolder.size()] == '/';
  };
  std::vector<Ref<IFolderData>> pending;
  if (auto folder = QueryObject<IFolderData>(start)) pending = folder->SubItemsSnapshot();
  // The vector is used as a stack and taken from its end; reversing it makes the first sub-item
  // the first one examined.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    Ref<IFolderData> element = pending.back();
    pending.pop_back();
    const THierarchicalObjectType type = element->GetHierarchicalObjectType();
    // Files and other kinds cannot contain the path, so they are neither compared nor opened.
    if (type != THierarchicalObjectType::htFolder && type != THierarchicalObjectType::htFileCollection) continue;
    Ref<IHierarchicalElement> candidate(element.Get());
    if (holds(displayPath(candidate)))
      return TCustomUnixRoot::FindElementByPath(path, pCreateMissing, pObjectTypes, candidate);
    // A site collection's folder is named by its address and sits below the tenant's path: the
    // rest of the address goes on from the folder's own path.
    if (const std::string name = TBaseUnixRemoteStorageService::CombinePath(candidate->GetObjectName());
        TextStartsWith(name, "https:") && holds(name))
      return TCustomUnixRoot::FindElementByPath(TBaseUnixRemoteStorageService::CombinePath(candidate->GetFullPath()) +
                                                    path.substr(name.size()),
                                                pCreateMissing, pObjectTypes, candidate);
    // Neither the folder's path nor its name matched, but a site collection may sit deeper. The
    // children are pushed in reverse, so they are visited in their own order and before the
    // folder's remaining siblings.
    std::vector<Ref<IFolderData>> children = element->SubItemsSnapshot();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return nullptr;
}

std::string TSharepointRoot::GetDefaultTitle() {
  return fSiteCollectionsTitle.empty() ? TCustomUnixRoot::GetDefaultTitle() : fSiteCollectionsTitle;
}

// ---- TSharepointOperations ----------------------------------------------------------------------

TSharepointOperations::TSharepointOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

std::string TSharepointOperations::GetCommandCaption(TShellAction pAction) {
  if (pAction == TShellAction::saDefault) return "&Open in browser";
  if (pAction == TShellAction::saExplore) return "&Navigate to here in browser";
  return TBaseRootOperations::GetCommandCaption(pAction);
}

// Write commands are decided first, as they depend on the object. The three commands below need
// only an address and are offered for every object.
bool TSharepointOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  if (IsWriteCommandSupported(pCommand, pObject)) return true;
  switch (pCommand.fCommand) {
  case TShellAction::saDefault:
  case TShellAction::saExplore:
  case TShellAction::saCopyPath: return true;
  default: return false;
  }
}

std::string TSharepointOperations::BrowserURL(const std::string& pFullPath, bool pFolderOnly) {
  TURL url = TURL::Create(pFullPath);
  url.Username.clear();
  url.Password.clear();
  url.Params.clear();
  if (pFolderOnly) {
    url = url.GetParentFolderURL();
    url.Path = TBaseUnixRemoteStorageService::CombinePath(url.Path);
    return url.AsUrl(cPathOnly);
  }
  return url.AsUrl(cPathOnly) + "?web=1";
}

void TSharepointOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  const TShellAction action = pCommand.fCommand;
  // Write commands come first and report whether they took the command, so that nothing is carried
  // out twice.
  if (ExecuteWriteCommand(pObject, pCommand)) return;
  // Without an object there is no address to open. Commands other than the two browser ones, such
  // as copying the path, are left to the base class.
  if (!pObject || (action != TShellAction::saDefault && action != TShellAction::saExplore))
    return TBaseRootOperations::ExecuteCommand(pObject, pCommand);
  OpenURLInBrowser(BrowserURL(pObject->GetFullPath(), action == TShellAction::saExplore));
}

} // namespace kiv
