// The probe's derived channel configuration (PROBE_UpdateConfig) and the
// configuration block that carries the set-up to the module.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/dev.h"
#include "core/host/bytes.h"
#include "trace/items/channels.h"
#include "trace/probe/probe.h"
#include "trace/probe/probeint.h"
#include "window/scr.h"

namespace {

// S() and C() hand out references, so the helpers below write straight into the shared set-up and
// configuration, and a correction made while deriving stays in the set-up.
ProbeSetup& S() { return PROBE_Setup(); }
ProbeConfig& C() { return PROBE_Config(); }

// Indexed by the condition's low two bits: bit 0 is the high or rising sense, bit 1 marks an edge,
// so 2 picks FALLING. The leading space separates the word from the channel name before it.
constexpr const char* kConditionWords[] = {" LOW", " HIGH", " FALLING", " RISING"};
constexpr std::uint8_t kKindSync = 2;
constexpr std::uint8_t kKindNoTransient = 3;

bool IsEdge(ProbeCondition c) { return c == ProbeCondition::Falling || c == ProbeCondition::Rising; }

// The range test comes first because callers pass -1 or other numbers outside the map; those count
// as unmapped instead of indexing the array.
bool Mapped(std::int32_t channel) {
  return channel >= 0 && channel < kProbeChannelCount && C().map[static_cast<std::size_t>(channel)] != kProbeUnmapped;
}

std::string ChannelName(std::int32_t channel) {
  char name[32] = {};
  NAME_FindByBit(channel, name);
  return name;
}

// The bit of a recorded channel in the channel masks: its own number for
// direct channels, 32 + lane for SOC inputs.
int MaskBit(std::int32_t channel) {
  // The channel must be mapped already, since its lane is read from the map entry. BuildSync
  // removes unmapped entries before it calls this.
  const int lane = PROBE_EntryLane(C().map[static_cast<std::size_t>(channel)]);
  return channel < C().channels ? channel : kProbeSocDirectChannels + lane;
}

// Hands out the SOC lanes in two rounds: edge-triggered channels take the first lanes and keep
// them, the other selected channels follow and are then sorted. PROBE_UpdateConfig must have reset
// the map and entered the direct channels before, because Mapped() is also what stops a channel
// listed twice from getting a second lane.
void AssignSocLanes(ProbeConfig& c) {
  const ProbeSetup& s = S();
  c.laneList.fill(-1);
  c.groupList.fill(-1);
  c.muxCount = 0;
  int lanes = 0;
  // Looks only at the first kProbeLanes entries of the selection, so an edge trigger on a channel
  // further down gains no early lane.
  const auto firstSelected = [&](std::int32_t channel) {
    const std::size_t n = std::min<std::size_t>(s.selected.size(), kProbeLanes);
    return std::find(s.selected.begin(), s.selected.begin() + static_cast<std::ptrdiff_t>(n), channel) !=
           s.selected.begin() + static_cast<std::ptrdiff_t>(n);
  };
  const auto give = [&](std::int32_t channel) {
    const int h = lanes++;
    // SOC lanes follow the four bytes of the direct channels: lane 10 gives byte 10 / 8 + 4 = 5
    // and bit mask 1 << 2 = 4.
    c.map[static_cast<std::size_t>(channel)] = PROBE_MapEntry(h, h / 8 + 4, 1 << (h % 8));
    c.laneList[static_cast<std::size_t>(h)] = channel;
  };
  // Edge-triggered channels first, in the order of the trigger-sync list.
  for (const ProbeSyncEntry& e : s.sync)
    if (IsEdge(e.condition) && e.channel >= kProbeSocDirectChannels && e.channel < kProbeChannelCount &&
        !Mapped(e.channel) && firstSelected(e.channel) && lanes < kProbeLanes)
      give(e.channel);
  const int edgeLanes = lanes;
  std::array<bool, 33> groups{};
  for (std::int32_t channel : s.selected) {
    if (channel < kProbeSocDirectChannels || channel >= kProbeChannelCount || Mapped(channel)) continue;
    // The group is marked before the lane limit is tested, so a channel that finds no lane left
    // still puts its group in the list.
    groups[static_cast<std::size_t>(channel / 32)] = true;
    if (lanes < kProbeLanes) give(channel);
  }
  // The lanes of the selection follow the channels' places within their
  // groups.
  std::vector<std::int32_t> rest(c.laneList.begin() + edgeLanes, c.laneList.begin() + lanes);
  // Channels 34 and 65 have places 2 and 1, so 65 gets the lower lane. The stable sort keeps the
  // selection order for equal places in different groups.
  std::stable_sort(rest.begin(), rest.end(), [](std::int32_t a, std::int32_t b) { return a % 32 < b % 32; });
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const int h = edgeLanes + static_cast<int>(k);
    c.laneList[static_cast<std::size_t>(h)] = rest[k];
    // The map entry has to be rewritten together with the lane list, or the two would name
    // different lanes for the channel.
    c.map[static_cast<std::size_t>(rest[k])] = PROBE_MapEntry(h, h / 8 + 4, 1 << (h % 8));
  }
  int used = 0;
  // Index 0 would be the direct channels, so the search starts at 1 and stores the number less
  // one: channel 70 marks index 2 and is listed as group 1, the same number that (70 - 32) / 32
  // gives in the configuration block.
  for (int g = 1; g <= 32; ++g)
    if (groups[static_cast<std::size_t>(g)]) c.groupList[static_cast<std::size_t>(used++)] = g - 1;
  c.muxCount = used;
  // With nothing selected, Mux mode steps through the groups in plain order 0, 1, 2 and so on,
  // over the full depth.
  if (c.clockMode == ProbeClockMode::Mux && s.selected.empty()) {
    c.muxCount = c.muxDepth;
    for (int g = 0; g < kProbeLanes; ++g) c.groupList[static_cast<std::size_t>(g)] = g;
  }
}

