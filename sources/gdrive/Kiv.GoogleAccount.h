// The result of a Google sign-in, shared by the Drive source and the sign-in dialog.
#pragma once

#include <string>

namespace kiv {

struct TGoogleAccount {
  std::string EmailAddress;
  std::string RefreshToken;
  std::string AccessToken;
};

} // namespace kiv
