// The prompt for a new file owner: the accounts of this system (and of its domain) in a box that
// also takes a typed name.
#pragma once

#include <string>

namespace kiv {

class TQueryOwner {
public:
  TQueryOwner() = delete;
  // The account chosen or typed, without surrounding blanks; empty when cancelled, when nothing
  // was entered, or when no window may be shown.
  static std::string PromptForOwner();
};

} // namespace kiv
