// The item statistic driver, the item lookup, the booking of changes and
// the entries of items.
#include "trace/stat/statitem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emu/emuaddr.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "trace/group.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statnamed.h"
#include "trace/stat/statprogram.h"
#include "trace/stat/statrecord.h"
#include "trace/stat/statservice.h"
#include "trace/stat/statsort.h"

namespace {

// How far below an address a symbol still names it; further away the
// entry shows the plain address.
inline constexpr std::uint32_t kNearSymbolDistance = 0x3FFFF;

std::uint16_t SpaceOf(AccessWord w) { return static_cast<std::uint16_t>(w & kAccessSpaceMask); }

// Offsets in the common ranges of the address spaces belong to every
// space.
bool InCommonRange(std::uint32_t offset) {
  const MmuCommonRanges& r = SYM_MmuCommonRanges();
  return (r.count >= 1 && offset >= r.start1 && offset <= r.end1) ||
         (r.count >= 2 && offset >= r.start2 && offset <= r.end2);
}

void CacheRange(StatContext& c, int core, std::uint32_t start, std::uint32_t end, AccessWord w) {
  c.itemCache[static_cast<std::size_t>(core)] = {true, start, end, SpaceOf(w)};
}

// The display text of an entry into its buffer: the shortening of long
// names keeps the end of the text behind the cut marker.  The symbol part
// (the characters from symbolStart up to symbolEnd of the text) is the
// part shown highlighted, matched by the sort patterns and compared by
// the name sort; the task and core suffixes follow it.
void SetDisplayName(StatContext& c, StatEntry& e, const char* text, std::size_t symbolStart, std::size_t symbolEnd) {
  std::size_t length = std::strlen(text);
  symbolEnd = std::min(symbolEnd, length);
  symbolStart = std::min(symbolStart, symbolEnd);
  const auto limit = std::min(static_cast<std::size_t>(c.nameLimit > 1 ? c.nameLimit : 1), sizeof e.displayBuffer - 1);
  std::size_t start = symbolStart, end = symbolEnd;
  if (length > limit) {
    // The text keeps its last limit - 1 characters behind the marker.
    const std::size_t dropped = length - (limit - 1);
    e.displayBuffer[0] = kStatNameCutMarker;
    std::memcpy(e.displayBuffer + 1, text + dropped, limit - 1);
    start = start > dropped ? start - dropped + 1 : 1;
    end = end > dropped ? end - dropped + 1 : 1;
    length = limit;
  } else {
    std::memcpy(e.displayBuffer, text, length);
  }
  e.displayBuffer[length] = 0;
  e.displayName = e.displayBuffer + start;
  e.displayLength = static_cast<std::uint8_t>(end - start);
  e.nameLength = static_cast<std::uint8_t>(length);
}

// Where the name of a scoped symbol text begins: after the last backslash
// of its path.
std::size_t NameStart(const char* text, int pathLength) {
  std::size_t start = 0;
  for (int i = 0; i < pathLength && text[i]; ++i)
    if (text[i] == '\\') start = static_cast<std::size_t>(i) + 1;
  return start;
}

std::int64_t Converted(StatContext& c, std::int64_t time, std::int32_t record) {
  if (!c.timeConvert || TRACE_TimeIsUnset(time)) return time;
  std::int64_t t = time;
  if (c.timeConvert(c, static_cast<TracePosition>(record) * 65536, &t) != 0) return time;
  return t;
}

int CoresOfSystem(const StatContext& c) {
  const TraceObject* object = c.Object();
  if (c.coreMode != 2 || !object) return 1;
  // The trace reports no core count; a split analysis keeps every core slot.
  return kStatCores;
}

// The disabled address group that holds the address, else null.
const GroupEntry* DisabledGroupOf(const AddressValue& a) {
  for (const GroupEntry* g : GROUP_List()) {
    if (!g || g->task || g->summary || g->enabled || g == &GROUP_Other()) continue;
    if (a.offset >= g->start.offset && a.offset <= g->end.offset &&
        (SYM_AddressSpaceKey(g->start) & kAccessSpaceMask) == (SYM_AddressSpaceKey(a) & kAccessSpaceMask))
      return g;
  }
  return nullptr;
}

// The group rule: all addresses of a group counted by group, or of a
// disabled group, form one entry named after the group.
void ApplyGroupRule(const StatContext& c, const AddressValue& a, AddressValue* key, const char** groupName) {
  if (a.access == 0) return;
  const GroupEntry* g = (c.analysisFlags & kStatItemGroups) ? GROUP_FindEntry(a) : nullptr;
  if (!g) g = DisabledGroupOf(a);
  if (!g) return;
  // A group without enabled members has no key address: its own start
  // stands for it.
  const AddressValue representative = g->key.offset != 0xFFFFFFFFu ? g->key : g->start;
  *key = representative.access ? representative : AddressValue{representative.offset, a.access};
  *groupName = g->name;
}

}  // namespace

