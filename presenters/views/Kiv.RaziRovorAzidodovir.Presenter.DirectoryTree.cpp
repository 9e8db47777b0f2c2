/*
 * Turns scan reports into changes of the tree view and supplies the tree's value texts, sort
 * order, text search, expanding to a level and navigation by path. Reports may arrive on worker
 * threads, so they are queued under fReportsLock; ProcessPendingReports later hands them in order
 * to ApplyRootReport or ApplyReport, which act through virtual view operations such as AddToView
 * and SetStateInView. While scans run, drains are spaced by DrainInterval unless an urgent report
 * brings one forward. The current element is passed on to the presenter manager and the path
 * history. Dispose detaches the observers before it empties the queue.
 */
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.h"

#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.Support.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Progress.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.FindDialog.h"
#include "ui/controls/Kiv.UI.TaskbarProgress.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "presenters/base/Kiv.ViewModel.Base.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QStyleOptionViewItem>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <cmath>
#include <unordered_map>

namespace kiv {

namespace {

using namespace directory_tree;

// Read from the options on each call, so a change of the screen settings takes effect at the next
// listing or search.
THierarchicalObjectTypes ScreenObjectTypes() {
  return Options()->MediaSettings(TMediaType::cmScreen)->IncludedObjectTypes();
}

// The detour over QString lowers letters beyond ASCII too; lowering the UTF-8 bytes one by one
// would miss them.
std::string Lower(const std::string& pText) { return QString::fromStdString(pText).toLower().toStdString(); }

// Longest wait in milliseconds for one folder's children during a search. One value serves every
// presenter in the process.
uint32_t gSearchChildrenWait = 3000;

// The presenter's view states as a recursion level asks for them.
class TElementStateAsMetaData : public TInterfacedObject, public virtual IViewStateProvider<Ref<IMetaDataFormatter>> {
public:
  // Adapter for TExpandToLevel: a recursion level asks about metadata formatters, the presenter
  // answers for tree elements. An item that is no hierarchical element has no state, so the answer
  // for it is false.
  explicit TElementStateAsMetaData(IViewStateProvider<TTreeElement>* pPresenter) : fPresenter(pPresenter) {}
  bool GetStateInView(const Ref<IMetaDataFormatter>& pItem, TViewState pViewState) override {
    TTreeElement element = QueryObject<IHierarchicalElement>(pItem);
    return element && fPresenter->GetStateInView(element, pViewState);
  }

private:
  IViewStateProvider<TTreeElement>* fPresenter; // the presenter outlives the run that asks
};

// The children of those kinds an element has now, in the model's order, without waiting.
std::vector<TTreeElement> ImmediateChildren(const TTreeElement& pElement, THierarchicalObjectTypes pKinds) {
  // An empty result has two meanings: the element has no such children, or its list is still being
  // made. Callers that must tell them apart need ChildrenForExpanding, which reports readiness.
  std::vector<TTreeElement> result;
  TRecursionLevel level = TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false, pKinds, nullptr);
  Ref<IEnumerator<TTreeElement>> children;
  auto future = pElement ? pElement->GetEnumeratorFiltered(level) : nullptr;
  // A wait of 0 only polls, so this never holds up the main thread.
  if (!future || future->TryGetValue(0, children) == TTaskStatus::Running || !children) return result;
  while (children->MoveNext())
    if (TTreeElement child = children->GetCurrent()) result.push_back(child);
  return result;
}

// Runs the procedure when the scope ends, also on an exception.
class TScopeExit {
public:
  // The procedure must not be empty and must not throw: it runs in a destructor, where an escaping
  // exception ends the program. Declare the object after everything its procedure captures by
  // reference, so that it runs while those still exist.
  explicit TScopeExit(std::function<void()> pProcedure) : fProcedure(std::move(pProcedure)) {}
  ~TScopeExit() { fProcedure(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

private:
  std::function<void()> fProcedure;
};

// The row styles of the model on a cell's text options; system colours leave the palette alone.
class TItemStyleCanvas : public IStyleCanvas {
public:
  explicit TItemStyleCanvas(QStyleOptionViewItem& pOption) : fOption(pOption) {}
  TColor GetFontColor() const override { return FromQ(fOption.palette.color(QPalette::Text)); }
  void SetFontColor(TColor pColor) override {
    // Red sits in the lowest byte: 0x000080FF becomes red 255, green 128, blue 0. A value with any
    // bit set in the top byte is a system colour and is passed over.
    if ((static_cast<uint32_t>(pColor) & 0xFF000000u) == 0)
      fOption.palette.setColor(QPalette::Text, QColor(pColor & 0xFF, (pColor >> 8) & 0xFF, (pColor >> 16) & 0xFF));
  }
  TFontStyles GetFontStyle() const override {
    TFontStyles styles;
    if (fOption.font.bold()) styles.Include(TFontStyle::fsBold);
    if (fOption.font.italic()) styles.Include(TFontStyle::fsItalic);
    return styles;
  }
  // Replaces both flags: a style missing from the set is switched off. To add one style, read
  // GetFontStyle first and include it there.
  void SetFontStyle(TFontStyles pStyle) override {
    fOption.font.setBold(pStyle.Contains(TFontStyle::fsBold));
    fOption.font.setItalic(pStyle.Contains(TFontStyle::fsItalic));
  }
  TColor GetBrushColor() const override { return FromQ(fOption.palette.color(QPalette::Base)); }
  // The model's background colour is ignored; the row keeps the one its palette already has.
  void SetBrushColor(TColor) override {}

private:
  // Reverse of SetFontColor's split, with the top byte left at 0, so a colour read here can be set
  // again unchanged.
  static TColor FromQ(const QColor& pColor) { return pColor.red() | (pColor.green() << 8) | (pColor.blue() << 16); }
  QStyleOptionViewItem& fOption;
};

} // namespace

// The canvas writes straight into pOption, so the caller's option carries the style afterwards.
// The formatting follows the size change instead of the size when the options show changes of
// compared scans.
void ApplyRowStyle(const TTreeElement& pElement, QStyleOptionViewItem& pOption) {
  TItemStyleCanvas canvas(pOption);
  TDefaultListViewModelProvider::ApplyFormattingToCanvas(
      pElement, canvas, VT(Options()->GetShowSizeChangesIfCompared() ? V::vt_SizeChange : V::vt_Size));
}

// Plain search is a substring test, so an empty text would match every name; SearchDirectoryTree
// turns empty texts away before it gets here.
bool MatchesSearchText(const std::string& pCandidate, const std::string& pText, bool pIgnoreCase, bool pWholeWord) {
  const std::string candidate = pIgnoreCase ? Lower(pCandidate) : pCandidate;
  const std::string text = pIgnoreCase ? Lower(pText) : pText;
  if (!pWholeWord) return candidate.find(text) != std::string::npos;
  // A blank is the only word boundary. A name without one is a single word and must equal the
  // text: "foo" finds neither "foo-bar" nor "foo.txt".
  if (candidate.find(' ') == std::string::npos) return candidate == text;
  // The text may be the first, a middle or the last word: "2020" is found in "2020 report",
  // "report 2020 final" and "report 2020", but not in "report 20201 final".
  return candidate.starts_with(text + " ") || candidate.find(" " + text + " ") != std::string::npos ||
         candidate.ends_with(" " + text);
}

// ---- TDirectoryTreeBasePresenter ------------------------------------------------------------------

TDirectoryTreeBasePresenter::TDirectoryTreeBasePresenter(Ref<IPresenterManager<TTreeElement>> pPresenterManager,
                                                         const TPresenterID& pPresenterID)
    : TRaziRovorAzidodovirPresenter<TTreeElement>(std::move(pPresenterManager), pPresenterID) {}

// Finds the longest unit text once; GetSplitPosition later uses it to reserve room for the widest
// value when units are chosen automatically.
void TDirectoryTreeBasePresenter::AfterConstruction() noexcept {
  TRaziRovorAzidodovirPresenter<TTreeElement>::AfterConstruction();
  for (TSizeUnit unit : {TSizeUnit::suByte, TSizeUnit::suKilo, TSizeUnit::suMega, TSizeUnit::suGiga, TSizeUnit::suTera}) {
    std::string text = TSizeUnitHelper::GetUnitText(unit);
    if (text.size() > fLongestUnitString.size()) fLongestUnitString = text;
  }
}

// The member is emptied before the preview is disposed, so the preview's OnClosed no longer finds
// itself there. This also breaks a reference cycle: the presenter holds the preview, whose
// OnClosed holds the presenter.
void TDirectoryTreeBasePresenter::Dispose() {
  if (Ref<IFolderContentPreviewForm> preview = std::exchange(fPopupWindow, nullptr))
    if (auto disposable = Query<IDisposable>(preview)) disposable->Dispose();
  TRaziRovorAzidodovirPresenter<TTreeElement>::Dispose();
}

// An empty pFolder closes the preview. A file is ignored and leaves an open preview as it is. May
// be called from any thread; off the main thread the work is queued, with self keeping the
// presenter alive until it has run.
void TDirectoryTreeBasePresenter::ShowFolderPreview(const TTreeElement& pFolder, QPoint pPoint) {
  if (!pFolder && !fPopupWindow) return;
  Ref<TDirectoryTreeBasePresenter> self(this);
  auto show = [self, pFolder, pPoint] {
    if (!pFolder) {
      if (Ref<IFolderContentPreviewForm> preview = std::exchange(self->fPopupWindow, nullptr))
        if (auto disposable = Query<IDisposable>(preview)) disposable->Dispose();
      return;
    }
    if (self->IsCancellationRequested() || IsOfType(Ref<IHierarchicalObject>(pFolder), H::htFile)) return;
    // The touch layout shows no hover previews.
    if (Options()->GetDefaultScreenMediaType() != TMediaType::cmScreen) return;
    // One window is reused for folder after folder and is made anew only after it was closed.
    if (!self->fPopupWindow) {
      auto preview = Make<TFolderContentPreviewForm>();
      IFolderContentPreviewForm* made = preview.Get();
      // The raw pointer serves for comparison only and is not followed. Through it a late close of
      // an older window cannot clear the reference to a newer one.
      preview->OnClosed = [owner = self, made] {
        if (owner->fPopupWindow.Get() == made) owner->fPopupWindow = nullptr;
      };
      self->fPopupWindow = Ref<IFolderContentPreviewForm>(preview);
    }
    self->fPopupWindow->Show(pPoint, pFolder, self->GetPresenterManager());
  };
  // On the main thread at once: a preview that is asked to close is gone before the next event.
  if (IsMainThread())
    show();
  else
    QueueToMainThread(show);
}

// A wait of 0 still polls each folder once, but does not wait for it.
void TDirectoryTreeBasePresenter::SetSearchChildrenWait(uint32_t pMilliseconds) { gSearchChildrenWait = pMilliseconds; }

// Formats the same figure the tree sorts by, so the texts and the order agree. The view type picks
// the form: counts with the view mode's name, percentages with the set decimals, anything else as
// a size.
std::string TDirectoryTreeBasePresenter::FormatElementValue(const TTreeElement& pElement) {
  if (!pElement) return {};
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  bool isChange = false;
  const int64_t value = GetViewTypeSortValue(pElement, isChange);
  const V viewType = options->GetViewType();
  std::string text;
  if (viewType == V::vt_Files || viewType == V::vt_Folders) {
    text = TSizeFormat::FormatNumber(static_cast<double>(value), TMetaDataHelperEx::GetDisplayName(options->GetViewMode()));
  } else if (viewType == V::vt_Percent || viewType == V::vt_CompressionRate || viewType == V::vt_SizeChangePercent) {
    text = TSizeFormat::FormatPercent(value, options->GetDecimals());
  } else {
    TSizeFormat format = options->GetSizeFormat();
    // The tree has no unit caption of its own beside the number, so the unit is shown whatever the
    // options say.
    format.IncludeUnit = TIncludeUnit::iuAlways;
    text = format.Format(value);
  }
  // A change that grew gets a plus sign; zero and negative changes get nothing added here.
  // GetSplitPosition reserves the room for this sign.
  if (isChange && value > 0) text = "+" + text;
  return text;
}

// Gives the width in pixels of the value in front of a name. Below a parent it is derived from the
// parent and the options, not from the element's own value, so that siblings get one width and
// their names line up.
int TDirectoryTreeBasePresenter::GetSplitPosition(const TTreeElement& pElement, const QFont* pFont) {
  if (!pFont) throw EInvalidArgumentValue("Parameter \"pCanvas\" must not be nil.");
  const QFontMetrics metrics(*pFont);
  const QFontMetrics* pCanvas = &metrics;
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  const V viewType = options->GetViewType();
  int width = 0;
  TTreeElement parent = pElement ? pElement->GetParent() : nullptr;
  if (parent) {
    // With a fixed unit the parent's figure serves as the measure for its children, with ten
    // blanks as the least. That minimum uses fSpaceWidth, which is set only when an element
    // without a parent is measured, so a top-level row has to be measured first.
    if (options->GetSizeUnit() != TSizeUnit::suAuto || viewType == V::vt_Percent || viewType == V::vt_Files) {
      width = std::max(pCanvas->horizontalAdvance(QString::fromStdString(FormatElementValue(parent))), 10 * fSpaceWidth);
    } else {
      // With automatic units a child can be wider than its parent, as 999 KB is under 1 GB, so a
      // worst case is measured: with 2 decimals "000,00" and the longest unit. The max with 0
      // matters: a negative count would turn into a huge string length.
      std::string worst = "000," + std::string(std::max(0, options->GetDecimals()), '0') + fLongestUnitString;
      width = pCanvas->horizontalAdvance(QString::fromStdString(worst));
    }
    // The text was measured in a normal font, but the parent's row style is bold; 15 percent is
    // added for that, so 60 pixels become 69.
    if (TDefaultListViewModelProvider::ToShowBold(Ref<IHierarchicalObject>(parent)) && !pFont->bold())
      width = static_cast<int>(std::nearbyint(width * 1.15));
  } else {
    // The space is measured with the top-level row's font and kept for the rows below it.
    fSpaceWidth = pCanvas->horizontalAdvance(QChar(' '));
    if (fSpaceWidth == 0)
      throw EInvalidOperation(ClassName() + ".GetSplitPosition(): Canvas.TextWidth(). returned zero for a space");
    width = pCanvas->horizontalAdvance(QString::fromStdString(FormatElementValue(pElement)));
  }
  // Compared scans need extra room for the sign. An element being removed is left out, as is one
  // that no longer has a root.
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  if (root && !HasState(pElement, F::fsRemoving) && root->GetState().Contains(TRootState::rsCompared) &&
      options->GetShowSizeChangesIfCompared()) {
    static const TSet<V> sizeTypes{V::vt_Size,          V::vt_Allocated,    V::vt_Wasted,
                                   V::vt_CDSize,        V::vt_AverageFileSize, V::vt_ADS,
                                   V::vt_SizeChange,    V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth};
    const bool plusOnly = options->GetSizeUnit() == TSizeUnit::suAuto && sizeTypes.Contains(viewType);
    width += pCanvas->horizontalAdvance(plusOnly ? QString("+") : QString("+0"));
  }
  return width;
}

// Base version, which reads the model: folders and "[Files]" nodes that are there now. A view may
// override it to answer from its own nodes.
std::vector<TTreeElement> TDirectoryTreeBasePresenter::GetChildrenReadyNow(const TTreeElement& pElement) {
  return ImmediateChildren(pElement, {H::htFolder, H::htFileCollection});
}

// False tells the caller that the view has no initialised node for the element and that it must
// not descend. The state is set before the children are listed, because expanding may be what
// brings their nodes into being.
bool TDirectoryTreeBasePresenter::ExpandStep(const TExpandItem& pItem, bool pExpand, std::vector<TExpandItem>& pChildren) {
  pChildren.clear();
  if (!GetStateInView(pItem.Element, TViewState::vsInitialized)) return false;
  SetStateInView(pItem.Element, TViewState::vsExpanded, pExpand);
  for (TTreeElement& child : GetChildrenReadyNow(pItem.Element)) pChildren.push_back(TExpandItem{std::move(child), nullptr});
  return true;
}

// Adds to the present maximum instead of replacing it: 100 steps and 250 folders give 350. A
// negative count adds nothing, and the sum is capped because the control takes an int.
void TDirectoryTreeBasePresenter::InitializeProgress(const Ref<IKivProgressControl>& pProgress,
                                                     const TTreeElement& pElement) {
  if (!pProgress || !pElement) return;
  const int64_t folders = pElement->GetPlainValue(VT(V::vt_Folders));
  pProgress->SetMax(static_cast<int>(std::min<int64_t>(INT32_MAX, pProgress->GetMax() + std::max<int64_t>(0, folders))));
}

// ---- Search --------------------------------------------------------------------------------------

// One run of the search: every folder's children are listed once, in the tree's order, and a
// walk continues where it left a folder.
struct TDirectoryTreeBasePresenter::TSearchRun {
  // A folder's listed children with the walk's position in them. Next is the index of the child to
  // hand out next; NextChild and NextSibling share it, so no child is handed out twice in one run.
  struct TChildren {
    std::vector<TTreeElement> Elements;
    size_t Next = 0;
  };

