/*
 * Moves column settings between a column set and a tree control's header, in both directions.
 * Applying reads the settings of the set's default medium and leaves the control's sort as it was
 * when the set brings no usable one; extracting writes the header's state into the settings of the
 * medium asked for. A third path copies the default medium's settings to another medium without a
 * control. They all meet in fColumns and look up a column's settings through one helper, whose
 * null answer means that the column has none on that medium.
 */
#include "presenters/lists/Kiv.Presenter.Lists.ColumnsMapper.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.Net.Mail.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "columns/Kiv.ViewTypes.Columns.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace kiv {

namespace {

TShellColumnId NameColumn() { return TMetaDataHelper::FromViewType(TViewType::vt_Name); }

TVTAlignment AlignmentOf(TAlignment pAlignment) {
  switch (pAlignment) {
  case TAlignment::taRightJustify: return TVTAlignment::taRightJustify;
  case TAlignment::taCenter: return TVTAlignment::taCenter;
  default: return TVTAlignment::taLeftJustify;
  }
}

} // namespace

TListViewTypeColumnsMapper::TListViewTypeColumnsMapper(Ref<IViewTypeColumns> pColumns) : fColumns(std::move(pColumns)) {}

void TListViewTypeColumnsMapper::Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    TKivGlobalContainer::RegisterType<IUIListViewTypeColumnsMapper, TListViewTypeColumnsMapper, Ref<IViewTypeColumns>>();
  });
}

TMediaType TListViewTypeColumnsMapper::DefaultMediaType() const {
  // A null pointer also fails this cast, so a mapper without a set answers cmScreen.
  if (auto* set = dynamic_cast<TViewTypeColumns*>(fColumns.Get())) return set->DefaultMediaType();
  return TMediaType::cmScreen;
}

TShellColumnId TListViewTypeColumnsMapper::GetColumnIdByIndex(int32_t pIndex) {
  // A negative index answers with the name column, while one past the end throws. With five
  // columns, -1 gives the name, 4 the last column and 5 the exception.
  if (pIndex < 0) return NameColumn();
  TMetaDataArray ids = fColumns->GetColumnIndexAll();
  if (static_cast<size_t>(pIndex) >= ids.size())
    throw EArgumentOutOfRangeException(Format("Column index %d is out of range (%d columns)",
                                              {pIndex, static_cast<int32_t>(ids.size())}));
  return ids[static_cast<size_t>(pIndex)];
}

// The two modes number differently. If the index order is A, B, C and the visible enumerator
// yields C, A, then visible-only gives C 0, A 1 and B -1, while the other mode gives 0, 1 and 2
// for A, B and C.
int32_t TListViewTypeColumnsMapper::IndexOfColumn(const TShellColumnId& pColumn, bool pVisibleOnly) {
  int position = 0;
  for (const Ref<IColumn>& column : fColumns->GetVisibleEnumerator(DefaultMediaType())->GetEnumerator()) {
    if (pVisibleOnly && column->GetMetaData() == pColumn) return position;
    ++position;
  }
  if (pVisibleOnly) return -1;
  TMetaDataArray ids = fColumns->GetColumnIndexAll();
  auto found = std::find(ids.begin(), ids.end(), pColumn);
  return found == ids.end() ? -1 : static_cast<int>(found - ids.begin());
}

Ref<IColumnSettings> TListViewTypeColumnsMapper::Settings(const TShellColumnId& pColumn, TMediaType pMedia) const {
  Ref<IColumnSettings> settings;
  // GetColumn's result is used unchecked, so pColumn must be a column of the set. The callers here
  // take their ids from GetColumnIndexAll.
  Ref<IColumnInfoCollection> media = fColumns->GetColumn(pColumn)->GetMedia();
  if (!media || !media->TryGetValue(pMedia, settings)) return nullptr;
  return settings;
}

