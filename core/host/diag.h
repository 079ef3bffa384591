// Diagnostic handlers and diagnostic output.  Minimal for now: the DIAG
// command group and the message areas come later; until then the output
// lines are kept here (the most recent ones) so that they can be shown or
// checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
const std::vector<std::string>& DIAG_OutputLines();

// The diagnostic option word that DIAGOPT sets.  Minimal for now: the word
// and its setter; the DIAGOPT command comes with the diagnostic commands.
// Bit 0 makes the expression parser print its result records (PAR_DIAG).
std::uint32_t DIAG_OptionWord();
void DIAG_SetOptionWord(std::uint32_t value);
