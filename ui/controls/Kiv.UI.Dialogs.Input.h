// Small modal prompts built in code, all with one look: a title, labelled inputs stacked from the
// top and an OK (and usually Cancel) row centred at the bottom, sized from the height of the
// form's font. A string, a masked password, user and password, three strings with a check box, a
// number, a size, a date or date and time, a choice, a generated password, and the sign-in
// prompts of storage sources. Each returns true when the user confirmed with OK; otherwise every
// value passed in stays as it was.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "sources/gdrive/Kiv.GoogleAccount.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kiv {

class TKivImageCollection;
class TInputForm;

struct TPasswordQuerySettings {
  std::string Caption;
  std::string Prompt;
  // 0 shows the text in plain.
  char32_t PasswordChar = 0;
  // (-1, -1) centres the dialog on the screen; otherwise X is read as Align says.
  int X = -1;
  int Y = -1;
  TAlignment Align = TAlignment::taLeftJustify;
  std::string Value;
};

struct TQuery3StringsSettings {
  std::string Caption;
  std::string Prompt1, Prompt2, Prompt3;
  // Masks the third value only.
  char32_t PasswordChar = 0;
  std::string Value1, Value2, Value3;
  // Empty: no check box.
  std::string CheckBoxPrompt;
  bool CheckBoxChecked = false;
  bool CheckBoxDisabled = false;
  // Shown by a help button beside the check box.
  std::string CheckBoxHint;
};

// The texts in and the answers out of the sign-in prompts.
struct TInputQuerySettings {
  std::string Caption;
  std::string AdditionalText;
  std::string UserPrompt;
  std::string PwdPrompt;
  // Empty: no check box.
  std::string PersistPrompt;
  char32_t PasswordChar = '*';
  // Client width at 96 dpi; 0 or less takes 125 x h / 4.
  int DialogWidth = 0;
  // A user name or a login reference: "auth:MSAL" or "certificate:" and a file path.
  std::string User;
  // The password, or for Google Drive the refresh token.
  std::string Password;
  bool Persist = false;

  // Caption = the application title when empty; mask "*"; the standard prompts.
  static TInputQuerySettings Create(const std::string& pCaption, const std::string& pAdditionalText);
};

enum class TDateKind : uint8_t { dtkDate, dtkTime };


// Runs the interactive sign-in for the account and calls pDone on the main thread (true on
// success); the returned function stops a running sign-in. Registered by the cloud source.
using TGoogleSignIn =
    std::function<std::function<void()>(TGoogleAccount& pAccount, std::function<void(bool pSucceeded)> pDone)>;

// The options of the file dialogs; a set of them is kept in TKivSaveDialogProperties.Options.
enum class TFileDialogOption : uint8_t {
  fdoOverWritePrompt, fdoStrictFileTypes, fdoNoChangeDir, fdoPickFolders, fdoForceFileSystem, fdoAllNonStorageItems,
  fdoNoValidate, fdoAllowMultiSelect, fdoPathMustExist, fdoFileMustExist, fdoCreatePrompt, fdoShareAware,
  fdoNoReadOnlyReturn, fdoNoTestFileCreate, fdoHideMRUPlaces, fdoHidePinnedPlaces, fdoNoDereferenceLinks,
  fdoDontAddToRecent, fdoForceShowHidden, fdoDefaultNoMiniMode, fdoForcePreviewPaneOn
};
using TFileDialogOptions = TSet<TFileDialogOption>;

// The open dialog with up to two check boxes, a group of radio buttons and push buttons bound to
// actions below the file list, and file types chosen from the program's file kinds.
class TKIVCheckBoxOpenDialog {
public:
  explicit TKIVCheckBoxOpenDialog(QWidget* pOwner = nullptr);
  virtual ~TKIVCheckBoxOpenDialog();

