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
  // The inlined copies a line step's stop stands before, at that PC.
  int stopCalls = 0;
  std::uint32_t stopCallsPc = 0;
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
int CallsEnteredAt(std::uint32_t pc, const std::vector<EmuInlinedCopy>& copies);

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
  if (l->repeated || (before && before->start == l->start) || (following && following->start == l->start))
    return f->start;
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

int EMU_StopInlinedCalls() {
  if (g_step.stopCalls == 0 || EMU_RunState() != 0 || !EMU_ContextValid(EMU_RegisterContext(kRegCurrent)) ||
      Pc() != g_step.stopCallsPc)
    return 0;
  return g_step.stopCalls;
}

void EMU_ForgetStopInlinedCalls() { g_step.stopCalls = 0; }

std::uint32_t EMU_FunctionBodyStart(std::uint32_t start) {
  const EmuSymbol f = EMU_Symbols().functionAt(Code(start));
  return f && f->start == start ? BodyStart(f) : start;
}

void EMU_NoteBreakpointStop() {
  g_step.stopCalls = 0;
  // Called while the stop is evaluated: the registers the stop reported.
  const std::uint32_t pc = EMU_RegisterImage().regs[kRegWordPc];
  const std::vector<EmuInlinedCopy> copies = EMU_Symbols().inlinedCopiesAt(Code(pc));
  if (copies.empty()) return;
  std::vector<std::string> named;
  for (const BreakpointEntry& e : EMU_Breakpoints()) {
    const bool stops = !(e.options & (kBpOptDisable | kBpOptStep)) && (e.types & kBpProgramKinds) &&
                       pc >= e.start.offset && pc <= e.end.offset;
    if (!stops) continue;
    // One on an address or a line stops in the innermost code there.
    if (e.function.empty()) return;
    named.push_back(e.function);
  }
  if (named.empty()) return;
  int calls = 0;
  for (std::size_t i = 0; i < copies.size() && i < static_cast<std::size_t>(CallsEnteredAt(pc, copies)); ++i) {
    if (std::find(named.begin(), named.end(), copies[i].name) != named.end()) break;
    ++calls;
  }
  g_step.stopCalls = calls;
  g_step.stopCallsPc = pc;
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
    // Inside the Java virtual machine the recorded program steps by byte codes.
    EMU_Trace().ctsStepSingle(Hll(), EMU_Views().javaFrameInVm());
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

// ---- Line steps as gdb's "step" and "next" take them ------------------------------------------
//
// A line step runs through the step range (the addresses of the row of the
// line table it stands on) and looks at each place where control leaves
// it: a call goes into the function (Step.Hll, behind its prologue) or is
// passed (Step.Over and functions without lines); a return or a row of the
// same line goes on with the range of the row reached; the step ends where
// a statement row of another line or file begins, at the entry of an
// inlined copy called from another line (at the call, in the code around
// the copy; the next Step.Hll goes into it), and in code without lines.  A
// row that begins no statement goes on without taking its line, in the
// frame the step stands in.  The place a step ends is always a stop: the
// step waits for the target (the user may break it).

// The row a stop at the address stands on, with the range of the addresses
// that have its line (end exclusive).
struct StepRow {
  bool valid = false;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t line = 0;
  const SourceFileRecord* source = nullptr;
  bool statement = false;
};
StepRow RowAt(std::uint32_t pc) {
  const EmuLine l = EMU_Symbols().stopLineAt(Code(pc));
  if (!l || l->end < l->start || pc < l->start || pc > l->end) return StepRow{};
  return StepRow{true, l->start, l->end + 1, l->line, l->source, l->statement};
}

// The inlined copies entered at the address, innermost first, that a stop
// there stands before: each that begins there (its entry, or a range
// entered from outside the copy) up to the first that does not.
int CallsEnteredAt(std::uint32_t pc, const std::vector<EmuInlinedCopy>& copies) {
  int n = 0;
  for (const EmuInlinedCopy& c : copies) {
    if (pc != c.entry && EMU_Symbols().copyHolds(c.scope, pc - 1)) break;
    ++n;
  }
  return n;
}

void SetStop(int calls) {
  g_step.stopCalls = calls;
  g_step.stopCallsPc = Pc();
}

// Waits until the target stopped; false when the user broke the wait (the
// target is stopped then too, where it was).
bool WaitStopped() {
  while (!Wait(500)) {
    WIN_SetProgress(-1, "Stepping...");
    if (WIN_CheckBreak()) {
      EMU_BreakUnlessNonstop();
      Wait(1000);
      EMU_Tasks().invalidateCurrent();
      WIN_ErrInterrupted();
      return false;
    }
  }
  return true;
}

// How the step came to the PC.
enum class Came { kPlain, kCall, kReturn, kEnd };

// The exits of the addresses start..end (end exclusive), where control can
// leave them, and the instructions whose successor is known only when they
// run (returns, computed transfers, and calls when the step goes into
// them).  False when the code cannot be decoded.
struct RangeExits {
  std::vector<std::uint32_t> exits;
  std::vector<std::uint32_t> points;
};
bool ExitsOf(std::uint32_t start, std::uint32_t end, bool passCalls, RangeExits* out) {
  constexpr std::uint32_t kMaxBytes = 4096;
  if (end <= start || end - start > kMaxBytes) return false;
  for (std::uint32_t a = start; a < end;) {
    std::uint32_t length = 4;
    std::uint32_t target = 0;
    const std::uint8_t cls = EMU_InstructionClass(Code(a), &length, &target);
    if (cls & kStepClassUndecodable) return false;
    if (cls & kStepClassCall) {
      if (!passCalls) out->points.push_back(a);
    } else if (cls & (kStepClassReturn | kStepClassComputed)) {
      out->points.push_back(a);
    } else if ((cls & (kStepClassJump | kStepClassBranch)) && (target < start || target >= end)) {
      out->exits.push_back(target);
    }
    a += length ? length : 4;
  }
  out->exits.push_back(end);
  return true;
}

// The plain instructions from the address on, up to the end (exclusive)
// or the first transfer of control, become the trace list that the step
// recorder gets after the run.
void CollectTrace(std::uint32_t from, std::uint32_t end) {
  std::vector<StepTraceRecord>& trace = EMU_StepTraceList();
  trace.clear();
  for (std::uint32_t a = from; a < end && trace.size() < kStepTraceMax;) {
    std::uint32_t length = 4;
    const std::uint8_t cls = EMU_InstructionClass(Code(a), &length, nullptr);
    if (cls & (kStepClassUndecodable | kStepClassTransfers)) break;
    if (length == 0 || length > sizeof(StepTraceRecord::opcode)) break;
    StepTraceRecord r;
    r.offset = a;
    r.access = ProgAccess();
    r.length = length;
    if (EMU_ReadMemoryForDisplay(Code(a), r.opcode, length) != 1) break;
    trace.push_back(r);
    a += length;
  }
}

class LineStep {
 public:
  explicit LineStep(bool over) : over_(over) {}
  // The step from the PC.
  void Step();

 private:
  Came Advance();
  Came StepInstruction();
  bool InRange(std::uint32_t pc) const { return pc >= start_ && pc < end_; }
  // Runs to the address in the frame the stack pointer names; false when
  // the run ended elsewhere.
  bool RunTo(std::uint32_t address, Floor floor);
  // Into the function a call entered: behind its prologue.
  void IntoFunction(const EmuSymbol& f);
  void End(int calls) {
    SetStop(calls);
    EMU_MarkStateChanged();
  }
  void EndAtBreakpoint() {
    EMU_NoteBreakpointStop();
    EMU_MarkStateChanged();
  }
  // Sets the step range to the row's; a step over takes the epilogue
  // scopes entered behind it along, of the inlined copies those called
  // from the line being stepped (line_): at the call of another line's
  // copy "next" stops, and in a copy the step stands in it goes on by
  // rows.
  void SetRange(const StepRow& row);

  bool over_;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
  // The frame the step stands in: a count of the frames left since the
  // step began (the real frame), the inlined copy shown (null: the
  // function's own code) and the function.
  int epoch_ = 0;
  int stepEpoch_ = 0;
  const SymbolRecord* stepCopy_ = nullptr;
  EmuSymbol stepFunction_;
  // The line being stepped (0: none, after a row that begins no statement
  // in another frame).
  std::uint32_t line_ = 0;
  const SourceFileRecord* source_ = nullptr;
};

Came LineStep::StepInstruction() {
  const std::uint32_t pc = Pc();
  std::uint32_t length = 4;
  const std::uint8_t cls = EMU_InstructionClass(Code(pc), &length, nullptr);
  if (EMU_SingleStep(0x20403) != 1) EMU_RaiseLastError();
  EMU_ReadRegisters();
  if (cls & kStepClassUndecodable) return Came::kPlain;
  if ((cls & kStepClassCall) && Pc() != pc + length) return Came::kCall;
  if (cls & kStepClassReturn) return Came::kReturn;
  return Came::kPlain;
}

// From the PC to the next place the step looks at: through the step range
// with temporary breakpoints at its exits (single steps where they cannot
// be placed), else one instruction.
Came LineStep::Advance() {
  const std::uint32_t pc = Pc();
  RangeExits r;
  if (!InRange(pc) || !ExitsOf(start_, end_, over_, &r)) return StepInstruction();
  if (std::find(r.points.begin(), r.points.end(), pc) != r.points.end()) return StepInstruction();
  std::vector<std::uint32_t> stops = r.exits;
  for (std::uint32_t p : r.points)
    if (p != pc) stops.push_back(p);
  Suspend();
  // Passing calls, the deeper frames of a recursion reach these places with
  // the stack pointer below the frame's.
  const Floor floor = over_ ? PassFloor(BodyFloor(), pc, end_, false) : std::nullopt;
  if (!PlaceAll(stops)) {
    const auto atStop = [&stops, floor] {
      return std::find(stops.begin(), stops.end(), Pc()) != stops.end() && InFrame(floor);
    };
    const Fallback f = SingleStepFallback(atStop, [&stops] { return PlaceAll(stops); });
    if (f == Fallback::kInterrupted) return Came::kEnd;
    if (f != Fallback::kRetried) return Came::kPlain;
  }
  CollectTrace(pc, end_);
  Run(1, floor);
  if (!WaitStopped()) return Came::kEnd;
  FeedTrace();
  // Stopped where the run began: not by the step's breakpoints (the user's
  // break, or the target's own stop).
  if (Pc() == pc) return Came::kEnd;
  return Came::kPlain;
}

void LineStep::SetRange(const StepRow& row) {
  start_ = row.start;
  end_ = row.end;
  const auto passes = [this](std::uint32_t at) {
    if (!EMU_InEpilogueRange(at)) return false;
    const std::vector<EmuInlinedCopy> copies = EMU_Symbols().inlinedCopiesAt(Code(at));
    const int entered = CallsEnteredAt(at, copies);
    if (entered == 0) return false;  // the code the step stands in goes on
    const EmuInlinedCopy& call = copies[static_cast<std::size_t>(entered - 1)];
    return call.callLine == line_ && call.callSource == source_;
  };
  for (int guard = 0; over_ && guard < kAnalyseMaxDepth && passes(end_); ++guard) {
    const StepRow next = RowAt(end_);
    if (!next.valid || next.end <= end_) break;
    end_ = next.end;
  }
}

bool LineStep::RunTo(std::uint32_t address, Floor floor) {
  Suspend();
  if (!PlaceAll({address})) {
    const Fallback f = SingleStepFallback([address, floor] { return AtInFrame(address, floor); }, nullptr);
    return f == Fallback::kEndTest;
  }
  Run(1, floor);
  if (!WaitStopped()) return false;
  return Pc() == address && !BreakpointAtPc();
}

void LineStep::IntoFunction(const EmuSymbol& f) {
  const std::uint32_t body = BodyStart(f);
  if (body != Pc()) {
    if (!PlaceAll({body})) {
      SingleStepFallback([body] { return Pc() == body; }, nullptr);
    } else {
      Run(1);
      if (!WaitStopped()) return End(0);
    }
  }
  if (BreakpointAtPc()) return EndAtBreakpoint();
  End(CallsEnteredAt(Pc(), EMU_Symbols().inlinedCopiesAt(Code(Pc()))));
}

void LineStep::Step() {
  std::uint32_t pc = Pc();
  std::vector<EmuInlinedCopy> copies = EMU_Symbols().inlinedCopiesAt(Code(pc));
  const int passed = std::min<int>(EMU_StopInlinedCalls(), static_cast<int>(copies.size()));
  // At the call of an inlined copy, Step.Hll goes into it without a run.
  if (!over_ && passed > 0) return End(passed - 1);
  const StepRow first = RowAt(pc);
  if (!first.valid) return End(0);
  line_ = first.line;
  source_ = first.source;
  if (passed > 0) {
    // Passing the copy at its call: its line is the call's, its range ends
    // with the copy.
    const EmuInlinedCopy& call = copies[static_cast<std::size_t>(passed - 1)];
    line_ = call.callLine;
    source_ = call.callSource;
    SetRange(first);
    end_ = std::min(end_, call.last + 1);
  } else {
    SetRange(first);
  }
  stepCopy_ = passed < static_cast<int>(copies.size()) ? copies[static_cast<std::size_t>(passed)].scope : nullptr;
  stepFunction_ = EMU_Symbols().functionAt(Code(pc));
  for (;;) {
    Came came = Advance();
    if (came == Came::kEnd || !Valid()) return End(0);
    pc = Pc();
    if (BreakpointAtPc()) return EndAtBreakpoint();
    if (came == Came::kCall) {
      // Into a function: Step.Hll stops behind its prologue when it has
      // lines; else the call is passed.
      const EmuSymbol f = EMU_Symbols().functionAt(Code(pc));
      const bool lines = static_cast<bool>(EMU_Symbols().lineAt(Code(f ? f->start : pc)));
      if (!over_ && lines) return IntoFunction(f);
      if (!over_ && EMU_Setup().stepAutoAsm) return End(0);
      if (!RunTo(EMU_RegisterContext(kRegCurrent)[kRegRa], SpFloor())) return End(0);
      pc = Pc();
      came = Came::kPlain;
    }
    if (came == Came::kReturn) {
      ++epoch_;
    } else if (!(EMU_Symbols().functionAt(Code(pc)) == stepFunction_)) {
      ++epoch_;  // a jump into another function
    }
    if (InRange(pc) && epoch_ == stepEpoch_) continue;
    StepRow row = RowAt(pc);
    if (!row.valid) return End(0);
    copies = EMU_Symbols().inlinedCopiesAt(Code(pc));
    const int entered = CallsEnteredAt(pc, copies);
    const SymbolRecord* shown =
        entered < static_cast<int>(copies.size()) ? copies[static_cast<std::size_t>(entered)].scope : nullptr;
    const bool sameFrame = epoch_ == stepEpoch_;
    // Inside a copy inlined into the code being stepped: Step.Over passes
    // all of it, the copies inlined into it included.
    const bool inInnerCopy =
        sameFrame && shown && shown != stepCopy_ && (!stepCopy_ || EMU_Symbols().copyInside(shown, stepCopy_));
    if (over_ && inInnerCopy) continue;
    if (sameFrame && entered > 0 && shown == stepCopy_) {
      // The entry of a copy inlined into the code being stepped: called from
      // the line being stepped, Step.Hll goes into it and Step.Over through
      // it; else both stop at the call.  (Entered from other code, a copy is
      // a place like any other.)
      const EmuInlinedCopy& call = copies[static_cast<std::size_t>(entered - 1)];
      const bool fromLine = call.callLine == line_ && call.callSource == source_;
      if (!over_) return End(fromLine ? entered - 1 : entered);
      if (fromLine) continue;
      return End(entered);
    }
    if (inInnerCopy) return End(entered);
    bool refresh = true;
    if (pc == row.start && (row.line != line_ || row.source != source_)) {
      if (row.statement) return End(entered);
      if (sameFrame && shown == stepCopy_)
        refresh = false;
      else
        row.line = 0;
    }
    if (refresh) {
      stepEpoch_ = epoch_;
      stepCopy_ = shown;
      stepFunction_ = EMU_Symbols().functionAt(Code(pc));
      line_ = row.line;
      source_ = row.source;
    }
    SetRange(row);
    WIN_SetProgress(-1, "Stepping...");
    if (WIN_CheckBreak()) {
      WIN_ErrInterrupted();
      return End(0);
    }
  }
}

// The line step of Step.Hll (and of Go.Up into the middle of a line, from
// the return address a, which it runs to first).
void StepHllFrom(AddressValue a, Floor floor) {
  if (g_step.resetSeen && !EMU_Symbols().lineAt(Code(a.offset))) {
    if (EMU_StepOnce() != 1) EMU_RaiseLastError();
    return;
  }
  if (EMU_Setup().stepByStep) return PlainLineLoop();
  const EmuLine l = EMU_Symbols().lineAt(Code(a.offset));
  if (!l) {
    if (EMU_Setup().stepAutoAsm) return NoSourceLine(Code(a.offset));
    return PlainLineLoop();
  }
  if (l->end + 1 == l->start) return PlainLineLoop();
  if (a.offset != Pc()) {
    Suspend();
    if (!PlaceAll({a.offset})) {
      if (SingleStepFallback([a, floor] { return AtInFrame(a.offset, floor); }, nullptr) != Fallback::kEndTest) return;
    } else {
      Run(1, floor);
      if (!WaitStopped()) return;
    }
    if (Pc() != a.offset || BreakpointAtPc()) return;
  }
  LineStep(false).Step();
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
  const AddressValue a = PcAddress();
  if (g_step.resetSeen && !EMU_Symbols().lineAt(Code(a.offset))) return EMU_StepOverAsm();
  if (!EMU_Setup().stepByStep) {
    const EmuLine l = EMU_Symbols().lineAt(Code(a.offset));
    if (!l && EMU_Setup().stepAutoAsm) return NoSourceLine(Code(a.offset));
    if (l && l->end + 1 != l->start) return LineStep(true).Step();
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

namespace {

// Code without a function (no debug information, such as the division of
// the compiler's run-time library) returns to where the frame rules of the
// backtrace say its caller goes on, once the stack pointer is back at or
// above its value here: a deeper frame of the same code passes that place
// below it.
void ReturnThroughFrame() {
  // Code that the frame rules give no caller is no function to return from.
  std::uint32_t t = 0;
  if (!EMU_Views().unwindFrame(&t, nullptr) || t == 0) WIN_Error("#emu_nofunc");
  if (VM_IsOn()) return VmGoUntil({t});
  if (EMU_Trace().ctsOwnsRunControl()) return CtsGoUntil({t});
  const Floor floor = SpFloor();
  EMU_Views().clearLocationHistory();
  if (!PlaceAll({t})) {
    const Fallback r = SingleStepFallback([t, floor] { return AtInFrame(t, floor); }, [t] { return PlaceAll({t}); });
    if (r != Fallback::kRetried) return;
  }
  EMU_Views().flushRegisters();
  Run(0, floor);
}

}  // namespace

void EMU_GoReturn() {
  Preamble(true);
  if (EMU_Views().javaFrameInVm()) {
    EMU_Views().flushRegisters();
    EMU_Views().javaStep(kEmuJavaGoReturn, 0);
    return;
  }
  const EmuSymbol f = EMU_Symbols().functionAt(Code(Pc()));
  if (!f) return ReturnThroughFrame();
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


