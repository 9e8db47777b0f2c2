/*
 * Implements a text field with a drop-down list of suggestions and optional buttons around it.
 * fItems holds the full set of entries, while the list in the popup holds the ones currently
 * offered, refilled by FillList. A key for the field passes through eventFilter first: EditKeyDown
 * handles navigation, then EditKeyPress works out the coming text and updates the list, before the
 * field itself changes. The change then arrives in DropdownEditChange, which moves the highlight
 * and calls OnTextChange. Taking an entry by click or Enter ends in DropdownClick.
 */
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/core/Kiv.Localization.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.ThemeButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

QString Q(const std::string& pText) { return QString::fromStdString(pText); }

bool IsDarkStyle(const QWidget* pWidget) { return TColorHelper::IsDark(FromQColor(pWidget->palette().color(QPalette::Window))); }

bool IsArrow(int pKey) { return pKey == Qt::Key_Left || pKey == Qt::Key_Up || pKey == Qt::Key_Right || pKey == Qt::Key_Down; }

} // namespace

// ---- TKivListBoxPopup ---------------------------------------------------------------------------

TKivListBoxPopup::TKivListBoxPopup(QWidget* pOwner) : TKivAutoHideForm(pOwner) {
  setObjectName("TextHighlightingPopup");
  // Typing goes on in the box: the list shows without taking the activation.
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(189, 375);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fDropdown = new QListWidget(this);
  fDropdown->setObjectName("Dropdown");
  fDropdown->setFrameShape(QFrame::Box);
  fDropdown->setMouseTracking(true);
  fDropdown->setUniformItemSizes(true);
  // Mouse events go to the viewport, not to the list widget, so the filter has to sit there.
  fDropdown->viewport()->installEventFilter(this);
  layout->addWidget(fDropdown);
}

bool TKivListBoxPopup::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fDropdown->viewport() && pEvent->type() == QEvent::MouseMove) {
    // A pointer that rests while the list opens or scrolls under it keeps the keyboard highlight.
    const QPoint at = static_cast<QMouseEvent*>(pEvent)->position().toPoint();
    if (at != fOldPosition) {
      fOldPosition = at;
      QListWidgetItem* item = fDropdown->itemAt(at);
      fDropdown->setCurrentRow(item ? fDropdown->row(item) : -1);
    }
  }
  return TKivAutoHideForm::eventFilter(pWatched, pEvent);
}

// ---- buttons ------------------------------------------------------------------------------------

TKivCustomStyleDropdownButton::TKivCustomStyleDropdownButton(QWidget* pParent) : QToolButton(pParent) {
  setAutoRaise(true);
  // A click leaves the focus, and with it the typing, in the edit field.
  setFocusPolicy(Qt::NoFocus);
  // The panel sets a text cursor that its child buttons would otherwise inherit.
  setCursor(Qt::ArrowCursor);
  setIconSize(QSize(ScaleByPPI(this, 16), ScaleByPPI(this, 16)));
}

