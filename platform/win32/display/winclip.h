// The clipboard and drag and drop of kvnview-win: texts the core puts on
// the clipboard (in one piece or in pieces), the paste request, the drag of
// a text with the layer's OLE data object and drop source, and the drop
// targets of the frame and the text windows.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kWin32ClipboardBuffer = 512;
inline constexpr std::size_t kWin32DragBuffer = 296;

// Request 46: a zero-terminated text, cut at the clipboard buffer.
void WIN32_ClipboardPutText(std::string_view text);
// Request 59: kind 0 starts the accumulated text, others append; kind 2
// then puts it on the clipboard.
void WIN32_ClipboardPiece(int kind, std::string_view text);
void WIN32_ClipboardFlush();
// Request 54: the clipboard's text (shorter than 255 characters) posted
// as a paste for the command line.
void WIN32_PasteRequest();
// Request 51: one byte, then the text to drag; returns when the drag ended.
void WIN32_StartDrag(std::span<const std::uint8_t> stream, std::size_t at);
// Whether a drag of this layer runs (tool tips wait for its end).
bool WIN32_Dragging();
// Registers a drop target for a window: the frame's (number -1) or a text
// window's (one target per window number, used again when the number is).
void WIN32_RegisterDropTarget(HWND window, int number);
// Takes a window's drop target away before the window goes.
void WIN32_RevokeDropTarget(HWND window);

// The text a data object offers as CF_UNICODETEXT: each byte through the
// ANSI code page, then a zero.
std::wstring WIN32_DragUnicode(std::string_view text);
// The dropped text: up to the first zero or line feed, at most 4096.
std::string WIN32_DroppedLine(std::string_view data);
