/* Stream decoder libraries of kvnview's streaming analyzer: everything a
 * decoder library needs to be built.
 *
 * In PIPE mode the streaming analyzer turns the trace port's stream into
 * messages (one per decoded packet).  A decoder library is a shared library
 * that exports
 *
 *     int32_t PIPE_Interface(PipeLibraryRecord* record, int32_t count,
 *                            char** words);
 *
 * The PipePROTO command opens the library (all symbols bound at once and
 * made global) and calls its entry with the library's record and the words
 * of the command line: words[0] is the library's file name, the further
 * words follow as the user gave them (at most 256 words, quotes removed).
 * The entry returns 0 to stay loaded; any other value closes the library.
 * Before the call the host sets version to PIPE_INTERFACE_VERSION and
 * clears every callback field; the entry may lower version to the
 * interface it was written for, but a version above PIPE_INTERFACE_VERSION
 * after the call closes the library.
 *
 * The entry and every callback reach the host only through the services of
 * the record.  The callbacks that the library registers are then called in
 * this order: dataCallback for every message, and with (record, user,
 * NULL, 0) at the end of each run of data; idleCallback from the host's
 * idle loop; closeCallback once, before the host closes the library
 * (PipePROTO without a file name).
 *
 * A message begins with its 64-bit time (low word first, counts of
 * 1/12.8 ns) in every decode mode but DIAG; what follows depends on the
 * decode mode (for ITM: size code, port byte, payload bytes).
 *
 * Layout: the fields stand in this order with the platform's own pointer
 * size.  With 32-bit pointers the record is 64 bytes with the offsets
 * 0 version, 4 slot, 8 registerCallback, 12 print, 16 execute, 20 send,
 * 24 library, 28 to 36 the data callback with its two words, 40 to 48 the
 * close callback, 52 to 60 the idle callback.  With 64-bit pointers every
 * pointer and every user word takes 8 bytes: 0 version, 4 slot,
 * 8 registerCallback, 16 print, 24 execute, 32 send, 40 library, 48 to 64
 * the data callback, 72 to 88 the close callback, 96 to 112 the idle
 * callback, 120 bytes in all.
 *
 * This header includes only the C library's <stdint.h>; it is valid C and
 * C++. */
#ifndef KVN_PIPEAPI_H
#define KVN_PIPEAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PIPE_INTERFACE_NAME "PIPE_Interface"
#define PIPE_INTERFACE_VERSION 4
#define PIPE_MAX_WORDS 256
#define PIPE_SLOTS 8

/* Kinds of registerCallback. */
#define PIPE_CALLBACK_DATA 1
#define PIPE_CALLBACK_CLOSE 2
#define PIPE_CALLBACK_IDLE 3

/* Results of registerCallback. */
#define PIPE_REGISTER_OK 0
#define PIPE_REGISTER_NOT_LOADED 1
#define PIPE_REGISTER_BAD_KIND 2

/* Results of execute. */
#define PIPE_EXECUTE_OK 0
#define PIPE_EXECUTE_FAILED 1
#define PIPE_EXECUTE_TOO_LONG 2 /* 1000 characters or more: nothing is run */

/* The longest block that one send passes to the module. */
#define PIPE_SEND_MAX 8192

typedef struct PipeLibraryRecord PipeLibraryRecord;

/* Services of the host. */
typedef int32_t (*PipeRegisterCallbackFn)(PipeLibraryRecord* record, int32_t kind, void* function,
                                          intptr_t user, intptr_t extra);
typedef int32_t (*PipePrintFn)(PipeLibraryRecord* record, const char* text);
typedef int32_t (*PipeExecuteFn)(PipeLibraryRecord* record, const char* commandLine);
typedef int32_t (*PipeSendFn)(PipeLibraryRecord* record, const void* data, int32_t length);

/* Callbacks of the library (given to registerCallback as void*). */
typedef int32_t (*PipeDataFn)(PipeLibraryRecord* record, intptr_t user, const uint8_t* message, int32_t length);
typedef int32_t (*PipeCloseFn)(PipeLibraryRecord* record, intptr_t user);
typedef int32_t (*PipeIdleFn)(PipeLibraryRecord* record, intptr_t user);

struct PipeLibraryRecord {
  int32_t version;                         /* PIPE_INTERFACE_VERSION before the entry */
  int32_t slot;                            /* 0 to 7 */
  PipeRegisterCallbackFn registerCallback; /* (record, kind, function, user, extra) */
  PipePrintFn print;                       /* one line of the diagnostic area */
  PipeExecuteFn execute;                   /* runs a command line */
  PipeSendFn send;                         /* data to the module; the bytes sent */
  void* library;                           /* the host's handle of the library */
  void* dataCallback;                      /* PipeDataFn */
  intptr_t dataUser;
  intptr_t dataExtra;
  void* closeCallback;                     /* PipeCloseFn */
  intptr_t closeUser;
  intptr_t closeExtra;
  void* idleCallback;                      /* PipeIdleFn */
  intptr_t idleUser;
  intptr_t idleExtra;
};

typedef int32_t (*PipeInterfaceFn)(PipeLibraryRecord* record, int32_t count, char** words);

#ifdef __cplusplus
}
#endif

#endif /* KVN_PIPEAPI_H */
