// The storage service behind a SharePoint scan target: the sign-in (kept and shared with the
// services of the target's sub-sites), the request layer below a web's "_api/Web/" (accessor and
// alias addresses, the HTTP client of each request, throttling with Retry-After, retries and a
// silent renewal of a lost sign-in) and the read queries the enumerators turn into items.
// Shared by the scan's worker threads; every request uses its own HTTP client. The writing side
// (delete or recycle, uploads, downloads, copies, folders, dates, rename and move) goes through
// the same request layer.
#pragma once

#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"
#include "sources/sharepoint/Kiv.SharePoint.Authentication.h"
#include "sources/sharepoint/Kiv.SharePoint.XML.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

enum class TSharepointEnumerationType : uint8_t {
  Initializing,
  Folders,
  FoldersFromList,
  Files,
  FilesNoList,
  FilesFromList,
  Webs,
  WebFailure,
  Invalid,
  Versions,
  SiteCollection
};

std::string EnumerationTypeToString(TSharepointEnumerationType pType);
// EUnknownEnumException for the kinds that are neither folders nor files.
bool IsFolderType(TSharepointEnumerationType pType);
TSharepointEnumerationType NextEnumerationType(TSharepointEnumerationType pType);

// Atom entries of one answer, with the document that holds them.
struct TSharePointEntries {
  std::shared_ptr<TSharePointXml> Document;
  std::vector<TXmlNode> Nodes;
};

// All items of a list, page by page, indexed once by the folder that holds them.
class TSharePointListItems {
public:
  void AddPage(std::shared_ptr<TSharePointXml> pPage);
  size_t Count() const { return fCount; }
  // The folders (FileSystemObjectType 1) or files (0) directly in pFolder, a server-relative path
  // with or without its trailing "/".
  std::vector<TXmlNode> ItemsIn(const std::string& pFolder, bool pFolders) const;

private:
  std::vector<std::shared_ptr<TSharePointXml>> fPages;
  std::unordered_map<std::string, std::vector<std::pair<TXmlNode, bool>>> fByFolder;
  size_t fCount = 0;
};

// The display names of users (by web URL and id; ids count per site collection) and the titles of
// sites (by web URL), each asked once for a service's lifetime.
class TSharePointNameCache {
public:
  bool Find(const std::string& pKey, std::string& pValue) {
    std::lock_guard lock(fLock);
    auto found = fValues.find(pKey);
    if (found == fValues.end()) return false;
    pValue = found->second;
    return true;
  }
  void Store(const std::string& pKey, const std::string& pValue) {
    std::lock_guard lock(fLock);
    fValues.emplace(pKey, pValue);
  }

private:
  std::mutex fLock;
  std::unordered_map<std::string, std::string> fValues;
};

class ISharePointStorageService : public virtual IRemoteStorageService {
public:
  virtual std::string GetWebFullURL(const TURL& pURL) = 0;
  virtual TSharePointEntries QueryElements(TSharepointEnumerationType pElementType, const TURL& pFolderURL,
                                           const std::string& pWebURL, const std::string& pExtra) = 0;
  virtual TSharePointEntries QuerySiteCollections(const TURL& pURL, int32_t pStartRow) = 0;
  virtual TURL GetBaseURL() = 0;
  virtual void RegisterSiteAuthentication(const TURL& pSiteURL) = 0;
  virtual std::shared_ptr<const TSharePointListItems> QueryListItems(const std::string& pListID,
                                                                     const std::string& pWebURL) = 0;
  virtual std::string GetListID(const TURL& pElementURL, const std::string& pWebURL) = 0;
};

class TSharePointStorageService : public TBaseUnixRemoteStorageService, public virtual ISharePointStorageService {
public:
  // A parent's sign-in is taken over: the service starts signed in.
  TSharePointStorageService(const TURL& pURL, TAuthTypes pAuthTypesToTest,
                            const Ref<TSharePointStorageService>& pParent = nullptr);

