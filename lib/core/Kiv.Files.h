// The file helpers the core's log needs: guarded deletes, sizes, numbered backups and text writes
// that create missing folders. Errors are the program's operating-system errors (EOSError).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kiv {

class TKivFile {
public:
  static constexpr int64_t UnsetSize = std::numeric_limits<int64_t>::min();

  // 0, or the error code instead of raising (2 when the file does not exist). With pForce a
  // refused delete is tried again after giving the owner write permission.
  static uint32_t TryDelete(const std::string& pPath, bool pForce);
  // The size in bytes; a failure raises EOSError, or gives UnsetSize when pRaise is false.
  static int64_t GetSize(const std::string& pPath, bool pRaise);
  // Keeps at most pCount numbered copies "<path without extension>.bak<n><extension>", copy 0
  // being the newest: drops copy pCount-1, moves the gap-free copies k to k+1 from the highest
  // down and copies the file to copy 0. EOSError with code 2 when the file does not exist.
  static void Backup(const std::string& pPath, int pCount);
  // Writes UTF-8 without a byte-order mark, creating missing folders. Appending an empty text does
  // nothing at all; a replaced file is written to a temporary and renamed over the old one.
  static void WriteAllText(const std::string& pPath, std::string_view pText, bool pAppend);
  // Copies over an existing target through a temporary in the target's folder.
  static void CopyFile(const std::string& pSource, const std::string& pTarget);
  // The mkstemp pattern of a temporary in pTarget's folder that later takes its name: short
  // (".vm-XXXXXX"), so that a target whose name is near the limit still gets one.
  static std::string TemporarySiblingPattern(const std::string& pTarget);
  // Creates an empty temporary of that pattern with the mode any new file gets (not the private
  // one of mkstemp) and gives its path. EOSError for the target when none can be made.
  static std::string ReserveTemporarySibling(const std::string& pTarget);
};

class TKivPath {
public:
  static std::string ExtractFullPathWithoutExtension(std::string_view pPath);
  // Control characters replaced; the path's delimiters stay.
  static std::string GetValidFilePath(std::string_view pPath, char pReplacement);
  // Control characters and "/" replaced, for one name inside a path.
  static std::string GetValidFileName(std::string_view pName, char pReplacement);
  // An absolute path with "." and ".." resolved as text; empty stays empty.
  static std::string ExpandFileName(std::string_view pPath);
};

} // namespace kiv
