// Keeps the folder box above the views in step with the scan the window shows: the box lists the
// mounted volumes, the documents folder and the recently scanned folders, and selects the path of
// the shown root (never of a sub-folder, never of the root that groups several scans).
#pragma once

#include "presenters/base/Kiv.Presenter.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;

namespace kiv {

class TGlobalOptions;

class TShellComboPresenter : public TPresenter<Ref<IHierarchicalElement>> {
public:
  // Without options the program's serve.
  explicit TShellComboPresenter(QComboBox* pView, Ref<TGlobalOptions> pOptions = nullptr);
  ~TShellComboPresenter() override;

  void Dispose() override;
  Ref<IPresenterManager<Ref<IHierarchicalElement>>> GetPresenterManager() override { return nullptr; }
  void Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) override;

  // Fills the box anew: volumes, documents folder, recent folders; then the selection.
  void Populate();
  // The recently scanned folders that are not volume roots (the box lists those anyway); also
  // when the list drops down.
  void AddRecentlyScannedFolders();
  // Adds the folder when the box lacks it (ignoring a trailing delimiter), at the given place.
  void AddFolder(const std::string& pPath);
  // Adds when missing and makes it the box's current entry.
  void SelectFolder(const std::string& pPath);
  // The mounted volumes listed first; tests replace it.
  std::function<std::vector<std::string>()> Volumes;

private:
  int IndexOf(const std::string& pPath) const;
  QPointer<QComboBox> fView;
  Ref<TGlobalOptions> fOptions;
  std::weak_ptr<bool> fAlive;
};

} // namespace kiv
