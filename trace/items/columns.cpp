// Number formatting, the data, address and cycle columns.
#include "trace/items/columns.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "trace/core/tracesave.h"
#include "trace/items/channels.h"
#include "trace/items/itemtable.h"
#include "trace/items/rawrecord.h"
#include "window/winout.h"

namespace {

// Settings shared by the columns and handed out by reference through ANA_ColumnSettings. A reset
// assigns a default-built object into this same variable, so references taken earlier stay valid
// and see the defaults.
ColumnSettings g_settings;
// Hooks by trace kind, one per kind. ANA_CycleName asks the hook of the object's kind before it
// applies its general naming.
std::map<TraceKind, CycleNameHook> g_cycleHooks;
// Registered once at start-up by their owners; they outlive the resets.
SegmentRangeTest g_segmentRanges = nullptr;
// Held by value. Each member may be null and is tested before use: without nameOfAddress the group
// text is "none", without indexOfAddress the group value is -2.
GroupServices g_groups;
VariablePrinter g_variablePrinter = nullptr;

constexpr std::uint32_t kFlagData = 0x1;
constexpr std::uint32_t kFlagFetch = 0x2;
constexpr std::uint32_t kFlagEmpty = 0x8;
constexpr std::uint32_t kFlagWrite = 0x40;
// A set of bits, not one flag: it holds kFlagExecute, kFlagFetch and kFlagEmpty plus 0x10.
// ColumnAttribute tests for a nonzero overlap, so one of these bits is enough.
constexpr std::uint32_t kFlagProgramRecord = 0x100001A;
constexpr std::uint32_t kFlagMarked = 0x400;
constexpr std::uint32_t kFlagExecute = 0x1000000;
constexpr std::uint32_t kFlagFlowAddress = 0x10000;
constexpr std::uint32_t kFlagNoAddress = 0x40000;

// Bit 31 of the lane mask means that the record has no data. The low bits can still name lanes
// then, which is how ANA_ShowDataAny knows where to print "XX".
bool HasData(const TraceRecord& record) { return !(record.laneMask & 0x80000000u); }
unsigned Lanes(const TraceRecord& record) { return record.laneMask & 0xFFFF; }

// Program records print with attribute bit 0x400; the column's attribute
// bits are cleared after it.
class ColumnAttribute {
 public:
  // Keep the object in a named local that lives until the printing is done. A temporary would run
  // the destructor at once and the text would print without the attribute.
  explicit ColumnAttribute(const TraceRecord& record) {
    if (record.flags & kFlagProgramRecord) WIN_SetAttribute(WIN_Cursor().attribute | 0x400);
  }
  // Clears bits 10 to 15, which covers both the 0x400 set above and the 0x4400 that ANA_ShowCycle
  // sets for marked records. It runs on each early return of a display function too.
  ~ColumnAttribute() { WIN_SetAttribute(WIN_Cursor().attribute & ~0xFC00u); }
  ColumnAttribute(const ColumnAttribute&) = delete;
  ColumnAttribute& operator=(const ColumnAttribute&) = delete;
};

// The settings go back to their defaults; the cycle-name hooks of the trace
// methods are registered once and stay.
void ResetSettings() { g_settings = ColumnSettings{}; }
// Ties ResetSettings to the reset mechanism of the host state. The hooks, services and printer
// above are left out of it on purpose of their lifetime: they are registered once.
KvnResetRegistration g_settingsReset(&ResetSettings);

}  // namespace

// Gives out the live object, so a write through the reference takes effect at the next use, such
// as the ignoreMask test in ANA_CompareCycle.
ColumnSettings& ANA_ColumnSettings() { return g_settings; }

void ANA_SetSegmentRangeTest(SegmentRangeTest test) { g_segmentRanges = test; }
void ANA_SetGroupServices(const GroupServices& services) { g_groups = services; }
void ANA_SetVariablePrinter(VariablePrinter printer) { g_variablePrinter = printer; }

// A null hook removes the entry of that kind, and ANA_CycleName then uses its general naming for
// it. A second hook for the same kind replaces the first.
void ANA_SetCycleNameHook(TraceKind kind, CycleNameHook hook) {
  if (hook)
    g_cycleHooks[kind] = hook;
  else
    g_cycleHooks.erase(kind);
}

// ---- Numbers ----------------------------------------------------------------------------------

void ANA_FormatNumber(std::int64_t value, int byteCount, int format) {
  // The value functions return -1 for "no value", so a negative number of up to seven bytes prints
  // nothing. With eight bytes the top bit may belong to the data, and -1 prints as sixteen hex F
  // digits.
  if (byteCount <= 7 && value < 0) return;
  const auto bits = static_cast<std::uint64_t>(value);
  const auto low = static_cast<std::uint32_t>(bits);
  const auto high = static_cast<std::uint32_t>(bits >> 32);
  // The low four bits of the format choose the notation: 1 decimal, 2 binary, 3 characters,
  // anything else hexadecimal. Bit 0x10 asks for signed decimal. The data columns pass the item's
  // mask here, so a mask of 0xFF gives hexadecimal.
  switch (format & 0x0F) {
    case 1:
      if (byteCount < 5) {
        // The sign comes from bit 31 of the low half: a four-byte 0xFFFFFFFF arrives as the
        // positive number 4294967295 and is handed on as -1.
        if (format & 0x10)
          WIN_PrintSignedDecRight(static_cast<std::int32_t>(low));
        else
          WIN_PrintDec10(low);
      } else if (format & 0x10) {
        WIN_PrintSignedDec64Padded(value);
      } else {
        WIN_PrintDec64Padded(low, high);
      }
      return;
    case 2: {
      // Byte counts of 2, 3, 4 and 8 print in full; other counts print the lowest byte. The loop
      // below goes from the highest byte down, so the bits read from left to right.
      const int bytes = byteCount == 2 || byteCount == 3 || byteCount == 4 || byteCount == 8 ? byteCount : 1;
      for (int k = bytes - 1; k >= 0; --k) WIN_PrintBin8(static_cast<std::uint32_t>(bits >> (8 * k)) & 0xFF);
      return;
    }
    case 3: {
      const int bytes = byteCount >= 1 && byteCount <= 8 ? byteCount : 1;
      // Room for the opening quote and eight characters. The closing quote is printed separately
      // and does not go into the buffer.
      char text[10];
      int length = 0;
      text[length++] = '\'';
      // Characters appear in memory order, which depends on the target's byte order. The two-byte
      // value 0x4241 prints as 'AB' on a little-endian target (lane 0 first) and as 'BA' on a
      // big-endian one.
      const bool little = EMU_IsLittleEndian() != 0;
      for (int k = 0; k < bytes; ++k) {
        const int lane = little ? k : bytes - 1 - k;
        const auto c = static_cast<char>((bits >> (8 * lane)) & 0xFF);
        text[length++] = c;
      }
      WIN_PutText(text, length);
      WIN_PutChar('\'');
      return;
    }
    default:
      // Widths of one to four bytes are cut to their size before printing. Other counts, five to
      // seven included, take the 64-bit form.
      switch (byteCount) {
        case 1: WIN_PrintHex8(low & 0xFF); break;
        case 2: WIN_PrintHex16(low & 0xFFFF); break;
        case 3: WIN_PrintHex24(low & 0xFFFFFF); break;
        case 4: WIN_PrintHex32(low); break;
        default: WIN_PrintHex64(bits); break;
      }
      return;
  }
}

