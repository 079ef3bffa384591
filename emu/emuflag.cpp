// Hardware breakpoints, the flag-memory plan and the FLAG command group
// (see emu/emuflag.h).
#include "emu/emuflag.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "cpu/mmu.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emubpmap.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "emu/emuvalue.h"
#include "core/filecmd.h"
#include "core/storewrite.h"
#include "emu/map.h"
#include "emu/marks.h"

namespace {

// One slot per breakpoint kind. The code is 0 (none) or a single bit out of 1, 2, 4 and 8, so the
// codes of several kinds can be combined in one flag word.
struct CodeSlot {
  std::uint16_t code = 0;
  std::uint32_t plans = 0;
};

// EMU_PlanFlagMemory builds into plan and compares it with previous, the plan last sent in full;
// the two are swapped after the last message succeeds. previousCodes plays the same part for the
// codes and allows them to be restored when there are too many kinds.
struct FlagState {
  BreakpointTable plan;
  BreakpointTable previous;
  std::array<CodeSlot, 7> codes{};
  std::array<CodeSlot, 7> previousCodes{};
  bool codesReset = false;
  bool codesChanged = false;
  bool inUse = false;
  bool unavailable = false;
};
FlagState g_flag;
// Drops both plans and all codes, so the next planning run compares against an empty plan and
// sends every range again.
void FlagReset() { g_flag = FlagState{}; }
KvnResetRegistration g_flagReset(FlagReset);

// The index in this table is the kind number used by the code arrays and by EMU_FlagMemoryCode, so
// its order must stay in step with the callers of that function.
constexpr std::uint32_t kKindBits[7] = {kBpRead, kBpWrite, kBpAlpha, kBpBeta, kBpCharly, kBpDelta, kBpEcho};
constexpr std::uint32_t kRecordSize = 20;
// At 20 bytes a record, 203 records (4060 bytes) fit into one message; the next would reach 4080
// and starts a new one.
constexpr std::uint32_t kFlagBatchPayload = 4076;

// Valid only after the codes are assigned. With code 1 for read and 2 for write, a range with a
// program kind, read and write gets 0x80 | 1 | 2 = 0x83. The highest code is 8, so the word fits
// the single byte used in the records.
std::uint16_t FlagWord(const BreakpointEntry& e) {
  std::uint16_t w = (e.types & kBpProgramKinds) ? 0x80 : 0;
  for (int k = 0; k < 7; ++k)
    if (e.types & kKindBits[k]) w = static_cast<std::uint16_t>(w | g_flag.codes[static_cast<std::size_t>(k)].code);
  return w;
}

// Packs the condition index into the low byte and its flags into the high byte: index 2 with flags
// 1 gives 0x0102. 0xFF stands for no condition, also when the index lies outside the table.
std::uint16_t Descriptor(const BreakpointTable& t, const BreakpointEntry* e) {
  if (!e || !(e->options & kBpOptData) || e->dataIndex < 0 ||
      static_cast<std::size_t>(e->dataIndex) >= t.conditions.size())
    return 0xFF;
  const BreakpointDataCondition& c = t.conditions[static_cast<std::size_t>(e->dataIndex)];
  return static_cast<std::uint16_t>((e->dataIndex & 0xFF) | (c.flags << 8));
}

// Both ends are inclusive and the first match wins, so the table should have no overlaps;
// EMU_PlanFlagMemory merges them before it searches. Only offsets are compared, not the access.
const BreakpointEntry* Holding(const BreakpointTable& t, std::uint32_t a) {
  for (const std::uint32_t slot : t.sorted) {
    const BreakpointEntry& e = t.entries[slot];
    if (e.start.offset <= a && a <= e.end.offset) return &e;
  }
  return nullptr;
}

// The first boundary after a: the start of an entry beyond a, or the end of
// the entry holding a; 0xffffffff when none.
std::uint32_t NextEdge(const BreakpointTable& t, std::uint32_t a) {
  // The result is the last address that shares the state of a. With one entry 0x100-0x1FF, address
  // 0 gives 0xFF, 0x100 gives 0x1FF and 0x200 gives 0xFFFFFFFF. An entry that starts above a
  // cannot start at 0, so the subtraction does not wrap.
  std::uint32_t edge = 0xFFFFFFFFu;
  for (const std::uint32_t slot : t.sorted) {
    const BreakpointEntry& e = t.entries[slot];
    if (e.start.offset > a) edge = std::min(edge, e.start.offset - 1);
    if (e.start.offset <= a && a <= e.end.offset) edge = std::min(edge, e.end.offset);
  }
  return edge;
}

// The run of the new plan around a: the entry's range or the gap between entries.
void Segment(const BreakpointTable& t, std::uint32_t a, std::uint32_t* first, std::uint32_t* last) {
  if (const BreakpointEntry* e = Holding(t, a)) {
    *first = e->start.offset;
    *last = e->end.offset;
    return;
  }
  // The gap is narrowed from the whole address space by the nearest neighbours: between
  // 0x100-0x1FF and 0x400-0x4FF, address 0x250 gives 0x200-0x3FF.
  std::uint32_t lo = 0;
  std::uint32_t hi = 0xFFFFFFFFu;
  for (const std::uint32_t slot : t.sorted) {
    const BreakpointEntry& e = t.entries[slot];
    if (e.end.offset < a) lo = std::max(lo, e.end.offset + 1);
    if (e.start.offset > a) hi = std::min(hi, e.start.offset - 1);
  }
  *first = lo;
  *last = hi;
}

bool Stopped() { return EMU_RunState() == 0; }

}  // namespace

