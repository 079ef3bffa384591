// Pass 1 of the timing-analyser compiler: declarations, the uses of names,
// the limits of the trigger unit and, at the end of the program, the
// assignment of counters, flags and selector ranges to their slots.
#include <string>

#include "core/par.h"
#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

// Usage bits of the levels: bit n level n, this bit the global instructions.
constexpr std::uint16_t kGlobalBit = 1u << 4;

ZhtaPass1& P() { return ZHTA_Pass1(); }
TriggerCompiler& C() { return ZHTA_Compiler(); }

// Level 2 gives bit 4 and the global instructions give 16, so the two stay apart as long as the
// level numbers run from 0 to 3.
std::uint16_t LevelBit() {
  const int level = P().currentLevel;
  return level < 0 ? kGlobalBit : static_cast<std::uint16_t>(1u << level);
}

// The declaration that further entries go to (a second ADDRESS of a break
// slot adds to the first).
ZhtaDeclaration* g_target = nullptr;

// g_target is set when an ADDRESS names a break slot that already has a declaration; otherwise the
// newest declaration is meant. The routines that work on decls.back() directly bypass this
// redirection.
ZhtaDeclaration& Last() {
  if (g_target) return *g_target;
  if (P().decls.empty()) ZHTA_InternError("##ZHTA_8P1.i0");
  return P().decls.back();
}

std::uint16_t KindBit(int keyword) {
  switch (keyword) {
    case kEventCounter: return kNameEventCounter;
    case kExternCounter: return kNameExternCounter;
    case kTimeCounter: return kNameTimeCounter;
    case kFlags: return kNameFlag;
    case kSelector: return kNameSelector;
    case kSelectorRange: return kNameSelectorRange;
    default: return 0;
  }
}

constexpr std::uint16_t kCounterKinds = kNameEventCounter | kNameExternCounter | kNameTimeCounter;

// Name tokens are negative name numbers, as the loop in ZHTA_2P1 shows, so name 3 has token -3. A
// token without an entry ends in an internal error, which lets the callers use the reference
// unchecked.
TriggerNameEntry& Entry(int token) {
  TriggerNameEntry* e = TRIG_NameEntry(C(), token);
  if (!e) ZHTA_InternError("##ZHTA_NameNr.i1");
  return *e;
}

// A selector input of the internal names ("_BUSA" ...), a flag or a
// selector pair takes a multiplexer input of the global instructions or of
// the level, unless it has one there.
struct MuxUse {
  // 1 is a selector with its qualifier, 2 a flag, 3 an input line.
  int kind;
  // The meaning follows the kind: a position in the selectors list of pass 1, the token of the
  // flag, or the line number.
  int index;
  // Usage bits as LevelBit gives them; one entry collects the bits of every place that uses the
  // input.
  std::uint16_t levels;
};
// Filled while the program is read and evaluated once more in ZHTA_2P1. ZHTA_InitPass1 has to
// empty it, or inputs of an earlier program would count against this one.
std::vector<MuxUse> g_muxUses;

// The pair of kind and index is unique in the list. A repeated use adds its level bit to the
// existing entry instead of occupying a second input.
bool TakeInput(int kind, int index) {
  const std::uint16_t bit = LevelBit();
  for (MuxUse& u : g_muxUses) {
    if (u.kind == kind && u.index == index) {
      u.levels |= bit;
      return true;
    }
  }
  g_muxUses.push_back({kind, index, bit});
  return false;
}

// The inputs the global instructions and a level need.
int InputsOf(std::uint16_t bit, bool withGlobal) {
  int n = 0;
  // The two tests are joined in one condition so that an input used both globally and in the level
  // counts once. Two global inputs, one of them used again in level 1 next to a new one, give 3
  // for level 1.
  for (const MuxUse& u : g_muxUses)
    if ((u.levels & bit) || (withGlobal && (u.levels & kGlobalBit))) ++n;
  return n;
}

// Global inputs occupy multiplexers in every level, so a level is measured together with them.
// This reports an overflow at the line that causes it; ZHTA_2P1 repeats the count for the whole
// program, which also covers flags, whose use in ZHTA_3P1 makes no check.
void CheckInputs(const char* globalKey, const char* levelKey) {
  if (P().currentLevel < 0) {
    ZHTA_Check(InputsOf(kGlobalBit, false) <= kMuxes, globalKey);
  } else {
    ZHTA_Check(InputsOf(LevelBit(), true) <= kMuxes, levelKey);
  }
}

}  // namespace

