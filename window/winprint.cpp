// The formatter family at the output cursor: each WIN_Print member formats
// into a scratch buffer and puts the text through the output vector; a few
// put their characters one by one.
#include <cstring>

#include "core/host/softfloat.h"
#include "core/host/fmt.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

template <class F>
inline void Print(F&& format) {
  char buffer[96];
  int n = format(buffer);
  WIN_PutText(buffer, n);
}

// Digits of `count` groups of `bits` bits, most significant first.
void PutGroups(std::uint32_t value, int count, int bits) {
  for (int i = count - 1; i >= 0; --i)
    WIN_PutChar(static_cast<std::uint8_t>('0' + ((value >> (i * bits)) & ((1u << bits) - 1))));
}

// A byte as it is, in the attribute of raw character fields.
void PutRaw(std::uint8_t value) {
  OutputCursor& c = WIN_Cursor();
  std::uint32_t saved = c.attribute;
  c.attribute = kAttrRaw;
  WIN_PutChar(value);
  c.attribute = saved;
}

void PrintRightAligned(std::int32_t value, int width, bool stars) {
  char buffer[16];
  int n = FMT_SignedDec(buffer, value);
  if (stars && n > width) {
    WIN_PutText("**********", width);
    return;
  }
  WIN_SetColumn(WIN_Cursor().column + width - n);
  WIN_PutText(buffer, n);
}

}  // namespace

void WIN_PrintHex4(std::uint32_t value) { WIN_PutChar(static_cast<std::uint8_t>("0123456789ABCDEF"[value & 15])); }
void WIN_PrintHex8(std::uint32_t value) { WIN_PutText(FMT_HexPair(static_cast<std::uint8_t>(value)), 2); }
void WIN_PrintHex16(std::uint32_t value) { Print([&](char* b) { return FMT_Hex16(b, value); }); }
void WIN_PrintHex24(std::uint32_t value) { Print([&](char* b) { return FMT_Hex24(b, value); }); }
void WIN_PrintHex32(std::uint32_t value) { Print([&](char* b) { return FMT_Hex32(b, value); }); }
void WIN_PrintHexBlank8(std::uint32_t value) { Print([&](char* b) { return FMT_HexBlank8(b, value); }); }
void WIN_PrintHexLeft8(std::uint32_t value) { Print([&](char* b) { return FMT_HexLeft8(b, value); }); }
void WIN_PrintHexCompact(std::uint32_t value) { Print([&](char* b) { return FMT_HexCompact(b, value); }); }
void WIN_PrintHexShort(std::uint32_t value) { Print([&](char* b) { return FMT_HexShort(b, value); }); }
void WIN_PrintHexPrefixed(std::uint32_t value) { Print([&](char* b) { return FMT_HexPrefixed(b, value); }); }
void WIN_PrintSignedHexShort(std::int32_t value) { Print([&](char* b) { return FMT_SignedHexShort(b, value); }); }
void WIN_PrintHexField8(std::uint32_t value) { Print([&](char* b) { return FMT_HexField8(b, value); }); }
void WIN_PrintHex64Short(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_Hex64Short(b, low, high); });
}
void WIN_PrintHex64Prefixed(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_Hex64Prefixed(b, low, high); });
}
void WIN_PrintHex48(std::uint64_t value) { Print([&](char* b) { return FMT_Hex48(b, value); }); }
void WIN_PrintHex64(std::uint64_t value) { Print([&](char* b) { return FMT_Hex64(b, value); }); }
void WIN_PrintHex64Field16(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_Hex64Field16(b, low, high); });
}

void WIN_PrintOctal3(std::uint32_t value) { PutGroups(value & 0x1FF, 3, 3); }
void WIN_PrintOctal6(std::uint32_t value) {
  WIN_PutChar(static_cast<std::uint8_t>('0' + ((value >> 15) & 1)));
  PutGroups(value & 0x7FFF, 5, 3);
}
void WIN_PrintOctal11(std::uint32_t value) {
  WIN_PutChar(static_cast<std::uint8_t>('0' + ((value >> 30) & 3)));
  PutGroups(value & 0x3FFFFFFF, 10, 3);
}
void WIN_PrintBin4(std::uint32_t value) { PutGroups(value & 15, 4, 1); }
void WIN_PrintBin8(std::uint32_t value) { PutGroups(value & 0xFF, 8, 1); }
void WIN_PrintBinAuto(std::uint32_t value) { Print([&](char* b) { return FMT_BinAuto(b, value); }); }
void WIN_PrintBinary(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_BinWide(b, low, high); });
}