// Packs the enabled lanes into one number, the lowest enabled lane in the low byte, and closes
// gaps between lanes. With lanes 1 and 3 enabled (mask 0x0A), data[1] = 0x34 and data[3] = 0x12
// the result is 0x1234. The result is -1 without data or when none of the eight lanes is enabled.
std::int64_t ANA_RecordDataValue(const TraceRecord& record) {
  const std::uint32_t lanes = record.laneMask;
  if ((lanes & 0x80000000u) || (lanes & 0xFF) == 0) return -1;
  std::uint64_t value = 0;
  // Going from lane 7 down shifts each earlier byte upwards, which leaves the lowest enabled lane
  // least significant.
  for (int lane = 7; lane >= 0; --lane)
    if (lanes & (1u << lane)) value = (value << 8) | record.data[lane];
  return static_cast<std::int64_t>(value);
}

// The value is cut to 32 bits, so a record without data yields 0xFFFFFFFF. The flag is bit 27 of
// the lane mask, and the return value is 1 whatever the record holds.
int ANA_RecordValueAndFlag(const TraceRecord& record, std::uint32_t* value, int* flag) {
  *value = static_cast<std::uint32_t>(ANA_RecordDataValue(record));
  *flag = (record.laneMask >> 27) & 1;
  return 1;
}

namespace {

// Sets the width on the address items of a keyword table and its sub-tables.
void SetAddressWidthIn(CommandEntry* table, int width, int depth) {
  // A row with zero flags ends a table, and a null table is accepted. The depth limit of four
  // levels also ends the walk if a sub-table leads back to one of its parents.
  for (int k = 0; table && table[k].flags != 0 && depth < 4; ++k) {
    CommandEntry& row = table[k];
    // Two forms of row lead to a sub-table: a nested row without a handler, and a row with the
    // sub-table handler. In both the value is a table, so it must not be read as an item below.
    const bool nested = CBF_Kind(row) == kCmdNested && !row.handler;
    if (nested || row.handler == &ANA_SubTableKeywordHandler) {
      SetAddressWidthIn(CBF_ValueTable(row.value), width, depth + 1);
      continue;
    }
    if (row.handler != &ANA_ItemKeywordHandler || !row.value) continue;
    // The row value is the item's address kept as an integer. The handler test before this line
    // guarantees that it is an item, and the width is written into that item itself, not into a
    // copy.
    auto* item = reinterpret_cast<ListItem*>(row.value);
    // Mask 0xFF or the kAAddress column picks the items whose width follows the address size;
    // other items keep theirs.
    if (item->mask == 0xFF || item->column == ItemColumn::kAAddress) item->width = width;
  }
}

}  // namespace

void ANA_SetAddressWidth(int width) {
  SetAddressWidthIn(ANA_ChannelKeywordTable(6), width, 0);  // the cpu columns
}

// ---- Value conditions -----------------------------------------------------------------------

int ANA_ParseValueCondition(ListItem& condition) {
  // Reads one value condition from the command line and stores it in the condition item. Word 0
  // holds the kind; the 64-bit values start at words 2 and 4. The return value is the number of
  // 32-bit words in use: 4 for a single value, 6 for a range or a bit mask.
  const std::uint32_t kinds = kParBinary | kParHex | kParInteger | kParAscii | kParRange | kParBitmask;
  const int type = CBF_GetAddressArgument(kinds);
  const ParserResult& r = PAR_Result();
  switch (type) {
    case kParRange:
      // The error calls are relied on not to return. The range below reads elements 0 and 1, and
      // the empty case would otherwise run on into the default case and read a number that was not
      // entered.
      if (r.Count() != 2) CBF_ErrSyntax();
      ANA_BeginCondition(condition, kCondRange);
      ANA_SetConditionValue(condition, 2, static_cast<std::int64_t>(r.Elem(0)));
      ANA_SetConditionValue(condition, 4, static_cast<std::int64_t>(r.Elem(1)));
      return 6;
    case kParBitmask:
      ANA_BeginCondition(condition, kCondMask);
      ANA_SetConditionValue(condition, 2, static_cast<std::int64_t>(r.Word2(0)));
      // The second word marks the bits that do not matter; ANA_MatchValueCondition inverts it.
      // Keep this meaning the same in both places.
      ANA_SetConditionValue(condition, 4, static_cast<std::int64_t>(r.Word2(1)));
      return 6;
    case kParEmpty:
      CBF_ErrSyntax();
    default:
      ANA_BeginCondition(condition, kCondValue);
      ANA_SetConditionValue(condition, 2, static_cast<std::int64_t>(r.I()));
      return 4;
  }
}

// Returns 0 for a match and 1 for none, the convention of all compare functions here. Word 0
// selects which of the stored values are read.
int ANA_MatchValueCondition(std::int64_t value, const ListItem& condition) {
  const std::int64_t a = ANA_ConditionValue(condition, 2);
  switch (ANA_ConditionWord(condition, 0)) {
    case kCondValue:
      return value == a ? 0 : 1;
    case kCondMask: {
      // Inverting the stored mask gives the bits that count. With value 0x20 and mask 0x0F, 0x2A
      // matches since only bits 1 and 3 differ, while 0x3A fails on bit 4.
      const auto care = ~static_cast<std::uint64_t>(ANA_ConditionValue(condition, 4));
      return ((static_cast<std::uint64_t>(value) ^ static_cast<std::uint64_t>(a)) & care) == 0 ? 0 : 1;
    }
    default:
      // Both ends belong to the range, and the comparison is signed: an eight-byte value with its
      // top bit set counts as negative.
      return value >= a && value <= ANA_ConditionValue(condition, 4) ? 0 : 1;
  }
}

// ---- Data columns ---------------------------------------------------------------------------

namespace {

// The bus width in bytes. A negative kindMask carries a width of the item's own in its low four
// bits once negated (-4 gives 4); otherwise the configured data bus width holds.
int BusWidth(const ListItem& item) {
  if (item.kindMask < 0) return (-item.kindMask) & 0x0F;
  return ANA_ItemConfig().dataBusBytes;
}

// The single enabled lane (mask 1, 2, 4 ... 128), -1 for other masks.
int SingleLane(unsigned lanes) {
  // The expression lanes & (lanes - 1) clears the lowest set bit, so a nonzero rest means more
  // than one lane. Zero is refused here because the search loop below would find no bit to stop
  // at, and masks above 0x80 lie outside the eight data lanes.
  if (lanes == 0 || (lanes & (lanes - 1)) != 0 || lanes > 0x80) return -1;
  int lane = 0;
  while (!(lanes & (1u << lane))) ++lane;
  return lane;
}

// The first of `count` adjacent enabled lanes that make up the whole mask;
// -1 when the mask is not such a run.
int AdjacentRun(unsigned lanes, int count) {
  // The mask must equal the run exactly. For a count of 2, mask 0x0C gives lane 2, while 0x0D
  // gives -1 because lane 0 is enabled as well.
  for (int first = 0; first + count <= 8; ++first)
    if (lanes == (((1u << count) - 1) << first)) return first;
  return -1;
}

// Joins adjacent lanes with the first lane as the low byte: first 2, count 2, data[2] = 0x34 and
// data[3] = 0x12 give 0x1234. It does not look at the lane mask; callers establish the run with
// AdjacentRun or AccessLanes first.
std::uint64_t LaneValue(const TraceRecord& record, int first, int count) {
  std::uint64_t value = 0;
  for (int lane = first + count - 1; lane >= first; --lane) value = (value << 8) | record.data[lane];
  return value;
}

}  // namespace

