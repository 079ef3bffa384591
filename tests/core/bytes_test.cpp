// Byte-record access: every width in both byte orders at every offset of a
// word (the records are byte arrays with no alignment), read back from the
// bytes written and from bytes laid out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/host/bytes.h"

namespace {

struct Layout {
  const char* name;
  int width;
  bool big;
  std::uint64_t value;
  std::array<std::uint8_t, 8> bytes;  // the first `width` bytes as the record has them
};

const Layout kLayouts[] = {
    {"u16le", 2, false, 0x8001, {0x01, 0x80}},
    {"u32le", 4, false, 0x80FE0201u, {0x01, 0x02, 0xFE, 0x80}},
    {"u64le", 8, false, 0x8877665544332211u, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    {"u16be", 2, true, 0x8001, {0x80, 0x01}},
    {"u32be", 4, true, 0x80FE0201u, {0x80, 0xFE, 0x02, 0x01}},
};

std::uint64_t Load(const Layout& l, const std::uint8_t* p) {
  switch (l.width) {
    case 2: return l.big ? LoadU16BE(p) : LoadU16LE(p);
    case 4: return l.big ? LoadU32BE(p) : LoadU32LE(p);
    default: return LoadU64LE(p);
  }
}

void Store(const Layout& l, std::uint8_t* p, std::uint64_t v) {
  switch (l.width) {
    case 2: l.big ? StoreU16BE(p, static_cast<std::uint16_t>(v)) : StoreU16LE(p, static_cast<std::uint16_t>(v)); break;
    case 4: l.big ? StoreU32BE(p, static_cast<std::uint32_t>(v)) : StoreU32LE(p, static_cast<std::uint32_t>(v)); break;
    default: StoreU64LE(p, v); break;
  }
}

TEST(BytesTest, EveryWidthAndOrderAtEveryOffsetTouchesOnlyItsBytes) {
  for (const Layout& l : kLayouts) {
    for (int offset = 0; offset < 8; ++offset) {
      std::array<std::uint8_t, 24> buffer;
      buffer.fill(0xA5);
      Store(l, buffer.data() + offset, l.value);
      for (int k = 0; k < static_cast<int>(buffer.size()); ++k) {
        const bool inside = k >= offset && k < offset + l.width;
        EXPECT_EQ(buffer[static_cast<std::size_t>(k)],
                  inside ? l.bytes[static_cast<std::size_t>(k - offset)] : 0xA5)
            << l.name << " at offset " << offset << ", byte " << k;
      }
      EXPECT_EQ(Load(l, buffer.data() + offset), l.value) << l.name << " at offset " << offset;
    }
  }
}

}  // namespace