void TListViewTypeColumnsMapper::ApplyToHeader(TVirtualStringTreeEx* pTree, bool pApplyWidths) {
  if (!pTree || !fColumns) return;
  // Runs before the ids and settings are read, so that the header is built from what the set holds
  // afterwards.
  if (Ref<ISanitize> sanitize = Query<ISanitize>(fColumns)) sanitize->Sanitize();
  const TMediaType medium = DefaultMediaType();
  const int oldSortColumn = pTree->GetSortColumn();
  const TSortDirection oldDirection = pTree->GetSortDirection();
  // What the header does here is no user's change.
  std::function<void()> changed = std::exchange(pTree->OnColumnsChanged, nullptr);
  const TMetaDataArray ids = fColumns->GetColumnIndexAll();
  const int count = static_cast<int>(ids.size());
  const int ppi = TControlHelper::GetCurrentPPI(pTree);
  try {
    pTree->BeginUpdate();
    // Existing columns are reused unless there are too many. A header of three grows by two for a
    // set of five; a header of seven is emptied and then filled with five.
    if (count < pTree->ColumnCount()) pTree->ClearColumns();
    while (pTree->ColumnCount() < count) pTree->AddColumn({}, 100);
    std::vector<std::pair<int32_t, int>> positions;
    for (int i = 0; i < count; ++i) {
      Ref<IColumn> column = fColumns->GetColumn(ids[static_cast<size_t>(i)]);
      Ref<IColumnSettings> settings = Settings(ids[static_cast<size_t>(i)], medium);
      pTree->SetColumnText(i, column->GetCaption());
      pTree->SetColumnHint(i, column->GetCaption());
      pTree->SetColumnAlignment(i, AlignmentOf(column->GetAlignment()));
      // Pairs the wanted position with the header index. A column without settings on this medium
      // takes its own index as position and is hidden below.
      positions.emplace_back(settings ? settings->GetOrder() : i, i);
      if (pApplyWidths && settings) {
        int width = settings->GetScaledWidth(ppi);
        // The name column has a minimum width: a stored 80 at 96 dpi is shown as 120. Other
        // columns keep their scaled width.
        if (column->GetMetaData() == NameColumn()) width = std::max(width, ScaleByPPI(pTree, 120));
        pTree->SetColumnWidth(i, width);
      }
      pTree->SetColumnVisible(i, settings && settings->GetVisible());
    }
    // Placing the columns in ascending order of their positions leaves each where it belongs.
    std::stable_sort(positions.begin(), positions.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Orders may have gaps or repeats, so the rank counts and not the Order itself. Orders 5, 2, 2
    // for columns 0, 1, 2 place column 1 at 0, column 2 at 1 and column 0 at 2; the stable sort
    // keeps equal orders in index order.
    for (size_t k = 0; k < positions.size(); ++k) pTree->SetColumnPosition(positions[k].second, static_cast<int>(k));
    pTree->EndUpdate();
  } catch (...) {
    // The failing path must also end the update and put the handler back, or the control would
    // stay in its update and later user changes would go unreported.
    pTree->EndUpdate();
    pTree->OnColumnsChanged = std::move(changed);
    throw;
  }
  pTree->OnColumnsChanged = std::move(changed);

  TColumnSortSettings sort = fColumns->GetSortOptions(medium);
  if (sort.NoSorting) {
    pTree->SetSortColumn(-1);
  } else if (sort.IsSorted() && IndexOfColumn(sort.Column, false) >= 0) {
    pTree->SetSortDirection(sort.SortDirection);
    pTree->SetSortColumn(IndexOfColumn(sort.Column, false));
  } else {
    pTree->SetSortDirection(oldDirection);
    // The old sort column may lie beyond a header that has shrunk: 6 becomes 4 with five columns,
    // and -1 stays unsorted.
    pTree->SetSortColumn(std::clamp(oldSortColumn, -1, pTree->ColumnCount() - 1));
  }
}

void TListViewTypeColumnsMapper::ApplyToTree(TVirtualStringTreeEx* pTree) {
  ApplyToHeader(pTree, true);
  if (pTree && pTree->GetSortColumn() >= 0) pTree->SortTree();
}

void TListViewTypeColumnsMapper::ExtractFromHeader(TVirtualStringTreeEx* pTree) {
  ExtractColumnSettings(pTree, DefaultMediaType());
}

void TListViewTypeColumnsMapper::ExtractColumnSettings(TVirtualStringTreeEx* pTree, TMediaType pMedia) {
  if (!pTree || !fColumns) return;
  const TMetaDataArray ids = fColumns->GetColumnIndexAll();
  const int ppi = TControlHelper::GetCurrentPPI(pTree);
  for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
    if (i >= pTree->ColumnCount())
      throw ERangeError(Format("%s.ExtractColumnSettings(): lColumnIndex ( %d) is larger than pListColumns.Count: %d",
                               {std::string(dynamic_cast<TViewTypeColumns*>(fColumns.Get())
                                                ? dynamic_cast<TViewTypeColumns*>(fColumns.Get())->ClassName()
                                                : "TViewTypeColumns"),
                                i, pTree->ColumnCount()}));
    Ref<IColumnSettings> settings = Settings(ids[static_cast<size_t>(i)], pMedia);
    if (!settings) continue;
    settings->SetScaledWidth(pTree->GetColumnWidth(i), ppi);
    settings->SetOrder(pTree->GetColumnPosition(i));
    settings->SetVisible(pTree->IsColumnVisible(i));
  }
  if (pMedia == DefaultMediaType()) {
    // Tested first because GetColumnIdByIndex turns a negative index into the name column, which
    // would store an unsorted list as sorted by name.
    if (pTree->GetSortColumn() < 0) {
      fColumns->SetSortOptions(pMedia, TColumnSortSettings::CreateUnsorted());
    } else {
      TColumnSortSettings sort = TColumnSortSettings::CreateDefault();
      sort.Column = GetColumnIdByIndex(pTree->GetSortColumn());
      sort.SortDirection = pTree->GetSortDirection();
      sort.NoSorting = false;
      fColumns->SetSortOptions(pMedia, sort);
    }
  }
  fColumns->ResetVisibleOrder();
}

