// Window elements: element lists drawn into windows and dialogs.
#pragma once

struct WindowRecord;

// Draw handler of element windows: rebuilds the window's content.
int WIN_RefreshContent(WindowRecord& window);
// Event handler of element windows: 1 when the element took the code.
int WIN_ElementCommand(WindowRecord& window, int code);
// Lines that the element band of a window takes (0 without elements).
int WIN_ElementBandHeight(const WindowRecord& window);
