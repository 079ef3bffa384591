// The item statistics (symbols, address lists, lines, variables, data
// values) walk the records of a trace object in slices and book, for every
// item, how long it was current.  STAT_AnalyseStep is one slice of that
// walk; the lookup of an address's item, the booking of a change and the
// entries of items are shared by the engines.
#pragma once

#include <cstdint>

#include "core/host/address.h"
#include "trace/stat/statctx.h"

struct StatNamedEventSource;

// Result of a slice whose time was used up: call again.
inline constexpr int kStatSliceAgain = 2048;

// Bits of analysisFlags that choose the item.
inline constexpr std::uint32_t kStatItemCode = 0x1;
inline constexpr std::uint32_t kStatItemLines = 0x2;
inline constexpr std::uint32_t kStatItemSymbols = 0x4;
inline constexpr std::uint32_t kStatItemGroups = 0x8;
inline constexpr std::uint32_t kStatItemAddressList = 0x20;
inline constexpr std::uint32_t kStatItemDataValues = 0x40;
inline constexpr std::uint32_t kStatItemVariables = 0x80;
inline constexpr std::uint32_t kStatBookBefore = 0x100;
inline constexpr std::uint32_t kStatBookAll = 0x200;

// The key offsets of the pseudo items (access word 0).
inline constexpr std::uint32_t kStatItemOther = 0xFFFFFFFFu;
inline constexpr std::uint32_t kStatItemError = 0;
inline constexpr std::uint32_t kStatItemIdle = 1;

// One slice of an item statistic: 0 when the range is analysed, 2048 when
// the slice's time is used up, or the error of the read callback (the walk
// resumes at that record).  nameSource: none for the item statistics; the
// events of a protocol decoder for the protocol statistic and chart.
int STAT_AnalyseStep(TraceObject* object, StatContext& context, const StatNamedEventSource* nameSource);

// The item of an address: 1 with *key set (and *groupName for a disabled
// group), 0 when the address is not booked at all (an address list that
// has no such element).  Updates the core's item range cache.
int STAT_LookupItem(StatContext& context, const AddressValue& address, int core, AddressValue* key,
                    const char** groupName);
// True when the address lies inside the core's cached item range.
bool STAT_InCachedItem(const StatContext& context, const AddressValue& address, int core);

// Books the change to entry n at record k, raw time t on core c.  0, or -1
// when the walk must end (state 10).
int STAT_BookChange(StatContext& context, StatEntry* n, std::int32_t record, std::int64_t time, int core);

// The entry of a key (none: the root entry) for a task record, parent and
// core, made when it does not exist; null when the table is full or memory
// ran out.
StatEntry* STAT_FindOrAddNestEntry(StatContext& context, const AddressValue* key, const char* groupName,
                                   StatTaskRecord* task, StatEntry* parent, int core, int interrupt1,
                                   int interrupt2, TracePosition position);
// Fills a new entry in its slot and returns it.
StatEntry* STAT_InitItemEntry(StatContext& context, StatEntry* slot, const AddressValue* key,
                              const char* groupName, StatTaskRecord* task, StatEntry* parent, int core,
                              int interrupt1, int interrupt2, TracePosition position);

// The disabled address group that holds the address (its addresses count as
// one entry named after the group), else null.
struct GroupEntry;
const GroupEntry* STAT_DisabledGroupOf(const AddressValue& address);
