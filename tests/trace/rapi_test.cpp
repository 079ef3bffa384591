// The remote-API message server: messages taken from the input queue,
// replies through the host channel, client registration and notifications.
#include <string>
#include <vector>

#include "core/message.h"
#include "drivers/rapi.h"
#include "drivers/rapimsg.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symtarget.h"
#include "trace/rapitrace.h"
#include "trace/tracecore.h"
#include "tests/support/core_fixture.h"
#include "window/wininput.h"


namespace {

class RapiTest : public CoreTest {
 protected:
  // Queues a debug-API message (command, identifier, argument words) with
  // the byte count n and serves it for the client.
  static int Serve(int client, int n, std::uint8_t command, std::uint8_t id, std::vector<std::uint16_t> args) {
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>((id << 8) | command)};
    words.insert(words.end(), args.begin(), args.end());
    Feed(Remote('t', n, words));
    SYS_NextInputWord();
    return RAPI_Server(client);
  }
  static std::vector<int> PluginMessages() {
    std::vector<int> out;
    for (const auto& c : SlotRecorder::CallsOf(kSlotHost, 0x24))
      if (c.args.size() >= 2) out.push_back(c.args[0] * 256 + c.args[1]);
    return out;
  }
};

TEST_F(RapiTest, RegistrationSetsTheClientsBitInBothMasks) {
  Serve(3, 4, 18, 0x21, {5});
  EXPECT_EQ(RAPI_StateMask(), 0x08);
  EXPECT_EQ(RAPI_BreakpointMask(), 0x08);
  EXPECT_EQ(RemoteReplies(3), (std::vector<std::uint16_t>{0x2100}));
  EXPECT_EQ(SYS_PendingInputWords(), 0);
  Serve(3, 4, 18, 0x22, {4});
  EXPECT_EQ(RAPI_StateMask(), 0x00);
  EXPECT_EQ(RAPI_BreakpointMask(), 0x08);
}

TEST_F(RapiTest, IdentificationAnswersTheMessageLine) {
  WIN_Info("remote PING received");
  Serve(0, 2, 21, 0x30, {});
  ASSERT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x3000}));
  std::vector<std::uint8_t> data = RemoteReplyData()[0];
  ASSERT_GT(data.size(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data() + 4)), "remote PING received");
}

TEST_F(RapiTest, UnsupportedAndUnknownCommands) {
  Serve(0, 6, 144, 0x40, {1, 2});
  Serve(0, 2, 200, 0x41, {});
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x40FF, 0x4100}));
  EXPECT_EQ(RemoteReplyData()[1], std::vector<std::uint8_t>{});
  // Neither leaves words behind to be taken as input.
  EXPECT_EQ(SYS_PendingInputWords(), 0);
}

TEST_F(RapiTest, ALengthWordTakesThePlaceOfAZeroByteCount) {
  // n is 0: W(3) holds the message length (6 bytes: three words).
  Serve(0, 0, 145, 0x50, {6, 0x1111});
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x50FF}));
  EXPECT_EQ(SYS_PendingInputWords(), 0);
}

TEST_F(RapiTest, AMessageLongerThanWhatIsQueuedIsRefused) {
  // Claims 40 bytes, but only three words are there.
  Serve(0, 40, 144, 0x60, {1, 2});
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x60FF}));
  EXPECT_EQ(SYS_PendingInputWords(), 0);
  // A registration without its flags word.
  Serve(2, 2, 18, 0x61, {});
  EXPECT_EQ(RemoteReplies(2), (std::vector<std::uint16_t>{0x61FF}));
  EXPECT_EQ(RAPI_StateMask(), 0);
}

TEST_F(RapiTest, NotificationsReachTheRegisteredClients) {
  Serve(1, 4, 18, 0x70, {1});
  Serve(4, 4, 18, 0x71, {5});
  SlotRecorder::Clear();
  RAPI_NotifyStateChange();
  EXPECT_EQ(PluginMessages(), (std::vector<int>{0x100, 0x400}));
  SlotRecorder::Clear();
  RAPI_SetBreakpointTransfer(true);
  RAPI_NotifyBreakpointTransfer();
  RAPI_NotifyBreakpointsChanged();
  EXPECT_EQ(PluginMessages(), (std::vector<int>{0x403, 0x402}));
}

