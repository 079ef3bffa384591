// The PowerPC simulator of RTOS extensions: routines assembled by the
// PowerPC cross assembler and checked against qemu-ppc (tests/rtos/ppcsim),
// argument marshalling, the confinement of memory accesses to the two
// segments, the trap handler, faults and their messages, the time-out and
// the user break of long runs and nested runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/host/os.h"
#include "core/message.h"
#include "emu/emudev.h"
#include "rtos/ppcsim.h"
#include "tests/support/kvn_test.h"
#include "window/winhost.h"
#include "window/wininput.h"

namespace {

struct QemuCase {
  const char* name;
  std::vector<std::uint32_t> text;
  std::vector<std::uint32_t> expected;  // r3..r10, CR, XER
};
const QemuCase kQemuCases[] = {
#include "tests/rtos/ppcsim/ppcsim_cases.inc"
};

// Layout of the test extension: text at 0, data from 0x10000 (stack up to
// 0x11000, the data address) to 0x12000.
constexpr std::uint32_t kDataLow = 0x10000;
constexpr std::uint32_t kDataAddress = 0x11000;
constexpr std::uint32_t kDataHigh = 0x12000;

std::string MessageLine() {
  char text[300] = {};
  WIN_CopyMessageText(text, sizeof text);
  return text;
}

// A fake clock that advances one millisecond each time it is read.
std::uint64_t g_fakeUs = 0;
std::uint64_t TickingClock() { return g_fakeUs += 1000; }
std::uint64_t Wall() { return 0; }
void Sleep(std::uint64_t) {}
const OsClockHooks kTickingClock{&TickingClock, &Wall, &Sleep};

class PpcsimTest : public KvnTest {
 protected:
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kDataHigh - kDataLow, 0);
  ExtMemoryRecord loaded;
  ExtSimContext ctx;

  void SetUp() override {
    KvnTest::SetUp();
    WIN_ClearMessageLine();
    PPCSIM_SetServiceHandler(nullptr);
    PPCSIM_SetTimeoutMs(10000);
  }
  void TearDown() override {
    WIN_SetBreakFlag(false);
    PPCSIM_SetServiceHandler(nullptr);
    KvnTest::TearDown();
  }

  void Load(const std::vector<std::uint32_t>& words) {
    text.assign(words.size() * 4, 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
      for (int b = 0; b < 4; ++b) text[4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * b));
    }
    loaded.textEnd = static_cast<std::uint32_t>(text.size());
    loaded.dataLow = kDataLow;
    loaded.dataHigh = kDataHigh;
    loaded.dataAddress = kDataAddress;
    loaded.textImage = text.data();
    loaded.dataImage = data.data();
    ctx = ExtSimContext{};
    PPCSIM_InitContext(ctx, loaded, nullptr, false);
  }
  std::uint32_t Word(std::uint32_t address) const {
    const std::size_t at = address - kDataLow;
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
           data[at + 3];
  }
  void SetWord(std::uint32_t address, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) data[address - kDataLow + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
  }
};

constexpr std::uint32_t kBlr = 0x4e800020u;

