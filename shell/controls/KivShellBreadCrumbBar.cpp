/*
 * Draws and drives an address bar that shows a path as a row of clickable levels and can turn into
 * a text editor. ParsePath splits a path into items, and an item has a caption zone and an
 * optional button zone whose states follow each other. Mouse and keys move those states; reaching
 * the down state raises a click that passes through the collection to the control and may open a
 * drop-down. Changes mostly just raise a flag, and the next paint redoes the layout, so item
 * rectangles and the overflow count are current only after that paint. A style object chosen by
 * UpdateStyle paints the background first, because that narrows the area left for the items.
 */
#include "shell/controls/KivShellBreadCrumbBar.h"

#include "ui/controls/Kiv.Shell.Controls.SearchEdit.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QUrl>
#include <QtDebug>

#include <algorithm>

namespace kiv {

using ZS = TBreadCrumbZoneState;

// ---- Items ----------------------------------------------------------------------------------

namespace {

// The state the other zone of an item takes when one zone changes.
ZS CoupledFromCaption(ZS pState) {
  // Hovering the caption makes the button hot as well, so both zones light up alike. Pressing it
  // takes both down.
  switch (pState) {
    case ZS::zsActive:
    case ZS::zsHot: return ZS::zsHot;
    case ZS::zsDown: return ZS::zsDown;
    default: return ZS::zsNormal;
  }
}

// Hovering the button makes the caption active, not hot. A painter can then show the caption as
// the weaker partner of the zone under the mouse.
ZS CoupledFromButton(ZS pState) {
  switch (pState) {
    case ZS::zsActive:
    case ZS::zsHot: return ZS::zsActive;
    case ZS::zsDown: return ZS::zsDown;
    default: return ZS::zsNormal;
  }
}

} // namespace

// Repaints this item's rectangle alone. That is enough for a change of state, but not for one that
// alters a width.
void TBreadCrumbItem::Changed() {
  if (fCollection) fCollection->Update(this);
}

// A new caption changes the item's width and shifts its neighbours, so the whole bar is laid out
// again instead of one rectangle being repainted.
void TBreadCrumbItem::SetCaption(const std::string& pValue) {
  if (FCaption == pValue) return;
  FCaption = pValue;
  if (fCollection) fCollection->Update(nullptr);
}

void TBreadCrumbItem::SetImageIndex(int32_t pValue) {
  if (FImageIndex == pValue) return;
  FImageIndex = pValue;
  if (Visible()) Changed();
}

void TBreadCrumbItem::SetHasButton(bool pValue) {
  FHasButton = pValue;
  FButtonState = pValue ? ZS::zsNormal : ZS::zsHidden;
  if (fCollection) fCollection->Update(nullptr);
}

// Writes both zone states directly, past SetCaptionState and SetButtonState, so no click is
// raised. A hidden zone stays hidden.
void TBreadCrumbItem::SetDown(bool pValue) {
  const ZS state = pValue ? ZS::zsDown : ZS::zsNormal;
  if (FCaptionState != ZS::zsHidden) FCaptionState = state;
  if (FButtonState != ZS::zsHidden) FButtonState = state;
  FDown = pValue;
  if (Visible()) Changed();
}

// Keyboard focus has no field of its own: it is read from the hot state of the button zone, the
// same state that the mouse sets.
bool TBreadCrumbItem::Focused() const { return Visible() && FButtonState == ZS::zsHot; }

void TBreadCrumbItem::SetFocused(bool pValue) {
  if (!Visible()) return;
  SetButtonState(pValue ? ZS::zsHot : ZS::zsNormal, true);
}

TBreadCrumbItem* TBreadCrumbItem::Parent() const {
  const int32_t index = Index();
  return index > 0 ? fCollection->GetButton(index - 1) : nullptr;
}

int32_t TBreadCrumbItem::Index() const { return fCollection ? fCollection->IndexOf(this) : -1; }

// A change between two visible states repaints the item. A change to or from hidden alters the
// space that the others get, so it asks for a new layout.
void TBreadCrumbItem::SetState(TBreadCrumbItemState pValue) {
  if (FState == pValue) return;
  const bool bothVisible = FState != TBreadCrumbItemState::isHidden && pValue != TBreadCrumbItemState::isHidden;
  FState = pValue;
  if (fCollection) fCollection->Update(bothVisible ? this : nullptr);
}

// Sets the caption zone and lets the button follow, except when the button is hidden or hot: a hot
// button carries the focus and keeps it. A call that would change neither zone returns early, so
// holding the down state does not click again.
void TBreadCrumbItem::SetCaptionState(ZS pState, bool pClicked) {
  const ZS coupled = CoupledFromCaption(pState);
  const bool buttonFollows = FButtonState != ZS::zsHidden && FButtonState != ZS::zsHot && pState != ZS::zsHidden;
  if (FCaptionState == pState && (FButtonState == ZS::zsHidden || FButtonState == coupled)) return;
  FCaptionState = pState;
  if (buttonFollows) FButtonState = coupled;
  FDown = pState == ZS::zsDown;
  if (Visible()) Changed();
  // The click comes last because its handler may navigate and replace the items. Nothing in this
  // method touches the item after it.
  if (FDown) ClickCaption(pClicked);
}

// The mirror of SetCaptionState, but here the caption follows from whatever state it has unless
// one of the two is hidden. With pState hot, the button becomes hot and the caption active; with
// down, both go down and ClickButton runs last.
void TBreadCrumbItem::SetButtonState(ZS pState, bool pClicked) {
  const ZS coupled = CoupledFromButton(pState);
  const bool captionFollows = pState != ZS::zsHidden && FCaptionState != ZS::zsHidden;
  if (FButtonState == pState && (FCaptionState == ZS::zsHidden || FCaptionState == coupled)) return;
  FButtonState = pState;
  if (captionFollows) FCaptionState = coupled;
  FDown = pState == ZS::zsDown;
  if (Visible()) Changed();
  if (FDown) ClickButton(pClicked);
}

// The item's own handler runs before the control is told. The false passed to ItemClicked marks a
// caption click, where ClickButton passes true.
void TBreadCrumbItem::ClickCaption(bool pClicked) {
  if (OnClickCaption) OnClickCaption(this, pClicked);
  if (fCollection && fCollection->Control()) fCollection->Control()->ItemClicked(this, false, pClicked);
}

void TBreadCrumbItem::ClickButton(bool pClicked) {
  if (OnClickButton) OnClickButton(this, pClicked);
  if (fCollection && fCollection->Control()) fCollection->Control()->ItemClicked(this, true, pClicked);
}

// Turns a mouse position into zone states and returns true when the point lies on this item, even
// if the zone there is hidden. UpdateHotTracking uses that result to give a press to one item
// only.
bool TBreadCrumbItem::UpdateZones(bool pPressed, int x, int y, bool pMenuMode) {
  enum { zNone, zCaption, zButton } zone = zNone;
  // With a left edge of 100 and a caption width of 48, x up to 148 counts as caption and 149
  // onwards as button.
  if (Visible() && FBoundsRect.contains(x, y)) zone = x > FBoundsRect.left() + FCaptionWidth ? zButton : zCaption;
  switch (zone) {
    case zNone:
      // Leaving the item puts both zones back to normal. Hidden zones are skipped, as setting them
      // here would bring them back into view.
      if (FCaptionState != ZS::zsHidden) SetCaptionState(ZS::zsNormal, false);
      if (FButtonState != ZS::zsHidden) SetButtonState(ZS::zsNormal, false);
      return false;
    case zCaption:
      if (FCaptionState == ZS::zsHidden) break;
      if (pPressed)
        SetCaptionState(ZS::zsDown, true);
      else if (pMenuMode) {
        // While a menu is open, moving onto a caption opens that item's button menu, so the user
        // can slide along the bar. An item without a button has its caption pressed instead.
        if (FButtonState != ZS::zsHidden)
          SetButtonState(ZS::zsDown, true);
        else
          SetCaptionState(ZS::zsDown, false);
      } else
        SetCaptionState(ZS::zsHot, false);
      break;
    case zButton:
      if (FButtonState == ZS::zsHidden) break;
      // A press with no menu open, or a hover while one is open, gives down and opens the list. A
      // press while a menu is open gives hot, which lets the item go, and a plain hover gives hot
      // too.
      SetButtonState(pPressed != pMenuMode ? ZS::zsDown : ZS::zsHot, true);
      break;
  }
  return true;
}

// Brings the item back to rest without raising a click, because the states are written directly.
void TBreadCrumbItem::ResetZones() {
  SetDown(false);
  if (!Visible()) return;
  if (FCaptionState != ZS::zsHidden) FCaptionState = ZS::zsNormal;
  if (FButtonState != ZS::zsHidden) FButtonState = ZS::zsNormal;
}

TBreadCrumbItems::TBreadCrumbItems(TCustomBreadCrumbControl* pControl, TItemFactory pFactory)
    : fControl(pControl), fFactory(std::move(pFactory)) {}

// The collection owns the new item, and the returned pointer is valid until Clear or the end of
// the collection. The control is told first, which ends a running edit and raises its item
// generation; then a new layout is requested.
TBreadCrumbItem* TBreadCrumbItems::Add() {
  fItems.push_back(fFactory ? fFactory(this) : std::make_unique<TBreadCrumbItem>(this));
  if (fControl) fControl->ItemsChanged();
  Update(nullptr);
  return fItems.back().get();
}

// Destroys the items, so pointers from Add or GetButton are dead afterwards. An empty collection
// returns early and leaves the control's item generation as it was.
void TBreadCrumbItems::Clear() {
  if (fItems.empty()) return;
  fItems.clear();
  if (fControl) fControl->ItemsChanged();
  Update(nullptr);
}

// Relies on the rectangles from the last layout. Levels hidden behind the chevron are skipped by
// the Visible test.
TBreadCrumbItem* TBreadCrumbItems::GetItemAtPos(int x, int y) const {
  for (const auto& item : fItems)
    if (item->Visible() && item->GetBoundsRect().contains(x, y)) return item.get();
  return nullptr;
}

// Searches by address, so an item's index is its present place and not a stored number. An item
// that is not in the list gives -1.
int32_t TBreadCrumbItems::IndexOf(const TBreadCrumbItem* pItem) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == pItem) return static_cast<int32_t>(i);
  return -1;
}

