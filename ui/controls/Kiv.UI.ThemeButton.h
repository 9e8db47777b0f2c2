// A panel painted as a themed button with normal, hot and pressed looks and an optional toggle
// behaviour, and the program's icon shown at exactly the widget's size.
#pragma once

#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

enum class TThemeButtonState : uint8_t { bsNormal, bsHot, bsPressed };

// What the style draws for each state.
enum class TThemeButtonElement : uint8_t { Button, ToolButton, DropDownArrow };

class TThemeButton : public QWidget {
public:
  explicit TThemeButton(QWidget* pOwner = nullptr);

  TThemeButtonState GetState() const { return fState; }
  // Only stores it; the next repaint shows it.
  void SetState(TThemeButtonState pState) { fState = pState; }
  bool GetIsToggleButton() const { return fIsToggleButton; }
  void SetIsToggleButton(bool pValue) { fIsToggleButton = pValue; }
  TThemeButtonElement GetElement() const { return fElement; }
  void SetElement(TThemeButtonElement pElement);
  // Draws with the desktop's style rather than the program's.
  bool GetUseSystemStyle() const { return fUseSystemStyle; }
  void SetUseSystemStyle(bool pValue);

  // A toggle button clicks on every press; others on a release over the button.
  std::function<void()> OnClick;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;

private:
  TThemeButtonState fState = TThemeButtonState::bsNormal;
  TThemeButtonElement fElement = TThemeButtonElement::Button;
  bool fIsToggleButton = false;
  bool fUseSystemStyle = false;
};

// Shows an icon of the program (its main icon for "MAINICON") drawn at the widget's own size, so
// a 32-pixel widget gets a 32-pixel picture rather than a stretched smaller one.
class TProductIcon : public QLabel {
public:
  explicit TProductIcon(QWidget* pOwner = nullptr);

  std::string GetResourceName() const { return fResourceName; }
  void SetResourceName(const std::string& pName);
  // A name without a picture leaves the picture as it was.
  void LoadIcon();

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  std::string fResourceName = "MAINICON";
};

} // namespace kiv
