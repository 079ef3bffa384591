/*
 * Turns numbers, times, quantities and item lists into text, mostly in buffers the caller
 * provides. The formatters write at the start of the buffer and return the number of characters,
 * so calls can be chained by advancing the pointer; only some also write a terminating zero, which
 * the count leaves out. No formatter is told the buffer size, so the caller must have room for the
 * widest form. Small digit writers in the first unnamed namespace do the work, and the mode flags
 * in g_fmt decide whether decimal points and units appear.
 */
#include "core/host/fmt.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "window/windef.h"

namespace {

// Mode flags shared by all formatters. plainDecimal drops the decimal marker, the percent sign and
// unit letters; exportMode affects only the time, energy and power forms.
struct FmtState {
  bool plainDecimal = false;
  bool exportMode = false;
};
FmtState g_fmt;
// Assigning a fresh FmtState restores the member defaults, so a new flag needs only its default
// value there.
void FmtReset() { g_fmt = FmtState{}; }
KvnResetRegistration g_fmtReset(FmtReset);

constexpr std::array<char, 512> MakeHexPairs() {
  std::array<char, 512> t{};
  const char* digits = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    // Byte b owns entries 2*b and 2*b+1: 0x3F puts '3' at 126 and 'F' at 127.
    t[2 * b] = digits[b >> 4];
    t[2 * b + 1] = digits[b & 15];
  }
  return t;
}
constexpr std::array<char, 512> kHexPairs = MakeHexPairs();
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Hex digits of the low `bytes` bytes of value, most significant first.
inline void PutHexBytes(char* p, std::uint64_t value, int bytes) {
  // The source byte counts down while p moves up. Bytes above the requested ones are ignored and
  // no zero is written: three bytes of 0x12345678 give 345678.
  for (int i = bytes - 1; i >= 0; --i) {
    const char* pair = &kHexPairs[2 * ((value >> (8 * i)) & 0xFF)];
    *p++ = pair[0];
    *p++ = pair[1];
  }
}

// Returns 1 for zero. The n < 16 test must come first, because a shift by 64 bits is undefined.
int HexDigitCount(std::uint64_t value) {
  int n = 1;
  while (n < 16 && (value >> (4 * n)) != 0) ++n;
  return n;
}

// The lowest `width` decimal digits of value, zero-filled.
inline void PutDecZero(char* p, int width, std::uint64_t value) {
  // Fills from the right, so a value too wide loses its leading digits: width 3 turns 1234 into
  // 234 and 7 into 007.
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The lowest `width` decimal digits of value, right-aligned with leading
// blanks; at least one digit.
inline void PutDecRight(char* p, int width, std::uint64_t value) {
  int i = width - 1;
  // The do loop runs once even for zero, which gives the promised digit. Digits that do not fit
  // are dropped from the left, as in PutDecZero.
  do {
    p[i--] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i >= 0);
  while (i >= 0) p[i--] = ' ';
}

// Digits without padding; returns their count (at most 20).
inline int PutDec(char* p, std::uint64_t value) {
  // Twenty places hold the largest 64-bit value, 18446744073709551615. Digits come out lowest
  // first and are reversed into p.
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) p[i] = tmp[n - 1 - i];
  return n;
}

// Puts "-" in place of the blank just before the first non-blank character.
inline void PlaceMinus(char* p, int length) {
  // If the text starts in column 0 there is no blank to replace and the sign is lost, so callers
  // keep a leading blank free. An example: "   12" becomes "  -12".
  for (int i = 0; i < length; ++i) {
    if (p[i] != ' ') {
      if (i > 0) p[i - 1] = '-';
      return;
    }
  }
}

inline std::uint64_t Join(std::uint32_t low, std::uint32_t high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Negating in unsigned arithmetic also covers the most negative value, whose magnitude 2^63 does
// not fit the signed type.
inline std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

void PutBits(char* p, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) p[i] = ((value >> (count - 1 - i)) & 1) ? '1' : '0';
}

// A set mask bit hides the value bit under it: value 5 with mask 2 and count 8 gives 000001x1.
void PutMaskedBits(char* p, std::uint64_t value, std::uint64_t mask, int count) {
  for (int i = 0; i < count; ++i) {
    int bit = count - 1 - i;
    if ((mask >> bit) & 1)
      p[i] = 'x';
    else
      p[i] = ((value >> bit) & 1) ? '1' : '0';
  }
}

}  // namespace

// ---- Plain-number mode -------------------------------------------------------

void FMT_SetPlainDecimal(bool on) { g_fmt.plainDecimal = on; }
bool FMT_IsPlainDecimal() { return g_fmt.plainDecimal; }
void FMT_SetExport(bool on) { g_fmt.exportMode = on; }
bool FMT_IsExport() { return g_fmt.exportMode; }
bool FMT_IsPlainOrExport() { return g_fmt.plainDecimal || g_fmt.exportMode; }

// The result points into the shared table, where the next pair follows directly, so read exactly
// two characters and do not treat it as a terminated string.
const char* FMT_HexPair(std::uint8_t byte) { return &kHexPairs[2 * byte]; }

// ---- Hexadecimal -------------------------------------------------------------

int FMT_Hex8(char* buffer, std::uint32_t value) {
  PutHexBytes(buffer, value, 1);
  return 2;
}
int FMT_Hex16(char* buffer, std::uint32_t value) {
  PutHexBytes(buffer, value, 2);
  return 4;
}
int FMT_Hex24(char* buffer, std::uint32_t value) {
  PutHexBytes(buffer, value, 3);
  return 6;
}
int FMT_Hex32(char* buffer, std::uint32_t value) {
  PutHexBytes(buffer, value, 4);
  return 8;
}

// Blanks leading zeros but stops before the eighth digit, so zero still shows one 0. It writes a
// terminating zero at index 8, so the buffer needs nine bytes.
int FMT_HexBlank8(char* buffer, std::uint32_t value) {
  PutHexBytes(buffer, value, 4);
  for (int i = 0; i < 7 && buffer[i] == '0'; ++i) buffer[i] = ' ';
  buffer[8] = '\0';
  return 8;
}

// Puts the digits first and fills up with blanks, so 0x1A gives 1A and six blanks.
int FMT_HexLeft8(char* buffer, std::uint32_t value) {
  int n = HexDigitCount(value);
  for (int i = 0; i < n; ++i) buffer[i] = kHexDigits[(value >> (4 * (n - 1 - i))) & 15];
  for (int i = n; i < 8; ++i) buffer[i] = ' ';
  return 8;
}

