// Little- and big-endian access to byte records (driver requests, replies,
// protocol buffers).  All records of the system are byte arrays with fixed
// layouts; these helpers never assume alignment.  Each access is one copy
// of the whole value (a single load or store on hosts that allow unaligned
// ones), swapped when the host's byte order is not the record's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace bytes_detail {

template <typename T>
constexpr T Swapped(T v) {
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(v));
  else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(v));
  else return static_cast<T>(__builtin_bswap64(v));
}

template <typename T, std::endian Order>
inline T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native != Order) v = Swapped(v);
  return v;
}

template <typename T, std::endian Order>
inline void Store(std::uint8_t* p, T v) {
  if constexpr (std::endian::native != Order) v = Swapped(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace bytes_detail

inline std::uint16_t LoadU16LE(const std::uint8_t* p) {
  return bytes_detail::Load<std::uint16_t, std::endian::little>(p);
}
inline std::uint32_t LoadU32LE(const std::uint8_t* p) {
  return bytes_detail::Load<std::uint32_t, std::endian::little>(p);
}
inline std::uint64_t LoadU64LE(const std::uint8_t* p) {
  return bytes_detail::Load<std::uint64_t, std::endian::little>(p);
}
inline void StoreU16LE(std::uint8_t* p, std::uint16_t v) { bytes_detail::Store<std::uint16_t, std::endian::little>(p, v); }
inline void StoreU32LE(std::uint8_t* p, std::uint32_t v) { bytes_detail::Store<std::uint32_t, std::endian::little>(p, v); }
inline void StoreU64LE(std::uint8_t* p, std::uint64_t v) { bytes_detail::Store<std::uint64_t, std::endian::little>(p, v); }
inline std::uint16_t LoadU16BE(const std::uint8_t* p) { return bytes_detail::Load<std::uint16_t, std::endian::big>(p); }
inline std::uint32_t LoadU32BE(const std::uint8_t* p) { return bytes_detail::Load<std::uint32_t, std::endian::big>(p); }
inline void StoreU16BE(std::uint8_t* p, std::uint16_t v) { bytes_detail::Store<std::uint16_t, std::endian::big>(p, v); }
inline void StoreU32BE(std::uint8_t* p, std::uint32_t v) { bytes_detail::Store<std::uint32_t, std::endian::big>(p, v); }

// A target unit of 4, 2 or 1 bytes (any other size reads and writes one
// byte) in the byte order the target uses.
template <bool Little>
inline std::uint32_t LoadUnit(const std::uint8_t* p, std::uint32_t size) {
  switch (size) {
    case 4: return Little ? LoadU32LE(p) : LoadU32BE(p);
    case 2: return Little ? LoadU16LE(p) : LoadU16BE(p);
    default: return p[0];
  }
}
template <bool Little>
inline void StoreUnit(std::uint8_t* p, std::uint32_t size, std::uint32_t v) {
  switch (size) {
    case 4:
      if constexpr (Little) StoreU32LE(p, v);
      else StoreU32BE(p, v);
      break;
    case 2:
      if constexpr (Little) StoreU16LE(p, static_cast<std::uint16_t>(v));
      else StoreU16BE(p, static_cast<std::uint16_t>(v));
      break;
    default: p[0] = static_cast<std::uint8_t>(v); break;
  }
}
inline std::uint32_t LoadUnit(const std::uint8_t* p, std::uint32_t size, bool little) {
  return little ? LoadUnit<true>(p, size) : LoadUnit<false>(p, size);
}
inline void StoreUnit(std::uint8_t* p, std::uint32_t size, std::uint32_t v, bool little) {
  if (little) StoreUnit<true>(p, size, v);
  else StoreUnit<false>(p, size, v);
}
