// What SharePoint knows of an item beyond its size and dates: who created and last saved a file,
// its keywords and version label (its list item's fields), how many versions it has, and a site's
// title and storage use. Users are asked by id once per site collection; a site's title once.
#pragma once

#include "sources/sharepoint/Kiv.Enumerators.SharePointStorageService.h"

#include <cstdint>
#include <string>

namespace kiv {

// A list item's values; "(none)" for a user or keywords that could not be told.
struct TSharePointListItemValues {
  std::string Author, Editor, Keywords, Version;
};

class TSharePointMetaData {
public:
  explicit TSharePointMetaData(TSharePointStorageService& pService) : fService(pService) {}

  // The display name of a user of the web; empty for an empty id or one that cannot be read.
  std::string GetUserName(const std::string& pWebURL, const std::string& pUserID);
  // The title of the site holding pURL; empty when pURL is no URL or the title cannot be read.
  std::string GetSiteTitle(const std::string& pURL);
  // Free and total bytes of the site collection holding pURL; zeros when unknown or denied.
  void GetSiteUsage(const std::string& pURL, int64_t& pFree, int64_t& pTotal);
  // Older versions and the current one; 1 without access.
  int32_t GetVersionCount(const TURL& pFolderURL, const std::string& pName);
  // The values of a list item's properties node (author, editor, keywords with the labels of the
  // managed keywords, version label).
  TSharePointListItemValues FillListItemMetaData(TXmlNode pProperties, const std::string& pWebURL);
  // The same asked of the site for a file of a folder; a list without keyword fields is asked
  // again without them, and a file outside any list takes its author and editor from the file.
  TSharePointListItemValues LoadListItemMetaData(const TURL& pFolderURL, const std::string& pName);

  // pText as an OData string literal: in single quotes, each quote doubled.
  static std::string ODataString(const std::string& pText);

private:
  // The text pXPath selects in the answer of pURL; empty (and logged) on an error.
  std::string QueryXPathText(const std::string& pURL, const std::string& pXPath);
  std::string GetFileUserName(const std::string& pItemURL, const std::string& pLink, const std::string& pWebURL);

  TSharePointStorageService& fService;
};

} // namespace kiv
