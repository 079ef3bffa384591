// The grammar of the ICD trigger language and the driver that runs its
// passes.  One procedure per nonterminal; each is entered with its first
// token current and leaves with the first token after its construct.  The
// semantic routines of pass 1 run while pass 1 is set, those of pass 2
// while pass 2 is set; the parsing is the same in all passes.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emubreakcmd.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdkeys.h"

namespace {

// State shared by the scanner, the passes and the editor's softkey pass. There is a single
// instance, so one compilation runs at a time, and the registered reset replaces it with a freshly
// built one.
struct GrammarState {
  TriggerCompiler compiler{ANAICD_Language()};
  bool flagOperand = false;
  int nesting = 0;  // conditions open inside each other
};
GrammarState g_grammar;
void GrammarReset() { g_grammar = GrammarState{}; }
KvnResetRegistration g_grammarReset(GrammarReset);

using namespace icd;

TriggerCompiler& C() { return g_grammar.compiler; }
int Tok() { return g_grammar.compiler.token; }
bool Pass1() { return g_grammar.compiler.pass1; }
bool Pass2() { return g_grammar.compiler.pass2; }
bool Editor() { return g_grammar.compiler.editor; }

void Next() { ANAICD_GetSymbol(); }
// Call this before Next: when the typed text ends during that read, the editorEnd callback offers
// the softkeys of the table set last. Inside a macro's text (depth above 0) the table stays as it
// is, because the user is not typing there.
void Expect(IcdKeys keys) {
  if (Editor() && C().depth == 0) ANAICD_Expect(keys);
}
// In the softkey pass: the entry of the word read (the editor's command
// line replaces the word and gives its help through it).
void Post(int token) { ANAICD_PostToken(token); }
void SkipBlank() {
  if (Tok() != kBlank) return;
  Post(kBlank);
  Next();
}
bool AtEol() { return Tok() == kEol; }

// The full keyword of a command (B is BUS, C and COUNT COUNTER ...).
int CommandKeyword(int token) {
  // Tokens that are not abbreviations pass through unchanged, so ANAICD_Mod_Command can still
  // refuse what is no command at all.
  switch (token) {
    case kB: return kBus;
    case kC:
    case kCount: return kCounter;
    case kF: return kFlag;
    case kM: return kMark;
    case kO: return kOut;
    case kS: return kSample;
    case kT: return kTrigger;
    default: return token;
  }
}

// A command with a required operand: "." and one token of the set.  Keys
// .1 line ends after the command, .2 no ".", .3 line ends after the point,
// .4 not an operand.
void RequiredOperand(const char* procedure, unsigned set, IcdKeys operands) {
  // Builds the key stem, for example "##ANAICD_CommandOut." with ".1" to ".4" added. The
  // conditions passed to the checks are those that must hold, and the line end is tested first so
  // that it gets its own message.
  const std::string k = std::string("##ANAICD_") + procedure + ".";
  ANAICD_ErrorAtLineEnd(!AtEol(), (k + "1").c_str());
  ANAICD_Check(Tok() == kDot, (k + "2").c_str());
  Expect(operands);
  Post(kDot);
  Next();
  ANAICD_ErrorAtLineEnd(!AtEol(), (k + "3").c_str());
  ANAICD_Check(ANAICD_IsInRange(set, Tok()), (k + "4").c_str());
  Post(Tok());
  if (Pass2()) ANAICD_OutputBit(Tok());
  Expect(IcdKeys::AfterCommand);
  Next();
}

// A command with an optional operand; the default when there is none.
// Keys .1 line ends after the point, .2 not an operand.
int OptionalOperand(const char* procedure, unsigned set, IcdKeys operands, int byDefault) {
  // Nothing is consumed when there is no ".", so the token after the command stays current for the
  // caller.
  if (Tok() != kDot) return byDefault;
  const std::string k = std::string("##ANAICD_") + procedure + ".";
  Expect(operands);
  Post(kDot);
  Next();
  ANAICD_ErrorAtLineEnd(!AtEol(), (k + "1").c_str());
  ANAICD_Check(ANAICD_IsInRange(set, Tok()), (k + "2").c_str());
  const int operand = Tok();
  Post(operand);
  Expect(IcdKeys::AfterCommand);
  Next();
  return operand;
}

// The options after "/" of an ADDRESS declaration: read by the breakpoint
// option parser from the slash.
void BreakpointOptions(std::size_t firstItem) {
  TriggerCompiler& c = C();
  // The scanner has just read the slash, so the character before its position is that slash.
  const char* slash = c.p - 1;
  // The token began with the blanks before the "/".
  ANAICD_PostToken(kSlash, slash);
  // The option parser works on the command processor's cursor and not on the scanner's pointer, so
  // the position is handed over as an offset into the text and read back afterwards.
  CBF_SetParseCursor(static_cast<std::size_t>(slash - c.base));
  std::uint32_t start = 0, end = 0;
  const IcdPass1& p1 = ANAICD_Pass1();
  // The options belong to the address declared last; the range stays 0 to 0 when no declaration
  // holds an address.
  if (!p1.decls.empty() && !p1.decls.back().items.empty()) {
    start = p1.decls.back().items.back().start.offset;
    end = p1.decls.back().items.back().end.offset;
  }
  EMU_ParseBreakpointOptions(start, end, c.editor ? (kBpParseSet | kBpParseTrigger)
                                                  : (kBpParseSet | kBpParseTrigger | kBpParseVariable));
  const std::size_t length = static_cast<std::size_t>(c.baseEnd - c.base);
  // The cursor read back is kept within the text and at least one character past the slash, so the
  // scanner moves forward. With the slash at 20 and a length of 40, a cursor of 12 becomes 21 and
  // one of 50 becomes 40.
  const char* at = c.base + std::max(std::min(CBF_ParseCursor(), length), static_cast<std::size_t>(slash - c.base) + 1);
  // The options end with their line.
  const char* lineEnd = std::find(slash, at, '\n');
  // When the parser ran over a line end, scanning resumes on the '\n' itself, so the Next below
  // delivers the line end that ANAICD_Mod_Decls demands.
  c.p = lineEnd < at ? lineEnd : at;
  c.tokenEnd = c.p;
  if (Pass1()) ANAICD_StoreOptions(firstItem);
  Next();
}

// Takes the place of Next where a value is expected, reading with the given kind. A mismatch is
// not reported here: the caller compares the token with the kind and raises its own key.
void Value(int kind) {
  TRIG_ReadValue(C(), kind, 0, &ANAICD_IsDeclType);
  if (Tok() == kind) Post(-1000 - kind);
}

// Conditions nest at most this deep: far beyond what a program line holds,
// short of what the procedures' recursion can take.
constexpr int kMaxNesting = 1000;

// Held by each call of ANAICD_Mod_T3, so NOT, parentheses and macro texts all count towards the
// limit.
struct Nesting {
  Nesting() {
    if (++g_grammar.nesting > kMaxNesting) {
      // Zeroed before raising, because an object whose constructor does not finish gets no
      // destructor call. The test in the destructor keeps enclosing objects from taking the count
      // below zero.
      g_grammar.nesting = 0;
      ANAICD_InternError("#ANAICD_Mod_T3.i2");
    }
  }
  ~Nesting() {
    if (g_grammar.nesting > 0) --g_grammar.nesting;
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

void PushOperator(std::int32_t word) {
  if (Pass2()) ANAICD_PushUPN(word);
}

// A macro name: its text is compiled in its place (20P1, 20P2).
void Macro(int token) {
  TriggerCompiler& c = C();
  const TriggerPredefined* row = TRIG_Predefined(c, token);
  if (!row) ANAICD_InternError(Pass1() ? "#ANAICD_20P1.i2" : "#ANAICD_20P2.i0");
  const char* p = c.p;
  const char* start = c.tokenStart;
  const char* end = c.tokenEnd;
  const int line = c.line;
  const char* lineStart = c.lineStart;
  const char* prevLineStart = c.prevLineStart;
  // Set for the outermost macro only, so a macro inside a macro still refers to the place in the
  // program text.
  if (c.depth == 0) c.expansionAt = start;
  ++c.depth;
  c.p = row->expansion;
  Next();
  // Starting at the lowest operator level makes the expansion one operand, as if in parentheses:
  // with the text "a OR b", the condition "x AND macro" groups as x AND (a OR b).
  ANAICD_Mod_T0();
  ANAICD_InternCheck(Tok() == kEnd, Pass1() ? "#ANAICD_20P1.i2" : "#ANAICD_20P2.i0");
  --c.depth;
  if (c.depth == 0) c.expansionAt = nullptr;
  c.p = p;
  c.tokenStart = start;
  c.tokenEnd = end;
  c.line = line;
  c.lineStart = lineStart;
  c.prevLineStart = prevLineStart;
  c.formula = true;
}

}  // namespace

TriggerCompiler& ANAICD_Compiler() { return g_grammar.compiler; }
// Raised by ANAICD_CommandFlag around the single read of the flag operation.
bool& ANAICD_FlagOperandMode() { return g_grammar.flagOperand; }

// ---- The skeleton's routines on the ICD state ----------------------------------------------------

void ANAICD_GetSymbol() { TRIG_GetSymbol(C()); }
bool ANAICD_IsInRange(unsigned set, int token) {
  // Token sets are numbered from 1, so 0 and numbers above the table's size are internal errors
  // and not simply "not in the set".
  if (set == 0 || set > ANAICD_Language().sets.size()) ANAICD_InternError("##ANAICD_IsInRange.i0");
  return TRIG_IsInRange(C(), set, token);
}
void ANAICD_Warning(const char* key) { TRIG_Warning(C(), key); }
void ANAICD_Error(const char* key) { TRIG_Error(C(), key); }
void ANAICD_ErrorAtLineEnd(bool condition, const char* key) { TRIG_ErrorAtLineEnd(C(), condition, key); }
void ANAICD_Check(bool condition, const char* key) { TRIG_Check(C(), condition, key); }
void ANAICD_SetMessageArg(int slot, std::string_view text) { TRIG_SetMessageArg(C(), slot, text); }
void ANAICD_InternError(const char* key) { TRIG_InternError(C(), key); }
void ANAICD_InternCheck(bool condition, const char* key) { TRIG_InternCheck(C(), condition, key); }

// Relies on ANAICD_InternError not returning, since the entry is dereferenced right after it.
TriggerNameEntry& ANAICD_Name(int token) {
  TriggerNameEntry* e = TRIG_NameEntry(C(), token);
  if (!e) ANAICD_InternError("#ANAICD_NameNr.i1");
  return *e;
}

// ---- Program ---------------------------------------------------------------------------------------

void ANAICD_Mod_TrProg() {
  Expect(IcdKeys::Start);
  while (AtEol()) Next();
  SkipBlank();
  // Parts come in a fixed order: declarations, instructions before any label, then labelled
  // levels. Outside the softkey pass a declaration further down is therefore met by the checks at
  // the end of this procedure.
  if (ANAICD_IsInRange(12, Tok())) ANAICD_Mod_Decls();
  SkipBlank();
  if (Editor()) {
    ANAICD_Mod_LocalsZ();
  } else {
    // Instructions ahead of the first label are the global ones; from then on each label must be
    // followed by at least one instruction line.
    if (ANAICD_IsInRange(1, Tok())) ANAICD_Mod_Instr();
    SkipBlank();
    while (ANAICD_IsInRange(16, Tok())) {
      ANAICD_Mod_Label();
      SkipBlank();
      ANAICD_Mod_Instr();
      SkipBlank();
    }
  }
  while (AtEol()) Next();
  // Two likely mistakes, a declaration keyword and a predefined name in the wrong place, get their
  // own keys before the general check for the end of the text.
  ANAICD_Check(!ANAICD_IsInRange(12, Tok()), "##ANAICD_Mod_TrProg.1");
  ANAICD_Check(!ANAICD_IsInRange(14, Tok()), "##ANAICD_Mod_TrProg.2");
  ANAICD_Check(Tok() == kEnd, "##ANAICD_Mod_TrProg.3");
  // The closing routines of both passes run only after the whole text was accepted, since a failed
  // check above leaves by raising.
  if (Pass1()) ANAICD_2P1();
  if (Pass2()) ANAICD_EndPass2();
}

// In the softkey pass: an optional label, then instructions, for every
// level.
void ANAICD_Mod_LocalsZ() {
  for (;;) {
    SkipBlank();
    if (ANAICD_IsInRange(1, Tok())) {
      ANAICD_Mod_Instr();
    } else if (ANAICD_IsInRange(16, Tok())) {
      // The label opens a level (the instructions before it may have left
      // the table of what follows a command).
      Expect(IcdKeys::Levels);
      ANAICD_Mod_Label();
      SkipBlank();
      ANAICD_Check(!ANAICD_IsInRange(13, Tok()), "##ANAICD_Mod_LocalsZ.1");
      ANAICD_Mod_Instr();
    } else {
      return;
    }
  }
}

// ---- Declarations ------------------------------------------------------------------------------------

void ANAICD_Mod_Decls() {
  // The caller has already found a declaration keyword, so the body runs before the test.
  do {
    Post(Tok());
    switch (Tok()) {
      case kTimeCounter: ANAICD_Mod_TimDec(); break;
      case kEventCounter: ANAICD_Mod_EveDec(); break;
      case kFlags: ANAICD_Mod_FlgDec(); break;
      case kAddress: ANAICD_Mod_AdrDec(); break;
      default: ANAICD_Error("##ANAICD_Mod_Decls.1");
    }
    SkipBlank();
    ANAICD_Check(AtEol(), "##ANAICD_Mod_Decls.2");
    // A further declaration or what follows them.
    Expect(IcdKeys::Start);
    Next();
    // Empty lines and leading blanks are consumed here, so that the loop condition sees the first
    // real token of the next line.
    while (AtEol() || Tok() == kBlank) {
      if (Tok() == kBlank) Post(kBlank);
      Next();
    }
  } while (ANAICD_IsInRange(12, Tok()));
}

namespace {

// TIMECOUNTER and EVENTCOUNTER: keyword, name and an optional value.
void CounterDeclaration(int kind, int valueKind, const char* rule, IcdKeys valueKeys) {
  // The rule name selects the messages: a TIMECOUNTER line that ends after its keyword raises
  // "##ANAICD_Mod_TimDec.1".
  const std::string k = std::string("##ANAICD_") + rule + ".";
  if (Pass1()) ANAICD_8P1(kind);
  Expect(IcdKeys::Name);
  Next();
  ANAICD_ErrorAtLineEnd(!AtEol(), (k + "1").c_str());
  ANAICD_Check(Tok() == kBlank, (k + "2").c_str());
  Post(kBlank);
  Next();
  // Names from sets 14 and 19 are tested before the general name test, so using one of them gives
  // a message of its own and not just "not a name".
  ANAICD_Check(!ANAICD_IsInRange(14, Tok()) && !ANAICD_IsInRange(19, Tok()), (k + "3").c_str());
  ANAICD_Check(ANAICD_IsInRange(13, Tok()), (k + "4").c_str());
  Post(Tok());
  if (Pass1()) ANAICD_9P1(Tok());
  Expect(valueKeys);
  Next();
  if (AtEol()) {
    // A declaration may end after the name; pass 1 is then told that no value was given, and the
    // line end stays current for the caller.
    if (Pass1()) ANAICD_10P1(false);
    return;
  }
  ANAICD_Check(Tok() == kBlank, (k + "2").c_str());
  Post(kBlank);
  Value(valueKind);
  ANAICD_Check(Tok() == valueKind, (k + "5").c_str());
  if (Pass1()) ANAICD_10P1(true);
  Expect(IcdKeys::AfterValue);
  Next();
}

}  // namespace

void ANAICD_Mod_TimDec() { CounterDeclaration(kTimeCounter, kValueTime, "Mod_TimDec", IcdKeys::TimeValue); }
void ANAICD_Mod_EveDec() { CounterDeclaration(kEventCounter, kValueCount, "Mod_EveDec", IcdKeys::CountValue); }

// One keyword declares one or more flags, each handed to pass 1 as it is read.
void ANAICD_Mod_FlgDec() {
  Expect(IcdKeys::Name);
  Next();
  ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_FlgDec.1");
  ANAICD_Check(Tok() == kBlank, "##ANAICD_Mod_FlgDec.2");
  Post(kBlank);
  Next();
  ANAICD_Check(!ANAICD_IsInRange(14, Tok()) && !ANAICD_IsInRange(19, Tok()), "##ANAICD_Mod_FlgDec.3");
  ANAICD_Check(ANAICD_IsInRange(13, Tok()), "##ANAICD_Mod_FlgDec.4");
  for (;;) {
    Post(Tok());
    if (Pass1()) ANAICD_19P1(Tok());
    Expect(IcdKeys::FlagNames);
    Next();
    // Any other token ends the list and is left to ANAICD_Mod_Decls, which accepts a line end
    // only. A blank or comma commits the line to another name, so a line end right after it is an
    // error.
    if (Tok() != kBlank && Tok() != kComma) return;
    Post(Tok());
    Next();
    ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_FlgDec.1");
    ANAICD_Check(!ANAICD_IsInRange(14, Tok()) && !ANAICD_IsInRange(19, Tok()), "##ANAICD_Mod_FlgDec.3");
    ANAICD_Check(ANAICD_IsInRange(13, Tok()), "##ANAICD_Mod_FlgDec.5");
  }
}

void ANAICD_Mod_AdrDec() {
  if (Pass1()) ANAICD_8P1(kAddress);
  Expect(IcdKeys::Breaks);
  Next();
  ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_AdrDec.8");
  ANAICD_Check(Tok() == kBlank, "##ANAICD_Mod_AdrDec.7");
  Post(kBlank);
  Next();
  ANAICD_Check(ANAICD_IsInRange(20, Tok()), "##ANAICD_Mod_AdrDec.1");
  Post(Tok());
  // The result tells whether the name continues an existing declaration. It decides the argument
  // for the first address below; further addresses on the line pass false.
  const int appended = Pass1() ? ANAICD_9P1(Tok()) : 0;
  // The addresses this declaration writes begin here.
  const std::size_t firstItem = Pass1() ? ANAICD_Pass1().decls.back().items.size() : 0;
  Expect(IcdKeys::Address);
  Next();
  ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_AdrDec.9");
  ANAICD_Check(Tok() == kBlank, "##ANAICD_Mod_AdrDec.6");
  Post(kBlank);
  Value(kValueAddress);
  ANAICD_Check(Tok() == kValueAddress, "##ANAICD_Mod_AdrDec.2");
  if (Pass1()) ANAICD_12P1(!appended);
  Expect(IcdKeys::MoreAddresses);
  Next();
  while (Tok() == kBlank || Tok() == kComma) {
    Post(Tok());
    Value(kValueAddress);
    ANAICD_Check(Tok() == kValueAddress, "##ANAICD_Mod_AdrDec.0");
    if (Pass1()) ANAICD_12P1(false);
    Expect(IcdKeys::MoreAddresses);
    Next();
  }
  // Options come last on the line; BreakpointOptions leaves the token behind them current, as this
  // procedure must.
  if (Tok() == kSlash) BreakpointOptions(firstItem);
}

// ---- Instructions and levels ---------------------------------------------------------------------------

void ANAICD_Mod_Instr() {
  do {
    Expect(IcdKeys::Instructions);
    SkipBlank();
    if (ANAICD_IsInRange(1, Tok())) ANAICD_Mod_Comlist();
    ANAICD_Check(AtEol(), "##ANAICD_Mod_Instr.1");
    Next();
    while (AtEol()) Next();
    SkipBlank();
  } while (ANAICD_IsInRange(1, Tok()));
}

void ANAICD_Mod_Label() {
  const int label = Tok();
  // Kept because the Next below moves the token to the colon, while the softkey entry has to begin
  // at the label.
  const char* labelStart = C().tokenStart;
  // START opens the first level or none.
  if (label == kStart && Pass1()) ANAICD_Check(ANAICD_Pass1().levelCount == 0, "##ANAICD_Mod_Label.1");
  // Pass 1 enters the label, whereas pass 2 just steps to the next level; both passes therefore
  // have to meet the labels in the same order.
  if (Pass1()) ANAICD_4P1(label);
  if (Pass2()) ANAICD_NextLevel2();
  Next();
  ANAICD_Check(Tok() == kColon, "##ANAICD_Mod_Label.2");
  // The label's entry spans the label and its colon (its softkey puts
  // both).
  ANAICD_PostToken(label == kStart ? kStart : kIcdLabel, labelStart);
  Expect(IcdKeys::AfterLabel);
  Next();
}

// Handles a line of commands with an optional IF condition at its end, which applies to the list
// as a whole.
void ANAICD_Mod_Comlist() {
  if (Pass2()) ANAICD_14P2();
  if (Editor()) ANAICD_BeginCommandList();
  ANAICD_Mod_Command();
  SkipBlank();
  for (;;) {
    if (Tok() == kComma) {
      Post(kComma);
      if (Editor()) ANAICD_AfterComma();
      Expect(IcdKeys::AfterCommand);
      Next();
      ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_Comlist.1");
      ANAICD_Mod_Command();
      SkipBlank();
    } else if (ANAICD_IsInRange(3, Tok())) {
      ANAICD_Mod_Command();
      SkipBlank();
    } else {
      break;
    }
  }
  // Without IF the list is finished, and the current token goes back to ANAICD_Mod_Instr, which
  // requires the line end.
  if (Tok() != kIf) return;
  Post(kIf);
  // Set before the next read, so the scanner already knows that a condition begins when it fetches
  // the tokens after IF.
  C().formula = true;
  if (Pass2()) ANAICD_13P2();
  Expect(IcdKeys::Condition);
  Next();
  ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_Comlist.2");
  ANAICD_Check(Tok() == kBlank, "##ANAICD_Mod_Comlist.3");
  // The condition begins behind the blank.
  Post(kIcdConditionPosition);
  Next();
  ANAICD_Mod_T0();
  SkipBlank();
}

void ANAICD_Mod_Command() {
  // The rest of the procedure works with the full keyword only, so "B" and "BUS" take the same
  // path and post the same softkey entry.
  const int keyword = CommandKeyword(Tok());
  switch (keyword) {
    case kBus: case kBreak: case kCounter: case kContinue: case kFlag: case kGoto: case kMark: case kOut:
    case kSample: case kTrigger:
      break;
    default: ANAICD_Error("##ANAICD_Mod_Command.1");
  }
  Post(keyword);
  // Comes before the operand handlers, because ANAICD_OutputBit and ANAICD_9P2 receive just the
  // operand and not the command it belongs to.
  if (Pass2()) ANAICD_SetCommand(keyword);
  // CONTINUE has no operand: refused at its own place.
  if (keyword == kContinue) ANAICD_CommandContinue();
  Expect(IcdKeys::AfterCommand);
  Next();
  // The token after the keyword is current now, which is where the handlers begin. CONTINUE was
  // dealt with above and falls to the default.
  switch (keyword) {
    case kTrigger: ANAICD_CommandTrigger(); break;
    case kOut: ANAICD_CommandOut(); break;
    case kMark: ANAICD_CommandMark(); break;
    case kBus: ANAICD_CommandBus(); break;
    case kBreak: ANAICD_CommandBreak(); break;
    case kSample: ANAICD_CommandSample(); break;
    case kGoto: ANAICD_CommandGoto(); break;
    case kFlag: ANAICD_CommandFlag(); break;
    case kCounter: ANAICD_CommandCounter(); break;
    default: break;
  }
}

// These three commands differ only in the message stem, the token set and the softkey table; a
// missing operand is an error for each of them.
void ANAICD_CommandTrigger() { RequiredOperand("CommandTrigger", 11, IcdKeys::TriggerOperands); }
void ANAICD_CommandOut() { RequiredOperand("CommandOut", 9, IcdKeys::OutOperands); }
void ANAICD_CommandMark() { RequiredOperand("CommandMark", 8, IcdKeys::MarkOperands); }

void ANAICD_CommandBus() {
  // A bare BUS means the same as BUS with operand A.
  const int operand = OptionalOperand("CommandBus", 5, IcdKeys::BusOperands, kA);
  if (Pass2()) ANAICD_OutputBit(operand);
}

void ANAICD_CommandBreak() {
  // A bare BREAK takes TRACE as its operand.
  const int operand = OptionalOperand("CommandBreak", 4, IcdKeys::BreakOperands, kTrace);
  if (Pass2()) ANAICD_OutputBit(operand);
}

void ANAICD_CommandSample() {
  // A bare SAMPLE takes ENABLE as its operand.
  const int operand = OptionalOperand("CommandSample", 10, IcdKeys::SampleOperands, kEnable);
  if (Pass2()) ANAICD_9P2(operand);
}

void ANAICD_CommandGoto() {
  ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_CommandGoto.1");
  ANAICD_Check(Tok() == kBlank, "##ANAICD_CommandGoto.2");
  Expect(IcdKeys::Labels);
  Post(kBlank);
  Next();
  ANAICD_Check(ANAICD_IsInRange(16, Tok()), "##ANAICD_CommandGoto.3");
  // START has a softkey entry of its own; the other labels share one.
  Post(Tok() == kStart ? kStart : kIcdLabel);
  if (Pass1()) ANAICD_13P1(Tok());
  if (Pass2()) ANAICD_7P2(Tok());
  Expect(IcdKeys::AfterCommand);
  Next();
}

namespace {

// The names after the operation of FLAG and COUNTER: BL Name {BL Name}.
// Keys: line ended, no blank, not a name.
void OperandNames(const char* lineEnded, const char* noBlank, const char* notName, void (*each)(int token)) {
  ANAICD_ErrorAtLineEnd(!AtEol(), lineEnded);
  ANAICD_Check(Tok() == kBlank, noBlank);
  Expect(IcdKeys::Name);
  Post(kBlank);
  Next();
  ANAICD_Check(ANAICD_IsInRange(13, Tok()), notName);
  for (;;) {
    Post(Tok());
    each(Tok());
    Expect(IcdKeys::AfterName);
    Next();
    if (Tok() != kBlank) return;
    // A further name, or the blank before what follows the command.
    if (Editor()) ANAICD_AfterNameBlank();
    Post(kBlank);
    Next();
    if (!ANAICD_IsInRange(13, Tok())) return;
  }
}

// The callbacks passed to OperandNames are plain function pointers and cannot capture, so the
// operation reaches them through this variable. It must be set before OperandNames is called.
int g_operation = 0;

}  // namespace

void ANAICD_CommandFlag() {
  ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_CommandFlag.1");
  ANAICD_Check(Tok() == kDot, "##ANAICD_CommandFlag.2");
  Expect(IcdKeys::FlagOperations);
  Post(kDot);
  // Up for one read only, the one that fetches the operation. An error raised in that read skips
  // the reset below, which is why the start of a run and of pass 2 clear the mode again.
  g_grammar.flagOperand = true;
  Next();
  g_grammar.flagOperand = false;
  ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_CommandFlag.3");
  ANAICD_Check(ANAICD_IsInRange(7, Tok()), "##ANAICD_CommandFlag.4");
  g_operation = Tok();
  Post(g_operation);
  Next();
  OperandNames("##ANAICD_CommandFlag.5", "##ANAICD_CommandFlag.6", "##ANAICD_CommandFlag.7", [](int token) {
    if (Pass1()) ANAICD_18P1(token);
    if (Pass2()) ANAICD_4P2(token, g_operation);
  });
}

void ANAICD_CommandCounter() {
  if (Tok() == kDot) {
    Expect(IcdKeys::CounterOperations);
    Post(kDot);
    Next();
    ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_CommandCounter.1");
    ANAICD_Check(ANAICD_IsInRange(6, Tok()), "##ANAICD_CommandCounter.2");
    g_operation = Tok();
    Post(g_operation);
    Next();
  } else {
    // Without a "." the names follow directly, so "COUNTER c1" increments c1.
    g_operation = kIncrement;
  }
  OperandNames("##ANAICD_CommandCounter.3", "##ANAICD_CommandCounter.4", "##ANAICD_CommandCounter.5", [](int token) {
    if (Pass1()) {
      ANAICD_5P1(token);
      // Restarting a counter needs an extra step in pass 1, for the full word and for its short
      // form R alike.
      if (g_operation == kRestart || g_operation == kR) ANAICD_11P1(token);
    }
    if (Pass2()) ANAICD_11P2(token, g_operation);
  });
}

void ANAICD_CommandContinue() {
  if (Pass2()) {
    // Refused among the global instructions. The test reads pass 2's own state, so it can be made
    // in that pass only.
    ANAICD_Check(!ANAICD_Pass2().global, "##ANAICD_CommandContinue.1");
    ANAICD_Continue2();
  }
}

// ---- Conditions -----------------------------------------------------------------------------------

namespace {

// One operator level: operands of the next level joined by the operator.
void OperatorLevel(void (*operand)(), int op, std::int32_t word) {
  operand();
  SkipBlank();
  while (Tok() == op) {
    Post(op);
    Expect(IcdKeys::Operand);
    Next();
    SkipBlank();
    operand();
    SkipBlank();
    PushOperator(word);
  }
}

}  // namespace

// Each level names the next tighter one as its operand, which fixes the precedence: OR binds
// weakest, then XOR, then AND, with NOT and parentheses in ANAICD_Mod_T3.
void ANAICD_Mod_T0() { OperatorLevel(&ANAICD_Mod_T1, kOr, kRpnOr); }
void ANAICD_Mod_T1() { OperatorLevel(&ANAICD_Mod_T2, kXor, kRpnXor); }
void ANAICD_Mod_T2() { OperatorLevel(&ANAICD_Mod_T3, kAnd, kRpnAnd); }

void ANAICD_Mod_T3() {
  const Nesting nesting;
  SkipBlank();
  const int t = Tok();
  if (t == kNot) {
    Post(t);
    Expect(IcdKeys::Operand);
    Next();
    // Calls itself and not T0, so NOT covers a single operand: "NOT a AND b" becomes a NOT b AND.
    // The inner call has already read the token after the operand, hence no Next here.
    ANAICD_Mod_T3();
    PushOperator(kRpnNot);
    return;
  }
  if (t == kOpen) {
    Post(t);
    Expect(IcdKeys::Operand);
    Next();
    // Parentheses restart at the weakest operator and leave no word of their own: "(a OR b) AND c"
    // becomes a b OR c AND, the order of the words alone holding the grouping.
    ANAICD_Mod_T0();
    ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_T3.1");
    ANAICD_Check(Tok() == kClose, "##ANAICD_Mod_T3.2");
    Post(kClose);
    Expect(IcdKeys::AfterOperand);
    Next();
    return;
  }
  if (ANAICD_IsInRange(20, t)) {
    // Names of set 20 may stand in the program text only, those of set 18 further down in macro
    // texts only. Either one in the wrong place is an internal error and not a user error.
    if (C().depth > 0) ANAICD_InternError("##ANAICD_Mod_T3.i0");
    if (Pass2()) ANAICD_12P2(t);
  } else if (ANAICD_IsInRange(13, t)) {
    if (Pass1()) ANAICD_3P1(t);
    if (Pass2()) ANAICD_12P2(t);
  } else if (ANAICD_IsInRange(14, t)) {
    Post(t);
    Macro(t);
    Expect(IcdKeys::AfterOperand);
    // Macro has put the scanner back behind the name, so this reads the token that follows it in
    // the enclosing text.
    Next();
    return;
  } else if (ANAICD_IsInRange(18, t)) {
    if (C().depth == 0) ANAICD_InternError("##ANAICD_Mod_T3.i1");
    if (Pass1()) ANAICD_21P1(t);
    if (Pass2()) ANAICD_12P2(t);
  } else {
    // A condition that breaks off at the line end gets a different message from one with a wrong
    // token in it.
    ANAICD_ErrorAtLineEnd(!AtEol(), "##ANAICD_Mod_T3.7");
    ANAICD_Error("##ANAICD_Mod_T3.8");
  }
  Post(t);
  Expect(IcdKeys::AfterOperand);
  Next();
}

// ---- Driver ----------------------------------------------------------------------------------------

namespace {

TriggerPasses IcdPasses() {
  TriggerPasses p;
  // An error raised in an earlier run can leave both values set, so each run starts by clearing
  // them.
  p.begin = [] {
    g_grammar.nesting = 0;
    g_grammar.flagOperand = false;
  };
  p.initPass1 = &ANAICD_InitPass1;
  p.initPass2 = [] {
    // The address breaks, after a good pass 1.
    ANAICD_ProgAddr();
    g_grammar.flagOperand = false;
    // Pass 2 is set up only after the address breaks have been programmed; keep these two calls in
    // this order.
    ANAICD_InitPass2();
  };
  p.program = &ANAICD_Mod_TrProg;
  p.backEnd = &ANAICD_RAM_Prog;
  p.prepareEditor = [] {
    g_grammar.nesting = 0;
    g_grammar.flagOperand = false;
    // The softkey pass needs the tables of pass 1 in their initial state, so they are set up
    // before the pass itself begins.
    ANAICD_InitPass1();
    ANAICD_BeginSoftkeyPass();
    TriggerCompiler& c = C();
    // A comment start: the "/" entry, then the comment; the "/" of options
    // is posted by the declaration that reads them.
    c.editorPost = [](int what) {
      if (what != 0) {
        ANAICD_Expect(IcdKeys::Slash);
        return;
      }
      // The scanner stands on the ";" or on the second "/" of "//".
      const TriggerCompiler& compiler = C();
      const char* at = compiler.p;
      // For "//" the position is moved back to the first slash, so the comment's entry covers both
      // characters; for ";" it stays where it is.
      if (*at == '/' && at > compiler.base && at[-1] == '/') --at;
      ANAICD_PostCharacter(at, IcdKeys::Comment);
    };
    c.editorEnd = [](TriggerCompiler& compiler, const char* at) {
      // Does nothing unless the compiler works on the command processor's own text and the
      // position lies inside it. An end reached within a macro's expansion, which is a separate
      // text, therefore offers no softkeys.
      if (!compiler.base || compiler.base != CBF_ParseText() || at < compiler.base || at > compiler.baseEnd) return;
      CBF_SetParseCursor(static_cast<std::size_t>(at - compiler.base));
      // Offers the table that the last Expect chose, which is why the procedures set it before
      // they read on.
      CBF_Push(ANAICD_SoftkeyTable(ANAICD_Expected()));
    };
  };
  return p;
}

}  // namespace

// The 1 carries no verdict: errors leave by raising, so callers run this through TRIG_RunTrapped
// and use the trap's result.
int ANAICD_Compile() {
  TRIG_Compile(C(), IcdPasses());
  return 1;
}

int ANAICD_EditorPass() {
  TRIG_EditorPass(C(), IcdPasses());
  return 1;
}

// Compiles a text without touching the analyzer's state or the program's file name here, and
// without falling back to the default program. The caller's quiet setting and execution mode come
// back afterwards.
bool ANAICD_TryCompileText(const std::string& text, bool quiet) {
  struct Run {
    // The trap sits inside the load callback, so a compile error returns through FILE_LoadText as
    // a result and the restoring lines below still run.
    static int Load(const char*) { return TRIG_RunTrapped(C(), [](void*) { ANAICD_Compile(); }, nullptr); }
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

// Refers to the last run of the shared compiler, so read it before compiling anything else.
// CompileProgram moves the cursor only for values above 0.
int ANAICD_ErrorLine() { return TRIG_ErrorLine(C()); }
int ANAICD_ErrorColumn() { return TRIG_ErrorColumn(C()); }
