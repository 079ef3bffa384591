// The pod settings, the front-end programming, the reset and the STOre lines.
#include "trace/pod/pod.h"

#include <algorithm>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "core/storewrite.h"
#include "emu/emucmd.h"
#include "trace/core/traceobj.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaanalog.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/probe/probe.h"

namespace {

std::array<PodSetup, kPodSlots> MakeDefaults() {
  std::array<PodSetup, kPodSlots> pods{};
  // Pods 0 to 3 start at 36 / 25.6 = 1.40625 V, the others at 64 x 25 mV = 1.6 V. The two groups
  // count in different units, so their thresholds cannot be compared.
  for (int i = 0; i < kPodSlots; ++i) pods[static_cast<std::size_t>(i)].threshold = i < 4 ? kPodProbeHigh : kPodDefaultLevel;
  return pods;
}

// Indexed directly by pod number: 0 to 3 are the probe's pods, 16 to 31 the integrator's slots and
// 32 the Jaxtel's. The functions below change the set-up here first and then copy it to the owning
// module.
std::array<PodSetup, kPodSlots> g_pods = MakeDefaults();
std::array<std::uint8_t, kPodAdcChannels> g_dividers{};
std::array<std::uint8_t, kPodAdcChannels> g_modes{};

// The order is the channel number. The code relies on a current lying four above its voltage, and
// a power four above its current.
constexpr const char* kChannelNames[kPodAdcChannels] = {"V0", "V1", "V2", "V3", "I0", "I1",
                                                       "I2", "I3", "P0", "P1", "P2", "P3"};
constexpr const char* kProbeNames[4] = {"00-15", "16-31", "32-47", "48-63"};

SoftFloat Float(std::int64_t v) { return MATH_Int64ToFloat(v); }
// y / x as the soft-float library writes it.
SoftFloat Ratio(std::int64_t numerator, std::int64_t denominator) {
  // MATH_FloatDiv takes the divisor first, which is why the arguments look swapped. Ratio(128, 5)
  // gives 25.6.
  return MATH_FloatDiv(Float(denominator), Float(numerator));
}

// The integrator's pod slot of a pod number (A-F 0-5, J-O 8-13).
int IntegratorSlot(int pod) { return pod - kPodIntegratorFirst; }

// The current of a shunt in the front end's units: 125000 / shunt, as an
// integer; 0 without a shunt.
std::uint32_t ShuntScale(const SoftFloat& shunt) {
  // A negative shunt counts as none, like zero, which also keeps zero out of the division.
  if (MATH_FloatIsZero(shunt) || MATH_FloatIsNegative(shunt)) return 0;
  const std::int64_t v = MATH_FloatToI64(MATH_FloatDiv(shunt, Float(125000)));
  // A very small shunt saturates at the 32-bit maximum instead of wrapping to a small scale. A
  // shunt of 0.5 gives 250000.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFFFFFF));
}

}  // namespace

// A number out of range is clamped, not refused: -1 reaches pod 0 and 40 reaches pod 32. Callers
// get a reference into the shared table, so writes take effect there.
PodSetup& POD_Setup(int pod) { return g_pods[static_cast<std::size_t>(std::clamp(pod, 0, kPodSlots - 1))]; }
std::array<std::uint8_t, kPodAdcChannels>& POD_AdcDividers() { return g_dividers; }
std::array<std::uint8_t, kPodAdcChannels>& POD_AdcModes() { return g_modes; }

std::string POD_Name(int pod, bool soc) {
  // The soc flag changes only the name of pod 3.
  if (pod >= 0 && pod < 4) return soc && pod == 3 ? "SOC" : kProbeNames[pod];
  if (pod == kPodJaxtel) return "IP";
  if (pod >= kPodIntegratorFirst && pod <= kPodIntegratorLast) {
    const int slot = IntegratorSlot(pod);
    // Pods J to O follow F after a gap of two slots.
    return std::string(1, static_cast<char>(slot < 8 ? 'A' + slot : 'A' + slot + 1));
  }
  return {};
}

const char* POD_ChannelName(int channel) {
  // A channel out of range gives an empty text, never a null pointer.
  return channel >= 0 && channel < kPodAdcChannels ? kChannelNames[channel] : "";
}

