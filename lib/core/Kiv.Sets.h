// Sets over an enumeration (bit n for the member of ordinal n, ordinals 0 to 63), as the option
// files store them: a set of members 0 and 2 is the mask 5.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace kiv {

template <class E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet needs an enumeration");

public:
  using TMask = uint64_t;
  using TElement = E;

  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<E> pMembers) noexcept {
    for (E e : pMembers) Include(e);
  }
  static constexpr TSet FromMask(TMask pMask) noexcept {
    TSet s;
    s.fMask = pMask;
    return s;
  }

  constexpr TMask Mask() const noexcept { return fMask; }
  constexpr bool Contains(E pMember) const noexcept { return (fMask & Bit(pMember)) != 0; }
  constexpr void Include(E pMember) noexcept { fMask |= Bit(pMember); }
  constexpr void Exclude(E pMember) noexcept { fMask &= ~Bit(pMember); }
  constexpr bool IsEmpty() const noexcept { return fMask == 0; }
  constexpr int Count() const noexcept { return std::popcount(fMask); }
  // Ordinal of the lowest and highest member; -1 for the empty set.
  constexpr int LowestOrdinal() const noexcept { return fMask ? std::countr_zero(fMask) : -1; }
  constexpr int HighestOrdinal() const noexcept { return fMask ? 63 - std::countl_zero(fMask) : -1; }

  friend constexpr TSet operator+(TSet a, TSet b) noexcept { return FromMask(a.fMask | b.fMask); }
  friend constexpr TSet operator-(TSet a, TSet b) noexcept { return FromMask(a.fMask & ~b.fMask); }
  friend constexpr TSet operator*(TSet a, TSet b) noexcept { return FromMask(a.fMask & b.fMask); }
  friend constexpr bool operator==(TSet a, TSet b) noexcept { return a.fMask == b.fMask; }
  // Subset test.
  friend constexpr bool operator<=(TSet a, TSet b) noexcept { return (a.fMask & ~b.fMask) == 0; }

private:
  static constexpr TMask Bit(E pMember) noexcept {
    auto ordinal = static_cast<uint64_t>(static_cast<std::underlying_type_t<E>>(pMember));
    return ordinal < 64 ? (TMask(1) << ordinal) : 0;
  }
  TMask fMask = 0;
};

} // namespace kiv
