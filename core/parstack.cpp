// The parser's machinery: per-evaluation reset, the value stack and the
// left operand, the error raiser with its quiet and incomplete-input rules,
// the argument arena, the name buffers, functions called inside
// expressions, and the string operators and comparisons.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/parstate.h"
#include "core/host/state.h"

// Keeps the parser's whole state in one global record and moves values between three places: the
// result, the left operand and a byte stack of variable-length entries. A push stores the result's
// head and only its used value bytes; a pop rebuilds a record from them. A function call opens a
// frame at look-up, has its arguments checked against the table row, closes the frame, and then
// has its returned value taken from the operand into the result. Errors overwrite the result with
// an error record before control leaves, and the code behind a raised error relies on not being
// reached. The string operators and comparisons expect the left value in the operand and the right
// one in the result.
ParState g_par;

// The copy covers the complete state, including both 13000-byte areas, and lives on the heap. The
// destructor writes it back in place, so addresses into the arena or the name buffers hold their
// old bytes again. Whatever was computed in between is lost unless it was copied out of g_par
// first.
ParStateKeeper::ParStateKeeper() : saved_(std::make_unique<ParState>(g_par)) {}
ParStateKeeper::~ParStateKeeper() { g_par = *saved_; }

namespace {

// Puts every member back to its initial value, including those that PAR_Reset leaves alone, such
// as the descriptor, the look-up key, the last symbol and the message arguments.
void ParReset() { g_par = ParState{}; }
KvnResetRegistration g_parReset(ParReset);

// Rounds up to the next multiple of 8: 13 becomes 20 and then 16, while 16 stays 16.
std::size_t Align8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

// Bounds the stored length before it is used as a copy size: a negative length counts as 0, and
// one above kParValueSize is cut to the size of the value area.
std::size_t ValueLength(const ParserResult& r) {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(r.length, 0, kParValueSize));
}

// Copies a value of n bytes; the usual values (integers, floats) have at
// most 16 and are copied without a call.
void CopyValue(unsigned char* to, const unsigned char* from, std::size_t n) {
  switch (n) {
    case 0: return;
    case 8: std::memcpy(to, from, 8); return;
    case 12: std::memcpy(to, from, 12); return;
    case 16: std::memcpy(to, from, 16); return;
    default: std::memcpy(to, from, n); return;
  }
}