  // Check boxes by index; setting one past the end first adds empty, unchecked ones.
  void AddCheckBox(const std::string& pCaption, bool pChecked);
  std::string GetCheckBoxCaption(int pIndex) const;
  void SetCheckBoxCaption(const std::string& pCaption, int pIndex);
  bool GetCheckBoxCheckState(int pIndex) const;
  void SetCheckBoxCheckState(bool pChecked, int pIndex);
  int CheckBoxCount() const { return static_cast<int>(fCheckBoxCaptions.size()); }
  std::vector<std::string>& RadioButtons() { return fRadioGroupCaptions; }
  int SelectedRadioGroupIndex = 0;
  std::vector<QAction*>& AdditionalActions() { return fAdditionalActionsList; }

  TFileFilters GetFileFilters() const { return fKIVFileTypes; }
  // A preselected type outside the new set becomes ffUndefined.
  void SetFileFilters(TFileFilters pValue);
  TFileFilter GetFileType() const { return fFileType; }
  // A real type joins the offered set.
  void SetFileType(TFileFilter pValue);
  std::string GetFileFilterString() const;
  void SetFileFilterString(const std::string& pValue);
  // The type of the entry selected in the dialog's type list; the preselected type for the
  // all-files entry.
  TFileFilter GetSeletedFileType() const;

  void AssignProperties(const TKivSaveDialogProperties& pProperties);
  void Initialize(const std::string& pDefaultExt, TFileFilters pFilters, const std::string& pCheckBoxCaption1,
                  bool pCheckState1, const std::string& pCheckBoxCaption2, bool pCheckState2);
  void InitCheckBoxes(const std::string& pCheckBoxCaption1, bool pCheckState1, const std::string& pCheckBoxCaption2,
                      bool pCheckState2);

  // The dialog's own list of file types (filled from the file kinds before it opens) and the
  // selected entry.
  TFileTypeItems FileTypes;
  int FileTypeIndex = 0;
  TFileDialogOptions Options;
  std::string DefaultExtension;
  std::string DefaultFolder;
  std::string FileName;
  std::vector<std::string> Files;
  std::string Title;
  // Runs when the dialog exists, before it shows.
  std::function<void(QFileDialog* pDialog)> OnExecute;

  // True when the user confirmed.
  virtual bool Execute();
  static bool ShowCheckBoxDialog(QWidget* pOwner, TKivSaveDialogProperties& pProperties, QAction* pCustomAction);

  // Object names of the extra controls: "CheckBox<i>", "RadioButton<i>", "ActionButton<i>".
protected:
  void PrepareFileTypes();
  // Shows the dialog; fills FileName, Files and FileTypeIndex when confirmed.
  bool RunDialog(bool pSave);
  QWidget* fOwner;

private:
  std::vector<std::string> fRadioGroupCaptions;
  std::vector<std::string> fCheckBoxCaptions;
  std::vector<bool> fCheckBoxCheckStates;
  TFileFilter fFileType = TFileFilter::ffUndefined;
  TFileFilters fKIVFileTypes;
  std::vector<QAction*> fAdditionalActionsList;
};

class TKIVCheckBoxSaveDialog : public TKIVCheckBoxOpenDialog {
public:
  explicit TKIVCheckBoxSaveDialog(QWidget* pOwner = nullptr) : TKIVCheckBoxOpenDialog(pOwner) {}
  TKIVCheckBoxSaveDialog(QWidget* pOwner, const TKivSaveDialogProperties& pProperties, QAction* pCustomAction);
  // Asked before an existing file is replaced; true replaces it. Without one the dialog asks.
  std::function<bool(const std::string& pFileName)> OnOverwrite;

  // After saving, the type follows the chosen entry (or the name's extension for the all-files
  // entry) and a name that does not fit the type gets the type's extension.
  bool Execute() override;
  // Without a folder in the record the dialog starts in the last export folder of the options,
  // and the chosen file's folder is kept there.
  static bool ShowCheckBoxDialog(QWidget* pOwner, TKivSaveDialogProperties& pProperties, QAction* pCustomAction,
                                 std::function<bool(const std::string&)> pOnOverwriteEvent = {});
  // The same with a group of radio buttons below the check boxes; pChoice: the one selected.
  static bool ShowCheckBoxDialog(QWidget* pOwner, TKivSaveDialogProperties& pProperties, QAction* pCustomAction,
                                 std::function<bool(const std::string&)> pOnOverwriteEvent,
                                 const std::vector<std::string>& pChoices, int& pChoice);
};

