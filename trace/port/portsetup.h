// The port analyzer's set-up: the settings record with its defaults, the
// configuration derived from it (channel map, multiplexer list,
// synchronisation vectors, texts of the state window), the configuration
// message (101) that carries it to the module, and the queries of the timing
// display.  The recording side (states, status, upload, records, files) is
// in trace/port/portrec.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/methods/triggerdelay.h"

struct CommandEntry;
namespace traceitems {
struct ListItem;
}
using traceitems::ListItem;

// ---- Channels --------------------------------------------------------------------------------
// Channels 0 to 31 are the direct inputs, 32 to 1055 the multiplexed ones
// (32 groups of 32); 65537 stands for the output of the asynchronous
// trigger unit where a command takes it.
inline constexpr int kPortChannelCount = 1056;
inline constexpr int kPortDirectChannels = 32;
inline constexpr int kPortMuxBits = 32;
inline constexpr std::int32_t kPortAsyncChannel = 65537;
inline constexpr int kPortMaxSelected = 32;
inline constexpr int kPortMaxSync = 64;

// One entry per channel: the sample bit in bits 16 and up, the byte of the
// record's channel data in bits 8 to 15 and the mask within that byte in
// bits 0 to 7; -1 for a channel that is not recorded.
using PortChannelMap = std::array<std::int32_t, kPortChannelCount>;
inline constexpr std::int32_t kPortUnmapped = -1;

inline constexpr std::int32_t PORT_MapEntry(int bit, int byte, int mask) {
  return (bit << 16) | (byte << 8) | mask;
}
// The entry of direct channel i and of multiplexer bit b.
inline constexpr std::int32_t PORT_DirectEntry(int i) { return PORT_MapEntry(i, i / 8, 1 << (i % 8)); }
inline constexpr std::int32_t PORT_MuxEntry(int b) { return PORT_MapEntry(b, 4 + b / 8, 1 << (b % 8)); }
inline constexpr int PORT_EntryBit(std::int32_t entry) { return entry >> 16; }

// ---- Settings --------------------------------------------------------------------------------
enum class PortRateMode : std::uint8_t { Fix = 0, Transient = 1, Mux = 2 };
enum class PortEnable : std::uint8_t { Always = 0, Running = 1 };
enum class PortAsyncMode : std::uint8_t {
  Data = 0, Clock = 1, Sync = 2, Longer = 3, Shorter = 4, GlitchPlus = 5, GlitchMinus = 6, Glitch = 7
};
enum class PortCondition : std::int32_t { Low = 0, High = 1, Falling = 2, Rising = 3 };
// The trigger sources (TSELECT) and outputs (TOUT), in their table order.
enum class PortTriggerSource : int { BusA, BusB, BusC, BusD, Tsync, Async, Trigger, Break };
enum class PortTriggerOut : int { BusA, BusB, BusC, BusD, Trigger };
inline constexpr int kPortTriggerSources = 8;
inline constexpr int kPortTriggerOuts = 5;

// Pre-delay and delay: mode -2 DEFAULT, -1 a time, 0 and up a percentage.
inline constexpr std::int32_t kPortDelayDefault = kTriggerDelayDefault;
inline constexpr std::int32_t kPortDelayTime = kTriggerDelayTime;
using PortDelay = TriggerDelay;

struct PortSyncCondition {
  std::int32_t channel = -1;
  PortCondition condition = PortCondition::Low;
};

// A pattern of the asynchronous trigger unit: a set mask bit makes the bit
// a don't-care bit; polarity 0 "+", 1 "-".
struct PortAsyncPattern {
  std::uint8_t value = 0;
  std::uint8_t mask = 0xFF;
  std::uint8_t polarity = 0;
};

// The state byte's values (trace/port/portrec.h names them too): 5 before
// the first reset, SLAVE after it.
inline constexpr std::uint8_t kPortStateSlave = 6;
inline constexpr std::uint8_t kPortStateNotPresent = 5;

// The set-up, one instance for the life of the program.  The initialisers
// are the defaults that the reset applies.  Times are counts of 1/12.8 ns.
struct PortSetup {
  std::uint8_t state = kPortStateSlave;  // OFF 0, ARM 1, BREAK 2, TRIGGER 3, SLAVE 6; +0x10 a loaded file shown
  PortRateMode rateMode = PortRateMode::Transient;
  PortRateMode effectiveRateMode = PortRateMode::Transient;  // FIX in SLAVE state
  PortEnable enable = PortEnable::Always;
  std::uint8_t selfArm = 0;
  std::uint8_t autoArm = 1;
  std::uint8_t stack = 0;       // FIFO 0, STACK 1
  std::uint8_t mhz100 = 0;      // two samples per memory record
  std::uint8_t latch = 0;
  std::uint32_t rate = 50000000;       // Hz
  std::int64_t samplePeriod = 256;     // 12800000000 / rate
  std::int32_t size = 65535;           // memory records; depth - 1
  std::int32_t depth = 65536;          // reported by the module
  PortAsyncMode asyncMode = PortAsyncMode::Data;
  std::int64_t asyncTime = 0;
  PortAsyncPattern asyncData{0, 0xFF, 0};
  PortAsyncPattern asyncClock{0, 0xFF, 1};
  std::array<std::uint8_t, kPortTriggerSources> triggerSelect{0, 0, 0, 0, 1, 0, 0, 0};  // TSYNC ON
  std::array<std::uint8_t, kPortTriggerOuts> triggerOut{};
  PortDelay preDelay;
  PortDelay delay;
  std::int64_t triggerWidth = 0;
  std::int32_t triggerCount = 0;
  std::vector<std::int32_t> selected;         // multiplexed channels to record, at most 32
  std::vector<PortSyncCondition> sync;        // at most 64
  std::int32_t controlChannel = -1;           // -1 none, 65537 ASYNC

