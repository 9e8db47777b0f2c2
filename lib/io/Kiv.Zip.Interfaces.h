// A ZIP file seen as a folder: a path may run through a ".zip" file ("/a/b.zip/inner/f.txt") and
// name an entry of it. The functions here split such paths; IKivZipFile is what an archive
// implementation offers once registered.
#pragma once

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Core.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv {

// {FEEAF071-E4C2-441B-B34A-9DEF1C464534}
class TZipDirectory;

// The archive of one ZIP file. Dispose drops what was read (and saves a changed archive), so that
// the next call reads the file again.
class IKivZipFile : public virtual IDisposable {
public:
  // The content of the entry ("inner/f.txt", "/" delimiters); nullptr when there is none.
  virtual std::unique_ptr<TStream> OpenStream(std::string_view pEntryPath) = 0;
  virtual void AddFile(std::string_view pFilePath, std::string_view pEntryName) = 0;
  // The entries as a tree, read once and kept until the archive is disposed or changed; EOSError
  // 13 for a damaged archive. Safe to call from several threads.
  virtual std::shared_ptr<const TZipDirectory> GetDirectory() = 0;
  // A folder entry for each level of pParent/pName the archive lacks.
  virtual void AddFolder(std::string_view pName, std::string_view pParent) = 0;
  // The entry; a folder ("docs/") with everything below it.
  virtual void Delete(std::string_view pEntryPath) = 0;
  // The entry (a folder with everything below it) under a new last name in its folder.
  virtual void Rename(std::string_view pEntryPath, std::string_view pNewName) = 0;
  // The entries matching pMask (all when empty) with their folders below pTargetFolder; nothing
  // is written when an entry could leave it.
  virtual void Extract(std::string_view pTargetFolder, std::string_view pMask = {}) = 0;
  // One file entry into pLocalFile (written beside it and renamed, never executable); EOSError 2
  // without the entry, 13 for a name or link that could leave a folder.
  virtual void ExtractEntry(std::string_view pEntryPath, std::string_view pLocalFile) = 0;
};

// The archive implementations, made for one ZIP file path each: the default one (empty name) and
// named ones. Registering under a name again replaces the earlier one; nullptr removes it.
class TKivZipFileRegistry {
public:
  TKivZipFileRegistry() = delete;
  using TFactory = std::function<Ref<IKivZipFile>(const std::string& pZipFilePath)>;
  static void Register(TFactory pFactory, std::string_view pName = {});
  static bool IsRegistered(std::string_view pName = {});
  // nullptr when nothing is registered under the name.
  static Ref<IKivZipFile> ResolveZipFile(std::string_view pName, const std::string& pZipFilePath);
};

// The ZIP file of the path is a file with the extension ".zip" (not a folder of that name) that
// holds an end-of-central-directory record.
bool IsZipFilePath(std::string_view pPath);
// The path up to and including the ".zip" file; empty when there is none.
std::string GetZipFilePath(std::string_view pPath);
// The rest after the ZIP file, with "/" delimiters and without a leading one.
std::string GetPathInZipFile(std::string_view pPath);
std::string IncludeTrailingSlash(std::string_view pPath);
std::string ExtractZipEntryName(std::string_view pPath);
// "a/b/c/" -> "c/".
std::string ExtractZipFolderName(std::string_view pPath);

} // namespace kiv
