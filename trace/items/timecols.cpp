// Time and clock columns, level, flag, mark and trigger-byte columns, and
// the sample, system-trace and raw columns.
#include <cctype>
#include <cstring>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "trace/eta.h"
#include "trace/items/channels.h"
#include "trace/items/columns.h"
#include "window/winout.h"

namespace {

bool HasTime(const TraceRecord& record) { return !TRACE_TimeIsUnset(record.timestamp); }

// A width of 20 or more selects the full-length print routines. The time, clock, energy and power
// columns share this test, so one width switches them alike.
bool LongForm(const ListItem& item) { return item.width >= 20; }

void PrintTime(const ListItem& item, std::int64_t time) {
  if (LongForm(item))
    WIN_PrintTimeFull(time);
  else
    WIN_PrintTime(time);
}

// A difference of two record times: "ti.Back" and "ti.Fore" print the
// object's zero text for exactly 0.
void PrintDifference(const ListItem& item, const TraceObject* object, std::int64_t difference) {
  // Only an exact 0 takes the text path, and zeroDifferenceAsNumber turns that off. Without an
  // object the built-in texts are used, since the zero text otherwise comes from the object's time
  // format.
  if (difference == 0 && !ANA_ColumnSettings().zeroDifferenceAsNumber) {
    const char* text = LongForm(item) ? (object ? object->timeFormatLong : "        0.000000000s")
                                      : (object ? object->timeFormatShort : "   0.000us");
    WIN_PutString(text);
    return;
  }
  PrintTime(item, difference);
}

void PrintClocks(const ListItem& item, std::int64_t difference) {
  // A period of 0 or less means the clock is not known. The test must come before the conversion,
  // because ANA_TimeToClocks answers 0 for such a period, which would read as a real count.
  const std::int64_t period = ANA_ColumnSettings().clockPeriod;
  if (period <= 0) {
    WIN_PutString("UNKNOWN");
    return;
  }
  const std::int64_t clocks = ANA_TimeToClocks(difference, period);
  if (LongForm(item))
    WIN_PrintSignedDec64Padded(clocks);
  else
    WIN_PrintSignedDec64(clocks);
}

// The difference to a neighbour record: false (nothing to print) when the
// neighbour has no time; "ERROR" when this record has none.
enum class Difference { kNone, kError, kValue };

// The order of the tests decides the result: a record without a time is an error even when its
// neighbour has none either. Both directions subtract the earlier slot from the later one, so
// rising timestamps give positive values. The difference is written only for kValue.
Difference NeighbourDifference(const TraceRecord* record, bool back, std::int64_t& difference) {
  if (!record) return Difference::kNone;
  if (!HasTime(*record)) return Difference::kError;
  const TraceRecord& other = back ? ANA_PreviousSlot(*record) : ANA_NextSlot(*record);
  if (!HasTime(other)) return Difference::kNone;
  difference = back ? record->timestamp - other.timestamp : other.timestamp - record->timestamp;
  return Difference::kValue;
}

// The reference times: record 0, the REF record, the zero point.  False when
// the reference is missing.
bool TriggerTime(TraceObject* object, std::int64_t& time) {
  // An unset zero time is worked out on first use: ANA_UpdateZeroTime is called and the value is
  // then read again through the object's pointer. When the pointer is missing, time is left
  // untouched; otherwise it may hold the unset value although the result is false. The energy
  // columns depend on both.
  if (!object || !object->zeroTime) return false;
  if (TRACE_TimeIsUnset(*object->zeroTime)) ANA_UpdateZeroTime(object, kTraceReadTime);
  time = *object->zeroTime;
  return !TRACE_TimeIsUnset(time);
}

// Works like TriggerTime, except that a reference not yet known is taken from the return value of
// ANA_UpdateRefTime and not read again through the pointer.
bool RefTime(TraceObject* object, std::int64_t& time) {
  if (!object || !object->refTime) return false;
  time = TRACE_TimeIsUnset(*object->refTime) ? ANA_UpdateRefTime(object, kTraceReadTime) : *object->refTime;
  return !TRACE_TimeIsUnset(time);
}

std::int64_t ZeroPoint(const TraceObject* object) { return TRACE_DisplayZeroTime(object); }

// This record's time (or the given time without a record); false after
// "ERROR" was printed.
bool ThisTime(const TraceRecord* record, std::int64_t time, std::int64_t& out) {
  // The caller's time stands in when there is no record, so the columns relative to a reference
  // can also show a bare time. A record's own timestamp takes precedence over it.
  out = record ? record->timestamp : time;
  if (TRACE_TimeIsUnset(out)) {
    WIN_PutString("ERROR");
    return false;
  }
  return true;
}

// One set bit of the ignore mask in control byte 0 is enough to exclude the record from the time
// searches.
bool Ignored(const TraceRecord& record) { return (record.control[0] & ANA_ColumnSettings().ignoreMask) != 0; }

}  // namespace

