// Code-range analysis of the steppers: walks the instructions of a source
// line, follows direct branches into the lines they reach, and collects the
// exits (temporary breakpoint places), the step points (instructions whose
// successor is only known when they run) and the trace list of the plain
// instructions.
#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "cpu/dis.h"
#include "emu/emubreak.h"
#include "emu/emuhooks.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "emu/emubpnios.h"
#include "emu/emudev.h"

namespace {

struct AnalyseState {
  std::vector<std::uint32_t> starts;
  int depth = 0;
  std::int64_t end = -1;
  int instructions = 0;
  int calls = 0;
  bool traceOpen = true;
  std::vector<StepPoint> points;
  std::vector<StepTraceRecord> trace;
  // The window of target bytes.
  std::uint32_t windowStart = 0;
  std::uint32_t windowLength = 0;
  std::uint8_t window[248] = {};
};
AnalyseState g_an;
void AnalyseReset() { g_an = AnalyseState{}; }
// The inlined copy that a step over stands in (null: none).
const SymbolRecord* g_stepCopy = nullptr;
void StepCopyReset() { g_stepCopy = nullptr; }
KvnResetRegistration g_stepCopyReset(StepCopyReset);
KvnResetRegistration g_anReset(AnalyseReset);

std::uint8_t ClassOf(const DecodedInstruction& d) {
  std::uint8_t cls = 0;
  if (d.flags & kDisFlagUndefined) return kStepClassUndecodable;
  if (d.flags & kDisFlagReturn)
    cls |= kStepClassReturn;
  else if (d.flags & (kDisFlagIndirect | kDisFlagCondIndirect))
    cls |= kStepClassComputed;
  if (d.flags & kDisFlagJump) cls |= kStepClassJump;
  if (d.flags & kDisFlagBranch) cls |= kStepClassBranch;
  if (d.flags & kDisFlagCall) cls |= kStepClassCall;
  return cls;
}

// Loads the window of target bytes that holds address..address+3.
bool LoadWindow(const AddressValue& at, std::uint32_t rangeStart, std::uint32_t end, bool first) {
  if (g_an.windowLength && at.offset >= g_an.windowStart && at.offset + 4 <= g_an.windowStart + g_an.windowLength)
    return true;
  std::uint32_t start = first ? rangeStart : (at.offset >= 64 ? at.offset - 64 : 0);
  if (at.offset < start) start = at.offset;
  start &= ~3u;
  std::uint64_t length = static_cast<std::uint64_t>(end) - start + 84;
  length &= ~3ull;
  length = std::min<std::uint64_t>(length, sizeof g_an.window);
  if (start + length < at.offset + 4ull) length = std::min<std::uint64_t>(at.offset + 4ull - start, sizeof g_an.window);
  const AddressValue from{start, at.access};
  if (EMU_ReadMemoryForDisplay(from, g_an.window, static_cast<std::uint32_t>(length)) != 1) {
    EMU_ShowLastError();
    g_an.windowLength = 0;
    return false;
  }
  g_an.windowStart = start;
  g_an.windowLength = static_cast<std::uint32_t>(length);
  return true;
}

void AddPoint(const AddressValue& a, std::uint8_t cls) {
  if (g_an.points.size() < kStepPointMax) g_an.points.push_back(StepPoint{a, cls});
}

// The program-class address of an offset, for the symbol lookups.
AddressValue Code(std::uint32_t offset) { return AddressValue{offset, EMU_CoreState().programAccessDefault}; }

}  // namespace

std::uint8_t EMU_InstructionClass(const AddressValue& address, std::uint32_t* length, std::uint32_t* target) {
  std::uint8_t bytes[4];
  if (EMU_ReadMemoryForDisplay(address, bytes, 4) != 1) return kStepClassUndecodable;
  DecodedInstruction d;
  DIS_DecodeOpcode(address, bytes, kDisRequestNoText, d);
  if (length) *length = d.length ? d.length : 4;
  if (target) *target = d.target;
  return ClassOf(d);
}

