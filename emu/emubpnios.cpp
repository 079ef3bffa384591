// The NIOS II side of the breakpoints (see emu/emubpnios.h).
#include "emu/emubpnios.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "cpu/dis.h"
#include "cpu/niossim.h"
#include "emu/emumem.h"
#include "core/host/state.h"
#include "emu/emuhooks.h"
#include "emu/emusymhooks.h"
#include "drivers/drvgdb.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"

namespace {

// State shared by the planning hooks, the attach step and the simulator's hit test. The field sent
// decides whether an empty plan still costs a message, and dataHit and triggerOffset carry a
// simulator hit to whoever asks afterwards.
struct NiosBpState {
  int sent = 0;  // comparators sent last time (-1 unknown: set at attach)
  bool convert = false;
  int softwareRequests = 0;
  int simulatorCount = 0;
  std::uint32_t simulatorGeneration = 0;
  AddressValue triggerOffset;
  int lastSimulatorComparator = 0;
  std::uint32_t dataHit = 0;  // the kind (read, write) of the access a comparator stopped at
  std::array<std::uint32_t, 2> mmuSizes{};  // MMU page sizes of the debug configuration
};
NiosBpState g_nbp;
void NiosBpReset() { g_nbp = NiosBpState{}; }
KvnResetRegistration g_nbpReset(NiosBpReset);

// Holds one outstanding copy: saved, savedAddress, copyEnd and continueAt describe the latest one
// and are overwritten by the next, so EMU_UndoFlashCopy has to run between two copies. The fields
// offset and origins go on across copies.
struct FlashCopyState {
  std::uint32_t offset = 0;           // of the next copy in the work area
  std::uint8_t saved[16] = {};        // the work area's bytes before the copy
  std::uint32_t savedAddress = 0;
  bool copied = false;
  std::uint32_t copyEnd = 0;
  std::uint32_t continueAt = 0;
  std::vector<std::uint32_t> origins;  // per byte offset of the area: the PC the copy came from
};
FlashCopyState g_flashCopy;
void FlashCopyReset() { g_flashCopy = FlashCopyState{}; }
KvnResetRegistration g_flashCopyReset(FlashCopyReset);

// Image of the whole comparator block before it is sent. Entries left at zero go out as zero, so a
// block also clears comparators that an earlier plan had set.
struct Comparators {
  std::array<std::uint32_t, 16> iAddress{};
  std::array<std::uint32_t, 16> dAddress{};
  std::array<std::uint32_t, 16> dValue{};
  std::array<std::uint32_t, 16> iControl{};
  std::array<std::uint32_t, 16> dControl{};
  std::array<bool, 16> iUsed{};
  std::array<bool, 16> dUsed{};
};

constexpr std::uint32_t kHasActions =
    kBpOptTraceTrigger | kBpOptTraceOff | kBpOptTraceOn | kBpOptTraceEnable | kBpOptWatch | kBpOptBusCount |
    kBpOptBusTrigger;

// The end address is inclusive: 0x1000 to 0x1003 covers four bytes, and equal addresses mean a
// single one.
bool IsDataRange(const BreakpointEntry& e) { return e.end.offset != e.start.offset; }

// The value and don't-care mask of an entry's data condition; false when
// the condition cannot be converted.
int ValueMask(const BreakpointEntry& e, std::uint32_t* value, std::uint32_t* mask) {
  *value = 0;
  *mask = 0;
  // An entry without a data condition succeeds with mask 0. Callers must compare the result with
  // 1, because the failure value -8 is nonzero too.
  if (!(e.options & kBpOptData) || e.dataIndex < 0) return 1;
  std::uint64_t v = 0;
  std::uint32_t lanes = 0;
  int r = 2;
  // Result 2 means the condition was widened in place and has to be converted again. Four tries
  // are allowed; a condition that still gives 2 after them counts as not convertible.
  for (int i = 0; i < 4 && r == 2; ++i) r = EMU_OnchipValueMask(e.dataIndex, false, 1, 32, e.start.offset, &v, &lanes);
  if (r != 1) return -8;
  *value = static_cast<std::uint32_t>(v);
  *mask = lanes;
  return 1;
}

int SendBlock(const Comparators& c, int used) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(66);
  m->SetSub(0);
  m->SetWord(16, 0);
  m->SetWord(20, 0);
  m->SetWord(24, kNiosComparatorBlock);
  m->SetWord(28, 4);
  std::uint8_t* p = m->Payload();
  const std::array<std::uint32_t, 16>* groups[] = {&c.iAddress, &c.dAddress, &c.dValue, &c.iControl, &c.dControl};
  // Group g starts at byte 64 * g, so data control 2 lies at 4 * 64 + 2 * 4 = 264, and five groups
  // fill the 320 bytes of the block.
  for (int g = 0; g < 5; ++g)
    for (int w = 0; w < 16; ++w) StoreU32LE(p + 64 * g + 4 * w, (*groups[g])[static_cast<std::size_t>(w)]);
  EMU_ExecuteMessage(m, EMU_LengthWord(464, 0), 0);
  const int status = EMU_CompleteMessage(m);
  if (status != 1) EMU_RaiseLastError();
  g_nbp.sent = used;
  return 1;
}

}  // namespace

