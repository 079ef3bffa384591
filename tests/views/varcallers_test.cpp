// Caller frames of an optimised program on the built-in simulator:
// callers.c at -O2 (tests/views/fixtures/make_callers.sh) stopped in walk
// at depth 3.  Each caller keeps its depth and mixed in callee-saved
// registers, the innermost frame has other values in them, seed has no
// place in the callers and got is in r2 only from the return address on.
// Var.Frame, Var.Local, Var.View after Register.Up and the expressions of a
// caller's frame must show what nios2-elf-gdb's "bt full" shows
// (callers.gdb.txt): its values, and no value where gdb says
// <optimized out>.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emurun.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "symbols/symlife.h"
#include "symbols/symrec.h"
#include "symbols/srcpath.h"
#include "tests/support/load_fixture.h"
#include "views/register.h"
#include "views/varframe.h"
#include "views/varunwind.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr const char* kOptimizedOut = "<optimized out>";
constexpr std::uint32_t kEntry = 0x10000028;  // _start

std::string FramesFixture(const std::string& name) { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name; }

struct GdbVariable {
  std::string name;
  std::string value;
  bool available() const { return value != kOptimizedOut; }
};
struct GdbFrame {
  int level = 0;
  std::uint32_t pc = 0;
  std::string function;
  std::vector<GdbVariable> args;
  std::vector<GdbVariable> locals;
};

// The frames of a reference file of make_callers.sh.
std::vector<GdbFrame> ReadGdbFrames(const std::string& name) {
  std::ifstream in(FramesFixture(name));
  std::vector<GdbFrame> frames;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "frame") {
      GdbFrame f;
      std::string pc;
      words >> f.level >> pc >> f.function;
      f.pc = static_cast<std::uint32_t>(std::stoul(pc, nullptr, 16));
      frames.push_back(f);
      continue;
    }
    if (frames.empty()) continue;
    std::string kind;
    GdbVariable v;
    words >> kind >> v.name;
    std::getline(words >> std::ws, v.value);
    (kind == "arg" ? frames.back().args : frames.back().locals).push_back(v);
  }
  return frames;
}

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

class CallerFrameTest : public LoadTest {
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