TEST_F(RapiTest, BreakpointTransferEndsWithoutAClient) {
  RAPI_SetBreakpointTransfer(true);
  RAPI_NotifyBreakpointsChanged();
  EXPECT_FALSE(RAPI_BreakpointTransfer());
  EXPECT_TRUE(PluginMessages().empty());
}

TEST_F(RapiTest, AccessWordsOfTheAccessCodes) {
  EXPECT_EQ(RAPI_AccessWord(15), 0xF0000u);
  EXPECT_EQ(RAPI_AccessWord(16), 0xE0000u);
  EXPECT_EQ(RAPI_AccessWordOrNone(0xFFFF), 0u);
  EXPECT_EQ(RAPI_AccessWord(12) & kAccessA, kAccessA);
  EXPECT_EQ(RAPI_AccessWord(1), RAPI_AccessWordOrNone(1));
}

TEST_F(RapiTest, MemoryIsWrittenAndReadThroughTheMessageLayer) {
  EMU_SelectMessageEntry(0);  // no back-end: the memory image answers
  EMU_System().systemState = kSysUp;
  // 49: L(3) address, W(5) access, W(6) length, data from W(7).
  Serve(0, 14, 49, 0x10, {0x1000, 0, 0, 4, 0x2211, 0x4433});
  ASSERT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x1000}));
  Serve(0, 10, 48, 0x11, {0x1000, 0, 0, 4});
  ASSERT_EQ(RemoteReplies().back(), 0x1100);
  EXPECT_EQ(RemoteReplyData().back(), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(SYS_PendingInputWords(), 0);
}

TEST_F(RapiTest, MemoryLengthsAreCheckedAgainstTheQueueAndTheReplyBuffer) {
  EMU_SelectMessageEntry(0);
  EMU_System().systemState = kSysUp;
  // A write of 100 bytes with only four data bytes queued.
  Serve(0, 110, 49, 0x20, {0x1000, 0, 0, 100, 1, 2});
  EXPECT_EQ(RemoteReplies().back(), 0x20FF);
  EXPECT_EQ(SYS_PendingInputWords(), 0);
  // A read of 65535 bytes does not fit a reply.
  Serve(0, 10, 48, 0x21, {0x1000, 0, 0, 0xFFFF});
  EXPECT_EQ(RemoteReplies().back(), 0x21FF);
  EXPECT_TRUE(RemoteReplyData().back().empty());
}

TEST_F(RapiTest, RegistersAndProgramCounterComeFromTheRegisterCache) {
  EmuRegisterImage& image = EMU_RegisterImage();
  for (int i = 0; i < 72; ++i) image.regs[i] = 0x100u + static_cast<std::uint32_t>(i);
  // Registers 1 and 17 (bit 1 of W(3) and W(4)) and the PC (bit 0 of W(7)).
  Serve(0, 10, 32, 0x30, {0x0002, 0x0002, 0, 0});
  ASSERT_EQ(RemoteReplyData().size(), 1u);
  EXPECT_EQ(RemoteReplyData()[0], (std::vector<std::uint8_t>{0x01, 0x01, 0, 0, 0x11, 0x01, 0, 0}));
  Serve(0, 2, 34, 0x31, {});
  EXPECT_EQ(RemoteReplyData()[1], (std::vector<std::uint8_t>{0x40, 0x01, 0, 0}));
}

// A trace method whose source holds the records 1..10 (STACK); record n
// has the address 0x1000 + 4 n.
struct StackTrace {
  static inline TraceSource source;
  static inline TraceObject* cell = nullptr;
  static int State(TraceObject*, const void*) { return 0; }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    TRACE_ClearRecord(*out);
    if (n < o->First() || n > o->Last()) return 3;
    if (n == 7) return 9;  // a record that cannot be read
    out->address = 0x1000 + 4 * static_cast<std::uint32_t>(n);
    out->control[0] = 0xAB;
    return 0;
  }
  static void Install() {
    source = TraceSource{};
    source.name = "LA";
    ANA_InitObject(&source);
    *source.firstCell = 1;
    *source.lastCell = 10;
    source.stateFn = &State;
    source.readFn = &Read;
    cell = &source;
    TraceMethodHooks h;
    h.name = "test-LA";
    h.index = kTraceMethodLa;
    h.state = [] { return 2; };
    h.select = [] { TRACE_BusSlot = TRACE_CurrentSlot = &cell; TRACE_HtSlot = TRACE_FlowSlot = TRACE_CtsSlot = nullptr; };
    TRACE_RegisterMethod(h);
    TRACE_SelectMethod(kTraceMethodLa);
  }
};