// True when the pointer lies within [begin, end].
bool Within(const char* p, const char* begin, const char* end) {
  // std::less_equal gives a total order even for pointers into different arrays, where the
  // built-in comparison promises none. The end is included, so a position on the closing NUL still
  // belongs to the text.
  std::less_equal<const char*> le;
  return le(begin, p) && le(p, end);
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\v' || c == ',' || c == ';'; }

// Errors that end a preview quietly when they are met at the end of the
// text behind a separator (the argument may still be completed).
bool IncompleteBehindSeparator(int n) {
  switch (n) {
    case 106: case 116: case 122: case 123: case 126: case 127: case 128: case 129:
    case 131: case 132: case 222: case 260: case 261: case 262: case 264: case 265:
    case 269: case 272: case 273: case 274: case 275: case 276: case 344:
      return true;
    default:
      return false;
  }
}

// Whether the error only shows that the line being typed is not complete yet.
bool IncompleteInput(int n, const char* position) {
  const ParState& s = g_par;
  // These two numbers count as incomplete wherever they occur; the tests below also look at the
  // position.
  if (n == 255 || n == 381) return true;
  const char* scan = s.pos;
  // Holds when the scan stands on the very last character and it is one of these letters. The test
  // of scan[0] must come first: it keeps scan[1] inside the text, and strchr would also find a
  // NUL.
  if ((n == 350 || n == 362) && scan[0] != '\0' && scan[1] == '\0' &&
      std::strchr("AOXaox", scan[0]) != nullptr)
    return true;
  // The end of the text is taken from the error position if that lies there, otherwise from the
  // scan position. If neither is at the end, more typing would not help and the error is a real
  // one.
  const char* end = nullptr;
  if (position && *position == '\0') end = position;
  if (!end && *scan == '\0') end = scan;
  if (!end) return false;
  // An empty text is treated as if a blank preceded its end, so it goes on to the rules for
  // separators.
  const char prev = end > s.text ? end[-1] : ' ';
  // The text stops directly behind something other than a separator, so that last item may still
  // grow, whatever the error number is.
  if (!IsSeparator(prev)) return true;
  if (IncompleteBehindSeparator(n)) return true;
  const char* c = end;
  while (c > s.text && (c[-1] == ' ' || c[-1] == '\t' || c[-1] == '\v')) --c;
  // The last character that is not a blank or tab decides here. For "1, " the loop steps back over
  // the blank and finds the comma, which makes 246 and 253 incomplete.
  const char last = c > s.text ? c[-1] : '\0';
  if (n == 246) return last == ',' || last == ';';
  // A semicolon counts only as part of ":;". The comparison with the start of the text keeps c[-2]
  // from reading in front of it.
  if (n == 253) return last == ',' || (last == ';' && c - 1 > s.text && c[-2] == ':');
  return false;
}

bool QuietError(int n) {
  // kParSwQuiet silences every number; each of the other switches silences just the one number
  // paired with it.
  const std::uint32_t sw = g_par.switches;
  return (sw & kParSwQuiet) || (n == 282 && (sw & kParSwQuiet282)) ||
         (n == 345 && (sw & kParSwQuiet345)) || (n == 219 && (sw & kParSwQuietSymbol)) ||
         (n == 386 && (sw & kParSwQuiet386));
}

// Moves the command processor's parse cursor to a position of its text.
void SetParseCursorTo(const char* position) {
  // The position may be null or point into a text other than the command's; the cursor then stays
  // where it is.
  const char* base = CBF_ParseText();
  if (!position || !base) return;
  const char* end = base + std::strlen(base);
  if (Within(position, base, end)) CBF_SetParseCursor(static_cast<std::size_t>(position - base));
}

// The four integer codes share one word because PAR_CheckArgumentType accepts any of them for any
// other.
const char* TypeWord(std::uint32_t code) {
  switch (code) {
    case kParTBoolean: return "BOOLEAN";
    case kParTBinary:
    case kParTHex:
    case kParTInteger:
    case kParTAscii: return "INTNUMERIC";
    case kParTFloat: return "FLOAT";
    case kParTString: return "STRING";
    case kParTRange: return "RANGE";
    case kParTAddress: return "ADDRESS";
    case kParTAddressRange: return "ADDRESSRANGE";
    case kParTTime: return "TIME";
    case kParTTimeRange: return "TIMERANGE";
    case kParTBitmask: return "BITMASK";
    default: return "";
  }
}

bool IsIntCode(std::uint32_t code) {
  return code == kParTBinary || code == kParTHex || code == kParTInteger || code == kParTAscii;
}

// A null table is a valid outcome: PAR_FindFunctionRow reports it as not found, and the look-up
// goes on to the common table.
const ScriptFunctionEntry* DeviceFunctions() {
  const SystemDevice* d = DEV_Current();
  return d ? d->serviceTable : nullptr;
}

// Linear address of an address-range element for the ordering check.
std::uint64_t OrderKey(const ParAddress& a) {
  // In a segmented address the upper 16 bits of the 32-bit offset are scaled by 16 and added to
  // the lower 16, so different pairs can give the same key. Offset 0x12340010 gives 0x12340 + 0x10
  // = 0x12350. Other addresses compare by offset, cut to 32 bits unless the type is wide.
  const bool segmented = (a.type == 5 && !(a.access & kAccessA)) || (a.type == 7 && (a.access & 0x200000));
  if (segmented) return ((a.offset >> 16) & 0xFFFF) * 16 + (a.offset & 0xFFFF);
  return ADR_IsWideType(a.type) ? a.offset : (a.offset & 0xFFFFFFFF);
}

// The rules for an access word that a function returns.
bool ReturnedAccessValid(const ParAddress& a) {
  const AddressTypeDescriptor* d = g_par.descriptor;
  if (!d) PAR_Error(358, g_par.tokenStart);
  const std::uint32_t space = a.access & kAccessSpaceMask;
  const bool absolute = (a.access & kAccessA) != 0;
  // Each group of types limits how a space may be combined with the absolute flag. In the first
  // group a space needs a descriptor with spaceIds and no absolute flag; the second allows both
  // together for spaces up to 15. Types not listed pass unchecked.
  switch (a.type) {
    case 1: case 12: case 20: case 26: case 27: case 32: case 37: case 38: case 44: case 154:
      return space == 0 || (!absolute && d->spaceIds);
    case 15: case 18: case 40: case 143:
      if (space != 0 && !d->spaceIds) return false;
      return !absolute || space <= 15;
    case 36:
      return space == 0 || d->spaceIds;
    case 5:
      return !absolute || space == 0;
    case 7:
      return !(absolute || (a.access & 0x200000)) || space == 0;
    default:
      return true;
  }
}

}  // namespace

