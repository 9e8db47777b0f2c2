// What the runs' mails to the loopback SMTP server carry.
#pragma once

#include "lib/core/Kiv.Base64.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kiv::runtest {

inline std::string Decoded(const std::string& pBase64) {
  std::string bytes;
  EXPECT_TRUE(Base64Decode(pBase64, bytes));
  return bytes;
}

inline void Replace(std::string& pText, const std::string& pFrom, const std::string& pTo) {
  const size_t at = pText.find(pFrom);
  ASSERT_NE(at, std::string::npos) << pFrom;
  pText.replace(at, pFrom.size(), pTo);
}

// Saved options that send from reports@example.com through the server on loopback at pPort.
inline void PointMailAtServer(std::string& pOptions, int pPort) {
  Replace(pOptions, "<MailFrom/>", "<MailFrom>reports@example.com</MailFrom>");
  Replace(pOptions, "<ServerAddress/>", "<ServerAddress>127.0.0.1</ServerAddress>");
  Replace(pOptions, "<ServerPort>25</ServerPort>", "<ServerPort>" + std::to_string(pPort) + "</ServerPort>");
}

// name -> content of the attachments of a received mail.
inline std::map<std::string, std::string> Attachments(const std::multimap<std::string, std::string>& pMail) {
  std::map<std::string, std::string> out;
  auto [from, to] = pMail.equal_range("attachment");
  for (auto it = from; it != to; ++it) {
    // "name type content": the name may hold blanks.
    const std::string& line = it->second;
    const size_t content = line.rfind(' ');
    const size_t type = content == std::string::npos ? std::string::npos : line.rfind(' ', content - 1);
    if (type == std::string::npos) continue;
    out[line.substr(0, type)] = Decoded(line.substr(content + 1));
  }
  return out;
}

} // namespace kiv::runtest
