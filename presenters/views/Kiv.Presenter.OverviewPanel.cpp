/*
 * Shows the values of a scan's top element as caption and value labels in a strip, and keeps them
 * in step with the current element, the column options and the strip's width. UpdateStatus decides
 * between making the labels anew and rewriting their texts; both ways take their columns from
 * ConsideredColumns and end in LayoutPanel, which places, wraps or hides the labels. fPairs holds
 * the labels in strip order, and the strip, their parent, may vanish first, so fStrip is tested
 * before use. Work on the labels is queued to the main thread, with a reference that keeps the
 * presenter alive until it has run.
 */
#include "presenters/views/Kiv.Presenter.OverviewPanel.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "shell/namespace/KivSelectionList.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.Support.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace kiv {

using V = TViewType;
using R = TRootState;

namespace {

TShellColumnId OverviewVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Columns that get no pair even when the details list shows them; IsShownColumn tests against this
// list, which is built once on first use.
const std::vector<V>& NeverShown() {
  static const std::vector<V> columns{
      V::vt_Name, V::vt_Percent, V::vt_DirLevel, V::vt_DisplayPath, V::vt_CreationDate, V::vt_OfficeAuthor,
      V::vt_OfficeLastSaveDate, V::vt_Attributes, V::vt_Version, V::vt_FileType, V::vt_Extension, V::vt_CurrentDate,
      V::vt_Hardlinks, V::vt_PathWithoutName, V::vt_DisplayPathWithoutName, V::vt_UserFullName, V::vt_UserComment,
      V::vt_ADS, V::vt_MD5, V::vt_SHA256, V::vt_InheritPermissions, V::vt_OwnPermissions, V::vt_FRN, V::vt_LinkTarget};
  return columns;
}

// Follows each value as the space before the next pair, and separates caption from value in the
// hint.
constexpr const char* ValueGap = "    ";

} // namespace

// Lays the strip out again when it is resized. It returns false so that the strip still handles
// the event itself.
class TOverviewPanelPresenter::TResizeFilter : public QObject {
public:
  explicit TResizeFilter(TOverviewPanelPresenter& pOwner) : fOwner(pOwner) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Resize) fOwner.LayoutPanel();
    return false;
  }

private:
  TOverviewPanelPresenter& fOwner;
};

TOverviewPanelPresenter::TOverviewPanelPresenter(QWidget* pStrip,
                                                 Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                                                 const TPresenterID& pPresenterID)
    : TStatusPresenter(std::move(pPresenterManager), pPresenterID), fStrip(pStrip) {
  if (fStrip) {
    if (fStrip->objectName().isEmpty()) fStrip->setObjectName("OverviewPanel");
    // Looked up only once and only among direct children, so the image has to be in the strip
    // before the presenter is made.
    fOverviewImage = fStrip->findChild<QWidget*>("OverviewImage", Qt::FindDirectChildrenOnly);
    fResizeFilter = std::make_unique<TResizeFilter>(*this);
    fStrip->installEventFilter(fResizeFilter.get());
  }
}

TOverviewPanelPresenter::~TOverviewPanelPresenter() {
  if (fStrip && fResizeFilter) fStrip->removeEventFilter(fResizeFilter.get());
}

void TOverviewPanelPresenter::Dispose() {
  TStatusPresenter::Dispose();
  // Must run while fStrip is still set: without a strip, ClearPanel merely forgets the labels
  // instead of deleting them. Closures still queued find fStrip null afterwards and do nothing.
  ClearPanel();
  if (fStrip && fResizeFilter) fStrip->removeEventFilter(fResizeFilter.get());
  fStrip = nullptr;
}

void TOverviewPanelPresenter::SetWrap(bool pWrap) {
  // The option is written before the layout because LayoutPanel reads fWrap back from it; the
  // field alone counts only when there are no options.
  if (Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance()) options->SetWrapOverviewPanel(pWrap);
  fWrap = pWrap;
  LayoutPanel();
}

void TOverviewPanelPresenter::UpdateOverviewImage() {
  auto* image = qobject_cast<QLabel*>(fOverviewImage.data());
  if (!image) return;
  Ref<IHierarchicalElement> top = TopElement();
  if (!top) {
    image->clear();
    return;
  }
  // At least 16 pixels, so an image label of height 0 still gets an icon, while one of height 24
  // gets 24.
  const int size = std::max(16, image->height());
  QIcon icon = TKivIcons::Get(directory_tree::ElementIconName(top));
  // Without an icon theme the program's own folder stands in.
  if (icon.isNull()) icon = TKivIcons::Get("folder");
  image->setPixmap(icon.pixmap(size, size));
}

