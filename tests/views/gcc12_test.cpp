// Programs as users build them with the NIOS II tools of today (gcc 12,
// tests/symbols/fixtures/gcc12, made by its regen.sh): linked with libgcc,
// whose units are DWARF 5; built with plain -g; optimised with -O2; C++ with
// namespaces, virtual bases, templates and overloads.  Compared with what
// readelf, nm, c++filt and gdb say of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/srclines.h"
#include "symbols/symbuild.h"
#include "symbols/symentry.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/symmaint.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

std::string FixtureText(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("gcc12/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct NmEntry {
  std::uint32_t address = 0;
  char type = 0;
  std::string name;
};
// nm -n: address, type, name (the name may hold blanks when demangled).
std::vector<NmEntry> Nm(const std::string& file) {
  std::vector<NmEntry> out;
  for (const std::string& line : Lines(FixtureText(file))) {
    if (line.size() < 12 || line[8] != ' ' || line[10] != ' ') continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16)), line[9], line.substr(11)});
  }
  return out;
}

// The names of the units of a DWARF version (readelf), file names only,
// each once: as the warning names them.
std::vector<std::string> UnitNames(const std::string& file, int version) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(FixtureText(file))) {
    std::istringstream f(line);
    std::string offset, name;
    int v = 0;
    if (!(f >> offset >> v >> name) || v != version) continue;
    name = name.substr(name.find_last_of('/') + 1);
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

class Gcc12Test : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  // Loads a fixture: the message lines the load logged.
  std::vector<std::string> Load(const std::string& name, const std::string& options = "") {
    const std::size_t logged = AREA_LineCount(0);
    EXPECT_EQ(Run("Data.LOAD.Elf " + Fixture("gcc12/" + name) + options), "") << name << " " << Message();
    std::vector<std::string> lines;
    for (std::size_t i = logged; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    return lines;
  }
  static const SymbolRecord* Symbol(const std::string& path) { return SYM_ResolveSymbolPath(path.c_str()); }
};

// The function record that a local belongs to.
const SymbolRecord* FunctionOf(const SymbolRecord* r) {
  for (const SymbolRecord* p = r->parent; p; p = p->parent)
    if (p->kind == kSymKindFunction) return p;
  return nullptr;
}

// The locals of a function with a name.
std::vector<const LocalRecord*> LocalsOf(const std::string& function, const std::string& name) {
  std::vector<const LocalRecord*> out;
  for (const SymbolRecord* r = SYM_ProgramAt(0)->locals.head; r; r = r->next) {
    if (r->kind != kSymKindVariable || std::string(r->name, r->nameLength) != name) continue;
    const SymbolRecord* f = FunctionOf(r);
    if (!f || std::string(f->name, f->nameLength) != function) continue;
    // Every entry of a location list.
    for (std::uint32_t i = 0, n = SYM_LocalEntryCount(r); i < n; ++i)
      out.push_back(static_cast<const LocalRecord*>(SYM_LocalEntry(r, i)));
  }
  return out;
}

bool NotAvailable(const LocalRecord* r) {
  if ((r->flags & 0x70) != kSymFlagRegister || !(r->start & 0x80000000u)) return false;
  LocationCode* code = SYM_LocationCodeAt(r->start & 0xFFFF);
  return code && code->length == 1 && code->bytes()[0] == 0;
}

}  // namespace

