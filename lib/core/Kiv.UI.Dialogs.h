// The one place through which the program asks the user something or reports an error: message
// dialogs, task dialogs with command links, error dialogs with a knowledge-base help button,
// dialogs whose answer is remembered once "Do not show again" is ticked, and the notice that a task
// needs administrator rights.
//
// The core only decides what is asked. A presentation registered by the user interface shows it;
// without one, or while the no-user-interface flag is set, the headless form answers instead: the
// text goes to the event log (and warnings and errors to standard error) and the default answer
// comes back at once, so an unattended run never waits.
//
// Texts may carry links written "[label](target)" or as "<a href="target">label</a>". Text that
// comes from outside the program (file names, error messages, user input) is placed into a
// message through TDialog::EscapeText, so it can neither form a link nor count as an unformatted
// template.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.Sets.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

enum class TKivDialogResult : uint8_t {
  drNone, drOk, drCancel, drRetry, drAbort, drIgnore, drYes, drNo, drClose, drHelp, drNoToAll, drYesToAll
};

enum class TKivDialogButton : uint8_t {
  dbNone, dbOk, dbCancel, dbAbort, dbRetry, dbIgnore, dbYes, dbNo, dbClose, dbHelp, dbTryAgain, dbContinue,
  dbYesToAll, dbNoToAll, dbIgnoreAll
};
using TKivDialogButtons = TSet<TKivDialogButton>;

enum class TKivDialogType : uint8_t { dtWarning, dtError, dtInformation, dtConfirmation, dtCustom };

enum class TKivDialogIcon : uint8_t {
  diBlank, diHand, diWarning, diQuestion, diError, diInformation, diExclamation, diAsterisk, diUser, diStop,
  diShield, diShieldError, diShieldOk, diShieldWarning
};

// The numbers a dialog answers with.
using TModalResult = int32_t;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                       mrNo = 7, mrClose = 8, mrHelp = 9, mrTryAgain = 10, mrContinue = 11, mrAll = 12,
                       mrNoToAll = 13, mrYesToAll = 14;
// Buttons made from caption lists count up from here; the help button of error dialogs is the first.
constexpr TModalResult mrCustomButtonBase = 100;
constexpr TModalResult mrIgnoreAll = 1000;

struct TKivDialogCustomButton {
  std::string Caption;
  std::string Hint; // shown as the command link's note
  TModalResult ModalResult = mrNone;

  static TKivDialogCustomButton Create(std::string pCaption, std::string pHint, TModalResult pModalResult);
  void Assign(std::string pCaption, std::string pHint, TModalResult pModalResult);
  bool operator==(const TKivDialogCustomButton&) const = default;
};
using TKivDialogCustomButtonList = std::vector<TKivDialogCustomButton>;
using TDialogTextList = std::vector<std::string>;

class IKivDialogCustomButtons : public virtual IInterface {
public:
  // Empties the list, then one button per caption with the hint of the same index (when pHints
  // is given and has it) and the modal result 100 + index.
  virtual void Assign(const TDialogTextList& pCaptions, const TDialogTextList* pHints) = 0;
  virtual void GetCaptions(TDialogTextList& pList) = 0;
  virtual void GetHints(TDialogTextList& pList) = 0;
  virtual void Add(const std::string& pCaption, const std::string& pHint, TModalResult pModalResult) = 0;
  virtual void Add(const std::string& pCaption, TModalResult pModalResult) = 0;
  virtual void Add(const TKivDialogCustomButton& pCustomButton) = 0;
  // The predefined button; EUnknownEnumException for dbNone.
  virtual void Add(TKivDialogButton pButton) = 0;
  // The predefined buttons of every member in the enumeration's order, whatever the caller's order.
  virtual void Add(TKivDialogButtons pButtons) = 0;
  // Removes the first equal record.
  virtual void Remove(const TKivDialogCustomButton& pCustomButton) = 0;
  virtual void Clear() = 0;
  virtual int Count() = 0;
  // True when no button has a hint (also for an empty list).
  virtual bool AllHintsEmpty() = 0;
  virtual TKivDialogCustomButton Get(int pIndex) = 0;
};

class TKivDialogCustomButtons : public TInterfacedObject, public virtual IKivDialogCustomButtons {
public:
  TKivDialogCustomButtons() = default;
  TKivDialogCustomButtons(const TDialogTextList& pCaptions, const TDialogTextList* pHints);
  // An absent list gives an empty object.
  explicit TKivDialogCustomButtons(const TKivDialogCustomButtonList* pButtons);

  // The predefined record of a button; EUnknownEnumException for dbNone.
  static TKivDialogCustomButton Predefined(TKivDialogButton pButton);

  void Assign(const TDialogTextList& pCaptions, const TDialogTextList* pHints) override;
  void GetCaptions(TDialogTextList& pList) override;
  void GetHints(TDialogTextList& pList) override;
  void Add(const std::string& pCaption, const std::string& pHint, TModalResult pModalResult) override;
  void Add(const std::string& pCaption, TModalResult pModalResult) override;
  void Add(const TKivDialogCustomButton& pCustomButton) override;
  void Add(TKivDialogButton pButton) override;
  void Add(TKivDialogButtons pButtons) override;
  void Remove(const TKivDialogCustomButton& pCustomButton) override;
  void Clear() override;
  int Count() override;
  bool AllHintsEmpty() override;
  TKivDialogCustomButton Get(int pIndex) override;

private:
  TKivDialogCustomButtonList fButtons;
};

