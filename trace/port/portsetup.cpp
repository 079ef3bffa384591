// The port analyzer's set-up: the settings record, the configuration derived
// from it, the configuration message that carries both to the module, and
// the queries of the timing display.
#include "trace/port/portsetup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/host/state.h"
#include "emu/emumsg.h"
#include "trace/core/analyzer.h"
#include "trace/core/portlayer.h"
#include "trace/items/channels.h"
#include "trace/port/portrec.h"
#include "window/scr.h"

namespace {

// Derives the channel map, multiplexer list, sync vectors and window texts from the port settings
// and exchanges the result with the module in message 101. PORT_UpdateConfig rebuilds the
// configuration in a fixed order and then calls PORT_SendControl, which encodes the message and,
// on success, writes the module's answers back into the settings. All of it works on the single
// g_port record, which the helpers reach through S() and C(). The rebuild also changes the
// settings themselves: sync conditions and a control channel that are no longer recorded are
// removed from them.
struct SetupState {
  PortSetup setup;
  PortConfig config;
  bool claimingHook = false;  // the module-bus hook is being claimed by the set-up itself
};

SetupState g_port = [] {
  SetupState s;
  s.setup.state = kPortStateNotPresent;
  return s;
}();

// Repeats the initialisation of g_port, because the member default of the state is SLAVE and not
// kPortStateNotPresent. Unlike PORT_ResetSetup it also discards the configuration and the reported
// depth.
void ResetState() {
  g_port = SetupState{};
  g_port.setup.state = kPortStateNotPresent;
}
KvnResetRegistration g_reset(&ResetState);

PortSetup& S() { return g_port.setup; }
PortConfig& C() { return g_port.config; }

// The mask removes the loaded-file flag, so 0x16 still counts as SLAVE.
bool Slave() { return (S().state & 0x0F) == kPortStateSlave; }

bool Selected(std::int32_t channel) {
  const auto& s = S().selected;
  return std::find(s.begin(), s.end(), channel) != s.end();
}

// The name of a channel as the lists of the state window show it.
std::string Listed(std::int32_t channel) {
  char name[32] = {};
  if (!NAME_FindByBit(channel, name)) return {};
  return name + PORT_ChannelSuffix(channel);
}

void AppendItem(std::string& list, const std::string& item) {
  if (item.empty()) return;
  if (!list.empty()) list += ',';
  list += item;
}

// Indexed by the value of PortCondition, so the order has to follow that enumeration.
constexpr const char* kConditionWords[] = {"LOW", "HIGH", "FALLING", "RISING"};

bool IsEdge(PortCondition c) { return c == PortCondition::Falling || c == PortCondition::Rising; }

// The multiplexer bits: the edge conditions of selected channels first (in
// the order of the sync list), then the other selected channels sorted by
// their line; the groups of 32 of the latter are counted.
void AssignMultiplexer(PortConfig& c) {
  const PortSetup& s = S();
  // Edge channels come first and so take the lowest multiplexer bits; if more than 32 channels
  // competed, the cut in the last loop would hit the others before them. A channel that the sync
  // list names twice is entered once.
  std::vector<std::int32_t> edges;
  for (const PortSyncCondition& p : s.sync)
    if (IsEdge(p.condition) && Selected(p.channel) &&
        std::find(edges.begin(), edges.end(), p.channel) == edges.end())
      edges.push_back(p.channel);
  std::vector<std::int32_t> rest;
  std::set<std::int32_t> groups;
  for (std::int32_t channel : s.selected) {
    if (std::find(edges.begin(), edges.end(), channel) != edges.end() ||
        std::find(rest.begin(), rest.end(), channel) != rest.end())
      continue;
    rest.push_back(channel);
    groups.insert(channel / kPortMuxBits);
  }
  c.muxGroups = static_cast<int>(groups.size());
  std::stable_sort(rest.begin(), rest.end(),
                   [](std::int32_t a, std::int32_t b) { return a % kPortMuxBits < b % kPortMuxBits; });
  edges.insert(edges.end(), rest.begin(), rest.end());
  c.muxList.fill(-1);
  // The position in the merged list is the multiplexer bit, and whatever lies beyond 32 entries
  // stays unmapped. Channel 40 at position 9 gives muxList[9] = 40 and the map entry 0x90502: bit
  // 9, byte 5, mask 2.
  for (std::size_t b = 0; b < edges.size() && b < static_cast<std::size_t>(kPortMuxBits); ++b) {
    const std::int32_t channel = edges[b];
    c.muxList[b] = channel;
    if (channel >= 0 && channel < kPortChannelCount)
      c.map[static_cast<std::size_t>(channel)] = PORT_MuxEntry(static_cast<int>(b));
  }
}

// The range test comes before the index, so -1 and the ASYNC number 65537 simply count as not
// mapped. It reads the global map, which therefore has to be filled before the builders call it.
bool Mapped(std::int32_t channel) {
  return channel >= 0 && channel < kPortChannelCount && C().map[static_cast<std::size_t>(channel)] != kPortUnmapped;
}

// The sample bit of a recorded channel in the synchronisation and control
// vectors: a direct channel its own bit, a multiplexed one 32 plus its
// multiplexer bit.
int SampleBit(std::int32_t channel) {
  // Needs a mapped channel, since the entry -1 would give bit -1. Channel 40 on multiplexer bit 9
  // yields 41.
  const int bit = PORT_EntryBit(C().map[static_cast<std::size_t>(channel)]);
  return channel < kPortDirectChannels ? bit : kPortDirectChannels + bit;
}

void BuildSync(PortConfig& c) {
  // A writable reference, as the erase below works on the settings: selecting a channel again
  // later does not bring its dropped condition back.
  PortSetup& s = S();
  c.syncDontCare = ~0ull;
  c.syncValue = 0;
  c.syncEdge = 0;
  c.syncText.clear();
  // Conditions on channels that are not recorded are dropped.
  std::erase_if(s.sync, [](const PortSyncCondition& p) { return !Mapped(p.channel); });
  for (const PortSyncCondition& p : s.sync) {
    const std::uint64_t bit = 1ull << SampleBit(p.channel);
    const auto condition = static_cast<int>(p.condition);
    c.syncDontCare &= ~bit;
    // Bit 0 of the condition is the level and bit 1 the edge flag: HIGH (1) sets only the value
    // bit, FALLING (2) only the edge bit, RISING (3) both.
    if (condition & 1) c.syncValue |= bit;
    if (condition & 2) c.syncEdge |= bit;
    if (const std::string name = Listed(p.channel); !name.empty())
      AppendItem(c.syncText, name + " " + kConditionWords[condition & 3]);
  }
}

void BuildLists(PortConfig& c) {
  const PortSetup& s = S();
  c.selectedText.clear();
  for (std::int32_t channel : s.selected) AppendItem(c.selectedText, Listed(channel));
  c.selectChoices.clear();
  c.syncChoices.clear();
  c.controlChoices = " ,ASYNC,";
  std::string controls;
  for (std::int32_t channel = 0; channel < kPortChannelCount; ++channel) {
    const std::string name = Listed(channel);
    if (name.empty()) continue;
    AppendItem(controls, name);
    // Direct channels are never offered here, even when 100MHZ or LATCH mode leaves the upper 16
    // unmapped, because only multiplexed ones take part in the selection.
    if (channel >= kPortDirectChannels && !Mapped(channel)) AppendItem(c.selectChoices, name);
    const bool synced = std::any_of(s.sync.begin(), s.sync.end(),
                                    [channel](const PortSyncCondition& p) { return p.channel == channel; });
    if (Mapped(channel) && !synced) AppendItem(c.syncChoices, name);
  }
  c.controlChoices += controls;
}

void BuildAttributes(PortConfig& c) {
  // Starts with all bits set and clears those of channels with the sync attribute. The halves lie
  // the other way round than in the sync vectors: direct channel 5 clears bit 37, multiplexer bit
  // 5 clears bit 5.
  c.attributes = ~0ull;
  constexpr std::uint8_t kSyncAttribute = 3;
  for (int i = 0; i < kPortDirectChannels; ++i)
    if (NAME_GetBitFlags(i) == kSyncAttribute) c.attributes &= ~(1ull << (32 + i));
  for (int b = 0; b < kPortMuxBits; ++b) {
    const std::int32_t channel = c.muxList[static_cast<std::size_t>(b)];
    if (channel >= 0 && Selected(channel) && NAME_GetBitFlags(channel) == kSyncAttribute) c.attributes &= ~(1ull << b);
  }
}

void TorvixHook(std::uintptr_t value);

void BuildControl(PortConfig& c) {
  PortSetup& s = S();
  const std::int32_t before = c.controlBit;
  // Tested before the map, because Mapped rejects the ASYNC number and the next branch would clear
  // the choice.
  if (s.controlChannel == kPortAsyncChannel) {
    c.controlBit = 64;
    c.controlName = "ASYNC";
  } else if (s.controlChannel < 0 || !Mapped(s.controlChannel)) {
    s.controlChannel = -1;
    c.controlBit = -1;
    c.controlName = " ";
  } else {
    c.controlBit = SampleBit(s.controlChannel);
    char name[32] = {};
    NAME_FindByBit(s.controlChannel, name);
    c.controlName = name;
  }
  // A control channel routed out claims the module-bus notification.
  if (c.controlBit >= 0 && before < 0) {
    // The hook keeps the label's address.
    static char label[32];
    std::snprintf(label, sizeof label, "%s", c.controlName.c_str());
    // While the flag is set TorvixHook returns at once, so a notification raised by the claim
    // itself cannot clear the control channel just chosen.
    g_port.claimingHook = true;
    DEV_SetTorvixHook(&TorvixHook, 1, label);
    g_port.claimingHook = false;
  }
}

// Another component took the module bus: the control channel is given up.
void TorvixHook(std::uintptr_t value) {
  if (g_port.claimingHook || value != 0 || S().controlChannel == -1) return;
  S().controlChannel = -1;
  // With the channel at -1 the rebuild sets controlBit to -1 as well, so the next control channel
  // claims the hook anew.
  PORT_UpdateConfig();
}

void Put8(std::uint8_t* m, std::size_t offset, std::uint32_t v) { m[offset] = static_cast<std::uint8_t>(v); }

// The values the module answers with, taken over when the message succeeds.
void TakeReply(const EmuMessage& m) {
  PortSetup& s = S();
  s.rate = m.Word(20);
  // 50000000 Hz gives 256 units, which is 20 ns. A rate of 0 keeps the former period instead of
  // dividing by zero.
  if (s.rate > 0) s.samplePeriod = static_cast<std::int64_t>(12800000000ull / s.rate);
  s.asyncTime = static_cast<std::int64_t>(LoadU64LE(m.bytes + 40));
  // A negative mode means DEFAULT or a time and has to survive the answer; only a percentage is
  // replaced by the module's value. The delay below follows the same rule, while its time is taken
  // over in every mode.
  if (s.preDelay.mode >= 0) s.preDelay.mode = m.bytes[70];
  const auto delayPercent = static_cast<std::int32_t>(m.Word(100));
  if (s.delay.mode >= 0) s.delay.mode = delayPercent;
  s.delay.time = static_cast<std::int64_t>(LoadU64LE(m.bytes + 72));
  s.triggerWidth = static_cast<std::int64_t>(LoadU64LE(m.bytes + 80));
  s.triggerCount = static_cast<std::int32_t>(m.Word(88));
}

}  // namespace

