#pragma once

// One list of a wire type's fields, in wire order, gives its encoding, decoding, size and
// diagnostic form. It stands beside the type and serves const and non-const values alike:
//
//   void fields(auto& v, MaybeConst<BurstReport> auto& r) {
//     v.record("BurstReport");  // printed BurstReport { longest_run: 1, ... }
//     v("longest_run", r.longest_run);
//     v.secret("token", r.token);  // encoded as any field, printed as the redaction mark
//   }
//
// v.wrapper(name) in place of v.record(name) prints Name(value) around the one field; a
// record without fields prints its bare name. A choice lists only its std::variant member,
// v.choice(m.message): the variant number, then the member. Unheld<11> after it names wire
// numbers this side has no member for; the others follow in order.
//
// An enumeration whose enumerators are their variant numbers describes itself with
// enumerator_names(E), its names in value order, or enumerator_count(E) where its names
// live elsewhere.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace tavren::protocol {

// `Self` is `T`, const or not: the parameter of a field list.
template <typename Self, typename T>
concept MaybeConst = std::same_as<std::remove_const_t<Self>, T>;

// Wire numbers of a choice that this side holds no member for.
template <uint32_t... Numbers>
struct Unheld {};

// The visitor a field list is checked against.
struct FieldProbe {
  void record(std::string_view name);
  void wrapper(std::string_view name);
  template <typename M>
  void operator()(std::string_view name, M& member);
  template <typename M>
  void secret(std::string_view name, M& member);
  template <typename V, typename U = Unheld<>>
  void choice(V& variant, U unheld = {});
};

template <typename T>
concept Described = requires(FieldProbe& probe, T& value) {
  fields(probe, value);
};

// How a choice of `Members` members numbers them on the wire.
template <size_t Members, typename U>
struct ChoiceNumbering;
template <size_t Members, uint32_t... U>
struct ChoiceNumbering<Members, Unheld<U...>> {
  static constexpr uint32_t kVariants = static_cast<uint32_t>(Members + sizeof...(U));
  static_assert(((U < kVariants) && ...), "an unheld number past the last member");

  static constexpr bool held(uint32_t number) { return ((number != U) && ...); }
  // The wire number of each member.
  static constexpr std::array<uint32_t, Members> kNumbers = [] {
    std::array<uint32_t, Members> numbers{};
    uint32_t number = 0;
    for (uint32_t& n : numbers) {
      while (!held(number))
        ++number;
      n = number++;
    }
    return numbers;
  }();
  // The member of each wire number; `Members` for an unheld one.
  static constexpr std::array<size_t, kVariants> kMembers = [] {
    std::array<size_t, kVariants> members{};
    members.fill(Members);
    for (size_t i = 0; i < Members; ++i)
      members[kNumbers[i]] = i;
    return members;
  }();
};

template <typename E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { enumerator_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};
template <typename E>
concept CountedEnum = std::is_enum_v<E> && requires(E e) {
  { enumerator_count(e) } -> std::convertible_to<size_t>;
};
template <typename E>
concept WireEnum = NamedEnum<E> || CountedEnum<E>;

// How many variant numbers an enumeration has.
template <WireEnum E>
constexpr uint32_t variant_count() {
  if constexpr (NamedEnum<E>) {
    return static_cast<uint32_t>(std::span<const std::string_view>(enumerator_names(E{})).size());
  } else {
    return static_cast<uint32_t>(enumerator_count(E{}));
  }
}

// The enumerator's name, "?" for a value that has none.
template <NamedEnum E>
constexpr std::string_view enumerator_name(E value) {
  const std::span<const std::string_view> names = enumerator_names(value);
  const auto index = static_cast<size_t>(value);
  return index < names.size() ? names[index] : "?";
}

}  // namespace tavren::protocol