int EMU_AnalyseRange(const AddressValue& startAddress, std::uint32_t end, std::int64_t stop, int mode,
                     const LineRecord* line) {
  const std::uint32_t start = startAddress.offset;
  if (std::find(g_an.starts.begin(), g_an.starts.end(), start) != g_an.starts.end()) return 0;
  // More distinct starts than the list holds cannot be analysed reliably.
  if (g_an.starts.size() >= kAnalyseMaxStarts) return -1;
  g_an.starts.push_back(start);
  if (++g_an.depth > kAnalyseMaxDepth) return -1;
  if (end < start) {
    g_an.end = start;
    --g_an.depth;
    return 1;
  }
  const EmuSymbol function = EMU_Symbols().functionAt(Code(start));
  AddressValue at = startAddress;
  bool first = true;
  while (at.offset <= end) {
    if (stop >= 0 && at.offset == static_cast<std::uint32_t>(stop)) {
      g_an.end = at.offset;
      --g_an.depth;
      return 1;
    }
    if (!LoadWindow(at, start, end, first)) return -1;
    first = false;
    const std::uint8_t* opcode = g_an.window + (at.offset - g_an.windowStart);
    DecodedInstruction d;
    DIS_DecodeOpcode(at, opcode, kDisRequestNoText, d);
    const std::uint8_t cls = ClassOf(d);
    const std::uint32_t length = d.length ? d.length : 4;
    ++g_an.instructions;
    const AddressValue here = at;
    if (g_an.traceOpen && !(cls & (kStepClassComputed | kStepClassReturn))) {
      if (!(cls & kStepClassTransfers)) {
        StepTraceRecord r;
        r.offset = here.offset;
        r.access = here.access;
        r.length = length;
        std::memcpy(r.opcode, opcode, std::min<std::uint32_t>(length, 16));
        g_an.trace.push_back(r);
        if (g_an.trace.size() >= kStepTraceMax) g_an.traceOpen = false;
      }
    }
    at.offset += length;
    if (cls & kStepClassUndecodable) return -1;
    if ((cls & (kStepClassBranch | kStepClassReturn | kStepClassComputed)) &&
        EMU_StepFallbackAddress().offset == 0xFFFFFFFFu)
      EMU_StepFallbackAddress() = StepExit{here.offset, here.access};
    if (cls & (kStepClassBranch | kStepClassComputed)) g_an.traceOpen = false;
    if (!(cls & kStepClassTransfers)) continue;
    if (g_an.points.size() > kStepPointMax - 1) return -1;
    if (mode == kAnalyseReturnPoints) {
      if (cls & kStepClassReturnPoint) EMU_CollectStepExit(here.offset, here.access);
      if ((cls & (kStepClassJump | kStepClassReturn)) && !(cls & kStepClassCall)) {
        EmuLine next;
        for (EmuLine l = EMU_Symbols().lineAt(Code(at.offset)); l; l = EMU_Symbols().nextLine(l))
          if (l->start >= at.offset) {
            next = l;
            break;
          }
        if (!next) break;
        at.offset = next->start;
        continue;
      }
      continue;
    }
    if (function && at.offset == function->end + 1) {
      const bool inside = (cls & (kStepClassJump | kStepClassBranch)) && !(cls & kStepClassCall) &&
                          d.target >= function->start && d.target <= function->end;
      if (!inside) {
        AddPoint(here, cls);
        EMU_CollectStepExit(here.offset, here.access);
        continue;
      }
    }
    if (mode == kAnalyseStepOver && (cls & kStepClassCall)) {
      ++g_an.calls;
      continue;
    }
    if (cls & (kStepClassReturn | kStepClassComputed)) {
      // Its successor is known only when it runs: the stepper single-steps it.
      AddPoint(here, cls);
      if (cls & kStepClassReturn) {
        g_an.end = here.offset;
        --g_an.depth;
        return 1;
      }
      continue;
    }
    // A direct transfer.
    const std::uint32_t target = d.target;
    const EmuLine tl = EMU_Symbols().lineAt(Code(target));
    // (A branch within inlined code is a transfer as any other: the step
    // over passes the copies as calls.)
    if (!tl || (mode == kAnalyseStepOver && EMU_InEpilogueRange(target) &&
                !EMU_Symbols().innermostCopyAt(Code(target)))) {
      if (!(cls & kStepClassCall)) return -1;
      continue;
    }
    std::uint32_t exit = target;
    if (tl->start != target) {
      const int r = EMU_AnalyseRange(AddressValue{target, here.access}, tl->end, here.offset, mode, line);
      if (r < 0) return -1;
      exit = static_cast<std::uint32_t>(tl->end + 1);
    }
    EMU_CollectStepExit(exit, here.access);
    if ((cls & kStepClassJump) && !(cls & kStepClassCall)) {
      g_an.end = here.offset;
      --g_an.depth;
      return 1;
    }
  }
  g_an.end = at.offset;
  --g_an.depth;
  return 1;
}