void TListViewTypeColumnsMapper::CopySettingsFromDefaultMedia(TMediaType pMedia) {
  if (!fColumns) return;
  auto* set = dynamic_cast<TViewTypeColumns*>(fColumns.Get());
  TMediaTypes mask = fColumns->GetMediaTypes();
  // Comes before the loop, which skips columns without settings on pMedia. An empty mask is left
  // empty.
  if (set && !mask.IsEmpty() && !mask.Contains(pMedia)) set->AddMediaType(pMedia);
  double factor = 1.0;
  if (pMedia == TMediaType::cmText || pMedia == TMediaType::cmCSV) factor = 0.155;
  if (pMedia == TMediaType::cmMail) {
    Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
    Ref<IMail> mail = options ? options->GetMail() : nullptr;
    // Missing options or a missing mail object count as text mail.
    factor = !mail || mail->GetFormat() == TMailFormat::mfText ? 0.155 : 1.0;
  }
  const TMediaType source = DefaultMediaType();
  for (const TShellColumnId& id : fColumns->GetColumnIndexAll()) {
    Ref<IColumnSettings> from = Settings(id, source), to = Settings(id, pMedia);
    if (!from || !to) continue;
    to->SetVisible(from->GetVisible());
    to->SetOrder(from->GetOrder());
    // Rounds up, so 100 becomes 16 at factor 0.155. The small subtraction absorbs floating point
    // noise: 200 gives 31, even if the product lands a hair above it.
    to->SetWidth(static_cast<int32_t>(std::ceil(from->GetWidth() * factor - 1e-9)));
  }
  fColumns->ResetVisibleOrder();
}

} // namespace kiv
