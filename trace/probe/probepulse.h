// The probe module's pulse generator: one output (with an optional copy on
// the BUSA line), set up with message 70; single pulses go out as message
// 71 with the same fields.  The PULSE group of the devices page drives it
// while a probe is present; without one the commands keep their values and
// nothing is sent.  Times are 64-bit counts of 1/12.8 ns.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "trace/probe/probe.h"

struct CommandEntry;

inline constexpr std::uint8_t kPulseSetupCode = 70;
inline constexpr std::uint8_t kPulseSingleCode = 71;
inline constexpr std::uint32_t kPulseMessageLength = 24;

// Polarity codes of the settings (ProbePulseSetup of trace/probe/probe.h).
inline constexpr std::uint8_t kPulsePlus = 0;
inline constexpr std::uint8_t kPulseMinus = 1;
inline constexpr std::uint8_t kPulseSym = 2;

// The eight bytes at offsets 16 to 23 of the pulse messages, and the
// settings the hardware really uses (what the encoding could express).
struct PulseEncoding {
  std::array<std::uint8_t, 8> fields{};
  ProbePulseSetup used;
};

// Encodes the settings for a module whose record tick is `tick` time
// units; `outputENegative` is the polarity of trigger output E.
PulseEncoding PULSE_Encode(const ProbePulseSetup& setup, std::int64_t tick, bool outputENegative);

// Message 70 with the settings (only with a probe), and the settings the
// hardware uses written back.
void PULSE_Send();
// The defaults, then PULSE_Send.
void PULSE_Reset();
// "width:... period:... pol: -" of the message line.
std::string PULSE_StateText();

// The STOre writer (row PULSEP of the STOre table).
int PULSE_StoreSetup(std::uintptr_t value);

// The group's table and its root row (locked until a probe is found).
extern CommandEntry PULSE_CommandTable[];
int PULSE_CommandGroup(std::uintptr_t table);
// Registers the group's row, the STOre row's writer; and locks or unlocks
// the group as a probe is found or lost.
void PULSE_RegisterCommands();
void PULSE_SetPresent(bool present);
