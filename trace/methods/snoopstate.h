// The state of the SNOOP method shared by its sampler (snoop.cpp) and its
// commands, files and windows (snoopgroup.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/methods/snoop.h"

struct SnoopSelectionEntry {
  AddressValue address{};      // as typed
  AddressValue hwAddress{};    // resolved for hardware access
  std::uint32_t hwExtra[2] = {};
  std::uint8_t width = 1;      // 1 to 8 bytes
  std::uint8_t previous[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint8_t triggerValue[8] = {};
  std::uint8_t triggerMask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint8_t triggerEnabled = 0;
  std::uint64_t pendingTime = 0;  // CHANGES: time of the last unchanged sample not stored
};

struct SnoopSample {
  std::uint64_t time = 0;
  std::uint8_t data[8] = {};
  std::uint32_t extra = 0;  // PC+MMU: the access word of the sampled PC
  std::uint8_t entry = 0;
};

struct SnoopMethod {
  // Settings.
  bool autoArm = true;
  bool autoInit = false;
  std::uint8_t selfArm = 0;  // 0 off, 1 re-arm pending, 2 held by a display
  std::uint32_t size = 0;
  std::uint32_t rate = 1;
  bool stack = false;
  std::uint8_t sourceMode = kSnoopMemory;
  bool addressTrace = false;
  bool changes = false;
  bool slave = true;
  bool stopAndGo = false;
  std::vector<SnoopSelectionEntry> selection;
  std::string selectionText;
  std::string tvalueText;
  std::uint8_t tout = 0;  // 0 Trace, 1 Program, 2 PULSE, 3 BUSA
  std::uint32_t tdelay = 0;
  bool pcDisplay = false;
  // Derived from RATE.
  std::uint64_t periodUnits = 12800000000ull;
  std::uint32_t periodMs = 1000;
  std::uint32_t periodUs = 1000000;
  // Ring and sampler.
  std::vector<SnoopSample> ring;
  std::vector<std::uint8_t> fetched;  // one flag per 128 samples (hardware sampling)
  std::uint32_t write = 0;
  bool wrapped = false;
  std::int64_t triggerPosition = -1;
  std::uint32_t delayCounter = 0;
  std::uint8_t runStatus = kSnoopRunStopped;
  int timingMode = 0;
  std::uint64_t next = 0;  // µs
  std::uint64_t last = 0;
  bool slowShown = false;  // the rate could not be kept: said once per arming
  std::uint64_t largest = 0;
  std::uint64_t largestUnits = 0;  // the largest interval in time units (status)
  std::uint8_t state = kSnoopOff;
  bool recordsChanged = true;
  std::uint8_t samplingMode = 0;  // bit 0 stop and go; 2 non-stop; 3 forced stop and go
  std::size_t sendCount = 0;      // the selection count as configured
  bool hardware = false;
  bool refreshWindows = false;
  // Run statistics.
  bool statsStarted = false;
  std::int64_t previousRunTime = 0;
  std::uint64_t previousUs = 0;
  std::uint64_t totalD = 0;
  std::uint64_t totalUs = 0;
  // Objects.
  std::int32_t first = 0, lastRecord = -1, ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET, seek = 0;
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  TraceObject* busCell = nullptr;
  TraceObject* fileCell = nullptr;
  bool viaTrace = false;
};

SnoopMethod& SNOOP_Method();
// Makes the source and its FILE and LOAD objects.
void SNOOP_MakeObjects();
// Points the trace slots at the SNOOP objects.
void SNOOP_SelectObjects();
// Registers the method's hooks with the trace core.
void SNOOP_RegisterHooks();
// The run percentage in stop-and-go modes (0 to 100000).
std::uint32_t SNOOP_RunPercent();
// The number of samples held.
std::uint32_t SNOOP_Used();
