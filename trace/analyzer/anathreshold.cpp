// The input thresholds of the analyzer: the two levels the trace unit
// samples its inputs against, handed to the unit by message and read back
// as the unit applied them (see anacontrol.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "emu/emustatus.h"

#include "emu/emuaux.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"
#include "window/winout.h"
#include "core/host/state.h"

namespace {

constexpr int kThresholdSub = 10;
constexpr int kAnaMsgCalibration = 87;
// This counts the header plus the fixed fields, and the scan bytes of a reply start right behind
// it, at byte 240. A reply must reach this length before any of its fields is read.
constexpr std::uint32_t kCalibrationLength = 240;

AnalyzerThresholds g_thresholds;
InputCalibration g_calibration;
// Assigning fresh objects also drops the eye and both scan buffers, as they are members of
// g_calibration.
void Reset() {
  g_thresholds = AnalyzerThresholds{};
  g_calibration = InputCalibration{};
}
KvnResetRegistration g_reset(&Reset);

// Either the analyzer's own flag or the emulator mode is enough to count as a simulator.
bool Simulator() {
  return (ANA_Hardware().flagWord & kAnaFlagSimulator) != 0 || (EMU_ModeFlags() & kEmuModeSimulator) != 0;
}

}  // namespace

// The reference is to the live state. A change made through it reaches the unit only with the next
// exchange, for example by ANA_SetThreshold.
AnalyzerThresholds& ANA_Thresholds() { return g_thresholds; }
SoftFloat ANA_Threshold1() { return g_thresholds.threshold1; }
InputCalibration& ANA_Calibration() { return g_calibration; }

// MATH_FloatDiv takes the divisor first, so 1650 mV gives 1.65 V.
SoftFloat ANA_MillivoltsToVolts(std::int32_t mv) {
  return MATH_FloatDiv(MATH_IntToFloat(1000), MATH_IntToFloat(mv));
}

std::int32_t ANA_VoltsToMillivolts(SoftFloat volts) {
  const SoftFloat mv = MATH_FloatMul(volts, MATH_IntToFloat(1000));
  // Rounded to the nearest millivolt, halves away from zero, so that a
  // negative level keeps its value too.
  SoftFloat half = MATH_FloatDiv(MATH_IntToFloat(2), MATH_IntToFloat(1));
  // The half takes the sign of the level: -1250.6 becomes -1251.1 and converts to -1251, where
  // adding +0.5 would give -1250.
  if (MATH_FloatIsNegative(mv)) half = MATH_FloatNegate(half);
  return MATH_FloatToI32(MATH_FloatAdd(mv, half));
}

// This only stores the levels and sends nothing. Mode 2 stays 2, and every other nonzero mode
// becomes 1, as does mode 0 with a first level of zero.
void ANA_StoreThresholds(int mode, SoftFloat first, SoftFloat second) {
  AnalyzerThresholds& t = g_thresholds;
  const SoftFloat zero = MATH_IntToFloat(0);
  if (mode != 0 || MATH_FloatIsZero(first)) {
    // VCC and CLOCK, and a first level of 0.0, leave the levels to the unit.
    t.mode = static_cast<std::uint8_t>(mode == 2 ? 2 : 1);
    t.threshold1 = t.threshold2 = zero;
    return;
  }
  t.mode = 0;
  t.threshold1 = first;
  // A second level of zero means one level for both: 1.5 and 0 store 1.5 twice.
  t.threshold2 = MATH_FloatIsZero(second) ? first : second;
}

// Returns 0 when nothing was sent, otherwise the status of the exchange. States 4 and 5 and a
// simulator end it before any message is built.
int ANA_SetThreshold() {
  const int state = ANA_Analyzer().state & 0x0F;
  if (state == 4 || state == 5 || Simulator()) return 0;
  AnalyzerThresholds& t = g_thresholds;
  if (g_calibration.present) {
    // Mode 3 is set by a calibration of kind 3, whose reply also supplied the levels, so they are
    // not sent again.
    if (t.mode == 3) return 0;
    ANA_InputCalibration(1);
  }
  if (!t.exchange) return 0;
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return 0;
  m->SetCode(kAnaMsgUnitConfig);
  m->SetSub(kThresholdSub);
  ANA_BuildConfiguration(m);
  std::uint8_t* p = m->Payload();
  p[0] = t.mode;
  p[1] = t.option;
  m->SetWord(kEmuPayload + 4, static_cast<std::uint32_t>(ANA_VoltsToMillivolts(t.threshold1)));
  m->SetWord(kEmuPayload + 8, static_cast<std::uint32_t>(ANA_VoltsToMillivolts(t.threshold2)));
  // The 12 payload bytes are the mode, the option, two bytes left alone here, and the two levels
  // as 32-bit millivolts at 4 and 8.
  const int status = EMU_ExecuteAuxMessage(m, EMU_LengthWord(kEmuHeaderSize + 12, kEmuHeaderSize + 12), 0);
  // A failing exchange leaves the thresholds as they were set.
  if (status != 1 || ANA_ReplyPayload(m) < 12) return status;
  // The levels are replaced by the millivolts of the reply, so a later read may differ from what
  // was stored. Mode and option are not read back.
  t.threshold1 = ANA_MillivoltsToVolts(static_cast<std::int32_t>(m->Word(kEmuPayload + 4)));
  t.threshold2 = ANA_MillivoltsToVolts(static_cast<std::int32_t>(m->Word(kEmuPayload + 8)));
  return status;
}