// Values below 10 take one digit, 10 to 255 take two, and larger ones their natural length: 10
// gives 0A, 0x123 gives 123.
int FMT_HexCompact(char* buffer, std::uint32_t value) {
  if (value < 10) {
    buffer[0] = static_cast<char>('0' + value);
    return 1;
  }
  int n = value < 256 ? 2 : HexDigitCount(value);
  for (int i = 0; i < n; ++i) buffer[i] = kHexDigits[(value >> (4 * (n - 1 - i))) & 15];
  return n;
}

// Like FMT_HexCompact, but a result that would start with a letter gets a 0 in front, so it always
// begins with a decimal digit. 0xAB gives 0AB and 0x1AB stays 1AB; 10 has two digits already and
// stays 0A. The longest result is nine characters.
int FMT_HexShort(char* buffer, std::uint32_t value) {
  int n = value < 256 ? (value < 10 ? 1 : 2) : HexDigitCount(value);
  int lead = 0;
  if (n > 1 && ((value >> (4 * (n - 1))) & 15) >= 10) {
    buffer[0] = '0';
    lead = 1;
  }
  for (int i = 0; i < n; ++i) buffer[lead + i] = kHexDigits[(value >> (4 * (n - 1 - i))) & 15];
  return lead + n;
}

int FMT_HexPrefixed(char* buffer, std::uint32_t value) {
  buffer[0] = '0';
  buffer[1] = 'x';
  return 2 + FMT_HexCompact(buffer + 2, value);
}

// Magnitude works in 64 bits, so the lowest 32-bit value gives -80000000 without overflow.
int FMT_SignedHexShort(char* buffer, std::int32_t value) {
  if (value < 0) {
    buffer[0] = '-';
    return 1 + FMT_HexShort(buffer + 1, static_cast<std::uint32_t>(Magnitude(value)));
  }
  return FMT_HexShort(buffer, static_cast<std::uint32_t>(value));
}

// The sign goes before the prefix: -16 gives -0x10.
int FMT_SignedHexPrefixed(char* buffer, std::int32_t value) {
  int n = 0;
  if (value < 0) buffer[n++] = '-';
  buffer[n++] = '0';
  buffer[n++] = 'x';
  return n + FMT_HexCompact(buffer + n, static_cast<std::uint32_t>(Magnitude(value)));
}

// Rounds the digit count up to 1, 2, 4 or 8 and right-aligns it: 0x123 shows as 0123 after four
// blanks.
int FMT_HexField8(char* buffer, std::uint32_t value) {
  int n = value <= 9 ? 1 : value <= 255 ? 2 : value <= 65535 ? 4 : 8;
  for (int i = 0; i < 8 - n; ++i) buffer[i] = ' ';
  for (int i = 0; i < n; ++i) buffer[8 - n + i] = kHexDigits[(value >> (4 * (n - 1 - i))) & 15];
  return 8;
}

int FMT_HexCentered10(char* buffer, std::uint32_t value) {
  char tmp[12];
  int n = FMT_HexShort(tmp, value);
  // FMT_HexShort returns at most nine characters, so lead is at least 1 and the copy ends within
  // the ten columns. For 0AB, n is 3 and lead is 4.
  int lead = 5 - n / 2;
  std::memset(buffer, ' ', 10);
  std::memcpy(buffer + lead, tmp, static_cast<std::size_t>(n));
  return 10;
}

// Once the upper word is shown, the lower one must keep its leading zeros: high 1 and low 2 give
// 100000002.
int FMT_Hex64Short(char* buffer, std::uint32_t low, std::uint32_t high) {
  if (high == 0) return FMT_HexShort(buffer, low);
  int n = FMT_HexShort(buffer, high);
  return n + FMT_Hex32(buffer + n, low);
}

int FMT_Hex64Prefixed(char* buffer, std::uint32_t low, std::uint32_t high) {
  buffer[0] = '0';
  buffer[1] = 'x';
  if (high == 0) return 2 + FMT_HexCompact(buffer + 2, low);
  int n = 2 + FMT_HexCompact(buffer + 2, high);
  return n + FMT_Hex32(buffer + n, low);
}

int FMT_Hex48(char* buffer, std::uint64_t value) {
  PutHexBytes(buffer, value, 6);
  return 12;
}
int FMT_Hex64(char* buffer, std::uint64_t value) {
  PutHexBytes(buffer, value, 8);
  return 16;
}

// Without an upper word the left half is blank and the right half follows the rules of
// FMT_HexField8, so the width is 16 either way.
int FMT_Hex64Field16(char* buffer, std::uint32_t low, std::uint32_t high) {
  if (high != 0) {
    PutHexBytes(buffer, Join(low, high), 8);
    return 16;
  }
  std::memset(buffer, ' ', 8);
  FMT_HexField8(buffer + 8, low);
  return 16;
}

// ---- Binary ------------------------------------------------------------------

int FMT_Bin8(char* buffer, std::uint32_t value) {
  PutBits(buffer, value & 0xFF, 8);
  return 8;
}
int FMT_Bin32(char* buffer, std::uint32_t value) {
  PutBits(buffer, value, 32);
  return 32;
}
// Picks the smallest of 8, 16 or 32 digits that holds the value, so the caller needs room for 32.
int FMT_BinAuto(char* buffer, std::uint32_t value) {
  int n = value < 256 ? 8 : value <= 65535 ? 16 : 32;
  PutBits(buffer, value, n);
  return n;
}
int FMT_Bin64(char* buffer, std::uint32_t low, std::uint32_t high) {
  PutBits(buffer, Join(low, high), 64);
  return 64;
}
int FMT_BinWide(char* buffer, std::uint32_t low, std::uint32_t high) {
  if (high != 0) return FMT_Bin64(buffer, low, high);
  return FMT_BinAuto(buffer, low);
}
int FMT_BinPrefixed(char* buffer, std::uint32_t value) {
  buffer[0] = '0';
  buffer[1] = 'y';
  return 2 + FMT_BinAuto(buffer + 2, value);
}
int FMT_BinWidePrefixed(char* buffer, std::uint32_t low, std::uint32_t high) {
  buffer[0] = '0';
  buffer[1] = 'y';
  return 2 + FMT_BinWide(buffer + 2, low, high);
}

