// Closures as the classic event callbacks that take the sender, for controls and timers that
// accept only such events. The callback owns its wrapper, so the wrapper lives exactly as long as
// whoever holds the event (the control that fires it).
#pragma once

#include "lib/core/Kiv.Core.h"

#include <functional>
#include <mutex>
#include <vector>

namespace kiv {

namespace detail {
// Wrappers that must outlive every holder stay here until the program ends.
void KeepNotifyEventWrapperAlive(Ref<IInterface> pWrapper);
size_t KeptNotifyEventWrapperCount();
} // namespace detail

template <class TResult, class TSender = void>
class TNotifyEventWrapper : public TInterfacedObject {
public:
  using TEvent = std::function<void(TSender* pSender)>;
  using TSenderProc = std::function<void(TSender* pSender)>;
  using TProc = std::function<void()>;
  using TFunc = std::function<TResult()>;

  TNotifyEventWrapper() = default;

  // Stores the procedure; returns the event callback bound to this wrapper.
  TEvent SetClosureNoParam(TProc pProc) {
    fClosureNoParam = std::move(pProc);
    return BoundEvent();
  }
  TEvent SetClosureObjectParam(TSenderProc pProc) {
    fClosureObjectParam = std::move(pProc);
    return BoundEvent();
  }
  void SetClosureEventHandler(TSenderProc pHandler) { fClosureEventHandler = std::move(pHandler); }
  void SetFuncNoParam(TFunc pFunc) { fFuncNoParam = std::move(pFunc); }

  // The first set closure runs: with the sender, without arguments, or the function (its result
  // dropped); nothing when none is set.
  void Invoke(TSender* pSender) {
    if (fClosureObjectParam)
      fClosureObjectParam(pSender);
    else if (fClosureNoParam)
      fClosureNoParam();
    else if (fFuncNoParam)
      (void)fFuncNoParam();
  }

  // Keeps the wrapper until the program ends, for a holder that does not own its callback.
  void KeepAlive() { detail::KeepNotifyEventWrapperAlive(Ref<IInterface>(this)); }

  TEvent BoundEvent() {
    Ref<TNotifyEventWrapper> self(this);
    return [self](TSender* pSender) { self->Invoke(pSender); };
  }

private:
  TSenderProc fClosureObjectParam;
  TProc fClosureNoParam;
  TSenderProc fClosureEventHandler; // held only, never called by Invoke
  TFunc fFuncNoParam;
};

// An event callback that runs pProc and ignores the sender.
inline TNotifyEvent ProcToNotifyEvent(std::function<void()> pProc) {
  return Make<TNotifyEventWrapper<bool>>()->SetClosureNoParam(std::move(pProc));
}

// An event callback that runs pProc with the sender.
inline TNotifyEvent SenderProcToNotifyEvent(std::function<void(void* pSender)> pProc) {
  return Make<TNotifyEventWrapper<bool>>()->SetClosureObjectParam(std::move(pProc));
}

} // namespace kiv