// The whole program loads; libgcc's units are named once; main, its locals
// and its lines are those of gdb.  With plain -g every unit is DWARF 5: the
// ELF symbols and the code load, the warning names the version.
TEST_F(Gcc12Test, ProgramsLinkedWithLibgccLoadWithOneWarningNamingItsUnits) {
  struct Case {
    const char* name;
    const char* format;
    bool dwarf;  // main comes from the DWARF 3 units
  };
  for (const Case& c : {Case{"libgcc", "ELF/DWARF3", true}, Case{"dwarf5", "ELF", false}}) {
    for (const char* options : {"", " /PACK", " /SGT"}) {
      SCOPED_TRACE(std::string(c.name) + options);
      const std::vector<std::string> lines = Load(std::string(c.name) + ".elf", options);
      std::string units;
      for (const std::string& n : UnitNames(std::string(c.name) + ".units", 5)) units += (units.empty() ? "" : ", ") + n;
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], (units + ": DWARF version 5 not read; compile with -gdwarf-3").substr(0, lines[0].size()));
      EXPECT_GE(lines[0].size(), std::min<std::size_t>(units.size() + 30, 80));
      EXPECT_EQ(lines[1], ("file '" + Fixture(std::string("gcc12/") + c.name + ".elf") + "' (" + c.format +
                           ") loaded with warnings.").substr(0, lines[1].size()));
      // Every ELF symbol of code and data (libgcc's functions too).
      for (const NmEntry& e : Nm(std::string(c.name) + ".nm")) {
        if (e.type != 'T' && e.type != 't' && e.type != 'G' && e.type != 'S') continue;
        const SymbolRecord* s = Symbol(e.name);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->start, e.address) << e.name;
        if (e.name == "main") {
          EXPECT_EQ(s->kind, c.dwarf ? kSymKindFunction : kSymKindLabel);
        }
      }
    }
    // The code is in target memory: main's first words as the file has them.
    const std::string file = FixtureText(std::string(c.name) + ".elf");
    const auto u32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[at]) | static_cast<std::uint8_t>(file[at + 1]) << 8 |
                                        static_cast<std::uint8_t>(file[at + 2]) << 16 |
                                        static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[at + 3])) << 24);
    };
    const std::uint32_t phoff = u32(28);  // the first program header: offset, address, file size
    const std::uint32_t offset = u32(phoff + 4), address = u32(phoff + 8), size = u32(phoff + 16);
    const SymbolRecord* main = Symbol("main");
    ASSERT_NE(main, nullptr);
    ASSERT_GE(main->start, address);
    ASSERT_LE(main->start + 16, address + size);
    const std::vector<std::uint8_t> code = Memory(main->start, 16);
    const std::string bytes = file.substr(offset + (main->start - address), 16);
    EXPECT_EQ(std::string(code.begin(), code.end()), bytes) << c.name;
  }
  // gdb's locals of the functions of arith.c, and the lines it gives.
  Load("libgcc.elf");
  const std::string gdb = FixtureText("libgcc.gdb");
  const std::regex scope("^Scope for ([a-z_]+):$"), symbol("^Symbol ([a-z_]+) is "),
      line("^Line ([0-9]+) of \"arith.c\" starts at address 0x([0-9a-f]+) ");
  std::string function;
  int locals = 0, rows = 0;
  for (std::smatch m; const std::string& l : Lines(gdb)) {
    if (std::regex_search(l, m, scope)) {
      function = m[1];
    } else if (std::regex_search(l, m, symbol)) {
      const SymbolRecord* v = Symbol(function + "\\" + std::string(m[1]));
      ASSERT_NE(v, nullptr) << function << " " << m[1];
      EXPECT_EQ(v->kind, kSymKindVariable);
      ++locals;
    } else if (std::regex_search(l, m, line)) {
      const std::uint32_t at = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
      const LineRecord* r = SYM_FindLineRecord(AddressValue{at, LOAD_Settings().programAccess});
      ASSERT_NE(r, nullptr) << l;
      EXPECT_EQ(r->start, at) << l;
      EXPECT_EQ(SYM_RecordSourceLine(r), std::stoul(m[1])) << l;
      ASSERT_NE(r->source, nullptr);
      EXPECT_STREQ(r->source->name, "arith.c");
      ++rows;
    }
  }
  EXPECT_EQ(locals, 8);
  EXPECT_EQ(rows, 3);
}

