/* A protocol decoder for the tests, built against the public decoder
 * header alone.  It records what the host gives it.
 *
 * Arguments: optionally one keyword of "OK,FAIL,REFUSE,TWOROWS" (FAIL makes
 * the entry return -1, a set-up that fails; REFUSE makes it return 0;
 * TWOROWS gives every stage 2 event a second row), then
 * three channels: the first mandatory, the other two optional.
 *
 * Stage 1 (RecorderSample, 24 bytes): one event per sample, in sample
 * order, with the time and the first four values that readSample gave:
 * every value starts as 0xFF, so a value the reader did not write (an
 * unbound channel, the fourth value) stays 0xFF.  Stage 2 (RecorderEdge, 16 bytes): one
 * event per change of the level of value 0 between two samples.
 *
 * Display: stage 1 "s<sample> t=<time> <l0><l1><l2><l3>" (levels as
 * digits, "-" for 0xFF), stage 2 "edge <level> at s<sample>" (with TWOROWS
 * and a second row "from <level before> at s<sample>").  List text:
 * "L<level of value 0>" of a stage 1 event.  Chart (stage 1): values 0 and
 * 1 are the levels of values 0 and 1.  Search (stage 2): rising edges.
 * Export (stage 1): "<time>;<sample>;<l0><l1><l2><l3>" as one line.
 * The default stage is 2. */
#include <stdint.h>

#include "protoapi.h"

typedef struct RecorderSample {
  int64_t time;
  uint32_t sample;
  uint8_t level[4];
  uint32_t channels; /* channels bound at the set-up */
  uint32_t unused;
} RecorderSample;

typedef struct RecorderEdge {
  int64_t time;
  uint32_t sample;
  uint8_t level;
  uint8_t unused[3];
} RecorderEdge;

typedef struct RecorderSetup {
  int32_t mode;
  int32_t channels; /* channels bound (the channel parser's count) */
  int32_t twoRows;  /* stage 2 events take two rows */
} RecorderSetup;

/* The mode and channel count of the last set-up (for the tests). */
static RecorderSetup g_last;

static char Digit(uint8_t level) { return level == 0xFF ? '-' : (char)('0' + (level % 10)); }

static int32_t Samples(ProtoAnalysisState* state, void* buffer, int32_t capacity, const void* below, int32_t count,
                       void* context) {
  ProtoServiceTable* s = PROTO_SERVICES(state);
  RecorderSample* out = (RecorderSample*)buffer;
  const RecorderSetup* setup = (const RecorderSetup*)context;
  uint32_t values[PROTO_MAX_CHANNELS + PROTO_RAW_VALUES];
  int32_t i;
  (void)below;
  if (count > capacity) return PROTO_STAGE_FULL;
  for (i = 0; i < count; ++i) {
    int64_t time = 0;
    int k;
    if (i % 4096 == 4095 && s->breakCheck(state)) return PROTO_STAGE_BREAK;
    for (k = 0; k < 4; ++k) values[k] = 0xFF;
    s->sample(state, i, &time, values);
    out[i].time = time;
    out[i].sample = (uint32_t)i;
    for (k = 0; k < 4; ++k) out[i].level[k] = (uint8_t)values[k];
    out[i].channels = (uint32_t)setup->channels;
  }
  return count;
}

static int32_t Edges(ProtoAnalysisState* state, void* buffer, int32_t capacity, const void* below, int32_t count,
                     void* context) {
  const RecorderSample* in = (const RecorderSample*)below;
  RecorderEdge* out = (RecorderEdge*)buffer;
  int32_t n = 0;
  int32_t i;
  (void)state;
  (void)context;
  for (i = 1; i < count; ++i) {
    if (in[i].level[0] == in[i - 1].level[0]) continue;
    if (n == capacity) return PROTO_STAGE_FULL;
    out[n].time = in[i].time;
    out[n].sample = in[i].sample;
    out[n].level = in[i].level[0];
    ++n;
  }
  return n;
}