// The buffer needs 7 bytes: six characters and the terminator, which the returned length leaves
// out. There is a single volt digit, so the format covers magnitudes up to 9.999 V.
int ANA_FormatVoltage(char* buffer, std::int32_t mv) {
  const long long magnitude = std::llabs(static_cast<long long>(mv));
  char digits[24];
  std::snprintf(digits, sizeof digits, "%010lld", magnitude % 10000000000LL);
  buffer[0] = mv < 0 ? '-' : '+';
  // With ten padded digits the thousands stand at index 6: -1250 gives 0000001250 and so -1.250.
  buffer[1] = digits[6];
  buffer[2] = '.';
  buffer[3] = digits[7];
  buffer[4] = digits[8];
  buffer[5] = digits[9];
  buffer[6] = '\0';
  return 6;
}

// ---- Input calibration --------------------------------------------------------------------------

std::int32_t ANA_InputCalibration(int kind) {
  InputCalibration& c = g_calibration;
  if (!c.present) return 0;
  // Cleared before the exchange, so that after a failure no frequency of an earlier reply remains.
  c.frequency = 0;
  // The low byte of kind selects the operation and the next byte carries flags: 0x0104 is
  // operation 4 with flag bit 0, which keeps the collected eye.
  const int k = kind & 0xFF;
  const int f = (kind >> 8) & 0xFF;
  const AnalyzerThresholds& t = g_thresholds;
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return 0;
  m->SetCode(kAnaMsgCalibration);
  m->SetSub(0);
  std::uint8_t* b = m->bytes;
  // The message is cleared up to byte 240, so fields that an operation does not fill go out as
  // zero.
  std::memset(b + kEmuPayload, 0, kCalibrationLength - kEmuPayload);
  b[144] = static_cast<std::uint8_t>(k);
  if (k == 1) {
    const std::uint8_t levels = t.mode == 0 ? 1 : t.mode == 1 ? 5 : t.mode == 2 ? 2 : 0;
    b[145] = b[146] = levels;
  }
  b[148] = 100;
  b[149] = static_cast<std::uint8_t>(f);
  b[160] = t.mode;
  StoreU16LE(b + 162, static_cast<std::uint16_t>(ANA_VoltsToMillivolts(t.threshold1)));
  StoreU16LE(b + 164, static_cast<std::uint16_t>(ANA_VoltsToMillivolts(t.threshold2)));
  if (k == 2) {
    const int top = std::max(0, c.points - c.centre - 1);
    b[175] = static_cast<std::uint8_t>(std::clamp<int>(c.maxDelay, 0, top));
    // A channel travels as its distance below maxDelay, limited to 0 .. centre, since a byte holds
    // no negative delay. With maxDelay 0, a delay of -3 is sent as 3, and the reply loop below
    // turns 3 back into -3.
    for (int i = 0; i < 64; ++i)
      b[176 + i] = static_cast<std::uint8_t>(std::min<int>(c.centre, std::max(0, c.maxDelay - c.delay[i])));
  }
  // The reply may fill the whole message, because scan bytes can follow the fixed part.
  const int status =
      EMU_ExecuteAuxMessage(m, EMU_LengthWord(kCalibrationLength, static_cast<std::uint32_t>(kEmuMessageSize)), 0);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_ShowLastError();
    return 0;
  }
  const std::uint32_t n = ANA_ReplyPayload(m);
  // A reply without the complete fixed part is dropped before any field is taken over, so apart
  // from the frequency the old calibration stands.
  if (n < kCalibrationLength - kEmuPayload) return 0;
  const std::uint8_t* r = m->bytes;
  AnalyzerThresholds& w = g_thresholds;
  w.threshold1 = ANA_MillivoltsToVolts(LoadU16LE(r + 162));
  w.threshold2 = ANA_MillivoltsToVolts(LoadU16LE(r + 164));
  if (k == 3) w.mode = 3;
  c.status = r[147];
  c.points = r[150];
  c.centre = r[151];
  c.step = LoadU16LE(r + 152);
  // Widened to 64 bits before the multiplication, as a 16-bit count times 1000000 can exceed 32
  // bits.
  c.frequency = std::uint64_t{LoadU16LE(r + 154)} * 1000000u;
  c.scale = LoadU16LE(r + 156);
  c.maxDelay = r[175];
  for (int i = 0; i < 64; ++i) c.delay[i] = static_cast<std::int32_t>(r[175]) - r[176 + i];
  // Operation 2 only moves delays and keeps the eye. The others start it afresh unless flag bit 0
  // asks to add to it.
  if (k != 2 && !(f & 1)) c.eye.clear();
  const bool scan = (k == 3 || k == 4) && c.points >= 1 && c.points <= 159;
  // Operations without a scan return -1 here even on success, while 0 stands for no calibration or
  // a failed exchange.
  if (!scan) return ((k == 3 || k == 4) ? c.points : 0) - 1;
  // The scan: per channel point-count bytes from byte 240, as far as the
  // reply holds them.
  if (c.eye.empty()) c.eye.assign(kCalibrationChannels * kCalibrationPoints, 0);
  // The number of scan bytes that really arrived. It bounds the reads below, whatever point count
  // the unit reports.
  const std::uint32_t held = n - (kCalibrationLength - kEmuPayload);
  for (int ch = 0; ch < kCalibrationChannels; ++ch)
    for (int p = 0; p < c.points; ++p) {
      // The reply packs the channels at c.points bytes each, while the eye keeps a fixed stride of
      // kCalibrationPoints. With 21 points, point 5 of channel 2 is reply byte 47.
      const std::uint32_t at = static_cast<std::uint32_t>(ch * c.points + p);
      if (at >= held) break;
      // Combined by OR, so that repeated scans with flag bit 0 accumulate in one eye.
      c.eye[static_cast<std::size_t>(ch * kCalibrationPoints + p)] |= r[kCalibrationLength + at];
    }
  return c.points;
}

