// The state of the step recorder shared by its recorder (trace/art.cpp) and
// its commands, files and windows (trace/methods/art*.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trace/art.h"
#include "trace/core/traceobj.h"

struct ArtMethod {
  std::vector<ArtEntry> ring = std::vector<ArtEntry>(kArtDefaultCapacity);
  std::size_t top = 0;      // the slot the next entry takes
  bool wrapped = false;
  std::size_t mark = 0;     // top at the last refresh
  bool stack = false;       // STACK: recording stops when the ring is full
  std::uint8_t pending[16] = {};
  std::uint32_t pendingLength = 0;
  bool dirty = true;
  std::uint32_t nextDiscontinuity = 1;
  std::uint8_t state = kArtOff;
  bool loaded = false;
  bool autoArm = true;
  bool autoInit = false;
  bool selfArm = false;
  bool viaTrace = false;    // the group was reached through "Trace"
  // Undo: steps back from the newest (0 = the current registers) and the
  // set saved at the first undo.
  std::size_t undoPosition = 0;
  std::array<std::uint32_t, kArtRegisterWords> savedCurrent{};
  // Record numbers and objects.
  std::int32_t first = 0, last = -1, ref = TRACE_UNSET;
  std::int32_t wanted = TRACE_UNSET, seek = 0;
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  // The cells the trace slots point at while ART is the method.
  TraceObject* busCell = nullptr;
  TraceObject* fileCell = nullptr;
};

ArtMethod& ART_Method();
// Numbers the entries when they changed (the source's refresh).
int ART_Refresh();
// Drops every entry (ring kept).
void ART_ClearEntries();
// Arms (nothing with capacity 0); the loaded file is unloaded first.
void ART_Arm();
// Closes a loaded file; the method is selected again so the ring is current.
void ART_Unload();
// Makes the source and its FILE and LOAD objects.
void ART_MakeObjects();
// Registers the trace-method hooks (ART_RegisterMethod also adds the
// command group and the STOre writer).
void ART_RegisterHooks();
// The ring slot of a record number of the source, or -1.
long ART_SlotOfRecord(std::int32_t record);
