// The second message channel of the debug box (the analyzer controller, a
// module with its own firmware) and the writes into the box's non-volatile
// memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmuMessage;

// Runs a message on the second channel: extra goes to byte 7; the answer is
// polled for (after 1 s with pauses of 100 ms, "#suco_timeout" after 40 s
// while the time-outs are on).  Without the channel the message goes
// through EMU_ExecuteMessage.  Returns the status; 154 (the channel is gone)
// counts as 1.  Statuses other than 0 and 1 are recorded, those of 128 and
// above also shown and reported.
int EMU_ExecuteAuxMessage(EmuMessage* message, std::uint32_t lengthWord, std::uint8_t extra);

// The status of the analyzer controller (message 2 on the second channel):
// its error list, fatal text and diagnostic text are shown; the analyzer
// state byte is stored in *analyzerState.  Returns the message status (a
// failure stays pending).
int EMU_PollAuxStatus(std::uint8_t* analyzerState);

// Boots the analyzer controller from its firmware file (the analyzer names
// it): a RAM test with up to five passes, the code with verification, the
// start parameters (startByte among them) and the self test.  Only when the
// second channel exists; its ring is allocated at the first boot.  Failures
// raise ("#suco_ramerr", "#suco_codeverify", "#suco_timeout",
// "#emu_errsuco1", "#emu_errsuco", "!!fcc file corrupted").
void EMU_BootAuxController(std::uint8_t startByte, const char* firmwareName);

// Header fields of the analyzer controller's firmware file.
inline constexpr std::size_t kAuxRamTestOffset = 80;
inline constexpr std::size_t kAuxCodeOffset = 160;
inline constexpr std::size_t kAuxCodeSize = 164;

// Writes the box's non-volatile memory (message 57); addresses of the probe
// module's flash (bits 24-27 equal to 2) and of the integrator module's
// flash (other addresses above 0xFFFFFF) go to their writers when
// registered.  Returns the status.
int EMU_WriteBoxFlash(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
using EmuModuleFlashWriter = int (*)(std::uint32_t address, const std::uint8_t* data, std::uint32_t length);
// The flash writers of the probe and integrator back-ends (registered at
// start-up by their layer; null: the write is taken as done).
void EMU_RegisterModuleFlashWriters(EmuModuleFlashWriter probe, EmuModuleFlashWriter integrator);
// The integrator's writer alone (its layer registers after the probe's).
void EMU_RegisterIntegratorFlashWriter(EmuModuleFlashWriter integrator);
