// The dialog that connects a server: the address (with the recently connected ones offered), the
// user, the SMB domain and the password, and whether the connection stays after the program ends.
// Connect mounts through TNetConnector on a worker while the dialog waits; a failure is shown in
// the dialog, which stays open for another try. The password is never kept. Main thread, modal.
#pragma once

#include "lib/core/Kiv.Sets.h"
#include "shell/controls/Kiv.Shell.NetConnection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace kiv {

enum class TKivConnectionFlag : uint8_t { cdPersist, cdReadOnlyPath, cdUseMRU };
using TKivConnectionFlags = TSet<TKivConnectionFlag>;

class TKivNetConnectionDialog {
public:
  explicit TKivNetConnectionDialog(QWidget* pOwner = nullptr);
  ~TKivNetConnectionDialog();
  TKivNetConnectionDialog(const TKivNetConnectionDialog&) = delete;
  TKivNetConnectionDialog& operator=(const TKivNetConnectionDialog&) = delete;

  static const char* Version();

  // The address the dialog starts with.
  const std::string& RemotePath() const { return fRemotePath; }
  // An empty address cannot be read-only.
  void SetRemotePath(const std::string& pValue);
  // cdPersist: the connection stays when the program ends (the dialog's check box starts so and
  // the user's choice comes back here); cdReadOnlyPath: the address cannot be edited; cdUseMRU:
  // the recently connected addresses are offered (and then the address can always be edited).
  TKivConnectionFlags Options() const { return fOptions; }
  void SetOptions(TKivConnectionFlags pValue);

  // The local folder of the new connection; empty after a failure or a cancel.
  const std::string& ConnectedMountPoint() const { return fConnection.MountPoint; }
  const TNetConnection& Connection() const { return fConnection; }
  // Why the last Execute returned false; empty when the user cancelled.
  const std::string& LastError() const { return fLastError; }

  // True once a server is connected.
  bool Execute();
  bool Execute(QWidget* pParent);

  std::function<void()> OnShow;
  std::function<void()> OnClose;

  // What every connection of this dialog starts from (mount folder, known host keys, route);
  // the dialog fills in address, user, domain, password and read-only.
  TNetConnectRequest RequestTemplate;
  // How the dialog connects; TNetConnector::Connect unless a test sets another.
  std::function<TNetConnection(const TNetConnectRequest&)> Connector;

  // The dialog while it is shown, else nullptr.
  QDialog* Dialog() const { return fDialog; }

  // The addresses connected last, the newest first, without passwords (at most ten).
  static std::vector<std::string> RecentAddresses();
  static void AddRecentAddress(const std::string& pAddress);

private:
  struct TForm;
  QWidget* fOwner;
  std::string fRemotePath;
  TKivConnectionFlags fOptions;
  TNetConnection fConnection;
  std::string fLastError;
  QDialog* fDialog = nullptr;
};

} // namespace kiv