// ---- Pure parts -------------------------------------------------------------------------------

std::int64_t POD_LevelSteps(SoftFloat volts, bool probePod) {
  // x 25.6 is x 128 / 5.
  const SoftFloat scaled = probePod ? MATH_FloatMul(volts, Ratio(128, 5)) : MATH_FloatMul(volts, Float(40));
  // 1.4 V on a probe pod is 35.84 and becomes 36; 1.6 V on another pod is 64.
  return MATH_FloatRoundToInt64(scaled);
}

// Whatever level is asked for, one of two values results. 1.2 V is 30.72, rounds to 31 and gives
// 36; 1.0 V rounds to 26 and gives 26.
std::uint32_t POD_ProbeThreshold(std::int64_t n) { return n >= 31 ? kPodProbeHigh : kPodProbeLow; }

// Must run after a change of the enables or values, because the conversions read adcScale and the
// masks read adcActive. The voltages and currents come first: that loop assigns their active
// flags, and the power loop then only switches more of them on. In the other order the needs of a
// power would be overwritten.
void POD_DeriveChannels(PodSetup& p) {
  for (int i = 0; i < 4; ++i) {
    const auto v = static_cast<std::size_t>(i), c = static_cast<std::size_t>(i + 4);
    p.adcActive[v] = p.adcEnable[v] ? 1 : 0;
    // Scales are in millionths of the unit over 4096 steps, so a voltage reading of 2048 is 2.5 V.
    p.adcScale[v] = 5000000;
    p.adcActive[c] = p.adcEnable[c] ? 1 : 0;
    p.adcScale[c] = ShuntScale(p.adcValue[c]);
  }
  for (int i = 8; i < 12; ++i) {
    const auto pw = static_cast<std::size_t>(i), c = static_cast<std::size_t>(i - 4), v = static_cast<std::size_t>(i - 8);
    // A power has no input of its own, so enabling it switches on its current even when that
    // channel is disabled.
    if (p.adcEnable[pw]) {
      p.adcActive[c] = 1;
      // A power without a fixed voltage of its own measures the voltage.
      if (MATH_FloatIsZero(p.adcValue[pw])) p.adcActive[v] = 1;
    }
    p.adcActive[pw] = p.adcEnable[pw] ? 1 : 0;
    const std::uint32_t current = ShuntScale(p.adcValue[c]);
    // With a fixed voltage the power is the current times a constant. A shunt of 0.5 and 3 V give
    // 250000 x 3 = 750000. Without a fixed voltage the scale is 0, and the conversions multiply
    // two readings instead.
    const std::int64_t scale = current == 0 ? 0 : MATH_FloatToI64(MATH_FloatMul(Float(current), p.adcValue[pw]));
    p.adcScale[pw] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(scale, 0, 0xFFFFFFFF));
  }
}

// Powers have no bit, since they are measured through their voltage and current. P0 alone without
// a fixed voltage gives V0 and I0, the mask 0x11.
std::uint8_t POD_ActiveMask(const PodSetup& p) {
  std::uint8_t mask = 0;
  for (int i = 0; i < 8; ++i)
    if (p.adcActive[static_cast<std::size_t>(i)]) mask = static_cast<std::uint8_t>(mask | (1u << i));
  return mask;
}

// ---- ADC readings ---------------------------------------------------------------------------------

namespace {
std::array<PodAdcRaw, kPodSlots> MakeNoReadings() {
  std::array<PodAdcRaw, kPodSlots> r{};
  // -1 marks a channel without a reading; 0 is a valid reading and could not serve for that.
  for (PodAdcRaw& raw : r) raw.fill(-1);
  return r;
}
std::array<PodAdcRaw, kPodSlots> g_readings = MakeNoReadings();

constexpr std::int64_t kAdcSteps = 4096;
constexpr std::int64_t kMicro = 1000000;

// x / (4096 x 1000000) in the channel's unit.
SoftFloat Units(std::int64_t numerator) { return Ratio(numerator, kAdcSteps * kMicro); }

bool IsPower(int channel) { return channel >= 8; }
// For a power this value is its fixed voltage, for a current it is the shunt. The callers ask only
// about powers.
bool HasOwnValue(const PodSetup& p, int channel) {
  return !MATH_FloatIsZero(p.adcValue[static_cast<std::size_t>(channel)]);
}

// The full scale and resolution of one channel by its scale, and the
// value of its reading when it has one.
void Scaled(PodAdcReading& r, std::uint32_t scale) {
  // Widened because the products exceed 32 bits: the largest scale x 4095 is about 1.8 x 10^13.
  const std::int64_t s = scale;
  r.fullScale = Units(s * (kAdcSteps - 1));
  r.resolution = Units(s);
  r.measured = r.raw >= 0;
  // Full scale and resolution are set even without a reading; the value then keeps its default, so
  // test measured before using it.
  if (r.measured) r.value = Units(std::int64_t{r.raw} * s);
}
}  // namespace

