// Pass 1 of the ICD trigger compiler: declarations, the kinds of the
// program names, levels and labels, which levels test and act on each
// counter and flag; at the end of the program the warnings for names that
// are not (or only half) used, the three hardware counters, the two
// hardware flags and the selector inputs of the four multiplexer positions
// of every level; after a good pass 1 the address breaks.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/host/state.h"
#include "core/par.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdimage.h"

namespace {

using namespace icd;

// The one state of pass 1, filled by the functions below as the parser calls them. Name entries
// point into its declaration list, so replacing it also invalidates those pointers.
IcdPass1 g_pass1;
void Pass1Reset() { g_pass1 = IcdPass1{}; }
KvnResetRegistration g_pass1Reset(Pass1Reset);

IcdPass1& P() { return g_pass1; }
TriggerCompiler& C() { return ANAICD_Compiler(); }

struct BreakRow {
  int token;
  std::uint32_t type;
  const char* name;
};
// The row number is the break index used for breakDeclared and for the selector input, so the
// order of the rows is part of the hardware assignment.
constexpr BreakRow kBreakRows[kBreaks] = {
    {kAlphaBreak, kBpAlpha, "AlphaBreak"}, {kBetaBreak, kBpBeta, "BetaBreak"},
    {kCharlyBreak, kBpCharly, "CharlyBreak"}, {kDeltaBreak, kBpDelta, "DeltaBreak"},
    {kEchoBreak, kBpEcho, "EchoBreak"},
};

// The bit of the current level (all ones in the global instructions).
std::uint16_t LevelBit() {
  // Level 0 gives 0x0001 and level 3 gives 0x0008. Instructions ahead of the first label count for
  // every level, and ANAICD_2P1 recognizes a globally tested flag by this 0xFFFF.
  if (P().global || P().current < 0) return 0xFFFF;
  return static_cast<std::uint16_t>(1u << P().current);
}

// The declaration being filled. ANAICD_8P1 must have opened one before the name, value or address
// functions are called.
IcdDeclaration& Last() {
  if (P().decls.empty()) ANAICD_InternError("#ANAICD_8P1.i0");
  return P().decls.back();
}

// The caller must have checked that decl is not null; names of labels, for example, have none.
IcdDeclaration& DeclarationOf(TriggerNameEntry& e) { return static_cast<IcdDeclaration&>(*e.decl); }

// Called ahead of the checks, so that the name is already in place when one of them raises its
// message.
void NameArgument(int token) { ANAICD_SetMessageArg(0, ANAICD_Name(token).name); }

// The parser's value as an address item: addresses and address ranges as
// they are, numbers and numeric ranges as plain addresses.
IcdAddressItem ItemOfResult() {
  const ParserResult& r = PAR_Result();
  constexpr AccessWord kPlain = 0x11000000;
  IcdAddressItem item;
  const auto plain = [](std::uint64_t v) { return AddressValue{static_cast<std::uint32_t>(v), kPlain}; };
  switch (r.type) {
    case kParAddressRange: {
      // A count of 0 is raised to 1 so that the last index cannot become -1; with a single element
      // start and end are the same address.
      const int n = std::max(r.Count(), 1);
      const ParAddress a = r.AdrElem(0);
      const ParAddress b = r.AdrElem(n - 1);
      item.start = AddressValue{static_cast<std::uint32_t>(a.offset), a.access};
      item.end = AddressValue{static_cast<std::uint32_t>(b.offset), b.access};
      item.range = true;
      break;
    }
    case kParAddress: {
      const ParAddress a = r.Adr();
      item.start = item.end = AddressValue{static_cast<std::uint32_t>(a.offset), a.access};
      break;
    }
    case kParRange: {
      const int n = std::max(r.Count(), 1);
      item.start = plain(r.Elem(0));
      item.end = plain(r.Elem(n - 1));
      item.range = true;
      break;
    }
    default:
      item.start = item.end = plain(r.I());
      break;
  }
  return item;
}

// The hardware counter of a counter declaration: the first free slot, and
// the slot after it for a counter with an upper bound.
void AllocateCounter(IcdDeclaration& d, int token, const char* key) {
  // A slot name of 0 means free, which cannot clash with a program name because those are
  // negative. Slots are not given back during the pass, so the free ones lie together at the end.
  IcdCounterSlot* slots = P().counters;
  int s = -1;
  for (int i = 0; i < kCounterSlots && s < 0; ++i)
    if (slots[i].name == 0) s = i;
  if (s < 0) ANAICD_Error(key);
  const int kind = d.kind == kTimeCounter ? kTimeCounter : kEventCounter;
  if (d.upper == 0) {
    slots[s] = IcdCounterSlot{token, kind, d.fromZero ? 1 : 2, false, -1, d.value};
    d.firstSlot = s;
    d.secondSlot = -1;
    return;
  }
  // The pair must be neighbours. With one slot left the counter is refused here, before anything
  // has been written to the table.
  if (s + 1 >= kCounterSlots || slots[s + 1].name != 0) ANAICD_Error(key);
  // The two slots refer to each other: the first holds the lower value, the second the upper
  // bound. A count of 5 to 9 gives the values 5 and 10.
  slots[s] = IcdCounterSlot{token, kind, 2, true, s + 1, d.value};
  slots[s + 1] = IcdCounterSlot{token, kind, 2, true, s, d.upper};
  d.firstSlot = s;
  d.secondSlot = s + 1;
}

bool IsCounter(const TriggerNameEntry& e) { return e.kind == kNameEventCounter || e.kind == kNameTimeCounter; }

// The name of a level for the messages: its label, "START", or "global"
// for a level that does not exist.
std::string LevelName(int level) {
  // Checked against the levels declared so far, because ANAICD_2P1 walks up to kMaxLevels and can
  // ask for a level without a label.
  if (level >= P().levelCount) return "global";
  const int label = P().labels[level];
  if (label == kStart) return "START";
  const TriggerNameEntry* e = TRIG_NameEntry(C(), label);
  return e ? e->name : "global";
}

}  // namespace