  // Loads the program and runs it from its start to the stop of gdb's frame
  // 0, with walk's depth limit set first.
  void StopInWalk(const std::string& elf, const GdbFrame& stop, int limit = 3) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + FramesFixture(elf)), "") << Message();
    SPATH_SetTranslation("/fixture", (std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures").c_str());
    ASSERT_EQ(Run("Var.Assign limit=" + std::to_string(limit) + "."), "") << Message();
    ASSERT_EQ(Run("Register.Set PC 0x" + Hex(kEntry)), "");
    ASSERT_EQ(Run("Break.Set P:0x" + Hex(stop.pc)), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(Pc(), stop.pc);
    ASSERT_EQ(Run("Break.Delete"), "");
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }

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
  static std::string Level(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth - w.headerColumns;
    std::string s;
    for (int i = 0; i < w.headerColumns; ++i) s += static_cast<char>(row[i] & 0x7F);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The text of each frame of the window (its lines from the one with its
  // level on), top first.
  static std::vector<std::string> Frames(WindowRecord& w, int lines) {
    std::vector<std::string> frames;
    for (int i = 0; i < lines; ++i) {
      if (!Level(w, i).empty()) frames.emplace_back();
      if (!frames.empty()) frames.back() += Line(w, i) + "\n";
    }
    return frames;
  }
  // Opens the window of the command, tall enough for the backtrace, and
  // draws it.
  static WindowRecord& Open(const std::string& command) {
    WIN_PendingDefinition().height = 50;
    EXPECT_EQ(Run(command), "") << command << ": " << Message();
    WindowRecord* w = WIN_At(0);
    EXPECT_NE(w, nullptr);
    WIN_DrawAll(1);
    return *w;
  }

  // The function line of a frame as Var.Frame /Args shows it: its
  // parameters with their values, "?" for those gdb shows no value of.
  static std::string ArgsLine(const GdbFrame& f) {
    std::string s = f.function + "(";
    for (std::size_t i = 0; i < f.args.size(); ++i) {
      if (i) s += ", ";
      s += f.args[i].available() ? f.args[i].name + " = " + f.args[i].value : "?";
    }
    return s + ")";
  }

  // Var.Frame /Locals: each local that gdb shows with a value has that
  // value in its frame, the others are left out; each parameter is shown
  // once, whatever the number of its location list's entries.
  static void CheckLocals(const std::vector<GdbFrame>& gdb) {
    WindowRecord& w = Open("Var.Frame /Locals");
    const std::vector<std::string> frames = Frames(w, 50);
    ASSERT_GE(frames.size(), gdb.size());
    for (const GdbFrame& f : gdb) {
      SCOPED_TRACE(f.level);
      const std::string& text = frames[static_cast<std::size_t>(f.level)];
      for (const GdbVariable& v : f.locals) {
        if (v.available()) {
          EXPECT_NE(text.find(v.name + " = " + v.value), std::string::npos) << v.name << "\n" << text;
        } else {
          EXPECT_EQ(text.find(v.name + " = "), std::string::npos) << v.name << "\n" << text;
        }
      }
      for (const GdbVariable& v : f.args) {
        if (v.available()) {
          EXPECT_EQ(text.find(v.name + " = "), text.rfind(v.name + " = ")) << text;
        }
      }
    }
    WIN_Close(w);
  }

  // Var.Frame /Args of callers_plain.elf (built without -gstrict-dwarf)
  // against gdb's frames.  There the callers' seed is described only by
  // its value at the function's entry (DW_OP_GNU_entry_value), which gdb
  // finds through the call site; with entryValues false such a value may
  // also show as not available.
  void CheckPlainFrames(bool entryValues) {
    const std::vector<GdbFrame> gdb = ReadGdbFrames("callers_plain.gdb.txt");
    ASSERT_EQ(gdb.size(), 5u);
    StopInWalk("callers_plain.elf", gdb[0]);
    WindowRecord& w = Open("Var.Frame /Args");
    const std::vector<std::string> frames = Frames(w, 40);
    ASSERT_GE(frames.size(), gdb.size());
    for (const GdbFrame& f : gdb) {
      SCOPED_TRACE(f.level);
      const std::string& shown = frames[static_cast<std::size_t>(f.level)];
      if (entryValues || f.level == 0 || f.function != "walk") {
        EXPECT_EQ(shown, ArgsLine(f) + "\n");
        continue;
      }
      // depth as gdb has it, seed as gdb has it or not available.
      GdbFrame without = f;
      without.args[1].value = kOptimizedOut;
      EXPECT_TRUE(shown == ArgsLine(f) + "\n" || shown == ArgsLine(without) + "\n") << shown;
    }
    WIN_Close(w);
    CheckLocals(gdb);
  }
  void CheckRegisterUp(const std::string& elf, const std::string& reference);
};

TEST_F(CallerFrameTest, TheFrameWindowShowsEachFramesOwnArgumentsAsGdb) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("callers.gdb.txt");
  ASSERT_EQ(gdb.size(), 5u);
  StopInWalk("callers.elf", gdb[0]);
  WindowRecord& w = Open("Var.Frame /Args");
  const std::vector<std::string> frames = Frames(w, 40);
  ASSERT_GE(frames.size(), gdb.size()) << Frames(w, 40).size();
  for (const GdbFrame& f : gdb) {
    SCOPED_TRACE(f.level);
    EXPECT_EQ(frames[static_cast<std::size_t>(f.level)], ArgsLine(f) + "\n");
  }
  WIN_Close(w);
}

TEST_F(CallerFrameTest, TheFrameWindowShowsTheLocalsThatHaveAPlaceInEachFrame) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("callers.gdb.txt");
  StopInWalk("callers.elf", gdb[0]);
  CheckLocals(gdb);
}

TEST_F(CallerFrameTest, ACallersSourceLineIsThatOfItsCall) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("callers.gdb.txt");
  StopInWalk("callers.elf", gdb[0]);
  WindowRecord& w = Open("Var.Frame /Args /Caller");
  const std::vector<std::string> frames = Frames(w, 50);
  ASSERT_GE(frames.size(), gdb.size());
  EXPECT_EQ(frames[0], ArgsLine(gdb[0]) + "\n");
  for (int level = 1; level <= 3; ++level)
    EXPECT_NE(frames[static_cast<std::size_t>(level)].find("got = walk(depth + 1, mixed + 1);"), std::string::npos)
        << frames[static_cast<std::size_t>(level)];
  EXPECT_NE(frames[4].find("sink = walk(0, 5);"), std::string::npos) << frames[4];
  WIN_Close(w);
}

// Register.Up to each frame in turn: Var.View of each variable and of an
// expression of them, and the frame window from that frame on.
void CallerFrameTest::CheckRegisterUp(const std::string& elf, const std::string& reference) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames(reference);
  ASSERT_EQ(gdb.size(), 5u);
  StopInWalk(elf, gdb[0]);
  for (const GdbFrame& f : gdb) {
    SCOPED_TRACE(f.level);
    if (f.level > 0) {
      ASSERT_EQ(Run("Register.Up"), "") << Message();
    }
    ASSERT_EQ(REG_FrameLevel(), f.level);
    // The frame's PC stays its return address.
    EXPECT_EQ(Pc(), f.pc);
    if (f.function != "walk") continue;
    // Each variable, and an expression of the frame's variables.
    std::string command = "Var.View";
    std::vector<GdbVariable> all = f.args;
    all.insert(all.end(), f.locals.begin(), f.locals.end());
    for (const GdbVariable& v : all) command += " " + v.name;
    command += " depth*100.+mixed";
    WindowRecord& w = Open(command);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string line = Line(w, static_cast<int>(i));
      const GdbVariable& v = all[i];
      const std::string shown = v.name + " = " + (v.available() ? v.value : "?");
      EXPECT_NE(line.find(shown), std::string::npos) << line;
    }
    const int depth = std::stoi(f.args[0].value), mixed = std::stoi(f.locals[0].value);
    EXPECT_NE(Line(w, static_cast<int>(all.size())).find(" = " + std::to_string(depth * 100 + mixed)),
              std::string::npos)
        << Line(w, static_cast<int>(all.size()));
    WIN_Close(w);
    // The frame window begins with the frame the registers are in.
    WindowRecord& frames = Open("Var.Frame /Args");
    EXPECT_EQ(Level(frames, 0), "-0" + std::to_string(f.level));
    EXPECT_EQ(Line(frames, 0), ArgsLine(f));
    WIN_Close(frames);
  }
}

