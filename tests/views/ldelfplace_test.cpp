// Placed loads of relocatable objects (Data.LOAD.Elf with "RELOC"): an i386
// object of the host's gcc (tests/symbols/fixtures/reloc, made by its
// regen.sh) placed by options must give the symbols and line rows of the
// same object linked by ld at those addresses; damaged relocation entries
// end the load with "#load_wrongitem".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "symbols/dwline.h"
#include "symbols/ldelfplace.h"
#include "symbols/ldelf.h"
#include "symbols/load.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/decoded_lines.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(LoadTest::Fixture(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint32_t Get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// A section header of a little-endian ELF file by name.
struct Section {
  std::size_t header = 0;
  std::uint32_t offset = 0, size = 0;
};
Section FindSection(const std::string& f, const std::string& name) {
  const std::uint32_t shoff = Get32(f, 32), count = Get16(f, 48), names = Get16(f, 50);
  const std::uint32_t namesOffset = Get32(f, shoff + names * 40 + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t h = shoff + i * 40;
    if (std::string(f.c_str() + namesOffset + Get32(f, h)) == name) return Section{h, Get32(f, h + 16), Get32(f, h + 20)};
  }
  ADD_FAILURE() << "no section " << name;
  return Section{};
}

const char* kPlaced =
    " /RELOC .text AT 0x10000000 /RELOC .data AFTER .text /RELOC .bss AT 0x10008000 /RELOC COMMON AFTER .bss";

class ElfPlacementTest : public LoadTest {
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
  std::string Load(const std::string& file, const std::string& options) {
    return Run("Data.LOAD.Elf " + file + options);
  }
  static const RangeRecord* SectionOf(const char* name) { return SYM_ResolveSectionPath(name); }
};

TEST_F(ElfPlacementTest, PlacedObjectGivesTheSymbolsAndLinesOfTheLinkedFile) {
  ASSERT_EQ(Load(Fixture("reloc/p.o"), kPlaced), "") << Message();
  EXPECT_EQ(Message(), "file '" + Fixture("reloc/p.o") + "' (ELF/DWARF3) loaded.");

  // The sections where the options put them.
  const auto data = static_cast<std::uint32_t>(std::stoul(FixtureBytes("reloc/p.data"), nullptr, 16));
  ASSERT_NE(SectionOf(".text"), nullptr);
  EXPECT_EQ(SectionOf(".text")->start, 0x10000000u);
  ASSERT_NE(SectionOf(".data"), nullptr);
  EXPECT_EQ(SectionOf(".data")->start, data);
  ASSERT_NE(SectionOf(".bss"), nullptr);
  EXPECT_EQ(SectionOf(".bss")->start, 0x10008000u);

  // Every symbol of the object at the address nm gives in the linked file;
  // the common symbol behind ".bss".
  std::istringstream nm(FixtureBytes("reloc/p.nm"));
  int checked = 0;
  for (std::string address, type, name; nm >> address >> type >> name;) {
    if (name[0] == '_') continue;  // made by the linker
    const SymbolRecord* r = SYM_ResolveSymbolPath(name.c_str());
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->start, std::stoul(address, nullptr, 16)) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 7);

  // Every statement row of the linked file's line table: the line
  // information came relocated from the temporary copy.
  const std::vector<linetest::Row> rows = linetest::DecodedRows(FixtureBytes("reloc/p.decoded"), true);
  ASSERT_FALSE(rows.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const linetest::Row& row = rows[i];
    const LineRecord* l = SYM_FindExactLineRecord(AddressValue{row.start, LOAD_Settings().programAccess});
    ASSERT_NE(l, nullptr) << row;
    // The source beside the object completes the records: a record ends
    // with its own line.
    EXPECT_EQ(l->lastLine, row.line) << row;
    EXPECT_EQ(l->end, i + 1 < rows.size() ? rows[i + 1].start - 1 : row.end) << row;
  }
  // The frame rows of ".debug_frame", relocated the same way, start at the
  // functions.
  std::vector<std::uint32_t> frames;
  for (const FrameRow* f : SYMLOAD_FrameRowsOf(SYM_ProgramAt(0))) frames.push_back(f->address);
  for (const std::uint32_t function : {0x10000000u, 0x1000000Au, 0x10000038u})
    EXPECT_NE(std::find(frames.begin(), frames.end(), function), frames.end()) << std::hex << function;
  for (const std::uint32_t a : frames) EXPECT_TRUE(a >= 0x10000000u && a <= 0x10000090u) << std::hex << a;
  // The function records of the entries cover their code.
  const SymbolRecord* add = SYM_FindSymbolAtAddress(AddressValue{0x10000010, LOAD_Settings().programAccess});
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(std::string(add->name, add->nameLength), "add");
}

