/*
 * Runs the life cycle of counted objects and keeps the main thread's identity, thread names and
 * the last-resort exception handler. One atomic word holds the reference count and the destroying
 * bit: the release that reaches zero, or Free, sets the bit and enters DestroyInstance, which
 * calls BeforeDestruction on the whole object and then deletes it. The bit makes the word
 * negative, so references taken and dropped in that phase do not start a second destruction.
 */
#include "lib/core/Kiv.Core.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.TypeNames.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace kiv {

namespace {
// Captured during static initialisation, which runs on the thread that starts the program.
std::atomic<std::thread::id> gMainThreadId{std::this_thread::get_id()};

// The full name; the kernel keeps only 15 bytes of it.
thread_local std::string tThreadName;

// The objects this thread is destroying, innermost first.
struct TDestroyFrame {
  const TInterfacedObject* Object;
  const TDestroyFrame* Outer;
};
// Head of a list linked through the stack frames of nested DestroyInstance calls, so it needs no
// allocation.
thread_local const TDestroyFrame* tDestroying = nullptr;
} // namespace

int32_t TInterfacedObject::_AddRef() noexcept { return fRefCount.fetch_add(1) + 1; }

// Zero or a negative word means the last reference is gone. Test and increment must be one
// exchange: with a separate load and add, another thread could release the last reference in
// between.
bool TInterfacedObject::TryAddRef() noexcept {
  int32_t word = fRefCount.load();
  do {
    if (word <= 0) return false;
  } while (!fRefCount.compare_exchange_weak(word, word + 1));
  return true;
}

int32_t TInterfacedObject::_Release() noexcept {
  int32_t before = fRefCount.fetch_sub(1);
  // Only the step from 1 to 0 destroys. A Ref used inside Dispose moves the word from
  // DestroyingFlag to DestroyingFlag + 1 and back, which does not match here.
  if (before == 1) {
    int32_t expected = 0;
    while (!fRefCount.compare_exchange_weak(expected, expected | DestroyingFlag)) {
    }
    DestroyInstance();
    return 0;
  }
  return before - 1;
}

// Does not destroy at zero. Make already holds its own Ref, so the word normally goes from 2 to 1.
void TInterfacedObject::AfterConstruction() noexcept { fRefCount.fetch_sub(1); }

std::string TInterfacedObject::ClassName() const { return DemangledTypeName(typeid(*this)); }

void TInterfacedObject::Free() {
  int32_t count = RefCount();
  if (count != 0)
    throw EInvalidOperation(
        Format("Object %s gets destroyed even though it is still referenced by %d instances.",
               {ClassName(), count}));
  int32_t expected = fRefCount.load();
  while (!fRefCount.compare_exchange_weak(expected, expected | DestroyingFlag)) {
  }
  DestroyInstance();
}

bool TInterfacedObject::IsBeingDestroyedOnThisThread() const noexcept {
  for (const TDestroyFrame* f = tDestroying; f; f = f->Outer)
    if (f->Object == this) return true;
  return false;
}

void TInterfacedObject::DestroyInstance() noexcept {
  // The frame is a local, so frame.Outer can still be read after the object's memory is gone.
  const TDestroyFrame frame{this, tDestroying};
  tDestroying = &frame;
  try {
    BeforeDestruction();
  } catch (...) {
    // A failing Dispose must not leak the object nor escape a Release.
  }
  delete this;
  tDestroying = frame.Outer;
}

void TDisposableObject::BeforeDestruction() { Dispose(); }

TUpdatable::TUpdatable(TNotifyEvent pEndUpdateHandler) : fEndUpdateHandler(std::move(pEndUpdateHandler)) {}

void TUpdatable::BeginUpdate() { fUpdateCount.fetch_add(1); }

void TUpdatable::EndUpdate() {
  int32_t current = fUpdateCount.load();
  do {
    if (current <= 0) return;
  } while (!fUpdateCount.compare_exchange_weak(current, current - 1));
  // With two nested brackets the first EndUpdate goes from 2 to 1 and stays silent; the second
  // reaches 0 and notifies.
  if (fUpdateCount.load() == 0 && fEndUpdateHandler) fEndUpdateHandler(this);
}

bool TUpdatable::IsUpdating() { return fUpdateCount.load() > 0; }

void TInterfacedObjectWithConstructorFlag::AfterConstruction() noexcept {
  int32_t expected = fRefCount.load();
  // Clears the flag first, then the base drops the protective reference: ConstructingFlag + 2
  // becomes 2, then 1.
  while (!fRefCount.compare_exchange_weak(expected, expected & ~ConstructingFlag)) {
  }
  TInterfacedObject::AfterConstruction();
}

bool IsMainThread() noexcept { return std::this_thread::get_id() == gMainThreadId.load(); }

void SetMainThread() noexcept { gMainThreadId.store(std::this_thread::get_id()); }

bool IsObjectBeingDestroyed(IInterface* p) noexcept {
  auto* obj = dynamic_cast<TInterfacedObject*>(p);
  return obj && obj->IsBeingDestroyed();
}

void SetCurrentThreadName(const std::string& pName) {
  // pthread_setname_np rejects a longer name instead of cutting it.
  pthread_setname_np(pthread_self(), pName.substr(0, 15).c_str());
  tThreadName = pName;
}

std::string GetCurrentThreadName() {
  if (!tThreadName.empty()) return tThreadName;
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

void InitializeCore() {
  SetMainThread();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  SetCurrentThreadName("Main Thread");
}

} // namespace kiv

namespace kiv {
namespace {
std::mutex gExceptionHandlerLock;
TApplicationExceptionHandler& ExceptionHandler() {
  static TApplicationExceptionHandler handler;
  return handler;
}
} // namespace

void SetApplicationExceptionHandler(TApplicationExceptionHandler pHandler) {
  std::lock_guard g(gExceptionHandlerLock);
  ExceptionHandler() = std::move(pHandler);
}

void HandleApplicationException(std::exception_ptr pException) noexcept {
  TApplicationExceptionHandler handler;
  {
    std::lock_guard g(gExceptionHandlerLock);
    // Copied so that the handler runs without the lock and may install another handler itself.
    handler = ExceptionHandler();
  }
  // Whatever the handler or the fallback print throws ends here, because an exception leaving a
  // noexcept function terminates the program.
  try {
    if (handler) {
      handler(pException);
      return;
    }
    std::fprintf(stderr, "%s: %s\n", ExceptionClassName(pException).c_str(), ExceptionMessage(pException).c_str());
  } catch (...) {
  }
}
} // namespace kiv
