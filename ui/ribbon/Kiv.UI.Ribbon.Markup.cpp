/*
 * Keeps the process-wide registry of ribbon command tables and answers lookups in them. Create
 * puts a new list into the registry and hands back a plain pointer, which its caller fills; a
 * ribbon later finds the list by resource name and asks it for elements by identifier or name. A
 * mutex guards the registry, not the contents of a list.
 */
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"

#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>

#include <memory>
#include <mutex>

namespace kiv {

namespace {

struct TRegistry {
  std::mutex Lock;
  // Held by pointer, so the addresses handed out stay valid when the vector grows.
  std::vector<std::unique_ptr<TRibbonMarkupElementList>> Lists;
};

// Never destroyed: tables are read by windows until the very end of the program.
TRegistry& Registry() {
  static auto* registry = new TRegistry;
  return *registry;
}

} // namespace

TRibbonMarkupElement::TRibbonMarkupElement(std::string pName, int32_t pID, int32_t pLabelTitleResourceID,
                                           int32_t pLabelDescriptionResourceID, int32_t pTooltipTitleResourceID,
                                           int32_t pTooltipDescriptionResourceID)
    : Name(std::move(pName)), ID(pID), LabelTitleResourceID(pLabelTitleResourceID),
      LabelDescriptionResourceID(pLabelDescriptionResourceID), TooltipTitleResourceID(pTooltipTitleResourceID),
      TooltipDescriptionResourceID(pTooltipDescriptionResourceID) {}

TRibbonMarkupElementList* TRibbonMarkupElementList::Create(const std::string& pResourceName) {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  // The constructor is private, which rules out std::make_unique here.
  registry.Lists.push_back(std::unique_ptr<TRibbonMarkupElementList>(new TRibbonMarkupElementList(pResourceName)));
  return registry.Lists.back().get();
}

TRibbonMarkupElementList* TRibbonMarkupElementList::Create(const std::string& pResourceName,
                                                           std::span<const std::pair<const char*, int>> pElements) {
  TRibbonMarkupElementList* list = Create(pResourceName);
  for (const auto& [name, id] : pElements) list->Add(TRibbonMarkupElement(name, id));
  return list;
}

TRibbonMarkupElementList* TRibbonMarkupElementList::LookupListByResourceName(const std::string& pResourceName) {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  // Create accepts a name twice; the list registered first is the one found.
  for (const auto& list : registry.Lists)
    if (SameText(list->fResourceName, pResourceName)) return list.get();
  return nullptr;
}

bool TRibbonMarkupElementList::TryGetItem(int32_t pID, TRibbonMarkupElement& pElement) const {
  for (const TRibbonMarkupElement& e : fItems)
    if (e.ID == pID) {
      pElement = e;
      return true;
    }
  // The output is overwritten on a miss too, so no earlier value survives in it.
  pElement = TRibbonMarkupElement();
  return false;
}

bool TRibbonMarkupElementList::TryGetItemByName(const std::string& pName, TRibbonMarkupElement& pElement) const {
  for (const TRibbonMarkupElement& e : fItems)
    if (SameText(e.Name, pName)) {
      pElement = e;
      return true;
    }
  pElement = TRibbonMarkupElement();
  return false;
}

int32_t TRibbonMarkupElementList::GetMaxCommandId() const {
  // Starting at 0 also means negative identifiers do not count: 3, 12 and 7 give 12, while -5
  // alone gives 0.
  int32_t result = 0;
  for (const TRibbonMarkupElement& e : fItems) result = std::max(result, e.ID);
  return result;
}

} // namespace kiv
