// The steppers: one step in the debug mode, the HLL line step, step over an
// instruction or a line, Go.Next, Go.Return and Go.Up.  Each places
// temporary breakpoints where the step can end and runs; where a temporary
// breakpoint cannot be placed it single-steps instead.
#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "emu/emuhooks.h"
#include "core/winstatus.h"
#include "cpu/dis.h"
#include "emu/vmmode.h"
#include "emu/emuaddr.h"
#include "emu/emubpmap.h"
#include "emu/emubreak.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emustep.h"
#include "emu/emusymhooks.h"
#include "window/scr.h"

namespace {

struct StepState {
  bool retryArmed = true;
  bool resetSeen = false;
  // The stack floor of the temporary breakpoints of the running step: a
  // stop at one of them stands only with the stack pointer at or above it.
  bool floorSet = false;
  std::uint32_t floor = 0;
};
StepState g_step;
void StepReset() { g_step = StepState{}; }
KvnResetRegistration g_stepReset(StepReset);

AccessWord ProgAccess() { return EMU_CoreState().programAccessDefault; }
std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }
constexpr int kRegSp = 27;
constexpr int kRegFp = 28;
constexpr int kRegRa = 31;
std::uint32_t Sp() { return EMU_RegisterContext(kRegCurrent)[kRegSp]; }
AddressValue PcAddress() { return AddressValue{Pc(), ProgAccess()}; }
AddressValue Code(std::uint32_t offset) { return AddressValue{offset, ProgAccess()}; }
bool Valid() { return EMU_RunState() == 0 && EMU_ContextValid(EMU_RegisterContext(kRegCurrent)); }
bool Stopped() { return EMU_RunState() == 0; }
bool BreakpointAtPc() { return (EMU_GetBreakpointAt(PcAddress()) & 1) != 0; }
// Line steps end where a statement begins: at a row of the line table with
// is_stmt, not at the rows without it that the compiler puts between.
bool ExactLineStart(std::uint32_t a) { return static_cast<bool>(EMU_Symbols().statementAt(Code(a))); }
// In VM mode the PC's class word names the VM: image, so that code is read
// from where the simulator executes it.
AddressValue VmPcAddress() {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  return AddressValue{regs[kRegWordPc], regs[kRegWordProgAccess]};
}
void VmGoUntil(const std::vector<std::uint32_t>& stops) {
  VM_GoUntil(stops.data(), static_cast<int>(stops.size()));
  EMU_VmRunEnded();
}

void Preamble(bool runTo) {
  if (EMU_PlanResult() < 0) WIN_Error("#emu_bpinvalid");
  if (runTo && !Valid()) CBF_Error("#emu_errrun");
}

void StepPreamble() {
  Preamble(false);
  EMU_Views().flushRegisters();
  EMU_MarkStateChanged();
  EMU_DeviceState().goingIndicator = 2;
}

// Places one temporary breakpoint; false when it cannot be placed (never an error).
bool PlaceOne(std::uint32_t offset, AccessWord access) {
  try {
    return EMU_SetTemporaryBreakpoint(AddressValue{offset, access}) == 0;
  } catch (const TrapJump&) {
    return false;
  }
}

// Places all; on a failure drops the temporaries and answers false.
bool PlaceAll(const std::vector<std::uint32_t>& offsets) {
  g_step.retryArmed = true;
  for (std::uint32_t o : offsets) {
    if (!PlaceOne(o, ProgAccess())) {
      EMU_DropTemporaryBreakpoints(0);
      return false;
    }
  }
  return true;
}

void Suspend() {
  if (EMU_Setup().stepNoBreak)
    EMU_SuspendAllBreakpoints();
  else
    EMU_SuspendSpotBreakpoints();
}

// A stack floor of a step: a place that the step's own frame reaches with
// the stack pointer at or above the floor, and deeper frames of a recursion
// only below it (the stack grows down).
using Floor = std::optional<std::uint32_t>;

// Starts the run with the step's temporary breakpoints, which a deeper
// frame passes (its stop does not stand) when the floor is given.
void Run(int goMode, Floor floor = std::nullopt) {
  EMU_ClearStepStackFloor();
  if (floor) {
    g_step.floorSet = true;
    g_step.floor = *floor;
  }
  EMU_UpdateBreakpointsInTarget(static_cast<std::uint32_t>(goMode));
}

// The stack pointer as a floor (none without valid registers).
Floor SpFloor() { return EMU_ContextValid(EMU_RegisterContext(kRegCurrent)) ? Floor(Sp()) : std::nullopt; }

// The PC in the step's own frame (or an outer one), not in a deeper one.
bool InFrame(Floor floor) { return !floor || Sp() >= *floor; }
// The end test of a single-step fallback towards the address: reached, by
// the step's own frame.
bool AtInFrame(std::uint32_t address, Floor floor) { return Pc() == address && InFrame(floor); }

