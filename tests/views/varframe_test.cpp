// Stack frames: the prologue analysis over instruction words, and the
// unwinder, Register.Up, Go.Up and the Var.Frame and Var.Local windows on
// the built-in simulator running real NIOS II programs
// (tests/views/fixtures/make_frames.sh):
//   prologues.elf  hand-assembled prologues, ELF symbols only (no frame
//                  rules): the caller PCs and SPs must be those that
//                  nios2-elf-gdb finds (prologues.gdb.txt);
//   frames.elf     a C program with DWARF frame rules, stopped in add()
//                  where gdb's "break add" stops (frames.gdb.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/srcpath.h"
#include "simul/simul.h"
#include "tests/support/load_fixture.h"
#include "views/register.h"
#include "views/var.h"
#include "views/varframe.h"
#include "views/varunwind.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// ---- Prologue analysis over instruction words --------------------------------------------------

constexpr std::uint32_t Addi(int imm) { return 0xDEC00004u | (static_cast<std::uint32_t>(imm & 0xFFFF) << 6); }
constexpr std::uint32_t Stw(int reg, int imm) {
  return 0xD8000015u | (static_cast<std::uint32_t>(reg) << 22) | (static_cast<std::uint32_t>(imm & 0xFFFF) << 6);
}
constexpr std::uint32_t kMovFpSp = 0xD839883Au;
constexpr std::uint32_t kNop = 0x0001883Au;
constexpr std::uint32_t kRet = 0xF800283Au;
constexpr std::uint32_t Bit(int r) { return 1u << r; }

bool StopsAtRet(int, std::uint32_t word, void*) { return word == kRet; }

struct ScanCase {
  const char* name;
  std::vector<std::uint32_t> words;
  std::uint32_t saved;
  std::uint32_t layout;  // frame size << 16 | lowest slot
};

TEST(PrologueScan, FindsFrameSizeSavedRegistersAndLowestSlot) {
  const ScanCase cases[] = {
      {"full frame", {Addi(-16), Stw(31, 12), Stw(28, 8), kMovFpSp, kNop}, Bit(28) | Bit(31), 16u << 16 | 8},
      {"callee-saved below fp and ra",
       {Addi(-24), Stw(31, 20), Stw(28, 16), Stw(17, 12), Stw(16, 8), kMovFpSp},
       Bit(16) | Bit(17) | Bit(28) | Bit(31),
       24u << 16 | 8},
      {"ra only", {Addi(-8), Stw(31, 4), kNop}, Bit(31), 8u << 16 | 4},
      {"frameless leaf", {kNop, kNop, kRet}, 0, 0},
      // A second store of a register ends the analysis.
      {"second store of ra", {Addi(-16), Stw(31, 12), Stw(31, 8), Stw(28, 4)}, Bit(31), 16u << 16 | 12},
      // Outgoing arguments at or beyond the frame size are not saves.
      {"store beyond the frame", {Addi(-8), Stw(31, 4), Stw(16, 8), Stw(17, 12)}, Bit(31), 8u << 16 | 4},
      // Saved registers must lie in register order upward: r17 below r16
      // would be read back swapped.
      {"callee-saved out of order", {Addi(-16), Stw(16, 8), Stw(17, 4)}, Bit(16), 16u << 16 | 8},
      // A control transfer ends it.
      {"stops at a return", {Addi(-8), kRet, Stw(31, 4)}, 0, 8u << 16},
  };
  for (const ScanCase& c : cases) {
    const PrologueResult r =
        VAR_ScanPrologue(c.words.data(), static_cast<int>(c.words.size()), &StopsAtRet, nullptr);
    EXPECT_EQ(r.savedMask, c.saved) << c.name;
    EXPECT_EQ(r.layout, c.layout) << c.name;
  }
}

TEST(PrologueScan, ExaminesAtMostFiftyInstructions) {
  std::vector<std::uint32_t> words(60, Addi(-4));
  const PrologueResult r = VAR_ScanPrologue(words.data(), 60, nullptr, nullptr);
  EXPECT_EQ(r.examined, 50);
  EXPECT_EQ(r.layout >> 16, 200u);
}