void TKivCustomStyleDropdownButton::paintEvent(QPaintEvent*) {
  // Only the image: no frame, no pressed face.
  if (icon().isNull()) return;
  QPainter painter(this);
  const QSize s = iconSize();
  const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : underMouse() ? QIcon::Active : QIcon::Normal;
  icon().paint(&painter, QRect((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), Qt::AlignCenter, mode);
}

TKivBookmarkButton::TKivBookmarkButton(QWidget* pParent) : TKivCustomStyleDropdownButton(pParent) { UpdateBookmarkImages(); }

void TKivBookmarkButton::SetIsBookmark(bool pValue) {
  fIsBookmark = pValue;
  UpdateBookmarkImages();
}

void TKivBookmarkButton::changeEvent(QEvent* pEvent) {
  TKivCustomStyleDropdownButton::changeEvent(pEvent);
  if (pEvent->type() == QEvent::PaletteChange || pEvent->type() == QEvent::StyleChange) UpdateBookmarkImages();
}

void TKivBookmarkButton::UpdateBookmarkImages() {
  setIcon(TKivIcons::Get(fIsBookmark ? "starred-symbolic" : "star-new-symbolic"));
  setToolTip(QString::fromStdString(TLocalization::Translate(fIsBookmark ? "Remove bookmark" : "Bookmark this search")));
}

// ---- TKivCustomStyleDropdown --------------------------------------------------------------------

TKivCustomStyleDropdown::TKivCustomStyleDropdown(QWidget* pParent) : TKivPopupPanel<TKivListBoxPopup>(pParent) {
  setObjectName("CustomStyleDropdown");
  setCursor(Qt::IBeamCursor);
  fEdit = new TKivCustomStyleEdit(this);
  fEdit->setObjectName("EditField");
  fEdit->setFrame(false);
  fDeleteTextButton = new TKivCustomStyleDropdownButton(this);
  fDeleteTextButton->setObjectName("DeleteTextButton");
  fDeleteTextButton->setToolTip(QString::fromStdString(TLocalization::Translate("Clear")));
  fBookmarkButton = new TKivBookmarkButton(this);
  fBookmarkButton->setObjectName("BookmarkButton");
  fBookmarkButton->hide();
  fLeftButton = new TKivCustomStyleDropdownButton(this);
  fLeftButton->setObjectName("LeftButton");
  fLeftButton->hide();
  auto* popup = new TKivListBoxPopup(this);
  SetPopupForm(popup);
  popup->FocussableControls().emplace_back(fEdit);
  QListWidget* list = popup->Dropdown();
  QObject::connect(list, &QListWidget::itemClicked, this, [this, list] { DropdownClick(list); });
  list->installEventFilter(this);
  // Keys reach eventFilter before the field handles them; the suggestions rely on that order.
  fEdit->installEventFilter(this);
  QObject::connect(fEdit, &QLineEdit::textChanged, this, [this] { DropdownEditChange(); });
  QObject::connect(fDeleteTextButton, &QToolButton::clicked, this, [this] { DeleteTextButtonClick(); });
  QObject::connect(fBookmarkButton, &QToolButton::clicked, this, [this] {
    if (OnBookmarkButtonClick) OnBookmarkButtonClick(fBookmarkButton);
  });
  QObject::connect(fLeftButton, &QToolButton::clicked, this, [this] {
    if (OnLeftButtonClick) OnLeftButtonClick(fLeftButton);
  });
  setFocusProxy(fEdit);
  setMinimumHeight(fEdit->sizeHint().height() + 4);
  UpdateButtonLayout();
}

TKivCustomStyleDropdown::~TKivCustomStyleDropdown() {
  // The list hiding while the box goes calls nothing back.
  fDestroying = true;
  OnPopupHide = nullptr;
}

QListWidget* TKivCustomStyleDropdown::List() const { return Popup()->Dropdown(); }

// The returned index counts in fItems. The list widget is not touched; the entry can show after
// the next FillList.
int TKivCustomStyleDropdown::Add(const std::string& pString) {
  fItems.push_back(pString);
  return static_cast<int>(fItems.size()) - 1;
}

// Row in the list as filled now, or -1 without a highlight. Once the list is filtered it differs
// from the index Add returned: with alpha and beta added, typing b with AutoSuggest on leaves beta
// in row 0, though Add gave 1.
int TKivCustomStyleDropdown::ItemIndex() const { return List()->currentRow(); }

std::vector<std::string> TKivCustomStyleDropdown::ListEntries() const {
  std::vector<std::string> entries;
  for (int i = 0; i < List()->count(); ++i) entries.push_back(List()->item(i)->text().toStdString());
  return entries;
}

bool TKivCustomStyleDropdown::IsListShown() const { return Popup()->isVisible(); }

std::string TKivCustomStyleDropdown::Text() const { return fEdit->text().toStdString(); }
// A text that differs from the current one also runs DropdownEditChange, and so OnTextChange, just
// as typing does.
void TKivCustomStyleDropdown::SetText(const std::string& pText) { fEdit->setText(Q(pText)); }
std::string TKivCustomStyleDropdown::GetTextHint() const { return fEdit->placeholderText().toStdString(); }
void TKivCustomStyleDropdown::SetTextHint(const std::string& pHint) { fEdit->setPlaceholderText(Q(pHint)); }
void TKivCustomStyleDropdown::SetTextHintShowFocused(bool pValue) {
  fEdit->TextHintShowFocused = pValue;
  fEdit->update();
}
void TKivCustomStyleDropdown::SetCustomStyleMapping(TStringCustomStyleMappingFunction pMapping) {
  fEdit->SetCustomStyleMapping(std::move(pMapping));
}

// isHidden() tells the button's own setting; isVisible() would also be false while the panel is
// not on screen, and the layout would then leave no room for the button.
bool TKivCustomStyleDropdown::ShowComboButton() const { return !ComboButton()->isHidden(); }
bool TKivCustomStyleDropdown::ShowBookmarkButton() const { return !fBookmarkButton->isHidden(); }
bool TKivCustomStyleDropdown::ShowLeftButton() const { return !fLeftButton->isHidden(); }
bool TKivCustomStyleDropdown::ShowDeleteTextButton() const { return !fDeleteTextButton->isHidden(); }

void TKivCustomStyleDropdown::SetShowComboButton(bool pValue) {
  if (pValue == ShowComboButton()) return;
  ComboButton()->setVisible(pValue);
  UpdateButtonLayout();
}
void TKivCustomStyleDropdown::SetShowBookmarkButton(bool pValue) {
  if (pValue == ShowBookmarkButton()) return;
  fBookmarkButton->setVisible(pValue);
  UpdateButtonLayout();
}
void TKivCustomStyleDropdown::SetShowLeftButton(bool pValue) {
  if (pValue == ShowLeftButton()) return;
  fLeftButton->setVisible(pValue);
  UpdateButtonLayout();
}
void TKivCustomStyleDropdown::SetShowDeleteTextButton(bool pValue) {
  if (pValue == ShowDeleteTextButton()) return;
  fDeleteTextButton->setVisible(pValue);
  UpdateButtonLayout();
}

void TKivCustomStyleDropdown::SetLeftButtonImage(const std::string& pLight, const std::string& pDark) {
  fLeftImage = pLight;
  fLeftImageDark = pDark;
  UpdateLeftButtonImage();
}

void TKivCustomStyleDropdown::UpdateLeftButtonImage() {
  const std::string& name = IsDarkStyle(this) && !fLeftImageDark.empty() ? fLeftImageDark : fLeftImage;
  fLeftButton->setIcon(name.empty() ? QIcon() : TKivIcons::Get(name));
}

// Acts like a click on the combo button, so it toggles: with entries to show, an open list is
// closed.
void TKivCustomStyleDropdown::DropDown() { ComboButtonClick(ComboButton()); }

void TKivCustomStyleDropdown::setFocus() { TrySetFocus(fEdit); }

// Left to right: left button, edit, delete-text button, bookmark button, combo button.
void TKivCustomStyleDropdown::UpdateButtonLayout() {
  const QRect area = ClientArea();
  const int h = area.height();
  // right is the first pixel past the free space, hence the + 1 on QRect's inclusive edge. For an
  // area of 200 by 24 starting at 0, with ScaleByPPI leaving numbers unchanged and just the combo
  // and delete buttons shown, combo covers 182 to 199, delete 160 to 181, and the field starts at
  // 1 with width 158.
  int left = area.left() + 1, right = area.right() + 1;
  if (ShowComboButton()) {
    const int w = ScaleByPPI(this, 18);
    ComboButton()->setGeometry(right - w, area.top(), w, h);
    right -= w;
  }
  const int square = std::min(h, ScaleByPPI(this, 22));
  // Placed from the right inwards, so the bookmark button comes first and the delete button ends
  // up to its left.
  for (QWidget* button : {static_cast<QWidget*>(fBookmarkButton), static_cast<QWidget*>(fDeleteTextButton)}) {
    if (button->isHidden()) continue;
    button->setGeometry(right - square, area.top() + (h - square) / 2, square, square);
    right -= square;
  }
  if (ShowLeftButton()) {
    const int large = std::min(h, ScaleByPPI(this, 24));
    fLeftButton->setIconSize(QSize(large - 4, large - 4));
    fLeftButton->setGeometry(left, area.top() + (h - large) / 2, large, large);
    left += large + ScaleByPPI(this, 5);
  }
  // A panel too narrow for its buttons gives the field width 0, not a negative one.
  fEdit->setGeometry(left, area.top(), std::max(0, right - left - 1), h);
}

void TKivCustomStyleDropdown::resizeEvent(QResizeEvent* pEvent) {
  TKivPopupPanel<TKivListBoxPopup>::resizeEvent(pEvent);
  UpdateButtonLayout();
}

// A click on the panel itself does not toggle the list.
void TKivCustomStyleDropdown::mousePressEvent(QMouseEvent*) { TrySetFocus(fEdit); }

void TKivCustomStyleDropdown::changeEvent(QEvent* pEvent) {
  TKivPopupPanel<TKivListBoxPopup>::changeEvent(pEvent);
  // The choice between the light and the dark image depends on the palette, so it is made again.
  if (pEvent->type() == QEvent::PaletteChange || pEvent->type() == QEvent::StyleChange) UpdateLeftButtonImage();
}

void TKivCustomStyleDropdown::PopupHide() {
  TKivPopupPanel<TKivListBoxPopup>::PopupHide();
  if (fDestroying) return;
  UpdateButtonLayout();
  // With the whole text selected, the next typed character replaces it, and a plain Left or Right
  // just drops the selection, see EditKeyDown.
  if (fAutoSelect) fEdit->selectAll();
}

void TKivCustomStyleDropdown::ShowSuggestionList() {
  if (!parentWidget()) return;
  QListWidget* list = List();
  const int row = std::max(list->sizeHintForRow(0), fontMetrics().height());
  TKivListBoxPopup* popup = Popup();
  // One row more than there are entries, plus the height of the field: 3 entries of 20 pixels and
  // a field of 24 give 20 * 4 + 24 = 104.
  const int height = row * (list->count() + 1) + fEdit->height();
  if (popup->isVisible()) {
    popup->resize(popup->width(), height);
    return;
  }
  const QPoint at = mapToGlobal(QPoint(0, this->height()));
  popup->setGeometry(at.x(), at.y(), width() - (ShowComboButton() ? ComboButton()->width() : 0), height);
  popup->show();
  TrySetFocus(fEdit);
}

// Hides the list and, if the text equals an entry apart from case, takes over the entry's
// spelling: kiv becomes Kiv. Delete and Escape clear the list first, so the text stays as typed.
// Does nothing while the list is hidden.
void TKivCustomStyleDropdown::CloseSuggestionList() {
  if (!Popup()->isVisible()) return;
  const QString text = fEdit->text().toUpper();
  for (int i = 0; i < List()->count(); ++i)
    if (List()->item(i)->text().toUpper() == text) {
      if (List()->item(i)->text() != fEdit->text()) fEdit->setText(List()->item(i)->text());
      break;
    }
  Popup()->hide();
}

// Replaces the list with the entries pTake accepts, in the order of fItems, and stops at
// fListCount. Clearing also drops the highlight.
void TKivCustomStyleDropdown::FillList(const std::function<bool(const std::string&)>& pTake) {
  QListWidget* list = List();
  list->clear();
  for (const std::string& item : fItems) {
    if (pTake(item)) list->addItem(Q(item));
    if (list->count() >= fListCount) break;
  }
}

void TKivCustomStyleDropdown::ComboButtonClick(QObject* pSender) {
  List()->clear();
  // Before the list is filled, so the handler can still replace the items.
  if (OnComboButtonClick) OnComboButtonClick(pSender);
  FillList([](const std::string&) { return true; });
  if (List()->count() == 0) return;
  if (Popup()->isVisible())
    Popup()->hide();
  else
    ShowSuggestionList();
}

// Returns false when the field must not see the key; eventFilter then skips EditKeyPress as well.
// OnKeyDown still hears of swallowed keys, except for Alt with Up or Down, which just closes the
// list.
bool TKivCustomStyleDropdown::EditKeyDown(QKeyEvent* pEvent) {
  int key = pEvent->key();
  // Enter on the number pad carries KeypadModifier and must still count as unmodified.
  const Qt::KeyboardModifiers shift = pEvent->modifiers() & ~Qt::KeypadModifier;
  bool swallow = false;
  if (key == Qt::Key_Delete) {
    List()->clear();
    CloseSuggestionList();
  } else if (key == Qt::Key_Down || key == Qt::Key_Up) {
    if (shift & Qt::AltModifier) {
      Popup()->hide();
      return false;
    }
    if (!Popup()->isVisible()) ComboButtonClick(this);
    // Row -1, no highlight, is one stop of the cycle. With 3 entries, Down from row 2 gives 3 and
    // becomes -1, and the next Down reaches 0; Up from -1 gives -2 and becomes 2.
    int index = List()->currentRow() + (key == Qt::Key_Down ? 1 : -1);
    if (index < -1) index = List()->count() - 1;
    if (index > List()->count() - 1) index = -1;
    List()->setCurrentRow(index);
    swallow = true;
  } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && shift == Qt::NoModifier) {
    DropdownClick(fEdit);
  }
  // With the list closed and the whole text selected, Left or Right drops the selection and leaves
  // the cursor where it is. Key 0 then tells OnKeyDown and the caller that the key is used up.
  if (!Popup()->isVisible() && (key == Qt::Key_Left || key == Qt::Key_Right) && shift == Qt::NoModifier && !fEdit->text().isEmpty() &&
      fEdit->selectedText().size() == fEdit->text().size()) {
    fEdit->deselect();
    key = 0;
  }
  if (OnKeyDown) OnKeyDown(this, key, shift);
  return !swallow && key != 0;
}

