// gzip-format compression (RFC 1952 members with RFC 1951 deflate data).
//
// Packing runs as one job at a time: ZIP_DeflateBegin, any number of
// ZIP_DeflateChunk calls, ZIP_DeflateEnd; each call writes its output from
// the start of the caller's buffer and returns the number of bytes written,
// and the caller stores those bytes before the next call.  Every block is
// written with dynamic Huffman codes.  A call whose output does not fit in the
// buffer writes nothing past the buffer, returns -1 and ends the job.
//
// Unpacking reads the first member of a gzip image or file; the trailer's
// length and CRC-32 must match the unpacked data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct BufferedFile;
struct UnpackBound;

inline constexpr std::size_t kZipHeaderSize = 10;

// Writes the 10-byte header and returns 10; 0 when the work memory cannot be
// allocated or the buffer is shorter than the header.  Levels 0 to 9.
long ZIP_DeflateBegin(std::span<std::uint8_t> output, int level);
long ZIP_DeflateChunk(const std::uint8_t* input, std::span<std::uint8_t> output, std::size_t length);
// Packs what is left, writes the last block and the trailer and frees the
// work memory.
long ZIP_DeflateEnd(std::span<std::uint8_t> output);

// The unpacked length, or 0 on any error (bad header, bad deflate data, a
// truncated image, a length or CRC mismatch, output larger than the buffer).
std::size_t ZIP_GunzipBuffer(std::span<const std::uint8_t> image, std::span<std::uint8_t> output);
// Unpacks the input file into the output file with "Unzipping..." progress;
// 0, or -1 on any error (a user break included).  With a bound, data that
// goes on past the length its head declares is refused before the excess is
// written, and data that ends short of it is refused at the end.
int ZIP_GunzipFile(BufferedFile* input, BufferedFile* output, const UnpackBound* bound);
int ZIP_GunzipFile(BufferedFile* input, BufferedFile* output);

// The standard CRC-32 (the one of the gzip trailer) of the bytes, continuing
// from the CRC of the bytes before them (0 for none).
std::uint32_t ZIP_Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// The standard CRC-32 (IEEE 802.3: reflected, initial value all ones, final
// complement) over the first length bytes of a message, the length taken as
// 16 bits; the checksum of the messages to the external document viewer.
std::uint32_t IPC_Crc32(const void* message, std::size_t length);
