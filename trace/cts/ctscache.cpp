// Context tracking: the cache model configuration (see trace/cts/ctscache.h).
#include "trace/cts/ctscache.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/par.h"
#include "emu/emumsg.h"
#include "simul/simcache.h"
#include "trace/cts/ctscachelist.h"
#include "trace/cts/ctscacheview.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsservice.h"
#include "trace/cts/ctsstatewin.h"

namespace {

// Keeps one cache-model configuration in g_model and lets the CTS.CACHE commands edit it. A
// command parses its arguments through keyword tables whose handlers leave the choice in g_unit or
// g_keyword, stores the setting after CBF_EndOfArgs, and in most cases calls CTS_RecomputeModel to
// refresh the derived fields. A reset rebuilds the settings from EMU_CpuCacheConfig and ends in
// the same recompute. Code that writes a setting through CTS_CacheModel or CTS_GetCacheConfig must
// call CTS_RecomputeModel itself, or sizes, masks and level links stay stale.
CtsCacheModel g_model;
// What the keyword rows of the command being parsed chose.
int g_unit = 0;
int g_keyword = 0;

// Stores the matched row's value for the command that is parsing. g_unit keeps its old content
// when no row matches, so callers preset it: CTS_SelectUnit with the default unit,
// CTS_CmdDefineBus with -1.
int TakeUnit(std::uintptr_t value) {
  g_unit = static_cast<int>(value);
  return 1;
}
// Counterpart of TakeUnit for rows made with Key. It keeps the full int, because the bus type
// values such as 0xF04 do not fit in the byte that KeywordArg returns.
int TakeKeyword(std::uintptr_t value) {
  g_keyword = static_cast<int>(value);
  return 1;
}

// The flags value 0 is what ends the row loops in NamesRow and CTS_SelectUnit, so a table scanned
// by them must close with this row.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

constexpr CommandEntry Unit(const char* name, const char* label, CtsUnit unit, const char* help) {
  return {kCmdKeyword, name, nullptr, label, static_cast<std::uintptr_t>(unit), &TakeUnit, help};
}
constexpr CommandEntry Key(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                           const char* help) {
  return {kCmdKeyword, shortName, longName, label, value, &TakeKeyword, help};
}

// CTS_SelectUnit rewrites the flags of these rows for each command, so the table cannot be const
// and its flags reflect the last command that selected a unit. kOk has to stay the first row,
// since that loop starts at the second.
CommandEntry g_unitTable[] = {
    kOk,
    Unit("IC", "   IC    ", CtsUnit::IC, "emu:cts.cache.ic"),
    Unit("DC", "   DC    ", CtsUnit::DC, "emu:cts.cache.dc"),
    Unit("L2", "   L2    ", CtsUnit::L2, "emu:cts.cache.l2"),
    Unit("L3", "   L3    ", CtsUnit::L3, "emu:cts.cache.l3"),
    Unit("STALLS", " STALLS  ", CtsUnit::Stalls, "emu:cts.cache.stalls"),
    Unit("BUS0", "  BUS0   ", CtsUnit::Bus0, "emu:cts.cache.bus"),
    Unit("BUS1", "  BUS1   ", CtsUnit::Bus1, "emu:cts.cache.bus"),
    Unit("BUS2", "  BUS2   ", CtsUnit::Bus2, "emu:cts.cache.bus"),
    Unit("BUS3", "  BUS3   ", CtsUnit::Bus3, "emu:cts.cache.bus"),
    Unit("ITLB", "  ITLB   ", CtsUnit::Itlb, "emu:cts.cache.itlb"),
    Unit("DTLB", "  DTLB   ", CtsUnit::Dtlb, "emu:cts.cache.dtlb"),
    Unit("TLB0", "  TLB0   ", CtsUnit::Tlb0, "emu:cts.cache.tlb0"),
    Unit("TLB1", "  TLB1   ", CtsUnit::Tlb1, "emu:cts.cache.tlb1"),
    Unit("MIPS", "  MIPS   ", CtsUnit::Mips, "emu:cts.cache.mips"),
    Unit("BTAC", "  BTAC   ", CtsUnit::Btac, "emu:cts.cache.btac"),
    Unit("STATIC", " STATIC  ", CtsUnit::Static, "emu:cts.cache.static"),
    Unit("RSTACK", " RSTACK  ", CtsUnit::Rstack, "emu:cts.cache.rstack"),
    kEnd,
};

// A separate bus table lets CTS_CmdDefineBus parse its unit without depending on the flags
// CTS_SelectUnit last left in g_unitTable.
CommandEntry g_busTable[] = {
    kOk,
    Unit("BUS0", "  BUS0   ", CtsUnit::Bus0, "emu:cts.cache.bus"),
    Unit("BUS1", "  BUS1   ", CtsUnit::Bus1, "emu:cts.cache.bus"),
    Unit("BUS2", "  BUS2   ", CtsUnit::Bus2, "emu:cts.cache.bus"),
    Unit("BUS3", "  BUS3   ", CtsUnit::Bus3, "emu:cts.cache.bus"),
    kEnd,
};

// Each value packs two fields: the low byte is the width in bytes and bits 8 to 11 are the sides.
// 0x208 is therefore width 8, data side only, and 0xF04 is width 4 for both sides. No row has the
// value 0, which CTS_CmdDefineBus relies on when it tests for a chosen type.
CommandEntry g_busTypeTable[] = {
    kOk,
    Key("SIMPLE32", nullptr, "SIMPLE32 ", 0xF04, "emu:cts.cache.db"),
    Key("SIMPLE32I", nullptr, "SIMPLE32I", 0x104, "emu:cts.cache.db"),
    Key("SIMPLE32D", nullptr, "SIMPLE32D", 0x204, "emu:cts.cache.db"),
    Key("SIMPLE64", nullptr, "SIMPLE64 ", 0xF08, "emu:cts.cache.db"),
    Key("SIMPLE64I", nullptr, "SIMPLE64I", 0x108, "emu:cts.cache.db"),
    Key("SIMPLE64D", nullptr, "SIMPLE64D", 0x208, "emu:cts.cache.db"),
    kEnd,
};

// The order carries meaning: each HOM row is its plain row plus 3, and CTS_RecomputeModel splits
// the number by modulo 3. A new row in between would break that split.
CommandEntry g_cycleTable[] = {
    kOk,
    Key("C", "CORE", "  Core   ", 0, "emu:cts.cache.cy"),
    Key("B", "BUS", "   Bus   ", 1, "emu:cts.cache.cy"),
    Key("NS", "NONSEQUENTIAL", "NonSequential", 2, "emu:cts.cache.cy"),
    Key("CHOM", "COREHOM", " CoreHOM ", 3, "emu:cts.cache.cy"),
    Key("BHOM", "BUSHOM", " BusHOM  ", 4, "emu:cts.cache.cy"),
    Key("NSHOM", "NONSEQUENTIALHOM", "NonSequentialHOM", 5, "emu:cts.cache.cy"),
    Key("S", "SPECIAL", " Special ", 6, "emu:cts.cache.cy"),
    kEnd,
};

// The value 0 matters beyond this table: with NONE, CTS_DeriveCache turns cache mode MMU into
// WriteThrough.
CommandEntry g_mmuArchTable[] = {
    kOk,
    Key("NONE", nullptr, "  NONE   ", 0, "emu:cts.cache.mmua"),
    Key("NIOS2E", nullptr, " NIOS2E  ", 1, "emu:cts.cache.mmua"),
    Key("NIOS2S", nullptr, " NIOS2S  ", 2, "emu:cts.cache.mmua"),
    Key("NIOS2F", nullptr, " NIOS2F  ", 3, "emu:cts.cache.mmua"),
    kEnd,
};

CommandEntry g_archTable[] = {
    kOk,
    Key("U", "UNIFIED", " Unified ", kCtsArchUnified, "emu:cts.cache.l1a"),
    Key("H", "HARVARD", " Harvard ", kCtsArchHarvard, "emu:cts.cache.l1a"),
    Key("US", "UNIFIEDSPLIT", "UnifiedSplit", kCtsArchUnifiedSplit, "emu:cts.cache.l1a"),
    kEnd,
};

CommandEntry g_allocationTable[] = {
    kOk,
    Key("RA", "READALLOC", "ReadAlloc", kCtsAllocationReadAlloc, "emu:cts.cache.a"),
    Key("WA", "WRITEALLOC", "WriteAlloc", kCtsAllocationWriteAlloc, "emu:cts.cache.a"),
    kEnd,
};

// The numbering differs from the TLB table: Cyclic is 0 here and 1 there, LRU is 6 here and 3
// there. LRU must stay equal to kCtsReplacementLru, which decides whether the block size includes
// the LRU stamps.
CommandEntry g_cacheReplacementTable[] = {
    kOk,
    Key("C", "CYCLIC", " Cyclic  ", 0, "emu:cts.cache.r"),
    Key("FC", "FREECYCLIC", "FreeCyclic", 1, "emu:cts.cache.r"),
    Key("PC", "PSEUDOCYCLIC", "PseudoCyclic", 2, "emu:cts.cache.r"),
    Key("FPC", "FREEPSEUDOCYCLIC", "FreePseudoCyclic", 3, "emu:cts.cache.r"),
    Key("R", "RANDOM", " Random  ", 4, "emu:cts.cache.r"),
    Key("FR", "FREERANDOM", "FreeRandom", 5, "emu:cts.cache.r"),
    Key("LRU", nullptr, "   LRU   ", 6, "emu:cts.cache.r"),
    Key("MMU", nullptr, "   MMU   ", 7, "emu:cts.cache.r"),
    kEnd,
};

// NONE takes the value 0, so leaving out the keyword for a TLB selects NONE, while for a cache it
// selects Cyclic.
CommandEntry g_tlbReplacementTable[] = {
    kOk,
    Key("NONE", nullptr, "  NONE   ", 0, "emu:cts.cache.r"),
    Key("C", "CYCLIC", " Cyclic  ", 1, "emu:cts.cache.r"),
    Key("R", "RANDOM", " Random  ", 2, "emu:cts.cache.r"),
    Key("LRU", nullptr, "   LRU   ", 3, "emu:cts.cache.r"),
    Key("MMU", nullptr, "   MMU   ", 4, "emu:cts.cache.r"),
    kEnd,
};

CommandEntry g_tagsTable[] = {
    kOk,
    Key("VIVT", nullptr, "  VIVT   ", 0, "emu:cts.cache.t"),
    Key("PIPT", nullptr, "  PIPT   ", 1, "emu:cts.cache.t"),
    Key("VIPT", nullptr, "  VIPT   ", 2, "emu:cts.cache.t"),
    Key("AVIVT", nullptr, "  AVIVT  ", 3, "emu:cts.cache.t"),
    kEnd,
};

CommandEntry g_modeTable[] = {
    kOk,
    Key("CB", "COPYBACK", "CopyBack ", kCtsModeCopyBack, "emu:cts.cache.m"),
    Key("WT", "WRITETHROUGH", "WriteThrough", kCtsModeWriteThrough, "emu:cts.cache.m"),
    Key("MMU", nullptr, "   MMU   ", kCtsModeMmu, "emu:cts.cache.m"),
    kEnd,
};

CommandEntry g_sortTable[] = {
    kOk,
    Key("OFF", nullptr, "   OFF   ", 0, "emu:cts.cache.s"),
    Key("A", "ADDRESS", " Address ", 1, "emu:cts.cache.s"),
    Key("V", "VICTIMS", " Victims ", 2, "emu:cts.cache.s"),
    kEnd,
};

// The parameter numbers of CTS_CmdCacheParameter (the rows' values).
enum class Parameter { Sets, Ways, Width, Mode, Tags, Replacement, Allocation, Lfsr };

// The cache units are numbered 0 to 3, so a unit number that passes this test is also the index
// into g_model.caches. TLB and bus units need their first unit subtracted to get an index.
bool IsCache(int unit) { return unit >= 0 && unit < kCtsCaches; }
bool IsTlb(int unit) {
  return unit >= static_cast<int>(CtsUnit::Itlb) && unit <= static_cast<int>(CtsUnit::Tlb1);
}
bool IsBus(int unit) {
  return unit >= static_cast<int>(CtsUnit::Bus0) && unit <= static_cast<int>(CtsUnit::Bus3);
}
// Clearing the lowest set bit leaves 0 only for a single-bit value: 64 & 63 is 0, but 48 & 47 is
// 32. Zero is excluded by hand because it would pass the bit test.
bool IsPowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Rounds up to a multiple of 8, so that each table in a model block takes a whole number of 8-byte
// units: 13 gives 20 & ~7 = 16, and 16 stays 16.
std::uint64_t Round8(std::uint64_t v) { return (v + 7) & ~std::uint64_t{7}; }
// A size that must fit the 32-bit size words: larger ones are held at the
// largest multiple of 8 (no pool can give such a block).
std::uint32_t SizeWord(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFF8u)); }

