// The display entry points of the platform interface, served by the X back
// end.
#include "core/host/platform.h"
#include "platform/x11/x11.h"

namespace {

const OsDisplayHooks kX11Display{
    &X11_Init,          &X11_WaitEvent,    &X11_DrainEvents, &X11_FlushPendingInput, &X11_CancelTimer,
    &X11_EventsPending, &DRV_ScreenDriver, &DRV_MouseDriver, &DRV_KeyboardDriver,    &DRV_SoundDriver,
};

}  // namespace

void OS_RegisterDisplay() { OS_SetDisplayHooks(&kX11Display); }
