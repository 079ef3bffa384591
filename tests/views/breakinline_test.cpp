// Breakpoints on functions that gcc inlined, on the built-in simulator over
// the -O2 programs of tests/symbols/fixtures/inline (made by its regen.sh):
// "Break.Set helper" stops at every copy nios2-elf-gdb's "break helper"
// lists, in the order gdb's stops on QEMU take over a run (inline.stops.txt);
// the copies are listed under the one breakpoint, stored as it, and go with
// it; a function without code says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emubreaklist.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The addresses of the lines "<word> <hex>" of a fixture file.
std::vector<std::uint32_t> Addresses(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("inline/" + name));
  std::vector<std::uint32_t> out;
  std::string word, address;
  while (in >> word >> address) out.push_back(static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)));
  return out;
}

std::uint32_t SymbolAddress(const char* name) {
  const SymbolRecord* r = SYM_ResolveSymbolPath(name);
  return r ? r->start : 0;
}

// The used entries of the main table: address and function.
std::set<std::pair<std::uint32_t, std::string>> Entries() {
  std::set<std::pair<std::uint32_t, std::string>> out;
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0) out.insert({e.start.offset, e.function});
  return out;
}

class BreakInlineTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    Run("Break.RESet");
    SYM_Init();
    LoadTest::TearDown();
  }
  void Load(const std::string& elf) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("inline/" + elf)), "") << Message();
    ASSERT_EQ(Run("Break.RESet"), "");
    char pc[48];
    std::snprintf(pc, sizeof pc, "Register.Set PC 0x%x", static_cast<unsigned>(SymbolAddress("_start")));
    ASSERT_EQ(Run(pc), "");
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }
  // Goes until the next stop; its PC.
  static std::uint32_t Go() {
    EXPECT_EQ(Run("Go"), "");
    EXPECT_TRUE(WaitStopped());
    return Pc();
  }
  // The text of a line of the window's body.
  static std::string Line(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.contentWidth && i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s;
  }

 public:
  WindowRecord& OpenList() {
    // Wide enough for the whole lines.
    EXPECT_EQ(Run("WinPOS 0. 0. 120. 12."), "");
    EXPECT_EQ(Run("Break.List"), "");
    WindowRecord* w = WIN_Current();
    EXPECT_NE(w, nullptr);
    EXPECT_EQ(w->draw, &EMU_DrawBreakpointList);
    w->draw(*w);
    return *w;
  }
};