// Every parameter and local that gdb lists with a value is there: register
// places over gdb's ranges, constants with gdb's value, computed values
// (entry values, parameter references, stack values) as location programs,
// and the ranges of expressions this reader does not evaluate (implicit
// pointers) as not available.
TEST_F(Gcc12Test, OptimisedCodeKeepsEveryVariableGdbLists) {
  const std::vector<std::string> lines = Load("opt.elf");
  // One warning for each operation not read, then the done message.
  std::map<std::string, int> warned;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("wrong location"), std::string::npos) << l;
    const std::size_t op = l.find(" not read at .debug_");
    if (op != std::string::npos) ++warned[l.substr(0, op)];
  }
  EXPECT_EQ(warned["DW_OP_GNU_implicit_pointer"], 1);
  EXPECT_EQ(lines.size(), warned.size() + 1);

  const std::regex scope("^Scope for ([A-Za-z_0-9.]+):$"), symbol("^Symbol ([A-Za-z_0-9]+) is (.*)$"),
      single("^a variable in \\$r([0-9]+), length"), range("^  Range 0x([0-9a-f]+)-0x([0-9a-f]+): (.*)$"),
      constant("^the constant (-?[0-9]+)$"), reg("^a variable in \\$r([0-9]+)$"),
      pieces("^a variable in \\$r([0-9]+) \\[4-byte piece\\], and a variable in \\$r([0-9]+) \\[");
  std::string function, name;
  int symbols = 0, ranges = 0, computed = 0;
  // A range of a multi-location symbol with what gdb says of it (the
  // operations of a complex expression on the lines after it).
  struct Pending {
    std::uint32_t from = 0, to = 0;
    std::string what;
    bool open = false;
  } pending;
  auto check = [&] {
    if (!pending.open) return;
    pending.open = false;
    const LocalRecord* at = nullptr;
    for (const LocalRecord* s : LocalsOf(function, name))
      if (s->codeStart == pending.from && s->codeEnd == pending.to - 1) at = s;  // its last address
    ASSERT_NE(at, nullptr) << function << "\\" << name << " " << pending.what;
    ++ranges;
    const std::string& what = pending.what;
    std::smatch r;
    if (std::regex_search(what, r, reg)) {
      EXPECT_EQ(at->flags & 0x70, kSymFlagRegister) << what;
      EXPECT_EQ(at->start, std::stoul(r[1])) << what;
    } else if (std::regex_search(what, r, pieces)) {
      // Two registers, packed.
      EXPECT_EQ(at->flags & 0x70, kSymFlagRegister) << what;
      EXPECT_EQ(at->start, 0x20000000u | std::stoul(r[2]) << 8 | std::stoul(r[1])) << what;
    } else if (std::regex_search(what, r, constant)) {
      EXPECT_EQ(at->flags & 0x70, 0) << what;
      EXPECT_EQ(static_cast<std::int32_t>(static_cast<const ConstantRecord*>(at)->value[0]), std::stol(r[1])) << what;
    } else if (std::regex_search(what, std::regex("DW_OP_GNU_implicit_pointer"))) {
      // Not available over the range.
      EXPECT_TRUE(NotAvailable(at)) << what;
    } else if (std::regex_search(what, std::regex("DW_OP_(GNU_entry_value|GNU_parameter_ref|stack_value)"))) {
      // A value computed over the range, in the frame or through the call
      // site of the caller.
      EXPECT_EQ(at->flags & 0x70, kSymFlagRegister) << what;
      EXPECT_TRUE(at->start & 0x80000000u) << what;
      EXPECT_FALSE(NotAvailable(at)) << what;
      ++computed;
    } else {
      EXPECT_FALSE(NotAvailable(at)) << what;
    }
  };
  for (std::smatch m; const std::string& l : Lines(FixtureText("opt.scope"))) {
    const bool newRange = std::regex_search(l, m, range);
    if (newRange || l.rfind("Symbol ", 0) == 0 || l.rfind("Scope ", 0) == 0 || l.rfind(", length", 0) == 0) check();
    if (newRange) {
      if (!name.empty())
        pending = Pending{static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                          static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16)), m[3], true};
      continue;
    }
    if (pending.open) {
      pending.what += "\n" + l;
      continue;
    }
    if (std::regex_search(l, m, scope)) {
      // A clone ("first_of.constprop.0") takes the name of its ELF symbol.
      function = m[1];
      continue;
    }
    if (std::regex_search(l, m, symbol)) {
      name = m[1];
      const std::string what = m[2];
      if (what.rfind("optimized out", 0) == 0 || what.rfind("a function", 0) == 0 ||
          what.rfind("a label", 0) == 0) {
        name.clear();
        continue;
      }
      const std::vector<const LocalRecord*> found = LocalsOf(function, name);
      EXPECT_FALSE(found.empty()) << function << "\\" << name;
      ++symbols;
      std::smatch r;
      if (std::regex_search(what, r, single)) {
        bool in = false;
        for (const LocalRecord* s : found)
          in = in || ((s->flags & 0x70) == kSymFlagRegister && s->start == std::stoul(r[1]));
        EXPECT_TRUE(in) << function << "\\" << name << " r" << r[1];
      }
    }
  }
  check();
  EXPECT_GE(symbols, 15);
  EXPECT_GE(ranges, 20);
  EXPECT_GE(computed, 5);
}