int FMT_BinMasked(char* buffer, std::uint32_t value, std::uint32_t mask) {
  // The width comes from value and mask together, so a masked bit above the value is not cut off:
  // value 1 with mask 0x100 gives 0000000x00000001.
  std::uint32_t any = value | mask;
  int n = any >= 0x10000 ? 32 : any >= 0x100 ? 16 : 8;
  PutMaskedBits(buffer, value, mask, n);
  return n;
}
int FMT_BinMasked32(char* buffer, std::uint32_t value, std::uint32_t mask) {
  PutMaskedBits(buffer, value, mask, 32);
  return 32;
}
int FMT_BinMasked64(char* buffer, std::uint32_t low, std::uint32_t high, std::uint32_t lowMask,
                    std::uint32_t highMask) {
  // The upper halves of both value and mask must be zero for the short form; a mask bit there
  // still needs all 64 positions.
  if (high == 0 && highMask == 0) return FMT_BinMasked(buffer, low, lowMask);
  PutMaskedBits(buffer, Join(low, high), Join(lowMask, highMask), 64);
  return 64;
}
int FMT_BinMaskedPrefixed(char* buffer, std::uint32_t value, std::uint32_t mask) {
  buffer[0] = '0';
  buffer[1] = 'y';
  return 2 + FMT_BinMasked(buffer + 2, value, mask);
}
int FMT_BinMasked64Prefixed(char* buffer, std::uint32_t low, std::uint32_t high,
                            std::uint32_t lowMask, std::uint32_t highMask) {
  buffer[0] = '0';
  buffer[1] = 'y';
  return 2 + FMT_BinMasked64(buffer + 2, low, high, lowMask, highMask);
}

namespace {
// "0x" + two positions per byte: the digits, or "xx" for a fully masked byte.
// Returns false when a byte is partly masked.
bool PutHexMaskedBytes(char* p, std::uint64_t value, std::uint64_t mask, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    unsigned m = static_cast<unsigned>((mask >> (8 * i)) & 0xFF);
    if (m == 0) {
      const char* pair = &kHexPairs[2 * ((value >> (8 * i)) & 0xFF)];
      p[0] = pair[0];
      p[1] = pair[1];
    } else if (m == 0xFF) {
      p[0] = p[1] = 'x';
    } else {
      // Pairs already written stay in the buffer, so a caller must overwrite them after a false
      // result.
      return false;
    }
    p += 2;
  }
  return true;
}
}  // namespace

// Hex can only show whole masked bytes. Value 0x1200 with mask 0xFF gives 0x000012xx, but with
// mask 0x0F the binary form is written from the start of the buffer, 0y000100100000xxxx. The
// caller therefore needs room for 34 characters, not just 10.
int FMT_HexMasked(char* buffer, std::uint32_t value, std::uint32_t mask) {
  buffer[0] = '0';
  buffer[1] = 'x';
  if (!PutHexMaskedBytes(buffer + 2, value, mask, 4)) return FMT_BinMaskedPrefixed(buffer, value, mask);
  return 10;
}

// The binary fallback can take 66 characters against 18 for the hex form.
int FMT_HexMasked64(char* buffer, std::uint32_t low, std::uint32_t high, std::uint32_t lowMask,
                    std::uint32_t highMask) {
  if (high == 0 && highMask == 0) return FMT_HexMasked(buffer, low, lowMask);
  buffer[0] = '0';
  buffer[1] = 'x';
  if (!PutHexMaskedBytes(buffer + 2, Join(low, high), Join(lowMask, highMask), 8))
    return FMT_BinMasked64Prefixed(buffer, low, high, lowMask, highMask);
  return 18;
}

// ---- Decimal -----------------------------------------------------------------

int FMT_Dec1(char* buffer, std::uint32_t value) {
  buffer[0] = static_cast<char>('0' + value % 10);
  return 1;
}
int FMT_Dec2(char* buffer, std::uint32_t value) {
  PutDecZero(buffer, 2, value);
  return 2;
}
int FMT_Dec3(char* buffer, std::uint32_t value) {
  PutDecZero(buffer, 3, value);
  return 3;
}
int FMT_Dec5Zero(char* buffer, std::uint32_t value) {
  PutDecZero(buffer, 5, value);
  return 5;
}
int FMT_Dec10Zero(char* buffer, std::uint32_t value) {
  PutDecZero(buffer, 10, value);
  return 10;
}
int FMT_Dec3Padded(char* buffer, std::uint32_t value) {
  PutDecRight(buffer, 3, value);
  return 3;
}
int FMT_Dec5Padded(char* buffer, std::uint32_t value) {
  PutDecRight(buffer, 5, value);
  return 5;
}
int FMT_Dec10Padded(char* buffer, std::uint32_t value) {
  PutDecRight(buffer, 10, value);
  return 10;
}

// Column 0 is kept blank so that PlaceMinus finds a place even with five digits: -42 gives "
// -42". Only the lowest five digits are shown.
int FMT_SignedDec6(char* buffer, std::int32_t value) {
  buffer[0] = ' ';
  PutDecRight(buffer + 1, 5, Magnitude(value));
  if (value < 0) PlaceMinus(buffer, 6);
  return 6;
}

// Limits the output to five digits by taking the remainder, without zero fill: 123456 gives 23456,
// and 100007 gives just 7.
int FMT_DecShort(char* buffer, std::uint32_t value) { return PutDec(buffer, value % 100000); }

int FMT_Dec(char* buffer, std::uint32_t value) {
  int n = PutDec(buffer, value);
  buffer[n] = '\0';
  return n;
}

// The point marks the number as decimal and is left out in plain mode. With ten digits, point and
// terminating zero the buffer needs 12 bytes.
int FMT_DecMark(char* buffer, std::uint32_t value) {
  int n = PutDec(buffer, value);
  if (!g_fmt.plainDecimal) buffer[n++] = '.';
  buffer[n] = '\0';
  return n;
}

int FMT_SignedDec(char* buffer, std::int32_t value) {
  int n = 0;
  if (value < 0) buffer[n++] = '-';
  n += PutDec(buffer + n, Magnitude(value));
  buffer[n] = '\0';
  return n;
}

int FMT_DecDot(char* buffer, std::int32_t value) {
  int n = FMT_SignedDec(buffer, value);
  // The point overwrites the zero that FMT_SignedDec wrote, so the text has to be terminated
  // again.
  if (!g_fmt.plainDecimal) buffer[n++] = '.';
  buffer[n] = '\0';
  return n;
}