// Relies on the scales that POD_DeriveChannels left in the set-up.
PodAdcReading POD_ConvertAdc(const PodSetup& p, int channel, const PodAdcRaw& raw) {
  PodAdcReading r;
  if (channel < 0 || channel >= kPodAdcChannels) return r;
  const auto k = static_cast<std::size_t>(channel);
  r.available = p.type == kPodAnalog;
  r.on = p.adcEnable[k] != 0;
  // A power reads the current four below.
  const int measured = IsPower(channel) ? channel - 4 : channel;
  // The raw array has only eight entries, so a power must be mapped to its current before the
  // access.
  r.raw = raw[static_cast<std::size_t>(measured)];
  if (!IsPower(channel) || HasOwnValue(p, channel)) {
    Scaled(r, p.adcScale[k]);
    return r;
  }
  // The product of the voltage eight below and the current four below.
  const PodAdcReading volts = POD_ConvertAdc(p, channel - 8, raw);
  // The recursion is one level deep, as these two channels are never powers. A V0 reading of 2048
  // is 2.5 V and an I0 reading of 1024 at scale 250000 is 0.0625 A, which gives 0.15625 W.
  const PodAdcReading amps = POD_ConvertAdc(p, channel - 4, raw);
  r.fullScale = MATH_FloatMul(volts.fullScale, amps.fullScale);
  r.resolution = MATH_FloatMul(volts.resolution, amps.resolution);
  // One missing factor leaves the whole power unmeasured.
  r.measured = volts.measured && amps.measured;
  if (r.measured) r.value = MATH_FloatMul(volts.value, amps.value);
  return r;
}

bool POD_AdcRefresh(int pod) {
  if (pod < 0 || pod >= kPodSlots) return false;
  PodAdcRaw& raw = g_readings[static_cast<std::size_t>(pod)];
  // Old readings go first, so that a pod without a present owner does not keep showing them. The
  // probe's pods have no branch below and give false.
  raw.fill(-1);
  bool read = false;
  if (pod == kPodJaxtel)
    read = ANAPROBE_Setup().present && ANAPROBE_ReadAnalogLevels(0, raw) == 1;
  else if (pod >= kPodIntegratorFirst && pod <= kPodIntegratorLast)
    read = HSLA_Present() && HSLA_ReadAnalogLevels(IntegratorSlot(pod), raw) == 1;
  // A read that failed halfway may have filled some channels; they are dropped too.
  if (!read) raw.fill(-1);
  return read;
}

// The reference points at the kept readings, so the next POD_AdcRefresh of the pod changes what it
// shows.
const PodAdcRaw& POD_AdcReadings(int pod) { return g_readings[static_cast<std::size_t>(std::clamp(pod, 0, kPodSlots - 1))]; }