using THyperLinkClickedEvent = std::function<void(const std::string& pTarget)>;

struct TTaskDialogProperties {
  Ref<IKivDialogCustomButtons> fCustomButtons;
  std::string MessageText;  // may contain links
  std::string MessageTitle; // the main instruction above the text
  std::string DialogCaption;
  TKivDialogIcon IconType = TKivDialogIcon::diBlank;
  std::string CheckBoxMessage; // empty: no check box
  bool CheckState = false;     // in: initial state; out: state when the dialog closed
  TModalResult DefaultButton = mrOk; // focused button; the answer without a user interface
  TKivDialogResult DialogResult = TKivDialogResult::drNone;
  TKivDialogButtons CommonButtons;
  // Called with a link's target; when empty the target is opened with the desktop's handler.
  THyperLinkClickedEvent OnHyperLinkClicked;
  // Shown collapsed below the text (error dialogs put the technical description here).
  std::string ExpandedText;

  // The custom buttons, created empty on first access.
  Ref<IKivDialogCustomButtons> CustomButtons();

  static TTaskDialogProperties Create(std::string pTitle);
  static TTaskDialogProperties Minimal(std::string pTitle, std::string pText);
  static TTaskDialogProperties DoNotShowAgain(std::string pTitle, std::string pText);
  static TTaskDialogProperties Question(std::string pTitle, std::string pText);
  static TTaskDialogProperties Error(std::string pTitle, std::string pText);
  static TTaskDialogProperties Information(std::string pTitle, std::string pText);
  static TTaskDialogProperties Warning(std::string pTitle, std::string pText);
};

// Filled by callers for the export save dialog of the control library.
struct TKivSaveDialogProperties {
  std::string FileName;
  std::string CheckBoxCaption1;
  std::string CheckBoxCaption2;
  bool CheckState1 = false;
  bool CheckState2 = false;
  bool ShowFileTypeExtensions = false;
  uint32_t Options = 0; // the file dialog's option bits
  TFileFilters FileFilters;
  TFileFilter FileFilterSelected = TFileFilter::ffAllFiles;
  std::string DefaultExtension;
  std::string Title;
  bool IsSubComponent = false;
  std::string DefaultFolder;

  static TKivSaveDialogProperties Create(std::string pTitle, TFileFilters pFileFilters,
                                         TFileFilter pFileFilterSelected);
  static TKivSaveDialogProperties GraphicExport(std::string pFileName, bool pOpenAfterSavingChecked);
};

// A piece of a dialog's text: plain text, or a link when LinkTarget is set.
struct TDialogTextPart {
  std::string Text;
  std::string LinkTarget;
  bool IsLink() const noexcept { return !LinkTarget.empty(); }
  bool operator==(const TDialogTextPart&) const = default;
};
using TDialogText = std::vector<TDialogTextPart>;

// What a presentation shows. Message dialogs and task dialogs both arrive in this form.
struct TDialogContent {
  std::string Caption;
  std::string Title;
  TDialogText Text;
  // The task dialog's main-icon number: 0 none, 1 warning, 2 error, 3 information, 4 shield,
  // 99 question, 105 shield with error, 106 shield with OK, 107 shield with warning.
  int MainIcon = 0;
  // The standard buttons by their modal results, in the dialog's order.
  std::vector<TModalResult> CommonButtons;
  TKivDialogCustomButtonList CustomButtons;
  bool CommandLinks = false; // custom buttons as command links with their hints as notes
  // The button with the focus; mrNone lets the presentation choose.
  TModalResult DefaultButton = mrNone;
  std::string CheckBoxMessage;
  bool CheckState = false;
  std::string ExpandedText;
  // Always set: the presentation calls it with the target of a clicked link.
  THyperLinkClickedEvent OnLinkClicked;
};

// Registered by the user interface. Called on the main thread only.
class IDialogPresentation : public virtual IInterface {
public:
  // Shows the dialog until the user answers and returns the modal result of the button; closing
  // the window or pressing Escape answers mrCancel. CheckState is written back.
  virtual TModalResult Execute(TDialogContent& pContent) = 0;
  // Shows the dialog and returns at once; pAnswered hears the button and the check box's state
  // once the user has answered. For questions asked for another thread, so that no modal loop
  // runs inside a call that thread waits for. Without an own form it answers through Execute.
  using TAnswered = std::function<void(TModalResult pResult, bool pCheckState)>;
  virtual void Open(const TDialogContent& pContent, TAnswered pAnswered) {
    TDialogContent content = pContent;
    const TModalResult result = Execute(content);
    pAnswered(result, content.CheckState);
  }
};

