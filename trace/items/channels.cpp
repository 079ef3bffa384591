// Channel levels, channel and word columns, and the channel name tables.
#include "trace/items/channels.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "trace/items/columns.h"
#include "trace/items/itemtable.h"
#include "window/winout.h"

namespace {

// Turns trace records into channel levels and word values, prints and compares them as list
// columns, and keeps the user's words and groups. Column functions read single channels through
// NAME_GetChannelBit and words through NAME_GetChannelValue; both depend on the record's format
// bits and, for mapped channels, on the trace object's channel map. A mapped read may also set the
// shared event flag, so the display functions clear it just before the read whose flag they use.
// Words and groups live in row objects, and the command tables hold raw pointers into them, so a
// change to a row is followed by a table rebuild. NAME_Install hooks these functions into the item
// table.
bool g_eventFlag = false;
// Raised when words, groups or trigger-bit names are edited. NAME_ChannelNamesChanged hands out a
// reference, so a caller can both read and clear it.
bool g_namesChanged = false;

// ---- Reading levels ---------------------------------------------------------------------

// A byte of the record; false when the position lies outside the record.
bool RecordByte(const TraceRecord& record, unsigned offset, std::uint8_t& out) {
  // Offsets are computed from channel numbers and can run past the record. The test here lets
  // callers pass them unchecked; on false, out keeps the value it had.
  if (offset >= sizeof(TraceRecord)) return false;
  out = ANA_RecordBytes(record)[offset];
  return true;
}

// The channel-map entry of an index; -1 when the object has no map, the
// index lies beyond it, or the channel is not recorded.  An entry whose byte
// lies outside the record counts as not recorded.
std::int32_t MapEntry(const TraceObject* object, std::uint32_t index) {
  // The index is unsigned, so a negative channel number becomes a huge one and fails the range
  // test as well.
  if (!object || !object->channelMap || index >= static_cast<std::uint32_t>(kChannelMapEntries)) return -1;
  const std::int32_t entry = static_cast<const std::int32_t*>(object->channelMap)[index];
  // This has to come before the decoding below, which would read -1 as byte 255 with mask 0xFF.
  if (entry == -1) return -1;
  // An entry holds the byte's offset from kChannelArea in bits 8 to 15 and the bit mask in bits 0
  // to 7: 0x0310 means byte 3, mask 0x10. MappedLevel reads without a bounds test and relies on
  // this one.
  if (kChannelArea + ((entry >> 8) & 0xFF) >= static_cast<int>(sizeof(TraceRecord))) return -1;
  return entry;
}

// Takes an entry that MapEntry has returned and the caller has compared with -1; there is no range
// check here.
int MappedLevel(const TraceRecord& record, std::int32_t entry) {
  const int index = (entry >> 8) & 0xFF;
  const std::uint8_t mask = static_cast<std::uint8_t>(entry & 0xFF);
  return (ANA_RecordBytes(record)[kChannelArea + index] & mask) ? 1 : 0;
}

// Level of bit (n mod 8) of a byte; 2 outside the record.
int BitOf(const TraceRecord& record, unsigned offset, std::uint32_t n) {
  // The offset already names the byte, so the caller adds n / 8 itself; n serves here just to pick
  // the bit.
  std::uint8_t byte;
  if (!RecordByte(record, offset, byte)) return kLevelNone;
  return (byte >> (n % 8)) & 1;
}

// Reads the level like MappedLevel and, as a side effect, the event mark. With format bit 0x10
// set, channels in bytes 0 and 1 of the channel area have their event bits two bytes further on,
// under the same mask. For other channels the flag keeps its old value, which is why display code
// clears it first.
int MappedChannelLevel(const TraceRecord& record, const TraceObject* object, std::int32_t entry, std::uint8_t format) {
  const int index = (entry >> 8) & 0xFF;
  const std::uint8_t mask = static_cast<std::uint8_t>(entry & 0xFF);
  if ((format & 0x10) && index <= 1) {
    std::uint8_t events = 0;
    // If the event byte cannot be read, events stays 0 and the flag becomes false.
    RecordByte(record, kChannelArea + index + 2, events);
    g_eventFlag = (events & mask) != 0;
  }
  (void)object;
  return MappedLevel(record, entry);
}

// A channel item that names its record byte is read there, unless it is a
// port-analyzer channel of a trace that has a channel map: the map says
// where the trace records it (a multiplexed channel on the multiplexer bit
// it was given; none for a channel the set-up leaves unrecorded).
bool ReadsAtItsByte(const ListItem& item, const TraceObject* object) {
  // 255 marks an item without a record byte of its own; such an item is located by its channel
  // number.
  if (item.byteIndex == 255) return false;
  return !(item.column == ItemColumn::kPortChannel && object && object->channelMap);
}

}  // namespace

bool& NAME_EventFlag() { return g_eventFlag; }
bool& NAME_ChannelNamesChanged() { return g_namesChanged; }

// The low four bits of the record's flags choose the layout, and each layout finds the channel's
// bit differently. The result is 0 or 1, or one of the codes above 1 for a glitch, an edge or no
// level, so callers must not treat it as a plain boolean.
int NAME_GetChannelBit(const TraceRecord& record, const ListItem& item, const TraceObject* object) {
  if (ReadsAtItsByte(item, object)) {
    std::uint8_t byte;
    if (!RecordByte(record, item.byteIndex, byte)) return kLevelNone;
    return (byte & item.mask) ? 1 : 0;
  }
  const std::uint8_t format = record.objectFlags;
  const std::uint32_t n = static_cast<std::uint32_t>(item.channel);
  // Byte number and mask within a channel range. For n = 0x20013 the offset in the range is 19,
  // giving i = 2 and m = 0x08; the range base drops out because 0x20000 / 8 is a multiple of 256.
  const std::uint32_t i = (n / 8) % 256;
  const std::uint8_t m = static_cast<std::uint8_t>(1u << (n % 8));
  switch (format & 0x0F) {
    case 0:
    case 13: {
      // These two layouts carry channels from 0x20000 up, so lower numbers have no level here.
      if (n <= 0x1FFFF) return kLevelNone;
      std::uint8_t notSampled;
      if (!RecordByte(record, 48 + i, notSampled)) return kLevelNone;
      // A set bit in the bytes from 48 means the channel was not sampled in this record; its level
      // bit in the bytes from 32 must then be ignored.
      if (notSampled & m) return kLevelNone;
      return BitOf(record, 32 + i, n);
    }
    case 1:
    case 6: {
      const std::int32_t entry = MapEntry(object, n);
      if (entry == -1) return kLevelNone;
      // Glitch marks count when 0x40 is set and 0x80 is clear. They use the same map entry as the
      // level, applied to the neighbouring record.
      if ((format & 0x40) && !(format & 0x80)) {
        // The glitch mask of this record is kept in the record after it.
        const TraceRecord& next = ANA_NextSlot(record);
        // A glitch takes precedence over the level. Returning here also skips the event test, so a
        // glitch leaves the event flag untouched.
        if (MappedLevel(next, entry)) return kLevelGlitch;
      }
      return MappedChannelLevel(record, object, entry, format);
    }
    case 15: {
      const std::int32_t entry = MapEntry(object, n);
      if (entry == -1) return kLevelNone;
      return MappedChannelLevel(record, object, entry, format);
    }
    case 5: {
      // The map is indexed by the number within the pods, so the range part of the channel number
      // is cut off: 0x10023 looks up entry 0x23.
      const std::int32_t entry = MapEntry(object, n & 0xFFFF);
      if (entry == -1) return kLevelNone;
      return MappedLevel(record, entry);
    }
    case 10:
    case 11:
      // No map is involved in these layouts; the channel number leads straight to its bit in the
      // channel area.
      return BitOf(record, kChannelArea + i, n);
    case 12: {
      if (n <= 0x1FFFF) return kLevelNone;
      // Three bytes describe a channel here: level at 32, transition at 34 and edge at 36, each
      // offset by i. All three must be readable, otherwise there is no level.
      std::uint8_t level, transition, edge;
      if (!RecordByte(record, 32 + i, level) || !RecordByte(record, 34 + i, transition) ||
          !RecordByte(record, 36 + i, edge))
        return kLevelNone;
      // Without a transition the level bit stands as it is. With one, the level bit no longer
      // gives a level: if set, there is none, and if clear, the edge bit decides. With m = 0x08,
      // level 0x00, transition 0x08 and edge 0x08 the result is an edge; with edge 0x00 it is a
      // glitch.
      if (!(transition & m)) return (level & m) ? 1 : 0;
      if (level & m) return kLevelNone;
      return (edge & m) ? kLevelEdge : kLevelGlitch;
    }
    default:
      return kLevelNone;
  }
}