void ANA_ShowDataAny(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  // For a bus of at most one byte the value is taken from data[1] without a look at the lane mask.
  // ANA_ValueDataAny reads the same byte, so the two must change together.
  const int bus = BusWidth(item);
  if (bus <= 1) {
    if (!HasData(record)) {
      WIN_PutString("XX");
      return;
    }
    ANA_FormatNumber(record.data[1], 1, item.mask);
    return;
  }
  const unsigned lanes = Lanes(record);
  // The highest lane prints first, so the bytes read as one number. Each lane takes two places
  // even when disabled, which keeps a byte lane in the same screen column from record to record.
  // These wider buses print in hexadecimal and do not use the item's format.
  for (int lane = bus - 1; lane >= 0; --lane) {
    const bool enabled = (lanes & (1u << lane)) != 0;
    if (!HasData(record))
      WIN_PutString(enabled ? "XX" : "  ");
    else if (enabled)
      WIN_PrintHex8(record.data[lane]);
    else
      WIN_PutString("  ");
  }
}

// On a wider bus this packs the enabled lanes without gaps, whereas the display keeps a blank for
// each disabled lane.
std::int64_t ANA_ValueDataAny(const TraceRecord& record, const ListItem& item, TraceObject*) {
  if (BusWidth(item) <= 1) return HasData(record) ? record.data[1] : -1;
  return ANA_RecordDataValue(record);
}

// A byte value exists when exactly one lane is enabled. No data, no lane or several lanes give -1,
// and ANA_ShowDataByte prints "XX" for the first of these and nothing for the others.
std::int64_t ANA_ValueDataByte(const TraceRecord& record, const ListItem&, TraceObject*) {
  if (!HasData(record)) return -1;
  const int lane = SingleLane(Lanes(record));
  return lane < 0 ? -1 : record.data[lane];
}

void ANA_ShowDataByte(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  if (!HasData(record)) {
    WIN_PutString("XX");
    return;
  }
  const int lane = SingleLane(Lanes(record));
  if (lane >= 0) ANA_FormatNumber(record.data[lane], 1, item.mask);
}

std::int64_t ANA_ValueDataLane(const TraceRecord& record, const ListItem& item, TraceObject*) {
  // The low three bits of the channel name the lane, so it stays within data[0] to data[7].
  const int lane = static_cast<int>(item.channel & 7);
  // 256 lies just above the byte range and so marks a lane that was not sampled. ANA_ShowDataLane
  // tests for exactly this number and leaves the column empty.
  if (!HasData(record) || !(Lanes(record) & (1u << lane))) return 256;
  return record.data[lane];
}

void ANA_ShowDataLane(const TraceRecord* recordPtr, const ListItem& item, TraceObject* object, std::int32_t,
                      std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  const std::int64_t value = ANA_ValueDataLane(record, item, object);
  if (value != 256) ANA_FormatNumber(value, 1, item.mask);
}

// Two different markers come back: 0x10000, one above the largest word, when the record has no
// data, and -1 when the enabled lanes are not exactly two neighbours. The display turns the first
// into "XXXX" and prints nothing for the second.
std::int64_t ANA_ValueDataWord(const TraceRecord& record, const ListItem&, TraceObject*) {
  if (!HasData(record)) return 0x10000;
  const int first = AdjacentRun(Lanes(record), 2);
  if (first < 0 || first > 6) return -1;
  return static_cast<std::int64_t>(LaneValue(record, first, 2));
}

void ANA_ShowDataWord(const TraceRecord* recordPtr, const ListItem& item, TraceObject* object, std::int32_t,
                      std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  const std::int64_t value = ANA_ValueDataWord(record, item, object);
  if (value == 0x10000)
    WIN_PutString("XXXX");
  else if (value >= 0)
    ANA_FormatNumber(value, 2, item.mask);
}

// Takes whatever lanes are enabled, while ANA_ShowDataLong prints a value just for a run of
// exactly four adjacent lanes.
std::int64_t ANA_ValueDataLong(const TraceRecord& record, const ListItem&, TraceObject*) {
  return ANA_RecordDataValue(record);
}

void ANA_ShowDataLong(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  if (!HasData(record)) {
    WIN_PutString("XXXXXXXX");
    return;
  }
  // Without a run of exactly four lanes the column stays empty; "XXXXXXXX" is kept for records
  // without data.
  const int first = AdjacentRun(Lanes(record), 4);
  if (first < 0) return;
  ANA_FormatNumber(static_cast<std::int64_t>(LaneValue(record, first, 4)), 4, item.mask);
}

int ANA_ParseDataCondition(ListItem& condition, const ListItem&) { return ANA_ParseValueCondition(condition); }

namespace {

// The lanes that an access code selects in a record; false when the record's
// lane mask does not fit the access.
bool AccessLanes(const TraceRecord& record, const ListItem& item, int& first, int& count) {
  // Works on the eight lanes that have data bytes; higher bits of the lane mask are dropped first.
  const unsigned lanes = Lanes(record) & 0xFF;
  // The channel number packs the access: bits 3 to 7 are the code, bits 0 to 2 the lane. Channel
  // 0x22 is code 4 with lane 2, a word on lanes 2 and 3, and fits a record whose lane mask is
  // 0x0C.
  const int code = static_cast<int>((item.channel >> 3) & 0x1F);
  const int n = static_cast<int>(item.channel & 7);
  // An access at a given lane. The mask must be exactly these lanes, and the bounds test comes
  // first so that a run past lane 7 is refused. The outputs change on success alone.
  auto fixed = [&](int from, int length) {
    if (from + length > 8 || lanes != (((1u << length) - 1) << from)) return false;
    first = from;
    count = length;
    return true;
  };
  // An access of the given length on whichever lanes it used. It writes the outputs on failure as
  // well (first is then -1), so the caller has to test the result before it uses them.
  auto any = [&](int length) {
    first = AdjacentRun(lanes, length);
    count = length;
    return first >= 0;
  };
  switch (code) {
    case 0: {
      // Code 0 takes the length from the record itself. Eight bytes must fill all lanes, one to
      // four bytes may sit on any adjacent lanes, and other widths fit nothing.
      const int width = record.width;
      if (width == 8) return fixed(0, 8);
      if (width < 1 || width > 4) return false;
      return any(width);
    }
    case 2: return fixed(n, 1);
    case 3: return any(1);
    case 4: return fixed(n, 2);
    case 5: return any(2);
    case 6: return fixed(n, 3);
    case 7: return any(3);
    case 8: return fixed(n, 4);
    case 9: return any(4);
    case 16: return fixed(0, 8);
    default: return false;
  }
}

}  // namespace

