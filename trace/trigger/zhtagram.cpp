// The grammar of the timing language, the driver that runs its passes, the
// module function tables and the entry points of the back-ends.  One
// procedure per rule; each is entered with its first token current and
// leaves with the first token after its construct.  Pass-1 routines run
// while pass 1 is set, pass-2 routines while pass 2 is set.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/diag.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emubreakcmd.h"
#include "trace/trigger/zhta.h"

namespace {

using namespace zhta;

// All mutable state of the grammar sits in this one object, so GrammarReset can replace it as a
// whole. The replacement also drops the copied module tables and clears hvRead, so the tables have
// to be read again before a selector declaration can resolve its line names.
struct GrammarState {
  TriggerCompiler compiler{ZHTA_Language()};
  ZhtaState state;
  ZhtaPass1 pass1;
  ZhtaPass2 pass2;
  // Copies of the tables handed in at reset. The pointers inside them still belong to the module
  // and must stay valid as long as the copy is used.
  ZhExternalFunctionTable zh{};
  HvExternalFunctionTable hv{};
  bool hvRead = false;
  // True from the start of a pass until the first label. CONTINUE relies on it, as it is refused
  // in the instructions before the first level.
  bool global = true;
  int labels = 0;
  int nesting = 0;
};
GrammarState g_grammar;
void GrammarReset() { g_grammar = GrammarState{}; }
KvnResetRegistration g_grammarReset(GrammarReset);

TriggerCompiler& C() { return g_grammar.compiler; }
ZhtaState& S() { return g_grammar.state; }
int Tok() { return g_grammar.compiler.token; }
bool Pass1() { return g_grammar.compiler.pass1; }
bool Pass2() { return g_grammar.compiler.pass2; }
bool Hv() { return g_grammar.state.integrator; }

void Next() { ZHTA_GetSymbol(); }
// In the editor's pass: the row of the word read (the editor's command line
// replaces the word and gives its help through it).
void Post(int token) { ZHTA_PostToken(token); }
void Post() { ZHTA_PostToken(Tok()); }
// Takes at most one blank token and does nothing when another token is current, so callers may use
// it wherever a blank is optional.
void SkipBlank() {
  if (Tok() != kBlank) return;
  Post();
  Next();
}
bool AtEol() { return Tok() == kEol; }
// What may follow, for the softkeys of the editor's pass.
void Expect(ZhtaKeys keys) { ZHTA_Expect(keys); }

// The spelling whose row is posted: ADDR is ADDRESS, EVENT EVCNT, TIME
// TICNT, EXTERN EXSYCNT, COUNT COUNTER, P PULSE and so on.
int Canonical(int token) {
  switch (token) {
    case kAddr: return kAddress;
    case kEvent: return kEventCounter;
    case kTime: return kTimeCounter;
    case kExtern: return kExternCounter;
    case kCount: return kCounter;
    case kP: return kPulse;
    case kE: return kEnable;
    case kI: return kIncrement;
    case kR: return kRestart;
    default: return token;
  }
}

// Builds the message key from rule and number: Key("Mod_T3", 4) gives "##ZHTA_Mod_T3.4". Changing
// a rule name or number therefore changes which message is looked up.
std::string Key(const char* rule, int n) { return std::string("##ZHTA_") + rule + "." + std::to_string(n); }
// Passes on the condition that must hold, as Require does. Callers run it before testing for the
// expected token, so a line that breaks off gets its own message instead of the one for a wrong
// token.
void LineEnd(const char* rule, int n) { ZHTA_ErrorAtLineEnd(!AtEol(), Key(rule, n).c_str()); }
void Require(bool condition, const char* rule, int n) { ZHTA_Check(condition, Key(rule, n).c_str()); }

// The mode word of the module's name lookups.
int LookupMode() { return 2 | (S().reprogram ? 1 : 0); }

bool IsInputKind(int token) { return ZHTA_IsInRange(Hv() ? 30 : 29, token); }

// Whether the text at p starts an input of a selector ("EXT." ...).
bool InputFollows(const char* p) {
  std::string word;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
  if (*p != '.' || word.empty()) return false;
  return IsInputKind(TRIG_KeywordNr(C(), word));
}

// A program name that may be declared here: no macro name, no keyword.
void DeclaredName(const char* rule, int macroKey, int nameKey) {
  Require(!ZHTA_IsInRange(14, Tok()) && !ZHTA_IsInRange(19, Tok()), rule, macroKey);
  Require(ZHTA_IsInRange(12, Tok()), rule, nameKey);
  if (Pass1()) ZHTA_9P1(Tok());
  Post();
  Next();
}

// The keyword and the blank before the name.
void KeywordBlank(const char* rule, int lineKey, int blankKey, ZhtaKeys next = ZhtaKeys::Name) {
  Post(Canonical(Tok()));
  Next();
  LineEnd(rule, lineKey);
  Require(Tok() == kBlank, rule, blankKey);
  Expect(next);
  Post();
  Next();
}

}  // namespace

TriggerCompiler& ZHTA_Compiler() { return g_grammar.compiler; }
ZhtaState& ZHTA_State() { return g_grammar.state; }
ZhtaPass1& ZHTA_Pass1() { return g_grammar.pass1; }
ZhtaPass2& ZHTA_Pass2() { return g_grammar.pass2; }
// Each target has its own record, index 1 for the integrator and 0 otherwise. Compiling for one
// target thus leaves the other's record alone, provided the integrator flag is set correctly for
// the whole compile.
ZhtaProgramRecord& ZHTA_Record() { return g_grammar.state.record[g_grammar.state.integrator ? 1 : 0]; }
bool ZHTA_HvTableRead() { return g_grammar.hvRead; }
const HvExternalFunctionTable& ZHTA_HvTable() { return g_grammar.hv; }
const ZhExternalFunctionTable& ZHTA_ZhTable() { return g_grammar.zh; }

// ---- The skeleton's routines on the ZHTA state ---------------------------------------------------

void ZHTA_GetSymbol() { TRIG_GetSymbol(C()); }
// Set numbers count from 1, so 0 and anything above the number of sets is an internal error rather
// than a read outside the table.
bool ZHTA_IsInRange(unsigned set, int token) {
  if (set == 0 || set > C().lang->sets.size()) ZHTA_InternError("##ZHTA_IsInRange.i0");
  return TRIG_IsInRange(C(), set, token);
}
void ZHTA_ReadValue(int kind, int width) { TRIG_ReadValue(C(), kind, width, &ZHTA_IsDeclType); }
void ZHTA_Warning(const char* key) { TRIG_Warning(C(), key); }
void ZHTA_Error(const char* key) { TRIG_Error(C(), key); }
void ZHTA_ErrorAtLineEnd(bool condition, const char* key) { TRIG_ErrorAtLineEnd(C(), condition, key); }
void ZHTA_Check(bool condition, const char* key) { TRIG_Check(C(), condition, key); }
void ZHTA_SetMessageArg(int slot, std::string_view text) { TRIG_SetMessageArg(C(), slot, text); }
void ZHTA_InternError(const char* key) { TRIG_InternError(C(), key); }
void ZHTA_InternCheck(bool condition, const char* key) { TRIG_InternCheck(C(), condition, key); }

// Folds the spellings of a level into one token each, for example 0 and LOW into kXL, 1 and HIGH
// into kXH. Tokens not listed come back unchanged, so applying it twice does no harm.
int ZHTA_NormaliseLevel(int keyword) {
  switch (keyword) {
    case k0:
    case kLow: return kXL;
    case k1:
    case kHigh: return kXH;
    case kFalling: return kHL;
    case kRising: return kLH;
    case kX: return kXX;
    default: return keyword;
  }
}

// START is answered first, then the program's own names, then the keywords. An unknown token gives
// an empty string, not an error.
std::string ZHTA_TokenName(int token) {
  if (token == kStart) return "START";
  const TriggerNameEntry* e = TRIG_NameEntry(C(), token);
  if (e) return e->name;
  const char* k = ZHTA_KeywordName(token);
  return k ? k : "";
}