// ---- Debug configuration -------------------------------------------------------------------------

int EMU_InstructionComparatorCount() {
  // Byte 3 of the word is the count, capped at 8: 0x04020000 gives 4 instruction and 2 data
  // comparators. The cap keeps the planner's indexes inside its arrays of 16.
  return std::min<int>(kNiosMaxComparators, (EMU_RegisterContext(kRegCurrent)[67] >> 24) & 0xFF);
}
int EMU_DataComparatorCount() {
  return std::min<int>(kNiosMaxComparators, (EMU_RegisterContext(kRegCurrent)[67] >> 16) & 0xFF);
}

int EMU_ReadDebugConfiguration() {
  // With a GDB back-end no message is sent and the register context stays as it is; only the page
  // sizes are cleared.
  if (EMU_ModeFlags() & kEmuModeGdb) {
    g_nbp.mmuSizes = {0, 0};
    return 1;
  }
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(65);
  m->SetSub(3);
  m->SetWord(16, 0);
  m->SetWord(20, 0);
  m->SetWord(24, 4);
  m->SetWord(28, 4);
  EMU_ExecuteMessage(m, EMU_LengthWord(32, 0), 0);
  const int status = EMU_CompleteMessage(m);
  if (status != 1) return status - 1;
  std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
  for (int i = 0; i < 8; ++i) context[kRegWordConfig + i] = m->Word(kEmuPayload + 4u * static_cast<unsigned>(i));
  // Word 70 describes the MMU: with bit 31 the two page sizes as powers of two.
  const std::uint32_t mmu = context[kRegWordConfig + 5];
  // The exponents sit in bits 0-3 and 8-11: 0x80000E0C gives 1 << 12 = 4096 and 1 << 14 = 16384.
  g_nbp.mmuSizes[0] = (mmu & 0x80000000u) ? 1u << (mmu & 0xF) : 0;
  g_nbp.mmuSizes[1] = (mmu & 0x80000000u) ? 1u << ((mmu >> 8) & 0xF) : 0;
  return 1;
}

std::uint32_t EMU_MmuSizeValue(int which) { return which == 0 || which == 1 ? g_nbp.mmuSizes[which] : 0; }

void EMU_AttachProcessorLayer() {
  EMU_ForgetFlashCopies();
  EMU_ForceComparatorUpdate();
  // A back-end that cannot tell its configuration leaves the comparator
  // counts at 0; on-chip planning then reports that no comparator is free.
  EMU_ReadDebugConfiguration();
}

// Since -1 is not 0, the next apply or take-out sends the block even when it is empty, which
// clears comparators the target may still hold from before the attach.
void EMU_ForceComparatorUpdate() { g_nbp.sent = -1; }
int EMU_ComparatorsSent() { return g_nbp.sent; }
bool EMU_OnchipConvert() { return g_nbp.convert; }
void EMU_SetOnchipConvert(bool on) { g_nbp.convert = on; }
int EMU_SoftwareRequestCount() { return g_nbp.softwareRequests; }
AddressValue EMU_TriggerOffset() { return g_nbp.triggerOffset; }

// Reading consumes the kind, so a second call returns 0 until another data access hits. The
// address is written only with a hit and stays available through EMU_TriggerOffset.
std::uint32_t EMU_TakeSimulatorDataHit(AddressValue* address) {
  const std::uint32_t hit = g_nbp.dataHit;
  g_nbp.dataHit = 0;
  if (hit && address) *address = g_nbp.triggerOffset;
  return hit;
}

