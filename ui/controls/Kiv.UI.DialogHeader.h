// The dark banners at the top of dialogs: a 90-pixel strip with the program icon left of a bold
// title and a description, and a 180-pixel banner with icon and product name centred above a
// centred title and description. The hosting dialog sets the two label texts.
#pragma once

#include "lib/core/Kiv.ProductInfo.h"

#include <QWidget>

class QLabel;

namespace kiv {

// The banner colour, the labels and the icon both frames share; a resize measures the labels
// again and a font change sets the fonts again.
class TDialogHeaderBase : public QWidget {
public:
  QLabel* HeaderTitleLabel() const { return fTitle; }
  QLabel* HeaderDescriptionLabel() const { return fDescription; }
  QWidget* HeaderImage() const { return fImage; }
  virtual void HeaderPanelResize() = 0;
  virtual void InitializeFonts() = 0;

protected:
  explicit TDialogHeaderBase(QWidget* pParent);
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;

  QLabel* fTitle;
  QLabel* fDescription;
  QWidget* fImage;
};

class TDialogHeaderFrame : public TDialogHeaderBase {
public:
  explicit TDialogHeaderFrame(QWidget* pParent = nullptr);
  // Without a description the title is centred vertically.
  void HeaderPanelResize() override;
  void InitializeFonts() override;
};

class TCenteredDialogHeaderFrame : public TDialogHeaderBase {
public:
  explicit TCenteredDialogHeaderFrame(QWidget* pParent = nullptr);
  QLabel* ProductNameLabel() const { return fProductName; }
  TAdditionalProductInfos GetAdditionalProductInfos() const { return fAdditionalProductInfos; }
  void SetAdditionalProductInfos(TAdditionalProductInfos pValue);
  // A name of the program's icons; empty keeps the program icon.
  void SetIconResourceName(const std::string& pValue);
  void InitializeFonts() override;
  void HeaderPanelResize() override;

private:
  void CenterIconRow();
  QLabel* fProductName;
  TAdditionalProductInfos fAdditionalProductInfos;
  std::string fIconResourceName;
  bool fInFontChange = false;
};

} // namespace kiv
