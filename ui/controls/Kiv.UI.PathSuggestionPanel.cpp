/*
 * Offers folder suggestions below an edit while the user types. A text change goes from
 * EditChanged through the aggregator to FilterPaths on a worker, and the list returns to Filtered
 * on the main thread, which opens, rebuilds or closes the drop-down. The drop-down is a child of
 * the window, not of the panel, and its widgets exist only while it is open. Picks by mouse and by
 * keyboard meet in ChoosePath, which fires the callbacks. fSuppressChangeEvents has to be on while
 * a suggestion is written into the edit, or it would be filtered like typed text.
 */
#include "ui/controls/Kiv.UI.PathSuggestionPanel.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <mutex>

namespace kiv {

namespace {

constexpr int kButtonHeight = 30;
constexpr int kSpacing = 8;
constexpr int kMaxHeight = 310;

} // namespace

// What the filtering on the worker reads, and the way back to the panel.
struct TPathSuggestionPanel::TShared {
  // Guards Paths alone; FilterText is read and written without it.
  std::mutex Lock;
  std::vector<std::string> Paths;
  TThreadSafeString FilterText;
  // Main thread only.
  QPointer<TPathSuggestionPanel> Panel;
};

TPathSuggestionPanel::TPathSuggestionPanel(QWidget* pParent)
    : TKivRoundablePanel(pParent), fShared(std::make_shared<TShared>()), fEditPanel(new TKIVEdit(this)),
      fEditXButton(new TKivSpeedButton(this)) {
  fShared->Panel = this;
  SetBorderStyle(TPanelBorderStyle::bsSingle);
  setFixedHeight(32);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 1, 2, 3);
  layout->setSpacing(0);
  fEditPanel->setObjectName("PathSuggestionEdit");
  fEditPanel->setFrame(false);
  fEditPanel->setPlaceholderText("Example: /home/");
  layout->addWidget(fEditPanel, 1);
  fEditXButton->setObjectName("PathSuggestionClearButton");
  fEditXButton->setIcon(TKivIcons::Get("edit-clear"));
  fEditXButton->setToolTip("Clear");
  fEditXButton->hide();
  layout->addWidget(fEditXButton);
  connect(fEditXButton, &QToolButton::clicked, this, [this] { fEditPanel->clear(); });
  connect(fEditPanel, &QLineEdit::textChanged, this, [this] { EditChanged(); });
  fEditPanel->installEventFilter(this);

  // The job holds the shared state weakly, so a run that starts once that state is gone ends at
  // once.
  std::weak_ptr<TShared> shared = fShared;
  fEditChangeUpdateAggregator = Make<TUpdateAggregator>(
      [shared] {
        std::shared_ptr<TShared> s = shared.lock();
        if (!s) return;
        std::vector<std::string> paths;
        {
          // The list is copied under the lock and searched outside it, so SetAutoCompletePaths
          // does not wait for a long search.
          std::lock_guard lock(s->Lock);
          paths = s->Paths;
        }
        QStringList result = FilterPaths(paths, QString::fromStdString(static_cast<std::string>(s->FilterText)));
        // Panel may be read on the main thread only, so whether it still exists is tested inside
        // the queued call.
        TMainThreadQueue::Queue([shared, result] {
          if (std::shared_ptr<TShared> alive = shared.lock())
            if (alive->Panel) alive->Panel->Filtered(result);
        });
      },
      true, 200, true);
}

TPathSuggestionPanel::~TPathSuggestionPanel() {
  fEditChangeUpdateAggregator->Dispose();
  // A result still waiting in the main-thread queue finds no panel and is dropped.
  fShared->Panel = nullptr;
}

std::vector<std::string> TPathSuggestionPanel::GetAutoCompletePaths() const {
  std::lock_guard lock(fShared->Lock);
  return fShared->Paths;
}

