// Command execution and the parser trap, and the command line.
//
// A command text runs with the current device's prompt in front ("B::" and
// the command): the prompt is read as a device-prefix row whose handler
// selects the device and parses the rest against the device's root table;
// a word not found there is looked up in the host's root table.  Every
// command runs under a CBF_TryCall trap, so an error ends only that command.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/trap.h"
#include "core/toolsvc.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "window/scr.h"
#include "window/setup.h"
#include "window/windef.h"

CbfState g_cbf;

namespace {

// The command processor at its start-up state (also before the first reset).
void CbfReset() {
  g_cbf = CbfState{};
  g_cbf.current = &g_cbf.mainStack;
  CbfResetTables();
  CBF_ResetParseStack();
  g_cbf.nestedStack.levels[0] = g_cbf.mainStack.levels[0];
}
KvnResetRegistration g_cbfReset(CbfReset);
struct CbfInit {
  CbfInit() { CbfReset(); }
} g_cbfInit;

// Restores the trap depth however the call ends.
struct TrapDepthGuard {
  int saved;
  TrapDepthGuard() : saved(g_cbf.trapDepth) { ++g_cbf.trapDepth; }
  ~TrapDepthGuard() { g_cbf.trapDepth = saved; }
};

void RunCommandAt(CommandEntry* table, bool last);
void RunAcceptedRow(CommandEntry* row, CommandEntry* levelTable, std::size_t commandStart, bool last);
void KeepDeviceRow(CommandEntry* row, CommandEntry* levelTable, bool last);
void KeepCommandLookups(CommandEntry* row, CommandEntry* levelTable, CommandEntry* host);
void KeepMacroPlan();
void KeepCommandPlan(CommandEntry* row);
[[maybe_unused]] bool ReplayLine(const CbfLinePlan& plan);
bool PlanApplies(const CbfLinePlan& plan);
int ParseAndRunPlanned(int forceFinish, CbfLinePlan* plan);

#ifndef NDEBUG
// Checked builds parse a line whose plan applies as any other and compare
// what the parse leaves with the plan where the plan would take over.
const CbfLinePlan* g_verifying = nullptr;
CbfLinePlan g_verified;

// A line whose plan applied must come to the plan's point in its parse:
// one that ends before it (an error, another way) differs from the plan.
struct VerifyingScope {
  VerifyingScope() = default;
  ~VerifyingScope() {
    if (!g_verifying) return;
    std::fprintf(stderr, "the plan of the line \"%s\" applied, but its parse took another way\n",
                 g_cbf.parseText.c_str());
    std::abort();
  }
  VerifyingScope(const VerifyingScope&) = delete;
  VerifyingScope& operator=(const VerifyingScope&) = delete;
};
#endif

// Ends the making of a plan however the parse ends.
struct RecordingScope {
  RecordingScope() {
    g_cbf.recording = nullptr;
    g_cbf.recordStage = 0;
  }
  ~RecordingScope() { g_cbf.recording = nullptr; }
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;
};

// The command of the line under the trap: nothing runs after it.  A line
// with a plan that applies starts where the plan takes over; otherwise the
// parse makes the plan again.
void RunCommandNoTable(void*) {
  CbfLinePlan* plan = std::exchange(g_cbf.pendingPlan, nullptr);
  RecordingScope recording;
  if (plan) {
#ifdef NDEBUG
    if (PlanApplies(*plan)) {
      ReplayLine(*plan);
      return;
    }
#else
    g_verifying = nullptr;
    if (PlanApplies(*plan)) {
      g_verified = *plan;
      g_verifying = &g_verified;
    }
#endif
    plan->valid = false;
    g_cbf.recording = plan;
  }
#ifndef NDEBUG
  VerifyingScope verifying;
#endif
  RunCommandAt(nullptr, true);
}

CommandEntry* HostRoot() {
  SystemDevice* host = DEV_Host();
  return host ? host->rootTable : nullptr;
}

// Pushes a table without the preview stop: the lookups of CBF_RunCommand
// must not end the preview before the row they find is accepted.
void PushQuietly(CommandEntry* table) { CbfPushLevel(table, nullptr, false); }

// "&name=expression": a script macro assignment.
void RunMacroLine() {
  const std::string& t = g_cbf.parseText;
  std::size_t c = g_cbf.cursor;
  std::size_t eq = c;
  while (eq < t.size() && t[eq] != '=' && !CbfIsBlank(t[eq]) && t[eq] != '\n') ++eq;
  if (eq >= t.size() || t[eq] != '=') return;
  const std::string_view name = std::string_view(t).substr(c, eq - c);
  std::size_t v = eq + 1;
  while (v < t.size() && CbfIsBlank(t[v])) ++v;
  g_cbf.cursor = t.size();
  // The expression is the rest of the parse text.
  if (g_cbf.executionMode != kCbfPreview) ZEV_AssignMacroLine(name, t.c_str() + v);
}

// What a line that runs another line must keep: CBF_ExecuteLine and
// CBF_ExecuteNested run on a private stack and give the caller back its
// line, its parse position, its modes and its repeat count.
class NestedLine {
 public:
  // executes: the line runs (not only checked).
  explicit NestedLine(bool executes)
      : executes_(executes),
        stack_(std::make_unique<ParseStack>()),
        current_(g_cbf.current),
        savedOuter_(g_cbf.savedOuter),
        owner_(g_cbf.owner),
        mode_(g_cbf.executionMode),
        source_(g_cbf.source),
        buffer_(std::move(g_cbf.commandBuffer)),
        text_(std::move(g_cbf.parseText)),
        cursor_(g_cbf.cursor),
        repeat_(g_cbf.repeatCount),
        kind_(g_cbf.commandKind),
        commandStart_(g_cbf.commandStart),
        helpKey_(g_cbf.commandHelpKey),
        commandTable_(g_cbf.commandTable),
        delimiter_(g_cbf.delimiter),
        parseError_(WIN_ParseErrorFlag()) {
    g_cbf.savedOuter = g_cbf.current;
    g_cbf.current = stack_.get();
    ++g_cbf.privateDepth;
    if (executes_) ++g_cbf.executing;
    g_cbf.owner = 0;
    CBF_ResetParseStack();
  }
  ~NestedLine() {
    g_cbf.current = current_;
    g_cbf.savedOuter = savedOuter_;
    --g_cbf.privateDepth;
    if (executes_) --g_cbf.executing;
    g_cbf.owner = owner_;
    g_cbf.executionMode = mode_;
    g_cbf.source = source_;
    // The caller's texts come back in their own storage: an expression
    // whose script function ran the line parses on where it was.
    std::string().swap(g_cbf.commandBuffer);
    std::string().swap(g_cbf.parseText);
    g_cbf.commandBuffer = std::move(buffer_);
    g_cbf.parseText = std::move(text_);
    g_cbf.cursor = cursor_;
    g_cbf.repeatCount = repeat_;
    g_cbf.commandKind = kind_;
    g_cbf.commandStart = commandStart_;
    g_cbf.commandHelpKey = helpKey_;
    g_cbf.commandTable = commandTable_;
    g_cbf.delimiter = delimiter_;
    WIN_SetParseErrorFlag(parseError_);
  }
  NestedLine(const NestedLine&) = delete;
  NestedLine& operator=(const NestedLine&) = delete;

