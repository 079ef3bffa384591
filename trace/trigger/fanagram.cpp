// The grammar of the trace analyzer's trigger language and the driver that
// runs its passes.  One procedure per nonterminal; each is entered with its
// first token current and leaves with the first token after its construct.
// The semantic routines of pass 1 run while pass 1 is set, those of pass 2
// (FanaPass2Ops) while pass 2 is set; the parsing is the same in all passes.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emubreakcmd.h"
#include "trace/trigger/fana.h"
#include "trace/trigger/fanakeys.h"

namespace {

struct GrammarState {
  TriggerCompiler compiler{FANA_Language()};
  // Set while the global command lines (before the first label) are parsed.
  bool global = true;
  // Operands open inside each other ("(" and NOT).
  int nesting = 0;
};
GrammarState g_grammar;
void GrammarReset() { g_grammar = GrammarState{}; }
KvnResetRegistration g_grammarReset(GrammarReset);

// The wiring to pass 2 and the back end: filled once by their code, kept
// across resets.
FanaPass2Ops g_pass2Ops;

using namespace fana;

TriggerCompiler& C() { return g_grammar.compiler; }
int Tok() { return g_grammar.compiler.token; }
bool Pass1() { return g_grammar.compiler.pass1; }
bool Pass2() { return g_grammar.compiler.pass2; }
const FanaPass2Ops& Ops() { return g_pass2Ops; }

void Next() { FANA_GetSymbol(); }
// In the editor's pass: the row of the word read (the editor's command line
// replaces the word and gives its help through it).
void Post(int token) { FANA_PostToken(token); }
void SkipBlank() {
  if (Tok() != kBlank) return;
  Post(kBlank);
  Next();
}
bool AtEol() { return Tok() == kEol; }
// What may follow, for the softkeys of the editor's pass.
void Expect(FanaKeys keys) {
  if (C().editor) FANA_Expect(keys);
}

// The canonical keyword of a command (B is BUS, C and COUNT COUNTER ...).
int CommandKeyword(int token) {
  switch (token) {
    case kB: return kBus;
    case kC:
    case kCount: return kCounter;
    case kM: return kMark;
    case kO: return kOut;
    case kS: return kSample;
    case kT: return kTrigger;
    default: return token;
  }
}

bool IsWidth(int token) {
  switch (token) {
    case kB: case kW: case kB0: case kB1: case kB2: case kB3: case kW0: case kW1: case kW2:
    case kT0: case kT1: case kL0:
      return true;
    default:
      return false;
  }
}

void PushOperator(int item) {
  if (Pass2() && Ops().pushOperator) Ops().pushOperator(item);
}

// A command with a required option: "." and one token of the set.
// Keys .1 line ends after the command, .2 no ".", .3 line ends after the
// point, .4 option not valid.
int OptionOf(const char* procedure, unsigned set, FanaKeys optionKeys) {
  const std::string k = std::string("##FANA_") + procedure + ".";
  FANA_ErrorAtLineEnd(!AtEol(), (k + "1").c_str());
  FANA_Check(Tok() == kDot, (k + "2").c_str());
  Expect(optionKeys);
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), (k + "3").c_str());
  FANA_Check(FANA_IsInRange(set, Tok()), (k + "4").c_str());
  const int option = Tok();
  Post(option);
  if (Pass2()) {
    if (Ops().setCmdBit) Ops().setCmdBit(option);
  }
  Expect(FanaKeys::AfterCommand);
  Next();
  return option;
}

void Usage(int option) {
  if (Pass2() && Ops().usage) Ops().usage(option);
}

