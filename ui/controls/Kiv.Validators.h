// Validators of one text value, or of a list of values in one text: empty values, list splitting,
// optional clean-up and the error texts live in the base; each validator only judges one element.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.StringUtils.Matching.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TValidatorOptions {
  bool NotEmpty = false;
  bool MultipleValues = false;
  std::string DefaultErrorMessage;
  // Falls back to DefaultErrorMessage when empty.
  std::string NotEmptyErrorMessage;
  std::string MultipleValuesSeparator = ",";
  // Only validators that offer ISanitize clean up.
  bool SanitizeBeforeValidation = false;
};

template <class T>
class TValueValidatorBase : public TInterfacedObject, public virtual IValueValidator<T> {
public:
  explicit TValueValidatorBase(const TValidatorOptions& pOptions) : fOptions(pOptions) {}

  // Validates first when the value was not judged yet.
  bool IsValid() override {
    if (!fIsValid.has_value()) Validate();
    return fIsValid.value_or(false);
  }
  std::string ErrorMessage() override {
    if (!fIsValid.has_value()) Validate();
    return fErrorMessage;
  }
  void SetValue(const T& pValue) override {
    fValue = pValue;
    fIsValid.reset();
  }
  T GetValue() override { return fValue; }
  const TValidatorOptions& Options() const { return fOptions; }

protected:
  virtual void Validate() = 0;

  T fValue{};
  TValidatorOptions fOptions;
  std::optional<bool> fIsValid;
  std::string fErrorMessage;
};

class TStringValueValidatorBase : public TValueValidatorBase<std::string> {
public:
  using TValueValidatorBase::TValueValidatorBase;

protected:
  void Validate() override;
  // pElement is trimmed and not empty.
  virtual bool ValidateSingleElement(const std::string& pElement) = 0;
  std::string NotEmptyMessage() const;
};

class TRegExValidator : public TStringValueValidatorBase {
public:
  TRegExValidator(std::shared_ptr<const TRegEx> pRegEx, const TValidatorOptions& pOptions);
  // With pOptions.NotEmpty an empty match does not count. ERegularExpressionError for a pattern
  // that does not compile.
  TRegExValidator(std::string_view pRegExPattern, const TValidatorOptions& pOptions);

protected:
  bool ValidateSingleElement(const std::string& pElement) override;

private:
  std::shared_ptr<const TRegEx> fRegEx;
  bool fNotEmptyMatch = false;
};

// Valid when the value compiles as a regular expression; the compiler's message is the error.
class TRegExSyntaxValidator : public TStringValueValidatorBase {
public:
  explicit TRegExSyntaxValidator(const std::string& pRegEx);

protected:
  void Validate() override;
  bool ValidateSingleElement(const std::string& pElement) override;
};

class TIPV4Validator : public TStringValueValidatorBase, public virtual ISanitize {
public:
  using TStringValueValidatorBase::TStringValueValidatorBase;
  // Keeps digits, "." and (for lists) a one-character separator.
  void Sanitize() override;

protected:
  bool ValidateSingleElement(const std::string& pElement) override;
};

class TIPV6Validator : public TStringValueValidatorBase {
public:
  using TStringValueValidatorBase::TStringValueValidatorBase;

protected:
  bool ValidateSingleElement(const std::string& pElement) override;
};

class TMailValidator : public TStringValueValidatorBase {
public:
  using TStringValueValidatorBase::TStringValueValidatorBase;

protected:
  bool ValidateSingleElement(const std::string& pElement) override;
};

class TServerNameValidator : public TStringValueValidatorBase {
public:
  using TStringValueValidatorBase::TStringValueValidatorBase;

protected:
  bool ValidateSingleElement(const std::string& pElement) override;
};

class TServerNameOrIpAddressValidator : public TStringValueValidatorBase {
public:
  using TStringValueValidatorBase::TStringValueValidatorBase;

protected:
  bool ValidateSingleElement(const std::string& pElement) override;
};

class TUrlValidator : public TStringValueValidatorBase {
public:
  using TStringValueValidatorBase::TStringValueValidatorBase;
  static bool IsUrl(std::string_view pElement);

protected:
  bool ValidateSingleElement(const std::string& pElement) override;
};

// A URL that begins with its scheme written exactly so ("ftp:", "http:", "https:").
class TSchemeAddressValidator : public TStringValueValidatorBase {
public:
  TSchemeAddressValidator(std::string pScheme, const TValidatorOptions& pOptions)
      : TStringValueValidatorBase(pOptions), fScheme(std::move(pScheme)) {}

protected:
  bool ValidateSingleElement(const std::string& pElement) override;

private:
  std::string fScheme;
};

class TftpAddressValidator : public TSchemeAddressValidator {
public:
  explicit TftpAddressValidator(const TValidatorOptions& pOptions) : TSchemeAddressValidator("ftp:", pOptions) {}
};
class ThttpAddressValidator : public TSchemeAddressValidator {
public:
  explicit ThttpAddressValidator(const TValidatorOptions& pOptions) : TSchemeAddressValidator("http:", pOptions) {}
};
class ThttpsAddressValidator : public TSchemeAddressValidator {
public:
  explicit ThttpsAddressValidator(const TValidatorOptions& pOptions)
      : TSchemeAddressValidator("https:", pOptions) {}
};

} // namespace kiv
