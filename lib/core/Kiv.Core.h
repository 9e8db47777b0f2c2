// Root of the object model: intrusive reference counting, capability queries, disposal,
// update brackets and the constructing flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace kiv {

// Every interface derives virtually from IInterface, so an object that implements several
// interfaces still has one reference count.
class IInterface {
public:
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

protected:
  virtual ~IInterface() = default;
};

// Intrusive counted reference. Ref<T> works for any T that derives from IInterface.
template <class T>
class Ref {
public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : fPtr(p) {
    if (fPtr) fPtr->_AddRef();
  }
  Ref(const Ref& o) noexcept : Ref(o.fPtr) {}
  Ref(Ref&& o) noexcept : fPtr(std::exchange(o.fPtr, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.Get())) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : fPtr(static_cast<T*>(o.Detach())) {}
  ~Ref() { Reset(); }

  Ref& operator=(const Ref& o) noexcept {
    Ref(o).Swap(*this);
    return *this;
  }
  Ref& operator=(Ref&& o) noexcept {
    Ref(std::move(o)).Swap(*this);
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  void Reset() noexcept {
    if (T* p = std::exchange(fPtr, nullptr)) p->_Release();
  }
  void Swap(Ref& o) noexcept { std::swap(fPtr, o.fPtr); }
  // Gives up ownership without releasing.
  T* Detach() noexcept { return std::exchange(fPtr, nullptr); }
  // Takes over a reference that the caller already holds.
  static Ref Adopt(T* p) noexcept {
    Ref r;
    r.fPtr = p;
    return r;
  }

  T* Get() const noexcept { return fPtr; }
  T* operator->() const noexcept { return fPtr; }
  T& operator*() const noexcept { return *fPtr; }
  explicit operator bool() const noexcept { return fPtr != nullptr; }

  template <class U>
  bool operator==(const Ref<U>& o) const noexcept {
    return SameObject(fPtr, o.Get());
  }
  bool operator==(std::nullptr_t) const noexcept { return fPtr == nullptr; }

private:
  template <class A, class B>
  static bool SameObject(A* a, B* b) noexcept {
    if (!a || !b) return static_cast<const void*>(a) == static_cast<const void*>(b);
    return dynamic_cast<const void*>(a) == dynamic_cast<const void*>(b);
  }
  T* fPtr = nullptr;
};

// Capability query ("supports"): a run-time type test on the object behind the reference.
template <class I, class T>
Ref<I> Query(const Ref<T>& p) noexcept {
  return Ref<I>(dynamic_cast<I*>(p.Get()));
}
template <class I, class T>
Ref<I> Query(T* p) noexcept {
  return Ref<I>(dynamic_cast<I*>(p));
}
template <class I, class T>
bool Supports(const Ref<T>& p, Ref<I>* out = nullptr) noexcept {
  Ref<I> r = Query<I>(p);
  bool ok = static_cast<bool>(r);
  if (out) *out = std::move(r);
  return ok;
}
template <class I, class T>
bool Supports(T* p) noexcept {
  return dynamic_cast<I*>(p) != nullptr;
}

class IDisposable : public virtual IInterface {
public:
  virtual void Dispose() = 0;
};

// The reference-counted base object. The count word starts at 1 so that references taken and
// dropped while constructing cannot free the object; Make<T> drops that protective reference
// once construction is over.
class TInterfacedObject : public virtual IInterface {
public:
  static constexpr int32_t DestroyingFlag = static_cast<int32_t>(0x80000000u);
  static constexpr int32_t ConstructingFlag = 0x40000000;

  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  // Adds a reference unless the last one is gone; for registries that keep a bare pointer and
  // may meet an object another thread is destroying.
  bool TryAddRef() noexcept;
  // Whether this thread is destroying the object: code its destruction runs may still reach it.
  bool IsBeingDestroyedOnThisThread() const noexcept;

  // Number of live references, never showing the destroying bit.
  int32_t RefCount() const noexcept { return fRefCount.load() & 0x7FFFFFFF; }
  int32_t RefCountWord() const noexcept { return fRefCount.load(); }
  bool IsBeingDestroyed() const noexcept { return fRefCount.load() < 0; }

  virtual std::string ClassName() const;

  // Destroys the object directly; refused while references are still held.
  void Free();

  // Called by Make<T> after the constructors have run.
  virtual void AfterConstruction() noexcept;

protected:
  TInterfacedObject() noexcept : fRefCount(1) {}
  explicit TInterfacedObject(int32_t initialWord) noexcept : fRefCount(initialWord) {}
  ~TInterfacedObject() override = default;

  // Runs while the object is still whole, before the destructors.
  virtual void BeforeDestruction() {}

  std::atomic<int32_t> fRefCount;

private:
  void DestroyInstance() noexcept;
};

// Creates a counted object and hands back the first reference.
template <class T, class... Args>
Ref<T> Make(Args&&... args) {
  T* p = new T(std::forward<Args>(args)...);
  Ref<T> r(p);
  p->AfterConstruction();
  return r;
}

// Persistable base with its own count word; in this object model it shares the common base.
class TInterfacedPersistentRefCount : public TInterfacedObject {};

// A counted object with an explicit, repeatable Dispose; destruction disposes first.
class TDisposableObject : public TInterfacedObject, public virtual IDisposable {
protected:
  void BeforeDestruction() override;
};

class IUpdatable : public virtual IInterface {
public:
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual bool IsUpdating() = 0;
};

using TNotifyEvent = std::function<void(void* pSender)>;

class TUpdatable : public TInterfacedObject, public virtual IUpdatable {
public:
  explicit TUpdatable(TNotifyEvent pEndUpdateHandler = nullptr);

  void BeginUpdate() override;
  // An unmatched EndUpdate is clamped at zero so it cannot switch the end handler off for good.
  void EndUpdate() override;
  bool IsUpdating() override;
  int32_t UpdateCount() const noexcept { return fUpdateCount.load(); }

private:
  std::atomic<int32_t> fUpdateCount{0};
  TNotifyEvent fEndUpdateHandler;
};

class TInterfacedObjectWithConstructorFlag : public TInterfacedObject {
public:
  bool IsConstructing() const noexcept { return (fRefCount.load() & ConstructingFlag) != 0; }
  void AfterConstruction() noexcept override;

protected:
  TInterfacedObjectWithConstructorFlag() noexcept : TInterfacedObject(ConstructingFlag | 1) {}
};

bool IsMainThread() noexcept;
// Makes the calling thread the main thread (program start-up and tests).
void SetMainThread() noexcept;
bool IsObjectBeingDestroyed(IInterface* p) noexcept;
template <class T>
bool IsObjectBeingDestroyed(const Ref<T>& p) noexcept {
  return IsObjectBeingDestroyed(static_cast<IInterface*>(p.Get()));
}

// Names the calling thread for debuggers and the debug log (kernel names are cut to 15 bytes).
void SetCurrentThreadName(const std::string& pName);
std::string GetCurrentThreadName();

// Program-wide start-up of the core: main thread name and the seeded generator.
void InitializeCore();

} // namespace kiv

namespace kiv {
// Where exceptions go that no caller can receive (a failed work item, a queued call).
using TApplicationExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(TApplicationExceptionHandler pHandler);
void HandleApplicationException(std::exception_ptr pException) noexcept;
} // namespace kiv
