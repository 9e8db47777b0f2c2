/*
 * Shows a box that opens a search popup and runs the entry chosen there. The first StartEdit fills
 * the popup's index through Initialize; every StartEdit then clears the edit and shows the popup.
 * A change of the text leads through Search to ApplyItems, which rebuilds the tree from the
 * matching items. The tree nodes carry only pointers into fRows, so the tree and fRows must be
 * emptied and filled together. Keys typed in the edit or the list arrive in the popup's event
 * filter, which moves the selection, runs the entry or closes the popup.
 */
#include "ui/controls/Kiv.UI.ActionSearchBox.h"

#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {
constexpr const char* cLoading = "Loading options...";
constexpr const char* cNothingFound = "No option was found that matches your search";
} // namespace

// ---- TKivActionSearcherResultsForm ------------------------------------------------------------

TKivActionSearcherResultsForm::TKivActionSearcherResultsForm(QWidget* pOwner) : TKivAutoHideForm(pOwner) {
  setObjectName("ActionSearcherResultsForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  fEdit = new QLineEdit(this);
  fEdit->setObjectName("SearchInputEdit");
  fEdit->setClearButtonEnabled(true);
  layout->addWidget(fEdit);
  fList = new TVirtualStringTreeEx(this);
  fList->setObjectName("ResultList");
  fList->SetDefaultNodeHeight(19);
  fList->setIndentation(15);
  fList->SetOptions(toFullRowSelect | toShowRoot | toUseExplorerTheme | toRightClickSelect);
  // Stands until Initialize has filled the index and puts the "nothing found" text in its place.
  fList->SetEmptyListMessage(cLoading);
  layout->addWidget(fList, 1);
  // One column as wide as the list.
  fList->AddColumn("", 300);
  fList->header()->setStretchLastSection(true);
  fList->OnGetText = [](PVirtualNode pNode, int) {
    TRow* row = RowOf(pNode);
    return !row ? std::string() : row->Group ? row->Category : row->Item->GetCaption();
  };
  fList->OnGetHint = [](PVirtualNode pNode, int) {
    TRow* row = RowOf(pNode);
    return row && !row->Group ? row->Item->GetHint() : std::string();
  };
  // Disabled entries stay in the list but are drawn in the disabled text colour, matching the rows
  // that Selectable refuses.
  fList->OnPaintText = [this](PVirtualNode pNode, int, QStyleOptionViewItem& pOption) {
    TRow* row = RowOf(pNode);
    if (!row) return;
    if (row->Group) pOption.font.setBold(true);
    else if (!Selectable(pNode)) pOption.palette.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
  };
  fList->OnDoubleClick = [this](PVirtualNode pNode, bool) {
    if (pNode && Selectable(pNode)) {
      fList->ClearSelection();
      fList->SetSelected(pNode, true);
      ExecuteSelected();
    }
    return true;
  };
  // Both widgets are watched so that Enter, Escape and the arrow keys act alike whichever of them
  // has the focus.
  fEdit->installEventFilter(this);
  fList->installEventFilter(this);
  QObject::connect(fEdit, &QLineEdit::textChanged, this, [this] { Search(); });
  resize(361, 370);
}

TKivActionSearcherResultsForm::~TKivActionSearcherResultsForm() {
  // The tree is a child widget and is deleted by the base class, after the member fRows is gone.
  // Emptying it first leaves no node pointing at a destroyed row.
  fList->Clear();
  fRows.clear();
}

TKivActionSearcherResultsForm::TRow* TKivActionSearcherResultsForm::RowOf(TVirtualNode* pNode) {
  return pNode ? static_cast<TRow*>(pNode->Data) : nullptr;
}

bool TKivActionSearcherResultsForm::Selectable(TVirtualNode* pNode) const {
  // A group row has a null Item, so Group must be tested before Item is used.
  TRow* row = RowOf(pNode);
  return row && !row->Group && row->Item->GetEnabled();
}

void TKivActionSearcherResultsForm::Search() {
  if (OnBeforeSearch) OnBeforeSearch();
  ApplyItems(fActionSearcher.GetMatchingItems(fEdit->text().toStdString()));
}

void TKivActionSearcherResultsForm::ApplyItems(const TActionSearcherItems& pItems) {
  fList->BeginUpdate();
  // The nodes go before the rows they point to.
  fList->Clear();
  fRows.clear();
  // Categories in the order of their first entry; entries by caption within.
  std::vector<std::pair<std::string, TActionSearcherItems>> groups;
  for (const TActionSearcherItemPtr& item : pItems) {
    std::string category = item->GetCategory();
    // A linear search in a vector, not a map, keeps the categories in the order of their first
    // entry.
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == category; });
    if (found == groups.end()) groups.push_back({category, {item}});
    else found->second.push_back(item);
  }
  // Spaces alone do not count as typed text here, although Search passes them on as the query.
  const bool typed = !fEdit->text().trimmed().isEmpty();
  PVirtualNode first = nullptr;
  for (size_t g = 0; g < groups.size(); ++g) {
    auto& [category, items] = groups[g];
    // Captions are compared by character code, so "Zoom" comes before "align"; equal captions keep
    // the order in which they came.
    std::stable_sort(items.begin(), items.end(),
                     [](const TActionSearcherItemPtr& a, const TActionSearcherItemPtr& b) { return a->GetCaption() < b->GetCaption(); });
    fRows.push_back({true, category, nullptr});
    // The node keeps the address of the row. That works because fRows is a deque, where push_back
    // leaves references to existing elements valid; a vector could move them.
    PVirtualNode group = fList->AddChild(nullptr, &fRows.back());
    for (const TActionSearcherItemPtr& item : items) {
      fRows.push_back({false, category, item});
      PVirtualNode node = fList->AddChild(group, &fRows.back());
      if (!first && item->GetEnabled()) first = node;
    }
    // With an empty query the first group is open, and a later one only if its last entry by
    // caption asks for it. Typed text opens every group. items.back() is valid because a group is
    // created together with its first entry.
    fList->SetExpanded(group, items.back()->GetExpandedByDefault() || g == 0 || typed);
  }
  fList->EndUpdate();
  // When no entry is enabled, nothing is selected here.
  if (first) {
    fList->SetSelected(first, true);
    fList->SetFocusedNode(first);
    fList->ScrollIntoView(first);
  }
}