 private:
  bool executes_;
  std::unique_ptr<ParseStack> stack_;
  ParseStack* current_;
  ParseStack* savedOuter_;
  int owner_;
  int mode_;
  int source_;
  std::string buffer_;
  std::string text_;
  std::size_t cursor_;
  int repeat_;
  int kind_;
  int commandStart_;
  const char* helpKey_;
  CommandEntry* commandTable_;
  int delimiter_;
  int parseError_;
};

// Parses the prompt text alone in preview: the command line then expects
// a command of the command-line device again.
void ParsePrompt() {
  g_cbf.parseText = g_cbf.promptText;
  g_cbf.cursor = 0;
  CBF_ResetParseStack();
  CBF_ParseTrapped();
}

// That parse is the same after every line: the prompt's device row ("B::",
// "::") selects its device, whose root table is then expected.  What it left
// is kept and given again while what it read is the same: the prompt, the
// devices, the stack, the command tables (the device row is looked up
// again, as locking may have changed), and a device row whose handler is
// DEV_RunPrefix, so that what the row does is known.
struct PromptPreview {
  bool valid = false;
  std::string prompt;
  SystemDevice* before = nullptr;  // the current device before the parse
  ParseStack* stack = nullptr;
  CommandEntry* host = nullptr;
  CbfLookupStamp lookup;  // of the device row
  // What the parse left.
  CommandEntry* row = nullptr;  // the device row
  SystemDevice* device = nullptr;
  std::array<ParseLevel, 3> levels{};
  std::array<char, kCbfTokenMax + 1> token{};
  int delimiter = 0;
  std::size_t tokenStart = 0;
  std::size_t cursor = 0;
  const char* helpKey = nullptr;
};
PromptPreview g_promptPreview;

void PromptPreviewReset() { g_promptPreview = PromptPreview{}; }
KvnResetRegistration g_promptPreviewReset(PromptPreviewReset);

// Whether the kept parse of the prompt applies now; the device row is looked
// up again (which sets what a lookup sets).
bool PromptPreviewApplies() {
  const PromptPreview& p = g_promptPreview;
  if (!p.valid || p.stack != g_cbf.current || p.before != DEV_Current() || p.host != HostRoot() ||
      p.prompt != g_cbf.promptText || p.device->rootTable != p.levels[2].table || p.row->handler != &DEV_RunPrefix ||
      reinterpret_cast<SystemDevice*>(p.row->value) != p.device)
    return false;
  g_cbf.lockedMet = false;
  return CbfRepeatLookup(p.lookup);
}

// Leaves what the parse of the prompt leaves (checked builds parse instead).
[[maybe_unused]] void ApplyPromptPreview() {
  const PromptPreview& p = g_promptPreview;
  g_cbf.parseText = p.prompt;
  g_cbf.cursor = p.cursor;
  g_cbf.errorPosition = -1;
  g_cbf.errorOffset = -1;
  WIN_SetParseErrorFlag(0);
  g_cbf.commandStart = -1;
  g_cbf.commandHelpKey = p.helpKey;
  // The token (what lies behind its zero is read by no one).
  g_cbf.token = p.token;
  g_cbf.delimiter = p.delimiter;
  g_cbf.tokenStart = p.tokenStart;
  ParseStack& s = CbfStack();
  for (std::size_t i = 0; i < p.levels.size(); ++i) s.levels[i] = p.levels[i];
  s.top = 2;
  g_cbf.trapCaughtError = false;
  g_cbf.deviceRowLast = false;
  DEV_SetCurrent(p.device);
  DEV_SelectServices();
  CBF_SaveParseState();
}

// Keeps what the parse of the prompt left when it took the usual way.
void KeepPromptPreview(SystemDevice* before) {
  PromptPreview& p = g_promptPreview;
  p.valid = false;
  const ParseStack& s = CbfStack();
  const CommandEntry* row = s.levels[1].accepted;
  if (s.top != 2 || WIN_ParseErrorFlag() || g_cbf.trapCaughtError || !row ||
      CBF_Kind(*row) != kCmdDevice || row->handler != &DEV_RunPrefix || s.levels[1].table != HostRoot() ||
      g_cbf.cursor != g_cbf.promptText.size() || s.levels[2].end != -1)
    return;
  auto* device = reinterpret_cast<SystemDevice*>(row->value);
  if (!device || device != DEV_Current() || s.levels[2].table != device->rootTable) return;
  // The lookup of the device row, as the parse made it (its scan cleared the
  // locked-row mark).
  const bool locked = g_cbf.lockedMet;
  CommandEntry* const foundTable = g_cbf.foundTable;
  const int foundIndex = g_cbf.foundIndex;
  g_cbf.lockedMet = false;
  const bool same = CbfFindStamped(HostRoot(), g_cbf.token.data(), g_cbf.delimiter, p.lookup) == row &&
                    g_cbf.lockedMet == locked && g_cbf.foundTable == foundTable && g_cbf.foundIndex == foundIndex;
  g_cbf.lockedMet = locked;
  g_cbf.foundTable = foundTable;
  g_cbf.foundIndex = foundIndex;
  if (!same) return;
  p.prompt = g_cbf.promptText;
  p.before = before;
  p.stack = g_cbf.current;
  p.host = HostRoot();
  p.row = const_cast<CommandEntry*>(row);
  p.device = device;
  std::copy(s.levels.begin(), s.levels.begin() + 3, p.levels.begin());
  p.token = g_cbf.token;
  p.delimiter = g_cbf.delimiter;
  p.tokenStart = g_cbf.tokenStart;
  p.cursor = g_cbf.cursor;
  p.helpKey = g_cbf.commandHelpKey;
  p.valid = true;
}

void PreviewPrompt() {
  SystemDevice* const before = DEV_Current();
#ifdef NDEBUG
  if (PromptPreviewApplies()) {
    ApplyPromptPreview();
    return;
  }
  ParsePrompt();
#else
  // Checked builds parse the prompt every time and compare.
  const bool applies = PromptPreviewApplies();
  ParsePrompt();
  if (applies) {
    const PromptPreview& p = g_promptPreview;
    const ParseStack& s = CbfStack();
    bool same = s.top == 2 && g_cbf.cursor == p.cursor && std::strcmp(g_cbf.token.data(), p.token.data()) == 0 &&
                g_cbf.delimiter == p.delimiter &&
                g_cbf.tokenStart == p.tokenStart && g_cbf.commandHelpKey == p.helpKey && g_cbf.commandStart == -1 &&
                DEV_Current() == p.device && !WIN_ParseErrorFlag() && !g_cbf.trapCaughtError;
    for (int i = 0; same && i <= 2; ++i) {
      const ParseLevel& a = s.levels[static_cast<std::size_t>(i)];
      const ParseLevel& b = p.levels[static_cast<std::size_t>(i)];
      same = a.table == b.table && a.accepted == b.accepted && a.completion == b.completion && a.start == b.start &&
             a.end == b.end;
    }
    if (!same) {
      std::fprintf(stderr, "the kept parse of the prompt \"%s\" differs from the parse\n", g_cbf.promptText.c_str());
      std::abort();
    }
  }
#endif
  KeepPromptPreview(before);
}

// ---- Line plans ----------------------------------------------------------------------------
//
// A script line that runs again mostly begins as it began: its device prompt
// selects the device row, the device's root table is pushed, its command
// word selects the command row (in that table or, behind a miss, in the
// host's), and the handler runs from the cursor behind the word.  The parse
// that ran keeps in the line's plan the text up to there, the stamps of its
// lookups and what it left; a line that begins with that text while the
// stamps hold starts at the handler.  Only the usual way is kept: a device
// row of DEV_RunPrefix, then a command row that is not a window prefix, or
// a macro assignment.

// The state that the kept parse leaves (the plan's "what it left").
void CaptureState(CbfLinePlan& p) {
  const ParseStack& s = CbfStack();
  p.top = s.top;
  std::copy(s.levels.begin(), s.levels.begin() + s.top + 1, p.levels.begin());
  p.token = g_cbf.token;
  p.delimiter = g_cbf.delimiter;
  p.tokenStart = g_cbf.tokenStart;
  p.lockedMet = g_cbf.lockedMet;
  p.foundTable = g_cbf.foundTable;
  p.foundIndex = g_cbf.foundIndex;
  p.commandStart = g_cbf.commandStart;
  p.helpKey = g_cbf.commandHelpKey;
}

#ifndef NDEBUG
bool SameLevels(const CbfLinePlan& a, const CbfLinePlan& b) {
  if (a.top != b.top) return false;
  for (int i = 0; i <= a.top; ++i) {
    const ParseLevel& x = a.levels[static_cast<std::size_t>(i)];
    const ParseLevel& y = b.levels[static_cast<std::size_t>(i)];
    if (x.table != y.table || x.accepted != y.accepted || x.completion != y.completion || x.start != y.start ||
        x.end != y.end)
      return false;
  }
  return true;
}

// Checked builds: the plan made now must be the one that applied.
void VerifyPlan(const CbfLinePlan& made) {
  if (!g_verifying) return;
  const CbfLinePlan& p = *g_verifying;
  g_verifying = nullptr;
  const bool same = made.valid && p.macroLine == made.macroLine && p.length == made.length &&
                    std::memcmp(p.prefix.data(), made.prefix.data(), p.length) == 0 && SameLevels(p, made) &&
                    std::strcmp(p.token.data(), made.token.data()) == 0 && p.delimiter == made.delimiter &&
                    p.tokenStart == made.tokenStart && p.lockedMet == made.lockedMet &&
                    p.foundTable == made.foundTable && p.foundIndex == made.foundIndex &&
                    p.commandStart == made.commandStart && p.helpKey == made.helpKey && p.row == made.row &&
                    p.device == made.device && (p.macroLine || p.commandTable == made.commandTable);
  if (!same) {
    std::fprintf(stderr, "the plan of the line \"%s\" differs from its parse\n", g_cbf.parseText.c_str());
    std::abort();
  }
}
#endif

// Looks the token up again with stamps; false unless it gives `row`
// (null: nothing) as the lookup of the parse did.  What a lookup sets is
// left as it was.
bool StampLookup(CommandEntry* table, CommandEntry* row, CbfLookupStamp& stamp) {
  const bool locked = g_cbf.lockedMet;
  CommandEntry* const foundTable = g_cbf.foundTable;
  const int foundIndex = g_cbf.foundIndex;
  g_cbf.lockedMet = false;
  const bool same = CbfFindStamped(table, g_cbf.token.data(), g_cbf.delimiter, stamp) == row && stamp.count >= 0;
  g_cbf.lockedMet = locked;
  g_cbf.foundTable = foundTable;
  g_cbf.foundIndex = foundIndex;
  return same;
}

// The device row of the line's prompt was found (the first lookup).
void KeepDeviceRow(CommandEntry* row, CommandEntry* levelTable, bool last) {
  CbfLinePlan& p = *g_cbf.recording;
  auto* device = reinterpret_cast<SystemDevice*>(row->value);
  if (!last || CBF_Kind(*row) != kCmdDevice || row->handler != &DEV_RunPrefix || !device ||
      g_cbf.delimiter != kCbfDelimColon || levelTable != HostRoot() || CbfStack().top != 1 ||
      !StampLookup(levelTable, row, p.deviceLookup)) {
    g_cbf.recording = nullptr;
    return;
  }
  p.mode = g_cbf.executionMode;
  p.source = g_cbf.source;
  p.before = DEV_Current();
  p.host = levelTable;
  p.deviceRow = row;
  p.device = device;
  p.root = device->rootTable;
  g_cbf.recordStage = 1;
}

// The command row was found in the device's table, or behind a miss there
// in the host's.
void KeepCommandLookups(CommandEntry* row, CommandEntry* levelTable, CommandEntry* host) {
  CbfLinePlan& p = *g_cbf.recording;
  bool ok = CBF_Kind(*row) != kCmdDevice && row->flags != kCmdWindowPrefix;
  if (ok && StampLookup(levelTable, row, p.rootLookup)) {
    p.commandLookups = 1;
  } else if (ok && host && levelTable != host && StampLookup(levelTable, nullptr, p.rootLookup) &&
             StampLookup(host, row, p.hostLookup)) {
    p.commandLookups = 2;
  } else {
    ok = false;
  }
  p.commandTable = levelTable;
  if (!ok) g_cbf.recording = nullptr;
}

// Takes the text up to the cursor as the plan's text.
bool KeepPrefix(CbfLinePlan& p) {
  const std::string& t = g_cbf.parseText;
  const std::size_t length = g_cbf.cursor;
  if (length == 0 || length >= p.prefix.size() || length >= t.size() || DEV_Current() != p.device) return false;
  std::memcpy(p.prefix.data(), t.data(), length);
  p.length = static_cast<std::uint16_t>(length);
  return true;
}

// The plan's prefix is kept: the row it leads to (none for a macro
// assignment) and the parse state there complete it.
void CompletePlan(CbfLinePlan& p, CommandEntry* row, bool macroLine) {
  p.macroLine = macroLine;
  p.row = row;
  CaptureState(p);
  p.valid = true;
#ifndef NDEBUG
  VerifyPlan(p);
#endif
}

// The cursor is at the "&" of a macro assignment.
void KeepMacroPlan() {
  CbfLinePlan& p = *g_cbf.recording;
  g_cbf.recording = nullptr;
  if (!KeepPrefix(p)) return;
  CompletePlan(p, nullptr, true);
}

// The command row is accepted and the cursor behind its word.
void KeepCommandPlan(CommandEntry* row) {
  CbfLinePlan& p = *g_cbf.recording;
  g_cbf.recording = nullptr;
  const std::string& t = g_cbf.parseText;
  if (!KeepPrefix(p)) return;
  const char next = t[p.length];
  if (next == ' ' || next == '\t' || next == '\0' || next == '\n') return;
  CompletePlan(p, row, false);
}

bool PlanApplies(const CbfLinePlan& p) {
  if (!p.valid || p.mode != g_cbf.executionMode || p.source != g_cbf.source || DEV_Current() != p.before ||
      HostRoot() != p.host || p.device->rootTable != p.root || p.deviceRow->handler != &DEV_RunPrefix ||
      reinterpret_cast<SystemDevice*>(p.deviceRow->value) != p.device)
    return false;
  const std::string& t = g_cbf.parseText;
  if (t.size() <= p.length || std::memcmp(t.data(), p.prefix.data(), p.length) != 0) return false;
  const char next = t[p.length];
  if (p.macroLine ? next != '&' : (next == ' ' || next == '\t' || next == '\0' || next == '\n')) return false;
  if (!CbfStampHolds(p.deviceLookup)) return false;
  if (p.macroLine) return true;
  return CbfStampHolds(p.rootLookup) && (p.commandLookups == 1 || CbfStampHolds(p.hostLookup));
}

// Leaves what the parse of the plan's text left, then goes on as that parse
// went on: the device row's handler made its device current.
bool ReplayLine(const CbfLinePlan& p) {
  g_cbf.cursor = p.length;
  ParseStack& s = CbfStack();
  for (int i = 0; i <= p.top; ++i) s.levels[static_cast<std::size_t>(i)] = p.levels[static_cast<std::size_t>(i)];
  s.top = p.top;
  // The token (what lies behind its zero is read by no one).
  g_cbf.token = p.token;
  g_cbf.delimiter = p.delimiter;
  g_cbf.tokenStart = p.tokenStart;
  g_cbf.lockedMet = p.lockedMet;
  g_cbf.foundTable = p.foundTable;
  g_cbf.foundIndex = p.foundIndex;
  g_cbf.commandStart = p.commandStart;
  g_cbf.commandHelpKey = p.helpKey;
  g_cbf.deviceRowLast = false;
  DEV_SetCurrent(p.device);
  DEV_SelectServices();
  if (p.macroLine) {
    RunMacroLine();
    return true;
  }
  g_cbf.commandTable = p.commandTable;
  // What accepting the command row set besides (its first command).
  if (p.commandStart >= 0) g_cbf.commandPrompt = p.device->prompt;
  RunAcceptedRow(p.row, p.commandTable, p.tokenStart, true);
  return true;
}

int TypedEnd() { return CBF_PromptLength() + static_cast<int>(g_cbf.typedText.size()); }

// Previews the main command line up to the cursor without any message, to
// learn its parse levels.
void PreviewSilently() {
  std::string buffer = g_cbf.promptText + g_cbf.typedText;
  std::size_t cut = static_cast<std::size_t>(std::max(g_cbf.cursorColumn, 0));
  if (buffer.size() < cut) buffer += ' ';
  if (buffer.size() > cut) buffer.resize(cut);
  const int source = g_cbf.source;
  const int mode = g_cbf.executionMode;
  g_cbf.current = &g_cbf.mainStack;
  g_cbf.owner = 1;
  g_cbf.source = kCbfSourceTest;
  g_cbf.executionMode = kCbfPreview;
  g_cbf.parseText = buffer;
  g_cbf.cursor = 0;
  CBF_ResetParseStack();
  const int parseError = WIN_ParseErrorFlag();
  CBF_ParseTrapped();
  WIN_SetParseErrorFlag(parseError);
  g_cbf.source = source;
  g_cbf.executionMode = mode;
}

}  // namespace