int FMT_SignedDecRight11(char* buffer, std::int32_t value) {
  char tmp[16];
  int n = FMT_SignedDec(tmp, value);
  // A signed 32-bit number takes at most 11 characters, so the blank count cannot go negative. The
  // terminating zero in tmp is not copied.
  std::memset(buffer, ' ', 11 - n);
  std::memcpy(buffer + 11 - n, tmp, static_cast<std::size_t>(n));
  return 11;
}

namespace {
int Centered10(char* buffer, std::uint32_t value, bool marker) {
  char tmp[16];
  int n = PutDec(tmp, value);
  if (marker) tmp[n++] = '.';
  std::memset(buffer, ' ', 10);
  // Only ten digits plus the marker reach 11 characters; the copy then drops the marker and keeps
  // every digit. Shorter text is centred with the odd blank on the left: "42." starts in column 4.
  if (n >= 11) {
    std::memcpy(buffer, tmp, 10);
  } else {
    std::memcpy(buffer + (11 - n) / 2, tmp, static_cast<std::size_t>(n));
  }
  return 10;
}
}  // namespace

int FMT_DecCentered(char* buffer, std::uint32_t value) {
  return Centered10(buffer, value, !g_fmt.plainDecimal);
}
int FMT_DecCenteredPlain(char* buffer, std::uint32_t value) { return Centered10(buffer, value, false); }

int FMT_Dec64Padded(char* buffer, std::uint32_t low, std::uint32_t high) {
  PutDecRight(buffer, 20, Join(low, high));
  return 20;
}
int FMT_Dec64Zero(char* buffer, std::uint32_t low, std::uint32_t high) {
  PutDecZero(buffer, 20, Join(low, high));
  return 20;
}
int FMT_DecWide(char* buffer, std::uint32_t low, std::uint32_t high) {
  int n = PutDec(buffer, Join(low, high));
  buffer[n] = '\0';
  return n;
}
// The longest result is a sign and 19 digits, so with the terminating zero the buffer needs 21
// bytes.
int FMT_SignedDecWide(char* buffer, std::int64_t value) {
  int n = 0;
  if (value < 0) buffer[n++] = '-';
  n += PutDec(buffer + n, Magnitude(value));
  buffer[n] = '\0';
  return n;
}
// Unlike FMT_DecDot, this adds the point in plain mode too.
int FMT_SignedDecWideDot(char* buffer, std::int64_t value) {
  int n = FMT_SignedDecWide(buffer, value);
  buffer[n++] = '.';
  buffer[n] = '\0';
  return n;
}

// Twenty digits hold any magnitude, and the extra column in front is there for the sign.
int FMT_SignedDec64Padded(char* buffer, std::int64_t value) {
  buffer[0] = ' ';
  PutDecRight(buffer + 1, 20, Magnitude(value));
  if (value < 0) PlaceMinus(buffer, 21);
  return 21;
}

int FMT_SignedDec64(char* buffer, std::int64_t value) {
  std::uint64_t m = Magnitude(value);
  // A negative number may use only eight digits here, because the ninth would fill column 0 and
  // leave no blank for the minus.
  std::uint64_t limit = value < 0 ? 100000000ull : 1000000000ull;
  if (m < limit) {
    buffer[0] = ' ';
    PutDecRight(buffer, 9, m);
    buffer[9] = '.';
  } else {
    // 232 in the upper word is about 996 thousand million. Below that the count of millions fits
    // six digits; from there on thousand millions are shown. 1234567890 becomes "   1234.e6", with
    // the rest cut off rather than rounded.
    bool giga = (m >> 32) >= 232;
    buffer[0] = ' ';
    PutDecRight(buffer + 1, 6, m / (giga ? 1000000000ull : 1000000ull));
    buffer[7] = '.';
    buffer[8] = 'e';
    buffer[9] = giga ? '9' : '6';
  }
  if (value < 0) PlaceMinus(buffer, 10);
  return 10;
}

int FMT_Dec15(char* buffer, std::uint32_t low, std::uint32_t high) {
  PutDecRight(buffer, 15, Join(low, high));
  return 15;
}
int FMT_SignedDec16(char* buffer, std::int64_t value) {
  buffer[0] = ' ';
  PutDecRight(buffer + 1, 15, Magnitude(value));
  if (value < 0) PlaceMinus(buffer, 16);
  return 16;
}
int FMT_Dec15Zero(char* buffer, std::uint32_t low, std::uint32_t high) {
  PutDecZero(buffer, 15, Join(low, high));
  return 15;
}
// Takes the last 11 of 15 zero-filled digits: 123456789012345 gives 56789012345.
int FMT_Dec11Tail(char* buffer, std::uint32_t low, std::uint32_t high) {
  char tmp[15];
  PutDecZero(tmp, 15, Join(low, high));
  std::memcpy(buffer, tmp + 4, 11);
  return 11;
}

// ---- Times, energy and power ----------------------------------------------------