// A handler registered for a code serves it in place of the server's own
// answer; removing it gives the code back to the server.  The trace codes
// are such handlers: without them they are unknown codes.
TEST_F(RapiTest, RegisteredHandlersServeTheirCodesUntilRemoved) {
  RAPI_RegisterHandler(200, [](RapiMessage& m) {
    m.Put8(static_cast<std::uint8_t>(m.W(3)));
    m.SetStatus(7);
    m.Answer(2);
    return 1;
  });
  EXPECT_EQ(Serve(0, 4, 200, 0x41, {0x5A}), 1);
  RAPI_RegisterHandler(200, nullptr);
  EXPECT_EQ(Serve(0, 4, 200, 0x42, {0x5A}), 0);
  RAPI_RegisterHandler(128, nullptr);
  Serve(0, 2, 128, 0x43, {});
  TRACE_RegisterRemoteApi();
  Serve(0, 2, 128, 0x44, {});
  ASSERT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x4107, 0x4200, 0x4300, 0x4400}));
  EXPECT_EQ(RemoteReplyData()[0], std::vector<std::uint8_t>{0x5A});
  EXPECT_TRUE(RemoteReplyData()[1].empty());
  EXPECT_TRUE(RemoteReplyData()[2].empty());
  EXPECT_EQ(RemoteReplyData()[3].size(), 16u);
  EXPECT_EQ(SYS_PendingInputWords(), 0);
}

TEST_F(RapiTest, TraceCommandsWithoutAMethodAnswerNoTrace) {
  TRACE_MethodIndex = kTraceMethodNone;
  Serve(0, 2, 128, 0x40, {});
  Serve(0, 4, 130, 0x41, {3});
  Serve(0, 8, 129, 0x42, {1, 0, 8});
  ASSERT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x4000, 0x4100, 0x4200}));
  std::vector<std::uint8_t> none(16, 0);
  none[0] = 0xFF;
  EXPECT_EQ(RemoteReplyData()[0], none);
  EXPECT_EQ(RemoteReplyData()[1], none);
  EXPECT_EQ(RemoteReplyData()[2], (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(SYS_PendingInputWords(), 0);
}

TEST_F(RapiTest, TraceStateRecordsAndListOfTheCurrentMethod) {
  StackTrace::Install();
  Serve(0, 2, 128, 0x40, {});
  // Source 1 (the flow view) does not exist; source 0 is the current object.
  Serve(0, 4, 130, 0x41, {1});
  Serve(0, 4, 130, 0x42, {0});
  ASSERT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x4000, 0x4100, 0x4200}));
  const std::vector<std::uint8_t> state = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0};
  EXPECT_EQ(RemoteReplyData()[0], state);
  EXPECT_EQ(RemoteReplyData()[1][0], 0xFF);
  EXPECT_EQ(RemoteReplyData()[2], state);

  // Records: the status byte, then the record's bytes (address at 16).
  struct Case {
    std::int32_t record;
    std::uint16_t size;
    std::uint8_t status;
    std::size_t replySize;
  } cases[] = {{3, 24, 0, 24}, {3, 0, 0, 128}, {11, 24, 254, 24}, {0, 24, 254, 24}, {7, 24, 255, 24}};
  for (const Case& k : cases) {
    Serve(0, 8, 129, 0x50,
          {static_cast<std::uint16_t>(k.record), static_cast<std::uint16_t>(static_cast<std::uint32_t>(k.record) >> 16),
           k.size});
    const std::vector<std::uint8_t> r = RemoteReplyData().back();
    ASSERT_EQ(r.size(), k.replySize) << k.record;
    EXPECT_EQ(r[0], k.status) << k.record;
    const std::uint32_t address = r[17] | (r[18] << 8) | (r[19] << 16) | (static_cast<std::uint32_t>(r[20]) << 24);
    EXPECT_EQ(address, k.status == 0 ? 0x1000u + 4 * static_cast<std::uint32_t>(k.record) : 0u) << k.record;
  }
  // The list: records 6..11 with the words 0 and 4 (address): status byte in
  // place of byte 0.
  Serve(0, 14, 131, 0x60, {0, 6, 0, 0x11, 0, 6});
  const std::vector<std::uint8_t> list = RemoteReplyData().back();
  ASSERT_EQ(list.size(), 6u * 8);
  const std::uint8_t statuses[] = {0, 253, 0, 0, 0, 254};
  for (int i = 0; i < 6; ++i) {
    const std::uint8_t* p = list.data() + 8 * i;
    EXPECT_EQ(p[0], statuses[i]) << i;
    const std::uint32_t address = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint32_t>(p[7]) << 24);
    EXPECT_EQ(address, statuses[i] == 0 ? 0x1000u + 4 * static_cast<std::uint32_t>(6 + i) : 0u) << i;
  }
  // A source that does not exist: status 255 per record.
  Serve(0, 14, 131, 0x61, {5, 1, 0, 1, 0, 2});
  EXPECT_EQ(RemoteReplyData().back(), (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0}));
  EXPECT_EQ(SYS_PendingInputWords(), 0);
  // A short message is refused without taking the next one.
  Serve(0, 14, 131, 0x62, {0, 1});
  EXPECT_EQ(RemoteReplies().back(), 0x62FF);
  EXPECT_EQ(SYS_PendingInputWords(), 0);
  TRACE_ResetMethod();
}