IcdPass1& ANAICD_Pass1() { return P(); }

int ANAICD_BreakIndex(int token) {
  for (int i = 0; i < kBreaks; ++i)
    if (kBreakRows[i].token == token) return i;
  return -1;
}
const char* ANAICD_BreakName(int index) { return index >= 0 && index < kBreaks ? kBreakRows[index].name : ""; }
std::uint32_t ANAICD_BreakType(int index) { return index >= 0 && index < kBreaks ? kBreakRows[index].type : 0; }

// Depends on the breakpoint table at the time of the call, so breaks declared in the program count
// only after ANAICD_ProgAddr has set them. AlphaBreak, index 0, gives kSelectorBase + 1; 0 means
// that no breakpoint of the type is set.
int ANAICD_BreakSelectorInput(int index) {
  if (index < 0 || index >= kBreaks) return 0;
  // The break reaches the analyzer while the breakpoint table holds a
  // breakpoint of its type.
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0 && (e.types & kBreakRows[index].type)) return kSelectorBase + 1 + index;
  return 0;
}

// Pass 2 and the program information are cleared along with pass 1, so nothing of the previous
// program is mixed with the new one.
void ANAICD_InitPass1() {
  P() = IcdPass1{};
  ANAICD_Pass2() = IcdPass2{};
  ANAICD_ClearProgramInfo();
}

// Label and GOTO target are the two kinds that may stand together on one name, since a jump may
// precede or follow its label. Other kinds exclude each other; the callers report such conflicts
// to the user first, so a clash here is an internal error.
void ANAICD_SetNTbit(std::uint16_t kind, int token) {
  TriggerNameEntry& e = ANAICD_Name(token);
  if (kind == kNameGotoTarget || kind == kNameLabel) {
    if (e.kind & ~(kNameGotoTarget | kNameLabel)) ANAICD_InternError("#ANAICD_SetNTbit.i0");
  } else if (e.kind != 0 && e.kind != kind) {
    ANAICD_InternError("#ANAICD_SetNTbit.i1");
  }
  e.kind = static_cast<std::uint16_t>(e.kind | kind);
}

