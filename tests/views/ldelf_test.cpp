// Data.LOAD.Elf on files of the NIOS II cross tools (tests/symbols/fixtures/
// elf, made by its regen.sh): contents, entry point, sections and symbols
// against the tools' own listings; the warnings of relocatable, foreign and
// big-endian files; options; and damaged files, which must end with their
// key and leave the database as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <fstream>
#include <sstream>

#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "core/cbf.h"
#include "core/par.h"
#include "emu/emurun.h"
#include "core/message.h"
#include "window/win.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"


namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture("elf/" + name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Pc() {
  EMU_ReadRegisters();
  return EMU_RegisterContext(kRegCurrent)[kRegWordPc];
}

struct NmLine {
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  bool sized = false;
  char type = 0;
  std::string name;
};
std::vector<NmLine> ReadNm() {
  std::vector<NmLine> out;
  std::istringstream in(FixtureBytes("t.nm"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    NmLine n;
    n.address = static_cast<std::uint32_t>(std::stoul(w[0], nullptr, 16));
    if (w.size() == 4) {
      n.sized = true;
      n.size = static_cast<std::uint32_t>(std::stoul(w[1], nullptr, 16));
    }
    n.type = w[w.size() - 2][0];
    n.name = w.back();
    out.push_back(n);
  }
  return out;
}

// The file sizes of the loadable segments.
std::uint64_t SegmentBytes() {
  std::istringstream in(FixtureBytes("t.segments"));
  std::uint64_t total = 0;
  for (std::string a, n; in >> a >> n;) total += std::stoul(n, nullptr, 16);
  return total;
}

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint32_t Get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8);
}


// A little-endian executable with one loadable segment of code bytes and
// symbols (function labels of 4 bytes each) in .text; no program headers
// when segment is false.
// An extra section of a generated file: its name, type, address, entry
// size and contents.
struct ExtraSection {
  std::string name;
  std::uint32_t type = 1;
  std::uint32_t address = 0;
  std::uint32_t entrySize = 0;
  std::string bytes;
};

std::string SyntheticElf(std::uint32_t symbols, bool segment, const std::vector<ExtraSection>& extra = {},
                         const std::vector<std::string>& names = {}) {
  const std::uint32_t base = 0x10000000, code = 256;
  std::string strtab(1, '\0');
  std::string symtab(16, '\0');
  for (std::uint32_t i = 0; i < symbols; ++i) {
    std::string e(16, '\0');
    Put32(e, 0, static_cast<std::uint32_t>(strtab.size()));
    Put32(e, 4, base + 4 * (i % (code / 4)) + 0x1000 * (i / (code / 4)));
    Put32(e, 8, 4);
    e[12] = 0x12;  // global function
    Put16(e, 14, 1);
    strtab += (i < names.size() ? names[i] : "f" + std::to_string(i)) + '\0';
    symtab += e;
  }
  std::string shstrtab = std::string("\0.text\0.symtab\0.strtab\0.shstrtab\0", 34);
  std::vector<std::uint32_t> extraNames;
  for (const ExtraSection& x : extra) {
    extraNames.push_back(static_cast<std::uint32_t>(shstrtab.size()));
    shstrtab += x.name + '\0';
  }
  std::string f(52, '\0');
  const std::uint32_t phoff = 52, textOff = phoff + 32;
  const std::uint32_t symOff = textOff + code, strOff = symOff + static_cast<std::uint32_t>(symtab.size());
  const std::uint32_t shsOff = strOff + static_cast<std::uint32_t>(strtab.size());
  std::uint32_t extraOff = shsOff + static_cast<std::uint32_t>(shstrtab.size());
  const std::uint32_t firstExtra = extraOff;
  for (const ExtraSection& x : extra) extraOff += static_cast<std::uint32_t>(x.bytes.size());
  const std::uint32_t shoff = (extraOff + 3) & ~3u;
  f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 1, f[6] = 1;
  Put16(f, 16, 2);
  Put16(f, 18, 113);
  Put32(f, 20, 1);
  Put32(f, 24, base);
  Put32(f, 28, segment ? phoff : 0);
  Put32(f, 32, shoff);
  Put16(f, 40, 52);
  Put16(f, 42, 32);
  Put16(f, 44, segment ? 1 : 0);
  Put16(f, 46, 40);
  Put16(f, 48, 5 + static_cast<std::uint32_t>(extra.size()));
  Put16(f, 50, 4);
  std::string ph(32, '\0');
  Put32(ph, 0, 1), Put32(ph, 4, textOff), Put32(ph, 8, base), Put32(ph, 12, base), Put32(ph, 16, code);
  Put32(ph, 20, code), Put32(ph, 24, 5);
  f += ph;
  for (std::uint32_t i = 0; i < code; ++i) f += static_cast<char>(i);
  f += symtab + strtab + shstrtab;
  for (const ExtraSection& x : extra) f += x.bytes;
  f.resize(shoff, '\0');
  const auto header = [&](std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::uint32_t address,
                          std::uint32_t offset, std::uint32_t size, std::uint32_t link) {
    std::string h(40, '\0');
    Put32(h, 0, name), Put32(h, 4, type), Put32(h, 8, flags), Put32(h, 12, address), Put32(h, 16, offset);
    Put32(h, 20, size), Put32(h, 24, link), Put32(h, 36, type == 2 ? 16 : 0);
    f += h;
  };
  header(0, 0, 0, 0, 0, 0, 0);
  header(1, 1, 6, base, textOff, code, 0);
  header(7, 2, 0, 0, symOff, static_cast<std::uint32_t>(symtab.size()), 3);
  header(15, 3, 0, 0, strOff, static_cast<std::uint32_t>(strtab.size()), 0);
  header(23, 3, 0, 0, shsOff, static_cast<std::uint32_t>(shstrtab.size()), 0);
  std::uint32_t at = firstExtra;
  for (std::size_t k = 0; k < extra.size(); ++k) {
    header(extraNames[k], extra[k].type, 0, extra[k].address, at, static_cast<std::uint32_t>(extra[k].bytes.size()), 0);
    Put32(f, f.size() - 4, extra[k].entrySize);
    at += static_cast<std::uint32_t>(extra[k].bytes.size());
  }
  return f;
}

