// The search box of the address bar and the splitter that gives it its width.
#include "shell/controls/KivShellBreadCrumbBar.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivItemIdList.h"

#include <QMouseEvent>

namespace kiv {

namespace {

// Ten pixels between the items and the search box; dragging moves the box's left edge.
class TSearchEditSplitter : public QWidget {
public:
  // pMoved is called without a check and must not be empty. It gets the pixels by which the box
  // should grow.
  TSearchEditSplitter(QWidget* pParent, std::function<void(int pDelta)> pMoved)
      : QWidget(pParent), fMoved(std::move(pMoved)) {
    setObjectName("SearchEditSplitter");
    setCursor(Qt::SizeHorCursor);
  }

protected:
  // Global coordinates are used because the splitter itself moves during the drag, which would
  // shift positions measured within it.
  void mousePressEvent(QMouseEvent* pEvent) override { fLastX = pEvent->globalPosition().toPoint().x(); }
  void mouseMoveEvent(QMouseEvent* pEvent) override {
    if (!(pEvent->buttons() & Qt::LeftButton)) return;
    const int x = pEvent->globalPosition().toPoint().x();
    // Dragging left widens the box: from x = 500 to 490 the delta is +10. The position is stored
    // after each step, so every call passes only the distance since the last one.
    fMoved(fLastX - x);
    fLastX = x;
  }

private:
  std::function<void(int)> fMoved;
  int fLastX = 0;
};

} // namespace

// ---- Search box -----------------------------------------------------------------------------

TKivShellSearchEdit::TKivShellSearchEdit(QWidget* pParent) : TKivSearchEdit(pParent) {
  setObjectName("SearchEdit");
  resize(200, height());
  fTextHint = " Search %s";
  setPlaceholderText(QString::fromStdString(Format(fTextHint, {std::string()})));
  OnReset = [this](TKivSearchEdit*) { ResetRequested(); };
  OnInvokeSearch = [this](TKivSearchEdit*, const std::string& pQuery) { SearchRequested(pQuery); };
}

TKivShellSearchEdit::~TKivShellSearchEdit() {
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  fSearchFolder = nullptr;
}

void TKivShellSearchEdit::SetShellLink(TKivShellLink* pLink) {
  if (fShellLink == pLink) return;
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  fShellLink = pLink;
  if (fShellLink) {
    fShellLink->RegisterShellControl(this);
    // Takes the scope from the link's present folder at once; without a scope, Search returns
    // without doing anything.
    FolderChanged(fShellLink->GetCurrentFolderItemIdList());
  }
}

bool TKivShellSearchEdit::GoUp() {
  BeginUpdating();
  QLineEdit::clear();
  EndUpdating();
  // Forgets the search without EndSearch, so the link is not moved back and OnSearchFolderDestroy
  // is not called.
  fSearchFolder = nullptr;
  return false;
}

void TKivShellSearchEdit::Clear() {
  QLineEdit::clear();
  // Ending a running search also takes the link back to where it began. The places that call
  // QLineEdit::clear directly change only the text.
  EndSearch();
}

void TKivShellSearchEdit::ResetRequested() {
  if (text().isEmpty()) return;
  BeginUpdating();
  Clear();
  EndUpdating();
}

void TKivShellSearchEdit::SearchRequested(const std::string& pQuery) {
  if (!pQuery.empty())
    Search(pQuery);
  else
    EndSearch();
}

void TKivShellSearchEdit::Search(const std::string& pQuery) {
  if (Trim(pQuery).empty() || !fSearchScope) return;
  // The scope is the folder being searched, not the results on show, so a second query searches
  // the same folder again instead of the first one's results.
  TKivSearchEventArgs args = TKivSearchEventArgs::Create(pQuery, fSearchScope->Path());
  // A folder without a file-system path (This PC, the network) has nothing to walk.
  if (args.fFolderPath.empty()) return;
  if (OnBeforeSearch) OnBeforeSearch(this, args);
  Ref<IItemIdList> folder = TKivSearchFolder::Create(args);
  if (folder->IsInvalid()) return;
  // Asked before any member changes, so a refusal leaves the previous search as it was.
  if (fShellLink && !fShellLink->CanNavigate(this, folder)) return;
  // Only the first of several searches in a row records the position; EndSearch returns to it.
  if (!fSearchFolder && fShellLink) fPositionBeforeSearch = fShellLink->GetPosition();
  fSearchFolder = folder;
  if (OnSearchFolderCreate) OnSearchFolderCreate(this, pQuery, args.fFolderPath);
  if (fShellLink) fShellLink->PathChanged(this, folder);
}

void TKivShellSearchEdit::EndSearch() {
  if (!fSearchFolder) return;
  if (OnSearchFolderDestroy) OnSearchFolderDestroy(this);
  // Reset before the link moves, so that a FolderChanged during the move does not report the end
  // of the search a second time.
  fSearchFolder = nullptr;
  if (!fShellLink) return;
  // Back past every search typed since, to the folder where the first one started.
  const int32_t steps = fShellLink->GetPosition() - fPositionBeforeSearch;
  // With the first search started at position 4 and the link now at 7, this goes back 3 steps.
  // Without a recorded position, or with no distance to cover, it goes back one. The argument is a
  // single byte, hence the limit of 255.
  fShellLink->MoveBack(static_cast<uint8_t>(fPositionBeforeSearch >= 0 && steps > 0 ? std::min(steps, 255) : 1));
  fPositionBeforeSearch = -1;
}

void TKivShellSearchEdit::FolderChanged(const Ref<IItemIdList>& pItem) {
  if (!pItem || pItem->IsInvalid()) return;
  BeginUpdating();
  const std::string name = pItem->DisplayName(TItemIdListDisplayNameFormat::dnfNormal);
  TKivSearchEventArgs search;
  // For a search folder the scope becomes the folder it searches and the box shows its name. Any
  // other folder ends the search, becomes the scope itself and empties the box.
  if (TKivSearchFolder::GetSearch(pItem, search)) {
    fSearchFolder = pItem;
    fSearchScope = TKivItemIdList::Parse(search.fFolderPath);
    setText(QString::fromStdString(name));
    setCursorPosition(static_cast<int>(text().size()));
    if (OnSearchFolderCreate) OnSearchFolderCreate(this, name, search.fFolderPath);
  } else {
    if (fSearchFolder && !text().isEmpty() && OnSearchFolderDestroy) OnSearchFolderDestroy(this);
    fSearchFolder = nullptr;
    // The recorded position belonged to the search that just ended and must not guide a later
    // EndSearch.
    fPositionBeforeSearch = -1;
    fSearchScope = pItem;
    QLineEdit::clear();
  }
  fCurrentFolder = fSearchScope;
  const std::string scopeName =
      fSearchScope ? fSearchScope->DisplayName(TItemIdListDisplayNameFormat::dnfNormal) : std::string();
  setPlaceholderText(QString::fromStdString(Format(fTextHint, {"\"" + scopeName + "\""})));
  EndUpdating();
}

// ---- The bar's search pane ------------------------------------------------------------------

QWidget* TKivShellBreadCrumbBar::MakeSearchEditSplitter() {
  return new TSearchEditSplitter(this, [this](int pDelta) {
    if (!fSearchEdit) return;
    // The step is added to the width the box has now and held at the minimum, so dragging cannot
    // make the box narrower than that.
    fSearchEditWidth = std::max(MinSearchEditWidth(), fSearchEdit->width() + pDelta);
    LayoutPanes();
    PaneResized();
  });
}

void TKivShellBreadCrumbBar::PaneResized() {
  if (!EditMode()) InvalidateMetrics();
}

} // namespace kiv