// A given item means that its look changed and its rectangle is repainted. A null item means that
// sizes may have changed and the bar must be laid out again.
void TBreadCrumbItems::Update(TBreadCrumbItem* pItem) {
  if (!fControl) return;
  if (pItem)
    fControl->update(pItem->GetBoundsRect());
  else
    fControl->InvalidateMetrics();
}

// ---- The control ----------------------------------------------------------------------------

TCustomBreadCrumbControl::TCustomBreadCrumbControl(QWidget* pParent) : QWidget(pParent) {
  // The lambda does not run here but on a later Add, when the control is fully built.
  FItems = std::make_unique<TBreadCrumbItems>(this, [this](TBreadCrumbItems* pItems) { return CreateItem(pItems); });
  // Without tracking, Qt sends move events only while a button is held, and hovering would not
  // light up the levels.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Promises Qt that each paint covers the whole widget. The style hook's Paint keeps this by
  // filling the full rectangle first; dropping that fill would leave stale pixels.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  UpdateStyle();
}

TCustomBreadCrumbControl::~TCustomBreadCrumbControl() {
  // Set first: from here on InvalidateMetrics does nothing and ReleaseEditor no longer moves the
  // focus, so late calls cannot start work on a dying widget.
  fDestroying = true;
  if (FEditor) {
    FEditor->Hide();
    FEditor = nullptr;
  }
  // The items are freed here, while the control they point back to still has its members.
  FItems.reset();
}

std::string TCustomBreadCrumbControl::Version() const { return "TCustomBreadCrumbControl V12.4.2.937"; }

std::unique_ptr<TBreadCrumbItem> TCustomBreadCrumbControl::CreateItem(TBreadCrumbItems* pItems) {
  return std::make_unique<TBreadCrumbItem>(pItems);
}

void TCustomBreadCrumbControl::SetImages(const TKivImageListView* pValue) {
  if (FImages == pValue) return;
  FImages = pValue;
  InvalidateMetrics();
}

void TCustomBreadCrumbControl::SetStyle(TBreadCrumbStyle pValue) {
  if (FStyle == pValue) return;
  FStyle = pValue;
  UpdateStyle();
}

void TCustomBreadCrumbControl::SetBordered(bool pValue) {
  if (FBordered == pValue) return;
  FBordered = pValue;
  InvalidateMetrics();
}

// The combo state doubles as the presence flag for the mouse and tooltip code, which test it for
// hidden. It must therefore change together with FHasComboButton.
void TCustomBreadCrumbControl::SetHasComboButton(bool pValue) {
  if (FHasComboButton == pValue) return;
  FHasComboButton = pValue;
  FComboState = pValue ? ZS::zsNormal : ZS::zsHidden;
  InvalidateMetrics();
}

// Making the bar read-only takes the combo button away, and making it editable brings it back,
// whatever SetHasComboButton was given before.
void TCustomBreadCrumbControl::SetReadOnly(bool pValue) {
  if (FReadOnly == pValue) return;
  FReadOnly = pValue;
  SetHasComboButton(!pValue);
}

void TCustomBreadCrumbControl::SetTextMargin(int32_t pValue) {
  if (FTextMargin == pValue) return;
  FTextMargin = pValue;
  InvalidateMetrics();
}

// Negative values are ignored. The layout subtracts this width from the room for the items, so a
// larger value makes levels collapse sooner.
void TCustomBreadCrumbControl::SetReservedSpace(int32_t pValue) {
  if (pValue < 0 || FReservedSpace == pValue) return;
  FReservedSpace = pValue;
  InvalidateMetrics();
}

void TCustomBreadCrumbControl::SetDefaultImageIndex(int32_t pValue) {
  if (FDefaultImageIndex == pValue) return;
  FDefaultImageIndex = pValue;
  update();
}

void TCustomBreadCrumbControl::SetButtonDown(bool pValue) {
  if (FButtonDown == pValue) return;
  FButtonDown = pValue;
  InvalidateMetrics();
}

// Gives null while the widget has no keyboard focus, even if a level is selected, and also when
// the index has fallen outside the list.
TBreadCrumbItem* TCustomBreadCrumbControl::ItemFocused() const {
  if (!hasFocus() || FSelectedIndex < 0 || FSelectedIndex >= FItems->Count()) return nullptr;
  return FItems->GetButton(FSelectedIndex);
}

// The last level supplies the icon of the bar. With 5 images, a last item asking for image 7 falls
// back to the default, say 2; if the default is out of range as well, the result is -1 and no icon
// is drawn.
int32_t TCustomBreadCrumbControl::GlyphIndex() const {
  if (!FImages) return -1;
  int32_t index = FItems->Count() > 0 ? FItems->GetButton(FItems->Count() - 1)->ImageIndex() : -1;
  if (index == -1 || index >= FImages->Count()) index = FDefaultImageIndex;
  return index >= 0 && index < FImages->Count() ? index : -1;
}

// Editing means that the editor's control is really visible. Having FEditor set is not enough, so
// the bar does not count as editing while BeginEdit is still preparing the editor.
bool TCustomBreadCrumbControl::EditMode() const {
  return FEditor && FEditor->GetControl() && FEditor->GetControl()->isVisible();
}

void TCustomBreadCrumbControl::SetEditMode(bool pValue) {
  if (pValue)
    BeginEdit();
  else
    EndEdit(true);
}

std::string TCustomBreadCrumbControl::Path() { return GetPath(); }

