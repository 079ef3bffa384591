// Frames in inlined code on the built-in simulator: the -O2 program
// tests/symbols/fixtures/inline (helper inlined into first and second and
// called out of line, consume's result of produce in r2 only, a recursion
// ten calls deep) stopped where nios2-elf-gdb stops with "break helper",
// "break produce" and in the deepest call of depth.  The function named,
// the frames of Var.Frame and the places that Step.Over reaches must be
// those of gdb (tests/views/fixtures/inlframes.gdb.txt, made by
// make_inlframes.sh): an inlined copy is a frame of its own before the
// function it is inlined into, with its own parameters and locals, and a
// line step over passes inlined calls as it passes calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/inlscope.h"
#include "symbols/srcpath.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/step_transcript.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr const char* kOptimizedOut = "<optimized out>";
constexpr std::uint32_t kEntry = 0x100000AC;  // _start
constexpr AccessWord kProgram = 0x11100000u;

std::string Source(const std::string& path) { return std::string(KVN_SOURCE_DIR) + "/tests/" + path; }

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
struct GdbNext {
  std::uint32_t pc = 0;
  std::string function;
  int line = 0;
};
struct GdbStop {
  std::uint32_t pc = 0;
  std::vector<GdbFrame> frames;
  std::vector<GdbNext> nexts;
};

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

// The stops of the reference file, by name.
std::map<std::string, GdbStop> ReadGdbStops() {
  std::ifstream in(Source("views/fixtures/inlframes.gdb.txt"));
  std::map<std::string, GdbStop> stops;
  GdbStop* stop = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "stop") {
      std::string name, pc;
      words >> name >> pc;
      stop = &stops[name];
      stop->pc = Hex(pc);
      continue;
    }
    if (!stop) continue;
    if (first == "frame") {
      GdbFrame f;
      std::string pc;
      words >> f.level >> pc >> f.function;
      f.pc = Hex(pc);
      stop->frames.push_back(f);
      continue;
    }
    if (first == "next") {
      GdbNext n;
      std::string pc;
      words >> pc >> n.function >> n.line;
      n.pc = Hex(pc);
      stop->nexts.push_back(n);
      continue;
    }
    if (stop->frames.empty()) continue;
    std::string kind;
    GdbVariable v;
    words >> kind >> v.name;
    std::getline(words >> std::ws, v.value);
    (kind == "arg" ? stop->frames.back().args : stop->frames.back().locals).push_back(v);
  }
  return stops;
}

std::string HexText(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v));
  return b;
}

class InlinedFrameTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    stops_ = ReadGdbStops();
    ASSERT_EQ(stops_.size(), 6u) << "inlframes.gdb.txt";
    ASSERT_EQ(Run("Data.LOAD.Elf " + Source("symbols/fixtures/inline/inline.elf")), "") << Message();
    SPATH_SetTranslation("/fixture", Source("symbols/fixtures/inline").c_str());
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }

  // Runs the program from its start to the first time it reaches the stop;
  // the breakpoint stays when kept, as gdb's stays there.
  void RunTo(const GdbStop& stop, bool keep = false) {
    ASSERT_EQ(Run("Break.Delete"), "");
    ASSERT_EQ(Run("Register.Set PC 0x" + HexText(kEntry)), "");
    ASSERT_EQ(Run("Break.Set P:0x" + HexText(stop.pc)), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(Pc(), stop.pc);
    if (!keep) {
      ASSERT_EQ(Run("Break.Delete"), "");
    }
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }

  static std::string Function(std::uint32_t pc) {
    const std::string e = "Y.FUNCTION(P:0x" + HexText(pc) + ")";
    EXPECT_NE(CBF_EvaluateAddressText(e.c_str(), 0x7FFF), 0) << e;
    const ParserResult& r = PAR_Result();
    return std::string(r.S(), strnlen(r.S(), static_cast<std::size_t>(std::max(r.length, 0))));
  }
  // The innermost function at the place, as gdb names frame 0.
  static std::string Innermost(std::uint32_t pc) {
    const std::string path = Function(pc);
    return path.substr(path.rfind('\\') + 1);
  }

  // The PC field of the state line as drawn.
  static std::string PcField() {
    std::vector<char> buffer(256, 0);
    WIN_OutputToBuffer(buffer.data(), static_cast<int>(buffer.size()) - 1);
    WIN_GoTo(0, 0);
    EMU_StateLinePcField();
    WIN_ResetOutput();
    std::string text(buffer.data());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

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
  // The level and text of each frame of the window, top first.
  static std::vector<std::pair<std::string, std::string>> Frames(WindowRecord& w, int lines) {
    std::vector<std::pair<std::string, std::string>> frames;
    for (int i = 0; i < lines; ++i) {
      const std::string level = Level(w, i);
      if (Line(w, i) == "end of frame") break;
      if (!level.empty()) frames.emplace_back(level, "");
      if (!frames.empty()) frames.back().second += Line(w, i) + "\n";
    }
    return frames;
  }
  static WindowRecord& Open(const std::string& command) {
    WIN_PendingDefinition().height = 50;
    EXPECT_EQ(Run(command), "") << command << ": " << Message();
    WindowRecord* w = WIN_At(0);
    EXPECT_NE(w, nullptr);
    WIN_DrawAll(1);
    return *w;
  }
  // The function line of a frame as Var.Frame /Args shows it.
  static std::string ArgsLine(const GdbFrame& f) {
    std::string s = f.function + "(";
    for (std::size_t i = 0; i < f.args.size(); ++i) {
      if (i) s += ", ";
      s += f.args[i].available() ? f.args[i].name + " = " + f.args[i].value : "?";
    }
    return s + ")";
  }
  static std::string LevelText(int level) {
    char b[8];
    std::snprintf(b, sizeof b, "-%02d", level);
    return b;
  }

  std::map<std::string, GdbStop> stops_;
};

// Where the copies of helper lie: first's copy from its start, second's in
// the range after its first instruction (its other range is empty), none
// in the out-of-line helper nor between the copies.
TEST_F(InlinedFrameTest, TheInnermostInlinedCopyOfAPlace) {
  struct Case {
    std::uint32_t pc;
    const char* function;  // Y.FUNCTION
    int copies;
  } const cases[] = {
      {0x100000C8, "\\inline\\helper", 0},        // the out-of-line helper
      {0x100000E0, "\\inline\\first\\helper", 1},  // first's start: the copy's too
      {0x100000EC, "\\inline\\first\\helper", 1},  // the copy's last instruction
      {0x100000F0, "\\inline\\first", 0},          // behind the copy
      {0x100000FC, "\\inline\\second", 0},         // before the copy's range
      {0x10000100, "\\inline\\second\\helper", 1},
      {0x10000110, "\\inline\\second\\helper", 1},
      {0x10000114, "\\inline\\second", 0},
      {0x10000130, "\\inline\\consume", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexText(c.pc));
    EXPECT_EQ(Function(c.pc), c.function);
    const std::vector<InlinedFrame> copies = SYM_InlinedFramesAt(AddressValue{c.pc, kProgram});
    ASSERT_EQ(static_cast<int>(copies.size()), c.copies);
    for (const InlinedFrame& f : copies) {
      EXPECT_EQ(std::string(f.name, f.nameLength), "helper");
      EXPECT_TRUE(SYM_InlinedCopyHolds(f.scope, c.pc));
    }
  }
}

// At each stop the window shows gdb's frames, the inlined copy as a frame
// of its own with its own arguments, the function it is inlined into with
// its own after it; Y.FUNCTION names gdb's frame 0.
TEST_F(InlinedFrameTest, TheFrameWindowShowsGdbsFramesAtEachStop) {
  for (const char* name : {"copy-first", "copy-second", "out-of-line", "produce"}) {
    SCOPED_TRACE(name);
    const GdbStop& stop = stops_.at(name);
    RunTo(stop);
    EXPECT_EQ(Innermost(stop.pc), stop.frames.at(0).function);
    WindowRecord& w = Open("Var.Frame /Args");
    const auto frames = Frames(w, 50);
    ASSERT_GE(frames.size(), stop.frames.size());
    for (const GdbFrame& f : stop.frames) {
      SCOPED_TRACE(f.level);
      const auto& [level, text] = frames[static_cast<std::size_t>(f.level)];
      EXPECT_EQ(level, LevelText(f.level));
      EXPECT_EQ(text, ArgsLine(f) + "\n");
    }
    WIN_Close(w);
  }
}

// Ten calls deep: every frame of the chain, each at its level, named as
// gdb names it, with gdb's arguments: the callers' n are entry values that
// each call site gives from its own caller's, up the whole chain.
TEST_F(InlinedFrameTest, TheFrameWindowHoldsEveryFrameOfATenDeepChain) {
  const GdbStop& stop = stops_.at("deepest");
  ASSERT_EQ(stop.frames.size(), 12u);
  RunTo(stop);
  WindowRecord& w = Open("Var.Frame /Args");
  // (gdb's backtrace ends at main, the window's goes on to the start code.)
  const auto frames = Frames(w, 50);
  ASSERT_GE(frames.size(), stop.frames.size());
  for (const GdbFrame& f : stop.frames) {
    SCOPED_TRACE(f.level);
    const auto& [level, text] = frames[static_cast<std::size_t>(f.level)];
    EXPECT_EQ(level, LevelText(f.level));
    EXPECT_EQ(text.substr(0, f.function.size() + 1), f.function + "(") << text;
    EXPECT_EQ(text, ArgsLine(f) + "\n");
  }
  WIN_Close(w);
}

// With the locals: each local that gdb shows with a value has it in its
// frame, the others (optimised out, as consume's result in r2 at the call)
// are left out; a copy's locals are not shown in the function around it.
TEST_F(InlinedFrameTest, EachFrameShowsItsOwnLocalsAsGdb) {
  for (const char* name : {"copy-first", "copy-second", "produce"}) {
    SCOPED_TRACE(name);
    const GdbStop& stop = stops_.at(name);
    RunTo(stop);
    WindowRecord& w = Open("Var.Frame /Locals");
    const auto frames = Frames(w, 50);
    ASSERT_GE(frames.size(), stop.frames.size());
    for (const GdbFrame& f : stop.frames) {
      SCOPED_TRACE(f.level);
      const std::string& text = frames[static_cast<std::size_t>(f.level)].second;
      for (const GdbVariable& v : f.locals) {
        if (v.available()) {
          EXPECT_NE(text.find(v.name + " = " + v.value), std::string::npos) << v.name << "\n" << text;
        } else {
          EXPECT_EQ(text.find(v.name + " = "), std::string::npos) << v.name << "\n" << text;
        }
      }
      // Each argument once, in its own frame only.
      for (const GdbVariable& v : f.args) {
        if (!v.available()) continue;
        EXPECT_EQ(text.find(v.name + " = "), text.rfind(v.name + " = ")) << text;
      }
    }
    WIN_Close(w);
  }
}

// Var.Local in the copy: the copy's lines with its arguments, then those
// of the function it is inlined into with its own.
TEST_F(InlinedFrameTest, TheLocalWindowShowsTheCopyBeforeItsFunction) {
  const GdbStop& stop = stops_.at("copy-first");
  RunTo(stop);
  WindowRecord& w = Open("Var.Local");
  // A line per function and one per parameter below it (y and r are
  // optimised out).
  const GdbVariable& x = stop.frames.at(0).args.at(0);
  const GdbVariable& a = stop.frames.at(1).args.at(0);
  const std::vector<std::string> expected = {stop.frames[0].function + "(", "  ( " + x.name + " = " + x.value + ")",
                                             stop.frames[1].function + "(", "  ( " + a.name + " = " + a.value + ")", ""};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Line(w, static_cast<int>(i)), expected[i]) << i;
  WIN_Close(w);
}