namespace {
constexpr int kAreaOffset = 64;      // the channel area of a record
constexpr int kAreaBytes = 32;
constexpr int kProductSearch = 256;  // records searched back for a product's voltage
constexpr std::uint8_t kFormatSingle = 5;
// Group 24 x 16: a code holds its group above the low four bits, which are the channel.
constexpr int kUpperGroupCode = 384;

// The sample of the channel's group: its 12-bit reading and 3-bit tag, or
// false when the record carries none.
bool SampleOf(const TraceRecord& record, int code, int* reading, int* tag) {
  // Sixteen groups share the area. Code 0x185 is group 24, 24 mod 16 is 8, and so its sample lies
  // at offset 16, record bytes 80 and 81.
  const int offset = 2 * ((code >> 4) % 16);
  if (offset + 1 >= kAreaBytes) return false;
  // In this format a clear flag means that the area holds no sample, so its bytes must not be read
  // as one.
  if (record.objectFlags == kFormatSingle && !(record.control[4] & (code < kUpperGroupCode ? 0x01 : 0x10))) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  // A sample of 0x5800 splits into the reading 0x800 = 2048 and the tag 5, which is I1. The top
  // bit is ignored.
  const std::uint16_t sample = LoadU16LE(bytes + kAreaOffset + offset);
  *reading = sample & 0xFFF;
  *tag = (sample >> 12) & 7;
  return true;
}

// Widened before the multiplication, then truncated: 2048 x 5000000 / 4096 = 2500000, or 2.5 V in
// millionths.
std::int64_t Micro(int reading, std::uint32_t scale) { return std::int64_t{reading} * scale / kAdcSteps; }

// The reading with the tag in the records before the one at the time.
bool ReadingBefore(TraceObject* object, std::int64_t time, int code, int tag, int* reading) {
  // The search needs a readable object and a time to start from; without them a power that depends
  // on a measured voltage has no value.
  if (!object || !object->readFn || TRACE_TimeIsUnset(time)) return false;
  std::int32_t at = 0;
  if (ANA_FindRecordByTime(object, time, &at, kTraceReadTime) != 0) return false;
  std::vector<TraceRecordSlot> slot(1);
  TraceRecord& r = slot[0].record;
  // The search starts with the record found for the time itself, so up to 257 records are tried.
  // It stops earlier at the object's first record.
  for (int back = 0; back <= kProductSearch && at - back >= object->First(); ++back) {
    // Cleared each time, so that nothing from the record read before can pass as a sample of this
    // one.
    TRACE_ClearRecord(r);
    // A failed read ends the search instead of skipping the record, so no older voltage is taken
    // across a gap.
    if (object->readFn(object, at - back, &r, kTraceReadAll) != 0) return false;
    int value = 0, t = 0;
    // The channels of a group take turns in the same sample position, so only the tag tells whose
    // reading it is.
    if (SampleOf(r, code, &value, &t) && t == tag) {
      *reading = value;
      return true;
    }
  }
  return false;
}
}  // namespace

std::int64_t POD_AnalogValue(int pod, int code, const TraceRecord& record, TraceObject* object) {
  const int d = code & 0xF;
  // Four bits can hold 12 to 15, which are no channels.
  if (d >= kPodAdcChannels) return -1;
  int reading = 0, tag = 0;
  if (!SampleOf(record, code, &reading, &tag)) return -1;
  const PodSetup& p = POD_Setup(pod);
  const auto k = static_cast<std::size_t>(d);
  // A sample of another channel gives -1, not 0, since 0 is a possible measurement.
  if (!IsPower(d)) return tag == d ? Micro(reading, p.adcScale[k]) : -1;
  // A power carries the sample of its current.
  if (tag != d - 4) return -1;
  if (HasOwnValue(p, d)) return Micro(reading, p.adcScale[k]);
  int volts = 0;
  if (!ReadingBefore(object, record.timestamp, code, d - 8, &volts)) return -1;
  // Both factors are in millionths, so one million must be divided out again: 62500 x 2500000 /
  // 1000000 = 156250, or 0.15625 W. The current scale's 32-bit limit keeps the product within 64
  // bits.
  return Micro(reading, p.adcScale[k - 4]) * Micro(volts, p.adcScale[k - 8]) / kMicro;
}

// ---- Front ends ---------------------------------------------------------------------------------

namespace {
// Only the first count bytes are sent, at most three; the rest is padding.
struct Step {
  int direction;
  std::uint8_t count;
  std::array<std::uint8_t, 3> bytes;
};
// A failing transfer does not stop the sequence; only the last result is returned, and 0 for an
// empty list.
int Run(const PodTransfer& t, std::span<const Step> steps) {
  int result = 0;
  for (const Step& s : steps) result = t(s.direction, std::span<const std::uint8_t>(s.bytes.data(), s.count));
  return result;
}
// Sent before the channel mask; kAnalogSelect follows the mask. The order of the steps is part of
// the exchange with the front end.
constexpr Step kAnalogPrepare[] = {{0, 3, {0x00, 0x00, 0x00}}, {0, 1, {0x04}}, {1, 1, {0x41}}, {1, 1, {0x01}}};
constexpr Step kAnalogSelect[] = {{1, 1, {0x51}}, {1, 1, {0x01}}, {0, 2, {0x02, 0x01}}, {1, 1, {0x41}}, {1, 1, {0x01}}};
}  // namespace

