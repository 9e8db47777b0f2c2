// The walk over lists and trees: which rows, in which order, at which depth, with which positions.
#include "testsupport/Kiv.Test.Export.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::exporttest;

namespace {

// Notes every call as one line: "row name depth flags", "begin name", "end name", "list", ...
class TRecordingExport : public TBaseExport {
public:
  // Holds the calls in the order the walk makes them. The tests compare the whole list, so a
  // missing, extra or swapped call fails just as a wrong row does.
  std::vector<std::string> Calls;
  TMediaType MediaType() const override { return TMediaType::cmText; }

protected:
  // An element that offers no IMetaDataFormatter is noted as "?", so it still leaves a line in the
  // record.
  static std::string NameOf(const Ref<IInterface>& pElement) {
    auto row = Query<IMetaDataFormatter>(pElement);
    return row ? row->GetFormattedString(VT(TViewType::vt_Name)) : std::string("?");
  }
  // One fixed place per flag: F first, L last, E leaf, A for AncestorsLast, with "-" where it is
  // false. A sole child without children, below a parent that has a later sibling, reads "FLE-".
  static std::string Flags(TRowPosition p) {
    return std::string(p.IsFirst ? "F" : "-") + (p.IsLast ? "L" : "-") + (p.IsLeaf ? "E" : "-") +
           (p.AncestorsLast ? "A" : "-");
  }
  // The depth is the walk's own fLevel, read at the moment of the call, so a level not restored
  // after a subtree shows up in the next row.
  void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>&,
                   const Ref<IViewModelProvider>&) override {
    Calls.push_back("row " + NameOf(pElement) + " " + std::to_string(fLevel) + " " + Flags(pPosition));
  }
  void BeginChildren(const Ref<IInterface>& pElement, TRowPosition) override { Calls.push_back("begin " + NameOf(pElement)); }
  void EndChildren(const Ref<IInterface>& pElement, TRowPosition) override { Calls.push_back("end " + NameOf(pElement)); }
  void BeginList(const Ref<IViewTypeColumns>&, const Ref<IViewModelProvider>&) override { Calls.push_back("list"); }
  void EndList(const Ref<IViewTypeColumns>&) override { Calls.push_back("endlist"); }
  void BeginNextPresenter() override { Calls.push_back("next"); }
  // Replaces the presenter's export with a single note, so a chart adds one line and no rows.
  void ExportPresenter(const Ref<IInterface>&) override { Calls.push_back("presenter"); }
};

// root { a { a1, a2 }, b { b1 } }
Ref<TFakeRow> MakeTree() {
  // The sizes matter to the tests: a1 (10) and a2 (20) lie below the filter limit of 25 while b1
  // (30) lies above it, and a1 is smaller than a2, so sorting by descending size reverses them.
  auto root = Make<TFakeRow>("root", 100);
  auto a = root->Add("a", 50);
  a->Add("a1", 10);
  a->Add("a2", 20);
  root->Add("b", 40)->Add("b1", 30);
  return root;
}

// Set-up for a single walk: options, a list presenter and the recorder. Calls is not cleared
// between walks, so each walk needs a TRun of its own.
struct TRun {
  Ref<TTestOptions> Options = MakeOptions({{TViewType::vt_Name, 10}});
  Ref<TFakeListPresenter> Presenter = Make<TFakeListPresenter>();
  Ref<TRecordingExport> Export = Make<TRecordingExport>();

  // Walks pRows through the list presenter, then exports pMore in the given order. The settings
  // carry no root element and an unrestricted level; tests that need a filter or a flat list set
  // it on Presenter->Level before calling this.
  std::vector<std::string> Run(const Ref<IInterface>& pRows, std::vector<Ref<IInterface>> pMore = {}) {
    Presenter->Provider->Rows = pRows;
    Presenter->Columns = Options->Columns;
    std::vector<Ref<IInterface>> presenters{Ref<IInterface>(Presenter.Get())};
    for (auto& p : pMore) presenters.push_back(p);
    TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Unrestricted(), presenters);
    settings.Options = Options;
    Export->PerformExport(settings);
    Export->Dispose();
    return Export->Calls;
  }
};

} // namespace

