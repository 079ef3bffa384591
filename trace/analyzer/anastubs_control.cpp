// Temporary empty bodies of the functions that the analyzer control calls in
// the detection, until that part is merged.
#include "trace/analyzer/anacontrol.h"

int ANA_SetControlBit(int, int) { return 1; }
void ANA_AdapterOn() {}
void ANA_AdapterOff() {}
void ANA_SetWritePointer(std::uint32_t) {}
void ANA_SetWriteAndStopPointer(std::uint32_t) {}
std::intptr_t ANA_EnableTimeOrigin(std::intptr_t value) { return value; }
int ANA_ConfigureAdapter(int, int) { return 1; }
int ANA_StartAnalyzer() { return 1; }
