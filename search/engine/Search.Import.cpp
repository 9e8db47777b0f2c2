/*
 * Turns a text file of paths into search results in two stages. The file is read line by line into
 * a list of candidates, single hits or groups of members, and the first candidate of a kind makes
 * the search that takes that kind. The list then goes to the results directly, or by way of
 * existence checks on a worker pool whose handlers sort out the missing paths. Both ways end in
 * one closing step on the main thread, which closes the progress display and marks the searches
 * finished. A kind's search must exist before anything is added under its id.
 */
#include "search/engine/Search.Import.h"

#include "options/Search.Options.h"
#include "search/engine/Search.PostSearch.h"
#include "search/engine/Search.Threads.h"

#include "expressions/Kiv.Expressions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <atomic>

namespace kiv {

namespace {

using V = TViewType;
TMetaData ImportVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Blanks and control characters at both ends.
std::string TrimLine(const std::string& pLine) {
  // The casts keep bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
  // blanks. A line of blanks leaves start equal to end and gives an empty text.
  size_t start = 0, end = pLine.size();
  while (start < end && static_cast<unsigned char>(pLine[start]) <= ' ') ++start;
  while (end > start && static_cast<unsigned char>(pLine[end - 1]) <= ' ') --end;
  return pLine.substr(start, end - start);
}

// An empty end answers false, although every text ends with it; otherwise a root without a
// delimiter would turn all its paths into folders.
bool EndsWith(const std::string& pText, const std::string& pEnd) {
  return !pEnd.empty() && pText.size() >= pEnd.size() && pText.compare(pText.size() - pEnd.size(), pEnd.size(), pEnd) == 0;
}

} // namespace

// The members of one group still being checked; the group enters the results once, with the
// members that exist, after the last check.
struct TFileSearchImportWorkItem::TGroupCheck {
  // Holds the group while its checks are spread over the pool threads.
  Ref<IHierarchicalObject> Group;
  // Members whose check has not reported yet; the report that takes it from 1 to 0 completes the
  // group.
  std::atomic<int32_t> Pending{0};
  std::mutex Lock;
  // Filled under Lock by the checks; read without it once Pending has reached 0, when no further
  // report can come.
  std::vector<Ref<IHierarchicalObject>> Missing;
};

// The progress control is made first and handed to the private constructor, because the base class
// needs it as cancellation indicator before the item's own fields exist.
TFileSearchImportWorkItem::TFileSearchImportWorkItem(std::string pFileName, Ref<IPresenterProvider> pPresenterProvider,
                                                     bool pExcludeNonExistingPaths, TWorkDoneEvent pOnWorkDone)
    // Modal, with a time estimate, no minimise button, shown at once.
    : TFileSearchImportWorkItem(NewProgressControlForUnit(TProgressDialogOptions::FromMask(0x080B), std::string()),
                                std::move(pFileName), std::move(pPresenterProvider), pExcludeNonExistingPaths,
                                std::move(pOnWorkDone)) {}

// Cancelling the progress display cancels the import.
TFileSearchImportWorkItem::TFileSearchImportWorkItem(Ref<IKivProgressControl> pProgressDialog, std::string pFileName,
                                                     Ref<IPresenterProvider> pPresenterProvider,
                                                     bool pExcludeNonExistingPaths, TWorkDoneEvent pOnWorkDone)
    : TBasicWorkItem(Ref<ICancellationIndicator>(pProgressDialog.Get()), std::move(pOnWorkDone)),
      fExcludeNonExistingPaths(pExcludeNonExistingPaths), fFileName(std::move(pFileName)),
      fPresenterProvider(std::move(pPresenterProvider)), fProgressDialog(std::move(pProgressDialog)) {
  TWorkerPoolConfig config = TWorkerPoolConfig::Create();
  TFileSearchImportWorkItem* self = this;
  // The handler holds a plain pointer: a counted one would make the item and the pool it owns keep
  // each other alive.
  config.OnAllWorkItemsFinished = [self](bool pTerminated) { self->AllWorkItemsDone(pTerminated); };
  fThreadPool = new TWorkerThreadPoolRefCounted(config);
  // This reference owns the pool; fThreadPool is the plain pointer to the same object, kept for
  // calls on the concrete class.
  fThreadPoolHold = Ref<IWorkerThreadPool>(static_cast<IWorkerThreadPool*>(fThreadPool));
}

TFileSearchImportWorkItem::~TFileSearchImportWorkItem() {
  // The handler points to this item, so it is taken off before the pool is let go.
  fThreadPool->SetOnAllWorkItemsDone(nullptr);
  fThreadPoolHold = nullptr;
}

// Gives TGUID{} as long as no search was made, as after a file without paths.
TGUID TFileSearchImportWorkItem::GetPresenterID() { return fPresenterIDs.empty() ? TGUID{} : fPresenterIDs.front(); }

TPresenterIDs TFileSearchImportWorkItem::GetPresenterIDs() { return fPresenterIDs; }

void TFileSearchImportWorkItem::EnsureSearch(TKind pKind) {
  // A reference to the field, so that the assignment below is what IDOf returns later and what
  // makes a second call return at once.
  TGUID& id = pKind == TKind::Single ? fSinglesID : fGroupsID;
  if (id != TGUID{}) return;
  // Single paths get a new id with every import and so a list of their own; groups go to the one
  // fixed id of the duplicate search.
  id = pKind == TKind::Single ? TPresenterIDHelper::NewGUID() : TSearchIDs::DuplicatesSearch();
  Ref<ISearch> search(static_cast<ISearch*>(Make<TSearch>().Get()));
  TSearchContainer::Instance()->RegisterSearch(search, {id});
  // The provider gives the id a fresh, empty result list, so this has to come before the first hit
  // is added.
  if (fPresenterProvider)
    fPresenterProvider->ProvidePresenter(id, pKind == TKind::Single ? TPath::ExtractFileName(fFileName) : std::string());
  search->SetState(TSearchState::ssSearching);
  fSearches.push_back(search);
  fPresenterIDs.push_back(id);
}

// Closes the group gathered so far. Without members it does nothing, so two name lines in a row
// make no empty group.
void TFileSearchImportWorkItem::FlushGroup(std::vector<Ref<IHierarchicalObject>>& pMembers) {
  if (!pMembers.empty()) {
    EnsureSearch(TKind::Group);
    // The group is named after its first member; the name line of the file is not used.
    Ref<TDuplicatesGroup> group(Make<TDuplicatesGroup>(pMembers.front()->GetObjectName()));
    Ref<IHierarchicalObject> parent(static_cast<IHierarchicalObject*>(group.Get()));
    // From here on the members are reached through the group: the later steps read them back with
    // GetChildren.
    for (const Ref<IHierarchicalObject>& member : pMembers)
      if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(member)) child->SetParent(parent);
    fCandidatesList.push_back({parent, TKind::Group});
  }
  pMembers.clear();
}