  TDirectoryTreeBasePresenter& Presenter;
  Ref<IKivProgressControl> Progress;
  // Keyed by object identity. Pointers to the entries stay valid while others are added, because
  // an unordered_map does not move its elements when it grows.
  std::unordered_map<TTreeElement, TChildren, TIdentityHash, TIdentityEqual> Children;
  // A folder's children were not ready within the wait.
  bool Loading = false;

  // Null means the list did not become ready, and Loading is then set; a folder without children
  // gives an empty list instead. A list, once made, is kept for the whole run, so later changes by
  // a scan do not shift Next.
  TChildren* GetChildren(const TTreeElement& pElement) {
    auto found = Children.find(pElement);
    if (found != Children.end()) return &found->second;
    THierarchicalObjectTypes kinds = ScreenObjectTypes();
    // "[Files]" nodes are not walked. Parent skips them on the way up as well, so both directions
    // see the same tree.
    kinds.Exclude(H::htFileCollection);
    TRecursionLevel level = TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false, kinds, nullptr);
    auto future = pElement->GetEnumeratorFiltered(level);
    Ref<IEnumerator<TTreeElement>> enumerator;
    // Folders may still be filled by workers: wait in short steps, bounded, and let the user cancel.
    bool ready = false;
    for (uint32_t waited = 0; future && !ready;) {
      // Polls take 50 ms at most, and the last one takes what is left: a wait of 120 gives 50, 50
      // and 20. The inner min keeps the unsigned subtraction from wrapping below 0.
      const uint32_t step = std::min<uint32_t>(50, gSearchChildrenWait - std::min(waited, gSearchChildrenWait));
      ready = future->TryGetValue(step, enumerator) != TTaskStatus::Running;
      waited += step;
      if (!ready && (waited >= gSearchChildrenWait || (Progress && Progress->IsCancellationRequested()))) break;
    }
    if (future && !ready) {
      // Also set when the user cancelled during the wait, so SearchDirectoryTree has to test for
      // cancellation before it looks at Loading.
      Loading = true;
      return nullptr;
    }
    TChildren children;
    if (enumerator)
      while (enumerator->MoveNext())
        if (TTreeElement child = enumerator->GetCurrent()) children.Elements.push_back(child);
    // Same order as on the screen, so the first match found is the next one below the start as the
    // user sees it.
    Presenter.SortForTree(children.Elements);
    return &(Children[pElement] = std::move(children));
  }