// A needs the row itself and every row above it to be last. Thus a2 is last below a, but a is
// followed by b, which gives "-LE-"; b1, b and root are all last, which gives "FLEA".
TEST(ExportWalk, TreeRowsCarryDepthPositionsAndPairedChildCalls) {
  TRun run;
  auto tree = MakeTree();
  EXPECT_EQ(run.Run(Ref<IInterface>(static_cast<IMetaDataFormatter*>(tree.Get()))),
            (std::vector<std::string>{"list", "row root 0 FL-A", "begin root", "row a 1 F---", "begin a",
                                      "row a1 2 F-E-", "row a2 2 -LE-", "end a", "row b 1 -L-A", "begin b",
                                      "row b1 2 FLEA", "end b", "end root", "endlist"}));
}

// The list object has no row and no begin/end pair of its own, so its items take depth 0 and a
// child of x depth 1. The leaf y gets no pair either.
TEST(ExportWalk, PlainListHasNoRootRowAndStartsAtDepthZero) {
  TRun run;
  auto list = Make<TFakeList>();
  auto x = Make<TFakeRow>("x", 1);
  x->Add("x1", 1);
  list->Items = {Ref<IMetaDataFormatter>(x.Get()), Ref<IMetaDataFormatter>(Make<TFakeRow>("y", 2).Get())};
  EXPECT_EQ(run.Run(Ref<IInterface>(list.Get())),
            (std::vector<std::string>{"list", "row x 0 F---", "begin x", "row x1 1 FLE-", "end x", "row y 0 -LEA",
                                      "endlist"}));
}

TEST(ExportWalk, FilteredChildrenMakeALeafAndFlatListsNeverRecurse) {
  {
    TRun run;
    // Rows below 25 bytes are left out: a keeps no child and is a leaf; b keeps b1.
    run.Presenter->Level = TRecursionLevel::Create(VT(TViewType::vt_Size), 25, false,
                                                   {THierarchicalObjectType::htFolder}, nullptr);
    auto tree = MakeTree();
    // Whether a row is a leaf is decided after filtering: a itself (50) passes, but with 10 and 20
    // both under 25 it also loses its begin/end pair.
    EXPECT_EQ(run.Run(Ref<IInterface>(static_cast<IMetaDataFormatter*>(tree.Get()))),
              (std::vector<std::string>{"list", "row root 0 FL-A", "begin root", "row a 1 F-E-", "row b 1 -L-A",
                                        "begin b", "row b1 2 FLEA", "end b", "end root", "endlist"}));
  }
  {
    TRun run;
    // The root is still opened and its direct children are written, but nothing below them: a and
    // b become leaves although both have children.
    run.Presenter->Level.FlatListOnly = true;
    auto tree = MakeTree();
    EXPECT_EQ(run.Run(Ref<IInterface>(static_cast<IMetaDataFormatter*>(tree.Get()))),
              (std::vector<std::string>{"list", "row root 0 FL-A", "begin root", "row a 1 F-E-", "row b 1 -LEA",
                                        "end root", "endlist"}));
  }
}

// Sizes are compared between siblings only: b1 (30) stays below b, after a2 (20) and a1 (10),
// because a (50) comes before b (40).
TEST(ExportWalk, ChildrenFollowTheProvidersSortColumnAndDirection) {
  TRun run;
  run.Presenter->Provider->SortBySize = true;
  run.Presenter->Provider->Descending = true;
  auto tree = MakeTree();
  auto calls = run.Run(Ref<IInterface>(static_cast<IMetaDataFormatter*>(tree.Get())));
  std::vector<std::string> rows;
  // Cuts the name out of a row line: in "row a2 2 ..." it starts at 4 and the next space is at 6,
  // so two characters are taken.
  for (auto& c : calls)
    if (c.rfind("row", 0) == 0) rows.push_back(c.substr(4, c.find(' ', 4) - 4));
  EXPECT_EQ(rows, (std::vector<std::string>{"root", "a", "a2", "a1", "b", "b1"}));
}

