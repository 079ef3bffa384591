// Placeholder bodies until the host side of the routines is built.
#include "rtos/extsvc.h"

std::uint32_t EXT_TraceQuery(std::uint32_t) { return 0; }
void EXT_TraceAdvance() {}
void EXT_TraceStateField(ExtSimContext&) {}
void EXT_SetTraceCursor(std::int32_t, TaskRecordReader) {}
bool TASK_ExtInSnapshot(std::uint32_t) { return false; }
int TASK_ExtTaskName(std::string& out, std::uint32_t) {
  out.clear();
  return 0;
}
void EXT_ClearCalls() {}
