/*
 * Turns a list of renaming configurations into XML text and back, and keeps that text in files.
 * Both directions put the list in a wrapper object, whose one declared property the options
 * serializer finds by name. Loading a file ends in the same checks as reading text directly.
 */
#include "fileops/rename/Kiv.FileOperations.RuleSets.h"

#include "lib/core/Kiv.Files.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/settings/Kiv.XMLUtils.h"

namespace kiv {

void TRuleConfigurationWrapper::DeclareProperties(TRttiClassBuilder<TRuleConfigurationWrapper>& c) {
  // This name must stay equal to the one passed in RuleSetToXml and RuleSetFromXml.
  c.Property("RenamingConfigurations", &TRuleConfigurationWrapper::fRenamingConfigurations);
}

KIV_REGISTER_CLASS(TRuleConfigurationWrapper, void);

std::string TRuleSetFile::RuleSetToXml(const TRenamingConfigurations& pConfigurations) {
  auto wrapper = Make<TRuleConfigurationWrapper>(pConfigurations);
  return TKivGlobalOptions::WriteObjectPropertyToXMLString(wrapper.Get(), "RenamingConfigurations");
}

TRenamingConfigurations TRuleSetFile::RuleSetFromXml(const std::string& pText) {
  // Exactly 4194304 bytes still pass; one more throws before any parsing.
  if (pText.size() > MaxFileSize)
    throw EInvalidArgumentValue(Format("The rule set is larger than %d bytes.", {static_cast<uint64_t>(MaxFileSize)}));
  // The serializer is lenient; what it reads must first pass the strict parser: no document
  // type (so no entities of its own), nothing from the network.
  Ref<TXMLDocument> document = Make<TXMLDocument>();
  std::string error;
  // The parsed document serves only as a check; the serializer reads pText again below.
  if (!document->LoadFromText(pText, error)) throw EInvalidArgumentValue("The rule set cannot be read: " + error);
  auto wrapper = Make<TRuleConfigurationWrapper>();
  if (!TKivGlobalOptions::ReadObjectPropertyFromXMLString(wrapper.Get(), "RenamingConfigurations", pText)) return {};
  return wrapper->fRenamingConfigurations;
}

void TRuleSetFile::Save(const std::string& pFileName, const TRenamingConfigurations& pConfigurations) {
  TOutputFile file(pFileName);
  try {
    // Converting inside the try means a failure there also discards the output before the
    // exception goes on to the caller.
    file.Write(RuleSetToXml(pConfigurations));
    file.Commit();
  } catch (...) {
    file.Discard();
    throw;
  }
}

TRenamingConfigurations TRuleSetFile::Load(const std::string& pFileName) {
  return RuleSetFromXml(settings_files::ReadWholeFile(pFileName, MaxFileSize));
}

} // namespace kiv