TEST_F(PpcsimTest, RoutinesGiveTheRegistersOfQemu) {
  for (const QemuCase& c : kQemuCases) {
    Load(c.text);
    PPCSIM_Run(ctx, 0, nullptr);
    EXPECT_EQ(ctx.errorFlag, 0u) << c.name << ": " << MessageLine();
    for (unsigned r = 3; r <= 10; ++r) EXPECT_EQ(ctx.regs.gpr[r], c.expected[r - 3]) << c.name << " r" << r;
    EXPECT_EQ(ctx.regs.cr, c.expected[8]) << c.name << " CR";
    EXPECT_EQ(ctx.regs.xer, c.expected[9]) << c.name << " XER";
    EXPECT_EQ(PPCSIM_RunningContext(), nullptr);
  }
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The recorded routines still give what qemu-ppc gives now (when the cross
// assembler and qemu-ppc are installed).
TEST(PpcsimQemu, RecordedCasesMatchALiveRun) {
  if (std::system("command -v powerpc-linux-gnu-as powerpc-linux-gnu-ld powerpc-linux-gnu-objcopy qemu-ppc "
                  ">/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no PowerPC cross tools or qemu-ppc";
  }
  const std::filesystem::path dir = std::filesystem::path(KVN_SOURCE_DIR) / "tests/rtos/ppcsim";
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("ppcsim_cases_" + std::to_string(::getpid()) + ".inc");
  const std::string command = "sh '" + (dir / "make_cases.sh").string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(FileText(out), FileText(dir / "ppcsim_cases.inc"));
  std::filesystem::remove(out);
}

TEST_F(PpcsimTest, ArgumentsAreMarshalledIntoRegistersAndStack) {
  Load({kBlr});
  const ExtSimArg args[] = {std::uint32_t{7}, std::string_view("abc"), std::uint32_t{0xA}, std::uint32_t{0xB},
                            std::string_view("")};
  EXPECT_EQ(PPCSIM_Run(ctx, 0, "ist2s", args), 7u);
  EXPECT_EQ(ctx.errorFlag, 0u);
  // "abc" and its zero just below the data address, r1 aligned down.
  EXPECT_EQ(ctx.regs.gpr[4], kDataAddress - 4);
  EXPECT_EQ(std::memcmp(&data[kDataAddress - 4 - kDataLow], "abc", 4), 0);
  // t2: A at the higher address, so word 0 of the array is B.
  EXPECT_EQ(ctx.regs.gpr[5], kDataAddress - 12);
  EXPECT_EQ(Word(kDataAddress - 12), 0xBu);
  EXPECT_EQ(Word(kDataAddress - 8), 0xAu);
  // The empty string takes one byte; r1 is aligned down again and lowered by 8.
  EXPECT_EQ(ctx.regs.gpr[6], kDataAddress - 13);
  EXPECT_EQ(data[kDataAddress - 13 - kDataLow], 0);
  EXPECT_EQ(ctx.regs.gpr[1], kDataAddress - 16 - 8);
}

TEST_F(PpcsimTest, StringMovesTransferWholeWordsAndWrapRegisters) {
  SetWord(kDataAddress, 0x01020304u);
  SetWord(kDataAddress + 4, 0x05060708u);
  SetWord(kDataAddress + 8, 0x090A0B0Cu);
  Load({0x3d600001u,   // lis r11, 1
        0x616b1000u,   // ori r11, r11, 0x1000
        0x7fcb2caau,   // lswi r30, r11, 5   -> r30, r31 whole words
        0x7fab4caau,   // lswi r29, r11, 9   -> r29, r30, r31
        0x7feb64aau,   // lswi r31, r11, 12  -> r31, r0, r1 (wraps)
        0x7c2b0b78u,   // mr r11, r1 (keep the loaded r1 in r11)
        kBlr});
  PPCSIM_Run(ctx, 0, nullptr);
  EXPECT_EQ(ctx.errorFlag, 0u) << MessageLine();
  EXPECT_EQ(ctx.regs.gpr[29], 0x01020304u);
  EXPECT_EQ(ctx.regs.gpr[30], 0x05060708u);
  EXPECT_EQ(ctx.regs.gpr[31], 0x01020304u);
  EXPECT_EQ(ctx.regs.gpr[0], 0x05060708u);
  EXPECT_EQ(ctx.regs.gpr[11], 0x090A0B0Cu);
}

// Faults: the message, whether the run ended, and what it left.
TEST_F(PpcsimTest, FaultsAreReportedAndEndTheRun) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> text;
    std::string message;
    std::uint32_t errorFlag;
    std::uint32_t r3;
  };
  const Case cases[] = {
      // stw r3, 0(0): a store to text.
      {"store to text", {0x38600005u, 0x90600000u, kBlr}, "PPCSIM: data address exceeded: 00000004", 1, 5},
      // lwz r3, 4(0): a load from text succeeds.
      {"load from text", {0x80600004u, kBlr}, "", 0, 0x4e800020u},
      // lis r4, 2; lwz r3, 0(r4): outside both segments.
      {"load outside", {0x3c800002u, 0x80640000u, kBlr}, "PPCSIM: data address exceeded: 00000004", 1, 0},
      // lis r4, 1; ori r4, r4, 0x1ffe; lwz r3, 0(r4): crosses the data high.
      {"load across the end", {0x3c800001u, 0x60841ffeu, 0x80640000u, kBlr},
       "PPCSIM: data address exceeded: 00000008", 1, 0},
      // lis r4, 0; addi r4, r4, -2; stw r3, 0(r4) at 0xFFFFFFFE wraps.
      {"store wrapping the address space", {0x3880fffeu, 0x90640000u, kBlr}, "PPCSIM: data address exceeded: 00000004",
       1, 0},
      {"unknown opcode", {0x38600001u, 0xfc000000u, kBlr}, "PPCSIM: unknown cmd: FC000000", 1, 1},
      {"zero word", {0x00000000u}, "PPCSIM: unknown cmd: 00000000", 1, 0},
      // mfspr r3, 268 (time base).
      {"time base", {0x7c6c42a6u, kBlr}, "PPCSIM: register invalid in cmd: 7C6C42A6", 1, 0},
      // b 8 beyond the text end.
      {"branch out of text", {0x48000008u}, "PPCSIM: code address exceeded: 00000000", 1, 0},
      // li r3,1; li r4,2; addo r3,r3,r4: reported, computed, the run goes on.
      {"overflow form", {0x38600001u, 0x38800002u, 0x7c632614u, kBlr}, "PPCSIM: cmd not implemented: 7C632614", 0, 3},
      // nego is not computed.
      {"nego", {0x7c6304d0u, kBlr}, "PPCSIM: unknown cmd: 7C6304D0", 1, 0},
      // cmpi with the L bit.
      {"64-bit compare", {0x2c230000u, kBlr}, "PPCSIM: unknown cmd: 2C230000", 1, 0},
      // lis r3,0x8000; li r4,-1; divw r3,r3,r4 must not trap the host.
      {"divw overflow", {0x3c608000u, 0x3880ffffu, 0x7c6323d6u, kBlr}, "", 0, 0x80000000u},
      // li r3,9; li r4,0; divw. r3,r3,r4: unchanged, CR0 from it.
      {"divw by zero", {0x38600009u, 0x38800000u, 0x7c6323d7u, kBlr}, "", 0, 9},
  };
  for (const Case& c : cases) {
    WIN_ClearMessageLine();
    Load(c.text);
    ctx.regs.gpr[3] = 0;
    EXPECT_EQ(PPCSIM_Run(ctx, 0, nullptr), c.r3) << c.name;
    EXPECT_EQ(ctx.errorFlag, c.errorFlag) << c.name;
    EXPECT_EQ(MessageLine(), c.message) << c.name;
    EXPECT_EQ(PPCSIM_RunningContext(), nullptr) << c.name;
  }
  // An entry outside the text fails before the first instruction.
  Load({kBlr});
  PPCSIM_Run(ctx, 4, nullptr);
  EXPECT_EQ(ctx.errorFlag, 1u);
  EXPECT_EQ(MessageLine(), "PPCSIM: code address exceeded: 00000004");
}

TEST_F(PpcsimTest, HostPointerAndReadWordStayInsideTheSegments) {
  SetWord(kDataAddress, 0x11223344u);
  Load({kBlr});
  EXPECT_EQ(PPCSIM_ReadWord(ctx, kDataAddress), 0x11223344u);
  EXPECT_EQ(PPCSIM_ReadWord(ctx, 0), kBlr);
  EXPECT_EQ(PPCSIM_HostPointer(ctx, kDataAddress + 1), data.data() + (kDataAddress + 1 - kDataLow));
  EXPECT_EQ(MessageLine(), "");
  EXPECT_EQ(PPCSIM_ReadWord(ctx, kDataHigh - 2), 0u);  // a word across the end
  EXPECT_EQ(MessageLine(), "PPCSIM: data address exceeded: 00000000");
  WIN_ClearMessageLine();
  EXPECT_EQ(PPCSIM_HostPointer(ctx, 0x50000), data.data());
  EXPECT_EQ(MessageLine(), "PPCSIM: data address exceeded: 00000000");
}

// The trap handler sees the context; r3 carries its result; PC 0 ends the run.
ExtSimContext* g_trapContext = nullptr;
void Service(ExtSimContext& c) {
  g_trapContext = &c;
  if (c.regs.gpr[2] == 1) c.regs.gpr[3] = c.regs.gpr[3] * 2;
  if (c.regs.gpr[2] == 2) c.regs.pc = 0;
}

TEST_F(PpcsimTest, TrapsCallTheServiceHandler) {
  PPCSIM_SetServiceHandler(&Service);
  Load({0x38400001u,   // li r2, 1
        0x7fe00008u,   // trap (tw 31, 0, 0)
        0x7c831808u,   // tw 4, r3, r3
        0x7d832008u,   // twge r3, r4
        0x38400002u,   // li r2, 2
        0x7fe00008u,   // trap: the handler ends the run
        0x38600000u,   // li r3, 0 (not reached)
        kBlr});
  ctx.regs.gpr[4] = 0;
  const ExtSimArg args[] = {std::uint32_t{5}};
  // 5 * 2 * 2 = 20; twge with 20 >= 0 is taken: 40.
  EXPECT_EQ(PPCSIM_Run(ctx, 0, "i", args), 40u);
  EXPECT_EQ(ctx.errorFlag, 0u);
  EXPECT_EQ(g_trapContext, &ctx);
}

TEST_F(PpcsimTest, TightLoopTimesOutButStraightCodeDoesNot) {
  OS_SetClockHooks(&kTickingClock);
  PPCSIM_SetTimeoutMs(50);
  // A long straight sequence reads no clock and never times out.
  std::vector<std::uint32_t> straight(2000, 0x38630001u);  // addi r3, r3, 1
  straight.push_back(kBlr);
  Load(straight);
  const ExtSimArg zero[] = {std::uint32_t{0}};
  EXPECT_EQ(PPCSIM_Run(ctx, 0, "i", zero), 2000u);
  EXPECT_EQ(ctx.errorFlag, 0u);
  Load({0x60000000u, 0x4bfffffcu});  // nop; b .-4
  PPCSIM_Run(ctx, 0, nullptr);
  EXPECT_EQ(ctx.errorFlag, 1u);
  EXPECT_EQ(MessageLine(), "PPCSIM: timeout: 00000004");
}

TEST_F(PpcsimTest, UserBreakEndsALoopAsAFault) {
  OS_SetClockHooks(&kTickingClock);
  Load({0x60000000u, 0x4bfffffcu});
  WIN_SetBreakFlag(true);
  PPCSIM_Run(ctx, 0, nullptr);
  EXPECT_EQ(ctx.errorFlag, 1u);
  EXPECT_EQ(MessageLine(), "PPCSIM: break: 00000004");
}

// A service that runs the routine at 0x10 nested, as the symbol enumeration does.
std::uint32_t g_innerResult = 0;
std::uint32_t g_innerError = 0;
bool g_outerRestored = false;
void NestingService(ExtSimContext& c) {
  ExtSimContext* const outer = PPCSIM_RunningContext();
  const ExtSimRegisters saved = c.regs;
  const ExtSimArg args[] = {std::uint32_t{3}};
  g_innerResult = PPCSIM_Run(c, 0x10, "i", args);
  g_innerError = c.errorFlag;
  c.regs = saved;
  g_outerRestored = PPCSIM_RunningContext() == outer && outer == &c;
}

TEST_F(PpcsimTest, NestedRunsKeepTheOuterRunAndItsDeadline) {
  PPCSIM_SetServiceHandler(&NestingService);
  Load({0x60000000u,   // nop (a trap at 0 would end the run: PC 0 after the service)
        0x7fe00008u,   // trap: run the inner routine
        0x60000000u,   // nop
        0x4bfffffcu,   // b .-4: spins until the outer deadline
        0x38630004u,   // 0x10: addi r3, r3, 4
        kBlr});
  OS_SetClockHooks(&kTickingClock);
  PPCSIM_SetTimeoutMs(30);
  const ExtSimArg args[] = {std::uint32_t{1}};
  PPCSIM_Run(ctx, 0, "i", args);
  EXPECT_EQ(g_innerResult, 7u);
  EXPECT_EQ(g_innerError, 0u);
  EXPECT_TRUE(g_outerRestored);
  EXPECT_EQ(ctx.errorFlag, 1u);
  EXPECT_EQ(MessageLine(), "PPCSIM: timeout: 0000000C");
  EXPECT_EQ(PPCSIM_RunningContext(), nullptr);
}

// A service whose nested routine spins: it must end by the outer deadline.
std::uint64_t g_innerEndUs = 0;
void SpinningService(ExtSimContext& c) {
  const ExtSimRegisters saved = c.regs;
  PPCSIM_Run(c, 20, nullptr);
  g_innerError = c.errorFlag;
  g_innerEndUs = g_fakeUs;
  c.regs = saved;
}

TEST_F(PpcsimTest, NestedRunEndsNoLaterThanTheOuterDeadline) {
  PPCSIM_SetServiceHandler(&SpinningService);
  Load({0x38800014u,   // li r4, 20
        0x7c8903a6u,   // mtctr r4
        0x42000000u,   // bdnz . (20 taken branches, a clock reading each)
        0x7fe00008u,   // trap: the inner routine at 20
        kBlr,
        0x48000000u});  // 20: b .
  OS_SetClockHooks(&kTickingClock);
  PPCSIM_SetTimeoutMs(30);
  const std::uint64_t startUs = g_fakeUs;
  PPCSIM_Run(ctx, 0, nullptr);
  EXPECT_EQ(g_innerError, 1u);
  EXPECT_EQ(MessageLine(), "PPCSIM: timeout: 00000014");
  // 30 ms after the outer start, not 30 ms after the inner one (52 ms).
  EXPECT_LE(g_innerEndUs - startUs, 34000u);
  EXPECT_EQ(ctx.errorFlag, 0u);  // the outer routine returns normally
}

// Debugger link requests made while the routine is inside a trap.
std::vector<std::vector<std::uint8_t>> g_replies;
std::vector<std::size_t> g_replyLengths;
std::vector<std::vector<std::uint8_t>> g_requests;
void DebuggingService(ExtSimContext&) {
  for (auto request : g_requests) {
    g_replyLengths.push_back(PPCSIM_DebugReply(request));
    g_replies.push_back(request);
  }
}
std::vector<std::uint8_t> Request(std::uint8_t command, std::uint32_t address = 0, std::uint16_t count = 0,
                                  std::size_t size = 32) {
  std::vector<std::uint8_t> m(size, 0);
  m[0] = 16;
  m[1] = 3;
  m[8] = command;
  for (int b = 0; b < 4; ++b) m[16 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(address >> (8 * b));
  m[24] = static_cast<std::uint8_t>(count);
  m[25] = static_cast<std::uint8_t>(count >> 8);
  return m;
}
std::uint32_t Be32(const std::vector<std::uint8_t>& m, std::size_t at) {
  return (std::uint32_t{m[at]} << 24) | (std::uint32_t{m[at + 1]} << 16) | (std::uint32_t{m[at + 2]} << 8) | m[at + 3];
}

TEST_F(PpcsimTest, DebuggerLinkReadsAndWritesTheRunningExtension) {
  g_replies.clear();
  g_replyLengths.clear();
  auto write = Request(11, kDataAddress + 0x100, 4, 36);
  write[32] = 0xDE, write[33] = 0xAD, write[34] = 0xBE, write[35] = 0xEF;
  auto setR3 = Request(31, 12, 1, 148);
  setR3[16] = 4 * 3;
  setR3[144] = 0, setR3[145] = 0, setR3[146] = 0x12, setR3[147] = 0x34;
  g_requests = {Request(30),
                Request(10, 0, 8),                     // text
                Request(10, kDataHigh - 2, 4),          // stops at the data high
                write,
                setR3,
                Request(2),
                Request(44),
                Request(99),
                Request(10, kDataAddress, 1000, 40)};  // more than the request holds
  PPCSIM_SetServiceHandler(&DebuggingService);
  Load({0x38600007u, 0x7fe00008u, kBlr});  // li r3, 7; trap; blr
  EXPECT_EQ(PPCSIM_Run(ctx, 0, nullptr), 0x1234u);
  ASSERT_EQ(g_replies.size(), 9u);
  for (const auto& r : g_replies) EXPECT_EQ(r[1], 4);
  // Registers: r3 at 16 + 12, PC at 148.
  EXPECT_EQ(g_replyLengths[0], 176u);
  EXPECT_EQ(g_replies[0][12], 1);
  EXPECT_EQ(Be32(g_replies[0], 28), 7u);
  EXPECT_EQ(Be32(g_replies[0], 148), 4u);
  EXPECT_EQ(g_replyLengths[1], 24u);
  EXPECT_EQ(Be32(g_replies[1], 16), 0x38600007u);
  EXPECT_EQ(Be32(g_replies[1], 20), 0x7fe00008u);
  EXPECT_EQ(g_replyLengths[2], 18u);
  EXPECT_EQ(g_replies[2][12], 16);
  EXPECT_EQ(g_replyLengths[3], 36u);
  EXPECT_EQ(Word(kDataAddress + 0x100), 0xDEADBEEFu);
  EXPECT_EQ(g_replyLengths[4], 16u);
  EXPECT_EQ(g_replyLengths[5], 18u);
  EXPECT_EQ(g_replies[5][16], 1);  // not stopped
  EXPECT_EQ(g_replies[6][12], 1);
  EXPECT_EQ(g_replies[7][12], 255);
  // A read fills the request it came in, no more.
  EXPECT_EQ(g_replyLengths[8], 40u);
  EXPECT_EQ(g_replies[8][12], 1);
  // Without a running extension the register requests are refused.
  auto idle = Request(30);
  EXPECT_EQ(PPCSIM_DebugReply(idle), 18u);
  EXPECT_EQ(idle[12], 16);
  auto read = Request(10, kDataAddress, 4);
  EXPECT_EQ(PPCSIM_DebugReply(read), 16u);
  EXPECT_EQ(read[12], 16);
}

// The request as it arrives over InterCom, through the debugger device.
void InterComService(ExtSimContext&) {
  auto request = Request(11, kDataAddress + 0x20, 2, 34);
  request[32] = 0x5A;
  request[33] = 0xA5;
  IntercomPeer sender;
  sender.handle = kIntercomNoPeer;
  EMU_InterInstanceHandler(request.data(), request.size(), sender);
}

TEST_F(PpcsimTest, InterComRequestsReachTheDebuggerLink) {
  PPCSIM_SetServiceHandler(&InterComService);
  Load({0x7fe00008u, kBlr});
  PPCSIM_Run(ctx, 0, nullptr);
  EXPECT_EQ(ctx.errorFlag, 0u);
  EXPECT_EQ(data[kDataAddress + 0x20 - kDataLow], 0x5A);
  EXPECT_EQ(data[kDataAddress + 0x21 - kDataLow], 0xA5);
}

// An attached debugger that never resumes: the user's break ends the stop
// and detaches it; what follows runs as without a debugger.
TEST_F(PpcsimTest, UserBreakDetachesADebuggerThatNeverResumes) {
  struct Case {
    const char* name;
    std::uint8_t attachMode;  // byte 9 of the attach request
    std::vector<std::uint32_t> text;
    std::uint32_t r3;
    std::uint32_t errorFlag;
    std::string message;
  };
  const Case cases[] = {
      // Stopped before the first instruction; then the routine runs to its end.
      {"stop before the first instruction", 2, {0x38600005u, kBlr}, 5, 0, ""},
      // Stopped at a breakpoint word; detached, the 0 word is an unknown instruction.
      {"breakpoint", 4, {0x38600005u, 0x00000000u, kBlr}, 5, 1, "PPCSIM: unknown cmd: 00000000"},
  };
  for (const Case& c : cases) {
    auto attach = Request(1);
    attach[9] = c.attachMode;
    PPCSIM_DebugReply(attach);
    ASSERT_NE(PPCSIM_DebugMode(), 0) << c.name;
    EXPECT_EQ(MessageLine(), "Hyperprocessor Debugger Attached.") << c.name;
    WIN_ClearMessageLine();
    Load(c.text);
    WIN_SetBreakFlag(true);
    const std::uint64_t startUs = FakeClock::NowUs();
    EXPECT_EQ(PPCSIM_Run(ctx, 0, nullptr), c.r3) << c.name;
    WIN_SetBreakFlag(false);
    EXPECT_GE(FakeClock::NowUs() - startUs, kPpcsimDebugWaitMs * 1000u) << c.name << ": it waited for the debugger";
    EXPECT_EQ(ctx.errorFlag, c.errorFlag) << c.name;
    EXPECT_EQ(PPCSIM_DebugMode(), 0) << c.name;
    EXPECT_FALSE(PPCSIM_DebugStopped()) << c.name;
    EXPECT_EQ(MessageLine(), c.message) << c.name;
  }
}

TEST_F(PpcsimTest, PerCallRecordsGetTheirOwnDataCopy) {
  SetWord(kDataAddress, 1);
  Load({0x3c800001u, 0x60841000u, 0x80640000u, 0x38630001u, 0x90640000u, kBlr});  // ++*(0x11000)
  ExtMemoryRecord call;
  PPCSIM_InitContext(ctx, loaded, &call, true);
  EXPECT_EQ(PPCSIM_Run(ctx, 0, nullptr), 2u);
  PPCSIM_InitContext(ctx, loaded, &call, false);
  EXPECT_EQ(PPCSIM_Run(ctx, 0, nullptr), 3u);  // the copy keeps its state
  EXPECT_EQ(Word(kDataAddress), 1u);            // the loaded image is untouched
  PPCSIM_InitContext(ctx, loaded, &call, true);
  EXPECT_EQ(PPCSIM_Run(ctx, 0, nullptr), 2u);  // refilled from the loaded image
  TASK_ExtFreeCallData(call);
  TASK_ExtFreeCallData(call);
  EXPECT_EQ(call.dataImage, nullptr);
}

}  // namespace
