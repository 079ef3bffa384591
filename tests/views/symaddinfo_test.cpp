// The hand-filled tables of the symbol database: AddInfo chains and
// patterns, overlay ids and page texts, autoload ranges that load their
// program on the first lookup; and an ELF file with overlaying code
// sections and ".debug_overlay" whose tables go to "OvlDebugPages.txt".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/host/file.h"
#include "symbols/load.h"
#include "symbols/symaddinfo.h"
#include "symbols/symbuild.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tests/support/load_fixture.h"

namespace {

class SymTablesTest : public LoadTest {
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
};

TEST_F(SymTablesTest, AddInfoEntriesOfOneNameAndAttachmentAreChained) {
  AddInfoEntry* a = SYM_AppendAddInfo(kAddInfoAttachType | 3, "point", "b");
  AddInfoEntry* b = SYM_AppendAddInfo(kAddInfoAttachType | 3, "point", "a");
  AddInfoEntry* c = SYM_AppendAddInfo(kAddInfoAttachSymbol | 3, "point", "c");
  AddInfoEntry* d = SYM_AppendAddInfo(kAddInfoAttachType | 1, "a?c", nullptr);
  ASSERT_TRUE(a && b && c && d);
  SYM_RebuildAddInfoIndex();
  // Sorted by name, kind word, text: a? c, point/a, point/b, point (symbol).
  const std::vector<AddInfoEntry*>& ix = SYM_AddInfoIndex();
  ASSERT_EQ(ix.size(), 4u);
  EXPECT_EQ(ix[0], d);
  EXPECT_EQ(ix[1], b);
  EXPECT_EQ(ix[2], a);
  EXPECT_EQ(ix[3], c);
  EXPECT_EQ(b->chain, a);
  EXPECT_EQ(a->chain, nullptr);  // the next one has another attachment
  EXPECT_EQ(SYM_FindAddInfo("point", kAddInfoAttachSymbol), c);
  EXPECT_EQ(SYM_FindAddInfo("point", kAddInfoAttachType), b);
  // "?" in the middle of three characters.
  EXPECT_EQ(d->patternFlag, 1u);
  EXPECT_EQ(d->patternPosition, 1u);
  EXPECT_EQ(d->patternTail, 1u);
  // Deleted entries leave the index at the next rebuild.
  SYM_DeleteAddInfo("point");
  SYM_RebuildAddInfoIndex();
  EXPECT_EQ(SYM_AddInfoIndex().size(), 1u);
  // Scaling records are chained by start.
  SYM_NewScaling(1, AddressValue{0x300, 0}, 0x3FF);
  SYM_NewScaling(1, AddressValue{0x100, 0}, 0x1FF);
  SYM_RebuildAddInfoIndex();
  ASSERT_NE(SYM_FirstScaling(), nullptr);
  EXPECT_EQ(SYM_FirstScaling()->start, 0x100u);
  ASSERT_NE(SYM_FirstScaling()->next, nullptr);
  EXPECT_EQ(SYM_FirstScaling()->next->start, 0x300u);
  SYM_ResetAddInfo();
  EXPECT_TRUE(SYM_AddInfoIndex().empty());
  EXPECT_EQ(SYM_FirstScaling(), nullptr);
}

TEST_F(SymTablesTest, OverlayIdsAndPageTexts) {
  OverlaySection t;
  t.name = "ovl_a";
  t.start = 0x1000, t.end = 0x1FFF, t.id = 5;
  EXPECT_EQ(SYM_DefineOverlaySection(t, 10), 5u);
  t.name = "ovl_b";
  EXPECT_EQ(SYM_DefineOverlaySection(t, 10), 10u);  // 5 is taken: the lowest free from 10
  t.name = "ovl_c";
  EXPECT_EQ(SYM_DefineOverlaySection(t, 10), 11u);
  t.name = "ovl_a";
  t.id = 7;
  EXPECT_EQ(SYM_DefineOverlaySection(t, 10), 5u);  // a known name keeps its id
  EXPECT_EQ(SYM_IsOverlaySection("ovl_b"), 1);
  EXPECT_EQ(SYM_IsOverlaySection("ovl_x"), 0);
  OverlaySection p;
  p.name = "ovl_c";
  p.id = 11;
  p.start = 0xFFFFFFFFu;  // the range stays
  EXPECT_NE(SYM_AddOverlaySection(p, "page one"), nullptr);
  EXPECT_EQ(SYM_AddOverlaySection(p, "page one"), nullptr);  // already there
  SYM_SortOverlays();
  const std::vector<OverlaySection*>& s = SYM_OverlaySections();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]->id, 5u);
  EXPECT_EQ(s[2]->name, "ovl_c");
  EXPECT_EQ(s[2]->start, 0x1000u);
  EXPECT_EQ(s[2]->pageTexts, std::vector<std::string>{"page one"});
  SYMLOAD_ResetDatabase();
  EXPECT_TRUE(SYM_OverlaySections().empty());
}

