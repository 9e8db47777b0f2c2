// Rule sets as XML text and files: one "RenamingConfigurations" element holding an "Item" per
// rule, its fields in record order, UTF-8 without byte-order mark and without declaration.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.RenamingRules.h"

#include <string>

namespace kiv {

// Lets the options serializer write and read the array as one published property.
class TRuleConfigurationWrapper : public TInterfacedObject {
public:
  explicit TRuleConfigurationWrapper(TRenamingConfigurations pRenamingConfigurations = {})
      : fRenamingConfigurations(std::move(pRenamingConfigurations)) {}
  TRenamingConfigurations fRenamingConfigurations;
  static void DeclareProperties(TRttiClassBuilder<TRuleConfigurationWrapper>& c);
};

struct TRuleSetFile {
  // Files larger than this are no rule sets.
  static constexpr size_t MaxFileSize = 4 * 1024 * 1024;

  static std::string RuleSetToXml(const TRenamingConfigurations& pConfigurations);
  // The configurations of the text; none when it holds no "RenamingConfigurations" element.
  // EInvalidArgumentValue for text that is no well-formed XML, holds a document type declaration
  // (and so entities of its own) or is too large.
  static TRenamingConfigurations RuleSetFromXml(const std::string& pText);
  // Through a temporary beside the file.
  static void Save(const std::string& pFileName, const TRenamingConfigurations& pConfigurations);
  // EOSError when the file cannot be read, EInvalidArgumentValue as RuleSetFromXml.
  static TRenamingConfigurations Load(const std::string& pFileName);
};

} // namespace kiv