std::vector<std::string> TKivActionSearcherResultsForm::RowTexts() const {
  std::vector<std::string> texts;
  for (PVirtualNode node = fList->GetFirst(); node; node = fList->GetNext(node))
    if (TRow* row = RowOf(node)) texts.push_back(row->Group ? "[" + row->Category + "]" : row->Item->GetCaption());
  return texts;
}

TActionSearcherItemPtr TKivActionSearcherResultsForm::SelectedItem() const {
  PVirtualNode node = fList->GetFocusedNode();
  TRow* row = RowOf(node);
  // The focused row must also be selected, and a focused group row yields null.
  return row && !row->Group && fList->IsSelected(node) ? row->Item : nullptr;
}

bool TKivActionSearcherResultsForm::ExecuteSelected() {
  // The local pointer shares ownership, so the item outlives any rebuilding of the rows while it
  // runs. The popup closes first, leaving the focus free for the control or dialog that the entry
  // brings up.
  TActionSearcherItemPtr item = SelectedItem();
  if (!item || !item->GetEnabled()) return false;
  close();
  item->Execute();
  return true;
}

void TKivActionSearcherResultsForm::MoveSelection(bool pDown) {
  PVirtualNode node = fList->GetFocusedNode();
  // Without a focused row both directions begin at the first row. Going up has to walk from the
  // top to find the predecessor, so its cost grows with the length of the list.
  auto step = [&](PVirtualNode pFrom) -> PVirtualNode {
    if (!pFrom) return fList->GetFirst();
    if (pDown) return fList->GetNext(pFrom);
    // The previous row of the flat order: the sibling's last descendant, or the parent.
    PVirtualNode previous = nullptr;
    for (PVirtualNode n = fList->GetFirst(); n && n != pFrom; n = fList->GetNext(n)) previous = n;
    return previous;
  };
  // Steps until a row is selectable: with rows [A], a1, [B], b1, Up from b1 passes [B] and lands
  // on a1. At either end the selection stays as it was, without wrapping round.
  for (PVirtualNode next = step(node); next; next = step(next))
    if (Selectable(next)) {
      fList->ClearSelection();
      fList->SetSelected(next, true);
      fList->SetFocusedNode(next);
      fList->ScrollIntoView(next);
      return;
    }
}

void TKivActionSearcherResultsForm::DoShow() {
  TKivAutoHideForm::DoShow();
  // Searches on every showing, because clearing an edit that is already empty emits no textChanged
  // and the states of the entries may have changed since the last time.
  Search();
  fEdit->setFocus();
}

bool TKivActionSearcherResultsForm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if ((pWatched == fEdit || pWatched == fList) && pEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        ExecuteSelected();
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
        MoveSelection(key->key() == Qt::Key_Down);
        return true;
      case Qt::Key_Escape:
        close();
        return true;
      default:
        break;
    }
  }
  return TKivAutoHideForm::eventFilter(pWatched, pEvent);
}