class ElfLoadTest : public LoadTest {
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
  static const SymbolRecord* Symbol(const std::string& path) { return SYM_ResolveSymbolPath(path.c_str()); }
};

TEST_F(ElfLoadTest, LoadsContentsEntrySectionsAndSymbols) {
  ASSERT_EQ(Run("Register.Set PC 0x10000010"), "");
  // The symbol table alone: the DWARF entries would make functions and
  // variables of the same names.
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("elf/t.elf") + " /STABS"), "") << Message();
  EXPECT_EQ(Message(), "file '" + Fixture("elf/t.elf") + "' (ELF) loaded.");

  // The one segment: its file bytes at its physical address.
  const std::string file = FixtureBytes("t.elf");
  std::istringstream segments(FixtureBytes("t.segments"));
  std::string address, size;
  ASSERT_TRUE(segments >> address >> size);
  const auto a = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  const auto n = static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
  const std::uint32_t phoff = Get32(file, 28);
  const std::uint32_t offset = Get32(file, phoff + 4);
  const std::vector<std::uint8_t> expected(file.begin() + offset, file.begin() + offset + n);
  EXPECT_EQ(Memory(a, n), expected);
  EXPECT_EQ(Pc(), Get32(file, 24));

  // The symbols as nm lists them, with their sizes.
  int checked = 0;
  for (const NmLine& s : ReadNm()) {
    const SymbolRecord* r = Symbol(s.name);
    ASSERT_NE(r, nullptr) << s.name << " " << (SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "");
    EXPECT_EQ(r->start, s.address) << s.name;
    if (s.sized) {
      EXPECT_EQ(r->end - r->start + 1, s.size) << s.name;
    }
    EXPECT_EQ(r->kind, kSymKindLabel) << s.name;
    EXPECT_EQ(r->flags, s.type >= 'a' ? 66 : 65) << s.name;
    ++checked;
  }
  EXPECT_GT(checked, 0);
  // Sections as range records, the program reachable by its path.
  const RangeRecord* text = SYM_ResolveSectionPath("\\\\t\\.text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->start, 0x10000000u);
  EXPECT_EQ(text->loaderWords[0], 5u + 2u + 0x20u);
  EXPECT_NE(SYM_ResolveSectionPath(".sdata"), nullptr);
  EXPECT_EQ(SYM_ResolveSectionPath(".debug_info"), nullptr);  // not allocated
  const SymbolRecord* program = Symbol("\\\\t");
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->start, 0x10000000u);
  EXPECT_EQ(SYM_LoadedBytes(), n);
  // Every code address lies in the symbol of the function addr2line names.
  std::istringstream lines(FixtureBytes("t.lines"));
  int addresses = 0;
  for (std::string at, function; lines >> at >> function; ++addresses) {
    const SymbolRecord* f = SYM_FindNearestSymbol(AddressValue{static_cast<std::uint32_t>(std::stoul(at, nullptr, 16)),
                                                               0x11100000u});
    ASSERT_NE(f, nullptr) << at;
    EXPECT_EQ(std::string(f->name, f->nameLength), function) << at;
  }
  EXPECT_GT(addresses, 0);
}