  static TTreeElement Parent(const TTreeElement& pElement) {
    TTreeElement parent = pElement->GetParent();
    if (IsOfType(Ref<IHierarchicalObject>(parent), H::htFileCollection)) parent = parent->GetParent();
    return parent;
  }

  // Null means either that no sibling follows or that the parent's list is not ready; Loading
  // tells which.
  TTreeElement NextSibling(const TTreeElement& pElement) {
    TTreeElement parent = Parent(pElement);
    if (!parent) return nullptr;
    const bool known = Children.contains(parent);
    TChildren* children = GetChildren(parent);
    if (!children) return nullptr;
    // The parent's list is new when the search started in the middle of the tree, so Next must
    // first move past pElement. With children A, B, C and a start at B, Next stops at 1, goes on
    // to 2, and C is returned. In a list already in use Next stands right behind the element
    // handed out last.
    if (!known) {
      const void* self = TIdentityHash::Identity(pElement);
      while (children->Next < children->Elements.size() &&
             TIdentityHash::Identity(children->Elements[children->Next]) != self)
        ++children->Next;
      if (children->Next >= children->Elements.size()) return nullptr;
      ++children->Next;
    }
    return children->Next < children->Elements.size() ? children->Elements[children->Next++] : nullptr;
  }

  // Climbs until an ancestor has a sibling left. Null with Loading unset means the walk has
  // reached its end.
  TTreeElement NextUp(const TTreeElement& pElement) {
    for (TTreeElement parent = Parent(pElement); parent && !Loading; parent = Parent(parent))
      if (TTreeElement next = NextSibling(parent)) return next;
    return nullptr;
  }

  // Hands out the first child not yet visited; a folder whose list is used up passes on to NextUp.
  // Null therefore means the end of the walk or, with Loading set, a list that was not ready.
  TTreeElement NextChild(const TTreeElement& pElement) {
    TChildren* children = GetChildren(pElement);
    if (!children) return nullptr;
    if (children->Next < children->Elements.size()) return children->Elements[children->Next++];
    return NextUp(pElement);
  }
};

// A sort column that has no matching view type counts as not sorting by name, so the tree then
// goes by value.
bool TDirectoryTreeBasePresenter::SortsByName() {
  TViewType sortType;
  return TMetaDataHelperEx::AsViewType(Options()->GetSortBy(), sortType) && sortType == V::vt_Name;
}

// The number is negated so that an ascending comparison puts the largest first: 500 and 20 become
// -500 and -20. Equal numbers fall back on the natural order of the names; by name, the number is
// 0 for every element and the name alone decides.
TSortKey TDirectoryTreeBasePresenter::GetTreeSortKey(const TTreeElement& pElement, bool pByName) {
  bool change = false;
  // Largest first; the smallest value (an element without one) sorts last instead of overflowing.
  const int64_t value = pByName ? 0 : GetViewTypeSortValue(pElement, change);
  return TSortKey{value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value,
                  NaturalSortKey(pElement->GetFormattedString(VT(V::vt_Name)))};
}

// Negative when pLeft comes first. It must give the same order as SortForTree, or lists sorted
// there would disagree with comparisons made here. It builds both keys on each call, so
// SortForTree is the cheaper choice for whole lists.
int TDirectoryTreeBasePresenter::CompareElements(const TTreeElement& pLeft, const TTreeElement& pRight) {
  const bool byName = SortsByName();
  const TSortKey left = GetTreeSortKey(pLeft, byName), right = GetTreeSortKey(pRight, byName);
  if (left.Number != right.Number) return left.Number < right.Number ? -1 : 1;
  return left.Text.compare(right.Text);
}

void TDirectoryTreeBasePresenter::SortForTree(std::vector<TTreeElement>& pElements) {
  // Each element's key is read once, not once per comparison.
  const bool byName = SortsByName();
  std::vector<std::pair<TSortKey, TTreeElement>> keyed;
  keyed.reserve(pElements.size());
  // The elements are moved out of pElements and put back below, so the vector holds empty
  // references in between. The move in the same call does no harm: the key is complete before the
  // pair takes the element over.
  for (TTreeElement& element : pElements) keyed.emplace_back(GetTreeSortKey(element, byName), std::move(element));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.Number != b.first.Number) return a.first.Number < b.first.Number;
    return a.first.Text < b.first.Text;
  });
  for (size_t i = 0; i < keyed.size(); ++i) pElements[i] = std::move(keyed[i].second);
}