int POD_ConfigureFrontEnd(int pod, const PodTransfer& t, std::uint8_t override) {
  PodSetup& p = POD_Setup(pod);
  if (p.type == kPodAnalog) {
    Run(t, kAnalogPrepare);
    // The mask below comes from the active flags, so these must be derived from the current
    // enables first.
    POD_DeriveChannels(p);
    // An override counts for this call alone; the active flags in the set-up stay as derived.
    const std::uint8_t mask = override != 0 ? override : POD_ActiveMask(p);
    t(0, std::span<const std::uint8_t>(&mask, 1));
    Run(t, kAnalogSelect);
    // Without a selected channel the start byte is left out.
    if (mask != 0) {
      static constexpr std::uint8_t kStart = 0x81;
      t(1, std::span<const std::uint8_t>(&kStart, 1));
    }
    // The set-up's own channels end here with 0, whatever the transfers returned. An override goes
    // on to one more command after a short wait, and that command's result is returned.
    if (override == 0) return 0;
    OS_SleepUs(10);
    static constexpr std::uint8_t kConvert = 0x91;
    return t(1, std::span<const std::uint8_t>(&kConvert, 1));
  }
  if (p.type == kPodUsb) {
    const bool usb2 = p.usbSpeed != 0;
    Run(t, std::array<Step, 2>{Step{0, 1, {static_cast<std::uint8_t>(usb2 ? 0xE8 : 0xEA)}},
                               Step{0, 1, {static_cast<std::uint8_t>(usb2 ? 0x58 : 0x5A)}}});
    std::uint16_t bits = 0;
    for (int i = 0; i < 16; ++i)
      if (p.usbFilter[static_cast<std::size_t>(i)]) bits = static_cast<std::uint16_t>(bits | (1u << i));
    // The low byte of the filter bits goes first. With all sixteen filters on, the bytes are 0xFF,
    // 0xFF, 0x04.
    const std::uint8_t filter[3] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), 0x04};
    return t(1, filter);
  }
  // Nothing is sent for other types; a pod without a front end gives 0.
  return p.type;
}

// ---- Settings that reach the owners ---------------------------------------------------------------

std::uint8_t POD_ProbeLevelBits() {
  std::uint8_t bits = 0;
  for (int i = 0; i < 4; ++i)
    if (g_pods[static_cast<std::size_t>(i)].threshold < 32) bits = static_cast<std::uint8_t>(bits | (1u << i));
  return bits;
}

namespace {
// The integrator writes a pod's front end through the module memory of its
// slot: direction 0 the data port, 1 the command port (the slot's first
// byte is its identification).
int IntegratorTransfer(int slot, int direction, std::span<const std::uint8_t> bytes) {
  // Slots are 0x100000 apart. Slot 2 with direction 1 gives 0x150000 + 0x200000 + 0x10 + 1 =
  // 0x350011.
  const std::uint32_t address = 0x150000u + static_cast<std::uint32_t>(slot) * 0x100000u + 0x10u +
                                static_cast<std::uint32_t>(direction);
  return HSLA_WriteModuleMemory(address, bytes.data(), bytes.size());
}
}  // namespace

int POD_SelectIntegratorAnalog(int slot, std::uint8_t channels) {
  return POD_ConfigureFrontEnd(kPodIntegratorFirst + slot,
                               [slot](int d, std::span<const std::uint8_t> b) { return IntegratorTransfer(slot, d, b); },
                               channels);
}

std::uint8_t POD_OwnerType(int pod) {
  if (pod == kPodJaxtel) return ANAPROBE_Setup().analogId;
  if (pod >= kPodIntegratorFirst && pod <= kPodIntegratorLast) {
    const HslaSettings& s = HSLA_Settings();
    const int slot = IntegratorSlot(pod);
    // The stored type counts only while the slot's presence bit is set; otherwise the pod reports
    // 0.
    return ((s.analogPresent >> slot) & 1) ? s.analogEnabled[static_cast<std::size_t>(slot)] : 0;
  }
  return 0;
}

