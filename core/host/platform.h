// Host services of the platform interface: console reports and the program
// exit, the start of the display and the waits that keep it alive, the
// memory load of the host, the loader of shared libraries, and the drivers
// of the screen, mouse, keyboard and sound slots.  The core, the window
// system and the drivers reach the platform only through these; the display
// back end of the program (platform/x11/ for kvnview) registers its part at
// start-up (OS_SetDisplayHooks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/drvslot.h"

// ---- Console reports and program exit -----------------------------------------------------
// Before the display is up, and whenever the display is in trouble, the
// program reports on its standard output.  A run without display also shows
// the texts of its message line there, on standard error.
void OS_ConsolePrint(const char* text);
// A text of the message line of a run without display, on standard error.
void OS_ConsoleMessage(const char* text);
// A start-up or progress text that a run without display shows on its
// console instead of its status line: on standard output, where the Windows
// build too writes it (it shows no box for these).
void OS_ConsoleProgress(const char* text);
int OS_ConsoleAsk(const char* text);  // never waits; always answers 0 ("no")
void OS_ConfigError(const char* text);
void OS_ReportAt(const char* text, const char* fileName, int line);
[[noreturn]] void OS_Exit(int code);

#ifdef _WIN32
// In the Windows build the console is the Windows layer's message boxes: a
// report, and a question answered yes (1) or no (0).
void OS_HostConsoleBox(const std::string& text);
int OS_HostConsoleQuestion(const std::string& text);
// The configuration error box (with the configuration file's name), and the
// end of the program (the layer's clean-up, then the process ends).
void OS_HostConfigError(const std::string& text, const std::string& configName);
[[noreturn]] void OS_HostExit(int code);
#endif

// Tests replace the console and the exit.  A console hook receives each
// line without its newline.  An exit hook must not return (it throws or
// ends the process); if it does return, the program ends anyway.
using OsConsoleHook = void (*)(std::string_view line);
using OsExitHook = void (*)(int code);
void OS_SetConsoleHook(OsConsoleHook hook);  // null: standard output
void OS_SetExitHook(OsExitHook hook);        // null: the C library's exit
// The name of the configuration file that OS_ConfigError shows; its reader
// registers it at start-up (null: an empty name).
using OsConfigNameHook = const std::string& (*)();
void OS_SetConfigNameHook(OsConfigNameHook hook);

// Drains pending display events, stops all drivers and ends the program
// with exit code 0.
[[noreturn]] void OS_ShutdownAndExit();
// The share of physical memory in use, in thousandths.
int OS_PhysMemoryLoad();
// The most memory in bytes this process can hold: the host's physical
// memory, or less when the process's address-space or data limit is lower.
std::uint64_t OS_HostMemoryLimit();

// ---- Display ------------------------------------------------------------------------------
// The display back end of the program registers its entry points at
// start-up; until it does, no display runs: the program reports on its
// console, the waits return their time unchanged and the display slots'
// drivers answer empty.
struct OsDisplayHooks {
  void (*init)();
  int (*waitEvent)(int descriptor, std::uint32_t ms);
  void (*drainEvents)();
  void (*flushPendingInput)();
  void (*cancelTimer)();
  int (*eventsPending)();
  // The drivers of the screen, mouse, keyboard and sound slots.
  DriverEntry screen;
  DriverEntry mouse;
  DriverEntry keyboard;
  DriverEntry sound;
};
void OS_SetDisplayHooks(const OsDisplayHooks* hooks);  // null: no display
// Registers the display back end that the program links (for kvnview the X
// back end of platform/x11/, which defines it) with OS_SetDisplayHooks; the
// program entry calls it at start-up.
void OS_RegisterDisplay();

// Starts the display and builds the main window (nothing when the screen
// slot is "OFF"); a failure ends the program with exit code 2.
void OS_DisplayInit();
// Waits for one display event, input on the descriptor (-1: none) or on a
// remote channel, or the end of the time; returns 0, or the time unchanged
// when no display runs.
int OS_DisplayWaitEvent(int descriptor, std::uint32_t ms);
// Processes all pending display events without waiting.
void OS_DisplayDrainEvents();
// Delivers the input records that the display deferred.
void OS_DisplayFlushPendingInput();
// The display's hook before every event wait.
void OS_DisplayCancelTimer();
// Nonzero when display events are pending.
int OS_DisplayEventsPending();
// The slot drivers of the display: the registered back end's, or an empty
// answer.
void OS_DisplayScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void OS_DisplayMouseDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void OS_DisplayKeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void OS_DisplaySoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
// The drivers of the mouse and the keyboard, which every display shares:
// mouse input comes with the display's events, the keyboard answers only its
// capability record.
void DRV_MouseDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_KeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
// The capability record of the sound slot's driver.
void OS_DisplaySoundCapability(DrvRecord reply);

// ---- Shared libraries ---------------------------------------------------------------------
// Libraries built outside the program (plug-ins and interface libraries) are
// bound through the platform's dynamic loader.  OS_LibraryOpen opens one by
// its file name with all its symbols bound at once and made global; null
// when it cannot be opened.  OS_LibrarySymbol looks an entry up (null: not
// there); OS_LibraryClose returns the loader's result (0 done).  After a
// failure OS_LibraryError gives the loader's text of it.
void* OS_LibraryOpen(const char* fileName);
void* OS_LibrarySymbol(void* library, const char* name);
int OS_LibraryClose(void* library);
std::string OS_LibraryError();

// ---- Shared block of the simulator ----------------------------------------------------------
// A block of memory that the instances of the program on one host share,
// with a lock and a signal for each instance: the simulator's shared
// resource lives in it.  This build offers none: SIMUL_SharedBlockOpen
// answers null, the lock and the signals do nothing and a wait ends at once
// with 1.  A platform that has such a block (and a test that stands in for
// one) registers its operations with OS_SetSharedBlockHooks.
struct OsSharedBlockHooks {
  // The block of size bytes, created zero-filled with its first 32-bit word
  // = size when it does not exist yet; *mapped receives the bytes that can
  // be addressed (an existing block keeps the size it was created with).
  // Null: none.
  std::uint8_t* (*open)(std::uint32_t size, std::uint32_t* mapped);
  int (*lock)();  // exclusive access: 0, or -1 when it cannot be had
  void (*unlock)();
  void (*signal)(int instance);  // releases an instance that waits on this one
  int (*wait)(int instance);     // waits for a signal of the instance: 1 signalled, 0 not yet, -1 give up
};
void OS_SetSharedBlockHooks(const OsSharedBlockHooks* hooks);  // null: this build's (none)
std::uint8_t* SIMUL_SharedBlockOpen(std::uint32_t size, std::uint32_t* mapped);
int SIMUL_SharedBlockLock();
void SIMUL_SharedBlockUnlock();
void SIMUL_SharedBlockSignal(int instance);
int SIMUL_SharedBlockWait(int instance);
