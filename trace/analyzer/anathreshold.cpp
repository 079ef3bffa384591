// The input thresholds of the analyzer: the two levels the trace unit
// samples its inputs against, handed to the unit by message and read back
// as the unit applied them (see anacontrol.h).
#include <cstdio>
#include <cstdlib>

#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/methods/anahw.h"
#include "core/host/state.h"

namespace {

constexpr int kThresholdSub = 10;

AnalyzerThresholds g_thresholds;
void Reset() { g_thresholds = AnalyzerThresholds{}; }
KvnResetRegistration g_reset(&Reset);

bool Simulator() {
  return (ANA_Hardware().flagWord & kAnaFlagSimulator) != 0 || (EMU_ModeFlags() & kEmuModeSimulator) != 0;
}

}  // namespace

AnalyzerThresholds& ANA_Thresholds() { return g_thresholds; }
SoftFloat ANA_Threshold1() { return g_thresholds.threshold1; }

SoftFloat ANA_MillivoltsToVolts(std::int32_t mv) {
  return MATH_FloatDiv(MATH_IntToFloat(1000), MATH_IntToFloat(mv));
}

std::int32_t ANA_VoltsToMillivolts(SoftFloat volts) {
  const SoftFloat mv = MATH_FloatMul(volts, MATH_IntToFloat(1000));
  // Rounded to the nearest millivolt, halves away from zero, so that a
  // negative level keeps its value too.
  SoftFloat half = MATH_FloatDiv(MATH_IntToFloat(2), MATH_IntToFloat(1));
  if (MATH_FloatIsNegative(mv)) half = MATH_FloatNegate(half);
  return MATH_FloatToI32(MATH_FloatAdd(mv, half));
}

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
  t.threshold2 = MATH_FloatIsZero(second) ? first : second;
}

int ANA_SetThreshold() {
  const int state = ANA_Analyzer().state & 0x0F;
  if (state == 4 || state == 5 || Simulator()) return 0;
  AnalyzerThresholds& t = g_thresholds;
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
  const int status = EMU_ExecuteAuxMessage(m, EMU_LengthWord(kEmuHeaderSize + 12, kEmuHeaderSize + 12), 0);
  // A failing exchange leaves the thresholds as they were set.
  if (status != 1 || ANA_ReplyPayload(m) < 12) return status;
  t.threshold1 = ANA_MillivoltsToVolts(static_cast<std::int32_t>(m->Word(kEmuPayload + 4)));
  t.threshold2 = ANA_MillivoltsToVolts(static_cast<std::int32_t>(m->Word(kEmuPayload + 8)));
  return status;
}

int ANA_FormatVoltage(char* buffer, std::int32_t mv) {
  const long long magnitude = std::llabs(static_cast<long long>(mv));
  char digits[24];
  std::snprintf(digits, sizeof digits, "%010lld", magnitude % 10000000000LL);
  buffer[0] = mv < 0 ? '-' : '+';
  buffer[1] = digits[6];
  buffer[2] = '.';
  buffer[3] = digits[7];
  buffer[4] = digits[8];
  buffer[5] = digits[9];
  buffer[6] = '\0';
  return 6;
}
