// The trigger bus: the connector through which debug boxes and outside
// equipment exchange break and trigger signals.  The TrBus group sets its
// direction, active level or edge and arming, sends trigger pulses and
// chooses which events drive the bus or are driven by it.
//
// The settings go to the box as message 17 on link channel 0 (sub-code:
// direction * 16 | (mode ^ 1) * 4 | 0x20 when not armed, 0x2 for the first
// message of a pulse); the signal flags travel in the option bytes 28 (out)
// and 29 (set) of the messages that carry options.
#pragma once

#include <cstdint>
#include <string>

struct CommandEntry;

enum class TrBusSignal : int { SetBreak, SetABreak, SetATrigger, OutBreak, OutABreak, OutATrigger, OutGo, Count };

struct TrBusState {
  std::uint8_t direction = 0;  // 0 Out, 1 In
  std::uint8_t mode = 0;       // 0 Low, 1 High, 2 Falling, 3 Rising
  std::uint8_t armed = 0;
  std::uint8_t signals[static_cast<int>(TrBusSignal::Count)] = {};
};
TrBusState& EMU_TrBus();

// What the hardware inventory learns of the bus: whether the box has the
// connector (a box of type 2 always has it), the level now and the activity
// history the state window shows.
struct TrBusActivity {
  bool present = false;
  bool level = false;
  std::string history = "          ";  // 10 characters
};
TrBusActivity& EMU_TrBusActivity();

extern CommandEntry EMU_TrBusTable[];
int EMU_CmdTrBus(std::uintptr_t value);
// Message 17 with the current settings (pulse: the first message of a
// trigger pulse); the status (255 without a link).
int EMU_SendTrBusSettings(bool pulse = false);
std::uint8_t EMU_TrBusSubCode(bool pulse);
// The option bytes 28 and 29 of the common message header.
std::uint8_t EMU_TrBusOutMode();
std::uint8_t EMU_TrBusSetMode();
void EMU_ResetTrBus();
int EMU_TrBusWindow(std::uintptr_t value);
