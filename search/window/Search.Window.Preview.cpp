#include "search/window/Search.Window.Preview.h"

#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.Localization.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "options/Search.Options.Window.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Presenter.Duplicates.h"
#include "search/window/Search.Window.h"

#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

QString PreviewTr(const char* pText) { return QString::fromStdString(TLocalization::Translate(pText)); }

constexpr int cDefaultWidth = 185;
constexpr int cPagesMinimum = 200;
constexpr int cLeastWidth = 30;

} // namespace

TSearchWindowPreview::TSearchWindowPreview(TSearchForm& pForm, QWidget* pPages) : QObject(&pForm), fForm(pForm) {
  fSplitter = new QSplitter(Qt::Horizontal, &pForm);
  fSplitter->setObjectName("RightSplitter");
  fSplitter->setChildrenCollapsible(false);
  // The pages' bars ask for more room than the pane leaves them; their lists can do with less.
  pPages->setMinimumWidth(TControlHelper::ScaleValue(pPages, cPagesMinimum));
  fSplitter->addWidget(pPages);
  fPanel = new QWidget(fSplitter);
  fPanel->setObjectName("PreviewPanel");
  auto* layout = new QVBoxLayout(fPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  fPane = new TDetailsPane(fPanel);
  fPane->setObjectName("Preview");
  layout->addWidget(fPane);
  fSplitter->addWidget(fPanel);
  fSplitter->setStretchFactor(0, 1);
  fSplitter->setStretchFactor(1, 0);
  fPanel->resize(TControlHelper::ScaleValue(fPanel, cDefaultWidth), fPanel->height());
  fPanel->hide();
  fToggle = TToggleControlAction::Attach(fPanel, "TogglePreviewPaneAction", PreviewTr("&Preview pane"),
                                         PreviewTr("Show or hide the preview and the properties of the selected file."),
                                         &pForm, false, true, [] {
                                           // The window's own options, never the product's.
                                           return static_cast<TKivGlobalOptions*>(SearchWindowGlobalOptions().Get());
                                         });
  pForm.addAction(fToggle);
  fToggle->OnAfterToggle = [this](TToggleControlAction&) {
    // The splitter places a pane that comes back once it has seen it shown.
    QTimer::singleShot(0, this, [this] { LimitWidth(); });
    ShowSelection();
  };
}

TSearchWindowPreview::~TSearchWindowPreview() = default;

QWidget* TSearchWindowPreview::Widget() const { return fSplitter; }
QWidget* TSearchWindowPreview::Panel() const { return fPanel; }
TDetailsPane* TSearchWindowPreview::Pane() const { return fPane; }

bool TSearchWindowPreview::IsShown() const { return fPanel && fPanel->isVisibleTo(&fForm); }

void TSearchWindowPreview::CreatePresenter(const Ref<IPresenterManager<Ref<IHierarchicalObject>>>& pManager,
                                           TGetExpressionMethod pExpression) {
  fPresenter = Make<TKivPreviewPresenter<Ref<IHierarchicalObject>>>(fPane, pManager, PreviewPresenterID, std::move(pExpression));
  pManager->RegisterPresenter(PreviewPresenterID, Ref<IPresenter<Ref<IHierarchicalObject>>>(fPresenter), true);
  // Marking is on in this window, unless the options turn it off.
  fPresenter->SetHighlightingMode(THighlight::hlDefault);
  fPresenter->Update(nullptr, TUpdateLevel::ualConfigChanged);
  ShowSelection();
}

void TSearchWindowPreview::ShowSelection() {
  if (!fPresenter) return;
  if (!IsShown()) return fPresenter->Update(nullptr, TUpdateLevel::ualFull);
  if (TKivBaseSearchListPresenter* list = fForm.ShownList()) list->UpdatePreview();
}

void TSearchWindowPreview::LimitWidth() {
  if (!IsShown()) return;
  QList<int> sizes = fSplitter->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  // A pane stored while it was squeezed to nothing comes back at its first width.
  const int least = std::min(total / 2, TControlHelper::ScaleValue(fSplitter, sizes[1] < cLeastWidth ? cDefaultWidth : cLeastWidth));
  const int most = std::max(least, total - TControlHelper::ScaleValue(fSplitter, cPagesMinimum));
  const int width = std::clamp(sizes[1], least, most);
  // Through the toggle, which keeps the width for the next time.
  if (width != sizes[1]) fToggle->SetControlWidth(TControlHelper::UnscaleValue(fPanel, width));
}

} // namespace kiv
