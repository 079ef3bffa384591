// Number and text formatters: each FMT_ member writes its characters into a
// caller's buffer and returns their count (no terminator unless stated).
//
// Conventions of the family:
// - Hexadecimal digits are capitals.
// - Decimal numbers carry a trailing "." (the decimal marker) where a form
//   says so, unless the plain decimal flag is set.
// - While the plain decimal flag or the export flag is set ("plain-or-export"),
//   unit suffixes become blanks or exponents ("e-3") so exported columns stay
//   numeric.
// - Times are signed counts of 1/12.8 ns (12 800 000 000 units are one second),
//   percentages counts of 1/1000 percent (100000 is 100%).
// - Values too wide for a fixed-width form lose their leading digits.
// - "low, high" arguments are the two 32-bit halves of a 64-bit value.
//
// The WIN_Print members that put these forms at the output cursor are
// declared in window/winout.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- Plain-number mode -------------------------------------------------------
void FMT_SetPlainDecimal(bool on);
bool FMT_IsPlainDecimal();
void FMT_SetExport(bool on);
bool FMT_IsExport();
bool FMT_IsPlainOrExport();

// The digit-pair table: entry b holds the two capital hex digits of byte b.
const char* FMT_HexPair(std::uint8_t byte);

// ---- Hexadecimal -------------------------------------------------------------
int FMT_Hex8(char* buffer, std::uint32_t value);          // 2 digits of the low byte
int FMT_Hex16(char* buffer, std::uint32_t value);         // 4 digits
int FMT_Hex24(char* buffer, std::uint32_t value);         // 6 digits
int FMT_Hex32(char* buffer, std::uint32_t value);         // 8 digits
int FMT_HexBlank8(char* buffer, std::uint32_t value);     // 8, leading zeros blank; terminated
int FMT_HexLeft8(char* buffer, std::uint32_t value);      // no leading zeros, left-aligned in 8
int FMT_HexCompact(char* buffer, std::uint32_t value);    // "5", "0A", "1A5"
int FMT_HexShort(char* buffer, std::uint32_t value);      // as compact, "0" before a letter: "0A5"
int FMT_HexPrefixed(char* buffer, std::uint32_t value);   // "0x" + compact
int FMT_SignedHexShort(char* buffer, std::int32_t value);
int FMT_SignedHexPrefixed(char* buffer, std::int32_t value);
int FMT_HexField8(char* buffer, std::uint32_t value);     // 1, 2, 4 or 8 digits right-aligned in 8
int FMT_HexCentered10(char* buffer, std::uint32_t value); // short form centred in 10
int FMT_Hex64Short(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_Hex64Prefixed(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_Hex48(char* buffer, std::uint64_t value);         // 12 digits
int FMT_Hex64(char* buffer, std::uint64_t value);         // 16 digits
int FMT_Hex64Field16(char* buffer, std::uint32_t low, std::uint32_t high);

// ---- Binary ------------------------------------------------------------------
int FMT_Bin8(char* buffer, std::uint32_t value);
int FMT_Bin32(char* buffer, std::uint32_t value);
int FMT_BinAuto(char* buffer, std::uint32_t value);       // 8, 16 or 32 digits by magnitude
int FMT_Bin64(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_BinWide(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_BinPrefixed(char* buffer, std::uint32_t value);   // "0y" + auto
int FMT_BinWidePrefixed(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_BinMasked(char* buffer, std::uint32_t value, std::uint32_t mask);   // "x" where masked
int FMT_BinMasked32(char* buffer, std::uint32_t value, std::uint32_t mask);
int FMT_BinMasked64(char* buffer, std::uint32_t low, std::uint32_t high, std::uint32_t lowMask,
                    std::uint32_t highMask);
int FMT_BinMaskedPrefixed(char* buffer, std::uint32_t value, std::uint32_t mask);
int FMT_BinMasked64Prefixed(char* buffer, std::uint32_t low, std::uint32_t high,
                            std::uint32_t lowMask, std::uint32_t highMask);
int FMT_HexMasked(char* buffer, std::uint32_t value, std::uint32_t mask);   // "0x12xx5678"
int FMT_HexMasked64(char* buffer, std::uint32_t low, std::uint32_t high, std::uint32_t lowMask,
                    std::uint32_t highMask);

// ---- Decimal -----------------------------------------------------------------
int FMT_Dec1(char* buffer, std::uint32_t value);
int FMT_Dec2(char* buffer, std::uint32_t value);          // zero-padded, higher digits dropped
int FMT_Dec3(char* buffer, std::uint32_t value);
int FMT_Dec5Zero(char* buffer, std::uint32_t value);
int FMT_Dec10Zero(char* buffer, std::uint32_t value);
int FMT_Dec3Padded(char* buffer, std::uint32_t value);    // blank-padded, right-aligned
int FMT_Dec5Padded(char* buffer, std::uint32_t value);
int FMT_Dec10Padded(char* buffer, std::uint32_t value);
int FMT_SignedDec6(char* buffer, std::int32_t value);     // blank + 5 digits, "-" before the first
int FMT_DecShort(char* buffer, std::uint32_t value);      // below 100000: 1 to 5 digits
int FMT_Dec(char* buffer, std::uint32_t value);           // digits; terminated
int FMT_DecMark(char* buffer, std::uint32_t value);       // digits + "." unless plain; terminated
int FMT_SignedDec(char* buffer, std::int32_t value);      // terminated
int FMT_DecDot(char* buffer, std::int32_t value);         // signed + "." unless plain; terminated
int FMT_SignedDecRight11(char* buffer, std::int32_t value);
int FMT_DecCentered(char* buffer, std::uint32_t value);   // with marker, centred in 10
int FMT_DecCenteredPlain(char* buffer, std::uint32_t value);
int FMT_Dec64Padded(char* buffer, std::uint32_t low, std::uint32_t high);   // right-aligned in 20
int FMT_Dec64Zero(char* buffer, std::uint32_t low, std::uint32_t high);     // 20 digits
int FMT_DecWide(char* buffer, std::uint32_t low, std::uint32_t high);       // terminated
int FMT_SignedDecWide(char* buffer, std::int64_t value);                    // terminated
int FMT_SignedDecWideDot(char* buffer, std::int64_t value);                 // + "."; terminated
int FMT_SignedDec64Padded(char* buffer, std::int64_t value);                // 21 characters
int FMT_SignedDec64(char* buffer, std::int64_t value);    // 10 characters, "e6"/"e9" when large
int FMT_Dec15(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_SignedDec16(char* buffer, std::int64_t value);
int FMT_Dec15Zero(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_Dec11Tail(char* buffer, std::uint32_t low, std::uint32_t high);

// ---- Times, energy and power ----------------------------------------------------
// Exactly 10 characters with a unit ("   1.000ms", "    12.5ns", "   0.013us").
int FMT_TimeWithUnit(char* buffer, std::int64_t time, bool allowNanoseconds);
int FMT_Time(char* buffer, std::int64_t time);
int FMT_TimeTrim(char* buffer, std::int64_t time);       // without the padding blanks
int FMT_TimeTrimNs(char* buffer, std::int64_t time);
int FMT_Energy(char* buffer, std::int64_t picojoule);    // 10 characters, J/mJ/uJ/nJ
int FMT_Power(char* buffer, std::int64_t picowatt);      // 10 characters, W/mW/uW/nW
int FMT_TimeFull(char* buffer, std::int64_t time);       // 20 characters, seconds to the 10 ns
int FMT_TimeFullPlain(char* buffer, std::int64_t time);  // 20 characters, seconds to the 0.1 ns
int FMT_TimeFullTrim(char* buffer, std::int64_t time);
int FMT_PowerFull(char* buffer, std::int64_t value);     // layout and arithmetic of FMT_TimeFull, "W"
int FMT_EnergyFull(char* buffer, std::int64_t value);    // layout and arithmetic of FMT_TimeFull, "J"

// ---- Sizes and frequencies --------------------------------------------------------
int FMT_Scaled(char* buffer, std::uint32_t low, std::uint32_t high, int* scale);
int FMT_ByteSize(char* buffer, std::uint32_t low, std::uint32_t high);          // "1.5MB"
int FMT_Frequency(char* buffer, std::uint32_t low, std::uint32_t high);         // "1.5MHz"
int FMT_ScaledRounded(char* buffer, std::uint32_t low, std::uint32_t high, int* scale);
int FMT_ByteSizeRounded(char* buffer, std::uint32_t low, std::uint32_t high);
int FMT_FrequencyRounded(char* buffer, std::uint32_t low, std::uint32_t high);  // "1.5GHz"
int FMT_ByteSizeBinary(char* buffer, std::uint32_t low, std::uint32_t high);    // 1024-based

// ---- Percentages and bars -------------------------------------------------------
int FMT_Percent(char* buffer, std::int32_t value);       // 8 characters: " 12.345%"
// Position of a percentage (1/1000 %) on a logarithmic bar of span steps that
// covers 1% (0) to 100% (span).
int WIN_LogBarPosition(std::uint32_t value, int span);

// ---- Text services ------------------------------------------------------------------
int STR_Put(char* buffer, const char* text);
int STR_CopyBytes(char* buffer, const char* source, int count);
int STR_Quote(char* buffer, const char* text);           // "a""b": quotes doubled
int STR_QuoteIfBlank(char* buffer, const char* text);
// Copies text into at most capacity characters, tabs expanded to the tab
// width counted from the starting column; returns the count (not terminated).
int STR_ExpandTabs(char* buffer, const char* text, int capacity, int column);
// "name text,name text" -> "name name"; returns 0 for an empty list, else 1.
int STR_CommaListNames(std::string& names, std::string_view list);
int STR_RemoveItem(std::string& names, std::string_view list, std::string& removed,
                   std::string& name, std::string_view replacement);
int STR_ReplaceItem(std::string& names, std::string_view list2, std::string_view list,
                    std::string& current, std::string& name, std::string_view item);
// The host's date and time text ("Wed Jun 30 21:49:08 1993"), terminated and
// cut to the buffer; returns its length.
int OS_GetDateText(char* buffer, std::size_t capacity);
