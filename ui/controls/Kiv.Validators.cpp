/*
 * Judges one text value, or each part of a list in one text. The base's Validate optionally cleans
 * the value, splits and trims it, settles empty parts itself and passes the others to
 * ValidateSingleElement, stopping at the first failure. The result stays in fIsValid and
 * fErrorMessage until SetValue resets it. TRegExSyntaxValidator replaces that path with its own
 * Validate.
 */
#include "ui/controls/Kiv.Validators.h"

#include "lib/core/Kiv.IPAddress.h"
#include "lib/io/Kiv.Net.Host.h"
#include "lib/io/Kiv.Net.Mail.h"
#include "lib/core/Kiv.StringUtils.h"

namespace kiv {

namespace {

// Yields at least one part, and empty ones too: "a,,b" gives "a", "", "b", and "a," gives "a", "".
// pSeparator must not be empty: find would match at start without moving on, and the loop would
// never end. Validate checks this before the call.
std::vector<std::string> SplitKeepingEmpty(const std::string& pText, const std::string& pSeparator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = pText.find(pSeparator, start);
    if (at == std::string::npos) break;
    parts.push_back(pText.substr(start, at - start));
    start = at + pSeparator.size();
  }
  parts.push_back(pText.substr(start));
  return parts;
}

} // namespace

std::string TStringValueValidatorBase::NotEmptyMessage() const {
  return fOptions.NotEmptyErrorMessage.empty() ? fOptions.DefaultErrorMessage : fOptions.NotEmptyErrorMessage;
}

void TStringValueValidatorBase::Validate() {
  fErrorMessage.clear();
  if (fOptions.SanitizeBeforeValidation) {
    // Sanitize rewrites fValue itself, so GetValue returns the cleaned text afterwards.
    if (auto* sanitize = dynamic_cast<ISanitize*>(this)) sanitize->Sanitize();
  }
  std::vector<std::string> elements;
  const std::string& separator = fOptions.MultipleValuesSeparator;
  if (fOptions.MultipleValues && !separator.empty()) {
    // A separator at either end means an empty first or last element, as in ",a". An empty one in
    // the middle, as in "a,,b", is caught by the loop below.
    if (fOptions.NotEmpty && (fValue.starts_with(separator) || fValue.ends_with(separator))) {
      fIsValid = false;
      fErrorMessage = NotEmptyMessage();
      return;
    }
    elements = SplitKeepingEmpty(fValue, separator);
  }
  // Still empty only when no split took place; the whole value is then the one element.
  if (elements.empty()) elements.push_back(fValue);

  for (const std::string& raw : elements) {
    std::string element = Trim(raw);
    // A part of blanks only is empty after Trim and never reaches ValidateSingleElement.
    bool valid = element.empty() ? !fOptions.NotEmpty : ValidateSingleElement(element);
    fIsValid = valid;
    if (!valid) {
      bool emptyCase = fOptions.NotEmpty && element.empty() && !fOptions.NotEmptyErrorMessage.empty();
      fErrorMessage = emptyCase ? fOptions.NotEmptyErrorMessage : fOptions.DefaultErrorMessage;
      return;
    }
  }
}

TRegExValidator::TRegExValidator(std::shared_ptr<const TRegEx> pRegEx, const TValidatorOptions& pOptions)
    : TStringValueValidatorBase(pOptions), fRegEx(std::move(pRegEx)) {}

// Only this constructor sets fNotEmptyMatch; with a shared expression an empty match counts,
// whatever NotEmpty says.
TRegExValidator::TRegExValidator(std::string_view pRegExPattern, const TValidatorOptions& pOptions)
    : TStringValueValidatorBase(pOptions), fRegEx(std::make_shared<TRegEx>(pRegExPattern)),
      fNotEmptyMatch(pOptions.NotEmpty) {}

bool TRegExValidator::ValidateSingleElement(const std::string& pElement) {
  if (!fRegEx) return false;
  TRegExMatch match;
  size_t start = 0;
  // The match may lie anywhere in the element. After an empty match the search resumes one
  // position on: "a*" on "ba" first matches empty at 0, then "a" at 1, which counts.
  while (start <= pElement.size() && fRegEx->Match(pElement, match, start)) {
    if (!fNotEmptyMatch || match.Length() > 0) return true;
    start = match.Offset() + 1;
  }
  return false;
}

TRegExSyntaxValidator::TRegExSyntaxValidator(const std::string& pRegEx) : TStringValueValidatorBase(TValidatorOptions{}) {
  SetValue(pRegEx);
}

// Bypasses the base because blanks belong to a pattern, and because the base would replace the
// message of the exception with DefaultErrorMessage.
void TRegExSyntaxValidator::Validate() {
  fErrorMessage.clear();
  fIsValid = ValidateSingleElement(fValue);
}

bool TRegExSyntaxValidator::ValidateSingleElement(const std::string& pElement) {
  fErrorMessage.clear();
  try {
    TRegEx(pElement).IsMatch("test");
    return true;
  } catch (const ERegularExpressionError& e) {
    fErrorMessage = e.what();
    return false;
  }
}

void TIPV4Validator::Sanitize() {
  const std::string& separator = fOptions.MultipleValuesSeparator;
  bool keepSeparator = fOptions.MultipleValues && separator.size() == 1;
  std::string cleaned;
  for (char c : fValue)
    if ((c >= '0' && c <= '9') || c == '.' || (keepSeparator && c == separator[0])) cleaned += c;
  fValue = cleaned;
}

bool TIPV4Validator::ValidateSingleElement(const std::string& pElement) {
  return pElement.find('.') != std::string::npos && IsValidIPv4Address(pElement);
}

bool TIPV6Validator::ValidateSingleElement(const std::string& pElement) {
  return pElement.find(':') != std::string::npos && IsValidIPv6Address(pElement);
}

bool TMailValidator::ValidateSingleElement(const std::string& pElement) {
  return TMail::IsValidAddress(pElement, true, false);
}

bool TServerNameValidator::ValidateSingleElement(const std::string& pElement) {
  return IsValidHostName(pElement, false);
}

bool TServerNameOrIpAddressValidator::ValidateSingleElement(const std::string& pElement) {
  return IsValidHostName(pElement, false) ||
         (pElement.find('.') != std::string::npos && IsValidIPv4Address(pElement)) ||
         (pElement.find(':') != std::string::npos && IsValidIPv6Address(pElement));
}

bool TUrlValidator::IsUrl(std::string_view pElement) {
  static const TRegEx pattern("^(([a-zA-Z0-9]{2,}:[^\\\\{}|^~\\[\\]`<>#%\" ])|(file:\\\\))",
                              TRegExOptions{TRegExOption::roIgnoreCase});
  // The length test comes first so that index 1 exists. A colon or backslash there marks a drive
  // path ("C:\dir") or a network path ("\\host").
  if (Utf16Length(pElement) < 4 || pElement[1] == ':' || pElement[1] == '\\') return false;
  return pattern.IsMatch(pElement);
}

bool TUrlValidator::ValidateSingleElement(const std::string& pElement) { return IsUrl(pElement); }

bool TSchemeAddressValidator::ValidateSingleElement(const std::string& pElement) {
  return pElement.starts_with(fScheme) && TUrlValidator::IsUrl(pElement);
}

} // namespace kiv
