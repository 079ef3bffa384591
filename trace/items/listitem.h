// List items of the trace commands: the item descriptor, the static master
// table of the built-in items, the item keyword table built from it, and the
// availability of items for the current trace.
//
// Every trace command that lists, searches, charts or exports records takes
// an item list ("Trace.List Address CYcle Data sYmbol").  The parser
// (trace/items/itemparse.h) scans it with the item keyword table and copies
// the items into the caller's column array; drawing a record then needs no
// lookups, only the operations carried by each column.
//
// The column operations (display, value, compare, parse, differs) are
// supplied by the column implementations at start-up through
// ANA_SetColumnOperations, keyed by the item's column code; an item whose
// operation for a use is missing is locked for that use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct CommandEntry;
struct TraceRecord;
struct TraceObject;

// The item type lives in a namespace of its own: the symbol list windows
// have a ListItem of their own (symbols/symlist.h), and the two must stay
// distinct types in the program.
namespace traceitems {
struct ListItem;
}
using traceitems::ListItem;

// ---- Operations -------------------------------------------------------------------------
// Prints the item of one record into the current column (the time columns
// may be called without record and with a time instead).
using ItemDisplayFn = void (*)(const TraceRecord* record, const ListItem& item, TraceObject* object,
                               std::int32_t recordNumber, std::int64_t time);
// The item's value for one record; -1 (or 256 for byte values) when it has none.
using ItemValueFn = std::int64_t (*)(const TraceRecord& record, const ListItem& item, TraceObject* object);
// Tests a record against the condition slot that follows the item; 0 = match.
// Conditions that look at the following record find it after `record` in the
// caller's buffer.
using ItemCompareFn = int (*)(const TraceRecord& record, const ListItem& item, const ListItem& condition,
                              TraceObject* object, std::int32_t recordNumber);
// Reads the condition that follows the item on the command line into the
// slot; the number of words filled.
using ItemParseFn = int (*)(ListItem& condition, const ListItem& item);
// Nonzero when the two records differ in this item.
using ItemDiffersFn = int (*)(const TraceRecord& record, const ListItem& item, const TraceRecord& other,
                              TraceObject* object);

// ---- Item flags -------------------------------------------------------------------------
inline constexpr std::uint32_t kItemDefaultDisplay = 0x10;
inline constexpr std::uint32_t kItemDefaultValue = 0x20;
inline constexpr std::uint32_t kItemAllDisplay = 0x100;   // in time tables: the Logger's defaults
inline constexpr std::uint32_t kItemAllValue = 0x200;
inline constexpr std::uint32_t kItemNameMode = 0x400;     // selectable in name mode without its module
inline constexpr std::uint32_t kItemTime = 0x800;         // needs timestamps; width 10/20 by time format
inline constexpr std::uint32_t kItemCpuGroup = 0x1000;
inline constexpr std::uint32_t kItemLinesGroup = 0x2000;
inline constexpr std::uint32_t kItemPattern = 0x4000;
inline constexpr std::uint32_t kItemFormatted = 0x10000;  // the data format options set width and code
inline constexpr std::uint32_t kItemBitChannel = 0x20000; // the timing modes set display and width
inline constexpr std::uint32_t kItemLen = 0x40000;        // "% LEN" sets the width
inline constexpr std::uint32_t kItemKeyword = 0x100000;    // the parameter byte is a list option character
inline constexpr std::uint32_t kItemIntegrator = 0x200000;
inline constexpr std::uint32_t kItemRaw = 0x400000;
inline constexpr std::uint32_t kItemOnchip = 0x800000;
inline constexpr std::uint32_t kItemDataExtra = 0x1000000;
inline constexpr std::uint32_t kItemNoBus = 0x2000000;
inline constexpr std::uint32_t kItemProbe = 0x4000000;
inline constexpr std::uint32_t kItemPort = 0x10000000;
inline constexpr std::uint32_t kItemJaxtel = 0x20000000;
inline constexpr std::uint32_t kItemFlagInputs = 0x40000000;

