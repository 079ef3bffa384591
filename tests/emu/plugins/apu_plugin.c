/* An APU back end for the tests, built against the public back-end header
 * alone.  It models a tiny processor over a byte array of 4096 bytes:
 * instructions are two bytes (the program space "P" has the unit 2), the
 * data space "D" is byte-addressed (unit 1, or the first load argument)
 * and read in accesses of any width (or of the second load argument).
 *   00 xx  NOP
 *   01 xx  LDI xx   (loads xx into its one register)
 *   02 xx  STA xx   (stores the register at data byte xx)
 *   FF FF  BRK      (the software-breakpoint pattern; a go stops on it)
 * any other opcode cannot be decoded.  Go runs until BRK, the end of the
 * array or 100000 instructions; step runs one instruction.  The program
 * counter is a byte address.  On-chip breakpoints: data breakpoints are
 * offered; "onchip <n>" limits the handles to n (0 handle when exhausted).
 * The host sees the array at 0x10000000 (the address map).
 * It prints through the host's Printf what it was given:
 *   at the load:   "apu init count=<n> file=<base name> t1=<text of entry 1>"
 *   a command:     "apu command <entry texts separated by |> v=<values> e=<ends>"
 *   on-chip:       "apu onchip set <start> <end> <space> <type> -> <handle>"
 *                  "apu onchip clear <handle>"
 *   at unload:     "apu unload"
 * Commands: "changes" prints "apu changes <n>" (the system-change requests
 * so far), "text "<word>"" sets the state text (each "_" becomes the
 * control character 0x01), "fail" makes the state
 * request fail, "pc <n>" sets the program counter, "run" leaves it running
 * (a stop ends that), "dumpflag <n>" calls service 7 and prints its result,
 * "exec "<command>"" runs a host command and prints its result, "peek
 * <address>" prints "apu peek <status> <4 bytes>" of main-target data
 * memory and "poke <address> <byte>" writes one byte there.
 * Every read and write request is logged (at most LOG_MAX, the rest
 * counted); "log" prints the entries, one line each, and empties the log:
 *   "apu log read|write <space> 0x<address> <length> <width> <bytes in hex>"
 * (a read gives the bytes it returned, a write those it was given), then
 * "apu log dropped <n>" when entries did not fit.
 * Built with APU_PLUGIN_REFUSE its entry registers callbacks and returns 0;
 * with APU_PLUGIN_BARE it registers nothing but the spaces. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "apuapi.h"

#define MEMORY_SIZE 4096
#define LOG_MAX 256
#define LOG_LINE 128

static uint8_t g_memory[MEMORY_SIZE];
static uint32_t g_pc;
static int32_t g_state;
static uint8_t g_register;
static unsigned g_changes;
static char g_text[32];
static int g_hasText;
static int g_fail;
static int g_onchipLimit = 8;
static int g_onchipUsed;
static uint32_t g_nextHandle = 1;
static char g_log[LOG_MAX][LOG_LINE];
static unsigned g_logCount;
static unsigned g_logDropped;

static const char* BaseName(const char* path) {
  const char* slash = path ? strrchr(path, '/') : NULL;
  return slash ? slash + 1 : (path ? path : "");
}

static void Log(const char* kind, const ApuMemoryRequest* r) {
  if (g_logCount == LOG_MAX) {
    ++g_logDropped;
    return;
  }
  char* line = g_log[g_logCount++];
  size_t at = (size_t)snprintf(line, LOG_LINE, "apu log %s %u 0x%X %u %u ", kind, (unsigned)r->space,
                               (unsigned)r->address, (unsigned)r->length, (unsigned)r->width);
  for (uint32_t i = 0; i < r->length && at + 3 < LOG_LINE; ++i)
    at += (size_t)snprintf(line + at, LOG_LINE - at, "%02X", r->buffer[i]);
}

static int32_t Read(ApuServiceTable* t, void* request, void* user) {
  ApuMemoryRequest* r = (ApuMemoryRequest*)request;
  (void)t;
  (void)user;
  if (r->address > MEMORY_SIZE || r->length > MEMORY_SIZE - r->address) return 0;
  memcpy(r->buffer, g_memory + r->address, r->length);
  Log("read", r);
  return 1;
}

static int32_t Write(ApuServiceTable* t, void* request, void* user) {
  ApuMemoryRequest* r = (ApuMemoryRequest*)request;
  (void)t;
  (void)user;
  if (r->address > MEMORY_SIZE || r->length > MEMORY_SIZE - r->address) return 0;
  Log("write", r);
  memcpy(g_memory + r->address, r->buffer, r->length);
  return 1;
}

/* Runs one instruction; 0 when the processor stops before it. */
static int Execute(int stopOnBreak) {
  if (g_pc + 2 > MEMORY_SIZE) return 0;
  const uint8_t op = g_memory[g_pc];
  const uint8_t arg = g_memory[g_pc + 1];
  if (stopOnBreak && op == 0xFF && arg == 0xFF) return 0;
  if (op == 0x01) g_register = arg;
  if (op == 0x02) g_memory[arg] = g_register;
  g_pc += 2;
  return 1;
}