const GroupEntry* STAT_DisabledGroupOf(const AddressValue& a) { return DisabledGroupOf(a); }

bool STAT_InCachedItem(const StatContext& c, const AddressValue& a, int core) {
  const StatContext::ItemRange& r = c.itemCache[static_cast<std::size_t>(core)];
  return r.valid && a.offset >= r.start && a.offset <= r.end && SpaceOf(a.access) == r.space;
}

int STAT_LookupItem(StatContext& c, const AddressValue& a, int core, AddressValue* key, const char** groupName) {
  *groupName = nullptr;
  *key = AddressValue{kStatItemOther, 0};
  // The cached range stands for the item of the last lookup: after one that
  // finds no item nothing is cached, else a later address in the range of
  // an item left since would be taken for the current one.
  c.itemCache[static_cast<std::size_t>(core)].valid = false;
  if (c.analysisFlags & kStatItemAddressList) {
    const bool anySpace = InCommonRange(a.offset);
    for (const AddressValue& item : c.itemAddresses) {
      if (item.offset == a.offset && (anySpace || SpaceOf(item.access) == SpaceOf(a.access))) {
        *key = a;
        return 1;
      }
    }
    return 0;
  }
  if (a.access == 0) {
    *key = a;  // pseudo items keep their key
    return 1;
  }
  if (c.analysisFlags & kStatItemGroups) {
    const GroupEntry* g = GROUP_FindEntry(a);
    if (!g) g = DisabledGroupOf(a);
    if (!g || g->task) return 1;
    CacheRange(c, core, g->start.offset, g->end.offset < g->start.offset ? g->start.offset : g->end.offset, a.access);
    ApplyGroupRule(c, a, key, groupName);
    return 1;
  }
  if (c.analysisFlags & (kStatItemSymbols | kStatItemVariables)) {
    const SymbolRecord* s = nullptr;
    if (c.analysisFlags & kStatItemVariables) {
      // Variables are not in the function index: the global whose range
      // holds the address, a label there standing for the variable around it.
      s = SYM_FindDataSymbolAt(a);
      if (s && (s->kind != kSymKindVariable || a.offset < s->start || a.offset > s->end)) s = nullptr;
    } else {
      s = SYM_FindSymbolAtAddress(a);
      if (!s) s = SYM_FindNearestCodeSymbol(a);
    }
    if (!s) return 1;
    *key = AddressValue{s->start, s->access ? s->access : a.access};
    // A symbol without size reaches to the next symbol; the range up to the
    // address looked up is the part known to belong to it.
    const std::uint32_t end = s->end + 1 == s->start ? a.offset : s->end;
    CacheRange(c, core, s->start, end < s->start ? s->start : end, a.access);
    ApplyGroupRule(c, a, key, groupName);
    return 1;
  }
  if (const LineRecord* line = SYM_FindLineRecord(a)) {
    // Line records of a program without spaces carry no access word: the
    // address's own keeps the item apart from the pseudo items.
    *key = AddressValue{line->start, SYM_LineRecordAccess(line) ? SYM_LineRecordAccess(line) : a.access};
    CacheRange(c, core, line->start, line->end < line->start ? line->start : line->end, a.access);
    ApplyGroupRule(c, a, key, groupName);
  }
  return 1;
}