void POD_UpdateIntegrator() {
  if (!HSLA_Present()) return;
  HslaSettings& s = HSLA_Settings();
  // The thresholds must be in the integrator's settings before HSLA_ApplyConfig is called. They
  // are narrowed to eight bits on the way.
  for (int slot = 0; slot < kHslaPodSlots; ++slot)
    s.threshold[static_cast<std::size_t>(slot)] =
        static_cast<std::uint8_t>(g_pods[static_cast<std::size_t>(kPodIntegratorFirst + slot)].threshold);
  HSLA_ApplyConfig();
  // A stopped module takes the levels at once; a recording one with its
  // next set-up.
  if (HSLA_BaseState() == kHslaOff) HSLA_SendSetup(0);
  POD_ConfigureIntegratorFrontEnds();
}

void POD_ConfigureIntegratorFrontEnds() {
  if (!HSLA_Present()) return;
  const HslaSettings& s = HSLA_Settings();
  for (int slot = 0; slot < kHslaPodSlots; ++slot) {
    PodSetup& p = g_pods[static_cast<std::size_t>(kPodIntegratorFirst + slot)];
    // Taken afresh from the owner on each call, so a slot whose front end is gone falls back to
    // type 0 and gets no transfers.
    p.type = ((s.analogPresent >> slot) & 1) ? s.analogEnabled[static_cast<std::size_t>(slot)] : 0;
    if (p.type == kPodAnalog || p.type == kPodUsb)
      POD_ConfigureFrontEnd(kPodIntegratorFirst + slot,
                            [slot](int d, std::span<const std::uint8_t> b) { return IntegratorTransfer(slot, d, b); });
  }
}

void POD_FillJaxtel(JaxtelSetup& s) {
  PodSetup& p = g_pods[kPodJaxtel];
  // The type is copied here too, because StoreAdcLines and POD_UpdateJaxtel read it from the pod
  // table.
  p.type = s.analogId;
  POD_DeriveChannels(p);
  s.podLevel = p.threshold;
  // Cleared first, since the loop only adds bits and would otherwise keep those of channels
  // switched off since.
  s.analogEnabled = 0;
  s.analogRates = 0;
  s.analogModes = 0;
  // Seven channels are passed on, V0 to V3 and I0 to I2.
  for (int j = 0; j < 7; ++j) {
    const auto k = static_cast<std::size_t>(j);
    if (p.adcActive[k]) s.analogEnabled |= 1u << j;
    // Four bits per channel: divider 3 on channel 2 adds 0x300. The mask keeps a larger value out
    // of the next channel's field.
    s.analogRates |= std::uint32_t{static_cast<std::uint8_t>(g_dividers[k] & 0xF)} << (4 * j);
    // Two bits per channel: mode 3 on channel 2 adds 0x30.
    s.analogModes |= std::uint32_t{static_cast<std::uint8_t>(g_modes[k] & 3)} << (2 * j);
  }
}

void POD_UpdateJaxtel() {
  JaxtelSetup& s = ANAPROBE_Setup();
  // Filled before the test for presence, so the set-up is up to date even while no module is
  // there.
  POD_FillJaxtel(s);
  const PodSetup& p = g_pods[kPodJaxtel];
  if (!s.present) return;
  // The set-up is applied before the analog channels are selected; the 0 below makes no selection
  // of its own.
  ANAPROBE_ApplySetup();
  if (p.type == kPodAnalog) ANAPROBE_SelectAnalog(0);
}

void POD_UpdatePresence() {
  EMU_LockRootRow("POD", PROBE_Present() || HSLA_Present() || ANAPROBE_Setup().present ? 0 : 1);
}