int ANA_CompareData(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject*,
                    std::int32_t) {
  if (!HasData(record)) return 1;
  int first = 0, count = 0;
  // A record whose lanes do not fit the access counts as no match, whatever the condition says.
  // The return also keeps LaneValue from running with an unset or negative first lane.
  if (!AccessLanes(record, item, first, count)) return 1;
  return ANA_MatchValueCondition(static_cast<std::int64_t>(LaneValue(record, first, count)), condition);
}

int ANA_DataDiffers(const TraceRecord& record, const ListItem&, const TraceRecord& other, TraceObject*) {
  // Once the masks are known to be equal, one mask serves for both records. Bytes of disabled
  // lanes are ignored below, so leftovers in them do not make records differ.
  if (Lanes(record) != Lanes(other) || HasData(record) != HasData(other)) return 1;
  const unsigned lanes = Lanes(record);
  for (int lane = 0; lane < 8; ++lane)
    if ((lanes & (1u << lane)) && record.data[lane] != other.data[lane]) return 1;
  return 0;
}

// ---- Address columns ------------------------------------------------------------------------

namespace {

// Kinds kept in word 0 of an address condition and read by MatchAddress. They are a numbering
// separate from kCondValue, kCondMask and kCondRange, so an address condition must not go to
// ANA_MatchValueCondition.
constexpr std::uint32_t kCondAccess = 1;
constexpr std::uint32_t kCondAddress = 2;
constexpr std::uint32_t kCondAddressRange = 3;
constexpr std::uint32_t kCondAddressMask = 4;

bool HasAddress(const TraceRecord& record) { return !(record.flags & kFlagNoAddress); }

// Addresses in the segment ranges of the target compare as if their space
// id were 0.
bool InSegmentRanges(std::uint32_t offset, std::uint32_t access) {
  // Without a registered range test no address counts as being in a segment range, and space ids
  // are then compared as they stand.
  return g_segmentRanges && g_segmentRanges(AddressValue{offset, access});
}
// The space id is the low 16 bits of the access word.
std::uint32_t SpaceIdOf(std::uint32_t offset, std::uint32_t access) {
  return InSegmentRanges(offset, access) ? 0 : access & 0xFFFF;
}
// The access word of a condition: without its space id in the segment ranges.
std::uint32_t ConditionAccess(std::uint32_t offset, std::uint32_t access) {
  // Has to drop the id under the same test as SpaceIdOf. MatchAddress compares the two, so an id
  // kept here would fail against the 0 computed for a record in the ranges. An access of 0x10005
  // is stored as 0x10000 there.
  return InSegmentRanges(offset, access) ? access & ~0xFFFFu : access;
}

// Applies an address condition to one address and returns 0 for a match. Condition words: 0 kind,
// 2 access, 3 whether the space id counts, 4 the address or lower end, 6 the upper end or the mask
// of ignored bits. The logical, access and flow address columns and the symbol column all end up
// here.
int MatchAddress(std::uint32_t offset, std::uint32_t access, const ListItem& condition, bool accessByMask) {
  const std::uint32_t kind = ANA_ConditionWord(condition, 0);
  const std::uint32_t want = ANA_ConditionWord(condition, 2);
  if (kind == kCondAccess) {
    // One common bit is enough when the caller asks for it or when either side has bit 0x100000;
    // otherwise the access words must be equal.
    if (accessByMask || ((want & 0x100000) || (access & 0x100000))) return (want & access) ? 0 : 1;
    return want == access ? 0 : 1;
  }
  // A zero in word 3 means that no space id was given, and the address then matches in every
  // space. The test comes before the offsets, so it holds for single addresses, ranges and masks
  // alike.
  if (ANA_ConditionWord(condition, 3) && (want & 0xFFFF) != SpaceIdOf(offset, access)) return 1;
  const std::uint32_t a = ANA_ConditionWord(condition, 4);
  const std::uint32_t b = ANA_ConditionWord(condition, 6);
  switch (kind) {
    case kCondAddress: return offset == a ? 0 : 1;
    case kCondAddressRange: return offset >= a && offset <= b ? 0 : 1;
    // Bits set in b are ignored: address 0x1000 with mask 0xFF matches 0x1000 to 0x10FF.
    case kCondAddressMask: return ((offset ^ a) & ~b) == 0 ? 0 : 1;
    default: return 1;
  }
}

}  // namespace

int ANA_ParseAddressCondition(ListItem& condition, const ListItem&) {
  // Accepts an address, an address range, a bit mask or a plain number. Each form returns 8, the
  // length that covers word 6, even where that word is not written.
  const int type = CBF_GetAddressArgument(kParAddress | kParAddressRange | kParBitmask | kParHex | kParInteger |
                                          kAdrEmpty);
  const ParserResult& r = PAR_Result();
  switch (type) {
    case kParEmpty:
      CBF_ErrSyntax();
    case kParAddressRange: {
      const ParAddress start = r.AdrElem(0);
      const ParAddress end = r.AdrElem(1);
      ANA_BeginCondition(condition, kCondAddressRange);
      ANA_SetConditionWord(condition, 2, ConditionAccess(static_cast<std::uint32_t>(start.offset), start.access));
      // Taken from the access as entered, not from the reduced word 2. An address entered with a
      // space id in a segment range therefore keeps its space test, with 0 on the condition's
      // side.
      ANA_SetConditionWord(condition, 3, (start.access & 0xFFFF) ? 1 : 0);
      ANA_SetConditionWord(condition, 4, static_cast<std::uint32_t>(start.offset));
      // Of the end address just the offset is stored; the space id of the start decides for the
      // whole range.
      ANA_SetConditionWord(condition, 6, static_cast<std::uint32_t>(end.offset));
      return 8;
    }
    case kParBitmask:
      // A mask, like the plain number below, carries no access, so words 2 and 3 are not written
      // here. The space test in MatchAddress depends on word 3 being nonzero.
      ANA_BeginCondition(condition, kCondAddressMask);
      ANA_SetConditionWord(condition, 4, static_cast<std::uint32_t>(r.Word2(0)));
      ANA_SetConditionWord(condition, 6, static_cast<std::uint32_t>(r.Word2(1)));
      return 8;
    case kParAddress: {
      const ParAddress address = r.Adr();
      ANA_BeginCondition(condition, kCondAddress);
      ANA_SetConditionWord(condition, 2, ConditionAccess(static_cast<std::uint32_t>(address.offset), address.access));
      ANA_SetConditionWord(condition, 3, (address.access & 0xFFFF) ? 1 : 0);
      ANA_SetConditionWord(condition, 4, static_cast<std::uint32_t>(address.offset));
      return 8;
    }
    default:
      ANA_BeginCondition(condition, kCondAddress);
      ANA_SetConditionWord(condition, 4, static_cast<std::uint32_t>(r.I()));
      return 8;
  }
}

