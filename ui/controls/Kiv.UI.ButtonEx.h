// A push button whose width follows its caption, icon and margins.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <QMargins>
#include <QPushButton>

namespace kiv {

enum class TImageAlignment : uint8_t { iaLeft, iaRight, iaTop, iaBottom, iaCenter };

class TButtonEx : public QPushButton {
public:
  explicit TButtonEx(QWidget* pOwner = nullptr);

  bool GetAutoSize() const { return fAutoSize; }
  // Switching it on measures again; setting the same value does nothing.
  void SetAutoSize(bool pValue);
  TAlignment GetTextAlign() const { return fTextAlign; }
  // EUnknownEnumException for a value outside the enumeration.
  void SetTextAlign(TAlignment pValue);
  TImageAlignment GetImageAlignment() const { return fImageAlignment; }
  void SetImageAlignment(TImageAlignment pValue);
  QMargins GetImageMargins() const { return fImageMargins; }
  void SetImageMargins(const QMargins& pValue);
  // The smallest width the caption may give.
  int GetMinWidth() const { return fMinWidth; }
  void SetMinWidth(int pValue);
  // The larger command-link caption.
  bool GetCommandLink() const { return fCommandLink; }
  void SetCommandLink(bool pValue);
  // The caption; measures again.
  void SetCaption(const QString& pText);
  // The button's icon; measures again.
  void SetImage(const QIcon& pIcon);

  // Width of caption, image and margins, at the widget's pixels per inch.
  int MeasureWidth() const;
  void UpdateWidth();
  QSize sizeHint() const override;

protected:
  void changeEvent(QEvent* pEvent) override;

private:
  void ApplyTextAlign();
  bool fAutoSize = true;
  TAlignment fTextAlign = TAlignment::taCenter;
  TImageAlignment fImageAlignment = TImageAlignment::iaLeft;
  QMargins fImageMargins;
  int fMinWidth = 0;
  bool fCommandLink = false;
};

} // namespace kiv