void WIN_PrintDec2(std::uint32_t value) {
  WIN_PutChar(static_cast<std::uint8_t>('0' + (value / 10) % 10));
  WIN_PutChar(static_cast<std::uint8_t>('0' + value % 10));
}
void WIN_PrintDec2Blank(std::uint32_t value) {
  WIN_PutChar(value % 100 < 10 ? ' ' : static_cast<std::uint8_t>('0' + (value / 10) % 10));
  WIN_PutChar(static_cast<std::uint8_t>('0' + value % 10));
}
void WIN_PrintDec3(std::uint32_t value) { Print([&](char* b) { return FMT_Dec3(b, value); }); }
void WIN_PrintDec5Zero(std::uint32_t value) { Print([&](char* b) { return FMT_Dec5Zero(b, value); }); }
void WIN_PrintDec10Zero(std::uint32_t value) { Print([&](char* b) { return FMT_Dec10Zero(b, value); }); }
void WIN_PrintDec3Padded(std::uint32_t value) { Print([&](char* b) { return FMT_Dec3Padded(b, value); }); }
void WIN_PrintDec5(std::uint32_t value) { Print([&](char* b) { return FMT_Dec5Padded(b, value); }); }
void WIN_PrintDec10(std::uint32_t value) { Print([&](char* b) { return FMT_Dec10Padded(b, value); }); }
void WIN_PrintDec7Dot(std::uint32_t value) {
  char buffer[12];
  FMT_Dec10Padded(buffer, value);
  buffer[10] = FMT_IsPlainDecimal() ? ' ' : '.';
  WIN_PutText(buffer + 3, 8);
}
void WIN_PrintSignedDec6(std::int32_t value) { Print([&](char* b) { return FMT_SignedDec6(b, value); }); }
void WIN_PrintDecShort(std::uint32_t value) { Print([&](char* b) { return FMT_DecShort(b, value); }); }
void WIN_PrintDec(std::uint32_t value) { Print([&](char* b) { return FMT_Dec(b, value); }); }
void WIN_PrintSignedDec(std::int32_t value) { Print([&](char* b) { return FMT_SignedDec(b, value); }); }
void WIN_PrintDecDot(std::int32_t value) { Print([&](char* b) { return FMT_DecDot(b, value); }); }
void WIN_PrintSignedDecRight(std::int32_t value) { PrintRightAligned(value, 11, false); }
void WIN_PrintSignedDecField10(std::int32_t value) { PrintRightAligned(value, 10, true); }
void WIN_PrintDecCentered(std::uint32_t value) { Print([&](char* b) { return FMT_DecCentered(b, value); }); }
void WIN_PrintDecCenteredPlain(std::uint32_t value) {
  Print([&](char* b) { return FMT_DecCenteredPlain(b, value); });
}
void WIN_PrintDec64Padded(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_Dec64Padded(b, low, high); });
}
void WIN_PrintDecWide(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_DecWide(b, low, high); });
}
void WIN_PrintSignedDecWide(std::int64_t value) { Print([&](char* b) { return FMT_SignedDecWide(b, value); }); }
void WIN_PrintSignedDec64Padded(std::int64_t value) {
  Print([&](char* b) { return FMT_SignedDec64Padded(b, value); });
}
void WIN_PrintSignedDec64(std::int64_t value) { Print([&](char* b) { return FMT_SignedDec64(b, value); }); }
void WIN_PrintDec15(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_Dec15(b, low, high); });
}
void WIN_PrintSignedDec16(std::int64_t value) { Print([&](char* b) { return FMT_SignedDec16(b, value); }); }
void WIN_PrintDec15Zero(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_Dec15Zero(b, low, high); });
}
void WIN_PrintFloat(const SoftFloat& value) {
  Print([&](char* b) { return MATH_FormatFloatValue(b, value); });
}

void WIN_PrintTime(std::int64_t time) { Print([&](char* b) { return FMT_TimeWithUnit(b, time, false); }); }
void WIN_PrintTimeNsOpt(std::int64_t time, bool allowNanoseconds) {
  Print([&](char* b) { return FMT_TimeWithUnit(b, time, allowNanoseconds); });
}
void WIN_PrintTimeTrim(std::int64_t time) { Print([&](char* b) { return FMT_TimeTrim(b, time); }); }
void WIN_PrintTimeTrimNs(std::int64_t time) { Print([&](char* b) { return FMT_TimeTrimNs(b, time); }); }
void WIN_PrintEnergy(std::int64_t picojoule) { Print([&](char* b) { return FMT_Energy(b, picojoule); }); }
void WIN_PrintPower(std::int64_t picowatt) { Print([&](char* b) { return FMT_Power(b, picowatt); }); }
void WIN_PrintTimeFull(std::int64_t time) { Print([&](char* b) { return FMT_TimeFull(b, time); }); }
void WIN_PrintTimeFullTrim(std::int64_t time) { Print([&](char* b) { return FMT_TimeFullTrim(b, time); }); }
void WIN_PrintPowerFull(std::int64_t value) { Print([&](char* b) { return FMT_PowerFull(b, value); }); }
void WIN_PrintEnergyFull(std::int64_t value) { Print([&](char* b) { return FMT_EnergyFull(b, value); }); }
void WIN_PrintFrequency(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_Frequency(b, low, high); });
}
void WIN_PrintFrequencyRounded(std::uint32_t low, std::uint32_t high) {
  Print([&](char* b) { return FMT_FrequencyRounded(b, low, high); });
}
void WIN_PrintPercent(std::int32_t value) { Print([&](char* b) { return FMT_Percent(b, value); }); }

