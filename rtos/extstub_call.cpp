// Placeholder bodies until the host side of the routines is built.
#include "rtos/extsvc.h"

// Service 2049 puts this result back into r3, so an extension's query is answered with 0.
std::uint32_t EXT_TraceQuery(std::uint32_t) { return 0; }
void EXT_TraceAdvance() {}
void EXT_TraceStateField(ExtSimContext&) {}
void EXT_SetTraceCursor(std::int32_t, TaskRecordReader) {}
// With false, service 2818 gives the extension 0 in r3.
bool TASK_ExtInSnapshot(std::uint32_t) { return false; }
// Service 1089 ignores the returned length and prints the string itself, so the cleared name shows
// there as a field of blanks.
int TASK_ExtTaskName(std::string& out, std::uint32_t) {
  out.clear();
  return 0;
}
void EXT_ClearCalls() {}
std::uint32_t TASK_ExtAnalyzerListInfo(ExtMemoryRecord&) { return 0; }
std::uint32_t TASK_ExtAnalyzerListRecord(std::int32_t, TaskRecordReader, ExtMemoryRecord&, std::uint32_t&) { return 0; }
std::uint32_t TASK_ExtAnalyzerListEntry(std::int32_t, TaskRecordReader, ExtMemoryRecord&, std::uint32_t,
                                        std::uint32_t) {
  return 0;
}
bool TASK_ExtAnalyzerStatInfo(ExtMemoryRecord&, std::array<std::uint32_t, 4>&) { return false; }
int TASK_ExtAnalyzerStatRecord(std::int32_t, TaskRecordReader, ExtMemoryRecord&, std::uint32_t&) { return 0; }
std::uint32_t TASK_ExtTaskStateInfo(ExtMemoryRecord&) { return 0; }
int TASK_ExtTaskStateRecord(std::int32_t, TaskRecordReader, ExtMemoryRecord&, std::uint32_t&, std::uint32_t&) {
  return 0;
}
std::uint32_t TASK_ExtStackExInfo(ExtMemoryRecord&) { return 0; }
// The static object is created at the first call and lives until the program ends, so the returned
// reference stays valid.
const ExtAnalyzerRoutines& EXT_AnalyzerRoutines() {
  static ExtAnalyzerRoutines routines;
  return routines;
}