// Converts a time difference to clocks, rounded to the nearest and with halves away from zero. The
// period is in 1/65536 of a time unit: with 131072 (two units) a difference of 3 gives (196608 +
// 65536) / 131072 = 2, and -3 gives -2.
std::int64_t ANA_TimeToClocks(std::int64_t difference, std::int64_t clockPeriod) {
  if (clockPeriod <= 0) return 0;
  // The product is formed in 128 bits because a difference of 2^47 or more times 65536 no longer
  // fits into 64 bits.
  const __int128 scaled = static_cast<__int128>(difference) * 65536;
  const __int128 half = clockPeriod / 2;
  // Integer division truncates towards zero, so half a period is added to positive and subtracted
  // from negative values. Adding it to both would round negative differences the wrong way.
  return static_cast<std::int64_t>((difference >= 0 ? scaled + half : scaled - half) / clockPeriod);
}

// ---- Time columns ------------------------------------------------------------------------------

void ANA_ShowTimeBack(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                      std::int64_t) {
  std::int64_t difference = 0;
  // A neighbour without a time leaves the cell empty, while a missing time in this record prints
  // the error word.
  switch (NeighbourDifference(record, true, difference)) {
    case Difference::kError: WIN_PutString("ERROR"); break;
    case Difference::kValue: PrintDifference(item, object, difference); break;
    case Difference::kNone: break;
  }
}

void ANA_ShowTimeFore(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                      std::int64_t) {
  std::int64_t difference = 0;
  switch (NeighbourDifference(record, false, difference)) {
    case Difference::kError: WIN_PutString("ERROR"); break;
    case Difference::kValue: PrintDifference(item, object, difference); break;
    case Difference::kNone: break;
  }
}

// This record's time is tested first, so "ERROR" appears even when the trigger time is missing as
// well. A missing trigger time alone leaves the cell empty. Zero goes through PrintTime here, not
// through the object's zero text.
void ANA_ShowTimeTrigger(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                         std::int64_t time) {
  std::int64_t now, reference;
  if (!ThisTime(record, time, now)) return;
  if (TriggerTime(object, reference)) PrintTime(item, now - reference);
}

void ANA_ShowTimeRef(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                     std::int64_t time) {
  std::int64_t now, reference;
  if (!ThisTime(record, time, now)) return;
  if (RefTime(object, reference)) PrintTime(item, now - reference);
}

void ANA_ShowTimeZero(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                      std::int64_t time) {
  std::int64_t now;
  if (!ThisTime(record, time, now)) return;
  PrintTime(item, now - ZeroPoint(object));
}

// Stores a lower and an upper bound as 64-bit values at words 2 and 4 behind the header. The
// result 6 is the number of words used, so it must grow with any value added here.
int ANA_ParseTimeBackCondition(ListItem& condition, const ListItem&) {
  const int type = CBF_GetAddressArgument(kParTimeRange | kParTime);
  const ParserResult& r = PAR_Result();
  ANA_BeginCondition(condition, kCondRange);
  if (type == static_cast<int>(kParTimeRange)) {
    ANA_SetConditionWord64(condition, 2, r.Word2(0));
    ANA_SetConditionWord64(condition, 4, r.Word2(1));
  } else if (type == static_cast<int>(kParTime)) {
    // A single time becomes both bounds, so that the comparison, which includes its bounds, finds
    // exactly this difference.
    ANA_SetConditionWord64(condition, 2, r.I());
    ANA_SetConditionWord64(condition, 4, r.I());
  } else {
    CBF_ErrSyntax();
  }
  return 6;
}

