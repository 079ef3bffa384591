// The steps of the Java program.  The interpreter of the virtual machine is
// the only code the target runs: one byte code is one run of the
// interpreter to its stop point (a temporary breakpoint at the start of
// every VMSTOP range), and the line steps, Step.Over, Go.Return and Go.Up
// run byte code after byte code until the VM IP reaches the places that
// the flow analysis of the method found.  Where the stop points cannot all
// be breakpoints the byte-code step single-steps machine instructions to
// the next stop point instead.
#include "views/javastep.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/host/state.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "emu/emubpmap.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "emu/litecache.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/group.h"
#include "views/javamap.h"
#include "views/var.h"
#include "views/varunwind.h"
#include "window/scr.h"

namespace {

JavaFlowLists g_flow;
void FlowReset() { g_flow = JavaFlowLists{}; }
KvnResetRegistration g_flowReset(FlowReset);

std::uint32_t* Frame() { return EMU_RegisterContext(kRegCurrent); }
bool InVm() { return Frame()[kFrameWordVm] != 0; }
std::uint32_t Fp() { return Frame()[kFrameWordVmFp]; }
std::uint32_t Pc() { return Frame()[kRegWordPc]; }
AddressValue NativePc() { return AddressValue{Pc(), Frame()[kRegWordProgAccess]}; }
AccessWord ProgramAccess() { return EMU_CoreState().programAccessDefault; }
bool StartsLine(const AddressValue& a) { return SYM_FindExactLineRecord(a) != nullptr; }

bool Contains(const std::vector<AddressValue>& list, std::uint32_t offset) {
  return std::any_of(list.begin(), list.end(), [offset](const AddressValue& a) { return a.offset == offset; });
}

// Enters the address once; false when the list is full.
bool Enter(std::vector<AddressValue>& list, const AddressValue& a) {
  if (Contains(list, a.offset)) return true;
  if (list.size() >= kJavaFlowListMax) return false;
  list.push_back(a);
  return true;
}

// The status text of a loop of steps and its user break: true when the
// user broke (the current task is forgotten, "interrupted" shown).
bool Interrupted() {
  WIN_SetProgress(-1, "Stepping...");
  if (!WIN_CheckBreak()) return false;
  EMU_Tasks().invalidateCurrent();
  WIN_ErrInterrupted();
  return true;
}

bool AtVmStopStart(std::uint32_t pc) {
  for (const JavaMapRange* r : JAVA_MapRanges())
    if ((r->flags & kJavaVmStop) && r->start.offset == pc) return true;
  return false;
}

// A temporary breakpoint at the start of every VMSTOP range; false when the
// breakpoint table cannot take them.
bool SetStopPointBreakpoints() {
  for (const JavaMapRange* r : JAVA_MapRanges()) {
    if (!(r->flags & kJavaVmStop)) continue;
    BreakpointSetArgs a;
    a.start = AddressValue{r->start.offset, ProgramAccess()};
    a.types = kBpProgram;
    a.options = kBpOptTemporary | kBpOptStep | kBpOptHardwareFlag;
    try {
      EMU_SetBreakpoint(a);
    } catch (const TrapJump&) {
      return false;
    }
    if (EMU_PlanResult() < 0) return false;
  }
  return true;
}

// Machine single steps until the program counter is at a stop point.
int MachineStepsToStopPoint() {
  for (;;) {
    if (EMU_StepOnce() != 1) EMU_RaiseLastError();
    EMU_ReadRegisters();
    if (AtVmStopStart(Pc()) || Interrupted()) return 0;
  }
}

// Byte-code steps until the frame leaves the VM, a breakpoint is at the
// IP, the end test holds or the user breaks.
int StepBytecodesUntil(const std::function<bool()>& endTest) {
  for (;;) {
    if (const int r = JAVA_StepBytecode(); r != 0) return r;
    if (!InVm() || JAVA_BreakpointAtIp() || endTest() || Interrupted()) return 0;
  }
}

// The run of a step to its stop addresses: byte code after byte code until
// the IP is one of them.  With the frame given, only a stop of that Java
// frame counts (a recursion reaches the same addresses in deeper frames).
int RunToStops(const std::vector<AddressValue>& stops, std::uint32_t frame, bool lineStartEnds) {
  return StepBytecodesUntil([&stops, frame, lineStartEnds] {
    const AddressValue ip = JAVA_CurrentIp();
    if (lineStartEnds && StartsLine(ip)) return true;
    return Contains(stops, ip.offset) && (frame == 0 || Fp() == frame);
  });
}

// Holds the nesting depth of the walk for the time of one walk.
class WalkDepth {
 public:
  WalkDepth() { ++g_flow.depth; }
  ~WalkDepth() { --g_flow.depth; }
  WalkDepth(const WalkDepth&) = delete;
  WalkDepth& operator=(const WalkDepth&) = delete;
};

// The first line start at or after the address, through the chain of line
// records (0 when there is none).
std::uint32_t LineStartAtOrAfter(const AddressValue& a) {
  const LineRecord* l = SYM_FindLineRecord(a);
  for (int n = 0; l && n < 0x10000; l = SYM_NextLine(l), ++n)
    if (l->start >= a.offset) return l->start;
  return 0;
}

// The byte code of the walk, read in windows through the target-memory cache.
class CodeWindow {
 public:
  // The bytes at the address (at least 8 of them where memory holds them), or null.
  const std::uint8_t* At(const AddressValue& a, std::size_t* available) {
    if (!valid_ || a.offset < start_ || a.offset - start_ + 8 > length_) {
      std::uint32_t from = (valid_ && a.offset >= 5 ? a.offset - 5 : a.offset) & ~3u;
      const AddressValue at{from, a.access};
      std::uint32_t length = kJavaFlowWindow;
      // The end of readable memory: smaller windows.
      while (length >= 8 && LITECACHE_Read(&at, bytes_.data(), length) != 1) length /= 2;
      if (length < 8) return nullptr;
      valid_ = true;
      start_ = from;
      length_ = length;
    }
    if (a.offset - start_ >= length_) return nullptr;
    *available = length_ - (a.offset - start_);
    return bytes_.data() + (a.offset - start_);
  }

