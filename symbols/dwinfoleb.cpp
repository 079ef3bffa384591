// LEB128 numbers and the fixed-size values of the DWARF sections.
#include "symbols/dwarf.h"
#include "symbols/load.h"

namespace {

// Decodes at most ten bytes: the value bits of the first five bytes are
// kept (32 bits); beyond five the bytes must be the padding of a 64-bit
// encoding.
bool Decode32(const std::uint8_t*& p, const std::uint8_t* end, bool isSigned, std::uint32_t* value) {
  const std::uint8_t* q = p;
  std::uint32_t v = 0;
  int shift = 0;
  std::uint8_t last = 0;
  for (int i = 0; i < 5; ++i) {
    if (q >= end) return false;
    last = *q++;
    if (shift < 32) v |= static_cast<std::uint32_t>(last & 0x7F) << shift;
    shift += 7;
    if (!(last & 0x80)) {
      if (isSigned && shift < 32 && (last & 0x40)) v |= ~0u << shift;
      *value = v;
      p = q;
      return true;
    }
  }
  // Bytes six to eight are padding, then at most two more bytes.
  const std::uint8_t pad = isSigned ? 0x80 : 0xFF;
  for (int i = 0; i < 3; ++i) {
    if (q >= end || *q != pad) return false;
    ++q;
  }
  for (int i = 0; i < 2; ++i) {
    if (q >= end) return false;
    if (!(*q++ & 0x80)) {
      *value = v;
      p = q;
      return true;
    }
  }
  return false;
}

bool DecodeWide(const std::uint8_t*& p, const std::uint8_t* end, bool isSigned, std::uint64_t* value) {
  const std::uint8_t* q = p;
  std::uint64_t v = 0;
  int shift = 0;
  for (int i = 0; i < 10; ++i) {
    if (q >= end) return false;
    const std::uint8_t b = *q++;
    if (shift < 64) v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80)) {
      if (isSigned && shift < 64 && (b & 0x40)) v |= ~std::uint64_t{0} << shift;
      *value = v;
      p = q;
      return true;
    }
  }
  return false;
}

}  // namespace

bool DWARF_DecodeULEB128(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t* value) {
  return Decode32(p, end, false, value);
}

bool DWARF_DecodeSLEB128(const std::uint8_t*& p, const std::uint8_t* end, std::int32_t* value) {
  std::uint32_t v = 0;
  if (!Decode32(p, end, true, &v)) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

bool DWARF_DecodeULEB128Wide(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t* value) {
  return DecodeWide(p, end, false, value);
}

bool DWARF_DecodeSLEB128Wide(const std::uint8_t*& p, const std::uint8_t* end, std::int64_t* value) {
  std::uint64_t v = 0;
  if (!DecodeWide(p, end, true, &v)) return false;
  *value = static_cast<std::int64_t>(v);
  return true;
}

std::uint32_t DWARF_ULEB128(const std::uint8_t*& p, const std::uint8_t* end) {
  std::uint32_t v = 0;
  if (!DWARF_DecodeULEB128(p, end, &v)) LOAD_ErrWrongItem();
  return v;
}

std::int32_t DWARF_SLEB128(const std::uint8_t*& p, const std::uint8_t* end) {
  std::int32_t v = 0;
  if (!DWARF_DecodeSLEB128(p, end, &v)) LOAD_ErrWrongItem();
  return v;
}

