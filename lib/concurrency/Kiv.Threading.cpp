#include "Kiv.Threading.h"

#include "Kiv.MainThread.h"

#include <thread>

namespace kiv {

CancellationToken::~CancellationToken() {
  if (ICancellationToken* t = fCancellationToken.exchange(nullptr)) t->_Release();
}

Ref<ICancellationToken> CancellationToken::Token() {
  for (;;) {
    if (ICancellationToken* t = fCancellationToken.load()) return Ref<ICancellationToken>(t);
    Ref<ICancellationToken> fresh = TCancellationToken::Construct<TCancellationToken>();
    ICancellationToken* expected = nullptr;
    ICancellationToken* raw = fresh.Get();
    if (fCancellationToken.compare_exchange_strong(expected, raw)) {
      fresh.Detach(); // the field now holds this reference
      return Ref<ICancellationToken>(raw);
    }
  }
}

void CancellationToken::Cancel() {
  // Take a reference first, so a concurrent Reset cannot free the token under us.
  if (fCancellationToken.load()) {
    Ref<ICancellationToken> t = Token();
    t->Cancel();
  }
}

void CancellationToken::Reset() {
  Cancel();
  if (ICancellationToken* old = fCancellationToken.exchange(nullptr)) old->_Release();
}

bool CancellationToken::IsCancellationRequested() {
  return fCancellationToken.load() && Token()->IsCancellationRequested();
}

TBasicWorkItem::TBasicWorkItem(Ref<ICancellationIndicator> pCancellationToken, TWorkDoneEvent pOnWorkDone)
    : fCancellationToken(std::move(pCancellationToken)), fOnWorkDone(std::move(pOnWorkDone)) {}

void TBasicWorkItem::Lock() const noexcept {
  while (fGuard.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

TWorkDoneEvent TBasicWorkItem::GetOnWorkDone() {
  Lock();
  TWorkDoneEvent e = fOnWorkDone;
  Unlock();
  return e;
}

void TBasicWorkItem::SetOnWorkDone(TWorkDoneEvent pEvent) {
  Lock();
  std::swap(fOnWorkDone, pEvent);
  Unlock();
}

void TBasicWorkItem::SetStatus(TTaskStatus pStatus) {
  if (pStatus == TTaskStatus::Canceled && fStatus.load() != TTaskStatus::Canceled) Terminate();
  fStatus.store(pStatus);
}

TTaskStatus TBasicWorkItem::GetStatus() {
  if (fCancellationToken && fCancellationToken->IsCancellationRequested() && fStatus.load() != TTaskStatus::Faulted)
    SetStatus(TTaskStatus::Canceled);
  return fStatus.load();
}

void TBasicWorkItem::Terminate() { fStatus.store(TTaskStatus::Canceled); }

bool TBasicWorkItem::IsCancellationRequested() {
  if (fStatus.load() == TTaskStatus::Canceled) return true;
  return fCancellationToken && fCancellationToken->IsCancellationRequested();
}

std::exception_ptr TBasicWorkItem::GetException() {
  Lock();
  auto e = fException;
  Unlock();
  return e;
}

void TBasicWorkItem::SetFaulted(std::exception_ptr pException) {
  Lock();
  fException = std::move(pException);
  Unlock();
  fStatus.store(TTaskStatus::Faulted);
}

void TBasicWorkItem::Finished() {
  TTaskStatus s = GetStatus();
  if (s == TTaskStatus::Canceled || s == TTaskStatus::Faulted) return;
  if (fFireOnWorkDoneSynchronized.load() && !IsMainThread()) {
    Ref<IWorkItem> self(this); // keeps the item alive until the main thread's turn
    TMainThreadQueue::Queue([self] { self->Finished(); });
    return;
  }
  DoWorkDone();
  if (TWorkDoneEvent e = GetOnWorkDone()) e(Ref<IWorkItem>(this));
}

bool TBasicWorkItem::WaitFor() {
  for (int spins = 0; !IsFinalStatus(GetStatus()); ++spins) {
    if (spins < 64) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool TBasicWorkItem::WaitFor(std::chrono::milliseconds pTimeout) {
  auto deadline = std::chrono::steady_clock::now() + pTimeout;
  for (int spins = 0; !IsFinalStatus(GetStatus()); ++spins) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (spins < 64) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TBasicWorkItem::WaitForAll(const IWorkItems& pItems) {
  for (const auto& item : pItems)
    if (item) item->WaitFor();
}

void RunWorkItem(const Ref<IWorkItem>& pItem) {
  if (pItem->GetStatus() == TTaskStatus::Canceled) return;
  pItem->SetStatus(TTaskStatus::Running);
  try {
    pItem->DoWork();
    if (pItem->GetStatus() != TTaskStatus::Canceled) pItem->SetStatus(TTaskStatus::Completed);
  } catch (...) {
    auto e = std::current_exception();
    pItem->SetFaulted(e);
    HandleApplicationException(e);
  }
  pItem->Finished();
}

} // namespace kiv