  // ---- IRemoteStorageService (the writing side lives in Kiv.SharePoint.FileOperations.cpp)
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) override;
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override;
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;
  void Authenticate(bool pSingleAttempt) override { TBaseRemoteStorageService::Authenticate(pSingleAttempt); }
  TAuthenticationState GetAuthenticationState() override { return TBaseRemoteStorageService::GetAuthenticationState(); }
  void ResetAuthentication() override { TBaseRemoteStorageService::ResetAuthentication(); }

  // ---- ISharePointStorageService
  std::string GetWebFullURL(const TURL& pURL) override;
  TSharePointEntries QueryElements(TSharepointEnumerationType pElementType, const TURL& pFolderURL,
                                   const std::string& pWebURL, const std::string& pExtra) override;
  TSharePointEntries QuerySiteCollections(const TURL& pURL, int32_t pStartRow) override;
  TURL GetBaseURL() override { return TBaseRemoteStorageService::GetBaseURL(); }
  void SetBaseURL(const TURL& pURL) override;
  void RegisterSiteAuthentication(const TURL& pSiteURL) override;
  std::shared_ptr<const TSharePointListItems> QueryListItems(const std::string& pListID,
                                                             const std::string& pWebURL) override;
  std::string GetListID(const TURL& pElementURL, const std::string& pWebURL) override;

  // ---- Writing
  // The file's content as it is on the server, downloaded when the stream is opened.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject);
  // A new name in the same folder, or, for a text with "/", a move to that path (or URL).
  void Rename(const Ref<IHierarchicalObject>& pObject, const std::string& pNewName);
  // pSize bytes of the open file pFile as pName into the folder; an existing file of that name is
  // replaced only with pReplace, else EOSError 183. Only what the server confirmed counts: a
  // failed upload leaves no file it made.
  void UploadStream(int pFile, int64_t pSize, const std::string& pFolderURL, const std::string& pFileName,
                    bool pReplace);
  // Creates the folder and any missing parents, those with the dates of the local folders.
  void ForceFolder(const std::string& pFolderURL, const std::string& pLocalFolder);
  // A folder's Created and Modified as the site has them, read by listing it alone; false when
  // they could not be read (the reason goes to the debug log).
  bool ReadFolderDates(const std::string& pFolderURL, std::time_t& pCreated, std::time_t& pModified);
  // Created and Modified of a file or folder, sent in UTC.
  void SetElementDates(const std::string& pElementURL, std::time_t pCreated, std::time_t pModified, bool pIsFolder);
  // The file's content into pSink as it arrives.
  void DownloadToStream(const Ref<IHierarchicalObject>& pObject, const std::function<bool(const char*, size_t)>& pSink);
  bool ElementExists(const TURL& pURL, bool pIsFolder);
  bool ObjectExists(const Ref<IHierarchicalObject>& pObject);
  // Tests: files of this size and more go in chunks (262144000 bytes unless changed).
  static void SetChunkedUploadThreshold(int64_t pBytes);

  // ---- Request layer
  std::string HttpGet(const std::string& pURL) { return SendRequest(pURL, false); }
  std::string HttpPost(const std::string& pURL) { return SendRequest(pURL, true); }
  // Raises for a final status of 400 or more.
  std::string SendRequest(const std::string& pURL, bool pPost);
  // What a POST sends: a text, or a part of an open file read as it goes out.
  struct TRequestBody {
    std::string Text;
    int File = -1;
    int64_t Offset = 0, Size = 0;
  };
  // One request with throttling and retries (each retry sends pBody again); the final status
  // stays in pClient.
  std::string ExecuteRequest(const std::string& pURL, bool pPost, TCloudHTTP& pClient, uint32_t pWaited,
                             const std::string& pContext, const TRequestBody* pBody = nullptr);
  std::unique_ptr<TCloudHTTP> CreateHTTPClient(const std::string& pRequestURL);
  static std::string GetServerRelativeAccessor(const std::string& pServerRelativePath, bool pIsFolder);
  static std::string UseParameterAlias(const std::string& pURL);
  // Protocol "://" host; EArgumentException without host.
  static std::string GetOAuth2Scope(const TURL& pURL);
  uint32_t GetThrottleDelay() const { return fThrottleDelay.load(); }
  TSharePointNameCache& UserNames() { return fUserNames; }
  TSharePointNameCache& SiteTitles() { return fSiteTitles; }
  // The sign-in kind chosen; none before the sign-in.
  Ref<ISharePointAuthenticationType> GetAuthenticationType() {
    std::lock_guard lock(fTypeLock);
    return fSharePointAuthentiontype;
  }

  // Tests: the waits of the throttling, and whether the caller counts as the main thread.
  using TSleeper = std::function<void(uint32_t pMilliseconds)>;
  static void SetSleeper(TSleeper pSleeper);
  static void SetMainThreadTest(std::function<bool()> pIsMainThread);
  // The clock that a Retry-After date is measured against (none: the system's).
  static void SetClock(std::function<std::time_t()> pNow);

protected:
  void PerformAuthAttempt(const TURL& pURL) override;

private:
  std::string Base(const std::string& pWebURL) const;
  void UploadInOneRequest(int pFile, int64_t pSize, const std::string& pFileBase, TCloudHTTP& pClient);
  void UploadInChunks(int pFile, int64_t pSize, const std::string& pFileBase, TCloudHTTP& pClient);
  // A list's items name their folders: after a rename or move they are asked again.
  void ForgetListItems();

  std::string fXRequestDigest;
  TSlimReaderWriterLock fAuthLock;
  std::string fLastWebFullURLQuery, fLastWebFullURLResult;
  std::atomic<uint32_t> fThrottleDelay{0};
  std::mutex fTypeLock;
  Ref<ISharePointAuthenticationType> fSharePointAuthentiontype;
  std::mutex fSitesLock;
  std::map<std::string, Ref<ISharePointAuthenticationType>> fSiteAuthenticators;
  TAuthTypes fAuthTypesToTest;
  bool fSilentAuth = false;
  std::mutex fListLock;
  std::map<std::string, std::shared_ptr<const TSharePointListItems>> fLists;
  TSharePointNameCache fUserNames, fSiteTitles;
};

} // namespace kiv
