// The flat configuration of one rule of the bulk renamer, as rule lists keep it and the options
// store it.
#pragma once

#include "lib/core/Kiv.RTTIUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

enum class TRenamingType : uint8_t { ReplaceRule, InsertRule, SequenceRule, DeleteRule, UpperLowerCaseRule };
// The name without its extension, the whole name, or the extension without its dot.
enum class TRenamingScope : uint8_t { FileNameOnly, FileNameAndExtension, ExtensionOnly };
enum class TCaseMode : uint8_t { ToUpper, ToLower, FirstLetterToUpper };

struct TRenamingScopeHelper {
  // "Filename/Foldername only", "Full name", "Extension only" (translated).
  static std::string ToCaption(TRenamingScope pScope);
};

struct TRenamingConfiguration {
  TRenamingType RenamingType = TRenamingType::ReplaceRule;
  bool Active = false;
  TRenamingScope Scope = TRenamingScope::FileNameOnly;
  // Text to find, or text or pattern to delete.
  std::string RemoveString;
  // Replacement, inserted text, or the sequencer's start value as decimal text.
  std::string InsertString;
  // 1-based insert or sequencer position, or first character to delete.
  int32_t Position = 0;
  // Sequencer pad length, or number of characters to delete.
  int32_t Length = 0;
  bool UsePositionFromLeft = false;
  bool UseRegex = false;
  // The ordinal of a case rule's TCaseMode.
  int32_t Mode = 0;

  // Each fills the rule type and the given values; the other fields keep their defaults.
  static TRenamingConfiguration CreateReplaceRuleConfiguration(const std::string& pSource,
                                                               const std::string& pReplacement, TRenamingScope pScope,
                                                               bool pUseRegex, bool pActive);
  static TRenamingConfiguration CreateInsertRuleConfiguration(const std::string& pText, int32_t pPosition,
                                                              bool pFromLeft, TRenamingScope pScope, bool pActive);
  static TRenamingConfiguration CreateSequenceRuleConfiguration(int32_t pStartValue, int32_t pPosition,
                                                                int32_t pPadLength, bool pFromLeft,
                                                                TRenamingScope pScope, bool pActive);
  static TRenamingConfiguration CreateDeletionRuleConfiguration(const std::string& pText, int32_t pStartPosition,
                                                                int32_t pLength, bool pFromLeft, TRenamingScope pScope,
                                                                bool pUseRegex, bool pActive);
  static TRenamingConfiguration CreateUpperLowercaseRuleConfiguration(TCaseMode pMode, TRenamingScope pScope,
                                                                      bool pActive);

  bool operator==(const TRenamingConfiguration&) const = default;

  static void DeclareFields(TRttiRecordBuilder<TRenamingConfiguration>& b);
};

using TRenamingConfigurations = std::vector<TRenamingConfiguration>;

} // namespace kiv