// Without channels: find and open answer -1, receive and close status 1,
// send status 6; all but find and open answer as served later (1).
TEST_F(RapiTest, FdxCommandsWithoutChannels) {
  struct Case {
    std::uint8_t command;
    int n;
    std::vector<std::uint16_t> args;
    int served;
    std::uint16_t reply;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {160, 5, {0x6261, 0x0063}, 0, 0x4100, {0xFF, 0xFF, 0xFF, 0xFF}},
      {161, 8, {0x6261, 0x0063, 0x0057}, 0, 0x4100, {0xFF, 0xFF, 0xFF, 0xFF}},
      {162, 8, {5, 0, 4}, 1, 0x4101, {}},
      {163, 8, {0xFF00, 0xFFFF, 4}, 1, 0x4101, {}},
      {164, 10, {5, 0, 4, 0x6261}, 1, 0x4106, {}},
      {165, 0, {5, 0, 4, 12, 0x6261}, 1, 0x4106, {}},
      {166, 6, {5, 0}, 1, 0x4101, {}},
      // Lengths beyond the message are refused, its words go.
      {165, 0, {5, 0, 4, 40}, 1, 0x41FF, {}},
      {164, 0, {5, 0, 4, 8}, 1, 0x41FF, {}},
  };
  for (const Case& c : cases) {
    SlotRecorder::Clear();
    EXPECT_EQ(Serve(0, c.n, c.command, 0x41, c.args), c.served) << int(c.command);
    EXPECT_EQ(RemoteReplies(), std::vector<std::uint16_t>{c.reply}) << int(c.command);
    EXPECT_EQ(RemoteReplyData()[0], c.data) << int(c.command);
    EXPECT_EQ(SYS_PendingInputWords(), 0) << int(c.command);
  }
}