TEST_F(ElfLoadTest, ProgramsStayOrGoWithNoClear) {
  const std::string t = Fixture("elf/t.elf");
  ASSERT_EQ(Run("Data.LOAD.Elf " + t + " /NAME first"), "");
  // The segment's map entry and its written bytes are the same bytes; the
  // second program's bytes overlap the first's.
  EXPECT_EQ(Message(), "file '" + t + "' (ELF/DWARF3) loaded.");
  ASSERT_EQ(Run("Data.LOAD.Elf " + t + " 0x80 /NoClear /NAME second"), "");
  EXPECT_EQ(Message(), "file '" + t + "' (ELF/DWARF3) loaded with warnings.");
  // main is the function of the module of t.c.
  const SymbolRecord* a = Symbol("\\\\first\\t\\main");
  const SymbolRecord* b = Symbol("\\\\second\\t\\main");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->start, a->start + 0x80);  // the load offset moves the symbols
  ASSERT_EQ(Run("Data.LOAD.Elf " + t + " /NAME third"), "");
  EXPECT_EQ(Symbol("\\\\first"), nullptr);
  EXPECT_NE(Symbol("\\\\third\\t\\main"), nullptr);
}

TEST_F(ElfLoadTest, WarningsAndRefusedFiles) {
  struct Case {
    const char* command;
    const char* result;   // the command's error key, "" when it completes
    const char* message;  // the message shown at the end
  };
  const std::string dir = Fixture("elf/");
  const Case cases[] = {
      {"Data.LOAD.Elf %srel.o", "", "rel.o' (ELF/DWARF3) loaded with warnings."},
      // Placed: its ".rela" debugging relocations are refused.
      {"Data.LOAD.Elf %srel.o /RELOC .text AT 0x10000000", "#load_wrongitem", nullptr},
      {"Data.LOAD.Elf %srel.o /RELOC .text AT 0x10000000 /NOSYMBOL", "", "rel.o' (ELF/DWARF) loaded."},
      {"Data.LOAD.Elf %sbig.elf", "", "big.elf' (ELF) loaded with warnings."},
      {"Data.LOAD.Elf %shost64.o", "#load_wrongitem", nullptr},
      {"Data.LOAD %st.elf", "", "t.elf' (ELF/DWARF3) loaded."},  // chosen by its first byte
      {"Data.LOAD.Elf %st.elf /GHS /PUZZLED /IAR /ALTBITFIELDS /NOCODE", "", "t.elf' (ELF/DWARF3) loaded."},
  };
  for (const Case& c : cases) {
    char line[512];
    std::snprintf(line, sizeof line, c.command, dir.c_str());
    EXPECT_EQ(Run(line), c.result) << line;
    if (c.message) {
      EXPECT_EQ(Message(), "file '" + dir + c.message) << line;
    }
  }
}

