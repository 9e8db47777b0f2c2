/*
 * Decides when a search or a reset is asked for, and draws the button glyphs. A text change ends
 * in TextChanged, which swaps the look of the right button and either starts the typing timer or,
 * for empty text, asks for an empty search at once. fUpdating is raised while a reset runs or the
 * icons are rebuilt, so that neither raises a search. UpdateButtonImages works only while
 * fFullRepaint is set and refills the image indices that TextChanged reads.
 */
#include "ui/controls/Kiv.Shell.Controls.SearchEdit.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QTimer>

namespace kiv {

namespace {

// The window's timer, started again with each keystroke.
class TQtSearchTimer : public IKivSearchEditTimer {
public:
  explicit TQtSearchTimer(QObject* pOwner) : fTimer(new QTimer(pOwner)) {
    fTimer->setSingleShot(true);
    QObject::connect(fTimer, &QTimer::timeout, fTimer, [this] {
      if (fOnTimer) fOnTimer();
    });
  }
  // The QTimer is also a child of pOwner, so this must run before the owner deletes its children;
  // otherwise fTimer would point to an object already freed.
  ~TQtSearchTimer() override { delete fTimer; }
  void Start(uint32_t pMilliseconds, std::function<void()> pOnTimer) override {
    fOnTimer = std::move(pOnTimer);
    // Starting a running QTimer restarts it: with a delay of 250 ms, keystrokes at 0, 100 and 200
    // ms give one call at about 450 ms.
    fTimer->start(static_cast<int>(pMilliseconds));
  }
  void Stop() override { fTimer->stop(); }
  bool Active() const override { return fTimer->isActive(); }

private:
  QTimer* fTimer;
  std::function<void()> fOnTimer;
};

} // namespace

std::string GetSymbolFontName() {
  // Looked up once and kept for the life of the process. The font database needs the GUI
  // application, so the first call must come after it is created.
  static const std::string name = [] {
    const QStringList families = QFontDatabase::families();
    // The first installed font that has both default glyphs.
    for (const char* family : {"DejaVu Sans Mono", "DejaVu Sans", "Noto Sans Symbols", "Noto Sans Symbols2"}) {
      if (!families.contains(family)) continue;
      const QFontMetrics metrics{QFont(family)};
      // The two code points are those of GetDefaultButtonGlyph. A glyph changed there has to be
      // changed here as well, or the chosen font may lack it.
      if (metrics.inFontUcs4(0x2315) && metrics.inFontUcs4(0x2715)) return std::string(family);
    }
    return QFont().family().toStdString();
  }();
  return name;
}

char16_t GetDefaultButtonGlyph(TKivSearchEditButtonType pButton) {
  switch (pButton) {
  case TKivSearchEditButtonType::Search: return u'\u2315';
  case TKivSearchEditButtonType::Cancel:
  case TKivSearchEditButtonType::CancelHot:
  case TKivSearchEditButtonType::CancelPressed: return u'\u2715';
  case TKivSearchEditButtonType::LeftButton: return 0;
  }
  return 0;
}

TKivSearchEdit::TKivSearchEdit(QWidget* pParent) : QLineEdit(pParent), fTimer(std::make_unique<TQtSearchTimer>(this)) {
  resize(200, sizeHint().height());
  // Both actions start with empty icons; the images are built at the first show.
  fLeftButton = addAction(QIcon(), QLineEdit::LeadingPosition);
  fLeftButton->setObjectName("SearchEditLeftButton");
  fLeftButton->setVisible(false);
  fRightButton = addAction(QIcon(), QLineEdit::TrailingPosition);
  fRightButton->setObjectName("SearchEditButton");
  connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
  connect(fRightButton, &QAction::triggered, this, [this] { ResetSearch(); });
  connect(fLeftButton, &QAction::triggered, this, [this] {
    if (OnLeftButtonClick) OnLeftButtonClick(this);
  });
}

TKivSearchEdit::~TKivSearchEdit() { fTimer.reset(); }

const char* TKivSearchEdit::Version() { return "TKivSearchEdit V12.4.2.937"; }

bool TKivSearchEdit::ShowButton() const { return fRightButton->isVisible(); }
void TKivSearchEdit::SetShowButton(bool pValue) { fRightButton->setVisible(pValue); }
bool TKivSearchEdit::ShowLeftButton() const { return fLeftButton->isVisible(); }
void TKivSearchEdit::SetShowLeftButton(bool pValue) { fLeftButton->setVisible(pValue); }

void TKivSearchEdit::SetTimer(std::unique_ptr<IKivSearchEditTimer> pTimer) {
  // Stopping the old timer drops a search still pending on it. A null pTimer is allowed and turns
  // off the delayed search, as TextChanged tests fTimer first.
  if (fTimer) fTimer->Stop();
  fTimer = std::move(pTimer);
}

int TKivSearchEdit::ImageIndexOf(TKivSearchEditButtonType pButton) const {
  switch (pButton) {
  case TKivSearchEditButtonType::Search: return fMagnifyingGlassImageIndex;
  case TKivSearchEditButtonType::Cancel: return fRevealImageIndex;
  case TKivSearchEditButtonType::CancelHot: return fRevealImageIndexHot;
  case TKivSearchEditButtonType::CancelPressed: return fRevealImageIndexPressed;
  case TKivSearchEditButtonType::LeftButton: return fLeftButtonIndex;
  }
  return -1;
}

char16_t TKivSearchEdit::GetButtonSymbol() {
  // An unset hook and a hook that returns 0 both lead to the default glyph.
  const char16_t symbol = GetButtonSymbolFunction ? GetButtonSymbolFunction() : char16_t(0);
  return symbol ? symbol : GetDefaultButtonGlyph(TKivSearchEditButtonType::Search);
}

char16_t TKivSearchEdit::GetButtonClearSymbol() {
  const char16_t symbol = GetButtonClearSymbolFunction ? GetButtonClearSymbolFunction() : char16_t(0);
  return symbol ? symbol : GetDefaultButtonGlyph(TKivSearchEditButtonType::Cancel);
}

TKivSearchEditIconEventArgs TKivSearchEdit::GetButtonIcon(TKivSearchEditButtonType pButton) {
  TKivSearchEditIconEventArgs args;
  // The handler edits args in place. Without one the defaults stay (index -1, glyph 0, not empty),
  // and BuildButtonImage then draws the glyph it was given.
  if (OnGetButtonIcon) OnGetButtonIcon(this, pButton, args);
  return args;
}

void TKivSearchEdit::DoInvokeSearch(const std::string& pQuery) {
  if (OnInvokeSearch) OnInvokeSearch(this, pQuery);
}

void TKivSearchEdit::DoReset() {
  if (OnReset) OnReset(this);
}

void TKivSearchEdit::ResetSearch() {
  if (text().isEmpty()) return;
  // The text is not cleared here; that is left to DoReset and its handler. While it runs,
  // fUpdating keeps TextChanged from asking for a search, so an owner that empties the box gets
  // the reset alone.
  BeginUpdating();
  DoReset();
  EndUpdating();
}

void TKivSearchEdit::TextChanged() {
  auto icon = [this](int pNormal, int pHot, int pPressed) {
    QIcon result;
    // A negative index leaves its mode without a pixmap. The normal image is also given for the
    // disabled mode, so that Qt does not derive a greyed one.
    if (pNormal >= 0) result.addPixmap(fImages.Image(pNormal), QIcon::Normal);
    if (pHot >= 0) result.addPixmap(fImages.Image(pHot), QIcon::Active);
    if (pPressed >= 0) result.addPixmap(fImages.Image(pPressed), QIcon::Selected);
    if (pNormal >= 0) result.addPixmap(fImages.Image(pNormal), QIcon::Disabled);
    return result;
  };
  if (fLeftButton->isEnabled() && fLeftButtonIndex != -1) fLeftButton->setIcon(icon(fLeftButtonIndex, -1, -1));
  if (!text().isEmpty()) {
    // Comparing indices avoids a new icon for each further letter. UpdateButtonImages sets
    // fRightImageIndex to -2, which differs even from the -1 of an absent image, to force the
    // change.
    if (fRightImageIndex != fRevealImageIndex) {
      fRightImageIndex = fRevealImageIndex;
      fRightButton->setIcon(icon(fRevealImageIndex, fRevealImageIndexHot, fRevealImageIndexPressed));
      fRightButton->setToolTip(tr("Clear"));
    }
    if (fQuickSearch && !fUpdating && fTimer)
      fTimer->Start(fQuickSearchDelay, [this] {
        fTimer->Stop();
        // The text is read when the timer fires, not when it was started, so the query is what the
        // box holds by then.
        DoInvokeSearch(text().toStdString());
      });
  } else {
    fRightImageIndex = fMagnifyingGlassImageIndex;
    fRightButton->setIcon(icon(fMagnifyingGlassImageIndex, -1, -1));
    fRightButton->setToolTip(QString());
    // Emptying the box cancels a pending search and asks for the empty one without delay, even
    // when quick search is off.
    if (fTimer) fTimer->Stop();
    if (!fUpdating) DoInvokeSearch(std::string());
  }
}

void TKivSearchEdit::keyPressEvent(QKeyEvent* pEvent) {
  if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
    // With quick search on, Enter goes on to QLineEdit, as the timer already brings the search.
    if (!fQuickSearch) {
      DoInvokeSearch(text().toStdString());
      pEvent->accept();
      return;
    }
  } else if (pEvent->key() == Qt::Key_Escape) {
    ResetSearch();
    // Escape is consumed even when the box is empty, so it does not travel on to a parent such as
    // a dialog.
    pEvent->accept();
    return;
  }
  QLineEdit::keyPressEvent(pEvent);
}

