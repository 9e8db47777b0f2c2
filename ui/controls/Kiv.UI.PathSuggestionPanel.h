// A one-line path edit with a clear button and a drop-down of suggested folders: the owner hands it
// the paths it knows, and while the user types, the folder levels of those paths in which the
// typed text occurs are offered below the edit, to pick with the mouse or the arrow keys. The
// filtering runs on a worker, at most one run at a time, bursts of typing merged into one more
// run; its result comes back through the main-thread queue.
#pragma once

#include "ui/controls/Kiv.UI.Panel.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QScrollArea;

namespace kiv {

class TKIVEdit;
class TKivSpeedButton;
class TTouchImageButton;
class TUpdateAggregator;

class TPathSuggestionPanel : public TKivRoundablePanel {
public:
  explicit TPathSuggestionPanel(QWidget* pParent = nullptr);
  ~TPathSuggestionPanel() override;

  std::vector<std::string> GetAutoCompletePaths() const;
  void SetAutoCompletePaths(std::vector<std::string> pPaths);
  QString GetText() const;
  void SetText(const QString& pText);
  TKIVEdit* Edit() const { return fEditPanel; }
  TKivSpeedButton* ClearButton() const { return fEditXButton; }
  bool ShowXButton = true;

  void ShowDropDown();
  void CloseUp();
  bool DroppedDown() const { return fSuggestionsPopup != nullptr; }
  QWidget* DropDown() const { return fSuggestionsPopup; }
  const QStringList& FilteredPaths() const { return fFilteredPaths; }
  // The suggestion buttons of the drop-down in their order; the selected one (arrow keys) or null.
  std::vector<TTouchImageButton*> SuggestionButtons() const;
  TTouchImageButton* SelectedSuggestion() const { return fSelectedSuggestedPathButton; }
  // Fires OnPathSelected with a non-empty path, then OnChange.
  void AddPath(const QString& pPath);

  std::function<void(TPathSuggestionPanel* pSender)> OnChange;
  std::function<void(const QString& pPath)> OnPathSelected;

  // The folder levels of the candidates in which pText occurs, case ignored, each once, in the
  // order first found.
  static QStringList FilterPaths(const std::vector<std::string>& pCandidates, const QString& pText);

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  struct TShared;
  void EditChanged();
  void Filtered(const QStringList& pPaths);
  void BuildButtons();
  void AdjustHeight();
  void SelectButton(int pIndex);
  void ChoosePath(const QString& pPath);

  std::shared_ptr<TShared> fShared;
  Ref<TUpdateAggregator> fEditChangeUpdateAggregator;
  QStringList fFilteredPaths;
  TKIVEdit* fEditPanel;
  TKivSpeedButton* fEditXButton;
  QPointer<TKivRoundablePanel> fSuggestionsPopup;
  QScrollArea* fSuggestionsScrollbox = nullptr;
  TRoundStackPanel* fSuggestionsStackPanel = nullptr;
  TTouchImageButton* fSelectedSuggestedPathButton = nullptr;
  bool fSuppressChangeEvents = false;
};

} // namespace kiv
