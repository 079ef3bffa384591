// Editor windows of kvnview-win: the edit control of a "KVNEDITCHILD"
// frame (rich edit, or a plain edit control with "NORICHEDIT"), the editor
// request (40) that loads its text in chunks, moves the caret, replaces
// lines and shows messages, the caret report, the text sent back, the copy
// to the clipboard, and find and replace-all.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

void WIN32_EditorRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_ReportEditorCaret(HWND frame, int code);
void WIN32_SendEditorText(int number);
void WIN32_CopyEditorText(int number);
// The control's whole text in its own line ends.
std::string WIN32_GetEditorText(int number);
int WIN32_EditorFind(HWND edit, const std::string& what, bool forward, bool matchCase, bool wholeWord, bool keepView);
void WIN32_EditorReplaceAll(bool wholeWord, HWND edit, const std::string& what, const std::string& replacement,
                            bool matchCase);

LRESULT CALLBACK WIN32_EditorEditProc(HWND edit, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_EditorFrameProc(HWND window, UINT message, WPARAM w, LPARAM l);