// ---- On the simulator ------------------------------------------------------------------------

std::string FramesFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name; }

struct GdbFrame {
  int level = 0;
  std::uint32_t pc = 0;
  std::uint32_t sp = 0;
};

std::vector<GdbFrame> ReadGdbFrames(const std::string& name) {
  std::ifstream in(FramesFixture(name));
  std::vector<GdbFrame> out;
  GdbFrame f;
  std::string pc, sp;
  while (in >> f.level >> pc >> sp) {
    f.pc = static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16));
    f.sp = static_cast<std::uint32_t>(std::stoul(sp, nullptr, 16));
    out.push_back(f);
  }
  return out;
}

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

class FrameSimTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  void Load(const std::string& elf) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + FramesFixture(elf)), "") << Message();
    SPATH_SetTranslation("/fixture", (std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures").c_str());
  }
  // Loads the program and runs it to the address.
  void RunTo(const std::string& elf, std::uint32_t address) {
    Load(elf);
    RunLoadedTo(address);
  }
  void RunLoadedTo(std::uint32_t address) {
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run("Break.Set P:0x" + Hex(address)), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(Pc(), address);
    ASSERT_EQ(Run("Break.Delete"), "");
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }
  static std::uint32_t Pc() { return Reg(kRegWordPc); }
  static std::uint32_t Sp() { return Reg(kRegIndexSp); }

  // The text of a body line of the window.
  static std::string Line(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
  }
  static std::string LeftLine(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
    std::string s;
    for (int i = 0; i < w.headerColumns; ++i) s += static_cast<char>(row[i] & 0x7F);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The cells of the left column of a line, blanks kept.
  static std::string LeftCells(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
    std::string s;
    for (int i = 0; i < w.headerColumns; ++i) s += static_cast<char>(row[i] & 0x7F);
    return s;
  }
  static std::string Lines(WindowRecord& w, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Line(w, i) + "\n";
    return s;
  }
};

TEST_F(FrameSimTest, PrologueUnwindingFindsGdbsCallerPcsAndSps) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("prologues.gdb.txt");
  ASSERT_EQ(gdb.size(), 5u);
  RunTo("prologues.elf", gdb[0].pc);
  ASSERT_EQ(Sp(), gdb[0].sp);
  // Register.Up level by level, each from the innermost frame.
  for (std::size_t n = 1; n < gdb.size(); ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(Run("Register.Up"), "") << Message();
    EXPECT_EQ(REG_FrameLevel(), static_cast<int>(n));
    EXPECT_EQ(Pc(), gdb[n].pc);
    EXPECT_EQ(Sp(), gdb[n].sp);
  }
  // _start has no caller.
  EXPECT_EQ(Run("Register.Up"), "#emu_noframe");
  EXPECT_EQ(REG_FrameLevel(), 4);
  // Down walks back; at level 0 the registers are the target's again.
  for (int n = 3; n >= 0; --n) {
    ASSERT_EQ(Run("Register.Down"), "") << Message();
    EXPECT_EQ(Pc(), gdb[static_cast<std::size_t>(n)].pc);
    EXPECT_EQ(Sp(), gdb[static_cast<std::size_t>(n)].sp);
  }
  EXPECT_EQ(REG_FrameLevel(), 0);
  // The caller PCs by level.
  for (std::size_t n = 1; n < gdb.size(); ++n) {
    std::uint32_t pc = 0;
    EXPECT_EQ(VAR_UnwindToLevel(static_cast<int>(n), nullptr, &pc), 1);
    EXPECT_EQ(pc, gdb[n].pc) << n;
  }
}

TEST_F(FrameSimTest, AFrameAtTheFunctionsFirstInstructionRestoresNothing) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("prologues.gdb.txt");
  ASSERT_EQ(gdb.size(), 5u);
  // At raonly's first instruction: the caller continues at ra, sp kept.
  Load("prologues.elf");
  const SymbolRecord* raonly = VAR_FindFunctionAt(AddressValue{gdb[1].pc, 0x11100000u});
  ASSERT_NE(raonly, nullptr);
  RunLoadedTo(raonly->start);
  const std::uint32_t sp = Sp();
  ASSERT_EQ(Run("Register.Up"), "") << Message();
  EXPECT_EQ(Pc(), gdb[2].pc);
  EXPECT_EQ(Sp(), sp);
}