TEST_F(RapiTest, SymbolPathsAnswerStartSizeAndAccess) {
  SYM_Init();
  ProgramRecord* p = SYMLOAD_NewProgram();
  SymbolRecord h;
  h.start = 0x1000;
  h.end = 0x100F;
  h.access = 0x21100000u;
  h.kind = kSymKindVariable;
  h.flags = kSymFlagGlobal | kSymFlagMemory;
  h.parent = p;
  SYMLOAD_AddGlobal(h, "abc", 3);
  SYMLOAD_MergeNewProgram();
  struct Case {
    int n;
    std::vector<std::uint16_t> text;
    std::vector<std::uint8_t> reply;
  };
  const std::vector<std::uint8_t> none(12, 0xFF);
  const Case cases[] = {
      {5, {0x6261, 0x0063}, {0x00, 0x10, 0, 0, 0x10, 0, 0, 0, 0, 0, 0x10, 0x21}},
      {5, {0x6261, 0x0064}, none},  // "abd"
      {3, {0x0061}, none},          // "a"
  };
  for (const Case& c : cases) {
    Serve(0, c.n, 98, 0x41, c.text);
    EXPECT_EQ(RemoteReplies().back(), 0x4100);
    EXPECT_EQ(RemoteReplyData().back(), c.reply);
    EXPECT_EQ(SYS_PendingInputWords(), 0);
  }
  // The server knows symbols only through the symbol layer's hooks: without
  // them the loaded symbol names no memory object.
  EMU_RegisterSymbolHooks(EmuSymbolHooks{});
  Serve(0, 5, 98, 0x42, {0x6261, 0x0063});
  EXPECT_EQ(RemoteReplyData().back(), none);
  SYM_RegisterTargetHooks();
  Serve(0, 5, 98, 0x43, {0x6261, 0x0063});
  EXPECT_EQ(RemoteReplyData().back(), cases[0].reply);
  SYM_Init();
}

TEST_F(RapiTest, RunControlWithTheSystemDownAnswersTheErrorInsteadOfAbandoning) {
  // The go is refused (system down): the client gets the code, the words go.
  Serve(0, 2, 80, 0x42, {});
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x4204}));
  EXPECT_EQ(SYS_PendingInputWords(), 0);
  Serve(0, 2, 16, 0x43, {});
  EXPECT_EQ(RemoteReplyData().back(), std::vector<std::uint8_t>{0});
}

TEST_F(RapiTest, ArgumentsBeyondTheMessageAreNeverTakenFromTheNextRequest) {
  struct Case {
    std::uint8_t command;
    int n;
    std::vector<std::uint16_t> args;
  };
  const Case cases[] = {
      {83, 2, {}},            // step mode without its word
      {84, 2, {}},            // step or go without its word
      {96, 4, {0x0100}},      // line of an address with half an address
      {67, 2, {}},            // one breakpoint without its flags
      {67, 4, {0x8000}},      // a delete without its number
      {33, 10, {1, 0, 0, 0}}, // a selected register without its value
      {162, 2, {}},           // an FDX receive without its channel
      {166, 4, {0x0100}},     // an FDX close with half a channel
  };
  for (const Case& c : cases) {
    SlotRecorder::Clear();
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(0x6000 | c.command)};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<std::uint16_t> queued = Remote('t', c.n, words);
    const std::vector<std::uint16_t> next = Remote('t', 2, {0x6110});
    queued.insert(queued.end(), next.begin(), next.end());
    Feed(queued);
    SYS_NextInputWord();
    RAPI_Server(0);
    EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x60FF})) << int(c.command);
    EXPECT_EQ(SYS_PendingInputWords(), 2) << int(c.command);
    // The next request is whole: it is served as itself.
    SYS_NextInputWord();
    RAPI_Server(0);
    EXPECT_EQ(RemoteReplies().back(), 0x6100) << int(c.command);
    EXPECT_EQ(SYS_PendingInputWords(), 0) << int(c.command);
  }
}

TEST_F(RapiTest, ABreakpointListEndsWithItsMarkerAndAShortMessageKeepsTheNextRequest) {
  // n = 2: the list takes one word, so the request queued behind it stays whole.
  std::vector<std::uint16_t> words = Remote('t', 2, {0x5064});
  const std::vector<std::uint16_t> next = Remote('t', 2, {0x5110});
  words.insert(words.end(), next.begin(), next.end());
  Feed(words);
  SYS_NextInputWord();
  RAPI_Server(0);
  ASSERT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x5000}));
  EXPECT_EQ(RemoteReplyData()[0], (std::vector<std::uint8_t>{0, 0, 'A', 'B', 'C', 'D'}));
  EXPECT_EQ(SYS_PendingInputWords(), 2);
}

}  // namespace