// Raises a flag and asks for a repaint; the layout itself is done in the style hook's
// UpdateMetrics. Several changes in a row therefore cost one layout.
void TCustomBreadCrumbControl::InvalidateMetrics() {
  if (fDestroying) return;
  FNeedMetrics = true;
  update();
}

// The running edit is dropped without applying its text. The selection is reset too, since its
// index would point at items that are gone.
void TCustomBreadCrumbControl::ClearItems() {
  EndEdit(false);
  FItems->Clear();
  ResetState();
  InvalidateMetrics();
}

void TCustomBreadCrumbControl::ResetState() {
  FSelectedIndex = -1;
  FButtonDown = false;
  FHot = false;
  ResetItemStates();
}

// Does nothing during an edit, so callers that need a reset must make it before the editor is
// shown, as BeginEdit does.
void TCustomBreadCrumbControl::ResetItemStates() {
  if (EditMode()) return;
  for (int32_t i = 0; i < FItems->Count(); ++i) FItems->GetButton(i)->ResetZones();
  if (FComboState != ZS::zsHidden && FComboState != ZS::zsNormal) {
    FComboState = ZS::zsNormal;
    update(FComboRect);
  }
  update();
}

// Called for each item added and for a clearing. The generation lets UpdateHotTracking notice, in
// the middle of its loop, that the items it walked over were replaced.
void TCustomBreadCrumbControl::ItemsChanged() {
  ++fItemsGeneration;
  EndEdit(false);
  // While ParsePath fills the bar, its callers store the full path themselves, so it must not be
  // rebuilt from the captions.
  if (!FParsingPath) FNeedPath = true;
}

// Menu mode is switched on before the handlers run, so code called from them already sees the bar
// as pressed.
void TCustomBreadCrumbControl::ItemClicked(TBreadCrumbItem* pItem, bool pButton, bool pClicked) {
  FButtonDown = true;
  DoItemClick(pItem, pButton, pClicked);
}

// OnBreadCrumbClick is just told; OnItemClick can set handled and so stop the default step. By
// default a button click opens the drop-down for the item, and a caption click closes the menu.
void TCustomBreadCrumbControl::DoItemClick(TBreadCrumbItem* pItem, bool pButton, bool pClicked) {
  if (OnBreadCrumbClick) OnBreadCrumbClick(this, pItem, pButton, pClicked);
  bool handled = false;
  if (OnItemClick) OnItemClick(this, pItem, pButton, pClicked, handled);
  if (handled) return;
  if (pButton) {
    fDropDownItem = pItem;
    DropDown(pItem);
  } else {
    CloseMenu();
  }
}

// Takes the taller of the scroll bar extent and the font height and adds 7. An extent of 16 and a
// font height of 15 give 23.
int32_t TCustomBreadCrumbControl::GetPreferredHeight() {
  int32_t a = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  a = std::max(a, QFontMetrics(font()).height());
  return a + 7;
}

void TCustomBreadCrumbControl::AdjustHeight(int32_t pHeight) { setFixedHeight(pHeight); }

QSize TCustomBreadCrumbControl::sizeHint() const {
  return {ScaleByPPI(this, 300), const_cast<TCustomBreadCrumbControl*>(this)->GetPreferredHeight()};
}

QSize TCustomBreadCrumbControl::minimumSizeHint() const {
  return {ScaleByPPI(this, 60), const_cast<TCustomBreadCrumbControl*>(this)->GetPreferredHeight()};
}

std::string TCustomBreadCrumbControl::GetPath() {
  BuildPath();
  return FPath;
}

// Rebuilds the path only when items changed since the last time. Levels without a caption are
// skipped and a caption ending in a slash gets no second one: an empty caption, "home" and "docs"
// give "home/docs/".
void TCustomBreadCrumbControl::BuildPath() {
  if (!FNeedPath) return;
  FPath.clear();
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    const std::string& caption = FItems->GetButton(i)->Caption();
    if (caption.empty()) continue;
    FPath += caption;
    if (FPath.back() != '/') FPath += '/';
  }
  FNeedPath = false;
}

std::string TCustomBreadCrumbControl::GetEditText() { return GetPath(); }

// Puts a level without caption in front and then adds one level for each non-empty part. "/a//b"
// gives the front level, "a" and "b"; an empty path gives the front level alone. FPath is left to
// the caller.
void TCustomBreadCrumbControl::ParsePath(const std::string& pPath) {
  FParsingPath = true;
  try {
    ClearItems();
    FItems->Add();
    size_t start = 0;
    while (start <= pPath.size()) {
      size_t end = pPath.find('/', start);
      if (end == std::string::npos) end = pPath.size();
      if (end > start) FItems->Add()->SetCaption(pPath.substr(start, end - start));
      start = end + 1;
    }
  } catch (...) {
    // The flag must be lowered on a failure as well, otherwise later item changes would no longer
    // mark the path as outdated.
    FParsingPath = false;
    throw;
  }
  FParsingPath = false;
}

void TCustomBreadCrumbControl::DoSetPath(const std::string& pValue) {
  auto trimmed = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  // "a/b/" and "a/b" count as the same path, and setting it again keeps the items and raises no
  // event. A bar with one level or none is parsed in either case.
  if (trimmed(pValue) == trimmed(GetPath()) && FItems->Count() > 1) return;
  FNeedPath = false;
  try {
    ParsePath(pValue);
    // The given text is stored as it came, and only after the parse succeeded. The event follows
    // last, so its handler reads the new path.
    FPath = pValue;
    if (OnPathChanged) OnPathChanged(this);
  } catch (const ECorvanelError& e) {
    ReportPathError(e, pValue);
  }
}

// Removes the password from a URL before it is shown or logged. Plain paths come back unchanged,
// and so does text whose scheme has one letter, because a drive letter such as "C:" would
// otherwise pass for a scheme.
std::string WithoutPassword(const std::string& pText) {
  const QUrl url(QString::fromStdString(pText));
  if (!url.isValid() || url.scheme().size() < 2 || url.password().isEmpty()) return pText;
  return url.toString(QUrl::RemovePassword).toStdString();
}

void TCustomBreadCrumbControl::ReportPathError(const std::exception& pError, const std::string& pText) {
  const std::string message = std::string(pError.what()) + ": " + WithoutPassword(pText);
  if (GetShowErrorMessages())
    TDialog::ShowError("Address bar", message, TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                       TKivDialogResult::drOk, {});
  else
    qDebug().noquote() << QString::fromStdString(Version() + ": " + message);
}

// The event is raised even when an edit is already running, and its handler may open the editor
// itself; that is why EditMode is tested after it.
void TCustomBreadCrumbControl::BeginEdit() {
  if (OnBeginEdit) OnBeginEdit(this);
  if (EditMode()) return;
  // The levels are put to rest now because ResetItemStates does nothing once the editor is
  // visible.
  ResetState();
  FEditor = GetEditor();
  if (!FEditor) return;
  try {
    FEditor->SetHost(this);
    // Host and text are set before the editor is shown. If either throws, FEditor is cleared so
    // that the bar does not keep a half-prepared editor.
    FEditor->SetText(GetEditText());
  } catch (...) {
    FEditor = nullptr;
    throw;
  }
  CloseMenu();
  FEditor->Show();
  update();
}

// Ends the edit and, when pApply holds, turns the typed text into items. OnEndEdit may overrule
// that choice through the apply flag.
void TCustomBreadCrumbControl::EndEdit(bool pApply) {
  if (!FEditor) return;
  Ref<IBreadCrumbEditor> editor = FEditor;
  // FEditor is cleared before anything else happens. ParsePath below clears and adds items, and
  // both call EndEdit again; those inner calls must find no editor and return.
  FEditor = nullptr;
  bool release = true;
  const std::string text = editor->GetText();
  std::string editText = text;
  try {
    editText = EditTextToPath(text);
  } catch (const std::exception&) {
    // The typed text is checked once more when it is applied.
  }
  bool apply = pApply;
  if (OnEndEdit) OnEndEdit(this, editText, apply);
  if (apply) {
    try {
      // The raw text is parsed, while editText, the converted form, serves the event alone.
      ParsePath(text);
      FPath = text;
    } catch (const ECorvanelError& e) {
      // On a path error the editor is put back with the text still in it, so the user can correct
      // the entry instead of typing it again.
      release = false;
      FEditor = editor;
      ReportPathError(e, text);
    }
  }
  if (release) {
    ReleaseEditor(editor);
    InvalidateMetrics();
  }
}

