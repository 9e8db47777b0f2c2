/*
 * Shows one object as a file preview above a grid of its properties. SetCurrentObject stores the
 * object, and Reload turns it into a path, a header and caption/value rows, which it rebuilds each
 * time. A hidden pane does not reload; showEvent catches up once it becomes visible. Reload may be
 * called from any thread and moves itself to the main one, with fAlive telling the queued call
 * whether the pane still exists.
 */
#include "shell/preview/Kiv.Shell.DetailsPane.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.StringUtils.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace kiv {

namespace {

QLabel* NewLabel(const std::string& pText, QWidget* pParent, bool pGreyed, bool pRight) {
  auto* label = new QLabel(pParent);
  const QString text = QString::fromStdString(pText);
  label->setText(text);
  label->setToolTip(text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setAlignment((pRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  label->setMinimumWidth(0);
  // With the width ignored, a long path cannot force the pane wider. The label is cut off instead,
  // and the tooltip set above still holds the whole text.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (pGreyed) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

} // namespace

TDetailsPane::TDetailsPane(QWidget* pParent)
    : QWidget(pParent), HeaderMetaData(TShellColumns::Path()), fAlive(std::make_shared<TDetailsPane*>(this)) {
  setObjectName("DetailsPane");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fSplitter = new QSplitter(Qt::Vertical, this);
  fSplitter->setObjectName("DetailsPaneSplitter");
  fSplitter->setChildrenCollapsible(false);
  layout->addWidget(fSplitter);

  fPreviewPanel = new QWidget(fSplitter);
  fPreviewPanel->setObjectName("DetailsPanePreviewPanel");
  auto* previewLayout = new QVBoxLayout(fPreviewPanel);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  fPreview = new TKivFilePreview(fPreviewPanel);
  fPreview->OnLoadPreview = [this](TKivFilePreview& pSender, TKivFilePreviewLoadPreviewEventArgs& pArgs) {
    // Thumbnail mode settles the kind by itself, so an outside OnLoadPreview handler is not asked
    // in that mode.
    if (ShowPreview == TShowPreview::Thumbnail) {
      pArgs.Kind = TPreviewKind::pkImage;
      return;
    }
    if (OnLoadPreview) OnLoadPreview(pSender, pArgs);
  };
  previewLayout->addWidget(fPreview, 1);
  fSnippet = new THighlightableRichEdit(fPreviewPanel);
  fSnippet->setObjectName("DetailsPaneSnippet");
  fSnippet->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  fSnippet->setFrameShape(QFrame::NoFrame);
  fSnippet->setFixedHeight(40);
  fSnippet->hide();
  previewLayout->addWidget(fSnippet);

  fScrollBox = new QScrollArea(fSplitter);
  fScrollBox->setObjectName("DetailsPaneProperties");
  fScrollBox->setFrameShape(QFrame::NoFrame);
  fScrollBox->setWidgetResizable(true);
  fGridHost = new QWidget(fScrollBox);
  fGrid = new QGridLayout(fGridHost);
  fGrid->setContentsMargins(10, 10, 10, 4);
  fGrid->setColumnStretch(0, 30);
  fGrid->setColumnStretch(1, 70);
  fGrid->setVerticalSpacing(2);
  fScrollBox->setWidget(fGridHost);
  fScrollBox->hide();
  fSplitter->setStretchFactor(0, 7);
  fSplitter->setStretchFactor(1, 3);
  resize(240, height());
}

// Dropped before the child widgets are destroyed, so a queued Reload finds no pane to work on.
TDetailsPane::~TDetailsPane() { fAlive.reset(); }

TShellColumnIdArray TDetailsPane::DefaultMetaData() {
  using C = TShellColumns;
  return {C::ParentFolder(), C::Size(),     C::ElementType(),     C::WriteTime(),  C::CreateTime(),
          C::Author(),       C::Keywords(), C::FileDescription(), C::FileVersion()};
}

// Setting the same object again does nothing, so a caller who wants fresh values for it has to
// call Reload. A hidden or disabled pane only stores the object.
void TDetailsPane::SetCurrentObject(Ref<IInterface> pObject) {
  if (pObject == fCurrentObject) return;
  fCurrentObject = std::move(pObject);
  // Nothing to show lets go of the preview at once, also while the pane is hidden.
  if (!fCurrentObject) {
    fCurrentPath.clear();
    fPreview->Clear();
  }
  if (isEnabled() && isVisible()) Reload(true);
}

void TDetailsPane::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  if (isEnabled()) Reload(true);
}

void TDetailsPane::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // Places the splitter once, at the first height of 60 or more, and then leaves it alone so that
  // a position dragged by the user survives later resizes. A height of 500 gives 150 to the
  // properties and 350 to the preview.
  if (fSplitPlaced || height() < 60) return;
  fSplitPlaced = true;
  const int properties = static_cast<int>(height() * 0.3);
  fSplitter->setSizes({height() - properties, properties});
}

// Deleting a label also takes it out of the grid layout. The header pointer and the rows are reset
// along with it, so GetHeaderText and GetRows never reach a deleted label and a second call is
// harmless.
void TDetailsPane::ClearGrid() {
  delete std::exchange(fHeader, nullptr);
  for (auto& [caption, value] : fRows) {
    delete caption;
    delete value;
  }
  fRows.clear();
}

// A full reload hides the snippet and clears the preview before setting the path; a partial one
// keeps both and only refreshes the values. Both rebuild the header and the rows.
void TDetailsPane::Reload(bool pFull) {
  if (!IsMainThread()) {
    std::weak_ptr<TDetailsPane*> alive = fAlive;
    TMainThreadQueue::Queue([alive, pFull] {
      if (auto pane = alive.lock()) (*pane)->Reload(pFull);
    });
    return;
  }
  if (!isVisible()) return;
  setUpdatesEnabled(false);
  // Turns painting back on at whichever return is taken. Without it the early return below would
  // leave the pane frozen.
  struct TEnd {
    QWidget* Pane;
    ~TEnd() { Pane->setUpdatesEnabled(true); }
  } end{this};
  if (pFull) fSnippet->hide();
  fScrollBox->setVisible(fCurrentObject != nullptr);
  ClearGrid();
  auto formatter = Query<IMetaDataFormatter>(fCurrentObject);
  // Reached with no object, and also with one that cannot format columns. Either way the preview
  // is emptied and the grid stays without rows.
  if (!formatter) {
    fCurrentPath.clear();
    fPreview->SetPath({});
    return;
  }
  // The header column does double duty: its trimmed value is the title and also the path the
  // preview loads.
  fCurrentPath = Trim(formatter->GetFormattedString(HeaderMetaData));
  fPreviewPanel->setVisible(ShowPreview != TShowPreview::None);
  if (ShowPreview != TShowPreview::None) {
    if (pFull) fPreview->Clear();
    fPreview->SetPath(fCurrentPath);
  }

  fHeader = NewLabel(fCurrentPath, fGridHost, false, false);
  fHeader->setObjectName("DetailsPaneHeader");
  QFont font = fHeader->font();
  font.setPointSizeF(font.pointSizeF() * 1.4);
  fHeader->setFont(font);
  fHeader->setWordWrap(true);
  fHeader->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
  fGrid->addWidget(fHeader, 0, 0, 1, 2);
  const TShellColumnIdArray columns = MetaData.empty() ? DefaultMetaData() : MetaData;
  int row = 1;
  for (const TShellColumnId& column : columns) {
    std::string value = Trim(formatter->GetFormattedString(column));
    // Properties without a value take no row, so the column list may name more than an object can
    // supply. It also makes front() and back() below valid.
    if (value.empty()) continue;
    // Marks the parent as a folder: "/home/a" becomes "/home/a/", while the root "/" stays as it
    // is.
    if (column == TShellColumns::ParentFolder() && value.front() == '/' && value.back() != '/') value += '/';
    std::string caption = TMetaDataHelperEx::GetDisplayName(column);
    // Called after the default caption is filled in, so the handler can replace it or leave it.
    if (OnMetaDataDisplayName) OnMetaDataDisplayName(column, caption);
    QLabel* captionLabel = NewLabel(caption, fGridHost, true, false);
    QLabel* valueLabel = NewLabel(value, fGridHost, false, true);
    const int height = QFontMetrics(font).height();
    captionLabel->setFixedHeight(height);
    valueLabel->setFixedHeight(height);
    fGrid->addWidget(captionLabel, row, 0);
    fGrid->addWidget(valueLabel, row, 1);
    fRows.emplace_back(captionLabel, valueLabel);
    ++row;
  }
  fGrid->setRowStretch(row, 1);
}

// Shows a piece of text under the preview with the search phrase marked. An empty snippet hides
// the box, and an empty phrase shows the text without marks.
void TDetailsPane::AddSnippet(const QString& pSnippet, const QString& pSearchExpression,
                              const TSelectionOptions& pOptions) {
  if (pSnippet.isEmpty()) {
    fSnippet->hide();
    return;
  }
  fSnippet->SetText(pSnippet);
  const int lines = static_cast<int>(pSnippet.count(u'\n')) + 1;
  // One spare line is added, and the box is never lower than 40. With a line height of 16, three
  // lines give (3 + 1) * 16 = 64, while a single line would give 32 and is raised to 40.
  fSnippet->setFixedHeight(std::max(40, (lines + 1) * fontMetrics().height()));
  fSnippet->show();
  if (!pSearchExpression.isEmpty()) fSnippet->SelectString(pSearchExpression, pOptions);
}

std::string TDetailsPane::GetHeaderText() const { return fHeader ? fHeader->text().toStdString() : std::string(); }

// Reads the texts back from the labels, so it reports what is on display: captions after the
// handler, and no row for an empty value.
std::vector<std::pair<std::string, std::string>> TDetailsPane::GetRows() const {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& [caption, value] : fRows) rows.emplace_back(caption->text().toStdString(), value->text().toStdString());
  return rows;
}

} // namespace kiv