std::uint32_t EMU_BreakCodeValue(const BreakpointEntry& e) {
  const std::uint8_t* b = e.breakCode;
  return EMU_IsLittleEndian() ? LoadU32LE(b) : LoadU32BE(b);
}

int EMU_LoadBreakpointCode(BreakpointEntry& e) {
  e.codeLength = 4;
  std::memset(e.breakCode, 0, sizeof e.breakCode);
  // The bytes are 3A A0 3D 00 on a little-endian target and 00 3D A0 3A on a big-endian one;
  // EMU_BreakCodeValue reads them back in the same order.
  if (EMU_IsLittleEndian()) StoreU32LE(e.breakCode, kNiosBreakInstruction);
  else StoreU32BE(e.breakCode, kNiosBreakInstruction);
  return 1;
}

// ---- On-chip comparators of the debug module --------------------------------------------------------

int EMU_PlanOnchipComparators(BreakpointTable&, int phase, int* mode) {
  // Phase 2 sends an empty block, phase 0 only allots comparators and phase 1 also sends them.
  // Results are 1 for done, 2 after an entry was narrowed, and negative when a comparator is
  // lacking or an entry cannot be expressed. The work is done on the grouped on-chip plan, not on
  // the list passed in.
  const int nI = EMU_InstructionComparatorCount();
  const int nD = EMU_DataComparatorCount();
  Comparators c;
  if (phase == 2) {
    if (g_nbp.sent != 0) return SendBlock(c, 0);
    return 1;
  }
  BreakpointTable& plan = EMU_GroupOnchipByType(kBpRead | kBpWrite);
  // Data comparators needed.
  int needed = 0;
  // Each data entry takes one comparator, and a second one for a range end or a value mask. A
  // range 0x1000-0x1003 and a plain write at 0x2000 need three. A condition that cannot be
  // converted is counted once here and refused with -8 during allotment.
  for (const std::uint32_t slot : plan.sorted) {
    const BreakpointEntry& e = plan.entries[slot];
    if (!(e.types & (kBpRead | kBpWrite))) continue;
    ++needed;
    std::uint32_t value = 0;
    std::uint32_t mask = 0;
    if (IsDataRange(e)) ++needed;
    else if (ValueMask(e, &value, &mask) == 1 && mask != 0) ++needed;
  }
  if (needed > nD) {
    for (const std::uint32_t slot : plan.sorted) {
      BreakpointEntry& e = plan.entries[slot];
      if (!(e.types & (kBpRead | kBpWrite)) || !IsDataRange(e)) continue;
      if (!EMU_OnchipConvert()) return -7;
      const std::uint32_t length = e.end.offset - e.start.offset;
      // Only an aligned word or halfword may shrink to its start: 0x1000-0x1003 becomes 0x1000,
      // while 0x1001-0x1002 ends in -7. One entry is narrowed per call, and the return of 2 comes
      // before any comparator is allotted, so the count has to be made afresh.
      const bool word = length == 3 && (e.start.offset & 3) == 0;
      const bool half = length == 1 && (e.start.offset & 1) == 0;
      if (!word && !half) return -7;
      e.end = e.start;
      e.range = 0;
      return 2;
    }
  }
  bool traceNeeded = false;
  bool atPc = false;
  const std::uint32_t pc = EMU_RegisterImage().regs[kRegWordPc];
  int used = 0;
  for (const std::uint32_t slot : plan.sorted) {
    BreakpointEntry& e = plan.entries[slot];
    const bool actions = (e.options & kHasActions) != 0;
    if (e.types & kBpProgram) {
      int i = 0;
      while (i < nI && c.iUsed[static_cast<std::size_t>(i)]) ++i;
      if (i >= nI) return -2;
      if (IsDataRange(e)) return -7;
      if (e.options & kBpOptData) return -3;
      if (e.options & kBpOptTraceEnable) return -5;
      // Without actions the entry gets 0x8000000 as well, giving 0x8300000. With kBpOptTraceOn
      // alone that bit stays out and the control word is 0x40300000.
      std::uint32_t control = 0x300000;
      if (e.options & kBpOptTraceTrigger) control |= actions ? 0x10000000u : 0x18000000u;
      else if (!actions) control |= 0x8000000u;
      if (e.options & kBpOptTraceOn) {
        control |= 0x40000000u;
        traceNeeded = true;
      }
      if (e.options & kBpOptTraceOff) control |= 0x20000000u;
      const auto u = static_cast<std::size_t>(i);
      c.iUsed[u] = true;
      c.iAddress[u] = e.start.offset;
      c.iControl[u] = control;
      // Instruction comparators are numbered from 17 and data comparators from 1. With at most 8
      // of each, the ranges 17-24 and 1-8 never meet, so the number alone tells the group.
      e.comparator = static_cast<std::uint8_t>(i + 17);
      e.comparatorCode = static_cast<std::uint32_t>(i + 17);
      if (e.start.offset == pc) atPc = true;
      ++used;
      continue;
    }
    std::uint32_t control = 0;
    // The low 16 type bits are kept in the selector, so a data entry that carries another kind
    // besides read and write matches no case and is refused.
    switch (e.types & (kBpRead | kBpWrite | 0xFFFFu)) {
      case kBpRead: control = 0x3300000u; break;
      case kBpWrite: control = 0x2B00000u; break;
      case kBpRead | kBpWrite: control = 0x3B00000u; break;
      default: return -5;
    }
    std::uint32_t value = 0;
    std::uint32_t mask = 0;
    if (e.options & kBpOptData) {
      control |= 0x4000000u;
      if (ValueMask(e, &value, &mask) != 1) return -8;
    }
    // The second comparator holds the range end and the value mask. A condition on an exact value
    // has mask 0 and fits into one comparator.
    const bool pair = IsDataRange(e) || mask != 0;
    int i = -1;
    if (pair) {
      // A pair starts at an even index. If a single entry already holds 0, the pair goes to 2 and
      // 3, and 1 stays free for a later single entry.
      for (int k = 0; k + 1 < nD; k += 2) {
        if (!c.dUsed[static_cast<std::size_t>(k)] && !c.dUsed[static_cast<std::size_t>(k + 1)]) {
          i = k;
          break;
        }
      }
    } else {
      for (int k = 0; k < nD; ++k) {
        if (!c.dUsed[static_cast<std::size_t>(k)]) {
          i = k;
          break;
        }
      }
    }
    if (i < 0) return -2;
    if (!actions) control |= 0x8000000u;
    if (e.options & kBpOptTraceTrigger) control |= 0x10000000u;
    if (e.options & kBpOptTraceOn) {
      control |= 0x40000000u;
      traceNeeded = true;
    }
    if (e.options & kBpOptTraceOff) control |= 0x20000000u;
    if (e.options & kBpOptTraceEnable) {
      control |= 0x80000000u;
      traceNeeded = true;
    }
    const auto u = static_cast<std::size_t>(i);
    if (pair) {
      c.dUsed[u + 1] = true;
      c.dControl[u + 1] = 0;
      c.dAddress[u + 1] = e.end.offset;
      // The mask marks bits to ignore and the comparator gets its inverse: 0x000000FF becomes
      // 0xFFFFFF00. A range without a condition gets all ones.
      c.dValue[u + 1] = ~mask;
      control |= 0x400000u;
      ++used;
    }
    c.dUsed[u] = true;
    c.dControl[u] = control;
    c.dAddress[u] = e.start.offset;
    c.dValue[u] = value;
    e.comparator = static_cast<std::uint8_t>(i + 1);
    e.comparatorCode = static_cast<std::uint32_t>(i + 1);
    ++used;
  }
  (void)traceNeeded;
  // Write the assignment back to the planner's entries of the same range.
  if (phase == 0) return 1;
  // A comparator at the current PC would stop the program where it starts, so that instruction is
  // stepped over before the new block is sent. Setting the mode to 1 records the step and prevents
  // a second one.
  if (atPc && mode && *mode == 0) {
    EMU_StepOffBreakpoint();
    *mode = 1;
  }
  // Nothing to set and nothing set before needs no message. If comparators were sent earlier, the
  // empty block must still go out to remove them.
  if (used == 0 && g_nbp.sent == 0) return 1;
  return SendBlock(c, used);
}

