// The progress of the running operation on the program's launcher entry (dock or task bar),
// sent as the launcher-entry D-Bus signal where a session bus exists; nothing happens without one.
#pragma once

#include <QPointer>

#include <string>

namespace kiv {

class TTaskbarProgress {
public:
  static TTaskbarProgress& Instance();

  // 0 to 1; a negative value hides the bar (an operation without a known end).
  void SetProgress(double pFraction);
  // Busy without a known end: the bar sweeps from empty to full over and over (the launcher
  // entry knows no busy state of its own) until a progress is set or the bar is cleared.
  void SetMarquee();
  void Clear();
  // What the launcher entry shows now (also without a bus to send it on).
  bool IsVisible() const noexcept { return fLastVisible; }
  bool IsMarquee() const noexcept { return fMarquee; }
  double GetFraction() const noexcept { return fLastVisible ? fLastFraction : -1; }
  static constexpr int MarqueeInterval = 250;
  static constexpr double MarqueeStep = 0.125;

  // The bus to send on: empty takes the session bus of the environment; tests give their own.
  void SetBusAddress(const std::string& pAddress);
  static constexpr const char* ObjectPath = "/com/canonical/unity/launcherentry/vastmere";
  static constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";
  static constexpr const char* AppUri = "application://vastmere.desktop";

private:
  TTaskbarProgress() = default;
  void Send(double pFraction, bool pVisible);
  void StopMarquee();
  std::string fAddress;
  bool fConnected = false;
  bool fTried = false;
  double fLastFraction = -2;
  bool fLastVisible = false;
  int fGeneration = 0;
  bool fMarquee = false;
  QPointer<QObject> fMarqueeTimer;
};

} // namespace kiv
