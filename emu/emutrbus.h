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
// connector (a box of type 2 always has it), the bits of the last activity
// poll and the activity history the state window shows.
struct TrBusActivity {
  bool present = false;
  bool active = false;           // the activity bit of the last poll
  bool level = false;            // the level bit of the last poll
  bool latched = false;          // activity seen since the last history step
  bool polled = false;           // a poll was taken since the state was reset
  std::uint32_t nextStepMs = 0;  // when the history moves on
  std::string history = "          ";  // 10 characters
};
TrBusActivity& EMU_TrBusActivity();
// The history mark of a step with activity.
inline constexpr char kTrBusActivityMark = 5;
// Polls the bus on a box with the connector: message 18 on link channel 0,
// whose first reply byte holds the activity bit (bit 3) and the level bit
// (bit 4).  The first poll after a reset only clears the activity bit.
// Activity is latched and raises the trigger flag of the target events;
// every 500 ms the history moves one character to the left and takes the
// mark when activity was latched since the last step, else a blank.  False
// (and the state unchanged) without the connector or a link, on a failed
// status or a reply that ends before its first byte.
bool EMU_PollTrBusActivity();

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
