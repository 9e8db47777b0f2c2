// The numbering of the statistics columns of file-type groups, extensions and owners: each key
// text gets a small number the first time it is used, kept with the options so that stored column
// sets find their columns again in the next run.
#pragma once

#include "lib/concurrency/Kiv.Generics.Serializable.h"

#include <functional>
#include <shared_mutex>
#include <string>

namespace kiv {

class IColumnsMapper : public virtual IInterface {
public:
  static constexpr TGUID IID{0x35D8F3C3, 0x04C4, 0x49CF, {0x90, 0xE1, 0x07, 0x3D, 0x7F, 0x49, 0xCE, 0x0B}};
  // Empty when the number has no key.
  virtual std::string GetKey(int32_t pId) = 0;
  // The number of the key (letter case ignored); a new key gets one past the highest number.
  virtual int32_t GetId(const std::string& pKey) = 0;
};

// GetKey, GetId and Assign may be called from any thread (sorting and scanning workers ask for
// key texts while the main thread numbers a new column).
class TColumnsMapper : public TSerializableIntStringDictionary, public virtual IColumnsMapper {
public:
  TColumnsMapper() : TSerializableIntStringDictionary(false) {}

  std::string GetKey(int32_t pId) override;
  int32_t GetId(const std::string& pKey) override;
  // The number of the key (letter case ignored) without numbering a new one.
  bool TryGetId(const std::string& pKey, int32_t& pId);
  // Cleared, then every entry of pSource.
  void Assign(TColumnsMapper& pSource);

  std::string ClassName() const override { return "TColumnsMapper"; }

private:
  std::shared_mutex fLock;
};

// The product options hold the mapper whose numbers stored column sets use; they install it here at
// start-up, since they live above the column model. None until then.
using TCustomColumnsMapperProvider = std::function<Ref<TColumnsMapper>()>;
void SetCustomColumnsMapperProvider(TCustomColumnsMapperProvider pProvider);
Ref<TColumnsMapper> GetCustomColumnsMapper();

} // namespace kiv
