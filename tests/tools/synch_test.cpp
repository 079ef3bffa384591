// Synchronised run control between instances: the SYnch commands, the
// master and slave sides of the message protocol, and the refusal of
// requests from instances that were not connected.  The InterCom channel is
// replaced by a recorder that can answer as the other instance would.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/cbf.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "emu/emusynch.h"
#include "emu/emusys.h"
#include "tests/support/run_fixture.h"

namespace {

// `port` is the port of the peer the datagram was sent to. Text reads bytes 2 and 3, the two
// letters behind the leading 16 and 2, and needs at least four bytes to be there.
struct Datagram {
  std::vector<std::uint8_t> bytes;
  std::uint16_t port;
  std::string Text() const { return std::string(bytes.begin() + 2, bytes.begin() + 4); }
};

std::vector<Datagram> g_sent;
// Answers the other instance gives to what it receives (by the two letters).
std::function<void(const Datagram&)> g_peerAnswers;

// The datagram is stored before it is answered: an answer can run the handler, which may send
// again and enter Record a second time, and g_sent has to keep the order of sending. The answer
// gets the local `d`, because such a nested push_back can move the elements of g_sent.
void Record(const std::uint8_t* data, std::size_t length, const IntercomPeer& peer) {
  Datagram d{std::vector<std::uint8_t>(data, data + length), peer.port};
  g_sent.push_back(d);
  if (g_peerAnswers) g_peerAnswers(d);
}

// "name:port": every name is this host.
int Resolve(const char* text, IntercomPeer& peer) {
  const char* colon = std::strchr(text, ':');
  // A name counts as found only with a digit right behind the colon: "nowhere" gives -1, "a:1"
  // gives port 1.
  if (!colon || colon[1] < '0' || colon[1] > '9') {
    peer.handle = kIntercomNoPeer;
    return -1;
  }
  peer.text = text;
  peer.handle = 0x7F000001;
  peer.port = static_cast<std::uint16_t>(std::atoi(colon + 1));
  peer.flags = 0;
  return 0;
}

// The default address is the one Resolve gives out, so From(20000) matches a peer connected as
// "master:20000"; port and address both have to fit.
IntercomPeer From(std::uint16_t port, std::uint32_t address = 0x7F000001) {
  IntercomPeer p;
  p.handle = address;
  p.port = port;
  return p;
}

void Deliver(std::initializer_list<std::uint8_t> bytes, const IntercomPeer& sender) {
  const std::vector<std::uint8_t> m(bytes);
  EMU_InterInstanceHandler(m.data(), m.size(), sender);
}

// Each test starts with no recorded datagrams and no answers, and with Record and Resolve in place
// of the real channel. The record is a global because the sender is a plain function.
class SynchTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    g_sent.clear();
    g_peerAnswers = nullptr;
    SYNCH_SetSender(&Record);
    SYNCH_SetResolver(&Resolve);
  }
  void TearDown() override {
    // The answers are dropped first, so nothing sent while the base fixture is torn down is
    // answered.
    g_peerAnswers = nullptr;
    RunTest::TearDown();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Datagram& d : g_sent) out.push_back(d.Text());
    return out;
  }
};

TEST_F(SynchTest, ConnectNamesThePeersAndSwitchesSynchOn) {
  ASSERT_EQ(Run("SYnch.Connect other:20001 third:20002"), "");
  EXPECT_TRUE(SYNCH_State().connected);
  EXPECT_EQ(SYNCH_State().on, 1);
  ASSERT_EQ(SYNCH_State().peers.size(), 2u);
  EXPECT_EQ(SYNCH_State().peers[1].peer.port, 20002);
  EXPECT_EQ(Run("SYnch.Connect nowhere"), "#win_icnnf");
  EXPECT_EQ(SYNCH_State().peers.size(), 2u);  // the old list stays
  // Without names the list is dropped; the synch flag stays.
  ASSERT_EQ(Run("SYnch.Connect"), "");
  EXPECT_FALSE(SYNCH_State().connected);
  EXPECT_EQ(SYNCH_State().on, 1);
}