// The result is the index into the breaks array of pass 1. A negative result is how callers tell
// an ordinary name from a break name.
int ZHTA_BreakIndex(int token) {
  switch (token) {
    case kAlphaBreak: return 0;
    case kBetaBreak: return 1;
    case kCharlyBreak: return 2;
    case kDeltaBreak: return 3;
    case kEchoBreak: return 4;
    default: return -1;
  }
}

const char* ZHTA_BreakName(int index) {
  static constexpr const char* kNames[] = {"AlphaBreak", "BetaBreak", "CharlyBreak", "DeltaBreak", "EchoBreak"};
  return index >= 0 && index < kBreakSlots ? kNames[index] : "";
}

// g_target points into the declarations that the assignment discards, so it has to be reset
// together with them.
void ZHTA_InitPass1() {
  P() = ZhtaPass1{};
  g_target = nullptr;
  g_muxUses.clear();
}

// Starts a declaration; its name, values, inputs and addresses follow in later calls that work on
// the last element. Clearing g_target ends the redirection that an earlier repeated ADDRESS set
// up. Name entries and break slots keep pointers to declarations, so decls must be a container
// that does not move its elements when it grows.
ZhtaDeclaration& ZHTA_8P1(int kind) {
  g_target = nullptr;
  P().decls.emplace_back();
  ZhtaDeclaration& d = P().decls.back();
  d.kind = kind;
  if (kind == kAddress) P().hasAddress = true;
  if (kind == kSelectorRange) P().hasSelectorRange = true;
  return d;
}

// Gives the declaration just opened its name. For an ADDRESS the token must be a break name,
// because the slot index is used directly; any other declaration takes an entry of the name table.
void ZHTA_9P1(int token) {
  ZhtaDeclaration& d = P().decls.back();
  const int slot = ZHTA_BreakIndex(token);
  if (d.kind == kAddress) {
    ZhtaBreakSlot& b = P().breaks[slot];
    d.subject = token;
    if (b.declared) {
      ZHTA_SetMessageArg(0, ZHTA_BreakName(slot));
      ZHTA_Warning("##ZHTA_9P1.2");
      // The repeated declaration stays in the list, but its address entries go to the first one,
      // which the slot keeps pointing to.
      g_target = b.decl;
    } else {
      b.declared = true;
      b.decl = &d;
    }
    return;
  }
  TriggerNameEntry& e = Entry(token);
  // A nonzero kind also rejects a name that so far was only a label or a jump target, not just a
  // second declaration.
  if (e.kind != 0 || e.decl) {
    ZHTA_SetMessageArg(0, e.name);
    ZHTA_Error("##ZHTA_9P1.1");
  }
  e.kind = KindBit(d.kind);
  e.decl = &d;
  d.subject = token;
}

// Stores the limit of the counter being declared. A time range or a plain range supplies two
// limits and marks the counter as chained, which makes ZHTA_2P1 reserve two slots; a single value
// fills maximum alone. Without a value, the default depends on the counter kind and, for time
// counters, on the integrator and settings[1].
void ZHTA_StoreCounterValue(bool given) {
  ZhtaDeclaration& d = P().decls.back();
  const bool hv = ZHTA_State().integrator;
  if (!given) {
    if (d.kind == kTimeCounter)
      d.maximum = hv ? 0x65FFFFFFFFFCDull : (P().settings[1] ? 0xFFFFFFFFFFF00ull : 0xFFFFFFFFFFE00ull);
    else
      d.maximum = 0x1FFFFFFFFFFFull;
    return;
  }
  const ParserResult& r = PAR_Result();
  if (r.type == kParTimeRange) {
    d.maximum = r.Word2(0);
    d.limit2 = r.Word2(1);
    d.chained = true;
  } else if (r.type == kParRange) {
    d.maximum = r.Elem(0);
    d.limit2 = r.Elem(r.Count() - 1);
    d.chained = true;
  } else {
    d.maximum = r.I();
  }
  // This adjusts the first limit only; limit2 of a range stays as entered, and the defaults have
  // already returned above.
  if (hv && d.kind == kTimeCounter && d.maximum == 51) d.maximum = 52;
}

