// What the parts of the probe back-end share beyond trace/probe/probe.h:
// the recording's state (upload buffers, time array, read-out cursor),
// the trace objects and the helpers of the messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/probe/probe.h"

// One record of the sample memory as uploaded, index 0 the newest.
struct ProbeUploadEntry {
  std::uint8_t sample[8];
  std::uint8_t delta[3];  // ticks since the previous (older) record, less one
  std::uint8_t flags;     // bit 0 continuation, bit 1 kind, bit 5 oldest sub-sample, bit 7 after the trigger
};
static_assert(sizeof(ProbeUploadEntry) == 12);
inline constexpr int kProbeUploadBlock = 1024;  // records of one upload (8 x 128)
inline constexpr int kProbeLoadedUnit = 128;    // records per block-loaded byte

struct ProbeRecording {
  TraceSource source;
  TraceObject fileObject;
  TraceObject loadObject;
  TraceObject* current = nullptr;
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t ref = TRACE_UNSET;
  std::int32_t tracking = TRACE_UNSET;
  std::int64_t cachedTimes[2] = {kTraceTimeUnset, kTraceTimeUnset};
  // Upload state.
  std::vector<ProbeUploadEntry> entries;
  std::vector<std::uint8_t> loaded;   // one byte per 128 records
  std::vector<std::int64_t> times;
  std::int32_t cursor = -1;           // next record to time-stamp, -1 complete
  std::int64_t runningTime = 0;
  std::int32_t count = 0;             // records of the read-out
  std::int32_t triggerIndex = -1;
  bool triggerSeen = false;
  std::int32_t writePointer = 0;
  std::int32_t rawCount = 0;
  std::int32_t stackStart = 0;
  std::uint32_t laneWord = 0;
  std::uint64_t initialLevels = 0;
  bool newData = false;
  // Activity.
  std::uint64_t activityMask = 0;
  std::uint8_t activityFlags = 0;
  std::array<std::array<char, 10>, 8> activityRows{};
  std::uint64_t lastActivityTick = 0;
  std::uint64_t nextPoll = 0;
  bool selfTestDue = false;
  // Load-at-detect of the PLD image; cleared by P.LOADPLD.
  bool loadPldAtDetect = true;
  bool serialRead = false;
  std::string serial;
  std::string imageVersion;
  ProbeStatus status;
  // The map of each file object (lanes from their files).
  ProbeChannelMap fileMap{};
  ProbeChannelMap loadMap{};
};
ProbeRecording& PROBE_Recording();

// The trace set-up changed: the trace displays redraw.
void PROBE_MarkSetupChanged();
// Byte 1 of the configuration block: the pods whose level is below 32
// (0 while no POD settings are kept).
std::uint8_t PROBE_PodLevelBits();
// Uploads the 1024-record block that holds the entry index.
void PROBE_UploadBlock(std::int32_t index);
// Fills the sample part of a trace record from an entry and applies the
// sub-sample merge (k the sub-sample, last the last sub-sample index).
void PROBE_MergeSubSample(TraceRecord* out, int k, bool pack200, bool pack400, bool soc, std::uint32_t mergeMask);
// The link can take packed uploads.
bool PROBE_PackedUploads();
// Loads the PLD image of the system file "fcc.kvn" into the module; false
// (with a warning) when the file cannot be read or unpacked.
bool PROBE_LoadImageFile();
// The state callback of the FILE and LOAD objects.
int PROBE_FileState(TraceObject* object, const void* argument);
// The writer of the set-up that the probe's trace files embed (the STOre
// writer of the command group).
void PROBE_SetStoreWriter(int (*writer)(std::uintptr_t));