void ANAICD_8P1(int kind) {
  IcdDeclaration d;
  d.kind = kind;
  P().decls.push_back(std::move(d));
}

// Returns 1 when an ADDRESS declaration repeats a break and takes over its earlier addresses, else
// 0.
int ANAICD_9P1(int token) {
  IcdDeclaration& d = Last();
  if (d.kind == kEventCounter || d.kind == kTimeCounter) {
    NameArgument(token);
    ANAICD_Check(C().newName, "##ANAICD_9P1.1");
    TriggerNameEntry& e = ANAICD_Name(token);
    d.name = token;
    // The pointer stays valid while declarations are added or others erased because decls is a
    // linked list; a vector would move its elements and leave it dangling.
    e.decl = &d;
    ANAICD_SetNTbit(d.kind == kEventCounter ? kNameEventCounter : kNameTimeCounter, token);
    return 0;
  }
  if (d.kind != kAddress) ANAICD_InternError("##ANAICD_9P1.i2");
  const int index = ANAICD_BreakIndex(token);
  ANAICD_InternCheck(index >= 0, "##ANAICD_9P1.i2");
  d.name = token;
  if (!P().breakDeclared[index]) {
    P().breakDeclared[index] = true;
    return 0;
  }
  ANAICD_SetMessageArg(0, kBreakRows[index].name);
  ANAICD_Warning("##ANAICD_9P1.4");
  // The addresses of the earlier declaration go with the new one.
  auto& list = P().decls;
  // The last element is left out because it is the new declaration itself, which already carries
  // the same name and would be found as its own predecessor. One earlier entry at most exists, as
  // each repetition is merged at once.
  auto earlier = list.end();
  for (auto it = list.begin(); it != std::prev(list.end()); ++it)
    if (it->kind == kAddress && it->name == token) earlier = it;
  ANAICD_InternCheck(earlier != list.end(), "##ANAICD_9P1.i1");
  // Moved before the erase, which destroys the old entry. The reference d stays valid, and new
  // addresses are appended behind the ones taken over.
  d.items = std::move(earlier->items);
  list.erase(earlier);
  return 1;
}

// Turns the parsed value into value and upper; an upper of 0 later means that one hardware counter
// is enough.
void ANAICD_10P1(bool given) {
  IcdDeclaration& d = Last();
  if (d.kind != kEventCounter && d.kind != kTimeCounter) ANAICD_InternError("##ANAICD_10P1.i0");
  d.value = d.upper = 0;
  d.fromZero = false;
  if (!given) {
    d.value = d.kind == kEventCounter ? kDefaultCount : kDefaultTime;
    return;
  }
  const ParserResult& r = PAR_Result();
  if (r.type == kParRange) {
    const std::uint64_t from = r.Elem(0);
    const std::uint64_t to = r.Elem(std::max(r.Count(), 1) - 1);
    // The upper bound of a count range is stored exclusively. 3 to 7 becomes value 3 and upper 8
    // and needs two slots; 0 to 7 becomes value 8 with fromZero set and needs one. Time ranges
    // below keep their bounds unchanged.
    if (from != 0) {
      d.value = from;
      d.upper = to + 1;
    } else {
      d.value = to + 1;
      d.fromZero = true;
    }
  } else if (r.type == kParTimeRange) {
    d.value = r.Word2(0);
    d.upper = r.Word2(1);
  } else {
    d.value = r.I();
  }
}

void ANAICD_12P1(bool) { Last().items.push_back(ItemOfResult()); }

// Items before firstItem keep their options, which matters when addresses of an earlier
// declaration were taken over.
void ANAICD_StoreOptions(std::size_t firstItem) {
  const BreakpointOptionState& o = EMU_BreakpointOptionState();
  std::vector<IcdAddressItem>& items = Last().items;
  for (std::size_t i = firstItem; i < items.size(); ++i) {
    items[i].options = o;
    items[i].optionTypes = o.types;
    items[i].optionWord = o.options;
  }
}

