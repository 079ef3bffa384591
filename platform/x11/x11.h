// Display back end: start-up, the event pump and the slot drivers of the
// screen, mouse, keyboard and sound.
#pragma once

#include <cstdint>

#include "drivers/drv.h"

void X11_Init();

int X11_WaitEvent(int descriptor, std::uint32_t ms);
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
