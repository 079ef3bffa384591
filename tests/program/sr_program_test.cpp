// The shared-resource client in the real program against the loopback box
// emulator: the bring-up joins the participants, the diagnostic commands
// change a value, print the tree and make a link, and a second instance that
// joins later learns the value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Peer = SharedResourceBoxPeer;

Bytes Node(std::int32_t type, std::int32_t uid, std::int32_t idx, const std::vector<Bytes>& children) {
  Bytes p;
  Peer::PutVar(p, static_cast<std::uint32_t>(type + 2));
  Peer::PutVar(p, static_cast<std::uint32_t>(uid + 4));
  Peer::PutVar(p, static_cast<std::uint32_t>(idx + 1));
  for (const Bytes& c : children) p.insert(p.end(), c.begin(), c.end());
  p.push_back(0);
  Bytes out;
  Peer::PutEntry(out, 8, p);
  return out;
}

class SRProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    ASSERT_TRUE(box_.Start());
    const auto blocks = linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100});
    linktest::WriteBytes(dir_ + "/fcc.kvn", linktest::FirmwareFile(blocks));
    linktest::WriteBytes(dir_ + "/" + linktest::kControllerFirmwareName, linktest::ControllerFirmwareFile());
    auto chip = [](std::int32_t idx) { return Node(3, 0, idx, {Node(4, 0, 0, {Node(5, 0, 0, {})})}); };
    Bytes tree = Node(2, 0, -1, {chip(0), chip(1)});
    tree.push_back(0);
    auto lock = box_.Lock();
    box_.sharedResources.on = true;
    box_.sharedResources.tree = tree;
    box_.boxInfo = {1, 48, 255};  // a debug module and a second controller
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  // Runs the script in an instance with its own core number; its
  // diagnostic output.
  std::string RunInstance(const std::string& name, int core, const std::string& commands) {
    Write(name + ".cfg", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                             std::to_string(box_.port()) + "\nCORE=" + std::to_string(core) + "\n\n");
    Write(name + ".cmm", "SYStem.Up\nAREA.OPEN A000 " + name + ".log\n" + commands + "AREA.CLOSE A000\nQUIT 0\n");
    progtest::RunOptions options;
    options.args = {"-c", name + ".cfg," + name + ".cmm"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}, {"KVNSYSFCC", dir_}, {"KVNSYSFCCCPU", dir_}};
    const progtest::RunResult r = progtest::RunKvnview(options);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Read(name + ".log");
  }
  LinkBoxEmulator box_;
};

// One instance changes the test value twice and makes the test link twice;
// a second instance with another core number that joins afterwards learns
// the value from the debug-hardware side.  (The loopback emulator answers
// one host at a time, so the instances run one after the other.)
TEST_F(SRProgram, TwoInstancesShareAValue) {
  const std::string a = RunInstance("a", 2, "DIAG 0x1F03\nDIAG 0x1F03\nDIAG 0x1F02\nDIAG 0x1F02\nDIAG 0x1F00\n");
  const std::string value = "VALUE <-9(0xfffffffffffffff7)> TRANSFERRED <-9(0xfffffffffffffff7)>";
  EXPECT_NE(a.find("0x1f03 Test Simple Value\n0x1f03 Test Simple Value\n0x1f02 Test SRLink\n0x1f02 Test SRLink\n"),
            std::string::npos)
      << a;
  EXPECT_NE(a.find(value), std::string::npos) << a;
  // The link was made once: its second attempt could not join the core.
  const auto links = [](const std::string& log) {
    std::size_t n = 0;
    for (std::size_t at = log.find("N:Link UID:123 "); at != std::string::npos; at = log.find("N:Link UID:123 ", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(links(a), 1u) << a;
  EXPECT_NE(a.find("Link:ADR:0x"), std::string::npos) << a;

  std::size_t delivered = 0;
  {
    auto lock = box_.Lock();
    // Core 2 over the box's instance; it said goodbye when it quit.
    EXPECT_FALSE(box_.sharedResources.participants.count(0x02123456));
    delivered = box_.sharedResources.delivered.size();
  }

  const std::string b = RunInstance("b", 3, "DIAG 0x1F00\nDIAG 0x1F03\n");
  EXPECT_NE(b.find("0x1f00 Enumerate Component Tree\n+-+ N:Root:Host"), std::string::npos) << b;
  EXPECT_NE(b.find(value), std::string::npos) << b;
  EXPECT_EQ(links(b), 1u) << b;
  auto lock = box_.Lock();
  EXPECT_FALSE(box_.sharedResources.participants.count(0x03123456));
  // B's change went to the box's own client only: nothing waits for A.
  EXPECT_GT(box_.sharedResources.delivered.size(), delivered);
  EXPECT_TRUE(box_.sharedResources.queues[0x02123456].empty());
}

}  // namespace