// The stack pointer of the current frame at the call that entered it
// (entry) and after its prologue (body), from the code of the function that
// holds the PC.  The prologue is the straight code from the function's start
// to its first transfer, where only "addi sp, sp, n" moves sp; between it and
// the PC nothing may move sp.  False where the code does not show it (no
// function, another kind of frame, the PC past a frame's release): the
// steppers then have no floor.
struct FrameStack {
  std::uint32_t entry = 0;
  std::uint32_t body = 0;
};
bool CurrentFrameStack(FrameStack* out) {
  constexpr std::uint32_t kScanBytes = 4096;
  constexpr std::uint32_t kTransfers = kDisFlagJump | kDisFlagBranch | kDisFlagIndirect | kDisFlagCondIndirect |
                                       kDisFlagReturn | kDisFlagCall;
  if (!EMU_ContextValid(EMU_RegisterContext(kRegCurrent))) return false;
  const std::uint32_t pc = Pc();
  const EmuSymbol f = EMU_Symbols().functionAt(Code(pc));
  if (!f || pc < f->start || pc > f->end || f->end - f->start >= kScanBytes) return false;
  const std::uint32_t size = (f->end - f->start + 1) & ~3u;
  std::vector<std::uint8_t> code(size);
  if (size == 0 || EMU_ReadMemoryForDisplay(AddressValue{f->start, ProgAccess()}, code.data(), size) != 1) return false;
  std::int64_t done = 0;
  std::int64_t total = 0;
  bool prologue = true;
  for (std::uint32_t at = f->start;; at += 4) {
    if (!prologue && at >= pc) break;
    const std::uint32_t i = at - f->start;
    if (i + 4 > size) return false;
    std::int32_t delta = 0;
    const DisStackEffect effect = DIS_StackPointerEffect(code.data() + i, &delta);
    if (effect == DisStackEffect::kOther || (effect == DisStackEffect::kAdjust && !prologue)) return false;
    if (effect == DisStackEffect::kAdjust) {
      total += delta;
      if (at < pc) done += delta;
    }
    if (prologue) {
      DecodedInstruction d;
      DIS_DecodeOpcode(AddressValue{at, ProgAccess()}, code.data() + i, 0, d);
      if (d.flags & kDisFlagUndefined) return false;
      if (d.flags & kTransfers) prologue = false;
    }
  }
  out->entry = static_cast<std::uint32_t>(Sp() - done);
  out->body = static_cast<std::uint32_t>(Sp() - done + total);
  return true;
}
Floor EntryFloor() {
  FrameStack frame;
  return CurrentFrameStack(&frame) ? Floor(frame.entry) : std::nullopt;
}
Floor BodyFloor() {
  FrameStack frame;
  return CurrentFrameStack(&frame) ? Floor(frame.body) : std::nullopt;
}

void StepHllFrom(AddressValue a, Floor floor);

// Waits; true when the target stopped.
bool Wait(std::uint32_t ms) {
  if (Stopped()) return true;
  return EMU_WaitForStop(ms) == 0;
}

enum class Fallback { kEndTest, kBreakpoint, kInterrupted, kRetried, kFailed };

// Single steps until the end test holds, a breakpoint of the table is reached
// or the user breaks; after exactly 100 steps retries the temporary
// breakpoints once (retry answers true when they are placed).
Fallback SingleStepFallback(const std::function<bool()>& endTest, const std::function<bool()>& retry,
                            bool showProgress = true) {
  int count = 0;
  for (;;) {
    if (EMU_SingleStep(3) != 1) EMU_RaiseLastError();
    EMU_ReadRegisters();
    if (BreakpointAtPc()) return Fallback::kBreakpoint;
    if (endTest()) return Fallback::kEndTest;
    if (showProgress) WIN_SetProgress(-1, "Stepping...");
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return Fallback::kInterrupted;
    }
    if (++count == 100 && EMU_Flash().programmingState() == 2 && g_step.retryArmed && retry) {
      g_step.retryArmed = false;
      if (retry()) return Fallback::kRetried;
    }
  }
}

void PlainLineLoop() {
  SingleStepFallback([] { return ExactLineStart(Pc()); }, nullptr);
}

// ---- Stepping into a function ----------------------------------------------------------------

// The stores of the argument registers r4 to r7 into the frame (to an
// offset from sp or fp) from the address on, which end a prologue: the
// address behind them.
std::uint32_t SkipArgumentStores(std::uint32_t at, std::uint32_t last) {
  constexpr std::uint32_t kWords = 4;
  std::uint8_t bytes[4 * kWords] = {};
  if (at > last || EMU_ReadMemoryForDisplay(Code(at), bytes, sizeof bytes) != 1) return at;
  const bool little = EMU_IsLittleEndian() != 0;
  for (std::uint32_t k = 0; k < kWords && at + 3 <= last; ++k, at += 4) {
    std::uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= std::uint32_t{bytes[4 * k + (little ? b : 3 - b)]} << (8 * b);
    const std::uint32_t base = w >> 27, source = (w >> 22) & 0x1F;
    if ((w & 0x3F) != 0x15 || (base != kRegSp && base != kRegFp) || source < 4 || source > 7) break;
  }
  return at;
}

// The end of a function's prologue by its frame rules: the address of the
// last of the frame rows from the function's start on up to which the rules
// only grow (registers get saved; the canonical frame address moves away
// from the stack pointer's rule of the entry, its offset does not shrink),
// with the stores of the arguments behind it; the start when the rules do
// not tell.
std::uint32_t FrameRulesPrologueEnd(const EmuSymbol& f) {
  std::uint32_t end = f->start;
  return EMU_Symbols().frameRulesPrologueEnd(f, &end) ? SkipArgumentStores(end, f->end) : f->start;
}

