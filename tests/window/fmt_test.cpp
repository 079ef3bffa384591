// The number formatters, one table of cases: each case formats one value with
// the plain and export flags as given and compares the text.
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/kvn_test.h"
#include "core/host/fmt.h"

namespace {

// The two flags come last and have defaults, so most rows stop after the expected text. The name
// also becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct FmtCase {
  const char* name;
  // Each row wraps its formatter in a lambda that fixes the arguments. This lets functions with
  // different signatures share one table: a single value, a low and high word, or a time with a
  // flag. The result is the number of characters, without any terminator.
  std::function<int(char*)> format;
  // The complete text including the blanks on either side, since column alignment is part of what
  // the padded forms promise.
  std::string expected;
  // Drops the decimal mark and replaces unit letters by exponents: 10 gives "10" instead of "10.",
  // and one millisecond gives "1.00e-3" instead of "1.000ms". Some forms ignore it, as the
  // SignedDecWideDot row shows with "7.".
  bool plain = false;
  // A row that needs only this flag must still write `false` for `plain` before it. The two modes
  // agree for FMT_TimeWithUnit at one millisecond, but FMT_TimeFull has rows of its own for each.
  bool exportMode = false;
};

// `blanks` is the number of blanks added, not the final width: Pad(7, "0") is eight characters
// long. It must not be negative, because the cast would turn it into a huge length.
std::string Pad(int blanks, const char* text) { return std::string(static_cast<std::size_t>(blanks), ' ') + text; }

// GoogleTest finds this function through the namespace of FmtCase, so it has to stay in the same
// one. Without it a failing case would be reported as a dump of the struct's bytes.
void PrintTo(const FmtCase& c, std::ostream* os) { *os << c.name; }

// KvnTest supplies the set-up and the second base supplies GetParam, so each row runs as a test
// with a fixture object of its own.
class FormatterTable : public KvnTest, public ::testing::WithParamInterface<FmtCase> {};

TEST_P(FormatterTable, WritesExpectedText) {
  const FmtCase& c = GetParam();
  // Both modes are set for each row, including to false. They are kept outside the call to the
  // formatter, so a row that follows a plain or export row would otherwise depend on the order of
  // the tests.
  FMT_SetPlainDecimal(c.plain);
  FMT_SetExport(c.exportMode);
  char buffer[128];
  // No expected text contains '@', so a byte that still holds it after the call was not written.
  // The last check of this test relies on that.
  std::memset(buffer, '@', sizeof buffer);
  int n = c.format(buffer);
  // An assertion that ends the test, because a negative count would become an enormous length in
  // the string below and an index in front of the buffer.
  ASSERT_GE(n, 0);
  // Keeps `n + 1` inside the 128 bytes for the last check. The longest text in the table, the 64
  // digits of BinWideHigh, stays well below the limit.
  ASSERT_LT(n, 100);
  // Takes exactly `n` characters, so forms with and without a terminator are compared alike and a
  // wrong count fails even if the right characters were written.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.expected);
  // Nothing is written beyond the count, except a terminator where the form has one.
  EXPECT_TRUE(buffer[n + 1] == '@' || (buffer[n] == '\0' && buffer[n + 1] == '@'));
}

// This makes 12.8 units per nanosecond. The time rows use that directly: 160 units are 12.5 ns and
// 12800 units are one microsecond.
constexpr std::int64_t kMs = 12800000;          // one millisecond in time units
// Too large for 32 bits, so the products in the table, up to 2000000 * kSecond, are computed in 64
// bits. The energy and power rows reuse the number, and there it reads as 1.000000000 of their
// unit.
constexpr std::int64_t kSecond = 12800000000;   // one second