void Append(std::string& list, const std::string& item) {
  list += item;
  list += ',';
}

// Needs the finished map, since a channel is offered as muxable only while it has a name and no
// lane. Without SOC both lists stay empty.
void BuildNameLists(ProbeConfig& c) {
  const ProbeSetup& s = S();
  c.selectedNames.clear();
  c.muxableNames.clear();
  if (c.soc) {
    for (std::int32_t channel : s.selected) Append(c.selectedNames, ChannelName(channel) + PROBE_GroupMarker(channel));
    if (!c.selectedNames.empty()) c.selectedNames.pop_back();
    for (std::int32_t channel = kProbeSocDirectChannels; channel < kProbeChannelCount; ++channel) {
      if (Mapped(channel)) continue;
      const std::string name = ChannelName(channel);
      if (!name.empty()) Append(c.muxableNames, name + PROBE_GroupMarker(channel));
    }
  }
}

// Starts with every channel taking part in transient detection and clears bits from there; a
// channel of the sync kind is both noted in syncKind and taken out of the transient mask.
void BuildMasks(ProbeConfig& c) {
  const ProbeSetup& s = S();
  c.transient = ~0ull;
  c.syncKind = 0;
  for (int i = 0; i < c.channels; ++i) {
    const std::uint8_t kind = NAME_GetBitFlags(i);
    if (kind == kKindSync) {
      c.syncKind |= 1ull << i;
      c.transient &= ~(1ull << i);
    } else if (kind == kKindNoTransient) {
      c.transient &= ~(1ull << i);
    }
  }
  // The merge mask covers just the direct channels that stay mapped at the packed rate: with SOC
  // at the 400 rate that is 32 >> 2 = 8 channels, hence 0xFF. Without packing it stays 0.
  c.mergeMask = 0;
  if (c.pack400)
    c.mergeMask = static_cast<std::uint32_t>(c.syncKind & (c.soc ? 0xFFu : 0xFFFFu));
  else if (c.pack200)
    c.mergeMask = static_cast<std::uint32_t>(c.syncKind & (c.soc ? 0xFFFFu : 0xFFFFFFFFu));
  if (c.soc) {
    for (int i = 0; i < kProbeLanes; ++i) {
      const std::int32_t channel = static_cast<std::size_t>(i) < s.selected.size() ? s.selected[static_cast<std::size_t>(i)] : -1;
      if (channel < 0 || (channel >= kProbeSocDirectChannels && NAME_GetBitFlags(channel) == kKindNoTransient))
        c.transient &= ~(1ull << (32 + i));
    }
  }
}