TEST_F(ElfLoadTest, OptionsSetTheirSettings) {
  struct Case {
    const char* options;
    bool (*check)(const ElfLoadSettings&);
  };
  const Case cases[] = {
      {"/NGT /GT", [](const ElfLoadSettings& s) { return s.globalTypes == 1; }},
      {"/PACK /FASTPACK", [](const ElfLoadSettings& s) { return s.packing == 2; }},
      {"/GNUCPP", [](const ElfLoadSettings& s) { return s.cpp && s.gnu; }},
      {"/CFRONT", [](const ElfLoadSettings& s) { return s.cfront && s.cpp; }},
      {"/GHILLS", [](const ElfLoadSettings& s) { return s.compiler == 2; }},
      {"/AnySym", [](const ElfLoadSettings& s) { return s.anySymbol && s.keepZero; }},
      {"/ZS", [](const ElfLoadSettings& s) { return s.keepZero && !s.anySymbol; }},
      {"/MISC 0x400", [](const ElfLoadSettings& s) { return s.misc == 0x400; }},
      {"/RELOC .text AT 0x1000 /RELOC .data AFTER .text",
       [](const ElfLoadSettings& s) {
         return s.placementCount == 2 && s.placements[0].section == ".text" && !s.placements[0].after &&
                s.placements[0].address == 0x1000 && s.placements[1].after && s.placements[1].otherSection == ".text";
       }},
      {"", [](const ElfLoadSettings& s) { return s.globalTypes == 2 && s.placementCount == 0 && !s.fpu; }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("elf/t.elf") + " /NOCODE " + c.options), "") << c.options;
    EXPECT_TRUE(c.check(ELF_Settings())) << c.options;
  }
  // The demangling styles: the options choose them where no unit names its
  // compiler (the units of d4.elf are of a version that is not read); a
  // GNU compiler of version 3 or later chooses the names of the Itanium
  // C++ ABI whatever the options say.
  struct Style {
    const char* options;
    std::uint32_t style;
  };
  for (const Style& s : {Style{"/GCC3 /GNU", 0x4000}, Style{"/GNU /WRS", 48}, Style{"/GNU", 112},
                         Style{"/GHS", 3}, Style{"", 1}}) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("dwarf/d4.elf") + " /NOCODE " + s.options), "");
    EXPECT_EQ(ELF_DemanglingStyleOfLoad(), s.style) << s.options;
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("elf/t.elf") + " /NOCODE " + s.options), "");
    EXPECT_EQ(ELF_DemanglingStyleOfLoad(), 0x4000u) << s.options;
  }
}

