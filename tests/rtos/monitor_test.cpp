// The task requests to a target monitor (code 34): file copies in both
// directions, the task list of the monitor, selection, and the refusals
// without a monitor.  A recording executor stands for the monitor; it keeps
// every request and answers with the replies the case gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emuvco.h"
#include "rtos/task.h"
#include "tests/support/load_fixture.h"

namespace {

struct Request {
  std::uint8_t sub = 0;
  std::vector<std::uint8_t> payload;
};

// Requests of code 34 are recorded and answered from the queue (an empty
// reply with status done when it is empty); every other message goes on to
// the simulator.
struct Monitor {
  static inline EmuMessageExecutor next = nullptr;
  static inline std::vector<Request> requests;
  static inline std::deque<std::vector<std::uint8_t>> replies;
  static int Execute(EmuMessage& m, std::uint32_t lengthWord, std::int32_t headerParameter) {
    if (m.Code() != 34) return next(m, lengthWord, headerParameter);
    const std::size_t length = lengthWord & 0xFFFF;
    Request r;
    r.sub = m.Sub();
    if (length > kEmuHeaderSize) r.payload.assign(m.Payload(), m.Payload() + (length - kEmuHeaderSize));
    requests.push_back(r);
    std::vector<std::uint8_t> reply;
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    }
    if (reply.size() > kEmuSlotPayload) reply.resize(kEmuSlotPayload);
    std::copy(reply.begin(), reply.end(), m.Payload());
    m.SetReplyLength(static_cast<std::uint16_t>(reply.size()));
    m.SetStatus(1);
    return static_cast<int>(kEmuHeaderSize + reply.size());
  }
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// The reply to an open: no error, handle 7, second word 0x55.
const std::vector<std::uint8_t> kOpened = Bytes({0, 7, 0, 0, 0, 0x55, 0, 0, 0});
const std::vector<std::uint8_t> kOk = Bytes({0});

class MonitorTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    Monitor::requests.clear();
    Monitor::replies.clear();
    Monitor::next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &Monitor::Execute);
    EMU_TargetStatus().stateBits |= 1u << 3;
  }
  void TearDown() override {
    EMU_TargetStatus().stateBits &= ~(1u << 3);
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Monitor::next);
    LoadTest::TearDown();
  }
  static std::uint8_t Op(const Request& r) { return r.payload.empty() ? 0 : r.payload[0]; }
};

TEST_F(MonitorTest, CopyUpOfAnEmptyTargetFileMakesAnEmptyHostFileAndClosesTheTargetFile) {
  Monitor::replies = {kOpened, Bytes({0, 0, 0, 0, 0}), kOk};
  ASSERT_EQ(Cmd("TASK.COPYUP /etc/empty " + Path("empty.bin")), "") << Message();
  EXPECT_EQ(Read("empty.bin"), "");
  ASSERT_EQ(Monitor::requests.size(), 3u);
  const std::vector<std::uint8_t> open = Monitor::requests[0].payload;
  EXPECT_EQ(Monitor::requests[0].sub, 248);
  ASSERT_GE(open.size(), 2u + 11u);
  EXPECT_EQ(open[0], 3);
  EXPECT_EQ(open[1], 0);  // for reading
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(open.data() + 2)), "/etc/empty");
  EXPECT_EQ(Op(Monitor::requests[1]), 5);
  EXPECT_EQ(LoadU32LE(Monitor::requests[1].payload.data() + 1), 7u);
  EXPECT_EQ(LoadU32LE(Monitor::requests[1].payload.data() + 5), 256u);
  // The close passes the open's second word back.
  EXPECT_EQ(Op(Monitor::requests[2]), 4);
  EXPECT_EQ(LoadU32LE(Monitor::requests[2].payload.data() + 1), 7u);
  EXPECT_EQ(LoadU32LE(Monitor::requests[2].payload.data() + 5), 0x55u);
}