// The options after "/" of an address declaration: read by the breakpoint
// option parser at the slash.
void BreakpointOptions() {
  TriggerCompiler& c = C();
  const char* slash = c.p;
  CBF_SetParseCursor(static_cast<std::size_t>(slash - c.base));
  const FanaPass1& p1 = FANA_Pass1();
  std::uint32_t start = 0, end = 0;
  if (!p1.decls.empty() && !p1.decls.back().items.empty()) {
    start = p1.decls.back().items.back().start.offset;
    end = p1.decls.back().items.back().end.offset;
  }
  EMU_ParseBreakpointOptions(start, end, c.editor ? (kBpParseSet | kBpParseTrigger)
                                                  : (kBpParseSet | kBpParseTrigger | kBpParseVariable));
  const std::size_t length = static_cast<std::size_t>(c.baseEnd - c.base);
  const char* at = c.base + std::max(std::min(CBF_ParseCursor(), length), static_cast<std::size_t>(slash - c.base) + 1);
  // The options end with their line; a value read last may have taken the
  // line end along.
  const char* lineEnd = std::find(slash, at, '\n');
  c.p = lineEnd < at ? lineEnd : at;
  c.tokenEnd = c.p;
  if (Pass1()) FANA_StoreOptions();
  Next();
}

}  // namespace

TriggerCompiler& FANA_Compiler() { return g_grammar.compiler; }
FanaPass2Ops& FANA_Pass2Ops() { return g_pass2Ops; }

// ---- The skeleton's routines on the FANA state --------------------------------------------------

void FANA_GetSymbol() { TRIG_GetSymbol(C()); }
int FANA_NameNr(std::string_view name) { return TRIG_NameNr(C(), name); }
bool FANA_IsInRange(unsigned set, int token) { return TRIG_IsInRange(C(), set, token); }
void FANA_ReadValue(int kind, int widthToken) { TRIG_ReadValue(C(), kind, widthToken, &FANA_IsDeclType); }
void FANA_Warning(const char* key) { TRIG_Warning(C(), key); }
void FANA_Error(const char* key) { TRIG_Error(C(), key); }
void FANA_ErrorAtLineEnd(bool condition, const char* key) { TRIG_ErrorAtLineEnd(C(), condition, key); }
void FANA_Check(bool condition, const char* key) { TRIG_Check(C(), condition, key); }
void FANA_SetMessageArg(int slot, std::string_view text) { TRIG_SetMessageArg(C(), slot, text); }
void FANA_InternError(const char* key) { TRIG_InternError(C(), key); }
void FANA_InternCheck(bool condition, const char* key) { TRIG_InternCheck(C(), condition, key); }

// ---- Program ----------------------------------------------------------------------------------------

void FANA_Mod_TrProg() {
  g_grammar.global = true;
  if (Pass2() && Ops().prepareBreakEvents) Ops().prepareBreakEvents();
  while (AtEol()) Next();
  SkipBlank();
  if (C().editor) {
    // A single line is checked on its own: declarations, command lines and
    // levels in any order.
    if (FANA_IsInRange(5, Tok())) FANA_Mod_Decls();
    FANA_Mod_LocZ();
  } else {
    if (FANA_IsInRange(5, Tok())) FANA_Mod_Decls();
    if (FANA_IsInRange(9, Tok())) FANA_Mod_Instr();
    while (FANA_IsInRange(10, Tok())) {
      SkipBlank();
      FANA_Mod_Label();
      SkipBlank();
      FANA_Mod_Instr();
    }
  }
  while (AtEol()) Next();
  FANA_Check(!FANA_IsInRange(5, Tok()), "##FANA_Mod_TrProg.2");
  FANA_Check(!(FANA_IsInRange(34, Tok()) && *C().tokenEnd == ':'), "##FANA_Mod_TrProg.3");
  FANA_Check(Tok() == kEnd, "##FANA_Mod_TrProg.1");
  if (Pass1()) FANA_2P1();
}

void FANA_Mod_LocZ() {
  for (;;) {
    if (FANA_IsInRange(9, Tok())) {
      FANA_Mod_Instr();
    } else if (FANA_IsInRange(10, Tok())) {
      FANA_Mod_Label();
      SkipBlank();
      FANA_Check(!FANA_IsInRange(12, Tok()), "##FANA_Mod_LocZ.1");
      FANA_Mod_Instr();
    } else {
      return;
    }
  }
}