void BuildSync(ProbeConfig& c) {
  ProbeSetup& s = S();
  c.syncDontCare = ~0ull;
  c.syncPolarity = 0;
  c.syncEdge = 0;
  c.syncText.clear();
  // Removes entries from the stored set-up itself, so a trigger whose channel lost its mapping
  // does not return when the channel is mapped again. It must run before MaskBit, which reads the
  // map entry unchecked.
  std::erase_if(s.sync, [](const ProbeSyncEntry& e) { return !Mapped(e.channel); });
  for (const ProbeSyncEntry& e : s.sync) {
    const std::uint64_t bit = 1ull << MaskBit(e.channel);
    const int condition = static_cast<int>(e.condition) & 3;
    c.syncDontCare &= ~bit;
    // A RISING entry (3) clears its don't-care bit and sets both polarity and edge; LOW (0) only
    // clears the don't-care bit.
    if (condition & 1) c.syncPolarity |= bit;
    if (condition & 2) c.syncEdge |= bit;
    Append(c.syncText, ChannelName(e.channel) + kConditionWords[condition] + PROBE_GroupMarker(e.channel));
  }
  c.syncChoices.clear();
  // The blank first item is the same text that clockName holds when no clock is selected.
  c.clockChoices = " ,TRIGGER,ASYNC,BUSA,CLOCK,";
  for (std::int32_t channel = 0; channel < kProbeChannelCount; ++channel) {
    const std::string name = ChannelName(channel);
    if (name.empty()) continue;
    Append(c.syncChoices, name + PROBE_GroupMarker(channel));
    Append(c.clockChoices, name);
  }
}

// State shared between BuildClockSelect and the line hook. It has static lifetime, so the label
// pointer passed on registration stays valid after BuildClockSelect returns.
struct ClockHookState {
  bool claiming = false;
  bool doubleWidth = false;
  char label[32] = {};
};
ClockHookState g_clockHook;

// Reacts to a change on the clock line: 0 drops the clock selection, 2 asks for double width,
// other values for single width. It rebuilds the configuration only when something changed, which
// matters because the rebuild registers this hook again.
void ClockLineHook(std::uintptr_t value) {
  if (g_clockHook.claiming) return;
  if (value == 0) {
    if (S().clockSelect == -1) return;
    S().clockSelect = -1;
    g_clockHook.doubleWidth = false;
  } else {
    const bool doubleWidth = value == 2;
    if (doubleWidth == g_clockHook.doubleWidth) return;
    g_clockHook.doubleWidth = doubleWidth;
  }
  PROBE_UpdateConfig();
}

