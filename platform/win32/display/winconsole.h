// The boxes of kvnview-win: the console of the core (reports, questions,
// configuration errors) and the warnings of the layer, and the end of the
// program.
#pragma once

#include <windows.h>

#include <string>

// Warning: OK.  Question: Yes and No, No the default, owned by the frame.
// ConfigError: OK and Cancel.  The boxes of the dialog request: Yes, No
// and Cancel (warning); Yes and No (exclamation); OK (warning); OK
// (information).  Error: OK, titled by the caller, without owner.
enum class Win32BoxKind { Warning, Question, ConfigError, YesNoCancel, YesNo, Notice, Information, Error };

// Every box of the layer goes through one hook: a box with the caption,
// owned by the owner window (flashed first).  Tests replace the hook to
// record the text and to answer: 1 OK or Yes, 0 No, -1 Cancel (or the box
// closed with Escape).
using Win32BoxHook = int (*)(Win32BoxKind kind, const std::string& text);
void WIN32_SetBoxHook(Win32BoxHook hook);  // null: the real box
int WIN32_Box(Win32BoxKind kind, const std::string& text);
// The same with its own caption and owner (null: none).
int WIN32_BoxWith(Win32BoxKind kind, const std::string& text, const std::string& caption, HWND owner);
void WIN32_WarningBox(const std::string& text);

// The Windows forms of the core's console: a report in a warning box, a
// question answered 1 for Yes and 0 for No, and a configuration error with
// the name of the configuration file.
void WIN32_ConsolePrint(const std::string& text);
int WIN32_ConsoleAsk(const std::string& text);
// Stops the drivers and ends the process with the code.
[[noreturn]] void WIN32_FatalEnd(int code);
