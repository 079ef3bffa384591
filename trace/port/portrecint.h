// What the parts of the port analyzer's recording share: the recording's
// state, its memory cache, its trace objects with their cells and the
// loaded files.
#pragma once

#include <array>
#include <cstdint>

#include "trace/core/traceobj.h"
#include "trace/port/portformat.h"
#include "trace/port/portmemory.h"
#include "trace/port/portrec.h"

using PortMap = PortChannelMap;

struct PortRecording {
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  // The cells of the trace slots.
  TraceObject* current = nullptr;
  TraceObject* busCell = nullptr;
  TraceObject* fileCell = nullptr;
  // The live object's cells.
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET;
  std::int32_t seek = 0;
  std::int32_t count = 0;  // memory records of the recording
  std::int32_t triggerPosition = -1;
  bool resetDone = false;
  bool recordsChanged = false;
  PortStatus status;
  PortMemory memory;
  // The active map (live object and the main analyzer in SLAVE state) and
  // the maps of the FILE and LOAD objects.
  PortMap activeMap{};
  bool activeMapValid = false;
  PortMap fileMap{};
  PortMap loadMap{};
  PortFileContent fileContent;
  PortFileContent loadContent;
  std::array<PortActivityRow, kPortActivityRows> activityRows{};
  std::uint32_t lastActivityStep = 0;
};

PortRecording& PORT_Recording();
PortMemory& PORT_Memory();
// Points the trace slots at the port analyzer's objects.
void PORT_SelectObjects();
// The state callback of the FILE and LOAD objects.
int PORT_FileState(TraceObject* object, const void* argument);