void ANAICD_19P1(int token) {
  NameArgument(token);
  // A name is declared once.
  ANAICD_Check(ANAICD_Name(token).kind == 0, "##ANAICD_9P1.1");
  ANAICD_SetNTbit(kNameFlag, token);
  IcdDeclaration d;
  d.kind = kFlags;
  d.name = token;
  P().decls.push_back(std::move(d));
  // Must point at the element in the list; the local d has been moved from and ends with this
  // function.
  ANAICD_Name(token).decl = &P().decls.back();
}

void ANAICD_4P1(int token) {
  IcdPass1& p = P();
  if (token == kStart) {
    ANAICD_Check(!p.startDeclared, "##ANAICD_4P1.1");
  } else {
    const TriggerNameEntry& e = ANAICD_Name(token);
    // A name known only as a GOTO target is a forward jump that now finds its label. A name that
    // is already a label, counter or flag is refused.
    ANAICD_Check(e.kind == 0 || e.kind == kNameGotoTarget, "##ANAICD_4P1.1");
  }
  ANAICD_Check(p.levelCount < kMaxLevels, "##ANAICD_4P1.2");
  ++p.levelCount;
  ++p.current;
  // From here on, tests and actions are booked on this level instead of on all of them.
  p.global = false;
  if (token == kStart) {
    p.startDeclared = true;
    p.startLevel = p.current;
  } else {
    ANAICD_SetNTbit(kNameLabel, token);
    TriggerNameEntry& e = ANAICD_Name(token);
    e.decl = nullptr;
    e.level = p.current;
  }
  p.labels[p.current] = token;
}

// Notes a counter or flag tested in a condition. ANAICD_2P1 compares these levels with the acting
// ones in auxLevels.
void ANAICD_3P1(int token) {
  NameArgument(token);
  ANAICD_Check(!C().newName, "##ANAICD_3P1.1");
  TriggerNameEntry& e = ANAICD_Name(token);
  if (e.kind == kNameFlag) {
    e.refLevels = static_cast<std::uint16_t>(e.refLevels | LevelBit());
    return;
  }
  if (!IsCounter(e) || !e.decl) ANAICD_InternError("##ANAICD_3P1.i0");
  e.refLevels = static_cast<std::uint16_t>(e.refLevels | LevelBit());
  IcdDeclaration& d = DeclarationOf(e);
  // Counters get their hardware in the order in which conditions first test them, not in the order
  // of declaration. A second test finds the slot already assigned.
  if (d.firstSlot < 0) AllocateCounter(d, token, "##ANAICD_3P1.2");
}

void ANAICD_5P1(int token) {
  NameArgument(token);
  ANAICD_Check(!C().newName, "##ANAICD_5P1.1");
  TriggerNameEntry& e = ANAICD_Name(token);
  // COUNTER acts on counters only.
  ANAICD_Check(IsCounter(e), "##ANAICD_5P1.2");
  e.auxLevels = static_cast<std::uint16_t>(e.auxLevels | LevelBit());
}

void ANAICD_11P1(int token) {
  NameArgument(token);
  ANAICD_Check(!C().newName, "##ANAICD_11P1.1");
}

void ANAICD_18P1(int token) {
  NameArgument(token);
  ANAICD_Check(!C().newName, "##ANAICD_18P1.1");
  TriggerNameEntry& e = ANAICD_Name(token);
  ANAICD_Check(e.kind == kNameFlag, "##ANAICD_18P1.2");
  e.auxLevels = static_cast<std::uint16_t>(e.auxLevels | LevelBit());
}

void ANAICD_13P1(int token) {
  IcdPass1& p = P();
  if (token == kStart) {
    p.gotoStart = true;
    // Inside a level START must already be declared, while global instructions may jump to a START
    // that comes later; ANAICD_2P1 then checks that it did come.
    if (!p.global) ANAICD_Check(p.startDeclared, "##ANAICD_13P1.2");
    return;
  }
  NameArgument(token);
  TriggerNameEntry& e = ANAICD_Name(token);
  // A new name may be a forward jump, and a plain label gains the target bit. A name that already
  // has the bit passes the check below, while a counter or flag fails it.
  if (C().newName || e.kind == kNameLabel) {
    ANAICD_SetNTbit(kNameGotoTarget, token);
  } else {
    ANAICD_Check((e.kind & kNameGotoTarget) != 0, "##ANAICD_13P1.1");
  }
}