void TCustomBreadCrumbControl::ReleaseEditor(const Ref<IBreadCrumbEditor>& pEditor) {
  if (!pEditor) return;
  // The editor is a child of the bar: it outlives the call chain that ended the edit.
  pEditor->Hide();
  // Gives the keyboard back to the bar. FEditor is already null here, so focusInEvent sees normal
  // mode and can mark the first level shown.
  if (!fDestroying && isVisible()) setFocus(Qt::OtherFocusReason);
}

// Works out the style that can really be used and builds its painter. Both themed styles become
// classic when the application runs Qt's plain "windows" style.
void TCustomBreadCrumbControl::UpdateStyle() {
  // The whole name is compared, so "windowsvista" still counts as a themed style.
  const bool appStyled = QApplication::style() && QApplication::style()->name().compare("windows", Qt::CaseInsensitive) != 0;
  switch (FStyle) {
    case TBreadCrumbStyle::bsClassic: FActualStyle = TBreadCrumbStyle::bsClassic; break;
    case TBreadCrumbStyle::bsWindowsThemed:
      FActualStyle = appStyled ? TBreadCrumbStyle::bsWindowsThemed : TBreadCrumbStyle::bsClassic;
      break;
    case TBreadCrumbStyle::bsBreadCrumbThemed:
      FActualStyle = appStyled ? TBreadCrumbStyle::bsBreadCrumbThemed : TBreadCrumbStyle::bsClassic;
      break;
  }
  switch (FActualStyle) {
    // Assigning a new painter destroys the one before it, so this method must not run from inside
    // a paint.
    case TBreadCrumbStyle::bsClassic: FLocalStyleHook = std::make_unique<TBreadCrumbPaintWindowsClassicStyle>(this); break;
    case TBreadCrumbStyle::bsWindowsThemed: FLocalStyleHook = std::make_unique<TBreadCrumbPaintWindowsStyle>(this); break;
    case TBreadCrumbStyle::bsBreadCrumbThemed: FLocalStyleHook = std::make_unique<TBreadCrumbPaintNativeStyle>(this); break;
  }
  InvalidateMetrics();
}

// The event is raised in read-only mode too; only the editing part is skipped then.
void TCustomBreadCrumbControl::DoComboClick() {
  if (OnComboClick) OnComboClick(this);
  if (FReadOnly) return;
  BeginEdit();
  if (EditMode())
    ExecuteLater(this, [this] {
      // FEditor is looked up again inside the lambda, since the edit may have ended before it
      // runs. An editor whose control is not a combo box simply opens without a list.
      if (auto* combo = FEditor ? qobject_cast<QComboBox*>(FEditor->GetControl()) : nullptr) combo->showPopup();
    });
}

// A handler takes over the drawing by setting pDefaultDraw to false. The same holds for the button
// and item events below.
void TCustomBreadCrumbControl::DoDrawBackground(QPainter& pCanvas, const QRect& R, bool& pDefaultDraw) {
  if (OnDrawBackground) OnDrawBackground(this, pCanvas, R, pDefaultDraw);
}

void TCustomBreadCrumbControl::DoDrawButton(QPainter& pCanvas, const QRect& R, ZS pState, const QImage& pGlyph,
                                            bool& pDefaultDraw) {
  if (OnDrawButton) OnDrawButton(this, pCanvas, R, pState, pGlyph, pDefaultDraw);
}

void TCustomBreadCrumbControl::DoDrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem, bool& pDefaultDraw) {
  if (OnDrawItem) OnDrawItem(this, pCanvas, pItem, pDefaultDraw);
}

// The centre of mouse handling, used for press, move and release. It updates the selected index
// and the combo button, then lets the shown items set their zones.
void TCustomBreadCrumbControl::UpdateHotTracking(int x, int y, bool pPressed) {
  if (EditMode()) return;
  // Copied once because a click inside the loop sets FButtonDown, and the remaining items must
  // still be treated under the mode in which the event began.
  const bool menuMode = FButtonDown;
  TBreadCrumbItem* hit = FItems->GetItemAtPos(x, y);
  if (hit) FSelectedIndex = hit->Index();
  bool comboClicked = false;
  if (FComboState != ZS::zsHidden) {
    ZS state = !FComboRect.contains(x, y) ? ZS::zsNormal : (pPressed || menuMode) ? ZS::zsDown : ZS::zsHot;
    if (state != FComboState) {
      FComboState = state;
      update(FComboRect);
      // Needs a press that changes the state to down. Gliding onto the button while a menu is open
      // makes it look pressed but does not open the editor.
      comboClicked = pPressed && state == ZS::zsDown;
    }
  }
  // The mouse is on something that handles it, so the release must not count as a click on the
  // free area. A press on free space that is dragged across a level loses its click in the same
  // way.
  if (hit || comboClicked) fClickPending = false;
  if (comboClicked) {
    DoComboClick();
    return;
  }
  // With a menu open, moving over empty space leaves the items alone, so the item whose list is
  // open stays down.
  if (menuMode && !hit) return;
  bool pressed = pPressed;
  const uint32_t generation = fItemsGeneration;
  // Goes from the last level back to the chevron item and leaves out the hidden ones before it.
  // With an overflow count of 3, items 0 and 1 are hidden and the loop ends at 2.
  for (int32_t i = FItems->Count() - 1; i >= std::max(FOverflowCount - 1, 0); --i) {
    // The first item that contains the point uses up the press; the others are then handled as for
    // a plain move.
    if (FItems->GetButton(i)->UpdateZones(pressed, x, y, menuMode)) pressed = false;
    // A click that navigated has made new items.
    if (generation != fItemsGeneration) break;
  }
}

// Returns true when the key was used, so that the caller accepts the event. Left and Right walk
// round the shown levels, Up and Down open the list of the selected one.
bool TCustomBreadCrumbControl::HandleKey(int pKey) {
  const int32_t count = FItems->Count();
  auto focusOrOpen = [&] {
    TBreadCrumbItem* item = FItems->GetButton(FSelectedIndex);
    // While a menu is open, moving to another level opens its list at once; otherwise the level
    // just gets the focus look.
    if (FButtonDown)
      item->SetButtonState(ZS::zsDown, true);
    else
      item->SetFocused(true);
  };
  switch (pKey) {
    case Qt::Key_Left:
      if (FSelectedIndex < 0 || count == 0) return false;
      if (FSelectedIndex < count) FItems->GetButton(FSelectedIndex)->SetFocused(false);
      --FSelectedIndex;
      // Going left past the first shown level wraps to the last. With 6 items and an overflow
      // count of 3, Left from item 2 reaches item 1, which is hidden, and so jumps to item 5.
      if (FSelectedIndex < 0 || FItems->GetButton(FSelectedIndex)->ButtonState() != ZS::zsNormal ||
          !FItems->GetButton(FSelectedIndex)->Visible())
        FSelectedIndex = count - 1;
      focusOrOpen();
      return true;
    case Qt::Key_Right:
      if (FSelectedIndex > count - 1 || count == 0) return false;
      if (FSelectedIndex >= 0) FItems->GetButton(FSelectedIndex)->SetFocused(false);
      ++FSelectedIndex;
      // Going right past the end returns to the chevron item, or to item 0 when nothing has
      // collapsed. In the example above, Right from item 5 gives item 2.
      if (FSelectedIndex >= count) FSelectedIndex = std::max(FOverflowCount - 1, 0);
      focusOrOpen();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      if (FSelectedIndex < 0 || FSelectedIndex > count - 1) return false;
      TBreadCrumbItem* item = FItems->GetButton(FSelectedIndex);
      if (item->HasButton()) {
        item->SetButtonState(ZS::zsDown, true);
        return true;
      }
      // A level without a button has no list to open, so the key acts like Right.
      return HandleKey(Qt::Key_Right);
    }
    default: return false;
  }
}

void TCustomBreadCrumbControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FLocalStyleHook) FLocalStyleHook->Paint(painter);
}

void TCustomBreadCrumbControl::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  InvalidateMetrics();
}

void TCustomBreadCrumbControl::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) return QWidget::mousePressEvent(pEvent);
  // Assume a click on free space first; UpdateHotTracking below withdraws this when a level or the
  // combo button takes the press.
  fClickPending = true;
  // The mouse reason matters: for other reasons focusInEvent would select the first shown level
  // when none is selected.
  setFocus(Qt::MouseFocusReason);
  const QPoint p = pEvent->position().toPoint();
  UpdateHotTracking(p.x(), p.y(), true);
}

void TCustomBreadCrumbControl::mouseMoveEvent(QMouseEvent* pEvent) {
  const QPoint p = pEvent->position().toPoint();
  UpdateHotTracking(p.x(), p.y(), false);
}

void TCustomBreadCrumbControl::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(pEvent);
  // Counts as a click only if the press was left unclaimed and the button is let go inside the
  // bar.
  const bool click = fClickPending && rect().contains(pEvent->position().toPoint());
  fClickPending = false;
  const QPoint p = pEvent->position().toPoint();
  UpdateHotTracking(p.x(), p.y(), false);
  if (!click) return;
  // A click on the free area that no item or the combo button took.
  if (OnClick) OnClick(this);
  if (!FReadOnly) BeginEdit();
}

void TCustomBreadCrumbControl::enterEvent(QEnterEvent* pEvent) {
  QWidget::enterEvent(pEvent);
  if (!EditMode()) {
    // The hot flag is read by the native painter to colour the border. It is left alone during an
    // edit.
    FHot = true;
    update();
  }
}

void TCustomBreadCrumbControl::leaveEvent(QEvent* pEvent) {
  QWidget::leaveEvent(pEvent);
  if (EditMode()) return;
  FHot = false;
  // The mouse also sets the selected index while hovering, so leaving the bar drops the selection.
  FSelectedIndex = -1;
  ResetItemStates();
}

void TCustomBreadCrumbControl::keyPressEvent(QKeyEvent* pEvent) {
  if (EditMode()) {
    if (pEvent->key() == Qt::Key_Escape) {
      EndEdit(false);
      pEvent->accept();
      return;
    }
    return QWidget::keyPressEvent(pEvent);
  }
  // F4 opens the editor together with its list, Ctrl+L the editor alone. The modifiers are
  // compared exactly, so Ctrl+Shift+L does not match. A read-only bar passes both on.
  if (!FReadOnly && (pEvent->key() == Qt::Key_F4 || (pEvent->key() == Qt::Key_L && pEvent->modifiers() == Qt::ControlModifier))) {
    if (pEvent->key() == Qt::Key_F4)
      DoComboClick();
    else
      BeginEdit();
    pEvent->accept();
    return;
  }
  if (HandleKey(pEvent->key())) {
    pEvent->accept();
    return;
  }
  QWidget::keyPressEvent(pEvent);
}

void TCustomBreadCrumbControl::focusInEvent(QFocusEvent* pEvent) {
  QWidget::focusInEvent(pEvent);
  if (EditMode() || fDestroying) return;
  // Coming by the keyboard, the focus look starts on the first level shown.
  if (FSelectedIndex < 0 && pEvent->reason() != Qt::MouseFocusReason && FItems->Count() > 0)
    FSelectedIndex = std::max(FOverflowCount - 1, 0);
  if (TBreadCrumbItem* item = ItemFocused()) item->SetFocused(true);
}

void TCustomBreadCrumbControl::focusOutEvent(QFocusEvent* pEvent) {
  // The index is checked here directly, because ItemFocused gives null when the widget has no
  // focus.
  if (FSelectedIndex >= 0 && FSelectedIndex < FItems->Count()) FItems->GetButton(FSelectedIndex)->SetFocused(false);
  QWidget::focusOutEvent(pEvent);
}

void TCustomBreadCrumbControl::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  switch (pEvent->type()) {
    // The height is fixed and depends on the font, so a new font needs a new height.
    case QEvent::FontChange: AdjustHeight(GetPreferredHeight()); break;
    case QEvent::StyleChange:
    // A changed application style may need a different painter, so the choice is made again.
    case QEvent::PaletteChange: UpdateStyle(); break;
    default: break;
  }
}

bool TCustomBreadCrumbControl::event(QEvent* pEvent) {
  if (pEvent->type() == QEvent::ToolTip && !EditMode() && FComboState != ZS::zsHidden) {
    auto* help = static_cast<QHelpEvent*>(pEvent);
    if (!ComboButtonHint.empty() && FComboRect.contains(help->pos())) {
      QToolTip::showText(help->globalPos(), QString::fromStdString(ComboButtonHint), this, FComboRect);
      return true;
    }
  }
  if (pEvent->type() == QEvent::KeyPress) {
    // Tab and arrows stay in the bar while it edits.
    auto* key = static_cast<QKeyEvent*>(pEvent);
    // Escape is caught here, before QWidget::event hands the key on, and drops the typed text.
    if (EditMode() && key->key() == Qt::Key_Escape) {
      EndEdit(false);
      return true;
    }
  }
  return QWidget::event(pEvent);
}

// ---- Layout and painting --------------------------------------------------------------------

TBreadCrumbStyleHook::TBreadCrumbStyleHook(TCustomBreadCrumbControl* pOwner)
    : fMargin(ScaleByPPI(pOwner, 2)), fOwner(pOwner) {}

// Paints in a fixed order: fill, background, layout, combo button, items. DrawBackground shrinks R
// by the border and the icon, and UpdateMetrics places the levels in what is left, so the two must
// not change places.
void TBreadCrumbStyleHook::Paint(QPainter& pCanvas) {
  QRect R = fOwner->ItemsArea();
  // The area of the panes is theirs; the rest of the client shows the window colour.
  pCanvas.fillRect(fOwner->rect(), fOwner->palette().color(QPalette::Window));
  // The editor covers the bar now, so the plain fill is enough and a pending layout waits for the
  // next normal paint.
  if (fOwner->EditMode()) return;
  bool defaultDraw = true;
  fOwner->DoDrawBackground(pCanvas, R, defaultDraw);
  if (defaultDraw) DrawBackground(pCanvas, R);
  UpdateMetrics(R);
  if (fOwner->HasComboButton()) DrawComboButton(pCanvas, fOwner->ComboRect(), fOwner->ComboState());
  TBreadCrumbItems& items = fOwner->Items();
  auto drawOne = [&](TBreadCrumbItem& pItem) {
    bool itemDefault = true;
    fOwner->DoDrawItem(pCanvas, pItem, itemDefault);
    if (itemDefault && pItem.Visible()) DrawItem(pCanvas, pItem);
  };
  const int32_t overflow = fOwner->OverflowCount();
  // The item just before the first normal level stands for the whole collapsed group. With an
  // overflow count of 3, item 2 is drawn as the chevron and then 3 onwards; 0 and 1 are not drawn.
  if (overflow > 0) drawOne(*items[overflow - 1]);
  for (int32_t i = overflow; i < items.Count(); ++i) drawOne(*items[i]);
}