// Returns 0 for a record without an address, which cannot be told from address 0.
// ANA_ValueAccessAddress returns -1 in that case.
std::int64_t ANA_ValueAddress(const TraceRecord& record, const ListItem&, TraceObject*) {
  return HasAddress(record) ? record.logicalAddress.offset : 0;
}

void ANA_ShowAddress(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  if (HasAddress(record)) EMU_PrintAddress(record.logicalAddress);
}

int ANA_CompareAddress(const TraceRecord& record, const ListItem&, const ListItem& condition, TraceObject*,
                       std::int32_t) {
  // A record without an address matches no condition, not even a mask that ignores all bits.
  if (!HasAddress(record)) return 1;
  return MatchAddress(record.logicalAddress.offset, record.logicalAddress.access, condition, false);
}

int ANA_AddressDiffers(const TraceRecord& record, const ListItem&, const TraceRecord& other, TraceObject*) {
  if (HasAddress(record) != HasAddress(other)) return 1;
  // Both records lack an address at this point, so they count as equal and what the address fields
  // hold does not matter.
  if (!HasAddress(record)) return 0;
  return record.logicalAddress.offset != other.logicalAddress.offset ||
                 record.logicalAddress.access != other.logicalAddress.access
             ? 1
             : 0;
}

std::int64_t ANA_ValueAccessAddress(const TraceRecord& record, const ListItem&, TraceObject*) {
  return HasAddress(record) ? static_cast<std::int64_t>(record.addressValue.offset) : -1;
}

void ANA_ShowAccessAddress(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  if (HasAddress(record)) EMU_PrintAddress(record.addressValue);
}

int ANA_CompareAccessAddress(const TraceRecord& record, const ListItem&, const ListItem& condition, TraceObject*,
                             std::int32_t) {
  if (!HasAddress(record)) return 1;
  // Passes true for accessByMask: in this column an access condition matches on any common bit,
  // while the logical and flow address columns want equality unless bit 0x100000 is set.
  return MatchAddress(record.addressValue.offset, record.addressValue.access, condition, true);
}

int ANA_AccessAddressDiffers(const TraceRecord& record, const ListItem&, const TraceRecord& other, TraceObject*) {
  return record.addressValue.offset != other.addressValue.offset ||
                 record.addressValue.access != other.addressValue.access
             ? 1
             : 0;
}

std::int64_t ANA_ValueFlowAddress(const TraceRecord& record, const ListItem&, TraceObject*) {
  return (record.flags & kFlagFlowAddress) ? record.addressValue.offset : 0;
}

void ANA_ShowFlowAddress(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  // Tested before the ColumnAttribute is made, so a record without a flow address leaves the
  // window attribute as it was. The pair printed below is offset first, then access.
  if (!(record.flags & kFlagFlowAddress)) return;
  ColumnAttribute attribute(record);
  EMU_PrintAddress(AddressValue{record.flowAddress[0], record.flowAddress[1]});
}

int ANA_CompareFlowAddress(const TraceRecord& record, const ListItem&, const ListItem& condition, TraceObject*,
                           std::int32_t) {
  // Both flags matter: the record must have an address at all and also carry a flow address.
  if (!HasAddress(record) || !(record.flags & kFlagFlowAddress)) return 1;
  return MatchAddress(record.flowAddress[0], record.flowAddress[1], condition, false);
}

namespace {
// The extra word holds a physical address, with the access in the high half and the offset in the
// low half. A high half of all ones marks "none", and the word counts only when the object says
// that its records have it.
bool HasPhysical(const TraceRecord& record, const TraceObject* object) {
  return object && object->hasExtraWord && static_cast<std::int32_t>(record.extraWord >> 32) != -1;
}
}  // namespace

void ANA_ShowPhysicalAddress(const TraceRecord* recordPtr, const ListItem&, TraceObject* object, std::int32_t,
                             std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  if (!HasPhysical(record, object)) return;
  // Made unsigned before it is split, so the shift brings in zeros. 0x0000000200001000 becomes
  // offset 0x1000 with access 2.
  const auto word = static_cast<std::uint64_t>(record.extraWord);
  EMU_PrintAddress(AddressValue{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)});
}

int ANA_PhysicalAddressDiffers(const TraceRecord& record, const ListItem&, const TraceRecord& other,
                               TraceObject* object) {
  // Objects without the extra word have no physical addresses to compare, so their records never
  // differ here. Otherwise the whole word counts, and a change to or from the "none" mark is a
  // difference too.
  if (!object || !object->hasExtraWord) return 0;
  return record.extraWord != other.extraWord ? 1 : 0;
}

void ANA_ShowFlowLength(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  if (record.flags & kFlagFlowAddress) WIN_PrintHex16(ANA_RecordHalf(record, 122));
}

// The flow-trace status items: channel 0 FIFOFULL (the record marks a FIFO
// overflow of the target: a context marker that neither resets the context
// nor marks lost trace), 1 FLOWERROR (the flow decoder met an error at the
// record); UNALIGNED has no bit in these records.
namespace {
constexpr std::uint32_t kFlowStatusError = 0x200000;
constexpr std::uint32_t kFlowStatusMarker = 0x2000000;
constexpr std::uint32_t kFlowStatusNotOverflow = 0x20400000;
}  // namespace

bool ANA_FlowStatusBit(const TraceRecord& record, const ListItem& item) {
  const std::uint32_t f = record.flags;
  switch (item.channel) {
    // The marker bit alone is not enough: either bit of kFlowStatusNotOverflow rules an overflow
    // out. Flags 0x2000000 give true, 0x2400000 give false.
    case 0: return (f & kFlowStatusMarker) && !(f & kFlowStatusNotOverflow);
    case 1: return (f & kFlowStatusError) != 0;
    default: return false;
  }
}

std::int64_t ANA_ValueFlowStatus(const TraceRecord& record, const ListItem& item, TraceObject*) {
  return ANA_FlowStatusBit(record, item) ? 1 : 0;
}

// The item's keyword in its column when the record has the bit.
void ANA_ShowFlowStatus(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr || !ANA_FlowStatusBit(*recordPtr, item)) return;
  // The text is the item's own name cut to the item's width, so the keyword itself tells which
  // status is set.
  WIN_PutText(item.name, std::min<int>(item.width, static_cast<int>(std::strlen(item.name))));
}

// ---- Symbol columns ----------------------------------------------------------------------------

// The symbol layer's nearest-symbol text ("name+0x10").
int SYM_FormatNearestSymbol(char* buffer, std::size_t size, const AddressValue& address);

namespace {

// Prints the nearest symbol, cut to the item's width. A width of zero or less means no limit, and
// shorter text is not padded.
void PrintSymbol(const ListItem& item, const AddressValue& address) {
  char text[256];
  const int length = SYM_FormatNearestSymbol(text, sizeof text, address);
  const int width = item.width > 0 ? item.width : length;
  WIN_PutText(text, length < width ? length : width);
}

}  // namespace