TEST_F(SymTablesTest, AnAutoloadRangeLoadsItsProgramOnTheFirstLookupOnce) {
  AutoLoadEntry t;
  t.start = 0x10000000;
  t.end = 0x1000FFFF;
  t.access = LOAD_Settings().programAccess;
  const std::string command = "Data.LOAD.Elf " + Fixture("elf/t.elf") + " /NoClear /NOCODE";
  ASSERT_NE(SYM_AppendAutoLoadEntry(t, command.c_str(), "t", nullptr), nullptr);
  SYM_RebuildAutoLoadIndex();
  EXPECT_EQ(SYM_ProgramCount(), 0);
  // Outside the range nothing loads.
  EXPECT_EQ(SYM_FindLineRecord(AddressValue{0x20000000, t.access}), nullptr);
  EXPECT_EQ(SYM_ProgramCount(), 0);
  const LineRecord* l = SYM_FindLineRecord(AddressValue{0x10000020, t.access});
  EXPECT_EQ(SYM_ProgramCount(), 1);
  EXPECT_NE(l, nullptr);
  EXPECT_EQ(SYM_AutoLoadIndex().front()->loaded, 1u);
  EXPECT_EQ(SYM_AutoLoadAt(AddressValue{0x10000020, t.access}), 0);
  SYM_FindLineRecord(AddressValue{0x10000024, t.access});
  EXPECT_EQ(SYM_ProgramCount(), 1);
  // With the program gone the range loads again.
  SYMLOAD_DeleteProgram(SYM_ProgramAt(0));
  SYM_RefreshAutoLoadFlags();
  EXPECT_EQ(SYM_AutoLoadIndex().front()->loaded, 0u);
  EXPECT_EQ(SYM_AutoLoadAt(AddressValue{0x10000020, t.access}), 1);
  EXPECT_EQ(SYM_ProgramCount(), 1);
}

// ---- Overlays of the ELF loader ---------------------------------------------------------------------

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

struct Sec {
  std::string name;
  std::uint32_t type, flags, address, entrySize;
  std::string bytes;
};

