// Paths, links and the changes of a Google Drive: path to id through the listing and child
// queries, browser links to paths, trash and delete, copy, folders, rename, download and the two
// kinds of upload.
#include "sources/gdrive/Kiv.Enumerators.GoogleDriveService.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.HTML.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "sources/cloud/Kiv.Cloud.LocalFile.h"
#include "sources/cloud/Kiv.HTTPStatus.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

using json = nlohmann::json;

constexpr const char* cDriveFolderType = "application/vnd.google-apps.folder";
// An upload of at most this size goes out in one request, a larger one in pieces of it, and
// downloads are read in ranges of it. Drive takes the pieces of a resumable upload only in
// multiples of 256 KiB, the last one excepted; 8388608 is 32 of those, so a new value must stay
// such a multiple.
constexpr int64_t cChunkSize = 8388608;
// What an upload's answer must carry for its confirmation and the listing.
constexpr const char* cUploadFields = "fields=id,name,mimeType,size,md5Checksum,parents,modifiedTime,createdTime";

// An empty path stays empty: it stands for the root, and "/" would be a different key.
std::string WithSlash(std::string pPath) {
  if (!pPath.empty() && pPath.back() != '/') pPath += '/';
  return pPath;
}

std::string WithoutSlash(std::string pPath) {
  if (!pPath.empty() && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

// The result keeps its trailing slash, the form of a folder's path here: "a/b/c" and "a/b/c/" both
// give "a/b/", and "a" gives the empty root path. Each step gets shorter, which is what ends the
// climbing loop in TraversePath.
std::string ParentOf(const std::string& pPath) {
  const std::string path = WithoutSlash(pPath);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& pPath) {
  const std::string path = WithoutSlash(pPath);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whatever is not htFile counts as a folder; a null object does not.
bool IsFolderObject(const Ref<IHierarchicalObject>& pObject) {
  return pObject && pObject->GetHierarchicalObjectType() != THierarchicalObjectType::htFile;
}

// Null gives an empty path, which the callers take as nothing to do or as an ID that was not
// found.
std::string PathOfObject(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return {};
  std::string path = pObject->GetFullPath();
  return IsFolderObject(pObject) ? WithSlash(path) : path;
}

// ThumbnailLink is owned by a unique_ptr, so an item has to be copied field by field with a string
// of its own. Parent is left out on purpose: it is an index into the old listing's vector, and
// ChangeItems carries the parents as IDs instead. A new field of the item that should outlive a
// change must be added here.
TGoogleDriveItem CloneItem(const TGoogleDriveItem& pItem) {
  TGoogleDriveItem copy;
  copy.ID = pItem.ID;
  copy.Name = pItem.Name;
  copy.MimeType = pItem.MimeType;
  copy.Owner = pItem.Owner;
  if (pItem.ThumbnailLink) copy.ThumbnailLink = std::make_unique<const std::string>(*pItem.ThumbnailLink);
  copy.Size = pItem.Size;
  copy.ModifiedTime = pItem.ModifiedTime;
  copy.LastAccessed = pItem.LastAccessed;
  copy.CreatedTime = pItem.CreatedTime;
  copy.MD5Digest = pItem.MD5Digest;
  copy.HasMD5 = pItem.HasMD5;
  copy.IsFolder = pItem.IsFolder;
  return copy;
}

// Closes the file of an upload in any case.
struct TFileCloser {
  int Handle = -1;
  ~TFileCloser() {
    if (Handle >= 0) close(Handle);
  }
};

// A running MD5, so that a large file can be hashed chunk by chunk while it is sent. Hand it on by
// reference: a copy would hold the same context pointer and free it a second time.
class TMD5 {
public:
  TMD5() : fContext(EVP_MD_CTX_new()) { EVP_DigestInit_ex(fContext, EVP_md5(), nullptr); }
  ~TMD5() { EVP_MD_CTX_free(fContext); }
  void Add(const char* pData, size_t pSize) { EVP_DigestUpdate(fContext, pData, pSize); }
  // Finishing the digest ends the calculation, so this is called once, after the last Add.
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(fContext, digest, &size);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
      // High half first, in lowercase: the byte 0x4F becomes "4f".
      text += hex[digest[i] >> 4];
      text += hex[digest[i] & 15];
    }
    return text;
  }

private:
  EVP_MD_CTX* fContext;
};

// pCount bytes from pOffset, into the MD5 as they come.
std::string ReadBlock(int pFile, int64_t pOffset, int64_t pCount, TMD5& pMD5) {
  // pread may deliver less than asked, so the loop goes on until the block is full. The offset is
  // passed explicitly, which makes the result independent of the handle's own position.
  std::string block(static_cast<size_t>(pCount), '\0');
  int64_t done = 0;
  while (done < pCount) {
    const ssize_t n = pread(pFile, block.data() + done, static_cast<size_t>(pCount - done), pOffset + done);
    // A signal interrupted the call before it read anything; the same read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno(errno);
    // The size was taken before the upload began and is already announced to the server, so a
    // short block must not be sent as if it were complete.
    if (n == 0) throw EOSError(LoadResString("The file became shorter while it was uploaded."), 1);
    done += n;
  }
  // The digest depends on the order of the bytes: blocks have to be read front to back, each of
  // them once.
  pMD5.Add(block.data(), block.size());
  return block;
}

// "2024-05-01T10:20:30.000Z": Drive takes its times in UTC.
std::string UTCText(time_t pSeconds, long pNanoseconds) {
  // gmtime_r fills a local structure, so threads do not share a buffer. Its years count from 1900
  // and its months from 0, hence the additions below; 123456789 nanoseconds are cut, not rounded,
  // to ".123".
  std::tm utc{};
  gmtime_r(&pSeconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, (pNanoseconds / 1000000) % 1000);
  return text;
}

struct TLinkParts {
  std::string Path, Query;
};

// "scheme://host/path?query#fragment": path and query as written (nothing decoded).
bool SplitLink(const std::string& pLink, TLinkParts& pParts) {
  const size_t scheme = pLink.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  std::string rest = pLink.substr(scheme + 3);
  // The fragment goes first, so that a "/" or "?" inside it is not mistaken for the start of the
  // path or query.
  if (const size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
  const size_t slash = rest.find_first_of("/?");
  if (slash == 0 || rest.empty()) return false;
  // A link of nothing but scheme and host is valid; path and query stay empty.
  if (slash == std::string::npos) return true;
  const std::string tail = rest.substr(slash);
  const size_t question = tail.find('?');
  pParts.Path = tail.substr(0, question);
  if (question != std::string::npos) pParts.Query = tail.substr(question + 1);
  return true;
}

// Takes the one path segment that follows the marker: "/file/d/A1/view" with "/file/d/" gives
// "A1". A missing marker and an empty segment both give an empty string.
std::string Between(const std::string& pPath, const std::string& pMarker) {
  const size_t at = pPath.find(pMarker);
  if (at == std::string::npos) return {};
  const size_t start = at + pMarker.size();
  const size_t end = pPath.find('/', start);
  return pPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Text that Decode refuses is taken literally, so a stray escape character in a name does not make
// the whole operation fail.
std::string DecodeOrKeep(const std::string& pText) {
  try {
    return TURL::Decode(pText);
  } catch (const EConvertError&) {
    return pText;
  }
}

} // namespace

// ---- Requests -------------------------------------------------------------------------------------

THTTPAnswer TGoogleDriveService::Send(TGoogleMethod pMethod, const std::string& pPathAndQuery, const std::string* pBody,
                                      std::vector<std::string> pHeaders, bool pRetryOn404, const TBodySink& pSink) {
  // The login comes first because the loop below needs an access token.
  Login();
  const std::string url = TGoogleSettings::Get().APIOrigin + pPathAndQuery;
  // Reserves one slot for the Authorization header. It is overwritten in each round, so a repeated
  // request carries the new token only and not the old one beside it.
  pHeaders.push_back({});
  // Two rounds at most: a first 401 is taken as an expired token, which is renewed before the
  // request is repeated, and a second one is raised as an error. Other statuses that
  // ExecuteGoogleRequest hands back go to the caller as they are.
  for (int attempt = 0;; ++attempt) {
    pHeaders.back() = "Authorization: Bearer " + GetAccessToken();
    THTTPAnswer answer = ExecuteGoogleRequest(pMethod, url, pBody, pHeaders, pRetryOn404, pSink);
    if (answer.StatusCode != 401) return answer;
    if (attempt > 0) RaiseHTTPStatusError(401, answer.StatusText + ". Status code: 401");
    RenewAccessToken();
  }
}

json TGoogleDriveService::SendJSON(TGoogleMethod pMethod, const std::string& pPathAndQuery, const json* pBody,
                                   bool pRetryOn404, const std::string& pNoJSONMessage) {
  std::string body;
  std::vector<std::string> headers;
  if (pBody) {
    body = pBody->dump();
    headers.push_back("Content-Type: application/json");
  }
  THTTPAnswer answer = Send(pMethod, pPathAndQuery, pBody ? &body : nullptr, headers, pRetryOn404);
  // With exceptions switched off, unreadable text gives a discarded value instead of throwing.
  // That value and any other JSON than an object end in the caller's own message, so callers can
  // look up keys without checking the type first.
  json value = json::parse(answer.Body, nullptr, false);
  if (!value.is_object()) throw EOSError(pNoJSONMessage, 1);
  return value;
}

// ---- The listing kept current -----------------------------------------------------------------------

void TGoogleDriveService::ChangeItems(
    const std::function<void(std::vector<TGoogleDriveItem>&, std::vector<std::string>&)>& pChange) {
  // The lock spans copying, changing and rebuilding, so two changes cannot overwrite each other's
  // result. The listing in use is not edited: a new one replaces it, and whoever still holds a
  // reference to the old one goes on reading a consistent state. pChange runs under this lock and
  // should do no requests.
  std::lock_guard lock(fItemsLock);
  std::vector<TGoogleDriveItem> items;
  std::vector<std::string> parents;
  if (fItems) {
    // One place more than there are items, for the entry that AddItem may append.
    items.reserve(fItems->Items.size() + 1);
    parents.reserve(fItems->Items.size() + 1);
    for (const TGoogleDriveItem& item : fItems->Items) {
      items.push_back(CloneItem(item));
      // Parents are kept as IDs while the change runs, because erasing or adding entries shifts
      // the indexes. An empty ID marks an entry without a parent in the listing.
      parents.push_back(item.Parent == TGoogleDriveItem::cNone ? std::string() : fItems->Items[item.Parent].ID);
    }
  }
  // Both vectors belong together by position: pChange must erase and append in both alike, or
  // items end up under wrong parents.
  pChange(items, parents);
  // The paths follow from the names and parents: a renamed folder's entries move with it.
  fItems = BuildListing(std::move(items), std::move(parents));
}

// An entry with the same ID is replaced, so an upload over an existing file does not list it
// twice. The search has to precede the push_back, which moves pItem and its ID away.
void TGoogleDriveService::AddItem(TGoogleDriveItem pItem, const std::string& pParentID) {
  ChangeItems([&](std::vector<TGoogleDriveItem>& pItems, std::vector<std::string>& pParents) {
    for (size_t i = 0; i < pItems.size(); ++i)
      if (pItems[i].ID == pItem.ID) {
        pItems.erase(pItems.begin() + static_cast<ptrdiff_t>(i));
        pParents.erase(pParents.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    pItems.push_back(std::move(pItem));
    pParents.push_back(pParentID);
  });
}

// ---- Paths ----------------------------------------------------------------------------------------------

std::string TGoogleDriveService::PathBelowRoot(const std::string& pPath) {
  // Taken apart by hand: a URL parser's round trip would change names (a "\\" is a name's
  // character here, no delimiter).
  std::string path = pPath;
  if (TextStartsWith(path, "gdrive:")) {
    path = path.substr(7);
    const size_t start = path.find_first_not_of('/');
    path = start == std::string::npos ? std::string() : path.substr(start);
    // "e-mail:token@path": the login is no part of the path (its "@" are encoded).
    const size_t at = path.substr(0, path.find('/')).find('@');
    // The "@" counts only within the first segment and after a ":", so a top folder named "a@b" is
    // not cut as if it began with a login.
    if (at != std::string::npos && path.find(':') < at) path = path.substr(at + 1);
  }
  // Decoding has to follow the removal of the login: done earlier, an encoded "@" would look like
  // the separator.
  path = DecodeOrKeep(path);
  // A login may be followed by a slash, as in "u:t@/Docs", so leading slashes are removed once
  // more.
  const size_t start = path.find_first_not_of('/');
  return start == std::string::npos ? std::string() : path.substr(start);
}

std::string TGoogleDriveService::GetIDFromPath(const std::string& pPath) {
  // Answers from the listing alone, loading it when there is none yet; no single entry is asked
  // from the server. An empty result means either the root or an unknown path, and callers that
  // must tell these apart use GetElementID.
  TGoogleDriveListingRef listing = GetItems();
  if (!listing) listing = QueryFiles();
  const std::string key = PathBelowRoot(pPath);
  if (key.empty()) return {};
  const TGoogleDriveItem* item = listing->Find(key);
  return item ? item->ID : std::string();
}

std::string TGoogleDriveService::GetElementID(const std::string& pPath, bool pCreate) {
  const std::string path = PathBelowRoot(pPath);
  // "root" is Drive's own alias for the ID of the top folder.
  if (path.empty()) return "root";
  // Held over search and creation together. Drive allows siblings of the same name, so two threads
  // that both found a folder missing would otherwise create it twice.
  std::lock_guard lock(fPathLock);
  TDebug::Log("Getting element ID for " + path);
  return TraversePath(path, pCreate);
}

// Tries the whole path in the listing, then looks for its deepest listed ancestor and asks the
// server only for the segments below that. With pCreate each missing segment becomes a folder, the
// last one too, so only folder paths may be passed with it.
std::string TGoogleDriveService::TraversePath(const std::string& pPath, bool pCreate) {
  TDebug::Log("Traversing path: " + pPath);
  if (std::string id = GetIDFromPath(pPath); !id.empty()) {
    TDebug::Log("ID was successfully retrieved from cache.");
    return id;
  }
  // Without a listed ancestor the walk starts at the root with an empty prefix. For "a/b/c/" with
  // only "a/" listed, the candidates are "a/b/" and "a/", which leaves the prefix "a/" and the
  // remaining "b/c/".
  std::string known = "root", prefix;
  for (std::string candidate = ParentOf(pPath); !candidate.empty(); candidate = ParentOf(candidate))
    if (std::string id = GetIDFromPath(candidate); !id.empty()) {
      known = id;
      prefix = WithSlash(candidate);
      break;
    }
  TDebug::Log("Deepest known parent ID: " + known + ". Known prefix: " + prefix);
  // The candidates are made by cutting pPath from its end, so the prefix is its literal beginning
  // and its length is the right offset.
  const std::string remaining = pPath.substr(prefix.size());
  TDebug::Log("Remaining folders: " + remaining);
  std::string current = known;
  size_t start = 0;
  while (start < remaining.size()) {
    size_t end = remaining.find('/', start);
    if (end == std::string::npos) end = remaining.size();
    const std::string name = remaining.substr(start, end - start);
    start = end + 1;
    // Doubled slashes produce empty segments; they name nothing and are skipped.
    if (name.empty()) continue;
    bool found = false;
    // The server is asked although the listing had no entry: a folder made elsewhere since the
    // listing was read must be found, not created again.
    std::string child = FindChildID(current, name, found);
    if (!found) {
      TDebug::Log("No ID was found for lParentID: " + current + ", lFolder: " + name);
      if (!pCreate) {
        TDebug::Log("Exiting TraversePath with empty result string ");
        return {};
      }
      // The new ID becomes the parent of the next segment, so a whole chain of missing folders is
      // built from the top down.
      child = CreateFolderInParent(current, name);
    }
    current = child;
  }
  TDebug::Log("Result of TraversePath: " + current);
  return current;
}

std::string TGoogleDriveService::FindChildID(const std::string& pParentID, const std::string& pName, bool& pFound) {
  // it's as it\'s, a\b as a\\b: the query's own quoting.
  std::string name;
  // Without the escapes a quote in a name would end the query's string early and change what is
  // asked.
  for (char c : pName) {
    if (c == '\\' || c == '\'') name += '\\';
    name += c;
  }
  const std::string query = "'" + pParentID + "' in parents and name = '" + name + "' and trashed = false";
  json answer = SendJSON(TGoogleMethod::Get, "/drive/v3/files?q=" + GoogleURLEncode(query) + "&fields=files(id)",
                         nullptr, false, "No JSON value could be parsed from the child query for " + pName);
  auto files = answer.find("files");
  // The shape is checked step by step before the ID is read, and whatever does not fit counts as
  // not found. Several children may share the name; the first one in the answer is taken.
  pFound = files != answer.end() && files->is_array() && !files->empty() && (*files)[0].is_object() &&
           (*files)[0].contains("id") && (*files)[0]["id"].is_string();
  return pFound ? (*files)[0]["id"].get<std::string>() : std::string();
}

std::string TGoogleDriveService::CreateFolderInParent(const std::string& pParentID, const std::string& pName) {
  TDebug::Log("Creating new folder: " + pName + ". Parent ID: " + pParentID);
  json body = {{"name", pName}, {"mimeType", cDriveFolderType}};
  // Without parents Drive puts the new folder into the top folder of the account.
  if (!pParentID.empty()) body["parents"] = json::array({pParentID});
  json answer =
      SendJSON(TGoogleMethod::Post,
               "/drive/v3/files?supportsAllDrives=true&fields=id,name,mimeType,parents,createdTime,modifiedTime", &body,
               false, "The Google Drive API did not return a valid JSON response while creating the folder: " + pName);
  // Without an ID the folder could be neither listed nor used as a parent, so such an answer is an
  // error even though it was readable JSON.
  if (!answer.contains("id") || !answer["id"].is_string())
    throw EOSError("Folder " + pName + " was not created (there was no ID within the response): " + answer.dump(), 1);
  TGoogleDriveItem item = ParseItem(answer);
  if (item.Name.empty()) item.Name = pName;
  item.ID = answer["id"].get<std::string>();
  // Set explicitly, so that the entry is listed as a folder whatever ParseItem made of the answer.
  item.IsFolder = true;
  TDebug::Log("Folder " + pName + " was created successfully.");
  // Copied before the item is moved into the listing. Once it is there, TraversePath can find the
  // folder without another query.
  const std::string id = item.ID;
  AddItem(std::move(item), pParentID);
  return id;
}

// ---- Links ----------------------------------------------------------------------------------------------

std::string TGoogleDriveService::GetIDFromURL(const std::string& pLink) {
  // The places are tried from the most to the least specific: the segment after "/file/d/", the
  // one after "/folders/", the query's "id", and last the final path segment. "/file/d/A1/view"
  // gives "A1", "/open?id=B2" gives "B2" and "/x/C3" gives "C3".
  if (pLink.empty()) throw EArgumentException("pPath must not be empty.");
  if (pLink.starts_with("gdrive:"))
    throw EArgumentException("This method is not intended for paths that use our own path syntax.");
  TLinkParts parts;
  if (!SplitLink(pLink, parts)) throw EArgumentException("Invalid URL: " + pLink);
  const std::string path = WithoutSlash(parts.Path);
  std::string id = Between(path, "/file/d/");
  if (id.empty()) id = Between(path, "/folders/");
  if (id.empty()) {
    // Only the query's value is decoded: the path's own escapes stay as the link wrote them.
    size_t start = 0;
    // With an empty query the loop runs once on an empty pair, then start is 1 and it ends; the
    // same holds for a trailing "&".
    while (id.empty() && start <= parts.Query.size()) {
      size_t end = parts.Query.find('&', start);
      if (end == std::string::npos) end = parts.Query.size();
      const std::string pair = parts.Query.substr(start, end - start);
      const size_t equals = pair.find('=');
      if (equals != std::string::npos && SameText(pair.substr(0, equals), "id"))
        id = DecodeOrKeep(pair.substr(equals + 1));
      start = end + 1;
    }
  }
  if (id.empty()) id = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (id.empty()) throw EArgumentException("Unable to extract Google Drive ID from URL: " + pLink);
  return id;
}

std::string TGoogleDriveService::GetPathFromID(const std::string& pID, bool pTrailingSlash) {
  std::vector<std::string> names;
  // Climbs from the item to the top with one request per level, following the first parent an
  // answer names. An answer without parents marks the top and ends the loop.
  std::string id = pID;
  // A parent chain longer than any drive's is a loop.
  for (int depth = 0; !id.empty() && depth < 256; ++depth) {
    json answer = SendJSON(TGoogleMethod::Get,
                           "/drive/v3/files/" + GoogleURLEncode(id) +
                               "?fields=name,parents&supportsAllDrives=true&includeItemsFromAllDrives=true",
                           nullptr, false,
                           "Error while trying to query files for " + pID +
                               ". No JSON value could be parsed from the response content.");
    // Names arrive from the bottom up; inserting in front puts them into path order.
    names.insert(names.begin(), answer.value("name", std::string()));
    auto parents = answer.find("parents");
    id = parents != answer.end() && parents->is_array() && !parents->empty() && (*parents)[0].is_string()
             ? (*parents)[0].get<std::string>()
             : std::string();
  }
  // The top is the root folder (or a shared drive) itself.
  if (!names.empty()) names.erase(names.begin());
  // For the names "My Drive", "a", "b" the first is gone by now and "a/b" remains. The ID of the
  // top folder itself gives an empty path, which stays empty even when a trailing slash is asked
  // for.
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  return pTrailingSlash ? WithSlash(path) : path;
}

TURL TGoogleDriveService::ConvertToInternalURL(const std::string& pLink) {
  TURL result;
  result.Protocol = "gdrive";
  std::string link = pLink;
  // Without its trailing slash the link can be compared with the web origin and with the
  // "/my-drive" ending.
  if (link.ends_with('/')) link.pop_back();
  TLinkParts parts;
  if (!SplitLink(link, parts)) throw EArgumentException("Invalid URL: " + pLink);
  // Links to the start page or to the top folder name no item, so they return the bare "gdrive"
  // URL with an empty path. Testing beginning and end separately also covers forms with segments
  // between them, such as "/drive/u/0/my-drive".
  if ((TextStartsWith(parts.Path, "/drive/") && parts.Path.ends_with("/my-drive")) ||
      SameText(link, TGoogleSettings::Get().WebOrigin))
    return result;
  result.Path = GetPathFromID(GetIDFromURL(link), true);
  return result;
}

std::string TGoogleDriveService::ExtractServiceAccountPath(std::string& pPath) {
  const std::string prefix = "gdrive://KIV_serviceacc:";
  if (!pPath.starts_with(prefix)) return {};
  // The first "@" ends the key file's path, so an "@" within that path has to be encoded.
  const size_t at = pPath.find('@', prefix.size());
  if (at == std::string::npos) return {};
  const std::string keyFile = DecodeOrKeep(pPath.substr(prefix.size(), at - prefix.size()));
  std::string rest = pPath.substr(at + 1);
  const size_t start = rest.find_first_not_of('/');
  pPath = "gdrive://" + (start == std::string::npos ? std::string() : rest.substr(start));
  return keyFile;
}

std::string TGoogleDriveService::CorrectGDriveFolderPath(std::string pPath) {
  while (pPath.ends_with('*')) pPath.pop_back();
  if (SameText(pPath, "gdrive")) pPath = "gdrive://";
  return WithSlash(pPath);
}

// ---- Changes ---------------------------------------------------------------------------------------------

void TGoogleDriveService::DeleteByID(const std::string& pID, bool pNoUndo) {
  const std::string id = GoogleURLEncode(pID);
  // pNoUndo removes the file for good, while the other branch only marks it as trashed, from where
  // it can be restored. Neither touches the listing; that is left to Delete.
  if (pNoUndo) {
    Send(TGoogleMethod::Delete, "/drive/v3/files/" + id + "?fields=id&supportsAllDrives=true", nullptr, {});
  } else {
    const std::string body = R"({"trashed":true})";
    Send(TGoogleMethod::Patch, "/drive/v3/files/" + id + "?fields=id,trashed&supportsAllDrives=true", &body,
         {"Content-Type: application/json"});
  }
}

void TGoogleDriveService::Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) {
  const std::string path = PathOfObject(pObject);
  if (path.empty()) return;
  const std::string id = GetIDFromPath(path);
  // An object the listing does not know is passed over silently, and so is the root, whose lookup
  // gives no ID.
  if (id.empty()) return;
  // The request comes before the change of the listing: if it throws, the entry stays listed.
  DeleteByID(id, pNoUndo);
  ChangeItems([&](std::vector<TGoogleDriveItem>& pItems, std::vector<std::string>& pParents) {
    std::string folder;
    for (const TGoogleDriveItem& item : pItems)
      if (item.ID == id && item.IsFolder) folder = item.FullFileName;
    // Runs backwards, so that an erase shifts only entries that were already looked at.
    for (size_t i = pItems.size(); i-- > 0;)
      if (pItems[i].ID == id || (!folder.empty() && pItems[i].FullFileName.starts_with(folder))) {
        pItems.erase(pItems.begin() + static_cast<ptrdiff_t>(i));
        pParents.erase(pParents.begin() + static_cast<ptrdiff_t>(i));
      }
  });
}

void TGoogleDriveService::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  if (pSourcePath.empty() || pDestinationPath.empty()) return;
  TDebug::Log("Copying " + pSourcePath + " to " + pDestinationPath);
  const std::string target = PathBelowRoot(pDestinationPath);
  // Missing folders of the destination are created on the way. A target directly below the root
  // has an empty parent path, for which GetElementID answers "root".
  const std::string parent = GetElementID(WithSlash(ParentOf(target)), true);
  const std::string source = GetIDFromPath(pSourcePath);
  if (source.empty()) throw EOSError::CreateWithPath(2, pSourcePath);
  // The name comes from the destination, so a copy can get a new name in the same request.
  const json body = {{"name", NameOf(target)}, {"parents", json::array({parent})}};
  json answer = SendJSON(TGoogleMethod::Post,
                         "/drive/v3/files/" + GoogleURLEncode(source) + "/copy?supportsAllDrives=true&" + cUploadFields,
                         &body, false, "The copy of " + pSourcePath + " was not confirmed by the server.");
  TGoogleDriveItem item = ParseItem(answer);
  // Only an answer with an ID proves the copy and can be listed.
  if (item.ID.empty()) throw EOSError("The copy of " + pSourcePath + " was not confirmed by the server.", 1);
  AddItem(std::move(item), parent);
}

void TGoogleDriveService::CreateFolder(const std::string& pParentPath, const std::string& pName, const std::string&) {
  GetElementID(WithSlash(WithSlash(PathBelowRoot(pParentPath)) + pName), true);
}

void TGoogleDriveService::Rename(const Ref<IHierarchicalObject>& pObject, const std::string& pNewName) {
  const std::string path = PathOfObject(pObject);
  if (path.empty()) return;
  // Unlike Delete and Download, this also asks the server when the listing has no entry, but it
  // creates nothing.
  const std::string id = GetElementID(path, false);
  if (id.empty() || id == "root") return;
  // Google's own documents carry their kind's extension only here: Drive's name is without it.
  std::string serverName = pNewName;
  if (TGoogleDriveListingRef listing = GetItems())
    if (const TGoogleDriveItem* item = listing->Find(PathBelowRoot(path)); item && item->ID == id)
      if (const std::string extension = GetGoogleExtension(item->GetMimeType());
          !extension.empty() && serverName.size() > extension.size() && TextEndsWith(serverName, extension))
        serverName.resize(serverName.size() - extension.size());
  const std::string body = json{{"name", serverName}}.dump();
  Send(TGoogleMethod::Patch, "/drive/v3/files/" + GoogleURLEncode(id) + "?fields=id,name&supportsAllDrives=true", &body,
       {"Content-Type: application/json"}, true);
  ChangeItems([&](std::vector<TGoogleDriveItem>& pItems, std::vector<std::string>&) {
    for (TGoogleDriveItem& item : pItems)
      if (item.ID == id) item.Name = pNewName;
  });
  // The caller's object is updated in place where it supports this, so that a view holding it
  // shows the new name.
  if (auto setter = QueryObject<IViewTypeSetter>(pObject))
    setter->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_Name), TVariant(pNewName));
}

