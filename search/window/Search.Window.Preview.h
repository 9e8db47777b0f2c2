// The search window's preview pane right of its result pages: the details pane with the preview
// of the selected result, where the hits of the current search's content conditions are marked
// and scrolled to. "TogglePreviewPaneAction" shows and hides it (its visibility and width are
// kept in the options); the lists hand it their selection. Main thread only.
#pragma once

#include "shell/preview/Kiv.Presenter.Preview.h"

#include <QObject>

class QSplitter;

namespace kiv {

class TSearchForm;
class TToggleControlAction;

class TSearchWindowPreview : public QObject {
public:
  // Puts pPages and the pane side by side; the window places Widget() where the pages were.
  TSearchWindowPreview(TSearchForm& pForm, QWidget* pPages);
  ~TSearchWindowPreview() override;

  QWidget* Widget() const;
  // The presenter, registered with the window's manager under the preview's id; pExpression
  // names the search whose content conditions are marked.
  void CreatePresenter(const Ref<IPresenterManager<Ref<IHierarchicalObject>>>& pManager, TGetExpressionMethod pExpression);
  // The pane's panel ("PreviewPanel") and the details pane in it ("Preview").
  QWidget* Panel() const;
  TDetailsPane* Pane() const;
  TKivPreviewPresenter<Ref<IHierarchicalObject>>* Presenter() const { return fPresenter.Get(); }
  TToggleControlAction* ToggleAction() const { return fToggle; }
  bool IsShown() const;
  // The shown page's list hands its selection on (as after a click), or nothing while hidden.
  void ShowSelection();

private:
  // The pane never takes more than leaves the pages 200 pixels.
  void LimitWidth();

  TSearchForm& fForm;
  QSplitter* fSplitter = nullptr;
  QWidget* fPanel = nullptr;
  TDetailsPane* fPane = nullptr;
  TToggleControlAction* fToggle = nullptr;
  Ref<TKivPreviewPresenter<Ref<IHierarchicalObject>>> fPresenter;
};

} // namespace kiv