// A little-endian executable of the sections (index 0 added), with one
// loadable program header per (section index, physical address) and the
// section-name table last.
std::string Elf(std::vector<Sec> sections, const std::vector<std::pair<int, std::uint32_t>>& segments) {
  sections.insert(sections.begin(), Sec{"", 0, 0, 0, 0, ""});
  std::string names(1, '\0');
  std::vector<std::uint32_t> nameAt;
  for (const Sec& s : sections) {
    nameAt.push_back(s.name.empty() ? 0 : static_cast<std::uint32_t>(names.size()));
    if (!s.name.empty()) names += s.name + '\0';
  }
  nameAt.push_back(static_cast<std::uint32_t>(names.size()));
  names += std::string(".shstrtab") + '\0';
  sections.push_back(Sec{".shstrtab", 3, 0, 0, 0, names});
  const std::uint32_t phoff = 52, dataAt = phoff + 32 * static_cast<std::uint32_t>(segments.size());
  std::string f(dataAt, '\0');
  std::vector<std::uint32_t> offsets;
  for (const Sec& s : sections) {
    offsets.push_back(static_cast<std::uint32_t>(f.size()));
    f += s.bytes;
    f.resize((f.size() + 3) & ~std::size_t{3}, '\0');
  }
  const std::uint32_t shoff = static_cast<std::uint32_t>(f.size());
  f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 1, f[6] = 1;
  Put16(f, 16, 2), Put16(f, 18, 113), Put32(f, 20, 1), Put32(f, 24, 0x10000000), Put32(f, 28, phoff);
  Put32(f, 32, shoff), Put16(f, 40, 52), Put16(f, 42, 32), Put16(f, 44, static_cast<std::uint32_t>(segments.size()));
  Put16(f, 46, 40), Put16(f, 48, static_cast<std::uint32_t>(sections.size()));
  Put16(f, 50, static_cast<std::uint32_t>(sections.size() - 1));
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const std::size_t p = phoff + 32 * k;
    const auto i = static_cast<std::size_t>(segments[k].first);
    Put32(f, p, 1), Put32(f, p + 4, offsets[i]), Put32(f, p + 8, sections[i].address);
    Put32(f, p + 12, segments[k].second), Put32(f, p + 16, static_cast<std::uint32_t>(sections[i].bytes.size()));
    Put32(f, p + 20, static_cast<std::uint32_t>(sections[i].bytes.size())), Put32(f, p + 24, 5);
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::string h(40, '\0');
    const Sec& s = sections[i];
    Put32(h, 0, nameAt[i]), Put32(h, 4, s.type), Put32(h, 8, s.flags), Put32(h, 12, s.address);
    Put32(h, 16, i ? offsets[i] : 0), Put32(h, 20, static_cast<std::uint32_t>(s.bytes.size()));
    Put32(h, 24, s.type == 2 ? static_cast<std::uint32_t>(i + 1) : 0), Put32(h, 36, s.entrySize);
    f += h;
  }
  return f;
}

std::string OverlayEntry(std::uint32_t offset, std::uint32_t dwarf, std::uint32_t code) {
  std::string e(8, '\0');
  Put32(e, 0, offset), Put16(e, 4, dwarf), Put16(e, 6, code);
  return e;
}

std::string Symbol(std::uint32_t name, std::uint32_t value, std::uint32_t section) {
  std::string e(16, '\0');
  Put32(e, 0, name), Put32(e, 4, value), Put32(e, 8, 4);
  e[12] = 0x12;
  Put16(e, 14, section);
  return e;
}

// An unnamed section symbol.
std::string SectionSymbol(std::uint32_t value, std::uint32_t section, std::uint32_t size) {
  std::string e(16, '\0');
  Put32(e, 4, value), Put32(e, 8, size);
  e[12] = 0x03;
  Put16(e, 14, section);
  return e;
}

class ElfOverlayTest : public SymTablesTest {
 protected:
  // sectionSymbols: the size of the section symbols of the three code
  // sections (0: none).
  std::string OverlayFile(std::uint32_t entrySize = 8, std::uint32_t sectionSymbols = 0) {
    std::string symbols = std::string(16, '\0') + Symbol(1, 0x10001000, 1) + Symbol(4, 0x10001004, 2);
    if (sectionSymbols) {
      symbols += SectionSymbol(0x30000000, 1, sectionSymbols) + SectionSymbol(0x30001000, 2, sectionSymbols) +
                 SectionSymbol(0x30002000, 3, sectionSymbols);
      symbols += std::string(16 * 6, '\0');  // to the end of the first round of eleven
    }
    const std::string code(16, '\x01');
    std::string entries = OverlayEntry(0x40, 5, 2) + OverlayEntry(0x10, 4, 1) + OverlayEntry(0x20, 4, 2) +
                          OverlayEntry(0x08, 6, 1) +
                          OverlayEntry(0x30, 9, 1) +    // the string table: no DWARF section
                          OverlayEntry(0x50, 4, 3) +    // .text has no page
                          OverlayEntry(0x60, 4, 99);    // no such section
    return Elf({{".ovl1", 1, 6, 0x10001000, 0, code},
                {".ovl2", 1, 6, 0x10001000, 0, code},
                {".text", 1, 6, 0x10000000, 0, code},
                {".debug_info", 1, 0, 0, 0, ""},
                {".debug_line", 1, 0, 0, 0, ""},
                {".debug_frame", 1, 0, 0, 0, ""},
                {".ovl.debug_overlay", 0x70000004, 0, 0, entrySize, entries},
                {".symtab", 2, 0, 0, 16, symbols},
                {".strtab", 3, 0, 0, 0, std::string("\0f1\0f2\0", 7)}},
               {{1, 0x20000000}, {2, 0x20001000}, {3, 0x10000000}});
  }
  static std::string PagesPath() { return FILE_TempDir() + "/OvlDebugPages.txt"; }
};