// Lays out the bar from R: measure every level in full, collapse leading levels, trim captions,
// then place the rest from left to right. It runs only when the flag is up and lowers it at the
// end.
void TBreadCrumbStyleHook::UpdateMetrics(QRect& R) {
  if (!fOwner->NeedMetrics()) return;
  TBreadCrumbItems& items = fOwner->Items();
  if (fOwner->HasComboButton()) {
    int w = 0;
    MeasureComboButton(w);
    QRect C = R;
    // The rectangle is one pixel wider than w. With R from 0 to 199 and w of 16, the button takes
    // 183 to 199 and the items end at 182.
    C.setLeft(R.right() + 1 - w - 1);
    fOwner->SetComboRect(C);
    R.setRight(C.left() - 1);
  }
  const int32_t count = items.Count();
  int total = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    TBreadCrumbItem& item = *items[i];
    if (!item.Caption().empty()) {
      // The zone states are set before measuring because MeasureItem gives no width to a hidden
      // zone. Active captions and the focused button keep their look through the new layout.
      if (item.FCaptionState != ZS::zsActive) item.FCaptionState = ZS::zsNormal;
    } else {
      item.FCaptionState = ZS::zsHidden;
    }
    if (!item.HasButton())
      item.FButtonState = ZS::zsHidden;
    else if (!item.Focused())
      item.FButtonState = ZS::zsNormal;
    // Levels hidden by an earlier layout get a new chance, as the bar may have become wider. The
    // fields are written directly: SetState would ask for yet another layout or repaint from
    // within this one.
    if (item.FState == TBreadCrumbItemState::isHidden) item.FState = TBreadCrumbItemState::isNormal;
    MeasureItem(item, item.FCaptionWidth, item.FButtonWidth);
    item.FCaptionTrimmed = false;
    total += item.FCaptionWidth + item.FButtonWidth + 1;
  }
  int32_t overflowCount = 0;
  const int available = R.width() - fOwner->ReservedSpace() + 1;
  int chevron = 0;
  int32_t i = 0;
  // Leading levels collapse into one chevron; the chevron's width is in the total once.
  while (i < count - TCustomBreadCrumbControl::OverflowMinItemCount && available < total) {
    TBreadCrumbItem& item = *items[i];
    // Five levels of 101 pixels total 505 and have 400 available; a chevron takes 21. Collapsing
    // the first gives 505 - 101 + 21 = 425. Collapsing the second takes off 101 and the old
    // chevron and adds a new one: 324, which fits. OverflowMinItemCount limits how many may
    // collapse.
    total -= item.FCaptionWidth + item.FButtonWidth + chevron + 1;
    item.FState = TBreadCrumbItemState::isOverflow;
    // Hiding the caption before measuring makes the item as wide as its button alone, which is the
    // chevron's width.
    item.FCaptionState = ZS::zsHidden;
    if (item.FButtonState != ZS::zsHot) item.FButtonState = ZS::zsNormal;
    MeasureItem(item, item.FCaptionWidth, item.FButtonWidth);
    chevron = item.FCaptionWidth + item.FButtonWidth + 1;
    total += chevron;
    ++i;
    overflowCount = i;
  }
  fOwner->SetOverflowCount(overflowCount);
  // Still too wide: shorten captions, starting with the first level after the collapsed ones and
  // stopping as soon as the rest fits.
  while (i < count && available < total) {
    TBreadCrumbItem& item = *items[i];
    if (item.FCaptionWidth > TCustomBreadCrumbControl::OverflowMinItemWidth) {
      total -= item.FCaptionWidth;
      // With a total of 520, 450 available and a caption of 200, the others need 320 and the
      // caption gets 130, unless OverflowMinItemWidth is larger.
      item.FCaptionWidth = std::max(available - total, TCustomBreadCrumbControl::OverflowMinItemWidth);
      item.FCaptionTrimmed = true;
      total += item.FCaptionWidth;
    }
    ++i;
  }
  int left = R.left();
  auto place = [&](TBreadCrumbItem& pItem) {
    // The extra pixel is the one counted for each item in the total above, so the placed widths
    // add up to that sum.
    const int width = pItem.FCaptionWidth + pItem.FButtonWidth + 1;
    pItem.FBoundsRect = QRect(left, R.top(), width, R.height());
    left += width;
  };
  if (overflowCount > 0) {
    place(*items[overflowCount - 1]);
    for (int32_t j = 0; j < overflowCount - 1; ++j) {
      TBreadCrumbItem& hidden = *items[j];
      hidden.FState = TBreadCrumbItemState::isHidden;
      hidden.FCaptionWidth = hidden.FButtonWidth = 0;
      hidden.FCaptionState = hidden.FButtonState = ZS::zsHidden;
      // Collapsed levels in front of the chevron get an empty rectangle, so no mouse position can
      // hit them.
      hidden.FBoundsRect = QRect(left, R.top(), 0, R.height());
    }
  }
  for (int32_t j = overflowCount; j < count; ++j) {
    items[j]->FState = TBreadCrumbItemState::isNormal;
    place(*items[j]);
  }
  R.setLeft(left);
  fOwner->SetNeedMetrics(false);
}

void TBreadCrumbStyleHook::DrawGlyph(QPainter& pCanvas, const QRect& R, TBreadCrumbItem& pItem) {
  const bool overflow = pItem.State() == TBreadCrumbItemState::isOverflow;
  // The double angle marks collapsed levels, the downward triangle an open item and the right one
  // an item at rest.
  const char16_t glyph = overflow ? u'\u00AB' : pItem.Down() ? u'\u25BC' : u'\u25BA';
  const int grow = overflow ? ScaleByPPI(fOwner, 4) : 0;
  TKivImageFromChar bitmap(fOwner);
  bitmap.Font() = fOwner->font();
  const int pixels = QFontInfo(fOwner->font()).pixelSize();
  // Arrows are drawn 4 pixels smaller than the text but not below 6: a 13 pixel font gives 9, an 8
  // pixel font gives 6. The overflow sign keeps the font's full size.
  bitmap.Font().setPixelSize(std::max(6, overflow ? pixels : pixels - 4));
  bitmap.BrushStyle = Qt::NoBrush;
  // The glyph takes the colour of the current pen, so callers have to set the pen before they call
  // DrawGlyph.
  bitmap.ColorNormal = pCanvas.pen().color();
  // The overflow sign gets a bitmap wider than the button. DrawGlyphButton centres it, so the
  // surplus hangs over equally on both sides.
  bitmap.SetSize(std::max(1, R.width() + (overflow ? 2 * grow : 0)), std::max(1, R.height()));
  bitmap.Paint(glyph, TKivImageFromCharState::bsNormal);
  DrawGlyphButton(pCanvas, R, pItem.ButtonState(), bitmap.Bitmap());
}

QRect TBreadCrumbStyleHook::IconRect(const QRect& R) const {
  // Without an image list the icon's place is reckoned as 16 by 16.
  const QSize size = fOwner->Images() ? fOwner->Images()->ImageSize() : QSize(16, 16);
  return QRect(R.left() + fMargin, R.top() + (R.height() - size.height()) / 2, size.width(), size.height());
}

void TBreadCrumbStyleHook::DrawIcon(QPainter& pCanvas, QRect& R) {
  const int32_t index = fOwner->GlyphIndex();
  if (index < 0) return;
  const QRect icon = IconRect(R);
  pCanvas.drawPixmap(icon, fOwner->Images()->Image(index));
  // Moves the left edge of R behind the icon, so the levels start there. With R at 0, a margin of
  // 2 and a 16 pixel icon, the icon covers 2 to 17 and R goes on at 20. Without an icon R stays as
  // it is.
  R.setLeft(icon.right() + 1 + fMargin);
}

void TBreadCrumbStyleHook::FillColor(QPainter& pCanvas, const QRect& R) {
  pCanvas.fillRect(R, fOwner->palette().color(QPalette::Base));
}

