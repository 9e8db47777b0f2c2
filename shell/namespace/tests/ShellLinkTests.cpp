/*
 * Checks the folder history and the link that keeps several controls on one folder, using fake
 * controls that write the calls they receive as text into one shared log. A control joins through
 * SetShellLink; after that, a change reported by one control comes back out of the link as calls
 * on the others. The tests compare the whole log, so the order and the number of calls both count.
 * The folders A to E are made on disk first, because the history refuses items that do not
 * resolve.
 */
#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/KivShellLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;

namespace {

// The log is borrowed, not owned, so it has to outlive the control; the fixture's fLog does, as
// the controls are locals of the test bodies.
class TFakeControl : public TInterfacedObject, public virtual IKivShellControl, public virtual IKivSupportsFilter {
public:
  explicit TFakeControl(std::string pName, std::vector<std::string>* pLog) : fName(std::move(pName)), fLog(pLog) {}
  // Leaves the old link before joining the new one, so a control is never registered with two
  // links. Null only detaches. fLink is set before registering, so a call made during registration
  // already sees the new link.
  void SetShellLink(TKivShellLink* pLink) override {
    if (fLink) fLink->UnregisterShellControl(this);
    fLink = pLink;
    if (fLink) fLink->RegisterShellControl(this);
  }
  TKivShellLink* GetShellLink() override { return fLink; }
  // The entry is logged before the folder is reported back, so an echo by the link would show up
  // as further lines. A null folder is logged as "-".
  void LinkedPathChanged(const Ref<IItemIdList>& pFolder) override {
    fLog->push_back(fName + " path " + (pFolder ? pFolder->Path() : "-"));
    // A control that follows reports its own navigation; the link must not echo it.
    if (fLink) fLink->PathChanged(this, pFolder);
  }
  // pFile must not be null here, since its name is read without a check.
  void LinkedFileChanged(const Ref<IItemIdList>&, const Ref<IItemIdList>& pFile) override {
    fLog->push_back(fName + " file " + pFile->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
  }
  void SelectAll() override { fLog->push_back(fName + " select all"); }
  void Refresh(TRefreshLevel, const Ref<IItemIdList>&) override { fLog->push_back(fName + " refresh"); }
  bool GoUp() override {
    fLog->push_back(fName + " up");
    return CanGoUp;
  }
  void LinkedFilterChanged(const std::string& pFilter) override { fLog->push_back(fName + " filter " + pFilter); }

  // The answer GoUp gives. False lets the link go on to ask another control, true ends the search.
  bool CanGoUp = false;

private:
  std::string fName;
  std::vector<std::string>* fLog;
  TKivShellLink* fLink = nullptr;
};

class ShellLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* d : {"A", "B", "C", "D", "E"}) fHome.MakeDir(d);
  }
  // For a name that was not created, such as "gone", this gives an item that the history does not
  // accept.
  Ref<IItemIdList> L(const std::string& pName) { return TKivItemIdList::Parse(fHome.Path(pName)); }
  // Works only for a TPidlHistory, because GetPaths is reached through the cast. Each path is cut
  // to what follows its last slash, so a path ending in "/Docs/A" gives "A".
  std::vector<std::string> Names(IKivShellHistory& pHistory) {
    std::vector<std::string> names;
    auto* h = dynamic_cast<TPidlHistory*>(&pHistory);
    for (int32_t i = 0; i < pHistory.GetCount(); ++i) {
      std::string p = h->GetPaths(i);
      names.push_back(p.substr(p.find_last_of('/') + 1));
    }
    return names;
  }

  TShellTestHome fHome;
  std::vector<std::string> fLog;
};

using V = std::vector<std::string>;

} // namespace

