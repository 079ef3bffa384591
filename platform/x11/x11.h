// Display back end: start-up, the screen request interpreter, the event pump
// and the slot drivers of the screen, mouse, keyboard and sound.
#pragma once

#include <cstdint>

#include "drivers/drv.h"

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
[[noreturn]] void OS_ShutdownAndExit();
// The share of physical memory in use, in thousandths.
int OS_PhysMemoryLoad();

void DRV_ScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_MouseDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_KeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
