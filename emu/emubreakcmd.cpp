// The Break command group, the breakpoint option parser shared with Go and
// the variable breakpoints, and the STOre writer of the breakpoints.
#include "emu/emubreakcmd.h"
#include "emu/emuhooks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/vmmode.h"
#include "emu/emuaddr.h"
#include "emu/emubreakdlg.h"
#include "emu/emubreaklist.h"
#include "emu/emuchange.h"
#include "emu/emucore.h"
#include "emu/emuflag.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "core/storewrite.h"

namespace {

// State shared by the whole command group. The option handlers write opt while a line is parsed,
// and the commands read it afterwards. The registered reset replaces the object as a whole, so
// anything written through EMU_BreakpointCapabilities or EMU_BreakpointPassFailCapability goes
// back to the defaults as well.
struct BreakCmdState {
  BreakpointOptionState opt;
  // Bit 0x2 lets an access kind without an address stand for the full 32-bit range, and bit
  // 0x200000 lets named kinds be combined with Program, Read and Write. The bits for memory,
  // register, bus and trace options start cleared, so EMU_ParseBreakpointOptions locks those rows
  // until something sets them.
  std::uint32_t capabilities = 0x2 | 0x200000;
  // Non-zero when the processor layer can tell a ProgramPass or ProgramFail
  // event (none of this build does).
  std::uint32_t passFail = 0;
};
BreakCmdState g_cmd;
void BreakCmdReset() { g_cmd = BreakCmdState{}; }
KvnResetRegistration g_cmdReset(BreakCmdReset);

BreakpointOptionState& O() { return g_cmd.opt; }

// Declared ahead because the handlers lock rows of the same table that holds pointers to them.
extern CommandEntry g_options[];

// A row is matched by its long name, and by its short name only when it has no long one. That
// keeps rows with equal short names apart: "RW" is the short name of both READWRITE and
// REGISTERWRITE. So pass "PROGRAM", not "P", but "WATCH" or "DATA" as they stand. A lock lasts
// until the next EMU_ParseBreakpointOptions.
void LockRows(std::initializer_list<const char*> names) {
  for (CommandEntry* r = g_options; r->flags; ++r) {
    const char* name = r->longName ? r->longName : r->shortName;
    for (const char* n : names)
      if (name && std::strcmp(name, n) == 0) r->flags |= kCmdLocked;
  }
}
// Same matching as LockRows, with a flag of the caller's choice. Flags are only added, so the row
// with zero flags still ends the loop.
void SetRowFlag(std::initializer_list<const char*> names, std::uint32_t flag) {
  for (CommandEntry* r = g_options; r->flags; ++r) {
    const char* name = r->longName ? r->longName : r->shortName;
    for (const char* n : names)
      if (name && std::strcmp(name, n) == 0) r->flags |= flag;
  }
}

// These macros expand to comma lists, so several of them can be mixed with single names inside one
// brace list. The names must be spelled as LockRows compares them.
#define NAMED_KINDS "ALPHA", "BETA", "CHARLY", "DELTA", "ECHO", "ALL", "ANH"
#define ACTIONS                                                                                        \
  "SPOT", "WATCH", "TRACEENABLE", "TRACEDATA", "TRACEON", "TRACEOFF", "TRACETRIGGER", "BUSTRIGGER", \
      "BUSCOUNT"
#define ACCESS_ROWS                                                                                   \
  "MEMORYREADWRITE", "MEMORYREAD", "MEMORYWRITE", "REGISTERREADWRITE", "REGISTERREAD", "REGISTERWRITE", \
      "VARREADWRITE", "VARREAD", "VARWRITE"
#define COND_ROWS "CONDITION", "VARCONDITION", "CMD", "RESUME"

// Kinds add up over several options: Read followed by Write gives both, because a data kind locks
// the program rows but leaves the other data rows open. A program kind locks the data rows in
// turn. The test runs on the collected types, not on the value of this option alone.
int OptType(std::uintptr_t value) {
  O().types |= static_cast<std::uint32_t>(value);
  if (O().types & (kBpRead | kBpWrite))
    LockRows({"PROGRAM", "PROGRAMPASS", "PROGRAMFAIL"});
  else
    LockRows({"READWRITE", "READ", "WRITE"});
  if (!(g_cmd.capabilities & 0x200000)) LockRows({NAMED_KINDS});
  LockRows({ACCESS_ROWS, "PROGRAMPASS", "PROGRAMFAIL"});
  return 1;
}

// Handles the memory and register kinds with an optional address. A single address is stored as a
// range whose start and end are equal, so later code has one form to deal with.
int OptMemory(std::uintptr_t value) {
  O().types |= static_cast<std::uint32_t>(value);
  const int kind = CBF_GetAddressArgument(0x300 | kAdrEmpty);
  if (kind == static_cast<int>(kParAddressRange)) {
    O().memStart = EMU_ResultAddress(0);
    O().memEnd = EMU_ResultAddress(1);
    O().memGiven = true;
  } else if (kind == static_cast<int>(kParAddress)) {
    O().memStart = O().memEnd = EMU_ResultAddress(0);
    O().memGiven = true;
  } else {
    // Without an address only the wish is noted here. EMU_ParseBreakpointOptions turns it into
    // 0--0xFFFFFFFF at the end, provided capability 0x2 is set.
    O().wholeMemory = true;
  }
  LockRows({"PROGRAM", "PROGRAMPASS", "PROGRAMFAIL", "READWRITE", "READ", "WRITE"});
  return 1;
}

// VarRead, VarWrite, VarReadWrite: an HLL lvalue in the scope of the
// middle of the address range.  A variable in memory adds the memory kind
// of the access, one in a register keeps the register kind; the range
// counts as given either way (for a register it is the register number).
int OptVariable(std::uintptr_t value) {
  const BreakpointHllServices& hll = EMU_BreakpointHllServices();
  // Without an HLL evaluator the argument is read as a plain address, with the value of the row
  // used unchanged as the kind.
  if (!hll.lvalueRange) return OptMemory(value);
  // Half the distance is added to the start, because the sum of two high 32-bit addresses would
  // overflow. A range of 0x1000 to 0x1010 gives 0x1008.
  const AddressValue scope{O().start + (O().end - O().start) / 2, kAccessProgram};
  int reg = -2;
  AddressValue start{0, 0}, end{0, 0};
  const int length = hll.lvalueRange(&scope, &reg, &start, &end);
  const auto access = static_cast<std::uint32_t>(value);
  if (length > 0) {
    const bool inRegister = reg == -2;
    // The table rows carry the register bits, and the memory bits lie two places higher: 0x400 <<
    // 2 is 0x1000 for a read, 0x800 << 2 is 0x2000 for a write. Changing either pair of values
    // breaks this shift.
    O().types |= inRegister ? access : access << 2;
    // Lets AccessObjectText try to write the object by its variable name when the breakpoint is
    // stored.
    O().options |= kBpOptVariableAccess;
    O().memStart = start;
    O().memEnd = end;
    O().memGiven = true;
  }
  LockRows({"PROGRAM", "PROGRAMPASS", "PROGRAMFAIL", "READWRITE", "READ", "WRITE"});
  return 1;
}

// Serves ALL and ANH. Both rows are disabled when a breakpoint is being set, so this mask selects
// existing breakpoints.
int OptAll(std::uintptr_t) {
  O().types |= 0xFFFF;
  return 1;
}

// A named kind excludes the actions and the condition, command and resume options. OptAction,
// OptCondition and OptCommand lock the named kinds in return, so the exclusion holds in whichever
// order the options are typed.
int OptNamed(std::uintptr_t value) {
  O().types |= static_cast<std::uint32_t>(value);
  LockRows({ACTIONS});
  if (!(g_cmd.capabilities & 0x200000)) LockRows({"PROGRAM", "PROGRAMPASS", "PROGRAMFAIL", "READWRITE", "READ", "WRITE"});
  LockRows({COND_ROWS});
  return 1;
}

// One action locks all the others, itself included, so an entry set from the command line carries
// a single action. StoreLine counts on this and writes just the first action it finds.
int OptAction(std::uintptr_t value) {
  O().options |= static_cast<std::uint32_t>(value);
  LockRows({ACTIONS, NAMED_KINDS, COND_ROWS});
  return 1;
}

// These options lock nothing and can be combined. The H row also comes here with value 0, so it is
// accepted and adds no bit.
int OptFlag(std::uintptr_t value) {
  O().options |= static_cast<std::uint32_t>(value);
  return 1;
}

// The option bit, not the number, records that a count was given, so a count of 0 is still passed
// on as a count.
int OptCount(std::uintptr_t) {
  CBF_ValueArg(" <count> ");
  O().options |= kBpOptCount;
  O().count = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

int OptTask(std::uintptr_t) {
  const std::uint32_t task = EMU_Tasks().parseTaskArg();
  O().options |= kBpOptTask;
  O().task = task;
  return 1;
}

// The text of an expression argument: up to a " /" outside quotes and
// parentheses, or the end of the line.
std::string ExpressionText() {
  const char* text = CBF_ParseText();
  std::size_t p = CBF_ParseCursor();
  while (text[p] == ' ' || text[p] == '\t') ++p;
  const std::size_t begin = p;
  int depth = 0;
  bool quoted = false;
  for (; text[p] && text[p] != '\n'; ++p) {
    const char c = text[p];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && depth) --depth;
    // A slash ends the text only after a blank and outside parentheses, so "a/b" remains a
    // division while "i==5 /CMD" gives "i==5". The blank before the slash is trimmed below.
    if (depth == 0 && c == '/' && p > begin && (text[p - 1] == ' ' || text[p - 1] == '\t')) break;
  }
  std::size_t end = p;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // The cursor is left on the slash or the line end, where the option parser goes on with the next
  // option.
  CBF_SetParseCursor(p);
  return std::string(text + begin, end - begin);
}

// The text of a VarCONDition argument, checked by the HLL evaluator in
// the scope of the middle of the address range (of the program counter for
// data kinds) so that a wrong condition is reported at once.
std::string CheckedHllCondition() {
  const BreakpointHllServices& hll = EMU_BreakpointHllServices();
  // Without an evaluator the text is taken as typed and is not checked here.
  if (!hll.checkCondition) return ExpressionText();
  CBF_SkipBlanks();
  AddressValue scope{O().start + (O().end - O().start) / 2, kAccessProgram};
  // The types are those collected so far on the line. A data kind therefore influences the scope
  // only when it stands before the condition: "/READ /VCOND" uses the program counter, the reverse
  // order the middle of the range.
  if (O().types & kBpAllDataKinds) {
    const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    // Without a valid register context the scope falls back to offset 0.
    scope.offset = context && EMU_ContextValid(context) ? context[kRegWordPc] : 0;
  }
  char* start = nullptr;
  const int length = hll.checkCondition(&scope, &start);
  // An empty result tells OptCondition that there is no condition to store.
  if (length <= 0 || !start) return {};
  return std::string(start, static_cast<std::size_t>(length));
}

// Value 1 marks an HLL condition and 0 a plain one, and the number is kept as conditionKind. An
// empty text leaves any earlier condition in place, though the named kinds are already locked by
// then.
int OptCondition(std::uintptr_t value) {
  LockRows({NAMED_KINDS});
  std::string text = value == 1 ? CheckedHllCondition() : ExpressionText();
  if (text.empty()) return 1;
  // The outer parentheses are dropped because StoreLine writes its own around an HLL condition.
  // "(i==5)" is kept as "i==5", so storing and reading back does not add a pair each time. The
  // length limit applies to the stripped text.
  if (value == 1 && text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  if (text.size() > kBpConditionLimit) CBF_Error("##cbf_valtoolarge");
  O().condition = text;
  O().conditionKind = static_cast<std::uint8_t>(value);
  return 1;
}

// Each /CMD adds one line to a block joined by newlines. StoreLine splits the block at the same
// newlines to write one /CMD per line.
int OptCommand(std::uintptr_t) {
  LockRows({NAMED_KINDS});
  CBF_TypedArg(kParString, " <command> ");
  const std::string line = PAR_Result().S();
  if (line.size() > kBpCommandLineMax) CBF_Error("##cbf_valtoolarge");
  // The joining newline counts too: with 4 characters stored, a further line of 4 makes 4 + 1 + 4
  // = 9. A single line may reach its limit exactly, while the block has to stay below its own.
  const std::size_t size = O().commands.size() + (O().commands.empty() ? 0 : 1) + line.size();
  if (size >= kBpCommandBlockMax) CBF_Error("##cbf_valtoolarge");
  if (!O().commands.empty()) O().commands += '\n';
  O().commands += line;
  return 1;
}

int OptResume(std::uintptr_t) {
  O().resume = true;
  return 1;
}

// Value 1 asks for the dialog and 2 for its advanced form, which CmdSet passes on as the last
// argument of EMU_OpenBreakpointDialog.
int OptDialog(std::uintptr_t value) {
  O().dialog = static_cast<int>(value);
  return 1;
}

std::uint64_t ParseDataNumber(const std::string& s) {
  const char* p = s.c_str();
  return STR_ParseNumber(&p, 0);
}

// The values are widths in bytes, and kSuffix in StoreLine is indexed by the same numbers, so a
// new width needs an entry in both. AUTO is 0, which lets EMU_ParseBreakpointOptions derive the
// width from the range.
CommandEntry g_dataWidths[] = {
    {kCmdKeyword, "AUTO", nullptr, "  AUTO   ", 0, nullptr, nullptr},
    {kCmdKeyword, "B", "BYTE", "  Byte   ", 1, nullptr, nullptr},
    {kCmdKeyword, "W", "WORD", "  Word   ", 2, nullptr, nullptr},
    {kCmdKeyword, "L", "LONG", "  Long   ", 4, nullptr, nullptr},
    {kCmdKeyword, "TBYTE", nullptr, "  TByte  ", 3, nullptr, nullptr},
    {kCmdKeyword, "TWORD", nullptr, "  TWord  ", 6, nullptr, nullptr},
    {kCmdKeyword, "QUAD", nullptr, "  Quad   ", 8, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// DATA[.width] values: "v", "!v" and "a--b" terms, at most ten.
int OptData(std::uintptr_t) {
  if (CBF_DelimiterCode() == kCbfDelimDot) {
    CBF_SubKeyword(g_dataWidths);
    O().data.width = static_cast<std::uint32_t>(CBF_FoundEntry()->value);
  }
  const char* text = CBF_ParseText();
  std::size_t p = CBF_ParseCursor();
  for (;;) {
    while (text[p] == ' ' || text[p] == '\t') ++p;
    // A slash ends the list only where a term would begin. The scan for the end of a term stops at
    // blanks, a newline or ";", so a slash inside a term belongs to it.
    if (!text[p] || text[p] == '\n' || text[p] == '/' || text[p] == ';') break;
    std::size_t q = p;
    while (text[q] && text[q] != ' ' && text[q] != '\t' && text[q] != '\n' && text[q] != ';') ++q;
    std::string token(text + p, q - p);
    p = q;
    // Terms over the limit are still scanned but dropped, so the cursor ends up behind them and
    // the next option is found.
    if (O().data.terms.size() >= kBpMaxDataTerms) continue;
    if (token[0] == '!') {
      const std::uint64_t v = ParseDataNumber(token.substr(1));
      const std::uint64_t ones = 0xFFFFFFFFull;
      // An excluded value becomes the two ranges around it: "!5" gives 0--4 and 6--0xFFFFFFFF. At
      // either end of the 32-bit range one side is empty and is left out, which also avoids v - 1
      // wrapping for 0. Kind 1 marks a range and kind 0 a single value.
      if (v != 0) O().data.terms.push_back(BreakpointDataTerm{1, 0, v - 1});
      if (v != ones && O().data.terms.size() < kBpMaxDataTerms) O().data.terms.push_back(BreakpointDataTerm{1, v + 1, ones});
      continue;
    }
    // For "10--20" the dashes are at index 2, so the bounds are the text before it and the text
    // from index 4 on.
    const std::size_t dash = token.find("--");
    if (dash != std::string::npos) {
      O().data.terms.push_back(
          BreakpointDataTerm{1, ParseDataNumber(token.substr(0, dash)), ParseDataNumber(token.substr(dash + 2))});
      continue;
    }
    O().data.terms.push_back(BreakpointDataTerm{0, ParseDataNumber(token), 0});
  }
  // A ";" closes the list and is consumed. StoreLine writes one after the data of an entry set
  // through a variable.
  if (text[p] == ';') ++p;
  CBF_SetParseCursor(p);
  return 1;
}

#define OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}

// The value column is handed to the handler and holds either type bits, option bits or a small
// selector, depending on that handler. The table is writable because LockRows and SetRowFlag
// change its flags during parsing. Renaming a row means renaming it in the lock lists as well,
// since they find it by text.
CommandEntry g_options[] = {
    OPT("P", "PROGRAM", " Program ", kBpProgram, &OptType),
    OPT("RW", "READWRITE", "ReadWrite", kBpRead | kBpWrite, &OptType),
    OPT("R", "READ", "  Read   ", kBpRead, &OptType),
    OPT("W", "WRITE", "  Write  ", kBpWrite, &OptType),
    OPT("PP", "PROGRAMPASS", "ProgramPass", kBpProgramPass, &OptType),
    OPT("PF", "PROGRAMFAIL", "ProgramFail", kBpProgramFail, &OptType),
    OPT("MRW", "MEMORYREADWRITE", "MemoryReadWrite", 0x3000, &OptMemory),
    OPT("MR", "MEMORYREAD", "MemoryRead", 0x1000, &OptMemory),
    OPT("MW", "MEMORYWRITE", "MemoryWrite", 0x2000, &OptMemory),
    OPT("RRW", "REGISTERREADWRITE", "RegisterReadWrite", 0xC00, &OptMemory),
    OPT("RR", "REGISTERREAD", "RegisterRead", 0x400, &OptMemory),
    OPT("RW", "REGISTERWRITE", "RegisterWrite", 0x800, &OptMemory),
    OPT("VRW", "VARREADWRITE", "VarReadWrite", 0xC00, &OptVariable),
    OPT("VR", "VARREAD", " VarRead ", 0x400, &OptVariable),
    OPT("VW", "VARWRITE", "VarWrite ", 0x800, &OptVariable),
    OPT("ALL", nullptr, "   ALL   ", 0, &OptAll),
    OPT("A", "ALPHA", "  Alpha  ", kBpAlpha, &OptNamed),
    OPT("B", "BETA", "  Beta   ", kBpBeta, &OptNamed),
    OPT("C", "CHARLY", " Charly  ", kBpCharly, &OptNamed),
    OPT("D", "DELTA", "  Delta  ", kBpDelta, &OptNamed),
    OPT("E", "ECHO", "  Echo   ", kBpEcho, &OptNamed),
    OPT("S", "SPOT", "  Spot   ", kBpOptSpot, &OptAction),
    OPT("WATCH", nullptr, "  WATCH  ", kBpOptWatch, &OptAction),
    OPT("TE", "TRACEENABLE", "TraceEnable", kBpOptTraceEnable, &OptAction),
    OPT("TD", "TRACEDATA", "TraceData", kBpOptTraceData, &OptAction),
    OPT("TON", "TRACEON", " TraceON ", kBpOptTraceOn, &OptAction),
    OPT("TOFF", "TRACEOFF", "TraceOFF ", kBpOptTraceOff, &OptAction),
    OPT("TT", "TRACETRIGGER", "TraceTrigger", kBpOptTraceTrigger, &OptAction),
    OPT("BT", "BUSTRIGGER", "BusTrigger", kBpOptBusTrigger, &OptAction),
    OPT("BC", "BUSCOUNT", "BusCount ", kBpOptBusCount, &OptAction),
    OPT("O", "ONCHIP", " Onchip  ", kBpOptOnchip, &OptFlag),
    OPT("HARD", nullptr, "  HARD   ", kBpOptHard, &OptFlag),
    OPT("SOFT", nullptr, "  SOFT   ", kBpOptSoft, &OptFlag),
    OPT("DIS", "DISABLE", " DISable ", kBpOptDisable, &OptFlag),
    OPT("DISHIT", "DISABLEHIT", "DISableHIT", kBpOptDisableHit, &OptFlag),
    OPT("NM", "NOMARK", " NoMark  ", kBpOptNoMark, &OptFlag),
    OPT("EX", "EXCLUDE", " EXclude ", kBpOptExclude, &OptFlag),
    // A group row: "DATA.<width>" takes the width behind the dot.
    {kCmdGroup, "DATA", nullptr, "  DATA   ", 0, &OptData, nullptr},
    OPT("TASK", nullptr, "  TASK   ", 0, &OptTask),
    OPT("COUNT", nullptr, "  COUNT  ", 0, &OptCount),
    OPT("COND", "CONDITION", "CONDition", 0, &OptCondition),
    OPT("VCOND", "VARCONDITION", "VarCONDition", 1, &OptCondition),
    OPT("CMD", nullptr, "   CMD   ", 0, &OptCommand),
    OPT("RESUME", nullptr, " RESUME  ", 0, &OptResume),
    OPT("DIALOG", nullptr, " DIALOG  ", 1, &OptDialog),
    OPT("DIALOGADVANCED", nullptr, "DIALOGADVANCED", 2, &OptDialog),
    OPT("ANH", nullptr, nullptr, 0, &OptAll),
    OPT("H", nullptr, nullptr, 0, &OptFlag),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// The cursor moves only when the word names a function. On failure it stays at the word, apart
// from skipped blanks, so the caller can parse the same text as an address.
bool EMU_TakeFunctionArgument(EmuFunctionCode* code) {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  std::size_t end = start;
  while (text[end] && text[end] != ' ' && text[end] != '\t' && text[end] != '\n' && text[end] != '/') ++end;
  if (end == start) return false;
  *code = EMU_Symbols().functionCode(std::string(text + start, end - start));
  if (!code->function) return false;
  CBF_SetParseCursor(end);
  return true;
}

namespace {

// Each code location becomes a single address, so one function can yield several ranges, or none
// when it has no code.
std::vector<BreakpointRange> FunctionRanges(const EmuFunctionCode& code) {
  std::vector<BreakpointRange> out;
  for (const AddressValue& a : code.locations) out.push_back({a, a, false});
  return out;
}

// The entries of the breakpoint on the function, or with an empty name
// none.
bool OfFunction(const BreakpointEntry& e, const std::string& function) {
  return e.state != 0 && !function.empty() && e.function == function;
}

// Break, Break.Set, Break.Asm/Hll/Mix.
int CmdSet(std::uintptr_t value) {
  // EMU_ParseBreakpointOptions carries the dialog choice over its reset, so the choice of an
  // earlier command has to be cleared here.
  O().dialog = 0;
  CBF_SkipBlanks();
  const std::size_t textStart = CBF_ParseCursor();
  EmuFunctionCode code;
  const bool function = EMU_TakeFunctionArgument(&code);
  const int kind = function ? 0 : CBF_GetAddressArgument(0x10B300);
  const std::size_t textEnd = CBF_ParseCursor();
  if (function && code.locations.empty()) {
    // A function without code anywhere: nothing to stop at.
    CBF_SetParseCursor(textStart);
    CBF_Error("##sym_noaddress");
  }
  // The ranges are copied out before the options are parsed, because option arguments go through
  // the same parser result and would replace the address.
  const std::vector<BreakpointRange> ranges = function ? FunctionRanges(code) : EMU_BreakpointRanges(kind);
  // The first range gives the options their scope for HLL expressions and the size for a default
  // data width. Further ranges have no influence on either.
  std::uint32_t s = 0, e = 0;
  if (!ranges.empty()) {
    s = ranges.front().start.offset;
    e = ranges.front().end.offset;
  }
  const std::uint32_t types = EMU_ParseBreakpointOptions(s, e, kBpParseSet);
  CBF_EndOfArgs();
  if (EMU_Trace().ctsOwnsRunControl()) {
    // Only Break alone may end a replay: a pending variable action is
    // finished, else the replay's results are dropped.
    if (value != 0x10000 || !ranges.empty()) EMU_RaiseCtsActive();
    if (EMU_CompleteRunCondition()) return 1;
    EMU_Trace().ctsInvalidate();
  }
  if (VM_IsOn()) {
    // Break alone stops the simulator and leaves the mode; nothing else can
    // be set while it owns run control.
    const bool optionsGiven = types != kBpProgram || O().options != 0 || O().memGiven || O().dialog != 0;
    if (value != 0x10000 || !ranges.empty() || optionsGiven) EMU_RaiseVmActive();
    VM_Off();
    return 1;
  }
  // Break without an address stops the processor instead of setting anything. In nonstop mode that
  // is refused.
  if (value == 0x10000 && ranges.empty()) {
    if (EMU_System().cpuAccess == kCpuAccessNonstop) WIN_Error("#emu_nonstop");
    EMU_Break(0);
    return 1;
  }
  // Break.Set without an address opens the dialog. Break.Asm, Hll and Mix without one do not,
  // unless a dialog option asks for it.
  if ((ranges.empty() && !(value & 0x10000)) || O().dialog) {
    std::string text(CBF_ParseText() + textStart, textEnd - textStart);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // The type the command would take by default is no choice of the user:
    // the dialog chooses by the address.
    EMU_OpenBreakpointDialog(false, text, ranges.empty() ? nullptr : &ranges.front().start,
                             O().typesGiven ? types : 0, nullptr, O().dialog == 2);
    return 1;
  }
  // The mode is stored one higher so that 0 can mean no change: Break.Hll has 0x10003, which gives
  // 2 | 0x100 = 0x102. Without an address there are no ranges to loop over, so these commands then
  // just switch the mode.
  if (value & 0xF) EMU_SetDebugMode(static_cast<int>((value & 0xF) - 1) | 0x100);
  const std::uint32_t extra = (value & 0x10000) ? kBpOptTemporary : 0;
  // All locations but the last carry kBpArgNoPlan. With three locations the first two are set
  // without planning and the third triggers it for the whole group.
  if (function) {
    // One breakpoint over all of the function's code, planned once.
    for (std::size_t i = 0; i < ranges.size(); ++i)
      EMU_SetBreakpointFromOptions(ranges[i], types, extra | (i + 1 < ranges.size() ? kBpArgNoPlan : 0),
                                   code.name.c_str());
    return 1;
  }
  // One set by a symbol or a line keeps its text: another program's load
  // resolves it again.
  std::string text(CBF_ParseText() + textStart, textEnd - textStart);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  const bool symbolic = EMU_SymbolicAddressText(text);
  for (const BreakpointRange& r : ranges)
    EMU_SetBreakpointFromOptions(r, types, extra, nullptr, symbolic ? text.c_str() : nullptr);
  return 1;
}

// Break.Delete (0), Break.ENable (2), Break.DISable (1).
int CmdDelete(std::uintptr_t value) {
  EmuFunctionCode code;
  const bool function = EMU_TakeFunctionArgument(&code);
  const int kind = function ? 0 : CBF_GetAddressArgument(0x10B300);
  std::vector<BreakpointRange> ranges = function ? FunctionRanges(code) : EMU_BreakpointRanges(kind);
  // Mode 0 leaves the types at 0 when none is given, which is widened to every type below. There
  // is no scope to offer, hence the zero bounds.
  EMU_ParseBreakpointOptions(0, 0, 0);
  const std::uint32_t types = O().types;
  CBF_EndOfArgs();
  if (function) {
    // The function's breakpoint wherever its entries are (also those of
    // code that is no longer where it was), then its code locations.
    for (const BreakpointEntry& e : EMU_Breakpoints())
      if (OfFunction(e, code.name)) ranges.push_back({e.start, e.end, e.range != 0});
    // A known function with neither code nor entries must stop here. An empty list would otherwise
    // be taken as "no address" just below and the command would hit every breakpoint.
    if (ranges.empty()) return 1;
  }
  // No address means the full 32-bit range, in any memory space.
  const bool all = ranges.empty();
  if (all) ranges.push_back({AddressValue{0, 0}, AddressValue{0xFFFFFFFFu, 0}, true});
  for (const BreakpointRange& r : ranges) {
    // Only an address typed with a space restricts the command to that space.
    const std::uint32_t flags = (!all && EMU_SpaceId(r.start)) ? kBpDelSameSpace : 0;
    // ENable and DISable share the other branch, where the last argument is true for DISable
    // (value 1) and false for ENable (value 2).
    if (value == 0)
      EMU_DeleteBreakpoint(r.start, &r.end, types ? types : 0xFFFFFFFFu, flags | O().options);
    else
      EMU_EnableBreakpoints(r.start, &r.end, types ? types : 0xFFFFFFFFu, flags, value == 1);
  }
  return 1;
}

CommandEntry g_selectKinds[] = {
    {kCmdKeyword, "P", "PROGRAM", " Program ", kBpProgram, nullptr, nullptr},
    {kCmdKeyword, "H", nullptr, "    H    ", kBpH, nullptr, nullptr},
    {kCmdKeyword, "S", nullptr, "    S    ", kBpSpotType, nullptr, nullptr},
    {kCmdKeyword, "R", "READ", "  Read   ", kBpRead, nullptr, nullptr},
    {kCmdKeyword, "W", "WRITE", "  Write  ", kBpWrite, nullptr, nullptr},
    {kCmdKeyword, "A", "ALPHA", "  Alpha  ", kBpAlpha, nullptr, nullptr},
    {kCmdKeyword, "B", "BETA", "  Beta   ", kBpBeta, nullptr, nullptr},
    {kCmdKeyword, "C", "CHARLY", " Charly  ", kBpCharly, nullptr, nullptr},
    {kCmdKeyword, "D", "DELTA", "  Delta  ", kBpDelta, nullptr, nullptr},
    {kCmdKeyword, "E", "ECHO", "  Echo   ", kBpEcho, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_selectImpl[] = {
    {kCmdKeyword, "AUTO", nullptr, "  AUTO   ", 0, nullptr, nullptr},
    {kCmdKeyword, "SOFT", nullptr, "  SOFT   ", 1, nullptr, nullptr},
    {kCmdKeyword, "HARD", nullptr, "  HARD   ", 2, nullptr, nullptr},
    {kCmdKeyword, "O", "ONCHIP", " Onchip  ", 4, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A kind without an implementation counts as AUTO. Without a kind the command opens the selection
// window and changes nothing.
int CmdSelect(std::uintptr_t) {
  const int haveKind = CBF_TryKeyword(g_selectKinds);
  const std::uint32_t k = haveKind ? static_cast<std::uint32_t>(CBF_FoundEntry()->value) : 0;
  int impl = 0;
  if (haveKind && CBF_TryKeyword(g_selectImpl)) impl = static_cast<int>(CBF_FoundEntry()->value);
  CBF_EndOfArgs();
  if (!haveKind) return EMU_OpenBreakSelectWindow();
  BreakSelectMasks& m = EMU_BreakSelectMasks();
  // The kind is first taken out of all three masks, so it ends up in at most one. AUTO (0) leaves
  // it in none, and EMU_StoreBreakSettings then writes no line for it.
  m.soft &= ~k;
  m.hard &= ~k;
  m.onchip &= ~k;
  if (impl == 1) m.soft |= k;
  if (impl == 2) m.hard |= k;
  if (impl == 4) m.onchip |= k;
  EMU_CheckBreakpoints();
  EMU_ApplySystemSettings();
  return 1;
}

int CmdInit(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ApplySystemSettings();
  EMU_RemoveSoftwareBreakpoints(1);
  EMU_DropTemporaryBreakpoints(0);
  // Planning comes last, so that it works on the entries left after the temporary ones are
  // dropped.
  EMU_ReplanAll();
  return 1;
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_ResetBreakpoints();
  return 1;
}

// Break.SetTask [<task>]: where the task's saved PC lies in memory, a Read
// breakpoint there hits when the kernel resumes the task; else a Write
// breakpoint on the current-task variable hits when the task becomes current.
int CmdSetTask(std::uintptr_t) {
  const std::uint32_t task = EMU_Tasks().parseTaskArg();
  CBF_EndOfArgs();
  std::uint32_t value = 0;
  std::uint32_t kind = 0;
  BreakpointSetArgs a;
  // The kind must be non-zero as well. A task whose saved PC is known but has no usable place in
  // memory goes on to the variable below.
  if (EMU_Tasks().savedPc(task, &value, &kind) && kind != 0) {
    a.start = AddressValue{value, EMU_CoreState().dataAccessDefault};
    a.types = kBpRead;
    EMU_SetBreakpoint(a);
    return 1;
  }
  AddressValue at;
  const int size = EMU_Tasks().currentMagic(&at);
  if (size <= 0) WIN_Error("#task_noway");
  // The condition compares the written value, in the width of the variable, with the one task. It
  // lives on the stack and is passed by pointer, so it has to outlast the EMU_SetBreakpoint call.
  BreakpointDataCondition c;
  c.width = static_cast<std::uint32_t>(size);
  c.terms.push_back(BreakpointDataTerm{0, task, 0});
  c.used = true;
  a.start = at;
  a.types = kBpWrite;
  a.options = kBpOptData;
  a.data = &c;
  EMU_SetBreakpoint(a);
  return 1;
}

// Break.List [/Onchip | /Physical | /HARD [n]].
struct ListOptions {
  int selector = 0;
};
ListOptions g_list;
int ListOnchip(std::uintptr_t) {
  g_list.selector = 1;
  return 1;
}
int ListPhysical(std::uintptr_t) {
  g_list.selector = 2;
  return 1;
}
// Without a number bank 0 is shown. Accepted banks run from 0 to 31, which gives selectors 10 to
// 41.
int ListHard(std::uintptr_t) {
  std::int64_t n = 0;
  if (CBF_ValueArg(" <bank> ") != static_cast<int>(kParEmpty)) n = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (n < 0) CBF_Error("##cbf_valtoosmall");
  if (n > 31) CBF_Error("##cbf_valtoolarge");
  g_list.selector = 10 + static_cast<int>(n);
  return 1;
}
CommandEntry g_listOptions[] = {
    OPT("O", "ONCHIP", " Onchip  ", 0, &ListOnchip),
    OPT("PHYSICAL", nullptr, "Physical ", 0, &ListPhysical),
    OPT("HARD", nullptr, "  HARD   ", 0, &ListHard),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
int CmdList(std::uintptr_t) {
  // The handlers write to a shared object, so the choice of the previous Break.List has to be
  // cleared before parsing.
  g_list = ListOptions{};
  CBF_Options(g_listOptions);
  CBF_EndOfArgs();
  return EMU_OpenBreakpointList(g_list.selector);
}

int BreakGroup(std::uintptr_t table) { return CBF_SubCommand(table); }

// Break.SetSec, Break.SetHll, Break.SetLine and Break.SetFunc until the
// symbol layer registers them.
CommandEntry g_noSymbolRows[] = {
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The value column is what CmdSet and CmdDelete branch on, so the numbers must match the tests
// there. EMU_RegisterSymbolBreakRows finds the nested row by its exact label " symbol  " and swaps
// its table, so neither the spelling nor the blanks of that label may change.
CommandEntry g_breakTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "", "DIRECT", nullptr, 0x10000, &CmdSet, "emu:b."},
    {kCmdCommand, "S", "SET", "   Set   ", 0, &CmdSet, "emu:b.s"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &CmdDelete, "emu:b.d"},
    {kCmdCommand, "EN", "ENABLE", " ENable  ", 2, &CmdDelete, "emu:b.en"},
    {kCmdCommand, "DIS", "DISABLE", " DISable ", 1, &CmdDelete, "emu:b.dis"},
    {kCmdCommand, "A", "ASM", "   Asm   ", 0x10001, &CmdSet, "emu:b.a"},
    {kCmdCommand, "H", "HLL", "   Hll   ", 0x10003, &CmdSet, "emu:b.h"},
    {kCmdCommand, "M", "MIX", "   Mix   ", 0x10002, &CmdSet, "emu:b.m"},
    {kCmdCommand, "L", "LIST", "  List   ", 0, &CmdList, "emu:b.l"},
    {kCmdNested, nullptr, nullptr, " monitor ", CBF_TableValue(EMU_MonitorBreakRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, " symbol  ", CBF_TableValue(g_noSymbolRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "  pass   ", CBF_TableValue(EMU_BreakConditionRows), nullptr, nullptr},
    {kCmdCommand, "SETTASK", nullptr, " SetTask ", 0, &CmdSetTask, "emu:b.settask"},
    {kCmdCommand, "SEL", "SELECT", " SELect  ", 0, &CmdSelect, "emu:b.sel"},
    {kCmdCommand, "I", "INIT", "  Init   ", 0, &CmdInit, "emu:b.i"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &CmdReset, "emu:b.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- STOre ---------------------------------------------------------------------------------------

std::string Hex(std::uint64_t v) {
  // The longest result is "0x" with 16 digits and the terminator, 19 characters.
  char b[24];
  std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// The access kind of a memory, register or variable breakpoint with its
// object: the keyword padded to 20 characters, then the range, the register
// or the variable (ended by ";").  A variable is written by its name when
// symbols are written and one covers the range exactly, else by its range.
std::string AccessObjectText(const BreakpointEntry& e) {
  const std::uint32_t kinds = e.types & kBpValueKinds;
  if (!kinds) return {};
  const bool memory = (kinds & 0x3000) != 0;
  // Both shifts bring the kind down to the same 1 to 3 scale: 0x2000 >> 12 and 0x800 >> 10 are
  // both 2, a write. When a memory bit is set, the register bits are left out of the text.
  const std::uint32_t access = memory ? kinds >> 12 : kinds >> 10;  // 1 read, 2 write, 3 both
  const BreakpointHllServices& hll = EMU_BreakpointHllServices();
  if (memory && (e.options & kBpOptVariableAccess) && COM_StoreSymbolic() && hll.rangeExpression) {
    // Both ends belong to the object, so 0x100 to 0x103 is 4 bytes. The range 0--0xFFFFFFFF has a
    // length of 0x100000000, which does not fit the 32-bit argument, so it is written by its
    // numbers instead.
    const std::uint64_t length = e.dataValue2 - e.dataValue + 1;
    char text[1024];
    bool exact = false;
    const AddressValue start{static_cast<std::uint32_t>(e.dataValue), e.start.access};
    const int n = length <= 0xFFFFFFFFu
                      ? hll.rangeExpression(text, sizeof text, start, static_cast<std::uint32_t>(length), &exact)
                      : 0;
    if (n > 0 && exact) {
      static const char* const kVariable[] = {"", " /VarRead           ", " /VarWrite          ", " /VarReadWrite      "};
      return kVariable[access & 3] +
             std::string(text, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof text) - 1))) + ';';
    }
  }
  static const char* const kMemory[] = {"", " /MemoryRead        ", " /MemoryWrite       ", " /MemoryReadWrite   "};
  static const char* const kRegister[] = {"", " /RegisterRead      ", " /RegisterWrite     ", " /RegisterReadWrite "};
  // Otherwise the range, or the register by its number.
  std::string object;
  if (memory) {
    object = Hex(e.dataValue);
    if (e.dataValue2 != e.dataValue) object += "--" + Hex(e.dataValue2);
  } else {
    object = "r" + std::to_string(e.dataValue);
  }
  return (memory ? kMemory : kRegister)[access & 3] + object;
}

std::string StoreLine(const BreakpointEntry& e) {
  // An entry written as a variable is set again through Var.Break; when
  // symbols are written, a breakpoint on a function is written by the
  // function's name (once for all of its code locations).
  bool variable = false;
  const std::string address = (COM_StoreSymbolic() && !e.function.empty())
                                  ? e.function
                                  : EMU_FormatBreakpointAddress(e, COM_StoreSymbolic(), &variable);
  // The short form "B" makes a temporary breakpoint when it is read back, since plain Break adds
  // kBpOptTemporary in CmdSet. "B.S" makes a permanent one.
  const bool temporary = e.options & kBpOptTemporary;
  std::string s = variable ? (temporary ? "V.B   " : "V.B.S ") : (temporary ? "B     " : "B.S   ");
  s += address;
  if (variable) s += ';';
  // The position of a letter is its bit number in types, so bits 3 and 4 together give " /RW". The
  // order of this string must follow the type bits.
  static const char kLetters[] = "PHSRWABCDE";
  std::string letters;
  for (int i = 0; i < 10; ++i)
    if (e.types & (1u << i)) letters += kLetters[i];
  if (!letters.empty()) s += " /" + letters;
  // For a named kind the access it was limited to is kept in the qualifiers, not in types, so the
  // letters above do not show it.
  if (e.types & kBpNamedKinds) {
    if (e.qualifiers & kBpRead) s += " /READ";
    if (e.qualifiers & kBpWrite) s += " /WRITE";
    if (e.qualifiers & kBpProgram) s += " /PROGRAM";
  }
  if ((e.qualifiers | e.types) & kBpProgramPass) s += " /PROGRAMPASS";
  if ((e.qualifiers | e.types) & kBpProgramFail) s += " /PROGRAMFAIL";
  s += AccessObjectText(e);
  struct A {
    std::uint32_t bit;
    const char* text;
  };
  static constexpr A kActions[] = {{kBpOptSpot, " /SPOT"},
                                   {kBpOptWatch, " /WATCH"},
                                   {kBpOptTraceEnable, " /TRACEENABLE"},
                                   {kBpOptTraceData, " /TRACEDATA"},
                                   {kBpOptTraceOn, " /TRACEON"},
                                   {kBpOptTraceOff, " /TRACEOFF"},
                                   {kBpOptTraceTrigger, " /TRACETRIGGER"},
                                   {kBpOptBusTrigger, " /BUSTRIGGER"},
                                   {kBpOptBusCount, " /BUSCOUNT"}};
  for (const A& a : kActions)
    if (e.options & a.bit) {
      s += a.text;
      break;
    }
  // One implementation is written, with SOFT ahead of HARD and HARD ahead of ONCHIP when several
  // bits are set.
  if (e.options & kBpOptSoft)
    s += " /SOFT";
  else if (e.options & kBpOptHard)
    s += " /HARD";
  else if (e.options & kBpOptOnchip)
    s += " /ONCHIP";
  if (e.options & kBpOptDisable) s += " /DISABLE";
  if (e.options & kBpOptDisableHit) s += " /DISABLEHIT";
  if (e.options & kBpOptNoMark) s += " /NOMARK";
  if (e.options & kBpOptExclude) s += " /EXCLUDE";
  if (e.options & kBpOptCount) s += " /COUNT " + std::to_string(e.countLimit) + ".";
  if (e.options & kBpOptTask) s += " /TASK " + Hex(e.task);
  if (e.options & kBpOptData) {
    // Indexed by the width in bytes: 4 gives ".LONG " and 0 just a blank. Widths 5 and 7 have no
    // keyword in g_dataWidths, so their slots are empty.
    static const char* const kSuffix[] = {" ", ".BYTE ", ".WORD ", ".TBYTE ", ".LONG ", "", ".TWORD ", "", ".QUAD "};
    s += " /DATA";
    s += e.data.width <= 8 ? kSuffix[e.data.width] : " ";
    s += EMU_FormatDataCondition(e.data, false);
    if (variable) s += ';';
  }
  if (e.options & kBpOptCondition) {
    if (e.conditionKind == 1)
      s += " /VCOND (" + e.condition + ")";
    else
      s += " /COND " + e.condition;
  }
  if (e.options & kBpOptCommand) {
    s += " /CMD \"";
    // The reverse of OptCommand: a newline closes one /CMD and opens the next, and a quote is
    // doubled so that it does not end the string. The two lines "a" and "b" become /CMD "a" /CMD
    // "b".
    for (char c : e.commands) {
      if (c == '\n')
        s += "\" /CMD \"";
      else if (c == '"')
        s += "\"\"";
      else
        s += c;
    }
    s += "\"";
    if (e.commandResume) s += " /RESUME";
  }
  return s;
}

}  // namespace

// The result of the last parse stays here until the next one, which is how
// EMU_SetBreakpointFromOptions gets at the options.
BreakpointOptionState& EMU_BreakpointOptionState() { return g_cmd.opt; }

namespace {
// Any service may be absent. The users test the pointer first and fall back to plain addresses or
// unchecked text.
BreakpointHllServices g_hllServices;
// The longest variable text of an entry's address (longer ones are cut).
constexpr std::size_t kBpVariableTextMax = 1024;
}  // namespace
void EMU_SetBreakpointHllServices(const BreakpointHllServices& services) { g_hllServices = services; }
const BreakpointHllServices& EMU_BreakpointHllServices() { return g_hllServices; }
std::uint32_t& EMU_BreakpointCapabilities() { return g_cmd.capabilities; }
std::uint32_t& EMU_BreakpointPassFailCapability() { return g_cmd.passFail; }

// Clears the option state, opens all rows again, locks those that mode and capabilities rule out,
// and then runs the handlers, which lock further rows as they go. Defaults and derived bits follow
// once the line is read. start and end are the breakpoint's own range, used for scopes and the
// data width. The returned types can be 0 when no kind was given outside set mode.
std::uint32_t EMU_ParseBreakpointOptions(std::uint32_t start, std::uint32_t end, int mode) {
  BreakpointOptionState& o = O();
  // The dialog choice survives the reset; a caller that does not want an old one clears it
  // beforehand, as CmdSet does.
  const int dialog = o.dialog;
  o = BreakpointOptionState{};
  o.dialog = dialog;
  o.start = start;
  o.end = end;
  o.mode = mode;
  // Locks set by the previous command stay in the table, so they are removed before new ones are
  // applied.
  for (CommandEntry* r = g_options; r->flags; ++r) r->flags &= ~(kCmdLocked | kCmdDisabled);
  if (mode & kBpParseTrigger) {
    SetRowFlag({"SPOT", NAMED_KINDS, COND_ROWS, "TRACEENABLE", "TRACEDATA", "TRACEON", "TRACEOFF", "TRACETRIGGER",
                "BUSTRIGGER", "BUSCOUNT", "DISABLE", "DISABLEHIT", "DIALOG", "DIALOGADVANCED"},
               kCmdDisabled);
  } else if (mode & kBpParseSet) {
    SetRowFlag({"ALL", "ANH"}, kCmdDisabled);
  }
  // Conditions, commands and data values describe a new breakpoint, so they are locked when
  // existing ones are merely selected.
  if (!(mode & kBpParseSet)) LockRows({COND_ROWS, "DATA"});
  const std::uint32_t cap = g_cmd.capabilities;
  if (!(cap & 0x1000)) LockRows({"MEMORYREADWRITE", "MEMORYREAD", "MEMORYWRITE", "VARREADWRITE", "VARREAD", "VARWRITE"});
  if (!(cap & 0x2000)) LockRows({"REGISTERREADWRITE", "REGISTERREAD", "REGISTERWRITE"});
  if (!(cap & 0x4000)) LockRows({"BUSTRIGGER"});
  if (!(cap & 0x8000)) LockRows({"BUSCOUNT"});
  if (!(cap & 0x2000000)) LockRows({"WATCH"});
  if (!(cap & 0x4000000)) LockRows({"TRACEENABLE"});
  if (!(cap & 0x8000000)) LockRows({"TRACEDATA"});
  if (!(cap & 0x10000000)) LockRows({"TRACEON"});
  if (!(cap & 0x20000000)) LockRows({"TRACEOFF"});
  if (!(cap & 0x40000000)) LockRows({"TRACETRIGGER"});
  if (!g_cmd.passFail) LockRows({"PROGRAMPASS", "PROGRAMFAIL"});
  CBF_Options(g_options);
  // Has to be taken before the defaults are filled in. Afterwards a default type could not be told
  // from one that was typed.
  o.typesGiven = o.types != 0;
  if (!o.types && !(mode & kBpParseTrigger)) {
    if (o.options & (kBpOptTraceEnable | kBpOptTraceData))
      o.types = kBpRead | kBpWrite;
    else if (!(mode & kBpParseSet))
      o.types = 0;  // all types: the callers take 0 as "every type"
    else if (mode & kBpParseData)
      o.types = kBpRead | kBpWrite;
    else
      o.types = kBpProgram;
  }
  // A short object sets the compare width by itself: 0x100 to 0x101 gives n = 1 and a width of 2,
  // a single address a width of 1. From 4 bytes on the width stays 0. For the full 32-bit range n
  // + 1 wraps to 0, which leaves the width at 0 too. Register kinds are skipped because their
  // range is a register number.
  if ((mode & kBpParseData) && !o.data.width && !(o.types & 0xC00)) {
    const std::uint32_t n = (o.types & 0x3000) ? o.memEnd.offset - o.memStart.offset : end - start;
    if (n + 1 < 4) o.data.width = n + 1;
  }
  // The bits follow from the contents, not from the option having been typed, so a /DATA without
  // any values does not produce a data condition.
  if (!o.data.terms.empty()) {
    o.options |= kBpOptData;
    o.data.used = true;
  }
  if (!o.condition.empty()) o.options |= kBpOptCondition;
  if (!o.commands.empty()) o.options |= kBpOptCommand;
  if (o.wholeMemory && (g_cmd.capabilities & 0x2)) {
    o.memStart = AddressValue{0, o.memStart.access};
    o.memEnd = AddressValue{0xFFFFFFFFu, o.memStart.access};
    o.memGiven = true;
  }
  return o.types;
}

std::string EMU_FormatDataCondition(const BreakpointDataCondition& d, bool prefix) {
  std::string s;
  if (prefix) {
    if (d.width == 1) s = "BYTE ";
    if (d.width == 2) s = "WORD ";
    if (d.width == 4) s = "LONG ";
  }
  const auto& t = d.terms;
  // Recognizes the pair of ranges OptData makes from an exclusion and writes it in the short form
  // again. For 0--4 and 6--0xFFFFFFFF the test is 4 + 2 <= 6, and both lo and hi come out as 5,
  // giving "!0x5". Ranges that touch, such as 0--4 and 5--0xFFFFFFFF, leave no gap and are written
  // as they are.
  if (t.size() == 2 && t[0].kind && t[1].kind && t[0].a == 0 && t[1].b == 0xFFFFFFFFull && t[0].b + 2 <= t[1].a) {
    const std::uint64_t lo = t[0].b + 1, hi = t[1].a - 1;
    s += "!" + Hex(lo);
    if (hi != lo) s += "--" + Hex(hi);
    return s;
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i) s += ' ';
    if (t[i].kind)
      s += Hex(t[i].a) + "--" + Hex(t[i].b);
    else
      s += Hex(t[i].a);
  }
  return s;
}

std::string EMU_FormatBreakpointRange(const AddressValue& start, const AddressValue& end, bool range, bool symbolic,
                                      bool variableName, bool* variable) {
  if (variable) *variable = false;
  if (symbolic && variableName && g_hllServices.rangeExpression) {
    const std::uint32_t length = range ? end.offset - start.offset + 1 : 1;
    char text[kBpVariableTextMax];
    bool exact = false;
    const int n = g_hllServices.rangeExpression(text, sizeof text, start, length, &exact);
    // A name is used only if it covers exactly this range. A larger or smaller variable would read
    // back as a different breakpoint.
    if (n > 0 && exact) {
      if (variable) *variable = true;
      return std::string(text, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof text))));
    }
  }
  char b[96];
  // The symbol of an address, with the offset into it ("" none).
  const auto symbolOf = [](const AddressValue& address) {
    char name[kBpVariableTextMax];
    const int n = EMU_Symbols().formatNearestSymbol(name, sizeof name, address);
    // The returned length is forced into the buffer, and a negative one becomes 0, so a failure
    // shows up as an empty name.
    return std::string(name, static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(sizeof name) - 1)));
  };
  if (symbolic && range) {
    // A range by the symbols of its ends (Break.List names a range that is
    // exactly one source line by the line, EMU_FormatBreakpointLine; that
    // text does not read back as an address, which STOre and the dialog need).
    const std::string first = symbolOf(start);
    // Both ends need a symbol. If either has none, the whole range is written in numbers rather
    // than in a mixed form.
    const std::string last = first.empty() ? std::string() : symbolOf(end);
    if (!last.empty()) return "(" + first + ")--(" + last + ")";
  } else if (symbolic) {
    const std::string name = symbolOf(start);
    if (!name.empty()) return name;
  }
  const int n = range ? EMU_FormatAddressRange(b, &start, &end) : EMU_FormatAddress(b, &start);
  return std::string(b, static_cast<std::size_t>(n));
}

std::string EMU_FormatBreakpointAddress(const BreakpointEntry& e, bool symbolic, bool* variable) {
  return EMU_FormatBreakpointRange(e.start, e.end, e.range != 0, symbolic, (e.options & kBpOptVariable) != 0,
                                   variable);
}

std::string EMU_FormatBreakpointLine(const BreakpointEntry& e) {
  // A single address: the line whose breakpoint goes there ("\module\line").
  if (!e.range) return EMU_Symbols().lineBreakPath(e.start);
  const EmuLine line = EMU_Symbols().lineAt(e.start);
  // The range must match the line's code from first to last address. Otherwise the empty result
  // tells the caller that no line stands for it.
  if (!line || line.start != e.start.offset || line.end != e.end.offset) return std::string();
  char text[kBpVariableTextMax];
  const int n = EMU_Symbols().formatLineRecordText(text, sizeof text, e.start);
  return std::string(text, static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(sizeof text) - 1)));
}

void EMU_StoreBreakpoints() {
  BreakpointTable& t = EMU_MainBreakpointTable();
  // The listing below goes through the sorted index, so it has to be brought up to date first.
  EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
  std::vector<std::string> functions;  // written once, by name
  for (std::size_t i = 0; i < t.sorted.size(); ++i) {
    const BreakpointEntry& e = t.Listed(i);
    if (e.options & kBpOptStep) continue;  // a stepper's own temporaries
    if (COM_StoreSymbolic() && !e.function.empty()) {
      // The stored name sets the breakpoint on all of the function's code locations again, so one
      // line is enough. Without symbols each location is written by its own address.
      if (std::find(functions.begin(), functions.end(), e.function) != functions.end()) continue;
      functions.push_back(e.function);
    }
    COM_StoreLine(StoreLine(e).c_str());
  }
}

int EMU_StoreBreakSettings(std::uintptr_t) {
  // The reset comes first, so that running the stored file does not add to breakpoints already
  // there.
  COM_StoreLine("BREAK.RESET");
  struct K {
    std::uint32_t bit;
    const char* name;
  };
  static constexpr K kKinds[] = {{kBpProgram, "PROGRAM"}, {kBpRead, "READ"},     {kBpWrite, "WRITE"},
                                 {kBpAlpha, "ALPHA"},     {kBpBeta, "BETA"},     {kBpCharly, "CHARLY"},
                                 {kBpDelta, "DELTA"},     {kBpEcho, "ECHO"}};
  const BreakSelectMasks& m = EMU_BreakSelectMasks();
  for (const K& k : kKinds) {
    // CmdSelect keeps a kind in one mask at most. Should several be set, HARD is written before
    // ONCHIP and ONCHIP before SOFT.
    const char* impl = (m.hard & k.bit) ? " HARD" : (m.onchip & k.bit) ? " ONCHIP" : (m.soft & k.bit) ? " SOFT" : nullptr;
    if (impl) COM_StoreLine((std::string("BREAK.SELECT ") + k.name + impl).c_str());
  }
  EMU_StoreBreakpoints();
  COM_StoreNewline();
  return 1;
}

// Passing null puts the empty table back, which takes the symbol commands out of Break again.
void EMU_RegisterSymbolBreakRows(CommandEntry* rows) {
  for (CommandEntry& row : g_breakTable)
    if (row.flags == kCmdNested && row.label && std::strcmp(row.label, " symbol  ") == 0)
      row.value = CBF_TableValue(rows ? rows : g_noSymbolRows);
}

CommandEntry EMU_BreakpointRootRows[] = {
    {kCmdGroup, "B", "BREAK", "  Break  ", CBF_TableValue(g_breakTable), &BreakGroup, "emu:b."},
    {kCmdGroup, "F", "FLAG", "  Flag   ", CBF_TableValue(FLAG_CommandTable), &FLAG_Group, "emu:f."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The parser holds a range as two results in a row, so four results make two ranges, and an end
// without a partner is ignored. Any other kind gives an empty list, which the commands take as "no
// address". The flag tells a typed range from a single address even when both ends are equal.
std::vector<BreakpointRange> EMU_BreakpointRanges(int kind) {
  std::vector<BreakpointRange> out;
  const ParserResult& r = PAR_Result();
  if (kind == static_cast<int>(kParAddressRange)) {
    for (int k = 0; k + 1 < r.Count(); k += 2) out.push_back({EMU_ResultAddress(k), EMU_ResultAddress(k + 1), true});
  } else if (kind == static_cast<int>(kParAddress)) {
    const AddressValue a = EMU_ResultAddress();
    out.push_back({a, a, false});
  }
  return out;
}

bool EMU_SymbolicAddressText(std::string_view text) {
  std::size_t i = 0;
  // An access class in front ("P:", "SD:") is no name.
  std::size_t letters = 0;
  while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) ++letters;
  // The colon must not be doubled: "P:" is skipped as an access class, whereas the front part of
  // "a::b" is a name.
  if (letters > 0 && letters < text.size() && text[letters] == ':' &&
      (letters + 1 == text.size() || text[letters + 1] != ':'))
    i = letters + 1;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Letters inside a number must not count as a name. "P:0x1000" has its class skipped and the
    // rest consumed as one number, so the result is false, while "main+0x10" is true at its first
    // letter.
    if (std::isdigit(c)) {
      // A number, with its radix letters and decimal point.
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
      continue;
    }
    if (std::isalpha(c) || c == '_' || c == '\\' || c == '`' || c == '$' || c == '@') return true;
    ++i;
  }
  return false;
}

// Uses the options of the last parse, so call it before another line is parsed. extraOptions are
// added for this one breakpoint and do not change the shared state.
void EMU_SetBreakpointFromOptions(const BreakpointRange& r, std::uint32_t types, std::uint32_t extraOptions,
                                  const char* function, const char* addressText) {
  const BreakpointOptionState& o = EMU_BreakpointOptionState();
  EMU_SetBreakpointWithOptions(o, r, types, o.options | extraOptions, function, addressText);
}

void EMU_SetBreakpointWithOptions(const BreakpointOptionState& o, const BreakpointRange& r, std::uint32_t types,
                                  std::uint32_t options, const char* function, const char* addressText) {
  BreakpointSetArgs a;
  a.start = r.start;
  a.end = r.end;
  a.hasEnd = r.range;
  a.types = types;
  a.options = options;
  // The optional parts are passed as pointers into o, or null when the option was not given. They
  // are chosen by o.options, not by the options argument, which may carry extra bits from the
  // caller.
  a.data = (o.options & kBpOptData) ? &o.data : nullptr;
  a.condition = (o.options & kBpOptCondition) ? o.condition.c_str() : nullptr;
  a.conditionKind = o.conditionKind;
  a.commands = (o.options & kBpOptCommand) ? o.commands.c_str() : nullptr;
  a.commandResume = o.resume;
  a.task = o.task;
  a.function = function;
  a.addressText = addressText;
  // Declared outside the block because a.countExpression points into it until EMU_SetBreakpoint
  // has run. A count of 5 is passed as "5.", the same form StoreLine writes.
  std::string count;
  if (o.options & kBpOptCount) {
    count = std::to_string(o.count) + ".";
    a.count = o.count;
    a.countExpression = count.c_str();
  }
  // The 32-bit offsets are widened into locals, since the arguments take their addresses. Without
  // a given object both pointers are left unset.
  const std::uint64_t value = o.memStart.offset;
  const std::uint64_t value2 = o.memEnd.offset;
  if (o.memGiven) {
    a.dataValue = &value;
    a.dataValue2 = &value2;
  }
  EMU_SetBreakpoint(a);
}