  std::uint8_t& select(PortTriggerSource s) { return triggerSelect[static_cast<int>(s)]; }
  std::uint8_t select(PortTriggerSource s) const { return triggerSelect[static_cast<int>(s)]; }
};

// What PORT_UpdateConfig derives from the set-up.
struct PortConfig {
  PortChannelMap map;                              // the configured channel map
  std::array<std::int32_t, kPortMuxBits> muxList;  // channel of each multiplexer bit, -1 free
  int muxGroups = 0;                               // groups of 32 that took a multiplexer bit
  std::int32_t controlBit = -1;                    // 0-31 direct, 32 + mux bit, 64 ASYNC
  std::uint64_t syncDontCare = ~0ull;
  std::uint64_t syncValue = 0;
  std::uint64_t syncEdge = 0;
  std::uint64_t attributes = ~0ull;                // bits 0-31 mux bits, 32-63 direct channels
  int shift = 0;                                   // 1 in 100MHZ mode
  std::uint8_t formatByte = 1;                     // 1, +16 LATCH, +32 MUX
  // Texts of the state window.
  std::string selectedText;    // the selected channels, comma-separated
  std::string syncText;        // "name cond,..." of the sync conditions
  std::string selectChoices;   // multiplexed channels that are not recorded
  std::string syncChoices;     // recorded channels without a sync condition
  std::string controlChoices;  // " ,ASYNC," and every name
  std::string controlName;     // the control channel's name, " " for none
  std::uint8_t analyzerPortSetting = 0;            // the main analyzer's port inputs: 15, 31 with LATCH, 0 unless SLAVE
  PortConfig() {
    map.fill(kPortUnmapped);
    muxList.fill(-1);
  }
};

PortSetup& PORT_Setup();
PortConfig& PORT_Config();
// Applies the defaults; the state and the depth the module reported stay,
// the size becomes depth - 1.  The configuration is recomputed by the next
// PORT_UpdateConfig.
void PORT_ResetSetup();

// Recomputes the configuration and sends it (operation 255); 0 on success.
int PORT_UpdateConfig();
// Message 101 with the operation (255 the whole set-up, 0 SLAVE, 1 OFF,
// 2 ARM, 3 TRIGGER, 4 BREAK, 5 INIT); the status minus 1 (0 success).  On
// the simulator the recorder layer gets the set-up instead.
inline constexpr int kPortOpConfig = 255;
int PORT_SendControl(int operation);
// The bytes of the configuration message (216) from the set-up and the
// configuration, as PORT_SendControl sends them.
inline constexpr int kPortConfigLength = 216;
void PORT_EncodeConfig(std::uint8_t* message);

// The STOre writer.
void PORT_StoreSetup();
// The "PORT" group's table and its entry handler, which locks the set-up
// commands on the simulator and makes the port analyzer's trace objects
// the current ones (PORT_SelectObjects, by the recording) before the
// sub-command runs.
CommandEntry* PORT_CommandTable();
int PORT_CommandGroup(std::uintptr_t value);
void PORT_SelectObjects();
// The group, its STOre item and SET follow the presence of the port
// analyzer (SET only on the simulator); called by the reset.
void PORT_SetCommandsPresent(bool present);
// The group's root row, the STOre writer and the NAME rebuild hook (once
// at start-up).
void PORT_RegisterCommands();

// ---- Queries of the timing display ---------------------------------------------------------------
// 2 for direct channels, 1 for a recorded multiplexed channel, 0 else.
int PORT_IsChannelUsed(std::int32_t channel);
// 1 when the channel is the control channel (not ASYNC).
int PORT_IsControlChannel(std::int32_t channel);
// The sync condition (0 to 3) of a single-channel name, 5 for none or a group.
int PORT_GetSyncCondition(const ListItem* name);

// The suffix that marks a channel's multiplexer group in the lists of the
// state window: a blank, ceil(g / 2) colons and, for even g, a full stop.
std::string PORT_ChannelSuffix(std::int32_t channel);
