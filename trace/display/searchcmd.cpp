// The option flags of the search, compare and View commands, and the rows
// of the trace method groups that these commands hang on.
#include <cstdint>

#include "core/cbf.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/snoop.h"
#include "trace/tracecore.h"

namespace {

TraceSearchOptions g_options;

// Sets the row's handler and unlocks it.
void HangOn(CommandEntry* table, const char* name, CommandHandler handler) {
  if (CommandEntry* row = CBF_FindByName(table, name)) {
    row->handler = handler;
    row->flags &= ~kCmdLocked;
  }
}

}  // namespace

TraceSearchOptions& TRACE_SearchOptions() { return g_options; }

int TRACE_OptBack(std::uintptr_t) {
  g_options.back = true;
  return 1;
}

int TRACE_OptNoFind(std::uintptr_t) {
  g_options.noFind = true;
  return 1;
}

int TRACE_OptList(std::uintptr_t) {
  g_options.list = true;
  g_options.listOffset = CBF_ParseCursor();
  return 1;
}

int TRACE_OptViewTrack(std::uintptr_t) {
  g_options.viewTrack = true;
  return 1;
}

void TRACE_RegisterSearchCommands() {
  for (CommandEntry* table : {TRACE_GenericCommands, ANA_CommandTable}) {
    HangOn(table, "FIND", &TRACE_CmdFind);
    HangOn(table, "FINDALL", &TRACE_CmdFindAll);
    HangOn(table, "FINDCHANGE", &TRACE_CmdFindChange);
    HangOn(table, "COMPARE", &TRACE_CmdCompare);
    HangOn(table, "GOTO", &TRACE_CmdGoto);
    HangOn(table, "REF", &TRACE_CmdRef);
    HangOn(table, "VIEW", &TRACE_CmdView);
  }
  // Get shows the live input state of the method's hardware: the row's
  // value is its hardware code.
  if (CommandEntry* row = CBF_FindByName(ANA_CommandTable, "GET")) {
    row->value = 1;
    HangOn(ANA_CommandTable, "GET", &TRACE_CmdView);
  }
  if (CommandEntry* row = CBF_FindByName(SNOOP_CommandTable, "GET")) {
    row->value = 3;
    HangOn(SNOOP_CommandTable, "GET", &TRACE_CmdView);
  }
  HangOn(TRACE_StatisticTable, "FIRST", &TRACE_CmdStatBound);
  HangOn(TRACE_StatisticTable, "LAST", &TRACE_CmdStatBound);
  CBF_NoteTableChange();
}
