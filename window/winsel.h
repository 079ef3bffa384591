// Input focus, text selection, line markers and the screen image.
//
// Three highlights are not part of a window's content: the input focus (one
// window at a time), the selection (a column range on one line, shown
// inverted) and the line marker (a line range in a marker colour set).  They
// are applied to a window's cells only while its rows are sent: the redraw
// pass calls WIN_ApplyHighlights before and after comparing the rows, and
// because both mappings are their own inverses the second call restores the
// content exactly.
//
// The screen image is a cell copy of the whole screen with window frames,
// made for printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "window/win.h"

// The "not set" value of selection columns and lines.
inline constexpr int kSelNotSet = 0x10001000;

// ---- Input focus and selection ----------------------------------------------------
void WIN_SetInputFocus(WindowRecord& window);
void WIN_ClearInputFocus();
WindowRecord* WIN_FocusWindow();
// The status painter of the redraw pass: the focus window's, else the default.
WinStatusPainter WIN_FocusStatusPainter();
// Puts back a focus status painter kept earlier with its window: it applies
// only while that window still has the input focus (else, and with a null
// window, the default painter is used).
void WIN_SetFocusStatusPainter(WindowRecord* window, WinStatusPainter painter);
// The default status painter: the current device's status-line painter.
void WIN_DefaultStatusPainter();

void WIN_StartSelection(WindowRecord& window);
void WIN_SetSelectionRange(WindowRecord& window, int firstColumn, int lastColumn, int line);
void WIN_SetSelectionRangeInside(WindowRecord& window, int firstColumn, int lastColumn, int line);
void WIN_SetSelection(WindowRecord& window, int firstColumn, int lastColumn, int line);
WindowRecord* WIN_SelectingWindow();
bool WIN_PointerSelecting();
void WIN_SetPointerSelecting(bool on);
// The global selection range (content coordinates; kSelNotSet when not set).
struct WinSelectionRange {
  int firstColumn = kSelNotSet;
  int lastColumn = kSelNotSet;
  int line = kSelNotSet;
};
const WinSelectionRange& WIN_SelectionRange();

int WIN_IsPointInSelection(const WindowRecord& window);
void WIN_EndSelection(WindowRecord& window);
void WIN_ForgetPointedWindow(WindowRecord& window);
// Moves the selection line of the selecting window by the pending line step.
void WIN_ShiftPointedLine(WindowRecord& window);
std::uint32_t WIN_SelectField(WindowRecord& window);
std::uint32_t WIN_SelectMaskedField(WindowRecord& window, std::uint32_t mask);
// Copies the selected characters into the buffer (zero-terminated, at most
// capacity - 1 characters) and into the last picked text; returns the count.
std::size_t WIN_GetPointedText(WindowRecord& window, char* buffer, std::size_t capacity);
std::size_t WIN_GetLastPickedText(char* buffer, std::size_t capacity);
void WIN_SetLastPickedText(std::string_view text);
void WIN_CenterPointer();

// ---- Line marker ---------------------------------------------------------------------
void WIN_SetLineMarker(WindowRecord& window, int firstColumn, int lastColumn, int line, std::int32_t value,
                       int priority, int colourMode);
void WIN_ClearLineMarker();
// The marker colour mapping of one cell (its own inverse).
std::uint32_t WIN_MarkerMapCell(std::uint32_t cell, int colourMode);
void WIN_ApplyHighlights(WindowRecord& window);
// The marker priority starts at 0 when the screen-driver client starts.
void WIN_ResetMarkerPriority();
int WIN_MarkerPriority();
WindowRecord* WIN_MarkerWindow();

// ---- Screen image --------------------------------------------------------------------
struct WinScreenImage {
  int columns = 0;  // the display's largest screen
  int lines = 0;
  std::vector<std::uint32_t> cells;  // lines x columns cells, plus one
  std::uint32_t At(int column, int line) const {
    return cells[static_cast<std::size_t>(line) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
  }
};
void WIN_ComposeScreenImage();
void WIN_PutWindowInImage(WindowRecord& window);
void WIN_MarkImageRange(int firstColumn, int lastColumn, int line);
void WIN_FreeScreenImage();
const WinScreenImage& WIN_ScreenImage();
