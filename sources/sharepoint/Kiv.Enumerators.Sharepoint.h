// SharePoint Server, SharePoint Online and OneDrive sites as scan sources. An https address of a
// host that answers like SharePoint lists one folder or web: its sub-folders, its files, then its
// sub-webs. A folder above the list-view threshold is read from its list's items instead, which
// are fetched once per list and shared by every folder of the scan. "sharepoint://host" lists the
// site collections of a tenant or server, each a folder of its own. Every request is https.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"
#include "sources/sharepoint/Kiv.Enumerators.SharePointStorageService.h"
#include "sources/sharepoint/Kiv.SharePoint.MetaData.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class TSharepointEnumerator : public TBaseHierarchicalEnumeratorUnix, public virtual IHighLatency {
public:
  // The scan root's service when it has one, else a new one for the URL.
  TSharepointEnumerator(const TURL& pURL, const THierarchicalEnumeratorOptions& pOptions);
  TSharepointEnumerator(const TURL& pURL, Ref<TSharePointStorageService> pService,
                        const THierarchicalEnumeratorOptions& pOptions, std::string pWebFullURL = {},
                        bool pWebFailure = false, int32_t pDirLevel = 1);

  // Lists only the element pURL names, from its parent folder: the values of one element (after
  // an upload or a new folder) without listing its siblings.
  static Ref<TSharepointEnumerator> CreateForSingleElement(const TURL& pURL,
                                                           const THierarchicalEnumeratorOptions& pOptions,
                                                           Ref<TSharePointStorageService> pService);
  // "sharepoint:" paths (the site collections), and https addresses whose host answers
  // "/_api/Web/" as SharePoint does; the probe never runs on the main thread.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "sharepoint:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // The enumerator class (probed before WebDAV), the root and the service of "sharepoint:".
  static void Register();
  // Tests: whether the probe answers for a host without asking it.
  static bool ProbeHost(const TURL& pURL);

  std::string GetEnumeratedPath() override;
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  // The version label and count, the description and, of files, their list item's owner,
  // author, keywords and last editor.
  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  TVariant GetVariantMetaData(const TMetaData& pMetaData) override;
  TMetaDataArray GetSupportedMetaData() override;
  Ref<IRemoteStorageService> GetRemoteStorageService() override { return fService; }
  Ref<TSharePointStorageService> GetService() const { return fService; }
  TSharepointEnumerationType GetCurrentNodeType() const { return fCurrentNodeType; }

private:
  bool IsFileEntry() const;
  const TSharePointListItemValues& ListItemValues();
  void LoadNextList();
  // The older versions of the current file, asked once per item.
  void LoadVersions();
  void LoadFromList(bool pFolders);
  const std::string& WebFullURL();
  std::string Field(const std::string& pName) const;

  TURL fUrl;
  std::string fWebFullURL;
  int32_t fRelativeDirLevel = 1;
  bool fWebFailure = false;
  std::string fSingleElementFilter;
  TXmlNode fCurrentNode = nullptr;
  TSharePointEntries fCurrentList;
  size_t fIndex = 0;
  TSharepointEnumerationType fCurrentNodeType = TSharepointEnumerationType::Initializing;
  Ref<TSharePointStorageService> fService;
  std::shared_ptr<const TSharePointListItems> fListItems;
  bool fPseudoItemShown = false;
  int32_t fVersionCount = 1;
  int64_t fVersionsSize = -1;
  std::optional<TAttributes> fAttributes;
  std::string fDescription;
  std::optional<TSharePointListItemValues> fListItemValues;
};

// The site collections of a tenant or server, found by the search service, 100 at a time.
class TSharepointSiteCollectionsEnumerator : public TBaseHierarchicalEnumeratorUnix, public virtual IHighLatency {
public:
  TSharepointSiteCollectionsEnumerator(const TURL& pURL, const THierarchicalEnumeratorOptions& pOptions);

  // "sharepoint" becomes https; no other protocol is touched, and none is ever downgraded.
  static TURL EvaluateProtocol(const TURL& pURL);
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "sharepoint:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }

  std::string GetEnumeratedPath() override;
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override { return TAttributes(16); }
  Ref<IRemoteStorageService> GetRemoteStorageService() override { return fService; }

private:
  TURL fUrl;
  Ref<TSharePointStorageService> fService;
  int32_t fCurrentResultCount = 0;
  TXmlNode fCurrentNode = nullptr;
  TSharePointEntries fCurrentList;
  size_t fIndex = 0;
  bool fLoaded = false;
  std::vector<std::string> fAlreadyEnumerated;
};

class TSharepointRoot : public TCustomUnixRoot {
public:
  TSharepointRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  // "Site Collections on sharepoint://host/" for a tenant's scan.
  std::string GetDefaultTitle() override;
  // A tenant's scan finds an item by its https address below the site collection that holds it.
  Ref<IHierarchicalObject> FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                             THierarchicalObjectTypes pObjectTypes,
                                             const Ref<IHierarchicalElement>& pStartElement) override;

  // The site's free and total space and its title ("Volume"), asked of the site in the
  // background the first time a live root is asked for them.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;

private:
  void AskSiteValues();

  std::string fSiteCollectionsTitle;
  Ref<TSharePointStorageService> fService;
  std::atomic<bool> fSiteValuesAsked{false};
};

// What the user may do with the items of a SharePoint scan: open an item or its folder in the
// browser, copy paths, delete (to the site's recycle bin unless for good), rename or move, make
// folders, paste into folders and copy out (Kiv.SharePoint.FileOperations.cpp).
class TSharepointOperations : public TBaseRootOperations {
public:
  explicit TSharepointOperations(Ref<IHierarchicalRoot> pRoot);

  std::string GetCommandCaption(TShellAction pAction) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;

  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

  // The address the browser is given: the item's page ("?web=1") or its folder, without login.
  static std::string BrowserURL(const std::string& pFullPath, bool pFolderOnly);

private:
  static bool IsWriteCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject);
  // False for the commands that do not change the site.
  bool ExecuteWriteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand);
};

} // namespace kiv
