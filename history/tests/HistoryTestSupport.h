// Shared pieces of the history tests: a temporary folder with the history options pointing into
// it, the sqlite3 command-line tool as an independent reader, roots that stand in for scan
// roots, a pool that runs work at once on the calling thread, and a scripted user.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Application.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.MainThread.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "history/Vastmere.DB.SQLiteDatabase.h"
#include "history/Vastmere.History.Document.h"
#include "history/Vastmere.History.Options.h"
#include "history/Vastmere.History.h"

#include "testsupport/Kiv.Test.Model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kiv::historytest {

// ---- Roots ---------------------------------------------------------------------------------

// The members of a test root, shared by the plain and the filtered kind.
#define KIV_TEST_ROOT_MEMBERS                                                                          \
  std::string Path;                                                                                \
  TRootStates States;                                                                              \
  int64_t FreeSpace = TPlainValue::None;                                                           \
  int64_t Excluded = TPlainValue::None;                                                            \
  Ref<IHierarchicalElement> RootElement;                                                           \
  std::string GetFormattedString(const TShellColumnId&) override { return {}; }                    \
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {                                  \
    if (pColumn == TShellColumns::Volume_FreeSpace()) return FreeSpace;                            \
    if (pColumn == ExcludedObjectsColumn()) return Excluded;                                       \
    return TPlainValue::None;                                                                      \
  }                                                                                                \
  Ref<IHierarchicalEnumerator> CreateRootEnumerator(THierarchicalEnumeratorFlags,                  \
                                                    const Ref<IHierarchicalElement>&) override {   \
    return nullptr;                                                                                \
  }                                                                                                \
  Ref<IHierarchicalObject> FindElementByPath(const std::string&, bool, THierarchicalObjectTypes,   \
                                             const Ref<IHierarchicalElement>&) override {          \
    return nullptr;                                                                                \
  }                                                                                                \
  std::string GetPath() override { return Path; }                                                  \
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return RootElement; }               \
  TRootStates GetState() override { return States; }                                               \
  void SetState(TRootStates pStates) override { States = pStates; }                                \
  std::string GetRootClassName() override { return "TTestRoot"; }                                  \
  void Scan() override {}                                                                          \
  std::string ToString() override { return Path; }                                                 \
  void Dispose() override { States.Include(TRootState::rsDisposed); }

class TTestRoot : public TInterfacedObject, public virtual IHierarchicalRoot {
public:
  explicit TTestRoot(std::string pPath) : Path(std::move(pPath)) {}
  // The fields are public, so a test sets them directly. FreeSpace and Excluded start as
  // TPlainValue::None, meaning no value; GetPlainValue returns them for their two columns and None
  // for any other. Dispose only sets the rsDisposed state.
  KIV_TEST_ROOT_MEMBERS
};

// A root scanned with a filter: its patterns decide which history list it shares, its
// expression's display text is the recorded filter.
class TTestFilteredRoot : public TPatternList, public virtual IHierarchicalRoot, public virtual IExpression {
public:
  TTestFilteredRoot(std::string pPath, std::string pFilterText)
      : TPatternList(false, TPatternType::ptyExclude, false), Path(std::move(pPath)), FilterText(std::move(pFilterText)) {
    // Reads the member and not the parameter, which has been moved from by now. The same text thus
    // serves as the matching pattern and as the display text.
    TPatternList::Add(std::string_view(FilterText), TPatternType::ptyExclude);
  }
  using TPatternList::Matches;
  using TPatternList::ToString;
  // The functions declared here hide inherited ones of the same name, so the using declarations
  // above bring the other overloads of Matches and ToString back into view.
  KIV_TEST_ROOT_MEMBERS
  std::string FilterText;

  std::string ToDisplayString() override { return FilterText; }
  void SetActive(bool) override {}
  // Always active, whatever was passed to SetActive, so a scan of this root counts as filtered.
  bool GetActive() override { return true; }
  bool IsEmpty() override { return FilterText.empty(); }
  // Matching and combining are not needed by these tests; the expression matters only through its
  // display text and its patterns.
  Ref<IMatchResult> Matches(IMetaDataFormatter&) override { return nullptr; }
  Ref<IExpression> AndWith(const Ref<IExpression>&) override { return nullptr; }
  Ref<IExpression> OrWith(const Ref<IExpression>&) override { return nullptr; }
  std::string ToXMLString() override { return {}; }
  std::string ToSearchQuery() override { return {}; }
  std::string ToGoogleDriveQuery() override { return {}; }
  std::string ToJSONFilter() override { return {}; }
  int32_t GetCost() override { return 0; }
  bool Equals(const Ref<IExpression>&) override { return false; }
};

