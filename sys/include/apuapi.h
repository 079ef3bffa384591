/* Back ends of the auxiliary-processor (APU) debugger of kvnview: everything
 * a back-end library needs to be built.
 *
 * An APU back end is a shared library that knows how to reach an auxiliary
 * processor (a DSP, a coprocessor) beside the main core.  "APU.LOAD
 * <library> [arguments]" opens it and calls its entry
 *
 *     int32_t APU_Interface(ApuServiceTable* table, ApuArgumentRequest* init);
 *
 * with the host's service table and the initialisation request (code
 * APU_REQ_INIT).  While the entry runs, the library registers its callbacks
 * and address spaces through the table; 1 keeps it loaded, any other value
 * closes it again.
 *
 * Every callback is called as (table, request, user word given at its
 * registration) and returns 1 for success; any other value is an error
 * status.  Every request record begins with its 32-bit code.  Buffers that
 * the host hands over for texts hold APU_TEXT_MAX characters, terminator
 * included.  Addresses are byte addresses of the APU space named by its
 * index (APU units times the unit of the space).
 *
 * This header includes only the C library's <stdarg.h> and <stdint.h>; it
 * is valid C and C++. */
#ifndef KVN_APUAPI_H
#define KVN_APUAPI_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APU_INTERFACE_VERSION 1
#define APU_TEXT_MAX 256
#define APU_MAX_SPACES 16
#define APU_MAX_PATTERN 28
#define APU_MAX_ARGUMENTS 255
#define APU_MAX_INSTRUCTION 64

/* Request codes. */
#define APU_REQ_INIT 1
#define APU_REQ_UNLOAD 2
#define APU_REQ_COMMAND 4
#define APU_REQ_CHANGED 8
#define APU_REQ_READ 16
#define APU_REQ_WRITE 32
#define APU_REQ_STEP 256
#define APU_REQ_GO 512
#define APU_REQ_STOP 1024
#define APU_REQ_DISASSEMBLE 4096
#define APU_REQ_STATE 8192
#define APU_REQ_MAP 0x4000
#define APU_REQ_BREAKPOINT 0x8000

/* APU states of the state request. */
#define APU_STATE_NOACCESS (-1)
#define APU_STATE_STOPPED 0
#define APU_STATE_RUNNING 1
#define APU_STATE_IDLE 2

/* Access types of the on-chip breakpoint request. */
#define APU_BP_PROGRAM 0
#define APU_BP_READ 10
#define APU_BP_WRITE 4
#define APU_BP_READWRITE 14

/* Bits of the breakpoint configuration word (service 28). */
#define APU_BPCONFIG_PROGRAM_ONCHIP 0x1
#define APU_BPCONFIG_DATA 0x6

typedef struct ApuServiceTable ApuServiceTable;
typedef int32_t (*ApuCallback)(ApuServiceTable* table, void* request, void* user);

/* A registered callback as the registration services return it. */
typedef struct ApuCallbackSlot {
  ApuCallback fn;
  void* user;
} ApuCallbackSlot;

/* Codes 1 (initialise) and 4 (APU.COMMAND): the argument vector over a
 * copy of the command text.  Entry 0 is the text before the first argument
 * (the library file name, or the command word); entries 1 to count - 1 the
 * arguments.  Per entry: values hold the number of a numeric argument, the
 * offset of an address and the start of a range (0 otherwise); the ends
 * hold the end of a range (0 otherwise).  The arrays marked "command only"
 * are null in the initialisation request. */
typedef struct ApuArgumentRequest {
  uint32_t code;
  uint32_t one;                /* 1 */
  const char* file;            /* the library file name (code 1), null (code 4) */
  const char* text;            /* copy of the command text */
  uint32_t count;              /* entries, entry 0 included */
  const char* const* texts;    /* the text of each entry, trailing blanks removed */
  const uint32_t* values;
  const uint32_t* values2;     /* command only: as values3 */
  const uint32_t* values3;
  const uint64_t* values64;
  const uint32_t* values4;     /* command only: as values5 */
  const uint32_t* values5;
  const uint64_t* values64b;
  const uint32_t* ends;        /* command only: as ends2 */
  const uint32_t* ends2;
  const uint64_t* ends64;
  const uint32_t* ends3;       /* command only: as ends4 */
  const uint32_t* ends4;
  const uint64_t* ends64b;
} ApuArgumentRequest;

/* Codes 2, 8, 256, 512, 1024: the code alone. */
typedef struct ApuPlainRequest {
  uint32_t code;
} ApuPlainRequest;

/* Codes 16 (read) and 32 (write). */
typedef struct ApuMemoryRequest {
  uint32_t code;
  uint32_t address;
  uint32_t space;   /* index of the APU space */
  uint32_t length;  /* bytes */
  uint32_t width;   /* access width in bytes, 0 any */
  uint8_t* buffer;
} ApuMemoryRequest;

/* Code 4096: decode the instruction at the address.  The back end writes
 * the texts (APU_TEXT_MAX each) and the length in bytes (0: not decodable,
 * at most APU_MAX_INSTRUCTION), flags and branch target. */