namespace {

// Translates a zone state into Qt style flags. Active and hot give the same flags, so the style's
// own drawing does not tell them apart.
QStyle::State StyleState(ZS pState, bool pEnabled) {
  QStyle::State state = pEnabled ? QStyle::State_Enabled : QStyle::State_None;
  switch (pState) {
    case ZS::zsActive:
    case ZS::zsHot: state |= QStyle::State_MouseOver | QStyle::State_Raised | QStyle::State_AutoRaise; break;
    case ZS::zsDown: state |= QStyle::State_Sunken | QStyle::State_On; break;
    default: state |= QStyle::State_AutoRaise; break;
  }
  return state;
}

constexpr int TextFlags = Qt::AlignCenter | Qt::TextSingleLine;

QString Elided(const QFontMetrics& pMetrics, const std::string& pText, int pWidth) {
  // A negative width, possible once the callers subtract their padding, is raised to 0.
  return pMetrics.elidedText(QString::fromStdString(pText), Qt::ElideRight, std::max(0, pWidth));
}

} // namespace

// The style's tool buttons.

void TBreadCrumbPaintWindowsBaseStyle::MeasureComboButton(int& pWidth) {
  // One less than the scroll bar extent, since the rectangles built from this width are one pixel
  // wider. Item buttons use the same measure.
  pWidth = fOwner->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fOwner) - 1;
}

// Measures just the zones that are not hidden, so the states must be right before the call. A text
// of 40 pixels with a margin of 4 gives 48; a collapsed level has its caption hidden and gets its
// button width alone.
void TBreadCrumbPaintWindowsBaseStyle::MeasureItem(TBreadCrumbItem& pItem, int& pTextWidth, int& pButtonWidth) {
  pTextWidth = pButtonWidth = 0;
  const bool hasText = pItem.CaptionState() != ZS::zsHidden && !pItem.Caption().empty();
  const bool hasButton = pItem.ButtonState() != ZS::zsHidden && pItem.HasButton();
  if (!hasText && !hasButton) return;
  if (hasText) {
    const QFontMetrics metrics(fOwner->font());
    const int text = metrics.horizontalAdvance(QString::fromStdString(pItem.Caption())) + 2 * fOwner->TextMargin();
    pTextWidth = text;
  }
  if (hasButton) MeasureComboButton(pButtonWidth);
}

void TBreadCrumbPaintWindowsBaseStyle::DrawGlyphButton(QPainter& pCanvas, const QRect& R, ZS pState,
                                                       const QImage& pGlyph) {
  bool defaultDraw = true;
  fOwner->DoDrawButton(pCanvas, R, pState, pGlyph, defaultDraw);
  if (!defaultDraw) return;
  QStyleOptionToolButton option;
  option.initFrom(fOwner);
  option.rect = R;
  option.state = StyleState(pState, fOwner->isEnabled());
  // A zone at rest shows no panel, which keeps the bar flat until the mouse or the focus reaches
  // it.
  if (pState != ZS::zsNormal && pState != ZS::zsHidden)
    fOwner->style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &pCanvas, fOwner);
  if (!pGlyph.isNull()) {
    // A glyph wider than R gets a start left of it: 25 pixels in 17 start at -4, and so stick out
    // evenly.
    const QPoint at(R.left() + (R.width() - pGlyph.width()) / 2, R.top() + (R.height() - pGlyph.height()) / 2);
    pCanvas.drawImage(at, pGlyph);
  }
}

void TBreadCrumbPaintWindowsStyle::DrawBackground(QPainter& pCanvas, QRect& R) {
  if (fOwner->Bordered()) {
    QStyleOptionFrame frame;
    frame.initFrom(fOwner);
    frame.rect = R;
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    FillColor(pCanvas, R.adjusted(1, 1, -1, -1));
    fOwner->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &pCanvas, fOwner);
    fOwner->style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &pCanvas, fOwner);
    // The frame's pixel is taken off R, so the icon and the levels stay inside the border.
    R.adjust(1, 1, -1, -1);
  } else {
    pCanvas.fillRect(R, fOwner->palette().color(QPalette::Button));
  }
  DrawIcon(pCanvas, R);
}

void TBreadCrumbPaintWindowsStyle::DrawComboButton(QPainter& pCanvas, const QRect& R, ZS pState) {
  QStyleOption option;
  option.initFrom(fOwner);
  option.rect = R;
  option.state = StyleState(pState, fOwner->isEnabled());
  if (pState == ZS::zsHot || pState == ZS::zsDown)
    fOwner->style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &pCanvas, fOwner);
  // The arrow goes on top of the panel, so it has to be drawn after it.
  fOwner->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &pCanvas, fOwner);
}

void TBreadCrumbPaintWindowsStyle::DrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem) {
  const QColor text = fOwner->palette().color(QPalette::Text);
  QRect bounds = pItem.GetBoundsRect();
  // Keeps the highlight of a level clear of the frame at the top and bottom.
  if (fOwner->Bordered()) bounds.adjust(0, 2, 0, -2);
  if (pItem.CaptionState() != ZS::zsHidden && pItem.CaptionWidth() > 0) {
    QRect R = bounds;
    R.setWidth(pItem.CaptionWidth());
    QStyleOptionToolButton option;
    option.initFrom(fOwner);
    option.rect = R;
    option.state = StyleState(pItem.CaptionState(), fOwner->isEnabled());
    if (pItem.CaptionState() != ZS::zsNormal)
      fOwner->style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &pCanvas, fOwner);
    pCanvas.setPen(text);
    const QFontMetrics metrics(fOwner->font());
    pCanvas.drawText(R, TextFlags, Elided(metrics, pItem.Caption(), R.width() - 4));
  }
  if (pItem.HasButton() && pItem.ButtonState() != ZS::zsHidden) {
    QRect R = bounds;
    // The button takes the extra pixel of the item's width. Bounds from 100 to 168 with a caption
    // of 48 and a button of 20 give the caption 100 to 147 and the button 148 to 168.
    R.setLeft(bounds.right() + 1 - pItem.ButtonWidth() - 1);
    pCanvas.setPen(text);
    DrawGlyph(pCanvas, R, pItem);
  }
}

// The flat address-bar look: a line-edit frame, highlights on hover, the arrow drawn by the style.

void TBreadCrumbPaintNativeStyle::DrawBackground(QPainter& pCanvas, QRect& R) {
  const QPalette& palette = fOwner->palette();
  pCanvas.fillRect(R, palette.color(QPalette::Base));
  if (fOwner->Bordered()) {
    QColor border = palette.color(fOwner->Hot() ? QPalette::Highlight : QPalette::Mid);
    pCanvas.setPen(border);
    pCanvas.setBrush(Qt::NoBrush);
    // A one-pixel outline drawn by QPainter reaches one pixel past the rectangle's size, so the
    // rectangle is made smaller to keep the right and bottom edges in view.
    pCanvas.drawRect(R.adjusted(0, 0, -1, -1));
    R.adjust(1, 1, -1, -1);
  }
  DrawIcon(pCanvas, R);
}

void TBreadCrumbPaintNativeStyle::DrawComboButton(QPainter& pCanvas, const QRect& R, ZS pState) {
  // Called with an empty glyph just for the highlight and the draw event; the arrow comes from the
  // style afterwards.
  DrawGlyphButton(pCanvas, R, pState, {});
  QStyleOption option;
  option.initFrom(fOwner);
  // Leaves a quarter free on each side, so a 16 pixel wide button has an 8 pixel wide arrow area.
  option.rect = R.adjusted(R.width() / 4, R.height() / 4, -R.width() / 4, -R.height() / 4);
  fOwner->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &pCanvas, fOwner);
}

