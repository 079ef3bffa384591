// Decoder libraries of PIPE mode (PipePROTO and the services of their
// records, built against the public header) and the stream channels that
// remote clients open, read and close through the remote-control server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/platform.h"
#include "core/message.h"
#include "core/sys.h"
#include "drivers/rapi.h"
#include "tests/support/box_fixture.h"
#include "tests/support/message_line.h"
#include "trace/flow/flowview.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the test library's callbacks of one slot received
// (tests/trace_stream/plugins/pipe_decoder.c).
struct PipeTestLog {
  std::int32_t loads, words;
  char lastWord[256];
  std::int32_t messages, ends, closes, idles, executeResult, sendResult, badKindResult;
  std::uint32_t bytes;
  std::uint8_t data[65536];
};

const std::string kLibrary = std::string(KVN_BINARY_DIR) + "/tests/plugins/pipedecoder.so";

Bytes Words(std::initializer_list<std::uint32_t> words) {
  Bytes out;
  for (const std::uint32_t w : words) {
    std::uint8_t b[4];
    StoreU32LE(b, w);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

Bytes RawMessage(std::uint64_t time, Bytes samples) {
  Bytes m(8);
  StoreU64LE(m.data(), time);
  m.insert(m.end(), samples.begin(), samples.end());
  return m;
}

std::string RunHandler(CommandHandler handler, const std::string& text) {
  WIN_ClearMessageLine();
  CBF_SetParseText(text.c_str());
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  CBF_TryCall([](void* h) { reinterpret_cast<CommandHandler>(h)(0); }, reinterpret_cast<void*>(handler));
  CBF_SetExecutionMode(mode);
  return msgline::Text();
}

class PipeLibraryTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    SYSTRACE_Setup().present = true;
    SYSTRACE_Setup().mode = kWexlantorPipe;
    SYSTRACE_Setup().warpBlocks = 0;
    SYSTRACE_Settings().decodeMode = kDecodeRaw;
    PipeContexts& c = SYSTRACE_PipeContexts();
    c.send = SYSTRACE_NewStreamContext(kSendRingSize);
    c.receive = SYSTRACE_NewStreamContext(kReceiveRingSize);
    library_ = OS_LibraryOpen(kLibrary.c_str());
    ASSERT_NE(library_, nullptr) << kLibrary;
    log_ = reinterpret_cast<PipeTestLog* (*)(int)>(OS_LibrarySymbol(library_, "pipe_test_log"));
    ASSERT_NE(log_, nullptr);
  }
  void TearDown() override {
    SYSTRACE_UnloadLibraries();
    if (library_) OS_LibraryClose(library_);
    PipeContexts& c = SYSTRACE_PipeContexts();
    SYSTRACE_FreeStreamContext(std::move(c.receive));
    SYSTRACE_FreeStreamContext(std::move(c.send));
    SYSTRACE_Settings().decodeMode = -1;
    SYSTRACE_Setup() = WexlantorSetup{};
    SYSTRACE_Recording().dataFlowing = false;
    BoxEmulatorTest::TearDown();
  }
  static std::string Proto(const std::string& arguments) { return RunHandler(&SYSTRACE_PipeProto, arguments); }
  static std::string Load(const std::string& words = "") { return Proto("\"" + kLibrary + "\" " + words); }
  StreamContext& Receive() { return *SYSTRACE_PipeContexts().receive; }
  // Queues a remote-API message for a client and serves it.
  static void Serve(int client, int n, std::uint8_t command, std::uint8_t id, std::vector<std::uint16_t> args) {
    std::vector<std::uint16_t> words = {static_cast<std::uint16_t>((id << 8) | command)};
    words.insert(words.end(), args.begin(), args.end());
    Feed(Remote('t', n, words));
    SYS_NextInputWord();
    RAPI_Server(client);
  }
  // Opens a stream channel as a client does; the handle of the answer.
  static std::uint32_t Open(int client, std::uint8_t id) {
    const std::string name = "@kestowrand:trace";
    std::vector<std::uint16_t> args;
    for (std::size_t i = 0; i < name.size(); i += 2)
      args.push_back(static_cast<std::uint16_t>(name[i] | (i + 1 < name.size() ? name[i + 1] << 8 : 0)));
    const std::size_t before = RemoteReplyData(client).size();
    Serve(client, static_cast<int>(2 + name.size() + 1), 161, id, args);
    const auto data = RemoteReplyData(client);
    if (data.size() != before + 1 || data.back().size() != 4) return 0;
    return LoadU32LE(data.back().data());
  }
  static void Receive(int client, std::uint8_t id, std::uint32_t handle, bool wait, std::uint16_t flags,
                      std::uint16_t length) {
    Serve(client, 10, wait ? 163 : 162, id,
          {static_cast<std::uint16_t>(handle), static_cast<std::uint16_t>(handle >> 16), flags, length});
  }
  void Stream(const Bytes& bytes) {
    auto lock = box_.Lock();
    box_.streamAnalyzer.stream.insert(box_.streamAnalyzer.stream.end(), bytes.begin(), bytes.end());
  }
  void* library_ = nullptr;
  PipeTestLog* (*log_)(int) = nullptr;
};

