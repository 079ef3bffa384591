// Performance program files: parsing and compiling, the kept program, the
// program window's hooks and the PERF.Program commands.
#include "trace/perf/perfprogram.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tools/edit.h"
#include "trace/perf/perf.h"

namespace {

constexpr std::uint32_t kProgramKindWord = 0x50b;      // file kind 11 (".ps")
constexpr std::uint32_t kProgramKindWithFile = 0x70b;  // the editor opens the kept file
constexpr std::size_t kOverlapTextMax = 254;
// PERF_CmdToProgram appends the default extension to this and uses the result as the program's
// name. It must not be empty, because PERF_ReloadProgram skips a program without a name.
constexpr const char* kToProgramBase = "()";

struct ProgramGlobals {
  std::string keptText;
  bool hookRunning = false;  // a program-window hook runs: errors are parse errors
  // CheckRanges sets it before it parses a line and returns it to 0 after a clean pass, so 0 means
  // that the failure belongs to no line.
  int errorLine = 0;         // the line of the last error (from 1)
};
ProgramGlobals g_program;
void ProgramReset() { g_program = ProgramGlobals{}; }
KvnResetRegistration g_programReset(ProgramReset);

int CheckLineHook(const char* line) { return PERF_CheckProgramLine(line); }
int CheckEditedHook(const char* line) { return PERF_CheckEditedProgramLine(line); }
int CompileHook(const char* name) { return PERF_CompileEditorText(name); }

FileKind g_kind{"PERF", kProgramKindWord, nullptr, &CheckLineHook, &CheckEditedHook, &CompileHook, nullptr, nullptr};

// Reports an error of the program: a parse error while a program-window
// hook runs (the editor marks it), else the message of the command.
[[noreturn]] void ProgramError(const char* key) {
  // A hook runs under CBF_TryCall, so the raised key comes back to the editor as the hook's
  // result.
  if (g_program.hookRunning) CBF_Error(key);
  WIN_Error(key);
}

// Runs the parser on one text as a nested parse; the command's parse text
// and mode come back afterwards, also when the parse raises.
class NestedText {
 public:
  // The outer text is copied into a string of its own before the nested parse replaces it, and the
  // cursor and mode are read before they change.
  explicit NestedText(const std::string& text)
      : saved_(CBF_ParseText() ? CBF_ParseText() : ""), cursor_(CBF_ParseCursor()), mode_(CBF_ExecutionMode()) {
    CBF_BeginNestedParse();
    CBF_SetExecutionMode(kCbfExecute);
    CBF_SetParseText(text.c_str());
  }
  ~NestedText() {
    // The cursor is set last because it is a position in the restored text.
    CBF_EndNestedParse();
    CBF_SetExecutionMode(mode_);
    CBF_SetParseText(saved_.c_str());
    CBF_SetParseCursor(cursor_);
  }
  NestedText(const NestedText&) = delete;
  NestedText& operator=(const NestedText&) = delete;

 private:
  std::string saved_;
  std::size_t cursor_;
  int mode_;
};

class HookScope {
 public:
  // The previous value is kept rather than assuming false, so an inner scope that ends does not
  // switch off the outer one.
  HookScope() : before_(std::exchange(g_program.hookRunning, true)) {}
  ~HookScope() { g_program.hookRunning = before_; }
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;