// ---- Back-ends that set software breakpoints themselves -------------------------------------------------

int EMU_PlanSoftwareOnly(BreakpointTable& list, int phase, int* mode) {
  std::vector<GdbBreakpointRequest> requests;
  if (phase != 2) {
    for (const std::uint32_t slot : list.sorted) {
      const BreakpointEntry& e = list.entries[slot];
      if (!(e.state & kBpStateSoft)) continue;
      // Only single program addresses can be requested. A refusal returns before the list is
      // handed over, so the request count keeps its former value.
      if ((e.types & ~kBpProgramKinds & 0xFFFFu) || e.range) return -1;
      GdbBreakpointRequest r;
      r.address = e.start.offset;
      r.length = 4;
      // Two entries at one address need one breakpoint in the target.
      if (std::any_of(requests.begin(), requests.end(), [&](const auto& x) { return x.address == r.address; }))
        continue;
      requests.push_back(r);
      // Duplicates were skipped above, so the limit applies to distinct addresses: the 257th is
      // refused.
      if (requests.size() > 256) return -1;
    }
    if (phase == 1 && mode && *mode == 0) {
      const std::uint32_t pc = EMU_RegisterImage().regs[kRegWordPc];
      if (std::any_of(requests.begin(), requests.end(), [&](const auto& x) { return x.address == pc; })) {
        EMU_StepOffBreakpoint();
        *mode = 1;
      }
    }
  }
  // In phase 2 the list is still empty here, so this same path takes the breakpoints out.
  g_nbp.softwareRequests = static_cast<int>(requests.size());
  GDBRSP_SetBreakpointList(requests);
  return 1;
}

