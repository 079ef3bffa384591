// The debugger device "B::": its hooks (initialisation, exit, the kind hook
// of the VERSION windows, the state line and its PC field, the hooks around
// every redraw pass), the reset of all debugger components (RESet,
// SELFTEST), and the notifications of the components when the target starts
// and stops.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandEntry;
struct IntercomPeer;
struct ScriptFunctionEntry;

// The debugger's root rows of run control (Register, CORE, RESet, SELFTEST,
// TASK and the ignored commands), nested into its root table.
extern CommandEntry EMU_RunControlRows[];

// The debugger's script-function table, which belongs to the views above
// run control: they give it at start-up (null: none yet).
void EMU_SetDebuggerFunctions(const ScriptFunctionEntry* table);

// ---- Device hooks -------------------------------------------------------------------------------
// Registers the debugger device's root table and hooks with the core;
// called once at start-up, before the layers above add their parts
// (TRACE_RegisterDevice, VIEWS_RegisterDevice, TOOLS_RegisterDevice,
// FLASH_RegisterDevice) and before the devices start.
void EMU_RegisterDevice();
void EMU_DeviceInit();
void EMU_DeviceExit(int code);
// 1 at initialisation, 2 SELFTEST, 4 RESet.
void EMU_ResetAllComponents(int mode);
int EMU_CmdReset(std::uintptr_t value);
int EMU_CmdCoreDump(std::uintptr_t value);
int EMU_HardwareListHook(int kind);
void EMU_PreRedrawHook();
void EMU_IdleHook(int afterRedraw);
void EMU_InterInstanceHandler(const std::uint8_t* message, std::size_t length, const IntercomPeer& sender);
int EMU_CpuFamilyCode();

// ---- Registers ---------------------------------------------------------------------------------------
// Reloads the current core's registers (without forcing).
void EMU_ReadRegisters();
// 1 when the register cache holds the current registers; else reports the
// status of the last register read and returns it.
int EMU_CheckRegistersValid();

// ---- State line ----------------------------------------------------------------------------------------
using EmuFieldCallback = int (*)(int kind);
struct EmuStateField {
  int width = 0;
  int attribute = 0;  // 0 normal, 1 warning, 2-5 further highlight colours
  EmuFieldCallback callback = nullptr;
  std::string text;
};
// The fields of the status bar; returns their number.
int EMU_StateLineFields(std::vector<EmuStateField>& fields);
// The text of the state field (width 24, blank-padded) and its attribute.
std::string EMU_StateText(int* attribute);
// Writes the PC field through the output vector.
void EMU_StateLinePcField();
int EMU_DebugModePopup(int kind);

// The debugger's run-state words.
struct EmuDeviceState {
  std::uint32_t runPending = 0;          // EMU_RunPending
  int goingIndicator = 0;                // 0 none, 1 "going", 2 "stepping"
  bool resumePending = false;
  bool spotted = false;
  bool commandStarted = false;
  std::uint32_t runningRefresh = 0;      // ms of the last running refresh, 0 none
  bool runningRefreshSet = false;
  int idleCount = 0;
  std::uint32_t pollDeadline = 0;
  bool ranSinceUp = false;               // the target ran since the system came up
  std::uint32_t debugMode = 1;           // DebugMode: 0 ASM, 1 MIX, 2 HLL, 0x4 FAST
  std::uint32_t traceControl = 0;        // the trace-control word
  std::uint32_t traceControlSent = 0;
  bool traceControlKnown = false;
  bool traceHoldOff = false;
  std::uint8_t onchipTraceConfig = 0;    // the processor's on-chip trace configuration byte
  bool initialised = false;
};
EmuDeviceState& EMU_DeviceState();
// The system came up: "system ready" until the next run.
void EMU_NoteSystemUp();
// A loaded program's entry registers were written: the program starts
// afresh, without the stop of the one before ("system ready" until the next
// run, as after the system came up).
void EMU_NoteProgramEntry();

// ---- Run-state notifications ----------------------------------------------------------------------------
int EMU_NotifyTraceMethods(int arg);
void EMU_NotifyRunStateChange(std::uint32_t startWord);
int EMU_TraceControlOff();
int EMU_TraceControlOn();
// Sets bits 0x18 of the trace-control word and sends it in any case.
int EMU_TraceControlInit();
void EMU_StopAnalyzers();
void EMU_ArmAnalyzers(std::uint32_t startWord);
void EMU_PrepareSoftwareRun();
