// The content preview of a folder: a small borderless window under the mouse that lists the
// folder's sub-folders and files with their sizes, opened by the directory tree's hover hint. It
// closes when the mouse leaves it, unless the user clicked into it, and when the user turns to
// another window. Closing hides it at once; its widgets go 300 ms later. Main thread only.
#pragma once

#include "presenters/views/Kiv.Presenter.Details.h"

#include <QPoint>
#include <QPointer>

class QWidget;

namespace kiv {

class TKivAutoHideForm;

class IFolderContentPreviewForm : public virtual IInterface {
public:
  // Shows the content of pFolder with its top-left corner at the screen point.
  virtual void Show(QPoint pPosition, const Ref<IHierarchicalElement>& pFolder,
                    const Ref<IPresenterManager<Ref<IHierarchicalElement>>>& pPresenterManager) = 0;
};

// The list inside the preview: the details list of one folder, without progress windows.
class TFolderContentPreviewPresenter : public TKivDetailsListPresenter {
public:
  using TKivDetailsListPresenter::TKivDetailsListPresenter;
  // The presenter id of the preview's list.
  static TPresenterID PreviewPresenterID();
};

class TFolderContentPreviewForm : public TDisposableObject, public virtual IFolderContentPreviewForm {
public:
  TFolderContentPreviewForm() = default;
  ~TFolderContentPreviewForm() override;

  void Show(QPoint pPosition, const Ref<IHierarchicalElement>& pFolder,
            const Ref<IPresenterManager<Ref<IHierarchicalElement>>>& pPresenterManager) override;
  // Hides the window at once and lets its widgets go 300 ms later; a later Show makes new ones.
  void Dispose() override;

  // The window while it exists (also while it waits to be shown), and what it lists.
  QWidget* Form() const;
  bool IsShowing() const;
  Ref<TFolderContentPreviewPresenter> GetPresenter() const { return fPresenter; }
  Ref<IHierarchicalElement> GetFolder() const { return fFolder; }
  bool GetAutoCloseOnMouseLeave() const noexcept { return fAutoCloseOnMouseLeave; }
  // Told when the window has closed itself (the owner lets go of it).
  std::function<void()> OnClosed;

private:
  void CreateForm(const Ref<IPresenterManager<Ref<IHierarchicalElement>>>& pPresenterManager);
  void MouseLeft();

  QPointer<TKivAutoHideForm> fForm;
  Ref<TFolderContentPreviewPresenter> fPresenter;
  Ref<IHierarchicalElement> fFolder;
  bool fAutoCloseOnMouseLeave = true;
  class TEvents;
  std::unique_ptr<QObject> fEvents;
};

} // namespace kiv