typedef struct ApuDisassembleRequest {
  uint32_t code;
  uint32_t address;
  uint32_t space;
  const uint8_t* bytes;  /* APU_MAX_INSTRUCTION bytes from the address (0 beyond readable memory) */
  char* text;
  char* symbolic;
  uint32_t length;
  uint32_t flags;
  uint32_t target;
} ApuDisassembleRequest;

/* Code 8192: the state of the APU.  In: the host's current state; out: the
 * state, the program counter and a state text for the status line (or
 * null, at most 15 characters are shown). */
typedef struct ApuStateRequest {
  uint32_t code;
  uint32_t pc;
  int32_t state;
  const char* text;
} ApuStateRequest;

/* Code 0x4000: map an address between the APU and the host.  Direction 0
 * maps an APU address (space = APU space index) to the host (space = a
 * remote-API access kind on return), 1 the other way round. */
typedef struct ApuMapRequest {
  uint32_t code;
  uint32_t address;
  uint32_t space;
  uint32_t direction;
} ApuMapRequest;

/* Code 0x8000: set (handle 0: return a new handle, and possibly change
 * start and end) or clear (the handle) an on-chip breakpoint. */
typedef struct ApuBreakpointRequest {
  uint32_t code;
  uint32_t start;
  uint32_t end;
  uint32_t space;
  uint32_t type;    /* APU_BP_PROGRAM, _READ, _WRITE, _READWRITE */
  uint32_t handle;
} ApuBreakpointRequest;

/* The host services.  Slots 3, 4, 10, 11 and 12 are null. */
struct ApuServiceTable {
  uint32_t version; /* APU_INTERFACE_VERSION */
  /* 1: prints a text into the message area (one trailing newline dropped). */
  int32_t (*Printf)(ApuServiceTable* table, const char* format, ...);
  /* 2: shows a text as a warning. */
  int32_t (*Warning)(ApuServiceTable* table, const char* format, ...);
  void* reserved3;
  void* reserved4;
  /* 5: executes a command line; 1, or -1 when it failed. */
  int32_t (*ExecuteCommand)(ApuServiceTable* table, const char* command);
  /* 6: the main target's run state: 1 running, 0 stopped, -1 system down. */
  int32_t (*GetTargetState)(ApuServiceTable* table, int32_t* state);
  /* 7: the dump flag becomes 1 when flag is 0, else 0; returns it. */
  int32_t (*SetDumpFlag)(ApuServiceTable* table, int32_t flag);
  /* 8: registers APU space index 0..15 ("P" is the program space) with its
   * unit (bytes per APU address) and the width in bytes of its accesses
   * (0 or 1: any); APU dumps group the bytes of a wider unit or access. */
  int32_t (*RegisterSpace)(ApuServiceTable* table, uint32_t index, const char* name, uint32_t unit, uint32_t word);
  /* 9: the software-breakpoint pattern (at most APU_MAX_PATTERN bytes). */
  int32_t (*SetBreakpointPattern)(ApuServiceTable* table, uint32_t length, const uint8_t* bytes);
  void* reserved10;
  void* reserved11;
  void* reserved12;
  /* 13, 14: read main-target memory (kind: a remote-API access kind). */
  int32_t (*ReadTargetMemory)(ApuServiceTable* table, uint32_t address, uint32_t kind, uint8_t* buffer,
                              uint32_t length, uint32_t width);
  int32_t (*ReadTargetMemoryEx)(ApuServiceTable* table, uint32_t address, uint32_t high, uint32_t kind,
                                uint8_t* buffer, uint32_t length, uint32_t width);
  /* 15, 16: write main-target memory; bit 7 of the kind verifies. */
  int32_t (*WriteTargetMemory)(ApuServiceTable* table, uint32_t address, uint32_t kind, const uint8_t* buffer,
                               uint32_t length, uint32_t width);
  int32_t (*WriteTargetMemoryEx)(ApuServiceTable* table, uint32_t address, uint32_t high, uint32_t kind,
                                 const uint8_t* buffer, uint32_t length, uint32_t width);
  /* 17 to 28: callback registrations; each returns the slot it filled. */
  ApuCallbackSlot* (*RegisterStateCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterUnloadCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterCommandCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterChangeCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterStepCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterGoCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterStopCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterReadCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterWriteCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterDisassembler)(ApuServiceTable* table, ApuCallback fn, void* user,
                                           uint32_t defaultLength, uint32_t word);
  ApuCallbackSlot* (*RegisterMapCallback)(ApuServiceTable* table, ApuCallback fn, void* user);
  ApuCallbackSlot* (*RegisterBreakpointCallback)(ApuServiceTable* table, ApuCallback fn, void* user,
                                                 uint32_t config);
  /* Set by service 26; the host does not read the first. */
  uint32_t disassemblerWord;
  uint32_t defaultInstructionLength;
};

/* The entry every back end exports. */
typedef int32_t (*ApuInterfaceFunction)(ApuServiceTable* table, ApuArgumentRequest* init);

#ifdef __cplusplus
}
#endif

#endif /* KVN_APUAPI_H */
