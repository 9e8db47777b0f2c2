// Scan files of ncdu and gdu (their JSON export, major version 1): read as a loaded scan root,
// streamed through a SAX parser, and written from a scan tree for those tools to open.
//
// Files come from outside: strings are capped, folders are kept on a stack of the reader's own
// (no recursion), sizes are checked for overflow, and every refusal names the byte offset.
#pragma once

#include "model/Vastmere.Interfaces.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// What a reader accepts at most.
struct TNcduLimits {
  // One string (a name or a value); a name longer than the longest path is no file name.
  size_t MaxStringBytes = 64 * 1024;
  // What the paths of all folders may add up to beyond the bytes of the file itself: a deep
  // chain of short names costs the exports quadratic room.
  uint64_t MaxUnwrittenPathBytes = 256ull << 20;
};

// Whether pPath names a file of this format by its name (".json", any case).
bool IsNcduScanFileName(std::string_view pPath);

class TNcduJsonReader {
public:
  // The root read from pFileName, added to pRoots, under a progress display the user may cancel;
  // none with the reason in pErrorMessage (empty when the user cancelled).
  static Ref<IHierarchicalRoot> ReadRoot(const Ref<IScanRoots>& pRoots, const std::string& pFileName,
                                         std::string& pErrorMessage, const TNcduLimits& pLimits = {});
  // Reads the file as the hidden source of a comparison and has pTarget compare itself with it,
  // as with a saved scan: a file of another path only when the user agrees. False with the reason
  // (none when the user cancelled the reading).
  static bool CompareWithFile(const std::string& pFileName, const Ref<IScanRoots>& pRoots,
                              const Ref<IHierarchicalRoot>& pTarget, std::string& pErrorMessage);
  // The same from bytes in memory (the fuzzer's entry); pName stands for the file in messages.
  static Ref<IHierarchicalRoot> ReadRootFromText(const Ref<IScanRoots>& pRoots, std::string_view pText,
                                                 const std::string& pName, std::string& pErrorMessage,
                                                 const TNcduLimits& pLimits = {});
};

class TNcduJsonWriter {
public:
  // Writes the tree below pStart to pFileName through a temporary renamed into place; failures
  // raise and leave nothing behind. Large branches are written on pThreads threads in all (0: as
  // many as the processors this thread may use); the bytes are the same whatever their number.
  static void WriteToFile(const Ref<IHierarchicalElement>& pStart, const std::string& pFileName, unsigned pThreads = 0);
};

} // namespace kiv
