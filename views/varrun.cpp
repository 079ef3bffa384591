// Variable-driven run control: Step.Change, Step.Till, Go.Change, Go.Till,
// Break.Pass and their Var forms, the check at every stop, and breakpoints
// on the memory of a variable.
#include "views/varrun.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emubreakdlg.h"
#include "emu/emuchange.h"
#include "emu/emucore.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "emu/emusys.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symrec.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"
#include "trace/methods/trpod.h"
#include "views/register.h"
#include "views/varformat.h"
#include "views/vargroup.h"
#include "views/varscope.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr std::uint32_t kSystemUp = 5;  // system states from here on count as up
// Kinds that ElementSize walks through and that IsScalar rejects; an array's element type hangs
// off its TypeDimension record, not directly off the type record.
constexpr std::uint8_t kArrayKind = 4, kStructKind = 6, kUnionKind = 7;
// A breakpoint on a variable: listed and stored by the variable.

// The condition words of the commands, by kind.
constexpr std::uint32_t kChangeWords[] = {0x115, 0x215, 0x415};
// Indexed by the command's kind. Entry 0 is the pass word: it has no run bit and no one-shot bit,
// so StartRun only arms it and a stop does not end it. 0x211, for example, is step, command
// expression and one-shot.
constexpr std::uint32_t kTillWords[] = {0x012, 0x111, 0x211, 0x411};
// The same layout as the command words with the HLL bit in place of the command bit: 0x125 against
// 0x115. GoesOn picks the evaluator by that bit.
constexpr std::uint32_t kHllChangeWords[] = {0x125, 0x225, 0x425};
constexpr std::uint32_t kHllTillWords[] = {0x022, 0x121, 0x221, 0x421};

// The one condition of the system.
struct RunCondition {
  // Zero means that nothing is pending. Ending a condition clears just this word; text, argument
  // and context may stay behind until the next start or reset, so test the word before using them.
  std::uint32_t word = 0;
  // A command-expression condition: the argument as typed.
  std::string text;
  // A change condition: the reference, the parser's result (command
  // expression) or the value's bytes (HLL).
  std::unique_ptr<ParserResult> argument;
  std::array<std::uint8_t, kRunCondValueMax> bytes{};
  // The count of valid bytes in the reference, or -1 when the value could not be read at the
  // start. A value that is still unreadable later (-1 again) counts as unchanged; one that becomes
  // readable with 4 bytes counts as changed.
  std::int32_t valueSize = 0;
  // An HLL condition: its evaluation context and format.
  std::unique_ptr<HllContext> context;
  VarFormat format;
  // Set while the check starts the target again.
  bool restarting = false;
};
RunCondition g_cond;

// HLL_ExprContextFree works on the current context, so the condition's context is made current for
// the call. If it was already the current one, null is put back instead of a pointer to the
// deleted object.
void FreeContext() {
  if (!g_cond.context) return;
  HllContext* saved = HLL_CurrentContext;
  HLL_CurrentContext = g_cond.context.get();
  HLL_ExprContextFree();
  HLL_CurrentContext = saved == g_cond.context.get() ? nullptr : saved;
  g_cond.context.reset();
}

// The context must be released first: the assignment alone would delete the HllContext without
// running HLL_ExprContextFree on it.
void ConditionReset() {
  FreeContext();
  g_cond = RunCondition{};
}
KvnResetRegistration g_condReset(ConditionReset);

std::uint32_t PendingWord() { return g_cond.word; }

// Runs the command's first run; a run that fails leaves no condition behind.
void StartRun(std::uint32_t word) {
  // The word is stored before the target runs, because VAR_CheckRunCondition ignores a stop while
  // the word is zero. A pass word matches none of the branches below and stays armed without a
  // run.
  g_cond.word = word;
  try {
    if (word & kRunCondStep) {
      EMU_ConditionStep();
    } else if (word & kRunCondStepBack) {
      EMU_ConditionStepBack();
    } else if (word & kRunCondGo) {
      EMU_ConditionGo();
    }
  } catch (...) {
    g_cond.word = 0;
    throw;
  }
}

// The Back forms need context tracking.
void RefuseBackWithoutTracking(std::uint32_t word) {
  if ((word & kRunCondStepBack) && !CtsRunControl()) CBF_Error("##cbf_lockcomm");
}