TEST_F(SynchTest, SettingsCommandsAndStore) {
  const std::string path = dir_ / "synch.cmm";
  ASSERT_EQ(Run("STOre " + path + " SYnch ND"), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            " B::\n \n SYNCH.MASTERGO OFF\n SYNCH.MASTERBREAK OFF\n SYNCH.MASTERSTEP OFF\n SYNCH.SLAVEGO OFF\n"
            " SYNCH.SLAVEBREAK OFF\n SYNCH.SLAVESTEP OFF\n SYNCH.CONNECT\n SYNCH.OFF\n \n ENDDO\n");
  ASSERT_EQ(Run("SYnch.MasterGo ON"), "");
  // SB and MASTERBRK are other spellings of SlaveBreak and MasterBreak, as the stored lines below
  // show.
  ASSERT_EQ(Run("SY.SB ON"), "");
  ASSERT_EQ(Run("SY.MASTERBRK ON"), "");
  ASSERT_EQ(Run("SY.C a:1"), "");
  ASSERT_EQ(Run("STOre " + path + " SYnch ND"), "");
  std::ifstream again(path);
  std::stringstream text2;
  text2 << again.rdbuf();
  for (const char* line : {" SYNCH.MASTERGO ON\n", " SYNCH.MASTERBREAK ON\n", " SYNCH.SLAVEBREAK ON\n",
                           " SYNCH.CONNECT a:1\n", " SYNCH.ON\n"})
    EXPECT_NE(text2.str().find(line), std::string::npos) << line;
  ASSERT_EQ(Run("SYnch.RESet"), "");
  EXPECT_EQ(SYNCH_State().masterGo, 0);
  EXPECT_EQ(SYNCH_State().on, 0);
  EXPECT_TRUE(SYNCH_State().connected);  // the list stays
}

TEST_F(SynchTest, NothingIsSentWithSynchOffOrWithoutPeers) {
  ASSERT_EQ(Run("SY.MG ON"), "");
  EXPECT_EQ(SYNCH_NotifyStart('G'), 0);  // not connected
  ASSERT_EQ(Run("SY.C a:1"), "");
  ASSERT_EQ(Run("SY.OFF"), "");
  EXPECT_EQ(SYNCH_NotifyStart('G'), 0);
  EXPECT_TRUE(g_sent.empty());
  ASSERT_EQ(Run("SY.ON"), "");
  // MasterGo without MasterStep: a go is sent, an HLL start is not.
  EXPECT_EQ(SYNCH_NotifyStart('H'), 0);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(SYNCH_NotifyStart('G'), 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"MG"});
}

TEST_F(SynchTest, AMasterGoWaitsForTheSlavesAndReleasesThem) {
  ASSERT_EQ(Run("SY.MG ON"), "");
  ASSERT_EQ(Run("SY.C a:20001"), "");
  // The slave acknowledges the request and the release.
  g_peerAnswers = [](const Datagram& d) {
    // The answer arrives before the sending of MG has returned, so the wait that follows finds it
    // already there.
    if (d.Text() == "MG") Deliver({16, 2, 'A', 'G'}, From(20001));
    if (d.Text() == "MX") Deliver({16, 2, 'A', 'X', 0, 0, 0, 0}, From(20001));
  };
  EMU_System().systemState = kSysUp;
  EMU_StartTarget(0);
  // MG asks, MX releases once AG is in, and MA ends the start once AX is in.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"MG", "MX", "MA"}));
  EXPECT_EQ(target_.Sent(44).size(), 1u);
  EXPECT_EQ(EMU_RunState(), 1);
}

TEST_F(SynchTest, AMasterWithoutAnswersTimesOut) {
  ASSERT_EQ(Run("SY.MG ON"), "");
  ASSERT_EQ(Run("SY.C a:20001"), "");
  EMU_System().systemState = kSysUp;
  EXPECT_EQ(Raised([] { EMU_StartTarget(0); }), "#emu_errsyncto");
  // The time-out also clears the count, so an acknowledgement that never came is not carried into
  // the next start. The target itself was not started.
  EXPECT_EQ(SYNCH_State().acksPending, 0);
  EXPECT_TRUE(target_.Sent(44).empty());
}