int FMT_TimeWithUnit(char* buffer, std::int64_t time, bool allowNanoseconds) {
  const bool plain = FMT_IsPlainOrExport();
  // One unit of time is 5/64 ns, that is 0.078125 ns, so 12800 units are a microsecond and
  // 12800000000 a second. Each branch below scales to whole steps of its last shown digit, prints
  // them right-aligned in d and copies the digits around a decimal point. Every branch fills
  // exactly ten columns and leaves column 0 blank for the sign.
  const std::uint64_t v = Magnitude(time);
  char d[10];
  char* o = buffer;
  o[0] = ' ';
  if (v >= 12800000000000ull) {
    // Seconds from the upper word: one unit of it is 0.33554432 s.
    std::uint64_t twice = (v >> 32) * 67108864ull / 100000000ull;
    // twice counts half seconds, so adding one before halving rounds to the nearest second.
    std::uint64_t s = (twice + 1) / 2;
    PutDecRight(d, 10, s);
    // A blank in d[3] means fewer than seven digits, which leaves room for three decimals: 1000 s
    // gives "   1.000ks". Longer counts trade decimals for integer digits: 1234567 s gives "
    // 1234.5ks".
    if (d[3] == ' ') {
      std::memcpy(o + 1, d + 4, 3);
      o[4] = '.';
      std::memcpy(o + 5, d + 7, 3);
    } else {
      std::memcpy(o + 1, d + 2, 5);
      o[6] = '.';
      o[7] = d[7];
    }
    o[8] = plain ? 'e' : 'k';
    o[9] = plain ? '3' : 's';
  } else if (v >= 12799991808ull) {
    // 4096 units are 0.32 microseconds, so times 8/25 gives microseconds, and the last step rounds
    // to milliseconds. The branch starts slightly below one second, where this rounding already
    // gives 1000.
    std::uint64_t m = ((v / 4096) * 8 / 25 + 500) / 1000;
    PutDecRight(d, 10, m);
    std::memcpy(o + 1, d + 4, 3);
    o[4] = '.';
    std::memcpy(o + 5, d + 7, 3);
    o[8] = plain ? ' ' : 's';
    o[9] = ' ';
  } else if (v > 12793599ull) {
    // v / 4 * 5 / 16 gives nanoseconds, then rounded to microseconds. The branch starts at 999.5
    // microseconds: 12793600 units give 999500 ns, which rounds to "   1.000ms".
    std::uint64_t u = ((v / 4) * 5 / 16 + 500) / 1000;
    PutDecRight(d, 10, u);
    std::memcpy(o + 1, d + 4, 3);
    o[4] = '.';
    std::memcpy(o + 5, d + 7, 3);
    o[8] = 'm';
    o[9] = 's';
    // The exponent needs three columns and replaces the third decimal as well as the unit: "
    // 1.00e-3".
    if (plain) std::memcpy(o + 7, "e-3", 3);
  } else if (allowNanoseconds && v < 12800) {
    if (v <= 1) {
      std::memcpy(o, "   0.000  ", 10);
      // This zero lands at index 10, one past the ten columns, so callers that allow nanoseconds
      // need an 11-byte buffer.
      o[10] = '\0';
    } else {
      // Tenths of nanoseconds, rounded: 128 units give 100, shown as 10.0ns. With 2 units t is 2,
      // d[8] is blank and is replaced by 0, giving 0.2ns.
      std::uint64_t t = (v * 25 + 16) / 32;
      PutDecRight(d, 10, t);
      std::memcpy(o, "   ", 3);
      o[3] = d[6];
      o[4] = d[7];
      o[5] = d[8] == ' ' ? '0' : d[8];
      o[6] = '.';
      o[7] = d[9];
      o[8] = 'n';
      o[9] = 's';
      if (plain) std::memcpy(o + 7, "e-9", 3);
    }
  } else {
    // Whole nanoseconds, rounded; d[6] to d[8] are blank for small values and must become zeros
    // around the point. 64 units give 5, shown as 0.005us. Short times land here as well when
    // nanoseconds are not allowed.
    std::uint64_t n = (v * 5 + 32) / 64;
    PutDecRight(d, 10, n);
    o[1] = d[4];
    o[2] = d[5];
    o[3] = d[6] == ' ' ? '0' : d[6];
    o[4] = '.';
    o[5] = d[7] == ' ' ? '0' : d[7];
    o[6] = d[8] == ' ' ? '0' : d[8];
    o[7] = d[9];
    o[8] = 'u';
    o[9] = 's';
    if (plain) std::memcpy(o + 7, "e-6", 3);
  }
  if (time < 0) PlaceMinus(o, 10);
  return 10;
}

int FMT_Time(char* buffer, std::int64_t time) { return FMT_TimeWithUnit(buffer, time, false); }

namespace {
// The 10-character form without its leading blanks and without the trailing
// blanks of the unit.
int Trim10(char* buffer, const char* form) {
  int start = 0;
  while (start < 10 && form[start] == ' ') ++start;
  int end = 10;
  while (end > start && form[end - 1] == ' ') --end;
  std::memmove(buffer, form + start, static_cast<std::size_t>(end - start));
  return end - start;
}
}  // namespace

int FMT_TimeTrim(char* buffer, std::int64_t time) {
  char form[11];
  FMT_TimeWithUnit(form, time, false);
  return Trim10(buffer, form);
}

int FMT_TimeTrimNs(char* buffer, std::int64_t time) {
  // Eleven bytes, because FMT_TimeWithUnit writes a terminating zero after the ten columns for
  // magnitudes 0 and 1.
  char form[11];
  FMT_TimeWithUnit(form, time, true);
  return Trim10(buffer, form);
}

namespace {
// " " + 3 integer digits + "." + 3 decimals + a 2-character unit.
int EnergyForm(char* buffer, std::int64_t value, char unit) {
  const bool plain = FMT_IsPlainOrExport();
  const std::uint64_t v = Magnitude(value);
  if (v == 0) {
    std::memcpy(buffer, "   0.000  ", 10);
    return 10;
  }
  // Scale 0: nano (no rounding), 1 micro, 2 milli, 3 base unit; the value is
  // kept in thousandths of the chosen unit.
  static constexpr std::uint64_t kDivisor[4] = {1, 1000, 1000000, 1000000000};
  // The scale is chosen so that thousandths holds the value in steps of the third decimal: 1500000
  // selects scale 1, becomes 1500 and prints as "   1.500uJ" for energy.
  int scale = v >= 1000000000000ull ? 3 : v >= 1000000000ull ? 2 : v >= 1000000ull ? 1 : 0;
  std::uint64_t thousandths = (v + kDivisor[scale] / 2) / kDivisor[scale];
  // Rounding may reach 1000 of a unit: show it in the next larger one.
  if (scale > 0 && scale < 3 && thousandths >= 1000000) {
    // For example 999999600 starts at scale 1 and rounds to 1000000 thousandths, which needs four
    // integer digits. It is divided again from v at scale 2, giving 1000 and "   1.000mJ".
    ++scale;
    thousandths = (v + kDivisor[scale] / 2) / kDivisor[scale];
  }
  buffer[0] = ' ';
  PutDecRight(buffer + 1, 3, thousandths / 1000);
  buffer[4] = '.';
  PutDecZero(buffer + 5, 3, thousandths % 1000);
  static constexpr char kPrefix[4] = {'n', 'u', 'm', 0};
  if (scale == 3) {
    buffer[8] = plain ? ' ' : unit;
    buffer[9] = ' ';
  } else if (plain) {
    static constexpr const char* kExponent[3] = {"e-9", "e-6", "e-3"};
    // Starts at column 7, so in plain mode the exponent replaces the third decimal.
    std::memcpy(buffer + 7, kExponent[scale], 3);
  } else {
    buffer[8] = kPrefix[scale];
    buffer[9] = unit;
  }
  if (value < 0) PlaceMinus(buffer, 10);
  return 10;
}

// The 20-character full form: seconds, the tenths digit and eight digits of
// nanoseconds, then a unit character.
int FullForm(char* buffer, std::int64_t value, char unit) {
  std::uint64_t v = Magnitude(value);
  // 1280000000 units are a tenth of a second, so q counts tenths and r is what remains below one
  // tenth.
  std::uint64_t q = v / 1280000000ull;
  std::uint64_t r = v % 1280000000ull;
  // r * 25 / 8 is in fortieths of a nanosecond, and adding 20 rounds to the nearest nanosecond. A
  // remainder of 1279999999 rounds up to 100000000, which no longer fits eight digits and is
  // carried into q as one more tenth.
  std::uint64_t n = (r * 25 / 8 + 20) / 40;
  if (n >= 100000000ull) {
    n -= 100000000ull;
    ++q;
  }
  buffer[0] = buffer[1] = ' ';
  PutDecRight(buffer + 2, 7, q / 10);
  buffer[9] = '.';
  buffer[10] = static_cast<char>('0' + q % 10);
  PutDecZero(buffer + 11, 8, n);
  // Only export mode blanks the unit here; the power and energy wrappers do so for plain mode.
  buffer[19] = g_fmt.exportMode ? ' ' : unit;
  if (value < 0) PlaceMinus(buffer, 20);
  return 20;
}
}  // namespace