void BuildClockSelect(ProbeConfig& c) {
  ProbeSetup& s = S();
  c.clockHardware = -1;
  c.clockSelectMode = g_clockHook.doubleWidth ? 10 : 1;
  c.clockName = " ";
  // Tested ahead of the channel branch, where Mapped() would reject these special numbers and
  // clear the selection. They index kNames by their distance from kProbeClockTrigger, so both must
  // keep the same order.
  if (s.clockSelect >= kProbeClockTrigger && s.clockSelect <= kProbeClockClock) {
    static constexpr const char* kNames[] = {"TRIGGER", "ASYNC", "BUSA", "CLOCK"};
    c.clockHardware = s.clockSelect - 0xFFC0;
    c.clockName = kNames[s.clockSelect - kProbeClockTrigger];
    if (s.clockSelect == kProbeClockClock) c.clockSelectMode = 10;
  } else if (s.clockSelect >= 0) {
    if (!Mapped(s.clockSelect)) {
      // Clears the selection in the set-up, not just in the derived configuration, so an unmapped
      // clock channel is forgotten.
      s.clockSelect = -1;
    } else {
      const int lane = PROBE_EntryLane(c.map[static_cast<std::size_t>(s.clockSelect)]);
      // An SOC input is numbered after the direct channels: lane 5 becomes 37. A direct channel
      // uses its lane number alone.
      c.clockHardware = s.clockSelect >= c.channels ? lane + kProbeSocDirectChannels : lane;
      c.clockName = ChannelName(s.clockSelect);
    }
  }
  if (c.clockHardware >= 0) {
    std::snprintf(g_clockHook.label, sizeof g_clockHook.label, "%s", c.clockName.c_str());
    // While the flag is set, ClockLineHook returns at once, so a call made during registration
    // cannot start PROBE_UpdateConfig again from inside itself.
    g_clockHook.claiming = true;
    DEV_SetTorvixHook(&ClockLineHook, c.clockHardware == 67 ? 20 : c.clockSelectMode, g_clockHook.label);
    g_clockHook.claiming = false;
  }
}

void Put16(std::uint8_t* b, std::size_t offset, std::uint32_t v) { StoreU16LE(b + offset, static_cast<std::uint16_t>(v)); }

// The ASYNC time as the block's 3-byte count and unit code.
void AsyncTime(std::uint8_t* b, std::int64_t time, std::int64_t tick) {
  // Times count 128 per 10 ns. With tick 128, a time of 300 gives e = 2 and count 0x7FFF >> 2 =
  // 0x1FFF in unit 3; a time of 1000 gives e = 12, so the count is 0xFFFF - 7 = 0xFFF8 in unit 0.
  const std::int64_t q = time / tick;
  std::uint32_t count = 0;
  std::uint8_t unit = 0;
  if (q <= 0xFFFF) {
    const std::int64_t e = std::max<std::int64_t>(0, time - 89) / 72;
    if (e <= 7) {
      count = 0x7FFFu >> e;
      unit = 3;
    } else {
      count = static_cast<std::uint32_t>(0xFFFF - q);
      unit = 0;
    }
  } else {
    // Reached when the ticks no longer fit 16 bits, so it counts in steps of 1280: 12800000 is
    // 100000 ticks of 128 and becomes 0xFFFF - 10000 = 0xD8EF.
    count = static_cast<std::uint32_t>(0xFFFF - time / 1280);
    unit = 4;
  }
  b[20] = static_cast<std::uint8_t>(count);
  b[21] = static_cast<std::uint8_t>(count >> 8);
  b[22] = static_cast<std::uint8_t>(count >> 16);
  b[23] = unit;
}

// Turns a delay into records. A mode from 0 up is a share of the size in thousandths, so 500 of
// 1000000 records gives 500000; a timed delay is divided by 10 and by the tick; any other mode
// gives a twentieth of the size. The 64-bit products keep large sizes from overflowing.
std::uint32_t DelayCount(const ProbeDelay& d, bool pre, std::int32_t size, std::int64_t tick) {
  if (d.mode >= 0) return pre && d.mode <= 0 ? 0 : static_cast<std::uint32_t>(std::int64_t{d.mode} * size / 1000);
  if (d.mode == kProbeDelayTime) return static_cast<std::uint32_t>((d.time / 10) / tick);
  return static_cast<std::uint32_t>(std::int64_t{size} * tick / 20 / tick);
}

}  // namespace