// Where a step into a function stops (where gdb's "step" does): behind its
// prologue.  The prologue is the function's first line, with the lines of
// lower numbers that the compiler moved into it; a start with several line
// records has none (the compiler marks the end of the prologue that way).
// Where one line covers the whole function, the frame rules give the end.
// A prologue that ends inside a line goes on to the end of that line.
std::uint32_t BodyStart(const EmuSymbol& f) {
  const std::uint32_t last = f->end;
  const EmuLine l = EMU_Symbols().lineAt(Code(f->start));
  if (!l || l->start != f->start || l->end < l->start) return f->start;
  const EmuLine before = EMU_Symbols().precedingLine(l);
  const EmuLine following = EMU_Symbols().nextLine(l);
  if ((before && before->start == l->start) || (following && following->start == l->start)) return f->start;
  if (l->end >= last) return FrameRulesPrologueEnd(f);
  std::uint32_t line = EMU_Symbols().sourceLine(l);
  std::uint32_t end = l->end + 1;
  while (end <= last) {
    const EmuLine next = EMU_Symbols().lineAt(Code(end));
    if (!next || next->end < next->start || next->end + 1 <= end) break;
    if (EMU_Symbols().sourceLine(next) >= line) break;
    line = EMU_Symbols().sourceLine(next);
    end = next->end + 1;
  }
  if (end > last) return f->start;
  const EmuLine in = EMU_Symbols().lineAt(Code(end));
  if (in && in->start != end && in->end < last) end = in->end + 1;
  return end;
}

// The function that a step entered, when the PC is at its start and it was
// called from the function the step began in (the return address follows a
// call there); else null.
EmuSymbol EnteredFunction(const EmuSymbol& from) {
  if (!from) return EmuSymbol{};
  const std::uint32_t pc = Pc();
  const EmuSymbol f = EMU_Symbols().functionAt(Code(pc));
  if (!f || f->start != pc) return EmuSymbol{};
  const std::uint32_t ra = EMU_RegisterContext(kRegCurrent)[kRegRa];
  if (ra < 4 || ra - 4 < from->start || ra - 4 > from->end) return EmuSymbol{};
  std::uint32_t length = 0;
  const std::uint8_t cls = EMU_InstructionClass(Code(ra - 4), &length, nullptr);
  if ((cls & kStepClassUndecodable) || !(cls & kStepClassCall) || ra - 4 + length != ra) return EmuSymbol{};
  return f;
}

// A line step that ended at the start of a function it called goes on to
// the end of that function's prologue, so that the arguments are in place.
void FinishFunctionEntry(const EmuSymbol& from) {
  if (!Valid() || BreakpointAtPc() || !ExactLineStart(Pc())) return;
  const EmuSymbol f = EnteredFunction(from);
  if (!f) return;
  const std::uint32_t body = BodyStart(f);
  if (body == Pc()) return;
  if (!PlaceAll({body})) {
    SingleStepFallback([body] { return Pc() == body; }, nullptr);
    return;
  }
  Run(1);
  Wait(500);
}

bool IsStepPoint(std::uint32_t a, std::uint8_t* cls) {
  for (const StepPoint& p : EMU_StepPointList())
    if (p.address.offset == a) {
      if (cls) *cls = p.cls;
      return true;
    }
  return false;
}
bool IsExit(std::uint32_t a) {
  for (const StepExit& e : EMU_StepExitList())
    if (e.offset == a) return true;
  return false;
}
std::vector<std::uint32_t> Exits() {
  std::vector<std::uint32_t> out;
  for (const StepExit& e : EMU_StepExitList()) out.push_back(e.offset);
  return out;
}

// The step points of the range other than the address: where the run of a
// step over must stop too, since what follows them is known only when they
// run (a return in the middle of a function leads out of it, past the exits).
std::vector<std::uint32_t> StepPointsBeside(std::uint32_t a) {
  std::vector<std::uint32_t> out;
  for (const StepPoint& p : EMU_StepPointList())
    if (p.address.offset != a && !IsExit(p.address.offset)) out.push_back(p.address.offset);
  return out;
}

// Places the exits (and the step points given); when one fails after at
// least one was placed, the fallback address alone is tried (it becomes a
// step point).
bool PlaceExits(std::uint32_t a, bool* atStepPoint, const std::vector<std::uint32_t>& points = {}) {
  g_step.retryArmed = true;
  int placed = 0;
  std::vector<std::uint32_t> stops = Exits();
  stops.insert(stops.end(), points.begin(), points.end());
  for (std::uint32_t o : stops) {
    if (PlaceOne(o, ProgAccess())) {
      ++placed;
      continue;
    }
    EMU_DropTemporaryBreakpoints(0);
    const StepExit fb = EMU_StepFallbackAddress();
    if (placed && fb.offset != 0xFFFFFFFFu && PlaceOne(fb.offset, fb.access)) {
      EMU_StepPointList().push_back(StepPoint{AddressValue{fb.offset, fb.access}, 0});
      if (atStepPoint) *atStepPoint = fb.offset == a;
      return true;
    }
    EMU_DropTemporaryBreakpoints(0);
    return false;
  }
  return true;
}

