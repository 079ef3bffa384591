// The objects of register and memory breakpoints as the breakpoint list and
// its dialog show them, over tests/views/fixtures/accessobj.elf (accessobj.c
// built -O2, its locals in registers through location lists).  A register
// breakpoint with the variable option names the local that lives in the
// register at the breakpoint's place, as nios2-elf-gdb's "info scope" on
// QEMU places it (accessobj.gdb.txt, written by make_accessobj.sh), else the
// register; a memory breakpoint names the variable that its range is, else
// the symbols of its ends (gdb's "info symbol"), else its range.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emubreakdlg.h"
#include "emu/emubreaklist.h"
#include "emu/emucore.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

std::string ObjectFixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/" + name;
}

std::vector<std::string> FixtureLines(const std::string& name) {
  std::ifstream in(ObjectFixture(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A place of a local as gdb's "info scope" gives it: code from start up to
// (not including) end, in register reg.
struct GdbPlace {
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  unsigned reg = 0;
};

std::vector<GdbPlace> GdbPlaces() {
  std::vector<GdbPlace> places;
  std::string name;
  for (const std::string& line : FixtureLines("accessobj.gdb.txt")) {
    char symbol[64] = {};
    unsigned start = 0, end = 0, reg = 0;
    if (std::sscanf(line.c_str(), "Symbol %63s is multi-location:", symbol) == 1) {
      name = symbol;
    } else if (std::sscanf(line.c_str(), "Symbol %63s is a variable in $r%u", symbol, &reg) == 2) {
      places.push_back(GdbPlace{symbol, 0, 0xFFFFFFFFu, reg});
    } else if (std::sscanf(line.c_str(), "  Range 0x%x-0x%x: a variable in $r%u", &start, &end, &reg) == 3) {
      places.push_back(GdbPlace{name, start, end, reg});
    }
  }
  return places;
}

// gdb's answer for a register at a PC: the name of the one local it places
// there, "" for none ("?" when several are, which no case here asks).
std::string GdbLocalIn(const std::vector<GdbPlace>& places, std::uint32_t pc, unsigned reg) {
  std::string found;
  for (const GdbPlace& p : places) {
    if (p.reg != reg || pc < p.start || pc >= p.end) continue;
    if (!found.empty()) return "?";
    found = p.name;
  }
  return found;
}

// gdb's "info symbol" of an address as this debugger writes the name of a
// global with an offset ("g_count + 3 in section .sbss" is "g_count+0x3",
// under its module "\accessobj\"); "" for none.
std::string GdbSymbolAt(std::uint32_t address) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0x%08x", static_cast<unsigned>(address));
  const std::vector<std::string> lines = FixtureLines("accessobj.gdb.txt");
  // The answers stand in the order of the addresses in make_accessobj.sh.
  static const std::uint32_t kAsked[] = {0x10001094, 0x1000109b, 0x1000};
  std::size_t index = 0;
  while (index < std::size(kAsked) && kAsked[index] != address) ++index;
  std::size_t seen = 0;
  for (const std::string& line : lines) {
    const bool answer = line.find(" in section ") != std::string::npos || line.rfind("No symbol matches", 0) == 0;
    if (!answer) continue;
    if (seen++ != index) continue;
    if (line.rfind("No symbol matches", 0) == 0) return "";
    char name[64] = {};
    unsigned offset = 0;
    if (std::sscanf(line.c_str(), "%63s + %u in section", name, &offset) == 2) {
      char text[96];
      std::snprintf(text, sizeof text, "%s+0x%x", name, offset);
      return "\\accessobj\\" + std::string(text);
    }
    std::sscanf(line.c_str(), "%63s in section", name);
    return "\\accessobj\\" + std::string(name);
  }
  ADD_FAILURE() << "gdb gave no answer for " << wanted;
  return "";
}

std::uint32_t NmAddress(const std::string& symbol) {
  for (const std::string& line : FixtureLines("accessobj.nm.txt")) {
    unsigned address = 0;
    char kind = 0;
    char name[64] = {};
    if (std::sscanf(line.c_str(), "%x %c %63s", &address, &kind, name) == 3 && symbol == name) return address;
  }
  ADD_FAILURE() << symbol << " is not in accessobj.nm.txt";
  return 0;
}

std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
  return b;
}

class BreakObjectTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + ObjectFixture("accessobj.elf")), "");
    // A back end with the memory, variable and register access kinds.
    savedCapabilities_ = EMU_BreakpointCapabilities();
    EMU_BreakpointCapabilities() |= 0x1000 | 0x2000;
  }
  void TearDown() override {
    Run("Break.Delete");
    EMU_BreakpointCapabilities() = savedCapabilities_;
    SYM_Init();
    LoadTest::TearDown();
  }

  // Sets one breakpoint by the command: the entry.
  static BreakpointEntry SetOne(const std::string& command) {
    EXPECT_EQ(Run("Break.Delete"), "");
    EXPECT_EQ(Run(command), "") << command;
    BreakpointTable& table = EMU_MainBreakpointTable();
    EMU_SortBreakpointTable(table, &EMU_CompareBreakpoints);
    EXPECT_EQ(table.sorted.size(), 1u) << command;
    return table.sorted.empty() ? BreakpointEntry{} : table.Listed(0);
  }

  // The access object at the end of the entry's list line.
  static std::string ListedObject(const BreakpointEntry& e) {
    const std::string line = EMU_BreakListLine(e);
    const std::size_t bar = line.rfind(" | ");
    return bar == std::string::npos ? "<none in: " + line + ">" : line.substr(bar + 3);
  }

  std::uint32_t savedCapabilities_ = 0;
};