// Returns 0 for a match and 1 otherwise, as the other comparisons here do. Records without a time,
// or next to an ignored slot, cannot match. Both bounds belong to the range.
int ANA_CompareTimeBack(const TraceRecord& record, const ListItem&, const ListItem& condition, TraceObject*,
                        std::int32_t) {
  const TraceRecord& after = ANA_NextSlot(record);
  if (Ignored(after) || !HasTime(record) || !HasTime(after)) return 1;
  const std::int64_t difference = record.timestamp - after.timestamp;
  return difference >= ANA_ConditionValue(condition, 2) && difference <= ANA_ConditionValue(condition, 4) ? 0 : 1;
}

// The condition has no argument, so just the two header words are used.
int ANA_ParseTimeZeroCondition(ListItem& condition, const ListItem&) {
  ANA_BeginCondition(condition, kCondValue);
  return 2;
}

// An ignored next slot rules out a match before anything else is looked at. After that a record
// with no time or a negative time matches at once; otherwise the next slot must have a strictly
// later time. For example 100 followed by 120 matches, 100 followed by 100 does not.
int ANA_CompareTimeZero(const TraceRecord& record, const ListItem&, const ListItem&, TraceObject*, std::int32_t) {
  const TraceRecord& after = ANA_NextSlot(record);
  if (Ignored(after)) return 1;
  if (!HasTime(record) || record.timestamp < 0) return 0;
  return HasTime(after) && record.timestamp < after.timestamp ? 0 : 1;
}

// ---- Clock columns ------------------------------------------------------------------------------

void ANA_ShowClocksBack(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t,
                        std::int64_t) {
  // The period is tested before the record, so "UNKNOWN" wins over "ERROR" and over an empty cell.
  // The test inside PrintClocks would come too late, as it is reached only once a difference
  // exists. The other clock columns keep the same order.
  if (ANA_ColumnSettings().clockPeriod <= 0) {
    WIN_PutString("UNKNOWN");
    return;
  }
  std::int64_t difference = 0;
  switch (NeighbourDifference(record, true, difference)) {
    case Difference::kError: WIN_PutString("ERROR"); break;
    case Difference::kValue: PrintClocks(item, difference); break;
    case Difference::kNone: break;
  }
}

void ANA_ShowClocksFore(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t,
                        std::int64_t) {
  if (ANA_ColumnSettings().clockPeriod <= 0) {
    WIN_PutString("UNKNOWN");
    return;
  }
  std::int64_t difference = 0;
  switch (NeighbourDifference(record, false, difference)) {
    case Difference::kError: WIN_PutString("ERROR"); break;
    case Difference::kValue: PrintClocks(item, difference); break;
    case Difference::kNone: break;
  }
}

// Keeps three outcomes apart: "UNKNOWN" without a clock period, "ERROR" without a time of its own,
// and an empty cell without a trigger time.
void ANA_ShowClocksTrigger(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                           std::int64_t time) {
  if (ANA_ColumnSettings().clockPeriod <= 0) {
    WIN_PutString("UNKNOWN");
    return;
  }
  std::int64_t now, reference;
  if (!ThisTime(record, time, now)) return;
  if (TriggerTime(object, reference)) PrintClocks(item, now - reference);
}

void ANA_ShowClocksRef(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                       std::int64_t time) {
  if (ANA_ColumnSettings().clockPeriod <= 0) {
    WIN_PutString("UNKNOWN");
    return;
  }
  std::int64_t now, reference;
  if (!ThisTime(record, time, now)) return;
  if (RefTime(object, reference)) PrintClocks(item, now - reference);
}

void ANA_ShowClocksZero(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                        std::int64_t time) {
  if (ANA_ColumnSettings().clockPeriod <= 0) {
    WIN_PutString("UNKNOWN");
    return;
  }
  std::int64_t now;
  if (!ThisTime(record, time, now)) return;
  PrintClocks(item, now - ZeroPoint(object));
}