TEST_F(PipeLibraryTest, ALoadedLibraryReceivesEveryRoutedMessageAndTheEndOfData) {
  ASSERT_EQ(Load("first \"two words\" last"), "");
  EXPECT_EQ(SYSTRACE_LoadedLibraries(), 1u);
  const PipeTestLog* log = log_(0);
  EXPECT_EQ(log->loads, 1);
  EXPECT_EQ(log->words, 4);
  EXPECT_STREQ(log->lastWord, "last");
  EXPECT_EQ(log->badKindResult, 2);
  EXPECT_EQ(DIAG_OutputLines().back(), "pipe decoder loaded");
  // Raw words from the module: two data words on base 1, one on base 2.
  Stream(Words({0x00010021, 0x00000003, 0x80000001, 0x00000004, 0x80000002}));
  SYSTRACE_Exchange(nullptr, 1000);
  ASSERT_EQ(log->messages, 3);
  Bytes want;
  for (const Bytes& m : {RawMessage(1u << 20, {1, 2, 255, 255}), RawMessage(1u << 20, {3, 255, 255, 255}),
                         RawMessage(2u << 20, {4, 255, 255, 255})}) {
    want.push_back(static_cast<std::uint8_t>(m.size()));
    want.insert(want.end(), m.begin(), m.end());
  }
  EXPECT_EQ(Bytes(log->data, log->data + log->bytes), want);
  // The module has nothing more: the outputs were flushed once.
  EXPECT_EQ(log->ends, 1);
  // PipePROTO without a file closes it.
  ASSERT_EQ(Proto(""), "");
  EXPECT_EQ(log->closes, 1);
  EXPECT_EQ(SYSTRACE_LoadedLibraries(), 0u);
}

TEST_F(PipeLibraryTest, SlotsAndRefusedLibraries) {
  struct Case {
    std::string arguments;
    std::string shown;
    std::uint32_t loaded;  // the mask after it
  };
  const Case cases[] = {
      {"/SLOT 3", "", 0x08},
      {"/SLOT 3", "DLL slot is already used!", 0x08},
      {"/SLOT 8", "Too many DLLs loaded!", 0x08},
      {"version=5", "Could NOT successfully load DLL.", 0x08},
      {"result=1", "Could NOT successfully load DLL.", 0x08},
      {"version=3", "", 0x09},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.arguments), c.shown) << c.arguments;
    EXPECT_EQ(SYSTRACE_LoadedLibraries(), c.loaded) << c.arguments;
  }
  EXPECT_NE(std::find(DIAG_OutputLines().begin(), DIAG_OutputLines().end(), "DLL has unsupported interface version 5"),
            DIAG_OutputLines().end());
  // A refused library is closed without its close callback; slot 0 holds
  // the version 3 library now.
  EXPECT_EQ(log_(0)->closes, 0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Load(), "") << i;
  EXPECT_EQ(SYSTRACE_LoadedLibraries(), 0xFFu);
  EXPECT_EQ(Load(), "Too many DLLs loaded!");
  // /SLOT without a file unloads that slot alone.
  ASSERT_EQ(Proto("/SLOT 3"), "");
  EXPECT_EQ(SYSTRACE_LoadedLibraries(), 0xF7u);
  EXPECT_EQ(log_(3)->closes, 1);
}

TEST_F(PipeLibraryTest, TheServicesOfTheRecord) {
  ASSERT_EQ(Load("execute=1000 send idle"), "");
  EXPECT_EQ(log_(0)->executeResult, 2);  // too long: nothing runs
  EXPECT_EQ(log_(0)->sendResult, 3);
  ASSERT_EQ(Load("execute=999"), "");
  EXPECT_EQ(log_(1)->executeResult, 0);
  // The idle callback runs from the idle loop until its library goes.
  ASSERT_GE(SYS_FindIdle(&SYSTRACE_LibraryIdle), 0);
  SYSTRACE_LibraryIdle(0);
  EXPECT_EQ(log_(0)->idles, 1);
  ASSERT_EQ(Proto("/SLOT 0"), "");
  SYSTRACE_LibraryIdle(0);
  EXPECT_LT(SYS_FindIdle(&SYSTRACE_LibraryIdle), 0);
}

TEST_F(PipeLibraryTest, AtMost256WordsGoToTheLibrary) {
  std::string words;
  for (int i = 1; i < 256; ++i) words += "w" + std::to_string(i) + " ";
  ASSERT_EQ(Load(words), "");
  EXPECT_EQ(log_(0)->words, 256);
  EXPECT_STREQ(log_(0)->lastWord, "w255");
  EXPECT_NE(Load(words + "w256"), "");
  EXPECT_EQ(SYSTRACE_LoadedLibraries(), 1u);
}

// ---- Stream channels of remote clients ----------------------------------------------------------