// Runs before the field applies the key, so the text to come has to be predicted. Returns false
// only for Escape with the list open, which closes the list and goes no further.
bool TKivCustomStyleDropdown::EditKeyPress(QKeyEvent* pEvent) {
  if (fEdit->isReadOnly()) return true;
  const int key = pEvent->key();
  QChar typed;
  if (key == Qt::Key_Escape)
    typed = QChar(27);
  else if (key == Qt::Key_Backspace)
    typed = QChar(8);
  else if (key == Qt::Key_Return || key == Qt::Key_Enter)
    typed = QChar('\r');
  else if (!pEvent->text().isEmpty() && pEvent->text().at(0) >= QChar(32) && !(pEvent->modifiers() & Qt::ControlModifier))
    typed = pEvent->text().at(0);
  else
    return true;
  if (typed == QChar(27) && Popup()->isVisible()) {
    List()->clear();
    CloseSuggestionList();
    return false;
  }
  QString compared(typed);
  if (AutoSuggest) {
    const QString text = fEdit->text();
    // s and l mark the part the key replaces: the selection, or nothing at the cursor. In abcd
    // with bc selected, s = 1 and l = 2, and typing x predicts axd.
    int s = fEdit->hasSelectedText() ? fEdit->selectionStart() : fEdit->cursorPosition();
    int l = fEdit->hasSelectedText() ? static_cast<int>(fEdit->selectedText().size()) : 0;
    QString prediction;
    if (typed == QChar(8)) {
      // Backspace without a selection takes the character before the cursor: Kiv with the cursor
      // at 3 gives s = 2, l = 1 and the prediction Ki. At position 0 there is nothing to take.
      if (s > 0 && l == 0) {
        --s;
        ++l;
      }
      prediction = text.left(s) + text.mid(s + l);
    } else {
      prediction = text.left(s) + typed + text.mid(s + l);
    }
    compared = prediction.toUpper();
    FillList([&compared](const std::string& pItem) { return Q(pItem).toUpper().startsWith(compared); });
  }
  if (compared == QString(QChar('\r')))
    CloseSuggestionList();
  else if (List()->count() > 0 && AutoSuggest)
    ShowSuggestionList();
  else
    CloseSuggestionList();
  return true;
}