 private:
  std::array<std::uint8_t, kJavaFlowWindow> bytes_{};
  bool valid_ = false;
  std::uint32_t start_ = 0;
  std::uint32_t length_ = 0;
};

// The step over of the line modes: after the instruction a return or the
// end of the line decides; see JAVA_StepOverLine.
int StepLineImpl(bool over);

}  // namespace

const JavaFlowLists& JAVA_FlowLists() { return g_flow; }

bool JAVA_CurrentFrameInVm() { return InVm(); }

AddressValue JAVA_CurrentIp() { return AddressValue{Frame()[kFrameWordVmPc], Frame()[kFrameWordVmAccess]}; }

bool JAVA_BreakpointAtIp() { return InVm() && (EMU_GetBreakpointAt(JAVA_CurrentIp()) & kBpProgram) != 0; }

int JAVA_FlowWalk(const AddressValue& start, std::uint32_t end, std::int64_t stopAt, int mode) {
  if (std::find(g_flow.visited.begin(), g_flow.visited.end(), start.offset) != g_flow.visited.end()) return 0;
  g_flow.visited.push_back(start.offset);
  const WalkDepth depth;
  if (g_flow.depth > kJavaFlowDepthMax) return -1;
  if (start.offset > end) {
    g_flow.fallThrough = start;
    return 1;
  }
  CodeWindow window;
  AddressValue a = start;
  while (static_cast<std::int64_t>(a.offset) != stopAt) {
    std::size_t available = 0;
    const std::uint8_t* code = window.At(a, &available);
    if (!code) return -1;
    DecodedInstruction d;
    DIS_DecodeOpcode(a, code, kDisRequestByteCode, d, std::min<std::size_t>(available, kDisByteCodeMaxBytes));
    if ((d.flags & kDisFlagUndefined) || d.length == 0) return -1;
    const AddressValue at = a;
    a.offset += d.length;
    const bool call = (d.flags & kDisFlagCall) != 0;
    const bool transfer = (d.flags & 0xF) != 0 && !(mode == kJavaFlowLineStepOver && call);
    if (transfer) {
      if (g_flow.stops.size() >= kJavaFlowListMax || g_flow.points.size() >= kJavaFlowListMax) return -1;
      const bool direct = (d.flags & (kDisFlagJump | kDisFlagBranch)) != 0;
      if (mode == kJavaFlowReturn) {
        if ((d.flags & kDisFlagReturn) && !Enter(g_flow.stops, at)) return -1;
        if ((d.flags & (kDisFlagJump | kDisFlagIndirect)) && !call) {
          // Nothing falls through: the walk goes on where the next line begins.
          const std::uint32_t next = LineStartAtOrAfter(a);
          if (next == 0 || next > end) return 1;
          a.offset = next;
        } else if (direct && !call) {
          const LineRecord* l = SYM_FindLineRecord(AddressValue{d.target, start.access});
          if (l && l->start != d.target &&
              JAVA_FlowWalk(AddressValue{d.target, start.access}, l->end, at.offset, mode) < 0)
            return -1;
        }
      } else {
        if (d.flags & (kDisFlagIndirect | kDisFlagCondIndirect)) {
          AddressValue point = at;
          if (d.flags & kDisFlagReturn) point.access |= kJavaStepPointReturn;
          if (!Enter(g_flow.points, point) || !Enter(g_flow.stops, at)) return -1;
          if (d.flags & kDisFlagIndirect) return 1;
        } else if (direct) {
          const LineRecord* l = SYM_FindLineRecord(AddressValue{d.target, start.access});
          if (!l) {
            if (!call) return -1;
          } else if (l->start == d.target) {
            if (!Enter(g_flow.stops, AddressValue{d.target, start.access})) return -1;
          } else {
            if (!Enter(g_flow.stops, AddressValue{l->end + 1, start.access})) return -1;
            if (JAVA_FlowWalk(AddressValue{d.target, start.access}, l->end, -1, mode) < 0) return -1;
          }
          if ((d.flags & kDisFlagJump) && !call) return 1;
        }
      }
    }
    if (a.offset > end) {
      g_flow.fallThrough = a;
      return 1;
    }
  }
  return 1;
}