void TKivSearchEdit::showEvent(QShowEvent* pEvent) {
  QLineEdit::showEvent(pEvent);
  if (!fShown) {
    fShown = true;
    // Decided once, at the first show: if the list holds images by then, UpdateButtonImages
    // neither clears nor resizes it from there on.
    fImagesAssigned = fImages.Count() > 0;
    fFullRepaint = true;
  }
  UpdateButtonImages();
}

void TKivSearchEdit::resizeEvent(QResizeEvent* pEvent) {
  const int before = fImages.ImageSize().height();
  QLineEdit::resizeEvent(pEvent);
  // Compares the size of the present images with the one UpdateButtonImages would choose, so a
  // change of width alone rebuilds nothing.
  if (fShown && !fImagesAssigned && before != std::max(16, height() - 2)) {
    fFullRepaint = true;
    UpdateButtonImages();
  }
}

void TKivSearchEdit::changeEvent(QEvent* pEvent) {
  QLineEdit::changeEvent(pEvent);
  if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::PaletteChange) {
    fFullRepaint = true;
    // Before the first show the flag alone is set, and showEvent does the building.
    if (fShown) UpdateButtonImages();
  }
}

void TKivSearchEdit::Repaint() {
  fFullRepaint = true;
  update();
  UpdateButtonImages();
}

