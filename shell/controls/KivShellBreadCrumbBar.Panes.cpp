// The panes of the address bar: back, forward, recent locations and up; and refresh.
#include "shell/controls/KivShellBreadCrumbBar.h"

#include "ui/controls/Kiv.UI.Controls.h"

#include <QMenu>

namespace kiv {

namespace {

// Glyphs of the buttons, in the symbol font the search box uses.
constexpr char32_t BackGlyph = 0x25C4, ForwardGlyph = 0x25BA, UpGlyph = 0x25B2, ArrowGlyph = 0x25BC,
                   RefreshGlyph = 0x27F3;

// Positions in a TKivPixmapList. They hold until that list is cleared, after which the images must
// be added again and the buttons given the new positions.
struct TButtonImages {
  int Normal, Hot, Pressed, Disabled;
};

// The four state images of one glyph, added to pList.
TButtonImages AddGlyphImages(TKivPixmapList& pList, const QWidget* pOwner, char32_t pGlyph, QSize pSize, int pPixels) {
  TKivImageFromChar bitmap(pOwner);
  bitmap.Font() = QFont(QString::fromStdString(GetSymbolFontName()));
  // Qt refuses a pixel size of zero or less, which a very low pane would otherwise produce.
  bitmap.Font().setPixelSize(std::max(6, pPixels));
  bitmap.BrushStyle = Qt::NoBrush;
  // The colours become part of the images, so a palette change shows only after the images are
  // built again; the changeEvent handlers see to that.
  const QPalette& palette = pOwner->palette();
  bitmap.ColorNormal = palette.color(QPalette::WindowText);
  bitmap.ColorHot = palette.color(QPalette::Highlight);
  bitmap.ColorPressed = palette.color(QPalette::Highlight).darker(130);
  bitmap.ColorDisabled = palette.color(QPalette::Disabled, QPalette::WindowText);
  bitmap.SetSize(pSize.width(), pSize.height());
  TButtonImages images{};
  // Targets and states are matched by position, so both arrays must keep the same order.
  int* targets[] = {&images.Normal, &images.Hot, &images.Pressed, &images.Disabled};
  const TKivImageFromCharState states[] = {TKivImageFromCharState::bsNormal, TKivImageFromCharState::bsHot,
                                           TKivImageFromCharState::bsPressed, TKivImageFromCharState::bsDisabled};
  for (int i = 0; i < 4; ++i) {
    bitmap.Paint(pGlyph, states[i]);
    *targets[i] = pList.Add(QPixmap::fromImage(bitmap.Bitmap()));
  }
  return images;
}

void UseImages(TKivImageFromImageList* pButton, const TButtonImages& pImages) {
  pButton->SetImageIndex(pImages.Normal);
  pButton->SetHotImageIndex(pImages.Hot);
  pButton->SetPressedImageIndex(pImages.Pressed);
  pButton->SetDisabledImageIndex(pImages.Disabled);
}

// A null item gives an empty name, so callers need not check a position that holds none.
std::string NameOf(const Ref<IItemIdList>& pItem) {
  return pItem ? pItem->DisplayName(TItemIdListDisplayNameFormat::dnfNormal) : std::string();
}

} // namespace

// ---- History pane ---------------------------------------------------------------------------

TKivShellHistoryPane::TKivShellHistoryPane(QWidget* pParent) : TKivShellLinkedWidget(pParent) {
  fHistoryList = new QMenu(this);
  fHistoryList->setObjectName("HistoryMenu");
  fNavigateBackward = NewButton("MoveBackButton", [this] { MoveBack(); });
  fNavigateForward = NewButton("MoveForwardButton", [this] { MoveForward(); });
  fDropDown = NewButton("RecentLocationsButton", [this] { ShowHistoryMenu(); });
  fDropDown->setToolTip("Recent locations");
  fNavigateUp = NewButton("ParentButton", [this] { MoveUp(); });
  // The width is still computed from the height before this call. resizeEvent corrects it: at a
  // height of 25 the pane becomes 110 wide.
  resize(GetButtonsWidth(), 25);
  // Qt holds back the resize event of a hidden widget until it is shown, so the buttons get their
  // first state here.
  UpdateButtons();
}

TKivShellLinkedWidget::~TKivShellLinkedWidget() {
  // The link would otherwise keep a pointer to a destroyed control.
  if (fShellLink) fShellLink->UnregisterShellControl(this);
}

void TKivShellLinkedWidget::SetShellLink(TKivShellLink* pLink) {
  if (fShellLink == pLink) return;
  // The old link has to let go of the control before the pointer to it is replaced.
  // ShellLinkChanged runs for a null link too, which lets a control switch itself off.
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  fShellLink = pLink;
  if (fShellLink) fShellLink->RegisterShellControl(this);
  ShellLinkChanged();
}

TKivImageFromImageList* TKivShellHistoryPane::NewButton(const char* pName, std::function<void()> pClick) {
  // The pane owns the button as its Qt parent. All four buttons draw from the pane's one
  // fImageList, so clearing that list affects each of them.
  auto* button = new TKivImageFromImageList(this);
  button->setObjectName(pName);
  button->SetImageList(&fImageList);
  button->OnClick = std::move(pClick);
  return button;
}

int TKivShellHistoryPane::GetButtonsWidth() const {
  const int h = height();
  // The back button is 10 pixels wider than the other three: at a height of 25 this is 35 + 75 =
  // 110. BuildImages lays the buttons out with the same widths, so change both together.
  return (h + 10) + 3 * h;
}

void TKivShellHistoryPane::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // The width depends on the height alone, so the inner resize passes this test on its own event
  // and the recursion ends. Returning here leaves the building of the images to that second event.
  if (width() != GetButtonsWidth()) {
    resize(GetButtonsWidth(), height());
    return;
  }
  BuildImages();
}

