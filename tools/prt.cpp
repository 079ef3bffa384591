// Minimal for now: window printing comes with the printer support; there is
// no window to print yet.
#include "tools/prt.h"

void PRT_PrintActiveWindow() {}
