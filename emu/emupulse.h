// The pulse generators of the alternate debug system (PULSE: generator 1
// with width, period and polarity; PULSE2: generator 2, width only) and the
// eXception group, which on that system pulses exception lines and on the
// others is the reset and NMI line group of the ROM modules.
//
// The settings live on the host; only single pulses go to the hardware, as
// message 9 (sub-code 1: generator 1 with its own settings, 2: generator 2
// with the width in microseconds at offset 16).  Times are 64-bit counts of
// 1/12.8 ns.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;
struct WindowRecord;

inline constexpr std::int64_t kPulseMicrosecond = 12800;
inline constexpr std::int64_t kPulseMillisecond = 12800000;
inline constexpr std::uint32_t kPulseUpdateBit = 0x8;  // of EmuUpdateFlags: pulse settings changed

struct PulseSettings {
  std::int64_t width = kPulseMicrosecond;
  std::int64_t period = kPulseMillisecond;
  std::uint8_t periodic = 0;
  std::uint8_t negative = 1;  // polarity: 0 "+", 1 "-"
};

struct Pulse2Settings {
  std::int64_t width = 10 * kPulseMillisecond;  // whole microseconds, 1 us to 1 s
  std::uint8_t negative = 1;
};

struct ExceptionPulseSettings {
  std::uint8_t on = 1;        // eXception.ON / OFF
  std::uint8_t line = 0;      // the selected pulse line, 0 none
  std::int64_t width = kPulseMicrosecond;
  std::int64_t period = 0;
  std::uint8_t periodic = 0;
  int elementFilter = -1;     // of the eXception window
};

PulseSettings& EMU_Pulse();
Pulse2Settings& EMU_Pulse2();
ExceptionPulseSettings& EMU_ExceptionPulse();

// The reset and NMI line settings of the ROM modules that the eXception
// group serves outside the alternate system; their owner registers the
// group's handler, its reset and the settings at start-up (null: none).
struct RomLineSettings {
  std::uint8_t resetNegative = 1;
  std::uint8_t nmiNegative = 1;
  std::uint8_t nmiBreak = 0;
  std::uint8_t resDtr = 0;
  std::uint8_t resRts = 0;
  std::uint8_t nmiDtr = 0;
  std::uint8_t nmiRts = 0;
};
struct RomLineGroup {
  int (*group)(std::uintptr_t value) = nullptr;
  void (*reset)() = nullptr;
  const RomLineSettings* (*settings)() = nullptr;
};
void EMU_RegisterRomLineGroup(const RomLineGroup& group);

// ---- Tables and group handlers ----------------------------------------------------
extern CommandEntry EMU_PulseTable[];
extern CommandEntry EMU_Pulse2Table[];
extern CommandEntry EMU_ExceptionTable[];
int EMU_CmdPulse(std::uintptr_t value);
int EMU_CmdPulse2(std::uintptr_t value);
int EMU_CmdException(std::uintptr_t value);

// ---- Operations -------------------------------------------------------------------
// One pulse: generator 2 with the width in microseconds, or generator 1
// with its own settings when the width is 0.  A failure is shown, not raised.
void EMU_SendPulse(std::uint32_t widthUs);
void EMU_PulseChanged();
void EMU_UpdatePulseLocks();
void EMU_ResetPulse();
void EMU_ResetPulse2();
void EMU_ResetException();
// The state texts of the message line.
std::string EMU_PulseStateText();
std::string EMU_Pulse2StateText();
std::string EMU_ExceptionStateText();

// ---- STOre writers ------------------------------------------------------------------
int EMU_StorePulse(std::uintptr_t value);
int EMU_StorePulse2(std::uintptr_t value);
int EMU_StoreException(std::uintptr_t value);

// ---- Windows ---------------------------------------------------------------------------
int EMU_PulseWindow(std::uintptr_t value);
int EMU_Pulse2Window(std::uintptr_t value);
int EMU_ExceptionWindow(std::uintptr_t value);
void EMU_PulseWindowUpdate(WindowRecord& window);