// The word at the parse position in capitals (letters and digits).
std::string NextWord() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  std::string word;
  // The cast to unsigned char is required: isalnum and toupper are undefined for negative char
  // values other than EOF.
  while (std::isalnum(static_cast<unsigned char>(*text)) && word.size() < 16)
    word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*text++))));
  return word;
}
// Compares short names only, which is enough for g_unitTable because its rows have no long names.
// The comparison is exact, so the word must already be in capitals, as NextWord delivers it.
bool NamesRow(const CommandEntry* table, const std::string& word) {
  for (const CommandEntry* row = table; row->flags != 0; ++row)
    if (CBF_Kind(*row) == kCmdKeyword && row->shortName && word == row->shortName) return true;
  return false;
}

// An optional number: empty answers false.
bool NumberArg(const char* label, std::int64_t* value) {
  if (CBF_ValueArg(label) == static_cast<int>(kParEmpty)) return false;
  *value = static_cast<std::int64_t>(CBF_ArgResult().value);
  return true;
}

// An optional keyword of the table; 0 when left out.
std::uint8_t KeywordArg(CommandEntry* table) {
  g_keyword = 0;
  CBF_TryKeyword(table);
  return static_cast<std::uint8_t>(g_keyword);
}

// Works in place on one descriptor and may change settings as well as derived fields: mode and
// sets can both be overwritten. Code that looks at another level's mode or sets must therefore run
// after that level has been derived.
void CTS_DeriveCache(CtsCacheConfig& c) {
  // The stored mode itself is replaced, so choosing an MMU architecture later does not bring mode
  // MMU back; it has to be set again.
  if (g_model.mmuArchitecture == 0 && c.mode == kCtsModeMmu) c.mode = kCtsModeWriteThrough;
  c.lineMask = c.lineWidth - 1;
  c.reserved = 0;
  c.lineWidthCopy = c.lineWidth;
  // A usable line width is a power of two from 4 to 256, and the shift is its exponent: 32 bytes
  // give 5. Any other width sets the number of sets to 0, which marks the cache as absent.
  if (IsPowerOfTwo(c.lineWidth) && c.lineWidth >= 4 && c.lineWidth <= 256) {
    c.lineShift = static_cast<std::uint32_t>(std::countr_zero(c.lineWidth));
  } else {
    c.lineShift = 0;
    c.sets = 0;
  }
  c.setMask = c.sets - 1;
  if (!IsPowerOfTwo(c.sets)) c.sets = 0;
  // The product needs 64 bits: 0x10000 sets with 0x10000 ways are 2^32 lines, which would wrap to
  // 0 in 32 bits.
  const std::uint64_t lines = std::uint64_t{c.sets} * c.ways;
  // Adds up the block head, 2 bytes per set, 4 bytes per line for the tags and 1 byte per line for
  // the state. With 128 sets and 4 ways that is 256 + 2048 + 512 = 2816 bytes plus the head; LRU
  // adds another 2048 for its stamps. The layout of the table area in a model block has to agree
  // with this sum.
  std::uint64_t size = kCtsCacheBlockHead + Round8(2 * std::uint64_t{c.sets}) + Round8(4 * lines) + Round8(lines);
  if (c.replacement == kCtsReplacementLru) size += Round8(4 * lines);
  c.blockSize = SizeWord(size);
}