int JAVA_CollectStops(const AddressValue& start, std::uint32_t end, int mode) {
  g_flow = JavaFlowLists{};
  const int r = JAVA_FlowWalk(start, end, -1, mode);
  if (r != -1 && mode != kJavaFlowReturn && g_flow.fallThrough && !Enter(g_flow.stops, *g_flow.fallThrough))
    return -1;
  return r;
}

int JAVA_StepBytecode() {
  if (Frame()[kFrameWordVm] == 2) {
    if (EMU_StepOnce() != 1) EMU_RaiseLastError();
    return 0;
  }
  const bool inVm = InVm();
  const AddressValue start = inVm ? JAVA_CurrentIp() : NativePc();
  for (int run = 0; run < 2; ++run) {
    EMU_SuspendForByteCodeRun(start);
    if (!SetStopPointBreakpoints()) {
      EMU_CheckBreakpoints();
      EMU_DropTemporaryBreakpoints(0);
      return MachineStepsToStopPoint();
    }
    EMU_CheckBreakpoints();
    EMU_UpdateBreakpointsInTarget(0x400);
    if (const int r = EMU_WaitForStop(1000); r != 0) return r;
    EMU_DropTemporaryBreakpoints(0);
    if (!InVm()) return 0;
    // A byte code that the interpreter had not begun yet (the IP did not
    // move) is run once more.
    if (run == 0 && JAVA_CurrentIp().offset == start.offset) continue;
    return 0;
  }
  return 0;
}

int JAVA_StepOverBytecode() {
  if (EMU_PlanResult() < 0) WIN_Error("#emu_bpinvalid");
  EMU_MarkStateChanged();
  AddressValue next = JAVA_CurrentIp();
  std::array<std::uint8_t, kDisByteCodeMaxBytes> opcode{};
  DecodedInstruction d;
  if (DIS_DisassembleAt(next, opcode, kDisRequestByteCode, &d) != 1) EMU_RaiseLastError();
  if (!(d.flags & kDisFlagCall)) {
    EMU_Step();
    return 0;
  }
  // The invoked method returns to the byte code after the call, in this frame.
  const std::uint32_t frame = Fp();
  const int r = RunToStops({next}, frame, false);
  if (r == 0) EMU_MarkStateChanged();
  return r;
}