int EMU_AnalyseCodeRange(const AddressValue& start, std::uint32_t end, int mode, const LineRecord* line) {
  g_an = AnalyseState{};
  EMU_StepExitList().clear();
  EMU_StepFallbackAddress() = StepExit{0xFFFFFFFFu, 0};
  const int r = EMU_AnalyseRange(start, end, -1, mode, line);
  if (r < 0) return -1;
  if (mode != kAnalyseReturnPoints) {
    // The exit behind the range: the first address after the line.
    const StepExit fallback = EMU_StepFallbackAddress();
    EMU_CollectStepExit(end + 1, start.access);
    EMU_StepFallbackAddress() = fallback;
  }
  return r;
}

void EMU_SetStepInlinedCopy(const SymbolRecord* copy) { g_stepCopy = copy; }

int EMU_InEpilogueRange(std::uint32_t address) {
  if (!EMU_Symbols().inEpilogue(EMU_Symbols().functionAt(Code(address)), address)) return 0;
  // Stepping inside an inlined copy, only the copies inlined into it are
  // passed over, not the copy's own code nor the code around it.
  return !g_stepCopy || EMU_Symbols().copyInside(EMU_Symbols().innermostCopyAt(Code(address)), g_stepCopy);
}

int EMU_FunctionReturnPoint(const SymbolRecord* function) {
  if (!function) return 0;
  if (const std::uint32_t state = EMU_Symbols().returnPointState(function)) return static_cast<int>(state);
  const EmuSymbol f = EMU_Symbols().symbolOf(function);
  const std::uint32_t last = f->end >= 3 ? f->end - 3 : f->start;
  // The prologue analyser of the variable views is not there yet; the
  // instruction itself decides.
  if (!EMU_ContextValid(EMU_RegisterContext(kRegCurrent)) || EMU_RunState() != 0) return 0;
  std::uint32_t length = 0;
  const std::uint8_t cls =
      EMU_InstructionClass(AddressValue{last, EMU_CoreState().programAccessDefault}, &length, nullptr);
  if (cls & kStepClassUndecodable) return 0;
  if (!(cls & kStepClassTransfers)) return static_cast<int>(EMU_Symbols().setReturnPoints(function, nullptr, 0));
  return static_cast<int>(EMU_Symbols().setReturnPoints(function, &last, 1));
}

int EMU_BreakUnlessNonstop() {
  if (EMU_System().cpuAccess == kCpuAccessNonstop) WIN_Error("#emu_nonstop");
  return EMU_Break(0);
}

std::vector<StepPoint>& EMU_StepPointList() { return g_an.points; }
std::vector<StepTraceRecord>& EMU_StepTraceList() { return g_an.trace; }
bool EMU_StepTraceOpen() { return g_an.traceOpen; }
int EMU_StepCallCount() { return g_an.calls; }
int EMU_AnalysedInstructionCount() { return g_an.instructions; }
std::int64_t EMU_AnalysedEnd() { return g_an.end; }

void EMU_BackStep() { EMU_Trace().ctsBackStep(EMU_DebugMode() == kDebugHll, EMU_Views().javaFrameInVm()); }

void EMU_BackStepOver() { EMU_Trace().ctsBackStepOver(EMU_DebugMode() == kDebugHll); }

void EMU_BackToFunctionEntry() {
  if (EMU_RunState() != 0 || !EMU_ContextValid(EMU_RegisterContext(kRegCurrent))) CBF_Error("#emu_errrun");
  const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  const EmuSymbol f = EMU_Symbols().functionAt(Code(pc));
  if (!f) WIN_Error("#emu_nofunc");
  const AddressValue entry{f->start, EMU_CoreState().programAccessDefault};
  EMU_Trace().ctsGoUntilRanges(true, &entry, &entry, nullptr, kBpProgram, 1);
}

void EMU_KindEventCode(std::uint32_t mask, int* code) {
  const std::uint32_t limit = (code && *code == 1) ? 0x2000 : 0x200;
  std::uint32_t bit = 0x20;
  while (bit <= limit && !(mask & bit)) bit <<= 1;
  if (bit > limit || !code) return;
  *code = -1;
  const int selector = EMU_SelectorIndexOfKind(bit);
  *code = selector < 0 ? -1 : 513 + selector;
}
