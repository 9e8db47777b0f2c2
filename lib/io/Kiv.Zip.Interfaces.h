// A ZIP file seen as a folder: a path may run through a ".zip" file ("/a/b.zip/inner/f.txt") and
// name an entry of it. The functions here split such paths; IKivZipFile is what an archive
// implementation offers once registered.
#pragma once

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Core.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv {

// {FEEAF071-E4C2-441B-B34A-9DEF1C464534}
class IKivZipFile : public virtual IDisposable {
public:
  // The content of the entry ("inner/f.txt", "/" delimiters); nullptr when there is none.
  virtual std::unique_ptr<TStream> OpenStream(std::string_view pEntryPath) = 0;
  virtual void AddFile(std::string_view pFilePath, std::string_view pEntryName) = 0;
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
