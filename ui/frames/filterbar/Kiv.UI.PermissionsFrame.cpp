/*
 * Builds the controls of a permission condition and converts between them and a
 * TPermissionSetting. Both views share one list of check boxes, fBoxes, whose entries carry the
 * bit of their right and the view they belong to; fAdvancedMode picks the view that Value reads.
 * User input goes through ChangePerformed, which calls OnChange, while SetValue fills the controls
 * without calling it. Bits of a given setting that the shown view can't display are held in
 * fKeptRights, and Value adds them back until the user changes something other than the account.
 */
#include "ui/frames/filterbar/Kiv.UI.PermissionsFrame.h"

#include "lib/io/Kiv.Network.h"

#include "sources/directory/Kiv.Enumerators.ActiveDirectory.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.ComboBox.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

QString Tr(const char* pText) { return QString::fromStdString(LoadResString(pText)); }

// A bordered panel with its caption and a column of choices.
TKivRoundablePanel* MakeGroup(QWidget* pParent, QVBoxLayout* pFrameLayout, const char* pName, const char* pCaption,
                              QBoxLayout*& pContent, bool pColumns) {
  auto* panel = new TKivRoundablePanel(pParent);
  panel->setObjectName(pName);
  panel->SetBorderStyle(TPanelBorderStyle::bsSingle);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(9, 9, 6, 9);
  layout->setSpacing(6);
  auto* caption = new QLabel(Tr(pCaption), panel);
  layout->addWidget(caption);
  // The caller fills pContent: side by side when it adds columns of its own, else one below the
  // other. The layout becomes part of the panel's, so Qt puts widgets added to it under the panel
  // and deletes them with it.
  if (pColumns) pContent = new QHBoxLayout;
  else pContent = new QVBoxLayout;
  pContent->setContentsMargins(21, 0, 0, 0);
  pContent->setSpacing(6);
  layout->addLayout(pContent);
  pFrameLayout->addWidget(panel);
  return panel;
}

// Aligned to the top, so that the shorter column starts level with the longer one: the advanced
// view puts eight boxes on the left and six on the right.
QVBoxLayout* Column(QBoxLayout* pParent) {
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  column->setAlignment(Qt::AlignTop);
  pParent->addLayout(column);
  return column;
}

} // namespace