// ---- Traps -----------------------------------------------------------------------------

int CBF_TryCall(CbfTrapFn function, void* argument) {
  TrapDepthGuard guard;
  try {
    function(argument);
  } catch (const TrapJump& jump) {
    g_cbf.trapCaughtError = jump.kind == TrapJump::Kind::Error;
    return 0;
  }
  g_cbf.trapCaughtError = false;
  return 1;
}

int CBF_TrapDepth() { return g_cbf.trapDepth; }
void CBF_SetTrapDepth(int depth) { g_cbf.trapDepth = depth; }

int CBF_ExecutionMode() { return g_cbf.executionMode; }
void CBF_SetExecutionMode(int mode) { g_cbf.executionMode = mode; }
int CBF_CommandSource() { return g_cbf.source; }
bool CBF_Executing() { return g_cbf.executing > 0; }
CbfExecutingScope::CbfExecutingScope() { ++g_cbf.executing; }
CbfExecutingScope::~CbfExecutingScope() { --g_cbf.executing; }

CbfQuietErrors::CbfQuietErrors() : source_(g_cbf.source) { g_cbf.source = kCbfSourceTest; }
CbfQuietErrors::~CbfQuietErrors() { g_cbf.source = source_; }

CommandEntry* CBF_CommandTable() { return g_cbf.commandTable; }
const char* CBF_CommandHelpKey() { return g_cbf.commandHelpKey; }
int CBF_RepeatCount() { return g_cbf.repeatCount; }
void CBF_SetRepeatCount(int count) { g_cbf.repeatCount = count; }
void CBF_SetCommandKind(int bits) { g_cbf.commandKind |= bits; }