// ---- Hardware comparators --------------------------------------------------------------------------

int EMU_PlanHardComparators(BreakpointTable& main, BreakpointTable& plan) {
  // Returns 1 on success, -1 for an advanced breakpoint that is refused and -2 when the plan
  // cannot be built. Both failures show their own message and record plan result -1, so the caller
  // only has to leave.
  plan = BreakpointTable{};
  // The main table is checked before anything is built, and only for hard breakpoints of the read
  // or write kind.
  for (const std::uint32_t slot : main.sorted) {
    const BreakpointEntry& e = main.entries[slot];
    if ((e.state & kBpStateHard) && (e.types & (kBpRead | kBpWrite)) && EMU_CheckAdvancedBreakpoint(e) != 0) {
      WIN_ShowError("#emu_onlyoneadvbp");
      EMU_SetPlanResult(-1);
      return -1;
    }
  }
  if (!EMU_BuildBreakpointPlan(plan, kBpStateHard, true, false, true)) {
    WIN_ShowError("#emu_toomhard");
    EMU_SetPlanResult(-1);
    return -2;
  }
  // Sorted by type first, then merged; the second sort puts the list back in order when the merge
  // reports a change.
  EMU_SortBreakpointTable(plan, &EMU_CompareByTypes);
  if (EMU_MergeAdjacentOnchip(plan, true)) EMU_SortBreakpointTable(plan, &EMU_CompareByTypes);
  return 1;
}

// The hook is called in two steps: with 0 it judges the plan, and with 1 it gets the accepted
// plan. A refusal in the first step returns before the second is reached.
bool EMU_AllocateHardComparators(int flags) {
  BreakpointHook hook = EMU_BreakpointHooks().hardware;
  BreakpointTable& plan = EMU_ComparatorPlan();
  if (EMU_PlanHardComparators(EMU_MainBreakpointTable(), plan) < 0) return false;
  int result = 2;
  while (result == 2) {
    int mode = 1;
    result = hook(plan, 0, &mode);
    // Result 2 asks for another attempt. The counter lives outside this function and is not
    // cleared here; when it reaches 10 the attempt counts as failed, so the loop ends.
    if (result == 2 && ++EMU_HookRetryCounter() >= 10) result = -1;
  }
  if (result < 0) {
    // Recorded even when the flags suppress the message, so a quiet caller can still learn the
    // reason.
    EMU_SetPlanResult(result);
    if (!(flags & (kBpPlanQuiet | kBpPlanKeepDuplicates))) {
      static constexpr const char* kKeys[] = {"#emu_toomhard", "#emu_nodhard", "#emu_confhard", "#emu_notyphard",
                                              "#emu_nohard", "#emu_nconvahard", "#emu_nconvdhard"};
      // Results -2 to -8 select the keys 0 to 6, so -4 gives "#emu_confhard". Other negative
      // results, such as the -1 of the retry limit, use the general key.
      WIN_ShowError(result <= -2 && result >= -8 ? kKeys[-result - 2] : "#emu_noshard");
    }
    return false;
  }
  int mode = Stopped() ? 1 : 3;
  hook(plan, 1, &mode);
  return true;
}

// ---- Flag memory ----------------------------------------------------------------------------------------

int EMU_FlagMemoryCode(int kind) {
  if (kind < 0 || kind >= 7) return 0;
  return g_flag.codes[static_cast<std::size_t>(kind)].code;
}
bool EMU_FlagMemoryCodesChanged() { return g_flag.codesChanged; }
// Clearing the codes lets the next plan assign them from 1 again, and codesReset makes that plan
// report a change even when the same codes come out.
void EMU_ResetFlagMemoryCodes() {
  g_flag.codesReset = true;
  g_flag.codes = {};
}
// The next walk then takes every old word as 0: it sends all ranges of the new plan, but no
// records that clear ranges of the forgotten one.
void EMU_ForgetFlagMemoryPlan() { g_flag.previous = BreakpointTable{}; }
bool EMU_FlagMemoryInUse() { return g_flag.inUse; }
void EMU_SetFlagMemoryUnavailable(bool unavailable) { g_flag.unavailable = unavailable; }
// The swap at the end of planning makes previous the plan last sent in full, which is why it is
// returned here and not the working table.
const BreakpointTable& EMU_FlagMemoryPlan() { return g_flag.previous; }

int EMU_SendFlagMemoryRanges(EmuMessage* m, std::uint32_t payloadLength, std::uint32_t planIndex) {
  m->SetCode(21);
  m->SetSub(4);
  m->SetWord(16, planIndex);
  // The receiver gets a record count, not a length: a payload of 40 bytes is announced as 2
  // records.
  m->SetWord(20, payloadLength / kRecordSize);
  EMU_ExecuteMessage(m, EMU_LengthWord(payloadLength + 144, 0), 24);
  return EMU_CompleteMessage(m);
}