// ---- Command expressions ----------------------------------------------------------------------

int StartCommandCondition(std::uint32_t word, std::uint32_t allowed) {
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  const std::uint32_t type = PAR_ParseStandardArgument(allowed, 0);
  const std::size_t end = CBF_ParseCursor();
  std::unique_ptr<ParserResult> argument;
  // The reference value is copied straight after parsing, since PAR_Result is the parser's shared
  // result and CommandGoesOn reads the new value from the same place at each stop. Till and Pass
  // need no reference.
  if (type != kParEmpty && (word & kRunCondChange)) argument = std::make_unique<ParserResult>(PAR_Result());
  CBF_EndOfArgs();
  // A command without an argument cancels the pending condition and succeeds. This is why both
  // callers include kParEmpty in the allowed types.
  if (type == kParEmpty) {
    g_cond.word = 0;
    g_cond.text.clear();
    return 1;
  }
  // The text is cut from the command line between the two cursor positions, because it is parsed
  // anew at each stop. Trailing blanks do not count towards the limit; 288 characters are refused
  // with the cursor put back on the argument.
  std::string text(CBF_ParseText() + at, end - at);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.size() > kRunCondTextMax) {
    CBF_SetParseCursor(at);
    CBF_ErrValueTooLarge();
  }
  // All refusals come before the old condition is touched, so a command that fails up to here
  // leaves the previous one pending.
  RefuseBackWithoutTracking(word);
  FreeContext();
  g_cond.word = 0;
  g_cond.text = std::move(text);
  g_cond.argument = std::move(argument);
  REG_FlushIfDirty();
  StartRun(word);
  return 1;
}

// Evaluates the saved text; false when it cannot be evaluated.
bool EvaluateCommandText(std::uint32_t allowed) {
  // Its functions read the target as while a command runs.
  const CbfExecutingScope executing;
  return CBF_EvaluateAddressText(g_cond.text.c_str(), allowed) != 0;
}

// ---- HLL expressions --------------------------------------------------------------------------------

// Makes the condition's context current for the lifetime of the scope, with
// its format and full access.
class ConditionScope {
 public:
  // Needs a condition context to exist. The saved format and mode are captured by restore_, which
  // is constructed before this body overwrites them.
  ConditionScope() : saved_(HLL_CurrentContext) {
    HLL_CurrentContext = g_cond.context.get();
    VAR_CurrentFormat = g_cond.format;
    VAR_CurrentFormat.open = static_cast<std::int8_t>(kHllFullAccess);
    VAR_CurrentFormat.spotlight = 0;
    HLL_SetAccessMode(kHllFullAccess);
  }
  ~ConditionScope() { HLL_CurrentContext = saved_; }
  ConditionScope(const ConditionScope&) = delete;
  ConditionScope& operator=(const ConditionScope&) = delete;

 private:
  // Must stay a member initialised ahead of the constructor body. On destruction the previous
  // context comes back first, then this member puts back format and access mode.
  VarFormatRestore restore_;
  HllContext* saved_;
};

// The bytes of the value (at most 128, "#hll_restool" above); -1 for a
// value that cannot be read.
std::int32_t ValueBytes(HllValue* value, std::uint8_t* out) {
  // Throws through HLL_Throw, so callers have to be inside HLL_Try. A size of 128 passes, 129 does
  // not; a zero or negative size yields no bytes.
  if (value->size > kRunCondValueMax) HLL_Throw("#hll_restool");
  const std::int32_t n = std::max(value->size, 0);
  if (n == 0) return 0;
  if (value->kind == HllValueKind::TargetMemory || value->kind == HllValueKind::Register || value->refetch)
    HLL_ValueFetch(value, 0, n, 0);
  // The copy is made only if the cache starts at the value's first byte and holds all n bytes; a
  // partly filled cache counts as unreadable.
  if (value->cacheStart != 0 || value->cacheLength < n) return -1;
  std::memcpy(out, value->cache, static_cast<std::size_t>(n));
  return n;
}

