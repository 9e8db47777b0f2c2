// The client of a remote index service that keeps an index of network paths and answers file
// searches over HTTPS: a search over a share is put to the service instead of walking it, and
// the paths the service indexed can be offered as scan targets. Every failure of the service
// gives no enumerator (the caller searches in its ordinary way) and is told only to the debug
// log; after a time-out the service counts as unreachable, and searches go the ordinary way
// without asking it, until its health check answers again.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "sources/cloud/Kiv.Enumerators.JSONEnumerator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

struct TIndexServerSettings {
  bool UseIndexServer = false;
  std::string ServerName;
  int32_t Port = 5149;
  int32_t RequestReadTimeout = 30000;
  // The fingerprint of the server's certificate when the system does not vouch for it; a
  // pinned certificate is the only one taken.
  std::string CertificateThumbprint;
  // From the program's options (the defaults when there are none).
  static TIndexServerSettings FromOptions();
};

class TIndexServerEnumerator : public TKivJSONEnumerator {
public:
  // Column of the total number of matches (which may exceed the hits returned).
  static TMetaData TotalResultsColumn();

  // Raises EInvalidCast when pJSONString is no JSON object.
  TIndexServerEnumerator(const std::string& pJSONString, Ref<IExpression> pExcludeExpression, std::string pSearchPath,
                         std::string pOriginalPath);
  ~TIndexServerEnumerator() override;

  // None unless the options name a service; otherwise CreateEnumerator with the expression's
  // JSON filter.
  static Ref<IHierarchicalEnumerator> CreateForSearch(const Ref<IExpression>& pSearchExpression,
                                                      const Ref<IExpression>& pExcludeExpression,
                                                      const std::string& pPath, bool pSearchFiles, bool pSearchFolders,
                                                      const Ref<ICancellationIndicator>& pCancellationIndicator);
  // pSearchText is a JSON value (the filter). None for a local path (never sent) and for every
  // failure of the service.
  static Ref<IHierarchicalEnumerator> CreateEnumerator(const std::string& pServerName, int32_t pPort,
                                                       const std::string& pSearchPath, const std::string& pSearchText,
                                                       const Ref<IExpression>& pExcludeExpression, bool pSearchFiles,
                                                       bool pSearchFolders,
                                                       const Ref<ICancellationIndicator>& pCancellationIndicator);
  // The body of a search request.
  static std::string SearchBody(const std::string& pUNCPath, const std::string& pSearchText, bool pSearchFiles,
                                bool pSearchFolders);
  // The indexed paths (without a trailing "\"); false when the service could not be asked.
  static bool GetIndexedPaths(std::vector<std::string>& pIndexedPaths);

  // Whether the service answered its last request; false after a time-out until the health
  // check finds it again.
  static bool IsReachable();
  static void SetReachable(bool pValue);
  // The wait between two health checks (5000 ms); tests shorten it.
  static void SetHealthCheckInterval(int32_t pMilliseconds);

  static std::string ProtocolPrefix() { return "INDEXSERVER"; }
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string&, const THierarchicalEnumeratorOptions&) {
    return nullptr;
  }

  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  bool Next() override;
  std::string GetFullPath() override;
  std::string GetPathDelimiter() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  std::string GetOwner() override;
  TMetaDataArray GetSupportedMetaData() override;

protected:
  std::string GetFieldName(const TMetaData& pColumn) override;
  std::string GetResultPath() override { return "/hits"; }
  nlohmann::json ExtractResult(const nlohmann::json& pHit) override;

private:
  nlohmann::json fAnswer;
  std::string fSearchPath, fOriginalPath;
  int32_t fResultCounter = 0;
  Ref<IExpression> fExcludeExpression;
};

} // namespace kiv