 private:
  bool before_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsComment(std::string_view line, std::size_t at) {
  // A single slash is ordinary text: "a/b" holds no comment, while "a//b" has one from index 1.
  return at < line.size() && (line[at] == ';' || (line[at] == '/' && at + 1 < line.size() && line[at + 1] == '/'));
}

// A numeric address ("0x1000", "P:0x1000", "SP:0x12:0x1000"): no name.
bool IsNumericAddress(const std::string& text) {
  if (text.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(text[0]))) return true;
  std::size_t i = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  // "P:0x1000" passes because letters run up to a colon. "main" reaches the end without one and
  // counts as a name.
  return i > 0 && i < text.size() && text[i] == ':';
}

struct ProgramRange {
  int line = 0;
  AddressValue start;
  AddressValue end;
  std::string text;
};

bool Overlap(const ProgramRange& a, const ProgramRange& b) {
  // Both ends are inclusive: 0x100--0x1ff and 0x200--0x2ff do not overlap, but 0x100--0x200 and
  // 0x200--0x2ff share one address. Only offsets are compared, so the caller must sort out
  // different spaces first.
  return !(a.end.offset < b.start.offset || b.end.offset < a.start.offset);
}

// Pass 1: the ranges of the text in line order; raises the first error.
std::vector<ProgramRange> CheckRanges(const std::string& text) {
  std::vector<ProgramRange> ranges;
  ranges.reserve(64);
  const bool bySpace = PERF_Settings().mmuSpaces != 0;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its line feed; the next start then lies beyond the text and ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++number;
    // Set before parsing, since the parser may raise from inside PERF_ParseProgramLine and
    // PERF_CompileEditorText then needs the line.
    g_program.errorLine = number;
    std::size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    if (first >= line.size()) continue;  // empty lines are skipped
    // Counts accepted ranges, not lines: blank lines, comments and single addresses before this
    // point use up nothing.
    if (static_cast<int>(ranges.size()) >= kPerfProgramLines) ProgramError("##PERF_OVFL");
    ProgramRange r;
    r.line = number;
    if (!PERF_ParseProgramLine(line, r.start, r.end, r.text)) continue;
    // With MMU spaces in use, equal offsets in different spaces are separate ranges. The message
    // names the new line's text and the earlier line's number, while errorLine stays on the new
    // line.
    for (const ProgramRange& earlier : ranges) {
      if (bySpace && (earlier.start.access & 0xffff) != (r.start.access & 0xffff)) continue;
      if (!Overlap(earlier, r)) continue;
      char lineNumber[16];
      std::snprintf(lineNumber, sizeof lineNumber, "%3d", earlier.line);
      WIN_SetMessageArg(0, std::string_view(r.text).substr(0, kOverlapTextMax));
      WIN_SetMessageArg(1, lineNumber);
      ProgramError("##PERF_OVL_AR");
    }
    ranges.push_back(std::move(r));
  }
  g_program.errorLine = 0;
  return ranges;
}

}  // namespace

const FileKind& PERF_ProgramFileKind() { return g_kind; }
const std::string& PERF_KeptProgramText() { return g_program.keptText; }

std::string PERF_ReadLineText(std::string_view line, std::size_t max) {
  // Leading blanks stay in the text, and PERF_ParseProgramLine relies on that when it cuts at the
  // index found in the full line. "  main ; start" gives "  main".
  std::size_t end = 0;
  while (end < line.size() && line[end] != '\n' && !IsComment(line, end)) ++end;
  std::string text(line.substr(0, end));
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\n')) text.pop_back();
  if (text.size() > max) text.resize(max);
  return text;
}

