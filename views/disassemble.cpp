// Data.Assemble, Data.ReProgram and Data.PROGRAM: the line assembler in
// front of the user, writing into target memory.
#include "views/disassemble.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "core/winstatus.h"
#include "cpu/ass.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tools/edit.h"
#include "core/filearg.h"

namespace {

struct AsmModule {
  AsmContext context;
  AsmContext program;
  // Labels were added to the symbol database and wait for their commit.
  bool labelsPending = false;
  // The message key of the last operand error (the parser's result area
  // holds it only until the next parse).
  std::string operandError;
  // The operand kinds allowed next (the assist), and whether the assist
  // only keeps them (the program window's line check).
  std::uint32_t allowedKinds = 0;
  bool checkOnly = false;
  const char* assistError = nullptr;  // the key the assist raised in this run
  bool windowAssist = false;          // the assist serves the program window
  CommandEntry* windowKeys = nullptr; // the softkeys it offers there
};
AsmModule g_asm;
void AsmModuleReset() { g_asm = AsmModule{}; }
KvnResetRegistration g_asmModuleReset(AsmModuleReset);

constexpr std::uint32_t kAddressFlags = 0xB300;
constexpr int kAsmFileKind = 10;                   // ".asm"
constexpr std::uintmax_t kMaxSourceBytes = 1u << 20;

// The first word of the arguments names an address (a number, an
// expression in parentheses or back quotes, an address class "P:" ...) and
// not a statement: a statement begins with a mnemonic or a label "name:".
bool AddressFollows() {
  CBF_SkipBlanks();
  const char* p = CBF_ParseText() + CBF_ParseCursor();
  if (*p == 0 || *p == '\n' || *p == ';') return false;
  const unsigned char c = static_cast<unsigned char>(*p);
  if (std::isdigit(c) || c == '(' || c == '`' || c == '-' || c == '&' || c == '*' || c == '\\') return true;
  std::size_t n = 0;
  while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n') ++n;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (p[i] == ':') return true;  // a class prefix with an address behind it
  return false;
}

// Reads the optional address or range argument into the context.
void ReadAddressArgument(AsmContext& c) {
  if (!AddressFollows()) return;
  const int kind = CBF_GetAddressArgument(kAddressFlags);
  if (kind == static_cast<int>(kParAddress)) {
    c.next = EMU_ResultAddress();
    c.repeat = false;
    c.rangeSize = 0;
  } else if (kind == static_cast<int>(kParAddressRange)) {
    c.next = EMU_ResultAddress(0);
    const AddressValue end = EMU_ResultAddress(1);
    c.repeat = true;
    c.rangeSize = end.offset - c.next.offset + 1;
  } else {
    return;
  }
  EMU_ResolveProgramAccess(&c.next);
}

void WriteCode(const AddressValue& at, const std::uint8_t* code, std::uint32_t length) {
  if (length == 0) return;
  EMU_WriteMemoryOrError(&at, length, 1, code, 0);
}

std::string BaseName(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

// Labels go into the symbol database, into the program the assembler names
// ("usr" for the command line, the file's base name for a source); they
// become visible with the commit behind the run.
void OpenProgram(std::string_view name) {
  SYMLOAD_OpenUserProgram(std::string(name).c_str());
  g_asm.labelsPending = true;
}
void AddLabel(const AddressValue& address, std::string_view name) { SYM_NewSymbol(address, std::string(name).c_str()); }
void CommitLabels() {
  if (!std::exchange(g_asm.labelsPending, false)) return;
  SYMLOAD_CommitChanges();
}

// The parse text and cursor of the command processor for the evaluation of
// one operand: the assembler's text up to the end of the expression becomes
// the parse text meanwhile.  While a line is typed the parser takes an
// argument at the end of the text for one still being typed and ends the
// preview; a blank behind it lets the assembler go on to the next word.
class OperandText {
 public:
  explicit OperandText(std::string_view text)
      : saved_(CBF_ParseText() ? CBF_ParseText() : ""), cursor_(CBF_ParseCursor()) {
    std::string own(text);
    if (CBF_ExecutionMode() == kCbfPreview) own += ' ';
    CBF_SetParseText(own.c_str());
  }
  ~OperandText() {
    CBF_SetParseText(saved_.c_str());
    CBF_SetParseCursor(cursor_);
  }
  OperandText(const OperandText&) = delete;
  OperandText& operator=(const OperandText&) = delete;
  // The offset in the assembler's text of a place in the parse text.
  static std::size_t FromParse(const char* at, std::size_t otherwise) {
    const char* base = CBF_ParseText();
    return at && at >= base && at <= base + std::strlen(base) ? static_cast<std::size_t>(at - base) : otherwise;
  }

 private:
  std::string saved_;
  std::size_t cursor_;
};

constexpr std::uint32_t kOperandTypes = kParIntKinds | kParAddress;
// Quiet: the assembler raises the parser's message itself, at the place in
// its text.
constexpr std::uint32_t kOperandSwitches = kParSwQuiet;
constexpr int kParUnknownSymbol = 219;

// Operand expressions are read by the expression parser of the command
// language with numbers and addresses as results: program symbols, HLL
// expressions the parser takes, macros and script functions.  The syntax
// check gives the extent of the expression, the evaluation its value.
std::size_t EvaluateOperand(std::string_view text, std::size_t position, bool undefinedAllowed, AsmExpression& out) {
  OperandText parse(text);
  const ParserResult& r = PAR_Result();
  const auto failed = [&] {
    out.errorKey = (g_asm.operandError = r.ErrorKey()).c_str();
    out.errorPosition = OperandText::FromParse(r.ErrorPosition(), position);
    return std::size_t{0};
  };
  std::size_t used = 0;
  std::uint32_t type = 0;
  try {
    CBF_SetParseCursor(position);
    if (PAR_ParseStandardArgument(kOperandTypes, kOperandSwitches | kStdSwCheckOnly) == kParError) return failed();
    used = std::min(CBF_ParseCursor(), text.size()) - position;
    CBF_SetParseCursor(position);
    type = PAR_ParseStandardArgument(kOperandTypes, kOperandSwitches);
  } catch (const TrapJump&) {
    // The end of a preview: the expression is not complete yet.
    if (CBF_ExecutionMode() != kCbfPreview) throw;
    out.errorKey = "##ASS_Syntax_Error";
    out.errorPosition = text.size();
    return 0;
  }
  if (type == kParError) {
    if (!undefinedAllowed || r.ErrorNo() != kParUnknownSymbol) return failed();
    out.undefined = true;
    return used;
  }
  out.value = type == kParAddress ? static_cast<std::int64_t>(r.Adr().offset) : static_cast<std::int64_t>(r.I());
  return used;
}

// The front end's hooks of the assembler (labels, the expression parser and
// the assist) for one run, restored afterwards.
struct LabelHooks {
  AsmHooks saved;
  explicit LabelHooks(void (*assist)(AsmEvent, int, int)) : saved(ASS_Settings().hooks) {
    AsmHooks& h = ASS_Settings().hooks;
    h.assist = assist;
    if (!h.openProgram) h.openProgram = &OpenProgram;
    if (!h.addLabel) h.addLabel = &AddLabel;
    if (!h.evaluate) h.evaluate = &EvaluateOperand;
  }
  ~LabelHooks() { ASS_Settings().hooks = saved; }
  LabelHooks(const LabelHooks&) = delete;
  LabelHooks& operator=(const LabelHooks&) = delete;
};

// ---- Assist softkeys ------------------------------------------------------------------------

// The operand kinds that make each row of the operand softkeys visible.
constexpr std::uint32_t kOperandKeyKinds[] = {0x2C, 0x380, 0x1F00, 0x40, 0x6000, 0, 0x4, 0x8, 0x20, 0x8000, 0x1F00,
                                              0x10, 0x10000};

void ShowOperandKeys(std::uint32_t kinds) {
  for (std::size_t i = 0; i < std::size(kOperandKeyKinds); ++i) {
    CommandEntry& row = DIS_AsmOperandSoftkeys[i];
    if (kinds & kOperandKeyKinds[i]) row.flags &= ~kCmdHidden;
    else row.flags |= kCmdHidden;
  }
}

// Offers the words that may come next: after every token the set of operand
// kinds that the remaining rows of the mnemonic accept decides which operand
// softkeys are shown.  In the program window's check only the set is kept.
void AssistHook(AsmEvent event, int, int operand) {
  if (event == AsmEvent::Mnemonic || event == AsmEvent::Operand) {
    g_asm.allowedKinds = ASS_AllowedKinds(operand);
    // A "," was typed but no row takes a further operand.
    if (event == AsmEvent::Operand && operand > 0 && g_asm.allowedKinds == 0) {
      g_asm.assistError = "##ASS_No_More_Input";
      WIN_Error(g_asm.assistError);
    }
  }
  if (g_asm.checkOnly) return;
  CommandEntry* table = nullptr;
  switch (event) {
    case AsmEvent::StatementStart:
      table = DIS_AsmStartSoftkeys;
      break;
    case AsmEvent::Mnemonic:
    case AsmEvent::Operand:
      ShowOperandKeys(g_asm.allowedKinds);
      table = DIS_AsmOperandSoftkeys;
      break;
    case AsmEvent::Memory:
      table = DIS_AsmMemorySoftkeys;
      break;
    case AsmEvent::Dollar:
      table = DIS_AsmDollarSoftkeys;
      break;
    case AsmEvent::AfterOperand:
      table = DIS_AsmAfterOperandSoftkeys;
      break;
  }
  // The program window shows the table in its own softkey line; the
  // command line takes it onto its parse stack.
  if (g_asm.windowAssist) g_asm.windowKeys = table;
  else CBF_Push(table);
}

#define KEY(label, text) {kCmdTextItem, nullptr, nullptr, label, reinterpret_cast<std::uintptr_t>(text), nullptr, nullptr}

}  // namespace

CommandEntry DIS_AsmStartSoftkeys[] = {
    KEY(" <label> ", ""),
    KEY(" <mnemo> ", ""),
    KEY("   NOP   ", "NOP"),
    KEY(" comment ", ";"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Rows in the order of kOperandKeyKinds; shown or hidden per operand.
CommandEntry DIS_AsmOperandSoftkeys[] = {
    KEY("  data   ", "0"),
    KEY("  value  ", "0"),
    KEY(" offset  ", ""),
    KEY(" R0..R31 ", "R0"),
    KEY("disp(Rx) ", "0(R0)"),
    {kCmdTextItem | kCmdHidden, nullptr, nullptr, " address ", reinterpret_cast<std::uintptr_t>("0"), nullptr, nullptr},
    KEY(" #data5  ", "#0"),
    KEY(" #data8  ", "#0"),
    KEY(" #data16 ", "#0"),
    KEY("  CRreg  ", "CTL0"),
    KEY("$+/- offs", "$+0"),
    KEY(" N-8bit  ", "0"),
    KEY(" Cx Reg  ", "C0"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry DIS_AsmMemorySoftkeys[] = {
    KEY("    (    ", "("),
    KEY("    )    ", ")"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry DIS_AsmDollarSoftkeys[] = {
    KEY("    +    ", "+"),
    KEY("    -    ", "-"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry DIS_AsmAfterOperandSoftkeys[] = {
    KEY("    ,    ", ","),
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

#undef KEY

std::uint32_t DIS_AllowedKinds() { return g_asm.allowedKinds; }

AsmContext& DIS_AsmContext() { return g_asm.context; }
AsmContext& DIS_ProgramContext() { return g_asm.program; }

// ---- Data.Assemble ------------------------------------------------------------------------------

int DIS_CmdAssemble(std::uintptr_t) {
  AsmContext c = g_asm.context;
  ReadAddressArgument(c);
  CBF_SkipBlanks();
  const std::size_t start = CBF_ParseCursor();
  // A copy: the operands are evaluated on parse texts of their own.
  const char* parsed = CBF_ParseText() + start;
  std::size_t length = 0;
  while (parsed[length] && parsed[length] != '\n') ++length;
  const std::string text(parsed, length);
  const bool executing = CBF_Executing();
  std::vector<std::uint8_t> code(kAsmMaxCode);
  AsmRequest rq;
  rq.text = text;
  rq.base = c.next;
  // An executed line is assembled as a source of one line: a label that a
  // statement names before the label is defined takes the second pass, in
  // which every name must be defined.
  rq.mode = executing ? AsmMode::File : AsmMode::Preview;
  rq.defineLabels = executing;
  rq.output = code;
  AsmResult result;
  bool failed = false;
  g_asm.assistError = nullptr;
  {
    LabelHooks hooks(executing ? nullptr : &AssistHook);
    try {
      ASS_Run(rq, result);
      CommitLabels();
      if (executing && result.forwardReference) {
        rq.pass = 2;
        rq.defineLabels = false;
        ASS_Run(rq, result);
      }
    } catch (const TrapJump&) {
      failed = true;
    }
    CommitLabels();
  }
  if (failed) {
    // The message key at the column where the assembler stopped.
    const AsmError e = ASS_LastError();
    if (g_asm.assistError) {
      CBF_SetParseCursor(start + length);
      CBF_Error(std::exchange(g_asm.assistError, nullptr));
    }
    CBF_SetParseCursor(start + std::min(e.position, length));
    CBF_Error(e.key ? e.key : "##ASS_Syntax_Error");
  }
  CBF_SetParseCursor(start + length);
  CBF_EndOfArgs();
  if (!executing) return 1;

  const std::uint32_t n = result.length;
  if (!c.repeat) {
    g_asm.context = c;
    g_asm.context.next.offset = c.next.offset + n;
    WriteCode(c.next, code.data(), n);
    return 1;
  }
  g_asm.context = c;
  g_asm.context.next.offset = c.next.offset + c.rangeSize;
  if (n == 0) return 1;
  if (n > c.rangeSize) {
    WIN_Info("range fault");
    return 1;
  }
  const std::uint32_t copies = c.rangeSize / n;
  for (std::uint32_t i = 0; i < copies; ++i) {
    if (i > 0 && WIN_CheckBreak()) WIN_ErrInterrupted();
    WriteCode(AddressValue{c.next.offset + i * n, c.next.access}, code.data(), n);
  }
  return 1;
}

// ---- Files ---------------------------------------------------------------------------------------

void DIS_AssembleText(std::string_view text, AddressValue address, std::string_view programName) {
  std::vector<std::uint8_t> code(kAsmMaxCode);
  AsmSettings& settings = ASS_Settings();
  const std::string savedName = settings.programName;
  const std::string name(programName.substr(0, sizeof settings.programName - 1));
  std::copy(name.begin(), name.end(), settings.programName);
  settings.programName[name.size()] = 0;
  LabelHooks hooks(nullptr);
  AsmRequest rq;
  rq.text = text;
  rq.base = address;
  rq.mode = AsmMode::File;
  rq.output = code;
  AsmResult result;
  try {
    ASS_Run(rq, result);
    // The labels of pass 1 are committed before anything else; then every
    // symbol is known and the second pass resolves them.
    CommitLabels();
    if (result.forwardReference) {
      rq.pass = 2;
      rq.defineLabels = false;
      ASS_Run(rq, result);
    }
  } catch (...) {
    std::copy(savedName.begin(), savedName.end(), settings.programName);
    settings.programName[savedName.size()] = 0;
    CommitLabels();
    throw;
  }
  std::copy(savedName.begin(), savedName.end(), settings.programName);
  settings.programName[savedName.size()] = 0;
  if (result.rangeCount > 1) {
    std::uint32_t end = address.offset;
    for (int i = 0; i < result.rangeCount; ++i) {
      const AsmRange& r = result.ranges[i];
      if (r.codeOffset + static_cast<std::uint64_t>(r.length) > result.length) continue;
      WriteCode(AddressValue{r.start, address.access}, code.data() + r.codeOffset, r.length);
      end = r.start + r.length;
    }
    g_asm.context.next = AddressValue{end, address.access};
  } else {
    WriteCode(address, code.data(), result.length);
    g_asm.context.next = AddressValue{address.offset + result.length, address.access};
  }
}

namespace {
extern FileKind g_assemblerKind;
// The source text of Data.ReProgram, handed in as the parse text.
int AssembleSource(const char* name) {
  const std::string text = CBF_ParseText();
  if (text.size() > kMaxSourceBytes) WIN_Error("#FILE_ERRTOLARGE");
  DIS_AssembleText(text, g_asm.context.next, BaseName(name));
  return 1;
}
}  // namespace

int DIS_CmdReProgram(std::uintptr_t) {
  AsmContext c = g_asm.context;
  ReadAddressArgument(c);
  // The source: the named file, the block that follows in a script, or the
  // default file; the context takes the address only once it was read.
  const AsmContext saved = g_asm.context;
  g_asm.context = c;
  try {
    FILE_GetFileArgument(0, "kvn.asm", g_assemblerKind, &AssembleSource, true);
  } catch (...) {
    g_asm.context = saved;
    throw;
  }
  return 1;
}

// ---- Program window ---------------------------------------------------------------------------

namespace {

// Swaps the program window's context in for one operation.
struct ProgramContextSwap {
  AsmContext saved;
  ProgramContextSwap() : saved(g_asm.context) { g_asm.context = g_asm.program; }
  ~ProgramContextSwap() {
    g_asm.program = g_asm.context;
    g_asm.context = saved;
  }
  ProgramContextSwap(const ProgramContextSwap&) = delete;
  ProgramContextSwap& operator=(const ProgramContextSwap&) = delete;
};

}  // namespace

void DIS_ProgramPreview(std::string_view line) {
  ProgramContextSwap swap;
  std::vector<std::uint8_t> code(kAsmMaxCode);
  AsmRequest rq;
  rq.text = line;
  rq.base = g_asm.context.next;
  rq.mode = AsmMode::Preview;
  rq.defineLabels = false;
  rq.output = code;
  AsmResult result;
  g_asm.assistError = nullptr;
  g_asm.windowAssist = true;
  struct PreviewEnd {
    ~PreviewEnd() { g_asm.windowAssist = false; }
  } end;
  LabelHooks hooks(&AssistHook);
  ASS_Run(rq, result);
}

CommandEntry* DIS_ProgramSoftkeys() { return g_asm.windowKeys; }

std::uint32_t DIS_ProgramCheck(std::string_view line) {
  ProgramContextSwap swap;
  std::vector<std::uint8_t> code(kAsmMaxCode);
  AsmRequest rq;
  rq.text = line;
  rq.base = g_asm.context.next;
  rq.mode = AsmMode::WindowCheck;
  rq.defineLabels = false;
  rq.output = code;
  AsmResult result;
  g_asm.allowedKinds = 0;
  g_asm.checkOnly = true;
  struct CheckEnd {
    ~CheckEnd() { g_asm.checkOnly = false; }
  } end;
  LabelHooks hooks(&AssistHook);
  ASS_Run(rq, result);
  return g_asm.allowedKinds;
}

void DIS_ProgramAssemble(std::string_view text, std::string_view programName) {
  ProgramContextSwap swap;
  DIS_AssembleText(text, g_asm.context.next, programName);
}

namespace {

// The position of an assembler error in a text: line and column from 1.
void CursorToError(std::string_view text, std::size_t position) {
  position = std::min(position, text.size());
  int line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  EDIT_SetCursor(line, static_cast<int>(position - lineStart) + 1);
}

// The program window's operations: the line preview (with the assist), the
// line check (only the allowed operand kinds) and the assembly of the text.
int ProgramPreviewLine(const char* line) {
  const std::string_view text(line);
  try {
    DIS_ProgramPreview(text);
  } catch (const TrapJump&) {
    CursorToError(text, g_asm.assistError ? text.size() : ASS_LastError().position);
    throw;
  }
  return 1;
}

int ProgramCheckLine(const char* line) {
  DIS_ProgramCheck(line);
  return 1;
}

int ProgramCompile(const char* name) {
  std::string text;
  std::string file;
  if (!EDIT_GetWindowText(nullptr, text, file)) return 0;
  try {
    DIS_ProgramAssemble(text, BaseName(name));
  } catch (const TrapJump&) {
    CursorToError(text, ASS_LastError().position);
    throw;
  }
  return 1;
}

// The window's set-up: the window keeps the program context that the
// command has just set (its address and range), with the processor mask of
// the assembler.
void ProgramSetup() { ASS_Settings().processorMask = 1; }

FileKind g_assemblerKind{"(ASSEMBLER)", kAsmFileKind, nullptr, &ProgramPreviewLine, &ProgramCheckLine,
                         &ProgramCompile, &ProgramSetup, nullptr};

}  // namespace

const FileKind& DIS_AssemblerFileKind() { return g_assemblerKind; }

int DIS_CmdProgram(std::uintptr_t) {
  AsmContext c = g_asm.program;
  ReadAddressArgument(c);
  if (CBF_Executing()) g_asm.program = c;
  EDIT_OpenSourceWindow(g_assemblerKind, "kvn.asm");
  return 1;
}