// A virtual root grouping others.
class TTestVirtualRoot : public TTestRoot, public virtual IRootEnumerable {
public:
  // The path stays empty, since a virtual root is recognised by its state and gets its content
  // from its members.
  TTestVirtualRoot() : TTestRoot("") { States.Include(TRootState::rsVirtualRoot); }
  // To be filled before the first lookup of the history, because the merged list is built from
  // these roots.
  std::vector<Ref<IHierarchicalRoot>> Members;
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override {
    return Make<TDeletionSafeEnumerator<Ref<IHierarchicalRoot>>>(Members);
  }
};

// ---- Pools and observers -------------------------------------------------------------------

// Runs every item at once on the calling thread.
class TInlinePool : public TInterfacedObject, public virtual IWorkerThreadPool {
public:
  // Holds each item that was handed in, including finished ones, until it is cleared. This also
  // keeps alive whatever the items refer to, which is why TearDown empties the list.
  std::vector<Ref<IWorkItem>> Items;
  void AddWorkItem(const Ref<IWorkItem>& pWorkItem, TPriority) override {
    // Stored before it runs, so an item that fails is listed too.
    Items.push_back(pWorkItem);
    RunWorkItem(pWorkItem);
  }
  void AddWorkItems(const IWorkItems& pWorkItems, TPriority pPriority) override {
    // One item is finished before the next one starts, so the items run in the order of the list.
    for (const auto& item : pWorkItems) AddWorkItem(item, pPriority);
  }
  // Nothing ever waits here: an item has already run when AddWorkItem returns.
  bool ContainsWorkItem(const TWorkItemPredicate&) override { return false; }
  void Dispose() override {}
};

class TIndexObserver : public TInterfacedObject, public virtual IObserver<int32_t> {
public:
  // In order of arrival, so back() is the latest notification.
  std::vector<std::pair<int32_t, TElementOperation>> Received;
  void ReceiveNotification(const int32_t& pItem, TElementOperation pOperation) override {
    Received.emplace_back(pItem, pOperation);
  }
};

// Plays the user in dialogs: it notes what was shown and answers at once, so no test waits for
// input.
class TScriptedUser : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::vector<TDialogContent> Shown;
  TModalResult Answer = mrNone; // mrNone: the first common button
  // When set, the check box of each dialog shown is ticked before it is answered.
  bool TickCheckBox = false;
  TModalResult Execute(TDialogContent& pContent) override {
    // A copy taken before the check box is touched, so Shown holds the dialog as it was presented.
    Shown.push_back(pContent);
    if (TickCheckBox) pContent.CheckState = true;
    if (Answer != mrNone) return Answer;
    // A dialog without common buttons counts as cancelled.
    return pContent.CommonButtons.empty() ? mrCancel : pContent.CommonButtons[0];
  }
  // The text of a dialog comes in parts; they are joined first, so a search can match across the
  // borders between them.
  static std::string TextOf(const TDialogContent& pContent) {
    std::string text;
    for (const auto& part : pContent.Text) text += part.Text;
    return TDialog::PlainText(text);
  }
  // One line for each dialog, in the order they were shown.
  std::string AllTexts() const {
    std::string all;
    for (const auto& c : Shown) all += TextOf(c) + "\n";
    return all;
  }
};

// ---- Fixture -------------------------------------------------------------------------------