void ANA_ShowSymbol(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr || !HasAddress(*recordPtr)) return;
  ColumnAttribute attribute(*recordPtr);
  PrintSymbol(item, recordPtr->logicalAddress);
}

void ANA_ShowPhysicalSymbol(const TraceRecord* recordPtr, const ListItem& item, TraceObject* object, std::int32_t,
                            std::int64_t) {
  if (!recordPtr || !HasPhysical(*recordPtr, object)) return;
  const auto word = static_cast<std::uint64_t>(recordPtr->extraWord);
  PrintSymbol(item, AddressValue{static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(word >> 32)});
}

void ANA_ShowFlowSymbol(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t,
                        std::int64_t) {
  if (!recordPtr || !(recordPtr->flags & kFlagFlowAddress)) return;
  PrintSymbol(item, AddressValue{recordPtr->flowAddress[0], recordPtr->flowAddress[1]});
}

void ANA_ShowDataSymbol(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t,
                        std::int64_t) {
  // Here the data value is itself taken as an address, for example a pointer that was read or
  // written. Records without data or with zero width have no such value.
  if (!recordPtr || !HasData(*recordPtr) || recordPtr->width == 0) return;
  const std::int64_t value = ANA_RecordDataValue(*recordPtr);
  if (value < 0) return;
  // The data has no access word of its own, so it borrows the one of the record's address. The
  // value is cut to 32 bits.
  PrintSymbol(item, AddressValue{static_cast<std::uint32_t>(value), recordPtr->logicalAddress.access});
}

int ANA_CompareSymbol(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject* object,
                      std::int32_t number) {
  // A flow record stands for the instructions it expands to.
  const auto expand = ANA_SaveServices().expandFlowRecords;
  // Expansion needs the object, the registered expander and a record with both a flow address and
  // an address. In all other cases the record's own address is compared at the end.
  if (object && expand && (record.flags & kFlagFlowAddress) && HasAddress(record)) {
    std::vector<TraceFlowEntry> entries;
    // A result of 0 means the entries are valid, and they then decide alone: the first matching
    // instruction gives 0, and no match gives 1 without a look at the record's own address. If the
    // expansion fails, control goes on to ANA_CompareAddress.
    if (expand(object, number, entries) == 0) {
      for (const TraceFlowEntry& e : entries)
        if (e.instruction && MatchAddress(e.address, record.logicalAddress.access, condition, false) == 0) return 0;
      return 1;
    }
  }
  return ANA_CompareAddress(record, item, condition, object, number);
}

// ---- Group column -----------------------------------------------------------------------------

namespace {

constexpr std::size_t kGroupNameAt = 8;  // condition bytes: the name from byte 8, zero-ended
// A condition is stored in the space of a ListItem, so the name may take what is left after the
// first eight bytes.
constexpr std::size_t kGroupNameRoom = sizeof(ListItem) - kGroupNameAt;

std::string GroupName(const AddressValue& address) {
  if (!g_groups.nameOfAddress) return "none";
  char name[256] = {};
  g_groups.nameOfAddress(address, name, sizeof name);
  // Ends the text even if the service fills the whole buffer without a zero.
  name[sizeof name - 1] = '\0';
  return name;
}

}  // namespace

void ANA_ShowGroup(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr || !HasAddress(*recordPtr)) return;
  const std::string name = GroupName(recordPtr->logicalAddress);
  // A width of zero or less prints the full name.
  const std::size_t width = item.width > 0 ? static_cast<std::size_t>(item.width) : name.size();
  WIN_PutText(name.c_str(), static_cast<int>(std::min(name.size(), width)));
}

// Two negative markers: -1 for a record without an address, -2 when no group service is
// registered.
std::int64_t ANA_ValueGroup(const TraceRecord& record, const ListItem&, TraceObject*) {
  if (!HasAddress(record)) return -1;
  return g_groups.indexOfAddress ? g_groups.indexOfAddress(record.logicalAddress) : -2;
}

int ANA_ParseGroupCondition(ListItem& condition, const ListItem&) {
  char word[256];
  CBF_WordArgToBuffer(" <group> ", word, sizeof word, kCbfWordRequired | 255, nullptr);
  const std::size_t length = std::strlen(word);
  if (length == 0) CBF_ErrSyntax();
  // The length must stay below the room so that a zero byte remains after the name.
  if (length >= kGroupNameRoom) CBF_ErrInvalidCommand();
  ANA_BeginCondition(condition, kCondValue);
  // Copies the characters without their zero, so the bytes behind the name have to be zero from
  // ANA_BeginCondition.
  std::memcpy(ANA_ConditionBytes(condition) + kGroupNameAt, word, length);
  // Two header words plus the name with its zero, rounded up to whole words. A name of five
  // characters takes six bytes, so 2 + 9 / 4 = 4 words.
  return static_cast<int>(2 + (length + 4) / 4);
}

int ANA_CompareGroup(const TraceRecord& record, const ListItem&, const ListItem& condition, TraceObject*,
                     std::int32_t) {
  if (!HasAddress(record)) return 1;
  // One byte longer than the stored room and zero-filled, so the text is ended even when the copy
  // fills all of it. The comparison is exact and depends on case.
  char wanted[kGroupNameRoom + 1] = {};
  std::memcpy(wanted, ANA_ConditionBytes(condition) + kGroupNameAt, kGroupNameRoom);
  return GroupName(record.logicalAddress) == wanted ? 0 : 1;
}

// ---- Variable column --------------------------------------------------------------------------

void ANA_ShowVariable(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr || !g_variablePrinter) return;
  const TraceRecord& record = *recordPtr;
  // Record word 116 tells whether the record names a variable access.
  std::uint32_t word116 = 0;
  // Copied byte by byte because the word is reached by its offset within the record; memcpy needs
  // no alignment and breaks no aliasing rule.
  std::memcpy(&word116, reinterpret_cast<const std::uint8_t*>(&record) + 116, sizeof word116);
  if (word116 == 0 || !HasAddress(record)) return;
  // Works on a copy, since the record is const and its address must stay as it is for the other
  // columns. The record's addressOffset then moves it to the accessed place.
  AddressValue address = record.logicalAddress;
  address.offset += record.addressOffset;
  // The bytes of the enabled lanes, in memory order.
  std::uint8_t data[8] = {};
  // Counts the bytes gathered. Enabled lanes are packed from lane 0 upwards without gaps: lanes 2
  // and 3 fill data[0] and data[1]. It stays 0 without data, and the printer is called all the
  // same.
  int available = 0;
  if (HasData(record))
    for (unsigned lane = 0; lane < 8; ++lane)
      if (Lanes(record) & (1u << lane)) data[available++] = record.data[lane];
  g_variablePrinter(address, record.width, record.size2, (record.flags & kFlagWrite) != 0, data, available);
}

// ---- Cycle column -----------------------------------------------------------------------------