// Level inputs take no multiplexer position; each selector input needs one, shared by its repeated
// uses within the same level or the global part.
void ANAICD_21P1(int token) {
  if (token >= kLevelInputBase && token < kLevelInputBase + kLevelInputs) return;
  if (token < kSelectorBase || token >= kSelectorBase + kSelectors) ANAICD_InternError("#ANAICD_21P1.i1");
  IcdPass1& p = P();
  IcdMuxList& g = p.globalMux;
  const auto inGlobal = [&g, token] { return std::find(g.token, g.token + g.count, token) != g.token + g.count; };
  if (p.global || p.current < 0) {
    if (inGlobal()) return;
    ANAICD_Check(g.count < kMuxPositions, "##ANAICD_21P1.1");
    g.token[g.count++] = token;
    return;
  }
  // Global entries occupy the first positions of every level, so a level's own entries begin at
  // index g.count. With one global entry the level's first own token is at index 1, and index 0
  // stays free for the global one.
  IcdMuxList& l = p.levelMux[p.current];
  if (inGlobal() || std::find(l.token + g.count, l.token + g.count + l.count, token) != l.token + g.count + l.count)
    return;
  ANAICD_Check(g.count + l.count < kMuxPositions, "##ANAICD_21P1.2");
  l.token[g.count + l.count++] = token;
}