// Bit 0 is set in every case, bit 1 means WriteThrough and bit 2 means ReadAlloc. CopyBack with
// ReadAlloc gives 5, and WriteThrough with WriteAlloc gives 3. Mode MMU leaves bit 1 clear and is
// reported through mmuModes instead.
std::uint32_t PolicyByte(const CtsCacheConfig& c) {
  return 1u | (c.mode == kCtsModeWriteThrough ? 2u : 0u) | (c.allocation == kCtsAllocationReadAlloc ? 4u : 0u);
}

// With no sets, the ways alone are the entry count, which is how the micro-TLBs are described: 0
// sets and 32 ways give 32 entries and 32 * 16 + 96 = 608 bytes. 64 sets with 2 ways give 128
// entries. The count is held at the 32-bit maximum instead of wrapping.
void CTS_DeriveTlb(CtsTlbConfig& t) {
  const std::uint64_t entries = t.sets ? std::uint64_t{t.sets} * t.ways : t.ways;
  t.entries = static_cast<std::uint32_t>(std::min<std::uint64_t>(entries, 0xFFFFFFFFu));
  t.work.fill(-1);
  t.work2.fill(0);
  t.blockSize = SizeWord(entries * 16 + 96);
}

// The extra entries are added on top of sets times ways. With all three at 0 the unit has no
// entries, and its block size is the bare 64 bytes.
void CTS_DeriveBpu(CtsBpuConfig& b) {
  const std::uint64_t entries = std::uint64_t{b.sets} * b.ways + b.extra;
  b.entries = static_cast<std::uint32_t>(std::min<std::uint64_t>(entries, 0xFFFFFFFFu));
  b.blockSize = SizeWord(entries * 12 + 64);
}

