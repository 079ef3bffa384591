// The expression parser: recursive descent over 13 precedence levels, run
// in two passes.  The checking pass (PAR_CheckSyntax) computes for every
// operand the set of types it could have; the evaluating pass (PAR_Evaluate)
// computes the value.  Operands live on the value stack: a binary operator
// finds its left operand in the left-operand record and its right operand in
// the result record.
//
// Nesting of parentheses, braces, prefix operators, class prefixes and
// calls is bounded (kParMaxDepth), so no input can exhaust the C++ stack.
#include <cstring>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/parstate.h"

namespace {

[[noreturn]] void Fail(int number, const char* position) { PAR_Error(number, position); }

int Next() { return ParScan(); }
int Tok() { return g_par.token; }
ParserResult& Res() { return g_par.result; }
bool Evaluating() { return g_par.evaluating; }
bool Previewing() { return CBF_ExecutionMode() == kCbfPreview; }

// One more level of nesting; "##PAR_270" beyond the bound.
class Nest {
 public:
  explicit Nest(const char* at) {
    if (++g_par.depth > kParMaxDepth) Fail(270, at);
  }
  ~Nest() { --g_par.depth; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
};

bool IsEndToken(int t) {
  return t == kTokEnd || t == kTokBlank || t == kTokComma || t == kTokSemicolon || t == kTokLineEnd;
}

bool IsLiteral(int t) {
  return (t >= kTokBinary && t <= kTokString) || t == kTokMaskBin || t == kTokMaskHex;
}

bool IsPathToken(int t) {
  return t == kTokProgName || t == kTokLine || t == kTokLinePrefix || t == kTokName || t == kTokScope ||
         t == kTokProgPrefix || t == kTokFile || t == kTokFilePrefix;
}

bool IsIntCode(std::uint32_t code) {
  return code == kParTBinary || code == kParTHex || code == kParTInteger || code == kParTAscii;
}

void CheckSet(std::uint32_t set) {
  ParserResult& r = Res();
  r.type = r.f_types = set;
  r.length = 0;
}

void Expr();
void Primary();

// ---- Operator levels ---------------------------------------------------------------------------

// The level (1 binds least, 10 most) of a binary operator; 0 for a token
// that is none.
int LevelOf(int t) {
  switch (t) {
    case kTokLogOr: return 1;
    case kTokLogXor: return 2;
    case kTokLogAnd: return 3;
    case kTokOr: return 4;
    case kTokXor: return 5;
    case kTokAnd: return 6;
    case kTokLess:
    case kTokLessEq:
    case kTokEq:
    case kTokNotEq:
    case kTokGreaterEq:
    case kTokGreater: return 7;
    case kTokPlus:
    case kTokMinus: return 8;
    case kTokTimes: return (g_par.switches & kParSwStarEnds) ? 0 : 9;
    case kTokDivide:
    case kTokRemainder: return 9;
    case kTokShl:
    case kTokShr: return 10;
    default: return 0;
  }
}

// The comparisons are level 7: at most one of them in a row.
constexpr int kComparisonLevel = 7;

// Level 12 behind its first primary: at most one range operator and the
// second primary.
void RangeTail() {
  const int op = Tok();
  if (op != kTokByLength && op != kTokFromTo) return;
  ParState& s = g_par;
  const char* opPos = s.tokenStart;
  const char* rightPos = s.pos;
  // The end of a bit-address range is read in bit-number mode.
  bool bitMode = false;
  if (Evaluating() && op == kTokFromTo && Res().type == kParTAddress && Res().s_adr && s.descriptor &&
      PAR_Bitaddress_AccessMode(Res().Adr().access))
    bitMode = true;
  if (bitMode) s.bitNumberMode = true;
  Next();
  Primary();
  if (bitMode) s.bitNumberMode = (s.switches & kParSwBitNumbers) != 0;
  PAR_PopOperand();
  ParRangeOperator(op, opPos, rightPos);
}

// Level 12: at most one range operator between two primaries.
void RangeLevel() {
  Primary();
  RangeTail();
}

// Level 11: prefix operators, right-associative.
void PrefixLevel() {
  const int op = Tok();
  if (IsLiteral(op)) {
    // The usual operand, a literal (as Primary takes it).
    g_par.operandMayBeEmpty = false;
    Next();
    RangeTail();
    return;
  }
  if (op != kTokPlus && op != kTokMinus && op != kTokNot && op != kTokCompl) {
    RangeLevel();
    return;
  }
  Nest nest(g_par.tokenStart);
  const char* operandPos = g_par.pos;
  Next();
  PrefixLevel();
  ParPrefix(op, operandPos);
}

// Levels `lowest` to 10: left-associative binary operators over operands of
// the prefix level, the right operand of each read at the levels above its
// own.  After an operator of one level only operators of that level or
// below continue, and a comparison no other comparison: such an operator
// ends every level (the expression stops in front of it).
// The operator loop of a level, its left operand read: Advance moves past
// the operator, Right reads the right operand with the levels above.
template <int (*Advance)(), void (*Right)(int)>
void OperatorLoop(int lowest) {
  int last = 11;  // the level of the operator applied last here
  for (;;) {
    const int op = Tok();
    const int level = LevelOf(op);
    if (level < lowest || level > last || (level == last && level == kComparisonLevel)) return;
    const char* opPos = g_par.tokenStart;
    const char* rightPos = g_par.pos;
    Advance();
    Right(level + 1);
    PAR_PopOperand();
    ParBinary(op, opPos, rightPos);
    last = level;
  }
}

void BinaryLevel(int lowest) {
  PrefixLevel();
  OperatorLoop<Next, BinaryLevel>(lowest);
}

void Expr() { BinaryLevel(1); }

// ---- Primaries ----------------------------------------------------------------------------------

void Group(int open) {
  Nest nest(g_par.tokenStart);
  g_par.operandMayBeEmpty = false;
  Next();
  Expr();
  const int close = open == kTokLParen ? kTokRParen : kTokRBrace;
  if (Tok() != close) Fail(open == kTokLParen ? 246 : 252, g_par.tokenStart);
  if (open == kTokLBrace) Res().s_variable = 0;
  Next();
}

// A symbol path: program prefix, scopes, names, line numbers, source files.
void SymbolPath() {
  ParState& s = g_par;
  const char* at = s.tokenStart;
  s.operandMayBeEmpty = false;
  PAR_ResetSymbolName();
  auto take = [] {
    PAR_AppendSymbolName();
    Next();
  };
  bool program = false;
  if (Tok() == kTokProgPrefix) {
    program = true;
    take();
  }
  switch (Tok()) {
    case kTokFile:
      take();
      s.filenameScanned = 1;
      break;
    case kTokFilePrefix:
      take();
      if (Tok() == kTokLine) {
        take();
        s.filenameScanned = 3;
      } else if (Tok() == kTokLinePrefix) {
        take();
        if (Tok() != kTokLine) Fail(437, s.tokenStart);
        take();
        s.filenameScanned = 7;
      } else {
        Fail(436, s.tokenStart);
      }
      break;
    case kTokProgName:
      if (program) Fail(222, s.tokenStart);
      take();
      break;
    case kTokScope:
    case kTokName:
    case kTokLine:
    case kTokLinePrefix:
      while (Tok() == kTokScope) take();
      if (Tok() == kTokName || Tok() == kTokLine) {
        take();
      } else if (Tok() == kTokLinePrefix) {
        take();
        if (Tok() == kTokLine) {
          take();
        } else {
          while (Tok() == kTokScope) take();
          if (Tok() != kTokName) Fail(221, s.tokenStart);
          take();
        }
      } else {
        Fail(221, s.tokenStart);
      }
      break;
    default:
      Fail(program ? 222 : 220, s.tokenStart);
  }
  PAR_PushResult();
  ParserResult& r = Res();
  r.s_variable = 1;
  r.s_adr = 1;
  r.s_tos = 0;
  s.segmentScanned = 1;
  if (!Evaluating()) {
    CheckSet(kParAddress);
  } else {
    s.symbolEnd = s.tokenStart;
    if (DEV_SymbolValue(s.symbolName) < 0) Fail(219, at);
    const ParLastSymbol& sym = s.lastSymbol;
    ParAddress a;
    a.type = sym.addressType;
    a.offset = sym.address;
    a.access = sym.access;
    r.type = kParTAddress;
    r.SetAdr(a);
    r.length = 16;
  }
  PAR_ResetSymbolName();
}

// A function call: the name was scanned with its '('.
void Call() {
  ParState& s = g_par;
  const char* at = s.tokenStart;
  Nest nest(at);
  s.operandMayBeEmpty = false;
  if (!Evaluating()) {
    // Every argument is taken as raw text; only commas and the ')' count.
    PAR_PushResult();
    CheckSet(0x4FFF);
    for (int n = 0;; ++n) {
      s.rawArgument = true;
      const int t = Next();
      if (t == kTokString) {
        PAR_PopResult();
        const int after = Next();
        if (after == kTokComma) continue;
        if (after == kTokRParen) break;
        Fail(246, s.tokenStart);
      }
      if (t == kTokRParen && n == 0) break;
      if (t == kTokComma || t == kTokRParen) Fail(253, s.tokenStart);
      Fail(246, s.tokenStart);
    }
    CheckSet(0x4FFF);
    Next();
    return;
  }
  switch (PAR_LookupFunction()) {
    case 0: break;
    case 1: PAR_SetMessageArgument(0, s.tokenText); Fail(264, at);
    case 2: PAR_SetMessageArgument(0, s.tokenText); Fail(265, at);
    case 3: Fail(260, at);
    default: Fail(261, at);
  }
  const int frame = s.frameCount - 1;
  const ScriptFunctionEntry* row = s.frames[frame].row;
  s.rawArgument = (row->rawArguments & 1) != 0;
  Next();
  if (Tok() == kTokRParen) {
    if (row->argumentCount > 0) Fail(276, s.tokenStart);
  } else {
    if (row->argumentCount == 0) Fail(272, s.tokenStart);
    for (int n = 1;; ++n) {
      if (Tok() == kTokBlank) Fail(268, s.tokenStart);
      const char* argPos = s.tokenStart;
      Expr();
      if (n > kScriptFunctionMaxArgs) Fail(382, argPos);
      switch (PAR_CheckArgumentType()) {
        case 0: break;
        case 1: Fail(273, argPos);
        case 2: Fail(274, argPos);
        default: Fail(262, argPos);
      }
      if (Tok() == kTokRParen) break;
      if (Tok() != kTokComma) Fail(246, s.tokenStart);
      s.rawArgument = ((row->rawArguments >> n) & 1) != 0;
      Next();
    }
  }
  const int count = s.frames[frame].arguments;
  if (count < static_cast<int>(row->argumentCount)) Fail(275, s.tokenStart);
  const void* args[kScriptFunctionMaxArgs] = {};
  for (int k = count - 1; k >= 0; --k) {
    args[k] = PAR_SaveResultValue();
    PAR_PopResult();
  }
  const char* resume = s.pos;
  const char* resumeToken = s.tokenStart;
  const int resumeCode = s.token;
  PAR_PopCallFrame();
  std::memset(s.operand.value, 0, 32);
  row->handler(s.operand.value, args);
  s.pos = resume;
  s.tokenStart = resumeToken;
  s.token = resumeCode;
  s.arenaUsed = 0;
  PAR_TakeFunctionResult(at);
  Next();
}

// The value of a segment prefix in the result, as an integer.
void SegmentValueToInteger() {
  ParserResult& r = Res();
  if (Evaluating() && r.type == kParTFloat)
    ParSetInt(r, kParTInteger, static_cast<std::uint64_t>(MATH_FloatToI64(r.F())));
}

// The current token is a segment name ("NAME:" that is no class): its
// segment value becomes the result.  Answers the bank part for type 5.
void SegmentName(bool& bankGiven, std::uint64_t& bank) {
  ParState& s = g_par;
  PAR_ResetSegmentName();
  PAR_AppendSegmentName();
  PAR_PushResult();
  ParserResult& r = Res();
  r.s_variable = r.s_adr = r.s_tos = 0;
  if (!Evaluating()) {
    CheckSet(kParInteger);
    return;
  }
  if (DEV_SegmentValue(s.segmentName) < 0) {
    PAR_SetMessageArgument(0, s.segmentName);
    Fail(363, s.tokenStart);
  }
  std::uint64_t v = PAR_Get_SegmentAdr();
  if (s.descriptor->addressType == 5) {
    bankGiven = true;
    bank = v >> 16;
    v &= 0xFFFF;
  }
  ParSetInt(r, kParTInteger, v);
}

bool IsSegmentPrefix() {
  if (Tok() == kTokSegNumber) return true;
  if (Tok() != kTokPrefix) return false;
  AccessWord w;
  return PAR_ReadAccessClass(&w) == 0;
}

// A segment form: [bank:] segment: offset, with the class of a preceding
// class prefix (hasClass) or no class.
void SegmentForm(bool hasClass, AccessWord cls) {
  ParState& s = g_par;
  const AddressTypeDescriptor* d = s.descriptor;
  const char* at = s.tokenStart;
  s.operandMayBeEmpty = false;
  if (hasClass && (cls & kAccessA) && d->addressType != 15 && d->addressType != 18 && d->addressType != 36)
    Fail(349, at);
  bool bankGiven = false;
  std::uint64_t bank = 0;
  auto prefix = [&]() {
    if (Tok() == kTokSegNumber) {
      if (!d->spaceIds) Fail(293, s.tokenStart);
      SegmentValueToInteger();
    } else {
      SegmentName(bankGiven, bank);
    }
  };
  prefix();
  Next();
  if (IsSegmentPrefix()) {
    if (!d->bankNumbers) Fail(380, s.tokenStart);
    const bool nameBank = bankGiven;
    prefix();
    if (!nameBank) {
      ParPopInto(s.scratch);
      bank = Evaluating() ? s.scratch.I() : 0;
    }
    bankGiven = true;
    Next();
    if (IsSegmentPrefix()) Fail(362, s.tokenStart);
  }
  const int t = Tok();
  const char* offsetPos = s.tokenStart;
  if (IsLiteral(t)) {
    Next();
  } else if (t == kTokLParen || t == kTokLBrace || t == kTokCall) {
    Primary();
  } else {
    Fail(362, offsetPos);
  }
  ParserResult& r = Res();
  if (!Evaluating()) {
    if (!(r.f_types & (kParIntKinds | kParFloat))) Fail(362, offsetPos);
    PAR_PopOperand();
    CheckSet(kParAddress);
  } else {
    if (r.type == kParTFloat) {
      ParSetInt(r, kParTInteger, static_cast<std::uint64_t>(ParFloatToInt32(r.F(), offsetPos)));
    } else if (!IsIntCode(r.type)) {
      Fail(362, offsetPos);
    }
    PAR_PopOperand();
    int code;
    if (bankGiven) {
      code = PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(hasClass ? cls : 0, bank);
      if (code == 4) Fail(379, at);
    } else {
      code = PAR_Combine_Accessmode_Segment_Offset_To_Address(hasClass ? cls : 0);
      if (code == 4) Fail(399, at);
    }
    if (code == 1) Fail(359, at);
    if (code == 2) Fail(360, offsetPos);
    if (code == 3) Fail(377, at);
  }
  r.s_variable = 0;
  r.s_adr = 0;
  s.segmentScanned = 1;
}

// A bit address: byte address, '.' and bit number (the current token is
// the bit-number form of the byte address).
void BitAddress(bool hasClass, AccessWord cls, const char* at) {
  ParState& s = g_par;
  s.operandMayBeEmpty = false;
  if (Tok() != kTokBitNumber) Fail(hasClass ? 373 : 253, s.tokenStart);
  if (Evaluating() && Res().I() >= 0x10000000u) Fail(374, s.tokenStart);
  s.bitNumberMode = true;
  Next();
  s.bitNumberMode = (s.switches & kParSwBitNumbers) != 0;
  if (Tok() != kTokHex && Tok() != kTokDecimal) Fail(375, s.tokenStart);
  ParserResult& r = Res();
  if (!Evaluating()) {
    PAR_PopOperand();
    CheckSet(kParAddress);
  } else {
    if (r.I() >= 16) Fail(376, s.tokenStart);
    const AccessWord mode = hasClass ? cls : PAR_Get_BitAccessmode();
    if (PAR_IntegerToAddress(mode) != 0) Fail(279, at);
    PAR_PopOperand();
    if (PAR_AddByteAddressToBit() != 0) Fail(224, at);
  }
  r.s_variable = 0;
  r.s_adr = 1;
  Next();
}

AccessWord ClassWordNamed(const char* name) {
  const AddressTypeDescriptor* d = g_par.descriptor;
  if (!d || !d->classTable) return 0;
  for (const AccessClassEntry* row = d->classTable; row->word != 0; ++row)
    if (std::strcmp(row->name, name) == 0) return row->word;
  return 0;
}

// Turns the operand of a class prefix into an address of that class.
void ApplyClass(AccessWord cls, const char* at) {
  ParserResult& r = Res();
  if (!Evaluating()) {
    const std::uint32_t set = r.f_types;
    std::uint32_t out = set & kParEmpty;
    if (set & (kParIntKinds | kParAddress)) out |= kParAddress;
    if (set & (kParRange | kParAddressRange)) out |= kParAddressRange;
    if (!out) Fail(294, at);
    CheckSet(out);
    return;
  }
  const std::uint32_t t = r.type;
  if (IsIntCode(t)) {
    if (PAR_IntegerToAddress(cls) != 0) Fail(279, at);
  } else if (t == kParTRange) {
    const int code = PAR_RangeToAddressRange(cls);
    if (code == 1) Fail(224, at);
    if (code == 2) Fail(297, at);
  } else if (t == kParTAddress || t == kParTAddressRange) {
    const AccessWord wordA = ClassWordNamed("A");
    const AccessWord wordE = ClassWordNamed("E");
    if (wordA != 0 && cls == wordA) {
      const int code = PAR_ApplyAbsolute(r);
      if (code == 3) Fail(367, at);
      if (code != 0) Fail(366, at);
    } else if (wordE != 0 && cls == wordE) {
      const int code = PAR_ApplyEmulation(r);
      if (code == 3) Fail(339, at);
      if (code != 0) Fail(368, at);
    } else {
      const int code = PAR_ApplyAccessClass(cls, r);
      if (code == 1) Fail(224, at);
      if (code != 0) Fail(295, at);
    }
  } else if (t == kParTEmpty) {
    // An empty operand stays empty.
  } else if (t > kParTBitmask) {
    Fail(296, at);
  } else {
    Fail(294, at);
  }
}

void NamePrefix(bool outerClass, AccessWord outer);

// An access-class prefix ("D:") and its operand.
void ClassPrefix(AccessWord cls, const char* at) {
  ParState& s = g_par;
  Nest nest(at);
  Next();
  const int t = Tok();
  if (IsEndToken(t)) {
    if (!s.operandMayBeEmpty) Fail(269, s.tokenStart);
    ParserResult& r = Res();
    if (!Evaluating()) {
      CheckSet(kParEmpty);
      return;
    }
    ParClearResult(r);
    ParAddress a;
    a.type = s.descriptor->addressType;
    a.access = cls;
    r.type = kParTEmpty;
    r.SetAdr(a);
    r.length = 16;
    return;
  }
  if (t == kTokSegNumber) {
    SegmentForm(true, cls);
    return;
  }
  if (t == kTokPrefix) {
    NamePrefix(true, cls);
    return;
  }
  if (!(IsLiteral(t) || t == kTokLParen || t == kTokLBrace || t == kTokCall || IsPathToken(t) ||
        t == kTokBitNumber))
    Fail(253, s.tokenStart);
  Primary();
  ApplyClass(cls, at);
}

// A "NAME:" token: an access class, the bit class or a segment name.
void NamePrefix(bool outerClass, AccessWord outer) {
  ParState& s = g_par;
  const char* at = s.tokenStart;
  if (!s.descriptor) Fail(358, at);
  AccessWord w = 0;
  if (PAR_ReadAccessClass(&w)) {
    if (PAR_Bitaddress_AccessMode(w)) {
      s.bitNumberMode = true;
      Next();
      BitAddress(true, w, at);
    } else {
      ClassPrefix(w, at);
    }
    if (outerClass) ApplyClass(outer, at);
    return;
  }
  SegmentForm(outerClass, outer);
}

void Primary() {
  ParState& s = g_par;
  const int t = s.token;
  if (IsLiteral(t)) {
    s.operandMayBeEmpty = false;
    Next();
    return;
  }
  switch (t) {
    case kTokPrefix: NamePrefix(false, 0); return;
    case kTokSegNumber:
      if (!s.descriptor) Fail(358, s.tokenStart);
      SegmentForm(false, 0);
      return;
    case kTokBitNumber: BitAddress(false, 0, s.tokenStart); return;
    case kTokLParen:
    case kTokLBrace: Group(t); return;
    case kTokCall: Call(); return;
    case kTokQuestion: Fail(220, s.tokenStart);
    default: break;
  }
  if (IsPathToken(t)) {
    SymbolPath();
    return;
  }
  Fail(253, s.tokenStart);
}

// ---- Entry -------------------------------------------------------------------------------------

void RecordScanInfo(int last) {
  ParState& s = g_par;
  ParScanInfo& i = s.result.scaninfo;
  i.last_symbol = last;
  i.skipped_LF = last == kTokLineEnd && (s.switches & kParSwScanEnd) ? 1 : 0;
  i.s_segment_scanned = s.segmentScanned;
  i.s_bankno_scanned = 0;
  i.s_filename_scanned = s.filenameScanned;
}

void CheckTerminator() {
  ParState& s = g_par;
  const std::uint32_t sw = s.switches;
  switch (Tok()) {
    case kTokEnd:
      if (Previewing()) CBF_Abort();
      return;
    case kTokBlank:
    case kTokComma:
    case kTokSemicolon:
    case kTokLineEnd: return;
    case kTokTimes:
      if (!(sw & kParSwStarEnds)) Fail(435, s.tokenStart);
      return;
    case kTokLParen:
      if (!(sw & kParSwParenEnds)) Fail(346, s.tokenStart);
      return;
    case kTokRParen:
      if (!(sw & kParSwCloseParenEnds)) Fail(348, s.tokenStart);
      return;
    case kTokLBracket:
      if (!(sw & kParSwBracketOpenEnds)) Fail(347, s.tokenStart);
      return;
    case kTokRBracket:
      if (!(sw & kParSwBracketCloseEnds)) Fail(347, s.tokenStart);
      return;
    case kTokAt:
      if (!(sw & kParSwAtSign)) Fail(387, s.tokenStart);
      return;
    default: Fail(200, s.tokenStart);
  }
}

void Body() {
  ParState& s = g_par;
  ParserResult& r = s.result;
  const int first = Next();
  if (IsEndToken(first) || first == kTokDivide) {
    if (first == kTokEnd && Previewing()) CBF_Abort();
    ParClearResult(r);
    r.type = kParTEmpty;
    if (!Evaluating()) CheckSet(kParEmpty);
    r.p_ib = first == kTokDivide ? s.tokenStart : s.pos;
  } else {
    s.operandMayBeEmpty = true;
    Expr();
    CheckTerminator();
    r.p_ib = (s.switches & kParSwScanEnd) ? s.pos : s.tokenStart;
  }
  if (Evaluating()) {
    const std::uint32_t bit = r.type > kParTBitmask ? 0 : PAR_TypeBit(r.type);
    if (!bit) Fail(277, s.text);
    r.type = bit;
    r.f_types = 0;
  } else {
    r.type = r.f_types;
    if (r.f_types & kParAddressRange) {
      r.SetCount(2);
      r.SetAdrElem(0, ParAddress{});
      r.SetAdrElem(1, ParAddress{});
    }
  }
  r.s_tos = 0;
  RecordScanInfo(Tok());
  if (ParDiagnosticsOn()) PAR_DIAG(Evaluating() ? 2 : 1, s.text, s.switches);
}

void Run(const char* text, std::uint32_t switches, bool evaluating) {
  ParState& s = g_par;
  s.evaluating = evaluating;
  s.text = s.pos = s.tokenStart = text ? text : "";
  PAR_Reset(switches);
  try {
    Body();
  } catch (const ParQuietExit&) {
    if (ParDiagnosticsOn()) {
      RecordScanInfo(s.token);
      PAR_DIAG(evaluating ? 2 : 1, s.text, switches);
    }
  }
}

// ---- Arguments of numbers and binary operators -------------------------------------------------

// The form of the argument being evaluated and its next token: N0, the
// first operator, N1 ... and then the end.
const ParForm* g_form = nullptr;
int g_formToken = 0;

// Next() over a text of the form: the scanner's number, an operator token
// of the form, or the end; each as the scanner leaves it.
int FormNext() {
  ParState& s = g_par;
  const char* p = s.pos;
  const int k = g_formToken++;
  if (k % 2 == 0) {
    const auto n = static_cast<std::size_t>(k / 2);
    return ParScanDecimalAt(p, g_form->dot[n], g_form->value[n]);
  }
  s.tokenStart = p;
  const int op = (k - 1) / 2;
  if (op >= g_form->operators) {
    s.token = kTokEnd;
    return kTokEnd;
  }
  s.pos = p + g_form->length[static_cast<std::size_t>(op)];
  s.token = g_form->token[static_cast<std::size_t>(op)];
  return s.token;
}

// BinaryLevel where every operand is a number: PrefixLevel takes it as a
// literal, and no range operator follows.
void FormBinary(int lowest) {
  g_par.operandMayBeEmpty = false;
  FormNext();
  OperatorLoop<FormNext, FormBinary>(lowest);
}

// The end of an evaluation of the form, as Body ends it.
void FormEnd() {
  ParState& s = g_par;
  ParserResult& r = s.result;
  CheckTerminator();
  r.p_ib = (s.switches & kParSwScanEnd) ? s.pos : s.tokenStart;
  const std::uint32_t bit = r.type > kParTBitmask ? 0 : PAR_TypeBit(r.type);
  if (!bit) Fail(277, s.text);
  r.type = bit;
  r.f_types = 0;
  r.s_tos = 0;
  RecordScanInfo(Tok());
  if (ParDiagnosticsOn()) PAR_DIAG(2, s.text, s.switches);
}

// Body of an evaluation, the first token a number.
void FormBody() {
  ParState& s = g_par;
  FormNext();
  s.operandMayBeEmpty = true;
  // Expr: the first operand is the number just read.
  g_par.operandMayBeEmpty = false;
  FormNext();
  int last = 11;
  for (;;) {
    const int op = Tok();
    const int level = LevelOf(op);
    if (level < 1 || level > last || (level == last && level == kComparisonLevel)) break;
    const char* opPos = s.tokenStart;
    const char* rightPos = s.pos;
    FormNext();
    FormBinary(level + 1);
    PAR_PopOperand();
    ParBinary(op, opPos, rightPos);
    last = level;
  }
  FormEnd();
}

// ---- Sums, differences, products and one comparison ------------------------------------------
//
// The usual script arithmetic ("5.+1.", "3.*7.+2.", "9.<1000000.") cannot
// fail: decimal numbers of up to 18 digits and the operators "+", "-", "*"
// with at most one comparison.  Its values are computed over the grammar's
// levels without the records and the value stack; what the evaluation
// leaves is then written as the grammar's way leaves it: the result, the
// left operand of the operator applied last, the scanner behind the last
// number with the numbers' texts written over each other in the token text.

struct QuickPass {
  const ParForm& form;
  int next = 0;  // the operator to read next
  std::uint64_t operand = 0;
  bool applied = false;
  bool boolean = false;  // the value applied last is a comparison's
};

// The operator applied to its operands, noted in the pass.
std::uint64_t QuickApply(QuickPass& q, int op, std::uint64_t left, std::uint64_t right) {
  q.operand = left;
  q.applied = true;
  q.boolean = false;
  switch (op) {
    case kTokPlus: return left + right;
    case kTokMinus: return left - right;
    case kTokTimes: return left * right;
    default: {
      // Signed, as the comparison of integers.
      const auto a = static_cast<std::int64_t>(left);
      const auto b = static_cast<std::int64_t>(right);
      const bool holds = op == kTokLess     ? a < b
                         : op == kTokLessEq ? a <= b
                         : op == kTokEq     ? a == b
                         : op == kTokNotEq  ? a != b
                         : op == kTokGreaterEq ? a >= b
                                               : a > b;
      q.boolean = true;
      return holds ? 1 : 0;
    }
  }
}

// BinaryLevel over the values.
std::uint64_t QuickLevel(QuickPass& q, int lowest) {
  std::uint64_t value = q.form.value[static_cast<std::size_t>(q.next)];
  int last = 11;
  while (q.next < q.form.operators) {
    const int op = q.form.token[static_cast<std::size_t>(q.next)];
    const int level = LevelOf(op);
    if (level < lowest || level > last) break;
    ++q.next;
    const std::uint64_t right = QuickLevel(q, level + 1);
    value = QuickApply(q, op, value, right);
    last = level;
  }
  return value;
}

// True when the form is of that kind and was evaluated so.
bool QuickForm(const ParForm& form) {
  if (!form.plain) return false;
  QuickPass q{form};
  // One operator (the usual "&i+1.") needs no climbing.
  const std::uint64_t value =
      form.operators == 1 ? QuickApply(q, form.token[0], form.value[0], form.value[1]) : QuickLevel(q, 1);
  ParState& s = g_par;
  // The scanner: every number's text in turn, then the end behind the last.
  for (int i = 0; i <= form.operators; ++i) {
    const char* start = form.start[static_cast<std::size_t>(i)];
    const auto n = static_cast<std::size_t>(form.dot[static_cast<std::size_t>(i)] - start) + 1;
    ParCopyShort(s.tokenText, start, n);
    s.tokenLength = static_cast<int>(n);
  }
  const char* end = form.dot[static_cast<std::size_t>(form.operators)] + 1;
  s.pos = s.tokenStart = end;
  s.token = kTokEnd;
  s.operandMayBeEmpty = false;
  // The records: a literal's and every operator's result is an Integer
  // record of the reset head; the left operand was one of them.
  ParserResult& r = s.result;
  ParSetInt(r, kParTInteger, q.operand);
  if (q.applied) {
    std::memcpy(static_cast<void*>(&s.operand), &r, kParHeadSize);
    std::memcpy(s.operand.value, r.value, 8);
  }
  ParSetInt(r, q.boolean ? kParTBoolean : kParTInteger, value);
  return true;
}

// The operator token at p of the form text as the scanner reads it, with
// its length; 0 for one that would make the argument not of the form
// (prefix, range and classic operators, and what the scanner refuses).
int FormOperator(const char* p, std::uint32_t switches, std::uint8_t* length) {
  const char next = p[1];
  *length = 1;
  auto two = [length](int token) {
    *length = 2;
    return token;
  };
  switch (p[0]) {
    case '+': return next == '+' ? 0 : kTokPlus;
    case '-': return next == '-' ? 0 : kTokMinus;
    case '*': return (switches & kParSwStarEnds) ? 0 : kTokTimes;
    case '/': return kTokDivide;
    case '%': return kTokRemainder;
    case '<': return next == '<' ? two(kTokShl) : next == '=' ? two(kTokLessEq) : next == '>' ? 0 : kTokLess;
    case '>': return next == '>' ? two(kTokShr) : next == '=' ? two(kTokGreaterEq) : next == '<' ? 0 : kTokGreater;
    case '=': return next == '=' ? two(kTokEq) : 0;
    case '!': return next == '=' ? two(kTokNotEq) : 0;
    case '&': return next == '&' ? two(kTokLogAnd) : kTokAnd;
    case '|': return next == '|' ? two(kTokLogOr) : kTokOr;
    case '^': return next == '^' ? two(kTokLogXor) : kTokXor;
    default: return 0;
  }
}

}  // namespace

bool PAR_FormOf(const char* text, std::uint32_t switches, ParForm& out) {
  out.operators = -1;
  if (switches & kParSwBitNumbers) return false;
  int operators = 0;
  bool plain = true;
  int comparisons = 0;
  for (const char* p = text;;) {
    // A number: digits and the "." of a decimal one.
    const char* q = p;
    std::uint64_t v = 0;
    // Two digits a step while there are two (the text ends in a zero byte).
    for (;;) {
      const auto high = static_cast<unsigned char>(q[0] - '0');
      if (high > 9) break;
      const auto low = static_cast<unsigned char>(q[1] - '0');
      if (low > 9) {
        v = v * 10 + high;
        ++q;
        break;
      }
      v = v * 100 + high * 10u + low;
      q += 2;
    }
    if (q == p || q - p >= 64 || *q != '.') return false;
    const auto n = static_cast<std::size_t>(operators);
    plain = plain && q - p <= 18;
    out.start[n] = p;
    out.dot[n] = q;
    out.value[n] = v;
    p = q + 1;
    if (*p == '\0') break;
    // An operator ("!" behind a number leaves the scanner's usual way).
    std::uint8_t length = 0;
    const int token = *p == '!' || operators == kParFormOperators ? 0 : FormOperator(p, switches, &length);
    if (!token) return false;
    if (token >= kTokLess && token <= kTokGreater) {
      ++comparisons;
    } else if (token != kTokPlus && token != kTokMinus && token != kTokTimes) {
      plain = false;
    }
    out.token[n] = token;
    out.length[n] = length;
    ++operators;
    p += length;
  }
  out.operators = operators;
  out.plain = plain && comparisons <= 1;
  return true;
}

void PAR_EvaluateForm(const char* text, std::uint32_t switches, const ParForm& form) {
  ParState& s = g_par;
  s.evaluating = true;
  s.text = s.pos = s.tokenStart = text;
  PAR_Reset(switches);
  g_form = &form;
  g_formToken = 0;
  try {
    if (!ParDiagnosticsOn() && QuickForm(form)) {
      FormEnd();
      return;
    }
    FormBody();
  } catch (const ParQuietExit&) {
    if (ParDiagnosticsOn()) {
      RecordScanInfo(s.token);
      PAR_DIAG(2, s.text, switches);
    }
  }
}

void PAR_CheckSyntax(const char* text, std::uint32_t switches) { Run(text, switches, false); }
void PAR_Evaluate(const char* text, std::uint32_t switches) { Run(text, switches, true); }