TEST_F(FrameSimTest, RegisterUpGivesTheCallersRegistersOfTheSavedSlots) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("prologues.gdb.txt");
  RunTo("prologues.elf", gdb[0].pc);
  // In saver r16 and r17 are 0x61 and 0x71; outer had 0x16 and 0x17.
  ASSERT_EQ(Run("Register.Up"), "");
  ASSERT_EQ(Run("Register.Up"), "");
  EXPECT_EQ(Reg(16), 0x61u);
  EXPECT_EQ(Reg(17), 0x71u);
  ASSERT_EQ(Run("Register.Up"), "");
  EXPECT_EQ(Reg(16), 0x16u);
  EXPECT_EQ(Reg(17), 0x17u);
}

TEST_F(FrameSimTest, FrameRulesUnwindAddToMainAsGdb) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("frames.gdb.txt");
  ASSERT_EQ(gdb.size(), 2u);
  RunTo("frames.elf", gdb[0].pc);
  ASSERT_EQ(Sp(), gdb[0].sp);
  ASSERT_EQ(Run("Register.Up"), "") << Message();
  EXPECT_EQ(Pc(), gdb[1].pc);
  EXPECT_EQ(Sp(), gdb[1].sp);
  ASSERT_EQ(Run("Register.Down"), "") << Message();
  EXPECT_EQ(Pc(), gdb[0].pc);
}

TEST_F(FrameSimTest, TheFrameWindowShowsAddWithItsArgumentsThenMainWithTheCall) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("frames.gdb.txt");
  RunTo("frames.elf", gdb[0].pc);
  WIN_PendingDefinition().height = 30;
  ASSERT_EQ(Run("Var.Frame /Locals /Caller"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const std::string text = Lines(*w, 16);
  // add(p, k) with p = &g and k = 4 one per line (the tree option of
  // the locals), its local sum, then main() with its local r and the
  // source line of the call, then the start code (the symbol of its call
  // of main, not the label "done" at the return address) and the end.
  const auto find = [&](const std::string& what, std::size_t from = 0) { return text.find(what, from); };
  EXPECT_EQ(Line(*w, 0), "add(") << text;
  const std::size_t p = find("p = 0x10001134,"), k = find("k = 4)"), sum = find("sum = ");
  const std::size_t main = find("main()"), r = find("r = "), call = find("r = add(&g, 4);");
  const std::size_t start = find("_start (asm)"), end = find("end of frame");
  for (std::size_t at : {p, k, sum, main, r, call, start, end}) EXPECT_NE(at, std::string::npos) << text;
  EXPECT_TRUE(p < k && k < sum && sum < main && main < r && r < call && call < start && start < end) << text;
  EXPECT_EQ(LeftLine(*w, 0), "-00") << text;
}

TEST_F(FrameSimTest, GoUpStopsWhereGdbsFinishDoes) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("frames.gdb.txt");
  RunTo("frames.elf", gdb[0].pc);
  ASSERT_EQ(Run("Go.Up"), "") << Message();
  ASSERT_TRUE(WaitStopped());
  // gdb's "finish" from add returns to frame 1's PC.
  EXPECT_EQ(Pc(), gdb[1].pc);
  EXPECT_EQ(Sp(), gdb[1].sp);
}