int FMT_Energy(char* buffer, std::int64_t picojoule) { return EnergyForm(buffer, picojoule, 'J'); }
int FMT_Power(char* buffer, std::int64_t picowatt) { return EnergyForm(buffer, picowatt, 'W'); }

int FMT_TimeFull(char* buffer, std::int64_t time) {
  // Plain mode switches to a layout with tenths of nanoseconds. It is also 20 characters wide, but
  // its point is one column further left.
  if (g_fmt.plainDecimal) return FMT_TimeFullPlain(buffer, time);
  return FullForm(buffer, time, 's');
}

int FMT_TimeFullPlain(char* buffer, std::int64_t time) {
  std::uint64_t v = Magnitude(time);
  std::uint64_t q = v / 1280000000ull;
  std::uint64_t r = v % 1280000000ull;
  // r * 25 / 8 is in quarters of that tenth, so adding 2 before dividing by 4 rounds to the
  // nearest.
  std::uint64_t t = (r * 25 / 8 + 2) / 4;  // tenths of nanoseconds
  if (t >= 1000000000ull) {
    t = 0;
    ++q;
  }
  buffer[0] = ' ';
  PutDecRight(buffer + 1, 7, q / 10);
  buffer[8] = '.';
  buffer[9] = static_cast<char>('0' + q % 10);
  PutDecZero(buffer + 10, 9, t);
  buffer[19] = FMT_IsPlainOrExport() ? ' ' : 's';
  if (time < 0) PlaceMinus(buffer, 20);
  return 20;
}

int FMT_TimeFullTrim(char* buffer, std::int64_t time) {
  char form[20];
  FMT_TimeFull(form, time);
  int start = 0;
  while (start < 20 && form[start] == ' ') ++start;
  int end = 20;
  // One test is enough, because only the unit column can be blank at the end; a digit always
  // stands before it.
  if (end > start && form[end - 1] == ' ') --end;
  std::memcpy(buffer, form + start, static_cast<std::size_t>(end - start));
  return end - start;
}

int FMT_PowerFull(char* buffer, std::int64_t value) {
  FullForm(buffer, value, 'W');
  if (FMT_IsPlainOrExport()) buffer[19] = ' ';
  return 20;
}
int FMT_EnergyFull(char* buffer, std::int64_t value) {
  FullForm(buffer, value, 'J');
  if (FMT_IsPlainOrExport()) buffer[19] = ' ';
  return 20;
}

// ---- Sizes and frequencies --------------------------------------------------------

namespace {
// Removes trailing zeros after the decimal point, keeping one digit.
int TrimFraction(char* buffer, int n) {
  // The search is bounded by n because the text has no terminating zero.
  const char* dot = static_cast<const char*>(std::memchr(buffer, '.', static_cast<std::size_t>(n)));
  if (!dot) return n;
  int keep = static_cast<int>(dot - buffer) + 2;  // the point and one digit
  // A text that ends in its point, such as "999.", has no decimals and stays as it is; 2.000
  // shrinks to 2.0.
  if (keep > n) return n;
  while (n > keep && buffer[n - 1] == '0') --n;
  return n;
}

int IntegerWithFraction(char* buffer, std::uint64_t whole, std::uint64_t fraction, int digits) {
  int n = PutDec(buffer, whole);
  buffer[n++] = '.';
  // The zero fill keeps the place value: whole 1, fraction 5 and three digits give 1.005.
  PutDecZero(buffer + n, digits, fraction);
  return n + digits;
}

int AppendUnit(char* buffer, int n, const char* unit) {
  int len = static_cast<int>(std::strlen(unit));
  std::memcpy(buffer + n, unit, static_cast<std::size_t>(len));
  return n + len;
}
}  // namespace

// Prints the exact value without rounding and reports the power of 1000 used: 999 gives "999."
// with scale 0, 1500 gives 1.5 with scale 1. Scale 2 is the largest, so 5000000000 gives 5000.0. A
// null scale is allowed.
int FMT_Scaled(char* buffer, std::uint32_t low, std::uint32_t high, int* scale) {
  std::uint64_t v = Join(low, high);
  char tmp[40];
  int n;
  int s;
  if (v < 1000) {
    n = PutDec(tmp, v);
    tmp[n++] = '.';
    s = 0;
  } else if (v < 1000000) {
    n = TrimFraction(tmp, IntegerWithFraction(tmp, v / 1000, v % 1000, 3));
    s = 1;
  } else {
    n = TrimFraction(tmp, IntegerWithFraction(tmp, v / 1000000, v % 1000000, 6));
    s = 2;
  }
  std::memcpy(buffer, tmp, static_cast<std::size_t>(n));
  if (scale) *scale = s;
  return n;
}

int FMT_ByteSize(char* buffer, std::uint32_t low, std::uint32_t high) {
  // Indexed by the scale from FMT_Scaled, so it must have one entry for each scale that function
  // can report.
  static constexpr const char* kUnits[3] = {"B", "KB", "MB"};
  int scale = 0;
  int n = FMT_Scaled(buffer, low, high, &scale);
  return AppendUnit(buffer, n, kUnits[scale]);
}