// Highlights the entry equal to the text, ignoring case, or none. Dropping the highlight matters
// for Enter: DropdownClick would otherwise replace the typed text with an entry left highlighted.
void TKivCustomStyleDropdown::DropdownEditChange() {
  const QString text = fEdit->text();
  int found = -1;
  for (int i = 0; i < List()->count() && found < 0; ++i)
    if (List()->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) found = i;
  List()->setCurrentRow(found);
  if (OnTextChange) OnTextChange(fEdit);
  // Without an icon the button paints nothing but keeps its place in the layout, so the field does
  // not change width while typing.
  fDeleteTextButton->setIcon(text.isEmpty() ? QIcon() : TKivIcons::Get("edit-clear", QStyle::SP_LineEditClearButton));
}

void TKivCustomStyleDropdown::DropdownClick(QObject* pSender) {
  // The arrow keys move the highlight; they take no entry.
  if (fIsArrowDown) return;
  // Without a highlight the typed text stays, and OnClick is still called, so Enter also confirms
  // free text.
  if (QListWidgetItem* item = List()->currentItem(); item && List()->currentRow() >= 0) {
    fEdit->setText(item->text());
    fEdit->setCursorPosition(static_cast<int>(fEdit->text().size()));
  }
  Popup()->hide();
  if (OnClick) OnClick(pSender);
}

