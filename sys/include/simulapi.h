/* Simulator plug-ins of kvnview: everything a plug-in needs to be built.
 *
 * A plug-in is a shared library that models peripherals, interrupt sources
 * and memory-mapped devices around the built-in instruction-set simulator.
 * "SIM.LOAD <library> [arguments]" opens it and calls its entry
 *
 *     int SIMUL_Interface(SimulApiTable* handle, SimulCallbackStruct* record);
 *
 * with the service table and the argument record (kind SIMUL_KIND_INIT).
 * While the entry runs the plug-in registers its callbacks, allocates its
 * memory and opens its files; 1 keeps it loaded, any other value unloads it.
 * Every callback receives the table again, the record of its kind and the
 * user data given at its registration, and returns an integer.
 *
 * Conventions: simulated time is a count of picoseconds; 64-bit values
 * (times, frequencies, periods, cycle counts, wide port values) are passed
 * by address, low word first (uint64_t on this little-endian host); widths of
 * memory and port services are in bits; memory addresses are 32-bit and
 * passed by address.  A result of -1 or a null pointer means refused; a
 * service called at the wrong time (during or outside the initialisation,
 * while the core is stopped) also shows its warning and stops the
 * simulated core.  Sizes, widths, offsets and ids given to the services are
 * checked: out-of-range ones are refused.
 *
 * This header includes only the C library's <stdarg.h> and <stdint.h>; it
 * is valid C and C++. */
#ifndef KVN_SIMULAPI_H
#define KVN_SIMULAPI_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SimulApiTable SimulApiTable;
/* A registered callback or timer, as the registration services return it. */
typedef struct SimulCallback SimulCallback;
/* A file opened with SIMUL_OpenFile. */
typedef struct SimulFile SimulFile;
typedef struct SimulCallbackStruct SimulCallbackStruct;

typedef int (*SimulCallbackFunction)(SimulApiTable* handle, SimulCallbackStruct* record, void* user);

/* Kinds of SimulCallbackStruct (its first word). */
#define SIMUL_KIND_INIT 0
#define SIMUL_KIND_BUS_READ 1
#define SIMUL_KIND_BUS_WRITE 2
#define SIMUL_KIND_PORT_CHANGE 4
#define SIMUL_KIND_TIMER 16
#define SIMUL_KIND_EXIT 32
#define SIMUL_KIND_RESET 64
#define SIMUL_KIND_TERMINAL 128
#define SIMUL_KIND_COMMAND 256
#define SIMUL_KIND_GO 512
#define SIMUL_KIND_BREAK 1024

/* Mode word of SIMUL_StartTimer and SIMUL_Stall: bits 0 to 3 a clock. */
#define SIMUL_TIMER_CLOCK_MASK 0x00F
#define SIMUL_TIMER_RELATIVE 0x100 /* the value counts from now */
#define SIMUL_TIMER_PERIODIC 0x200 /* restarts itself (relative too) */
#define SIMUL_TIMER_CYCLES 0x400   /* the value is in cycles of the clock */

/* Flags of SIMUL_OpenFile: 0x10 (without 0x20) creates or truncates the
 * file for reading and writing, else 2 opens it for reading and writing and
 * 1 or none for reading; 0x20 places the position at the end; 0x100 selects
 * the file layer's other file mode. */

/* Arguments of SIMUL_Interface (kind 0) and of a command callback (kind
 * 256).  Every table has one entry per argument, 0 to count - 1; entry 0 is
 * argument 0 (the library name, or the command word) and is 0 in all the
 * numeric tables.  By the kind of an argument:
 *   number v:             a, b, d = low 32 bits of v; c, h = v
 *   range from..to:       a, b, d = from; c, h = from; i = to (low); j = to
 *   address:              a, b = offset; c = offset
 *   address range s..e:   a, b = s; c = s; i, k = e; j, l = e
 *   time t:               h = t
 *   string, other kinds:  0 everywhere
 * f and g hold the same as b and c, k and l as i and j.  The views are null
 * for SIMUL_Interface; for a command callback registered with a value width
 * above 4 they point to c, g, j and l, else to b, f, i and k. */
