// A pattern whose text names a file-type group: it matches the extensions of that group.
#pragma once

#include "expressions/Kiv.PatternMatchingEx.h"

#include <string>
#include <string_view>

namespace kiv {

class TFileGroupPattern : public TWildcardPattern, public virtual IValidate {
public:
  TFileGroupPattern();
  TFileGroupPattern(std::string_view pGroupName, TPatternType pPatternType);

  std::string ClassType() override { return "TFileGroupPattern"; }
  // The group is looked up again only when the pattern recompiles.
  bool IsValid() override { return fValid; }
  std::string ErrorMessage() override { return fLastValidationErrorMessage; }

protected:
  void UpdateMembers() override;

private:
  bool Validate();

  std::string fLastValidationErrorMessage;
  bool fValid = false;
};

} // namespace kiv