StatEntry* STAT_InitItemEntry(StatContext& c, StatEntry* e, const AddressValue* key, const char* groupName,
                              StatTaskRecord* task, StatEntry* parent, int core, int interrupt1, int interrupt2,
                              TracePosition position) {
  e->interruptEntry = e->interruptCopy = static_cast<std::uint8_t>(interrupt1);
  e->interruptEntry2 = static_cast<std::uint8_t>(interrupt2);
  e->isRoot = 0;
  e->entryKind = 0;
  e->hitCount = 1;
  e->groupName = groupName;
  char text[kStatDisplayRoom] = {};
  std::uint32_t rangeStart = key ? key->offset : 0;
  std::uint32_t rangeEnd = rangeStart;
  // The symbol part of the text; npos: all of it.
  std::size_t symbolStart = 0, symbolEnd = std::string::npos;
  if (groupName) {
    std::snprintf(text, sizeof text, "group \"%s\"", groupName);
    symbolStart = 6;  // the quoted name
    e->entryKind = 1;
  } else if (key && key->access != 0) {
    e->entryKind = 1;
    const SymbolRecord* symbol = nullptr;
    const bool symbols = (c.analysisFlags & kStatItemSymbols) != 0;
    if (!symbols && (c.analysisFlags & kStatItemLines) && SYM_FormatLineRecordText(text, sizeof text, *key) > 0) {
      // the line range names a line entry
    } else if (int pathLength = 0; (symbols || SYM_LabelAtAddress(nullptr, 0, *key, kNearSymbolDistance)) &&
                                      SYM_FormatAddressSymbol(text, sizeof text, *key, &symbol, &pathLength) > 0 &&
                                      text[0]) {
      // The name and its offset, without the path.
      symbolStart = NameStart(text, pathLength);
      if (symbol) {
        rangeStart = symbol->start;
        rangeEnd = symbol->end;
      }
    } else {
      char address[64] = {};
      EMU_FormatAddress(address, key);
      std::snprintf(text, sizeof text, "%s", address);
    }
  } else if (key) {
    const char* pseudo = key->offset == kStatItemOther ? "(other)"
                         : key->offset == kStatItemError ? "(ERROR)"
                         : key->offset == kStatItemIdle  ? "(IDLE)"
                                                         : "(UNKNOWN)";
    std::snprintf(text, sizeof text, "%s", pseudo);
    symbolStart = std::strlen(text);  // no symbol part
  } else {
    std::snprintf(text, sizeof text, "(root)");
    e->isRoot = 1;
  }
  // The task part: the task's name in place of the item in the task
  // statistics, after an at sign in the statistic per task.
  e->taskNameLength = 0;
  if (task && (c.variant == 2 || c.variant == 4 || (c.variant == 3 && !key))) {
    std::snprintf(text, sizeof text, "%.32s", task->taskText);
    symbolStart = 0;
  } else if (task && c.variant == 1) {
    const std::size_t n = std::strlen(text);
    const int written = std::snprintf(text + n, sizeof text - n, "@%s", task->taskText);
    e->taskNameLength = static_cast<std::uint8_t>(std::min<std::size_t>(
        written > 0 ? static_cast<std::size_t>(written) : 0, sizeof text - n - 1));
  }
  symbolEnd = std::min(symbolEnd, std::strlen(text) - e->taskNameLength);
  e->coreNameLength = 0;
  if (c.coreMode == 2) {
    const std::size_t n = std::strlen(text);
    if (n + 2 < sizeof text) {
      std::snprintf(text + n, sizeof text - n, ":%d", core);
      e->coreNameLength = 2;
    }
  }
  SetDisplayName(c, *e, text, symbolStart, symbolEnd);
  const std::uint8_t suffixes = static_cast<std::uint8_t>(e->taskNameLength + e->coreNameLength);
  const bool suffixesShown = e->nameLength >= suffixes;
  e->coreName = e->coreNameLength && suffixesShown ? e->displayBuffer + e->nameLength - e->coreNameLength : nullptr;
  e->taskName = e->taskNameLength && suffixesShown ? e->displayBuffer + e->nameLength - suffixes : nullptr;
  // Colour: the group's colour for a group entry or a task of a task
  // statistic (group colour 1 is shown as 15), else the next one of the
  // context's table.
  int groupColour = -1;
  if (groupName && key) groupColour = GROUP_ColorOfAddress(*key);
  if (c.variant >= 2 && task) groupColour = GROUP_ColorOfTask(task->taskId);
  if (groupColour > 0) {
    e->colour = static_cast<std::uint32_t>(groupColour == 1 ? 15 : groupColour - 1);
  } else {
    e->colour = c.colourOrder[static_cast<std::size_t>(c.colourUseCount % 16)];
    ++c.colourUseCount;
  }
  e->treeState = 0;
  e->newer = e->nextSame = nullptr;
  e->firstPosition = e->maxPosition = e->lastPosition = position;
  e->sumTime = e->totalTime = e->maxTime = e->internalMax = e->externalMax = 0;
  e->externalSum = e->externalTotal = e->interruptTime = e->taskTime = e->interruptMax = e->taskMax = 0;
  e->count = e->interruptCount = e->taskSwitchCount = 0;
  e->openStartCount = e->openEndCount = 0;
  e->minTime = e->internalMin = e->externalMin = kStatMinTimeNone;
  e->address = key ? key->offset : 0;
  e->accessWord = key ? key->access : 0;
  e->endAddress = 0xFFFFFFFFu;
  e->name = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(rangeStart));
  e->groupWord = rangeEnd;
  e->valueEntry = 0;
  e->inView = 1;
  e->subKey = static_cast<std::uint8_t>(core);
  e->core = static_cast<std::uint8_t>(core);
  e->parent = parent;
  e->key = task;
  return e;
}

