// The service behind one scanned Google Drive: it signs in (the user's refresh token from the
// login store, or a service account's key file), sends Drive v3 requests with one renewal of the
// access token on 401, and lists the whole drive once into an immutable listing in which every
// item carries its full path, with an index of each folder's children and of every path, so
// that no folder costs a pass over all items. Any thread may call it; the tokens are kept under
// a lock and every request has its own HTTP handle. A new listing replaces the old one as a
// whole: enumerators keep the one they started with.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"
#include "sources/gdrive/Kiv.GoogleAccount.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TGoogleDriveItem {
  static constexpr uint32_t cNone = 0xFFFFFFFF;

  std::string ID;
  // With the kind's extension for Google's own documents (".gdoc", ".gsheet", ...).
  std::string Name;
  // Below the root, "/"-separated; folders end in "/".
  std::string FullFileName;
  // Interned: a listing holds one copy of each type and owner text.
  const std::string* MimeType = nullptr;
  const std::string* Owner = nullptr;
  // Most items have none: kept apart so that those cost a pointer.
  std::unique_ptr<const std::string> ThumbnailLink;
  int64_t Size = 0;
  TKivFileTime ModifiedTime, LastAccessed, CreatedTime;
  // In the listing: the parent folder's index (cNone at the top) and this folder's entries, a
  // range of TGoogleDriveListing::ChildOrder.
  uint32_t Parent = cNone;
  uint32_t FirstChild = 0;
  uint32_t ChildCount = 0;
  std::array<uint8_t, 16> MD5Digest{};
  bool HasMD5 = false;
  bool IsFolder = false;

  const std::string& GetMimeType() const;
  const std::string& GetOwner() const;
  // Lower-case hexadecimal; empty when Drive gave none.
  std::string MD5() const;
  // Web origin + "/file/d/" + id + "/preview".
  std::string PreviewURL() const;
  // The thumbnail's address; a fetch sends the access token as a bearer header, never in the URL.
  std::string ThumbnailURL() const { return ThumbnailLink ? *ThumbnailLink : std::string(); }
};

// One listing of the drive, never changed once built.
struct TGoogleDriveListing {
  std::vector<TGoogleDriveItem> Items;
  // Item indices grouped by parent folder; the top's entries first.
  std::vector<uint32_t> ChildOrder;
  uint32_t TopCount = 0;
  // Open addressing over the items' full paths, ignoring letter case (cNone: free).
  std::vector<uint32_t> PathSlots;

  // The item of a path ("a/b" or "a/b/"), ignoring letter case; none when absent.
  const TGoogleDriveItem* Find(std::string_view pPath) const;
  // The entries of a folder path ("" for the top); none when there is no such folder.
  bool ChildrenOf(std::string_view pFolderPath, const uint32_t*& pFirst, uint32_t& pCount) const;
};
using TGoogleDriveListingRef = std::shared_ptr<const TGoogleDriveListing>;

class IGoogleDriveService : public virtual IRemoteStorageService {
public:
  virtual TGoogleDriveListingRef QueryFiles() = 0;
  // The last listing; none before the first.
  virtual TGoogleDriveListingRef GetItems() = 0;
  virtual void SetWasCancelled(bool pValue) = 0;
  virtual bool WasCancelled() = 0;
};

class TGoogleDriveService : public TBaseUnixRemoteStorageService, public virtual IGoogleDriveService {
public:
  // A user's drive: the login comes from pURL's user name (e-mail) and password (refresh token)
  // when it has them, else from the login store or the sign-in dialog.
  explicit TGoogleDriveService(const TURL& pURL);
  // A service account's drive.
  explicit TGoogleDriveService(const std::string& pServiceAccountPath);

  TGoogleDriveListingRef QueryFiles() override;
  TGoogleDriveListingRef GetItems() override;
  void SetWasCancelled(bool pValue) override { fWasCancelled = pValue; }
  bool WasCancelled() override { return fWasCancelled; }