// ---- Declarations --------------------------------------------------------------------------------

void FANA_Mod_Decls() {
  do {
    switch (Tok()) {
      case kAddr:
      case kAddress: FANA_Mod_AdrDec(); break;
      case kData:
        FANA_Check(FANA_TriggerRevision() > 3, "##FANA_Mod_Decls.1");
        FANA_Mod_DatDec();
        break;
      case kEvent:
      case kEvCnt: FANA_Mod_EveDec(); break;
      case kTime:
      case kTiCnt: FANA_Mod_TimDec(); break;
      case kVData: FANA_Error("##FANA_Mod_Decls.4");
      default: FANA_Error("##FANA_Mod_Decls.2");
    }
    SkipBlank();
    FANA_Check(AtEol(), "##FANA_Mod_Decls.3");
    Next();
    while (AtEol() || Tok() == kBlank) {
      if (Tok() == kBlank) Post(kBlank);
      Next();
    }
  } while (FANA_IsInRange(5, Tok()));
}

void FANA_Mod_AdrDec() {
  // ADDR is ADDRESS.
  Post(kAddress);
  if (Pass1()) FANA_8P1(kAddress);
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_AdrDec.8");
  FANA_Check(Tok() == kBlank, "##FANA_Mod_AdrDec.7");
  Expect(FanaKeys::Events);
  Post(kBlank);
  Next();
  FANA_Check(FANA_IsInRange(1, Tok()), "##FANA_Mod_AdrDec.1");
  Post(Tok());
  const int again = Pass1() ? FANA_9P1(Tok()) : 0;
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_AdrDec.9");
  FANA_Check(Tok() == kBlank, "##FANA_Mod_AdrDec.6");
  Expect(FanaKeys::Address);
  Post(kBlank);
  FANA_ReadValue(kValueAddress, 0);
  FANA_Check(Tok() == kValueAddress, "##FANA_Mod_AdrDec.2");
  Post(kValueAddress);
  if (Pass1()) {
    if (again)
      FANA_15P1();
    else
      FANA_StoreValue();
  }
  Next();
  while (Tok() == kBlank || Tok() == kComma) {
    Post(Tok());
    FANA_ReadValue(kValueAddress, 0);
    FANA_Check(Tok() == kValueAddress, "##FANA_Mod_AdrDec.0");
    Post(kValueAddress);
    if (Pass1()) FANA_15P1();
    Next();
  }
  if (Tok() == kSlash) BreakpointOptions();
}

void FANA_Mod_DatDec() {
  Post(kData);
  if (Pass1()) FANA_8P1(kData);
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_DatDec.1");
  FANA_Check(Tok() == kDot, "##FANA_Mod_DatDec.2");
  Expect(FanaKeys::Widths);
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_DatDec.3");
  FANA_Check(IsWidth(Tok()), "##FANA_Mod_DatDec.4");
  const int width = Tok();
  Post(width);
  if (Pass1()) FANA_StoreWidth(width);
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_DatDec.5");
  FANA_Check(Tok() == kBlank, "##FANA_Mod_DatDec.6");
  Expect(FanaKeys::Name);
  Post(kBlank);
  Next();
  FANA_Check(!FANA_IsInRange(34, Tok()) && !FANA_IsInRange(8, Tok()), "##FANA_Mod_DatDec.7");
  FANA_Check(FANA_IsInRange(12, Tok()), "##FANA_Mod_DatDec.8");
  Post(Tok());
  if (Pass1()) FANA_9P1(Tok());
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_DatDec.9");
  FANA_Check(Tok() == kBlank, "##FANA_Mod_DatDe.10");
  Expect(FanaKeys::Data);
  Post(kBlank);
  FANA_ReadValue(kValueData, width);
  FANA_Check(Tok() == kValueData, "##FANA_Mod_DatDe.11");
  Post(kValueData);
  if (Pass1()) FANA_StoreValue();
  Next();
}

