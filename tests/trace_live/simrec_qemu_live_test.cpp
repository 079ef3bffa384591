// The simulator's recorded fetches against QEMU: the array program of
// tests/trace/fixtures/simrec/ run one instruction at a time in
// qemu-system-nios2 (its log of executed blocks) gives the PCs that the
// analyzer on the built-in simulator records, and the committed PC list
// still is what QEMU gives.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peers.h"
#include "tests/trace/simrec_array.h"

namespace {

using simrec::kDone;

// The PCs of QEMU's "-d exec,nochain" log with one instruction per block,
// up to (not including) the first arrival at "done".
std::vector<std::uint32_t> LoggedPcs(const std::string& log) {
  std::ifstream in(log);
  std::vector<std::uint32_t> pcs;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Trace ", 0) != 0) continue;
    const std::size_t open = line.find('[');
    const std::size_t first = line.find('/', open);
    const std::size_t second = line.find('/', first + 1);
    if (open == std::string::npos || first == std::string::npos || second == std::string::npos) continue;
    const auto pc = static_cast<std::uint32_t>(std::stoul(line.substr(first + 1, second - first - 1), nullptr, 16));
    if (pc == kDone) break;
    pcs.push_back(pc);
  }
  return pcs;
}

class SimRecQemuTest : public simrec::SimRecTraceTest {};

TEST_F(SimRecQemuTest, FetchesAreThePcsQemuExecutes) {
  if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 not found";
  peers::TempDir dir;
  const std::string log = dir / "exec.log";
  {
    peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel",
                         simrec::kFixtures + "array.elf", "-display", "none", "-serial", "none", "-monitor", "none",
                         "-singlestep", "-d", "exec,nochain", "-D", log},
                        dir / "qemu.out", 30);
    ASSERT_TRUE(qemu.started());
    // The program ends in its loop at "done": the log shows it arriving.
    bool arrived = false;
    for (int waited = 0; waited < 20000 && !arrived; waited += 20) {
      std::ifstream in(log);
      std::stringstream s;
      s << in.rdbuf();
      arrived = s.str().find("/1000000c/") != std::string::npos;
      if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(arrived) << qemu.Output();
  }
  const std::vector<std::uint32_t> qemuPcs = LoggedPcs(log);
  ASSERT_FALSE(qemuPcs.empty());
  EXPECT_EQ(qemuPcs, simrec::ReferencePcs());

  RunArray();
  std::vector<std::uint32_t> fetches;
  for (const simrec::Cycle& c : Records())
    if (c.flags == 2) fetches.push_back(c.address);
  // The last fetch is the break instruction of the breakpoint at "done".
  ASSERT_FALSE(fetches.empty());
  EXPECT_EQ(fetches.back(), kDone);
  fetches.pop_back();
  EXPECT_EQ(fetches, qemuPcs);
}

}  // namespace