bool EMU_PlanFlagMemory(int) {
  g_flag.codesChanged = false;
  BreakpointTable& plan = g_flag.plan;
  BreakpointTable& main = EMU_MainBreakpointTable();
  for (const std::uint32_t slot : main.sorted) {
    const BreakpointEntry& e = main.entries[slot];
    if ((e.state & kBpStateHard) && (e.types & (kBpRead | kBpWrite)) && EMU_CheckAdvancedBreakpoint(e) != 0) {
      WIN_ShowError("#emu_onlyoneadvbp");
      EMU_SetPlanResult(-1);
      return false;
    }
  }
  if (!EMU_BuildBreakpointPlan(plan, kBpStateHard, true, false, false)) {
    EMU_SetPlanResult(-1);
    return false;
  }
  if (!plan.entries.empty()) {
    EMU_SortBreakpointTable(plan, &EMU_CompareByTypes);
    EMU_MergeAdjacentOnchip(plan, true);
    // Afterwards an address has at most one flag word, which Holding and the walk below rely on. A
    // negative result means the overlapping ranges cannot be combined.
    if (EMU_MergeOverlaps(plan, 0xFFFF, 1, &EMU_CompareByAddress) < 0) {
      WIN_ShowError("#emu_nosbpmix");
      EMU_SetPlanResult(-1);
      return false;
    }
  } else {
    plan.sorted.clear();
  }
  // Codes.
  g_flag.inUse = false;
  g_flag.previousCodes = g_flag.codes;
  g_flag.codes = {};
  std::uint32_t used = 0;
  for (const std::uint32_t slot : plan.sorted) used |= plan.entries[slot].types;
  // Kinds still in use keep their code. This needs a pass of its own before new codes are handed
  // out, or a new kind with a lower index could take a code that a later kind still holds.
  for (int k = 0; k < 7; ++k)
    if ((used & kKindBits[k]) && g_flag.previousCodes[static_cast<std::size_t>(k)].code)
      g_flag.codes[static_cast<std::size_t>(k)].code = g_flag.previousCodes[static_cast<std::size_t>(k)].code;
  for (int k = 0; k < 7; ++k) {
    CodeSlot& s = g_flag.codes[static_cast<std::size_t>(k)];
    if (!(used & kKindBits[k])) continue;
    if (s.code == 0) {
      // The lowest free code is taken. If read had 1 and write 2, and read is replaced by alpha,
      // write keeps 2 and alpha gets 1.
      for (std::uint16_t c : {1, 2, 4, 8}) {
        if (std::none_of(g_flag.codes.begin(), g_flag.codes.end(), [&](const CodeSlot& x) { return x.code == c; })) {
          s.code = c;
          break;
        }
      }
      // There are four codes for seven kinds, so a fifth kind in use ends here. The old codes are
      // put back because the plan already sent still uses them.
      if (s.code == 0) {
        g_flag.codes = g_flag.previousCodes;
        WIN_ShowError("#emu_toomanybpt");
        EMU_SetPlanResult(-1);
        return false;
      }
    }
    s.plans |= 1;
  }
  // Must follow the assignment above, since FlagWord reads the codes just settled.
  for (const std::uint32_t slot : plan.sorted) plan.entries[slot].flagCode = FlagWord(plan.entries[slot]);
  // Change test.
  if (g_flag.codesReset) {
    g_flag.codesChanged = true;
    g_flag.codesReset = false;
  } else {
    for (std::size_t k = 0; k < 7; ++k) {
      const CodeSlot& s = g_flag.codes[k];
      const CodeSlot& p = g_flag.previousCodes[k];
      // Only kinds in use count as a change; a kind that merely drops out does not.
      if (s.code && (s.code != p.code || s.plans != p.plans)) g_flag.codesChanged = true;
    }
    // Without a change, idle kinds get their old slot back. If write had code 2 and its last
    // breakpoint goes, a later one finds 2 again and causes no change. No code can appear twice,
    // as the kinds in use hold their own old codes.
    if (!g_flag.codesChanged) {
      for (std::size_t k = 0; k < 7; ++k)
        if (g_flag.codes[k].code == 0) g_flag.codes[k] = g_flag.previousCodes[k];
    }
  }
  // A running target whose memory may not be touched is stopped once.
  if (!Stopped() && EMU_System().memAccessDenied) {
    // The target is stopped only when there is a difference to write. The sizes are compared
    // first, so the loop can index both lists with the same i.
    bool differ = g_flag.codesChanged || plan.sorted.size() != g_flag.previous.sorted.size();
    for (std::size_t i = 0; !differ && i < plan.sorted.size(); ++i) {
      const BreakpointEntry& a = plan.Listed(i);
      const BreakpointEntry& b = g_flag.previous.Listed(i);
      differ = a.start.offset != b.start.offset || a.end.offset != b.end.offset || a.flagCode != b.flagCode;
    }
    if (differ) {
      if (!EMU_StopTargetForPlanning()) {
        EMU_ShowLastError();
        EMU_SetPlanResult(-1);
        return false;
      }
    }
  }
  if (!plan.sorted.empty()) {
    if (g_flag.unavailable) {
      WIN_ShowError("#emu_bpflagmap");
      EMU_SetPlanResult(-1);
      return false;
    }
    // Set only for a plan with entries; an empty plan leaves flag memory marked as not in use,
    // though the walk below may still clear old ranges.
    g_flag.inUse = true;
  }
  // Difference walk over the address space.
  const BreakpointTable& prev = g_flag.previous;
  EmuMessage* m = nullptr;
  std::uint32_t length = 0;
  // Sends the batch collected so far and drops it, so the next record starts a fresh message.
  // Nothing collected counts as success, which allows the plain call after the walk.
  auto send = [&]() -> bool {
    if (!m || length == 0) return true;
    const int status = EMU_SendFlagMemoryRanges(m, length, 0);
    m = nullptr;
    length = 0;
    if (status != 1) {
      EMU_ShowLastError();
      EMU_SetPlanResult(-1);
      return false;
    }
    return true;
  };
  if (!plan.sorted.empty() || !prev.sorted.empty()) {
    // Counted in 64 bits so that the loop can pass 0xFFFFFFFF without starting again at 0.
    std::uint64_t at = 0;
    while (at <= 0xFFFFFFFFull) {
      const auto a = static_cast<std::uint32_t>(at);
      const BreakpointEntry* n = Holding(plan, a);
      const BreakpointEntry* p = Holding(prev, a);
      // The step ends where either table changes, so one comparison holds for all of it. With
      // 0x100-0x1FF before and 0x180-0x27F now, the steps start at 0, 0x100, 0x180, 0x200 and
      // 0x280; with equal words and no conditions, only 0x100-0x17F and 0x200-0x27F are sent.
      const std::uint32_t end = std::min(NextEdge(plan, a), NextEdge(prev, a));
      const std::uint8_t newWord = n ? static_cast<std::uint8_t>(n->flagCode) : 0;
      const std::uint8_t oldWord = p ? static_cast<std::uint8_t>(p->flagCode) : 0;
      const std::uint16_t newDesc = Descriptor(plan, n);
      const std::uint16_t oldDesc = Descriptor(prev, p);
      bool differs = newWord != oldWord || newDesc != oldDesc;
      // Equal descriptors prove only equal index and flags. The index points into a different
      // table on each side, so the conditions themselves are compared too.
      if (!differs && newDesc != 0xFF && oldDesc != 0xFF)
        differs = !EMU_SameDataCondition(plan.conditions[static_cast<std::size_t>(n->dataIndex)],
                                         prev.conditions[static_cast<std::size_t>(p->dataIndex)]);
      if (differs) {
        // Checked before the record is written, so the payload never grows past the limit.
        if (m && length + kRecordSize > kFlagBatchPayload && !send()) return false;
        if (!m) m = EMU_NewMessage();
        std::uint8_t* r = m->Payload() + length;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // The record carries both the piece that changed and the whole range or gap of the new
        // plan around it.
        Segment(plan, a, &first, &last);
        StoreU32LE(r, a);
        StoreU32LE(r + 4, end);
        StoreU32LE(r + 8, first);
        StoreU32LE(r + 12, last);
        r[16] = newWord;
        r[17] = oldWord;
        // A record that clears the word names the old condition, as the new plan has none there.
        StoreU16LE(r + 18, newWord ? newDesc : oldDesc);
        length += kRecordSize;
      }
      // Must come before the cast below: at would become 0x100000000, which truncates to address
      // 0.
      if (end == 0xFFFFFFFFu) break;
      at = static_cast<std::uint64_t>(end) + 1;
      if (!n && !p && Holding(plan, static_cast<std::uint32_t>(at)) == nullptr &&
          Holding(prev, static_cast<std::uint32_t>(at)) == nullptr && NextEdge(plan, end) == 0xFFFFFFFFu &&
          NextEdge(prev, end) == 0xFFFFFFFFu)
        break;
    }
  }
  if (!send()) return false;
  // Reached only when every batch succeeded. After a failed send previous is unchanged, so the
  // next run works out the differences against the same plan again.
  std::swap(g_flag.plan, g_flag.previous);
  return true;
}

