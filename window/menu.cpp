// Minimal for now: the menu language, the loaded menus and the command
// history come with the menu system; no menu is loaded and no entry exists.
#include "window/menu.h"

void MENU_Reset() {}
int MENU_DispatchItemWord() { return 0; }
int HIST_DispatchRecallWord() { return 0; }
