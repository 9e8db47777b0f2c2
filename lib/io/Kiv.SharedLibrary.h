// Libraries the program reaches for only in some of its work are loaded on first use: linked,
// each costs every start of the program the loading of itself and of all it links to.
#pragma once

#include <initializer_list>
#include <string>

namespace kiv {

struct TEntryPoint {
  void** Slot;
  const char* Name;
};

template <class TFunction>
TEntryPoint EntryPoint(TFunction*& pSlot, const char* pName) {
  return {reinterpret_cast<void**>(&pSlot), pName};
}

// Loads the library for the life of the process and fills each slot with the entry point of
// its name; the reason when the library or an entry point is missing, else empty.
std::string LoadEntryPoints(const char* pLibrary, std::initializer_list<TEntryPoint> pEntries);

} // namespace kiv
