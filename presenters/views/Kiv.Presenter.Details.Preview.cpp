/*
 * Shows a folder's contents in a small popup list that does not take the focus. The first Show
 * builds window, list and presenter; later calls reuse them, fill and sort the list, and show the
 * window in a deferred call. An event filter on the list starts the closing when the mouse leaves,
 * unless a click has pinned the preview. That path and the window closing itself both end in
 * Dispose, after which the next Show builds everything anew.
 */
#include "presenters/views/Kiv.Presenter.Details.Preview.h"

#include "lib/core/Kiv.MainThread.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include <QPushButton>

#include "ui/controls/Kiv.UI.PageControl.h"
#include "ui/controls/Kiv.UI.PopupForms.h"
#include "presenters/views/Kiv.ViewModel.Details.h"

#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kiv {

namespace {
using V = TViewType;
TShellColumnId PreviewVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
} // namespace

TPresenterID TFolderContentPreviewPresenter::PreviewPresenterID() {
  // The presenter id table's 26th entry belongs to this list.
  return TPresenterIDHelper::KnownIDs().at(25);
}

// A click into the list keeps the preview open; leaving the list may close it.
class TFolderContentPreviewForm::TEvents : public QObject {
public:
  explicit TEvents(TFolderContentPreviewForm& pOwner) : fOwner(pOwner) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::MouseButtonPress) fOwner.fAutoCloseOnMouseLeave = false;
    if (pEvent->type() == QEvent::Leave) {
      // MouseLeft may call Dispose, which deletes this filter, so it must not run inside
      // eventFilter. The reference keeps the owner alive until the timer fires.
      Ref<TFolderContentPreviewForm> self(&fOwner);
      QTimer::singleShot(0, [self] { self->MouseLeft(); });
    }
    return false;
  }

private:
  TFolderContentPreviewForm& fOwner;
};

TFolderContentPreviewForm::~TFolderContentPreviewForm() {
  if (fForm) delete fForm.data();
}

QWidget* TFolderContentPreviewForm::Form() const { return fForm.data(); }

bool TFolderContentPreviewForm::IsShowing() const { return fForm && fForm->isVisible(); }

void TFolderContentPreviewForm::CreateForm(const Ref<IPresenterManager<Ref<IHierarchicalElement>>>& pPresenterManager) {
  auto* form = new TKivAutoHideForm();
  form->setObjectName("FolderContentPreview");
  form->setAttribute(Qt::WA_ShowWithoutActivating);
  form->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  form->setContentsMargins(0, 0, 0, 0);
  form->resize(ScaleByPPI(form, 260), ScaleByPPI(form, 200));
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new TVirtualStringTreeEx(form);
  list->setObjectName("FolderContentPreviewList");
  list->setFrameShape(QFrame::Box);
  layout->addWidget(list);
  // The grip stays above the list in the lower right corner.
  auto* grip = new TResizerGrip(form);
  grip->raise();
  fForm = form;
  // A click in an earlier window may have cleared this.
  fAutoCloseOnMouseLeave = true;
  Ref<TFolderContentPreviewForm> self(this);
  // Dispose clears this very handler, so the work waits until the handler has returned.
  form->OnClose = [self](TCloseAction&) {
    // The window closed itself (focus elsewhere, Escape): the preview goes with it.
    QTimer::singleShot(0, [self] {
      self->Dispose();
      if (self->OnClosed) self->OnClosed();
    });
  };
  fEvents = std::make_unique<TEvents>(*this);
  // Presses on rows arrive at the viewport and not at the list widget, so both are watched.
  list->viewport()->installEventFilter(fEvents.get());
  list->installEventFilter(fEvents.get());
  fPresenter = Make<TFolderContentPreviewPresenter>(pPresenterManager, TFolderContentPreviewPresenter::PreviewPresenterID(),
                                                    list, Make<TDetailsViewModelProvider>());
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  const bool allocated = options && options->GetDefaultViewTypeForPercent() == PreviewVT(V::vt_Allocated);
  // Without an options instance the plain size is used. Show sorts by this second column.
  const V sizeColumn = allocated ? V::vt_Allocated : V::vt_Size;
  fPresenter->SetColumns({{PreviewVT(V::vt_Name), TViewTypeHelper::GetDisplayName(V::vt_Name), ScaleByPPI(form, 160)},
                          {PreviewVT(sizeColumn), TViewTypeHelper::GetDisplayName(sizeColumn), ScaleByPPI(form, 80), true}});
}

void TFolderContentPreviewForm::Show(QPoint pPosition, const Ref<IHierarchicalElement>& pFolder,
                                     const Ref<IPresenterManager<Ref<IHierarchicalElement>>>& pPresenterManager) {
  fFolder = pFolder;
  if (!fForm || !fPresenter) CreateForm(pPresenterManager);
  fPresenter->Update(pFolder, TUpdateLevel::ualFull);
  // The list has been updated by now, but for a null folder or one being removed the window is
  // neither moved nor shown.
  if (!pFolder || pFolder->GetFolderState().Contains(TFolderState::fsRemoving)) return;
  fPresenter->SortBy(fPresenter->GetColumns().at(1).Column);
  fForm->move(pPosition);
  QPointer<TKivAutoHideForm> form = fForm;
  ExecuteLater(form, [form] {
    if (form) form->show();
  });
}

void TFolderContentPreviewForm::MouseLeft() {
  if (!fForm || !fForm->isVisible() || !fAutoCloseOnMouseLeave) return;
  // The outer two pixels count as outside. Moving from the list onto the grip stays inside and
  // keeps the preview open.
  const QRect inside = fForm->rect().adjusted(2, 2, -2, -2);
  if (!inside.contains(fForm->mapFromGlobal(QCursor::pos()))) Dispose();
}

void TFolderContentPreviewForm::Dispose() {
  // The presenter goes first, while its list still exists. Taking it out of the field beforehand
  // makes a repeated call find nothing to do.
  if (Ref<TFolderContentPreviewPresenter> presenter = std::exchange(fPresenter, nullptr)) presenter->Dispose();
  fEvents.reset();
  if (QPointer<TKivAutoHideForm> form = fForm) {
    fForm = nullptr;
    // This also drops the handler's reference to this object, so callers need one of their own for
    // the rest of the method.
    form->OnClose = nullptr;
    form->hide();
    // The hidden window lives on for 300 ms; as the timer's context, it cancels the call if it is
    // destroyed sooner.
    QTimer::singleShot(300, form, [form] {
      if (form) form->deleteLater();
    });
  }
  fFolder = nullptr;
}

} // namespace kiv
