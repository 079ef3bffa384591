/* Protocol-analysis decoders of kvnview: everything a decoder library
 * needs to be built.
 *
 * A protocol decoder turns the sampled channels of a trace into events, in
 * up to 15 stages: stage 1 reads the samples, every further stage the
 * events of the stage below.  A decoder library is a shared library that
 * exports
 *
 *     int32_t PROTO_Interface(ProtoAnalysisState* state, int32_t mode);
 *
 * The PROtocol commands of the trace displays open the library and call its
 * entry with the protocol set-up and the mode of the command (PROTO_MODE_).
 * While the entry runs, it reads its command arguments through getArgument,
 * allocates its parameter blocks with allocate and registers its stages and
 * functions; 1 keeps the library loaded, any other value closes it again.
 *
 * The set-up begins with the service table: a pointer to the state is a
 * pointer to its ProtoServiceTable (PROTO_SERVICES).  Every service and
 * every registered function receives the state first.  A decoder reaches
 * the host only through the services of the table: the state is opaque
 * beyond its PROTO_SERVICE_SLOTS slots, and a decoder must not read or
 * write anything after them (the host's layout there is its own).
 *
 * No host error travels through the decoder's code.  When a command
 * argument that getArgument reads is wrong (a syntax error, a value out of
 * its limits, a channel that cannot be bound, ...), getArgument returns
 * PROTO_ARG_FAILED; so does every later getArgument of the same set-up,
 * without reading anything.  The decoder should then return at once (its
 * result no longer matters): once the entry has returned, the host ends the
 * command with the error of the first failing argument and closes the
 * library.
 *
 * Every event, of every stage, begins with its 64-bit signed time in the
 * time base that readSample returns (counts of 1/12.8 ns); a stage writes
 * its events in non-decreasing time order.  What follows the time is the
 * decoder's own layout.
 *
 * This header includes only the C library's <stdarg.h> and <stdint.h>; it
 * is valid C and C++. */
#ifndef KVN_PROTOAPI_H
#define KVN_PROTOAPI_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROTO_INTERFACE_NAME "PROTO_Interface"

/* Stages 1 to 15; per-stage tables have PROTO_STAGES entries, entry 0
 * unused. */
#define PROTO_STAGES 16
#define PROTO_MAX_CHANNELS 256
#define PROTO_CHART_VALUES 32
/* Longest text of printFormatted (characters, terminator excluded). */
#define PROTO_FORMAT_MAX 4100
/* Size of the buffer that a text argument (PROTO_ARG_TEXT) is copied into,
 * terminator included. */
#define PROTO_TEXT_MAX 4096

/* Modes: what the calling command does with the decoder. */
#define PROTO_MODE_LIST 0
#define PROTO_MODE_CHART 1 /* also STATistic */
#define PROTO_MODE_DRAW 2
#define PROTO_MODE_FIND 3
#define PROTO_MODE_EXPORT 5
#define PROTO_MODE_BUSCYCLE 6

/* Argument forms of getArgument (the low bits of its kind). */
#define PROTO_ARG_CHANNEL 0x100  /* a channel name, bound by the host */
#define PROTO_ARG_VALUE 0x200    /* int32_t out[0]; limits out[1] .. out[2] */
#define PROTO_ARG_VALUE64 0x300  /* int64_t at out[0..1]; limits at out[2..3] .. out[4..5] */
#define PROTO_ARG_RANGE 0x400    /* a range-form argument: 64-bit as PROTO_ARG_VALUE64 */
#define PROTO_ARG_UNSIGNED 0x500 /* uint32_t out[0]; limits out[1] .. out[2] (unsigned) */
#define PROTO_ARG_KEYWORD 0x600  /* one of the comma-separated keywords of the prompt:
                                    out[0] = its position, 0 for the first */
#define PROTO_ARG_TEXT 0x700     /* a text copied into out (PROTO_TEXT_MAX bytes, terminated) */
#define PROTO_ARG_END 0x800      /* end of the arguments */
/* Flags added to the form. */
#define PROTO_ARG_OPTIONAL 0x1000
#define PROTO_ARG_LIMITS 0x2000
/* Result of getArgument for an optional argument that was left out (out
 * unchanged). */
#define PROTO_ARG_MISSING 0x8000
/* Result of getArgument for a wrong argument, and for every argument read
 * after one (out unchanged): the command ends with that error once the
 * entry returns. */
#define PROTO_ARG_FAILED (-1)

/* Codes of outputControl. */
#define PROTO_OUT_NORMAL 0 /* also 16 */
#define PROTO_OUT_STAGE1 1 /* 1 to 5: the colours of stages 1 to 5 */
#define PROTO_OUT_STAGE2 2
#define PROTO_OUT_STAGE3 3
#define PROTO_OUT_STAGE4 4
#define PROTO_OUT_STAGE5 5
#define PROTO_OUT_NORMAL2 16
#define PROTO_OUT_FILLER 17
#define PROTO_OUT_SPECIAL 18
#define PROTO_OUT_ERROR 19
#define PROTO_OUT_NOTE 20
#define PROTO_OUT_NEWLINE 30 /* end the line */
#define PROTO_OUT_INDENT 31  /* window only: indent by the stage shown */
#define PROTO_OUT_FILL 32    /* window only: fill the rest of the line */
#define PROTO_OUT_NUL 33     /* a character of code 0 */

