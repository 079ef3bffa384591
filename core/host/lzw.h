// The LZW packer of the system's own container.
//
// Container (little-endian):
//   0   4   "KVN" and a zero byte
//   4   4   length of the unpacked data
//   8   ..  the code stream
//
// The packer ends every stream with a check block: the length and the CRC-32
// of the unpacked data, written as a run of control codes that produce no
// output (any decoder of the code stream skips them), in the last
// kLzwCheckSize bytes of the stream, so that a reader finds it from the end
// of the file without decoding what comes before.  Streams without it (those
// of older writers) end with a string code.
//
// Codes of 9 or 10 bits, packed least significant bit first from bit 0 of
// byte 8 on; the last byte is padded with zero bits.  0-255 stand for single
// bytes, 256 widens the codes by one bit, 257 empties the dictionary (width
// 9 again, next code 258), 258-1023 are dictionary strings: the string of the
// previous code followed by the first byte of the next one.  The packer
// emits strings of at most 28 bytes.
//
// Packing runs as one job at a time: LZW_PackBegin with the first byte of the
// data, LZW_Pack for the rest in pieces, LZW_PackEnd; each call writes its
// output from the start of the caller's buffer and returns the number of
// bytes written.  Unpacking uses one decoder per stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct BufferedFile;
struct UnpackBound;

inline constexpr std::size_t kLzwHeaderSize = 8;
inline constexpr std::size_t kLzwPiece = 4096;          // input piece of the file packers
inline constexpr std::size_t kLzwMaxString = 32;        // longest dictionary string
inline constexpr std::size_t kLzwCheckSize = 210;       // the check block that ends a stream
inline constexpr std::size_t kLzwPackEndBound = 16 + kLzwCheckSize;  // room that LZW_PackEnd needs

// The output room that LZW_Pack needs for n input bytes: each byte ends at
// most one code of at most 10 bits, and each such code may be followed by
// one control code.
constexpr std::size_t LZW_PackBound(std::size_t n) { return (20 * n + 7) / 8 + 3; }

// 1, or 0 when the tables cannot be allocated (nothing is then held).
int LZW_PackBegin(std::uint8_t first);
// Packs the input; -1 (and nothing written) when no job runs or the output is
// shorter than LZW_PackBound(input.size()).
long LZW_Pack(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
// Writes the code of the current match, then the check block of the data
// packed (the first byte and everything given to LZW_Pack), and ends the job
// (its tables are freed); -1 when no job runs or the output is shorter than
// kLzwPackEndBound.
long LZW_PackEnd(std::span<std::uint8_t> output);

// ---- Decoder --------------------------------------------------------------------------
// Each entry keeps its whole string (at most kLzwMaxString bytes): a code is
// one copy out of the table, and a new entry one copy of the previous
// string and its last byte.
struct LzwDecoder {
  std::array<std::array<std::uint8_t, kLzwMaxString>, 1024> strings{};
  std::array<std::uint8_t, 1024> lengths{};  // of each entry's string
  int next = 258;              // next free entry
  int width = 9;
  int previous = -1;           // entry of the previous code, -1 for none
  std::uint32_t bits = 0;      // bits carried over, least significant first
  int bitCount = 0;
  const std::uint8_t* input = nullptr;
  std::size_t inputLeft = 0;
  // The rest of a string that did not fit into the last output.
  std::array<std::uint8_t, kLzwMaxString> pending{};
  std::size_t pendingStart = 0;
  std::size_t pendingEnd = 0;
  std::uint32_t controlRun = 0;  // control codes read since the last string code
  std::uint64_t strayCodes = 0;  // string codes beyond the entries defined (no packer writes one)
};

// A decoder at the start of a stream; null when memory is short.
std::unique_ptr<LzwDecoder> LZW_NewDecoder();
// Takes a new input piece (input may be null when the decoder still holds
// input) and decodes into output until it is full or no whole code is left;
// a code that straddles two pieces is completed from the next piece.  The
// number of bytes produced, or -1 for a corrupt stream.  Never writes beyond
// the output.
long LZW_Decode(LzwDecoder& decoder, const std::uint8_t* input, std::size_t length, std::span<std::uint8_t> output);
// True while the decoder holds output to give or a whole code to read.
bool LZW_DecoderHasInput(const LzwDecoder& decoder);
void LZW_FreeDecoder(std::unique_ptr<LzwDecoder>& decoder);

// The length and CRC-32 of a check block (its kLzwCheckSize bytes); false
// when the bytes are not one.
struct LzwCheck {
  std::uint32_t length = 0;
  std::uint32_t crc = 0;
};
bool LZW_ReadCheck(std::span<const std::uint8_t> block, LzwCheck* check);

// ---- Files ------------------------------------------------------------------------------
// Unpacks the container at the input's position into the output: 1 when the
// whole data was restored, -1 otherwise ("#com_unpackf" for a wrong header, a
// corrupt stream (codes beyond the dictionary included), more data than the
// header says, a length mismatch, a damaged check block, or data whose length or CRC-32 differs from its check
// block's; the file layer's error for a read or write error; "interrupted" on
// a user break).  The container reaches to the end of the input.  A stream
// without check block is restored when its length is right; `checked` (when
// given) tells which it was.  With a bound, data that goes on past the
// length its head declares is refused before the excess is written, and data
// that ends short of it at the end.  Shows "Unpacking..." with its progress.
int LZW_UnpackFile(BufferedFile* input, BufferedFile* output, const UnpackBound* bound, bool* checked);
int LZW_UnpackFile(BufferedFile* input, BufferedFile* output);
// Packs the rest of the input file into a container at the output's
// position: 1, or -1 after an error was shown (data of 4 GiB or more is
// refused, memory, file errors, "interrupted").  Shows "Packing..." with its
// progress.
int LZW_PackFile(BufferedFile* input, BufferedFile* output);