// ---- Energy columns -----------------------------------------------------------------------------

namespace {

// The lookup reports success with 0, which is turned into true here. The outputs may be used only
// after true, and power may be null when just the energy is wanted.
bool EnergyAt(std::int64_t time, std::int64_t& energy, std::int64_t* power = nullptr) {
  return ETA_GetAnalogValues(time, &energy, power) == 0;
}

void PrintEnergy(const ListItem& item, std::int64_t energy) {
  if (LongForm(item))
    WIN_PrintEnergyFull(energy);
  else
    WIN_PrintEnergy(energy);
}

// The energy difference to a reference time (unset: nothing).
void ShowEnergyTo(const TraceRecord* record, const ListItem& item, std::int64_t time, std::int64_t reference) {
  std::int64_t now;
  // ThisTime comes first because it prints "ERROR" itself; an unset reference is then passed over
  // silently.
  if (!ThisTime(record, time, now) || TRACE_TimeIsUnset(reference)) return;
  std::int64_t a, b;
  // Both lookups must succeed before the subtraction, since a and b start without a value. If one
  // fails, the cell stays empty.
  if (EnergyAt(now, a) && EnergyAt(reference, b)) PrintEnergy(item, a - b);
}

}  // namespace

void ANA_ShowEnergyBack(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t,
                        std::int64_t time) {
  // Without a record there is no previous slot, so the unset time is handed on and ShowEnergyTo
  // prints no difference.
  ShowEnergyTo(record, item, time, record ? ANA_PreviousSlot(*record).timestamp : kTraceTimeUnset);
}

// Does not use ShowEnergyTo because the sign is the other way round: the energy at the next slot
// minus the energy now, which gives the energy spent from this record to the next.
void ANA_ShowEnergyFore(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t,
                        std::int64_t time) {
  std::int64_t now;
  if (!ThisTime(record, time, now) || !record) return;
  const std::int64_t next = ANA_NextSlot(*record).timestamp;
  std::int64_t a, b;
  if (!TRACE_TimeIsUnset(next) && EnergyAt(now, a) && EnergyAt(next, b)) PrintEnergy(item, b - a);
}

void ANA_ShowEnergyTrigger(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                           std::int64_t time) {
  std::int64_t reference = kTraceTimeUnset;
  // The result can be dropped because reference starts as unset and TriggerTime either leaves it
  // alone or stores what it found. ShowEnergyTo tests for the unset value. Without the initial
  // value a missing trigger time would leave garbage here.
  TriggerTime(object, reference);
  ShowEnergyTo(record, item, time, reference);
}

void ANA_ShowEnergyRef(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                       std::int64_t time) {
  std::int64_t reference = kTraceTimeUnset;
  // As for the trigger column, the initial unset value carries the failure of RefTime to
  // ShowEnergyTo.
  RefTime(object, reference);
  ShowEnergyTo(record, item, time, reference);
}

void ANA_ShowEnergyZero(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                        std::int64_t time) {
  ShowEnergyTo(record, item, time, ZeroPoint(object));
}

void ANA_ShowEnergyAbs(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t,
                       std::int64_t time) {
  std::int64_t now, energy;
  if (ThisTime(record, time, now) && EnergyAt(now, energy)) PrintEnergy(item, energy);
}

void ANA_ShowPower(const TraceRecord* record, const ListItem& item, TraceObject*, std::int32_t,
                   std::int64_t time) {
  std::int64_t now, energy, power = 0;
  if (!ThisTime(record, time, now) || !EnergyAt(now, energy, &power)) return;
  // The factor of 1000000 is the same as in ANA_ValuePower. Change them together, or the chart and
  // the column will disagree.
  if (LongForm(item))
    WIN_PrintPowerFull(power * 1000000);
  else
    WIN_PrintPower(power * 1000000);
}

// The power at the record's time as a number (for charts), in the unit of
// its column; -1 when none is known.
std::int64_t ANA_ValuePower(const TraceRecord& record, const ListItem&, TraceObject*) {
  std::int64_t energy, power = 0;
  // A record without a time is refused before the lookup, so the unset marker is not used as a
  // time.
  if (TRACE_TimeIsUnset(record.timestamp) || !EnergyAt(record.timestamp, energy, &power)) return -1;
  return power * 1000000;
}