// ---- FLAG memory access ----------------------------------------------------------------------------------

bool FLAG_Available() { return (EMU_ModeFlags() & 0x40) != 0; }

int FLAG_Group(std::uintptr_t table) {
  // Tested for the group as a whole, so no command of the table runs without flag memory.
  if (!FLAG_Available()) CBF_ErrLocked();
  return CBF_SubCommand(table);
}

int FLAG_WriteRange(int kind, std::uint8_t mask, const AddressValue& start, const AddressValue& end,
                    std::uint8_t value) {
  // The end is inclusive and the sum is 64 bits wide, so 0 to 0xFFFFFFFF counts as 0x100000000
  // bytes.
  std::uint64_t remaining = static_cast<std::uint64_t>(end.offset) - start.offset + 1;
  AddressValue at = start;
  EmuMessage* m = nullptr;
  while (remaining > 0) {
    // The length field of the message has 32 bits. Without translation one message is enough,
    // except for the full address space, which takes two.
    auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, 0xFFFFFFFFull));
    AddressValue target = at;
    if (MMU_TranslationOn()) {
      // One message per translated page; an address without translation
      // ends the write with status 125.
      std::uint32_t translated = 0;
      MMU_TranslateLogical(&at, &target, &translated, nullptr, MMU_State().option);
      if (target.access == 0) {
        // No message goes out for this address. The dummy carries the code, address and status, so
        // the common check at the end reports it like a failed write.
        m = EMU_GetDummyMessage();
        m->SetCode(71);
        m->SetWord(16, at.offset);
        m->SetWord(20, at.access);
        m->SetStatus(125);
        break;
      }
      // The piece is cut to the translated stretch, because the next logical address may lie
      // elsewhere. A length of 0 leaves the piece as it is.
      if (translated != 0 && translated < remaining) piece = translated;
    }
    m = EMU_NewMessage();
    m->SetCode(71);
    m->SetSub(static_cast<std::uint8_t>(kind));
    m->SetWord(16, target.offset);
    m->SetWord(20, target.access);
    m->SetWord(24, piece);
    m->Payload()[0] = value;
    m->Payload()[1] = mask;
    EMU_ExecuteMessage(m, EMU_LengthWord(146, 28), 0);
    // The last message is left to EMU_CheckMessageResult; only earlier ones are completed here, as
    // the loop must know their status before it goes on.
    if (piece >= remaining) break;
    if (EMU_CompleteMessage(m) != 1) break;
    remaining -= piece;
    at.offset += piece;
  }
  return EMU_CheckMessageResult(m);
}

