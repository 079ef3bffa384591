// The Var output commands: one evaluation of HLL expressions, shown on the
// message line (Var.set, Var.Call), done silently (Var.Assign), printed into
// an output area or a script file channel (Var.PRINT, Var.WRITE), written
// as log lines when the target stops (Var.LOG), and returned as text by the
// script function V.STRING.
//
// Every expression is evaluated in an HllContext of its own and formatted
// on one line by the value formatter (views/varfmt.h).
#pragma once

#include <cstdint>

struct CommandEntry;

// ---- Commands -----------------------------------------------------------------------------
// code 0 set, 1 Call, 2 Assign: "[%options] expression".
int VAR_SetCommand(std::uintptr_t code);
// code 0 PRINT, 1 WRITE: "[#channel] [%CONT] { [%options] expression }".
int VAR_PrintCommand(std::uintptr_t code);
// "{ [%options] expression } [/option ...]".
int VAR_LogCommand(std::uintptr_t value);

// The rows of these commands in the Var group (views/vargroup.h).
extern CommandEntry VAR_OutputCommands[];
// Registers the group with these rows and V.STRING (start-up).
void VAR_InstallOutputCommands();

// ---- The log ------------------------------------------------------------------------------
// Events of run control: 0 idle handler, 1 the target came to rest, 2 the
// LOG command, 3 the target started, 4 a stop or spot stop being handled.
inline constexpr int kVarLogIdle = 0, kVarLogAtRest = 1, kVarLogCommand = 2, kVarLogStarted = 3,
                     kVarLogStopping = 4;
void VAR_LogEvent(int kind);
// The idle handler of timed and flagged logs.
int VAR_LogTimer(int);
// Ends the log (no lines afterwards).
void VAR_StopLog();
// The number of logged expressions (0: no log).
int VAR_LogCount();

// Log mode bits.
inline constexpr std::uint32_t kVarLogChanges = 0x1, kVarLogOnFlag = 0x2, kVarLogOnFlag2 = 0x4,
                               kVarLogOnTime = 0x8, kVarLogOnSpot = 0x10;
std::uint32_t VAR_LogMode();

// ---- Script function ------------------------------------------------------------------------
// V.STRING(expression): the value as text (at most 256 characters), the
// double quotes around a string removed.
void VAR_FuncString(void* result, const void* const* args);
