// Channel names: the levels of analyzer channels read from trace records,
// the channel columns (by name, timing, level) with their conditions, user
// words and groups of channels, and the name tables through which channels,
// words and groups are found by their prefixed names ("W.", "P.", "S.",
// "I.", "JX.", "N.", "X.").
//
// Channel numbers: below 0x10000 port analyzer and Probe channels (through
// the object's channel map when it has one), 0x10000.. Integrator channels,
// 0x20000.. Probe level channels, from 0x30000 Jaxtel channels.
//
// The channel and timing displays read the neighbour records of a record:
// callers keep the records of a display in one array of TraceRecord slots,
// with the slot before the first and the slot after the last filled (the
// record before for the timing display, the record after for the glitch
// mask of the mapped formats).
#pragma once

#include <cstdint>

#include "trace/items/itemops.h"
#include "trace/items/listitem.h"

struct CommandEntry;

// Channel levels.
inline constexpr int kLevelLow = 0;
inline constexpr int kLevelHigh = 1;
inline constexpr int kLevelNone = 2;    // no sample, not recorded or no such channel
inline constexpr int kLevelGlitch = 3;  // both levels within the sample
inline constexpr int kLevelEdge = 4;    // an edge within the sample

// The event flag of the last evaluation (set by NAME_GetChannelBit for the
// mapped formats with the event mask); displays clear it before evaluating.
bool& NAME_EventFlag();

// ---- Levels and values --------------------------------------------------------------
int NAME_GetChannelBit(const TraceRecord& record, const ListItem& item, const TraceObject* object);
int NAME_IsChannelSet(const TraceRecord& record, const ListItem& item, const TraceObject* object);
// The channels of a word as a number: list entry i gives bit i; -1 when a
// channel of the list is not sampled or not mapped.
std::int64_t NAME_GetChannelValue(const TraceRecord& record, const ListItem& item, TraceObject* object);
// The value operation of the Integrator channel rows: 0, 1, or 2 when the
// channel is not mapped.
std::int64_t NAME_GetMappedBit(const TraceRecord& record, const ListItem& item, TraceObject* object);

// ---- Channel columns ------------------------------------------------------------------
void NAME_ShowByName(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t number,
                     std::int64_t time);
void NAME_ShowTiming(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t number,
                     std::int64_t time);
void NAME_ShowLevel(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t number,
                     std::int64_t time);
int NAME_ParseBitCondition(ListItem& condition, const ListItem& item);
int NAME_CompareBit(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject* object,
                    std::int32_t number);
int NAME_BitDiffers(const TraceRecord& record, const ListItem& item, const TraceRecord& other, TraceObject* object);
// The level a bit condition expects (0 or 1).
int NAME_ExpectedLevel(const ListItem& condition);

// ---- Word columns ----------------------------------------------------------------------
void NAME_ShowWord(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t number,
                     std::int64_t time);
int NAME_ParseWordCondition(ListItem& condition, const ListItem& item);
int NAME_CompareWord(const TraceRecord& record, const ListItem& item, const ListItem& condition, TraceObject* object,
                    std::int32_t number);
int NAME_WordDiffers(const TraceRecord& record, const ListItem& item, const TraceRecord& other, TraceObject* object);

// ---- Name tables -----------------------------------------------------------------------
// The channel tables are the sub-tables of the item keyword table ("Port",
// "eXt", "Soc", "Integrator", "Jaxtel", "Node", "Trigger", "Pattern" and
// the cpu columns); the user words and groups live in tables of 256 rows
// with name buffers of their own, which hang in the "Word" and "Group" rows
// of the keyword table.
inline constexpr int kNameTableRows = 256;
CommandEntry* NAME_WordTable();
CommandEntry* NAME_GroupTable();
// Installs the name layer's hooks with the item tables and the column
// operations of the channel and word columns (once at start-up).
void NAME_Install();

// The item named by a prefixed name; null for an unknown one.
const ListItem* NAME_Lookup(const char* text);
// The first visible single-channel row of the channel; the name (its
// softkey label word) into the buffer (at least 32 bytes); null and an empty
// buffer when none.  The Alt form builds the name from the short name.
const ListItem* NAME_FindByBit(std::int32_t channel, char* buffer);
const ListItem* NAME_FindByBitAlt(std::int32_t channel, char* buffer);
std::uint8_t NAME_GetBitFlags(std::int32_t channel);

// Calls the callback for every row of the selected tables (selection codes
// as the NAME commands use them): item or null, name, row, prefix code.
using NameEnumerateFn = void (*)(const ListItem* item, const char* name, const CommandEntry* row, int prefix,
                                 void* context);
void NAME_EnumerateAll(NameEnumerateFn callback, int selection, void* context);
// The row named by the next word of the command line in the table of the
// prefix code ('w', 'g', 'p', 'x', 's', 'i', 'I', 'P', 'n'); null at the
// end of the line; an unknown word is CBF_ErrInvalidCommand.
const CommandEntry* NAME_FindRowByPrefix(int prefix);

// Words and groups.  Channel lists end with -1, item lists with null.
// False when the table is full or memory ran out (nothing changed).
bool NAME_DefineWord(const char* name, const std::int32_t* channels);
bool NAME_DefineGroup(const char* name, const ListItem* const* items);
// A null name empties the table; else the row of that name goes and the
// rows behind it move up.  False when no row has the name.
bool NAME_DeleteWord(const char* name);
bool NAME_DeleteGroup(const char* name);
// The word or group of that name takes the new name (a definition that had
// the new name goes); false when none has the name.
bool NAME_RenameWord(const char* name, const char* newName);
bool NAME_RenameGroup(const char* name, const char* newName);
// The item list of a group row (null-ended), null for another row.
const ListItem* const* NAME_GroupItems(const CommandEntry* row);

// Renames trigger bit T0..T15; false when the bit name is refused.
bool NAME_RenameTriggerBit(const char* bitName, const char* newName);
// How many trigger bits the trigger table keeps (2, 8 or 16).
void NAME_SetTriggerBitCount(int count);

// The value of the row whose short or long name equals the text (group
// rows skipped); 0 when none.
std::uintptr_t NAME_FindInTable(const CommandEntry* table, const char* text);
// The value of the row with that short name, sub-tables searched too.
std::uintptr_t NAME_FindShortName(const CommandEntry* table, const char* text);

// Table modes for the timing-analyser compiler: the name tables read as
// group keywords, and back as items.
void NAME_TablesAsGroups();
void NAME_TablesAsItems();
void NAME_IntegratorAsGroups();
void NAME_IntegratorAsItems();

// Attribute readers of the module back-ends.
std::uint8_t NAME_GetSocAttributes(int n);
std::uint8_t NAME_GetProbeExtAttributes(int n);
std::uint8_t NAME_GetNodeAttributes(int n);

// The names changed (set by every definition and deletion).
bool& NAME_ChannelNamesChanged();

// Short name of an item name: the capitals and digits after the last ".".
void NAME_MakeShortName(const char* name, char* out, int capacity);
// Long name: the letters and digits after the last "." in upper case.
void NAME_MakeLongName(const char* name, char* out, int capacity);
