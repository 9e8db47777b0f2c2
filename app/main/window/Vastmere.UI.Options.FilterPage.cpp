/*
 * Builds the controls for the scan filter inside a given page body and moves their values from and
 * to the options. The constructor creates the widgets as children of the body, Read fills them,
 * and Store writes them back, so the body must outlive this object's use.
 */
#include "app/main/window/Vastmere.UI.Options.FilterPage.h"

#include "ui/frames/expressions/Kiv.UI.ExpressionBuilder.h"
#include "options/Vastmere.Options.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace kiv {

TScanFilterPage::TScanFilterPage(QWidget* pBody) {
  auto* layout = static_cast<QVBoxLayout*>(pBody->layout());
  fBuilder = new TExpressionBuilder(pBody);
  fBuilder->setObjectName("ExpressionBuilder");
  fBuilder->SetCaption("Files and folders to include in scans (all others are excluded)");
  fBuilder->SetAvailableExpressions(TAvailableExpressions::Some);
  fBuilder->setMinimumHeight(360);
  // The stretch factor gives spare height to the builder; the group below keeps its own.
  layout->addWidget(fBuilder, 1);
  auto* additional = new QGroupBox("Additional Filter Settings", pBody);
  additional->setObjectName("AdditionalFilterSettingsGroupBox");
  new QVBoxLayout(additional);
  fHideEmptyFolders = new QCheckBox("&Hide empty folders", additional);
  fHideEmptyFolders->setObjectName("HideEmptyFoldersCheckBox");
  additional->layout()->addWidget(fHideEmptyFolders);
  layout->addWidget(additional);
}

void TScanFilterPage::Read(TGlobalOptions& pOptions) {
  fBuilder->SetExpressionTree(pOptions.GetExpression());
  fHideEmptyFolders->setChecked(pOptions.GetHideEmptyFolders());
}

void TScanFilterPage::Store(TGlobalOptions& pOptions) {
  Ref<IExpression> tree = fBuilder->GetExpressionTree();
  // A builder without a tree stores a new And expression, so the option is not set to null.
  pOptions.SetExpression(tree ? tree : Ref<IExpression>(Make<TExpressionAnd>().Get()));
  pOptions.SetHideEmptyFolders(fHideEmptyFolders->isChecked());
}

} // namespace kiv