TEST_F(ElfLoadTest, DamagedFilesEndWithTheirKey) {
  const std::string good = FixtureBytes("t.elf");
  const std::uint32_t phoff = Get32(good, 28), shoff = Get32(good, 32);
  const std::uint32_t shnum = Get16(good, 48), shstrndx = Get16(good, 50);
  // The section headers of the symbol and string tables.
  std::uint32_t symtabHeader = 0, strtabHeader = 0;
  const std::uint32_t names = Get32(good, shoff + shstrndx * 40 + 16);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::uint32_t h = shoff + i * 40;
    const std::string name = good.c_str() + names + Get32(good, h);
    if (name == ".symtab") symtabHeader = h;
    if (name == ".strtab") strtabHeader = h;
  }
  ASSERT_NE(symtabHeader, 0u);
  ASSERT_NE(strtabHeader, 0u);
  const std::uint32_t symtab = Get32(good, symtabHeader + 16);
  const std::uint32_t strtab = Get32(good, strtabHeader + 16);
  std::uint32_t mainSymbol = 0;
  for (std::uint32_t e = symtab; e < symtab + Get32(good, symtabHeader + 20); e += 16)
    if (std::string(good.c_str() + strtab + Get32(good, e)) == "main") mainSymbol = e;
  ASSERT_NE(mainSymbol, 0u);

  struct Case {
    std::string what;
    std::string bytes;
    const char* key;  // "" when the file still loads
  };
  std::vector<Case> cases;
  const auto mutate = [&](const std::string& what, auto change, const char* key) {
    std::string b = good;
    change(b);
    cases.push_back({what, b, key});
  };
  for (const std::uint32_t cut : {0u, 4u, 51u, 52u, phoff + 16, shoff, shoff + 40 * shstrndx + 20,
                                  static_cast<std::uint32_t>(good.size()) - 1})
    cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut), "#load_wrongitem"});
  mutate("class 2", [](std::string& b) { b[4] = 2; }, "#load_wrongitem");
  mutate("no ELF", [](std::string& b) { b[2] = 'X'; }, "#load_wrongitem");
  mutate("version 2", [](std::string& b) { Put32(b, 20, 2); }, "#load_wrongitem");
  mutate("first byte", [](std::string& b) { b[0] = 0; }, "");
  for (const std::uint32_t v : {0u, 1u, 0xFFFFu}) {
    const std::string n = std::to_string(v);
    mutate("phentsize " + n, [v](std::string& b) { Put16(b, 42, v); }, "#load_wrongitem");
    mutate("phnum " + n, [v](std::string& b) { Put16(b, 44, v); }, v == 0 ? "" : v == 1 ? "" : "#load_wrongitem");
    mutate("shentsize " + n, [v](std::string& b) { Put16(b, 46, v); }, "#load_wrongitem");
    mutate("shnum " + n, [v](std::string& b) { Put16(b, 48, v); }, "#load_wrongitem");
    mutate("shnum and shstrndx " + n, [v](std::string& b) { Put16(b, 48, v), Put16(b, 50, 0); },
           v < 2 ? "" : "#load_wrongitem");
    mutate("shstrndx " + n, [v](std::string& b) { Put16(b, 50, v); }, v == 0 ? "" : "#load_wrongitem");
  }
  for (const std::uint32_t v : {0u, 1u, 0xFFFFFFFFu}) {
    const std::string n = std::to_string(v);
    mutate("phoff " + n, [v](std::string& b) { Put32(b, 28, v); }, v < 2 ? "" : "#load_wrongitem");
    mutate("shoff " + n, [v](std::string& b) { Put32(b, 32, v); }, "#load_wrongitem");
    mutate("symtab size " + n, [&, v](std::string& b) { Put32(b, symtabHeader + 20, v); },
           v == 0 ? "" : v == 1 ? "" : "#load_wrongitem");
    mutate("strtab size " + n, [&, v](std::string& b) { Put32(b, strtabHeader + 20, v); }, "#load_wrongitem");
    mutate("strtab offset " + n, [&, v](std::string& b) { Put32(b, strtabHeader + 16, v); },
           v == 0 || v == 1 ? "" : "#load_wrongitem");
    mutate("segment offset " + n, [&, v](std::string& b) { Put32(b, phoff + 4, v); },
           v == 0xFFFFFFFFu ? "#load_wrongitem" : "");
  }
  mutate("symbol name offset", [&](std::string& b) { Put32(b, mainSymbol, 0x7FFFFFFF); }, "#load_wrongitem");
  mutate("symbol section index", [&](std::string& b) { Put16(b, mainSymbol + 14, 0x1000); }, "#load_wrongitem");
  mutate("section name offset", [&](std::string& b) { Put32(b, shoff + 40, 0x7FFFFFFF); }, "#load_wrongitem");
  mutate("strtab without NUL",
         [&](std::string& b) {
           const std::uint32_t o = Get32(b, strtabHeader + 16), s = Get32(b, strtabHeader + 20);
           for (std::uint32_t i = 0; i < s; ++i) b[o + i] = 'x';
         },
         "#load_wrongitem");
  mutate("name table type", [&](std::string& b) { Put32(b, shoff + shstrndx * 40 + 4, 2); }, "#load_wrongitem");

  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("elf/t.elf") + " /NAME kept"), "");
  for (const Case& c : cases) {
    Write("bad.elf", c.bytes);
    const std::string result = Cmd("Data.LOAD.Elf @bad.elf /NoClear /NAME bad");
    EXPECT_EQ(result, c.key) << c.what << ": " << Message();
    EXPECT_EQ(LOAD_DataJob().file, nullptr) << c.what;
    // The failed load took only its own program with it.
    EXPECT_NE(SYM_ResolveSymbolPath("\\\\kept\\t\\main"), nullptr) << c.what;
    if (*c.key) {
      EXPECT_EQ(SYM_ResolveSymbolPath("\\\\bad"), nullptr) << c.what;
    }
    if (!*c.key && SYM_ProgramCount() > 1) SYMLOAD_DeleteProgram(SYM_ProgramAt(SYM_ProgramCount() - 1));
  }
}