// Walks depth first from pStart, whose own name is not tested, so repeating the search from the
// last match finds the next one. True means that a match was found and made current. It shows
// dialogs and waits, so it belongs on the main thread.
bool TDirectoryTreeBasePresenter::SearchDirectoryTree(const TTreeElement& pStart, const std::string& pText,
                                                      TFindOptions pOptions) {
  if (!pStart || pText.empty()) return false;
  // A text that is a path is compared with the elements' display paths instead of their names, and
  // whole-word matching is then off.
  const bool isPath = TPath::IsPath(pText);
  const bool ignoreCase = !pOptions.Contains(TFindOption::frMatchCase);
  const bool wholeWord = pOptions.Contains(TFindOption::frWholeWord) && !isPath;
  const bool filesShown = ScreenObjectTypes().Contains(H::htFile);
  TSearchRun run{*this, NewProgressControlForUnit(TProgressDialogOptions::FromMask(33), {}), {}, false};
  TTreeElement found;
  {
    // The inner block closes the progress and lets go of the wait cursor before the match is shown
    // or the question is asked.
    Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    run.Progress->SetMarquee(true);
    run.Progress->SetCaption("Searching...");
    run.Progress->Show();
    TScopeExit close([&] { run.Progress->Close(); });
    TTreeElement current = pStart;
    // Lists the start's children up front: if they are not ready, Loading is set and the loop
    // below does not begin.
    run.GetChildren(pStart);
    const std::string line = "Searching for \"" + pText + "\"";
    while (!found && !run.Loading && !run.Progress->IsCancellationRequested()) {
      // A branch is entered if it has subfolders, or if it is a folder or "[Files]" node with
      // files and the screen options show files. Otherwise the walk passes it by without listing
      // its children.
      const bool hasFolders = current->GetPlainValue(VT(V::vt_Folders)) > 0;
      const bool enter = hasFolders || ((IsOfType(Ref<IHierarchicalObject>(current), H::htFolder) ||
                                         IsOfType(Ref<IHierarchicalObject>(current), H::htFileCollection)) &&
                                        current->GetPlainValue(VT(V::vt_Files)) > 0 && filesShown);
      if (enter) {
        current = run.NextChild(current);
      } else {
        TTreeElement next = run.NextSibling(current);
        // NextSibling may also return null because a list was not ready; NextUp then sees Loading
        // and returns null at once, which ends the loop.
        current = next ? next : run.NextUp(current);
      }
      if (!current) break;
      if (!IsOfType(Ref<IHierarchicalObject>(current), H::htFileCollection) &&
          MatchesSearchText(current->GetFormattedString(VT(isPath ? V::vt_DisplayPath : V::vt_Name)), pText, ignoreCase,
                            wholeWord))
        found = current;
      run.Progress->StepIt(1, line, {});
    }
  }
  // Must come before the test of Loading: a cancelled wait sets Loading too, and the search the
  // user stopped would start again a second later.
  if (run.Progress->IsCancellationRequested()) return false;
  if (run.Loading) {
    // A folder was still being read: the user sees "Loading" and the same search runs again.
    UpdateSearchStatus("Loading...");
    Ref<TDirectoryTreeBasePresenter> self(this);
    // The captured reference keeps the presenter alive until the timer fires; it may have been
    // disposed by then, hence the test for cancellation. The new run lists everything afresh from
    // pStart.
    QTimer::singleShot(1000, [self, pStart, pText, pOptions] {
      if (!self->IsCancellationRequested()) self->SearchDirectoryTree(pStart, pText, pOptions);
    });
    return false;
  }
  UpdateSearchStatus({});
  // A match that cannot be made current, for instance because it has left the tree meanwhile, ends
  // in the same question as no match.
  if (found && TryNavigateToPath(found->GetFullPath())) return true;
  TKivDialogResult answer =
      TDialog::Show("Search finished", "Cannot find \"" + pText + "\".\r\nStart again at the beginning?",
                    TKivDialogType::dtConfirmation, {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                    TKivDialogResult::drNo);
  if (answer != TKivDialogResult::drYes) return false;
  // Starting again means the top of the root that holds pStart, not of the first root in the tree.
  // An element that has lost its root ends the search.
  Ref<IHierarchicalRoot> root = pStart->GetRoot();
  TTreeElement top = root ? root->GetHierarchicalObject() : nullptr;
  return top && SearchDirectoryTree(top, pText, pOptions);
}

void TDirectoryTreeBasePresenter::UpdateSearchStatus(const std::string& pText) { fSearchStatus = pText; }

// ---- Expand to level -----------------------------------------------------------------------------

TExpandToLevel::TExpandToLevel(Ref<TDirectoryTreeBasePresenter> pPresenter, const TRecursionLevel& pLevel)
    : fPresenter(std::move(pPresenter)), fExpandLevel(pLevel) {
  // A level may ask for initialised or expanded elements only, which the view alone can answer; a
  // provider the caller set is kept.
  if (!fExpandLevel.QueryablePresenter)
    fExpandLevel.QueryablePresenter = Make<TElementStateAsMetaData>(static_cast<IViewStateProvider<TTreeElement>*>(fPresenter.Get()));
  fProgress = NewProgressControlForUnit(TProgressDialogOptions::FromMask(11), "Folders");
  // True when the level depends on nothing but the kind and the depth of an element. Includes then
  // decides by itself and spares the full test for each element. A new criterion of the level that
  // can exclude elements must be added here, or the short way would ignore it.
  fKindsAndDepthOnly = fExpandLevel.MetaData == VT(V::vt_DirLevel) && fExpandLevel.FilterSmallerThan <= 0 &&
                       fExpandLevel.MarkState != TMarkState::ms_Selected && fExpandLevel.MarkState != TMarkState::ms_Checked &&
                       !fExpandLevel.IncludeInitializedOnly && !fExpandLevel.IncludeExpandedOnly;
  fExpandFilesItems = Options()->GetExpandFilesItems();
}

TExpandToLevel::~TExpandToLevel() = default;

// The short way must give the same answer as ShouldInclude for the levels it handles. pDirLevel is
// used only there.
bool TExpandToLevel::Includes(const TTreeElement& pElement, int64_t pDirLevel) const {
  if (!fKindsAndDepthOnly) return fExpandLevel.ShouldInclude(Ref<IMetaDataFormatter>(pElement), false);
  if (HasState(pElement, F::fsRemoving) || !fExpandLevel.HierarchicalObjectTypes.Contains(pElement->GetHierarchicalObjectType()))
    return false;
  if (std::nearbyint(fExpandLevel.Value) == TRecursionLevel::Unbounded) return true;
  // With a value of 2 the levels 0, 1 and 2 are included and 3 is not. An element without a level
  // is left out unless the level is unbounded.
  return pDirLevel != TPlainValue::None && static_cast<double>(pDirLevel) <= fExpandLevel.Value;
}

// Runs the whole expansion before it returns. The caller must call Dispose afterwards, also after
// an exception, as ExpandToLevel does.
void TExpandToLevel::Execute(const TTreeElement& pStart) {
  fCursor = TKivWaitCursor::CreateAndApply(crAppStart);
  fStartElement = pStart;
  fProgress->SetCaption(QCoreApplication::applicationName().toStdString() + " Expanding");
  if (Ref<ISupportsProgress> steps = Query<ISupportsProgress>(fPresenter)) steps->InitializeProgress(fProgress, pStart);
  fPresenter->BeginUpdate();
  // Set only after BeginUpdate has returned, so Dispose ends the update exactly when one was
  // begun.
  fBracketOpen = true;
  fProgress->Show();
  ExpandElement(TDirectoryTreeBasePresenter::TExpandItem{pStart, nullptr});
}

// Calls itself for each child. An element outside the level is still passed on with include false,
// so that the presenter can collapse it, and its children are visited as long as ExpandStep knows
// the node.
void TExpandToLevel::ExpandElement(const TDirectoryTreeBasePresenter::TExpandItem& pItem) {
  const TTreeElement& element = pItem.Element;
  if (!element) return;
  const H kind = element->GetHierarchicalObjectType();
  if (kind == H::htFile) return;
  fProgress->StepIt(1, {}, {});
  // A folder's level is one more than its parent's, a "[Files]" node's files share its level: the
  // walk hands the levels down instead of having each element count its parents.
  const int64_t dirLevel = pItem.DirLevel >= 0 ? pItem.DirLevel : element->GetPlainValue(VT(V::vt_DirLevel));
  const bool include = Includes(element, dirLevel);
  // Folders with subfolders are walked; "[Files]" nodes and folders without subfolders are leaves,
  // expanded only if the option for files is set and the level includes them.
  if (kind != H::htFileCollection && element->GetPlainValue(VT(V::vt_Folders)) > 0) {
    // The lists of one depth are kept for the next folder at that depth.
    if (fChildren.size() <= fDepth) fChildren.resize(fDepth + 1);
    // The list is moved out, not referenced: deeper calls may resize fChildren, and a reference
    // into it would then dangle.
    std::vector<TDirectoryTreeBasePresenter::TExpandItem> children = std::move(fChildren[fDepth]);
    const bool known = fPresenter->ExpandStep(pItem, include, children);
    if (known) {
      // A child of level 3 gets 4. A scan root shown below the group of scans starts again at 0.
      // Without a known level the children keep theirs unset and look it up themselves.
      if (dirLevel >= 0 && dirLevel != TPlainValue::None)
        for (TDirectoryTreeBasePresenter::TExpandItem& child : children)
          child.DirLevel = HasState(child.Element, F::fsIsRoot) ? 0 : dirLevel + 1;
      ++fDepth;
      for (const TDirectoryTreeBasePresenter::TExpandItem& child : children) {
        // Leaves the loop instead of returning, so that fDepth is counted back and the list is
        // returned at every depth on the way out.
        if (fProgress->IsCancellationRequested()) break;
        ExpandElement(child);
      }
      --fDepth;
    }
    // Clearing drops the references to the elements but keeps the memory, which the next folder at
    // this depth uses again.
    children.clear();
    fChildren[fDepth] = std::move(children);
  } else {
    fPresenter->ExpandLeaf(pItem, fExpandFilesItems && include);
  }
}

// May be called more than once: the exchange lets EndUpdate run a single time. The progress is
// closed first, because EndUpdate can set off a full update of the view.
void TExpandToLevel::Dispose() {
  fProgress->Cancel();
  fProgress->Close();
  fCursor = nullptr;
  if (std::exchange(fBracketOpen, false)) fPresenter->EndUpdate();
  fStartElement = nullptr;
}

void TDirectoryTreeBasePresenter::ExpandToLevel(const TTreeElement& pElement, const TRecursionLevel& pLevel) {
  if (!pElement) return;
  auto operation = Make<TExpandToLevel>(Ref<TDirectoryTreeBasePresenter>(this), pLevel);
  // Declared after operation, so it runs before that reference goes, also when Execute throws.
  TScopeExit dispose([&] { operation->Dispose(); });
  operation->Execute(pElement);
}

// ---- TDirectoryTreePresenter ---------------------------------------------------------------------

TDirectoryTreePresenter::TDirectoryTreePresenter(Ref<IScanRoots> pRoots,
                                                 Ref<IPresenterManager<TTreeElement>> pPresenterManager,
                                                 const TPresenterID& pPresenterID)
    : TDirectoryTreeBasePresenter(std::move(pPresenterManager), pPresenterID), fRoots(std::move(pRoots)) {}

TDirectoryTreePresenter::~TDirectoryTreePresenter() = default;

// The dialog is made once and used again. Its handler may hold a plain pointer to the presenter,
// because the presenter owns the dialog and Dispose frees it. Each find starts at the element that
// is current at that moment; without one the search returns at once.
void TDirectoryTreePresenter::ShowSearchDialog() {
  if (!fSearchDirectoryTreeDialog) {
    fSearchDirectoryTreeDialog = std::make_unique<TFindDialog>();
    TDirectoryTreePresenter* self = this;
    fSearchDirectoryTreeDialog->OnFind = [self] {
      TFindDialog* dialog = self->fSearchDirectoryTreeDialog.get();
      TFindOptions options{TFindOption::frHideUpDown};
      if (dialog->MatchCase()) options.Include(TFindOption::frMatchCase);
      if (dialog->WholeWord()) options.Include(TFindOption::frWholeWord);
      self->SearchDirectoryTree(self->GetCurrentHierarchicalObject(), dialog->FindText(), options);
    };
  }
  fSearchDirectoryTreeDialog->Execute();
}

// Hands out a counted reference to this object, hence here and not in the constructor. From now on
// reports about roots may come in; Dispose takes the registration back.
void TDirectoryTreePresenter::AfterConstruction() noexcept {
  TDirectoryTreeBasePresenter::AfterConstruction();
  if (auto observable = Query<IObservable<Ref<IHierarchicalRoot>>>(fRoots))
    observable->Attach(Ref<IObserver<Ref<IHierarchicalRoot>>>(this));
}

// Detaches from the list of roots and from each root first, so that the queue emptied below is not
// filled again by changes they report.
void TDirectoryTreePresenter::Dispose() {
  if (auto observable = Query<IObservable<Ref<IHierarchicalRoot>>>(fRoots))
    observable->Detach(Ref<IObserver<Ref<IHierarchicalRoot>>>(this));
  for (const TTreeElement& element : RootElements())
    if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(element->GetRoot()))
      observable->Detach(Ref<IObserver<Ref<IHierarchicalObject>>>(this));
  // Freed outside the lock: a report may hold a root's last reference, and a root that goes
  // reports its going here again. What such a root reports is freed in the next round.
  for (;;) {
    std::vector<TReport> pending;
    {
      std::lock_guard<std::mutex> lock(fReportsLock);
      pending.swap(fReports);
    }
    if (pending.empty()) break;
  }
  {
    std::lock_guard<std::mutex> lock(fLastSortedLock);
    fLastSortedElement = nullptr;
  }
  fSearchDirectoryTreeDialog.reset();
  TDirectoryTreeBasePresenter::Dispose();
}