int PERF_ParseProgramLine(std::string_view line, AddressValue& start, AddressValue& end, std::string& text) {
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  text.clear();
  if (first >= line.size() || line[first] == '\n') return 0;
  if (IsComment(line, first)) return 0;
  text = PERF_ReadLineText(line);
  const std::string argument = text.substr(first);
  int kind = 0;
  AddressValue a{}, b{};
  {
    // The scope ends before the symbol lookup, so the command's own parse text is back in place
    // when ProgramError raises below.
    NestedText nested(argument);
    kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrSimple | kAdrProgram);
    if (kind == static_cast<int>(kParAddressRange)) {
      a = EMU_ResultAddress(0);
      b = EMU_ResultAddress(1);
    }
    CBF_EndOfArgs();
  }
  // The order decides the meaning: an explicit range wins, then a symbol with a range, then a
  // source line. A plain address is accepted last and yields nothing.
  if (kind == static_cast<int>(kParAddressRange)) {
    start = a;
    end = b;
  } else if (const SymbolRecord* s = SYM_ResolveSymbolPath(argument.c_str());
             s && s->end + 1 != s->start && s->end >= s->start) {
    // A symbol whose end lies below its start does not get here; it falls through to the source
    // line.
    start = AddressValue{s->start, s->access};
    end = AddressValue{s->end, s->access};
  } else if (const LineRecord* l = SYM_PathResult().line) {
    // The line record is a by-product of the SYM_ResolveSymbolPath call in the condition above, so
    // no other lookup may come between. An access of 0 is replaced by that of the source file.
    AccessWord access = SYM_LineRecordAccess(l);
    if (access == 0 && l->source) access = l->source->access;
    start = AddressValue{l->start, access};
    end = AddressValue{l->end, access};
  } else if (kind == static_cast<int>(kParAddress) && IsNumericAddress(argument)) {
    // start and end keep the caller's values here, though text is already filled. A name that
    // parses as an address but has neither range nor line raises instead.
    return 0;  // a single address names no range
  } else {
    ProgramError("##PERF_ADR_FAT");
  }
  EMU_ResolveProgramAccess(&start);
  EMU_ResolveProgramAccess(&end);
  return 1;
}

void PERF_CompileProgram(const std::string& text, const std::string& name) {
  // Pass 1 over a copy: the kept text may be what is compiled.
  const std::string program = text;
  // Errors of the text are raised here, before mode, entries or kept text have been touched.
  std::vector<ProgramRange> ranges = CheckRanges(program);
  PerfSettings& s = PERF_Settings();
  // With the name gone PERF_ReloadProgram does nothing, so setting the mode cannot compile the
  // former program in the middle of this one.
  if (PerfState* state = PERF_GetState()) state->programFile.clear();
  PERF_SetModeAndMethod(PerfMode::Program, s.method);
  PerfState* state = PERF_GetState();
  if (!state) return;
  // Pass 2: one entry per range after "(other)".
  int index = 1;
  for (const ProgramRange& r : ranges) {
    // The slot index itself must fit: with a limit of 16, index 16 needs 17 slots. If the table
    // cannot grow, the entries made so far remain in use.
    if (index >= state->limit && !PERF_GrowEntries(index + 1)) break;
    PERF_SetupEntry(index, r.start, r.end, r.text.c_str(), "");
    ++index;
  }
  // After the loop index is one past the last slot: three ranges fill slots 1 to 3 and give 4.
  // PERF_CommitRanges sorts by this count, so it has to be set first.
  state->count = std::max(state->count, index);
  PERF_ClearMeasurement();
  PERF_CommitRanges();
  state->programFile = name;
  g_program.keptText = program;
}

void PERF_ReloadProgram() {
  PerfState* state = PERF_GetState();
  if (!state || state->programFile.empty()) return;
  // Taking the name out leaves it empty if compiling raises, so a program that no longer compiles
  // is not tried at the next mode change.
  const std::string name = std::exchange(state->programFile, std::string());
  PERF_CompileProgram(g_program.keptText, name);
}

void PERF_FreeProgramText() { g_program.keptText.clear(); }

// ---- Program window hooks ---------------------------------------------------------------------

int PERF_CheckProgramLine(const char* line) {
  const std::string l = line ? line : "";
  struct Check {
    const std::string* line;
  } check{&l};
  HookScope scope;
  // The parser's result is dropped: a comment or a single address passes the check just like a
  // range. Only a raised error makes it fail.
  return CBF_TryCall(
      [](void* p) {
        AddressValue start{}, end{};
        std::string text;
        PERF_ParseProgramLine(*static_cast<Check*>(p)->line, start, end, text);
      },
      &check);
}

int PERF_CheckEditedProgramLine(const char* line) {
  std::string l = line ? line : "";
  // The parser stops at the line feed and trims the blank, so the addition does not change the
  // meaning of the line.
  l += " \n";
  return PERF_CheckProgramLine(l.c_str());
}