// The callback through which ZHTA_ReadValue decides whether a parsed value suits the wanted kind.
// It returns the kind on a match and 0 when the type does not fit, while a fitting type with a
// value out of range raises an error. With parserMode 1 only the types are judged, as the range
// checks below are skipped.
int ZHTA_IsDeclType(int parserMode, int kind, int width) {
  const ParserResult& r = PAR_Result();
  if (kind < kValueAddress || kind > kValueAddressList || kind == 6) ZHTA_InternError("##ZHTA_IsDeclType.i0");
  // In mode 1 the set of possible types is used when there is one, otherwise the type itself.
  const std::uint32_t t = parserMode == 1 ? (r.f_types ? r.f_types : r.type) : r.type;
  if (t & kParError) return 0;
  // A shift by 64 or more would be undefined, hence the separate case. Width 8 gives 0xFF, width
  // 45 gives 45 one bits.
  const std::uint64_t widthMax = width >= 64 ? ~0ull : (1ull << width) - 1;
  switch (kind) {
    case kValueAddress:
      // The text flag rules a value out even if one of the accepted type bits is set as well.
      return (t & (kParIntKinds | kParRange | kParAddress | kParAddressRange)) && !(t & kParAscii) ? kind : 0;
    case kValueEvent:
    case kValueExtern: {
      if (!(t & (kParBinary | kParHex | kParInteger | kParRange))) return 0;
      if (parserMode == 1) return kind;
      // The comparison is for equality: only a plain range has elements to look at, anything else
      // accepted here is read as a single number through I(). A range needs exactly two elements,
      // each within the width.
      if (t == kParRange) {
        if (r.Count() != 2) ZHTA_Error("##ZHTA_IsDeclType.4");
        if (r.Elem(0) > widthMax || r.Elem(1) > widthMax) ZHTA_Error("##ZHTA_IsDeclType.2");
        return kind;
      }
      if (r.I() > widthMax) ZHTA_Error("##ZHTA_IsDeclType.2");
      return kind;
    }
    case kValueData: {
      if (!(t & (kParIntKinds | kParBitmask | kParRange))) return 0;
      if (parserMode == 1) return kind;
      if (t == kParBitmask) {
        // A bitmask carries two words, and a bit beyond the width in either one is refused. For
        // width 8 the words 0x00 and 0x100 combine to 0x100, which leaves a bit outside 0xFF and
        // raises the error.
        if ((r.Word2(0) | r.Word2(1)) & ~widthMax) ZHTA_Error("##ZHTA_IsDeclType.7");
      } else if (t == kParRange) {
        for (int k = 0; k < r.Count(); ++k)
          if (r.Elem(k) & ~widthMax) ZHTA_Error("##ZHTA_IsDeclType.7");
      } else if (r.I() & ~widthMax) {
        ZHTA_Error("##ZHTA_IsDeclType.7");
      }
      return kind;
    }
    case kValueTime: {
      if (!(t & (kParTime | kParTimeRange))) return 0;
      if (parserMode == 1) return kind;
      // The width chooses the limit here instead of giving a bit count; CounterDeclaration passes
      // 44 or 45 for this purpose.
      const std::uint64_t maximum = width >= 45 ? 0x65FFFFFFFFFCDull : 0xFFFFFFFFFFF00ull;
      const std::uint64_t first = t == kParTime ? r.I() : r.Word2(0);
      // A single time is treated as a range whose ends are equal, so one comparison serves both
      // forms. A time of zero, or a range starting at zero, is refused.
      const std::uint64_t last = t == kParTime ? first : r.Word2(1);
      if (first > maximum || last > maximum) ZHTA_Error("##ZHTA_IsDeclType.2");
      if (first == 0) ZHTA_Error("##ZHTA_IsDeclType.3");
      return kind;
    }
    case kValueAddressList: {
      if (!(t & (kParIntKinds | kParRange | kParAddress | kParAddressRange)) || (t & kParAscii)) return 0;
      if (parserMode == 1) return kind;
      if (t == kParRange || t == kParAddressRange) {
        // Plain ranges and address ranges keep their ends in different places, so both are brought
        // to a first and a last offset. Each must fit in 32 bits: 0xFFFFFFFF passes, 0x100000000
        // does not.
        const std::uint64_t a = t == kParRange ? r.Elem(0) : r.AdrElem(0).offset;
        const std::uint64_t b = t == kParRange ? r.Elem(r.Count() - 1) : r.AdrElem(1).offset;
        if (a > 0xFFFFFFFFull || b > 0xFFFFFFFFull) ZHTA_Error("##ZHTA_IsDeclType.8");
      } else {
        const std::uint64_t a = t == kParAddress ? r.Adr().offset : r.I();
        if (a > 0xFFFFFFFFull) ZHTA_Error("##ZHTA_IsDeclType.8");
      }
      return kind;
    }
    default: return 0;
  }
}

// ---- Program ------------------------------------------------------------------------------------

void ZHTA_Mod_TrProg() {
  g_grammar.global = true;
  Expect(ZhtaKeys::Top);
  g_grammar.labels = 0;
  while (AtEol()) Next();
  SkipBlank();
  if (ZHTA_IsInRange(11, Tok())) ZHTA_Mod_Decls();
  SkipBlank();
  if (C().editor) {
    // The text being typed: instructions and levels in any order.
    ZHTA_Mod_LocalsZ();
  } else {
    if (ZHTA_IsInRange(1, Tok())) ZHTA_Mod_Instr();
    while (ZHTA_IsInRange(16, Tok())) {
      ZHTA_Mod_Label();
      SkipBlank();
      ZHTA_Mod_Instr();
    }
  }
  while (AtEol()) Next();
  // These checks sort out what stopped the loop: a declaration after the instructions and a macro
  // name get messages of their own, everything else before the end of the text falls to the last
  // check.
  ZHTA_Check(!ZHTA_IsInRange(11, Tok()), "##ZHTA_Mod_TrProg.1");
  ZHTA_Check(!ZHTA_IsInRange(14, Tok()), "##ZHTA_Mod_TrProg.2");
  ZHTA_Check(Tok() == kEnd, "##ZHTA_Mod_TrProg.4");
  if (Pass1()) ZHTA_2P1();
  if (Pass2()) ZHTA_EndPass2();
}

// Returns at the first token that starts neither a command nor a label, and leaves the final
// checks to ZHTA_Mod_TrProg. A program name directly behind a label is reported here, before Instr
// would complain about a missing line end.
void ZHTA_Mod_LocalsZ() {
  for (;;) {
    if (ZHTA_IsInRange(1, Tok())) {
      ZHTA_Mod_Instr();
    } else if (ZHTA_IsInRange(16, Tok())) {
      ZHTA_Mod_Label();
      SkipBlank();
      ZHTA_Check(!ZHTA_IsInRange(12, Tok()), "##ZHTA_Mod_LocalsZ.1");
      ZHTA_Mod_Instr();
    } else {
      return;
    }
  }
}

// ---- Declarations --------------------------------------------------------------------------------

void ZHTA_Mod_Decls() {
  do {
    switch (Tok()) {
      case kAddr:
      case kAddress:
        // Address declarations are for the integrator only, and only if its table has a comparator
        // function; see missingComparators in the table check.
        ZHTA_Check(Hv(), "##ZHTA_Mod_Decls.3");
        ZHTA_Check(!S().missingComparators, "##ZHTA_Mod_Decls.6");
        ZHTA_Mod_AdrDec();
        break;
      case kSelectorRange:
        ZHTA_Check(Hv(), "##ZHTA_Mod_Decls.4");
        if (Pass2()) ZHTA_Check(g_grammar.hv.presenceMask == 1, "##ZHTA_Mod_Decls.5");
        ZHTA_Mod_SelRangeDec();
        break;
      case kTime:
      case kTimeCounter: ZHTA_Mod_TimDec(); break;
      case kExtern:
      case kExternCounter: ZHTA_Mod_ExtDec(); break;
      case kEvent:
      case kEventCounter: ZHTA_Mod_EveDec(); break;
      case kFlags: ZHTA_Mod_FlgDec(); break;
      case kSelector: ZHTA_Mod_SelDec(); break;
      default: ZHTA_InternError("##ZHTA_Mod_Decls.i0");
    }
    SkipBlank();
    ZHTA_Check(AtEol(), "##ZHTA_Mod_Decls.2");
    Expect(ZhtaKeys::Top);
    Next();
    // Empty lines and leading blanks are both passed over, so an indented declaration on a later
    // line still continues the section.
    while (AtEol() || Tok() == kBlank) {
      if (Tok() == kBlank) Post();
      Next();
    }
  } while (ZHTA_IsInRange(11, Tok()));
}

