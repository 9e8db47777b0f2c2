// The dark banners at the top of dialogs: a 90-pixel strip with the program icon left of a bold
// title and a description, and a 180-pixel banner with icon and product name centred above a
// centred title and description. The hosting dialog sets the two label texts.
#pragma once

#include "Kiv.ProductInfo.h"

#include <QWidget>

class QLabel;

namespace kiv {

class TDialogHeaderFrame : public QWidget {
public:
  explicit TDialogHeaderFrame(QWidget* pParent = nullptr);
  QLabel* HeaderTitleLabel() const { return fTitle; }
  QLabel* HeaderDescriptionLabel() const { return fDescription; }
  QWidget* HeaderImage() const { return fImage; }
  // Measures the labels again; without a description the title is centred vertically.
  void HeaderPanelResize();

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;

private:
  void InitializeFonts();
  QLabel* fTitle;
  QLabel* fDescription;
  QWidget* fImage;
};

class TCenteredDialogHeaderFrame : public QWidget {
public:
  explicit TCenteredDialogHeaderFrame(QWidget* pParent = nullptr);
  QLabel* HeaderTitleLabel() const { return fTitle; }
  QLabel* HeaderDescriptionLabel() const { return fDescription; }
  QLabel* ProductNameLabel() const { return fProductName; }
  QWidget* HeaderImage() const { return fImage; }
  TAdditionalProductInfos GetAdditionalProductInfos() const { return fAdditionalProductInfos; }
  void SetAdditionalProductInfos(TAdditionalProductInfos pValue);
  // A name of the program's icons; empty keeps the program icon.
  void SetIconResourceName(const std::string& pValue);
  void InitializeFonts();
  void HeaderPanelResize();

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;

private:
  void CenterIconRow();
  QLabel* fTitle;
  QLabel* fDescription;
  QLabel* fProductName;
  QWidget* fImage;
  TAdditionalProductInfos fAdditionalProductInfos;
  std::string fIconResourceName;
  bool fInFontChange = false;
};

} // namespace kiv
