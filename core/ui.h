// Window events and UI dispatch: command-line events, window events, menus
// and dialogs that arrive as input words.
#pragma once

// Looks at the event at a queue position as it arrives; 1 when it was
// consumed on arrival (the queue then keeps only the handled word).
int WIN_HandleWindowEvent(int position);
// Dispatches the word being dispatched when it is a window event, a page
// word or a menu, toolbar or history word; 1 when it handled the word.
int WIN_DispatchUiEvent();
