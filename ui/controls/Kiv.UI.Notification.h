// Desktop notifications for events that end while the user may look elsewhere (a finished scan,
// a loaded scan, an ended file operation or search), sent to the freedesktop notification
// service on the session bus. Without a session bus or service nothing is shown; with the sound
// switch on the system's beep stands in.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

class TKIVNotification {
public:
  static constexpr const char* Service = "org.freedesktop.Notifications";
  static constexpr const char* ObjectPath = "/org/freedesktop/Notifications";
  static constexpr const char* Interface = "org.freedesktop.Notifications";

  virtual ~TKIVNotification();

  // From any thread; a call off the main thread is queued to it and returns at once. Nothing
  // while the options switch notifications off. With pOnlyIfInBackground and one of the
  // program's windows active, only the beep (with pSoundEnabled) is given.
  static void Notify(const std::string& pTitle, const std::string& pMessage, bool pSoundEnabled, bool pOnlyIfInBackground);
  // Main thread only.
  static TKIVNotification& GetInstance();

  // The bus to send on: empty takes the session bus of the environment; tests give their own.
  void SetBusAddress(const std::string& pAddress);
  // Told once per toast that the service refused or that could not be sent (tests wait on it).
  uint32_t GetFailedCount() const noexcept { return fFailed; }
  uint32_t GetSentCount() const noexcept { return fSent; }

protected:
  TKIVNotification() = default;
  // The user clicked one of the program's toasts: the main window comes to the front.
  virtual void ReceiveLocalNotification(uint32_t pNotificationId);

private:
  void ShowNotification(const std::string& pTitle, const std::string& pMessage, bool pSoundEnabled);
  bool Connect();
  void Fallback(bool pSoundEnabled);

  std::string fAddress;
  bool fTried = false;
  bool fConnected = false;
  int fGeneration = 0;
  uint32_t fFailed = 0;
  uint32_t fSent = 0;
  class TReceiver;
  TReceiver* fReceiver = nullptr;
};

} // namespace kiv