// Where the remembered answers of "Do not show again" live: the common options back it once they
// exist; until then an in-memory list serves.
class IDoNotAskAgainList : public virtual IInterface {
public:
  virtual bool TryGetValue(const std::string& pUniqueId, TModalResult& pModalResult) = 0;
  virtual void AddOrSetValue(const std::string& pUniqueId, TModalResult pModalResult) = 0;
};

class TDoNotAskAgainList : public TInterfacedObject, public virtual IDoNotAskAgainList {
public:
  bool TryGetValue(const std::string& pUniqueId, TModalResult& pModalResult) override;
  void AddOrSetValue(const std::string& pUniqueId, TModalResult pModalResult) override;

private:
  std::mutex fLock;
  std::unordered_map<std::string, TModalResult> fItems;
};

class TDialog {
public:
  TDialog() = delete;

  static TKivDialogResult Show(std::string_view pUpperText, std::string_view pLowerText, TKivDialogType pDlgType,
                               TKivDialogButtons pButtons, TKivDialogResult pDefaultButton);
  static TKivDialogResult Show(std::string_view pMessageText, TKivDialogType pDlgType, TKivDialogButtons pButtons,
                               TKivDialogResult pDefaultButton);
  // Returns the modal result; CheckState is written back.
  static TModalResult ShowTaskDialog(TTaskDialogProperties& pDialogProperties);

  static TKivDialogResult ShowError(std::string_view pTitle, std::string_view pMessage, TKivDialogType pDlgType,
                                    TKivDialogButtons pButtons, TKivDialogResult pDefaultButton,
                                    std::string_view pKbID);
  static TKivDialogResult ShowError(std::string_view pMessage, TKivDialogType pDlgType, TKivDialogButtons pButtons,
                                    TKivDialogResult pDefaultButton);
  // The system's text of the error number, a line break and the additional message.
  static TKivDialogResult ShowError(uint32_t pErrorID, std::string_view pAdditionalMessage);
  // The exception's message with the additional message after it (pAppendMessage) or before it.
  static TKivDialogResult ShowError(const std::exception& pException, std::string_view pAdditionalMessage = {},
                                    bool pAppendMessage = false);
  static void ShowUACElevationError();

  // A remembered answer for pUniqueId comes back without asking; otherwise the dialog gets the
  // "Do not show again" box and a ticked box remembers the answer, except answers listed in
  // pResultsNotToPersist and a Cancel that did not come from a Cancel button.
  static TModalResult ShowDoNotAskAgainDialog(TTaskDialogProperties& pDialogProperties, const std::string& pUniqueId,
                                              const std::vector<TModalResult>& pResultsNotToPersist);
  static TKivDialogResult ShowDoNotAskAgainDialog(std::string_view pMessageText, std::string_view pMessageTitle,
                                                  TKivDialogIcon pIconType, TKivDialogButtons pButtons,
                                                  TKivDialogResult pDefaultButton, const std::string& pUniqueID);
  static TKivDialogResult ShowDoNotAskAgainDialog(std::string_view pMessage, TKivDialogIcon pIconType,
                                                  TKivDialogButtons pButtons, TKivDialogResult pDefaultButton,
                                                  const std::string& pUniqueID);
  static void ShowDoNotAskAgainDialog(std::string_view pMessage, const std::string& pUniqueID,
                                      TKivDialogIcon pIconType);

  // Runs pProc once no other modal window is open, retrying every 3000 ms on the main thread;
  // nothing happens once the application is ending.
  static void ExecuteExclusivelyModal(std::function<void()> pProc);

  // Outside text ready to be placed into a message: it shows as written, never forms a link and is
  // not taken for an unformatted template.
  static std::string EscapeText(std::string_view pOutsideText);
  // The message without the marks EscapeText adds (for logs and the console).
  static std::string PlainText(std::string_view pText);
  // The text split into plain pieces and links: "[label](target)" and "<a href="target">label</a>"
  // written in the message itself become links (shortest matches, case ignored, across line
  // breaks).
  static TDialogText ConvertLinks(std::string_view pText);
  // Opens a link target with the desktop's handler; only http, https and mailto addresses are
  // opened, anything else is refused (false).
  static bool OpenLink(const std::string& pTarget);

  // The address the help button of an error dialog opens.
  static std::string GetHelpURL(std::string_view pMessage, std::string_view pKbID);
  // The knowledge-base search value of a message: line breaks as blanks, quoted paths and names,
  // other paths and the user's name as "<var>", percent-encoded.
  static std::string GetKnowledgeBaseSearchValue(std::string_view pMessage);

  // The presentation of the user interface; nullptr restores the headless form.
  static void SetPresentation(Ref<IDialogPresentation> pPresentation);
  static Ref<IDialogPresentation> GetPresentation();
  // nullptr restores the in-memory list.
  static void SetDoNotAskAgainList(Ref<IDoNotAskAgainList> pList);
  static Ref<IDoNotAskAgainList> GetDoNotAskAgainList();

  // The number of a modal result as the dialog result of the same button and back; a number
  // without a dialog result gives drNone.
  static TKivDialogResult ModalResultToDialogResult(TModalResult pModalResult);
  static TModalResult DialogResultToModalResult(TKivDialogResult pDialogResult);
};

} // namespace kiv