TEST_F(FrameSimTest, LocalsOfAnOuterFrameArePlacedInTheirFunctionsFrame) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("frames.gdb.txt");
  RunTo("frames.elf", gdb[0].pc);
  // main's r, asked for while the PC is in add: at main's frame base
  // (the stack pointer before main was called, 0x10100000) minus 12, where
  // gdb's "frame 1" and "print &r" put it.
  const SymbolRecord* main = VAR_FindFunctionAt(AddressValue{gdb[1].pc, Reg(kRegWordProgAccess)});
  ASSERT_NE(main, nullptr);
  const SymbolRecord* r = nullptr;
  for (const SymbolRecord* s = static_cast<const FunctionRecord*>(main)->bodyBlock; s && !r; s = s->next)
    if (s->kind == kSymKindVariable && std::string(s->name) == "r") r = s;
  ASSERT_NE(r, nullptr);
  RegisterSnapshot snapshot;
  VAR_CurrentSnapshot(&snapshot);
  AddressValue at{};
  std::int32_t reg = -1;
  EXPECT_EQ(VAR_FindFrameOfFunction(r, &snapshot, &at, &reg), 1);
  EXPECT_EQ(at.offset, 0x10100000u - 12u);
  EXPECT_EQ(reg, -1);
  // A variable of no function has no frame.
  LocalRecord orphan;
  orphan.kind = kSymKindVariable;
  orphan.flags = 0x24;
  EXPECT_EQ(VAR_FindFrameOfFunction(&orphan, &snapshot, &at, &reg), 0);
  // The evaluator reads it there: r is still 0 before add returns.
  ASSERT_EQ(Run("Var.Assign \\\\frames\\frames\\main\\r=77."), "") << Message();
  std::uint32_t value = 0;
  const AddressValue slot{0x10100000u - 12u, Reg(kRegWordDataAccess)};
  const std::vector<std::uint8_t> bytes = Memory(slot.offset, 4);
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[static_cast<std::size_t>(i)];
  EXPECT_EQ(value, 77u);
}