// ---- Parsing a line ------------------------------------------------------------------------

int CBF_ParseTrapped() {
  CBF_ResetParse();
  int ok = CBF_TryCall(&RunCommandNoTable, nullptr);
  if (WIN_ParseErrorFlag()) return 0;
  // A preview that stopped at the end of its text is no failure; an error
  // raised inside the command is.
  if (!ok && g_cbf.trapCaughtError) return 0;
  return 1;
}

void CBF_RunCommand(CommandEntry* table) { RunCommandAt(table, false); }

namespace {

// CBF_RunCommand.  With `last` nothing of the caller's runs after the call
// returns: a preview that ends behind a device prompt ("B::" and nothing
// more, as after every executed line) stops by returning with the parse
// state saved, which leaves the same state as stopping at the parser trap.
void RunCommandAt(CommandEntry* table, bool last) {
  if (table) {
    CbfPushLevel(table, nullptr, !last);
    if (g_cbf.executionMode == kCbfPreview && CBF_AtEnd()) {
      CBF_SaveParseState();
      return;
    }
  }
  // The plan being made: the level of the device's table.
  const bool planned = g_cbf.recording && g_cbf.recordStage == 1 && table && last &&
                       table == g_cbf.recording->root && CbfStack().top == 2;
  if (g_cbf.recording && !planned) {
    if (table || g_cbf.recordStage != 0) g_cbf.recording = nullptr;
  }
  const std::string& t = g_cbf.parseText;
  if (g_cbf.cursor < t.size() && t[g_cbf.cursor] == '&') {
    if (planned) KeepMacroPlan();
    RunMacroLine();
    return;
  }
  if (CBF_AtEnd() || CbfIsBlank(t[g_cbf.cursor])) return;

  CBF_ScanKeyword();
  CommandEntry* host = HostRoot();
  if (g_cbf.delimiter == kCbfDelimColon) PushQuietly(host);
  if (g_cbf.token[0] == '\0' && g_cbf.delimiter != kCbfDelimColon) {
    g_cbf.cursor = g_cbf.tokenStart;
    CBF_ErrInvalidCommand();
  }
  CommandEntry* levelTable = CbfTop().table;
  CommandEntry* row = CBF_FindEntry(levelTable);
  if (!row && host && levelTable != host) {
    PushQuietly(host);
    row = CBF_FindEntry(host);
  }
  if (!row) {
    g_cbf.cursor = g_cbf.tokenStart;
    CBF_ErrInvalidCommand();
  }
  if (g_cbf.recording) {
    if (!table && g_cbf.recordStage == 0) {
      KeepDeviceRow(row, levelTable, last);
    } else if (planned) {
      KeepCommandLookups(row, levelTable, host);
    }
  }
  const std::size_t commandStart = g_cbf.tokenStart;
  if (CBF_Kind(*row) != kCmdDevice) g_cbf.commandTable = levelTable;
  CBF_Accept(row);
  CBF_SkipBlanks();
  if (planned && g_cbf.recording) KeepCommandPlan(row);
  RunAcceptedRow(row, levelTable, commandStart, last);
}

// The rest of a command whose row was accepted: a window prefix pushes its
// level's table again; the command's text goes to the window it may define;
// the handler runs.
void RunAcceptedRow(CommandEntry* row, CommandEntry* levelTable, std::size_t commandStart, bool last) {
  const std::string& t = g_cbf.parseText;
  if (row->flags == kCmdWindowPrefix) PushQuietly(levelTable);
  // A window that the command defines takes the command text (from its
  // first word, without device prompt and window prefixes) as its title
  // and the row's help key.
  if (g_cbf.executionMode != kCbfPreview && row->flags != kCmdWindowPrefix && CBF_Kind(*row) != kCmdDevice &&
      commandStart < t.size()) {
    std::string_view command(t);
    command.remove_prefix(commandStart);
    while (!command.empty() && CbfIsBlank(command.back())) command.remove_suffix(1);
    WIN_SetDefiningCommand(command, row->helpKey ? row->helpKey : "");
  }
  if (row->handler) {
    // A device prefix runs the rest of the line: it is the last thing too.
    struct DeviceRowLast {
      explicit DeviceRowLast(bool on) { g_cbf.deviceRowLast = on; }
      ~DeviceRowLast() { g_cbf.deviceRowLast = false; }
    } lastRow(last && CBF_Kind(*row) == kCmdDevice);
    row->handler(row->value);
  } else if (row->flags == kCmdGroup) {
    if (!CBF_SubKeyword(CBF_ValueTable(row->value))) CBF_ErrNeedKeyword();
  }
}

}  // namespace

