// Where the directory-service listings (users and groups of a domain) get their server, its
// protection and their sign-in: the program's options, the bind user's password from the
// credential store.
#pragma once

#include <string>

namespace kiv {

class TGlobalOptions;

// The key of the bind user's password in the options' user logins: user, protocol and any host.
std::string DirectoryLoginKey(const std::string& pBindUser);

// The directory search asks the program's options on every search from now on.
void RegisterDirectorySettingsSource();

} // namespace kiv