void TKivShellHistoryPane::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  // A change of the enabled state needs this too, because BuildImages ends in UpdateButtons, which
  // sets the buttons to match.
  if (pEvent->type() == QEvent::PaletteChange || pEvent->type() == QEvent::EnabledChange) BuildImages();
}

void TKivShellHistoryPane::BuildImages() {
  const int h = height();
  int left = 0;
  // Clearing makes the image positions held by the buttons stale; the loop below gives every
  // button new ones.
  fImageList.Clear();
  fImageList.SetImageSize(QSize(h, h));
  const std::pair<TKivImageFromImageList*, char32_t> buttons[] = {
      {fNavigateBackward, BackGlyph}, {fNavigateForward, ForwardGlyph}, {fDropDown, ArrowGlyph}, {fNavigateUp, UpGlyph}};
  for (const auto& [button, glyph] : buttons) {
    const int w = button == fNavigateBackward ? h + 10 : h;
    const bool small = button == fDropDown;
    // The arrow of the recent locations is drawn smaller: at a height of 25 its glyph has 10
    // pixels, the others 15.
    UseImages(button, AddGlyphImages(fImageList, this, glyph, QSize(h, h), small ? h * 2 / 5 : h * 3 / 5));
    button->setGeometry(left, 0, w, h);
    left += w;
  }
  UpdateButtons();
}

void TKivShellHistoryPane::ShellLinkChanged() {
  UpdateButtons();
  // Attaching to a link empties that link's history and updates the buttons once more. With a null
  // link Clear does nothing, and the call above has already disabled the buttons.
  Clear();
}

void TKivShellHistoryPane::UpdateButtons() {
  if (!isEnabled() || !fShellLink) {
    for (QWidget* button : {static_cast<QWidget*>(fNavigateBackward), static_cast<QWidget*>(fNavigateForward),
                            static_cast<QWidget*>(fDropDown), static_cast<QWidget*>(fNavigateUp)})
      button->setEnabled(false);
    return;
  }
  // Reads the name of a neighbouring entry by moving the link's position there and putting it
  // back, so the link is briefly at the wrong place. Call it only for a step that IsMovePossible
  // has confirmed.
  auto nameAt = [this](int32_t pDelta) {
    const int32_t position = fShellLink->GetPosition();
    fShellLink->SetPosition(position + pDelta);
    std::string name = NameOf(fShellLink->GetCurrentItemIdList());
    fShellLink->SetPosition(position);
    return name;
  };
  const bool forward = fShellLink->IsMovePossible(1);
  fNavigateForward->setEnabled(forward);
  fNavigateForward->setToolTip(forward ? QString::fromStdString("Forward to " + nameAt(1)) : QString("Forward"));
  const bool back = fShellLink->IsMovePossible(-1);
  fNavigateBackward->setEnabled(back);
  fNavigateBackward->setToolTip(back ? QString::fromStdString("Back to " + nameAt(-1)) : QString("Back"));
  Ref<IItemIdList> current = fShellLink->GetCurrentFolderItemIdList();
  // An item at depth 0 is a root without a folder above it, so its parent is not asked for.
  const bool up = current && current->Depth() > 0;
  fNavigateUp->setEnabled(up);
  fNavigateUp->setToolTip(up ? QString::fromStdString("Up to \"" + NameOf(current->GetParent()) + "\"") : QString("Up"));
  fDropDown->setEnabled(forward || back);
}