int CBF_RunDeviceCommand(SystemDevice* device) {
  const bool last = std::exchange(g_cbf.deviceRowLast, false);
  if (!device) return 0;
  DEV_SetCurrent(device);
  DEV_SelectServices();
  if (g_cbf.executionMode == kCbfPreview || !CBF_AtEnd()) {
    RunCommandAt(device->rootTable, last);
    return 1;
  }
  // Only the prompt was given: the device also becomes the command line's.
  DEV_SetCommandLineDevice(device);
  g_cbf.promptText = device->prompt;
  g_cbf.cursorColumn = TypedEnd();
  g_cbf.commandLineChanged = true;
  CBF_RunCommand(device->rootTable);
  CBF_FinishLine(2);
  CBF_SendEditedLine();
  return 1;
}

int CBF_ParseAndRun(int forceFinish) { return ParseAndRunPlanned(forceFinish, nullptr); }

namespace {

int ParseAndRunPlanned(int forceFinish, CbfLinePlan* plan) {
  const int mode = g_cbf.executionMode;
  g_cbf.repeatCount = 0;
  WIN_ClearErrorShown();
  if (mode != kCbfPreview) {
    // Window prefixes apply to one command line; windows of typed lines may
    // be placed by the display.
    WIN_PrefixFlags() = 0;
    WIN_PlacementState() = g_cbf.source == kCbfSourceTyped ? 2 : 1;
  }
  for (;;) {
    g_cbf.parseText = g_cbf.commandBuffer;
    g_cbf.cursor = 0;
    CBF_ResetParseStack();
    g_cbf.pendingPlan = plan;
    int result = CBF_ParseTrapped();
    g_cbf.pendingPlan = nullptr;
    CBF_FinishLine(forceFinish ? 1 : result);
    if (!result || mode == kCbfPreview) return result;
    if (WIN_ErrorShown() && SETUP_WarnStop()) return result;
    if (g_cbf.repeatCount < 2) return result;
    --g_cbf.repeatCount;
    g_cbf.executionMode = kCbfExecute;
    SYS_LightUpdate();
  }
}

}  // namespace

namespace {

// The argument of every level whose token ended on a value item with a
// history goes to that history (the row's value names it).
void RecordArgumentHistories() {
  const std::string& text = g_cbf.parseText;
  for (int i = 1; i <= CBF_ParseDepth(); ++i) {
    const ParseLevel& level = CBF_ParseLevelAt(i);
    const CommandEntry* row = level.accepted;
    if (!row || CBF_Kind(*row) != kCmdValueItem || row->value == 0 || level.end < 0) continue;
    const std::size_t from = std::min<std::size_t>(level.start, text.size());
    const std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(level.end), text.size());
    if (to <= from) continue;
    const std::string argument = text.substr(from, to - from);
    TOOL_Services().historyAddArgument(static_cast<int>(row->value), argument.c_str(),
                                       static_cast<int>(argument.size()));
  }
}

}  // namespace