TEST_F(ElfOverlayTest, OverlayingSectionsGetPagesAndTheTablesGoToTheirFile) {
  Write("ovl.elf", OverlayFile());
  ::unlink(PagesPath().c_str());
  ASSERT_EQ(Run("Data.LOAD.Elf " + Path("ovl.elf") + " /NOCODE /MISC 0x400"), "") << Message();
  // Two sections at one address are both overlays, with their own index as
  // page and the load address from their program header.
  const std::vector<OverlaySection*>& s = SYM_OverlaySections();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->name, ".ovl1");
  EXPECT_EQ(s[0]->id, 1u);
  EXPECT_EQ(s[0]->contents.offset, 0x20000000u);
  EXPECT_EQ(s[1]->name, ".ovl2");
  EXPECT_EQ(s[1]->id, 2u);
  EXPECT_EQ(s[1]->contents.offset, 0x20001000u);
  // The symbols carry the page of their section.
  const SymbolRecord* f1 = SYM_ResolveSymbolPath("f1");
  const SymbolRecord* f2 = SYM_ResolveSymbolPath("f2");
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->access & 0xFFFF, 1u);
  EXPECT_EQ(f2->access & 0xFFFF, 2u);

  std::ifstream in(PagesPath());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), Path("ovl.elf") + "\n" +
                            "-----------------\n.debug_info\noffset    segment\n"
                                                        "00000010  0001\n00000020  0002\n"
                                                        "-----------------\n.debug_line\noffset    segment\n"
                                                        "00000040  0002\n"
                                                        "-----------------\n.debug_frame\noffset    segment\n"
                                                        "00000008  0001\n");
  struct stat st {};
  ASSERT_EQ(::stat(PagesPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(PagesPath().c_str());
  // Contents loaded by section carry the page of their section.
  ASSERT_EQ(Run("Data.LOAD.Elf " + Path("ovl.elf") + " /NOCODE /CODESEC"), "") << Message();
  std::vector<std::uint32_t> pages;
  for (const LoadedRangeEntry* r = SYM_ProgramAt(0)->loadedRanges.head; r; r = r->next)
    if (r->start == 0x10001000) pages.push_back(r->access & 0xFFFF);
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{1, 2}));
}