int FMT_Frequency(char* buffer, std::uint32_t low, std::uint32_t high) {
  static constexpr const char* kUnits[3] = {"Hz", "KHz", "MHz"};
  int scale = 0;
  int n = FMT_Scaled(buffer, low, high, &scale);
  return AppendUnit(buffer, n, kUnits[scale]);
}

int FMT_ScaledRounded(char* buffer, std::uint32_t low, std::uint32_t high, int* scale) {
  std::uint64_t v = Join(low, high);
  char tmp[40];
  int n;
  int s;
  if (v < 1000) {
    n = PutDec(tmp, v);
    tmp[n++] = '.';
    s = 0;
  } else if (v < 1000000) {
    if (v > 99999) v += 5;
    n = IntegerWithFraction(tmp, v / 1000, v % 1000, 3);
    s = 1;
  } else if (v < 1000000000) {
    v += v <= 9999999 ? 50 : v <= 99999999 ? 500 : 5000;
    n = IntegerWithFraction(tmp, v / 1000000, v % 1000000, 6);
    s = 2;
  } else {
    v += v < 10000000000ull ? 50000 : v < 100000000000ull ? 500000 : 5000000;
    n = IntegerWithFraction(tmp, v / 1000000000, (v % 1000000000) / 1000, 6);
    s = 3;
  }
  // Cuts the text to five characters including the point; TrimFraction then removes zeros left at
  // the end. 2500000 becomes 2.500050, then 2.500, then 2.5.
  if (n > 5) n = 5;
  n = TrimFraction(tmp, n);
  std::memcpy(buffer, tmp, static_cast<std::size_t>(n));
  if (scale) *scale = s;
  return n;
}

int FMT_ByteSizeRounded(char* buffer, std::uint32_t low, std::uint32_t high) {
  static constexpr const char* kUnits[4] = {"B", "KB", "MB", "GB"};
  int scale = 0;
  int n = FMT_ScaledRounded(buffer, low, high, &scale);
  return AppendUnit(buffer, n, kUnits[scale]);
}

int FMT_FrequencyRounded(char* buffer, std::uint32_t low, std::uint32_t high) {
  static constexpr const char* kUnits[4] = {"Hz", "KHz", "MHz", "GHz"};
  int scale = 0;
  int n = FMT_ScaledRounded(buffer, low, high, &scale);
  return AppendUnit(buffer, n, kUnits[scale]);
}

int FMT_ByteSizeBinary(char* buffer, std::uint32_t low, std::uint32_t high) {
  std::uint64_t v = Join(low, high);
  if (v < 1024) {
    int n = PutDec(buffer, v);
    buffer[n++] = '.';
    return AppendUnit(buffer, n, "B");
  }
  // The fraction is the remainder in thousandths (millionths) of the unit.
  char tmp[40];
  int n;
  const char* unit;
  if (v < 1048576) {
    // The remainder is scaled to decimal digits and cut, not rounded: 1536 leaves 512, which gives
    // 500 thousandths and 1.5KB.
    n = TrimFraction(tmp, IntegerWithFraction(tmp, v / 1024, (v % 1024) * 1000 / 1024, 3));
    unit = "KB";
  } else {
    n = TrimFraction(tmp, IntegerWithFraction(tmp, v / 1048576, (v % 1048576) * 1000000 / 1048576, 6));
    unit = "MB";
  }
  std::memcpy(buffer, tmp, static_cast<std::size_t>(n));
  return AppendUnit(buffer, n, unit);
}

// ---- Percentages and bars -------------------------------------------------------

int FMT_Percent(char* buffer, std::int32_t value) {
  if (value == -1 && !g_fmt.plainDecimal) {
    std::memcpy(buffer, " <0.001%", 8);
    return 8;
  }
  std::uint32_t v = value < 0 ? 0 : static_cast<std::uint32_t>(value);
  PutDecRight(buffer, 3, v / 1000);
  buffer[3] = '.';
  PutDecZero(buffer + 4, 3, v % 1000);
  buffer[7] = g_fmt.plainDecimal ? ' ' : '%';
  return 8;
}

namespace {
// floor(1000 * log2(v / 128)) for v = 128 .. 255.
constexpr std::uint16_t kLog2Table[128] = {
    0,   11,  22,  33,  44,  55,  66,  76,  87,  98,  108, 118, 129, 139, 149, 159,
    169, 179, 189, 199, 209, 219, 228, 238, 247, 257, 266, 276, 285, 294, 303, 312,
    321, 330, 339, 348, 357, 366, 375, 383, 392, 400, 409, 417, 426, 434, 442, 451,
    459, 467, 475, 483, 491, 499, 507, 515, 523, 531, 539, 546, 554, 562, 569, 577,
    584, 592, 599, 607, 614, 622, 629, 636, 643, 651, 658, 665, 672, 679, 686, 693,
    700, 707, 714, 721, 727, 734, 741, 748, 754, 761, 768, 774, 781, 787, 794, 800,
    807, 813, 820, 826, 832, 839, 845, 851, 857, 864, 870, 876, 882, 888, 894, 900,
    906, 912, 918, 924, 930, 936, 942, 948, 954, 960, 965, 971, 977, 982, 988, 994,
};
}  // namespace

// Maps value to a logarithmic scale on which 1000 lies at 0 and 100000 at span. Halving brings the
// value into the table's range while k counts the octaves. 1000 becomes 250 with k 2, and 965 +
// 2000 - 2965 is 0; 100000 becomes 195 with k 9, and 607 + 9000 - 2965 is 6642, the full span.
int WIN_LogBarPosition(std::uint32_t value, int span) {
  int k = 0;
  while (value > 255) {
    value >>= 1;
    ++k;
  }
  // Halving never ends below 128, so this catches only values that were small from the start, and
  // it keeps the table index from going negative.
  if (value < 128) return 0;
  long long pos = static_cast<long long>(span) * (kLog2Table[value - 128] + 1000LL * k - 2965) / 6642;
  return static_cast<int>(pos);
}

// ---- Text services ------------------------------------------------------------------

int STR_Put(char* buffer, const char* text) {
  std::size_t n = std::strlen(text);
  std::memcpy(buffer, text, n);
  return static_cast<int>(n);
}

int STR_CopyBytes(char* buffer, const char* source, int count) {
  if (count <= 0) return 0;
  std::memcpy(buffer, source, static_cast<std::size_t>(count));
  return count;
}