void SwitchToControl(QWidget* pControl) {
  // A label's entry passes its buddy, which can be null once that control has been deleted.
  if (!pControl) return;
  // The tab page has to come to the front first, since a control on a hidden page cannot show the
  // focus or the highlight.
  ShowAndSelectTabSheet(pControl);
  TrySetFocus(pControl);
  TControlHighlighter::HighlightControl(pControl, 1000);
}

// ---- TActionSearchBox -------------------------------------------------------------------------

TActionSearchBox::TActionSearchBox(QWidget* pParent) : QWidget(pParent) {
  setObjectName("ActionSearchBox");
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::NoFocus);
  fPopup = new TKivActionSearcherResultsForm(this);
  fShortcutAction = new QAction("Find option", this);
  fShortcutAction->setObjectName("FindOptionAction");
  // F6 must stay first: QAction::shortcut() returns the first of the list, and the hint shows that
  // one.
  fShortcutAction->setShortcuts({QKeySequence(Qt::Key_F6), QKeySequence("Ctrl+Q")});
  fShortcutAction->setShortcutContext(Qt::WindowShortcut);
  fShortcutAction->setStatusTip("Find a command or an option of this window by its name.");
  QObject::connect(fShortcutAction, &QAction::triggered, this, [this] { StartEdit(); });
  // The hint reads fShortcutAction, so the action has to exist by now.
  fPopup->SearchInputEdit()->setPlaceholderText(QString::fromStdString(GetActionSearchHint()));
  setToolTip(QString::fromStdString(GetActionSearchHint()));
}

TActionSearchBox::~TActionSearchBox() = default;

std::string TActionSearchBox::GetActionSearchHint() const {
  return "Find option (" + fShortcutAction->shortcut().toString(QKeySequence::NativeText).toStdString() + ")";
}

QSize TActionSearchBox::sizeHint() const { return {ScaleByPPI(this, 159), ScaleByPPI(this, 19) + 4}; }

void TActionSearchBox::Initialize() {
  // The window's controls are registered before OnInitialize adds its own entries, so their
  // categories come first in an unfiltered list. Controls created after this single run are not
  // picked up.
  if (QWidget* form = window())
    fPopup->ActionSearcher().RegisterControls(form, [](QWidget* pTarget) { SwitchToControl(pTarget); });
  if (OnInitialize) OnInitialize(*this);
  fInitialized = true;
  fPopup->ResultList()->SetEmptyListMessage(cNothingFound);
}

void TActionSearchBox::StartEdit() {
  // Must precede show(), so that the search made on showing finds a filled index.
  if (!fInitialized) Initialize();
  fPopup->SearchInputEdit()->clear();
  // At 100% scaling a box 159 wide opens a popup 361 wide, while a box 500 wide gets one of 500.
  const int popupWidth = std::max(width(), ScaleByPPI(fPopup, 361));
  fPopup->resize(popupWidth, fPopup->SearchInputEdit()->sizeHint().height() + ScaleByPPI(fPopup, 350));
  // The popup's top left corner lies on that of the box, so its edit appears in the box's place.
  fPopup->move(mapToGlobal(QPoint(0, 0)));
  fPopup->show();
  fPopup->raise();
  fPopup->activateWindow();
  fPopup->SearchInputEdit()->setFocus();
}

void TActionSearchBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor back = palette().color(QPalette::Base);
  // On a dark background, with a lightness below 128, the frame is white.
  const QColor border = back.lightness() < 128 ? QColor(Qt::white) : palette().color(QPalette::Mid);
  // The half pixels put the one-pixel pen on pixel centres, which keeps the lines sharp. The
  // insets of 2.5 and 1.5 use up the 4 extra pixels of sizeHint: a height of 23 leaves a frame 19
  // high.
  const QRectF box = QRectF(rect()).adjusted(0.5, 2.5, -0.5, -1.5);
  painter.fillRect(box, back);
  painter.setPen(QPen(border, 1));
  painter.drawRect(box);
  // The magnifier at the right end.
  const qreal right = box.right(), top = box.top();
  painter.drawEllipse(QRectF(right - ScaleByPPI(this, 13), top + ScaleByPPI(this, 3), ScaleByPPI(this, 8), ScaleByPPI(this, 8)));
  painter.drawLine(QPointF(right - ScaleByPPI(this, 12), top + ScaleByPPI(this, 10)),
                   QPointF(right - ScaleByPPI(this, 17), top + ScaleByPPI(this, 15)));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  // The text stops 20 scaled pixels before the right edge, clear of the magnifier, whose handle
  // reaches 17.
  painter.drawText(box.adjusted(4, 0, -ScaleByPPI(this, 20), 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(GetActionSearchHint()));
}

void TActionSearchBox::mousePressEvent(QMouseEvent*) { StartEdit(); }

} // namespace kiv