namespace {

// An event or time counter: keyword, name and an optional value.
void CounterDeclaration(int kind, int valueKind, const char* keys, FanaKeys valueKeys) {
  const std::string k = std::string("##FANA_Mod_") + keys + ".";
  // EVENT and EVENTCOUNTER are EVCNT, TIME and TIMECOUNTER TICNT.
  Post(kind);
  if (Pass1()) FANA_8P1(kind);
  Next();
  FANA_ErrorAtLineEnd(!AtEol(), (k + "3").c_str());
  FANA_Check(Tok() == kBlank, (k + "6").c_str());
  Expect(FanaKeys::Name);
  Post(kBlank);
  Next();
  FANA_Check(!FANA_IsInRange(34, Tok()) && !FANA_IsInRange(8, Tok()), (k + "5").c_str());
  FANA_Check(FANA_IsInRange(12, Tok()), (k + "1").c_str());
  Post(Tok());
  if (Pass1()) FANA_9P1(Tok());
  Expect(valueKeys);
  Next();
  if (Tok() == kBlank) {
    Post(kBlank);
    FANA_ReadValue(valueKind, 0);
    FANA_Check(Tok() == valueKind, (k + "2").c_str());
    Post(valueKind);
    if (Pass1()) FANA_StoreCounterValue(true);
    Next();
  } else if (Pass1()) {
    FANA_StoreCounterValue(false);
  }
}

}  // namespace

void FANA_Mod_EveDec() { CounterDeclaration(kEvCnt, kValueCount, "EveDec", FanaKeys::CountOptional); }
void FANA_Mod_TimDec() { CounterDeclaration(kTiCnt, kValueTime, "TimDec", FanaKeys::TimeOptional); }

// ---- Command lines and levels ----------------------------------------------------------------------

void FANA_Mod_Instr() {
  do {
    Expect(FanaKeys::Commands);
    SkipBlank();
    if (FANA_IsInRange(9, Tok())) FANA_Mod_Comlst();
    FANA_Check(AtEol(), "##FANA_Mod_Instr.1");
    Next();
    while (AtEol()) Next();
    SkipBlank();
  } while (FANA_IsInRange(9, Tok()));
}

void FANA_Mod_Label() {
  Post(Tok());
  if (Pass1()) FANA_4P1(Tok());
  if (Pass2() && Ops().nextLevel) Ops().nextLevel();
  g_grammar.global = false;
  Next();
  FANA_Check(Tok() == kColon, "##FANA_Mod_Label.1");
  // The label ends with its colon.
  Post(kFanaLabelPosition);
  if (C().editor) FANA_MarkArgEnd();
  Expect(FanaKeys::Commands);
  Next();
}

void FANA_Mod_Comlst() {
  if (Pass2() && Ops().openList) Ops().openList();
  FANA_Mod_Cmd();
  SkipBlank();
  for (;;) {
    if (Tok() == kComma) {
      Post(kComma);
      Expect(FanaKeys::AfterComma);
      Next();
      FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_Comlst.3");
      FANA_Mod_Cmd();
      SkipBlank();
    } else if (FANA_IsInRange(9, Tok())) {
      FANA_Mod_Cmd();
      SkipBlank();
    } else {
      break;
    }
  }
  bool condition = false;
  if (Tok() == kIf) {
    Post(kIf);
    condition = true;
    C().formula = true;
    if (Pass2() && Ops().openFormula) Ops().openFormula();
    Expect(FanaKeys::Condition);
    Next();
    FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_Comlst.2");
    FANA_Check(Tok() == kBlank, "##FANA_Mod_Comlst.1");
    // The formula begins behind the blank.
    Post(kFanaConditionPosition);
    Next();
    FANA_Mod_Or();
    SkipBlank();
  }
  if (Pass2() && Ops().closeList) Ops().closeList(condition);
}