// While set, the processor's configuration answers none.
bool g_programReset = false;

// Clears the model before the common reset, because CTS_ResetCacheModel carries the sort setting
// over. Without this step the sort order would survive a program reset.
void ResetAtStart() {
  g_model = CtsCacheModel{};
  CTS_ResetCacheModelAtStart();
}
KvnResetRegistration g_modelReset(ResetAtStart);

}  // namespace

CtsCacheModel& CTS_CacheModel() { return g_model; }

// Returns a fresh copy, so callers may keep or change it. The MMU architecture is not filled from
// the simulator, so it stays 0 (NONE) on both paths.
CpuCacheConfig EMU_CpuCacheConfig() {
  CpuCacheConfig cpu;
  // The flag is tested first, so during a program reset the simulator's settings are not read at
  // all.
  if (g_programReset || !(EMU_ModeFlags() & kEmuModeSimulator)) return cpu;
  const SimCacheSettings& s = SIMUL_CacheSettings();
  // The order must match the index order of the simulator's caches array, since the loop pairs the
  // two by position.
  CpuCacheConfig::Cache* caches[] = {&cpu.instruction, &cpu.data, &cpu.second, &cpu.third};
  for (std::size_t i = 0; i < std::size(caches); ++i) {
    const SimCacheConfig& from = s.caches[i];
    *caches[i] = {from.sets, from.ways, from.width, from.replacement, from.tags};
  }
  // The translation buffers in the order ITLB, DTLB, TLB0, TLB1; the
  // micro-TLBs share one replacement, the instruction side's.
  cpu.microTlbInstructionEntries = s.tlbs[0].ways;
  cpu.microTlbDataEntries = s.tlbs[1].ways;
  cpu.microTlbReplacement = s.tlbs[0].replacement;
  for (int i = 0; i < 2; ++i) {
    const SimTlbConfig& main = s.tlbs[static_cast<std::size_t>(2 + i)];
    cpu.mainTlbSets[i] = main.sets;
    cpu.mainTlbWays[i] = main.ways;
    cpu.mainTlbReplacement[i] = main.replacement;
  }
  return cpu;
}

