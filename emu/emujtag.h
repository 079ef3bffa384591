// Direct access to the JTAG lines of the debug cable: the JTAG command group
// (pins, shifts through TMS or TDI, lock, FPGA images, the pin window) and
// the script functions JTAG.PIN() and JTAG.SHIFT().
//
// Every request is one message with command code 110 whose payload is a pin
// sequence: a pin-set byte is code | value | 2, a pin-read byte the code
// alone (0 reads TDO), 0x0B sets TMS before the last bit of a register
// shift, 0x0E and 0x0F set TCK low and high, "~" waits (slow JTAG clock).
// The hardware answers one byte per sequence byte; bit 0 is the level read.
// A sequence longer than one message takes is sent in several messages, cut
// between bits, whose replies are joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct CommandEntry;

// ---- Pin codes -----------------------------------------------------------------
inline constexpr std::uint8_t kJtagTdo = 0x00;
inline constexpr std::uint8_t kJtagTdi = 0x04;
inline constexpr std::uint8_t kJtagTms = 0x08;
inline constexpr std::uint8_t kJtagTck = 0x0C;
inline constexpr std::uint8_t kJtagSet = 0x02;          // a pin-set byte
inline constexpr std::uint8_t kJtagTmsLast = 0x0B;      // TMS with the last bit of a register shift
inline constexpr std::uint8_t kJtagTckLevel = 0x0E;     // | level: TCK low or high
inline constexpr std::uint8_t kJtagWait = '~';
inline constexpr std::uint32_t kJtagInverted = 0x100;   // value bit of a pin word
inline constexpr std::uint32_t kJtagOwnValue = 0x200;   // no value follows the pin
inline constexpr std::size_t kJtagShiftBytesMax = 4096; // data bytes of one shift

// The message layout.
inline constexpr std::uint8_t kJtagCode = 110;
inline constexpr std::uint8_t kJtagListCode = 112;
inline constexpr std::size_t kJtagSequenceAt = 150;     // the sequence in the message
inline constexpr int kJtagListLines = 6;

// ---- State ----------------------------------------------------------------------
struct EmuJtagState {
  bool locked = false;          // JTAG.LOCK
  std::uint32_t pin = 0;        // the pin word while a line is parsed
  std::uint64_t lastShift = 0;  // the first 64 bits read by the last shift
};
EmuJtagState& EMU_Jtag();

// ---- Sequences --------------------------------------------------------------------
// The sequence of a shift of bits through the pin of pinWord (TMS or TDI;
// with kJtagInverted the TMS byte 11 comes before the last bit) with TCK
// found at tckLevel.
std::vector<std::uint8_t> EMU_JtagShiftSequence(std::uint32_t pinWord, std::span<const std::uint8_t> bits,
                                                int tckLevel, bool slowClock);
// The bits read by a shift from its reply (one byte per sequence byte); at
// most 64 are kept, bit j of the result is bit j of the shift.  A reply
// shorter than the sequence gives the bits it holds.
std::uint64_t EMU_JtagShiftResult(std::span<const std::uint8_t> reply, std::size_t bitCount, std::uint32_t pinWord,
                                  bool slowClock);
// The longest sequence piece that one message carries under the payload
// limit, a whole number of units (bytes per bit) when unit is not 0.
std::size_t EMU_JtagPieceLength(std::uint32_t payloadLimit, bool locked, std::size_t unit);

// Sends the sequence (in pieces of whole units where it does not fit one
// message) and fills reply with one byte per sequence byte.  A failing
// status or a short reply raises the pending error.  An empty sequence
// sends one message with no pin bytes (it releases the port).
void EMU_RunJtagSequence(std::span<const std::uint8_t> sequence, std::size_t unit, std::vector<std::uint8_t>* reply);
// Shifts the bits through the pin of pinWord with the current clock level
// and returns what was read (also kept for JTAG.SHIFT()).
std::uint64_t EMU_JtagShift(std::uint32_t pinWord, std::span<const std::uint8_t> bits);

// ---- Commands ---------------------------------------------------------------------
extern CommandEntry EMU_JtagTable[];
extern CommandEntry EMU_JtagPinTable[];
// The group handler: the group alone opens the pin window.
int EMU_CmdJtag(std::uintptr_t value);
// Rows that the JTAG player adds to the group at start-up (LOADJAM,
// LOADJBC ...); a row already entered is not entered twice.
void EMU_RegisterJtagRows(const CommandEntry* rows);
// JTAG.RESet and the JTAG part of the global reset: the state is cleared
// and the top-level row "JTAG" offered on the back-ends with JTAG lines.
void EMU_ResetJtag();
// The pin window of JTAG.List.
int EMU_OpenJtagList();

// ---- Script functions ---------------------------------------------------------------
void EMU_FnJtagPin(void* result, const void* const* args);
void EMU_FnJtagShift(void* result, const void* const* args);
