/*
 * Asks the user for a network share, connects it and scans the mount point. The command calls
 * ConnectToServer, which fills the dialog's request template, runs the dialog and hands the
 * mounted folder to the form's ScanPaths. A connection not marked to persist is also stored in a
 * child object of the window, and the destruction of that child disconnects it. So the lifetime of
 * such a mount is tied to the window, not to the scan.
 */
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/controls/Kiv.Shell.NetConnectionDialog.h"

#include <QAction>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <unistd.h>

#include <vector>

namespace kiv {

namespace {

// The connections the user did not want to keep: unmounted when the window goes.
class TTransientConnections : public QObject {
public:
  // The object name is the key by which ConnectToServer finds this holder again, so both strings
  // must stay equal; otherwise each connection would get a holder of its own.
  explicit TTransientConnections(QObject* pParent) : QObject(pParent) { setObjectName("TransientConnections"); }
  // Runs when Qt deletes the form's children, after TMainForm's own part is destroyed, so nothing
  // here may use the form. The error text is dropped: a failed disconnect does not stop the loop
  // from trying the rest.
  ~TTransientConnections() override {
    for (const TNetConnection& connection : fConnections) {
      std::string error;
      TNetConnector::Disconnect(connection, error);
    }
  }
  void Add(const TNetConnection& pConnection) { fConnections.push_back(pConnection); }

private:
  std::vector<TNetConnection> fConnections;
};

TNetConnectRequest ConnectToServerRequest() {
  TNetConnectRequest request;
  // Hosts whose keys the user accepted when scanning them over SSH are known to sshfs too.
  const std::string known = TPath::GetAppDataPath() + "/known_hosts";
  // Without a readable file the field keeps its default, so the request never names a file that
  // cannot be opened.
  if (::access(known.c_str(), R_OK) == 0) request.KnownHostsFile = known;
  return request;
}

} // namespace

void ConnectToServer(TMainForm& pForm) {
  TKivNetConnectionDialog dialog(&pForm);
  dialog.RequestTemplate = ConnectToServerRequest();
  if (!dialog.Execute()) return;
  // Made on first need and then reused, so one holder per window collects the connections. The
  // connection is stored before the scan starts, and a persistent one skips this block but is
  // scanned all the same.
  if (!dialog.Options().Contains(TKivConnectionFlag::cdPersist)) {
    auto* transient = pForm.findChild<TTransientConnections*>("TransientConnections", Qt::FindDirectChildrenOnly);
    if (!transient) transient = new TTransientConnections(&pForm);
    transient->Add(dialog.Connection());
  }
  pForm.ScanPaths({dialog.ConnectedMountPoint()});
}

void AddNetworkCommands(TMainForm& pForm) {
  QPointer<TMainForm> form(&pForm);
  pForm.AddCommand("ConnectNetworkDriveAction", "Connect to &server...",
                   "Connect a shared folder of another computer (smb://, sftp://, ftp://, dav://) as a folder of this "
                   "system and scan it.",
                   QKeySequence(), [form] {
                     // QPointer turns null once the window is destroyed, so a late call of the
                     // command does nothing.
                     if (form) ConnectToServer(*form);
                   });
}

} // namespace kiv