// ---- Level ---------------------------------------------------------------------------------------

std::int64_t ANA_ValueLevel(const TraceRecord& record, const ListItem&, TraceObject*) {
  // The level is in the low six bits of control byte 6, so it ranges from 0 to 63; the upper two
  // bits are masked off here, in the display and in the comparison.
  return record.control[6] & 0x3F;
}

// Prints the name of the level if there is one, else its number in brackets: level 7 without a
// name gives "(07)". Records whose low object flag bits equal 5 get the number even where a name
// exists.
void ANA_ShowLevel(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const int level = recordPtr->control[6] & 0x3F;
  const auto& names = ANA_ColumnSettings().levelNames;
  if ((recordPtr->objectFlags & 0x0F) != 5 && level < static_cast<int>(names.size()) &&
      !names[static_cast<std::size_t>(level)].empty()) {
    WIN_PutString(names[static_cast<std::size_t>(level)].c_str());
    return;
  }
  // Two digits are enough because the mask limits the level to 63.
  char text[5] = {'(', static_cast<char>('0' + level / 10), static_cast<char>('0' + level % 10), ')', '\0'};
  WIN_PutText(text, 4);
}

int ANA_ParseLevelCondition(ListItem& condition, const ListItem&) {
  ANA_BeginCondition(condition, kCondValue);
  // The value -1 stands for any level and is stored first, so that the early returns below leave a
  // complete condition behind.
  ANA_SetConditionValue(condition, 2, -1);
  CBF_SkipBlanks();
  if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') return 4;  // no level
  char word[256];
  // The start of the word is kept so that an unknown level can be reported there and not behind
  // it.
  const std::size_t start = CBF_ParseCursor();
  CBF_WordArgToBuffer(" <level> ", word, sizeof word, 255, nullptr);
  const std::size_t length = std::strlen(word);
  if (length == 0) return 4;
  const ColumnSettings& settings = ANA_ColumnSettings();
  int level = -1;
  for (std::size_t k = 0; k < settings.levelNames.size() && level < 0; ++k) {
    const std::string& name = settings.levelNames[k];
    // Unnamed levels are skipped, and the lengths must agree, so an abbreviated name is not
    // accepted. Case is ignored, and the first level with the name wins.
    if (name.empty() || name.size() != length) continue;
    bool equal = true;
    for (std::size_t c = 0; c < length && equal; ++c)
      equal = std::toupper(static_cast<unsigned char>(name[c])) == std::toupper(static_cast<unsigned char>(word[c]));
    if (equal) level = static_cast<int>(k);
  }
  // Names go before numbers, so a level named "1" is found by its name. A number is a single digit
  // below levelNumbers: with 4, "0" to "3" are accepted.
  if (level < 0 && length == 1 && word[0] >= '0' && word[0] < '0' + settings.levelNumbers) level = word[0] - '0';
  if (level < 0) {
    CBF_SetParseCursor(start);
    CBF_ErrorAtArg("##ana_lvlnfd");
  }
  ANA_SetConditionValue(condition, 2, level);
  return 4;
}

int ANA_CompareLevel(const TraceRecord& record, const ListItem&, const ListItem& condition, TraceObject*,
                     std::int32_t) {
  const std::int64_t level = ANA_ConditionValue(condition, 2);
  // A condition without a level lets all records match.
  if (level < 0) return 0;
  return (record.control[6] & 0x3F) == level ? 0 : 1;
}

// ---- Flags, marks, trigger bytes ------------------------------------------------------------------

std::int64_t ANA_ValueFlagAll(const TraceRecord& record, const ListItem&, TraceObject*) { return record.control[7]; }