// Var.Step/Go.Change and Var.Step/Go.Till, Var.Break.Pass.
int StartHllCondition(std::uint32_t word) {
  VAR_UseDefaultFormat();
  const bool any = VAR_ParseFormatOptions(0) != 0;
  char* start = nullptr;
  std::int32_t length = 0;
  if (any && !CBF_AtEnd()) length = VAR_ScanVariableArg(&start);
  CBF_EndOfArgs();
  // From here the earlier condition is no longer pending, whether or not the rest of the command
  // succeeds. With no expression given that is the whole effect.
  g_cond.word = 0;
  if (length <= 0 || !start) return 1;
  RefuseBackWithoutTracking(word);
  // The options typed with this command are kept with the condition, as ConditionScope applies
  // them again for every later evaluation.
  const VarFormat format = VAR_CurrentFormat;
  FreeContext();
  g_cond.text.clear();
  g_cond.argument.reset();
  g_cond.format = format;
  g_cond.context = std::make_unique<HllContext>();
  const std::size_t n = std::min(static_cast<std::size_t>(length), sizeof g_cond.context->text - 1);
  std::memcpy(g_cond.context->text, start, n);
  {
    // HLL_ExprContextInit works on the current context. The previous one is put back before the
    // result is tested, so the failure path never deletes a context that is still current.
    HllContext* saved = HLL_CurrentContext;
    HLL_CurrentContext = g_cond.context.get();
    const int ok = HLL_ExprContextInit();
    HLL_CurrentContext = saved;
    if (!ok) {
      g_cond.context.reset();
      MEM_FatalOutOfMemory();
    }
  }
  std::array<std::uint8_t, kRunCondValueMax> bytes{};
  std::int32_t size = 0;
  bool failed = false;
  {
    const ConditionScope scope;
    // A trial evaluation before the run: Change takes its reference bytes here, while Till and
    // Pass merely prove that the value converts to an integer. A bad expression is thus reported
    // at the command and not at the first stop.
    failed = !HLL_Try([&] {
      HLL_ExprEval();
      HllValue* value = g_cond.context->result;
      if (word & kRunCondChange) {
        size = ValueBytes(value, bytes.data());
      } else {
        static_cast<void>(HLL_ValueAsInt64(value));
      }
    });
    if (failed) {
      // The key lives in the context: reported while it exists.
      CBF_SetParseCursor(static_cast<std::size_t>(start - CBF_ParseText()));
      HLL_ReportErrorAtCursor();
    }
  }
  g_cond.bytes = bytes;
  g_cond.valueSize = size;
  REG_FlushIfDirty();
  StartRun(word);
  return 1;
}

// Evaluates the HLL condition again: the go-on answer, false on an error.
bool HllGoesOn() {
  if (!g_cond.context) return false;
  bool goOn = false;
  const ConditionScope scope;
  const bool ok = HLL_Try([&] {
    HLL_ExprEval();
    HllValue* value = g_cond.context->result;
    if (g_cond.word & kRunCondChange) {
      std::array<std::uint8_t, kRunCondValueMax> now{};
      const std::int32_t n = ValueBytes(value, now.data());
      // Unchanged means the same size and the same bytes. The comparison is on raw memory, not on
      // the displayed text.
      goOn = n == g_cond.valueSize &&
             (n <= 0 || std::memcmp(now.data(), g_cond.bytes.data(), static_cast<std::size_t>(n)) == 0);
    } else {
      const std::int64_t v = HLL_ValueAsInt64(value);
      // The one-shot bit turns the test round. Till runs on while the value is 0 and stops at 1;
      // Pass runs on while the value is nonzero and lets the stop be reported at 0.
      goOn = (g_cond.word & kRunCondOneShot) ? v == 0 : v != 0;
    }
  });
  return ok && goOn;
}

// Parses the saved text again and compares or tests the shared parser result. Change compares the
// first 8 bytes of the value; a text that no longer evaluates answers false, which reports the
// stop.
bool CommandGoesOn() {
  if (g_cond.word & kRunCondChange) {
    if (!EvaluateCommandText(kParInteger | kParHex) || !g_cond.argument) return false;
    return std::memcmp(PAR_Result().value, g_cond.argument->value, 8) == 0;
  }
  if (!EvaluateCommandText(kParBoolean)) return false;
  const std::uint32_t low = static_cast<std::uint32_t>(PAR_Result().I());
  return (g_cond.word & kRunCondOneShot) ? low == 0 : low != 0;
}