ParserResult& PAR_Result() { return g_par.result; }
ParserResult& PAR_Operand() { return g_par.operand; }

// Only the first 32 value bytes are cleared, which covers the short values; older bytes may remain
// behind them. Readers must therefore go by the type and the length.
void ParClearResult(ParserResult& r) {
  r.type = 0;
  r.s_variable = r.s_adr = r.s_tos = 0;
  r.f_types = 0;
  r.length = 0;
  r.scaninfo = ParScanInfo{};
  std::memset(r.value, 0, 32);
}

// The key starts at byte 16 because PAR_Error keeps the number at byte 0 and the position at byte
// 8. Longer keys are cut to kSearchItemMax, and a null key is stored as an empty string.
void ParCopyKey(ParserResult& r, const char* key) {
  char* out = reinterpret_cast<char*>(r.value + 16);
  const std::size_t n = key ? strnlen(key, kSearchItemMax) : 0;
  std::memcpy(out, key ? key : "", n);
  out[n] = '\0';
}

// The length matters as much as the value: a push copies exactly that many value bytes, so a
// setter that left an old length would lose or drag along data.
void ParSetInt(ParserResult& r, std::uint32_t code, std::uint64_t value) {
  r.type = code;
  r.SetI(value);
  r.length = 8;
}

void ParSetBool(ParserResult& r, bool value) { ParSetInt(r, kParTBoolean, value ? 1 : 0); }

void ParSetFloat(ParserResult& r, const SoftFloat& value) {
  r.type = kParTFloat;
  r.SetF(value);
  r.length = 12;
}

// ---- Reset and value stack -------------------------------------------------------------

void PAR_Reset(std::uint32_t switches) {
  // Prepares one pass without touching evaluating, the text pointers, the descriptor or the
  // operand, which keep what they held before. Setting arenaUsed to 0 gives up all earlier
  // argument copies: pointers to them now lead to bytes that the next PAR_ArenaCopy overwrites.
  ParState& s = g_par;
  s.switches = switches;
  s.tokenLength = 0;
  s.tokenText[0] = '\0';
  s.stackCount = 0;
  ParClearResult(s.result);
  s.token = kTokNone;
  s.segmentScanned = s.bankScanned = s.filenameScanned = 0;
  s.symbolLength = s.segmentLength = 0;
  s.symbolName[0] = s.segmentName[0] = '\0';
  s.rawArgument = false;
  s.arenaUsed = 0;
  s.bitNumberMode = (switches & kParSwBitNumbers) != 0;
  s.frameCount = 0;
  s.commonTable = ZEV_CommonFunctionTable();
  s.depth = 0;
  s.operandMayBeEmpty = false;
  s.symbolEnd = nullptr;
}

// Leaves the result itself unchanged, so the caller must overwrite or clear it. Because a cleared
// result is skipped on an empty stack, a push does not guarantee an entry for a later pop.
void PAR_PushResult() {
  ParState& s = g_par;
  ParserResult& r = s.result;
  // A cleared result pushed onto the empty stack leaves it empty.
  if (s.stackCount == 0 && r.type == 0) return;
  const std::size_t len = ValueLength(r);
  std::size_t at = 0;
  if (s.stackCount > 0) {
    const std::size_t top = s.entryOffset[s.stackCount - 1];
    std::int32_t topLength;
    // Entries are raw bytes, so the length of the top entry is copied out of its head. This needs
    // the length field to lie in front of the value, within kParHeadSize.
    std::memcpy(&topLength, s.stack + top + offsetof(ParserResult, length), sizeof topLength);
    // The new entry starts behind the head and the used value bytes of the top one, rounded up to
    // 8. An entry with a 12-byte float therefore occupies its head plus 12 bytes and the padding.
    at = Align8(top + kParHeadSize +
                static_cast<std::size_t>(std::clamp<std::int32_t>(topLength, 0, kParValueSize)));
  }
  // Both limits are tested before anything is written, so a full stack keeps its entries intact.
  if (s.stackCount >= kParStackEntries || at + kParHeadSize + len >= kParStackSize)
    PAR_Error(270, s.tokenStart);
  std::memcpy(s.stack + at, &r, kParHeadSize);
  CopyValue(s.stack + at + kParHeadSize, r.value, len);
  s.entryOffset[s.stackCount++] = static_cast<std::uint32_t>(at);
}

