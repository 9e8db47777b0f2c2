/*
 * Shows a list of patterns as an editable table: a header with seven sections above a scrolling
 * column of row panels. A row holds just its pattern until it is first painted or focused;
 * Initialize then builds its controls, and from there on the controls are the truth and GetPattern
 * makes a new pattern from them. Control i of a row sits under header section i, and any change of
 * the header lays the built rows out again. While fLoading is above zero, values set by code raise
 * no OnChange. The rows keep their selected flags, but the grid sets them for clicks and focus
 * because it knows the other rows.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.FileGroupPattern.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "fileops/dialogs/patterns/Kiv.UI.PatternManagerEx.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace kiv {

namespace {

// The order is shared by position: the controls a row puts into fSectionControls, the widths and
// shown arrays of UpdateWidthOfHeaderSections and kPatternSection all count sections this way. A
// new section has to be added to all of them.
const char* const kSectionCaptions[] = {"Active", "Action", "Pattern", "Match Against", "Type", "Delete", "Add"};
constexpr int kRowHeight = 34;
constexpr int kPatternSection = 2;

TMetaData TargetColumn(TPatternTarget pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }

bool IsTarget(const TMetaData& pColumn, TPatternTarget pTarget) { return pColumn == TargetColumn(pTarget); }

QString TextOf(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// ---- Header scroll box ------------------------------------------------------------------------

THeaderScrollBox::THeaderScrollBox(QWidget* pParent) : QScrollArea(pParent) {
  setWidgetResizable(true);
  // Header and rows use the same x positions, which holds as long as the panel cannot be scrolled
  // sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A header view takes its sections from a model, so this one has columns and no rows.
  fHeaderModel = new QStandardItemModel(0, 0, this);
  fHeaderControl = new QHeaderView(Qt::Horizontal, this);
  fHeaderControl->setObjectName("HeaderControl");
  fHeaderControl->setModel(fHeaderModel);
  fHeaderControl->setSectionsClickable(false);
  fHeaderControl->setHighlightSections(false);
  fHeaderControl->setDefaultAlignment(Qt::AlignCenter);
  fHeaderControl->setMinimumSectionSize(0);
  fBackgroundPanel = new QWidget;
  fBackgroundPanel->setObjectName("BackgroundPanel");
  fBackgroundPanel->setAutoFillBackground(false);
  setWidget(fBackgroundPanel);
  // The callback is tested because the header can signal before a derived class has set it.
  connect(fHeaderControl, &QHeaderView::sectionResized, this, [this] {
    if (OnHeaderSectionResize) OnHeaderSectionResize();
  });
  connect(fHeaderControl, &QHeaderView::geometriesChanged, this, [this] {
    if (OnHeaderSectionResize) OnHeaderSectionResize();
  });
  // The viewport can change size while the box does not, for instance when the vertical scroll bar
  // appears, and the header has to follow it.
  viewport()->installEventFilter(this);
  PlaceHeader();
}

bool THeaderScrollBox::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == viewport() && pEvent->type() == QEvent::Resize) PlaceHeader();
  // The base class watches its content widget through the same function to update the scroll bars,
  // so events must be passed on.
  return QScrollArea::eventFilter(pWatched, pEvent);
}

void THeaderScrollBox::AddHeaderSection(const QString& pCaption) {
  const int column = fHeaderModel->columnCount();
  fHeaderModel->insertColumn(column);
  fHeaderModel->setHeaderData(column, Qt::Horizontal, pCaption);
  // Fixed stops the user from dragging the section, while resizeSection still works. The mode can
  // be set for a section that exists, hence after the insertion.
  fHeaderControl->setSectionResizeMode(column, QHeaderView::Fixed);
}

void THeaderScrollBox::PlaceHeader() {
  const int height = fHeaderControl->sizeHint().height();
  // The margin comes first, since it moves the viewport down and makes the gap the header is put
  // into. With a header of 24 and a viewport then starting at y 25, the header goes to y 1. A
  // resize caused by the margin calls this again, but the same margin changes nothing, so it
  // settles.
  setViewportMargins(0, height, 0, 0);
  const QRect area = viewport()->geometry();
  fHeaderControl->setGeometry(area.left(), area.top() - height, area.width(), height);
}

void THeaderScrollBox::resizeEvent(QResizeEvent* pEvent) {
  QScrollArea::resizeEvent(pEvent);
  PlaceHeader();
}

// ---- Rows --------------------------------------------------------------------------------------

int TPatternGridPanel::TopAndBottomMargin = 0;
// Switches the preview by double-click for all rows at once; PreviewSelectedPanel does not ask it.
bool TPatternGridPanel::PreviewEnabled = true;

// Makes no controls, so a long list costs little until its rows are shown. The defaults are kept
// for the time the controls are built and for Reset.
TPatternGridPanel::TPatternGridPanel(TPatternScrollBox* pGrid, TPatternTargetList pAvailablePatternTargets,
                                     const TMetaData& pDefaultPatternTarget, TPatternType pDefaultPatternType,
                                     TOptionalColumns pOptionalColumns)
    : fGrid(pGrid), fOptionalColumns(pOptionalColumns), fAvailablePatternTargets(std::move(pAvailablePatternTargets)),
      fDefaultPatternTarget(pDefaultPatternTarget), fDefaultPatternType(pDefaultPatternType) {
  setObjectName("PatternGridPanel");
  // The height is fixed here, so TopAndBottomMargin has to be set before rows are made. A margin
  // of 3 gives 34 + 6 = 40.
  setFixedHeight(kRowHeight + 2 * TopAndBottomMargin);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TPatternGridPanel::~TPatternGridPanel() = default;

TMetaData TPatternGridPanel::GuessTarget(std::string_view pText) {
  // Only text that names a drive or a network share is read in the Windows form; elsewhere a
  // backslash escapes a wildcard.
  const bool windowsForm = TPathUtils::StartsWithDriveLetter(pText) || (!pText.empty() && pText.front() == '\\');
  const bool path = pText.find('/') != std::string_view::npos || (windowsForm && pText.find('\\') != std::string_view::npos);
  return path ? TargetColumn(TPatternTarget::ptaFullPath) : TargetColumn(TPatternTarget::ptaObjectName);
}

// A column that maps to no pattern target raises and gets its own display name. For the others the
// text must be exactly GetTitle's, because GetPattern and UpdatePatternClass recognise file type
// and content by comparing captions.
std::string TPatternGridPanel::TargetDisplayName(const TMetaData& pTarget) {
  try {
    return TPatternTargetHelper::GetTitle(TMetaDataHelperEx::ToPatternTarget(pTarget));
  } catch (const Exception&) {
    return TMetaDataHelperEx::GetDisplayName(pTarget);
  }
}

// Can be called any number of times; the first call does the work. The flag is set before
// ResizeSubControls, which returns at once on a row that is not built, and fLoading covers
// creation and loading so that filling the controls does not look like an edit.
void TPatternGridPanel::Initialize() {
  if (fInitialized) return;
  fLoading++;
  CreateSubControls();
  // Controls built late would come last in the window's Tab order: they go right after their
  // row, so that Tab walks a row's fields and then enters the next row (which builds itself).
  QWidget* previous = this;
  for (QWidget* w : fSectionControls)
    if (w->focusPolicy() & Qt::TabFocus) {
      QWidget::setTabOrder(previous, w);
      previous = w;
    }
  fInitialized = true;
  LoadPattern();
  fLoading--;
  ResizeSubControls();
  // Controls hidden by ResizeSubControls stay hidden, since isVisibleTo is false for them; for the
  // rest it holds even when the row itself is not on screen.
  for (QWidget* w : fSectionControls)
    if (w && w->isVisibleTo(this)) w->show();
  fInitializing = false;
  update();
}

void TPatternGridPanel::CreateSubControls() {
  fCheckBox = new QCheckBox(this);
  fCheckBox->setObjectName("ActiveCheckBox");
  fCheckBox->setChecked(true);
  fCheckBox->setToolTip("Check to activate this pattern");
  // The clicked signal comes from the user alone, so SetActive and LoadPattern can set the box
  // without raising OnChange.
  connect(fCheckBox, &QCheckBox::clicked, this, [this] { DoChange(); });

  auto* action = new TTypedComboBox<TPatternType>(this);
  action->setObjectName("PatternTypeComboBox");
  action->setToolTip("Allows you to choose if matches should be included or excluded");
  for (TPatternType t : {TPatternType::ptyInclude, TPatternType::ptyExclude})
    action->AddTypedItem(t, [](TPatternType v) { return TextOf(TCustomPattern::PatternTypeToString(v)); });
  action->setCurrentIndex(action->GetIndexOfTypedItem(fDefaultPatternType));
  fPatternTypeComboBox = action;
  connect(action, &QComboBox::currentIndexChanged, this, [this] { DoChange(); });

  fPatternEdit = new QLineEdit(this);
  fPatternEdit->setObjectName("PatternEdit");
  fPatternEdit->setToolTip("Use this text field to enter the desired pattern");
  fPatternEdit->setContextMenuPolicy(Qt::NoContextMenu);
  fPatternEdit->installEventFilter(this);
  // The textEdited signal is not sent for setText, so loading a pattern does not start the
  // guessing in PatternEditChange.
  connect(fPatternEdit, &QLineEdit::textEdited, this, [this] { PatternEditChange(); });
  connect(fPatternEdit, &QLineEdit::editingFinished, this, [this] {
    // Validates when the field loses focus or Enter is pressed, not at each key. An empty field
    // gives no pattern, and a pattern without IValidate has nothing to fail, so both clear the
    // mark. The reference has to live to the end, as validate points into the same object.
    Ref<IPattern> pattern = GetPattern();
    auto* validate = dynamic_cast<IValidate*>(pattern.Get());
    const bool invalid = validate && !validate->IsValid();
    fPatternEdit->setProperty("invalid", invalid);
    fPatternEdit->setToolTip(invalid ? TextOf(validate->ErrorMessage())
                                     : QString("Use this text field to enter the desired pattern"));
    QPalette palette = fPatternEdit->palette();
    palette.setColor(QPalette::Base, invalid ? QColor(255, 220, 220) : QApplication::palette().color(QPalette::Base));
    fPatternEdit->setPalette(palette);
  });

  fPatternTargetComboBox = new QComboBox(this);
  fPatternTargetComboBox->setObjectName("PatternTargetComboBox");
  fPatternTargetComboBox->setToolTip("Choose the attribute that the pattern is matched against.");
  // The row's own copy keeps fTargetItems[i] equal to entry i of the combo box, even when another
  // row adds a target to the shared list.
  fTargetItems = *fAvailablePatternTargets;
  for (const TMetaData& t : fTargetItems) fPatternTargetComboBox->addItem(TextOf(TargetDisplayName(t)));
  fPatternTargetComboBox->setMaxVisibleItems(std::max(1, fPatternTargetComboBox->count()));
  SelectTarget(fDefaultPatternTarget);
  connect(fPatternTargetComboBox, &QComboBox::currentIndexChanged, this, [this] {
    // LoadPattern calls UpdatePatternClass itself once all values are in place.
    if (fLoading) return;
    UpdatePatternClass();
    DoChange();
  });

  auto* type = new TTypedComboBox<TPatternClass>(this);
  type->setObjectName("PatternClassComboBox");
  type->setToolTip("Choose the type of pattern here");
  // PatternEditChange and UpdatePatternClass select an entry by the numeric value of the class, so
  // each class must stand at the index equal to its value. Reset counts on the wildcard being
  // first.
  for (TPatternClass c : {TPatternClass::pcWildcard, TPatternClass::pcRegEx, TPatternClass::pcExact})
    type->AddTypedItem(c, [](TPatternClass v) { return TextOf(TCustomPattern::PatternClassToString(v)); });
  type->setCurrentIndex(0);
  fPatternClassComboBox = type;
  connect(type, &QComboBox::currentIndexChanged, this, [this] { DoChange(); });

  // A control of a column that is not shown takes no focus, which also keeps it out of the Tab
  // chain Initialize builds.
  fCheckBox->setFocusPolicy(fOptionalColumns.Contains(TOptionalColumn::hcActive) ? Qt::StrongFocus : Qt::NoFocus);
  action->setFocusPolicy(fOptionalColumns.Contains(TOptionalColumn::hcAction) ? Qt::StrongFocus : Qt::NoFocus);
  type->setFocusPolicy(fOptionalColumns.Contains(TOptionalColumn::hcPatternType) ? Qt::StrongFocus : Qt::NoFocus);
  fSectionControls = {fCheckBox, action, fPatternEdit, fPatternTargetComboBox, type};
  for (QWidget* w : fSectionControls) {
    // Lets the row notice focus entering any of its controls. The pattern field has the filter
    // already; installing it again does not make it run twice.
    w->installEventFilter(this);
    w->show();
  }
}

void TPatternGridPanelB::CreateSubControls() {
  // The base goes first because it assigns fSectionControls anew; the two buttons appended below
  // become sections 5 and 6.
  TPatternGridPanel::CreateSubControls();
  fDeleteButtonB = new QToolButton(this);
  fDeleteButtonB->setObjectName("DeleteButtonB");
  fDeleteButtonB->setIcon(TKivIcons::Get("list-remove"));
  fDeleteButtonB->setToolTip("Removes this pattern from the list.");
  fAddButtonB = new QToolButton(this);
  fAddButtonB->setObjectName("AddButtonB");
  fAddButtonB->setIcon(TKivIcons::Get("list-add"));
  fAddButtonB->setToolTip("Adds a new pattern to the list.");
  // The row just passes the click on; adding and removing rows is left to whoever set the
  // callbacks.
  connect(fDeleteButtonB, &QToolButton::clicked, this, [this] {
    if (OnDeleteButtonClick) OnDeleteButtonClick();
  });
  connect(fAddButtonB, &QToolButton::clicked, this, [this] {
    if (OnAddButtonClick) OnAddButtonClick();
  });
  fSectionControls.push_back(fDeleteButtonB);
  fSectionControls.push_back(fAddButtonB);
  for (QWidget* w : {static_cast<QWidget*>(fDeleteButtonB), static_cast<QWidget*>(fAddButtonB)}) {
    w->installEventFilter(this);
    w->show();
  }
}

// Puts control i under header section i, measured from the header's current positions. Does
// nothing on an unbuilt row, which Initialize lays out later.
void TPatternGridPanel::ResizeSubControls() {
  if (!fInitialized) return;
  QHeaderView* header = fGrid->HeaderControl();
  const int top = TopAndBottomMargin;
  for (size_t i = 0; i < fSectionControls.size(); ++i) {
    QWidget* w = fSectionControls[i];
    const int section = static_cast<int>(i);
    const int x = header->sectionViewportPosition(section);
    const int width = header->sectionSize(section);
    // Controls of hidden or empty sections are hidden, and shown again below once their section
    // has a width.
    if (width <= 0 || header->isSectionHidden(section)) {
      w->hide();
      continue;
    }
    w->show();
    if (w == fCheckBox) {
      const int box = 16;
      // Centred in the section: at x 0 and width 60 the box starts at x 22, and with no margin at
      // y 9.
      w->setGeometry(x + (width - box) / 2, top + (kRowHeight - box) / 2, box, box);
    } else if (qobject_cast<QToolButton*>(w)) {
      const int bw = std::min(25, width), bh = 22;
      w->setGeometry(x + std::max(0, (width - bw) / 2), top + (kRowHeight - bh) / 2, bw, bh);
    } else {
      // The height stays between 22 and 26 whatever the style asks for. A section at x 60 with
      // width 100 gives a field at x 65, 90 wide, and a height of 26 puts it 4 below the margin.
      const int h = std::min(kRowHeight - 8, std::max(22, w->sizeHint().height()));
      w->setGeometry(x + 5, top + (kRowHeight - h) / 2, std::max(0, width - 10), h);
    }
  }
}

void TPatternGridPanel::SelectTarget(const TMetaData& pTarget) {
  auto it = std::find(fTargetItems.begin(), fTargetItems.end(), pTarget);
  if (it == fTargetItems.end()) {
    // A column the grid does not offer yet: offered from now on, by this row and new ones.
    if (std::find(fAvailablePatternTargets->begin(), fAvailablePatternTargets->end(), pTarget) ==
        fAvailablePatternTargets->end())
      fAvailablePatternTargets->push_back(pTarget);
    // List and combo box grow together, so that their indexes keep matching.
    fTargetItems.push_back(pTarget);
    fPatternTargetComboBox->addItem(TextOf(TargetDisplayName(pTarget)));
    // The insertion may have moved the vector's storage, so the iterator is taken anew.
    it = fTargetItems.end() - 1;
  }
  fPatternTargetComboBox->setCurrentIndex(static_cast<int>(it - fTargetItems.begin()));
}

std::string TPatternGridPanel::TargetCaption() const {
  return fPatternTargetComboBox ? fPatternTargetComboBox->currentText().toStdString() : std::string();
}

// Copies the stored pattern into the controls; without one they keep their present values, which
// for a new row are the defaults. fLoading is a counter because Initialize calls this with the
// count already raised.
void TPatternGridPanel::LoadPattern() {
  if (!fPattern) return;
  fLoading++;
  fPatternEdit->setText(TextOf(fPattern->GetPattern()));
  fCheckBox->setChecked(fPattern->GetActive());
  SelectTarget(fPattern->GetTarget());
  auto* action = static_cast<TTypedComboBox<TPatternType>*>(fPatternTypeComboBox);
  const int actionIndex = action->GetIndexOfTypedItem(fPattern->GetPatternType());
  // A type that is neither include nor exclude leaves the present choice.
  if (actionIndex >= 0) action->setCurrentIndex(actionIndex);
  auto* type = static_cast<TTypedComboBox<TPatternClass>*>(fPatternClassComboBox);
  type->setCurrentIndex(type->GetIndexOfTypedItem(fPattern->PatternClass()));
  // Runs after the class is set, since a content or file type target overrides and locks it.
  UpdatePatternClass();
  fLoading--;
}

// An unbuilt row keeps the pattern for Initialize to load. Passing null does not empty the
// controls of a built row; Reset does that.
void TPatternGridPanel::AssignPattern(const Ref<IPattern>& pPattern) {
  fPattern = pPattern;
  if (fInitialized) LoadPattern();
}

// An unbuilt row returns the stored object itself; a built row makes a new pattern at each call,
// so changing the result does not change the row. Null means that the row has no text or that a
// choice is missing, and DeleteEmptyPanels removes rows by that answer.
Ref<IPattern> TPatternGridPanel::GetPattern() {
  if (!fInitialized) return fPattern;
  const std::string text = fPatternEdit->text().toStdString();
  if (text.empty()) return nullptr;
  try {
    // The exception stays inside this function: the handler below turns it into null.
    if (fPatternTargetComboBox->currentIndex() < 0)
      throw EInvalidArgumentValue("fPatternTargetComboBox.ItemIndex", "-1", "Index of fPatternTargetComboBox is -1.");
    if (fPatternTypeComboBox->currentIndex() < 0)
      throw EInvalidArgumentValue("fPatternTypeComboBox.ItemIndex", "-1", "Index of fPatternTypeComboBox is -1.");
    const TMetaData target = fTargetItems.at(static_cast<size_t>(fPatternTargetComboBox->currentIndex()));
    const auto type = static_cast<TPatternType>(fPatternTypeComboBox->currentData().toLongLong());
    const auto cls = static_cast<TPatternClass>(fPatternClassComboBox->currentData().toLongLong());
    Ref<TCustomPattern> pattern;
    if (cls == TPatternClass::pcWildcard) {
      // The file type target is recognised by its caption and makes a group pattern, which is
      // built from the text and the action without a target column.
      if (SameText(TargetCaption(), TPatternTargetHelper::GetTitle(TPatternTarget::ptaFileType)))
        pattern = Make<TFileGroupPattern>(text, type);
      else
        pattern = Make<TWildcardPattern>(text, target, type);
    } else if (cls == TPatternClass::pcRegEx) {
      pattern = Make<TRegExPattern>(text, target, type);
    } else {
      pattern = Make<TExactPattern>(text, target, type);
    }
    pattern->SetActive(fCheckBox->isChecked());
    return pattern;
  } catch (const EInvalidArgumentValue&) {
    return nullptr;
  }
}

// Compares a built row field by field without making a pattern. The check mark is left out, so an
// inactive row can equal an active pattern.
bool TPatternGridPanel::EqualsPattern(const Ref<IPattern>& pPattern) {
  if (!pPattern) return false;
  if (!fInitialized) return fPattern && pPattern->Equals(fPattern, false);
  const int targetIndex = fPatternTargetComboBox->currentIndex();
  // The index is tested first because it is used to read fTargetItems further on.
  return targetIndex >= 0 &&
         static_cast<TPatternClass>(fPatternClassComboBox->currentData().toLongLong()) == pPattern->PatternClass() &&
         static_cast<TPatternType>(fPatternTypeComboBox->currentData().toLongLong()) == pPattern->GetPatternType() &&
         fTargetItems[static_cast<size_t>(targetIndex)] == pPattern->GetTarget() &&
         SameText(fPatternEdit->text().toStdString(), pPattern->GetPattern());
}

// An unbuilt row without a pattern counts as active, which agrees with the check box being created
// checked.
bool TPatternGridPanel::Active() { return fInitialized ? fCheckBox->isChecked() : (!fPattern || fPattern->GetActive()); }

// On an unbuilt row this changes the stored pattern object, so everyone holding that object sees
// it. Without a pattern the call has no effect.
void TPatternGridPanel::SetActive(bool pActive) {
  if (fInitialized)
    fCheckBox->setChecked(pActive);
  else if (fPattern)
    fPattern->SetActive(pActive);
}

void TPatternGridPanel::SetSelected(bool pSelected) {
  // The grid calls this for all rows on each click or focus change, so unchanged rows are spared a
  // repaint.
  if (fSelected == pSelected) return;
  fSelected = pSelected;
  update();
}

// Returns the row to its defaults without raising OnChange; the check box keeps its state. An
// unbuilt row only drops its pattern.
void TPatternGridPanel::Reset() {
  fPattern = nullptr;
  if (!fInitialized) return;
  fLoading++;
  fPatternEdit->clear();
  auto* action = static_cast<TTypedComboBox<TPatternType>*>(fPatternTypeComboBox);
  action->setCurrentIndex(action->GetIndexOfTypedItem(fDefaultPatternType));
  SelectTarget(fDefaultPatternTarget);
  fPatternClassComboBox->setCurrentIndex(0);
  // The target's handler is silent during loading, so a class box locked by the previous target is
  // released here.
  fPatternClassComboBox->setEnabled(true);
  fLoading--;
}

// Runs for each edit by the user in three steps: text that looks like a regular expression
// switches the class, a wildcard text may switch the target between name and path, and a regular
// expression with a single backslash brings up the advice.
void TPatternGridPanel::PatternEditChange() {
  const std::string text = fPatternEdit->text().toStdString();
  // "a|b" and "(a)" are taken as regular expressions, ")(" is not. A doubled backslash counts just
  // behind the start, so "\\server" stays a wildcard. Nothing here switches back when the
  // characters are deleted again.
  const size_t open = text.find('('), close = text.find(')');
  const size_t doubled = text.rfind("\\\\");
  if (text.find('|') != std::string::npos || (doubled != std::string::npos && doubled > 0) ||
      (open != std::string::npos && close != std::string::npos && open < close))
    fPatternClassComboBox->setCurrentIndex(static_cast<int>(TPatternClass::pcRegEx));
  // Read after the switch above, so text just recognised as a regular expression no longer has its
  // target guessed.
  const auto cls = static_cast<TPatternClass>(fPatternClassComboBox->currentData().toLongLong());
  if (cls == TPatternClass::pcWildcard && fPatternTargetComboBox->currentIndex() >= 0) {
    const TMetaData guessed = GuessTarget(text);
    const TMetaData current = fTargetItems[static_cast<size_t>(fPatternTargetComboBox->currentIndex())];
    // SelectTarget would add a missing target to the list; a mere guess must not do that.
    const bool available = std::find(fTargetItems.begin(), fTargetItems.end(), guessed) != fTargetItems.end();
    const bool currentIsPath = IsTarget(current, TPatternTarget::ptaFullPath);
    const bool guessedIsPath = IsTarget(guessed, TPatternTarget::ptaFullPath);
    // A separator typed into a name pattern makes it a path pattern, and the other way round;
    // owner, content and the other targets keep their choice until a separator comes.
    if (available && currentIsPath != guessedIsPath &&
        (guessedIsPath || IsTarget(current, TPatternTarget::ptaFullPath))) {
      SelectTarget(guessed);
      UpdatePatternClass();
    }
  }
  fBackslashAdvice = false;
  if (cls == TPatternClass::pcRegEx) {
    // Steps over pairs: in dir\\a the two backslashes are skipped together and no advice is due,
    // while dir\a or a lone backslash at the end sets it.
    for (size_t i = text.find('\\'); i != std::string::npos; i = text.find('\\', i + 2))
      if (i + 1 >= text.size() || text[i + 1] != '\\') {
        fBackslashAdvice = true;
        break;
      }
  }
  if (fBackslashAdvice)
    QToolTip::showText(fPatternEdit->mapToGlobal(QPoint(0, fPatternEdit->height())),
                       "<b>Attention</b><br>Remember to escape the path delimiter in regular expressions:<br>\\  ==&gt;  \\\\",
                       fPatternEdit);
  else if (QToolTip::isVisible())
    QToolTip::hideText();
  DoChange();
}

// Ties the class to the target: content needs an exact pattern and file type a wildcard, and both
// lock the class box. Any other target unlocks it and leaves the class as it stands, so after
// content it is still exact until changed.
void TPatternGridPanel::UpdatePatternClass() {
  const std::string caption = TargetCaption();
  const bool content = caption == TPatternTargetHelper::GetTitle(TPatternTarget::ptaFileContent) ||
                       caption == TPatternTargetHelper::GetTitle(TPatternTarget::ptaFileContentCaseInsensitive);
  const bool group = caption == TPatternTargetHelper::GetTitle(TPatternTarget::ptaFileType);
  fPatternEdit->setToolTip("Use this text field to enter the desired pattern");
  if (content) {
    fPatternClassComboBox->setCurrentIndex(static_cast<int>(TPatternClass::pcExact));
    fPatternEdit->setToolTip("Combine multiple file content filters, using the syntax {word1;word2;word3;...}. The search "
                             "will only return files that contain ALL of the search words.");
  } else if (group) {
    fPatternClassComboBox->setCurrentIndex(static_cast<int>(TPatternClass::pcWildcard));
  }
  fPatternClassComboBox->setEnabled(!content && !group);
}

// The controls' handlers report through this one gate, so raising fLoading is enough to silence
// them.
void TPatternGridPanel::DoChange() {
  if (fLoading) return;
  if (OnChange) OnChange();
}

void TPatternGridPanel::FocusPattern() {
  // The pattern field does not exist before this, and a neighbour or a Tab key may arrive before
  // the first paint.
  Initialize();
  if (fPatternEdit->isEnabled())
    fPatternEdit->setFocus();
  else
    setFocus();
}

void TPatternGridPanel::paintEvent(QPaintEvent*) {
  if (!fInitialized && !fInitializing) {
    // Rows that never come into view are never built. The flag keeps further paints from queueing
    // another call before the first has run; Initialize clears it.
    fInitializing = true;
    // Queued with the row as context: a row freed before the call runs is never set up.
    QTimer::singleShot(0, this, [this] { Initialize(); });
  }
  QPainter painter(this);
  if (fSelected && HighlightSelectedPatterns) {
    QColor highlight = palette().color(QPalette::Highlight);
    highlight.setAlpha(60);
    painter.fillRect(rect(), highlight);
    painter.setPen(palette().color(QPalette::Highlight));
    // A one-pixel outline reaches one pixel beyond the rectangle's size, so a row of 400 by 34
    // needs 399 by 33 to keep its right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  if (ShowLines) {
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
  }
}

void TPatternGridPanel::mousePressEvent(QMouseEvent* pEvent) {
  // What a click selects depends on the other rows, so the grid decides. The base class is not
  // called, which would pass the press on to the parent.
  fGrid->PatternGridPanelMouseDown(this, pEvent->button(), pEvent->modifiers());
}

void TPatternGridPanel::mouseDoubleClickEvent(QMouseEvent*) {
  // fInitialized is tested before the field is touched, since an unbuilt row has none.
  if (PreviewEnabled && fInitialized && !fPatternEdit->text().isEmpty()) ShowPreview();
}

void TPatternGridPanel::focusInEvent(QFocusEvent* pEvent) {
  QWidget::focusInEvent(pEvent);
  // Focus may reach a row that was never painted. Tab then goes on into the pattern field, while
  // other ways of getting focus leave it on the row.
  Initialize();
  if (pEvent->reason() == Qt::TabFocusReason || pEvent->reason() == Qt::BacktabFocusReason) FocusPattern();
  fGrid->PanelFocused(this);
}

bool TPatternGridPanel::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::FocusIn) fGrid->PanelFocused(this);
  if (pEvent->type() == QEvent::MouseButtonDblClick && pWatched == fPatternEdit && PreviewEnabled &&
      !fPatternEdit->text().isEmpty()) {
    ShowPreview();
    // Consumed, so that the field does not also select the word under the mouse.
    return true;
  }
  return QWidget::eventFilter(pWatched, pEvent);
}

// ---- Grid ------------------------------------------------------------------------------------

TPatternScrollBox::TPatternScrollBox(QWidget* pParent) : THeaderScrollBox(pParent) {
  setObjectName("ScrollBox");
  fRows = new QVBoxLayout(Panel());
  fRows->setContentsMargins(0, 0, 0, 0);
  fRows->setSpacing(1);
  // The stretch keeps few rows together at the top. It must stay the last item of the layout,
  // since Count, AddNewPanel and MovePanel reckon with it.
  fRows->addStretch(1);
  for (const char* caption : kSectionCaptions) AddHeaderSection(caption);
  HeaderControl()->setSectionResizeMode(kPatternSection, QHeaderView::Stretch);
  // Set after the sections exist, so adding them does not run it. The inner function returns false
  // to go on to the next row.
  OnHeaderSectionResize = [this] {
    IterateThroughPatternGridPanels([](TPatternGridPanel* p) {
      p->ResizeSubControls();
      return false;
    });
  };
  setFocusPolicy(Qt::StrongFocus);
}

// The layout's last item is the stretch, not a row.
int TPatternScrollBox::Count() const { return fRows->count() - 1; }

// Gives null outside the range, which DeletePanel uses to ask for neighbours that may not exist.
// The cast relies on the layout holding nothing but rows before the stretch.
TPatternGridPanel* TPatternScrollBox::GetPatternGridPanel(int pIndex) const {
  if (pIndex < 0 || pIndex >= Count()) return nullptr;
  return static_cast<TPatternGridPanel*>(fRows->itemAt(pIndex)->widget());
}

int TPatternScrollBox::IndexOf(const TPatternGridPanel* pPanel) const {
  for (int i = 0; i < Count(); ++i)
    if (GetPatternGridPanel(i) == pPanel) return i;
  return -1;
}

// Searches from the end, so of several selected rows the lowest one is returned.
TPatternGridPanel* TPatternScrollBox::GetSelectedPanel() const {
  for (int i = Count() - 1; i >= 0; --i)
    if (GetPatternGridPanel(i)->Selected()) return GetPatternGridPanel(i);
  return nullptr;
}

// Stops at the first row for which the function returns true. The function must not remove rows:
// the following ones would move up and one would be skipped.
void TPatternScrollBox::IterateThroughPatternGridPanels(const std::function<bool(TPatternGridPanel*)>& pFunction) const {
  for (int i = 0; i < Count(); ++i)
    if (pFunction(GetPatternGridPanel(i))) return;
}

// The pattern section takes whatever space is left, so its present width says nothing; its minimum
// and the width of its caption are counted instead.
int TPatternScrollBox::SectionsWidth() const {
  int width = 0;
  for (int i = 0; i < HeaderControl()->count(); ++i)
    if (i != kPatternSection) width += HeaderControl()->sectionSize(i);
  return width + HeaderControl()->minimumSectionSize() + fontMetrics().horizontalAdvance("Pattern") + 78;
}

void TPatternScrollBox::AddNewPanel(TPatternGridPanel* pPanel) {
  pPanel->setParent(Panel());
  // Count is the index of the stretch, so the row lands just before it.
  fRows->insertWidget(Count(), pPanel);
  // A widget that gets a new parent is hidden until shown.
  pPanel->show();
}

// The index is the final place, counted without the moved row. Of four rows, moving the first to 3
// leaves three, and inserting at 3 makes it the last.
void TPatternScrollBox::MovePanel(TPatternGridPanel* pPanel, int pIndex) {
  fRows->removeWidget(pPanel);
  fRows->insertWidget(std::clamp(pIndex, 0, Count()), pPanel);
}

// The neighbour is looked up before the removal: the row below, else the one above, else none. The
// row is freed at once, so the caller's pointer is dead afterwards; a row that is not in this grid
// is ignored.
void TPatternScrollBox::DeletePanel(TPatternGridPanel* pPanel) {
  const int index = IndexOf(pPanel);
  if (index < 0) return;
  TPatternGridPanel* next = GetPatternGridPanel(index + 1);
  if (!next) next = GetPatternGridPanel(index - 1);
  fRows->removeWidget(pPanel);
  delete pPanel;
  // Focus also selects the neighbour through PanelFocused. An unbuilt neighbour is left alone.
  if (next && next->IsInitialized()) next->FocusPattern();
}

void TPatternScrollBox::DeleteSelectedPanel() {
  std::vector<TPatternGridPanel*> selected;
  int maxIndex = -1;
  for (int i = 0; i < Count(); ++i)
    if (GetPatternGridPanel(i)->Selected()) {
      selected.push_back(GetPatternGridPanel(i));
      maxIndex = i;
    }
  if (selected.empty()) return;
  for (TPatternGridPanel* p : selected) {
    fRows->removeWidget(p);
    delete p;
  }
  // Becomes the new index of the row that followed the last selected one. With rows 1 and 3 of six
  // deleted, 3 - 1 = 2, and the remaining rows 0, 2, 4, 5 have the old row 4 there. If the last
  // row was deleted, the limit below picks the new last one.
  maxIndex -= static_cast<int>(selected.size()) - 1;
  if (Count() > 0) GetPatternGridPanel(std::min(maxIndex, Count() - 1))->SetSelected(true);
}

// Empty rows are gathered first and deleted afterwards, as the walk must not lose rows. A built
// row counts as empty when GetPattern gives null, whatever pattern it was loaded with.
void TPatternScrollBox::DeleteEmptyPanels() {
  std::vector<TPatternGridPanel*> empty;
  IterateThroughPatternGridPanels([&](TPatternGridPanel* p) {
    if (!p->GetPattern()) empty.push_back(p);
    return false;
  });
  for (TPatternGridPanel* p : empty) {
    fRows->removeWidget(p);
    delete p;
  }
}

void TPatternScrollBox::ClearMainPanel() {
  // Going backwards keeps the remaining indexes valid.
  for (int i = Count() - 1; i >= 0; --i) {
    TPatternGridPanel* p = GetPatternGridPanel(i);
    fRows->removeWidget(p);
    delete p;
  }
}

// Previews the first selected row that has a pattern; returning true ends the walk, so several
// selected rows open one preview. The row may never have been painted, so it is built first.
void TPatternScrollBox::PreviewSelectedPanel() {
  IterateThroughPatternGridPanels([](TPatternGridPanel* p) {
    if (!p->Selected() || !p->GetPattern()) return false;
    p->Initialize();
    p->ShowPreview();
    return true;
  });
}

// Reaches unbuilt rows too, through their stored patterns. SetActive raises no OnChange, so the
// caller gets no notice of the change.
void TPatternScrollBox::ActivateAllPanels() {
  IterateThroughPatternGridPanels([](TPatternGridPanel* p) {
    p->SetActive(true);
    return false;
  });
}

void TPatternScrollBox::ActivateSelectedPanels() {
  IterateThroughPatternGridPanels([](TPatternGridPanel* p) {
    if (p->Selected()) p->SetActive(true);
    return false;
  });
}

void TPatternScrollBox::DeactivateAllPanels() {
  IterateThroughPatternGridPanels([](TPatternGridPanel* p) {
    p->SetActive(false);
    return false;
  });
}

void TPatternScrollBox::SelectAllPanels(bool pSelect) {
  IterateThroughPatternGridPanels([pSelect](TPatternGridPanel* p) {
    p->SetSelected(pSelect);
    return false;
  });
}

// Fits each section but the pattern's to its widest text in the current font and hides the
// optional columns that are not wanted. A widest target name of 100 gives 100 + 18 + 30 = 148, the
// 30 being for the combo box.
void TPatternScrollBox::UpdateWidthOfHeaderSections(TOptionalColumns pOptionalColumns,
                                                    const std::vector<TMetaData>& pTargets) {
  QHeaderView* header = HeaderControl();
  const QFontMetrics metrics(font());
  const int padding = 18, comboPadding = 30;
  auto widest = [&](const std::vector<std::string>& pTexts) {
    int w = 0;
    for (const std::string& t : pTexts) w = std::max(w, metrics.horizontalAdvance(TextOf(t)));
    return w;
  };
  std::vector<std::string> targets;
  for (const TMetaData& t : pTargets) targets.push_back(TPatternGridPanel::TargetDisplayName(t));
  // In the order of the captions; the 0 holds the place of the pattern section, which the loop
  // leaves out because it stretches.
  const int widths[] = {
      metrics.horizontalAdvance("Active") + padding,
      widest({TCustomPattern::PatternTypeToString(TPatternType::ptyInclude),
              TCustomPattern::PatternTypeToString(TPatternType::ptyExclude)}) + padding + comboPadding,
      0,
      std::max(widest(targets), metrics.horizontalAdvance("Match Against")) + padding + comboPadding,
      widest({TCustomPattern::PatternClassToString(TPatternClass::pcWildcard),
              TCustomPattern::PatternClassToString(TPatternClass::pcRegEx),
              TCustomPattern::PatternClassToString(TPatternClass::pcExact)}) + padding + comboPadding,
      metrics.horizontalAdvance("Delete") + padding,
      metrics.horizontalAdvance("Add") + padding,
  };
  const bool shown[] = {pOptionalColumns.Contains(TOptionalColumn::hcActive),
                        pOptionalColumns.Contains(TOptionalColumn::hcAction),
                        true,
                        true,
                        pOptionalColumns.Contains(TOptionalColumn::hcPatternType),
                        pOptionalColumns.Contains(TOptionalColumn::hcButtons),
                        pOptionalColumns.Contains(TOptionalColumn::hcButtons)};
  for (int i = 0; i < 7; ++i) {
    if (i == kPatternSection) continue;
    header->setSectionHidden(i, !shown[i]);
    if (shown[i]) header->resizeSection(i, std::max(widths[i], std::min(widths[i], 40)));
  }
  header->setMinimumSectionSize(0);
  // Called directly because sections that keep their size send no signal. It is not tested here,
  // so the callback set by the constructor must not be replaced by an empty one.
  OnHeaderSectionResize();
}

// Ctrl with the left button toggles the row, the left button alone selects just this row, and
// Shift with the left button selects a range. Other buttons leave the selection as it is, but the
// change is still reported.
void TPatternScrollBox::PatternGridPanelMouseDown(TPatternGridPanel* pPanel, Qt::MouseButton pButton,
                                                  Qt::KeyboardModifiers pModifiers) {
  const int clicked = IndexOf(pPanel);
  if (clicked < 0) return;
  if (pModifiers.testFlag(Qt::ControlModifier) && pButton == Qt::LeftButton) {
    pPanel->SetSelected(!pPanel->Selected());
  } else if (!pModifiers.testFlag(Qt::ShiftModifier) || pButton != Qt::LeftButton) {
    if (pButton == Qt::LeftButton)
      for (int i = 0; i < Count(); ++i) GetPatternGridPanel(i)->SetSelected(i == clicked);
  } else {
    // Finds the span of the other selected rows before the selection is cleared, as the range is
    // measured from it.
    int minIndex = INT_MAX, maxIndex = -1;
    for (int i = 0; i < Count(); ++i)
      if (i != clicked && GetPatternGridPanel(i)->Selected()) {
        minIndex = std::min(minIndex, i);
        maxIndex = std::max(maxIndex, i);
      }
    for (int i = 0; i < Count(); ++i) GetPatternGridPanel(i)->SetSelected(i == clicked);
    int from = 0, to = clicked;
    if (maxIndex < clicked) {
      // With rows 2 and 4 selected, a click on 6 selects 4 to 6. With no other row selected
      // maxIndex is -1, and the range starts at the first row.
      from = std::max(maxIndex, 0);
    } else if (clicked < minIndex) {
      // A click above the span reaches down to its first row: with 3 and 5 selected, a click on 1
      // selects 1 to 3.
      to = minIndex;
      from = clicked;
    } else if (clicked - minIndex < maxIndex - clicked) {
      // A click inside the span extends to the nearer end. With 2 and 9 selected, a click on 4
      // selects 2 to 4 and a click on 7 selects 7 to 9; at equal distance the lower end of the
      // list is taken.
      from = minIndex;
    } else {
      from = clicked;
      to = maxIndex;
    }
    for (int i = from; i <= to; ++i) GetPatternGridPanel(i)->SetSelected(true);
  }
  if (OnSelectionChanged) OnSelectionChanged();
  setFocus();
}

// Focus in a row, or in one of its controls, makes it the single selected row. The change is
// reported even when that row was selected before.
void TPatternScrollBox::PanelFocused(TPatternGridPanel* pPanel) {
  for (int i = 0; i < Count(); ++i) GetPatternGridPanel(i)->SetSelected(GetPatternGridPanel(i) == pPanel);
  if (OnSelectionChanged) OnSelectionChanged();
}

} // namespace kiv