TEST_F(ElfLoadTest, LongNamesBecomeSerialNumbers) {
  std::string file = FixtureBytes("t.elf");
  // Make the string table end in a name of 5000 characters and point the
  // symbol "counter" at it.
  const std::uint32_t shoff = Get32(file, 32), shnum = Get16(file, 48), shstrndx = Get16(file, 50);
  const std::uint32_t names = Get32(file, shoff + shstrndx * 40 + 16);
  std::uint32_t symtabHeader = 0, strtabHeader = 0;
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::string name = file.c_str() + names + Get32(file, shoff + i * 40);
    if (name == ".symtab") symtabHeader = shoff + i * 40;
    if (name == ".strtab") strtabHeader = shoff + i * 40;
  }
  const std::uint32_t symtab = Get32(file, symtabHeader + 16), count = Get32(file, symtabHeader + 20) / 16;
  const std::uint32_t strtab = Get32(file, strtabHeader + 16);
  const std::uint32_t newStrtab = static_cast<std::uint32_t>(file.size());
  const std::uint32_t oldSize = Get32(file, strtabHeader + 20);
  file += file.substr(strtab, oldSize) + std::string(5000, 'n') + '\0';
  Put32(file, strtabHeader + 16, newStrtab);
  Put32(file, strtabHeader + 20, oldSize + 5001);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t e = symtab + 16 * i;
    if (std::string(file.c_str() + newStrtab + Get32(file, e)) == "counter") Put32(file, e, oldSize);
  }
  Write("long.elf", file);
  ASSERT_EQ(Cmd("Data.LOAD.Elf @long.elf /NOCODE /STABS"), "") << Message();
  EXPECT_EQ(Symbol("counter"), nullptr);
  const SymbolRecord* r = Symbol("@1");
  ASSERT_NE(r, nullptr);
  std::uint32_t counter = 0;
  for (const NmLine& n : ReadNm())
    if (n.name == "counter") counter = n.address;
  EXPECT_EQ(r->start, counter);
}

TEST_F(ElfLoadTest, ZeroAndCrcSymbolsNeedTheirOptions) {
  std::string file = FixtureBytes("t.elf");
  const std::uint32_t shoff = Get32(file, 32), shnum = Get16(file, 48), shstrndx = Get16(file, 50);
  const std::uint32_t names = Get32(file, shoff + shstrndx * 40 + 16);
  std::uint32_t symtabHeader = 0, strtabHeader = 0;
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::string name = file.c_str() + names + Get32(file, shoff + i * 40);
    if (name == ".symtab") symtabHeader = shoff + i * 40;
    if (name == ".strtab") strtabHeader = shoff + i * 40;
  }
  const std::uint32_t symtab = Get32(file, symtabHeader + 16), count = Get32(file, symtabHeader + 20) / 16;
  const std::uint32_t strtab = Get32(file, strtabHeader + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t e = symtab + 16 * i;
    const std::string name = file.c_str() + strtab + Get32(file, e);
    if (name == "hidden") Put32(file, e + 4, 0);  // value 0
    if (name == "_edata") {                       // "__crc_" and type 0: rename in place
      std::memcpy(&file[strtab + Get32(file, e)], "__crc_", 6);
      file[e + 12] = 0x10;
    }
  }
  Write("z.elf", file);
  struct Case {
    const char* options;
    bool zero, crc;
  };
  for (const Case& c : {Case{"", false, false}, Case{"/ZEROSYM", true, false}, Case{"/ANYSYM", true, true}}) {
    ASSERT_EQ(Cmd(std::string("Data.LOAD.Elf @z.elf /NOCODE /STABS ") + c.options), "");
    EXPECT_EQ(Symbol("hidden") != nullptr, c.zero) << c.options;
    EXPECT_EQ(Symbol("__crc_") != nullptr, c.crc) << c.options;
  }
}