void CBF_FinishLine(int mode) {
  if (g_cbf.executionMode == kCbfPreview) return;
  const bool typed = g_cbf.source == kCbfSourceTyped;
  g_cbf.executionMode = kCbfPreview;
  if (mode == 0) TOOL_Services().historySetFileIcon(nullptr);
  if (mode != 0) {
    if (typed && !ZEV_IsSecretLine(g_cbf.typedText.c_str())) RecordArgumentHistories();
    if (!(g_cbf.commandKind & 2)) TOOL_Services().logWriteCommand(g_cbf.commandBuffer.c_str(), g_cbf.commandKind & 1);
    // A typed line that opened a file joins the recent files.
    if (typed && !ZEV_IsSecretLine(g_cbf.typedText.c_str())) TOOL_Services().historyRecordFileCommand(g_cbf.commandBuffer.c_str());
    TOOL_Services().historySetFileIcon(nullptr);
    if (typed) {
      g_cbf.typedText.clear();
      g_cbf.cursorColumn = CBF_PromptLength();
      g_cbf.commandHelpKey = nullptr;
      g_cbf.commandLineChanged = true;
    }
    if (g_cbf.privateDepth == 0) {
      // Cutting the stack back would also do; parsing the prompt again gives
      // the same levels: the command line expects a command of its device.
      DEV_SetCurrent(DEV_CommandLineDevice());
      PreviewPrompt();
    }
    CBF_SaveParseState();
  } else {
    // A program line's parse error is the running script's error event
    // (raised errors served it already when they unwound).
    if (!typed && WIN_ParseErrorFlag() && ZEV_IsRunning()) ZEV_OnError();
    if (typed) {
      // The line stays for editing, with the cursor at the error.
      int position = g_cbf.errorPosition;
      g_cbf.cursorColumn =
          position >= CBF_PromptLength() && position <= TypedEnd() ? position : TypedEnd();
      // The next command typed at once must not land inside the failed one:
      // the display lets the first typed character replace the line, while
      // a cursor move or a deletion edits it.  A line that a window holds
      // stays for its correction.
      if (g_cbf.owner == 1 && (CBF_HoldMode() & 0x1F) == 0) {
        g_cbf.commandLineChanged = true;
        SCR_SetCommandLine(6 | kScrCommandLineFailed, "", g_cbf.typedText,
                           std::max(g_cbf.cursorColumn - CBF_PromptLength(), 0));
      } else {
        CBF_SendEditedLine();
      }
      // Its parse error stays on the message line with it; a preview's
      // error is gone with the next pass.
      if (WIN_MessageKind() == kMsgParseError) WIN_PinMessage();
    }
  }
  g_cbf.commandKind = 0;
  g_cbf.source = kCbfSourceProgram;
}

// ---- Entry points -----------------------------------------------------------------------

int CBF_Execute(const char* text) { return CBF_ExecuteLine(text, 0); }

int CBF_ExecuteLine(const char* text, int forceFinish) {
  SystemDevice* device = DEV_Current();
  std::string line = device ? device->prompt : "";
  line += text ? text : "";
  if (line.size() > kCbfLineMax) {
    CBF_ErrLineTooLong();
    return 0;
  }
  int result = 0;
  {
    NestedLine nested(true);
    g_cbf.commandBuffer = std::move(line);
    g_cbf.executionMode = kCbfExecute;
    g_cbf.source = kCbfSourceProgram;
    g_cbf.commandKind = 0;
    result = CBF_ParseAndRun(forceFinish);
  }
  if (DEV_Current() != device) {
    DEV_SetCurrent(device);
    DEV_SelectServices();
  }
  return result;
}

int CBF_ExecuteNested(const char* text) {
  SystemDevice* device = DEV_Current();
  std::string line = device ? device->prompt : "";
  line += text ? text : "";
  if (line.size() + 2 > kCbfLineMax + 1) return 0;
  line += ' ';
  int result = 0;
  {
    NestedLine nested(false);
    g_cbf.commandBuffer = line;
    g_cbf.parseText = std::move(line);
    g_cbf.cursor = 0;
    g_cbf.executionMode = kCbfPreview;
    g_cbf.source = kCbfSourceTest;
    result = CBF_ParseTrapped();
  }
  if (DEV_Current() != device) {
    DEV_SetCurrent(device);
    DEV_SelectServices();
  }
  return result;
}

int CBF_ExecuteAsTyped(const char* text) {
  std::string_view t = text ? text : "";
  const std::string& prompt = g_cbf.promptText;
  if (!prompt.empty() && t.starts_with(prompt)) t.remove_prefix(prompt.size());
  g_cbf.typedText.assign(t);
  g_cbf.cursorColumn = TypedEnd();
  g_cbf.source = kCbfSourceTyped;
  g_cbf.executionMode = kCbfExecute;
  return CBF_RunMainCommandLine();
}

int CBF_ExecuteScriptLine(const char* text, int notLogged) {
  return CBF_ExecuteScriptLine(text ? text : "", notLogged, nullptr);
}

int CBF_ExecuteScriptLine(std::string_view command, int notLogged, CbfLinePlan* plan) {
  SystemDevice* device = DEV_Current();
  const std::string_view prompt = device ? device->prompt : "";
  if (prompt.size() + command.size() > kCbfLineMax) {
    CBF_ErrLineTooLong();
    return 0;
  }
  g_cbf.current = &g_cbf.mainStack;
  g_cbf.owner = 1;
  // The buffer keeps its room from line to line.
  std::string& buffer = g_cbf.commandBuffer;
  buffer.resize(prompt.size() + command.size());
  std::memcpy(buffer.data(), prompt.data(), prompt.size());
  std::memcpy(buffer.data() + prompt.size(), command.data(), command.size());
  g_cbf.source = kCbfSourceProgram;
  g_cbf.executionMode = kCbfScript;
  g_cbf.commandKind = notLogged ? 2 : 0;
  ++g_cbf.executing;
  int result = ParseAndRunPlanned(0, plan);
  --g_cbf.executing;
  return result;
}

