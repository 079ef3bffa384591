// Display back end: start-up, the screen request interpreter and the event
// pump.  The slot drivers of the screen, mouse, keyboard and sound, the
// program end and the memory load are those of the platform interface.
#pragma once

#include <cstdint>

#include "drivers/drv.h"
#include "core/host/platform.h"

// Starts the toolkit and builds the main window (nothing when the screen
// slot is "OFF"); a failure ends the program with exit code 2.
void X11_Init();

// Interprets one screen request (u16 length, operation stream).
void X11_ScreenRequest(DrvRecord request, DrvRecord reply);

int X11_WaitEvent(int descriptor, std::uint32_t ms);
int X11_ProcessOneEvent();
void X11_DrainEvents();
void X11_FlushPendingInput();
void X11_CancelTimer();
int X11_EventsPending();
void X11_WaitTimerExpired();