TEST_F(ElfPlacementTest, SectionsArePlacedInOptionOrderOverSeveralPasses) {
  struct Case {
    const char* options;
    std::uint32_t text, data, bss;
  };
  const Case cases[] = {
      // A chain given backwards is resolved over several passes.
      {" /RELOC .bss AFTER .data /RELOC .data AFTER .text /RELOC .text AT 0x20000000", 0x20000000, 0x20000090,
       0x200000A4},
      // AFTER a section that no option places leaves the section where it is.
      {" /RELOC .data AFTER .text", 0, 0, 0},
      // The first option of a name decides.
      {" /RELOC .text AT 0x30000000 /RELOC .text AT 0x40000000 /RELOC .bss AT 0x30001000", 0x30000000, 0,
       0x30001000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Load(Fixture("reloc/p.o"), c.options), "") << Message();
    EXPECT_EQ(SectionOf(".text")->start, c.text);
    EXPECT_EQ(SectionOf(".data")->start, c.data);
    EXPECT_EQ(SectionOf(".bss")->start, c.bss);
    EXPECT_EQ(SectionOf(".text")->end, c.text + 0x8F);
  }
}

TEST_F(ElfPlacementTest, WithoutRelocationSectionsTheRecordsAreShiftedAfterTheLoad) {
  // The debugging relocations renamed: nothing relocates the DWARF
  // sections, so the unit's records are moved by ".text"'s offset after the
  // load (its functions and line rows at address 0 are dropped by the
  // readers), and the symbols of the symbol table, placed already, stay.
  std::string f = FixtureBytes("reloc/p.o");
  for (const char* name : {".rel.debug_info", ".rel.debug_line", ".rel.debug_frame"}) {
    const Section s = FindSection(f, name);
    const std::uint32_t namesOffset = Get32(f, Get32(f, 32) + Get16(f, 50) * 40 + 16);
    f[namesOffset + Get32(f, s.header) + 1] = 'X';  // ".Xel..."
  }
  Write("shift.o", f);
  ASSERT_EQ(Load(Path("shift.o"), kPlaced), "") << Message();
  const ModuleRecord* unit = nullptr;
  for (const ModuleRecord* m = SYM_ProgramAt(0)->modules.head; m; m = static_cast<const ModuleRecord*>(m->next))
    if (std::string(m->name, m->nameLength) == "p") unit = m;
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->start, 0x10000000u);
  EXPECT_EQ(unit->end, 0x1000008Fu);
  std::istringstream nm(FixtureBytes("reloc/p.nm"));
  int checked = 0;
  for (std::string address, type, name; nm >> address >> type >> name;) {
    if (name[0] == '_') continue;
    const SymbolRecord* r = SYM_ResolveSymbolPath(name.c_str());
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->start, std::stoul(address, nullptr, 16)) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 7);
}