int PERF_CompileEditorText(const char* name) {
  std::string text, file;
  // Without text from a window the editor slot of the given name is used; 0 is returned when there
  // is none.
  if (!EDIT_GetWindowText(nullptr, text, file)) {
    file = name ? name : "";
    const int slot = EDIT_FindSlot(file.c_str());
    if (slot < 0) return 0;
    text = EDIT_SlotText(slot);
  }
  struct Compile {
    const std::string* text;
    const std::string* name;
  } compile{&text, &file};
  if (PerfState* state = PERF_GetState()) state->programFile.clear();
  HookScope scope;
  const int ok = CBF_TryCall(
      [](void* p) {
        const auto* c = static_cast<Compile*>(p);
        PERF_CompileProgram(*c->text, *c->name);
      },
      &compile);
  // After an error in pass 1 errorLine holds the offending line. An error in the later steps finds
  // 0 and leaves the cursor where it is.
  if (!ok && g_program.errorLine > 0) EDIT_SetCursor(g_program.errorLine, 1);
  return ok;
}

// ---- Commands ---------------------------------------------------------------------------------

int PERF_CmdProgram(std::uintptr_t) {
  const PerfSettings& s = PERF_Settings();
  const PerfState* state = PERF_GetState();
  std::string kept;
  if (s.mode == PerfMode::Program && state && !state->programFile.empty()) kept = state->programFile;
  // g_kind is shared between calls, so the word is written every time and a value from an earlier
  // call cannot linger.
  g_kind.kindWord = kept.empty() ? kProgramKindWord : kProgramKindWithFile;
  EDIT_OpenSourceWindow(g_kind, kept.empty() ? "perf.ps" : kept.c_str());
  return 1;
}

namespace {

int LoadProgramFile(const char* name) {
  const char* text = CBF_ParseText();
  const std::size_t at = CBF_ParseCursor();
  // The program runs from the parse cursor to the end of the text. The cursor is limited to the
  // length because substr throws beyond it.
  const std::string program = text ? std::string(text).substr(std::min(at, std::string(text).size())) : "";
  PERF_CompileProgram(program, name ? name : "");
  return 1;
}

}  // namespace

int PERF_CmdReProgram(std::uintptr_t) {
  const int result = FILE_GetFileArgument(1, nullptr, g_kind, &LoadProgramFile, false, nullptr, nullptr, true);
  // Without a file the kept program is compiled again, but not while the command is merely being
  // checked.
  if (result == kFileArgNone && CBF_Executing()) PERF_ReloadProgram();
  return 1;
}

std::string PERF_EntriesAsProgram() {
  const PerfState* state = PERF_GetState();
  std::string text;
  if (!state) return text;
  for (int position = 0; position < state->count; ++position) {
    const std::size_t p = static_cast<std::size_t>(position);
    // Positions beyond the display order stand for themselves. Slot 0 and indices outside the
    // table are passed over.
    const int index = p < state->displayOrder.size() ? state->displayOrder[p] : position;
    if (index <= 0 || index >= state->count || static_cast<std::size_t>(index) >= state->entries.size()) continue;
    const PerfEntry& e = state->entries[static_cast<std::size_t>(index)];
    if (!e.HasRange()) continue;
    text += e.fullName[0] ? e.fullName : e.displayName;
    text += '\n';
  }
  return text;
}

int PERF_CmdToProgram(std::uintptr_t) {
  CBF_EndOfArgs();
  // The text is taken before compiling, which overwrites the very entries it is made from. The
  // names are then looked up again like those of a program file.
  const std::string text = PERF_EntriesAsProgram();
  char extension[32] = {};
  CBF_CopyDefaultExtension(extension, sizeof extension, 11);
  PERF_CompileProgram(text, std::string(kToProgramBase) + extension);
  return 1;
}
