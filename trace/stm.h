// STM: the set-up of the target's system trace module (an STM, or its
// simpler SDTI predecessor) whose output the system-trace analyzer records.
// The group keeps what the analyzer's decoder needs (port size and mode,
// sync time, idle count, time stamps, master masks, pattern), programs the
// few module registers the host writes itself and shows a state window.
//
// The module registers are 32-bit words at the STM base (else the SDTI
// base) of the system configuration; without a base, or while the system is
// not up, no register is touched.  The OCP set-up uses the same accesses.
#pragma once

#include <cstdint>

#include "core/host/address.h"

struct CommandEntry;
struct TraceObject;

struct StmSettings {
  bool on = false;
  std::uint8_t portSize = 4;   // low nibble the width; 0x10 the "E" variant
  std::uint8_t portMode = 1;   // 0 Continuous, 1 Gated, 3 AutoIdle
  std::uint8_t portRate = 0;   // 0 HalfRate, 1 FullRate
  std::uint8_t divider = 1;    // 1 .. 10
  std::int64_t syncTime = 12800000;  // trace time units (1 ms)
  std::int64_t idleCount = 12;
  std::int64_t idleBitCount = 40;  // zero bits in a row at which the STP decoder synchronises
  bool timestamps = false;
  std::uint32_t swMasters = 0xFFFF;
  std::uint32_t hwMasters = 0xFFFF;
  std::int64_t pattern = -1;   // -1 none
  bool ocpAutoIdle = false;
  std::uint32_t revision = 0;  // >> 4 major, low nibble minor; 0 none
  std::uint32_t uartRate = 0;  // kept by the reset
  std::int64_t presenceKey = -1;
};
StmSettings& STM_Settings();
// The number of zero bits in a row after which the STP decoder of the
// system-trace views synchronises (40 after each reset).
std::int64_t& STM_IdleBitCount();

// What the system-trace analyzer shares with the set-up: its trace object
// (null while it has none), its decoder type, whether it is configured, the
// port width handed to its decoder and the operations the analyzer installs.
struct StmAnalyzer {
  TraceObject* object = nullptr;
  std::int32_t decoderType = 0;
  bool configured = false;
  int portWidth = 4;
  void (*setPortWidth)(int width) = nullptr;   // the decoder takes a new width
  void (*refreshConfig)() = nullptr;           // recompute the port configuration
  void (*sendControl)(int selector, std::uint32_t value) = nullptr;
};
StmAnalyzer& STM_AnalyzerState();
inline constexpr int kStmControlUartRate = 0;
inline constexpr int kStmControlUartBreak = 1;

// Defaults and presence update: the STM's step in the reset of all components.
void STM_Reset();
// Recomputes the presence key (decoder type + STM base + SDTI base); when it
// changed the settings are applied again.  Locks the top-level STM row when
// there is no base and the analyzer is not configured.
void STM_UpdatePresence();
// After every command that changes a setting.
void STM_SettingsChanged();

// One 32-bit access at base + offset (read code 65, write code 66) in target
// byte order; a failed status raises the message layer's error.  Without a
// base or while the system is not up nothing is accessed: the read answers
// false.
bool STM_ReadRegister(std::uint32_t offset, std::uint32_t* value);
void STM_WriteRegister(std::uint32_t offset, std::uint32_t value);
// The same at any module base (access word 0: no module).
bool TRACE_ModuleRegisterRead(const AddressValue& base, std::uint32_t offset, std::uint32_t* value);
bool TRACE_ModuleRegisterWrite(const AddressValue& base, std::uint32_t offset, std::uint32_t value);
// Whether module registers can be accessed now (system up).
bool TRACE_ModuleRegistersReachable();

extern CommandEntry STM_CommandTable[];
int STM_CmdGroup(std::uintptr_t table);
// The root row and the base hook; once at start-up.
void STM_Register();