typedef struct SimulArguments {
  uint32_t one;             /* the constant 1 */
  char* modelName;          /* 256 characters: the model name SIM.List shows */
  const char* text;         /* the whole argument text, as typed */
  uint32_t count;           /* 1 + the arguments after argument 0 */
  const char* const* texts; /* each argument as typed, without trailing blanks */
  const uint32_t* a;
  const void* view1;
  const uint32_t* b;
  const uint64_t* c;
  const uint32_t* d;
  const uint32_t* e;
  const void* view2;
  const uint32_t* f;
  const uint64_t* g;
  const uint64_t* h;
  const void* view3;
  const uint32_t* i;
  const uint64_t* j;
  const void* view4;
  const uint32_t* k;
  const uint64_t* l;
} SimulArguments;

/* Bus read (kind 1) and write (kind 2): data is filled by a read callback;
 * clocks holds the wait cycles of the access on entry and the cycles the
 * access takes on return. */
typedef struct SimulBusAccess {
  uint32_t address;
  uint32_t data;
  uint32_t width; /* bits */
  uint32_t cycle; /* cycle type */
  uint32_t clocks;
} SimulBusAccess;
/* The same for callbacks registered with a value width above 4. */
typedef struct SimulBusAccessWide {
  uint64_t address;
  uint64_t data;
  uint32_t width;
  uint32_t cycle;
  uint32_t clocks;
} SimulBusAccessWide;

/* Port change (kind 4): the bits of the callback's range after and before. */
typedef struct SimulPortChange {
  uint32_t newValue;
  uint32_t oldValue;
} SimulPortChange;
typedef struct SimulPortChangeWide {
  uint64_t newValue;
  uint64_t oldValue;
} SimulPortChangeWide;

/* Terminal (kind 128): what the terminal window passes. */
typedef struct SimulTerminalEvent {
  uint32_t value;
} SimulTerminalEvent;

/* The record every callback receives.  Timer, exit, reset, go and break
 * callbacks have no fields after the time. */
struct SimulCallbackStruct {
  uint32_t kind;
  uint64_t time; /* the simulation time in ps */
  union {
    SimulArguments arguments;
    SimulBusAccess bus;
    SimulBusAccessWide busWide;
    SimulPortChange port;
    SimulPortChangeWide portWide;
    SimulTerminalEvent terminal;
  };
};

/* The service table (the processor handle).  header[0] is 1 for a
 * big-endian target, else 0; header[1] to header[4] read 4, 4, 0, 1 after
 * the system is up; the rest of the header is reserved.  The 48 services
 * follow in this fixed order; the first argument of each is the table. */
