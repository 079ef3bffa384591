// The state of the target-side logger shared by the method (trace/methods/
// logger.cpp) and its commands, files and window (trace/methods/loggercmd.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/logger.h"

struct LoggerMethod {
  AddressValue address{0, 0};  // the control block; access word 0: not set
  std::uint32_t size = 0;      // ring size in records used by the host
  bool autoArm = true;
  bool autoInit = false;
  int selfArm = 0;             // 0 off, 1 on, 2 held by a trace display
  bool stack = false;
  bool create = false;         // the host lays out the ring after the block
  bool eAccess = false;        // run-time access while the target runs
  int timestamp = 0;           // 0 OFF, 1 UP, 2 DOWN
  std::uint64_t rate = 0;      // ticks per second
  std::uint64_t tickPeriod = 0;
  bool timestampsOn = false;
  AddressValue ring{0, 0};
  // From the last status read.
  std::uint32_t writeIndex = 0;
  std::uint32_t count = 0;
  std::int64_t trigger = -1;
  bool blockValid = true;      // the control block described the host's ring
  std::uint8_t state = kLoggerDisable;
  bool loaded = false;
  bool recordsChanged = true;
  bool lastWriteOk = false;
  bool fetchFailed = false;
  bool viaTrace = false;       // the group was reached through "Trace"
  // Host buffer: slot k holds the record k places before the newest; one
  // fetched flag per block of 128 slots.
  std::vector<std::uint8_t> slots;
  std::vector<std::uint8_t> fetched;
  std::int32_t first = 0, last = -1, ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET, seek = 0;
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  // The cells the trace slots point at while LOGGER is the method.
  TraceObject* busCell = nullptr;
  TraceObject* fileCell = nullptr;
  TraceObject* currentCell = nullptr;
};

LoggerMethod& LOGGER_Method();
// Code 0 off, 1 arm, 4 disable, -1 apply the settings, -2 init.
void LOGGER_SetState(int code);
// The state byte after reading the control block, -1 when unreadable (or
// when the block does not describe the host's ring); quiet: no messages.
int LOGGER_ReadStatus(bool quiet);
int LOGGER_ReadControlBlock(LoggerControlBlock& block);
bool LOGGER_WriteWord(int word, std::uint32_t value);
void LOGGER_ResizeBuffer(std::uint32_t size);
void LOGGER_Rearm();
void LOGGER_CloseFile();
void LOGGER_Select();
void LOGGER_MakeObjects();
// Adds the root group row and the STOre writer.
void LOGGER_RegisterCommands();
// The current LOGGER object: the LOAD object while a file is loaded.
TraceObject* LOGGER_CurrentObject();
