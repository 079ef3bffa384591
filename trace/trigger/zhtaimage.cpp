// The images of the timing-analyser compiler: the trigger RAM of either
// module with its hold counts, the counters, the program record, the
// probe's selector RAM and the integrator's selector ranges, address
// comparators and DSEL image.  Everything goes to the module through its
// function table.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/message.h"
#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

ZhtaPass1& P1() { return ZHTA_Pass1(); }
ZhtaPass2& P2() { return ZHTA_Pass2(); }
ZhtaState& S() { return ZHTA_State(); }
bool Hv() { return S().integrator; }
// Bit 3 of the option word does more than open dump files: in the integrator path it also makes
// HvProgData generate and write the complete DSEL image at once.
bool Debug() { return (DIAG_OptionWord() & 8) != 0; }

struct DebugFiles {
  BufferedFile* zhta = nullptr;
  BufferedFile* zhta2 = nullptr;
  // Both pointers are reset, so closing twice is harmless. ZHTA_RAM_Prog closes at its start and
  // at its end, and the destructor once more at program exit.
  void Close() {
    if (zhta) FILE_Close(zhta);
    if (zhta2) FILE_Close(zhta2);
    zhta = zhta2 = nullptr;
  }
  ~DebugFiles() { Close(); }
};
DebugFiles g_debug;

BufferedFile* OpenDebugFile(const char* name) {
  BufferedFile* f = FILE_Open(name, kFileWrite | kFileCreate | kFileStartEmpty);
  // A failed open is reported but not fatal: the caller gets null, and DebugWrite ignores a null
  // file, so compilation goes on without that dump.
  if (!f) WIN_Error(FILE_LastErrorKey());
  return f;
}

void DebugWrite(BufferedFile* f, const void* data, std::size_t length) {
  if (f) FILE_Write(f, data, static_cast<long>(length));
}
void DebugField(BufferedFile* f, const char* text, std::size_t width) {
  // The field has a fixed width: shorter text is padded with zero bytes, longer text is cut and
  // then has no terminator. A null text gives a field of zeros, which keeps the record layout
  // constant.
  std::string field(width, '\0');
  if (text) field.replace(0, std::min(width, std::strlen(text)), text, std::min(width, std::strlen(text)));
  DebugWrite(f, field.data(), width);
}

// Assembles the eight bytes with the lowest first, independent of the host's byte order. Bit n of
// the result is therefore bit n % 8 of byte n / 8, the same numbering OrWord uses.
std::uint64_t Word(const std::uint8_t* w) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{w[i]} << (8 * i);
  return v;
}
// Can set bits but not clear them, so the target word must start from zero and a field should be
// given its value once; a second, different value would merge with the first.
void OrWord(std::uint8_t* w, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) w[i] |= static_cast<std::uint8_t>(v >> (8 * i));
}

// The select codes of the four multiplexers of a level: the global
// instructions' first, then the level's.
std::array<int, kMuxes> SelectCodes(int level) {
  // Inputs that no instruction claims keep code 0. The order, global sources first and then the
  // level's own, must match the one SetGlobalData uses for the names in the state window, or the
  // window would label the wrong input.
  std::array<int, kMuxes> codes{};
  const ZhtaLevelMux& global = P2().mux[0];
  // Index 0 of the per-level tables belongs to the global instructions, so level n is found at n +
  // 1. The same shift applies to restarts and flagChanges in ProgRAM.
  const ZhtaLevelMux& own = P2().mux[level + 1];
  for (int i = 0; i < global.count; ++i) codes[static_cast<std::size_t>(i)] = global.mux[i].line - kLineDummy0;
  for (int i = 0; i < own.count && global.count + i < kMuxes; ++i)
    codes[static_cast<std::size_t>(global.count + i)] = own.mux[i].line - kLineDummy0;
  return codes;
}

}  // namespace

void ZHTA_WtTM_Hold(std::uint8_t* word, int count) {
  if (count < 0 || count > 16) ZHTA_InternError("#ZHTA_WtTM_Hold.i0");
  if (count == 0) return;
  word[1] |= 0x80;
  if (count <= 8) {
    word[6] |= static_cast<std::uint8_t>((1u << count) - 1);
  } else {
    word[6] = 0xFF;
    word[7] |= static_cast<std::uint8_t>((1u << (count - 8)) - 1);
  }
}

// ---- Program record ----------------------------------------------------------------------------------