// Shows flags 0 and 1 in this order, and nothing unless the flags have names. A clear flag prints
// a dash padded to four characters, which keeps the second flag in its place when the names have
// that length.
void ANA_ShowFlagAll(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  const ColumnSettings& settings = ANA_ColumnSettings();
  if (!recordPtr || !settings.namedFlags) return;
  for (int flag = 0; flag < 2; ++flag) {
    if (recordPtr->control[7] & (1u << flag))
      WIN_PutString(settings.flagNames[flag].c_str());
    else
      WIN_PutString("-   ");
  }
}

std::int64_t ANA_ValueFlag(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  return NAME_GetChannelBit(record, item, object);
}

// Shows one flag, chosen by the item's mask: 1 tests bit 0x20 and 2 tests bit 0x80 of record byte
// 74. A clear flag leaves the cell empty, unlike the dash in ANA_ShowFlagAll.
void ANA_ShowFlag(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t, std::int64_t) {
  const ColumnSettings& settings = ANA_ColumnSettings();
  if (!recordPtr || !settings.namedFlags) return;
  const std::uint8_t byte = ANA_RecordByte(*recordPtr, 74);
  if (item.mask == 1 && (byte & 0x20)) WIN_PutString(settings.flagNames[0].c_str());
  if (item.mask == 2 && (byte & 0x80)) WIN_PutString(settings.flagNames[1].c_str());
}

// The marks are the upper four bits of control byte 0, with mark A in the lowest of them; the
// lower four are the raw cycle bits.
std::int64_t ANA_ValueMark(const TraceRecord& record, const ListItem&, TraceObject*) { return record.control[0] >> 4; }

// Prints a letter for a set mark and a dash for a clear one. With three marks and a control byte
// of 0x50 the bits are 0101, which gives "A-C".
void ANA_ShowMark(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  const int marks = ANA_ItemConfig().marks;
  const std::uint8_t bits = recordPtr->control[0] >> 4;
  char text[5];
  int length = 0;
  for (int mark = 0; mark < 4; ++mark) {
    // Marks A and B are shown whatever the configured count is; C needs a count above 2 and D a
    // count above 3.
    if ((mark == 2 && marks <= 2) || (mark == 3 && marks <= 3)) break;
    text[length++] = (bits & (1u << mark)) ? static_cast<char>('A' + mark) : '-';
  }
  WIN_PutText(text, length);
}

int ANA_MarkDiffers(const TraceRecord& record, const ListItem&, const TraceRecord& other, TraceObject*) {
  // The exclusive or leaves the bits that changed, and the mask drops the cycle bits, so a mere
  // change of cycle is no difference.
  return ((record.control[0] ^ other.control[0]) & 0xF0) ? 1 : 0;
}

std::int64_t ANA_ValueTriggerByte(const TraceRecord& record, const ListItem& item, TraceObject*) {
  // Byte index 121 selects the second format byte; other indexes get the first.
  return item.byteIndex == 121 ? record.formatBytes[1] : record.formatBytes[0];
}

void ANA_ShowTriggerByte(const TraceRecord* recordPtr, const ListItem& item, TraceObject* object, std::int32_t,
                         std::int64_t) {
  if (recordPtr) WIN_PrintBin8(static_cast<std::uint32_t>(ANA_ValueTriggerByte(*recordPtr, item, object)));
}

// ---- System trace ------------------------------------------------------------------------------------

std::int64_t ANA_ValueStmByte(const TraceRecord& record, const ListItem& item, TraceObject*) {
  const std::uint32_t word = record.addressValue.offset;
  // An offset of all ones means that the record has no such data. The answer 256 lies outside the
  // byte range, so it cannot be mistaken for a value.
  if (word == 0xFFFFFFFFu) return 256;
  // The two columns share one word: 0xA512 gives 0xA5 for the master column and 0x12 for the
  // other.
  return item.column == ItemColumn::kStmMaster ? (word >> 8) & 0xFF : word & 0xFF;
}

void ANA_ShowStmByte(const TraceRecord* recordPtr, const ListItem& item, TraceObject* object, std::int32_t,
                     std::int64_t) {
  if (!recordPtr) return;
  const std::int64_t value = ANA_ValueStmByte(*recordPtr, item, object);
  if (value != 256) ANA_FormatNumber(value, 1, item.mask);
}

int ANA_ParseStmCondition(ListItem& condition, const ListItem&) { return ANA_ParseValueCondition(condition); }

