#include "Kiv.RaziRovorAzidodovir.ColumnsMapper.h"

#include "Kiv.RTTIUtils.h"
#include "Kiv.StringUtils.h"

namespace kiv {

std::string TColumnsMapper::GetKey(int32_t pId) {
  std::shared_lock guard(fLock);
  std::string key;
  TryGetValue(pId, key);
  return key;
}

int32_t TColumnsMapper::GetId(const std::string& pKey) {
  std::unique_lock guard(fLock);
  for (const auto& [id, key] : fDictionary)
    if (SameText(key, pKey)) return id;
  const int32_t id = GetCount();
  Add(id, pKey);
  return id;
}

void TColumnsMapper::Assign(TColumnsMapper& pSource) {
  if (&pSource == this) return;
  std::scoped_lock guard(fLock, pSource.fLock);
  Clear();
  for (const auto& [id, key] : pSource.fDictionary) AddOrSetValue(id, key);
}

KIV_REGISTER_CLASS(TColumnsMapper, void);

} // namespace kiv