int FLAG_SetRange(int kind, std::uint8_t mask, const AddressValue& start, const AddressValue& end, std::uint8_t value) {
  WIN_Service();
  std::uint64_t at = start.offset;
  const std::uint64_t last = end.offset;
  int result = 0;
  while (at <= last) {
    // Split so that the user can interrupt a long write between pieces. The break is polled only
    // while something is left, so a finished write is not reported as interrupted.
    const std::uint64_t pieceEnd = std::min<std::uint64_t>(last, at + kFlagPiece - 1);
    result = FLAG_WriteRange(kind, mask, AddressValue{static_cast<std::uint32_t>(at), start.access},
                             AddressValue{static_cast<std::uint32_t>(pieceEnd), start.access}, value);
    at = pieceEnd + 1;
    if (at <= last && WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
  }
  return result;
}

// Returns -1 when flag memory is off or the kind is not 512, else 0. Bit 0 of mode selects the
// write mark (2) instead of the read mark (1); the value 0 clears that mark in each range.
int FLAG_SetRangeList(int mode, int kind, const std::vector<std::pair<AddressValue, AddressValue>>& ranges) {
  if (!(EMU_ModeFlags() & 0x40) || kind != 512) return -1;
  const std::uint8_t mask = (mode & 1) ? 2 : 1;
  for (const auto& [first, last] : ranges) {
    AddressValue s = first;
    AddressValue e = last;
    EMU_ResolveProgramAccess(&s);
    EMU_ResolveProgramAccess(&e);
    FLAG_SetRange(0, mask, s, e, 0);
  }
  return 0;
}

int FLAG_WriteMapped(int kind, std::uint8_t mask, std::uint8_t value) {
  const AccessWord access = (EMU_ModeFlags() & 0x40) && g_flag.unavailable ? 0x40000000u : 0;
  std::uint64_t at = 0;
  int result = 0;
  while (at <= 0xFFFFFFFFull) {
    AddressValue a{static_cast<std::uint32_t>(at), access};
    std::uint32_t count = 0;
    const MapAttributes attributes = MAP_GetAttributes(&a, &count, nullptr);
    // A count of 0 would stop the walk on the spot, so it moves on by one address.
    if (count == 0) count = 1;
    if (attributes != 0) {
      // A mapped range is written in pieces of at most 0x10000 and count is cut to match, so the
      // next turn continues inside it: 0x28000 bytes take 0x10000, 0x10000 and 0x8000.
      const std::uint32_t n = std::min<std::uint32_t>(count, 0x10000);
      result = FLAG_SetRange(kind, mask, a, AddressValue{a.offset + n - 1, access}, value);
      count = n;
    }
    at += count;
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      break;
    }
  }
  return result;
}

// Returns 1 when all bytes are read, also for a count of 0. Otherwise it returns the first failing
// status, and out holds only the pieces read before it.
int FLAG_ReadRange(const AddressValue& start, std::uint32_t count, std::uint8_t* out) {
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t n = std::min(count - done, kFlagPiece);
    const AddressValue at{start.offset + done, start.access};
    const int status = EMU_ReadOverlayMemory(out + done, &at, n);
    if (status != 1) return status;
    done += n;
  }
  return 1;
}

// ---- STOre ------------------------------------------------------------------------------------------------

namespace {

// Map attributes under which the FLAG read asks the hardware; elsewhere it
// answers "no marks" without a message, so the walk steps over such ranges
// at once.
constexpr MapAttributes kFlagServed = kMapReadFlag | kMapWriteFlag;

void StoreFlagRun(std::uint64_t first, std::uint64_t last, std::uint32_t mark) {
  // Runs without a read or write mark need no line, because the stored script begins with a reset.
  if (!(mark & 0x300)) return;
  char range[1024];
  const int n = EMU_FormatSelectionText(range, AddressValue{static_cast<std::uint32_t>(first), 0},
                                        AddressValue{static_cast<std::uint32_t>(last), 0}, true);
  // A negative length from the formatter becomes an empty text instead of a huge size. Marks of
  // 0x300 end the line in "/FLAG READ WRITE", which ChosenMask turns back into mask 3 on replay.
  std::string line = "F.S " + std::string(range, static_cast<std::size_t>(std::max(n, 0))) + " /FLAG";
  if (mark & 0x100) line += " READ";
  if (mark & 0x200) line += " WRITE";
  COM_StoreLine(line.c_str());
}

}  // namespace