int CBF_ExecuteCommandLine() {
  std::string buffer = g_cbf.promptText + g_cbf.typedText;
  if (buffer.size() > kCbfLineMax) {
    CBF_ErrLineTooLong();
    g_cbf.executionMode = kCbfPreview;
    return 0;
  }
  const bool typed = g_cbf.source == kCbfSourceTyped;
  if (g_cbf.executionMode == kCbfPreview && typed) {
    // The preview describes the argument under the cursor.
    std::size_t cut = static_cast<std::size_t>(std::max(g_cbf.cursorColumn, 0));
    if (buffer.size() < cut) buffer += ' ';
    if (buffer.size() > cut) buffer.resize(cut);
  }
  if (typed) {
    g_cbf.commandHelpKey = nullptr;
    // A line that carries a key (DODECRYPT) goes to no history.
    if (g_cbf.executionMode != kCbfPreview && !ZEV_IsSecretLine(g_cbf.typedText.c_str()))
      TOOL_Services().historyLogCommand(g_cbf.typedText.c_str());
  }
  g_cbf.commandBuffer = std::move(buffer);
  if (g_cbf.executionMode == kCbfPreview) return CBF_ParseAndRun(0);
  ++g_cbf.executing;
  int result = CBF_ParseAndRun(0);
  --g_cbf.executing;
  return result;
}

int CBF_RunMainCommandLine() {
  g_cbf.savedOuter = nullptr;
  g_cbf.current = &g_cbf.mainStack;
  g_cbf.owner = 1;
  g_cbf.commandKind = 0;
  return CBF_ExecuteCommandLine();
}

int CBF_RunCommandLineInPlace() { return CBF_ExecuteCommandLine(); }

int CBF_PreviewTypedLine() {
  g_cbf.source = kCbfSourceTyped;
  g_cbf.executionMode = kCbfPreview;
  return CBF_RunMainCommandLine();
}

// ---- The command line -------------------------------------------------------------------

const std::string& CBF_PromptText() { return g_cbf.promptText; }
const std::string& CBF_TypedText() { return g_cbf.typedText; }
int CBF_PromptLength() { return static_cast<int>(g_cbf.promptText.size()); }

void CBF_SetTypedText(std::string_view text, int cursorColumn) {
  g_cbf.typedText.assign(text.substr(0, kCbfLineMax));
  g_cbf.cursorColumn = cursorColumn < 0 ? TypedEnd() : cursorColumn;
  g_cbf.commandLineChanged = true;
}

bool CBF_CommandLineChanged() {
  bool changed = g_cbf.commandLineChanged;
  g_cbf.commandLineChanged = false;
  return changed;
}

void CBF_SendCommandLine() {
  g_cbf.commandLineChanged = true;
  g_cbf.shownPrompt = g_cbf.promptText;
  SCR_SetCommandLine(7, g_cbf.promptText, g_cbf.typedText, std::max(g_cbf.cursorColumn - CBF_PromptLength(), 0));
}

void CBF_ResetCommandLine() {
  SystemDevice* device = DEV_CommandLineDevice();
  DEV_SetCurrent(device);
  DEV_SelectServices();
  g_cbf.promptText = device ? device->prompt : "";
  CBF_SendCommandLine();
}

void CBF_SendEditedLine() {
  if (g_cbf.owner != 1) return;
  // A device prompt given alone changed the prompt: it is shown with the line.
  if (g_cbf.promptText != g_cbf.shownPrompt) {
    CBF_SendCommandLine();
    return;
  }
  g_cbf.commandLineChanged = true;
  SCR_SetCommandLine(6, "", g_cbf.typedText, std::max(g_cbf.cursorColumn - CBF_PromptLength(), 0));
}

void CBF_SetCursorColumn(int column) {
  g_cbf.cursorColumn = std::max(column, CBF_PromptLength());
  g_cbf.commandLineChanged = true;
}

void CBF_UpdateCursor() {
  int column = TypedEnd();
  if (!g_cbf.typedText.empty() && static_cast<unsigned char>(g_cbf.typedText.back()) > ' ') ++column;
  g_cbf.cursorColumn = column;
}

void CBF_SetCommandLineText(const char* text) {
  std::string_view t = text ? text : "";
  if (!g_cbf.promptText.empty() && t.starts_with(g_cbf.promptText)) t.remove_prefix(g_cbf.promptText.size());
  CBF_SetTypedText(t, -1);
  CBF_PreviewTypedLine();
  CBF_SendEditedLine();
}

int CBF_RunTypedLine() {
  g_cbf.source = kCbfSourceTyped;
  g_cbf.executionMode = kCbfExecute;
  int result = CBF_RunMainCommandLine();
  if (result) {
    g_cbf.cursorColumn = CBF_PromptLength();
    CBF_SendEditedLine();
  }
  return result;
}

void CBF_StepBack() {
  ParseStack& s = g_cbf.mainStack;
  if (s.top <= 0) return;
  const ParseLevel& top = s.levels[static_cast<std::size_t>(s.top)];
  if (top.start >= CBF_PromptLength() && top.start < g_cbf.cursorColumn) {
    g_cbf.cursorColumn = top.start;
    CBF_SendEditedLine();
    return;
  }
  // The levels of the prompt itself are not stepped over; a folder opened
  // at the prompt is.
  if (s.top <= 1 || (top.start <= CBF_PromptLength() && !top.folder)) return;
  const bool ended = top.end >= 0;
  --s.top;
  s.levels[static_cast<std::size_t>(s.top)].end = -1;
  g_cbf.cursorColumn = std::max<int>(s.levels[static_cast<std::size_t>(s.top)].start, CBF_PromptLength());
  CBF_SendEditedLine();
  if (ended) CBF_PreviewTypedLine();
}

int CBF_ReplaceText(int from, int to, const char* text) {
  const int prompt = CBF_PromptLength();
  std::string& typed = g_cbf.typedText;
  if (!text) {
    // Without text only the cut: behind the prompt and within the line.
    if (from > prompt && from <= prompt + static_cast<int>(kCbfLineMax) &&
        from - prompt < static_cast<int>(typed.size()))
      typed.resize(static_cast<std::size_t>(from - prompt));
    g_cbf.commandLineChanged = true;
    return 1;
  }
  const std::size_t cut = static_cast<std::size_t>(std::max(from - prompt, 0));
  const std::string old = typed;
  std::string line = old.substr(0, std::min(cut, old.size()));
  if (old.size() < cut) line += ' ';
  const std::size_t add = std::strlen(text);
  if (static_cast<std::size_t>(prompt) + line.size() + add <= kCbfLineMax) line += text;
  if (to >= prompt && to < prompt + static_cast<int>(old.size())) {
    std::string rest = old.substr(static_cast<std::size_t>(to - prompt));
    if (add && text[add - 1] == '.') rest.insert(rest.begin(), ' ');
    if (static_cast<std::size_t>(prompt) + line.size() + rest.size() <= kCbfLineMax) line += rest;
  }
  typed = std::move(line);
  g_cbf.commandLineChanged = true;
  return 1;
}

