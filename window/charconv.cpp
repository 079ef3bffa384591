/*
 * Keeps the display option word and the byte map derived from it, and converts EUC-JP and UTF-8
 * text to Shift-JIS. Setting the word rewrites the map held by the window output, passes the word
 * to the screen layer and marks the windows for redraw. The UTF-8 path decodes a code point, finds
 * its JIS code in page tables built on first use, and folds that code into two bytes; the EUC-JP
 * path needs only arithmetic. Neither conversion consults the option word.
 */
#include "window/charconv.h"

#include <array>
#include <memory>

#include "core/host/state.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

#include "window/charmaps/jis_tables.inc"

// A table of pages: for the high byte of a code point, 256 JIS codes (0 no
// mapping) or no page.
using JisPage = std::array<std::uint16_t, 256>;
using JisTable = std::array<std::unique_ptr<JisPage>, 256>;

// Each pair holds the code point in its upper 16 bits and the JIS code in its lower 16. A new page
// starts zeroed, so unlisted code points read as 0, "no mapping".
JisTable BuildTable(const std::uint32_t* pairs, std::size_t count) {
  JisTable table;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t cp = pairs[i] >> 16;
    auto& page = table[cp >> 8];
    if (!page) page = std::make_unique<JisPage>();
    (*page)[cp & 0xFF] = static_cast<std::uint16_t>(pairs[i] & 0xFFFF);
  }
  return table;
}

const JisTable& FirstTable() {
  static const JisTable t = BuildTable(kJisFirst, std::size(kJisFirst));
  return t;
}
const JisTable& SecondTable() {
  static const JisTable t = BuildTable(kJisSecond, std::size(kJisSecond));
  return t;
}

std::uint16_t Lookup(const JisTable& t, std::uint32_t cp) {
  if (cp > 0xFFFF) return 0;
  const auto& page = t[cp >> 8];
  return page ? (*page)[cp & 0xFF] : 0;
}

struct CharState {
  int options = 0;
};
CharState g_chars;
void CharReset() { g_chars = CharState{}; }
KvnResetRegistration g_charReset(CharReset);

}  // namespace

void WIN_SetCharacterOptions(int options) {
  g_chars.options = options;
  for (int n = 0; n < 256; ++n) {
    int c = n;
    if (options & kCharSevenBit) c &= 0x7F;
    // Tests the byte already cut to seven bits: with both options 0xC1 becomes "A", while 0x81
    // becomes 0x01 and so ".".
    if ((options & kCharDotted) && (c < 32 || c > 126)) c = '.';
    WIN_CharacterOptions().characterMap[n] = static_cast<std::uint8_t>(c);
  }
  SCR_SetCharacterOptions(options);
  for (int i = 0; i < WIN_Count(); ++i) WIN_At(i)->redraw |= kRedrawFull;
}

int WIN_CharacterOptionWord() { return g_chars.options; }

char WIN_DisplayCharacter(std::uint8_t byte) { return static_cast<char>(WIN_CharacterOptions().characterMap[byte]); }

int STR_Utf8SequenceLength(const std::uint8_t* bytes, std::size_t available) {
  if (!bytes || available == 0) return 1;
  const std::uint8_t lead = bytes[0];
  int n = 1;
  if ((lead & 0xE0) == 0xC0) n = 2;
  else if ((lead & 0xF0) == 0xE0) n = 3;
  else if ((lead & 0xF8) == 0xF0) n = 4;
  else if ((lead & 0xFC) == 0xF8) n = 5;
  else if ((lead & 0xFE) == 0xFC) n = 6;
  // A truncated or broken sequence counts as 1, so a caller stepping by the result still advances.
  if (n == 1 || static_cast<std::size_t>(n) > available) return 1;
  for (int i = 1; i < n; ++i)
    if ((bytes[i] & 0xC0) != 0x80) return 1;
  return n;
}

void STR_EucJpToShiftJis(std::uint8_t* buffer, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t a = buffer[i];
    if (a < 0x80 || i + 1 >= length) continue;
    const std::uint8_t b = buffer[i + 1];
    // Two EUC rows share one lead byte: A4 A2 gives 0x52 + 0x70 - 0x40 = 0x82 and, the row being
    // even, 0xA2 - 2 = 0xA0.
    int first = (a + 1) / 2 + 0x70;
    if (a < 0xDF) first -= 0x40;
    int second;
    if (a & 1)
      second = b - 0x61 + (b >= 0xE0 ? 1 : 0);
    else
      second = b - 2;
    buffer[i] = static_cast<std::uint8_t>(first);
    buffer[i + 1] = static_cast<std::uint8_t>(second);
    ++i;
  }
}

// No sequence yields more bytes than it uses, so length bytes of destination are enough.
std::size_t STR_Utf8ToShiftJis(std::uint8_t* destination, const std::uint8_t* text, std::size_t length) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < length;) {
    const std::uint8_t lead = text[i];
    std::uint32_t cp = lead;
    std::size_t used = 1;
    if ((lead & 0xE0) == 0xC0 && i + 1 < length && (text[i + 1] & 0xC0) == 0x80) {
      cp = static_cast<std::uint32_t>(lead & 0x1F) << 6 | (text[i + 1] & 0x3F);
      used = 2;
    } else if ((lead & 0xF0) == 0xE0 && i + 2 < length && (text[i + 1] & 0xC0) == 0x80 &&
               (text[i + 2] & 0xC0) == 0x80) {
      cp = static_cast<std::uint32_t>(lead & 0x0F) << 12 | static_cast<std::uint32_t>(text[i + 1] & 0x3F) << 6 |
           (text[i + 2] & 0x3F);
      used = 3;
    }
    i += used;
    if (used == 1) {
      // Bytes that begin no decoded sequence stand for themselves.
      destination[out++] = lead;
      continue;
    }
    if (cp < 0x80) {
      destination[out++] = static_cast<std::uint8_t>(cp);
      continue;
    }
    if (cp == 0xA5) {
      destination[out++] = 0x5C;
      continue;
    }
    if (cp == 0x203E) {
      destination[out++] = 0x7E;
      continue;
    }
    // Half-width katakana become the single bytes 0xA1 to 0xDF.
    if (cp >= 0xFF61 && cp <= 0xFF9F) {
      destination[out++] = static_cast<std::uint8_t>(cp - 0xFF61 + 0xA1);
      continue;
    }
    std::uint16_t jis = Lookup(FirstTable(), cp);
    // The second table is asked only when the first has no mapping.
    if (!jis) jis = Lookup(SecondTable(), cp);
    if (!jis) continue;
    const int j1 = jis >> 8, j2 = jis & 0xFF;
    // Lead bytes run from 0x81 to 0x9F, then from 0xE0, leaving out the single-byte katakana. JIS
    // 0x2422 gives 0x12 + 0x70 = 0x82, then 0x22 + 0x7E = 0xA0.
    const int first = (j1 + 1) / 2 + (jis >= 0x2100 && jis <= 0x5EFF ? 0x70 : 0xB0);
    int second;
    // In odd rows the offset grows by one from 0x60 on, so that 0x7F is never a second byte.
    if (j1 % 2 == 0)
      second = j2 + 0x7E;
    else
      second = j2 + (j2 < 0x60 ? 0x1F : 0x20);
    destination[out++] = static_cast<std::uint8_t>(first);
    destination[out++] = static_cast<std::uint8_t>(second);
  }
  return out;
}