// Doubles each quote inside the text, so the buffer may need twice the length plus two.
int STR_Quote(char* buffer, const char* text) {
  int n = 0;
  buffer[n++] = '"';
  for (const char* p = text; *p; ++p) {
    if (*p == '"') buffer[n++] = '"';
    buffer[n++] = *p;
  }
  buffer[n++] = '"';
  return n;
}

// Only a blank triggers the quotes; quotes already inside the text are copied unchanged.
int STR_QuoteIfBlank(char* buffer, const char* text) {
  if (!std::strchr(text, ' ')) return STR_Put(buffer, text);
  int n = 0;
  buffer[n++] = '"';
  n += STR_Put(buffer + n, text);
  buffer[n++] = '"';
  return n;
}

int STR_ExpandTabs(char* buffer, const char* text, int capacity, int column) {
  const int tab = WIN_TabWidth() > 0 ? WIN_TabWidth() : 8;
  int n = 0;
  for (const char* p = text; *p && n < capacity; ++p) {
    if (*p == '\t') {
      // column is where the text starts on the line, so tab stops are counted from there and
      // converted back to a buffer index. With column 3, n 2 and width 8 the stop is 5, which adds
      // three blanks and reaches column 8.
      int stop = ((column + n) / tab + 1) * tab - column;
      while (n < stop && n < capacity) buffer[n++] = ' ';
    } else {
      buffer[n++] = *p;
    }
  }
  return n;
}

namespace {
// The items of a comma-separated list.
std::vector<std::string_view> SplitItems(std::string_view list) {
  // The views point into the caller's list and are valid only as long as its characters. Empty
  // items are kept: "a,,b" gives three, while an empty list gives none.
  std::vector<std::string_view> items;
  if (list.empty()) return items;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = list.find(',', start);
    items.push_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// The item that follows the one equal to text (the first after the last),
// or empty when text is not an item or the follower equals it.
std::string FollowerOf(std::string_view list, std::string_view text) {
  std::vector<std::string_view> items = SplitItems(list);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] != text) continue;
    std::string_view next = items[(i + 1) % items.size()];
    return next == text ? std::string() : std::string(next);
  }
  return std::string();
}

// Drops any run of points, colons and blanks at the end; an item of nothing else becomes empty.
std::string_view TrimItem(std::string_view item) {
  while (!item.empty() && (item.back() == '.' || item.back() == ':' || item.back() == ' ')) item.remove_suffix(1);
  return item;
}
}  // namespace

int STR_CommaListNames(std::string& names, std::string_view list) {
  // names is cleared before the list is read, so list must not be a view of names.
  names.clear();
  if (list.empty()) return 0;
  for (std::string_view item : SplitItems(list)) {
    if (!names.empty()) names.push_back(' ');
    // Keeps the part before the first blank, or the whole item if it has none: "a 1,b 2" gives "a
    // b".
    names.append(item.substr(0, item.find(' ')));
  }
  return 1;
}

// Rebuilds names without the items equal to name and moves name on to the item that followed. With
// "a 1,b 2,c 3" and name "b 2", names becomes "a c ", removed "b 2" and name "c 3". An empty name
// returns 0 and changes nothing.
int STR_RemoveItem(std::string& names, std::string_view list, std::string& removed, std::string& name,
                   std::string_view replacement) {
  if (name.empty()) return 0;
  std::vector<std::string_view> items = SplitItems(list);
  names.clear();
  int found = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == name) {
      if (found < 0) found = static_cast<int>(i);
      continue;
    }
    // Here an item is cut at its last blank, not its first, so "a b 1" contributes "a b".
    std::size_t blank = items[i].rfind(' ');
    names.append(items[i].substr(0, blank));
    names.push_back(' ');
  }
  // Must be set before name is overwritten below, since name is the default for it.
  removed = replacement.empty() ? name : std::string(replacement);
  if (found < 0) {
    name.clear();
    return 1;
  }
  // Wraps from the last item to the first. If the only item is removed without a replacement, the
  // follower equals removed and name becomes empty.
  std::string_view next = items[(static_cast<std::size_t>(found) + 1) % items.size()];
  name = next == removed ? std::string() : std::string(next);
  return 1;
}

int STR_ReplaceItem(std::string& names, std::string_view list2, std::string_view list, std::string& current,
                    std::string& name, std::string_view item) {
  // A copy, because trimmed is a view of it and both current and name are assigned further down.
  std::string chosen = item.empty() ? current : std::string(item);
  if (chosen.empty()) return 0;
  std::string_view trimmed = TrimItem(chosen);
  names.clear();
  bool matched = false;
  for (std::string_view entry : SplitItems(list)) {
    std::size_t first = entry.find(' ');
    // An entry is cut at its second blank if it has one, else at its first: "a 1 x" gives "a 1"
    // and "a 1" gives "a".
    std::size_t cut = first;
    if (first != std::string_view::npos) {
      std::size_t second = entry.find(' ', first + 1);
      if (second != std::string_view::npos) cut = second;
    }
    names.append(entry.substr(0, cut));
    names.push_back(' ');
    // The chosen text goes right after the entry equal to name, or at the end if none matches.
    // With list "a,b", name "a" and item "c.", names becomes "a c b ".
    if (entry == name) {
      names.append(trimmed);
      names.push_back(' ');
      matched = true;
    }
  }
  if (!matched) {
    names.append(trimmed);
    names.push_back(' ');
  }
  // name keeps the untrimmed text. current moves to its follower in list2, and becomes empty if it
  // is not an item there.
  name = chosen;
  current = FollowerOf(list2, current);
  return 1;
}

int OS_GetDateText(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  // Host operation 6: the date and time; the text starts at data byte 22.
  const std::uint8_t request[] = {2, 0, 0, 6};
  HOST_SendRequest(request);
  constexpr std::size_t kReplyMax = 250;
  std::uint8_t reply[2 + kReplyMax];
  // The first word is set to the room behind it and read back as the reply length, which is then
  // limited to the buffer.
  StoreU16LE(reply, kReplyMax);
  HOST_GetReply(reply);
  std::size_t n = LoadU16LE(reply);
  if (n > kReplyMax) n = kReplyMax;
  std::size_t length = 0;
  // length + 1 keeps a place for the terminating zero. A reply of 22 bytes or fewer gives an empty
  // text.
  for (std::size_t i = 22; i < n && reply[2 + i] != 0 && length + 1 < capacity; ++i)
    buffer[length++] = static_cast<char>(reply[2 + i]);
  buffer[length] = '\0';
  return static_cast<int>(length);
}
