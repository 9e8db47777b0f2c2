// Connecting to a server as the file managers' "Connect to server" does: an address (smb://,
// sftp://, ftp://, dav(s)://, ...) is mounted through gio and gvfs where a desktop session runs
// them, else through mount.cifs or sshfs where installed, and the connection is a local folder
// that a scan reads. Every tool runs from an argument list; a password reaches it on standard
// input, a pipe or its own prompt, never on a command line or in a log. Callers may run Connect on
// any thread; it blocks until the tool answers or its time is up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

// A server address taken apart. An SMB address's share is the first folder of Path.
struct TNetAddress {
  // Lower case: "smb", "sftp" (also for "ssh"), "ftp", "ftps", "dav", "davs", "afp", "nfs".
  std::string Scheme;
  std::string User;
  std::string Password;
  std::string Domain;
  std::string Host;
  uint16_t Port = 0;
  // "/" and the folders below the server, without a trailing "/"; empty for the server itself.
  std::string Path;

  // The address without its password; with pWithUser the user (and an SMB domain) stay.
  std::string Uri(bool pWithUser = true) const;
  // An SMB address's share, empty for others.
  std::string Share() const;
};

// Parses "smb://[domain;]user@host[:port]/share/folder", the other schemes alike, and the forms
// "\\host\share" and "//host/share" as SMB. False with a message for the user otherwise.
bool ParseNetAddress(const std::string& pText, TNetAddress& pAddress, std::string& pError);

enum class TNetMountRoute : uint8_t { nmrNone, nmrGio, nmrCifs, nmrSshfs };

// The tools this machine offers for mounting; found along the usual folders and PATH.
struct TNetMountTools {
  std::string Gio;
  // Set when gvfs's daemon is installed and a session bus can start it.
  bool Gvfs = false;
  std::string MountCifs;
  std::string Sshfs;
  std::string Fusermount;
  std::string Umount;

  static TNetMountTools Find();
};

struct TNetConnectRequest {
  std::string Address;
  // Override the address's own user, domain and password when set.
  std::string User;
  std::string Domain;
  std::string Password;
  bool ReadOnly = false;
  // nmrNone: the first route the machine offers for the address.
  TNetMountRoute Route = TNetMountRoute::nmrNone;
  // The folder below which sshfs and mount.cifs get their mount points; empty: the runtime folder.
  std::string MountBase;
  // An SSH host's known keys, beside the user's own (the host's key is always checked).
  std::string KnownHostsFile;
  // How long the mount tool may take.
  int32_t TimeoutMs = 60000;
};

struct TNetConnection {
  bool Connected = false;
  TNetMountRoute Route = TNetMountRoute::nmrNone;
  // The local folder of the server's files.
  std::string MountPoint;
  // The address as mounted, without its password.
  std::string Uri;
  // Why it failed, for the user; the tool's own words follow.
  std::string Error;
  bool LoginRefused = false;
};

class TNetConnector {
public:
  TNetConnector() = delete;

  // The route for an address on a machine with these tools; nmrNone with a message otherwise.
  static TNetMountRoute ChooseRoute(const TNetAddress& pAddress, const TNetMountTools& pTools, std::string& pError);
  static TNetConnection Connect(const TNetConnectRequest& pRequest);
  static TNetConnection Connect(const TNetConnectRequest& pRequest, const TNetMountTools& pTools);
  // Unmounts a connection Connect made; false with the tool's words in pError.
  static bool Disconnect(const TNetConnection& pConnection, std::string& pError);
  // The name of the mount point below the base for an address: scheme, user, host, port and path
  // with every character but letters, digits, "." and "-" made "_".
  static std::string MountPointName(const TNetAddress& pAddress);
  // The base folder of the mount points: $XDG_RUNTIME_DIR/vastmere-mounts, else one in the cache.
  static std::string DefaultMountBase();
  static const char* RouteName(TNetMountRoute pRoute);
};

} // namespace kiv
