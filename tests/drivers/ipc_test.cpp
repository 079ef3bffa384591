// The message checksum of the document viewer's channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/ipc.h"

namespace {

TEST(IpcCrcTest, StandardCheckValues) {
  struct Case {
    std::string message;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.message.data());
    EXPECT_EQ(IPC_Crc32(bytes, static_cast<std::uint32_t>(c.message.size())), c.crc) << c.message;
  }
}

TEST(IpcCrcTest, LengthIsTakenAsSixteenBits) {
  std::vector<std::uint8_t> message(0x10003, 0xA5);
  message[0] = 'a';
  message[1] = 'b';
  message[2] = 'c';
  // Cut to sixteen bits, 0x10003 is 3, so only "abc" is summed and the result equals that of the
  // three-letter message above.
  EXPECT_EQ(IPC_Crc32(message.data(), 0x10003), 0x352441C2u);
  // Both lengths have 0xFFFF as their low sixteen bits. The buffer holds 0x10003 bytes, which
  // covers what is summed although 0x1FFFF is larger.
  EXPECT_EQ(IPC_Crc32(message.data(), 0xFFFF), IPC_Crc32(message.data(), 0x1FFFF));
}

}  // namespace
