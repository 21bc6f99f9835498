#pragma once
// Enumerations with value names: `QV_ENUM(DeviceType, android, ios, ...)` declares an enum
// class whose value names, index order and text form ("DeviceType.android") come from that
// one line. A trailing underscore in an identifier is dropped from the value name, for
// names that are C++ keywords (`delete_` is named "delete").

#include <array>
#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#if defined(linux) || defined(unix)
#error "Build with -std=c++20 (not gnu++20): 'linux' and 'unix' are value names here"
#endif

// Declares `enum class Type` with the given values, named "Type" in its text form.
#define QV_ENUM(Type, ...) QV_ENUM_NAMED(Type, #Type, __VA_ARGS__)

// As QV_ENUM, with a text-form name that is not a valid C++ identifier ("_SortField").
#define QV_ENUM_NAMED(Type, Name, ...)                           \
  enum class Type { __VA_ARGS__ };                               \
  BOOST_DESCRIBE_ENUM(Type, __VA_ARGS__)                         \
  [[maybe_unused]] constexpr std::string_view qvEnumName(Type) { \
    return Name;                                                 \
  }

// Names the value that decoding takes for a name outside the values; without it, such a
// name fails to decode.
#define QV_ENUM_FALLBACK(Type, value)                    \
  [[maybe_unused]] constexpr Type qvEnumFallback(Type) { \
    return Type::value;                                  \
  }

namespace qv {

template <class E>
concept NamedEnum = std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value &&
    requires(E e) {
  { qvEnumName(e) } -> std::convertible_to<std::string_view>;
};

template <class E>
concept EnumWithFallback = NamedEnum<E> && requires(E e) {
  { qvEnumFallback(e) } -> std::same_as<E>;
};

template <NamedEnum E>
constexpr std::string_view enumName() {
  return qvEnumName(E{});
}

template <NamedEnum E>
constexpr std::size_t enumCount() {
  return boost::mp11::mp_size<boost::describe::describe_enumerators<E>>::value;
}

// Every value in index order.
template <NamedEnum E>
constexpr std::array<E, enumCount<E>()> enumValues() {
  return []<template <class...> class L, class... D>(L<D...>) {
    return std::array<E, sizeof...(D)>{D::value...};
  }(boost::describe::describe_enumerators<E>{});
}

template <NamedEnum E>
constexpr std::size_t enumIndex(E value) {
  constexpr auto values = enumValues<E>();
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == value) return i;
  }
  return values.size();
}

// The value name ("windows"); empty for a value outside the enumeration.
template <NamedEnum E>
constexpr std::string_view valueName(E value) {
  std::string_view name;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
    if (d.value == value) name = d.name;
  });
  if (name.ends_with('_')) name.remove_suffix(1);
  return name;
}

// Exact, case-sensitive match of a value name.
template <NamedEnum E>
constexpr std::optional<E> enumFromName(std::string_view name) {
  for (E value : enumValues<E>()) {
    if (valueName(value) == name) return value;
  }
  return std::nullopt;
}

// "DeviceType.windows"
template <NamedEnum E>
std::string toText(E value) {
  std::string text(enumName<E>());
  text += '.';
  text += valueName(value);
  return text;
}

template <NamedEnum E>
std::ostream& operator<<(std::ostream& out, E value) {
  return out << toText(value);
}

}  // namespace qv