class HistoryFixture : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    fTemp = test::TTempDir("kiv-history");
    ASSERT_TRUE(fTemp.Valid());
    // Has to be set before the first call of File(), which builds its paths from it.
    Dir = fTemp.Path();
    Options = Make<TScanHistoryOptions>();
    // These are paths only. Neither file exists yet, so a test starts without a history until
    // something is recorded, imported or created.
    Options->ScanHistoryDatabase = File("scanhistory.sqlite");
    Options->ScanHistoryFile = File("scanhistory.xml");
    // The options are shared with the code under test: the fixture keeps the same object, so a
    // test sees changes of the storage location and can make its own.
    SetScanHistoryOptions(Options);
    // The flag outlives the test, so its former value is kept here and put back in TearDown.
    fSavedNoGUI = GetNoGUIFlag();
    SetNoGUIFlag(false);
    User = Make<TScriptedUser>();
    // From now on dialogs go to the scripted user; a test sets its answer before the call that
    // asks.
    TDialog::SetPresentation(User);
    TDialog::SetDoNotAskAgainList(nullptr);
  }
  // Releases things in order of dependence: first the work items, then the documents, then the
  // shared settings, and the folder last, when the documents working in it have been disposed.
  // Pool is null in tests that never called NewDocument().
  void TearDown() override {
    // The inline pool keeps its items, and they keep the document.
    if (Pool) Pool->Items.clear();
    for (auto& d : fDocuments) d->Dispose();
    TDialog::SetPresentation(nullptr);
    TDialog::SetDoNotAskAgainList(nullptr);
    SetNoGUIFlag(fSavedNoGUI);
    SetScanHistoryOptions(nullptr);
    // A chooser set by a test may refer to that test's local variables, so it must not survive
    // into the next one, even if the test stopped early.
    THistoryDocument::SetFileChooser(nullptr);
    fTemp.Remove();
  }
  test::TTempDir fTemp;

  // Only forms the path; it creates nothing and checks nothing.
  std::string File(const std::string& pName) const { return Dir + "/" + pName; }
  // Read from the options on every call, so it follows a change of the storage location.
  std::string Database() const { return Options->ScanHistoryDatabase; }

  // Creates missing folders and replaces an existing file. Binary mode keeps the content byte for
  // byte, and the unnamed stream closes at the end of its statement, so the file is complete when
  // the path is returned.
  std::string WriteFile(const std::string& pName, const std::string& pContent) const {
    std::string path = File(pName);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << pContent;
    return path;
  }

  // A document whose recordings run at once; disposed after the test.
  Ref<THistoryDocument> NewDocument() {
    // Kept in the fixture so that TearDown can clear its items.
    Pool = Make<TInlinePool>();
    return NewDocumentOn(Ref<IWorkerThreadPool>(Pool));
  }
  // For tests that bring their own pool. The document is registered for disposal here, so both
  // ways of making one are covered.
  Ref<THistoryDocument> NewDocumentOn(const Ref<IWorkerThreadPool>& pPool) {
    auto document = Make<THistoryDocument>(pPool);
    fDocuments.push_back(document);
    return document;
  }

  static Ref<IMetaDataFormatter> Sizes(int64_t pSize, int64_t pAllocated, int64_t pFiles) {
    auto s = Make<TSizeData>(int64_t(0));
    s->SetSize(pSize);
    s->SetAllocated(pAllocated);
    s->SetFiles(pFiles);
    // The cast names ISizeData as the way from the concrete class to IMetaDataFormatter.
    return Ref<IMetaDataFormatter>(static_cast<ISizeData*>(s.Get()));
  }
  // A point with one file, an allocated size equal to its size and free space 0. By default it has
  // tag -1 and no pattern, the same values that a merged point ends up with.
  static Ref<IHistoryData> Point(TDateTime pDate, int64_t pSize, int32_t pTag = -1, std::string pPatterns = {}) {
    return Ref<IHistoryData>(Make<THistoryData>(pTag, pDate, 0, std::move(pPatterns), Sizes(pSize, pSize, 1)));
  }

public:
  // Quotes a text for the shell, which changes nothing between single quotes. A single quote has
  // to close the quoting, appear escaped and open it again: it's becomes 'it'\''s'.
  static std::string Quote(const std::string& pText) {
    std::string q = "'";
    for (char c : pText) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  // The sqlite3 tool's answer: rows separated by "\n", fields by "|"; "ERROR" when it failed.
  static std::string Sql(const std::string& pDatabase, const std::string& pQuery) {
    // Error output is joined to the normal output, so a failed query tells its reason in the text
    // returned.
    std::string command = "sqlite3 -batch -noheader " + Quote(pDatabase) + " " + Quote(pQuery) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "ERROR";
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // Waits for the tool to end, so changes made by the query are in the file when Sql returns.
    // The newlines at the end are cut off below: a count printed as "2\n" gives "2", and a query
    // without rows gives an empty text.
    int status = ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // The exit status decides, not the text, so a failure cannot pass for a result; the prefix
    // makes it fail a comparison visibly.
    return status == 0 ? out : "ERROR: " + out;
  }

protected:
  std::string Dir;
  Ref<TScanHistoryOptions> Options;
  Ref<TScriptedUser> User;
  Ref<TInlinePool> Pool;

private:
  // Keeps the documents reachable until TearDown has disposed them, even when the test has dropped
  // its own reference.
  std::vector<Ref<THistoryDocument>> fDocuments;
  bool fSavedNoGUI = false;
};

// Looks in the folder named by KIV_TEST_DATA or, if that is not set, in "data" beside this header.
// The fallback uses the source path known at compile time, so it needs the source tree in place;
// if that path is relative, it also depends on the working directory.
inline std::string DataFile(const std::string& pName) {
  const char* dir = std::getenv("KIV_TEST_DATA");
  std::string base = dir ? dir : (std::filesystem::path(__FILE__).parent_path() / "data").string();
  return base + "/" + pName;
}

} // namespace kiv::historytest
