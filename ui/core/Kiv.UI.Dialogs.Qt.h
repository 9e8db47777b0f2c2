// The dialogs' presentation on Qt Widgets, in the style of a task dialog: main instruction, text
// with links, command links with their notes, standard buttons, the verification check box and
// collapsed details.
#pragma once

#include "lib/core/Kiv.UI.Dialogs.h"

class QDialog;
class QWidget;

namespace kiv {

class TQtDialogPresentation : public TInterfacedObject, public virtual IDialogPresentation {
public:
  TModalResult Execute(TDialogContent& pContent) override;
  void Open(const TDialogContent& pContent, TAnswered pAnswered) override;

  // Once the QApplication exists: registers this presentation with TDialog, Qt timers for the
  // delayed main-thread calls, and the notice of an unsupported system (which, without a user
  // interface, goes to standard error and the event log instead).
  static void Register();

  // Object names of the widgets, for tests and style sheets.
  static constexpr const char* TitleName = "kivDialogTitle";
  static constexpr const char* TextName = "kivDialogText";
  static constexpr const char* CheckBoxName = "kivDialogCheckBox";
  static constexpr const char* DetailsButtonName = "kivDialogDetailsButton";
  static constexpr const char* DetailsName = "kivDialogDetails";
  // Each button carries its modal result in this property.
  static constexpr const char* ModalResultProperty = "kivModalResult";
  // Links in the text label point here followed by the link's index.
  static constexpr const char* LinkScheme = "kiv-link:";

  // The text as the label's rich text: plain pieces escaped, line breaks kept, links numbered.
  static std::string TextToHtml(const TDialogText& pText);
};

} // namespace kiv
