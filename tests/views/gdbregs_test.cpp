// The register block on a GDB server that takes registers only as the
// whole block ("P" unsupported, as QEMU's NIOS II stub): the block that the
// debugger writes back before the first start after a stop reaches the
// server as one "G", not as a "g" and "G" pair for every register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/drvgdb.h"
#include "tests/drivers/nios_server.h"
#include "tests/support/gdb_script_fixture.h"

namespace {

using gdbtest::Hex32;
using gdbtest::NiosServer;

class GdbRegisterTest : public GdbScriptTest {
 protected:
  void StartOn(int port) {
    GdbScriptTest::StartOn("tcp:127.0.0.1:" + std::to_string(port));
    GDBRSP_SetRemoteTimeout(100);
  }
  // The requests since the first n whose text starts with the prefix.
  static std::vector<std::string> Since(NiosServer& server, std::size_t n, const std::string& prefix) {
    std::vector<std::string> out;
    const std::vector<std::string> all = server.Requests();
    for (std::size_t i = n; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) out.push_back(all[i]);
    return out;
  }
};

TEST_F(GdbRegisterTest, TheBlockWrittenBackAfterAStopIsOneGPacket) {
  NiosServer server;
  StartOn(server.port());
  ASSERT_EQ(Run("SYStem.Up"), 1);
  // A step: the stop that ends it leaves the block to be written back.
  ASSERT_EQ(Run("Step"), 1);
  const std::size_t before = server.Requests().size();
  // The first register write after the stop writes the whole block back
  // first, then the register itself.
  ASSERT_EQ(Run("Register.Set R5 0x55"), 1);
  const std::vector<std::string> blocks = Since(server, before, "G");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_LE(Since(server, before, "g").size(), 2u);
  // Both carry the program counter the target reported; the last one the
  // new R5.
  for (const std::string& g : blocks) EXPECT_EQ(g.substr(1 + 32 * 8, 8), Hex32(gdbtest::kNiosRam));
  EXPECT_EQ(blocks.back().substr(1 + 5 * 8, 8), Hex32(0x55));
  // Written once: the next write is a single register.
  const std::size_t later = server.Requests().size();
  ASSERT_EQ(Run("Register.Set R6 0x66"), 1);
  const std::vector<std::string> single = Since(server, later, "G");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].substr(1 + 6 * 8, 8), Hex32(0x66));
}

}  // namespace