// The HLL side turns its errors into false by HLL_Try; a TrapJump that gets this far is treated
// alike, so a condition that cannot be evaluated never starts the target again.
bool GoesOn() {
  try {
    return (g_cond.word & kRunCondHll) ? HllGoesOn() : CommandGoesOn();
  } catch (const TrapJump&) {
    return false;
  }
}

// ---- Breakpoints on a variable ------------------------------------------------------------------

// The size of one element of the value: the innermost element of an array,
// else the value's own size.
std::uint32_t ElementSize(const HllValue* value) {
  // For int a[3][4] with 4-byte elements the loop goes from the outer array to the inner one to
  // int and returns 4, not 48. A value that is no array keeps the type it began with and falls
  // through to its own size. The depth limit ends the walk on a type chain that loops.
  const TypeRecord* t = value->type ? HLL_PlainType(value->type) : nullptr;
  for (int depth = 0; t && t->kind == kArrayKind && t->first && depth < 64; ++depth) {
    const auto* dimension = static_cast<const TypeDimension*>(t->first);
    if (!dimension->element) break;
    t = HLL_PlainType(dimension->element);
  }
  if (t && t != HLL_PlainType(value->type)) return t->size;
  return static_cast<std::uint32_t>(std::max(value->size, 0));
}

// Whether the value is a scalar (no structure, union or array).
bool IsScalar(const HllValue* value) {
  const TypeRecord* t = value->type ? HLL_PlainType(value->type) : nullptr;
  return t && t->kind != kArrayKind && t->kind != kStructKind && t->kind != kUnionKind;
}

// ---- Rows ------------------------------------------------------------------------------------------

int StepGroup(std::uintptr_t table) { return CBF_SubCommand(table); }

// The number in each row is the index into kHllTillWords or kHllChangeWords, so the same number
// means different things per handler: 2 is 0x221 for Till and 0x425 for BackChange.
CommandEntry g_stepRows[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "T", "TILL", "  Till   ", 2, &VAR_StartHllTillCommand, "emu:v.s.t"},
    {kCmdCommand, "C", "CHANGE", " Change  ", 1, &VAR_StartHllChangeCommand, "emu:v.s.c"},
    {kCmdCommand, "BT", "BACKTILL", "BackTill ", 3, &VAR_StartHllTillCommand, "emu:v.s.bt"},
    {kCmdCommand, "BC", "BACKCHANGE", "BackChange", 2, &VAR_StartHllChangeCommand, "emu:v.s.bc"},
    kEnd,
};

CommandEntry g_goRows[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "", "DIRECT", " direct  ", 2, &VAR_BreakOnVariableCommand, "emu:v.g."},
    {kCmdCommand, "T", "TILL", "  Till   ", 1, &VAR_StartHllTillCommand, "emu:v.g.t"},
    {kCmdCommand, "C", "CHANGE", " Change  ", 0, &VAR_StartHllChangeCommand, "emu:v.g.c"},
    {kCmdCommand, "B", "BACK", "  Back   ", 4, &VAR_BreakOnVariableCommand, "emu:v.g.b"},
    kEnd,
};

// Set and Pass both carry 0 but go to different handlers: a breakpoint for the one, the pass word
// 0x022 for the other.
CommandEntry g_breakRows[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "", "DIRECT", " direct  ", 3, &VAR_BreakOnVariableCommand, "emu:v.b."},
    {kCmdCommand, "S", "SET", "   Set   ", 0, &VAR_BreakOnVariableCommand, "emu:v.b.s"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 1, &VAR_BreakOnVariableCommand, "emu:v.b.d"},
    {kCmdCommand, "P", "PASS", "  Pass   ", 0, &VAR_StartHllTillCommand, "emu:v.b.p"},
    kEnd,
};

// These rows carry the address of a subtable as their value; StepGroup hands it on to the command
// parser.
CommandEntry g_groupRows[] = {
    {kCmdGroup, "S", "STEP", "  Step   ", CBF_TableValue(g_stepRows), &StepGroup, "emu:v.s"},
    {kCmdGroup, "G", "GO", "   Go    ", CBF_TableValue(g_goRows), &StepGroup, "emu:v.g"},
    {kCmdGroup, "B", "BREAK", "  Break  ", CBF_TableValue(g_breakRows), &StepGroup, "emu:v.b"},
    kEnd,
};

}  // namespace