PortSetup& PORT_Setup() { return S(); }
PortConfig& PORT_Config() { return C(); }

void PORT_ResetSetup() {
  const std::uint8_t state = S().state;
  const std::int32_t depth = S().depth;
  S() = PortSetup{};
  S().state = state;
  S().depth = depth;
  S().size = depth - 1;
}

std::string PORT_ChannelSuffix(std::int32_t channel) {
  if (channel < kPortDirectChannels) return " ";
  // Channel 32 is in group 0 and gets " .", 64 in group 1 " :", 96 in group 2 " :." and 128 in
  // group 3 " ::".
  const int g = (channel - kPortDirectChannels) / kPortMuxBits;
  std::string suffix(" ");
  suffix.append(static_cast<std::size_t>((g + 1) / 2), ':');
  if (g % 2 == 0) suffix += '.';
  return suffix;
}

int PORT_UpdateConfig() {
  if (!PORT_Exists()) return 0;
  PortSetup& s = S();
  PortConfig& c = C();
  if (!PORT_OnSimulator()) {
    s.effectiveRateMode = Slave() ? PortRateMode::Fix : s.rateMode;
    c.shift = s.mhz100 ? 1 : 0;
    c.formatByte = static_cast<std::uint8_t>(1 + (s.latch ? 16 : 0) + (s.rateMode == PortRateMode::Mux ? 32 : 0));
    c.analyzerPortSetting = Slave() ? (s.latch ? 31 : 15) : 0;
    ANA_SetPortSetting(c.analyzerPortSetting);
    c.map.fill(kPortUnmapped);
    const int direct = s.mhz100 || s.latch ? 16 : kPortDirectChannels;
    for (int i = 0; i < direct; ++i) c.map[static_cast<std::size_t>(i)] = PORT_DirectEntry(i);
    // The order of the steps matters: the multiplexer adds to the map just filled, the attributes
    // read muxList, BuildSync drops conditions by the finished map, and BuildLists needs the
    // remaining conditions to leave those channels out of syncChoices.
    AssignMultiplexer(c);
    BuildAttributes(c);
    BuildSync(c);
    BuildLists(c);
    BuildControl(c);
  }
  const int result = PORT_SendControl(kPortOpConfig);
  WIN_InvalidateAll();
  return result;
}

