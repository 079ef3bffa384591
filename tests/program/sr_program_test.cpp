// The shared-resource client in the real program against the loopback box
// emulator: the bring-up joins the participants, the diagnostic commands
// change a value, print the tree and make a link; two instances on the box
// at once see each other's changes and forget each other when one quits,
// and an instance that joins later learns the value.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/support/peers.h"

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
  // The configuration of an instance with its own core number.
  void Configure(const std::string& name, int core) {
    Write(name + ".cfg", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                             std::to_string(box_.port()) + "\nCORE=" + std::to_string(core) + "\n\n");
  }
  // Runs the script in an instance with its own core number; its
  // diagnostic output.
  std::string RunInstance(const std::string& name, int core, const std::string& commands) {
    Configure(name, core);
    Write(name + ".cmm", "SYStem.Up\nAREA.OPEN A000 " + name + ".log\n" + commands + "AREA.CLOSE A000\nQUIT 0\n");
    progtest::RunOptions options;
    options.args = {"-c", name + ".cfg," + name + ".cmm"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}, {"KVNSYSFCC", dir_}, {"KVNSYSFCCCPU", dir_}};
    const progtest::RunResult r = progtest::RunKvnview(options);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Read(name + ".log");
  }
  // Starts an instance that runs the script lines (its diagnostic output
  // going to <name>.log) and goes on running until it quits.
  std::unique_ptr<peers::Process> StartInstance(const std::string& name, int core, const std::string& lines) {
    Configure(name, core);
    Write(name + ".cmm", "SYStem.Up\nAREA.OPEN A000 " + Path(name + ".log") + "\n" + lines + "AREA.CLOSE A000\nQUIT 0\n");
    return std::make_unique<peers::Process>(
        std::vector<std::string>{"env", "-u", "KVNCONFIG", "-u", "KVNHELP", "-u", "KVNID", "KVNSYS=" KVN_BINARY_DIR "/sys",
                                 "KVNTMP=" + dir_, "KVNSYSFCC=" + dir_, "KVNSYSFCCCPU=" + dir_, KVN_BINARY_DIR "/kvnview",
                                 "-c", Path(name + ".cfg") + "," + Path(name + ".cmm")},
        Path(name + ".out"));
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Script lines that make a file when they are reached, and that wait for
  // the test to make one.
  std::string Mark(const std::string& name) const {
    return "OPEN #1 " + Path(name) + " /Create\nWRITE #1 \"up \" SYSTEM.UP()\nCLOSE #1\n";
  }
  std::string WaitFor(const std::string& name) const { return "WAIT OS.FILE(" + Path(name) + ") 60.s\n"; }
  void Let(const std::string& name) const { Write(name, "go\n"); }
  // Waits until the box's shared-resource side is in the state.
  bool BoxState(const std::function<bool(const SharedResourceBoxPeer&)>& state, int ms = 60000) {
    for (int waited = 0; waited < ms; waited += 20) {
      {
        auto lock = box_.Lock();
        if (state(box_.sharedResources)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  LinkBoxEmulator box_;
};

constexpr std::uint32_t kBox = 0x123456;
constexpr std::uint32_t kCore2 = 0x02123456;
constexpr std::uint32_t kCore3 = 0x03123456;
const char kValueAfterTwoRuns[] = "VALUE <-9(0xfffffffffffffff7)> TRANSFERRED <-9(0xfffffffffffffff7)>";

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Nothing waits for the participant, and the box has handed it something
// in its status blocks.
bool TookItsMessages(const SharedResourceBoxPeer& p, std::uint32_t id, std::size_t before) {
  const auto q = p.queues.find(id);
  const auto given = p.statusDeliveries.find(id);
  return (q == p.queues.end() || q->second.empty()) && given != p.statusDeliveries.end() && given->second > before;
}

std::size_t Delivered(const SharedResourceBoxPeer& p, std::uint32_t id) {
  const auto given = p.statusDeliveries.find(id);
  return given == p.statusDeliveries.end() ? 0 : given->second;
}

// Two instances with different core numbers on one box at once: both join
// at bring-up; A runs the value test twice and B's tree shows -9; A's link
// test succeeds once and fails the second time.  When A quits, B forgets A,
// and a value B changes then goes to the box's own client only.
TEST_F(SRProgram, TwoInstancesAtOnceShareAValueAndForgetTheOneThatQuits) {
  auto a = StartInstance("a", 2,
                         Mark("a-up") + WaitFor("a-go") + "DIAG 0x1F03\nDIAG 0x1F03\nDIAG 0x1F02\nDIAG 0x1F02\nDIAG 0x1F00\n" +
                             Mark("a-done") + WaitFor("a-quit"));
  ASSERT_TRUE(peers::WaitForFile(Path("a-up"), 60000)) << a->Output();
  EXPECT_TRUE(BoxState([](const SharedResourceBoxPeer& p) { return p.participants.count(kCore2) == 1; }));
  std::size_t toA = 0;
  {
    auto lock = box_.Lock();
    toA = Delivered(box_.sharedResources, kCore2);
  }
  auto b = StartInstance("b", 3,
                         Mark("b-up") + WaitFor("b-list") + "DIAG 0x1F00\n" + Mark("b-listed") + WaitFor("b-change") +
                             "DIAG 0x1F03\n" + Mark("b-changed") + WaitFor("b-quit"));
  ASSERT_TRUE(peers::WaitForFile(Path("b-up"), 60000)) << b->Output();
  // Both joined; A learns of B from B's announcement in its status blocks.
  EXPECT_TRUE(BoxState([](const SharedResourceBoxPeer& p) { return p.participants.count(kCore2) && p.participants.count(kCore3); }));
  EXPECT_TRUE(BoxState([&](const SharedResourceBoxPeer& p) { return TookItsMessages(p, kCore2, toA); }));
  std::size_t toB = 0;
  {
    auto lock = box_.Lock();
    toB = Delivered(box_.sharedResources, kCore3);
  }

  Let("a-go");
  ASSERT_TRUE(peers::WaitForFile(Path("a-done"), 60000)) << a->Output();
  // A's changes went to the box and to B in one envelope each.
  {
    auto lock = box_.Lock();
    bool both = false;
    for (const auto& r : box_.sharedResources.relayed)
      both = both || (r.sender == kCore2 && r.ids == std::vector<std::uint32_t>{kBox, kCore3});
    EXPECT_TRUE(both);
  }
  EXPECT_TRUE(BoxState([&](const SharedResourceBoxPeer& p) { return TookItsMessages(p, kCore3, toB); }));
  Let("b-list");
  ASSERT_TRUE(peers::WaitForFile(Path("b-listed"), 60000)) << b->Output();

  // A quits: its leave reaches the box and B.
  {
    auto lock = box_.Lock();
    toB = Delivered(box_.sharedResources, kCore3);
  }
  Let("a-quit");
  int status = -1;
  ASSERT_TRUE(a->WaitExit(60000, &status)) << a->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << a->Output();
  EXPECT_TRUE(BoxState([&](const SharedResourceBoxPeer& p) { return !p.participants.count(kCore2) && TookItsMessages(p, kCore3, toB); }));
  std::size_t relayed = 0, delivered = 0;
  {
    auto lock = box_.Lock();
    relayed = box_.sharedResources.relayed.size();
    delivered = box_.sharedResources.delivered.size();
  }
  Let("b-change");
  ASSERT_TRUE(peers::WaitForFile(Path("b-changed"), 60000)) << b->Output();
  {
    // B's change lists the box's own client alone.
    auto lock = box_.Lock();
    const auto& all = box_.sharedResources.relayed;
    ASSERT_GT(all.size(), relayed);
    for (std::size_t i = relayed; i < all.size(); ++i) {
      EXPECT_EQ(all[i].sender, kCore3);
      EXPECT_EQ(all[i].ids, std::vector<std::uint32_t>{kBox}) << i;
    }
    EXPECT_GT(box_.sharedResources.delivered.size(), delivered);
  }
  Let("b-quit");
  ASSERT_TRUE(b->WaitExit(60000, &status)) << b->Output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << b->Output();

  const std::string logA = Read("a.log");
  const std::string logB = Read("b.log");
  EXPECT_NE(logA.find("0x1f03 Test Simple Value\n0x1f03 Test Simple Value\n0x1f02 Test SRLink\n0x1f02 Test SRLink\n"),
            std::string::npos)
      << logA;
  // The link was made once: the second attempt could not join the core.
  EXPECT_EQ(Count(logA, "N:Link UID:123 "), 1u) << logA;
  EXPECT_NE(logA.find(kValueAfterTwoRuns), std::string::npos) << logA;
  // B's tree, listed after A's runs: the value with -9.
  const std::size_t listed = logB.find("0x1f00 Enumerate Component Tree\n+-+ N:Root:Host");
  ASSERT_NE(listed, std::string::npos) << logB;
  const std::size_t changed = logB.find("0x1f03 Test Simple Value", listed);
  ASSERT_NE(changed, std::string::npos) << logB;
  EXPECT_NE(logB.substr(listed, changed - listed).find(kValueAfterTwoRuns), std::string::npos) << logB;
}

// One instance changes the test value twice and makes the test link twice;
// a second instance with another core number that joins after the first
// has quit learns the value from the debug-hardware side.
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
