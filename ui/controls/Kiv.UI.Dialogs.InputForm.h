// The form of the input prompts: numbered controls stacked from the top, each below the one
// before (controls that shared a row keep sharing it), and the button row at the bottom.
#pragma once

#include "ui/controls/Kiv.UI.Form.h"

#include <QEvent>
#include <QObject>

#include <functional>
#include <vector>

class QPushButton;

namespace kiv {

class TInputForm : public TKIVForm {
public:
  TInputForm();
  // The form font's character height in pixels.
  int H = 12;
  std::vector<QWidget*> Numbered;
  QWidget* ButtonPanel = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  // Escape does not close the form.
  bool NoEscape = false;

  void Restack();
  void GrowClientHeight(int pDelta);
  void reject() override;

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;

private:
  void ArrangeButtons();
  bool Closing = false;
};

// Calls pOnResize after each resize of the watched widget.
class TResizeHandler : public QObject {
public:
  TResizeHandler(QObject* pOwner, std::function<void()> pOnResize) : QObject(pOwner), fOnResize(std::move(pOnResize)) {}

protected:
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Resize && fOnResize) fOnResize();
    return false;
  }

private:
  std::function<void()> fOnResize;
};

} // namespace kiv