void ANA_ReadInputCalibration() { ANA_InputCalibration(0); }

namespace {

// Steps one threshold through its range, the first for the clock and the second for data, and
// collects an eye at each step. The buffer is ordered by step, then channel, then point, which
// ANA_EyeRow relies on.
std::int32_t ScanEyes(bool clock, int flags) {
  AnalyzerThresholds& t = g_thresholds;
  InputCalibration& c = g_calibration;
  const std::uint8_t mode = t.mode;
  const SoftFloat first = t.threshold1, second = t.threshold2;
  // Mode 0 applies during the scan, so that the calibration is sent as one with explicit levels.
  // The caller's mode returns at the end.
  t.mode = 0;
  std::vector<std::uint8_t>& buffer = clock ? c.clockScan : c.dataScan;
  // Flag 0x100 keeps the earlier scan, and the new one is merged into it.
  if (!(flags & 0x100)) buffer.clear();
  if (buffer.empty()) buffer.assign(std::size_t{kScanSteps} * kCalibrationChannels * kCalibrationPoints, 0);
  const char* text = clock ? "Scanning clock eyes..." : "Scanning data eyes...";
  WIN_StatusText(0, text);
  std::int32_t result = 0;
  for (int i = 0; i < kScanSteps; ++i) {
    WIN_StatusText(i * 200 / 67, text);
    // 0.05 V steps from 0 to 3.25 V.
    const SoftFloat level = ANA_MillivoltsToVolts(i * 3300 / 66);
    (clock ? t.threshold1 : t.threshold2) = level;
    // This first call sends the new level and, when it succeeds, also empties the eye. If the scan
    // after it fails, the eye is still empty and the step is skipped, so the eye of the previous
    // step is not merged twice.
    ANA_InputCalibration(1);
    result = ANA_InputCalibration(4);
    // A break leaves before the merge, so the eye of the interrupted step is not added.
    if (WIN_CheckBreak()) break;
    if (c.eye.empty()) continue;
    for (int ch = 0; ch < kCalibrationChannels; ++ch)
      for (int p = 0; p < std::min<int>(c.points, kCalibrationPoints); ++p)
        buffer[(static_cast<std::size_t>(i) * kCalibrationChannels + ch) * kCalibrationPoints + p] |=
            c.eye[static_cast<std::size_t>(ch * kCalibrationPoints + p)];
  }
  // The thresholds come back in any case, also after a break.
  t.threshold1 = first;
  t.threshold2 = second;
  // Sends the restored levels, so that the unit does not stay at the last scan step. It still runs
  // in mode 0, and it empties the eye once more.
  result = ANA_InputCalibration(1);
  t.mode = mode;
  return result;
}

}  // namespace

