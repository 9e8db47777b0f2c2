// The search box: a one-line edit with a button on the right that shows a magnifying glass while
// it is empty and a clear glyph while it holds text, and an optional button on the left. It asks
// for a search after a short pause in typing (or on Enter when quick search is off) and for a
// reset on the clear button or Escape. The glyphs are drawn from a symbol font at the box's size.
#pragma once

#include "ui/controls/Kiv.UI.ImageControls.h"

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;

namespace kiv {

enum class TKivSearchEditButtonType : uint8_t { Search, Cancel, CancelHot, CancelPressed, LeftButton };

struct TKivSearchEditIconEventArgs {
  int32_t ImageListIndex = -1;
  char16_t FontGlyph = 0;
  bool Empty = false;
};

class TKivSearchEdit;
using TOnInvokeSearch = std::function<void(TKivSearchEdit* Sender, const std::string& Query)>;
using TOnPaintButtonEvent =
    std::function<void(TKivSearchEdit* sender, TKivSearchEditButtonType pButton, TKivSearchEditIconEventArgs& pEventArgs)>;

// The typing pause: one timer that is started again with each keystroke. A seam for tests.
class IKivSearchEditTimer {
public:
  virtual ~IKivSearchEditTimer() = default;
  virtual void Start(uint32_t pMilliseconds, std::function<void()> pOnTimer) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

// The symbol font of the glyphs and the default glyphs in it.
std::string GetSymbolFontName();
char16_t GetDefaultButtonGlyph(TKivSearchEditButtonType pButton);

class TKivSearchEdit : public QLineEdit {
public:
  explicit TKivSearchEdit(QWidget* pParent = nullptr);
  ~TKivSearchEdit() override;

  static const char* Version();

  bool QuickSearch() const { return fQuickSearch; }
  void SetQuickSearch(bool pValue) { fQuickSearch = pValue; }
  uint32_t QuickSearchDelay() const { return fQuickSearchDelay; }
  void SetQuickSearchDelay(uint32_t pValue) { fQuickSearchDelay = pValue; }
  bool ShowButton() const;
  void SetShowButton(bool pValue);
  bool ShowLeftButton() const;
  void SetShowLeftButton(bool pValue);

  TOnInvokeSearch OnInvokeSearch;
  std::function<void(TKivSearchEdit* Sender)> OnReset;
  std::function<char16_t()> GetButtonSymbolFunction;
  std::function<char16_t()> GetButtonClearSymbolFunction;
  TOnPaintButtonEvent OnGetButtonIcon;
  std::function<void(TKivSearchEdit* Sender)> OnLeftButtonClick;

  void SetTimer(std::unique_ptr<IKivSearchEditTimer> pTimer);
  void BeginUpdating() { fUpdating = true; }
  void EndUpdating() { fUpdating = false; }
  // The clear button and Escape: asks the owner to reset when there is text.
  void ResetSearch();
  // Builds the button images anew.
  void Repaint();

  // The box's own images; images placed here before it is first shown are the owner's and used
  // as they are.
  TKivPixmapList& Images() { return fImages; }
  // The image index each button shows now (-1: none).
  int RightButtonImageIndex() const { return fRightImageIndex; }
  int LeftButtonImageIndex() const { return fLeftButtonIndex; }
  int ImageIndexOf(TKivSearchEditButtonType pButton) const;
  QAction* RightButton() const { return fRightButton; }
  QAction* LeftButton() const { return fLeftButton; }

protected:
  virtual void TextChanged();
  virtual char16_t GetButtonSymbol();
  virtual char16_t GetButtonClearSymbol();
  virtual void DoInvokeSearch(const std::string& pQuery);
  virtual void DoReset();
  virtual TKivSearchEditIconEventArgs GetButtonIcon(TKivSearchEditButtonType pButton);

  void keyPressEvent(QKeyEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  void UpdateButtonImages();
  int BuildButtonImage(TKivSearchEditButtonType pButton, int pSize, char16_t pDefaultGlyph);
  void ShowImages();

  int fMagnifyingGlassImageIndex = -1;
  int fRevealImageIndex = -1;
  int fRevealImageIndexHot = -1;
  int fRevealImageIndexPressed = -1;
  int fLeftButtonIndex = -1;
  int fRightImageIndex = -1;
  bool fQuickSearch = true;
  bool fUpdating = false;
  bool fFullRepaint = true;
  bool fShown = false;
  uint32_t fQuickSearchDelay = 250;
  bool fImagesAssigned = false;
  TKivPixmapList fImages;
  QAction* fRightButton = nullptr;
  QAction* fLeftButton = nullptr;
  std::unique_ptr<IKivSearchEditTimer> fTimer;
};

} // namespace kiv
