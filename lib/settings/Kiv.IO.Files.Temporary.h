// Temporary files: unique names that are deleted at program exit, or left to the system's
// clean-up at the next restart. Every name is created at once, empty and readable only by the
// user (O_EXCL, 0600), inside a folder of the user's own (0700), so no other user can take the
// name or swap in a link before the caller writes the file.
#pragma once

#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Sets.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "lib/settings/Kiv.Streams.h"

#include <memory>
#include <string>

namespace kiv {

enum class TTemporaryFilesOption : uint8_t { DeleteOnRestart, ForExecution };
using TTemporaryFilesOptions = TSet<TTemporaryFilesOption>;

class TTemporaryFiles {
public:
  // The user's private temporary folder ($TMPDIR/kiv-<uid>/) with a trailing delimiter.
  static std::string GetSysTempPath();
  // A new file "kiv_<thread><tick><random><extension>". DeleteOnRestart leaves it to the
  // restart clean-up instead of the exit list; ForExecution puts it in the program's
  // application-data folder.
  static std::string Get(const std::string& pExtension, TTemporaryFilesOptions pOptions = {});
  static std::string Get(TFileFilter pFileType, TTemporaryFilesOptions pOptions = {});
  // "<prefix>.<extension>" made unique, in the temporary folder or in a new unique sub-folder
  // of it; both go on the exit list.
  static std::string Get(TFileFilter pFileType, const std::string& pFileNamePrefix, bool pUseUniqueFolder);
  // Puts a file or folder made elsewhere on the exit list.
  static void DeleteAtExit(const std::string& pPath);
  // Deletes the files and folders on the exit list, in the order they were added; runs by
  // itself at program exit.
  static void DeleteExitList();
};

// One temporary file, deleted when the object is disposed; its content can be read and
// written through the object.
class TTemporaryFile : public TDisposableObject, public virtual ITemporaryFile {
public:
  explicit TTemporaryFile(std::string pFilePath) : fFilePath(std::move(pFilePath)) {}
  static Ref<ITemporaryFile> Construct(const std::string& pExtension);

  void Dispose() override;
  std::string GetTemporaryFilePath() override { return fFilePath; }
  const std::string& GetPath() const noexcept { return fFilePath; }

  // The stream operations open the file for reading and writing on first use; the file must
  // exist (EFOpenError otherwise).
  size_t Read(void* pBuffer, size_t pCount) { return Stream().Read(pBuffer, pCount); }
  size_t Write(const void* pBuffer, size_t pCount) { return Stream().Write(pBuffer, pCount); }
  int64_t Seek(int64_t pOffset, TSeekOrigin pOrigin) { return Stream().Seek(pOffset, pOrigin); }
  void SetSize(int64_t pSize) { Stream().SetSize(pSize); }
  int64_t GetSize() { return Stream().GetSize(); }
  void Commit() { Stream().Flush(); }

private:
  TKivFileStream& Stream();
  std::string fFilePath;
  bool fDisposed = false;
  std::unique_ptr<TKivFileStream> fStream;
};

} // namespace kiv