static int32_t Step(ApuServiceTable* t, void* request, void* user) {
  (void)t;
  (void)request;
  (void)user;
  Execute(0);
  g_state = APU_STATE_STOPPED;
  return 1;
}

static int32_t Go(ApuServiceTable* t, void* request, void* user) {
  (void)t;
  (void)request;
  (void)user;
  for (int n = 0; n < 100000 && Execute(1); ++n) {
  }
  g_state = APU_STATE_STOPPED;
  return 1;
}

static int32_t Stop(ApuServiceTable* t, void* request, void* user) {
  (void)t;
  (void)request;
  (void)user;
  g_state = APU_STATE_STOPPED;
  return 1;
}

static int32_t State(ApuServiceTable* t, void* request, void* user) {
  ApuStateRequest* r = (ApuStateRequest*)request;
  (void)t;
  (void)user;
  if (g_fail) return 2;
  r->pc = g_pc;
  r->state = g_state;
  r->text = g_hasText ? g_text : NULL;
  return 1;
}

static int32_t Change(ApuServiceTable* t, void* request, void* user) {
  (void)t;
  (void)user;
  if (((ApuPlainRequest*)request)->code == APU_REQ_CHANGED) ++g_changes;
  return 1;
}

static int32_t Unload(ApuServiceTable* t, void* request, void* user) {
  (void)request;
  (void)user;
  t->Printf(t, "apu unload\n");
  return 1;
}

static int32_t Disassemble(ApuServiceTable* t, void* request, void* user) {
  ApuDisassembleRequest* r = (ApuDisassembleRequest*)request;
  (void)t;
  (void)user;
  r->length = 2;
  r->flags = 0;
  r->symbolic[0] = 0;
  switch (r->bytes[0]) {
    case 0x00: snprintf(r->text, APU_TEXT_MAX, "NOP"); break;
    case 0x01: snprintf(r->text, APU_TEXT_MAX, "LDI 0x%02X", r->bytes[1]); break;
    case 0x02: snprintf(r->text, APU_TEXT_MAX, "STA 0x%02X", r->bytes[1]); break;
    case 0xFF: snprintf(r->text, APU_TEXT_MAX, "BRK"); break;
    default: r->length = 0; break;
  }
  return 1;
}

static int32_t Breakpoint(ApuServiceTable* t, void* request, void* user) {
  ApuBreakpointRequest* r = (ApuBreakpointRequest*)request;
  (void)user;
  if (r->handle != 0) {
    t->Printf(t, "apu onchip clear %u", (unsigned)r->handle);
    --g_onchipUsed;
    return 1;
  }
  if (g_onchipUsed < g_onchipLimit) {
    ++g_onchipUsed;
    r->handle = g_nextHandle++;
  }
  t->Printf(t, "apu onchip set 0x%X 0x%X %u %u -> %u", (unsigned)r->start, (unsigned)r->end, (unsigned)r->space,
            (unsigned)r->type, (unsigned)r->handle);
  return 1;
}

/* The array appears to the host at 0x10000000 (remote-API kind 1, program). */
static int32_t Map(ApuServiceTable* t, void* request, void* user) {
  ApuMapRequest* r = (ApuMapRequest*)request;
  (void)t;
  (void)user;
  if (r->direction == 0) {
    if (r->address >= MEMORY_SIZE) return 0;
    r->address += 0x10000000u;
    r->space = 1;
    return 1;
  }
  if (r->address < 0x10000000u || r->address - 0x10000000u >= MEMORY_SIZE) return 0;
  r->address -= 0x10000000u;
  r->space = 0;
  return 1;
}

