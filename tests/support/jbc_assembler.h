// A small assembler of byte-code programs for the player's tests: it writes
// the header, the string, symbol, action and procedure tables, the data
// section (with compressed arrays) and the CRC of a byte-code file from a
// short text.  It shares no code with the player.
//
// The text, one item per line ("#" starts a comment):
//   version 1|2
//   integer NAME [= value]                 a scalar (with initial data when given)
//   boolean NAME [= value]
//   intarray NAME[size] [= v0, v1, ...]    kept in the file when given
//   boolarray NAME[size] [compressed] [= bits 1011...]   element 0 first
//                                    [= hex 0FA5...]     the bytes, byte 0 first
//                                    [= fill 0xA5]       every byte
//   symbol NAME attr A value V size S      a raw entry (value: a number or data "hex ...")
//   action NAME "description" = PROC [, PROC ...]        the chain of procedures
//   procedure NAME [optional|recommended]                starts its code
//   label:
//   MNEMONIC [argument, ...]
//   raw OPCODE [argument ...]              any opcode byte with the words given
//   bytes XX XX ...                        bytes into the code as they are
// Arguments: numbers (decimal, 0x hex, negative), a symbol's name (its
// index), a TAP state name (RESET ... IRUPDATE), "text" (its string offset)
// or a label (its offset from the code section).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jbcasm {

struct Program {
  std::vector<std::uint8_t> image;
  std::string error;  // empty when it assembled
  std::uint32_t codeSection = 0;
  std::map<std::string, std::uint32_t> labels;  // offsets from the code section
  std::map<std::string, std::uint32_t> procedures;  // indexes
  std::map<std::string, std::uint32_t> symbols;  // indexes
};

Program Assemble(std::string_view text);

// The stream of the file's compressed arrays for the given bytes (window
// 8192 in version 1, 8191 in version 2).
std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> data, int version);

// CRC-16/X-25 and the CRC written again at the header's CRC offset (after a
// test has changed the image).
std::uint16_t Crc(std::span<const std::uint8_t> data);
void Seal(std::vector<std::uint8_t>& image);

void PutBe32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value);
std::uint32_t GetBe32(const std::vector<std::uint8_t>& image, std::size_t at);

}  // namespace jbcasm
