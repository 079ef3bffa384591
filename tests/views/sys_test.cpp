#include <algorithm>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/zev.h"
#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "tests/support/core_fixture.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winhost.h"
#include "window/wininput.h"

namespace {

class SysTest : public CoreTest {
 protected:
  // Start-up and loop entry, then forget what start-up sent.
  void Start() {
    SYS_Startup();
    SYS_EnterLoop();
    SlotRecorder::Clear();
  }
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  static bool ConsoleHas(const std::string& text) {
    const auto& c = Console();
    return std::find(c.begin(), c.end(), text) != c.end();
  }
  static std::vector<std::uint32_t> StateWords() {
    std::vector<std::uint32_t> out;
    for (const auto& c : SlotRecorder::CallsOf(kSlotHost, 0x26)) out.push_back(LoadU32LE(c.args.data()));
    return out;
  }
  static int ScreenPolls() {
    int n = 0;
    for (const auto& c : SlotRecorder::CallsOf(kSlotScreen)) n += c.op == 13 && c.args.empty();
    return n;
  }
};

// ---- Start-up ------------------------------------------------------------------

// ---- The loop ---------------------------------------------------------------------

// ---- Remote control ----------------------------------------------------------------

// Packs a text two characters a word, low byte first.
std::vector<std::uint16_t> Pack(const std::string& text) {
  std::vector<std::uint16_t> w;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint16_t lo = static_cast<std::uint8_t>(text[i]);
    std::uint16_t hi = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
    w.push_back(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return w;
}

TEST_F(SysTest, ControlRequestRunsCommandAndAnswersDoneAlsoWhenItFails) {
  Start();
  std::string text = "XPRNT 12";  // 8 bytes: with the sub-code n = 9
  auto words = Pack(text);
  words.insert(words.begin(), 0x0602);  // tag 6, action 2 (execute)
  Feed(Remote('r', static_cast<int>(text.size()) + 1, words));
  SYS_RunStep();
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x0600}));
  // The command's error stays on the message line for 'v' to read.
  Feed(Remote('v', 1, {0x0700}));
  SYS_RunStep();
  auto data = RemoteReplyData();
  ASSERT_EQ(data.size(), 2u);
  ASSERT_GE(data[1].size(), 5u);
  EXPECT_EQ(LoadU32LE(data[1].data()), kMsgError);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data[1].data() + 4)), "unknown command: XPRNT");
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

// ---- InterCom --------------------------------------------------------------------------

class InterComTest : public SysTest {
 protected:
  static constexpr int kInterComSlot = 10;
  void StartWithInterCom() {
    // Slot letters: the InterCom channel answers its capability with "3".
    SlotRecorder::Answer(kSlotHost, 3, HostCapabilities(21, "a1!30000003"));
    SlotRecorder::Install(kInterComSlot);
    std::vector<std::uint8_t> caps(80, 0);
    caps[0] = '3';
    StoreU16LE(caps.data() + 68, 7777);
    SlotRecorder::Answer(kInterComSlot, 3, caps);
    Start();
  }
  // A '~' request: sender handle 0x11223344, port 0x5566, flags 2, index.
  static std::vector<std::uint16_t> Message(int index, const std::vector<std::uint8_t>& message) {
    std::vector<std::uint16_t> words{0x3344, 0x1122, static_cast<std::uint16_t>(0x0200 | index), 0x5566};
    for (std::size_t i = 0; i < message.size(); i += 2) {
      std::uint16_t hi = i + 1 < message.size() ? message[i + 1] : 0;
      words.push_back(static_cast<std::uint16_t>(message[i] | (hi << 8)));
    }
    return Remote('~', static_cast<int>(8 + message.size()), words);
  }
  static std::vector<std::vector<std::uint8_t>> Answers() {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& c : SlotRecorder::CallsOf(kInterComSlot, 10)) out.push_back(c.args);
    return out;
  }
};

TEST_F(InterComTest, CommandMessagesAreAcknowledgedAndRun) {
  StartWithInterCom();
  Feed(Message(0, {8, 'X', 0}));
  SYS_RunStep();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].back(), 10);
  // The command failed (unknown): answered with code 9 and the failure byte.
  EXPECT_EQ(std::vector<std::uint8_t>(answers[1].end() - 2, answers[1].end()), (std::vector<std::uint8_t>{9, 1}));
}

std::vector<std::uint8_t> g_handled;

}  // namespace