void ANA_CycleName(const TraceRecord& record, const TraceObject* object, char* name) {
  // Copies seven blanks and the ending zero, so the buffer must hold at least eight bytes. Each
  // name below is padded to seven characters, which the display and the comparisons rely on.
  std::memcpy(name, "       ", 8);
  if (object) {
    // Decided before the hook lookup, so a hook registered for this kind has no effect.
    if (object->kind == TraceKind::Snooper) {  // SNOOPer
      std::memcpy(name, "snoop  ", 8);
      return;
    }
    auto hook = g_cycleHooks.find(object->kind);
    // A hook that returns false leaves the naming to the code below. It should not touch the
    // buffer in that case, because an empty record returns the name as it stands.
    if (hook != g_cycleHooks.end() && hook->second(record, object, name)) {
      name[7] = '\0';
      return;
    }
  }
  const std::uint32_t flags = record.flags;
  // The order of the flag tests decides for records with several bits: empty first, then execute,
  // then fetch, and read or write last.
  if (flags & kFlagEmpty) return;
  if (flags & kFlagExecute) {
    const bool logger = object && (object->kind == TraceKind::Logger || object->kind == TraceKind::Fdx);
    // "ptrace" stands in for "execute" on Logger and Fdx objects with option bit 4 set.
    const bool ptrace = logger && (object->options & 4);
    std::memcpy(name, ptrace ? "ptrace " : "execute", 8);
    return;
  }
  if (flags & kFlagFetch) {
    std::memcpy(name, "fetch  ", 8);
    return;
  }
  // Three characters for the direction and four for the size fill the seven places: a write with
  // record byte 108 equal to 2 becomes "wr-word". Sizes other than 1, 2, 3, 4 and 8 read "err ".
  std::memcpy(name, (flags & kFlagWrite) ? "wr-" : "rd-", 3);
  const char* size;
  switch (ANA_RecordBytes(record)[108]) {
    case 1: size = "byte"; break;
    case 2: size = "word"; break;
    case 3: size = "trip"; break;
    case 4: size = "long"; break;
    case 8: size = "quad"; break;
    default: size = "err "; break;
  }
  std::memcpy(name + 3, size, 4);
  name[7] = '\0';
}

void ANA_ShowCycle(const TraceRecord* recordPtr, const ListItem&, TraceObject* object, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const TraceRecord& record = *recordPtr;
  ColumnAttribute attribute(record);
  // Replaces the attribute chosen by the ColumnAttribute, keeping its lowest two bits. Both new
  // bits lie within the mask that the destructor clears.
  if (record.flags & kFlagMarked) WIN_SetAttribute((WIN_Cursor().attribute & 3) | 0x4400);
  char name[8];
  ANA_CycleName(record, object, name);
  WIN_PutText(name, 7);
}

int ANA_ParseCycleCondition(ListItem& condition, const ListItem&) {
  char word[256];
  CBF_WordArgToBuffer(" <cycle> ", word, sizeof word, kCbfWordRequired | 255, nullptr);
  int length = static_cast<int>(std::strlen(word));
  if (length == 0) CBF_ErrSyntax();
  // Nine characters are allowed, not seven, because of the longest keyword, "readwrite".
  if (length > 9) CBF_ErrInvalidCommand();
  // Lower case matches the names that ANA_CycleName builds and the keywords of ANA_CompareCycle,
  // so the user may type either case.
  for (int k = 0; k < length; ++k) word[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[k])));
  while (length < 7) word[length++] = ' ';
  ANA_BeginCondition(condition, kCondValue);
  std::memcpy(ANA_ConditionBytes(condition) + 8, word, static_cast<std::size_t>(length));
  // Two header words plus the text rounded up. Padding gives at least seven characters, so the
  // result is 4 for words of up to eight characters and 5 for nine.
  return 2 + (length + 3) / 4;
}

int ANA_CompareCycle(const TraceRecord& record, const ListItem&, const ListItem& condition, TraceObject* object,
                     std::int32_t) {
  // Records with a control bit of the ignore mask match no cycle condition, the keywords included.
  if (record.control[0] & g_settings.ignoreMask) return 1;
  char wanted[10] = {};
  std::memcpy(wanted, ANA_ConditionBytes(condition) + 8, 9);
  // Strips the blanks added by the parser, so that "r" compares equal to the keyword although it
  // was stored as seven characters.
  int length = 9;
  while (length > 0 && (wanted[length - 1] == ' ' || wanted[length - 1] == '\0')) --length;
  wanted[length] = '\0';
  const std::uint32_t flags = record.flags;
  const bool data = (flags & kFlagData) != 0;
  const bool write = (flags & kFlagWrite) != 0;
  // The keywords go by the record's flags, not by the printed name, so "read" finds reads of every
  // size and also works where a hook gives other names.
  if (!std::strcmp(wanted, "r") || !std::strcmp(wanted, "read")) return data && !write ? 0 : 1;
  if (!std::strcmp(wanted, "rw") || !std::strcmp(wanted, "readwrite")) return data ? 0 : 1;
  if (!std::strcmp(wanted, "w") || !std::strcmp(wanted, "write")) return data && write ? 0 : 1;
  // 0x1000002 is the execute bit together with the fetch bit; either one makes a program cycle.
  if (!std::strcmp(wanted, "p") || !std::strcmp(wanted, "program")) return (flags & 0x1000002) ? 0 : 1;
  char name[8];
  ANA_CycleName(record, object, name);
  char padded[8];
  // Filled up with blanks again to compare with the seven-character name, so "fetch" meets "fetch
  // ". The buffer gets no ending zero, hence memcmp.
  std::memset(padded, ' ', 7);
  std::memcpy(padded, wanted, static_cast<std::size_t>(length < 7 ? length : 7));
  // Words of eight or nine characters that are no keyword cannot equal a name; without the length
  // test they would be cut to seven and could match.
  return length <= 7 && std::memcmp(name, padded, 7) == 0 ? 0 : 1;
}

// Compares the names as displayed, so records whose flags differ count as equal as long as the
// column shows the same text.
int ANA_CycleDiffers(const TraceRecord& record, const ListItem&, const TraceRecord& other, TraceObject* object) {
  char a[8], b[8];
  ANA_CycleName(record, object, a);
  ANA_CycleName(other, object, b);
  return std::memcmp(a, b, 7) != 0 ? 1 : 0;
}

// ---- Installation -------------------------------------------------------------------------------