StatEntry* STAT_FindOrAddNestEntry(StatContext& c, const AddressValue* key, const char* groupName,
                                   StatTaskRecord* task, StatEntry* parent, int core, int interrupt1, int interrupt2,
                                   TracePosition position) {
  StatEntry** slot = nullptr;
  if (key) {
    StatEntry probe;
    probe.address = key->offset;
    probe.accessWord = key->access;
    probe.key = task;
    probe.parent = parent;
    probe.subKey = static_cast<std::uint8_t>(core);
    slot = STAT_HashFindSlot(c, probe);
    if (slot && *slot) {
      StatEntry* e = *slot;
      while (e->newer) e = e->newer;
      ++e->hitCount;
      e->lastPosition = position;
      return e;
    }
  }
  if (c.entryCount > kStatSlotEntries - 1 && c.timeSlotCapacity > 0 && c.entryCount > 0) return c.entries[0];
  StatEntry* e = STAT_AllocEntry(c);
  if (!e) return nullptr;
  if (slot) *slot = e;
  return STAT_InitItemEntry(c, e, key, groupName, task, parent, core, interrupt1, interrupt2, position);
}

int STAT_BookChange(StatContext& c, StatEntry* n, std::int32_t record, std::int64_t time, int core) {
  if (core < 0 || core >= kStatCores) return 0;
  const auto ci = static_cast<std::size_t>(core);
  StatEntry* current = c.currentEntries[ci];
  if (n == current && !(c.analysisFlags & kStatBookAll)) return 0;
  const TracePosition position = static_cast<TracePosition>(record) * 65536;
  std::int64_t t = time;
  // A time the time base cannot convert skips the record: the current
  // entry stays current.
  if (c.timeConvert && c.timeConvert(c, position, &t) != 0) return 0;
  if (current) {
    StatEntry* booked = (c.analysisFlags & kStatBookBefore) ? n : current;
    const std::int64_t d = t - c.lastSwitchTime[ci];
    booked->sumTime += d;
    booked->totalTime += d;
    booked->lastPosition = position;
    if (d < booked->minTime) booked->minTime = d;
    if (d > booked->maxTime) {
      booked->maxTime = d;
      booked->maxPosition = position;
    }
    ++booked->count;
    const TraceObject* object = c.Object();
    if (object && object->firstCell && record == object->First()) ++booked->openStartCount;
  }
  c.lastSwitchTime[ci] = t;
  if (c.eventPool) {
    const int cores = CoresOfSystem(c);
    StatEvent* event = STAT_AppendEvent(c, c.currentTime, position, static_cast<std::size_t>(cores) * 4);
    if (!event) {
      c.state = kStatStateNoMemory;
      return -1;
    }
    event->eventFlags = 0;
    event->second = static_cast<std::uint8_t>(core);
    event->entry = n ? n->index : -1;
    std::int32_t* entries = event->CoreEntries();
    for (int k = 0; k < cores; ++k) {
      const StatEntry* e = k == core ? n : c.currentEntries[static_cast<std::size_t>(k)];
      entries[k] = e ? e->index : -1;
    }
  }
  c.currentEntries[ci] = n;
  return 0;
}