std::uint32_t VAR_RunCondition() { return g_cond.word; }

int VAR_StartChangeCommand(int kind) {
  if (kind < 0 || kind > 2) return 0;
  return StartCommandCondition(kChangeWords[kind], kParEmpty | kParInteger | kParHex);
}

int VAR_StartTillCommand(int kind) {
  if (kind < 0 || kind > 3) return 0;
  return StartCommandCondition(kTillWords[kind], kParEmpty | kParBoolean);
}

int VAR_StartHllChangeCommand(std::uintptr_t value) {
  if (value > 2) return 0;
  return StartHllCondition(kHllChangeWords[value]);
}

int VAR_StartHllTillCommand(std::uintptr_t value) {
  if (value > 3) return 0;
  return StartHllCondition(kHllTillWords[value]);
}

int VAR_CheckRunCondition(int stoppedByStep) {
  if (EMU_System().systemState < kSystemUp || g_cond.word == 0) return 0;
  // The flag is set for the length of the restart call further down. A nested call therefore
  // cancels the condition instead of starting the target a second time from within the first
  // start.
  if (g_cond.restarting) {
    // Entered again while the restart runs: that stop ends the condition.
    g_cond.restarting = false;
    VAR_CompletePendingAction();
    return 0;
  }
  const std::uint32_t word = g_cond.word;
  // A stop made by a step does not concern a Go or Pass condition: it is reported and the
  // condition stays pending.
  if (stoppedByStep == 1 && !(word & (kRunCondStep | kRunCondStepBack))) return 0;
  // The condition no longer asks to go on. Change and Till are finished and get cancelled; Pass
  // stays armed for the next stop.
  if (!GoesOn()) {
    if (word & kRunCondOneShot) VAR_CompletePendingAction();
    return 0;
  }
  SYS_RequestUpdate();
  REG_FlushIfDirty();
  g_cond.restarting = true;
  int result = 1;
  try {
    if (word & kRunCondStep) {
      EMU_ConditionStep();
      result = 2;
    } else if (word & kRunCondStepBack) {
      EMU_ConditionStepBack();
      result = 2;
    } else {
      // Reached by Go conditions and by Pass, whose word has neither step bit.
      EMU_ConditionRestartGo();
    }
  } catch (...) {
    // A restart that fails ends the condition; its error is shown.
    g_cond.restarting = false;
    g_cond.word = 0;
    throw;
  }
  g_cond.restarting = false;
  return result;
}

int VAR_CompletePendingAction() {
  if (g_cond.word == 0) return 0;
  // Cleared before the poll, so that a stop noticed by the poll finds no condition and cannot
  // start the target again.
  g_cond.word = 0;
  EMU_PollStatus(0);
  return EMU_RunState() == 0 ? 1 : 0;
}

