// Pass 1 of the trace-analyzer compiler: declarations, the kinds of the
// user names, levels and labels, what each level uses, counts and jumps
// to; at the end of the program the checks of the whole program, the
// address declarations as breakpoints, and the data comparators and
// counter slots.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/host/diag.h"
#include "core/host/state.h"
#include "core/par.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "trace/methods/anahw.h"
#include "trace/trigger/fana.h"

namespace {

using namespace fana;

// FANA_InitPass1 renews p1 alone; the reprogram flag outlives a pass until the reset clears it or
// it is changed through FANA_ReProgramFlag.
struct Pass1State {
  FanaPass1 p1;
  bool reprogram = false;
};
Pass1State g_pass1;
void Pass1Reset() { g_pass1 = Pass1State{}; }
KvnResetRegistration g_pass1Reset(Pass1Reset);

FanaPass1& P() { return g_pass1.p1; }
TriggerCompiler& C() { return FANA_Compiler(); }

struct EventRow {
  int token;
  std::uint32_t kind;
  const char* name;
};
// The position in this table is the event number that FANA_EventIndex returns and that selects the
// event's state in the pass. The kind is the breakpoint type its addresses are entered with.
constexpr EventRow kEventRows[fana::kEvents] = {
    {kAlphaBreak, kBpAlpha, "AlphaBreak"}, {kBetaBreak, kBpBeta, "BetaBreak"},
    {kCharlyBreak, kBpCharly, "CharlyBreak"}, {kDeltaBreak, kBpDelta, "DeltaBreak"},
    {kEchoBreak, kBpEcho, "EchoBreak"}, {kReadBreak, kBpRead, "ReadBreak"},
    {kSpotBreak, kBpSpotType, "SpotBreak"}, {kWriteBreak, kBpWrite, "WriteBreak"},
};

// The level bit of the current level (all levels in the global lines).
std::uint16_t LevelBit() {
  // In level 2 the result is 1 << 2 = 0x0004. Before the first label all bits are set too, so what
  // is used there counts for every level.
  const FanaLevelState& l = P().level;
  if (l.global || l.current < 0) return 0xFFFF;
  return static_cast<std::uint16_t>(1u << (l.current % 8));
}

std::uint16_t BitOf(int level) { return static_cast<std::uint16_t>(1u << (level % 8)); }

// For tokens that must have an entry in the name table; the label and jump functions deal with
// START before they come here.
TriggerNameEntry& Entry(int token) {
  TriggerNameEntry* e = TRIG_NameEntry(C(), token);
  if (!e) FANA_InternError("#FANA_NameEntry.i0");
  return *e;
}

// The declaration being read is the last of the list, so FANA_8P1 must have opened one before a
// value, option or width is stored.
FanaDeclaration& Last() {
  if (P().decls.empty()) FANA_InternError("#FANA_8P1.i0");
  return P().decls.back();
}

// The parser's value as an address item: addresses and address ranges as
// they are, numbers and numeric ranges as plain addresses.
FanaAddressItem ItemOfResult() {
  const ParserResult& r = PAR_Result();
  constexpr AccessWord kPlain = 0x11000000;
  FanaAddressItem item;
  const auto plain = [](std::uint64_t v) { return AddressValue{static_cast<std::uint32_t>(v), kPlain}; };
  switch (r.type) {
    case kParAddressRange: {
      // A count below 1 is taken as 1, so the index of the last element cannot become -1.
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
      // The number 0x1000 gives an item that starts and ends at 0x1000; the lambda keeps only the
      // lower 32 bits.
      item.start = item.end = plain(r.I());
      break;
  }
  return item;
}

void NameArgument(const TriggerNameEntry& e) { FANA_SetMessageArg(0, e.name); }

// The counter slot for a declaration among the candidates (in order of
// preference); the lower slot too when it has a second value.
void AllocateCounter(FanaDeclaration& d, int token, const int (&candidates)[2], int kind, const char* key) {
  // User-name tokens are negative, so a name of 0 marks a free slot. Of two event counters with
  // single values the first takes slot 3 and the second slot 2. One with two values needs both: if
  // slot 3 is taken it starts at 2, finds slot 1 below it to be of the other kind and fails.
  FanaCounterSlot* slots = P().counters;
  int slot = -1;
  for (int s : candidates)
    if (slots[s].name == 0) {
      slot = s;
      break;
    }
  if (slot < 0) FANA_Error(key);
  slots[slot] = FanaCounterSlot{token, kind, 2, false, -1, d.firstValue};
  d.firstSlot = slot;
  d.secondSlot = -1;
  if (!d.hasSecondValue) return;
  const int lower = slot - 1;
  // The slot below must be free and of the same kind (slots 0 and 1 count
  // time, 2 and 3 events).
  const bool sameKind = kind == kTiCnt ? lower == 0 : lower == 2;
  // The test for a negative index comes first, so slot 0 as the upper slot does not lead to a read
  // of slots[-1].
  if (lower < 0 || !sameKind || slots[lower].name != 0) FANA_Error(key);
  // The two slots name each other as partner: the upper one holds the first value, the lower one
  // the second.
  slots[lower] = FanaCounterSlot{token, kind, 2, true, slot, d.secondValue};
  slots[slot].pair = true;
  slots[slot].partner = lower;
  d.secondSlot = lower;
}

// Enters one address item of an event as a breakpoint (not planned).
void SetItem(std::uint32_t kind, const FanaAddressItem& item) {
  // Planning is held back for the single item, because FANA_ProgAddr plans once after the last
  // one.
  EMU_SetBreakpointWithOptions(item.options, BreakpointRange{item.start, item.end, item.range}, kind | item.optionTypes,
                               item.optionWord | kBpArgNoPlan);
}

}  // namespace

FanaPass1& FANA_Pass1() { return P(); }
// While the flag is set, FANA_ProgAddr returns at once and leaves the breakpoints as they are.
bool& FANA_ReProgramFlag() { return g_pass1.reprogram; }

int FANA_TriggerRevision() { return ANA_Hardware().triggerRevision; }

// Gives -1 for a token that is no event; the callers in this pass treat that as an internal error.
int FANA_EventIndex(int token) {
  for (int i = 0; i < kEvents; ++i)
    if (kEventRows[i].token == token) return i;
  return -1;
}

std::uint32_t FANA_EventBreakpointKind(int index) {
  return index >= 0 && index < kEvents ? kEventRows[index].kind : 0;
}

const char* FANA_EventName(int index) { return index >= 0 && index < kEvents ? kEventRows[index].name : ""; }

void FANA_InitPass1() {
  FanaPass1& p = P();
  p = FanaPass1{};
  const int revision = FANA_TriggerRevision();
  // With a revision below 4 the levels are 0 to 3, and a fifth label fails in FANA_4P1.
  p.allocatedLevels = revision < 4 ? 4 : 8;
  p.eightLevels = revision > 3;
  p.runLine = DIAG_OptionWord() != 0x22;
}

// A name has one kind, except that label and jump target may be joined: a GOTO ahead of its label
// sets the one, the label later adds the other. Joining these with a data or counter name is an
// error of the program. The other kinds are given to new names only, so a clash there is an
// internal error.
void FANA_SetNTbit(std::uint16_t bit, int token) {
  TriggerNameEntry& e = Entry(token);
  if (bit == kNameJumpTarget || bit == kNameLabel) {
    if (e.kind & ~(kNameJumpTarget | kNameLabel)) FANA_Error("#FANA_SetNTbit.i0");
  } else if (e.kind != 0 && e.kind != bit) {
    FANA_InternError("#FANA_SetNTbit.i1");
  }
  e.kind = static_cast<std::uint16_t>(e.kind | bit);
}

// Opens a declaration; FANA_9P1 then gives it its subject, and the store functions fill it.
void FANA_8P1(int kind) {
  FanaDeclaration d;
  d.kind = kind;
  P().decls.push_back(std::move(d));
}

// Returns 1 when the event had been declared before and its addresses were taken over, otherwise
// 0.
int FANA_9P1(int token) {
  FanaDeclaration& d = Last();
  if (d.kind != kAddress) {
    FANA_Check(C().newName, "##FANA_9P1.1");
    TriggerNameEntry& e = Entry(token);
    d.subject = token;
    // The entry points into the list. Adding or erasing other declarations does not move this one;
    // in a container that moves its elements the pointer would go stale.
    e.decl = &d;
    FANA_SetNTbit(d.kind == kData ? kNameData : d.kind == kEvCnt ? kNameEventCounter : kNameTimeCounter, token);
    return 0;
  }
  const int index = FANA_EventIndex(token);
  FANA_InternCheck(index >= 0, "##FANA_9P1.i1");
  d.subject = token;
  FanaEventState& event = P().events[index];
  if (!event.declared) {
    event.declared = true;
    return 0;
  }
  FANA_SetMessageArg(0, kEventRows[index].name);
  FANA_Warning("##FANA_9P1.4");
  // The addresses of the earlier declaration go with the new one.
  auto& list = P().decls;
  auto earlier = list.end();
  // The new declaration already has the same subject, so the search stops before the last element.
  // At most one earlier match exists, since each repeated declaration erases the one before it.
  for (auto it = list.begin(); it != std::prev(list.end()); ++it)
    if (it->kind == kAddress && it->subject == token) earlier = it;
  FANA_InternCheck(earlier != list.end(), "##FANA_9P1.i3");
  // The items must be moved out before the erase destroys their owner; d is another list element
  // and stays valid.
  d.items = std::move(earlier->items);
  list.erase(earlier);
  return 1;
}

void FANA_StoreValue() {
  FanaDeclaration& d = Last();
  if (d.kind == kAddress) {
    // The first address goes to the front, ahead of those taken over from an earlier declaration;
    // FANA_15P1 appends further ones at the end.
    d.items.insert(d.items.begin(), ItemOfResult());
    return;
  }
  const ParserResult& r = PAR_Result();
  d.value.type = r.type;
  // A bitmask comes as two words, value and mask; with any other type the mask is 0.
  if (r.type == kParBitmask) {
    d.value.value = r.Word2(0);
    d.value.mask = r.Word2(1);
  } else {
    d.value.value = r.I();
    d.value.mask = 0;
  }
}

void FANA_15P1() { Last().items.push_back(ItemOfResult()); }

// Must follow the storing of the addresses, as it reaches only items already in the list. Those
// taken over from an earlier declaration of the event get the new options too.
void FANA_StoreOptions() {
  const BreakpointOptionState& o = EMU_BreakpointOptionState();
  for (FanaAddressItem& item : Last().items) {
    item.options = o;
    item.optionTypes = o.types;
    item.optionWord = o.options;
  }
}

void FANA_StoreWidth(int width) { Last().width = width; }

void FANA_StoreCounterValue(bool given) {
  FanaDeclaration& d = Last();
  d.secondValue = 0;
  d.hasSecondValue = false;
  if (!given) {
    d.firstValue = d.kind == kEvCnt ? kDefaultCount : kDefaultTime;
    return;
  }
  const ParserResult& r = PAR_Result();
  if (r.type == kParRange) {
    d.firstValue = r.Elem(0);
    // The second value lies one past the end of the range: 10 to 20 gives 10 and 21. The end of a
    // time range is kept as it is.
    d.secondValue = r.Elem(std::max(r.Count(), 1) - 1) + 1;
    d.hasSecondValue = true;
  } else if (r.type == kParTimeRange) {
    d.firstValue = r.Word2(0);
    d.secondValue = r.Word2(1);
    d.hasSecondValue = true;
  } else {
    d.firstValue = r.I();
  }
}

void FANA_4P1(int token) {
  FanaLevelState& l = P().level;
  if (token == kStart) {
    FANA_Check(!l.startDefined, "##FANA_4P1.1");
  } else {
    const TriggerNameEntry& e = Entry(token);
    // An earlier GOTO may have made the name a jump target already; a name of another kind, or a
    // second label of the same name, is refused.
    FANA_Check(e.kind == 0 || e.kind == kNameJumpTarget, "##FANA_4P1.1");
  }
  ++l.count;
  const int level = l.current + 1;
  l.current = level;
  l.global = false;
  // Levels count from 0, so with four allocated levels the label that would get level 4 fails.
  FANA_Check(level < P().allocatedLevels, "##FANA_4P1.2");
  // Negative for the first label, which has no level before it that could continue into it.
  const int before = level - 1;
  if (token == kStart) {
    l.startDefined = true;
    l.startLevel = level;
    if (l.continued && before >= 0) l.startMask = static_cast<std::uint16_t>(l.startMask | BitOf(before));
  } else {
    FANA_SetNTbit(kNameLabel, token);
    TriggerNameEntry& e = Entry(token);
    e.decl = nullptr;
    e.level = level;
    // CONT in the level before leads here, so it counts as a reference: from level 2 it sets
    // 0x0004. Otherwise FANA_2P1 would warn of a label that is reached by CONT alone.
    if (l.continued && before >= 0) e.refLevels = static_cast<std::uint16_t>(e.refLevels | BitOf(before));
  }
  // A CONT counts for the next label only.
  l.continued = false;
  l.labels[level] = token;
}

void FANA_13P1(int token) {
  FanaLevelState& l = P().level;
  const std::uint16_t bit = LevelBit();
  // START is tracked in the level state instead of a name entry. It may be named before it is
  // defined; FANA_2P1 checks that at the end.
  if (token == kStart) {
    l.startReferenced = true;
    l.startMask = static_cast<std::uint16_t>(l.startMask | bit);
    return;
  }
  const bool fresh = C().newName;
  TriggerNameEntry& e = Entry(token);
  // A new name becomes a jump target whose label is still to come, and a label further up gets the
  // target bit in addition. Any other known name must already be a jump target, so a GOTO to a
  // counter or data name fails.
  if (fresh) {
    FANA_SetNTbit(kNameJumpTarget, token);
  } else if (e.kind & kNameLabel) {
    FANA_SetNTbit(kNameJumpTarget, token);
    // The level-transition record of the current level's label.
    if (!l.global && l.current >= 0) {
      // Recorded only here, where the label stands further up and its level is known. A current
      // label without a name entry is passed over.
      if (TriggerNameEntry* from = TRIG_NameEntry(C(), l.labels[l.current]))
        from->auxLevels = static_cast<std::uint16_t>(from->auxLevels | BitOf(e.level));
    }
  } else {
    FANA_Check((e.kind & kNameJumpTarget) != 0, "##FANA_13P1.1");
  }
  TriggerNameEntry& target = Entry(token);
  // This also covers jumps ahead: the bits wait in the entry, and FANA_4P1 adds to them when the
  // label comes.
  target.refLevels = static_cast<std::uint16_t>(target.refLevels | bit);
}

void FANA_5P1(int token) {
  FANA_Check(!C().newName, "##FANA_5P1.1");
  TriggerNameEntry& e = Entry(token);
  FANA_Check((e.kind & (kNameEventCounter | kNameTimeCounter)) != 0, "##FANA_5P1.2");
  // For a counter auxLevels holds the levels that count it and refLevels those that test it;
  // FANA_2P1 compares the two.
  e.auxLevels = static_cast<std::uint16_t>(e.auxLevels | LevelBit());
}

void FANA_3P1(int token) {
  FANA_Check(!C().newName, "##FANA_3P1.1");
  TriggerNameEntry& e = Entry(token);
  if (e.kind & kNameData) {
    // A program can test two different data names at most; a name used again keeps its place and
    // takes no second one.
    int* slots = P().dataNames;
    if (slots[0] != token && slots[1] != token) {
      if (slots[0] == 0)
        slots[0] = token;
      else if (slots[1] == 0)
        slots[1] = token;
      else
        FANA_Error("##FANA_3P1.7");
    }
    // A data name counts as used in all levels, whichever level tests it.
    e.refLevels = 0xFFFF;
  } else if (e.kind & (kNameEventCounter | kNameTimeCounter)) {
    e.refLevels = static_cast<std::uint16_t>(e.refLevels | LevelBit());
  } else {
    FANA_InternError("#FANA_3P1.i1");
  }
}

void FANA_UseEvent(int token) {
  const int index = FANA_EventIndex(token);
  FANA_InternCheck(index >= 0, "#FANA_UseEvent.i0");
  FanaEventState& e = P().events[index];
  // Recorded whether or not the event is declared; FANA_2P1 warns only of events that are declared
  // but have no level.
  e.levels = static_cast<std::uint16_t>(e.levels | LevelBit());
}

// Takes effect at the next label, where FANA_4P1 reads and clears it.
void FANA_SetContinue() { P().level.continued = true; }
void FANA_SetCountAction(int action) { P().countAction = action; }

// Runs once the whole program is read, since only then are all uses and labels known. Step 1 must
// precede step 5, which skips every name whose declaration pointer it has cleared.
void FANA_2P1() {
  FanaPass1& p = P();
  TriggerCompiler& c = C();
  // 1. Every user name by its kind.
  struct Report {
    std::uint16_t kind;
    const char* neither;   // never counted, never tested
    const char* tested;    // never counted, tested
    const char* counted;   // counted, never tested
  };
  static constexpr Report kCounters[] = {
      {kNameEventCounter, "#FANA_2P1.6", "#FANA_2P1.14", "#FANA_2P1.23"},
      {kNameTimeCounter, "#FANA_2P1.4", "#FANA_2P1.5", "#FANA_2P1.13"},
  };
  for (int i = 1; i <= TRIG_NameCount(c); ++i) {
    TriggerNameEntry& e = c.names[static_cast<std::size_t>(i)];
    switch (e.kind) {
      case kNameData:
        if (e.refLevels == 0) {
          NameArgument(e);
          FANA_Warning("#FANA_2P1.2");
          // The declaration is dropped: it takes no data comparator.
          p.decls.remove_if([&e](const FanaDeclaration& d) { return &d == e.decl; });
          // The declaration no longer exists, so the pointer has to go with it; step 5 would
          // follow it otherwise.
          e.decl = nullptr;
        }
        break;
      case kNameEventCounter:
      case kNameTimeCounter:
        for (const Report& r : kCounters) {
          if (r.kind != e.kind) continue;
          const bool counted = e.auxLevels != 0;
          const bool tested = e.refLevels != 0;
          // A null key means that the counter is both counted and tested. An event counter that is
          // tested but never counted gets "#FANA_2P1.14".
          const char* key = !counted ? (tested ? r.tested : r.neither) : (tested ? nullptr : r.counted);
          if (key) {
            NameArgument(e);
            FANA_Warning(key);
          }
        }
        break;
      case kNameJumpTarget:
        NameArgument(e);
        // The name was jumped to but no label followed. The case has no break and relies on
        // FANA_Error not returning.
        FANA_Error("#FANA_2P1.1");
      case kNameLabel:
        // Without a START label the program begins at level 0, so that label needs no jump to it
        // and is not reported.
        if (e.refLevels == 0 && !(e.level == 0 && !p.level.startDefined)) {
          NameArgument(e);
          FANA_Warning("#FANA_2P1.24");
        }
        break;
      case kNameLabel | kNameJumpTarget: break;
      default: FANA_InternError("#FANA_2P1.i1");
    }
  }
  // 2. Declared events that no condition uses.
  for (int i = 0; i < kEvents; ++i) {
    if (p.events[i].declared && p.events[i].levels == 0) {
      FANA_SetMessageArg(0, kEventRows[i].name);
      FANA_Warning("#FANA_2P1.10");
    }
  }
  // 3. The address declarations as breakpoints.
  FANA_ProgAddr();
  // 4. START named but not defined (without a START label START is level 0).
  if (p.level.startReferenced && !p.level.startDefined) FANA_Error("#FANA_2P1.8");
  // 5. The data comparators and the counter slots, in name-table order.
  static constexpr int kEventSlots[2] = {3, 2};
  // The higher slot is tried first, as a second value needs the slot below it.
  static constexpr int kTimeSlots[2] = {1, 0};
  for (int i = 1; i <= TRIG_NameCount(c); ++i) {
    TriggerNameEntry& e = c.names[static_cast<std::size_t>(i)];
    if (!e.decl) continue;
    // The cast holds because FANA_9P1 stores only FanaDeclaration objects here, while labels have
    // a null pointer and were skipped.
    auto& d = static_cast<FanaDeclaration&>(*e.decl);
    // Entry i of the name table has the token -i, the same form in which the scanner's tokens
    // reach this pass.
    const int token = -i;
    NameArgument(e);
    if (d.kind == kData) {
      int comparator = -1;
      for (int k = 0; k < 2 && comparator < 0; ++k)
        if (p.dataComparator[k] == 0) comparator = k;
      if (comparator < 0) FANA_Error("#FANA_2P1.33");
      p.dataComparator[comparator] = token;
      const int mux = comparator == 0 ? 0 : 4;
      p.mux.operand[mux] = token;
      // The multiplexer takes the line as an offset from kLineBase, not as a token.
      p.mux.line[mux] = (comparator == 0 ? kLineDsel : kLineDsel2) - kLineBase;
    } else if (d.kind == kEvCnt) {
      AllocateCounter(d, token, kEventSlots, kEvCnt, "#FANA_2P1.32");
    } else if (d.kind == kTiCnt) {
      AllocateCounter(d, token, kTimeSlots, kTiCnt, "#FANA_2P1.31");
    }
  }
}

void FANA_ProgAddr() {
  if (g_pass1.reprogram) return;
  FanaPass1& p = P();
  bool any = false;
  const AddressValue from{0, 0x7F100000};
  const AddressValue to{0xFFFFFFFFu, 0x7F100000};
  for (int i = 0; i < kEvents; ++i) {
    if (!p.events[i].declared) continue;
    any = true;
    // Clears the event's kind over the whole 32-bit offset range, so that the addresses of the
    // program replace earlier ones instead of adding to them. Kinds of undeclared events are left
    // alone.
    EMU_DeleteBreakpoint(from, &to, kEventRows[i].kind, kBpDelNoPlan);
  }
  for (const FanaDeclaration& d : p.decls) {
    if (d.kind != kAddress) continue;
    const int index = FANA_EventIndex(d.subject);
    if (index < 0) FANA_InternError("#FANA_ProgAddr.i1");
    for (const FanaAddressItem& item : d.items) SetItem(kEventRows[index].kind, item);
  }
  // One planning and one commit cover all the deletions and entries above; without a declared
  // event nothing was changed and both are skipped.
  if (any) {
    EMU_PlanBreakpoints(kBpPlanNoTrigger);
    EMU_CommitBreakpointChange();
  }
}

// ---- Value checks -------------------------------------------------------------------------------

int FANA_IsDeclType(int parserMode, int kind, int widthToken) {
  // The result is the kind when the value fits and 0 when its type does not, so the caller can
  // react to a wrong type. A value of the right type but outside the limits ends in an error here.
  const ParserResult& r = PAR_Result();
  if ((r.type & kParError) && r.ErrorNo() == 345) FANA_Error("##FANA_IsDeclType.1");
  if (kind < kValueAddress || kind > kValueCount) FANA_InternError("##FANA_IsDeclTyp.i0");
  const bool wide = DIAG_OptionWord() == 0x42;
  if (parserMode == 1) {
    // The syntax only: the families of types the value could have.
    const std::uint32_t types = r.f_types ? r.f_types : r.type;
    // Indexed by the kind, 1 to 4; the first row only fills place 0.
    static constexpr std::uint32_t kFamilies[] = {
        0,
        kParIntKinds | kParRange | kParAddress | kParAddressRange,
        kParIntKinds | kParBitmask,
        kParTime | kParTimeRange,
        kParIntKinds | kParRange,
    };
    // A range as a data value gets its own message instead of a plain 0.
    if (kind == kValueData && (types & kParRange) && !(types & (kParIntKinds | kParBitmask)))
      FANA_Error("##FANA_IsDeclType.6");
    return (types & kFamilies[kind]) ? kind : 0;
  }
  const std::uint32_t t = r.type;
  switch (kind) {
    case kValueAddress:
      // A value marked as ASCII is refused even when it also carries an integer type.
      return (t & (kParIntKinds | kParRange | kParAddress | kParAddressRange)) && !(t & kParAscii) ? kind : 0;
    case kValueData: {
      // A width not listed in the switch is treated as 32 bits.
      int bits = 32;
      const char* key = "##FANA_IsDeclType.7";
      switch (widthToken) {
        case kB: case kB0: case kB1: case kB2: case kB3: bits = 8; key = "##FANA_IsDeclType.2"; break;
        case kW0: case kW1: case kW2: bits = 16; key = "##FANA_IsDeclType.4"; break;
        case kT0: case kT1: bits = 24; key = "##FANA_IsDeclType.5"; break;
        default: break;
      }
      if (t == kParBitmask) {
        const std::uint64_t value = r.Word2(0);
        const std::uint64_t mask = r.Word2(1);
        const std::uint64_t limit = bits >= 64 ? ~0ull : (1ull << bits) - 1;
        if ((value & ~limit) || (mask & ~limit)) FANA_Error(key);
        // Each byte of the mask must be either 0 or 0xFF: 0xFF00 passes, 0x0FF0 fails at its
        // lowest byte, 0xF0.
        for (int b = 0; b < 8; ++b) {
          const std::uint64_t byte = (mask >> (8 * b)) & 0xFF;
          if (byte != 0 && byte != 0xFF) FANA_Error("##FANA_IsDeclType.3");
        }
        return kind;
      }
      if (!(t & kParIntKinds)) return 0;
      const auto v = static_cast<std::int64_t>(r.I());
      // kW takes any integer; only a bitmask, handled above, is held to 32 bits there. kL0 takes 0
      // to 0xFFFFFFFF and no negative number.
      if (widthToken == kW) return kind;
      if (widthToken == kL0) {
        if (v < 0 || v > 0xFFFFFFFFll) FANA_Error(key);
        return kind;
      }
      // A negative number may go down to the negated limit: with 8 bits -255 to 255 is accepted.
      const std::int64_t limit = (1ll << bits) - 1;
      if (v < -limit || v > limit) FANA_Error(key);
      return kind;
    }
    case kValueTime: {
      if (t != kParTime && t != kParTimeRange) return 0;
      const std::uint64_t maximum = wide ? 0x5000000000ull : 0x4FFFFFD800ull;
      // A single time is treated as a range with equal ends, so the same limit tests serve both.
      const std::uint64_t first = t == kParTime ? r.I() : r.Word2(0);
      const std::uint64_t last = t == kParTime ? first : r.Word2(1);
      if (first > maximum || last > maximum) FANA_Error("##FANA_IsDeclTyp.9");
      if (first == 0) FANA_Error("##FANA_IsDeclTyp.10");
      return kind;
    }
    case kValueCount: {
      if (!(t & (kParBinary | kParHex | kParInteger | kParRange))) return 0;
      const std::uint64_t maximum = wide ? 0xFFFFFFFull : 0xFFFFFF7ull;
      if (t == kParRange) {
        // The range must consist of exactly two elements, its ends, because only Elem(0) and
        // Elem(1) are tested below.
        if (r.Count() != 2) FANA_Error("##FANA_IsDeclTyp.7");
        if (r.Elem(0) > maximum || r.Elem(1) > maximum) FANA_Error("##FANA_IsDeclTyp.8");
        if (r.Elem(0) == 0) FANA_Error("##FANA_IsDeclTyp.10");
        return kind;
      }
      if (r.I() > maximum) FANA_Error("##FANA_IsDeclTyp.8");
      // Zero is refused as a count, as it is for the start of a range and for a time.
      if (r.I() == 0) FANA_Error("##FANA_IsDeclTyp.10");
      return kind;
    }
    default:
      return 0;
  }
}