void POD_Reset(int) {
  for (int i = 0; i < 4; ++i) g_pods[static_cast<std::size_t>(i)].threshold = kPodProbeHigh;
  for (int i = kPodIntegratorFirst; i <= kPodJaxtel; ++i) {
    PodSetup& p = g_pods[static_cast<std::size_t>(i)];
    p.threshold = kPodDefaultLevel;
    p.adcEnable.fill(0);
    p.adcActive.fill(0);
    // Zero means no shunt for a current and no fixed voltage for a power.
    p.adcValue.fill(SoftFloat{});
    // Only the integrator's pods get their USB settings reset: speed back to USB1 and all sixteen
    // filters on.
    if (i != kPodJaxtel) {
      p.usbSpeed = 0;
      p.usbFilter.fill(1);
    }
  }
  // The whole table is reset before an owner is updated, as the owners take their values from it.
  if (PROBE_Present()) PROBE_UpdateConfig();
  POD_UpdateIntegrator();
  POD_UpdateJaxtel();
  POD_UpdatePresence();
}

// ---- STOre --------------------------------------------------------------------------------------------

namespace {
// numerator / denominator in decimals; the denominators here (256, 40)
// give finite fractions.
std::string DecimalText(std::uint64_t numerator, std::uint64_t denominator) {
  std::string text = std::to_string(numerator / denominator);
  std::uint64_t rest = numerator % denominator;
  if (rest != 0) text += '.';
  // Long division, one digit a round: 65 / 40 gives 1, then 6, 2 and 5, so "1.625". Twelve digits
  // are the limit; a remainder of 256 needs at most eight.
  for (int digits = 0; rest != 0 && digits < 12; ++digits) {
    rest *= 10;
    text += static_cast<char>('0' + rest / denominator);
    rest %= denominator;
  }
  return text;
}

void StoreLevel(const std::string& name, std::uint64_t numerator, std::uint64_t denominator) {
  COM_StoreLine(("POD.LEVEL " + name + " " + DecimalText(numerator, denominator)).c_str());
}

void StoreAdcLines(int pod) {
  const PodSetup& p = g_pods[static_cast<std::size_t>(pod)];
  // Uses the type kept in the pod table, which is set when the pod is configured or filled.
  if (p.type != kPodAnalog) return;
  const std::string name = POD_Name(pod, false);
  // I3 and P3, channels 7 and 11, are left out.
  for (int c : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10}) {
    const auto k = static_cast<std::size_t>(c);
    std::string line = "POD.ADC " + name + " " + kChannelNames[c] + (p.adcEnable[k] ? " ON " : " OFF ");
    // A zero value means none was set, so the line then ends after ON or OFF.
    if (!MATH_FloatIsZero(p.adcValue[k])) {
      char text[kFloatTextMax + 1] = {};
      MATH_FormatFloat(text, p.adcValue[k], 4, 3);
      const char* value = text;
      while (*value == ' ') ++value;
      line += value;
    }
    COM_StoreLine(line.c_str());
  }
}
}  // namespace

void POD_StoreSetup() {
  if (PROBE_Present()) {
    // A SOC module has no line for pod 2, and its pod 3 is stored under the name SOC.
    const bool soc = PROBE_Config().soc;
    for (int i : soc ? std::vector<int>{0, 1, 3} : std::vector<int>{0, 1, 2, 3})
      StoreLevel(POD_Name(i, soc), std::uint64_t{g_pods[static_cast<std::size_t>(i)].threshold} * 10, 256);
    COM_StoreNewline();
  }
  HSLA_StorePodSetup();
  ANAPROBE_StorePodSetup();
}

void HSLA_StorePodSetup() {
  if (!HSLA_Present()) return;
  // The named slots only: 6, 7, 14 and 15 lie outside A to F and J to O.
  for (int slot : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}) {
    const int pod = kPodIntegratorFirst + slot;
    StoreLevel(POD_Name(pod, false), g_pods[static_cast<std::size_t>(pod)].threshold, 40);
  }
  // Runs over all slots, since StoreAdcLines itself skips pods without an analog front end. The
  // levels are thus stored first, then the channels.
  for (int slot = 0; slot < kHslaPodSlots; ++slot) StoreAdcLines(kPodIntegratorFirst + slot);
  COM_StoreNewline();
}

void ANAPROBE_StorePodSetup() {
  if (!ANAPROBE_Setup().present) return;
  // The threshold counts 25 mV steps, so the default of 64 is stored as 64 / 40 = 1.6.
  StoreLevel("IP", g_pods[kPodJaxtel].threshold, 40);
  StoreAdcLines(kPodJaxtel);
  COM_StoreNewline();
}
