// The input pods of the analyzer modules: the four 16-input pods of the
// probe module (00-15, 16-31, 32-47, 48-63 or SOC), the integrator's pods A
// to F and J to O and the Jaxtel's pod IP.  Every pod has an input threshold;
// pods with an analog measurement front end (type 0xAA) have twelve ADC
// channels, pods with a USB front end (type 0xCC) a packet filter.  The
// owning back-ends program a pod's front end through their own transfer
// function with POD_ConfigureFrontEnd.  The group POD sets them up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/host/softfloat.h"

struct TraceRecord;
struct TraceObject;

// Pod numbers.
inline constexpr int kPodProbeFirst = 0;   // 00-15 .. 48-63 (3 also SOC)
inline constexpr int kPodIntegratorFirst = 0x10;
inline constexpr int kPodIntegratorLast = 0x1F;
inline constexpr int kPodJaxtel = 0x20;
inline constexpr int kPodSlots = 33;

inline constexpr std::uint8_t kPodAnalog = 0xAA;
inline constexpr std::uint8_t kPodUsb = 0xCC;

// Probe thresholds (units of 1/25.6 V) and the default of the others
// (units of 25 mV).
inline constexpr std::uint32_t kPodProbeHigh = 36;
inline constexpr std::uint32_t kPodProbeLow = 26;
inline constexpr std::uint32_t kPodDefaultLevel = 64;

// ADC channels: V0-V3 0-3, I0-I3 4-7, P0-P3 8-11.
inline constexpr int kPodAdcChannels = 12;

struct PodSetup {
  std::uint32_t threshold = 0;
  std::uint8_t type = 0;  // reported by the owning back-end
  std::array<std::uint8_t, kPodAdcChannels> adcEnable{};
  std::array<std::uint8_t, kPodAdcChannels> adcActive{};
  std::array<SoftFloat, kPodAdcChannels> adcValue{};
  std::array<std::uint32_t, kPodAdcChannels> adcScale{};
  std::uint8_t usbSpeed = 0;  // 0 USB1, 1 USB2
  std::array<std::uint8_t, 16> usbFilter{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

PodSetup& POD_Setup(int pod);
// Per ADC channel index (the IP pod's): the sampling divider (0 = 1/1 ...
// 8 = 256/1) and the trigger mode (0 ALways, 1 Track, 2 BusA, 3 Filter).
std::array<std::uint8_t, kPodAdcChannels>& POD_AdcDividers();
std::array<std::uint8_t, kPodAdcChannels>& POD_AdcModes();

// The name of a pod ("00-15", "SOC" on SOC modules, "A", "J", "IP").
std::string POD_Name(int pod, bool soc);
// The name of an ADC channel ("V0" .. "P3").
const char* POD_ChannelName(int channel);

// ---- Pure parts ---------------------------------------------------------------------------
// n of a level in volts: volts x 40 (integrator and IP pods) or x 25.6
// (probe pods), to the nearest integer.
std::int64_t POD_LevelSteps(SoftFloat volts, bool probePod);
// The probe threshold of n steps: 36 from 31 on, else 26.
std::uint32_t POD_ProbeThreshold(std::int64_t n);
// Derives the active channels and scales of an analog pod.
void POD_DeriveChannels(PodSetup& pod);
// Bit i: ADC channel i (0 to 7) is active.
std::uint8_t POD_ActiveMask(const PodSetup& pod);

// ---- ADC readings --------------------------------------------------------------------------
// The raw 12-bit readings of the channels 0 to 7 of a pod (-1: not
// measured), as its owner reads them.
using PodAdcRaw = std::array<std::int32_t, 8>;
// One channel of an analog pod as the analog window shows it: the raw
// reading (a power: that of its current), the value, full scale and
// resolution in volts, amperes or watts.
struct PodAdcReading {
  bool available = false;  // the pod has an analog front end
  bool on = false;         // the channel is enabled
  bool measured = false;   // the owner gave a reading
  std::int32_t raw = -1;
  SoftFloat value{}, fullScale{}, resolution{};
};
// The conversion of the readings of one channel: value = raw x scale /
// 4096 / 1000000, full scale = scale x 4095 / 4096 / 1000000, resolution =
// scale / 4096 / 1000000; a power without a fixed voltage of its own is
// the product of its voltage (eight below) and current (four below).
PodAdcReading POD_ConvertAdc(const PodSetup& pod, int channel, const PodAdcRaw& raw);
// POD_AdcRefresh: the owner of the pod reads its raw readings (false when
// that fails: the window shows no values); the readings are kept for the
// analog window.
bool POD_AdcRefresh(int pod);
const PodAdcRaw& POD_AdcReadings(int pod);
// The analog value of a trace record in millionths of its unit (-1 none):
// the 16-bit sample of the channel's group (record byte 64 + 2 x (group mod
// 16)) carries a 12-bit reading and a 3-bit tag.  Voltages and currents:
// the tag must be the channel's, the value is reading x scale / 4096.  A
// power reads the sample of its current: with a fixed voltage reading x its
// scale / 4096, else the product of the current and of the voltage found
// in the records before it (at most 256 back, read through the object) /
// 1000000.  Records of a single sample (format 5) carry a sample only with
// their sample flag (record byte 4: bit 0 for the groups below 24, bit 4
// above).
std::int64_t POD_AnalogValue(int pod, int code, const TraceRecord& record, TraceObject* object);

// ---- Front ends ---------------------------------------------------------------------------
// The transfer function of the owner: direction 0 or 1, the bytes; its
// result.
using PodTransfer = std::function<int(int direction, std::span<const std::uint8_t> bytes)>;
// Programs the front end of a pod: the result of the last transfer, or the
// pod type when the pod has neither front end.  A non-zero override selects
// the channels in place of the active ones.
int POD_ConfigureFrontEnd(int pod, const PodTransfer& transfer, std::uint8_t override = 0);

// ---- Settings that reach the owners -----------------------------------------------------------
// Byte 1 of the probe's configuration block: bit i when pod i is below 32.
std::uint8_t POD_ProbeLevelBits();
// The type of a pod as its owner reports it (0xAA, 0xCC or another).
std::uint8_t POD_OwnerType(int pod);
// Programs the analog front end of an integrator pod slot for a selection
// of channels (0: those of the set-up), as POD_ConfigureFrontEnd does.
int POD_SelectIntegratorAnalog(int slot, std::uint8_t channels);
// The integrator's pods: thresholds into its settings, the analog front ends.
void POD_UpdateIntegrator();
// The analog and USB front ends of the integrator's pods (after the module
// reported its analog slots).
void POD_ConfigureIntegratorFrontEnds();
// The Jaxtel's pod: level, enables, rates and modes into its set-up.
void POD_UpdateJaxtel();
// The Jaxtel's fields of its pod alone (no messages).
struct JaxtelSetup;
void POD_FillJaxtel(JaxtelSetup& s);

// Locks the group unless one of the owning modules is present.
void POD_UpdatePresence();

// POD.RESet and the reset of all analyzer back-ends.
void POD_Reset(int level = 0);

// ---- STOre ------------------------------------------------------------------------------------
void POD_StoreSetup();
void HSLA_StorePodSetup();
void ANAPROBE_StorePodSetup();

// POD.state: the window of the pods present.
int POD_OpenStateWindow();
// The window of the analog channels of a pod of type 0xAA and the window
// of the packet filter of a pod of type 0xCC.
int POD_OpenAnalogWindow(int pod);
int POD_OpenUsbWindow(int pod);

// Registers the group, the reset and the STOre writers.
void POD_Register();