class TInputQuery {
public:
  TInputQuery() = delete;

  // These four may be called from any thread: the dialog then runs on the main thread.
  static bool QueryString(const std::string& pCaption, const std::string& pPrompt, std::string& pValue);
  static bool Password(const std::string& pCaption, const std::string& pPrompt, char32_t pPasswordChar,
                       std::string& pValue);
  static bool Password(TPasswordQuerySettings& pSettings);
  // The accepted password (empty once the user agreed to go without one).
  static std::string RandomPassword(const std::string& pCaption, const std::string& pPrompt, int pPasswordLength,
                                    const std::string& pDefaultPassword);

  // Main thread only (EInvalidOperation elsewhere).
  static bool UserAndPwd(const std::string& pCaption, const std::string& pUserPrompt, const std::string& pPwdPrompt,
                         char32_t pPasswordChar, std::string& pUser, std::string& pPassword);
  static bool Query3Strings(const std::string& pCaption, const std::string& pValue1Prompt,
                            const std::string& pValue2Prompt, const std::string& pValue3Prompt,
                            char32_t pPasswordChar, std::string& pValue1, std::string& pValue2, std::string& pValue3);
  static bool Query3Strings(TQuery3StringsSettings& pSettings);
  static bool QueryInteger(const std::string& pCaption, const std::string& pPrompt, int64_t& pValue,
                           int64_t pMinValue, int64_t pMaxValue, int64_t pIncrementValue);
  // pValue in bytes.
  static bool QuerySizeValue(const std::string& pCaption, const std::string& pPrompt, int64_t& pValue);
  static bool DatePicker(const std::string& pCaption, const std::string& pPrompt, TDateTime& pValue,
                         TDateTime pMinValue, TDateTime pMaxValue, TDateKind pDateKind,
                         bool pReturnFalseIfValueNotChanged);
  // The chosen index, -2 when not confirmed.
  static int ComboBox(const std::string& pCaption, const std::string& pPrompt, const std::vector<std::string>& pValues,
                      std::string& pSelectedText, TKivImageCollection* pImageList, bool pFixedList, bool pShowCancel,
                      int pDropDownCount);

  // One file name from the open or save dialog; empty when cancelled. A name without extension
  // gets the default type's.
  static std::string PromptForFileNames(TFileFilters pExtensions, TFileFilter pDefaultExt, const std::string& pCaption,
                                        TFileDialogOptions pAdditionalOptions, bool pSaveFileDialog,
                                        const std::string& pInitialDir);

  // Sign-in prompts; any thread.
  static bool Credentials(TInputQuerySettings& pSettings);
  static bool Certificate(TInputQuerySettings& pSettings);
  static bool GoogleDrive(TInputQuerySettings& pSettings);
  static void SetGoogleSignIn(TGoogleSignIn pSignIn);
  // None before the Drive source registered one.
  static TGoogleSignIn GetGoogleSignIn();

  static constexpr const char* PasswordAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()-_+=";

  // The builders every prompt is made of; h is the form font's character height in pixels.
  static TInputForm* CreateDialogForm(const std::string& pCaption, int pX, int pY, TAlignment pAlign);
  static void AddControl(TInputForm* pForm, QWidget* pControl, bool pNumbered);
  static QLabel* AddLabel(TInputForm* pForm, const std::string& pText);
  static QLineEdit* AddEdit(TInputForm* pForm, const std::string& pText);
  static QPushButton* AddButtons(TInputForm* pForm, bool pCancel);
  // True when the form was confirmed with OK.
  static bool Execute(TInputForm* pForm);

  // Object names: "PromptLabel<n>", "Edit<n>" by the control's number, "OkButton", "CancelButton".
private:
  static void CheckMainThread();
};

} // namespace kiv