// ---- Comparators of the built-in simulator ----------------------------------------------------------------

int EMU_PlanSimulatorComparators(BreakpointTable& list, int phase, int*) {
  if (phase == 2) {
    g_nbp.simulatorCount = 0;
    return 1;
  }
  int n = 0;
  for (const std::uint32_t slot : list.sorted) {
    BreakpointEntry& e = list.entries[slot];
    if (!(e.types & (kBpProgram | kBpRead | kBpWrite))) return -1;
    ++n;
    e.comparator = static_cast<std::uint8_t>(n);
    e.comparatorCode = static_cast<std::uint32_t>(n);
  }
  if (n > 10) return -2;
  // This has to precede the update of simulatorCount: the old count shows that an apply without
  // entries still changes something, namely removes the former ones.
  if (phase == 1 && (n != 0 || g_nbp.simulatorCount != 0)) g_nbp.simulatorGeneration = EMU_PlanningGeneration();
  g_nbp.simulatorCount = n;
  return 1;
}

int EMU_SimulatorBreakpointHit(std::uint32_t address, std::uint64_t value, std::uint32_t length,
                               std::uint32_t typeMask) {
  const BreakpointTable& plan = EMU_OnchipPlan();
  const std::uint32_t last = address;
  // The address names the last byte of the access: 0x1003 with length 4 covers 0x1000 to 0x1003.
  // Length 0 is taken as one byte.
  const std::uint32_t first = length ? address - length + 1 : address;
  for (const std::uint32_t slot : plan.sorted) {
    const BreakpointEntry& e = plan.entries[slot];
    if (!(e.types & typeMask)) continue;
    if (e.start.offset > last || e.end.offset < first) continue;
    bool hit = true;
    if ((e.options & kBpOptData) && e.dataIndex >= 0 && static_cast<std::size_t>(e.dataIndex) < plan.conditions.size()) {
      hit = false;
      for (const BreakpointDataTerm& t : plan.conditions[static_cast<std::size_t>(e.dataIndex)].terms) {
        // One matching term is enough. A nonzero kind is an inclusive range from a to b; otherwise
        // b holds the bits to ignore, so a = 0x1200 with b = 0xFF accepts 0x12AB.
        if (t.kind != 0 ? (t.a <= value && value <= t.b) : ((value ^ t.a) & ~t.b) == 0) {
          hit = true;
          break;
        }
      }
    }
    if (!hit) continue;
    // Reports the first byte that lies in both the access and the entry: an access to
    // 0x1000-0x1003 against an entry at 0x1002 gives 0x1002.
    g_nbp.triggerOffset = AddressValue{std::max(first, e.start.offset), 0};
    g_nbp.lastSimulatorComparator = e.comparator;
    if (typeMask & (kBpRead | kBpWrite)) g_nbp.dataHit = typeMask & (kBpRead | kBpWrite);
    return 1;
  }
  return 0;
}