// Only replaces the list: an open drop-down stays as it is, and the new paths count from the next
// filter run.
void TPathSuggestionPanel::SetAutoCompletePaths(std::vector<std::string> pPaths) {
  std::lock_guard lock(fShared->Lock);
  fShared->Paths = std::move(pPaths);
}

QString TPathSuggestionPanel::GetText() const { return fEditPanel->text(); }

// Passes through textChanged like typing, so it can start a filter run and open the drop-down.
void TPathSuggestionPanel::SetText(const QString& pText) { fEditPanel->setText(pText); }

// Finds the first occurrence of the text in each path and cuts the path at the next separator
// behind it. For "/home/anna/docs", "ho" gives "/home", "/home/" gives "/home/anna", and "docs"
// gives the whole path because no separator follows. An empty text gives no suggestions.
QStringList TPathSuggestionPanel::FilterPaths(const std::vector<std::string>& pCandidates, const QString& pText) {
  QStringList result;
  if (pText.isEmpty()) return result;
  const QString text = pText.toLower();
  QSet<QString> seen;
  for (const std::string& candidate : pCandidates) {
    const QString path = QString::fromStdString(candidate);
    const QString lower = path.toLower();
    const qsizetype at = lower.indexOf(text);
    if (at < 0) continue;
    const qsizetype from = at + text.size();
    // A slash is looked for only when no backslash follows the match.
    qsizetype cut = lower.indexOf('\\', from);
    if (cut < 0) cut = lower.indexOf('/', from);
    const QString suggestion = cut >= 0 ? path.left(cut) : path;
    // Several paths often share a level: "/home/anna/docs" and "/home/anna/music" both give
    // "/home/anna" for "ann", and the spelling found first is kept.
    if (seen.contains(suggestion.toLower())) continue;
    seen.insert(suggestion.toLower());
    result.push_back(suggestion);
  }
  return result;
}

void TPathSuggestionPanel::EditChanged() {
  const QString text = fEditPanel->text();
  const bool blank = text.trimmed().isEmpty();
  // Stands before the suppress test, so the button also follows text that SelectButton and
  // ChoosePath write.
  fEditXButton->setVisible(ShowXButton && !blank);
  if (fSuppressChangeEvents) return;
  if (!blank) {
    // Must be stored before Execute, since the worker reads the text from the shared state and not
    // from the edit.
    fShared->FilterText.Assign(text.toStdString());
    fEditChangeUpdateAggregator->Execute();
  } else if (DroppedDown()) {
    // With blank text BuildButtons only removes the old buttons; the drop-down stays open without
    // suggestions.
    BuildButtons();
    AdjustHeight();
  }
  if (OnChange) OnChange(this);
}

void TPathSuggestionPanel::Filtered(const QStringList& pPaths) {
  // An unchanged list keeps the buttons and the arrow-key selection. CloseUp empties
  // fFilteredPaths, so after closing, the same result counts as new and opens the drop-down again.
  if (pPaths == fFilteredPaths) return;
  fFilteredPaths = pPaths;
  if (!fFilteredPaths.isEmpty()) {
    if (DroppedDown()) {
      BuildButtons();
      AdjustHeight();
    } else {
      ShowDropDown();
    }
  } else if (DroppedDown()) {
    CloseUp();
  }
}