// The plain instructions the run went over go to the step recorder (the
// first one may replace the record of the step's own start).
void FeedTrace() {
  bool first = true;
  for (const StepTraceRecord& r : EMU_StepTraceList()) {
    EMU_Trace().recordHllStep(AddressValue{r.offset, r.access}, r.length, r.opcode, first);
    first = false;
  }
}

bool Hll() { return EMU_DebugMode() == kDebugHll; }

// Hands a run to context tracking: one range per stop address.
void CtsGoUntil(const std::vector<std::uint32_t>& stops) {
  std::vector<AddressValue> ranges;
  for (std::uint32_t o : stops) ranges.push_back(AddressValue{o, ProgAccess()});
  EMU_Trace().ctsGoUntilRanges(false, ranges.data(), ranges.data(), nullptr, kBpProgram, static_cast<int>(ranges.size()));
}

}  // namespace

bool& EMU_StepRetryArmed() { return g_step.retryArmed; }
bool& EMU_TargetResetSeen() { return g_step.resetSeen; }

void EMU_ClearStepStackFloor() {
  g_step.floorSet = false;
  g_step.floor = 0;
}

bool EMU_StepStopInDeeperFrame() {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  return g_step.floorSet && EMU_ContextValid(regs) && regs[kRegSp] < g_step.floor;
}

void EMU_RaiseVmActive() {
  EMU_ReportError(45);
  EMU_RaiseLastError();
}
void EMU_RaiseCtsActive() {
  EMU_ReportError(38);
  EMU_RaiseLastError();
}

void EMU_VmRunEnded() {
  EMU_MarkStateChanged();
  EMU_Views().noteNewLocation();  // the simulator stopped
}

void EMU_Step() {
  if (EMU_Trace().ctsOwnsRunControl()) {
    EMU_Trace().ctsStepSingle(Hll(), false);
    EMU_DeviceState().goingIndicator = 2;
    return;
  }
  if (VM_IsOn()) {
    VM_StepOnce();
    EMU_DeviceState().goingIndicator = 2;
    EMU_VmRunEnded();
    return;
  }
  StepPreamble();
  // Inside the Java virtual machine a step executes Java byte code.
  if (EMU_Views().javaFrameInVm()) {
    EMU_Views().javaStep(Hll() ? kEmuJavaStepLine : kEmuJavaStepBytecode, 0);
    return;
  }
  if (EMU_DebugMode() != kDebugHll) {
    if (EMU_StepOnce() != 1) EMU_RaiseLastError();
    return;
  }
  EMU_StepHll();
}

void EMU_StepHll() { EMU_StepHllFrom(PcAddress()); }

void EMU_StepHllFrom(AddressValue a) { StepHllFrom(a, std::nullopt); }

namespace {

// Says why an HLL step does not move: the address has no source line.
void NoSourceLine(const AddressValue& a) {
  char text[256] = {};
  const int n = EMU_FormatAddress(text, &a);
  WIN_SetMessageArg(0, std::string_view(text, static_cast<std::size_t>(std::max(n, 0))));
  WIN_Warning("#emu_nosrcline");
}

// The line step from a; with a floor, the runs to the line's exits end only
// in the frame that the floor belongs to.
void StepLine(AddressValue a, Floor floor) {
  if (g_step.resetSeen && !EMU_Symbols().lineAt(Code(a.offset))) {
    if (EMU_StepOnce() != 1) EMU_RaiseLastError();
    return;
  }
  if (EMU_Setup().stepByStep) return PlainLineLoop();
  for (int pass = 0;; ++pass) {
    const EmuLine l = EMU_Symbols().lineAt(Code(a.offset));
    if (!l) {
      if (EMU_Setup().stepAutoAsm) return NoSourceLine(Code(a.offset));
      return PlainLineLoop();
    }
    if (l->end + 1 == l->start) return PlainLineLoop();
    if (EMU_AnalyseCodeRange(a, l->end, kAnalyseLineStep, l.record) < 0) return PlainLineLoop();
    std::uint8_t cls = 0;
    bool atPoint = IsStepPoint(a.offset, &cls);
    if (!atPoint) {
      Suspend();
      bool fbPoint = false;
      if (!PlaceExits(a.offset, &fbPoint)) {
        const Fallback f = SingleStepFallback([floor] { return ExactLineStart(Pc()) && InFrame(floor); },
                                              [a] { return PlaceExits(a.offset, nullptr); });
        if (f != Fallback::kRetried) {
          if (f == Fallback::kFailed) return PlainLineLoop();
          return;
        }
      }
      if (fbPoint && IsStepPoint(a.offset, &cls)) {
        atPoint = true;
      } else {
        Run(1, floor);
        if (!Wait(500)) return;
        FeedTrace();
        a = PcAddress();
        if (ExactLineStart(a.offset)) return;
        atPoint = IsStepPoint(a.offset, &cls);
      }
    }
    if (atPoint) {
      const AddressValue old = a;
      if (EMU_SingleStep(0x20403) != 1) EMU_RaiseLastError();
      EMU_ReadRegisters();
      if (BreakpointAtPc() || ExactLineStart(Pc())) return;
      a = PcAddress();
      if ((cls & kStepClassCall) && !EMU_Symbols().lineAt(Code(Pc())) && !EMU_Setup().stepAutoAsm) {
        std::uint32_t length = 4;
        const std::uint8_t c = EMU_InstructionClass(old, &length, nullptr);
        if (c & kStepClassUndecodable) EMU_RaiseLastError();
        const std::uint32_t r = old.offset + length;
        if (!ExactLineStart(r)) {
          a = AddressValue{r, old.access};
        } else {
          // The call's own frame comes back to r with the stack as at the call.
          const Floor atCall = SpFloor();
          if (!PlaceAll({r})) return PlainLineLoop();
          Run(1, atCall);
          Wait(500);
          return;
        }
      }
    } else if (!IsExit(a.offset)) {
      return;
    }
    WIN_SetProgress(-1, "Stepping...");
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return;
    }
    (void)pass;
  }
}