// The references are collected before any caller uses them, so adding or removing roots while
// looping over the result does no harm. Roots that have no top element yet are left out.
std::vector<TTreeElement> TDirectoryTreePresenter::RootElements() {
  std::vector<TTreeElement> result;
  if (!fRoots) return result;
  for (const Ref<IHierarchicalRoot>& root : fRoots->GetEnumerator())
    if (root)
      if (TTreeElement element = root->GetHierarchicalObject()) result.push_back(element);
  return result;
}

bool TDirectoryTreePresenter::IsVirtualRoot(const Ref<IHierarchicalRoot>& pRoot) {
  return pRoot && pRoot->GetState().Contains(TRootState::rsVirtualRoot);
}

// Urgent reports are a finish of anything and the coming or going of a root, which the user
// expects to see at once. Elements added, changed or removed during a scan can wait for the next
// interval.
bool TDirectoryTreePresenter::IsUrgent(const TReport& pReport) {
  if (pReport.Operation == TElementOperation::tvoFinished) return true;
  return pReport.Root && (pReport.Operation == TElementOperation::tvoAdd || pReport.Operation == TElementOperation::tvoRemove);
}

// Milliseconds until the next drain may run. If the interval were 500 and the last drain 120 ms
// ago, the answer would be 380; once the interval has passed, or when no scan runs, it is 0.
int32_t TDirectoryTreePresenter::DrainDelay() {
  const int64_t since = static_cast<int64_t>(GetTickCount64()) - fLastDrainTickCount.load();
  if (since >= DrainInterval || TDSMCustomRoots::ActiveScans(fRoots.Get()) == 0) return 0;
  // Another drain may store its time after the clock was read above, which makes since negative;
  // the max keeps the delay from growing beyond one interval.
  return static_cast<int32_t>(DrainInterval - std::max<int64_t>(since, 0));
}

// Callable from any thread. The reports are added under the lock and a drain is scheduled only if
// none is waiting, so thousands of reports can share one. pAdd runs inside the lock and must not
// queue reports itself.
template <class TAdd>
void TDirectoryTreePresenter::AddReports(TAdd&& pAdd, bool pUrgent) {
  if (IsCancellationRequested()) return;
  bool schedule = false, now = false;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(fReportsLock);
    pAdd(fReports);
    // Taken in the same lock as the reports are added. If another drain takes them first, the
    // number has moved on and the one scheduled here does nothing.
    generation = fDrainGeneration;
    if (fReports.empty()) return;
    fUrgentQueued |= pUrgent;
    if (!fDrainQueued) {
      fDrainQueued = schedule = true;
    } else if (pUrgent && fDrainDeferred) {
      fDrainDeferred = false;
      now = true;
    }
  }
  Ref<TDirectoryTreePresenter> self(this);
  int32_t delay = 0;
  // The delay is worked out without the lock, since it asks the roots for their running scans.
  // Therefore the lock is taken again to look at fUrgentQueued.
  if (schedule && (delay = DrainDelay()) > 0) {
    // An urgent report that came meanwhile saw no deferred drain to bring forward.
    std::lock_guard<std::mutex> lock(fReportsLock);
    if (fUrgentQueued) delay = 0;
    else fDrainDeferred = true;
  }
  if (!schedule && !now) return;
  // A drain brought forward leaves the deferred one scheduled: once another drain has run, it
  // would come inside the next interval.
  auto drain = [self, generation] {
    {
      std::lock_guard<std::mutex> lock(self->fReportsLock);
      if (self->fDrainGeneration != generation) return;
    }
    self->ProcessPendingReports();
  };
  // The deferred drain gets the presenter as its cancellation indicator, since it may come due
  // long after the presenter is being disposed.
  if (delay > 0)
    TDelayedProcedure::CreateAndQueue(std::move(drain), delay, false, Ref<ICancellationIndicator>(this));
  else
    TMainThreadQueue::Queue(std::move(drain));
}

void TDirectoryTreePresenter::Enqueue(TReport pReport) {
  // Must be read before the report is moved into the queue below.
  const bool urgent = IsUrgent(pReport);
  AddReports([&pReport](std::vector<TReport>& pQueue) { pQueue.push_back(std::move(pReport)); }, urgent);
}

