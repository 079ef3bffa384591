/* A stream decoder library built against sys/include/pipeapi.h alone.
 *
 * Its words: "version=N" leaves N as the interface version, "result=N"
 * makes the entry return N, "idle" registers an idle callback, "execute="
 * followed by a count runs a command line of that many characters through
 * the host and keeps the result, "send" sends three bytes to the module.
 * Every load registers a data and a close callback.  What each slot's
 * callbacks received is kept for the test (pipe_test_log). */
#include <stdlib.h>
#include <string.h>

#include "pipeapi.h"

#define LOG_BYTES 65536

typedef struct {
  int32_t loads;
  int32_t words;
  char lastWord[256];
  int32_t messages;
  int32_t ends; /* end-of-data calls */
  int32_t closes;
  int32_t idles;
  int32_t executeResult;
  int32_t sendResult;
  int32_t badKindResult;
  uint32_t bytes;
  uint8_t data[LOG_BYTES]; /* the messages, each after a length byte */
} PipeTestLog;

static PipeTestLog logs[PIPE_SLOTS];

PipeTestLog* pipe_test_log(int slot) {
  return slot >= 0 && slot < PIPE_SLOTS ? &logs[slot] : 0;
}

static int32_t OnData(PipeLibraryRecord* record, intptr_t user, const uint8_t* message, int32_t length) {
  PipeTestLog* log = &logs[user];
  (void)record;
  if (!message) {
    ++log->ends;
    return 0;
  }
  ++log->messages;
  if (length >= 0 && log->bytes + 1 + (uint32_t)length <= LOG_BYTES) {
    log->data[log->bytes++] = (uint8_t)length;
    memcpy(log->data + log->bytes, message, (size_t)length);
    log->bytes += (uint32_t)length;
  }
  return 0;
}

static int32_t OnClose(PipeLibraryRecord* record, intptr_t user) {
  (void)record;
  ++logs[user].closes;
  return 0;
}

static int32_t OnIdle(PipeLibraryRecord* record, intptr_t user) {
  (void)record;
  ++logs[user].idles;
  return 0;
}

int32_t PIPE_Interface(PipeLibraryRecord* record, int32_t count, char** words) {
  int32_t result = 0;
  int32_t i;
  PipeTestLog* log = &logs[record->slot];
  memset(log, 0, sizeof *log);
  ++log->loads;
  log->words = count;
  if (count > 0) strncpy(log->lastWord, words[count - 1], sizeof log->lastWord - 1);
  record->registerCallback(record, PIPE_CALLBACK_DATA, (void*)&OnData, record->slot, 0);
  record->registerCallback(record, PIPE_CALLBACK_CLOSE, (void*)&OnClose, record->slot, 0);
  log->badKindResult = record->registerCallback(record, 9, (void*)&OnClose, 0, 0);
  for (i = 1; i < count; ++i) {
    const char* w = words[i];
    if (strncmp(w, "version=", 8) == 0) record->version = atoi(w + 8);
    if (strncmp(w, "result=", 7) == 0) result = atoi(w + 7);
    if (strcmp(w, "idle") == 0) record->registerCallback(record, PIPE_CALLBACK_IDLE, (void*)&OnIdle, record->slot, 0);
    if (strncmp(w, "execute=", 8) == 0) {
      const int n = atoi(w + 8);
      char* line = malloc((size_t)n + 1);
      memset(line, ' ', (size_t)n);
      memcpy(line, "PRINT", n >= 5 ? 5 : (size_t)n);
      line[n] = 0;
      log->executeResult = record->execute(record, line);
      free(line);
    }
    if (strcmp(w, "send") == 0) {
      static const uint8_t data[3] = {1, 2, 3};
      log->sendResult = record->send(record, data, 3);
    }
  }
  record->print(record, "pipe decoder loaded");
  return result;
}