// The head must be restored first, because it brings the length that tells how many value bytes
// follow. Bytes of the record behind that length keep their old content.
void ParPopInto(ParserResult& record) {
  ParState& s = g_par;
  if (s.stackCount == 0) PAR_Error(271, s.tokenStart);
  const std::size_t at = s.entryOffset[--s.stackCount];
  std::memcpy(static_cast<void*>(&record), s.stack + at, kParHeadSize);
  CopyValue(record.value, s.stack + at + kParHeadSize, ValueLength(record));
}

void PAR_PopResult() { ParPopInto(g_par.result); }
// Popping into the operand leaves the result alone, which puts a saved left value beside a freshly
// computed right one.
void PAR_PopOperand() { ParPopInto(g_par.operand); }

// ---- Errors -------------------------------------------------------------------------------

void PAR_Error(int number, const char* position) {
  // The error record is complete before any of the exits below is taken, so whoever handles the
  // exit can read number, position and key from the result. The order of the exits counts: a quiet
  // error is thrown even in preview mode, and only the rest can end as incomplete input or as a
  // reported message.
  ParState& s = g_par;
  ParserResult& r = s.result;
  // Number 5 gives "##PAR_005"; the remainder keeps the number to three digits, so the key fits
  // its 16 bytes.
  std::snprintf(s.errorKey, sizeof s.errorKey, "##PAR_%03d", number % 1000);
  r.type = r.f_types = kParError;
  r.s_variable = 0;
  r.length = 4;
  r.p_ib = position;
  const std::int32_t no = number;
  std::memcpy(r.value, &no, sizeof no);
  std::memcpy(r.value + 8, &position, sizeof position);
  // Error 219 shows the key last left by PAR_SetLookupError, so the symbol look-up can give its
  // own reason for the failure.
  const char* key = number == 219 ? s.lookupKey : s.errorKey;
  ParCopyKey(r, key);
  SetParseCursorTo(position);
  if (QuietError(number)) throw ParQuietExit{};
  if (CBF_ExecutionMode() == kCbfPreview && IncompleteInput(number, position)) CBF_Abort();
  if (ParDiagnosticsOn()) PAR_DIAG(2, s.text, s.switches);
  CBF_Error(reinterpret_cast<const char*>(r.value + 16));
}

// Reports without ending the evaluation: the result is not touched, and the parse cursor is moved
// only for the message and then put back.
void PAR_Notice(int number, const char* position) {
  char key[16];
  std::snprintf(key, sizeof key, "##PAR_%03d", number % 1000);
  const std::size_t saved = CBF_ParseCursor();
  SetParseCursorTo(position);
  CBF_ReportError(key);
  CBF_SetParseCursor(saved);
}

void PAR_SetMessageArgument(int n, const char* text) {
  ParState& s = g_par;
  // A number outside 0 to 9 is redirected to slot 0 with a fixed text, which keeps the array
  // access in bounds.
  if (n < 0 || n > 9) {
    n = 0;
    text = "internal error PAR_FunctionSyntaxErrorWithArgN";
  }
  // The text is copied into the state before its pointer is handed on, because callers such as
  // ParHexArgument pass a local buffer. Texts over 254 characters are cut, and null becomes an
  // empty string.
  std::snprintf(s.messageArgs[n], sizeof s.messageArgs[n], "%s", text ? text : "");
  WIN_SetMessageArg(n, s.messageArgs[n]);
}

const char* PAR_MessageArgument(int n) { return n >= 0 && n <= 9 ? g_par.messageArgs[n] : ""; }

void ParHexArgument(int n, std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  PAR_SetMessageArgument(n, text);
}

