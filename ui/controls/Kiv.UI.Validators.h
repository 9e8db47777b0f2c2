// Single-line edits that check their text while the user types: a state picture inside the edit
// (hint, OK or error), the state text as tooltip and a balloon with the message below the edit;
// and a lighter edit for regular-expression patterns that frames an invalid pattern in red.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.StringUtils.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QTimer;

namespace kiv {

class TKivImageCollection;

enum class TKnownStringValidationType : uint8_t {
  svRegEx,
  svIPV4,
  svIPV6,
  svServerName,
  svMail,
  svURL,
  svFTP,
  svHTTP,
  svHTTPS,
  svServerNameOrIPAddress,
  svCustom,
};

enum class TPossibleStateImage : uint8_t { siLeft, siRight, siExternal };
using TPossibleStateImages = TFlagSet<TPossibleStateImage>;

// One picture of an image collection, stretched over the widget.
class TValidationStateImage : public QWidget {
public:
  explicit TValidationStateImage(QWidget* pParent = nullptr);
  TKivImageCollection* GetImages() const { return fImages; }
  void SetImages(TKivImageCollection* pImages);
  int GetImageIndex() const { return fImageIndex; }
  void SetImageIndex(int pIndex);
  // An image collection and an index inside it.
  bool HasImage() const;

protected:
  void paintEvent(QPaintEvent* pEvent) override;

private:
  TKivImageCollection* fImages = nullptr;
  int fImageIndex = -1;
};

class TCustomValidationEdit : public QLineEdit, public virtual IValidate {
public:
  explicit TCustomValidationEdit(QWidget* pParent = nullptr);
  ~TCustomValidationEdit() override;

  // Counted only to satisfy the interface: the edit belongs to its parent widget.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // Empty without a validator.
  std::string ErrorMessage() override;
  // True without a validator.
  bool IsValid() override;
  // Checks the current text now; nothing without a validator.
  void Validate();
  // Switches the type to svCustom.
  void SetCustomValidator(const Ref<IValueValidator<std::string>>& pValidator);
  Ref<IValueValidator<std::string>> GetValidator() const { return fValidator; }

  TKnownStringValidationType GetValidatorType() const { return fValidationType; }
  void SetValidatorType(TKnownStringValidationType pValue);
  bool GetAllowEmptyValue() const { return fAllowEmptyValue; }
  void SetAllowEmptyValue(bool pValue);
  bool GetAllowMultipleValues() const { return fAllowMultipleValues; }
  void SetAllowMultipleValues(bool pValue);
  const std::string& GetMultipleValueSeparator() const { return fSeparator; }
  void SetMultipleValueSeparator(const std::string& pValue);
  // Used while the type is svRegEx; an empty pattern means no validator.
  const std::string& GetRegExPattern() const { return fRegExPattern; }
  void SetRegExPattern(const std::string& pValue);
  bool GetSanitizeBeforeValidation() const { return fSanitizeBeforeValidation; }
  void SetSanitizeBeforeValidation(bool pValue);
  const std::string& GetStateTextError() const { return fStateTextError; }
  void SetStateTextError(const std::string& pValue);
  const std::string& GetStateTextErrorNotEmpty() const { return fStateTextErrorNotEmpty; }
  void SetStateTextErrorNotEmpty(const std::string& pValue);
  const std::string& GetStateTextOk() const { return fStateTextOk; }
  void SetStateTextOk(const std::string& pValue) { fStateTextOk = pValue; }