// The line step; one that enters a function ends behind its prologue.
void StepHllFrom(AddressValue a, Floor floor) {
  const EmuSymbol from = EMU_Symbols().functionAt(Code(a.offset));
  StepLine(a, floor);
  FinishFunctionEntry(from);
}

}  // namespace

void EMU_StepOverAsm() {
  if (VM_IsOn()) {
    const AddressValue pc = VmPcAddress();
    std::uint32_t length = 4;
    const std::uint8_t cls = EMU_InstructionClass(pc, &length, nullptr);
    if (!(cls & kStepClassUndecodable) && (cls & kStepClassCall)) return VmGoUntil({pc.offset + length});
    return EMU_Step();
  }
  if (EMU_Trace().ctsOwnsRunControl()) {
    EMU_Trace().ctsGo(false);
    EMU_DeviceState().goingIndicator = 2;
    return;
  }
  if (EMU_Views().javaFrameInVm()) {
    Preamble(false);
    EMU_Views().flushRegisters();
    EMU_Views().javaStep(kEmuJavaStepOverBytecode, 0);
    return;
  }
  StepPreamble();
  std::uint32_t length = 4;
  const std::uint8_t cls = EMU_InstructionClass(PcAddress(), &length, nullptr);
  if (cls & kStepClassUndecodable) EMU_RaiseLastError();
  if (!(cls & kStepClassCall)) {
    if (EMU_StepOnce() != 1) EMU_RaiseLastError();
    return;
  }
  Suspend();
  const std::uint32_t t = Pc() + length;
  // The call returns to t with the stack pointer as it is now; a recursive
  // call reaches t in deeper frames first.
  const Floor floor = SpFloor();
  if (!PlaceAll({t})) {
    const Fallback f = SingleStepFallback([t, floor] { return AtInFrame(t, floor); }, [t] { return PlaceAll({t}); });
    if (f != Fallback::kRetried) return;
  }
  Run(0, floor);
  if (Wait(1000)) EMU_MarkStateChanged();
}