void WIN_PrintByteForms(std::uint8_t value) {
  char b[8];
  WIN_PutString("H:");
  WIN_PrintHex8(value);
  WIN_PutString(", D:+");
  WIN_PutText(b, FMT_Dec3(b, value));
  WIN_PutString("/-");
  WIN_PutText(b, FMT_Dec3(b, 256u - value));
  WIN_PutString(", O:");
  WIN_PrintOctal3(value);
  WIN_PutString(", B:");
  WIN_PrintBin8(value);
  WIN_PutString(", A:'");
  PutRaw(value);
  WIN_PutString("' ");
}

void WIN_PrintHalfForms(std::uint16_t value) {
  char b[8];
  WIN_PutString("H:");
  WIN_PrintHex16(value);
  WIN_PutString(", D:+");
  WIN_PutText(b, FMT_Dec5Zero(b, value));
  WIN_PutString("/-");
  WIN_PutText(b, FMT_Dec5Zero(b, 65536u - value));
  WIN_PutString(", O:");
  WIN_PrintOctal6(value);
  WIN_PutString(", B:");
  WIN_PrintBin8(static_cast<std::uint32_t>(value >> 8));
  WIN_PutChar('_');
  WIN_PrintBin8(value);
  WIN_PutString(", A:'");
  PutRaw(static_cast<std::uint8_t>(value >> 8));
  PutRaw(static_cast<std::uint8_t>(value));
  WIN_PutString("' ");
}

void WIN_PrintWordForms(std::uint32_t value) {
  char b[12];
  WIN_PutString("H:");
  WIN_PrintHex32(value);
  WIN_PutString(", D:+");
  WIN_PutText(b, FMT_Dec10Zero(b, value));
  WIN_PutString("/-");
  WIN_PutText(b, FMT_Dec10Zero(b, 0u - value));
  WIN_PutString(", O:");
  WIN_PrintOctal11(value);
}

void WIN_PrintLongAscii(std::uint32_t value) {
  WIN_PutString(", A:'");
  for (int shift = 24; shift >= 0; shift -= 8) PutRaw(static_cast<std::uint8_t>(value >> shift));
  WIN_PutString("' ");
}

// ---- Percentage bars --------------------------------------------------------------------------

void WIN_DrawPercentBar(const WindowRecord& window, std::int32_t value, int cells, int fieldWidth, bool logarithmic) {
  const int steps = window.stepX > 0 ? window.stepX : 1;
  std::int64_t v = value < 0 ? 0 : value;
  std::int64_t f;
  if (logarithmic) {
    if (v > 100000) v = 100000;
    f = v >= 1000 ? WIN_LogBarPosition(static_cast<std::uint32_t>(v), cells * steps) : 0;
  } else {
    f = v * cells * steps / 100000;
  }
  int start = WIN_Cursor().column;
  WIN_SetAttribute(kTagField);
  WIN_PutCellRepeated(kTagField | kAttrBar | static_cast<std::uint32_t>(120 + steps), static_cast<int>(f / steps));
  if (v != 0 && f == 0)
    WIN_PutChar(kGlyphTiny);
  else if (f % steps)
    WIN_PutCell(kTagField | kAttrBar | static_cast<std::uint32_t>(120 + f % steps));
  WIN_SetColumn(start + fieldWidth);
}

int FMT_PercentBarScale(char* tickLine, char* labelLine, const WindowRecord& window, int cells, bool logarithmic) {
  const int steps = window.stepX > 0 ? window.stepX : 1;
  if (labelLine) {
    const char* labels;
    if (logarithmic)
      labels = cells == 20 ? "1%      10%       100" : "1%     2%        5%     10%     20%       50%   100";
    else
      labels = cells == 20 ? "0%      50%       100" : "0%  10%  20%  30%  40%  50%  60%  70%  80%  90% 100";
    std::strcpy(labelLine, labels);
  }
  if (!tickLine) return 51;
  if (logarithmic) {
    std::memset(tickLine, ' ', 51);
    static constexpr int kMinor[] = {3, 4, 6, 7, 8, 9, 30, 40, 60, 70, 80, 90};
    static constexpr int kMajor[] = {1, 2, 5, 10, 20, 50, 100};
    for (int percent : kMinor) {
      int p = WIN_LogBarPosition(static_cast<std::uint32_t>(percent * 1000), 50 * steps);
      tickLine[p / steps] = static_cast<char>(96 + p % steps);
    }
    for (int percent : kMajor) {
      int p = WIN_LogBarPosition(static_cast<std::uint32_t>(percent * 1000), 50 * steps);
      tickLine[p / steps] = static_cast<char>(64 + p % steps);
    }
  } else {
    for (int i = 0; i <= 50; ++i) tickLine[i] = static_cast<char>(i % 5 == 0 ? 64 : 96);
  }
  return 51;
}