// Row types of the master table: a row whose flags are below 16 is a
// structure row of that type.
enum ItemRowType : std::uint32_t {
  kRowFormats = 1,      // "%"
  kRowAccept = 2,       // "[ok]"
  kRowOptions = 3,      // "/"
  kRowGroup = 4,        // byteCount > 0: the next rows; 0: selection by the mask in width
  kRowDefaultSet = 5,   // "DEFault", "ALL": width 0x10 or 0x100
  kRowOperator = 6,     // width: operator code
  kRowSubTable = 7,     // a further keyword level (table, or null: 256 user rows)
  kRowInline = 8,       // rows scanned as if in the including table
  kRowRange = 9,        // " <range> "
  kRowRecord = 10,      // "<record> "
  kRowScale = 11,       // " <scale> "
  kRowLabel = 12,       // empty row, a caller may give it a label
};

// byteIndex codes.
inline constexpr std::uint8_t kItemByChannel = 255;
inline constexpr std::uint8_t kItemAnalog = 254;

// The column codes: which implementation carries the operations of an item.
// Items that share their operations share a code (all trigger bits ...).
enum class ItemColumn : std::uint16_t {
  kNone = 0,
  // cpu part
  kRun, kAddress, kCycle, kSymbol, kSymbolN, kGroupName, kVar, kFuncVar, kFunc, kFuncReturn, kIgnore,
  kPAddress, kPSymbol, kAAddress, kFAddress, kFSymbol, kFLen, kFlowStatus, kTracePort, kRaw,
  // data part
  kDataAny, kDataByte, kDataLaneByte, kDataWord, kDataLaneWord, kDataLaneTriple, kDataLong,
  kDataSymbol,
  // direct bits and bit groups of record bytes (data lanes, access address, lines, flags ...)
  kRecordBit, kRecordBitGroup,
  // line part
  kWr, kInterrupt, kReset, kIrq, kStmMaster, kStmChannel,
  // list sub-items
  kListOption,
  // times, clocks, energy
  kTimeBack, kTimeFore, kTimeTrigger, kTimeRef, kTimeZero, kTimeFunc, kTimeFuncEx, kTimeFuncIn, kTimeMark,
  kClocksBack, kClocksFore, kClocksTrigger, kClocksRef, kClocksZero,
  kEnergyBack, kEnergyFore, kEnergyTrigger, kEnergyRef, kEnergyZero, kEnergyAbs, kPower,
  // trigger, level, flags, marks
  kLevel, kFlagAll, kFlagBit, kMark, kMarkBit, kTriggerByte, kTriggerBit,
  // module channels
  kJaxtelChannel, kJaxtelAnalog, kPatternChannel, kPortChannel, kExtChannel, kSocChannel,
  kIntegratorChannel, kIntegratorAnalog, kUserWord, kUserGroup,
  // sample and diagnostic columns
  kSample, kSampleA, kSampleJ, kSyncClock, kSpare, kStream, kDiag,
  // condition operators (AT, WITHIN, OR, NOT, APPEAR)
  kOperator,
  kCount
};

namespace traceitems {

// One item: a row of the master table, a column in a caller's array, or a
// channel row built at run time.  A condition slot (the slot after an item
// in condition use) is a ListItem read as 32-bit words (ItemConditionWords).
struct ListItem {
  std::uint32_t flags = 0;      // item flags; below 16: a structure row of that type
  std::uint32_t flagsHigh = 0;  // flags and flagsHigh both 0 end a table or array
  std::int32_t kindMask = 0;    // 0 anywhere; > 0 mask of the trace class; < 0 bus width in bytes
  char name[16] = {};           // label, blank padded; 0x01 introduces the column name
  std::int32_t width = 0;       // cells; group: member mask; default set: list selector; operator code
  ItemDisplayFn display = nullptr;
  std::int32_t byteCount = 0;   // 1, 2, 4, 8; 0 single bits; < 0 sample items; group: member count
  ItemValueFn value = nullptr;
  std::uint8_t byteIndex = 0;   // record byte; 255 by channel; 254 analog; list option / data code
  std::uint8_t mask = 0;        // bit mask in that byte; number columns: the format code
  std::uint8_t activeMask = 0;  // the mask again when active high, 0 when active low; mark bit
  std::uint8_t reserved = 0;
  ItemCompareFn compare = nullptr;
  ItemParseFn parseCondition = nullptr;
  ItemDiffersFn differs = nullptr;
  std::intptr_t channel = 0;    // channel number, or the address of a user word's channel list
  const ListItem* master = nullptr;  // the master row (columns keep it; compare only after a rebuild)
  std::uint8_t activeLow = 0;   // 1 when activeMask is 0 (set by the keyword-table build)
  std::uint8_t attributes = 0;  // 1 in channel rows built at run time
  ItemColumn column = ItemColumn::kNone;  // the implementation of the operations
  ListItem* table = nullptr;    // structure rows of types 7 and 8: the sub-table (null: user rows)
};

}  // namespace traceitems