namespace {

// Where a line step over stands, as gdb's "next" keeps it: the real
// function, the innermost inlined copy (the scope of its symbols, null for
// the function's own code) and the line being stepped.
struct StepOverPlace {
  EmuSymbol function;
  const SymbolRecord* copy = nullptr;
  std::uint32_t line = 0;
};

const SymbolRecord* InnermostCopyAt(std::uint32_t pc) { return EMU_Symbols().innermostCopyAt(Code(pc)); }

// The line of the address as gdb takes it: that of the last statement row
// beginning there, else the one the line table gives it.
std::uint32_t LineAt(std::uint32_t pc) {
  if (const EmuLine s = EMU_Symbols().statementAt(Code(pc))) {
    EmuLine last = s;
    for (EmuLine n = EMU_Symbols().nextLine(s); n && n->start == pc; n = EMU_Symbols().nextLine(n))
      if (n->statement) last = n;
    return last->lastLine;
  }
  const EmuLine l = EMU_Symbols().lineAt(Code(pc));
  return l ? l->lastLine : 0;
}

// Whether the address is the entry of an inlined copy, inside the code the
// step stands in, whose call is on another line than the one stepped: there
// gdb's "next" stops, at the call.
bool EntryOfCallOnOtherLine(const StepOverPlace& place, std::uint32_t pc) {
  const EmuInlinedCopy* entered = nullptr;  // the outermost copy inside the step's
  const std::vector<EmuInlinedCopy> copies = EMU_Symbols().inlinedCopiesAt(Code(pc));
  for (const EmuInlinedCopy& f : copies)
    if (EMU_Symbols().copyInside(f.scope, place.copy)) entered = &f;
  return entered && pc == entered->entry && entered->callLine && entered->callLine != place.line;
}

StepOverPlace StepOverPlaceAt(std::uint32_t pc) {
  return StepOverPlace{EMU_Symbols().functionAt(Code(pc)), InnermostCopyAt(pc), LineAt(pc)};
}

// Where a step over starts.  At the entry of inlined copies, unless a
// breakpoint stopped there, the step stands at their call in the code
// around them, as gdb's frames have it (it shows the call, not the inlined
// function, there): the copies entered at the PC are passed as calls.
StepOverPlace StepOverStart(std::uint32_t pc) {
  StepOverPlace place = StepOverPlaceAt(pc);
  if (BreakpointAtPc()) return place;
  const std::vector<EmuInlinedCopy> copies = EMU_Symbols().inlinedCopiesAt(Code(pc));
  std::size_t skipped = 0;
  while (skipped < copies.size() && copies[skipped].entry == pc) ++skipped;
  if (skipped == 0) return place;
  place.copy = skipped < copies.size() ? copies[skipped].scope : nullptr;
  if (copies[skipped - 1].callLine) place.line = copies[skipped - 1].callLine;
  return place;
}

// Whether the step over goes on from the PC where a run of it ended in the
// function it began in.  An inlined copy entered from the code being
// stepped is passed as a call is.  Elsewhere the step ends where a
// statement of another line begins, and goes on with the line it came to
// (as the step of that line) otherwise; a row of another line that is no
// statement, in the same copy, leaves the line as it was.
bool StepGoesOn(StepOverPlace& place, std::uint32_t pc) {
  if (!place.function || EMU_Symbols().functionAt(Code(pc)) != place.function) return false;
  // Code without line information has no next statement to go on to.
  if (!EMU_Symbols().lineAt(Code(pc))) return false;
  const SymbolRecord* copy = InnermostCopyAt(pc);
  // Entering a copy whose call is on another line than the one stepped,
  // the step ends at the call (the copy's entry), as gdb's "next" does.
  if (EMU_Symbols().copyInside(copy, place.copy)) return !EntryOfCallOnOtherLine(place, pc);
  const std::uint32_t line = LineAt(pc);
  if (line != place.line && ExactLineStart(pc)) return false;
  const EmuLine l = EMU_Symbols().lineAt(Code(pc));
  const bool rowWithoutStatement = l && l->start == pc && line != place.line && copy == place.copy;
  if (!rowWithoutStatement) place.line = line;
  place.copy = copy;
  return true;
}

// The stack floor of one pass of a step over from the PC through the code
// up to the end: the frame's body floor, lowered by what the pass's own
// code takes from the stack.  Optimised code sets up a frame only on the
// paths that need it, in the middle of a line, and the exits behind that
// are reached with the stack pointer below the floor of the step's start.
// A pass that goes on from where another ended has no floor when the code
// moves the stack pointer in other ways.
Floor PassFloor(Floor body, std::uint32_t pc, std::uint32_t end, bool goingOn) {
  constexpr std::uint32_t kScanBytes = 4096;
  if (!body || !EMU_ContextValid(EMU_RegisterContext(kRegCurrent))) return body;
  if (end <= pc || end - pc > kScanBytes) return goingOn ? std::nullopt : body;
  const std::uint32_t size = (end - pc) & ~3u;
  std::vector<std::uint8_t> code(size);
  if (size == 0) return body;
  if (EMU_ReadMemoryForDisplay(Code(pc), code.data(), size) != 1) return goingOn ? std::nullopt : body;
  std::int64_t taken = 0;
  for (std::uint32_t i = 0; i + 4 <= size; i += 4) {
    std::int32_t delta = 0;
    const DisStackEffect effect = DIS_StackPointerEffect(code.data() + i, &delta);
    if (effect == DisStackEffect::kOther) return goingOn ? std::nullopt : body;
    if (effect == DisStackEffect::kAdjust && delta < 0) taken += delta;
  }
  const std::int64_t low = std::max<std::int64_t>(0, std::int64_t{Sp()} + taken);
  return Floor(std::min(*body, static_cast<std::uint32_t>(low)));
}

// The inlined copy that the code analysis of the step over stands in, for
// the time of the step.
class StepCopyScope {
 public:
  StepCopyScope() = default;
  ~StepCopyScope() { EMU_SetStepInlinedCopy(nullptr); }
  StepCopyScope(const StepCopyScope&) = delete;
  StepCopyScope& operator=(const StepCopyScope&) = delete;
  void Set(const SymbolRecord* copy) { EMU_SetStepInlinedCopy(copy); }
};

}  // namespace