void TFileSearchImportWorkItem::DoWork() {
  if (fExcludeNonExistingPaths) TSearchContainer::ResetRootAuthentication();
  std::vector<Ref<IHierarchicalObject>> members;
  std::vector<Ref<IHierarchicalObject>> errors;
  fCandidatesList.clear();
  {
    TKivFileStream stream(fFileName, fmOpenRead);
    int64_t size = stream.GetSize();
    // Progress counts the bytes read. The control takes an int, so a file of 3 GiB is entered as
    // 2147483647.
    fProgressDialog->SetMax(static_cast<int>(std::min<int64_t>(size, INT32_MAX)));
    fProgressDialog->Show();
    fMatchReason = Ref<IMatchReason>(Make<TMatchResult>(LoadResString("Imported from path list")).Get());
    Ref<IScanRoots> roots = TSearchContainer::Instance()->GetSearchRoots();
    std::string line;
    // Lines without any character are passed over like lines of blanks; only the end of the
    // file ends the reading.
    for (;;) {
      int64_t count = stream.ReadLine(line);
      if (count < 0) break;
      fProgressDialog->StepIt(static_cast<int>(count), LoadResString("Loading"), LoadResString("Importing path list from file"));
      // Tested on the raw line, since trimming removes the indent: "   /a/b" is a member of a
      // group, "/a/b" a single path.
      const bool member = line.rfind("   ", 0) == 0;
      std::string text = Unquote(TrimLine(line), U'"');
      // A text without a delimiter is a name line and ends the open group. An empty line reaches
      // neither branch, so a group goes on across it.
      if (!text.empty() && !TPath::ContainsPathDelimiter(text)) {
        FlushGroup(members);
      } else if (!text.empty()) {
        Ref<IHierarchicalObject> object = THierarchicalObject::CreateHierarchicalObjectFromPath(text, roots, false);
        // A delimiter at the end of the text is recorded as attribute bit 0x10, added with "or" so
        // that the bits already set stay.
        if (Ref<IHierarchicalRoot> root = object->GetRoot())
          if (EndsWith(text, root->GetFormattedString(ImportVT(V::vt_PathDelimiter))))
            if (Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(object))
              setter->SetValue(ImportVT(V::vt_Attributes),
                               TVariant(static_cast<unsigned>(static_cast<uint32_t>(object->GetPlainValue(ImportVT(V::vt_Attributes))) | 0x10u)));
        // Both 0 and None mean that there is no error. An object with an error is remembered for
        // the scan errors and stays a plain object; the others are wrapped as results that share
        // one match reason.
        if (object->GetPlainValue(ImportVT(V::vt_ErrorCode)) != 0 && object->GetPlainValue(ImportVT(V::vt_ErrorCode)) != TPlainValue::None)
          errors.push_back(object);
        else
          object = Ref<IHierarchicalObject>(TSearchResultData::Create(object, nullptr, fMatchReason).Get());
        if (member) {
          members.push_back(object);
        } else {
          // The open group is queued before the single path, which keeps the candidates in the
          // order of the file.
          FlushGroup(members);
          EnsureSearch(TKind::Single);
          fCandidatesList.push_back({object, TKind::Single});
        }
      }
      // Cancelling ends only the reading. The later steps still run, so that the display is closed
      // and the searches are finished, but AddToResults then adds nothing.
      if (fProgressDialog->IsCancellationRequested()) break;
    }
  }
  // The last group has no line after it that would close it.
  FlushGroup(members);
  if (fSearches.empty()) {
    // Closed here because AllWorkItemsDone is not reached on this path.
    fProgressDialog->Close();
    TDialog::Show(LoadResString("No files imported"),
                  LoadResString("No files were imported. Make sure that your import file only contains a list of paths."),
                  TKivDialogType::dtWarning, TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return;
  }
  // An unreadable path belongs to the search of its own kind: a group member's to the groups'.
  for (const Ref<IHierarchicalObject>& error : errors) {
    // Members are recognised by identity, not by path, as the same path may stand in the file
    // twice.
    bool inGroup = false;
    for (const TCandidate& candidate : fCandidatesList)
      if (candidate.Kind == TKind::Group)
        if (auto* group = dynamic_cast<TSearchResultData*>(candidate.Object.Get()))
          for (const auto& child : group->GetChildren())
            if (child.Get() == error.Get()) inGroup = true;
    // Without a search for single paths its id is still TGUID{}, so the error goes to the groups'
    // search.
    AddToScanErrors(error, inGroup || fSinglesID == TGUID{} ? TKind::Group : TKind::Single);
  }
  ProcessCandidatesList();
}

void TFileSearchImportWorkItem::ProcessCandidatesList() {
  for (const Ref<IHierarchicalRoot>& root : TSearchContainer::Instance()->GetSearchRoots()->GetEnumerator()) {
    Ref<IRootOperations> operations = RootOperationsOf(root.Get());
    if (!operations) continue;
    Ref<IHierarchicalObject> element(root->GetHierarchicalObject().Get());
    // Roots are tested before any candidate; one that fails loses its live state, which has to be
    // written back because states is a copy.
    if (!operations->CheckIfValid(element)) {
      TRootStates states = root->GetState();
      states.Exclude(TRootState::rsLive); // 0x200
      root->SetState(states);
    }
  }
  // The unit changes from bytes to candidates, a group counting as one, so the position starts
  // again at 0.
  fProgressDialog->SetMax(static_cast<int>(fCandidatesList.size()));
  fProgressDialog->SetPosition(0);
  IWorkItems items;
  Ref<ICancellationIndicator> token(static_cast<ICancellationIndicator*>(fProgressDialog.Get()));
  for (const TCandidate& candidate : fCandidatesList) {
    const TKind kind = candidate.Kind;
    // Without the check the candidates are added right here and items stays empty, which leads to
    // the direct call of AllWorkItemsDone below.
    if (!fExcludeNonExistingPaths) {
      AddToResults(candidate.Object, kind);
      continue;
    }
    if (kind == TKind::Single) {
      items.push_back(Ref<IWorkItem>(Make<TCheckExistenceWorkItem>(
          candidate.Object, token, nullptr, [this, kind](const Ref<IHierarchicalObject>& p) { AddToResults(p, kind); },
          [this, kind](const Ref<IHierarchicalObject>& p) { AddToScanErrors(p, kind); }).Get()));
      continue;
    }
    // Every member is checked; missing ones leave the group and become scan errors.
    auto* group = dynamic_cast<TSearchResultData*>(candidate.Object.Get());
    std::vector<Ref<IHierarchicalObject>> children = group ? group->GetChildren() : std::vector<Ref<IHierarchicalObject>>();
    // A group without members would have no check to bring Pending to 0.
    if (children.empty()) continue;
    auto check = std::make_shared<TGroupCheck>();
    check->Group = candidate.Object;
    // Set to the full count before any check is queued, so that an early report cannot complete
    // the group too soon.
    check->Pending.store(static_cast<int32_t>(children.size()));
    auto memberDone = [this, check](const Ref<IHierarchicalObject>& pMissing) {
      if (pMissing) {
        std::lock_guard<std::mutex> lock(check->Lock);
        check->Missing.push_back(pMissing);
      }
      // fetch_sub returns the value before the subtraction: with three members the reports see 3,
      // 2 and 1, and the one that sees 1 goes on. A missing member is stored before its count is
      // taken off, so the list is complete by then.
      if (check->Pending.fetch_sub(1) != 1) return;
      for (const auto& missing : check->Missing) {
        if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(missing)) child->SetParent(nullptr);
        AddToScanErrors(missing, TKind::Group);
      }
      auto* result = dynamic_cast<TSearchResultData*>(check->Group.Get());
      // Tested after the missing members have been detached: a group of three with one missing
      // enters with two, one with all missing does not enter.
      if (result && !result->GetChildren().empty()) AddToResults(check->Group, TKind::Group);
    };
    for (const auto& child : children)
      items.push_back(Ref<IWorkItem>(Make<TCheckExistenceWorkItem>(
          child, token, nullptr, [memberDone](const Ref<IHierarchicalObject>&) { memberDone(nullptr); },
          [memberDone](const Ref<IHierarchicalObject>& p) { memberDone(p); }).Get()));
  }
  // With no checks queued the pool has nothing to finish, so the end is announced from here.
  if (items.empty())
    AllWorkItemsDone(fProgressDialog->IsCancellationRequested());
  else
    fThreadPool->AddWorkItems(items, TPriority::Normal);
}

