// Data.LOAD and Data.SAVE through the command line on the simulator.
#include <gtest/gtest.h>

#include "symbols/load.h"
#include "tests/symbols/load_fixture.h"

namespace {

TEST_F(LoadTest, BinaryRoundTrip) {
  Up();
  Write("a.bin", std::string("\x01\x02\x03\x04\x05", 5));
  ASSERT_EQ(Cmd("Data.LOAD.Binary @a.bin 0x10000100"), "") << Message();
  EXPECT_EQ(Memory(0x10000100, 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(Cmd("Data.SAVE.Binary @b.bin 0x10000100--0x10000104"), "") << Message();
  EXPECT_EQ(Read("b.bin"), std::string("\x01\x02\x03\x04\x05", 5));
}

}  // namespace