// May be called repeatedly, because it rebuilds the derived fields from the settings and the
// current CTS options. Since it also reads the CTS mode and the simulator option, a change there
// needs a new call for memoryMode, cacheMode and simulate to follow.
void CTS_RecomputeModel() {
  CtsCacheModel& m = g_model;
  const CtsOptions& o = CTS_Options();
  // Reduces modes 0 to 5 to Core, Bus or NonSequential, with cycleHom telling the upper three
  // apart: BusHOM is 4, so base 1 with cycleHom set. Special is 6 and would give base 0 by modulo,
  // so it is mapped to NonSequential by hand; cycleHom is set for it as well.
  m.cycleBase = m.cycleMode == 6 ? 2 : static_cast<std::uint8_t>(m.cycleMode % 3);
  m.cycleHom = m.cycleMode > 2;
  m.cycleSpecial = m.cycleMode == 6;
  m.memoryMode = o.mode == kCtsModeMemory;
  m.cacheMode = o.mode == kCtsModeCache;
  m.simulate = o.useSim != 0 || m.cacheMode;
  CtsCacheConfig& ic = m.caches[0];
  CtsCacheConfig& dc = m.caches[1];
  CtsCacheConfig& l2 = m.caches[2];
  CtsCacheConfig& l3 = m.caches[3];
  // All four caches are derived before the next loop, because the L1 policies and links read the
  // mode and sets of L2 and L3, which CTS_DeriveCache may have changed.
  for (CtsCacheConfig* c : {&dc, &ic, &l2, &l3}) CTS_DeriveCache(*c);
  for (CtsCacheConfig* c : {&dc, &ic}) {
    // Packs one policy byte per level: bits 0 to 7 for this cache, 8 to 15 for L2 and 16 to 23 for
    // L3. An L1 byte of 5 with L2 and L3 both at 7 gives 0x070705.
    c->policy = PolicyByte(*c) | PolicyByte(l2) << 8 | PolicyByte(l3) << 16;
    c->mmuModes = static_cast<std::uint8_t>((c->mode == kCtsModeMmu ? 1 : 0) | (l2.mode == kCtsModeMmu ? 2 : 0) |
                                            (l3.mode == kCtsModeMmu ? 4 : 0));
    c->level = 0;
    // The chain follows neighbouring levels only. An L3 configured without an L2 is not linked to
    // L1.
    c->hasNextLevel = l2.sets != 0;
  }
  l2.level = 1;
  l3.level = 2;
  l2.hasNextLevel = l3.sets != 0;
  l3.hasNextLevel = 0;
  for (CtsTlbConfig& t : m.tlbs) CTS_DeriveTlb(t);
  for (CtsBpuConfig& b : m.bpus) CTS_DeriveBpu(b);
  // Uses the entry counts that CTS_DeriveTlb has just computed, so it has to follow that loop. One
  // main TLB is enough to link both micro-TLBs to a next level.
  const bool mainTlb = m.tlbs[2].entries != 0 || m.tlbs[3].entries != 0;
  m.tlbs[0].hasNextLevel = m.tlbs[1].hasNextLevel = mainTlb;
}

// Everything but the sort order returns to its default, including the bus definitions and the LFSR
// values. The settings are then filled from the processor's configuration, and the recompute must
// come last so that it sees them all.
void CTS_ResetCacheModel() {
  CtsCacheModel& m = g_model;
  const std::uint8_t sort = m.sort;
  m = CtsCacheModel{};
  m.sort = sort;
  const CpuCacheConfig cpu = EMU_CpuCacheConfig();
  m.tlbs[0].replacement = m.tlbs[1].replacement = cpu.microTlbReplacement;
  m.tlbs[0].ways = cpu.microTlbInstructionEntries;
  // A processor that gives no data-side entry count gets the instruction side's count for both
  // micro-TLBs.
  m.tlbs[1].ways = cpu.microTlbDataEntries ? cpu.microTlbDataEntries : cpu.microTlbInstructionEntries;
  for (int i = 0; i < 2; ++i) {
    m.tlbs[2 + i].sets = cpu.mainTlbSets[i];
    m.tlbs[2 + i].ways = cpu.mainTlbWays[i];
    m.tlbs[2 + i].replacement = cpu.mainTlbReplacement[i];
  }
  const CpuCacheConfig::Cache* sources[kCtsCaches] = {&cpu.instruction, &cpu.data, &cpu.second, &cpu.third};
  for (int i = 0; i < kCtsCaches; ++i) {
    CtsCacheConfig& c = m.caches[static_cast<std::size_t>(i)];
    c.sets = sources[i]->sets;
    c.ways = sources[i]->ways;
    c.lineWidth = sources[i]->lineWidth;
    c.replacement = sources[i]->replacement;
    // The configured tags are used for IC and DC only; L2 and L3 are physically indexed and tagged
    // whatever the source says.
    c.tags = i < 2 ? sources[i]->tags : kCtsTagsPipt;
    // One bit per unit, from 1 for IC to 8 for L3. Only a reset fills this field, and the
    // recompute does not restore it.
    c.unitBit = static_cast<std::uint8_t>(1u << i);
  }
  m.l1Architecture = kCtsArchHarvard;
  m.tlbArchitecture = kCtsArchHarvard;
  m.cycleMode = 0;
  m.mmuArchitecture = cpu.mmuArchitecture;
  CTS_RecomputeModel();
}

// The flag is raised only around the call, so a later reset by command reads the processor's
// configuration again.
void CTS_ResetCacheModelAtStart() {
  g_programReset = true;
  CTS_ResetCacheModel();
  g_programReset = false;
}

CtsCacheConfig* CTS_GetCacheConfig(int cache) {
  switch (cache) {
    case 0: return &g_model.caches[0];
    // With UnifiedSplit, requests for DC are answered with the IC descriptor, so a write through
    // the returned pointer changes IC. CTS_CmdCacheParameter indexes the array directly and does
    // not follow this redirection.
    case 1: return &g_model.caches[g_model.l1Architecture == kCtsArchUnifiedSplit ? 0 : 1];
    case 2: return &g_model.caches[2];
    case 3: return &g_model.caches[3];
    default: return nullptr;
  }
}