ParLastSymbol& PAR_LastSymbol() { return g_par.lastSymbol; }
// Only the pointer is kept, so the key must live until the error is raised; a string literal does.
void PAR_SetLookupError(const char* key) { g_par.lookupKey = key ? key : "#sym_notavail"; }
const char* PAR_LookupErrorKey() { return g_par.lookupKey; }

// ---- Arena and names ------------------------------------------------------------------------

void* PAR_ArenaCopy(const void* data, std::size_t length) {
  // Single copies are never released; the space comes back when arenaUsed is reset. With 12 bytes
  // used, an 8-byte copy starts at 16 and leaves 24 used. A zero length gives null, not an error,
  // so callers must accept a null pointer for an empty value.
  ParState& s = g_par;
  if (length == 0) return nullptr;
  const std::size_t at = Align8(s.arenaUsed);
  if (at + length > kParArenaSize) PAR_Error(257, s.tokenStart);
  std::memcpy(s.arena + at, data, length);
  s.arenaUsed = at + length;
  return s.arena + at;
}

const void* PAR_SaveResultValue() {
  ParserResult& r = g_par.result;
  // Only types from kParTBoolean to kParTBitmask can be function arguments. The check relies on
  // those codes being contiguous, and the refused type goes into the message in hexadecimal.
  if (r.type < kParTBoolean || r.type > kParTBitmask) {
    ParHexArgument(0, r.type);
    PAR_Error(258, g_par.tokenStart);
  }
  return PAR_ArenaCopy(r.value, ValueLength(r));
}

namespace {

void AppendName(char* buffer, int& length) {
  ParState& s = g_par;
  // The buffers have kParStringMax + 1 bytes, so a name of exactly the maximum length still has
  // room for its NUL. Names grow token by token, hence a new one must start with the matching
  // reset.
  if (length + s.tokenLength > static_cast<int>(kParStringMax)) PAR_Error(267, s.tokenStart);
  std::memcpy(buffer + length, s.tokenText, static_cast<std::size_t>(s.tokenLength));
  length += s.tokenLength;
  buffer[length] = '\0';
}

}  // namespace

void PAR_AppendSymbolName() { AppendName(g_par.symbolName, g_par.symbolLength); }
void PAR_AppendSegmentName() { AppendName(g_par.segmentName, g_par.segmentLength); }
void PAR_ResetSymbolName() {
  g_par.symbolLength = 0;
  g_par.symbolName[0] = '\0';
}
void PAR_ResetSegmentName() {
  g_par.segmentLength = 0;
  g_par.segmentName[0] = '\0';
}

// ---- Functions ---------------------------------------------------------------------------------

int PAR_FindFunctionRow(const ScriptFunctionEntry* table, const char* name,
                        const ScriptFunctionEntry** found) {
  // A chain of tables: an end row may name the next one.  The hop count
  // only guards against a chain that loops.
  for (int hops = 0; table && hops < 64; ++hops) {
    // A row with an empty name ends a table, so every table needs one; its next pointer is
    // followed only after all rows have failed to match.
    const ScriptFunctionEntry* row = table;
    for (; row->name[0] != '\0'; ++row) {
      // The comparison stops at the width of the name field, so a name that fills it completely
      // needs no NUL.
      if (std::strncmp(row->name, name, sizeof row->name) == 0) {
        *found = row;
        return 0;
      }
    }
    table = row->next;
  }
  return 2;
}

const ScriptFunctionEntry* PAR_CurrentFunctionRow() {
  // The call frame was popped just before the handler runs; its row stays
  // in place above the frame count.
  const ParState& s = g_par;
  // A count equal to kParMaxDepth is still a valid index, because the array has one frame more
  // than that.
  if (s.frameCount < 0 || s.frameCount > kParMaxDepth) return nullptr;
  return s.frames[s.frameCount].row;
}