struct SimulApiTable {
  uint32_t header[8];
  /* 0 */ void (*SIMUL_Printf)(SimulApiTable* h, const char* format, va_list args);
  /* 1 */ void (*SIMUL_Warning)(SimulApiTable* h, const char* format, va_list args);
  /* 2 */ void (*SIMUL_Stop)(SimulApiTable* h);
  /* 3 */ void (*SIMUL_ClearPinUpdate)(SimulApiTable* h);
  /* 4 */ void* (*SIMUL_Alloc)(SimulApiTable* h, int size);
  /* 5 */ void (*SIMUL_Free)(SimulApiTable* h, void* block);
  /* 6 */ SimulCallback* (*SIMUL_RegisterCommandCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user,
                                                          int valueWidth);
  /* 7 */ SimulCallback* (*SIMUL_RegisterResetCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user);
  /* 8 */ SimulCallback* (*SIMUL_RegisterExitCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user);
  /* 9 */ uint64_t (*SIMUL_GetClockFrequency)(SimulApiTable* h, int clock, uint64_t* result);
  /* 10 */ void (*SIMUL_SetClockFrequency)(SimulApiTable* h, int clock, const uint64_t* frequency);
  /* 11 */ uint64_t (*SIMUL_GetClockPeriod)(SimulApiTable* h, int clock, uint64_t* result);
  /* 12 */ void (*SIMUL_SetClockPeriod)(SimulApiTable* h, int clock, const uint64_t* period);
  /* 13 */ uint64_t (*SIMUL_GetTime)(SimulApiTable* h, uint64_t* result);
  /* 14 */ uint64_t (*SIMUL_GetClockCycle)(SimulApiTable* h, int clock, uint64_t* result);
  /* 15 */ void (*SIMUL_Stall)(SimulApiTable* h, int mode, const uint64_t* time);
  /* 16 */ void (*SIMUL_StartTimer)(SimulApiTable* h, SimulCallback* timer, int mode, const uint64_t* time);
  /* 17 */ void (*SIMUL_StopTimer)(SimulApiTable* h, SimulCallback* timer);
  /* 18 */ void (*SIMUL_StopAllTimers)(SimulApiTable* h);
  /* 19 */ SimulCallback* (*SIMUL_RegisterTimerCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user);
  /* 20 */ int (*SIMUL_ReadMemory)(SimulApiTable* h, int bus, const uint32_t* address, int width, int timed,
                                   uint32_t* result);
  /* 21 */ int (*SIMUL_GetMemory)(SimulApiTable* h, int bus, const uint32_t* address, int width, int timed,
                                  uint64_t* result);
  /* 22 */ int (*SIMUL_WriteMemory)(SimulApiTable* h, int bus, const uint32_t* address, int width, int timed,
                                    const uint32_t* value);
  /* 23 */ int (*SIMUL_SetMemory)(SimulApiTable* h, int bus, const uint32_t* address, int width, int timed,
                                  const uint32_t* value);
  /* 24 */ SimulCallback* (*SIMUL_RegisterBusReadCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user,
                                                           int bus, const uint32_t* first, const uint32_t* last,
                                                           int valueWidth);
  /* 25 */ SimulCallback* (*SIMUL_RegisterBusWriteCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user,
                                                            int bus, const uint32_t* first, const uint32_t* last,
                                                            int valueWidth);
  /* 26 */ int (*SIM_RelocateBus)(SimulApiTable* h, SimulCallback* id, int bus, const uint32_t* first,
                                  const uint32_t* last);
  /* 27 */ int (*SIMUL_GetPort)(SimulApiTable* h, int port, int width, uint32_t* result);
  /* 28 */ int (*SIMUL_GetPortWide)(SimulApiTable* h, int port, int width, uint64_t* result);
  /* 29 */ int (*SIMUL_SetPort)(SimulApiTable* h, int port, int width, const uint32_t* value);
  /* 30 */ int (*SIMUL_SetPortWide)(SimulApiTable* h, int port, int width, const uint64_t* value);
  /* 31 */ SimulCallback* (*SIMUL_RegisterPortChangeCallback)(SimulApiTable* h, SimulCallbackFunction fn,
                                                              void* user, int port, int width, int valueWidth);
  /* 32 */ int (*SIMUL_CreateSharedResource)(SimulApiTable* h, int size);
  /* 33 */ int (*SIMUL_ReadSharedResource)(SimulApiTable* h, int offset, int length, void* destination);
  /* 34 */ int (*SIMUL_WriteSharedResource)(SimulApiTable* h, int offset, int length, const void* source);
  /* 35 */ SimulFile* (*SIMUL_OpenFile)(SimulApiTable* h, const char* name, int flags);
  /* 36 */ void (*SIMUL_CloseFile)(SimulApiTable* h, SimulFile* file);
  /* 37 */ int (*SIMUL_ReadFile)(SimulApiTable* h, SimulFile* file, void* buffer, int count);
  /* 38 */ int (*SIMUL_WriteFile)(SimulApiTable* h, SimulFile* file, const void* buffer, int count);
  /* 39 */ int (*SIMUL_ReadLineFile)(SimulApiTable* h, SimulFile* file, char* buffer, int size);
  /* 40 */ int (*SIMUL_WriteLineFile)(SimulApiTable* h, SimulFile* file, const char* text);
  /* 41 */ int (*SIMUL_SeekFile)(SimulApiTable* h, SimulFile* file, int offset, int origin);
  /* 42 */ int (*SIMUL_ReadTerminal)(SimulApiTable* h, int terminal);
  /* 43 */ int (*SIMUL_WriteTerminal)(SimulApiTable* h, int terminal, int character);
  /* 44 */ int (*SIMUL_StateTerminal)(SimulApiTable* h, int terminal);
  /* 45 */ SimulCallback* (*SIMUL_RegisterTerminalCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user,
                                                            int terminal);
  /* 46 */ SimulCallback* (*SIMUL_RegisterGoCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user);
  /* 47 */ SimulCallback* (*SIMUL_RegisterBreakCallback)(SimulApiTable* h, SimulCallbackFunction fn, void* user);
};

/* The entry every plug-in exports. */
#define SIMUL_INTERFACE_NAME "SIMUL_Interface"
typedef int (*SimulInterfaceFunction)(SimulApiTable* handle, SimulCallbackStruct* record);

#ifdef __cplusplus
}
#endif

#endif
