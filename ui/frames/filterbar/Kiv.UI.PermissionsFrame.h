// The choices of a permission condition: the user or group ("Anyone" for every user), the access
// rights and which entries count (inherited, set on the item itself, or both). A basic view offers
// four common rights; the advanced view the individual rights and the inheritance. Main thread only.
#pragma once

#include "lib/io/Kiv.Security.AccessControl.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QRadioButton;
class QWidget;

namespace kiv {

class TKivComboBox;
class TKivRoundablePanel;

class TPermissionsFrame : public QWidget {
public:
  explicit TPermissionsFrame(QWidget* pParent = nullptr);

  bool AdvancedMode() const { return fAdvancedMode; }
  void SetAdvancedMode(bool pValue);
  // The setting the frame shows: the rights and inheritance of the view that is shown.
  TPermissionSetting Value() const;
  // Shows a setting; one that needs the advanced view opens it. Empty rights keep the boxes.
  void SetValue(const TPermissionSetting& pValue);
  std::function<void(QObject* pSender)> OnChange;

  TKivComboBox* UsernameComboBox() const { return fUsernameComboBox; }
  // The check box of a right's bit in the basic or the advanced view; nil when that view has none.
  QCheckBox* CheckBoxOf(TAccessRight pRight, bool pAdvanced) const;
  QRadioButton* RadioButtonOf(TAclInheritance pInheritance) const;
  QLabel* AdvancedLabel() const { return fAdvancedLabel; }
  void AdvancedLabelClick();
  // Fills the user list from the system's users and groups unless it holds more than two items.
  void UsernameComboBoxDropDown();

private:
  struct TBox {
    QCheckBox* Box;
    TAccessRight Right;
    bool Advanced;
  };
  void UpdateMode();
  void CheckBoxClicked(QCheckBox* pSender);
  void ChangePerformed(QObject* pSender);

  bool fAdvancedMode = false;
  // Rights of the setting shown that no box of the view holds; kept until the user changes a choice.
  TAccessRights fKeptRights = 0;
  TKivComboBox* fUsernameComboBox;
  TKivRoundablePanel* fAdvancedPermissionsPanel;
  TKivRoundablePanel* fBasicPermissionsPanel;
  TKivRoundablePanel* fPermissionTypePanel;
  QCheckBox* fCheckBoxFull = nullptr;
  std::vector<TBox> fBoxes;
  QRadioButton* fRadioButtonBoth;
  QRadioButton* fRadioButtonOwn;
  QRadioButton* fRadioButtonInherited;
  QLabel* fAdvancedLabel;
};

} // namespace kiv
