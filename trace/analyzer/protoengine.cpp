// The protocol-analysis engine.
#include "trace/analyzer/protoengine.h"

#include <cstdarg>

#include "trace/core/traceobj.h"

std::int32_t PROTO_Load(ProtoChannelParserFn, ProtoSampleFn, std::int32_t) { return -1; }
void PROTO_ResetState(ProtoAnalysisState&) {}
int PROTO_Unload(ProtoAnalysisState&) { return 0; }
void* PROTO_AllocBlock(ProtoAnalysisState*, std::uint32_t) { return nullptr; }
void PROTO_FreeBlock(ProtoAnalysisState*, void*) {}
std::int32_t PROTO_GetArgument(ProtoAnalysisState*, void*, const char*, std::uint32_t) { return 0; }
std::int32_t PROTO_CheckBreak(ProtoAnalysisState*) { return 0; }
void PROTO_PrintText(ProtoAnalysisState*, const char*) {}
void PROTO_PrintFormatted(ProtoAnalysisState*, const char*, ...) {}
void PROTO_OutputControl(ProtoAnalysisState*, std::int32_t) {}
int PROTO_AllocBuffers(ProtoAnalysisState&, TraceObject*, std::uint32_t, std::int64_t, std::int32_t, std::int32_t) {
  return -1;
}
int PROTO_CheckGuards(ProtoAnalysisState&, int) { return 0; }
std::int32_t PROTO_FindIndexEntry(const ProtoAnalysisState&, std::int32_t, int, bool) { return -1; }
std::int32_t PROTO_FindEventByTime(const ProtoAnalysisState&, std::int64_t, std::int64_t*, std::int32_t*) {
  return 0;
}
std::uint32_t PROTO_GetChartValues(ProtoAnalysisState&, std::int32_t, std::int64_t*, std::uint64_t*) { return 0; }
const char* PROTO_GetListText(ProtoAnalysisState&, std::int32_t, std::int64_t*) { return nullptr; }
void PROTO_StepStage(ProtoAnalysisState&, bool) {}
int PROTO_NextEvent(ProtoAnalysisState&, std::int32_t&, std::int32_t&, int, int*, std::int32_t*, std::int64_t*) {
  return 0;
}
int PROTO_PrevEvent(ProtoAnalysisState&, std::int32_t&, std::int32_t&, int, int*, std::int32_t*, std::int64_t*) {
  return 0;
}
int PROTO_DrawEventToBuffer(ProtoAnalysisState&, std::int32_t, int) { return 0; }
const char* PROTO_BufferLine(int) { return ""; }
int PROTO_BufferLines() { return 0; }
void PROTO_DrawEvent(ProtoAnalysisState&, std::int32_t, int, int, int) {}
int PROTO_Search(ProtoAnalysisState&, std::int32_t&, std::int32_t, bool) { return 0; }
int PROTO_Export(ProtoAnalysisState&, std::int32_t, std::int32_t, const char*) { return 0; }
const void* PROTO_FindRecordEvent(const ProtoAnalysisState&, std::int32_t, int, std::int32_t&) { return nullptr; }
void PROTO_OrEventFields(const ProtoAnalysisState&, int, std::uint32_t*, std::uint8_t*, std::uint8_t*) {}
const void* PROTO_Event(const ProtoAnalysisState&, int, std::int32_t) { return nullptr; }
int PROTO_DisplayedStage() { return 0; }