void ZHTA_25P1(const ZhtaSelectorInput& input) {
  ZhtaDeclaration& d = P().decls.back();
  for (const ZhtaSelectorInput& other : d.inputs) {
    bool conflict = false;
    // Words collide as soon as they share one bit: bits 3 and 4 against bits 4 and 5 conflict
    // through bit 4. Other inputs collide when kind and line are equal, and inputs of different
    // kinds do not collide.
    if (input.kind == kWord && other.kind == kWord) {
      for (std::int32_t a : input.bits)
        for (std::int32_t b : other.bits) conflict = conflict || a == b;
    } else if (input.kind == other.kind && input.kind != kWord) {
      conflict = input.line == other.line;
    }
    if (!conflict) continue;
    std::string arg;
    switch (input.kind) {
      case kExt: arg = "EXT." + std::to_string(input.line); break;
      case kIntegrator: arg = "INTEGRATOR." + input.name; break;
      case kSoc: arg = "SOC." + std::to_string(input.line); break;
      case kWord: arg = "WORD." + input.name; break;
      default: arg = input.name; break;
    }
    ZHTA_SetMessageArg(0, arg);
    ZHTA_Error("##ZHTA_Mod_SelDec.0");
  }
  d.inputs.push_back(input);
}

// The value belongs to the input added last by ZHTA_25P1, so an input must be stored before its
// values. A bitmask fills value and mask, a range fills value and last, and anything else is a
// single value.
void ZHTA_11P1() {
  ZhtaDeclaration& d = P().decls.back();
  if (d.inputs.empty()) ZHTA_InternError("##ZHTA_11P1.i0");
  const ParserResult& r = PAR_Result();
  ZhtaValue v;
  if (r.type == kParBitmask) {
    v.value = r.Word2(0);
    v.mask = r.Word2(1);
  } else if (r.type == kParRange) {
    v.range = true;
    v.value = r.Elem(0);
    v.last = r.Elem(r.Count() - 1);
  } else {
    v.value = r.I();
  }
  d.inputs.back().values.push_back(v);
}

void ZHTA_15P1() {
  // Last instead of decls.back() is what merges the entries of a repeated ADDRESS into the first
  // declaration.
  ZhtaDeclaration& d = Last();
  const ParserResult& r = PAR_Result();
  const HvExternalFunctionTable& hv = ZHTA_HvTable();
  if (!hv.addressClass) ZHTA_InternError(d.addresses.empty() ? "#ZHTA_SemRout15P1.i0" : "#ZHTA_SemRout12P1.i0");
  ZhtaAddressEntry a;
  a.accessClass = *hv.addressClass;
  switch (r.type) {
    case kParAddress:
      // A single address is kept as a range of one, with start equal to end.
      a.start = a.end = r.Adr().offset;
      break;
    case kParAddressRange:
      a.start = r.AdrElem(0).offset;
      a.end = r.AdrElem(1).offset;
      break;
    case kParRange:
      a.start = r.Elem(0);
      a.end = r.Elem(r.Count() - 1);
      break;
    default: a.start = a.end = r.I(); break;
  }
  d.addresses.push_back(a);
}

// Opens the next level under this label. The start label is no name-table entry, so it is tracked
// by startDefined and startLevel instead of by kind bits.
void ZHTA_4P1(int token) {
  ZhtaPass1& p = P();
  if (token == kStart) {
    ZHTA_Check(!p.startDefined, "##ZHTA_4P1.1");
  } else {
    const TriggerNameEntry& e = Entry(token);
    // A name that has been only a jump target may still become a label, which permits jumps
    // forward; a second definition fails because the label bit is already set.
    ZHTA_Check(!(e.kind & ~kNameJumpTarget), "##ZHTA_4P1.1");
  }
  ZHTA_Check(p.levelCount < kMaxLevels, "##ZHTA_4P1.2");
  const int level = p.levelCount++;
  p.labels[level] = token;
  // From here on LevelBit attributes uses to this level and no longer to the global instructions
  // or the level before.
  p.currentLevel = level;
  if (token == kStart) {
    p.startDefined = true;
    p.startLevel = level;
  } else {
    TriggerNameEntry& e = Entry(token);
    e.kind |= kNameLabel;
    e.level = level;
  }
}

// The label need not exist yet. The jump is only noted here, and ZHTA_2P1 checks at the end that
// each noted target became a label.
void ZHTA_13P1(int token) {
  if (token == kStart) {
    P().startNeeded = true;
    return;
  }
  TriggerNameEntry& e = Entry(token);
  if (e.kind & ~(kNameJumpTarget | kNameLabel)) ZHTA_Error("##ZHTA_13P1.1");
  e.kind |= kNameJumpTarget;
  e.auxLevels |= LevelBit();
}

