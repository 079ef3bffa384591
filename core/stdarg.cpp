// Standard argument parsing: one expression argument at the command
// processor's parse cursor, checked against a set of allowed types.
//
// The checking pass runs first (unless switch 0x200), so an argument whose
// possible types cannot match is refused before anything is evaluated; then
// the evaluation, whose type must be one of the allowed ones.  On success
// the cursor moves behind the argument.
#include <algorithm>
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
// too and compare what the two leave.
void VerifyForm(const char* text, std::uint32_t switches) {
  const ParState& s = g_par;
  const ParserResult result = s.result;
  const ParserResult operand = s.operand;
  const std::string token(s.tokenText, static_cast<std::size_t>(s.tokenLength));
  const char* pos = s.pos;
  const char* tokenStart = s.tokenStart;
  const int tok = s.token;
  const int stackCount = s.stackCount;
  const bool mayBeEmpty = s.operandMayBeEmpty;
  PAR_Evaluate(text, switches);
  if (!SameRecord(result, s.result) || !SameRecord(operand, s.operand) ||
      token != std::string(s.tokenText, static_cast<std::size_t>(s.tokenLength)) || pos != s.pos ||
      tokenStart != s.tokenStart || tok != s.token || stackCount != s.stackCount ||
      mayBeEmpty != s.operandMayBeEmpty) {
    std::fprintf(stderr, "the evaluation of \"%s\" by its form differs from the grammar's\n", text);
    std::abort();
  }
}
#endif

// PAR_Evaluate; an argument of decimal numbers ("5.", the form of the
// integer macro values) and binary operators only takes the grammar's way
// over its tokens without looking for what it cannot hold.
void Evaluate(const char* text, std::uint32_t switches) {
  ParForm numbers;
  if (!PAR_FormOf(text, switches, numbers)) {
    PAR_Evaluate(text, switches);
    return;
  }
  PAR_EvaluateForm(text, switches, numbers);
#ifndef NDEBUG
  VerifyForm(text, switches);
#endif
}

}  // namespace

std::uint32_t PAR_ParseStandardArgument(std::uint32_t allowedTypes, std::uint32_t switches) {
  ParserResult& r = g_par.result;
  const char* text = Cursor();
  if (!(switches & kStdSwNoCheck)) {
    PAR_CheckSyntax(text, switches);
    if (r.type == kParError) {
      MoveCursor(0);
      return kParError;
    }
    if ((r.f_types & kParEmpty) && !(allowedTypes & kParEmpty)) return StdError(100, switches);
  }
  if (!(switches & kStdSwNoCheck) && !(allowedTypes & r.f_types)) return StdError(101, switches);
  if (switches & kStdSwCheckOnly) {
    MoveCursor(switches);
    return r.type;
  }
  Evaluate(text, switches);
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