int ANA_CompareStm(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject* object,
                   std::int32_t) {
  return ANA_MatchValueCondition(ANA_ValueStmByte(record, item, object), condition);
}

// Compares the whole word and not the byte of the column, so a change in either byte counts for
// both columns.
int ANA_StmDiffers(const TraceRecord& record, const ListItem&, const TraceRecord& other, TraceObject*) {
  return record.addressValue.offset != other.addressValue.offset ? 1 : 0;
}

// ---- Samples, fillers and raw bytes -------------------------------------------------------------------

namespace {

// Records between which the list window draws program lines.
bool FillerRecord(const TraceRecord& record) {
  const bool fetch = (record.control[0] & 0x02) != 0;
  const bool empty = (record.control[0] & 0x08) != 0;
  return !(record.control[1] & 0x02) && fetch == empty;
}

// Copying the four bytes avoids a misaligned or type-punned read. The word has the byte order of
// the host, so the bit numbers of SampleBit fall into control byte 4 on a little-endian machine.
std::uint32_t ControlWord4(const TraceRecord& record) {
  std::uint32_t word;
  std::memcpy(&word, record.control + 4, 4);
  return word;
}

// The bit number within ControlWord4. Columns without a case of their own use bit 0, so a new
// sample column needs an entry here.
int SampleBit(const ListItem& item) {
  switch (item.column) {
    case ItemColumn::kSampleJ: return 4;
    case ItemColumn::kSyncClock: return 5;
    default: return 0;
  }
}

// Stops at the end of the array, a zero or the byte 1, whichever comes first, so the name need not
// be terminated. Blanks are left out.
void PrintItemName(const ListItem& item) {
  for (std::size_t k = 0; k < sizeof item.name && item.name[k] && item.name[k] != '\x01'; ++k)
    if (item.name[k] != ' ') WIN_PutChar(static_cast<std::uint8_t>(item.name[k]));
}

}  // namespace

std::int64_t ANA_ValueSample(const TraceRecord&, const ListItem&, TraceObject*) { return 1; }
std::int64_t ANA_ValueSpare(const TraceRecord&, const ListItem&, TraceObject*) { return 0; }

void ANA_ShowSpare(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  // The run has a fixed length of 50 cells here, whereas ANA_ShowListOption fills the width of its
  // item.
  if (recordPtr && FillerRecord(*recordPtr)) WIN_PutCellRepeated(0x7E05, 50);
}

void ANA_ShowListOption(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t,
                        std::int64_t) {
  if (!recordPtr) return;
  if (FillerRecord(*recordPtr))
    WIN_PutCellRepeated(0x7E05, item.width);
  else
    WIN_SetAttribute(0x7E2F);
}

std::int64_t ANA_ValueSampleBit(const TraceRecord& record, const ListItem& item, TraceObject*) {
  return (ControlWord4(record) >> SampleBit(item)) & 1;
}

// A set bit prints the column's own name and a clear one leaves the cell empty. The bit is the one
// that ANA_ValueSampleBit returns.
void ANA_ShowSampleBit(const TraceRecord* recordPtr, const ListItem& item, TraceObject*, std::int32_t,
                       std::int64_t) {
  if (recordPtr && ((ControlWord4(*recordPtr) >> SampleBit(item)) & 1)) PrintItemName(item);
}

// Prints the first four control bytes without separators, byte 0 first.
void ANA_ShowStream(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  for (int k = 0; k < 4; ++k) WIN_PrintHex8(recordPtr->control[k]);
}

void ANA_ShowRawCycle(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  // Keeps the lower half of control byte 0; the upper half holds the marks, which have their own
  // column.
  if (recordPtr) WIN_PrintBin4(recordPtr->control[0] & 0x0F);
}

void ANA_ShowTracePort(const TraceRecord* recordPtr, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {
  if (!recordPtr) return;
  // Both ends count, so five bytes are printed, in the numbering of ANA_RecordByte.
  for (unsigned k = 64; k <= 68; ++k) WIN_PrintHex8(ANA_RecordByte(*recordPtr, k));
}
