// Console reports and program exit.
//
// Before the display is up, and whenever the display is in trouble, the
// program reports on its standard output.  A run without display also shows
// the texts of its message line there, on standard error.
#pragma once

#include <string_view>

void OS_ConsolePrint(const char* text);
// A text of the message line of a run without display, on standard error.
void OS_ConsoleMessage(const char* text);
int OS_ConsoleAsk(const char* text);  // never waits; always answers 0 ("no")
void OS_ConfigError(const char* text);
void OS_ReportAt(const char* text, const char* fileName, int line);
[[noreturn]] void OS_Exit(int code);

// Tests replace the console and the exit.  A console hook receives each
// line without its newline.  An exit hook must not return (it throws or
// ends the process); if it does return, the program ends anyway.
using OsConsoleHook = void (*)(std::string_view line);
using OsExitHook = void (*)(int code);
void OS_SetConsoleHook(OsConsoleHook hook);  // null: standard output
void OS_SetExitHook(OsExitHook hook);        // null: the C library's exit
