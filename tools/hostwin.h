// The window commands of the host device and their STOre writers.
#pragma once

#include <cstdint>

// STOre components: the whole window layout (W), the windows of the current
// page (WPAGE) and the top window (WTOP).
int COM_StoreWindows(std::uintptr_t value);
int COM_StoreWinPage(std::uintptr_t value);
int COM_StoreWinTop(std::uintptr_t value);