namespace {

int StepLineImpl(bool over) {
  for (int pass = 0;; ++pass) {
    if (!InVm()) return 0;
    const AddressValue ip = JAVA_CurrentIp();
    const LineRecord* l = SYM_FindLineRecord(ip);
    if (!l || l->end + 1 == l->start) return 0;
    const auto lineStart = [] { return StartsLine(JAVA_CurrentIp()); };
    if (JAVA_CollectStops(ip, l->end, over ? kJavaFlowLineStepOver : kJavaFlowLineStep) < 0)
      return StepBytecodesUntil(lineStart);
    const auto isPoint = [](std::uint32_t offset, AccessWord* access) {
      for (const AddressValue& p : g_flow.points)
        if (p.offset == offset) {
          *access = p.access;
          return true;
        }
      return false;
    };
    AccessWord pointAccess = 0;
    if (!isPoint(ip.offset, &pointAccess)) {
      // The stop addresses whose group is enabled.
      std::vector<AddressValue> stops;
      for (const AddressValue& s : g_flow.stops)
        if (over || GROUP_IsEnabled(s)) stops.push_back(s);
      const std::uint32_t frame = over ? Fp() : 0;
      if (const int r = RunToStops(stops, frame, !over); r != 0) {
        EMU_Tasks().invalidateCurrent();
        return r;
      }
      if (!InVm() || JAVA_BreakpointAtIp()) return 0;
      const AddressValue now = JAVA_CurrentIp();
      if (!over && StartsLine(now)) return 0;
      if (!isPoint(now.offset, &pointAccess)) {
        if (Contains(g_flow.stops, now.offset)) {
          if (over && StartsLine(now)) {
            EMU_MarkStateChanged();
            return 0;
          }
          continue;
        }
        if (over) {
          EMU_MarkStateChanged();
        } else {
          EMU_Tasks().invalidateCurrent();
        }
        return 0;
      }
    }
    // At a step point: its successor is known only when it runs.
    if (const int r = JAVA_StepBytecode(); r != 0) return r;
    if (!InVm() || JAVA_BreakpointAtIp()) return 0;
    if (StartsLine(JAVA_CurrentIp())) {
      if (over) EMU_MarkStateChanged();
      return 0;
    }
    if (over && (pointAccess & kJavaStepPointReturn)) {
      // Back in the middle of the caller's line: one byte code more.
      return JAVA_StepBytecode();
    }
    if (Interrupted()) return 0;
    (void)pass;
  }
}

}  // namespace

int JAVA_StepLine() { return StepLineImpl(false); }

int JAVA_StepOverLine() { return StepLineImpl(true); }

int JAVA_GoReturn() {
  const AddressValue ip = JAVA_CurrentIp();
  const SymbolRecord* f = SYM_FindSymbolAtAddress(ip);
  if (!f) WIN_Error("#emu_nofunc");
  if (JAVA_CollectStops(ip, f->end, kJavaFlowReturn) != 1) WIN_Error("#emu_nogoret");
  if (g_flow.stops.empty()) WIN_Error("#emu_nogoret2");
  const std::vector<AddressValue> returns = g_flow.stops;
  return RunToStops(returns, Fp(), false);
}

int JAVA_GoUp(int levels) {
  std::uint32_t target = 0;
  if (!VAR_UnwindToLevel(levels, nullptr, &target)) WIN_Error("#emu_noframe");
  const int r = StepBytecodesUntil([target] { return JAVA_CurrentIp().offset == target; });
  if (r != 0 || !InVm() || JAVA_CurrentIp().offset != target || EMU_DebugMode() != kDebugHll) return r;
  if (StartsLine(JAVA_CurrentIp())) return 0;
  if (SYM_FindLineRecord(JAVA_CurrentIp())) return JAVA_StepLine();
  return 0;
}

int JAVA_RunControlStep(int operation, int levels) {
  switch (operation) {
    case kEmuJavaStepBytecode:
      return JAVA_StepBytecode();
    case kEmuJavaStepOverBytecode:
      return JAVA_StepOverBytecode();
    case kEmuJavaStepLine:
      return JAVA_StepLine();
    case kEmuJavaStepOverLine:
      return JAVA_StepOverLine();
    case kEmuJavaGoReturn:
      return JAVA_GoReturn();
    case kEmuJavaGoUp:
      return JAVA_GoUp(levels);
    default:
      return 0;
  }
}
