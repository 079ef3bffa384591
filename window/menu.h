// Menus, toolbars and the history and menu input words.
#pragma once

// Loads the default menu file "kvn.men" from the system directory.
void MENU_Reset();
// Take the current input word: 0x4200-0x4FFF runs a menu entry, 0x4180-0x41FF
// recalls a command-history entry; 1 when the word was taken.
int MENU_DispatchItemWord();
int HIST_DispatchRecallWord();
