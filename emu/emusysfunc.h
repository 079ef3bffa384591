// The debugger's script functions that report the processor, the system,
// the back-end and the attached hardware, decompose and translate addresses
// and return the selection, track and error addresses; and the help filter
// of the debugger device.
#pragma once

#include <cstdint>
#include <string>

// The build-variant identifiers of the back-end in use (CPUHELP, help filter).
const char* EMU_BuildVariantShort();
const char* EMU_BuildVariantLong();
// Builds the help filter of the debugger device from the facts above.
void EMU_SetHelpFilter();
const std::string& EMU_HelpFilter();
// The QORN identification (message 24) as hexadecimal digits.
std::string EMU_ReadQornId();

// ---- Handlers --------------------------------------------------------------------------------
void EMU_FnCpuFamily(void* result, const void* const* args);
void EMU_FnCpuHelp(void* result, const void* const* args);
void EMU_FnCpuDerivate(void* result, const void* const* args);
void EMU_FnEmptyText(void* result, const void* const* args);
void EMU_FnDebugMode(void* result, const void* const* args);
void EMU_FnBigEndian(void* result, const void* const* args);
void EMU_FnLittleEndian(void* result, const void* const* args);
void EMU_FnImaskAsm(void* result, const void* const* args);
void EMU_FnImaskHll(void* result, const void* const* args);
void EMU_FnIce(void* result, const void* const* args);
void EMU_FnDebugInterface(void* result, const void* const* args);
void EMU_FnVendrimast(void* result, const void* const* args);
void EMU_FnQorn(void* result, const void* const* args);
void EMU_FnZov(void* result, const void* const* args);
void EMU_FnMonitor(void* result, const void* const* args);
void EMU_FnSimulator(void* result, const void* const* args);
void EMU_FnDas(void* result, const void* const* args);
void EMU_FnGdb(void* result, const void* const* args);
void EMU_FnQnx(void* result, const void* const* args);
void EMU_FnGdi(void* result, const void* const* args);
void EMU_FnHost(void* result, const void* const* args);
void EMU_FnOmbrelquin(void* result, const void* const* args);
void EMU_FnFalse(void* result, const void* const* args);
void EMU_FnSharnvale(void* result, const void* const* args);
void EMU_FnHeadId(void* result, const void* const* args);
void EMU_FnCableId(void* result, const void* const* args);
void EMU_FnCableVersion(void* result, const void* const* args);
void EMU_FnQevVersion(void* result, const void* const* args);
void EMU_FnQornId(void* result, const void* const* args);
void EMU_FnTrackRecord(void* result, const void* const* args);
void EMU_FnTrackString(void* result, const void* const* args);
void EMU_FnAddressOffset(void* result, const void* const* args);
void EMU_FnAddressSpace(void* result, const void* const* args);
void EMU_FnAddressProgram(void* result, const void* const* args);
void EMU_FnAddressData(void* result, const void* const* args);
void EMU_FnMmuPhysical(void* result, const void* const* args);
void EMU_FnMmuLogical(void* result, const void* const* args);
void EMU_FnSelectionAddress(void* result, const void* const* args);
void EMU_FnTrackAddressProg(void* result, const void* const* args);
void EMU_FnTrackAddressData(void* result, const void* const* args);
void EMU_FnErrorAddress(void* result, const void* const* args);
// TRIGGER.OFFSET(): the address of the last comparator hit of the simulator.
void EMU_TriggerOffsetFunction(void* result, const void* const* args);

// Values that the hardware reports at start-up and that the trace windows
// publish (kept here until their owners exist).
struct EmuHardwareFacts {
  std::uint32_t cableId = 0;
  std::uint32_t cableVersion = 0;
  // The hardware list: the model code of the debug interface (-1 unknown),
  // the core mask it reports (-1 none), the detected debug cable's record
  // (empty name: none; then cableId and cableVersion name the cable), and
  // the analyzer's trace depth in KiB (0: no analyzer).
  int interfaceModel = -1;
  std::int64_t useMask = -1;
  std::string cableName;
  std::string cableSerial;
  int cableModule = 0;
  std::uint32_t analyzerDepthKiB = 0;
  std::uint32_t qevVersion = 3;
  std::uint32_t headId = 0;
  std::int64_t trackRecord = 0;
  std::string trackString;
};
EmuHardwareFacts& EMU_HardwareFacts();