void TPathSuggestionPanel::ShowDropDown() {
  if (DroppedDown()) return;
  QWidget* form = window();
  // The drop-down is placed inside the surrounding window, so a panel that is itself the window
  // cannot have one.
  if (!form || form == this) return;
  auto* popup = new TKivRoundablePanel(form);
  popup->setObjectName("PathSuggestionsDropDown");
  popup->SetShowShadow(true);
  popup->setMaximumHeight(kMaxHeight);
  auto* layout = new QVBoxLayout(popup);
  layout->setContentsMargins(2, 2, 2, 2);
  fSuggestionsScrollbox = new QScrollArea(popup);
  fSuggestionsScrollbox->setFrameShape(QFrame::NoFrame);
  fSuggestionsScrollbox->setWidgetResizable(true);
  fSuggestionsScrollbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fSuggestionsStackPanel = new TRoundStackPanel;
  fSuggestionsStackPanel->BorderStyle = TPanelBorderStyle::bsNone;
  auto* stack = new QVBoxLayout(fSuggestionsStackPanel);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(ScaleByPPI(this, kSpacing));
  // BuildButtons inserts its rows in front of this stretch, which stays last and keeps the buttons
  // at the top.
  stack->addStretch(1);
  fSuggestionsScrollbox->setWidget(fSuggestionsStackPanel);
  layout->addWidget(fSuggestionsScrollbox);
  fSuggestionsPopup = popup;
  // The height of 300 is provisional; AdjustHeight sets the real one once the buttons exist.
  popup->setGeometry(QRect(mapTo(form, QPoint(0, height())), QSize(width(), 300)));
  BuildButtons();
  popup->show();
  popup->raise();
  AdjustHeight();
}

void TPathSuggestionPanel::CloseUp() {
  if (!DroppedDown()) return;
  fFilteredPaths.clear();
  fSelectedSuggestedPathButton = nullptr;
  // Deletes the scroll box, the stack and the buttons along with it. The QPointer clears itself,
  // which makes DroppedDown false, but the plain pointers have to be reset by hand.
  delete fSuggestionsPopup.data();
  fSuggestionsScrollbox = nullptr;
  fSuggestionsStackPanel = nullptr;
}

std::vector<TTouchImageButton*> TPathSuggestionPanel::SuggestionButtons() const {
  std::vector<TTouchImageButton*> result;
  if (!fSuggestionsStackPanel) return result;
  auto* layout = fSuggestionsStackPanel->layout();
  // The stretch item has no widget, so the cast gives null and it is skipped.
  for (int i = 0; i < layout->count(); ++i)
    if (auto* button = dynamic_cast<TTouchImageButton*>(layout->itemAt(i)->widget())) result.push_back(button);
  return result;
}

void TPathSuggestionPanel::BuildButtons() {
  if (!fSuggestionsStackPanel) return;
  // A deleted button leaves the layout by itself; the selection is reset below because it may
  // point to one of them.
  for (TTouchImageButton* button : SuggestionButtons()) delete button;
  fSelectedSuggestedPathButton = nullptr;
  if (fEditPanel->text().trimmed().isEmpty()) return;
  auto* layout = static_cast<QVBoxLayout*>(fSuggestionsStackPanel->layout());
  int row = 0;
  for (const QString& path : fFilteredPaths) {
    auto* button = new TTouchImageButton(fSuggestionsStackPanel);
    button->SetShowCaption(true);
    button->SetCaption(path);
    button->SetImageWidth(1);
    button->SetImagePosition(TImageAlignment::iaLeft);
    button->SetRounded(true);
    button->SetHotColor(palette().color(QPalette::Button));
    button->SetCheckedColor(palette().color(QPalette::Button));
    // A click does not take the focus from the edit, which would set off the closing on FocusOut;
    // Tab still reaches the buttons.
    button->setFocusPolicy(Qt::TabFocus);
    button->setFixedHeight(ScaleByPPI(this, kButtonHeight));
    button->setContentsMargins(3, 0, 3, 0);
    button->installEventFilter(this);
    button->OnClick = [this](TTouchImageButton* pSender) {
      const QString path = pSender->GetCaption();
      // Choosing closes the drop-down and so deletes the clicked button. It is put off until the
      // click is over, with the path copied beforehand.
      ExecuteLater(this, [this, path] { ChoosePath(path); });
    };
    layout->insertWidget(row++, button);
  }
}

void TPathSuggestionPanel::AdjustHeight() {
  if (!fSuggestionsPopup) return;
  // Without scaling, 3 buttons need 3 * 38 = 114 and the popup becomes 124 high; from 8 buttons on
  // (304 + 10) the limit of 310 holds and the list scrolls.
  const int h = static_cast<int>(SuggestionButtons().size()) * ScaleByPPI(this, kSpacing + kButtonHeight);
  fSuggestionsStackPanel->setMinimumHeight(h);
  fSuggestionsPopup->resize(width(), std::min(kMaxHeight, h + 4 + ScaleByPPI(this, 6)));
}

