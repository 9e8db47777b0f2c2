// What the engine's tests share: an operation run to its end on the test's (main) thread, and
// the objects and options it is given.
#pragma once

#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.HashUtils.h"
#include "lib/core/Kiv.MainThread.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace kiv::fileops_test {

using T = TFileOperationType;
using C = TFileCollisionBehavior;

// The summary line formats sizes with the product options, which live for the whole binary.
inline void EnsureProductOptions() {
  static Ref<TKIVVedoZaredGlobalOptions> options;
  if (TKivGlobalOptions::Instance()) return;
  options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
}

inline std::string ReadText(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0;
}

struct TResult {
  THierarchicalObjects Affected, Skipped, Errors;
  bool Cancelled = false;
  bool Finished = false;
};

// Runs the operation to its end, answering its questions on this (the main) thread.
inline TResult RunOperation(const THierarchicalObjects& pSources, const TFileOperationOptions& pOptions) {
  auto result = std::make_shared<TResult>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  Ref<TFileOperationWorkItem> driver =
      TFileOperation::Execute(pSources, pOptions,
                              [result, done](const TFileOperationOptions&, const THierarchicalObjects& pAffected,
                                             const THierarchicalObjects& pSkipped, const THierarchicalObjects& pErrors,
                                             bool pCancelled) {
                                result->Affected = pAffected;
                                result->Skipped = pSkipped;
                                result->Errors = pErrors;
                                result->Cancelled = pCancelled;
                                result->Finished = true;
                                done->store(true);
                              });
  if (!driver) {
    // A refusal before anything was queued is told on the main thread too.
    TMainThreadQueue::CheckSynchronize();
    return *result;
  }
  EXPECT_TRUE(TMainThreadQueue::PumpUntil(
      [&] { return done->load() || IsFinalStatus(driver->GetStatus()); }, std::chrono::minutes(2)));
  driver->WaitFor(std::chrono::minutes(1));
  TMainThreadQueue::CheckSynchronize();
  return *result;
}

inline Ref<IHierarchicalObject> FileObject(const std::string& pPath) { return TFileOperation::CreatePathObject(pPath, nullptr, false); }
inline Ref<IHierarchicalObject> FolderObject(const std::string& pPath) { return TFileOperation::CreatePathObject(pPath, nullptr, true); }

inline TFileOperationOptions Options(T pType, const std::string& pDestination, C pCollision = C::KeepExisting,
                              TFileOperationFlags pFlags = {}, int32_t pLevel = -1) {
  TFileOperationOptions o;
  o.Create(pDestination, pType, pFlags, pCollision, pLevel);
  return o;
}

inline std::string Errors(const TResult& pResult) {
  std::string text;
  for (const auto& e : pResult.Errors) text += e->GetFullPath() + "; ";
  return text;
}

// One entry of a tree as lstat sees it, with the SHA-256 of a file's bytes or a link's target.
struct TManifestEntry {
  char Type = '?';
  int64_t Size = 0;
  std::string Hash;
  nlink_t Links = 0;
  bool operator==(const TManifestEntry&) const = default;
};

// Every entry below pRoot (links not followed), by its path below pRoot.
inline std::map<std::string, TManifestEntry> Manifest(const std::string& pRoot) {
  namespace fs = std::filesystem;
  std::map<std::string, TManifestEntry> manifest;
  std::error_code error;
  for (fs::recursive_directory_iterator it(pRoot, error), end; !error && it != end; it.increment(error)) {
    const std::string path = it->path().string();
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    TManifestEntry entry;
    entry.Links = st.st_nlink;
    if (S_ISREG(st.st_mode)) {
      entry.Type = 'f';
      entry.Size = st.st_size;
      entry.Hash = TSHA256::Calculate(path, false);
    } else if (S_ISDIR(st.st_mode)) {
      entry.Type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      entry.Type = 'l';
      entry.Hash = fs::read_symlink(path).string();
    }
    manifest[fs::relative(it->path(), pRoot).string()] = entry;
  }
  return manifest;
}

// How often each content occurs among the files of the manifests.
inline std::map<std::string, int> Contents(std::initializer_list<std::map<std::string, TManifestEntry>> pManifests) {
  std::map<std::string, int> counts;
  for (const auto& manifest : pManifests)
    for (const auto& [path, entry] : manifest)
      if (entry.Type == 'f') ++counts[entry.Hash];
  return counts;
}

} // namespace kiv::fileops_test
