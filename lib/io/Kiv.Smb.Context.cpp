#include "Kiv.Smb.Context.h"

#include <libsmbclient.h>

#include <cerrno>

namespace kiv {

std::recursive_mutex& SmbClientLock() {
  static std::recursive_mutex lock;
  return lock;
}

SMBCCTX* NewSmbClientContext(const std::function<void(SMBCCTX*)>& pSetUp) {
  std::lock_guard lock(SmbClientLock());
  SMBCCTX* context = smbc_new_context();
  if (!context) {
    errno = ENOMEM;
    return nullptr;
  }
  if (pSetUp) pSetUp(context);
  errno = 0;
  if (!smbc_init_context(context)) {
    int error = errno ? errno : EIO;
    smbc_free_context(context, 1);
    errno = error;
    return nullptr;
  }
  return context;
}

void FreeSmbClientContext(SMBCCTX* pContext) noexcept {
  if (!pContext) return;
  std::lock_guard lock(SmbClientLock());
  smbc_free_context(pContext, 1);
}

} // namespace kiv
