/*
 * Passes log messages from the whole process to the registered handlers. The static operations
 * fetch the shared instance, creating it when there is none, and forward to its member functions.
 * The Write overloads first build the message and exception text, then WriteToHandlers walks a
 * snapshot of the handler list. A published list is never modified: registration copies it,
 * changes the copy and swaps the pointer under fRegistryLock. fWriteLock is separate and keeps
 * messages from different threads from interleaving.
 */
#include "lib/core/Kiv.Messages.MessageManager.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Resources.h"

#include <atomic>

namespace kiv {

namespace {

std::atomic<TMessageManager*> gInstance{nullptr};

std::mutex gExceptionTextLock;
// Allocated once and never deleted, so exceptions can still be described while static objects are
// being destroyed. Access it only under gExceptionTextLock.
TMessageManager::TExceptionTextFunction& ExceptionTextFunction() {
  static auto* f = new TMessageManager::TExceptionTextFunction;
  return *f;
}

// Drops the shared instance when the program ends; made on first creation, so it is destroyed
// after every static object that used the manager while it was being built.
struct TInstanceRelease {
  ~TInstanceRelease() { TMessageManager::ReleaseInstance(); }
};

} // namespace

Ref<IMessageManager> TMessageManager::GetInstance() {
  if (TMessageManager* p = gInstance.load(std::memory_order_acquire)) return Ref<IMessageManager>(p);
  static TInstanceRelease release;
  Ref<TMessageManager> created = Make<TMessageManager>();
  TMessageManager* expected = nullptr;
  TMessageManager* raw = created.Get();
  // Several threads may get here with an instance of their own, but only one exchange finds the
  // slot empty. On failure, expected receives the winner's pointer, which is what the last line
  // returns.
  if (gInstance.compare_exchange_strong(expected, raw, std::memory_order_acq_rel)) {
    created.Detach(); // the shared slot now holds this reference
    return Ref<IMessageManager>(raw);
  }
  return Ref<IMessageManager>(expected); // another thread won; ours is released
}

void TMessageManager::ReleaseInstance() {
  // The exchange empties the slot in one step, so of two concurrent callers only one takes over
  // the slot's reference. The adopted temporary gives that reference up at once; a later
  // GetInstance creates a new manager without handlers.
  if (TMessageManager* p = gInstance.exchange(nullptr, std::memory_order_acq_rel)) Ref<TMessageManager>::Adopt(p);
}

void TMessageManager::Clear() { GetInstance()->ClearHandlers(); }
void TMessageManager::Enregister(const Ref<IMessageHandler>& pLogger) { GetInstance()->EnregisterHandler(pLogger); }
void TMessageManager::Deregister(const Ref<IMessageHandler>& pLogger) { GetInstance()->DeregisterHandler(pLogger); }
void TMessageManager::OverwriteCategories(const TStringList& pCategories) {
  GetInstance()->OverwriteHandlersCategories(pCategories);
}
void TMessageManager::OverwriteMessageLevel(TMessageLevel pMessageLevel) {
  GetInstance()->OverwriteHandlersMessageLevel(pMessageLevel);
}

std::string TMessageManager::GetExceptionText(const std::exception* pException) {
  TExceptionTextFunction f;
  {
    std::lock_guard g(gExceptionTextLock);
    // Copied so that it runs outside the lock: a slow function blocks nobody, and it may itself
    // call SetExceptionTextFunction.
    f = ExceptionTextFunction();
  }
  // An installed function is asked before the null test, so it must cope with a null pException.
  if (f) return f(pException);
  if (!pException) return {};
  std::string text = ExceptionClassName(*pException) + ": " + pException->what();
  // Extends the text already built: a blank, the resource string, a colon and the decimal error
  // code are added to it.
  if (auto* com = dynamic_cast<const EOleSysError*>(pException))
    text = Format("%s %s: %d", {text, LoadResString("Error Code"), com->ErrorCode});
  return text;
}

void TMessageManager::SetExceptionTextFunction(TExceptionTextFunction pFunction) {
  std::lock_guard g(gExceptionTextLock);
  ExceptionTextFunction() = std::move(pFunction);
}

void TMessageManager::Write(std::string_view pMessage, TMessageLevel pMessageLevel, std::string_view pCategory) {
  GetInstance()->WriteToHandlers(std::string(pMessage), {}, pMessageLevel, std::string(pCategory));
}

void TMessageManager::Write(std::string_view pMessage, const std::exception* pException, std::string_view pCategory) {
  if (pMessage.empty() && !pException) throw EArgumentNilException("pException");
  // Using what() as the message keeps the format in play, because FormatLine returns the bare
  // exception text when the message is empty.
  std::string message = pMessage.empty() ? std::string(pException->what()) : std::string(pMessage);
  GetInstance()->WriteToHandlers(message, GetExceptionText(pException), TMessageLevel::mlDebug,
                                 std::string(pCategory));
}

void TMessageManager::Write(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                            TMessageLevel pMessageLevel, std::string_view pCategory) {
  std::string text = Format(pMessage, pParameters);
  GetInstance()->WriteToHandlers(text, {}, pMessageLevel, std::string(pCategory));
}

void TMessageManager::Write(std::string_view pMessage, std::initializer_list<TFormatArg> pParameters,
                            const std::exception* pException, std::string_view pCategory) {
  // Unlike the overload without parameters, this one accepts an empty text together with a null
  // exception, and it does not replace an empty text by what().
  std::string text = Format(pMessage, pParameters);
  GetInstance()->WriteToHandlers(text, GetExceptionText(pException), TMessageLevel::mlDebug, std::string(pCategory));
}

// The lock is held just long enough to copy the pointer. The caller's copy keeps the list and its
// handlers alive, even if they are deregistered during the iteration.
std::shared_ptr<const TMessageManager::THandlerList> TMessageManager::Handlers() {
  std::lock_guard g(fRegistryLock);
  return fHandlers;
}

void TMessageManager::Publish(std::shared_ptr<const THandlerList> pList) {
  std::shared_ptr<const THandlerList> old;
  {
    std::lock_guard g(fRegistryLock);
    old = std::exchange(fHandlers, std::move(pList));
  }
  // The old list, and handlers only it held, go out of scope here, outside the lock.
}

void TMessageManager::ClearHandlers() { Publish(std::make_shared<THandlerList>()); }

void TMessageManager::DeregisterHandler(const Ref<IMessageHandler>& pLogger) {
  // Declared outside the locked block so that the replaced list, and perhaps the last reference to
  // the handler, is released after unlocking. A handler's destructor can then use the registry
  // without blocking itself.
  std::shared_ptr<const THandlerList> old;
  {
    std::lock_guard g(fRegistryLock);
    auto list = std::make_shared<THandlerList>(*fHandlers);
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (*it == pLogger) {
        // The erase invalidates the iterator, so the loop must end here. If nothing matches, the
        // copy is discarded and the published list stays as it was.
        list->erase(it);
        old = std::exchange(fHandlers, std::move(list));
        break;
      }
    }
  }
}