int VAR_BreakOnVariableCommand(std::uintptr_t value) {
  VAR_UseDefaultFormat();
  const bool any = VAR_ParseFormatOptions(0) != 0;
  char* start = nullptr;
  std::int32_t length = 0;
  // A slash at this place begins the options, so the command has no variable.
  if (any && !CBF_AtEnd() && CBF_ParseText()[CBF_ParseCursor()] != '/') length = VAR_ScanVariableArg(&start);
  const bool given = length > 0 && start;
  BreakpointRange range{};
  range.range = true;
  std::uint32_t elementSize = 0;
  if (given && CBF_ExecutionMode() != kCbfPreview) {
    const VarFormatRestore restore;
    VarPrivateContext scope(std::string_view(start, static_cast<std::size_t>(length)));
    if (!scope.ok()) MEM_FatalOutOfMemory();
    VAR_CurrentFormat.open = static_cast<std::int8_t>(kHllFullAccess);
    HLL_SetAccessMode(kHllFullAccess);
    std::int32_t size = 0;
    bool scalar = false;
    const bool ok = HLL_Try([&] {
      HLL_ExprEval();
      size = HLL_ExprGetAddressRange(&range.start);
      elementSize = ElementSize(scope.result());
      scalar = IsScalar(scope.result());
    });
    if (!ok) {
      CBF_SetParseCursor(static_cast<std::size_t>(start - CBF_ParseText()));
      HLL_ReportErrorAtCursor();
    }
    // TrOnchip.VarCONVert: a breakpoint on a scalar covers its first
    // address only (an on-chip comparator then suffices), unless the
    // trace engine runs to the variable.
    if (scalar && size > 0 && static_cast<std::uint32_t>(size) == elementSize && TRONCHIP_VarConvert() &&
        value != 1 && !CtsRunControl())
      size = 0;
    if (size <= 0) range.range = false;
    // The end is inclusive: 4 bytes at 0x100 end at 0x103. Raising the size to at least 1 makes
    // end equal start for a size of 0 instead of wrapping below it.
    range.end = AddressValue{range.start.offset + static_cast<std::uint32_t>(std::max(size, 1) - 1),
                             range.start.access};
    EMU_ResolveDataAccess(&range.start);
    EMU_ResolveDataAccess(&range.end);
  }
  const int mode = value == 1 ? kBpParseData : (kBpParseSet | kBpParseData);
  const std::uint32_t types = EMU_ParseBreakpointOptions(range.start.offset, range.end.offset, mode);
  BreakpointOptionState& options = EMU_BreakpointOptionState();
  // Without a width from the options, a data value is compared in the width of one element, up to
  // 8 bytes; an array of 2-byte elements gives 2.
  if (options.data.width == 0 && elementSize != 0 && elementSize <= 8) options.data.width = elementSize;
  CBF_EndOfArgs();
  if (!given) {
    if (value == 0) EMU_OpenBreakpointDialog(false, "", nullptr, types, nullptr, false);
    return 1;
  }
  const std::string text(start, static_cast<std::size_t>(length));
  if (options.dialog != 0) {
    EMU_OpenBreakpointDialog(false, text, &range.start, types, nullptr, options.dialog == 2);
    return 1;
  }
  if (CtsRunControl()) {
    // The trace engine runs to the first access of the variable.
    if (value != 2 && value != 4) EMU_RaiseCtsActive();
    if (!(types & (kBpProgram | kBpRead | kBpWrite))) EMU_RaiseCtsActive();
    CTS_GoUntilRanges(value == 4, &range.start, &range.end, (options.options & kBpOptData) ? &options.data : nullptr,
                      types, 1);
    return 1;
  }
  // The variable is looked up again when another program is loaded.
  const std::string again = text.find('"') == std::string::npos
                                ? std::string(range.range ? "V.RANGE(\"" : "V.ADDRESS(\"") + text + "\")"
                                : std::string();
  switch (value) {
    case 0:
      EMU_SetBreakpointFromOptions(range, types, kBpOptVariable, nullptr, again.empty() ? nullptr : again.c_str());
      break;
    // No type given means every type is deleted.
    case 1: EMU_DeleteBreakpoint(range.start, &range.end, types ? types : 0xFFFFFFFFu, 0); break;
    case 2:
      // The temporary breakpoint must be in place before the target runs. Var.Break (3) sets the
      // same one without running.
      EMU_SetBreakpointFromOptions(range, types, kBpOptVariable | kBpOptTemporary);
      REG_FlushIfDirty();
      EMU_ConditionGo();
      break;
    case 3: EMU_SetBreakpointFromOptions(range, types, kBpOptVariable | kBpOptTemporary); break;
    default: CBF_Error("##cbf_lockcomm");  // Var.Go.Back needs context tracking
  }
  return 1;
}

// The rows and the group are registered for the commands; the services let run control reach the
// check, the cancel and the start functions through pointers.
void VAR_InstallRunControl() {
  VAR_RegisterCommandRows(g_groupRows);
  VAR_RegisterGroup();
  RunConditionServices services;
  services.startChange = &VAR_StartChangeCommand;
  services.startTill = &VAR_StartTillCommand;
  services.check = &VAR_CheckRunCondition;
  services.complete = &VAR_CompletePendingAction;
  services.pending = &PendingWord;
  EMU_SetRunConditionServices(services);
}
