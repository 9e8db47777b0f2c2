// The program's dynamically typed value (metadata cache, columns, property values). Null and
// Empty are different states: Empty is "never assigned", Null is "assigned, no value".
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv {

// A conversion between kinds that cannot hold the value.
KIV_DECLARE_EXCEPTION(EVariantError, Exception)
KIV_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
KIV_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)

enum class TVarType : uint8_t {
  varEmpty,
  varNull,
  varBoolean,
  varInteger, // signed 64-bit
  varUInt64,
  varDouble,
  varDate,     // days since 1899-12-30, local time
  varString,   // UTF-8
  varFileTime, // 100-ns units since 1601-01-01 UTC
  varArray,
  varReference,
};

class TVariant {
public:
  struct TNull {};
  struct TDate {
    double Value;
  };
  struct TFileTime {
    uint64_t Value;
  };
  using TArray = std::vector<TVariant>;

  TVariant() noexcept = default;
  TVariant(TNull) noexcept : fValue(TNull{}) {}
  TVariant(bool v) noexcept : fValue(v) {}
  TVariant(int v) noexcept : fValue(static_cast<int64_t>(v)) {}
  TVariant(long v) noexcept : fValue(static_cast<int64_t>(v)) {}
  TVariant(long long v) noexcept : fValue(static_cast<int64_t>(v)) {}
  TVariant(unsigned v) noexcept : fValue(static_cast<int64_t>(v)) {}
  TVariant(unsigned long v) noexcept : fValue(static_cast<uint64_t>(v)) {}
  TVariant(unsigned long long v) noexcept : fValue(static_cast<uint64_t>(v)) {}
  TVariant(double v) noexcept : fValue(v) {}
  TVariant(TDate v) noexcept : fValue(v) {}
  TVariant(TFileTime v) noexcept : fValue(v) {}
  TVariant(const char* v) : fValue(std::string(v ? v : "")) {}
  TVariant(std::string v) noexcept : fValue(std::move(v)) {}
  TVariant(std::string_view v) : fValue(std::string(v)) {}
  TVariant(TArray v) noexcept : fValue(std::move(v)) {}
  TVariant(Ref<IInterface> v) noexcept : fValue(std::move(v)) {}

  static TVariant Null() noexcept { return TVariant(TNull{}); }
  static TVariant Date(double pDateTime) noexcept { return TVariant(TDate{pDateTime}); }
  static TVariant FileTime(uint64_t pFileTime) noexcept { return TVariant(TFileTime{pFileTime}); }
  static TVariant Array(std::initializer_list<TVariant> pItems) { return TVariant(TArray(pItems)); }

  TVarType VarType() const noexcept { return static_cast<TVarType>(fValue.index()); }
  bool IsEmpty() const noexcept { return VarType() == TVarType::varEmpty; }
  bool IsNull() const noexcept { return VarType() == TVarType::varNull; }
  bool IsArray() const noexcept { return VarType() == TVarType::varArray; }
  // Integer kinds, floats, dates and file times; a boolean counts as ordinal, not numeric.
  bool IsNumeric() const noexcept;
  bool IsOrdinal() const noexcept;

  // Conversions in the manner of the run-time library's variants. A kind that cannot be turned
  // into the target raises EVariantTypeCastError; a value outside the target's range raises
  // EVariantOverflowError. Empty converts to 0, "" and false; Null raises a type-cast error.
  int32_t AsInt32() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  // Text of the value; Empty and Null give "", arrays raise a type-cast error.
  std::string AsString() const;

  const TArray& Items() const; // type-cast error unless an array
  const Ref<IInterface>& AsReference() const;
  uint64_t FileTimeValue() const; // type-cast error unless a file time
  double DateValue() const;       // type-cast error unless a date

  // Same kind and same value (arrays element by element, references by object).
  bool operator==(const TVariant& o) const;

  // Name of the kind for messages ("Empty", "Null", "Integer", ...).
  static std::string_view KindName(TVarType pType) noexcept;

private:
  [[noreturn]] void RaiseTypeCast(std::string_view pTarget) const;

  std::variant<std::monostate, TNull, bool, int64_t, uint64_t, double, TDate, std::string, TFileTime, TArray,
               Ref<IInterface>>
      fValue;
};

} // namespace kiv