TEST_F(ShellLinkTest, HistoryAddCutsTheForwardPartAndDropsARepeatedCurrentEntry) {
  TPidlHistory h;
  EXPECT_EQ(h.GetPosition(), -1);
  EXPECT_FALSE(h.IsMovePossible(1));
  EXPECT_FALSE(h.GetCurrentItemIdList());
  for (const char* d : {"A", "B", "C"}) h.Add(L(d));
  h.Add(L("D"));
  EXPECT_EQ(Names(h), (V{"A", "B", "C", "D"}));
  EXPECT_EQ(h.GetPosition(), 3);
  // From position 3 back by 2 is position 1, which is B. Adding E there drops C and D and leaves
  // A, B, E.
  h.MoveBack(2);
  h.Add(L("E"));
  EXPECT_EQ(Names(h), (V{"A", "B", "E"}));
  EXPECT_EQ(h.GetPosition(), 2);

  h.Clear();
  for (const char* d : {"A", "B", "C"}) h.Add(L(d));
  h.SetPosition(1);
  // B is already the current entry at position 1. Its old place is dropped and B goes to the end,
  // but here the forward entry C survives: A, B, C becomes A, C, B.
  h.Add(L("B"));
  EXPECT_EQ(Names(h), (V{"A", "C", "B"}));
  EXPECT_EQ(h.GetPosition(), 2);

  h.Add(nullptr);
  h.Add(L("gone"));
  EXPECT_EQ(h.GetCount(), 3) << "nil and invalid items are not kept";
}

TEST_F(ShellLinkTest, HistoryMoves) {
  TPidlHistory h;
  for (const char* d : {"A", "B", "C"}) h.Add(L(d));
  struct TCase {
    int32_t Position, Delta;
    bool Possible;
  };
  // A move is possible when position plus delta stays within 0 to 2: 0 + 2 lands on the last
  // entry, 0 + 3 is past it.
  for (const TCase& c : {TCase{0, -1, false}, TCase{1, -2, false}, TCase{1, -1, true}, TCase{2, 1, false},
                         TCase{0, 2, true}, TCase{0, 3, false}}) {
    h.SetPosition(c.Position);
    EXPECT_EQ(h.IsMovePossible(c.Delta), c.Possible) << c.Position << " " << c.Delta;
  }
  h.SetPosition(2);
  // Moves that are too long stop at the ends: back 5 from 2 gives 0, and forward 9 from 0 gives 2.
  h.MoveBack(5);
  EXPECT_EQ(h.GetPosition(), 0);
  h.MoveForward(9);
  EXPECT_EQ(h.GetPosition(), 2);
}

TEST_F(ShellLinkTest, PathChangeReachesTheOtherControlsOnce) {
  // Held by pointer so that the link can be destroyed further down while both controls are still
  // alive.
  auto link = std::make_unique<TKivShellLink>();
  auto tree = Make<TFakeControl>("tree", &fLog);
  auto list = Make<TFakeControl>("list", &fLog);
  tree->SetShellLink(link.get());
  list->SetShellLink(link.get());
  // The tree is already registered through SetShellLink; a second registration must not make it
  // get calls twice.
  link->RegisterShellControl(tree.Get());
  EXPECT_EQ(link->Controls().size(), 2u);
  int changes = 0;
  link->OnChange = [&](void*, const Ref<IItemIdList>&) { ++changes; };

  link->PathChanged(tree.Get(), L("A"));
  // The tree is the sender and gets no call. The list reports the folder back from inside
  // LinkedPathChanged, and that report must neither reach the tree nor count as a second change.
  EXPECT_EQ(fLog, (V{"list path " + fHome.Path("A")}));
  EXPECT_EQ(link->GetCount(), 1);
  EXPECT_EQ(changes, 1);
  link->PathChanged(list.Get(), L("B"));
  EXPECT_EQ(link->GetCount(), 2);

  // A back move passes the folder to every control and does not grow the history.
  fLog.clear();
  link->MoveBack(1);
  EXPECT_EQ(fLog, (V{"tree path " + fHome.Path("A"), "list path " + fHome.Path("A")}));
  EXPECT_EQ(link->GetCount(), 2);
  EXPECT_EQ(link->GetPosition(), 0);
  EXPECT_FALSE(link->IsMovePossible(-1));
  link->MoveForward(1);
  EXPECT_EQ(link->GetCurrentFolderItemIdList()->Path(), fHome.Path("B"));

  // Clearing keeps the current folder as the one remaining entry, so the link still knows where it
  // is.
  link->Clear();
  EXPECT_EQ(link->GetCount(), 1);
  EXPECT_EQ(link->GetCurrentFolderItemIdList()->Path(), fHome.Path("B"));

  link.reset();
  EXPECT_FALSE(tree->GetShellLink()) << "the link detaches its controls when it goes";
  EXPECT_FALSE(list->GetShellLink());
}