void FANA_Mod_Cmd() {
  const int keyword = CommandKeyword(Tok());
  FANA_Check(FANA_IsInRange(9, Tok()), "##FANA_Mod_Cmd.2");
  // B is BUS, C and COUNT COUNTER, S SAMPLE, T TRIGGER.
  Post(keyword);
  if (keyword == kCont) {
    FANA_CmdCont();
    return;
  }
  if (Pass2() && Ops().setCommand) Ops().setCommand(keyword);
  Expect(FanaKeys::AfterCommand);
  Next();
  switch (keyword) {
    case kTrigger: FANA_CmdTrigger(); break;
    case kOut: FANA_CommandOut(); break;
    case kBus: FANA_CommandBus(); break;
    case kSample: FANA_CmdSample(); break;
    case kBreak: FANA_CmdBreak(); break;
    case kMark: FANA_CmdMark(); break;
    case kGoto: FANA_CmdGoto(); break;
    case kCounter: FANA_CommandCnt(); break;
    default: FANA_InternError("#FANA_Mod_Cmd.i0");
  }
}

void FANA_CmdTrigger() { OptionOf("CmdTrigger", 35, FanaKeys::TriggerOptions); }
void FANA_CommandOut() { OptionOf("CommandOut", 13, FanaKeys::OutOptions); }
void FANA_CommandBus() { OptionOf("CommandBus", 3, FanaKeys::BusOptions); }
void FANA_CmdBreak() { Usage(OptionOf("CmdBreak", 2, FanaKeys::BreakOptions)); }
void FANA_CmdMark() { Usage(OptionOf("CmdMark", 11, FanaKeys::MarkOptions)); }

void FANA_CmdSample() {
  int option = kEnable;
  if (Tok() == kDot) {
    Expect(FanaKeys::SampleOptions);
    Next();
    FANA_ErrorAtLineEnd(!AtEol(), "##FANA_CmdSample.1");
    FANA_Check(FANA_IsInRange(33, Tok()), "##FANA_CmdSample.2");
    option = Tok();
    Post(option);
    Expect(FanaKeys::AfterCommand);
    Next();
  }
  if (Pass2() && Ops().setCmdBit) Ops().setCmdBit(option);
  Usage(option);
}

void FANA_CmdGoto() {
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_CmdGoto.1");
  FANA_Check(Tok() == kBlank, "##FANA_CmdGoto.2");
  Expect(FanaKeys::Labels);
  Post(kBlank);
  Next();
  FANA_Check(FANA_IsInRange(10, Tok()), "##FANA_CmdGoto.3");
  Post(Tok());
  if (Pass1()) FANA_13P1(Tok());
  if (Pass2() && Ops().gotoLevel) Ops().gotoLevel(Tok());
  Expect(FanaKeys::AfterCommand);
  Next();
}

void FANA_CommandCnt() {
  int action = kIncrement;
  if (Tok() == kDot) {
    Expect(FanaKeys::CounterOptions);
    Next();
    FANA_ErrorAtLineEnd(!AtEol(), "##FANA_CommandCnt.1");
    FANA_Check(FANA_IsInRange(4, Tok()), "##FANA_CommandCnt.2");
    action = Tok();
    Post(action);
    Next();
  }
  if (Pass1()) FANA_SetCountAction(action);
  if (Pass2() && Ops().setCmdBit) Ops().setCmdBit(action);
  FANA_ErrorAtLineEnd(!AtEol(), "##FANA_CommandCnt.3");
  FANA_Check(Tok() == kBlank, "##FANA_CommandCnt.4");
  Expect(FanaKeys::CounterName);
  Post(kBlank);
  Next();
  FANA_Check(FANA_IsInRange(12, Tok()), "##FANA_CommandCnt.5");
  for (;;) {
    Post(Tok());
    if (Pass1()) FANA_5P1(Tok());
    if (Pass2() && Ops().counter) Ops().counter(Tok());
    Expect(FanaKeys::AfterCounter);
    Next();
    if (Tok() != kBlank) return;
    // A further counter, or the blank before what follows the command.
    Post(kBlank);
    Next();
    if (!FANA_IsInRange(12, Tok())) return;
  }
}