TEST_F(FrameSimTest, AStackOfGarbageReturnAddressesEndsAtTheBound) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("prologues.gdb.txt");
  RunTo("prologues.elf", gdb[0].pc);
  // raonly's saved ra slots all point back into raonly: every level is
  // raonly again, 8 bytes further up the stack.
  const std::uint32_t inRaonly = gdb[1].pc;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 1024; ++i)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(inRaonly >> (8 * b)));
  Fill(0x10010000, bytes);
  ASSERT_EQ(Run("Register.Set PC 0x" + Hex(inRaonly)), "");
  ASSERT_EQ(Run("Register.Set SP 0x10010000"), "");
  for (int n = 1; n <= kFrameLevelMax; ++n) ASSERT_EQ(Run("Register.Up"), "") << n << " " << Message();
  EXPECT_EQ(REG_FrameLevel(), kFrameLevelMax);
  EXPECT_EQ(Pc(), inRaonly);
  EXPECT_EQ(Sp(), 0x10010000u + 8u * kFrameLevelMax);
  EXPECT_EQ(Run("Register.Up"), "#emu_noframe");
  EXPECT_EQ(REG_FrameLevel(), kFrameLevelMax);
  ASSERT_EQ(Run("Register.Down"), "") << Message();
  EXPECT_EQ(REG_FrameLevel(), kFrameLevelMax - 1);
  // Go.Up by more levels than the bound.
  EXPECT_EQ(Run("Go.Up 201."), "#emu_noframe");
  // The backtrace ends at the bound without an end line.
  ASSERT_EQ(Run("Register.Swap"), "");
  ASSERT_EQ(Run("Var.Frame /NoVar"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  EXPECT_EQ(Line(*w, 0), "raonly (asm)") << Lines(*w, 3);
}

TEST_F(FrameSimTest, TheLeftColumnShowsTheLevelTheGroupCellAndASeparator) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("prologues.gdb.txt");
  RunTo("prologues.elf", gdb[0].pc);
  // The garbage stack of raonly frames again: as deep as wanted.
  const std::uint32_t inRaonly = gdb[1].pc;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 1024; ++i)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(inRaonly >> (8 * b)));
  Fill(0x10010000, bytes);
  ASSERT_EQ(Run("Register.Set PC 0x" + Hex(inRaonly)), "");
  ASSERT_EQ(Run("Register.Set SP 0x10010000"), "");
  ASSERT_EQ(Run("Var.Frame /NoVar"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  // No group is defined: the group cell stays blank.  A level of three
  // digits takes the group cell's place, the separator stays.
  struct Case {
    int up;
    const char* first;
    const char* second;
  };
  for (const Case& c : {Case{0, "-00  ", "-01  "}, Case{8, "-08  ", "-09  "}, Case{99, "-99  ", "-100 "},
                        Case{150, "-150 ", "-151 "}}) {
    ASSERT_EQ(VAR_RegisterUp(c.up), 1) << c.up;
    if (c.up == 0) REG_SetFrameLevel(0);
    WIN_DrawAll(1);
    EXPECT_EQ(LeftCells(*w, 0), c.first) << c.up;
    EXPECT_EQ(LeftCells(*w, 1), c.second) << c.up;
    EXPECT_EQ(Line(*w, 0), "raonly (asm)") << c.up;
  }
  WIN_Close(*w);
}

TEST_F(FrameSimTest, ARegisterVariableSavedByAnInnerFrameIsReadFromItsSlot) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("frames.gdb.txt");
  RunTo("frames.elf", gdb[0].pc);
  // A register variable of main in fp, which add's frame saves: where the
  // unwinder restores fp from.
  RegisterSnapshot snapshot;
  VAR_CurrentSnapshot(&snapshot);
  std::uint32_t saves[256] = {};
  RegisterSnapshot caller = snapshot;
  ASSERT_EQ(VAR_UnwindOneFrame(VAR_FindFunctionAt(VAR_FramePc(caller)), &caller, saves), 1);
  constexpr int kFp = 28;
  ASSERT_NE(saves[kFp], 0u);
  const SymbolRecord* main = VAR_FindFunctionAt(AddressValue{gdb[1].pc, Reg(kRegWordProgAccess)});
  ASSERT_NE(main, nullptr);
  TypeRecord type;
  LocalRecord v;
  v.kind = kSymKindVariable;
  v.flags = kSymFlagRegister | kSymFlagLocal;
  v.start = kFp;
  v.parent = const_cast<SymbolRecord*>(main);
  v.type = &type;
  v.codeStart = main->start;
  v.codeEnd = main->end;
  // A value narrower than the register lies at the slot's end on a
  // big-endian target; one wider than the register is not placed.  (add
  // keeps its return address in ra: the walk reads no memory word whose
  // value the byte order would change.)
  struct Case {
    int little;
    std::uint32_t size;
    int result;
    std::uint32_t offset;
  };
  EmuCoreState& core = EMU_CoreState();
  for (const Case& c : {Case{1, 4, 1, 0}, Case{1, 1, 1, 0}, Case{0, 1, 1, 3}, Case{0, 2, 1, 2}, Case{0, 4, 1, 0},
                        Case{1, 8, 0, 0}}) {
    core.targetLittleEndian = static_cast<std::uint8_t>(c.little);
    type.size = c.size;
    AddressValue at{};
    std::int32_t reg = -1;
    EXPECT_EQ(VAR_FindFrameOfFunction(&v, &snapshot, &at, &reg), c.result) << c.little << " " << c.size;
    EXPECT_EQ(at.offset, saves[kFp] + c.offset) << c.little << " " << c.size;
    EXPECT_EQ(reg, -1);
  }
  core.targetLittleEndian = 1;
  // A register that no inner frame saved still holds the value.
  v.start = 20;
  type.size = 4;
  AddressValue at{};
  std::int32_t reg = -1;
  EXPECT_EQ(VAR_FindFrameOfFunction(&v, &snapshot, &at, &reg), 1);
  EXPECT_EQ(reg, 20);
}

// gdb's stops in inner (nested.gdb.txt): "pc c b &b".
struct GdbNestedStop {
  std::uint32_t pc = 0;
  int c = 0;
  int b = 0;
  std::uint32_t bAddress = 0;
};

std::vector<GdbNestedStop> ReadNestedStops() {
  std::ifstream in(FramesFixture("nested.gdb.txt"));
  std::vector<GdbNestedStop> out;
  std::string pc, address;
  GdbNestedStop stop;
  while (in >> pc >> stop.c >> stop.b >> address) {
    stop.pc = static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16));
    stop.bAddress = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    out.push_back(stop);
  }
  return out;
}

