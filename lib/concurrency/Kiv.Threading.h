// Work items, their status machine and cooperative cancellation.
#pragma once

#include "Kiv.Core.h"
#include "Kiv.Interfaces.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace kiv {

enum class TTaskStatus : uint8_t {
  Created,
  WaitingToRun,
  Running,
  Paused,
  Completed,
  Canceled,
  // DoWork raised: the item keeps the exception, and waiters learn of it instead of a cancel.
  Faulted,
};

inline bool IsFinalStatus(TTaskStatus s) noexcept {
  return s == TTaskStatus::Completed || s == TTaskStatus::Canceled || s == TTaskStatus::Faulted;
}

class ICancellationToken : public virtual ICancellationIndicator {
public:
  virtual void Cancel() = 0;
};

class ITerminatable : public virtual IInterface {
public:
  virtual void Cancel() = 0;
};

class IWorkItem;
using TWorkDoneEvent = std::function<void(const Ref<IWorkItem>&)>;

class IWorkItem : public virtual ITerminatable {
public:
  virtual TWorkDoneEvent GetOnWorkDone() = 0;
  virtual void SetOnWorkDone(TWorkDoneEvent pEvent) = 0;
  virtual IInterface* GetTag() = 0;
  virtual void DoWork() = 0;
  virtual void Finished() = 0;
  virtual void SetStatus(TTaskStatus pStatus) = 0;
  virtual std::string ClassType() = 0;
  virtual TTaskStatus GetStatus() = 0;
  // Blocks until the item reached a final state.
  virtual bool WaitFor() = 0;
  // The same, giving up after pTimeout; false when the item is still not finished.
  virtual bool WaitFor(std::chrono::milliseconds pTimeout) = 0;
  // The exception DoWork raised, for a Faulted item.
  virtual std::exception_ptr GetException() = 0;
  virtual void SetFaulted(std::exception_ptr pException) = 0;
};

using IWorkItems = std::vector<Ref<IWorkItem>>;

// Marker of work that must not be interrupted (mail sending, file operations).
class INonInterruptable : public virtual IInterface {};

class TCustomCancellationToken : public TInterfacedObject, public virtual ICancellationToken {
public:
  void Cancel() override { fCancellationRequested.store(true); }
  bool IsCancellationRequested() override { return fCancellationRequested.load(); }

  template <class T = TCustomCancellationToken>
  static Ref<ICancellationToken> Construct() {
    return Make<T>();
  }

private:
  std::atomic<bool> fCancellationRequested{false};
};

class TCancellationToken : public TCustomCancellationToken {};

// An owner's token, created on first use; Reset cancels it and starts afresh.
class CancellationToken {
public:
  CancellationToken() = default;
  CancellationToken(const CancellationToken&) = delete;
  CancellationToken& operator=(const CancellationToken&) = delete;
  ~CancellationToken();

  Ref<ICancellationToken> Token();
  operator Ref<ICancellationToken>() { return Token(); }
  operator Ref<ICancellationIndicator>() { return Ref<ICancellationIndicator>(Token()); }

  void Cancel();
  void Reset();
  bool IsCancellationRequested();

private:
  std::atomic<ICancellationToken*> fCancellationToken{nullptr};
};

class TBasicWorkItem : public TInterfacedObject, public virtual IWorkItem, public virtual ICancellationIndicator {
public:
  explicit TBasicWorkItem(Ref<ICancellationIndicator> pCancellationToken = nullptr,
                          TWorkDoneEvent pOnWorkDone = nullptr);

  void DoWork() override = 0;
  TWorkDoneEvent GetOnWorkDone() override;
  void SetOnWorkDone(TWorkDoneEvent pEvent) override;
  void SetStatus(TTaskStatus pStatus) override;
  TTaskStatus GetStatus() override;
  IInterface* GetTag() override { return fTag.Get(); }
  void Finished() override;
  std::string ClassType() override { return ClassName(); }
  bool WaitFor() override;
  bool WaitFor(std::chrono::milliseconds pTimeout) override;
  void Cancel() override { Terminate(); }
  bool IsCancellationRequested() override;
  std::exception_ptr GetException() override;
  void SetFaulted(std::exception_ptr pException) override;

  void SetTag(Ref<IInterface> pTag) { fTag = std::move(pTag); }

  static void WaitForAll(const IWorkItems& pItems);

protected:
  virtual void DoWorkDone() {}
  virtual void Terminate();

  std::atomic<bool> fFireOnWorkDoneSynchronized{true};

private:
  std::atomic<TTaskStatus> fStatus{TTaskStatus::Created};
  Ref<IInterface> fTag;
  Ref<ICancellationIndicator> fCancellationToken;
  TWorkDoneEvent fOnWorkDone;
  std::exception_ptr fException;
  mutable std::atomic_flag fGuard = ATOMIC_FLAG_INIT; // guards fOnWorkDone and fException
  void Lock() const noexcept;
  void Unlock() const noexcept { fGuard.clear(std::memory_order_release); }
};

// Runs an item the way a worker thread does: status Running, DoWork, status Completed unless
// cancelled meanwhile (Faulted with the exception when DoWork raises), then Finished.
void RunWorkItem(const Ref<IWorkItem>& pItem);

} // namespace kiv