// The same selector with a different qualifier is a separate pair and takes a separate multiplexer
// input. ZHTA_12P2 searches for kS when it gets no qualifier, so a bare selector name has to be
// recorded here under kS.
void ZHTA_17P1(int token, int qualifier) {
  TriggerNameEntry& e = Entry(token);
  ZHTA_Check(e.kind & kNameSelector, "##ZHTA_17P1.1");
  e.refLevels |= LevelBit();
  ZhtaPass1& p = P();
  int j = 0;
  while (j < p.selectorCount && !(p.selectors[j].name == token && p.selectors[j].qualifier == qualifier)) ++j;
  if (j == p.selectorCount) {
    ZHTA_Check(p.selectorCount < kSelectors, "##ZHTA_17P1.2");
    p.selectors[p.selectorCount++] = {token, qualifier};
  }
  TakeInput(1, j);
  CheckInputs("##ZHTA_17P1.3", "##ZHTA_17P1.3");
}

// Notes the use of a counter, flag or selector range in a condition; selectors go through
// ZHTA_17P1. Counters take no multiplexer input because their zero lines are address bits.
void ZHTA_3P1(int token) {
  TriggerNameEntry& e = Entry(token);
  ZHTA_Check(e.kind != 0 && e.decl, "##ZHTA_3P1.1");
  ZHTA_Check(e.kind & (kCounterKinds | kNameFlag | kNameSelectorRange), "##ZHTA_3P1.2");
  e.refLevels |= LevelBit();
  if (e.kind & kNameFlag) TakeInput(2, token);
}

void ZHTA_21P1(int line) {
  if (line >= kLineZeroCnt0) return;  // an address bit
  TakeInput(3, line);
  CheckInputs("##ZHTA_21P1.1", "##ZHTA_21P1.2");
}

// An undeclared break name is accepted here; the warning for it comes from ZHTA_12P2.
void ZHTA_26P1(int token) {
  const int slot = ZHTA_BreakIndex(token);
  if (slot >= 0) P().breaks[slot].levels |= LevelBit();
}

// Notes that a command acts on a counter or flag. auxLevels is kept apart from refLevels so that
// ZHTA_2P1 can tell a name that is only changed from one that is only tested.
void ZHTA_5P1(int token, bool restart) {
  TriggerNameEntry& e = Entry(token);
  if (restart) ZHTA_Check(e.kind & kCounterKinds, "##ZHTA_22P1.1");
  ZHTA_Check(e.decl && (e.kind & (kCounterKinds | kNameFlag)), "##ZHTA_5P1.1");
  e.auxLevels |= LevelBit();
}

void ZHTA_SetContinue() {
  if (P().currentLevel < 0) P().globalContinue = true;
}