void PORT_EncodeConfig(std::uint8_t* m) {
  const PortSetup& s = S();
  const PortConfig& c = C();
  std::memset(m, 0, kPortConfigLength);
  Put8(m, kEmuCode, 101);
  Put8(m, 16, kPortOpConfig);
  Put8(m, 17, static_cast<std::uint32_t>(s.enable));
  Put8(m, 18, static_cast<std::uint32_t>(s.effectiveRateMode));
  Put8(m, 19, s.stack);
  StoreU32LE(m + 20, s.rate);
  StoreU32LE(m + 24, static_cast<std::uint32_t>(s.size));
  Put8(m, 28, s.mhz100);
  Put8(m, 29, s.latch);
  Put8(m, 30, static_cast<std::uint32_t>(c.controlBit));  // -1 goes out as 0xFF
  Put8(m, 32, s.asyncData.mask);
  Put8(m, 33, s.asyncData.value);
  Put8(m, 34, s.asyncClock.mask);
  Put8(m, 35, s.asyncClock.value);
  Put8(m, 36, static_cast<std::uint32_t>(s.asyncMode));
  Put8(m, 37, s.asyncClock.polarity);
  Put8(m, 38, s.asyncData.polarity);
  StoreU64LE(m + 40, static_cast<std::uint64_t>(s.asyncTime));
  StoreU64LE(m + 48, c.syncDontCare);
  StoreU64LE(m + 56, c.syncValue);
  for (std::size_t i = 0; i < 4; ++i) Put8(m, 64 + i, s.triggerSelect[i]);
  // TSYNC is on by default, so it goes out as set only when at least one condition exists.
  Put8(m, 68, s.select(PortTriggerSource::Tsync) && !s.sync.empty() ? 1 : 0);
  Put8(m, 69, s.select(PortTriggerSource::Async));
  Put8(m, 70, s.preDelay.mode >= 0 ? static_cast<std::uint32_t>(s.preDelay.mode) : 0);
  // DEFAULT gives 12.8 units, or 1 ns, per record: a size of 65535 becomes 838848. The 64-bit
  // factor keeps the product from overflowing at sizes of 8388608 and more.
  const std::int64_t delayTime = s.delay.mode == kPortDelayDefault ? std::int64_t{s.size} * 256 / 20 : s.delay.time;
  StoreU64LE(m + 72, static_cast<std::uint64_t>(delayTime));
  StoreU64LE(m + 80, static_cast<std::uint64_t>(s.triggerWidth));
  StoreU32LE(m + 88, static_cast<std::uint32_t>(s.triggerCount));
  StoreU64LE(m + 92, c.syncEdge);
  // DEFAULT (-2) and a time (-1) both go out as -1; the time field tells the module the value.
  StoreU32LE(m + 100, static_cast<std::uint32_t>(s.delay.mode >= 0 ? s.delay.mode : -1));
  Put8(m, 104, s.select(PortTriggerSource::Trigger));
  Put8(m, 105, s.select(PortTriggerSource::Break));
  for (std::size_t i = 0; i < kPortTriggerOuts; ++i) Put8(m, 106 + i, s.triggerOut[i]);
  for (int b = 0; b < kPortMuxBits; ++b) {
    const std::int32_t channel = c.muxList[static_cast<std::size_t>(b)];
    // Multiplexed channels are numbered from 0 in the message, so channel 40 is sent as 8 and a
    // free bit as 0xFFFF.
    StoreU16LE(m + 144 + 2 * b, channel < 0 ? 0xFFFF : static_cast<std::uint16_t>(channel - kPortDirectChannels));
  }
  StoreU64LE(m + 208, c.attributes);
}

