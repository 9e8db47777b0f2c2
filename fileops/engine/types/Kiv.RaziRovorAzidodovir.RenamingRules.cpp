/*
 * Builds the flat records that describe one bulk renaming rule each, gives the captions for a
 * rule's scope and declares the record's fields by name. Each builder starts from a default
 * record, sets the rule type and copies its arguments in as given, without checking them. Since
 * the kinds of rule share one set of fields, the rule type decides how a reader must take the text
 * and number fields.
 */
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.RenamingRules.h"

#include "lib/core/Kiv.Resources.h"

namespace kiv {

std::string TRenamingScopeHelper::ToCaption(TRenamingScope pScope) {
  switch (pScope) {
  case TRenamingScope::FileNameOnly: return LoadResString("Filename/Foldername only");
  case TRenamingScope::FileNameAndExtension: return LoadResString("Full name");
  case TRenamingScope::ExtensionOnly: return LoadResString("Extension only");
  }
  // Reached only by a value outside the three enumerators, which gets an empty caption. The switch
  // has no default branch, so a compiler can warn when a new scope is left out.
  return {};
}

TRenamingConfiguration TRenamingConfiguration::CreateReplaceRuleConfiguration(const std::string& pSource,
                                                                              const std::string& pReplacement,
                                                                              TRenamingScope pScope, bool pUseRegex,
                                                                              bool pActive) {
  // Position, Length and UsePositionFromLeft stay at 0, 0 and false, so equal arguments give
  // records that compare equal.
  TRenamingConfiguration c;
  c.RenamingType = TRenamingType::ReplaceRule;
  c.RemoveString = pSource;
  c.InsertString = pReplacement;
  c.Scope = pScope;
  c.UseRegex = pUseRegex;
  c.Active = pActive;
  return c;
}

TRenamingConfiguration TRenamingConfiguration::CreateInsertRuleConfiguration(const std::string& pText,
                                                                             int32_t pPosition, bool pFromLeft,
                                                                             TRenamingScope pScope, bool pActive) {
  TRenamingConfiguration c;
  c.RenamingType = TRenamingType::InsertRule;
  c.InsertString = pText;
  c.Position = pPosition;
  c.UsePositionFromLeft = pFromLeft;
  c.Scope = pScope;
  c.Active = pActive;
  return c;
}

TRenamingConfiguration TRenamingConfiguration::CreateSequenceRuleConfiguration(int32_t pStartValue, int32_t pPosition,
                                                                               int32_t pPadLength, bool pFromLeft,
                                                                               TRenamingScope pScope, bool pActive) {
  TRenamingConfiguration c;
  c.RenamingType = TRenamingType::SequenceRule;
  // The start value travels as decimal text in the field that other rules use for their text: -9
  // becomes "-9", without padding. The pad length is kept apart in Length.
  c.InsertString = std::to_string(pStartValue);
  c.Position = pPosition;
  c.Length = pPadLength;
  c.UsePositionFromLeft = pFromLeft;
  c.Scope = pScope;
  c.Active = pActive;
  return c;
}

TRenamingConfiguration TRenamingConfiguration::CreateDeletionRuleConfiguration(const std::string& pText,
                                                                               int32_t pStartPosition, int32_t pLength,
                                                                               bool pFromLeft, TRenamingScope pScope,
                                                                               bool pUseRegex, bool pActive) {
  TRenamingConfiguration c;
  c.RenamingType = TRenamingType::DeleteRule;
  // Text and character range are both stored, whichever of them is meant; no choice between them
  // is made here.
  c.RemoveString = pText;
  c.Position = pStartPosition;
  c.Length = pLength;
  c.UsePositionFromLeft = pFromLeft;
  c.Scope = pScope;
  c.UseRegex = pUseRegex;
  c.Active = pActive;
  return c;
}

TRenamingConfiguration TRenamingConfiguration::CreateUpperLowercaseRuleConfiguration(TCaseMode pMode,
                                                                                     TRenamingScope pScope,
                                                                                     bool pActive) {
  TRenamingConfiguration c;
  c.RenamingType = TRenamingType::UpperLowerCaseRule;
  // Kept as the plain ordinal, so reordering TCaseMode would change the meaning of records already
  // stored: FirstLetterToUpper is 2 now.
  c.Mode = static_cast<int32_t>(pMode);
  c.Scope = pScope;
  c.Active = pActive;
  return c;
}

void TRenamingConfiguration::DeclareFields(TRttiRecordBuilder<TRenamingConfiguration>& b) {
  using R = TRenamingConfiguration;
  // Lists every data member of the record. The names are separate text, so renaming a member in
  // C++ does not change its declared name, and a new member has to be added here by hand.
  b.Field("RenamingType", &R::RenamingType)
      .Field("Active", &R::Active)
      .Field("Scope", &R::Scope)
      .Field("RemoveString", &R::RemoveString)
      .Field("InsertString", &R::InsertString)
      .Field("Position", &R::Position)
      .Field("Length", &R::Length)
      .Field("UsePositionFromLeft", &R::UsePositionFromLeft)
      .Field("UseRegex", &R::UseRegex)
      .Field("Mode", &R::Mode);
}

} // namespace kiv