// Adds the whole batch under a single lock, so its reports stay together and in order. The caller
// decides the urgency for all of them.
void TDirectoryTreePresenter::Enqueue(std::vector<TReport> pReports, bool pUrgent) {
  if (pReports.empty()) return;
  AddReports(
      [&pReports](std::vector<TReport>& pQueue) {
        pQueue.insert(pQueue.end(), std::make_move_iterator(pReports.begin()), std::make_move_iterator(pReports.end()));
      },
      pUrgent);
}

// The queue is swapped out and applied without the lock: applying a report may cause new ones,
// which would otherwise block on the same mutex.
void TDirectoryTreePresenter::ProcessPendingReports() {
  std::vector<TReport> reports;
  {
    std::lock_guard<std::mutex> lock(fReportsLock);
    reports.swap(fReports);
    // Resetting the flags with the swap lets a report that arrives while these are applied
    // schedule its own drain. Raising the generation makes drains still scheduled for the old one
    // return without work.
    fDrainQueued = fDrainDeferred = fUrgentQueued = false;
    ++fDrainGeneration;
  }
  // Taken before the reports are applied, so the interval counts from one drain's start to the
  // next.
  fLastDrainTickCount = static_cast<int64_t>(GetTickCount64());
  for (const TReport& report : reports) {
    // Tested before each report, because applying one may lead to the presenter's disposal; the
    // rest is then dropped.
    if (IsCancellationRequested()) return;
    if (report.Root)
      ApplyRootReport(report.Root, report.Operation);
    else
      ApplyReport(QueryObject<IHierarchicalElement>(report.Element), report.Operation);
  }
}

void TDirectoryTreePresenter::ReceiveNotification(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) {
  if (pRoot) Enqueue(TReport{nullptr, pRoot, pOperation});
}

// Files are dropped before they reach the queue when the tree does not show them, which keeps a
// scan of many files from flooding it.
void TDirectoryTreePresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  Ref<IHierarchicalElement> element = QueryObject<IHierarchicalElement>(pElement);
  if (!element) return;
  if (IsOfType(pElement, H::htFile) && !Options()->GetFilesInTree()) return;
  Enqueue(TReport{pElement, nullptr, pOperation});
}

// The batch form filters first, with the options read once, and then takes the lock a single time.
// A batch in which nothing is left queues nothing.
void TDirectoryTreePresenter::ReceiveNotifications(const std::vector<Ref<IHierarchicalObject>>& pItems,
                                                   TElementOperation pOperation) {
  const bool filesInTree = Options()->GetFilesInTree();
  std::vector<TReport> reports;
  for (const Ref<IHierarchicalObject>& item : pItems) {
    if (!ReactsOnElement(item, pOperation) || !QueryObject<IHierarchicalElement>(item)) continue;
    if (!filesInTree && IsOfType(item, H::htFile)) continue;
    reports.push_back(TReport{item, nullptr, pOperation});
  }
  Enqueue(std::move(reports), pOperation == TElementOperation::tvoFinished);
}

void TDirectoryTreePresenter::ApplyRootReport(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) {
  TTreeElement element = pRoot->GetHierarchicalObject();
  switch (pOperation) {
  case TElementOperation::tvoAdd:
    if (!element) return;
    // The root that groups the scans is shown as their parent, but never made the current element.
    AddToView(element);
    // Needs the node that AddToView has just made.
    SetStateInView(element, TViewState::vsExpanded, true);
    if (IsVirtualRoot(pRoot)) return;
    // The first scan to appear becomes the current element; later ones do not take the place of
    // what the user is looking at.
    if (!GetCurrentHierarchicalObject()) {
      SetStateInView(element, TViewState::vsSelected, true);
      SetCurrentHierarchicalObject(element);
    }
    return;
  case TElementOperation::tvoRemove:
    if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(pRoot))
      observable->Detach(Ref<IObserver<Ref<IHierarchicalObject>>>(this));
    // Takes the root's path out of the history; fNavigatedPaths is tested directly so that no
    // empty history is made just for this.
    if (fNavigatedPaths) fNavigatedPaths->Remove(pRoot->GetPath());
    if (element) RemoveFromView(element);
    // Runs after RemoveFromView, which clears the current element only if it still finds it below
    // the removed top.
    LeaveRemovedRoot(pRoot);
    UpdateStatus(TUpdateLevel::ualFull);
    return;
  case TElementOperation::tvoChanged:
  case TElementOperation::tvoFinished:
    if (element) ApplyReport(element, pOperation);
    // Called even when the root has no top element at the moment: the current element may belong
    // to its old tree.
    FollowReplacedCurrent(element);
    return;
  default: return;
  }
}

void TDirectoryTreePresenter::FollowReplacedCurrent(const TTreeElement& pFallback) {
  // A refreshed root builds a new tree, and its new top node may be shown before the old one
  // leaves: the window must not go on showing an element of the old tree. The same folder of the
  // new tree, or the nearest one above it, becomes current.
  Ref<IPresenterManager<TTreeElement>> manager = GetPresenterManager();
  // The tree's own current element is looked at first, then the manager's, since either may still
  // point into the old tree.
  TTreeElement stale = GetCurrentHierarchicalObject();
  if (!stale || !HasState(stale, F::fsRemoving)) stale = manager ? manager->GetCurrentHierarchicalObject() : nullptr;
  if (!stale || !HasState(stale, F::fsRemoving)) return;
  // Collected from the element upwards, so the nearest folder is tried first: for /data/a/b the
  // order is /data/a/b, /data/a, /data.
  std::vector<std::string> paths;
  for (TTreeElement e = stale; e; e = e->GetParent()) paths.push_back(e->GetFullPath());
  for (const std::string& path : paths)
    if (!path.empty() && TryNavigateToPath(path)) return;
  // The old tree may no longer know its paths: its root's new top node stands for it.
  if (pFallback && !HasState(pFallback, F::fsRemoving) && !Ref<IHierarchicalObject>(stale)->GetRoot()) {
    SetStateInView(pFallback, TViewState::vsSelected, true);
    SetCurrentHierarchicalObject(pFallback);
  }
}

void TDirectoryTreePresenter::LeaveRemovedRoot(const Ref<IHierarchicalRoot>& pRoot) {
  // The removed root's tree may be taken apart before its report arrives here, and then the
  // current element is no longer found below the removed top: an element of the removed root, or
  // one left without any, must not stay current in the tree or the window, or it keeps its branch.
  auto goes = [&pRoot](const TTreeElement& pElement) {
    if (!pElement) return false;
    Ref<IHierarchicalRoot> root = pElement->GetRoot();
    // An element without a root counts as going, since it has been cut off from its tree.
    return !root || TGenerics::IsSameObject(root, pRoot);
  };
  // The presenter and the manager each keep a current element of their own, and clearing one here
  // does not clear the other.
  if (goes(GetCurrentHierarchicalObject())) SetCurrentHierarchicalObject(nullptr);
  if (Ref<IPresenterManager<TTreeElement>> manager = GetPresenterManager())
    if (goes(manager->GetCurrentHierarchicalObject())) manager->SetCurrentHierarchicalObject(nullptr);
}

