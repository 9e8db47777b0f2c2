/*
 * Makes and frees libsmbclient contexts through entry points looked up in the library at run time.
 * The table of entry points is filled once for the process; a new context is then created, given
 * its options and initialised under the process-wide lock, and freeing takes the same lock.
 * Failure reaches the caller as nullptr with errno set.
 */
#include "lib/io/Kiv.Smb.Context.h"

#include "lib/io/Kiv.Smb.Api.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.SharedLibrary.h"

#include <cerrno>
#include <string>

namespace kiv {

namespace {

std::string LoadSmbEntryPoints(TSmbClientApi& pApi) {
// One name gives both the table's member and the symbol looked up, so a member must be called
// exactly what the library exports.
#define KIV_SMB_ENTRY(name) EntryPoint(pApi.name, #name)
  return LoadEntryPoints("libsmbclient.so.0", {KIV_SMB_ENTRY(smbc_new_context),
                                               KIV_SMB_ENTRY(smbc_init_context),
                                               KIV_SMB_ENTRY(smbc_free_context),
                                               KIV_SMB_ENTRY(smbc_getOptionUserData),
                                               KIV_SMB_ENTRY(smbc_setOptionUserData),
                                               KIV_SMB_ENTRY(smbc_setFunctionAuthDataWithContext),
                                               KIV_SMB_ENTRY(smbc_setOptionNoAutoAnonymousLogin),
                                               KIV_SMB_ENTRY(smbc_setOptionUseKerberos),
                                               KIV_SMB_ENTRY(smbc_setOptionFallbackAfterKerberos),
                                               KIV_SMB_ENTRY(smbc_setTimeout),
                                               KIV_SMB_ENTRY(smbc_setPort),
                                               KIV_SMB_ENTRY(smbc_getFunctionOpendir),
                                               KIV_SMB_ENTRY(smbc_getFunctionClosedir),
                                               KIV_SMB_ENTRY(smbc_getFunctionReaddir),
                                               KIV_SMB_ENTRY(smbc_getFunctionReaddirPlus2),
                                               KIV_SMB_ENTRY(smbc_getFunctionOpen),
                                               KIV_SMB_ENTRY(smbc_getFunctionWrite),
                                               KIV_SMB_ENTRY(smbc_getFunctionClose),
                                               KIV_SMB_ENTRY(smbc_getFunctionMkdir),
                                               KIV_SMB_ENTRY(smbc_getFunctionRename),
                                               KIV_SMB_ENTRY(smbc_getFunctionUnlink),
                                               KIV_SMB_ENTRY(smbc_getFunctionStat)});
#undef KIV_SMB_ENTRY
}

} // namespace

const TSmbClientApi* LoadSmbClientApi() {
  static TSmbClientApi api{};
  // The static initialiser runs once even when threads race here, and a failure is kept too: later
  // calls neither retry nor log again.
  static const bool loaded = [] {
    std::string error = LoadSmbEntryPoints(api);
    if (!error.empty()) TDebug::Log("SMB shares cannot be reached: " + error);
    return error.empty();
  }();
  return loaded ? &api : nullptr;
}

std::recursive_mutex& SmbClientLock() {
  static std::recursive_mutex lock;
  return lock;
}

SMBCCTX* NewSmbClientContext(const std::function<void(SMBCCTX*)>& pSetUp) {
  if (!LoadSmbClientApi()) {
    errno = ELIBACC;
    return nullptr;
  }
  // Held until the return, so pSetUp runs under it; the lock is recursive, so pSetUp may take it
  // again.
  std::lock_guard lock(SmbClientLock());
  SMBCCTX* context = Smb().smbc_new_context();
  if (!context) {
    errno = ENOMEM;
    return nullptr;
  }
  if (pSetUp) pSetUp(context);
  // Cleared so that a value left by an earlier call is not taken for the reason of this failure; a
  // failure that sets none becomes EIO.
  errno = 0;
  if (!Smb().smbc_init_context(context)) {
    // Saved first, because freeing the context may change errno.
    int error = errno ? errno : EIO;
    Smb().smbc_free_context(context, 1);
    errno = error;
    return nullptr;
  }
  return context;
}

void FreeSmbClientContext(SMBCCTX* pContext) noexcept {
  if (!pContext) return;
  std::lock_guard lock(SmbClientLock());
  // The 1 has the context shut down even when files or connections are still open.
  Smb().smbc_free_context(pContext, 1);
}

} // namespace kiv
