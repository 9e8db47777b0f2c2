// Binds the main thread's queue to the Qt event loop: a call queued by any thread posts one event
// to the main thread, whose handler drains the queue in order. Several calls queued before the loop
// gets to the event share it. Tests may drain with TMainThreadQueue::CheckSynchronize or by
// processing posted events.
#pragma once

namespace kiv {

class TQtMainThreadBinding {
public:
  TQtMainThreadBinding() = delete;

  // On the main thread, once a QCoreApplication exists. Calls already queued are drained by the
  // loop's next turn.
  static void Install();
  // Stops posting; calls queued afterwards wait for CheckSynchronize.
  static void Uninstall();
  static bool IsInstalled();
};

} // namespace kiv