bool TOverviewPanelPresenter::IsShownColumn(const TShellColumnId& pColumn, const std::string& pTopPath) {
  if (!TMetaDataHelper::IsViewType(pColumn)) return false;
  // The view type is the low byte of the property id, so 0x0105 would give 5. This holds only for
  // ids that passed the IsViewType test above.
  const auto viewType = static_cast<V>(pColumn.PropertyId & 0xFF);
  if (std::find(NeverShown().begin(), NeverShown().end(), viewType) != NeverShown().end()) return false;
  // The network root and a bare server are not folders, so permissions and owner get no pair
  // there; a share below the server keeps them.
  if ((pTopPath == "\\\\" || TKivPathList::IsUncServer(pTopPath)) && (viewType == V::vt_Permissions || viewType == V::vt_Owner))
    return false;
  return true;
}

// Goes from the current element through its root to the element the scan started at. Null at any
// step gives null, which callers take as nothing to show.
Ref<IHierarchicalElement> TOverviewPanelPresenter::TopElement() {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  return root ? root->GetHierarchicalObject() : nullptr;
}

// The visible screen columns in their configured order, less those IsShownColumn refuses. Without
// options, columns or a top element the result is empty, and RefreshValues then removes every
// pair.
std::vector<TShellColumnId> TOverviewPanelPresenter::ConsideredColumns() {
  std::vector<TShellColumnId> result;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  Ref<IViewTypeColumns> columns = options ? options->GetColumns() : nullptr;
  Ref<IHierarchicalElement> top = TopElement();
  if (!columns || !top) return result;
  const std::string path = top->GetFormattedString(OverviewVT(V::vt_FullPath));
  for (const Ref<IColumn>& column : columns->GetVisibleEnumerator(TMediaType::cmScreen)->GetEnumerator())
    if (IsShownColumn(column->GetMetaData(), path)) result.push_back(column->GetMetaData());
  return result;
}

void TOverviewPanelPresenter::SetCurrentHierarchicalObject(const Ref<IHierarchicalElement>& pElement) {
  TStatusPresenter::SetCurrentHierarchicalObject(pElement);
  if (!GetCurrentHierarchicalObject()) {
    Ref<TOverviewPanelPresenter> self(this);
    // The element is tested again when the closure runs, because a new one may have been set in
    // between and its pairs must stay.
    TMainThreadQueue::Queue([self] {
      if (self->fStrip && !self->GetCurrentHierarchicalObject()) {
        self->ClearPanel();
        self->LayoutPanel();
      }
    });
  }
}

void TOverviewPanelPresenter::Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) {
  // A quick update of the same element only needs new texts, so it bypasses the base class;
  // another element or a higher level takes the full way.
  if (pLevel == TUpdateLevel::ualQuick && TGenerics::IsSameObject(pElement, GetCurrentHierarchicalObject())) {
    RefreshValues();
    return;
  }
  TStatusPresenter::Update(pElement, pLevel);
}

void TOverviewPanelPresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  if (!current || !TGenerics::IsSameObject(pElement, current)) return;
  if (pOperation == TElementOperation::tvoRemove) {
    Ref<TOverviewPanelPresenter> self(this);
    TMainThreadQueue::Queue([self] {
      if (!self->fStrip) return;
      self->ClearPanel();
      self->LayoutPanel();
    });
  }
  Ref<IHierarchicalRoot> root = current->GetRoot();
  // While the root is scanning, element reports are not passed on, which spares the strip a
  // refresh for each one.
  if (root && !root->GetState().Contains(R::rsScanning)) TStatusPresenter::DoUpdateElement(pElement, pOperation);
}

void TOverviewPanelPresenter::UpdateStatus(TUpdateLevel pLevel) {
  if (!IsMainThread()) {
    Ref<TOverviewPanelPresenter> self(this);
    TMainThreadQueue::Queue([self, pLevel] { self->UpdateStatus(pLevel); });
    return;
  }
  if (!fStrip || IsCancellationRequested()) return;
  // An empty strip is rebuilt at any level, so a rebuild that had to be put off is tried again
  // with the next update. The order check runs only at a full update; otherwise existing labels
  // are kept.
  if (pLevel == TUpdateLevel::ualConfigChanged || fPairs.empty())
    RebuildPanel();
  else if (pLevel == TUpdateLevel::ualFull && !IsLabelOrderValid())
    RebuildPanel();
  else
    RefreshValues();
}

void TOverviewPanelPresenter::ClearPanel() {
  // The strip is gone and has deleted its child labels with it, so the pointers are dropped and
  // not deleted a second time.
  if (!fStrip) {
    fPairs.clear();
    fEllipsis = nullptr;
    fOverviewImage = nullptr;
    return;
  }
  for (auto it = fPairs.rbegin(); it != fPairs.rend(); ++it) {
    delete it->Value;
    delete it->Caption;
  }
  fPairs.clear();
  delete fEllipsis;
  fEllipsis = nullptr;
  if (fOverviewImage) fOverviewImage->hide();
  fStrip->setToolTip(QString());
}