TEST_F(ShellLinkTest, NavigatingHandlerIsAskedOncePerFolder) {
  TKivShellLink link;
  auto list = Make<TFakeControl>("list", &fLog);
  list->SetShellLink(&link);
  int asked = 0;
  link.OnNavigating = [&](void*, const Ref<IItemIdList>& f, bool& cancel) {
    ++asked;
    cancel = f->Path() == fHome.Path("C");
  };
  link.PathChanged(nullptr, L("C"));
  // The refused folder is remembered, so the same request again is dropped without asking the
  // handler. Folder A below is a different one and is asked about.
  link.PathChanged(nullptr, L("C"));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fLog.empty());
  EXPECT_EQ(link.GetCount(), 0);
  link.PathChanged(nullptr, L("A"));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(link.GetCount(), 1);
  list->SetShellLink(nullptr);
}

TEST_F(ShellLinkTest, FileFilterSelectRefreshAndGoUp) {
  TKivShellLink link;
  auto tree = Make<TFakeControl>("tree", &fLog);
  auto list = Make<TFakeControl>("list", &fLog);
  tree->SetShellLink(&link);
  list->SetShellLink(&link);
  int selections = 0;
  link.OnSelectionChanged = [&](void*, const Ref<IItemIdList>&) { ++selections; };
  fHome.MakeFile("A/f.txt");
  Ref<IItemIdList> folder = L("A");
  // The file is passed as its last part, relative to the folder that goes with it.
  Ref<IItemIdList> file = TKivItemIdList::Parse(fHome.Path("A/f.txt"))->GetLastPart();
  link.FileChanged(list.Get(), folder, file);
  link.FileChanged(list.Get(), folder, file);
  EXPECT_EQ(selections, 1) << "the same file again changes nothing";
  link.FilterChanged(list.Get(), "*.txt");
  link.SelectAll(list.Get());
  link.Refresh(TRefreshLevel::rfFull);
  // The list sent the first three changes, so they appear for the tree alone, and the repeated
  // file just once. Refresh is given no sender and reaches both controls.
  EXPECT_EQ(fLog, (V{"tree file f.txt", "tree filter *.txt", "tree select all", "tree refresh", "list refresh"}));

  fLog.clear();
  link.GoUp();
  EXPECT_EQ(fLog, (V{"tree up", "list up"})) << "nobody could go up, and nothing else happens";
  fLog.clear();
  link.GoUp(list.Get());
  EXPECT_EQ(fLog, (V{"tree up", "list up"})) << "the sender goes up itself";
  fLog.clear();
  // The first control that says it went up ends the round, so the list is no longer asked.
  tree->CanGoUp = true;
  link.GoUp(list.Get());
  EXPECT_EQ(fLog, (V{"tree up"}));

  fLog.clear();
  // A disabled link passes nothing on, neither a command nor a new folder.
  link.SetEnabled(false);
  link.SelectAll();
  link.PathChanged(nullptr, L("A"));
  EXPECT_TRUE(fLog.empty());
  EXPECT_EQ(link.Version(), "TKivShellLink V1.0.0.0");
  tree->SetShellLink(nullptr);
  list->SetShellLink(nullptr);
}
