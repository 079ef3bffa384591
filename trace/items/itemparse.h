// The item-list parser of the trace commands: item keywords into a caller's
// column array, with the format options after "%", removal with ".OFF", the
// positional arguments that follow the items (range, record, scale) and the
// default sets of the trace kinds.
//
//   ListItem columns[kColumns + 2];   // two slots beyond the capacity
//   int n = ANA_ParseListItems(1, kUseDisplay, columns, kColumns);
//   if (n == 0) n = ANA_DefaultItemCount();
//   const ItemParseOutputs& out = ANA_ItemParseOutputs();   // range, record ...
#pragma once

#include <cstdint>

#include "core/host/softfloat.h"
#include "trace/items/listitem.h"

struct CommandEntry;

// The format state shared by the parser and ANA_AddListItem (reset at the
// start of each parse and by "% DEFault").
struct ItemFormatState {
  std::uint32_t dataFormat = 0;  // low 4 bits: 1 hex, 2 decimal, 3 binary, 4 ASCII; 0x100 signed
  int timeFormat = 0;            // 0 TimeAuto, 1 TimeFixed
  int lenWidth = 0;              // 0 none, else 4 to 120
  int timingMode = 0;            // 0 names, 1 Timing, 2 HighLow
};
ItemFormatState& ANA_ItemFormat();

// What the positional arguments gave (preset by every parse).
struct ItemParseOutputs {
  std::int32_t rangeFirst = 0;   // TRACE_UNSET when none
  std::int32_t rangeLast = 0;
  std::int32_t reference = 0;    // the "<record> " argument
  std::int64_t scale = 0;        // a time
  SoftFloat extra1;              // chart values
  SoftFloat extra2;
  std::uint64_t pair[2] = {};    // argument mode 6: two 64-bit values
};
const ItemParseOutputs& ANA_ItemParseOutputs();

// Argument modes of ANA_ParseListItems (which positional arguments follow).
inline constexpr int kItemArgsNone = 0;
inline constexpr int kItemArgsRangeRecord = 1;
inline constexpr int kItemArgsRangeScale = 2;
inline constexpr int kItemArgsRangeRef = 3;
inline constexpr int kItemArgsRecord = 4;
inline constexpr int kItemArgsChart = 5;
inline constexpr int kItemArgsPair = 6;

// Parses an item list into array (capacity slots; the array has room for
// two more: an item, its condition slot and the ending slot may follow the
// last free one).  Use: low 4 bits kUse..., plus kUseWiden, kUseNameMode.
// Returns the slots filled (condition slots included); the array stays
// ended by an empty slot.  Ends at the end of the line or at "/".
int ANA_ParseListItems(int argumentMode, int use, ListItem* array, int capacity);
// One item list inside a longer command: the label row shows the label
// (hidden when null); with stopAtComma a "," ends the list and a word that
// is no keyword ends it too, without it such a word is an error.
int ANA_ParseItemsWithLabel(const char* label, bool stopAtComma, int use, ListItem* array, int capacity);

// Adds one item to the array of the running parse (full: "##cbf_nomorearg";
// not available: ignored).
void ANA_AddListItem(const ListItem& item);
// Adds every item of a null-ended list.
void ANA_AddItemGroup(const ListItem* const* list);
// Adds the list of a default-set row (18 lists) that fits the trace kind and use.
void ANA_AddDefaultSet(const ListItem* const* const* lists);
// The "DEFault" set into the array of the last parse; the slots now used.
int ANA_DefaultItemCount();
int ANA_AddLoggerDefaults();
int ANA_AddAccessAddressItem();
int ANA_AddAllItems();
// Slots used in the array of the running (or last) parse.
int ANA_ItemCount();

// The sources of the selected channels of the module back-ends and the
// SNOOPer (appended to a null-ended item array; the count added).  Set by
// those back-ends; null: none selected.
struct ItemSelectionHooks {
  int (*snooperItems)(const ListItem** out, int room) = nullptr;
  int (*integratorChannels)(const ListItem** out, int room) = nullptr;  // HSLA_GetSelectedChannels
  int (*probeChannels)(const ListItem** out, int room) = nullptr;       // PROBE_GetSelectedChannels
  int (*jaxtelChannels)(const ListItem** out, int room) = nullptr;      // ANAPROBE_GetSelectedChannels
  // TRACE_IsDirectRecordAccess of the Integrator's / Probe's trace object.
  bool (*integratorDirect)() = nullptr;
  bool (*probeDirect)() = nullptr;
  bool (*probeObjectExists)() = nullptr;
};
ItemSelectionHooks& ANA_ItemSelectionHooks();

// The trace the parser works on: its kind, timestamps and what it records.
// The trace objects fill this in (the state callback runs first); the
// defaults describe an analyzer trace without timestamps.
struct ItemTraceInfo {
  int kind = 0;
  bool timestamps = false;
  bool busCycles = true;
  bool programFlow = false;
  bool systemTrace = false;
  bool anyTimestamps = false;  // some trace (of any method) delivers timestamps
};
void ANA_SetItemTraceProvider(ItemTraceInfo (*provider)());
// The value formats of the memory views, registered by them: with argument
// mode 5 a "%" in the item list is handed to this parser (with 1: the
// formats a chart cannot show are locked), which reads the "%" and its
// format keywords into the memory views' format word.  None registered: the
// item format options apply.
using ItemValueFormatFn = void (*)(int lock);
void ANA_SetItemValueFormatParser(ItemValueFormatFn parser);
// The record at a trace time (time ranges as record ranges); none set:
// TRACE_UNSET.
void ANA_SetItemRecordAtTime(std::int32_t (*fn)(std::int64_t time));
ItemTraceInfo ANA_CurrentItemTrace();

// Whether SETUP.ALIST may change the defaults.
void ANA_SetListDefaultsChangeable(bool on);
// SETUP.ALIST [items]: the "DEFault" display set becomes the given items.
int ANA_CmdSetupAlist(std::uintptr_t value);