void TOverviewPanelPresenter::SetPairTexts(TPair& pPair) {
  Ref<IHierarchicalElement> top = TopElement();
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  const TShellColumnId filter = options ? options->GetFilteredViewType() : TShellColumnId{};
  pPair.Caption->setText(QString::fromStdString(TMetaDataHelperEx::GetDisplayName(pPair.Column) + ":"));
  // Formatted with the filtered view type from the options; without a top element the value is
  // empty and only the caption has text.
  std::string value = top ? GetFilteredFormattedString(Ref<IMetaDataFormatter>(top), pPair.Column, filter) : std::string();
  pPair.Value->setText(QString::fromStdString(value + ValueGap));
  for (QLabel* label : {pPair.Caption, pPair.Value}) label->adjustSize();
}

// Makes one pair and inserts it at its place in column order. It doesn't test whether the column
// has a pair already: RebuildPanel starts from an empty strip, and RefreshValues checks first.
void TOverviewPanelPresenter::AddColumnLabels(const TShellColumnId& pColumn, const std::vector<TShellColumnId>& pConsidered) {
  if (std::find(pConsidered.begin(), pConsidered.end(), pColumn) == pConsidered.end()) return;
  // Behind the last earlier column that has a pair.
  size_t position = 0;
  for (const TShellColumnId& column : pConsidered) {
    if (column == pColumn) break;
    auto it = std::find_if(fPairs.begin(), fPairs.end(), [&](const TPair& p) { return p.Column == column; });
    // With columns Size, Files, Owner and pairs for Size and Owner, adding Files finds Size at 0,
    // stops at Files and inserts at 1, before Owner.
    if (it != fPairs.end()) position = static_cast<size_t>(it - fPairs.begin()) + 1;
  }
  TPair pair;
  pair.Column = pColumn;
  pair.Caption = new QLabel(fStrip);
  pair.Value = new QLabel(fStrip);
  QFont bold = fStrip->font();
  bold.setBold(true);
  pair.Caption->setFont(bold);
  pair.Value->setFont(fStrip->font());
  pair.Caption->setObjectName("OverviewCaption");
  pair.Value->setObjectName("OverviewValue");
  SetPairTexts(pair);
  pair.Caption->show();
  pair.Value->show();
  fPairs.insert(fPairs.begin() + static_cast<std::ptrdiff_t>(std::min(position, fPairs.size())), pair);
}

void TOverviewPanelPresenter::RebuildPanel() {
  ClearPanel();
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  // A hidden strip or a root still initializing leaves the strip empty at height 0. fStrip is not
  // tested here, as UpdateStatus has done so.
  if (fStrip->isVisible() && root && !root->GetState().Contains(R::rsInitializing)) {
    std::vector<TShellColumnId> considered = ConsideredColumns();
    for (const TShellColumnId& column : considered) AddColumnLabels(column, considered);
    UpdatePanelHint();
  }
  LayoutPanel();
}

void TOverviewPanelPresenter::RefreshValues() {
  // Has its own thread check because Update calls it directly, without passing through
  // UpdateStatus.
  if (!IsMainThread()) {
    Ref<TOverviewPanelPresenter> self(this);
    TMainThreadQueue::Queue([self] { self->RefreshValues(); });
    return;
  }
  if (!fStrip) return;
  Ref<IHierarchicalElement> current = GetCurrentHierarchicalObject();
  Ref<IHierarchicalRoot> root = current ? current->GetRoot() : nullptr;
  // Leaves the old texts standing while the root can't give values, rather than blanking them.
  if (!root || root->GetState().Contains(R::rsInitializing) || root->GetState().Contains(R::rsDisposed)) return;
  std::vector<TShellColumnId> considered = ConsideredColumns();
  // Pairs of columns no longer shown go; the others get fresh texts; new columns get a pair.
  for (auto it = fPairs.begin(); it != fPairs.end();) {
    if (std::find(considered.begin(), considered.end(), it->Column) == considered.end()) {
      delete it->Value;
      delete it->Caption;
      it = fPairs.erase(it);
    } else {
      SetPairTexts(*it);
      ++it;
    }
  }
  for (const TShellColumnId& column : considered)
    if (std::none_of(fPairs.begin(), fPairs.end(), [&](const TPair& p) { return p.Column == column; }))
      AddColumnLabels(column, considered);
  UpdatePanelHint();
  LayoutPanel();
}