// "next" comes between two presenters, not before the first or after the last, and the chart gets
// no list/endlist pair.
TEST(ExportWalk, PresentersAreSeparatedOnceAndOthersAreExportedWhole) {
  TRun run;
  auto chart = Make<TFakeChart>();
  auto list = Make<TFakeList>();
  list->Items = {Ref<IMetaDataFormatter>(Make<TFakeRow>("x").Get())};
  EXPECT_EQ(run.Run(Ref<IInterface>(list.Get()), {Ref<IInterface>(chart.Get())}),
            (std::vector<std::string>{"list", "row x 0 FLEA", "endlist", "next", "presenter"}));
}

TEST(ExportWalk, CancellationStopsAtTheNextSiblingAndKeepsPairs) {
  // A progress control that asks to stop once the first child row was written.
  class TStopAfter : public TDummyProgressControl {
  public:
    // Null until the test points it at the recorder's list; until then no stop is requested.
    std::vector<std::string>* Calls = nullptr;
    // The fourth call is "row a", after "list", "row root" and "begin root". The walk still opens
    // a, stops before a1, and closes a, root and the list on its way out; b is never written.
    bool IsCancellationRequested() override { return Calls && Calls->size() >= 4; }
  };
  TRun run;
  auto progress = Make<TStopAfter>();
  progress->Calls = &run.Export->Calls;
  // Set up by hand instead of through Run, because the progress control has to be in the settings
  // before the export starts.
  run.Presenter->Provider->Rows = Ref<IInterface>(static_cast<IMetaDataFormatter*>(MakeTree().Get()));
  run.Presenter->Columns = run.Options->Columns;
  TExportSettings settings =
      TExportSettings::Create(nullptr, TRecursionLevel::Unrestricted(), {Ref<IInterface>(run.Presenter.Get())});
  settings.Options = run.Options;
  settings.Progress = progress;
  run.Export->PerformExport(settings);
  run.Export->Dispose();
  EXPECT_EQ(run.Export->Calls, (std::vector<std::string>{"list", "row root 0 FL-A", "begin root", "row a 1 F---",
                                                         "begin a", "end a", "end root", "endlist"}));
}

TEST(ExportWalk, PresenterThatIsNoListCannotBeWalkedAsOne) {
  class TListOnly : public TRecordingExport {
  public:
    // Calls the list export directly, since a normal run hands a chart to ExportPresenter and
    // would not reach the error.
    void Try(const Ref<IInterface>& p) { ExportPresenterAsList(nullptr, p); }
  };
  auto exporter = Make<TListOnly>();
  auto chart = Make<TFakeChart>();
  try {
    exporter->Try(Ref<IInterface>(chart.Get()));
    // Reached only when nothing was thrown; without it a silent return would pass the test.
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Could not obtain information for this presenter to export it as list.");
  }
}

TEST(ExportWalk, SlowColumnsAreTheOnesComputedAhead) {
  struct TCase {
    TViewType ViewType;
    bool Prefetch;
  };
  for (TCase c : {TCase{TViewType::vt_Owner, true}, {TViewType::vt_MD5, true}, {TViewType::vt_LinkTarget, true},
                  {TViewType::vt_Name, false}, {TViewType::vt_Size, false}, {TViewType::vt_Files, false}})
    EXPECT_EQ(TBaseExport::NeedsPrefetch(VT(c.ViewType)), c.Prefetch) << static_cast<int>(c.ViewType);
  // Shell columns are judged by their id. This one and the next share PropertyId 4 and differ only
  // in FormatId, yet get opposite answers, so the property number alone cannot decide.
  TShellColumnId shell;
  TGUID::TryParse("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}", shell.FormatId);
  shell.PropertyId = 4;
  EXPECT_TRUE(TBaseExport::NeedsPrefetch(shell));
  TShellColumnId own;
  TGUID::TryParse("{80DF0A3B-763F-49EA-A557-9345F47F8BE5}", own.FormatId);
  own.PropertyId = 4;
  EXPECT_FALSE(TBaseExport::NeedsPrefetch(own));
  TShellColumnId never;
  TGUID::TryParse("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}", never.FormatId);
  never.PropertyId = 2147483635u;
  EXPECT_FALSE(TBaseExport::NeedsPrefetch(never));
}