TEST_F(BreakInlineTest, ABreakpointOnAFunctionStopsAtEveryCopyInGdbsOrder) {
  struct Case {
    const char* elf;
    const char* function;
    const char* gdbList;   // gdb's locations of "break <function>"
    const char* gdbStops;  // gdb's stops over a run
  };
  // only.elf calls each copy once, in the order of their addresses.
  const Case cases[] = {{"inline.elf", "helper", "inline.gdb.txt", "inline.stops.txt"},
                        {"only.elf", "twice", "only.gdb.txt", "only.gdb.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    SYM_Init();
    Load(c.elf);
    ASSERT_EQ(Run(std::string("Break.Set ") + c.function), "") << Message();
    std::vector<std::uint32_t> set;
    for (const auto& [address, function] : Entries()) {
      EXPECT_EQ(function, c.function);
      set.push_back(address);
    }
    EXPECT_EQ(set, Addresses(c.gdbList));
    std::vector<std::uint32_t> stops;
    for (std::size_t i = 0; i < Addresses(c.gdbStops).size(); ++i) stops.push_back(Go());
    EXPECT_EQ(stops, Addresses(c.gdbStops));
    // No further stop on the way to the end of the program.
    ASSERT_EQ(Run("Break.Set done"), "");
    EXPECT_EQ(Go(), SymbolAddress("done"));
  }
}

TEST_F(BreakInlineTest, TheListShowsTheCopiesUnderTheOneBreakpoint) {
  struct Row {
    const char* address;  // the line's start
    const char* symbol;   // its end
  };
  struct Case {
    const char* elf;
    const char* function;
    const char* own;  // a breakpoint of its own between the copies' addresses
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"inline.elf",
       "helper",
       "0x100000d0",
       {{" SP:100000C8", " helper"},
        {"   SP:100000E0", " helper (inlined into first)"},
        {"   SP:10000100", " helper (inlined into second)"},
        {" SP:100000D0", ""}}},
      // Without code of its own the first copy heads the breakpoint.
      {"only.elf",
       "twice",
       "0x10000078",
       {{" SP:10000074", " twice (inlined into left)"},
        {"   SP:10000080", " twice (inlined into right)"},
        {" SP:10000078", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    SYM_Init();
    Load(c.elf);
    ASSERT_EQ(Run(std::string("Break.Set ") + c.function), "");
    ASSERT_EQ(Run(std::string("Break.Set ") + c.own), "");
    WindowRecord& w = OpenList();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const std::string line = Line(w, static_cast<int>(i + 1));
      const std::string start = c.rows[i].address, end = c.rows[i].symbol;
      EXPECT_EQ(line.compare(0, start.size(), start), 0) << line;
      EXPECT_NE(line.find("Program      SOFT"), std::string::npos) << line;
      const auto ends = [&](const std::string& text) {
        return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
      };
      if (end.empty()) {
        // Its address by symbol, no part of the breakpoint on the function.
        EXPECT_FALSE(ends(std::string(" ") + c.function)) << line;
        EXPECT_EQ(line.find("inlined"), std::string::npos) << line;
      } else {
        EXPECT_TRUE(ends(end)) << line;
      }
    }
    EXPECT_EQ(Line(w, static_cast<int>(c.rows.size() + 1)), "");
    ASSERT_EQ(Run("WinCLEAR"), "");
  }
}

TEST_F(BreakInlineTest, EveryCopyGoesWithTheBreakpoint) {
  const std::string helper = "helper";
  const std::set<std::pair<std::uint32_t, std::string>> copies{
      {0x100000c8, helper}, {0x100000e0, helper}, {0x10000100, helper}};
  const std::set<std::pair<std::uint32_t, std::string>> own{{0x100000d0, ""}};
  struct Case {
    const char* what;
    std::function<void(BreakInlineTest&)> act;
  };
  const Case cases[] = {
      {"Break.Delete helper", [](BreakInlineTest&) { EXPECT_EQ(Run("Break.Delete helper"), ""); }},
      {"Delete of a copy in the list",
       [](BreakInlineTest& t) {
         WindowRecord& w = t.OpenList();
         WIN_Pointer().contentLine = 3;  // the copy in second
         ASSERT_EQ(w.elementCommand(w, 2), 1);
         EXPECT_EQ(EMU_BreakpointListAction(0), 1);
       }},
  };
  Load("inline.elf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run("Break.RESet"), "");
    ASSERT_EQ(Run("Break.Set helper"), "");
    ASSERT_EQ(Run("Break.Set 0x100000d0"), "");
    c.act(*this);
    EXPECT_EQ(Entries(), own);
  }
  // Disabled and enabled together as well.
  ASSERT_EQ(Run("Break.Set helper"), "");
  ASSERT_EQ(Run("Break.DISable helper"), "");
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state) {
      EXPECT_EQ((e.options & kBpOptDisable) != 0, !e.function.empty()) << std::hex << e.start.offset;
    }
  // The breakpoint stays one when a copy's address is set again by itself.
  ASSERT_EQ(Run("Break.ENable"), "");
  ASSERT_EQ(Run("Break.Set 0x100000e0"), "");
  std::set<std::pair<std::uint32_t, std::string>> all = copies;
  all.insert(own.begin(), own.end());
  EXPECT_EQ(Entries(), all);
}

TEST_F(BreakInlineTest, StoreWritesTheBreakpointOnceByItsName) {
  Load("inline.elf");
  ASSERT_EQ(Run("Break.Set helper /COUNT 2."), "");
  const std::string path = Path("break.cmm");
  const auto stored = [&](const char* mode) {
    EXPECT_EQ(Run("STOre " + path + " ND " + mode + " Break"), "") << Message();
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.find("B.S") != std::string::npos) out.push_back(line.substr(line.find("B.S")));
    return out;
  };
  const std::vector<std::string> symbolic = stored("Symbolic");
  ASSERT_EQ(symbolic.size(), 1u);
  EXPECT_EQ(symbolic[0].rfind("B.S   helper /P", 0), 0u) << symbolic[0];
  EXPECT_NE(symbolic[0].find("/COUNT 2."), std::string::npos) << symbolic[0];
  // In hexadecimal every copy is a breakpoint of its own address.
  EXPECT_EQ(stored("HEX").size(), 3u);
  // The stored line sets the same breakpoint again.
  const auto before = Entries();
  ASSERT_EQ(Run("Break.RESet"), "");
  ASSERT_EQ(Run(symbolic[0]), "") << symbolic[0];
  EXPECT_EQ(Entries(), before);
}

TEST_F(BreakInlineTest, AFunctionWithoutCodeSaysSo) {
  struct Case {
    const char* elf;
    const char* function;
    const char* key;
  };
  // A function that the program only declares has no symbol at all.
  const Case cases[] = {{"only.elf", "declared_only", "##sym_notfnd"}, {"inline.elf", "nothing", "##sym_noaddress"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    SYM_Init();
    Load(c.elf);
    // A function record without addresses (as sYmbol.NEW makes one).
    ASSERT_NE(SYM_NewFunction(AddressValue{0x10000000, 0}, 0x0FFFFFFF, "nothing"), nullptr);
    ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
    EXPECT_EQ(Run(std::string("Break.Set ") + c.function), c.key);
    EXPECT_TRUE(Entries().empty());
  }
}

}  // namespace