// The marker shows the group as group + 1 dots after a space, with colons for pairs: channel 96 is
// group 2 and gives " :.". Direct channels and set-ups without SOC get the space alone.
std::string PROBE_GroupMarker(std::int32_t channel) {
  if (channel < kProbeSocDirectChannels || !PROBE_Config().soc) return " ";
  const int g = (channel - kProbeSocDirectChannels) / 32;
  std::string marker(" ");
  marker.append(static_cast<std::size_t>((g + 1) / 2), ':');
  if (g % 2 == 0) marker += '.';
  return marker;
}

void PROBE_SetSampleRate(std::int32_t rate) {
  // Guards the division below and leaves the old rate in place. A rate of 100000000 gives a period
  // of 128.
  if (rate <= 0) return;
  S().rate = rate;
  S().samplePeriod = static_cast<std::int64_t>(12800000000ll / rate);
}

void PROBE_SetSize(std::int32_t records) {
  S().size = records;
  PROBE_MarkSetupChanged();
}

// Each pointer may be null; the result then has that position's bit set to tell which values were
// not delivered. Leaving out only pack200 returns 4.
int PROBE_ModeFlags(std::uint8_t* soc, std::uint8_t* base100, std::uint8_t* pack200, std::uint8_t* pack400) {
  const ProbeConfig& c = C();
  int result = 0;
  std::uint8_t* out[] = {soc, base100, pack200, pack400};
  const bool values[] = {c.soc, !c.base50, c.pack200, c.pack400};
  for (int n = 0; n < 4; ++n) {
    if (out[n])
      *out[n] = values[n] ? 1 : 0;
    else
      result |= 1 << n;
  }
  return result;
}

int PROBE_IsArmed() { return PROBE_StateByte() == kProbeArm ? 1 : 0; }

// Derives the whole configuration from the set-up and sends it if a probe is present. The order
// matters: speed flags fix the shift, the shift decides which direct channels are mapped, SOC
// lanes fill the rest of the map, and names, masks, sync and clock all read that map. It may also
// change the set-up: the speed, sync entries and clock selection.
void PROBE_UpdateConfig() {
  ProbeSetup& s = S();
  ProbeConfig& c = C();
  c.channels = c.soc ? kProbeSocDirectChannels : kProbeDirectChannels;
  c.clockMode = s.clockMode;
  if (c.clockMode == ProbeClockMode::Fix && (s.rate > 50000000 || s.speed > ProbeSpeed::Mhz100))
    s.speed = ProbeSpeed::Mhz100;
  c.base50 = s.speed == ProbeSpeed::Mhz50;
  c.pack200 = s.speed >= ProbeSpeed::Mhz200;
  c.pack400 = s.speed == ProbeSpeed::Mhz400;
  c.shift = c.pack400 ? 2 : c.pack200 ? 1 : 0;
  c.tick = c.base50 ? 256 : 128;
  TraceSource& source = PROBE_Source();
  source.backEndBytes[0] = c.soc ? 1 : 0;
  source.backEndBytes[1] = c.pack200 ? 1 : 0;
  source.backEndBytes[2] = c.pack400 ? 1 : 0;
  if (c.soc) {
    // The low nibble is the number of mux bits and the high nibble the lane width in bytes: 0x43
    // gives muxM 3, depth 8 and width 32.
    c.muxM = s.socMode & 0x0F;
    c.muxDepth = 1 << c.muxM;
    c.laneWidth = (s.socMode >> 4) * 8;
  } else {
    c.muxM = c.muxDepth = c.laneWidth = 0;
  }
  c.formatByte = c.clockMode == ProbeClockMode::Mux ? 38 : 6;
  // Packing trades channels for records: a shift of 2 leaves a quarter of the direct channels and
  // makes the capacity four times the size.
  c.capacity = std::int64_t{s.size} << c.shift;
  c.map.fill(kProbeUnmapped);
  for (int i = 0; i < (c.channels >> c.shift); ++i) c.map[static_cast<std::size_t>(i)] = PROBE_MapEntry(i, i / 8, 1 << (i % 8));
  if (c.soc) {
    AssignSocLanes(c);
  } else {
    c.laneList.fill(-1);
    c.groupList.fill(-1);
    c.muxCount = 0;
  }
  BuildNameLists(c);
  BuildMasks(c);
  BuildSync(c);
  BuildClockSelect(c);
  if (PROBE_StateByte() != kProbeAbsent) {
    PROBE_SendSetup(0);
    PROBE_MarkSetupChanged();
  }
}

