// libsmbclient contexts as the program makes them, and the lock of every call into the library.
// The library keeps state for the whole process: one stack of temporary memory, which its calls
// push and pop (two threads' calls at once free each other's frames, and the library aborts), and
// a configuration that making the first context sets up and freeing the last tears down. The
// library of this platform offers no per-thread set-up of that stack (smbc_thread_posix is not
// exported), so every call, on any context, holds one process-wide lock.
#pragma once

#include <functional>
#include <mutex>

struct _SMBCCTX;

namespace kiv {

// Held around every libsmbclient call; a thread that holds it may take it again.
std::recursive_mutex& SmbClientLock();

// A new, initialised context; pSetUp gives it its options before the initialisation. nullptr,
// with errno set, when it cannot be made.
_SMBCCTX* NewSmbClientContext(const std::function<void(_SMBCCTX*)>& pSetUp);
void FreeSmbClientContext(_SMBCCTX* pContext) noexcept;

} // namespace kiv