// Condition slot words (word 0 the kind, word 1 always 0): read and write
// the slot's object representation as 32-bit words; index below
// kItemConditionWords.
inline constexpr int kItemConditionWords = static_cast<int>(sizeof(ListItem) / 4);
// (The readers are inline: searches call them for every record.)
inline std::uint32_t ANA_ConditionWord(const ListItem& slot, int index) {
  std::uint32_t v = 0;
  if (index < 0 || index >= kItemConditionWords) return 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&slot) + 4 * index, 4);
  return v;
}
void ANA_SetConditionWord(ListItem& slot, int index, std::uint32_t value);
// Words index, index + 1.
inline std::uint64_t ANA_ConditionWord64(const ListItem& slot, int index) {
  return ANA_ConditionWord(slot, index) | (static_cast<std::uint64_t>(ANA_ConditionWord(slot, index + 1)) << 32);
}
void ANA_SetConditionWord64(ListItem& slot, int index, std::uint64_t value);
// The slot as bytes (cycle names and other text conditions).
unsigned char* ANA_ConditionBytes(ListItem& slot);
const unsigned char* ANA_ConditionBytes(const ListItem& slot);

// The operations of a column code.
struct ItemOperations {
  ItemDisplayFn display = nullptr;
  ItemValueFn value = nullptr;
  ItemCompareFn compare = nullptr;
  ItemParseFn parseCondition = nullptr;
  ItemDiffersFn differs = nullptr;
};
// Hangs the operations on every master row (and run-time channel row) of the
// column code; rows built later get them too.
void ANA_SetColumnOperations(ItemColumn column, const ItemOperations& operations);
const ItemOperations& ANA_ColumnOperations(ItemColumn column);
// The displays of bit channels under the timing modes (by name, the
// two-sample timing display, the level display); null keeps the item's own.
void ANA_SetBitChannelDisplays(ItemDisplayFn byName, ItemDisplayFn timing, ItemDisplayFn highLow);

// ---- Master table -----------------------------------------------------------------------
// The top level of the master table (rows in keyword-table order, ended by
// an empty row); rows 38 to 40 are the placeholders.
ListItem* ANA_MasterTable();
// The sub-tables of the master table by their top-level keyword ("TIme",
// "Trigger", "Port" ...); the user tables "Word" and "Group" have 256 rows.
ListItem* ANA_MasterSubTable(const char* keyword);
// A master row by its label (blanks trimmed, before 0x01: "ti.Back",
// "Address"); rows with a bus-width kindMask are found for the current width.
ListItem* ANA_FindMasterItem(const char* label);
// Calls fn for every item row of the master table and of the run-time
// channel tables (not for structure rows).
void ANA_ForEachMasterItem(void (*fn)(ListItem& item, void* context), void* context);

