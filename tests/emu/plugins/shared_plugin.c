/* A simulator plug-in for the tests of the shared resource and the go
 * callbacks, built against the public plug-in header alone.  It reports
 * through SIMUL_Printf:
 *   at the load "SIM.LOAD shared.so <size>":  "create <result>" of
 *                                             SIMUL_CreateSharedResource
 *   at each go:                               "go <kind> <time>"
 *   on "SIM create <size>":                   "create <result>" (outside the
 *                                             initialisation)
 *   on "SIM write <offset> <length> <byte>":  "write <result>", the bytes all
 *                                             set to <byte>
 *   on "SIM read <offset> <length>":          "read <result> <bytes in hex>"
 * Lengths up to 256 bytes fit its buffer; longer ones are passed as given
 * with that buffer (the service refuses them first). */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "simulapi.h"

static unsigned char g_buffer[256];

static void Print(SimulApiTable* h, const char* format, ...) {
  va_list args;
  va_start(args, format);
  h->SIMUL_Printf(h, format, args);
  va_end(args);
}

static int OnGo(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  (void)user;
  Print(h, "go %u %llu", (unsigned)r->kind, (unsigned long long)r->time);
  return 0;
}

static int OnCommand(SimulApiTable* h, SimulCallbackStruct* r, void* user) {
  const SimulArguments* a = &r->arguments;
  (void)user;
  if (strcmp(a->texts[0], "create") == 0 && a->count > 1) {
    Print(h, "create %d", h->SIMUL_CreateSharedResource(h, (int)a->a[1]));
    return 1;
  }
  if (strcmp(a->texts[0], "write") == 0 && a->count > 3) {
    const int length = (int)a->a[2];
    memset(g_buffer, (int)a->a[3], sizeof g_buffer);
    Print(h, "write %d", h->SIMUL_WriteSharedResource(h, (int)a->a[1], length, g_buffer));
    return 1;
  }
  if (strcmp(a->texts[0], "read") == 0 && a->count > 2) {
    const int length = (int)a->a[2];
    char hex[2 * 16 + 1] = "";
    int result;
    int n;
    memset(g_buffer, 0, sizeof g_buffer);
    result = h->SIMUL_ReadSharedResource(h, (int)a->a[1], length, g_buffer);
    for (n = 0; n < result && n < 16; ++n) snprintf(hex + 2 * n, 3, "%02x", g_buffer[n]);
    Print(h, "read %d %s", result, hex);
    return 1;
  }
  return 0;
}

int SIMUL_Interface(SimulApiTable* h, SimulCallbackStruct* r) {
  const SimulArguments* a = &r->arguments;
  snprintf(a->modelName, 256, "shared");
  if (a->count > 1) Print(h, "create %d", h->SIMUL_CreateSharedResource(h, (int)a->a[1]));
  h->SIMUL_RegisterGoCallback(h, &OnGo, NULL);
  h->SIMUL_RegisterCommandCallback(h, &OnCommand, NULL, 4);
  return 1;
}
