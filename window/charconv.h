// Character conversions of text from other hosts (UTF-8 and EUC-JP to
// Shift-JIS) and the display option word that decides how bytes become
// characters on the screen.
#pragma once

#include <cstddef>
#include <cstdint>

// Display option bits.
inline constexpr int kCharSevenBit = 1;     // the top bit is dropped
inline constexpr int kCharDotted = 2;       // non-printable bytes show as "."
inline constexpr int kCharShiftJis = 8;     // Shift-JIS double-byte characters
inline constexpr int kCharUtf8 = 64;        // UTF-8 sequences as one character

// Rebuilds the window output's character map from the option word, keeps
// the other switches and redraws the windows.
void WIN_SetCharacterOptions(int options);
int WIN_CharacterOptionWord();
// The character shown for a byte.
char WIN_DisplayCharacter(std::uint8_t byte);

// The length of the UTF-8 sequence at the start of the bytes: 2 to 6 when
// the lead byte announces that many and the continuation bytes follow within
// `available`, else 1.
int STR_Utf8SequenceLength(const std::uint8_t* bytes, std::size_t available);
// EUC-JP double-byte characters to Shift-JIS, in place.
void STR_EucJpToShiftJis(std::uint8_t* buffer, std::size_t length);
// UTF-8 text to Shift-JIS; the number of bytes written (at most 2 for each
// input byte; characters without a mapping are dropped).
std::size_t STR_Utf8ToShiftJis(std::uint8_t* destination, const std::uint8_t* text, std::size_t length);