void TGoogleDriveService::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) {
  const std::string path = PathOfObject(pObject);
  if (path.empty()) return;
  const std::string id = GetIDFromPath(path);
  if (id.empty()) throw EOSError("No ID for a file to download was found for: " + path, 2);
  // The body is handed on through pSink as it arrives, so a large file need not fit into memory.
  WriteLocalFileThroughTemporary(pLocalPath, [&](const TBodySink& pSink) {
    // "alt=media" asks for the content; without it Drive answers with the file's metadata as JSON.
    Send(TGoogleMethod::Get, "/drive/v3/files/" + GoogleURLEncode(id) + "?alt=media&supportsAllDrives=true", nullptr,
         {}, false, pSink);
  });
}

namespace {

// Reads a file of the drive front to back, one range of 8 MiB in memory at a time.
class TDriveContentStream : public TStream {
public:
  TDriveContentStream(Ref<TGoogleDriveService> pService, std::string pID, int64_t pSize)
      : fService(std::move(pService)), fID(std::move(pID)), fSize(pSize) {}
  // May deliver less than pCount, because one call does not cross the border of a chunk; callers
  // repeat until 0 marks the end. A file of 10485760 bytes takes two requests, for 8388608 and for
  // 2097152 bytes.
  int64_t Read(void* pBuffer, int64_t pCount) override {
    if (pCount <= 0) return 0;
    // True when the chunk is used up, and also at the very start, when both are 0.
    if (fTaken == fChunk.size()) {
      if (fNext >= fSize) return 0;
      const int64_t asked = std::min(fSize - fNext, cChunkSize);
      fChunk = fService->ReadContent(fID, fNext, asked);
      fTaken = 0;
      // Advances by what arrived, not by what was asked, so the offset stays right after a short
      // answer.
      fNext += static_cast<int64_t>(fChunk.size());
      // A file that became shorter ends where its content ends.
      if (static_cast<int64_t>(fChunk.size()) < asked) fSize = fNext;
      if (fChunk.empty()) return 0;
    }
    const size_t count = std::min(static_cast<size_t>(pCount), fChunk.size() - fTaken);
    std::memcpy(pBuffer, fChunk.data() + fTaken, count);
    fTaken += count;
    return static_cast<int64_t>(count);
  }

private:
  Ref<TGoogleDriveService> fService;
  std::string fID;
  // Taken from the listing at first, and lowered when the server has less.
  int64_t fSize;
  // Offset in the file of the first byte not fetched yet; it runs ahead of what the reader has
  // received.
  int64_t fNext = 0;
  std::string fChunk;
  // How much of fChunk was already handed out.
  size_t fTaken = 0;
};

// Holds only what is needed to open the content. Each OpenStream starts a stream of its own at
// offset 0, and the reference keeps the service alive as long as content or stream exist.
class TDriveContent : public TInterfacedObject, public virtual IStream {
public:
  TDriveContent(Ref<TGoogleDriveService> pService, std::string pID, int64_t pSize)
      : fService(std::move(pService)), fID(std::move(pID)), fSize(pSize) {}
  std::unique_ptr<TStream> OpenStream() override { return std::make_unique<TDriveContentStream>(fService, fID, fSize); }

private:
  Ref<TGoogleDriveService> fService;
  std::string fID;
  int64_t fSize;
};

} // namespace

