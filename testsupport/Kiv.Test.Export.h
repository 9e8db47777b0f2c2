/*
 * Gives export tests rows, columns and settings whose output can be foretold exactly. MakeOptions
 * joins a column set from MakeColumns with text and CSV settings. On the other side a presenter
 * hands out its provider, the provider its rows, and each row answers for its own cells and
 * enumerates its children. The public fields are the inputs: a test fills them first, and the
 * exporting code then reads them through the interfaces. Small helpers read, write and list the
 * files on disk.
 */
#pragma once
// Options with a column set of the test's choosing, hand-made rows for the walk, and a recording
// exporter that notes every call the walk makes.

#include "testsupport/Kiv.Test.TempDir.h"
#include "export/Kiv.Hierarchical.Exporting.Text.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "columns/Kiv.ViewTypes.Columns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::exporttest {

inline TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Columns is empty until a test or MakeOptions sets it.
class TTestOptions : public TKIVVedoZaredGlobalOptions {
public:
  Ref<IViewTypeColumns> Columns;
  Ref<IViewTypeColumns> GetColumns() override { return Columns; }
};

struct TColumnSpec {
  TViewType ViewType;
  int32_t Width = 10;
};

// The columns, visible in this order on every medium, with their text width.
inline Ref<IViewTypeColumns> MakeColumns(const std::vector<TColumnSpec>& pColumns) {
  Ref<TViewTypeColumns> set = TViewTypeColumns::Create<TViewTypeColumns>();
  for (const auto& spec : pColumns) set->AddColumn(VT(spec.ViewType), {});
  // The position in pColumns becomes the order, the same on each medium: the first column gets 0,
  // the second 1.
  int32_t order = 0;
  for (const auto& spec : pColumns) {
    Ref<IColumn> column = set->GetColumn(VT(spec.ViewType));
    for (TMediaType media : {TMediaType::cmText, TMediaType::cmCSV, TMediaType::cmXML, TMediaType::cmSQLite, TMediaType::cmMail}) {
      Ref<IColumnSettings> settings;
      // A medium for which the column has no settings is passed over.
      if (column->GetMedia()->TryGetValue(media, settings)) {
        settings->SetVisible(true);
        settings->SetWidth(spec.Width);
        settings->SetOrder(order);
      }
    }
    ++order;
  }
  // Comes last, when each column has its final visibility and order.
  set->ResetVisibleOrder();
  return Ref<IViewTypeColumns>(set.Get());
}

// Only text and CSV are set up here; the other media keep the settings that the options start
// with.
inline Ref<TTestOptions> MakeOptions(const std::vector<TColumnSpec>& pColumns) {
  auto options = Make<TTestOptions>();
  options->Columns = MakeColumns(pColumns);
  options->SetExportTitle("Test Report");
  options->SetPrefetchFiles(false);
  for (TMediaType media : {TMediaType::cmText, TMediaType::cmCSV}) {
    auto settings = options->GetMedia()->GetItem(media);
    // Without appending, a second export to the same path does not add to the first one's text.
    settings->SetAppendtoFiles(false);
    settings->SetHeaderSettings({THeaderSetting::ColumnHeaders});
    // Largest first, equal sizes by name: one order whatever the file system lists.
    options->Columns->SetSortOptions(media, TColumnSortSettings::Create(VT(TViewType::vt_Size)));
  }
  return options;
}

// A row of a hand-made list: its cells by column, its plain values, its children.
class TFakeRow : public TInterfacedObject,
                 public virtual IMetaDataFormatter,
                 public virtual IEnumerable<Ref<IMetaDataFormatter>> {
public:
  explicit TFakeRow(std::string pName, int64_t pSize = 0) : Name(std::move(pName)), Size(pSize) {}

  std::string Name;
  int64_t Size;
  // The text of the cost column, a column that is not quoted by itself.
  std::string Cost;
  // The Refs keep the children alive for as long as their parent row.
  std::vector<Ref<IMetaDataFormatter>> Children;

  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    // A row has no path of its own: both columns show Name. A column not handled here gives empty
    // text.
    if (pColumn == VT(TViewType::vt_Name) || pColumn == VT(TViewType::vt_FullPath)) return Name;
    if (pColumn == VT(TViewType::vt_Size)) return std::to_string(Size);
    if (pColumn == VT(TViewType::vt_Cost)) return Cost;
    return {};
  }
  // Only the size has a plain value; the cost exists as text alone.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_Size)) return Size;
    return TPlainValue::None;
  }
  // Defined below, because it makes a TFakeRowEnumerator, which is not yet declared here.
  Ref<IEnumerator<Ref<IMetaDataFormatter>>> GetEnumerator() override;

  // Returns the child, not this row, so calls go deeper: row->Add("a")->Add("b", 5) puts b below
  // a. The size of the parent is left as it was; a test that wants sums has to give them.
  Ref<TFakeRow> Add(std::string pName, int64_t pSize = 0) {
    auto child = Make<TFakeRow>(std::move(pName), pSize);
    Children.push_back(Ref<IMetaDataFormatter>(child.Get()));
    return child;
  }
};