  int GetStateImageHintIndex() const { return fStateImageHintIndex; }
  void SetStateImageHintIndex(int pValue);
  int GetStateImageErrorIndex() const { return fStateImageErrorIndex; }
  void SetStateImageErrorIndex(int pValue);
  int GetStateImageOkIndex() const { return fStateImageOkIndex; }
  void SetStateImageOkIndex(int pValue);
  // Not owned; the caller keeps it alive while it is set.
  TKivImageCollection* GetImages() const { return fImages; }
  void SetImages(TKivImageCollection* pImages);
  TPossibleStateImages GetUsedStateImages() const { return fUsedStateImages; }
  void SetUsedStateImages(TPossibleStateImages pValue);
  // An image outside the edit; dropped when it is destroyed.
  TValidationStateImage* GetStateImageComponent() const { return fCustomStateImageComponent; }
  void SetStateImageComponent(TValidationStateImage* pValue);
  bool GetUseStateTextAsHint() const { return fUseStateTextAsHint; }
  void SetUseStateTextAsHint(bool pValue) { fUseStateTextAsHint = pValue; }
  bool GetShowStateHints() const { return fShowErrorHint; }
  void SetShowStateHints(bool pValue) { fShowErrorHint = pValue; }
  int GetShowStateHintsDuration() const { return fShowErrorHintDuration; }
  void SetShowStateHintsDuration(int pMilliseconds);

  bool IsBeforeFirstValidation() const { return fBeforeFirstValidation; }
  std::function<void(TCustomValidationEdit* pSender)> OnValidate;

  TValidationStateImage* LeftStateImage() const { return fLeftStateImage; }
  TValidationStateImage* RightStateImage() const { return fRightStateImage; }
  // The balloon with the state text; hidden while no state is shown.
  QLabel* BalloonHint() const { return fBalloonHint; }

protected:
  void keyReleaseEvent(QKeyEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;

private:
  void BuildValidator();
  void UpdateStateDisplay();
  void UpdateImageVisibility();
  void ApplyTextMargins();
  void ShowBalloon(const std::string& pText);
  void TextChanged();

  Ref<IValueValidator<std::string>> fValidator;
  TKnownStringValidationType fValidationType = TKnownStringValidationType::svCustom;
  bool fAllowEmptyValue = false;
  bool fAllowMultipleValues = false;
  std::string fSeparator = ",";
  std::string fRegExPattern;
  bool fSanitizeBeforeValidation = false;
  std::string fStateTextError;
  std::string fStateTextErrorNotEmpty;
  std::string fStateTextOk;
  int fStateImageHintIndex = -1;
  int fStateImageErrorIndex = -1;
  int fStateImageOkIndex = -1;
  TKivImageCollection* fImages = nullptr;
  TPossibleStateImages fUsedStateImages{TPossibleStateImage::siRight};
  QPointer<TValidationStateImage> fCustomStateImageComponent;
  TValidationStateImage* fLeftStateImage = nullptr;
  TValidationStateImage* fRightStateImage = nullptr;
  QLabel* fBalloonHint = nullptr;
  QTimer* fBalloonTimer = nullptr;
  bool fUseStateTextAsHint = false;
  bool fShowErrorHint = true;
  int fShowErrorHintDuration = 2000;
  bool fBeforeFirstValidation = true;
  bool fInTextChange = false;
};

// The form-ready edit; every property is the base's.
class TValidationEdit : public TCustomValidationEdit {
public:
  using TCustomValidationEdit::TCustomValidationEdit;
};

class TRegExEdit : public QLineEdit {
public:
  explicit TRegExEdit(QWidget* pParent = nullptr);

  bool GetAutoValidateRegEx() const { return fAutoValidateRegEx; }
  // True validates at once, false marks the edit valid.
  void SetAutoValidateRegEx(bool pValue);
  bool IsValid() const { return fIsValid; }
  void ValidateRegEx();
  // The red frame drawn while the pattern is invalid.
  bool IsFrameShown() const { return !fIsValid; }

protected:
  void paintEvent(QPaintEvent* pEvent) override;

private:
  void SetValid(bool pValid, const std::string& pMessage);
  std::string fHint;
  bool fHintSaved = false;
  bool fAutoValidateRegEx = false;
  bool fIsValid = true;
};

} // namespace kiv
