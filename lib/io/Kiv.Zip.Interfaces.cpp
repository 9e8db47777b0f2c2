/*
 * Splits paths that run through a ".zip" file, tests whether such a file really is an archive, and
 * keeps the factories that make archive objects. The path functions rest on GetZipFilePath, which
 * finds the part up to the ZIP file; the registry is one map behind one mutex.
 */
#include "lib/io/Kiv.Zip.Interfaces.h"

#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

// An end-of-central-directory record within the last 64 KiB of the file.
bool IsZipArchive(const std::string& pPath) {
  FILE* f = std::fopen(pPath.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> tail;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    // The record has 22 fixed bytes and a comment of at most 65535, so one that ends the file
    // starts within this tail.
    long take = std::min<long>(size, 65535 + 22);
    if (size >= 22 && std::fseek(f, size - take, SEEK_SET) == 0) {
      tail.resize(static_cast<size_t>(take));
      if (std::fread(tail.data(), 1, tail.size(), f) != tail.size()) tail.clear();
    }
  }
  std::fclose(f);
  // Backwards from the last place where 22 bytes fit; a tail of 22 bytes tests just i = 0, a
  // shorter or emptied one nothing.
  for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;)
    if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) return true;
  return false;
}

std::mutex gRegistryLock;
std::map<std::string, TKivZipFileRegistry::TFactory, std::less<>>& Registry() {
  static std::map<std::string, TKivZipFileRegistry::TFactory, std::less<>> registry;
  return registry;
}

} // namespace

void TKivZipFileRegistry::Register(TFactory pFactory, std::string_view pName) {
  std::lock_guard lock(gRegistryLock);
  if (pFactory)
    Registry()[std::string(pName)] = std::move(pFactory);
  else
    Registry().erase(std::string(pName));
}

bool TKivZipFileRegistry::IsRegistered(std::string_view pName) {
  std::lock_guard lock(gRegistryLock);
  return Registry().find(pName) != Registry().end();
}

Ref<IKivZipFile> TKivZipFileRegistry::ResolveZipFile(std::string_view pName, const std::string& pZipFilePath) {
  TFactory factory;
  {
    std::lock_guard lock(gRegistryLock);
    auto it = Registry().find(pName);
    if (it == Registry().end()) return nullptr;
    // Copied so that the factory runs without the lock: it may use the registry itself, and
    // replacing it meanwhile does not destroy the one running.
    factory = it->second;
  }
  return factory(pZipFilePath);
}

std::string GetZipFilePath(std::string_view pPath) { return TPath::GetContainerBasePath(pPath, ".zip"); }

bool IsZipFilePath(std::string_view pPath) {
  std::string zip = GetZipFilePath(pPath);
  // The file is opened and read last, after the tests of its name and kind have passed.
  return !zip.empty() && TFile::HasExtension(zip, ".zip") && !FolderExists(zip) && IsNativeLookupPath(zip) &&
         TFile::Exists(zip) && IsZipArchive(zip);
}

// "/a/b.zip/inner/f.txt" gives "inner/f.txt". Without a ZIP file in it the whole path comes back,
// less one leading delimiter.
std::string GetPathInZipFile(std::string_view pPath) {
  std::string zip = GetZipFilePath(pPath);
  std::string rest(pPath);
  if (!zip.empty() && rest.size() >= zip.size() &&
      (TPathUtils::IsWindowsForm(zip) ? SameText(rest.substr(0, zip.size()), zip) : rest.compare(0, zip.size(), zip) == 0))
    rest.erase(0, zip.size());
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  return rest;
}

std::string IncludeTrailingSlash(std::string_view pPath) {
  if (!pPath.empty() && (pPath.back() == '/' || pPath.back() == '\\')) return std::string(pPath);
  return std::string(pPath) + "/";
}

// A path that ends in a delimiter gives an empty name.
std::string ExtractZipEntryName(std::string_view pPath) {
  size_t p = pPath.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? pPath : pPath.substr(p + 1));
}

std::string ExtractZipFolderName(std::string_view pPath) {
  std::string path(pPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  // Otherwise ExtractZipEntryName would find nothing after the last delimiter.
  if (!path.empty() && path.back() == '/') path.pop_back();
  return ExtractZipEntryName(path) + "/";
}

} // namespace kiv
