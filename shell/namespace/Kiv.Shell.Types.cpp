/*
 * Translates column ids, shell actions, commands and property values to and from text, and orders
 * property values. Column names are resolved through TPropertySystem, actions through one table
 * whose row number is the enum value. TShellCommand builds on that table but keeps verbs it does
 * not know, so foreign commands pass through as text. TShellPropertyValue holds a variant without
 * references; its file times are UTC, while plain dates are taken as local, and the date functions
 * at the end convert between the two. Comparing values relies on those conversions whenever the
 * two kinds differ.
 */
#include "shell/namespace/Kiv.Shell.Types.h"

#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <unordered_map>

namespace kiv {

// ---- TShellColumnIdHelper --------------------------------------------------------------------

TShellColumnId TShellColumnIdHelper::FromString(std::string_view pText) {
  // The exact name is tried first; the folded table is built once, on the first miss. A name found
  // in neither gives a default-constructed id, not an exception.
  if (const TPropertyDescription* d = TPropertySystem::GetPropertyDescriptionByName(pText)) return d->Key;
  // Names typed or stored with another case still find their property; a later name that folds
  // to the same text replaces an earlier one.
  static const auto table = [] {
    std::unordered_map<std::string, TShellColumnId> m;
    for (const auto& d : TPropertySystem::EnumeratePropertyDescriptions())
      if (!d.CanonicalName.empty()) m[LowerCaseText(d.CanonicalName)] = d.Key;
    return m;
  }();
  auto it = table.find(LowerCaseText(pText));
  return it == table.end() ? TShellColumnId{} : it->second;
}

// A property that is unknown or has no canonical name gives an empty text, which FromString cannot
// turn back into its id.
std::string TShellColumnIdHelper::ToString(const TShellColumnId& pColumnId) {
  const TPropertyDescription* d = TPropertySystem::GetPropertyDescription(pColumnId);
  return d ? std::string(d->CanonicalName) : std::string();
}

std::string TShellColumnIdHelper::DisplayName(const TShellColumnId& pColumnId) {
  const TPropertyDescription* d = TPropertySystem::GetPropertyDescription(pColumnId);
  return d ? LoadResString(d->DisplayName) : std::string();
}

uint8_t TShellColumnIdHelper::GetDisplayType(const TShellColumnId& pColumnId) {
  // 255 is the answer for an invalid id as well as for one without a description.
  if (!IsValid(pColumnId)) return 255;
  const TPropertyDescription* d = TPropertySystem::GetPropertyDescription(pColumnId);
  return d ? d->DisplayType : 255;
}

// ---- TShellActionHelper ----------------------------------------------------------------------

namespace {

struct TActionText {
  const char* Verb;
  const char* Caption;
};

// The rows must stand in the order of TShellAction, because ToVerb and ToCaption index by the enum
// value. "DELETE" appears twice with the same caption; a search by text stops at the first, so the
// second action can be reached only by its enum value.
constexpr TActionText kActionTexts[] = {
    {"DEFAULT", "&Open / Execute"},
    {"OPEN", "&Open"},
    {"EXPLORE", "&Open in file manager"},
    {"COPY", "&Copy"},
    {"CUT", "Cu&t"},
    {"PASTE", "&Paste"},
    {"DELETE", "&Delete"},
    {"RENAME", "&Rename"},
    {"PROPERTIES", "P&roperties"},
    {"copypath", "Cop&y as Path"},
    {"PINTOHOME", "Add to &Bookmarks"},
    {"NewFolder", "New Folder"},
    {"cmd", "Open &terminal"},
    {"DELETE", "&Delete"},
    {"unlock-bde", "&Unlock drive"},
    {"openas", "Open wit&h..."},
    {"GOUP", "Go &Up"},
};
// Catches a missing or surplus row, but not two rows that are swapped. It also makes saUnknown the
// first index outside the table, on which the range checks below depend.
static_assert(std::size(kActionTexts) == static_cast<size_t>(TShellAction::saUnknown));

} // namespace

std::string TShellActionHelper::ToVerb(TShellAction pAction) {
  auto i = static_cast<size_t>(pAction);
  if (i >= std::size(kActionTexts))
    throw EInvalidOperation("It is not possible to deliver a string verb for saUnknown.");
  return kActionTexts[i].Verb;
}

std::string TShellActionHelper::ToCaption(TShellAction pAction, bool pKeepAccelerator) {
  auto i = static_cast<size_t>(pAction);
  if (i >= std::size(kActionTexts)) throw EInvalidOperation("No string for TShellAction " + std::to_string(i));
  std::string caption = LoadResString(kActionTexts[i].Caption);
  // Removes the accelerator marks, so "Cu&t" becomes "Cut".
  if (!pKeepAccelerator) caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
  return caption;
}

TShellAction TShellActionHelper::FromString(std::string_view pText) {
  for (size_t i = 0; i < std::size(kActionTexts); ++i) {
    auto action = static_cast<TShellAction>(i);
    // The caption is compared with its & in place: "Open &terminal" and "cmd" are both found,
    // "Open terminal" is not. The first matching row wins.
    if (SameText(ToCaption(action, true), pText) || SameText(kActionTexts[i].Verb, pText)) return action;
  }
  throw EInvalidCast("No TShellAction member could be found for: " + std::string(pText));
}

// False for saUnknown with whatever text, since FromString throws rather than return it.
bool TShellActionHelper::Equals(TShellAction pAction, std::string_view pText) {
  try {
    return FromString(pText) == pAction;
  } catch (const EInvalidCast&) {
    return false;
  }
}

// ---- TShellCommand ---------------------------------------------------------------------------

TShellCommand::TShellCommand(std::string_view pVerb) : fVerb(pVerb), OperationOptions(DefaultOptions()) {
  // An unlisted verb is no error here: fVerb keeps the text as given and the command becomes
  // saUnknown, which ToCommand and Equals then treat by its text.
  try {
    fCommand = TShellActionHelper::FromString(pVerb);
  } catch (const EInvalidCast&) {
    fCommand = TShellAction::saUnknown;
  }
}

TShellCommand TShellCommand::Create(TShellAction pAction, std::string pDestination) {
  TShellCommand c;
  c.fCommand = pAction;
  c.Destination = std::move(pDestination);
  // ToVerb throws for saUnknown, so such a command keeps its default verb.
  if (pAction != TShellAction::saUnknown) c.fVerb = TShellActionHelper::ToVerb(pAction);
  c.OperationOptions = DefaultOptions();
  // Only this path takes the undo option away; a command built from a verb keeps the default
  // options.
  if (pAction == TShellAction::saDeleteNoUndo) c.OperationOptions.Exclude(TOperationOption::soAllowUndo);
  return c;
}

std::string TShellCommand::ToCommand() const {
  if (fVerb.empty() && fCommand != TShellAction::saUnknown) return TShellActionHelper::ToVerb(fCommand);
  return fVerb;
}

std::string TShellCommand::ToString(bool pWithAccelerator) const {
  if (fCommand != TShellAction::saUnknown) return TShellActionHelper::ToCaption(fCommand, pWithAccelerator);
  // A foreign verb serves as its own caption: "send_to" is shown as "send to", or "&send to" with
  // the accelerator.
  std::string text = fVerb;
  std::replace(text.begin(), text.end(), '_', ' ');
  return pWithAccelerator ? "&" + text : text;
}

bool TShellCommand::Equals(const TShellCommand& pOther) const {
  // Known actions are equal however their verbs were written, so commands made from "copy" and
  // "&Copy" match. Unknown ones are compared by text without regard to case. Destination and
  // options play no part.
  if (fCommand == TShellAction::saUnknown) return SameText(ToCommand(), pOther.ToCommand());
  return fCommand == pOther.fCommand;
}

bool TShellCommand::Equals(std::string_view pVerb) const { return SameText(ToCommand(), pVerb); }

// ---- TShellPropertyValue ---------------------------------------------------------------------

namespace {

bool Storable(const TVariant& pValue) {
  // One reference at any depth rejects the entire array, and FromVariant then stores Null in its
  // place.
  if (pValue.VarType() == TVarType::varReference) return false;
  if (pValue.IsArray())
    return std::all_of(pValue.Items().begin(), pValue.Items().end(), [](const TVariant& v) { return Storable(v); });
  return true;
}

// The rank of a kind for ordering values of different kinds.
int KindRank(const TVariant& v) {
  switch (v.VarType()) {
  case TVarType::varEmpty: return 0;
  case TVarType::varNull: return 1;
  case TVarType::varString: return 3;
  case TVarType::varArray: return 4;
  // Numbers, dates and the other remaining kinds share one rank, so they are compared by value and
  // sort after null and before strings.
  default: return 2;
  }
}

template <class T> int Order(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

int CompareVariants(const TVariant& a, const TVariant& b) {
  int ra = KindRank(a), rb = KindRank(b);
  if (ra != rb) return Order(ra, rb);
  switch (ra) {
  case 0:
  case 1: return 0;
  case 3: return Order(LowerCaseText(a.AsString()), LowerCaseText(b.AsString()));
  case 4: {
    const auto& x = a.Items();
    const auto& y = b.Items();
    // The first differing element decides, so {1, 3} sorts after {1, 2, 5}; if one array begins
    // with the other, the shorter comes first.
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
      if (int c = CompareVariants(x[i], y[i])) return c;
    return Order(x.size(), y.size());
  }
  default:
    // Equal kinds are compared in their own type, because 64-bit values above 2^53 would lose
    // digits as doubles.
    if (a.VarType() == TVarType::varFileTime && b.VarType() == TVarType::varFileTime)
      return Order(a.FileTimeValue(), b.FileTimeValue());
    if (a.VarType() == TVarType::varUInt64 && b.VarType() == TVarType::varUInt64)
      return Order(a.AsUInt64(), b.AsUInt64());
    if (a.VarType() == TVarType::varInteger && b.VarType() == TVarType::varInteger)
      return Order(a.AsInt64(), b.AsInt64());
    // Mixed kinds and plain dates meet as date numbers in UTC. Without that, a local date and a
    // file time of the same moment would differ by the zone offset.
    return Order(TShellPropertyValue::FromVariant(a).ToFileDateTime(),
                 TShellPropertyValue::FromVariant(b).ToFileDateTime());
  }
}

} // namespace

TShellPropertyValue TShellPropertyValue::FromVariant(const TVariant& pValue) {
  TShellPropertyValue v;
  v.FPropertyVariant = Storable(pValue) ? pValue : TVariant::Null();
  return v;
}

TVariant TShellPropertyValue::ToVariant() const {
  if (FPropertyVariant.VarType() == TVarType::varFileTime)
    return TVariant::Date(TKivFileTime(FPropertyVariant.FileTimeValue()).ToUTCDateTime());
  return FPropertyVariant;
}

TDateTime TShellPropertyValue::ToDateTime() const {
  try {
    TDateTime value = ToVariant().AsDouble();
    // ToVariant has delivered a file time in UTC, so only that kind is shifted to local time. A
    // value that does not convert to a number gives 0.
    if (FPropertyVariant.VarType() == TVarType::varFileTime) value = UniversalToLocalDateTime(value);
    return value;
  } catch (const EVariantError&) {
    return 0;
  }
}

TDateTime TShellPropertyValue::ToFileDateTime() const {
  switch (FPropertyVariant.VarType()) {
  case TVarType::varDate: return LocalToUniversalDateTime(ToDateTime());
  // A file time is taken straight to UTC; going through ToDateTime would pass local time, where
  // the hour repeated at the end of summer time is ambiguous.
  case TVarType::varFileTime: return TKivFileTime(FPropertyVariant.FileTimeValue()).ToUTCDateTime();
  default: return ToDateTime();
  }
}

int TShellPropertyValue::CompareTo(const TShellPropertyValue& pOther) const {
  try {
    return CompareVariants(FPropertyVariant, pOther.FPropertyVariant);
  } catch (const EVariantError&) {
    // When a conversion fails, both sides are compared as lower-case text.
    return Order(LowerCaseText(ToString()), LowerCaseText(pOther.ToString()));
  }
}

std::string TShellPropertyValue::ToString() const {
  try {
    switch (FPropertyVariant.VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return {};
    case TVarType::varFileTime:
      // File times are written in UTC, unlike the local time that ToDateTime returns.
      return FormatDateTime("yyyy/mm/dd:hh:nn:ss.zzz", TKivFileTime(FPropertyVariant.FileTimeValue()).ToUTCDateTime());
    case TVarType::varArray: {
      std::string text;
      for (const TVariant& item : FPropertyVariant.Items()) {
        // Each element goes through ToString itself, so nested arrays and file times are formatted
        // too; "a" and "b" give "a; b".
        std::string part = FromVariant(item).ToString();
        if (!text.empty()) text += "; ";
        text += part;
      }
      return text;
    }
    default: return FPropertyVariant.AsString();
    }
  } catch (const Exception&) {
    return {};
  }
}

// ---- Dates -----------------------------------------------------------------------------------

TKivFileTime LocalDateTimeToFileTime(TDateTime pLocal) { return TKivFileTime::FromLocalDateTime(pLocal); }

TDateTime LocalToUniversalDateTime(TDateTime pLocal) {
  TKivFileTime t = TKivFileTime::FromLocalDateTime(pLocal);
  // A date that no valid file time can hold is returned unconverted.
  return t.IsValid() ? t.ToUTCDateTime() : pLocal;
}

TDateTime UniversalToLocalDateTime(TDateTime pUniversal) {
  try {
    TKivFileTime t = TKivFileTime::FromUTC(TUTCDateTime(pUniversal));
    if (!t.IsValid()) return pUniversal;
    TDateTime local = t.ToLocalDateTime();
    // A result of 0 is taken as a failed conversion; like an invalid time or an exception, it
    // gives the input back unchanged.
    return local == 0 ? pUniversal : local;
  } catch (const Exception&) {
    return pUniversal;
  }
}

} // namespace kiv