Ref<IStream> TGoogleDriveService::GetStream(const Ref<IHierarchicalObject>& pObject) {
  const std::string path = PathOfObject(pObject);
  const std::string id = path.empty() ? std::string() : GetIDFromPath(path);
  if (id.empty())
    throw EOSError(LoadResString("File content could not be queried because the file ID was not found. Path: ") + path,
                   2);
  // No content is requested here; that begins with the first Read. The size bounds the stream, and
  // if the entry has left the listing meanwhile it stays 0 and the stream ends at once.
  int64_t size = 0;
  if (TGoogleDriveListingRef listing = GetItems())
    if (const TGoogleDriveItem* item = listing->Find(PathBelowRoot(path)); item && item->ID == id) size = item->Size;
  return Ref<IStream>(Make<TDriveContent>(Ref<TGoogleDriveService>(this), id, size));
}

// May return less than pCount when the file ends earlier, which the stream above takes as the end
// of the file.
std::string TGoogleDriveService::ReadContent(const std::string& pID, int64_t pOffset, int64_t pCount) {
  std::string content;
  if (pCount <= 0) return content;
  // A server that ignores the range sends the file from its start: that is the range only when
  // it starts there (the rest is not waited for); from anywhere else it is refused.
  bool complete = false, wholeFile = false;
  const TBodySink sink = [&](const char* pData, size_t pSize) {
    // With pCount 100 and a first block of 250 bytes, room is 100, 100 bytes are kept and the
    // transfer is stopped by returning false. A body that fills the room exactly is no excess and
    // goes on normally.
    const size_t room = static_cast<size_t>(pCount) - content.size();
    content.append(pData, std::min(room, pSize));
    if (pSize <= room) return true;
    (pOffset == 0 ? complete : wholeFile) = true;
    return false;
  };
  try {
    // Both ends of a range are inclusive, hence the -1: offset 0 and count 100 ask for
    // "bytes=0-99".
    Send(TGoogleMethod::Get, "/drive/v3/files/" + GoogleURLEncode(pID) + "?alt=media&supportsAllDrives=true", nullptr,
         {"Range: bytes=" + std::to_string(pOffset) + "-" + std::to_string(pOffset + pCount - 1)}, false, sink);
  } catch (const EOSError&) {
    // Stopping the transfer from the sink can itself surface as an error. It is swallowed only if
    // one of the flags shows that the sink caused it; real failures go on to the caller.
    if (!complete && !wholeFile) throw;
  }
  if (wholeFile)
    throw EOSError(LoadResString("Google Drive sent the whole file instead of the part that was asked for."), 13);
  return content;
}