// Arguments given as a pair are the low word, then the high word: Dec64Padded with 0 and 1 is
// 4294967296. Several rows sit on a boundary. HexShort puts a 0 before a leading letter, so 0xA5
// gives "0A5" but 0x100 gives "100". HexMasked prints "xx" for a fully masked byte and turns to
// binary when only half a byte is masked. TimeBelowMsRoundsUp is 999.5 us and must appear as
// 1.000ms; EnergyRoundsIntoNextUnit is 999.9996 uJ and must appear as 1.000mJ, not as 1000.000 of
// the smaller unit.
const FmtCase kCases[] = {
    // Hexadecimal.
    {"Hex8", [](char* b) { return FMT_Hex8(b, 0x1A5); }, "A5"},
    {"Hex16", [](char* b) { return FMT_Hex16(b, 0xBEEF); }, "BEEF"},
    {"Hex24", [](char* b) { return FMT_Hex24(b, 0x12ABCDEF); }, "ABCDEF"},
    {"Hex32", [](char* b) { return FMT_Hex32(b, 0xDEADBEEF); }, "DEADBEEF"},
    {"HexBlank8Zero", [](char* b) { return FMT_HexBlank8(b, 0); }, Pad(7, "0")},
    {"HexBlank8", [](char* b) { return FMT_HexBlank8(b, 0x1A0); }, Pad(5, "1A0")},
    {"HexLeft8", [](char* b) { return FMT_HexLeft8(b, 0x1A); }, "1A      "},
    {"HexLeft8Zero", [](char* b) { return FMT_HexLeft8(b, 0); }, "0       "},
    {"HexCompact9", [](char* b) { return FMT_HexCompact(b, 9); }, "9"},
    {"HexCompact10", [](char* b) { return FMT_HexCompact(b, 10); }, "0A"},
    {"HexCompactA00", [](char* b) { return FMT_HexCompact(b, 0xA00); }, "A00"},
    {"HexShort9", [](char* b) { return FMT_HexShort(b, 9); }, "9"},
    {"HexShort10", [](char* b) { return FMT_HexShort(b, 10); }, "0A"},
    {"HexShort15", [](char* b) { return FMT_HexShort(b, 15); }, "0F"},
    {"HexShortA5", [](char* b) { return FMT_HexShort(b, 0xA5); }, "0A5"},
    {"HexShort100", [](char* b) { return FMT_HexShort(b, 0x100); }, "100"},
    {"HexShortA00", [](char* b) { return FMT_HexShort(b, 0xA00); }, "0A00"},
    {"HexShortMax", [](char* b) { return FMT_HexShort(b, 0xFFFFFFFF); }, "0FFFFFFFF"},
    {"HexPrefixed", [](char* b) { return FMT_HexPrefixed(b, 0xA5); }, "0xA5"},
    {"SignedHexShortNeg", [](char* b) { return FMT_SignedHexShort(b, -0xA5); }, "-0A5"},
    {"SignedHexShortMin", [](char* b) { return FMT_SignedHexShort(b, INT32_MIN); }, "-80000000"},
    {"SignedHexPrefixedNeg", [](char* b) { return FMT_SignedHexPrefixed(b, -16); }, "-0x10"},
    {"SignedHexPrefixed", [](char* b) { return FMT_SignedHexPrefixed(b, 5); }, "0x5"},
    {"HexField8Small", [](char* b) { return FMT_HexField8(b, 9); }, Pad(7, "9")},
    {"HexField8Byte", [](char* b) { return FMT_HexField8(b, 0x10); }, Pad(6, "10")},
    {"HexField8Half", [](char* b) { return FMT_HexField8(b, 0x100); }, Pad(4, "0100")},
    {"HexField8Word", [](char* b) { return FMT_HexField8(b, 0x10000); }, "00010000"},
    {"HexCentered10", [](char* b) { return FMT_HexCentered10(b, 0xA5); }, Pad(4, "0A5   ")},
    {"Hex64ShortLow", [](char* b) { return FMT_Hex64Short(b, 0xA5, 0); }, "0A5"},
    {"Hex64ShortHigh", [](char* b) { return FMT_Hex64Short(b, 0x5678, 0xA); }, "0A00005678"},
    {"Hex64Prefixed", [](char* b) { return FMT_Hex64Prefixed(b, 0x5678, 0x1A); }, "0x1A00005678"},
    {"Hex48", [](char* b) { return FMT_Hex48(b, 0xFFFF123456789ABCull); }, "123456789ABC"},
    {"Hex64", [](char* b) { return FMT_Hex64(b, 0x0123456789ABCDEFull); }, "0123456789ABCDEF"},
    {"Hex64Field16Low", [](char* b) { return FMT_Hex64Field16(b, 0x1234, 0); }, Pad(12, "1234")},
    {"Hex64Field16High", [](char* b) { return FMT_Hex64Field16(b, 0x1234, 1); }, "0000000100001234"},
    // Binary and masked forms.
    {"Bin8", [](char* b) { return FMT_Bin8(b, 0x1A5); }, "10100101"},
    {"BinAuto8", [](char* b) { return FMT_BinAuto(b, 5); }, "00000101"},
    {"BinAuto16", [](char* b) { return FMT_BinAuto(b, 0x100); }, "0000000100000000"},
    {"BinAuto32", [](char* b) { return FMT_BinAuto(b, 0x10000); }, "00000000000000010000000000000000"},
    {"BinPrefixed", [](char* b) { return FMT_BinPrefixed(b, 3); }, "0y00000011"},
    {"BinWideHigh", [](char* b) { return FMT_BinWide(b, 1, 1); },
     "0000000000000000000000000000000100000000000000000000000000000001"},
    {"BinMasked", [](char* b) { return FMT_BinMasked(b, 0x5, 0x30); }, "00xx0101"},
    {"BinMaskedWidthFromMask", [](char* b) { return FMT_BinMasked(b, 1, 0x100); }, "0000000x00000001"},
    {"HexMasked", [](char* b) { return FMT_HexMasked(b, 0x12345678, 0x00FF0000); }, "0x12xx5678"},
    {"HexMaskedPartial", [](char* b) { return FMT_HexMasked(b, 0x12345678, 0x00F00000); },
     "0y00010010xxxx01000101011001111000"},
    {"HexMasked64", [](char* b) { return FMT_HexMasked64(b, 0x12345678, 1, 0xFF, 0); },
     "0x00000001123456xx"},
    {"HexMasked64Low", [](char* b) { return FMT_HexMasked64(b, 0x12345678, 0, 0xFF, 0); }, "0x123456xx"},
    // Decimal.
    {"Dec1", [](char* b) { return FMT_Dec1(b, 1234); }, "4"},
    {"Dec2", [](char* b) { return FMT_Dec2(b, 1234); }, "34"},
    {"Dec3", [](char* b) { return FMT_Dec3(b, 7); }, "007"},
    {"Dec5Zero", [](char* b) { return FMT_Dec5Zero(b, 1234567); }, "34567"},
    {"Dec10Zero", [](char* b) { return FMT_Dec10Zero(b, 42); }, "0000000042"},
    {"Dec3Padded", [](char* b) { return FMT_Dec3Padded(b, 7); }, "  7"},
    {"Dec5Padded0", [](char* b) { return FMT_Dec5Padded(b, 0); }, Pad(4, "0")},
    {"Dec10Padded", [](char* b) { return FMT_Dec10Padded(b, 4294967295u); }, "4294967295"},
    {"SignedDec6Neg", [](char* b) { return FMT_SignedDec6(b, -5); }, Pad(4, "-5")},
    {"SignedDec6Full", [](char* b) { return FMT_SignedDec6(b, -12345); }, "-12345"},
    {"DecShort", [](char* b) { return FMT_DecShort(b, 99999); }, "99999"},
    {"Dec", [](char* b) { return FMT_Dec(b, 0); }, "0"},
    {"DecMark", [](char* b) { return FMT_DecMark(b, 10); }, "10."},
    {"DecMarkPlain", [](char* b) { return FMT_DecMark(b, 10); }, "10", true},
    {"SignedDecMin", [](char* b) { return FMT_SignedDec(b, INT32_MIN); }, "-2147483648"},
    {"DecDot", [](char* b) { return FMT_DecDot(b, -5); }, "-5."},
    {"DecDotPlain", [](char* b) { return FMT_DecDot(b, -5); }, "-5", true},
    {"SignedDecRight11", [](char* b) { return FMT_SignedDecRight11(b, -42); }, Pad(8, "-42")},
    {"DecCentered", [](char* b) { return FMT_DecCentered(b, 5); }, Pad(4, "5.    ")},
    {"DecCenteredLong", [](char* b) { return FMT_DecCentered(b, 4294967295u); }, "4294967295"},
    {"DecCenteredPlain", [](char* b) { return FMT_DecCenteredPlain(b, 12); }, Pad(4, "12    ")},
    {"Dec64Padded", [](char* b) { return FMT_Dec64Padded(b, 0, 1); }, Pad(10, "4294967296")},
    {"Dec64Zero", [](char* b) { return FMT_Dec64Zero(b, 5, 0); }, "00000000000000000005"},
    {"DecWide", [](char* b) { return FMT_DecWide(b, 0xFFFFFFFF, 0xFFFFFFFF); }, "18446744073709551615"},
    {"SignedDecWide", [](char* b) { return FMT_SignedDecWide(b, INT64_MIN); }, "-9223372036854775808"},
    {"SignedDecWideDot", [](char* b) { return FMT_SignedDecWideDot(b, 7); }, "7.", true},
    {"SignedDec64PaddedNeg", [](char* b) { return FMT_SignedDec64Padded(b, -3); }, Pad(19, "-3")},
    {"SignedDec64Small", [](char* b) { return FMT_SignedDec64(b, 123456789); }, "123456789."},
    {"SignedDec64NegSmall", [](char* b) { return FMT_SignedDec64(b, -12345678); }, "-12345678."},
    {"SignedDec64Mega", [](char* b) { return FMT_SignedDec64(b, 1000000000); }, "   1000.e6"},
    {"SignedDec64NegMega", [](char* b) { return FMT_SignedDec64(b, -100000000); }, "   -100.e6"},
    {"SignedDec64Giga", [](char* b) { return FMT_SignedDec64(b, 1000000000000ll); }, Pad(3, "1000.e9")},
    {"Dec15", [](char* b) { return FMT_Dec15(b, 1, 0); }, Pad(14, "1")},
    {"SignedDec16", [](char* b) { return FMT_SignedDec16(b, -1); }, Pad(14, "-1")},
    {"Dec15Zero", [](char* b) { return FMT_Dec15Zero(b, 1, 0); }, "000000000000001"},
    {"Dec11Tail", [](char* b) { return FMT_Dec11Tail(b, 123, 0); }, "00000000123"},
    // Times.
    {"TimeZero", [](char* b) { return FMT_TimeWithUnit(b, 0, false); }, "   0.000us"},
    {"TimeZeroNs", [](char* b) { return FMT_TimeWithUnit(b, 0, true); }, "   0.000  "},
    {"TimeMs", [](char* b) { return FMT_TimeWithUnit(b, kMs, false); }, "   1.000ms"},
    {"TimeNegMs", [](char* b) { return FMT_TimeWithUnit(b, -kMs, false); }, "  -1.000ms"},
    {"TimeMsPlain", [](char* b) { return FMT_TimeWithUnit(b, kMs, false); }, "   1.00e-3", true},
    {"TimeMsExport", [](char* b) { return FMT_TimeWithUnit(b, kMs, false); }, "   1.00e-3", false, true},
    {"TimeNs", [](char* b) { return FMT_TimeWithUnit(b, 160, true); }, Pad(4, "12.5ns")},
    {"TimeNsAsUs", [](char* b) { return FMT_TimeWithUnit(b, 160, false); }, "   0.013us"},
    {"TimeUsPlain", [](char* b) { return FMT_TimeWithUnit(b, 12800, false); }, "   1.00e-6", true},
    {"TimeSecond", [](char* b) { return FMT_TimeWithUnit(b, kSecond, false); }, "   1.000s "},
    {"TimeSecondPlain", [](char* b) { return FMT_TimeWithUnit(b, kSecond, false); }, "   1.000  ", true},
    {"TimeKilo", [](char* b) { return FMT_TimeWithUnit(b, 1000 * kSecond, false); }, "   1.000ks"},
    {"TimeKiloPlain", [](char* b) { return FMT_TimeWithUnit(b, 2000 * kSecond, false); }, "   2.000e3", true},
    {"TimeMega", [](char* b) { return FMT_TimeWithUnit(b, 2000000 * kSecond, false); }, "  2000.0ks"},
    {"TimeBelowMsRoundsUp", [](char* b) { return FMT_TimeWithUnit(b, 12793600, false); }, "   1.000ms"},
    {"TimeTrim", [](char* b) { return FMT_TimeTrim(b, kSecond); }, "1.000s"},
    {"TimeTrimZero", [](char* b) { return FMT_TimeTrim(b, 0); }, "0.000us"},
    {"TimeTrimNs", [](char* b) { return FMT_TimeTrimNs(b, 160); }, "12.5ns"},
    {"TimeFull", [](char* b) { return FMT_TimeFull(b, kSecond); }, Pad(8, "1.000000000s")},
    {"TimeFullUs", [](char* b) { return FMT_TimeFull(b, 12800); }, Pad(8, "0.000001000s")},
    {"TimeFullNeg", [](char* b) { return FMT_TimeFull(b, -kSecond); }, Pad(7, "-1.000000000s")},
    {"TimeFullExport", [](char* b) { return FMT_TimeFull(b, kSecond); }, Pad(8, "1.000000000 "), false, true},
    {"TimeFullPlainMode", [](char* b) { return FMT_TimeFull(b, 12800); }, Pad(7, "0.0000010000 "), true},
    {"TimeFullPlain", [](char* b) { return FMT_TimeFullPlain(b, 12800); }, Pad(7, "0.0000010000s")},
    {"TimeFullTrim", [](char* b) { return FMT_TimeFullTrim(b, kSecond); }, "1.000000000s"},
    {"EnergyFull", [](char* b) { return FMT_EnergyFull(b, kSecond); }, Pad(8, "1.000000000J")},
    {"PowerFullPlain", [](char* b) { return FMT_PowerFull(b, kSecond); }, Pad(8, "1.000000000 "), true},
    // Energy and power.
    {"EnergyZero", [](char* b) { return FMT_Energy(b, 0); }, "   0.000  "},
    {"EnergyJoule", [](char* b) { return FMT_Energy(b, 1500000000000ll); }, "   1.500J "},
    {"EnergyJoulePlain", [](char* b) { return FMT_Energy(b, 1500000000000ll); }, "   1.500  ", true},
    {"EnergyMilli", [](char* b) { return FMT_Energy(b, 2500000000ll); }, "   2.500mJ"},
    {"EnergyMilliExport", [](char* b) { return FMT_Energy(b, 2500000000ll); }, "   2.50e-3", false, true},
    {"EnergyNano", [](char* b) { return FMT_Energy(b, 500); }, "   0.500nJ"},
    {"EnergyNanoPlain", [](char* b) { return FMT_Energy(b, 500); }, "   0.50e-9", true},
    {"EnergyRoundsIntoNextUnit", [](char* b) { return FMT_Energy(b, 999999600); }, "   1.000mJ"},
    {"EnergyNeg", [](char* b) { return FMT_Energy(b, -2500000); }, "  -2.500uJ"},
    {"PowerMicro", [](char* b) { return FMT_Power(b, 1234567); }, "   1.235uW"},
    // Sizes and frequencies.
    {"Scaled", [](char* b) { return FMT_Scaled(b, 1234567, 0, nullptr); }, "1.234567"},
    {"ByteSizeSmall", [](char* b) { return FMT_ByteSize(b, 999, 0); }, "999.B"},
    {"ByteSizeKilo", [](char* b) { return FMT_ByteSize(b, 2000, 0); }, "2.0KB"},
    {"ByteSizeMega", [](char* b) { return FMT_ByteSize(b, 1500000, 0); }, "1.5MB"},
    {"Frequency", [](char* b) { return FMT_Frequency(b, 1500, 0); }, "1.5KHz"},
    {"FrequencyRoundedGiga", [](char* b) { return FMT_FrequencyRounded(b, 1500000000, 0); }, "1.5GHz"},
    {"FrequencyRoundedSmall", [](char* b) { return FMT_FrequencyRounded(b, 999, 0); }, "999.Hz"},
    {"FrequencyRoundedMega", [](char* b) { return FMT_FrequencyRounded(b, 12345678, 0); }, "12.34MHz"},
    {"ByteSizeRoundedKilo", [](char* b) { return FMT_ByteSizeRounded(b, 123456, 0); }, "123.4KB"},
    {"ByteSizeRoundedWhole", [](char* b) { return FMT_ByteSizeRounded(b, 100000000, 0); }, "100.0MB"},
    {"ByteSizeRoundedHuge", [](char* b) { return FMT_ByteSizeRounded(b, 0, 1); }, "4.295GB"},
    {"ByteSizeBinarySmall", [](char* b) { return FMT_ByteSizeBinary(b, 1023, 0); }, "1023.B"},
    {"ByteSizeBinaryKilo", [](char* b) { return FMT_ByteSizeBinary(b, 1536, 0); }, "1.5KB"},
    {"ByteSizeBinaryMega", [](char* b) { return FMT_ByteSizeBinary(b, 3 * 1048576 + 262144, 0); }, "3.25MB"},
    // Percentages.
    {"Percent", [](char* b) { return FMT_Percent(b, 12345); }, " 12.345%"},
    {"PercentTiny", [](char* b) { return FMT_Percent(b, -1); }, " <0.001%"},
    {"PercentTinyPlain", [](char* b) { return FMT_Percent(b, -1); }, "  0.000 ", true},
    {"PercentFull", [](char* b) { return FMT_Percent(b, 100000); }, "100.000%"},
};

INSTANTIATE_TEST_SUITE_P(Formatters, FormatterTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FmtCase>& info) { return std::string(info.param.name); });

// The first argument is in thousandths of a percent and the second is the bar's full length. The
// scale is logarithmic over two decades, so 1% lies at the start, 10% halfway and 100% at the end.
TEST(LogBarPosition, SpansTwoDecadesFromOnePercent) {
  EXPECT_EQ(WIN_LogBarPosition(1000, 400), 0);       // 1%
  // The upper end must reach the full length exactly, not one position less.
  EXPECT_EQ(WIN_LogBarPosition(100000, 400), 400);   // 100%
  // On a linear scale 10% would be at 664. The long bar makes the result precise to one position:
  // half of 6642 is 3321, and the function gives 3320.
  EXPECT_EQ(WIN_LogBarPosition(10000, 6642), 3320);  // 10%: the middle
  // This is 0.127%. Its logarithm lies before the start of the scale, so the position is held at 0
  // instead of going negative.
  EXPECT_EQ(WIN_LogBarPosition(127, 400), 0);        // below the table
  // Zero has no logarithm, so it needs a defined result of its own: an empty bar.
  EXPECT_EQ(WIN_LogBarPosition(0, 400), 0);
}

}  // namespace