// Clearing runs DropdownEditChange first, so OnTextChange comes before OnDeleteTextButtonClick; on
// an already empty field just the latter is called.
void TKivCustomStyleDropdown::DeleteTextButtonClick() {
  fEdit->clear();
  if (OnDeleteTextButtonClick) OnDeleteTextButtonClick(fDeleteTextButton);
}

bool TKivCustomStyleDropdown::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fEdit && pEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    if (!EditKeyDown(key)) return true;
    if (!EditKeyPress(key)) return true;
  } else if (pWatched == List() && (pEvent->type() == QEvent::KeyPress || pEvent->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    const int k = key->key();
    const int last = List()->count() - 1;
    if (pEvent->type() == QEvent::KeyPress) {
      if (IsArrow(k)) {
        fIsArrowDown = true;
        const bool forward = k == Qt::Key_Right || k == Qt::Key_Down;
        // A press on the last or first row is only noted; the jump to the other end follows at the
        // release. With 5 entries, Down on row 4 goes to row 0 once the key is let go.
        if ((forward && List()->currentRow() == last) || (!forward && List()->currentRow() == 0)) fListEnd = true;
      } else if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        DropdownClick(List());
        return true;
      }
    } else if (IsArrow(k) && !key->isAutoRepeat()) {
      // Waits for the real release, as auto-repeat can send releases while the key is still held.
      if (fListEnd) List()->setCurrentRow(k == Qt::Key_Right || k == Qt::Key_Down ? 0 : last);
      fIsArrowDown = false;
      fListEnd = false;
    }
  }
  return TKivPopupPanel<TKivListBoxPopup>::eventFilter(pWatched, pEvent);
}

} // namespace kiv