// Returns 0 when the call was opened, 2 for an unknown name, 1 for a row with flags set, 3 for a
// row with too many arguments and 4 for one without a handler. The device's table is searched
// first, so its functions hide common ones of the same name. A non-zero return leaves stack,
// frames and result unchanged.
int PAR_LookupFunction() {
  ParState& s = g_par;
  const ScriptFunctionEntry* row = nullptr;
  int code = PAR_FindFunctionRow(DeviceFunctions(), s.tokenText, &row);
  if (code != 0) code = PAR_FindFunctionRow(s.commonTable, s.tokenText, &row);
  if (code != 0) return 2;
  if (row->flags != 0) return 1;
  if (row->argumentCount > static_cast<std::uint32_t>(kScriptFunctionMaxArgs)) return 3;
  if (!row->handler) return 4;
  if (s.frameCount >= kParMaxDepth) PAR_Error(270, s.tokenStart);
  // The pending value is saved before the result is turned into the call marker, which carries the
  // index of the new frame. PAR_PopCallFrame later expects this marker back in the result.
  PAR_PushResult();
  s.frames[s.frameCount] = ParCallFrame{row, 0};
  ParserResult& r = s.result;
  ParClearResult(r);
  r.type = kParTCall;
  r.SetI(static_cast<std::uint64_t>(s.frameCount));
  r.length = 8;
  ++s.frameCount;
  return 0;
}

// Needs an open frame. Returns 0 and counts the argument when it fits, 1 for a wrong type with the
// expected word in message argument 0, 2 when the row takes no further argument, and 3 when the
// row itself declares an unknown type.
int PAR_CheckArgumentType() {
  ParState& s = g_par;
  ParCallFrame& f = s.frames[s.frameCount - 1];
  if (f.arguments >= static_cast<int>(f.row->argumentCount)) return 2;
  const std::uint32_t declared = f.row->argumentTypes[f.arguments];
  const std::uint32_t actual = s.result.type;
  bool ok;
  // An integer parameter takes any of the four integer codes, so a hexadecimal literal fits a
  // decimal one; all other types must match exactly.
  if (IsIntCode(declared)) {
    ok = IsIntCode(actual);
  } else if (declared >= kParTBoolean && declared <= kParTBitmask) {
    ok = actual == declared;
  } else {
    ParHexArgument(0, declared);
    return 3;
  }
  if (!ok) {
    PAR_SetMessageArgument(0, TypeWord(declared));
    return 1;
  }
  ++f.arguments;
  return 0;
}

void PAR_PopCallFrame() {
  ParState& s = g_par;
  // Finding anything but the call marker means that pushes and pops did not balance during the
  // arguments.
  if (s.result.type != kParTCall || s.frameCount == 0) PAR_Error(259, s.tokenStart);
  --s.frameCount;
}

