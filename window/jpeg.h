// JPEG decoding of pictures in target memory, on libjpeg (API 62).
//
// The decoder state lives in the data area of the window that shows the
// picture (JPEG_StateSize bytes, suitably aligned).  Compressed bytes come
// through a read callback in chunks of 4096; libjpeg's allocations go
// through MEM_Alloc.  Every operation traps libjpeg's errors and answers -1
// with libjpeg's text in the message buffer (left empty when the read
// callback failed); the state stays usable, and the next JPEG_Start
// decodes from the first byte again.  Rows always arrive as red, green,
// blue, grey-scale pictures included.
#pragma once

#include <cstddef>
#include <cstdint>

struct JpegDecoderState;

// (user value, position in the stream, buffer, n) -> bytes copied into the
// buffer, 0 at the end of the data, negative when it could not be read.
using JpegReadCallback = int (*)(void* user, std::uint32_t position, std::uint8_t* buffer, std::uint32_t n);

// The message buffer holds at least this many bytes.
inline constexpr std::size_t kJpegMessageSize = 512;

struct JpegPicture {
  std::uint32_t rowBytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::size_t JPEG_StateSize();
std::size_t JPEG_StateAlignment();
// Creates the decompression object in the state's memory.  1, or -1.
int JPEG_Create(JpegDecoderState* state, JpegReadCallback read, void* user, char* message);
// Reads the header and starts the decompression from position 0: 1 with
// the row length in bytes and the output size, or -1.
int JPEG_Start(JpegDecoderState* state, JpegPicture* picture);
// 0 with the next row, 1 when every row has been read (the decompression
// is finished), -1 after an error.
int JPEG_ReadRow(JpegDecoderState* state, const std::uint8_t** row);
// Destroys the decompression object.  1, or -1.
int JPEG_Destroy(JpegDecoderState* state);
