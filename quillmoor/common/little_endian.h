// Little-endian values loaded from bytes, on a host of either byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quillmoor::common {

// The unsigned integer as wide as T.
template <std::size_t N>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<1> {
  using type = std::uint8_t;
};
template <>
struct UnsignedOfSize<2> {
  using type = std::uint16_t;
};
template <>
struct UnsignedOfSize<4> {
  using type = std::uint32_t;
};
template <>
struct UnsignedOfSize<8> {
  using type = std::uint64_t;
};

// The T whose sizeof(T) bytes are stored at `p`, least significant first:
// an integer of 1, 2, 4 or 8 bytes, or a float or double given by its bits.
// `p` needs no alignment.
template <class T>
T load_le(const std::uint8_t* p) {
  static_assert(std::is_integral_v<T> || std::is_floating_point_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
  } else {
    using U = typename UnsignedOfSize<sizeof(T)>::type;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<U>(bits | (U{p[i]} << (8 * i)));
    return std::bit_cast<T>(bits);
  }
}

}  // namespace quillmoor::common
