// The energy analysis: the energy that the target consumed up to a trace
// time, integrated from the analog channels (current or power) that the
// Jaxtel probe or the integrator record beside the program trace.
//
// The samples of every channel are computed once per record, lazily in
// blocks of 4096 records, and kept until the analog trace's data change;
// a query between two samples interpolates between them.  The trace list's
// energy columns, the statistics measured in energy and the charts ask
// ETA_GetAnalogValues.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"

// One sample of a channel at one record.  A record without value has time
// 0 and energy all ones; a record whose accumulated energy no longer fits
// 64 bits keeps its time and has energy all ones.
struct EtaSample {
  std::int64_t time = 0;
  std::int64_t energy = -1;  // accumulated value x time up to the record, / 12800
  std::int32_t value = -1;   // the channel's value at the record (low 32 bits)
};

inline constexpr int kEtaMaxChannels = 6;
// Records whose samples one computation step adds at most.
inline constexpr std::int32_t kEtaBlockRecords = 4096;

// The running state of one channel.
struct EtaChannel {
  ListItem item;                // the list-item descriptor with its value operation
  std::vector<EtaSample> samples;  // one per record of the source
  std::int64_t integral = 0;    // value x time summed so far
  bool overflow = false;        // the integral no longer fits 64 bits
  std::int64_t lastTime = 0;
  std::int32_t lastValue = 0;
  // The two samples around the last asked time (before.time > after.time:
  // none yet).
  EtaSample before{1, -1, 0};
  EtaSample after{0, -1, 0};
};

struct EtaState {
  TraceObject* source = nullptr;  // the analog trace (kind 11 probe or 5 integrator)
  int selectedCount = 0;          // channels chosen by ETA.SELect (0: all of the source)
  int channelCount = 0;           // channels in use
  EtaChannel channels[kEtaMaxChannels];
  std::int32_t samplesFilled = 0;     // records from the first on whose samples are computed
  std::int32_t allocatedRecords = 0;  // records the sample arrays hold
  std::int64_t cacheKey = -1;         // the source's data stamp of the samples; -1 invalid
};

// The analysis state (for the commands, the tests and the benchmark).
EtaState& ETA_State();

// The accumulated energy of the channels at a time, interpolated between
// the samples around it, and the sum of the channels' values at the sample
// before it (valueSum may be null); 0, or -1 when no energy is known there
// (no analog trace or channel, a time outside the samples, a result beyond
// 64 bits).
int ETA_GetAnalogValues(std::int64_t time, std::int64_t* energy, std::int64_t* valueSum);
// The sample of a channel at a record; 1, or 0 for a record outside the
// source's first and last record (or no analog trace).
int ETA_GetSample(int channel, std::int32_t record, EtaSample* out);

// ETA.SELect: the channels to analyse (descriptors copied; at most
// kEtaMaxChannels) and the analog trace they come from; the samples are
// computed again.
void ETA_SelectChannels(const ListItem* items, int count, TraceObject* source);
// ETA.RESet: no channel selected, the samples dropped.
void ETA_Reset();

// The analog traces: the object of the Jaxtel probe (kind 11) or of the
// integrator (kind 5) when that back-end is present, with its channel list
// operation (fills the destination with its analog channels, ends it with
// null, returns their number).  The back-ends register them (kind 5 the
// integrator, any other the probe); null object: that back-end is absent.
using EtaChannelListFn = int (*)(const ListItem** destination);
struct EtaAnalogSource {
  TraceObject* object = nullptr;
  EtaChannelListFn channels = nullptr;
};
void ETA_SetAnalogSource(TraceKind kind, const EtaAnalogSource& source);
const EtaAnalogSource& ETA_AnalogSource(TraceKind kind);
// Room the channel list operations may fill (the ending null included).
inline constexpr int kEtaChannelListRoom = 33;