// The state line names the inlined function with the function it is
// inlined into, and an expression of the stop reads the copy's parameter
// as gdb's frame 0 has it.
TEST_F(InlinedFrameTest, TheStateLineAndExpressionsAreThoseOfTheInlinedFunction) {
  struct Case {
    const char* stop;
    const char* named;  // in the state line's PC field
  } const cases[] = {
      {"copy-first", "helper (inlined in first)"},
      {"copy-second", "helper (inlined in second)"},
      {"out-of-line", "helper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    const GdbStop& stop = stops_.at(c.stop);
    RunTo(stop);
    const std::string field = PcField();
    EXPECT_NE(field.find(HexText(stop.pc)), std::string::npos) << field;
    EXPECT_EQ(field.substr(field.size() - std::strlen(c.named)), c.named) << field;
    const GdbVariable& x = stop.frames.at(0).args.at(0);
    WindowRecord& w = Open("Var.View " + x.name);
    EXPECT_NE(Line(w, 0).find(x.name + " = " + x.value), std::string::npos) << Line(w, 0);
    WIN_Close(w);
  }
}

// Step.Over from each stop of the breakpoint on helper (which stays, as
// gdb's does), in the copies and out of line, reaches step for step the
// places that gdb's "next" reaches, in the function gdb names there.
TEST_F(InlinedFrameTest, StepOverReachesTheLinesOfGdbsNext) {
  ASSERT_EQ(Run("Mode.Hll"), "") << Message();
  for (const char* name : {"copy-first", "copy-second", "out-of-line"}) {
    SCOPED_TRACE(name);
    const GdbStop& stop = stops_.at(name);
    ASSERT_FALSE(stop.nexts.empty());
    RunTo(stop, true);
    for (const GdbNext& n : stop.nexts) {
      SCOPED_TRACE(HexText(n.pc));
      ASSERT_EQ(Run("Step.Over"), "") << Message();
      ASSERT_TRUE(WaitStopped());
      EXPECT_EQ(HexText(Pc()), HexText(n.pc));
      EXPECT_EQ(Innermost(Pc()), n.function);
      if (Pc() != n.pc) break;
    }
  }
}

// From second's start, before its copy of helper, Step.Over stops where
// gdb's "next"s stop: at the copy's entry, still in second (the stop at
// second's start stands on the last statement row there, helper's line 10,
// so the call on line 25 is on another line), then at second's next
// statement, past the whole copy, branches in it included.
TEST_F(InlinedFrameTest, StepOverStopsAtAnInlinedCallOfAnotherLineThenPassesIt) {
  ASSERT_EQ(Run("Mode.Hll"), "") << Message();
  const GdbStop& stop = stops_.at("caller-second");
  ASSERT_EQ(stop.nexts.size(), 2u);
  RunTo(stop);
  for (const GdbNext& n : stop.nexts) {
    SCOPED_TRACE(HexText(n.pc));
    ASSERT_EQ(Run("Step.Over"), "") << Message();
    ASSERT_TRUE(WaitStopped());
    const steptx::Stop here = steptx::CurrentStop(0);
    EXPECT_EQ(HexText(here.pc), HexText(n.pc));
    EXPECT_EQ(here.function, n.function);
    EXPECT_EQ(here.where.substr(here.where.rfind(':') + 1), std::to_string(n.line));
  }
}

}  // namespace
