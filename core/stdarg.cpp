// Standard argument parsing: one expression argument at the command
// processor's parse cursor, checked against a set of allowed types.
//
// The checking pass runs first (unless switch 0x200), so an argument whose
// possible types cannot match is refused before anything is evaluated; then
// the evaluation, whose type must be one of the allowed ones.  On success
// the cursor moves behind the argument.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/parstate.h"

namespace {

constexpr const char* kStdKeys[] = {"##STDPAR_100", "##STDPAR_101", "##STDPAR_102",
                                     "##STDPAR_103", "##STDPAR_104", "##STDPAR_105"};

const char* Base() { return CBF_ParseText(); }
const char* Cursor() { return Base() + CBF_ParseCursor(); }

// The cursor behind the argument; a terminating line feed counts a line.
void MoveCursor(std::uint32_t switches) {
  const ParserResult& r = g_par.result;
  if (r.p_ib) CBF_SetParseCursor(static_cast<std::size_t>(r.p_ib - Base()));
  if ((switches & kParSwScanEnd) && r.scaninfo.last_symbol == kTokLineEnd)
    CBF_AddLines(r.scaninfo.skipped_LF);
}

bool IsTypeBit(std::uint32_t t) {
  switch (t) {
    case kParBoolean: case kParBinary: case kParHex: case kParInteger: case kParFloat: case kParAscii:
    case kParString: case kParRange: case kParAddress: case kParAddressRange: case kParTime:
    case kParTimeRange: case kParBitmask: case kParEmpty:
      return true;
    default:
      return false;
  }
}

// "##STDPAR_n" at the parse cursor, or in quiet mode an Error result.
std::uint32_t StdError(int n, std::uint32_t switches) {
  const char* key = kStdKeys[n - 100];
  if (!(switches & kParSwQuiet)) CBF_Error(key);
  ParserResult& r = g_par.result;
  const char* position = Cursor();
  r.type = r.f_types = kParError;
  r.s_variable = 0;
  r.length = 4;
  r.p_ib = position;
  const std::int32_t no = n;
  std::memcpy(r.value, &no, sizeof no);
  std::memcpy(r.value + 8, &position, sizeof position);
  ParCopyKey(r, key);
  return kParError;
}

// The checking pass of an argument that holds only decimal numbers ("5.",
// the form of the integer macro values), operators, parentheses and blanks
// gives the same possible types for every text of the same form: it looks at
// no number's digits (the evaluation does).  What a pass gave is kept by the
// form (each number written "N"), the switches and the radix mode; an
// argument of a form met before goes straight to the evaluation, which
// starts from the state it would start from after the pass.
// An argument of decimal numbers and binary operators only (ParForm) is
// kept by its operator tokens instead.
struct KeptCheck {
  std::string form;
  int operators = -1;  // of a ParForm; -1: kept by `form`
  std::array<int, kParFormOperators> tokens{};
  std::uint32_t switches = 0;
  std::uint8_t radix = 0;
  std::uint32_t types = 0;
};
std::array<KeptCheck, 8> g_keptChecks;
std::size_t g_nextKept = 0;
std::string g_form;
bool g_formValid = false;

bool InForm(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '%': case '<': case '>': case '=': case '!':
    case '&': case '|': case '^': case '~': case '(': case ')': case ' ': case '\t':
      return true;
    default:
      return false;
  }
}

// The form of the text into g_form; false for a text of another kind.
bool MakeForm(const char* text) {
  g_form.clear();
  for (const char* p = text; *p;) {
    if (*p >= '0' && *p <= '9') {
      const char* q = p;
      while (*q >= '0' && *q <= '9') ++q;
      // Digits, the "." of a decimal number, and what cannot continue it.
      if (q - p >= 64 || *q != '.' || (q[1] != '\0' && !InForm(q[1]))) return false;
      g_form += 'N';
      p = q + 1;
    } else if (InForm(*p)) {
      g_form += *p++;
    } else {
      return false;
    }
  }
  return true;
}

bool TypesAllowed(std::uint32_t types, std::uint32_t allowedTypes) {
  return !((types & kParEmpty) && !(allowedTypes & kParEmpty)) && (allowedTypes & types) &&
         !(types & kParAddressRange);
}