// Tells whether the pairs stand in column order; columns without a pair are passed over. With
// columns Size, Files, Owner and pairs Owner, Size, Size is at 1 and Owner at 0, so the result is
// false.
bool TOverviewPanelPresenter::IsLabelOrderValid() {
  std::vector<TShellColumnId> considered = ConsideredColumns();
  int last = -1;
  for (const TShellColumnId& column : considered) {
    auto it = std::find_if(fPairs.begin(), fPairs.end(), [&](const TPair& p) { return p.Column == column; });
    if (it == fPairs.end()) continue;
    const int index = static_cast<int>(it - fPairs.begin());
    if (index < last) return false;
    last = index;
  }
  return true;
}

void TOverviewPanelPresenter::UpdatePanelHint() {
  std::vector<TShellColumnId> considered = ConsideredColumns();
  std::vector<const TPair*> ordered;
  for (const TPair& pair : fPairs) ordered.push_back(&pair);
  // The hint follows the column order of the details list.
  auto order = [&](const TPair* p) {
    // A pair whose column is not in the list gets the list's length as its rank and so sorts last.
    return std::find(considered.begin(), considered.end(), p->Column) - considered.begin();
  };
  std::stable_sort(ordered.begin(), ordered.end(), [&](const TPair* a, const TPair* b) { return order(a) < order(b); });
  QString hint;
  for (const TPair* pair : ordered) {
    if (!hint.isEmpty()) hint += '\n';
    // Trimming takes off the gap stored behind the value, giving a line such as "Size:    12 MB".
    hint += pair->Caption->text() + ValueGap + pair->Value->text().trimmed();
  }
  fStrip->setToolTip(hint);
}

void TOverviewPanelPresenter::LayoutPanel() {
  // Setting the height below can resize the strip and lead back here through the filter; fResizing
  // stops that nested call.
  if (!fStrip || fResizing) return;
  fResizing = true;
  if (Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance()) fWrap = options->GetWrapOverviewPanel();
  UpdateOverviewImage();
  const int margin = 3;
  std::vector<QWidget*> controls;
  for (const TPair& pair : fPairs) {
    controls.push_back(pair.Caption);
    controls.push_back(pair.Value);
  }
  const bool anyPairs = !controls.empty();
  int x = margin, y = margin, lineHeight = 0;
  if (fOverviewImage) {
    fOverviewImage->setVisible(anyPairs);
    if (anyPairs) {
      fOverviewImage->move(x, y);
      x += fOverviewImage->width() + margin;
      lineHeight = fOverviewImage->height();
    }
  }
  // Room for the ellipsis is kept only once it exists, so the first pass that hides a pair runs
  // without it and is then repeated.
  const int reserve = fEllipsis ? fEllipsis->width() + margin : 0;
  bool hidden = false;
  for (size_t i = 0; i < controls.size(); ++i) {
    QWidget* control = controls[i];
    // A caption keeps a small gap to its value.
    const int width = control->sizeHint().width() + (i % 2 == 0 ? 4 : 0);
    // At the start of a line a control is placed even if it is too wide, since a further line
    // would give it no more room. Caption and value are tested singly, so a value may wrap away
    // from its caption.
    if (fWrap && x + width > fStrip->width() && x > margin) {
      x = margin;
      y += lineHeight + margin;
      lineHeight = 0;
    }
    // A caption goes together with its value: a pair that does not fit whole is left out.
    const int pairWidth = i % 2 == 0 && i + 1 < controls.size() ? width + controls[i + 1]->sizeHint().width() : width;
    // Once a pair is hidden, all later ones are too, even narrow ones. With a strip of 200, a
    // reserve of 15 and pairs of 104, the first ends at 3 + 104 + 15 = 122 and stays; the second
    // starts at 107, needs 226 and goes. The value repeats the sum from behind its caption, so
    // both get the same answer.
    if (!fWrap && (hidden || x + pairWidth + reserve > fStrip->width())) {
      control->hide();
      hidden = true;
      continue;
    }
    control->setGeometry(x, y, control->sizeHint().width(), control->sizeHint().height());
    control->show();
    x += width;
    lineHeight = std::max(lineHeight, control->sizeHint().height());
  }
  if (!hidden) {
    delete fEllipsis;
    fEllipsis = nullptr;
  } else {
    if (!fEllipsis) {
      fEllipsis = new QLabel(QString(QChar(0x2026)), fStrip);
      fEllipsis->setObjectName("OverviewEllipsis");
      fEllipsis->adjustSize();
      // Once more, now with room kept for it.
      fResizing = false;
      LayoutPanel();
      return;
    }
    int ex = margin;
    for (QWidget* control : controls)
      if (control->isVisible()) ex = control->geometry().right() + 1;
    fEllipsis->move(ex, y);
    fEllipsis->show();
  }
  // Without pairs the strip collapses to height 0. Otherwise y is the top of the last line, and
  // its height and a margin are added.
  const int height = anyPairs ? y + lineHeight + margin : 0;
  if (fStrip->height() != height) fStrip->setFixedHeight(height);
  fResizing = false;
}

} // namespace kiv