TEST_F(PipeLibraryTest, ChannelsOpenWithTheLowestFreeNumberAndClose) {
  EXPECT_EQ(Open(1, 0x10), 0xFFFFFF00u);
  EXPECT_EQ(Open(1, 0x11), 0xFFFFFF01u);
  EXPECT_EQ(Open(1, 0x12), 0xFFFFFF02u);
  Serve(1, 6, 166, 0x13, {0xFF01, 0xFFFF});
  EXPECT_EQ(RemoteReplies(1).back(), 0x1300);
  EXPECT_EQ(Receive().ChannelsInUse(), 2);
  EXPECT_EQ(Open(1, 0x14), 0xFFFFFF01u);
  // A channel that is not open: close and receive refuse.
  Serve(1, 6, 166, 0x15, {0xFF07, 0xFFFF});
  EXPECT_EQ(RemoteReplies(1).back(), 0x1501);
  Receive(1, 0x16, 0xFFFFFF07, false, 0, 64);
  EXPECT_EQ(RemoteReplies(1).back(), 0x1601);
  for (int i = 3; i < 16; ++i) Open(1, 0x20);
  EXPECT_EQ(Open(1, 0x21), 0xFFFFFFFFu);
  EXPECT_EQ(DIAG_OutputLines().back(), "COMEMU_Wexlantor_OpenAPI: Found no free channel!");
  EXPECT_EQ(SYS_PendingInputWords(), 0);
}

TEST_F(PipeLibraryTest, ClientsReceiveFramedAndUnframedBlocksAndParkedRequestsAreAnswered) {
  const std::uint32_t a = Open(2, 0x30), b = Open(2, 0x31), c = Open(2, 0x32);
  ASSERT_EQ(c, 0xFFFFFF02u);
  // Nothing there: a waiting receive parks; no answer yet.
  const std::size_t replies = RemoteReplies(2).size();
  Receive(2, 0x40, b, true, 0, 4096);
  EXPECT_EQ(RemoteReplies(2).size(), replies);
  EXPECT_EQ(SYS_PendingInputWords(), 0);
  // A receive without waiting answers empty.
  Receive(2, 0x41, a, false, 0, 4096);
  EXPECT_EQ(RemoteReplies(2).back(), 0x4100);
  EXPECT_TRUE(RemoteReplyData(2).back().empty());
  // The next exchange that brings data answers the parked request.
  Stream(Words({0x00010021, 0x00000003, 0x00000005, 0x80000001}));
  SYSTRACE_Exchange(nullptr, 1000);
  const Bytes m0 = RawMessage(1u << 20, {1, 2, 255, 255}), m1 = RawMessage(1u << 20, {3, 255, 255, 255}),
              m2 = RawMessage(1u << 20, {5, 255, 255, 255});
  EXPECT_EQ(RemoteReplies(2).back(), 0x4000);
  EXPECT_EQ(RemoteReplyData(2).back(), m0);
  // Unframed: one block; framed: blocks with their length words while they
  // fit; a framed buffer that a block fills takes what fits of it.
  Receive(2, 0x42, b, false, 0, 4096);
  EXPECT_EQ(RemoteReplyData(2).back(), m1);
  Receive(2, 0x43, a, false, kReceiveFramed, 4096);
  Bytes framed;
  for (const Bytes& m : {m0, m1, m2}) {
    framed.push_back(static_cast<std::uint8_t>(m.size()));
    framed.push_back(0);
    framed.insert(framed.end(), m.begin(), m.end());
  }
  EXPECT_EQ(RemoteReplyData(2).back(), framed);
  Receive(2, 0x44, c, false, kReceiveFramed, 8);
  EXPECT_EQ(RemoteReplyData(2).back(), (Bytes{6, 0, m0[0], m0[1], m0[2], m0[3], m0[4], m0[5]}));
  // The rest of that block is gone; the next one comes whole.
  Receive(2, 0x45, c, false, 0, 4096);
  EXPECT_EQ(RemoteReplyData(2).back(), m1);
  // Below the framing overhead nothing is delivered.
  Receive(2, 0x46, c, false, kReceiveFramed, 1);
  EXPECT_TRUE(RemoteReplyData(2).back().empty());
  EXPECT_EQ(RemoteReplyData(2).size(), RemoteReplies(2).size());
}

TEST_F(PipeLibraryTest, FreeingTheContextAnswersParkedRequests) {
  const std::uint32_t a = Open(3, 0x50);
  Receive(3, 0x51, a, true, 0, 4096);
  const std::size_t replies = RemoteReplies(3).size();
  SYSTRACE_FreeStreamContext(std::move(SYSTRACE_PipeContexts().receive));
  ASSERT_EQ(RemoteReplies(3).size(), replies + 1);
  EXPECT_EQ(RemoteReplies(3).back(), 0x5101);
  // Without PIPE mode open answers 1 and receive refuses.
  EXPECT_EQ(Open(3, 0x52), 1u);
  Receive(3, 0x53, a, false, 0, 4096);
  EXPECT_EQ(RemoteReplies(3).back(), 0x5301);
}

}  // namespace
