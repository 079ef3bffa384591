// The port analyzer's state windows: the port state window (short and long
// form) and the window of the asynchronous trigger unit.  Every field shows
// a value of the set-up or of the status and issues its PORT command.
#pragma once

// STATE opens the short form, TVIEW the long one; the long form also opens
// while a trigger option is in use.
int PORT_OpenStateWindow(bool longForm);
int PORT_OpenAsyncWindow();
