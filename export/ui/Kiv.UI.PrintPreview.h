// The print-preview window and its logic: the pages of a report as images, navigation, zoom,
// deleting pages, and the mapping of what is left back to the report's own page numbers so that
// printing leaves the deleted pages out.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;

namespace kiv {

struct TPageInfo {
  int32_t Current = 0;
  int32_t Total = 0;
  static TPageInfo Create(int32_t pCurrent, int32_t pTotal) { return {pCurrent, pTotal}; }
};

class TPrintPreviewPresenter {
public:
  static constexpr int32_t MinZoom = 30;
  static constexpr int32_t MaxZoom = 200;
  static constexpr int32_t OpenEnd = 2147483647;

  explicit TPrintPreviewPresenter(std::function<void(TPageInfo)> pPageCallBack);

  // ---- navigation over preview pages, from 1
  void Next();
  void Previous();
  // An invalid page leaves the current one and tells the page callback.
  void Navigate(int32_t pPos);
  bool HasNext() const { return fCurrent < PageCount(); }
  bool HasPrevious() const { return fCurrent > 1; }
  bool CanNavigate(int32_t pPos) const { return pPos >= 1 && pPos <= PageCount(); }
  int32_t CurrentPage() const { return fCurrent; }
  int32_t PageCount() const { return static_cast<int32_t>(fPages.size()); }
  const QImage* CurrentImage() const;
  const std::vector<QImage>& Pages() const { return fPages; }

  // ---- printing: with the dialog the user chooses the preview pages, else all of them.
  bool Print(bool pShowPrintDialog, bool pFirstPageOnly);
  // Prints preview pages pFrom to pTo (OpenEnd: to the last).
  void PrintRange(int32_t pFrom, int32_t pTo);

  // ---- zoom in per cent; -1 is the whole page (zoom to fit).
  int32_t GetZoom() const { return fZoom; }
  void SetZoom(int32_t pValue);
  int32_t GetMaxZoom() const { return MaxZoom; }
  int32_t GetMinZoom() const { return MinZoom; }

  // -1 deletes the current page; its report page is remembered as skipped.
  void DeletePage(int32_t pPageIndex);
  void AddPage(QImage pPage);
  // All pages made anew by the preview callback; deleted pages come back.
  void Update();
  // Report page numbers the user deleted, ascending.
  std::vector<int32_t> GetSkippedPages() const { return fSkippedPages; }
  // The report pages of the chosen preview range.
  int32_t GetFromPage() const { return ToOriginalPage(fFromPage); }
  int32_t GetToPage() const { return ToOriginalPage(fToPage); }
  int32_t ToOriginalPage(int32_t pPage) const;

  std::function<void()> OnPreview;
  std::function<void()> OnPrint;
  // Told whenever the pages or the zoom change, for the view to repaint.
  std::function<void()> OnChanged;

private:
  void Changed();

  std::function<void(TPageInfo)> fPageCallBack;
  std::vector<QImage> fPages;
  int32_t fCurrent = 0;
  int32_t fZoom = -1;
  int32_t fFromPage = 1;
  int32_t fToPage = OpenEnd;
  std::vector<int32_t> fSkippedPages;
};

// The window: tool bar, thumbnails, the current page, page number entry and a status line.
// Showing it makes the pages.
class TKIVPrintPreview : public QDialog {
public:
  explicit TKIVPrintPreview(QWidget* pParent = nullptr);
  ~TKIVPrintPreview() override;

  TPrintPreviewPresenter& Presenter();
  void SetOnPreview(std::function<void()> pHandler);
  void SetOnPrint(std::function<void()> pHandler);
  void SetOnPageSetup(std::function<void()> pHandler);
  // Shown behind the separator; none hides it.
  void SetCustomAction(QAction* pAction);
  void UpdatePages();

protected:
  void showEvent(QShowEvent* pEvent) override;
  void hideEvent(QHideEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