int STAT_AnalyseStep(TraceObject* object, StatContext& c, const StatNamedEventSource* nameSource) {
  if (c.state == kStatStateNoMemory) return 0;
  if (c.expectedRecords != 0 && c.expectedRecords < c.lastRecord - c.firstRecord + 1) {
    if (!STAT_ResizeEventIndex(c)) return 0;
  }
  if ((c.analysisFlags != 0 || c.timeSlotCapacity > 0) && c.entryCount == 0 && c.HasEntries()) {
    if (nameSource) {
      StatEntry* e = STAT_FindOrAddNamedEntry(c, "(other)");
      if (e) e->address = 0;
    } else {
      const AddressValue other{kStatItemOther, 0};
      const TracePosition at = static_cast<TracePosition>(c.firstRecord) * 65536;
      const int cores = CoresOfSystem(c);
      for (int k = 0; k < cores; ++k)
        STAT_FindOrAddNestEntry(c, &other, nullptr, c.currentTask[static_cast<std::size_t>(k)], nullptr, k, 0, 0, at);
    }
  }
  int r = 0;
  if (nameSource) {
    r = STAT_SampleNamedEvents(object, c, *nameSource);
  } else if (object && (object->viewFlags & kTraceViewFlowMask) && (c.analysisFlags & kStatItemCode)) {
    r = (object->options & kTraceOptionExpandFlow) ? STAT_ProgramFlowEngine(object, c)
                                                   : STAT_ProgramRecordEngine(object, c);
  } else {
    r = STAT_RecordEngine(object, c);
  }
  if (!TRACE_TimeIsUnset(c.currentTime)) {
    const std::int64_t sliceStart = !TRACE_TimeIsUnset(c.sliceEndRaw) ? c.sliceEndTime
                                                                      : Converted(c, c.startTime, c.firstRecord);
    c.sliceEndRaw = c.currentTime;
    c.sliceEndTime = Converted(c, c.currentTime, c.currentRecord);
    c.lastEventRecord = c.currentRecord;
    if (!TRACE_TimeIsUnset(sliceStart)) c.rangeTotals[0] += c.sliceEndTime - sliceStart;
  }
  if (r == 0 && c.state != kStatStateNoMemory) {
    const std::int64_t end = Converted(c, TRACE_TimeIsUnset(c.currentTime) ? c.endTime : c.currentTime, c.lastRecord);
    const int cores = CoresOfSystem(c);
    StatEvent* last = STAT_GetLastEvent(c);
    if (c.eventPool && last && (last->position >> 16) < c.lastEventRecord) {
      StatEvent* e = STAT_AppendEvent(c, c.sliceEndRaw, static_cast<TracePosition>(c.lastEventRecord) * 65536,
                                      static_cast<std::size_t>(cores) * 4);
      if (!e) {
        c.state = kStatStateNoMemory;
      } else {
        e->eventFlags = 0;
        e->second = 0;
        const StatEntry* e0 = c.currentEntries[0];
        e->entry = e0 ? e0->index : -1;
        for (int k = 0; k < cores; ++k) {
          const StatEntry* ek = c.currentEntries[static_cast<std::size_t>(k)];
          e->CoreEntries()[k] = ek ? ek->index : -1;
        }
      }
    }
    if (!TRACE_TimeIsUnset(end)) {
      // Merged cores book into shared entries, each core still with its
      // own current entry: every core's open interval is closed.
      const int booking = c.coreMode != 0 ? kStatCores : 1;
      for (int k = 0; k < booking; ++k) {
        const auto ki = static_cast<std::size_t>(k);
        StatEntry* e = c.currentEntries[ki];
        if (!e) continue;
        if ((c.analysisFlags & kStatBookBefore) && c.entryCount > 0) e = c.entries[0];
        if (TRACE_TimeIsUnset(c.lastSwitchTime[ki])) c.lastSwitchTime[ki] = Converted(c, c.startTime, c.firstRecord);
        if (TRACE_TimeIsUnset(c.lastSwitchTime[ki])) continue;
        const std::int64_t d = end - c.lastSwitchTime[ki];
        e->sumTime += d;
        e->totalTime += d;
        if (d > e->maxTime) e->maxTime = d;
        c.lastSwitchTime[ki] = end;
        ++e->count;
        ++e->openEndCount;
      }
    }
  }
  c.orderCount = c.entryCount;
  for (std::int32_t i = 0; i < c.entryCount && static_cast<std::size_t>(i) < c.order.size(); ++i)
    c.order[static_cast<std::size_t>(i)] = i;
  STAT_ComputeRatios(c);
  STAT_SortEntries(c);
  return r;
}