static void ShowSample(ProtoAnalysisState* state, const void* event, void* context) {
  const RecorderSample* e = (const RecorderSample*)event;
  (void)context;
  PROTO_SERVICES(state)->printFormatted(state, "s%u t=%lld %c%c%c%c", e->sample, (long long)e->time,
                                        Digit(e->level[0]), Digit(e->level[1]), Digit(e->level[2]),
                                        Digit(e->level[3]));
}

static void ShowEdge(ProtoAnalysisState* state, const void* event, void* context) {
  const RecorderEdge* e = (const RecorderEdge*)event;
  const RecorderSetup* setup = (const RecorderSetup*)context;
  ProtoServiceTable* s = PROTO_SERVICES(state);
  s->output(state, PROTO_OUT_INDENT);
  s->printFormatted(state, "edge %u at s%u", e->level, e->sample);
  if (!setup->twoRows) return;
  s->output(state, PROTO_OUT_NEWLINE);
  s->printFormatted(state, "from %u at s%u", e->level ? 0u : 1u, e->sample);
}

static const char* ListText(ProtoAnalysisState* state, const void* event, void* context) {
  static char text[4];
  const RecorderSample* e = (const RecorderSample*)event;
  (void)state;
  (void)context;
  text[0] = 'L';
  text[1] = Digit(e->level[0]);
  text[2] = '\0';
  return text;
}

static uint32_t Chart(ProtoAnalysisState* state, const void* event, void* context, uint32_t* values) {
  const RecorderSample* e = (const RecorderSample*)event;
  (void)state;
  (void)context;
  values[0] = e->level[0];
  values[1] = e->level[1];
  return 3;
}

static int32_t Rising(ProtoAnalysisState* state, const void* event, void* context) {
  (void)state;
  (void)context;
  return ((const RecorderEdge*)event)->level == 1;
}

static void Export(ProtoAnalysisState* state, const void* event, void* context) {
  const RecorderSample* e = (const RecorderSample*)event;
  ProtoServiceTable* s = PROTO_SERVICES(state);
  (void)context;
  s->printFormatted(state, "%lld;%u;%c%c%c%c", (long long)e->time, e->sample, Digit(e->level[0]),
                    Digit(e->level[1]), Digit(e->level[2]), Digit(e->level[3]));
  s->output(state, PROTO_OUT_NEWLINE);
}

int32_t RECORDER_LastMode(void) { return g_last.mode; }
int32_t RECORDER_LastChannels(void) { return g_last.channels; }

int32_t PROTO_Interface(ProtoAnalysisState* state, int32_t mode) {
  ProtoServiceTable* s = PROTO_SERVICES(state);
  RecorderSetup* setup = (RecorderSetup*)s->allocate(state, sizeof(RecorderSetup));
  int32_t choice = 0;
  if (!setup) return -1;
  setup->mode = mode;
  s->readArgument(state, &choice, "OK,FAIL,REFUSE,TWOROWS", PROTO_ARG_KEYWORD | PROTO_ARG_OPTIONAL);
  s->readArgument(state, 0, " <data>  ", PROTO_ARG_CHANNEL);
  s->readArgument(state, 0, " <clock> ", PROTO_ARG_CHANNEL | PROTO_ARG_OPTIONAL);
  setup->channels = s->readArgument(state, 0, " <chan>  ", PROTO_ARG_CHANNEL | PROTO_ARG_OPTIONAL);
  setup->twoRows = choice == 3;
  g_last = *setup;
  if (choice == 1) return -1;
  if (choice == 2) return 0;

  s->setLevelDecoder(state, &Samples, setup, sizeof(RecorderSample), 1);
  s->setLevelDecoder(state, &Edges, setup, sizeof(RecorderEdge), 2);
  s->setLevelFormatter(state, &ShowSample, setup, 1);
  s->setLevelFormatter(state, &ShowEdge, setup, 2);
  s->setNameFunction(state, &ListText, setup, 1);
  s->setValueFunction(state, &Chart, setup, 1, 2, 0, 1);
  s->setMatchFunction(state, &Rising, setup, 2);
  s->setExportFunction(state, &Export, setup, 1);
  s->setDefaultLevel(state, 2);
  return 1;
}