// DWARF version 1 entries of two functions at one address in the two
// overlays: the table of the entries section gives each address its page.
TEST_F(ElfOverlayTest, Dwarf1AddressesGetThePagesOfTheirOverlays) {
  const auto le = [](std::uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i));
    return b;
  };
  const auto attr = [&](std::uint32_t code, std::uint32_t form, const std::string& value) {
    return le(code << 4 | form, 2) + value;
  };
  const auto entry = [&](std::uint32_t tag, const std::string& a) {
    return le(static_cast<std::uint32_t>(6 + a.size()), 4) + le(tag, 2) + a;
  };
  // A function entry at an offset: sibling, name, low and high address.
  const auto function = [&](std::uint32_t at, const char* name) {
    const std::string body = attr(3, 8, std::string(name) + '\0') + attr(17, 1, le(0x10001000, 4)) +
                             attr(18, 1, le(0x10001008, 4));
    const auto size = static_cast<std::uint32_t>(6 + 6 + body.size());
    return entry(6, attr(1, 2, le(at + size, 4)) + body);
  };
  const std::string unitBody = attr(3, 8, std::string("o.c") + '\0') + attr(17, 1, le(0x10000000, 4)) +
                               attr(18, 1, le(0x10002000, 4)) + attr(19, 6, le(1, 4));
  const auto unitSize = static_cast<std::uint32_t>(6 + 6 + unitBody.size());
  const std::string g1 = function(unitSize, "g1");
  const auto g2At = unitSize + static_cast<std::uint32_t>(g1.size());
  const std::string g2 = function(g2At, "g2");
  const auto end = g2At + static_cast<std::uint32_t>(g2.size());
  const std::string debug = entry(0x11, attr(1, 2, le(end, 4)) + unitBody) + g1 + g2;
  // The low address value: behind the entry head, the sibling and the name.
  const std::uint32_t g1Low = unitSize + 6 + 6 + 5 + 2, g2Low = g2At + 6 + 6 + 5 + 2;
  struct Case {
    const char* what;
    std::string entries;
    std::uint32_t page1, page2;
    bool warned;
  };
  const Case cases[] = {
      {"each function its page", OverlayEntry(g1Low, 4, 1) + OverlayEntry(g2Low, 4, 2), 1, 2, false},
      {"the high address gives the page too", OverlayEntry(g1Low + 6, 4, 2) + OverlayEntry(g2Low, 4, 1), 2, 1, false},
      {"an entry between the values is missed", OverlayEntry(g1Low + 1, 4, 1) + OverlayEntry(g2Low, 4, 2), 0, 2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string code(16, '\x01');
    Write("ovl1.elf", Elf({{".ovl1", 1, 6, 0x10001000, 0, code},
                           {".ovl2", 1, 6, 0x10001000, 0, code},
                           {".text", 1, 6, 0x10000000, 0, code},
                           {".debug", 1, 0, 0, 0, debug},
                           {".ovl.debug_overlay", 0x70000004, 0, 0, 8, c.entries},
                           {".symtab", 2, 0, 0, 16, std::string(16, '\0')},
                           {".strtab", 3, 0, 0, 0, std::string(1, '\0')}},
                          {{1, 0x20000000}, {2, 0x20001000}, {3, 0x10000000}}));
    SYM_Init();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Path("ovl1.elf") + " /NOCODE"), "") << Message();
    EXPECT_EQ(Message().find("with warnings") != std::string::npos, c.warned) << Message();
    const SymbolRecord* f1 = SYM_ResolveSymbolPath("g1");
    const SymbolRecord* f2 = SYM_ResolveSymbolPath("g2");
    ASSERT_TRUE(f1 && f2) << Message();
    EXPECT_EQ(f1->start, 0x10001000u);
    EXPECT_EQ(f1->access & 0xFFFF, c.page1);
    EXPECT_EQ(f2->access & 0xFFFF, c.page2);
  }
}

TEST_F(ElfOverlayTest, ThePagesFileIsNotWrittenThroughALinkAndBadEntrySizesAreRefused) {
  Write("ovl.elf", OverlayFile());
  Write("victim.txt", "keep");
  ::unlink(PagesPath().c_str());
  ASSERT_EQ(::symlink(Path("victim.txt").c_str(), PagesPath().c_str()), 0);
  EXPECT_NE(Run("Data.LOAD.Elf " + Path("ovl.elf") + " /NOCODE /MISC 0x400"), "");
  EXPECT_EQ(Read("victim.txt"), "keep");
  ::unlink(PagesPath().c_str());

  Write("ovl6.elf", OverlayFile(6));
  EXPECT_EQ(Run("Data.LOAD.Elf " + Path("ovl6.elf") + " /NOCODE"), "#load_wrongitem");
}

TEST_F(ElfOverlayTest, MetawareTakesSectionAddressesFromSectionSymbolsOfTheRightSize) {
  struct Case {
    std::uint32_t size;
    std::uint32_t ovl1, ovl2, text;
  };
  for (const Case& c : {Case{16, 0x30000000, 0x30001000, 0x30002000}, Case{15, 0x10001000, 0x10001000, 0x10000000}}) {
    SCOPED_TRACE(c.size);
    Write("mw.elf", OverlayFile(8, c.size));
    ASSERT_EQ(Run("Data.LOAD.Elf " + Path("mw.elf") + " /NOCODE /METAWARE"), "") << Message();
    ASSERT_NE(SYM_ResolveSectionPath(".ovl1"), nullptr);
    EXPECT_EQ(SYM_ResolveSectionPath(".ovl1")->start, c.ovl1);
    EXPECT_EQ(SYM_ResolveSectionPath(".ovl2")->start, c.ovl2);
    EXPECT_EQ(SYM_ResolveSectionPath(".text")->start, c.text);
    EXPECT_EQ(SYM_ResolveSectionPath(".text")->end, c.text + 15);
  }
}

}  // namespace