// Brings the view in line with one report on the main thread. An element whose parent is hidden
// gets no node from a report of its coming or change.
void TDirectoryTreePresenter::ApplyReport(const TTreeElement& pElement, TElementOperation pOperation) {
  if (!pElement || IsCancellationRequested()) return;
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  TTreeElement parent = pElement->GetParent();
  const bool parentVisible = !parent || GetStateInView(parent, TViewState::vsVisible);
  switch (pOperation) {
  case TElementOperation::tvoAdd:
    if (parentVisible) AddToView(pElement);
    // A parent without a parent is a top-level element, so this acts on the first reports below a
    // root.
    if (parent && !parent->GetParent()) ExpandSmallScanningRoot(parent);
    return;
  case TElementOperation::tvoRemove:
    if (RemoveFromView(pElement)) {
      // Without this the parent would keep its expand mark although nothing is left to open.
      if (parent && !HasChildrenToShow(parent)) SetStateInView(parent, TViewState::vsExpandable, false);
      if (HasState(pElement, F::fsIsRoot)) UpdateStatus(TUpdateLevel::ualFull);
    }
    // The open preview may show the folder that has just gone.
    ShowFolderPreview(nullptr, {});
    return;
  case TElementOperation::tvoChanged: {
    bool visible = options->IHierarchicalElement_IsVisible(pElement);
    // With small folders hidden, an element must also pass the final expand level. A root's top
    // element stays visible even if it fails, unless its root is disposed.
    if (visible && options->GetHideSmallFolders() &&
        !options->GetFinalExpandLevel().ShouldInclude(Ref<IMetaDataFormatter>(pElement), false)) {
      Ref<IHierarchicalRoot> root = pElement->GetRoot();
      visible = HasState(pElement, F::fsIsRoot) && root && !root->GetState().Contains(TRootState::rsDisposed);
    }
    // Set for hidden elements as well, so a node that no longer passes the filter disappears.
    SetStateInView(pElement, TViewState::vsVisible, visible);
    if (visible && parentVisible) {
      // An element that was filtered out earlier may pass now and have no node yet. Its expand
      // mark is set afterwards, when the node is there.
      AddToView(pElement);
      SetStateInView(pElement, TViewState::vsExpandable, HasChildrenToShow(pElement));
      if (!parent) ExpandSmallScanningRoot(pElement);
      if (parent && ShouldResort(parent)) SortDirectoryTree(parent, false);
      UpdateStatus(TUpdateLevel::ualRepaint);
    }
    return;
  }
  case TElementOperation::tvoFinished:
    // Sorts the siblings once the last subfolder of the parent is done, not after each one.
    if (parent && HasState(parent, F::fsSubFolderScanningFinished)) SortDirectoryTree(parent, false);
    if (HasState(pElement, F::fsIsRoot) || !parent) {
      if (!parent) ExpandSmallScanningRoot(pElement, true);
      // With small folders hidden, the final sizes can change which folders pass, so the full
      // check of visibility runs; otherwise a quick update is enough.
      UpdateStatus(options->GetHideSmallFolders() ? TUpdateLevel::ualConfigChanged : TUpdateLevel::ualQuick);
      SortDirectoryTree(pElement, true);
    }
    return;
  default: return;
  }
}

void TDirectoryTreePresenter::ExpandSmallScanningRoot(const TTreeElement& pRootElement, bool pFinished) {
  // A small root opens by itself while it is scanned, until it shows children. The reports reach
  // the main thread after the fact: a scan can be over before the report that would have opened
  // its root is applied, so the root's finish opens it too when it still shows nothing.
  Ref<IHierarchicalRoot> root = pRootElement->GetRoot();
  const bool scanning = root && root->GetState().Contains(TRootState::rsScanning);
  // A root with 899 folders opens, one with 900 stays closed. Once it has child nodes it is left
  // alone, so a root the user closed does not spring open again.
  if ((scanning || pFinished) && pRootElement->GetPlainValue(VT(V::vt_Folders)) < 900 &&
      GetChildCountInView(pRootElement) == 0)
    SetStateInView(pRootElement, TViewState::vsExpanded, true);
}

// Limits how often changes sort a parent's children: the same parent waits until GetUpdateDelay
// has passed. Answering true also records the parent and the time, so call it only when the sort
// really follows.
bool TDirectoryTreePresenter::ShouldResort(const TTreeElement& pParent) {
  if (!pParent || IsUpdating()) return false;
  const int64_t now = static_cast<int64_t>(GetTickCount64());
  {
    std::lock_guard<std::mutex> lock(fLastSortedLock);
    if (pParent.Get() == fLastSortedElement &&
        now - fLastResortTickCount.load() <= GetUpdateDelay())
      return false;
  }
  Ref<IHierarchicalRoot> root = pParent->GetRoot();
  // A scanning root changes all the time; UpdateStatus sorts it instead.
  if (root && root->GetState().Contains(TRootState::rsScanning)) return false;
  fLastResortTickCount = now;
  std::lock_guard<std::mutex> lock(fLastSortedLock);
  fLastSortedElement = pParent.Get();
  return true;
}

// Decides whether an element gets an expand mark. Without the filter for small folders the stored
// counts answer this without listing any children.
bool TDirectoryTreePresenter::HasChildrenToShow(const TTreeElement& pElement) {
  if (!pElement) return false;
  // The group of scans shows its scans; its sums pass through zero each time they are made again.
  if (!pElement->GetParent() && IsVirtualRoot(pElement->GetRoot()))
    if (Ref<IFolderData> group = QueryObject<IFolderData>(pElement)) return !group->SubItemsSnapshot().empty();
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  if (options->GetHideSmallFolders()) {
    Ref<IEnumerator<TTreeElement>> children;
    auto future = pElement->GetEnumeratorFiltered(options->GetFinalExpandLevel());
    // Waits up to 100 ms for the filtered list, and one child in it is enough. A list that is not
    // ready by then counts as no children for now.
    return future && future->TryGetValue(100, children) != TTaskStatus::Running && children && children->MoveNext();
  }
  if (pElement->GetPlainValue(VT(V::vt_Folders)) > 0) return true;
  if (options->GetFilesInTree() && !IsOfType(Ref<IHierarchicalObject>(pElement), H::htFile))
    return pElement->GetPlainValue(VT(V::vt_Files)) > 0;
  return false;
}

// Waits up to pWait milliseconds. An empty result with pReady true means there are no children to
// show; with pReady false the caller has to ask again later.
std::vector<TTreeElement> TDirectoryTreePresenter::ChildrenForExpanding(const TTreeElement& pElement, uint32_t pWait,
                                                                       bool& pReady) {
  std::vector<TTreeElement> result;
  pReady = true;
  if (!pElement) return result;
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  TRecursionLevel level = options->GetHideSmallFolders()
                              ? options->GetFinalExpandLevel()
                              : TRecursionLevel::Create(VT(V::vt_Size), 0, false, ScreenObjectTypes(), nullptr);
  // Files appear directly below a folder only when it has no subfolders. The level is a local
  // copy, so the options are not changed by this.
  if (pElement->GetPlainValue(VT(V::vt_Folders)) > 0) level.HierarchicalObjectTypes.Exclude(H::htFile);
  Ref<IEnumerator<TTreeElement>> children;
  auto future = pElement->GetEnumeratorFiltered(level);
  if (!future) return result;
  if (future->TryGetValue(pWait, children) == TTaskStatus::Running) {
    pReady = false;
    return result;
  }
  if (children)
    while (children->MoveNext())
      if (TTreeElement child = children->GetCurrent(); child && !HasState(child, F::fsRemoving))
        result.push_back(child);
  // Sorted here so that the nodes can be made in their final order.
  SortForTree(result);
  return result;
}

// The base version looks after the current element only; taking the node away is the overriding
// view's part. ApplyReport reads the result as whether something was removed.
bool TDirectoryTreePresenter::RemoveFromView(const TTreeElement& pElement) {
  // The current element goes with its node, also when it lies below the removed one.
  TTreeElement current = GetCurrentHierarchicalObject();
  if (pElement && current &&
      (TGenerics::IsSameObject(pElement, current) ||
       IsAncestorObject(Ref<IHierarchicalObject>(pElement), Ref<IHierarchicalObject>(current), 2147483647))) {
    SetCurrentHierarchicalObject(nullptr);
    // The presenter's own current element has just been cleared, so this looks at the manager's,
    // which may still be an element of the old tree.
    FollowReplacedCurrent(nullptr);
  }
  return true;
}

// An element being removed is refused and the old one stays; one whose removal or disposal is
// found by the wider test clears the current element instead.
void TDirectoryTreePresenter::SetCurrentHierarchicalObject(const TTreeElement& pElement) {
  if (pElement && HasState(pElement, F::fsRemoving)) return;
  TTreeElement old = GetCurrentHierarchicalObject();
  // The tree observes every root it shows (AddToView), not only the current element's root.
  TPresenter<TTreeElement>::SetCurrentHierarchicalObject(
      IsBeingRemovedOrDisposed(Ref<IHierarchicalObject>(pElement)) ? TTreeElement{} : pElement);
  TTreeElement current = GetCurrentHierarchicalObject();
  // Clearing ends here: neither the history nor the manager hears of it from this method, which is
  // why LeaveRemovedRoot clears the manager itself.
  if (!current || TGenerics::IsSameObject(old, current)) return;
  GetNavigatedPaths().Add(current->GetFullPath());
  if (Ref<IPresenterManager<TTreeElement>> manager = GetPresenterManager())
    if (!TGenerics::IsSameObject(manager->GetCurrentHierarchicalObject(), current))
      manager->SetCurrentHierarchicalObject(current);
}

