#include "views/dataseq.h"

// Minimal for now: no sequences and no user hooks exist yet.
EmuMessage* DATA_UserRead(const AddressValue*, std::uint32_t, int, std::uint8_t*) { return nullptr; }
EmuMessage* DATA_UserWrite(const AddressValue*, std::uint32_t, int, const std::uint8_t*) {
  return nullptr;
}
void DATA_TrackWrittenSequenceData(const AddressValue*, std::uint32_t, const std::uint8_t*) {}
void DATA_RunTimerSequence() {}
int DATA_RunSoftPrologue() { return 0; }
int DATA_RunSoftEpilogue() { return 0; }