void EMU_StepOverHll() {
  if (VM_IsOn()) EMU_RaiseVmActive();
  if (EMU_Trace().ctsOwnsRunControl()) {
    EMU_Trace().ctsGo(true);
    EMU_DeviceState().goingIndicator = 2;
    return;
  }
  StepPreamble();
  if (EMU_Views().javaFrameInVm()) {
    EMU_Views().javaStep(kEmuJavaStepOverLine, 0);
    return;
  }
  AddressValue a = PcAddress();
  if (g_step.resetSeen && !EMU_Symbols().lineAt(Code(a.offset))) return EMU_StepOverAsm();
  bool unwind = EMU_Setup().stepByStep != 0;
  // The frame's own exits of its lines; deeper frames of a recursion pass
  // them with the stack pointer below the frame's body.
  const Floor body = unwind ? std::nullopt : BodyFloor();
  StepOverPlace place = StepOverStart(a.offset);
  StepCopyScope copyScope;
  bool goingOn = false;  // the pass goes on from where the one before ended
  for (int pass = 0; !unwind; ++pass, goingOn = true) {
    copyScope.Set(place.copy);
    const EmuLine l = EMU_Symbols().lineAt(Code(a.offset));
    if (!l) {
      if (EMU_Setup().stepAutoAsm) return NoSourceLine(Code(a.offset));
      unwind = true;
      break;
    }
    std::uint32_t e = l->end + 1;
    EmuLine cur = l;
    while (EMU_InEpilogueRange(e) && !EntryOfCallOnOtherLine(place, e)) {
      const EmuLine n = EMU_Symbols().nextLine(cur);
      if (!n) break;
      cur = n;
      e = n->end + 1;
    }
    if (e == l->start) {
      unwind = true;
      break;
    }
    if (EMU_AnalyseCodeRange(a, e - 1, kAnalyseStepOver, l.record) < 0) {
      if (pass == 0) {
        unwind = true;
        break;
      }
      return;
    }
    std::uint8_t cls = 0;
    if (!IsStepPoint(a.offset, &cls)) {
      Suspend();
      bool skipRun = false;
      const Floor floor = PassFloor(body, a.offset, e, goingOn);
      const std::vector<std::uint32_t> points = StepPointsBeside(a.offset);
      if (!PlaceExits(a.offset, nullptr, points)) {
        if (pass) return;
        const auto atStop = [floor, points] {
          return (IsExit(Pc()) || std::find(points.begin(), points.end(), Pc()) != points.end()) && InFrame(floor);
        };
        const Fallback f = SingleStepFallback(atStop, [a, points] { return PlaceExits(a.offset, nullptr, points); });
        if (f == Fallback::kInterrupted || f == Fallback::kBreakpoint) return;
        skipRun = f == Fallback::kEndTest;
      }
      if (!skipRun) Run(1, floor);
      if (!Wait(1000)) return;
      FeedTrace();
      a = PcAddress();
      if (!IsStepPoint(a.offset, &cls)) {
        if (!BreakpointAtPc() && StepGoesOn(place, a.offset)) {
          if (WIN_CheckBreak()) {
            WIN_ErrInterrupted();
            return;
          }
          continue;
        }
        EMU_MarkStateChanged();
        return;
      }
    }
    // At a step point.
    const EmuSymbol f = EMU_Symbols().functionAt(Code(a.offset));
    if (EMU_SingleStep(0x20403) != 1) EMU_RaiseLastError();
    EMU_ReadRegisters();
    if (BreakpointAtPc()) return;
    if (f && !(Pc() > f->start && Pc() < f->end)) {
      std::uint32_t r = 0;
      if (!EMU_Views().unwindFrame(&r, nullptr) || !(r > f->start && r < f->end)) {
        // Returned into the middle of a line of the caller: the step goes
        // on there to the next statement, as gdb's "next" does.
        if ((cls & kStepClassReturn) && EMU_Symbols().lineAt(Code(Pc())) && !ExactLineStart(Pc())) {
          place = StepOverPlaceAt(Pc());
          a = PcAddress();
          continue;
        }
        return;
      }
      const Floor atCall = SpFloor();
      if (!PlaceAll({r})) {
        SingleStepFallback([r, atCall] { return AtInFrame(r, atCall); }, nullptr);
      } else {
        Run(1, atCall);
        if (!Wait(1000)) return;
      }
      if (BreakpointAtPc()) return;
    }
    WIN_SetProgress(-1, "Stepping...");
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return;
    }
    a = PcAddress();
    if (ExactLineStart(a.offset) && !StepGoesOn(place, a.offset)) {
      EMU_MarkStateChanged();
      return;
    }
  }
  // Unwind loop: one step, and when it left the function, run to the return address.
  for (;;) {
    const AddressValue start = PcAddress();
    const EmuSymbol f = EMU_Symbols().functionAt(Code(start.offset));
    std::uint32_t frame = 0;
    if (!EMU_Views().unwindFrame(nullptr, &frame)) return;
    if (EMU_StepOnce() != 1) EMU_RaiseLastError();
    if (!Wait(1000)) return;
    EMU_ReadRegisters();
    std::uint32_t r = 0;
    if (f) {
      if (Pc() > f->start && Pc() < f->end) return;
      if (!EMU_Views().unwindFrame(&r, nullptr) || !(r > f->start && r < f->end)) return;
    } else {
      std::uint32_t frame2 = 0;
      if (!EMU_Views().unwindFrame(&r, &frame2)) return;
      if (frame2 == frame || r < start.offset || r > start.offset + 100) return;
    }
    const Floor atCall = SpFloor();
    if (!PlaceAll({r})) {
      SingleStepFallback([r, atCall] { return AtInFrame(r, atCall); }, nullptr);
      return;
    }
    Run(1, atCall);
    if (!Wait(1000) || Pc() != r) return;
    if (ExactLineStart(Pc()) || !EMU_Symbols().lineAt(Code(Pc()))) break;
  }
  EMU_MarkStateChanged();
}