void ANA_InstallColumnOperations() {
  // Builds one entry from scratch per column. Operations left out are null, which marks that the
  // column cannot do them: kFLen, for instance, has a display but no value, condition or
  // difference test.
  auto set = [](ItemColumn column, ItemDisplayFn display, ItemValueFn value, ItemCompareFn compare = nullptr,
                ItemParseFn parse = nullptr, ItemDiffersFn differs = nullptr) {
    ItemOperations operations;
    operations.display = display;
    operations.value = value;
    operations.compare = compare;
    operations.parseCondition = parse;
    operations.differs = differs;
    ANA_SetColumnOperations(column, operations);
  };
  set(ItemColumn::kDataAny, &ANA_ShowDataAny, &ANA_ValueDataAny, &ANA_CompareData, &ANA_ParseDataCondition,
      &ANA_DataDiffers);
  set(ItemColumn::kDataByte, &ANA_ShowDataByte, &ANA_ValueDataByte, &ANA_CompareData, &ANA_ParseDataCondition,
      &ANA_DataDiffers);
  set(ItemColumn::kDataLaneByte, &ANA_ShowDataLane, &ANA_ValueDataLane, &ANA_CompareData, &ANA_ParseDataCondition,
      &ANA_DataDiffers);
  set(ItemColumn::kDataWord, &ANA_ShowDataWord, &ANA_ValueDataWord, &ANA_CompareData, &ANA_ParseDataCondition,
      &ANA_DataDiffers);
  set(ItemColumn::kDataLong, &ANA_ShowDataLong, &ANA_ValueDataLong, &ANA_CompareData, &ANA_ParseDataCondition,
      &ANA_DataDiffers);
  set(ItemColumn::kDataLaneWord, nullptr, nullptr, &ANA_CompareData, &ANA_ParseDataCondition);
  set(ItemColumn::kDataLaneTriple, nullptr, nullptr, &ANA_CompareData, &ANA_ParseDataCondition);
  set(ItemColumn::kAddress, &ANA_ShowAddress, &ANA_ValueAddress, &ANA_CompareAddress, &ANA_ParseAddressCondition,
      &ANA_AddressDiffers);
  set(ItemColumn::kAAddress, &ANA_ShowAccessAddress, &ANA_ValueAccessAddress, &ANA_CompareAccessAddress,
      &ANA_ParseAddressCondition, &ANA_AccessAddressDiffers);
  set(ItemColumn::kFAddress, &ANA_ShowFlowAddress, &ANA_ValueFlowAddress, &ANA_CompareFlowAddress,
      &ANA_ParseAddressCondition);
  set(ItemColumn::kPAddress, &ANA_ShowPhysicalAddress, nullptr, nullptr, nullptr, &ANA_PhysicalAddressDiffers);
  set(ItemColumn::kFLen, &ANA_ShowFlowLength, nullptr);
  set(ItemColumn::kFlowStatus, &ANA_ShowFlowStatus, &ANA_ValueFlowStatus);
  set(ItemColumn::kSymbol, &ANA_ShowSymbol, nullptr, &ANA_CompareSymbol, &ANA_ParseAddressCondition);
  set(ItemColumn::kGroupName, &ANA_ShowGroup, &ANA_ValueGroup, &ANA_CompareGroup, &ANA_ParseGroupCondition);
  set(ItemColumn::kVar, &ANA_ShowVariable, nullptr);
  set(ItemColumn::kSymbolN, &ANA_ShowSymbol, nullptr);
  set(ItemColumn::kPSymbol, &ANA_ShowPhysicalSymbol, nullptr);
  set(ItemColumn::kFSymbol, &ANA_ShowFlowSymbol, nullptr);
  set(ItemColumn::kDataSymbol, &ANA_ShowDataSymbol, nullptr);
  set(ItemColumn::kCycle, &ANA_ShowCycle, nullptr, &ANA_CompareCycle, &ANA_ParseCycleCondition,
      &ANA_CycleDiffers);
  set(ItemColumn::kTimeBack, &ANA_ShowTimeBack, nullptr, &ANA_CompareTimeBack, &ANA_ParseTimeBackCondition);
  set(ItemColumn::kTimeFore, &ANA_ShowTimeFore, nullptr);
  set(ItemColumn::kTimeTrigger, &ANA_ShowTimeTrigger, nullptr);
  set(ItemColumn::kTimeRef, &ANA_ShowTimeRef, nullptr);
  set(ItemColumn::kTimeZero, &ANA_ShowTimeZero, nullptr, &ANA_CompareTimeZero, &ANA_ParseTimeZeroCondition);
  set(ItemColumn::kClocksBack, &ANA_ShowClocksBack, nullptr);
  set(ItemColumn::kClocksFore, &ANA_ShowClocksFore, nullptr);
  set(ItemColumn::kClocksTrigger, &ANA_ShowClocksTrigger, nullptr);
  set(ItemColumn::kClocksRef, &ANA_ShowClocksRef, nullptr);
  set(ItemColumn::kClocksZero, &ANA_ShowClocksZero, nullptr);
  set(ItemColumn::kEnergyBack, &ANA_ShowEnergyBack, nullptr);
  set(ItemColumn::kEnergyFore, &ANA_ShowEnergyFore, nullptr);
  set(ItemColumn::kEnergyTrigger, &ANA_ShowEnergyTrigger, nullptr);
  set(ItemColumn::kEnergyRef, &ANA_ShowEnergyRef, nullptr);
  set(ItemColumn::kEnergyZero, &ANA_ShowEnergyZero, nullptr);
  set(ItemColumn::kEnergyAbs, &ANA_ShowEnergyAbs, nullptr);
  set(ItemColumn::kPower, &ANA_ShowPower, &ANA_ValuePower);
  set(ItemColumn::kLevel, &ANA_ShowLevel, &ANA_ValueLevel, &ANA_CompareLevel, &ANA_ParseLevelCondition);
  set(ItemColumn::kFlagAll, &ANA_ShowFlagAll, &ANA_ValueFlagAll);
  set(ItemColumn::kFlagBit, &ANA_ShowFlag, &ANA_ValueFlag, &NAME_CompareBit, &NAME_ParseBitCondition,
      &NAME_BitDiffers);
  set(ItemColumn::kMark, &ANA_ShowMark, &ANA_ValueMark, nullptr, nullptr, &ANA_MarkDiffers);
  set(ItemColumn::kTriggerByte, &ANA_ShowTriggerByte, &ANA_ValueTriggerByte);
  set(ItemColumn::kStmMaster, &ANA_ShowStmByte, &ANA_ValueStmByte, &ANA_CompareStm, &ANA_ParseStmCondition,
      &ANA_StmDiffers);
  set(ItemColumn::kStmChannel, &ANA_ShowStmByte, &ANA_ValueStmByte, &ANA_CompareStm, &ANA_ParseStmCondition,
      &ANA_StmDiffers);
  set(ItemColumn::kSample, nullptr, &ANA_ValueSample);
  set(ItemColumn::kSpare, &ANA_ShowSpare, &ANA_ValueSpare);
  set(ItemColumn::kListOption, &ANA_ShowListOption, nullptr);
  set(ItemColumn::kSampleA, &ANA_ShowSampleBit, &ANA_ValueSampleBit);
  set(ItemColumn::kSampleJ, &ANA_ShowSampleBit, &ANA_ValueSampleBit);
  set(ItemColumn::kSyncClock, &ANA_ShowSampleBit, &ANA_ValueSampleBit);
  set(ItemColumn::kStream, &ANA_ShowStream, nullptr);
  set(ItemColumn::kRaw, &ANA_ShowRawCycle, nullptr);
  set(ItemColumn::kTracePort, &ANA_ShowTracePort, nullptr);
  set(ItemColumn::kDiag, &ANA_ShowRawRecord, nullptr);
  // The channel and word columns bring operations of their own, which NAME_Install puts in place,
  // so the caller needs no second call for them.
  NAME_Install();
}
