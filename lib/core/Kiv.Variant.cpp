/*
 * Converts a dynamically typed value to plain C++ types, compares two such values and names their
 * kinds. The kind is the index of the active alternative in fValue, so the enum and the
 * alternative list in the header must keep the same order; each std::get here relies on the kind
 * test before it. AsInt32 builds on AsInt64, as does AsUInt64 for the kinds it does not return
 * directly, so rounding and signed range checks sit in one place. A kind that cannot be converted
 * ends in RaiseTypeCast, while a value out of range raises the overflow error.
 */
#include "lib/core/Kiv.Variant.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kiv {

namespace {

// A value that falls on midnight is written without a time: 2.0 gives 1900-01-01, while 2.5 gives
// that date followed by 12:00:00. The test works on whole milliseconds, not on the fraction of the
// double.
std::string DateTimeText(double pValue) {
  bool midnight = DateTimeToMSecs(pValue) % MSecsPerDay == 0;
  return FormatDateTime(midnight ? "yyyy-mm-dd" : "yyyy-mm-dd hh:nn:ss", pValue);
}

// Fifteen significant digits hide binary noise, so the sum 0.1 + 0.2 gives 0.3, but the text may
// not read back as the identical double. The exponent form starts at 1e15, which gives 1e+15.
std::string FloatText(double pValue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", pValue);
  return buf;
}

// Rounds before the range test, so 2.5 gives 2 and 3.5 gives 4. NaN and infinities are refused
// first, because casting them to an integer is undefined.
int64_t RoundToInt64(double pValue) {
  if (!std::isfinite(pValue)) throw EVariantOverflowError("Arithmetic overflow in variant conversion");
  double r = std::nearbyint(pValue); // halves to even, as the run-time library rounds
  // The upper bound is exclusive: 2^63 is an exact double but lies one above the int64_t maximum,
  // whereas -2^63 still fits.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
    throw EVariantOverflowError("Arithmetic overflow in variant conversion");
  return static_cast<int64_t>(r);
}

} // namespace

std::string_view TVariant::KindName(TVarType pType) noexcept {
  switch (pType) {
  case TVarType::varEmpty: return "Empty";
  case TVarType::varNull: return "Null";
  case TVarType::varBoolean: return "Boolean";
  case TVarType::varInteger: return "Int64";
  case TVarType::varUInt64: return "UInt64";
  case TVarType::varDouble: return "Double";
  case TVarType::varDate: return "Date";
  case TVarType::varString: return "String";
  case TVarType::varFileTime: return "FileTime";
  case TVarType::varArray: return "Array";
  case TVarType::varReference: return "Unknown";
  }
  return "Unknown";
}

// Declared [[noreturn]], which lets the conversion switches end in this call with no return value
// after it.
void TVariant::RaiseTypeCast(std::string_view pTarget) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + std::string(KindName(VarType())) +
                              ") into type (" + std::string(pTarget) + ")");
}

bool TVariant::IsNumeric() const noexcept {
  switch (VarType()) {
  case TVarType::varInteger:
  case TVarType::varUInt64:
  case TVarType::varDouble:
  case TVarType::varDate:
  case TVarType::varFileTime: return true;
  default: return false;
  }
}

bool TVariant::IsOrdinal() const noexcept {
  auto t = VarType();
  return t == TVarType::varBoolean || t == TVarType::varInteger || t == TVarType::varUInt64;
}

// Empty gives 0 and true gives -1. Unsigned and file time values above 9223372036854775807
// overflow; Null, arrays and references reach the default branch.
int64_t TVariant::AsInt64() const {
  switch (VarType()) {
  case TVarType::varEmpty: return 0;
  case TVarType::varBoolean: return std::get<bool>(fValue) ? -1 : 0;
  case TVarType::varInteger: return std::get<int64_t>(fValue);
  case TVarType::varUInt64: {
    uint64_t v = std::get<uint64_t>(fValue);
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw EVariantOverflowError("Arithmetic overflow in variant conversion");
    return static_cast<int64_t>(v);
  }
  case TVarType::varDouble: return RoundToInt64(std::get<double>(fValue));
  case TVarType::varDate: return RoundToInt64(std::get<TDate>(fValue).Value);
  case TVarType::varFileTime: {
    uint64_t v = std::get<TFileTime>(fValue).Value;
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw EVariantOverflowError("Arithmetic overflow in variant conversion");
    return static_cast<int64_t>(v);
  }
  case TVarType::varString: {
    const auto& s = std::get<std::string>(fValue);
    int64_t v = 0;
    bool overflow = false;
    // Integer text is tried before floating text because a double holds 53 bits: 9007199254740993
    // would come back as 9007199254740992. Text with a fraction is rounded, so "2.5" gives 2.
    if (TryTextToInt64(s, v, overflow)) {
      if (overflow) throw EVariantOverflowError("Arithmetic overflow in variant conversion");
      return v;
    }
    double d = 0;
    if (TryStrToFloat(s, d)) return RoundToInt64(d);
    RaiseTypeCast("Int64");
  }
  default: RaiseTypeCast("Int64");
  }
}

int32_t TVariant::AsInt32() const {
  int64_t v = AsInt64();
  // The range is tested on the full 64-bit result, so 2147483648 raises the overflow error instead
  // of wrapping.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EVariantOverflowError("Arithmetic overflow in variant conversion");
  return static_cast<int32_t>(v);
}

