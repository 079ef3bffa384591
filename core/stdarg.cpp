// Standard argument parsing: one expression argument at the command
// processor's parse cursor, checked against a set of allowed types.
//
// The checking pass runs first (unless switch 0x200), so an argument whose
// possible types cannot match is refused before anything is evaluated; then
// the evaluation, whose type must be one of the allowed ones.  On success
// the cursor moves behind the argument.
#include <cstdio>
#include <cstring>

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
  PAR_Evaluate(text, switches);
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