// The steps build on each other: dropping unused flags comes before the flag slots, and both slots
// and multiplexer positions must be settled before selector numbers are worked out.
void ANAICD_2P1() {
  IcdPass1& p = P();
  TriggerCompiler& c = C();
  // 1. Every program name by its kind.
  struct Report {
    std::uint16_t kind;
    const char* actedOnly;
    const char* testedOnly;
    const char* neither;
  };
  static constexpr Report kReports[] = {
      {kNameEventCounter, "#ANAICD_2P1.8", "#ANAICD_2P1.7", "#ANAICD_2P1.6"},
      {kNameTimeCounter, "#ANAICD_2P1.5", "#ANAICD_2P1.4", "#ANAICD_2P1.3"},
      {kNameFlag, "#ANAICD_2P1.11", "#ANAICD_2P1.10", "#ANAICD_2P1.9"},
  };
  // Names are numbered from 1, and name i has token -i.
  for (int i = 1; i <= TRIG_NameCount(c); ++i) {
    TriggerNameEntry& e = c.names[static_cast<std::size_t>(i)];
    const int token = -i;
    switch (e.kind) {
      case kNameEventCounter:
      case kNameTimeCounter:
      case kNameFlag:
        for (const Report& r : kReports) {
          if (r.kind != e.kind) continue;
          const bool acted = e.auxLevels != 0;
          const bool tested = e.refLevels != 0;
          if (acted && tested) break;
          NameArgument(token);
          ANAICD_Warning(acted ? r.actedOnly : tested ? r.testedOnly : r.neither);
          // An unused flag loses its declaration so that step 4 gives it no slot. An unused
          // counter keeps its own and still takes hardware in step 3.
          if (!acted && !tested && e.kind == kNameFlag) {
            // The flag takes no hardware flag.
            p.decls.remove_if([&e](const IcdDeclaration& d) { return &d == e.decl; });
            e.decl = nullptr;
          }
        }
        break;
      case kNameGotoTarget:
        NameArgument(token);
        // The kind is still the target bit alone, so a GOTO named a label that was not defined by
        // the end of the program.
        ANAICD_Error("#ANAICD_2P1.1");
      case kNameLabel:
      case kNameLabel | kNameGotoTarget:
        break;
      default: ANAICD_InternError("#ANAICD_2P1.i0");
    }
  }
  // 2. START.
  if (p.gotoStart && !p.startDeclared) ANAICD_Error("#ANAICD_2P1.12");
  // Without a START label the program begins at its first level.
  if (!p.startDeclared) p.startLevel = 0;
  // 3. The counter slots of the counters that no condition gave one.
  for (int i = 1; i <= TRIG_NameCount(c); ++i) {
    TriggerNameEntry& e = c.names[static_cast<std::size_t>(i)];
    if (!IsCounter(e) || !e.decl) continue;
    IcdDeclaration& d = DeclarationOf(e);
    if (d.firstSlot >= 0) continue;
    NameArgument(-i);
    AllocateCounter(d, -i, "#ANAICD_2P1.13");
  }
  // 4. The flag slots.
  for (IcdDeclaration& d : p.decls) {
    if (d.kind != kFlags) continue;
    NameArgument(d.name);
    int slot = -1;
    for (int f = 0; f < kFlagSlots && slot < 0; ++f)
      if (p.flags[f] == 0) slot = f;
    if (slot < 0) ANAICD_Error("#ANAICD_2P1.14");
    p.flags[slot] = d.name;
    d.flagSlot = slot;
  }
  // 5. The flags as multiplexer entries.
  IcdMuxList& g = p.globalMux;
  for (int f = 0; f < kFlagSlots; ++f) {
    const int token = p.flags[f];
    if (token == 0) continue;
    const TriggerNameEntry& e = ANAICD_Name(token);
    NameArgument(token);
    // A flag tested in the global instructions needs the same position in every level, so it moves
    // into the global list.
    if (e.refLevels == 0xFFFF) {
      if (g.count >= kMuxPositions) ANAICD_Error("#ANAICD_2P1.15");
      // Every level is checked for room before any list is shifted, so the message can name the
      // level that is full.
      for (int n = 0; n < kMaxLevels; ++n) {
        if (g.count + 1 + p.levelMux[n].count > kMuxPositions) {
          ANAICD_SetMessageArg(1, LevelName(n));
          ANAICD_Error("#ANAICD_2P1.16");
        }
      }
      for (IcdMuxList& l : p.levelMux) {
        // Shifted from the top down so that no entry is overwritten before it is copied. With one
        // global and two own entries, indexes 1 and 2 move to 2 and 3, and index 1 is cleared for
        // the flag.
        for (int k = g.count + l.count; k > g.count; --k) l.token[k] = l.token[k - 1];
        l.token[g.count] = 0;
      }
      // Raised after the loop because the shift still needs the old count to find where each
      // level's entries begin.
      g.token[g.count++] = token;
      continue;
    }
    for (int n = 0; n < kMaxLevels; ++n) {
      if (!(e.refLevels & (1u << n))) continue;
      IcdMuxList& l = p.levelMux[n];
      if (g.count + l.count >= kMuxPositions) {
        ANAICD_SetMessageArg(1, LevelName(n));
        ANAICD_Error("#ANAICD_2P1.16");
      }
      l.token[g.count + l.count++] = token;
    }
  }
  // 6. The selector number of every entry.
  const auto selectorOf = [](int token) {
    if (token >= kLevelInputBase && token < kLevelInputBase + kLevelInputs) ANAICD_InternError("#ANAICD_2P1.i2");
    if (token >= kSelectorBase && token < kSelectorBase + kSelectors) return token - kSelectorBase;
    if (token >= 0) ANAICD_InternError("#ANAICD_2P1.i5");
    const TriggerNameEntry& e = ANAICD_Name(token);
    if (e.kind == kNameFlag) {
      // Needs the slots from step 4. The selector follows the hardware slot, not the order in
      // which the flags entered the lists.
      const int slot = e.decl ? static_cast<const IcdDeclaration&>(*e.decl).flagSlot : -1;
      if (slot < 0) ANAICD_InternError("#ANAICD_2P1.i4");
      return (slot == 0 ? kSelFlag0 : kSelFlag1) - kSelectorBase;
    }
    ANAICD_InternError(IsCounter(e) ? "#ANAICD_2P1.i3" : "#ANAICD_2P1.i4");
  };
  for (int k = 0; k < g.count; ++k) g.selector[k] = selectorOf(g.token[k]);
  for (IcdMuxList& l : p.levelMux)
    for (int k = g.count; k < g.count + l.count; ++k) l.selector[k] = selectorOf(l.token[k]);
}