int PORT_SendControl(int operation) {
  const PortSetup& s = S();
  if (PORT_OnSimulator()) {
    const PortRecorderLayer& layer = PORT_RecorderLayer();
    if (layer.setup) layer.setup(Slave(), (s.state & 0x0F) == kPortArm, s.stack != 0, s.size);
    return 0;
  }
  EmuMessage* m = EMU_NewMessage();
  std::uint32_t length = 17;
  if (operation == kPortOpConfig) {
    PORT_EncodeConfig(m->bytes);
    length = kPortConfigLength;
  } else {
    m->SetCode(101);
    m->bytes[16] = static_cast<std::uint8_t>(operation);
  }
  EMU_ExecuteMessage(m, EMU_LengthWord(length, length), 0);
  const int status = m->Status();
  // Status 1 is success and becomes 0 for the caller. Only the configuration message takes values
  // over, so the short operations leave the settings untouched.
  if (status == 1 && operation == kPortOpConfig) TakeReply(*m);
  return status - 1;
}

int PORT_IsChannelUsed(std::int32_t channel) {
  if (channel < kPortDirectChannels) return 2;
  return Mapped(channel) ? 1 : 0;
}

int PORT_IsControlChannel(std::int32_t channel) {
  // The test for 0 and up keeps a channel of -1 from matching the -1 that stands for no control
  // channel.
  return channel != kPortAsyncChannel && channel >= 0 && channel == S().controlChannel ? 1 : 0;
}

int PORT_GetSyncCondition(const ListItem* name) {
  constexpr int kNone = 5;
  if (!name || name->byteCount != 0) return kNone;
  const auto channel = static_cast<std::int32_t>(name->channel);
  for (const PortSyncCondition& p : S().sync)
    if (p.channel == channel) return static_cast<int>(p.condition);
  return kNone;
}