// ---- Uploads ---------------------------------------------------------------------------------------------

void TGoogleDriveService::Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder,
                                 uint32_t pOptions) {
  // The handle stays open for the whole upload, so size, time and content are all read from the
  // same file even if the path is replaced meanwhile.
  TFileCloser file{open(pLocalPath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.Handle < 0) throw EOSError(std::strerror(errno) + std::string(": ") + pLocalPath, 110);
  const std::string name =
      pLocalPath.substr(pLocalPath.rfind('/') == std::string::npos ? 0 : pLocalPath.rfind('/') + 1);
  try {
    struct stat info {};
    if (fstat(file.Handle, &info) != 0) throw EOSError::FromErrno(errno, pLocalPath);
    // A local path that ends in a slash leaves no name.
    if (name.empty()) throw EArgumentException("No file name was provided for the upload.");
    const std::string folder = WithSlash(PathBelowRoot(pTargetFolder ? pTargetFolder->GetFullPath() : std::string()));
    const std::string destination = folder + name;
    // Decides between two kinds of request: a known file gets new content under its old ID, an
    // unknown one is created. Drive would otherwise keep two files of the same name side by side.
    const std::string existing = GetIDFromPath(destination);
    json metadata = {{"name", name}};
    // Bit 0 of pOptions carries the local modification time over to Drive.
    if (pOptions & 1) metadata["modifiedTime"] = UTCText(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    std::string parent;
    if (existing.empty()) {
      TDebug::Log("Uploading new file to Google Drive: " + destination);
      parent = GetElementID(folder, true);
      TDebug::Log("Destination folder ID: " + parent);
      TDebug::Log("Destination path: " + folder);
      // Only a new file names its parents: Drive does not accept this field in the body of an
      // update.
      metadata["parents"] = json::array({parent});
    } else {
      TDebug::Log("Updating existing file in Google Drive: " + destination);
    }
    const std::string type = THTMLUtils::GetMimeType(name);
    std::string md5;
    // Exactly 8388608 bytes still go out in one request. An empty file has to take that way too,
    // since the resumable loop would send no chunk for it.
    json answer = info.st_size > cChunkSize
                      ? UploadResumable(file.Handle, info.st_size, existing, metadata, type, md5)
                      : UploadMultipart(file.Handle, info.st_size, name, existing, metadata, type, md5);
    // Only a confirmed upload counts: a move deletes its source after this returns.
    TGoogleDriveItem item = ParseItem(answer);
    // The size must be present in the answer and equal to the one measured before the upload. The
    // MD5 is weaker evidence: it fails the upload when it differs, but not when the server sent
    // none.
    const bool sizeConfirmed = answer.contains("size") && item.Size == info.st_size;
    const bool md5Refuted = item.HasMD5 && item.MD5() != md5;
    if (item.ID.empty() || !sizeConfirmed || md5Refuted)
      throw EOSError("The server did not confirm the content of " + destination + ": " + answer.dump(), 1);
    if (existing.empty()) AddItem(std::move(item), parent);
    else {
      // AddItem replaces the old entry, so its parent has to be looked up first or the file would
      // lose its place in the tree. The pointer leads into the listing, which the reference in
      // this block keeps alive while it is read.
      std::string parentOfExisting;
      {
        TGoogleDriveListingRef listing = GetItems();
        const TGoogleDriveItem* old = listing ? listing->Find(destination) : nullptr;
        if (old && old->Parent != TGoogleDriveItem::cNone) parentOfExisting = listing->Items[old->Parent].ID;
      }
      AddItem(std::move(item), parentOfExisting);
    }
  } catch (const EOSError& e) {
    // Adds the file's name to the message and keeps the error code, so callers can still tell the
    // causes apart.
    throw EOSError("An error occured while uploading " + name + ": " + e.Message(), e.ErrorCode);
  }
}

json TGoogleDriveService::UploadMultipart(int pFile, int64_t pSize, const std::string& pName,
                                          const std::string& pExistingID, const json& pMetadata,
                                          const std::string& pMimeType, std::string& pMD5) {
  if (pName.empty()) throw EArgumentException("No file name was provided for the upload.");
  // One generator per thread, so that parallel uploads need no lock for it.
  thread_local std::mt19937 random{std::random_device{}()};
  char hex[9];
  // Eight digits padded with zeros, plus the terminator, fill the nine characters: 255 gives
  // "000000FF". The random part makes it unlikely that the boundary occurs within the file's
  // content, where it would end the part early.
  std::snprintf(hex, sizeof hex, "%08X", std::uniform_int_distribution<uint32_t>(0, 2147483646)(random));
  const std::string boundary = std::string("----gdrive_") + hex;
  TMD5 md5;
  // Drive expects the metadata as the first part and the content as the second. The whole body is
  // built in memory, which Upload keeps bounded by sending larger files the other way.
  std::string body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + pMetadata.dump() +
                     "\r\n--" + boundary + "\r\nContent-Type: " + pMimeType + "\r\n\r\n";
  body += ReadBlock(pFile, 0, pSize, md5);
  // The two dashes after the boundary mark the end of the last part.
  body += "\r\n--" + boundary + "--\r\n";
  pMD5 = md5.Hex();
  const std::vector<std::string> headers = {"Content-Type: multipart/related; boundary=" + boundary};
  THTTPAnswer answer;
  if (!pExistingID.empty()) {
    answer = Send(TGoogleMethod::Patch,
                  "/upload/drive/v3/files/" + GoogleURLEncode(pExistingID) +
                      "?uploadType=multipart&supportsAllDrives=true&" + cUploadFields,
                  &body, headers, true);
  } else {
    const std::string url =
        std::string("/upload/drive/v3/files?uploadType=multipart&supportsAllDrives=true&") + cUploadFields;
    try {
      answer = Send(TGoogleMethod::Post, url, &body, headers);
    } catch (const EOSError& e) {
      // Creating is repeated once after a short pause, and only for error code 2; other errors and
      // a second failure go to the caller. The update above leaves its repetition to Send.
      if (e.ErrorCode != 2) throw;
      GoogleSleep(200);
      TDebug::Log("Retrying upload because of previous 404/500 status code");
      answer = Send(TGoogleMethod::Post, url, &body, headers);
    }
  }
  json value = json::parse(answer.Body, nullptr, false);
  if (!value.is_object()) throw EOSError("JSON Object could not be retrieved.", 1);
  return value;
}

THTTPAnswer TGoogleDriveService::PutChunk(const std::string& pSessionURL, int64_t pFirst, int64_t pLast, int64_t pTotal,
                                          const std::string& pChunk) {
  // Counts renewed tokens and server errors together: five repetitions, so six attempts at most
  // for one chunk.
  int repetitions = 0;
  for (;;) {
    // Built anew in each round, because the token may have been renewed. Positions are inclusive:
    // the first chunk of 10485760 bytes is "bytes 0-8388607/10485760".
    const std::vector<std::string> headers = {"Authorization: Bearer " + GetAccessToken(),
                                              "Content-Range: bytes " + std::to_string(pFirst) + "-" +
                                                  std::to_string(pLast) + "/" + std::to_string(pTotal)};
    THTTPAnswer answer;
    try {
      answer = TKivRESTUtils::SendRequest("PUT", pSessionURL, headers, &pChunk, 0, 300000);
    } catch (const ERequestError& e) {
      // The original exception is kept as the inner one, and the URL goes into the message without
      // its credentials.
      EOSError error(e.Message() + " - Request: " + TURL::StripCredentials(pSessionURL), 1);
      error.SetInnerException(std::current_exception());
      throw error;
    }
    const int32_t status = answer.StatusCode;
    // 308 is the session's normal answer while more chunks are due; 200 or 201 comes with the
    // finished file. UploadResumable checks which of them ended the upload.
    if (status == 200 || status == 201 || status == 308) return answer;
    if (status == 401) {
      if (repetitions >= 5) throw EOSError("Unauthorized and max retries reached.", cErrorNotAuthenticated);
      RenewAccessToken();
      ++repetitions;
      continue;
    }
    if (status >= 500 && status <= 599) {
      if (repetitions >= 5) throw EOSError("Server error and max retries reached.", 1);
      // The pause doubles with each repetition: 1000, 2000, 4000, 8000, 16000.
      GoogleSleep(1000u << repetitions);
      ++repetitions;
      continue;
    }
    const std::string message = answer.StatusText + ". Status code: " + std::to_string(status);
    RaiseHTTPStatusError(status, message);
    // No success either (a redirect the session should never send).
    throw EOSError(message, 1);
  }
}

json TGoogleDriveService::UploadResumable(int pFile, int64_t pSize, const std::string& pExistingID,
                                          const json& pMetadata, const std::string& pMimeType, std::string& pMD5) {
  // The requests below do not go through Send, so login, token and repetition are handled here.
  Login();
  const std::string body = pMetadata.dump();
  const std::string url = TGoogleSettings::Get().APIOrigin +
                          (pExistingID.empty() ? std::string("/upload/drive/v3/files")
                                               : "/upload/drive/v3/files/" + GoogleURLEncode(pExistingID)) +
                          "?uploadType=resumable&supportsAllDrives=true&" + cUploadFields;
  // Reads the token when it is called, so calling it again after a renewal uses the new one.
  auto start = [&] {
    const std::vector<std::string> headers = {
        "Authorization: Bearer " + GetAccessToken(), "Content-Type: application/json; charset=UTF-8",
        "X-Upload-Content-Type: " + pMimeType, "X-Upload-Content-Length: " + std::to_string(pSize)};
    try {
      return TKivRESTUtils::SendRequest(pExistingID.empty() ? "POST" : "PATCH", url, headers, &body);
    } catch (const ERequestError& e) {
      throw EOSError(e.Message() + " - Request: " + TURL::StripCredentials(url), 1);
    }
  };
  THTTPAnswer session = start();
  // One renewal for a 401 and one repetition for a 404 or 500 are independent of each other, so
  // the session is requested three times at most.
  if (session.StatusCode == 401) {
    RenewAccessToken();
    session = start();
  }
  if (session.StatusCode == 404 || session.StatusCode == 500) {
    GoogleSleep(200);
    TDebug::Log("Retrying POST request once due to previous status code" + std::to_string(session.StatusCode));
    session = start();
  }
  if (session.StatusCode != 200 && session.StatusCode != 201) {
    RaiseHTTPStatusError(session.StatusCode,
                         session.StatusText + ". Status code: " + std::to_string(session.StatusCode));
    // Reached when RaiseHTTPStatusError returns without throwing, so that no other status passes
    // as a started session.
    throw EOSError(session.StatusText + ". Status code: " + std::to_string(session.StatusCode), 1);
  }
  // All chunks go to this address, which identifies the session.
  const std::string sessionURL = session.Location;
  if (sessionURL.empty()) throw EOSError("Resumable session did not return a location header.", 1);
  TMD5 md5;
  THTTPAnswer last;
  try {
    // 20971520 bytes are sent as 0 to 8388607, 8388608 to 16777215 and 16777216 to 20971519. The
    // chunks must follow each other without gaps, both for the session and for the running MD5.
    for (int64_t offset = 0; offset < pSize;) {
      const int64_t count = std::min(pSize - offset, cChunkSize);
      // One chunk in memory at a time.
      const std::string chunk = ReadBlock(pFile, offset, count, md5);
      last = PutChunk(sessionURL, offset, offset + count - 1, pSize, chunk);
      offset += count;
    }
    // A 308 after the last chunk means that the server still waits for bytes, so the file is not
    // complete.
    if (last.StatusCode != 200 && last.StatusCode != 201)
      throw EOSError("Status code of pResponse indicated an error: " + std::to_string(last.StatusCode), 1);
    if (last.Body.empty()) throw EOSError("No response content could be retrieved from the provided response.", 1);
  } catch (...) {
    // The session is dropped, so that no half file is left to finish.
    try {
      // Failing to cancel is only logged: the error that stopped the upload matters more, and it
      // is what the throw below passes on.
      TKivRESTUtils::SendRequest("DELETE", sessionURL, {"Authorization: Bearer " + GetAccessToken()}, nullptr);
    } catch (const std::exception& e) {
      TDebug::LogMessageAndException("The upload session could not be cancelled", &e);
    }
    throw;
  }
  // Set only after every chunk was read and sent, since the digest can be finished once; Upload
  // then compares it with the server's.
  pMD5 = md5.Hex();
  json value = json::parse(last.Body, nullptr, false);
  if (!value.is_object()) throw EOSError("JSON Object could not be retrieved.", 1);
  return value;
}

} // namespace kiv