namespace {

// Shared by the three counter kinds, which differ in the kind stored, the message keys and the
// value type. The value is optional: without a blank after the name the counter is stored as
// having none, while a blank commits the line to a value.
void CounterDeclaration(int kind, const char* rule, int valueKind) {
  if (Pass1()) ZHTA_8P1(kind);
  KeywordBlank(rule, 1, 2);
  DeclaredName(rule, 3, 4);
  if (Tok() == kBlank) {
    Expect(ZhtaKeys::Value);
    Post();
    int width = 45;
    // Only a time counter outside the integrator, with setting 1 at zero, gets width 44 and with
    // it the other time limit in ZHTA_IsDeclType. The settings are read by ZHTA_ReadSettings at
    // the start of pass 1.
    if (kind == kTimeCounter && !Hv() && !ZHTA_Pass1().settings[1]) width = 44;
    ZHTA_ReadValue(valueKind, width);
    Require(Tok() == valueKind, rule, 5);
    Post();
    if (Pass1()) ZHTA_StoreCounterValue(true);
    Next();
  } else if (Pass1()) {
    ZHTA_StoreCounterValue(false);
  }
}

}  // namespace

void ZHTA_Mod_TimDec() { CounterDeclaration(kTimeCounter, "Mod_TimDec", kValueTime); }
void ZHTA_Mod_ExtDec() { CounterDeclaration(kExternCounter, "Mod_ExtDec", kValueExtern); }
void ZHTA_Mod_EveDec() { CounterDeclaration(kEventCounter, "Mod_EveDec", kValueEvent); }

void ZHTA_Mod_SelRangeDec() {
  // Selector ranges and addresses exclude each other; ZHTA_Mod_AdrDec makes the opposite check.
  // The step between the passes programs either one or the other, so a program holding both could
  // not be served.
  if (Pass1()) ZHTA_Check(!ZHTA_Pass1().hasAddress, "##ZHTA_Mod_SelRangeDec.0");
  if (Pass1()) ZHTA_8P1(kSelectorRange);
  KeywordBlank("Mod_SelRangeDec", 1, 2);
  DeclaredName("Mod_SelRangeDec", 3, 4);
  LineEnd("Mod_SelRangeDec", 5);
  Require(Tok() == kBlank, "Mod_SelRangeDec", 6);
  Expect(ZhtaKeys::Address);
  Post();
  ZHTA_ReadValue(kValueAddressList, 32);
  Require(Tok() == kValueAddressList, "Mod_SelRangeDec", 7);
  Post();
  if (Pass1()) ZHTA_15P1();
  Next();
  // Further ranges may follow after a blank or a comma. Pass 1 takes each one over before the next
  // ReadValue call reads a new value.
  while (Tok() == kBlank || Tok() == kComma) {
    Post();
    ZHTA_ReadValue(kValueAddressList, 32);
    Require(Tok() == kValueAddressList, "Mod_SelRangeDec", 8);
    Post();
    if (Pass1()) ZHTA_15P1();
    Next();
  }
}

namespace {

// The options after "/": read by the breakpoint-option parser at the slash.
void BreakpointOptions() {
  TriggerCompiler& c = C();
  const char* slash = c.p;
  // The "/" and the options that may follow it.
  ZHTA_PostCharacter(slash, ZhtaKeys::Address);
  CBF_SetParseCursor(static_cast<std::size_t>(slash - c.base));
  std::uint32_t start = 0, end = 0;
  ZhtaPass1& p1 = ZHTA_Pass1();
  // The parser is given the last address of the declaration just read as its range. If no address
  // has been stored, it gets 0 and 0.
  if (!p1.decls.empty() && !p1.decls.back().addresses.empty()) {
    start = static_cast<std::uint32_t>(p1.decls.back().addresses.back().start);
    end = static_cast<std::uint32_t>(p1.decls.back().addresses.back().end);
  }
  EMU_ParseBreakpointOptions(start, end, c.editor ? (kBpParseSet | kBpParseTrigger)
                                                  : (kBpParseSet | kBpParseTrigger | kBpParseVariable));
  const std::size_t length = static_cast<std::size_t>(c.baseEnd - c.base);
  // Keeps the returned position inside the text and at least one character past the slash, so
  // scanning always moves on. With the slash at offset 40 and a length of 60, a cursor of 75
  // becomes 60 and a cursor of 40 becomes 41.
  const char* at =
      c.base + std::max(std::min(CBF_ParseCursor(), length), static_cast<std::size_t>(slash - c.base) + 1);
  // The options may not swallow the end of their line: if a newline lies before the new position,
  // scanning resumes at it and ZHTA_Mod_Decls still finds its line end.
  const char* lineEnd = std::find(slash, at, '\n');
  c.p = lineEnd < at ? lineEnd : at;
  c.tokenEnd = c.p;
  // Both passes parse the options, since both must get past them, but only pass 1 keeps the
  // result. It is copied at once from the parser's shared state into the declaration.
  if (Pass1() && !p1.decls.empty()) {
    ZhtaDeclaration& d = p1.decls.back();
    d.options = EMU_BreakpointOptionState();
    d.optionTypes = d.options.types;
    d.optionWord = d.options.options;
  }
  // Cleared before Next so that the token behind the options is read in the normal mode.
  S().addressDecl = false;
  Next();
}

}  // namespace

// Takes one name from set 13, not a free program name, then one or more addresses and optional "/"
// options. The addressDecl flag stays set while names, values and separators are read, and is
// cleared on both ways out.
void ZHTA_Mod_AdrDec() {
  if (Pass1()) ZHTA_Check(!ZHTA_Pass1().hasSelectorRange, "##ZHTA_Mod_AdrDec.0");
  if (Pass1()) ZHTA_8P1(kAddress);
  S().addressDecl = true;
  KeywordBlank("Mod_AdrDec", 1, 2, ZhtaKeys::Breaks);
  Require(ZHTA_IsInRange(13, Tok()), "Mod_AdrDec", 3);
  if (Pass1()) ZHTA_9P1(Tok());
  Post();
  Next();
  LineEnd("Mod_AdrDec", 4);
  Require(Tok() == kBlank, "Mod_AdrDec", 5);
  Expect(ZhtaKeys::Address);
  Post();
  ZHTA_ReadValue(kValueAddress, 32);
  Require(Tok() == kValueAddress, "Mod_AdrDec", 6);
  Post();
  if (Pass1()) ZHTA_15P1();
  Next();
  while (Tok() == kBlank || Tok() == kComma) {
    Post();
    ZHTA_ReadValue(kValueAddress, 32);
    Require(Tok() == kValueAddress, "Mod_AdrDec", 7);
    Post();
    if (Pass1()) ZHTA_15P1();
    Next();
  }
  // The options are recognised by a kMinus token with the "/" still standing at the input pointer;
  // a kMinus followed by anything else is left for the caller to reject.
  if (Tok() == kMinus && *C().p == '/') BreakpointOptions();
  S().addressDecl = false;
}

void ZHTA_Mod_FlgDec() {
  if (Pass1()) ZHTA_8P1(kFlags);
  KeywordBlank("Mod_FlgDec", 1, 2);
  DeclaredName("Mod_FlgDec", 3, 4);
  // After a blank or comma another name is required, so a separator at the end of the list is an
  // error. Each name passes the same tests as the first and is entered in pass 1.
  while (Tok() == kBlank || Tok() == kComma) {
    Post();
    Next();
    Require(!ZHTA_IsInRange(14, Tok()) && !ZHTA_IsInRange(19, Tok()), "Mod_FlgDec", 3);
    Require(ZHTA_IsInRange(12, Tok()), "Mod_FlgDec", 5);
    if (Pass1()) ZHTA_9P1(Tok());
    Post();
    Next();
  }
}

