// Damaged JPEG streams through the decoder of the picture window: the first
// byte gives the largest chunk a read hands over (1 to 256 bytes, or a full
// 4096 when 0); the rest is the stream.  One decoder serves every input, as
// in a window that decodes again after each error.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "window/jpeg.h"

namespace {

struct Stream {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t chunk = 4096;
};

int Read(void* user, std::uint32_t position, std::uint8_t* buffer, std::uint32_t n) {
  const Stream& s = *static_cast<const Stream*>(user);
  if (position >= s.size) return 0;
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>({n, s.chunk, s.size - position}));
  std::copy_n(s.data + position, count, buffer);
  return static_cast<int>(count);
}

char g_message[kJpegMessageSize];
std::vector<std::uint64_t> g_memory(JPEG_StateSize() / 8 + 1);
JpegDecoderState* State() { return reinterpret_cast<JpegDecoderState*>(g_memory.data()); }
// Destroyed before the memory that holds it goes, so that nothing is lost.
void DestroyDecoder() { JPEG_Destroy(State()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static Stream stream;
  JpegDecoderState* state = State();
  static const bool created = JPEG_Create(state, &Read, &stream, g_message) == 1 && std::atexit(&DestroyDecoder) == 0;
  if (!created) return 0;
  stream.chunk = data[0] == 0 ? 4096u : data[0];
  stream.data = data + 1;
  stream.size = size - 1;
  JpegPicture picture;
  if (JPEG_Start(state, &picture) != 1) return 0;
  const std::uint8_t* row = nullptr;
  for (std::uint32_t y = 0; y < picture.height && y < 4096; ++y) {
    if (JPEG_ReadRow(state, &row) != 0) break;
    volatile std::uint8_t sink = row[picture.rowBytes - 1];
    (void)sink;
  }
  return 0;
}