namespace {

void SetGlobalData() {
  ZhtaProgramRecord& r = ZHTA_Record();
  TriggerCompiler& c = ZHTA_Compiler();
  std::size_t used = 0;
  // Packs the names one after another, each with its terminator, into the record's own text buffer
  // and returns a pointer into it. The pointers are valid only while that buffer is unchanged: the
  // next run starts again at offset 0 and overwrites the names. A name that does not fit raises
  // the caller's internal error before anything is copied.
  auto store = [&](const std::string& name, const char* key) -> const char* {
    if (used + name.size() + 1 > sizeof r.text) ZHTA_InternError(key);
    char* at = r.text + used;
    std::memcpy(at, name.c_str(), name.size() + 1);
    used += name.size() + 1;
    return at;
  };
  for (int k = 0; k < kCounterSlots; ++k) {
    const ZhtaCounterSlot& s = P1().counters[k];
    ZhtaCounterInfo& info = r.counters[k];
    // Cleared before the check for a name, so a slot that is no longer declared does not keep the
    // data of an earlier program.
    info = ZhtaCounterInfo{};
    if (!s.name) continue;
    info.name = store(ZHTA_TokenName(s.name), "#ZHTA_SetGlobalData.i0");
    info.kind = s.kind;
    info.state = s.state;
    info.chained = s.chained;
    info.chain = s.chain;
    info.maximum = s.maximum;
    if (s.kind != kKindTime) r.eventOrExtern = 1;
  }
  for (int f = 0; f < kFlagSlots; ++f)
    r.flags[f] = P1().flags[f] ? store(ZHTA_TokenName(P1().flags[f]), "#ZHTA_SetGlobalData.i1") : nullptr;
  r.levelCount = P1().levelCount;
  for (int l = 0; l < kMaxLevels; ++l)
    r.levels[l] = l < P1().levelCount ? store(ZHTA_TokenName(P1().labels[l]), "#ZHTA_SetGlobalData.i2") : nullptr;
  // Bit k stands for counter k and 0x10 for sampling. ProgCounter hands this byte to the module,
  // so SetGlobalData has to run before it.
  r.usage = 0;
  for (int k = 0; k < kCounterSlots; ++k)
    if (P2().counterOp[k][1]) r.usage |= static_cast<std::uint8_t>(1u << k);
  if (P2().sampleOn) r.usage |= 0x10;
  const int* s = P1().settings;
  // On the probe, settings 2 and 3 count only when setting 1 is on, and 3 goes before 2: with 1
  // and 2 set the rate is 200, with 1, 2 and 3 it is 400, and without 1 it is 50 whatever the
  // others say.
  if (Hv())
    r.rateMHz = s[0] ? 500 : 250;
  else
    r.rateMHz = s[1] ? (s[3] ? 400 : s[2] ? 200 : 100) : 50;
  // What each multiplexer input of each level selects, for the state window.
  const int levels = std::max(1, P1().levelCount);
  // All levels are cleared, but only those in use are filled. A program without declared levels
  // still counts as one, as in ProgRAM, so the sources of its global instructions show up under
  // level 0.
  for (int l = 0; l < kMaxLevels; ++l) {
    for (int m = 0; m < kMuxes; ++m) r.mux[l][m].clear();
    if (l >= levels) continue;
    const ZhtaLevelMux& global = P2().mux[0];
    const ZhtaLevelMux& own = P2().mux[l + 1];
    for (int m = 0; m < kMuxes; ++m) {
      // Input m belongs to the global sources while m is below their count; after that, the count
      // is subtracted to index the level's own. With two global sources, input 3 is the level's
      // source 1.
      const ZhtaMuxSource* src = m < global.count ? &global.mux[m]
                                 : m - global.count < own.count ? &own.mux[m - global.count] : nullptr;
      if (!src || src->kind == 0) continue;
      std::string text;
      switch (src->kind) {
        case 1: {
          const ZhtaSelectorOutput& o = P1().selectors[src->index];
          const char* q = ZHTA_KeywordName(o.qualifier);
          if (!q) ZHTA_InternError("##GetObjectTextMuxassign.i0");
          text = ZHTA_TokenName(o.name) + "." + q;
          break;
        }
        case 2: text = ZHTA_TokenName(P1().flags[src->index]); break;
        case 4: text = ZHTA_BreakName(src->index); break;
        case 5: text = ZHTA_TokenName(P1().ranges[src->index]); break;
        default: {
          const TriggerInputLine* line = TRIG_InputLine(c, src->index);
          text = line ? line->name : "";
          break;
        }
      }
      // A source without a name gets a visible placeholder, which keeps it distinct from an input
      // that is not used at all and stays empty.
      r.mux[l][m] = text.empty() ? "Umsetzg. fehlt !" : text;
    }
  }
  if (Debug() && g_debug.zhta2) {
    BufferedFile* f = g_debug.zhta2;
    DebugWrite(f, "ZH/HV:", 6);
    DebugWrite(f, "V01.47", 7);
    DebugWrite(f, "Programmingmode:", 16);
    DebugWrite(f, Hv() ? "HV" : "ZH", 3);
    DebugField(f, "general", 16);
    DebugField(f, nullptr, 32);
    // Names are written at fixed widths and unused levels as zeros, so later fields stay at
    // constant offsets whatever the program declares.
    for (int l = 0; l < kMaxLevels; ++l) DebugField(f, r.levels[l], 32);
    for (int k = 0; k < kCounterSlots; ++k) {
      DebugField(f, r.counters[k].name, 32);
      DebugWrite(f, &r.counters[k].maximum, 8);
      DebugWrite(f, &r.counters[k].kind, 4);
    }
    // One flag followed by eleven zero bytes; the remaining elements are zeroed by the
    // initialiser.
    std::uint8_t flags[12] = {r.eventOrExtern};
    DebugWrite(f, flags, sizeof flags);
    for (int j = 0; j < kSelectors; ++j) {
      const ZhtaSelectorOutput& o = P1().selectors[j];
      DebugField(f, o.name ? ZHTA_TokenName(o.name).c_str() : nullptr, 16);
      const std::uint32_t words[2] = {static_cast<std::uint32_t>(o.name), static_cast<std::uint32_t>(o.qualifier)};
      DebugWrite(f, words, sizeof words);
    }
  }
}

// ---- Trigger RAM ----------------------------------------------------------------------------------

void ProgRAM(std::vector<std::uint8_t>& ram, const std::vector<ZhtaCode>& code) {
  if (P1().levelCount > kMaxLevels) ZHTA_InternError("#ZHTA_ProgRAM.i0");
  // Without declared levels there is still one level of RAM to fill, which holds the global
  // instructions.
  const int levels = std::max(1, P1().levelCount);
  for (int level = 0; level < levels; ++level) {
    std::uint8_t* base = ram.data() + 1024 * level;
    // Collects what all words of the level have in common. Bits 26 and 27 name the next level and
    // start as the level itself, so for level 2 the value is 2 << 26. The select codes follow from
    // bit 28 on, four bits for each multiplexer.
    std::uint64_t first = std::uint64_t(level & 3) << 26;
    const std::array<int, kMuxes> codes = SelectCodes(level);
    for (int m = 0; m < kMuxes; ++m) first |= std::uint64_t(codes[static_cast<std::size_t>(m)] & 0xF) << (28 + 4 * m);
    for (int k = 0; k < kCounterSlots; ++k) {
      if (!P1().counters[k].name) continue;
      // These bits are set when the operation is not used. For counter 1 they are bits 4 and 5; a
      // slot without a name leaves its bits at 0.
      if (!P2().counterOp[k][0]) first |= 1ull << (4 * k);
      if (!P2().counterOp[k][1]) first |= 1ull << (4 * k + 1);
    }
    if (!P2().sampleEnable) first |= 1ull << 12;
    if (!P2().sampleOn) first |= 1ull << 13;
    // The common part goes into every word of the level before the instructions are interpreted,
    // because the hold pass below reads the next level and the counter and flag bits from the
    // finished words.
    for (int w = 0; w < kWordsPerLevel; ++w) OrWord(base + 8 * w, first);
    ZHTA_CodeInterpreter(code[static_cast<std::size_t>(level)], ram.data());
    // Hold counts where a counter is restarted or a flag changed on the way
    // to a level that looks at it.
    const std::uint8_t restarts = P2().restarts[0] | P2().restarts[level + 1];
    // One bit for each flag that the global instructions or this level may change. Together with
    // the restarts mask it lets the loop skip counters and flags that cannot matter here.
    const std::uint8_t flags = P2().flagChanges[0] | P2().flagChanges[level + 1];
    for (int w = 0; w < kWordsPerLevel; ++w) {
      std::uint8_t* word = base + 8 * w;
      const std::uint64_t v = Word(word);
      // The hold depends on the destination. A word that restarts counter k while going to level 3
      // is held only if bit 3 of counterUse[k] is set, that is, if level 3 looks at this counter.
      // Flags follow the same rule with their own dead time. If several conditions apply to one
      // word, the longest hold stays.
      const int next = static_cast<int>((v >> 26) & 3);
      for (int k = 0; k < kCounterSlots; ++k)
        if ((restarts & (1u << k)) && (v & (1ull << (4 * k + 3))) && (P2().counterUse[k] & (1u << next)))
          ZHTA_WtTM_Hold(word, S().deadCR);
      for (int f = 0; f < kFlagSlots; ++f)
        if ((flags & (1u << f)) && (v & (3ull << (44 + 2 * f))) && (P2().flagUse[f] & (1u << next)))
          ZHTA_WtTM_Hold(word, S().deadF);
    }
  }
  // The two modules have separate function tables, and the entry may be null, so it is checked
  // before the call. The RAM is complete at this point.
  const ZhtaDownload download = Hv() ? ZHTA_HvTable().downloadRam : ZHTA_ZhTable().downloadRam;
  if (!download) ZHTA_InternError("#ZHTA_ProgRAM.i1");
  download(ram.data(), ram.size());
  if (Debug()) DebugWrite(g_debug.zhta, ram.data(), ram.size());
}

void ProgCounter() {
  // A slot without a name is sent with kind 0 and maximum 0. Kind 0 is also the code of an extern
  // counter, so the usage byte is passed along to tell which counters have operations.
  int kinds[kCounterSlots] = {};
  std::uint64_t maxima[kCounterSlots] = {};
  const int* s = P1().settings;
  for (int k = 0; k < kCounterSlots; ++k) {
    const ZhtaCounterSlot& c = P1().counters[k];
    if (!c.name) continue;
    switch (c.kind) {
      case kKindEvent: kinds[k] = 2; break;
      case kKindExtern: kinds[k] = 0; break;
      case kKindTime: kinds[k] = 1; break;
      default: ZHTA_InternError("##ZHTA_ProgCounter.i0");
    }
    std::uint64_t m = c.maximum;
    // Only time counters are scaled; event and extern maxima pass unchanged. A maximum of 25600
    // becomes 500 on the integrator, and on the probe 200 with setting 1 or 100 without it. The
    // division rounds down, so a small time can become 0.
    if (c.kind == kKindTime) m = Hv() ? m * 5 / 256 : (s[1] ? m >> 7 : m >> 8);
    maxima[k] = m;
  }
  // The module function takes each 64-bit maximum as two 32-bit halves, the low one first.
  auto lo = [&](int k) { return static_cast<std::uint32_t>(maxima[k]); };
  auto hi = [&](int k) { return static_cast<std::uint32_t>(maxima[k] >> 32); };
  const ZhtaCounters program = Hv() ? ZHTA_HvTable().programCounters : ZHTA_ZhTable().programCounters;
  if (!program) ZHTA_InternError("##ZHTA_ProgCounter.i1");
  program(kinds[0], kinds[1], kinds[2], lo(0), hi(0), lo(1), hi(1), lo(2), hi(2), ZHTA_Record().usage, 0, 0, 0);
}

// ---- Probe selector RAM ------------------------------------------------------------------------------

using ByteTable = std::array<bool, 256>;

// The bytes of a table whose bit b equals v.
ByteTable BitTable(int b, bool v) {
  // Half of the 256 bytes qualify: for b = 3 and v = true these are 8..15, 24..31 and so on.
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = (((i >> b) & 1) != 0) == v;
  return t;
}

ByteTable AllBytes() {
  ByteTable t;
  t.fill(true);
  return t;
}

void OrInto(ByteTable& into, const ByteTable& t) {
  for (std::size_t i = 0; i < 256; ++i) into[i] = into[i] || t[i];
}

// The values of an input one by one (a range value by value).
template <typename Each>
void EachValue(const ZhtaSelectorInput& input, Each each) {
  for (const ZhtaValue& v : input.values) {
    if (v.range) {
      // The test inside the loop ends it at the last value before x is incremented; with v.last at
      // the 64-bit maximum, x would wrap to 0 and the loop condition would stay true. Time grows
      // with the length of the range, since each value is matched separately. Values from a range
      // carry no don't-care mask.
      for (std::uint64_t x = v.value; x <= v.last; ++x) {
        each(x, 0);
        if (x == v.last) break;
      }
    } else {
      each(v.value, v.mask);
    }
  }
}

std::string LineRange(int first, int last) { return std::to_string(first) + ".." + std::to_string(last); }

// Per table: whether the selector constrains it, and its bytes or words.
template <std::size_t Tables, std::size_t Words>
struct SelectorTables {
  // A table whose used flag is off places no condition on the selector, which differs from a used
  // table in which nothing hits.
  std::array<bool, Tables> used{};
  std::array<std::array<bool, Words>, Tables> hit{};
  void Combine(std::size_t t, const std::array<bool, Words>& r) {
    if (!used[t]) {
      used[t] = true;
      hit[t] = r;
    } else {
      for (std::size_t i = 0; i < Words; ++i) hit[t][i] = hit[t][i] && r[i];
    }
  }
};

// A word input: each value matched bit by bit against the word's lines,
// table by table; the values ORed, and two values may differ in one
// table only.
template <std::size_t Tables, std::size_t Words, typename Locate, typename Matches>
void WordInput(SelectorTables<Tables, Words>& sel, const ZhtaSelectorInput& input, const std::string& selector,
               Locate locate, Matches matches, const char* diffKey, int tableSpan) {
  // acc collects the OR over all values, while r holds the AND over the bits of one value. The
  // result reaches the selector only at the end, because Combine joins with AND and would
  // otherwise demand all values at once.
  std::array<std::array<bool, Words>, Tables> acc{};
  std::array<bool, Tables> touched{};
  bool first = true;
  std::array<std::uint64_t, Tables> previous{};
  std::array<std::uint64_t, Tables> previousMask{};
  EachValue(input, [&](std::uint64_t value, std::uint64_t mask) {
    std::array<std::uint64_t, Tables> part{}, partMask{};
    std::array<std::array<bool, Words>, Tables> r;
    for (auto& t : r) t.fill(true);
    for (std::size_t b = 0; b < input.bits.size(); ++b) {
      int table = 0, position = 0;
      // locate turns a line or channel into a table and a position within it. It is called again
      // for each value, so it must give the same answer each time.
      locate(input.bits[b], &table, &position);
      const auto t = static_cast<std::size_t>(table);
      touched[t] = true;
      const bool dontCare = (mask >> b) & 1;
      const bool bit = (value >> b) & 1;
      // The table's share of the value is kept at its original bit positions. It serves only for
      // the comparison with the previous value, so the position inside the table does not matter
      // here.
      part[t] |= std::uint64_t{bit} << b;
      partMask[t] |= std::uint64_t{dontCare} << b;
      // A don't-care bit leaves the table unrestricted but still counts in partMask, so a change
      // from a fixed bit to a don't-care is seen as a difference.
      if (dontCare) continue;
      for (std::size_t i = 0; i < Words; ++i) r[t][i] = r[t][i] && matches(static_cast<int>(i), position, bit);
    }
    if (!first) {
      int differ = 0, where = -1;
      for (std::size_t t = 0; t < Tables; ++t)
        if (touched[t] && (part[t] != previous[t] || partMask[t] != previousMask[t])) {
          ++differ;
          where = static_cast<int>(t);
        }
      if (differ > 1) {
        // Names the last table that differed by the lines it covers: table 1 with a span of 8 is
        // reported as 8..15.
        ZHTA_SetMessageArg(0, LineRange(where * tableSpan, where * tableSpan + tableSpan - 1));
        ZHTA_SetMessageArg(1, selector);
        ZHTA_Error(diffKey);
      }
    }
    for (std::size_t t = 0; t < Tables; ++t) {
      if (!touched[t]) continue;
      for (std::size_t i = 0; i < Words; ++i) acc[t][i] = acc[t][i] || r[t][i];
    }
    previous = part;
    previousMask = partMask;
    first = false;
  });
  for (std::size_t t = 0; t < Tables; ++t)
    if (touched[t]) sel.Combine(t, acc[t]);
}

const ZhtaDeclaration* SelectorDecl(int j) {
  // Gives null if the selector has no name entry or no declaration; both callers then skip the
  // slot.
  const TriggerNameEntry* e = TRIG_NameEntry(ZHTA_Compiler(), P1().selectors[j].name);
  return e ? static_cast<const ZhtaDeclaration*>(e->decl) : nullptr;
}

void ProgData() {
  // The image begins with eight tables of 256 bytes, one for each group of eight lines, where bit
  // j of a byte says that selector j accepts that pattern. Eight mode bytes follow at 2048 and
  // eight parameter bytes at 2056.
  std::vector<std::uint8_t>& image = S().probeData;
  try {
    image.assign(kProbeDataBytes, 0);
  } catch (const std::bad_alloc&) {
    ZHTA_Error("#ZHTA_ProgData.0");
  }
  ZhtaProgramRecord& r = ZHTA_Record();
  const int* settings = P1().settings;
  const ZhExternalFunctionTable& zh = ZHTA_ZhTable();
  for (int j = 0; j < P1().selectorCount; ++j) {
    const ZhtaDeclaration* d = SelectorDecl(j);
    if (!d) continue;
    r.selectorsUsed = 1;
    SelectorTables<8, 256> sel;
    for (const ZhtaSelectorInput& input : d->inputs) {
      switch (input.kind) {
        case kExt:
        case kSoc: {
          if (input.kind == kSoc) r.socUsed = 1;
          if (input.line < 0 || input.line >= 64) ZHTA_InternError("#ZHTA_ProgData.i0");
          ByteTable acc{};
          for (const ZhtaValue& v : input.values) {
            // This input is a single line, so its values can only be 0 or 1 and only bit 0 of the
            // mask may be set.
            if (v.range && (v.value > 1 || v.last > 1)) ZHTA_InternError("#ZHTA_ProgData.i1");
            if (v.mask & ~1ull) ZHTA_InternError("#ZHTA_ProgData.i3");
            // A don't-care or the range 0..1 accepts both states, so the whole table qualifies.
            // Any other value selects the half in which the line has that state.
            if (v.mask & 1 || (v.range && v.value != v.last)) {
              acc = AllBytes();
            } else {
              OrInto(acc, BitTable(input.line % 8, v.value & 1));
            }
          }
          sel.Combine(static_cast<std::size_t>(input.line / 8), acc);
          break;
        }
        case kWord: {
          bool missing = false;
          auto locate = [&](int line, int* table, int* position) {
            // With setting 0 on, lines above 31 are translated through the third byte of their
            // four-byte entry in socTable, and 0xFF means there is no counterpart. The failure is
            // only remembered here, because this runs for each bit of each value, and it is
            // reported once after the whole word.
            if (settings[0] && line > 31) {
              const std::uint8_t soc = zh.socTable ? zh.socTable[4 * line + 2] : 0xFF;
              if (soc == 0xFF) missing = true;
              else line = soc;
            }
            if (line < 0 || line >= 64) ZHTA_InternError("#ZHTA_ProgData.i7");
            *table = line / 8;
            *position = line % 8;
          };
          auto matches = [](int byte, int position, bool bit) { return (((byte >> position) & 1) != 0) == bit; };
          WordInput(sel, input, ZHTA_TokenName(d->subject), locate, matches, "#ZHTA_ProgData.6", 8);
          if (missing) ZHTA_Error("##ZHTA_ProgData.1");
          break;
        }
        case kGroup: ZHTA_InternError("#ZHTA_ProgData.i16");
        default: ZHTA_InternError("#ZHTA_ProgData.i17");
      }
    }
    for (std::size_t t = 0; t < 8; ++t)
      if (sel.used[t])
        for (std::size_t i = 0; i < 256; ++i)
          if (sel.hit[t][i]) image[t * 256 + i] |= static_cast<std::uint8_t>(1u << j);
  }
  // Copies for the sampling modes.
  auto copy = [&](int from, int to, int count) {
    // The copy replaces the destination tables, including any condition a selector had placed
    // there.
    std::memcpy(image.data() + 256 * to, image.data() + 256 * from, static_cast<std::size_t>(256 * count));
  };
  if (settings[0]) {
    // The order matters with setting 3: table 0 is first doubled into table 1, and the pair is
    // then copied to tables 2 and 3, so all four hold table 0. With setting 2 alone, tables 2 and
    // 3 repeat tables 0 and 1.
    if (settings[3]) copy(0, 1, 1);
    if (settings[2] || settings[3]) copy(0, 2, 2);
  } else {
    // The same doubling with twice the width: setting 3 spreads tables 0 and 1 over all eight
    // tables, while setting 2 alone repeats tables 0..3 in 4..7.
    if (settings[3]) copy(0, 2, 2);
    if (settings[2] || settings[3]) copy(0, 4, 4);
  }
  // A table that no byte of a selector's bit marks does not constrain it.
  for (int j = 0; j < kSelectors; ++j) {
    // This runs over all selector slots, so an undeclared one ends up accepting every byte.
    for (int t = 0; t < 8; ++t) {
      bool any = false;
      for (int i = 0; i < 256; ++i) any = any || (image[static_cast<std::size_t>(256 * t + i)] >> j) & 1;
      if (!any)
        for (int i = 0; i < 256; ++i) image[static_cast<std::size_t>(256 * t + i)] |= static_cast<std::uint8_t>(1u << j);
    }
  }
  struct Mode {
    int qualifier, mode, parameter;
  };
  static constexpr Mode kModes[] = {{kDF, 2, 129}, {kDS, 1, 1}, {kDT, 2, 1}, {kFG, 1, 138}, {kGF, 4, 0},
                                    {kGT, 2, 0},   {kS, 1, 0},  {kTF, 6, 0}, {kTG, 1, 10}};
  for (int j = 0; j < P1().selectorCount; ++j) {
    const Mode* m = nullptr;
    for (const Mode& x : kModes)
      if (x.qualifier == P1().selectors[j].qualifier) m = &x;
    // Each qualifier a selector can carry needs a row in kModes; a new one without a row stops
    // here.
    if (!m) ZHTA_InternError("##ZHTA_ProgData.i18");
    // Selector 2 has its mode at 2050 and its parameter at 2058.
    image[2048 + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(m->mode);
    image[2056 + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(m->parameter);
  }
  if (!zh.writeProgramData) ZHTA_InternError("#ZHTA_ProgData.i19");
  zh.writeProgramData(image.data(), image.size());
  if (Debug()) DebugWrite(g_debug.zhta2, image.data(), image.size());
}

// ---- Integrator DSEL ----------------------------------------------------------------------------------

// The channel codes (previous level << 1 | current level) that a level
// keyword accepts, as a bit set of the codes 0..3.
unsigned LevelCodes(int level) {
  // Bit c of the result stands for code c. HL means previous high and current low, which is code 2
  // and so 0b0100; XH fixes only the current level and accepts codes 1 and 3, so 0b1010. An
  // unknown keyword gives an empty set, which matches no word.
  switch (level) {
    case kDouble: return 0b1001;
    case kEdge: return 0b0110;
    case kHH: return 0b1000;
    case kHL: return 0b0100;
    case kHX: return 0b1100;
    case kLH: return 0b0010;
    case kLL: return 0b0001;
    case kLX: return 0b0011;
    case kXH: return 0b1010;
    case kXL: return 0b0101;
    case kXX: return 0b1111;
    default: return 0;
  }
}

using WordTable = std::array<bool, 256>;

// The words of a table whose code at a position satisfies the level.
WordTable LevelTable(int position, unsigned codes) {
  WordTable t{};
  // A word holds four channels of two bits each. Position 1 is read from bits 2 and 3, so for LH
  // the word 0b0100 qualifies because its code there is 1.
  for (int w = 0; w < 256; ++w) t[static_cast<std::size_t>(w)] = (codes >> ((w >> (2 * position)) & 3)) & 1;
  return t;
}

void Allocate(std::vector<std::uint8_t>& part, const char* key) {
  // A part that already has the right size is left as it is, contents included.
  // ZHTA_HV_Combine_And_Write_DSELs relies on that, and the functions that rebuild a part must
  // clear it themselves.
  if (part.size() == kDselBytes) return;
  try {
    part.assign(kDselBytes, 0);
  } catch (const std::bad_alloc&) {
    ZHTA_Error(key);
  }
}

// Each word takes three bytes. Byte 0 carries the selectors, and the low two bits of byte 2 carry
// the simple trigger and the transient condition.
std::uint8_t& Byte(std::vector<std::uint8_t>& image, std::size_t table, std::size_t word, int byte) {
  return image[table * kDselTableBytes + 3 * word + static_cast<std::size_t>(byte)];
}

void HvProgData() {
  std::vector<std::uint8_t>& image = S().dselSelector;
  Allocate(image, "#ZHTA_HV_ProgData.5");
  std::fill(image.begin(), image.end(), 0);
  ZhtaProgramRecord& r = ZHTA_Record();
  std::uint8_t usedBits = 0;
  for (int j = 0; j < P1().selectorCount; ++j) {
    const ZhtaDeclaration* d = SelectorDecl(j);
    if (!d) continue;
    r.selectorsUsed = 1;
    // Remembers the declared selectors, so that the step for setting 0 below opens tables for
    // these bits only.
    usedBits |= static_cast<std::uint8_t>(1u << j);
    SelectorTables<52, 256> sel;
    for (const ZhtaSelectorInput& input : d->inputs) {
      switch (input.kind) {
        case kIntegrator: {
          const int bit = ZHTA_HV_ChannelToBit(input.line);
          if (bit < 0 || bit >= 204) ZHTA_InternError("#ZHTA_HV_ProgData.i10");
          // Each table covers four channels, so bit 57 is position 1 of table 14.
          sel.Combine(static_cast<std::size_t>(bit / 4), LevelTable(bit % 4, LevelCodes(input.level)));
          break;
        }
        case kWord: {
          if (input.bits.empty()) ZHTA_InternError("#ZHTA_HV_ProgData.i13");
          auto locate = [](int channel, int* table, int* position) {
            const int bit = ZHTA_HV_ChannelToBit(channel);
            if (bit < 0 || bit >= 208) ZHTA_InternError("#ZHTA_HV_ProgData.i10");
            *table = bit / 4;
            *position = bit % 4;
          };
          // The current level of a channel is the low bit of its code.
          auto matches = [](int word, int position, bool bit) {
            return (((word >> (2 * position)) & 1) != 0) == bit;
          };
          WordInput(sel, input, ZHTA_TokenName(d->subject), locate, matches, "#ZHTA_HV_ProgData.6", 4);
          break;
        }
        case kGroup: ZHTA_InternError("#ZHTA_HV_ProgData.i14");
        default: ZHTA_InternError("#ZHTA_HV_ProgData.i15");
      }
    }
    for (std::size_t t = 0; t < 52; ++t)
      if (sel.used[t])
        for (std::size_t w = 0; w < 256; ++w)
          if (sel.hit[t][w]) Byte(image, t, w, 0) |= static_cast<std::uint8_t>(1u << j);
  }
  // With setting 0 on, tables 26..51 accept every word for the declared selectors. This overrides
  // conditions placed on bits 104 and up.
  if (P1().settings[0])
    for (std::size_t t = 26; t < 52; ++t)
      for (std::size_t w = 0; w < 256; ++w) Byte(image, t, w, 0) |= usedBits;
  for (int j = 0; j < kSelectors; ++j) {
    for (std::size_t t = 0; t < 52; ++t) {
      bool any = false;
      for (std::size_t w = 0; w < 256; ++w) any = any || ((Byte(image, t, w, 0) >> j) & 1);
      // A slot without any mark in a table gets all of its words, so tables a selector does not
      // mention, and selectors that are not declared, do not block a match.
      if (!any)
        for (std::size_t w = 0; w < 256; ++w) Byte(image, t, w, 0) |= static_cast<std::uint8_t>(1u << j);
    }
  }
  // The trailer's fixed pattern.
  std::uint8_t* trailer = image.data() + kDselTrailer;
  std::fill(trailer, trailer + 384, 0);
  // Output j passes on one address bit: j / 5 picks the group of 32 words and j % 5 the bit.
  // Output 7 is set in words 32..63 wherever bit 2 of the word number is 1. Its place is bit j % 8
  // of byte j / 8, so sixteen outputs fill bytes 0 and 1, and byte 2 is left to the other two
  // parts.
  for (int j = 0; j < 16; ++j) {
    const int group = 32 * (j / 5);
    for (int i = 0; i < 32; ++i)
      if ((i >> (j % 5)) & 1) trailer[3 * (group + i) + j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
  }
  // Normally the new selector part is only marked as changed here, and
  // ZHTA_HV_Combine_And_Write_DSELs clears the mark once the image is written.
  S().selectorChanged = true;
  if (Debug()) {
    ZHTA_HV_Generate_Transient_DSEL_BufferCont();
    ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent();
    ZHTA_HV_Combine_And_Write_DSELs();
  }
}

}  // namespace

// Bits count through the DSEL tables, four to a table: channel 0x10035 is 52 + 5 = 57. A channel
// outside the runs gives -1, which callers must check before dividing, since -1 / 4 is 0 and would
// pass for table 0.
int ZHTA_HV_ChannelToBit(int channel) {
  struct Run {
    int first, last, bit;
  };
  static constexpr Run kRuns[] = {{0x10000, 0x1002F, 0},   {0x10030, 0x1005F, 52},  {0x10080, 0x100AF, 104},
                                  {0x100BF, 0x100DF, 171}, {0x10100, 0x10102, 48},  {0x10103, 0x10105, 100},
                                  {0x10108, 0x1010A, 152}, {0x1010B, 0x1010D, 204}};
  for (const Run& r : kRuns)
    if (channel >= r.first && channel <= r.last) return r.bit + (channel - r.first);
  return -1;
}

// Works from the bit back to the channel. A bit in a gap between the runs, such as 103, gives -1,
// and the transient generator skips it.
int ZHTA_HV_BitToChannel(int bit) {
  struct Run {
    int first, last, channel;
  };
  static constexpr Run kRuns[] = {{0, 47, 0x10000},    {52, 99, 0x10030},   {104, 151, 0x10080},
                                  {156, 203, 0x100B0}, {48, 50, 0x10100},   {100, 102, 0x10103},
                                  {152, 154, 0x10108}, {204, 206, 0x1010B}};
  for (const Run& r : kRuns)
    if (bit >= r.first && bit <= r.last) return r.channel + (bit - r.first);
  return -1;
}

void ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent() {
  // This part owns bit 0 of byte 2 in each word. It is rebuilt from the module's current list of
  // lines, so nothing of its former contents survives.
  std::vector<std::uint8_t>& part = S().dselSimple;
  Allocate(part, "#ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent.0");
  std::fill(part.begin(), part.end(), 0);
  const HvExternalFunctionTable& hv = ZHTA_HvTable();
  std::array<bool, 52> used{};
  static constexpr int kModeLevels[] = {kXL, kXH, kHL, kLH};
  // The line list ends with -1, and simpleModes runs parallel to it. Without a list the loop does
  // not run, and every table then accepts all words.
  for (std::size_t n = 0; hv.simpleLines && hv.simpleLines[n] != -1; ++n) {
    const int mode = hv.simpleModes ? hv.simpleModes[n] : -1;
    if (mode < 0 || mode > 3) ZHTA_InternError("#ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent.i1");
    const int bit = ZHTA_HV_ChannelToBit(hv.simpleLines[n]);
    if (bit < 0 || bit >= 208) ZHTA_InternError("#ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent.i0");
    const auto t = static_cast<std::size_t>(bit / 4);
    const WordTable work = LevelTable(bit % 4, LevelCodes(kModeLevels[mode]));
    for (std::size_t w = 0; w < 256; ++w) {
      std::uint8_t& b = Byte(part, t, w, 2);
      // The first line in a table sets its words, since bit 0 is still clear there; each further
      // line in the same table is joined with AND. All listed conditions must therefore hold
      // together.
      const bool v = used[t] ? ((b & 1) && work[w]) : ((b & 1) || work[w]);
      b = static_cast<std::uint8_t>((b & ~1u) | (v ? 1u : 0u));
    }
    used[t] = true;
  }
  // A table without a line must accept every word, or it would block the match of the others.
  for (std::size_t t = 0; t < 52; ++t)
    if (!used[t])
      for (std::size_t w = 0; w < 256; ++w) Byte(part, t, w, 2) |= 1;
  std::uint8_t* trailer = part.data() + kDselTrailer;
  // Continues the trailer pattern of HvProgData for output 16: 16 / 5 = 3 gives words 96..127, 16
  // % 5 = 1 gives address bit 1, and the place is bit 0 of byte 2.
  for (int w = 96; w < 128; ++w)
    if ((w >> 1) & 1) trailer[3 * w + 2] |= 1;
  S().simpleChanged = false;
}

void ZHTA_HV_Generate_Transient_DSEL_BufferCont() {
  // This part owns bit 1 of byte 2. Unlike in the simple trigger, the lines are joined with OR and
  // tables without a line stay 0, so a word is marked as soon as one of its lines shows the wanted
  // transition.
  std::vector<std::uint8_t>& part = S().dselTransient;
  Allocate(part, "#ZHTA_HV_Generate_Transient_DSEL_BufferCont.0");
  std::fill(part.begin(), part.end(), 0);
  const HvExternalFunctionTable& hv = ZHTA_HvTable();
  if (!hv.readSettings) ZHTA_InternError("#ZHTA_HV_Generate_Transient_DSEL_BufferCont.i0");
  if (!hv.classifyTransient) ZHTA_InternError("#ZHTA_HV_Generate_Transient_DSEL_BufferCont.i1");
  int rate = 0, kind = 0, flag = 0, modeWord = 0, second = 0;
  hv.readSettings(&rate, &kind, &flag, &modeWord, &second);
  // Kinds 1, 2 and 5 use only the lower bits up to 101, which excludes the 152 and 153 cases
  // below.
  const int last = (kind == 1 || kind == 2 || kind == 5) ? 101 : 203;
  const bool k37 = kind >= 3 && kind <= 7;
  const bool k034 = kind == 0 || kind == 3 || kind == 4;
  for (int bit = 0; bit <= last; ++bit) {
    if (kind > 7 && (bit == 48 || bit == 49)) continue;
    // Of bits 48 and 49, kinds 3 to 7 keep just one: 49 if modeWord is 10, otherwise 48.
    if (k37 && bit == (modeWord == 10 ? 48 : 49)) continue;
    if (bit == 152 || bit == 153) {
      if (!k034) continue;
      // Bits 152 and 153 count for kinds 0, 3 and 4 only. With flag set one of them remains, 153
      // if second is 12 and otherwise 152; without it both do.
      if (flag && bit != (second == 12 ? 153 : 152)) continue;
    }
    // The position a line is classified at.
    int position = bit;
    if (k37 && bit == 51) position = modeWord == 10 ? 48 : 49;
    if (k034 && flag && bit == 155) position = second == 12 ? 152 : 153;
    const int channel = ZHTA_HV_BitToChannel(bit);
    if (channel < 0) continue;
    int level = 0;
    if (kind == 7) {
      if (bit != 51) continue;
      level = kEdge;
    } else {
      // The module decides for each channel which transition matters: 1 for either edge, 4 for
      // falling, 5 for rising. Any other answer leaves the channel out.
      switch (hv.classifyTransient(channel)) {
        case 1: level = kEdge; break;
        case 4: level = kHL; break;
        case 5: level = kLH; break;
        default: continue;
      }
    }
    const WordTable t = LevelTable(position % 4, LevelCodes(level));
    for (std::size_t w = 0; w < 256; ++w)
      if (t[w]) Byte(part, static_cast<std::size_t>(position / 4), w, 2) |= 2;
  }
  std::uint8_t* trailer = part.data() + kDselTrailer;
  // Output 17 of the trailer pattern: the same words 96..127, address bit 2, bit 1 of byte 2.
  for (int w = 96; w < 128; ++w)
    if ((w >> 2) & 1) trailer[3 * w + 2] |= 2;
  S().transientChanged = false;
}

void ZHTA_HV_Combine_And_Write_DSELs() {
  ZhtaState& s = S();
  struct Part {
    std::vector<std::uint8_t>* part;
    const char* warning;
    const char* memory;
  };
  const Part parts[] = {{&s.dselSelector, "#ZHTA_HV_Combine_And_Write_DSELs.1", "#ZHTA_HV_Combine_And_Write_DSELs.0"},
                        {&s.dselSimple, "#ZHTA_HV_Combine_And_Write_DSELs.3", "#ZHTA_HV_Combine_And_Write_DSELs.2"},
                        {&s.dselTransient, "#ZHTA_HV_Combine_And_Write_DSELs.5",
                         "#ZHTA_HV_Combine_And_Write_DSELs.4"}};
  // A part that was never generated is replaced by zeros, with a warning unless the compiler is
  // quiet, so the merge below can index all three parts at full size.
  for (const Part& p : parts) {
    if (p.part->size() == kDselBytes) continue;
    Allocate(*p.part, p.memory);
    if (!ZHTA_Compiler().quiet) WIN_Warning(p.warning);
  }
  std::vector<std::uint8_t> image;
  try {
    // Works on a copy, so the three parts stay separate and one of them can be regenerated and
    // combined again without rebuilding the others.
    image = s.dselSelector;
  } catch (const std::bad_alloc&) {
    ZHTA_Error("#ZHTA_HV_Combine_And_Write_DSELs.6");
  }
  // Visits byte 2 of each three-byte word, trailer included, and takes its low two bits from the
  // simple and transient parts. Each part sets only its own bit, so the OR cannot mix them up. The
  // step of 3 requires table size and trailer offset to be multiples of three.
  for (std::size_t i = 2; i < kDselBytes; i += 3)
    image[i] = static_cast<std::uint8_t>((image[i] & ~3u) | ((s.dselSimple[i] | s.dselTransient[i]) & 3u));
  const HvExternalFunctionTable& hv = ZHTA_HvTable();
  if (!hv.writeDselBank) ZHTA_InternError("#ZHTA_HV_Combine_And_Write_DSELs.i0");
  // The tables go out as four banks of equal size, and the trailer follows as number 4.
  for (int bank = 0; bank < 4; ++bank) hv.writeDselBank(image.data() + kDselBankBytes * static_cast<std::size_t>(bank), bank);
  hv.writeDselBank(image.data() + kDselTrailer, 4);
  s.selectorChanged = s.simpleChanged = s.transientChanged = false;
  if (Debug()) {
    if (g_debug.zhta2) {
      DebugWrite(g_debug.zhta2, image.data(), image.size());
    } else if (BufferedFile* f = OpenDebugFile("ZHTA2A")) {
      DebugWrite(f, image.data(), image.size());
      FILE_Close(f);
    }
  }
}

// ---- Between the passes ---------------------------------------------------------------------------

void ZHTA_HV_ProgSelectorRanges() {
  std::vector<ZhtaSelectorRange> ranges;
  bool any = false;
  for (int j = 0; j < kRangeSlots; ++j) {
    const TriggerNameEntry* e = TRIG_NameEntry(ZHTA_Compiler(), P1().ranges[j]);
    if (!P1().ranges[j] || !e || !e->decl) continue;
    const auto* d = static_cast<const ZhtaDeclaration*>(e->decl);
    for (const ZhtaAddressEntry& a : d->addresses) {
      if (ranges.size() >= kMaxSelectorRanges) ZHTA_InternError("#ZHTA_HV_ProgSelectorRanges.i1");
      // The slot is marked by a type bit from 32 upwards: slot 0 gives 32, slot 2 gives 128. One
      // slot may contribute several address ranges, all with the same mark.
      ranges.push_back({a.start, a.end, 32u << j});
      any = true;
    }
  }
  if (!any) return;
  const HvExternalFunctionTable& hv = ZHTA_HvTable();
  if (!hv.programSelectorRanges) ZHTA_InternError("#ZHTA_HV_ProgSelectorRanges.i2");
  // The pointers are taken only after the vector is complete, because push_back may move its
  // elements. Entries beyond the ranges in use stay null.
  std::array<const ZhtaSelectorRange*, kMaxSelectorRanges> list{};
  for (std::size_t i = 0; i < ranges.size(); ++i) list[i] = &ranges[i];
  hv.programSelectorRanges(list.data(), 88, 0);
}

void ZHTA_HV_ProgAddr() {
  const HvExternalFunctionTable& hv = ZHTA_HvTable();
  if (!hv.comparatorContext) ZHTA_InternError("#ZHTA_HV_ProgAddr.i0");
  bool any = false;
  // Without a declared break nothing is deleted or committed, so the existing comparators stay as
  // they are.
  for (const ZhtaBreakSlot& b : P1().breaks) any = any || b.declared;
  if (!any) return;
  if (!hv.deleteComparators) ZHTA_InternError("#ZHTA_HV_ProgAddr.i2");
  if (!hv.setComparator) ZHTA_InternError("#ZHTA_HV_ProgAddr.i3");
  if (!hv.commitComparators) ZHTA_InternError("#ZHTA_HV_ProgAddr.i4");
  const std::uint32_t access = hv.comparatorContext[0];
  // The bit 32 << slot passed here is the same mark that setComparator receives in the types
  // below, which ties the comparators to their slot. Slots without a declaration are not touched.
  for (int slot = 0; slot < kBreakSlots; ++slot)
    if (P1().breaks[slot].declared) hv.deleteComparators(access, 0, 0x7F100000, 32u << slot, 1);
  for (int slot = 0; slot < kBreakSlots; ++slot) {
    const ZhtaBreakSlot& b = P1().breaks[slot];
    if (!b.declared) continue;
    if (!b.decl) ZHTA_InternError("#ZHTA_HV_ProgAddr.i1");
    for (const ZhtaAddressEntry& a : b.decl->addresses) {
      ZhtaComparator c;
      c.accessClass = a.accessClass;
      c.start = a.start;
      c.end = a.end;
      // Combines the slot mark with the types of this address entry and those of the whole
      // declaration, so an option given once applies to all its addresses.
      c.types = (32u << slot) | a.types | b.decl->optionTypes;
      c.options = b.decl->optionWord | 1u;
      c.breakOptions = b.decl->options;
      hv.setComparator(c);
    }
  }
  // One commit after all slots, so the new set is handed over together.
  hv.commitComparators();
}

// ---- The back end ------------------------------------------------------------------------------------

void ZHTA_RAM_Prog() {
  if (Debug()) {
    WIN_Info(kZhtaVersion);
    // Closes files that an earlier run may have left open by ending before its last line, since
    // the pointers are about to be replaced.
    g_debug.Close();
    g_debug.zhta = OpenDebugFile("ZHTA");
    g_debug.zhta2 = OpenDebugFile("ZHTA2");
  }
  std::vector<std::uint8_t>& ram = S().ram;
  try {
    // The RAM has to start at zero because ProgRAM and the hold counts only OR bits into it.
    ram.assign(kRamBytes, 0);
  } catch (const std::bad_alloc&) {
    ZHTA_Error("#ZHTA_RAM_Prog.0");
  }
  const std::vector<ZhtaCode> code = ZHTA_MakeFormularMain();
  // SetGlobalData comes before ProgCounter, which sends the usage byte it computes, and before the
  // selector image, so that the names precede the image in the debug file.
  SetGlobalData();
  ProgRAM(ram, code);
  ProgCounter();
  if (Hv())
    HvProgData();
  else
    ProgData();
  g_debug.Close();
}