namespace {

// A module function the compiler needs: an internal error when the table
// has none.
template <typename Fn>
Fn Need(Fn fn, const char* key) {
  if (!fn) ZHTA_InternError(key);
  return fn;
}

// One input of a selector: kind "." line name, then its level or values.
void SelectorInput() {
  const char* rule = "Mod_SelDec";
  TriggerCompiler& c = C();
  const int kind = Tok();
  Require(IsInputKind(kind), rule, Hv() ? 14 : 7);
  Post();
  Next();
  LineEnd(rule, 8);
  Require(Tok() == kDot, rule, 9);
  Expect(ZhtaKeys::Lines);
  // The line name is the module's: parsed at the input pointer.
  const char* nameStart = c.p;
  // The scanner is bypassed for the line name, so the token start is set by hand to where the name
  // begins.
  c.tokenStart = nameStart;
  ZhtaSelectorInput input;
  const char* cursor = nameStart;
  const int mode = LookupMode();
  int width = 1;
  const ZhExternalFunctionTable& zh = g_grammar.zh;
  const HvExternalFunctionTable& hv = g_grammar.hv;
  // While the text is typed, a name still to come (or not yet whole at the
  // end of the text) ends the preview.
  if (c.editor && *nameStart == '\0') TRIG_EditorEnd(c, nameStart);
  // With no white space left in the text, the name may still be growing. It is tried on a separate
  // pointer, and the preview ends if the module does not know it or if it reaches the end of the
  // text, since more characters could change it.
  if (c.editor && std::strpbrk(nameStart, " \t\n") == nullptr) {
    const char* trial = nameStart;
    bool known = false;
    switch (kind) {
      case kExt: case kX: known = zh.parseExternalLine && zh.parseExternalLine(&trial, mode) >= 0; break;
      case kS: case kSoc: known = zh.parseSocLine && zh.parseSocLine(&trial, mode) >= 0; break;
      case kW: case kWord: {
        const ZhtaParseWord word = Hv() ? hv.parseWord : zh.parseWord;
        known = word && word(&trial, mode) != nullptr;
        break;
      }
      case kI: case kIntegrator: known = hv.parseChannel && hv.parseChannel(&trial, mode) != -1; break;
      default: known = true; break;
    }
    if (!known || *trial == '\0') TRIG_EditorEnd(c, nameStart);
  }
  ZHTA_Check(*nameStart != '\n' && *nameStart != '\0', "##ZHTA_Mod_SelDec.10");
  // The module's parsers report failure differently: negative for external and SoC lines, 0 for
  // groups, a null pointer for words and -1 for channels. Each case has to test for its own value.
  // All of them move the cursor past the name.
  switch (kind) {
    case kExt:
    case kX:
      input.kind = kExt;
      input.line = Need(zh.parseExternalLine, "##ZHTA_Mod_SelDec.i1")(&cursor, mode);
      // External lines must lie in 0 to 63.
      ZHTA_Check(input.line >= 0 && input.line < 64, "##ZHTA_Mod_SelDec.11");
      break;
    case kG:
    case kGroup:
      input.kind = kGroup;
      input.line = Hv() ? Need(hv.parseGroup, "##ZHTA_Mod_SelDec.i1")(&cursor, mode) : Need(zh.parseGroup, "##ZHTA_Mod_SelDec.i1")(&cursor, mode);
      ZHTA_Check(input.line != 0, "##ZHTA_Mod_SelDec.11");
      ZHTA_Warning(Hv() ? "!!GROUP currently not really supported" : "!!GROUP is not supported");
      width = 8;
      break;
    case kS:
    case kSoc: {
      input.kind = kSoc;
      input.line = Need(zh.parseSocLine, "##ZHTA_Mod_SelDec.i1")(&cursor, mode);
      ZHTA_Check(input.line >= 0, "##ZHTA_Mod_SelDec.11");
      const std::uint8_t* soc = zh.socTable;
      ZHTA_Check(soc && soc[4 * input.line + 2] != 0xFF, "##ZHTA_Mod_SelDec.12");
      break;
    }
    case kW:
    case kWord: {
      input.kind = kWord;
      const std::int32_t* bits = Hv() ? Need(hv.parseWord, "##ZHTA_Mod_SelDec.i1")(&cursor, mode) : Need(zh.parseWord, "##ZHTA_Mod_SelDec.i1")(&cursor, mode);
      ZHTA_Check(bits != nullptr, "##ZHTA_Mod_SelDec.11");
      // The bit list ends with -1. The loop may copy a 65th entry, which is what lets the next
      // check tell an overlong list from one of exactly 64 bits.
      for (const std::int32_t* b = bits; *b != -1 && input.bits.size() <= 64; ++b) input.bits.push_back(*b);
      ZHTA_Check(!input.bits.empty() && input.bits.size() <= 64, "##ZHTA_Mod_SelDec.13");
      // The values that follow may use as many bits as the word has lines, so a word of 12 bits
      // accepts values up to 0xFFF.
      width = static_cast<int>(input.bits.size());
      break;
    }
    case kI:
    case kIntegrator:
      input.kind = kIntegrator;
      input.line = Need(hv.parseChannel, "##ZHTA_Mod_SelDec.i1")(&cursor, mode);
      ZHTA_Check(input.line != -1, "##ZHTA_Mod_SelDec.11");
      break;
    default: ZHTA_InternError("##ZHTA_Mod_SelDec.i0");
  }
  input.name.assign(nameStart, cursor);
  ZHTA_PostLine(nameStart, cursor);
  c.p = cursor;
  // The input is entered before its level or values are read, because the later pass-1 steps add
  // to the last input of the last declaration.
  if (Pass1()) ZHTA_25P1(input);
  Next();
  if (input.kind == kIntegrator) {
    if ((DIAG_OptionWord() & 8) && !c.quiet) {
      char text[64];
      std::snprintf(text, sizeof text, "bitnummer logisch     : %X", ZHTA_HV_ChannelToBit(input.line));
      WIN_Info(text);
      std::snprintf(text, sizeof text, "bitnummer physikalisch: %X", static_cast<unsigned>(input.line));
      WIN_Info(text);
    }
    LineEnd(rule, 15);
    Require(Tok() == kDot, rule, 16);
    // The qualifier and formula flags apply to the reading of this one token and are cleared
    // straight after it, so the text behind the level is scanned normally.
    S().qualifier = true;
    c.formula = true;  // the level is a keyword
    Expect(ZhtaKeys::Qualifier);
    Next();
    c.formula = false;
    S().qualifier = false;
    LineEnd(rule, 17);
    Require(ZHTA_IsInRange(21, Tok()), rule, 18);
    Post();
    if (Pass1()) ZHTA_Pass1().decls.back().inputs.back().level = ZHTA_NormaliseLevel(Tok());
    Next();
    return;
  }
  // One or more values, separated by blanks.
  Require(Tok() == kBlank, rule, 6);
  Expect(ZhtaKeys::Value);
  Post();
  ZHTA_ReadValue(kValueData, width);
  Require(Tok() == kValueData, rule, 6);
  Post();
  if (Pass1()) ZHTA_11P1();
  Next();
  // A blank can precede another value or the next input. The lookahead decides, and for an input
  // such as "EXT." the blank stays current for ZHTA_Mod_SelDec to take.
  while (Tok() == kBlank && !InputFollows(c.p)) {
    Post();
    ZHTA_ReadValue(kValueData, width);
    Require(Tok() == kValueData, rule, 6);
    Post();
    if (Pass1()) ZHTA_11P1();
    Next();
  }
}

}  // namespace

// The module's name lookup has to be prepared before the first SelectorInput call, as that calls
// the module's parsers. This happens in both passes, because both resolve the names again.
void ZHTA_Mod_SelDec() {
  if (Pass1()) ZHTA_8P1(kSelector);
  // The module resolves the line names of the declaration.
  if (Hv())
    Need(g_grammar.hv.prepareNameLookup, "##ZHTA_Mod_SelDec.i1")();
  else
    Need(g_grammar.zh.prepareSelectorLookup, "##ZHTA_Mod_SelDec.i1")();
  KeywordBlank("Mod_SelDec", 1, 2);
  DeclaredName("Mod_SelDec", 3, 4);
  LineEnd("Mod_SelDec", 5);
  Require(Tok() == kBlank, "Mod_SelDec", 2);
  Expect(ZhtaKeys::InputKinds);
  Post();
  Next();
  SelectorInput();
  // Goes on as long as inputs follow. The blank is taken only when an input stands behind it;
  // otherwise it is left for ZHTA_Mod_Decls, which allows one before the line end.
  for (;;) {
    if (Tok() == kBlank && InputFollows(C().p)) {
      Expect(ZhtaKeys::InputKinds);
      Post();
      Next();
    }
    if (!IsInputKind(Tok())) break;
    SelectorInput();
  }
}