void EMU_GoNext() {
  Preamble(true);
  const AddressValue a = VM_IsOn() ? VmPcAddress() : PcAddress();
  std::uint32_t t = 0;
  bool call = false;
  EmuLine l = EMU_DebugMode() == kDebugHll ? EMU_Symbols().lineAt(Code(a.offset)) : EmuLine{};
  if (l) {
    // The next place where a statement begins.
    EmuLine n = EMU_Symbols().nextLine(l);
    while (n && (n->start == a.offset || !n->statement)) n = EMU_Symbols().nextLine(n);
    if (!n) l = EmuLine{};
    else t = n->start;
  }
  if (!l) {
    std::uint32_t length = 4;
    const std::uint8_t cls = EMU_InstructionClass(a, &length, nullptr);
    if (cls & kStepClassUndecodable) EMU_RaiseLastError();
    t = a.offset + length;
    call = (cls & kStepClassCall) != 0;
  }
  if (VM_IsOn()) return VmGoUntil({t});
  if (EMU_Trace().ctsOwnsRunControl()) return CtsGoUntil({t});
  // The frame comes to the next line with the stack pointer of its body, and
  // back from a call with the stack pointer as at the call; deeper frames of
  // a recursion pass t below that.
  const Floor floor = l ? BodyFloor() : call ? SpFloor() : std::nullopt;
  EMU_Views().clearLocationHistory();
  if (!PlaceAll({t})) {
    const Fallback f = SingleStepFallback([t, floor] { return AtInFrame(t, floor); }, [t] { return PlaceAll({t}); });
    if (f != Fallback::kRetried) return;
  }
  EMU_Views().flushRegisters();
  Run(0, floor);
}

void EMU_GoReturn() {
  Preamble(true);
  if (EMU_Views().javaFrameInVm()) {
    EMU_Views().flushRegisters();
    EMU_Views().javaStep(kEmuJavaGoReturn, 0);
    return;
  }
  const EmuSymbol f = EMU_Symbols().functionAt(Code(Pc()));
  if (!f) WIN_Error("#emu_nofunc");
  const int state = EMU_FunctionReturnPoint(f.record);
  std::vector<std::uint32_t> points;
  for (const std::uint32_t r : EMU_Symbols().returnPoints(f.record)) {
    if (points.size() > kStepPointMax) break;
    points.push_back(r);
  }
  if (state == 0 || (state == 2 && points.empty())) WIN_Error("#emu_nogoret");
  if (state == 1) WIN_Error("#emu_nogoret2");
  if (points.size() > kStepPointMax) WIN_Error("#emu_nogoret");
  if (VM_IsOn() || EMU_Trace().ctsOwnsRunControl()) {
    if (points.size() > 32) WIN_Error("#emu_nogoret");
    return VM_IsOn() ? VmGoUntil(points) : CtsGoUntil(points);
  }
  // The frame returns with the stack pointer back at its value at the call
  // that entered it; deeper frames of a recursion return below it.
  const Floor floor = EntryFloor();
  EMU_Views().clearLocationHistory();
  if (!PlaceAll(points)) {
    auto isPoint = [points, floor] {
      return std::find(points.begin(), points.end(), Pc()) != points.end() && InFrame(floor);
    };
    const Fallback r = SingleStepFallback(isPoint, [points] { return PlaceAll(points); });
    if (r == Fallback::kEndTest || r == Fallback::kBreakpoint || r == Fallback::kInterrupted) return;
    if (r != Fallback::kRetried) {
      SingleStepFallback(isPoint, nullptr, false);
      return;
    }
  }
  EMU_Views().flushRegisters();
  Run(0, floor);
}

void EMU_GoUp(int levels, const AddressValue* address) {
  if (EMU_Trace().ctsOwnsRunControl()) EMU_RaiseCtsActive();
  Preamble(true);
  if (!address && EMU_Views().javaFrameInVm()) {
    EMU_Views().flushRegisters();
    EMU_Views().javaStep(kEmuJavaGoUp, levels);
    return;
  }
  std::uint32_t t = 0;
  const std::uint32_t at = address ? address->offset : Pc();
  if (!EMU_Views().unwindToLevel(levels, &at, &t)) WIN_Error("#emu_noframe");
  const EmuLine l = EMU_Symbols().lineAt(Code(t));
  if (VM_IsOn()) return VmGoUntil({t});
  // One level up, the caller gets t back with the stack pointer at the
  // current frame's entry; deeper frames of a recursion, and this frame
  // itself, pass t below it.
  const bool ownFrame = !address || EMU_Symbols().functionAt(Code(address->offset)) == EMU_Symbols().functionAt(Code(Pc()));
  const Floor floor = levels <= 1 && ownFrame ? EntryFloor() : std::nullopt;
  EMU_Views().clearLocationHistory();
  if (EMU_DebugMode() == kDebugHll && l && l->end + 1 != l->start && l->start != t)
    return StepHllFrom(AddressValue{t, ProgAccess()}, floor);
  bool skipRun = false;
  if (!PlaceAll({t})) {
    const Fallback f = SingleStepFallback([t, floor] { return AtInFrame(t, floor); }, [t] { return PlaceAll({t}); });
    if (f == Fallback::kBreakpoint || f == Fallback::kInterrupted) return;
    skipRun = f == Fallback::kEndTest;
  }
  if (!skipRun) {
    EMU_Views().flushRegisters();
    Run(0, floor);
  }
  if (!Wait(1000)) return;
  if (Pc() == t && EMU_DebugMode() == kDebugHll && !ExactLineStart(t) && EMU_Symbols().lineAt(Code(t))) EMU_Step();
}