uint64_t TVariant::AsUInt64() const {
  // These two kinds hold unsigned values already; going through AsInt64 would reject those above
  // the signed maximum.
  if (VarType() == TVarType::varUInt64) return std::get<uint64_t>(fValue);
  if (VarType() == TVarType::varFileTime) return std::get<TFileTime>(fValue).Value;
  return static_cast<uint64_t>(AsInt64());
}

// Integers beyond 2^53 in magnitude may lose low digits here. Text that parses to an infinity or
// NaN raises the overflow error, while a stored double is returned as it is.
double TVariant::AsDouble() const {
  switch (VarType()) {
  case TVarType::varEmpty: return 0;
  case TVarType::varBoolean: return std::get<bool>(fValue) ? -1 : 0;
  case TVarType::varInteger: return static_cast<double>(std::get<int64_t>(fValue));
  case TVarType::varUInt64: return static_cast<double>(std::get<uint64_t>(fValue));
  case TVarType::varDouble: return std::get<double>(fValue);
  case TVarType::varDate: return std::get<TDate>(fValue).Value;
  case TVarType::varFileTime: return static_cast<double>(std::get<TFileTime>(fValue).Value);
  case TVarType::varString: {
    double d = 0;
    if (TryStrToFloat(std::get<std::string>(fValue), d)) {
      if (!std::isfinite(d)) throw EVariantOverflowError("Arithmetic overflow in variant conversion");
      return d;
    }
    RaiseTypeCast("Double");
  }
  default: RaiseTypeCast("Double");
  }
}

bool TVariant::AsBoolean() const {
  switch (VarType()) {
  case TVarType::varEmpty: return false;
  case TVarType::varBoolean: return std::get<bool>(fValue);
  case TVarType::varString: {
    std::string s = Trim(std::get<std::string>(fValue));
    // The two words are tested before numbers, so "2" is true and "0" is false. Text that is
    // neither fails inside AsDouble, and the message then names Double as the target.
    if (SameText(s, "True")) return true;
    if (SameText(s, "False")) return false;
    return AsDouble() != 0;
  }
  default:
    if (IsNumeric()) return AsDouble() != 0;
    RaiseTypeCast("Boolean");
  }
}

// A file time is written as its raw tick count, not as a date. References raise the type-cast
// error just as arrays do.
std::string TVariant::AsString() const {
  switch (VarType()) {
  case TVarType::varEmpty:
  case TVarType::varNull: return {};
  case TVarType::varBoolean: return std::get<bool>(fValue) ? "True" : "False";
  case TVarType::varInteger: return std::to_string(std::get<int64_t>(fValue));
  case TVarType::varUInt64: return std::to_string(std::get<uint64_t>(fValue));
  case TVarType::varDouble: return FloatText(std::get<double>(fValue));
  case TVarType::varDate: return DateTimeText(std::get<TDate>(fValue).Value);
  case TVarType::varString: return std::get<std::string>(fValue);
  case TVarType::varFileTime: return std::to_string(std::get<TFileTime>(fValue).Value);
  default: RaiseTypeCast("String");
  }
}

// The result refers into this variant, so it must not be used after the variant is destroyed or
// assigned another value.
const TVariant::TArray& TVariant::Items() const {
  if (!IsArray()) RaiseTypeCast("Array");
  return std::get<TArray>(fValue);
}

const Ref<IInterface>& TVariant::AsReference() const {
  if (VarType() != TVarType::varReference) RaiseTypeCast("Unknown");
  return std::get<Ref<IInterface>>(fValue);
}

// No conversion takes place: a UInt64 holding the same number is refused.
uint64_t TVariant::FileTimeValue() const {
  if (VarType() != TVarType::varFileTime) RaiseTypeCast("FileTime");
  return std::get<TFileTime>(fValue).Value;
}

double TVariant::DateValue() const {
  if (VarType() != TVarType::varDate) RaiseTypeCast("Date");
  return std::get<TDate>(fValue).Value;
}

// Kinds are compared first, so integer 1 differs from double 1.0 and from UInt64 1. A double NaN
// differs even from itself, and so does an array containing one.
bool TVariant::operator==(const TVariant& o) const {
  if (VarType() != o.VarType()) return false;
  switch (VarType()) {
  case TVarType::varEmpty:
  case TVarType::varNull: return true;
  case TVarType::varBoolean: return std::get<bool>(fValue) == std::get<bool>(o.fValue);
  case TVarType::varInteger: return std::get<int64_t>(fValue) == std::get<int64_t>(o.fValue);
  case TVarType::varUInt64: return std::get<uint64_t>(fValue) == std::get<uint64_t>(o.fValue);
  case TVarType::varDouble: return std::get<double>(fValue) == std::get<double>(o.fValue);
  case TVarType::varDate: return std::get<TDate>(fValue).Value == std::get<TDate>(o.fValue).Value;
  case TVarType::varString: return std::get<std::string>(fValue) == std::get<std::string>(o.fValue);
  case TVarType::varFileTime: return std::get<TFileTime>(fValue).Value == std::get<TFileTime>(o.fValue).Value;
  case TVarType::varArray: return std::get<TArray>(fValue) == std::get<TArray>(o.fValue);
  case TVarType::varReference: return std::get<Ref<IInterface>>(fValue) == std::get<Ref<IInterface>>(o.fValue);
  }
  return false;
}

} // namespace kiv