void TBreadCrumbPaintNativeStyle::DrawGlyphButton(QPainter& pCanvas, const QRect& R, ZS pState, const QImage& pGlyph) {
  bool defaultDraw = true;
  fOwner->DoDrawButton(pCanvas, R, pState, pGlyph, defaultDraw);
  if (!defaultDraw) return;
  QColor fill = fOwner->palette().color(QPalette::Highlight);
  if (pState == ZS::zsActive || pState == ZS::zsHot) {
    // Three strengths of the highlight colour: 40 for active, 70 for hot, 110 for down. With the
    // mouse on a button, its caption is active and so shows the fainter tint.
    fill.setAlpha(pState == ZS::zsHot ? 70 : 40);
    pCanvas.fillRect(R, fill);
  } else if (pState == ZS::zsDown) {
    fill.setAlpha(110);
    pCanvas.fillRect(R, fill);
  }
  if (!pGlyph.isNull()) {
    const QPoint at(R.left() + (R.width() - pGlyph.width()) / 2, R.top() + (R.height() - pGlyph.height()) / 2);
    pCanvas.drawImage(at, pGlyph);
  }
}

void TBreadCrumbPaintNativeStyle::DrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem) {
  QRect bounds = pItem.GetBoundsRect();
  if (fOwner->Bordered()) bounds.adjust(0, 0, 0, -1);
  const QColor text = fOwner->palette().color(QPalette::Text);
  if (pItem.CaptionState() != ZS::zsHidden && pItem.CaptionWidth() > 0) {
    QRect R = bounds;
    R.setWidth(pItem.CaptionWidth());
    DrawGlyphButton(pCanvas, R, pItem.CaptionState(), {});
    pCanvas.setPen(text);
    const QFontMetrics metrics(fOwner->font());
    pCanvas.drawText(R, TextFlags, Elided(metrics, pItem.Caption(), R.width() - 4));
  }
  if (pItem.HasButton() && pItem.ButtonState() != ZS::zsHidden) {
    QRect R = bounds;
    R.setLeft(bounds.right() + 1 - pItem.ButtonWidth() - 1);
    DrawGlyphButton(pCanvas, R, pItem.ButtonState(), {});
    QStyleOption option;
    option.initFrom(fOwner);
    const int inset = std::max(2, R.width() / 4);
    // Makes an arrow area of about equal sides in the middle of the button. With R 21 by 22 the
    // inset is 5, and the area becomes 11 by 10.
    option.rect = R.adjusted(inset, R.height() / 2 - inset, -inset, -(R.height() / 2 - inset));
    if (pItem.State() == TBreadCrumbItemState::isOverflow) {
      pCanvas.setPen(text);
      // A collapsed level needs the overflow sign, which the style has no primitive for here, so
      // it is drawn as a character in the pen colour set just before.
      TBreadCrumbStyleHook::DrawGlyph(pCanvas, R, pItem);
    } else {
      fOwner->style()->drawPrimitive(pItem.Down() ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight,
                                     &option, &pCanvas, fOwner);
    }
  }
}

// Classic 3-D edges.

void TBreadCrumbPaintWindowsClassicStyle::MeasureComboButton(int& pWidth) {
  pWidth = fOwner->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, nullptr) - 1;
}

// Classic buttons have a fixed width of 10 plus 2 for the edges. A text of 40 with a margin of 4
// gives a caption of 50 beside a button of 12, or 52 when there is no button to carry the edge
// pixels.
void TBreadCrumbPaintWindowsClassicStyle::MeasureItem(TBreadCrumbItem& pItem, int& pTextWidth, int& pButtonWidth) {
  pTextWidth = pButtonWidth = 0;
  const bool hasText = pItem.CaptionState() != ZS::zsHidden && !pItem.Caption().empty();
  const bool hasButton = pItem.ButtonState() != ZS::zsHidden && pItem.HasButton();
  if (!hasText && !hasButton) return;
  if (hasButton) pButtonWidth = 10;
  if (hasText) {
    const QFontMetrics metrics(fOwner->font());
    pTextWidth = metrics.horizontalAdvance(QString::fromStdString(pItem.Caption())) + 2 * fOwner->TextMargin() + 2;
    (hasButton ? pButtonWidth : pTextWidth) += 2;
  } else {
    pButtonWidth += 2;
  }
}

void TBreadCrumbPaintWindowsClassicStyle::DrawBackground(QPainter& pCanvas, QRect& R) {
  const QPalette& palette = fOwner->palette();
  if (fOwner->Bordered()) {
    // The null brush leaves the inside unpainted; FillColor covers it once R has been narrowed by
    // the edge.
    qDrawShadePanel(&pCanvas, R, palette, true, 1, nullptr);
    R.adjust(1, 1, -1, -1);
  }
  FillColor(pCanvas, R);
  DrawIcon(pCanvas, R);
}

void TBreadCrumbPaintWindowsClassicStyle::DrawComboButton(QPainter& pCanvas, const QRect& R, ZS pState) {
  const QPalette& palette = fOwner->palette();
  qDrawWinButton(&pCanvas, R, palette, pState == ZS::zsDown, &palette.brush(QPalette::Button));
  QStyleOption option;
  option.initFrom(fOwner);
  // Keeps the arrow inside the 3-D edges drawn by qDrawWinButton.
  option.rect = R.adjusted(3, 3, -3, -3);
  fOwner->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &pCanvas, fOwner);
}

void TBreadCrumbPaintWindowsClassicStyle::DrawGlyphButton(QPainter& pCanvas, const QRect& R, ZS pState,
                                                          const QImage& pGlyph) {
  bool defaultDraw = true;
  fOwner->DoDrawButton(pCanvas, R, pState, pGlyph, defaultDraw);
  if (!defaultDraw) return;
  if (pState != ZS::zsNormal && pState != ZS::zsHidden)
    qDrawShadePanel(&pCanvas, R, fOwner->palette(), pState == ZS::zsDown, 1, &fOwner->palette().brush(QPalette::Button));
  if (!pGlyph.isNull()) {
    const QPoint at(R.left() + (R.width() - pGlyph.width()) / 2, R.top() + (R.height() - pGlyph.height()) / 2);
    pCanvas.drawImage(at, pGlyph);
  }
}

void TBreadCrumbPaintWindowsClassicStyle::DrawItem(QPainter& pCanvas, TBreadCrumbItem& pItem) {
  const QPalette& palette = fOwner->palette();
  const QRect bounds = pItem.GetBoundsRect();
  // One panel is drawn round the whole level as soon as either zone is out of rest, so caption and
  // button look like a single key.
  const bool raised = (pItem.CaptionState() != ZS::zsHidden && pItem.CaptionState() != ZS::zsNormal) ||
                      (pItem.ButtonState() != ZS::zsHidden && pItem.ButtonState() != ZS::zsNormal);
  if (raised) qDrawShadePanel(&pCanvas, bounds, palette, pItem.Down(), 1, &palette.brush(QPalette::Button));
  if (pItem.CaptionState() != ZS::zsHidden && pItem.CaptionWidth() > 0) {
    QRect R = bounds;
    R.setWidth(pItem.CaptionWidth());
    // Shifts the text by a pixel in each direction, so the level looks pushed in.
    if (pItem.Down()) R.translate(1, 1);
    R.adjust(2, 0, -2, 0);
    pCanvas.setPen(palette.color(raised ? QPalette::ButtonText : QPalette::Text));
    const QFontMetrics metrics(fOwner->font());
    pCanvas.drawText(R, TextFlags, Elided(metrics, pItem.Caption(), R.width()));
  }
  if (pItem.HasButton() && pItem.ButtonState() != ZS::zsHidden) {
    QRect R = bounds;
    R.setLeft(bounds.right() + 1 - pItem.ButtonWidth() - 1);
    // The line parts the caption from the button while the button is lit. It is left out for a
    // level without visible caption, such as the chevron.
    if (pItem.CaptionWidth() > 0 && pItem.ButtonState() != ZS::zsNormal) {
      pCanvas.setPen(palette.color(QPalette::Dark));
      pCanvas.drawLine(R.topLeft(), R.bottomLeft());
    }
    pCanvas.setPen(palette.color(raised ? QPalette::ButtonText : QPalette::Text));
    // Steps past the dividing line, so the button's panel does not paint over it.
    R.setLeft(R.left() + 1);
    DrawGlyph(pCanvas, R, pItem);
  }
}

} // namespace kiv