void TMessageManager::EnregisterHandler(const Ref<IMessageHandler>& pLogger) {
  if (!pLogger) throw EArgumentNilException("pLogger");
  // Copying, appending and storing happen under one lock; with separate locks, two threads could
  // start from the same list and one registration would be lost. Replacing the old list here
  // destroys no handler, since the new list holds them all.
  std::lock_guard g(fRegistryLock);
  auto list = std::make_shared<THandlerList>(*fHandlers);
  list->push_back(pLogger);
  fHandlers = std::move(list);
}

void TMessageManager::OverwriteHandlersCategories(const TStringList& pCategories) {
  // The queued call looks the manager up again instead of capturing this, which may have been
  // released by then. It reaches the handlers registered when the main thread pumps the queue, not
  // those present now.
  if (!IsMainThread()) {
    // The list is copied into the queued call: the caller's list may be gone by the time it runs.
    TMainThreadQueue::Queue([pCategories] { TMessageManager::GetInstance()->OverwriteHandlersCategories(pCategories); });
    return;
  }
  auto list = Handlers();
  for (const auto& h : *list) h->SetCategories(pCategories);
}

void TMessageManager::OverwriteHandlersMessageLevel(TMessageLevel pMessageLevel) {
  if (!IsMainThread()) {
    TMainThreadQueue::Queue([pMessageLevel] { TMessageManager::GetInstance()->OverwriteHandlersMessageLevel(pMessageLevel); });
    return;
  }
  auto list = Handlers();
  // Only handlers in this snapshot change; one registered later keeps its own level.
  for (const auto& h : *list) h->SetMessageLevel(pMessageLevel);
}

void TMessageManager::WriteToHandlers(const std::string& pMessage, const std::string& pExceptionText,
                                      TMessageLevel pMessageLevel, const std::string& pCategory) {
  auto list = Handlers();
  if (list->empty()) return;
  // A handler must not log through the manager from its own Write, because this mutex is not
  // recursive. The snapshot was taken before the wait, so a handler deregistered meanwhile can
  // still receive this message. If a handler throws, those after it do not get the message.
  std::lock_guard g(fWriteLock);
  for (const auto& h : *list) h->Write(pMessage, pExceptionText, pMessageLevel, pCategory);
}

size_t TMessageManager::HandlerCount() { return Handlers()->size(); }

} // namespace kiv
