// Display back end: start-up, the screen request interpreter, the event
// pump and the slot drivers of the screen, mouse, keyboard and sound, which
// serve the platform interface once registered.
#pragma once

#include <cstdint>

#include "drivers/drv.h"
#include "core/host/platform.h"

// The drivers of the screen and sound slots.
void DRV_ScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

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
