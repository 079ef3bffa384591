// Diagnostic handlers, diagnostic output and the values the diagnostic
// commands leave.  The output lines go to the diagnostic output area through
// the printer that the command language registers (DIAG_SetAreaPrinter); the
// most recent ones are also kept here so that they can be shown or checked.
#pragma once

#include <cstdint>
#include <string>
#include <deque>

// A diagnostic handler: (selector, value1, value2, value3).
using DiagCallback = void (*)(std::uint32_t selector, std::uint32_t value1, std::uint32_t value2,
                              std::uint32_t value3);

inline constexpr int kDiagMaxCallbacks = 100;
inline constexpr std::size_t kDiagLineMax = 1011;

// Adds a handler (once); 0 when added or already present, -1 when the list
// holds 100 handlers already.
int DIAG_AddCallback(DiagCallback callback);

// Calls every registered handler in order with the four values; handlers
// registered during the loop are called too.
void DIAG_CallHandlers(std::uint32_t selector, std::uint32_t value1, std::uint32_t value2,
                       std::uint32_t value3);

// Prints one line into the diagnostic output area.
void DIAG_PrintAreaLine(const char* text);

// Formats one line (at most 1011 characters) and prints it.
void DIAG_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The diagnostic lines printed so far (the most recent 1000).
const std::deque<std::string>& DIAG_OutputLines();

// The diagnostic option word that DIAGOPT sets.  Minimal for now: the word
// and its setter; the DIAGOPT command comes with the diagnostic commands.
// Bit 0 makes the expression parser print its result records (PAR_DIAG).
std::uint32_t DIAG_OptionWord();
void DIAG_SetOptionWord(std::uint32_t value);

// The two result words of the hardware's diagnostic request (_Value1 and
// _Value2; FLASHPROG also sets value 1).  Index 2 is _Value2, every other
// index _Value1.  They keep their values until written again.
void DIAG_SetValue(int index, std::uint32_t value);
std::uint32_t DIAG_GetValue(int index);

// The message area that diagnostic output goes to (0 the default area); set
// at every DIAG command.
int DIAG_OutputArea();
void DIAG_SetOutputArea(int area);

// The printer of the diagnostic output area: (area, text).  Without one the
// lines are only kept.
using DiagAreaPrinter = void (*)(int area, const char* text);
void DIAG_SetAreaPrinter(DiagAreaPrinter printer);

// The duration in microseconds of the last TDIAG or UDIAG measurement.
std::uint64_t DIAG_LastTiming();
void DIAG_SetLastTiming(std::uint64_t microseconds);

// The EE write enable that the bus access's EE writes read (off at start);
// changed only by DIAG with its selector.
bool DIAG_EeWriteEnabled();
void DIAG_SetEeWriteEnabled(bool on);

// The hardware layer's diagnostic handler: sends the four values to the
// debug hardware and keeps the two result words (DIAG_SetValue).  Null when
// no hardware layer has installed one.
void DIAG_SetHardwareHandler(DiagCallback handler);
DiagCallback DIAG_HardwareHandler();
// The number of registered handlers.
int DIAG_CallbackCount();