// The checking pass that an argument of a known form would run: its result
// types are set and true returned when the pass is not needed.
bool SameTokens(const KeptCheck& k, const ParForm& numbers) {
  for (int i = 0; i < numbers.operators; ++i)
    if (k.tokens[static_cast<std::size_t>(i)] != numbers.token[static_cast<std::size_t>(i)]) return false;
  return true;
}

bool CheckKnown(const char* text, std::uint32_t switches, std::uint32_t allowedTypes, const ParForm& numbers) {
  g_formValid = false;
  if ((switches & kStdSwCheckOnly) || CBF_ExecutionMode() == kCbfPreview || ParDiagnosticsOn() ||
      (numbers.operators < 0 && !MakeForm(text)))
    return false;
  g_formValid = true;
  const std::uint8_t radix = CBF_RadixMode();
  for (const KeptCheck& k : g_keptChecks) {
    if (k.switches == switches && k.radix == radix && k.operators == numbers.operators &&
        (numbers.operators < 0 ? k.form == g_form : SameTokens(k, numbers))) {
      if (!TypesAllowed(k.types, allowedTypes)) return false;
      ParserResult& r = g_par.result;
      r.type = r.f_types = k.types;
      return true;
    }
  }
  return false;
}

// Keeps what the checking pass gave for the form of its text.
void KeepCheck(std::uint32_t switches, std::uint32_t allowedTypes, const ParForm& numbers) {
  const ParserResult& r = g_par.result;
  if (!g_formValid || r.type == kParError || !TypesAllowed(r.f_types, allowedTypes)) return;
  KeptCheck& k = g_keptChecks[g_nextKept];
  g_nextKept = (g_nextKept + 1) % g_keptChecks.size();
  k.operators = numbers.operators;
  if (numbers.operators < 0) {
    k.form = g_form;
  } else {
    k.form.clear();
    std::copy(numbers.token.begin(), numbers.token.begin() + numbers.operators, k.tokens.begin());
  }
  k.switches = switches;
  k.radix = CBF_RadixMode();
  k.types = r.f_types;
}

#ifndef NDEBUG
bool SameRecord(const ParserResult& a, const ParserResult& b) {
  const std::size_t n =
      std::max<std::size_t>(32, static_cast<std::size_t>(std::clamp<std::int32_t>(a.length, 0, kParValueSize)));
  return a.type == b.type && a.s_variable == b.s_variable && a.s_adr == b.s_adr && a.s_tos == b.s_tos &&
         a.f_types == b.f_types && a.p_ib == b.p_ib && a.scaninfo.last_symbol == b.scaninfo.last_symbol &&
         a.scaninfo.skipped_LF == b.scaninfo.skipped_LF &&
         a.scaninfo.s_segment_scanned == b.scaninfo.s_segment_scanned &&
         a.scaninfo.s_bankno_scanned == b.scaninfo.s_bankno_scanned &&
         a.scaninfo.s_filename_scanned == b.scaninfo.s_filename_scanned && a.length == b.length &&
         std::memcmp(a.value, b.value, n) == 0;
}

// Checked builds evaluate an argument of that form the grammar's full way
// too, from the very state the form's evaluation began with (an evaluation
// leaves parts of the records as it found them), and compare what the two
// leave.  The form's outcome is what goes on.
void VerifyForm(const char* text, std::uint32_t switches, const ParState& before) {
  static ParState formState;
  formState = g_par;
  g_par = before;
  bool failed = false;
  try {
    PAR_Evaluate(text, switches);
  } catch (...) {
    failed = true;
  }
  const ParState& s = g_par;
  const ParState& f = formState;
  if (failed || !SameRecord(f.result, s.result) || !SameRecord(f.operand, s.operand) ||
      f.tokenLength != s.tokenLength ||
      std::memcmp(f.tokenText, s.tokenText, static_cast<std::size_t>(s.tokenLength) + 1) != 0 ||
      f.pos != s.pos || f.tokenStart != s.tokenStart || f.token != s.token || f.stackCount != s.stackCount ||
      f.operandMayBeEmpty != s.operandMayBeEmpty || f.depth != s.depth || f.switches != s.switches ||
      f.evaluating != s.evaluating || f.bitNumberMode != s.bitNumberMode ||
      f.segmentScanned != s.segmentScanned || f.filenameScanned != s.filenameScanned ||
      f.symbolEnd != s.symbolEnd || f.frameCount != s.frameCount || f.arenaUsed != s.arenaUsed) {
    std::fprintf(stderr, "the evaluation of \"%s\" by its form differs from the grammar's\n", text);
    std::abort();
  }
  g_par = formState;
}
#endif

