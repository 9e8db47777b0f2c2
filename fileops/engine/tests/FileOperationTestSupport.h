// What the engine's tests share: an operation run to its end on the test's (main) thread, and
// the objects and options it is given.
#pragma once

#include "Kiv.FileOperations.h"
#include "Kiv.MainThread.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace kiv::fileops_test {

using T = TFileOperationType;
using C = TFileCollisionBehavior;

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

} // namespace kiv::fileops_test