// ---- Instructions and levels ------------------------------------------------------------------------

void ZHTA_Mod_Instr() {
  do {
    SkipBlank();
    if (ZHTA_IsInRange(1, Tok())) ZHTA_Mod_Comlist();
    ZHTA_Check(AtEol(), "##ZHTA_Mod_Instr.1");
    Expect(ZhtaKeys::Top);
    Next();
    while (AtEol()) Next();
    SkipBlank();
  } while (ZHTA_IsInRange(1, Tok()));
}

void ZHTA_Mod_Label() {
  // START is accepted only as the first label. When it comes second, labels is already 1 and the
  // check fails.
  ZHTA_Check(!(Tok() == kStart && g_grammar.labels > 0), "##ZHTA_Mod_Label.2");
  if (Pass1()) ZHTA_4P1(Tok());
  if (Pass2()) ZHTA_NextLevel();
  ++g_grammar.labels;
  g_grammar.global = false;
  Post();
  Next();
  ZHTA_Check(Tok() == kColon, "##ZHTA_Mod_Label.1");
  // The label ends with its colon.
  Post(kZhtaLabelPosition);
  // Only for the text being typed itself; inside a macro expansion the depth is above 0 and the
  // mark is not set.
  if (C().editor && C().depth == 0) CBF_MarkArgEnd();
  Expect(ZhtaKeys::Commands);
  Next();
}

// Commands may be joined by commas or simply follow each other after a blank; only the comma makes
// a further command compulsory. A closing IF applies to the whole list, which is why pass 2 opens
// the list with ZHTA_14P2 before the first command.
void ZHTA_Mod_Comlist() {
  if (Pass2()) ZHTA_14P2();
  ZHTA_Mod_Command();
  SkipBlank();
  for (;;) {
    if (Tok() == kComma) {
      Post();
      Expect(ZhtaKeys::Commands);
      Next();
      ZHTA_ErrorAtLineEnd(!AtEol(), "##ZHTA_Mod_Comlist.1");
      ZHTA_Mod_Command();
      SkipBlank();
    } else if (ZHTA_IsInRange(3, Tok())) {
      ZHTA_Mod_Command();
      SkipBlank();
    } else {
      break;
    }
  }
  if (Tok() == kIf) {
    // Set before the tokens after IF are read, so that the condition is scanned as a formula from
    // its first word.
    C().formula = true;
    if (Pass2()) ZHTA_13P2();
    Post();
    Expect(ZhtaKeys::Condition);
    Next();
    ZHTA_ErrorAtLineEnd(!AtEol(), "##ZHTA_Mod_Comlist.2");
    ZHTA_Check(Tok() == kBlank, "##ZHTA_Mod_Comlist.3");
    // The condition begins behind the blank.
    Post(kZhtaConditionPosition);
    Next();
    // Each condition starts from zero, so a count left by a condition that ended in an error
    // cannot carry over.
    g_grammar.nesting = 0;
    ZHTA_Mod_T1();
    SkipBlank();
  }
}

namespace {

// "." and a required operation of the set.
int RequiredOperation(const char* rule, unsigned set, ZhtaKeys keys) {
  Next();
  LineEnd(rule, 1);
  Require(Tok() == kDot, rule, 2);
  Expect(keys);
  Next();
  LineEnd(rule, 3);
  Require(ZHTA_IsInRange(set, Tok()), rule, 4);
  const int op = Tok();
  Post(Canonical(op));
  Expect(ZhtaKeys::AfterCommand);
  Next();
  return op;
}

// An optional "." and operation; line-end key and set key.
int OptionalOperation(const char* rule, unsigned set, int lineKey, int setKey, int fallback, ZhtaKeys keys) {
  Expect(ZhtaKeys::AfterCommand);
  Next();
  if (Tok() != kDot) return fallback;
  Expect(keys);
  Next();
  LineEnd(rule, lineKey);
  Require(ZHTA_IsInRange(set, Tok()), rule, setKey);
  const int op = Tok();
  Post(Canonical(op));
  Expect(ZhtaKeys::AfterCommand);
  Next();
  return op;
}

void CommandTrigger() {
  const int op = RequiredOperation("CommandTrigger", 10, ZhtaKeys::Trigger);
  if (Pass2()) ZHTA_SetOutput(kTrigger, op);
}
void CommandSample() {
  const int op = OptionalOperation("CommandSample", 9, 1, 2, kEnable, ZhtaKeys::Sample);
  if (Pass2()) ZHTA_SetOutput(kSample, op);
}
void CommandOut() {
  const int op = RequiredOperation("CommandOut", 8, ZhtaKeys::Out);
  if (Pass2()) ZHTA_SetOutput(kOut, op);
}
void CommandBus() {
  const int op = OptionalOperation("CommandBus", 5, 3, 4, kA, ZhtaKeys::Bus);
  if (Pass2()) ZHTA_SetOutput(kBus, op);
}
void CommandBreak() {
  const int op = OptionalOperation("CommandBreak", 4, 1, 2, kTrace, ZhtaKeys::Break);
  if (Pass2()) ZHTA_SetOutput(kBreak, op);
}

void CommandGoto() {
  Next();
  ZHTA_ErrorAtLineEnd(!AtEol(), "##ZHTA_CommandGoto.1");
  ZHTA_Check(Tok() == kBlank, "##ZHTA_CommandGoto.2");
  Expect(ZhtaKeys::Labels);
  Post();
  Next();
  ZHTA_Check(ZHTA_IsInRange(16, Tok()), "##ZHTA_CommandGoto.3");
  if (Pass1()) ZHTA_13P1(Tok());
  if (Pass2()) ZHTA_7P2(Tok());
  Post();
  Expect(ZhtaKeys::AfterCommand);
  Next();
}

// Names after the operation: the first after a blank, the others each
// after a further blank.
template <typename Each>
void NameList(const char* rule, int lineKey, int blankKey, int nameKey, Each each) {
  LineEnd(rule, lineKey);
  Require(Tok() == kBlank, rule, blankKey);
  Expect(ZhtaKeys::Name);
  Post();
  Next();
  Require(ZHTA_IsInRange(12, Tok()), rule, nameKey);
  for (;;) {
    each(Tok());
    Post();
    Expect(ZhtaKeys::AfterCommand);
    Next();
    if (Tok() != kBlank) return;
    // A further name, or the blank before what follows the command.
    Post();
    Next();
    if (!ZHTA_IsInRange(12, Tok())) return;
  }
}

void CommandFlag() {
  const char* rule = "CommandFlag";
  Next();
  LineEnd(rule, 1);
  Require(Tok() == kDot, rule, 2);
  // Limits the scanner to flag operations for just this token, since names and short forms are
  // read without the restriction again afterwards.
  S().restrictFlagOperand = true;
  Expect(ZhtaKeys::Flag);
  Next();
  S().restrictFlagOperand = false;
  LineEnd(rule, 3);
  Require(ZHTA_IsInRange(7, Tok()), rule, 4);
  int op = Tok();
  // T is TOGGLE here.
  Post(op == kT ? kToggle : op);
  // The posted row keeps the written word, but pass 2 sees only kFalse, kTrue and kToggle for
  // these spellings.
  if (op == kOff) op = kFalse;
  if (op == kOn) op = kTrue;
  if (op == kT) op = kToggle;
  Next();
  NameList(rule, 5, 6, 7, [op](int name) {
    if (Pass1()) ZHTA_5P1(name, false);
    if (Pass2()) ZHTA_24P2(name, op);
  });
}

// Without an operation the counter is incremented. OptionalOperation returns the short forms as
// written, so I, E and R are mapped here before the comparisons and the code generation. Pass 1 is
// also told whether the use is a restart.
void CommandCounter() {
  const char* rule = "CommandCounter";
  int op = OptionalOperation(rule, 6, 1, 2, kIncrement, ZhtaKeys::Counter);
  if (op == kI) op = kIncrement;
  if (op == kE) op = kEnable;
  if (op == kR) op = kRestart;
  NameList(rule, 3, 4, 5, [op](int name) {
    if (Pass1()) ZHTA_5P1(name, op == kRestart);
    if (Pass2()) ZHTA_11P2(name, op);
  });
}

void CommandContinue() {
  if (Pass1()) ZHTA_SetContinue();
  if (Pass2()) {
    // The global flag is still true in the instructions before the first label, where there is no
    // level to continue in.
    ZHTA_Check(!g_grammar.global, "##ZHTA_CommandContinue.1");
    ZHTA_CommandContinue();
  }
  Expect(ZhtaKeys::AfterCommand);
  Next();
}

}  // namespace