TEST_F(ElfPlacementTest, DamagedRelocationEntriesEndTheLoad) {
  const std::string original = FixtureBytes("reloc/p.o");
  const Section info = FindSection(original, ".debug_info");
  const Section rel = FindSection(original, ".rel.debug_info");
  const std::uint32_t symbols = FindSection(original, ".symtab").size / 16;
  struct Case {
    const char* what;
    std::uint32_t offset, info;
  };
  const std::uint32_t sym = Get32(original, rel.offset + 4) >> 8;
  const Case cases[] = {
      {"an offset beyond the section", info.size, sym << 8 | 1},
      {"a word that runs past the section's end", info.size - 2, sym << 8 | 1},
      {"an unknown type", 0, sym << 8 | 5},
      {"a symbol beyond the symbol table", 0, symbols << 8 | 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string f = original;
    Put32(f, rel.offset, c.offset);
    Put32(f, rel.offset + 4, c.info);
    Write("bad.o", f);
    EXPECT_EQ(Load(Path("bad.o"), kPlaced), "#load_wrongitem");
  }
  // Type 0 changes nothing; a relocatable object of the cross tools carries
  // ".rela" debugging relocations with other types, which are refused.
  std::string f = original;
  Put32(f, rel.offset + 4, 0);
  Write("none.o", f);
  EXPECT_EQ(Load(Path("none.o"), kPlaced), "") << Message();
  EXPECT_EQ(Load(Fixture("elf/rel.o"), " /RELOC .text AT 0x10000000 /RELOC .data AFTER .text"), "#load_wrongitem");
}

// The relocation engine on its own: a section of five words relocated by
// one entry of each type against a symbol of a placed section (value 8,
// section at 0x100 placed at 0x1000) and an absolute symbol (0x77).
class ElfRelocationTest : public LoadTest {
 protected:
  void TearDown() override {
    ELF_EndPlacedLoad();
    if (file_) FILE_Close(file_);
    LOAD_CurrentJob().file = nullptr;
    ELF_ResetLoadSettings();
    LoadTest::TearDown();
  }
  // Relocates the words with the entries (12 bytes each when addends);
  // the relocated words, or the error key.
  std::string Relocate(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, bool addends,
                       std::vector<std::uint32_t>* words) {
    std::string f;
    for (std::uint32_t w : {0x10u, 0x20u, 0x30u, 0x40u, 0x50u}) f += std::string(4, '\0'), Put32(f, f.size() - 4, w);
    for (const auto& e : entries) {
      f += std::string(addends ? 12 : 8, '\0');
      Put32(f, f.size() - (addends ? 12 : 8), e.first);
      Put32(f, f.size() - (addends ? 8 : 4), e.second);
    }
    Write("r.bin", f);
    ELF_ResetPlacement();
    if (file_) FILE_Close(file_);
    file_ = FILE_Open(Path("r.bin").c_str(), kFileRead);
    LOAD_CurrentJob().file = file_;
    ELF_ResetLoadSettings();
    ElfLoadSettings& es = ELF_Settings();
    es.placements[0] = ElfPlacement{".text", false, "", 0x1000};
    es.placementCount = 1;
    RangeRecord text;
    text.name = ".text";
    text.nameLength = 5;
    text.start = 0x100;
    text.end = 0x1FF;
    try {
      ELF_BeginPlacedLoad(2, static_cast<std::uint32_t>(f.size()), false);
      ELF_NotePlacedSection(1, &text, true);
      ELF_PlaceSections(nullptr);
      ELF_SetRelocationEntrySize(addends ? 12 : 8);
      ELF_BeginPlacedSymbols(3);
      std::uint32_t v = 8;
      ELF_PlaceSymbol(1, 1, 4, &v);
      v = 0x77;
      ELF_PlaceSymbol(2, 0xFFF1, 0, &v);
      if (!DWARF_PrepareRelocatedSection(99, 0, 20, 20, static_cast<std::uint32_t>(f.size()) - 20)) return "none";
      std::uint8_t state = kElfStateRelocRead;
      while (state != 99) state = ELF_RelocationStep(state);
    } catch (const TrapJump&) {
      return std::string(WIN_MessageHelpKey());
    }
    EXPECT_EQ(text.start, 0x1000u);  // the range record moved
    BufferedFile* copy = LOAD_CurrentJob().file;
    EXPECT_NE(copy, file_);
    std::string bytes(20, '\0');
    EXPECT_EQ(FILE_Read(copy, bytes.data(), 20), 20);
    ELF_RestoreInputFile();
    EXPECT_EQ(LOAD_CurrentJob().file, file_);
    words->clear();
    for (std::size_t i = 0; i < 20; i += 4) words->push_back(Get32(bytes, i));
    return "";
  }
  BufferedFile* file_ = nullptr;
};

TEST_F(ElfRelocationTest, EachTypeAddsItsValue) {
  std::vector<std::uint32_t> w;
  ASSERT_EQ(Relocate({{0, 1u << 8 | 1}, {4, 1u << 8 | 2}, {8, 2u << 8 | 18}, {12, 1u << 8 | 23}, {16, 1u << 8 | 0}},
                     false, &w),
            "");
  // S = 8 + 0xF00; type 2 subtracts the section's start before placement.
  EXPECT_EQ(w, (std::vector<std::uint32_t>{0x10 + 0xF08, 0x20 + 0xF08 - 0x100, 0x30 + 0x77, 0x40 + 0xF08, 0x50}));
  // Entries with addends: type 0 only, and it changes nothing.
  ASSERT_EQ(Relocate({{0, 1u << 8 | 0}, {16, 2u << 8 | 0}}, true, &w), "");
  EXPECT_EQ(w, (std::vector<std::uint32_t>{0x10, 0x20, 0x30, 0x40, 0x50}));
  EXPECT_EQ(Relocate({{0, 1u << 8 | 1}}, true, &w), "#load_wrongitem");
  EXPECT_EQ(Relocate({{20, 0}}, true, &w), "#load_wrongitem");  // offset beyond the section
}

}  // namespace
