// Helpers of the column and channel tests: records in display slots, items
// built by hand, the text a display operation prints, and conditions parsed
// from a command text.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/support/kvn_test.h"
#include "trace/items/channels.h"
#include "trace/items/columns.h"
#include "window/winout.h"

// Three record slots in a row: the record under test is the middle one, so
// that the slots before and after it exist.
struct RecordRow {
  std::vector<TraceRecordSlot> slots = std::vector<TraceRecordSlot>(3);
  RecordRow() {
    for (TraceRecordSlot& slot : slots) {
      std::memset(static_cast<void*>(&slot), 0, sizeof slot);
      slot.record.timestamp = kTraceTimeUnset;
      slot.record.extraWord = -1;
    }
  }
  TraceRecord& previous() { return slots[0].record; }
  TraceRecord& record() { return slots[1].record; }
  TraceRecord& next() { return slots[2].record; }
};

inline ListItem MakeItem(const char* name, int width) {
  ListItem item;
  std::strncpy(item.name, name, sizeof item.name - 1);
  item.width = width;
  return item;
}

inline ListItem MakeChannel(const char* name, std::intptr_t channel, bool activeLow = false) {
  ListItem item = MakeItem(name, 4);
  item.flags = 0x20000;
  item.byteIndex = kItemByChannel;
  item.channel = channel;
  item.activeLow = activeLow ? 1 : 0;
  return item;
}

// The text a display operation prints for the record (null: none).
inline std::string Shown(ItemDisplayFn display, const TraceRecord* record, const ListItem& item,
                         TraceObject* object = nullptr, std::int64_t time = 0) {
  char buffer[128] = {};
  WIN_OutputToBuffer(buffer, static_cast<int>(sizeof buffer) - 1);
  display(record, item, object, 0, time);
  const int length = WIN_Cursor().column;
  return std::string(buffer, static_cast<std::size_t>(length < 0 ? 0 : length));
}

// Parses a condition for the item from the text as a running command does;
// the message key of an error, empty when the parse went through.
struct ParseRun {
  ItemParseFn parse;
  ListItem* slot;
  const ListItem* item;
};

inline std::string ParseCondition(ItemParseFn parse, const char* text, ListItem& slot, const ListItem& item) {
  ParseRun run{parse, &slot, &item};
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  CBF_SetParseText(text);
  const int ok = CBF_TryCall(
      [](void* argument) {
        auto* r = static_cast<ParseRun*>(argument);
        r->parse(*r->slot, *r->item);
      },
      &run);
  CBF_SetExecutionMode(mode);
  return ok ? std::string() : std::string(WIN_MessageHelpKey());
}