int FLAG_StoreSetup(std::uintptr_t) {
  if (!FLAG_Available()) return 1;
  COM_StoreLine("FLAG.RESET");
  const MarksColumn* column = DATA_FlagMarks();
  std::vector<std::uint32_t> marks(kFlagPiece);
  bool open = false;
  std::uint64_t runStart = 0;
  std::uint32_t runMark = 0;
  // Extends the open run while the mark stays the same and otherwise stores it up to at - 1. Marks
  // of 0x100 from 0x10 to 0x1F are stored when address 0x20 arrives with 0.
  const auto take = [&](std::uint64_t at, std::uint32_t mark) {
    // Only this byte is compared, so differences in other bits do not split a run.
    mark &= 0xFF00;
    if (open && mark == runMark) return;
    if (open) StoreFlagRun(runStart, at - 1, runMark);
    open = true;
    runStart = at;
    runMark = mark;
  };
  std::uint64_t at = 0;
  while (at <= 0xFFFFFFFFull) {
    const AddressValue a{static_cast<std::uint32_t>(at), 0};
    std::uint32_t span = 0;
    if (!MMU_TranslationOn()) {
      std::uint32_t mapped = 0;
      const MapAttributes attributes = MAP_GetAttributes(&a, &mapped, nullptr);
      // Skips a range that can hold no marks in one step; take then closes a run that ends before
      // it. An unknown length counts as one address, so the walk moves on.
      if (!(attributes & kFlagServed)) span = mapped ? mapped : 1;
    }
    if (span != 0) {
      take(at, 0);
      at += span;
    } else {
      // The first piece runs up to the next multiple of kFlagPiece and later ones are whole, cut
      // at the top of the address space. The mask needs kFlagPiece to be a power of two.
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFlagPiece - (at & (kFlagPiece - 1)),
                                                                        0x100000000ull - at));
      if (!column->fetch(a, n, marks.data(), -1)) EMU_RaiseLastError();
      for (std::uint32_t i = 0; i < n; ++i) take(at + i, marks[i]);
      at += n;
    }
    if (at <= 0xFFFFFFFFull && WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      // Drops the open run, which the line after the loop would otherwise store as reaching the
      // top of the address space.
      open = false;
      break;
    }
  }
  // A run is closed by the next change of mark, so the last one has to be closed here.
  if (open) StoreFlagRun(runStart, 0xFFFFFFFFull, runMark);
  COM_StoreNewline();
  return 1;
}

// ---- FLAG commands ----------------------------------------------------------------------------------------