void CBF_ReplaceArgument(const char* text, int column) {
  const int prompt = CBF_PromptLength();
  std::size_t at = static_cast<std::size_t>(std::max(column - prompt, 0));
  std::string line = g_cbf.typedText.substr(0, std::min(at, g_cbf.typedText.size()));
  std::string add = text ? text : "";
  if (static_cast<std::size_t>(prompt) + line.size() + add.size() <= kCbfLineMax) line += add;
  g_cbf.typedText = std::move(line);
  g_cbf.cursorColumn = TypedEnd();
  CBF_PreviewTypedLine();
  CBF_SendEditedLine();
}

void CBF_InsertText(const char* text) {
  if (!text) return;
  PreviewSilently();
  const ParseStack& s = g_cbf.mainStack;
  const int cursor = g_cbf.cursorColumn;
  const int prompt = CBF_PromptLength();
  const std::size_t add = std::strlen(text);
  std::string& typed = g_cbf.typedText;
  const ParseLevel* level = nullptr;
  for (int i = 1; i <= s.top; ++i) {
    const ParseLevel& l = s.levels[static_cast<std::size_t>(i)];
    if (l.end < 0 || l.end > cursor) {
      level = &l;
      break;
    }
  }
  std::string line;
  int newCursor = 0;
  if (!level) {
    line = text;
    newCursor = prompt + static_cast<int>(add);
  } else {
    int from = std::max<int>(level->start, prompt);
    int to = level->end < 0 ? cursor : level->end;
    if (level->end == cursor + 1 && level->accepted && CBF_Kind(*level->accepted) == kCmdGroup) {
      from = to = cursor;
    }
    std::size_t f = static_cast<std::size_t>(from - prompt);
    std::size_t e = static_cast<std::size_t>(std::max(to - prompt, 0));
    line = typed.substr(0, std::min(f, typed.size()));
    if (typed.size() < f) line.append(f - typed.size(), ' ');
    line += text;
    newCursor = prompt + static_cast<int>(line.size());
    if (e < typed.size()) line += typed.substr(e);
  }
  if (static_cast<std::size_t>(prompt) + line.size() > kCbfLineMax) return;
  typed = std::move(line);
  g_cbf.cursorColumn = newCursor;
  CBF_PreviewTypedLine();
  CBF_SendEditedLine();
}

// ---- Completion ------------------------------------------------------------------------------

void CBF_CycleCompletion(int direction, int continueFlag) {
  if (continueFlag && g_cbf.completionActive && g_cbf.completionCount > 0) {
    // Walk the list; after the last candidate the typed prefix comes back.
    std::vector<std::string> candidates;
    std::size_t pos = 0;
    const std::string& list = g_cbf.completionList;
    while (pos <= list.size() && !list.empty()) {
      std::size_t nl = list.find('\n', pos);
      candidates.push_back(list.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    const int n = static_cast<int>(candidates.size());
    int i = g_cbf.completionIndex;
    i = direction == 0 ? i + 1 : i - 1;
    if (i >= n) i = -1;
    if (i < -1) i = n - 1;
    g_cbf.completionIndex = i;
    CBF_ReplaceArgument(i < 0 ? g_cbf.completionPrefix.c_str() : candidates[static_cast<std::size_t>(i)].c_str(),
                        g_cbf.completionColumn);
    g_cbf.completionActive = true;
    return;
  }
  CBF_ClearCompletions();
  PreviewSilently();
  const ParseStack& s = g_cbf.mainStack;
  const ParseLevel& top = s.levels[static_cast<std::size_t>(s.top)];
  const int prompt = CBF_PromptLength();
  int column = std::max<int>(top.start, prompt);
  std::string full = g_cbf.promptText + g_cbf.typedText;
  std::string argument = static_cast<std::size_t>(column) < full.size() ? full.substr(static_cast<std::size_t>(column)) : "";
  if (argument.size() > kCbfLineMax) argument.resize(kCbfLineMax);
  g_cbf.completionPrefix = argument.size() < 257 ? argument : std::string();
  if (top.completion) {
    if (!top.completion(argument.c_str(), &column)) {
      CBF_ClearCompletions();
      return;
    }
  } else {
    CBF_CompleteKeyword(top.table, argument.c_str(), argument.size());
    CommandEntry* host = HostRoot();
    if (column == prompt && top.table != host) CBF_CompleteKeyword(host, argument.c_str(), argument.size());
  }
  g_cbf.completionColumn = column;
  g_cbf.completionIndex = -1;
  g_cbf.completionActive = true;
  if (g_cbf.completionCount == 1) {
    std::string only = g_cbf.completionList;
    CBF_ClearCompletions();
    CBF_ReplaceArgument(only.c_str(), column);
    return;
  }
  CBF_ShowCompletions();
}

void CBF_ShowCompletions() {
  if (g_cbf.completionList.empty() && g_cbf.completionPrefix.empty()) {
    if (WIN_MessageKind() == kMsgInfo) WIN_ClearMessageLine();
    return;
  }
  constexpr std::size_t kCells = 252;
  std::uint32_t cells[kCells];
  std::size_t n = 0;
  auto put = [&](char c, std::uint32_t attribute) {
    if (n < kCells) cells[n++] = (attribute << 8) | static_cast<unsigned char>(c);
  };
  auto marker = [&]() {
    put(' ', 0x81);
    put('\n', 0x81);
    put(' ', 0x81);
  };
  int blanks = std::min(std::max(g_cbf.completionColumn - 2, 0), 254);
  for (int i = 0; i < blanks; ++i) put(' ', 0x80);
  marker();
  const std::string& list = g_cbf.completionList;
  for (char c : list) {
    if (c == '\n') {
      marker();
    } else {
      put(c, 0x80);
    }
  }
  marker();
  for (char c : g_cbf.completionPrefix) put(c, 0x84);
  marker();
  if (WIN_BeginMessage(&WIN_PaintStandardMessage, kMsgInfo, nullptr)) WIN_SetMessageCells(cells, n);
}

// ---- File kinds ------------------------------------------------------------------------------

void CBF_OpenFileCommand(const char* fileName, int flag) {
  if (!fileName) return;
  std::string name = fileName;
  if (!flag) {
    CBF_SetTypedText(g_cbf.typedText + name, -1);
    CBF_SendEditedLine();
    return;
  }
  // The kind is the first whose default extension is the file's.
  const char* command = CBF_FileKindCommand(0);
  std::size_t dot = name.find_last_of('.');
  std::size_t slash = name.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = name.substr(dot);
    for (int k = 0; k < kCbfFileKinds; ++k) {
      if (extension == g_cbf.extensions[static_cast<std::size_t>(k)].data()) {
        if (const char* c = CBF_FileKindCommand(k)) command = c;
        break;
      }
    }
  }
  std::string line = command ? command : "";
  if (name.find(' ') != std::string::npos) {
    line += '"' + name + '"';
  } else {
    line += name;
  }
  CBF_SetTypedText(line, -1);
  CBF_SendEditedLine();
}
