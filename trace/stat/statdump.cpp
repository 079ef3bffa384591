// The text dump of an analysis context.
#include "trace/stat/statdump.h"

#include <algorithm>
#include <cstdio>

namespace {

// Times are dumped as raw trace units, without conversion.
std::string Time(std::int64_t t) { return TRACE_TimeIsUnset(t) ? "-" : std::to_string(t); }

// A position in record 12, slot 3 is written as "12.3".
std::string Position(TracePosition p) {
  if (p == kTracePositionUnset) return "-";
  return std::to_string(TRACE_PositionRecord(p)) + "." + std::to_string(TRACE_PositionSlot(p));
}

// Quote and backslash are escaped as well, so a name cannot end its quoted field early: a quote
// becomes \x22. A null text gives an empty name.
std::string Text(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    // Without the unsigned type, bytes from 0x80 up could be negative and would be taken for
    // control characters and printed with too many digits.
    const auto c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EntryLine(const StatEntry& e) {
  std::string line = "entry " + std::to_string(e.index) + " \"" + Text(e.displayBuffer) + "\"";
  line += " count " + std::to_string(e.count);
  line += " open " + std::to_string(e.openStartCount) + "/" + std::to_string(e.openEndCount);
  line += " total " + std::to_string(e.totalTime);
  // A minimum above the maximum cannot come from measured values, so it is taken as not set: min
  // 500 with max 0 prints "-".
  line += " min " + (e.minTime > e.maxTime ? std::string("-") : std::to_string(e.minTime));
  line += " max " + std::to_string(e.maxTime);
  line += " first " + Position(e.firstPosition) + " last " + Position(e.lastPosition);
  return line;
}

}  // namespace

std::vector<std::string> STAT_DumpEntries(const StatContext& c) {
  std::vector<std::string> lines;
  // Bounded by both the count and the vector's size, so an entry count that runs ahead of the
  // storage reads nothing beyond it.
  const auto n = std::min<std::int32_t>(c.entryCount, static_cast<std::int32_t>(c.entries.size()));
  for (std::int32_t i = 0; i < n; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    // Lines carry the entry's own index, so the numbers may have holes where null or superseded
    // entries were passed over.
    if (e && !e->newer) lines.push_back(EntryLine(*e));
  }
  return lines;
}

// The order of the lines is fixed, and events are numbered from the list head, so two dumps can be
// compared line by line.
std::vector<std::string> STAT_DumpContext(const StatContext& c) {
  std::vector<std::string> lines;
  lines.push_back("state " + std::to_string(c.state) + " record " + std::to_string(c.overflowRecord) + " processed " +
                  std::to_string(c.processedCount) + " total " + std::to_string(c.rangeTotals[0]));
  for (std::string& line : STAT_DumpEntries(c)) lines.push_back(std::move(line));
  std::int32_t n = 0;
  for (const StatEvent* e = c.eventHead; e; e = e->next, ++n) {
    char flags[8];
    std::snprintf(flags, sizeof flags, "%02X", e->eventFlags);
    lines.push_back("event " + std::to_string(n) + " time " + Time(e->time) + " position " + Position(e->position) +
                    " flags " + flags + " entry " + std::to_string(e->entry));
  }
  const auto slots = std::min<std::int32_t>(c.timeSlotCount, static_cast<std::int32_t>(c.timeSlots.size()));
  for (std::int32_t i = 0; i < slots; ++i) {
    const StatTimeSlot& s = c.timeSlots[static_cast<std::size_t>(i)];
    std::string line = "slot " + std::to_string(i) + " time " + std::to_string(s.time) + " entries " +
                       std::to_string(s.entryCount) + " totals";
    // The line states entryCount as stored, but prints no more totals than the slot's array holds;
    // a negative count prints none.
    const int shown = std::clamp(s.entryCount, 0, kStatSlotEntries);
    for (int k = 0; k < shown; ++k) line += " " + std::to_string(s.totals[k]);
    lines.push_back(std::move(line));
  }
  return lines;
}
