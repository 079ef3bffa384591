// The start-up's window classes and the empty drivers of the Windows layer.
#pragma once

#include <cstdint>

#include "core/host/drvslot.h"

// Registers every window class of the layer: 1, or 0 at the first that
// cannot be registered.
int WIN32_RegisterClasses();
// Tests stand in for a failing registration: the registrar is asked for
// each class by name before it is registered (false: the registration fails).
using Win32ClassRegistrar = bool (*)(const char* className);
void WIN32_SetClassRegistrar(Win32ClassRegistrar registrar);
void WIN32_EmptyDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