namespace {

struct FlagRange {
  AddressValue start;
  AddressValue end;
};

// Reads the parser's current result, so it must run right after CBF_GetAddressArgument and before
// options are parsed. A range result holds pairs of start and end; a single address becomes a
// range of one byte.
std::vector<FlagRange> AddressRanges() {
  std::vector<FlagRange> out;
  const ParserResult& r = PAR_Result();
  if (r.type == kParAddressRange) {
    for (int k = 0; k + 1 < r.Count(); k += 2) out.push_back({EMU_ResultAddress(k), EMU_ResultAddress(k + 1)});
  } else if (r.type == kParAddress) {
    const AddressValue a = EMU_ResultAddress();
    out.push_back({a, a});
  }
  for (FlagRange& f : out) {
    EMU_ResolveProgramAccess(&f.start);
    EMU_ResolveProgramAccess(&f.end);
  }
  return out;
}

// Carries the option from its handler to CmdLoad, which clears it before parsing so that an
// earlier LOAD has no effect.
bool g_accumulate = false;

int SetAccumulate(std::uintptr_t) {
  g_accumulate = true;
  return 1;
}

CommandEntry g_flagOptions[] = {
    {kCmdOption, "F", "FLAG", "  Flag   ", 0, &DATA_FlagOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_loadOptions[] = {
    {kCmdOption, "A", "ACCUMULATE", "Accumulate", 0, &SetAccumulate, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The mask of the /Flag choice: 1 READ, 2 WRITE, 3 both (the form the
// STOre lines use), else all bits.
std::uint8_t ChosenMask() {
  const std::uint32_t m = DATA_PendingMarkMask();
  const std::uint8_t mask = static_cast<std::uint8_t>(((m & 0x100) ? 1 : 0) | ((m & 0x200) ? 2 : 0));
  // Without a READ or WRITE choice the mask covers all bits, so a plain delete clears every mark
  // and a plain set sets them all.
  return mask ? mask : 0xFF;
}

// The table row passes 1 for SET and 0 for DELETE. DELETE without a range clears all mapped
// memory, while SET without a range does nothing.
int CmdSetOrDelete(std::uintptr_t value) {
  DATA_ResetPendingMarks();
  const int kind = CBF_GetAddressArgument(0x10B300);
  const std::vector<FlagRange> ranges = kind == static_cast<int>(kAdrEmpty) ? std::vector<FlagRange>{} : AddressRanges();
  CBF_Options(g_flagOptions);
  CBF_EndOfArgs();
  // Must be read before the pending marks are reset in the next line. The reset at the top of the
  // function keeps choices of an earlier command out.
  const std::uint8_t mask = ChosenMask();
  DATA_ResetPendingMarks();
  const bool set = value == 1;
  if (ranges.empty()) {
    if (!set) FLAG_WriteMapped(0, mask, 0);
    return 1;
  }
  for (const FlagRange& r : ranges) FLAG_SetRange(0, mask, r.start, r.end, set ? mask : 0);
  return 1;
}

int CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  FLAG_WriteMapped(0, 0xFF, 0);
  return 1;
}

// Raises the file layer's error of a failed open, read or write.
[[noreturn]] void FileFailed(BufferedFile* file, const char* path, std::uint32_t code) {
  // Closed first, because the calls below do not come back. The file is null when the open itself
  // failed.
  if (file) FILE_Close(file);
  FILE_ReportError(code, kFileErrorMask, path);
  // A code that the file layer does not raise still abandons the command.
  WIN_Error(FILE_LastErrorKey());
}

int CmdSave(std::uintptr_t) {
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 0);
  const int kind = CBF_GetAddressArgument(0x10B300);
  const std::vector<FlagRange> ranges = kind == static_cast<int>(kAdrEmpty) ? std::vector<FlagRange>{} : AddressRanges();
  CBF_EndOfArgs();
  // Comes after all arguments are parsed, so a syntax error leaves an existing file alone, and
  // before the open, which empties it.
  COM_BackupFile(path);
  BufferedFile* f = FILE_Open(path, kFileWrite | kFileCreate | kFileStartEmpty | kFileErrorMask);
  if (!f) FileFailed(nullptr, path, FILE_LastErrorCode() ? FILE_LastErrorCode() : kFileErrAccess);
  std::uint8_t magic[kFlagFileMagicSize];
  // The first block holds the magic text padded with blanks up to byte 29, then 0x1A and 0. For
  // each range a header follows with offset, access, byte count and kind (0), then the flag bytes.
  std::memset(magic, ' ', 30);
  std::memcpy(magic, kFlagFileMagic, sizeof kFlagFileMagic - 1);
  magic[30] = 0x1A;
  magic[31] = 0x00;
  if (FILE_Write(f, magic, sizeof magic) != static_cast<long>(sizeof magic)) FileFailed(f, path, kFileErrPhysical);
  std::vector<std::uint8_t> bytes(kFlagPiece);
  for (const FlagRange& r : ranges) {
    const std::uint64_t n = static_cast<std::uint64_t>(r.end.offset) - r.start.offset + 1;
    std::uint8_t header[kFlagRecordHeader] = {};
    StoreU32LE(header, r.start.offset);
    StoreU32LE(header + 4, r.start.access);
    StoreU32LE(header + 8, static_cast<std::uint32_t>(n));
    StoreU32LE(header + 12, 0);
    if (FILE_Write(f, header, sizeof header) != static_cast<long>(sizeof header)) FileFailed(f, path, kFileErrPhysical);
    for (std::uint64_t done = 0; done < n;) {
      const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(n - done, kFlagPiece));
      const AddressValue at{static_cast<std::uint32_t>(r.start.offset + done), r.start.access};
      if (FLAG_ReadRange(at, piece, bytes.data()) != 1) {
        FILE_Close(f);
        EMU_RaiseLastError();
        return 0;
      }
      if (FILE_Write(f, bytes.data(), piece) != static_cast<long>(piece)) FileFailed(f, path, kFileErrPhysical);
      done += piece;
      if (done < n && WIN_CheckBreak()) {
        // The record is now shorter than its header says, so CmdLoad refuses it with an
        // end-of-file error.
        FILE_Close(f);
        WIN_ErrInterrupted();
        return 1;
      }
    }
  }
  FILE_Close(f);
  return 1;
}

int CmdLoad(std::uintptr_t) {
  g_accumulate = false;
  char path[kPathBuffer] = {};
  CBF_FileArg(path, 0);
  CBF_Options(g_loadOptions);
  CBF_EndOfArgs();
  const bool accumulate = g_accumulate;
  BufferedFile* f = FILE_Open(path, kFileRead | kFileErrorMask);
  if (!f) FileFailed(nullptr, path, FILE_LastErrorCode() ? FILE_LastErrorCode() : kFileErrAccess);
  std::uint8_t magic[kFlagFileMagicSize] = {};
  const long got = FILE_Read(f, magic, sizeof magic);
  // Only the magic text is compared, not the padding or the two bytes that end the block.
  if (got != static_cast<long>(sizeof magic) ||
      std::memcmp(magic, kFlagFileMagic, sizeof kFlagFileMagic - 1) != 0) {
    FILE_Close(f);
    WIN_Error("#ana_invmagic");
  }
  const auto fileSize = static_cast<long>(FILE_GetLength64(f));
  long position = static_cast<long>(sizeof magic);
  std::vector<std::uint8_t> bytes(kFlagPiece);
  std::vector<std::uint8_t> present(kFlagPiece);
  for (;;) {
    std::uint8_t header[kFlagRecordHeader];
    // A missing or partial header ends the file normally.
    if (FILE_Read(f, header, sizeof header) < static_cast<long>(sizeof header)) break;
    position += static_cast<long>(sizeof header);
    const AddressValue start{LoadU32LE(header), LoadU32LE(header + 4)};
    const std::uint32_t n = LoadU32LE(header + 8);
    const int kind = static_cast<int>(LoadU32LE(header + 12));
    // The header is outside input: the record must fit the address space
    // and the rest of the file.
    if (n == 0 || static_cast<std::uint64_t>(start.offset) + n - 1 > 0xFFFFFFFFull ||
        (fileSize >= 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(fileSize - position))) {
      // Records before this one have already been written to flag memory and stay there.
      FileFailed(f, path, kFileErrEof);
    }
    for (std::uint32_t done = 0; done < n;) {
      const std::uint32_t piece = std::min(n - done, kFlagPiece);
      if (FILE_Read(f, bytes.data(), piece) != static_cast<long>(piece)) {
        FileFailed(f, path, kFileErrEof);
      }
      position += static_cast<long>(piece);
      const AddressValue at{start.offset + done, start.access};
      // The marks already present are merged before the write, since the write below covers all
      // bits: 0x01 from the file and 0x02 in memory give 0x03.
      if (accumulate && FLAG_ReadRange(at, piece, present.data()) == 1)
        for (std::uint32_t i = 0; i < piece; ++i) bytes[i] |= present[i];
      // Runs of equal bytes go out with one message each.
      for (std::uint32_t i = 0; i < piece;) {
        std::uint32_t j = i + 1;
        while (j < piece && bytes[j] == bytes[i]) ++j;
        // The end is inclusive, hence j - 1. The bytes 00 00 01 01 01 00 go out as three writes,
        // for offsets 0-1, 2-4 and 5.
        FLAG_WriteRange(kind, 0xFF, AddressValue{at.offset + i, at.access}, AddressValue{at.offset + j - 1, at.access},
                        bytes[i]);
        i = j;
      }
      done += piece;
    }
  }
  FILE_Close(f);
  return 1;
}

// ---- List windows ---------------------------------------------------------------------------------------

int RunToolbarCommand(const char* command) { return WIN_ExecWindowCommand(command); }
// Goto: the symbol list, whose double click lists the chosen symbol.
int ToolGoto(std::uintptr_t) { return RunToolbarCommand("sYmbol.List.Static"); }
int ToolRaw(std::uintptr_t) { return RunToolbarCommand("FLAG.List"); }
int ToolModules(std::uintptr_t) { return RunToolbarCommand("FLAG.ListModule"); }
int ToolFunctions(std::uintptr_t) { return RunToolbarCommand("FLAG.ListFunc"); }
int ToolLines(std::uintptr_t) { return RunToolbarCommand("FLAG.ListLine"); }
int ToolVariables(std::uintptr_t) { return RunToolbarCommand("FLAG.ListVar"); }
int ToolStore(std::uintptr_t) { return RunToolbarCommand("STORE * FLAG"); }
// The buttons pass command text, so they depend on the names in FLAG_CommandTable; "F.I" ends in
// CmdInit, which clears all mapped memory.
int ToolInit(std::uintptr_t) { return RunToolbarCommand("F.I"); }

CommandEntry g_flagToolbar[] = {
    {kCmdCommand, "GOTO", nullptr, "[:jumpto]Goto...", 0, &ToolGoto, nullptr},
    {kCmdCommand, "RAW", nullptr, "[:flag]Raw", 0, &ToolRaw, nullptr},
    {kCmdCommand, "MODULES", nullptr, "[:flag]Modules", 0, &ToolModules, nullptr},
    {kCmdCommand, "FUNCTIONS", nullptr, "[:flag]Functions", 0, &ToolFunctions, nullptr},
    {kCmdCommand, "LINES", nullptr, "[:flag]Lines", 0, &ToolLines, nullptr},
    {kCmdCommand, "VARIABLES", nullptr, "[:flag]Variables", 0, &ToolVariables, nullptr},
    {kCmdCommand, "STORE", nullptr, "[:save]Store...", 0, &ToolStore, nullptr},
    {kCmdCommand, "INIT", nullptr, "[:init]Init", 0, &ToolInit, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

constexpr int kFlagWindowKind = 25;

// The range windows, registered by their owner above this folder.
FlagRangeWindows g_rangeWindows;

// FLAG.List: the range window over the FLAG marks.
int CmdList(std::uintptr_t) {
  // Until windows are registered the command does nothing and still returns 1. The option table is
  // the one SET and DELETE use.
  if (g_rangeWindows.open)
    g_rangeWindows.open(DATA_FlagMarks(), g_flagOptions, g_flagToolbar, kFlagWindowKind, nullptr, 0);
  return 1;
}

// FLAG.ListModule, ListFunc, ListLine, ListVar: the range list window of
// the symbol items of the row's kind.
int CmdListItems(std::uintptr_t kind) {
  if (g_rangeWindows.openList)
    g_rangeWindows.openList(static_cast<int>(kind), DATA_FlagMarks(), g_flagOptions, g_flagToolbar, kFlagWindowKind);
  return 1;
}

}  // namespace

void FLAG_RegisterRangeWindows(const FlagRangeWindows& windows) { g_rangeWindows = windows; }

// The value column is the handler's argument: the item kind for CmdListItems, and 1 or 0 for
// CmdSetOrDelete. The names are used elsewhere as text, "F.S" and "FLAG.RESET" in stored scripts
// and others on the toolbar, so renaming a row breaks those. The empty last row ends the table.
CommandEntry FLAG_CommandTable[] = {
    {kCmdCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:f.l"},
    {kCmdCommand, "LM", "LISTMODULE", "ListModul", 0, &CmdListItems, "emu:f.lm"},
    {kCmdCommand, "LF", "LISTFUNC", "ListFunc ", 1, &CmdListItems, "emu:f.lf"},
    {kCmdCommand, "LL", "LISTLINE", "ListLine ", 4, &CmdListItems, "emu:f.ll"},
    {kCmdCommand, "LV", "LISTVAR", " ListVar ", 2, &CmdListItems, "emu:f.lv"},
    {kCmdCommand, "S", "SET", "   Set   ", 1, &CmdSetOrDelete, "emu:f.s"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &CmdSetOrDelete, "emu:f.d"},
    {kCmdCommand, "I", "INIT", "  Init   ", 0, &CmdInit, "emu:f.i"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdInit, "emu:f.res"},
    {kCmdCommand, "SAVE", nullptr, "  SAVE   ", 0, &CmdSave, "emu:f.save"},
    {kCmdCommand, "LOAD", nullptr, "  LOAD   ", 0, &CmdLoad, "emu:f.load"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
