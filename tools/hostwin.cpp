// Minimal for now: the window commands and the store writers that window
// records carry come with the host window commands; until then the window
// components of STOre write no lines.
#include "tools/hostwin.h"

int COM_StoreWindows(std::uintptr_t) { return 1; }
int COM_StoreWinPage(std::uintptr_t) { return 1; }
int COM_StoreWinTop(std::uintptr_t) { return 1; }