// The function of an address in code without debug information (libgcc's
// functions, whose DWARF 5 units are not read; the start-up code, whose ELF
// symbol has no size) is the ELF symbol that holds it, as gdb names the
// frame; data and the addresses past the code belong to no function.
TEST_F(Gcc12Test, TheFunctionOfCodeWithoutDebugInformationIsItsElfSymbol) {
  Load("libgcc.elf");
  const auto function = [](std::uint32_t address) {
    char text[64];
    std::snprintf(text, sizeof text, "Y.FUNCTION(P:0x%08X)", address);
    EXPECT_NE(CBF_EvaluateAddressText(text, 0x7FFF), 0) << text;
    const ParserResult& r = PAR_Result();
    const std::string path(r.S(), strnlen(r.S(), static_cast<std::size_t>(std::max(r.length, 0))));
    return path.substr(path.rfind('\\') + 1);
  };
  const std::vector<NmEntry> nm = Nm("libgcc.nm");
  int described = 0, undescribed = 0;
  for (std::size_t i = 0; i + 1 < nm.size(); ++i) {
    const NmEntry& e = nm[i];
    if (e.type != 'T' && e.type != 't') continue;
    const std::uint32_t last = nm[i + 1].address - 4;  // the function's last instruction
    EXPECT_EQ(function(e.address), e.name) << e.name;
    EXPECT_EQ(function(last), e.name) << e.name << " at its end";
    const SymbolRecord* s = Symbol(e.name);
    ASSERT_NE(s, nullptr) << e.name;
    ++(s->kind == kSymKindFunction ? described : undescribed);
  }
  EXPECT_GE(described, 3);    // amplify, main, quotient_of
  EXPECT_GE(undescribed, 9);  // _start and the functions of libgcc
  for (const NmEntry& e : nm) {
    if (e.type == 'R' || e.type == 'G' || e.type == 'S') {
      EXPECT_EQ(function(e.address), "") << e.name;
    }
  }
}

// The names of a C++ program are those of c++filt, without a load option.
TEST_F(Gcc12Test, CppNamesAreShownAsCxxfiltGivesThem) {
  const std::vector<std::string> lines = Load("cxx.elf");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], ("file '" + Fixture("gcc12/cxx.elf") + "' (ELF/DWARF3) loaded.").substr(0, lines[0].size()));
  const std::vector<NmEntry> raw = Nm("cxx.nm"), shown = Nm("cxx.filt");
  ASSERT_EQ(raw.size(), shown.size());
  int mangled = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].name.rfind("_Z", 0) != 0) continue;
    ++mangled;
    bool found = false;
    for (const SymbolRecord* r = SYM_ProgramAt(0)->globals.head; r && !found; r = r->next)
      found = r->start == raw[i].address && std::string(r->name, r->nameLength) == raw[i].name;
    EXPECT_TRUE(found) << raw[i].name;
    EXPECT_EQ(SYM_DisplayName(raw[i].name), shown[i].name) << raw[i].name;
  }
  EXPECT_GE(mangled, 30);
  // Overloads are told apart.
  const SymbolRecord* scale = Symbol("geo::scale(short)");
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->start, raw[4].address);
}

// An enumeration whose values are all non-negative is unsigned; the check
// of the database walks its three enumerators and the symbol windows show it.
TEST_F(Gcc12Test, TheCheckAndTheWindowsWalkTheEnumeratorsOfAnUnsignedEnumeration) {
  Load("libgcc.elf");
  const TypeRecord* phase = SYM_FindTypeByName("enum phase");
  ASSERT_NE(phase, nullptr);
  ASSERT_EQ(phase->kind, 9);
  EXPECT_TRUE(SYM_EnumIsUnsigned(phase));
  EXPECT_EQ(SYM_EnumeratorCount(phase), 3u);
  const SymCheckCounts counts = SYM_CheckDatabase();
  EXPECT_EQ(counts.errors, 0u);
  for (const char* command : {"sYmbol.CHECK", "sYmbol.MEMory", "sYmbol.List.Type", "sYmbol.INFO current_phase",
                              "sYmbol.Browse.Enum"})
    EXPECT_EQ(Run(command), "") << command;
}