TEST_F(CallerFrameTest, RegisterUpEvaluatesInTheCallersFrameAtItsCall) {
  CheckRegisterUp("callers.elf", "callers.gdb.txt");
}

// The same without -gstrict-dwarf: seed of a caller is its value at the
// entry, from the call site of the caller's own caller.
TEST_F(CallerFrameTest, RegisterUpShowsTheEntryValuesOfTheCallersFrame) {
  CheckRegisterUp("callers_plain.elf", "callers_plain.gdb.txt");
}

TEST_F(CallerFrameTest, TheLocalWindowShowsTheCallersLocalsAfterRegisterUp) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("callers.gdb.txt");
  StopInWalk("callers.elf", gdb[0]);
  ASSERT_EQ(Run("Register.Up"), "") << Message();
  ASSERT_EQ(Run("Register.Up"), "") << Message();
  ASSERT_EQ(REG_FrameLevel(), 2);
  WindowRecord& w = Open("Var.Local");
  std::string text;
  for (int i = 0; i < 8; ++i) text += Line(w, i) + "\n";
  const GdbFrame& f = gdb[2];
  for (const GdbVariable& v : f.locals) {
    if (v.available()) {
      EXPECT_NE(text.find(v.name + " = " + v.value), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find(v.name + " = "), std::string::npos) << text;
    }
  }
  EXPECT_NE(text.find("depth = " + f.args[0].value), std::string::npos) << text;
  WIN_Close(w);
}

TEST_F(CallerFrameTest, ALocalOfARecursiveFunctionIsNotTakenFromAnOuterCall) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("callers.gdb.txt");
  StopInWalk("callers.elf", gdb[0]);
  // A local of walk that has a place only at the call (where the callers
  // are), not where the innermost walk stopped: it has no value there,
  // rather than that of the nearest caller.
  const SymbolRecord* walk = VAR_FindFunctionAt(AddressValue{gdb[0].pc, 0x11100000u});
  ASSERT_NE(walk, nullptr);
  TypeRecord type;
  type.size = 4;
  LocalRecord v;
  v.kind = kSymKindVariable;
  v.flags = kSymFlagRegister | kSymFlagLocal;
  v.start = 16;
  v.parent = const_cast<SymbolRecord*>(walk);
  v.type = &type;
  v.codeStart = gdb[1].pc - 4;
  v.codeEnd = gdb[1].pc - 1;
  RegisterSnapshot snapshot;
  VAR_CurrentSnapshot(&snapshot);
  AddressValue at{};
  std::int32_t reg = -1;
  EXPECT_EQ(VAR_FindFrameOfFunction(&v, &snapshot, &at, &reg), kHllFrameNoLocation);
  EXPECT_EQ(reg, -1);
  // In the caller's frame it is placed: in r16, which the innermost frame
  // saved.
  RegisterSnapshot caller = snapshot;
  std::uint32_t saves[256] = {};
  ASSERT_EQ(VAR_UnwindOneFrame(VAR_FrameFunction(caller), &caller, saves), 1);
  ASSERT_NE(saves[16], 0u);
  EXPECT_EQ(VAR_FindFrameOfFunction(&v, &caller, &at, &reg), 1);
  EXPECT_EQ(reg, 16);
}

TEST_F(CallerFrameTest, TheFramesOfATenDeepChainAreAllInTheWindow) {
  const std::vector<GdbFrame> gdb = ReadGdbFrames("callers.gdb.txt");
  StopInWalk("callers.elf", gdb[0], 10);
  WindowRecord& w = Open("Var.Frame /Args");
  const std::vector<std::string> frames = Frames(w, 50);
  // walk at depths 10 down to 0, main, the start code.
  ASSERT_EQ(frames.size(), 13u);
  for (int depth = 10, level = 0; depth >= 0; --depth, ++level)
    EXPECT_EQ(frames[static_cast<std::size_t>(level)].rfind("walk(depth = " + std::to_string(depth) + ", ", 0), 0u)
        << frames[static_cast<std::size_t>(level)];
  EXPECT_EQ(frames[11], "main()\n");
  WIN_Close(w);
}

TEST_F(CallerFrameTest, PlainO2FramesShowGdbsValues) { CheckPlainFrames(false); }

// The same with the values at the functions' entry that gdb shows: seed of
// each caller found through the call site of its own caller.
TEST_F(CallerFrameTest, PlainO2FramesShowGdbsEntryValues) { CheckPlainFrames(true); }

}  // namespace