  // ---- Changes. Each works by path and, once the server confirmed it, publishes a new listing
  // with the change, so that later lookups and checks see it without listing the drive again.
  // To the trash, or with pNoUndo for good; a folder takes everything below it out of the listing.
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) override;
  void DeleteByID(const std::string& pID, bool pNoUndo);
  // Into the folder pTargetFolder; a file of that name there gets the new content. Files up to
  // 8 MiB go in one multipart request, larger ones in 8 MiB chunks of a resumable session, which
  // is cancelled when the upload fails. It returns only once the server confirmed the size (and
  // the MD5 checksum where it gave one). pOptions bit 1: the file's modification time goes along.
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  // To a temporary name beside pLocalPath, renamed once complete and removed on failure.
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override;
  // Server-side, into the target's folder (made when missing) under the target's name.
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;
  // The paths below a renamed folder change with it.
  void Rename(const Ref<IHierarchicalObject>& pObject, const std::string& pNewName);
  // The content of a listed file, fetched in ranges of 8 MiB as it is read, so that it is never
  // whole in memory.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject);
  // Up to pCount bytes of a file's content from pOffset; fewer only at its end.
  std::string ReadContent(const std::string& pID, int64_t pOffset, int64_t pCount);

  // ---- Paths ("gdrive://a/b/", or "a/b/" below the root, either percent-encoded) and links.
  // The id of a listed path (a folder found with or without its trailing "/"); empty when unknown.
  std::string GetIDFromPath(const std::string& pPath);
  // "root" for the root; else from the listing, then folder by folder through child queries,
  // making missing folders with pCreate; empty when unknown. One caller at a time, so that two
  // uploads into a new folder make it once.
  std::string GetElementID(const std::string& pPath, bool pCreate);
  bool ElementExists(const std::string& pPath) { return !GetElementID(pPath, false).empty(); }
  // The child of that name (not in the trash); found false when there is none.
  std::string FindChildID(const std::string& pParentID, const std::string& pName, bool& pFound);
  std::string CreateFolderInParent(const std::string& pParentID, const std::string& pName);
  // A link of the Drive web site as a "gdrive" URL whose path is the item's path below the root.
  TURL ConvertToInternalURL(const std::string& pLink);
  std::string GetPathFromID(const std::string& pID, bool pTrailingSlash);
  static std::string GetIDFromURL(const std::string& pLink);
  // "gdrive://KIV_serviceacc:<encoded key file>@path": the key file; pPath becomes "gdrive://path".
  // Empty, pPath unchanged, for any other text.
  static std::string ExtractServiceAccountPath(std::string& pPath);
  // Without trailing "*", "gdrive" as "gdrive://", with a trailing "/".
  static std::string CorrectGDriveFolderPath(std::string pPath);
  // The decoded path below the root of "gdrive://…" or of a bare path, without leading "/".
  static std::string PathBelowRoot(const std::string& pPath);

  // Signs in when not yet signed in.
  void Login();
  // A GET of the API origin + pPathAndQuery; one renewal of the token on 401, then EOSError 1244.
  std::string Get(const std::string& pPathAndQuery);
  std::string GetAccessToken();
  std::string GetEmailAddress();

  // The item of one file resource (an empty Name when it has none) and its first parent's id.
  static TGoogleDriveItem ParseItem(const nlohmann::json& pFile, std::string* pFirstParent = nullptr);
  // The listing of the pages' items (in order; an id seen before is left out): paths, the
  // children of every folder and the path index.
  static TGoogleDriveListingRef BuildListing(std::vector<TGoogleDriveItem> pItems, std::vector<std::string> pParents);
  static std::string GetGoogleExtension(const std::string& pMimeType);
  static bool CheckIsFolder(const std::string& pMimeType);

  // The Drive target of a login: protocol "gdrive", host "DummyHost", as the login store keys it.
  static TURL LoginURL();

protected:
  void PerformAuthAttempt(const TURL& pURL) override;

  // A request to the API origin + pPathAndQuery with the access token (renewed once on 401).
  THTTPAnswer Send(TGoogleMethod pMethod, const std::string& pPathAndQuery, const std::string* pBody,
                   std::vector<std::string> pHeaders, bool pRetryOn404 = false, const TBodySink& pSink = {});

private:
  void RenewAccessToken();
  nlohmann::json SendJSON(TGoogleMethod pMethod, const std::string& pPathAndQuery, const nlohmann::json* pBody,
                          bool pRetryOn404, const std::string& pNoJSONMessage);
  std::string TraversePath(const std::string& pPath, bool pCreate);
  // A new listing made from the last one changed by pChange (items and their parents' ids).
  void ChangeItems(const std::function<void(std::vector<TGoogleDriveItem>&, std::vector<std::string>&)>& pChange);
  void AddItem(TGoogleDriveItem pItem, const std::string& pParentID);
  nlohmann::json UploadMultipart(int pFile, int64_t pSize, const std::string& pName, const std::string& pExistingID,
                                 const nlohmann::json& pMetadata, const std::string& pMimeType, std::string& pMD5);
  nlohmann::json UploadResumable(int pFile, int64_t pSize, const std::string& pExistingID,
                                 const nlohmann::json& pMetadata, const std::string& pMimeType, std::string& pMD5);
  THTTPAnswer PutChunk(const std::string& pSessionURL, int64_t pFirst, int64_t pLast, int64_t pTotal,
                       const std::string& pChunk);

  std::mutex fPathLock;

  std::mutex fTokenLock;
  TGoogleAccount fGoogleAccount;
  std::string fServiceAccountPath;
  bool fWasCancelled = false;
  std::mutex fItemsLock;
  TGoogleDriveListingRef fItems;
};

} // namespace kiv
