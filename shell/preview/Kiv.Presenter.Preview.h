// The presenter of the preview pane: the lists hand it their selected item (under the preview
// presenter id), it chooses the properties the details pane lists for the item's type, shows the
// item, and marks the hits of the content conditions of the active search in the preview (or, when
// the preview shows none, in a snippet of the file's text). Main thread, but UpdateStatus.
#pragma once

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"
#include "shell/preview/Kiv.Shell.DetailsPane.h"

#include <QPointer>

#include <atomic>

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class IExpression;

// One file-content condition of a search expression.
struct TContentSearch {
  std::string SearchPhrase;
  bool WholeWord = false;
  bool CaseSensitive = false;
  bool RegEx = false;
};

using TGetExpressionMethod = std::function<Ref<IExpression>()>;

template <class T>
class TKivPreviewPresenter : public TRaziRovorAzidodovirPresenter<T>, public virtual IObjectPresenterSource {
public:
  TKivPreviewPresenter(TDetailsPane* pPreviewPanel, Ref<IPresenterManager<T>> pPresenterManager,
                       const TPresenterID& pPresenterID, TGetExpressionMethod pOnGetActiveExpression);
  ~TKivPreviewPresenter() override;

  void Dispose() override;
  void Update(const T& pElement, TUpdateLevel pLevel) override;
  void UpdateStatus(TUpdateLevel pLevel) override;
  bool ReactsOnElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;

  // The entries of the top files are objects outside the tree: they arrive through this one.
  Ref<IPresenter<Ref<IHierarchicalObject>>> GetObjectPresenter() override { return fObjectPresenter; }
  Ref<IHierarchicalObject> GetShownObject() const { return fShown; }

  void SetHighlightingMode(THighlight pMode);
  THighlight GetHighlightingMode() const noexcept { return fHighLightingMode; }
  std::vector<TContentSearch> GetFileContentFilterValue();
  void HighlightMatches();

  // The columns the pane lists for a file of this name (no name: an object that is no file).
  static TShellColumnIdArray MetaDataFor(const std::string& pName, bool pIsFile);

private:
  void Show(const Ref<IHierarchicalObject>& pObject, bool pSame);
  void ShowObject(const Ref<IHierarchicalObject>& pObject);
  void PreviewLoaded();

  Ref<IHierarchicalObject> fShown;
  Ref<IPresenter<Ref<IHierarchicalObject>>> fObjectPresenter;
  QPointer<TDetailsPane> fPreviewPanel;
  THighlight fHighLightingMode = THighlight::hlNone;
  TGetExpressionMethod fOnGetActiveExpression;
  CancellationToken fCancellationToken;
  bool fHighlightOnLoad = false;
  std::shared_ptr<TKivPreviewPresenter*> fAlive;
  // The pane is the main thread's: the owner disposes the presenter there, and a last release on a
  // worker (a delayed update holding it) must not touch the pane again.
  std::atomic<bool> fDisposed{false};
};

extern template class TKivPreviewPresenter<Ref<IHierarchicalElement>>;
extern template class TKivPreviewPresenter<Ref<IHierarchicalObject>>;

} // namespace kiv