TPermissionsFrame::TPermissionsFrame(QWidget* pParent) : QWidget(pParent) {
  setObjectName("PermissionsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QBoxLayout* content = nullptr;
  MakeGroup(this, layout, "UsernamePanel", "User name or group:", content, false);
  fUsernameComboBox = new TKivComboBox(this);
  // The names are read from the system when the list first opens.
  fUsernameComboBox->OnDropDown = [this] { UsernameComboBoxDropDown(); };
  fUsernameComboBox->setObjectName("UsernameComboBox");
  fUsernameComboBox->setEditable(true);
  fUsernameComboBox->addItem(Tr("Anyone"));
  fUsernameComboBox->setCurrentText(Tr("Anyone"));
  content->addWidget(fUsernameComboBox);
  QObject::connect(fUsernameComboBox, &QComboBox::currentTextChanged, this,
                   [this] { ChangePerformed(fUsernameComboBox); });

  auto addBox = [this](QBoxLayout* pColumn, const char* pName, TAccessRight pRight, bool pAdvanced) {
    auto* box = new QCheckBox(QString::fromStdString(TAccessRightHelper::ToString(pRight)), this);
    box->setObjectName(pName);
    pColumn->addWidget(box);
    fBoxes.push_back({box, pRight, pAdvanced});
    // clicked comes from the user or click(), not from setChecked. SetValue and the full-control
    // box can therefore set boxes without a notification for each.
    QObject::connect(box, &QCheckBox::clicked, this, [this, box] { CheckBoxClicked(box); });
    return box;
  };
  fAdvancedPermissionsPanel =
      MakeGroup(this, layout, "AdvancedPermissionsPanel", "Select Permissions:", content, true);
  QBoxLayout* left = Column(content);
  QBoxLayout* right = Column(content);
  addBox(left, "CheckBoxFullControlAdvanced", 28, true);
  addBox(left, "CheckBoxListFolder", 0, true);
  addBox(left, "CheckBoxCreateFiles", 1, true);
  addBox(left, "CheckBoxCreateFolders", 2, true);
  addBox(left, "CheckBoxReadExtendedAttributes", 3, true);
  addBox(left, "CheckBoxWriteExtendedAttributes", 4, true);
  addBox(left, "CheckBoxTraverseFolder", 5, true);
  addBox(left, "CheckBoxDeleteSubfolders", 6, true);
  addBox(right, "CheckBoxReadAttributes", 7, true);
  addBox(right, "CheckBoxWriteAttributes", 8, true);
  addBox(right, "CheckBoxDelete", 16, true);
  addBox(right, "CheckBoxReadPermissions", 17, true);
  addBox(right, "CheckBoxChangePermissions", 18, true);
  addBox(right, "CheckBoxTakeOwnership", 19, true);

  fBasicPermissionsPanel =
      MakeGroup(this, layout, "BasicPermissionsPanel", "Select Permissions:", content, false);
  // Right 28 has a box in both views, so a box is identified by its right and its view together.
  // This basic box is the one that passes its state on to the others.
  fCheckBoxFull = addBox(content, "CheckBoxFull", 28, false);
  // Read starts checked, so an untouched frame gives 1 << 31 as its rights.
  addBox(content, "CheckBoxRead", 31, false)->setChecked(true);
  addBox(content, "CheckBoxWrite", 30, false);
  addBox(content, "CheckBoxReadExecute", 29, false);

  fPermissionTypePanel =
      MakeGroup(this, layout, "PermissionTypePanel", "Permission inheritance:", content, false);
  fRadioButtonBoth = new QRadioButton(Tr("Access permission (no restriction)"), this);
  fRadioButtonBoth->setObjectName("RadioButtonBoth");
  fRadioButtonBoth->setChecked(true);
  fRadioButtonOwn = new QRadioButton(Tr("Set explicitly for a file or folder"), this);
  fRadioButtonOwn->setObjectName("RadioButtonOwn");
  fRadioButtonInherited = new QRadioButton(Tr("Inherited by parent folder"), this);
  fRadioButtonInherited->setObjectName("RadioButtonInherited");
  for (QRadioButton* button : {fRadioButtonBoth, fRadioButtonOwn, fRadioButtonInherited}) {
    content->addWidget(button);
    QObject::connect(button, &QRadioButton::toggled, this, [this, button](bool pOn) {
      // A switch toggles two buttons, the one turned off and the one turned on; reporting just the
      // latter gives one OnChange per switch.
      if (pOn) ChangePerformed(button);
    });
  }

  fAdvancedLabel = new QLabel(this);
  fAdvancedLabel->setObjectName("AdvancedLabel");
  fAdvancedLabel->setAlignment(Qt::AlignRight);
  fAdvancedLabel->setCursor(Qt::PointingHandCursor);
  fAdvancedLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  layout->addWidget(fAdvancedLabel);
  QObject::connect(fAdvancedLabel, &QLabel::linkActivated, this, [this] { AdvancedLabelClick(); });

  fPermissionTypePanel->hide();
  fAdvancedPermissionsPanel->hide();
  fAdvancedMode = false;
  // Called directly, since SetAdvancedMode(false) would return at once with the mode already
  // false.
  UpdateMode();
}

void TPermissionsFrame::SetAdvancedMode(bool pValue) {
  if (pValue == fAdvancedMode) return;
  fAdvancedMode = pValue;
  UpdateMode();
}

void TPermissionsFrame::UpdateMode() {
  fBasicPermissionsPanel->setVisible(!fAdvancedMode);
  fPermissionTypePanel->setVisible(fAdvancedMode);
  fAdvancedPermissionsPanel->setVisible(fAdvancedMode);
  const QString caption = fAdvancedMode ? Tr("Show basic permissions") : Tr("Show advanced permissions");
  // The link target is a dummy that makes QLabel emit linkActivated; the caption is escaped
  // because the text is HTML.
  fAdvancedLabel->setText("<a href=\"#\">" + caption.toHtmlEscaped() + "</a>");
  // The 12 taken off below are the frame's left and right margins of 6 each: where scaling leaves
  // 225 unchanged, the panels get at least 213.
  const int width = ScaleByPPI(this, fAdvancedMode ? 512 : 225);
  for (QWidget* panel : {static_cast<QWidget*>(fBasicPermissionsPanel), static_cast<QWidget*>(fPermissionTypePanel),
                         static_cast<QWidget*>(fAdvancedPermissionsPanel)})
    panel->setMinimumWidth(width - 12);
  adjustSize();
  // The popup around the frame follows its size.
  if (QWidget* top = window(); top && top != this) top->adjustSize();
}

// The switch counts as a change, because Value reads other boxes afterwards and can give a
// different setting. It also drops the kept rights.
void TPermissionsFrame::AdvancedLabelClick() {
  SetAdvancedMode(!fAdvancedMode);
  ChangePerformed(fAdvancedLabel);
}

// Kept rights belong to the setting last given to SetValue. A new account leaves them alone; any
// other choice clears them, and does so before OnChange lets a listener read Value.
void TPermissionsFrame::ChangePerformed(QObject* pSender) {
  if (pSender != fUsernameComboBox) fKeptRights = 0;
  if (OnChange) OnChange(pSender);
}

void TPermissionsFrame::CheckBoxClicked(QCheckBox* pSender) {
  // Sets the boxes of both views, including the full-control box of the advanced one. setChecked
  // raises no clicked, so ChangePerformed below runs once.
  if (pSender == fCheckBoxFull)
    for (const TBox& box : fBoxes) box.Box->setChecked(pSender->isChecked());
  ChangePerformed(pSender);
}

void TPermissionsFrame::UsernameComboBoxDropDown() {
  if (fUsernameComboBox->count() > 2) return;
  const QString text = fUsernameComboBox->currentText();
  // Adding items and putting the text back would otherwise raise currentTextChanged and look like
  // a choice of the user.
  QSignalBlocker block(fUsernameComboBox);
  // The users of the system and of the domain it is joined to, then the groups of both; a local
  // account has no domain of its own to search.
  const std::string domain =
      TNetwork::IsPartOfDomain(std::string()) ? TNetwork::GetMachineDomainName(std::string()) : std::string();
  TUserAccountEnumerator users(domain, 0);
  while (users.Next()) fUsernameComboBox->addItem(QString::fromStdString(users.GetObjectName()));
  // System groups are added without a look at the users above, so a user and a group of the same
  // name both appear. Domain groups are skipped when the list already has the name, in whatever
  // case.
  for (const std::string& name : TDomainGroupEnumerator::SystemGroupNames())
    fUsernameComboBox->addItem(QString::fromStdString(name));
  if (!domain.empty()) {
    TDomainGroupEnumerator groups(domain);
    while (groups.Next()) {
      const QString name = QString::fromStdString(groups.GetObjectName());
      if (fUsernameComboBox->findText(name, Qt::MatchFixedString) < 0) fUsernameComboBox->addItem(name);
    }
  }
  fUsernameComboBox->setCurrentText(text);
}

QCheckBox* TPermissionsFrame::CheckBoxOf(TAccessRight pRight, bool pAdvanced) const {
  for (const TBox& box : fBoxes)
    if (box.Right == pRight && box.Advanced == pAdvanced) return box.Box;
  return nullptr;
}

QRadioButton* TPermissionsFrame::RadioButtonOf(TAclInheritance pInheritance) const {
  switch (pInheritance) {
  case TAclInheritance::aiInheritedOnly: return fRadioButtonInherited;
  case TAclInheritance::aiNonInheritedOnly: return fRadioButtonOwn;
  default: return fRadioButtonBoth;
  }
}

TPermissionSetting TPermissionsFrame::Value() const {
  TPermissionSetting value;
  const std::string user = fUsernameComboBox->currentText().toStdString();
  value.Username = user.empty() || user == "*" ? LoadResString("Anyone") : user;
  value.Inheritance = TAclInheritance::aiAll;
  value.AccessRights = 0;
  // The basic view has no inheritance choice, so it stands for aiAll whatever the hidden radio
  // buttons hold.
  if (fAdvancedMode) {
    if (fRadioButtonInherited->isChecked()) value.Inheritance = TAclInheritance::aiInheritedOnly;
    else if (fRadioButtonOwn->isChecked()) value.Inheritance = TAclInheritance::aiNonInheritedOnly;
  }
  // Checks in the hidden view don't count. Basic Write and Read give 1 << 30 | 1 << 31, which is
  // 0xC0000000.
  for (const TBox& box : fBoxes)
    if (box.Advanced == fAdvancedMode && box.Box->isChecked()) value.AccessRights |= TAccessRights(1) << box.Right;
  value.AccessRights |= fKeptRights;
  return value;
}

void TPermissionsFrame::SetValue(const TPermissionSetting& pValue) {
  {
    QSignalBlocker block(fUsernameComboBox);
    fUsernameComboBox->setCurrentText(QString::fromStdString(pValue.Username));
  }
  // The buttons exclude one another, so all three are blocked: checking one also toggles the one
  // that was on.
  for (QRadioButton* button : {fRadioButtonBoth, fRadioButtonOwn, fRadioButtonInherited}) button->blockSignals(true);
  RadioButtonOf(pValue.Inheritance)->setChecked(true);
  for (QRadioButton* button : {fRadioButtonBoth, fRadioButtonOwn, fRadioButtonInherited}) button->blockSignals(false);
  if (pValue.Inheritance != TAclInheritance::aiAll) SetAdvancedMode(true);
  if (pValue.AccessRights == 0) return;
  // Boxes are matched by the name of the right, not by its bit, and both views are set. A match in
  // the advanced view opens that view: bit 28 alone does so, as full control has a box there.
  for (const TBox& box : fBoxes) {
    bool checked = false;
    for (int bit = 0; bit < 32 && !checked; ++bit)
      if ((pValue.AccessRights >> bit) & 1)
        checked = SameText(TAccessRightHelper::ToString(static_cast<TAccessRight>(bit)),
                                box.Box->text().toStdString());
    box.Box->setChecked(checked);
    if (checked && box.Advanced) SetAdvancedMode(true);
  }
  // A right the shown view has no box for (Read beside an individual right) is not lost on the
  // way back.
  fKeptRights = pValue.AccessRights;
  // Has to follow the loop above, which may have switched the view. For 0x80000001 the box of bit
  // 0 opens the advanced view, which has no box for bit 31, so 0x80000000 is kept and Value gives
  // 0x80000001 again.
  for (const TBox& box : fBoxes)
    if (box.Advanced == fAdvancedMode) fKeptRights &= ~(TAccessRights(1) << box.Right);
}

} // namespace kiv
