#include "lib/core/Kiv.ProductInfo.Links.h"

#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.StringUtils.h"

#include <atomic>
#include <mutex>

namespace kiv {

namespace {
std::mutex gLinksLock;
std::string gGermanKB; // settings, empty until the options name the sites
std::string gOtherKB;
std::atomic<int32_t> gArticleNumber{0};
} // namespace

std::string KivKnowledgeBaseURL() {
  bool german = TextStartsWith(TLocalization::GetCurrentLanguage(), "de");
  std::lock_guard g(gLinksLock);
  return german ? gGermanKB : gOtherKB;
}

void SetKivKnowledgeBaseURLs(std::string pGerman, std::string pOther) {
  std::lock_guard g(gLinksLock);
  gGermanKB = std::move(pGerman);
  gOtherKB = std::move(pOther);
}

int32_t GetArticleNumber() { return gArticleNumber.load(); }
void SetArticleNumber(int32_t pNumber) { gArticleNumber.store(pNumber); }

} // namespace kiv