static int32_t Command(ApuServiceTable* t, void* request, void* user) {
  ApuArgumentRequest* r = (ApuArgumentRequest*)request;
  (void)user;
  const char* word = r->count > 0 ? r->texts[0] : "";
  if (strcmp(word, "changes") == 0) {
    t->Printf(t, "apu changes %u", g_changes);
  } else if (strcmp(word, "text") == 0 && r->count > 1) {
    const char* from = r->texts[1];
    size_t n = 0;
    if (*from == '"') ++from;
    for (; *from && *from != '"' && n + 1 < sizeof g_text; ++from) g_text[n++] = *from == '_' ? '\x01' : *from;
    g_text[n] = 0;
    g_hasText = 1;
  } else if (strcmp(word, "fail") == 0) {
    g_fail = 1;
  } else if (strcmp(word, "pc") == 0 && r->count > 1) {
    g_pc = r->values[1];
  } else if (strcmp(word, "run") == 0) {
    g_state = APU_STATE_RUNNING;
  } else if (strcmp(word, "onchip") == 0 && r->count > 1) {
    g_onchipLimit = (int)r->values[1];
  } else if (strcmp(word, "dumpflag") == 0 && r->count > 1) {
    t->Printf(t, "apu dumpflag %d", (int)t->SetDumpFlag(t, (int32_t)r->values[1]));
  } else if (strcmp(word, "exec") == 0 && r->count > 1) {
    /* The quoted command line of entry 1. */
    char line[256];
    const char* from = r->texts[1];
    size_t n = 0;
    if (*from == '"') ++from;
    for (; *from && *from != '"' && n + 1 < sizeof line; ++from) line[n++] = *from;
    line[n] = 0;
    t->Printf(t, "apu exec %d", (int)t->ExecuteCommand(t, line));
  } else if (strcmp(word, "peek") == 0 && r->count > 1) {
    uint8_t b[4] = {0, 0, 0, 0};
    const int32_t status = t->ReadTargetMemory(t, r->values[1], 0, b, 4, 1);
    t->Printf(t, "apu peek %d %02X %02X %02X %02X", (int)status, b[0], b[1], b[2], b[3]);
  } else if (strcmp(word, "poke") == 0 && r->count > 2) {
    const uint8_t b = (uint8_t)r->values[2];
    t->Printf(t, "apu poke %d", (int)t->WriteTargetMemory(t, r->values[1], 0, &b, 1, 1));
  } else if (strcmp(word, "log") == 0) {
    for (unsigned i = 0; i < g_logCount; ++i) t->Printf(t, "%s", g_log[i]);
    if (g_logDropped) t->Printf(t, "apu log dropped %u", g_logDropped);
    g_logCount = 0;
    g_logDropped = 0;
  } else if (strcmp(word, "badcode") == 0) {
    return 5;
  } else {
    char line[512];
    size_t at = (size_t)snprintf(line, sizeof line, "apu command");
    for (uint32_t i = 0; i < r->count && at < sizeof line; ++i)
      at += (size_t)snprintf(line + at, sizeof line - at, "%s%s", i ? "|" : " ", r->texts[i]);
    for (uint32_t i = 0; i < r->count && at < sizeof line; ++i)
      at += (size_t)snprintf(line + at, sizeof line - at, "%s0x%X", i ? "," : " v=", (unsigned)r->values[i]);
    for (uint32_t i = 0; i < r->count && at < sizeof line; ++i)
      at += (size_t)snprintf(line + at, sizeof line - at, "%s0x%X", i ? "," : " e=", (unsigned)r->ends2[i]);
    t->Printf(t, "%s\n", line);
  }
  return 1;
}

int32_t APU_Interface(ApuServiceTable* t, ApuArgumentRequest* init) {
  uint32_t dataUnit = 1;
  if (t->version != APU_INTERFACE_VERSION || init->code != APU_REQ_INIT) return 0;
  memset(g_memory, 0, sizeof g_memory);
  g_pc = 0;
  g_state = APU_STATE_STOPPED;
  g_changes = 0;
  g_hasText = 0;
  g_fail = 0;
  g_onchipLimit = 8;
  g_onchipUsed = 0;
  g_nextHandle = 1;
  g_logCount = 0;
  g_logDropped = 0;
  if (init->count > 1 && init->values[1] != 0) dataUnit = init->values[1];
  t->Printf(t, "apu init count=%u file=%s t1=%s", (unsigned)init->count, BaseName(init->file),
            init->count > 1 ? init->texts[1] : "");
  t->RegisterSpace(t, 0, "P", 2, 0);
  t->RegisterSpace(t, 1, "D", dataUnit, init->count > 2 ? init->values[2] : 0);
#ifdef APU_PLUGIN_BARE
  {
    /* Built, but never registered. */
    const ApuCallback unused[] = {Read, Write, Step, Go, Stop, State, Change, Unload, Disassemble, Breakpoint, Command, Map};
    (void)unused;
  }
#else
  static const uint8_t kPattern[2] = {0xFF, 0xFF};
  t->SetBreakpointPattern(t, 2, kPattern);
  t->RegisterStateCallback(t, State, NULL);
  t->RegisterUnloadCallback(t, Unload, NULL);
  t->RegisterCommandCallback(t, Command, NULL);
  t->RegisterChangeCallback(t, Change, NULL);
  t->RegisterStepCallback(t, Step, NULL);
  t->RegisterGoCallback(t, Go, NULL);
  t->RegisterStopCallback(t, Stop, NULL);
  t->RegisterReadCallback(t, Read, NULL);
  t->RegisterWriteCallback(t, Write, NULL);
  t->RegisterDisassembler(t, Disassemble, NULL, 2, 0);
  t->RegisterBreakpointCallback(t, Breakpoint, NULL, APU_BPCONFIG_DATA);
  t->RegisterMapCallback(t, Map, NULL);
#endif
#ifdef APU_PLUGIN_REFUSE
  return 0;
#else
  return 1;
#endif
}
