/*
 * Receives the browser's redirect at the end of a sign-in on a loopback TCP socket. The
 * constructor binds and listens, so RedirectURI holds a usable port before the browser is sent
 * off. WaitForCode then accepts connections one by one, parses the request line with QueryOf, and
 * replies through Answer until a request carries the expected state or the wait ends.
 */
#include "sources/cloud/Kiv.OAuth2.LoopbackReceiver.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Net.URL.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv {

namespace {

// Splits the part after the question mark at each ampersand. A name without an equals sign gets an
// empty value, and of duplicate names the last one wins.
std::map<std::string, std::string> QueryOf(const std::string& pTarget) {
  std::map<std::string, std::string> values;
  const size_t question = pTarget.find('?');
  if (question == std::string::npos) return values;
  std::string query = pTarget.substr(question + 1);
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    size_t equals = pair.find('=');
    std::string name = pair.substr(0, equals), value = equals == std::string::npos ? "" : pair.substr(equals + 1);
    // Done before Decode, so that a plus which appears only by decoding stays a plus.
    for (char& c : value) c = c == '+' ? ' ' : c;
    values[TURL::Decode(name)] = TURL::Decode(value);
    // Past the last pair, start becomes size + 1 and ends the loop.
    start = end + 1;
  }
  return values;
}

// MSG_NOSIGNAL keeps a browser that has already hung up from ending the process with SIGPIPE. The
// page is a courtesy, so the result of send is ignored.
void Answer(int pClient, const std::string& pText) {
  const std::string body = "<!DOCTYPE html><html><body><p>" + pText + "</p></body></html>";
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  (void)!send(pClient, response.data(), response.size(), MSG_NOSIGNAL);
}

} // namespace

TOAuth2LoopbackReceiver::TOAuth2LoopbackReceiver(uint16_t pPort) {
  fSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fSocket < 0) throw EOSError::CreateWithMessage(std::strerror(errno), 1);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(pPort);
  socklen_t length = sizeof address;
  // getsockname overwrites the address with the bound one; with pPort 0 this is how the port
  // chosen by the system becomes known.
  if (bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fSocket, 4) != 0 ||
      getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // errno is saved because close may change it. The socket is closed here since the destructor
    // does not run for a constructor that throws.
    const int error = errno;
    close(fSocket);
    fSocket = -1;
    throw EOSError::CreateWithMessage("The sign-in's answer cannot be received: " + std::string(std::strerror(error)),
                                      1);
  }
  fPort = ntohs(address.sin_port);
}

TOAuth2LoopbackReceiver::~TOAuth2LoopbackReceiver() {
  if (fSocket >= 0) close(fSocket);
}

std::string TOAuth2LoopbackReceiver::RedirectURI() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/"; }

// Time-out and cancellation both return Cancelled with empty texts. pState must not be empty,
// because a request without a state reads as an empty one.
TOAuth2LoopbackReceiver::TResult TOAuth2LoopbackReceiver::WaitForCode(const std::string& pState,
                                                                      std::chrono::milliseconds pTimeout,
                                                                      const std::function<bool()>& pCancelled) {
  const auto end = std::chrono::steady_clock::now() + pTimeout;
  for (;;) {
    if (pCancelled && pCancelled()) return {{}, {}, true};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {{}, {}, true};
    pollfd wait{fSocket, POLLIN, 0};
    // Waits in slices: with 5000 ms left it polls for 200, with 120 left for 120. An interrupted
    // poll also comes back to the checks above.
    if (poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), 200))) <= 0) continue;
    const int client = accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The request line is all that is read: "GET /?code=...&state=... HTTP/1.1".
    std::string request;
    char buffer[4096];
    pollfd readable{client, POLLIN, 0};
    // The line may arrive in pieces, so reading goes on until its end, a closed connection, 2
    // seconds of silence or the size limit.
    while (request.find("\r\n") == std::string::npos && request.size() < 65536 && poll(&readable, 1, 2000) > 0) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    const size_t space = request.find(' ');
    const size_t space2 = space == std::string::npos ? space : request.find(' ', space + 1);
    // For "GET /?code=A&state=B HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
    // characters from 4. A malformed line gives an empty target and fails the state check.
    const std::string target = space2 == std::string::npos ? std::string() : request.substr(space + 1, space2 - space - 1);
    std::map<std::string, std::string> query = QueryOf(target);
    // Browsers also ask for things like an icon; such a request has no state and must not end the
    // wait.
    if (query["state"] != pState) {
      Answer(client, "This answer does not belong to the sign-in in progress.");
      close(client);
      continue;
    }
    TResult result;
    result.Code = query["code"];
    if (result.Code.empty()) result.Error = query["error"] + ": " + query["error_description"];
    Answer(client, result.Code.empty() ? "The sign-in failed. You can close this window."
                                       : "The sign-in is complete. You can close this window.");
    close(client);
    return result;
  }
}

} // namespace kiv