// Clears the old breakpoints of every declared type first and sets the new ones afterwards, so
// that no deletion hits an address just set. Types the program does not declare keep their
// breakpoints.
void ANAICD_ProgAddr() {
  IcdPass1& p = P();
  bool any = false;
  const AddressValue from{0, 0x7F100000};
  const AddressValue to{0xFFFFFFFFu, 0x7F100000};
  for (int i = 0; i < kBreaks; ++i) {
    if (!p.breakDeclared[i]) continue;
    any = true;
    // Planning is held back here and in the setting loop, then done once at the end for the whole
    // change.
    EMU_DeleteBreakpoint(from, &to, kBreakRows[i].type, kBpDelNoPlan);
  }
  for (const IcdDeclaration& d : p.decls) {
    if (d.kind != kAddress) continue;
    const int index = ANAICD_BreakIndex(d.name);
    if (index < 0) ANAICD_InternError("#ANAICD_ProgAddr.i0");
    for (const IcdAddressItem& item : d.items)
      EMU_SetBreakpointWithOptions(item.options, BreakpointRange{item.start, item.end, item.range},
                                   kBreakRows[index].type | item.optionTypes, item.optionWord | kBpArgNoPlan);
  }
  if (any) {
    EMU_PlanBreakpoints(kBpPlanNoTrigger);
    EMU_CommitBreakpointChange();
  }
}

// ---- Value checks ------------------------------------------------------------------------------------

int ANAICD_IsDeclType(int parserMode, int kind, int) {
  const ParserResult& r = PAR_Result();
  if ((r.type & kParError) && r.ErrorNo() == 345) ANAICD_Error("##ANAICD_IsDeclType.1");
  if (kind != kValueAddress && kind != kValueCount && kind != kValueTime) ANAICD_InternError("##ANAICD_IsDeclType.i0");
  static constexpr std::uint32_t kAddressTypes = kParIntKinds | kParRange | kParAddress | kParAddressRange;
  static constexpr std::uint32_t kCountTypes = kParBinary | kParHex | kParInteger | kParRange;
  static constexpr std::uint32_t kTimeTypes = kParTime | kParTimeRange;
  const std::uint32_t family = kind == kValueAddress ? kAddressTypes : kind == kValueCount ? kCountTypes : kTimeTypes;
  // No value is examined in this mode, so neither range checks nor the zero check apply.
  if (parserMode == 1) {
    // The syntax only: the types the value could have.
    const std::uint32_t types = r.f_types ? r.f_types : r.type;
    return (types & family) ? kind : 0;
  }
  const std::uint32_t t = r.type;
  if (!(t & family) || (t & kParError)) return 0;
  switch (kind) {
    case kValueAddress: return (t & kParAscii) ? 0 : kind;
    case kValueCount: {
      // Both bounds must lie below the limit, so adding 1 to the end of a range in ANAICD_10P1
      // gives at most 0x1FFFFFFFFFFF and cannot overflow.
      constexpr std::uint64_t kLimit = 0x1FFFFFFFFFFF;
      if (t == kParRange) {
        if (r.Count() != 2) ANAICD_Error("##ANAICD_IsDeclType.4");
        if (r.Elem(0) >= kLimit || r.Elem(1) >= kLimit) ANAICD_Error("##ANAICD_IsDeclType.2");
        return kind;
      }
      if (r.I() >= kLimit) ANAICD_Error("##ANAICD_IsDeclType.2");
      return kind;
    }
    default: {
      const std::uint64_t first = t == kParTime ? r.I() : r.Word2(0);
      // A single time is treated as a range with equal ends, so one pair of checks serves both
      // forms.
      const std::uint64_t last = t == kParTime ? first : r.Word2(1);
      if (first > kDefaultTime || last > kDefaultTime) ANAICD_Error("##ANAICD_IsDeclType.2");
      // A time of 0 is refused, also as the start of a range, whereas a count range may begin at
      // 0. The largest time allowed is kDefaultTime itself, the value ANAICD_10P1 uses when none
      // is given.
      if (first == 0) ANAICD_Error("##ANAICD_IsDeclType.3");
      return kind;
    }
  }
}
