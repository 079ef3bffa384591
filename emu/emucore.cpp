#include "emu/emucore.h"

#include "core/host/state.h"
#include "emu/emumem.h"
#include "window/dlg.h"

namespace {
EmuCoreState g_core;
EmuTargetStatus g_targetStatus;
void CoreReset() {
  g_core = EmuCoreState{};
  g_targetStatus = EmuTargetStatus{};
}
KvnResetRegistration g_coreReset(CoreReset);

// The instruction-set core reads the byte order, the register image and the
// code bytes of this target through its hooks.
int CodeRead(const AddressValue& address, std::uint8_t* destination, std::uint32_t count) {
  return EMU_ReadMemoryForDisplay(address, destination, count);
}
struct IsaRegistration {
  IsaRegistration() {
    CpuTargetHooks hooks;
    hooks.littleEndian = &g_core.targetLittleEndian;
    hooks.registerImage = &EMU_RegisterImage;
    hooks.readCode = &CodeRead;
    CPU_SetTargetHooks(hooks);
  }
};
IsaRegistration g_isaRegistration;
}  // namespace

EmuCoreState& EMU_CoreState() { return g_core; }

int EMU_IsLittleEndian() { return static_cast<std::int8_t>(g_core.targetLittleEndian); }

int EMU_RegisterWidth() { return g_core.registerWidth; }

EmuRegisterImage& EMU_RegisterImage() { return g_core.registerImage; }

EmuTargetStatus& EMU_TargetStatus() { return g_targetStatus; }

void EMU_SetTrackProgramAddress(const AddressValue* address) {
  g_core.trackProgram.address = *address;
  g_core.trackProgram.valid = 1;
}

void EMU_SetTrackDataAddress(const AddressValue* address) {
  g_core.trackData.address = *address;
  g_core.trackData.valid = 1;
}

void EMU_ClearStopReason() { g_core.stopReason = StopReason{}; }

void EMU_MarkRunning() {
  if (g_core.softwareRunState == 0) g_core.softwareRunState = 1;
  g_core.updateFlags |= kUpdRunning1 | kUpdRunning2;
}

void EMU_MarkStateChanged() {
  g_core.updateFlags |= kUpdMemory | kUpdRan | kUpdRegisters;
  g_core.disListRefresh = 16;
  DLG_NoteStateChange();
}

void EMU_MarkAllChanged() {
  g_core.updateFlags = 0xFFFFFFFFu;
  g_core.disListRefresh = 16;
  g_core.stateLineCacheValid = false;
  DLG_NoteStateChange();
}

void EMU_InvalidateStateLineCache() { g_core.stateLineCacheValid = false; }

void EMU_CoreIdleStep() {
  g_core.updateFlags = g_core.pendingUpdateFlags;
  g_core.pendingUpdateFlags = 1;
  if (g_core.trackProgram.valid > 0) --g_core.trackProgram.valid;
  if (g_core.trackData.valid > 0) --g_core.trackData.valid;
}

std::uint32_t EMU_UpdateFlags() { return g_core.updateFlags; }
void EMU_SetPendingUpdateFlags(std::uint32_t bits) { g_core.pendingUpdateFlags |= bits; }

void EMU_NoOp(AddressValue*) {}
void EMU_AddressRangeHook(AddressValue*, AddressValue*) {}
void EMU_NoOpResultHook() {}