std::int32_t ANA_ScanClockEyes(int flags) { return ScanEyes(true, flags); }
std::int32_t ANA_ScanDataEyes(int flags) { return ScanEyes(false, flags); }

// ---- Sampling points ----------------------------------------------------------------------------

namespace {

// The largest delay of the input channels in use; the focus windows report
// no channel in use, so it is 0.
std::int32_t LargestDelayInUse() { return 0; }

}  // namespace

// The delta is in steps, not in time. The delays change even without calibration data, in which
// case nothing is sent and the result is 0.
std::int32_t ANA_ShiftDelays(std::int32_t delta) {
  InputCalibration& c = g_calibration;
  for (std::int32_t& d : c.delay) d += delta;
  // Must be set before operation 2, which sends each channel relative to it.
  c.maxDelay = LargestDelayInUse();
  const std::int32_t result = ANA_InputCalibration(2);
  EMU_SetPendingUpdateFlags(kUpdTrace);
  return result;
}

// Without a usable calibration or channel the value comes back unchanged and nothing is sent.
std::int32_t ANA_SetSamplePoint(int channel, std::int32_t value) {
  InputCalibration& c = g_calibration;
  // Without calibration data (or a step) there is no sampling point to move.
  if (!c.present || c.step == 0 || channel < 0 || channel >= kCalibrationChannels) return value;
  // Delays are kept in whole steps: with a step of 50, a value of 120 becomes 2.
  c.delay[channel] = value / c.step;
  std::int32_t m = LargestDelayInUse();
  // A channel can lie at most centre steps below maxDelay. With centre 10 and delay -15, m drops
  // from 0 to -5, which puts the channel exactly at that limit.
  if (c.delay[channel] < m - c.centre) m = c.centre + c.delay[channel];
  const std::int32_t grow = c.scale / c.step;
  // maxDelay is sent as an unsigned byte, so a negative m is raised in units of grow: with scale
  // 400 and step 50, grow is 8 and -5 becomes 3. A grow of 0 would never end the loop.
  if (grow > 0)
    while (m < 0) m += grow;
  c.maxDelay = m;
  return ANA_InputCalibration(2);
}

// Each output may be null. Without a step the range is 0 .. 0.
void ANA_SampleRange(std::int32_t* first, std::int32_t* last, bool* eye, bool* dataEye, bool* clockEye) {
  const InputCalibration& c = g_calibration;
  const std::int32_t step = c.step;
  // The range starts half a step before the first point: centre 10 and step 50 give -525.
  if (first) *first = step ? -c.centre * step - step / 2 : 0;
  if (last) *last = step ? (c.points - c.centre) * step + step / 2 : 0;
  if (eye) *eye = !c.eye.empty();
  if (dataEye) *dataEye = !c.dataScan.empty();
  if (clockEye) *clockEye = !c.clockScan.empty();
}

std::int32_t ANA_ChannelDelay(int channel) {
  const InputCalibration& c = g_calibration;
  if (channel < 0 || channel >= kCalibrationChannels) return 0;
  // The answer is the middle of the step: 2 steps of 50 give 125.
  return c.step * c.delay[channel] + c.step / 2;
}

// ---- Eye pictures and the sample command ----------------------------------------------------------