TEST_F(FrameSimTest, ANestedFunctionReadsItsEnclosingFunctionsLocalsAsGdb) {
  const std::vector<GdbNestedStop> gdb = ReadNestedStops();
  ASSERT_EQ(gdb.size(), 2u);
  Load("nested.elf");
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Break.Set P:0x" + Hex(gdb[0].pc)), "");
  constexpr std::uint32_t kG = 0x10001138;  // the global g, to read values through
  constexpr const char* kB = "\\\\nested\\nested\\outer\\b";
  const auto read = [&](const std::string& expression) {
    EXPECT_EQ(Run("Var.Assign g=(int)(" + expression + ")"), "") << expression << " " << Message();
    const std::vector<std::uint8_t> bytes = Memory(kG, 4);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[static_cast<std::size_t>(i)];
    return value;
  };
  // First called by outer, then through via.
  for (const GdbNestedStop& stop : gdb) {
    SCOPED_TRACE(stop.c);
    ASSERT_EQ(Run("Go"), "");
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(Pc(), stop.pc);
    EXPECT_EQ(read("c"), static_cast<std::uint32_t>(stop.c));
    EXPECT_EQ(read(kB), static_cast<std::uint32_t>(stop.b));
    EXPECT_EQ(read(std::string("&") + kB), stop.bAddress);
    // Var.Local: inner, then outer in its own frame.
    ASSERT_EQ(Run("Var.Local"), "") << Message();
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    WIN_DrawAll(1);
    const std::string text = Lines(*w, 8);
    // The nested function has its source name, as in gdb, not the one of
    // its local ELF symbol ("inner.0").
    EXPECT_EQ(text.find("inner.0"), std::string::npos) << text;
    const std::size_t inner = text.find("inner("), c = text.find("c = " + std::to_string(stop.c) + ")");
    const std::size_t outer = text.find("outer("), a = text.find("a = 5)");
    const std::size_t b = text.find("b = " + std::to_string(stop.b));
    for (std::size_t at : {inner, c, outer, a, b}) EXPECT_NE(at, std::string::npos) << text;
    EXPECT_TRUE(inner < c && c < outer && outer < a && a < b) << text;
    EXPECT_EQ(text.find("via"), std::string::npos) << text;
    EXPECT_EQ(text.find("no frame"), std::string::npos) << text;
    WIN_Close(*w);
  }
  // A frame without a frame register ends the walk to the enclosing
  // function's frame.
  ASSERT_EQ(Run("sYmbol.POINTER R0"), "") << Message();
  EXPECT_EQ(Run(std::string("Var.Assign g=") + kB), "#hll_badframe");
  ASSERT_EQ(Run("Var.Local"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  const std::string text = Lines(*w, 8);
  EXPECT_NE(text.find("c = 5)"), std::string::npos) << text;
  EXPECT_NE(text.find("no frame"), std::string::npos) << text;
  EXPECT_EQ(text.find("outer("), std::string::npos) << text;
  WIN_Close(*w);
}

// The windows of the values at a stop in add, while the target runs on (to
// the endless loop of the start code after main) and after Break: the
// values kept from the stop are not current while it runs; the frame
// window's values carry only the attributes that a window without wide
// attributes sends.
TEST_F(FrameSimTest, WhileTheTargetRunsTheKeptValuesAreNotCurrent) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("frames.gdb.txt");
  RunTo("frames.elf", gdb[0].pc);
  struct Shown {
    const char* command;
    const char* value;  // the text of a value the window shows at the stop
    WindowRecord* window = nullptr;
  };
  Shown shown[] = {{"Var.View tbl[2]", "tbl[2] = 7"},
                   {"Var.Frame /Locals", "k = 4)"},
                   {"Var.Local", "k = 4)"},
                   {"Register.view", "PC"}};
  for (Shown& s : shown) {
    ASSERT_EQ(Run(s.command), "") << Message();
    s.window = WIN_At(0);
    ASSERT_NE(s.window, nullptr);
  }
  // The attribute codes that the cells of the value send to the screen
  // (the low byte only from a window without wide attributes): for the
  // register window those of the field after the label.
  const auto codes = [](WindowRecord& w, const Shown& s, std::string* text) {
    const std::uint32_t mask = (w.defineFlags & kDefWideAttributes) ? 0xFFFF : 0xFF;
    std::vector<std::uint32_t> out;
    for (int line = 0; line < w.bufferHeight - w.bufferTop; ++line) {
      const std::string l = Line(w, line);
      std::size_t at = l.find(s.value);
      if (at == std::string::npos) continue;
      std::size_t length = std::strlen(s.value);
      if (std::string(s.value) == "PC") {
        at = l.find_first_not_of(' ', at + 2);
        length = l.find(' ', at) - at;
      } else {
        at = l.find(" = ", at) + 3;
        length = 1;
      }
      const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
      for (std::size_t i = at; i < at + length; ++i) out.push_back(row[i] >> 8 & mask);
      *text = l;
      break;
    }
    return out;
  };
  const auto check = [&](bool current) {
    WIN_DrawAll(1);
    for (Shown& s : shown) {
      SCOPED_TRACE(s.command);
      std::string text;
      const std::vector<std::uint32_t> value = codes(*s.window, s, &text);
      ASSERT_FALSE(value.empty()) << Lines(*s.window, 12);
      for (std::uint32_t code : value) {
        if (current) {
          // The colours of a window without wide attributes.
          EXPECT_NE(code, kAttrNotCurrent >> 8) << text;
          EXPECT_EQ(code >> 8, 0u) << text;
        } else {
          EXPECT_EQ(code, kAttrNotCurrent >> 8) << text;
        }
      }
    }
  };
  ASSERT_NO_FATAL_FAILURE(check(true));
  ASSERT_EQ(Run("Go"), "") << Message();
  ASSERT_NE(EMU_RunState(), 0);
  ASSERT_NO_FATAL_FAILURE(check(false));
  ASSERT_EQ(Run("Break"), "") << Message();
  ASSERT_TRUE(WaitStopped());
  // Stopped in the loop after main: every window shows what it reads now
  // (add's frame is gone), nothing in the not-current form.
  WIN_DrawAll(1);
  EXPECT_EQ(Lines(*shown[1].window, 4).find("add("), std::string::npos) << Lines(*shown[1].window, 4);
  for (Shown& s : shown) {
    WindowRecord& w = *s.window;
    int kept = 0;
    for (int line = 0; line < w.bufferHeight - w.bufferTop; ++line)
      for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i)
        kept += (w.Body()[static_cast<std::ptrdiff_t>(line) * w.bufferWidth + i] >> 8 & 0xFFFF) == kAttrNotCurrent >> 8;
    EXPECT_EQ(kept, 0) << s.command << "\n" << Lines(w, 12);
    WIN_Close(w);
  }
}