void TFileSearchImportWorkItem::AddToResults(const Ref<IHierarchicalObject>& pObject, TKind pKind) {
  if (fProgressDialog->IsCancellationRequested()) return;
  if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(pObject)) {
    Ref<IHierarchicalObject> parent = child->GetParent();
    // An object below a parent is represented by that parent; groups and single hits have none and
    // are added themselves.
    TSearchContainer::Instance()->GetSearchCollection()->GetItem(IDOf(pKind))->Add(parent ? parent : pObject);
  }
  fProgressDialog->StepIt(1, GetStatusText(), std::string());
}

void TFileSearchImportWorkItem::AddToScanErrors(const Ref<IHierarchicalObject>& pObject, TKind pKind) {
  if (Ref<ISearch> search = TSearchContainer::Instance()->GetSearch(IDOf(pKind)))
    if (Ref<THierarchicalObjectList> errors = search->GetScanErrors()) errors->Add(pObject);
}

std::string TFileSearchImportWorkItem::GetStatusText() const {
  return fExcludeNonExistingPaths ? LoadResString("Checking if files still exist") : LoadResString("Adding files to result list");
}

void TFileSearchImportWorkItem::AllWorkItemsDone(bool pCancelled) {
  // The pool reports on a thread of its own, so the call is queued again for the main thread. The
  // counted reference keeps the item alive until then.
  if (!IsMainThread()) {
    Ref<TFileSearchImportWorkItem> self(this);
    TMainThreadQueue::Queue([self, pCancelled] { self->AllWorkItemsDone(pCancelled); });
    return;
  }
  fProgressDialog->Close();
  for (const Ref<ISearch>& search : fSearches) search->SetState(TSearchState::ssFinished);
  // Raised last, so that the receiver finds the display closed and the searches finished.
  if (TWorkDoneEvent event = GetOnWorkDone()) event(Ref<IWorkItem>(this));
}

} // namespace kiv
