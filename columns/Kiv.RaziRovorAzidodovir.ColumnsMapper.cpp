/*
 * Pairs key texts with small numbers in a dictionary keyed by number, so finding a text means
 * scanning the entries. Lookups share the lock; numbering a new key and replacing the contents
 * take it exclusively.
 */
#include "columns/Kiv.RaziRovorAzidodovir.ColumnsMapper.h"

#include <algorithm>

#include "lib/core/Kiv.RTTIUtils.h"
#include "model/Kiv.SizeData.h"
#include "lib/core/Kiv.StringUtils.h"

namespace kiv {

std::string TColumnsMapper::GetKey(int32_t pId) {
  std::shared_lock guard(fLock);
  std::string key;
  TryGetValue(pId, key);
  return key;
}

int32_t TColumnsMapper::GetId(const std::string& pKey) {
  // The scan and the Add run under one exclusive lock, so two threads asking for the same new text
  // get the same number.
  std::unique_lock guard(fLock);
  // One past the highest number rather than the count: a stored numbering with gaps would
  // otherwise hand out a number that is taken.
  int32_t next = 0;
  for (const auto& [id, key] : fDictionary) {
    if (SameText(key, pKey)) return id;
    next = std::max(next, id + 1);
  }
  Add(next, pKey);
  return next;
}

bool TColumnsMapper::TryGetId(const std::string& pKey, int32_t& pId) {
  std::shared_lock guard(fLock);
  for (const auto& [id, key] : fDictionary)
    if (SameText(key, pKey)) {
      pId = id;
      return true;
    }
  return false;
}

void TColumnsMapper::Assign(TColumnsMapper& pSource) {
  if (&pSource == this) return;
  // Both locks are taken together with deadlock avoidance, so two mappers assigned to each other
  // at once cannot block; the self check above keeps one mutex from being locked twice.
  std::scoped_lock guard(fLock, pSource.fLock);
  Clear();
  for (const auto& [id, key] : pSource.fDictionary) AddOrSetValue(id, key);
}

namespace {

TRuntimeValue<Ref<TColumnsMapper>>& Provided() {
  static TRuntimeValue<Ref<TColumnsMapper>> mapper;
  return mapper;
}

} // namespace

void SetCustomColumnsMapperProvider(TCustomColumnsMapperProvider pProvider) {
  Provided().SetProvider(std::move(pProvider));
}

Ref<TColumnsMapper> GetCustomColumnsMapper() { return Provided().Get(nullptr); }

KIV_REGISTER_CLASS(TColumnsMapper, void);

} // namespace kiv