void PAR_TakeFunctionResult(const char* position) {
  ParState& s = g_par;
  ParserResult& r = s.result;
  const ParserResult& o = s.operand;
  // Must run after PAR_PopCallFrame and before another call is opened: the popped frame then still
  // lies at index frameCount, and a new call would overwrite its row.
  const ScriptFunctionEntry* row = s.frames[s.frameCount].row;
  // The type comes from the table row, not from the operand, so the bytes the handler left are
  // interpreted as the declared type and checked accordingly.
  const std::uint32_t code = row->resultType;
  r.type = code;
  r.s_variable = 0;
  r.s_adr = 0;
  switch (code) {
    case kParTEmpty:
      r.length = 0;
      std::memset(r.value, 0, 32);
      break;
    case kParTFloat:
      std::memcpy(r.value, o.value, 12);
      r.length = 12;
      break;
    case kParTString: {
      // The terminator must lie within the value area; this search is what makes the copy below
      // bounded. The stored length includes it, so "ab" gets length 3.
      const void* nul = std::memchr(o.value, '\0', kParValueSize);
      if (!nul) PAR_Error(398, position);
      const std::size_t n = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - o.value);
      std::memcpy(r.value, o.value, n + 1);
      r.length = static_cast<std::int32_t>(n + 1);
      break;
    }
    case kParTRange: {
      const std::int32_t n = o.Count();
      // The elements are pairs, so the count must be even and at least 2. They may not descend,
      // but equal neighbours pass: 1, 5, 5, 9 is accepted and 5, 1 is refused.
      if (n < 2 || n > kParRangeMax || (n & 1)) PAR_Error(256, position);
      for (int k = 1; k < n; ++k)
        if (o.Elem(k - 1) > o.Elem(k)) PAR_Error(256, position);
      std::memcpy(r.value, o.value, 8 + 8 * static_cast<std::size_t>(n));
      r.length = 8 + 8 * n;
      break;
    }
    case kParTAddress: {
      const ParAddress a = o.Adr();
      if (PAR_CheckAddressType(a.type) != 0) PAR_Error(224, position);
      if (!ReturnedAccessValid(a)) PAR_Error(256, position);
      r.SetAdr(a);
      r.length = 16;
      s.segmentScanned = 1;
      break;
    }
    case kParTAddressRange: {
      const std::int32_t n = o.Count();
      if (n < 2 || n > kParAddressRangeMax || (n & 1)) PAR_Error(256, position);
      // The first address stands for all: the loop demands the same type and access word of every
      // other element, so checking its type and access once is enough.
      const ParAddress first = o.AdrElem(0);
      if (PAR_CheckAddressType(first.type) != 0) PAR_Error(224, position);
      for (int k = 1; k < n; ++k) {
        const ParAddress prev = o.AdrElem(k - 1);
        const ParAddress cur = o.AdrElem(k);
        if (cur.type != first.type || cur.access != first.access || OrderKey(cur) < OrderKey(prev))
          PAR_Error(256, position);
      }
      if (!ReturnedAccessValid(first)) PAR_Error(256, position);
      std::memcpy(r.value, o.value, 8 + kParAdrSize * static_cast<std::size_t>(n));
      // Counts 8 bytes for the element count and 16 for each address, which must agree with
      // kParAdrSize in the copy above.
      r.length = 8 + 16 * n;
      s.segmentScanned = 1;
      break;
    }
    case kParTTimeRange: {
      const auto from = static_cast<std::int64_t>(o.Word2(0));
      const auto to = static_cast<std::int64_t>(o.Word2(1));
      // Both ends are signed; with a start that is not negative and an end not before it, the end
      // cannot be negative either.
      if (from < 0 || to < from) PAR_Error(256, position);
      std::memcpy(r.value, o.value, 16);
      r.length = 16;
      break;
    }
    case kParTBitmask:
      std::memcpy(r.value, o.value, 16);
      r.length = 16;
      break;
    case kParTBoolean:
    case kParTBinary:
    case kParTHex:
    case kParTInteger:
    case kParTAscii:
    case kParTTime:
      std::memcpy(r.value, o.value, 8);
      r.length = 8;
      break;
    default:
      // Left in the type word; the end of the evaluation refuses it.
      r.length = 0;
      break;
  }
}

// ---- Strings -------------------------------------------------------------------------------------

void PAR_StringConcat(const char* position) {
  ParserResult& r = g_par.result;
  const ParserResult& l = g_par.operand;
  const std::size_t ll = std::strlen(l.S());
  const std::size_t rl = std::strlen(r.S());
  if (ll + rl > kParStringMax) PAR_Error(266, position);
  // The right string has to move out of the way, with its NUL, before the left one is copied in
  // front. For "ab" and "cd" it moves to byte 2, and the length becomes 5. The areas can overlap,
  // hence memmove.
  std::memmove(r.value + ll, r.value, rl + 1);
  std::memcpy(r.value, l.value, ll);
  r.type = kParTString;
  r.length = static_cast<std::int32_t>(ll + rl + 1);
}

void PAR_StringAppendChar(const char* position) {
  ParserResult& r = g_par.result;
  const ParserResult& l = g_par.operand;
  // The character must be read before the left string is copied over the integer's bytes. Only the
  // low 8 bits count: 0x141 appends "A", and a zero byte appends nothing, even to a string of
  // maximum length.
  const char c = static_cast<char>(r.I() & 0xFF);
  const std::size_t ll = std::strlen(l.S());
  if (c != '\0' && ll >= kParStringMax) PAR_Error(266, position);
  std::memcpy(r.value, l.value, ll);
  std::size_t n = ll;
  if (c != '\0') r.value[n++] = static_cast<unsigned char>(c);
  r.value[n] = 0;
  r.type = kParTString;
  r.length = static_cast<std::int32_t>(n + 1);
}

