// The redirect of an OAuth 2 sign-in in the user's browser back to this program: a listener on
// 127.0.0.1 only (never another interface) that takes one request to its address, checks its
// "state", answers the browser with a short page and hands over the code. The listener lives as
// long as the object; one sign-in per object.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kiv {

class TOAuth2LoopbackReceiver {
public:
  // Listens at once on a free port (pPort 0) or the given one; EOSError when it cannot.
  explicit TOAuth2LoopbackReceiver(uint16_t pPort = 0);
  ~TOAuth2LoopbackReceiver();
  TOAuth2LoopbackReceiver(const TOAuth2LoopbackReceiver&) = delete;
  TOAuth2LoopbackReceiver& operator=(const TOAuth2LoopbackReceiver&) = delete;

  // "http://127.0.0.1:<port>/".
  std::string RedirectURI() const;
  uint16_t Port() const { return fPort; }

  struct TResult {
    std::string Code;
    // The "error" and "error_description" of a refused sign-in.
    std::string Error;
    bool Cancelled = false;
  };
  // Waits for the browser until pTimeout passes or pCancelled answers true (asked about every
  // 200 ms). A request whose state differs is answered and ignored.
  TResult WaitForCode(const std::string& pState, std::chrono::milliseconds pTimeout,
                      const std::function<bool()>& pCancelled = {});

private:
  int fSocket = -1;
  uint16_t fPort = 0;
};

} // namespace kiv