/* Channel levels that readSample gives for bound channels. */
#define PROTO_LEVEL_LOW 0
#define PROTO_LEVEL_HIGH 1
#define PROTO_LEVEL_NOTSAMPLED 2
#define PROTO_LEVEL_INVALID 3
/* Values filled when no channel is bound: the record's raw sample bytes. */
#define PROTO_RAW_VALUES 12

/* Results of a stage function besides the number of events. */
#define PROTO_STAGE_FULL (-1)  /* the buffer is too small: run again with a larger one */
#define PROTO_STAGE_BREAK (-2) /* the user broke off */

typedef struct ProtoAnalysisState ProtoAnalysisState;

/* ---- Functions that a decoder registers ---- */
/* Stage: fills buffer (capacity events) from the samples (stage 1: below is
 * null and belowCount the number of samples) or from the belowCount events
 * below; returns the events written or a PROTO_STAGE_ result. */
typedef int32_t (*ProtoDecoderFn)(ProtoAnalysisState* state, void* buffer, int32_t capacity, const void* below,
                                  int32_t belowCount, void* context);
/* Display: writes one event through print, printFormatted and output. */
typedef void (*ProtoFormatterFn)(ProtoAnalysisState* state, const void* event, void* context);
/* List text: a short text naming the event. */
typedef const char* (*ProtoNameFn)(ProtoAnalysisState* state, const void* event, void* context);
/* Chart: fills values[i] (PROTO_CHART_VALUES of them) and returns the mask
 * of the values filled (bit i for values[i]). */
typedef uint32_t (*ProtoValueFn)(ProtoAnalysisState* state, const void* event, void* context, uint32_t* values);
/* Search: non-zero when the event matches. */
typedef int32_t (*ProtoMatchFn)(ProtoAnalysisState* state, const void* event, void* context);
/* Export: writes the event's export text. */
typedef void (*ProtoExportFn)(ProtoAnalysisState* state, const void* event, void* context);

/* ---- Functions of the host that the set-up carries ---- */
/* The sample reader: the time and the channel levels (one per bound channel,
 * PROTO_LEVEL_; PROTO_RAW_VALUES raw bytes when none is bound) of sample
 * number (0 the first record of the range); 0 when read. */
typedef int32_t (*ProtoSampleFn)(ProtoAnalysisState* state, int64_t number, int64_t* time, uint32_t* values);
/* The channel parser of the calling command: reads one channel name and
 * appends its descriptor to the set-up's channels. */
typedef int32_t (*ProtoChannelParserFn)(ProtoAnalysisState* state, const char* prompt, uint32_t kind);

/* ---- The service table: the first words of the set-up ---- */
typedef struct ProtoServiceTable {
  void* zero;                                                               /* 0 */
  void* (*allocate)(ProtoAnalysisState* state, uint32_t length);            /* 1: zeroed block of the set-up */
  void (*release)(ProtoAnalysisState* state, void* block);                  /* 2: frees such a block */
  void (*setDefaultLevel)(ProtoAnalysisState* state, int32_t stage);        /* 3: stage the list shows first */
  /* 4: getArgument: 0 read, PROTO_ARG_MISSING, PROTO_ARG_FAILED, or for a
   * channel the number of channels bound so far. */
  int32_t (*readArgument)(ProtoAnalysisState* state, void* out, const char* prompt, uint32_t kind);
  int32_t (*breakCheck)(ProtoAnalysisState* state);                         /* 5: 1 when the user breaks */
  ProtoSampleFn sample;                                                     /* 6: readSample */
  void (*print)(ProtoAnalysisState* state, const char* text);               /* 7 */
  void (*printFormatted)(ProtoAnalysisState* state, const char* format, ...); /* 8 */
  void (*output)(ProtoAnalysisState* state, int32_t code);                  /* 9: outputControl */
  /* 10: stage function, its parameter and event size; the stage is taken
   * modulo 16, 0 meaning 1. */
  void (*setLevelDecoder)(ProtoAnalysisState* state, ProtoDecoderFn fn, void* context, uint32_t eventSize,
                          int32_t stage);
  void (*setLevelFormatter)(ProtoAnalysisState* state, ProtoFormatterFn fn, void* context,
                            int32_t stage);                                 /* 11: display */
  void (*setNameFunction)(ProtoAnalysisState* state, ProtoNameFn fn, void* context,
                          int32_t stage);                                   /* 12: list text */
  /* 13: chart function with its number of values, signedness and maximum. */
  void (*setValueFunction)(ProtoAnalysisState* state, ProtoValueFn fn, void* context, int32_t stage,
                           int32_t count, int32_t isSigned, uint32_t maximum);
  void (*setMatchFunction)(ProtoAnalysisState* state, ProtoMatchFn fn, void* context,
                           int32_t stage);                                  /* 14: search */
  void (*setExportFunction)(ProtoAnalysisState* state, ProtoExportFn fn, void* context,
                            int32_t stage);                                 /* 15: export */
} ProtoServiceTable;

#define PROTO_SERVICE_SLOTS 16
#define PROTO_SERVICES(state) ((ProtoServiceTable*)(void*)(state))

/* The entry of a decoder library. */
typedef int32_t (*ProtoInterfaceFunction)(ProtoAnalysisState* state, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* KVN_PROTOAPI_H */