TEST_F(SynchTest, ASlaveStartsWhenItsMasterAsks) {
  ASSERT_EQ(Run("SY.SG ON"), "");
  ASSERT_EQ(Run("SY.C master:20000"), "");
  // The master releases the slave when it acknowledged, and ends the start
  // when the release was acknowledged.
  g_peerAnswers = [](const Datagram& d) {
    if (d.Text() == "AG") Deliver({16, 2, 'M', 'X'}, From(20000));
    if (d.Text() == "AX") Deliver({16, 2, 'M', 'A'}, From(20000));
  };
  EMU_System().systemState = kSysUp;
  // This one call runs the whole exchange: MG is answered with AG, the master's MX with AX, and
  // its MA ends the start, with the answers nested inside the sends.
  Deliver({16, 2, 'M', 'G'}, From(20000));
  EXPECT_EQ(target_.Sent(44).size(), 1u);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"AG", "AX"}));
  EXPECT_EQ(g_sent[1].bytes.size(), 8u);
  EXPECT_EQ(SYNCH_State().startPending, 0);
}

TEST_F(SynchTest, ASlaveBreaksWhenItsMasterAsks) {
  ASSERT_EQ(Run("SY.SB ON"), "");
  ASSERT_EQ(Run("SY.C master:20000"), "");
  EMU_System().systemState = kSysUp;
  // Both the emulator's run state and the recorded target are set to running, so that there is a
  // run to break.
  EMU_SetRunState(1);
  target_.running = true;
  Deliver({16, 2, 'M', 'B'}, From(20000));
  EXPECT_EQ(target_.Sent(45).size(), 1u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"AB"});
}

TEST_F(SynchTest, RequestsFromOthersAndMalformedDatagramsChangeNothing) {
  ASSERT_EQ(Run("SY.SG ON"), "");
  ASSERT_EQ(Run("SY.SB ON"), "");
  ASSERT_EQ(Run("SY.C master:20000"), "");
  EMU_System().systemState = kSysUp;
  const std::vector<std::vector<std::uint8_t>> bad = {
      {16, 2, 'M'}, {16, 2, 'M', 'G', 0}, {16, 3, 'M', 'G'}, {17, 2, 'M', 'G'}, {16, 2, 'M', 'Q'},
      {16, 2, 'Z', 'G'}, {16, 2, 'C', 0, 0, 0, 0, 0}, {16}, {}};
  // All of these come from the connected master, so their form alone must get them refused: too
  // short, a byte too many, a wrong leading byte, or letters that name no request.
  for (const auto& m : bad) EMU_InterInstanceHandler(m.data(), m.size(), From(20000));
  // The right request from another port or another address.
  Deliver({16, 2, 'M', 'G'}, From(20005));
  Deliver({16, 2, 'M', 'G'}, From(20000, 0x0A000001));
  EXPECT_TRUE(target_.Sent(44).empty());
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(EMU_RunState(), 0);
  // Nor do acknowledgements of strangers count.
  ASSERT_EQ(Run("SY.MG ON"), "");
  EXPECT_EQ(SYNCH_NotifyStart('G'), 1);
  Deliver({16, 2, 'A', 'G'}, From(20005));
  // The stranger's AG leaves the one acknowledgement pending; the same bytes from port 20000 then
  // take the count to 0.
  EXPECT_EQ(SYNCH_State().acksPending, 1);
  Deliver({16, 2, 'A', 'G'}, From(20000));
  EXPECT_EQ(SYNCH_State().acksPending, 0);
}

TEST_F(SynchTest, StartDataOfAReleaseIsBounded) {
  ASSERT_EQ(Run("SY.C master:20000"), "");
  // Byte 4 is the start byte and bytes 6 and 7 the start word, low byte first: 0x34, 0x12 give
  // 0x1234. The remaining 11 - 8 = 3 bytes are the data.
  std::vector<std::uint8_t> ack = {16, 2, 'A', 'X', 9, 0, 0x34, 0x12, 1, 2, 3};
  EMU_InterInstanceHandler(ack.data(), ack.size(), From(20000));
  const SynchPeer& p = SYNCH_State().peers[0];
  EXPECT_TRUE(p.hasData);
  EXPECT_EQ(p.dataByte, 9);
  EXPECT_EQ(p.dataWord, 0x1234);
  EXPECT_EQ(p.data, (std::vector<std::uint8_t>{1, 2, 3}));
}


}  // namespace
