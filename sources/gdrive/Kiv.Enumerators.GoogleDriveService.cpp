#include "sources/gdrive/Kiv.Enumerators.GoogleDriveService.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "sources/cloud/Kiv.HTTPStatus.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Auth.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kiv {

namespace {

using json = nlohmann::json;

constexpr const char* cFolderType = "application/vnd.google-apps.folder";
constexpr const char* cListFields =
    "nextPageToken,files(id,name,parents,mimeType,fileExtension,size,createdTime,modifiedTime,viewedByMeTime,"
    "md5Checksum,thumbnailLink,owners(displayName))";

// Type and owner texts: a handful of distinct values for any number of items.
const std::string* Intern(const std::string& pText) {
  static std::mutex lock;
  static std::unordered_set<std::string> texts;
  std::lock_guard guard(lock);
  return &*texts.insert(pText).first;
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// FNV-1a over the lower-cased bytes, without a trailing "/".
uint64_t PathHash(std::string_view pPath) {
  if (!pPath.empty() && pPath.back() == '/') pPath.remove_suffix(1);
  uint64_t hash = 1469598103934665603ull;
  for (char c : pPath) hash = (hash ^ static_cast<unsigned char>(LowerChar(c))) * 1099511628211ull;
  return hash;
}

bool SameDrivePath(std::string_view pLeft, std::string_view pRight) {
  if (!pLeft.empty() && pLeft.back() == '/') pLeft.remove_suffix(1);
  if (!pRight.empty() && pRight.back() == '/') pRight.remove_suffix(1);
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i)
    if (LowerChar(pLeft[i]) != LowerChar(pRight[i])) return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "2024-05-01T10:20:30.123Z" (UTC, as Drive writes it); the empty time for anything else.
TKivFileTime ParseDriveTime(const std::string& pText) {
  auto number = [&](size_t pAt, size_t pCount, int& pValue) {
    if (pAt + pCount > pText.size()) return false;
    pValue = 0;
    for (size_t i = pAt; i < pAt + pCount; ++i) {
      if (pText[i] < '0' || pText[i] > '9') return false;
      pValue = pValue * 10 + (pText[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
      !number(17, 2, s) || mo < 1 || mo > 12 || d < 1 || d > 31)
    return {};
  uint32_t nanos = 0;
  size_t i = 19;
  if (i < pText.size() && pText[i] == '.') {
    uint32_t scale = 100000000;
    for (++i; i < pText.size() && pText[i] >= '0' && pText[i] <= '9'; ++i, scale /= 10)
      nanos += static_cast<uint32_t>(pText[i] - '0') * scale;
  }
  if (i < pText.size() && pText[i] != 'Z') {
    // An offset: the general parser knows them.
    TKivFileTime time;
    try {
      time.AssignFromISO(pText);
    } catch (const EConvertError&) {
      return {};
    }
    return time;
  }
  // Days from the civil date (proleptic Gregorian).
  const int yy = y - (mo <= 2);
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(yy - era * 400);
  const unsigned doy = (153u * static_cast<unsigned>(mo + (mo > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
  return TKivFileTime::FromUnixTime(days * 86400 + h * 3600 + mi * 60 + s, nanos);
}

std::string StringOf(const json& pObject, const char* pName) {
  auto it = pObject.find(pName);
  return it != pObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

const std::string& TGoogleDriveItem::GetMimeType() const {
  static const std::string none;
  return MimeType ? *MimeType : none;
}

const std::string& TGoogleDriveItem::GetOwner() const {
  static const std::string none;
  return Owner ? *Owner : none;
}

std::string TGoogleDriveItem::MD5() const {
  if (!HasMD5) return {};
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (uint8_t b : MD5Digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

std::string TGoogleDriveItem::PreviewURL() const {
  return TGoogleSettings::Get().WebOrigin + "/file/d/" + ID + "/preview";
}

const TGoogleDriveItem* TGoogleDriveListing::Find(std::string_view pPath) const {
  if (PathSlots.empty()) return nullptr;
  const size_t mask = PathSlots.size() - 1;
  for (size_t slot = PathHash(pPath) & mask;; slot = (slot + 1) & mask) {
    const uint32_t index = PathSlots[slot];
    if (index == TGoogleDriveItem::cNone) return nullptr;
    if (SameDrivePath(Items[index].FullFileName, pPath)) return &Items[index];
  }
}

bool TGoogleDriveListing::ChildrenOf(std::string_view pFolderPath, const uint32_t*& pFirst, uint32_t& pCount) const {
  if (pFolderPath.empty() || pFolderPath == "/") {
    pFirst = ChildOrder.data();
    pCount = TopCount;
    return true;
  }
  const TGoogleDriveItem* folder = Find(pFolderPath);
  if (!folder || !folder->IsFolder) return false;
  pFirst = ChildOrder.data() + folder->FirstChild;
  pCount = folder->ChildCount;
  return true;
}

TURL TGoogleDriveService::LoginURL() {
  TURL url;
  url.Protocol = "gdrive";
  url.Host = "DummyHost";
  return url;
}

TGoogleDriveService::TGoogleDriveService(const TURL& pURL)
    : TBaseUnixRemoteStorageService([&] {
        TURL login = LoginURL();
        login.Username = pURL.Username;
        login.Password = pURL.Password;
        return login;
      }()) {}

TGoogleDriveService::TGoogleDriveService(const std::string& pServiceAccountPath)
    : TBaseUnixRemoteStorageService(LoginURL()), fServiceAccountPath(pServiceAccountPath) {}

void TGoogleDriveService::PerformAuthAttempt(const TURL& pURL) {
  if (pURL.Password.empty()) throw EOSError(LoadResString("Please sign in to Google Drive."), cErrorNotAuthenticated);
  std::string token;
  try {
    token = TGoogleDriveAuthenticator::RefreshAccessToken(pURL.Password);
  } catch (const EOSError& e) {
    // A network failure is no refused login: it reaches the caller as it is.
    if (e.InnerException()) throw;
    throw EOSError(e.Message(), cErrorNotAuthenticated);
  }
  std::lock_guard lock(fTokenLock);
  fGoogleAccount.EmailAddress = pURL.Username;
  fGoogleAccount.RefreshToken = pURL.Password;
  fGoogleAccount.AccessToken = std::move(token);
}

void TGoogleDriveService::Login() {
  if (!fServiceAccountPath.empty()) {
    {
      std::lock_guard lock(fTokenLock);
      if (!fGoogleAccount.AccessToken.empty()) return;
    }
    TGoogleDriveServiceAccount account = TGoogleDriveAuthenticator::ReadServiceAccount(fServiceAccountPath);
    std::string token = TGoogleDriveAuthenticator::GetServiceAccountAccessToken(account);
    std::lock_guard lock(fTokenLock);
    fGoogleAccount = {account.ClientEmail, "service", std::move(token)};
    return;
  }
  try {
    Authenticate(false);
  } catch (const EOSError& e) {
    if (e.ErrorCode == cErrorCancelled) SetWasCancelled(true);
    throw;
  }
}

void TGoogleDriveService::RenewAccessToken() {
  if (!fServiceAccountPath.empty()) {
    {
      std::lock_guard lock(fTokenLock);
      fGoogleAccount.AccessToken.clear();
    }
    Login();
    return;
  }
  std::string refresh;
  {
    std::lock_guard lock(fTokenLock);
    refresh = fGoogleAccount.RefreshToken;
  }
  if (refresh.empty())
    RaiseHTTPStatusError(401, LoadResString("There was no refresh token available. Please sign out and try it again."));
  std::string token;
  try {
    token = TGoogleDriveAuthenticator::RefreshAccessToken(refresh);
  } catch (const EOSError& e) {
    if (e.InnerException()) throw;
  }
  if (token.empty()) {
    // The stored login no longer works: forget it and sign in anew.
    TUserLoginHelper::TryRemoveGoogleDriveLogin(TUserLoginHelper::GetPermanentLogins());
    TUserLoginHelper::TryRemoveGoogleDriveLogin();
    SetBaseURL(LoginURL());
    ResetAuthentication();
    Authenticate(false);
    return;
  }
  std::lock_guard lock(fTokenLock);
  fGoogleAccount.AccessToken = std::move(token);
}

std::string TGoogleDriveService::GetAccessToken() {
  std::lock_guard lock(fTokenLock);
  return fGoogleAccount.AccessToken;
}

std::string TGoogleDriveService::GetEmailAddress() {
  std::lock_guard lock(fTokenLock);
  return fGoogleAccount.EmailAddress;
}

std::string TGoogleDriveService::Get(const std::string& pPathAndQuery) {
  Login();
  const std::string url = TGoogleSettings::Get().APIOrigin + pPathAndQuery;
  for (int attempt = 0;; ++attempt) {
    THTTPAnswer answer =
        ExecuteGoogleRequest(TGoogleMethod::Get, url, nullptr, {"Authorization: Bearer " + GetAccessToken()}, false);
    if (answer.StatusCode != 401) return std::move(answer.Body);
    if (attempt > 0) RaiseHTTPStatusError(401, answer.StatusText + ". Status code: 401");
    RenewAccessToken();
  }
}

std::string TGoogleDriveService::GetGoogleExtension(const std::string& pMimeType) {
  static const std::unordered_map<std::string, std::string> extensions = {
      {"application/vnd.google-apps.document", ".gdoc"},
      {"application/vnd.google-apps.spreadsheet", ".gsheet"},
      {"application/vnd.google-apps.presentation", ".gslides"},
      {"application/vnd.google-apps.drawing", ".gdraw"},
      {"application/vnd.google-apps.form", ".gform"},
      {"application/vnd.google-apps.map", ".gmap"},
      {"application/vnd.google-apps.script", ".gscript"},
      {"application/vnd.google-apps.site", ".gsite"},
      {"application/vnd.google-apps.jam", ".gjam"},
      {"application/vnd.google-apps.audio", ".gaudio"},
      {"application/vnd.google-apps.video", ".gvideo"},
      {"application/vnd.google-apps.photo", ".gphoto"},
      {"application/vnd.google-apps.fusiontable", ".gft"},
      {"application/vnd.google-apps.drive-sdk", ".gdrive"},
      {"application/vnd.google-apps.file", ".gfile"},
      {"application/vnd.google-apps.shortcut", ".gshortcut"},
      {"application/vnd.google-apps.mail-layout", ".gmaillayout"}};
  auto it = extensions.find(pMimeType);
  return it == extensions.end() ? std::string() : it->second;
}

bool TGoogleDriveService::CheckIsFolder(const std::string& pMimeType) {
  if (pMimeType.empty()) throw EArgumentException("No mime type was provided.");
  return SameText(pMimeType, cFolderType);
}

TGoogleDriveItem TGoogleDriveService::ParseItem(const json& pFile, std::string* pFirstParent) {
  TGoogleDriveItem item;
  item.Name = StringOf(pFile, "name");
  if (item.Name.empty()) return item;
  item.ID = StringOf(pFile, "id");
  const std::string type = StringOf(pFile, "mimeType");
  item.MimeType = Intern(type);
  item.IsFolder = !type.empty() && CheckIsFolder(type);
  auto size = pFile.find("size");
  if (size != pFile.end()) {
    if (size->is_string()) item.Size = std::strtoll(size->get_ref<const std::string&>().c_str(), nullptr, 10);
    else if (size->is_number_integer()) item.Size = size->get<int64_t>();
  }
  if (!pFile.contains("fileExtension")) item.Name += GetGoogleExtension(type);
  item.ModifiedTime = ParseDriveTime(StringOf(pFile, "modifiedTime"));
  item.LastAccessed = ParseDriveTime(StringOf(pFile, "viewedByMeTime"));
  item.CreatedTime = ParseDriveTime(StringOf(pFile, "createdTime"));
  const std::string md5 = StringOf(pFile, "md5Checksum");
  if (md5.size() == 32) {
    item.HasMD5 = true;
    for (size_t i = 0; i < 16 && item.HasMD5; ++i) {
      const int high = HexValue(md5[2 * i]), low = HexValue(md5[2 * i + 1]);
      item.HasMD5 = high >= 0 && low >= 0;
      item.MD5Digest[i] = static_cast<uint8_t>(high * 16 + low);
    }
  }
  if (std::string thumbnail = StringOf(pFile, "thumbnailLink"); !thumbnail.empty())
    item.ThumbnailLink = std::make_unique<const std::string>(std::move(thumbnail));
  auto owners = pFile.find("owners");
  if (owners != pFile.end() && owners->is_array() && !owners->empty() && (*owners)[0].is_object())
    item.Owner = Intern(StringOf((*owners)[0], "displayName"));
  auto parents = pFile.find("parents");
  if (pFirstParent && parents != pFile.end() && parents->is_array() && !parents->empty() && (*parents)[0].is_string())
    *pFirstParent = (*parents)[0].get<std::string>();
  return item;
}

TGoogleDriveListingRef TGoogleDriveService::QueryFiles() {
  const std::string base = std::string("/drive/v3/files/?q=") + GoogleURLEncode("trashed = false") +
                           "&fields=" + GoogleURLEncode(cListFields) + "&pageSize=1000";
  std::vector<TGoogleDriveItem> items;
  std::vector<std::string> parents;
  std::unordered_set<std::string> ids, usedTokens;
  std::string token, previous;
  do {
    const std::string text = Get(token.empty() ? base : base + "&pageToken=" + GoogleURLEncode(token));
    json page = json::parse(text, nullptr, false);
    const std::string noJSON = LoadResString(
        "An error occurred while trying to query files. No JSON value could be parsed from the response content. "
        "Please try it again");
    if (!page.is_object()) throw EOSError(noJSON);
    token = StringOf(page, "nextPageToken");
    if (TDebug::IsActive()) TDebug::Log("Current page token: " + token);
    if (!token.empty()) {
      if (SameText(token, previous)) {
        TDebug::Log("QueryFiles: The current page token is equal to the previous one");
        break;
      }
      if (!usedTokens.insert(token).second) {
        TDebug::Log("QueryFiles: The current page token has already been used before");
        break;
      }
      previous = token;
    }
    auto files = page.find("files");
    if (files == page.end() || !files->is_array()) throw EOSError(noJSON);
    if (files->empty()) {
      TDebug::Log("QueryFiles: lFilesArray.Count was 0");
      break;
    }
    for (const json& file : *files) {
      std::string parent;
      TGoogleDriveItem item = ParseItem(file, &parent);
      if (item.Name.empty() || !ids.insert(item.ID).second) continue;
      items.push_back(std::move(item));
      parents.push_back(std::move(parent));
    }
  } while (!token.empty());
  TGoogleDriveListingRef listing = BuildListing(std::move(items), std::move(parents));
  std::lock_guard lock(fItemsLock);
  fItems = listing;
  return listing;
}

TGoogleDriveListingRef TGoogleDriveService::BuildListing(std::vector<TGoogleDriveItem> pItems,
                                                         std::vector<std::string> pParents) {
  auto listing = std::make_shared<TGoogleDriveListing>();
  listing->Items = std::move(pItems);
  std::vector<TGoogleDriveItem>& items = listing->Items;
  // Kept for the scan's whole life: no room left over from growing.
  items.shrink_to_fit();
  const auto count = static_cast<uint32_t>(items.size());
  {
    std::unordered_map<std::string_view, uint32_t> byId;
    byId.reserve(count);
    for (uint32_t i = 0; i < count; ++i) byId.emplace(items[i].ID, i);
    // A parent outside the listing (the root folder, or a folder the account cannot see) puts
    // the item at the top: under a folder the scan never lists it would be counted nowhere.
    for (uint32_t i = 0; i < count && i < pParents.size(); ++i) {
      auto parent = byId.find(pParents[i]);
      if (parent != byId.end() && parent->second != i && items[parent->second].IsFolder)
        items[i].Parent = parent->second;
    }
  }
  pParents = {};

  // Paths from the parent down, each folder's before its entries'; a parent cycle is cut at the
  // item that closes it, which stands at the top.
  enum : uint8_t { cOpen, cBusy, cDone };
  std::vector<uint8_t> state(count, cOpen);
  std::vector<uint32_t> stack;
  for (uint32_t start = 0; start < count; ++start) {
    for (uint32_t i = start; state[i] == cOpen;) {
      state[i] = cBusy;
      stack.push_back(i);
      const uint32_t parent = items[i].Parent;
      if (parent == TGoogleDriveItem::cNone) break;
      if (state[parent] == cBusy) {
        items[i].Parent = TGoogleDriveItem::cNone;
        break;
      }
      i = parent;
    }
    while (!stack.empty()) {
      TGoogleDriveItem& item = items[stack.back()];
      stack.pop_back();
      std::string path = item.Parent == TGoogleDriveItem::cNone ? std::string() : items[item.Parent].FullFileName;
      path.reserve(path.size() + item.Name.size() + 1);
      path += item.Name;
      if (item.IsFolder) path += '/';
      item.FullFileName = std::move(path);
      state[&item - items.data()] = cDone;
    }
  }

  // Entries grouped by folder: count, place, fill.
  uint32_t top = 0;
  for (const TGoogleDriveItem& item : items) {
    if (item.Parent == TGoogleDriveItem::cNone) ++top;
    else ++items[item.Parent].ChildCount;
  }
  listing->TopCount = top;
  uint32_t next = top;
  for (TGoogleDriveItem& item : items)
    if (item.IsFolder) {
      item.FirstChild = next;
      next += item.ChildCount;
      item.ChildCount = 0;
    }
  listing->ChildOrder.resize(count);
  top = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t parent = items[i].Parent;
    if (parent == TGoogleDriveItem::cNone) listing->ChildOrder[top++] = i;
    else listing->ChildOrder[items[parent].FirstChild + items[parent].ChildCount++] = i;
  }

  size_t slots = 16;
  while (slots < static_cast<size_t>(count) * 2) slots *= 2;
  listing->PathSlots.assign(slots, TGoogleDriveItem::cNone);
  for (uint32_t i = 0; i < count; ++i) {
    // The first of equal paths (letter case aside) is the one a path finds.
    if (listing->Find(items[i].FullFileName)) continue;
    for (size_t slot = PathHash(items[i].FullFileName) & (slots - 1);; slot = (slot + 1) & (slots - 1))
      if (listing->PathSlots[slot] == TGoogleDriveItem::cNone) {
        listing->PathSlots[slot] = i;
        break;
      }
  }
  return listing;
}

TGoogleDriveListingRef TGoogleDriveService::GetItems() {
  std::lock_guard lock(fItemsLock);
  return fItems;
}

} // namespace kiv