void FANA_CmdCont() {
  if (Pass1()) FANA_SetContinue();
  if (Pass2()) {
    FANA_Check(!g_grammar.global, "##FANA_CmdCont.1");
    // The lists before it on the line end here; what follows belongs to
    // the list of its own.
    if (Ops().closeList) Ops().closeList(false);
    if (Ops().openList) Ops().openList();
    if (Ops().setCommand) Ops().setCommand(kCont);
    if (Ops().continueLevel) Ops().continueLevel();
  }
  Next();
}

// ---- Conditions --------------------------------------------------------------------------------

void FANA_Mod_Or() {
  FANA_Mod_Xor();
  while (Tok() == kOr) {
    Post(kOr);
    Expect(FanaKeys::Condition);
    Next();
    FANA_Mod_Xor();
    PushOperator(-kOr);
  }
}

void FANA_Mod_Xor() {
  FANA_Mod_And();
  while (Tok() == kXor) {
    Post(kXor);
    Expect(FanaKeys::Condition);
    Next();
    FANA_Mod_And();
    PushOperator(-kXor);
  }
}

void FANA_Mod_And() {
  FANA_Mod_T3();
  while (Tok() == kAnd) {
    Post(kAnd);
    Expect(FanaKeys::Condition);
    Next();
    FANA_Mod_T3();
    PushOperator(-kAnd);
  }
}