// In the running program the values are those gdb shows: at 0x10000120 of
// mixer(1, 2, 3) a is in r17 and c in r18, while b is only an entry value
// there, which main's call site gives (gdb: b=b@entry=2).
TEST_F(Gcc12Test, AnEntryValueShowsTheValueOfTheCallersCallSite) {
  Load("opt.elf");
  const std::vector<NmEntry> nm = Nm("opt.nm");
  const auto start = std::find_if(nm.begin(), nm.end(), [](const NmEntry& e) { return e.name == "_start"; });
  ASSERT_NE(start, nm.end());
  ASSERT_EQ(Run("Register.Set PC 0x" + [&] {
              char hex[16];
              std::snprintf(hex, sizeof hex, "%X", start->address);
              return std::string(hex);
            }()),
            "");
  ASSERT_EQ(Run("Break.Set P:0x10000120"), "");
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(EMU_RunState(), 0);
  ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x10000120u);
  ASSERT_EQ(Cmd("OPEN #1 " + Path("out.txt") + " /Create"), "");
  EXPECT_EQ(Cmd("Var.WRITE #1 %Decimal a \" \" b \" \" c"), "");
  ASSERT_EQ(Cmd("CLOSE #1"), "");
  EXPECT_EQ(Read("out.txt"), "1 2 3\n");
}

// Each stop of the running program that nios2-elf-gdb made (opt.stops):
// the arguments and locals gdb shows with a value have that value (entry
// values through the callers' call sites, parameter references of a clone
// through the call site's declared parameter), and those gdb shows as
// <optimized out> are not available.
TEST_F(Gcc12Test, EachStopShowsTheValuesGdbShows) {
  struct Stop {
    std::uint32_t pc = 0;
    std::vector<std::pair<std::string, std::string>> values;
  };
  std::vector<Stop> stops;
  for (const std::string& l : Lines(FixtureText("opt.stops"))) {
    if (l.rfind("stop ", 0) == 0) {
      stops.push_back(Stop{static_cast<std::uint32_t>(std::stoul(l.substr(5), nullptr, 16)), {}});
    } else if (!stops.empty() && l.find(' ') != std::string::npos) {
      const std::size_t space = l.find(' ');
      // Aggregates are left to the tests of the variable windows.
      if (l[space + 1] != '{') stops.back().values.emplace_back(l.substr(0, space), l.substr(space + 1));
    }
  }
  ASSERT_EQ(stops.size(), 8u);
  Load("opt.elf");
  const std::vector<NmEntry> nm = Nm("opt.nm");
  const auto start = std::find_if(nm.begin(), nm.end(), [](const NmEntry& e) { return e.name == "_start"; });
  ASSERT_NE(start, nm.end());
  auto hex = [](std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
    return std::string(text);
  };
  ASSERT_EQ(Run("Register.Set PC 0x" + hex(start->address)), "");
  for (const Stop& s : stops) ASSERT_EQ(Run("Break.Set P:0x" + hex(s.pc)), "");
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const Stop& s = stops[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(Run("Go"), "");
    for (int n = 0; n < 20000 && EMU_RunState() != 0; ++n) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], s.pc);
    for (const auto& [name, value] : s.values) {
      ASSERT_EQ(Cmd("OPEN #1 " + Path("out.txt") + " /Create"), "");
      const std::string result = Cmd("Var.WRITE #1 %Decimal " + name);
      ASSERT_EQ(Cmd("CLOSE #1"), "");
      if (value != "<optimized out>") {
        EXPECT_EQ(result, "") << name;
        EXPECT_EQ(Read("out.txt"), value + "\n") << name;
      } else if (result.empty()) {
        EXPECT_EQ(Read("out.txt"), "?\n") << name;
      } else {
        // A local of a clone whose place begins after the PC is not found
        // by its name there: no value either.
        EXPECT_EQ(result, "##sym_notcfnd") << name;
        EXPECT_EQ(Read("out.txt"), "") << name;
      }
    }
  }
}
