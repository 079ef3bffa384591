// The value fetchers of the command processor: values, typed values, the
// general value/range/address/time argument, frequencies and value lists.
//
// Each fetcher pushes its parse level (so the command line knows that a
// value is expected here), reads the argument through the expression
// parser and leaves it in the shared argument result (CBF_ArgResult); the
// full record stays readable as PAR_Result().
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/par.h"
#include "core/host/state.h"

namespace {

// The two switch sets differ only in kParSwScanEnd; callers select the one without it through
// 0x20000 in a type mask, or through 2 in the flags of CBF_ParseValueList.
constexpr std::uint32_t kSwEvaluate = kStdSwNoCheck | kParSwScanEnd;  // mode 513
constexpr std::uint32_t kSwEvaluateAtEnd = kStdSwNoCheck;             // mode 512
constexpr std::int64_t kUnitsPerSecond = 12800000000;
constexpr std::size_t kValueListMax = 1024;

#define CBF_OK_ROW {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"}
#define CBF_END_ROW {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}

// Row order matters: OptionalValue addresses row 0 as the accept row and row 1 as the value row,
// and rewrites the label and long name of row 1 on each call. The table therefore cannot be const,
// and it keeps the last caller's texts.
CommandEntry g_valueTable[] = {CBF_OK_ROW,
                               {kCmdValueItem, nullptr, nullptr, " <value> ", 0, nullptr, nullptr},
                               {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, nullptr},
                               CBF_END_ROW};
// Used by CBF_ValueArgAlt alone, so setting its label leaves the one in g_valueTable untouched.
CommandEntry g_valueTableAlt[] = {CBF_OK_ROW,
                                  {kCmdValueItem, nullptr, nullptr, " <value> ", 0, nullptr, nullptr},
                                  {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, nullptr},
                                  CBF_END_ROW};
CommandEntry g_typedTable[] = {CBF_OK_ROW,
                               {kCmdValueItem, nullptr, nullptr, " <value> ", 0, nullptr, nullptr},
                               {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, nullptr},
                               CBF_END_ROW};
CommandEntry g_frequencyTable[] = {CBF_OK_ROW,
                                   {kCmdValueItem, nullptr, nullptr, " <freq>  ", 0, nullptr, nullptr},
                                   CBF_END_ROW};

// Declared ahead because the width table below needs its address, while its body needs g_value,
// which is defined further down.
int SetListFormat(std::uintptr_t value);

// Widths: 0 byte, 1 word, 2 long; 0x10 big-endian, 0x11 little-endian.
CommandEntry g_widthTable[] = {
    {kCmdKeyword, "B", "BYTE", "  BYTE   ", 0, &SetListFormat, nullptr},
    {kCmdKeyword, "W", "WORD", "  WORD   ", 1, &SetListFormat, nullptr},
    {kCmdKeyword, "L", "LONG", "  LONG   ", 2, &SetListFormat, nullptr},
    {kCmdKeyword, "BE", nullptr, "   BE    ", 0x10, &SetListFormat, nullptr},
    {kCmdKeyword, "LE", nullptr, "   LE    ", 0x11, &SetListFormat, nullptr},
    CBF_END_ROW};

// Indexes into g_valueListTable; the enumerators must stay in the same order as the rows.
enum ListRow { kListAccept, kListFormat, kListData, kListString, kListOptions };
CommandEntry g_valueListTable[] = {
    CBF_OK_ROW,
    {kCmdOptionsItem, "%", nullptr, " formats ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <data>  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<string> ", 0, nullptr, nullptr},
    {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, nullptr},
    CBF_END_ROW};

// The general value table of CBF_RangeArg and the flag that enables each row.
enum RangeRow {
  // These index both g_rangeTable and kRowFlags, so a new row has to go into all three at the same
  // position, before kRangeRows.
  kRowAccept, kRowString, kRowAddressRange, kRowAddress, kRowTime, kRowRange,
  kRowValue, kRowFloat, kRowMask, kRowFormat, kRowOptions, kRangeRows
};
// CBF_RangeArg switches kCmdDisabled on or off per row before each push and leaves the other flag
// bits, such as the history ones, as they are set here.
CommandEntry g_rangeTable[] = {
    CBF_OK_ROW,
    {kCmdValueItem, nullptr, nullptr, "<string> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <range> ", kCbfHistoryRange, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, "<address>", kCbfHistoryAddress, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <time>  ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <range> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <value> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <float> ", 0, nullptr, nullptr},
    {kCmdValueItem, nullptr, nullptr, " <mask>  ", 0, nullptr, nullptr},
    {kCmdOptionsItem, "%", nullptr, " format  ", 0, nullptr, nullptr},
    {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, nullptr},
    CBF_END_ROW};
// A row is enabled when at least one of its bits is set in the caller's flags. The value row has
// two bits, 0x0C, so either hex or integer alone is enough to show it.
constexpr std::uint32_t kRowFlags[kRangeRows] = {0x8000, 0x40,  0x200, 0x100, 0x400, 0x80,
                                                 0x0C,   0x10,  0x4000, 0x10000, 0x1000};

#undef CBF_OK_ROW
#undef CBF_END_ROW

// Shared by the value list functions and the line counter. CBF_ParseValueList restarts the list
// fields itself but leaves the line count alone; ValueReset clears both.
struct ValueState {
  // The data buffer of value lists.
  std::uint8_t data[kValueListMax] = {};
  // Bytes used in data, not elements; bytes beyond it may be left over from an earlier list.
  std::size_t length = 0;
  int width = 0;          // 0 byte, 1 word, 2 long
  bool bigEndian = false;
  // Describes the elements already stored, whereas width applies to the next one, so the two can
  // differ after a format change.
  int allWidth = -1;      // -1 none yet; 1, 2, 4 when all were of that width; 0 mixed
  // Lines consumed by arguments that ended at a line feed.
  int lines = 0;
};
ValueState g_value;
void ValueReset() { g_value = ValueState{}; }
KvnResetRegistration g_valueReset(ValueReset);

bool Previewing() { return CBF_ExecutionMode() == kCbfPreview; }
// A character of the parse text; callers read at most up to its end.
char At(std::size_t c) { return CBF_ParseText()[c]; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// A line feed ends an argument just as the terminating null does, since the parse text may hold
// several lines.
bool EndAt(std::size_t c) {
  const char ch = At(c);
  return ch == '\0' || ch == '\n';
}

// An argument error at the argument's start.
[[noreturn]] void ErrorAt(std::size_t start, const char* key) {
  CBF_SetParseCursor(start);
  CBF_Error(key);
}

// Gives plain numbers an address type: that of the parser's current descriptor, or of the 32-bit
// descriptor when there is none.
std::uint32_t DescriptorType() {
  const AddressTypeDescriptor* d = PAR_AddressDescriptor();
  return d ? d->addressType : PAR_Type32Descriptor.addressType;
}

// Copies the parser's result into the shared argument result.
std::uint32_t Fill(std::uint32_t type) {
  // The type must match what PAR_Result() holds at this moment, because it decides which accessor
  // is used. Code that converts a result has to rewrite the parser record first and call this
  // afterwards.
  CbfArgResult& a = g_cbf.argResult;
  // Cleared by copying a constant: a temporary built on the stack first
  // makes the copy wait for its own stores.
  static const CbfArgResult kCleared{};
  a = kCleared;
  a.type = type;
  const ParserResult& r = PAR_Result();
  switch (type) {
    case kParBoolean: case kParBinary: case kParHex: case kParInteger: case kParAscii: case kParTime:
      a.value = r.I();
      break;
    case kParFloat:
      a.floatValue = r.F();
      break;
    // Elements are interval bounds in pairs. With several intervals, from and to take the first
    // and the last bound only, so gaps are visible just in PAR_Result(). Needs at least one
    // element.
    case kParRange:
      a.elements = r.Count();
      a.value = a.from = r.Elem(0);
      a.to = r.Elem(a.elements - 1);
      break;
    case kParAddress: {
      const ParAddress ad = r.Adr();
      a.addressType = ad.type;
      a.address = AddressValue64{ad.offset, ad.access};
      a.value = ad.offset;
      break;
    }
    case kParAddressRange: {
      a.elements = r.Count();
      const ParAddress first = r.AdrElem(0);
      a.addressType = first.type;
      a.address = AddressValue64{first.offset, first.access};
      a.value = a.from = first.offset;
      a.to = r.AdrElem(a.elements - 1).offset;
      break;
    }
    // Only from and to are set here; value keeps its cleared state.
    case kParTimeRange:
      a.from = r.Word2(0);
      a.to = r.Word2(1);
      break;
    case kParBitmask:
      a.value = r.Word2(0);
      a.mask = r.Word2(1);
      break;
    // Empty and string results carry nothing but their type here; the text of a string is read
    // from PAR_Result().
    default:
      break;
  }
  return type;
}

std::uint32_t Empty() { return Fill(kParEmpty); }

// The value-table fetchers: optional values; "/" ends the argument as empty.
std::uint32_t OptionalValue(CommandEntry* table, const char* label, const char* longName,
                            std::uint32_t types, std::uint32_t switches) {
  CBF_SkipBlanks();
  // A null label falls back to the default, so a label from an earlier call cannot linger in the
  // shared table.
  table[1].label = label ? label : " <value> ";
  table[1].longName = longName;
  CBF_Push(table);
  // Tested before the parser runs, so that a missing value or a leading "/" is not taken for an
  // expression. The cursor stays on the "/" for whoever reads the options.
  if (CBF_AtEnd() || At(CBF_ParseCursor()) == '/') {
    CBF_Accept(&table[0]);
    return Empty();
  }
  // kParEmpty is added to the caller's types so that finding no value is a result and not an
  // error.
  const std::uint32_t type = PAR_ParseStandardArgument(types | kParEmpty, switches);
  CBF_Accept(&table[type == kParEmpty ? 0 : 1]);
  CBF_SkipBlanks();
  return Fill(type);
}

// Integer seconds as a time; "##conv_ovf" beyond the 64-bit range.
std::int64_t SecondsToTime(std::int64_t seconds, std::size_t start) {
  std::int64_t units;
  // One second is 12,800,000,000 units, so 720,575,940 is the largest whole number of seconds that
  // fits.
  if (__builtin_mul_overflow(seconds, kUnitsPerSecond, &units)) ErrorAt(start, "##conv_ovf");
  return units;
}

// Float seconds as a time: x 1,600,000,000 x 8, rounded; 2^48 units or
// more are refused.
std::int64_t FloatSecondsToTime(const SoftFloat& f, std::size_t start) {
  // Multiplied in two steps because 12,800,000,000 does not fit a 32-bit unsigned literal, while
  // 1,600,000,000 does.
  const SoftFloat units =
      MATH_FloatMul(MATH_FloatMul(f, MATH_UIntToFloat(1600000000u)), MATH_UIntToFloat(8));
  // 2^48 units are about 21,990 seconds, a much lower bound than the one for integer seconds.
  // Infinity and NaN are sorted out before the comparison, which says nothing useful about them.
  const SoftFloat limit = MATH_FloatLdexp(48, MATH_UIntToFloat(1));
  if (MATH_FloatIsInf(units) || units.cls == kFloatNaN || units.cls == kFloatSNaN ||
      !MATH_FloatLess(MATH_FloatAbs(units), limit))
    ErrorAt(start, "##conv_ovf");
  return MATH_FloatRoundToInt64(units);
}

// Rewrites the parser's record in place, so that Fill and readers of PAR_Result() see the same
// converted value.
void SetTimeResult(std::int64_t units) {
  ParserResult& r = PAR_Result();
  r.type = kParTime;
  r.SetI(static_cast<std::uint64_t>(units));
  r.length = 8;
}

void SetAddressResult(std::uint64_t offset) {
  ParserResult& r = PAR_Result();
  ParAddress a;
  a.type = DescriptorType();
  // Address types that are not wide keep the low 32 bits only: 0x100000010 becomes 0x10.
  a.offset = ADR_IsWideType(a.type) ? offset : (offset & 0xFFFFFFFFu);
  a.access = 0;
  r.type = kParAddress;
  r.SetAdr(a);
  r.length = 16;
}

// Turns a plain range into addresses of the current type. The count check also protects the local
// array, which has room for exactly the permitted number of elements.
void RangeToAddressRange(std::size_t start) {
  ParserResult& r = PAR_Result();
  // An address range holds at most 40 elements.
  if (r.Count() > kParAddressRangeMax) ErrorAt(start, "##PAR_297");
  const int n = std::max(r.Count(), 0);
  std::uint64_t elements[kParAddressRangeMax];
  // The bounds are saved first because the addresses are written into the same record, where they
  // take 16 bytes each instead of 8.
  for (int k = 0; k < n; ++k) elements[k] = r.Elem(k);
  const std::uint32_t type = DescriptorType();
  r.type = kParAddressRange;
  r.SetCount(n);
  for (int k = 0; k < n; ++k) {
    ParAddress a;
    a.type = type;
    a.offset = ADR_IsWideType(type) ? elements[k] : (elements[k] & 0xFFFFFFFFu);
    r.SetAdrElem(k, a);
  }
  // An 8-byte head plus 16 bytes per address, so one interval with two bounds gives 40.
  r.length = 8 + 16 * n;
}

// Reads arguments in Decimal radix mode while it lives.
class DecimalRadix {
 public:
  DecimalRadix() : saved_(CBF_RadixMode()) { CBF_SetRadixMode(10); }
  // Puts back the mode found at construction, so the object must live exactly as long as the
  // decimal reading.
  ~DecimalRadix() { CBF_SetRadixMode(saved_); }
  DecimalRadix(const DecimalRadix&) = delete;
  DecimalRadix& operator=(const DecimalRadix&) = delete;

 private:
  std::uint8_t saved_;
};

// Handler of the g_widthTable keywords. Width and byte order are independent: choosing one keeps
// the other, and both hold for the following elements until changed.
int SetListFormat(std::uintptr_t value) {
  if (value <= 2) {
    g_value.width = static_cast<int>(value);
  } else {
    g_value.bigEndian = value == 0x10;
  }
  return 1;
}

// Stores the low bytes of v in the current width and byte order. As a word, 0x1234 is stored as 12
// 34 big-endian and 34 12 little-endian; as a byte only 34 remains.
void AppendElement(std::uint64_t v) {
  const std::size_t size = g_value.width == 0 ? 1 : (g_value.width == 1 ? 2 : 4);
  // Checked before anything is written, so an element that does not fit is never stored in part.
  if (g_value.length + size > kValueListMax) CBF_ErrTooLong();
  std::uint8_t* p = g_value.data + g_value.length;
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t shift = 8 * (g_value.bigEndian ? size - 1 - i : i);
    p[i] = static_cast<std::uint8_t>(v >> shift);
  }
  g_value.length += size;
  const int w = static_cast<int>(size);
  // The first element sets the width and a different one turns it to 0. It then stays 0, because
  // an element size is never 0.
  g_value.allWidth = g_value.allWidth == -1 ? w : (g_value.allWidth == w ? w : 0);
}

}  // namespace

// ---- Values --------------------------------------------------------------------------------------

int CBF_ValueArgEx(const char* label, const char* longName) {
  // The return value is the parsed type, kParEmpty if there was no value; the number itself is in
  // CBF_ArgResult().
  return static_cast<int>(OptionalValue(g_valueTable, label, longName, kParHex | kParInteger, kSwEvaluate));
}

int CBF_ValueArg(const char* label) { return CBF_ValueArgEx(label, nullptr); }
int CBF_StdValueArg() { return CBF_ValueArgEx(" <value> ", nullptr); }

int CBF_ValueArgAlt(const char* label, const char* longName) {
  return static_cast<int>(
      OptionalValue(g_valueTableAlt, label, longName, kParHex | kParInteger, kSwEvaluate));
}

int CBF_TypedValueArg(std::uint32_t mask, const char* label) {
  // 0x20000 is a control bit, not a type: it picks the switches and is removed before the mask
  // reaches the parser.
  const std::uint32_t switches = (mask & 0x20000) ? kSwEvaluateAtEnd : kSwEvaluate;
  return static_cast<int>(OptionalValue(g_typedTable, label, nullptr, mask & ~0x20000u, switches));
}

// Unlike CBF_TypedValueArg, this neither stops early at the end or at "/" nor adds kParEmpty. An
// empty argument is thus left to the parser and the caller's mask.
int CBF_TypedArg(std::uint32_t mask, const char* label) {
  CBF_SkipBlanks();
  g_typedTable[1].label = label ? label : " <value> ";
  g_typedTable[1].longName = nullptr;
  CBF_Push(g_typedTable);
  const std::uint32_t type = PAR_ParseStandardArgument(mask & ~0x20000u,
                                                       (mask & 0x20000) ? kSwEvaluateAtEnd : kSwEvaluate);
  CBF_Accept(&g_typedTable[type == kParEmpty ? 0 : 1]);
  CBF_SkipBlanks();
  return static_cast<int>(Fill(type));
}

int CBF_LastValue(const char* label) {
  const int type = CBF_ValueArg(label);
  CBF_EndOfArgs();
  return type;
}

// Refers to shared storage that the next fetcher overwrites; copy what is needed before fetching
// another argument.
const CbfArgResult& CBF_ArgResult() { return g_cbf.argResult; }
int& CBF_LastResult() { return g_cbf.lastResult; }

// ---- The general argument -------------------------------------------------------------------------

int CBF_RangeArg(std::uint32_t flags) {
  // With 0x80000 the function neither pushes nor accepts rows, for callers such as
  // CBF_FrequencyArg that have pushed a table of their own.
  const bool silent = (flags & 0x80000) != 0;
  CBF_SkipBlanks();
  if (!silent) {
    for (int row = 0; row < kRangeRows; ++row) {
      if (flags & kRowFlags[row]) {
        g_rangeTable[row].flags &= ~kCmdDisabled;
      } else {
        g_rangeTable[row].flags |= kCmdDisabled;
      }
    }
    CBF_Push(g_rangeTable);
  }
  // Kept so that errors found after parsing still point to the beginning of the argument.
  const std::size_t start = CBF_ParseCursor();
  const char c = At(start);
  // Only a caller that allows options or formats gets the early empty result; otherwise the
  // character goes to the expression parser.
  if ((c == '/' && (flags & 0x1000)) || (c == '%' && (flags & 0x10000))) {
    if (!silent) CBF_Accept(&g_rangeTable[c == '/' ? kRowOptions : kRowFormat]);
    CBF_SkipBlanks();
    return static_cast<int>(Empty());
  }
  // These four bits steer this function and are not passed on. The next lines widen the mask by
  // the plain forms that can be converted: ranges for address ranges, hex and integer for
  // addresses, integer and float for times.
  std::uint32_t mask = flags & ~(0x1000u | 0x2000u | 0x20000u | 0x40000u);
  if (flags & 0x200) mask |= 0x80;
  if (flags & 0x100) mask |= 0x0C;
  if (flags & 0x400) mask |= 0x18;
  std::uint32_t type =
      PAR_ParseStandardArgument(mask, (flags & 0x20000) ? kSwEvaluateAtEnd : kSwEvaluate);
  ParserResult& r = PAR_Result();
  // 0x2000 asks for a single interval, meaning exactly two bounds. It is checked before the
  // conversions below, while wrapped ranges can still be recognised by their 64-bit limits.
  if (flags & 0x2000) {
    if (type == kParRange && r.Count() != 2) {
      const int n = r.Count();
      const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
      // The bounds 0, 0xFF, 0xFFFFFFFFFFFFFF00 and the 64-bit maximum become from
      // 0xFFFFFFFFFFFFFF00 to 0xFF. From is then larger than to, which callers passing 0x40000
      // must expect.
      if ((flags & 0x40000) && n == 4 && r.Elem(0) == 0 && r.Elem(3) == all) {
        // A range that wraps around the end becomes the interval between
        // its two pieces.
        const std::uint64_t from = r.Elem(2);
        const std::uint64_t to = r.Elem(1);
        r.SetCount(2);
        r.SetElem(0, from);
        r.SetElem(1, to);
        r.length = 24;
      } else {
        ErrorAt(start, "##cbf_simplerange");
      }
    } else if (type == kParAddressRange && r.Count() != 2) {
      ErrorAt(start, "##cbf_simplerange");
    }
  }
  int row = kRowValue;
  if (type == kParEmpty) {
    row = kRowAccept;
  } else {
    // From here on, results the caller did not ask for in plain form are converted, and type is
    // changed along with the parser record so that Fill reads the right layout.
    if (type == kParRange && !(flags & 0x80)) {
      RangeToAddressRange(start);
      type = kParAddressRange;
    }
    if ((type == kParHex || type == kParInteger) && !(flags & 0x0C)) {
      // Time takes precedence over address if both are allowed: 2 becomes 25,600,000,000 units.
      if (flags & 0x400) {
        SetTimeResult(SecondsToTime(static_cast<std::int64_t>(r.I()), start));
        type = kParTime;
      } else {
        SetAddressResult(r.I());
        type = kParAddress;
      }
    }
    if (type == kParFloat && !(flags & 0x10)) {
      SetTimeResult(FloatSecondsToTime(r.F(), start));
      type = kParTime;
    }
    switch (type) {
      case kParString: row = kRowString; break;
      case kParAddressRange: row = kRowAddressRange; break;
      case kParAddress: row = kRowAddress; break;
      case kParTime: case kParTimeRange: row = kRowTime; break;
      case kParRange: row = kRowRange; break;
      case kParFloat: row = kRowFloat; break;
      case kParBitmask: row = kRowMask; break;
      default: row = kRowValue; break;
    }
  }
  // Accepted only after all conversions, so the row matches the final type and a failed conversion
  // accepts nothing.
  if (!silent) CBF_Accept(&g_rangeTable[row]);
  CBF_SkipBlanks();
  return static_cast<int>(Fill(type));
}

// ---- Frequencies ---------------------------------------------------------------------------------------

int CBF_FrequencyArg(std::uint64_t* out) {
  // Returns 1 for a number with a unit, 2 for a plain integer, 3 for a float and 0 for no
  // argument. CBF_FrequencyArgIn relies on these codes.
  CBF_SkipBlanks();
  CBF_Push(g_frequencyTable);
  const std::size_t start = CBF_ParseCursor();
  // Looks ahead without moving the cursor. If no K, M or H follows the digits, the expression
  // parser below starts from the same place.
  std::size_t q = start;
  while ((At(q) >= '0' && At(q) <= '9') || At(q) == '.') ++q;
  const char unit = Upper(At(q));
  if (q > start && (unit == 'K' || unit == 'M' || unit == 'H')) {
    std::uint64_t digits = 0;
    int fraction = 0;
    bool point = false;
    for (std::size_t c = start; c < q; ++c) {
      if (At(c) == '.') {
        if (point) ErrorAt(start, "##cbf_serror");
        point = true;
        continue;
      }
      // Leaves room for the largest next digit, so the multiplication by ten and the addition
      // cannot wrap.
      if (digits > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) ErrorAt(start, "##conv_ovf");
      digits = digits * 10 + static_cast<std::uint64_t>(At(c) - '0');
      if (point) ++fraction;
    }
    ++q;
    // After K or M the "HZ" may be missing but not cut short: "10K" and "10KHZ" pass, "10KH" is an
    // error. A lone H may be followed by Z.
    if (Upper(At(q)) == 'H' && unit != 'H') {
      if (Upper(At(q + 1)) != 'Z') ErrorAt(start, "##cbf_serror");
      q += 2;
    } else if (unit == 'H' && Upper(At(q)) == 'Z') {
      ++q;
    }
    // The unit must be followed by a blank or the end, so "10MX" is refused.
    if (!EndAt(q) && At(q) != ' ' && At(q) != '\t') ErrorAt(start, "##cbf_serror");
    const std::uint64_t multiplier = unit == 'M' ? 1000000 : (unit == 'K' ? 1000 : 1);
    std::uint64_t hz;
    if (__builtin_mul_overflow(digits, multiplier, &hz)) ErrorAt(start, "##conv_ovf");
    // Scaling up first keeps the decimals: 1.5M gives 15 with one fraction digit, then 15,000,000,
    // then 1,500,000. What remains below one hertz is cut off, not rounded.
    for (int i = 0; i < fraction; ++i) hz /= 10;
    CBF_SetParseCursor(q);
    // In preview, a number that touches the end of the text may still be continued, so it is not
    // accepted yet.
    if (Previewing() && EndAt(q)) CBF_Abort();
    CBF_Accept(&g_frequencyTable[1]);
    CBF_SkipBlanks();
    *out = hz;
    // The expression parser has not run on this path, so the value Fill copies does not belong to
    // this argument and is replaced in the next line. The order matters, since Fill clears the
    // record.
    Fill(kParInteger);
    g_cbf.argResult.value = hz;
    return 1;
  }
  // Frequencies are decimal quantities: bare digits are read as decimal
  // whatever the radix mode (the argument accepts Integer, not Hex).
  std::uint32_t type;
  {
    DecimalRadix decimal;
    // 0x88018 combines silent mode, empty allowed, integer and float. The enclosing block ends
    // right after the call, which restores the radix mode.
    type = static_cast<std::uint32_t>(CBF_RangeArg(0x88018));
  }
  if (type == kParEmpty) {
    *out = 0;
    return 0;
  }
  CBF_Accept(&g_frequencyTable[1]);
  if (type == kParFloat) {
    *out = static_cast<std::uint64_t>(MATH_FloatRoundToInt64(PAR_Result().F()));
    return 3;
  }
  *out = PAR_Result().I();
  return 2;
}

int CBF_FrequencyArgIn(std::uint64_t* out, std::uint64_t minimum, std::uint64_t maximum) {
  const int r = CBF_FrequencyArg(out);
  // No argument means no range check; the caller sees 0 and a frequency of 0.
  if (r == 0) return r;
  auto inside = [&](std::uint64_t v) { return v >= minimum && v <= maximum; };
  // Numbers with a unit (code 1) are never rescaled. With a range of 1,000,000 to 50,000,000, a
  // plain 10 is read as 10,000,000. Only the output is scaled; the shared argument result keeps
  // the number as parsed.
  if ((r == 2 || r == 3) && !inside(*out)) {
    // A plain number outside the range is tried as MHz, then as kHz.
    std::uint64_t v;
    if (!__builtin_mul_overflow(*out, std::uint64_t{1000000}, &v) && inside(v)) {
      *out = v;
    } else if (!__builtin_mul_overflow(*out, std::uint64_t{1000}, &v) && inside(v)) {
      *out = v;
    }
  }
  // If neither reading fits, the number is still as typed and is reported against the limits in
  // that form.
  if (*out < minimum) CBF_ErrValueTooSmall();
  if (*out > maximum) CBF_ErrValueTooLarge();
  return r;
}

// ---- Value lists ----------------------------------------------------------------------------------------

int CBF_ParseValueList(int flags) {
  // Each list starts afresh with bytes, in the byte order given by flag 4; formats from an earlier
  // list do not carry over.
  g_value.length = 0;
  g_value.width = 0;
  g_value.bigEndian = (flags & 4) != 0;
  g_value.allWidth = -1;
  if (flags & 1) {
    g_valueListTable[kListOptions].flags &= ~kCmdDisabled;
  } else {
    g_valueListTable[kListOptions].flags |= kCmdDisabled;
  }
  const std::uint32_t switches = (flags & 2) ? kSwEvaluateAtEnd : kSwEvaluate;
  // Each pass handles one item and pushes the table again, as the next item is a new parse level.
  for (;;) {
    CBF_SkipBlanks();
    CBF_Push(g_valueListTable);
    const std::size_t at = CBF_ParseCursor();
    if (CBF_AtEnd()) {
      CBF_Accept(&g_valueListTable[kListAccept]);
      break;
    }
    const char c = At(at);
    // Ends the list with the cursor still on the "/", whether or not options are enabled.
    if (c == '/') {
      if (flags & 1) CBF_Accept(&g_valueListTable[kListOptions]);
      break;
    }
    if (c == '%') {
      CBF_Accept(&g_valueListTable[kListFormat]);
      // Steps over the "%" so that the keyword reader finds the format name. Its handler changes
      // g_value, and nothing is appended.
      CBF_SetParseCursor(at + 1);
      CBF_Keyword(g_widthTable);
      continue;
    }
    const std::uint32_t type = PAR_ParseStandardArgument(
        kParBinary | kParHex | kParInteger | kParAscii | kParString | kParEmpty, switches);
    if (flags & 2) CBF_SkipBlanks();
    const ParserResult& r = PAR_Result();
    if (type == kParString) {
      CBF_Accept(&g_valueListTable[kListString]);
      // Each character is an element of the current width, so "AB" takes four bytes in word
      // format. The terminating null is not stored.
      for (const char* s = r.S(); *s; ++s) AppendElement(static_cast<unsigned char>(*s));
    } else {
      CBF_Accept(&g_valueListTable[kListData]);
      if (type != kParEmpty) AppendElement(r.I());
    }
    // An item that consumed no text would be parsed again forever, so the loop ends if the cursor
    // has not moved.
    if (CBF_ParseCursor() == at) break;
  }
  // The list lives in g_value; the shared argument result is emptied so that it does not show the
  // last element as a single value.
  Fill(kParEmpty);
  return static_cast<int>(g_value.length);
}

// The buffer is reused by the next CBF_ParseValueList call, and only as many bytes as that call
// returned are valid.
const std::uint8_t* CBF_ValueListData() { return g_value.data; }
int CBF_ValueListWidth() { return g_value.allWidth; }

int CBF_LineCount() { return g_value.lines; }
// Adds up over several arguments; in this code only ValueReset sets the count back to zero.
void CBF_AddLines(int count) { g_value.lines += count; }
