// The command area of kvnview-win: the prompt, the command line (an edit
// control whose keys and text become command-line events), the message line
// and the screen requests that fill them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

LRESULT CALLBACK WIN32_CommandAreaProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_CommandLineProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_MessageLineProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_PromptProc(HWND window, UINT message, WPARAM w, LPARAM l);

// Places the prompt, the command line and the message line.
void WIN32_LayoutCommandArea(HWND commandArea);
// Sends the command-line text to the core with a sub-code.
void WIN32_SendCommandLine(int subCode);
// Screen request 36 (flags, prompt, text, cursor), from its first argument.
void WIN32_CommandLineRequest(std::span<const std::uint8_t> stream, std::size_t at);
// Screen request 37 (one byte, then the row data).
void WIN32_MessageLineRequest(std::span<const std::uint8_t> stream, std::size_t at);
// Screen request 32: the labels and flags of the softkeys.
void WIN32_SoftkeyRequest(std::span<const std::uint8_t> stream, std::size_t at);
// The labels of a softkey request applied to a row of buttons and their
// flags words (the command area's softkeys or an editor's buttons): the
// number of labels read, or nothing for a request cut short; `end` gets
// the position after the request.
std::optional<int> WIN32_ApplySoftkeyLabels(std::span<const std::uint8_t> stream, std::size_t at, std::span<HWND> buttons,
                                            std::span<std::uint32_t> flags, std::size_t* end = nullptr);
// Empties and disables the first softkeys (-1: as many as the last request
// gave).
void WIN32_BlankSoftkeys(int count = -1);
// The softkeys shown, and one of them (null outside 0 to 49).
int WIN32_VisibleSoftkeyCount();
HWND WIN32_Softkey(int index);
// Screen request 42: the focus to the command line; the next character
// typed there goes to the core as it is.
void WIN32_FocusCommandLine();