namespace {

// Fills one row of the eye picture: bytes 64 up to end of the four records,
// from the scan bytes of the listed channels at point index p (scanAt gives
// the byte of a scan channel, or null outside the scan).
template <typename ScanAt>
std::int32_t FillEyeRow(const AnaEyeChannel* channels, const int* numbers, std::int32_t t, TraceRecord* seen,
                        TraceRecord* invalid, TraceRecord* stable, TraceRecord* edge, int end, bool haveScan,
                        ScanAt scanAt) {
  auto* s = reinterpret_cast<std::uint8_t*>(seen);
  auto* v = reinterpret_cast<std::uint8_t*>(invalid);
  auto* st = reinterpret_cast<std::uint8_t*>(stable);
  auto* e = reinterpret_cast<std::uint8_t*>(edge);
  // The row starts as wholly invalid and stays so when there is no scan or the time lies outside
  // it.
  for (int b = 64; b < end; ++b) {
    s[b] = st[b] = e[b] = 0;
    v[b] = 0xFF;
  }
  // Byte 111 lies beyond the end that both callers pass (76 and 80), so the loop does not reach
  // it.
  s[111] = v[111] = st[111] = e[111] = 0;
  const InputCalibration& c = g_calibration;
  if (c.step == 0 || !haveScan) return 0;
  const std::int32_t step = c.step;
  // The 100 added steps keep the dividend positive for times shortly before the scan, as integer
  // division cuts toward zero. With centre 10 and step 50, -530 gives 4970 / 50 - 100 = -1, which
  // is outside; without them it would land on point 0.
  const std::int32_t p = (t + step * (c.centre + 100)) / step - 100;
  if (p < 0 || p >= c.points || p >= kCalibrationPoints) return p;
  for (int b = 64; b < end; ++b) v[b] = 0;
  // A zero mask ends the list. Without numbers, the position in the list is the scan channel.
  for (int k = 0; channels && channels[k].mask != 0; ++k) {
    const int byte = channels[k].byte;
    const int channel = numbers ? numbers[k] : k;
    if (byte < 64 || byte >= end || channel < 0 || channel >= kCalibrationChannels) continue;
    const std::uint8_t* at = scanAt(channel, p);
    if (!at || *at == 0) continue;
    s[byte] |= channels[k].mask;
    // Only high bits (0x30) mark the channel stable, only low bits (0x02) mark an edge, and a mix
    // (0x32) is just seen.
    if ((*at & 0x0F) == 0)
      st[byte] |= channels[k].mask;
    else if ((*at & 0xF0) == 0)
      e[byte] |= channels[k].mask;
  }
  return p;
}

}  // namespace

// Each of the four arrays must hold kScanSteps records, one for each threshold step, all at the
// same time t.
void ANA_EyeRow(const AnaEyeChannel* channels, const int* numbers, std::int32_t t, TraceRecord* seen,
                TraceRecord* invalid, TraceRecord* stable, TraceRecord* edge, bool clock) {
  const std::vector<std::uint8_t>& scan = clock ? g_calibration.clockScan : g_calibration.dataScan;
  constexpr std::size_t kScanBytes = std::size_t{kScanSteps} * kCalibrationChannels * kCalibrationPoints;
  for (int row = 0; row < kScanSteps; ++row) {
    const auto at = [&](int channel, std::int32_t p) -> const std::uint8_t* {
      const std::size_t i =
          (static_cast<std::size_t>(row) * kCalibrationChannels + static_cast<std::size_t>(channel)) *
              kCalibrationPoints + static_cast<std::size_t>(p);
      // The whole buffer must be there, since the index is not checked on its own.
      return scan.size() >= kScanBytes ? &scan[i] : nullptr;
    };
    FillEyeRow(channels, numbers, t, seen + row, invalid + row, stable + row, edge + row, 76, !scan.empty(), at);
  }
}

// Fills a single record of each kind from the current eye and returns the point index, which can
// lie outside the scan. Without a step or an eye it returns 0.
std::int32_t ANA_EyeColumn(const AnaEyeChannel* channels, const int* numbers, std::int32_t t, TraceRecord* seen,
                           TraceRecord* invalid, TraceRecord* stable, TraceRecord* edge) {
  const std::vector<std::uint8_t>& eye = g_calibration.eye;
  const auto at = [&](int channel, std::int32_t p) -> const std::uint8_t* {
    const std::size_t i = static_cast<std::size_t>(channel) * kCalibrationPoints + static_cast<std::size_t>(p);
    return i < eye.size() ? &eye[i] : nullptr;
  };
  return FillEyeRow(channels, numbers, t, seen, invalid, stable, edge, 80, !eye.empty(), at);
}

void ANA_PutVoltage(std::int32_t mv) {
  char text[8];
  const int n = ANA_FormatVoltage(text, mv);
  WIN_PutText(text, n);
}

// With how 0 the value is ignored. Any value other than 0 and 1 writes the given number as
// thousandths, 1250 as +1.250, and does not use the channel.
int ANA_SampleCommand(const char* item, int channel, std::int32_t value, int how) {
  std::string command = "ANALYZER.SAMPLE ";
  command += item ? item : "";
  command += ' ';
  // Placed for editing, the command waits for the user's value.
  if (how == 0) return CBF_ExecuteIn("", command.c_str(), -1);
  std::int32_t shown = value;
  if (how == 1) {
    const InputCalibration& c = g_calibration;
    const std::int32_t delay = channel >= 0 && channel < kCalibrationChannels ? c.delay[channel] : 0;
    shown = static_cast<std::int32_t>((std::int64_t{value} + delay) * c.scale);
  }
  char text[8];
  command.append(text, static_cast<std::size_t>(ANA_FormatVoltage(text, shown)));
  return WIN_ExecWindowCommand(command.c_str());
}
