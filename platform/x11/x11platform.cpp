// The display entry points of the platform interface, served by the X back
// end.
#include "core/host/platform.h"
#include "platform/x11/x11.h"

void OS_DisplayInit() { X11_Init(); }
int OS_DisplayWaitEvent(int descriptor, std::uint32_t ms) { return X11_WaitEvent(descriptor, ms); }
void OS_DisplayDrainEvents() { X11_DrainEvents(); }
void OS_DisplayFlushPendingInput() { X11_FlushPendingInput(); }
void OS_DisplayCancelTimer() { X11_CancelTimer(); }
int OS_DisplayEventsPending() { return X11_EventsPending(); }
