// The common base of the services through which sources reach their targets: the target's base
// URL, the file operations the program offers there, values derived from the target, and the one
// sign-in per service instance, which asks the command line, the stored logins or the user.
#pragma once

#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/io/Kiv.Net.URL.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace kiv {

// The system's codes the sign-in answers with: a login is needed (and was not given or was
// refused), and the user cancelled.
constexpr uint32_t cErrorNotAuthenticated = 1244;
constexpr uint32_t cErrorCancelled = 1223;

class TBaseRemoteStorageService : public TBaseMetaDataSupplier, public virtual IRemoteStorageService {
public:
  explicit TBaseRemoteStorageService(const TURL& pBaseURL);
  // A text that is no URL is a path: a "file" URL of it.
  explicit TBaseRemoteStorageService(const std::string& pBasePath);

  // ---- IRemoteStorageService
  // Signs in once: later calls return at once, or raise EOSError 1244 (failed) or 1223
  // (cancelled) until ResetAuthentication. A refused login asks again with the dialog until the
  // user cancels, unless pSingleAttempt: then the state tells the outcome. Threads that ask while
  // one signs in wait for it and share its outcome.
  void Authenticate(bool pSingleAttempt) override;
  TAuthenticationState GetAuthenticationState() override { return fAuthState.load(std::memory_order_acquire); }
  void ResetAuthentication() override { fAuthState.store(TAuthenticationState::None, std::memory_order_release); }

  // With the credentials that signed in, once signed in.
  virtual TURL GetBaseURL();
  virtual void SetBaseURL(const TURL& pURL);

protected:
  // One attempt with pURL's credentials; EOSError 1244 for a refused login, 1223 for a cancel.
  virtual void PerformAuthAttempt(const TURL& pURL) = 0;
  // For services whose targets need no sign-in: signed in from the start.
  void SetAuthenticated() { fAuthState.store(TAuthenticationState::Authenticated, std::memory_order_release); }

private:
  void RunAuthentication(bool pSingleAttempt);

  TURL fBaseURL;
  std::mutex fBaseURLLock;
  std::atomic<TAuthenticationState> fAuthState{TAuthenticationState::None};
  TSlimReaderWriterLock fAuthLock;
  // The thread inside the sign-in: a call from the sign-in itself is refused instead of waiting
  // for itself.
  std::atomic<std::thread::id> fAuthThread{};
};

// Services whose targets are "/"-delimited and whose items are addressed by URLs.
class TBaseUnixRemoteStorageService : public TBaseRemoteStorageService {
public:
  using TBaseRemoteStorageService::TBaseRemoteStorageService;

  // The path and display columns of URL-addressed items, without credentials.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
  // pPath with one trailing "/"; empty stays empty.
  static std::string CombinePath(const std::string& pPath);
};

} // namespace kiv