// PAR_Evaluate; an argument of decimal numbers ("5.", the form of the
// integer macro values) and binary operators only takes the grammar's way
// over its tokens without looking for what it cannot hold.
void Evaluate(const char* text, std::uint32_t switches, const ParForm& numbers) {
  if (numbers.operators < 0) {
    PAR_Evaluate(text, switches);
    return;
  }
#ifndef NDEBUG
  static ParState before;
  before = g_par;
#endif
  PAR_EvaluateForm(text, switches, numbers);
#ifndef NDEBUG
  VerifyForm(text, switches, before);
#endif
}

}  // namespace

std::uint32_t PAR_ParseStandardArgument(std::uint32_t allowedTypes, std::uint32_t switches) {
  ParserResult& r = g_par.result;
  const char* text = Cursor();
  ParForm numbers;
  PAR_FormOf(text, switches, numbers);
  if (!(switches & kStdSwNoCheck)) {
    if (!CheckKnown(text, switches, allowedTypes, numbers)) {
      PAR_CheckSyntax(text, switches);
      if (r.type == kParError) {
        MoveCursor(0);
        return kParError;
      }
      KeepCheck(switches, allowedTypes, numbers);
    }
    if ((r.f_types & kParEmpty) && !(allowedTypes & kParEmpty)) return StdError(100, switches);
  }
  if (!(switches & kStdSwNoCheck) && !(allowedTypes & r.f_types)) return StdError(101, switches);
  if (switches & kStdSwCheckOnly) {
    MoveCursor(switches);
    return r.type;
  }
  Evaluate(text, switches, numbers);
  const std::uint32_t t = r.type;
  if (t == kParEmpty) {
    if (!(allowedTypes & kParEmpty)) return StdError(100, switches);
    MoveCursor(switches);
    return t;
  }
  if (t == kParError) {
    if (switches & kParSwQuiet) return t;
    if (!(switches & kParSwQuietSymbol)) CBF_Error(r.ErrorKey());
    // Behind the symbol that could not be looked up.
    const char* end = g_par.symbolEnd ? g_par.symbolEnd : r.p_ib;
    if (end) CBF_SetParseCursor(static_cast<std::size_t>(end - Base()));
    return t;
  }
  if (!IsTypeBit(t)) return StdError(102, switches);
  if (!(allowedTypes & t)) return StdError(101, switches);
  MoveCursor(switches);
  return t;
}

int PAR_ParseStandardArgumentInRange(std::uint32_t lowest, std::uint32_t highest,
                                     std::uint32_t allowedTypes, int rangeQuiet,
                                     std::uint32_t switches) {
  ParserResult& r = g_par.result;
  const char* text = Cursor();
  PAR_CheckSyntax(text, switches);
  if (r.type == kParError) CBF_Error(r.ErrorKey());
  if ((r.f_types & kParEmpty) && !(allowedTypes & kParEmpty)) CBF_Error(kStdKeys[0]);
  if (!(r.f_types & allowedTypes)) CBF_Error(kStdKeys[1]);
  PAR_Evaluate(text, switches);
  const std::uint32_t t = r.type;
  if (t == kParError) CBF_Error(r.ErrorKey());
  if (t == kParEmpty) {
    if (!(allowedTypes & kParEmpty)) CBF_Error(kStdKeys[0]);
    MoveCursor(switches);
    return 0;
  }
  if (!(allowedTypes & t)) CBF_Error(kStdKeys[1]);
  if (!(t & kParIntKinds)) CBF_Error(kStdKeys[5]);
  const auto v = static_cast<std::uint32_t>(r.I());
  if (v < lowest) {
    if (rangeQuiet) return 1;
    CBF_Error(kStdKeys[3]);
  }
  if (v > highest) {
    if (rangeQuiet) return 2;
    CBF_Error(kStdKeys[4]);
  }
  MoveCursor(switches);
  return 0;
}
