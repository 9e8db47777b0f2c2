// The tables that join a ribbon layout's numeric command identifiers to the names of the actions
// that serve them. Each table belongs to one layout (its resource name) and registers itself in one
// process-wide list that owns it until the program ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

struct TRibbonMarkupElement {
  std::string Name;
  int32_t ID = 0;
  // String resources of label, label description, tooltip title and tooltip description; -1: none.
  int32_t LabelTitleResourceID = -1;
  int32_t LabelDescriptionResourceID = -1;
  int32_t TooltipTitleResourceID = -1;
  int32_t TooltipDescriptionResourceID = -1;

  TRibbonMarkupElement() = default;
  TRibbonMarkupElement(std::string pName, int32_t pID, int32_t pLabelTitleResourceID = -1,
                       int32_t pLabelDescriptionResourceID = -1, int32_t pTooltipTitleResourceID = -1,
                       int32_t pTooltipDescriptionResourceID = -1);
};

class TRibbonMarkupElementList {
public:
  // Created lists stay registered (and alive) until the program ends.
  static TRibbonMarkupElementList* Create(const std::string& pResourceName);
  // A list of these names and identifiers, in their order, with no string resources.
  static TRibbonMarkupElementList* Create(const std::string& pResourceName,
                                          std::span<const std::pair<const char*, int>> pElements);
  // The registered list of that resource name (letter case ignored), or nullptr.
  static TRibbonMarkupElementList* LookupListByResourceName(const std::string& pResourceName);

  const std::string& ResourceName() const noexcept { return fResourceName; }
  void Add(const TRibbonMarkupElement& pElement) { fItems.push_back(pElement); }
  const std::vector<TRibbonMarkupElement>& Items() const noexcept { return fItems; }
  // The first element of that identifier; false and an empty element when there is none.
  bool TryGetItem(int32_t pID, TRibbonMarkupElement& pElement) const;
  // The first element of that name (letter case ignored); false when there is none.
  bool TryGetItemByName(const std::string& pName, TRibbonMarkupElement& pElement) const;
  // The largest identifier, 0 for an empty list.
  int32_t GetMaxCommandId() const;

private:
  explicit TRibbonMarkupElementList(std::string pResourceName) : fResourceName(std::move(pResourceName)) {}
  std::string fResourceName;
  std::vector<TRibbonMarkupElement> fItems;
};

} // namespace kiv