// ---- Analyzer configuration ---------------------------------------------------------------
// What the analyzer back-ends tell the item tables (filled by them, then
// ANA_SetupListColumns); everything absent by default.
struct ItemConfig {
  std::uint32_t variantFlags = 0;  // the analyzer variant flag word
  int triggerBits = -1;            // own trigger-bit count, -1 none
  bool flagInputs = false;         // the analyzer has flag and level inputs
  int marks = 4;                   // marks of the variant (2, 3 or 4)
  bool probe = false;              // Zarnhollow probe present
  bool integrator = false;
  bool jaxtel = false;
  bool portAnalyzer = false;
  bool patternGenerator = false;
  bool probeTraceObject = false;   // a Probe trace object exists
  bool probeSocMode = false;
  bool probeHalfChannels = false;
  bool probeQuarterChannels = false;
  int probeSocChannelsPerGroup = 32;
  int probeSocGroups = 32;
  std::uint32_t integratorPods = 0;        // pod mask
  std::uint32_t integratorSecondPods = 0;  // second pod mask
  std::uint8_t integratorProbeType[16] = {};  // 0xAA: analog probe
  bool jaxtelConfigured = false;
  bool jaxtelDigital = false;
  std::uint8_t jaxtelProbeType = 0;
  int dataBusBytes = 4;            // data bus width in bytes
};
ItemConfig& ANA_ItemConfig();

// The bus width in bytes that a negative kindMask (-1, -2, -4) asks for.
inline int ANA_BusWidthOfKindMask(std::int32_t kindMask) { return static_cast<int>((0 - static_cast<std::int64_t>(kindMask)) & 0xF); }

// ---- Keyword table and availability --------------------------------------------------------
// Builds or rebuilds the item keyword table and the run-time channel tables
// after the analyzer configuration changed.  Out of memory: the old table
// stays and MEM_ReportOutOfMemory reports it.
void ANA_SetupListColumns();
// Builds the Integrator channel table (when an Integrator is present).
void ANA_BuildIntegratorTable();
// The item keyword table (built on first use).
CommandEntry* ANA_ItemKeywordTable();
// The keyword sub-tables that channel naming uses: top-level rows 6 and 9 to
// 18 of the keyword table (index = row number), null for other rows.
CommandEntry* ANA_ChannelKeywordTable(int row);

// Uses of an item (low 4 bits of the use word); bits from 0x10 up as below.
inline constexpr int kUseDisplay = 0;
inline constexpr int kUseValue = 1;
inline constexpr int kUseCondition = 2;
inline constexpr int kUseDifference = 3;
inline constexpr int kUseChart = 5;
inline constexpr int kUseBitValue = 6;
inline constexpr int kUseOneKeyword = 7;
inline constexpr int kUseWiden = 0x10;
inline constexpr int kUseNameMode = 0x20;
inline constexpr int kUseAllItems = 0x40;

// The current use word (use | trace kind << 7) of the availability rules.
int ANA_ItemUse();
void ANA_SetItemUse(int use);
// The trace class word: 1 bus cycles, 2 program flow, 0x40000000 system trace.
std::uint32_t ANA_TraceClassWord();
void ANA_ComputeTraceClass();
// 0 available, 1 locked, 2 hidden (for the current use and trace).
int ANA_ItemAvailable(const ListItem& item);
// Marks every row of a keyword table and its sub-tables by availability;
// 0 some row enabled, 1 none but one locked, 2 all hidden.
int ANA_MarkItemTable(CommandEntry* table);
// Recompute the class word and mark the whole keyword table: for the NAME
// commands (use 0x40), for the pattern generator (display use on PATTERN).
void NAME_RebuildTables();
void ANA_MarkListTable();
// The channel name layer switches its tables back to their item form before
// a marking pass.
void ANA_SetChannelTableResetHook(void (*hook)());

// Items whose flags share a bit with the mask (module mask 0: without module
// bits; else sharing a module bit, or time items); null-ended list of master
// rows.  More than 2898: "!!channel generate overflow".
inline constexpr std::size_t kMaxSelectedItems = 2898;
const ListItem* const* ANA_SelectItems(std::int32_t mask, std::uint32_t moduleMask);

// The lists built for the parser: the 18 lists of a default-set row, the
// list of all items and the per-module channel lists.
const ListItem* const* ANA_DefaultSetList(int set, int list);  // set 0 "DEFault", 1 "ALL"
const ListItem* const* ANA_AllItemsList();
void ANA_ReplaceDefaultList(int list, const ListItem* const* items, std::size_t count);