void PAR_StringPrependChar(const char* position) {
  ParserResult& r = g_par.result;
  const ParserResult& l = g_par.operand;
  // The string is already in the result here, so it is shifted by one byte in place; a zero
  // character leaves its text as it is.
  const char c = static_cast<char>(l.I() & 0xFF);
  std::size_t n = std::strlen(r.S());
  if (c != '\0') {
    if (n >= kParStringMax) PAR_Error(266, position);
    std::memmove(r.value + 1, r.value, n + 1);
    r.value[0] = static_cast<unsigned char>(c);
    ++n;
  }
  r.type = kParTString;
  r.length = static_cast<std::int32_t>(n + 1);
}

namespace {

// The count of a string shift: a magnitude with a non-zero high word
// counts as 4096.
std::size_t ShiftCount(std::uint64_t magnitude) { return (magnitude >> 32) ? 4096 : magnitude; }

// A shift lengthens the string by repeating its edge character: "abc" shifted left by 2 gives
// "abccc", to the right "aaabc". The result must already be a string, since the type is not set.
void ShiftString(std::uint64_t magnitude, bool left) {
  ParserResult& r = g_par.result;
  char* s = r.S();
  std::size_t n = ShiftCount(magnitude);
  if (n == 0) return;
  std::size_t len = std::strlen(s);
  if (len == 0) {
    // The empty string counts as one blank: both directions give n blanks.
    s[0] = ' ';
    len = 1;
    --n;
  }
  // Capping the count one below the maximum keeps at least one character of the original string.
  n = std::min<std::size_t>(n, kParStringMax - 1);
  std::size_t total = len + n;
  if (left) {
    const char last = s[len - 1];
    if (total > kParStringMax) {
      // A left shift that gets too long loses characters at the front. With 3 characters and the
      // largest count the total is 2 over the maximum, so 2 are dropped and the last one remains.
      const std::size_t drop = total - kParStringMax;
      std::memmove(s, s + drop, len - drop);
      len -= drop;
      total = kParStringMax;
    }
    std::memset(s + len, last, n);
  } else {
    const char first = s[0];
    if (total > kParStringMax) {
      // A right shift loses characters at the end instead.
      len = kParStringMax - n;
      total = kParStringMax;
    }
    std::memmove(s + n, s, len);
    std::memset(s, first, n);
  }
  // Also needed when nothing was added: an empty string shifted by 1 has only had its NUL replaced
  // by a blank.
  s[total] = '\0';
  r.length = static_cast<std::int32_t>(total + 1);
}

std::uint64_t Magnitude(std::int64_t count) {
  // Negating after the conversion to unsigned avoids signed overflow for the smallest 64-bit
  // value. Its magnitude has a non-zero high word, so ShiftCount makes it 4096.
  return count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
}

}  // namespace

// A negative count shifts the other way: left by -2 is right by 2.
void PAR_StringShiftLeft(std::int64_t count) { ShiftString(Magnitude(count), count >= 0); }
void PAR_StringShiftRight(std::int64_t count) { ShiftString(Magnitude(count), count < 0); }

int PAR_CompareStrings(int op) {
  const char* a = g_par.operand.S();
  const char* b = g_par.result.S();
  if (op == kTokEq) return std::strcmp(a, b) == 0;
  if (op == kTokNotEq) return std::strcmp(a, b) != 0;
  const std::size_t la = std::strlen(a);
  const std::size_t lb = std::strlen(b);
  // Order goes by length first and by content only for equal lengths, so "b" is less than "aa".
  int c = la < lb ? -1 : (la > lb ? 1 : std::strcmp(a, b));
  switch (op) {
    case kTokLess: return c < 0;
    case kTokLessEq: return c <= 0;
    case kTokGreaterEq: return c >= 0;
    // Any operator not listed is treated as "greater", so callers must pass comparison tokens
    // only.
    default: return c > 0;
  }
}

int PAR_CompareFloats(int op) {
  const SoftFloat l = g_par.operand.F();
  const SoftFloat r = g_par.result.F();
  // Only "less" and "equal" are computed; the rest follow by swapping or negating. For example, l
  // <= r is tested as not r < l.
  switch (op) {
    case kTokLess: return MATH_FloatLess(l, r);
    case kTokLessEq: return !MATH_FloatLess(r, l);
    case kTokEq: return MATH_FloatEqual(l, r);
    case kTokNotEq: return !MATH_FloatEqual(l, r);
    case kTokGreaterEq: return !MATH_FloatLess(l, r);
    default: return MATH_FloatLess(r, l);
  }
}
