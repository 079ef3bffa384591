// Minimal for now: window records, pages and the window list come with the
// window system; starting it has nothing to set up yet.
#include "window/win.h"

void WIN_Init() {}
