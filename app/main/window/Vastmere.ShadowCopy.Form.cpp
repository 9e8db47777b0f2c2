/*
 * Builds a fixed-size dialog that lists the snapshots of a folder and hands the chosen one back to
 * its caller. The caller constructs the form with a snapshot provider, sets RootPath and then
 * shows it; showEvent passes the path to the label and queues the query that fills the list. The
 * list's selection switches the Compare button on and off, and both the button and a double click
 * end in CompareBtnClick, which stores the snapshot before closing. The caller reads it through
 * SelectedSnapshot() afterwards.
 */
#include "app/main/window/Vastmere.ShadowCopy.Form.h"

#include "shell/controls/Kiv.Shell.PathLabel.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "export/ui/Kiv.UI.ListView.h"
#include "app/main/window/Kiv.UI.ShadowCopyListView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

// The size grows relative to the inherited font, so the text follows the user's font setting;
// pGrow is in points, and 0 leaves the size untouched. The label belongs to pParent, which deletes
// it.
QLabel* Label(QWidget* pParent, const char* pName, const QString& pText, int pGrow, bool pBold) {
  auto* label = new QLabel(pText, pParent);
  label->setObjectName(pName);
  QFont font = label->font();
  if (pGrow) font.setPointSizeF(font.pointSizeF() + pGrow);
  font.setBold(pBold);
  label->setFont(font);
  return label;
}

} // namespace

TShadowCopyForm::TShadowCopyForm(QWidget* pOwner, Ref<TCustomShadowCopyProvider> pProvider) : TKIVForm(pOwner) {
  setObjectName("ShadowCopyForm");
  UpdateCaption("");
  setFixedSize(482, 440);
  auto* layout = new QVBoxLayout(this);
  // No margin at the sides or the top, so the header's background reaches the edges of the form;
  // the body below brings its own margins.
  layout->setContentsMargins(0, 0, 0, 8);

  auto* header = new QWidget(this);
  header->setObjectName("HeaderPanel");
  header->setAutoFillBackground(true);
  QPalette colours = header->palette();
  // A widget fills its background with the Window colour, so that role takes the Base colour used
  // behind lists and text fields. It has an effect because autoFillBackground is on.
  colours.setColor(QPalette::Window, colours.color(QPalette::Base));
  header->setPalette(colours);
  header->setFixedHeight(81);
  auto* headerRow = new QHBoxLayout(header);
  auto* icon = new QLabel(header);
  icon->setObjectName("HeaderIcon");
  icon->setFixedSize(52, 49);
  // The fallbacks nest: the camera icon of the theme, else its hard disk icon, else the program's
  // own window icon.
  QIcon picture = QIcon::fromTheme("camera-photo", QIcon::fromTheme("drive-harddisk", QApplication::windowIcon()));
  icon->setPixmap(picture.pixmap(48, 48));
  headerRow->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(Label(header, "HeaderCaption", "Compare with snapshot", 2, true));
  QLabel* description = Label(header, "HeaderDescription",
                              "Please select a snapshot from the list of available snapshots and click on \"Compare\".",
                              1, false);
  description->setWordWrap(true);
  texts->addWidget(description);
  texts->addStretch();
  headerRow->addLayout(texts, 1);
  layout->addWidget(header);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(10, 6, 10, 0);
  body->addWidget(Label(this, "CurrentRootLabel", "Currently selected root folder", 0, true));
  fPathLabel = new TKivPathLabel(this);
  fPathLabel->setObjectName("PathLabel");
  // The label has no size of its own in a layout: one line with its icon.
  fPathLabel->setFixedHeight(std::max(20, fPathLabel->fontMetrics().height() + 6));
  body->addWidget(fPathLabel);
  fList = new TShadowCopyListView(this);
  // The provider moves on to the list and the form keeps no reference. It has to be in place
  // before StartQuery runs.
  fList->SetShadowCopyProvider(std::move(pProvider));
  // With this policy Qt builds the context menu from the list's own actions, so the two addAction
  // calls below are what fills it.
  fList->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* print = new TListViewPrint(fList);
  print->setText("&Print List");
  print->SetListView(fList);
  auto* copy = new TListViewCopy(fList);
  copy->setText("&Copy list to clipboard");
  copy->SetListView(fList);
  fList->addAction(print);
  fList->addAction(copy);
  body->addWidget(fList, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  fCompare = new QPushButton("Compare", this);
  fCompare->setObjectName("CompareBtn");
  // Nothing is selected yet; the selection handler below enables the button.
  fCompare->setEnabled(false);
  fCompare->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("CancelBtn");
  buttons->addWidget(fCompare);
  buttons->addWidget(cancel);
  body->addLayout(buttons);
  layout->addLayout(body, 1);

  connect(fList, &QTreeWidget::itemSelectionChanged, this,
          [this] { fCompare->setEnabled(!fList->selectedItems().isEmpty()); });
  // A double click takes the same way as the button, so both share the check in CompareBtnClick.
  connect(fList, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (fCompare->isEnabled()) fCompare->click();
  });
  connect(fCompare, &QPushButton::clicked, this, [this] { CompareBtnClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// RootPath is read here and in StartQuery, not in the constructor, so it must be set before the
// form is shown. Showing the form again repeats the query.
void TShadowCopyForm::showEvent(QShowEvent* pEvent) {
  TKIVForm::showEvent(pEvent);
  fPathLabel->SetPath(RootPath);
  // The query starts once the form is on the screen.
  QTimer::singleShot(0, this, [this] { StartQuery(); });
}

void TShadowCopyForm::StartQuery() { fList->GetShadowCopies(RootPath); }

// The snapshot is stored before done() ends the dialog, so it is ready when the caller continues.
// Without a selected snapshot the form stays open.
void TShadowCopyForm::CompareBtnClick() {
  fSelectedSnapshot = fList->GetSelectedShadowCopy();
  if (fSelectedSnapshot) done(mrOk);
}

} // namespace kiv