void TDirectoryTreePresenter::Update(const TTreeElement& pElement, TUpdateLevel pLevel) {
  TDirectoryTreeBasePresenter::Update(pElement, pLevel);
  if (IsCancellationRequested()) return;
  // Selects the current element's node again, in case the update before it has lost the selection.
  if (TTreeElement current = GetCurrentHierarchicalObject()) SetStateInView(current, TViewState::vsSelected, true);
  UpdateStatus(pLevel);
}

TPathNavigationList& TDirectoryTreePresenter::GetNavigatedPaths() {
  if (!fNavigatedPaths) fNavigatedPaths = std::make_unique<TPathNavigationList>();
  return *fNavigatedPaths;
}

// A successful step ends in SetCurrentHierarchicalObject, which adds the path to this same history
// while Navigate is still running; Navigate and Add have to allow for that.
bool TDirectoryTreePresenter::NavigateHistory(bool pForward) {
  return GetNavigatedPaths().Navigate([this](const std::string& pPath) { return TryNavigateToPath(pPath); }, pForward);
}

// Makes the element with this path current and returns true; the first root that has it wins.
// False leaves selection and current element untouched.
bool TDirectoryTreePresenter::TryNavigateToPath(const std::string& pPath) {
  if (!fRoots || pPath.empty()) return false;
  std::string path = pPath;
  THierarchicalObjectTypes kinds{H::htFolder, H::htFile};
  // "folder/*.*" stands for the folder's "[Files]" node.
  const std::string files = "/*.*";
  if (path.size() > files.size() && path.ends_with(files)) {
    path.resize(path.size() - files.size());
    kinds = {H::htFileCollection};
  }
  for (const Ref<IHierarchicalRoot>& root : TDSMCustomRoots::GetRootsWithPath(fRoots.Get(), path)) {
    Ref<IHierarchicalObject> object = root->FindElementByPath(path, false, kinds, nullptr);
    TTreeElement element = QueryObject<IHierarchicalElement>(object);
    // The lookup may return the folder itself; its "[Files]" node then takes its place. A folder
    // without such a node is used as it is.
    if (kinds.Contains(H::htFileCollection) && element && !IsOfType(object, H::htFileCollection)) {
      Ref<IFolderData> folder = QueryObject<IFolderData>(element);
      Ref<IFolderData> filesNode = folder ? folder->GetFilesNode() : nullptr;
      if (filesNode) element = QueryObject<IHierarchicalElement>(filesNode);
    }
    // During a refresh the old and the new tree can both know the path; skipping the one on its
    // way out lets the search go on to the next root.
    if (!element || HasState(element, F::fsRemoving)) continue;
    SetStateInView(element, TViewState::vsSelected, true);
    SetCurrentHierarchicalObject(element);
    return true;
  }
  return false;
}

void TDirectoryTreePresenter::NavigateUp() {
  TTreeElement current = GetCurrentHierarchicalObject();
  TTreeElement parent = current ? current->GetParent() : nullptr;
  if (!parent) return;
  // Deselected first, or a tree that allows several selected rows would keep both.
  SetStateInView(current, TViewState::vsSelected, false);
  SetStateInView(parent, TViewState::vsSelected, true);
  SetCurrentHierarchicalObject(parent);
}

// Updates may be nested: the count rises here and each call needs its EndUpdate.
void TDirectoryTreePresenter::BeginUpdate() { fBeginUpdateCount.fetch_add(1); }

void TDirectoryTreePresenter::EndUpdate() {
  // fetch_sub returns the count before the subtraction, so 1 marks the outermost call. That one
  // alone makes the full update, and only on the main thread.
  if (fBeginUpdateCount.fetch_sub(1) == 1 && IsMainThread()) Update(GetCurrentHierarchicalObject(), TUpdateLevel::ualFull);
}

void TDirectoryTreePresenter::UpdateStatus(TUpdateLevel pLevel) {
  // Tested before anything touches the launcher entry or queues work.
  if (GetPresenterOptions().NoGUI) return;
  if (!IsMainThread()) {
    Ref<TDirectoryTreePresenter> self(this);
    TMainThreadQueue::Queue([self, pLevel] { self->UpdateStatus(pLevel); });
    return;
  }
  const int32_t activeScans = TDSMCustomRoots::ActiveScans(fRoots.Get());
  // The launcher entry shows progress only while a scan runs; without a known progress it shows
  // that the program is busy.
  if (activeScans == 0) TTaskbarProgress::Instance().Clear();
  // Repaint updates are left out: ApplyReport asks for one after each visible change, and sorting
  // every root that often would be far too much.
  if (GetCurrentHierarchicalObject() && activeScans > 0 && pLevel != TUpdateLevel::ualRepaint) {
    // A progress of 0 stands for unknown as well as for less than half a percent. Others are
    // passed on as a fraction, 25 as 0.25.
    if (const int progress = GetScanProgress(); progress == 0) TTaskbarProgress::Instance().SetMarquee();
    else TTaskbarProgress::Instance().SetProgress(progress / 100.0);
    SortRoots();
  }
  if (pLevel == TUpdateLevel::ualConfigChanged) {
    // Shows or hides the nodes before sorting, so that those which have just appeared are put in
    // order too.
    UpdateVisibility();
    SortRoots();
  }
}

void TDirectoryTreePresenter::ScanDroppedPaths(const std::vector<std::string>& pPaths) {
  if (!fRoots) return;
  for (std::string path : pPaths) {
    std::error_code error;
    // Dropped files and paths that cannot be read are skipped; the error code form reports a
    // failure as false instead of throwing. Past this test the path cannot be empty, which back()
    // below needs.
    if (!std::filesystem::is_directory(path, error)) continue;
    if (path.back() != '/') path += '/';
    TDSMCustomRoots::Scan(path, fRoots, false);
  }
}

// The progress in percent of the scan that is furthest behind. Roots at 254000 and 730000
// millionths give 25.
int TDirectoryTreePresenter::GetScanProgress() {
  int64_t smallest = -1;
  if (fRoots)
    for (const Ref<IHierarchicalRoot>& root : fRoots->GetEnumerator()) {
      if (!root) continue;
      // Roots are asked for their progress in millionths; a negative value means it is not known
      // and is left out of the comparison.
      const int64_t value = std::clamp<int64_t>(root->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 6}), -1, 1000000);
      if (value >= 0 && (smallest < 0 || value < smallest)) smallest = value;
    }
  // If no root knows its progress, -1 divided by 10000 rounds to 0, which UpdateStatus shows as
  // busy.
  return static_cast<int>(std::lround(static_cast<double>(smallest) / 10000.0));
}

// Sorts every root's whole branch and not just the order of the roots, so its cost grows with the
// tree.
void TDirectoryTreePresenter::SortRoots() {
  if (!IsMainThread()) {
    Ref<TDirectoryTreePresenter> self(this);
    TMainThreadQueue::Queue([self] { self->SortRoots(); });
    return;
  }
  for (const TTreeElement& element : RootElements()) SortDirectoryTree(element, true);
}

// Applies a change report to the elements in view, as if each had just changed, so the rules for
// visibility stay in ApplyReport alone. The bracket ends with one full update, also after an
// exception.
void TDirectoryTreePresenter::UpdateVisibility() {
  Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
  BeginUpdate();
  TScopeExit end([&] { EndUpdate(); });
  ForEachElementInView([this](const TTreeElement& pElement) { ApplyReport(pElement, TElementOperation::tvoChanged); },
                       nullptr, TViewState::vsVisible);
}

// Visits an element before its children, from pStart or from every root. Children are taken as
// they are now, so a folder still being read contributes only itself.
void TDirectoryTreePresenter::ForEachElementInView(const std::function<void(const TTreeElement&)>& pProcedure,
                                                   const TTreeElement& pStart, TViewState pViewState) {
  std::function<void(const TTreeElement&)> walk = [&](const TTreeElement& pElement) {
    pProcedure(pElement);
    for (const TTreeElement& child : ImmediateChildren(pElement, ScreenObjectTypes())) {
      if (pViewState != TViewState::vsVisible) {
        if (GetStateInView(child, pViewState)) walk(child);
      } else if (GetStateInView(child, TViewState::vsVisible)) {
        walk(child);
      } else {
        // For vsVisible a hidden child is handed over too, though nothing below it:
        // UpdateVisibility has to reach hidden elements in order to show them again. For other
        // states, children without the state are skipped.
        pProcedure(child);
      }
    }
  };
  if (pStart) {
    walk(pStart);
    return;
  }
  for (const TTreeElement& element : RootElements()) walk(element);
}

} // namespace kiv
