// Mutations of a text for the tests that feed readers and parsers hostile input: a fixed seed
// gives the same run every time.
#pragma once

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kiv::test {

// One to four edits of pText: a piece inserted (the empty piece stands for a NUL character), a
// run deleted, a byte replaced, a slice repeated, the tail taken from another text of pPool, or
// a piece put in front; the result cut to pMaxLength.
inline std::string MutateText(std::mt19937& pRandom, std::string pText, std::span<const char* const> pPieces,
                              const std::vector<std::string>& pPool, size_t pMaxLength) {
  auto below = [&](size_t pLimit) { return pLimit == 0 ? size_t(0) : size_t(pRandom() % pLimit); };
  int rounds = 1 + static_cast<int>(below(4));
  for (int i = 0; i < rounds; ++i) {
    switch (below(6)) {
    case 0: {
      const char* piece = pPieces[below(pPieces.size())];
      std::string text = piece[0] == '\0' ? std::string(1, '\0') : std::string(piece);
      pText.insert(below(pText.size() + 1), text);
      break;
    }
    case 1:
      if (!pText.empty()) {
        size_t at = below(pText.size());
        pText.erase(at, 1 + below(std::min<size_t>(8, pText.size() - at)));
      }
      break;
    case 2:
      if (!pText.empty()) pText[below(pText.size())] = static_cast<char>(pRandom() & 0xFF);
      break;
    case 3:
      if (!pText.empty()) {
        size_t at = below(pText.size());
        size_t length = 1 + below(std::min<size_t>(16, pText.size() - at));
        pText.insert(below(pText.size() + 1), pText.substr(at, length));
      }
      break;
    case 4: {
      const std::string& other = pPool[below(pPool.size())];
      pText = pText.substr(0, below(pText.size() + 1)) + other.substr(below(other.size() + 1));
      break;
    }
    default: {
      const char* piece = pPieces[below(pPieces.size())];
      if (piece[0] != '\0') pText = piece + pText;
      break;
    }
    }
  }
  return pText.size() > pMaxLength ? pText.substr(0, pMaxLength) : pText;
}

} // namespace kiv::test
