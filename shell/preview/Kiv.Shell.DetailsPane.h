// The side pane beside the views: a preview of the current object, an optional snippet with the
// search hits marked, and below a splitter the object's properties, a large header with its path
// and one caption/value row per column that has a value. Main thread only; Reload from another
// thread is queued to it.
#pragma once

#include "shell/preview/KivFilePreview.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QScrollArea;
class QSplitter;

namespace kiv {

enum class TShowPreview : uint8_t { None, Thumbnail, Preview };

using TMetaDataDisplayName = std::function<void(const TShellColumnId& pColumn, std::string& pCaption)>;

class TDetailsPane : public QWidget {
public:
  explicit TDetailsPane(QWidget* pParent = nullptr);
  ~TDetailsPane() override;

  TKivFilePreview* Preview() const noexcept { return fPreview; }
  THighlightableRichEdit* Snippet() const noexcept { return fSnippet; }

  // An object that formats column values (an element of a scan); the same reference does nothing.
  void SetCurrentObject(Ref<IInterface> pObject);
  Ref<IInterface> GetCurrentObject() const { return fCurrentObject; }
  const std::string& GetPath() const noexcept { return fCurrentPath; }
  // Full: the preview reads the object again; otherwise only the properties are rebuilt.
  void Reload(bool pFull);
  // An empty snippet hides the box; otherwise it shows with the search expression marked.
  void AddSnippet(const QString& pSnippet, const QString& pSearchExpression, const TSelectionOptions& pOptions);

  TShellColumnId HeaderMetaData;
  // Empty: the default columns.
  TShellColumnIdArray MetaData;
  TMetaDataDisplayName OnMetaDataDisplayName;
  TShowPreview ShowPreview = TShowPreview::Preview;
  bool SupportsURLPreview = false;
  // Forwarded from the preview, unless ShowPreview is Thumbnail.
  std::function<void(TKivFilePreview& pSender, TKivFilePreviewLoadPreviewEventArgs& pArgs)> OnLoadPreview;

  static TShellColumnIdArray DefaultMetaData();
  // What the header and the rows show now, for the window's readers and tests.
  std::string GetHeaderText() const;
  std::vector<std::pair<std::string, std::string>> GetRows() const;

protected:
  void showEvent(QShowEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

private:
  void ClearGrid();

  Ref<IInterface> fCurrentObject;
  std::string fCurrentPath;
  QSplitter* fSplitter = nullptr;
  QWidget* fPreviewPanel = nullptr;
  TKivFilePreview* fPreview = nullptr;
  THighlightableRichEdit* fSnippet = nullptr;
  QScrollArea* fScrollBox = nullptr;
  QWidget* fGridHost = nullptr;
  QGridLayout* fGrid = nullptr;
  QLabel* fHeader = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> fRows;
  std::shared_ptr<TDetailsPane*> fAlive;
  // The properties take 30 % of the first height the pane gets; afterwards the user's split holds.
  bool fSplitPlaced = false;
};

} // namespace kiv