// Repeats the mask of the mapped channels for each sample packed into a word: at the 400 rate
// without SOC, 0x8001 becomes 0x8001800180018001. With SOC only the low 32 bits are repeated; the
// lanes in the upper half pass unchanged.
std::uint64_t PROBE_SpreadMask(std::uint64_t mask) {
  const ProbeConfig& c = C();
  const std::uint64_t high = mask & 0xFFFFFFFF00000000ull;
  if (c.pack400) {
    if (c.soc) {
      const std::uint64_t b = mask & 0xFF;
      return high | b | b << 8 | b << 16 | b << 24;
    }
    const std::uint64_t h = mask & 0xFFFF;
    return h | h << 16 | h << 32 | h << 48;
  }
  if (c.pack200) {
    if (c.soc) {
      const std::uint64_t h = mask & 0xFFFF;
      return high | h | h << 16;
    }
    const std::uint64_t w = mask & 0xFFFFFFFF;
    return w | w << 32;
  }
  return mask;
}

// Undoes PROBE_SpreadMask by ORing the copies, so a bit set in any one of them survives: at the
// 200 rate with SOC, 0x00030001 folds to 3.
std::uint64_t PROBE_FoldMask(std::uint64_t mask) {
  const ProbeConfig& c = C();
  const std::uint64_t high = mask & 0xFFFFFFFF00000000ull;
  if (c.pack400) {
    if (c.soc) return high | ((mask | mask >> 8 | mask >> 16 | mask >> 24) & 0xFF);
    return (mask | mask >> 16 | mask >> 32 | mask >> 48) & 0xFFFF;
  }
  if (c.pack200) {
    if (c.soc) return high | ((mask | mask >> 16) & 0xFFFF);
    return (mask | mask >> 32) & 0xFFFFFFFF;
  }
  return mask;
}

