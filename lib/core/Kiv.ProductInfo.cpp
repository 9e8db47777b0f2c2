#include "Kiv.ProductInfo.h"

#include "Kiv.Resources.h"
#include "Kiv.StringUtils.h"
#include "Kiv.Version.h"

#include <mutex>

namespace kiv {

namespace {
struct TProductState {
  std::mutex lock;
  std::string name;
  std::string edition;
  std::function<std::string()> version;
};
TProductState& State() {
  static auto* s = new TProductState; // asked for by the debug log's closing line at exit
  return *s;
}
} // namespace

std::string TProductInfo::ProductName(bool pWithEdition) {
  auto& s = State();
  std::string name, edition;
  {
    std::lock_guard g(s.lock);
    name = s.name;
    edition = s.edition;
  }
  if (name.empty()) name = GetApplicationTitle();
  if (pWithEdition) name += " " + edition;
  return Trim(name);
}

void TProductInfo::SetProductName(std::string pName) {
  std::lock_guard g(State().lock);
  State().name = std::move(pName);
}

void TProductInfo::SetEdition(std::string pEdition) {
  std::lock_guard g(State().lock);
  State().edition = std::move(pEdition);
}

std::string TProductInfo::Bitness() { return sizeof(void*) == 8 ? "64 Bit Edition" : "32 Bit Edition"; }

std::string TProductInfo::GetFileVersion() {
  std::function<std::string()> provider;
  {
    std::lock_guard g(State().lock);
    provider = State().version;
  }
  return provider ? provider() : TVersion::GetProgramVersionInfo().FileVersion;
}

void TProductInfo::SetFileVersionProvider(std::function<std::string()> pProvider) {
  std::lock_guard g(State().lock);
  State().version = std::move(pProvider);
}

} // namespace kiv