TEST_F(ElfLoadTest, ExpressionsAndScriptFunctionsTakeSymbolNames) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("elf/t.elf") + " /STABS"), "") << Message();
  std::map<std::string, NmLine> nm;
  for (const NmLine& n : ReadNm()) nm[n.name] = n;
  const auto value = [](const std::string& e) -> std::uint64_t {
    EXPECT_NE(CBF_EvaluateAddressText(e.c_str(), 0x7FFF), 0) << e;
    return PAR_Result().I();
  };
  struct Case {
    std::string expression;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"ADDRESS.OFFSET(main)", nm["main"].address},
      {"ADDRESS.OFFSET(add)+4", nm["add"].address + 4},
      {"ADDRESS.OFFSET(Y.END(add))", nm["add"].address + nm["add"].size - 1},
      {"Y.SIZEOF(table)", nm["table"].size},
      {"Y.SIZEOF(_start)", 1},  // a label without size
      {"Y.EXIST(counter)", 1},
      {"Y.EXIST(nosuch)", 0},
      {"Y.TYPE(main)", 1},
      {"Y.TYPE(nosuch)", 0},
      {"Y.TYPE(\\\\t)", 4},
      {"ADDRESS.OFFSET(Y.SECADDRESS(.data))", nm["table"].address},
      {"ADDRESS.OFFSET(Y.SECEND(.sdata))", nm["hidden"].address + 3},
      {"ADDRESS.OFFSET(\\\\t\\Global\\counter)", nm["counter"].address},
      {"Y.LOADEDBYTES()", SegmentBytes()},
  };
  for (const Case& c : cases) EXPECT_EQ(value(c.expression), c.expected) << c.expression;
  // Ranges.
  ASSERT_NE(CBF_EvaluateAddressText("Y.RANGE(main)", 0x7FFF), 0);
  EXPECT_EQ(PAR_Result().Count(), 2);
  EXPECT_EQ(PAR_Result().AdrElem(0).offset, nm["main"].address);
  EXPECT_EQ(PAR_Result().AdrElem(1).offset, nm["main"].address + nm["main"].size - 1);
  ASSERT_NE(CBF_EvaluateAddressText("Y.SECRANGE(.text)", 0x7FFF), 0);
  EXPECT_EQ(PAR_Result().AdrElem(0).offset, 0x10000000u);
  // Failures carry their keys.
  for (const char* bad : {"nosuch+1", "Y.RANGE(nosuch)", "Y.SECRANGE(.nosuch)"}) {
    WIN_ClearMessageLine();
    EXPECT_EQ(CBF_EvaluateAddressText(bad, 0x7FFF), 0) << bad;
    EXPECT_EQ(Message().empty(), false) << bad;
  }
  EXPECT_EQ(Run("Data.dump nosuch"), "##sym_notfnd");
  // Commands take the names: a breakpoint on add, a run to it.
  ASSERT_EQ(Run("Data.dump main"), "");
  ASSERT_EQ(Run("Register.Set PC main"), "");
  EXPECT_EQ(Pc(), nm["main"].address);
  ASSERT_EQ(Run("Break.Set add"), "");
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  EXPECT_EQ(Pc(), nm["add"].address);
}

TEST_F(ElfLoadTest, SlicedLoadsResumeWithTheNextEntry) {
  // The tests' clock moves on with every look: a table of this size takes
  // many slices of the load.
  const std::uint32_t n = 30000;
  Write("many.elf", SyntheticElf(n, true));
  ASSERT_EQ(Cmd("Data.LOAD.Elf @many.elf"), "") << Message();
  EXPECT_EQ(SYM_Indexes().address.entries.size(), n);
  for (const std::uint32_t i : {0u, 1u, 9u, 10u, 11u, n / 2, n - 1}) {
    const SymbolRecord* r = Symbol("f" + std::to_string(i));
    ASSERT_NE(r, nullptr) << i;
    EXPECT_EQ(r->start, 0x10000000u + 4 * (i % 64) + 0x1000 * (i / 64)) << i;
  }
  std::vector<std::uint8_t> code(256);
  for (std::uint32_t i = 0; i < 256; ++i) code[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Memory(0x10000000, 256), code);
}

TEST_F(ElfLoadTest, ContentsBySegmentOrSectionAndTheOptionsThatSkipThem) {
  struct Case {
    const char* options;
    bool segment;     // the file has its program header
    bool contents;    // the bytes reach memory
    bool symbols;     // the symbols are entered
  };
  const Case cases[] = {
      {"", true, true, true},
      {"/CODESEC", true, true, true},
      {"", false, false, true},         // no program headers: nothing loaded by segment
      {"/CODESEC", false, true, true},  // but by section
      {"/NOCODE", true, false, true},
      {"/CODESEC /NOCODE", true, false, true},
      {"/NOSYMBOL", true, true, false},
      {"/LOGLOAD", true, true, true},
  };
  for (const Case& c : cases) {
    SYM_Init();
    ASSERT_EQ(Run("Data.Set 0x10000000--0x100000FF %Long 0"), "");
    Write("s.elf", SyntheticElf(100, c.segment));
    ASSERT_EQ(Cmd(std::string("Data.LOAD.Elf @s.elf ") + c.options), "") << c.options << ": " << Message();
    EXPECT_EQ(Memory(0x10000010, 1)[0], c.contents ? 0x10 : 0) << c.options << " " << c.segment;
    EXPECT_EQ(Symbol("f5") != nullptr, c.symbols) << c.options << " " << c.segment;
  }
}