// Not a pure read: it stores the last time base and, in Fix mode, rounds the sample rate in the
// set-up. The bytes built with |= need a block that starts out zeroed.
ProbeConfigBlock PROBE_BuildConfigBlock() {
  ProbeSetup& s = S();
  ProbeConfig& c = C();
  ProbeConfigBlock block;
  std::uint8_t* b = block.bytes.data();
  const bool sync = c.syncKind != 0;
  b[0] = c.base50 ? 1 : 3;
  b[1] = PROBE_PodLevelBits();
  if (sync) {
    b[2] = static_cast<std::uint8_t>(s.wordEdge);
    // The value goes in the low nibble and the inverted mask in the high one: value 1 with mask 3
    // gives 0xC1.
    b[3] = static_cast<std::uint8_t>((s.wordValue & 0x0F) | ((~s.wordMask & 0x0F) << 4));
    for (int k = 0; k < 4; ++k) {
      const auto edge = static_cast<std::uint8_t>(s.syncClock[static_cast<std::size_t>(k)]);
      if (edge & 1) b[4] |= static_cast<std::uint8_t>(1 << k);
      if (edge & 2) b[4] |= static_cast<std::uint8_t>(1 << (4 + k));
    }
  }
  b[5] = 3;
  b[6] = 3;
  b[8] = c.clockSelectMode > 1 ? 1 : 0;
  // Set only when the time base differs from the previous block's, so building a second block
  // without a change in between clears it.
  b[9] = c.base50 != c.lastBlockBase50 ? 1 : 0;
  c.lastBlockBase50 = c.base50;
  for (int k = 0; k < 4; ++k)
    if (s.triggerOut[static_cast<std::size_t>(k)] == kProbeOutNegative) b[10] |= static_cast<std::uint8_t>(1 << k);
  b[10] |= static_cast<std::uint8_t>((PROBE_PulseSetup().polarity & 3) << 5);
  if (s.out(ProbeTriggerOut::E) == kProbeOutNegative) b[10] |= 0x80;
  b[11] = s.out(ProbeTriggerOut::F) == kProbeOutNegative ? 1 : 0;
  Put16(b, 12, static_cast<std::uint32_t>(s.asyncData.mask));
  Put16(b, 14, ~static_cast<std::uint32_t>(s.asyncData.value));
  Put16(b, 16, static_cast<std::uint32_t>(s.asyncClock.mask));
  Put16(b, 18, ~static_cast<std::uint32_t>(s.asyncClock.value));
  AsyncTime(b, s.asyncTime, c.tick);
  b[24] = s.asyncData.polarity;
  b[25] = s.asyncClock.polarity;
  b[26] = static_cast<std::uint8_t>(s.asyncMode);
  b[27] = s.asyncData.mask != 255 || s.asyncClock.mask != 255 ? 1 : 0;
  // The sync source counts only while entries remain, since BuildSync may have emptied the list.
  const bool tsync = s.source(ProbeTriggerSource::Tsync) && !s.sync.empty();
  const bool async = s.source(ProbeTriggerSource::Async) != 0;
  const bool busA = s.source(ProbeTriggerSource::BusA) != 0;
  const bool program = s.source(ProbeTriggerSource::Program) != 0;
  const bool pattern = s.source(ProbeTriggerSource::Pattern) != 0;
  b[28] = tsync || async || busA || program || pattern ? 1 : 0;
  // Bit 7 marks a selected clock, so hardware number 37 is sent as 0xA5 and no clock as 0x7F.
  b[29] = c.clockHardware < 0 ? 0x7F : static_cast<std::uint8_t>(0x80 | (c.clockHardware & 0x7F));
  // The source bits are inverted, 0 meaning enabled: sync and BusA together are 0x12 and are
  // written as 0xED.
  b[30] = static_cast<std::uint8_t>(~((tsync ? 2 : 0) | (async ? 4 : 0) | (program ? 8 : 0) | (busA ? 16 : 0) |
                                      (pattern ? 32 : 0)));
  b[31] = static_cast<std::uint8_t>((s.out(ProbeTriggerOut::E) ? 0x10 : 0) | (s.out(ProbeTriggerOut::F) ? 0x20 : 0) |
                                    (s.out(ProbeTriggerOut::BusA) ? 0x40 : 0));
  StoreU64LE(b + 32, PROBE_SpreadMask(c.syncDontCare));
  StoreU64LE(b + 40, PROBE_SpreadMask(c.syncPolarity));
  StoreU64LE(b + 48, PROBE_SpreadMask(c.syncEdge));
  // Counted on the mask before spreading, or the copies made for the packed rates would pass for
  // further edges.
  const int edges = std::popcount(c.syncEdge & ~c.syncDontCare);
  b[56] = static_cast<std::uint8_t>((c.pack200 ? 1 : 0) | (c.selfTestRunning ? 0x10 : 0) | (c.soc ? 0x20 : 0) |
                                    (c.pack400 ? 0x40 : 0) | (edges > 1 ? 0x80 : 0));
  b[57] = static_cast<std::uint8_t>((c.clockMode == ProbeClockMode::Mux ? 1 : 0) | (s.stack ? 2 : 0) |
                                    (s.delay.mode >= 0 ? 4 : 0) | (s.preDelay.mode >= 0 ? 8 : 0));
  switch (c.clockMode) {
    case ProbeClockMode::Fix: {
      const std::int64_t base = c.base50 ? 50000000 : 100000000;
      // The divider is a whole number, so the stored rate is set to what it really yields:
      // 30000000 on the 100 MHz base gives divider 3, byte 2 and a rate of 33333333. The clamp
      // keeps the byte at 254 or below, apart from Transient's 0xFF.
      const std::int64_t divider = std::clamp<std::int64_t>(base / std::max(1, s.rate), 1, 255);
      b[59] = static_cast<std::uint8_t>(divider - 1);
      PROBE_SetSampleRate(static_cast<std::int32_t>(base / divider));
      break;
    }
    case ProbeClockMode::Transient: b[59] = 0xFF; break;
    case ProbeClockMode::Mux: b[59] = 0; break;
  }
  b[60] = static_cast<std::uint8_t>(s.triggerWidth / c.tick);
  StoreU32LE(b + 64, DelayCount(s.preDelay, true, s.size, c.tick));
  StoreU32LE(b + 68, DelayCount(s.delay, false, s.size, c.tick));
  StoreU32LE(b + 72, static_cast<std::uint32_t>(s.triggerCount));
  if (c.clockMode == ProbeClockMode::Transient) StoreU64LE(b + 76, PROBE_SpreadMask(c.transient));
  StoreU64LE(b + 84, PROBE_SpreadMask(c.syncKind));
  const bool mux = c.clockMode == ProbeClockMode::Mux;
  for (int h = 0; h < kProbeLanes; ++h) {
    const std::int32_t channel = c.laneList[static_cast<std::size_t>(h)];
    // An empty lane is 0xFF, otherwise the channel's place in its group, such as 6 for channel 70.
    // Mux mode passes each lane straight through.
    b[100 + h] = mux ? static_cast<std::uint8_t>(h) : channel < 0 ? 0xFF : static_cast<std::uint8_t>(channel % 32);
  }
  for (int k = 0; k < 32; ++k) {
    // One word per mux step, with bit j set when lane j carries a channel of that step's group;
    // lanes 0 and 3 give 0x9.
    std::uint32_t word = 0;
    if (mux) {
      word = 0xFFFFFFFFu;
    } else if (k < c.muxCount) {
      const std::int32_t group = c.groupList[static_cast<std::size_t>(k)];
      for (int j = 0; j < kProbeLanes; ++j) {
        const std::int32_t channel = c.laneList[static_cast<std::size_t>(j)];
        if (channel >= kProbeSocDirectChannels && group >= 0 && (channel - kProbeSocDirectChannels) / 32 == group)
          word |= 1u << j;
      }
    }
    StoreU32LE(b + 132 + 4 * k, word);
  }
  b[260] = static_cast<std::uint8_t>(c.muxCount);
  // Each step takes muxM group bits plus one end mark. Without SOC both depth and perStep are 0,
  // so the block ends at its fixed part.
  const int perStep = c.soc ? c.muxM + 1 : 0;
  b[261] = static_cast<std::uint8_t>(c.muxDepth * perStep);
  std::size_t at = kProbeBlockFixed;
  for (int k = 0; k < c.muxDepth; ++k) {
    std::uint32_t group = 0xFF;
    if (k < c.muxCount) {
      group = static_cast<std::uint32_t>(c.groupList[static_cast<std::size_t>(k)]);
      // The depth is the bit just above the group number and marks the last step. With muxM 2 and
      // groups 0 and 2, the steps are written lowest bit first as 0 0 0, then 0 1 1, and the two
      // unused steps as 1 1 1, 12 bytes in all.
      if (k == c.muxCount - 1) group |= static_cast<std::uint32_t>(c.muxDepth);
    }
    for (int bit = 0; bit < perStep; ++bit) b[at++] = static_cast<std::uint8_t>((group >> bit) & 1);
  }
  block.length = at;
  return block;
}