// Dispatches on the command word, which is still current when the handler starts. Each handler
// reads its own operation and operands and leaves the token behind them current.
void ZHTA_Mod_Command() {
  ZHTA_Check(ZHTA_IsInRange(1, Tok()), "##ZHTA_Mod_Command.1");
  // B is BUS, C and COUNT COUNTER, F FLAG, O OUT, S SAMPLE, T TRIGGER.
  Post(Canonical(Tok()));
  switch (Tok()) {
    case kB:
    case kBus: CommandBus(); break;
    case kBreak: CommandBreak(); break;
    case kC:
    case kCount:
    case kCounter: CommandCounter(); break;
    case kContinue: CommandContinue(); break;
    case kF:
    case kFlag: CommandFlag(); break;
    case kGoto: CommandGoto(); break;
    case kO:
    case kOut: CommandOut(); break;
    case kS:
    case kSample: CommandSample(); break;
    case kT:
    case kTrigger: CommandTrigger(); break;
    default: ZHTA_Error("##ZHTA_Mod_Command.1");
  }
}

// ---- Conditions ----------------------------------------------------------------------------------

namespace {

// Operators go out after their operands and as negative numbers, which keeps them apart from the
// operands. Pass 1 checks the same structure but emits nothing.
void PushOperator(int item) {
  if (Pass2()) ZHTA_PushUPN(item);
}

// Conditions nest at most this deep: far beyond what a program line holds,
// short of what the procedures' recursion can take.
constexpr int kMaxNesting = 1000;

// Counts the ZHTA_Mod_T3 calls in progress, including those inside macro expansions, so
// parentheses, chains of NOT and nested macros share one limit.
struct Nesting {
  Nesting() {
    if (++g_grammar.nesting > kMaxNesting) {
      // The count is cleared before the error is raised. The destructors of the outer levels may
      // still run, and their test for a positive count keeps it from going below zero.
      g_grammar.nesting = 0;
      ZHTA_InternError("#ZHTA_Mod_T3.i2");
    }
  }
  ~Nesting() {
    if (g_grammar.nesting > 0) --g_grammar.nesting;
  }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

// A macro name: its text is compiled in its place.
void Expand(int token) {
  TriggerCompiler& c = C();
  const TriggerPredefined* row = TRIG_Predefined(c, token);
  if (!row) ZHTA_InternError(Pass1() ? "#ZHTA_20P1.i0" : "#ZHTA_20P2.i0");
  const char* p = c.p;
  const char* start = c.tokenStart;
  const char* end = c.tokenEnd;
  const int line = c.line;
  const char* lineStart = c.lineStart;
  const char* prevLineStart = c.prevLineStart;
  // Only the outermost expansion records its place, so with macros inside macros the position
  // stays at the name in the user's own text.
  if (c.depth == 0) c.expansionAt = start;
  ++c.depth;
  c.p = row->expansion;
  Next();
  ZHTA_Mod_T1();
  ZHTA_InternCheck(Tok() == kEnd, Pass1() ? "#ZHTA_20P1.i0" : "#ZHTA_20P2.i0");
  --c.depth;
  if (c.depth == 0) c.expansionAt = nullptr;
  c.p = p;
  c.tokenStart = start;
  c.tokenEnd = end;
  c.line = line;
  c.lineStart = lineStart;
  c.prevLineStart = prevLineStart;
}

// The qualifier after "name." (or after a direct input line).
int Qualifier(const char* rule, int lineKey, int badKey) {
  S().qualifier = true;
  Expect(ZhtaKeys::Qualifier);
  Next();
  S().qualifier = false;
  LineEnd(rule, lineKey);
  Require(ZHTA_IsInRange(Hv() ? 21 : 20, Tok()), rule, badKey);
  Post();
  return Hv() ? ZHTA_NormaliseLevel(Tok()) : Tok();
}

// A direct input line: parsed, but it gives no condition code.
void DirectInput() {
  TriggerCompiler& c = C();
  const int kind = Tok();
  const char* text = "!!direct usage of inputline names is currently not really supported";
  // Groups and words are an error outright, while the other kinds get a warning and are parsed on.
  // The two checks after this bind channels to the integrator and external or SoC lines to the
  // other target.
  if (kind == kG || kind == kGroup || kind == kW || kind == kWord) ZHTA_Error(text);
  if (kind == kI || kind == kIntegrator) ZHTA_Check(Hv(), "##ZHTA_Mod_T3.12");
  if (kind == kExt || kind == kX || kind == kS || kind == kSoc) ZHTA_Check(!Hv(), "##ZHTA_Mod_T3.6");
  ZHTA_Warning(text);
  Post();
  Next();
  LineEnd("Mod_T3", 9);
  Require(Tok() == kDot, "Mod_T3", 10);
  Expect(ZhtaKeys::Lines);
  const char* cursor = c.p;
  c.tokenStart = cursor;
  ZHTA_Check(*cursor != '\n' && *cursor != '\0' && *cursor != ' ', "##ZHTA_Mod_T3.11");
  int line = -1;
  if (Hv()) {
    line = Need(g_grammar.hv.parseChannel, "##ZHTA_Mod_T3.i5")(&cursor, LookupMode());
  } else if (kind == kExt || kind == kX) {
    line = Need(g_grammar.zh.parseExternalLine, "##ZHTA_Mod_T3.i5")(&cursor, LookupMode());
  } else {
    line = Need(g_grammar.zh.parseSocLine, "##ZHTA_Mod_T3.i5")(&cursor, LookupMode());
  }
  // Both conditions are needed: the module must know the line, and its parser must have consumed
  // some text.
  ZHTA_Check(line >= 0 && cursor != c.p, "##ZHTA_Mod_T3.11");
  ZHTA_PostLine(c.p, cursor);
  c.p = cursor;
  Expect(ZhtaKeys::AfterOperand);
  Next();
  if (Tok() == kDot) {
    Qualifier("Mod_T3", 4, 5);
    Expect(ZhtaKeys::AfterOperand);
    Next();
  }
}

}  // namespace

// T1, T2, T2A and T3 give the binding strength, from OR as the weakest through XOR and AND to
// single operands. Each operator is pushed after its right operand: A AND B OR C comes out as A,
// B, -kAnd, C, -kOr. Equal operators group from the left.
void ZHTA_Mod_T1() {
  ZHTA_Mod_T2();
  while (Tok() == kOr) {
    Post();
    Expect(ZhtaKeys::Condition);
    Next();
    ZHTA_Mod_T2();
    PushOperator(-kOr);
  }
}

void ZHTA_Mod_T2() {
  ZHTA_Mod_T2A();
  while (Tok() == kXor) {
    Post();
    Expect(ZhtaKeys::Condition);
    Next();
    ZHTA_Mod_T2A();
    PushOperator(-kXor);
  }
}

void ZHTA_Mod_T2A() {
  ZHTA_Mod_T3();
  while (Tok() == kAnd) {
    Post();
    Expect(ZhtaKeys::Condition);
    Next();
    ZHTA_Mod_T3();
    PushOperator(-kAnd);
  }
}

void ZHTA_Mod_T3() {
  const Nesting nesting;
  const int t = Tok();
  if (t == kNot) {
    Post();
    Expect(ZhtaKeys::Condition);
    Next();
    // NOT recurses into T3 and not into T1, so it binds to the next operand only: NOT A AND B
    // negates A alone.
    ZHTA_Mod_T3();
    PushOperator(-kNot);
  } else if (t == kOpen) {
    Post();
    Expect(ZhtaKeys::Condition);
    Next();
    ZHTA_Mod_T1();
    LineEnd("Mod_T3", 1);
    Require(Tok() == kClose, "Mod_T3", 2);
    Post();
    Expect(ZhtaKeys::AfterOperand);
    Next();
  } else if (ZHTA_IsInRange(13, t)) {
    // Names of set 13 take no qualifier, so pass 2 gets 0 for it.
    if (Pass1()) ZHTA_26P1(t);
    if (Pass2()) ZHTA_12P2(t, 0);
    Post();
    Expect(ZhtaKeys::AfterOperand);
    Next();
  } else if (ZHTA_IsInRange(12, t)) {
    // Kept because the lookahead for a dot moves the token start past the name. The semantic
    // checks run after that lookahead and would otherwise point behind it.
    const char* at = C().tokenStart;
    Post();
    Expect(ZhtaKeys::AfterOperand);
    Next();
    int qualifier = 0;
    if (Tok() == kDot) {
      qualifier = Qualifier("Mod_T3", 4, 5);
      if (Pass1()) {
        const TriggerNameEntry* e = TRIG_NameEntry(C(), t);
        // Only selectors may carry a qualifier. The check needs the kind of the name and runs in
        // pass 1 only.
        ZHTA_Check(e && (e->kind & kNameSelector), "##ZHTA_Mod_T3.3");
      }
      Expect(ZhtaKeys::AfterOperand);
      Next();
    }
    if (Pass1()) {
      // Errors of the name are shown at it.
      C().errorPos = at;
      const TriggerNameEntry* e = TRIG_NameEntry(C(), t);
      // A selector without a qualifier counts as kS in pass 1, while ZHTA_12P2 is handed the plain
      // 0. Other names go to ZHTA_3P1, which takes no qualifier.
      if (e && (e->kind & kNameSelector))
        ZHTA_17P1(t, qualifier ? qualifier : kS);
      else
        ZHTA_3P1(t);
    }
    if (Pass2()) {
      C().errorPos = at;
      ZHTA_12P2(t, qualifier);
    }
    C().errorPos = nullptr;
  } else if (ZHTA_IsInRange(14, t)) {
    Post();
    Expand(t);
    Expect(ZhtaKeys::AfterOperand);
    Next();
  } else if (ZHTA_IsInRange(18, t)) {
    // These tokens are accepted only within macro texts, so meeting one at depth 0 is an internal
    // error and not a mistake in the user's program.
    if (C().depth == 0) ZHTA_InternError("##ZHTA_Mod_T3.i4");
    if (Pass1()) ZHTA_21P1(t);
    if (Pass2()) ZHTA_Internal(t);
    Next();
  } else if (ZHTA_IsInRange(29, t) || ZHTA_IsInRange(30, t)) {
    DirectInput();
  } else {
    LineEnd("Mod_T3", 7);
    ZHTA_Error("##ZHTA_Mod_T3.8");
  }
}

// ---- Module tables ----------------------------------------------------------------------------------

namespace {

// Brings function pointers and data pointers of different types to a bool, so that they can stand
// in one list.
template <typename T>
bool Present(T entry) {
  return entry != nullptr;
}

}  // namespace

void COMZHRN_Read_And_Check_ExternalFunctionTable(const ZhExternalFunctionTable* table) {
  const char* base = "##COMZHRN_Read_And_Check_ExternalFunctionTable.i";
  if (!table) ZHTA_InternError((std::string(base) + "0").c_str());
  const ZhExternalFunctionTable& t = *table;
  // The order of the entries is part of the messages, as entry i is reported with number i + 1: a
  // missing arm, at index 2, gives ".i3". Keep size, loop bound and order in step when an entry is
  // added.
  const bool present[19] = {
      Present(t.switchOff),        Present(t.takeOver),          Present(t.arm),
      Present(t.isArmed),          Present(t.readSettings),      Present(t.socTable),
      Present(t.prepareSelectorLookup), Present(t.prepareConditionLookup), Present(t.parseExternalLine),
      Present(t.parseSocLine),     Present(t.parseGroup),        Present(t.parseWord),
      Present(t.softkeyLists[0]),  Present(t.softkeyLists[1]),   Present(t.softkeyLists[2]),
      Present(t.softkeyLists[3]),  Present(t.downloadRam),       Present(t.programCounters),
      Present(t.writeProgramData),
  };
  for (int i = 0; i < 19; ++i)
    if (!present[i]) ZHTA_InternError((std::string(base) + std::to_string(i + 1)).c_str());
  // Copied only after every entry has been checked. The caller's structure need not outlive the
  // call, but what its pointers refer to must.
  g_grammar.zh = t;
}

void COMHV_Read_And_Check_ExternalFunctionTable(const HvExternalFunctionTable* table) {
  const char* base = "##COMHV_Read_And_Check_ExternalFunctionTable.i";
  if (!table) ZHTA_InternError((std::string(base) + "0").c_str());
  const HvExternalFunctionTable& t = *table;
  const bool present[22] = {
      Present(t.switchOff),       Present(t.takeOver),        Present(t.arm),
      Present(t.isArmed),         Present(t.readSettings),    Present(t.prepareMuxLookup),
      Present(t.prepareNameLookup), Present(t.parseChannel),  Present(t.parseGroup),
      Present(t.parseWord),       Present(t.softkeyLists[0]), Present(t.softkeyLists[1]),
      Present(t.softkeyLists[2]), Present(t.downloadRam),     Present(t.programCounters),
      Present(t.writeDselBank),   Present(t.classifyTransient), Present(t.simpleLines),
      Present(t.simpleModes),     Present(t.downloadBmux),    Present(t.sourceLine),
      Present(t.commitComparators),
  };
  for (int i = 0; i < 22; ++i)
    if (!present[i]) ZHTA_InternError((std::string(base) + std::to_string(i + 1)).c_str());
  // The one entry that may be absent: its lack is remembered and gives a warning, and
  // ZHTA_Mod_Decls then refuses address declarations. The remaining entries are compulsory again.
  S().missingComparators = t.setComparator == nullptr;
  if (S().missingComparators && !C().quiet) WIN_Warning("##COMHV_Read_And_Check_ExternalFunctionTable.0");
  if (!t.deleteComparators) ZHTA_InternError((std::string(base) + "24").c_str());
  if (!t.comparatorContext) ZHTA_InternError((std::string(base) + "25").c_str());
  if (!t.addressClass) ZHTA_InternError((std::string(base) + "26").c_str());
  // The value behind the pointer is looked at only after the pointer itself has been checked, so
  // these two lines must keep their order.
  if (*t.addressClass == 0) ZHTA_InternError((std::string(base) + "27").c_str());
  if (!t.programSelectorRanges) ZHTA_InternError((std::string(base) + "28").c_str());
  g_grammar.hv = t;
  g_grammar.hvRead = true;
}

// ---- Driver --------------------------------------------------------------------------------------

namespace {

}  // namespace

// Everything is zeroed first, so a table without the function, or the fifth setting that only the
// integrator delivers, leaves defined values.
void ZHTA_ReadSettings() {
  int* s = ZHTA_Pass1().settings;
  for (int i = 0; i < 5; ++i) s[i] = 0;
  if (Hv()) {
    if (g_grammar.hv.readSettings) g_grammar.hv.readSettings(&s[0], &s[1], &s[2], &s[3], &s[4]);
  } else if (g_grammar.zh.readSettings) {
    g_grammar.zh.readSettings(&s[0], &s[1], &s[2], &s[3]);
  }
}

namespace {

TriggerPasses ZhtaPasses() {
  TriggerPasses p;
  p.begin = [] {
    g_grammar.nesting = 0;
    // An error can leave the compile while one of these flags is set, for instance between setting
    // and clearing qualifier. They are therefore cleared at the start instead of trusting the last
    // run.
    S().restrictFlagOperand = S().qualifier = S().addressDecl = S().slashRead = false;
    ZhtaProgramRecord& r = ZHTA_Record();
    r = ZhtaProgramRecord{};
  };
  p.initPass1 = [] {
    // The settings are kept in the pass-1 state, so they are read after it has been initialised
    // and before any declaration uses them.
    ZHTA_InitPass1();
    ZHTA_ReadSettings();
  };
  p.initPass2 = [] {
    // The integrator's ranges or address comparators are programmed
    // between the passes.
    if (Hv()) {
      // Relies on the check that a program has selector ranges or addresses, not both. Without
      // ranges the address step runs, even if no address was declared.
      if (ZHTA_Pass1().hasSelectorRange)
        ZHTA_HV_ProgSelectorRanges();
      else
        ZHTA_HV_ProgAddr();
    }
    ZHTA_InitPass2();
  };
  p.program = &ZHTA_Mod_TrProg;
  p.backEnd = &ZHTA_RAM_Prog;
  p.prepareEditor = [] {
    g_grammar.nesting = 0;
    S().restrictFlagOperand = S().qualifier = S().addressDecl = S().slashRead = false;
    TriggerCompiler& c = C();
    c.editorPost = nullptr;
    c.editorEnd = nullptr;
  };
  return p;
}

}  // namespace

// Errors leave through TRIG_Compile, so the lines after it are reached only by a finished compile,
// and the result is always 1. Callers that must survive an error go through CompileTrapped.
int ZHTA_Compile() {
  TriggerCompiler& c = C();
  c.editorPost = nullptr;
  c.editorEnd = nullptr;
  TRIG_Compile(c, ZhtaPasses());
  // One counter serves both targets and is no part of the state that GrammarReset replaces, so
  // every successful compile in the process gets a new number, starting at 1.
  static unsigned s_serial = 0;
  ZHTA_Record().compiled = true;
  ZHTA_Record().serial = ++s_serial;
  return 1;
}

void ZHTA_RunEditorPass(void (*end)(TriggerCompiler& c, const char* at)) {
  TriggerPasses passes = ZhtaPasses();
  // The lambdas capture nothing, so the end function reaches them through a static. A second call
  // replaces it, which means two editor passes cannot be active with different functions.
  static void (*s_end)(TriggerCompiler&, const char*) = nullptr;
  s_end = end;
  passes.prepareEditor = [] {
    g_grammar.nesting = 0;
    S().restrictFlagOperand = S().qualifier = S().addressDecl = S().slashRead = false;
    TriggerCompiler& c = C();
    // A comment start and the "/" of options: the fixed "/" row, then the
    // comment or the options.
    c.editorPost = [](int what) { ZHTA_PostCharacter(C().p, what == 0 ? ZhtaKeys::Comment : ZhtaKeys::Address); };
    c.editorEnd = s_end;
  };
  TRIG_EditorPass(C(), passes);
}

int ZHTA_ErrorLine() { return TRIG_ErrorLine(C()); }
int ZHTA_ErrorColumn() { return TRIG_ErrorColumn(C()); }

namespace {

int CompileTrapped() {
  return TRIG_RunTrapped(C(), [](void*) { ZHTA_Compile(); }, nullptr);
}

// The default program, compiled as a text of its own; the place of an
// earlier error and the warnings stay as they were.
void CompileDefault() {
  S().fileName[Hv() ? 1 : 0].clear();
  TriggerCompiler& c = C();
  const int line = c.errorLine, column = c.errorColumn;
  const std::vector<TriggerWarning> warnings = c.warnings;
  const bool quiet = c.quiet;
  c.quiet = true;
  FILE_LoadText("", kZhtaDefaultProgram, [](const char*) { return CompileTrapped(); });
  c.quiet = quiet;
  c.errorLine = line;
  c.errorColumn = column;
  c.warnings = warnings;
}

// Selects the target for its scope, and everything that asks Hv() depends on it. The destructor
// does not restore the earlier value but returns to false, so scopes must not be nested inside an
// integrator scope that still has work to do.
struct Targeted {
  explicit Targeted(bool integrator) : set(integrator) {
    if (set) S().integrator = true;
    else S().integrator = false;
  }
  ~Targeted() {
    if (set) S().integrator = false;
  }
  Targeted(const Targeted&) = delete;
  Targeted& operator=(const Targeted&) = delete;
  bool set;
};

// The editor compile and the re-program of either target.
int CompileFromEditor(const char* fileName, bool reprogram) {
  const bool hv = Hv();
  const ZhtaVoid isArmed = hv ? g_grammar.hv.isArmed : g_grammar.zh.isArmed;
  const ZhtaVoid switchOff = hv ? g_grammar.hv.switchOff : g_grammar.zh.switchOff;
  const ZhtaVoid takeOver = hv ? g_grammar.hv.takeOver : g_grammar.zh.takeOver;
  const ZhtaArm arm = hv ? g_grammar.hv.arm : g_grammar.zh.arm;
  // Has to be asked before switchOff, which would otherwise destroy the answer.
  const bool armed = isArmed && isArmed() == 1;
  if (switchOff) switchOff();
  S().fileName[hv ? 1 : 0].clear();
  S().reprogram = reprogram;
  TriggerCompiler& c = C();
  const bool quiet = c.quiet;
  c.quiet = reprogram;
  const int mode = CBF_ExecutionMode();
  // A re-program outside the integrator runs in execute mode for the compile only; the earlier
  // mode comes back before the result is examined.
  if (reprogram && !hv) CBF_SetExecutionMode(kCbfExecute);
  const int ok = CompileTrapped();
  if (reprogram && !hv) CBF_SetExecutionMode(mode);
  c.quiet = quiet;
  // Cleared before the default program can be compiled, so that LookupMode is back to its normal
  // value for it.
  S().reprogram = false;
  S().lastCompileOk = ok != 0;
  if (!ok) {
    CompileDefault();
    return 0;
  }
  S().fileName[hv ? 1 : 0] = fileName ? fileName : "";
  int result = takeOver ? takeOver() : 0;
  if (armed && arm) result = arm(0);
  // The integrator gives 0 in any case, and 0 is also returned after a failure, so the return
  // value does not tell success. ZHTA_CompileText reads lastCompileOk for that.
  return hv ? 0 : result;
}

}  // namespace

void ZHTA_HV_CompileDefault() {
  const Targeted target(true);
  CompileDefault();
}
void ZHTA_ZH_CompileDefault() {
  const Targeted target(false);
  CompileDefault();
}

// The table is read first because the default program is compiled against it, and both steps need
// the integrator as target.
void ZHTA_HV_Reset(const HvExternalFunctionTable* table) {
  const Targeted target(true);
  COMHV_Read_And_Check_ExternalFunctionTable(table);
  CompileDefault();
}

void ZHTA_ZH_Reset(const ZhExternalFunctionTable* table) {
  const Targeted target(false);
  COMZHRN_Read_And_Check_ExternalFunctionTable(table);
  CompileDefault();
}

int ZHTA_HV_EditorCompile(const char* fileName) {
  const Targeted target(true);
  return CompileFromEditor(fileName, false);
}

int ZHTA_ZH_EditorCompile(const char* fileName) {
  const Targeted target(false);
  return CompileFromEditor(fileName, false);
}

int ZHTA_HV_ReProgram(const char* fileName) {
  const Targeted target(true);
  return CompileFromEditor(fileName, true);
}

int ZHTA_ZH_ReProgram(const char* fileName) {
  const Targeted target(false);
  return CompileFromEditor(fileName, true);
}

// The loader's callback captures nothing, so the arguments travel through statics; the name is
// copied, and a null one becomes empty. A nested call would overwrite them.
int ZHTA_CompileText(bool integrator, const std::string& text, const char* fileName, bool reprogram) {
  static std::string s_name;
  static bool s_hv, s_reprogram;
  s_name = fileName ? fileName : "";
  s_hv = integrator;
  s_reprogram = reprogram;
  // Cleared beforehand so that the result is 0 if the text never gets as far as being compiled.
  g_grammar.state.lastCompileOk = false;
  FILE_LoadText("", text, [](const char*) {
    const int r = s_hv ? (s_reprogram ? ZHTA_HV_ReProgram(s_name.c_str()) : ZHTA_HV_EditorCompile(s_name.c_str()))
                       : (s_reprogram ? ZHTA_ZH_ReProgram(s_name.c_str()) : ZHTA_ZH_EditorCompile(s_name.c_str()));
    return r;
  });
  return S().lastCompileOk ? 1 : 0;
}