// Must run after the whole program has been read, since labels may follow their jumps and the
// usage bits are complete only then. Pass 2 finds its counters, flags and ranges through the slots
// assigned here.
void ZHTA_2P1() {
  TriggerCompiler& c = C();
  ZhtaPass1& p = P();
  struct Warnings {
    std::uint16_t kind;
    const char* neither;
    const char* usedOnly;
    const char* countedOnly;
  };
  static constexpr Warnings kCounterWarnings[] = {
      {kNameEventCounter, "#ZHTA_2P1.6", "#ZHTA_2P1.7", "#ZHTA_2P1.8"},
      {kNameExternCounter, "#ZHTA_2P1.17", "#ZHTA_2P1.18", "#ZHTA_2P1.19"},
      {kNameTimeCounter, "#ZHTA_2P1.3", "#ZHTA_2P1.4", "#ZHTA_2P1.5"},
      {kNameFlag, "#ZHTA_2P1.9", "#ZHTA_2P1.10", "#ZHTA_2P1.11"},
  };
  std::vector<int> counters, flags, ranges;
  for (int i = 1; i <= TRIG_NameCount(c); ++i) {
    TriggerNameEntry& e = c.names[static_cast<std::size_t>(i)];
    const int token = -i;
    ZHTA_SetMessageArg(0, e.name);
    bool handled = false;
    for (const Warnings& w : kCounterWarnings) {
      if (!(e.kind & w.kind)) continue;
      handled = true;
      const bool used = e.refLevels != 0, counted = e.auxLevels != 0;
      if (!used && !counted) {
        ZHTA_Warning(w.neither);
      } else if (used && !counted) {
        ZHTA_Warning(w.usedOnly);
      } else if (counted && !used) {
        ZHTA_Warning(w.countedOnly);
      }
      // A name used in just one of the two ways still gets a slot after its warning; only one
      // without any use is dropped.
      if (!used && !counted) continue;  // not programmed
      (w.kind == kNameFlag ? flags : counters).push_back(token);
    }
    if (handled) continue;
    // The target bit is tested before the label bit because a label that is jumped to carries
    // both.
    if (e.kind & kNameJumpTarget) {
      ZHTA_Check(e.kind & kNameLabel, "##ZHTA_2P1.1");
    } else if (e.kind & kNameLabel) {
    } else if (e.kind & kNameSelector) {
      if (!e.refLevels) ZHTA_Warning("#ZHTA_2P1.2");
    } else if (e.kind & kNameSelectorRange) {
      if (!e.refLevels)
        ZHTA_Warning("#ZHTA_2P1.20");
      else
        ranges.push_back(token);
    } else if (e.kind != 0) {
      ZHTA_InternError("#ZHTA_2P1.i0");
    }
  }
  ZHTA_Check(!(p.startNeeded && !p.startDefined), "##ZHTA_2P1.12");
  if (!p.startDefined) p.startLevel = 0;
  // Counters to the three slots (a range takes two), flags and ranges.
  int slot = 0;
  for (int token : counters) {
    TriggerNameEntry& e = Entry(token);
    const auto* d = static_cast<const ZhtaDeclaration*>(e.decl);
    // With three slots, a single counter followed by a range takes slot 0 and then 1 and 2. Two
    // ranges would need four and fail at the second.
    const int need = d && d->chained ? 2 : 1;
    ZHTA_SetMessageArg(0, e.name);
    ZHTA_Check(slot + need <= kCounterSlots, "#ZHTA_2P1.13");
    ZhtaCounterSlot& s = p.counters[slot];
    s.name = token;
    s.kind = (e.kind & kNameEventCounter) ? kKindEvent : (e.kind & kNameExternCounter) ? kKindExtern : kKindTime;
    s.maximum = d ? d->maximum : 0;
    s.chained = need == 2;
    if (need == 2) {
      s.chain = slot + 1;
      ZhtaCounterSlot& t = p.counters[slot + 1];
      // The copy gives both slots the same name and kind; afterwards each points to the other
      // through chain, and the second carries the upper limit. A search by name therefore meets
      // the lower slot first.
      t = s;
      t.chain = slot;
      t.maximum = d->limit2;
    }
    slot += need;
  }
  for (std::size_t i = 0; i < flags.size(); ++i) {
    ZHTA_SetMessageArg(0, Entry(flags[i]).name);
    ZHTA_Check(i < kFlagSlots, "#ZHTA_2P1.14");
    p.flags[i] = flags[i];
  }
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    ZHTA_SetMessageArg(0, Entry(ranges[i]).name);
    ZHTA_Check(i < kRangeSlots, "#ZHTA_2P1.21");
    p.ranges[i] = ranges[i];
  }
  // Multiplexer inputs: the global instructions first, then each level.
  auto nameOf = [&](const MuxUse& u) -> std::string {
    if (u.kind == 1) return ZHTA_TokenName(p.selectors[u.index].name);
    if (u.kind == 2) return ZHTA_TokenName(u.index);
    return TRIG_InputLine(c, u.index) ? TRIG_InputLine(c, u.index)->name : "";
  };
  int global = 0;
  for (const MuxUse& u : g_muxUses) {
    if (!(u.levels & kGlobalBit)) continue;
    ++global;
    ZHTA_SetMessageArg(0, nameOf(u));
    ZHTA_SetMessageArg(1, "global");
    ZHTA_Check(global <= kMuxes, "#ZHTA_2P1.15");
  }
  for (int level = 0; level < p.levelCount; ++level) {
    // Each level starts with the global inputs already taken: two global ones and three of its own
    // make 5, too many for four multiplexers. Inputs with the global bit are skipped below so that
    // they are not counted twice.
    int n = global;
    for (const MuxUse& u : g_muxUses) {
      if ((u.levels & kGlobalBit) || !(u.levels & (1u << level))) continue;
      ++n;
      ZHTA_SetMessageArg(0, nameOf(u));
      ZHTA_SetMessageArg(1, ZHTA_TokenName(p.labels[level]));
      ZHTA_Check(n <= kMuxes, "#ZHTA_2P1.16");
    }
  }
}