// A bus device that fails every access.
struct FailingDevice : SimulBusDevice {
  int Read(std::uint32_t, int, std::uint32_t*) override { return -1; }
  int Write(std::uint32_t, int, std::uint32_t) override { return -1; }
};

TEST_F(FrameSimTest, AFailedStackReadEndsTheBacktraceWithItsText) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("prologues.gdb.txt");
  RunTo("prologues.elf", gdb[0].pc);
  FailingDevice device;
  SIMUL_AttachDevice(0x20000000, 0x2000FFFF, &device);
  ASSERT_EQ(Run("Register.Set PC 0x" + Hex(gdb[1].pc)), "");
  ASSERT_EQ(Run("Register.Set SP 0x20000100"), "");
  const std::string key = Run("Register.Up");
  EXPECT_NE(key, "");
  EXPECT_EQ(REG_FrameLevel(), 0);
  ASSERT_EQ(Run("Var.Frame"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  EXPECT_EQ(Line(*w, 0), "raonly (asm)") << Lines(*w, 4);
  const std::string second = Line(*w, 1);
  EXPECT_TRUE(second == "BUSERR" || second == "DTACKERR" || second == "data not available" || second == "error")
      << Lines(*w, 4);
  EXPECT_EQ(Line(*w, 2), "end of frame") << Lines(*w, 4);
  WIN_Close(*w);
  SIMUL_DetachDevice(&device);
}

}  // namespace