class TFakeRowEnumerator : public TInterfacedObject, public virtual IEnumerator<Ref<IMetaDataFormatter>> {
public:
  // Holds its own copy of the list, so rows added during a walk do not appear in it and cannot
  // upset it.
  explicit TFakeRowEnumerator(std::vector<Ref<IMetaDataFormatter>> pItems) : fItems(std::move(pItems)) {}
  // Valid only after MoveNext has returned true.
  Ref<IMetaDataFormatter> GetCurrent() override { return fItems[fIndex]; }
  // The first call wraps the index from the largest size_t to 0, which is well defined for
  // unsigned numbers. For an empty list 0 < 0 already ends the walk.
  bool MoveNext() override { return ++fIndex < fItems.size(); }
  // Gives this very enumerator at its present position, not a fresh one from the start.
  Ref<IEnumerator<Ref<IMetaDataFormatter>>> GetEnumerator() override {
    return Ref<IEnumerator<Ref<IMetaDataFormatter>>>(this);
  }

private:
  std::vector<Ref<IMetaDataFormatter>> fItems;
  size_t fIndex = static_cast<size_t>(-1);
};

inline Ref<IEnumerator<Ref<IMetaDataFormatter>>> TFakeRow::GetEnumerator() {
  return Make<TFakeRowEnumerator>(Children);
}

// A plain list of rows (no root row).
class TFakeList : public TInterfacedObject, public virtual IEnumerable<Ref<IMetaDataFormatter>> {
public:
  std::vector<Ref<IMetaDataFormatter>> Items;
  Ref<IEnumerator<Ref<IMetaDataFormatter>>> GetEnumerator() override { return Make<TFakeRowEnumerator>(Items); }
};

// The rows of a list presenter: the list given, sorted by size when asked.
class TFakeProvider : public TInterfacedObject, public virtual IViewModelProvider, public virtual IHasTitleForMarkState {
public:
  // Typed loosely so that a test can give either a single TFakeRow as root or a TFakeList without
  // one.
  Ref<IInterface> Rows;
  bool SortBySize = false;
  bool Descending = false;
  std::string Title;

  // The count is a fixed 100, whatever Rows holds, so it must not be used to check the number of
  // rows.
  int64_t CountRows(const Ref<IHierarchicalObject>&, const TExportSettings&, bool& pCounting) override {
    pCounting = true;
    return 100;
  }
  Ref<IInterface> GetRootElements(const Ref<IHierarchicalObject>&) override { return Rows; }
  // The empty column id stands for no sorting.
  TShellColumnId GetSortColumn() override { return SortBySize ? VT(TViewType::vt_Size) : TShellColumnId{}; }
  // The direction is told only here; Compare stays ascending whatever Descending says.
  int32_t GetSortSign() override { return Descending ? -1 : 1; }
  int32_t Compare(const Ref<IMetaDataFormatter>& a, const Ref<IMetaDataFormatter>& b,
                  const Ref<IHierarchicalObject>&) override {
    const int64_t x = a->GetPlainValue(VT(TViewType::vt_Size)), y = b->GetPlainValue(VT(TViewType::vt_Size));
    // Sizes 5 and 9 give -1, equal sizes 0. Comparing instead of subtracting matters: a 64-bit
    // difference might not fit the 32-bit result.
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // The size format is ignored, so a size of 1000 stays "1000".
  std::string GetFormattedValue(const Ref<IMetaDataFormatter>& pElement, const TShellColumnId& pColumn,
                                const Ref<IHierarchicalObject>&, const TSizeFormat&) override {
    return pElement->GetFormattedString(pColumn);
  }
  std::string GetTitle(TMarkState) override { return Title; }
};

class TFakeListPresenter : public TInterfacedObject, public virtual IExportInformationProvider {
public:
  // Each presenter makes its own provider, so rows and titles set for one do not show in another.
  Ref<TFakeProvider> Provider = Make<TFakeProvider>();
  Ref<IViewTypeColumns> Columns;
  TRecursionLevel Level = TRecursionLevel::Unrestricted();

  Ref<IViewModelProvider> GetViewModelProvider() override { return Ref<IViewModelProvider>(Provider.Get()); }
  TRecursionLevel GetRecursionLevel(const Ref<IHierarchicalObject>&, const TExportSettings&) override { return Level; }
  // One column set serves every medium asked for.
  Ref<IViewTypeColumns> GetViewTypeColumns(TMediaType) override { return Columns; }
};

class TFakeChart : public TInterfacedObject, public virtual IHasTextualRepresentation, public virtual IHasTitleForMarkState {
public:
  // One filter for each call, in call order, so a test sees how often the text was fetched and in
  // which format.
  std::vector<TFileFilter> Asked;
  std::string GetTextualRepresentation(TFileFilter pFilter, int32_t) override {
    Asked.push_back(pFilter);
    return "slice;1\r\n";
  }
  std::string GetTitle(TMarkState) override { return "Pie Chart"; }
};

// Binary mode keeps line ends as written. A file that cannot be opened gives an empty string, just
// as an empty file does.
inline std::string ReadFile(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& pPath, const std::string& pText) {
  // The temporary stream is closed at the end of the statement, so the text can be read back at
  // once.
  std::ofstream(pPath, std::ios::binary) << pText;
}

// A fresh folder below the system's temporary folder, removed with the object.
struct TTempFolder {
  // Must stay declared before Path, whose initial value is read from it: members are built in the
  // order of their declaration.
  test::TTempDir Folder;
  // Ends in "/", so a file name can be appended directly.
  std::string Path;
  explicit TTempFolder(const std::string& pBelow = {}) : Folder("kiv-export", pBelow), Path(Folder.Path() + "/") {}
  // The names in the folder, dot files included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path)) names.push_back(entry.path().filename().string());
    // The directory iterator promises no order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

} // namespace kiv::exporttest