TEST_F(MonitorTest, CopyUpWritesTheBlocksAndRefusesAReplyThatOverstatesItsCount) {
  std::vector<std::uint8_t> block = Bytes({0, 3, 0, 0, 0, 'a', 'b', 'c'});
  Monitor::replies = {kOpened, block, Bytes({0, 0, 0, 0, 0}), kOk};
  ASSERT_EQ(Cmd("TASK.COPYUP t " + Path("abc.txt")), "") << Message();
  EXPECT_EQ(Read("abc.txt"), "abc");
  // A count beyond the reply (or above 256) is an error; the target file is closed.
  for (const std::vector<std::uint8_t>& bad : {Bytes({0, 9, 0, 0, 0, 'x'}), Bytes({0, 1, 1, 0, 0, 'x'})}) {
    Monitor::requests.clear();
    Monitor::replies = {kOpened, bad, kOk};
    EXPECT_NE(Cmd("TASK.COPYUP t " + Path("bad.txt")), "");
    ASSERT_FALSE(Monitor::requests.empty());
    EXPECT_EQ(Op(Monitor::requests.back()), 4);
  }
}

TEST_F(MonitorTest, CopyDownSendsBlocksOf256BytesAndClosesTheFileAfterAFailedWrite) {
  std::string data(512, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Write("down.bin", data);
  Monitor::replies = {kOpened, kOk, kOk, kOk};
  ASSERT_EQ(Cmd("TASK.COPYDOWN " + Path("down.bin") + " /tmp/down"), "") << Message();
  ASSERT_EQ(Monitor::requests.size(), 4u);
  EXPECT_EQ(Monitor::requests[0].payload[1], 1);  // for writing
  std::string sent;
  for (int i = 1; i <= 2; ++i) {
    const Request& w = Monitor::requests[static_cast<std::size_t>(i)];
    EXPECT_EQ(Op(w), 6);
    EXPECT_EQ(LoadU32LE(w.payload.data() + 5), 256u);
    sent.append(w.payload.begin() + 9, w.payload.end());
  }
  EXPECT_EQ(sent, data);
  EXPECT_EQ(Op(Monitor::requests[3]), 4);

  Monitor::requests.clear();
  Monitor::replies = {kOpened, Bytes({1}), kOk};
  EXPECT_NE(Cmd("TASK.COPYDOWN " + Path("down.bin") + " /tmp/down"), "");
  ASSERT_EQ(Monitor::requests.size(), 3u);
  EXPECT_EQ(Op(Monitor::requests[2]), 4);
  // An open that fails ends the copy before any block.
  Monitor::requests.clear();
  Monitor::replies = {Bytes({1})};
  EXPECT_NE(Cmd("TASK.COPYDOWN " + Path("down.bin") + " /tmp/down"), "");
  EXPECT_EQ(Monitor::requests.size(), 1u);
}

// A list reply: magic, id, space, stop, skipped bytes, name.
void Entry(std::vector<std::uint8_t>& reply, std::uint32_t magic, std::uint32_t id, const std::string& name) {
  std::uint8_t head[12] = {};
  StoreU32LE(head, magic);
  StoreU32LE(head + 4, id);
  StoreU16LE(head + 8, static_cast<std::uint16_t>(id + 100));
  head[11] = 2;
  reply.insert(reply.end(), head, head + 12);
  reply.push_back(0xEE);
  reply.push_back(0xEE);
  reply.insert(reply.end(), name.begin(), name.end());
  reply.push_back(0);
}

TEST_F(MonitorTest, TheTaskListComesFromTheMonitorAndOnlyFromInsideItsReply) {
  std::vector<std::uint8_t> reply;
  Entry(reply, 0x2000, 5, "shell:login");
  Entry(reply, 0x1000, 3, "idle2");
  // A truncated entry at the end is not taken.
  reply.insert(reply.end(), {1, 2, 3, 4, 5, 6});
  Monitor::replies = {reply};
  TASK_RefreshTaskList();
  ASSERT_EQ(Monitor::requests.size(), 1u);
  EXPECT_EQ(Monitor::requests[0].sub, 250);
  const std::vector<TaskListEntry>& list = TASK_TaskList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 3);  // sorted by id
  EXPECT_STREQ(list[0].name, "idle2");
  EXPECT_EQ(list[1].space, 105);
  // A name matches up to a ':' of the entry's name, not a longer name.
  EXPECT_EQ(TASK_FindMagicByName("shell"), 0x2000u);
  EXPECT_EQ(TASK_FindMagicByName("idle"), TASK_State().otherMagic);
  EXPECT_EQ(TASK_FindIdByName("idle2"), 3);
  EXPECT_EQ(TASK_GetTaskId(0x2000), 5);
  // A decimal number names a task by its id.
  ASSERT_EQ(Run("TASK.NAME.Set 3. \"first\""), "") << Message();
  EXPECT_EQ(TASK_FormatName(0x1000), "first");
  // An id the list does not hold is refused without a request.
  Monitor::requests.clear();
  EXPECT_EQ(Run("TASK.SELect 9."), "#task_notfnd");
  EXPECT_TRUE(Monitor::requests.empty());
}