// A register breakpoint with the variable option at each PC and register of
// the table: the local that gdb places there, else the register's name.
TEST_F(BreakObjectTest, RegisterObjectsAreTheLocalsThatGdbPlacesThere) {
  const std::vector<GdbPlace> places = GdbPlaces();
  ASSERT_FALSE(places.empty()) << "accessobj.gdb.txt holds no info scope";
  struct Case {
    std::uint32_t pc;
    unsigned reg;
    const char* object;  // what the list shows
  } cases[] = {
      {0x10000068, 2, "acc"},   // in the loop, after the multiplication
      {0x10000054, 2, "acc"},   // another entry of its location list
      {0x10000080, 2, "acc"},   // after the loop
      {0x10000060, 3, "i"},
      {0x10000048, 4, "seed"},  // the parameter before acc takes its register
      {0x10000060, 2, "R2"},    // between two entries of acc: no local
      {0x10000068, 3, "R3"},    // i decremented: its place ended
      {0x10000080, 4, "R4"},    // a temporary
  };
  for (const Case& c : cases) {
    const std::string gdb = GdbLocalIn(places, c.pc, c.reg);
    const std::string where = Hex(c.pc) + " r" + std::to_string(c.reg);
    EXPECT_EQ(gdb.empty() ? "R" + std::to_string(c.reg) : gdb, c.object) << "gdb at " << where;
    BreakpointEntry e;
    e.start = e.end = AddressValue{c.pc, kAccessSP};
    e.types = 0x400;
    e.options = kBpOptVariableAccess;
    e.dataValue = e.dataValue2 = c.reg;
    bool variable = false;
    EXPECT_EQ(EMU_FormatBreakpointAccessObject(e, &variable), c.object) << where;
    EXPECT_EQ(variable, !gdb.empty()) << where;
    // Without the variable option the object is the register.
    e.options = 0;
    EXPECT_EQ(EMU_FormatBreakpointAccessObject(e, &variable), "R" + std::to_string(c.reg)) << where;
    EXPECT_FALSE(variable) << where;
  }
}

// Set by the commands: a variable read in a register becomes a register
// breakpoint with the variable option, listed by the local's name, and the
// dialog writes it back as the variable; a register given by its number is
// listed by its name; a structure read through Var.Break.Set by its name.
TEST_F(BreakObjectTest, BreakpointsSetByCommandListTheirObjects) {
  const std::vector<GdbPlace> places = GdbPlaces();
  struct Case {
    std::string command;
    std::uint32_t kinds;   // the access kind the entry gets
    std::string object;    // listed after " | "
    std::string dialog;    // the object part of the dialog's command line, which sets it again
  } cases[] = {
      {"Break.Set 0x10000068 /VarRead acc;", 0x400, GdbLocalIn(places, 0x10000068, 2), " /VarRead (acc);"},
      {"Break.Set 0x10000060 /VarWrite i;", 0x800, GdbLocalIn(places, 0x10000060, 3), " /VarWrite (i);"},
      {"Break.Set 0x10000068 /RegisterRead 3.", 0x400, "R3", ""},
      {"Var.Break.Set churn; /VarWrite g_pair;", 0x2000, "g_pair", " /VarWrite (g_pair);"},
  };
  for (const Case& c : cases) {
    const BreakpointEntry e = SetOne(c.command);
    EXPECT_EQ(e.types & kBpValueKinds, c.kinds) << c.command;
    EXPECT_EQ(ListedObject(e), c.object) << c.command;
    if (c.dialog.empty()) continue;
    EMU_OpenBreakpointDialog(&e);
    const std::string line = EMU_BreakpointDialogLine(0);
    EXPECT_NE(line.find(c.dialog), std::string::npos) << c.command << "\n" << line;
    // The dialog's line sets the same breakpoint again.
    const BreakpointEntry again = SetOne(line);
    EXPECT_EQ(again.types, e.types) << line;
    EXPECT_EQ(again.options & kBpOptVariableAccess, e.options & kBpOptVariableAccess) << line;
    EXPECT_EQ(again.dataValue, e.dataValue) << line;
    EXPECT_EQ(again.dataValue2, e.dataValue2) << line;
  }
}

// Memory breakpoints: a range that is a variable or an element is listed by
// its expression, one that is none by the symbols that gdb gives for its
// ends, one below every symbol in hexadecimal.
TEST_F(BreakObjectTest, MemoryObjectsAreTheVariableOrTheSymbolsOfTheirEnds) {
  const std::uint32_t pair = NmAddress("g_pair");
  const std::uint32_t table = NmAddress("g_table");
  const std::string first = GdbSymbolAt(0x10001094), last = GdbSymbolAt(0x1000109b);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(GdbSymbolAt(0x1000), "");
  struct Case {
    std::string command;
    std::string object;
    bool variable;
  } cases[] = {
      {"Break.Set churn /MemoryWrite " + Hex(pair) + "--" + Hex(pair + 7), "g_pair", true},
      {"Break.Set churn /MemoryWrite " + Hex(table + 8) + "--" + Hex(table + 11), "g_table[2]", true},
      {"Break.Set churn /MemoryWrite 0x10001094--0x1000109B", "(" + first + ")--(" + last + ")", false},
      {"Break.Set churn /MemoryRead 0x1000--0x1007", "SD:0x1000--0x1007", false},
  };
  for (const Case& c : cases) {
    const BreakpointEntry e = SetOne(c.command);
    EXPECT_EQ(ListedObject(e), c.object) << c.command;
    bool variable = !c.variable;
    EXPECT_EQ(EMU_FormatBreakpointAccessObject(e, &variable), c.object) << c.command;
    EXPECT_EQ(variable, c.variable) << c.command;
  }
}

}  // namespace