void TPathSuggestionPanel::SelectButton(int pIndex) {
  std::vector<TTouchImageButton*> buttons = SuggestionButtons();
  if (pIndex < 0 || pIndex >= static_cast<int>(buttons.size())) return;
  if (fSelectedSuggestedPathButton) fSelectedSuggestedPathButton->SetChecked(false);
  fSelectedSuggestedPathButton = buttons[static_cast<size_t>(pIndex)];
  fSelectedSuggestedPathButton->SetChecked(true);
  // Without this the selected path would start a new filter run, and its result could replace the
  // list the user is stepping through.
  fSuppressChangeEvents = true;
  fEditPanel->setText(fSelectedSuggestedPathButton->GetCaption());
  fSuppressChangeEvents = false;
  fSuggestionsScrollbox->ensureWidgetVisible(fSelectedSuggestedPathButton);
}

// The edit is written with change events off, so OnChange fires once, from AddPath. The callbacks
// run while the drop-down is still open.
void TPathSuggestionPanel::ChoosePath(const QString& pPath) {
  if (pPath.isEmpty()) return;
  fSuppressChangeEvents = true;
  fEditPanel->setText(pPath);
  fSuppressChangeEvents = false;
  AddPath(pPath);
  CloseUp();
}

void TPathSuggestionPanel::AddPath(const QString& pPath) {
  if (pPath.isEmpty()) return;
  if (OnPathSelected) OnPathSelected(pPath);
  if (OnChange) OnChange(this);
}

bool TPathSuggestionPanel::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    if (pWatched == fEditPanel) {
      std::vector<TTouchImageButton*> buttons = SuggestionButtons();
      const int n = static_cast<int>(buttons.size());
      if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && DroppedDown() && n > 0) {
        // The first arrow press selects the top row, whichever key it was. After that the
        // selection wraps: with 3 rows, Down from row 2 gives (2 + 1) % 3 = 0 and Up from row 0
        // gives (0 - 1 + 3) % 3 = 2.
        int next = 0;
        if (fSelectedSuggestedPathButton) {
          const int at = static_cast<int>(std::find(buttons.begin(), buttons.end(), fSelectedSuggestedPathButton) - buttons.begin());
          next = key->key() == Qt::Key_Down ? (at + 1) % n : (at - 1 + n) % n;
        }
        SelectButton(next);
        ExecuteLater(this, [this] { fEditPanel->end(false); });
        return true;
      }
      if (key->key() == Qt::Key_Down && !DroppedDown()) {
        ShowDropDown();
        return true;
      }
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // A row selected with the arrows goes before the typed text; with neither, the key is
        // consumed without choosing anything.
        if (DroppedDown() && fSelectedSuggestedPathButton)
          ChoosePath(fSelectedSuggestedPathButton->GetCaption());
        else if (!fEditPanel->text().trimmed().isEmpty())
          ChoosePath(fEditPanel->text().trimmed());
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        CloseUp();
        return true;
      }
    } else if (auto* button = dynamic_cast<TTouchImageButton*>(pWatched)) {
      if (key->key() == Qt::Key_Escape) {
        CloseUp();
        return true;
      }
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        ChoosePath(button->GetCaption());
        return true;
      }
    }
  } else if (pWatched == fEditPanel && pEvent->type() == QEvent::FocusOut && DroppedDown()) {
    // Closed unless the focus went into the drop-down.
    ExecuteLater(this, [this] {
      QWidget* focus = QApplication::focusWidget();
      if (DroppedDown() && !(focus && fSuggestionsPopup->isAncestorOf(focus)) && focus != fEditPanel) CloseUp();
    });
  }
  return TKivRoundablePanel::eventFilter(pWatched, pEvent);
}

} // namespace kiv
