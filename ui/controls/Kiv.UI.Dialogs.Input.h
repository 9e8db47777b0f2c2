// Small modal prompts built in code, all with one look: a title, labelled inputs stacked from the
// top and an OK (and usually Cancel) row centred at the bottom, sized from the height of the
// form's font. A string, a masked password, user and password, three strings with a check box, a
// number, a size, a date or date and time, a choice, a generated password, and the sign-in
// prompts of storage sources. Each returns true when the user confirmed with OK; otherwise every
// value passed in stays as it was.
#pragma once

#include "Kiv.DateTime.h"
#include "Kiv.Enumerators.Interfaces.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// What the Google sign-in reports; the cloud source fills it.
struct TGoogleAccount {
  std::string EmailAddress;
  std::string RefreshToken;
  std::string AccessToken;
};

// Runs the interactive sign-in for the account and calls pDone on the main thread (true on
// success); the returned function stops a running sign-in. Registered by the cloud source.
using TGoogleSignIn =
    std::function<std::function<void()>(TGoogleAccount& pAccount, std::function<void(bool pSucceeded)> pDone)>;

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

  // Sign-in prompts; any thread.
  static bool Credentials(TInputQuerySettings& pSettings);
  static bool Certificate(TInputQuerySettings& pSettings);
  static bool GoogleDrive(TInputQuerySettings& pSettings);
  static void SetGoogleSignIn(TGoogleSignIn pSignIn);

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
