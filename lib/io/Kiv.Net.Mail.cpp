/*
 * Holds the data of a mail and checks its addresses. IsValidAddress splits a list into pieces and
 * matches each one against a simple or an extended pattern; IsValid applies the extended form to
 * the sender and the recipients and keeps the text of the first failure. The patterns are shared
 * by all callers, while the mail's own fields have no lock.
 */
#include "lib/io/Kiv.Net.Mail.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"

namespace kiv {

namespace {

// Compiled once; matching keeps no state in the pattern, so every thread may share them.
const TRegEx& SimpleAddressPattern() {
  // The domain needs at least one dot, so a bare host name after the "@" fails. A "+" in the local
  // part fails too; the extended pattern takes it.
  static const TRegEx pattern(R"(^[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9-]+)*@([a-zA-Z0-9-]+\.)+[a-zA-Z0-9]+$)",
                              {TRegExOption::roIgnoreCase, TRegExOption::roCompiled});
  return pattern;
}

const TRegEx& ExtendedAddressPattern() {
  static const TRegEx pattern(
      R"(^((([a-zA-Z0-9!#$%&*\+/=\?^_`{|}~-]+(\.[a-zA-Z0-9!#$%&*\+/=\?^_`{|}~-]+)*)|("([\x01-\x08\x0B\x0C\x0E-\x1F\x21\x23-\x5B\x5D-\x7F]|(\\[\x01-\x0B\x0E-\x7F]))+"))@([a-zA-Z0-9-]+\.)+[a-zA-Z0-9]+)$)",
      {TRegExOption::roIgnoreCase, TRegExOption::roCompiled});
  return pattern;
}

// "$" alone would also accept a line break at the end.
bool MatchesWhole(const TRegEx& pPattern, std::string_view pText) {
  // Offset and length are compared with the text, so a match that stops short of its end does not
  // count.
  TRegExMatch match;
  return pPattern.Match(pText, match) && match.Offset() == 0 && match.Length() == pText.size();
}

// Pieces between separators outside double quotes, quotes kept.
std::vector<std::string> SplitAddresses(std::string_view pText, char pSeparator) {
  // Starts with one piece, so an empty text gives one empty piece and a separator at the end adds
  // an empty last one. With ";" the text "a;b"c;d, quotes included, gives "a;b"c and d.
  std::vector<std::string> pieces(1);
  bool quoted = false;
  for (char c : pText) {
    if (c == '"') quoted = !quoted;
    if (c == pSeparator && !quoted)
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

} // namespace

std::string TMailFormatHelper::ToString(TMailFormat pFormat) {
  return pFormat == TMailFormat::mfHtml ? "HTML" : "TEXT";
}

TMail::TMail() : fSubject(DefaultSubject()) {}

std::string TMail::DefaultSubject() { return Format(LoadResString("%s Report"), {TProductInfo::ProductName()}); }

// Checks a list by calling itself for each trimmed piece with lists switched off. A text without a
// separator is matched as it stands, so a blank around a single address makes it invalid.
bool TMail::IsValidAddress(std::string_view pAddressString, bool pUseExtended, bool pAllowMultipleAddresses) {
  bool isList = false;
  char separator = ';';
  if (pUseExtended && pAllowMultipleAddresses) {
    // A quoted local part may hold a comma.
    isList = pAddressString.find(';') != std::string_view::npos;
  } else if (pAllowMultipleAddresses) {
    // The simple form takes either separator but not a mixture: if there is a ";" the text is
    // split only there, and a piece that still holds a comma fails the pattern.
    isList = pAddressString.find_first_of(";,") != std::string_view::npos;
    if (pAddressString.find(';') == std::string_view::npos) separator = ',';
  }
  if (isList) {
    // One bad piece rejects the whole list. An empty piece matches neither pattern, so a list that
    // ends with a separator is invalid.
    for (const std::string& piece : SplitAddresses(pAddressString, separator))
      if (!IsValidAddress(Trim(piece), pUseExtended, false)) return false;
    return true;
  }
  return MatchesWhole(pUseExtended ? ExtendedAddressPattern() : SimpleAddressPattern(), pAddressString);
}

void TMail::AssignFrom(const Ref<IMail>& pMail) {
  if (!pMail) return;
  fMailFrom = pMail->GetMailFrom();
  fMailTo = pMail->GetMailTo();
  fBody = pMail->GetBody();
  fSubject = pMail->GetSubject();
  fFormat = pMail->GetFormat();
  fAttachments.clear();
  for (const std::string& file : pMail->GetAttachments()) fAttachments.push_back(file);
}

// The sender must be exactly one address and is checked first; a bad recipient is reported only
// once the sender is valid.
bool TMail::IsValid() {
  fErrorMessage.clear();
  if (!IsValidAddress(fMailFrom, true, false))
    fErrorMessage = LoadResString(
        "No valid sender address is configured. A sender address is required for sending emails via SMTP and can "
        "be configured in the options.");
  else if (!IsValidAddress(fMailTo, true, true))
    fErrorMessage = Format(LoadResString("No valid mail address to send to. Address \"%s\" is invalid."), {fMailTo});
  return fErrorMessage.empty();
}

void TMail::DeclareProperties(TRttiClassBuilder<TMail>& c) {
  c.Property("MailFrom", &TMail::GetMailFrom, &TMail::SetMailFrom);
  c.Property("MailTo", &TMail::GetMailTo, &TMail::SetMailTo);
  // The default subject is not stored. A mail loaded without one keeps what the constructor set,
  // and so follows the current product name and resource text.
  c.Property("Subject", &TMail::GetSubject, &TMail::SetSubject).Stored([](TMail& m) {
    return m.GetSubject() != DefaultSubject();
  });
  c.Property("Format", &TMail::GetFormat, &TMail::SetFormat);
}

KIV_REGISTER_CLASS(TMail, void);

} // namespace kiv