// Sets the row flags, presets the default, and then looks ahead before parsing. For a parameter
// command followed by "128", the word names no row, so the default unit stands and the number is
// left for the caller to read.
CtsUnit CTS_SelectUnit(CtsUnit defaultUnit, bool allowStalls, int tlbChoice, bool allowBuses, bool allowBpus) {
  for (CommandEntry* row = g_unitTable + 1; row->flags != 0; ++row) {
    const int unit = static_cast<int>(row->value);
    bool on = IsCache(unit);
    if (unit == static_cast<int>(CtsUnit::Stalls)) on = allowStalls;
    if (IsBus(unit)) on = allowBuses;
    // Choice 2 accepts units 12 and 13 but not the micro-TLBs 10 and 11, because sets can be given
    // only for TLB0 and TLB1.
    if (IsTlb(unit)) on = tlbChoice == 1 || (tlbChoice == 2 && unit >= static_cast<int>(CtsUnit::Tlb0));
    // One comparison covers MIPS, BTAC, STATIC and RSTACK, since they are the highest unit
    // numbers. A new unit numbered above them would fall under this switch too.
    if (unit >= static_cast<int>(CtsUnit::Mips)) on = allowBpus;
    row->flags = kCmdKeyword | (on ? 0 : kCmdDisabled);
  }
  g_unit = static_cast<int>(defaultUnit);
  // Only a word that names a unit is a unit: a value follows otherwise.
  if (NamesRow(g_unitTable, NextWord())) CBF_Keyword(g_unitTable);
  return static_cast<CtsUnit>(g_unit);
}

// ---- The commands ------------------------------------------------------------------------------

int CTS_CmdCache(std::uintptr_t) { return CBF_SubCommand(CBF_TableValue(CTS_CacheTable)); }

// One handler serves all the Param rows, and the row's value picks the case. Each case checks its
// argument and calls CBF_EndOfArgs before it stores anything.
int CTS_CmdCacheParameter(std::uintptr_t value) {
  const auto which = static_cast<Parameter>(value);
  // Sets, ways and replacement exist for TLBs as well. For the other parameters the choice is 0,
  // and their cases use the cache pointer alone, so a parameter added for TLBs needs both this
  // line and its case changed.
  const int tlbChoice = which == Parameter::Sets ? 2 : (which == Parameter::Ways || which == Parameter::Replacement) ? 1 : 0;
  const int unit = static_cast<int>(CTS_SelectUnit(CtsUnit::IC, false, tlbChoice, false, false));
  CtsCacheConfig* cache = IsCache(unit) ? &g_model.caches[static_cast<std::size_t>(unit)] : nullptr;
  CtsTlbConfig* tlb = IsTlb(unit) ? &g_model.tlbs[static_cast<std::size_t>(unit - static_cast<int>(CtsUnit::Itlb))] : nullptr;
  if (!cache && !tlb) CBF_ErrInvalidCommand();
  std::int64_t number = 0;
  switch (which) {
    case Parameter::Sets: {
      // A missing number leaves 0, which removes a cache; for a TLB it means that the ways alone
      // give the entries. Otherwise a power of two up to 0x10000 is accepted, because the set is
      // selected with a mask.
      NumberArg(" <sets>  ", &number);
      if (number < 0) CBF_ErrValueTooSmall();
      if (number > 0x10000) CBF_ErrValueTooLarge();
      if (number != 0 && !IsPowerOfTwo(static_cast<std::uint64_t>(number))) CBF_ErrSyntax();
      CBF_EndOfArgs();
      (cache ? cache->sets : tlb->sets) = static_cast<std::uint32_t>(number);
      break;
    }
    case Parameter::Ways: {
      NumberArg(" <ways>  ", &number);
      if (number < 0) CBF_ErrValueTooSmall();
      if (number > 0x10000) CBF_ErrValueTooLarge();
      CBF_EndOfArgs();
      (cache ? cache->ways : tlb->ways) = static_cast<std::uint32_t>(number);
      break;
    }
    case Parameter::Width: {
      // Unlike sets and ways, a missing width becomes 16, not 0. The command takes just three
      // widths, while CTS_DeriveCache accepts a wider range, which also covers widths that a reset
      // brings from the simulator.
      if (!NumberArg(" <width> ", &number)) number = 16;
      if (number != 16 && number != 32 && number != 64) CBF_ErrSyntax();
      CBF_EndOfArgs();
      cache->lineWidth = static_cast<std::uint32_t>(number);
      break;
    }
    case Parameter::Mode: {
      const std::uint8_t mode = KeywordArg(g_modeTable);
      CBF_EndOfArgs();
      cache->mode = mode;
      break;
    }
    case Parameter::Tags: {
      const std::uint8_t tags = KeywordArg(g_tagsTable);
      CBF_EndOfArgs();
      cache->tags = tags;
      break;
    }
    case Parameter::Replacement: {
      // The table must follow the kind of unit, because the same name stands for different numbers
      // in the two tables.
      const std::uint8_t r = KeywordArg(cache ? g_cacheReplacementTable : g_tlbReplacementTable);
      CBF_EndOfArgs();
      (cache ? cache->replacement : tlb->replacement) = r;
      break;
    }
    case Parameter::Allocation: {
      const std::uint8_t a = KeywordArg(g_allocationTable);
      CBF_EndOfArgs();
      cache->allocation = a;
      break;
    }
    case Parameter::Lfsr: {
      NumberArg(" <lfsr>  ", &number);
      if (number < 0) CBF_ErrValueTooSmall();
      if (number > 255) CBF_ErrValueTooLarge();
      CBF_EndOfArgs();
      cache->lfsr = static_cast<std::uint8_t>(number);
      break;
    }
  }
  CTS_RecomputeModel();
  return 1;
}

