// Declared names of types and enumeration values, without namespaces, for messages and stored forms.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace kiv {

// The readable name of a run-time type, namespaces and template arguments' namespaces removed.
std::string DemangledTypeName(const std::type_info& pInfo);

namespace detail {
template <class T>
constexpr std::string_view RawTypeName() {
  std::string_view s = __PRETTY_FUNCTION__;
  auto b = s.find("T = ") + 4;
  auto e = s.find_first_of(";]", b);
  return s.substr(b, e - b);
}
template <auto V>
constexpr std::string_view RawValueName() {
  std::string_view s = __PRETTY_FUNCTION__;
  auto b = s.find("V = ") + 4;
  auto e = s.find_first_of(";]", b);
  return s.substr(b, e - b);
}
constexpr std::string_view StripScope(std::string_view s) {
  // Cut at the last "::" outside template arguments; "<unnamed>" is an anonymous namespace.
  size_t cut = std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // GCC and Clang name an anonymous namespace apart.
    if (s.substr(i, 9) == "<unnamed>") {
      i += 8;
      continue;
    }
    if (s.substr(i, 21) == "(anonymous namespace)") {
      i += 20;
      continue;
    }
    char c = s[i];
    if (c == '<') ++depth;
    else if (c == '>') --depth;
    else if (depth == 0 && c == ':' && i + 1 < s.size() && s[i + 1] == ':') cut = i++;
  }
  return cut == std::string_view::npos ? s : s.substr(cut + 2);
}
constexpr bool IsOrdinalText(std::string_view s) {
  if (size_t close = s.rfind(')'); close != std::string_view::npos && s[0] == '(') s.remove_prefix(close + 1);
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return true;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
template <class E, int I>
constexpr std::string_view EnumeratorName() {
  constexpr std::string_view raw = RawValueName<static_cast<E>(I)>();
  // An ordinal without an enumerator prints as a cast, "(kiv::E)5", or as the bare number.
  if constexpr (IsOrdinalText(raw))
    return {};
  else
    return StripScope(raw);
}
template <class E, int... I>
constexpr auto EnumeratorNames(std::integer_sequence<int, I...>) {
  return std::array<std::string_view, sizeof...(I)>{EnumeratorName<E, I>()...};
}
} // namespace detail

// Declared name of T without its namespace ("THashType").
template <class T>
constexpr std::string_view TypeName() {
  return detail::StripScope(detail::RawTypeName<T>());
}

// Highest ordinal looked at for enumerator names; enumerations of this program stay far below.
template <class E>
struct EnumRange {
  static constexpr int Max = 127;
};

template <class E>
constexpr auto EnumNameTable() {
  static_assert(std::is_enum_v<E>);
  return detail::EnumeratorNames<E>(std::make_integer_sequence<int, EnumRange<E>::Max + 1>{});
}

// Declared identifier of an enumeration value; empty when the ordinal names no enumerator.
template <class E>
std::string_view EnumName(E pValue) {
  static constexpr auto table = EnumNameTable<E>();
  auto i = static_cast<long long>(pValue);
  if (i < 0 || i >= static_cast<long long>(table.size())) return {};
  return table[static_cast<size_t>(i)];
}

// Ordinal of the enumerator with that identifier (case-insensitive); false when there is none.
template <class E>
bool TryParseEnum(std::string_view pName, E& pValue) {
  static constexpr auto table = EnumNameTable<E>();
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& n = table[i];
    if (n.empty() || n.size() != pName.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) {
      char a = n[k], b = pName[k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
      same = a == b;
    }
    if (same) {
      pValue = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

} // namespace kiv