// ---- Steps from a copy in the flash work area ----------------------------------------------------------------

int EMU_StepFromFlashCopy() {
  std::uint32_t* regs = EMU_RegisterImage().regs;
  const std::uint32_t pc = regs[kRegWordPc];
  AddressValue cursor{pc, EMU_CoreState().programAccessDefault};
  std::uint8_t bytes[16] = {};
  DecodedInstruction d;
  if (DIS_DisassembleAt(cursor, std::span<std::uint8_t>(bytes, sizeof bytes), kDisRequestNoText, &d) != 1)
    EMU_RaiseLastError();
  std::uint32_t length = d.length ? d.length : 4;
  std::uint32_t continueAt = pc + length;
  // The copy to be written is kept apart from the fetched bytes, because the simulator below needs
  // the real instruction even when a no-operation replaces it in the work area.
  std::uint8_t code[16] = {};
  std::memcpy(code, bytes, sizeof code);
  // Run from the work area, a relative transfer would start from the wrong address. It is
  // therefore evaluated with the original PC, and continueAt becomes its outcome: a branch at
  // 0x1000 taken to 0x1040 continues at 0x1040, not 0x1004.
  if (d.flags & (kDisFlagJump | kDisFlagBranch | kDisFlagIndirect | kDisFlagCondIndirect)) {
    // The transfer is evaluated by the simulator on the register cache; a
    // no-operation instruction runs in its place.
    NiosSimState state;
    NIOSSIM_InitState(state, regs, nullptr);
    NIOSSIM_StepInstruction(pc, bytes, state);
    for (int i = 0; i < 64; ++i)
      if (state.registers[i] != regs[i]) EMU_SetRegister(kRegCurrent, i, 0xFFFFFFFFu, state.registers[i]);
    continueAt = state.registers[kNiosRegPc];
    length = 4;
    if (EMU_IsLittleEndian()) StoreU32LE(code, 0x0001883Au);
    else StoreU32BE(code, 0x0001883Au);
  }
  const FlashWorkArea area = EMU_Flash().workArea();
  if (area.address < 0) WIN_Error("#flash_notset");
  FlashCopyState& f = g_flashCopy;
  // Saving takes 16 bytes whatever the instruction length, so that much room must remain. In an
  // area of 64 bytes, offset 44 is still used and 48 wraps to 0.
  if (f.offset + 16 >= area.size) f.offset = 0;
  const AddressValue at{static_cast<std::uint32_t>(area.address) + f.offset, EMU_CoreState().dataAccessDefault};
  // The old bytes must be read before the copy overwrites them; EMU_UndoFlashCopy writes all 16
  // back.
  if (EMU_ReadMemory(&at, f.saved, sizeof f.saved) != 1) EMU_RaiseLastError();
  f.savedAddress = at.offset;
  if (EMU_WriteBytes(&at, length, code) != 1) EMU_RaiseLastError();
  f.copied = true;
  f.copyEnd = at.offset + length;
  f.continueAt = continueAt;
  if (f.origins.size() != area.size) f.origins.assign(area.size, 0);
  if (f.offset < f.origins.size()) f.origins[f.offset] = pc;
  f.offset += length;
  EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, at.offset);
  return 1;
}

void EMU_UndoFlashCopy() {
  FlashCopyState& f = g_flashCopy;
  if (!f.copied) return;
  // The PC is moved only if it stands right behind the copy, that is, when the copied instruction
  // ran through. Any other PC is left alone.
  if (EMU_RegisterImage().regs[kRegWordPc] == f.copyEnd)
    EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, f.continueAt);
  const AddressValue at{f.savedAddress, EMU_CoreState().dataAccessDefault};
  // Cleared before the write, so a failing restore is not repeated by the next call.
  f.copied = false;
  if (EMU_WriteBytes(&at, sizeof f.saved, f.saved) != 1) EMU_RaiseLastError();
}

// Drops the record without writing the saved bytes back. The next copy starts at offset 0 again.
void EMU_ForgetFlashCopies() { g_flashCopy = FlashCopyState{}; }

std::uint32_t EMU_FlashCopyOrigin(std::uint32_t offset) {
  // Only the offset at which a copy began carries a PC; offsets inside a copy, unused ones and
  // those beyond the area give 0.
  return offset < g_flashCopy.origins.size() ? g_flashCopy.origins[offset] : 0;
}
