#include "sources/remote/Kiv.RemoteStorage.Service.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"

namespace kiv {

namespace {

using V = TViewType;

TURL URLOfBasePath(const std::string& pBasePath) {
  if (TURL::IsURL(pBasePath)) return TURL::Create(pBasePath);
  TURL url;
  url.Path = pBasePath;
  url.Protocol = "file";
  return url;
}

[[noreturn]] void RaiseForState(TAuthenticationState pState) {
  if (pState == TAuthenticationState::Cancelled)
    throw EOSError::CreateWithMessage("The sign-in was cancelled.", cErrorCancelled);
  throw EOSError::CreateWithMessage("The sign-in failed.", cErrorNotAuthenticated);
}

// True when the state ends the call: signed in (return) or failed or cancelled (raise).
bool Settled(TAuthenticationState pState) {
  if (pState == TAuthenticationState::Authenticated) return true;
  if (pState == TAuthenticationState::Failed || pState == TAuthenticationState::Cancelled) RaiseForState(pState);
  return false;
}

std::string UrlColumnText(const Ref<IMetaDataFormatter>& pObject, V pViewType) {
  return pObject->GetFormattedString(TMetaDataHelper::FromViewType(pViewType));
}

} // namespace

// ---- TBaseRemoteStorageService -------------------------------------------------------------------

TBaseRemoteStorageService::TBaseRemoteStorageService(const TURL& pBaseURL) : fBaseURL(pBaseURL) {
  ResetAuthentication();
}

TBaseRemoteStorageService::TBaseRemoteStorageService(const std::string& pBasePath)
    : TBaseRemoteStorageService(URLOfBasePath(pBasePath)) {}

TURL TBaseRemoteStorageService::GetBaseURL() {
  std::lock_guard lock(fBaseURLLock);
  return fBaseURL;
}

void TBaseRemoteStorageService::SetBaseURL(const TURL& pURL) {
  std::lock_guard lock(fBaseURLLock);
  fBaseURL = pURL;
}

void TBaseRemoteStorageService::Authenticate(bool pSingleAttempt) {
  if (Settled(GetAuthenticationState())) return;
  // The sign-in asking for itself (an attempt that needs the service) would wait for itself.
  if (fAuthThread.load(std::memory_order_acquire) == std::this_thread::get_id())
    throw EInvalidOperation("A target should not have to be authenticated twice at the same time.");
  TWriteLock lock(fAuthLock);
  if (Settled(GetAuthenticationState())) return;
  fAuthThread.store(std::this_thread::get_id(), std::memory_order_release);
  try {
    RunAuthentication(pSingleAttempt);
  } catch (...) {
    fAuthThread.store(std::thread::id(), std::memory_order_release);
    // Whatever went wrong, the sign-in is over: a state left at Issued would refuse every later call.
    TAuthenticationState state = GetAuthenticationState();
    if (state != TAuthenticationState::Cancelled && state != TAuthenticationState::Authenticated)
      fAuthState.store(TAuthenticationState::Failed, std::memory_order_release);
    throw;
  }
  fAuthThread.store(std::thread::id(), std::memory_order_release);
}

void TBaseRemoteStorageService::RunAuthentication(bool pSingleAttempt) {
  fAuthState.store(TAuthenticationState::Issued, std::memory_order_release);
  for (;;) {
    const TAuthenticationState before = GetAuthenticationState();
    TURL url = GetBaseURL();
    if (before == TAuthenticationState::Failed) {
      url.Username.clear();
      url.Password.clear();
    }
    TDebug::Log("RemoteStorageservice: Query credentials");
    try {
      // The first pass may be settled silently; every later one asks.
      TUserLoginHelper::Authenticate(url, before != TAuthenticationState::Issued);
    } catch (const EOSError& e) {
      fAuthState.store(e.ErrorCode == cErrorCancelled ? TAuthenticationState::Cancelled : TAuthenticationState::Failed,
                       std::memory_order_release);
      throw;
    }
    TDebug::Log("RemoteStorageservice: Perform auth attempt");
    bool refused = false;
    try {
      PerformAuthAttempt(url);
    } catch (const EOSError& e) {
      if (e.ErrorCode == cErrorCancelled) {
        fAuthState.store(TAuthenticationState::Cancelled, std::memory_order_release);
        throw;
      }
      fAuthState.store(TAuthenticationState::Failed, std::memory_order_release);
      if (e.ErrorCode != cErrorNotAuthenticated) throw;
      refused = true;
    }
    if (!refused) {
      SetBaseURL(url);
      // A login taken from a store is stored again with what worked.
      TURL lookup = GetBaseURL();
      if (TUserLoginHelper::TryGetPasswordAndUser(lookup, TUserLoginHelper::GetPermanentLogins()))
        TUserLoginHelper::StoreCredentials(GetBaseURL(), true);
      lookup = GetBaseURL();
      if (TUserLoginHelper::TryGetPasswordAndUser(lookup, TUserLoginHelper::GetTempLogins()))
        TUserLoginHelper::StoreCredentials(GetBaseURL(), false);
      fAuthState.store(TAuthenticationState::Authenticated, std::memory_order_release);
    }
    const TAuthenticationState after = GetAuthenticationState();
    if (after == TAuthenticationState::Cancelled || after == TAuthenticationState::Authenticated || pSingleAttempt)
      return;
  }
}

// ---- TBaseUnixRemoteStorageService ---------------------------------------------------------------

std::string TBaseUnixRemoteStorageService::CombinePath(const std::string& pPath) {
  if (pPath.empty() || pPath.back() == '/') return pPath;
  return pPath + "/";
}

TVariant TBaseUnixRemoteStorageService::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                                    bool& pCacheResult) {
  TViewType v;
  if (!pObject || !TMetaDataHelperEx::AsViewType(pMetaData, v) ||
      (v != V::vt_DisplayPath && v != V::vt_DisplayPathWithoutName && v != V::vt_PathWithoutName &&
       v != V::vt_FullPath))
    return TBaseRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult);
  std::string value;
  if (v == V::vt_FullPath) {
    value = UrlColumnText(pObject, V::vt_PathWithoutName) +
            TURL::EncodePathWithoutLeadingDelim(UrlColumnText(pObject, V::vt_Name));
  } else if (v == V::vt_DisplayPath) {
    value = TBaseRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult).AsString();
  } else if (auto object = Query<IHierarchicalObject>(pObject);
             object && object->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection) {
    value = TBaseRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult).AsString();
  } else {
    TURL url;
    if (TURL::TryParse(UrlColumnText(pObject, V::vt_FullPath), url) && !url.Path.empty())
      value = CombinePath(url.GetParentFolderURL().AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials}));
  }
  if (v == V::vt_DisplayPath || v == V::vt_DisplayPathWithoutName) {
    TURL url;
    if (TURL::TryParse(value, url)) value = url.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials});
  }
  return TVariant(std::move(value));
}

} // namespace kiv
