#include "ui/controls/Kiv.UI.MainThread.Qt.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

namespace kiv {

namespace {

const QEvent::Type DrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TQueueReceiver;

// Shared with the wake function, which workers may still hold after Uninstall.
struct TBindingState {
  std::mutex Lock;
  TQueueReceiver* Receiver = nullptr;
  std::atomic<bool> Posted{false};
};

class TQueueReceiver : public QObject {
public:
  explicit TQueueReceiver(std::shared_ptr<TBindingState> pState) : fState(std::move(pState)) {}

  bool event(QEvent* pEvent) override {
    if (pEvent->type() != DrainEvent) return QObject::event(pEvent);
    // Cleared first: a call queued while draining posts a new event instead of being lost.
    fState->Posted.store(false);
    TMainThreadQueue::CheckSynchronize();
    return true;
  }

private:
  std::shared_ptr<TBindingState> fState;
};

std::shared_ptr<TBindingState>& Current() {
  static std::shared_ptr<TBindingState> state;
  return state;
}

void Wake(const std::shared_ptr<TBindingState>& pState) {
  std::lock_guard g(pState->Lock);
  if (!pState->Receiver || pState->Posted.exchange(true)) return;
  QCoreApplication::postEvent(pState->Receiver, new QEvent(DrainEvent));
}

} // namespace

void TQtMainThreadBinding::Install() {
  if (!IsMainThread()) throw EInvalidOperation("The main-thread queue can be bound only on the main thread.");
  if (!QCoreApplication::instance()) throw EInvalidOperation("The main-thread queue needs a Qt application to bind to.");
  if (Current()) return;
  auto state = std::make_shared<TBindingState>();
  state->Receiver = new TQueueReceiver(state);
  Current() = state;
  TMainThreadQueue::SetWakeMainThread([state] { Wake(state); });
  if (TMainThreadQueue::PendingCount() > 0) Wake(state);
}

void TQtMainThreadBinding::Uninstall() {
  auto state = std::exchange(Current(), nullptr);
  if (!state) return;
  TMainThreadQueue::SetWakeMainThread(nullptr);
  TQueueReceiver* receiver;
  {
    std::lock_guard g(state->Lock);
    receiver = std::exchange(state->Receiver, nullptr);
  }
  delete receiver; // drops its pending event with it
}

bool TQtMainThreadBinding::IsInstalled() { return static_cast<bool>(Current()); }

} // namespace kiv