// A simpler question than NAME_GetChannelBit answers: the result is 0 or 1, and the event flag is
// not touched. It can differ from the level, since in some layouts a mark next to the level also
// counts as set.
int NAME_IsChannelSet(const TraceRecord& record, const ListItem& item, const TraceObject* object) {
  if (ReadsAtItsByte(item, object)) {
    std::uint8_t byte;
    if (!RecordByte(record, item.byteIndex, byte)) return 0;
    return (byte & item.mask) ? 1 : 0;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(item.channel);
  const std::uint32_t i = (n / 8) % 256;
  const std::uint8_t m = static_cast<std::uint8_t>(1u << (n % 8));
  std::uint8_t a = 0, b = 0;
  switch (record.objectFlags & 0x0F) {
    case 0:
    case 13:
      if (n < 0x20000) return 0;
      // The results are ignored on purpose of the starting values: a and b begin at 0, so an
      // unreadable byte counts as clear.
      RecordByte(record, 32 + i, a);
      RecordByte(record, 48 + i, b);
      // A channel marked as not sampled counts as set here, whereas NAME_GetChannelBit reports no
      // level for it.
      return ((a | b) & m) ? 1 : 0;
    case 1:
    case 6:
    case 15: {
      const std::int32_t entry = MapEntry(object, n);
      return entry == -1 ? 0 : MappedLevel(record, entry);
    }
    case 5: {
      const std::int32_t entry = MapEntry(object, n & 0xFFFF);
      return entry == -1 ? 0 : MappedLevel(record, entry);
    }
    case 10:
    case 11:
      // BitOf returns kLevelNone outside the record; the comparison with 1 turns that into 0.
      return BitOf(record, kChannelArea + i, n) == 1 ? 1 : 0;
    case 12:
      if (n < 0x20000) return 0;
      RecordByte(record, 32 + i, a);
      RecordByte(record, 34 + i, b);
      // A transition alone is enough: with the level bit clear and the transition bit set the
      // result is 1.
      return ((a | b) & m) ? 1 : 0;
    default:
      return 0;
  }
}

// Builds a number from the word's channels, the first in the list becoming bit 0. If a channel
// turns out to have no recorded level, the whole word becomes -1 instead of a number with a wrong
// bit.
std::int64_t NAME_GetChannelValue(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  // For a word, the channel field holds the address of a list of channel numbers that ends with
  // -1, not a channel number.
  const auto* list = reinterpret_cast<const std::int32_t*>(item.channel);
  if (!list) return -1;
  const ItemConfig& config = ANA_ItemConfig();
  const bool mapped = object && object->channelMap;
  const std::uint8_t* bytes = ANA_RecordBytes(record);
  std::uint64_t value = 0;
  // Stops after 64 entries even without an end mark, as the value has no more bits.
  for (int i = 0; i < 64 && list[i] != -1; ++i) {
    const std::uint32_t n = static_cast<std::uint32_t>(list[i]);
    const unsigned index = (n / 8) % 64;
    int level;
    if (n < 0x10000 && mapped && (config.portAnalyzer || config.probe)) {
      // The port analyzer's record formats; the probe's records have their own.
      if (config.portAnalyzer && object->kind != TraceKind::Probe) {
        // Mask 0x8F drops the 0x10, 0x20 and 0x40 bits before the comparison: flags 0x51 become
        // 0x01 and pass, while 0x05 and 0x06 give -1.
        const std::uint8_t format = record.objectFlags & 0x8F;
        if (format != 1 && format != 0x81 && format != 15 && format != 0x8F) return -1;
      }
      const std::int32_t entry = MapEntry(object, n);
      if (entry == -1) return -1;
      level = MappedLevel(record, entry);
    } else if (n < 0x10000) {
      // Without a usable map, channels below 256 are read from the channel area and the others
      // below 0x10000 from byte 32 on.
      level = (bytes[(n < 256 ? kChannelArea : 32) + index] >> (n % 8)) & 1;
    } else if (n >= 0x20000 && n < 0x30000) {
      // The same not-sampled bytes as in NAME_GetChannelBit; here one marked channel voids the
      // whole word.
      if ((bytes[48 + index] >> (n % 8)) & 1) return -1;
      level = (bytes[32 + index] >> (n % 8)) & 1;
    } else {
      level = (bytes[kChannelArea + index] >> (n % 8)) & 1;
    }
    // With the list 5, 9, -1, channel 5 low and channel 9 high, only i = 1 contributes and the
    // value is 2.
    if (level) value |= std::uint64_t{1} << i;
  }
  return static_cast<std::int64_t>(value);
}

std::int64_t NAME_GetMappedBit(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  // Integrator channels are mapped by their number within the pods.
  const std::int32_t entry = MapEntry(object, static_cast<std::uint32_t>(item.channel) & 0xFFFF);
  // The answer for an unrecorded channel is the level code, as from NAME_GetChannelBit, and not
  // the -1 that word values use. The record's format plays no part in this function.
  if (entry == -1) return kLevelNone;
  return MappedLevel(record, entry);
}

// ---- Channel columns ------------------------------------------------------------------------

namespace {

// The column name: the label without its blanks, up to the column-name byte.
void PrintColumnName(const ListItem& item) {
  // One byte larger than the item's name, which may fill its field without a terminating zero; the
  // loop therefore also stops at the field size.
  char text[sizeof item.name + 1];
  int length = 0;
  for (std::size_t k = 0; k < sizeof item.name && item.name[k] != '\0' && item.name[k] != '\x01'; ++k)
    if (item.name[k] != ' ') text[length++] = item.name[k];
  text[length] = '\0';
  WIN_PutText(text, length);
}

// The level at which a channel counts as active, 0 for an active-low channel. NAME_ShowByName
// prints the name at this level.
int ActiveLevel(const ListItem& item) { return item.activeLow ? 0 : 1; }

}  // namespace

// Leaves the column blank for a channel at its inactive level. A glitch or an edge prints the name
// whatever the active level is.
void NAME_ShowByName(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                     std::int64_t) {
  if (!record) return;
  // A mapped read sets the flag just in some cases, so without this line the mark of an earlier
  // record could show up here.
  g_eventFlag = false;
  const int level = NAME_GetChannelBit(*record, item, object);
  if (level == kLevelNone) return;
  // The event mark goes out before the name, and also when the channel is inactive and no name
  // follows.
  if (g_eventFlag) WIN_PutChar(0);
  if (level == kLevelGlitch || level == kLevelEdge || level == ActiveLevel(item)) PrintColumnName(item);
}

// Draws one time step as two characters chosen from the levels of this record and the one before
// it. The object must be the one the record belongs to, since both reads use its map.
void NAME_ShowTiming(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                     std::int64_t) {
  static const std::uint8_t kNormal[4][2] = {{0x0A, 0x20}, {0x09, 0x06}, {0x03, 0x0C}, {0x2E, 0x0A}};
  static const std::uint8_t kEvent[4][2] = {{0x0B, 0x05}, {0x09, 0x0E}, {0x0B, 0x0C}, {0x05, 0x0E}};
  if (!record) return;
  // Read before the flag is cleared, because this read may set the flag for the previous record;
  // the mark drawn must belong to the current one.
  const int previous = NAME_GetChannelBit(ANA_PreviousSlot(*record), item, object);
  g_eventFlag = false;
  const int current = NAME_GetChannelBit(*record, item, object);
  // Levels above 1 have no row in the glyph tables, so a missing level, a glitch or an edge on
  // either side draws nothing.
  if (current > 1 || previous > 1) return;
  // The row is current + 2 * previous: 0 steady low, 1 rising, 2 falling, 3 steady high. Low
  // before and high now gives 1 + 0 = 1.
  const std::uint8_t* glyphs = (g_eventFlag ? kEvent : kNormal)[current + 2 * previous];
  WIN_PutChar(glyphs[0]);
  WIN_PutChar(glyphs[1]);
}

// Prints the electrical level, regardless of whether the channel is active low. The texts are four
// characters wide so that the column stays aligned.
void NAME_ShowLevel(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                    std::int64_t) {
  if (!record) return;
  g_eventFlag = false;
  switch (NAME_GetChannelBit(*record, item, object)) {
    case kLevelLow:
      if (g_eventFlag) WIN_PutChar(0);
      WIN_PutString("LOW ");
      break;
    case kLevelHigh:
      if (g_eventFlag) WIN_PutChar(0);
      WIN_PutString("HIGH");
      break;
    // No event mark here or for an edge: the paths in NAME_GetChannelBit that return these codes
    // do not set the flag.
    case kLevelGlitch:
      WIN_PutString("HILO");
      break;
    case kLevelEdge:
      WIN_PutString("EDGE");
      break;
    default:
      break;
  }
}

namespace {

// Carries the chosen word from the keyword handler to NAME_ParseBitCondition. Bit 1 says that the
// word names a level, bit 0 is the value: 0 OFF, 1 ON, 2 low, 3 high.
int g_bitCode = 1;
int TakeBitCode(std::uintptr_t value) {
  g_bitCode = static_cast<int>(value);
  return 1;
}

// The fifth column is the code passed to TakeBitCode. A typed 0 or 1 carries the codes of Low and
// High, so it means the level and not inactive or active. The zero row ends the table.
CommandEntry g_bitConditionTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &TakeBitCode, nullptr},
    {kCmdKeyword, "ON", nullptr, "   ON    ", 1, &TakeBitCode, nullptr},
    {kCmdKeyword, "L", "LOW", "   Low   ", 2, &TakeBitCode, nullptr},
    {kCmdKeyword, "H", "HIGH", "  High   ", 3, &TakeBitCode, nullptr},
    {kCmdKeyword, "0", nullptr, "    0    ", 2, &TakeBitCode, nullptr},
    {kCmdKeyword, "1", nullptr, "    1    ", 3, &TakeBitCode, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

int NAME_ParseBitCondition(ListItem& condition, const ListItem& item) {
  g_bitCode = 1;  // no word: the active level
  // Set again when no keyword was taken, so that the default holds whatever the parser did to the
  // code in between.
  if (!CBF_OptionalKeyword(g_bitConditionTable)) g_bitCode = 1;
  // "Low" and "High" are levels; "ON" and "OFF" mean active and inactive.
  const int expected = (g_bitCode & 2) ? (g_bitCode & 1) : ((g_bitCode & 1) ^ (item.activeLow ? 1 : 0));
  ANA_BeginCondition(condition, kCondValue);
  // The expected level goes under index 2, the same index NAME_ExpectedLevel reads; the two must
  // change together.
  ANA_SetConditionValue(condition, 2, expected);
  return 4;
}

int NAME_ExpectedLevel(const ListItem& condition) { return static_cast<int>(ANA_ConditionValue(condition, 2)); }

// Returns 0 for a match and 1 for a mismatch. The expected level is 0 or 1, so a glitch, an edge
// or a missing level does not match.
int NAME_CompareBit(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject* object,
                    std::int32_t) {
  return NAME_GetChannelBit(record, item, object) != NAME_ExpectedLevel(condition) ? 1 : 0;
}

// Compares the level codes themselves, so going from a level to a glitch or to no level counts as
// a difference.
int NAME_BitDiffers(const TraceRecord& record, const ListItem& item, const TraceRecord& other, TraceObject* object) {
  return NAME_GetChannelBit(record, item, object) != NAME_GetChannelBit(other, item, object) ? 1 : 0;
}

// ---- Word columns ---------------------------------------------------------------------------

void NAME_ShowWord(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t,
                   std::int64_t) {
  if (!record) return;
  // The item's byteCount and mask pass to the formatter as its layout. A word without a value
  // arrives there as -1.
  ANA_FormatNumber(NAME_GetChannelValue(*record, item, object), item.byteCount, item.mask);
}

int NAME_ParseWordCondition(ListItem& condition, const ListItem&) { return ANA_ParseValueCondition(condition); }

int NAME_CompareWord(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject* object,
                     std::int32_t) {
  return ANA_MatchValueCondition(NAME_GetChannelValue(record, item, object), condition);
}

// Two records in which the word has no value compare as equal, since both give -1.
int NAME_WordDiffers(const TraceRecord& record, const ListItem& item, const TraceRecord& other,
                     TraceObject* object) {
  return NAME_GetChannelValue(record, item, object) != NAME_GetChannelValue(other, item, object) ? 1 : 0;
}

// ---- Name tables ----------------------------------------------------------------------------

namespace {

// The channel tables of the keyword table by their top-level row.
CommandEntry* Table(int row) { return ANA_ChannelKeywordTable(row); }

// Room for 15 characters and the terminating zero; longer names are cut off.
constexpr int kNameBuffer = 16;

// One user word with the storage its item and table row point into: the item's channel field
// refers to the channel list, the table row to the names and the item. A copy or move of the
// struct leaves these pointers on the old object, so they must be set again afterwards.
struct WordRow {
  char shortName[kNameBuffer] = {};
  char longName[kNameBuffer] = {};
  char label[kNameBuffer] = {};
  ListItem item{};
  std::vector<std::int32_t> channels;  // ends with -1
};

// One user group. It refers to items it does not own, so a word has to leave its groups before its
// row is freed.
struct GroupRow {
  char shortName[kNameBuffer] = {};
  char longName[kNameBuffer] = {};
  char label[kNameBuffer] = {};
  std::vector<const ListItem*> items;  // ends with null
};

// Held by pointer so that a row keeps its address when the vector grows or shrinks; the tables and
// the groups depend on those addresses.
std::vector<std::unique_ptr<WordRow>> g_words;
std::vector<std::unique_ptr<GroupRow>> g_groups;
// The extra row stays zero and ends the table for loops that stop at flags equal to 0.
CommandEntry g_wordTable[kNameTableRows + 1] = {};
CommandEntry g_groupTable[kNameTableRows + 1] = {};

// Ignores case. A null name equals nothing, not even another null, which lets table rows without a
// long name be passed in directly.
bool NameEquals(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// The handler tells what the row's value points to, so these tests must come before RowItem or any
// cast of the value.
bool IsItemRow(const CommandEntry& row) { return row.value != 0 && row.handler == &ANA_ItemKeywordHandler; }
bool IsGroupRow(const CommandEntry& row) { return row.value != 0 && row.handler == &ANA_GroupKeywordHandler; }
const ListItem* RowItem(const CommandEntry& row) { return reinterpret_cast<const ListItem*>(row.value); }
// User words have a byteCount of at least 1, so zero separates single channels from words. The
// channel field is a number in the first case and a pointer in the second.
bool IsSingleChannel(const CommandEntry& row) { return IsItemRow(row) && RowItem(row)->byteCount == 0; }
bool IsHidden(const CommandEntry& row) { return (row.flags & kCmdDisabled) != 0; }

// The first word of a label, leading blanks skipped.
void LabelWord(const char* label, char* out, int capacity) {
  // A null label gives an empty string. The capacity includes the terminating zero, so at most
  // capacity - 1 characters are copied.
  int length = 0;
  if (label) {
    while (*label == ' ') ++label;
    while (*label && *label != ' ' && *label != '\x01' && length + 1 < capacity) out[length++] = *label++;
  }
  out[length] = '\0';
}

void CopyName(char* out, const char* text) {
  std::size_t k = 0;
  // A null text gives an empty name.
  for (; text && text[k] && k + 1 < static_cast<std::size_t>(kNameBuffer); ++k) out[k] = text[k];
  out[k] = '\0';
}

// Clears the table and fills it again in the order of g_words. NAME_DefineWord limits the number
// of words to kNameTableRows, which keeps the last row free as the end mark. An empty long name
// becomes null so that it cannot match an empty search text.
void RebuildWordTable() {
  for (int k = 0; k <= kNameTableRows; ++k) g_wordTable[k] = CommandEntry{};
  for (std::size_t k = 0; k < g_words.size(); ++k) {
    WordRow& row = *g_words[k];
    g_wordTable[k] = CommandEntry{kCmdCommand,
                                  row.shortName,
                                  row.longName[0] ? row.longName : nullptr,
                                  row.label,
                                  reinterpret_cast<std::uintptr_t>(&row.item),
                                  &ANA_ItemKeywordHandler,
                                  nullptr};
  }
}

// A group's row holds the address of its vector's data, which changes when the group is replaced,
// so this has to run after each such change.
void RebuildGroupTable() {
  for (int k = 0; k <= kNameTableRows; ++k) g_groupTable[k] = CommandEntry{};
  for (std::size_t k = 0; k < g_groups.size(); ++k) {
    GroupRow& row = *g_groups[k];
    g_groupTable[k] = CommandEntry{kCmdCommand,
                                   row.shortName,
                                   row.longName[0] ? row.longName : nullptr,
                                   row.label,
                                   reinterpret_cast<std::uintptr_t>(row.items.data()),
                                   &ANA_GroupKeywordHandler,
                                   nullptr};
  }
}

// The "Word" and "Group" rows of the keyword table lead to the user tables
// (again after every rebuild of the keyword table).
void HangUserTables() {
  // The keyword table may lack one of these rows; that table is then simply not linked.
  if (CommandEntry* row = ANA_KeywordTopRow(kTopWord)) row->value = CBF_TableValue(g_wordTable);
  if (CommandEntry* row = ANA_KeywordTopRow(kTopGroup)) row->value = CBF_TableValue(g_groupTable);
}

template <typename Row>
int FindByLabel(const std::vector<std::unique_ptr<Row>>& rows, const char* name) {
  // Labels are compared without regard to case, so definitions of "Data" and "DATA" refer to the
  // same row. The result is the position, or -1.
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (NameEquals(rows[k]->label, name)) return static_cast<int>(k);
  return -1;
}

}  // namespace

CommandEntry* NAME_WordTable() { return g_wordTable; }
CommandEntry* NAME_GroupTable() { return g_groupTable; }

// Collects the capitals and digits after the last dot: "W.DataBus2" gives "DB2". A name without
// any gives an empty string.
void NAME_MakeShortName(const char* name, char* out, int capacity) {
  const char* dot = std::strrchr(name, '.');
  const char* text = dot ? dot + 1 : name;
  while (*text == ' ') ++text;
  int length = 0;
  for (; *text && *text != ' ' && *text != '\x01' && length + 1 < capacity; ++text)
    if (std::isupper(static_cast<unsigned char>(*text)) || std::isdigit(static_cast<unsigned char>(*text)))
      out[length++] = *text;
  out[length] = '\0';
}

// Keeps letters, digits and underscores after the last dot, in capitals: "W.DataBus2" gives
// "DATABUS2".
void NAME_MakeLongName(const char* name, char* out, int capacity) {
  const char* dot = std::strrchr(name, '.');
  const char* text = dot ? dot + 1 : name;
  while (*text == ' ') ++text;
  int length = 0;
  for (; *text && *text != ' ' && *text != '\x01' && length + 1 < capacity; ++text)
    if (std::isalnum(static_cast<unsigned char>(*text)) || *text == '_')
      out[length++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
  out[length] = '\0';
}

// Creates a word or replaces the one with the same label. The channel list must end with -1 and is
// copied, so the caller may discard its own.
bool NAME_DefineWord(const char* name, const std::int32_t* channels) {
  if (!name || !*name || !channels) return false;
  g_namesChanged = true;
  int index = FindByLabel(g_words, name);
  // A full table refuses new words, but an existing word can still be redefined.
  if (index < 0 && g_words.size() >= static_cast<std::size_t>(kNameTableRows)) return false;
  // The new row is built apart from the old one, so running out of memory here leaves an existing
  // word intact.
  std::unique_ptr<WordRow> row;
  try {
    row = std::make_unique<WordRow>();
    int count = 0;
    while (channels[count] != -1) ++count;
    row->channels.assign(channels, channels + count);
    row->channels.push_back(-1);
  } catch (const std::bad_alloc&) {
    return false;  // the row stays as it was
  }
  NAME_MakeShortName(name, row->shortName, kNameBuffer);
  NAME_MakeLongName(name, row->longName, kNameBuffer);
  // With identical names, such as "ADDR" giving "ADDR" twice, the short one is enough; an empty
  // long name becomes null in the table.
  if (std::strcmp(row->longName, row->shortName) == 0) row->longName[0] = '\0';
  CopyName(row->label, name);

  // The channel number's range tells where a channel comes from. Numbers from 0x20000 to 0x2FFFF
  // set none of the three marks and add no flag below.
  bool port = false, integrator = false, jaxtel = false;
  const int count = static_cast<int>(row->channels.size()) - 1;
  for (int k = 0; k < count; ++k) {
    const std::uint32_t n = static_cast<std::uint32_t>(row->channels[k]);
    if (n < 0x10000)
      port = true;
    else if (n < 0x20000)
      integrator = true;
    else if (n >= 0x30000)
      jaxtel = true;
  }
  const ItemConfig& config = ANA_ItemConfig();
  ListItem& item = row->item;
  item.flags = integrator ? 0x210000u : 0x10000u;
  if (jaxtel) item.flags |= 0x20000000u;
  if (port && config.probe) item.flags |= 0x4000000u;
  if (port && config.portAnalyzer) item.flags |= 0x10000000u;
  std::memcpy(item.name, row->label, sizeof item.name < sizeof row->label ? sizeof item.name : sizeof row->label);
  // The size is rounded up to 8, 16, 32 or 64 bits. Ten channels give 16 bits, so a width of 4 and
  // 2 bytes; more than 64 channels still give 64, matching the limit in NAME_GetChannelValue.
  const int bits = count <= 8 ? 8 : count <= 16 ? 16 : count <= 32 ? 32 : 64;
  item.width = bits / 4;
  item.byteCount = bits / 8;
  item.mask = 0;
  item.byteIndex = 0;
  item.display = &NAME_ShowWord;
  item.value = &NAME_GetChannelValue;
  item.compare = &NAME_CompareWord;
  item.parseCondition = &NAME_ParseWordCondition;
  item.differs = &NAME_WordDiffers;
  // Points into the row's own vector, so the row must outlive the item and its list must not be
  // resized without setting this again.
  item.channel = reinterpret_cast<std::intptr_t>(row->channels.data());
  item.master = &item;
  item.activeLow = 0;
  item.attributes = 1;
  item.column = ItemColumn::kUserWord;

  if (index < 0) {
    g_words.push_back(std::move(row));
  } else {
    // The word keeps its place: groups hold its item.
    WordRow& kept = *g_words[static_cast<std::size_t>(index)];
    // Moves the contents into the existing object so that its address, and that of its item, stays
    // the same.
    kept = std::move(*row);
    // The moved item still names the temporary row's item as its master, and that row is freed on
    // return.
    kept.item.master = &kept.item;
    kept.item.channel = reinterpret_cast<std::intptr_t>(kept.channels.data());
  }
  RebuildWordTable();
  HangUserTables();
  return true;
}

// Creates or replaces a group from a list of item pointers that ends with null. The list is copied
// but the items are not, so they must live as long as the group holds them.
bool NAME_DefineGroup(const char* name, const ListItem* const* items) {
  if (!name || !*name || !items) return false;
  g_namesChanged = true;
  int index = FindByLabel(g_groups, name);
  if (index < 0 && g_groups.size() >= static_cast<std::size_t>(kNameTableRows)) return false;
  std::unique_ptr<GroupRow> row;
  try {
    row = std::make_unique<GroupRow>();
    for (int k = 0; items[k]; ++k) row->items.push_back(items[k]);
    row->items.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  NAME_MakeShortName(name, row->shortName, kNameBuffer);
  NAME_MakeLongName(name, row->longName, kNameBuffer);
  if (std::strcmp(row->longName, row->shortName) == 0) row->longName[0] = '\0';
  CopyName(row->label, name);
  // An existing group is swapped for the new row object as a whole. Unlike a word it need not keep
  // its address, because its table row is rebuilt right after.
  if (index < 0)
    g_groups.push_back(std::move(row));
  else
    g_groups[static_cast<std::size_t>(index)] = std::move(row);
  RebuildGroupTable();
  HangUserTables();
  return true;
}

namespace {

// A word that goes leaves the groups that hold it (null: every word).
void DropFromGroups(const WordRow* word) {
  // Both the search and the erase stop one short of the end, so the closing null stays in place. A
  // group that loses its last member remains as an empty group.
  for (auto& group : g_groups) {
    auto& items = group->items;  // ends with null
    items.erase(std::remove_if(items.begin(), items.end() - 1,
                               [word](const ListItem* member) {
                                 // Membership is decided by the item's address, so the words must
                                 // still exist while this runs.
                                 if (word) return member == &word->item;
                                 return std::any_of(g_words.begin(), g_words.end(),
                                                    [member](const auto& w) { return member == &w->item; });
                               }),
                items.end() - 1);
  }
  RebuildGroupTable();
}

}  // namespace

// A null name deletes all words and succeeds; an unknown name returns false.
bool NAME_DeleteWord(const char* name) {
  g_namesChanged = true;
  if (!name) {
    // Must run before the clear: it recognizes words by looking through g_words, and with an empty
    // list the groups would keep pointers to freed items.
    DropFromGroups(nullptr);
    g_words.clear();
    RebuildWordTable();
    return true;
  }
  const int index = FindByLabel(g_words, name);
  if (index < 0) return false;
  // The groups let go of the item first; the erase below frees it.
  DropFromGroups(g_words[static_cast<std::size_t>(index)].get());
  g_words.erase(g_words.begin() + index);
  RebuildWordTable();
  return true;
}

namespace {

// Shared by words and groups. Changes the names inside the existing row and returns it, or null
// when the name is unknown or the new one empty; the caller then rebuilds its table.
template <typename Row>
Row* Renamed(std::vector<std::unique_ptr<Row>>& rows, const char* name, const char* newName,
             bool (*remove)(const char*)) {
  if (!name || !newName || !*newName || FindByLabel(rows, name) < 0) return nullptr;
  // Another row that already has the new name is deleted. If old and new differ just in case, both
  // mean the same row, and the comparison keeps it from being deleted.
  if (FindByLabel(rows, newName) >= 0 && !NameEquals(name, newName)) remove(newName);
  // Searched again because the deletion may have moved the row to a lower position.
  Row& row = *rows[static_cast<std::size_t>(FindByLabel(rows, name))];
  NAME_MakeShortName(newName, row.shortName, kNameBuffer);
  NAME_MakeLongName(newName, row.longName, kNameBuffer);
  if (std::strcmp(row.longName, row.shortName) == 0) row.longName[0] = '\0';
  CopyName(row.label, newName);
  g_namesChanged = true;
  return &row;
}

}  // namespace

// The item is changed in place, so groups holding the word keep working and show its new name.
bool NAME_RenameWord(const char* name, const char* newName) {
  WordRow* row = Renamed(g_words, name, newName, &NAME_DeleteWord);
  if (!row) return false;
  // Cleared first and then filled with at most one byte less than the field, so that no rest of a
  // longer old name remains and the text ends with zero.
  std::memset(row->item.name, 0, sizeof row->item.name);
  std::memcpy(row->item.name, row->label, std::min(sizeof row->item.name, sizeof row->label) - 1);
  RebuildWordTable();
  HangUserTables();
  return true;
}

bool NAME_RenameGroup(const char* name, const char* newName) {
  if (!Renamed(g_groups, name, newName, &NAME_DeleteGroup)) return false;
  RebuildGroupTable();
  HangUserTables();
  return true;
}

// Removes the group's list of pointers; the words and channels in it are left alone. A null name
// deletes all groups.
bool NAME_DeleteGroup(const char* name) {
  g_namesChanged = true;
  if (!name) {
    g_groups.clear();
    RebuildGroupTable();
    return true;
  }
  const int index = FindByLabel(g_groups, name);
  if (index < 0) return false;
  g_groups.erase(g_groups.begin() + index);
  RebuildGroupTable();
  return true;
}

// The returned list ends with null and lies in the group's own storage, so it becomes invalid when
// the group is redefined or deleted.
const ListItem* const* NAME_GroupItems(const CommandEntry* row) {
  if (!row || !IsGroupRow(*row)) return nullptr;
  return reinterpret_cast<const ListItem* const*>(row->value);
}

// ---- Lookup -----------------------------------------------------------------------------------

std::uintptr_t NAME_FindInTable(const CommandEntry* table, const char* text) {
  // Looks through one table without entering subtables and returns the row's value, or 0 when
  // nothing matches.
  for (int k = 0; table && table[k].flags != 0; ++k) {
    const CommandEntry& row = table[k];
    // Rows switched by NAME_TablesAsGroups have the kind kCmdGroup, so they are not found while
    // that mode is on.
    if (IsGroupRow(row) || CBF_Kind(row) == kCmdGroup) continue;
    if (NameEquals(row.shortName, text) || NameEquals(row.longName, text)) return row.value;
  }
  return 0;
}

std::uintptr_t NAME_FindShortName(const CommandEntry* table, const char* text) {
  // Searches depth first, in table order, so the first match wins. Long names are not considered.
  for (int k = 0; table && table[k].flags != 0; ++k) {
    const CommandEntry& row = table[k];
    const std::uint32_t kind = CBF_Kind(row);
    // A nested row with a handler of its own is not entered, unless the handler is the subtable
    // one tested below.
    const bool nested = (kind == kCmdNested || kind == kCmdNextPage) && !row.handler;
    if (nested || row.handler == &ANA_SubTableKeywordHandler) {
      if (std::uintptr_t found = NAME_FindShortName(CBF_ValueTable(row.value), text)) return found;
      // The name of a row that leads to a subtable is not itself a candidate.
      continue;
    }
    if (NameEquals(row.shortName, text)) return row.value;
  }
  return 0;
}

namespace {

// The fixed items of the port analyzer's RES and INT lines.
ListItem MakeLineItem(std::uint8_t mask, const char* name) {
  // Starts zeroed, so activeLow is 0 and the line's name appears in its column while the bit is
  // set.
  ListItem item{};
  item.flags = 0x20000;
  std::strncpy(item.name, name, sizeof item.name - 1);
  item.width = 3;
  // Names the record byte directly, so NAME_GetChannelBit can test the mask without a channel
  // number.
  item.byteIndex = 5;
  item.mask = mask;
  item.activeMask = mask;
  item.display = &NAME_ShowByName;
  item.value = nullptr;
  item.compare = &NAME_CompareBit;
  item.parseCondition = &NAME_ParseBitCondition;
  item.differs = &NAME_BitDiffers;
  return item;
}
// Static objects, so the pointers NAME_Lookup returns to them stay valid while the program runs.
const ListItem g_resItem = MakeLineItem(1, "RES");
const ListItem g_intItem = MakeLineItem(2, "INT");

const ListItem* FindItemInTable(const CommandEntry* table, const char* text) {
  for (int k = 0; table && table[k].flags != 0; ++k) {
    const CommandEntry& row = table[k];
    if (!IsItemRow(row)) continue;
    if (NameEquals(row.shortName, text) || NameEquals(row.longName, text)) return RowItem(row);
  }
  return nullptr;
}

}  // namespace

// Finds an item by its qualified name. The prefix picks the table and the rest is compared with
// the short and long names: "w.data" looks for "data" among the user words.
const ListItem* NAME_Lookup(const char* text) {
  if (!text) return nullptr;
  struct Prefix {
    const char* text;
    int row;  // top-level row of the table; -1 the user words
  };
  // The prefixes must be in capitals, because just the typed text is converted before the
  // comparison.
  static const Prefix kPrefixes[] = {
      {"JX.", kTopJaxtel}, {"W.", -1},          {"P.", kTopPort}, {"S.", kTopSoc},
      {"I.", kTopIntegrator}, {"N.", kTopNode}, {"X.", kTopExt},
  };
  for (const Prefix& prefix : kPrefixes) {
    // A text shorter than the prefix differs at its terminating zero, and the loop ends there
    // without reading past it.
    const std::size_t length = std::strlen(prefix.text);
    bool match = true;
    for (std::size_t k = 0; k < length; ++k)
      if (std::toupper(static_cast<unsigned char>(text[k])) != prefix.text[k]) {
        match = false;
        break;
      }
    if (!match) continue;
    const CommandEntry* table = prefix.row < 0 ? g_wordTable : Table(prefix.row);
    // Once a prefix matches, its table decides; a name not found there gives null without trying
    // the rest.
    return FindItemInTable(table, text + length);
  }
  if (ANA_ItemConfig().variantFlags & 0x10) {
    if (NameEquals(text, "RES")) return &g_resItem;
    if (NameEquals(text, "INT")) return &g_intItem;
  }
  return nullptr;
}

namespace {

// Finds the name of a channel number. The tables are searched in the order listed, so the first
// one that has the channel supplies the name. The buffer must hold 32 characters and is empty when
// nothing is found.
const ListItem* FindByBitIn(std::int32_t channel, char* buffer, bool alternative) {
  CommandEntry* const tables[] = {Table(kTopPort),       Table(kTopExt),    Table(kTopSoc),
                                  Table(kTopIntegrator), Table(kTopJaxtel), Table(kTopNode)};
  buffer[0] = '\0';
  for (CommandEntry* table : tables) {
    for (int k = 0; table && table[k].flags != 0; ++k) {
      const CommandEntry& row = table[k];
      // The single-channel test is needed before the comparison below, since a word's channel
      // field holds an address.
      if (IsHidden(row) || !IsSingleChannel(row)) continue;
      const ListItem* item = RowItem(row);
      if (item->channel != channel) continue;
      LabelWord(row.label, buffer, 32);
      // The alternative form keeps the label up to its dot and puts the short name behind it:
      // "p.Data0" with short name "D0" becomes "p.D0". A label without a dot stays as it is.
      if (alternative) {
        char* dot = std::strchr(buffer, '.');
        if (dot) {
          char shortName[kNameBuffer];
          CopyName(shortName, row.shortName ? row.shortName : "");
          std::snprintf(dot + 1, static_cast<std::size_t>(32 - (dot + 1 - buffer)), "%s", shortName);
        }
      }
      return item;
    }
  }
  return nullptr;
}

}  // namespace

const ListItem* NAME_FindByBit(std::int32_t channel, char* buffer) { return FindByBitIn(channel, buffer, false); }
const ListItem* NAME_FindByBitAlt(std::int32_t channel, char* buffer) { return FindByBitIn(channel, buffer, true); }

// Returns 0 both for a channel without a row and for one whose attributes are 0.
std::uint8_t NAME_GetBitFlags(std::int32_t channel) {
  char buffer[32];
  const ListItem* item = NAME_FindByBit(channel, buffer);
  return item ? item->attributes : 0;
}

namespace {

void EnumerateTable(const CommandEntry* table, int prefix, bool analogToo, NameEnumerateFn callback,
                    void* context) {
  for (int k = 0; table && table[k].flags != 0; ++k) {
    const CommandEntry& row = table[k];
    // Disabled and locked rows are not reported, so the result depends on how the tables are
    // marked at the time.
    if (row.flags & (kCmdDisabled | kCmdLocked)) continue;
    const bool item = IsItemRow(row);
    const bool group = IsGroupRow(row);
    if (!item && !group) continue;
    // Items with byteIndex 254 are reported just when the caller asked for them with analogToo.
    if (item && !analogToo && RowItem(row)->byteIndex == 254) continue;
    // The name passed to the callback lives on this stack frame; a callback that wants to keep it
    // has to copy it.
    char name[32];
    LabelWord(row.label, name, sizeof name);
    // The callback gets a null item for groups and for rows that are no single channel, except
    // that user words are passed with their item. It must be ready for null.
    const ListItem* passed = nullptr;
    if (prefix == 'w')
      passed = item ? RowItem(row) : nullptr;
    else if (prefix != 'g' && IsSingleChannel(row))
      passed = RowItem(row);
    callback(passed, name, &row, prefix, context);
  }
}

}  // namespace

// The low digit of the selection governs words and groups, the high digit the channel tables. 0x22
// reports the ext and soc tables alone, 0x10 reports groups, words and the integrator, and 3
// reports everything but the CPU table.
void NAME_EnumerateAll(NameEnumerateFn callback, int selection, void* context) {
  NAME_RebuildTables();  // every table marked in all-items mode
  const int low = selection & 0x0F;
  const int high = selection & 0xF0;
  const bool all = selection == 3;
  if (low != 2) {
    EnumerateTable(g_groupTable, 'g', true, callback, context);
    EnumerateTable(g_wordTable, 'w', true, callback, context);
  }
  if (high == 0 || all) EnumerateTable(Table(kTopPort), 'p', true, callback, context);
  if (high == 0 || high == 0x20 || all) EnumerateTable(Table(kTopExt), 'x', true, callback, context);
  if (high == 0x20 || all) EnumerateTable(Table(kTopSoc), 's', true, callback, context);
  // Items with byteIndex 254 in this table and the next are included in the full selection alone.
  if ((selection & 0x10) || all) EnumerateTable(Table(kTopIntegrator), 'i', all, callback, context);
  if ((selection & 0x40) || all) EnumerateTable(Table(kTopJaxtel), 'I', all, callback, context);
  if (all) EnumerateTable(Table(kTopPattern), 'P', true, callback, context);
  if (high == 0 || all) EnumerateTable(Table(kTopNode), 'n', true, callback, context);
  // Comes on top of the rest: 4 has a high digit of 0, so groups, words, port, ext and node rows
  // have been reported before.
  if (selection == 4) EnumerateTable(Table(kTopCpu), 0, true, callback, context);
}

// Parses a name from the command line within the table the prefix letter stands for. The letters
// are those EnumerateTable passes to its callback, and case matters: 'i' and 'I' are different
// tables. Returns null for an unknown letter or when no input is left.
const CommandEntry* NAME_FindRowByPrefix(int prefix) {
  CommandEntry* table = nullptr;
  switch (prefix) {
    case 'w': table = g_wordTable; break;
    case 'g': table = g_groupTable; break;
    case 'p': table = Table(kTopPort); break;
    case 'x': table = Table(kTopExt); break;
    case 's': table = Table(kTopSoc); break;
    case 'i': table = Table(kTopIntegrator); break;
    case 'I': table = Table(kTopJaxtel); break;
    case 'P': table = Table(kTopPattern); break;
    case 'n': table = Table(kTopNode); break;
    default: return nullptr;
  }
  // Stands in for a table that is not there, so that the parser calls below have a valid one that
  // offers no rows.
  static CommandEntry kEmpty[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
  if (!table) table = kEmpty;
  CBF_UnlockTable(table);
  CBF_SkipBlanks();
  CBF_Push(table);
  if (CBF_AtEnd()) return nullptr;
  CBF_ScanKeyword();
  const CommandEntry* row = CBF_FindEntry(table);
  // In the user tables both words and groups are accepted; in the channel tables a row must be a
  // single channel.
  const bool any = prefix == 'w' || prefix == 'g';
  if (!row || (any ? !(IsItemRow(*row) || IsGroupRow(*row)) : !IsSingleChannel(*row))) CBF_ErrInvalidCommand();
  CBF_Accept(row);
  CBF_SkipBlanks();
  return row;
}

// ---- Trigger bits -------------------------------------------------------------------------------

namespace {
int g_triggerBits = 16;
// Storage for the names given to trigger bits. Table rows point into it, so it has to be static.
char g_triggerNames[16][kNameBuffer] = {};
}  // namespace

void NAME_SetTriggerBitCount(int count) { g_triggerBits = count; }

// Accepts "T0" to "T15" in either case and gives that bit a new name, in its keyword row and in
// its item.
bool NAME_RenameTriggerBit(const char* bitName, const char* newName) {
  if (!bitName || !newName || !*newName) return false;
  if (std::toupper(static_cast<unsigned char>(bitName[0])) != 'T') return false;
  int bit;
  // The characters are tested from left to right, so a short text ends the test at its zero. "T12"
  // fails here because a third character follows, and the next branch makes it 10 + 2 = 12.
  if (std::isdigit(static_cast<unsigned char>(bitName[1])) && bitName[2] == '\0') {
    bit = bitName[1] - '0';
  } else if (bitName[1] == '1' && bitName[2] >= '0' && bitName[2] <= '5' && bitName[3] == '\0') {
    bit = 10 + (bitName[2] - '0');
  } else {
    return false;
  }
  // The set count limits the bits in steps: up to 2 allows bits 0 and 1, up to 8 allows bits 0 to
  // 7, and more allows all 16.
  if ((g_triggerBits <= 2 && bit > 1) || (g_triggerBits <= 8 && bit > 7)) return false;
  char label[8];
  std::snprintf(label, sizeof label, "t.%d", bit);
  for (int k = 0; Table(kTopTrigger) && Table(kTopTrigger)[k].flags != 0; ++k) {
    CommandEntry& row = Table(kTopTrigger)[k];
    if (!IsItemRow(row)) continue;
    char word[32];
    LabelWord(row.label, word, sizeof word);
    if (!NameEquals(word, label)) continue;
    CopyName(g_triggerNames[bit], newName);
    for (char* c = g_triggerNames[bit]; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    // The keyword row gets the name in capitals and cut to 15 characters, while the item's label
    // below uses it as typed.
    row.longName = g_triggerNames[bit];
    // The item's label: "t." and the new name, centred in 12 characters.
    auto* item = const_cast<ListItem*>(RowItem(row));
    char text[32];
    const int length = std::snprintf(text, sizeof text, "t.%s", newName);
    // snprintf returns the full length even if the text was cut, so it is limited to 12 before
    // copying.
    const int shown = std::min(length, 12);
    // For "RUN" the text is "t.RUN" with 5 characters: (12 - 5) / 2 = 3 blanks go to the left and
    // the remaining 4 to the right.
    const int left = (12 - shown) / 2;
    char centred[13];
    std::memset(centred, ' ', 12);
    std::memcpy(centred + left, text, static_cast<std::size_t>(shown));
    centred[12] = '\0';
    std::memset(item->name, 0, sizeof item->name);
    std::memcpy(item->name, centred, std::min<std::size_t>(12, sizeof item->name - 1));
    g_namesChanged = true;
    return true;
  }
  return false;
}

// ---- Table modes ------------------------------------------------------------------------------

namespace {

// A table row and its flags before a mode switch. The pointer refers to the live table, so the
// flags must be put back while that table still exists.
struct SavedFlags {
  CommandEntry* row;
  std::uint32_t flags;
};
std::vector<SavedFlags> g_tablesSaved;
std::vector<SavedFlags> g_integratorSaved;
bool g_tablesAsGroups = false;
bool g_integratorAsGroups = false;

// Notes the flags of each row and then changes the kind of item and group rows to kCmdGroup,
// leaving their other flag bits alone. With hideOthers the remaining rows are disabled.
void SwitchToGroups(CommandEntry* table, std::vector<SavedFlags>& saved, bool hideOthers) {
  for (int k = 0; table && table[k].flags != 0; ++k) {
    CommandEntry& row = table[k];
    saved.push_back({&row, row.flags});
    if (IsItemRow(row) || IsGroupRow(row))
      row.flags = (row.flags & ~kCmdKindMask) | kCmdGroup;
    else if (hideOthers)
      row.flags |= kCmdDisabled;
  }
}

// The list is emptied so that the next switch starts a fresh record.
void Restore(std::vector<SavedFlags>& saved) {
  for (const SavedFlags& entry : saved) entry.row->flags = entry.flags;
  saved.clear();
}

}  // namespace

void NAME_TablesAsGroups() {
  // A second switch would save flags that are already changed, and restoring would then leave the
  // tables in group form.
  if (g_tablesAsGroups) return;
  g_tablesAsGroups = true;
  SwitchToGroups(g_wordTable, g_tablesSaved, false);
  SwitchToGroups(g_groupTable, g_tablesSaved, false);
  SwitchToGroups(Table(kTopExt), g_tablesSaved, false);
  SwitchToGroups(Table(kTopSoc), g_tablesSaved, false);
}

void NAME_TablesAsItems() {
  if (!g_tablesAsGroups) return;
  g_tablesAsGroups = false;
  Restore(g_tablesSaved);
}

void NAME_IntegratorAsGroups() {
  if (g_integratorAsGroups) return;
  g_integratorAsGroups = true;
  // Has its own list and mark, so this mode can be switched on and off independently of the other
  // tables. Here the rows that are neither items nor groups are hidden.
  SwitchToGroups(Table(kTopIntegrator), g_integratorSaved, true);
}

void NAME_IntegratorAsItems() {
  if (!g_integratorAsGroups) return;
  g_integratorAsGroups = false;
  Restore(g_integratorSaved);
}

// ---- Attributes ---------------------------------------------------------------------------------

namespace {
// Counts from 0 and counts single-channel rows alone, so n is not the row number. Too large an n
// gives 0.
std::uint8_t NthAttributes(const CommandEntry* table, int n) {
  int seen = 0;
  for (int k = 0; table && table[k].flags != 0; ++k) {
    if (!IsSingleChannel(table[k])) continue;
    if (seen++ == n) return RowItem(table[k])->attributes;
  }
  return 0;
}
}  // namespace

std::uint8_t NAME_GetSocAttributes(int n) { return NthAttributes(Table(kTopSoc), n); }
std::uint8_t NAME_GetProbeExtAttributes(int n) {
  return ANA_ItemConfig().probe ? NthAttributes(Table(kTopExt), n) : 0;
}
std::uint8_t NAME_GetNodeAttributes(int) { return 0; }

// ---- Installation -------------------------------------------------------------------------------

namespace {

// Widens the level to the 64-bit result that a column's value function returns. The level codes
// above 1 pass through unchanged.
std::int64_t ChannelBitValue(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  return NAME_GetChannelBit(record, item, object);
}

// Before every marking pass the tables are items again, and the user tables
// hang in the rebuilt keyword table.
void ResetChannelTables() {
  NAME_TablesAsItems();
  NAME_IntegratorAsItems();
  HangUserTables();
}

}  // namespace

namespace {

// Back to the start-up state: no words, groups or trigger-bit names, the
// tables in their item form.
void ResetNames() {
  // The saved flags point into the tables, so they are restored before the tables are emptied and
  // filled anew.
  NAME_TablesAsItems();
  NAME_IntegratorAsItems();
  g_words.clear();
  g_groups.clear();
  // Needed after the clears above: until then the rows still point to freed words and groups.
  RebuildWordTable();
  RebuildGroupTable();
  g_triggerBits = 16;
  for (auto& name : g_triggerNames) name[0] = '\0';
  g_eventFlag = false;
  g_namesChanged = false;
}
// Constructing this static object registers ResetNames, so no explicit call is needed for it.
KvnResetRegistration g_namesReset(&ResetNames);

}  // namespace

// Connects the functions here with the item table: the reset hook, the three displays for single
// channels and the operations by column type.
void NAME_Install() {
  ANA_SetChannelTableResetHook(&ResetChannelTables);
  ANA_SetBitChannelDisplays(&NAME_ShowByName, &NAME_ShowTiming, &NAME_ShowLevel);
  ItemOperations bit;
  bit.display = &NAME_ShowByName;
  bit.value = &ChannelBitValue;
  bit.compare = &NAME_CompareBit;
  bit.parseCondition = &NAME_ParseBitCondition;
  bit.differs = &NAME_BitDiffers;
  for (ItemColumn column : {ItemColumn::kPortChannel, ItemColumn::kExtChannel, ItemColumn::kSocChannel,
                            ItemColumn::kJaxtelChannel, ItemColumn::kPatternChannel, ItemColumn::kTriggerBit,
                            ItemColumn::kRecordBit, ItemColumn::kMarkBit, ItemColumn::kWr, ItemColumn::kReset,
                            ItemColumn::kIrq, ItemColumn::kInterrupt})
    ANA_SetColumnOperations(column, bit);
  // Integrator channels differ from the other single channels just in their value function, which
  // goes through the channel map whatever the record format.
  ItemOperations integrator = bit;
  integrator.value = &NAME_GetMappedBit;
  ANA_SetColumnOperations(ItemColumn::kIntegratorChannel, integrator);
  // The same five functions that NAME_DefineWord writes into a word's item; a change in one place
  // belongs in the other too.
  ItemOperations word;
  word.display = &NAME_ShowWord;
  word.value = &NAME_GetChannelValue;
  word.compare = &NAME_CompareWord;
  word.parseCondition = &NAME_ParseWordCondition;
  word.differs = &NAME_WordDiffers;
  ANA_SetColumnOperations(ItemColumn::kUserWord, word);
  HangUserTables();
}