TEST_F(ElfLoadTest, DebuggingSectionsAreCheckedAsTheyAreRecorded) {
  struct Case {
    const char* what;
    ExtraSection section;
    const char* result;
    bool warned;
  };
  const std::string abbreviations("\x01\x11\x01\x03\x08\x00\x00\x00\x00", 9);
  const Case cases[] = {
      {"debugging section at an address", {".vdebug", 1, 0x1000, 0, "x"}, "", true},
      {"debugging section at 0", {".mdebug", 1, 0, 0, "x"}, "", false},
      {"string table at an address", {".vdbstrtab", 3, 0x10, 0, "x"}, "", true},
      {"combined abbreviations and entries", {".debuginfo", 1, 0, 0, abbreviations + "entries"}, "", false},
      {"combined section cut in its abbreviations", {".debuginfo", 1, 0, 0, "\x01\x11\x01\x03"}, "#load_wrongitem",
       false},
      {"combined section of an endless number", {".debuginfo", 1, 0, 0, "\x81\x81\x81"}, "#load_wrongitem", false},
      {"overlay table without entry size", {".ovl.debug_overlay", 0x70000004, 0, 0, "12345678"}, "#load_wrongitem",
       false},
      {"overlay table of entry size 4", {".ovl.debug_overlay", 0x70000004, 0, 4, "12345678"}, "#load_wrongitem",
       false},
      // The entry names no section: warned about and skipped.
      {"overlay table", {".ovl.debug_overlay", 0x70000004, 0, 8, "12345678"}, "", true},
      {"relocations", {".rel.debug_info", 9, 0, 8, "12345678"}, "", false},
  };
  for (const Case& c : cases) {
    Write("d.elf", SyntheticElf(10, true, {c.section}));
    EXPECT_EQ(Cmd("Data.LOAD.Elf @d.elf"), c.result) << c.what;
    if (!*c.result) {
      EXPECT_EQ(Message().find("with warnings") != std::string::npos, c.warned) << c.what << ": " << Message();
    }
  }
}

// Every symbol of the tools' table shows its name in the label column of
// Data.ListAsm at its address.
TEST_F(ElfLoadTest, LabelsShowInTheListingAtTheirAddresses) {
  StartDebugger();
  Up();
  ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("elf/t.elf")), "") << Message();
  int shown = 0;
  for (const NmLine& n : ReadNm()) {
    if (n.type != 'T' && n.type != 't') continue;
    char command[48];
    std::snprintf(command, sizeof command, "Data.ListAsm 0x%X", n.address);
    ASSERT_EQ(Run(command), "") << Message();
    WindowRecord* w = WIN_At(0);
    ASSERT_TRUE(w);
    WIN_DrawAll(1);
    std::string row;
    for (int i = 0; i < w->contentWidth; ++i) row += static_cast<char>(w->Body()[i] & 0xFF);
    std::istringstream words(row);
    bool found = false;
    for (std::string word; words >> word;) found = found || word == n.name || word == n.name + ":";
    EXPECT_TRUE(found) << n.name << ": " << row;
    ++shown;
  }
  EXPECT_GE(shown, 3);
}

TEST_F(ElfLoadTest, CompilerNamesAreCleanedWithGhs) {
  const std::vector<std::string> names = {"_.hidden", "abc.", "name.5d", ".dot.", "plain"};
  Write("g.elf", SyntheticElf(static_cast<std::uint32_t>(names.size()), true, {}, names));
  struct Case {
    const char* options;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"", {"_.hidden", "abc.", "name.5d", ".dot.", "plain"}, {"abc", "name"}},
      {"/GHS", {"abc", "name", "plain"}, {"_.hidden", "abc.", "name.5d", ".dot."}},
      {"/GHILLS", {"abc", "name", "plain"}, {"_.hidden", "abc.", "name.5d", ".dot."}},
      {"/GHS /ANYSYM", {"_.hidden", "abc", "name", "plain"}, {".dot."}},
  };
  for (const Case& c : cases) {
    SYM_Init();
    ASSERT_EQ(Cmd(std::string("Data.LOAD.Elf @g.elf /NOCODE ") + c.options), "") << c.options;
    for (const std::string& n : c.present) EXPECT_NE(Symbol(n), nullptr) << c.options << " " << n;
    for (const std::string& n : c.absent) EXPECT_EQ(Symbol(n), nullptr) << c.options << " " << n;
  }
}

}  // namespace