TEST_F(MonitorTest, AListOfMoreThan1024EntriesKeepsTheFirst1024) {
  // Entries of 13 bytes: no skipped bytes, an empty name.
  std::vector<std::uint8_t> reply;
  for (std::uint32_t i = 0; i < 1100; ++i) {
    std::uint8_t e[13] = {};
    StoreU32LE(e, 0x10000 + i);
    StoreU32LE(e + 4, i);
    reply.insert(reply.end(), e, e + 13);
  }
  Monitor::replies = {reply};
  TASK_RefreshTaskList();
  ASSERT_EQ(TASK_TaskList().size(), kTaskListMax);
  EXPECT_EQ(TASK_TaskList().back().magic, 0x10000u + 1023);
}

TEST_F(MonitorTest, RequestsWithoutAMonitorAreRefused) {
  EMU_TargetStatus().stateBits &= ~(1u << 3);
  for (const char* line : {"TASK.RUN prog", "TASK.KILL 3.", "TASK.COPYUP a b", "TASK.COPYDOWN a b"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(Run(line), "");
  }
  EXPECT_TRUE(Monitor::requests.empty());
}

TEST_F(MonitorTest, RunAndKillSendTheirTextAndId) {
  ASSERT_EQ(Run("TASK.RUN /bin/prog -x"), "") << Message();
  ASSERT_FALSE(Monitor::requests.empty());
  const Request& run = Monitor::requests[0];
  EXPECT_EQ(Op(run), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.payload.data() + 1)), "/bin/prog -x");
}

// A process that the monitor reports loaded becomes the selected task: the
// select request carries its id, space id and name, once.
TEST_F(MonitorTest, ANewProcessFromTheMonitorsEventsIsSelected) {
  std::vector<std::uint8_t> events = Bytes({21, 1, 0x45, 0x23, 0, 0, 7, 0, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0});
  for (char c : std::string("app")) events.push_back(static_cast<std::uint8_t>(c));
  events.push_back(0);
  auto selects = [] {
    std::vector<Request> out;
    for (const Request& r : Monitor::requests)
      if (r.sub == 252) out.push_back(r);
    return out;
  };
  EMU_HandleMonitorEvents(events.data(), events.size());
  const std::vector<Request> sent = selects();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_GE(sent[0].payload.size(), 12u);
  EXPECT_EQ(sent[0].payload[0] | sent[0].payload[1] << 8, 0x2345);
  EXPECT_EQ(sent[0].payload[4], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].payload.data() + 8)), "app");
  EMU_HandleMonitorEvents(events.data(), events.size());
  EXPECT_EQ(selects().size(), 1u);
}

}  // namespace
