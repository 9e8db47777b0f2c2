/*
 * Copies the visibility and order of each column from one medium to another, creating target
 * settings where they are missing. The cached visible order is dropped at the end because it may
 * rest on the old values.
 */
#include "columns/Kiv.ViewTypes.Columns.Media.h"

#include <algorithm>

namespace kiv {

void CopyColumnChoice(const Ref<IViewTypeColumns>& pColumns, TMediaType pFrom, TMediaType pTo, bool pMissingOnly) {
  if (!pColumns || pFrom == pTo) return;
  Ref<IEnumerator<Ref<IColumn>>> all = pColumns->GetEnumerator();
  while (all && all->MoveNext()) {
    Ref<IColumnInfoCollection> settings = all->GetCurrent()->GetMedia();
    Ref<IColumnSettings> source, target;
    if (!settings || !settings->TryGetValue(pFrom, source)) continue;
    if (settings->TryGetValue(pTo, target)) {
      if (pMissingOnly) continue;
    } else {
      settings->AddDefault(pTo);
      if (!settings->TryGetValue(pTo, target)) continue;
      // A new medium's width follows the source's, as characters of about 7 pixels on text.
      auto inCharacters = [](TMediaType pMedia) { return pMedia == TMediaType::cmText || pMedia == TMediaType::cmCSV; };
      const int32_t width = source->GetWidth();
      // Rounded up, at least 6: 100 pixels give 106 / 7 = 15 characters, 30 pixels give 5 and so
      // 6. From characters to pixels the default width stays.
      if (inCharacters(pTo) && !inCharacters(pFrom)) target->SetWidth(std::max(6, (width + 6) / 7));
      else if (inCharacters(pTo) == inCharacters(pFrom)) target->SetWidth(width);
    }
    target->SetVisible(source->GetVisible());
    target->SetOrder(source->GetOrder());
  }
  pColumns->ResetVisibleOrder();
}

} // namespace kiv