int CTS_CmdCacheSort(std::uintptr_t) {
  // Presets -1 instead of 0, as 0 is the row OFF. Without a keyword the current order is kept.
  g_keyword = -1;
  CBF_TryKeyword(g_sortTable);
  const int sort = g_keyword;
  CBF_EndOfArgs();
  if (sort >= 0) g_model.sort = static_cast<std::uint8_t>(sort);
  CTS_RecomputeModel();
  return 1;
}

int CTS_CmdL1Architecture(std::uintptr_t) {
  const std::uint8_t arch = KeywordArg(g_archTable);
  CBF_EndOfArgs();
  // No recompute is needed: no derived value depends on the architecture, and CTS_GetCacheConfig
  // reads it at the time of the call.
  g_model.l1Architecture = arch;
  return 1;
}

int CTS_CmdTlbArchitecture(std::uintptr_t) {
  const std::uint8_t arch = KeywordArg(g_archTable);
  CBF_EndOfArgs();
  g_model.tlbArchitecture = arch;
  return 1;
}

int CTS_CmdMmuArchitecture(std::uintptr_t) {
  const std::uint8_t arch = KeywordArg(g_mmuArchTable);
  CBF_EndOfArgs();
  g_model.mmuArchitecture = arch;
  // Needed because the architecture decides whether cache mode MMU is allowed; going to NONE here
  // turns such caches to WriteThrough.
  CTS_RecomputeModel();
  return 1;
}

int CTS_CmdCycles(std::uintptr_t) {
  const std::uint8_t mode = KeywordArg(g_cycleTable);
  CBF_EndOfArgs();
  g_model.cycleMode = mode;
  CTS_RecomputeModel();
  return 1;
}

// Builds the slot in a local and stores it whole, so nothing of an earlier definition remains. A
// bus keyword without a range or without a type stores a slot of width 0, which undefines that
// bus.
int CTS_CmdDefineBus(std::uintptr_t) {
  static constexpr const char* kPrompts[kCtsBusTransferKinds] = {"<unknown>", " <read>  ", "<readseq>", "<readline>",
                                                              " <write> ", "<writeseq>", "<writeline>", "<writehalf>"};
  g_unit = -1;
  CBF_TryKeyword(g_busTable);
  const int unit = g_unit;
  CtsBusConfig bus;
  if (unit >= 0) {
    const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParEmpty | kParRange | kParAddressRange));
    if (type == kParRange || type == kParAddressRange) {
      const CbfArgResult& r = CBF_ArgResult();
      bus.start = static_cast<std::uint32_t>(r.from);
      bus.end = static_cast<std::uint32_t>(r.to);
      g_keyword = -1;
      CBF_TryKeyword(g_busTypeTable);
      // The packed value is split into width and sides: 0x104 gives width 4 and sides 1, the
      // instruction side.
      if (g_keyword > 0) {
        const auto busType = static_cast<std::uint32_t>(g_keyword);
        bus.width = busType & 0xFF;
        bus.sides = (busType >> 8) & 0xF;
        std::uint64_t clock = 0;
        if (CBF_FrequencyArg(&clock) != 0) bus.clock = clock;
        // Reads one cycle count per transfer kind, in the order of the prompts, which must match
        // the order of the cycles array. An empty argument counts as 1, and given numbers must lie
        // between 1 and 100.
        for (int i = 0; i < kCtsBusTransferKinds; ++i) {
          std::int64_t n = 1;
          if (!NumberArg(kPrompts[i], &n)) n = 1;
          if (n <= 0) CBF_ErrValueTooSmall();
          if (n > 100) CBF_ErrValueTooLarge();
          bus.cycles[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(n);
        }
      }
    }
  }
  CBF_EndOfArgs();
  // Without a bus keyword nothing is stored.
  if (unit < 0) return 1;
  g_model.buses[static_cast<std::size_t>(unit - static_cast<int>(CtsUnit::Bus0))] = bus;
  // Counts up to the highest defined slot, not the number of defined buses: with BUS2 alone the
  // count is 3. Code that walks the slots up to busCount must therefore skip those of width 0.
  g_model.busCount = 0;
  for (int i = kCtsBuses - 1; i >= 0; --i)
    if (g_model.buses[static_cast<std::size_t>(i)].width != 0) {
      g_model.busCount = static_cast<std::uint8_t>(i + 1);
      break;
    }
  CTS_RecomputeModel();
  return 1;
}

int CTS_CmdCacheReset(std::uintptr_t) {
  CBF_EndOfArgs();
  CTS_ResetCacheModel();
  return 1;
}

// ---- The tables ---------------------------------------------------------------------------------

