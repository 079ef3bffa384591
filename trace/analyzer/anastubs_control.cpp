// Temporary empty bodies of the functions that the analyzer control calls in
// the detection, the Glandover record access and the stored records, until
// those parts are merged.
#include "trace/analyzer/anacontrol.h"

int ANA_SetControlBit(int, int) { return 1; }
void ANA_AdapterOn() {}
void ANA_AdapterOff() {}
void ANA_SetWritePointer(std::uint32_t) {}
void ANA_SetWriteAndStopPointer(std::uint32_t) {}
std::intptr_t ANA_EnableTimeOrigin(std::intptr_t value) { return value; }
int ANA_ConfigureAdapter(int, int) { return 1; }
int ANA_StartAnalyzer() { return 1; }
int ANA_ReadCounter(int) { return 1; }
int ANA_ReadBufferPointers(std::int32_t*, std::int32_t*) { return 1; }
void COUNT_ReadHardware() {}
void ANA_ClearSampleFlags() {}
void ANA_ComputeTimeBase() {}
int ANA_RiscReadSingle(TraceObject*, std::int32_t, TraceRecord*, std::uint32_t) { return 0; }
int ANA_RiscReadPair(TraceObject*, std::int32_t, TraceRecord*, std::uint32_t) { return 0; }
int ANA_SendConfiguration(int) { return 1; }
void ANA_ClearQornFlags() {}
void ANA_MinimalDecoder(TraceObject*, std::int32_t, TraceRecord*) {}
void ANA_DefaultRecordDecoder(TraceObject*, std::int32_t, TraceRecord*) {}