void TKivSearchEdit::UpdateButtonImages() {
  if (!fFullRepaint) return;
  // The button is as high as the box inside its frame.
  const int size = std::max(16, height() - 2);
  if (!fImagesAssigned) {
    fImages.Clear();
    fImages.SetImageSize(QSize(size, size));
  }
  using B = TKivSearchEditButtonType;
  fMagnifyingGlassImageIndex = BuildButtonImage(B::Search, size, GetButtonSymbol());
  fRevealImageIndex = BuildButtonImage(B::Cancel, size, GetButtonClearSymbol());
  fRevealImageIndexHot = BuildButtonImage(B::CancelHot, size, GetButtonClearSymbol());
  fRevealImageIndexPressed = BuildButtonImage(B::CancelPressed, size, GetButtonClearSymbol());
  fLeftButtonIndex = BuildButtonImage(B::LeftButton, size, 0);
  fRightImageIndex = -2;
  BeginUpdating();
  // Called for its icon work; fUpdating keeps it from starting the timer or asking for a search.
  TextChanged();
  EndUpdating();
  fFullRepaint = false;
}

int TKivSearchEdit::BuildButtonImage(TKivSearchEditButtonType pButton, int pSize, char16_t pDefaultGlyph) {
  const TKivSearchEditIconEventArgs args = GetButtonIcon(pButton);
  if (args.Empty) return -1;
  // An index from the handler counts only with a list the owner filled. The box's own list is
  // cleared at each rebuild, so there the glyph is drawn instead.
  if (args.ImageListIndex >= 0 && fImagesAssigned) return args.ImageListIndex;
  const char16_t glyph = args.FontGlyph ? args.FontGlyph : pDefaultGlyph;
  TKivImageFromChar bitmap(this);
  bitmap.Font() = QFont(QString::fromStdString(GetSymbolFontName()));
  // A 22-pixel image gets an 18-pixel font.
  bitmap.Font().setPixelSize(std::max(10, pSize - 4));
  bitmap.BrushStyle = Qt::NoBrush;
  bitmap.SetSize(pSize, pSize);
  bitmap.Paint(glyph, TKivImageFromCharState::bsNormal);
  return fImages.Add(QPixmap::fromImage(bitmap.Bitmap()));
}

} // namespace kiv
