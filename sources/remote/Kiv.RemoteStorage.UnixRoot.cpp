#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"

#include "lib/io/Kiv.Net.URL.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"

namespace kiv {

namespace {

// A URL root path as its text without credentials; any other path as it is.
std::string RootPath(const std::string& pPath) {
  TURL url;
  if (!TURL::IsURL(pPath) || !TURL::TryParse(pPath, url)) return pPath;
  return url.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials});
}

bool AtTop(const std::string& pPath) {
  TURL url;
  return TURL::IsURL(pPath) && TURL::TryParse(pPath, url) && (url.Path.empty() || url.Path == "/");
}

} // namespace

TCustomUnixRoot::TCustomUnixRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                                 const std::string& pPath)
    : TCustomRoot(pOwner, pRootEnumerator, RootPath(pPath)) {
  SetPathDelimiter('/');
  TRootStates states{TRootState::rsUnixPaths};
  if (AtTop(pPath)) states.Include(TRootState::rsIsTopLevel);
  IncludeStates(states);
}

Ref<IStringEqualityComparer> TCustomUnixRoot::GetPathComparer() { return TUnixRootComparer::Instance(); }

} // namespace kiv