namespace {

// Conditions nest at most this deep: far beyond what a program line holds,
// short of what the procedures' recursion can take.
constexpr int kMaxNesting = 1000;

struct Nesting {
  Nesting() {
    if (++g_grammar.nesting > kMaxNesting) {
      g_grammar.nesting = 0;
      FANA_InternError("#FANA_Mod_T3.i2");
    }
  }
  ~Nesting() {
    if (g_grammar.nesting > 0) --g_grammar.nesting;
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

}  // namespace

void FANA_Mod_T3() {
  const Nesting nesting;
  const int t = Tok();
  if (t == kNot) {
    // "!" or, in the Classic radix, "N:" (the scanner refuses it in the
    // others).
    Post(kNot);
    Expect(FanaKeys::Condition);
    Next();
    FANA_Mod_T3();
    PushOperator(-kNot);
  } else if (t == kOpen) {
    Post(kOpen);
    Expect(FanaKeys::Condition);
    Next();
    FANA_Mod_Or();
    FANA_ErrorAtLineEnd(!AtEol(), "##FANA_Mod_T3.4");
    FANA_Check(Tok() == kClose, "##FANA_Mod_T3.1");
    Post(kClose);
    Expect(FanaKeys::AfterOperand);
    Next();
  } else if (FANA_IsInRange(1, t)) {
    if (C().depth > 0) FANA_InternError("##FANA_Mod_T3.i0");
    Post(t);
    if (Pass1()) FANA_UseEvent(t);
    if (Pass2() && Ops().operand) Ops().operand(t);
    Expect(FanaKeys::AfterOperand);
    Next();
  } else if (FANA_IsInRange(12, t)) {
    Post(t);
    if (Pass1()) FANA_3P1(t);
    if (Pass2() && Ops().operand) Ops().operand(t);
    Expect(FanaKeys::AfterOperand);
    Next();
  } else if (FANA_IsInRange(8, t)) {
    Post(t);
    if (Pass2()) FANA_4P2(t);
    Expect(FanaKeys::AfterOperand);
    Next();
  } else if (FANA_IsInRange(7, t)) {
    if (C().depth == 0) FANA_InternError("##FANA_Mod_T3.i1");
    if (Pass2() && Ops().operand) Ops().operand(t);
    Next();
  } else {
    FANA_Error("##FANA_Mod_T3.2");
  }
}

void FANA_4P2(int token) {
  TriggerCompiler& c = C();
  const TriggerPredefined* row = TRIG_Predefined(c, token);
  if (!row) FANA_InternError("#FANA_4P2.i0");
  // The scanner continues in the expansion text and comes back behind the name.
  const char* p = c.p;
  const char* start = c.tokenStart;
  const char* end = c.tokenEnd;
  const int line = c.line;
  const char* lineStart = c.lineStart;
  const char* prevLineStart = c.prevLineStart;
  if (c.depth == 0) c.expansionAt = start;
  ++c.depth;
  c.p = row->expansion;
  Next();
  FANA_Mod_Or();
  FANA_InternCheck(Tok() == kEnd, "#FANA_4P2.i0");
  --c.depth;
  if (c.depth == 0) c.expansionAt = nullptr;
  c.p = p;
  c.tokenStart = start;
  c.tokenEnd = end;
  c.line = line;
  c.lineStart = lineStart;
  c.prevLineStart = prevLineStart;
}

// ---- Driver ---------------------------------------------------------------------------------------

namespace {

TriggerPasses FanaPasses() {
  TriggerPasses p;
  p.begin = [] {
    g_grammar.nesting = 0;
    if (Ops().begin) Ops().begin();
  };
  p.initPass1 = &FANA_InitPass1;
  p.initPass2 = [] {
    if (Ops().init) Ops().init();
  };
  p.program = &FANA_Mod_TrProg;
  p.backEnd = [] {
    if (Ops().backEnd) Ops().backEnd();
  };
  p.prepareEditor = [] {
    g_grammar.nesting = 0;
    FANA_BeginSoftkeyPass();
    TriggerCompiler& c = C();
    // A comment start and the "/" of options: the fixed "/" row, then the
    // comment or the options.
    c.editorPost = [](int what) {
      FANA_PostCharacter(C().p, what == 0 ? FanaKeys::Comment : FanaKeys::Address);
    };
    c.editorEnd = [](TriggerCompiler& compiler, const char* at) {
      // The table of what may follow, where the next word begins.
      TRIG_EditorTableAt(compiler, at, FANA_SoftkeyTable(FANA_Expected()));
    };
  };
  return p;
}

}  // namespace

int FANA_Compile() {
  TRIG_Compile(C(), FanaPasses());
  return 1;
}

int FANA_EditorPass() {
  TRIG_EditorPass(C(), FanaPasses());
  return 1;
}

bool FANA_TryCompileText(const std::string& text, bool quiet) {
  struct Run {
    static int Load(const char*) {
      TriggerCompiler& c = C();
      return TRIG_RunTrapped(c, [](void*) { FANA_Compile(); }, nullptr);
    }
  };
  TriggerCompiler& c = C();
  const bool savedQuiet = c.quiet;
  c.quiet = quiet;
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  const int ok = FILE_LoadText("", text, &Run::Load);
  CBF_SetExecutionMode(mode);
  c.quiet = savedQuiet;
  c.editor = false;
  return ok != 0;
}

bool FANA_TryEditorPass(const std::string& text) {
  struct Run {
    static int Load(const char*) {
      // The text is only being checked as it is typed.
      CBF_SetExecutionMode(kCbfPreview);
      return TRIG_RunTrapped(C(), [](void*) { FANA_EditorPass(); }, nullptr);
    }
  };
  const int ok = FILE_LoadText("", text, &Run::Load);
  C().editor = false;
  return ok != 0;
}

int FANA_ErrorLine() { return TRIG_ErrorLine(C()); }
int FANA_ErrorColumn() { return TRIG_ErrorColumn(C()); }