void TKivShellHistoryPane::MoveBack() {
  // The button's state is the answer of the last UpdateButtons, so a call that does not come from
  // a click is held to the same rule. The handler below runs after the link has moved.
  if (!fNavigateBackward->isEnabled() || !fShellLink) return;
  fShellLink->MoveBack(1);
  UpdateButtons();
  if (OnMoveBackward) OnMoveBackward();
}

void TKivShellHistoryPane::MoveForward() {
  if (!fNavigateForward->isEnabled() || !fShellLink) return;
  fShellLink->MoveForward(1);
  UpdateButtons();
  if (OnMoveForward) OnMoveForward();
}

void TKivShellHistoryPane::MoveUp() {
  if (!fShellLink || !fNavigateUp->isEnabled()) return;
  fShellLink->GoUp(this);
  if (OnMoveUp) OnMoveUp();
}

void TKivShellHistoryPane::Clear() {
  if (!fShellLink) return;
  fShellLink->Clear();
  UpdateButtons();
}

void TKivShellHistoryPane::ShowHistoryMenu() {
  if (!fShellLink) return;
  // The menu owns its actions, so this also deletes those of the previous showing.
  fHistoryList->clear();
  const int32_t position = fShellLink->GetPosition();
  for (int32_t i = 0; i < fShellLink->GetCount(); ++i) {
    // Each entry is read by making it the current position; the real one is restored after the
    // loop. That must happen before the menu opens, since HistoryItemClick measures its steps from
    // the current position.
    fShellLink->SetPosition(i);
    auto* action = new QAction(QString::fromStdString(NameOf(fShellLink->GetCurrentItemIdList())), fHistoryList);
    action->setData(i);
    if (i == position) {
      QFont font = action->font();
      font.setBold(true);
      action->setFont(font);
    }
    QObject::connect(action, &QAction::triggered, this, [this, i] { HistoryItemClick(i); });
    // The newest entry comes first.
    fHistoryList->insertAction(fHistoryList->actions().isEmpty() ? nullptr : fHistoryList->actions().front(), action);
  }
  fShellLink->SetPosition(position);
  fHistoryList->popup(mapToGlobal(QPoint(0, height() + 1)));
}

void TKivShellHistoryPane::HistoryItemClick(int32_t pTag) {
  if (!fShellLink) return;
  const int32_t position = fShellLink->GetPosition();
  // The tag is an absolute history index and is turned into a number of steps: at position 5, a
  // click on entry 2 goes back 3. A click on the current entry moves nothing. The handlers run
  // before the move and still find the old position.
  if (pTag < position) {
    if (OnMoveBackward) OnMoveBackward();
    fShellLink->MoveBack(static_cast<uint8_t>(position - pTag));
  } else if (pTag > position) {
    if (OnMoveForward) OnMoveForward();
    fShellLink->MoveForward(static_cast<uint8_t>(pTag - position));
  }
  UpdateButtons();
}

// ---- Refresh button -------------------------------------------------------------------------

TKivShellBreadCrumbBarRefreshButton::TKivShellBreadCrumbBarRefreshButton(QWidget* pParent)
    : TKivShellLinkedWidget(pParent) {
  fRefresh = new TKivImageFromImageList(this);
  fRefresh->setObjectName("Refresh");
  fRefresh->SetImageList(&fImageList);
  fRefresh->OnClick = [this] { RefreshClick(); };
  setToolTip("Refresh");
  resize(16, 16);
}

void TKivShellBreadCrumbBarRefreshButton::LinkedPathChanged(const Ref<IItemIdList>& pFolder) {
  // A null or invalid folder leaves the previous tooltip in place.
  if (pFolder && !pFolder->IsInvalid()) setToolTip(QString::fromStdString("Refresh \"" + NameOf(pFolder) + "\""));
}

void TKivShellBreadCrumbBarRefreshButton::RefreshClick() {
  // A handler set from outside replaces the built-in refresh instead of adding to it.
  if (OnClick)
    OnClick();
  else if (fShellLink)
    fShellLink->Refresh(nullptr, TRefreshLevel::rfSmart, nullptr);
}

void TKivShellBreadCrumbBarRefreshButton::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // Always square.
  if (width() != height()) {
    resize(height(), height());
    return;
  }
  BuildImages();
}

void TKivShellBreadCrumbBarRefreshButton::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::PaletteChange) BuildImages();
}

void TKivShellBreadCrumbBarRefreshButton::BuildImages() {
  const int h = height();
  fImageList.Clear();
  fImageList.SetImageSize(QSize(h, h));
  // At a height of 16 the glyph has 10 pixels. Like the history pane, the button needs its new
  // image positions after each clearing of the list.
  UseImages(fRefresh, AddGlyphImages(fImageList, this, RefreshGlyph, QSize(h, h), h / 2 + 2));
  fRefresh->setGeometry(0, 0, h, h);
}

} // namespace kiv