namespace {
// Puts the parameter number in the row's value, which is how the shared handler learns which
// setting the command names.
constexpr CommandEntry Param(const char* shortName, const char* longName, const char* label, Parameter p,
                             const char* help) {
  return {kCmdCommand, shortName, longName, label, static_cast<std::uintptr_t>(p), &CTS_CmdCacheParameter, help};
}
}  // namespace

// Several rows share a handler and differ only in their value: ListModule, ListFunc, ListVar and
// ListLine pass 0, 1, 2 and 4 to CTS_CmdRangeList. Those numbers are arguments, not positions, so
// the rows can be reordered but the values must stay.
CommandEntry CTS_CacheTable[] = {
    kOk,
    {kCmdCommand, nullptr, "STATE", "  state  ", 0, &CTS_CmdCacheState, "emu:t.cts.cache."},
    {kCmdCommand, "V", "VIEW", "  View   ", 0, &CTS_CmdCacheView, "emu:cts.cache.v"},
    {kCmdCommand, "VBPU", "VIEWBPU", " ViewBPU ", 0, &CTS_CmdCacheViewBpu, "emu:cts.cache.vbpu"},
    {kCmdCommand, "VS", "VIEWSTALLS", "ViewStalls", 0, &CTS_CmdCacheViewStalls, "emu:cts.cache.vs"},
    {kCmdCommand, "VB", "VIEWBUS", " ViewBus ", 0, &CTS_CmdCacheViewBus, "emu:cts.cache.vb"},
    {kCmdCommand, "LM", "LISTMODULE", "ListModule", 0, &CTS_CmdRangeList, "emu:cts.cache.lm"},
    {kCmdCommand, "LF", "LISTFUNC", "ListFunc ", 1, &CTS_CmdRangeList, "emu:cts.cache.lf"},
    {kCmdCommand, "LL", "LISTLINE", "ListLine ", 4, &CTS_CmdRangeList, "emu:cts.cache.ll"},
    {kCmdCommand, "LV", "LISTVAR", " ListVar ", 2, &CTS_CmdRangeList, "emu:cts.cache.lv"},
    {kCmdCommand, "LA", "LISTADDRESS", "ListAddress", 0, &CTS_CmdLineList, "emu:cts.cache.la"},
    {kCmdCommand, "LS", "LISTSET", " ListSet ", 1, &CTS_CmdLineList, "emu:cts.cache.ls"},
    {kCmdCommand, "LR", "LISTREQUESTS", "ListRequests", 2, &CTS_CmdLineList, "emu:cts.cache.lr"},
    {kCmdCommand, "S", "SORT", "  Sort   ", 0, &CTS_CmdCacheSort, "emu:cts.cache.s"},
    Param("SETS", nullptr, "  SETS   ", Parameter::Sets, "emu:cts.cache.sets"),
    Param("WAYS", nullptr, "  WAYS   ", Parameter::Ways, "emu:cts.cache.ways"),
    Param("W", "WIDTH", "  Width  ", Parameter::Width, "emu:cts.cache.w"),
    Param("M", "MODE", "  Mode   ", Parameter::Mode, "emu:cts.cache.m"),
    Param("T", "TAGS", "  Tags   ", Parameter::Tags, "emu:cts.cache.t"),
    Param("R", "REPLACEMENT", "Replacement", Parameter::Replacement, "emu:cts.cache.r"),
    Param("A", "ALLOCATION", "Allocation", Parameter::Allocation, "emu:cts.cache.a"),
    {kCmdCommand, "L1A", "L1ARCHITECTURE", "L1Architecture", 0, &CTS_CmdL1Architecture, "emu:cts.cache.l1a"},
    {kCmdCommand, "TLBA", "TLBARCHITECTURE", "TLBArchitecture", 0, &CTS_CmdTlbArchitecture, "emu:cts.cache.tlba"},
    {kCmdCommand, "MMUA", "MMUARCHITECTURE", "MMUArchitecture", 0, &CTS_CmdMmuArchitecture, "emu:cts.cache.mmua"},
    {kCmdCommand, "CY", "CYCLES", " CYcles  ", 0, &CTS_CmdCycles, "emu:cts.cache.cy"},
    {kCmdCommand, "DB", "DEFINEBUS", "DefineBus", 0, &CTS_CmdDefineBus, "emu:cts.cache.db"},
    Param("LFSR", nullptr, "  LFSR   ", Parameter::Lfsr, "emu:cts.cache.lfsr"),
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CTS_CmdCacheReset, "emu:cts.cache.res"},
    {kCmdCommand, "C", "CHART", nullptr, 0, &CTS_CmdCacheChart, "emu:cts.cache.c"},
    kEnd,
};

// These values are CTS modes, which CTS_RecomputeModel compares with the mode in CTS_Options. They
// are a different set from the cache modes CopyBack, WriteThrough and MMU, although the constants
// share the prefix kCtsMode.
CommandEntry CTS_ModeTable[] = {
    kOk,
    {kCmdKeyword, "F", "FULL", "  Full   ", kCtsModeFull, &CTS_CmdModeValue, "emu:cts.m"},
    {kCmdKeyword, "M", "MEMORY", " Memory  ", kCtsModeMemory, &CTS_CmdModeValue, "emu:cts.m"},
    {kCmdKeyword, "CACHE", nullptr, "  CACHE  ", kCtsModeCache, &CTS_CmdModeValue, "emu:cts.m"},
    kEnd,
};
